// Geometry routines.
#include "proc/oxgeom.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/canvas.h"
#include "proc/oxbmpcopy.h"
#include "proc/oxparallel.h"
#include "proc/oxsimd.h"

namespace ornel {

namespace {
constexpr double kPi = 3.14159265358979323846;
inline double Round(double v) { return std::nearbyint(v); }
inline double Sinc(double x) {
    if (x == 0) return 1;
    x *= kPi;
    return std::sin(x) / x;
}
}  // namespace

double OXFilterKernel(TResampleFilter filter, double x) {
    const double a = std::fabs(x);
    switch (filter) {
        case rfTriangle:
            return a < 1 ? 1 - a : 0;
        case rfHermite:
            return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
        case rfBell:
            if (a < 0.5) return 0.75 - a * a;
            if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
            return 0;
        case rfBSpline:
            if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
            if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
            return 0;
        case rfLanczos3:
            return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
        case rfMitchell:
            if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
            if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
            return 0;
        default:
            return 0;
    }
}

double OXFilterSupport(TResampleFilter filter) {
    switch (filter) {
        case rfTriangle:
        case rfHermite:
            return 1.0;
        case rfBell:
            return 1.5;
        case rfBSpline:
        case rfMitchell:
            return 2.0;
        case rfLanczos3:
            return 3.0;
        default:
            return 0;
    }
}

// ---- flips and quarter turns -----------------------------------------------------------

void _Flip(TBitmap& bitmap, TFlipDir dir) {
    const TPixelFormat pf = bitmap.PixelFormat();
    if ((pf != pf24bit && pf != pf1bit) || bitmap.Empty()) return;
    const int w = bitmap.Width(), h = bitmap.Height();
    TBitmap out(w, h, pf);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = bitmap.ScanLine(dir == fdVertical ? h - 1 - y : y);
        std::uint8_t* d = out.ScanLine(y);
        if (dir == fdVertical) {
            std::memcpy(d, s, std::size_t(bitmap.RowLen()));
        } else if (pf == pf24bit) {
            for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 3 * (w - 1 - x), 3);
        } else {
            for (int x = 0; x < w; ++x) {
                const int sx = w - 1 - x;
                if ((s[sx >> 3] >> (7 - (sx & 7))) & 1) d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
            }
        }
    }
    bitmap.Assign(std::move(out));
}

void _Rot90(const TBitmap& source, TBitmap& dest) {
    if (source.PixelFormat() != pf24bit || source.Empty()) return;
    const int w = source.Width(), h = source.Height();
    TBitmap out(h, w, pf24bit);
    // Source (x, y) → dest (y, w − 1 − x).
    for (int x = 0; x < w; ++x) {
        std::uint8_t* d = out.ScanLine(w - 1 - x);
        for (int y = 0; y < h; ++y) std::memcpy(d + 3 * y, source.ScanLine(y) + 3 * x, 3);
    }
    dest.Assign(std::move(out));
}

void _Rot90o(const TBitmap& source, TBitmap& dest) {
    if (source.PixelFormat() != pf24bit || source.Empty()) return;
    const int w = source.Width(), h = source.Height();
    TBitmap out(h, w, pf24bit);
    // Source (x, y) → dest (h − 1 − y, x).
    for (int x = 0; x < w; ++x) {
        std::uint8_t* d = out.ScanLine(x);
        for (int y = 0; y < h; ++y) std::memcpy(d + 3 * (h - 1 - y), source.ScanLine(y) + 3 * x, 3);
    }
    dest.Assign(std::move(out));
}

// ---- rotation by three shears ----------------------------------------------------------------
//
// The three shears are fused: each row of the result is made from one row of
// the second shear, whose pixels are computed from the first shear's pixels,
// which are in turn computed from the source. Only the source, the result and
// a few rows per band exist at once. Every value is the one the three passes
// would store in full-size buffers.

