// Core helpers: progress, colours, bits, 64-bit arithmetic, geometry, streams.
#include "core/oxcore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/color.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ornel {

// ---- progress ---------------------------------------------------------------

void OXProgressBegin(TProgressRec& rec, int units) {
    // Zero or negative unit counts become 0, which makes Scale 0, so every later step reports 0
    // percent.
    rec.Units = units > 0 ? units : 0;
    const double passes = rec.Total > 0 ? rec.Total : 1;
    // Scale spreads 100 percent over all units of all passes. Example: Total 3 and units 200 give
    // Scale = 100 / 600 ≈ 0.1667; in the second pass (Done 1) step k = 100 gives done = 1 × 200 +
    // 100 = 300, which reports 50 percent.
    rec.Scale = rec.Units > 0 ? 100.0 / (passes * rec.Units) : 0.0;
}

bool OXProgressStep(TProgressRec& rec, int k) {
    if (rec.OnProgress) {
        // Units of the passes already finished (Done × Units) come before k; without Total, k
        // alone is the position.
        const double done = rec.Total > 0 ? double(rec.Done) * rec.Units + k : double(k);
        int per = int(std::trunc(done * rec.Scale));
        rec.OnProgress(rec.Sender, std::clamp(per, 0, 100));
    }
    // The abort flag is checked whether or not a callback is set, so loops stop on it even without
    // progress reporting.
    return OXAborting(rec);
}

// Call it after each pass so that the next pass's steps start from Done × Units.
void OXProgressEndPass(TProgressRec& rec) { ++rec.Done; }

void OXWarn(TProgressRec& rec, const std::string& warning) {
    // Linear search keeps the warnings in first-seen order and drops repeats of the same text.
    if (std::find(rec.Warnings.begin(), rec.Warnings.end(), warning) == rec.Warnings.end())
        rec.Warnings.push_back(warning);
}

void OXAbort(TProgressRec& rec, const std::string& reason) {
    // The first reason wins; later calls only set the flag again. With no Aborting pointer only
    // the reason is kept.
    if (rec.AbortReason.empty()) rec.AbortReason = reason;
    if (rec.Aborting) rec.Aborting->store(true);
}

// ---- colours ------------------------------------------------------------------

TRGB TColor2TRGB(TColor color) {
    const TColor c = ColorToRGB(color);
    // ColorToRGB gives red in the low byte, green in the next and blue in the third; this is the
    // same layout TRGB2TColor builds.
    return CreateRGB(std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16));
}

void OrdCor(int& x1, int& y1, int& x2, int& y2) {
    if (x2 < x1) iswap(x1, x2);
    if (y2 < y1) iswap(y1, y2);
}

// ---- bits -------------------------------------------------------------------

int _Pixelformat2BitCount(TPixelFormat pf) {
    switch (pf) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
            return 15;
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        case pf32bit:
            return 32;
        default:
            // pfCustom and any other format give 0.
            return 0;
    }
}

TPixelFormat _Bitcount2Pixelformat(int bits) {
    switch (bits) {
        case 1:
            return pf1bit;
        case 4:
            return pf4bit;
        case 8:
            return pf8bit;
        case 15:
            return pf15bit;
        case 16:
            return pf16bit;
        case 24:
            return pf24bit;
        case 32:
            return pf32bit;
        default:
            // Bit counts without a matching format map to pfCustom.
            return pfCustom;
    }
}

int _GetBitCount(std::uint32_t v) {
    // Returns the length of the lowest run of set bits: 0x00F0 gives i = 4 and n = 4; 0x0F0F gives
    // 4, because only the lowest run counts. A value whose only set bit is bit 31 stops the search
    // at i = 31 and gives 0.
    int i = 0;
    while (i <= 30 && !(v & (1u << i))) ++i;
    if (i > 30) return 0;
    int n = 0;
    while (i + n < 32 && (v & (1u << (i + n)))) ++n;
    return n;
}

int _NColToBitsPixel(int ncolors) {
    if (ncolors <= 0) return -1;
    if (ncolors == 1) return 0;
    int high = 31;
    while (!(std::uint32_t(ncolors) & (1u << high))) --high;
    if ((ncolors & (ncolors - 1)) == 0) return high;
    // Bits needed to index ncolors entries: 256 gives 8 through the power-of-two test, and 257
    // gives 9.
    return high + 1;
}

std::int32_t _GetNumCol(int bitsPerSample, int samples) {
    std::uint32_t r = 1;
    // A bit count of 32 or more, or a negative one, gives factor 0. The product wraps in 32 bits:
    // 8 bits and 3 samples give 2^24 = 16777216, 8 bits and 4 samples wrap to 0, and 0 samples
    // give 1.
    const std::uint32_t f = bitsPerSample >= 32 ? 0 : (bitsPerSample < 0 ? 0 : (1u << bitsPerSample));
    for (int i = 0; i < samples; ++i) r *= f;
    return std::int32_t(r);
}

