// The player and its device context: the mapping from logical units to the
// canvas, the drawing state (pens, brushes, fonts, objects, saved states,
// clip, paths), and the record handlers of both formats (wmf.cpp, emf.cpp)
// on top of the drawing helpers (dc.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/metafile/metafile.h"
#include "codecs/metafile/records_internal.h"
#include "core/oxscreen.h"
#include "host/canvas.h"

namespace ornel::metafile {

struct Xform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    Xform Then(const Xform& b) const {  // this, then b
        Xform r;
        r.m11 = m11 * b.m11 + m12 * b.m21;
        r.m12 = m11 * b.m12 + m12 * b.m22;
        r.m21 = m21 * b.m11 + m22 * b.m21;
        r.m22 = m21 * b.m12 + m22 * b.m22;
        r.dx = dx * b.m11 + dy * b.m21 + b.dx;
        r.dy = dx * b.m12 + dy * b.m22 + b.dy;
        return r;
    }
};

struct LPen {
    int style = 0;  // PS_SOLID
    double width = 0;
    bool cosmetic = true;
    TColor color = 0;
};
struct LBrush {
    int style = 0;  // BS_SOLID
    TColor color = 0xFFFFFF;
    int hatch = 0;
};
struct LFont {
    TFont font;  // Height in logical units
};

struct Obj {
    enum Kind { None, Pen, Brush, Font, Other } kind = None;
    LPen pen;
    LBrush brush;
    LFont font;
};

struct Dc {
    int mapMode = 1;  // MM_TEXT
    double wox = 0, woy = 0, wex = 1, wey = 1, vox = 0, voy = 0, vex = 1, vey = 1;
    Xform world;
    LPen pen;
    LBrush brush;
    LFont font;
    TColor textColor = 0, bkColor = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
    unsigned textAlign = 0;
    int fillMode = 1;  // ALTERNATE
    int rop2 = 13;     // R2_COPYPEN
    bool clockwise = false;
    double curX = 0, curY = 0;
    TRect clip{};
    bool clipSet = false;
};

struct Figure {
    std::vector<TPoint> pts;
    bool closed = false;
};

inline TColor ColorRef(std::uint32_t c) { return TColor(c & 0xFFFFFF); }

constexpr double CoordLimit = double(1 << 28);

// Plays one metafile onto a canvas with its frame fitted to a destination
// rectangle: every record goes through Wmf() or Emf(), which change the
// device context or draw through the helpers; the canvas's pen, brush, font
// and clip are put back when the player goes.
class Player {
public:
    Player(TCanvas& canvas, const TOXMetafileInfo& info, const TRect& dest);
    ~Player();

    bool PlayWmf(const std::uint8_t* d, std::size_t n, std::size_t at, int objects, std::string& reason);

    bool PlayEmf(const std::uint8_t* d, std::size_t n, std::uint32_t handles, std::string& reason);

private:
    TCanvas& c_;
    bool enhanced_;
    double sx_, sy_, ox_, oy_;
    TRect baseClip_;
    TPen savedPen_;
    TBrush savedBrush_;
    TFont savedFont_;
    Dc dc_;
    std::vector<Dc> saved_;
    std::vector<Obj> objects_;
    Xform total_;  // logical to output pixels
    std::string error_;
    bool inPath_ = false;
    std::vector<Figure> path_;
    std::vector<Figure> built_;  // the finished path (EndPath)

    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    // ---- coordinates ----

    void Recompute();

