// The view's tools without a widget: press, move and release scripts
// through a fake host, checking the selection, the mask, the zoom, the
// origin, the events and the cursors; and the selection outline overlay
// painted on a software canvas.
#include "core/oxviewtool.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/canvas.h"
#include "support/fakehost.h"
#include "support/testutil.h"

using namespace ornel;
using ornel::test::CountSet;
using ornel::test::FakeHost;


TEST(OxViewTool, EventsCarryClampedClientAndBitmapPoints) {
    FakeHost h(100, 100, 40, 30);
    h.Zoom(200);  // the image is 80 × 60 client pixels
    const TOXToolEvent e = h.Ev({150, -7}, oxssShift | oxssCtrl, oxmbRight);
    EXPECT_EQ(e.Raw, (TPoint{150, -7}));
    EXPECT_EQ(e.Client, (TPoint{80, 0}));
    EXPECT_EQ(e.Point, (TPoint{40, 0}));
    EXPECT_EQ(e.Shift, oxssShift | oxssCtrl);
    EXPECT_EQ(e.Button, oxmbRight);
    EXPECT_EQ(h.Ev({33, 21}, 0, oxmbNone).Point, (TPoint{16, 10}));
}

TEST(OxViewTool, RectangleDragsAddAndResize) {
    FakeHost h(100, 100, 100, 100);
    TOXRectSelectTool t;
    h.Drag(t, {{10, 10}, {20, 15}, {29, 19}});
    ASSERT_TRUE(h.exists);
    EXPECT_EQ(h.sel.Count(), 4);
    EXPECT_EQ(CountSet(h.mask), 20 * 10);
    EXPECT_EQ(h.changing, 4);  // the press and each step
    EXPECT_EQ(h.changed, 1);
    EXPECT_FALSE(t.Dragging());
    // Shift adds a piece; each step replaces the piece this drag added.
    h.Drag(t, {{50, 50}, {70, 70}, {59, 59}}, oxssShift);
    ASSERT_EQ(h.sel.Count(), 9);
    EXPECT_EQ(h.sel.Points()[4].x, OX_POLYSEPARATOR);
    EXPECT_EQ(CountSet(h.mask), 200 + 100);
    // A fresh rectangle; its top-left grip dragged past the bottom-right
    // corner becomes the bottom-right grip, and the rectangle stays ordered.
    h.DeSelect();
    h.Drag(t, {{10, 10}, {19, 19}});
    h.Drag(t, {{10, 10}, {35, 40}, {40, 45}});
    EXPECT_TRUE(h.sel.IsSingleRectangle());
    EXPECT_EQ((TRect{h.sel.X1(), h.sel.Y1(), h.sel.X2(), h.sel.Y2()}), (TRect{20, 20, 41, 46}));
    // At 200 % the same client drag covers half as many bitmap pixels.
    FakeHost z(100, 100, 100, 100);
    z.Zoom(200);
    z.Drag(t, {{10, 10}, {29, 19}});
    EXPECT_EQ((TRect{z.sel.X1(), z.sel.Y1(), z.sel.X2(), z.sel.Y2()}), (TRect{5, 5, 15, 10}));
}

TEST(OxViewTool, ZoomRectangleZoomsAndDrops) {
    FakeHost h(100, 100, 100, 100);
    TOXRectSelectTool t(true);
    h.Drag(t, {{10, 10}, {40, 30}});
    EXPECT_EQ(h.zoomSelections, 1);
    EXPECT_FALSE(h.exists);
    EXPECT_TRUE(h.sel.Empty());
}

