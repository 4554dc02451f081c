// Software canvas over a TBitmap.
#include "host/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/bitmap.h"
#include "host/color.h"
#include "host/glyphs.h"

namespace ornel {

// Line leaves the end point undrawn, so a chain of LineTo calls plots each corner once. This
// matters under pmXor and pmNot.
void TCanvas::LineTo(int x, int y) {
    Line(penPos_.x, penPos_.y, x, y);
    penPos_ = {x, y};
}

// The corners are normalised, so a reversed rectangle draws the same. The outline lies inside [x1,
// x2) × [y1, y2), with its right and bottom edges at x2 − 1 and y2 − 1.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (Brush.Style != bsClear) FillRect(Rect(x1, y1, x2, y2));
    // A rectangle of zero width or height gets no outline.
    if (Pen.Style != psClear && x2 > x1 && y2 > y1) {
        Line(x1, y1, x2 - 1, y1);
        Line(x2 - 1, y1, x2 - 1, y2 - 1);
        Line(x2 - 1, y2 - 1, x1, y2 - 1);
        Line(x1, y2 - 1, x1, y1);
    }
}

// Generic inversion through GetPixel and SetPixel, limited to the clip; TBitmapCanvas has its own
// version.
void TCanvas::InvertRect(const TRect& r) {
    const TRect c = ClipRect();
    for (int y = std::max(r.Top, c.Top); y < std::min(r.Bottom, c.Bottom); ++y)
        for (int x = std::max(r.Left, c.Left); x < std::min(r.Right, c.Right); ++x)
            SetPixel(x, y, ~GetPixel(x, y) & 0xFFFFFF);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    // Fewer than two points draw nothing.
    for (std::size_t i = 1; i < points.size(); ++i) Line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
}

void TCanvas::PolyPolygon(const std::vector<std::vector<TPoint>>& polygons, TFillRule) {
    if (polygons.size() == 1) {
        Polygon(polygons[0]);
        return;
    }
    // One outline through every polygon and back to the first point: the
    // connecting edges are crossed twice, so the even-odd fill ignores them.
    std::vector<TPoint> joined;
    for (const auto& poly : polygons) {
        if (poly.empty()) continue;
        joined.insert(joined.end(), poly.begin(), poly.end());
        joined.push_back(poly.front());
    }
    if (joined.empty()) return;
    // Pen and brush are saved so that each pass can switch off the other and restore it
    // afterwards. The fill uses the joined outline with no pen, and the outline pass draws each
    // polygon alone with no brush, so the connecting edges are never stroked.
    const TPen pen = Pen;
    const TBrush brush = Brush;
    if (Brush.Style != bsClear) {
        Pen.Style = psClear;
        Polygon(joined);
        Pen = pen;
    }
    if (Pen.Style != psClear) {
        Brush.Style = bsClear;
        for (const auto& poly : polygons) Polygon(poly);
        Brush = brush;
    }
}

// The base canvas draws no text.
void TCanvas::TextOut(int, int, const std::string&, unsigned, bool, TColor) {}

namespace {

// The ternary raster operation on 24-bit colours: bit number P·4 + S·2 + D
// of `rop` gives the result for those bits of pattern, source and destination.
TColor Rop3(std::uint8_t rop, TColor p, TColor s, TColor d) {
    // Worked example: 0xCC has bits 2, 3, 6 and 7 set. Every one of those indices has the S bit
    // set, and their terms OR together to s, so the result is the source.
    TColor out = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((rop >> i) & 1)) continue;
        out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return out & 0xFFFFFF;
}

}  // namespace

