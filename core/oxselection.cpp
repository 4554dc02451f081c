// The view's selection: polygon list editing, magic wand, mask filling,
// snapping, grips and the dashed outline.
#include "core/oxselection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/limits.h"

namespace ornel {

namespace {
// Stored in the point list wherever one polygon ends and the next begins.
constexpr TPoint kSeparator{OX_POLYSEPARATOR, OX_POLYSEPARATOR};
}

// The size is the inclusive upper bound Clamp uses. Points may lie on x = w_ because they are
// pixel-edge coordinates.
void TOXSelection::SetBitmapSize(int w, int h) {
    w_ = std::max(w, 0);
    h_ = std::max(h, 0);
}

TPoint TOXSelection::Clamp(TPoint p) const { return {std::clamp(p.x, 0, w_), std::clamp(p.y, 0, h_)}; }

// The box spans every non-separator point. An empty list gives all zeros.
void TOXSelection::RecomputeBox() {
    bool any = false;
    for (const TPoint& p : pts_) {
        if (IsSeparator(p)) continue;
        if (!any) {
            x1_ = x2_ = p.x;
            y1_ = y2_ = p.y;
            any = true;
        } else {
            x1_ = std::min(x1_, p.x);
            x2_ = std::max(x2_, p.x);
            y1_ = std::min(y1_, p.y);
            y2_ = std::max(y2_, p.y);
        }
    }
    if (!any) x1_ = y1_ = x2_ = y2_ = 0;
}

void TOXSelection::Clear() {
    pts_.clear();
    RecomputeBox();
}

void TOXSelection::AddPoint(TPoint p) {
    // Routing separators through AddBreak keeps the list free of leading or doubled separators.
    if (IsSeparator(p)) {
        AddBreak();
        return;
    }
    pts_.push_back(p);
    // The first point must replace the all-zero box left by an empty list rather than extend it.
    if (pts_.size() == 1 || Count() == 1) {
        RecomputeBox();
    } else {
        x1_ = std::min(x1_, p.x);
        x2_ = std::max(x2_, p.x);
        y1_ = std::min(y1_, p.y);
        y2_ = std::max(y2_, p.y);
    }
}

void TOXSelection::AddBreak() {
    if (!pts_.empty() && !IsSeparator(pts_.back())) pts_.push_back(kSeparator);
}

// Removes the last separator and everything after it, or clears the whole list when there is none:
// [a, b, S, c, d] becomes [a, b].
void TOXSelection::RemoveLastPiece() {
    auto it = std::find_if(pts_.rbegin(), pts_.rend(), [](const TPoint& p) { return IsSeparator(p); });
    if (it == pts_.rend())
        pts_.clear();
    else
        pts_.erase(std::prev(it.base()), pts_.end());
    RecomputeBox();
}

void TOXSelection::RemoveLastPoint() {
    if (!pts_.empty()) pts_.pop_back();
    while (!pts_.empty() && IsSeparator(pts_.back())) pts_.pop_back();
    RecomputeBox();
}

void TOXSelection::Truncate(int count) {
    if (count < 0) count = 0;
    if (count < Count()) pts_.resize(std::size_t(count));
    while (!pts_.empty() && IsSeparator(pts_.back())) pts_.pop_back();
    RecomputeBox();
}

bool TOXSelection::SetRect(int x1, int y1, int x2, int y2, TOXSelOp op) {
    TPoint a = Clamp({std::min(x1, x2), std::min(y1, y2)});
    TPoint b = Clamp({std::max(x1, x2), std::max(y1, y2)});
    // After ordering and clamping, a rectangle with zero width or height is refused and the list
    // is left unchanged.
    if (a.x == b.x || a.y == b.y) return false;
    if (op == oxspAdd)
        AddBreak();
    else
        pts_.clear();
    // Corners run top-left, top-right, bottom-right, bottom-left. The grip numbers of Resize and
    // OXGripAt refer to this order.
    pts_.insert(pts_.end(), {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}});
    RecomputeBox();
    return true;
}

bool TOXSelection::IsSingleRectangle() const { return _IsRectangle(pts_.data(), Count()); }