namespace {

// Blends the previous and the current pixel by weights f and 4096 − f,
// rounding once, clamped (a negative weight extrapolates).
inline void Blend(std::uint8_t* out, const std::uint8_t* prev, const std::uint8_t* cur, int f) {
    for (int c = 0; c < 3; ++c) {
        const int v = (prev[c] * f + cur[c] * (4096 - f) + 2048) >> 12;
        out[c] = std::uint8_t(std::clamp(v, 0, 255));
    }
}

// The same over n bytes with one weight.
ORNEL_VECTOR_CLONES void BlendBytes(const std::uint8_t* __restrict prev, const std::uint8_t* __restrict cur,
                                    std::uint8_t* __restrict out, int n, int f) {
    for (int i = 0; i < n; ++i) {
        const int v = (prev[i] * f + cur[i] * (4096 - f) + 2048) >> 12;
        out[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// The same with a weight per byte.
ORNEL_VECTOR_CLONES void BlendBytesEach(const std::uint8_t* __restrict prev, const std::uint8_t* __restrict cur,
                                        const int* __restrict f, std::uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        const int v = (prev[i] * f[i] + cur[i] * (4096 - f[i]) + 2048) >> 12;
        out[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

inline void FillPixels(std::uint8_t* d, const std::uint8_t* px, int n) {
    for (int x = 0; x < n; ++x) std::memcpy(d + 3 * x, px, 3);
}

}  // namespace

void _RotateRGB(TBitmap& bitmap, int angle, bool antialias, TColor background, const TOXProgressEvent& onProgress,
                TObject* sender) {
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
    angle %= 360;
    // Quarter turns first; without them the image itself is the work image.
    TBitmap turned;
    const TBitmap* source = &bitmap;
    while (angle > 45) {
        _Rot90(*source, turned);
        source = &turned;
        angle -= 90;
    }
    while (angle < -45) {
        _Rot90o(*source, turned);
        source = &turned;
        angle += 90;
    }
    if (angle == 0) {
        if (source == &turned)
            bitmap.Assign(std::move(turned));
        else
            bitmap.Changed();
        return;
    }
    const TBitmap& work = *source;
    const double theta = angle * kPi / 180;
    const double t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    const double s = std::fabs(std::sin(theta));
    const int w = work.Width(), h = work.Height();
    const TRGB bgc = TColor2TRGB(background);
    const std::uint8_t bg[3] = {bgc.b, bgc.g, bgc.r};
    const int W1 = int(Round(h * t + w + 1));
    const int L = int(Round((W1 - w) * s));
    const int M = int(Round(W1 * s + h + 1));
    const int N = int(Round((M - h - L) * t));
    const int H2 = M - 2 * L;
    const int W3 = int(Round(H2 * t + W1 + 1 - 2 * N));
    if (W1 <= 0 || H2 <= 0 || W3 <= 0) return;

    // Shifts and weights of the three shears: per source row (1), per column (2), per result row (3).
    std::vector<int> g1(static_cast<std::size_t>(h)), f1(static_cast<std::size_t>(h));
    for (int r = 0; r < h; ++r) {
        const double skew = (theta > 0 ? r : h - r) * t;
        g1[std::size_t(r)] = int(Round(skew));
        f1[std::size_t(r)] = int(std::trunc((skew - g1[std::size_t(r)]) * 4096));
    }
    std::vector<int> g2(static_cast<std::size_t>(W1)), f2(static_cast<std::size_t>(W1));
    std::vector<int> f2b(std::size_t(W1) * 3);
    for (int v = 0; v < W1; ++v) {
        const double skew = (theta > 0 ? W1 - v : v) * s;
        const int g = int(Round(skew));
        f2[std::size_t(v)] = int(Round((skew - g) * 4096));
        g2[std::size_t(v)] = g - L;
        for (int c = 0; c < 3; ++c) f2b[std::size_t(3 * v + c)] = f2[std::size_t(v)];
    }

    // Pixel v of row e of the first shear (W1 × h): the row's w pixels start at
    // column g1; with antialiasing each blends with its left neighbour (the
    // background before the first) and one more pixel follows the last.
    auto shear1 = [&](int e, int v, std::uint8_t* out) {
        const int x = v - g1[std::size_t(e)];
        const std::uint8_t* row = work.ScanLine(e);
        if (x >= 0 && x < w) {
            if (antialias)
                Blend(out, x > 0 ? row + 3 * (x - 1) : bg, row + 3 * x, f1[std::size_t(e)]);
            else
                std::memcpy(out, row + 3 * x, 3);
        } else if (antialias && x == w && f1[std::size_t(e)] > 0) {
            Blend(out, row + 3 * (w - 1), bg, f1[std::size_t(e)]);
        } else {
            std::memcpy(out, bg, 3);
        }
    };

    const double total = h + W1 + H2 + 0.5;
    TBitmap out(W3, H2, pf24bit);
    const int bands = std::max(1, OXBandsFor(H2, std::int64_t(H2) * W3 * 4));
    OXRunBands(0, H2, bands, [&](int band, int r0, int r1) {
        // cur: per column, the first shear's pixel that lands in row r of the
        // second (its row r − g2); prev: the same for row r − 1.
        std::vector<std::uint8_t> cur(std::size_t(W1) * 3), prev(std::size_t(W1) * 3);
        // Row r of the second shear between a background pixel on each side.
        std::vector<std::uint8_t> p2(std::size_t(W1 + 2) * 3);
        std::uint8_t* row2 = &p2[3];
        auto firstShearRow = [&](int r, std::vector<std::uint8_t>& into) {
            for (int v = 0; v < W1; ++v) {
                const int e = r - g2[std::size_t(v)];
                if (e >= 0 && e < h) shear1(e, v, &into[std::size_t(3 * v)]);
            }
        };
        if (antialias && r0 > 0) firstShearRow(r0 - 1, prev);
        for (int r = r0; r < r1; ++r) {
            firstShearRow(r, cur);
            // Second shear: column v shows row e = r − g2 of the first. With
            // antialiasing it blends with the pixel written above it (the
            // background at the top) and one more pixel follows row h − 1.
            std::memcpy(&p2[0], bg, 3);
            std::memcpy(&p2[std::size_t(W1 + 1) * 3], bg, 3);
            if (!antialias) {
                for (int v = 0; v < W1; ++v) {
                    const int e = r - g2[std::size_t(v)];
                    std::memcpy(row2 + 3 * v, e >= 0 && e < h ? &cur[std::size_t(3 * v)] : bg, 3);
                }
            } else {
                // The blend's operands; a blend of two background pixels is the background.
                for (int v = 0; v < W1; ++v) {
                    const int e = r - g2[std::size_t(v)];
                    std::uint8_t* pv = &prev[std::size_t(3 * v)];
                    std::uint8_t* cv = &cur[std::size_t(3 * v)];
                    if (e < 0 || e > h || (e == h && f2[std::size_t(v)] <= 0)) {
                        std::memcpy(pv, bg, 3);
                        std::memcpy(cv, bg, 3);
                    } else {
                        if (e == 0 || r == 0) std::memcpy(pv, bg, 3);
                        if (e == h) std::memcpy(cv, bg, 3);
                    }
                }
                BlendBytesEach(prev.data(), cur.data(), f2b.data(), row2, 3 * W1);
            }
            // Third shear: the row starts at column g of the result.
            const double skew = (theta > 0 ? r : H2 - r) * t;
            int g = int(Round(skew));
            const int f = int(Round((skew - g) * 4096));
            g -= N;
            std::uint8_t* dst = out.ScanLine(r);
            FillPixels(dst, bg, W3);
            const int v0 = std::max(0, -g);
            if (!antialias) {
                const int v1 = std::min(W1, W3 - g);
                if (v1 > v0) std::memcpy(dst + 3 * (g + v0), row2 + 3 * v0, std::size_t(v1 - v0) * 3);
            } else {
                // Each pixel blends with its left neighbour, the background before the first;
                // one more pixel (against the background) follows the last.
                const bool trailing = f > 0 && g + W1 < W3 && g + W1 >= 0;
                const int v1 = trailing ? W1 + 1 : std::min(W1, W3 - g);
                if (v1 > v0) {
                    std::memcpy(row2 + 3 * (v0 - 1), bg, 3);
                    BlendBytes(row2 + 3 * (v0 - 1), row2 + 3 * v0, dst + 3 * (g + v0), 3 * (v1 - v0), f);
                }
            }
            std::swap(cur, prev);
            // Progress is raised on the calling thread, by the band it works on.
            if (band == 0 && onProgress) {
                const double step = h + W1 + double(H2) * std::min(1.0, double(r - r0 + 1) * bands / H2);
                onProgress(sender, std::min(100, int(std::trunc(step * 100.0 / total))));
            }
        }
    });
    bitmap.Assign(std::move(out));
}

void _rotate1bit(TBitmap& bitmap, bool fillWhite, TProgressRec& progress, double angle) {
    if (bitmap.PixelFormat() != pf1bit || bitmap.Empty()) return;
    const double theta = -angle / 57.29577951308232;
    const double c = std::trunc(std::cos(theta) * 10000) / 10000, s = std::trunc(std::sin(theta) * 10000) / 10000;
    const int W = bitmap.Width(), H = bitmap.Height();
    const int NW = std::max(1, int(std::trunc(std::fabs(W * c) + std::fabs(H * s))));
    const int NH = std::max(1, int(std::trunc(std::fabs(W * s) + std::fabs(c * H))));
    const double ax = NW * 0.5 - 0.5, ay = NH * 0.5 - 0.5, bx = W * 0.5 - 0.5, by = H * 0.5 - 0.5;
    TBitmap out(NW, NH, pf1bit);
    for (int row = 0; row < NH; ++row) {
        std::uint8_t* d = out.ScanLine(row);
        for (int i = 0; i < NW; ++i) {
            const int sx = int(std::trunc(c * (i - ax) + s * (row - ay) + bx));
            const int sy = int(std::trunc(-s * (i - ax) + c * (row - ay) + by));
            bool bit = fillWhite;
            if (sx >= 0 && sy >= 0 && sx < W && sy < H) bit = (bitmap.ScanLine(sy)[sx >> 3] >> (7 - (sx & 7))) & 1;
            if (bit) d[i >> 3] |= std::uint8_t(0x80 >> (i & 7));
        }
        if (progress.OnProgress) progress.OnProgress(progress.Sender, int(std::trunc(row * 100.0 / NH)));
    }
    bitmap.Assign(std::move(out));
}

void _ImageResize(TBitmap& bitmap, int newWidth, int newHeight, TColor background) {
    if (newWidth <= 0 || newHeight <= 0 || bitmap.Empty()) return;
    const int ow = bitmap.Width(), oh = bitmap.Height();
    bitmap.SetSize(newWidth, newHeight);
    TCanvas& c = bitmap.Canvas();
    const TBrush old = c.Brush;
    c.Brush.Color = background;
    c.Brush.Style = bsSolid;
    if (newWidth > ow) c.FillRect(Rect(ow, 0, newWidth, newHeight));
    if (newHeight > oh) c.FillRect(Rect(0, oh, std::min(ow, newWidth), newHeight));
    c.Brush = old;
}

// ---- filtered rescaling ----------------------------------------------------------------------
//
// Each axis gets one table: for every output position a window of
// consecutive source positions and fixed-point weights that sum to exactly
// 1 << prec, so a flat area stays exactly flat. A position mirrored at an
// edge adds its weight to the position it mirrors to, which keeps every
// window consecutive. The arithmetic is integer throughout, so the vector
// kernels, the portable ones and any split into bands give the same bytes.
//
// The horizontal pass still rounds to bytes before the vertical pass reads
// them, but the two run interleaved: each band of output rows keeps the
// horizontally filtered source rows its current output row needs in a small
// ring, so the intermediate image never exists as a whole.

namespace {

// The passes multiply with 16-bit weights. A reduction's weights are small,
// so 16 bits hold 16 or more fraction bits of them; where they would hold
// fewer (weights near one, as when enlarging), the horizontal pass, whose
// bytes the vertical pass weighs again, takes weights of up to 22 bits, each
// split for the 16-bit multiply-adds into a high part and a 7-bit low part.
struct AxisTable {
    int taps = 2;                      // window length (even), the same for every output
    int prec = 14;                     // fraction bits of the weights
    std::vector<int> first;            // first source position of each window
    bool wide = false;                 // weights wider than 16 bits, split into hi and lo
    std::vector<std::int32_t> wt;      // `taps` weights per output
    std::vector<std::int16_t> hi, lo;  // wt = hi × 128 + lo, lo in 0..127 (wide tables)
    std::vector<std::int16_t> wt16;    // wt as 16 bits (narrow tables)
};

AxisTable BuildAxis(int srcSize, int dstSize, TResampleFilter filter, int maxTaps, bool nearest, bool mayWiden) {
    AxisTable t;
    std::vector<int> lo(static_cast<std::size_t>(dstSize)), hi(static_cast<std::size_t>(dstSize));
    std::vector<std::size_t> at(static_cast<std::size_t>(dstSize) + 1);
    std::vector<double> dense;  // hi − lo + 1 folded weights per output, normalised
    std::vector<std::pair<int, double>> list;
    const double scale = double(dstSize) / srcSize;
    const double support = OXFilterSupport(filter);
    double maxAbs = 0, maxSum = 0;
    int window = 1;
    for (int i = 0; i < dstSize; ++i) {
        list.clear();
        double sum = 0;
        if (nearest) {
            // The unfiltered stretch: one source position per output.
            list.emplace_back(int(std::int64_t(i) * srcSize / dstSize), 1.0);
            sum = 1;
        } else {
            const double centre = i / scale;
            const double width = scale >= 1 ? support : support / scale;
            const int j0 = int(std::floor(centre - width)), j1 = int(std::ceil(centre + width));
            for (int j = j0; j <= j1 && int(list.size()) < maxTaps; ++j) {
                const double w = scale >= 1 ? OXFilterKernel(filter, centre - j)
                                            : OXFilterKernel(filter, (centre - j) * scale) * scale;
                if (w == 0) continue;
                // Positions outside the image are mirrored at the edge, then kept inside.
                int k = j < 0 ? -j : j >= srcSize ? 2 * srcSize - 1 - j : j;
                k = std::clamp(k, 0, srcSize - 1);
                list.emplace_back(k, w);
                sum += w;
            }
        }
        // The weights are scaled to sum to 1, so a flat area stays flat (the
        // kernels' samples alone sum to a little more or less, which would
        // leave a pattern of darker and lighter columns).
        const double norm = sum != 0 ? sum : 1;
        int l = srcSize, h = -1;
        for (const auto& [k, w] : list) l = std::min(l, k), h = std::max(h, k);
        if (list.empty()) l = h = std::clamp(int(i / scale), 0, srcSize - 1);
        lo[std::size_t(i)] = l, hi[std::size_t(i)] = h;
        at[std::size_t(i)] = dense.size();
        dense.resize(dense.size() + std::size_t(h - l + 1), 0.0);
        for (const auto& [k, w] : list) dense[at[std::size_t(i)] + std::size_t(k - l)] += w / norm;
        double abs = 0;
        for (std::size_t q = at[std::size_t(i)]; q < dense.size(); ++q)
            maxAbs = std::max(maxAbs, std::fabs(dense[q])), abs += std::fabs(dense[q]);
        maxSum = std::max(maxSum, abs);
        window = std::max(window, h - l + 1);
    }
    at[std::size_t(dstSize)] = dense.size();
    t.taps = (window + 1) & ~1;
    // As many fraction bits as keep a weight within 16 bits and any sum of
    // 255-weighted products (plus the rounding half) within 31 bits.
    auto precision = [&](double limit) {
        int prec = 22;
        while (prec > 8 &&
               (maxAbs * double(1 << prec) >= limit || (maxSum * 255.0 + 1.0) * double(1 << prec) >= double(1 << 30)))
            --prec;
        return prec;
    };
    t.prec = precision(32000.0);
    if (mayWiden && t.prec < 16) t.wide = true, t.prec = precision(double(1 << 21));
    const std::int64_t one = std::int64_t(1) << t.prec;
    t.first.resize(std::size_t(dstSize));
    t.wt.assign(std::size_t(dstSize) * std::size_t(t.taps), 0);
    for (int i = 0; i < dstSize; ++i) {
        const int l = lo[std::size_t(i)], h = hi[std::size_t(i)];
        // The window starts early enough near the end that the vector kernels
        // may read a little past it without leaving the row.
        const int first = std::max({0, h - t.taps + 1, std::min(l, srcSize - t.taps - 1)});
        t.first[std::size_t(i)] = first;
        std::int32_t* w = &t.wt[std::size_t(i) * std::size_t(t.taps)];
        std::int64_t total = 0;
        int biggest = -1;
        double big = 0;
        for (int k = l; k <= h; ++k) {
            const double v = dense[at[std::size_t(i)] + std::size_t(k - l)];
            const std::int64_t q = std::llround(v * double(one));
            w[k - first] = std::int32_t(q);
            total += q;
            if (std::fabs(v) > big) big = std::fabs(v), biggest = k - first;
        }
        // The rounding residue goes to the heaviest weight: the sum is exactly one.
        if (biggest >= 0) w[biggest] = std::int32_t(w[biggest] + (one - total));
    }
    if (t.wide) {
        t.hi.resize(t.wt.size()), t.lo.resize(t.wt.size());
        for (std::size_t q = 0; q < t.wt.size(); ++q)
            t.hi[q] = std::int16_t(t.wt[q] >> 7), t.lo[q] = std::int16_t(t.wt[q] & 127);
    } else {
        t.wt16.assign(t.wt.begin(), t.wt.end());
    }
    return t;
}

inline std::uint8_t Clamp255(int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One output pixel of the horizontal pass, from the n source pixels at s.
inline void HorzPixel(const std::uint8_t* s, const std::int32_t* w, int n, int prec, std::uint8_t* d) {
    int b = 0, g = 0, r = 0;
    for (int k = 0; k < n; ++k, s += 3) b += w[k] * s[0], g += w[k] * s[1], r += w[k] * s[2];
    const int half = 1 << (prec - 1);
    d[0] = Clamp255((b + half) >> prec);
    d[1] = Clamp255((g + half) >> prec);
    d[2] = Clamp255((r + half) >> prec);
}

void HorzRowPortable(const std::uint8_t* s, std::uint8_t* d, const AxisTable& t, int srcSize, int dstSize) {
    for (int i = 0; i < dstSize; ++i) {
        const int first = t.first[std::size_t(i)];
        HorzPixel(s + 3 * first, &t.wt[std::size_t(i) * std::size_t(t.taps)], std::min(t.taps, srcSize - first), t.prec,
                  d + 3 * i);
    }
}

// Bytes x0 .. n − 1 of one output row of the vertical pass from the taps rows.
ORNEL_VECTOR_CLONES void VertRowPortable(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int prec,
                                         std::uint8_t* __restrict d, int x0, int n) {
    const int half = 1 << (prec - 1);
    constexpr int kBlock = 64;
    int acc[kBlock];
    for (int x = x0; x < n; x += kBlock) {
        const int m = std::min(kBlock, n - x);
        for (int j = 0; j < m; ++j) acc[j] = half;
        for (int k = 0; k < taps; ++k) {
            const std::uint8_t* __restrict s = rows[k] + x;
            const int wk = w[k];
            for (int j = 0; j < m; ++j) acc[j] += wk * s[j];
        }
        for (int j = 0; j < m; ++j) d[x + j] = Clamp255(acc[j] >> prec);
    }
}

#ifdef ORNEL_AVX2_KERNELS
// The weights of the horizontal kernel as it loads them: per output, per
// four taps k .. k + 3, the pair (w[k], w[k + 1]) four times, then (w[k + 2],
// w[k + 3]) four times; taps past the window weigh 0.
std::vector<std::int16_t> QuadWeights(const AxisTable& t, const std::vector<std::int16_t>& w, int dstSize) {
    const int quads = (t.taps + 3) / 4;
    std::vector<std::int16_t> q(std::size_t(dstSize) * std::size_t(quads) * 16, 0);
    for (int i = 0; i < dstSize; ++i)
        for (int k = 0; k < t.taps; ++k) {
            std::int16_t* v = &q[(std::size_t(i) * std::size_t(quads) + std::size_t(k / 4)) * 16];
            for (int c = 0; c < 4; ++c)
                v[(k & 2) * 4 + 2 * c + (k & 1)] = w[std::size_t(i) * std::size_t(t.taps) + std::size_t(k)];
        }
    return q;
}

// Two taps of four output channels per 128-bit lane: bytes b0 g0 r0 b1 g1 r1
// become the 16-bit pairs (b0, b1), (g0, g1), (r0, r1), (0, 0) that one
// multiply-add weighs with (w0, w1). NR rows at once: each weight vector
// serves every row, and one 16-byte load broadcast to both lanes gives four
// taps (lane 0 taps 0 and 1, lane 1 taps 2 and 3). Wide tables take a second
// multiply-add for the low parts of their weights. Each output is stored as
// four bytes, the fourth the next output's first: the rows written need a
// byte to spare at the end.
template <int NR, bool Wide>
ORNEL_AVX2_TARGET void HorzRowsAVX2(const std::uint8_t* const* src, std::uint8_t* const* dst, const AxisTable& t,
                                    const std::int16_t* quadHi, const std::int16_t* quadLo, int srcSize, int dstSize) {
    const __m256i shuf = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 6, -1, 9, -1, 7, -1,
                                          10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
    const __m256i half = _mm256_set1_epi32(1 << (t.prec - 1));
    const __m128i shift = _mm_cvtsi32_si128(t.prec);
    const int taps = t.taps, quads = (taps + 3) / 4;
    for (int i = 0; i < dstSize; ++i) {
        const int first = t.first[std::size_t(i)];
        // A load reads 16 bytes from the start of its four taps: up to 4 past the last.
        if (first + 4 * quads + 2 > srcSize) {
            const std::size_t at = std::size_t(i) * std::size_t(taps);
            for (int r = 0; r < NR; ++r)
                HorzPixel(src[r] + 3 * first, &t.wt[at], std::min(taps, srcSize - first), t.prec, dst[r] + 3 * i);
            continue;
        }
        const std::size_t at = std::size_t(i) * std::size_t(quads) * 16;
        const __m256i* wh = reinterpret_cast<const __m256i*>(quadHi + at);
        const __m256i* wl = reinterpret_cast<const __m256i*>(Wide ? quadLo + at : quadHi + at);
        const std::uint8_t* s[NR];
        __m256i acc[NR], accLo[NR];
        for (int r = 0; r < NR; ++r) s[r] = src[r] + 3 * first, acc[r] = accLo[r] = _mm256_setzero_si256();
        for (int k = 0; k < quads; ++k) {
            const __m256i wwh = _mm256_loadu_si256(wh + k);
            for (int r = 0; r < NR; ++r) {
                const __m256i px = _mm256_shuffle_epi8(
                    _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(s[r] + 12 * k))), shuf);
                acc[r] = _mm256_add_epi32(acc[r], _mm256_madd_epi16(px, wwh));
                if constexpr (Wide)
                    accLo[r] = _mm256_add_epi32(accLo[r], _mm256_madd_epi16(px, _mm256_loadu_si256(wl + k)));
            }
        }
        if constexpr (Wide)
            for (int r = 0; r < NR; ++r) acc[r] = _mm256_add_epi32(_mm256_slli_epi32(acc[r], 7), accLo[r]);
        for (int r = 0; r < NR; r += 2) {
            // Both rows' two lanes summed: row r in the lower lane, row r + 1 in the upper.
            const int r1 = r + 1 < NR ? r + 1 : r;
            __m256i a = _mm256_add_epi32(_mm256_permute2x128_si256(acc[r], acc[r1], 0x20),
                                         _mm256_permute2x128_si256(acc[r], acc[r1], 0x31));
            a = _mm256_sra_epi32(_mm256_add_epi32(a, half), shift);
            a = _mm256_packus_epi16(_mm256_packs_epi32(a, a), a);
            const std::uint32_t v0 = std::uint32_t(_mm256_cvtsi256_si32(a));
            const std::uint32_t v1 = std::uint32_t(_mm256_extract_epi32(a, 4));
            std::memcpy(dst[r] + 3 * i, &v0, 4);
            if (r1 != r) std::memcpy(dst[r1] + 3 * i, &v1, 4);
        }
    }
}

// 32 bytes at a time: the bytes of two rows interleaved as 16-bit pairs, one
// multiply-add per pair of taps; the packs saturate to 0..255 as Clamp255 does.
ORNEL_AVX2_TARGET void VertRowAVX2(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int prec,
                                   std::uint8_t* d, int n) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(1 << (prec - 1));
    const __m128i shift = _mm_cvtsi32_si128(prec);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i a0 = half, a1 = half, a2 = half, a3 = half;
        for (int k = 0; k < taps; k += 2) {
            std::int32_t pair;
            std::memcpy(&pair, w + k, 4);
            const __m256i ww = _mm256_set1_epi32(pair);
            const __m256i ra = _mm256_loadu_si256((const __m256i*)(rows[k] + x));
            const __m256i rb = _mm256_loadu_si256((const __m256i*)(rows[k + 1] + x));
            const __m256i alo = _mm256_unpacklo_epi8(ra, zero), ahi = _mm256_unpackhi_epi8(ra, zero);
            const __m256i blo = _mm256_unpacklo_epi8(rb, zero), bhi = _mm256_unpackhi_epi8(rb, zero);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), ww));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), ww));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), ww));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), ww));
        }
        a0 = _mm256_sra_epi32(a0, shift), a1 = _mm256_sra_epi32(a1, shift);
        a2 = _mm256_sra_epi32(a2, shift), a3 = _mm256_sra_epi32(a3, shift);
        _mm256_storeu_si256((__m256i*)(d + x),
                            _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3)));
    }
    VertRowPortable(rows, w, taps, prec, d, x, n);
}
#endif

