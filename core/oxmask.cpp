// Selection mask: storage, scan conversion, inversion and masked copy.
#include "core/oxmask.h"

#include <algorithm>
#include <cstring>

#include "host/limits.h"

namespace ornel {

namespace {
// Rows of a 1-bit mask are padded to whole 32-bit words, so width 33 gives (33+31)/32 = 2 words,
// which is 8 bytes. Rows of an 8-bit mask are exactly width bytes with no padding.
int RowLenFor(int width, int bpp) { return bpp == 1 ? ((width + 31) / 32) * 4 : width; }
}  // namespace

// Puts the box into the state BoxEmpty reports as empty (X2 < X1). Because min against MaxInt and
// max against 0 then give the point itself, the first Widen with non-negative coordinates sets all
// four corners to that point.
void TOXMask::ResetBox() {
    X1 = Y1 = std::numeric_limits<int>::max();
    X2 = Y2 = 0;
}

void TOXMask::Widen(int x, int y) {
    X1 = std::min(X1, x);
    Y1 = std::min(Y1, y);
    X2 = std::max(X2, x);
    Y2 = std::max(Y2, y);
}

// True only for a 1- or 8-bit mask whose new size OXCheckedImageSize accepts with a non-negative
// result. A freed or never-allocated mask has depth 0, so it never grows.
bool TOXMask::CanGrowTo(std::int64_t w, std::int64_t h) const {
    return (bpp_ == 1 || bpp_ == 8) && OXCheckedImageSize(w, h, bpp_) >= 0;
}

void TOXMask::AllocateBits(int width, int height, int bitsPerPixel) {
    // Freeing first means any rejection below leaves a mask with zero size, zero depth and no
    // bytes.
    FreeBits();
    ResetBox();
    if ((bitsPerPixel != 1 && bitsPerPixel != 8) || width < 0 || height < 0) return;
    // A zero width or height skips the size check. It keeps the depth but allocates no bytes, so a
    // later ResizeBits or SetPixel can still grow it.
    if (width > 0 && height > 0 && OXCheckedImageSize(width, height, bitsPerPixel) < 0) return;
    width_ = width;
    height_ = height;
    bpp_ = bitsPerPixel;
    rowLen_ = RowLenFor(width, bitsPerPixel);
    // The bytes are zeroed and hold Height × RowLen bytes. Row() places logical row y at offset
    // (height − y − 1) × rowLen.
    bits_.assign(std::size_t(rowLen_) * std::size_t(height_), 0);
}

void TOXMask::ResizeBits(int width, int height) {
    if (width == width_ && height == height_) return;
    if (bpp_ != 1 && bpp_ != 8) return;
    // A zero dimension is accepted without the limit check, the same way AllocateBits accepts it.
    if (width < 0 || height < 0 || (width > 0 && height > 0 && !CanGrowTo(width, height))) return;
    const int newRowLen = RowLenFor(width, bpp_);
    // The new buffer starts zeroed, so any area the resize exposes reads as unselected.
    std::vector<std::uint8_t> nb(std::size_t(newRowLen) * std::size_t(height), 0);
    const int rows = std::min(height_, height), bytes = std::min(rowLen_, newRowLen);
    // Rows are copied by logical y because storage is bottom-up. Growing from 10 to 12 rows moves
    // row 0 from old offset 9 × rowLen to new offset 11 × newRowLen, so a block copy would shift
    // the image. Each row copy is cut to the shorter row length.
    for (int y = 0; y < rows; ++y)
        std::memcpy(nb.data() + std::size_t(height - y - 1) * newRowLen, Row(y), std::size_t(bytes));
    // Swapping before the fields are updated keeps Row() consistent below. Row() then uses the new
    // height and row length while clearing. The bounding box is left as it was.
    bits_.swap(nb);
    width_ = width;
    height_ = height;
    rowLen_ = newRowLen;
    // A narrower 1-bit mask keeps old bits past its width in the copied
    // bytes; clear every bit at or beyond the width so they never come back.
    if (bpp_ == 1 && width < bytes * 8)
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* r = Row(y);
            // This keeps only the bits below the width in the boundary byte. For width 13, 13 & 7
            // = 5 and 0xFF00 >> 5 truncates to 0xF8, which keeps pixels 8–12 and clears 13–15. The
            // following loop zeroes every later byte, including the padding.
            if (width & 7) r[width >> 3] &= std::uint8_t(0xFF00 >> (width & 7));
            for (int b = (width + 7) >> 3; b < rowLen_; ++b) r[b] = 0;
        }
}

