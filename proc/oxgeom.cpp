// Geometry routines.
#include "proc/oxgeom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/canvas.h"
#include "proc/oxbmpcopy.h"
#include "proc/oxparallel.h"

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
    OXCopyBitmap(out, bitmap);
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
    dest.Assign(out);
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
    dest.Assign(out);
}

// ---- rotation by three shears ----------------------------------------------------------------

namespace {

// Blends the previous and the current pixel by weights f and 4096 − f,
// rounding once, clamped (a negative weight extrapolates).
inline void Blend(std::uint8_t* out, const std::uint8_t* prev, const std::uint8_t* cur, int f) {
    for (int c = 0; c < 3; ++c) {
        const int v = (prev[c] * f + cur[c] * (4096 - f) + 2048) >> 12;
        out[c] = std::uint8_t(std::clamp(v, 0, 255));
    }
}

}  // namespace

void _RotateRGB(TBitmap& bitmap, int angle, bool antialias, TColor background, const TOXProgressEvent& onProgress,
                TObject* sender) {
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
    angle %= 360;
    TBitmap work(bitmap);
    while (angle > 45) {
        _Rot90(work, work);
        angle -= 90;
    }
    while (angle < -45) {
        _Rot90o(work, work);
        angle += 90;
    }
    if (angle == 0) {
        bitmap.Assign(work);
        return;
    }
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
    const double total = h + W1 + H2 + 0.5;
    int step = 0;
    auto report = [&]() {
        if (onProgress) onProgress(sender, std::min(100, int(std::trunc(step * 100.0 / total))));
        ++step;
    };

    // Progress is raised on the calling thread, by the band it works on.
    auto bandProgress = [&](int band, int done, int rows, int passStart) {
        if (band != 0 || !onProgress) return;
        const int bands = std::max(1, OXBandsFor(rows, std::int64_t(rows) * std::max(W1, W3)));
        step = passStart + std::min(rows, done * bands);
        report();
    };

    // Pass 1: horizontal shear, W1 × h. Rows are independent.
    TBitmap p1(W1, h, pf24bit);
    OXParallelRows(h, std::int64_t(h) * W1, [&](int band, int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const double skew = (theta > 0 ? r : h - r) * t;
            const int g = int(Round(skew));
            const std::uint8_t* src = work.ScanLine(r);
            std::uint8_t* dst = p1.ScanLine(r);
            for (int x = 0; x < W1; ++x) std::memcpy(dst + 3 * x, bg, 3);
            if (!antialias) {
                const int x0 = std::max(0, -g), x1 = std::min(w, W1 - g);
                if (x1 > x0) std::memcpy(dst + 3 * (g + x0), src + 3 * x0, std::size_t(x1 - x0) * 3);
            } else {
                const int f = int(std::trunc((skew - g) * 4096));
                const std::uint8_t* prev = bg;
                for (int x = 0; x < w; ++x) {
                    const int dx = g + x;
                    if (dx >= 0 && dx < W1) Blend(dst + 3 * dx, prev, src + 3 * x, f);
                    prev = src + 3 * x;
                }
                if (f > 0 && g + w < W1 && g + w >= 0) Blend(dst + 3 * (g + w), prev, bg, f);
            }
            bandProgress(band, r - r0 + 1, h, 0);
        }
    });

    // Pass 2: vertical shear, W1 × H2. Each column moves by its own offset;
    // walking source rows keeps memory access sequential, and source row e
    // lands in a different target row for every column, so rows are independent.
    std::vector<int> g2(static_cast<std::size_t>(W1)), f2(static_cast<std::size_t>(W1));
    for (int v = 0; v < W1; ++v) {
        const double skew = (theta > 0 ? W1 - v : v) * s;
        const int g = int(Round(skew));
        f2[std::size_t(v)] = int(Round((skew - g) * 4096));
        g2[std::size_t(v)] = g - L;
    }
    TBitmap p2(W1, H2, pf24bit);
    OXParallelRows(H2, std::int64_t(H2) * W1, [&](int, int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            std::uint8_t* dst = p2.ScanLine(r);
            for (int x = 0; x < W1; ++x) std::memcpy(dst + 3 * x, bg, 3);
        }
    });
    OXParallelRows(h, std::int64_t(h) * W1, [&](int band, int e0, int e1) {
        for (int e = e0; e < e1; ++e) {
            const std::uint8_t* cur = p1.ScanLine(e);
            const std::uint8_t* above = e > 0 ? p1.ScanLine(e - 1) : nullptr;
            for (int v = 0; v < W1; ++v) {
                const int g = g2[std::size_t(v)];
                const int row = e + g;
                if (row < 0 || row >= H2) continue;
                std::uint8_t* out = p2.ScanLine(row) + 3 * v;
                if (!antialias) {
                    std::memcpy(out, cur + 3 * v, 3);
                    continue;
                }
                // The previous pixel written in this column, or the background before the first.
                const std::uint8_t* prev = (above && e - 1 + g >= 0) ? above + 3 * v : bg;
                Blend(out, prev, cur + 3 * v, f2[std::size_t(v)]);
            }
            bandProgress(band, e - e0 + 1, h, h);
        }
    });
    if (antialias) {
        for (int v = 0; v < W1; ++v) {
            const int g = g2[std::size_t(v)], f = f2[std::size_t(v)];
            if (f > 0 && g + h < H2 && g + h >= 0) {
                const std::uint8_t* prev = (h - 1 + g >= 0) ? p1.ScanLine(h - 1) + 3 * v : bg;
                Blend(p2.ScanLine(g + h) + 3 * v, prev, bg, f);
            }
        }
    }

    // Pass 3: horizontal shear into the result, W3 × H2.
    TBitmap out(W3, H2, pf24bit);
    OXParallelRows(H2, std::int64_t(H2) * W3, [&](int band, int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const double skew = (theta > 0 ? r : H2 - r) * t;
            int g = int(Round(skew));
            const int f = int(Round((skew - g) * 4096));
            g -= N;
            const std::uint8_t* src = p2.ScanLine(r);
            std::uint8_t* dst = out.ScanLine(r);
            for (int x = 0; x < W3; ++x) std::memcpy(dst + 3 * x, bg, 3);
            if (!antialias) {
                const int v0 = std::max(0, -g), v1 = std::min(W1, W3 - g);
                if (v1 > v0) std::memcpy(dst + 3 * (g + v0), src + 3 * v0, std::size_t(v1 - v0) * 3);
            } else {
                const std::uint8_t* prev = bg;
                for (int v = std::max(0, -g); v < W1; ++v) {
                    const int col = g + v;
                    if (col >= W3) break;
                    Blend(dst + 3 * col, prev, src + 3 * v, f);
                    prev = src + 3 * v;
                }
                if (f > 0 && g + W1 < W3 && g + W1 >= 0) Blend(dst + 3 * (g + W1), prev, bg, f);
            }
            bandProgress(band, r - r0 + 1, H2, h + W1);
        }
    });
    bitmap.Assign(out);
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
    bitmap.Assign(out);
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

