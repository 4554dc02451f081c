// The vector layer's tool and overlay, driven headless through a fake view:
// placing every kind by dragging and by a click, selecting by click and by
// rubber band, grips at 50 %, 100 % and 400 %, moving (the whole offset
// since the press, so 1-pixel steps at high zoom add up), measuring drag
// lengths, the in-place editor's triggers and the interaction set's rules.
#include "core/oxvtool.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fakehost.h"

using namespace ornel;

namespace {

// A tool over a layer with counters on its events.
struct Rig {
    test::FakeHost h{200, 150, 400, 300};
    TOXVectLayer L;
    TOXVectTool tool{L};
    int selEvents = 0, changed = 0, newObj = -1, editing = -1, edits = 0;
    double dragEnd = -1;
    std::string hint;
    bool hintShown = false;
    Rig() {
        L.OnSelectObject = [&](TObject*) { ++selEvents; };
        L.OnVectorialChanged = [&](TObject*) { ++changed; };
        L.OnNewObject = [&](TObject*, int hobj) { newObj = hobj; };
        L.OnDragLenEnd = [&](TObject*, double v) { dragEnd = v; };
        tool.OnEditText = [&](int hobj) { editing = hobj, ++edits; };
        tool.OnEndEdit = [&] { editing = -1; };
        tool.EditingText = [&] { return editing; };
        tool.OnHint = [&](const std::string& t, TPoint, bool v) { hint = t, hintShown = v; };
    }
    TOXToolEvent Ev(int x, int y, TOXShiftState s = 0, TOXMouseButton b = oxmbNone) {
        return OXToolEvent(h.geo, {x, y}, s, b);
    }
    void Drag(TPoint a, TPoint b, TOXShiftState s = 0, int steps = 1) {
        tool.Press(h, Ev(a.x, a.y, s, oxmbLeft));
        for (int i = 1; i <= steps; ++i)
            tool.Move(h, Ev(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps, s | oxssLeft));
        tool.Release(h, Ev(b.x, b.y, s, oxmbLeft));
    }
    void Click(TPoint a, TOXShiftState s = 0) {
        tool.Press(h, Ev(a.x, a.y, s, oxmbLeft));
        tool.Release(h, Ev(a.x, a.y, s, oxmbLeft));
    }
};

}  // namespace

TEST(OXVTool, InteractionSetKeepsTheFirstNewItem) {
    EXPECT_EQ(OXVNewInteractVt(0, miPutLine | miPutBox), unsigned(miPutLine));
    EXPECT_EQ(OXVNewInteractVt(miPutLine, miPutLine | miObjectSelect | miDragLen), unsigned(miObjectSelect));
    EXPECT_EQ(OXVNewInteractVt(miArea | miPutBox, miArea), unsigned(miArea));  // adds nothing: taken as it is
    EXPECT_EQ(OXVNewInteractVt(miPutBox, 0), 0u);
}

TEST(OXVTool, PlacesEveryKindByDraggingAtAnyZoom) {
    const TOXVObjectKind kinds[] = {oxkLINE, oxkBOX, oxkELLIPSE, oxkBITMAP, oxkTEXT, oxkRULER};
    const TOXMouseInteractVt modes[] = {miPutLine, miPutBox, miPutEllipse, miPutBitmap, miPutText, miPutRuler};
    for (double zoom : {50.0, 100.0, 400.0}) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("zoom " + std::to_string(zoom) + " kind " + std::to_string(kinds[i]));
            Rig r;
            r.h.Zoom(zoom);
            r.tool.Mode = modes[i];
            r.Drag({40, 30}, {20, 10}, 0, 3);
            ASSERT_EQ(r.L.ObjectsCount(), 1);
            const int hobj = r.L.ZOrder()[0];
            EXPECT_EQ(r.newObj, hobj);
            EXPECT_EQ(r.L.GetObjKind(hobj), kinds[i]);
            const double iz = 100 / zoom;
            const int ax = int(40 * iz), ay = int(30 * iz), bx = int(20 * iz), by = int(10 * iz);
            if (kinds[i] == oxkLINE || kinds[i] == oxkRULER) {
                EXPECT_EQ(r.L.GetObjRect(hobj), (TRect{ax, ay, bx, by}));  // start kept first
            } else {
                EXPECT_EQ(r.L.GetObjRect(hobj), (TRect{bx, by, ax, ay}));  // ordered
            }
            EXPECT_EQ(r.L.Selected(), std::vector<int>{hobj});
            EXPECT_GE(r.selEvents, 1);
            if (kinds[i] == oxkTEXT) {
                EXPECT_EQ(r.editing, hobj);  // edited in place at once
                EXPECT_EQ(r.changed, 0);
            } else {
                EXPECT_EQ(r.changed, 1);
            }
            // The template keeps the kind and geometry for the next insertion.
            EXPECT_EQ(r.L.GetObjKind(oxhTemplate), kinds[i]);
        }
    }
}

