// Built-in codec rows.
#include "io/codectable.h"

#include <vector>

#include "codecs/pxmfilt.h"

namespace ornel {

namespace {
std::vector<TOXBuiltinCodec> MakeTable() {
    std::vector<TOXBuiltinCodec> t;
    {
        TOXBuiltinCodec c;
        c.FileType = ioPXM;
        c.Read = [](TStream& s, TBitmap& b, TIOParamsVals& p, bool preview, TProgressRec& r, std::int64_t) {
            PXMReadStream(s, b, p, preview, r);
        };
        c.Write = PXMWriteStream;
        c.Try = TryPXM;
        c.ViewDpiOnFileLoad = false;
        t.push_back(c);
    }
    return t;
}
}  // namespace

const TOXBuiltinCodec* OXBuiltinCodec(TIOFileType fileType) {
    static const std::vector<TOXBuiltinCodec> table = MakeTable();
    for (const auto& c : table)
        if (c.FileType == fileType) return &c;
    return nullptr;
}

}  // namespace ornel
