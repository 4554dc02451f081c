// Median-cut palettes, the quantizer front end, black-and-white conversions.
#include "proc/stdquant.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/oxlists.h"
#include "proc/neurquant.h"
#include "proc/oxparallel.h"
#include "proc/oxcolorops.h"
#include "proc/oxsimd.h"

namespace ornel {

// ---- 1-bit expansion table ---------------------------------------------------------

namespace {
// Built at compile time. Entry b holds the 8 pixels of one 1-bit byte as 24 bytes, bit 7 first:
// each set bit gives three 0xFF bytes and each clear bit three zeros. For example, b = 0x80 gives
// FF FF FF followed by 21 zeros.
struct C1To24Table {
    std::uint8_t t[256][24];
    constexpr C1To24Table() : t{} {
        for (int b = 0; b < 256; ++b)
            for (int j = 0; j < 24; ++j) t[b][j] = ((b >> (7 - j / 3)) & 1) ? 0xFF : 0x00;
    }
};
constexpr C1To24Table kC1To24;
}  // namespace

// Exports the same table by reference rather than as a second table.
const std::uint8_t (&C1TO24)[256][24] = kC1To24.t;

// ---- median cut ---------------------------------------------------------------------------
//
// A histogram of 32 × 32 × 32 cells; boxes are split where the variance
// drops most, until there are as many boxes as colours or none can be split.

struct TMedianCutContext {
    // One box of the 5-bit colour cube. lo and hi are half-open cell bounds per axis, and proj
    // holds the box's pixel counts projected on each axis, with count as their total. mean is the
    // per-axis mean in cell units, and err is the summed variance divided by the image's pixel
    // count.
    struct Box {
        double err = 0;
        double mean[3] = {0, 0, 0};
        std::int64_t count = 0;
        std::int64_t proj[3][32] = {};
        int lo[3] = {0, 0, 0}, hi[3] = {32, 32, 32};
    };
    // Pixel counts for each 5-bit cell, indexed by Cell.
    std::vector<std::uint32_t> hist = std::vector<std::uint32_t>(32768, 0);
    std::vector<Box> boxes;
    // Palette index of each cell, filled after splitting; cells that no box covers keep 0.
    std::uint8_t map[32768] = {};
    // Image pixel count, at least 1 so that err can be divided by it.
    double pixels = 1;
};

namespace {

// A split counts only when its halves' summed err falls below this value; it also seeds the search
// for the best axis.
constexpr double kNoSplit = 17523.6;
// Packs 5-bit red, green and blue into a 15-bit cell number: Cell(31, 0, 1) = 31744 + 1 = 31745.
inline int Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

// Computes means and err from the projections alone, since Σj²n − mean²·count equals Σ(j − mean)²n
// per axis. An empty box keeps err 0 and its old means.
void BoxStats(TMedianCutContext::Box& b, double pixels) {
    b.err = 0;
    if (b.count == 0) return;
    for (int a = 0; a < 3; ++a) {
        double s = 0, s2 = 0;
        for (int j = b.lo[a]; j < b.hi[a]; ++j) {
            s += double(j) * double(b.proj[a][j]);
            s2 += double(j) * double(j) * double(b.proj[a][j]);
        }
        b.mean[a] = s / double(b.count);
        b.err += s2 - b.mean[a] * b.mean[a] * double(b.count);
    }
    b.err /= pixels;
}

// Narrows each axis to the range with non-zero projections but keeps it at least one cell wide, so
// the box's bounds stay usable for TrialSplit and the map.
void Shrink(TMedianCutContext::Box& b) {
    for (int a = 0; a < 3; ++a) {
        int lo = b.lo[a], hi = b.hi[a];
        while (lo < hi && b.proj[a][lo] == 0) ++lo;
        while (hi > lo && b.proj[a][hi - 1] == 0) --hi;
        b.lo[a] = lo;
        b.hi[a] = std::max(hi, lo + 1);
    }
}

// Cuts `box` along `axis`; false when it cannot be cut.
bool TrialSplit(const TMedianCutContext& ctx, const TMedianCutContext::Box& box, int axis,
                TMedianCutContext::Box& first, TMedianCutContext::Box& second) {
    const int lo = box.lo[axis], hi = box.hi[axis];
    if (hi <= lo + 1) return false;
    const double m = box.mean[axis];
    // Candidate cuts lie between the midpoint of lo and the mean and the midpoint of the mean and
    // hi: lo = 0, hi = 32, mean = 10 gives cuts 5 to 21. Clamping to hi − 2 leaves at least one
    // cell for the second half.
    int f0 = int(std::nearbyint((lo + m) * 0.5)), f1 = int(std::nearbyint((hi + m) * 0.5));
    f0 = std::clamp(f0, lo, hi - 2);
    f1 = std::clamp(f1, f0, hi - 2);
    std::int64_t rc = 0;
    double t = 0;
    // Counts and moments below the first candidate are summed up front, so each candidate adds
    // just one cell.
    for (int j = lo; j < f0; ++j) {
        rc += box.proj[axis][j];
        t += double(box.proj[axis][j]) * j / double(box.count);
    }
    double best = -1;
    int cut = -1;
    for (int f = f0; f <= f1; ++f) {
        rc += box.proj[axis][f];
        // Once every pixel lies at or below f, the second half would be empty, and a larger f
        // cannot change that.
        if (rc >= box.count) break;
        t += double(box.proj[axis][f]) * f / double(box.count);
        // rc is the number of pixels at or below f, and t is their sum of j·n divided by the box
        // count. The cut with the largest rc/(count − rc)·(m − t)² wins.
        const double score = (double(rc) / double(box.count - rc)) * (m - t) * (m - t);
        if (score > best) {
            best = score;
            cut = f;
        }
    }
    if (cut < 0) return false;
    // Both halves start as copies and differ only on this axis: the first ends at cut and the
    // second starts at cut + 1.
    first = box;
    second = box;
    first.hi[axis] = cut + 1;
    second.lo[axis] = cut + 1;
    // Rebuild the first half's projections from the cells inside it.
    std::memset(first.proj, 0, sizeof first.proj);
    first.count = 0;
    for (int r = first.lo[0]; r < first.hi[0]; ++r)
        for (int g = first.lo[1]; g < first.hi[1]; ++g)
            for (int b = first.lo[2]; b < first.hi[2]; ++b) {
                const std::uint32_t n = ctx.hist[std::size_t(Cell(r, g, b))];
                if (!n) continue;
                first.proj[0][r] += n;
                first.proj[1][g] += n;
                first.proj[2][b] += n;
                first.count += n;
            }
    // The second half's count and projections are the box's minus the first half's, so only one
    // half is rescanned from the histogram.
    second.count = box.count - first.count;
    // Rejects the cut when the other axes' bounds leave one half without pixels.
    if (first.count == 0 || second.count == 0) return false;
    for (int a = 0; a < 3; ++a)
        for (int j = 0; j < 32; ++j) second.proj[a][j] -= first.proj[a][j];
    Shrink(first);
    Shrink(second);
    BoxStats(first, ctx.pixels);
    BoxStats(second, ctx.pixels);
    return true;
}

}  // namespace

// Returns a new context that the caller releases with FreeMedianCutQuantizer, and writes one
// palette entry per box when palette is not null. A bitmap that is not 24-bit leaves the histogram
// empty: the single box has err 0, nothing is split, and entry 0 is black.
TMedianCutContext* CreateMedianCutQuantizer(const TBitmap& bitmap, TRGB* palette, int ncol) {
    auto* ctx = new TMedianCutContext;
    ncol = std::clamp(ncol, 1, 256);
    TMedianCutContext::Box first;
    if (bitmap.PixelFormat() == pf24bit) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            const std::uint8_t* p = bitmap.ScanLine(y);
            for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
                // Pixels are stored B, G, R; the top 5 bits of each channel select the cell.
                const int r = p[2] >> 3, g = p[1] >> 3, b = p[0] >> 3;
                ++ctx->hist[std::size_t(Cell(r, g, b))];
                ++first.proj[0][r];
                ++first.proj[1][g];
                ++first.proj[2][b];
            }
        }
        first.count = std::int64_t(bitmap.Width()) * bitmap.Height();
    }
    ctx->pixels = std::max<double>(1, double(first.count));
    BoxStats(first, ctx->pixels);
    ctx->boxes.push_back(first);
    // Each pass splits the box with the largest err. A box with err 0 is never chosen, so the loop
    // can stop below ncol once every box is exact or unsplittable.
    while (int(ctx->boxes.size()) < ncol) {
        int pick = -1;
        double best = 0;
        for (int i = 0; i < int(ctx->boxes.size()); ++i)
            if (ctx->boxes[std::size_t(i)].err > best) best = ctx->boxes[std::size_t(i)].err, pick = i;
        if (pick < 0) break;
        TMedianCutContext::Box& box = ctx->boxes[std::size_t(pick)];
        double bestScore = kNoSplit;
        TMedianCutContext::Box a, b, ba, bb;
        for (int axis = 0; axis < 3; ++axis) {
            if (!TrialSplit(*ctx, box, axis, a, b)) continue;
            const double score = a.err + b.err;
            if (score < bestScore) bestScore = score, ba = a, bb = b;
        }
        // An unsplittable box gets err 0 so that the next pass tries another one. Each pass either
        // adds a box or zeroes one, so the loop always ends.
        if (bestScore >= kNoSplit) {
            box.err = 0;
            continue;
        }
        // The first half replaces the box in place, which keeps earlier indexes. It is assigned
        // before push_back, which may reallocate and leave box dangling.
        box = ba;
        ctx->boxes.push_back(bb);
    }
    for (std::size_t i = 0; i < ctx->boxes.size(); ++i) {
        const auto& b = ctx->boxes[i];
        // A box's mean cell (0..31 per axis) becomes an 8-bit level by
        // repeating its bits, so the brightest cell gives 255 and white stays white.
        auto level = [](double mean) {
            // v = 31 gives 248 | 7 = 255, and v = 16 gives 128 | 4 = 132.
            const int v = std::clamp(int(std::nearbyint(mean)), 0, 31);
            return std::uint8_t((v << 3) | (v >> 2));
        };
        if (palette) palette[i] = CreateRGB(level(b.mean[0]), level(b.mean[1]), level(b.mean[2]));
        // Every cell inside the box's final bounds maps to its palette index. Boxes come from
        // splits of one another and Shrink only narrows them, so their bounds never overlap.
        for (int r = b.lo[0]; r < b.hi[0]; ++r)
            for (int g = b.lo[1]; g < b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl < b.hi[2]; ++bl) ctx->map[Cell(r, g, bl)] = std::uint8_t(i);
    }
    return ctx;
}

