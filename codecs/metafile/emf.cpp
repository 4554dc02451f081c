// The EMF records: each one applied to the device context or drawn.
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

// Reads count points starting at byte `at`, either two signed 16-bit values (4 bytes each) or two
// signed 32-bit values (8 bytes each). For example, a small list at 28 reads point 2 from p+36. It
// does no bounds check, so callers verify the record holds at + count * size bytes first.
std::vector<std::array<double, 2>> Player::EmfPoints(const Rec& r, std::size_t at, std::size_t count,
                                                     bool small) const {
    std::vector<std::array<double, 2>> pts(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* q = r.p + at + i * (small ? 4 : 8);
        pts[i] = small ? std::array<double, 2>{double(I16(q)), double(I16(q + 2))}
                       : std::array<double, 2>{double(I32(q)), double(I32(q + 4))};
    }
    return pts;
}

// Applies one EMF record to the device context or draws it. It returns false only through Fail or
// shortRec, which leave the reason in error_. Field offsets are relative to the record's start p,
// and fields are read from offset 8 onward. Any record type not listed is skipped and still counts
// as success.
bool Player::Emf(const Rec& r) {
    const std::uint8_t* p = r.p;
    auto need = [&](std::size_t bytes) { return r.Has(bytes); };
    auto i32 = [&](std::size_t off) { return double(I32(p + off)); };
    auto shortRec = [&]() {
        return Fail("an enhanced metafile record of type " + std::to_string(r.type) + " is too short");
    };
    switch (r.type) {
        case emrPOLYBEZIER:
        case emrPOLYGON:
        case emrPOLYLINE:
        case emrPOLYBEZIERTO:
        case emrPOLYLINETO:
        case emrPOLYBEZIER16:
        case emrPOLYGON16:
        case emrPOLYLINE16:
        case emrPOLYBEZIERTO16:
        case emrPOLYLINETO16: {
            // The point count sits at offset 24 and the points follow from 28.
            if (!need(28)) return shortRec();
            // This assumes every 16-bit variant's type value is at least emrPOLYBEZIER16 and every
            // 32-bit one lies below it.
            const bool small = r.type >= emrPOLYBEZIER16;
            // Held in 64 bits so 28 + count * 8 cannot wrap: the largest count times 8 stays below
            // 2^35.
            const std::uint64_t count = U32(p + 24);
            if (!need(28 + count * (small ? 4 : 8)))
                return Fail("an enhanced metafile record declares " + std::to_string(count) +
                            " points but holds fewer");
            auto pts = EmfPoints(r, 28, std::size_t(count), small);
            // Shifts a 16-bit type onto its 32-bit counterpart. The literal numbers then choose
            // the drawing: 2 flattens Béziers into an open line, 3 closes the polyline, 4 leaves
            // it open, 5 continues Béziers from the current position, and the rest draw lines from
            // the current position.
            const std::uint32_t kind = small ? r.type - (emrPOLYBEZIER16 - emrPOLYBEZIER) : r.type;
            if (kind == 2) {
                Polyline(Bezier(pts), false);
            } else if (kind == 3) {
                Polyline(pts, true);
            } else if (kind == 4) {
                Polyline(pts, false);
            } else if (kind == 5) {
                // The current position becomes the curves' start point. The first flattened point
                // is then dropped because LinesTo already begins at the current position.
                pts.insert(pts.begin(), {dc_.curX, dc_.curY});
                auto flat = Bezier(pts);
                flat.erase(flat.begin());
                LinesTo(flat);
            } else {
                LinesTo(pts);
            }
            return true;
        }
        case emrPOLYPOLYLINE:
        case emrPOLYPOLYGON:
        case emrPOLYPOLYLINE16:
        case emrPOLYPOLYGON16: {
            // The polygon count sits at 24, the total point count at 28, then one 32-bit count per
            // polygon, then the points.
            if (!need(32)) return shortRec();
            const bool small = r.type >= emrPOLYPOLYLINE16;
            const std::uint64_t n = U32(p + 24), total = U32(p + 28);
            if (!need(32 + 4 * n)) return Fail("an enhanced metafile record declares more polygons than it holds");
            if (!need(32 + 4 * n + total * (small ? 4 : 8)))
                return Fail("an enhanced metafile record declares more points than it holds");
            std::vector<std::vector<std::array<double, 2>>> polys;
            const auto all = EmfPoints(r, std::size_t(32 + 4 * n), std::size_t(total), small);
            std::uint64_t used = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t k = U32(p + 32 + 4 * i);
                // Compares against the remaining points, so used never exceeds total and nothing
                // wraps. For example, with total 10 and counts 4, 4, 3, the third count 3 exceeds
                // 10 - 8 = 2 and fails. Points beyond the sum of the counts are ignored.
                if (k > total - used)
                    return Fail("an enhanced metafile record's polygon counts exceed its point count");
                polys.emplace_back(all.begin() + std::ptrdiff_t(used), all.begin() + std::ptrdiff_t(used + k));
                used += k;
            }
            PolyPolygon(polys, r.type == emrPOLYPOLYGON || r.type == emrPOLYPOLYGON16);
            return true;
        }
        case emrSETWINDOWEXTEX:
        case emrSETWINDOWORGEX:
        case emrSETVIEWPORTEXTEX:
        case emrSETVIEWPORTORGEX:
            // X sits at 8 and y at 12, as signed 32-bit values. Recompute rebuilds the
            // logical-to-pixel mapping from the new values.
            if (!need(16)) return shortRec();
            if (r.type == emrSETWINDOWEXTEX) dc_.wex = i32(8), dc_.wey = i32(12);
            if (r.type == emrSETWINDOWORGEX) dc_.wox = i32(8), dc_.woy = i32(12);
            if (r.type == emrSETVIEWPORTEXTEX) dc_.vex = i32(8), dc_.vey = i32(12);
            if (r.type == emrSETVIEWPORTORGEX) dc_.vox = i32(8), dc_.voy = i32(12);
            Recompute();
            return true;
        case emrSCALEVIEWPORTEXTEX:
        case emrSCALEWINDOWEXTEX:
            if (!need(24)) return shortRec();
            // Fields are x numerator 8, x denominator 12, y numerator 16, y denominator 20. For
            // example, an extent of 100 scaled by 3/2 becomes 150.
            ScaleExtent(r.type == emrSCALEVIEWPORTEXTEX, i32(8), i32(12), i32(16), i32(20));
            return true;
        case emrSETPIXELV:
            if (!need(20)) return shortRec();
            // While a path is being recorded, a pixel is neither drawn nor added to the path.
            if (!inPath_) {
                const TPoint q = MapPt(i32(8), i32(12));
                c_.SetPixel(q.x, q.y, ColorRef(U32(p + 16)));
            }
            return true;
        case emrSETMAPMODE:
            if (!need(12)) return shortRec();
            // An out-of-range mode is pinned to the nearer end: 0 becomes 1 and 9 becomes 8.
            dc_.mapMode = int(std::clamp<std::uint32_t>(U32(p + 8), 1, 8));
            Recompute();
            return true;
        case emrSETBKMODE:
        case emrSETPOLYFILLMODE:
        case emrSETROP2:
        case emrSETTEXTALIGN:
        case emrSETTEXTCOLOR:
        case emrSETBKCOLOR:
        case emrSETARCDIRECTION:
            // Each of these records holds one 32-bit value at 8, stored without range checks. For
            // the arc direction, only the value 2 means clockwise.
            if (!need(12)) return shortRec();
            if (r.type == emrSETBKMODE) dc_.bkMode = int(U32(p + 8));
            if (r.type == emrSETPOLYFILLMODE) dc_.fillMode = int(U32(p + 8));
            if (r.type == emrSETROP2) dc_.rop2 = int(U32(p + 8));
            if (r.type == emrSETTEXTALIGN) dc_.textAlign = U32(p + 8);
            if (r.type == emrSETTEXTCOLOR) dc_.textColor = ColorRef(U32(p + 8));
            if (r.type == emrSETBKCOLOR) dc_.bkColor = ColorRef(U32(p + 8));
            if (r.type == emrSETARCDIRECTION) dc_.clockwise = U32(p + 8) == 2;
            return true;
        case emrMOVETOEX:
            if (!need(16)) return shortRec();
            // Moving draws nothing and marks pathFigureDone_, as BeginPath and CloseFigure do
            // below.
            dc_.curX = i32(8), dc_.curY = i32(12);
            pathFigureDone_ = true;
            return true;
        case emrLINETO:
            if (!need(16)) return shortRec();
            // A LineTo is a one-point LinesTo, so it shares path recording and current-position
            // handling with the poly variants.
            LinesTo({{i32(8), i32(12)}});
            return true;
        case emrEXCLUDECLIPRECT:
        case emrINTERSECTCLIPRECT: {
            double v[4];
            // The rectangle is in logical units at 8..23 and is taken through the current mapping
            // into pixels before it changes the clip.
            if (!EmfRect(r, 8, v)) return false;
            if (r.type == emrINTERSECTCLIPRECT)
                IntersectClip(DeviceRect(v[0], v[1], v[2], v[3]));
            else
                ExcludeClip(DeviceRect(v[0], v[1], v[2], v[3]));
            return true;
        }
        case emrEXTSELECTCLIPRGN: {
            if (!need(16)) return shortRec();
            // The region data's size sits at 8 and the mode at 12. Mode 5 with no data resets the
            // clip to the base clip.
            const std::uint32_t size = U32(p + 8), mode = U32(p + 12);
            if (mode == 5 && size == 0) {
                ResetClip();
                return true;
            }
            // A region becomes its bounding rectangle (device units of the reference).
            if (size >= 32 && need(16 + 32) && (mode == 1 || mode == 5)) {
                // The bounds at 32..47 are in device units, so total_ is briefly replaced by the
                // bare frame scale and offset, keeping world, window and viewport out of
                // DeviceRect. It is restored at once.
                Xform keep = total_;
                Xform out;
                out.m11 = sx_, out.m22 = sy_, out.dx = ox_, out.dy = oy_;
                total_ = out;
                const TRect d = DeviceRect(i32(32), i32(36), i32(40), i32(44));
                total_ = keep;
                // Mode 5 drops the current clip first, so the region replaces it. Mode 1
                // intersects with the current clip, and other modes leave the clip as it is.
                if (mode == 5) dc_.clipSet = false;
                IntersectClip(d);
            }
            return true;
        }
        case emrSAVEDC:
            return Save();
        case emrRESTOREDC:
            if (!need(12)) return shortRec();
            // A negative value counts back from the newest save and a positive one is a 1-based
            // index. For example, with three saves, -1 restores the third and keeps two, while 1
            // restores the first and keeps none. Values out of range do nothing.
            Restore(I32(p + 8));
            return true;
        case emrSETWORLDTRANSFORM:
        case emrMODIFYWORLDTRANSFORM: {
            // Six floats fill 8..31, and only the Modify form carries a mode at 32.
            if (!need(r.type == emrSETWORLDTRANSFORM ? 32 : 36)) return shortRec();
            Xform x;
            x.m11 = F32(p + 8), x.m12 = F32(p + 12), x.m21 = F32(p + 16), x.m22 = F32(p + 20);
            x.dx = F32(p + 24), x.dy = F32(p + 28);
            for (double v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy})
                if (!std::isfinite(v)) return true;
            // Set acts as mode 4, which replaces the transform. Mode 1 resets to identity, 2
            // applies x before the current transform, 3 applies it after, and any other mode
            // leaves it unchanged.
            const std::uint32_t mode = r.type == emrSETWORLDTRANSFORM ? 4 : U32(p + 32);
            if (mode == 1) dc_.world = Xform{};
            if (mode == 2) dc_.world = x.Then(dc_.world);
            if (mode == 3) dc_.world = dc_.world.Then(x);
            if (mode == 4) dc_.world = x;
            Recompute();
            return true;
        }
        case emrSELECTOBJECT: {
            if (!need(12)) return shortRec();
            const std::uint32_t ih = U32(p + 8);
            // The high bit marks a stock object whose number is in the low 31 bits. Stock objects
            // are never stored in the table, which is why deleting one is ignored below.
            if (ih & 0x80000000u) {
                SelectStock(ih & 0x7FFFFFFF);
                return true;
            }
            return SelectObject(ih);
        }
        case emrDELETEOBJECT: {
            if (!need(12)) return shortRec();
            const std::uint32_t ih = U32(p + 8);
            if (ih & 0x80000000u) return true;
            return DeleteObject(ih);
        }
        case emrCREATEPEN: {
            if (!need(28)) return shortRec();
            Obj o;
            o.kind = Obj::Pen;
            // The style sits at 12, the width is the signed x at 16 made positive, and the colour
            // is at 24. A zero width makes the pen cosmetic.
            o.pen.style = int(U32(p + 12));
            o.pen.width = std::abs(i32(16));
            o.pen.cosmetic = o.pen.width == 0;
            o.pen.color = ColorRef(U32(p + 24));
            return SetEmfObject(U32(p + 8), o);
        }
        case emrEXTCREATEPEN: {
            if (!need(44)) return shortRec();
            Obj o;
            o.kind = Obj::Pen;
            // The low 4 bits give the line style. Bit 0x10000 makes the pen geometric, which only
            // counts with a non-zero width from 32.
            const std::uint32_t style = U32(p + 28);
            o.pen.style = int(style & 0xF);
            o.pen.width = U32(p + 32);
            o.pen.cosmetic = (style & 0x00010000) == 0 || o.pen.width == 0;  // PS_GEOMETRIC
            // The pen's brush style at 36 equal to 1 turns the pen into style 5, which HasPen
            // treats as no pen.
            if (U32(p + 36) == 1) o.pen.style = 5;                           // a null brush draws nothing
            o.pen.color = ColorRef(U32(p + 40));
            return SetEmfObject(U32(p + 8), o);
        }
        case emrCREATEBRUSHINDIRECT: {
            if (!need(24)) return shortRec();
            Obj o;
            o.kind = Obj::Brush;
            o.brush.style = int(U32(p + 12));
            o.brush.color = ColorRef(U32(p + 16));
            o.brush.hatch = int(U32(p + 20));
            // Only styles 0, 1 and 2 survive, and any other style becomes 0. HasBrush then treats
            // only 1 as no brush.
            if (o.brush.style > 2) o.brush.style = 0;
            return SetEmfObject(U32(p + 8), o);
        }
        case emrCREATEMONOBRUSH:
        case emrCREATEDIBPATTERNBRUSHPT: {
            if (!need(32)) return shortRec();
            Obj o;
            o.kind = Obj::Brush;
            const std::uint32_t offBmi = U32(p + 16), cbBmi = U32(p + 20), offBits = U32(p + 24), cbBits = U32(p + 28);
            // Both sums are taken in 64 bits so a huge offset cannot wrap past the record's size.
            // A bitmap outside the record still makes a brush, from PatternBrush's empty input.
            if (std::uint64_t(offBmi) + cbBmi <= r.n && std::uint64_t(offBits) + cbBits <= r.n)
                o.brush = PatternBrush(p + offBmi, cbBmi, p + offBits, cbBits);
            else
                o.brush = PatternBrush(nullptr, 0, nullptr, 0);
            return SetEmfObject(U32(p + 8), o);
        }
        case emrEXTCREATEFONTINDIRECTW: {
            // The font needs 28 fixed bytes from offset 12 plus a 32-character UTF-16 face name,
            // 64 bytes.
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
            // The name stops at its first zero character or after 32 characters. An empty name
            // keeps the TFont's default.
            const std::string name = Utf16ToUTF8(lf + 28, 32);
            if (!name.empty()) f.Name = name;
            return SetEmfObject(U32(p + 8), o);
        }
        case emrELLIPSE:
        case emrRECTANGLE: {
            double v[4];
            if (!EmfRect(r, 8, v)) return false;
            // An ellipse has no radial points, and a rectangle passes zero corner radii.
            if (r.type == emrELLIPSE)
                BoxShape(ArcKind::Ellipse, v[0], v[1], v[2], v[3], 0, 0, 0, 0);
            else
                RectShape(v[0], v[1], v[2], v[3], 0, 0);
            return true;
        }
        case emrROUNDRECT: {
            double v[4];
            if (!EmfRect(r, 8, v)) return false;
            // EmfRect has ensured 24 bytes, and the corner's width and height need 8 more at 24
            // and 28.
            if (!need(32)) return shortRec();
            RectShape(v[0], v[1], v[2], v[3], i32(24), i32(28));
            return true;
        }
        case emrARC:
        case emrCHORD:
        case emrPIE:
        case emrARCTO: {
            double v[4];
            if (!EmfRect(r, 8, v)) return false;
            if (!need(40)) return shortRec();
            if (r.type == emrARCTO) {
                // Unlike BoxShape, the arc is computed here in logical units with a fixed 64
                // segments, so its direction is inverted when the mapping mirrors. LinesTo then
                // joins the current position to the arc's start.
                auto pts = ArcPoints(v[0], v[1], v[2], v[3], i32(24), i32(28), i32(32), i32(36), false,
                                     dc_.clockwise != Flipped(), 64);
                LinesTo(pts);
                return true;
            }
            BoxShape(r.type == emrARC     ? ArcKind::Arc
                     : r.type == emrCHORD ? ArcKind::Chord
                                          : ArcKind::Pie,
                     v[0], v[1], v[2], v[3], i32(24), i32(28), i32(32), i32(36));
            return true;
        }
        case emrANGLEARC: {
            if (!need(28)) return shortRec();
            // The centre sits at 8 and 12, an unsigned radius at 16, and the start angle and sweep
            // in degrees as floats at 20 and 24.
            const double cx = i32(8), cy = i32(12), rad = U32(p + 16);
            const double a0 = F32(p + 20) * M_PI / 180, sw = F32(p + 24) * M_PI / 180;
            if (!std::isfinite(a0) || !std::isfinite(sw)) return true;
            // There are 20 segments per radian of sweep, kept between 2 and 720. For example, a
            // 90° sweep is 1.571 rad, giving 31 segments and 32 points. The sine is subtracted
            // because y grows downward.
            const int n = int(std::clamp(std::abs(sw) * 20, 2.0, 720.0));
            std::vector<std::array<double, 2>> pts;
            for (int i = 0; i <= n; ++i) {
                const double a = a0 + sw * i / n;
                pts.push_back({cx + rad * std::cos(a), cy - rad * std::sin(a)});
            }
            LinesTo(pts);
            return true;
        }
        case emrBEGINPATH:
            inPath_ = true;
            path_.clear();
            pathFigureDone_ = true;
            return true;
        case emrENDPATH:
            inPath_ = false;
            // The recorded figures are copied for FillPath, StrokePath and SelectClipPath, which
            // each consume built_. path_ keeps its figures until the next BeginPath or AbortPath.
            built_ = path_;
            return true;
        case emrABORTPATH:
            inPath_ = false;
            path_.clear();
            built_.clear();
            return true;
        case emrCLOSEFIGURE:
            // This only acts inside a path that has a figure, closing the newest one.
            if (inPath_ && !path_.empty()) {
                path_.back().closed = true;
                pathFigureDone_ = true;
            }
            return true;
        case emrFILLPATH:
        case emrSTROKEANDFILLPATH:
        case emrSTROKEPATH: {
            const bool fill = r.type != emrSTROKEPATH, stroke = r.type != emrFILLPATH;
            std::vector<std::vector<TPoint>> polys;
            // Only figures with at least three points are filled, whether or not they were closed.
            // The stroke follows the fill so the outline stays on top.
            for (const Figure& f : built_)
                if (f.pts.size() > 2) polys.push_back(f.pts);
            if (fill) Fill(polys);
            if (stroke) Stroke(built_);
            // Clearing built_ means a path is drawn once, and a second path-drawing record finds
            // nothing.
            built_.clear();
            return true;
        }
        case emrSELECTCLIPPATH:  // the path's bounding box
        {
            if (built_.empty()) return true;
            // The points are already in output pixels, so the box needs no mapping. If every
            // figure is empty, x1 stays above x2 and the clip is untouched.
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
        case emrEXTTEXTOUTA:
        case emrEXTTEXTOUTW: {
            // Bounds, graphics mode and scales, then the text record.
            if (!need(76)) return shortRec();
            // The reference point sits at 36 and 40, the character count at 44, the text offset at
            // 48, the options at 52 and the rectangle at 56..71.
            const double x = i32(36), y = i32(40);
            const std::uint64_t chars = U32(p + 44), off = U32(p + 48);
            const std::uint32_t opts = U32(p + 52);
            double rect[4];
            for (int i = 0; i < 4; ++i) rect[i] = i32(56 + 4 * i);
            const std::uint64_t bytes = chars * (r.type == emrEXTTEXTOUTW ? 2 : 1);
            // Testing off first keeps r.n - off from wrapping. For example, 5 wide characters need
            // 10 bytes past off.
            if (off > r.n || bytes > r.n - off)
                return Fail("an enhanced metafile text record is shorter than its text");
            const std::string text = r.type == emrEXTTEXTOUTW ? Utf16ToUTF8(p + off, std::size_t(chars))
                                                              : AnsiToUTF8(p + off, std::size_t(chars));
            // Option bit 4 clips the text to the rectangle and bit 2 fills the rectangle behind
            // it.
            const bool clipped = (opts & 4) != 0;
            const Dc keep = dc_;
            if (clipped) IntersectClip(DeviceRect(rect[0], rect[1], rect[2], rect[3]));
            Text(x, y, text, (opts & 2) != 0, rect);
            if (clipped) {
                // The whole device context is put back, not just the clip, and ApplyClip hands the
                // restored clip to the canvas.
                dc_ = keep;
                ApplyClip();
            }
            return true;
        }
        case emrBITBLT:
        case emrSTRETCHBLT: {
            if (!need(r.type == emrBITBLT ? 100 : 108)) return shortRec();
            // The destination sits at 24..39, the raster operation at 40, the source origin at 44
            // and 48, and the bitmap's offsets and sizes at 84..99.
            const double xd = i32(24), yd = i32(28), wd = i32(32), hd = i32(36);
            const std::uint32_t rop = U32(p + 40);
            const int xs = I32(p + 44), ys = I32(p + 48);
            const std::uint32_t offBmi = U32(p + 84), cbBmi = U32(p + 88), offBits = U32(p + 92), cbBits = U32(p + 96);
            // A BitBlt copies at the destination's size, and only a StretchBlt carries its own
            // source size at 100 and 104.
            int ws = int(wd), hs = int(hd);
            if (r.type == emrSTRETCHBLT) ws = I32(p + 100), hs = I32(p + 104);
            const bool has =
                cbBmi > 0 && std::uint64_t(offBmi) + cbBmi <= r.n && std::uint64_t(offBits) + cbBits <= r.n;
            // A zero-sized bitmap header means there is no source bitmap, so Bitmap gets null
            // pointers. A declared bitmap that leaves the record is an error.
            if (cbBmi > 0 && !has) return Fail("an enhanced metafile bitmap lies outside its record");
            Bitmap(xd, yd, wd, hd, has ? p + offBmi : nullptr, cbBmi, has ? p + offBits : nullptr, cbBits, xs, ys, ws,
                   hs, rop, false);
            return true;
        }
        case emrSETDIBITSTODEVICE:  // unstretched, copied
        case emrSTRETCHDIBITS: {
            const bool stretch = r.type == emrSTRETCHDIBITS;
            if (!need(stretch ? 80 : 76)) return shortRec();
            // Here the source rectangle comes before the bitmap fields. StretchDIBits adds the
            // raster operation at 68 and a destination size at 72 and 76.
            const double xd = i32(24), yd = i32(28);
            const int xs = I32(p + 32), ys = I32(p + 36), ws = I32(p + 40), hs = I32(p + 44);
            const std::uint32_t offBmi = U32(p + 48), cbBmi = U32(p + 52), offBits = U32(p + 56), cbBits = U32(p + 60);
            if (std::uint64_t(offBmi) + cbBmi > r.n || std::uint64_t(offBits) + cbBits > r.n)
                return Fail("an enhanced metafile bitmap lies outside its record");
            // Without a stretch, the destination takes the source's size. The bits pointer is
            // passed even when the header size is zero.
            Bitmap(xd, yd, stretch ? i32(72) : ws, stretch ? i32(76) : hs, cbBmi ? p + offBmi : nullptr, cbBmi,
                   p + offBits, cbBits, xs, ys, ws, hs, stretch ? U32(p + 68) : 0x00CC0020, true);
            return true;
        }
        default:
            return true;  // not drawn: skipped
    }
}

}  // namespace ornel::metafile
