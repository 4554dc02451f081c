// The library's TIFF LZW coder: a row decoder and a row encoder for the two
// TIFF hook contracts (io/lzwhooks.h). They are installed as the default
// TIFF hooks; an application may replace or clear them.
#pragma once

#include <cstdint>

#include "../../host/stream.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Decodes the next row (rowLength bytes) of the strip that starts at `data`
// (dataSize bytes). `state` is null at the start of a strip; the decoder
// keeps its position, code table and row buffer there. Returns the row
// (valid until the next call), or null when the data end before the row is
// complete, on a code the table does not hold, or for a row length outside
// 1..2^30. The call with null data, size 0 and row length 0 frees the state.
// Codes are read most significant bit first (9 to 12 bits, the width growing
// one code early); a strip that starts with the bytes 0x00 0x01-style clear
// code of the old LZW variant is read least significant bit first, the width
// growing without the early change.
const std::uint8_t* TIFFLZWDecodeRow(const std::uint8_t* data, std::int64_t dataSize, int rowLength, void*& state);

// Encodes one row into the strip: the first call writes a clear code, the
// table is cleared again when it reaches 4094 entries, and the final call
// (null row, length 0) writes the end code, flushes and frees the state.
// Output goes to the stream in chunks of a few kilobytes; a short write
// raises EWriteError (the final call frees the state even then).
void TIFFLZWEncodeRow(const std::uint8_t* row, int length, TStream& stream, void*& state);

}  // namespace ornel
ORNEL_PUBLIC_END
