// Fuzz target: the TIFF LZW row decoder. The first byte picks the row length
// (1 to 256 bytes); the rest is the strip, in a buffer of its exact size.
// Rows are decoded until one fails, then the state is released.
#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/tiff/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int rowLength = 1 + data[0];
    const std::size_t n = size - 1;
    std::unique_ptr<std::uint8_t[]> strip(new std::uint8_t[n]);
    std::memcpy(strip.get(), data + 1, n);
    void* state = nullptr;
    for (int y = 0; y < 4096; ++y)
        if (!ornel::TIFFLZWDecodeRow(strip.get(), std::int64_t(n), rowLength, state)) break;
    ornel::TIFFLZWDecodeRow(nullptr, 0, 0, state);
    return 0;
}
