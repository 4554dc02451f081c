// The metafile player's device context: the mapping from logical units to
// the canvas, the drawing of lines, shapes, text and bitmaps flattened into
// device points, the saved states, the clip and the object table.
#include "codecs/metafile/dc_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/oxscreen.h"
#include "host/bitmap.h"
#include "host/color.h"
#include "proc/oxdib.h"

namespace ornel::metafile {

// sx_ and sy_ are device pixels per frame unit, and ox_ and oy_ put the frame's origin at the
// destination's top-left. Example: dest Left 0, Right 200, FrameW 100, FrameX 50 gives sx_ 2 and
// ox_ −100, so frame x 50 lands on pixel 0. The clip, pen, brush and font are saved here so the
// destructor can restore them.
Player::Player(TCanvas& canvas, const TOXMetafileInfo& info, const TRect& dest) : c_(canvas), enhanced_(info.Enhanced) {
    sx_ = (dest.Right - dest.Left) / info.FrameW;
    sy_ = (dest.Bottom - dest.Top) / info.FrameH;
    ox_ = dest.Left - info.FrameX * sx_;
    oy_ = dest.Top - info.FrameY * sy_;
    baseClip_ = c_.ClipRect();
    savedPen_ = c_.Pen;
    savedBrush_ = c_.Brush;
    savedFont_ = c_.Font;
    if (!enhanced_) {
        // The window starts as the frame, mapped onto itself: records that
        // set the window to the frame change nothing, others map into it.
        dc_.mapMode = 8;  // MM_ANISOTROPIC
        dc_.wox = dc_.vox = info.FrameX;
        dc_.woy = dc_.voy = info.FrameY;
        dc_.wex = dc_.vex = info.FrameW;
        dc_.wey = dc_.vey = info.FrameH;
    }
    Recompute();
}

// Restores what the constructor saved, so playing a metafile leaves the canvas's clip and drawing
// tools as they were.
Player::~Player() {
    c_.SetClipRect(baseClip_);
    c_.Pen = savedPen_;
    c_.Brush = savedBrush_;
    c_.Font = savedFont_;
}

// The object table is capped by the data size, not only by the header's count: for example, 600
// bytes and a claimed 65535 objects give 101 slots. Each record's result both stops the walk and
// is kept in `ok`. When the walk itself succeeds but a record failed, `reason` takes error_.
bool Player::PlayWmf(const std::uint8_t* d, std::size_t n, std::size_t at, int objects, std::string& reason) {
    objects_.assign(std::size_t(std::min<std::int64_t>(objects, std::int64_t(n / 6) + 1)), Obj{});
    bool ok = true;
    if (!WalkWmf(d, n, at, reason, [&](const Rec& r) {
            ok = Wmf(r);
            return ok;
        }))
        return false;
    if (!ok) reason = error_;
    return ok;
}

// Same scheme as PlayWmf. Here the table is capped at n/8 + 1 slots, so a huge handle count cannot
// force a huge allocation.
bool Player::PlayEmf(const std::uint8_t* d, std::size_t n, std::uint32_t handles, std::string& reason) {
    objects_.assign(std::size_t(std::min<std::uint64_t>(handles, n / 8 + 1)), Obj{});
    bool ok = true;
    if (!WalkEmf(d, n, reason, [&](const Rec& r) {
            ok = Emf(r);
            return ok;
        }))
        return false;
    if (!ok) reason = error_;
    return ok;
}

// Rebuilds total_, the single transform used for every point, from the map mode, the window and
// viewport, the world transform and the frame mapping. Call it after any of these change.
void Player::Recompute() {
    Dc& d = dc_;
    double kx = 1, ky = 1;
    switch (d.mapMode) {
        case 1:  // MM_TEXT
            break;
        case 2:    // MM_LOMETRIC
        case 3:    // MM_HIMETRIC
        case 4:    // MM_LOENGLISH
        case 5:    // MM_HIENGLISH
        case 6: {  // MM_TWIPS
            static const double mmPerUnit[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
            // Millimetres per unit times pixels per millimetre. y is negated because these modes
            // have y growing upward. Example: MM_LOMETRIC (0.1 mm) at 4 pixels/mm gives kx 0.4 and
            // ky −0.4.
            kx = mmPerUnit[d.mapMode - 2] * PixelsPerMM(true);
            ky = -mmPerUnit[d.mapMode - 2] * PixelsPerMM(false);
            break;
        }
        default:  // MM_ISOTROPIC, MM_ANISOTROPIC
            // A zero window extent falls back to a scale of 1 instead of dividing by zero.
            kx = d.wex != 0 ? d.vex / d.wex : 1;
            ky = d.wey != 0 ? d.vey / d.wey : 1;
            // MM_ISOTROPIC keeps both axes at the smaller magnitude and keeps each sign. Example:
            // kx 2 and ky −3 become 2 and −2.
            if (d.mapMode == 7 && std::abs(kx) != std::abs(ky)) {
                const double k = std::min(std::abs(kx), std::abs(ky));
                kx = std::copysign(k, kx);
                ky = std::copysign(k, ky);
            }
            break;
    }
    // World, then window to viewport, then frame to output.
    Xform page;
    page.m11 = kx;
    page.m22 = ky;
    // The offsets make the window origin map onto the viewport origin: wox·kx + dx = vox.
    page.dx = d.vox - d.wox * kx;
    page.dy = d.voy - d.woy * ky;
    Xform out;
    out.m11 = sx_;
    out.m22 = sy_;
    out.dx = ox_;
    out.dy = oy_;
    total_ = d.world.Then(page).Then(out);
}

void Player::ApplyPen() {
    const LPen& p = dc_.pen;
    // Only the low four bits select the dash style. Style 5 draws nothing, and unknown styles draw
    // solid.
    const int style = p.style & 0xF;
    c_.Pen.Color = p.color;
    c_.Pen.Style = style == 5   ? psClear
                   : style == 1 ? psDash
                   : style == 2 ? psDot
                   : style == 3 ? psDashDot
                   : style == 4 ? psDashDotDot
                                : psSolid;
    // A cosmetic pen, or a width of zero or less, is one device pixel. Otherwise the logical width
    // is scaled, clamped to 1..1000 and rounded, and a non-finite width becomes 1. Example: width
    // 3 at scale 2.5 gives 7.5 + 0.5, which is 8.
    const double w = p.cosmetic || p.width <= 0 ? 1.0 : p.width * Scale();
    c_.Pen.Width = std::isfinite(w) ? int(std::clamp(w, 1.0, 1000.0) + 0.5) : 1;
    // Pens wider than one pixel lose their dash pattern; a clear pen stays clear.
    if (c_.Pen.Width > 1) c_.Pen.Style = style == 5 ? psClear : psSolid;
    // Runs last, because the raster mode may replace the colour just set.
    ApplyRop2(c_.Pen.Mode, c_.Pen.Color);
}

void Player::ApplyRop2(TPenMode& mode, TColor& color) const {
    // Every unlisted mix mode draws a plain copy with the colour unchanged. Black and white
    // replace the colour but still copy.
    mode = pmCopy;
    switch (dc_.rop2) {
        case 1:  // R2_BLACK
            color = 0;
            break;
        case 16:  // R2_WHITE
            color = 0xFFFFFF;
            break;
        case 6:  // R2_NOT
            mode = pmNot;
            break;
        case 7:  // R2_XORPEN
            mode = pmXor;
            break;
        case 10:  // R2_NOTXORPEN
            mode = pmNotXor;
            break;
        default:
            break;
    }
}

void Player::ApplyBrush(bool hatchOnly) {
    const LBrush& b = dc_.brush;
    c_.Brush.Color = b.color;
    c_.Brush.Style = bsSolid;
    // Style 1 is clear. A hatch (style 2) is honoured only when hatchOnly is set, with an index
    // outside 0..5 drawn solid. Every other style fills solid in the brush colour.
    if (b.style == 1) c_.Brush.Style = bsClear;
    if (b.style == 2 && hatchOnly) {
        static const TBrushStyle hatch[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
        c_.Brush.Style = b.hatch >= 0 && b.hatch < 6 ? hatch[b.hatch] : bsSolid;
    }
}

void Player::Fill(const std::vector<std::vector<TPoint>>& polys) {
    if (!HasBrush() || polys.empty() || NoDraw()) return;
    // Fill mode 2 fills by winding; any other value fills even-odd.
    const TFillRule rule = dc_.fillMode == 2 ? frWinding : frEvenOdd;
    // The pen is cleared so the fill draws no outline; outlines come from Stroke, drawn after it.
    c_.Pen.Style = psClear;
    if (dc_.brush.style == 2 && dc_.bkMode == 2) {
        // A hatched brush over an opaque background: the background colour first.
        c_.Brush.Style = bsSolid;
        c_.Brush.Color = dc_.bkColor;
        c_.PolyPolygon(polys, rule);
    }
    ApplyBrush(true);
    c_.PolyPolygon(polys, rule);
}

// Each figure is checked against the clip grown by the pen width plus 4 pixels, so wide pens just
// outside the clip still show. Figures wholly inside are drawn in one call; the rest are cut
// segment by segment, so far-off coordinates never reach the canvas.
void Player::Stroke(const std::vector<Figure>& figs) {
    if (!HasPen() || NoDraw()) return;
    ApplyPen();
    c_.Brush.Style = bsClear;
    const TRect cl = c_.ClipRect();
    const double m = c_.Pen.Width + 4;
    const double bx1 = cl.Left - m, by1 = cl.Top - m, bx2 = cl.Right + m, by2 = cl.Bottom + m;
    auto inside = [&](const TPoint& p) { return p.x >= bx1 && p.x <= bx2 && p.y >= by1 && p.y <= by2; };
    for (const Figure& f : figs) {
        if (f.pts.empty()) continue;
        if (std::all_of(f.pts.begin(), f.pts.end(), inside)) {
            // With the brush clear, a closed figure of three or more points draws as an outline
            // only. A lone point becomes a one-pixel segment so it is visible.
            if (f.closed && f.pts.size() > 2)
                c_.PolyPolygon({f.pts}, frEvenOdd);
            else if (f.pts.size() == 1)
                c_.Polyline({f.pts[0], {f.pts[0].x + 1, f.pts[0].y}});
            else
                c_.Polyline(f.closed ? Closed(f.pts) : f.pts);
            continue;
        }
        // Runs of segments clipped to the box (Liang-Barsky).
        const std::vector<TPoint> pts = f.closed ? Closed(f.pts) : f.pts;
        std::vector<TPoint> run;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            double x0 = pts[i - 1].x, y0 = pts[i - 1].y, x1 = pts[i].x, y1 = pts[i].y;
            double t0 = 0, t1 = 1;
            const double dx = x1 - x0, dy = y1 - y0;
            bool visible = true;
            const double pq[4][2] = {{-dx, x0 - bx1}, {dx, bx2 - x0}, {-dy, y0 - by1}, {dy, by2 - y0}};
            // Each pair is (p, q) for one box edge. p < 0 is where the line enters and raises t0,
            // p > 0 is where it leaves and lowers t1, and p == 0 is parallel, outside when q < 0.
            // Example: x from 0 to 100 with bx2 50 gives t1 = 50/100 = 0.5, so the kept part ends
            // at x 50.
            for (const auto& e : pq) {
                if (e[0] == 0) {
                    if (e[1] < 0) visible = false;
                    continue;
                }
                const double t = e[1] / e[0];
                if (e[0] < 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
            }
            if (t0 > t1) visible = false;
            if (!visible) {
                if (run.size() > 1) c_.Polyline(run);
                run.clear();
                continue;
            }
            const TPoint a{int(std::lround(x0 + t0 * dx)), int(std::lround(y0 + t0 * dy))};
            const TPoint b{int(std::lround(x0 + t1 * dx)), int(std::lround(y0 + t1 * dy))};
            // A new run starts when none is open or when the segment entered the box partway
            // along. Fully visible neighbours share endpoints, so they extend one polyline.
            if (run.empty() || t0 > 0) {
                if (run.size() > 1) c_.Polyline(run);
                run.assign({a});
            }
            run.push_back(b);
            // The segment leaves the box before its end, so the run is drawn now and the next
            // visible piece starts afresh.
            if (t1 < 1) {
                c_.Polyline(run);
                run.clear();
            }
        }
        if (run.size() > 1) c_.Polyline(run);
    }
}

void Player::Draw(const std::vector<Figure>& fill, const std::vector<Figure>& stroke, bool doFill) {
    // Inside a path bracket nothing is drawn. The fill figures are stored when there are any,
    // otherwise the stroke figures.
    if (inPath_) {
        for (const Figure& f : fill.empty() ? stroke : fill) path_.push_back(f);
        return;
    }
    // Only figures with more than two points can be filled. The fill comes before the stroke so
    // the outline lies on top.
    if (doFill) {
        std::vector<std::vector<TPoint>> polys;
        for (const Figure& f : fill)
            if (f.pts.size() > 2) polys.push_back(f.pts);
        Fill(polys);
    }
    Stroke(stroke);
}

std::vector<std::array<double, 2>> Player::ArcPoints(double x1, double y1, double x2, double y2, double xs, double ys,
                                                     double xe, double ye, bool full, bool clockwise, int segs) {
    // The centre and radii come from the bounding box. The start and end points only give
    // directions and need not lie on the ellipse.
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = std::abs(x2 - x1) / 2, ry = std::abs(y2 - y1) / 2;
    double a0 = 0, sweep = 2 * M_PI;
    if (!full) {
        // Screen angles (y grows downward, so the angle is taken of −y).
        a0 = std::atan2(-(ys - cy) * (rx > 0 ? rx : 1), (xs - cx) * (ry > 0 ? ry : 1));
        double a1 = std::atan2(-(ye - cy) * (rx > 0 ? rx : 1), (xe - cx) * (ry > 0 ? ry : 1));
        sweep = a1 - a0;
        // A clockwise sweep ends in [−2π, 0) and a counterclockwise one in (0, 2π], so equal start
        // and end give a full turn. Example: a0 0 and a1 π/2 drawn clockwise sweep −3π/2.
        if (clockwise) {
            while (sweep >= 0) sweep -= 2 * M_PI;
        } else {
            while (sweep <= 0) sweep += 2 * M_PI;
        }
    }
    // Steps are in proportion to the share of a full turn, with at least 2: 64 segments over a
    // sweep of π gives 32.
    const int n = std::max(2, int(std::ceil(segs * std::abs(sweep) / (2 * M_PI))));
    std::vector<std::array<double, 2>> pts;
    pts.reserve(std::size_t(n) + 2);
    for (int i = 0; i <= n; ++i) {
        // A full ellipse skips the last point, which would repeat the first.
        if (full && i == n) break;
        const double a = a0 + sweep * i / n;
        pts.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
    }
    return pts;
}

void Player::BoxShape(ArcKind kind, double l, double t, double r, double b, double xs, double ys, double xe,
                      double ye) {
    const bool full = kind == ArcKind::Ellipse;
    bool cw = dc_.clockwise;
    auto build = [&](double x1, double y1, double x2, double y2, double sx, double sy, double ex, double ey,
                     bool clockwise, int segs) {
        std::vector<std::array<double, 2>> p = ArcPoints(x1, y1, x2, y2, sx, sy, ex, ey, full, clockwise, segs);
        // A pie adds the centre, so its closed figure runs through it. A chord closes straight
        // from end to start.
        if (kind == ArcKind::Pie) p.push_back({(x1 + x2) / 2, (y1 + y2) / 2});
        return p;
    };
    std::vector<Figure> fill, stroke;
    const bool closed = kind != ArcKind::Arc;
    // With no rotation or shear, the box and the start and end points are mapped first and the
    // curve is built in device pixels. A mirroring transform reverses the direction, so cw is
    // flipped.
    if (AxisAligned()) {
        double x1, y1, x2, y2, sx, sy, ex, ey;
        Map(l, t, x1, y1);
        Map(r, b, x2, y2);
        Map(xs, ys, sx, sy);
        Map(xe, ye, ex, ey);
        if (Flipped()) cw = !cw;
        if (x2 < x1) std::swap(x1, x2);
        if (y2 < y1) std::swap(y1, y2);
        const int segs = Segments(std::max(x2 - x1, y2 - y1) * 3);
        auto toFig = [&](const std::vector<std::array<double, 2>>& p) {
            Figure f;
            f.closed = closed;
            for (const auto& q : p) f.pts.push_back({int(std::lround(q[0])), int(std::lround(q[1]))});
            return f;
        };
        if (closed) fill.push_back(toFig(build(x1, y1, x2, y2, sx, sy, ex, ey, cw, segs)));
        // The outline uses the box shrunk by one pixel at the right and bottom (never inverted),
        // so it stays inside the filled area.
        stroke.push_back(toFig(build(x1, y1, std::max(x1, x2 - 1), std::max(y1, y2 - 1), sx, sy, ex, ey, cw, segs)));
    } else {
        const Figure f =
            MapFigure(build(l, t, r, b, xs, ys, xe, ye, cw, Segments(OutputExtent(l, t, r, b) * 3)), closed);
        if (closed) fill.push_back(f);
        stroke.push_back(f);
    }
    Draw(fill, stroke, closed);
}

void Player::RectShape(double l, double t, double r, double b, double rw, double rh) {
    // An unrounded, axis-aligned rectangle is rounded to whole device pixels. As in BoxShape, the
    // outline is one pixel in from the fill's right and bottom edges.
    if (rw <= 0 && rh <= 0 && AxisAligned()) {
        double x1, y1, x2, y2;
        Map(l, t, x1, y1);
        Map(r, b, x2, y2);
        const int L = int(std::lround(std::min(x1, x2))), R = int(std::lround(std::max(x1, x2)));
        const int T = int(std::lround(std::min(y1, y2))), B = int(std::lround(std::max(y1, y2)));
        Figure f{{{L, T}, {R, T}, {R, B}, {L, B}}, true};
        Figure s{{{L, T}, {std::max(L, R - 1), T}, {std::max(L, R - 1), std::max(T, B - 1)}, {L, std::max(T, B - 1)}},
                 true};
        Draw({f}, {s}, true);
        return;
    }
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // rw and rh are the full width and height of the corner ellipses, so they are limited to the
    // rectangle's sides. If either is zero, plain corners are drawn.
    rw = std::min(std::abs(rw), r - l);
    rh = std::min(std::abs(rh), b - t);
    std::vector<std::array<double, 2>> p;
    if (rw <= 0 || rh <= 0) {
        p = {{l, t}, {r, t}, {r, b}, {l, b}};
    } else {
        // Quarter ellipses at the corners, counterclockwise from the top right.
        const int segs = Segments(OutputExtent(l, t, r, b) * 3) / 4 + 2;
        // Quarter q covers the angles q·π/2 to (q+1)·π/2 around its corner centre. Example: l 0, r
        // 100, rw 20 puts the top-right centre at x 90 with radius 10.
        const double cxs[4] = {r - rw / 2, l + rw / 2, l + rw / 2, r - rw / 2};
        const double cys[4] = {t + rh / 2, t + rh / 2, b - rh / 2, b - rh / 2};
        for (int q = 0; q < 4; ++q)
            for (int i = 0; i <= segs; ++i) {
                const double a = (q + double(i) / segs) * M_PI / 2;
                p.push_back({cxs[q] + rw / 2 * std::cos(a), cys[q] - rh / 2 * std::sin(a)});
            }
    }
    const Figure f = MapFigure(p, true);
    Draw({f}, {f}, true);
}

// Turns a chain of cubic segments into points, in logical units. The first point is followed by
// three points per segment, each segment starting where the last ended, and leftover points short
// of three are ignored.
std::vector<std::array<double, 2>> Player::Bezier(const std::vector<std::array<double, 2>>& p) const {
    std::vector<std::array<double, 2>> out;
    if (p.empty()) return out;
    out.push_back(p[0]);
    for (std::size_t i = 0; i + 3 < p.size(); i += 3) {
        const auto& a = p[i];
        const auto& b = p[i + 1];
        const auto& c = p[i + 2];
        const auto& d = p[i + 3];
        double ax, ay, dx, dy;
        Map(a[0], a[1], ax, ay);
        Map(d[0], d[1], dx, dy);
        // Only the step count uses device space: the distance between the mapped endpoints divided
        // by 4, clamped to 4..64. Endpoints 200 pixels apart give 50 steps.
        const int n = std::clamp(int(std::hypot(dx - ax, dy - ay) / 4), 4, 64);
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n, u = 1 - t;
            out.push_back({u * u * u * a[0] + 3 * u * u * t * b[0] + 3 * u * t * t * c[0] + t * t * t * d[0],
                           u * u * u * a[1] + 3 * u * u * t * b[1] + 3 * u * t * t * c[1] + t * t * t * d[1]});
        }
    }
    return out;
}

void Player::LinesTo(const std::vector<std::array<double, 2>>& lp) {
    if (lp.empty()) return;
    // The lines start at the current position, which then moves to the last point.
    std::vector<std::array<double, 2>> all{{dc_.curX, dc_.curY}};
    all.insert(all.end(), lp.begin(), lp.end());
    dc_.curX = lp.back()[0];
    dc_.curY = lp.back()[1];
    if (inPath_) {
        const Figure f = MapFigure(all, false);
        // In a path, the open figure is continued unless there is none, it is closed, or a
        // Polyline or PolyPolygon ended it. The continuation skips its own first point, the
        // current position.
        if (path_.empty() || path_.back().closed || pathFigureDone_) {
            path_.push_back(f);
            pathFigureDone_ = false;
        } else {
            path_.back().pts.insert(path_.back().pts.end(), f.pts.begin() + 1, f.pts.end());
        }
        return;
    }
    Stroke({MapFigure(all, false)});
}

void Player::Polyline(const std::vector<std::array<double, 2>>& lp, bool closed) {
    if (lp.empty()) return;
    const Figure f = MapFigure(lp, closed);
    if (inPath_) {
        path_.push_back(f);
        // Marks the figure as finished, so a following LinesTo begins a new one.
        pathFigureDone_ = true;
        return;
    }
    if (closed)
        Draw({f}, {f}, true);
    else
        Stroke({f});
}

void Player::PolyPolygon(const std::vector<std::vector<std::array<double, 2>>>& polys, bool closed) {
    std::vector<Figure> figs;
    for (const auto& p : polys) figs.push_back(MapFigure(p, closed));
    if (inPath_) {
        path_.insert(path_.end(), figs.begin(), figs.end());
        pathFigureDone_ = true;
        return;
    }
    if (closed)
        Draw(figs, figs, true);
    else
        Stroke(figs);
}

void Player::Text(double x, double y, const std::string& text, bool opaqueRect, const double* rect) {
    if (text.empty() && !opaqueRect) return;
    // With TA_UPDATECP the record's position is replaced by the current position.
    if (dc_.textAlign & 1) {  // TA_UPDATECP
        x = dc_.curX;
        y = dc_.curY;
    }
    // The opaque rectangle is filled in the background colour even when there is no text to draw.
    if (opaqueRect && rect) {
        c_.Brush.Style = bsSolid;
        c_.Brush.Color = dc_.bkColor;
        const TPoint a = MapPt(rect[0], rect[1]), b = MapPt(rect[2], rect[3]);
        c_.FillRect(Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)));
    }
    if (text.empty()) return;
    TFont f = dc_.font.font;
    const double h = f.Height * ScaleY();
    const double cap = std::min(2000.0, 4.0 * std::max(c_.Width(), c_.Height()) + 16);
    // The scaled height is limited to 4× the canvas's larger side plus 16, and to 2000 at most: a
    // 300×200 canvas allows ±1216. A height that rounds to 0 becomes ±1, keeping its sign.
    int hd = std::isfinite(h) ? int(std::lround(std::clamp(h, -cap, cap))) : 0;
    if (hd == 0) hd = f.Height < 0 ? -1 : 1;
    // Height 0 asks for the default size: 16 reference pixels.
    if (f.Height == 0) hd = -int(std::clamp(std::lround(16 * std::abs(sy_)), 1L, 200L));
    f.Height = hd;
    f.Color = dc_.textColor;
    c_.Font = f;
    unsigned a = 0;
    const unsigned ta = dc_.textAlign;
    // Bits 2 and 4 together select centre and bit 2 alone selects right; otherwise the text is
    // left-aligned. Bits 8 and 16 together select baseline and bit 8 alone selects bottom;
    // otherwise it is top-aligned.
    if ((ta & 6) == 6)
        a |= taCenter;
    else if (ta & 2)
        a |= taRight;
    if ((ta & 24) == 24)
        a |= taBaseline;
    else if (ta & 8)
        a |= taBottom;
    const TPoint p = MapPt(x, y);
    c_.TextOut(p.x, p.y, text, a, dc_.bkMode == 2, dc_.bkColor);
}

