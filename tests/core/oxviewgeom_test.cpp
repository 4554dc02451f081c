// View geometry: zoom, origin limits, centring, source rectangles,
// conversions, scroll-bar requests, wheel notches and the mouse zoom steps.
#include "core/oxviewgeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ornel;

namespace {
// The frame is set to the client size. Tests call ComputeSource themselves before any conversion.
TOXViewGeometry Geo(int bw, int bh, int cw, int ch, double zoom = 100, bool center = false) {
    TOXViewGeometry g;
    g.SetBitmapSize(bw, bh);
    g.SetClientSize(cw, ch);
    g.SetFrameSize(cw, ch);
    g.SetCenter(center);
    g.SetZoomValue(zoom);
    g.Recompute();
    return g;
}
}  // namespace

// 1000 × 0.33 = 330 zoomed. The maximum origin is 330 − 200 = 130, and SetViewXY clamps into
// 0..130. The height, 100 × 0.33 = 33, fits, so it is 0.
TEST(OxViewGeom, ZoomedShownAndMaximumOrigin) {
    // A 1000-pixel-wide bitmap at 33 % in a 200-pixel client.
    TOXViewGeometry g = Geo(1000, 100, 200, 100, 33);
    EXPECT_EQ(g.ZoomedWidth(), 330);
    int mx, my;
    g.MaxViewXY(mx, my);
    EXPECT_EQ(mx, 130);
    EXPECT_EQ(my, 0);
    g.SetViewXY(500, 0);
    EXPECT_EQ(g.ViewX(), 130);
    g.SetViewXY(-5, 0);
    EXPECT_EQ(g.ViewX(), 0);
    // Fits inside the frame but not the client (bars take room): no scrolling.
    TOXViewGeometry f = Geo(110, 110, 100, 100);
    f.SetFrameSize(117, 117);
    f.MaxViewXY(mx, my);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 0);
    // One pixel larger than the area inside the frame: the last strip can be reached.
    f.SetFrameSize(109, 109);
    f.MaxViewXY(mx, my);
    EXPECT_EQ(mx, 10);
    // An empty bitmap never scrolls.
    TOXViewGeometry e = Geo(0, 0, 100, 100);
    e.MaxViewXY(mx, my);
    EXPECT_EQ(mx + my, 0);
}

TEST(OxViewGeom, CentringAndConversions) {
    // Centring uses integer halves: (201 − 50) / 2 = 75 and (100 − 50) / 2 = 25.
    TOXViewGeometry g = Geo(50, 50, 201, 100, 100, true);
    EXPECT_EQ(g.ImageLeft(), 75);
    EXPECT_EQ(g.ImageTop(), 25);
    g.ComputeSource();
    for (int x : {0, 75, 80, 124}) {
        EXPECT_EQ(g.XScr2Bmp(x), x - 75);
        EXPECT_EQ(g.XBmp2Scr(x), x + 75);
    }
    // 300 %: a 10 × 10 bitmap drawn as 30 × 30 from the whole source.
    TOXViewGeometry z = Geo(10, 10, 100, 100, 300, true);
    z.ComputeSource();
    EXPECT_EQ(z.ImageLeft(), 35);
    EXPECT_EQ(z.SourceWidth(), 10);
    EXPECT_EQ(z.DrawnWidth(), 30);
    EXPECT_EQ(z.XScr2Bmp(35 + 29), 9);
    EXPECT_EQ(z.XBmp2Scr(9), 35 + 27);
}

// The cases mix odd zooms, tiny bitmaps and views past the end. The source must stay inside the
// bitmap and not be empty.
TEST(OxViewGeom, SourceRectangleStaysInsideTheBitmap) {
    struct Case {
        int bw, cw;
        double zoom;
        int view;
    } cases[] = {{1000, 300, 33, 30}, {7, 100, 1500, 0}, {1001, 97, 250, 2000}, {3, 2, 37, 0}, {4000, 3840, 37, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bw << " at " << c.zoom);
        TOXViewGeometry g = Geo(c.bw, c.bw, c.cw, c.cw, c.zoom);
        g.SetViewXY(c.view, c.view);
        g.Recompute();
        g.ComputeSource();
        EXPECT_GE(g.SourceLeft(), 0);
        EXPECT_LE(g.SourceLeft() + g.SourceWidth(), c.bw);
        EXPECT_LE(g.SourceTop() + g.SourceHeight(), c.bw);
        EXPECT_GT(g.SourceWidth(), 0);
    }
}

TEST(OxViewGeom, ZoomKeepsTheCentreAndRefusesBadValues) {
    TOXViewGeometry g = Geo(1000, 1000, 200, 200);
    // 400 plus half of the 200-pixel client gives 500. At 200 % that point sits at 1000, so the
    // origin is 1000 − 100 = 900.
    g.SetViewXY(400, 400);  // centre at bitmap 500, 500
    EXPECT_TRUE(g.ZoomKeepingCentre(200));
    EXPECT_EQ(g.ViewX(), 900);  // 500 × 2 − 100
    g.ComputeSource();
    EXPECT_EQ(g.XScr2Bmp(100), 500);
    // 200 equals the current zoom, so it counts as no change and is refused with the invalid
    // values.
    for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity(), 200.0})
        EXPECT_FALSE(g.ZoomKeepingCentre(bad)) << bad;
    EXPECT_EQ(g.Zoom(), 200);
    // The zoomed size always fits in 31 bits.
    EXPECT_TRUE(g.SetZoomValue(1e15));
    g.Recompute();
    EXPECT_GT(g.ZoomedWidth(), 0);
    EXPECT_LE(double(g.ZoomedWidth()), double(std::numeric_limits<int>::max()));
    // Zooming in from a whole-image view keeps the client centre on the same bitmap point.
    TOXViewGeometry s = Geo(100, 100, 200, 200, 100, true);
    s.ZoomKeepingCentre(400);
    s.ComputeSource();
    EXPECT_EQ(s.XScr2Bmp(100), 50);
}

