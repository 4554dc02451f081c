// Colour adjustments and image statistics.
//
// Speed: the per-channel operations (contrast, offsets, threshold, levels)
// precompute a 256-entry table per channel; the per-pixel kernels (grey, HSV,
// colour range, automatic equalisation) are written without branches so that
// the compiler vectorises them, and on x86-64 they are built for three
// instruction-set levels chosen at run time. Integer divisions by a variable
// are done in single precision where both operands are small enough for the
// truncated float quotient to equal the integer quotient exactly. Images of
// 64K pixels and more are split into bands of rows processed on all cores;
// progress is still raised on the calling thread, in row order.
#include "proc/oxcolorops.h"

#include "proc/oxparallel.h"
#include "proc/oxrect.h"
#include "proc/oxsimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/oxlists.h"
#include "proc/oxcolor.h"

namespace ornel {

namespace {

using u8 = std::uint8_t;

// ---- rectangles, bands and progress ------------------------------------------

bool ClipRect(const TBitmap& bmp, int& x1, int& y1, int& x2, int& y2) { return OXClipRect(bmp, x1, y1, x2, y2); }
bool Is24(const TBitmap& bmp) { return OXIs24(bmp); }

// Percentage after processed row k (0-based) of `rows`: trunc((k + 1) × 100 /
// (rows − 0.5)), held at 100 (the last row would otherwise report more).
int RowPercent(int k, int rows) { return imin(100, int((k + 1) * 100.0 / (rows - 0.5))); }

// Calls row(band, y) for y1..y2−1 and, when the event is assigned, the event
// after each row with percent(k) for the k-th row. The rows of one band run
// in order on one thread, so `band` can pick per-thread buffers. Band 0 runs
// on the calling thread and reports as it goes; the other rows are reported,
// in order, once their bands are done.
template <class Row, class Percent>
void ForRows(int y1, int y2, std::int64_t rowPixels, const TOXProgressEvent& onProgress, TObject* sender, Row&& row,
             Percent&& percent) {
    const int rows = y2 - y1;
    const int bands = OXBandsFor(rows, std::int64_t(rows) * (rowPixels));
    int reported = 0;
    OXRunBands(y1, y2, bands, [&](int b, int yb, int ye) {
        for (int y = yb; y < ye; ++y) {
            row(b, y);
            if (b == 0) {
                if (onProgress) onProgress(sender, percent(reported));
                ++reported;
            }
        }
    });
    if (onProgress)
        for (; reported < rows; ++reported) onProgress(sender, percent(reported));
}

template <class Row>
void ForRows(int y1, int y2, std::int64_t rowPixels, const TOXProgressEvent& onProgress, TObject* sender, Row&& row) {
    const int rows = y2 - y1;
    ForRows(y1, y2, rowPixels, onProgress, sender, std::forward<Row>(row),
            [rows](int k) { return RowPercent(k, rows); });
}

// Rounds n / d (d > 0) to the nearest integer, ties to even, exactly.
std::int64_t RoundDivEven(std::int64_t n, std::int64_t d) {
    std::int64_t q = n / d, r = n % d;
    if (r < 0) {
        --q;
        r += d;
    }
    if (2 * r > d || (2 * r == d && (q & 1))) ++q;
    return q;
}

// ---- row kernels ---------------------------------------------------------------

struct ChannelTables {
    u8 b[256], g[256], r[256];
};

void ApplyTablesScalar(u8* __restrict p, int n, const ChannelTables& t) {
    for (int i = 0; i < n; ++i, p += 3) {
        p[0] = t.b[p[0]];
        p[1] = t.g[p[1]];
        p[2] = t.r[p[2]];
    }
}

#ifdef ORNEL_BYTE_PERMUTE_TABLES
// The byte-permute kernels, unless they are switched off.
bool HasBytePermute() { return OXHasBytePermute() && !OXBytePermuteOff().load(std::memory_order_relaxed); }

// The low and the high bytes of 16-bit lanes.
constexpr __mmask64 EvenBytes = 0x5555555555555555ull, OddBytes = ~EvenBytes;

// Looks up 64 bytes at once in a 256-entry table held in four 64-byte
// registers: the low seven bits of a byte pick one of 128 entries from a pair
// of them and the top bit picks the pair.
ORNEL_PERMUTE_TARGET inline __m512i Lookup256(__m512i v, const __m512i (&T)[4]) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), _mm512_permutex2var_epi8(T[0], v, T[1]),
                                  _mm512_permutex2var_epi8(T[2], v, T[3]));
}

ORNEL_PERMUTE_TARGET inline void LoadTable(const u8* table, __m512i (&T)[4]) {
    for (int k = 0; k < 4; ++k) T[k] = _mm512_loadu_si512(table + 64 * k);
}

// One 64-byte block of phase f through the three tables.
ORNEL_PERMUTE_TARGET inline __m512i PermuteBlock(__m512i v, const __m512i (&T)[3][4], const __mmask64 (&mask)[3]) {
    const __m512i b = Lookup256(v, T[0]), g = Lookup256(v, T[1]), r = Lookup256(v, T[2]);
    return _mm512_mask_blend_epi8(mask[2], _mm512_mask_blend_epi8(mask[1], b, g), r);
}

// 64 bytes at a time through byte-permute lookups. The three channels repeat
// every 3 bytes and a block is 64 ≡ 1 (mod 3) bytes long, so the channel of
// the block's first byte (its phase) advances by one from block to block.
ORNEL_PERMUTE_TARGET void ApplyTablesPermute(u8* p, int n, const ChannelTables& t) {
    __m512i T[3][4];
    LoadTable(t.b, T[0]);
    LoadTable(t.g, T[1]);
    LoadTable(t.r, T[2]);
    // channelMask[f][c]: the bytes of a block of phase f that belong to channel c.
    __mmask64 channelMask[3][3] = {};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 64; ++i) channelMask[f][(f + i) % 3] |= __mmask64(1) << i;
    const int bytes = 3 * n;
    int j = 0, phase = 0;
    for (; j + 64 <= bytes; j += 64, phase = phase == 2 ? 0 : phase + 1)
        _mm512_storeu_si512(p + j, PermuteBlock(_mm512_loadu_si512(p + j), T, channelMask[phase]));
    if (j < bytes) {
        const __mmask64 rest = (__mmask64(1) << (bytes - j)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(rest, p + j);
        _mm512_mask_storeu_epi8(p + j, rest, PermuteBlock(v, T, channelMask[phase]));
    }
}

// The selection of the automatic equalisation (see AutoEqualizeSelect) on
// channel planes, 64 pixels at a time.
ORNEL_PERMUTE_TARGET void AutoEqualizePermute(const u8* grey, const u8* meanGrey, const u8* const (&cur)[3],
                                              const u8* const (&mean)[3], int n, const u8* left, const u8* right,
                                              u8* const (&out)[3]) {
    __m512i L[4], R[4];
    LoadTable(left, L);
    LoadTable(right, R);
    for (int i = 0; i < n; i += 64) {
        const __mmask64 m = n - i >= 64 ? ~__mmask64(0) : (__mmask64(1) << (n - i)) - 1;
        const __m512i g = _mm512_maskz_loadu_epi8(m, grey + i), a = _mm512_maskz_loadu_epi8(m, meanGrey + i);
        const __m512i lo = Lookup256(g, L), hi = Lookup256(g, R);
        const __mmask64 same = _mm512_cmpeq_epu8_mask(lo, hi);
        const __mmask64 above = _mm512_cmpgt_epu8_mask(a, hi), below = _mm512_cmplt_epu8_mask(a, lo);
        const __mmask64 useLeft = same | (~above & below), useRight = ~same & above;
        for (int c = 0; c < 3; ++c) {
            const __m512i x = _mm512_maskz_loadu_epi8(m, cur[c] + i);
            const __m512i r =
                _mm512_mask_blend_epi8(useRight, _mm512_maskz_loadu_epi8(m, mean[c] + i), Lookup256(x, R));
            _mm512_mask_storeu_epi8(out[c] + i, m, _mm512_mask_blend_epi8(useLeft, r, Lookup256(x, L)));
        }
    }
}
#endif

// Replaces each channel byte of n pixels by its table entry.
void ApplyTablesRow(u8* p, int n, const ChannelTables& t) {
#ifdef ORNEL_BYTE_PERMUTE_TABLES
    if (HasBytePermute()) return ApplyTablesPermute(p, n, t);
#endif
    ApplyTablesScalar(p, n, t);
}

ORNEL_VECTOR_CLONES void InvertBytes(u8* __restrict p, int n) {
    for (int i = 0; i < n; ++i) p[i] = u8(~p[i]);
}

ORNEL_VECTOR_CLONES void GreyRow(u8* __restrict p, int n) {
    for (int i = 0; i < n; ++i) {
        const unsigned v = (p[3 * i + 2] * 21u + p[3 * i + 1] * 71u + p[3 * i] * 7u) / 100u;
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = u8(v);
    }
}

ORNEL_VECTOR_CLONES void GreyValues(const u8* __restrict p, u8* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = u8((p[3 * i + 2] * 21u + p[3 * i + 1] * 71u + p[3 * i] * 7u) / 100u);
}

#ifdef ORNEL_AVX2_KERNELS
// Byte shuffles between 32 interleaved pixels and three channel planes. The
// pixels are loaded 16 to each 128-bit half (48 bytes in three registers),
// since the byte shuffle does not cross halves.
struct PlaneShuffles {
    __m256i split[3][3];  // [channel][register]: the channel's bytes of that register, elsewhere zero
    __m256i join[3][3];   // [register][channel]: that channel's bytes placed in the output register
};

ORNEL_AVX2_TARGET inline PlaneShuffles MakePlaneShuffles() {
    PlaneShuffles s;
    alignas(32) u8 idx[32];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 16; ++j) {
                const int pos = 3 * j + c;  // channel c of pixel j
                idx[j] = idx[j + 16] = pos / 16 == k ? u8(pos % 16) : u8(0x80);
            }
            s.split[c][k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx));
            for (int j = 0; j < 16; ++j) {
                const int pos = 16 * k + j;  // byte j of output register k
                idx[j] = idx[j + 16] = pos % 3 == c ? u8(pos / 3) : u8(0x80);
            }
            s.join[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx));
        }
    return s;
}

// Register k holds bytes 16k.. of pixels 0..15 in its low half and of pixels 16..31 in its high half.
ORNEL_AVX2_TARGET inline void LoadPixels32(const u8* p, __m256i (&raw)[3]) {
    for (int k = 0; k < 3; ++k)
        raw[k] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 48 + 16 * k),
                                     reinterpret_cast<const __m128i*>(p + 16 * k));
}

ORNEL_AVX2_TARGET inline __m256i Plane(const __m256i (&raw)[3], const PlaneShuffles& s, int c) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(raw[0], s.split[c][0]), _mm256_shuffle_epi8(raw[1], s.split[c][1])),
        _mm256_shuffle_epi8(raw[2], s.split[c][2]));
}