void Player::Bitmap(double xd, double yd, double wd, double hd, const std::uint8_t* dib, std::size_t dibSize,
                    const std::uint8_t* bits, std::size_t bitsSize, int xs, int ys, int ws, int hs, std::uint32_t rop,
                    bool bottomLeftSource) {
    // The ternary raster operation is bits 16–23 of `rop`.
    const std::uint8_t rop3 = std::uint8_t(rop >> 16);
    // Source coordinates far past any bitmap read black; bounded, they cannot overflow.
    const int lim = 1 << 28;
    xs = std::clamp(xs, -lim, lim), ys = std::clamp(ys, -lim, lim);
    ws = std::clamp(ws, -lim, lim), hs = std::clamp(hs, -lim, lim);
    TBitmap bmp;
    // Compares the result bits for source 1 with those for source 0. When they match, the source
    // does not matter and no DIB is decoded. Examples: 0xF0 gives 0x30 both ways (no source),
    // while 0xCC gives 0x33 against 0x00 (source used).
    const bool usesSource = ((rop3 >> 2) & 0x33) != (rop3 & 0x33);
    if (usesSource) {
        if (!dib || _CopyDIB2Bitmap(dib, dibSize, bmp, bits, bitsSize) == 0) return;  // not decodable: skipped
        // StretchDIBits counts the source's y from the bottom of a bottom-up DIB.
        if (bottomLeftSource && dibSize >= 12 && I32(dib + 8) > 0) ys = bmp.Height() - ys - hs;
    }
    if (inPath_ || NoDraw()) return;
    const TPoint a = MapPt(xd, yd), b = MapPt(xd + wd, yd + hd);
    // A zero source size means the whole bitmap.
    if (usesSource && ws == 0 && hs == 0) {
        ws = bmp.Width();
        hs = bmp.Height();
    }
    // The brush is set because the operation may combine the pattern with the source.
    c_.Brush.Color = dc_.brush.color;
    c_.Brush.Style = bsSolid;
    c_.StretchBlt(TRect{a.x, a.y, b.x, b.y}, usesSource ? &bmp : nullptr, TRect{xs, ys, xs + ws, ys + hs}, rop3);
}