namespace {
struct ReverseTable {
    std::uint8_t t[256];
    ReverseTable() {
        for (int i = 0; i < 256; ++i) {
            std::uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= std::uint8_t(0x80 >> b);
            t[i] = r;
        }
    }
};
const ReverseTable kReverse;
}  // namespace

void ReverseBitsB(std::uint8_t& b) { b = kReverse.t[b]; }

std::uint32_t ReverseBits(std::uint32_t& d) {
    // Reverses all 32 bits: each byte is reversed through the table and the byte order is swapped.
    // d is changed in place and also returned.
    d = (std::uint32_t(kReverse.t[d & 255]) << 24) | (std::uint32_t(kReverse.t[(d >> 8) & 255]) << 16) |
        (std::uint32_t(kReverse.t[(d >> 16) & 255]) << 8) | kReverse.t[d >> 24];
    return d;
}

void OXMul64(std::uint32_t a, std::uint32_t b, std::uint32_t& lo, std::uint32_t& hi) {
    const std::uint64_t p = std::uint64_t(a) * b;
    lo = std::uint32_t(p);
    hi = std::uint32_t(p >> 32);
}

bool OXAdd64(std::uint32_t lo1, std::uint32_t hi1, std::uint32_t lo2, std::uint32_t hi2, std::uint32_t& lo,
             std::uint32_t& hi) {
    const std::uint64_t a = (std::uint64_t(hi1) << 32) | lo1, b = (std::uint64_t(hi2) << 32) | lo2;
    const std::uint64_t s = a + b;
    lo = std::uint32_t(s);
    hi = std::uint32_t(s >> 32);
    // The 64-bit sum wraps on overflow, so a result smaller than an operand signals a carry out.
    return s < a;
}

bool OXGreater64(std::uint32_t lo1, std::uint32_t hi1, std::uint32_t lo2, std::uint32_t hi2) {
    return ((std::uint64_t(hi1) << 32) | lo1) > ((std::uint64_t(hi2) << 32) | lo2);
}

long double OXPower(long double base, long double exponent) {
    // Exponent 0 gives 1, even for base 0.
    if (exponent == 0) return 1;
    if (base == 0 && exponent > 0) return 0;
    // Whole exponents within int range use square-and-multiply, which keeps negative bases
    // working. Example: base −2, exponent 3: acc = −2, sq = 4, then acc = −8. A negative exponent
    // returns the reciprocal.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0L) {
        std::uint64_t e = std::uint64_t(std::llabs(static_cast<long long>(exponent)));
        long double acc = 1, sq = base;
        while (e) {
            if (e & 1) acc *= sq;
            sq *= sq;
            e >>= 1;
        }
        return exponent < 0 ? 1 / acc : acc;
    }
    // Fractional exponents go through exp(log); for a negative base std::log yields NaN.
    return std::exp(exponent * std::log(base));
}

int OXFloor(double x) {
    const int t = int(x);
    // int(x) truncates toward zero, so negative non-integers need one less: −2.5 gives t = −2 and
    // x − t = −0.5, so −3; −2.0 stays −2.
    return (x - t) < 0 ? t - 1 : t;
}

bool OXMMXSupported() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // CPUID leaf 1 reports MMX in EDX bit 23; other processors report false.
    return (d & (1u << 23)) != 0;
#else
    return false;
#endif
}

// ---- geometry -----------------------------------------------------------------

double _DistPoint2Point(int x1, int y1, int x2, int y2) {
    // The values are converted to double before subtracting, so large coordinates cannot overflow
    // int.
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    return std::sqrt(dx * dx + dy * dy);
}

double _DistPoint2Line(int x, int y, int x1, int y1, int x2, int y2) {
    const double a = double(y1) - y2, b = double(x2) - x1;
    const double den = std::sqrt(a * a + b * b);
    if (den == 0) return _DistPoint2Point(x, y, x1, y1);
    // The line is a·x + b·y + c = 0 with c = x1·y2 − x2·y1. Example: the line through (0,0) and
    // (10,0) has a = 0, b = 10 and c = 0; the point (3,4) gives |40| / 10 = 4.
    return std::fabs(a * x + b * y + (double(x1) * y2 - double(x2) * y1)) / den;
}

double _DistPoint2Seg(int x, int y, int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) return _DistPoint2Point(x, y, x1, y1);
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    // t projects the point onto the segment: 0 at the first end, 1 at the second. Beyond either
    // end the nearest endpoint is measured. Example: segment (0,0)–(10,0) and point (15,2) give t
    // = 1.5, so the distance to (10,0) is √29.
    const double t = ((double(x) - x1) * dx + (double(y) - y1) * dy) / (dx * dx + dy * dy);
    if (t > 1) return _DistPoint2Point(x, y, x2, y2);
    if (t < 0) return _DistPoint2Point(x, y, x1, y1);
    return _DistPoint2Line(x, y, x1, y1, x2, y2);
}

