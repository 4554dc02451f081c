// Fuzz target: the portable-map reader and detector.
#include "codecs/pxmfilt.h"
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ornel::fuzz::DecodeOnce(data, size, [](auto& s, auto& b, auto& p, auto& r) {
        const std::int64_t pos = s.GetPosition();
        ornel::TryPXM(s);
        if (s.GetPosition() != pos) std::abort();  // detection leaves the stream where it was
        ornel::PXMReadStream(s, b, p, false, r);
    });
}