TEST(OxViewTool, MovingAndResizingTools) {
    FakeHost h(100, 100, 100, 100);
    h.sel.SetRect(20, 20, 40, 30, oxspSet);
    h.ShowSelection(true);
    h.EndSelect();
    // Hover cursors: the grips of a sizeable rectangle, MOVE inside, else normal.
    TOXRectSelectTool rect;
    h.tool = &rect;
    struct Case {
        TPoint at;
        int cursor;
    } cases[] = {{{20, 20}, oxcrGripCorner02}, {{41, 18}, oxcrGripCorner13}, {{40, 30}, oxcrGripCorner02},
                 {{19, 31}, oxcrGripCorner13}, {{21, 25}, oxcrGripEdgeX},    {{40, 25}, oxcrGripEdgeX},
                 {{30, 19}, oxcrGripEdgeY},    {{30, 31}, oxcrGripEdgeY},    {{30, 25}, oxcrMove},
                 {{70, 70}, oxcrNormal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(rect.Cursor(h, h.Ev(c.at, 0, oxmbNone)), c.cursor);
    }
    h.options &= ~oxsoSizeable;  // no grips: the edge is inside or out
    EXPECT_EQ(rect.Cursor(h, h.Ev({30, 20}, 0, oxmbNone)), oxcrMove);
    h.options |= oxsoSizeable;
    // The move tool on its own: the bitmap distance the pointer went, then the edit ends.
    TOXSelectMoveTool move;
    h.Drag(move, {{30, 25}, {35, 27}, {38, 29}});
    EXPECT_TRUE(move.Moved() == false);  // reset by the release
    EXPECT_EQ((TRect{h.sel.X1(), h.sel.Y1(), h.sel.X2(), h.sel.Y2()}), (TRect{28, 24, 48, 34}));
    EXPECT_EQ(h.changed, 1);
    EXPECT_EQ(CountSet(h.mask), 20 * 10);
    // Far off the bitmap the box stays inside it.
    h.Drag(move, {{30, 25}, {-500, -500}});
    EXPECT_EQ(h.sel.X1(), 0);
    EXPECT_EQ(h.sel.Y1(), 0);
    // The resize tool on its own: the right edge follows the pointer's pixel.
    TOXSelectResizeTool resize;
    resize.SetGrip(TOXSelectResizeTool::GripAt(h, 20, 5, false));
    EXPECT_EQ(resize.Grip(), 5);
    h.Drag(resize, {{20, 5}, {60, 5}});
    EXPECT_EQ(h.sel.X2(), 61);
    EXPECT_EQ(resize.Grip(), -1);
    // A press inside a selection drags it whatever the mode.
    TOXEllipseSelectTool ellipse;
    const int before = h.sel.Count();
    h.Drag(ellipse, {{10, 5}, {15, 10}});
    EXPECT_EQ(h.sel.Count(), before);
    EXPECT_EQ(h.sel.X1(), 5);
}

TEST(OxViewTool, PolygonClicksSnapsAndEnds) {
    FakeHost h(200, 200, 200, 200);
    TOXPolygonSelectTool t;
    h.tool = &t;
    h.Click(t, {10, 10});
    h.Click(t, {60, 10});
    h.Click(t, {60, 60});
    EXPECT_TRUE(t.DrawingPolygon());
    EXPECT_EQ(h.endSelects, 1);  // the deselection of the first click only
    // A double click ends it with no point of its own.
    EXPECT_TRUE(t.DoubleClick(h, h.Ev({60, 60}, 0, oxmbLeft)));
    EXPECT_FALSE(t.DrawingPolygon());
    EXPECT_EQ(h.sel.Count(), 3);
    EXPECT_EQ(h.changed, 1);
    const int tri = CountSet(h.mask);
    EXPECT_GT(tri, 1100);
    EXPECT_LT(tri, 1400);
    EXPECT_FALSE(t.DoubleClick(h, h.Ev({60, 60}, 0, oxmbLeft)));  // nothing open: a plain press

    // Ctrl snaps to the last vertex: onto the horizontal, or a diagonal.
    struct Snap {
        TPoint pointer, expected;
    } snaps[] = {{{150, 110}, {150, 100}}, {{140, 130}, {140, 140}}, {{103, 170}, {100, 170}}};
    for (const Snap& s : snaps) {
        SCOPED_TRACE(testing::Message() << s.pointer.x << "," << s.pointer.y);
        h.DeSelect();
        h.Click(t, {100, 100});
        h.Click(t, s.pointer, oxssCtrl);
        EXPECT_EQ(h.sel.Points().back(), s.expected);
    }
    // Shift starts a new piece instead of a new selection.
    t.DoubleClick(h, h.Ev({0, 0}, 0, oxmbLeft));
    const int count = h.sel.Count();
    h.Click(t, {5, 150}, oxssShift);
    EXPECT_EQ(h.sel.Count(), count + 2);
    EXPECT_EQ(h.sel.Points()[std::size_t(count)].x, OX_POLYSEPARATOR);
    // A change of mode drops the floating point and finishes what was drawn.
    h.Click(t, {50, 150});
    h.Click(t, {50, 190});
    t.ModeChanging(h);
    EXPECT_FALSE(t.DrawingPolygon());
    EXPECT_EQ(h.sel.Count(), count + 3);
    // Free-hand: a held drag adds a vertex per move.
    h.DeSelect();
    h.Drag(t, {{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    EXPECT_EQ(h.sel.Count(), 5);  // the press and each move
    EXPECT_TRUE(t.DrawingPolygon());
}

TEST(OxViewTool, PolygonRubberBandInvertsThePicture) {
    FakeHost h(40, 40, 40, 40);
    TOXPolygonSelectTool t;
    h.Click(t, {5, 5});
    t.Move(h, h.Ev({30, 5}, 0, oxmbNone));  // hovering: the band follows
    EXPECT_TRUE(t.BandVisible());
    EXPECT_EQ(t.BandPoint(), (TPoint{30, 5}));
    TBitmap pic(40, 40, pf24bit);
    TBitmapCanvas c(pic);
    c.Brush.Color = 0x102030;
    c.FillRect(TRect{0, 0, 40, 40});
    t.PaintOverlay(h, c);
    EXPECT_EQ(pic.GetPixel(15, 5), ~TColor(0x102030) & 0xFFFFFF);
    EXPECT_EQ(pic.GetPixel(15, 6), 0x102030u);
    // With Ctrl the band snaps too.
    t.Move(h, h.Ev({60, 8}, oxssCtrl, oxmbNone));
    EXPECT_EQ(t.BandPoint(), (TPoint{60, 5}));
    EXPECT_EQ(t.Cursor(h, h.Ev({30, 8}, 0, oxmbNone)), oxcrUnchanged);
}

TEST(OxViewTool, EllipseRadiiAndPieces) {
    FakeHost h(100, 100, 100, 100);
    TOXEllipseSelectTool t;
    // Radii 10 and 20: Trunc(2π × 10) div 4 = 15 points around the press.
    h.Drag(t, {{50, 50}, {60, 70}});
    EXPECT_EQ(h.sel.Count(), 15);
    EXPECT_TRUE(h.mask.IsPointInside(50, 50));
    EXPECT_TRUE(h.mask.IsPointInside(50, 65));
    EXPECT_FALSE(h.mask.IsPointInside(50, 80));
    EXPECT_EQ(h.changed, 1);
    // Ctrl makes a circle of the larger radius; Shift adds it as a piece.
    h.Drag(t, {{20, 20}, {25, 10}}, oxssShift | oxssCtrl);
    EXPECT_EQ(h.sel.Points()[15].x, OX_POLYSEPARATOR);
    EXPECT_EQ(h.sel.Count(), 15 + 1 + 15);
    EXPECT_TRUE(h.mask.IsPointInside(20, 12));
    EXPECT_TRUE(h.mask.IsPointInside(12, 20));
}

TEST(OxViewTool, MagicWandSelectsTheRegion) {
    FakeHost h(40, 40, 12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) h.bmp.SetPixel(x, y, (x >= 3 && x < 6 && y >= 4 && y < 7) ? 0x00FF00 : 0x101010);
    TOXMagicWandTool t;
    h.Click(t, {4, 5});
    EXPECT_EQ(CountSet(h.mask), 9);
    EXPECT_EQ(h.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.changed, 1);
    // A click inside the selection without a move runs the wand again; Shift adds.
    const int count = h.sel.Count();
    h.Click(t, {4, 5}, oxssShift);
    EXPECT_EQ(h.sel.Count(), 2 * count + 1);
    EXPECT_EQ(CountSet(h.mask), 9);
    h.Click(t, {0, 0}, oxssShift);
    EXPECT_EQ(CountSet(h.mask), 12 * 10);
}

TEST(OxViewTool, ZoomClicksAndWrappedTools) {
    FakeHost h(100, 100, 100, 100);
    TOXZoomTool t;
    // Press and release apart: no zoom.
    h.tool = &t;
    t.Press(h, h.Ev({50, 50}, 0, oxmbLeft));
    t.Release(h, h.Ev({60, 60}, 0, oxmbLeft));
    EXPECT_EQ(h.geo.Zoom(), 100);
    std::vector<double> zooms;
    for (int i = 0; i < 2; ++i) {
        h.Click(t, {50, 50});
        zooms.push_back(h.geo.Zoom());
    }
    for (int i = 0; i < 10; ++i) {
        h.Click(t, {50, 50}, 0, oxmbRight);
        zooms.push_back(h.geo.Zoom());
    }
    EXPECT_EQ(zooms, (std::vector<double>{200, 300, 200, 100, 75, 50, 33, 25, 10, 5, 2, 2}));
    EXPECT_EQ(h.zoomAt.front(), (TPoint{50, 50}));

    // Wrapping a rectangle tool: a left drag selects; a right click zooms out.
    FakeHost w(100, 100, 100, 100);
    TOXRectSelectTool rect;
    t.SetInner(&rect);
    w.Drag(t, {{10, 10}, {29, 19}});
    EXPECT_EQ(w.sel.Count(), 4);
    EXPECT_EQ(w.geo.Zoom(), 100);
    // A left click is the rectangle's (its press started a drag), not a zoom.
    w.Click(t, {50, 50});
    EXPECT_EQ(w.geo.Zoom(), 100);
    EXPECT_EQ(w.changed, 2);
    w.Click(t, {50, 50}, 0, oxmbRight);
    EXPECT_EQ(w.geo.Zoom(), 75);
    EXPECT_EQ(w.changed, 2);
    // Wrapping the scroll tool: a drag scrolls, a click zooms.
    FakeHost s(50, 50, 200, 200);
    TOXScrollTool scroll;
    t.SetInner(&scroll);
    s.Drag(t, {{40, 40}, {30, 35}, {10, 20}});
    EXPECT_EQ(s.geo.ViewX(), 30);
    EXPECT_EQ(s.geo.ViewY(), 20);
    s.Click(t, {25, 25});
    EXPECT_EQ(s.geo.Zoom(), 200);
}

TEST(OxViewTool, ScrollFollowsThePointerBeyondTheImage) {
    FakeHost h(50, 50, 200, 200);
    TOXScrollTool t;
    h.Drag(t, {{40, 40}, {-20, 45}});
    EXPECT_EQ(h.geo.ViewX(), 60);
    EXPECT_EQ(h.geo.ViewY(), 0);
    EXPECT_FALSE(t.AutoScrolls());
}

TEST(OxViewTool, AutoScrollKeepsThePressOnItsPixel) {
    FakeHost h(50, 50, 200, 200);
    TOXRectSelectTool t;
    h.tool = &t;
    t.Press(h, h.Ev({10, 10}, 0, oxmbLeft));
    t.Move(h, h.Ev({70, 30}, oxssLeft, oxmbNone));
    EXPECT_TRUE(t.AutoScrolls());
    // The view scrolled 40 pixels: the press point moves with the image.
    h.SetViewXY(40, 0);
    t.Scrolled(40, 0);
    t.Move(h, h.Ev({70, 30}, oxssLeft, oxmbNone));
    t.Release(h, h.Ev({70, 30}, 0, oxmbLeft));
    EXPECT_EQ(h.sel.X1(), 10);
    EXPECT_EQ(h.sel.X2(), 91);
}

TEST(OxViewTool, LostReleaseFinishesTheEdit) {
    FakeHost h(100, 100, 100, 100);
    struct Case {
        const char* name;
        TOXViewTool* tool;
    };
    TOXRectSelectTool rect;
    TOXEllipseSelectTool ellipse;
    for (const Case& c : {Case{"rectangle", &rect}, Case{"ellipse", &ellipse}}) {
        SCOPED_TRACE(c.name);
        h.DeSelect();
        h.changed = 0;
        h.tool = c.tool;
        c.tool->Press(h, h.Ev({10, 10}, 0, oxmbLeft));
        c.tool->Move(h, h.Ev({30, 30}, oxssLeft, oxmbNone));
        c.tool->Cancel(h);
        EXPECT_FALSE(c.tool->Dragging());
        EXPECT_EQ(h.changed, 1);
        EXPECT_GT(CountSet(h.mask), 100);
    }
    // A right-button release of a left press ends the drag without an edit.
    h.changed = 0;
    rect.Press(h, h.Ev({10, 10}, 0, oxmbLeft));
    rect.Release(h, h.Ev({10, 10}, 0, oxmbRight));
    EXPECT_FALSE(rect.Dragging());
    EXPECT_EQ(h.changed, 0);
}

TEST(OxViewTool, SelectionOutlineDashesGripsAndPhase) {
    FakeHost h(60, 50, 40, 30);
    h.sel.SetRect(10, 10, 30, 20, oxspSet);
    h.ShowSelection(true);
    TOXSelectionOutline o;
    TBitmap pic(60, 50, pf24bit);
    TBitmapCanvas c(pic);
    c.Brush.Color = 0x808080;
    c.FillRect(TRect{0, 0, 60, 50});
    o.Paint(h, c);
    // Three pixels of each colour along the top edge, from phase 0; the
    // corners carry grip squares.
    for (int x = 14; x < 26; ++x) EXPECT_EQ(pic.GetPixel(x, 10), ((x - 10) % 6) < 3 ? 0x000000u : 0xFFFFFFu) << x;
    EXPECT_EQ(pic.GetPixel(7, 7), 0x000000u);  // grip frame
    EXPECT_EQ(pic.GetPixel(8, 8), 0xFFFFFFu);  // grip fill
    EXPECT_EQ(pic.GetPixel(20, 15), 0x808080u);
    // Ticks move the dashes while animated and nothing is dragged.
    EXPECT_TRUE(o.Tick(h, true));
    EXPECT_EQ(o.Phase(), 1);
    EXPECT_TRUE(o.Tick(h, false));
    EXPECT_EQ(o.Phase(), 1);
    TOXRectSelectTool t;
    h.tool = &t;
    t.Press(h, h.Ev({50, 45}, 0, oxmbLeft));
    ASSERT_TRUE(t.Dragging());
    o.Tick(h, true);
    EXPECT_EQ(o.Phase(), 1);
    // No grips while a rectangle is being dragged.
    c.FillRect(TRect{0, 0, 60, 50});
    o.Paint(h, c);
    EXPECT_EQ(pic.GetPixel(8, 8), 0x808080u);
    t.Cancel(h);
    h.options &= ~oxsoAnimated;
    o.Tick(h, true);
    EXPECT_EQ(o.Phase(), 1);
    // Hidden: nothing painted, no repaint wanted.
    h.visible = false;
    EXPECT_FALSE(o.Tick(h, true));
}
