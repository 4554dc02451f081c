// The vector layer's object model: handles, the template, z-order,
// selection, the shared bitmap table, picking, units, measurements and
// calibration, and the text encodings of the font record.
#include "core/oxvect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ornel;

namespace {

// Fills the corners and kind on one object, using commas for the assignments, and returns the
// handle that AddVObject gives back.
int AddBox(TOXVectLayer& L, int x1, int y1, int x2, int y2, TOXVObjectKind k = oxkBOX) {
    TOXVObject o;
    o.Kind = k, o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
    return L.AddVObject(o);
}

// The 2^20-pixel bitmap size leaves room for the million-pixel coordinates used below. A point
// whose x is OX_POLYSEPARATOR ends the current piece through AddBreak; its y is ignored.
TOXSelection Poly(std::initializer_list<TPoint> pts) {
    TOXSelection s;
    s.SetBitmapSize(1 << 20, 1 << 20);
    for (TPoint p : pts) {
        if (p.x == OX_POLYSEPARATOR)
            s.AddBreak();
        else
            s.AddPoint(p);
    }
    return s;
}

}  // namespace

// New objects are seeded from the template. Its 0..63 rectangle matches the 64-pixel-wide icon
// bitmap checked below.
TEST(OXVect, TemplateDefaultsAndNewObjects) {
    TOXVectLayer L;
    const TOXVObject& t = L.Obj(oxhTemplate);
    EXPECT_EQ((TRect{t.x1, t.y1, t.x2, t.y2}), (TRect{0, 0, 63, 63}));
    EXPECT_EQ(t.Kind, oxkNONE);
    EXPECT_EQ(t.PenColor, 0xFFFFFF);
    EXPECT_EQ(t.BrushStyle, bsClear);
    EXPECT_EQ(t.ShapeWidth, 10);
    EXPECT_EQ(t.ShapeHeight, 20);
    EXPECT_DOUBLE_EQ(t.EndAngle, 2 * M_PI);
    EXPECT_EQ(t.Style, oxvsAll);
    EXPECT_EQ(t.RulerType, oxrtQUOTECENTER);
    ASSERT_NE(L.GetObjBitmap(oxhTemplate), nullptr);
    EXPECT_EQ(L.GetObjBitmap(oxhTemplate)->Width(), 64);
    EXPECT_EQ(L.GetObjFontName(oxhTemplate), "Arial");
    // Setting the kind to text gives a font and keeps an empty text.
    L.SetObjKind(oxhTemplate, oxkTEXT);
    // The new object takes the template's kind, and oxhLast names it. Handle numbering starts at
    // 0.
    int h = L.AddNewObject();
    EXPECT_EQ(L.GetObjKind(oxhLast), oxkTEXT);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(L.Obj(h).Font.has_value());
    // A non-bitmap object takes no reference on the template's bitmap.
    EXPECT_EQ(L.Obj(h).Bitmap, -1);
    // Boxes are ordered when added, lines keep their points.
    int b = AddBox(L, 10, 20, 1, 2);
    EXPECT_EQ(L.GetObjRect(b), (TRect{1, 2, 10, 20}));
    int l = AddBox(L, 10, 20, 1, 2, oxkLINE);
    EXPECT_EQ(L.GetObjRect(l), (TRect{10, 20, 1, 2}));
    // Moving keeps the size.
    L.SetObjLeft(b, 100);
    EXPECT_EQ(L.GetObjRect(b), (TRect{100, 2, 109, 20}));
    EXPECT_EQ(L.GetObjWidth(b), 10);
}

// Handles are 0, 1 and 2. Removing 1 leaves a hole, and the next handle is one past the highest
// live one.
TEST(OXVect, HandlesStayValidAndOnlyTheHighestIsReused) {
    TOXVectLayer L;
    int a = L.AddNewObject(), b = L.AddNewObject(), c = L.AddNewObject();
    L.RemoveObject(b);
    EXPECT_TRUE(L.IsObject(a));
    EXPECT_TRUE(L.IsObject(c));
    EXPECT_EQ(L.AddNewObject(), 3);  // b is not reused
    L.RemoveObject(3);
    EXPECT_EQ(L.AddNewObject(), 3);  // the highest one is
    EXPECT_EQ(L.ZOrder(), (std::vector<int>{a, c, 3}));
    // After everything is removed, handle numbering starts again at 0.
    L.RemoveAllObjects();
    EXPECT_EQ(L.AddNewObject(), 0);
    // The template lost its bitmap with the table.
    EXPECT_EQ(L.GetObjBitmap(oxhTemplate), nullptr);
}