bool _InRectO(int x, int y, int x1, int y1, int x2, int y2) {
    OrdCor(x1, y1, x2, y2);
    return _InRect(x, y, x1, y1, x2, y2);
}

bool _RectXRect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    // The first rectangle's corners may come in any order; the second must have x3 ≤ x4 and y3 ≤
    // y4. Touching edges count as intersecting.
    return imax(x1, x2) >= x3 && imin(x1, x2) <= x4 && imax(y1, y2) >= y3 && imin(y1, y2) <= y4;
}

int _RectPRect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    // A and B tell whether the second rectangle's left and right edges lie within the first's x
    // span; C and D do the same for y.
    const bool A = x1 <= x3 && x3 <= x2, B = x1 <= x4 && x4 <= x2;
    const bool C = y1 <= y3 && y3 <= y2, D = y1 <= y4 && y4 <= y2;
    // 1 when the edges cross partially, 2 when the second rectangle lies wholly within the first,
    // and 0 otherwise.
    if ((A != B && (C || D)) || ((A || B) && C != D)) return 1;
    if (A && B && C && D) return 2;
    return 0;
}

void _CastPolySelCC(int x1, int y1, int& x2, int& y2) {
    const int dx = x1 - x2, dy = y1 - y2;
    const int ax = std::abs(dx), ay = std::abs(dy);
    // Snaps (x2,y2) to a vertical, horizontal or 45° line from (x1,y1). A difference of more than
    // 30 between the vertical and horizontal distances picks the straight lines.
    if (ay > ax + 30) {
        x2 = x1;
    } else if (ay < ax - 30) {
        y2 = y1;
    } else {
        // The diagonal is made by moving one coordinate by the difference. Example: (0,0) and
        // (20,25) give dx = −20, dy = −25 and d = 5; the line is tall, so x2 becomes 25, giving
        // (25,25).
        const int d = std::abs(ax - ay);
        const bool tall = ay > ax;
        if (dx < 0 && dy < 0) {
            if (tall)
                x2 += d;
            else
                y2 += d;
        } else if (dx > 0 && dy > 0) {
            if (tall)
                y2 += d;
            else
                x2 += d;
        } else if (dx > 0) {
            if (tall)
                x2 -= d;
            else
                y2 += d;
        } else if (dy > 0) {
            if (tall)
                x2 += d;
            else
                y2 -= d;
        }
    }
}

// ---- streams ------------------------------------------------------------------

void SaveStringToStream(TStream& stream, const std::string& s) {
    // This length prefix is the one LoadStringFromStream reads back.
    stream.WriteI32(std::int32_t(s.size()));
    stream.WriteBuffer(s.data(), std::int64_t(s.size()));
}

bool LoadStringFromStream(TStream& stream, std::string& s) {
    s.clear();
    std::int32_t len = 0;
    if (!OXReadI32(stream, len)) return false;
    // Zero and negative lengths both end with an empty string and true.
    if (len <= 0) return true;
    // Never allocate more than the stream can still deliver.
    const std::int64_t avail = stream.Remaining();
    // Example: length 1000 with 10 bytes left reads those 10 bytes and returns false.
    const std::int64_t n = std::min<std::int64_t>(len, avail);
    s.resize(size_t(n));
    const std::int64_t got = n > 0 ? stream.Read(s.data(), n) : 0;
    s.resize(size_t(got));
    return got == len;
}

void SafeStreamWrite(TStream& stream, std::atomic<bool>& aborting, const void* buffer, std::int64_t count) {
    if (count <= 0) return;
    std::int64_t written = 0;
    try {
        // A std::exception from Write counts as nothing written, so it sets the flag instead of
        // propagating.
        written = stream.Write(buffer, count);
    } catch (const std::exception&) {
        written = 0;
    }
    if (written != count) aborting.store(true);
}

std::int64_t _getfilesize(const std::string& name) {
    struct stat st {};
    // Both a failed stat and a directory give −1.
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return std::int64_t(st.st_size);
}

bool OXReadU8(TStream& s, std::uint8_t& v) { return s.Read(&v, 1) == 1; }

bool OXReadI32(TStream& s, std::int32_t& v) {
    std::uint8_t b[4];
    if (s.Read(b, 4) != 4) return false;
    // The bytes are assembled explicitly, so the result does not depend on the host's byte order.
    v = std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                     (std::uint32_t(b[3]) << 24));
    return true;
}

bool OXReadF64(TStream& s, double& v) {
    std::uint8_t b[8];
    if (s.Read(b, 8) != 8) return false;
    std::uint64_t u = 0;
    // b[7] is the most significant byte; memcpy then moves the 64 bits unchanged into the double.
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    std::memcpy(&v, &u, 8);
    return true;
}

}  // namespace ornel
