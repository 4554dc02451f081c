// Convolution, morphology and the distortion effects.
//
// Speed: the convolution reads a padded copy of the rectangle (its edge
// columns and rows repeated), so the inner loop runs over the bytes of a row
// without branches and vectorises; sums stay in 32 bits when the kernel
// cannot overflow them and fall back to 64 bits otherwise, with identical
// results. Morphology compares one integer key per pixel (grey level above,
// position below, so the first brightest or darkest pixel in reading order
// wins ties) and finds window extremes with running prefix and suffix
// extremes over blocks of the window's length: three comparisons per pixel
// and direction whatever the window size. All routines split their rows
// into bands processed on all cores.
#include "proc/oxfilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "host/stream.h"
#include "host/safewrite.h"
#include "proc/oxparallel.h"
#include "proc/oxrect.h"
#include "proc/oxsimd.h"

namespace ornel {

const std::array<TGraphFilter, 9> OXFiltPres = {{
    {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},          // fpNone
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},          // fpBlur
    {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},         // fpEdge
    {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},       // fpEmboss
    {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},      // fpHighPass1
    {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},  // fpHighPass2
    {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},      // fpHighPass3
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},         // LowPass1
    {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},         // LowPass2
}};

namespace {

using u8 = std::uint8_t;

bool ClipRect(const TBitmap& bmp, int& x1, int& y1, int& x2, int& y2) { return OXClipRect(bmp, x1, y1, x2, y2); }
bool Is24(const TBitmap& bmp) { return OXIs24(bmp); }

// Calls band(yb, ye, tick) over bands of rows, or row(y) for each row, and, when
// `report` is set, report(k) after the k-th unit in order on the calling
// thread: band 0 reports as it goes, the rest once every band is done.
template <class Band>
void ForBands(int first, int last, std::int64_t work, const std::function<void(int)>& report, Band&& band) {
    const int units = last - first;
    if (units <= 0) return;
    int reported = 0;
    OXRunBands(first, last, OXBandsFor(units, work), [&](int b, int yb, int ye) {
        band(yb, ye, [&] {
            if (b == 0 && report) report(reported++);
        });
    });
    if (report)
        for (; reported < units; ++reported) report(reported);
}

template <class Row>
void ForUnits(int first, int last, std::int64_t work, const std::function<void(int)>& report, Row&& row) {
    ForBands(first, last, work, report, [&](int yb, int ye, auto&& tick) {
        for (int y = yb; y < ye; ++y) {
            row(y);
            tick();
        }
    });
}

// Percentage after row k of `rows`: trunc((k + 1) × 100 / (rows − 0.5)), held at 100.
int RowPercent(int k, int rows) { return imin(100, int((k + 1) * 100.0 / (rows - 0.5))); }

std::function<void(int)> RecReporter(TProgressRec& rec, std::function<int(int)> percent) {
    if (!rec.OnProgress) return {};
    return [&rec, percent = std::move(percent)](int k) { rec.OnProgress(rec.Sender, percent(k)); };
}

// ---- convolution -------------------------------------------------------------------------

// One output row: `a`, `b`, `c` point at the first centre byte of the padded
// rows above, at and below; byte i's neighbours are 3 bytes away.
ORNEL_VECTOR_CLONES void ConvRow32(const u8* __restrict a, const u8* __restrict b, const u8* __restrict c,
                                   u8* __restrict out, int n, const std::int32_t* __restrict k, std::int32_t d) {
    const std::int32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7],
                       k8 = k[8];
    if (d == 1) {
        for (int i = 0; i < n; ++i) {
            const std::int32_t s = k0 * a[i - 3] + k1 * a[i] + k2 * a[i + 3] + k3 * b[i - 3] + k4 * b[i] +
                                   k5 * b[i + 3] + k6 * c[i - 3] + k7 * c[i] + k8 * c[i + 3];
            out[i] = u8(std::clamp(s, 0, 255));
        }
        return;
    }
    // The double quotient of two integers below 2^52 truncates to the exact integer quotient.
    const double dd = d;
    for (int i = 0; i < n; ++i) {
        const std::int32_t s = k0 * a[i - 3] + k1 * a[i] + k2 * a[i + 3] + k3 * b[i - 3] + k4 * b[i] + k5 * b[i + 3] +
                               k6 * c[i - 3] + k7 * c[i] + k8 * c[i + 3];
        const std::int32_t q = std::int32_t(std::clamp(double(s) / dd, -1.0, 256.0));
        out[i] = u8(std::clamp(q, 0, 255));
    }
}