    double PixelsPerMM(bool x) const {
        // An EMF's reference device; a WMF's at the system resolution.
        if (enhanced_ && refMM_[x ? 0 : 1] > 0 && refPx_[x ? 0 : 1] > 0)
            return double(refPx_[x ? 0 : 1]) / refMM_[x ? 0 : 1];
        return (x ? gSystemDPIX : gSystemDPIY) / 25.4;
    }

public:
    std::int32_t refPx_[2] = {0, 0}, refMM_[2] = {0, 0};

private:
    void Map(double x, double y, double& ox, double& oy) const {
        ox = std::clamp(x * total_.m11 + y * total_.m21 + total_.dx, -CoordLimit, CoordLimit);
        oy = std::clamp(x * total_.m12 + y * total_.m22 + total_.dy, -CoordLimit, CoordLimit);
        if (std::isnan(ox)) ox = 0;
        if (std::isnan(oy)) oy = 0;
    }
    TPoint MapPt(double x, double y) const {
        double ox, oy;
        Map(x, y, ox, oy);
        return {int(std::lround(ox)), int(std::lround(oy))};
    }
    bool AxisAligned() const { return total_.m12 == 0 && total_.m21 == 0; }
    double Scale() const { return std::sqrt(std::abs(total_.m11 * total_.m22 - total_.m12 * total_.m21)); }
    double ScaleY() const { return std::sqrt(total_.m21 * total_.m21 + total_.m22 * total_.m22); }
    bool Flipped() const { return total_.m11 * total_.m22 - total_.m12 * total_.m21 < 0; }

    // ---- drawing ----

    void ApplyPen();
    void ApplyRop2(TPenMode& mode, TColor& color) const;
    bool NoDraw() const { return dc_.rop2 == 11; }  // R2_NOP
    bool HasBrush() const { return dc_.brush.style != 1; }
    bool HasPen() const { return (dc_.pen.style & 0xF) != 5; }

    void ApplyBrush(bool hatchOnly);

    void Fill(const std::vector<std::vector<TPoint>>& polys);

    // Strokes figures with the pen; segments far outside the canvas are cut
    // so a line's length never costs more than the canvas's size.
    void Stroke(const std::vector<Figure>& figs);
    static std::vector<TPoint> Closed(const std::vector<TPoint>& p) {
        std::vector<TPoint> c = p;
        c.push_back(p.front());
        return c;
    }

    // A shape: into the path when one is being recorded, else filled and stroked.
    void Draw(const std::vector<Figure>& fill, const std::vector<Figure>& stroke, bool doFill);

    Figure MapFigure(const std::vector<std::array<double, 2>>& lp, bool closed) const {
        Figure f;
        f.closed = closed;
        f.pts.reserve(lp.size());
        for (const auto& p : lp) f.pts.push_back(MapPt(p[0], p[1]));
        return f;
    }

    // The larger side, in output pixels, of the box from (l, t) to (r, b).
    double OutputExtent(double l, double t, double r, double b) const {
        double ax, ay, bx, by;
        Map(l, t, ax, ay);
        Map(r, b, bx, by);
        return std::max(std::abs(bx - ax), std::abs(by - ay));
    }

    // Number of segments for a curve of `extent` output pixels.
    static int Segments(double extent) { return std::clamp(int(extent / 3), 8, 720); }

    enum class ArcKind { Arc, Chord, Pie, Ellipse };

    // Points of an ellipse arc in the box (x1, y1)-(x2, y2) from the ray
    // through (xs, ys) to the ray through (xe, ye), in the arc direction
    // (counterclockwise on the screen unless `clockwise`).
    static std::vector<std::array<double, 2>> ArcPoints(double x1, double y1, double x2, double y2, double xs,
                                                        double ys, double xe, double ye, bool full, bool clockwise,
                                                        int segs);

    // Box-based shapes (ellipses, arcs, pies, chords, rectangles): on an
    // axis-aligned mapping the shape is built in output pixels, its outline
    // one pixel inside the right and bottom edges as the fill's last pixels;
    // otherwise in logical units and mapped point by point.
    void BoxShape(ArcKind kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye);

    void RectShape(double l, double t, double r, double b, double rw, double rh);

    // Cubic Béziers from `start` through groups of three points.
    std::vector<std::array<double, 2>> Bezier(const std::vector<std::array<double, 2>>& p) const;

    // Open lines from the current position (LineTo, PolylineTo, PolyBezierTo).
    void LinesTo(const std::vector<std::array<double, 2>>& lp);
    bool pathFigureDone_ = false;

    void Polyline(const std::vector<std::array<double, 2>>& lp, bool closed);

    void PolyPolygon(const std::vector<std::vector<std::array<double, 2>>>& polys, bool closed);