void TCanvas::StretchBlt(const TRect& dest, const TBitmap* src, const TRect& srcRect, std::uint8_t rop3) {
    // The result depends on the source when two entries that differ only in the S bit differ. Bits
    // with S set, shifted down by 2, are compared with those with S clear under mask 0x33. For
    // 0xF0, both sides give 0x30, so no source is read.
    const bool usesSource = ((rop3 >> 2) & 0x33) != (rop3 & 0x33);
    // The same test for the destination bit under mask 0x55. For 0xCC, both sides give 0x44, so
    // the destination is not read.
    const bool usesDest = ((rop3 >> 1) & 0x55) != (rop3 & 0x55);
    if (usesSource && (!src || src->Empty())) return;
    const int dl = std::min(dest.Left, dest.Right), dr = std::max(dest.Left, dest.Right);
    const int dt = std::min(dest.Top, dest.Bottom), db = std::max(dest.Top, dest.Bottom);
    if (dl == dr || dt == db) return;
    // The source rectangle, clipped to the bitmap; a reversed one mirrors too.
    TRect sr = srcRect;
    // The image is mirrored in an axis when exactly one of dest and source is reversed in it;
    // reversing both cancels out.
    bool mirrorX = (dest.Right < dest.Left) != (sr.Right < sr.Left);
    bool mirrorY = (dest.Bottom < dest.Top) != (sr.Bottom < sr.Top);
    if (sr.Right < sr.Left) std::swap(sr.Left, sr.Right);
    if (sr.Bottom < sr.Top) std::swap(sr.Top, sr.Bottom);
    if (usesSource && (sr.Right <= sr.Left || sr.Bottom <= sr.Top)) return;
    // The fast path applies only when the whole source rectangle lies inside the bitmap. Otherwise
    // the general loop below reads black outside it.
    if (usesSource && rop3 == 0xCC && sr.Left >= 0 && sr.Top >= 0 && sr.Right <= src->Width() &&
        sr.Bottom <= src->Height()) {
        // A plain copy: the source part drawn by StretchDraw.
        TBitmap part(sr.Width(), sr.Height(), pf24bit);
        for (int y = 0; y < sr.Height(); ++y)
            for (int x = 0; x < sr.Width(); ++x) part.SetPixel(x, y, src->GetPixel(sr.Left + x, sr.Top + y));
        TRect d = Rect(dl, dt, dr, db);
        if (mirrorX) std::swap(d.Left, d.Right);
        if (mirrorY) std::swap(d.Top, d.Bottom);
        StretchDraw(d, part);
        return;
    }
    const TRect c = ClipRect();
    const TColor pattern = ColorToRGB(Brush.Color);
    const std::int64_t dw = dr - dl, dh = db - dt;
    for (int y = std::max(dt, c.Top); y < std::min(db, c.Bottom); ++y) {
        // Nearest neighbour: dest row y maps to sr.Top + (y − dt)·height/dh, so a 10-row source on
        // 20 rows repeats each row twice. The product is 64-bit.
        std::int64_t sy = sr.Top + (std::int64_t(y - dt) * sr.Height()) / dh;
        // A mirrored row counts back from the bottom of the source rectangle.
        if (mirrorY) sy = sr.Bottom - 1 - (sy - sr.Top);
        for (int x = std::max(dl, c.Left); x < std::min(dr, c.Right); ++x) {
            TColor s = 0;
            if (usesSource) {
                std::int64_t sx = sr.Left + (std::int64_t(x - dl) * sr.Width()) / dw;
                if (mirrorX) sx = sr.Right - 1 - (sx - sr.Left);
                // Outside the bitmap the source reads black.
                if (sx >= 0 && sy >= 0 && sx < src->Width() && sy < src->Height())
                    s = ColorToRGB(src->GetPixel(int(sx), int(sy)));
            }
            // The destination pixel is read only when the operation uses it.
            SetPixel(x, y, Rop3(rop3, pattern, s, usesDest ? GetPixel(x, y) : 0));
        }
    }
}

TBitmapCanvas::TBitmapCanvas(TBitmap& bitmap) : bmp_(bitmap) {}

int TBitmapCanvas::Width() const { return bmp_.Width(); }
int TBitmapCanvas::Height() const { return bmp_.Height(); }

// The clip is intersected with the bitmap bounds on every Clip call, so it stays inside the bitmap
// even after the bitmap is resized.
void TBitmapCanvas::SetClipRect(const TRect& r) {
    clip_ = r;
    clipSet_ = true;
}

TRect TBitmapCanvas::Clip() const {
    TRect c = Rect(0, 0, bmp_.Width(), bmp_.Height());
    if (clipSet_) {
        c.Left = std::max(c.Left, clip_.Left);
        c.Top = std::max(c.Top, clip_.Top);
        c.Right = std::min(c.Right, clip_.Right);
        c.Bottom = std::min(c.Bottom, clip_.Bottom);
    }
    return c;
}

TRect TBitmapCanvas::ClipRect() const { return Clip(); }

TColor TBitmapCanvas::GetPixel(int x, int y) const { return bmp_.GetPixel(x, y); }

