// Metafile playback: the record framing of both formats, the device context
// state (mapping, objects, saved states, clip, paths) and the drawing
// records, flattened into device points for the canvas.
#include "codecs/metafile/metafile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "host/bitmap.h"
#include "host/color.h"
#include "proc/oxdib.h"

namespace ornel {

namespace {

constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t EmfSignature = 0x464D4520;  // " EMF"

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::int16_t I16(const std::uint8_t* p) { return std::int16_t(U16(p)); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return std::int32_t(U32(p)); }
float F32(const std::uint8_t* p) {
    const std::uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// One record's bytes; every read is checked against them by the caller
// through Has() first.
struct Rec {
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    std::uint32_t type = 0;
    bool Has(std::uint64_t bytes) const { return bytes <= n; }
};

// Windows-1252 text to UTF-8 (the metafile's 8-bit strings).
std::string AnsiToUTF8(const std::uint8_t* s, std::size_t n) {
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < n && s[i]; ++i) put(s[i] >= 0x80 && s[i] < 0xA0 ? high[s[i] - 0x80] : s[i]);
    return out;
}

std::string Utf16ToUTF8(const std::uint8_t* s, std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) {
        char32_t c = U16(s + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars) {
            const char32_t lo = U16(s + 2 * i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- record framing -------------------------------------------------------------------

struct WmfLayout {
    bool placeable = false;
    int left = 0, top = 0, right = 0, bottom = 0, inch = 0;
    std::size_t recordsAt = 0;
    int objects = 0;
};

bool ParseWmfHeader(const std::uint8_t* d, std::size_t n, WmfLayout& w, std::string& reason) {
    std::size_t at = 0;
    if (n >= 4 && U32(d) == PlaceableKey) {
        if (n < 22) {
            reason = "the metafile's placeable header is truncated";
            return false;
        }
        w.placeable = true;
        w.left = I16(d + 6);
        w.top = I16(d + 8);
        w.right = I16(d + 10);
        w.bottom = I16(d + 12);
        w.inch = U16(d + 14);
        at = 22;
    }
    if (n < at + 18) {
        reason = "the metafile header is truncated";
        return false;
    }
    const std::uint16_t type = U16(d + at), headerWords = U16(d + at + 2), version = U16(d + at + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) {
        reason = "the metafile header is not valid";
        return false;
    }
    w.objects = U16(d + at + 10);
    w.recordsAt = at + 18;
    return true;
}

// Calls `fn(rec)` for each record up to the end-of-file record; false with a
// reason when a record's size is zero or runs past the data. `fn` returns
// false to stop.
template <typename Fn>
bool WalkWmf(const std::uint8_t* d, std::size_t n, std::size_t at, std::string& reason, Fn fn) {
    while (at < n) {
        if (n - at < 6) {
            // Padding after the last record is tolerated; a partial record header is not.
            if (std::all_of(d + at, d + n, [](std::uint8_t b) { return b == 0; })) return true;
            reason = "a metafile record is truncated";
            return false;
        }
        const std::uint64_t words = U32(d + at);
        const std::uint16_t fn16 = U16(d + at + 4);
        if (fn16 == 0) return true;  // the end-of-file record
        if (words < 3) {
            reason = "a metafile record has the impossible size " + std::to_string(words * 2) + " bytes";
            return false;
        }
        if (words * 2 > n - at) {
            reason = "a metafile record is truncated (" + std::to_string(words * 2) + " bytes declared, " +
                     std::to_string(n - at) + " present)";
            return false;
        }
        Rec r{d + at + 6, std::size_t(words * 2 - 6), fn16};
        if (!fn(r)) return true;
        at += std::size_t(words * 2);
    }
    return true;
}

template <typename Fn>
bool WalkEmf(const std::uint8_t* d, std::size_t n, std::string& reason, Fn fn) {
    std::size_t at = 0;
    while (at < n) {
        if (n - at < 8) {
            reason = "an enhanced metafile record is truncated";
            return false;
        }
        const std::uint32_t type = U32(d + at);
        const std::uint64_t size = U32(d + at + 4);
        if (size < 8 || size % 4 != 0) {
            reason = "an enhanced metafile record has the impossible size " + std::to_string(size) + " bytes";
            return false;
        }
        if (size > n - at) {
            reason = "an enhanced metafile record is truncated (" + std::to_string(size) + " bytes declared, " +
                     std::to_string(n - at) + " present)";
            return false;
        }
        Rec r{d + at, std::size_t(size), type};
        if (!fn(r)) return true;
        if (type == 14) return true;  // EMR_EOF
        at += std::size_t(size);
    }
    return true;
}

// ---- the device context ----------------------------------------------------------------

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

TColor ColorRef(std::uint32_t c) { return TColor(c & 0xFFFFFF); }

// Canvas that only records where drawing lands (a plain WMF's extent when
// its records set no window).
class BoundsCanvas : public TCanvas {
public:
    bool any = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    void Add(int x, int y) {
        if (!any) {
            x1 = x2 = x;
            y1 = y2 = y;
            any = true;
            return;
        }
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    int Width() const override { return 1 << 28; }
    int Height() const override { return 1 << 28; }
    void SetClipRect(const TRect&) override {}
    TRect ClipRect() const override { return Rect(-(1 << 28), -(1 << 28), 1 << 28, 1 << 28); }
    TColor GetPixel(int, int) const override { return 0; }
    void SetPixel(int x, int y, TColor) override { Add(x, y); }
    void FillRect(const TRect& r) override {
        Add(r.Left, r.Top);
        Add(r.Right, r.Bottom);
    }
    void Line(int a, int b, int c, int d) override {
        Add(a, b);
        Add(c, d);
    }
    void Polygon(const std::vector<TPoint>& pts) override {
        for (const TPoint& p : pts) Add(p.x, p.y);
    }
    void Polyline(const std::vector<TPoint>& pts) override { Polygon(pts); }
    void PolyPolygon(const std::vector<std::vector<TPoint>>& polys, TFillRule) override {
        for (const auto& p : polys) Polygon(p);
    }
    void StretchDraw(const TRect& r, const TBitmap&) override { FillRect(r); }
    void StretchBlt(const TRect& r, const TBitmap*, const TRect&, std::uint8_t) override { FillRect(r); }
    void TextOut(int x, int y, const std::string&, unsigned, bool, TColor) override { Add(x, y); }
    void InvertRect(const TRect& r) override { FillRect(r); }
};

constexpr double CoordLimit = double(1 << 28);

class Player {
public:
    Player(TCanvas& canvas, const TOXMetafileInfo& info, const TRect& dest) : c_(canvas), enhanced_(info.Enhanced) {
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
    ~Player() {
        c_.SetClipRect(baseClip_);
        c_.Pen = savedPen_;
        c_.Brush = savedBrush_;
        c_.Font = savedFont_;
    }

    bool PlayWmf(const std::uint8_t* d, std::size_t n, std::size_t at, int objects, std::string& reason) {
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

    bool PlayEmf(const std::uint8_t* d, std::size_t n, std::uint32_t handles, std::string& reason) {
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

    void Recompute() {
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
                kx = mmPerUnit[d.mapMode - 2] * PixelsPerMM(true);
                ky = -mmPerUnit[d.mapMode - 2] * PixelsPerMM(false);
                break;
            }
            default:  // MM_ISOTROPIC, MM_ANISOTROPIC
                kx = d.wex != 0 ? d.vex / d.wex : 1;
                ky = d.wey != 0 ? d.vey / d.wey : 1;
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
        page.dx = d.vox - d.wox * kx;
        page.dy = d.voy - d.woy * ky;
        Xform out;
        out.m11 = sx_;
        out.m22 = sy_;
        out.dx = ox_;
        out.dy = oy_;
        total_ = d.world.Then(page).Then(out);
    }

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

    void ApplyPen() {
        const LPen& p = dc_.pen;
        const int style = p.style & 0xF;
        c_.Pen.Color = p.color;
        c_.Pen.Style = style == 5   ? psClear
                       : style == 1 ? psDash
                       : style == 2 ? psDot
                       : style == 3 ? psDashDot
                       : style == 4 ? psDashDotDot
                                    : psSolid;
        const double w = p.cosmetic || p.width <= 0 ? 1.0 : p.width * Scale();
        c_.Pen.Width = std::isfinite(w) ? int(std::clamp(w, 1.0, 1000.0) + 0.5) : 1;
        if (c_.Pen.Width > 1) c_.Pen.Style = style == 5 ? psClear : psSolid;
        ApplyRop2(c_.Pen.Mode, c_.Pen.Color);
    }
    void ApplyRop2(TPenMode& mode, TColor& color) const {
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
    bool NoDraw() const { return dc_.rop2 == 11; }  // R2_NOP
    bool HasBrush() const { return dc_.brush.style != 1; }
    bool HasPen() const { return (dc_.pen.style & 0xF) != 5; }

    void ApplyBrush(bool hatchOnly) {
        const LBrush& b = dc_.brush;
        c_.Brush.Color = b.color;
        c_.Brush.Style = bsSolid;
        if (b.style == 1) c_.Brush.Style = bsClear;
        if (b.style == 2 && hatchOnly) {
            static const TBrushStyle hatch[] = {bsHorizontal, bsVertical, bsFDiagonal,
                                                bsBDiagonal,  bsCross,    bsDiagCross};
            c_.Brush.Style = b.hatch >= 0 && b.hatch < 6 ? hatch[b.hatch] : bsSolid;
        }
    }

    void Fill(const std::vector<std::vector<TPoint>>& polys) {
        if (!HasBrush() || polys.empty() || NoDraw()) return;
        const TFillRule rule = dc_.fillMode == 2 ? frWinding : frEvenOdd;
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

    // Strokes figures with the pen; segments far outside the canvas are cut
    // so a line's length never costs more than the canvas's size.
    void Stroke(const std::vector<Figure>& figs) {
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
                if (run.empty() || t0 > 0) {
                    if (run.size() > 1) c_.Polyline(run);
                    run.assign({a});
                }
                run.push_back(b);
                if (t1 < 1) {
                    c_.Polyline(run);
                    run.clear();
                }
            }
            if (run.size() > 1) c_.Polyline(run);
        }
    }
    static std::vector<TPoint> Closed(const std::vector<TPoint>& p) {
        std::vector<TPoint> c = p;
        c.push_back(p.front());
        return c;
    }

    // A shape: into the path when one is being recorded, else filled and stroked.
    void Draw(const std::vector<Figure>& fill, const std::vector<Figure>& stroke, bool doFill) {
        if (inPath_) {
            for (const Figure& f : fill.empty() ? stroke : fill) path_.push_back(f);
            return;
        }
        if (doFill) {
            std::vector<std::vector<TPoint>> polys;
            for (const Figure& f : fill)
                if (f.pts.size() > 2) polys.push_back(f.pts);
            Fill(polys);
        }
        Stroke(stroke);
    }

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
                                                        int segs) {
        const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = std::abs(x2 - x1) / 2, ry = std::abs(y2 - y1) / 2;
        double a0 = 0, sweep = 2 * M_PI;
        if (!full) {
            // Screen angles (y grows downward, so the angle is taken of −y).
            a0 = std::atan2(-(ys - cy) * (rx > 0 ? rx : 1), (xs - cx) * (ry > 0 ? ry : 1));
            double a1 = std::atan2(-(ye - cy) * (rx > 0 ? rx : 1), (xe - cx) * (ry > 0 ? ry : 1));
            sweep = a1 - a0;
            if (clockwise) {
                while (sweep >= 0) sweep -= 2 * M_PI;
            } else {
                while (sweep <= 0) sweep += 2 * M_PI;
            }
        }
        const int n = std::max(2, int(std::ceil(segs * std::abs(sweep) / (2 * M_PI))));
        std::vector<std::array<double, 2>> pts;
        pts.reserve(std::size_t(n) + 2);
        for (int i = 0; i <= n; ++i) {
            if (full && i == n) break;
            const double a = a0 + sweep * i / n;
            pts.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
        }
        return pts;
    }

    // Box-based shapes (ellipses, arcs, pies, chords, rectangles): on an
    // axis-aligned mapping the shape is built in output pixels, its outline
    // one pixel inside the right and bottom edges as the fill's last pixels;
    // otherwise in logical units and mapped point by point.
    void BoxShape(ArcKind kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
        const bool full = kind == ArcKind::Ellipse;
        bool cw = dc_.clockwise;
        auto build = [&](double x1, double y1, double x2, double y2, double sx, double sy, double ex, double ey,
                         bool clockwise, int segs) {
            std::vector<std::array<double, 2>> p = ArcPoints(x1, y1, x2, y2, sx, sy, ex, ey, full, clockwise, segs);
            if (kind == ArcKind::Pie) p.push_back({(x1 + x2) / 2, (y1 + y2) / 2});
            return p;
        };
        std::vector<Figure> fill, stroke;
        const bool closed = kind != ArcKind::Arc;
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
            stroke.push_back(
                toFig(build(x1, y1, std::max(x1, x2 - 1), std::max(y1, y2 - 1), sx, sy, ex, ey, cw, segs)));
        } else {
            const Figure f =
                MapFigure(build(l, t, r, b, xs, ys, xe, ye, cw, Segments(OutputExtent(l, t, r, b) * 3)), closed);
            if (closed) fill.push_back(f);
            stroke.push_back(f);
        }
        Draw(fill, stroke, closed);
    }

    void RectShape(double l, double t, double r, double b, double rw, double rh) {
        if (rw <= 0 && rh <= 0 && AxisAligned()) {
            double x1, y1, x2, y2;
            Map(l, t, x1, y1);
            Map(r, b, x2, y2);
            const int L = int(std::lround(std::min(x1, x2))), R = int(std::lround(std::max(x1, x2)));
            const int T = int(std::lround(std::min(y1, y2))), B = int(std::lround(std::max(y1, y2)));
            Figure f{{{L, T}, {R, T}, {R, B}, {L, B}}, true};
            Figure s{
                {{L, T}, {std::max(L, R - 1), T}, {std::max(L, R - 1), std::max(T, B - 1)}, {L, std::max(T, B - 1)}},
                true};
            Draw({f}, {s}, true);
            return;
        }
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        rw = std::min(std::abs(rw), r - l);
        rh = std::min(std::abs(rh), b - t);
        std::vector<std::array<double, 2>> p;
        if (rw <= 0 || rh <= 0) {
            p = {{l, t}, {r, t}, {r, b}, {l, b}};
        } else {
            // Quarter ellipses at the corners, counterclockwise from the top right.
            const int segs = Segments(OutputExtent(l, t, r, b) * 3) / 4 + 2;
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

    // Cubic Béziers from `start` through groups of three points.
    std::vector<std::array<double, 2>> Bezier(const std::vector<std::array<double, 2>>& p) const {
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
            const int n = std::clamp(int(std::hypot(dx - ax, dy - ay) / 4), 4, 64);
            for (int k = 1; k <= n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                out.push_back({u * u * u * a[0] + 3 * u * u * t * b[0] + 3 * u * t * t * c[0] + t * t * t * d[0],
                               u * u * u * a[1] + 3 * u * u * t * b[1] + 3 * u * t * t * c[1] + t * t * t * d[1]});
            }
        }
        return out;
    }

    // Open lines from the current position (LineTo, PolylineTo, PolyBezierTo).
    void LinesTo(const std::vector<std::array<double, 2>>& lp) {
        if (lp.empty()) return;
        std::vector<std::array<double, 2>> all{{dc_.curX, dc_.curY}};
        all.insert(all.end(), lp.begin(), lp.end());
        dc_.curX = lp.back()[0];
        dc_.curY = lp.back()[1];
        if (inPath_) {
            const Figure f = MapFigure(all, false);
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
    bool pathFigureDone_ = false;

    void Polyline(const std::vector<std::array<double, 2>>& lp, bool closed) {
        if (lp.empty()) return;
        const Figure f = MapFigure(lp, closed);
        if (inPath_) {
            path_.push_back(f);
            pathFigureDone_ = true;
            return;
        }
        if (closed)
            Draw({f}, {f}, true);
        else
            Stroke({f});
    }

    void PolyPolygon(const std::vector<std::vector<std::array<double, 2>>>& polys, bool closed) {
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

    void Text(double x, double y, const std::string& text, bool opaqueRect, const double* rect) {
        if (text.empty() && !opaqueRect) return;
        if (dc_.textAlign & 1) {  // TA_UPDATECP
            x = dc_.curX;
            y = dc_.curY;
        }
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
        int hd = std::isfinite(h) ? int(std::lround(std::clamp(h, -cap, cap))) : 0;
        if (hd == 0) hd = f.Height < 0 ? -1 : 1;
        // Height 0 asks for the default size: 16 reference pixels.
        if (f.Height == 0) hd = -int(std::clamp(std::lround(16 * std::abs(sy_)), 1L, 200L));
        f.Height = hd;
        f.Color = dc_.textColor;
        c_.Font = f;
        unsigned a = 0;
        const unsigned ta = dc_.textAlign;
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

    void Bitmap(double xd, double yd, double wd, double hd, const std::uint8_t* dib, std::size_t dibSize,
                const std::uint8_t* bits, std::size_t bitsSize, int xs, int ys, int ws, int hs, std::uint32_t rop,
                bool bottomLeftSource) {
        const std::uint8_t rop3 = std::uint8_t(rop >> 16);
        // Source coordinates far past any bitmap read black; bounded, they cannot overflow.
        const int lim = 1 << 28;
        xs = std::clamp(xs, -lim, lim), ys = std::clamp(ys, -lim, lim);
        ws = std::clamp(ws, -lim, lim), hs = std::clamp(hs, -lim, lim);
        TBitmap bmp;
        const bool usesSource = ((rop3 >> 2) & 0x33) != (rop3 & 0x33);
        if (usesSource) {
            if (!dib || _CopyDIB2Bitmap(dib, dibSize, bmp, bits, bitsSize) == 0) return;  // not decodable: skipped
            // StretchDIBits counts the source's y from the bottom of a bottom-up DIB.
            if (bottomLeftSource && dibSize >= 12 && I32(dib + 8) > 0) ys = bmp.Height() - ys - hs;
        }
        if (inPath_ || NoDraw()) return;
        const TPoint a = MapPt(xd, yd), b = MapPt(xd + wd, yd + hd);
        if (usesSource && ws == 0 && hs == 0) {
            ws = bmp.Width();
            hs = bmp.Height();
        }
        c_.Brush.Color = dc_.brush.color;
        c_.Brush.Style = bsSolid;
        c_.StretchBlt(TRect{a.x, a.y, b.x, b.y}, usesSource ? &bmp : nullptr, TRect{xs, ys, xs + ws, ys + hs}, rop3);
    }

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
    void ApplyClip() {
        TRect r = baseClip_;
        if (dc_.clipSet) {
            r.Left = std::max(r.Left, dc_.clip.Left);
            r.Top = std::max(r.Top, dc_.clip.Top);
            r.Right = std::max(r.Left, std::min(r.Right, dc_.clip.Right));
            r.Bottom = std::max(r.Top, std::min(r.Bottom, dc_.clip.Bottom));
        }
        c_.SetClipRect(r);
    }
    TRect DeviceRect(double l, double t, double r, double b) const {
        double xs[4], ys[4];
        Map(l, t, xs[0], ys[0]);
        Map(r, t, xs[1], ys[1]);
        Map(r, b, xs[2], ys[2]);
        Map(l, b, xs[3], ys[3]);
        return Rect(int(std::lround(*std::min_element(xs, xs + 4))), int(std::lround(*std::min_element(ys, ys + 4))),
                    int(std::lround(*std::max_element(xs, xs + 4))), int(std::lround(*std::max_element(ys, ys + 4))));
    }
    TRect CurrentClip() const { return dc_.clipSet ? dc_.clip : baseClip_; }
    void IntersectClip(const TRect& d) {
        TRect c = CurrentClip();
        c.Left = std::max(c.Left, d.Left);
        c.Top = std::max(c.Top, d.Top);
        c.Right = std::max(c.Left, std::min(c.Right, d.Right));
        c.Bottom = std::max(c.Top, std::min(c.Bottom, d.Bottom));
        dc_.clip = c;
        dc_.clipSet = true;
        ApplyClip();
    }
    // Removing a rectangle keeps the clip a rectangle when it covers a whole
    // side; any other hole is not representable and is ignored.
    void ExcludeClip(const TRect& e) {
        TRect c = CurrentClip();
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
    bool SelectObject(std::uint32_t index) {
        if (index >= objects_.size())
            return Fail("a metafile record selects object " + std::to_string(index) + " of a table of " +
                        std::to_string(objects_.size()));
        const Obj& o = objects_[index];
        if (o.kind == Obj::Pen) dc_.pen = o.pen;
        if (o.kind == Obj::Brush) dc_.brush = o.brush;
        if (o.kind == Obj::Font) dc_.font = o.font;
        return true;
    }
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
                               std::size_t bitsSize) {
        LBrush b;
        b.color = 0x808080;
        TBitmap bmp;
        if (dib && _CopyDIB2Bitmap(dib, size, bmp, bits, bitsSize) != 0 && !bmp.Empty()) {
            std::uint64_t sum[3] = {0, 0, 0};
            const std::int64_t n = std::int64_t(bmp.Width()) * bmp.Height();
            for (int y = 0; y < bmp.Height(); ++y)
                for (int x = 0; x < bmp.Width(); ++x) {
                    const TColor c = ColorToRGB(bmp.GetPixel(x, y));
                    for (int k = 0; k < 3; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
                }
            b.color = TColor(sum[0] / n) | TColor(sum[1] / n) << 8 | TColor(sum[2] / n) << 16;
        }
        return b;
    }

    // ---- WMF records ----

    bool Wmf(const Rec& r) {
        const std::uint8_t* p = r.p;
        auto need = [&](std::size_t bytes) { return r.Has(bytes); };
        auto s = [&](int i) { return double(I16(p + 2 * i)); };
        switch (r.type) {
            case 0x0201:  // SETBKCOLOR
                if (need(4)) dc_.bkColor = ColorRef(U32(p));
                return true;
            case 0x0102:  // SETBKMODE
                if (need(2)) dc_.bkMode = U16(p);
                return true;
            case 0x0103:  // SETMAPMODE
                if (need(2)) dc_.mapMode = std::clamp<int>(U16(p), 1, 8);
                Recompute();
                return true;
            case 0x0104:  // SETROP2
                if (need(2)) dc_.rop2 = U16(p);
                return true;
            case 0x0106:  // SETPOLYFILLMODE
                if (need(2)) dc_.fillMode = U16(p);
                return true;
            case 0x0209:  // SETTEXTCOLOR
                if (need(4)) dc_.textColor = ColorRef(U32(p));
                return true;
            case 0x012E:  // SETTEXTALIGN
                if (need(2)) dc_.textAlign = U16(p);
                return true;
            case 0x020B:  // SETWINDOWORG
            case 0x020C:  // SETWINDOWEXT
            case 0x020D:  // SETVIEWPORTORG
            case 0x020E:  // SETVIEWPORTEXT
            case 0x020F:  // OFFSETWINDOWORG
            case 0x0211:  // OFFSETVIEWPORTORG
                if (!need(4)) return Fail("a metafile mapping record is too short");
                switch (r.type) {
                    case 0x020B:
                        dc_.wox = s(1), dc_.woy = s(0);
                        break;
                    case 0x020C:
                        dc_.wex = s(1), dc_.wey = s(0);
                        break;
                    case 0x020D:
                        dc_.vox = s(1), dc_.voy = s(0);
                        break;
                    case 0x020E:
                        dc_.vex = s(1), dc_.vey = s(0);
                        break;
                    case 0x020F:
                        dc_.wox += s(1), dc_.woy += s(0);
                        break;
                    default:
                        dc_.vox += s(1), dc_.voy += s(0);
                        break;
                }
                Recompute();
                return true;
            case 0x0410:  // SCALEWINDOWEXT
            case 0x0412:  // SCALEVIEWPORTEXT
                if (!need(8)) return Fail("a metafile mapping record is too short");
                ScaleExtent(r.type == 0x0412, s(3), s(2), s(1), s(0));
                return true;
            case 0x0214:  // MOVETO
                if (!need(4)) return Fail("a metafile MoveTo record is too short");
                dc_.curX = s(1), dc_.curY = s(0);
                pathFigureDone_ = true;
                return true;
            case 0x0213:  // LINETO
                if (!need(4)) return Fail("a metafile LineTo record is too short");
                LinesTo({{s(1), s(0)}});
                return true;
            case 0x0415:  // EXCLUDECLIPRECT
            case 0x0416:  // INTERSECTCLIPRECT
                if (!need(8)) return Fail("a metafile clipping record is too short");
                if (r.type == 0x0416)
                    IntersectClip(DeviceRect(s(3), s(2), s(1), s(0)));
                else
                    ExcludeClip(DeviceRect(s(3), s(2), s(1), s(0)));
                return true;
            case 0x012C:  // SELECTCLIPREGION
                ResetClip();
                return true;
            case 0x0418:  // ELLIPSE
                if (!need(8)) return Fail("a metafile Ellipse record is too short");
                BoxShape(ArcKind::Ellipse, s(3), s(2), s(1), s(0), 0, 0, 0, 0);
                return true;
            case 0x0817:  // ARC
            case 0x081A:  // PIE
            case 0x0830:  // CHORD
                if (!need(16)) return Fail("a metafile arc record is too short");
                BoxShape(r.type == 0x0817   ? ArcKind::Arc
                         : r.type == 0x081A ? ArcKind::Pie
                                            : ArcKind::Chord,
                         s(7), s(6), s(5), s(4), s(3), s(2), s(1), s(0));
                return true;
            case 0x041B:  // RECTANGLE
                if (!need(8)) return Fail("a metafile Rectangle record is too short");
                RectShape(s(3), s(2), s(1), s(0), 0, 0);
                return true;
            case 0x061C:  // ROUNDRECT
                if (!need(12)) return Fail("a metafile RoundRect record is too short");
                RectShape(s(5), s(4), s(3), s(2), s(1), s(0));
                return true;
            case 0x041F:  // SETPIXEL
                if (!need(8)) return Fail("a metafile SetPixel record is too short");
                if (!inPath_) {
                    const TPoint q = MapPt(s(3), s(2));
                    c_.SetPixel(q.x, q.y, ColorRef(U32(p)));
                }
                return true;
            case 0x0324:  // POLYGON
            case 0x0325:  // POLYLINE
            {
                if (!need(2)) return Fail("a metafile polygon record is too short");
                const std::size_t count = U16(p);
                if (!need(2 + 4 * count))
                    return Fail("a metafile polygon record declares " + std::to_string(count) +
                                " points but holds fewer");
                std::vector<std::array<double, 2>> pts(count);
                for (std::size_t i = 0; i < count; ++i) pts[i] = {s(int(1 + 2 * i)), s(int(2 + 2 * i))};
                Polyline(pts, r.type == 0x0324);
                return true;
            }
            case 0x0538:  // POLYPOLYGON
            {
                if (!need(2)) return Fail("a metafile PolyPolygon record is too short");
                const std::size_t n = U16(p);
                if (!need(2 + 2 * n)) return Fail("a metafile PolyPolygon record is too short for its polygon count");
                std::uint64_t total = 0;
                for (std::size_t i = 0; i < n; ++i) total += U16(p + 2 + 2 * i);
                if (!need(2 + 2 * n + 4 * total))
                    return Fail("a metafile PolyPolygon record declares more points than it holds");
                std::vector<std::vector<std::array<double, 2>>> polys(n);
                const std::uint8_t* q = p + 2 + 2 * n;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t k = U16(p + 2 + 2 * i);
                    for (std::size_t j = 0; j < k; ++j, q += 4)
                        polys[i].push_back({double(I16(q)), double(I16(q + 2))});
                }
                PolyPolygon(polys, true);
                return true;
            }
            case 0x0521:  // TEXTOUT
            {
                if (!need(2)) return Fail("a metafile TextOut record is too short");
                const std::size_t len = U16(p);
                const std::size_t padded = (len + 1) & ~std::size_t(1);
                if (!need(2 + padded + 4)) return Fail("a metafile TextOut record is shorter than its text");
                const double y = I16(p + 2 + padded), x = I16(p + 4 + padded);
                Text(x, y, AnsiToUTF8(p + 2, len), false, nullptr);
                return true;
            }
            case 0x0A32:  // EXTTEXTOUT
            {
                if (!need(8)) return Fail("a metafile ExtTextOut record is too short");
                const double y = s(0), x = s(1);
                const std::size_t len = U16(p + 4);
                const unsigned opts = U16(p + 6);
                std::size_t at = 8;
                double rect[4] = {0, 0, 0, 0};
                const bool hasRect = (opts & 6) != 0;
                if (hasRect) {
                    if (!need(16)) return Fail("a metafile ExtTextOut record is too short for its rectangle");
                    for (int i = 0; i < 4; ++i) rect[i] = I16(p + 8 + 2 * i);
                    at = 16;
                }
                if (!need(at + len)) return Fail("a metafile ExtTextOut record is shorter than its text");
                const bool clipped = (opts & 4) != 0;
                const Dc keep = dc_;
                if (clipped) IntersectClip(DeviceRect(rect[0], rect[1], rect[2], rect[3]));
                Text(x, y, AnsiToUTF8(p + at, len), (opts & 2) != 0, rect);
                if (clipped) {
                    dc_ = keep;
                    ApplyClip();
                }
                return true;
            }
            case 0x001E:  // SAVEDC
                return Save();
            case 0x0127:  // RESTOREDC
                if (need(2)) Restore(I16(p));
                return true;
            case 0x012D:  // SELECTOBJECT
                if (!need(2)) return Fail("a metafile SelectObject record is too short");
                return SelectObject(U16(p));
            case 0x01F0:  // DELETEOBJECT
                if (!need(2)) return Fail("a metafile DeleteObject record is too short");
                return DeleteObject(U16(p));
            case 0x02FA:  // CREATEPENINDIRECT
            {
                if (!need(10)) return Fail("a metafile CreatePen record is too short");
                Obj o;
                o.kind = Obj::Pen;
                o.pen.style = U16(p);
                o.pen.width = std::abs(I16(p + 2));
                o.pen.cosmetic = o.pen.width == 0;
                o.pen.color = ColorRef(U32(p + 6));
                return AddWmfObject(o);
            }
            case 0x02FC:  // CREATEBRUSHINDIRECT
            {
                if (!need(8)) return Fail("a metafile CreateBrush record is too short");
                Obj o;
                o.kind = Obj::Brush;
                o.brush.style = U16(p);
                o.brush.color = ColorRef(U32(p + 2));
                o.brush.hatch = U16(p + 6);
                if (o.brush.style > 2) o.brush.style = 0;
                return AddWmfObject(o);
            }
            case 0x0142:  // DIBCREATEPATTERNBRUSH
            {
                Obj o;
                o.kind = Obj::Brush;
                o.brush = need(4) ? PatternBrush(p + 4, r.n - 4, nullptr, 0) : LBrush{};
                return AddWmfObject(o);
            }
            case 0x02FB:  // CREATEFONTINDIRECT
            {
                if (!need(18)) return Fail("a metafile CreateFont record is too short");
                Obj o;
                o.kind = Obj::Font;
                TFont& f = o.font.font;
                f.Height = I16(p);
                f.Escapement = I16(p + 4);
                f.Weight = I16(p + 8);
                f.Italic = p[10] != 0;
                f.Underline = p[11] != 0;
                f.StrikeOut = p[12] != 0;
                const std::size_t nameLen = std::min<std::size_t>(32, r.n - 18);
                std::string name = AnsiToUTF8(p + 18, nameLen);
                if (!name.empty()) f.Name = name;
                return AddWmfObject(o);
            }
            case 0x00F7:  // CREATEPALETTE
            case 0x01F9:  // CREATEPATTERNBRUSH
            case 0x06FF:  // CREATEREGION
            {
                // Kept only so the slots of later objects are right.
                Obj o;
                o.kind = Obj::Other;
                if (r.type == 0x01F9) {
                    o.kind = Obj::Brush;
                    o.brush.color = 0x808080;
                }
                return AddWmfObject(o);
            }
            case 0x061D:  // PATBLT
                if (!need(12)) return Fail("a metafile PatBlt record is too short");
                Bitmap(s(5), s(4), s(3), s(2), nullptr, 0, nullptr, 0, 0, 0, 0, 0, U32(p), false);
                return true;
            case 0x0940:  // DIBBITBLT
            case 0x0B41:  // DIBSTRETCHBLT
            case 0x0F43:  // STRETCHDIB
            {
                const bool stretch = r.type != 0x0940;
                const bool withUsage = r.type == 0x0F43;
                const std::size_t plain = std::size_t(r.type >> 8) * 2;  // the parameters without a bitmap
                const bool noBitmap = r.n <= plain && !withUsage;
                const std::size_t fields = withUsage ? 22 : stretch ? 20 : 16;
                if (!need(noBitmap ? plain : fields)) return Fail("a metafile bitmap record is too short");
                const std::uint32_t rop = U32(p);
                const int base = withUsage ? 3 : 2;  // index of the first 16-bit field after the operation
                int sw = 0, sh = 0, xs, ys, dw, dh, xd, yd;
                if (stretch) {
                    sh = I16(p + 2 * base), sw = I16(p + 2 * base + 2), ys = I16(p + 2 * base + 4),
                    xs = I16(p + 2 * base + 6);
                    const int k = base + 4 + (noBitmap ? 1 : 0);
                    dh = I16(p + 2 * k), dw = I16(p + 2 * k + 2), yd = I16(p + 2 * k + 4), xd = I16(p + 2 * k + 6);
                } else {
                    ys = I16(p + 4), xs = I16(p + 6);
                    const int k = 4 + (noBitmap ? 1 : 0);
                    dh = I16(p + 2 * k), dw = I16(p + 2 * k + 2), yd = I16(p + 2 * k + 4), xd = I16(p + 2 * k + 6);
                    sw = dw, sh = dh;
                }
                const std::uint8_t* dib = noBitmap ? nullptr : p + fields;
                const std::size_t dibSize = noBitmap ? 0 : r.n - fields;
                Bitmap(xd, yd, dw, dh, dib, dibSize, nullptr, 0, xs, ys, sw, sh, rop, withUsage);
                return true;
            }
            default:
                return true;  // not drawn: skipped
        }
    }

    // ---- EMF records ----

    std::vector<std::array<double, 2>> EmfPoints(const Rec& r, std::size_t at, std::size_t count, bool small) const {
        std::vector<std::array<double, 2>> pts(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* q = r.p + at + i * (small ? 4 : 8);
            pts[i] = small ? std::array<double, 2>{double(I16(q)), double(I16(q + 2))}
                           : std::array<double, 2>{double(I32(q)), double(I32(q + 4))};
        }
        return pts;
    }

    bool EmfRect(const Rec& r, std::size_t at, double v[4]) {
        if (!r.Has(at + 16)) return Fail("an enhanced metafile record is too short for its rectangle");
        for (int i = 0; i < 4; ++i) v[i] = I32(r.p + at + 4 * i);
        return true;
    }

    bool Emf(const Rec& r) {
        const std::uint8_t* p = r.p;
        auto need = [&](std::size_t bytes) { return r.Has(bytes); };
        auto i32 = [&](std::size_t off) { return double(I32(p + off)); };
        auto shortRec = [&]() {
            return Fail("an enhanced metafile record of type " + std::to_string(r.type) + " is too short");
        };
        switch (r.type) {
            case 2:   // POLYBEZIER
            case 3:   // POLYGON
            case 4:   // POLYLINE
            case 5:   // POLYBEZIERTO
            case 6:   // POLYLINETO
            case 85:  // POLYBEZIER16
            case 86:  // POLYGON16
            case 87:  // POLYLINE16
            case 88:  // POLYBEZIERTO16
            case 89:  // POLYLINETO16
            {
                if (!need(28)) return shortRec();
                const bool small = r.type >= 85;
                const std::uint64_t count = U32(p + 24);
                if (!need(28 + count * (small ? 4 : 8)))
                    return Fail("an enhanced metafile record declares " + std::to_string(count) +
                                " points but holds fewer");
                auto pts = EmfPoints(r, 28, std::size_t(count), small);
                const std::uint32_t kind = small ? r.type - 83 : r.type;
                if (kind == 2) {
                    Polyline(Bezier(pts), false);
                } else if (kind == 3) {
                    Polyline(pts, true);
                } else if (kind == 4) {
                    Polyline(pts, false);
                } else if (kind == 5) {
                    pts.insert(pts.begin(), {dc_.curX, dc_.curY});
                    auto flat = Bezier(pts);
                    flat.erase(flat.begin());
                    LinesTo(flat);
                } else {
                    LinesTo(pts);
                }
                return true;
            }
            case 7:   // POLYPOLYLINE
            case 8:   // POLYPOLYGON
            case 90:  // POLYPOLYLINE16
            case 91:  // POLYPOLYGON16
            {
                if (!need(32)) return shortRec();
                const bool small = r.type >= 90;
                const std::uint64_t n = U32(p + 24), total = U32(p + 28);
                if (!need(32 + 4 * n)) return Fail("an enhanced metafile record declares more polygons than it holds");
                if (!need(32 + 4 * n + total * (small ? 4 : 8)))
                    return Fail("an enhanced metafile record declares more points than it holds");
                std::vector<std::vector<std::array<double, 2>>> polys;
                const auto all = EmfPoints(r, std::size_t(32 + 4 * n), std::size_t(total), small);
                std::uint64_t used = 0;
                for (std::uint64_t i = 0; i < n; ++i) {
                    const std::uint64_t k = U32(p + 32 + 4 * i);
                    if (k > total - used)
                        return Fail("an enhanced metafile record's polygon counts exceed its point count");
                    polys.emplace_back(all.begin() + std::ptrdiff_t(used), all.begin() + std::ptrdiff_t(used + k));
                    used += k;
                }
                PolyPolygon(polys, r.type == 8 || r.type == 91);
                return true;
            }
            case 9:   // SETWINDOWEXTEX
            case 10:  // SETWINDOWORGEX
            case 11:  // SETVIEWPORTEXTEX
            case 12:  // SETVIEWPORTORGEX
                if (!need(16)) return shortRec();
                if (r.type == 9) dc_.wex = i32(8), dc_.wey = i32(12);
                if (r.type == 10) dc_.wox = i32(8), dc_.woy = i32(12);
                if (r.type == 11) dc_.vex = i32(8), dc_.vey = i32(12);
                if (r.type == 12) dc_.vox = i32(8), dc_.voy = i32(12);
                Recompute();
                return true;
            case 31:  // SCALEVIEWPORTEXTEX
            case 32:  // SCALEWINDOWEXTEX
                if (!need(24)) return shortRec();
                ScaleExtent(r.type == 31, i32(8), i32(12), i32(16), i32(20));
                return true;
            case 15:  // SETPIXELV
                if (!need(20)) return shortRec();
                if (!inPath_) {
                    const TPoint q = MapPt(i32(8), i32(12));
                    c_.SetPixel(q.x, q.y, ColorRef(U32(p + 16)));
                }
                return true;
            case 17:  // SETMAPMODE
                if (!need(12)) return shortRec();
                dc_.mapMode = int(std::clamp<std::uint32_t>(U32(p + 8), 1, 8));
                Recompute();
                return true;
            case 18:  // SETBKMODE
            case 19:  // SETPOLYFILLMODE
            case 20:  // SETROP2
            case 22:  // SETTEXTALIGN
            case 24:  // SETTEXTCOLOR
            case 25:  // SETBKCOLOR
            case 57:  // SETARCDIRECTION
                if (!need(12)) return shortRec();
                if (r.type == 18) dc_.bkMode = int(U32(p + 8));
                if (r.type == 19) dc_.fillMode = int(U32(p + 8));
                if (r.type == 20) dc_.rop2 = int(U32(p + 8));
                if (r.type == 22) dc_.textAlign = U32(p + 8);
                if (r.type == 24) dc_.textColor = ColorRef(U32(p + 8));
                if (r.type == 25) dc_.bkColor = ColorRef(U32(p + 8));
                if (r.type == 57) dc_.clockwise = U32(p + 8) == 2;
                return true;
            case 27:  // MOVETOEX
                if (!need(16)) return shortRec();
                dc_.curX = i32(8), dc_.curY = i32(12);
                pathFigureDone_ = true;
                return true;
            case 54:  // LINETO
                if (!need(16)) return shortRec();
                LinesTo({{i32(8), i32(12)}});
                return true;
            case 29:  // EXCLUDECLIPRECT
            case 30:  // INTERSECTCLIPRECT
            {
                double v[4];
                if (!EmfRect(r, 8, v)) return false;
                if (r.type == 30)
                    IntersectClip(DeviceRect(v[0], v[1], v[2], v[3]));
                else
                    ExcludeClip(DeviceRect(v[0], v[1], v[2], v[3]));
                return true;
            }
            case 75:  // EXTSELECTCLIPRGN
            {
                if (!need(16)) return shortRec();
                const std::uint32_t size = U32(p + 8), mode = U32(p + 12);
                if (mode == 5 && size == 0) {
                    ResetClip();
                    return true;
                }
                // A region becomes its bounding rectangle (device units of the reference).
                if (size >= 32 && need(16 + 32) && (mode == 1 || mode == 5)) {
                    Xform keep = total_;
                    Xform out;
                    out.m11 = sx_, out.m22 = sy_, out.dx = ox_, out.dy = oy_;
                    total_ = out;
                    const TRect d = DeviceRect(i32(32), i32(36), i32(40), i32(44));
                    total_ = keep;
                    if (mode == 5) dc_.clipSet = false;
                    IntersectClip(d);
                }
                return true;
            }
            case 33:  // SAVEDC
                return Save();
            case 34:  // RESTOREDC
                if (!need(12)) return shortRec();
                Restore(I32(p + 8));
                return true;
            case 35:  // SETWORLDTRANSFORM
            case 36:  // MODIFYWORLDTRANSFORM
            {
                if (!need(r.type == 35 ? 32 : 36)) return shortRec();
                Xform x;
                x.m11 = F32(p + 8), x.m12 = F32(p + 12), x.m21 = F32(p + 16), x.m22 = F32(p + 20);
                x.dx = F32(p + 24), x.dy = F32(p + 28);
                for (double v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy})
                    if (!std::isfinite(v)) return true;
                const std::uint32_t mode = r.type == 35 ? 4 : U32(p + 32);
                if (mode == 1) dc_.world = Xform{};
                if (mode == 2) dc_.world = x.Then(dc_.world);
                if (mode == 3) dc_.world = dc_.world.Then(x);
                if (mode == 4) dc_.world = x;
                Recompute();
                return true;
            }
            case 37:  // SELECTOBJECT
            {
                if (!need(12)) return shortRec();
                const std::uint32_t ih = U32(p + 8);
                if (ih & 0x80000000u) {
                    SelectStock(ih & 0x7FFFFFFF);
                    return true;
                }
                return SelectObject(ih);
            }
            case 40:  // DELETEOBJECT
            {
                if (!need(12)) return shortRec();
                const std::uint32_t ih = U32(p + 8);
                if (ih & 0x80000000u) return true;
                return DeleteObject(ih);
            }
            case 38:  // CREATEPEN
            {
                if (!need(28)) return shortRec();
                Obj o;
                o.kind = Obj::Pen;
                o.pen.style = int(U32(p + 12));
                o.pen.width = std::abs(i32(16));
                o.pen.cosmetic = o.pen.width == 0;
                o.pen.color = ColorRef(U32(p + 24));
                return SetEmfObject(U32(p + 8), o);
            }
            case 95:  // EXTCREATEPEN
            {
                if (!need(44)) return shortRec();
                Obj o;
                o.kind = Obj::Pen;
                const std::uint32_t style = U32(p + 28);
                o.pen.style = int(style & 0xF);
                o.pen.width = U32(p + 32);
                o.pen.cosmetic = (style & 0x00010000) == 0 || o.pen.width == 0;  // PS_GEOMETRIC
                if (U32(p + 36) == 1) o.pen.style = 5;                           // a null brush draws nothing
                o.pen.color = ColorRef(U32(p + 40));
                return SetEmfObject(U32(p + 8), o);
            }
            case 39:  // CREATEBRUSHINDIRECT
            {
                if (!need(24)) return shortRec();
                Obj o;
                o.kind = Obj::Brush;
                o.brush.style = int(U32(p + 12));
                o.brush.color = ColorRef(U32(p + 16));
                o.brush.hatch = int(U32(p + 20));
                if (o.brush.style > 2) o.brush.style = 0;
                return SetEmfObject(U32(p + 8), o);
            }
            case 93:  // CREATEMONOBRUSH
            case 94:  // CREATEDIBPATTERNBRUSHPT
            {
                if (!need(32)) return shortRec();
                Obj o;
                o.kind = Obj::Brush;
                const std::uint32_t offBmi = U32(p + 16), cbBmi = U32(p + 20), offBits = U32(p + 24),
                                    cbBits = U32(p + 28);
                if (std::uint64_t(offBmi) + cbBmi <= r.n && std::uint64_t(offBits) + cbBits <= r.n)
                    o.brush = PatternBrush(p + offBmi, cbBmi, p + offBits, cbBits);
                else
                    o.brush = PatternBrush(nullptr, 0, nullptr, 0);
                return SetEmfObject(U32(p + 8), o);
            }
            case 82:  // EXTCREATEFONTINDIRECTW
            {
                if (!need(12 + 28 + 64)) return shortRec();
                Obj o;
                o.kind = Obj::Font;
                TFont& f = o.font.font;
                const std::uint8_t* lf = p + 12;
                f.Height = I32(lf);
                f.Escapement = I32(lf + 8);
                f.Weight = I32(lf + 16);
                f.Italic = lf[20] != 0;
                f.Underline = lf[21] != 0;
                f.StrikeOut = lf[22] != 0;
                const std::string name = Utf16ToUTF8(lf + 28, 32);
                if (!name.empty()) f.Name = name;
                return SetEmfObject(U32(p + 8), o);
            }
            case 42:  // ELLIPSE
            case 43:  // RECTANGLE
            {
                double v[4];
                if (!EmfRect(r, 8, v)) return false;
                if (r.type == 42)
                    BoxShape(ArcKind::Ellipse, v[0], v[1], v[2], v[3], 0, 0, 0, 0);
                else
                    RectShape(v[0], v[1], v[2], v[3], 0, 0);
                return true;
            }
            case 44:  // ROUNDRECT
            {
                double v[4];
                if (!EmfRect(r, 8, v)) return false;
                if (!need(32)) return shortRec();
                RectShape(v[0], v[1], v[2], v[3], i32(24), i32(28));
                return true;
            }
            case 45:  // ARC
            case 46:  // CHORD
            case 47:  // PIE
            case 55:  // ARCTO
            {
                double v[4];
                if (!EmfRect(r, 8, v)) return false;
                if (!need(40)) return shortRec();
                if (r.type == 55) {
                    auto pts = ArcPoints(v[0], v[1], v[2], v[3], i32(24), i32(28), i32(32), i32(36), false,
                                         dc_.clockwise != Flipped(), 64);
                    LinesTo(pts);
                    return true;
                }
                BoxShape(r.type == 45   ? ArcKind::Arc
                         : r.type == 46 ? ArcKind::Chord
                                        : ArcKind::Pie,
                         v[0], v[1], v[2], v[3], i32(24), i32(28), i32(32), i32(36));
                return true;
            }
            case 41:  // ANGLEARC
            {
                if (!need(28)) return shortRec();
                const double cx = i32(8), cy = i32(12), rad = U32(p + 16);
                const double a0 = F32(p + 20) * M_PI / 180, sw = F32(p + 24) * M_PI / 180;
                if (!std::isfinite(a0) || !std::isfinite(sw)) return true;
                const int n = int(std::clamp(std::abs(sw) * 20, 2.0, 720.0));
                std::vector<std::array<double, 2>> pts;
                for (int i = 0; i <= n; ++i) {
                    const double a = a0 + sw * i / n;
                    pts.push_back({cx + rad * std::cos(a), cy - rad * std::sin(a)});
                }
                LinesTo(pts);
                return true;
            }
            case 59:  // BEGINPATH
                inPath_ = true;
                path_.clear();
                pathFigureDone_ = true;
                return true;
            case 60:  // ENDPATH
                inPath_ = false;
                built_ = path_;
                return true;
            case 68:  // ABORTPATH
                inPath_ = false;
                path_.clear();
                built_.clear();
                return true;
            case 61:  // CLOSEFIGURE
                if (inPath_ && !path_.empty()) {
                    path_.back().closed = true;
                    pathFigureDone_ = true;
                }
                return true;
            case 62:  // FILLPATH
            case 63:  // STROKEANDFILLPATH
            case 64:  // STROKEPATH
            {
                const bool fill = r.type != 64, stroke = r.type != 62;
                std::vector<std::vector<TPoint>> polys;
                for (const Figure& f : built_)
                    if (f.pts.size() > 2) polys.push_back(f.pts);
                if (fill) Fill(polys);
                if (stroke) Stroke(built_);
                built_.clear();
                return true;
            }
            case 67:  // SELECTCLIPPATH: the path's bounding box
            {
                if (built_.empty()) return true;
                int x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
                for (const Figure& f : built_)
                    for (const TPoint& q : f.pts) {
                        x1 = std::min(x1, q.x), y1 = std::min(y1, q.y);
                        x2 = std::max(x2, q.x), y2 = std::max(y2, q.y);
                    }
                if (x1 <= x2) IntersectClip(Rect(x1, y1, x2, y2));
                built_.clear();
                return true;
            }
            case 83:  // EXTTEXTOUTA
            case 84:  // EXTTEXTOUTW
            {
                // Bounds, graphics mode and scales, then the text record.
                if (!need(76)) return shortRec();
                const double x = i32(36), y = i32(40);
                const std::uint64_t chars = U32(p + 44), off = U32(p + 48);
                const std::uint32_t opts = U32(p + 52);
                double rect[4];
                for (int i = 0; i < 4; ++i) rect[i] = i32(56 + 4 * i);
                const std::uint64_t bytes = chars * (r.type == 84 ? 2 : 1);
                if (off > r.n || bytes > r.n - off)
                    return Fail("an enhanced metafile text record is shorter than its text");
                const std::string text =
                    r.type == 84 ? Utf16ToUTF8(p + off, std::size_t(chars)) : AnsiToUTF8(p + off, std::size_t(chars));
                const bool clipped = (opts & 4) != 0;
                const Dc keep = dc_;
                if (clipped) IntersectClip(DeviceRect(rect[0], rect[1], rect[2], rect[3]));
                Text(x, y, text, (opts & 2) != 0, rect);
                if (clipped) {
                    dc_ = keep;
                    ApplyClip();
                }
                return true;
            }
            case 76:  // BITBLT
            case 77:  // STRETCHBLT
            {
                if (!need(r.type == 76 ? 100 : 108)) return shortRec();
                const double xd = i32(24), yd = i32(28), wd = i32(32), hd = i32(36);
                const std::uint32_t rop = U32(p + 40);
                const int xs = I32(p + 44), ys = I32(p + 48);
                const std::uint32_t offBmi = U32(p + 84), cbBmi = U32(p + 88), offBits = U32(p + 92),
                                    cbBits = U32(p + 96);
                int ws = int(wd), hs = int(hd);
                if (r.type == 77) ws = I32(p + 100), hs = I32(p + 104);
                const bool has =
                    cbBmi > 0 && std::uint64_t(offBmi) + cbBmi <= r.n && std::uint64_t(offBits) + cbBits <= r.n;
                if (cbBmi > 0 && !has) return Fail("an enhanced metafile bitmap lies outside its record");
                Bitmap(xd, yd, wd, hd, has ? p + offBmi : nullptr, cbBmi, has ? p + offBits : nullptr, cbBits, xs, ys,
                       ws, hs, rop, false);
                return true;
            }
            case 80:  // SETDIBITSTODEVICE: unstretched, copied
            case 81:  // STRETCHDIBITS
            {
                const bool stretch = r.type == 81;
                if (!need(stretch ? 80 : 76)) return shortRec();
                const double xd = i32(24), yd = i32(28);
                const int xs = I32(p + 32), ys = I32(p + 36), ws = I32(p + 40), hs = I32(p + 44);
                const std::uint32_t offBmi = U32(p + 48), cbBmi = U32(p + 52), offBits = U32(p + 56),
                                    cbBits = U32(p + 60);
                if (std::uint64_t(offBmi) + cbBmi > r.n || std::uint64_t(offBits) + cbBits > r.n)
                    return Fail("an enhanced metafile bitmap lies outside its record");
                Bitmap(xd, yd, stretch ? i32(72) : ws, stretch ? i32(76) : hs, cbBmi ? p + offBmi : nullptr, cbBmi,
                       p + offBits, cbBits, xs, ys, ws, hs, stretch ? U32(p + 68) : 0x00CC0020, true);
                return true;
            }
            default:
                return true;  // not drawn: skipped
        }
    }
};

}  // namespace

bool OXLooksLikeWMF(const std::uint8_t* d, std::size_t n) {
    if (n >= 4 && U32(d) == PlaceableKey) return true;
    if (n < 6) return false;
    const std::uint16_t type = U16(d), words = U16(d + 2), version = U16(d + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

bool OXLooksLikeEMF(const std::uint8_t* d, std::size_t n) {
    return n >= 44 && U32(d) == 1 && U32(d + 40) == EmfSignature;
}

bool OXMetafileLoad(TStream& stream, std::vector<std::uint8_t>& data, std::string& reason) {
    kit::Reader in(stream);
    const std::int64_t n = in.Left();
    if (n > OXMaxMetafileBytes) {
        reason = "the metafile is larger than " + std::to_string(OXMaxMetafileBytes >> 20) + " MiB";
        return false;
    }
    data.resize(std::size_t(std::max<std::int64_t>(n, 0)));
    if (!in.ReadExact(data.data(), std::int64_t(data.size()))) {
        reason = "the metafile could not be read";
        return false;
    }
    return true;
}

bool OXMetafileOpen(const std::uint8_t* d, std::size_t n, TOXMetafileInfo& info, std::string& reason) {
    info = TOXMetafileInfo{};
    const int dpiX = gSystemDPIX > 0 ? gSystemDPIX : 96, dpiY = gSystemDPIY > 0 ? gSystemDPIY : 96;
    if (OXLooksLikeEMF(d, n)) {
        info.Enhanced = true;
        if (n < 88 || U32(d + 4) < 88) {
            reason = "the enhanced metafile header is truncated";
            return false;
        }
        bool sawEof = false;
        std::uint64_t records = 0;
        if (!WalkEmf(d, n, reason, [&](const Rec& r) {
                ++records;
                sawEof = r.type == 14;
                return true;
            }))
            return false;
        (void)sawEof;
        const std::int64_t bl = I32(d + 8), bt = I32(d + 12), br = I32(d + 16), bb = I32(d + 20);
        const std::int64_t fl = I32(d + 24), ft = I32(d + 28), fr = I32(d + 32), fb = I32(d + 36);
        const std::int64_t devW = I32(d + 72), devH = I32(d + 76), mmW = I32(d + 80), mmH = I32(d + 84);
        if (fr > fl && fb > ft) {
            // The frame, in 0.01 mm, at the system resolution; in reference pixels for playback.
            info.Width = ((fr - fl) * dpiX + 1270) / 2540;
            info.Height = ((fb - ft) * dpiY + 1270) / 2540;
            const double kx = devW > 0 && mmW > 0 ? double(devW) / (mmW * 100.0) : 96 / 2540.0;
            const double ky = devH > 0 && mmH > 0 ? double(devH) / (mmH * 100.0) : 96 / 2540.0;
            info.FrameX = fl * kx;
            info.FrameY = ft * ky;
            info.FrameW = (fr - fl) * kx;
            info.FrameH = (fb - ft) * ky;
        } else {
            // No frame: the bounds, inclusive, in reference pixels.
            info.Width = br >= bl ? br - bl + 1 : 0;
            info.Height = bb >= bt ? bb - bt + 1 : 0;
            info.FrameX = double(bl);
            info.FrameY = double(bt);
            info.FrameW = double(std::max<std::int64_t>(1, info.Width));
            info.FrameH = double(std::max<std::int64_t>(1, info.Height));
        }
        return true;
    }
    WmfLayout w;
    if (!ParseWmfHeader(d, n, w, reason)) return false;
    // Framing first, and the window a plain file sets.
    bool haveExt = false, haveOrg = false;
    int mapMode = 8;
    double ex = 0, ey = 0, wx = 0, wy = 0;
    if (!WalkWmf(d, n, w.recordsAt, reason, [&](const Rec& r) {
            if (r.type == 0x020C && r.Has(4) && !haveExt) {
                ey = I16(r.p), ex = I16(r.p + 2);
                haveExt = true;
            }
            if (r.type == 0x020B && r.Has(4) && !haveOrg) {
                wy = I16(r.p), wx = I16(r.p + 2);
                haveOrg = true;
            }
            if (r.type == 0x0103 && r.Has(2)) mapMode = U16(r.p);
            return true;
        }))
        return false;
    if (w.placeable) {
        if (w.inch == 0) {
            reason = "the placeable metafile header gives zero units per inch";
            return false;
        }
        const std::int64_t bw = std::abs(std::int64_t(w.right) - w.left), bh = std::abs(std::int64_t(w.bottom) - w.top);
        info.Width = (bw * dpiX + w.inch / 2) / w.inch;
        info.Height = (bh * dpiY + w.inch / 2) / w.inch;
        info.FrameX = std::min(w.left, w.right);
        info.FrameY = std::min(w.top, w.bottom);
        info.FrameW = double(std::max<std::int64_t>(bw, 1));
        info.FrameH = double(std::max<std::int64_t>(bh, 1));
        return true;
    }
    if (haveExt && ex != 0 && ey != 0 && (mapMode == 1 || mapMode == 7 || mapMode == 8)) {
        info.FrameX = ex < 0 ? wx + ex : wx;
        info.FrameY = ey < 0 ? wy + ey : wy;
        info.FrameW = std::abs(ex);
        info.FrameH = std::abs(ey);
        info.Width = std::int64_t(std::abs(ex));
        info.Height = std::int64_t(std::abs(ey));
        return true;
    }
    // No window: the extent of what the records draw, in logical units.
    BoundsCanvas bounds;
    TOXMetafileInfo unit;
    std::string ignored;
    {
        Player p(bounds, unit, Rect(0, 0, 1, 1));
        p.PlayWmf(d, n, w.recordsAt, w.objects, ignored);
    }
    if (!bounds.any || bounds.x2 <= bounds.x1 || bounds.y2 <= bounds.y1) {
        info.Width = info.Height = 0;
        return true;
    }
    info.FrameX = bounds.x1;
    info.FrameY = bounds.y1;
    info.FrameW = bounds.x2 - bounds.x1;
    info.FrameH = bounds.y2 - bounds.y1;
    info.Width = bounds.x2 - bounds.x1;
    info.Height = bounds.y2 - bounds.y1;
    return true;
}

bool OXMetafilePlay(const std::uint8_t* d, std::size_t n, const TOXMetafileInfo& info, TCanvas& canvas,
                    const TRect& dest, std::string& reason) {
    if (info.FrameW <= 0 || info.FrameH <= 0) {
        reason = "the metafile has no extent";
        return false;
    }
    Player p(canvas, info, dest);
    if (info.Enhanced) {
        if (n < 88) {
            reason = "the enhanced metafile header is truncated";
            return false;
        }
        p.refPx_[0] = I32(d + 72), p.refPx_[1] = I32(d + 76), p.refMM_[0] = I32(d + 80), p.refMM_[1] = I32(d + 84);
        return p.PlayEmf(d, n, U16(d + 56), reason);
    }
    WmfLayout w;
    if (!ParseWmfHeader(d, n, w, reason)) return false;
    return p.PlayWmf(d, n, w.recordsAt, w.objects, reason);
}

}  // namespace ornel