TEST(OxViewGeom, FitAndZoomAt) {
    // The fit is min(100/400, 100/200) = 25 %. Margins of 5 on each side leave 110 − 10 = 100,
    // which also gives 25. An empty bitmap gives 0.
    TOXViewGeometry g = Geo(400, 200, 100, 100);
    EXPECT_DOUBLE_EQ(g.FitZoom(100, 100, 0, 0), 25);
    EXPECT_DOUBLE_EQ(g.FitZoom(110, 110, 5, 5), 25);
    EXPECT_EQ(Geo(0, 0, 100, 100).FitZoom(100, 100, 0, 0), 0);
    std::int64_t x, y;
    // The point (200,100) lies at (400,200) at 200 %. Half the 100-pixel client is taken off,
    // giving 350 and 150.
    g.ZoomAtOrigin(200, 100, 200, x, y);
    EXPECT_EQ(x, 350);
    EXPECT_EQ(y, 150);
}

TEST(OxViewGeom, ScrollBarRequests) {
    // At 250 % the zoomed size is 2500, so the bottom is 2500 − 100 = 2400. Default steps are 2
    // per line and 100 per page. EndScroll keeps 500.
    TOXViewGeometry g = Geo(1000, 1000, 100, 100, 250);
    g.SetViewXY(500, 500);
    TOXScrollBarParams p;
    struct {
        TOXScrollRequest r;
        int pos;
        std::int64_t want;
    } cases[] = {{oxsrLineUp, 0, 498},   {oxsrLineDown, 0, 502},          {oxsrPageUp, 0, 400},
                 {oxsrPageDown, 0, 600}, {oxsrThumbPosition, 1234, 1234}, {oxsrThumbTrack, 77, 77},
                 {oxsrTop, 0, 0},        {oxsrBottom, 0, 2400},           {oxsrEndScroll, 0, 500}};
    for (auto c : cases) EXPECT_EQ(g.ScrollRequest(true, c.r, c.pos, p), c.want) << int(c.r);
    // These increments give steps of 10 and 14. With TrackThumb off, a tracking request keeps the
    // position.
    p.LineIncrement = 5;
    p.PageIncrement = 7;
    p.TrackThumb = false;
    EXPECT_EQ(g.ScrollRequest(false, oxsrLineDown, 0, p), 510);
    EXPECT_EQ(g.ScrollRequest(false, oxsrPageUp, 0, p), 486);
    EXPECT_EQ(g.ScrollRequest(false, oxsrThumbTrack, 9, p), 500);
}

TEST(OxViewGeom, WheelNotchesAndAccumulation) {
    TOXViewGeometry g = Geo(1000, 1000, 100, 100, 100);
    TOXMouseWheelParams p;
    // Default notches zoom by 8, and Reverse swaps the directions.
    EXPECT_EQ(OXWheelNotch(g, p, true).newZoom, 92);
    EXPECT_EQ(OXWheelNotch(g, p, false).newZoom, 108);
    p.Reverse = true;
    EXPECT_EQ(OXWheelNotch(g, p, true).newZoom, 108);
    p = {};
    p.Action = oxmwVScroll;
    g.SetViewXY(0, 50);
    // A scroll notch moves the view by 8, from 50 to 58 or to 42.
    EXPECT_EQ(OXWheelNotch(g, p, false).newViewY, 58);
    p.StepKind = oxmwAbsolute;
    EXPECT_EQ(OXWheelNotch(g, p, true).newViewY, 42);
    p.Action = oxmwNone;
    EXPECT_FALSE(OXWheelNotch(g, p, true).zoom || OXWheelNotch(g, p, true).scroll);

    // Deltas add up to 120 per notch, and −360 gives three notches back. A change of sign drops
    // the remainder, so 60 then −60 give nothing.
    TOXWheelAccumulator acc;
    EXPECT_EQ(acc.Add(0), 0);
    EXPECT_EQ(acc.Add(120), 1);
    EXPECT_EQ(acc.Add(40), 0);
    EXPECT_EQ(acc.Add(40), 0);
    EXPECT_EQ(acc.Add(40), 1);
    EXPECT_EQ(acc.Add(-360), -3);
    EXPECT_EQ(acc.Add(60), 0);  // a reversal starts afresh
    EXPECT_EQ(acc.Add(-60), 0);
}

TEST(OxViewGeom, MouseZoomSteps) {
    double z = 100;
    // The steps run 100 → 200 → 300 going in. Going out they descend to 2, which stays at 2. A
    // value between steps, 40, goes to 50 or 33.
    for (double want : {200.0, 300.0}) EXPECT_EQ(z = OXZoomInStep(z), want);
    for (double want : {200.0, 100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 2.0, 2.0})
        EXPECT_EQ(z = OXZoomOutStep(z), want);
    EXPECT_EQ(OXZoomInStep(40), 50);
    EXPECT_EQ(OXZoomOutStep(40), 33);
}