// Plot repeats the clip test, so callers may pass any coordinates. The masks below keep results
// within 24 bits.
void TBitmapCanvas::Plot(int x, int y, TColor c, TPenMode mode) {
    const TRect cl = Clip();
    if (x < cl.Left || y < cl.Top || x >= cl.Right || y >= cl.Bottom) return;
    switch (mode) {
        case pmCopy:
            bmp_.SetPixel(x, y, c);
            break;
        case pmNot:
            bmp_.SetPixel(x, y, ~bmp_.GetPixel(x, y) & 0xFFFFFF);
            break;
        case pmXor:
            bmp_.SetPixel(x, y, (bmp_.GetPixel(x, y) ^ c) & 0xFFFFFF);
            break;
        case pmNotXor:
            bmp_.SetPixel(x, y, ~(bmp_.GetPixel(x, y) ^ c) & 0xFFFFFF);
            break;
    }
}

void TBitmapCanvas::SetPixel(int x, int y, TColor c) { Plot(x, y, ColorToRGB(c), pmCopy); }

// Hatch patterns are aligned to the bitmap origin, 8 pixels apart.
bool TBitmapCanvas::BrushHits(int x, int y) const {
    // Hatch lines fall every 8 pixels. The & 7 gives the right residue for negative values too:
    // with x = −1 and y = 7, −8 & 7 = 0.
    switch (Brush.Style) {
        case bsSolid:
            return true;
        case bsClear:
            return false;
        case bsHorizontal:
            return (y & 7) == 0;
        case bsVertical:
            return (x & 7) == 0;
        case bsFDiagonal:
            return ((x - y) & 7) == 0;
        case bsBDiagonal:
            return ((x + y) & 7) == 0;
        case bsCross:
            return (x & 7) == 0 || (y & 7) == 0;
        case bsDiagCross:
            return ((x - y) & 7) == 0 || ((x + y) & 7) == 0;
    }
    return false;
}

void TBitmapCanvas::FillRect(const TRect& r) {
    if (Brush.Style == bsClear) return;
    const TRect cl = Clip();
    // Reversed rectangles fill the same; the right and bottom edges are excluded, and both ranges
    // are cut to the clip.
    const int x1 = std::max(std::min(r.Left, r.Right), cl.Left), x2 = std::min(std::max(r.Left, r.Right), cl.Right);
    const int y1 = std::max(std::min(r.Top, r.Bottom), cl.Top), y2 = std::min(std::max(r.Top, r.Bottom), cl.Bottom);
    if (x1 >= x2 || y1 >= y2) return;
    const TColor c = ColorToRGB(Brush.Color);
    // A solid brush on a 24-bit bitmap writes blue, green, red bytes directly. Other styles and
    // formats go pixel by pixel through Plot, on hatch pixels only.
    if (Brush.Style == bsSolid && bmp_.PixelFormat() == pf24bit) {
        const std::uint8_t b = std::uint8_t(c >> 16), g = std::uint8_t(c >> 8), rr = std::uint8_t(c);
        for (int y = y1; y < y2; ++y) {
            std::uint8_t* p = bmp_.ScanLine(y) + 3 * x1;
            for (int x = x1; x < x2; ++x, p += 3) {
                p[0] = b;
                p[1] = g;
                p[2] = rr;
            }
        }
        return;
    }
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (BrushHits(x, y)) Plot(x, y, c, pmCopy);
}

void TBitmapCanvas::InvertRect(const TRect& r) {
    const TRect cl = Clip();
    const int x1 = std::max(r.Left, cl.Left), x2 = std::min(r.Right, cl.Right);
    const int y1 = std::max(r.Top, cl.Top), y2 = std::min(r.Bottom, cl.Bottom);
    if (x1 >= x2 || y1 >= y2) return;
    if (bmp_.PixelFormat() == pf24bit) {
        for (int y = y1; y < y2; ++y) {
            std::uint8_t* p = bmp_.ScanLine(y) + 3 * x1;
            // Inverting each of the three bytes equals ~colour & 0xFFFFFF, as Plot's pmNot does.
            for (int i = 0; i < 3 * (x2 - x1); ++i) p[i] = std::uint8_t(~p[i]);
        }
        return;
    }
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) Plot(x, y, 0, pmNot);
}

// Liang–Barsky clipping of (x + t·dx, y + t·dy) against the box. Each p/q pair is one side: a
// negative p narrows the entry t0, a positive p the exit t1, both in place from the caller's 0 and
// 1. It returns false when nothing of the segment is inside.
bool OXClipSegment(double x, double y, double dx, double dy, double left, double top, double right, double bottom,
                   double& t0, double& t1) {
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x - left, right - x, y - top, bottom - y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // A segment parallel to a side and outside it is rejected.
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    return t0 <= t1;
}