// ZOrder lists handles from bottom to top. A name shared by several objects resolves to the
// topmost of them, and an unknown ID gives -1.
TEST(OXVect, ZOrderNamesAndIDs) {
    TOXVectLayer L;
    int a = L.AddNewObject(), b = L.AddNewObject(), c = L.AddNewObject();
    L.SetObjName(a, "n");
    L.SetObjName(c, "n");
    L.SetObjID(b, 42);
    EXPECT_EQ(L.GetObjFromName("n"), c);  // topmost
    EXPECT_EQ(L.GetObjFromID(42), b);
    EXPECT_EQ(L.GetObjFromID(7), -1);
    // Trace from a,b,c: a placed just in front of b gives b,a,c. FrontOf -1 moves b to the top,
    // giving a,c,b.
    L.SetObjFrontOf(a, b);
    EXPECT_EQ(L.ZOrder(), (std::vector<int>{b, a, c}));
    L.SetObjFrontOf(b, -1);
    EXPECT_EQ(L.ZOrder(), (std::vector<int>{a, c, b}));
    // BackTo places b just behind c, giving a,b,c. BackTo -1 moves c to the bottom, giving c,a,b.
    // GetObjPos is the zero-based index, so a is at 1, and a is now the topmost "n".
    L.SetObjBackTo(b, c);
    EXPECT_EQ(L.ZOrder(), (std::vector<int>{a, b, c}));
    L.SetObjBackTo(c, -1);
    EXPECT_EQ(L.ZOrder(), (std::vector<int>{c, a, b}));
    EXPECT_EQ(L.GetObjPos(a), 1);
    EXPECT_EQ(L.GetObjFromName("n"), a);
}

// The event fires only when the selection really changes. GetSelObjects follows the order of
// selection, so b, picked first, is entry 0.
TEST(OXVect, SelectionAndItsEvents) {
    TOXVectLayer L;
    int events = 0;
    L.OnSelectObject = [&](TObject*) { ++events; };
    int a = AddBox(L, 0, 0, 10, 10), b = AddBox(L, 20, 20, 30, 30), c = AddBox(L, -5, 0, 3, 3);
    L.AddSelObject(b);
    L.AddSelObject(a);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(L.GetSelObjects(0), b);
    L.UnSelObject(c);  // not selected: no event
    EXPECT_EQ(events, 2);
    L.SetObjStyle(b, oxvsVisible);  // no longer selectable: unselected
    EXPECT_FALSE(L.IsSelObject(b));
    // Here c starts at x = −5 and b lost its selectable style, which leaves only a.
    L.SelAllObjects();  // c lies partly outside (0,0)-(1000000,1000000); b is not selectable
    EXPECT_EQ(L.Selected(), (std::vector<int>{a}));
    L.UnSelAllObjects();
    // The box a, at 0..10, exactly matches the rectangle and is still taken.
    L.SelInRect(-1, {0, 0, 10, 10});  // edges included
    EXPECT_EQ(L.Selected(), (std::vector<int>{a}));
    // Removing an object also drops it from the selection.
    L.RemoveObject(a);
    EXPECT_EQ(L.SelObjectsCount(), 0);
}

