// The grid widget offscreen: the picture it paints (read from grab()), the
// scroll bars, keys and clicks, and playing on its own timer.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "support/testutil.h"

#include "widgets/mview/ornelmview.h"

using namespace ornel;
using ornel::test::Solid;

namespace {

QColor Q(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TEST(OrnelMView, PaintsScrollsAndSelects) {
    TOrnelMView g;
    g.SetBackground(0xFFFFFF);
    g.SetGridWidth(-1);
    g.SetScrollBars(ssVertical);
    g.resize(330, 220);
    g.show();
    QApplication::processEvents();
    const TColor colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int i = 0; i < 12; ++i) {
        g.InsertImageEx(i);
        g.SetImageEx(i, Solid(50, 25, colours[i % 3]));
    }
    g.Update();
    QApplication::processEvents();
    // 12 images of 3 or fewer columns need more than 220 pixels: a vertical bar.
    EXPECT_TRUE(g.verticalScrollBar()->isVisible());
    const int cols = (g.viewport()->width() - 4) / 104;
    EXPECT_GE(cols, 2);
    const QImage shot = g.viewport()->grab().toImage();
    // Image 0: 100 × 50 at (4, 29); image 1 beside it.
    EXPECT_EQ(shot.pixelColor(10, 40), Q(colours[0]));
    EXPECT_EQ(shot.pixelColor(10, 20), Q(0xFFFFFF));
    EXPECT_EQ(shot.pixelColor(114, 40), Q(colours[1]));
    // A click selects; the arrow keys move the selection and scroll it into view.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(120, 40));
    EXPECT_EQ(g.SelectedImage(), 1);
    QTest::keyClick(&g, Qt::Key_End);
    EXPECT_EQ(g.SelectedImage(), 11);
    EXPECT_EQ(g.GetImageVisibility(11), 2);
    EXPECT_EQ(g.verticalScrollBar()->value(), g.GetViewY());
    QTest::keyClick(&g, Qt::Key_Home);
    EXPECT_EQ(g.SelectedImage(), 0);
    EXPECT_EQ(g.GetViewY(), 0);
    // Moving the bar scrolls the grid.
    g.verticalScrollBar()->setValue(50);
    EXPECT_EQ(g.GetViewY(), 50);
}

TEST(OrnelMView, PlaysOnItsOwnTimer) {
    TOrnelMView g;
    g.resize(200, 150);
    g.show();
    for (int i = 0; i < 3; ++i) {
        g.InsertImageEx(i);
        g.SetImageEx(i, Solid(20, 20, 0x10 * (i + 1)));
        g.SetImageDelayTime(i, 30);
    }
    g.PlayLoop = false;
    g.SetPlaying(true);
    EXPECT_TRUE(g.Playing());
    QTest::qWaitFor([&] { return !g.Playing(); }, 2000);
    EXPECT_FALSE(g.Playing());
    EXPECT_EQ(g.GetDisplayMode(), mdGrid);
}