void TBitmapCanvas::Line(int x1, int y1, int x2, int y2) {
    if (Pen.Style == psClear) return;
    if (Pen.Width > 1) {
        WideLines({{x1, y1}, {x2, y2}}, false);
        return;
    }
    const TColor c = ColorToRGB(Pen.Color);
    int step = 0;
    // A segment reaching outside the clip is cut to the clip (with a margin)
    // first, so far-away ends cost nothing; the dash pattern keeps its phase.
    const TRect cl = Clip();
    const int m = 2;
    auto outside = [&](int x, int y) {
        return x < cl.Left - m || x >= cl.Right + m || y < cl.Top - m || y >= cl.Bottom + m;
    };
    if (outside(x1, y1) || outside(x2, y2)) {
        const double ox = x1, oy = y1, ddx = double(x2) - x1, ddy = double(y2) - y1;
        double t0 = 0, t1 = 1;
        // The box's right and bottom are inclusive here, hence the −1.
        if (!OXClipSegment(ox, oy, ddx, ddy, cl.Left - m, cl.Top - m, cl.Right + m - 1, cl.Bottom + m - 1, t0, t1))
            return;
        const int nx1 = int(std::lround(ox + t0 * ddx)), ny1 = int(std::lround(oy + t0 * ddy));
        // The end is kept only when it was inside: it is never drawn.
        const bool endInside = !outside(x2, y2);
        // A clipped end is moved one step further along the line, because Bresenham stops before
        // the end. Without this, the last pixel at the margin would be missing.
        const int nx2 = endInside ? x2 : int(std::lround(ox + t1 * ddx)) + (x2 > x1 ? 1 : x2 < x1 ? -1 : 0);
        const int ny2 = endInside ? y2 : int(std::lround(oy + t1 * ddy)) + (y2 > y1 ? 1 : y2 < y1 ? -1 : 0);
        // step starts at the number of pixels skipped before the new start, capped at 1e9 to fit
        // an int, so the dashes keep their phase.
        step = int(std::min<double>(std::max(std::fabs(nx1 - ox), std::fabs(ny1 - oy)), 1e9));
        x1 = nx1, y1 = ny1, x2 = nx2, y2 = ny2;
    }
    // Bresenham; the end point is not drawn.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    // The error term is 64-bit, so 2·err cannot overflow.
    std::int64_t err = std::int64_t(dx) + dy;
    int x = x1, y = y1;
    while (!(x == x2 && y == y2)) {
        bool on = true;
        switch (Pen.Style) {
            case psDash:
                // Dash: 18 on, 6 off. Dot: 3 on, 3 off. Dash-dot: 18 on, then one 3-pixel dot at
                // 24. Dash-dot-dot: 18 on, then dots at 24 and 30, in a period of 36.
                on = (step % 24) < 18;
                break;
            case psDot:
                on = (step % 6) < 3;
                break;
            case psDashDot:
                on = (step % 30) < 18 || ((step % 30) >= 24 && (step % 30) < 27);
                break;
            case psDashDotDot:
                on = (step % 36) < 18 || ((step % 36) % 6 < 3 && (step % 36) >= 24);
                break;
            default:
                break;
        }
        if (on) Plot(x, y, c, Pen.Mode);
        ++step;
        const std::int64_t e2 = 2 * err;
        // Both branches can fire in one pass, which gives a diagonal step.
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void TBitmapCanvas::Polygon(const std::vector<TPoint>& pts) { PolyPolygon({pts}, frEvenOdd); }

// Scanline fill. Each polygon of three or more points adds its non-horizontal edges, with top ya,
// bottom yb and direction +1 when the edge runs downward. The rows they span, cut to the clip, are
// then scanned.
void TBitmapCanvas::FillPolygons(const std::vector<std::vector<TPoint>>& polys, TFillRule rule, TColor c,
                                 bool useBrush) {
    struct Edge {
        double x0, y0, slope;
        int ya, yb, dir;
    };
    std::vector<Edge> edges;
    const TRect cl = Clip();
    // ymin starts above ymax, so with no edges no row is scanned.
    int ymin = cl.Bottom, ymax = cl.Top - 1;
    for (const auto& pts : polys) {
        if (pts.size() < 3) continue;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const TPoint& a = pts[i];
            const TPoint& b = pts[(i + 1) % pts.size()];
            if (a.y == b.y) continue;
            const bool down = a.y < b.y;
            Edge e;
            e.ya = down ? a.y : b.y;
            e.yb = down ? b.y : a.y;
            e.x0 = a.x;
            e.y0 = a.y;
            e.slope = double(b.x - a.x) / double(b.y - a.y);
            e.dir = down ? 1 : -1;
            edges.push_back(e);
            ymin = std::min(ymin, e.ya);
            ymax = std::max(ymax, e.yb);
        }
    }
    ymin = std::max(ymin, cl.Top);
    ymax = std::min(ymax, cl.Bottom - 1);
    std::vector<std::pair<double, int>> xs;
    for (int y = ymin; y <= ymax; ++y) {
        // Sample at the pixel centre; an edge covers [ya, yb).
        const double yc = y + 0.5;
        xs.clear();
        for (const Edge& e : edges)
            if (yc >= e.ya && yc < e.yb) xs.emplace_back(e.x0 + (yc - e.y0) * e.slope, e.dir);
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        // Between neighbouring crossings, the winding rule sums directions and fills where the sum
        // is nonzero; even-odd counts crossings and fills where the count is odd. Two nested
        // squares with the same orientation make a hole under even-odd but are filled under
        // winding.
        for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
            wind += rule == frWinding ? xs[k].second : 1;
            const bool inside = rule == frWinding ? wind != 0 : (wind & 1) != 0;
            if (!inside) continue;
            // Pixels whose centres lie inside [xs[k], xs[k+1]).
            const int xa = std::max(cl.Left, int(std::ceil(xs[k].first - 0.5)));
            const int xb = std::min(cl.Right, int(std::ceil(xs[k + 1].first - 0.5)));
            for (int x = xa; x < xb; ++x)
                if (!useBrush || BrushHits(x, y)) Plot(x, y, c, pmCopy);
        }
    }
}