ORNEL_AVX2_TARGET inline void StorePlanes(u8* p, const __m256i (&plane)[3], const PlaneShuffles& s) {
    for (int k = 0; k < 3; ++k) {
        const __m256i out = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(plane[0], s.join[k][0]), _mm256_shuffle_epi8(plane[1], s.join[k][1])),
            _mm256_shuffle_epi8(plane[2], s.join[k][2]));
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(p + 48 + 16 * k), reinterpret_cast<__m128i*>(p + 16 * k), out);
    }
}

// The same grey levels, 32 pixels at a time with the 256-bit instructions:
// blue and green paired in 16-bit lanes for one multiply-add, red beside
// them, and the division by 100 a multiply-high and a shift (as in
// GreyValuesPermute).
ORNEL_AVX2_TARGET void GreyValuesAVX2(const u8* p, u8* out, int n) {
    const PlaneShuffles s = MakePlaneShuffles();
    const __m256i zero = _mm256_setzero_si256(), weightsBG = _mm256_set1_epi16(short(71 << 8 | 7));
    const __m256i weightR = _mm256_set1_epi16(21), hundredth = _mm256_set1_epi16(short(41944));
    const auto grey = [&](__m256i bg, __m256i r) ORNEL_AVX2_TARGET {
        const __m256i x = _mm256_add_epi16(_mm256_maddubs_epi16(bg, weightsBG), _mm256_mullo_epi16(r, weightR));
        return _mm256_srli_epi16(_mm256_mulhi_epu16(x, hundredth), 6);
    };
    const auto block = [&](const u8* src, u8* dst) ORNEL_AVX2_TARGET {
        __m256i raw[3];
        LoadPixels32(src, raw);
        const __m256i b = Plane(raw, s, 0), g = Plane(raw, s, 1), r = Plane(raw, s, 2);
        const __m256i lo = grey(_mm256_unpacklo_epi8(b, g), _mm256_unpacklo_epi8(r, zero));
        const __m256i hi = grey(_mm256_unpackhi_epi8(b, g), _mm256_unpackhi_epi8(r, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_packus_epi16(lo, hi));
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) block(p + 3 * std::size_t(i), out + i);
    if (i < n) {
        // The last, partial block goes through copies, so that no byte past either row is touched.
        alignas(32) u8 in[96] = {}, levels[32];
        std::memcpy(in, p + 3 * std::size_t(i), 3 * std::size_t(n - i));
        block(in, levels);
        std::memcpy(out + i, levels, std::size_t(n - i));
    }
}
#endif

#ifdef ORNEL_BYTE_PERMUTE_TABLES
// The same grey levels, 64 pixels at a time: byte permutes place blue and
// green as the two bytes of 16-bit lanes and red alone in others, two
// multiply-adds give 7·B + 71·G + 21·R <= 25245, and the division by 100
// is a multiply-high and a shift (exact up to 25245: checked where the
// constants are defined).
ORNEL_PERMUTE_TARGET void GreyValuesPermute(const u8* p, u8* out, int n) {
    alignas(64) u8 idx[64];
    __m512i blueGreen[2], red[2];
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 32; ++k) {
            idx[2 * k] = u8(3 * k + 32 * half);
            idx[2 * k + 1] = u8(3 * k + 1 + 32 * half);
        }
        blueGreen[half] = _mm512_load_si512(idx);
        for (int k = 0; k < 32; ++k) idx[2 * k] = idx[2 * k + 1] = u8(3 * k + 2 + 32 * half);
        red[half] = _mm512_load_si512(idx);
    }
    for (int k = 0; k < 64; ++k) idx[k] = u8(2 * k);
    const __m512i pack = _mm512_load_si512(idx);
    const __m512i weightsBG = _mm512_set1_epi16(short(71 << 8 | 7)), weightR = _mm512_set1_epi16(21);
    const __m512i hundredth = _mm512_set1_epi16(short(41944));
    for (int i = 0; i < n; i += 64) {
        const int bytes = 3 * imin(64, n - i);
        __m512i raw[3];
        for (int r = 0; r < 3; ++r) {
            const int left = bytes - 64 * r;
            const __mmask64 m = left >= 64 ? ~__mmask64(0) : left <= 0 ? 0 : (__mmask64(1) << left) - 1;
            raw[r] = _mm512_maskz_loadu_epi8(m, p + 3 * std::size_t(i) + 64 * r);
        }
        __m512i grey[2];
        for (int half = 0; half < 2; ++half) {
            const __m512i bg = _mm512_permutex2var_epi8(raw[half], blueGreen[half], raw[half + 1]);
            const __m512i r = _mm512_maskz_permutex2var_epi8(EvenBytes, raw[half], red[half], raw[half + 1]);
            const __m512i x = _mm512_add_epi16(_mm512_maddubs_epi16(bg, weightsBG), _mm512_mullo_epi16(r, weightR));
            grey[half] = _mm512_srli_epi16(_mm512_mulhi_epu16(x, hundredth), 6);
        }
        const int left = n - i;
        const __mmask64 m = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        _mm512_mask_storeu_epi8(out + i, m, _mm512_permutex2var_epi8(grey[0], pack, grey[1]));
    }
}
#endif

// Runs the fastest form of a kernel the processor has: the byte-permute one,
// else the 256-bit one, else the portable code (which tests can force).
// X86_KERNEL names a form that only x86-64 builds have.
#ifdef ORNEL_AVX2_KERNELS
#define X86_KERNEL(f) f
#else
#define X86_KERNEL(f) nullptr
#endif
template <class... A>
void ByLevel([[maybe_unused]] std::type_identity_t<void (*)(A...)> permute,
             [[maybe_unused]] std::type_identity_t<void (*)(A...)> avx2, void (*portable)(A...), A... args) {
#ifdef ORNEL_BYTE_PERMUTE_TABLES
    if (HasBytePermute() && !OXPortableKernelsOnly().load(std::memory_order_relaxed)) return permute(args...);
#endif
#ifdef ORNEL_AVX2_KERNELS
    if (OXUseAVX2()) return avx2(args...);
#endif
    portable(args...);
}

// Grey levels of n pixels.
void GreyOf(const u8* p, u8* out, int n) {
    ByLevel(X86_KERNEL(GreyValuesPermute), X86_KERNEL(GreyValuesAVX2), GreyValues, p, out, n);
}

// Adds the bytes of `pixels` pixels into sums[0] (blue), sums[1] (green),
// sums[2] (red): 48 lane counters (16 pixels) that the compiler vectorises,
// folded into the three channels at the end of the row.
ORNEL_VECTOR_CLONES void SumChannels(const u8* __restrict p, int pixels, std::uint64_t* __restrict sums) {
    std::uint32_t acc[48] = {};
    const int bytes = pixels * 3;
    int i = 0;
    for (; i + 48 <= bytes; i += 48)
        for (int j = 0; j < 48; ++j) acc[j] += p[i + j];
    std::uint64_t s[3] = {0, 0, 0};
    for (int j = 0; j < 48; ++j) s[j % 3] += acc[j];
    for (; i < bytes; ++i) s[i % 3] += p[i];
    sums[0] += s[0];
    sums[1] += s[1];
    sums[2] += s[2];
}

ORNEL_VECTOR_CLONES void CastRangeRow(u8* __restrict p, int n, TRGB lo, TRGB hi, TRGB cast) {
    const int lb = lo.b, lg = lo.g, lr = lo.r, hb = hi.b, hg = hi.g, hr = hi.r;
    const int cb = cast.b, cg = cast.g, cr = cast.r;
    for (int i = 0; i < n; ++i) {
        const int b = p[3 * i], g = p[3 * i + 1], r = p[3 * i + 2];
        // Non-short-circuit ands and masks keep the loop free of branches.
        const bool in = (b >= lb) & (b <= hb) & (g >= lg) & (g <= hg) & (r >= lr) & (r <= hr);
        const int keep = in - 1;  // 0 inside the range, all ones outside
        p[3 * i] = u8((cb & ~keep) | (b & keep));
        p[3 * i + 1] = u8((cg & ~keep) | (g & keep));
        p[3 * i + 2] = u8((cr & ~keep) | (r & keep));
    }
}

// Integer quotient of a / b for |a| < 2^24 and 1 <= b whose quotient, when not
// whole, lies at least 1/b from the next integer by more than single-precision
// error: true of every division in the HSV conversions (|a| <= 588000,
// quotients <= 256, divisors <= 5940). The conversion truncates toward zero
// like the integer division.
inline int FDiv(int a, int b) { return int(float(a) / float(b)); }
inline int Sel(bool c, int a, int b) { return c ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }
inline int Min(int a, int b) { return a < b ? a : b; }

// x / d for 0 <= x <= max as (x · m) >> s in 32-bit unsigned lanes, which
// vectorise as a multiply and a shift where a division would take a divide
// instruction. ExactMulShift checks every x in range at compile time.
constexpr bool ExactMulShift(unsigned d, unsigned m, unsigned s, unsigned max) {
    for (std::uint64_t x = 0; x <= max; ++x)
        if (x * m >= (std::uint64_t(1) << 32) || ((x * m) >> s) != x / d) return false;
    return true;
}
static_assert(ExactMulShift(510, 32897, 24, 198 * 255 + 255));  // level → 0..99
static_assert(ExactMulShift(198, 42367, 23, 510 * 99 + 99));    // 0..99 → level
static_assert(ExactMulShift(99, 331, 15, 99 * 99));             // S·V / 99
static_assert(ExactMulShift(60, 547, 15, 359));                 // hue sector

constexpr int MulShift(int x, unsigned m, unsigned s) { return int((unsigned(x) * m) >> s); }
// x / 5940 for 0 <= x <= 99 · 99 · 60 by a multiply with the single-precision
// reciprocal: the half step added keeps whole quotients from falling just
// short, and the error stays below it (checked for every x in range, with
// the multiply and add fused or not).
inline int Div5940(int x) { return int(float(x) * (1.0f / 5940) + 0.5f / 5940); }
constexpr int To99(int c) { return MulShift(198 * c + 255, 32897, 24); }
constexpr int From99(int c) { return MulShift(510 * c + 99, 42367, 23); }

// RGB2HSV without branches (the same integers).
__attribute__((always_inline)) inline void HsvForward(int b8, int g8, int r8, int& H, int& S, int& V) {
    const int r = To99(r8), g = To99(g8), b = To99(b8);
    V = Max(r, Max(g, b));
    const int d = V - Min(r, Min(g, b));
    S = FDiv(d * 99, Max(V, 1));
    const bool rMax = r == V, gMax = g == V;
    const int num = Sel(rMax, g - b, Sel(gMax, b - r, r - g));
    const int base = Sel(rMax, 0, Sel(gMax, 120, 240));
    int h = FDiv(num * 60, Max(d, 1)) + base;
    h += Sel(h < 0, 360, 0);
    H = Sel(S == 0, 0, h);
}