void ConvRow64(const u8* a, const u8* b, const u8* c, u8* out, int n, const std::int32_t* k, std::int32_t d) {
    for (int i = 0; i < n; ++i) {
        const std::int64_t s =
            std::int64_t(k[0]) * a[i - 3] + std::int64_t(k[1]) * a[i] + std::int64_t(k[2]) * a[i + 3] +
            std::int64_t(k[3]) * b[i - 3] + std::int64_t(k[4]) * b[i] + std::int64_t(k[5]) * b[i + 3] +
            std::int64_t(k[6]) * c[i - 3] + std::int64_t(k[7]) * c[i] + std::int64_t(k[8]) * c[i + 3];
        const std::int64_t q = s / d;
        out[i] = u8(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

}  // namespace

void _ApplyFilter(TBitmap& bitmap, const TGraphFilter& filter, int x1, int y1, int x2, int y2, TProgressRec& progress) {
    if (!Is24(bitmap) || !ClipRect(bitmap, x1, y1, x2, y2)) return;
    const int W = bitmap.Width(), H = bitmap.Height();
    const std::int32_t d = filter.Divisor == 0 ? 1 : filter.Divisor;
    std::int64_t maxAbs = 0;
    for (std::int32_t v : filter.Values) maxAbs = std::max<std::int64_t>(maxAbs, std::abs(std::int64_t(v)));
    const bool narrow = maxAbs * 255 * 9 < (std::int64_t(1) << 31) && d != INT32_MIN;

    // The rows the rectangle reads, each padded with its neighbour columns
    // (clamped to the image): padded pixel j is image column x1 − 1 + j.
    const int ry0 = imax(y1 - 1, 0), ry1 = imin(y2 + 1, H);
    const int pw = x2 - x1 + 2;
    const std::size_t prow = std::size_t(pw) * 3;
    std::vector<u8> pad(prow * std::size_t(ry1 - ry0));
    OXParallelRows(ry1 - ry0, std::int64_t(ry1 - ry0) * pw, [&](int, int rb, int re) {
        for (int r = rb; r < re; ++r) {
            const u8* s = bitmap.ScanLine(ry0 + r);
            u8* p = pad.data() + prow * std::size_t(r);
            std::memcpy(p + 3, s + 3 * std::size_t(x1), std::size_t(x2 - x1) * 3);
            const int left = imax(x1 - 1, 0), right = imin(x2, W - 1);
            std::memcpy(p, s + 3 * std::size_t(left), 3);
            std::memcpy(p + prow - 3, s + 3 * std::size_t(right), 3);
        }
    });
    const int rows = y2 - y1;
    OXProgressBegin(progress, rows);
    const int n = (x2 - x1) * 3;
    ForUnits(y1, y2, std::int64_t(rows) * (x2 - x1),
             RecReporter(progress, [rows](int k) { return RowPercent(k, rows); }), [&](int y) {
                 const u8* a = pad.data() + prow * std::size_t(imax(y - 1, 0) - ry0) + 3;
                 const u8* b = pad.data() + prow * std::size_t(y - ry0) + 3;
                 const u8* c = pad.data() + prow * std::size_t(imin(y + 1, H - 1) - ry0) + 3;
                 u8* out = bitmap.ScanLine(y) + 3 * std::size_t(x1);
                 if (narrow)
                     ConvRow32(a, b, c, out, n, filter.Values, d);
                 else
                     ConvRow64(a, b, c, out, n, filter.Values, d);
             });
}

// ---- filter files ------------------------------------------------------------------------

namespace {
constexpr u8 kFilterSignature[3] = {1, 3, 3};

void PutI32(u8* p, std::int32_t v) {
    const std::uint32_t u = std::uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = u8(u >> (8 * i));
}
std::int32_t GetI32(const u8* p) {
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                        (std::uint32_t(p[3]) << 24));
}
}  // namespace

bool SaveFilterToFile(const std::string& fileName, const TGraphFilter& filter, std::string* error) {
    u8 bytes[43];
    std::memcpy(bytes, kFilterSignature, 3);
    for (int i = 0; i < 9; ++i) PutI32(bytes + 3 + 4 * i, filter.Values[i]);
    PutI32(bytes + 39, filter.Divisor);
    try {
        const bool ok = OXSafeWriteFile(fileName, [&](TStream& s) { return s.Write(bytes, 43) == 43; });
        if (!ok && error) *error = "cannot write the filter file " + fileName;
        return ok;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool LoadFilterFromFile(const std::string& fileName, TGraphFilter& filter, std::string* error) {
    filter = TGraphFilter{};
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!f) return fail("cannot open the filter file " + fileName);
    u8 bytes[43];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f.get());
    if (got < 3 || std::memcmp(bytes, kFilterSignature, 3) != 0)
        return fail(fileName + " is not a filter file (it must start with the bytes 01 03 03)");
    if (got < sizeof bytes) return fail(fileName + " is cut short: a filter file holds 43 bytes");
    for (int i = 0; i < 9; ++i) filter.Values[i] = GetI32(bytes + 3 + 4 * i);
    filter.Divisor = GetI32(bytes + 39);
    return true;
}

// ---- morphology ----------------------------------------------------------------------------

namespace {

// Keys: grey level in the top byte, a position below it. For the maximum
// the position is stored as (limit − index) so that, among equal greys, the
// smaller index gives the larger key; for the minimum the index itself.
template <class Key>
struct MorphKeys {
    static constexpr int Shift = int(sizeof(Key) * 8 - 8);
    static constexpr Key Low = (Key(1) << Shift) - 1;
    bool max;
    Key Pos(int i) const { return max ? Key(Low - Key(i)) : Key(i); }
    int Index(Key k) const { return max ? int(Low - (k & Low)) : int(k & Low); }
    Key Best(Key a, Key b) const { return max ? std::max(a, b) : std::min(a, b); }
};

// Window extremes over `n` values v[0..n−1] with half-size s and clamping at
// both ends: out[i] = best of v[clamp(i − s .. i + s)]. g and h are scratch
// of n + 2s entries.
template <class Key>
void SlidingBest(const Key* v, Key* out, int n, int s, const MorphKeys<Key>& mk, std::vector<Key>& g,
                 std::vector<Key>& h) {
    const int L = 2 * s + 1, m = n + 2 * s;
    g.resize(std::size_t(m));
    h.resize(std::size_t(m));
    auto P = [&](int j) { return v[std::clamp(j - s, 0, n - 1)]; };
    for (int j = 0; j < m; ++j) g[j] = (j % L == 0) ? P(j) : mk.Best(g[j - 1], P(j));
    for (int j = m - 1; j >= 0; --j) h[j] = (j % L == L - 1 || j == m - 1) ? P(j) : mk.Best(h[j + 1], P(j));
    for (int i = 0; i < n; ++i) out[i] = mk.Best(h[i], g[i + 2 * s]);
}

template <class Key>
void BestRows(Key* __restrict acc, const Key* __restrict row, int n, bool max) {
    if (max)
        for (int i = 0; i < n; ++i) acc[i] = std::max(acc[i], row[i]);
    else
        for (int i = 0; i < n; ++i) acc[i] = std::min(acc[i], row[i]);
}

ORNEL_VECTOR_CLONES void BestRows32(std::uint32_t* __restrict acc, const std::uint32_t* __restrict row, int n,
                                    bool max) {
    BestRows(acc, row, n, max);
}

// Vertical keys of one row: the grey of the horizontal winner, the row below it.
template <class Key>
void VerticalKeys(const Key* __restrict hk, Key* __restrict out, int n, Key pos) {
    constexpr Key high = ~MorphKeys<Key>::Low;
    for (int i = 0; i < n; ++i) out[i] = (hk[i] & high) | pos;
}

ORNEL_VECTOR_CLONES void VerticalKeys32(const std::uint32_t* __restrict hk, std::uint32_t* __restrict out, int n,
                                        std::uint32_t pos) {
    VerticalKeys(hk, out, n, pos);
}

template <class Key>
void Combine(Key* acc, const Key* row, int n, bool max) {
    if constexpr (sizeof(Key) == 4)
        BestRows32(acc, row, n, max);
    else
        BestRows(acc, row, n, max);
}
template <class Key>
void VKeys(const Key* hk, Key* out, int n, Key pos) {
    if constexpr (sizeof(Key) == 4)
        VerticalKeys32(hk, out, n, pos);
    else
        VerticalKeys(hk, out, n, pos);
}

// One maximum (max = true) or minimum pass over the rectangle.
template <class Key>
void MorphPass(TBitmap& bitmap, int s, bool max, int x1, int y1, int x2, int y2,
               const std::function<void(int)>& report) {
    const int w = x2 - x1, h = y2 - y1;
    const MorphKeys<Key> mk{max};
    const int sh = imin(s, w - 1), sv = imin(s, h - 1);
    // The rectangle's colours and, per pixel, the key of its row's window winner.
    std::vector<u8> colours(std::size_t(w) * 3 * std::size_t(h));
    std::vector<Key> hk(std::size_t(w) * std::size_t(h));
    OXParallelRows(h, std::int64_t(w) * h, [&](int, int rb, int re) {
        std::vector<Key> keys(static_cast<std::size_t>(w)), g, hh;
        for (int r = rb; r < re; ++r) {
            const u8* src = bitmap.ScanLine(y1 + r) + 3 * std::size_t(x1);
            u8* col = colours.data() + std::size_t(r) * 3 * std::size_t(w);
            std::memcpy(col, src, std::size_t(w) * 3);
            for (int x = 0; x < w; ++x) {
                const Key grey = Key((col[3 * x + 2] * 21 + col[3 * x + 1] * 71 + col[3 * x] * 7) / 100);
                keys[x] = Key(grey << MorphKeys<Key>::Shift) | mk.Pos(x);
            }
            SlidingBest(keys.data(), hk.data() + std::size_t(r) * w, w, sh, mk, g, hh);
        }
    });
    // Down the columns, over whole rows at a time: padded row j is rectangle
    // row clamp(j − sv), and the window of output row y is padded rows
    // y .. y + 2sv. In blocks of L = 2sv + 1 padded rows, the window's best
    // is the suffix best of row y within its block combined with the prefix
    // best of row y + 2sv within its block.
    const int L = 2 * sv + 1, last = h - 1 + 2 * sv;
    auto P = [&](int j) { return std::clamp(j - sv, 0, h - 1); };
    auto vkeys = [&](int j, Key* out) { VKeys(hk.data() + std::size_t(P(j)) * w, out, w, mk.Pos(P(j))); };
    ForBands(0, h, std::int64_t(w) * h, report, [&](int yb, int ye, auto&& tick) {
        std::vector<Key> suffix(std::size_t(L) * w), prefix(static_cast<std::size_t>(w)),
            tmp(static_cast<std::size_t>(w));
        int block = -1;
        for (int y = yb; y < ye; ++y) {
            if (y / L != block) {
                block = y / L;
                const int j0 = block * L, j1 = imin(j0 + L - 1, last);
                for (int j = j1; j >= j0; --j) {
                    Key* row = suffix.data() + std::size_t(j - j0) * w;
                    vkeys(j, row);
                    if (j < j1) Combine(row, row + w, w, max);
                }
            }
            const int j = y + 2 * sv;
            if (y == yb) {
                const int jb = j / L * L;
                vkeys(jb, prefix.data());
                for (int k = jb + 1; k <= j; ++k) {
                    vkeys(k, tmp.data());
                    Combine(prefix.data(), tmp.data(), w, max);
                }
            } else if (j % L == 0) {
                vkeys(j, prefix.data());
            } else {
                vkeys(j, tmp.data());
                Combine(prefix.data(), tmp.data(), w, max);
            }
            const Key* suf = suffix.data() + std::size_t(y - block * L) * w;
            u8* out = bitmap.ScanLine(y1 + y) + 3 * std::size_t(x1);
            const u8* own = colours.data() + std::size_t(y) * 3 * w;
            for (int x = 0; x < w; ++x) {
                const Key key = mk.Best(suf[x], prefix[x]);
                const u8* c = own + 3 * x;
                // A window with nothing brighter than black keeps its centre.
                if (!(max && (key >> MorphKeys<Key>::Shift) == 0)) {
                    const int r = mk.Index(key);
                    c = colours.data() + std::size_t(r) * 3 * w + 3 * std::size_t(mk.Index(hk[std::size_t(r) * w + x]));
                }
                out[3 * x] = c[0];
                out[3 * x + 1] = c[1];
                out[3 * x + 2] = c[2];
            }
            tick();
        }
    });
}

}  // namespace

void _MorphFilter(TBitmap& bitmap, int size, int kind, int x1, int y1, int x2, int y2,
                  const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bitmap) || size < 0 || kind < 0 || kind > 3 || !ClipRect(bitmap, x1, y1, x2, y2)) return;
    const int w = x2 - x1, h = y2 - y1;
    // A window wider than the rectangle in both directions is the whole rectangle.
    size = imin(size, imax(w, h));
    const bool passes[4][2] = {{true, true}, {false, false}, {false, true}, {true, false}};
    const int npasses = kind >= 2 ? 2 : 1;
    const double p = 100.0 / (h - 0.5) / npasses;
    const bool narrow = w < (1 << 24) && h < (1 << 24);
    for (int pass = 0; pass < npasses; ++pass) {
        std::function<void(int)> report;
        if (onProgress) report = [&, pass](int k) { onProgress(sender, imin(100, int((k + 1 + pass * h) * p))); };
        const bool max = passes[kind][pass];
        if (narrow)
            MorphPass<std::uint32_t>(bitmap, size, max, x1, y1, x2, y2, report);
        else
            MorphPass<std::uint64_t>(bitmap, size, max, x1, y1, x2, y2, report);
    }
}

