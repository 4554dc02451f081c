// The view's other ways out and in: PaintTo and DrawTo on any canvas, the
// pixel grid, auto-scroll while dragging, and a background load handed over
// through the Qt event loop.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/canvas.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "widgets/view/ornelview.h"
#include "view/viewtest.h"

using namespace ornel;

namespace {
std::unique_ptr<TOrnelView> Shown(int cw, int ch, int bw, int bh) {
    return test::ShownView(cw, ch, bw, bh, [](int x, int y) {
        return TColor((x * 9) & 0xFF) | TColor((y * 13) & 0xFF) << 8 | TColor((x * y) & 0xFF) << 16;
    });
}
}  // namespace

TEST(OrnelViewPaint, PaintToAndDrawToMatchTheScreenPicture) {
    auto v = Shown(80, 60, 20, 10);
    v->SetCenter(true);
    v->SetZoom(300);
    const TBitmap& pic = v->ClientPicture();
    TBitmap copy(80, 60, pf24bit);
    v->PaintTo(copy.Canvas());
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 80; x += 3) ASSERT_EQ(copy.GetPixel(x, y), pic.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
    // DrawTo: the visible image alone at (0, 0), without background.
    TBitmap drawn(80, 60, pf24bit);
    v->DrawTo(drawn.Canvas());
    const int il = v->Geometry().ImageLeft(), it = v->Geometry().ImageTop();
    for (TPoint p : {TPoint{0, 0}, TPoint{10, 5}, TPoint{59, 29}})
        EXPECT_EQ(drawn.GetPixel(p.x, p.y), pic.GetPixel(p.x + il, p.y + it) & 0xFFFFFF);
    EXPECT_EQ(drawn.GetPixel(70, 50), 0u);  // outside the shown image: untouched
}

TEST(OrnelViewPaint, GridLinesAtHighZoom) {
    auto v = Shown(40, 40, 4, 4);
    v->SetZoom(400);
    TBitmap plain(v->ClientPicture());
    v->SetDisplayGrid(true);
    const TBitmap& grid = v->ClientPicture();
    // Pixel boundaries every 4 client pixels are inverted; the inside of a cell is not.
    EXPECT_EQ(grid.GetPixel(4, 2) & 0xFFFFFF, ~plain.GetPixel(4, 2) & 0xFFFFFF);
    EXPECT_EQ(grid.GetPixel(2, 8) & 0xFFFFFF, ~plain.GetPixel(2, 8) & 0xFFFFFF);
    EXPECT_EQ(grid.GetPixel(2, 2), plain.GetPixel(2, 2));
    v->SetZoom(300);  // below 400: no grid
    TBitmap at300(v->ClientPicture());
    v->SetDisplayGrid(false);
    EXPECT_EQ(std::memcmp(at300.Bits(), v->ClientPicture().Bits(), std::size_t(at300.ImageSize())), 0);
}

TEST(OrnelViewPaint, DraggingPastTheEdgeScrollsStepByStep) {
    auto v = Shown(50, 50, 200, 200);
    v->SetMouseInteract(miSelect);
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent out(QEvent::MouseMove, QPointF(70, 30), v->viewport()->mapToGlobal(QPointF(70, 30)), Qt::NoButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(v->viewport(), &out);
    // Handling the move itself does not run the view to its limit.
    EXPECT_LT(v->GetViewX(), 150);
    EXPECT_TRUE(QTest::qWaitFor([&] { return v->GetViewX() >= 40; }, 3000));
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, QPoint(70, 30));
    const int x = v->GetViewX();
    QTest::qWait(150);
    EXPECT_EQ(v->GetViewX(), x);  // released: scrolling stops
    // The rectangle grew with the scroll: it reaches past the first client width.
    EXPECT_GT(v->SelX2(), 50);
}

TEST(OrnelViewPaint, BackgroundLoadIsHandedOverByTheEventLoop) {
    const std::string name = testing::TempDir() + "/ornel_view_thread.ppm";
    {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P6 30 20 255\n");
        for (int i = 0; i < 30 * 20 * 3; ++i) std::fputc(i % 251, f);
        std::fclose(f);
    }
    auto v = Shown(50, 50, 1, 1);
    TOrnelIO io;
    io.SetAttachedOrnel(v.get());
    TOXIOThread thread(io, name);
    thread.Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.Finished(); }, 5000));
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(v->GetBitmap()->Width(), 30);
    EXPECT_EQ(v->GetBitmap()->Height(), 20);
    std::remove(name.c_str());
}