// HSV variation of a row: HsvForward, offsets, then HSV2RGB without branches.
ORNEL_VECTOR_CLONES void HsvVarRow(u8* __restrict p, int n, int oH, int oS, int oV) {
    for (int i = 0; i < n; ++i) {
        int H, S, V;
        HsvForward(p[3 * i], p[3 * i + 1], p[3 * i + 2], H, S, V);
        H = Min(Max(H + oH, 0), 359);
        S = Min(Max(S + oS, 0), 99);
        V = Min(Max(V + oV, 0), 99);
        const int sector = FDiv(H, 60), f = H - sector * 60, sv = S * V;
        const int pp = V - MulShift(sv, 331, 15);
        const int q = V - Div5940(sv * f);
        const int t = V - Div5940(sv * (60 - f));
        int r = Sel((sector == 0) | (sector == 5), V, Sel(sector == 1, q, Sel(sector == 4, t, pp)));
        int g = Sel((sector == 1) | (sector == 2), V, Sel(sector == 0, t, Sel(sector == 3, q, pp)));
        int b = Sel((sector == 3) | (sector == 4), V, Sel(sector == 2, t, Sel(sector == 5, q, pp)));
        const bool grey = S == 0;
        r = Sel(grey, V, r);
        g = Sel(grey, V, g);
        b = Sel(grey, V, b);
        p[3 * i] = u8(From99(b));
        p[3 * i + 1] = u8(From99(g));
        p[3 * i + 2] = u8(From99(r));
    }
}

#ifdef ORNEL_BYTE_PERMUTE_TABLES
// ---- HSV variation, 64 pixels at a time with the byte-permute instructions ----
//
// The levels are looked up (To99, From99) on bytes; the conversion runs on
// 16-bit lanes, 32 pixels to a register, on the same integers as HsvVarRow.

// floor(K·p / q) for 0 <= p <= q <= 99 as mulhi16(p << shift[q], mul[q]):
// with 2^L > q² (shift = 16 − L) and mul = ceil(K·2^L / q), the excess
// p·(mul·q − K·2^L) / (q·2^L) stays below 1/q, less than the distance of any
// non-whole K·p/q from the next integer; p < 2^L keeps p << shift in 16 bits
// and mul <= 2·K·q + 1 fits too. Tables of 128 entries for the byte permutes.
struct QuotientTables {
    u8 shift[128], mulLo[128], mulHi[128];
};

constexpr QuotientTables MakeQuotientTables(unsigned k) {
    QuotientTables t{};
    for (unsigned q = 1; q < 128; ++q) {
        unsigned l = 0;
        while ((1u << l) <= q * q) ++l;
        const unsigned mul = ((k << l) + q - 1) / q;
        t.shift[q] = u8(16 - l);
        t.mulLo[q] = u8(mul & 255);
        t.mulHi[q] = u8(mul >> 8);
    }
    return t;
}

constexpr bool QuotientTablesExact(const QuotientTables& t, unsigned k) {
    for (unsigned q = 1; q <= 99; ++q)
        for (unsigned p = 0; p <= q; ++p) {
            const unsigned x = p << t.shift[q], mul = unsigned(t.mulHi[q]) << 8 | t.mulLo[q];
            if (x > 65535 || mul > 65535 || ((x * mul) >> 16) != k * p / q) return false;
        }
    return true;
}

constexpr QuotientTables Quot99 = MakeQuotientTables(99), Quot60 = MakeQuotientTables(60);
static_assert(QuotientTablesExact(Quot99, 99));
static_assert(QuotientTablesExact(Quot60, 60));
static_assert(ExactMulShift(99, 42367, 22, 99 * 99));    // S·V / 99 as mulhi16 and a shift by 6
static_assert(ExactMulShift(60, 34953, 21, 99 * 59));    // u·f / 60 as mulhi16 and a shift by 5
static_assert(ExactMulShift(60, 1093, 16, 359));         // hue sector as mulhi16
static_assert(ExactMulShift(100, 41944, 22, 99 * 255));  // grey level as mulhi16 and a shift by 6

struct HsvTables {
    u8 to99[256], from99[128];
};

constexpr HsvTables MakeHsvTables() {
    HsvTables t{};
    for (int c = 0; c < 256; ++c) t.to99[c] = u8(To99(c));
    for (int c = 0; c < 100; ++c) t.from99[c] = u8(From99(c));
    return t;
}

constexpr HsvTables HsvLevels = MakeHsvTables();

// The tables of one divisor family in registers: shift, multiplier low and high bytes.
struct QuotientRegs {
    __m512i shift[2], lo[2], hi[2];
};

ORNEL_PERMUTE_TARGET inline QuotientRegs LoadQuotients(const QuotientTables& t) {
    QuotientRegs r;
    for (int k = 0; k < 2; ++k) {
        r.shift[k] = _mm512_loadu_si512(t.shift + 64 * k);
        r.lo[k] = _mm512_loadu_si512(t.mulLo + 64 * k);
        r.hi[k] = _mm512_loadu_si512(t.mulHi + 64 * k);
    }
    return r;
}

// floor(K·p / q) in 16-bit lanes, 0 <= p <= q <= 99.
ORNEL_PERMUTE_TARGET inline __m512i Quotient(__m512i p, __m512i q, const QuotientRegs& t) {
    const __m512i q2 = _mm512_or_si512(q, _mm512_slli_epi16(q, 8));  // the divisor in both bytes of its lane
    const __m512i shift = _mm512_maskz_permutex2var_epi8(EvenBytes, t.shift[0], q2, t.shift[1]);
    const __m512i mul = _mm512_or_si512(_mm512_maskz_permutex2var_epi8(EvenBytes, t.lo[0], q2, t.lo[1]),
                                        _mm512_maskz_permutex2var_epi8(OddBytes, t.hi[0], q2, t.hi[1]));
    return _mm512_mulhi_epu16(_mm512_sllv_epi16(p, shift), mul);
}

ORNEL_PERMUTE_TARGET inline __m512i k16(int v) { return _mm512_set1_epi16(short(v)); }

// x · c in 16-bit lanes as one multiply: the compiler would otherwise expand
// a multiply by a known constant into several shifts and subtractions.
ORNEL_PERMUTE_TARGET inline __m512i MulConst(__m512i x, int c) {
    __m512i m = k16(c);
    asm("" : "+v"(m));
    return _mm512_mullo_epi16(x, m);
}

// x + o limited to 0..hi in 16-bit lanes.
ORNEL_PERMUTE_TARGET inline __m512i AddClamp(__m512i x, __m512i o, int hi) {
    return _mm512_min_epi16(_mm512_max_epi16(_mm512_add_epi16(x, o), _mm512_setzero_si512()), k16(hi));
}

struct HsvOffsets {
    __m512i h, s, v;
};

// HsvForward, the offsets and the inverse conversion of 32 pixels whose
// levels (0..99) are in b, g, r; the results replace them.
ORNEL_PERMUTE_TARGET inline void HsvVar32(__m512i& b, __m512i& g, __m512i& r, const HsvOffsets& off,
                                          const QuotientRegs& q99, const QuotientRegs& q60) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i v = _mm512_max_epu16(r, _mm512_max_epu16(g, b));
    const __m512i d = _mm512_sub_epi16(v, _mm512_min_epu16(r, _mm512_min_epu16(g, b)));
    const __mmask32 rMax = _mm512_cmpeq_epi16_mask(r, v), gMax = _mm512_cmpeq_epi16_mask(g, v);
    const __m512i num = _mm512_mask_blend_epi16(
        rMax, _mm512_mask_blend_epi16(gMax, _mm512_sub_epi16(r, g), _mm512_sub_epi16(b, r)), _mm512_sub_epi16(g, b));
    const __m512i base = _mm512_mask_blend_epi16(rMax, _mm512_mask_blend_epi16(gMax, k16(240), k16(120)), zero);
    const __m512i s = Quotient(d, v, q99);
    // The hue offset within the sector, truncated toward zero like the division.
    const __m512i mag = Quotient(_mm512_abs_epi16(num), d, q60);
    __m512i h = _mm512_add_epi16(base, _mm512_mask_sub_epi16(mag, _mm512_movepi16_mask(num), zero, mag));
    h = _mm512_mask_add_epi16(h, _mm512_movepi16_mask(h), h, k16(360));
    h = _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(s, s), h);

    const __m512i H = AddClamp(h, off.h, 359), S = AddClamp(s, off.s, 99), V = AddClamp(v, off.v, 99);

    const __m512i sector = _mm512_mulhi_epu16(H, k16(1093));
    const __m512i f = _mm512_sub_epi16(H, MulConst(sector, 60));
    const __m512i sv = _mm512_mullo_epi16(S, V);
    // Q = floor(sv·f / 5940) and T = floor(sv·(60 − f) / 5940) in 16 bits:
    // sv = 99u + w and u·f = 60α + β give sv·f = 5940α + y with
    // y = 99β + w·f < 2 · 5940, so Q = α + [y >= 5940] with remainder R; and
    // sv·(60 − f) = 5940(u − Q) + 60w − R with 0 <= 60w < 5940, so
    // T = u − Q − [R > 60w].
    const __m512i u = _mm512_srli_epi16(_mm512_mulhi_epu16(sv, k16(42367)), 6);
    const __m512i w = _mm512_sub_epi16(sv, MulConst(u, 99));
    const __m512i uf = _mm512_mullo_epi16(u, f);
    const __m512i alpha = _mm512_srli_epi16(_mm512_mulhi_epu16(uf, k16(34953)), 5);
    const __m512i beta = _mm512_sub_epi16(uf, MulConst(alpha, 60));
    __m512i y = _mm512_add_epi16(MulConst(beta, 99), _mm512_mullo_epi16(w, f));
    const __mmask32 carry = _mm512_cmpgt_epi16_mask(y, k16(5939));
    const __m512i Q = _mm512_mask_add_epi16(alpha, carry, alpha, k16(1));
    y = _mm512_mask_sub_epi16(y, carry, y, k16(5940));
    const __mmask32 borrow = _mm512_cmpgt_epi16_mask(y, MulConst(w, 60));
    const __m512i T = _mm512_mask_sub_epi16(_mm512_sub_epi16(u, Q), borrow, _mm512_sub_epi16(u, Q), k16(1));
    const __m512i pp = _mm512_sub_epi16(V, u), q = _mm512_sub_epi16(V, Q), t = _mm512_sub_epi16(V, T);

    __mmask32 in[6];
    for (int k = 0; k < 6; ++k) in[k] = _mm512_cmpeq_epi16_mask(sector, k16(k));
    r = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(_mm512_mask_mov_epi16(pp, in[1], q), in[4], t), in[0] | in[5], V);
    g = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(_mm512_mask_mov_epi16(pp, in[0], t), in[3], q), in[1] | in[2], V);
    b = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(_mm512_mask_mov_epi16(pp, in[2], t), in[5], q), in[3] | in[4], V);
}

