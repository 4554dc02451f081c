// LZW coder hooks. The GIF and TIFF codecs hand their LZW data to these
// application-replaceable procedures. A parameter record carries its own copy
// of each hook (taken from the globals whenever its defaults are set); a codec
// uses the record's hook when set and otherwise the global one. The globals
// start as the library's own GIF and TIFF coders; an application may replace
// or clear them.
#pragma once

#include <cstdint>
#include <functional>

#include "../host/stream.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// GIF decoder. Called with the stream positioned at the LZW minimum code size
// byte, the frame height and width, whether the file stores the rows
// interlaced, and the index buffer of width × height bytes to fill (one
// palette index per pixel, rows top to bottom in display order). It consumes
// the code size byte, every data sub-block and the zero terminator, leaving
// the stream at the next block. Returns false when the data are malformed
// (the buffer then holds what was decoded), so the reader can stop with a reason.
using TGIFLZWDecompFunc =
    std::function<bool(TStream& stream, int height, int width, bool interlaced, std::uint8_t* indexes)>;

// GIF encoder. Called with the stream positioned just after the image
// descriptor and its colour table, the height and width, whether to write the
// rows interlaced, the index buffer (width × height bytes, display order) and
// the bits per pixel (1 to 8). It writes the LZW minimum code size byte, the
// data sub-blocks and the zero terminator.
using TGIFLZWCompFunc = std::function<void(TStream& stream, int height, int width, bool interlaced,
                                           const std::uint8_t* indexes, int bitsPerPixel)>;

// TIFF strip decoder, called once per row. `data` is the start of the strip's
// compressed bytes and `dataSize` their number (the decoder never reads past
// it); `rowLength` is the decoded row length in bytes; `state` belongs to the
// decoder and is null at the start of each strip. Returns the address of the
// decoded row (valid until the next call), or null on failure. A final call
// with null data, size 0 and row length 0 releases the state.
using TTIFFLZWDecompFunc =
    std::function<const std::uint8_t*(const std::uint8_t* data, std::int64_t dataSize, int rowLength, void*& state)>;

// TIFF strip encoder, called once per row with the row, its length in bytes,
// the output stream and the encoder's state (null at the start of each
// strip). A final call with a null row and length 0 flushes the code and
// releases the state.
using TTIFFLZWCompFunc = std::function<void(const std::uint8_t* row, int length, TStream& stream, void*& state)>;

// Process-wide hooks. The GIF and TIFF codecs install their own coders here
// (codecs/gif/lzw.cpp, codecs/tiff/lzw.cpp); an application may replace or clear them.
extern TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC;
extern TGIFLZWCompFunc DefGIF_LZWCOMPFUNC;
extern TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC;
extern TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC;

}  // namespace ornel
ORNEL_PUBLIC_END
