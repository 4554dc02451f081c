// Qt adapters: QImage views of bitmap rows, the QPainter canvas against the
// software canvas, the clipboard bridge, cursors.
#include "widgets/qt/oxqthost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "core/oxviewpaint.h"
#include "proc/oxdib.h"

using namespace ornel;

namespace {
// Red is x·37 mod 256, green is y·53 mod 256 and blue is fixed at 0x40, so neighbouring pixels
// differ. For example, (2, 1) gives red 74 and green 53, that is 0x40354A. bottomUp chooses the
// row order.
TBitmap Sample(int w, int h, bool bottomUp = true) {
    TBitmap b;
    b.Allocate(w, h, pf24bit, bottomUp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, TColor((x * 37) & 0xFF) | TColor((y * 53) & 0xFF) << 8 | 0x400000);
    return b;
}
// Packs a Qt RGB value into TColor with red in the low byte, the layout that GetPixel returns.
TColor FromQ(QRgb v) { return TColor(qRed(v)) | TColor(qGreen(v)) << 8 | TColor(qBlue(v)) << 16; }
}  // namespace

TEST(OxQtHost, WrappedRowsAreTheBitmapsOwn) {
    // Top-down rows are needed here; the bottom-up case is expected to give a null image below.
    TBitmap b = Sample(7, 5, false);
    const QImage img = OXWrapBitmap(b);
    ASSERT_FALSE(img.isNull());
    // The QImage points at the bitmap's own rows, so the bitmap must outlive img.
    EXPECT_EQ(img.constBits(), b.Bits());  // no copy
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(FromQ(img.pixel(x, y)), b.GetPixel(x, y));
    // Bottom-up rows and other formats cannot be wrapped; the copying helpers handle every bitmap.
    EXPECT_TRUE(OXWrapBitmap(Sample(3, 3, true)).isNull());
    // The 1-bit bitmap is 9 pixels wide, so rows do not end on a byte boundary. It goes through
    // the copying conversion.
    TBitmap mono(9, 2, pf1bit);
    mono.SetPixel(3, 1, 0xFFFFFF);
    const QImage q = OXQImageFromBitmap(mono);
    EXPECT_EQ(FromQ(q.pixel(3, 1)), 0xFFFFFFu);
    EXPECT_EQ(FromQ(q.pixel(2, 1)), 0u);
    // Round trip bitmap → QImage → bitmap; the far corner (5, 3) must come back unchanged.
    const TBitmap back = OXBitmapFromQImage(OXQImageFromBitmap(Sample(6, 4)));
    EXPECT_EQ(back.GetPixel(5, 3), Sample(6, 4).GetPixel(5, 3));
}

TEST(OxQtHost, QtCanvasStretchesAsTheSoftwareCanvas) {
    const TBitmap src = Sample(5, 3);
    struct {
        TRect dest;
    } cases[] = {{{0, 0, 17, 11}}, {{3, 2, 8, 5}}, {{-4, -2, 30, 20}}, {{10, 1, 12, 19}}};
    for (auto c : cases) {
        TBitmap soft(24, 16, pf24bit);
        soft.Canvas().StretchDraw(c.dest, src);
        QImage img(24, 16, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            TQtCanvas canvas(p, img.size());
            canvas.StretchDraw(c.dest, src);
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) ASSERT_EQ(FromQ(img.pixel(x, y)), soft.GetPixel(x, y)) << x << "," << y;
    }
    // Fills and inversion.
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    TQtCanvas canvas(p, img.size());
    canvas.Brush.Color = 0x0000FF;
    canvas.FillRect(TRect{0, 0, 5, 5});
    // (4, 4) lies in both rectangles: blue 0x0000FF inverted gives 0xFFFF00. (6, 6) is only
    // inverted, so white becomes 0. (9, 9) is in neither and stays white.
    canvas.InvertRect(TRect{3, 3, 8, 8});
    p.end();
    EXPECT_EQ(FromQ(img.pixel(1, 1)), 0x0000FFu);
    EXPECT_EQ(FromQ(img.pixel(4, 4)), 0xFFFF00u);
    EXPECT_EQ(FromQ(img.pixel(6, 6)), 0u);
    EXPECT_EQ(FromQ(img.pixel(9, 9)), 0xFFFFFFu);
}

