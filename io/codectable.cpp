// Built-in codec rows.
#include "io/codectable.h"

#include <vector>

#include "codecs/bmpfilt.h"
#include "codecs/pxmfilt.h"

namespace ornel {

namespace {
// Rows are searched in order, so the first row with a given FileType is the one OXBuiltinCodec
// returns.
std::vector<TOXBuiltinCodec> MakeTable() {
    std::vector<TOXBuiltinCodec> t;
    {
        TOXBuiltinCodec c;
        c.FileType = ioBMP;
        // The lambda reorders the arguments for BMPReadStream, which alone receives the block
        // size; the other readers drop it.
        c.Read = [](TStream& s, TBitmap& b, TIOParamsVals& p, bool preview, TProgressRec& r, std::int64_t block) {
            BMPReadStream(s, b, block, p, r, preview);
        };
        c.Write = BMPWriteStream;
        c.ViewDpiOnStreamLoad = false;
        t.push_back(c);
    }
    {
        TOXBuiltinCodec c;
        c.FileType = ioICO;
        c.Read = [](TStream& s, TBitmap& b, TIOParamsVals& p, bool preview, TProgressRec& r, std::int64_t) {
            ICOReadStream(s, b, p, preview, r);
        };
        c.Try = ICOTryStream;
        // The same object is then changed for CUR, so the CUR row keeps every ICO field not
        // reassigned: no Write and the default resolution flags.
        t.push_back(c);
        c.FileType = ioCUR;
        c.Read = [](TStream& s, TBitmap& b, TIOParamsVals& p, bool preview, TProgressRec& r, std::int64_t) {
            CURReadStream(s, b, p, preview, r);
        };
        c.Try = CURTryStream;
        t.push_back(c);
    }
    {
        TOXBuiltinCodec c;
        c.FileType = ioPXM;
        c.Read = [](TStream& s, TBitmap& b, TIOParamsVals& p, bool preview, TProgressRec& r, std::int64_t) {
            PXMReadStream(s, b, p, preview, r);
        };
        c.Write = PXMWriteStream;
        c.Try = TryPXM;
        // Unlike the other rows, a PXM file load does not pass the file's resolution to a view.
        c.ViewDpiOnFileLoad = false;
        t.push_back(c);
    }
    return t;
}
}  // namespace

const TOXBuiltinCodec* OXBuiltinCodec(TIOFileType fileType) {
    // Built once on the first call, with thread-safe static initialisation; the table never
    // changes afterwards, so the returned pointers stay valid.
    static const std::vector<TOXBuiltinCodec> table = MakeTable();
    for (const auto& c : table)
        if (c.FileType == fileType) return &c;
    return nullptr;
}

}  // namespace ornel
