// Fuzz target: the one-dimensional T.4 row decoder, rows running on bit by
// bit, read leniently and then checked.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ornel::fuzz::FaxInput in;
    if (!ornel::fuzz::ParseFaxInput(data, size, in)) return 0;
    for (std::int64_t y = 0, pos = 0; y < in.maxRows && pos < 8 * in.size; ++y) {
        const std::int64_t next =
            ornel::_CCITTHuffmanGetLine(in.row.data(), in.coded.get(), in.size, in.width, pos, in.fillOrder);
        ornel::fuzz::CheckPosition(next, pos, in.size);
        pos = next;
    }
    // Checked decoding, as TIFF strips use it: rows until the first coding error.
    bool damaged = false;
    for (std::int64_t y = 0, pos = 0; y < in.maxRows && pos < 8 * in.size && !damaged; ++y) {
        const std::int64_t next =
            ornel::_CCITTHuffmanGetLine(in.row.data(), in.coded.get(), in.size, in.width, pos, in.fillOrder, &damaged);
        ornel::fuzz::CheckPosition(next, pos, in.size);
        pos = next;
    }
    return 0;
}