// shrink_to_fit releases the memory. Zeroing the depth makes CanGrowTo false, so SetPixel cannot
// regrow a freed mask. The bounding box is not reset.
void TOXMask::FreeBits() {
    bits_.clear();
    bits_.shrink_to_fit();
    width_ = height_ = bpp_ = rowLen_ = 0;
}

int TOXMask::GetPixel(int x, int y) const {
    // Reads outside the size, or on a mask with no bytes, give 0.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || bits_.empty()) return 0;
    const std::uint8_t* r = Row(y);
    // Pixels are stored most significant bit first: x = 10 reads byte 1, shifted right by 7 − 2 =
    // 5.
    if (bpp_ == 1) return (r[x >> 3] >> (7 - (x & 7))) & 1;
    return r[x];
}

void TOXMask::SetPixel(int x, int y, int value) {
    if (x < 0 || y < 0) return;
    if (x >= width_ || y >= height_) {
        // A zero written outside the size would change nothing, so it never triggers growth.
        if (value == 0) return;
        // The new size is formed in 64 bits before the check. The mask grows only as far as needed
        // in each axis.
        if (!CanGrowTo(std::max<std::int64_t>(width_, std::int64_t(x) + 1),
                       std::max<std::int64_t>(height_, std::int64_t(y) + 1)))
            return;
        ResizeBits(std::max(width_, x + 1), std::max(height_, y + 1));
        // This second test stops the write if ResizeBits declined to grow the mask.
        if (x >= width_ || y >= height_) return;
    }
    std::uint8_t* r = Row(y);
    if (bpp_ == 1) {
        const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
        if (value)
            r[x >> 3] |= m;
        else
            r[x >> 3] &= std::uint8_t(~m);
    } else {
        // An 8-bit mask stores only the low byte of the value.
        r[x] = std::uint8_t(value);
    }
    // Only non-zero writes widen the box. Clearing a pixel never shrinks it.
    if (value) Widen(x, y);
}

// Writes every byte, including row padding. For a 1-bit mask the value is an 8-pixel pattern, and
// the bounding box is untouched.
void TOXMask::Fill(std::uint8_t value) { std::fill(bits_.begin(), bits_.end(), value); }

// Fills the inclusive range x1..x2 of row y, clipped to the width. Rows outside the mask are
// ignored. The bounding box is not widened here; callers such as DrawSinglePolygon do that.
void TOXMask::DrawHorizontalLine(int value, int x1, int y, int x2) {
    if (x2 < x1 || y < 0 || y >= height_ || bits_.empty()) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_ - 1);
    if (x2 < x1) return;
    std::uint8_t* r = Row(y);
    if (bpp_ == 8) {
        // An 8-bit mask writes the low byte of the value.
        std::memset(r + x1, value, std::size_t(x2 - x1 + 1));
        return;
    }
    const bool set = value != 0;
    int x = x1;
    // Leading partial byte, whole bytes, trailing partial byte.
    while (x <= x2 && (x & 7)) {
        const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
        if (set)
            r[x >> 3] |= m;
        else
            r[x >> 3] &= std::uint8_t(~m);
        ++x;
    }
    // Whole bytes are written in a single memset. For x1 = 3 and x2 = 20, the leading loop sets
    // bits 3–7. Then nbytes = (21 − 8) >> 3 = 1 covers pixels 8–15, and the trailing loop sets
    // 16–20.
    if (x + 7 <= x2) {
        const int nbytes = (x2 + 1 - x) >> 3;
        std::memset(r + (x >> 3), set ? 0xFF : 0x00, std::size_t(nbytes));
        x += nbytes * 8;
    }
    for (; x <= x2; ++x) {
        const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
        if (set)
            r[x >> 3] |= m;
        else
            r[x >> 3] &= std::uint8_t(~m);
    }
}