// ---- bump mapping ---------------------------------------------------------------------------

const std::uint8_t* OXBumpLightTable() {
    static const std::vector<u8> table = [] {
        std::vector<u8> t(256 * 256);
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v) {
                const double nx = (u - 128) / 128.0, ny = (v - 128) / 128.0;
                const double l = std::max(0.0, 1 - std::sqrt(nx * nx + ny * ny));
                t[std::size_t(u) * 256 + v] = u8(imin(int(l * 256), 255));
            }
        return t;
    }();
    return table.data();
}

void _BumpMapping(TBitmap& bitmap, int x1, int y1, int x2, int y2, int lightX, int lightY, int lightWidth,
                  int lightHeight, int mix, TRGB lightColor, TProgressRec& progress) {
    if (!Is24(bitmap) || lightWidth == 0 || lightHeight == 0 || !ClipRect(bitmap, x1, y1, x2, y2)) return;
    const int w = x2 - x1, h = y2 - y1;
    const u8* table = OXBumpLightTable();
    // The height map: the grey of every pixel of the rectangle.
    std::vector<u8> hm(std::size_t(w) * h);
    OXParallelRows(h, std::int64_t(w) * h, [&](int, int rb, int re) {
        for (int r = rb; r < re; ++r) {
            const u8* p = bitmap.ScanLine(y1 + r) + 3 * std::size_t(x1);
            u8* o = hm.data() + std::size_t(r) * w;
            for (int x = 0; x < w; ++x) o[x] = u8((p[3 * x + 2] * 21 + p[3 * x + 1] * 71 + p[3 * x] * 7) / 100);
        }
    });
    // The light offsets of each column and row.
    std::vector<int> du(static_cast<std::size_t>(w)), dv(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) du[x] = int(double(x1 + x - lightX) / lightWidth * 128);
    for (int y = 0; y < h; ++y) dv[y] = int(double(y1 + y - lightY) / lightHeight * 128);
    const double keep = mix / 100.0, lit = (100 - mix) / 100.0;
    const double lr = lightColor.r / 255.0, lg = lightColor.g / 255.0, lb = lightColor.b / 255.0;
    OXProgressBegin(progress, h);
    ForUnits(0, h, std::int64_t(w) * h, RecReporter(progress, [h](int k) { return RowPercent(k, h); }), [&](int y) {
        const u8* row = hm.data() + std::size_t(y) * w;
        const u8* up = hm.data() + std::size_t(imax(y - 1, 0)) * w;
        const u8* down = hm.data() + std::size_t(imin(y + 1, h - 1)) * w;
        u8* p = bitmap.ScanLine(y1 + y) + 3 * std::size_t(x1);
        for (int x = 0; x < w; ++x, p += 3) {
            const int gx = row[imin(x + 1, w - 1)] - row[imax(x - 1, 0)];
            const int gy = down[x] - up[x];
            const int u = blimit(gx - du[x] + 128), v = blimit(gy - dv[y] + 128);
            const double sv = table[u * 256 + v] * lit;
            p[0] = blimit(int(std::nearbyint(p[0] * keep + sv * lb)));
            p[1] = blimit(int(std::nearbyint(p[1] * keep + sv * lg)));
            p[2] = blimit(int(std::nearbyint(p[2] * keep + sv * lr)));
        }
    });
}

