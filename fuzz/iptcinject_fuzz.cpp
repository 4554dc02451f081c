// Fuzz target: IPTC injection into arbitrary data, then reading the result
// back when the injection succeeded (it must still be a JPEG stream).
#include <cstdint>
#include <cstdlib>

#include "codecs/jpegfilt.h"
#include "host/stream.h"

using namespace ornel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TOXIPTCInfoList records = [] {
        TOXIPTCInfoList l;
        l.AddStringItem(2, 120, "caption");
        l.AddStringItem(2, 25, "keyword");
        return l;
    }();
    TMemoryStream in, out;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);
    if (!OXJpegInjectIPTC(in, out, records)) return 0;
    const auto& bytes = out.Bytes();
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) std::abort();
    // Injecting the same records again gives the same bytes.
    TMemoryStream again, twice;
    again.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    again.SetPosition(0);
    if (!OXJpegInjectIPTC(again, twice, records) || twice.Bytes() != bytes) std::abort();
    return 0;
}
