// The view as a shell: Qt's mouse and key events reach the active tool as
// bitmap points with modifier sets, the MouseInteract modes choose the
// tool, a tool set from outside takes their place, and added overlays are
// painted over the picture and ticked by the animation.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "view/viewtest.h"
#include "widgets/qt/oxqthost.h"
#include "widgets/view/ornelview.h"

using namespace ornel;

namespace {

// Each pixel gets its own colour, 0x404040 plus x plus 256 times y, so pixel (2, 1) is 0x404142
// and neighbouring pixels always differ.
std::unique_ptr<TOrnelView> Shown(int cw, int ch, int bw, int bh) {
    return test::ShownView(cw, ch, bw, bh, [](int x, int y) { return TColor(0x404040 + x + 256 * y); });
}

// Writes down what reaches it.
struct RecordingTool : TOXViewTool {
    // Only the left and right buttons are accepted, so the middle click later in the test must
    // leave no entry in the log.
    bool Accepts(TOXMouseButton b) const override { return b == oxmbLeft || b == oxmbRight; }
    void Press(TOXToolHost&, const TOXToolEvent& e) override { Log("press", e); }
    void Move(TOXToolHost&, const TOXToolEvent& e) override { Log("move", e); }
    void Release(TOXToolHost&, const TOXToolEvent& e) override { Log("release", e); }
    // Every key that reaches the tool is recorded, but only Escape is claimed; the test expects
    // the Right arrow it leaves unclaimed to scroll the view as usual.
    bool Key(TOXToolHost&, int key, TOXShiftState) override {
        keys.push_back(key);
        return key == Qt::Key_Escape;
    }
    // A fixed cursor id that the test later compares with the viewport's cursor shape after
    // hovering.
    int Cursor(TOXToolHost&, const TOXToolEvent&) const override { return 1782; }
    void PaintOverlay(TOXToolHost&, TCanvas& canvas) override { canvas.SetPixel(1, 1, 0x0000FF); }
    void ModeChanging(TOXToolHost&) override { ++modeChanges; }
    // Each entry is the verb, the bitmap point, "s" with the shift set as an integer and "b" with
    // the button as an integer, for example "press 10,20 s1 b1".
    void Log(const char* what, const TOXToolEvent& e) {
        log.push_back(std::string(what) + " " + std::to_string(e.Point.x) + "," + std::to_string(e.Point.y) + " s" +
                      std::to_string(e.Shift) + " b" + std::to_string(int(e.Button)));
    }
    std::vector<std::string> log;
    std::vector<int> keys;
    int modeChanges = 0;
};

struct DotOverlay : TOXViewOverlay {
    void Paint(TOXToolHost&, TCanvas& canvas) override { canvas.SetPixel(2, 2, 0x00FF00); }
    // Only timer ticks are counted: true adds one and false adds nothing.
    bool Tick(TOXToolHost&, bool fromTimer) override {
        ticks += fromTimer;
        return true;
    }
    int ticks = 0;
};

// Grabs the viewport as it is painted now and masks off alpha, giving 0xRRGGBB in Qt's byte order.
// Our 0x0000FF therefore reads back as 0xFF0000.
QRgb Shot(TOrnelView& v, int x, int y) {
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(x, y) & 0xFFFFFF;
}

}  // namespace

TEST(OrnelViewShell, ModesChooseTheirTools) {
    auto v = Shown(100, 100, 100, 100);
    EXPECT_EQ(v->ActiveTool(), nullptr);
    struct Case {
        TOXMouseInteract modes;
        bool zoom;
        bool (*is)(const TOXViewTool*);
    } cases[] = {
        {miZoom, true, [](const TOXViewTool* t) { return t == nullptr; }},
        {miScroll, false, [](const TOXViewTool* t) { return dynamic_cast<const TOXScrollTool*>(t) != nullptr; }},
        {miSelect | miZoom, true,
         [](const TOXViewTool* t) { return dynamic_cast<const TOXRectSelectTool*>(t) != nullptr; }},
        {miSelectPolygon, false,
         [](const TOXViewTool* t) { return dynamic_cast<const TOXPolygonSelectTool*>(t) != nullptr; }},
        {miSelectCircle, false,
         [](const TOXViewTool* t) { return dynamic_cast<const TOXEllipseSelectTool*>(t) != nullptr; }},
        {miSelectMagicWand, false,
         [](const TOXViewTool* t) { return dynamic_cast<const TOXMagicWandTool*>(t) != nullptr; }},
    };
    // Modes are cleared before each case, so the tool that is checked comes from that case's modes
    // alone and not from what the previous case left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        v->SetMouseInteract(0);
        v->SetMouseInteract(c.modes);
        TOXViewTool* t = v->ActiveTool();
        // With zoom among the modes, the active tool is a zoom tool wrapping the mode's own tool,
        // which the check reaches through Inner(). With miZoom alone that inner tool is null.
        auto* zoom = dynamic_cast<TOXZoomTool*>(t);
        EXPECT_EQ(zoom != nullptr, c.zoom);
        EXPECT_TRUE(c.is(zoom ? zoom->Inner() : t));
    }
}

