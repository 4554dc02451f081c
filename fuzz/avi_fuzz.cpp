// Fuzz target: the AVI reader (structure walk, index building, every frame
// decoder) on the input, with the pixel limit lowered so that no input costs
// more than a few milliseconds; the first and last frames, and at most 16
// frames in all, are decoded. A decoded frame is written back as a small
// video, which must open again with one frame.
#include <cstdint>
#include <cstdlib>

#include "codecs/avi/avi.h"
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ornel;
    static const bool limited = (OXSetMaxPixels(fuzz::FuzzMaxPixels), true);
    (void)limited;
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);
    TOXAviReader reader;
    if (!reader.Open(in)) {
        if (reader.Reason().empty()) std::abort();  // a failure always says why
        return 0;
    }
    const int n = reader.FrameCount();
    TBitmap frame;
    bool decoded = false;
    for (int k = 0; k < n && k < 16; ++k) {
        const int i = k == 1 ? n - 1 : k;  // the last frame early: a long way from the first
        TBitmap b;
        int bits = 0;
        if (reader.ReadFrame(i, b, &bits)) {
            if (b.Empty() || (b.PixelFormat() != pf24bit && b.PixelFormat() != pf1bit)) std::abort();
            if (!decoded) frame = b, decoded = true;
        } else if (reader.Reason().empty()) {
            std::abort();
        }
    }
    if (decoded && std::int64_t(frame.Width()) * frame.Height() <= fuzz::FuzzMaxWritePixels) {
        TMemoryStream out;
        TOXAviWriter writer;
        if (!writer.Begin(out, frame.Width(), frame.Height(), 24, reader.FrameDurationMs(), oxaviUncompressed, 75) ||
            !writer.AddFrame(frame) || !writer.Finish())
            std::abort();
        out.SetPosition(0);
        TOXAviReader again;
        if (!again.Open(out) || again.FrameCount() != 1) std::abort();
    }
    return 0;
}