// Byte indices for the permutes of 64 pixels (192 bytes in three registers).
struct HsvShuffles {
    __m512i split[2][3];  // [half][channel]: pixels 0..31 from registers 0, 1 into 16-bit lanes, 32..63 from 1, 2
    __m512i pack;         // the low bytes of two registers of 16-bit lanes, in order
    __m512i join[3][2];   // register o of the output: [0] from the blue and green planes, [1] from the red
    __mmask64 joinRed[3];
};

ORNEL_PERMUTE_TARGET inline HsvShuffles MakeHsvShuffles() {
    alignas(64) u8 idx[64];
    HsvShuffles s;
    for (int c = 0; c < 3; ++c) {
        for (int half = 0; half < 2; ++half) {
            for (int k = 0; k < 32; ++k) idx[2 * k] = idx[2 * k + 1] = u8(3 * k + c + 32 * half);
            s.split[half][c] = _mm512_load_si512(idx);
        }
    }
    for (int k = 0; k < 64; ++k) idx[k] = u8(2 * k);
    s.pack = _mm512_load_si512(idx);
    for (int o = 0; o < 3; ++o) {
        alignas(64) u8 red[64];
        s.joinRed[o] = 0;
        for (int j = 0; j < 64; ++j) {
            const int pos = 64 * o + j, pixel = pos / 3, channel = pos % 3;
            idx[j] = u8(pixel + (channel == 1 ? 64 : 0));
            red[j] = u8(pixel);
            if (channel == 2) s.joinRed[o] |= __mmask64(1) << j;
        }
        s.join[o][0] = _mm512_load_si512(idx);
        s.join[o][1] = _mm512_load_si512(red);
    }
    return s;
}

// The tables and shuffles of the HSV kernel, in registers for a row.
struct HsvKernel {
    __m512i to99[4], from99[2];
    QuotientRegs q99, q60;
    HsvShuffles sh;
    HsvOffsets off;
};

// One block of 64 pixels; the bytes outside m[0..2] are neither read nor written.
ORNEL_PERMUTE_TARGET inline void HsvVarBlock(u8* block, const __mmask64 (&m)[3], const HsvKernel& k) {
    __m512i raw[3];
    for (int r = 0; r < 3; ++r) raw[r] = Lookup256(_mm512_maskz_loadu_epi8(m[r], block + 64 * r), k.to99);
    __m512i lane[2][3];  // [half][blue, green, red] in 16-bit lanes
    for (int c = 0; c < 3; ++c) {
        lane[0][c] = _mm512_maskz_permutex2var_epi8(EvenBytes, raw[0], k.sh.split[0][c], raw[1]);
        lane[1][c] = _mm512_maskz_permutex2var_epi8(EvenBytes, raw[1], k.sh.split[1][c], raw[2]);
    }
    for (auto& half : lane) HsvVar32(half[0], half[1], half[2], k.off, k.q99, k.q60);
    __m512i plane[3];
    for (int c = 0; c < 3; ++c)
        plane[c] = _mm512_permutex2var_epi8(k.from99[0], _mm512_permutex2var_epi8(lane[0][c], k.sh.pack, lane[1][c]),
                                            k.from99[1]);
    for (int o = 0; o < 3; ++o) {
        const __m512i bg = _mm512_permutex2var_epi8(plane[0], k.sh.join[o][0], plane[1]);
        const __m512i out = _mm512_mask_permutexvar_epi8(bg, k.sh.joinRed[o], k.sh.join[o][1], plane[2]);
        _mm512_mask_storeu_epi8(block + 64 * o, m[o], out);
    }
}

ORNEL_PERMUTE_TARGET void HsvVarPermute(u8* p, int n, int oH, int oS, int oV) {
    HsvKernel k;
    LoadTable(HsvLevels.to99, k.to99);
    for (int r = 0; r < 2; ++r) k.from99[r] = _mm512_loadu_si512(HsvLevels.from99 + 64 * r);
    k.q99 = LoadQuotients(Quot99);
    k.q60 = LoadQuotients(Quot60);
    k.sh = MakeHsvShuffles();
    k.off = HsvOffsets{k16(oH), k16(oS), k16(oV)};
    const __mmask64 all[3] = {~__mmask64(0), ~__mmask64(0), ~__mmask64(0)};
    int i = 0;
    for (; i + 64 <= n; i += 64) HsvVarBlock(p + 3 * std::size_t(i), all, k);
    if (i < n) {
        // The last, partial block loads and stores only the bytes of its pixels.
        const int bytes = 3 * (n - i);
        __mmask64 m[3];
        for (int r = 0; r < 3; ++r) {
            const int left = bytes - 64 * r;
            m[r] = left >= 64 ? ~__mmask64(0) : left <= 0 ? 0 : (__mmask64(1) << left) - 1;
        }
        HsvVarBlock(p + 3 * std::size_t(i), m, k);
    }
}
#endif

#ifdef ORNEL_AVX2_KERNELS
// ---- HSV variation, 32 pixels at a time with the 256-bit integer instructions ----
//
// The same integers as HsvVarRow on 16-bit lanes, 16 pixels to a register.
// The levels are computed, not looked up: To99(c) = (99c + 127) div 255 (one
// multiply-add of the byte pair (c, 1)) and From99(c) = (255c + 49) div 99,
// each then a multiply-high (and a shift). The two divisions by a variable
// are done in single precision through the reciprocal estimate.

// Both level maps rounded the same way as their definitions (2N + 1 is odd,
// so it never divides evenly by the even 510 or 198), and their divisions
// by 255 and 99 as a multiply-high of a 16-bit lane.
constexpr bool LevelMapsAsQuotients() {
    for (int c = 0; c < 256; ++c)
        if (To99(c) != (99 * c + 127) / 255) return false;
    for (int c = 0; c < 100; ++c)
        if (From99(c) != (255 * c + 49) / 99) return false;
    return true;
}
static_assert(LevelMapsAsQuotients());
static_assert(ExactMulShift(255, 32897, 23, 99 * 255 + 127));  // level → 0..99: mulhi16 and a shift by 7
static_assert(ExactMulShift(99, 662, 16, 255 * 99 + 49));      // 0..99 → level: mulhi16

// x, which the compiler can no longer see as a constant: it would otherwise
// expand multiplies by known constants into shifts and additions, and build
// every constant anew in each block instead of keeping it for the row.
ORNEL_AVX2_TARGET inline __m256i Opaque(__m256i x) {
    asm("" : "+x"(x));
    return x;
}

// The constants of the HSV kernel in 16-bit lanes, and the offsets.
struct HsvConsts16 {
    __m256i one, ones8, two, c49, c60, c99, c120, c240, c255, c359, c360, c5939, c5940;
    __m256i sector[6];
    __m256i toWeights, to99, from99, sectorOf, div99, div60;  // multipliers, see where they are used
    __m256i h, s, v;                                          // the offsets
};

ORNEL_AVX2_TARGET inline __m256i OpaqueSplat16(int v) { return Opaque(_mm256_set1_epi16(short(v))); }

ORNEL_AVX2_TARGET inline HsvConsts16 MakeHsvConsts16(int oH, int oS, int oV) {
    HsvConsts16 k;
    k.one = OpaqueSplat16(1);
    k.ones8 = OpaqueSplat16(0x0101);
    k.two = Opaque(_mm256_castps_si256(_mm256_set1_ps(2.0f)));
    k.c49 = OpaqueSplat16(49);
    k.c60 = OpaqueSplat16(60);
    k.c99 = OpaqueSplat16(99);
    k.c120 = OpaqueSplat16(120);
    k.c240 = OpaqueSplat16(240);
    k.c255 = OpaqueSplat16(255);
    k.c359 = OpaqueSplat16(359);
    k.c360 = OpaqueSplat16(360);
    k.c5939 = OpaqueSplat16(5939);
    k.c5940 = OpaqueSplat16(5940);
    for (int i = 0; i < 6; ++i) k.sector[i] = OpaqueSplat16(i);
    k.toWeights = OpaqueSplat16(127 << 8 | 99);
    k.to99 = OpaqueSplat16(32897);
    k.from99 = OpaqueSplat16(662);
    k.sectorOf = OpaqueSplat16(1093);
    k.div99 = OpaqueSplat16(42367);
    k.div60 = OpaqueSplat16(34953);
    k.h = OpaqueSplat16(oH);
    k.s = OpaqueSplat16(oS);
    k.v = OpaqueSplat16(oV);
    return k;
}

// floor(x / q) in 16-bit lanes for 0 <= x <= 9801 and 1 <= q <= 99, as
// trunc((2x + 1) · r) in single precision with r ≈ 1 / 2q from the
// reciprocal estimate (relative error below 1.5 · 2^-12 on every processor)
// and one Newton step (then below 2^-21). (2x + 1) / 2q lies at least 1/2q
// from the integers on either side, far more than that error moves it
// (under 99 · 2^-21), so the quotient is exact whatever the estimate.
ORNEL_AVX2_TARGET inline __m256i HalfQuotient(__m256i a, __m256i b, __m256 two) {  // a = 2x + 1, b = 2q: 32-bit lanes
    const __m256 d = _mm256_cvtepi32_ps(b);
    __m256 r = _mm256_rcp_ps(d);
    r = _mm256_mul_ps(r, _mm256_fnmadd_ps(d, r, two));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), r));
}

ORNEL_AVX2_TARGET inline __m256i QuotientAVX2(__m256i x, __m256i q, const HsvConsts16& k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256 two = _mm256_castsi256_ps(k.two);
    const __m256i x2 = _mm256_or_si256(_mm256_slli_epi16(x, 1), k.one), q2 = _mm256_slli_epi16(q, 1);
    return _mm256_packs_epi32(HalfQuotient(_mm256_unpacklo_epi16(x2, zero), _mm256_unpacklo_epi16(q2, zero), two),
                              HalfQuotient(_mm256_unpackhi_epi16(x2, zero), _mm256_unpackhi_epi16(q2, zero), two));
}

// y where the mask m is set, else x.
ORNEL_AVX2_TARGET inline __m256i Pick(__m256i x, __m256i m, __m256i y) { return _mm256_blendv_epi8(x, y, m); }

// x + o limited to 0..hi in 16-bit lanes.
ORNEL_AVX2_TARGET inline __m256i AddClamp16(__m256i x, __m256i o, __m256i hi) {
    return _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(x, o), _mm256_setzero_si256()), hi);
}