namespace {
// The index median cut gives a colour: its box's, by the colour's cell.
inline std::uint8_t MedianCutIndex(const TMedianCutContext& ctx, unsigned b, unsigned g, unsigned r) {
    return ctx.map[Cell(int(r >> 3), int(g >> 3), int(b >> 3))];
}
}  // namespace

int MedianCutFindIndex(TMedianCutContext* ctx, const TRGB& c) { return MedianCutIndex(*ctx, c.b, c.g, c.r); }

void FreeMedianCutQuantizer(TMedianCutContext* handle) { delete handle; }

// ---- the quantizer front end ----------------------------------------------------------------

struct TOXQuantizer::Impl {
    TMedianCutContext* median = nullptr;
    std::unique_ptr<TNeuQuant> neural;
    std::unordered_map<std::uint32_t, int> exact;  // the image's own colours
    std::vector<TRGB> palette;
    // Deleting a null context does nothing, so this is harmless when NeuQuant or the exact palette
    // was used.
    ~Impl() { FreeMedianCutQuantizer(median); }
};

namespace {
// Packs a colour into 24 bits, so distinct colours always get distinct keys.
inline std::uint32_t Key(const TRGB& c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }
}  // namespace

// palette must have room for ncol entries. The first pass collects the image's distinct colours in
// first-seen order and stops as soon as there are more than ncol; only a 24-bit bitmap is
// examined.
TOXQuantizer::TOXQuantizer(const TBitmap& bitmap, TRGB* palette, int ncol, int quality, int method)
    : impl_(std::make_unique<Impl>()) {
    ncol = std::clamp(ncol, 1, 256);
    // An image with no more colours than asked for keeps exactly its colours.
    if (bitmap.PixelFormat() == pf24bit) {
        bool few = true;
        for (int y = 0; y < bitmap.Height() && few; ++y) {
            const std::uint8_t* p = bitmap.ScanLine(y);
            for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
                const TRGB c{p[0], p[1], p[2]};
                // The value stored is the map's size before insertion, so each new colour's index
                // equals its position in palette.
                if (impl_->exact.emplace(Key(c), int(impl_->exact.size())).second) {
                    // The (ncol + 1)th colour enters the map but not palette; both are cleared
                    // below in that case.
                    if (int(impl_->exact.size()) > ncol) {
                        few = false;
                        break;
                    }
                    impl_->palette.push_back(c);
                }
            }
        }
        if (few) {
            method_ = 2;
            used_ = int(impl_->palette.size());
            for (int i = 0; i < used_; ++i) palette[i] = impl_->palette[std::size_t(i)];
            // Unused entries are set to black.
            for (int i = used_; i < ncol; ++i) palette[i] = TRGB{};
            return;
        }
        impl_->exact.clear();
        impl_->palette.clear();
    }
    used_ = ncol;
    // NeuQuant needs at least two neurons: a single colour is median cut's.
    if (method == oxqMedianCut || ncol < 2 || (method != oxqNeuQuant && ncol < 128)) {
        method_ = 1;
        impl_->median = CreateMedianCutQuantizer(bitmap, palette, ncol);
    } else {
        method_ = 0;
        impl_->neural = std::make_unique<TNeuQuant>(bitmap, palette, ncol, quality);
    }
}

