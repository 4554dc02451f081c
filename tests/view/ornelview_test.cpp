// The image view widget, headless: painted pixels, background styles,
// scroll bars, wheel, the delayed filter, mouse scripts for every selection
// tool, and the processing component honouring a selection made by mouse.
#include "widgets/view/ornelview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

#include "host/color.h"
#include "proc/ornelproc.h"
#include "view/viewtest.h"

using namespace ornel;

namespace {

// A view of the given client size (no frame), shown offscreen, with a
// bitmap whose pixel (x, y) has colour Pattern(x, y).
TColor Pattern(int x, int y) { return TColor(0x010203 * (x + 1) + 0x100000 * (y % 7) + 0x000040 * (y / 7)); }

std::unique_ptr<TOrnelView> MakeView(int cw, int ch, int bw, int bh) {
    return test::ShownView(cw, ch, bw, bh, Pattern);
}

TColor At(const TBitmap& b, int x, int y) { return b.GetPixel(x, y) & 0xFFFFFF; }

QWidget* VP(TOrnelView& v) { return v.viewport(); }
void Press(TOrnelView& v, int x, int y, Qt::KeyboardModifiers m = {}) {
    QTest::mousePress(VP(v), Qt::LeftButton, m, QPoint(x, y));
}
void Release(TOrnelView& v, int x, int y, Qt::KeyboardModifiers m = {}) {
    QTest::mouseRelease(VP(v), Qt::LeftButton, m, QPoint(x, y));
}
// A move with the left button held (QTest's mouseMove carries no buttons).
void Drag(TOrnelView& v, int x, int y, Qt::KeyboardModifiers m = {}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), VP(v)->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton, m);
    QApplication::sendEvent(VP(v), &e);
}
void Wheel(TOrnelView& v, int delta) {
    QWheelEvent e(QPointF(10, 10), VP(v)->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton, {},
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(VP(v), &e);
}
int CountMask(const TOrnelView& v) {
    int n = 0;
    const TOXMask& m = *v.SelectionMask();
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) n += m.IsPointInside(x, y);
    return n;
}

}  // namespace

TEST(OrnelView, PaintsExactBlocksAt300PercentCentred) {
    auto v = MakeView(100, 100, 10, 10);
    v->SetBackground(0x123456);
    v->SetCenter(true);
    v->SetZoom(300);
    const TBitmap& pic = v->ClientPicture();
    ASSERT_EQ(pic.Width(), 100);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            for (int k = 0; k < 9; ++k)
                ASSERT_EQ(At(pic, 35 + 3 * i + k % 3, 35 + 3 * j + k / 3), Pattern(i, j)) << i << "," << j;
    for (TPoint p : {TPoint{34, 50}, TPoint{65, 50}, TPoint{50, 34}, TPoint{50, 65}, TPoint{0, 0}, TPoint{99, 99}})
        EXPECT_EQ(At(pic, p.x, p.y), 0x123456u) << p.x << "," << p.y;
    // Scrolled at 100 %: client pixel (x, y) shows bitmap pixel (x + ViewX, y + ViewY).
    auto big = MakeView(50, 40, 120, 90);
    big->SetViewXY(30, 20);
    EXPECT_EQ(big->GetViewX(), 30);
    const TBitmap& p2 = big->ClientPicture();
    for (TPoint p : {TPoint{0, 0}, TPoint{49, 39}, TPoint{17, 5}})
        EXPECT_EQ(At(p2, p.x, p.y), Pattern(p.x + 30, p.y + 20));
}