// HsvForward, the offsets and the inverse conversion of 16 pixels whose
// levels (0..99) are in b, g, r; the results replace them. The steps are
// those of HsvVar32, which explains the 16-bit split of sv·f / 5940.
ORNEL_AVX2_TARGET __attribute__((always_inline)) inline void HsvVar16(__m256i& b, __m256i& g, __m256i& r,
                                                                      const HsvConsts16& k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i v = _mm256_max_epu16(r, _mm256_max_epu16(g, b));
    const __m256i d = _mm256_sub_epi16(v, _mm256_min_epu16(r, _mm256_min_epu16(g, b)));
    const __m256i rMax = _mm256_cmpeq_epi16(r, v), gMax = _mm256_cmpeq_epi16(g, v);
    const __m256i num = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_sub_epi16(r, g), _mm256_sub_epi16(b, r), gMax),
                                           _mm256_sub_epi16(g, b), rMax);
    const __m256i base = _mm256_andnot_si256(rMax, _mm256_blendv_epi8(k.c240, k.c120, gMax));
    const __m256i s = QuotientAVX2(_mm256_mullo_epi16(d, k.c99), _mm256_max_epu16(v, k.one), k);
    // The hue offset within the sector, truncated toward zero like the division.
    const __m256i mag = QuotientAVX2(_mm256_mullo_epi16(_mm256_abs_epi16(num), k.c60), _mm256_max_epu16(d, k.one), k);
    __m256i h = _mm256_add_epi16(base, _mm256_sign_epi16(mag, num));
    h = _mm256_add_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(zero, h), k.c360));
    h = _mm256_andnot_si256(_mm256_cmpeq_epi16(s, zero), h);

    const __m256i H = AddClamp16(h, k.h, k.c359), S = AddClamp16(s, k.s, k.c99), V = AddClamp16(v, k.v, k.c99);

    const __m256i sector = _mm256_mulhi_epu16(H, k.sectorOf);
    const __m256i f = _mm256_sub_epi16(H, _mm256_mullo_epi16(sector, k.c60));
    const __m256i sv = _mm256_mullo_epi16(S, V);
    const __m256i u = _mm256_srli_epi16(_mm256_mulhi_epu16(sv, k.div99), 6);
    const __m256i w = _mm256_sub_epi16(sv, _mm256_mullo_epi16(u, k.c99));
    const __m256i uf = _mm256_mullo_epi16(u, f);
    const __m256i alpha = _mm256_srli_epi16(_mm256_mulhi_epu16(uf, k.div60), 5);
    const __m256i beta = _mm256_sub_epi16(uf, _mm256_mullo_epi16(alpha, k.c60));
    const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(beta, k.c99), _mm256_mullo_epi16(w, f));
    const __m256i carry = _mm256_cmpgt_epi16(y, k.c5939);  // all ones where y >= 5940
    const __m256i Q = _mm256_sub_epi16(alpha, carry);
    const __m256i rest = _mm256_sub_epi16(y, _mm256_and_si256(carry, k.c5940));
    const __m256i borrow = _mm256_cmpgt_epi16(rest, _mm256_mullo_epi16(w, k.c60));
    const __m256i T = _mm256_add_epi16(_mm256_sub_epi16(u, Q), borrow);
    const __m256i pp = _mm256_sub_epi16(V, u), q = _mm256_sub_epi16(V, Q), t = _mm256_sub_epi16(V, T);

    __m256i in[6];
    for (int i = 0; i < 6; ++i) in[i] = _mm256_cmpeq_epi16(sector, k.sector[i]);
    r = Pick(Pick(Pick(pp, in[1], q), in[4], t), _mm256_or_si256(in[0], in[5]), V);
    g = Pick(Pick(Pick(pp, in[0], t), in[3], q), _mm256_or_si256(in[1], in[2]), V);
    b = Pick(Pick(Pick(pp, in[2], t), in[5], q), _mm256_or_si256(in[3], in[4]), V);
}

// pairs: the bytes c, 1 of each lane.
ORNEL_AVX2_TARGET inline __m256i To99x16(__m256i pairs, const HsvConsts16& k) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_maddubs_epi16(pairs, k.toWeights), k.to99), 7);
}

ORNEL_AVX2_TARGET inline __m256i From99x16(__m256i c, const HsvConsts16& k) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(c, k.c255), k.c49), k.from99);
}

// 32 pixels in place.
ORNEL_AVX2_TARGET __attribute__((always_inline)) inline void HsvVarBlockAVX2(u8* p, const PlaneShuffles& s,
                                                                             const HsvConsts16& k) {
    __m256i raw[3];
    LoadPixels32(p, raw);
    __m256i lane[2][3];  // [pixels 0..7 and 16..23, 8..15 and 24..31][blue, green, red]
    for (int c = 0; c < 3; ++c) {
        const __m256i x = Plane(raw, s, c);
        lane[0][c] = To99x16(_mm256_unpacklo_epi8(x, k.ones8), k);
        lane[1][c] = To99x16(_mm256_unpackhi_epi8(x, k.ones8), k);
    }
    HsvVar16(lane[0][0], lane[0][1], lane[0][2], k);
    HsvVar16(lane[1][0], lane[1][1], lane[1][2], k);
    __m256i plane[3];
    for (int c = 0; c < 3; ++c) plane[c] = _mm256_packus_epi16(From99x16(lane[0][c], k), From99x16(lane[1][c], k));
    StorePlanes(p, plane, s);
}

ORNEL_AVX2_TARGET void HsvVarAVX2(u8* p, int n, int oH, int oS, int oV) {
    const PlaneShuffles s = MakePlaneShuffles();
    const HsvConsts16 k = MakeHsvConsts16(oH, oS, oV);
    int i = 0;
    for (; i + 32 <= n; i += 32) HsvVarBlockAVX2(p + 3 * std::size_t(i), s, k);
    if (i < n) {
        // The last, partial block goes through a copy, so that no byte past the row is touched.
        alignas(32) u8 block[96] = {};
        const std::size_t bytes = 3 * std::size_t(n - i);
        std::memcpy(block, p + 3 * std::size_t(i), bytes);
        HsvVarBlockAVX2(block, s, k);
        std::memcpy(p + 3 * std::size_t(i), block, bytes);
    }
}
#endif

// HSV variation of n pixels.
void HsvVar(u8* p, int n, int oH, int oS, int oV) {
    ByLevel(X86_KERNEL(HsvVarPermute), X86_KERNEL(HsvVarAVX2), HsvVarRow, p, n, oH, oS, oV);
}

// Scaled HSV components of a row: trunc(H·255/359), trunc(S·255/99),
// trunc(V·255/99).
ORNEL_VECTOR_CLONES void HsvChannelsRow(const u8* __restrict p, int n, u8* __restrict oh, u8* __restrict os,
                                        u8* __restrict ov) {
    for (int i = 0; i < n; ++i) {
        int H, S, V;
        HsvForward(p[3 * i], p[3 * i + 1], p[3 * i + 2], H, S, V);
        oh[i] = u8(FDiv(H * 255, 359));
        os[i] = u8(FDiv(S * 255, 99));
        ov[i] = u8(FDiv(V * 255, 99));
    }
}

