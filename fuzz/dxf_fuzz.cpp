// Fuzz target: the DXF importer, then drawing what it imported into a small bitmap.
#include <cstdint>
#include <string>

#include "core/oxvdraw.h"
#include "core/oxvdxf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ornel;
    TOXVectLayer layer;
    std::string why;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!OXImportDXFText(layer, text, 64, 48, &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    TBitmap target(64, 48, pf24bit);
    OXVCopyObjectsToBack(layer, target);
    return 0;
}