// ---- lens --------------------------------------------------------------------------------

void _lens(TBitmap& bitmap, int x, int y, int width, int height, double refraction, TProgressRec& progress) {
    if (!Is24(bitmap)) return;
    const int W = bitmap.Width(), H = bitmap.Height();
    const int left = std::clamp(x - width / 2, 0, W - 1), top = std::clamp(y - height / 2, 0, H - 1);
    const int right = std::clamp(x + width / 2, 0, W - 1), bottom = std::clamp(y + height / 2, 0, H - 1);
    const int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;
    const double a = w / 2.0, b = h / 2.0, r = std::min(a, b), n = std::max(refraction, 1.0);
    constexpr double halfPi = std::numbers::pi / 2;
    // Where the ray through (px, py) at height z above the image lands, along one axis.
    auto bend = [&](double q, double z) {
        const double theta = std::acos(q / std::sqrt(q * q + z * z));
        const double beta = std::asin(std::sin(halfPi - theta) / n);
        return q - std::tan(halfPi - theta - beta) * z;
    };
    std::vector<u8> out(std::size_t(w) * 3 * h);
    const std::size_t orow = std::size_t(w) * 3;
    OXProgressBegin(progress, w);
    ForUnits(0, w, std::int64_t(w) * h,
             RecReporter(progress, [w](int k) { return imin(100, int((k + 1) * 100 / (w + 0.5))); }), [&](int t) {
                 const double px = t - a + 0.5;
                 for (int i = 0; i < h; ++i) {
                     const double py = b - i - 0.5;
                     int sx = left + t, sy = top + i;
                     if (b * b - b * b * px * px / (a * a) > py * py) {
                         const double z = std::sqrt((1 - px * px / (a * a) - py * py / (b * b)) * r * r);
                         const double xs = bend(px, z), ys = bend(py, z);
                         // The source is kept inside the image (far refractions can point outside it).
                         sx = std::clamp(left + int(std::clamp(xs + a, -1.0, double(W))), 0, W - 1);
                         sy = std::clamp(top + int(std::clamp(b - ys, -1.0, double(H))), 0, H - 1);
                     }
                     std::memcpy(out.data() + orow * i + 3 * std::size_t(t), bitmap.ScanLine(sy) + 3 * std::size_t(sx),
                                 3);
                 }
             });
    for (int i = 0; i < h; ++i)
        std::memcpy(bitmap.ScanLine(top + i) + 3 * std::size_t(left), out.data() + orow * i, orow);
}