// Writes grey level v[i] into the three channels of pixel i.
ORNEL_VECTOR_CLONES void SpreadGrey(u8* __restrict d, const u8* __restrict v, int n) {
    for (int i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = v[i];
}

ORNEL_VECTOR_CLONES void ColumnSums(const u8* __restrict a, const u8* __restrict b, const u8* __restrict c,
                                    std::uint16_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = std::uint16_t(a[i] + b[i] + c[i]);
}

// Splits n pixels into blue, green and red planes, and joins them back.
ORNEL_VECTOR_CLONES void Deinterleave(const u8* __restrict p, int n, u8* __restrict b, u8* __restrict g,
                                      u8* __restrict r) {
    for (int i = 0; i < n; ++i) {
        b[i] = p[3 * i];
        g[i] = p[3 * i + 1];
        r[i] = p[3 * i + 2];
    }
}

ORNEL_VECTOR_CLONES void Interleave(const u8* __restrict b, const u8* __restrict g, const u8* __restrict r, int n,
                                    u8* __restrict p) {
    for (int i = 0; i < n; ++i) {
        p[3 * i] = b[i];
        p[3 * i + 1] = g[i];
        p[3 * i + 2] = r[i];
    }
}

// Means of the 3 × 3 neighbourhoods of a row, byte by byte: cs holds the
// vertical 3-sums of the columns x1 − 1 .. x2 (edge columns repeated), so
// byte j of the result is the sum of cs[j], cs[j + 3], cs[j + 6] div 9.
ORNEL_VECTOR_CLONES void NeighbourMeans(const std::uint16_t* __restrict cs, u8* __restrict mean, int bytes) {
    for (int j = 0; j < bytes; ++j) mean[j] = u8((cs[j] + cs[j + 3] + cs[j + 6]) / 9u);
}

// The choice of the automatic equalisation for each pixel, from its grey and
// the grey of its neighbourhood mean: pick[grey·256 + meanGrey] is 0 for the
// left table, 1 for the right table, 2 for the neighbourhood mean.
// tables holds left, right and a third, unused row, so that every pick can
// address a row and the selection stays free of branches.
void AutoEqualizeSelect(const u8* __restrict cur, const u8* __restrict mean, const u8* __restrict grey,
                        const u8* __restrict meanGrey, int n, const u8* __restrict pick, const u8* __restrict tables,
                        u8* __restrict out) {
    for (int i = 0; i < n; ++i) {
        const int k = pick[grey[i] << 8 | meanGrey[i]];
        const u8* t = tables + (k << 8);
        const bool useMean = k == 2;
        for (int c = 0; c < 3; ++c) {
            const u8 fromTable = t[cur[3 * i + c]], fromMean = mean[3 * i + c];
            out[3 * i + c] = useMean ? fromMean : fromTable;
        }
    }
}

// Applies the three tables to the rectangle.
void ApplyTables(TBitmap& bmp, const ChannelTables& t, int x1, int y1, int x2, int y2,
                 const TOXProgressEvent& onProgress, TObject* sender) {
    const int n = x2 - x1;
    ForRows(y1, y2, n, onProgress, sender, [&](int, int y) { ApplyTablesRow(bmp.ScanLine(y) + 3 * x1, n, t); });
}

void ContrastTable(u8* t, int value, int mean) {
    const double f = value < 0 ? 1 - std::sqrt(-double(value)) / 10 : 1 + double(value) / 10;
    for (int c = 0; c < 256; ++c) {
        // In real arithmetic, so that a huge Value clamps instead of overflowing.
        const double v = double(mean) + std::trunc((c - double(mean)) * f);
        t[c] = u8(v <= 0 ? 0 : v >= 255 ? 255 : int(v));
    }
}

// Histogram of one band: per-level counters of blue, green, red and grey.
struct BandHistogram {
    std::uint32_t b[256], g[256], r[256], grey[256];
};

// Counters of one band while it counts. Each channel has four copies of its
// 256 counters, taken in turn from pixel to pixel: a run of one level (common
// in photographs) then increments four counters instead of waiting on each
// increment of one. alignas keeps the bands' counters on separate cache lines.
struct alignas(64) BandCounters {
    std::uint32_t c[4][4][256];  // [copy][blue, green, red, grey][level]
};

inline std::uint16_t Load16(const u8* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Counts n pixels and their grey levels.
void CountRow(const u8* __restrict p, const u8* __restrict grey, int n, BandCounters& k) {
    auto& c = k.c;
    int i = 0;
    for (; i + 4 <= n; i += 4, p += 12)
        for (int j = 0; j < 4; ++j) {
            ++c[j][0][p[3 * j]];
            ++c[j][1][p[3 * j + 1]];
            ++c[j][2][p[3 * j + 2]];
            ++c[j][3][grey[i + j]];
        }
    for (; i < n; ++i, p += 3) {
        ++c[0][0][p[0]];
        ++c[0][1][p[1]];
        ++c[0][2][p[2]];
        ++c[0][3][grey[i]];
    }
}

// The same for the grey levels alone.
void CountGreyRow(const u8* __restrict grey, int n, BandCounters& k) {
    auto& c = k.c;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j) ++c[j][3][grey[i + j]];
    for (; i < n; ++i) ++c[0][3][grey[i]];
}

// Large bands count pairs of levels instead: blue with green (the pixel's
// first two bytes read as one 16-bit index) and red with grey, so that each
// pixel costs two increments instead of four. The four histograms are the
// pairs' marginal sums, taken once at the end. Tables of 2 × 64K counters.
constexpr std::int64_t PairCountMinPixels = std::int64_t(1) << 18;

void CountPairsRow(const u8* __restrict p, const u8* __restrict grey, int n, std::uint32_t* __restrict bg,
                   std::uint32_t* __restrict rk) {
    for (int i = 0; i < n; ++i, p += 3) {
        ++bg[Load16(p)];
        ++rk[unsigned(grey[i]) << 8 | p[2]];
    }
}

// h.first[v] += Σ t[u·256 + v], h.second[u] += Σ t[u·256 + v].
ORNEL_VECTOR_CLONES void PairMarginals(const std::uint32_t* __restrict t, std::uint32_t* __restrict low,
                                       std::uint32_t* __restrict high) {
    for (int u = 0; u < 256; ++u) {
        std::uint32_t sum = 0;
        for (int v = 0; v < 256; ++v) {
            low[v] += t[u << 8 | v];
            sum += t[u << 8 | v];
        }
        high[u] += sum;
    }
}

void CountRows(const TBitmap& bmp, int x1, int x2, int yb, int ye, BandHistogram& h, bool channels) {
    std::memset(&h, 0, sizeof h);
    const int n = x2 - x1;
    std::vector<u8> grey(static_cast<std::size_t>(n));
    if (channels && std::int64_t(n) * (ye - yb) >= PairCountMinPixels) {
        std::vector<std::uint32_t> bg(65536, 0), rk(65536, 0);
        for (int y = yb; y < ye; ++y) {
            const u8* p = bmp.ScanLine(y) + 3 * x1;
            GreyOf(p, grey.data(), n);
            CountPairsRow(p, grey.data(), n, bg.data(), rk.data());
        }
        PairMarginals(bg.data(), h.b, h.g);
        PairMarginals(rk.data(), h.r, h.grey);
        return;
    }
    const auto k = std::make_unique<BandCounters>();
    std::memset(k.get(), 0, sizeof(BandCounters));
    for (int y = yb; y < ye; ++y) {
        const u8* p = bmp.ScanLine(y) + 3 * x1;
        GreyOf(p, grey.data(), n);
        if (channels)
            CountRow(p, grey.data(), n, *k);
        else
            CountGreyRow(grey.data(), n, *k);
    }
    for (int v = 0; v < 256; ++v) {
        h.b[v] = k->c[0][0][v] + k->c[1][0][v] + k->c[2][0][v] + k->c[3][0][v];
        h.g[v] = k->c[0][1][v] + k->c[1][1][v] + k->c[2][1][v] + k->c[3][1][v];
        h.r[v] = k->c[0][2][v] + k->c[1][2][v] + k->c[2][2][v] + k->c[3][2][v];
        h.grey[v] = k->c[0][3][v] + k->c[1][3][v] + k->c[2][3][v] + k->c[3][3][v];
    }
}

// Sum of the histograms of every band of the rectangle.
void HistogramOf(const TBitmap& bmp, int x1, int y1, int x2, int y2, bool channels, BandHistogram& total) {
    const int bands = OXBandsFor(y2 - y1, std::int64_t(y2 - y1) * (x2 - x1));
    std::vector<BandHistogram> parts(static_cast<std::size_t>(bands));
    OXRunBands(y1, y2, bands, [&](int band, int yb, int ye) { CountRows(bmp, x1, x2, yb, ye, parts[band], channels); });
    total = parts[0];
    for (int k = 1; k < bands; ++k)
        for (int v = 0; v < 256; ++v) {
            total.b[v] += parts[k].b[v];
            total.g[v] += parts[k].g[v];
            total.r[v] += parts[k].r[v];
            total.grey[v] += parts[k].grey[v];
        }
}

// Sums of the blue, green and red bytes of the whole image.
void ChannelSums(const TBitmap& bmp, std::uint64_t sums[3]) {
    const int w = bmp.Width(), h = bmp.Height();
    const int bands = OXBandsFor(h, std::int64_t(h) * (w));
    std::vector<std::uint64_t> parts(std::size_t(bands) * 3, 0);
    OXRunBands(0, h, bands, [&](int band, int yb, int ye) {
        // In pieces of 2^20 pixels, which the 32-bit lane counters hold.
        constexpr int piece = 1 << 20;
        for (int y = yb; y < ye; ++y)
            for (int x = 0; x < w; x += piece)
                SumChannels(bmp.ScanLine(y) + 3 * std::size_t(x), imin(piece, w - x), &parts[std::size_t(band) * 3]);
    });
    sums[0] = sums[1] = sums[2] = 0;
    for (int k = 0; k < bands; ++k)
        for (int c = 0; c < 3; ++c) sums[c] += parts[std::size_t(k) * 3 + c];
}

// The colour counter's set: one bit per 24-bit colour.
constexpr std::size_t ColourSetWords = (std::size_t(1) << 24) / 64;

// The key R·65536 + G·256 + B of each of n pixels.
ORNEL_VECTOR_CLONES void ColourKeys(const u8* __restrict p, std::uint32_t* __restrict keys, int n) {
    for (int i = 0; i < n; ++i)
        keys[i] = std::uint32_t(p[3 * i + 2]) << 16 | std::uint32_t(p[3 * i + 1]) << 8 | p[3 * i];
}

#ifdef ORNEL_BYTE_PERMUTE_TABLES
// The same keys, 16 pixels (48 bytes) at a time: one byte permute spreads
// the bytes B, G, R of each pixel into the low three bytes of its key.
ORNEL_PERMUTE_TARGET void ColourKeysPermute(const u8* p, std::uint32_t* keys, int n) {
    alignas(64) u8 idx[64];
    for (int k = 0; k < 64; ++k) idx[k] = u8(3 * (k / 4) + k % 4);
    const __m512i spread = _mm512_load_si512(idx);
    constexpr __mmask64 keyBytes = 0x7777777777777777ull;
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_si512(
            keys + i, _mm512_maskz_permutexvar_epi8(keyBytes, spread,
                                                    _mm512_maskz_loadu_epi8((__mmask64(1) << 48) - 1, p + 3 * i)));
    if (i < n) {
        const int rest = n - i;
        const __m512i v = _mm512_maskz_loadu_epi8((__mmask64(1) << (3 * rest)) - 1, p + 3 * i);
        _mm512_mask_storeu_epi32(keys + i, __mmask16((1u << rest) - 1),
                                 _mm512_maskz_permutexvar_epi8(keyBytes, spread, v));
    }
}
#endif

#ifdef ORNEL_AVX2_KERNELS
// The same keys, 8 pixels at a time: each 128-bit half of a register loads 16
// bytes from the first byte of its 4 pixels and one byte shuffle spreads
// them. The loads reach 4 bytes past the 8 pixels, so the block loop stops
// 2 pixels before the end and the portable loop makes the last keys.
ORNEL_AVX2_TARGET void ColourKeysAVX2(const u8* p, std::uint32_t* keys, int n) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int i = 0;
    for (; i + 10 <= n; i += 8) {
        const u8* q = p + 3 * std::size_t(i);
        const __m256i v =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q + 12), reinterpret_cast<const __m128i*>(q));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + i), _mm256_shuffle_epi8(v, spread));
    }
    ColourKeys(p + 3 * std::size_t(i), keys + i, n - i);
}
#endif

// The keys of n pixels.
void ColourKeysOf(const u8* p, std::uint32_t* keys, int n) {
    ByLevel(X86_KERNEL(ColourKeysPermute), X86_KERNEL(ColourKeysAVX2), ColourKeys, p, keys, n);
}

// Marks n keys in the set (the keys are computed beforehand, so that this loop
// is only the stores and their loads).
void MarkKeys(const std::uint32_t* __restrict keys, int n, std::uint64_t* __restrict bits) {
    for (int i = 0; i < n; ++i) bits[keys[i] >> 6] |= std::uint64_t(1) << (keys[i] & 63);
}

// Bits set in v, in plain arithmetic (which vectorises, and needs no library
// call on processors without a population-count instruction).
inline std::uint64_t Popcount64(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (v * 0x0101010101010101ull) >> 56;
}

// Number of bits set in the union of the `count` sets over words [begin, end).
ORNEL_VECTOR_CLONES std::int64_t CountUnion(const std::uint64_t* const* sets, int count, std::size_t begin,
                                            std::size_t end) {
    std::uint64_t total = 0;
    for (std::size_t i = begin; i < end; ++i) {
        std::uint64_t v = 0;
        for (int k = 0; k < count; ++k) v |= sets[k][i];
        total += Popcount64(v);
    }
    return std::int64_t(total);
}

// A 24-bit view of `src`: src itself, or a converted copy kept in `holder`.
const TBitmap& As24(const TBitmap& src, std::unique_ptr<TBitmap>& holder) {
    if (src.PixelFormat() == pf24bit) return src;
    holder = std::make_unique<TBitmap>(src);
    holder->SetPixelFormat(pf24bit);
    return *holder;
}

}  // namespace

// ---- mean levels ------------------------------------------------------------------

void _GetMediaContrastRGB(const TBitmap& bmp, int& R, int& G, int& B) {
    R = G = B = 128;
    if (!Is24(bmp)) return;
    std::uint64_t s[3];
    ChannelSums(bmp, s);
    const std::uint64_t n = std::uint64_t(bmp.Width()) * std::uint64_t(bmp.Height());
    B = int(s[0] / n);
    G = int(s[1] / n);
    R = int(s[2] / n);
}

