// Fuzz target: the BMP reader.
#include "codecs/bmpfilt.h"
#include "fuzz/codec_fuzz.h"

// The lambda returns nothing, so the outcome is judged by what DecodeOnce checks afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ornel::fuzz::DecodeOnce(data, size, [](auto& s, auto& b, auto& p, auto& r) {
        ornel::BMPReadStream(s, b, 0, p, r, false);
    });
}
