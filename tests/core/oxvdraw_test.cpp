// Drawing vector objects: pen widths with the zoom, edges included, arrows,
// texts in a pinned installed face, the ruler's tick spacing, bitmaps
// resampled only where they show, hidden objects, burning into the image.
#include "core/oxvdraw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/glyphs.h"

using namespace ornel;

namespace {

TBitmap Blank(int w, int h) {
    TBitmap b(w, h, pf24bit);
    TBitmapCanvas c(b);
    c.Brush.Color = 0;
    c.FillRect({0, 0, w, h});
    return b;
}

int Count(const TBitmap& b, TColor c, TRect r = {0, 0, 1 << 20, 1 << 20}) {
    int n = 0;
    for (int y = std::max(0, r.Top); y < std::min(b.Height(), r.Bottom); ++y)
        for (int x = std::max(0, r.Left); x < std::min(b.Width(), r.Right); ++x) n += b.GetPixel(x, y) == c;
    return n;
}

TOXViewGeometry Geo(int bw, int bh, int cw, int ch, double zoom) {
    TOXViewGeometry g;
    g.SetBitmapSize(bw, bh);
    g.SetClientSize(cw, ch);
    g.SetFrameSize(cw, ch);
    g.SetZoomValue(zoom);
    g.Recompute();
    g.ComputeSource();
    return g;
}

}  // namespace

TEST(OXVDraw, PenWidthFollowsTheZoom) {
    for (const auto& [zoom, width] : std::vector<std::pair<double, int>>{{300, 3}, {100, 1}, {50, 1}}) {
        SCOPED_TRACE(zoom);
        TOXVectLayer L;
        TOXVObject o;
        o.Kind = oxkLINE, o.x1 = 2, o.y1 = 10, o.x2 = 30, o.y2 = 10, o.PenColor = 0x00FF00;
        const int h = L.AddVObject(o);
        TOXViewGeometry g = Geo(100, 100, 200, 200, zoom);
        TBitmap screen = Blank(200, 200);
        TBitmapCanvas c(screen);
        TOXVDrawContext ctx;
        ctx.Geometry = &g;
        OXVDrawObject(L, c, h, ctx);
        const int x = int(g.XBmp2Scr(10));
        int thick = 0;
        for (int y = 0; y < 200; ++y) thick += screen.GetPixel(x, y) == 0x00FF00;
        EXPECT_EQ(thick, width);
        // Without ZoomObjectsWidth the width stays the object's.
        L.ZoomObjectsWidth = false;
        screen = Blank(200, 200);
        TBitmapCanvas c2(screen);
        OXVDrawObject(L, c2, h, ctx);
        thick = 0;
        for (int y = 0; y < 200; ++y) thick += screen.GetPixel(x, y) == 0x00FF00;
        EXPECT_EQ(thick, 1);
    }
}

TEST(OXVDraw, BurnedBoxesIncludeTheirEdgesAndHiddenObjectsDrawNothing) {
    TOXVectLayer L;
    TOXVObject o;
    o.Kind = oxkBOX, o.x1 = 2, o.y1 = 3, o.x2 = 6, o.y2 = 8, o.PenColor = 0x0000FF, o.BrushColor = 0xFF0000;
    o.BrushStyle = bsSolid;
    L.AddVObject(o);
    TBitmap b = Blank(12, 12);
    OXVCopyObjectsToBack(L, b);
    EXPECT_EQ(b.GetPixel(2, 3), 0x0000FF);
    EXPECT_EQ(b.GetPixel(6, 8), 0x0000FF);  // right and bottom edges included
    EXPECT_EQ(b.GetPixel(7, 8), 0);
    EXPECT_EQ(b.GetPixel(4, 5), 0xFF0000);
    EXPECT_EQ(Count(b, 0x0000FF), 2 * 5 + 2 * 4);
    L.SetAllObjectsHidden(true);
    TBitmap h = Blank(12, 12);
    OXVCopyObjectsToBack(L, h);
    EXPECT_EQ(Count(h, 0), 144);
    L.SetAllObjectsHidden(false);
    L.SetObjStyle(0, oxvsSelectable);  // not visible
    OXVCopyObjectsToBack(L, h);
    EXPECT_EQ(Count(h, 0), 144);
}

