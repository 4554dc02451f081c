// DXF import: the mapping of the extents onto the bitmap, every entity the
// import knows, extents missing or unset, and the reading faults (CRLF,
// padded group codes, locale-independent numbers, non-finite values, long
// lines, junk).
#include "core/oxvdxf.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace ornel;

namespace {

// A DXF file from (code, value) pairs, lines ended by `eol`.
std::string Dxf(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& eol = "\n") {
    // Writes each pair as the group code line followed by the value line.
    std::string s;
    for (const auto& [c, v] : pairs) s += c + eol + v + eol;
    return s;
}

// Builds a HEADER section whose $EXTMIN and $EXTMAX carry only x (code 10) and y (code 20).
std::vector<std::pair<std::string, std::string>> Header(double x0, double y0, double x1, double y1) {
    return {{"0", "SECTION"}, {"2", "HEADER"},           {"9", "$EXTMIN"}, {"10", std::to_string(x0)},
            {"20", std::to_string(y0)}, {"9", "$EXTMAX"}, {"10", std::to_string(x1)}, {"20", std::to_string(y1)},
            {"0", "ENDSEC"}};
}

// Concatenates two pair lists. a is taken by value, so the caller's list is left alone.
std::vector<std::pair<std::string, std::string>> operator+(std::vector<std::pair<std::string, std::string>> a,
                                                          const std::vector<std::pair<std::string, std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Wraps entity pairs in an ENTITIES section and ends the file with EOF.
std::vector<std::pair<std::string, std::string>> Entities(const std::vector<std::pair<std::string, std::string>>& e) {
    return std::vector<std::pair<std::string, std::string>>{{"0", "SECTION"}, {"2", "ENTITIES"}} + e +
           std::vector<std::pair<std::string, std::string>>{{"0", "ENDSEC"}, {"0", "EOF"}};
}

// Rectangle of the i-th object in z order, which follows the file order.
TRect R(const TOXVectLayer& L, int i) { return L.GetObjRect(L.ZOrder()[i]); }

}  // namespace

TEST(OXVDxf, MapsTheExtentsOntoTheBitmapWithYDown) {
    // Extent 0..99 × 0..49 on a 200 × 100 bitmap: s = min(100/50, 200/100) = 2, o = 100 − 98 = 2.
    const std::string text = Dxf(Header(0, 0, 99, 49) +
                                 Entities({{"0", "LINE"}, {"8", "0"}, {"10", "0"}, {"20", "0"}, {"11", "99"}, {"21", "49"},
                                           {"0", "CIRCLE"}, {"10", "50"}, {"20", "25"}, {"40", "10"},
                                           {"0", "ARC"}, {"10", "20"}, {"20", "20"}, {"40", "5"}, {"50", "90"}, {"51", "180"}}));
    TOXVectLayer L;
    std::string why;
    ASSERT_TRUE(OXImportDXFText(L, text, 200, 100, &why)) << why;
    ASSERT_EQ(L.ObjectsCount(), 3);
    // (X, Y) → (Trunc(X·2), 100 − Trunc(Y·2) − 2)
    EXPECT_EQ(R(L, 0), (TRect{0, 98, 198, 0}));
    // Circle at (50, 25) with r = 10 has x 40..60 → 80..120. y = 35 → 100 − 70 − 2 = 28, and y =
    // 15 → 100 − 30 − 2 = 68.
    EXPECT_EQ(L.GetObjKind(L.ZOrder()[1]), oxkELLIPSE);
    EXPECT_EQ(R(L, 1), (TRect{80, 28, 120, 68}));
    const TOXVObject& arc = L.Obj(L.ZOrder()[2]);
    EXPECT_EQ(arc.Kind, oxkARC);
    // Arc at (20, 20) with r = 5 has x 15..25 → 30..50. y = 25 → 48 and y = 15 → 68.
    EXPECT_EQ(R(L, 2), (TRect{30, 48, 50, 68}));
    // 90 and 180 degrees become radians mirrored as 2π − a.
    EXPECT_DOUBLE_EQ(arc.StartAngle, 2 * M_PI - M_PI / 2);
    EXPECT_DOUBLE_EQ(arc.EndAngle, 2 * M_PI - M_PI);
    // New objects take the template with plain ends and pen width 1.
    EXPECT_EQ(L.Obj(L.ZOrder()[0]).PenWidth, 1);
    EXPECT_EQ(L.Obj(L.ZOrder()[0]).EndShape, oxsNONE);
}

// The same line is imported with no header, with min above max, and with only $EXTMIN. Each must
// fall back to the line's own box.
TEST(OXVDxf, MissingOrUnsetExtentsComeFromTheEntities) {
    const auto ents = Entities({{"0", "LINE"}, {"10", "10"}, {"20", "10"}, {"11", "109"}, {"21", "59"}});
    // Min above max, the same unset form ezdxf writes.
    const std::vector<std::pair<std::string, std::string>> unset = {
        {"0", "SECTION"}, {"2", "HEADER"}, {"9", "$EXTMIN"}, {"10", "1e+20"}, {"20", "1e+20"},
        {"9", "$EXTMAX"}, {"10", "-1e+20"}, {"20", "-1e+20"}, {"0", "ENDSEC"}};
    const std::vector<std::pair<std::string, std::string>> half = {
        {"0", "SECTION"}, {"2", "HEADER"}, {"9", "$EXTMIN"}, {"10", "0"}, {"20", "0"}, {"0", "ENDSEC"}};
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"no header", Dxf(ents)}, {"unset", Dxf(unset + ents)}, {"only EXTMIN", Dxf(half + ents)}}) {
        SCOPED_TRACE(name);
        TOXVectLayer L;
        std::string why;
        ASSERT_TRUE(OXImportDXFText(L, text, 100, 50, &why)) << why;
        // Extent 10..109 × 10..59: s = min(50/50, 100/100) = 1, o = 50 − 49 = 1.
        EXPECT_EQ(R(L, 0), (TRect{0, 49, 99, 0}));
    }
}