TOXQuantizer::~TOXQuantizer() = default;

// In the exact case, colours outside the image's palette go to the nearest entry by
// _GetSimilColor.
int TOXQuantizer::GetRGBIndex(const TRGB& color) const {
    switch (method_) {
        case 1:
            return MedianCutFindIndex(impl_->median, color);
        case 0:
            return impl_->neural->FindIndex(color);
        default: {
            auto it = impl_->exact.find(Key(color));
            if (it != impl_->exact.end()) return it->second;
            return _GetSimilColor(impl_->palette.data(), int(impl_->palette.size()), color);
        }
    }
}

// Returns false when there is no whole-row path (the exact palette, or NeuQuant's MapRow
// refusing), which tells the caller to map pixel by pixel.
bool TOXQuantizer::MapRow(const std::uint8_t* bgr, int n, std::uint8_t* index) const {
    if (method_ == 1) {
        // Inline here: the exported lookup would be a call per pixel.
        for (int x = 0; x < n; ++x, bgr += 3) index[x] = MedianCutIndex(*impl_->median, bgr[0], bgr[1], bgr[2]);
        return true;
    }
    return method_ == 0 && impl_->neural->MapRow(bgr, n, index);
}

// ---- conversions ---------------------------------------------------------------------------

int _GetSimilColor(const TRGB* palette, int count, const TRGB& color) {
    // Uses the sum of absolute channel differences. best starts above the largest possible
    // distance, 765, so entry 0 is always taken; ties keep the lower index, and count 0 returns 0.
    int best = 1000, index = 0;
    for (int i = 0; i < count; ++i) {
        const int d =
            std::abs(palette[i].r - color.r) + std::abs(palette[i].g - color.g) + std::abs(palette[i].b - color.b);
        if (d < best) best = d, index = i;
    }
    return index;
}

