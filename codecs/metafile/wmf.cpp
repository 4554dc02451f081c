// The WMF records: each one applied to the device context or drawn.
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

// Applies one WMF record to the device context or draws it, reading parameters as 16-bit words
// from r.p. It returns false only through Fail or a failing object call, and that stops playback.
// Short records that only set a mode are ignored, while short mapping, drawing, clipping and
// object records fail.
bool Player::Wmf(const Rec& r) {
    const std::uint8_t* p = r.p;
    auto need = [&](std::size_t bytes) { return r.Has(bytes); };
    // Gives the i-th signed 16-bit parameter. Coordinate pairs are mostly stored y first, so x
    // comes from the higher index.
    auto s = [&](int i) { return double(I16(p + 2 * i)); };
    switch (r.type) {
        case metaSETBKCOLOR:
            if (need(4)) dc_.bkColor = ColorRef(U32(p));
            return true;
        case metaSETBKMODE:
            if (need(2)) dc_.bkMode = U16(p);
            return true;
        case metaSETMAPMODE:
            // Modes are forced into 1..8, and the mapping is recomputed even when the record is
            // too short to change the mode.
            if (need(2)) dc_.mapMode = std::clamp<int>(U16(p), 1, 8);
            Recompute();
            return true;
        case metaSETROP2:
            if (need(2)) dc_.rop2 = U16(p);
            return true;
        case metaSETPOLYFILLMODE:
            if (need(2)) dc_.fillMode = U16(p);
            return true;
        case metaSETTEXTCOLOR:
            if (need(4)) dc_.textColor = ColorRef(U32(p));
            return true;
        case metaSETTEXTALIGN:
            if (need(2)) dc_.textAlign = U16(p);
            return true;
        case metaSETWINDOWORG:
        case metaSETWINDOWEXT:
        case metaSETVIEWPORTORG:
        case metaSETVIEWPORTEXT:
        case metaOFFSETWINDOWORG:
        case metaOFFSETVIEWPORTORG:
            // Each of these records holds y at s(0) and x at s(1). The two offset records add to
            // the current origin instead of replacing it.
            if (!need(4)) return Fail("a metafile mapping record is too short");
            switch (r.type) {
                case metaSETWINDOWORG:
                    dc_.wox = s(1), dc_.woy = s(0);
                    break;
                case metaSETWINDOWEXT:
                    dc_.wex = s(1), dc_.wey = s(0);
                    break;
                case metaSETVIEWPORTORG:
                    dc_.vox = s(1), dc_.voy = s(0);
                    break;
                case metaSETVIEWPORTEXT:
                    dc_.vex = s(1), dc_.vey = s(0);
                    break;
                case metaOFFSETWINDOWORG:
                    dc_.wox += s(1), dc_.woy += s(0);
                    break;
                default:
                    dc_.vox += s(1), dc_.voy += s(0);
                    break;
            }
            Recompute();
            return true;
        case metaSCALEWINDOWEXT:
        case metaSCALEVIEWPORTEXT:
            if (!need(8)) return Fail("a metafile mapping record is too short");
            // Passes the four values in reverse field order, to either the viewport or the window
            // extent.
            ScaleExtent(r.type == metaSCALEVIEWPORTEXT, s(3), s(2), s(1), s(0));
            return true;
        case metaMOVETO:
            if (!need(4)) return Fail("a metafile MoveTo record is too short");
            dc_.curX = s(1), dc_.curY = s(0);
            pathFigureDone_ = true;
            return true;
        case metaLINETO:
            if (!need(4)) return Fail("a metafile LineTo record is too short");
            LinesTo({{s(1), s(0)}});
            return true;
        case metaEXCLUDECLIPRECT:
        case metaINTERSECTCLIPRECT:
            if (!need(8)) return Fail("a metafile clipping record is too short");
            // Rectangles are mapped to device space before they change the clip.
            if (r.type == metaINTERSECTCLIPRECT)
                IntersectClip(DeviceRect(s(3), s(2), s(1), s(0)));
            else
                ExcludeClip(DeviceRect(s(3), s(2), s(1), s(0)));
            return true;
        case metaSELECTCLIPREGION:
            // Whatever region the record names, the clip is simply reset.
            ResetClip();
            return true;
        case metaELLIPSE:
            if (!need(8)) return Fail("a metafile Ellipse record is too short");
            BoxShape(ArcKind::Ellipse, s(3), s(2), s(1), s(0), 0, 0, 0, 0);
            return true;
        case metaARC:
        case metaPIE:
        case metaCHORD:
            if (!need(16)) return Fail("a metafile arc record is too short");
            BoxShape(r.type == metaARC   ? ArcKind::Arc
                     : r.type == metaPIE ? ArcKind::Pie
                                         : ArcKind::Chord,
                     s(7), s(6), s(5), s(4), s(3), s(2), s(1), s(0));
            return true;
        case metaRECTANGLE:
            if (!need(8)) return Fail("a metafile Rectangle record is too short");
            RectShape(s(3), s(2), s(1), s(0), 0, 0);
            return true;
        case metaROUNDRECT:
            if (!need(12)) return Fail("a metafile RoundRect record is too short");
            RectShape(s(5), s(4), s(3), s(2), s(1), s(0));
            return true;
        case metaSETPIXEL:
            if (!need(8)) return Fail("a metafile SetPixel record is too short");
            // Skipped while a path is being recorded. The colour is the first field and the point
            // follows it.
            if (!inPath_) {
                const TPoint q = MapPt(s(3), s(2));
                c_.SetPixel(q.x, q.y, ColorRef(U32(p)));
            }
            return true;
        case metaPOLYGON:
        case metaPOLYLINE: {
            if (!need(2)) return Fail("a metafile polygon record is too short");
            const std::size_t count = U16(p);
            // Each point takes four bytes after the count, so 3 points need 14 bytes. Here points
            // are stored x first.
            if (!need(2 + 4 * count))
                return Fail("a metafile polygon record declares " + std::to_string(count) + " points but holds fewer");
            std::vector<std::array<double, 2>> pts(count);
            for (std::size_t i = 0; i < count; ++i) pts[i] = {s(int(1 + 2 * i)), s(int(2 + 2 * i))};
            Polyline(pts, r.type == metaPOLYGON);
            return true;
        }
        case metaPOLYPOLYGON: {
            if (!need(2)) return Fail("a metafile PolyPolygon record is too short");
            const std::size_t n = U16(p);
            if (!need(2 + 2 * n)) return Fail("a metafile PolyPolygon record is too short for its polygon count");
            // Sums in 64 bits so that four times the total cannot wrap. Polygons of 3 and 4 points
            // need 2 + 4 + 28 = 34 bytes.
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < n; ++i) total += U16(p + 2 + 2 * i);
            if (!need(2 + 2 * n + 4 * total))
                return Fail("a metafile PolyPolygon record declares more points than it holds");
            std::vector<std::vector<std::array<double, 2>>> polys(n);
            // The points follow all the counts and are handed out to the polygons in order.
            const std::uint8_t* q = p + 2 + 2 * n;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t k = U16(p + 2 + 2 * i);
                for (std::size_t j = 0; j < k; ++j, q += 4) polys[i].push_back({double(I16(q)), double(I16(q + 2))});
            }
            PolyPolygon(polys, true);
            return true;
        }
        case metaTEXTOUT: {
            if (!need(2)) return Fail("a metafile TextOut record is too short");
            const std::size_t len = U16(p);
            // The text is padded to an even length and followed by y, then x. Five characters pad
            // to 6, so y sits at byte 8 and x at byte 10.
            const std::size_t padded = (len + 1) & ~std::size_t(1);
            if (!need(2 + padded + 4)) return Fail("a metafile TextOut record is shorter than its text");
            const double y = I16(p + 2 + padded), x = I16(p + 4 + padded);
            Text(x, y, AnsiToUTF8(p + 2, len), false, nullptr);
            return true;
        }
        case metaEXTTEXTOUT: {
            if (!need(8)) return Fail("a metafile ExtTextOut record is too short");
            const double y = s(0), x = s(1);
            const std::size_t len = U16(p + 4);
            const unsigned opts = U16(p + 6);
            std::size_t at = 8;
            double rect[4] = {0, 0, 0, 0};
            // Option bits 2 or 4 mean a four-value rectangle follows the fixed fields, so the text
            // starts at byte 16 instead of 8. Bit 4 also clips to that rectangle.
            const bool hasRect = (opts & 6) != 0;
            if (hasRect) {
                if (!need(16)) return Fail("a metafile ExtTextOut record is too short for its rectangle");
                for (int i = 0; i < 4; ++i) rect[i] = I16(p + 8 + 2 * i);
                at = 16;
            }
            // The text length is not padded here; only the bytes it names must be present.
            if (!need(at + len)) return Fail("a metafile ExtTextOut record is shorter than its text");
            const bool clipped = (opts & 4) != 0;
            // The whole context is copied before the clipped text and restored afterwards.
            // ApplyClip then puts the old clip back on the canvas.
            const Dc keep = dc_;
            if (clipped) IntersectClip(DeviceRect(rect[0], rect[1], rect[2], rect[3]));
            Text(x, y, AnsiToUTF8(p + at, len), (opts & 2) != 0, rect);
            if (clipped) {
                dc_ = keep;
                ApplyClip();
            }
            return true;
        }
        case metaSAVEDC:
            // Save's result is returned, so a failing save stops playback. A RestoreDC that is too
            // short is ignored.
            return Save();
        case metaRESTOREDC:
            if (need(2)) Restore(I16(p));
            return true;
        case metaSELECTOBJECT:
            if (!need(2)) return Fail("a metafile SelectObject record is too short");
            // SelectObject and DeleteObject take an object slot number, and their results decide
            // whether playback goes on.
            return SelectObject(U16(p));
        case metaDELETEOBJECT:
            if (!need(2)) return Fail("a metafile DeleteObject record is too short");
            return DeleteObject(U16(p));
        case metaCREATEPENINDIRECT: {
            if (!need(10)) return Fail("a metafile CreatePen record is too short");
            Obj o;
            o.kind = Obj::Pen;
            o.pen.style = U16(p);
            // Negative widths count as positive, and width 0 makes a cosmetic pen. The colour is
            // read at byte 6.
            o.pen.width = std::abs(I16(p + 2));
            o.pen.cosmetic = o.pen.width == 0;
            o.pen.color = ColorRef(U32(p + 6));
            return AddWmfObject(o);
        }
        case metaCREATEBRUSHINDIRECT: {
            if (!need(8)) return Fail("a metafile CreateBrush record is too short");
            Obj o;
            o.kind = Obj::Brush;
            o.brush.style = U16(p);
            o.brush.color = ColorRef(U32(p + 2));
            o.brush.hatch = U16(p + 6);
            // Brush styles above 2 fall back to style 0.
            if (o.brush.style > 2) o.brush.style = 0;
            return AddWmfObject(o);
        }
        case metaDIBCREATEPATTERNBRUSH: {
            Obj o;
            o.kind = Obj::Brush;
            // The pattern starts after the first 4 bytes. A record too short for them still adds a
            // default brush, so later object slots stay aligned.
            o.brush = need(4) ? PatternBrush(p + 4, r.n - 4, nullptr, 0) : LBrush{};
            return AddWmfObject(o);
        }
        case metaCREATEFONTINDIRECT: {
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
            // The face name is at most 32 bytes after the 18 fixed ones. An empty name keeps the
            // font's default.
            const std::size_t nameLen = std::min<std::size_t>(32, r.n - 18);
            std::string name = AnsiToUTF8(p + 18, nameLen);
            if (!name.empty()) f.Name = name;
            return AddWmfObject(o);
        }
        case metaCREATEPALETTE:
        case metaCREATEPATTERNBRUSH:
        case metaCREATEREGION: {
            // Kept only so the slots of later objects are right.
            Obj o;
            o.kind = Obj::Other;
            if (r.type == metaCREATEPATTERNBRUSH) {
                o.kind = Obj::Brush;
                // A pattern brush is kept as a plain brush of the fixed colour 0x808080.
                o.brush.color = 0x808080;
            }
            return AddWmfObject(o);
        }
        case metaPATBLT:
            if (!need(12)) return Fail("a metafile PatBlt record is too short");
            // Fills the rectangle from the fields after the raster operation, with no source
            // bitmap.
            Bitmap(s(5), s(4), s(3), s(2), nullptr, 0, nullptr, 0, 0, 0, 0, 0, U32(p), false);
            return true;
        case metaDIBBITBLT:
        case metaDIBSTRETCHBLT:
        case metaSTRETCHDIB: {
            const bool stretch = r.type != metaDIBBITBLT;
            const bool withUsage = r.type == metaSTRETCHDIB;
            // The high byte of the function number gives the size in words: 0x0940 gives 18 bytes
            // and 0x0B41 gives 22.
            const std::size_t plain = std::size_t(r.type >> 8) * 2;  // the parameters without a bitmap
            // A record no longer than that size carries no bitmap. StretchDIB is always read as
            // carrying one.
            const bool noBitmap = r.n <= plain && !withUsage;
            // These are the bytes of fixed fields before the bitmap: 16 for DIBBITBLT, 20 for
            // DIBSTRETCHBLT and 22 for STRETCHDIB.
            const std::size_t fields = withUsage ? 22 : stretch ? 20 : 16;
            if (!need(noBitmap ? plain : fields)) return Fail("a metafile bitmap record is too short");
            const std::uint32_t rop = U32(p);
            const int base = withUsage ? 3 : 2;  // index of the first 16-bit field after the operation
            int sw = 0, sh = 0, xs, ys, dw, dh, xd, yd;
            if (stretch) {
                sh = I16(p + 2 * base), sw = I16(p + 2 * base + 2), ys = I16(p + 2 * base + 4),
                xs = I16(p + 2 * base + 6);
                // Without a bitmap, one extra 16-bit field sits before the destination, so the
                // destination's index moves up by one.
                const int k = base + 4 + (noBitmap ? 1 : 0);
                dh = I16(p + 2 * k), dw = I16(p + 2 * k + 2), yd = I16(p + 2 * k + 4), xd = I16(p + 2 * k + 6);
            } else {
                ys = I16(p + 4), xs = I16(p + 6);
                const int k = 4 + (noBitmap ? 1 : 0);
                dh = I16(p + 2 * k), dw = I16(p + 2 * k + 2), yd = I16(p + 2 * k + 4), xd = I16(p + 2 * k + 6);
                // An unstretched copy takes its source size from the destination.
                sw = dw, sh = dh;
            }
            // The bitmap is everything after the fixed fields, up to the end of the record.
            const std::uint8_t* dib = noBitmap ? nullptr : p + fields;
            const std::size_t dibSize = noBitmap ? 0 : r.n - fields;
            Bitmap(xd, yd, dw, dh, dib, dibSize, nullptr, 0, xs, ys, sw, sh, rop, withUsage);
            return true;
        }
        default:
            return true;  // not drawn: skipped
    }
}

}  // namespace ornel::metafile
