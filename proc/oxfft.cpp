// The image Fourier transform.
//
// Radix-2 decimation in time: the values are put in bit-reversed order and
// combined by butterflies, two stages per pass over the data (the last one
// alone when their number is odd), with the twiddle factors of each
// stage in one contiguous table (cosines computed as cosines, so every size
// down to 2 is exact). Rows are transformed one by one; columns are
// transformed in strips of adjacent columns at once, each butterfly running
// across a strip's row segment, so the inner loops are contiguous and
// vectorise and a strip stays in cache through all its stages. Rows and
// strips are spread over the cores; every value is computed the same way
// whatever the number of threads.
#include "proc/oxfft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "host/limits.h"
#include "proc/oxparallel.h"
#include "proc/oxsimd.h"

namespace ornel {

namespace {

// Twiddle factors of all stages: stage with half size h at offset h − 1.
struct FFTTables {
    int n = 0;
    std::vector<float> cos, sin;
    std::vector<int> rev;
    explicit FFTTables(int size)
        : n(size), cos(std::size_t(std::max(size - 1, 1))), sin(cos.size()), rev(std::size_t(size)) {
        for (int h = 1; h < n; h *= 2)
            for (int j = 0; j < h; ++j) {
                const double a = std::numbers::pi * j / h;
                cos[std::size_t(h - 1 + j)] = float(std::cos(a));
                sin[std::size_t(h - 1 + j)] = float(std::sin(a));
            }
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        for (int i = 0; i < n; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b)) r |= 1 << (bits - 1 - b);
            rev[std::size_t(i)] = r;
        }
    }
};

ORNEL_VECTOR_CLONES void Butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br,
                                     float* __restrict bi, const float* __restrict c, const float* __restrict s, int m,
                                     float sign) {
    for (int j = 0; j < m; ++j) {
        const float wr = c[j], wi = sign * s[j];
        const float tr = br[j] * wr - bi[j] * wi, ti = br[j] * wi + bi[j] * wr;
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
    }
}

// One radix-4 step: the butterfly of (a, b) and of (c, d) with w1, then of
// (a, c) with w2 and of (b, d) with w3, in that order.
[[gnu::always_inline]] inline void Butterfly4(float& ar, float& ai, float& br, float& bi, float& cr, float& ci,
                                              float& dr, float& di, float w1r, float w1i, float w2r, float w2i,
                                              float w3r, float w3i) {
    float tr = br * w1r - bi * w1i, ti = br * w1i + bi * w1r;
    const float b1r = ar - tr, b1i = ai - ti, a1r = ar + tr, a1i = ai + ti;
    tr = dr * w1r - di * w1i, ti = dr * w1i + di * w1r;
    const float d1r = cr - tr, d1i = ci - ti, c1r = cr + tr, c1i = ci + ti;
    tr = c1r * w2r - c1i * w2i, ti = c1r * w2i + c1i * w2r;
    cr = a1r - tr, ci = a1i - ti, ar = a1r + tr, ai = a1i + ti;
    tr = d1r * w3r - d1i * w3i, ti = d1r * w3i + d1i * w3r;
    dr = b1r - tr, di = b1i - ti, br = b1r + tr, bi = b1i + ti;
}

// Two stages at once on a group of 4h values (a, b, c, d at offsets j, j + h,
// j + 2h, j + 3h, with the twiddle factors of both stages), the operations
// of Butterflies on the stage of half size h and then on that of 2h.
ORNEL_VECTOR_CLONES void Butterflies4(float* __restrict re, float* __restrict im, const float* __restrict c1,
                                      const float* __restrict s1, const float* __restrict c2,
                                      const float* __restrict s2, int h, float sign) {
    float *ar = re, *ai = im, *br = re + h, *bi = im + h, *cr = re + 2 * h, *ci = im + 2 * h, *dr = re + 3 * h,
          *di = im + 3 * h;
    for (int j = 0; j < h; ++j) {
        const float w1r = c1[j], w1i = sign * s1[j], w2r = c2[j], w2i = sign * s2[j];
        const float w3r = c2[j + h], w3i = sign * s2[j + h];
        Butterfly4(ar[j], ai[j], br[j], bi[j], cr[j], ci[j], dr[j], di[j], w1r, w1i, w2r, w2i, w3r, w3i);
    }
}

