// DXF import against drawings written by ezdxf: R12 and R2000 files with
// lines, polylines, circles, arcs and texts, with extents set in the header
// and left unset, land where ezdxf's own coordinates say they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/oxvdxf.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// Writes the drawing, reads it back with ezdxf and prints, a line each, the
// extents it holds and every entity's coordinates as ezdxf reads them.
const char* kScript = R"PY(
import sys, ezdxf
version, name, setext = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
doc = ezdxf.new(version)
msp = doc.modelspace()
msp.add_line((12.5, 3), (140, 77.25))
msp.add_circle((60, 40), 15.5)
msp.add_arc((100, 20), 10, 30, 200)
pts = [(5, 5), (45, 8), (40, 60), (10, 50)]
if version == "R12":
    msp.add_polyline2d(pts, close=True)
else:
    msp.add_lwpolyline(pts, close=True)
msp.add_text("Ornel", dxfattribs={"height": 6, "insert": (20, 70)})
# The header's extents are written from the model space's.
if setext:
    msp.dxf.extmin = (-10, -20, 0)
    msp.dxf.extmax = (190, 130, 0)
else:
    msp.dxf.extmin = (1e20, 1e20, 1e20)
    msp.dxf.extmax = (-1e20, -1e20, -1e20)
doc.saveas(name)
doc = ezdxf.readfile(name)
mn, mx = doc.header["$EXTMIN"], doc.header["$EXTMAX"]
print("EXT", mn[0], mn[1], mx[0], mx[1])
for e in doc.modelspace():
    t = e.dxftype()
    if t == "LINE":
        print("LINE", e.dxf.start[0], e.dxf.start[1], e.dxf.end[0], e.dxf.end[1])
    elif t == "CIRCLE":
        print("CIRCLE", e.dxf.center[0], e.dxf.center[1], e.dxf.radius)
    elif t == "ARC":
        print("ARC", e.dxf.center[0], e.dxf.center[1], e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle)
    elif t == "LWPOLYLINE":
        print("POLY", int(e.closed), " ".join("%r %r" % (p[0], p[1]) for p in e.get_points("xy")))
    elif t == "POLYLINE":
        print("POLY", int(e.is_closed), " ".join("%r %r" % (v.dxf.location[0], v.dxf.location[1]) for v in e.vertices))
    elif t == "TEXT":
        print("TEXT", e.dxf.insert[0], e.dxf.insert[1], e.dxf.height, e.dxf.text)
)PY";

// One entity as ezdxf reported it. v holds start and end for a line, centre and radius for a
// circle or arc, and insertion point and height for a text. a0 and a1 hold an arc's angles in
// degrees.
struct Expect {
    TOXVObjectKind kind;
    double v[4];
    double a0 = 0, a1 = 0;
};

}  // namespace

