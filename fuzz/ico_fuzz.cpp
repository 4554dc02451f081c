// Fuzz target: the icon and cursor readers (every image of the directory).
#include "codecs/bmpfilt.h"
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int index = 0; index < 3; ++index) {
        ornel::fuzz::DecodeOnce(data, size, [&](auto& s, auto& b, auto& p, auto& r) {
            p.ICO_ImageIndex = index;
            ornel::ICOReadStream(s, b, p, false, r);
        });
        ornel::fuzz::DecodeOnce(data, size, [&](auto& s, auto& b, auto& p, auto& r) {
            p.CUR_ImageIndex = index;
            ornel::CURReadStream(s, b, p, false, r);
        });
    }
    return 0;
}
