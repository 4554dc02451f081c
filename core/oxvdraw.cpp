// Drawing of vector objects, grips and rulers through a TCanvas.
#include "core/oxvdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/glyphs.h"

namespace ornel {

namespace {

// Caps a mapped coordinate at ±2^28, so that a huge zoom cannot overflow int and later steps such
// as adding 1 to a right edge stay in range.
int Clamp32(std::int64_t v) { return int(std::clamp<std::int64_t>(v, -(1 << 28), 1 << 28)); }

// Bitmap to target coordinates.
struct Mapper {
    // With no geometry the mapping is the identity: coordinates are taken as target pixels
    // directly, as when drawing into the bitmap itself.
    const TOXViewGeometry* g;
    int X(int x) const { return g ? Clamp32(g->XBmp2Scr(x)) : x; }
    int Y(int y) const { return g ? Clamp32(g->YBmp2Scr(y)) : y; }
};

// A stored style beyond the last pen style is capped at psClear, so a bad byte never becomes an
// undefined enum value.
TPenStyle PenStyleOf(std::uint8_t s) { return TPenStyle(std::min<int>(s, psClear)); }
TBrushStyle BrushStyleOf(std::uint8_t s) { return TBrushStyle(std::min<int>(s, bsDiagCross)); }

// Points of the ellipse inscribed in [l, r] × [t, b] (target pixels) from
// angle a0 stepping by `sweep` (negative: counterclockwise on the target).
std::vector<TPoint> EllipsePoints(double l, double t, double r, double b, double a0, double sweep) {
    // The segment count follows the arc length, about one point per 3 target pixels, held within
    // 8..2048. Example: rx = ry = 30 over a full turn gives per ≈ 188.5 and n = 62, with 63
    // points, the last one back on the first.
    double rx = (r - l) / 2, ry = (b - t) / 2;
    double per = M_PI * (std::fabs(rx) + std::fabs(ry));
    int n = int(std::clamp(per * std::fabs(sweep) / (2 * M_PI) / 3, 8.0, 2048.0));
    std::vector<TPoint> pts;
    pts.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        double a = a0 + sweep * i / n;
        pts.push_back({int(std::lround(l + rx + rx * std::cos(a))), int(std::lround(t + ry + ry * std::sin(a)))});
    }
    return pts;
}

// Draws the head at end (px, py) of a line whose other end is (ox, oy); w is the base width and h
// the depth, both in target pixels. Nothing is drawn for oxsNONE or when both sizes are not
// positive.
void DrawArrow(TCanvas& c, double px, double py, double ox, double oy, TOXShape shape, double w, double h) {
    if (shape == oxsNONE || (w <= 0 && h <= 0)) return;
    // Direction from the other end towards this end.
    double a = (px == ox) ? (py > oy ? M_PI / 2 : -M_PI / 2) : std::atan2(py - oy, px - ox);
    double dx = std::cos(a), dy = std::sin(a);
    double nx = -dy, ny = dx;
    TPoint apex, b1, b2;
    if (shape == oxsOUTARROW) {
        // Apex at the end, base h back towards the other end.
        apex = {int(std::lround(px)), int(std::lround(py))};
        double bx = px - dx * h, by = py - dy * h;
        b1 = {int(std::lround(bx + nx * w / 2)), int(std::lround(by + ny * w / 2))};
        b2 = {int(std::lround(bx - nx * w / 2)), int(std::lround(by - ny * w / 2))};
    } else {
        // Base centred on the end, apex h along the line.
        apex = {int(std::lround(px - dx * h)), int(std::lround(py - dy * h))};
        b1 = {int(std::lround(px + nx * w / 2)), int(std::lround(py + ny * w / 2))};
        b2 = {int(std::lround(px - nx * w / 2)), int(std::lround(py - ny * w / 2))};
    }
    c.Polygon({apex, b1, b2});
}

// The visible part of `dest` within the canvas clip.
TRect Visible(const TCanvas& c, const TRect& dest) {
    // An empty clip rectangle counts as the whole canvas; the result is then cut to the canvas
    // bounds and to dest, and may itself be empty.
    TRect cl = c.ClipRect();
    if (cl.Right <= cl.Left || cl.Bottom <= cl.Top) cl = {0, 0, c.Width(), c.Height()};
    cl.Left = std::max(cl.Left, 0), cl.Top = std::max(cl.Top, 0);
    cl.Right = std::min(cl.Right, c.Width()), cl.Bottom = std::min(cl.Bottom, c.Height());
    return {std::max(dest.Left, cl.Left), std::max(dest.Top, cl.Top), std::min(dest.Right, cl.Right),
            std::min(dest.Bottom, cl.Bottom)};
}

// Draws src stretched onto dest, touching only the source pixels behind the visible part. The
// resample path runs when a filter is chosen, nothing is being dragged, a resampler is present and
// the output is at most 2^26 pixels; otherwise the canvas stretches the image itself.
void DrawBitmapObject(TCanvas& c, const TBitmap& src, const TRect& dest, const TOXVDrawContext& ctx, int filter) {
    if (dest.Right <= dest.Left || dest.Bottom <= dest.Top || src.Empty()) return;
    TRect v = Visible(c, dest);
    if (v.Right <= v.Left || v.Bottom <= v.Top) return;
    // sx and sy are source pixels per target pixel. Example: 100 source columns on 400 target
    // columns give sx = 0.25, so visible columns 40..200 of dest map to source columns 10..50.
    const double sx = double(src.Width()) / (dest.Right - dest.Left);
    const double sy = double(src.Height()) / (dest.Bottom - dest.Top);
    // Only the source pixels behind the visible part are used.
    TRect sr{int(std::floor((v.Left - dest.Left) * sx)), int(std::floor((v.Top - dest.Top) * sy)),
             int(std::ceil((v.Right - dest.Left) * sx)), int(std::ceil((v.Bottom - dest.Top) * sy))};
    sr.Left = std::clamp(sr.Left, 0, src.Width() - 1), sr.Top = std::clamp(sr.Top, 0, src.Height() - 1);
    // Each source range keeps at least one pixel and stays inside the bitmap.
    sr.Right = std::clamp(sr.Right, sr.Left + 1, src.Width()), sr.Bottom = std::clamp(sr.Bottom, sr.Top + 1, src.Height());
    // The target rectangle those source pixels cover exactly.
    TRect dr{dest.Left + int(std::lround(sr.Left / sx)), dest.Top + int(std::lround(sr.Top / sy)),
             dest.Left + int(std::lround(sr.Right / sx)), dest.Top + int(std::lround(sr.Bottom / sy))};
    if (dr.Right <= dr.Left || dr.Bottom <= dr.Top) return;
    // When the whole bitmap is needed it is drawn as is, without cutting out a part.
    const bool whole = sr.Left == 0 && sr.Top == 0 && sr.Right == src.Width() && sr.Bottom == src.Height();
    if (filter != 0 && !ctx.Dragging && ctx.Resample &&
        std::int64_t(dr.Right - dr.Left) * (dr.Bottom - dr.Top) <= (std::int64_t(1) << 26)) {
        TBitmap part;
        if (whole) {
            part = src;
        } else {
            part.Allocate(sr.Right - sr.Left, sr.Bottom - sr.Top, src.PixelFormat(), false);
            // One-bit rows are bit-packed and sr.Left need not fall on a byte, so they are copied
            // pixel by pixel with the palette; other formats copy whole bytes per row.
            if (src.PixelFormat() == pf1bit) {
                part.SetPalette(src.Palette());
                for (int y = sr.Top; y < sr.Bottom; ++y)
                    for (int x = sr.Left; x < sr.Right; ++x) part.SetPixel(x - sr.Left, y - sr.Top, src.GetPixel(x, y));
            } else {
                const int bpp = src.BitsPerPixel() / 8;
                for (int y = sr.Top; y < sr.Bottom; ++y)
                    std::copy_n(src.ScanLine(y) + std::size_t(sr.Left) * bpp, std::size_t(sr.Right - sr.Left) * bpp,
                                part.ScanLine(y - sr.Top));
            }
        }
        TBitmap out(dr.Right - dr.Left, dr.Bottom - dr.Top, pf24bit);
        ctx.Resample(part, out, filter);
        c.StretchDraw(dr, out);
        return;
    }
    if (whole)
        c.StretchDraw(dest, src);
    else
        c.StretchBlt(dr, &src, sr, 0xCC);
}

// Draws the object's text inside r, aligned and rotated by the font's escapement, and clipped to
// the visible part.
void DrawText(const TOXVectLayer& layer, TCanvas& c, const TOXVObject& o, const TRect& r, double scale) {
    // Nothing to measure or draw when the rectangle does not show.
    const TRect vis = Visible(c, r);
    if (vis.Right <= vis.Left || vis.Bottom <= vis.Top) return;
    TOXLogFont lf = o.Font ? *o.Font : layer.GetObjFont(oxhTemplate);
    TFont f = OXFontFromLogFont(lf, scale, std::max(1, r.Bottom - r.Top));
    f.Color = o.PenColor;
    // No more characters than could show in the rectangle (every glyph is
    // rasterised, so a long text in a large font must not cost more).
    const std::u32string all = OXDecodeUTF8(o.Text);
    // The cap grows with the rectangle's width plus height over the font height. Example: a 200 ×
    // 50 rectangle with a 20-pixel font allows 2 + 8·250/20 = 102 code points.
    const std::size_t most =
        2 + 8 * std::size_t(std::max(0, r.Right - r.Left) + std::max(0, r.Bottom - r.Top)) / std::size_t(std::max(1, std::abs(f.Height)));
    std::string text = o.Text;
    if (all.size() > most) {
        // Cut at the UTF-8 boundary of code point `most`.
        std::size_t bytes = 0, cps = 0;
        while (bytes < text.size() && cps < most) {
            const unsigned char ch = static_cast<unsigned char>(text[bytes]);
            // The lead byte gives the length of each UTF-8 sequence; the resize below keeps a
            // sequence cut by the end of the string from running past it.
            bytes += ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
            ++cps;
        }
        text.resize(std::min(bytes, text.size()));
    }
    int tw = 0, th = 0;
    OXVTextExtent(f, text, tw, th);
    // The escapement is in tenths of a degree.
    const double a = lf.Escapement * M_PI / 1800;
    const int rw = r.Right - r.Left, rh = r.Bottom - r.Top;
    const double ca = std::cos(a), sa = std::sin(a);
    // Centres the rotated text's height vertically within the rectangle.
    int voff = int(std::floor((rh - ca * th + sa * tw) / 2));
    int hoff;
    switch (o.TextAlign) {
        case oxtaRight: hoff = int(std::trunc(rw - ca * tw)); break;
        case oxtaCenter: hoff = int(std::trunc((rw - ca * tw - sa * th) / 2)); break;
        // Left alignment shifts right by the rotated height's horizontal part, so a rotated first
        // line still starts inside the rectangle.
        default: hoff = std::abs(int(std::trunc(sa * th))); break;
    }
    // The text's own box (a disc round its start when rotated) must meet the
    // visible part, or no glyph is rasterised at all.
    const int x0 = r.Left + hoff, y0 = r.Top + voff;
    const TRect box = lf.Escapement % 3600 == 0 ? TRect{x0, y0, x0 + tw + 1, y0 + th + 1}
                                                : TRect{x0 - tw - th, y0 - tw - th, x0 + tw + th + 1, y0 + tw + th + 1};
    if (box.Right <= vis.Left || box.Left >= vis.Right || box.Bottom <= vis.Top || box.Top >= vis.Bottom) return;
    // The clip and font are replaced only while drawing and restored after, so the caller's canvas
    // state is unchanged.
    const TRect old = c.ClipRect();
    c.SetClipRect(vis);
    TFont keep = c.Font;
    c.Font = f;
    c.TextOut(x0, y0, text, taLeft | taTop);
    c.Font = keep;
    c.SetClipRect(old);
}

}  // namespace

