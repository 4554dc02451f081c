// DXF import: the file is read as pairs of lines (group code, value). The
// header's $EXTMIN and $EXTMAX give the drawing's extent; the entities are
// collected first, so a missing or unset extent (±1e20, as exporters write
// for an empty drawing) can be computed from them, then mapped into the
// bitmap: scale s = min(H / (ymax − ymin + 1), W / (xmax − xmin + 1)) and
// (X, Y) → (Trunc((X − xmin) s), H − Trunc((Y − ymin) s) − o) with
// o = H − Trunc((ymax − ymin) s).
#include "core/oxvdxf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace ornel {

namespace {

// Code and value lines longer than this make the import fail. The length is checked on the raw
// line, before any trimming.
constexpr std::size_t kMaxLine = 4096;

// Strips spaces, tabs and carriage returns from both ends, so CRLF line ends and padded group
// codes parse like plain ones. The result is a view into the same storage.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A number in the C locale's notation; false for anything else, and for
// values that are not finite.
bool Number(std::string_view s, double& v) {
    s = Trim(s);
    // std::from_chars does not accept a leading plus sign, so it is dropped here: "+2.5" reads as
    // 2.5.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // from_chars ignores the locale, so "." is the decimal separator. The whole trimmed text must
    // be consumed: for "1.5mm" the parse stops at 'm' and the value is rejected.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// Any magnitude of 1e20 or more counts as unset, so the ±1e20 that exporters write, and the
// starting values of extMin and extMax, are both caught.
bool Unset(double v) { return std::fabs(v) >= 1e20; }

// One entity: its type, numbers by group code in file order, its text.
struct Entity {
    std::string Type;
    // Each group code keeps its values in the order they appear, so repeated codes such as an
    // LWPOLYLINE's 10/20 vertex pairs stay paired by index.
    std::map<int, std::vector<double>> Num;
    std::string Text;
    // Returns `def` when the code is absent or has fewer than i + 1 values. A TEXT with no group
    // 40 therefore gets height 1 through the default passed by Collect.
    double Get(int code, std::size_t i = 0, double def = 0) const {
        auto it = Num.find(code);
        return it != Num.end() && i < it->second.size() ? it->second[i] : def;
    }
    std::size_t Count(int code) const {
        auto it = Num.find(code);
        return it == Num.end() ? 0 : it->second.size();
    }
};

// A segment or shape in drawing units, before mapping.
struct Shape {
    TOXVObjectKind Kind;
    double X1, Y1, X2, Y2;  // line ends; circle/arc: centre and radius in X2; text: insertion, height in X2
    double A1 = 0, A2 = 0;  // arc angles (degrees); text rotation in A1
    std::string Text;
};

// Angles start at 0 and the text empty; callers set them afterwards where they apply.
Shape Make(TOXVObjectKind k, double x1, double y1, double x2, double y2) {
    Shape s;
    s.Kind = k, s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
    return s;
}

struct Extent {
    // Starts inverted (minimum above maximum), so Valid is false until Add has run at least once.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void Add(double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    bool Valid() const { return x0 <= x1 && y0 <= y1; }
};

// Turns one finished entity into shapes. An old-style POLYLINE spans several entities (POLYLINE,
// VERTEX…, SEQEND), so its open points and closed flag live in `poly`, `inPoly` and `polyClosed`.
// These are owned by the caller and carried across calls.
void Collect(const Entity& e, std::vector<Shape>& out, std::vector<std::pair<double, double>>& poly, bool& inPoly,
             bool& polyClosed) {
    // Emits one line per consecutive pair of points, plus a closing line when at least three
    // points exist. A polyline with fewer than two points emits nothing.
    auto flushPoly = [&]() {
        for (std::size_t i = 1; i < poly.size(); ++i)
            out.push_back(Make(oxkLINE, poly[i - 1].first, poly[i - 1].second, poly[i].first, poly[i].second));
        if (polyClosed && poly.size() > 2)
            out.push_back(Make(oxkLINE, poly.back().first, poly.back().second, poly[0].first, poly[0].second));
        poly.clear();
        inPoly = false;
    };
    if (e.Type == "LINE") {
        out.push_back(Make(oxkLINE, e.Get(10), e.Get(20), e.Get(11), e.Get(21)));
    } else if (e.Type == "CIRCLE") {
        // A circle keeps its centre in X1, Y1 and its radius in X2; fabs keeps a negative radius
        // from inverting the box.
        out.push_back(Make(oxkELLIPSE, e.Get(10), e.Get(20), std::fabs(e.Get(40)), 0));
    } else if (e.Type == "ARC") {
        Shape s = Make(oxkARC, e.Get(10), e.Get(20), std::fabs(e.Get(40)), 0);
        // Groups 50 and 51 are the start and end angles in degrees; a missing one reads as 0.
        s.A1 = e.Get(50), s.A2 = e.Get(51);
        out.push_back(s);
    } else if (e.Type == "LWPOLYLINE") {
        std::vector<std::pair<double, double>> pts;
        // The vertex count is the shorter of the x and y lists, so an x without its y is dropped.
        std::size_t n = std::min(e.Count(10), e.Count(20));
        for (std::size_t i = 0; i < n; ++i) pts.push_back({e.Get(10, i), e.Get(20, i)});
        for (std::size_t i = 1; i < pts.size(); ++i)
            out.push_back(Make(oxkLINE, pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second));
        // Bit 1 of group 70 marks the outline closed; with only two points no closing line is
        // added.
        if ((int(e.Get(70)) & 1) && pts.size() > 2)
            out.push_back(Make(oxkLINE, pts.back().first, pts.back().second, pts[0].first, pts[0].second));
    } else if (e.Type == "POLYLINE") {
        // A new POLYLINE arriving before the previous one's SEQEND flushes the previous one first.
        if (inPoly) flushPoly();
        inPoly = true;
        polyClosed = int(e.Get(70)) & 1;
    } else if (e.Type == "VERTEX") {
        // A VERTEX outside a polyline is ignored.
        if (inPoly) poly.push_back({e.Get(10), e.Get(20)});
    } else if (e.Type == "SEQEND") {
        if (inPoly) flushPoly();
    } else if (e.Type == "TEXT") {
        // Height defaults to 1 when group 40 is absent; a TEXT with an empty string is dropped
        // below.
        Shape s = Make(oxkTEXT, e.Get(10), e.Get(20), std::fabs(e.Get(40, 0, 1)), 0);
        s.A1 = e.Get(50);
        s.Text = e.Text;
        if (!s.Text.empty()) out.push_back(s);
    }
}

}  // namespace

bool OXImportDXFText(TOXVectLayer& layer, const std::string& text, int width, int height, std::string* reason) {
    auto fail = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    // Checked before any parsing, so an empty target fails immediately.
    if (width <= 0 || height <= 0) return fail("there is no image to place the drawing on");
    std::string_view all(text);
    std::size_t pos = 0, lineNo = 0;
    // Splits at '\n' without copying. A final line with no newline is still returned. lineNo
    // counts the lines handed out, so it is the 1-based number of the line just read.
    auto nextLine = [&](std::string_view& line) {
        if (pos >= all.size()) return false;
        std::size_t e = all.find('\n', pos);
        if (e == std::string_view::npos) e = all.size();
        line = all.substr(pos, e - pos);
        pos = e + 1;
        ++lineNo;
        return true;
    };
    std::string section;
    std::string headerVar;
    // haveMin and haveMax record which coordinates the header actually supplied; the arrays alone
    // cannot tell a missing value from one equal to ±1e20.
    double extMin[2] = {1e20, 1e20}, extMax[2] = {-1e20, -1e20};
    bool haveMin[2] = {false, false}, haveMax[2] = {false, false};
    std::vector<Shape> shapes;
    std::vector<std::pair<double, double>> poly;
    bool inPoly = false, polyClosed = false;
    Entity cur;
    bool inEntity = false;
    // Set by a SECTION record so that the next code-2 pair is taken as the section's name.
    bool expectSectionName = false;
    std::string_view codeLine, value;
    while (nextLine(codeLine)) {
        if (codeLine.size() > kMaxLine) return fail("line " + std::to_string(lineNo) + " is longer than 4096 bytes");
        // A trailing code line with no value line ends the loop as though the file had ended.
        if (!nextLine(value)) break;
        if (value.size() > kMaxLine) return fail("line " + std::to_string(lineNo) + " is longer than 4096 bytes");
        std::string_view cs = Trim(codeLine);
        int code = 0;
        auto r = std::from_chars(cs.data(), cs.data() + cs.size(), code);
        // The trimmed code must be an integer and nothing else: "10a" or a blank line fails. The
        // value line has already been read, so the code's own line is lineNo − 1.
        if (cs.empty() || r.ec != std::errc() || r.ptr != cs.data() + cs.size())
            return fail("line " + std::to_string(lineNo - 1) + " is not a group code");
        std::string_view v = Trim(value);
        // Code 0 opens a new record. The pending entity is collected first, so all of its groups
        // are in before SECTION, ENDSEC, EOF or the next entity is handled.
        if (code == 0) {
            if (inEntity) Collect(cur, shapes, poly, inPoly, polyClosed);
            inEntity = false;
            if (v == "SECTION") {
                expectSectionName = true;
            } else if (v == "ENDSEC") {
                section.clear();
            } else if (v == "EOF") {
                break;
            } else if (section == "ENTITIES") {
                cur = Entity{std::string(v), {}, {}};
                inEntity = true;
            }
            continue;
        }
        if (code == 2 && expectSectionName) {
            section = std::string(v);
            expectSectionName = false;
            continue;
        }
        if (section == "HEADER") {
            // Code 9 names the header variable whose following 10 and 20 values are read; values
            // of other variables are ignored.
            if (code == 9) {
                headerVar = std::string(v);
            } else if ((code == 10 || code == 20) && (headerVar == "$EXTMIN" || headerVar == "$EXTMAX")) {
                double d;
                // An unreadable coordinate leaves that axis unset, which sends the extent to the
                // computed fallback.
                if (!Number(v, d)) continue;
                int axis = code == 10 ? 0 : 1;
                if (headerVar == "$EXTMIN")
                    extMin[axis] = d, haveMin[axis] = true;
                else
                    extMax[axis] = d, haveMax[axis] = true;
            }
        } else if (inEntity) {
            // A later group 1 in the same entity replaces the earlier text.
            if (code == 1) {
                // Text values keep their spaces; only the line end goes.
                std::string_view t = value;
                if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
                cur.Text = std::string(t);
            } else if ((code >= 10 && code <= 59) || (code >= 70 && code <= 79)) {
                double d;
                if (Number(v, d)) cur.Num[code].push_back(d);
            }
        }
    }
    // The file may end without a final code 0, so the last entity is collected here. An
    // unterminated POLYLINE is closed with a synthetic SEQEND so that its vertices still become
    // lines.
    if (inEntity) Collect(cur, shapes, poly, inPoly, polyClosed);
    if (inPoly) {
        Entity end{"SEQEND", {}, {}};
        Collect(end, shapes, poly, inPoly, polyClosed);
    }
    // Every failure happens before the first AddVObject, so a failed import leaves the layer
    // untouched.
    if (shapes.empty()) return fail("the drawing has no lines, polylines, circles, arcs or texts");

    // The extent: the header's, unless a value is missing or unset.
    Extent ext;
    // The header's extent is used only when all four coordinates were given, none is unset, and
    // the minimum does not exceed the maximum on either axis.
    bool header = haveMin[0] && haveMin[1] && haveMax[0] && haveMax[1] && !Unset(extMin[0]) && !Unset(extMin[1]) &&
                  !Unset(extMax[0]) && !Unset(extMax[1]) && extMin[0] <= extMax[0] && extMin[1] <= extMax[1];
    if (header) {
        ext = {extMin[0], extMin[1], extMax[0], extMax[1]};
    } else {
        // The fallback extent covers lines by both ends and texts by the insertion point plus one
        // height above it. Circles and arcs count by the full circle's bounding square; for an arc
        // this includes parts outside its sweep.
        for (const Shape& s : shapes) {
            if (s.Kind == oxkLINE) {
                ext.Add(s.X1, s.Y1), ext.Add(s.X2, s.Y2);
            } else if (s.Kind == oxkTEXT) {
                ext.Add(s.X1, s.Y1), ext.Add(s.X1, s.Y1 + s.X2);
            } else {
                ext.Add(s.X1 - s.X2, s.Y1 - s.X2), ext.Add(s.X1 + s.X2, s.Y1 + s.X2);
            }
        }
    }
    if (!ext.Valid()) return fail("the drawing's extent is empty");
    const double W = width, H = height;
    // The +1 counts the extent in whole pixels. Worked example: x 0..99, y 0..49 on a 200 × 100
    // bitmap gives sc = min(100/50, 200/100) = 2. Then off = 100 − trunc(49·2) = 2, so my(49) = 0,
    // my(0) = 98 and mx(99) = 198.
    const double sc = std::min(H / (ext.y1 - ext.y0 + 1), W / (ext.x1 - ext.x0 + 1));
    // An extent so wide that its span overflows to infinity gives sc = 0 and is rejected here.
    if (!std::isfinite(sc) || sc <= 0) return fail("the drawing's extent cannot be mapped onto the image");
    const double off = H - std::trunc((ext.y1 - ext.y0) * sc);
    // Keeps every mapped coordinate within int range even for points far outside the extent, which
    // can happen when the header extent is smaller than the entities.
    auto clampi = [](double d) { return int(std::clamp(d, -1e9, 1e9)); };
    auto mx = [&](double X) { return clampi(std::trunc((X - ext.x0) * sc)); };
    auto my = [&](double Y) { return clampi(H - std::trunc((Y - ext.y0) * sc) - off); };

    // Each imported object starts as a copy of the layer template, with no end shapes and a
    // 1-pixel pen.
    TOXVObject o = layer.Obj(oxhTemplate);
    o.BeginShape = o.EndShape = oxsNONE;
    o.ShapeWidth = 10, o.ShapeHeight = 20;
    o.PenWidth = 1;
    for (const Shape& s : shapes) {
        TOXVObject n = o;
        n.Kind = s.Kind;
        switch (s.Kind) {
            case oxkLINE:
                n.x1 = mx(s.X1), n.y1 = my(s.Y1), n.x2 = mx(s.X2), n.y2 = my(s.Y2);
                break;
            case oxkELLIPSE:
            case oxkARC:
                // Circles and arcs become their bounding box. Because y is flipped, the top edge
                // comes from Y1 + r.
                n.x1 = mx(s.X1 - s.X2), n.y1 = my(s.Y1 + s.X2), n.x2 = mx(s.X1 + s.X2), n.y2 = my(s.Y1 - s.X2);
                if (s.Kind == oxkARC) {
                    // Turning the y axis downwards reverses the direction of angles, so each angle
                    // is mirrored: 90° becomes 2π − π/2 = 3π/2.
                    n.StartAngle = 2 * M_PI - s.A1 * M_PI / 180;
                    n.EndAngle = 2 * M_PI - s.A2 * M_PI / 180;
                }
                break;
            case oxkTEXT: {
                // The insertion point is the baseline's left end; the box rises one text height above it.
                int hpx = std::max(1, clampi(std::trunc(s.X2 * sc)));
                // With y2 = 98 and hpx = 5, y1 = 94: rows 94 to 98, five rows inclusive.
                n.x1 = mx(s.X1), n.y2 = my(s.Y1), n.y1 = n.y2 - hpx + 1;
                // The box width is estimated at 0.62 of the height per byte of text: "ABC" at hpx
                // = 5 gives ceil(9.3) = 10.
                n.x2 = n.x1 + clampi(std::ceil(0.62 * hpx * double(s.Text.size())));
                TOXLogFont lf = layer.GetObjFont(oxhTemplate);
                lf.Height = -hpx;
                // The rotation is stored in tenths of a degree: 30° gives 300.
                lf.Escapement = lf.Orientation = clampi(std::round(s.A1 * 10));
                n.Font = lf;
                n.Text = s.Text;
                n.BrushStyle = bsClear;
                break;
            }
            default: break;
        }
        // AddVObject updates after every object; VectorialChanged is sent once, after all of them.
        layer.AddVObject(n);
    }
    layer.VectorialChanged();
    return true;
}

bool OXImportDXF(TOXVectLayer& layer, const std::string& fileName, int width, int height, std::string* reason) {
    // Opened in binary mode so the bytes reach the parser unchanged; it trims the carriage returns
    // itself.
    std::ifstream f(fileName, std::ios::binary);
    if (!f) {
        if (reason) *reason = "cannot open " + fileName;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Reaching the end of the file sets eof and fail but not bad, so only a real read error is
    // reported here.
    if (f.bad()) {
        if (reason) *reason = "cannot read " + fileName;
        return false;
    }
    return OXImportDXFText(layer, text, width, height, reason);
}

}  // namespace ornel
