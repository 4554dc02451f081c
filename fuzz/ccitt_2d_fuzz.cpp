// Fuzz target: the two-dimensional row decoder (T.4 two-dimensional and T.6
// strips), rows running on against the previous row.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ornel::fuzz::FaxInput in;
    if (!ornel::fuzz::ParseFaxInput(data, size, in)) return 0;
    std::unique_ptr<std::uint8_t[]> coded(new std::uint8_t[in.coded.size() + 1]);
    if (!in.coded.empty()) std::memcpy(coded.get(), in.coded.data(), in.coded.size());
    const std::int64_t total = std::int64_t(in.coded.size());
    const std::size_t rowBytes = std::size_t((in.width + 7) / 8);
    std::vector<std::uint8_t> row(rowBytes), ref(rowBytes, 0xFF);
    std::int64_t pos = 0;
    for (int y = 0; y < in.maxRows && pos < 8 * total; ++y) {
        const std::int64_t next =
            ornel::CCITT3_2D_GetLine(row.data(), coded.get(), total, in.width, ref.data(), pos, in.fillOrder);
        ornel::fuzz::CheckPosition(next, pos, total);
        pos = next;
    }
    return 0;
}