TEST(OrnelView, EveryBackgroundStyle) {
    auto v = MakeView(64, 64, 0, 0);  // the first view takes the system colours from the style
    const TColor c = 0x3060C0, comp = ~c & 0xFFFFFF, face = ColorToRGB(clBtnFace);
    v->SetBackground(c);
    struct Case {
        TOXBackgroundStyle s;
        TPoint on, off;  // a pixel of colour c and one that is not
    } hatches[] = {{oxbsHorizontal, {5, 8}, {5, 9}}, {oxbsVertical, {8, 5}, {9, 5}}, {oxbsFDiagonal, {9, 9}, {9, 10}},
                   {oxbsBDiagonal, {3, 4}, {3, 3}},  {oxbsCross, {8, 3}, {3, 3}},    {oxbsDiagCross, {4, 4}, {4, 5}}};
    for (const Case& k : hatches) {
        SCOPED_TRACE(int(k.s));
        v->SetBackgroundStyle(k.s);
        const TBitmap& pic = v->ClientPicture();
        EXPECT_EQ(At(pic, k.on.x, k.on.y), c);
        // The gaps are painted with the button face.
        EXPECT_EQ(At(pic, k.off.x, k.off.y), face);
    }
    v->SetBackgroundStyle(oxbsSolid);
    EXPECT_EQ(At(v->ClientPicture(), 40, 7), c);
    v->SetBackgroundStyle(oxbsChessboard);
    EXPECT_EQ(At(v->ClientPicture(), 0, 0), comp);
    EXPECT_EQ(At(v->ClientPicture(), 16, 0), c);
    EXPECT_EQ(At(v->ClientPicture(), 17, 17), comp);
    // A system colour: the complement is of its RGB value.
    v->SetBackground(clBtnFace);
    EXPECT_EQ(At(v->ClientPicture(), 0, 0), ~face & 0xFFFFFF);
    v->SetBackground(c);
    v->SetBackgroundStyle(oxbsDiagonals);
    EXPECT_EQ(At(v->ClientPicture(), 0, 0), comp);
    EXPECT_EQ(At(v->ClientPicture(), 30, 30), comp);
    EXPECT_EQ(At(v->ClientPicture(), 33, 30), c);
    EXPECT_EQ(At(v->ClientPicture(), 63, 1), comp);
    // Cropped and shadowed styles frame the image on the button face.
    auto img = MakeView(64, 64, 20, 20);
    img->SetBackground(c);
    img->SetCenter(true);
    img->SetBackgroundStyle(oxbsCropped);
    EXPECT_EQ(At(img->ClientPicture(), 2, 2), face);
    EXPECT_NE(At(img->ClientPicture(), 21, 30), face);  // the edge left of the image
    EXPECT_EQ(At(img->ClientPicture(), 22, 30), Pattern(0, 8));
    img->SetBackgroundStyle(oxbsCropShadow);
    EXPECT_EQ(At(img->ClientPicture(), 2, 2), face);
    EXPECT_NE(At(img->ClientPicture(), 43, 35), face);  // shadow right of the image
}

TEST(OrnelView, ScrollBarsWheelAndLimits) {
    auto v = MakeView(200, 100, 1000, 100);
    v->SetScrollBars(ssBoth);
    v->SetZoom(33);
    QApplication::processEvents();
    int mx, my;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, 330 - v->viewport()->width());
    EXPECT_TRUE(v->horizontalScrollBar()->isVisible());
    EXPECT_EQ(v->horizontalScrollBar()->maximum(), mx);
    v->SetViewX(500);
    EXPECT_EQ(v->GetViewX(), mx);
    EXPECT_EQ(v->horizontalScrollBar()->value(), mx);
    v->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(v->GetViewX(), 0);
    v->SetViewX(-5);
    EXPECT_EQ(v->GetViewX(), 0);
    // The wheel: default 8 % per notch, zero deltas ignored, fine steps accumulate.
    auto w = MakeView(100, 100, 50, 50);
    Wheel(*w, 120);
    EXPECT_EQ(w->GetZoom(), 92);
    Wheel(*w, 0);
    EXPECT_EQ(w->GetZoom(), 92);
    Wheel(*w, -60);
    EXPECT_EQ(w->GetZoom(), 92);
    Wheel(*w, -60);
    EXPECT_EQ(w->GetZoom(), 99);
    // Fit measures inside the frame: a 400 × 200 image in 100 × 100 fits at 25 %.
    auto f = MakeView(100, 100, 400, 200);
    f->Fit();
    EXPECT_EQ(f->GetZoom(), 25);
    f->SetZoom(std::nan(""));
    f->SetZoom(-3);
    EXPECT_EQ(f->GetZoom(), 25);
    int views = 0;
    f->OnViewChange = [&](TObject*, int kind) { views += kind == 1; };
    f->SetZoom(50);
    EXPECT_EQ(views, 1);
    EXPECT_EQ(f->UnLockPaint(), 0);
}