// Objects added with the same bitmap share one table entry with a reference count. When the count
// reaches zero, the bitmap is freed but the entry stays until PackBitmaps.
TEST(OXVect, SharedBitmapsAreCountedAndFreed) {
    TOXVectLayer L;
    TBitmap x(4, 4), y(4, 4);
    y.SetPixel(1, 1, 0xFFFFFF);
    TOXVObject o;
    o.Kind = oxkBITMAP;
    int a = L.AddVObject(o, &x), b = L.AddVObject(o, &x), c = L.AddVObject(o, &y);
    EXPECT_EQ(L.Obj(a).Bitmap, L.Obj(b).Bitmap);
    EXPECT_NE(L.Obj(a).Bitmap, L.Obj(c).Bitmap);
    const int e = L.Obj(a).Bitmap;
    EXPECT_EQ(L.Bitmaps()[e].Count, 2);
    L.RemoveObject(a);
    EXPECT_EQ(L.Bitmaps()[e].Count, 1);
    L.RemoveObject(b);
    EXPECT_EQ(L.Bitmaps()[e].Bitmap, nullptr);
    // Packing removes the freed entry. Object c's reference still resolves to a bitmap equal to y.
    L.PackBitmaps();
    EXPECT_EQ(L.Bitmaps().size(), 2u);  // the template's icon and y
    EXPECT_TRUE(OXSameBitmap(*L.GetObjBitmap(c), y));
    // With sharing off, even the same source bitmap gets its own entry.
    L.ShareBitmaps = false;
    int d = L.AddVObject(o, &y);
    EXPECT_NE(L.Obj(d).Bitmap, L.Obj(c).Bitmap);
    // Changing the kind away from bitmap gives the reference back.
    L.SetObjKind(d, oxkBOX);
    EXPECT_EQ(L.Obj(d).Bitmap, -1);
}

// FindNearObj returns the picked handle, or -1, and writes the distance into d. The rectangle
// limits the objects considered.
TEST(OXVect, PickingSkipsObjectsWithoutGeometryAndPrefersTheTopmost) {
    TOXVectLayer L;
    const TRect all{0, 0, 1000, 1000};
    double d = 0;
    int none = L.AddNewObject();  // kind none: never picked
    (void)none;
    EXPECT_EQ(L.FindNearObj(5, 5, d, all, 1), -1);
    int low = AddBox(L, 0, 10, 100, 10, oxkLINE);
    int high = AddBox(L, 0, 30, 100, 30, oxkLINE);
    // The point (50,20) lies 10 from both y = 10 and y = 30. The tie goes to high, which is later
    // in z-order.
    EXPECT_EQ(L.FindNearObj(50, 20, d, all, 1), high);  // equal distance: the upper one
    EXPECT_DOUBLE_EQ(d, 10);
    EXPECT_EQ(L.FindNearObj(50, 12, d, all, 1), low);
    // Rectangles meet the visible one edges included, whatever the corner order.
    EXPECT_EQ(L.FindNearObj(50, 12, d, {100, 30, 200, 200}, 1), high);
    EXPECT_EQ(L.FindNearObj(50, 12, d, {101, 31, 200, 200}, 1), -1);
    // This line's corners are reversed, (300,300)-(200,200), yet it still meets the rectangle from
    // 290.
    int rev = AddBox(L, 300, 300, 200, 200, oxkLINE);
    EXPECT_EQ(L.FindNearObj(250, 250, d, {290, 290, 400, 400}, 1), rev);
    // The maximum pick distance, in screen pixels.
    L.MaxPickDistance = 4;
    // The last argument scales MaxPickDistance, so the limit here is 4 × 2 = 8 pixels.
    EXPECT_EQ(L.FindNearObj(50, 20, d, all, 2), -1);  // 10 > 4 × 2
    EXPECT_EQ(L.FindNearObj(50, 23, d, all, 2), high);  // 7 ≤ 8
    L.MaxPickDistance = -1;
    // Distances per kind.
    int box = AddBox(L, 500, 500, 600, 600);
    EXPECT_DOUBLE_EQ(L.CalcDistPtObj(box, 550, 550), 50);
    L.SetObjBrushStyle(box, bsSolid);
    EXPECT_DOUBLE_EQ(L.CalcDistPtObj(box, 550, 550), 0);
    // A text object counts its whole rectangle, so an inside point is at 0.
    int txt = AddBox(L, 500, 500, 600, 600, oxkTEXT);
    EXPECT_DOUBLE_EQ(L.CalcDistPtObj(txt, 510, 550), 0);
    // The ellipse spans 0..200 × 0..100. Its centre is 50 from the outline, (100,0) lies on it,
    // and (230,50) is 30 past the right end at 200.
    int ell = AddBox(L, 0, 0, 200, 100, oxkELLIPSE);
    EXPECT_NEAR(L.CalcDistPtObj(ell, 100, 50), 50, 1e-6);
    EXPECT_NEAR(L.CalcDistPtObj(ell, 100, 0), 0, 1e-6);
    EXPECT_NEAR(L.CalcDistPtObj(ell, 230, 50), 30, 1e-6);
    EXPECT_EQ(L.CalcDistPtObj(none, 0, 0), -1);
}