namespace {
#ifdef ORNEL_AVX2_KERNELS
// Eight pixels at a time: their colours gathered as words, each half's four
// packed to 12 bytes and stored 16 bytes wide (the extra 4 overwritten by
// the next store). Returns the pixels written, leaving at least the last two.
ORNEL_AVX2_TARGET int WriteColoursAVX2(const std::uint8_t* index, int n, const std::uint32_t* colour, std::uint8_t* p) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 10 <= n; x += 8, p += 24) {
        const __m256i i = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(index + x)));
        const __m256i c = _mm256_shuffle_epi8(_mm256_i32gather_epi32((const int*)colour, i, 4), pack);
        _mm_storeu_si128((__m128i*)p, _mm256_castsi256_si128(c));
        _mm_storeu_si128((__m128i*)(p + 12), _mm256_extracti128_si256(c, 1));
    }
    return x;
}
#endif

// Writes the colours (blue | green << 8 | red << 16) of n palette indexes
// as 3-byte pixels.
void WriteColours(const std::uint8_t* index, int n, const std::uint32_t* colour, std::uint8_t* p) {
    // The colour table has 256 words, so any 8-bit index reads inside it.
    int x = 0;
#ifdef ORNEL_AVX2_KERNELS
    if (OXUseAVX2()) x = WriteColoursAVX2(index, n, colour, p);
    p += 3 * std::size_t(x);
#endif
    // Four bytes a pixel, the fourth overwritten by the next pixel's.
    for (; x + 1 < n; ++x, p += 3) std::memcpy(p, &colour[index[x]], 4);
    // The last pixel copies only 3 bytes, so nothing past the row is written; with n = 1 only this
    // line runs.
    if (x < n) std::memcpy(p, &colour[index[x]], 3);
}

