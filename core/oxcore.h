// Core types and helpers shared by every part of the library: the colour
// record, the progress and abort record, bit, size, 64-bit and geometry
// helpers, and the stream helpers of the library's own stream forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../host/bitmap.h"
#include "../host/component.h"
#include "../host/stream.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// One 24-bit pixel and one palette entry: blue, green, red (lowest address first).
#pragma pack(push, 1)
struct TRGB {
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3, "TRGB must be packed to 3 bytes");

// ---- progress and abort ---------------------------------------------------

enum TOXJob { oxjNOTHING, oxjGENERALPROCESSING, oxjVIDEOCAP_CONNECTING };

using TOXProgressEvent = std::function<void(TObject* Sender, int per)>;
using TOXJobEvent = std::function<void(TObject* Sender, TOXJob job, int per)>;

// Progress and abort record. The caller fills OnProgress, Sender and
// Aborting (and Done/Total when it chains several passes); the routine fills
// Scale. Aborting may be set from another thread; routines only ever set it.
struct TProgressRec {
    TOXProgressEvent OnProgress;
    TObject* Sender = nullptr;
    int Done = 0;
    int Total = 0;
    double Scale = 0;
    std::atomic<bool>* Aborting = nullptr;
    // Why the operation stopped: set together with Aborting by OXAbort.
    std::string AbortReason;
    // Units of the current pass (set by OXProgressBegin).
    int Units = 0;
    // What a successful read or write could not keep (16-bit samples reduced
    // to 8 bits, an alpha channel dropped): one sentence each, added by OXWarn.
    std::vector<std::string> Warnings;
};

// Prepares `rec` for a loop over `units` rows or units: Scale = 100 / units,
// or 100 / (Total × units) when Total > 0 (several passes, Done counting them).
void OXProgressBegin(TProgressRec& rec, int units);
// Reports unit `k` done (percent truncated, never above 100, only when
// OnProgress is set) and returns true when the operation must stop.
bool OXProgressStep(TProgressRec& rec, int k);
// Ends a pass of a several-pass operation (Done + 1).
void OXProgressEndPass(TProgressRec& rec);
// Sets the abort flag and, when none was given before, the reason a caller can show.
void OXAbort(TProgressRec& rec, const std::string& reason);
// Notes something the operation could not keep, once per distinct text.
void OXWarn(TProgressRec& rec, const std::string& warning);
inline bool OXAborting(const TProgressRec& rec) {
    return rec.Aborting && rec.Aborting->load(std::memory_order_relaxed);
}

// ---- colour helpers -------------------------------------------------------

inline TRGB CreateRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGB{b, g, r}; }
inline TColor TRGB2TColor(const TRGB& c) { return TColor(c.r | (c.g << 8) | (c.b << 16)); }
inline TColor RGB2TColor(int r, int g, int b) { return TColor((r & 255) | ((g & 255) << 8) | ((b & 255) << 16)); }
TRGB TColor2TRGB(TColor color);
// Integer luminance (r·21 + g·71 + b·7) div 100: white gives 252.
inline int _RGBToGray(const TRGB& c) { return (c.r * 21 + c.g * 71 + c.b * 7) / 100; }
inline bool EqualRGB(const TRGB& a, const TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline double dmin(double a, double b) { return a < b ? a : b; }
inline double dmax(double a, double b) { return a > b ? a : b; }
inline int ilimit(int v, int lo, int hi) { return imin(imax(v, lo), hi); }
inline std::uint8_t blimit(int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline void iswap(int& a, int& b) {
    int t = a;
    a = b;
    b = t;
}
inline void bswap(std::uint8_t& a, std::uint8_t& b) {
    std::uint8_t t = a;
    a = b;
    b = t;
}
// Orders the corners so that x1 <= x2 and y1 <= y2.
void OrdCor(int& x1, int& y1, int& x2, int& y2);

// ---- bit and size helpers -------------------------------------------------

// Row length padded to 4 bytes: ((width × bits + 31) shr 5) shl 2, in 64 bits.
inline std::int64_t _BitmapRowLen(std::int64_t width, int bits) { return ((width * bits + 31) >> 5) << 2; }
int _Pixelformat2BitCount(TPixelFormat pf);
TPixelFormat _Bitcount2Pixelformat(int bits);
int _GetBitCount(std::uint32_t v);
int _NColToBitsPixel(int ncolors);
std::int32_t _GetNumCol(int bitsPerSample, int samples);
void ReverseBitsB(std::uint8_t& b);
std::uint32_t ReverseBits(std::uint32_t& d);
inline std::uint16_t OXSwapWord(std::uint16_t w) { return std::uint16_t((w >> 8) | (w << 8)); }
inline std::uint32_t OXSwapDWord(std::uint32_t d) {
    return (d >> 24) | ((d >> 8) & 0xFF00) | ((d << 8) & 0xFF0000) | (d << 24);
}
void OXMul64(std::uint32_t a, std::uint32_t b, std::uint32_t& lo, std::uint32_t& hi);
bool OXAdd64(std::uint32_t lo1, std::uint32_t hi1, std::uint32_t lo2, std::uint32_t hi2, std::uint32_t& lo,
             std::uint32_t& hi);
bool OXGreater64(std::uint32_t lo1, std::uint32_t hi1, std::uint32_t lo2, std::uint32_t hi2);
long double OXPower(long double base, long double exponent);
int OXFloor(double x);
bool OXMMXSupported();

// ---- geometry helpers -----------------------------------------------------

double _DistPoint2Point(int x1, int y1, int x2, int y2);
// Distance from the infinite line through the two points; the distance to the
// point itself when both points coincide.
double _DistPoint2Line(int x, int y, int x1, int y1, int x2, int y2);
double _DistPoint2Seg(int x, int y, int x1, int y1, int x2, int y2);
inline bool _InRect(int x, int y, int x1, int y1, int x2, int y2) { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
bool _InRectO(int x, int y, int x1, int y1, int x2, int y2);
bool _RectXRect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
int _RectPRect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
void _CastPolySelCC(int x1, int y1, int& x2, int& y2);

// ---- stream and file helpers ----------------------------------------------

void SaveStringToStream(TStream& stream, const std::string& s);
// Reads a 32-bit length and that many bytes. A negative length gives an empty
// string; a length beyond the bytes left in the stream reads what is there
// and returns false (as does a short length field).
bool LoadStringFromStream(TStream& stream, std::string& s);
// Writes `count` bytes; sets `aborting` when the stream takes fewer (never clears it).
void SafeStreamWrite(TStream& stream, std::atomic<bool>& aborting, const void* buffer, std::int64_t count);
// Size in bytes of the named file, or −1 when it cannot be examined.
std::int64_t _getfilesize(const std::string& name);

// Little-endian readers for the library's own stream forms: false on a short read.
bool OXReadU8(TStream& s, std::uint8_t& v);
bool OXReadI32(TStream& s, std::int32_t& v);
bool OXReadF64(TStream& s, double& v);

}  // namespace ornel
ORNEL_PUBLIC_END