TEST(OXVTool, AClickPlacesTheTemplatesSizeAndCtrlSnaps) {
    Rig r;
    r.tool.Mode = miPutBox;
    r.Click({30, 20});
    EXPECT_EQ(r.L.GetObjRect(oxhLast), (TRect{30, 20, 93, 83}));
    // Ctrl: an ellipse becomes a circle (the larger offset), a line snaps to 45°.
    r.tool.Mode = miPutEllipse;
    r.Drag({10, 10}, {40, 22}, oxssCtrl);
    EXPECT_EQ(r.L.GetObjRect(oxhLast), (TRect{10, 10, 40, 40}));
    r.tool.Mode = miPutLine;
    r.Drag({10, 10}, {50, 12}, oxssCtrl);
    EXPECT_EQ(r.L.GetObjRect(oxhLast), (TRect{10, 10, 50, 10}));
}

TEST(OXVTool, SelectsByClickShiftClickAndRubberBand) {
    Rig r;
    TOXVObject o;
    o.Kind = oxkBOX;
    o.x1 = 10, o.y1 = 10, o.x2 = 30, o.y2 = 30;
    const int a = r.L.AddVObject(o);
    o.x1 = 50, o.x2 = 70;
    const int b = r.L.AddVObject(o);
    o.x1 = 100, o.x2 = 180, o.y2 = 140;
    const int c = r.L.AddVObject(o);
    r.tool.Mode = miObjectSelect;
    r.Click({10, 20});
    EXPECT_EQ(r.L.Selected(), std::vector<int>{a});
    r.Click({50, 20}, oxssShift);
    EXPECT_EQ(r.L.Selected(), (std::vector<int>{a, b}));
    r.Click({10, 20}, oxssShift);  // selected: Shift removes only it
    EXPECT_EQ(r.L.Selected(), std::vector<int>{b});
    r.Click({50, 20});  // selected, no Shift: the only one
    EXPECT_EQ(r.L.Selected(), std::vector<int>{b});
    r.L.SetObjStyle(c, oxvsAll & ~oxvsSelectable);
    r.Click({100, 50});  // nothing selectable near: all unselected (the box has no fill)
    EXPECT_EQ(r.L.SelObjectsCount(), 1);  // b is still nearest among selectable objects
    r.L.MaxPickDistance = 3;
    r.Click({150, 100});
    EXPECT_EQ(r.L.SelObjectsCount(), 0);
    // The band selects what lies wholly inside it.
    const int ev = r.selEvents;
    r.Drag({5, 5}, {75, 35}, 0, 4);
    EXPECT_EQ(r.L.Selected(), (std::vector<int>{a, b}));
    EXPECT_GT(r.selEvents, ev);
    r.Drag({5, 5}, {60, 35});
    EXPECT_EQ(r.L.Selected(), std::vector<int>{a});
}

TEST(OXVTool, GripsAtEveryZoom) {
    for (double zoom : {50.0, 100.0, 400.0}) {
        SCOPED_TRACE(zoom);
        Rig r;
        r.h.Zoom(zoom);
        TOXVObject o;
        o.Kind = oxkBOX;
        o.x1 = 10, o.y1 = 8, o.x2 = 40, o.y2 = 30;
        const int box = r.L.AddVObject(o);
        r.L.AddSelObject(box);
        r.tool.Mode = miObjectSelect;
        const TOXViewGeometry& g = r.h.geo;
        auto X = [&](int x) { return int(g.XBmp2Scr(x)); };
        auto Y = [&](int y) { return int(g.YBmp2Scr(y)); };
        int grip = 0;
        struct {
            int x, y, grip;
        } at[] = {{X(10), Y(8), 1}, {X(40), Y(30), 2}, {X(40), Y(8), 4}, {X(10), Y(30), 5}};
        for (const auto& p : at) {
            // The 8 × 8 square from −4 inclusive to +4 exclusive.
            EXPECT_EQ(r.tool.FindSelGrip(r.h, p.x - 4, p.y - 4, grip), 0);
            EXPECT_EQ(grip, p.grip);
            EXPECT_EQ(r.tool.FindSelGrip(r.h, p.x + 3, p.y + 3, grip), 0);
            EXPECT_EQ(r.tool.FindSelGrip(r.h, p.x + 4, p.y, grip), -4);
        }
        EXPECT_EQ(r.tool.FindSelGrip(r.h, X(10 + 31 / 2), Y(8 + 23 / 2), grip), 0);
        EXPECT_EQ(grip, 3);
        // Dragging the second corner past the first and releasing leaves an ordered rectangle.
        const double z = zoom / 100;
        r.Drag({X(40), Y(30)}, {X(40) - int(40 * z), Y(30) - int(30 * z)}, 0, 3);
        EXPECT_EQ(r.L.GetObjRect(box), (TRect{0, 0, 10, 8}));
        EXPECT_GE(r.changed, 1);
    }
}