// The i == count pass flushes the last polygon even when no separator ends it. Only x is compared
// with the separator value. Empty pieces, from leading, trailing or doubled separators, are
// skipped: [a, b, c, S, d, e] calls fn(a, 3) and then fn(d, 2).
void OXForEachPolygon(const TPoint* points, int count, const std::function<void(const TPoint*, int)>& fn) {
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i == count || points[i].x == OX_POLYSEPARATOR) {
            if (i > start) fn(points + start, i - start);
            start = i + 1;
        }
    }
}

// The box is reset and every byte cleared, but the size is kept. Each piece then adds its pixels
// with the same value, so pieces that overlap give their union.
void TOXMask::DrawPolygon(int value, const TPoint* points, int count) {
    ResetBox();
    Fill(0);
    OXForEachPolygon(points, count, [&](const TPoint* p, int n) { DrawSinglePolygon(value, p, n); });
}

namespace {
struct Edge {
    // Horizontal edges are never stored and the ends are ordered by y, so dy is always positive.
    // xs, ys and dx come straight from the upper vertex.
    std::int64_t xs, ys, ye, dx, dy;  // upper end (xs, ys), rows ys .. ye − 1
    // Crossing at row y: xs + (y − ys)·dx/dy rounded to nearest, halves towards xs.
    std::int64_t XAt(std::int64_t y) const {
        const std::int64_t num = (y - ys) * dx;
        std::int64_t q = num / dy;
        const std::int64_t r = num % dy;
        // C++ division truncates toward zero. A remainder of more than half a step moves q one
        // unit away from xs, while exactly half stays put. With dx = 3 and dy = 2 at y − ys = 1,
        // 1.5 gives 1. With dx = 5 and dy = 3, 5/3 gives 2. With dx = −5, it gives −2.
        if (2 * (r < 0 ? -r : r) > dy) q += dx > 0 ? 1 : -1;
        return xs + q;
    }
};
}  // namespace

void OXPolygonSpans(const TPoint* points, int count, const TRect& clip,
                    const std::function<void(int y, int x1, int x2)>& span) {
    if (count < 2 || clip.IsEmpty()) return;
    std::vector<Edge> edges;
    edges.reserve(std::size_t(count));
    std::int64_t ymin = points[0].y, ymax = points[0].y;
    for (int i = 0; i < count; ++i) {
        const TPoint& a = points[i];
        // The modulo adds the closing edge from the last point back to the first.
        const TPoint& b = points[(i + 1) % count];
        // Every point is some edge's start, so taking the y range from a alone covers all
        // vertices.
        ymin = std::min<std::int64_t>(ymin, a.y);
        ymax = std::max<std::int64_t>(ymax, a.y);
        // Horizontal edges are dropped. Their neighbouring edges already supply the crossings on
        // that row.
        if (a.y == b.y) continue;
        const TPoint& u = a.y < b.y ? a : b;
        const TPoint& l = a.y < b.y ? b : a;
        // l.x is widened before subtracting so that far-apart coordinates cannot overflow int.
        edges.push_back({u.x, u.y, l.y, std::int64_t(l.x) - u.x, std::int64_t(l.y) - u.y});
    }
    // Sorting by upper y lets `next` add edges in one forward pass as rows advance.
    std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.ys < q.ys; });

    // Only rows inside the clip are visited; edges that start above it join at once.
    const std::int64_t yFirst = std::max<std::int64_t>(ymin, clip.Top);
    // clip.Bottom is exclusive, so the last row visited is Bottom − 1.
    const std::int64_t yLast = std::min<std::int64_t>(ymax, std::int64_t(clip.Bottom) - 1);
    std::vector<const Edge*> active;
    std::vector<std::int64_t> xs;
    std::size_t next = 0;
    for (std::int64_t y = yFirst; y <= yLast; ++y) {
        // An edge leaves the active set once y reaches its exclusive lower end ye.
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->ye <= y; }),
                     active.end());
        while (next < edges.size() && edges[next].ys <= y) {
            // Edges that have already ended at this row are skipped for good. This is how edges
            // lying wholly above the clip are passed over.
            if (edges[next].ye > y) active.push_back(&edges[next]);
            ++next;
        }
        // Crossings sorted afresh on every row: edges that cross each other
        // swap places, so self-intersecting polygons fill by the even-odd rule.
        xs.clear();
        for (const Edge* e : active) xs.push_back(e->XAt(y));
        std::sort(xs.begin(), xs.end());
        // Crossings are paired in order, (0, 1) and (2, 3). An odd last crossing is ignored. In
        // the square (0,0), (4,0), (4,3), (0,3), rows 0–2 each give the crossings [0, 4] and so
        // span(y, 0, 4), which covers pixels 0–3. Row 3 has no active edge, so the fill is 4 × 3
        // pixels.
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const std::int64_t left = std::max<std::int64_t>(xs[k], clip.Left);
            const std::int64_t right = std::min<std::int64_t>(xs[k + 1], clip.Right);
            if (right > left) span(int(y), int(left), int(right));
        }
    }
}