    void Text(double x, double y, const std::string& text, bool opaqueRect, const double* rect);

    void Bitmap(double xd, double yd, double wd, double hd, const std::uint8_t* dib, std::size_t dibSize,
                const std::uint8_t* bits, std::size_t bitsSize, int xs, int ys, int ws, int hs, std::uint32_t rop,
                bool bottomLeftSource);

    // ---- state ----

    // Scales the viewport's or the window's extent by two fractions (a zero denominator changes nothing).
    void ScaleExtent(bool viewport, double xNum, double xDen, double yNum, double yDen) {
        if (xDen == 0 || yDen == 0) return;
        double& ex = viewport ? dc_.vex : dc_.wex;
        double& ey = viewport ? dc_.vey : dc_.wey;
        ex = ex * xNum / xDen;
        ey = ey * yNum / yDen;
        Recompute();
    }

    bool Save() {
        // Deeper nesting than any drawing needs is ignored, keeping memory bounded.
        if (saved_.size() < 4096) saved_.push_back(dc_);
        return true;
    }
    void Restore(int n) {
        std::int64_t index = n < 0 ? std::int64_t(saved_.size()) + n : std::int64_t(n) - 1;
        if (index < 0 || index >= std::int64_t(saved_.size())) return;
        dc_ = saved_[std::size_t(index)];
        saved_.resize(std::size_t(index));
        Recompute();
        ApplyClip();
    }
    void ApplyClip();
    TRect DeviceRect(double l, double t, double r, double b) const;
    TRect CurrentClip() const { return dc_.clipSet ? dc_.clip : baseClip_; }
    void IntersectClip(const TRect& d);
    // Removing a rectangle keeps the clip a rectangle when it covers a whole
    // side; any other hole is not representable and is ignored.
    void ExcludeClip(const TRect& e);
    void ResetClip() {
        dc_.clipSet = false;
        ApplyClip();
    }

    // ---- objects ----

    // WMF objects take the lowest free slot.
    bool AddWmfObject(const Obj& o) {
        for (Obj& slot : objects_)
            if (slot.kind == Obj::None) {
                slot = o;
                return true;
            }
        return Fail("the metafile creates more objects than its header declares");
    }
    bool SelectObject(std::uint32_t index);
    bool DeleteObject(std::uint32_t index) {
        if (index >= objects_.size())
            return Fail("a metafile record deletes object " + std::to_string(index) + " of a table of " +
                        std::to_string(objects_.size()));
        objects_[index] = Obj{};
        return true;
    }
    bool SetEmfObject(std::uint32_t index, const Obj& o) {
        if (index == 0 || index >= objects_.size())
            return Fail("a metafile record creates object " + std::to_string(index) + " of a table of " +
                        std::to_string(objects_.size()));
        objects_[index] = o;
        return true;
    }
    void SelectStock(std::uint32_t n) {
        static const TColor greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        if (n <= 4) dc_.brush = LBrush{0, greys[n], 0};
        if (n == 5) dc_.brush.style = 1;
        if (n == 6 || n == 7) dc_.pen = LPen{0, 0, true, n == 6 ? 0xFFFFFF : 0};
        if (n == 8) dc_.pen.style = 5;
        if ((n >= 10 && n <= 14) || n == 16 || n == 17) dc_.font = LFont{};
    }
    // A pattern brush paints with the average colour of its pattern.
    static LBrush PatternBrush(const std::uint8_t* dib, std::size_t size, const std::uint8_t* bits,
                               std::size_t bitsSize);

    // ---- WMF records ----

    bool Wmf(const Rec& r);

    // ---- EMF records ----

    std::vector<std::array<double, 2>> EmfPoints(const Rec& r, std::size_t at, std::size_t count, bool small) const;

    bool EmfRect(const Rec& r, std::size_t at, double v[4]) {
        if (!r.Has(at + 16)) return Fail("an enhanced metafile record is too short for its rectangle");
        for (int i = 0; i < 4; ++i) v[i] = I32(r.p + at + 4 * i);
        return true;
    }

    bool Emf(const Rec& r);
};

}  // namespace ornel::metafile
