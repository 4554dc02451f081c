// YUV video frames to 24-bit bitmaps, and row depth conversion.
//
// Frames come from capture devices, so each copy first computes how many
// bytes its layout needs for the bitmap's size and refuses a shorter frame.
// Groups of 2, 4 or 8 pixels are clipped at the right edge, and planar
// chroma lookups are clamped to the planes, so odd sizes stay in bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "proc/oxdib.h"

namespace ornel {

// Converts one studio-range YUV sample to B, G, R bytes. Luma is offset by 16 and scaled by 1.164,
// and chroma is centred on 128. Each sum is rounded to nearest and passed through blimit. Example:
// Y = 235 with U = V = 128 gives y = 254.9, so all three channels round to 255; Y = 16 gives 0.
void YUV2RGB(int Y, int U, int V, TRGB& rgb) {
    const double y = 1.164 * (Y - 16), u = U - 128, v = V - 128;
    rgb.b = blimit(int(std::nearbyint(y + 2.018 * u)));
    rgb.g = blimit(int(std::nearbyint(y - 0.813 * v - 0.391 * u)));
    rgb.r = blimit(int(std::nearbyint(y + 1.596 * v)));
}

namespace {

bool Ready(const TBitmap& b) { return b.PixelFormat() == pf24bit && !b.Empty(); }

// Maps frame row i to a scanline. Top-down frames keep the order; otherwise row 0 lands on the
// last scanline, so for h = 480, i = 0 writes scanline 479.
std::uint8_t* RowFor(TBitmap& b, int i, bool topDown) { return b.ScanLine(topDown ? i : b.Height() - 1 - i); }

// Drops pixels at x ≥ w, so the last group of a packed row may overhang an odd width. The 3 bytes
// copied are the TRGB that YUV2RGB filled.
void Put(std::uint8_t* row, int x, int w, int Y, int U, int V) {
    if (x >= w) return;
    TRGB c;
    YUV2RGB(Y, U, V, c);
    std::memcpy(row + 3 * x, &c, 3);
}

// Planar: a Y plane of w × h, then two chroma planes of (w / s) × (h / s).
bool Planar(const std::uint8_t* f, std::size_t size, TBitmap& b, bool topDown, int s, bool uFirst) {
    if (!Ready(b)) return false;
    const std::size_t w = std::size_t(b.Width()), h = std::size_t(b.Height());
    // Chroma sizes truncate, and the size check uses the truncated planes: w = 5, h = 3, s = 2
    // gives cw = 2 and ch = 1, so it needs 15 + 4 = 19 bytes.
    const std::size_t cw = w / s, ch = h / s;
    if (size < w * h + 2 * cw * ch) return false;
    const std::uint8_t* Yp = f;
    const std::uint8_t* p1 = f + w * h;
    const std::uint8_t* p2 = p1 + cw * ch;
    // The two chroma planes are the same size; uFirst only decides which one is U (I420 stores U
    // first, YV12 and YVU9 store V first).
    const std::uint8_t* Up = uFirst ? p1 : p2;
    const std::uint8_t* Vp = uFirst ? p2 : p1;
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* row = RowFor(b, int(y), topDown);
        // The chroma row is clamped to the last plane row, so an odd height stays in bounds: h =
        // 5, s = 2 gives ch = 2, and row 4 reads chroma row 1 instead of 2.
        const std::size_t cy = std::min(y / s, ch ? ch - 1 : 0);
        for (std::size_t x = 0; x < w; ++x) {
            int U = 128, V = 128;
            // A chroma plane of zero width or height (an image narrower or shorter than s) has
            // nothing to read, so the pixel takes neutral chroma 128 and its colour comes from
            // luma alone.
            if (cw && ch) {
                const std::size_t ci = cy * cw + std::min(x / s, cw - 1);
                U = Up[ci];
                V = Vp[ci];
            }
            Put(row, int(x), int(w), Yp[y * w + x], U, V);
        }
    }
    return true;
}

// Packed: groups of `px` pixels in `bytes` bytes, read continuously.
template <typename Decode>
bool Packed(const std::uint8_t* f, std::size_t size, TBitmap& b, bool topDown, int px, int bytes, Decode decode) {
    if (!Ready(b)) return false;
    const int w = b.Width(), h = b.Height();
    // Groups per row round up, so a width that is not a multiple of px still reads a whole last
    // group: w = 5, px = 2 gives 3 groups, and Put drops the sixth pixel.
    const std::size_t groups = (std::size_t(w) + px - 1) / px;
    // Checks size ≥ bytes × groups × h by dividing instead of multiplying, so the product cannot
    // overflow. For w = 640 in 2-pixel, 4-byte groups and h = 480 it needs 320 × 4 × 480 = 614400
    // bytes.
    if (size / std::size_t(bytes) / groups < std::size_t(h)) return false;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = RowFor(b, y, topDown);
        // f keeps advancing across rows, so rows are taken as packed back to back with no padding
        // between them.
        for (std::size_t g = 0; g < groups; ++g, f += bytes) decode(f, row, int(g) * px, w);
    }
    return true;
}

}  // namespace

