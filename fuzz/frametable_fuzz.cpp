// Fuzz target: frame tables. For each multi-image format (GIF, TIFF, ICO,
// CUR) the descriptor builds the input's frame table, then the first images,
// the last one and one past it are read with the table and without it; the
// two reads must give the same abort flag and reason, the same record and
// the same bitmap. The table builder must put the stream back.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/codec_fuzz.h"
#include "host/bitmap.h"

namespace {

using namespace ornel;

struct Read {
    bool aborted = false;
    std::string reason;
    std::vector<std::uint8_t> record;
    TBitmap bitmap;
};

Read ReadOnce(const TOXFormatDescriptor& f, TMemoryStream& in, int index, const TOXFrameTable* table) {
    Read r;
    in.SetPosition(0);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TOXReadRequest q;
    q.Index = index;
    q.Frames = table;
    f.Read(in, r.bitmap, params, rec, q);
    r.aborted = abort;
    r.reason = rec.AbortReason;
    TMemoryStream s;
    params.SaveToStream(s);
    r.record = s.Bytes();
    return r;
}

bool SameBitmaps(TBitmap& a, TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    if (a.Empty()) return true;
    const std::size_t row = std::size_t(a.PixelFormat() == pf1bit ? (a.Width() + 7) / 8 : a.Width() * 3);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), row) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (OXSetMaxPixels(fuzz::FuzzMaxPixels), true);
    (void)limited;
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    for (TIOFileType type : {ioGIF, ioTIFF, ioICO, ioCUR}) {
        const TOXFormatDescriptor& f = *OXFormatDescriptorOf(type);
        in.SetPosition(0);
        TOXFrameTable table;
        f.FrameTable(in, table);
        if (in.GetPosition() != 0) std::abort();
        if (table.Count() == 0) continue;
        for (int index : {0, 1, 2, table.Count() - 1, table.Count()}) {
            Read walked = ReadOnce(f, in, index, nullptr);
            Read tabled = ReadOnce(f, in, index, &table);
            if (walked.aborted != tabled.aborted || walked.reason != tabled.reason || walked.record != tabled.record ||
                !SameBitmaps(walked.bitmap, tabled.bitmap))
                std::abort();
        }
    }
    return 0;
}