void ResampleImpl(const TBitmap& source, TBitmap& dest, TResampleFilter filter, const TOXProgressEvent& onProgress,
                  TObject* sender, bool quick) {
    if (source.PixelFormat() != pf24bit || source.Empty() || dest.Empty() || filter == rfNone) return;
    if (&source == &dest) {
        const TBitmap copy(source);
        ResampleImpl(copy, dest, filter, onProgress, sender, quick);
        return;
    }
    const int sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
    if (dest.PixelFormat() != pf24bit) dest.Allocate(dw, dh, pf24bit);
    // A single pixel has nothing to filter: stretch it.
    if (sw <= 1 && sh <= 1) {
        _OXBmpStretch(source, dest);
        return;
    }
    // The quick form stretches a reduced axis without filtering and takes at most 13 samples per output.
    const int maxTaps = quick ? 13 : 1 << 30;
    const AxisTable ht = BuildAxis(sw, dw, filter, maxTaps, quick && dw < sw, true);
    const AxisTable vt = BuildAxis(sh, dh, filter, maxTaps, quick && dh < sh, false);
    const int rowBytes = 3 * dw, R = vt.taps;
#ifdef ORNEL_AVX2_KERNELS
    const bool avx2 = OXUseAVX2();
#endif
    // The rows filtered horizontally together (two were faster than one, four than two).
    constexpr int kRows = 4;
#ifdef ORNEL_AVX2_KERNELS
    std::vector<std::int16_t> quadHi, quadLo;
    if (avx2) {
        quadHi = QuadWeights(ht, ht.wide ? ht.hi : ht.wt16, dw);
        if (ht.wide) quadLo = QuadWeights(ht, ht.lo, dw);
    }
#endif
    // The horizontal pass over m (1 .. kRows) rows.
    auto horzRows = [&](const std::uint8_t* const* in, std::uint8_t* const* out, int m) {
#ifdef ORNEL_AVX2_KERNELS
        if (avx2) {
            auto run = [&](auto rows) {
                constexpr int n = decltype(rows)::value;
                if (ht.wide)
                    HorzRowsAVX2<n, true>(in, out, ht, quadHi.data(), quadLo.data(), sw, dw);
                else
                    HorzRowsAVX2<n, false>(in, out, ht, quadHi.data(), nullptr, sw, dw);
            };
            static_assert(kRows == 4);
            switch (m) {
                case 4:
                    run(std::integral_constant<int, 4>());
                    break;
                case 3:
                    run(std::integral_constant<int, 3>());
                    break;
                case 2:
                    run(std::integral_constant<int, 2>());
                    break;
                default:
                    run(std::integral_constant<int, 1>());
                    break;
            }
            return;
        }
#endif
        for (int q = 0; q < m; ++q) HorzRowPortable(in[q], out[q], ht, sw, dw);
    };
    // Output row y of the vertical pass from the rows of its window, n bytes.
    auto vertRow = [&](const std::uint8_t* const* rows, int y, std::uint8_t* d, int n) {
        const std::int16_t* w = &vt.wt16[std::size_t(y) * std::size_t(R)];
#ifdef ORNEL_AVX2_KERNELS
        if (avx2)
            VertRowAVX2(rows, w, R, vt.prec, d, n);
        else
#endif
            VertRowPortable(rows, w, R, vt.prec, d, 0, n);
    };
    const std::int64_t work = std::int64_t(dw) * sh * ht.taps / 4 + std::int64_t(rowBytes) * dh * R / 8;
    const int bands = std::max(1, OXBandsFor(dh, work));
    const double units = dw + sh, per = 100.0 / (dw + sh + 0.5);
    auto progress = [&](int band, int done) {
        // Progress is raised on the calling thread, for the share of rows its band has done.
        if (band == 0 && onProgress)
            onProgress(sender, std::min(100, int(std::trunc(per * units * done * bands / dh))));
    };
    OXRunBands(0, dh, bands, [&](int band, int y0, int y1) {
        // Source rows cacheLo .. cacheHi − 1, filtered horizontally, each at
        // slot row % G. The ring has kPair − 1 slots more than a window, so
        // rows are filtered kPair at a time and may run ahead. (Filtering
        // vertically first would be cheaper on strong reductions, but the
        // intermediate bytes would be rounded and clamped the other way,
        // which moves hard edges by many levels.)
        constexpr int kPair = kRows;
        // Each slot has a byte to spare for the horizontal kernel's stores.
        const std::size_t stride = std::size_t(rowBytes) + 4;
        const int G = R + kPair - 1;
        std::vector<std::uint8_t> ring(std::size_t(G) * stride);
        std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(R));
        auto slot = [&](int r) { return &ring[std::size_t(r % G) * stride]; };
        int cacheLo = 0, cacheHi = 0;
        for (int y = y0; y < y1; ++y) {
            const int a = vt.first[std::size_t(y)], b = std::min(a + R, sh);
            const bool kept = a >= cacheLo && a <= cacheHi;
            const int from = kept ? std::max(a, cacheHi) : a;
            const int to = from < b ? std::min({from + ((b - from + kPair - 1) / kPair) * kPair, a + G, sh}) : from;
            for (int r = from; r < to; r += kPair) {
                const int m = std::min(kPair, to - r);
                const std::uint8_t* in[kPair];
                std::uint8_t* out[kPair];
                for (int q = 0; q < m; ++q) in[q] = source.ScanLine(r + q), out[q] = slot(r + q);
                horzRows(in, out, m);
            }
            cacheHi = kept ? std::max(cacheHi, to) : to;
            cacheLo = a;
            // Window positions past the last row carry weight 0; any valid row serves.
            for (int k = 0; k < R; ++k) rows[std::size_t(k)] = slot(std::min(a + k, sh - 1));
            vertRow(rows.data(), y, dest.ScanLine(y), rowBytes);
            progress(band, y - y0 + 1);
        }
    });
    if (onProgress) onProgress(sender, 100);
}

}  // namespace