int _GetMediaContrast(const TBitmap& bmp) {
    if (!Is24(bmp)) return 128;
    std::uint64_t s[3];
    ChannelSums(bmp, s);
    return int((s[0] + s[1] + s[2]) / (3 * std::uint64_t(bmp.Width()) * std::uint64_t(bmp.Height())));
}

// ---- per-pixel adjustments ------------------------------------------------------

void _ContrastRGB(TBitmap& bmp, int Value, int MeanR, int MeanG, int MeanB, int x1, int y1, int x2, int y2,
                  const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    ChannelTables t;
    ContrastTable(t.r, Value, MeanR);
    ContrastTable(t.g, Value, MeanG);
    ContrastTable(t.b, Value, MeanB);
    ApplyTables(bmp, t, x1, y1, x2, y2, onProgress, sender);
}

void _Contrast(TBitmap& bmp, int Value, int Mean, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress,
               TObject* sender) {
    _ContrastRGB(bmp, Value, Mean, Mean, Mean, x1, y1, x2, y2, onProgress, sender);
}

void _IntensityRGBall(TBitmap& bmp, int R, int G, int B, int x1, int y1, int x2, int y2,
                      const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    // Offsets beyond ±255 saturate every level; limiting them keeps the sums in range.
    R = ilimit(R, -256, 256);
    G = ilimit(G, -256, 256);
    B = ilimit(B, -256, 256);
    ChannelTables t;
    for (int v = 0; v < 256; ++v) {
        t.r[v] = blimit(v + R);
        t.g[v] = blimit(v + G);
        t.b[v] = blimit(v + B);
    }
    ApplyTables(bmp, t, x1, y1, x2, y2, onProgress, sender);
}

void _HSVvar(TBitmap& bmp, int oHue, int oSat, int oVal, int x1, int y1, int x2, int y2,
             const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    // Beyond these limits every sum is clamped the same way by HSV2RGB.
    oHue = ilimit(oHue, -1000, 1000);
    oSat = ilimit(oSat, -1000, 1000);
    oVal = ilimit(oVal, -1000, 1000);
    const int n = x2 - x1;
    ForRows(y1, y2, n, onProgress, sender, [&](int, int y) { HsvVar(bmp.ScanLine(y) + 3 * x1, n, oHue, oSat, oVal); });
}

void _HSLvar(TBitmap& bmp, double oHue, double oSat, double oLum, int x1, int y1, int x2, int y2,
             const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    const double dh = oHue / 360, ds = oSat / 100, dl = oLum / 100;
    const int n = x2 - x1;
    ForRows(y1, y2, n, onProgress, sender, [&](int, int y) {
        TRGB* p = reinterpret_cast<TRGB*>(bmp.ScanLine(y) + 3 * x1);
        for (int i = 0; i < n; ++i) {
            double h, s, l;
            RGB2HSL(p[i], h, s, l);
            HSL2RGB(p[i], h + dh, s + ds, l + dl);
        }
    });
}

void _ConvertToGray(TBitmap& bmp, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    const int n = x2 - x1;
    ForRows(y1, y2, n, onProgress, sender, [&](int, int y) { GreyRow(bmp.ScanLine(y) + 3 * x1, n); });
}

void _Negative(TBitmap& bmp, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress, TObject* sender) {
    if (bmp.Empty() || !ClipRect(bmp, x1, y1, x2, y2)) return;
    if (bmp.PixelFormat() == pf24bit) {
        const int n = x2 - x1;
        ForRows(y1, y2, n, onProgress, sender, [&](int, int y) { InvertBytes(bmp.ScanLine(y) + 3 * x1, 3 * n); });
    } else if (bmp.PixelFormat() == pf1bit) {
        const int first = x1 >> 3, last = (x2 - 1) >> 3;
        const u8 headMask = u8(0xFF >> (x1 & 7));
        const u8 tailMask = u8(0xFF << (7 - ((x2 - 1) & 7)));
        ForRows(y1, y2, (x2 - x1) / 8 + 1, onProgress, sender, [&](int, int y) {
            u8* row = bmp.ScanLine(y);
            if (first == last) {
                row[first] ^= u8(headMask & tailMask);
                return;
            }
            row[first] ^= headMask;
            for (int i = first + 1; i < last; ++i) row[i] = u8(~row[i]);
            row[last] ^= tailMask;
        });
    }
}

void _Negative1Bit(TBitmap& bmp) {
    if (bmp.PixelFormat() != pf1bit || bmp.Empty()) return;
    for (int y = 0; y < bmp.Height(); ++y) InvertBytes(bmp.ScanLine(y), bmp.RowLen());
}

void _Threshold(TBitmap& bmp, TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal, int x1, int y1, int x2, int y2,
                const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    if (EqualRGB(DownLimit, CreateRGB(0, 0, 0)) && EqualRGB(UpLimit, CreateRGB(255, 255, 255))) return;
    ChannelTables t;
    auto fill = [](u8* table, int down, int up, u8 downVal, u8 upVal) {
        for (int v = 0; v < 256; ++v) {
            int x = v <= down ? downVal : v;
            if (x > up) x = upVal;
            table[v] = u8(x);
        }
    };
    fill(t.r, DownLimit.r, UpLimit.r, DownVal.r, UpVal.r);
    fill(t.g, DownLimit.g, UpLimit.g, DownVal.g, UpVal.g);
    fill(t.b, DownLimit.b, UpLimit.b, DownVal.b, UpVal.b);
    ApplyTables(bmp, t, x1, y1, x2, y2, onProgress, sender);
}

void _CastColorRange(TBitmap& bmp, TRGB BeginColor, TRGB EndColor, TRGB CastColor, int x1, int y1, int x2, int y2,
                     const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    const int n = x2 - x1;
    ForRows(y1, y2, n, onProgress, sender,
            [&](int, int y) { CastRangeRow(bmp.ScanLine(y) + 3 * x1, n, BeginColor, EndColor, CastColor); });
}

void _Merge(TBitmap& bmp, const TBitmap& source, int Percentage, int x1, int y1, int x2, int y2,
            const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || source.Empty() || !ClipRect(bmp, x1, y1, x2, y2)) return;
    // Merging an image with itself reads from a copy; other formats are read
    // through a 24-bit copy.
    std::unique_ptr<TBitmap> holder;
    if (&source == &bmp) holder = std::make_unique<TBitmap>(bmp);
    const TBitmap& src = holder ? *holder : As24(source, holder);
    const int n = x2 - x1, rows = y2 - y1;
    const int sw = src.Width(), sh = src.Height();
    // Nearest-pixel stretch: column i of the rectangle reads source column i·sw div n.
    std::vector<int> srcX(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) srcX[i] = int(std::int64_t(i) * sw / n) * 3;
    // Rounded blend of every pair of levels, (c·P + m·(100 − P)) / 100 in
    // 64-bit integers: exact for any Percentage.
    const std::int64_t P = Percentage;
    std::vector<u8> blend(65536);
    for (int c = 0; c < 256; ++c)
        for (int m = 0; m < 256; ++m) {
            const std::int64_t v = RoundDivEven(c * P + m * (100 - P), 100);
            blend[std::size_t(c) << 8 | std::size_t(m)] = u8(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    ForRows(y1, y2, n, onProgress, sender, [&](int, int y) {
        const int sy = int(std::int64_t(y - y1) * sh / rows);
        const u8* s = src.ScanLine(sy);
        u8* d = bmp.ScanLine(y) + 3 * x1;
        for (int i = 0; i < n; ++i, d += 3) {
            const u8* m = s + srcX[i];
            d[0] = blend[std::size_t(d[0]) << 8 | m[0]];
            d[1] = blend[std::size_t(d[1]) << 8 | m[1]];
            d[2] = blend[std::size_t(d[2]) << 8 | m[2]];
        }
    });
}

// ---- histogram operations ---------------------------------------------------------

void _HistAutoEqualize(TBitmap& bmp, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress,
                       TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    const int w = bmp.Width(), h = bmp.Height();
    // Share of each level; with fewer than 256 pixels it is 0 and no table can be built.
    const std::int64_t share = std::int64_t(w) * h / 256;
    if (share == 0) return;
    BandHistogram hist;
    HistogramOf(bmp, 0, 0, w, h, false, hist);
    std::int32_t left[256], right[256];
    std::int64_t z = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        left[v] = std::int32_t(std::clamp<std::int64_t>(z, 0, 255));
        sum += hist.grey[v];
        if (sum > share) {
            // As many whole shares as fit while more than one share is left.
            const std::int64_t k = (sum - 1) / share;
            sum -= k * share;
            z += k;
        }
        right[v] = std::int32_t(std::clamp<std::int64_t>(z, 0, 255));
    }

    // Which table (or the mean) each pair of grey levels selects.
    std::vector<u8> pick(65536), tables(3 * 256, 0);
    for (int g = 0; g < 256; ++g) {
        const int lo = left[g], hi = right[g];
        for (int a = 0; a < 256; ++a) pick[g << 8 | a] = u8(lo == hi ? 0 : a > hi ? 1 : a < lo ? 0 : 2);
        tables[g] = u8(left[g]);
        tables[256 + g] = u8(right[g]);
    }

    // Every pixel is computed from the unchanged image. Each band writes a row
    // back only once the next row of the band is computed (the last row of
    // the band at the end), so the rows it reads inside the band are still
    // unchanged; the two rows beyond its ends belong to neighbouring bands
    // and are copied before any band starts.
    const int n = x2 - x1, rows = y2 - y1;
    const int bands = OXBandsFor(rows, std::int64_t(rows) * (n));
    struct Band {
        int yb, ye;
        std::vector<u8> above, below;  // copies of rows yb − 1 and ye when other bands own them
        std::vector<std::uint16_t> sums;
        std::vector<u8> mean, grey, meanGrey, out;  // out: two rows, by row parity
        std::vector<u8> planes;                     // channel planes of the row, its means and the result
    };
    std::vector<Band> band(static_cast<std::size_t>(bands));
    const std::size_t rowBytes = std::size_t(n) * 3;
    for (int k = 0; k < bands; ++k) {
        Band& b = band[std::size_t(k)];
        b.yb = OXBandStart(y1, rows, bands, k);
        b.ye = OXBandStart(y1, rows, bands, k + 1);
        if (k > 0) b.above.assign(bmp.ScanLine(b.yb - 1), bmp.ScanLine(b.yb - 1) + bmp.RowLen());
        if (k + 1 < bands) b.below.assign(bmp.ScanLine(b.ye), bmp.ScanLine(b.ye) + bmp.RowLen());
        b.sums.resize(std::size_t(n + 2) * 3);
        b.mean.resize(rowBytes);
        b.grey.resize(std::size_t(n));
        b.meanGrey.resize(std::size_t(n));
        b.out.resize(2 * rowBytes);
        b.planes.resize(3 * rowBytes);
    }
#ifdef ORNEL_BYTE_PERMUTE_TABLES
    const bool permute = HasBytePermute();
#endif
    ForRows(y1, y2, n, onProgress, sender, [&](int k, int y) {
        Band& b = band[std::size_t(k)];
        const u8* up = y == b.yb && !b.above.empty() ? b.above.data() : bmp.ScanLine(imax(y - 1, 0));
        const u8* cur = bmp.ScanLine(y);
        const u8* dn = y + 1 == b.ye && !b.below.empty() ? b.below.data() : bmp.ScanLine(imin(y + 1, h - 1));
        std::uint16_t* cs = b.sums.data();
        const int xl = imax(x1 - 1, 0), xr = imin(x2, w - 1);
        for (int c = 0; c < 3; ++c) {
            cs[c] = std::uint16_t(up[3 * xl + c] + cur[3 * xl + c] + dn[3 * xl + c]);
            cs[3 * (n + 1) + c] = std::uint16_t(up[3 * xr + c] + cur[3 * xr + c] + dn[3 * xr + c]);
        }
        ColumnSums(up + 3 * x1, cur + 3 * x1, dn + 3 * x1, cs + 3, 3 * n);
        NeighbourMeans(cs, b.mean.data(), 3 * n);
        GreyOf(cur + 3 * x1, b.grey.data(), n);
        GreyOf(b.mean.data(), b.meanGrey.data(), n);
        u8* out = b.out.data() + rowBytes * std::size_t(y & 1);
#ifdef ORNEL_BYTE_PERMUTE_TABLES
        if (permute) {
            u8* pl = b.planes.data();
            const u8* const curPlanes[3] = {pl, pl + n, pl + 2 * n};
            const u8* const meanPlanes[3] = {pl + 3 * n, pl + 4 * n, pl + 5 * n};
            u8* const outPlanes[3] = {pl + 6 * n, pl + 7 * n, pl + 8 * n};
            Deinterleave(cur + 3 * x1, n, pl, pl + n, pl + 2 * n);
            Deinterleave(b.mean.data(), n, pl + 3 * n, pl + 4 * n, pl + 5 * n);
            AutoEqualizePermute(b.grey.data(), b.meanGrey.data(), curPlanes, meanPlanes, n, tables.data(),
                                tables.data() + 256, outPlanes);
            Interleave(outPlanes[0], outPlanes[1], outPlanes[2], n, out);
        } else
#endif
            AutoEqualizeSelect(cur + 3 * x1, b.mean.data(), b.grey.data(), b.meanGrey.data(), n, pick.data(),
                               tables.data(), out);
        if (y > b.yb) {
            const u8* previous = b.out.data() + rowBytes * std::size_t((y - 1) & 1);
            std::memcpy(bmp.ScanLine(y - 1) + 3 * x1, previous, rowBytes);
        }
        if (y + 1 == b.ye) std::memcpy(bmp.ScanLine(y) + 3 * x1, out, rowBytes);
    });
}