TEST(OXVDraw, ArrowsAndArcs) {
    TOXVectLayer L;
    TOXVObject o;
    o.Kind = oxkLINE, o.x1 = 5, o.y1 = 20, o.x2 = 60, o.y2 = 20, o.PenColor = 0xFFFFFF, o.BrushColor = 0xFFFFFF;
    o.BrushStyle = bsSolid, o.EndShape = oxsOUTARROW, o.BeginShape = oxsINARROW, o.ShapeWidth = 10, o.ShapeHeight = 20;
    L.AddVObject(o);
    TBitmap b = Blank(70, 40);
    OXVCopyObjectsToBack(L, b);
    // Out arrow: apex at the end, base 20 back, 10 wide.
    EXPECT_EQ(b.GetPixel(45, 16), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(45, 24), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(38, 15), 0);
    // In arrow: base on the start, apex 20 along the line.
    EXPECT_EQ(b.GetPixel(6, 16), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(22, 16), 0);
    // A quarter arc: from angle 0 (right) counterclockwise to π/2 ... 3π/2 (top).
    TOXVectLayer A;
    TOXVObject arc;
    arc.Kind = oxkARC, arc.x1 = 0, arc.y1 = 0, arc.x2 = 40, arc.y2 = 40, arc.PenColor = 0xFFFFFF;
    arc.StartAngle = 0, arc.EndAngle = 1.5 * M_PI;
    A.AddVObject(arc);
    TBitmap c = Blank(41, 41);
    OXVCopyObjectsToBack(A, c);
    EXPECT_GT(Count(c, 0xFFFFFF, {21, 0, 41, 20}), 10);  // the upper right quarter
    EXPECT_EQ(Count(c, 0xFFFFFF, {0, 22, 41, 41}), 0);   // nothing below the middle
}

TEST(OXVDraw, TextsUseTheNamedFaceThroughTheFontConfiguration) {
    // "Arial" resolves to an installed face (Liberation Sans on Debian with
    // fonts-liberation2): the same glyphs as naming that face.
    TFont arial, lib;
    arial.Name = "Arial", lib.Name = "Liberation Sans";
    arial.Height = lib.Height = -20;
    std::vector<int> a, l;
    ASSERT_TRUE(OXDrawText(arial, "Ornel", 0, 0, taLeft | taTop, nullptr, [&](int x, int y, int c) { a.push_back(x * 1000 + y + c); }));
    ASSERT_TRUE(OXDrawText(lib, "Ornel", 0, 0, taLeft | taTop, nullptr, [&](int x, int y, int c) { l.push_back(x * 1000 + y + c); }));
    EXPECT_EQ(a, l);
    TOXVectLayer L;
    TOXVObject t;
    t.Kind = oxkTEXT, t.x1 = 10, t.y1 = 10, t.x2 = 109, t.y2 = 39, t.Text = "Ornel", t.PenColor = 0xFFFFFF;
    t.PenStyle = psClear;
    TOXLogFont lf;
    lf.SetFace("Arial");
    lf.Height = -20;
    t.Font = lf;
    for (TOXVTextAlign align : {oxtaLeft, oxtaCenter, oxtaRight}) {
        SCOPED_TRACE(int(align));
        t.TextAlign = align;
        TOXVectLayer M;
        M.AddVObject(t);
        TBitmap b = Blank(130, 50);
        OXVCopyObjectsToBack(M, b);
        // Clipped to the rectangle.
        EXPECT_EQ(Count(b, 0, {0, 0, 130, 10}), 130 * 10);
        EXPECT_EQ(Count(b, 0, {110, 0, 130, 50}), 20 * 50);
        int minX = 1000, maxX = -1;
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 110; ++x)
                if (b.GetPixel(x, y) != 0) minX = std::min(minX, x), maxX = std::max(maxX, x);
        ASSERT_GE(maxX, 0);
        if (align == oxtaLeft) {
            EXPECT_LT(minX, 14);
        } else if (align == oxtaRight) {
            EXPECT_GT(maxX, 104);
        } else {
            EXPECT_NEAR((minX + maxX) / 2.0, 60, 4);
        }
    }
}

