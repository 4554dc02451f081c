// Packed device-independent bitmaps (the clipboard and video-frame format:
// a 40-byte header, a colour table or three channel masks, then the rows)
// to and from bitmaps; YUV video frame layouts to 24-bit bitmaps; row depth
// conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// A bit-field channel mask of a 16- or 32-bit pixel: where the channel
// starts, how many bits it has, and its value scaled to 8 bits by repeating
// its bits (5-bit v gives v·8 + v/4, so a full channel gives 255), as other
// readers of these files do.
struct TOXChannelMask {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit TOXChannelMask(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    std::uint8_t Get(std::uint32_t px) const {
        if (!bits) return 0;
        const std::uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return std::uint8_t(v >> (bits - 8));
        std::uint32_t out = 0;
        for (int s = 8 - bits; s > -bits; s -= bits) out |= s >= 0 ? v << s : v >> -s;
        return std::uint8_t(out);
    }
};

// Decodes one row of `width` pixels of a device-independent bitmap of 1, 2,
// 4, 8 (through `palette`, 2^bits entries), 16 or 32 (through the masks) or
// 24 bits per pixel into 24-bit pixels.
void OXDecodeDIBRow(const std::uint8_t* src, int bits, int width, const TRGB* palette, const TOXChannelMask masks[3],
                    std::uint8_t* dst);

// The packed DIB of the rectangle x1..x2−1, y1..y2−1 (x2 = 0: width, y2 = 0:
// height) of a 24- or 1-bit bitmap: header, for 1 bit a two-entry colour
// table (black, white), rows bottom-up. Other formats, and an empty
// rectangle, give an empty block (nothing to put on a clipboard).
std::vector<std::uint8_t> _CopyBitmaptoDIB(const TBitmap& bitmap, int x1, int y1, int x2, int y2);

// Decodes a packed DIB of `size` bytes into a 1-bit (source bit count 1) or
// 24-bit bitmap and returns the DIB's bit count. `pixels`/`pixelsSize`, when
// given, hold the rows instead of the bytes after the header. Everything is
// checked against the block sizes first; a DIB that fails the checks (or an
// RLE one) returns 0 and leaves the bitmap unchanged.
int _CopyDIB2Bitmap(const std::uint8_t* dib, std::size_t size, TBitmap& bitmap, const std::uint8_t* pixels = nullptr,
                    std::size_t pixelsSize = 0);

// Draws the source rectangle of a packed DIB stretched onto the destination
// rectangle of a canvas (unfiltered, source copy). `drawDib` is a drawing
// handle of the platform; 0 (the only value the library passes) draws here,
// any other value draws nothing. False when the DIB cannot be decoded.
bool DrawDibDrawEmu(std::uintptr_t drawDib, TCanvas& canvas, int destX, int destY, int destWidth, int destHeight,
                    const std::uint8_t* dib, std::size_t size, int srcX, int srcY, int srcWidth, int srcHeight);

// Copies a rectangle between a bitmap (1, 8 or 24 bits) and a memory block
// laid out as a bottom-up device-independent bitmap of blockBits (1, 8 or
// 24) per pixel: toBlock copies bitmap (bx, by) → block (x, y), else the
// reverse. From a 1-bit bitmap into a 24-bit block each bit becomes black
// or white. The rectangle is clipped to both; other depth pairs copy nothing.
void OXBitmapMapXCopy(TBitmap& bitmap, int bx, int by, std::uint8_t* block, int blockWidth, int blockHeight,
                      int blockBits, int x, int y, int width, int height, bool toBlock);

// The same contract, rendered by the general DIB renderer (identical here).
int _OXCopyDIB2Bitmap2(const std::uint8_t* dib, std::size_t size, TBitmap& bitmap, const std::uint8_t* pixels = nullptr,
                       std::size_t pixelsSize = 0);

// ITU-R BT.601 video levels to RGB: y = 1.164·(Y − 16), u = U − 128,
// v = V − 128; blue = y + 2.018u, green = y − 0.813v − 0.391u, red = y + 1.596v,
// each rounded and clamped.
void YUV2RGB(int Y, int U, int V, TRGB& rgb);

// YUV frame copies into a 24-bit bitmap whose size is already set. `topDown`
// writes rows from row 0 downward, else from the last row upward. Each
// returns false (bitmap untouched) when the frame is shorter than the layout
// needs for that size. Every pixel of every row is converted; groups that
// pass the right edge are clipped.
bool _CopyI420ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyYV12ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyYVU9ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyYUY2ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyUYVYToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyYVYUToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyIYU1ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyIYU2ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyY211ToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyY41PToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);
bool _CopyCLJRToBitmap(const std::uint8_t* frame, std::size_t size, TBitmap& bitmap, bool topDown);

// Chooses the YUV copy for a four-character code ('I420', 'YUY2', ...); null when unknown.
using TYUVCopy = bool (*)(const std::uint8_t*, std::size_t, TBitmap&, bool);
TYUVCopy OXYUVCopyFor(std::uint32_t fourcc);
constexpr std::uint32_t OXFourCC(const char (&c)[5]) {
    return std::uint32_t(std::uint8_t(c[0])) | (std::uint32_t(std::uint8_t(c[1])) << 8) |
           (std::uint32_t(std::uint8_t(c[2])) << 16) | (std::uint32_t(std::uint8_t(c[3])) << 24);
}

// Converts one row of `count` pixels between 1, 4, 8, 24 and 32 bits per
// pixel and returns the destination row length in bytes (0 for pairs it
// does not convert). Indexes look up `palette` (an index past the palette
// gives black); 24 to 4 or 8 bits asks `toIndex` for each pixel's index.
int _ConvertXBitsToYBits(const std::uint8_t* source, std::uint8_t* dest, int sourceBits, int destBits, int count,
                         const TRGB* palette, int paletteCount,
                         const std::function<int(const TRGB&)>& toIndex = nullptr);

}  // namespace ornel
ORNEL_PUBLIC_END
