// Bitmap copies.
#include "proc/oxbmpcopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/oxcore.h"
#include "core/oxmask.h"

namespace ornel {

// Copying a bitmap onto itself returns before anything else, so dest is never reallocated while it
// is also the source.
void OXCopyBitmap(const TBitmap& source, TBitmap& dest) {
    if (&source == &dest) return;
    if (source.Empty()) {
        dest.Allocate(1, 1, source.PixelFormat());
        return;
    }
    dest.Assign(source);
}

// The clone goes through OXCopyBitmap, so an empty source yields a 1×1 clone, not an empty one.
std::unique_ptr<TBitmap> OXCloneBitmap(const TBitmap& source) {
    auto b = std::make_unique<TBitmap>();
    OXCopyBitmap(source, *b);
    return b;
}

void _CopyBits(std::uint8_t* dest, const std::uint8_t* source, std::int64_t destBit, std::int64_t count,
               std::int64_t sourceBit) {
    if (count <= 0) return;
    // Whole bytes are moved with memmove only when both offsets fall on byte boundaries. For
    // example, destBit 8, sourceBit 16, count 13 moves source byte 2 to dest byte 1, then leaves 5
    // bits (dest 16..20 from source 24..28) for the loop below. Unaligned offsets send every bit
    // through the loop.
    if ((destBit & 7) == 0 && (sourceBit & 7) == 0) {
        const std::int64_t whole = count >> 3;
        std::memmove(dest + (destBit >> 3), source + (sourceBit >> 3), std::size_t(whole));
        destBit += whole * 8;
        sourceBit += whole * 8;
        count -= whole * 8;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t s = sourceBit + i, d = destBit + i;
        // Bit s sits in byte s >> 3 at shift 7 − (s & 7), so bit 0 is the top bit. For s = 10 that
        // is byte 1 shifted right by 5.
        const bool bit = (source[s >> 3] >> (7 - (s & 7))) & 1;
        const std::uint8_t m = std::uint8_t(0x80 >> (d & 7));
        if (bit)
            dest[d >> 3] |= m;
        else
            dest[d >> 3] &= std::uint8_t(~m);
    }
}

void _CopyBitmapRect(const TBitmap& source, TBitmap& dest, int x1, int y1, int x2, int y2) {
    if (x2 == 0) x2 = source.Width();
    if (y2 == 0) y2 = source.Height();
    x1 = std::clamp(x1, 0, source.Width());
    y1 = std::clamp(y1, 0, source.Height());
    // x1 and y1 are clamped first, then x2 and y2 to x1..width and y1..height, so w and h are
    // never negative. With width 100, x1 = −10 and x2 = 150 become 0..100, so w = 100.
    x2 = std::clamp(x2, x1, source.Width());
    y2 = std::clamp(y2, y1, source.Height());
    const int w = x2 - x1, h = y2 - y1;
    // An empty rectangle leaves dest 1×1 in the source format, without the palette.
    if (w <= 0 || h <= 0) {
        dest.Allocate(1, 1, source.PixelFormat());
        return;
    }
    dest.Allocate(w, h, source.PixelFormat());
    dest.SetPalette(source.Palette());
    for (int y = 0; y < h; ++y) {
        // Only 24- and 1-bit rows are copied; other formats get a sized dest with the palette but
        // no pixels written. 1-bit rows start at source bit x1, which takes the byte path only
        // when x1 is a multiple of 8.
        if (source.PixelFormat() == pf24bit)
            std::memcpy(dest.ScanLine(y), source.ScanLine(y + y1) + 3 * std::size_t(x1), std::size_t(w) * 3);
        else if (source.PixelFormat() == pf1bit)
            _CopyBits(dest.ScanLine(y), source.ScanLine(y + y1), 0, w, x1);
    }
}

void _OXBmpStretch(const TBitmap& source, TBitmap& dest) {
    // dest keeps the size the caller gave it; only its format follows the source, through a
    // reallocation at that same size.
    const int w = dest.Width(), h = dest.Height();
    if (dest.PixelFormat() != source.PixelFormat()) dest.Allocate(w, h, source.PixelFormat());
    if (source.Empty() || dest.Empty()) return;
    dest.SetPalette(source.Palette());
    std::vector<int> sx(static_cast<std::size_t>(w));
    // Columns are picked by truncated division, with the product in 64 bits. Source width 3
    // stretched to 5 gives columns 0, 0, 1, 1, 2; rows are picked the same way.
    for (int x = 0; x < w; ++x) sx[x] = int(std::int64_t(x) * source.Width() / w);
    const bool rgb = source.PixelFormat() == pf24bit, bw = source.PixelFormat() == pf1bit;
    for (int y = 0; y < h; ++y) {
        const int sy = int(std::int64_t(y) * source.Height() / h);
        const std::uint8_t* s = source.ScanLine(sy);
        std::uint8_t* d = dest.ScanLine(y);
        if (rgb) {
            for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 3 * sx[x], 3);
        } else if (bw) {
            for (int x = 0; x < w; ++x) _CopyBits(d, s, x, 1, sx[x]);
        } else {
            for (int x = 0; x < w; ++x) dest.SetPixel(x, y, source.GetPixel(sx[x], sy));
        }
    }
}