TEST(OxQtHost, CanvasPolygonsTextAndRasterCopies) {
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    TQtCanvas canvas(p, img.size());
    canvas.Pen.Style = psClear;
    canvas.Brush.Color = 0x0000FF;
    // Nested squares wound the same way: a hole by even-odd only.
    const std::vector<std::vector<TPoint>> squares = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                                                      {{5, 5}, {15, 5}, {15, 15}, {5, 15}}};
    // Both squares are wound the same way, so even-odd leaves the inner square white at (10, 10).
    // Winding fills it, which (40, 10) checks.
    canvas.PolyPolygon(squares, frEvenOdd);
    canvas.Brush.Color = 0xFF0000;
    canvas.PolyPolygon({{{30, 0}, {50, 0}, {50, 20}, {30, 20}}, {{35, 5}, {45, 5}, {45, 15}, {35, 15}}}, frWinding);
    // A 2 × 1 bitmap copied stretched, then text.
    TBitmap src(2, 1, pf24bit);
    src.SetPixel(0, 0, 0x00FF00);
    src.SetPixel(1, 0, 0x000000);
    // One row of two pixels stretched to 20 × 10: x 0..9 takes the green pixel and x 10..19 the
    // black one, hence (5, 35) and (15, 35).
    canvas.StretchBlt(TRect{0, 30, 20, 40}, &src, TRect{0, 0, 2, 1}, 0xCC);
    canvas.Font.Height = -12;
    canvas.TextOut(25, 25, "Mm");
    p.end();
    EXPECT_EQ(FromQ(img.pixel(2, 2)), 0x0000FFu);
    EXPECT_EQ(FromQ(img.pixel(10, 10)), 0xFFFFFFu);
    EXPECT_EQ(FromQ(img.pixel(40, 10)), 0xFF0000u);
    EXPECT_EQ(FromQ(img.pixel(5, 35)), 0x00FF00u);
    EXPECT_EQ(FromQ(img.pixel(15, 35)), 0x000000u);
    // Text drawn at (25, 25) must leave more than ten non-white pixels in the region around it.
    int ink = 0;
    for (int y = 22; y < 40; ++y)
        for (int x = 24; x < 60; ++x) ink += FromQ(img.pixel(x, y)) != 0xFFFFFFu;
    EXPECT_GT(ink, 10);
}

TEST(OxQtHost, ClipboardBridgeCarriesPackedDIBs) {
    TQtClipboard clip;
    const TBitmap b = Sample(11, 6);
    // Packs the bitmap into a DIB block, passes it through the clipboard and unpacks it; every
    // pixel must survive.
    clip.SetDIB(_CopyBitmaptoDIB(b, 0, 0, 11, 6));
    ASSERT_TRUE(clip.HasDIB());
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(clip.GetDIB(dib));
    TBitmap out;
    ASSERT_NE(_CopyDIB2Bitmap(dib.data(), dib.size(), out), 0);
    ASSERT_EQ(out.Width(), 11);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(out.GetPixel(x, y), b.GetPixel(x, y));
    // A damaged block puts nothing on the clipboard.
    clip.Clear();
    // A three-byte block is refused, so after Clear the clipboard still has no DIB.
    clip.SetDIB({1, 2, 3});
    EXPECT_FALSE(clip.HasDIB());
}

TEST(OxQtHost, CursorNumbers) {
    EXPECT_EQ(OXCursor(1785).shape(), Qt::CrossCursor);
    EXPECT_EQ(OXCursor(1790).shape(), Qt::SizeAllCursor);
    EXPECT_EQ(OXCursor(1787).shape(), Qt::SizeVerCursor);
    for (int n : {1778, 1779, 1781, 1783}) EXPECT_EQ(OXCursor(n).shape(), Qt::BitmapCursor) << n;
    // A number outside those handled above gives the arrow cursor.
    EXPECT_EQ(OXCursor(5).shape(), Qt::ArrowCursor);
}