void Player::ApplyClip() {
    // The record clip is intersected with the canvas clip saved at construction. Right and Bottom
    // never fall below Left and Top, so an empty intersection is a zero-sized rectangle, not an
    // inverted one.
    TRect r = baseClip_;
    if (dc_.clipSet) {
        r.Left = std::max(r.Left, dc_.clip.Left);
        r.Top = std::max(r.Top, dc_.clip.Top);
        r.Right = std::max(r.Left, std::min(r.Right, dc_.clip.Right));
        r.Bottom = std::max(r.Top, std::min(r.Bottom, dc_.clip.Bottom));
    }
    c_.SetClipRect(r);
}

TRect Player::DeviceRect(double l, double t, double r, double b) const {
    // All four corners are mapped because the world transform may rotate or mirror; their bounding
    // box is returned.
    double xs[4], ys[4];
    Map(l, t, xs[0], ys[0]);
    Map(r, t, xs[1], ys[1]);
    Map(r, b, xs[2], ys[2]);
    Map(l, b, xs[3], ys[3]);
    return Rect(int(std::lround(*std::min_element(xs, xs + 4))), int(std::lround(*std::min_element(ys, ys + 4))),
                int(std::lround(*std::max_element(xs, xs + 4))), int(std::lround(*std::max_element(ys, ys + 4))));
}

