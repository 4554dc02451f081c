// Software canvas over a TBitmap.
#include "host/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/bitmap.h"
#include "host/color.h"

namespace ornel {

void TCanvas::LineTo(int x, int y) {
    Line(penPos_.x, penPos_.y, x, y);
    penPos_ = {x, y};
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (Brush.Style != bsClear) FillRect(Rect(x1, y1, x2, y2));
    if (Pen.Style != psClear && x2 > x1 && y2 > y1) {
        Line(x1, y1, x2 - 1, y1);
        Line(x2 - 1, y1, x2 - 1, y2 - 1);
        Line(x2 - 1, y2 - 1, x1, y2 - 1);
        Line(x1, y2 - 1, x1, y1);
    }
}

void TCanvas::InvertRect(const TRect& r) {
    const TRect c = ClipRect();
    for (int y = std::max(r.Top, c.Top); y < std::min(r.Bottom, c.Bottom); ++y)
        for (int x = std::max(r.Left, c.Left); x < std::min(r.Right, c.Right); ++x)
            SetPixel(x, y, ~GetPixel(x, y) & 0xFFFFFF);
}

TBitmapCanvas::TBitmapCanvas(TBitmap& bitmap) : bmp_(bitmap) {}

int TBitmapCanvas::Width() const { return bmp_.Width(); }
int TBitmapCanvas::Height() const { return bmp_.Height(); }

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
    const int x1 = std::max(std::min(r.Left, r.Right), cl.Left), x2 = std::min(std::max(r.Left, r.Right), cl.Right);
    const int y1 = std::max(std::min(r.Top, r.Bottom), cl.Top), y2 = std::min(std::max(r.Top, r.Bottom), cl.Bottom);
    if (x1 >= x2 || y1 >= y2) return;
    const TColor c = ColorToRGB(Brush.Color);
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
            for (int i = 0; i < 3 * (x2 - x1); ++i) p[i] = std::uint8_t(~p[i]);
        }
        return;
    }
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) Plot(x, y, 0, pmNot);
}

void TBitmapCanvas::Line(int x1, int y1, int x2, int y2) {
    if (Pen.Style == psClear) return;
    const TColor c = ColorToRGB(Pen.Color);
    // Bresenham; the end point is not drawn.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    int step = 0;
    while (!(x == x2 && y == y2)) {
        bool on = true;
        switch (Pen.Style) {
            case psDash:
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
        const int e2 = 2 * err;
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

void TBitmapCanvas::Polygon(const std::vector<TPoint>& pts) {
    if (pts.size() < 2) return;
    if (Brush.Style != bsClear && pts.size() >= 3) {
        const TRect cl = Clip();
        int ymin = pts[0].y, ymax = pts[0].y;
        for (const TPoint& p : pts) {
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
        ymin = std::max(ymin, cl.Top);
        ymax = std::min(ymax, cl.Bottom - 1);
        const TColor c = ColorToRGB(Brush.Color);
        std::vector<double> xs;
        for (int y = ymin; y <= ymax; ++y) {
            // Sample at the pixel centre; an edge covers [ya, yb).
            const double yc = y + 0.5;
            xs.clear();
            for (size_t i = 0; i < pts.size(); ++i) {
                const TPoint& a = pts[i];
                const TPoint& b = pts[(i + 1) % pts.size()];
                if (a.y == b.y) continue;
                const bool up = a.y < b.y;
                const double ya = up ? a.y : b.y, yb = up ? b.y : a.y;
                if (yc < ya || yc >= yb) continue;
                xs.push_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                // Pixels whose centres lie inside [xs[k], xs[k+1]).
                const int xa = std::max(cl.Left, int(std::ceil(xs[k] - 0.5)));
                const int xb = std::min(cl.Right, int(std::ceil(xs[k + 1] - 0.5)));
                for (int x = xa; x < xb; ++x)
                    if (BrushHits(x, y)) Plot(x, y, c, pmCopy);
            }
        }
    }
    if (Pen.Style != psClear) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const TPoint& a = pts[i];
            const TPoint& b = pts[(i + 1) % pts.size()];
            Line(a.x, a.y, b.x, b.y);
        }
    }
}

void TBitmapCanvas::StretchDraw(const TRect& dest, const TBitmap& src) {
    if (src.Empty() || dest.Width() == 0 || dest.Height() == 0) return;
    const TRect cl = Clip();
    const int dl = std::min(dest.Left, dest.Right), dr = std::max(dest.Left, dest.Right);
    const int dt = std::min(dest.Top, dest.Bottom), db = std::max(dest.Top, dest.Bottom);
    const bool mirrorX = dest.Right < dest.Left, mirrorY = dest.Bottom < dest.Top;
    const std::int64_t dw = dr - dl, dh = db - dt;
    for (int y = std::max(dt, cl.Top); y < std::min(db, cl.Bottom); ++y) {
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
