// Packed DIBs to and from bitmaps.
//
// A DIB comes from outside the process (the desktop clipboard, a capture
// driver), so every size in its header is checked against the block before
// anything is read or allocated.
#include "proc/oxdib.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/limits.h"
#include "proc/oxbmpcopy.h"

namespace ornel {

namespace {

// Reads four bytes as a little-endian unsigned value; the top byte is widened before its shift so
// a byte of 128 or more does not overflow a signed int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::int32_t I32(const std::uint8_t* p) { return std::int32_t(U32(p)); }
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Writes v as four little-endian bytes, lowest first.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

// Writes 3·width bytes in blue, green, red order; an unsupported bit count leaves `d` untouched.
// Palette depths index `pal` directly, so `pal` must have 2^bits entries.
void OXDecodeDIBRow(const std::uint8_t* s, int bits, int width, const TRGB* pal, const TOXChannelMask m[3],
                    std::uint8_t* d) {
    auto put = [&](int x, const TRGB& c) { std::memcpy(d + 3 * x, &c, 3); };
    switch (bits) {
        case 1:
            // Pixels are packed from the high bit down: x = 10 reads byte 1, shifted right by 7 −
            // 2 = 5.
            for (int x = 0; x < width; ++x) put(x, pal[(s[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 2:
            // x = 5 reads byte 1, shifted right by 6 − 2·1 = 4, then masked to two bits.
            for (int x = 0; x < width; ++x) put(x, pal[(s[x >> 2] >> (6 - 2 * (x & 3))) & 3]);
            break;
        case 4:
            // Even x takes the high nibble and odd x the low one.
            for (int x = 0; x < width; ++x) put(x, pal[(x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)]);
            break;
        case 8:
            for (int x = 0; x < width; ++x) put(x, pal[s[x]]);
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                const std::uint32_t px = U16(s + 2 * x);
                // Mask 2 (blue) fills the first byte and mask 0 (red) the third, matching the
                // blue, green, red byte order.
                d[3 * x] = m[2].Get(px), d[3 * x + 1] = m[1].Get(px), d[3 * x + 2] = m[0].Get(px);
            }
            break;
        case 24:
            std::memcpy(d, s, std::size_t(width) * 3);
            break;
        case 32:
            for (int x = 0; x < width; ++x) {
                const std::uint32_t px = U32(s + 4 * x);
                d[3 * x] = m[2].Get(px), d[3 * x + 1] = m[1].Get(px), d[3 * x + 2] = m[0].Get(px);
            }
            break;
        default:
            break;
    }
}

// Zero corners mean the full extent; x2 and y2 are clamped to at least x1 and y1, so reversed
// corners give an empty rectangle. Example: width 100, x1 = −5, x2 = 0 gives columns 0..99.
std::vector<std::uint8_t> _CopyBitmaptoDIB(const TBitmap& bitmap, int x1, int y1, int x2, int y2) {
    if (x2 == 0) x2 = bitmap.Width();
    if (y2 == 0) y2 = bitmap.Height();
    x1 = std::clamp(x1, 0, bitmap.Width());
    y1 = std::clamp(y1, 0, bitmap.Height());
    x2 = std::clamp(x2, x1, bitmap.Width());
    y2 = std::clamp(y2, y1, bitmap.Height());
    const int w = x2 - x1, h = y2 - y1;
    const TPixelFormat pf = bitmap.PixelFormat();
    const int bits = pf == pf1bit ? 1 : 24;
    const bool supported = (pf == pf1bit || pf == pf24bit) && w > 0 && h > 0;
    if (!supported) return {};
    const std::int64_t rowLen = supported ? _BitmapRowLen(w, bits) : 0;
    // The eight extra bytes hold the two four-byte colour-table entries of a 1-bit DIB.
    const std::size_t headerLen = 40 + (bits == 1 ? 8 : 0);
    // The block starts zeroed, so header fields not written stay 0: no compression and a full
    // colour table.
    std::vector<std::uint8_t> dib(headerLen + std::size_t(rowLen * (supported ? h : 0)), 0);
    std::uint8_t* p = dib.data();
    Put32(p, 40);
    Put32(p + 4, std::uint32_t(w));
    // A positive height marks the rows as bottom-up, which is why the loop below reads source rows
    // from the bottom.
    Put32(p + 8, std::uint32_t(h));
    p[12] = 1;  // planes
    p[14] = std::uint8_t(bits);
    // The image-size field at offset 20 is the padded row length times the row count.
    Put32(p + 20, std::uint32_t(rowLen * (supported ? h : 0)));
    if (bits == 1) Put32(p + 44, 0x00FFFFFF), p[47] = 0xFF;  // black, then white (FF FF FF FF)
    if (!supported) return dib;
    std::uint8_t* rows = dib.data() + headerLen;
    for (int i = 0; i < h; ++i) {
        // DIB row 0 is the rectangle's last bitmap row.
        const std::uint8_t* src = bitmap.ScanLine(y2 - 1 - i);
        std::uint8_t* dst = rows + std::size_t(i) * std::size_t(rowLen);
        if (bits == 24)
            std::memcpy(dst, src + 3 * std::size_t(x1), std::size_t(w) * 3);
        else
            _CopyBits(dst, src, 0, w, x1);
    }
    return dib;
}

// The header is parsed field by field at fixed little-endian offsets, so the block needs no
// alignment.
int _CopyDIB2Bitmap(const std::uint8_t* dib, std::size_t size, TBitmap& bitmap, const std::uint8_t* pixels,
                    std::size_t pixelsSize) {
    if (!dib || size < 40) return 0;
    const std::uint32_t headerSize = U32(dib);
    // The declared header must lie inside the block; later subtractions such as size − headerSize
    // rely on this.
    if (headerSize < 40 || headerSize > size) return 0;
    const std::int32_t width = I32(dib + 4);
    const std::int32_t rawHeight = I32(dib + 8);
    const int bitCount = U16(dib + 14);
    const std::uint32_t compression = U32(dib + 16);
    const std::uint32_t clrUsed = U32(dib + 32);
    // Excluding INT32_MIN keeps the negated height within the int range used by int(height).
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return 0;
    // A negative height marks the rows as stored top-down.
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -std::int64_t(rawHeight) : rawHeight;
    // Compressions above 3 other than the run-length ones name a YUV layout.
    if (compression > 3) {
        const TYUVCopy copy = OXYUVCopyFor(compression);
        if (!copy || OXCheckedImageSize(width, height, 24) < 0) return 0;
        const std::uint8_t* frame = pixels ? pixels : dib + headerSize;
        const std::size_t avail = pixels ? pixelsSize : size - headerSize;
        // Positive heights copy the frame from row 0 downward. Y41P and cyuv take the opposite
        // direction.
        bool topDown2 = rawHeight > 0;
        if (compression == OXFourCC("Y41P") || compression == OXFourCC("cyuv")) topDown2 = rawHeight < 0;
        // The frame is decoded into a separate bitmap, so a short frame leaves `bitmap` unchanged.
        TBitmap out(width, int(height), pf24bit);
        if (!copy(frame, avail, out, topDown2)) return 0;
        bitmap.Assign(std::move(out));
        // A header bit count of 0 is reported as 24.
        return bitCount > 0 ? bitCount : 24;
    }
    // Run-length data are not decoded here.
    if (compression != 0 && compression != 3) return 0;
    // Bit-field masks are accepted only with 16 or 32 bits per pixel.
    if (compression == 3 && bitCount != 16 && bitCount != 32) return 0;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return 0;
    // 1-bit DIBs whose two colours are black and white stay 1-bit; coloured ones become 24-bit.
    int outBits = bitCount == 1 ? 1 : 24;
    if (OXCheckedImageSize(width, height, outBits) < 0) return 0;

    // Colour table or channel masks follow the header.
    std::size_t pos = headerSize;
    std::vector<TRGB> palette;
    // The defaults are the 5-5-5 layout for 16 bits: 0x7FFF gives 31 in each channel, which scales
    // to 255.
    std::uint32_t maskBits[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32) maskBits[0] = 0xFF0000, maskBits[1] = 0xFF00, maskBits[2] = 0xFF;
    if (bitCount <= 8) {
        // Example: a 4-bit DIB with clrUsed 0 reads 16 entries, 64 bytes. A clrUsed above 2^bits
        // is rejected.
        const std::uint32_t maxColors = 1u << bitCount;
        const std::uint32_t n = clrUsed ? clrUsed : maxColors;
        // The product is taken in 64 bits so a huge clrUsed cannot wrap around and pass the check.
        if (n > maxColors || std::uint64_t(n) * 4 > size - pos) return 0;
        // 2^bits entries, zeroed: an index past the table reads black.
        palette.assign(maxColors, TRGB{});
        for (std::uint32_t i = 0; i < n; ++i)
            palette[i] = TRGB{dib[pos + 4 * i], dib[pos + 4 * i + 1], dib[pos + 4 * i + 2]};
        pos += std::size_t(n) * 4;
    } else if (compression == 0 && clrUsed > 0) {
        // A colour table after a 16-, 24- or 32-bit header is only a hint: skip it.
        if (std::uint64_t(clrUsed) * 4 > size - pos) return 0;
        pos += std::size_t(clrUsed) * 4;
    } else if (compression == 3) {
        // A header of 52 bytes or more holds the masks at offsets 40..51, so pos stays at the end
        // of the header.
        if (headerSize >= 52) {
            // The masks are part of a larger header.
            for (int i = 0; i < 3; ++i) maskBits[i] = U32(dib + 40 + 4 * i);
        } else {
            // With a 40-byte header the three masks follow it as 12 extra bytes.
            if (size - pos < 12) return 0;
            for (int i = 0; i < 3; ++i) maskBits[i] = U32(dib + pos + 4 * i);
            pos += 12;
        }
    }
    const std::int64_t srcRowLen = _BitmapRowLen(width, bitCount);
    const std::uint8_t* data = pixels ? pixels : dib + pos;
    const std::size_t avail = pixels ? pixelsSize : size - pos;
    // Every row must lie inside the available bytes before the bitmap is allocated.
    if (std::uint64_t(srcRowLen) * std::uint64_t(height) > avail) return 0;

    auto isBlack = [](const TRGB& c) { return c.r == 0 && c.g == 0 && c.b == 0; };
    auto isWhite = [](const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; };
    // A 1-bit palette always has exactly two entries here, so indexes 0 and 1 are valid.
    if (bitCount == 1 &&
        !((isBlack(palette[0]) && isWhite(palette[1])) || (isWhite(palette[0]) && isBlack(palette[1]))))
        outBits = 24;
    // This is the first change to `bitmap`; every failure return comes before it.
    bitmap.Allocate(width, int(height), outBits == 1 ? pf1bit : pf24bit);
    const TOXChannelMask masks[3] = {TOXChannelMask(maskBits[0]), TOXChannelMask(maskBits[1]),
                                     TOXChannelMask(maskBits[2])};
    // A 1-bit DIB whose first colour is the brighter one stores white as 0.
    const bool invert1 = bitCount == 1 && _RGBToGray(palette[0]) > _RGBToGray(palette[1]);
    for (std::int64_t i = 0; i < height; ++i) {
        const std::uint8_t* s = data + std::size_t(i * srcRowLen);
        // In a bottom-up DIB the first stored row goes to the last bitmap row.
        std::uint8_t* d = bitmap.ScanLine(int(topDown ? i : height - 1 - i));
        if (outBits == 1) {
            std::memcpy(d, s, std::size_t(bitmap.RowLen()));
            if (invert1)
                for (int k = 0; k < bitmap.RowLen(); ++k) d[k] = std::uint8_t(~d[k]);
        } else {
            OXDecodeDIBRow(s, bitCount, width, palette.data(), masks, d);
        }
    }
    return bitCount;
}

// The whole DIB is decoded, the source rectangle is cut out, and the cut-out is stretched onto the
// destination.
bool DrawDibDrawEmu(std::uintptr_t drawDib, TCanvas& canvas, int destX, int destY, int destWidth, int destHeight,
                    const std::uint8_t* dib, std::size_t size, int srcX, int srcY, int srcWidth, int srcHeight) {
    if (drawDib != 0) return false;
    TBitmap whole;
    if (_CopyDIB2Bitmap(dib, size, whole) == 0) return false;
    TBitmap part;
    // The cut-out runs from (srcX, srcY) to (srcX + srcWidth, srcY + srcHeight).
    _CopyBitmapRect(whole, part, srcX, srcY, srcX + srcWidth, srcY + srcHeight);
    canvas.StretchDraw(Rect(destX, destY, destX + destWidth, destY + destHeight), part);
    return true;
}

// Matching depths copy raw bytes or bits. The only conversion is 1-bit bitmap to 24-bit block, and
// only when toBlock is set.
void OXBitmapMapXCopy(TBitmap& bitmap, int bx, int by, std::uint8_t* block, int blockWidth, int blockHeight,
                      int blockBits, int x, int y, int width, int height, bool toBlock) {
    const int bbits = bitmap.BitsPerPixel();
    if (!block || bitmap.Empty() || blockWidth <= 0 || blockHeight <= 0) return;
    if ((bbits != 1 && bbits != 8 && bbits != 24) || (blockBits != 1 && blockBits != 8 && blockBits != 24)) return;
    const bool expand = toBlock && bbits == 1 && blockBits == 24;
    if (bbits != blockBits && !expand) return;
    // Clip the rectangle to the bitmap and to the block.
    if (bx < 0) width += bx, x -= bx, bx = 0;
    if (by < 0) height += by, y -= by, by = 0;
    if (x < 0) width += x, bx -= x, x = 0;
    if (y < 0) height += y, by -= y, y = 0;
    // Caps the width at the right edges of both the bitmap and the block.
    width = std::min({width, bitmap.Width() - bx, blockWidth - x});
    height = std::min({height, bitmap.Height() - by, blockHeight - y});
    if (width <= 0 || height <= 0) return;
    const std::int64_t blockRow = _BitmapRowLen(blockWidth, blockBits);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* b = bitmap.ScanLine(by + r);
        // The block is bottom-up: with blockHeight 100, block row 0 is stored at index 99.
        std::uint8_t* m = block + std::size_t(blockHeight - 1 - (y + r)) * std::size_t(blockRow);
        if (expand) {
            for (int c = 0; c < width; ++c) {
                const int sx = bx + c;
                // A set bit becomes white and a clear bit black; the bitmap's bits are read from
                // the high bit down.
                std::memset(m + 3 * std::size_t(x + c), ((b[sx >> 3] >> (7 - (sx & 7))) & 1) ? 0xFF : 0x00, 3);
            }
        } else if (bbits == 1) {
            if (toBlock)
                _CopyBits(m, b, x, width, bx);
            else
                _CopyBits(b, m, bx, width, x);
        } else {
            // bpp is 1 or 3 here, because both depths are equal and 8 or 24.
            const std::size_t bpp = std::size_t(bbits / 8);
            if (toBlock)
                std::memcpy(m + x * bpp, b + bx * bpp, std::size_t(width) * bpp);
            else
                std::memcpy(b + bx * bpp, m + x * bpp, std::size_t(width) * bpp);
        }
    }
}

// Forwards every argument unchanged to _CopyDIB2Bitmap.
int _OXCopyDIB2Bitmap2(const std::uint8_t* dib, std::size_t size, TBitmap& bitmap, const std::uint8_t* pixels,
                       std::size_t pixelsSize) {
    return _CopyDIB2Bitmap(dib, size, bitmap, pixels, pixelsSize);
}

}  // namespace ornel
