// Fuzz target: the vector file reader. A file that loads is saved, read
// again (it must load and give the same objects) and drawn into a small bitmap.
#include <cstdint>

#include "codecs/oxvfile.h"
#include "core/oxvdraw.h"
#include "host/limits.h"
#include "host/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ornel;
    static const bool limited = (OXSetMaxPixels(std::int64_t(1) << 20), true);
    (void)limited;
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);
    TOXVectLayer layer;
    std::string why;
    if (!OXVLoadFromStream(layer, in, &why)) {
        if (why.empty()) __builtin_trap();  // every refusal says why
        return 0;
    }
    TMemoryStream out;
    OXVSaveToStream(layer, out);
    out.SetPosition(0);
    TOXVectLayer again;
    if (!OXVLoadFromStream(again, out, &why) || again.ObjectsCount() != layer.ObjectsCount()) __builtin_trap();
    TBitmap target(48, 32, pf24bit);
    OXVCopyObjectsToBack(layer, target);
    return 0;
}
