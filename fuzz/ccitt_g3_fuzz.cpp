// Fuzz target: the one-dimensional T.4 row decoder, rows running on bit by bit.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ornel::fuzz::FaxInput in;
    if (!ornel::fuzz::ParseFaxInput(data, size, in)) return 0;
    std::unique_ptr<std::uint8_t[]> coded(new std::uint8_t[in.coded.size() + 1]);
    if (!in.coded.empty()) std::memcpy(coded.get(), in.coded.data(), in.coded.size());
    const std::int64_t total = std::int64_t(in.coded.size());
    std::vector<std::uint8_t> row(std::size_t((in.width + 7) / 8));
    std::int64_t pos = 0;
    for (int y = 0; y < in.maxRows && pos < 8 * total; ++y) {
        const std::int64_t next =
            ornel::_CCITTHuffmanGetLine(row.data(), coded.get(), total, in.width, pos, in.fillOrder);
        ornel::fuzz::CheckPosition(next, pos, total);
        pos = next;
    }
    return 0;
}