void OXCopySpan(TBitmap& dest, const TBitmap& source, int y, int x1, int x2, int dx, int dy) {
    const int sy = y;
    const int ty = y + dy;
    // y is a source row and x1..x2−1 are source columns; they land at row y + dy and column x1 +
    // dx onward, and a row outside either bitmap copies nothing.
    if (sy < 0 || sy >= source.Height() || ty < 0 || ty >= dest.Height()) return;
    // Columns are clipped so both the source column and its target x + dx fall inside. With dx =
    // −5, x1 = 2, x2 = 20, source width 30 and dest width 10, the result is x1 = 5 and x2 = 15, so
    // source 5..14 goes to dest 0..9.
    x1 = std::max({x1, 0, -dx});
    x2 = std::min({x2, source.Width(), dest.Width() - dx});
    if (x2 <= x1) return;
    const TPixelFormat pf = source.PixelFormat();
    if (pf != dest.PixelFormat()) return;
    if (pf == pf24bit)
        std::memcpy(dest.ScanLine(ty) + 3 * std::size_t(x1 + dx), source.ScanLine(sy) + 3 * std::size_t(x1),
                    std::size_t(x2 - x1) * 3);
    else if (pf == pf1bit)
        _CopyBits(dest.ScanLine(ty), source.ScanLine(sy), x1 + dx, x2 - x1, x1);
}

void _CopyPolygonBitmap(TBitmap& dest, const TBitmap& source, int x, int y, const TPoint* polygons, int count) {
    if (dest.PixelFormat() != source.PixelFormat()) return;
    // area is the part of dest covered by source placed at (x, y), in dest coordinates. Each span
    // found there is turned back into source coordinates by subtracting (x, y), which OXCopySpan
    // adds again when writing.
    const TRect area = Rect(std::max(x, 0), std::max(y, 0), std::min<int>(x + source.Width(), dest.Width()),
                            std::min<int>(y + source.Height(), dest.Height()));
    OXForEachPolygon(polygons, count, [&](const TPoint* p, int n) {
        OXPolygonSpans(p, n, area,
                       [&](int py, int px1, int px2) { OXCopySpan(dest, source, py - y, px1 - x, px2 - x, x, y); });
    });
}

void _CopyBitmapPoly(const TBitmap& source, TBitmap& dest, int x1, int y1, int x2, int y2, const TPoint* polygons,
                     int count) {
    OrdCor(x1, y1, x2, y2);
    dest.Allocate(std::max(1, x2 - x1), std::max(1, y2 - y1), source.PixelFormat());
    dest.SetPalette(source.Palette());
    if (count <= 0) {
        // Without polygons every row is copied with offset (−x1, −y1), so source (x1, y1) lands at
        // dest (0, 0); rows outside source are skipped by OXCopySpan.
        for (int y = y1; y < y2; ++y) OXCopySpan(dest, source, y, x1, x2, -x1, -y1);
        return;
    }
    std::vector<TPoint> shifted(polygons, polygons + count);
    // Points move into dest coordinates, but separator entries keep their X marker untouched so
    // OXForEachPolygon can still split the list.
    for (TPoint& p : shifted)
        if (p.x != OX_POLYSEPARATOR) p = {p.x - x1, p.y - y1};
    const TRect area = Rect(0, 0, dest.Width(), dest.Height());
    OXForEachPolygon(shifted.data(), count, [&](const TPoint* p, int n) {
        OXPolygonSpans(p, n, area,
                       [&](int y, int a, int b) { OXCopySpan(dest, source, y + y1, a + x1, b + x1, -x1, -y1); });
    });
}