void _HistEqualize(TBitmap& bmp, TRGB LoColor, TRGB HiColor, int x1, int y1, int x2, int y2,
                   const TOXProgressEvent& onProgress, TObject* sender) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    HiColor.r = u8(imax(HiColor.r, 1));
    HiColor.g = u8(imax(HiColor.g, 1));
    HiColor.b = u8(imax(HiColor.b, 1));
    if (EqualRGB(HiColor, LoColor)) return;
    auto fill = [](u8* table, int lo, int hi) {
        const int d = lo == 255 ? 1 : 255 - lo;
        for (int v = 0; v < 256; ++v) {
            const int w = blimit(int(RoundDivEven(std::int64_t(v - lo) * 255, d)));
            table[v] = blimit(int(RoundDivEven(std::int64_t(w) * 255, hi)));
        }
    };
    ChannelTables t;
    fill(t.r, LoColor.r, HiColor.r);
    fill(t.g, LoColor.g, HiColor.g);
    fill(t.b, LoColor.b, HiColor.b);
    ApplyTables(bmp, t, x1, y1, x2, y2, onProgress, sender);
}

void _GetHistogram(const TBitmap& bmp, THistogram& hist, int x1, int y1, int x2, int y2) {
    hist.fill(THistogramItem{});
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return;
    BandHistogram h;
    HistogramOf(bmp, x1, y1, x2, y2, true, h);
    for (int v = 0; v < 256; ++v) hist[v] = THistogramItem{h.r[v], h.g[v], h.b[v], h.grey[v]};
}

int _GetImageNumColors(const TBitmap& bmp, int x1, int y1, int x2, int y2) {
    if (!Is24(bmp) || !ClipRect(bmp, x1, y1, x2, y2)) return 0;
    const int n = x2 - x1;
    auto key = [](const u8* p) { return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]; };
    const std::int64_t pixels = std::int64_t(n) * (y2 - y1);
    if (pixels < OXMinParallelWork) {
        THash1 set(13);
        for (int y = y1; y < y2; ++y) {
            const u8* p = bmp.ScanLine(y) + 3 * x1;
            for (int i = 0; i < n; ++i, p += 3) set.Insert(key(p));
        }
        return set.count();
    }
    // One bit per possible colour (2 MB) per band, merged at the end: the same
    // count as the hash set, without its chains.
    const int bands = OXBandsFor(y2 - y1, std::int64_t(y2 - y1) * (n));
    std::vector<std::vector<std::uint64_t>> seen(static_cast<std::size_t>(bands));
    OXRunBands(y1, y2, bands, [&](int band, int yb, int ye) {
        std::vector<std::uint64_t>& bits = seen[std::size_t(band)];
        bits.assign(ColourSetWords, 0);
        std::vector<std::uint32_t> keys(static_cast<std::size_t>(n));
        for (int y = yb; y < ye; ++y) {
            ColourKeysOf(bmp.ScanLine(y) + 3 * x1, keys.data(), n);
            MarkKeys(keys.data(), n, bits.data());
        }
    });
    // The union of the bands' sets, counted in ranges of words on the pool.
    std::vector<const std::uint64_t*> sets;
    for (const auto& bits : seen) sets.push_back(bits.data());
    constexpr int chunks = 64;
    const int parts = OXBandsFor(chunks, std::int64_t(ColourSetWords) * bands);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(parts), 0);
    OXRunBands(0, chunks, parts, [&](int part, int cb, int ce) {
        const std::size_t per = ColourSetWords / chunks;
        counts[std::size_t(part)] =
            CountUnion(sets.data(), int(sets.size()), std::size_t(cb) * per, std::size_t(ce) * per);
    });
    std::int64_t count = 0;
    for (std::int64_t c : counts) count += c;
    return int(count);
}

// ---- channel extraction ----------------------------------------------------------------

namespace {

// Fills the non-null destinations with grey images made row by row by
// make(sourceRow, n, levels[3]), which writes three rows of n grey levels.
template <class Make>
bool ExtractChannels(const TBitmap& source, TBitmap* const (&dests)[3], const TOXProgressEvent& onProgress,
                     TObject* sender, Make&& make) {
    if (!Is24(source)) return false;
    // A destination may be the source: read from a copy then.
    std::unique_ptr<TBitmap> copy;
    for (TBitmap* d : dests)
        if (d == &source) copy = std::make_unique<TBitmap>(source);
    const TBitmap& src = copy ? *copy : source;
    const int w = src.Width(), h = src.Height();
    for (TBitmap* d : dests)
        if (d) d->Allocate(w, h, pf24bit);
    const int bands = OXBandsFor(h, std::int64_t(h) * (w));
    std::vector<std::vector<u8>> levels(std::size_t(bands) * 3, std::vector<u8>(std::size_t(w)));
    ForRows(
        0, h, w, onProgress, sender,
        [&](int band, int y) {
            u8* out[3];
            for (int k = 0; k < 3; ++k) out[k] = levels[std::size_t(band) * 3 + k].data();
            make(src.ScanLine(y), w, out);
            for (int k = 0; k < 3; ++k)
                if (dests[k]) SpreadGrey(dests[k]->ScanLine(y), out[k], w);
        },
        [h](int k) { return int(std::int64_t(k) * 100 / h); });
    return true;
}

// Red, green and blue levels of a row.
void SplitChannels(const u8* p, int n, u8* out[3]) {
    for (int i = 0; i < n; ++i) {
        out[0][i] = p[3 * i + 2];
        out[1][i] = p[3 * i + 1];
        out[2][i] = p[3 * i];
    }
}

void HsvChannels(const u8* p, int n, u8* out[3]) { HsvChannelsRow(p, n, out[0], out[1], out[2]); }

}  // namespace

bool _GetRGBChannel(const TBitmap& source, TBitmap& dest, int Channel, const TOXProgressEvent& onProgress,
                    TObject* sender) {
    // Byte 0 (blue) is the third of the split channels, byte 2 (red) the first.
    TBitmap* dests[3] = {nullptr, nullptr, nullptr};
    dests[2 - ilimit(Channel, 0, 2)] = &dest;
    return ExtractChannels(source, dests, onProgress, sender, SplitChannels);
}

bool _GetRGBChannelAll(const TBitmap& source, TBitmap& R, TBitmap& G, TBitmap& B, const TOXProgressEvent& onProgress,
                       TObject* sender) {
    TBitmap* const dests[3] = {&R, &G, &B};
    return ExtractChannels(source, dests, onProgress, sender, SplitChannels);
}

bool _GetHSVChannel(const TBitmap& source, TBitmap& dest, int Channel, const TOXProgressEvent& onProgress,
                    TObject* sender) {
    TBitmap* dests[3] = {nullptr, nullptr, nullptr};
    dests[Channel == 1 || Channel == 2 ? Channel : 0] = &dest;
    return ExtractChannels(source, dests, onProgress, sender, HsvChannels);
}

bool _GetHSVChannelAll(const TBitmap& source, TBitmap& H, TBitmap& S, TBitmap& V, const TOXProgressEvent& onProgress,
                       TObject* sender) {
    TBitmap* const dests[3] = {&H, &S, &V};
    return ExtractChannels(source, dests, onProgress, sender, HsvChannels);
}

// ---- comparison -------------------------------------------------------------------------

bool _BitmapCompareX(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    if (a.Empty()) return true;
    const std::int64_t bits = std::int64_t(a.Width()) * a.BitsPerPixel();
    const std::size_t whole = std::size_t(bits / 8);
    const int rest = int(bits % 8);
    const u8 mask = u8(0xFF << (8 - rest));
    for (int y = 0; y < a.Height(); ++y) {
        const u8* pa = a.ScanLine(y);
        const u8* pb = b.ScanLine(y);
        if (std::memcmp(pa, pb, whole) != 0) return false;
        if (rest && ((pa[whole] ^ pb[whole]) & mask)) return false;
    }
    return true;
}

}  // namespace ornel