namespace {

// For each output position, the source positions and weights that make it.
struct Contributors {
    std::vector<int> start, count;  // into idx/wt
    std::vector<int> idx;
    std::vector<float> wt;
};

Contributors BuildContributors(int srcSize, int dstSize, TResampleFilter filter, int maxTaps) {
    Contributors c;
    c.start.resize(std::size_t(dstSize));
    c.count.resize(std::size_t(dstSize));
    const double scale = double(dstSize) / srcSize;
    const double support = OXFilterSupport(filter);
    for (int i = 0; i < dstSize; ++i) {
        const double centre = i / scale;
        c.start[std::size_t(i)] = int(c.idx.size());
        const double width = scale >= 1 ? support : support / scale;
        const int j0 = int(std::floor(centre - width)), j1 = int(std::ceil(centre + width));
        int n = 0;
        double sum = 0;
        for (int j = j0; j <= j1 && n < maxTaps; ++j) {
            const double w =
                scale >= 1 ? OXFilterKernel(filter, centre - j) : OXFilterKernel(filter, (centre - j) * scale) * scale;
            if (w == 0) continue;
            // Positions outside the image are mirrored at the edge, then kept inside.
            int k = j < 0 ? -j : j >= srcSize ? 2 * srcSize - 1 - j : j;
            k = std::clamp(k, 0, srcSize - 1);
            c.idx.push_back(k);
            c.wt.push_back(float(w));
            sum += w;
            ++n;
        }
        // The weights are scaled to sum to 1, so a flat area stays flat (the
        // kernels' samples alone sum to a little more or less, which would
        // leave a pattern of darker and lighter columns).
        if (sum != 0 && std::fabs(sum - 1) > 1e-12)
            for (int k = 0; k < n; ++k)
                c.wt[std::size_t(c.start[std::size_t(i)] + k)] =
                    float(c.wt[std::size_t(c.start[std::size_t(i)] + k)] / sum);
        c.count[std::size_t(i)] = n;
    }
    return c;
}

inline std::uint8_t ToByte(float v) {
    if (v > 255.0f) return 255;
    if (v < 0.0f) return 0;
    return std::uint8_t(std::nearbyint(v));
}

// Horizontal pass: src (sw × h) → dst (dw × h).
void HorizontalPass(const TBitmap& src, TBitmap& dst, const Contributors& c, const std::function<void(int)>& rowDone) {
    const int dw = dst.Width(), h = src.Height();
    OXParallelRows(h, std::int64_t(dw) * h * 4, [&](int band, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = src.ScanLine(y);
            std::uint8_t* d = dst.ScanLine(y);
            for (int i = 0; i < dw; ++i) {
                float b = 0, g = 0, r = 0;
                const int st = c.start[std::size_t(i)], n = c.count[std::size_t(i)];
                for (int k = 0; k < n; ++k) {
                    const std::uint8_t* p = s + 3 * c.idx[std::size_t(st + k)];
                    const float w = c.wt[std::size_t(st + k)];
                    b += w * p[0];
                    g += w * p[1];
                    r += w * p[2];
                }
                d[3 * i] = ToByte(b);
                d[3 * i + 1] = ToByte(g);
                d[3 * i + 2] = ToByte(r);
            }
            if (band == 0) rowDone(y - y0 + 1);
        }
    });
}