// For both DXF versions, with and without header extents, the script's printout becomes the list
// of expectations. Each imported object is then looked up at the place the extent mapping gives.
TEST(OXVDxfInterop, EzdxfDrawingsImportAtTheRightPlaces) {
    ORNEL_REQUIRE_PEERS();
    // The script goes into a temporary file so python3 can run it by path.
    const std::string script = TempPath(".py");
    {
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kScript, f);
        std::fclose(f);
    }
    const int W = 400, H = 300;
    for (const char* version : {"R12", "R2000"}) {
        for (int setext : {1, 0}) {
            SCOPED_TRACE(std::string(version) + (setext ? " header extents" : " unset extents"));
            const std::string dxf = TempPath(".dxf");
            std::string out;
            // Arguments are the version, the output path and 1 or 0 for setting the extents. The
            // captured output is shown if the run fails.
            ASSERT_EQ(RunCmd("/usr/bin/python3 " + script + " " + version + " " + dxf + " " + std::to_string(setext), &out),
                      0)
                << out;
            // ezdxf's coordinates, and the extents they give.
            std::istringstream in(out);
            std::string tag;
            double ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;
            // The box starts inverted at ±1e300, so the first point sets every side. It collects
            // all the entity coordinates.
            double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
            auto add = [&](double x, double y) {
                bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
            };
            std::vector<Expect> want;
            std::string textSeen;
            while (in >> tag) {
                if (tag == "EXT") {
                    in >> ex0 >> ey0 >> ex1 >> ey1;
                } else if (tag == "LINE") {
                    Expect e{oxkLINE, {}};
                    in >> e.v[0] >> e.v[1] >> e.v[2] >> e.v[3];
                    add(e.v[0], e.v[1]), add(e.v[2], e.v[3]);
                    want.push_back(e);
                } else if (tag == "CIRCLE" || tag == "ARC") {
                    Expect e{tag == "ARC" ? oxkARC : oxkELLIPSE, {}};
                    in >> e.v[0] >> e.v[1] >> e.v[2];
                    if (tag == "ARC") in >> e.a0 >> e.a1;
                    // For arcs as well as circles, the full circle's box is added.
                    add(e.v[0] - e.v[2], e.v[1] - e.v[2]), add(e.v[0] + e.v[2], e.v[1] + e.v[2]);
                    want.push_back(e);
                } else if (tag == "POLY") {
                    int closed;
                    in >> closed;
                    std::string rest;
                    // A polyline's coordinates follow on the same output line. They are read as x,
                    // y pairs until the stream runs out.
                    std::getline(in, rest);
                    std::istringstream ps(rest);
                    std::vector<std::pair<double, double>> p;
                    double x, y;
                    while (ps >> x >> y) p.push_back({x, y}), add(x, y);
                    // A polyline is expected as one line per segment, plus a closing segment when
                    // closed. The four-point polygon gives four lines.
                    for (std::size_t i = 1; i < p.size(); ++i)
                        want.push_back({oxkLINE, {p[i - 1].first, p[i - 1].second, p[i].first, p[i].second}});
                    if (closed) want.push_back({oxkLINE, {p.back().first, p.back().second, p[0].first, p[0].second}});
                } else if (tag == "TEXT") {
                    Expect e{oxkTEXT, {}};
                    in >> e.v[0] >> e.v[1] >> e.v[2] >> textSeen;
                    // A text contributes its insertion point and the point one text height above
                    // it.
                    add(e.v[0], e.v[1]), add(e.v[0], e.v[1] + e.v[2]);
                    want.push_back(e);
                }
            }
            // Line, circle, arc, four polyline segments and one text make eight.
            ASSERT_EQ(want.size(), 1u + 1 + 1 + 4 + 1);
            // With unset extents the header holds min 1e20 and max -1e20. The entity box takes
            // their place.
            if (!setext) ex0 = bx0, ey0 = by0, ex1 = bx1, ey1 = by1;
            ASSERT_LT(ex0, ex1);
            // The extent plus one fits the bitmap at the smaller of the two ratios. With header
            // extents -10..190 × -20..130: min(300/151, 400/201) = 300/151 ≈ 1.98675, and o = 300
            // − trunc(150 · 1.98675) = 300 − 298 = 2.
            const double s = std::min(H / (ey1 - ey0 + 1), W / (ex1 - ex0 + 1));
            const double o = H - std::trunc((ey1 - ey0) * s);
            auto X = [&](double x) { return int(std::trunc((x - ex0) * s)); };
            // Y is flipped. Y(ey1) = H − trunc((ey1 − ey0)·s) − o = 0, so the top of the extent
            // lands on row 0.
            auto Y = [&](double y) { return int(H - std::trunc((y - ey0) * s) - o); };

            TOXVectLayer L;
            std::string why;
            ASSERT_TRUE(OXImportDXF(L, dxf, W, H, &why)) << why;
            // The count must match, so every polyline segment has to arrive as its own object.
            ASSERT_EQ(L.ObjectsCount(), int(want.size()));
            // The import keeps the file's order; match each expectation in turn.
            std::vector<int> z = L.ZOrder();
            // Each match is erased from z, so two equal expectations cannot both match one object.
            for (std::size_t i = 0; i < want.size(); ++i) {
                const Expect& e = want[i];
                auto it = std::find_if(z.begin(), z.end(), [&](int h) {
                    const TOXVObject& ob = L.Obj(h);
                    if (ob.Kind != e.kind) return false;
                    if (e.kind == oxkLINE)
                        return TRect{ob.x1, ob.y1, ob.x2, ob.y2} == TRect{X(e.v[0]), Y(e.v[1]), X(e.v[2]), Y(e.v[3])};
                    // A text is matched by its left edge and its baseline y2 at the insertion
                    // point, and by its string.
                    if (e.kind == oxkTEXT) return ob.x1 == X(e.v[0]) && ob.y2 == Y(e.v[1]) && ob.Text == textSeen;
                    const double r = e.v[2];
                    // For circles and arcs, the top comes from centre + r because Y is flipped,
                    // and the bottom from centre − r.
                    return TRect{ob.x1, ob.y1, ob.x2, ob.y2} ==
                           TRect{X(e.v[0] - r), Y(e.v[1] + r), X(e.v[0] + r), Y(e.v[1] - r)};
                });
                ASSERT_NE(it, z.end()) << "entity " << i << " kind " << int(e.kind) << " not found where expected";
                if (e.kind == oxkARC) {
                    // Degrees become radians, mirrored as 2π − a to match the flipped Y axis.
                    EXPECT_NEAR(L.Obj(*it).StartAngle, 2 * M_PI - e.a0 * M_PI / 180, 1e-9);
                    EXPECT_NEAR(L.Obj(*it).EndAngle, 2 * M_PI - e.a1 * M_PI / 180, 1e-9);
                }
                z.erase(it);
            }
        }
    }
}
