// Pixel helpers shared by the processing routines (byte-order swaps, 1-bit
// pixel access) and the two exact colour spaces every colour routine uses:
// the integer HSV space (H 0..359, S and V 0..99) and the real HSL space
// (H, S, L in 0..1).
#pragma once

#include <cstdint>

#include "../core/oxcore.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Swaps the first and third byte of each of `count` 3-byte pixels in place
// (blue-green-red to red-green-blue and back). Nothing happens for count <= 0.
void _RGB2BGR(std::uint8_t* buffer, int count);
// Copies `count` 3-byte pixels from source to dest, swapping the first and
// third byte of each in the copy. The two buffers may be the same.
void _CopyBGR_RGB(std::uint8_t* dest, const std::uint8_t* source, int count);

// Pixel x of a 1-bit row (most significant bit = leftmost pixel): 1 when the
// bit is set (white), else 0.
inline int _GetPixelbw(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
// Sets pixel x of a 1-bit row when value is non-zero, clears it otherwise.
inline void _SetPixelbw(std::uint8_t* row, int x, int value) {
    const std::uint8_t mask = std::uint8_t(0x80 >> (x & 7));
    if (value)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= std::uint8_t(~mask);
}

// Integer HSV. Each channel is first scaled to 0..99 (round(c / 255 × 99));
// V is the largest scaled channel, S = (V − min) × 99 div V, H in degrees
// 0..359 (0 for a grey). Divisions truncate toward zero.
void RGB2HSV(const TRGB& rgb, int& H, int& S, int& V);
// The inverse: H is clamped to 0..359 (hue does not wrap), S and V to 0..99;
// each channel of the result is round(c / 99 × 255).
void HSV2RGB(TRGB& rgb, int H, int S, int V);

// Real HSL: H in 0..1 (exclusive), S and L in 0..1.
void RGB2HSL(const TRGB& rgb, double& H, double& S, double& L);
// The inverse: H, S and L are clamped to 0..1 (hue does not wrap; a NaN counts
// as 0) and each channel is rounded to the nearest level, so that
// RGB2HSL followed by HSL2RGB gives back every colour unchanged.
void HSL2RGB(TRGB& rgb, double H, double S, double L);

}  // namespace ornel
ORNEL_PUBLIC_END