void TOXSelection::Move(int dx, int dy) {
    for (TPoint& p : pts_) {
        if (IsSeparator(p)) continue;
        // The sum is taken in 64 bits. Each point is clamped on its own, so a polygon pushed
        // against an edge flattens there.
        p = Clamp({int(std::clamp<std::int64_t>(std::int64_t(p.x) + dx, 0, w_)),
                   int(std::clamp<std::int64_t>(std::int64_t(p.y) + dy, 0, h_))});
    }
    RecomputeBox();
}

int TOXSelection::Resize(int grip, int c, int d) {
    if (!IsSingleRectangle() || grip < 0 || grip > 7) return grip;
    // Grips: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, then edges 4 left, 5 right, 6
    // top, 7 bottom.
    const bool right = grip == 1 || grip == 2 || grip == 5, bottom = grip == 2 || grip == 3 || grip == 7;
    const bool left = grip == 0 || grip == 3 || grip == 4, top = grip == 0 || grip == 1 || grip == 6;
    // A right or bottom edge sits one past the pointed pixel.
    if (right) ++c;
    if (bottom) ++d;
    int x1 = x1_, y1 = y1_, x2 = x2_, y2 = y2_;
    // A dragged edge that would meet the opposite edge is pushed one further, so the rectangle
    // never has zero width or height.
    if (left) x1 = c == x2 ? c - 1 : c;
    if (right) x2 = x1 == c ? c + 1 : c;
    if (top) y1 = d == y2 ? d - 1 : d;
    if (bottom) y2 = y1 == d ? d + 1 : d;
    // When the drag crosses the opposite edge, the grip swaps sides so the caller keeps dragging
    // the edge now on that side; grip 5 becomes 4, for example. SetRect orders the corners.
    if (x2 < x1) {
        static const int flipX[8] = {1, 0, 3, 2, 5, 4, 6, 7};
        grip = flipX[grip];
    }
    if (y2 < y1) {
        static const int flipY[8] = {3, 2, 1, 0, 4, 5, 7, 6};
        grip = flipY[grip];
    }
    // Pressed against an edge, the rectangle would collapse: keep it as it is.
    std::vector<TPoint> keep = pts_;
    // If clamping leaves the rectangle empty, the previous points are restored.
    if (!SetRect(x1, y1, x2, y2, oxspSet)) {
        pts_ = std::move(keep);
        RecomputeBox();
    }
    return grip;
}