void TOXMask::DrawSinglePolygon(int value, const TPoint* points, int count) {
    if (count < 2) return;
    std::int64_t ymin = points[0].y, ymax = points[0].y, xmin = points[0].x, xmax = points[0].x;
    for (int i = 1; i < count; ++i) {
        ymin = std::min<std::int64_t>(ymin, points[i].y);
        ymax = std::max<std::int64_t>(ymax, points[i].y);
        xmin = std::min<std::int64_t>(xmin, points[i].x);
        xmax = std::max<std::int64_t>(xmax, points[i].x);
    }
    // Only non-zero values grow the mask or widen the box.
    if (value != 0) {
        // Grow so the polygon fits, but never past the pixel limit: absurd
        // coordinates are clipped instead of allocated.
        const std::int64_t needW = std::max<std::int64_t>(width_, xmax + 1);
        const std::int64_t needH = std::max<std::int64_t>(height_, ymax + 1);
        // Growth needs a polygon with positive extent in both axes, sizes that fit in int, and the
        // pixel limit. When growth is refused, the polygon is still drawn, clipped to the current
        // size.
        if ((needW > width_ || needH > height_) && xmax > xmin && ymax > ymin && needW <= INT32_MAX &&
            needH <= INT32_MAX && CanGrowTo(needW, needH))
            ResizeBits(int(needW), int(needH));
        // The box is widened by the vertex extremes clamped into the mask, even if no pixel ends
        // up filled.
        if (width_ > 0 && height_ > 0) {
            // The box covers the vertices, kept within the mask.
            Widen(int(std::clamp<std::int64_t>(xmin, 0, width_ - 1)),
                  int(std::clamp<std::int64_t>(ymin, 0, height_ - 1)));
            Widen(int(std::clamp<std::int64_t>(xmax, 0, width_ - 1)),
                  int(std::clamp<std::int64_t>(ymax, 0, height_ - 1)));
        }
    }
    if (bits_.empty()) return;
    OXPolygonSpans(points, count, Rect(0, 0, width_, height_),
                   [&](int y, int x1, int x2) { DrawHorizontalLine(value, x1, y, x2 - 1); });
}

