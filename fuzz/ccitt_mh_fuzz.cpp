// Fuzz target: the Modified Huffman row decoder, rows byte-aligned one after another.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ornel::fuzz::FaxInput in;
    if (!ornel::fuzz::ParseFaxInput(data, size, in)) return 0;
    std::unique_ptr<std::uint8_t[]> coded(new std::uint8_t[in.coded.size() + 1]);
    if (!in.coded.empty()) std::memcpy(coded.get(), in.coded.data(), in.coded.size());
    const std::int64_t total = std::int64_t(in.coded.size());
    std::vector<std::uint8_t> row(std::size_t((in.width + 7) / 8));
    std::int64_t offset = 0;
    for (int y = 0; y < in.maxRows && offset < total; ++y) {
        const std::int64_t used =
            ornel::CCITTHuffmanGetLine(row.data(), coded.get() + offset, total - offset, in.width, in.fillOrder);
        if (used < 0 || used > total - offset) std::abort();
        if (used == 0) break;
        offset += used;
    }
    return 0;
}