// Reports r·100/(h + 0.5) truncated and capped at 100, and does nothing when ev is empty: h = 10,
// r = 10 reports 95.
void RowProgress(const TOXProgressEvent& ev, TObject* sender, int r, int h) {
    if (ev) ev(sender, std::min(100, int(std::trunc(r * 100.0 / (h + 0.5)))));
}
}  // namespace

// Converts only non-empty 24-bit bitmaps, in place. Without a caller palette, a local one of
// ncolors entries is used, and quality −1 is passed to the quantizer.
void _ConvertTo(TBitmap& bitmap, int ncolors, TRGB* palette, const TOXProgressEvent& onProgress, TObject* sender,
                int method) {
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
    ncolors = std::clamp(ncolors, 1, 256);
    std::vector<TRGB> own(static_cast<std::size_t>(ncolors));
    TRGB* pal = palette ? palette : own.data();
    TOXQuantizer q(bitmap, pal, ncolors, -1, method);
    // Rows over the pool. A method that finds indexes about as fast as a
    // cache lookup maps whole rows; otherwise each band remembers the indexes
    // of the colours it met last in a small table keyed by the whole colour,
    // so a hit is exact.
    const int w = bitmap.Width(), h = bitmap.Height();
    // The palette as blue | green << 8 | red << 16, the bytes of a pixel.
    std::uint32_t colour[256] = {};
    // Entries past ncolors stay 0.
    for (int i = 0; i < ncolors; ++i)
        colour[i] = std::uint32_t(pal[i].b) | std::uint32_t(pal[i].g) << 8 | std::uint32_t(pal[i].r) << 16;
    // Work is counted as 8 units a pixel: 256 × 256 gives 524288, well above the 65536 threshold,
    // so several bands are used.
    const int bands = std::max(1, OXBandsFor(h, std::int64_t(w) * h * 8));
    OXRunBands(0, h, bands, [&](int band, int y0, int y1) {
        constexpr int kBits = 12;
        // Each band keeps its own cache, so bands share no writable state beyond their own rows.
        // All-ones keys can never equal a 24-bit Key, so every slot starts empty.
        std::vector<std::uint32_t> keys(std::size_t(1) << kBits, 0xFFFFFFFFu);
        std::vector<std::uint8_t> index(std::size_t(1) << kBits), row(static_cast<std::size_t>(w));
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = bitmap.ScanLine(y);
            if (q.MapRow(p, w, row.data())) {
                WriteColours(row.data(), w, colour, p);
                // Only band 0 reports progress, scaling its rows by the band count: with h = 1000
                // and 4 bands, band 0's 250th row reports 1000 rows done.
                if (band == 0) RowProgress(onProgress, sender, std::min(h, (y - y0 + 1) * bands), h);
                continue;
            }
            for (int x = 0; x < w; ++x, p += 3) {
                const TRGB c{p[0], p[1], p[2]};
                const std::uint32_t key = Key(c);
                // Multiplicative hashing: the top 12 bits of the 32-bit product choose the slot. A
                // different colour in the slot is simply replaced, and hits compare the full key.
                const std::size_t slot = (key * 2654435761u) >> (32 - kBits);
                if (keys[slot] != key) keys[slot] = key, index[slot] = std::uint8_t(q.GetRGBIndex(c));
                const TRGB o = pal[index[slot]];
                p[0] = o.b, p[1] = o.g, p[2] = o.r;
            }
            if (band == 0) RowProgress(onProgress, sender, std::min(h, (y - y0 + 1) * bands), h);
        }
    });
}