// Target pixels per bitmap pixel: the view zoom, or 1 without geometry.
double OXVDrawScale(const TOXVDrawContext& ctx) { return ctx.Geometry ? ctx.Geometry->ZoomFactor() : 1.0; }

void OXVTextExtent(const TFont& font, const std::string& text, int& width, int& height) {
    double w = 0, h = 0;
    // Measured at most 64 pixels high and scaled: outlines scale linearly,
    // and the glyphs are rasterised while measuring.
    const int ah = std::max(1, std::abs(font.Height));
    // k is the scale back from the 64-pixel measuring height. Example: Height −200 gives k =
    // 3.125, so the text is measured at −64 and the box sizes are multiplied by 3.125.
    const double k = ah > 64 ? ah / 64.0 : 1.0;
    bool ok = OXDrawText(
        [&] {
            TFont f = font;
            f.Escapement = 0;
            if (k > 1) f.Height = font.Height < 0 ? -64 : 64;
            return f;
        }(),
        text, 0, 0, taLeft | taTop,
        [&](const TOXTextBox& b) {
            // The box's first and second corners span the baseline's length and the first and
            // fourth its height, so the measure stays valid for any corner order along those
            // sides.
            w = std::hypot(b.x[1] - b.x[0], b.y[1] - b.y[0]);
            h = std::hypot(b.x[3] - b.x[0], b.y[3] - b.y[0]);
        },
        [](int, int, int) {});
    // When drawing fails or yields no height, the size is estimated from the full font height:
    // 1.15 times it when the height is negative, and 0.55 of it per code point for the width. This
    // estimate is not scaled by k.
    if (!ok || h <= 0) {
        h = std::abs(font.Height) * (font.Height < 0 ? 1.15 : 1.0);
        w = 0.55 * std::abs(font.Height) * double(OXDecodeUTF8(text).size());
    }
    width = int(std::lround(w * (ok ? k : 1)));
    height = int(std::lround(h * (ok ? k : 1)));
}