void TBitmapCanvas::PolyPolygon(const std::vector<std::vector<TPoint>>& polys, TFillRule rule) {
    // The fill comes first and the outline is drawn over it.
    if (Brush.Style != bsClear) FillPolygons(polys, rule, ColorToRGB(Brush.Color), true);
    if (Pen.Style == psClear) return;
    for (const auto& pts : polys) {
        // Polygons of fewer than two points get no outline.
        if (pts.size() < 2) continue;
        if (Pen.Width > 1) {
            WideLines(pts, true);
            continue;
        }
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const TPoint& a = pts[i];
            const TPoint& b = pts[(i + 1) % pts.size()];
            Line(a.x, a.y, b.x, b.y);
        }
    }
}

void TBitmapCanvas::Polyline(const std::vector<TPoint>& pts) {
    if (Pen.Style == psClear || pts.empty()) return;
    if (Pen.Width > 1) {
        WideLines(pts, false);
        return;
    }
    TCanvas::Polyline(pts);
}

// A pixel is marked when its distance to a segment is at most half the width, which gives round
// caps and joins. The marks go into a mask over the bounding box and each marked pixel is plotted
// once, so overlaps do not cancel under pmXor.
void TBitmapCanvas::WideLines(const std::vector<TPoint>& pts, bool closed) {
    if (pts.empty()) return;
    const double half = Pen.Width / 2.0;
    // An even width straddles the line between two pixel rows.
    const double shift = (Pen.Width % 2 == 0) ? -0.5 : 0.0;
    const int reach = Pen.Width / 2 + 1;
    const TRect cl = Clip();
    int x1 = pts[0].x, x2 = pts[0].x, y1 = pts[0].y, y2 = pts[0].y;
    for (const TPoint& p : pts) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
    }
    const int bl = std::max(cl.Left, x1 - reach), br = std::min(cl.Right, x2 + reach + 1);
    const int bt = std::max(cl.Top, y1 - reach), bb = std::min(cl.Bottom, y2 + reach + 1);
    if (bl >= br || bt >= bb) return;
    std::vector<std::uint8_t> mark(std::size_t(br - bl) * std::size_t(bb - bt), 0);
    const std::size_t n = pts.size();
    // An open polyline of one point gets one segment from the point to itself, which draws a dot
    // of the pen's width. A closed one also joins its last point to its first.
    const std::size_t segs = closed ? n : (n == 1 ? 1 : n - 1);
    for (std::size_t i = 0; i < segs; ++i) {
        const double ax = pts[i].x + shift, ay = pts[i].y + shift;
        const double bx = pts[(i + 1) % n].x + shift, by = pts[(i + 1) % n].y + shift;
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        const int sl = std::max(bl, int(std::floor(std::min(ax, bx) - half))),
                  sr = std::min(br, int(std::ceil(std::max(ax, bx) + half)) + 1);
        const int st = std::max(bt, int(std::floor(std::min(ay, by) - half))),
                  sb = std::min(bb, int(std::ceil(std::max(ay, by) + half)) + 1);
        for (int y = st; y < sb; ++y)
            for (int x = sl; x < sr; ++x) {
                // t projects the pixel onto the segment; clamping it to the ends rounds the caps.
                double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0;
                t = std::clamp(t, 0.0, 1.0);
                const double ex = x - (ax + t * dx), ey = y - (ay + t * dy);
                if (ex * ex + ey * ey <= half * half) mark[std::size_t(y - bt) * std::size_t(br - bl) + (x - bl)] = 1;
            }
    }
    const TColor c = ColorToRGB(Pen.Color);
    for (int y = bt; y < bb; ++y)
        for (int x = bl; x < br; ++x)
            if (mark[std::size_t(y - bt) * std::size_t(br - bl) + (x - bl)]) Plot(x, y, c, Pen.Mode);
}