namespace {
// Bounding box of the non-separator points, or false for fewer than 3 points.
bool PolygonBox(const TPoint* polygons, int count, TRect& box) {
    if (count < 3) return false;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const TPoint& p = polygons[i];
        if (p.x == OX_POLYSEPARATOR) continue;
        // The first real point seeds the box; Right and Bottom are the largest coordinates
        // themselves, not one past. A list of only separators returns false.
        if (!any) {
            box = Rect(p.x, p.y, p.x, p.y);
            any = true;
        }
        box.Left = std::min(box.Left, p.x);
        box.Top = std::min(box.Top, p.y);
        box.Right = std::max(box.Right, p.x);
        box.Bottom = std::max(box.Bottom, p.y);
    }
    return any;
}

void GrowTo(TBitmap& dest, int w, int h, TPixelFormat pf) {
    // An empty dest is allocated at least 1×1 in pf. A non-empty one only grows and keeps its own
    // format, which is why callers compare formats afterwards.
    if (dest.Empty()) {
        dest.Allocate(std::max(w, 1), std::max(h, 1), pf);
        return;
    }
    if (w > dest.Width() || h > dest.Height()) dest.SetSize(std::max(w, dest.Width()), std::max(h, dest.Height()));
}
}  // namespace

void _CopyPolygonToPoint(const TBitmap& source, const TPoint* polygons, int count, TPoint point, TBitmap& dest) {
    TRect box;
    if (!PolygonBox(polygons, count, box)) return;
    // (dx, dy) moves the box's top-left corner onto point. Box Left 10, Top 20 and point (0, 5)
    // give dx = −10, dy = −15.
    const int dx = point.x - box.Left, dy = point.y - box.Top;
    // The box is inclusive, hence the + 1. With Right 30 and dx = −10, dest needs width 21, the
    // box's 21 columns.
    GrowTo(dest, box.Right + dx + 1, box.Bottom + dy + 1, source.PixelFormat());
    if (dest.PixelFormat() != source.PixelFormat()) return;
    std::vector<TPoint> moved(polygons, polygons + count);
    for (TPoint& p : moved)
        if (p.x != OX_POLYSEPARATOR) p = {p.x + dx, p.y + dy};
    const TRect area = Rect(0, 0, dest.Width(), dest.Height());
    OXForEachPolygon(moved.data(), count, [&](const TPoint* p, int n) {
        OXPolygonSpans(p, n, area,
                       [&](int y, int a, int b) { OXCopySpan(dest, source, y - dy, a - dx, b - dx, dx, dy); });
    });
}

void _CopyPointToPolygon(const TBitmap& source, const TPoint* polygons, int count, TPoint point, TBitmap& dest) {
    TRect box;
    if (!PolygonBox(polygons, count, box)) return;
    // The offset runs the other way here: the rectangle at point in source maps onto the box, so
    // the polygons stay unmoved in dest coordinates.
    const int dx = box.Left - point.x, dy = box.Top - point.y;
    GrowTo(dest, box.Right, box.Bottom, source.PixelFormat());
    if (dest.PixelFormat() != source.PixelFormat()) return;
    const TRect area = Rect(0, 0, dest.Width(), dest.Height());
    OXForEachPolygon(polygons, count, [&](const TPoint* p, int n) {
        OXPolygonSpans(p, n, area,
                       [&](int y, int a, int b) { OXCopySpan(dest, source, y - dy, a - dx, b - dx, dx, dy); });
    });
}

}  // namespace ornel
