// Fuzz target: the metafile player. The input is opened as a WMF or EMF and
// played onto a small bitmap; a refusal must come with a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codecs/metafile/metafile.h"
#include "host/bitmap.h"
#include "host/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ornel;
    static const bool limited = (OXSetMaxPixels(std::int64_t(1) << 20), true);
    (void)limited;
    TOXMetafileInfo info;
    std::string reason;
    if (!OXMetafileOpen(data, size, info, reason)) {
        if (reason.empty()) std::abort();
        return 0;
    }
    TBitmap bmp(48, 32, pf24bit);
    TBitmapCanvas canvas(bmp);
    if (!OXMetafilePlay(data, size, info, canvas, Rect(0, 0, 48, 32), reason) && reason.empty()) std::abort();
    return 0;
}