TEST(OXVect, UnitsMeasureLengthsAreasAndCentroids) {
    TOXVectLayer L;
    // At 254 DPI, 100 pixels are 100/254 inch, which is 1 cm.
    L.SetDPI(254, 254);
    L.SetMUnit(oxuCENTIMETERS);
    EXPECT_NEAR(L.GetSelectionLen(Poly({{0, 0}, {100, 0}})), 1.0, 1e-12);
    // The number is padded to 10 characters with two decimals, then the unit name follows. The
    // area form adds a suffix after the unit.
    EXPECT_EQ(L.MeasureText(1.0, false), "      1.00 cm");
    EXPECT_EQ(L.MeasureText(2.5, true), "      2.50 cm\xC2\xB2");
    L.SetMUnit(oxuPIXELS);
    // If 200 pixels measure 10, the scale is 0.05 per pixel. SetScale(1) then undoes it.
    L.SetScaleFromPixels(200, 10);
    EXPECT_NEAR(L.GetSelectionLen(Poly({{0, 0}, {200, 0}})), 10, 1e-12);
    L.SetScale(1);
    const TOXSelection sq = Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_DOUBLE_EQ(L.GetSelectionArea(sq), 100);
    EXPECT_EQ(TOXVectLayer::GetSelectionCentroid(sq), (TPoint{5, 5}));
    // A finished selection is closed: 4 sides of 10.
    EXPECT_DOUBLE_EQ(L.GetSelectionLen(sq), 40);  // closed
    // While drawing, the last piece stays open and the pointer is added.
    TPoint ptr{0, 20};
    // The three open sides give 30, and the last point (0,10) to the pointer (0,20) adds 10.
    EXPECT_DOUBLE_EQ(L.GetSelectionLen(sq, &ptr), 30 + 10);
    // Every piece is closed and adds its own |area|, whatever its orientation.
    const TOXSelection two = Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {OX_POLYSEPARATOR, 0}, {20, 0}, {20, 10}, {30, 10}, {30, 0}});
    EXPECT_DOUBLE_EQ(L.GetSelectionArea(two), 200);
    EXPECT_DOUBLE_EQ(L.GetSelectionLen(two), 80);
    // Large coordinates do not overflow.
    const TOXSelection big = Poly({{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}});
    EXPECT_DOUBLE_EQ(L.GetSelectionArea(big), 1e12);
    // Two points enclose no area. Collinear points give the centroid (0,0).
    EXPECT_EQ(L.GetSelectionArea(Poly({{0, 0}, {5, 5}})), 0);
    EXPECT_EQ(TOXVectLayer::GetSelectionCentroid(Poly({{0, 0}, {5, 5}, {10, 10}})), (TPoint{0, 0}));
    // The hint event may rewrite the text.
    L.OnMeasureHint = [](TObject*, std::string& t, double v) { t = "v=" + std::to_string(int(v)); };
    EXPECT_EQ(L.MeasureText(7, false), "v=7");
}

// A zero pixel count leaves the scale at 1. With zero DPI in millimetres, CoefX is 0 and
// calibration changes nothing.
TEST(OXVect, CalibrationWithZeroPixelsOrZeroDpiDoesNothing) {
    TOXVectLayer L;
    L.SetScaleFromPixels(0, 10);
    EXPECT_EQ(L.GetScale(), 1);
    L.SetDPI(0, 0);
    L.SetMUnit(oxuMILLIMETERS);
    L.SetScaleFromPixels(100, 10);
    EXPECT_EQ(L.GetScale(), 1);
    EXPECT_EQ(L.CoefX(), 0);
    L.SetDPI(100, 100);
    // At 100 DPI, 50 pixels measuring 5 mm means 100 pixels measure 10 mm.
    L.SetScaleFromSelectionLen(Poly({{0, 0}, {50, 0}}), 5);  // 50 pixels measure 5 mm
    EXPECT_NEAR(L.GetSelectionLen(Poly({{0, 0}, {100, 0}})), 10, 1e-9);
    // A single point has no length, so the calibration is ignored.
    L.SetScaleFromSelectionLen(Poly({{3, 3}}), 5);  // no length: unchanged
    EXPECT_NEAR(L.GetSelectionLen(Poly({{0, 0}, {100, 0}})), 10, 1e-9);
}