void Player::IntersectClip(const TRect& d) {
    TRect c = CurrentClip();
    c.Left = std::max(c.Left, d.Left);
    c.Top = std::max(c.Top, d.Top);
    // Same intersection rule as ApplyClip, stored in dc_ as the new record clip.
    c.Right = std::max(c.Left, std::min(c.Right, d.Right));
    c.Bottom = std::max(c.Top, std::min(c.Bottom, d.Bottom));
    dc_.clip = c;
    dc_.clipSet = true;
    ApplyClip();
}

void Player::ExcludeClip(const TRect& e) {
    TRect c = CurrentClip();
    // A single rectangle can show the result only when the excluded rectangle spans the full
    // height or width and covers one edge; then that side is trimmed. Example: clip x 0..100 with
    // x 0..30 excluded over the full height gives Left 30. Any other exclusion leaves the clip as
    // it was, though it is still marked set.
    if (e.Top <= c.Top && e.Bottom >= c.Bottom) {
        if (e.Left <= c.Left && e.Right > c.Left)
            c.Left = std::min(e.Right, c.Right);
        else if (e.Right >= c.Right && e.Left < c.Right)
            c.Right = std::max(e.Left, c.Left);
    } else if (e.Left <= c.Left && e.Right >= c.Right) {
        if (e.Top <= c.Top && e.Bottom > c.Top)
            c.Top = std::min(e.Bottom, c.Bottom);
        else if (e.Bottom >= c.Bottom && e.Top < c.Bottom)
            c.Bottom = std::max(e.Top, c.Top);
    }
    dc_.clip = c;
    dc_.clipSet = true;
    ApplyClip();
}

