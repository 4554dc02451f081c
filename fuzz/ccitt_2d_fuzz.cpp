// Fuzz target: the two-dimensional row decoder (T.4 two-dimensional and T.6
// strips), rows running on against the previous row, read leniently and
// then checked.
#include <algorithm>

#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ornel::fuzz::FaxInput in;
    if (!ornel::fuzz::ParseFaxInput(data, size, in)) return 0;
    std::vector<std::uint8_t> ref(in.row.size(), 0xFF);
    for (std::int64_t y = 0, pos = 0; y < in.maxRows && pos < 8 * in.size; ++y) {
        const std::int64_t next =
            ornel::CCITT3_2D_GetLine(in.row.data(), in.coded.get(), in.size, in.width, ref.data(), pos, in.fillOrder);
        ornel::fuzz::CheckPosition(next, pos, in.size);
        pos = next;
    }
    // Checked decoding, as TIFF strips use it: rows until the first coding error.
    std::fill(ref.begin(), ref.end(), 0xFF);
    bool damaged = false;
    for (std::int64_t y = 0, pos = 0; y < in.maxRows && pos < 8 * in.size && !damaged; ++y) {
        const std::int64_t next = ornel::CCITT3_2D_GetLine(in.row.data(), in.coded.get(), in.size, in.width, ref.data(),
                                                           pos, in.fillOrder, &damaged);
        ornel::fuzz::CheckPosition(next, pos, in.size);
        pos = next;
    }
    return 0;
}