bool TOXSelection::MagicWand(const TBitmap& bmp, int x, int y, int tolerance, bool dilation, TOXSelOp op) {
    const int w = bmp.Width(), h = bmp.Height();
    if (bmp.PixelFormat() != pf24bit || x < 0 || y < 0 || x >= w || y >= h) return false;
    // 1. Flood fill (4-connected spans) of the pixels within the tolerance.
    const std::uint8_t* seed = bmp.ScanLine(y) + 3 * x;
    const int sb = seed[0], sg = seed[1], sr = seed[2];
    auto near = [&](const std::uint8_t* p) {
        // Tolerance applies to each channel separately, so every byte must lie within it of the
        // seed's byte.
        return std::abs(p[0] - sb) <= tolerance && std::abs(p[1] - sg) <= tolerance && std::abs(p[2] - sr) <= tolerance;
    };
    std::vector<std::uint8_t> visited(std::size_t(w) * h, 0);
    int bx1 = x, by1 = y, bx2 = x, by2 = y;
    std::vector<std::pair<int, int>> stack{{x, y}};
    // Scanline fill: each popped seed grows left and right over unvisited near pixels, marks that
    // run, then pushes one seed per run of near pixels directly above and below it.
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        std::uint8_t* vis = visited.data() + std::size_t(sy) * w;
        // A seed may already have been covered by a run filled after it was pushed.
        if (vis[sx]) continue;
        const std::uint8_t* row = bmp.ScanLine(sy);
        int l = sx, r = sx;
        while (l > 0 && !vis[l - 1] && near(row + 3 * (l - 1))) --l;
        while (r + 1 < w && !vis[r + 1] && near(row + 3 * (r + 1))) ++r;
        std::fill(vis + l, vis + r + 1, 1);
        bx1 = std::min(bx1, l), bx2 = std::max(bx2, r), by1 = std::min(by1, sy), by2 = std::max(by2, sy);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h) continue;
            const std::uint8_t* nrow = bmp.ScanLine(ny);
            const std::uint8_t* nvis = visited.data() + std::size_t(ny) * w;
            bool inRun = false;
            for (int i = l; i <= r; ++i) {
                const bool ok = !nvis[i] && near(nrow + 3 * i);
                if (ok && !inRun) stack.push_back({i, ny});
                inRun = ok;
            }
        }
    }
    // 2. The region in a matrix of its bounding box, dilated on request.
    const int rw = bx2 - bx1 + 1, rh = by2 - by1 + 1;
    std::vector<std::uint8_t> region(std::size_t(rw) * rh, 0);
    for (int j = 0; j < rh; ++j)
        for (int i = 0; i < rw; ++i) {
            if (!visited[std::size_t(by1 + j) * w + bx1 + i]) continue;
            if (!dilation) {
                region[std::size_t(j) * rw + i] = 1;
                continue;
            }
            // Dilation marks the 3 × 3 block around each pixel, clipped to the bounding box, so
            // the region never grows beyond the box.
            for (int v = std::max(j - 1, 0); v <= std::min(j + 1, rh - 1); ++v)
                for (int u = std::max(i - 1, 0); u <= std::min(i + 1, rw - 1); ++u) region[std::size_t(v) * rw + u] = 1;
        }
    visited = {};
    // 3. Cells: each pixel 4 × 4, two empty cells around. Sized in 64 bits
    // and held to the pixel limit before anything is allocated.
    const std::int64_t gw = 4 * std::int64_t(rw) + 4, gh = 4 * std::int64_t(rh) + 4;
    // The check happens before the allocation, and returns false with the list untouched.
    if (gw * gh > 16 * OXGetMaxPixels() + 64) return false;
    enum : std::uint8_t { kRegion = 1, kOutline = 2, kVisited = 4 };
    std::vector<std::uint8_t> cell(std::size_t(gw * gh), 0);
    auto at = [&](std::int64_t cx, std::int64_t cy) -> std::uint8_t& { return cell[std::size_t(cy * gw + cx)]; };
    for (int j = 0; j < rh; ++j)
        for (int i = 0; i < rw; ++i)
            if (region[std::size_t(j) * rw + i])
                for (int v = 0; v < 4; ++v) std::fill_n(&at(4 * i + 2, 4 * j + 2 + v), 4, std::uint8_t(kRegion));
    // 4. Outline cells: empty cells beside a region cell in a row or a column.
    std::int64_t ox1 = gw, oy1 = gh;
    // Thanks to the margin, outline cells never touch the border row or column, which the loop
    // skips.
    for (std::int64_t cy = 1; cy + 1 < gh; ++cy)
        for (std::int64_t cx = 1; cx + 1 < gw; ++cx) {
            if (at(cx, cy) & kRegion) continue;
            if ((at(cx - 1, cy) | at(cx + 1, cy) | at(cx, cy - 1) | at(cx, cy + 1)) & kRegion) {
                at(cx, cy) = kOutline;
                ox1 = std::min(ox1, cx);
                oy1 = std::min(oy1, cy);
            }
        }
    if (ox1 == gw) return false;
    // 5. Start at the outline cell nearest the top-left of their box (first in row order).
    std::int64_t best = std::numeric_limits<std::int64_t>::max(), sx = 0, sy = 0;
    for (std::int64_t cy = oy1; cy < gh; ++cy) {
        // Rows are scanned from the outline box's top. The search stops once the row distance
        // alone exceeds the best squared distance found so far.
        if ((cy - oy1) * (cy - oy1) > best) break;
        for (std::int64_t cx = ox1; cx < gw; ++cx)
            if (at(cx, cy) & kOutline) {
                const std::int64_t dd = (cx - ox1) * (cx - ox1) + (cy - oy1) * (cy - oy1);
                if (dd < best) best = dd, sx = cx, sy = cy;
            }
    }
    // Codes 0–7 run right, up-right, up, up-left, left, down-left, down, down-right, with y
    // growing downward. The scan order tries the four straight moves before the diagonals.
    static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    static const int scan[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    auto free = [&](std::int64_t cx, std::int64_t cy) {
        return cx >= 0 && cy >= 0 && cx < gw && cy < gh && (at(cx, cy) & (kOutline | kVisited)) == kOutline;
    };
    std::vector<std::uint8_t> codes;
    std::int64_t cx = sx, cy = sy;
    at(cx, cy) |= kVisited;
    int last = 1;
    // The trace keeps its last direction while it can, and otherwise takes the first free
    // neighbour in scan order. Visited marks make it end; outline cells it never reaches, such as
    // those of holes, are left out.
    for (;;) {
        if (free(cx + dx[last], cy + dy[last])) {
            cx += dx[last], cy += dy[last];
            at(cx, cy) |= kVisited;
            codes.push_back(std::uint8_t(last));
        }
        int found = -1;
        for (int k : scan)
            if (free(cx + dx[k], cy + dy[k])) {
                found = k;
                break;
            }
        if (found < 0) break;
        cx += dx[found], cy += dy[found];
        at(cx, cy) |= kVisited;
        codes.push_back(std::uint8_t(found));
        last = found;
    }
    // If the last cell is a neighbour of the start, the closing step is recorded.
    for (int k = 0; k < 8; ++k)
        if (cx + dx[k] == sx && cy + dy[k] == sy) {
            codes.push_back(std::uint8_t(k));
            break;
        }
    // 6. Vertices where the chain code changes, back on pixel edges.
    auto vertex = [&](std::int64_t px, std::int64_t py) {
        // Maps a cell back to a pixel edge. Left of pixel 0 (cell 1) gives bx1. Right of the last
        // pixel (cell 4·rw + 2) gives bx1 + rw, the edge past it.
        return TPoint{int((px + 4 * std::int64_t(bx1) - 1) / 4), int((py + 4 * std::int64_t(by1) - 1) / 4)};
    };
    std::vector<TPoint> verts{vertex(sx, sy)};
    std::int64_t px = sx, py = sy;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A vertex is emitted only where the direction changes, so straight runs collapse to their
        // ends.
        if (i > 0 && codes[i] != codes[i - 1]) verts.push_back(vertex(px, py));
        px += dx[codes[i]], py += dy[codes[i]];
    }
    // 7. Into the list.
    if (op == oxspAdd)
        AddBreak();
    else
        pts_.clear();
    for (const TPoint& v : verts) pts_.push_back(Clamp(v));
    RecomputeBox();
    return true;
}