// 2 × 2 chroma subsampling with the U plane before V.
bool _CopyI420ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) { return Planar(f, n, b, t, 2, true); }
bool _CopyYV12ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Planar(f, n, b, t, 2, false);
}
// 4 × 4 chroma subsampling with the V plane before U.
bool _CopyYVU9ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Planar(f, n, b, t, 4, false);
}

// Byte order per 2 pixels is Y0 U Y1 V; both pixels share U and V.
bool _CopyYUY2ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 2, 4, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        Put(row, x, w, g[0], g[1], g[3]);
        Put(row, x + 1, w, g[2], g[1], g[3]);
    });
}

// Byte order per 2 pixels is U Y0 V Y1.
bool _CopyUYVYToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 2, 4, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        Put(row, x, w, g[1], g[0], g[2]);
        Put(row, x + 1, w, g[3], g[0], g[2]);
    });
}

// Byte order per 2 pixels is Y0 V Y1 U.
bool _CopyYVYUToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 2, 4, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        Put(row, x, w, g[0], g[3], g[1]);
        Put(row, x + 1, w, g[2], g[3], g[1]);
    });
}

// Four pixels in 6 bytes: U Y0 Y1 V Y2 Y3, all sharing one U and V.
bool _CopyIYU1ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 4, 6, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        const int Ys[4] = {g[1], g[2], g[4], g[5]};
        for (int i = 0; i < 4; ++i) Put(row, x + i, w, Ys[i], g[0], g[3]);
    });
}

// One pixel in 3 bytes: U Y V.
bool _CopyIYU2ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 1, 3,
                  [](const std::uint8_t* g, std::uint8_t* row, int x, int w) { Put(row, x, w, g[1], g[0], g[2]); });
}

// Four pixels in 4 bytes: Y0 U Y1 V, with each luma sample used for two neighbouring pixels.
bool _CopyY211ToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 4, 4, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        const int Ys[4] = {g[0], g[0], g[2], g[2]};
        for (int i = 0; i < 4; ++i) Put(row, x + i, w, Ys[i], g[1], g[3]);
    });
}

// Eight pixels in 12 bytes. Bytes 0 and 2 give the chroma of pixels 0–3, whose luma is at bytes 1,
// 3, 5 and 7. Bytes 4 and 6 give the chroma of pixels 4–7, whose luma is at bytes 8–11.
bool _CopyY41PToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 8, 12, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        for (int i = 0; i < 4; ++i) Put(row, x + i, w, g[1 + 2 * i], g[0], g[2]);
        for (int i = 0; i < 4; ++i) Put(row, x + 4 + i, w, g[8 + i], g[4], g[6]);
    });
}

bool _CopyCLJRToBitmap(const std::uint8_t* f, std::size_t n, TBitmap& b, bool t) {
    return Packed(f, n, b, t, 4, 4, [](const std::uint8_t* g, std::uint8_t* row, int x, int w) {
        // The four bytes are assembled as a little-endian word whatever the host's byte order. V
        // is bits 0–5, U is bits 6–11, and the four 5-bit luma values follow from bit 12.
        const std::uint32_t v = g[0] | (g[1] << 8) | (g[2] << 16) | (std::uint32_t(g[3]) << 24);
        const int V = int(v & 63), U = int((v >> 6) & 63);
        // 5-bit luma and 6-bit chroma are used as they are, unscaled.
        for (int i = 0; i < 4; ++i) Put(row, x + i, w, int((v >> (12 + 5 * i)) & 31), U, V);
    });
}

