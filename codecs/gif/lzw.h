// The library's GIF LZW coder: a decoder and an encoder for the two GIF hook
// contracts (io/lzwhooks.h). They are installed as the default hooks when
// the I/O unit initialises; an application may replace or clear them.
#pragma once

#include <cstdint>

#include "../../host/stream.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Decodes one frame's LZW data: the minimum code size byte (1 to 11), the
// data sub-blocks and the zero terminator are consumed, so the stream is left
// at the next block. `indexes` (width × height bytes) receives the palette
// indexes in display row order; the file's rows are de-interlaced when
// `interlaced` is set. Returns false for a code size outside 1..11, a code
// the table does not hold yet, or data that end before every pixel is
// decoded; the buffer then holds what was decoded and index 0 after it.
// Codes after the last pixel are read and ignored. A table that fills
// without a clear code stays as it is (no new entries) until one comes.
bool GIFLZWDecode(TStream& stream, int height, int width, bool interlaced, std::uint8_t* indexes);

// Encodes width × height indexes (display row order; written in interlaced
// row order when `interlaced` is set) as GIF LZW data: the minimum code size
// byte (bits per pixel clamped to 1..8, and at least 2 as GIF requires), data
// sub-blocks of up to 255 bytes and the zero terminator. Index bits above the
// bits per pixel are ignored. A short write raises EWriteError.
void GIFLZWEncode(TStream& stream, int height, int width, bool interlaced, const std::uint8_t* indexes,
                  int bitsPerPixel);

}  // namespace ornel
ORNEL_PUBLIC_END