// Per-pixel values at 100 DPI: one inch is 0.01, so 2.54 cm / 100 = 0.0254, and the other units
// follow by powers of ten.
TEST(OXVect, UnitTable) {
    const struct {
        TOXUnits u;
        const char* name;
        double perPixelAt100;
    } rows[] = {{oxuPIXELS, "pixels", 1},        {oxuINCHES, "inches", 0.01},    {oxuKM, "km", 2.54e-7},
                {oxuMETERS, "mt", 2.54e-4},      {oxuCENTIMETERS, "cm", 0.0254}, {oxuMILLIMETERS, "mm", 0.254},
                {oxuMICRONS, "microns", 254},    {oxuNANOMETERS, "nanometers", 254000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(OXUnitName(r.u), r.name);
        // The tolerance is relative, 1e-12 of the expected value.
        EXPECT_NEAR(OXUnitPerPixel(r.u, 100), r.perPixelAt100, r.perPixelAt100 * 1e-12);
    }
    // With 15 the value is just rounded to two decimals. With 4, 123456.789 keeps four significant
    // digits, 123500, and is still printed with two decimals.
    EXPECT_EQ(OXFormatMeasure(3.14159, 15, 2), "3.14");
    EXPECT_EQ(OXFormatMeasure(123456.789, 4, 2), "123500.00");
}

// Charsets 0, 161 and 204 map to code pages 1252, 1253 and 1251.
TEST(OXVect, CodePagesAndFontRecords) {
    EXPECT_EQ(OXCharSetCodePage(0), 1252);
    EXPECT_EQ(OXCharSetCodePage(161), 1253);
    EXPECT_EQ(OXCharSetCodePage(204), 1251);
    EXPECT_EQ(OXCodePageToUTF8("\xE9t\xE9", 1252), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(OXCodePageToUTF8("\xE1", 1253), "\xCE\xB1");  // alpha
    EXPECT_EQ(OXUTF8ToCodePage("\xCE\xB1", 1253), "\xE1");
    // A byte without a character comes back as itself.
    EXPECT_EQ(OXUTF8ToCodePage(OXCodePageToUTF8("\x81", 1252), 1252), "\x81");
    EXPECT_EQ(OXUTF8ToCodePage("\xE2\x82\xAC", 1252), "\x80");  // the euro sign
    // A character outside the code page becomes '?'.
    EXPECT_EQ(OXUTF8ToCodePage("\xE4\xB8\xAD", 1252), "?");
    // The record is 60 bytes, little-endian. Height is at offset 0 (−20 gives low byte 0xEC),
    // weight at 16 (700 = 0x2BC), italic at 20 and the face name at 28.
    TOXLogFont lf;
    lf.Height = -20, lf.Weight = 700, lf.Italic = 1, lf.Escapement = 900;
    lf.SetFace("Times New Roman");
    std::uint8_t raw[60];
    lf.ToBytes(raw);
    EXPECT_EQ(TOXLogFont::FromBytes(raw), lf);
    EXPECT_EQ(raw[0], 0xEC);  // -20
    EXPECT_EQ(raw[16], 0xBC);  // 700
    EXPECT_EQ(raw[20], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 28)), "Times New Roman");
    // A nonzero height is multiplied by the factor, so −20 × 3 = −60. A zero height takes the last
    // argument, 50.
    TFont f = OXFontFromLogFont(lf, 3, 50);
    EXPECT_EQ(f.Name, "Times New Roman");
    EXPECT_EQ(f.Height, -60);
    EXPECT_EQ(f.Weight, 700);
    EXPECT_TRUE(f.Italic);
    EXPECT_EQ(f.Escapement, 900);
    lf.Height = 0;
    EXPECT_EQ(OXFontFromLogFont(lf, 3, 50).Height, 50);
    // A weight of 700 gives the bold flag, and the italic byte gives the italic flag.
    EXPECT_EQ(OXLogFontStyles(lf), unsigned(oxfsBold | oxfsItalic));
}