void TBitmapCanvas::TextOut(int x, int y, const std::string& text, unsigned align, bool opaque, TColor background) {
    const TColor c = ColorToRGB(Font.Color);
    // For opaque text, the four-corner box is filled with the background, ignoring any brush
    // hatch.
    auto fillBox = [&](const TOXTextBox& box) {
        if (!opaque) return;
        std::vector<TPoint> quad;
        for (int i = 0; i < 4; ++i) quad.push_back({int(std::lround(box.x[i])), int(std::lround(box.y[i]))});
        FillPolygons({quad}, frEvenOdd, ColorToRGB(background), false);
    };
    // Partial coverage blends toward the font colour: d + ((c − d)·coverage + 127)/255. With d =
    // 0, c = 255 and coverage 128 this gives 128.
    auto plot = [&](int px, int py, int coverage) {
        const TRect cl = Clip();
        if (px < cl.Left || py < cl.Top || px >= cl.Right || py >= cl.Bottom || coverage <= 0) return;
        if (coverage >= 255) {
            Plot(px, py, c, pmCopy);
            return;
        }
        const TColor d = ColorToRGB(bmp_.GetPixel(px, py));
        TColor out = 0;
        for (int sh = 0; sh < 24; sh += 8) {
            const int dv = int((d >> sh) & 0xFF), cv = int((c >> sh) & 0xFF);
            out |= TColor(dv + ((cv - dv) * coverage + 127) / 255) << sh;
        }
        Plot(px, py, out, pmCopy);
    };
    // Glyph layout is left to OXDrawText, which calls fillBox and plot.
    OXDrawText(Font, text, x, y, align, fillBox, plot);
}

// Nearest-neighbour scaling of the whole source bitmap, where a reversed dest mirrors it. Pixels
// are written straight to the bitmap, so pen mode and brush play no part; the loop bounds apply
// the clip.
void TBitmapCanvas::StretchDraw(const TRect& dest, const TBitmap& src) {
    if (src.Empty() || dest.Width() == 0 || dest.Height() == 0) return;
    const TRect cl = Clip();
    const int dl = std::min(dest.Left, dest.Right), dr = std::max(dest.Left, dest.Right);
    const int dt = std::min(dest.Top, dest.Bottom), db = std::max(dest.Top, dest.Bottom);
    const bool mirrorX = dest.Right < dest.Left, mirrorY = dest.Bottom < dest.Top;
    const std::int64_t dw = dr - dl, dh = db - dt;
    for (int y = std::max(dt, cl.Top); y < std::min(db, cl.Bottom); ++y) {
        // A 4-row source drawn on 8 rows reads rows 0, 0, 1, 1, 2, 2, 3, 3.
        std::int64_t sy = (std::int64_t(y - dt) * src.Height()) / dh;
        if (mirrorY) sy = src.Height() - 1 - sy;
        for (int x = std::max(dl, cl.Left); x < std::min(dr, cl.Right); ++x) {
            std::int64_t sx = (std::int64_t(x - dl) * src.Width()) / dw;
            if (mirrorX) sx = src.Width() - 1 - sx;
            bmp_.SetPixel(x, y, src.GetPixel(int(sx), int(sy)));
        }
    }
}

}  // namespace ornel