void _Resample(const TBitmap& source, TBitmap& dest, TResampleFilter filter, const TOXProgressEvent& onProgress,
               TObject* sender) {
    ResampleImpl(source, dest, filter, onProgress, sender, false);
}

void _QuickResample(const TBitmap& source, TBitmap& dest, TResampleFilter filter, const TOXProgressEvent& onProgress,
                    TObject* sender) {
    ResampleImpl(source, dest, filter, onProgress, sender, true);
}

bool OXResampleSize(int width, int height, int& newWidth, int& newHeight) {
    if (width <= 0 || height <= 0) return false;
    if (newWidth < 0 && newHeight < 0) return false;
    if (newWidth == 0 || newHeight == 0) return false;
    if (newWidth < 0) newWidth = int(std::int64_t(newHeight) * width / height);
    if (newHeight < 0) newHeight = int(std::int64_t(newWidth) * height / width);
    newWidth = std::max(newWidth, 1);
    newHeight = std::max(newHeight, 1);
    return true;
}

// ---- 1-bit box reductions ----------------------------------------------------------------------

namespace {
// Set bits of each byte value (the build targets processors without a
// population-count instruction, where std::popcount is a library call).
constexpr std::array<std::uint8_t, 256> kBitsSet = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[std::size_t(v)] = std::uint8_t(std::popcount(unsigned(v)));
    return t;
}();