void TOXSelection::FillMask(TOXMask& mask) const {
    // Reallocation, which zeroes the mask, happens only when the size or depth differ. DrawPolygon
    // clears the mask either way.
    if (mask.Width() != w_ || mask.Height() != h_ || mask.BitsPerPixel() != 1) mask.AllocateBits(w_, h_, 1);
    mask.DrawPolygon(1, pts_.data(), Count());
}

TPoint OXSnapPoint(int a, int b, int x, int y) {
    const int ddx = a - x, ddy = b - y, e = std::abs(ddx), f = std::abs(ddy), k = std::abs(e - f);
    // When one offset exceeds the other by more than 30, the point snaps onto the vertical or
    // horizontal line through (a, b).
    if (e + 30 < f) return {a, y};
    if (f < e - 30) return {x, b};
    const bool ef = e >= f;
    // In each signed case one coordinate moves by k so both offsets match, putting the point on a
    // 45° diagonal. With anchor (0, 0), the point (−50, −40) becomes (−40, −40).
    if (ddx < 0 && ddy < 0) {
        if (ef)
            y += k;
        else
            x += k;
    } else if (ddx > 0 && ddy > 0) {
        if (ef)
            x += k;
        else
            y += k;
    } else if (ddx > 0) {
        if (ef)
            y += k;
        else
            x -= k;
    } else if (ddy > 0) {
        if (ef)
            y -= k;
        else
            x += k;
    }
    return {x, y};
}