// Draws a ruler from a to b: either ticks in tenths of a unit with whole-unit labels, or a
// measured length quoted with cross bars at both ends. cx and cy are units per bitmap pixel and
// bmpPerTarget bitmap pixels per target pixel.
void OXVDrawRuler(TCanvas& c, TPoint a, TPoint b, TColor color, int width, TOXVRulerType type, TOXUnits unit,
                  double cx, double cy, double bmpPerTarget, int precision, int digits) {
    c.Pen.Color = color;
    c.Pen.Width = std::max(1, width);
    c.Pen.Style = psSolid;
    c.Pen.Mode = pmCopy;
    c.Brush.Style = bsClear;
    c.Line(a.x, a.y, b.x, b.y);
    c.Line(b.x, b.y, b.x + 1, b.y);  // the end point too
    // ux, uy run along the line and nx, ny across it; a zero-length line takes angle 0.
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len = std::hypot(dx, dy);
    const double ang = (dx == 0 && dy == 0) ? 0 : std::atan2(dy, dx);
    const double ux = std::cos(ang), uy = std::sin(ang);  // along the line
    const double nx = -uy, ny = ux;                        // across it
    TFont font;
    font.Name = "Arial";
    font.Height = -13;
    font.Color = color;
    TFont keep = c.Font;
    c.Pen.Width = 1;
    if (type == oxrtRULER) {
        // Target pixels per tenth of a unit, per axis.
        const double tx = cx > 0 && bmpPerTarget > 0 ? 1 / (10 * cx * bmpPerTarget) : 0;
        const double ty = cy > 0 && bmpPerTarget > 0 ? 1 / (10 * cy * bmpPerTarget) : 0;
        // step is the target distance between neighbouring tenth ticks along the line, which
        // differs by direction when cx and cy differ.
        const double step = std::hypot(tx * ux, ty * uy);
        if (step > 0 && std::isfinite(step)) {
            // Ticks closer than 2 pixels are left out: only every 5th, 10th, 50th ... then.
            long stride = 1;
            while (step * stride < 2 && stride < 1000000000L) stride *= (stride % 10 == 1 || stride == 1) ? 5 : 2;
            int lx = std::min(a.x, b.x), hx = std::max(a.x, b.x), ly = std::min(a.y, b.y), hy = std::max(a.y, b.y);
            c.Font = font;
            int twh = 0, th = 0;
            OXVTextExtent(font, "0", twh, th);
            // Only the ticks whose labels can reach the clip are walked.
            TRect cl = c.ClipRect();
            if (cl.Right <= cl.Left || cl.Bottom <= cl.Top) cl = {0, 0, c.Width(), c.Height()};
            // The clip is widened by the label offset of 2·th plus 40 pixels, so that labels of
            // ticks just outside it are still drawn.
            const double margin = 2.0 * th + 40;
            double t0 = 0, t1 = len;
            const bool shows = OXClipSegment(a.x, a.y, ux, uy, cl.Left - margin, cl.Top - margin, cl.Right + margin,
                                             cl.Bottom + margin, t0, t1);
            // When the line misses the widened clip, t0 > t1 gives kFirst 1 and kLast 0, so the
            // loop does not run.
            if (!shows) t0 = t1 + 1;
            long kFirst = t0 <= t1 ? long(std::max(0.0, std::floor(t0 / step))) : 1;
            // kFirst is rounded down to a multiple of stride·10, so the ticks walked, and the
            // labels among them, fall on the same positions however the clip cuts the line.
            kFirst -= kFirst % (stride * 10);
            const long kLast = t0 <= t1 ? long(std::min(std::ceil(t1 / step), 4e18 / double(stride))) : 0;
            for (long k = kFirst; k <= kLast && k * step <= len + 1e-9; k += stride) {
                double px = a.x + ux * tx * k, py = a.y + uy * ty * k;
                // The walk stops as soon as a tick leaves the segment's bounding box, widened by
                // half a pixel.
                if (px < lx - 0.5 || px > hx + 0.5 || py < ly - 0.5 || py > hy + 0.5) break;
                // Ticks are 12 pixels long at whole units, 8 at halves and 6 at other tenths.
                int tl = k % 10 == 0 ? 12 : (k % 5 == 0 ? 8 : 6);
                c.Line(int(std::lround(px - nx * tl / 2)), int(std::lround(py - ny * tl / 2)),
                       int(std::lround(px + nx * tl / 2)), int(std::lround(py + ny * tl / 2)));
                // With a stride above 10, only every (stride/10)-th whole unit is labelled; a
                // stride of 20, for instance, labels every second unit.
                if (k % 10 == 0 && (k / 10) % std::max(1L, stride / 10) == 0) {
                    std::string label = std::to_string(k / 10);
                    c.TextOut(int(std::lround(px + nx * 2 * th)), int(std::lround(py + ny * 2 * th)), label,
                              taCenter | taBottom);
                }
            }
        }
    } else {
        // Cross bars at both ends.
        for (TPoint p : {a, b})
            c.Line(int(std::lround(p.x - nx * 9)), int(std::lround(p.y - ny * 9)), int(std::lround(p.x + nx * 9)),
                   int(std::lround(p.y + ny * 9)));
        // The length in units is measured along each axis with that axis's coefficient.
        double v = std::sqrt(std::pow(std::fabs(dx) * cx * bmpPerTarget, 2) + std::pow(std::fabs(dy) * cy * bmpPerTarget, 2));
        std::string text = OXFormatMeasure(v, precision, digits) + " " + OXUnitName(unit);
        if (type == oxrtQUOTEBEGIN) text = " " + text;
        if (type == oxrtQUOTEEND) text += " ";
        // The label is rotated with the line; the sign is flipped because y points down on the
        // target.
        font.Escapement = int(std::lround(-ang * 1800 / M_PI));
        int tw = 0, th = 0;
        OXVTextExtent(font, text, tw, th);
        // The quote starts at a, is centred on the line, or ends at b, depending on the type.
        double t = type == oxrtQUOTEBEGIN ? 0 : type == oxrtQUOTECENTER ? (len - tw) / 2 : (len - tw);
        c.Font = font;
        c.TextOut(int(std::lround(a.x + ux * t)), int(std::lround(a.y + uy * t)), text, taLeft | taBottom);
    }
    c.Font = keep;
}