template <typename RowFn>
void BoxReduce(RowFn rowAt, int x1, int y1, int x2, int y2, int dw, int dh, std::uint8_t* out, std::int64_t outStride) {
    const double fy = double(y2 - y1 + 1) / dh, fx = double(x2 - x1 + 1) / dw;
    // The columns of every box, worked out once for all rows.
    std::vector<int> xa(static_cast<std::size_t>(dw)), xb(static_cast<std::size_t>(dw));
    for (int j = 0; j < dw; ++j) {
        xa[std::size_t(j)] = x1 + int(std::trunc(fx * j));
        xb[std::size_t(j)] =
            std::min(x2, x1 + std::max(int(std::trunc(fx * j + std::trunc(fx) - 1)), int(std::trunc(fx * j))));
        xa[std::size_t(j)] = std::min(xa[std::size_t(j)], xb[std::size_t(j)]);
    }
    std::vector<std::int64_t> set(static_cast<std::size_t>(dw));
    // Bytes byteLo .. byteHi hold the columns in use (x2 is the last).
    const int byteLo = x1 >> 3, byteHi = x2 >> 3;
    std::vector<int> before(std::size_t(byteHi - byteLo + 2), 0);
    for (int i = 0; i < dh; ++i) {
        const int ya = y1 + int(std::trunc(fy * i));
        const int yb = y1 + std::max(int(std::trunc(fy * i + std::trunc(fy) - 1)), int(std::trunc(fy * i)));
        std::uint8_t* d = out + i * outStride;
        std::fill(set.begin(), set.end(), 0);
        std::int64_t rows = 0;
        for (int y = ya; y <= yb; ++y) {
            const std::uint8_t* r = rowAt(y);
            if (!r) continue;
            ++rows;
            // Set bits before each byte of the columns in use; the bits
            // before column x add those of its byte above bit x.
            for (int k = byteLo; k <= byteHi; ++k)
                before[std::size_t(k - byteLo + 1)] = before[std::size_t(k - byteLo)] + kBitsSet[r[k]];
            auto upTo = [&](int x) {  // set bits in columns byteLo × 8 .. x − 1
                const int k = x >> 3, bit = x & 7;
                return before[std::size_t(k - byteLo)] + (bit ? kBitsSet[r[k] >> (8 - bit)] : 0);
            };
            for (int j = 0; j < dw; ++j) set[std::size_t(j)] += upTo(xb[std::size_t(j)] + 1) - upTo(xa[std::size_t(j)]);
        }
        for (int j = 0; j < dw; ++j) {
            // 64-bit counts: a box of a large image holds more than 2^31 / 255 bits.
            const std::int64_t n = rows * (xb[std::size_t(j)] - xa[std::size_t(j)] + 1);
            const std::uint8_t v = std::uint8_t(n ? 255 * set[std::size_t(j)] / n : 0);
            d[3 * j] = d[3 * j + 1] = d[3 * j + 2] = v;
        }
    }
}
}  // namespace