TEST(OrnelView, DelayedZoomFilter) {
    auto v = MakeView(60, 60, 30, 30);
    v->SetZoomFilter(rfLanczos3);
    v->SetZoom(150);  // from 100: no delay, filtered at once
    EXPECT_EQ(v->FilterDelay(), 0);
    TBitmap filtered(v->ClientPicture());
    v->SetZoom(200);  // from 150: two ticks unfiltered
    EXPECT_EQ(v->FilterDelay(), 2);
    TBitmap plain(v->ClientPicture());
    v->SetZoomFilter(rfNone);
    v->SetZoomFilter(rfLanczos3);
    EXPECT_EQ(At(plain, 1, 1), Pattern(0, 0));
    EXPECT_EQ(At(plain, 3, 1), Pattern(1, 0));
    v->AnimationTick();
    EXPECT_EQ(v->FilterDelay(), 1);
    v->AnimationTick();
    EXPECT_EQ(v->FilterDelay(), 0);
    const TBitmap& now = v->ClientPicture();
    int differ = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) differ += At(now, x, y) != At(plain, x, y);
    EXPECT_GT(differ, 100);
    (void)filtered;
}

TEST(OrnelView, RectangleSelectionByMouseAddAndResize) {
    auto v = MakeView(100, 100, 100, 100);
    v->SetMouseInteract(miSelect);
    int changing = 0, changed = 0;
    v->OnSelectionChanging = [&](TObject*) { ++changing; };
    v->OnSelectionChange = [&](TObject*) { ++changed; };
    Press(*v, 10, 10);
    Drag(*v, 20, 15);
    Drag(*v, 29, 19);
    Release(*v, 29, 19);
    ASSERT_TRUE(v->Selected());
    EXPECT_EQ(v->PolySelCount(), 4);
    EXPECT_EQ(CountMask(*v), 20 * 10);
    EXPECT_GE(changing, 2);
    EXPECT_EQ(changed, 1);
    // Shift adds a second piece: 4 points, a separator, 4 points; the mask is the union.
    Press(*v, 50, 50, Qt::ShiftModifier);
    Drag(*v, 59, 59, Qt::ShiftModifier);
    Release(*v, 59, 59, Qt::ShiftModifier);
    EXPECT_EQ(v->PolySelCount(), 9);
    EXPECT_EQ(v->PolySelArray()[4].x, OX_POLYSEPARATOR);
    EXPECT_EQ(CountMask(*v), 200 + 100);
    // A fresh rectangle, then its top-left grip dragged past the bottom-right corner.
    v->DeSelect();
    Press(*v, 10, 10);
    Drag(*v, 19, 19);
    Release(*v, 19, 19);
    Press(*v, 10, 10);
    Drag(*v, 35, 40);
    EXPECT_EQ(v->SelX2(), 35);
    // Now the bottom-right grip is held: its pixel's far edge follows the pointer.
    Drag(*v, 40, 45);
    Release(*v, 40, 45);
    EXPECT_TRUE(_IsRectangle(v->PolySelArray().data(), v->PolySelCount()));
    EXPECT_EQ(v->SelX1(), 20);
    EXPECT_EQ(v->SelY1(), 20);
    EXPECT_EQ(v->SelX2(), 41);
    EXPECT_EQ(v->SelY2(), 46);
    // Moving: drag from inside the selection.
    Press(*v, 25, 25);
    Drag(*v, 30, 27);
    Release(*v, 30, 27);
    EXPECT_EQ(v->SelX1(), 25);
    EXPECT_EQ(v->SelY1(), 22);
    // Moving far off the bitmap never leaves the box outside it.
    Press(*v, 30, 30);
    Drag(*v, -500, -500);
    Release(*v, -500, -500);
    EXPECT_GE(v->SelX1(), 0);
    EXPECT_GE(v->SelY1(), 0);
    // A right-button drag starts nothing.
    const auto before = v->PolySelArray();
    QTest::mousePress(VP(*v), Qt::RightButton, {}, QPoint(70, 70));
    Drag(*v, 90, 90);
    QTest::mouseRelease(VP(*v), Qt::RightButton, {}, QPoint(90, 90));
    EXPECT_EQ(v->PolySelArray(), before);
}