void TOXMask::InvertCanvas(TCanvas& canvas, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                           int srcWidth, int srcHeight) const {
    if (bpp_ != 1 || bits_.empty() || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
    const TRect clip = canvas.ClipRect();
    // Only the part of the destination rectangle inside the canvas clip is visited.
    const int cy1 = std::max(destY, clip.Top), cy2 = std::min(destY + destHeight, clip.Bottom);
    const int cx1 = std::max(destX, clip.Left), cx2 = std::min(destX + destWidth, clip.Right);
    for (int cy = cy1; cy < cy2; ++cy) {
        // Destination pixels map back to the mask by truncating integer scaling, with the product
        // taken in 64 bits. With destHeight 200 and srcHeight 100, row offset 7 maps to mask row
        // srcY + 3.
        const int my = srcY + int(std::int64_t(cy - destY) * srcHeight / destHeight);
        // Rows outside the mask are skipped here. Columns outside it are handled by GetPixel
        // returning 0.
        if (my < 0 || my >= height_) continue;
        int runStart = -1;
        for (int cx = cx1; cx <= cx2; ++cx) {
            bool on = false;
            // The extra pass at cx == cx2 reads as unselected, which closes a run that reaches the
            // right edge.
            if (cx < cx2) {
                const int mx = srcX + int(std::int64_t(cx - destX) * srcWidth / destWidth);
                on = GetPixel(mx, my) != 0;
            }
            if (on && runStart < 0) runStart = cx;
            if (!on && runStart >= 0) {
                // Each run of consecutive selected pixels is inverted as one rectangle one row
                // high, rather than pixel by pixel.
                canvas.InvertRect(Rect(runStart, cy, cx, cy + 1));
                runStart = -1;
            }
        }
    }
}

void TOXMask::CopyBitmap(TBitmap& dest, const TBitmap& source, bool shifted) const {
    if (!shifted && (dest.Width() != source.Width() || dest.Height() != source.Height())) return;
    // Only the bounding box is scanned, so a mask with an empty box copies nothing.
    if (BoxEmpty() || bits_.empty()) return;
    const TPixelFormat pf = source.PixelFormat();
    if (pf != dest.PixelFormat() || (pf != pf24bit && pf != pf1bit)) return;
    // With `shifted`, the box's top-left corner maps to dest (0, 0). Without it, coordinates are
    // shared.
    const int ox = shifted ? X1 : 0, oy = shifted ? Y1 : 0;
    // Visit only mask pixels whose source and destination pixels exist.
    const int xa = std::max({X1, 0, ox}), ya = std::max({Y1, 0, oy});
    // The range is clipped to the box, the mask, the source and the shifted dest. With X1 = 10, X2
    // = 50 and a dest 20 wide, shifted, xb = min(50, …, 19 + 10) = 29, which fills dest columns
    // 0–19.
    const int xb = std::min({X2, width_ - 1, source.Width() - 1, dest.Width() - 1 + ox});
    const int yb = std::min({Y2, height_ - 1, source.Height() - 1, dest.Height() - 1 + oy});
    for (int y = ya; y <= yb; ++y) {
        const std::uint8_t* m = Row(y);
        const std::uint8_t* s = source.ScanLine(y);
        std::uint8_t* d = dest.ScanLine(y - oy);
        for (int x = xa; x <= xb; ++x) {
            // The weight is 0 or 1 for a 1-bit mask and 0–255 for an 8-bit one. Zero leaves dest
            // untouched.
            const int w = bpp_ == 1 ? (m[x >> 3] >> (7 - (x & 7))) & 1 : m[x];
            if (!w) continue;
            const int dx = x - ox;
            if (pf == pf24bit) {
                if (bpp_ == 1) {
                    // A 1-bit mask copies the three source bytes verbatim.
                    std::memcpy(d + 3 * dx, s + 3 * x, 3);
                } else {
                    for (int c = 0; c < 3; ++c) {
                        const int sv = s[3 * x + c], dv = d[3 * dx + c];
                        // Moves dest toward source by w/256, since w × 1024 >> 18 is w / 256. For
                        // w = 128, sv = 200 and dv = 100: 100 × 131072 >> 18 = 50, giving 150.
                        // Weight 255 moves 255/256 of the way.
                        d[3 * dx + c] = std::uint8_t(dv + (((sv - dv) * (w * 1024)) >> 18));
                    }
                }
            } else {
                // For 1-bit images the source bit is set or cleared at dest bit dx, most
                // significant bit first. The same unshifted source x is read.
                const std::uint8_t dm = std::uint8_t(0x80 >> (dx & 7));
                if ((s[x >> 3] >> (7 - (x & 7))) & 1)
                    d[dx >> 3] |= dm;
                else
                    d[dx >> 3] &= std::uint8_t(~dm);
            }
        }
    }
}

}  // namespace ornel