TEST(OXVDxf, PolylinesAndTexts) {
    const std::string text = Dxf(Header(0, 0, 99, 99) +
                                 Entities({{"0", "LWPOLYLINE"}, {"90", "3"}, {"70", "1"}, {"10", "0"}, {"20", "0"}, {"10", "50"},
                                           {"20", "0"}, {"10", "50"}, {"20", "50"},
                                           {"0", "POLYLINE"}, {"66", "1"}, {"70", "0"}, {"0", "VERTEX"}, {"10", "10"}, {"20", "90"},
                                           {"0", "VERTEX"}, {"10", "20"}, {"20", "90"}, {"0", "SEQEND"},
                                           {"0", "TEXT"}, {"10", "5"}, {"20", "10"}, {"40", "8"}, {"1", " Hello world"}, {"50", "90"},
                                           {"0", "MTEXT"}, {"10", "5"}, {"20", "10"}, {"1", "skipped"}}));
    TOXVectLayer L;
    std::string why;
    ASSERT_TRUE(OXImportDXFText(L, text, 100, 100, &why)) << why;
    // The MTEXT is not imported, so five objects remain: three polyline sides, one POLYLINE
    // segment and the text.
    ASSERT_EQ(L.ObjectsCount(), 3 + 1 + 1);
    // s = 1, o = 1: (X, Y) → (X, 99 − Y)
    EXPECT_EQ(R(L, 0), (TRect{0, 99, 50, 99}));
    // Code 70 = 1 closes the LWPOLYLINE, so its third line runs from the last vertex back to the
    // first.
    EXPECT_EQ(R(L, 1), (TRect{50, 99, 50, 49}));
    EXPECT_EQ(R(L, 2), (TRect{50, 49, 0, 99}));  // closed
    // The POLYLINE's vertices come as VERTEX entities up to SEQEND. With 70 = 0 it stays open: one
    // line at y = 90 → 9.
    EXPECT_EQ(R(L, 3), (TRect{10, 9, 20, 9}));
    const TOXVObject& t = L.Obj(L.ZOrder()[4]);
    EXPECT_EQ(t.Kind, oxkTEXT);
    // The value is kept as read, leading space included.
    EXPECT_EQ(t.Text, " Hello world");
    // The baseline is the insertion y: 99 − 10 = 89. The top lies one height above it.
    EXPECT_EQ(t.y2, 89);  // the baseline
    EXPECT_EQ(t.y1, 89 - 8 + 1);
    EXPECT_EQ(t.x1, 5);
    ASSERT_TRUE(t.Font);
    // DXF height 8 becomes −8, and rotation 90 degrees becomes escapement 900 in tenths of a
    // degree.
    EXPECT_EQ(t.Font->Height, -8);
    EXPECT_EQ(t.Font->Escapement, 900);
}