TEST(OrnelView, PolygonEllipseAndMagicWandByMouse) {
    auto v = MakeView(100, 100, 100, 100);
    v->SetMouseInteract(miSelectPolygon);
    for (TPoint p : {TPoint{10, 10}, TPoint{60, 10}}) {
        Press(*v, p.x, p.y);
        Release(*v, p.x, p.y);
    }
    Press(*v, 60, 60);
    Release(*v, 60, 60);
    QTest::mouseDClick(VP(*v), Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_FALSE(v->DrawingPolygon());
    EXPECT_EQ(v->PolySelCount(), 3);  // the double click's own point is not kept
    const int tri = CountMask(*v);
    EXPECT_GT(tri, 1100);
    EXPECT_LT(tri, 1400);
    // A Ctrl click snaps onto the horizontal through the last vertex.
    v->DeSelect();
    Press(*v, 10, 10);
    Release(*v, 10, 10);
    Press(*v, 60, 20, Qt::ControlModifier);
    Release(*v, 60, 20, Qt::ControlModifier);
    EXPECT_EQ(v->PolySelArray().back().y, 10);
    v->SetMouseInteract(miSelectCircle);  // a change of mode ends the polygon
    EXPECT_FALSE(v->DrawingPolygon());

    Press(*v, 50, 50);
    Drag(*v, 60, 70);
    Release(*v, 60, 70);
    EXPECT_EQ(v->PolySelCount(), 15);
    EXPECT_TRUE(v->SelectionMask()->IsPointInside(50, 50));
    EXPECT_FALSE(v->SelectionMask()->IsPointInside(50, 80));

    auto w = MakeView(40, 40, 12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            w->GetBitmap()->SetPixel(x, y, (x >= 3 && x < 6 && y >= 4 && y < 7) ? 0x00FF00 : 0x101010);
    w->Update();
    w->SetMouseInteract(miSelectMagicWand);
    Press(*w, 4, 5);
    Release(*w, 4, 5);
    EXPECT_EQ(CountMask(*w), 9);
}

TEST(OrnelView, MouseZoomAndLostRelease) {
    auto v = MakeView(100, 100, 100, 100);
    v->SetMouseInteract(miZoom);
    Press(*v, 50, 50);
    Release(*v, 50, 50);
    EXPECT_EQ(v->GetZoom(), 200);
    QTest::mouseClick(VP(*v), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(v->GetZoom(), 100);
    Press(*v, 50, 50);
    Release(*v, 60, 60);
    EXPECT_EQ(v->GetZoom(), 100);
    // A press whose release never comes leaves ZoomFilter and SelectionBase as they were.
    v->SetMouseInteract(miSelect);
    v->SetZoomFilter(rfLanczos3);
    v->SetSelectionBase(oxsbBitmap);
    Press(*v, 10, 10);
    Drag(*v, 30, 30);
    EXPECT_FALSE(v->IsFilterActive());  // unfiltered while the button is held
    EXPECT_EQ(v->GetZoomFilter(), rfLanczos3);
    EXPECT_EQ(v->GetSelectionBase(), oxsbBitmap);
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(v.get(), &out);
    v->SetZoom(150);
    v->AnimationTick();
    v->AnimationTick();
    EXPECT_TRUE(v->IsFilterActive());
    EXPECT_TRUE(v->Selected());
}

TEST(OrnelView, ProcessingHonoursAMouseSelection) {
    auto v = MakeView(100, 100, 60, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) v->GetBitmap()->SetPixel(x, y, 0x404040);
    TOrnelProc proc;
    proc.SetAttachedOrnel(v.get());
    v->SetMouseInteract(miSelectPolygon);
    for (TPoint p : {TPoint{10, 10}, TPoint{50, 10}}) {
        Press(*v, p.x, p.y);
        Release(*v, p.x, p.y);
    }
    Press(*v, 10, 50);
    Release(*v, 10, 50);
    QTest::mouseDClick(VP(*v), Qt::LeftButton, {}, QPoint(10, 50));
    proc.Negative();
    const TBitmap& b = *v->GetBitmap();
    EXPECT_EQ(b.GetPixel(15, 15) & 0xFFFFFF, 0xBFBFBFu);  // inside the triangle
    EXPECT_EQ(b.GetPixel(45, 45) & 0xFFFFFF, 0x404040u);  // outside it
    EXPECT_EQ(b.GetPixel(5, 5) & 0xFFFFFF, 0x404040u);
    proc.Undo();
    EXPECT_EQ(b.GetPixel(15, 15) & 0xFFFFFF, 0x404040u);
    // The view going away detaches the component.
    v.reset();
    EXPECT_EQ(proc.GetAttachedOrnel(), nullptr);
    EXPECT_EQ(proc.GetAttachedBitmap(), nullptr);
}

TEST(OrnelView, AssignToItselfAndSelectionCopies) {
    auto v = MakeView(50, 50, 20, 10);
    v->Assign(v.get());
    v->Assign(v->GetBitmap());
    EXPECT_EQ(v->GetBitmap()->Width(), 20);
    EXPECT_EQ(v->GetBitmap()->GetPixel(3, 4) & 0xFFFFFF, Pattern(3, 4));
    v->SetSelectionBase(oxsbBitmap);
    v->Select(2, 2, 7, 6, oxspSet);
    auto w = MakeView(50, 50, 1, 1);
    v->AssignSelTo(w.get());
    EXPECT_EQ(w->GetBitmap()->Width(), 5);
    EXPECT_EQ(w->GetBitmap()->GetPixel(0, 0) & 0xFFFFFF, Pattern(2, 2));
    v->AssignSelTo(v.get());
    EXPECT_EQ(v->GetBitmap()->Width(), 5);
    EXPECT_EQ(v->GetBitmap()->GetPixel(1, 1) & 0xFFFFFF, Pattern(3, 3));
    // A new bitmap size deselects.
    EXPECT_FALSE(v->Selected());
}

TEST(OrnelView, PolygonCopiesInAndOut) {
    auto v = MakeView(50, 50, 20, 20);
    TBitmap src(10, 10, pf24bit);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) src.SetPixel(x, y, 0x00FF00);
    const TPoint square[4] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    v->CopyFromPolygon(src, square, 4, TPoint{10, 12});
    EXPECT_EQ(v->GetBitmap()->GetPixel(10, 12) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(v->GetBitmap()->GetPixel(13, 15) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(v->GetBitmap()->GetPixel(9, 12) & 0xFFFFFF, Pattern(9, 12));
    EXPECT_EQ(v->GetBitmap()->GetPixel(14, 12) & 0xFFFFFF, Pattern(14, 12));
    // And back out: the rectangle at the point goes into the polygon of another bitmap.
    TBitmap dest(10, 10, pf24bit);
    v->CopyToPolygon(dest, square, 4, TPoint{10, 12});
    EXPECT_EQ(dest.GetPixel(3, 3) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dest.GetPixel(7, 7) & 0xFFFFFF, 0u);
    // Within one bitmap too.
    v->CopyFromPolygon(*v->GetBitmap(), square, 4, TPoint{0, 0});
    EXPECT_EQ(v->GetBitmap()->GetPixel(1, 1) & 0xFFFFFF, Pattern(3, 3));
}