// Draws one object, skipping it when all objects are hidden, the handle is not an object, it is
// invisible or has no geometry, or its ordered rectangle lies wholly outside the visible bitmap
// area.
void OXVDrawObject(const TOXVectLayer& layer, TCanvas& c, int h, const TOXVDrawContext& ctx) {
    if (layer.GetAllObjectsHidden() || !layer.IsObject(h)) return;
    const TOXVObject& o = layer.Obj(h);
    if (!(o.Style & oxvsVisible) || !o.HasGeometry()) return;
    const double scale = OXVDrawScale(ctx);
    const TRect ord = o.Ordered();
    if (ctx.Geometry) {
        const TOXViewGeometry& g = *ctx.Geometry;
        TRect vis = OXVisibleBitmapRect(g.ViewX(), g.ViewY(), g.ShownWidth(), g.ShownHeight(), g.InverseZoom());
        if (ord.Right < vis.Left || ord.Left > vis.Right || ord.Bottom < vis.Top || ord.Top > vis.Bottom) return;
    }
    Mapper m{ctx.Geometry};
    c.Pen.Color = o.PenColor;
    c.Pen.Style = PenStyleOf(o.PenStyle);
    // With zoomed widths the pen grows with the view and is truncated. Example: width 3 at zoom
    // 2.5 gives 7; the width is never below 1.
    c.Pen.Width = layer.ZoomObjectsWidth ? std::max(1, int(std::trunc(o.PenWidth * scale))) : std::max(1, o.PenWidth);
    c.Pen.Mode = pmCopy;
    c.Brush.Color = o.BrushColor;
    c.Brush.Style = BrushStyleOf(o.BrushStyle);
    // The ordered rectangle on the target, right and bottom edges included.
    const TRect r{m.X(ord.Left), m.Y(ord.Top), m.X(ord.Right + 1), m.Y(ord.Bottom + 1)};
    // The outline of boxes, ellipses and texts passes through the corner pixels (edges included).
    const TRect rIncl{r.Left, r.Top, m.X(ord.Right) + 1, m.Y(ord.Bottom) + 1};
    switch (o.Kind) {
        case oxkLINE: {
            int x1 = m.X(o.x1), y1 = m.Y(o.y1), x2 = m.X(o.x2), y2 = m.Y(o.y2);
            c.Line(x1, y1, x2, y2);
            // The end pixel too, as an outline that includes its last point.
            c.Line(x2, y2, x2 + 1, y2);
            const double w = std::trunc(o.ShapeWidth * scale), hh = std::trunc(o.ShapeHeight * scale);
            // Arrow sizes are scaled by the zoom like the pen; each head is aimed from the other
            // end.
            DrawArrow(c, x1, y1, x2, y2, o.BeginShape, w, hh);
            DrawArrow(c, x2, y2, x1, y1, o.EndShape, w, hh);
            break;
        }
        case oxkBOX: c.Rectangle(rIncl.Left, rIncl.Top, rIncl.Right, rIncl.Bottom); break;
        case oxkELLIPSE: {
            // rIncl's right and bottom are exclusive, so the last included pixel is passed as the
            // ellipse's bounds.
            auto pts = EllipsePoints(rIncl.Left, rIncl.Top, rIncl.Right - 1, rIncl.Bottom - 1, 0, 2 * M_PI);
            c.Polygon(pts);
            break;
        }
        case oxkARC: {
            // From the start angle to the end angle, counterclockwise as seen
            // (the angle decreases, y pointing down); equal ends make the whole ellipse.
            double sweep = std::fmod(o.StartAngle - o.EndAngle, 2 * M_PI);
            if (sweep <= 1e-12) sweep += 2 * M_PI;
            auto pts = EllipsePoints(rIncl.Left, rIncl.Top, rIncl.Right - 1, rIncl.Bottom - 1, o.StartAngle, -sweep);
            pts.push_back(pts.back());
            c.Polyline(pts);
            break;
        }
        case oxkBITMAP: {
            const TBitmap* bmp = layer.GetObjBitmap(h);
            // A missing or empty image is shown as a box crossed by both diagonals.
            if (!bmp || bmp->Empty()) {
                c.Brush.Style = bsClear;
                c.Rectangle(rIncl.Left, rIncl.Top, rIncl.Right, rIncl.Bottom);
                c.Line(rIncl.Left, rIncl.Top, rIncl.Right - 1, rIncl.Bottom - 1);
                c.Line(rIncl.Right - 1, rIncl.Top, rIncl.Left, rIncl.Bottom - 1);
            } else {
                // Bitmap objects use r, not rIncl, so the image covers each zoomed pixel in full.
                DrawBitmapObject(c, *bmp, r, ctx, layer.BitmapResampleFilter);
            }
            break;
        }
        case oxkTEXT: {
            if (o.Text.empty()) break;
            // While its text is being edited, only a thin frame one pixel outside the box is
            // drawn, leaving the inside to the editor.
            if (h == ctx.EditingText) {
                c.Brush.Style = bsClear;
                c.Pen.Width = 1;
                c.Pen.Style = psSolid;
                c.Rectangle(rIncl.Left - 1, rIncl.Top - 1, rIncl.Right + 1, rIncl.Bottom + 1);
                break;
            }
            c.Rectangle(rIncl.Left, rIncl.Top, rIncl.Right, rIncl.Bottom);
            DrawText(layer, c, o, rIncl, scale);
            break;
        }
        case oxkRULER: {
            // The ruler gets the already-scaled pen width, and 1/scale converts target pixels back
            // to bitmap pixels.
            OXVDrawRuler(c, {m.X(o.x1), m.Y(o.y1)}, {m.X(o.x2), m.Y(o.y2)}, o.PenColor, c.Pen.Width, o.RulerType,
                         o.RulerUnit, layer.UnitCoefX(o.RulerUnit), layer.UnitCoefY(o.RulerUnit), 1 / scale,
                         layer.FloatPrecision, layer.FloatDigits);
            break;
        }
        default: break;
    }
}