TEST(OXVTool, MovingAppliesTheWholeOffsetSoSmallStepsAddUp) {
    Rig r;
    r.h.Zoom(400);
    TOXVObject o;
    o.Kind = oxkBOX;
    o.x1 = 10, o.y1 = 10, o.x2 = 20, o.y2 = 20;
    const int box = r.L.AddVObject(o);
    o.x1 = 12, o.x2 = 14;
    o.Style = oxvsSelectable | oxvsVisible;  // neither moveable nor sizeable
    const int fixed = r.L.AddVObject(o);
    r.L.AddSelObject(box);
    r.L.AddSelObject(fixed);
    r.tool.Mode = miObjectSelect;
    const TOXViewGeometry& g = r.h.geo;
    const TPoint centre{int(g.XBmp2Scr(10 + 11 / 2)), int(g.YBmp2Scr(10 + 11 / 2))};
    // Eight 1-pixel steps at 400 % are two bitmap pixels.
    r.Drag(centre, {centre.x + 8, centre.y - 4}, 0, 8);
    EXPECT_EQ(r.L.GetObjRect(box), (TRect{12, 9, 22, 19}));
    EXPECT_EQ(r.L.GetObjRect(fixed), (TRect{12, 10, 14, 20}));
    // A corner grip of the unsizeable object moves nothing of it.
    r.L.SelectOnly(fixed);
    r.Drag({int(g.XBmp2Scr(14)), int(g.YBmp2Scr(20))}, {int(g.XBmp2Scr(30)), int(g.YBmp2Scr(30))});
    EXPECT_EQ(r.L.GetObjRect(fixed), (TRect{12, 10, 14, 20}));
}

TEST(OXVTool, DragLengthIsMeasuredNotKept) {
    Rig r;
    r.L.SetDPI(254, 254);
    r.L.SetMUnit(oxuCENTIMETERS);
    r.tool.Mode = miDragLen;
    r.tool.Press(r.h, r.Ev(10, 10, 0, oxmbLeft));
    r.tool.Move(r.h, r.Ev(40, 50, oxssLeft));
    EXPECT_TRUE(r.hintShown);
    EXPECT_EQ(r.hint, "0.50 cm");  // 50 pixels at 100 pixels per cm
    r.tool.Release(r.h, r.Ev(40, 50, 0, oxmbLeft));
    EXPECT_FALSE(r.hintShown);
    EXPECT_DOUBLE_EQ(r.dragEnd, 0.5);
    EXPECT_EQ(r.L.ObjectsCount(), 0);
    // At 200 % the same client offset is half as long.
    r.h.Zoom(200);
    r.Drag({10, 10}, {40, 50});
    EXPECT_DOUBLE_EQ(r.dragEnd, 0.25);
}

TEST(OXVTool, TextEditingTriggers) {
    Rig r;
    TOXVObject t;
    t.Kind = oxkTEXT, t.Text = "x", t.x1 = 10, t.y1 = 10, t.x2 = 60, t.y2 = 30;
    const int h = r.L.AddVObject(t);
    r.tool.Mode = miObjectSelect;
    EXPECT_TRUE(r.tool.DoubleClick(r.h, r.Ev(20, 20, 0, oxmbLeft)));
    EXPECT_EQ(r.editing, h);
    EXPECT_EQ(r.L.Selected(), std::vector<int>{h});
    EXPECT_TRUE(r.tool.Key(r.h, oxvkEscape, 0));
    EXPECT_EQ(r.editing, -1);
    EXPECT_TRUE(r.tool.Key(r.h, oxvkF2, 0));
    EXPECT_EQ(r.editing, h);
    // A new press ends the edit.
    r.tool.Press(r.h, r.Ev(100, 100, 0, oxmbLeft));
    EXPECT_EQ(r.editing, -1);
    r.tool.Release(r.h, r.Ev(100, 100, 0, oxmbLeft));
    // A double click beside the text (distance above 0) does not edit.
    EXPECT_FALSE(r.tool.DoubleClick(r.h, r.Ev(65, 35, 0, oxmbLeft)));
}
