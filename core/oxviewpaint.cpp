// The image view's picture: background styles, nearest-pixel stretch,
// inverted selection, grid.
#include "core/oxviewpaint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/oxscreen.h"
#include "core/oxshadow.h"
#include "host/canvas.h"
#include "host/color.h"

namespace ornel {

namespace {

// Writes pixels of a 24- or 32-bit bitmap by client coordinates.
struct Target {
    // The bitmap written to; the Target keeps only a reference, so the bitmap must outlive it.
    TBitmap& b;
    int bpp;
    // Any format other than pf32bit is handled as 3 bytes a pixel, so only 24- and 32-bit bitmaps
    // are written correctly.
    explicit Target(TBitmap& t) : b(t), bpp(t.PixelFormat() == pf32bit ? 4 : 3) {}
    int W() const { return b.Width(); }
    int H() const { return b.Height(); }
    // Byte address of pixel (x, y) is the start of scan line y plus x·bpp. There is no bounds
    // check here; Put, Invert and Fill check before calling it.
    std::uint8_t* At(int x, int y) { return b.ScanLine(y) + std::size_t(x) * bpp; }
    void Put(int x, int y, TColor c) {
        // Points outside the bitmap are dropped silently, so lines and frames may run off the
        // edge.
        if (x < 0 || y < 0 || x >= W() || y >= H()) return;
        std::uint8_t* p = At(x, y);
        // TColor keeps red in its low byte and blue in bits 16–23 (see the names in Fill), and the
        // pixel bytes go blue, green, red. So c = 0x0000FF writes 00, 00, FF.
        p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c);
        // A 32-bit pixel is made fully opaque.
        if (bpp == 4) p[3] = 0xFF;
    }
    void Invert(int x, int y) {
        if (x < 0 || y < 0 || x >= W() || y >= H()) return;
        std::uint8_t* p = At(x, y);
        // Only the three colour bytes flip, and a 32-bit pixel keeps its fourth byte. A second
        // inversion restores the pixel.
        p[0] = ~p[0], p[1] = ~p[1], p[2] = ~p[2];
    }
    void Fill(int y, int x0, int x1, TColor c) {
        // The span is half open, [x0, x1), and clipped to the row; an empty or off-bitmap span
        // writes nothing.
        x0 = std::max(x0, 0), x1 = std::min(x1, W());
        if (y < 0 || y >= H() || x1 <= x0) return;
        std::uint8_t* p = At(x0, y);
        const std::uint8_t bb = std::uint8_t(c >> 16), gg = std::uint8_t(c >> 8), rr = std::uint8_t(c);
        if (bpp == 4) {
            // Packed as 0xFFRRGGBB, which a little-endian machine stores as the same B, G, R, 255
            // bytes Put writes. This lets one word fill replace the byte loop.
            const std::uint32_t v = 0xFF000000u | std::uint32_t(rr) << 16 | std::uint32_t(gg) << 8 | bb;
            std::uint32_t* q = reinterpret_cast<std::uint32_t*>(p);
            std::fill(q, q + (x1 - x0), v);
        } else {
            for (int x = x0; x < x1; ++x, p += 3) p[0] = bb, p[1] = gg, p[2] = rr;
        }
    }
};

// Half open: Right and Bottom lie outside, so an empty rectangle contains no point.
bool InRect(const TRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

// Fills every pixel of the target outside `image` with colour(x, y), span by span.
template <class ColourAt>
void FillOutside(Target& t, const TRect& image, ColourAt colourAt, bool solid, TColor solidColour) {
    for (int y = 0; y < t.H(); ++y) {
        // A row misses the image when it lies above or below it, or when the image is empty. The
        // first span then covers the whole row and the second is empty.
        const bool rowHit = y >= image.Top && y < image.Bottom && !image.IsEmpty();
        // The left span is [0, Left) and the right span is [Right, W), each clamped to the row.
        // Example: W = 100 and an image from 20 to 60 give [0, 20) and [60, 100); an image
        // starting at −5 gives an empty left span.
        const int spans[2][2] = {{0, rowHit ? std::clamp(image.Left, 0, t.W()) : t.W()},
                                 {rowHit ? std::clamp(image.Right, 0, t.W()) : t.W(), t.W()}};
        for (auto& s : spans) {
            // A solid style writes whole spans and never calls colourAt.
            if (solid) {
                t.Fill(y, s[0], s[1], solidColour);
            } else {
                for (int x = s[0]; x < s[1]; ++x) t.Put(x, y, colourAt(x, y));
            }
        }
    }
}

// Hatch patterns on an 8-pixel grid, as the desktop's hatch brushes.
bool HatchHit(TOXBackgroundStyle s, int x, int y) {
    // h hits every 8th row and v every 8th column. f hits where x − y is a multiple of 8, a
    // diagonal falling to the right. b hits where x + y ≡ 7 mod 8, e.g. (3, 4) and (7, 0), the
    // rising diagonal. The masks also work for negative differences through two's complement.
    const bool h = (y & 7) == 0, v = (x & 7) == 0, f = ((x - y) & 7) == 0, b = ((x + y) & 7) == 7;
    switch (s) {
        case oxbsHorizontal:
            return h;
        case oxbsVertical:
            return v;
        case oxbsFDiagonal:
            return f;
        case oxbsBDiagonal:
            return b;
        case oxbsCross:
            return h || v;
        case oxbsDiagCross:
            return f || b;
        default:
            return false;
    }
}

// A line from (x1, y1) to (x2, y2), end point excluded, outside `image`.
void LineOutside(Target& t, const TRect& image, int x1, int y1, int x2, int y2, TColor c) {
    // n is the longer axis length, one pixel per step. The loop stops before i = n, so the end
    // point is not drawn; a zero-length line draws nothing and never divides by zero.
    const std::int64_t dx = x2 - x1, dy = y2 - y1, n = std::max(std::abs(dx), std::abs(dy));
    for (std::int64_t i = 0; i < n; ++i) {
        // Rounds dx·i/n to the nearest integer, halves away from zero, in 64-bit integers.
        // Example: dx = 10, n = 20, i = 1 gives (20 + 20) / 40 = 1. The −n term keeps negative dx
        // symmetric, since the division truncates toward zero.
        const int x = int(x1 + (2 * dx * i + (dx >= 0 ? n : -n)) / (2 * n));
        const int y = int(y1 + (2 * dy * i + (dy >= 0 ? n : -n)) / (2 * n));
        if (!InRect(image, x, y)) t.Put(x, y, c);
    }
}

}  // namespace

void OXPaintViewBackground(TBitmap& target, TOXBackgroundStyle style, TColor background, const TRect& image) {
    Target t(target);
    // ColorToRGB turns system colours such as clBtnFace into plain RGB before any arithmetic on
    // them.
    const TColor c = ColorToRGB(background), face = ColorToRGB(clBtnFace);
    // The complement is taken of the resolved colour, so a system colour gives a real colour.
    const TColor comp = ~c & 0xFFFFFF;
    switch (style) {
        case oxbsSolid:
            // With solid set the colour callback is never called, so it returns a dummy.
            FillOutside(
                t, image, [](int, int) { return TColor(0); }, true, c);
            break;
        case oxbsHorizontal:
        case oxbsVertical:
        case oxbsFDiagonal:
        case oxbsBDiagonal:
        case oxbsCross:
        case oxbsDiagCross:
            // The gaps of the hatch show the button face, never stale pixels.
            FillOutside(
                t, image, [&](int x, int y) { return HatchHit(style, x, y) ? c : face; }, false, 0);
            break;
        case oxbsChessboard:
            // The squares are 16 pixels wide: x >> 4 numbers the column of squares, so x = 0..15
            // is square 0. Squares whose sum is odd take the background and the others its
            // complement, so the top-left square shows the complement.
            FillOutside(
                t, image, [&](int x, int y) { return (((x >> 4) + (y >> 4)) & 1) ? c : comp; }, false, 0);
            break;
        case oxbsDiagonals:
            FillOutside(
                t, image, [](int, int) { return TColor(0); }, true, c);
            // Both corner-to-corner diagonals of the whole client area are drawn after the fill,
            // in the complement, and skipped where they cross the image.
            LineOutside(t, image, 0, 0, t.W(), t.H(), comp);
            LineOutside(t, image, t.W(), 0, 0, t.H(), comp);
            break;
        case oxbsCropped: {
            FillOutside(
                t, image, [](int, int) { return TColor(0); }, true, face);
            // A sunken two-line edge around the image.
            const int l = image.Left - gEdgeX, tp = image.Top - gEdgeY, r = image.Right + gEdgeX - 1,
                      b = image.Bottom + gEdgeY - 1;
            const TColor outerTL = ColorToRGB(clBtnShadow), outerBR = ColorToRGB(clBtnHighlight),
                         innerTL = ColorToRGB(cl3DDkShadow), innerBR = ColorToRGB(cl3DLight);
            // Top and left lines take tl, bottom and right take br. The vertical lines are drawn
            // last, so the top-right corner takes br and the bottom-left takes tl. Pixels inside
            // the image are skipped.
            auto frame = [&](int l1, int t1, int r1, int b1, TColor tl, TColor br) {
                for (int x = l1; x <= r1; ++x) {
                    if (!InRect(image, x, t1)) t.Put(x, t1, tl);
                    if (!InRect(image, x, b1)) t.Put(x, b1, br);
                }
                for (int y = t1; y <= b1; ++y) {
                    if (!InRect(image, l1, y)) t.Put(l1, y, tl);
                    if (!InRect(image, r1, y)) t.Put(r1, y, br);
                }
            };
            frame(l, tp, r, b, outerTL, outerBR);
            frame(l + 1, tp + 1, r - 1, b - 1, innerTL, innerBR);
            break;
        }
        case oxbsCropShadow: {
            FillOutside(
                t, image, [](int, int) { return TColor(0); }, true, face);
            // The shadow helpers draw through a canvas onto the same bitmap after the face fill,
            // so the fill does not cover them.
            TBitmapCanvas canvas(target);
            OXRightShadow(canvas, image.Right, image.Top, image.Right + 5, image.Bottom + 3, oxstSmooth1);
            OXBottomShadow(canvas, image.Left, image.Bottom, image.Right + 4, image.Bottom + 5, oxstSmooth1);
            break;
        }
    }
}

void OXStretchNearest(const TBitmap& src, const TRect& s, TBitmap& dst, const TRect& d) {
    // Nothing is drawn when the source bitmap or either rectangle is empty.
    if (src.Empty() || s.IsEmpty() || d.IsEmpty()) return;
    // Only 24- and 32-bit destinations are written; any other format leaves dst untouched.
    if (dst.PixelFormat() != pf24bit && dst.PixelFormat() != pf32bit) return;
    // The source rectangle is held inside the source, so nothing outside it is read.
    const TRect sr{std::max(s.Left, 0), std::max(s.Top, 0), std::min(s.Right, src.Width()),
                   std::min(s.Bottom, src.Height())};
    if (sr.IsEmpty()) return;
    Target t(dst);
    // The destination is clipped to the bitmap, but sampling still uses the unclipped d. A partly
    // visible d therefore shows exactly the pixels it would show in full.
    const int x0 = std::max(d.Left, 0), x1 = std::min(d.Right, t.W());
    const int y0 = std::max(d.Top, 0), y1 = std::min(d.Bottom, t.H());
    if (x1 <= x0 || y1 <= y0) return;
    const std::int64_t dw = d.Width(), dh = d.Height();
    std::vector<int> col(std::size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // The source column for each destination x is computed once. Example: s starting at 10 and
        // 4 wide, d starting at 0 and 8 wide: x = 0..7 reads 10, 10, 11, 11, 12, 12, 13, 13. The
        // clamp to sr repeats the edge column where s reaches outside the source.
        const std::int64_t sx = s.Left + (std::int64_t(x - d.Left) * s.Width()) / dw;
        col[std::size_t(x - x0)] = int(std::clamp<std::int64_t>(sx, sr.Left, sr.Right - 1));
    }
    const TPixelFormat pf = src.PixelFormat();
    // lastSy and lastRow remember the last source row sampled and the destination row it produced.
    int lastSy = -1;
    std::uint8_t* lastRow = nullptr;
    const std::size_t rowBytes = std::size_t(x1 - x0) * t.bpp;
    for (int y = y0; y < y1; ++y) {
        const std::int64_t syl = s.Top + (std::int64_t(y - d.Top) * s.Height()) / dh;
        const int sy = int(std::clamp<std::int64_t>(syl, sr.Top, sr.Bottom - 1));
        std::uint8_t* out = t.At(x0, y);
        // When d is four times as tall as s, each source row yields four destination rows, three
        // of them copies. A copy is valid because every row uses the same column table.
        if (sy == lastSy) {
            // Rows that sample the same source row are copies of the previous one.
            std::memcpy(out, lastRow, rowBytes);
            continue;
        }
        const std::uint8_t* in = src.ScanLine(sy);
        // Equal widths with s inside the source make col[i] = col[0] + i, so the source pixels are
        // read consecutively without the table.
        if (pf == pf24bit && t.bpp == 4 && s.Width() == d.Width() && s == sr) {
            // One to one inside the source: a straight conversion of consecutive pixels.
            const std::uint8_t* p = in + 3 * std::size_t(col[0]);
            std::uint32_t* q = reinterpret_cast<std::uint32_t*>(out);
            const std::size_t n = col.size();
            // Each B, G, R source triple becomes a 0xFFRRGGBB word, the layout Fill uses.
            for (std::size_t i = 0; i < n; ++i, p += 3)
                q[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        } else if (pf == pf24bit && t.bpp == 4) {
            std::uint32_t* q = reinterpret_cast<std::uint32_t*>(out);
            for (std::size_t i = 0; i < col.size(); ++i) {
                const std::uint8_t* p = in + 3 * std::size_t(col[i]);
                q[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
        } else if (pf == pf24bit) {
            // From 24 to 24 bits, three bytes are copied per pixel.
            for (std::size_t i = 0; i < col.size(); ++i) std::memcpy(out + 3 * i, in + 3 * std::size_t(col[i]), 3);
        } else if (pf == pf1bit) {
            for (std::size_t i = 0; i < col.size(); ++i) {
                // Bits run most significant first, so column 10 is bit 5 of byte 1. A set bit
                // gives white and a clear one black.
                const std::uint8_t v = ((in[col[i] >> 3] >> (7 - (col[i] & 7))) & 1) ? 0xFF : 0;
                std::uint8_t* p = out + i * t.bpp;
                p[0] = p[1] = p[2] = v;
                if (t.bpp == 4) p[3] = 0xFF;
            }
        } else {
            // Every other combination goes through GetPixel and Put, one pixel at a time.
            for (std::size_t i = 0; i < col.size(); ++i) t.Put(x0 + int(i), y, src.GetPixel(col[i], sy));
        }
        lastSy = sy;
        // This is the row just written; later rows with the same sy copy it.
        lastRow = out;
    }
}

void OXPaintView(TBitmap& target, const TBitmap& bitmap, const TOXViewGeometry& g, const TOXViewPaint& p) {
    if (bitmap.Empty()) {
        // TRect{} is empty, so the background covers the whole client area.
        OXPaintViewBackground(target, p.Style, p.Background, TRect{});
        return;
    }
    const int il = g.ImageLeft(), it = g.ImageTop();
    // The client rectangle the bitmap occupies: DrawnWidth × DrawnHeight from the image's top-left
    // corner.
    const TRect image{il, it, il + g.DrawnWidth(), it + g.DrawnHeight()};
    OXPaintViewBackground(target, p.Style, p.Background, image);
    const TRect src{g.SourceLeft(), g.SourceTop(), g.SourceLeft() + g.SourceWidth(), g.SourceTop() + g.SourceHeight()};
    if (p.Filtered && !p.Filtered->Empty()) {
        // The filtered image is drawn one to one from its top-left part, no larger than the drawn
        // size. Because of that, s lies inside the source and widths match.
        const TRect part{0, 0, std::min(g.DrawnWidth(), p.Filtered->Width()),
                         std::min(g.DrawnHeight(), p.Filtered->Height())};
        OXStretchNearest(*p.Filtered, part, target, TRect{il, it, il + part.Width(), it + part.Height()});
    } else {
        // Otherwise the source rectangle is stretched onto the whole image rectangle.
        OXStretchNearest(bitmap, src, target, image);
    }
    Target t(target);
    // The alpha plane is used only when it matches the bitmap's size, is 8-bit, and there is
    // something to draw.
    if (p.Alpha && p.Alpha->Width() == bitmap.Width() && p.Alpha->Height() == bitmap.Height() &&
        p.Alpha->PixelFormat() == pf8bit && !src.IsEmpty() && !image.IsEmpty()) {
        // C' = a·C + (1 − a)·B was read; the checkerboard K takes B's place: C' + (1 − a)(K − B).
        const TColor base = ColorToRGB(p.AlphaBase);
        // Base components are kept in pixel byte order: index 0 is bits 16–23, which Put writes to
        // the first byte.
        const int bb[3] = {(base >> 16) & 0xFF, (base >> 8) & 0xFF, base & 0xFF};
        const int x0 = std::max(image.Left, 0), x1 = std::min(image.Right, t.W());
        const int y0 = std::max(image.Top, 0), y1 = std::min(image.Bottom, t.H());
        std::vector<int> cols(std::size_t(std::max(x1 - x0, 0)));
        for (int x = x0; x < x1; ++x)
            cols[std::size_t(x - x0)] = std::clamp(
                src.Left + int((std::int64_t(x - image.Left) * src.Width()) / image.Width()), 0, bitmap.Width() - 1);
        for (int y = y0; y < y1; ++y) {
            const int sy = std::clamp(src.Top + int((std::int64_t(y - image.Top) * src.Height()) / image.Height()), 0,
                                      bitmap.Height() - 1);
            const std::uint8_t* a = p.Alpha->ScanLine(sy);
            for (int x = x0; x < x1; ++x) {
                const int alpha = a[cols[std::size_t(x - x0)]];
                // Opaque pixels keep the colour that was read.
                if (alpha == 255) continue;
                // Checker squares are 8 pixels wide, grey 0xCC or white 0xFF in all three
                // channels.
                const int k = (((x >> 3) + (y >> 3)) & 1) ? 0xCC : 0xFF;
                std::uint8_t* px = t.At(x, y);
                // Adds (1 − a)(K − B) per channel, rounded to nearest by the ±127 before the
                // truncating division, then clamped. Example: a = 0, black base, K = 0xFF gives
                // (255·255 + 127) / 255 = 255, so a fully transparent pixel read as black becomes
                // white.
                for (int c = 0; c < 3; ++c)
                    px[c] = std::uint8_t(std::clamp(px[c] + ((255 - alpha) * (k - bb[c]) + (k >= bb[c] ? 127 : -127)) / 255, 0, 255));
            }
        }
    }
    // The mask must have 1 bit per pixel. It is sampled at the same source pixel the stretch drew
    // at each client point.
    if (p.InvertMask && p.InvertMask->BitsPerPixel() == 1 && !src.IsEmpty() && !image.IsEmpty()) {
        // Every client pixel over a selected bitmap pixel is inverted (the same sampling as the stretch).
        const int x0 = std::max(image.Left, 0), x1 = std::min(image.Right, t.W());
        const int y0 = std::max(image.Top, 0), y1 = std::min(image.Bottom, t.H());
        for (int y = y0; y < y1; ++y) {
            const int sy = src.Top + int((std::int64_t(y - image.Top) * src.Height()) / image.Height());
            for (int x = x0; x < x1; ++x) {
                const int sx = src.Left + int((std::int64_t(x - image.Left) * src.Width()) / image.Width());
                if (p.InvertMask->IsPointInside(sx, sy)) t.Invert(x, y);
            }
        }
    }
    // The grid is drawn only when Zoom() is 400 or more.
    if (p.Grid && g.Zoom() >= 400) {
        // One inverted line per bitmap row and column boundary of the source rectangle.
        const std::int64_t xa = g.XBmp2Scr(src.Left), xb = g.XBmp2Scr(src.Right);
        const std::int64_t ya = g.YBmp2Scr(src.Top), yb = g.YBmp2Scr(src.Bottom);
        for (int j = src.Top; j <= src.Bottom; ++j) {
            const std::int64_t y = g.YBmp2Scr(j);
            // Lines off the client area are skipped, and each span is clipped half open.
            if (y < 0 || y >= t.H()) continue;
            for (std::int64_t x = std::max<std::int64_t>(xa, 0); x < std::min<std::int64_t>(xb, t.W()); ++x)
                t.Invert(int(x), int(y));
        }
        // Where lines cross inside [xa, xb), the column pass inverts again the pixels the row pass
        // inverted, so those crossing pixels end with their first colour.
        for (int i = src.Left; i <= src.Right; ++i) {
            const std::int64_t x = g.XBmp2Scr(i);
            if (x < 0 || x >= t.W()) continue;
            for (std::int64_t y = std::max<std::int64_t>(ya, 0); y < std::min<std::int64_t>(yb, t.H()); ++y)
                t.Invert(int(x), int(y));
        }
    }
}

}  // namespace ornel
