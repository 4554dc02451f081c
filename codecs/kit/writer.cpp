// Writer helpers of the codec kit.
#include "codecs/kit/writer.h"

#include "proc/stdquant.h"

namespace ornel::kit {

// Only a non-empty bitmap in pf24bit or pf1bit passes; every other case aborts through `progress`
// and returns false, so callers can stop at once.
bool CheckWritable(const TBitmap& bitmap, TProgressRec& progress) {
    if (!bitmap.Empty() && (bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pf1bit)) return true;
    OXAbort(progress, "there is no 1- or 24-bit image to write");
    return false;
}

std::unique_ptr<TBitmap> OneBitSource(const TBitmap& bitmap, std::vector<TRGB>& palette, const TProgressRec& progress) {
    // The black-and-white palette is set first, so a bitmap that is already 1-bit returns null
    // with this palette.
    palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (bitmap.PixelFormat() == pf1bit) return nullptr;
    TRGB c0, c1;
    std::unique_ptr<TBitmap> oneBit = _ConvertTo1bit(bitmap, c0, c1);
    if (oneBit) {
        palette = {c0, c1};
        return oneBit;
    }
    oneBit = std::make_unique<TBitmap>(bitmap);
    // The conversion gets a copy of the progress record with OnProgress cleared, so it does not
    // call the caller's progress callback.
    TProgressRec r = progress;
    r.OnProgress = nullptr;
    _ConvertToBWOrdered(*oneBit, r);
    return oneBit;
}

const TBitmap& RowSource(const TBitmap& bitmap, bool bilevel, TBitmap& work, std::vector<TRGB>& palette,
                         const TProgressRec& progress) {
    if (bilevel) {
        std::unique_ptr<TBitmap> oneBit = OneBitSource(bitmap, palette, progress);
        // Null means the bitmap is already 1-bit, so the rows come straight from the caller's
        // bitmap.
        if (!oneBit) return bitmap;
        // The made image moves into `work` so the returned reference outlives the unique_ptr.
        work = std::move(*oneBit);
        return work;
    }
    // A 24-bit bitmap needs no conversion and is returned as it is.
    if (bitmap.PixelFormat() != pf1bit) return bitmap;
    TProgressRec r = progress;
    r.OnProgress = nullptr;
    _Conv1to24(bitmap, work, r);
    return work;
}

}  // namespace ornel::kit
