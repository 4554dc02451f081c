// Fuzz target: the Modified Huffman row decoder, rows byte-aligned one after another.
#include "fuzz/ccitt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ornel::fuzz::FaxInput in;
    if (!ornel::fuzz::ParseFaxInput(data, size, in)) return 0;
    for (std::int64_t y = 0, offset = 0; y < in.maxRows && offset < in.size; ++y) {
        // Each row starts at the byte where the previous one ended, and the decoder is told only
        // the bytes left.
        const std::int64_t used = ornel::CCITTHuffmanGetLine(in.row.data(), in.coded.get() + offset, in.size - offset,
                                                             in.width, in.fillOrder);
        // A count below zero or above the bytes left would carry offset outside the data.
        if (used < 0 || used > in.size - offset) std::abort();
        // No bytes consumed means no progress; without the break, every later row would decode the
        // same bytes.
        if (used == 0) break;
        offset += used;
    }
    return 0;
}