// Group codes are padded with spaces, lines end in CRLF, and values carry a leading space or a
// plus sign.
TEST(OXVDxf, ReadsCrlfPaddedCodesAndAnyLocale) {
    const std::string text = Dxf({{"  0", "SECTION"}, {"  2", "ENTITIES"}, {"  0", "LINE"}, {" 10", "1.5"}, {" 20", " 2.5"},
                                  {" 11", "+101.5"}, {" 21", "52.5"}, {"  0", "ENDSEC"}},
                                 "\r\n");
    // A decimal comma locale, when installed, changes nothing.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string keep = old ? old : "C";
    // If this locale is not installed the call fails and the import runs in the previous locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    TOXVectLayer L;
    std::string why;
    bool ok = OXImportDXFText(L, text, 101, 51, &why);
    // Restored before any assertion, so a failed check cannot leave the locale changed.
    std::setlocale(LC_NUMERIC, keep.c_str());
    ASSERT_TRUE(ok) << why;
    ASSERT_EQ(L.ObjectsCount(), 1);
    // The entity box is 1.5..101.5 × 2.5..52.5, and s = 1. o = 51 − trunc(50) = 1, so y = 2.5 → 50
    // and y = 52.5 → 0.
    EXPECT_EQ(R(L, 0), (TRect{0, 50, 100, 0}));
}

TEST(OXVDxf, BadInputIsRefusedOrSkipped) {
    // Non-finite values are skipped: the line keeps its default 0 there.
    {
        TOXVectLayer L;
        std::string why;
        ASSERT_TRUE(OXImportDXFText(L, Dxf(Entities({{"0", "LINE"}, {"10", "nan"}, {"10", "0"}, {"20", "inf"}, {"20", "0"},
                                                   {"11", "10"}, {"21", "1e999"}, {"21", "10"}})),
                                    11, 11, &why))
            << why;
        // The 11 × 11 bitmap and the 0..10 box give s = 1 and o = 1.
        EXPECT_EQ(R(L, 0), (TRect{0, 10, 10, 0}));
    }
    struct Case {
        const char* name;
        std::string text;
        int w, h;
        const char* reason;
    };
    // Each case pairs an input with a substring the reason must contain.
    const Case cases[] = {
        {"group code not a number", Dxf({{"x", "SECTION"}}), 10, 10, "not a group code"},
        {"group code with junk", Dxf({{"10x", "1"}}), 10, 10, "not a group code"},
        {"line too long", "0\n" + std::string(5000, 'A') + "\n", 10, 10, "longer than 4096"},
        {"no entities", Dxf(Header(0, 0, 10, 10)), 10, 10, "no lines"},
        {"no bitmap", Dxf(Entities({{"0", "LINE"}})), 0, 10, "no image"},
        {"empty", "", 10, 10, "no lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOXVectLayer L;
        // One object is added before the import. A count of one afterwards shows a refused import
        // neither adds objects nor clears the layer.
        L.AddNewObject();
        std::string why;
        EXPECT_FALSE(OXImportDXFText(L, c.text, c.w, c.h, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(L.ObjectsCount(), 1);
    }
    TOXVectLayer L;
    std::string why;
    // A path that cannot be opened is refused with a reason.
    EXPECT_FALSE(OXImportDXF(L, "/nonexistent/drawing.dxf", 10, 10, &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos);
}