TEST(OrnelViewPaint, ArrowKeysScrollByLinesAndPages) {
    auto v = Shown(50, 40, 300, 200);
    v->SetZoom(200);
    v->SetViewXY(100, 100);
    v->setFocus();
    QTest::keyClick(v.get(), Qt::Key_Right);
    EXPECT_EQ(v->GetViewX(), 102);  // one line is one bitmap pixel at 200 %
    QTest::keyClick(v.get(), Qt::Key_Up);
    EXPECT_EQ(v->GetViewY(), 98);
    QTest::keyClick(v.get(), Qt::Key_PageDown);
    EXPECT_EQ(v->GetViewY(), 98 + 40);
    v->VertScrollBarParams.LineIncrement = 5;
    QTest::keyClick(v.get(), Qt::Key_Down);
    EXPECT_EQ(v->GetViewY(), 138 + 10);
}

TEST(OrnelViewPaint, OutlinesAreDrawnOverThePictureAndClipped) {
    auto v = Shown(60, 50, 40, 30);
    v->SetSelectionBase(oxsbBitmap);
    v->Select(10, 10, 30, 20, oxspSet);
    TOXAnimPolygon* a = v->AnimPolygonNew(0x0000FF, 0x00FF00, false, true);
    for (TPoint p : {TPoint{2, 25}, TPoint{8, 25}, TPoint{8, 28}}) v->AnimPolygonAddPt(a, p.x, p.y);
    QImage shot = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto rgb = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    // The selection's dashes are black and white along its top edge, the pixels inside untouched.
    for (int x = 12; x < 28; ++x) EXPECT_TRUE(rgb(x, 10) == 0x000000 || rgb(x, 10) == 0xFFFFFF) << x;
    const TColor inside = v->GetBitmap()->GetPixel(20, 15);
    EXPECT_EQ(TColor(qRed(shot.pixel(20, 15))) | TColor(qGreen(shot.pixel(20, 15))) << 8 |
                  TColor(qBlue(shot.pixel(20, 15))) << 16,
              inside);
    // The other outline in its own colours (Qt's red is our 0x0000FF).
    for (int x = 3; x < 8; ++x) EXPECT_TRUE(rgb(x, 25) == 0xFF0000 || rgb(x, 25) == 0x00FF00) << x;
    v->AnimPolygonRemoveLastPoint(a);
    EXPECT_EQ(a->Points.Count(), 2);
    v->AnimPolygonDel(a);
    EXPECT_EQ(v->AnimPolygonCount(), 0);
    v->AnimPolygonDel(a);  // no longer the view's: ignored
    // At an enormous zoom the outline's segments are clipped before they are stepped.
    v->SetZoom(5e7);
    shot = v->viewport()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(OrnelViewPaint, CreatePaletteHoldsTheImagesFewColours) {
    // An image of three colours: the palette holds exactly them, red first
    // in each entry, flag byte 0; the rest of the 256 entries are unused.
    auto v = Shown(40, 30, 12, 6);
    TBitmap& b = *v->GetBitmap();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            b.SetPixel(x, y, x < 4 ? RGB2TColor(10, 20, 30) : x < 8 ? RGB2TColor(200, 0, 0) : RGB2TColor(0, 0, 255));
    const auto pal = v->_CreatePalette();
    ASSERT_EQ(pal.size(), 256u);
    auto has = [&](std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
        for (const auto& e : pal)
            if (e[0] == r && e[1] == g && e[2] == bl && e[3] == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(10, 20, 30));
    EXPECT_TRUE(has(200, 0, 0));
    EXPECT_TRUE(has(0, 0, 255));
}

TEST(OrnelViewPaint, SaveCursorShowsACursorUntilRestored) {
    auto v = Shown(40, 30, 4, 4);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    v->SaveCursor(1780);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    v->SaveCursor(1779);
    v->RestoreCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr) << "calls nest";
    v->RestoreCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    v->RestoreCursor();  // one too many does nothing
    v->SaveCursor(1780);
    v.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the view's cursors go with it";
}
