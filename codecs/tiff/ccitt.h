// The fax coder: single bilevel rows to and from ITU-T T.4 (Modified
// Huffman, one- and two-dimensional) and T.6 code, one row per call. It keeps
// no state of its own: the bit position in the coded data, the reference row
// and the partial output byte belong to the caller.
//
// Rows are packed bits, leftmost pixel in bit 7 of the first byte,
// ceil(width / 8) bytes. The decoders write white as 1 and black as 0; the
// encoders read 0 as white and 1 as black. Coded input is read most
// significant bit first with fill order 1 and least significant bit first
// with fill order 2; the encoders always write most significant bit first.
#pragma once

#include <cstdint>
#include <vector>

#include "../../host/stream.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Decodes one row of one-dimensional code from bit `startBit` of `coded`
// (codedSize bytes) and returns the new bit position. An EOL right at
// `startBit` is skipped; an EOL later in the row ends it, the rest of the row
// taking the current colour. Data that end before the row is complete end it
// the same way. Never reads outside coded[0, codedSize); the result lies in
// [startBit, 8 × codedSize] (startBit itself when it is already past the end).
//
// With `damaged` the decoders also check the code. A coding error (an
// unknown code, a line end or the end of the data before the row is
// complete, runs past the row's end, a changing element outside the row)
// sets *damaged and stops the row there: the rest of it is white and the
// returned position is where the error was found. Callers then stop the
// strip. Without it the code is read leniently, as described here.
std::int64_t _CCITTHuffmanGetLine(std::uint8_t* row, const std::uint8_t* coded, std::int64_t codedSize, int width,
                                  std::int64_t startBit, int fillOrder, bool* damaged = nullptr);

// Decodes one Modified Huffman row from bit 0 and returns the bytes it used
// (whole bytes, at most codedSize), so the next row starts on a byte boundary.
std::int64_t CCITTHuffmanGetLine(std::uint8_t* row, const std::uint8_t* coded, std::int64_t codedSize, int width,
                                 int fillOrder, bool* damaged = nullptr);

// Decodes one row of two-dimensional code against `reference` (ceil(width / 8)
// bytes, white = 1), which then holds the new row. An EOL at `startBit`
// followed by a 1 tag bit switches the row to one-dimensional code; an EOL
// later in the row ends it and is left for the next row. Returns the new bit
// position, in [startBit, 8 × codedSize]. Serves T.4 two-dimensional strips
// and T.6 strips alike.
std::int64_t CCITT3_2D_GetLine(std::uint8_t* row, const std::uint8_t* coded, std::int64_t codedSize, int width,
                               std::uint8_t* reference, std::int64_t startBit, int fillOrder, bool* damaged = nullptr);

// Appends the one-dimensional code of `row` to `buffer` at `bitPosition`,
// most significant bit first, and advances `bitPosition`. The buffer is
// zero-filled by the caller (bits already there before `bitPosition` are
// kept) and has at least CCITTMaxRowBytes(width) bytes from the start byte.
void _CCITTHuffmanPutLine(const std::uint8_t* row, int width, std::uint8_t* buffer, std::int64_t& bitPosition);

// The most bytes one coded row can take in any mode, line ends, tag bit and
// a pending partial byte included.
std::int64_t CCITTMaxRowBytes(int width);

// The stream writers. Each row's code is built in a work buffer and written
// in one write; a short write (or a stream error) sets `aborting`, and
// nothing is thrown. The three writers that carry a pending partial byte are
// closed with one call whose row is null and width 0, which writes what is
// pending (and the line ends of its mode).

// One Modified Huffman row, padded with 0 bits to a byte boundary.
void CCITTHuffmanPutLine(const std::uint8_t* row, int width, TStream& stream, bool& aborting);

// One-dimensional T.4 rows, each led by an EOL, the codes following each
// other without padding.
void CCITTHuffmanPutLineG3(const std::uint8_t* row, int width, TStream& stream, std::uint8_t& pendingByte,
                           int& pendingBits, bool& aborting);

// Two-dimensional T.4 rows: EOL and a tag bit before each row; the first row
// of a strip (empty `reference`) is coded one-dimensionally (tag 1), later
// rows two-dimensionally against the previous one (tag 0). The writer sizes
// and fills `reference`. The closing call writes one more EOL.
void CCITTHuffmanPutLineG32D(const std::uint8_t* row, int width, TStream& stream, std::uint8_t& pendingByte,
                             int& pendingBits, std::vector<std::uint8_t>& reference, bool& aborting);

// T.6 rows: two-dimensional code against the previous row (all white for the
// first), no line ends. The closing call writes the end-of-block mark (two EOLs).
void CCITTHuffmanPutLineG4(const std::uint8_t* row, int width, TStream& stream, std::uint8_t& pendingByte,
                           int& pendingBits, std::vector<std::uint8_t>& reference, bool& aborting);

}  // namespace ornel
ORNEL_PUBLIC_END