bool Player::SelectObject(std::uint32_t index) {
    // An index past the table ends playback with the reason. A slot of any other kind selects
    // nothing but still succeeds.
    if (index >= objects_.size())
        return Fail("a metafile record selects object " + std::to_string(index) + " of a table of " +
                    std::to_string(objects_.size()));
    const Obj& o = objects_[index];
    if (o.kind == Obj::Pen) dc_.pen = o.pen;
    if (o.kind == Obj::Brush) dc_.brush = o.brush;
    if (o.kind == Obj::Font) dc_.font = o.font;
    return true;
}

// The pattern is stood in for by a solid brush of its mean colour, or grey 0x808080 when the DIB
// cannot be decoded.
LBrush Player::PatternBrush(const std::uint8_t* dib, std::size_t size, const std::uint8_t* bits, std::size_t bitsSize) {
    LBrush b;
    b.color = 0x808080;
    TBitmap bmp;
    if (dib && _CopyDIB2Bitmap(dib, size, bmp, bits, bitsSize) != 0 && !bmp.Empty()) {
        std::uint64_t sum[3] = {0, 0, 0};
        const std::int64_t n = std::int64_t(bmp.Width()) * bmp.Height();
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x) {
                const TColor c = ColorToRGB(bmp.GetPixel(x, y));
                // Channel k sits at bits 8k of the RGB value. Example: one red pixel (255) and one
                // black pixel average to 127 in that channel.
                for (int k = 0; k < 3; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
            }
        b.color = TColor(sum[0] / n) | TColor(sum[1] / n) << 8 | TColor(sum[2] / n) << 16;
    }
    return b;
}

}  // namespace ornel::metafile