// Picks the copier for a FourCC code by comparing it with OXFourCC of each name. Aliases share one
// copier, and an unknown code gives nullptr, which a caller must check before calling.
TYUVCopy OXYUVCopyFor(std::uint32_t c) {
    if (c == OXFourCC("I420") || c == OXFourCC("IYUV")) return _CopyI420ToBitmap;
    if (c == OXFourCC("YV12")) return _CopyYV12ToBitmap;
    if (c == OXFourCC("YVU9")) return _CopyYVU9ToBitmap;
    if (c == OXFourCC("YUY2") || c == OXFourCC("YUNV")) return _CopyYUY2ToBitmap;
    if (c == OXFourCC("UYVY") || c == OXFourCC("UYNV") || c == OXFourCC("cyuv")) return _CopyUYVYToBitmap;
    if (c == OXFourCC("YVYU")) return _CopyYVYUToBitmap;
    if (c == OXFourCC("IYU1")) return _CopyIYU1ToBitmap;
    if (c == OXFourCC("IYU2")) return _CopyIYU2ToBitmap;
    if (c == OXFourCC("Y211")) return _CopyY211ToBitmap;
    if (c == OXFourCC("Y41P")) return _CopyY41PToBitmap;
    if (c == OXFourCC("CLJR")) return _CopyCLJRToBitmap;
    return nullptr;
}

// Converts one row of count pixels from sb to db bits per pixel and returns the bytes written to
// d. It returns 0 for an unsupported pair, for count ≤ 0, and whenever db is 32, even after
// copying.
int _ConvertXBitsToYBits(const std::uint8_t* s, std::uint8_t* d, int sb, int db, int count, const TRGB* palette,
                         int paletteCount, const std::function<int(const TRGB&)>& toIndex) {
    if (count <= 0) return 0;
    // Packed row sizes: 1-bit rows hold 8 pixels a byte and 4-bit rows 2, so count = 10 gives 2
    // and 5 bytes. An unknown depth gives 0.
    auto rowLen = [count](int bits) -> int {
        switch (bits) {
            case 1:
                return (count + 7) / 8;
            case 4:
                return (count + 1) / 2;
            case 8:
                return count;
            case 24:
                return 3 * count;
            case 32:
                return 4 * count;
            default:
                return 0;
        }
    };
    // Reads pixel x's palette index. 1-bit pixels are taken most significant bit first (x = 3 is
    // bit 4 of s[0]), and 4-bit pixels high nibble first; any other sb reads a whole byte.
    auto index = [&](int x) -> int {
        switch (sb) {
            case 1:
                return (s[x >> 3] >> (7 - (x & 7))) & 1;
            case 4:
                return (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
            default:
                return s[x];
        }
    };
    if (sb == db) {
        const int n = rowLen(sb);
        if (n) std::memcpy(d, s, std::size_t(n));
        return db == 32 ? 0 : n;
    }
    const int out = db == 32 ? 0 : rowLen(db);
    // Index rows are zeroed first because the loops below OR bits and nibbles into them. An
    // unsupported pair therefore still leaves a cleared 1-, 4- or 8-bit row.
    if (db == 1 || db == 4 || db == 8) std::memset(d, 0, std::size_t(rowLen(db)));
    // Widening 1- or 4-bit indexes to 4 or 8 bits keeps each value unchanged; sb < db excludes
    // narrowing to 4 bits.
    if ((sb == 1 || sb == 4 || sb == 8) && (db == 4 || db == 8) && sb < db) {
        for (int x = 0; x < count; ++x) {
            const int i = index(x);
            if (db == 8)
                d[x] = std::uint8_t(i);
            else
                d[x >> 1] |= std::uint8_t((x & 1) ? i : i << 4);
        }
        return out;
    }
    // Going from 8 to 1 bit keeps only the low bit of each index, with no palette lookup: index 6
    // becomes 0 and index 7 becomes 1.
    if (sb == 8 && db == 1) {
        for (int x = 0; x < count; ++x)
            if (s[x] & 1) d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        return out;
    }
    if ((sb == 1 || sb == 4 || sb == 8) && db == 24) {
        for (int x = 0; x < count; ++x) {
            const int i = index(x);
            // An index past the palette reads black instead of memory beyond it.
            const TRGB c = (palette && i < paletteCount) ? palette[i] : TRGB{};
            std::memcpy(d + 3 * x, &c, 3);
        }
        return out;
    }
    if (sb == 24 && (db == 4 || db == 8)) {
        // Without a toIndex callback, nothing is written beyond the zeroed row and 0 is returned.
        // Callback results are clamped to the destination's index range.
        if (!toIndex) return 0;
        for (int x = 0; x < count; ++x) {
            TRGB c;
            std::memcpy(&c, s + 3 * x, 3);
            const int i = std::clamp(toIndex(c), 0, db == 4 ? 15 : 255);
            if (db == 8)
                d[x] = std::uint8_t(i);
            else
                d[x >> 1] |= std::uint8_t((x & 1) ? i : i << 4);
        }
        return out;
    }
    // Going from 32 to 24 bits keeps the first three bytes of each pixel and drops the fourth.
    if (sb == 32 && db == 24) {
        for (int x = 0; x < count; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
        return out;
    }
    return 0;
}

}  // namespace ornel