// Corners within 3 pixels in both axes win first and return 0–3. After that, edges nearer than 3
// pixels return 4 for c0–c3, 5 for c1–c2, 6 for c0–c1 and 7 for c3–c2. Anything else returns −1.
int OXGripAt(const TPoint c[4], int x, int y) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(c[i].x - x) <= 3 && std::abs(c[i].y - y) <= 3) return i;
    // Distance from a point to a segment.
    auto dist = [&](TPoint p, TPoint q) {
        const double vx = q.x - p.x, vy = q.y - p.y, wx = x - p.x, wy = y - p.y;
        const double len2 = vx * vx + vy * vy;
        // The projection is clamped to the segment. A zero-length segment measures to its only
        // point.
        double t = len2 > 0 ? (wx * vx + wy * vy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(wx - t * vx, wy - t * vy);
    };
    if (dist(c[0], c[3]) < 3) return 4;
    if (dist(c[1], c[2]) < 3) return 5;
    if (dist(c[0], c[1]) < 3) return 6;
    if (dist(c[3], c[2]) < 3) return 7;
    return -1;
}

std::vector<TPoint> OXEllipsePoints(int px, int py, int x, int y, bool circle) {
    int rx = std::abs(px - x), ry = std::abs(py - y);
    if (circle) rx = ry = std::max(rx, ry);
    const double twoPi = 2 * 3.14159265358979323846;
    // About one point per 4 pixels of the shorter radius's circumference, and at least 3. For
    // radius 20, 125 / 4 = 31 points.
    int n = int(std::int64_t(twoPi * std::min(rx, ry)) / 4);
    n = std::max(n, 3);
    std::vector<TPoint> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back({int(std::cos(twoPi * i / n) * rx + px), int(std::sin(twoPi * i / n) * ry + py)});
    return out;
}

void OXDashedOutline(const std::vector<TOXPoint64>& pts, bool closeLast, int phase, const TRect& clip,
                     const std::function<void(int, int, bool)>& plot) {
    if (clip.IsEmpty()) return;
    // Period 6: three steps on, then three off. The modulo normalises negative phases, so −1
    // becomes 5.
    std::int64_t counter = ((phase % 6) + 6) % 6;
    auto segment = [&](const TOXPoint64& p, const TOXPoint64& q) {
        const std::int64_t ddx = q.x - p.x, ddy = q.y - p.y;
        const std::int64_t n = std::max(std::abs(ddx), std::abs(ddy));
        if (n == 0) return;
        // Steps t in [0, n): the major coordinate is p + t·sign; keep only the
        // steps whose major coordinate lies inside the clip.
        const bool xMajor = std::abs(ddx) >= std::abs(ddy);
        const std::int64_t start = xMajor ? p.x : p.y, sgn = (xMajor ? ddx : ddy) > 0 ? 1 : -1;
        const std::int64_t lo = xMajor ? clip.Left : clip.Top, hi = (xMajor ? clip.Right : clip.Bottom) - 1;
        std::int64_t t0 = 0, t1 = n - 1;
        // Restricts t to steps whose major coordinate lies in the clip. With p.x = −100, n = 200
        // and clip columns 0–49, t runs only from 100 to 149.
        if (sgn > 0)
            t0 = std::max(t0, lo - start), t1 = std::min(t1, hi - start);
        else
            t0 = std::max(t0, start - hi), t1 = std::min(t1, start - lo);
        // Steps 0 to n − 1 are plotted. The end point is left to the next segment's first step.
        for (std::int64_t t = t0; t <= t1; ++t) {
            const std::int64_t x = p.x + std::int64_t(std::llround(double(ddx) * t / n));
            const std::int64_t y = p.y + std::int64_t(std::llround(double(ddy) * t / n));
            if (x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom)
                plot(int(x), int(y), (counter + t) % 6 < 3);
        }
        // The counter advances by the full length even when the segment is clipped, so the dashes
        // do not shift as the clip changes.
        counter = (counter + n) % 6;
    };
    std::size_t first = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (pts[i].separator) {
            // A separator closes the finished piece back to its first point.
            if (i > first) segment(pts[i - 1], pts[first]);
            first = i + 1;
            continue;
        }
        if (i > first) segment(pts[i - 1], pts[i]);
    }
    // closeLast closes the final piece, which no separator ends.
    if (closeLast && pts.size() > first + 1) segment(pts.back(), pts[first]);
}

}  // namespace ornel
