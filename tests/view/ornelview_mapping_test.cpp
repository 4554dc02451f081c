// Screen-to-bitmap mapping against the picture: at every zoom and scroll
// position, the bitmap pixel XScr2Bmp/YScr2Bmp name for a screen point (the
// viewer's pixel readout) is the pixel painted there, and a rectangle
// dragged between two screen points selects exactly the pixels the readout
// named at its two ends.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "view/viewtest.h"

using namespace ornel;

namespace {

// Pixel (x, y) encodes its own coordinates (x < 65536, y < 256).
TColor Encode(int x, int y) { return TColor((x & 0xFF) | ((x >> 8) << 8) | (y << 16)); }
int DecodeX(TColor c) { return int(c & 0xFF) | int((c >> 8) & 0xFF) << 8; }
int DecodeY(TColor c) { return int((c >> 16) & 0xFF); }

}  // namespace

TEST(OrnelViewMapping, ReadoutNamesThePaintedPixelAtEveryZoom) {
    auto v = test::ShownView(240, 180, 300, 200, Encode);
    v->SetScrollBars(ssNone);
    for (double zoom : {25.0, 33.0, 50.0, 66.6667, 100.0, 117.0, 150.0, 200.0, 250.0, 300.0, 400.0, 800.0}) {
        for (int scroll : {0, 1, 3, 7, 50}) {
            v->SetZoom(zoom);
            v->SetViewXY(scroll, scroll);
            const TBitmap& pic = v->ClientPicture();
            const TOXViewGeometry& g = v->Geometry();
            int bad = 0;
            for (int sx = g.ImageLeft(); sx < g.ImageLeft() + g.ShownWidth() && bad < 3; ++sx) {
                const int sy = g.ImageTop() + g.ShownHeight() / 2;
                const TColor c = pic.GetPixel(sx, sy);
                if (DecodeX(c) != v->XScr2Bmp(sx) || DecodeY(c) != v->YScr2Bmp(sy)) {
                    ++bad;
                    ADD_FAILURE() << "zoom " << zoom << " view " << v->GetViewX() << "," << v->GetViewY()
                                  << " screen " << sx << "," << sy << ": painted " << DecodeX(c) << ","
                                  << DecodeY(c) << ", readout " << v->XScr2Bmp(sx) << "," << v->YScr2Bmp(sy);
                }
            }
        }
    }
}

TEST(OrnelViewMapping, DraggedRectangleSpansTheReadoutsOfItsEnds) {
  // Odd and even client sizes, centred or not, with scroll bars (as the viewer has them) or without.
  for (const auto& [cw, bars, centre] : {std::tuple{240, ssNone, false}, std::tuple{241, ssBoth, true},
                                         std::tuple{240, ssBoth, true}}) {
    auto v = test::ShownView(cw, 180, 300, 200, Encode);
    v->SetScrollBars(bars);
    v->SetCenter(centre);
    v->SetMouseInteract(miSelect);
    v->SetSelectionOptions(oxsoFilled | oxsoSizeable | oxsoMoveable);
    for (double zoom : {50.0, 100.0, 117.0, 150.0, 200.0, 300.0, 400.0}) {
        for (int scroll : {0, 1, 3}) {
            v->DeSelect();
            v->SetZoom(zoom);
            v->SetViewXY(scroll, scroll);
            const TOXViewGeometry& g = v->Geometry();
            const QPoint a(g.ImageLeft() + 11, g.ImageTop() + 9);
            const QPoint b(g.ImageLeft() + std::min(131, g.ShownWidth() - 1), g.ImageTop() + std::min(101, g.ShownHeight() - 1));
            const int ax = v->XScr2Bmp(a.x()), ay = v->YScr2Bmp(a.y());
            const int bx = v->XScr2Bmp(b.x()), by = v->YScr2Bmp(b.y());
            QTest::mousePress(v->viewport(), Qt::LeftButton, {}, a);
            QTest::mouseMove(v->viewport(), QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2));
            QTest::mouseMove(v->viewport(), b);
            QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, b);
            ASSERT_TRUE(v->Selected()) << zoom;
            const TOXMask* m = v->SelectionMask();
            ASSERT_NE(m, nullptr);
            // The two corner pixels are inside, their outer neighbours outside.
            EXPECT_TRUE(m->IsPointInside(ax, ay)) << "zoom " << zoom << " scroll " << scroll;
            EXPECT_TRUE(m->IsPointInside(bx, by)) << "zoom " << zoom << " scroll " << scroll;
            EXPECT_FALSE(m->IsPointInside(ax - 1, ay)) << "zoom " << zoom << " scroll " << scroll;
            EXPECT_FALSE(m->IsPointInside(bx + 1, by)) << "zoom " << zoom << " scroll " << scroll;
            EXPECT_FALSE(m->IsPointInside(ax, ay - 1)) << "zoom " << zoom << " scroll " << scroll;
            EXPECT_FALSE(m->IsPointInside(bx, by + 1)) << "zoom " << zoom << " scroll " << scroll;
            // The inverted selection is painted over exactly the pixels inside.
            const TBitmap& pic = v->ClientPicture();
            for (int sx = g.ImageLeft(); sx < g.ImageLeft() + g.ShownWidth(); ++sx) {
                const int sy = (a.y() + b.y()) / 2;
                const int x = v->XScr2Bmp(sx), y = v->YScr2Bmp(sy);
                const TColor shown = pic.GetPixel(sx, sy) & 0xFFFFFF;
                const TColor own = Encode(x, y);
                const bool inverted = shown == (~own & 0xFFFFFF);
                if (inverted != m->IsPointInside(x, y)) {
                    ADD_FAILURE() << "client " << cw << " zoom " << zoom << " scroll " << scroll << " screen " << sx
                                  << ": pixel " << x << (inverted ? " painted inverted" : " painted plain");
                    break;
                }
            }
        }
    }
  }
}