// The same butterfly with one twiddle factor across m columns.
ORNEL_VECTOR_CLONES void ButterflyRows(float* __restrict ar, float* __restrict ai, float* __restrict br,
                                       float* __restrict bi, float wr, float wi, int m) {
    for (int j = 0; j < m; ++j) {
        const float tr = br[j] * wr - bi[j] * wi, ti = br[j] * wi + bi[j] * wr;
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
    }
}

// Two stages at once on four row segments of a group of 4h rows (a, b, c, d
// at offsets j, j + h, j + 2h, j + 3h): the stage of half size h on (a, b)
// and (c, d) with w1, then the stage of half size 2h on (a, c) with w2 and
// (b, d) with w3. The same operations as the two stages one after the other,
// with one pass over the strip instead of two.
ORNEL_VECTOR_CLONES void ButterflyRows4(float* __restrict ar, float* __restrict ai, float* __restrict br,
                                        float* __restrict bi, float* __restrict cr, float* __restrict ci,
                                        float* __restrict dr, float* __restrict di, const float (&w)[6], int m) {
    const float w1r = w[0], w1i = w[1], w2r = w[2], w2i = w[3], w3r = w[4], w3i = w[5];
    for (int j = 0; j < m; ++j) {
        Butterfly4(ar[j], ai[j], br[j], bi[j], cr[j], ci[j], dr[j], di[j], w1r, w1i, w2r, w2i, w3r, w3i);
    }
}

ORNEL_VECTOR_CLONES void ScaleRow(float* __restrict p, int m, float k) {
    for (int j = 0; j < m; ++j) p[j] *= k;
}