// Vertical pass: src (w × sh) → dst (w × dh), a whole row at a time.
void VerticalPass(const TBitmap& src, TBitmap& dst, const Contributors& c, const std::function<void(int)>& rowDone) {
    const int rowBytes = 3 * dst.Width(), dh = dst.Height();
    OXParallelRows(dh, std::int64_t(rowBytes) * dh, [&](int band, int y0, int y1) {
        std::vector<float> acc(static_cast<std::size_t>(rowBytes));
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const int st = c.start[std::size_t(y)], n = c.count[std::size_t(y)];
            for (int k = 0; k < n; ++k) {
                const std::uint8_t* s = src.ScanLine(c.idx[std::size_t(st + k)]);
                const float w = c.wt[std::size_t(st + k)];
                float* a = acc.data();
                for (int x = 0; x < rowBytes; ++x) a[x] += w * float(s[x]);
            }
            std::uint8_t* d = dst.ScanLine(y);
            for (int x = 0; x < rowBytes; ++x) d[x] = ToByte(acc[std::size_t(x)]);
            if (band == 0) rowDone(y - y0 + 1);
        }
    });
}

void ResampleImpl(const TBitmap& source, TBitmap& dest, TResampleFilter filter, const TOXProgressEvent& onProgress,
                  TObject* sender, bool quick) {
    if (source.PixelFormat() != pf24bit || source.Empty() || dest.Empty() || filter == rfNone) return;
    const int sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
    if (dest.PixelFormat() != pf24bit) dest.Allocate(dw, dh, pf24bit);
    // A single pixel has nothing to filter: stretch it.
    if (sw <= 1 && sh <= 1) {
        _OXBmpStretch(source, dest);
        return;
    }
    const int maxTaps = quick ? 13 : 1 << 30;
    const int bands = std::max(1, OXBandsFor(sh, std::int64_t(dw) * sh * 4));
    const double per = 100.0 / (dw + sh + 0.5);
    auto progress = [&](double units) {
        if (onProgress) onProgress(sender, std::min(100, int(std::trunc(per * units))));
    };
    TBitmap work(dw, sh, pf24bit);
    if (quick && dw < sw) {
        _OXBmpStretch(source, work);
    } else {
        const Contributors ch = BuildContributors(sw, dw, filter, maxTaps);
        HorizontalPass(source, work, ch, [&](int r) { progress(double(r) * bands); });
    }
    if (quick && dh < sh) {
        _OXBmpStretch(work, dest);
    } else {
        const int vb = std::max(1, OXBandsFor(dh, std::int64_t(3) * dw * dh));
        const Contributors cv = BuildContributors(sh, dh, filter, maxTaps);
        VerticalPass(work, dest, cv, [&](int r) { progress(sh + double(r) * vb * dw / std::max(1, dh)); });
    }
    progress(dw + sh + 0.5);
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
template <typename RowFn>
void BoxReduce(RowFn rowAt, int x1, int y1, int x2, int y2, int dw, int dh, std::uint8_t* out, std::int64_t outStride) {
    const double fy = double(y2 - y1 + 1) / dh, fx = double(x2 - x1 + 1) / dw;
    for (int i = 0; i < dh; ++i) {
        const int ya = y1 + int(std::trunc(fy * i));
        const int yb = y1 + std::max(int(std::trunc(fy * i + std::trunc(fy) - 1)), int(std::trunc(fy * i)));
        std::uint8_t* d = out + i * outStride;
        for (int j = 0; j < dw; ++j) {
            const int xa = x1 + int(std::trunc(fx * j));
            const int xb = x1 + std::max(int(std::trunc(fx * j + std::trunc(fx) - 1)), int(std::trunc(fx * j)));
            int set = 0, n = 0;
            for (int y = ya; y <= yb; ++y) {
                const std::uint8_t* r = rowAt(y);
                if (!r) continue;
                for (int x = xa; x <= xb; ++x, ++n) set += (r[x >> 3] >> (7 - (x & 7))) & 1;
            }
            const std::uint8_t v = std::uint8_t(n ? 255 * set / n : 0);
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
    dest.Assign(tmp);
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