void _SubResample1bitFiltered(const TBitmap& source, int x1, int y1, int x2, int y2, TBitmap& dest) {
    if (source.Empty() || dest.Empty() || source.PixelFormat() != pf1bit) return;
    // The rectangle is kept inside the source.
    x1 = std::clamp(x1, 0, source.Width() - 1), x2 = std::clamp(x2, x1, source.Width() - 1);
    y1 = std::clamp(y1, 0, source.Height() - 1), y2 = std::clamp(y2, y1, source.Height() - 1);
    if (dest.PixelFormat() != pf24bit) dest.Allocate(dest.Width(), dest.Height(), pf24bit);
    TBitmap tmp(dest.Width(), dest.Height(), pf24bit);
    tmp.SetBottomUp(false);
    BoxReduce([&](int y) { return source.ScanLine(y); }, x1, y1, x2, y2, dest.Width(), dest.Height(), tmp.Bits(),
              tmp.RowLen());
    dest.Assign(std::move(tmp));
}

std::unique_ptr<std::uint8_t[]> _SubResample1bitFilteredDIB(const std::uint8_t* bits, int width, int height, int x1,
                                                            int y1, int x2, int y2, int destWidth, int destHeight) {
    if (!bits || width <= 0 || height <= 0 || destWidth <= 0 || destHeight <= 0) return nullptr;
    x1 = std::clamp(x1, 0, width - 1), x2 = std::clamp(x2, x1, width - 1);
    y1 = std::clamp(y1, 0, height - 1), y2 = std::clamp(y2, y1, height - 1);
    const std::int64_t srcRow = _BitmapRowLen(width, 1), dstRow = _BitmapRowLen(destWidth, 24);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[std::size_t(dstRow * destHeight)]());
    BoxReduce([&](int y) { return bits + y * srcRow; }, x1, y1, x2, y2, destWidth, destHeight, out.get(), dstRow);
    return out;
}

}  // namespace ornel