void Transform(float* re, float* im, const FFTTables& t, int sign) {
    const int n = t.n;
    for (int i = 0; i < n; ++i) {
        const int r = t.rev[std::size_t(i)];
        if (i < r) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    int h = 1;
    // Stages in pairs, then the last one alone when their number is odd.
    for (; 4 * h <= n; h *= 4)
        for (int i = 0; i < n; i += 4 * h)
            Butterflies4(re + i, im + i, t.cos.data() + h - 1, t.sin.data() + h - 1, t.cos.data() + 2 * h - 1,
                         t.sin.data() + 2 * h - 1, h, float(sign));
    for (; h < n; h *= 2)
        for (int i = 0; i < n; i += 2 * h)
            Butterflies(re + i, im + i, re + i + h, im + i + h, t.cos.data() + h - 1, t.sin.data() + h - 1, h,
                        float(sign));
}

// Columns xb..xe−1 of a plane (N rows of N real then N imaginary parts).
void TransformColumns(float* plane, int xb, int xe, const FFTTables& t, int sign, float scale) {
    const int n = t.n, m = xe - xb;
    const std::size_t row = 2 * std::size_t(n);
    auto re = [&](int r) { return plane + row * std::size_t(r) + xb; };
    auto im = [&](int r) { return plane + row * std::size_t(r) + n + xb; };
    for (int i = 0; i < n; ++i) {
        const int r = t.rev[std::size_t(i)];
        if (i < r) {
            std::swap_ranges(re(i), re(i) + m, re(r));
            std::swap_ranges(im(i), im(i) + m, im(r));
        }
    }
    auto twiddle = [&](int h, int j, float& wr, float& wi) {
        wr = t.cos[std::size_t(h - 1 + j)], wi = float(sign) * t.sin[std::size_t(h - 1 + j)];
    };
    int h = 1;
    // Stages in pairs, then the last one alone when their number is odd.
    for (; 4 * h <= n; h *= 4)
        for (int i = 0; i < n; i += 4 * h)
            for (int j = 0; j < h; ++j) {
                float w[6];
                twiddle(h, j, w[0], w[1]);
                twiddle(2 * h, j, w[2], w[3]);
                twiddle(2 * h, j + h, w[4], w[5]);
                const int a = i + j, b = a + h, c = b + h, d = c + h;
                ButterflyRows4(re(a), im(a), re(b), im(b), re(c), im(c), re(d), im(d), w, m);
            }
    for (; h < n; h *= 2)
        for (int i = 0; i < n; i += 2 * h)
            for (int j = 0; j < h; ++j) {
                float wr, wi;
                twiddle(h, j, wr, wi);
                ButterflyRows(re(i + j), im(i + j), re(i + j + h), im(i + j + h), wr, wi, m);
            }
    for (int r = 0; r < n; ++r) {
        ScaleRow(re(r), m, scale);
        ScaleRow(im(r), m, scale);
    }
}

constexpr int kStrip = 64;

// The two-dimensional transform of one plane, scaled by 1 / N (1 / sqrt(N)
// per direction). `column(j)` is called on the calling thread after column j.
void Transform2D(float* plane, const FFTTables& t, int sign, const std::function<void(int)>& column) {
    const int n = t.n;
    const std::int64_t work = std::int64_t(n) * n * 4;
    OXParallelRows(n, work, [&](int, int rb, int re) {
        for (int r = rb; r < re; ++r)
            Transform(plane + 2 * std::size_t(n) * r, plane + 2 * std::size_t(n) * r + n, t, sign);
    });
    const int strips = (n + kStrip - 1) / kStrip;
    const float scale = float(1.0 / n);
    int reported = 0;
    auto strip = [&](int s) { TransformColumns(plane, s * kStrip, imin((s + 1) * kStrip, n), t, sign, scale); };
    OXRunBands(0, strips, OXBandsFor(strips, work), [&](int b, int sb, int se) {
        for (int s = sb; s < se; ++s) {
            strip(s);
            if (b == 0 && column)
                for (; reported < imin((s + 1) * kStrip, n); ++reported) column(reported);
        }
    });
    if (column)
        for (; reported < n; ++reported) column(reported);
}

// The forward transform of a plane whose values are real (the imaginary
// halves zero), as Transform2D computes it, with half the work: two real rows
// go through one complex transform (the second as the imaginary part) and are
// separated by the symmetry of real data, X[k] = conj(X[N − k]); and only the
// columns 0..N/2 are transformed, the others being the conjugates of those,
// F[u][N − k] = conj(F[N − u][k]).
void Transform2DReal(float* plane, const FFTTables& t, const std::function<void(int)>& column) {
    const int n = t.n;
    if (n < 2) {
        Transform2D(plane, t, -1, column);
        return;
    }
    const std::size_t row = 2 * std::size_t(n);
    const std::int64_t work = std::int64_t(n) * n * 2;
    OXParallelRows(n / 2, work, [&](int, int pb, int pe) {
        for (int pr = pb; pr < pe; ++pr) {
            float* ar = plane + row * std::size_t(2 * pr);
            float* ai = ar + n;
            float* br = ar + row;
            float* bi = br + n;
            std::memcpy(ai, br, sizeof(float) * std::size_t(n));
            Transform(ar, ai, t, -1);
            for (int k = 0; k <= n / 2; ++k) {
                const int m = (n - k) & (n - 1);
                const float zr = ar[k], zi = ai[k], wr = ar[m], wi = ai[m];
                ar[k] = 0.5f * (zr + wr), ai[k] = 0.5f * (zi - wi);
                br[k] = 0.5f * (zi + wi), bi[k] = 0.5f * (wr - zr);
                if (m != k) {
                    ar[m] = 0.5f * (wr + zr), ai[m] = 0.5f * (wi - zi);
                    br[m] = 0.5f * (wi + zi), bi[m] = 0.5f * (zr - wr);
                }
            }
        }
    });
    const int half = n / 2 + 1;
    const int strips = (half + kStrip - 1) / kStrip;
    const float scale = float(1.0 / n);
    int reported = 0;
    OXRunBands(0, strips, OXBandsFor(strips, work), [&](int b, int sb, int se) {
        for (int s = sb; s < se; ++s) {
            TransformColumns(plane, s * kStrip, imin((s + 1) * kStrip, half), t, -1, scale);
            // Each transformed column stands for itself and its mirror.
            if (b == 0 && column)
                for (; reported < imin(2 * imin((s + 1) * kStrip, half), n); ++reported) column(reported);
        }
    });
    OXParallelRows(n, std::int64_t(n) * n, [&](int, int rb, int re) {
        for (int u = rb; u < re; ++u) {
            float* dr = plane + row * std::size_t(u);
            const float* sr = plane + row * std::size_t((n - u) & (n - 1));
            for (int k = half; k < n; ++k) {
                dr[k] = sr[n - k];
                dr[n + k] = -sr[n + (n - k)];
            }
        }
    });
    if (column)
        for (; reported < n; ++reported) column(reported);
}

int PowerOfTwoAtLeast(int v) {
    int n = 1;
    while (n < v) n *= 2;
    return n;
}

}  // namespace

