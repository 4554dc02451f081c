// Shared part of the fax decoder fuzz targets: the first two bytes give the
// row width (1 to 4096) and the third the fill order (bit 0) and the row
// count cap; the rest is the coded strip, copied to a buffer of its exact
// size so that any read past it is caught. Rows are decoded until the data
// end, and every returned bit position must lie inside the data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/tiff/ccitt.h"

namespace ornel::fuzz {

struct FaxInput {
    int width, fillOrder, maxRows;
    // The coded bytes in a block of exactly their size, and a row buffer.
    std::unique_ptr<std::uint8_t[]> coded;
    std::int64_t size;
    std::vector<std::uint8_t> row;
};

inline bool ParseFaxInput(const std::uint8_t* data, std::size_t size, FaxInput& in) {
    if (size < 3) return false;
    in.width = 1 + ((data[0] << 8 | data[1]) % 4096);
    in.fillOrder = (data[2] & 1) ? 2 : 1;
    in.maxRows = 64 + (data[2] >> 1) * 16;
    in.size = std::int64_t(size - 3);
    in.coded.reset(new std::uint8_t[size - 3]);
    std::memcpy(in.coded.get(), data + 3, size - 3);
    in.row.assign(std::size_t((in.width + 7) / 8), 0);
    return true;
}

inline void CheckPosition(std::int64_t pos, std::int64_t from, std::int64_t size) {
    if (pos < from || pos > 8 * size) std::abort();
}

}  // namespace ornel::fuzz