TEST(OXVDraw, RulerTicksCloserThanTwoPixelsAreLeftOut) {
    for (TOXUnits u : {oxuPIXELS, oxuMICRONS, oxuMILLIMETERS}) {
        SCOPED_TRACE(OXUnitName(u));
        TOXVectLayer L;
        TOXVObject r;
        r.Kind = oxkRULER, r.RulerType = oxrtRULER, r.RulerUnit = u, r.x1 = 0, r.y1 = 40, r.x2 = 299, r.y2 = 40;
        r.PenColor = 0xFFFFFF;
        L.AddVObject(r);
        TBitmap b = Blank(300, 80);
        OXVCopyObjectsToBack(L, b);
        EXPECT_EQ(Count(b, 0xFFFFFF, {0, 40, 300, 41}), 300);
        // Just beside the line every drawn tick stands alone.
        for (int x = 1; x < 300; ++x) EXPECT_FALSE(b.GetPixel(x, 42) == 0xFFFFFF && b.GetPixel(x - 1, 42) == 0xFFFFFF) << x;
    }
}

TEST(OXVDraw, BitmapsAreResampledOnlyWhereTheyShow) {
    TOXVectLayer L;
    L.BitmapResampleFilter = 1;
    TBitmap src(100, 100, pf24bit);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) src.SetPixel(x, y, x < 50 ? 0x0000FF : 0x00FF00);
    TOXVObject o;
    o.Kind = oxkBITMAP, o.x1 = 0, o.y1 = 0, o.x2 = 99, o.y2 = 99;
    L.AddVObject(o, &src);
    TOXViewGeometry g = Geo(400, 400, 200, 150, 400);  // 400 × 400 on screen, 200 × 150 shown
    TBitmap screen = Blank(200, 150);
    TBitmapCanvas c(screen);
    TOXVDrawContext ctx;
    ctx.Geometry = &g;
    int calls = 0, maxW = 0, maxH = 0;
    ctx.Resample = [&](const TBitmap& s, TBitmap& d, int filter) {
        ++calls;
        EXPECT_EQ(filter, 1);
        EXPECT_LE(s.Width(), 51);
        maxW = std::max(maxW, d.Width()), maxH = std::max(maxH, d.Height());
        TBitmapCanvas(d).StretchDraw({0, 0, d.Width(), d.Height()}, s);
    };
    OXVDrawObjectAll(L, c, ctx);
    EXPECT_EQ(calls, 1);
    EXPECT_LE(maxW, 204);
    EXPECT_LE(maxH, 154);
    EXPECT_EQ(screen.GetPixel(10, 10), 0x0000FF);
    EXPECT_EQ(screen.GetPixel(199, 149), 0x0000FF);  // bitmap x 49
    // While dragging nothing is resampled.
    ctx.Dragging = true;
    OXVDrawObjectAll(L, c, ctx);
    EXPECT_EQ(calls, 1);
    // Without a bitmap: the rectangle and its diagonals.
    TOXVectLayer E;
    TOXVObject e;
    e.Kind = oxkBITMAP, e.x1 = 0, e.y1 = 0, e.x2 = 9, e.y2 = 9, e.PenColor = 0xFFFFFF;
    E.AddVObject(e);
    TBitmap b = Blank(10, 10);
    OXVCopyObjectsToBack(E, b);
    EXPECT_EQ(b.GetPixel(5, 5), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(4, 5), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(9, 0), 0xFFFFFF);
    EXPECT_EQ(b.GetPixel(3, 5), 0);
}

TEST(OXVDraw, FarAwayEndsAreCutToTheCanvas) {
    // Coordinates near the int range: the thin line is cut to the clip first
    // (no overflow, no walk over two billion pixels), the ruler walks only
    // the ticks that can show.
    TBitmap b = Blank(20, 10);
    TBitmapCanvas c(b);
    c.Pen.Color = 0xFFFFFF;
    c.Line(-1500000000, 5, 1500000000, 5);
    EXPECT_EQ(Count(b, 0xFFFFFF), 20);
    c.Line(3, -2000000000, 3, 2000000000);
    EXPECT_EQ(Count(b, 0xFFFFFF), 20 + 9);
    TOXVectLayer L;
    TOXVObject r;
    r.Kind = oxkRULER, r.RulerType = oxrtRULER, r.x1 = -1000000000, r.y1 = 5, r.x2 = 1000000000, r.y2 = 5;
    r.PenColor = 0x00FF00;
    L.AddVObject(r);
    TBitmap d = Blank(20, 10);
    OXVCopyObjectsToBack(L, d);
    EXPECT_EQ(Count(d, 0x00FF00, {0, 5, 20, 6}), 20);
}