void OXFFT1D(float* re, float* im, int n, int sign) {
    if (n < 1 || (n & (n - 1))) return;
    const FFTTables t(n);
    Transform(re, im, t, sign);
    const float k = float(1.0 / std::sqrt(double(n)));
    ScaleRow(re, n, k);
    ScaleRow(im, n, k);
}

void TOXFtImage::FreeAll() {
    for (auto& p : planes_) std::vector<float>().swap(p);
}

void TOXFtImage::Assign(const TOXFtImage& source) {
    if (this == &source) return;
    type_ = source.type_;
    n_ = source.n_;
    ox_ = source.ox_;
    oy_ = source.oy_;
    srcW_ = source.srcW_;
    srcH_ = source.srcH_;
    OnProgress = source.OnProgress;
    for (int p = 0; p < PlaneCount; ++p) planes_[p] = source.planes_[p];
}

bool TOXFtImage::BuildFT(const TBitmap& bitmap, TOXFtImageType imageType) {
    FreeAll();
    type_ = oxitUnknown;
    n_ = 0;
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return false;
    if (imageType != oxitRGB && imageType != oxitGrayscale) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    const int n = PowerOfTwoAtLeast(imax(w, h));
    // The planes are N² complex values each: the square must pass the pixel limit first.
    if (std::int64_t(n) * n > OXGetMaxPixels()) return false;
    type_ = imageType;
    n_ = n;
    srcW_ = w;
    srcH_ = h;
    ox_ = (n - w) / 2;
    oy_ = (n - h) / 2;
    building_ = true;
    const FFTTables t(n);
    const int total = imageType == oxitRGB ? 3 : 1;
    const double scale = 100.0 / (double(total) * n);
    const int planes[3] = {PlaneRed, PlaneGreen, PlaneBlue};
    for (int done = 0; done < total; ++done) {
        const int p = imageType == oxitRGB ? planes[done] : PlaneGrey;
        const int channel = 2 - done;  // bytes are blue, green, red
        std::vector<float>& plane = planes_[p];
        plane.assign(2 * std::size_t(n) * n, 0.0f);
        int largest = 0;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = bitmap.ScanLine(y);
            float* re = plane.data() + 2 * std::size_t(n) * (oy_ + y) + ox_;
            for (int x = 0; x < w; ++x, s += 3) {
                const int v = p == PlaneGrey ? (s[2] * 21 + s[1] * 71 + s[0] * 7) / 100 : s[channel];
                re[x] = float(v);
                largest = imax(largest, v);
            }
        }
        // Normalised, and negated on cells with x + y odd, which moves frequency zero to the centre.
        const float k = 1.0f / float(imax(1, largest));
        OXParallelRows(n, std::int64_t(n) * n, [&](int, int rb, int re) {
            for (int y = rb; y < re; ++y) {
                float* row = plane.data() + 2 * std::size_t(n) * y;
                for (int x = 0; x < n; ++x) row[x] *= ((x + y) & 1) ? -k : k;
            }
        });
        std::function<void(int)> column;
        if (OnProgress) column = [&, done](int j) { OnProgress(this, int(scale * j + scale * done * n)); };
        Transform2DReal(plane.data(), t, column);
    }
    building_ = false;
    return true;
}