// ---- wave --------------------------------------------------------------------------------

void _wave(TBitmap& bitmap, int amplitude, int waveLength, int phase, bool reflective, TProgressRec& progress) {
    if (!Is24(bitmap) || amplitude == 0 || waveLength == 0) return;
    const int W = bitmap.Width(), H = bitmap.Height();
    TBitmap src(bitmap);
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
    const double fx = H > W ? double(H) / W : 1.0, fy = W > H ? double(W) / H : 1.0;
    const double ph = phase * std::numbers::pi / 180;
    // Pixel (x, y) with y counted from the bottom row; black outside the image.
    auto pixel = [&](int px, int py, int c) -> double {
        if (px < 0 || px >= W || py < 0 || py >= H) return 0;
        return src.ScanLine(H - 1 - py)[3 * std::size_t(px) + c];
    };
    OXProgressBegin(progress, H);
    ForUnits(0, H, std::int64_t(W) * H * 4, RecReporter(progress, [H](int k) { return imin(100, k * 100 / H); }),
             [&](int y) {
                 u8* out = bitmap.ScanLine(H - 1 - y);
                 for (int x = 0; x < W; ++x) {
                     const double dx = (x - cx) * fx, dy = (y - cy) * fy;
                     const double d = std::sqrt(dx * dx + dy * dy);
                     const double angle = d / (2.0 * waveLength) * 2 * std::numbers::pi + ph;
                     double sx, sy;
                     if (reflective) {
                         const double s = std::abs(std::sin(angle)) * amplitude;
                         sx = cx + dx * s / fx;
                         sy = cy + dy * s / fy;
                     } else {
                         const double s = std::sin(angle) * amplitude;
                         sx = (s + dx) / fx + cx;
                         sy = (s + dy) / fy + cy;
                     }
                     // Bounded only for the integer conversion (a huge amplitude
                     // sends the source beyond int); the fractions below come
                     // from the source point itself, so ordinary points follow
                     // the formula exactly.
                     const int ix = imax(imin(int(std::clamp(sx, -1e9, 1e9)), W - 2), 0);
                     const int iy = imax(imin(int(std::clamp(sy, -1e9, 1e9)), H - 2), 0);
                     double fxp = sx - std::trunc(sx), fyp = sy - std::trunc(sy);
                     if (fxp < 0) fxp += 1;
                     if (fyp < 0) fyp += 1;
                     for (int c = 0; c < 3; ++c) {
                         const double v = (1 - fyp) * ((1 - fxp) * pixel(ix, iy, c) + fxp * pixel(ix + 1, iy, c)) +
                                          fyp * ((1 - fxp) * pixel(ix, iy + 1, c) + fxp * pixel(ix + 1, iy + 1, c));
                         out[3 * x + c] = u8(std::clamp(int(v), 0, 255));
                     }
                 }
             });
}

}  // namespace ornel