TEST(OrnelViewShell, ASetToolGetsBitmapPointsModifiersAndKeys) {
    auto v = Shown(100, 100, 100, 100);
    v->SetZoom(200);
    v->SetMouseInteract(miSelect);
    TOXViewTool* modeTool = v->ActiveTool();
    RecordingTool tool;
    v->SetTool(&tool);
    EXPECT_EQ(v->ActiveTool(), &tool);
    const TOXViewGeometry& g = v->Geometry();
    // The expected points come from the view's own screen-to-bitmap mapping at 200 %, so the
    // expected log follows whatever scroll position the view is at.
    const int x = 21, y = 41, bx = g.XScr2Bmp(x), by = g.YScr2Bmp(y);
    const std::string at = std::to_string(bx) + "," + std::to_string(by);
    // The expected log reads s1 for this Shift press, s12 for the drag that carries Ctrl, and s0
    // for plain events. Buttons read 1 for left, 2 for right and 0 on moves.
    QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(x, y));
    QMouseEvent drag(QEvent::MouseMove, QPointF(x + 4, y), v->viewport()->mapToGlobal(QPointF(x + 4, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(v->viewport(), &drag);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, QPoint(x + 4, y));
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, QPoint(x, y));
    QTest::mouseClick(v->viewport(), Qt::MiddleButton, {}, QPoint(x, y));  // not accepted: nothing
    const std::string after = std::to_string(g.XScr2Bmp(x + 4)) + "," + std::to_string(by);
    EXPECT_EQ(tool.log, (std::vector<std::string>{"press " + at + " s1 b1", "move " + after + " s12 b0",
                                                  "release " + after + " s0 b1", "press " + at + " s0 b2",
                                                  "release " + at + " s0 b2"}));
    // Keys: the tool's first; what it leaves scrolls as before.
    v->setFocus();
    // At 200 % the unclaimed Right arrow scrolls by one bitmap pixel, which is two view units,
    // hence vx + 2.
    const int vx = v->GetViewX();
    QTest::keyClick(v.get(), Qt::Key_Escape);
    QTest::keyClick(v.get(), Qt::Key_Right);
    EXPECT_EQ(tool.keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_Right}));
    EXPECT_EQ(v->GetViewX(), vx + 2);
    // Hovering shows the tool's cursor; its drawing goes over the picture.
    QTest::mouseMove(v->viewport(), QPoint(30, 30));
    EXPECT_EQ(v->viewport()->cursor().shape(), OXCursor(1782).shape());
    EXPECT_EQ(Shot(*v, 1, 1), 0xFF0000u);  // Qt's red is our 0x0000FF
    // Back to the modes: the tool hears it is no longer active.
    v->SetTool(nullptr);
    EXPECT_EQ(tool.modeChanges, 1);
    EXPECT_EQ(v->ActiveTool(), modeTool);
}

TEST(OrnelViewShell, AddedOverlaysArePaintedAndTicked) {
    auto v = Shown(60, 50, 40, 30);
    DotOverlay dot;
    v->AddOverlay(&dot);
    // The second add of the same overlay is ignored, so each timer tick reaches it once rather
    // than twice.
    v->AddOverlay(&dot);  // once only
    EXPECT_EQ(Shot(*v, 2, 2), 0x00FF00u);
    v->AnimationTick(true);
    v->AnimationTick(false);
    EXPECT_EQ(dot.ticks, 1);
    // Over the selection's outline: painted after it.
    v->SetSelectionBase(oxsbBitmap);
    // The selection's outline runs through (2, 2), and the dot still reads green there, so
    // overlays are painted after the outline.
    v->Select(2, 2, 20, 20, oxspSet);
    EXPECT_EQ(Shot(*v, 2, 2), 0x00FF00u);
    v->RemoveOverlay(&dot);
    EXPECT_NE(Shot(*v, 2, 2), 0x00FF00u);
    // Once removed, the overlay gets no ticks, and the count stays at one.
    v->AnimationTick(true);
    EXPECT_EQ(dot.ticks, 1);
    v->RemoveOverlay(&dot);  // not there: ignored
}