void OXVDrawObjectAll(const TOXVectLayer& layer, TCanvas& canvas, const TOXVDrawContext& ctx) {
    if (layer.GetAllObjectsHidden()) return;
    // Objects are drawn in z-order, so later ones paint over earlier ones.
    for (int h : layer.ZOrder()) OXVDrawObject(layer, canvas, h, ctx);
}

// Draws every object into the bitmap itself, with no view geometry so that coordinates are bitmap
// pixels, and marks the bitmap modified.
void OXVCopyObjectsToBack(const TOXVectLayer& layer, TBitmap& bitmap, const TOXVResampler& resample) {
    if (bitmap.Empty()) return;
    TBitmapCanvas canvas(bitmap);
    TOXVDrawContext ctx;
    ctx.Resample = resample;
    OXVDrawObjectAll(layer, canvas, ctx);
    bitmap.SetModified(true);
}

// Grips 0 and 1 sit on the two defining points and grip 2 at the centre. Objects that keep their
// points stop there; the others also get the two remaining corners. Example: Left 10, Right 19 put
// the centre at 10 + 10/2 = 15.
int OXVObjectGrips(const TOXVObject& o, const TOXViewGeometry& g, TPoint grips[5]) {
    Mapper m{&g};
    const TRect ord = o.Ordered();
    grips[0] = {m.X(o.x1), m.Y(o.y1)};
    grips[1] = {m.X(o.x2), m.Y(o.y2)};
    grips[2] = {m.X(ord.Left + (ord.Right - ord.Left + 1) / 2), m.Y(ord.Top + (ord.Bottom - ord.Top + 1) / 2)};
    if (o.KeepsPoints()) return 3;
    grips[3] = {m.X(o.x2), m.Y(o.y1)};
    grips[4] = {m.X(o.x1), m.Y(o.y2)};
    return 5;
}

void OXVDrawObjectGrips(TCanvas& c, const TOXVObject& o, const TOXViewGeometry& g) {
    TPoint gp[5];
    int n = OXVObjectGrips(o, g, gp);
    TPen keep = c.Pen;
    TBrush keepB = c.Brush;
    // Drawing in inverted mode keeps the grips visible over any colour, and drawing them again in
    // the same place erases them.
    c.Pen.Mode = pmNot;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Brush.Style = bsClear;
    for (int i = 0; i < n; ++i) {
        const TPoint p = gp[i];
        // The centre grip is a diamond, the others 9 × 9 squares.
        if (i == 2) {
            c.Polyline({{p.x, p.y - 4}, {p.x + 4, p.y}, {p.x, p.y + 4}, {p.x - 4, p.y}, {p.x, p.y - 4}});
        } else {
            c.Polyline({{p.x - 4, p.y - 4}, {p.x + 4, p.y - 4}, {p.x + 4, p.y + 4}, {p.x - 4, p.y + 4}, {p.x - 4, p.y - 4}});
        }
    }
    // The pen and brush saved above are restored, so the caller's canvas state is unchanged.
    c.Pen = keep;
    c.Brush = keepB;
}

}  // namespace ornel
