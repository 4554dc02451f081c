// PNG rows without libpng's row reader, for the plain layouts (8-bit palette,
// grey or RGB, not interlaced, no transparency): the IDAT chunks gathered
// (CRC checked), inflated whole in place behind the rows of the bitmap they
// become, unfiltered and laid out as blue-green-red. libpng still reads the
// signature and every chunk before the pixel data.
#pragma once

#include <array>
#include <cstdint>

#include "core/oxcore.h"
#include "host/bitmap.h"
#include "host/stream.h"

namespace ornel::pngrows {

struct Layout {
    int width = 0, height = 0;
    // Bytes per pixel in the file: 1 (an index or a grey level looked up in
    // `colours`) or 3 (red, green, blue).
    int bytesPerPixel = 3;
    // Blue, green, red (low byte first) of each 1-byte value.
    std::array<std::uint32_t, 256> colours{};
};

enum class Result {
    Done,     // every row read; the stream stands after the IEND chunk
    Stopped,  // the progress callback stopped the read; the rows not read are black
    Redo,     // something is not as plain as this path takes it: read the file again with libpng
};

// Reads the pixel data of a PNG whose first IDAT chunk header (its length is
// `firstLength`) was just read, and the chunks after it up to IEND, into a
// top-down 24-bit `bitmap` it allocates. Any damage (a CRC, a chunk length,
// the zlib data, a filter type) gives Redo, so that
// the complete reader says what is wrong in its own words.
Result ReadRows(TStream& stream, std::uint32_t firstLength, const Layout& layout, TBitmap& bitmap,
                TProgressRec& progress);

}  // namespace ornel::pngrows