// Ordered-dither matrix, indexed [x mod 8][y mod 8].
static const std::uint8_t kDither[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                           {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                           {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                           {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Replaces a non-empty 24-bit bitmap with a 1-bit one of the same size. A pixel's bit is set, most
// significant first, where its level exceeds the matrix value at (x mod 8, y mod 8).
void _ConvertToBWOrdered(TBitmap& bitmap, TProgressRec& progress) {
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
    const int w = bitmap.Width(), h = bitmap.Height();
    TBitmap out(w, h, pf1bit);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = bitmap.ScanLine(y);
        std::uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < w; ++x, s += 3) {
            // Levels 0..63; pure white (level 63) is white whatever the matrix
            // value, so white areas stay white.
            const int level = (s[2] * 21 + s[1] * 71 + s[0] * 7) / 400;
            if (level > kDither[x & 7][y & 7] || level >= 63) d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
        RowProgress(progress.OnProgress, progress.Sender, y + 1, h);
    }
    bitmap.Assign(std::move(out));
}

// Sets a pixel's bit where its grey (21r + 71g + 7b)/100 reaches the threshold. White's grey is
// 252, so a threshold above 252 sets no bits. A threshold of −1 is derived from the colour that
// _GetMediaContrastRGB returns.
void _ConvertToBWThreshold(TBitmap& bitmap, int threshold, TProgressRec& progress) {
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
    const int w = bitmap.Width(), h = bitmap.Height();
    if (threshold == -1) {
        // The grey of the mean colour.
        int r = 128, g = 128, b = 128;
        _GetMediaContrastRGB(bitmap, r, g, b);
        threshold = (r * 21 + g * 71 + b * 7) / 100;
    }
    TBitmap out(w, h, pf1bit);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = bitmap.ScanLine(y);
        std::uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < w; ++x, s += 3)
            if ((s[2] * 21 + s[1] * 71 + s[0] * 7) / 100 >= threshold) d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        RowProgress(progress.OnProgress, progress.Sender, y + 1, h);
    }
    bitmap.Assign(std::move(out));
}

// dest receives a 24-bit copy; source is left unchanged.
void _Conv1to24(const TBitmap& source, TBitmap& dest, TProgressRec& progress) {
    if (source.PixelFormat() != pf1bit || source.Empty()) return;
    const int w = source.Width(), h = source.Height();
    TBitmap out(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = source.ScanLine(y);
        std::uint8_t* d = out.ScanLine(y);
        for (int i = 0; i < w / 8; ++i) std::memcpy(d + 24 * i, kC1To24.t[s[i]], 24);
        // A partial last byte copies only its w & 7 pixels: w = 10 copies 24 bytes from s[0] and 6
        // from s[1].
        if (w & 7) std::memcpy(d + 24 * (w / 8), kC1To24.t[s[w / 8]], std::size_t(w & 7) * 3);
        RowProgress(progress.OnProgress, progress.Sender, y + 1, h);
    }
    dest.Assign(std::move(out));
}

// Succeeds only for an image of exactly two colours, returning a 1-bit map where set bits mark
// color1. One colour or a third colour gives nullptr, and color0 and color1 may be written even
// then.
std::unique_ptr<TBitmap> _ConvertTo1bit(const TBitmap& bitmap, TRGB& color0, TRGB& color1) {
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return nullptr;
    const int w = bitmap.Width(), h = bitmap.Height();
    auto out = std::make_unique<TBitmap>(w, h, pf1bit);
    int found = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = bitmap.ScanLine(y);
        std::uint8_t* d = out->ScanLine(y);
        for (int x = 0; x < w; ++x, s += 3) {
            const TRGB c{s[0], s[1], s[2]};
            // The first pixel's colour becomes color0, and its bit stays clear.
            if (found == 0) color0 = c, found = 1;
            if (EqualRGB(c, color0)) continue;
            if (found == 1)
                color1 = c, found = 2;
            else if (!EqualRGB(c, color1))
                return nullptr;
            d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
    }
    if (found != 2) return nullptr;
    auto grey = [](const TRGB& c) { return std::uint8_t(std::nearbyint((c.r * 21 + c.g * 71 + c.b * 7) / 100.0)); };
    // Afterwards color0 is never lighter than color1 by rounded grey; equal greys keep the order.
    if (grey(color1) < grey(color0)) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* d = out->ScanLine(y);
            // Inverting swaps which colour the bits mark, matching the swap of color0 and color1
            // below.
            for (int i = 0; i < out->RowLen(); ++i) d[i] = std::uint8_t(~d[i]);
            // The padding bits of a partial last byte are cleared again: w = 10 gives 0xFF00 >> 2
            // = 0x3FC0, kept as 0xC0, which holds the two pixel bits.
            if (w & 7) d[w >> 3] &= std::uint8_t(0xFF00 >> (w & 7));
        }
        std::swap(color0, color1);
    }
    return out;
}

}  // namespace ornel