void TOXFtImage::GetFTImage(TBitmap& bitmap) const {
    if (n_ <= 0) return;
    const int n = n_;
    bitmap.Allocate(n, n, pf24bit);
    for (int p = 0; p < PlaneCount; ++p) {
        if (!HasPlane(p)) continue;
        std::vector<float> v(std::size_t(n) * n);
        const float* plane = planes_[p].data();
        double lo = 1e20, hi = -1e20;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double re = plane[2 * std::size_t(n) * y + x], im = plane[2 * std::size_t(n) * y + n + x];
                const double m = std::sqrt(re * re + im * im);
                const double val = m == 0 ? 0 : std::log(std::sqrt(m));
                v[std::size_t(n) * y + x] = float(val);
                lo = std::min(lo, val);
                hi = std::max(hi, val);
            }
        if (std::abs(lo) <= 0.00001) lo = 0;
        const double scale = hi == lo ? 0 : 255 / (hi - lo);
        for (int y = 0; y < n; ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < n; ++x) {
                const std::uint8_t b = blimit(int((v[std::size_t(n) * y + x] - lo) * scale));
                if (p == PlaneGrey)
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = b;
                else
                    row[3 * x + (2 - p)] = b;
            }
        }
    }
}

void TOXFtImage::BuildBitmap(TBitmap& bitmap) const {
    if (n_ <= 0 || srcW_ <= 0 || srcH_ <= 0) return;
    const int n = n_;
    bitmap.Allocate(srcW_, srcH_, pf24bit);
    const FFTTables t(n);
    for (int p = 0; p < PlaneCount; ++p) {
        if (!HasPlane(p)) continue;
        std::vector<float> plane = planes_[p];
        Transform2D(plane.data(), t, +1, {});
        double lo = 1e300, hi = -1e300;
        for (int y = 0; y < n; ++y) {
            float* re = plane.data() + 2 * std::size_t(n) * y;
            for (int x = 0; x < n; ++x) {
                re[x] = std::abs(re[x]);
                lo = std::min(lo, double(re[x]));
                hi = std::max(hi, double(re[x]));
            }
        }
        const double scale = hi == lo ? 0 : 255 / (hi - lo);
        for (int y = 0; y < srcH_; ++y) {
            const float* re = plane.data() + 2 * std::size_t(n) * (oy_ + y) + ox_;
            std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < srcW_; ++x) {
                const std::uint8_t b = blimit(int((re[x] - lo) * scale));
                if (p == PlaneGrey)
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = b;
                else
                    row[3 * x + (2 - p)] = b;
            }
        }
    }
}

template <class Pred>
void TOXFtImage::ClearWhere(Pred&& clear) {
    const int n = n_;
    for (auto& plane : planes_) {
        if (plane.empty()) continue;
        for (int y = 0; y < n; ++y) {
            float* row = plane.data() + 2 * std::size_t(n) * y;
            for (int x = 0; x < n; ++x)
                if (clear(x, y)) row[x] = row[n + x] = 0;
        }
    }
}

void TOXFtImage::HiPass(int radius) {
    const int c = n_ / 2;
    ClearWhere([&](int x, int y) { return int(std::sqrt(double((x - c) * (x - c) + (y - c) * (y - c)))) <= radius; });
}

void TOXFtImage::LoPass(int radius) {
    const int c = n_ / 2;
    ClearWhere([&](int x, int y) { return int(std::sqrt(double((x - c) * (x - c) + (y - c) * (y - c)))) > radius; });
}

void TOXFtImage::ClearZone(int x1, int y1, int x2, int y2) {
    if (x2 < x1 || y2 < y1) return;
    x1 = imax(x1, 0);
    y1 = imax(y1, 0);
    x2 = imin(x2, n_ - 1);
    y2 = imin(y2, n_ - 1);
    if (x2 < x1 || y2 < y1) return;
    ClearWhere([&](int x, int y) { return x >= x1 && x <= x2 && y >= y1 && y <= y2; });
}

void TOXFtImage::GetComplexImage(int x, int y, float* re[PlaneCount], float* im[PlaneCount]) {
    const bool inside = x >= 0 && y >= 0 && x < n_ && y < n_;
    for (int p = 0; p < PlaneCount; ++p) {
        if (!inside || !HasPlane(p)) {
            re[p] = im[p] = nullptr;
            continue;
        }
        float* row = planes_[p].data() + 2 * std::size_t(n_) * y;
        re[p] = row + x;
        im[p] = row + n_ + x;
    }
}

}  // namespace ornel
