// Basic host types: pixel formats, colours, points and rectangles.
#pragma once

#include <cstdint>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Host colour value 0x00BBGGRR (red in the low byte). Negative values are
// system colours, resolved by ColorToRGB.
using TColor = std::int32_t;

struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Half-open rectangle: Left <= x < Right, Top <= y < Bottom.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
inline TPoint Point(int x, int y) { return TPoint{x, y}; }

}  // namespace ornel
ORNEL_PUBLIC_END
