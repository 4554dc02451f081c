// The view's picture painted without a widget: the stretched image in 24-
// and 32-bit targets, the background outside the image, the filtered image
// drawn in place of the stretch, the inverted selection, the pixel grid,
// 1-bit images, an empty bitmap, and the nearest-pixel stretch itself.
#include "core/oxviewpaint.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/oxscreen.h"
#include "host/color.h"

using namespace ornel;

namespace {

TColor Pattern(int x, int y) { return TColor(0x010203 * (x + 1) + 0x100000 * (y % 7) + 0x000040 * (y / 7)); }

TBitmap Image(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Pattern(x, y));
    return b;
}

TOXViewGeometry Geo(const TBitmap& b, int cw, int ch, double zoom, bool center = false) {
    TOXViewGeometry g;
    g.SetBitmapSize(b.Width(), b.Height());
    g.SetClientSize(cw, ch);
    g.SetFrameSize(cw, ch);
    g.SetCenter(center);
    g.SetZoomValue(zoom);
    g.Recompute();
    g.ComputeSource();
    return g;
}

TColor At(const TBitmap& b, int x, int y) { return b.GetPixel(x, y) & 0xFFFFFF; }

TBitmap Paint(const TBitmap& image, const TOXViewGeometry& g, const TOXViewPaint& p, TPixelFormat pf = pf24bit) {
    TBitmap target(g.ClientWidth(), g.ClientHeight(), pf);
    OXPaintView(target, image, g, p);
    return target;
}

}  // namespace

TEST(OxViewPaint, ExactBlocksCentredInEitherTargetFormat) {
    const TBitmap image = Image(10, 10);
    const TOXViewGeometry g = Geo(image, 100, 100, 300, true);
    ASSERT_EQ(g.ImageLeft(), 35);
    TOXViewPaint p;
    p.Background = 0x123456;
    for (TPixelFormat pf : {pf24bit, pf32bit}) {
        SCOPED_TRACE(int(pf));
        const TBitmap pic = Paint(image, g, p, pf);
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i)
                for (int k = 0; k < 9; ++k)
                    ASSERT_EQ(At(pic, 35 + 3 * i + k % 3, 35 + 3 * j + k / 3), Pattern(i, j)) << i << "," << j;
        for (TPoint q : {TPoint{34, 50}, TPoint{65, 50}, TPoint{50, 34}, TPoint{50, 65}, TPoint{0, 0}, TPoint{99, 99}})
            EXPECT_EQ(At(pic, q.x, q.y), 0x123456u) << q.x << "," << q.y;
    }
    // Scrolled at 100 %: client pixel (x, y) shows bitmap pixel (x + ViewX, y + ViewY).
    const TBitmap big = Image(120, 90);
    TOXViewGeometry s = Geo(big, 50, 40, 100);
    s.SetViewXY(30, 20);
    s.Recompute();
    s.ComputeSource();
    const TBitmap pic = Paint(big, s, p);
    for (TPoint q : {TPoint{0, 0}, TPoint{49, 39}, TPoint{17, 5}})
        EXPECT_EQ(At(pic, q.x, q.y), Pattern(q.x + 30, q.y + 20));
}

TEST(OxViewPaint, BackgroundLeavesTheImageAlone) {
    const TColor c = 0x3060C0, comp = ~c & 0xFFFFFF, face = ColorToRGB(clBtnFace), sentinel = 0xABCDEF;
    const TRect image{20, 20, 40, 40};
    struct Case {
        TOXBackgroundStyle style;
        TPoint at;
        TColor expected;
    } cases[] = {
        {oxbsSolid, {5, 50}, c},      {oxbsHorizontal, {5, 8}, c},     {oxbsHorizontal, {5, 9}, face},
        {oxbsVertical, {8, 5}, c},    {oxbsCross, {3, 3}, face},       {oxbsChessboard, {0, 0}, comp},
        {oxbsChessboard, {16, 0}, c}, {oxbsDiagonals, {10, 10}, comp}, {oxbsDiagonals, {13, 10}, c},
        {oxbsCropped, {2, 2}, face},  {oxbsCropShadow, {2, 2}, face},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.style) << " at " << k.at.x << "," << k.at.y);
        TBitmap t(64, 64, pf24bit);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) t.SetPixel(x, y, sentinel);
        OXPaintViewBackground(t, k.style, c, image);
        EXPECT_EQ(At(t, k.at.x, k.at.y), k.expected);
        // Whatever the style, nothing inside the image rectangle is painted.
        for (TPoint q : {TPoint{20, 20}, TPoint{39, 39}, TPoint{30, 25}, TPoint{39, 20}})
            EXPECT_EQ(At(t, q.x, q.y), sentinel) << q.x << "," << q.y;
        if (k.style == oxbsCropped) {  // the sunken edge just outside the image
            EXPECT_NE(At(t, image.Left - gEdgeX, 30), face);
        }
        if (k.style == oxbsCropShadow) {  // the shadow right of the image
            EXPECT_NE(At(t, image.Right + 1, image.Top + 13), face);
        }
    }
    // A system colour is resolved; its complement is of the resolved value.
    TBitmap t(32, 32, pf24bit);
    OXPaintViewBackground(t, oxbsChessboard, clBtnFace, TRect{});
    EXPECT_EQ(At(t, 0, 0), ~face & 0xFFFFFF);
    EXPECT_EQ(At(t, 16, 0), face);
}

TEST(OxViewPaint, FilteredImageReplacesTheStretch) {
    const TBitmap image = Image(20, 20);
    const TOXViewGeometry g = Geo(image, 50, 50, 150);
    ASSERT_EQ(g.DrawnWidth(), 30);
    TBitmap filtered(g.ShownWidth(), g.ShownHeight(), pf24bit);
    for (int y = 0; y < filtered.Height(); ++y)
        for (int x = 0; x < filtered.Width(); ++x) filtered.SetPixel(x, y, 0x00FF00);
    TOXViewPaint p;
    p.Background = 0x0000FF;
    p.Filtered = &filtered;
    const TBitmap pic = Paint(image, g, p);
    EXPECT_EQ(At(pic, 0, 0), 0x00FF00u);
    EXPECT_EQ(At(pic, 29, 29), 0x00FF00u);
    EXPECT_EQ(At(pic, 30, 10), 0x0000FFu);
    EXPECT_EQ(At(pic, 10, 30), 0x0000FFu);
}

TEST(OxViewPaint, SelectionInvertedAndGridLines) {
    const TBitmap image = Image(10, 10);
    const TOXViewGeometry g = Geo(image, 40, 40, 200);
    const TBitmap plain = Paint(image, g, TOXViewPaint{});
    TOXMask mask;
    mask.AllocateBits(10, 10, 1);
    mask.SetPixel(3, 4, 1);
    TOXViewPaint p;
    p.InvertMask = &mask;
    const TBitmap inv = Paint(image, g, p);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool selected = x / 2 == 3 && y / 2 == 4;
            ASSERT_EQ(At(inv, x, y), selected ? ~At(plain, x, y) & 0xFFFFFF : At(plain, x, y)) << x << "," << y;
        }
    // The grid: one inverted line per pixel boundary at 400 % and more, none below.
    const TBitmap small = Image(4, 4);
    const TOXViewGeometry g4 = Geo(small, 40, 40, 400);
    const TBitmap base = Paint(small, g4, TOXViewPaint{});
    TOXViewPaint grid;
    grid.Grid = true;
    const TBitmap lines = Paint(small, g4, grid);
    EXPECT_EQ(At(lines, 4, 2), ~At(base, 4, 2) & 0xFFFFFF);
    EXPECT_EQ(At(lines, 2, 8), ~At(base, 2, 8) & 0xFFFFFF);
    EXPECT_EQ(At(lines, 2, 2), At(base, 2, 2));
    const TOXViewGeometry g3 = Geo(small, 40, 40, 300);
    const TBitmap at300 = Paint(small, g3, TOXViewPaint{}), grid300 = Paint(small, g3, grid);
    EXPECT_EQ(std::memcmp(at300.Bits(), grid300.Bits(), std::size_t(at300.ImageSize())), 0);
}

TEST(OxViewPaint, OneBitImagesAndEmptyBitmaps) {
    // 1 is white, 0 black, most significant bit first.
    TBitmap mono(3, 1, pf1bit);
    mono.ScanLine(0)[0] = 0x40;
    const TOXViewGeometry g = Geo(mono, 10, 10, 100);
    TOXViewPaint p;
    p.Background = 0x808080;
    const TBitmap pic = Paint(mono, g, p, pf32bit);
    EXPECT_EQ(At(pic, 0, 0), 0x000000u);
    EXPECT_EQ(At(pic, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(At(pic, 2, 0), 0x000000u);
    EXPECT_EQ(At(pic, 3, 0), 0x808080u);
    // An empty bitmap: the background everywhere.
    const TBitmap empty;
    const TOXViewGeometry e = Geo(empty, 10, 10, 100);
    const TBitmap bg = Paint(empty, e, p);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(At(bg, x, y), 0x808080u);
}

TEST(OxViewPaint, StretchNearestSamplesAndClips) {
    TBitmap src(4, 1, pf24bit);
    const TColor cols[4] = {0x000011, 0x000022, 0x000033, 0x000044};
    for (int x = 0; x < 4; ++x) src.SetPixel(x, 0, cols[x]);
    struct Case {
        TRect s, d;
        TPoint at;
        TColor expected;
    } cases[] = {
        {{1, 0, 3, 1}, {0, 0, 8, 2}, {3, 1}, cols[1]},   // x × 2 / 8 → column 1 for x < 4
        {{1, 0, 3, 1}, {0, 0, 8, 2}, {4, 0}, cols[2]},   // … and column 2 from there
        {{1, 0, 3, 1}, {-4, 0, 4, 1}, {0, 0}, cols[2]},  // a destination partly outside keeps its sampling
        {{2, 0, 10, 1}, {0, 0, 8, 1}, {7, 0}, cols[3]},  // a source past the bitmap is held inside it
        {{0, 0, 4, 1}, {0, 0, 4, 1}, {2, 0}, cols[2]},   // one to one
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.d.Left << " " << k.at.x);
        for (TPixelFormat pf : {pf24bit, pf32bit}) {
            TBitmap dst(8, 2, pf);
            OXStretchNearest(src, k.s, dst, k.d);
            EXPECT_EQ(At(dst, k.at.x, k.at.y), k.expected);
        }
    }
    // Nothing is drawn outside the destination rectangle.
    TBitmap dst(8, 2, pf24bit);
    OXStretchNearest(src, TRect{0, 0, 4, 1}, dst, TRect{2, 0, 6, 1});
    EXPECT_EQ(At(dst, 1, 0), 0u);
    EXPECT_EQ(At(dst, 6, 0), 0u);
    EXPECT_EQ(At(dst, 2, 1), 0u);
    EXPECT_EQ(At(dst, 5, 0), cols[3]);
}

TEST(OxViewPaint, TransparencyShowsTheCheckerboardInPlaceOfTheBase) {
    // Three pixels read over black: transparent, half transparent (C = 200
    // read as 100), opaque; then the same over white.
    TBitmap image(3, 2, pf24bit);
    TBitmap alpha;
    alpha.Allocate(3, 2, pf8bit, false);
    for (int y = 0; y < 2; ++y) {
        image.SetPixel(0, y, 0x000000);
        image.SetPixel(1, y, 0x646464);
        image.SetPixel(2, y, 0x0000FF);
        alpha.ScanLine(y)[0] = 0;
        alpha.ScanLine(y)[1] = 128;
        alpha.ScanLine(y)[2] = 255;
    }
    const TOXViewGeometry g = Geo(image, 24, 16, 800);  // 8 × 8 client pixels a bitmap pixel
    TOXViewPaint p;
    p.Alpha = &alpha;
    p.AlphaBase = 0x000000;
    TBitmap out = Paint(image, g, p);
    // The checkerboard's 8-pixel squares: white at (0..7, 0..7), grey at (8..15, 0..7).
    EXPECT_EQ(out.GetPixel(3, 3), 0xFFFFFF);
    EXPECT_EQ(out.GetPixel(11, 3), 0xCACACA);  // 100 + 127 × 204 / 255 over a grey square
    EXPECT_EQ(out.GetPixel(19, 3), 0x0000FF);
    EXPECT_EQ(out.GetPixel(3, 11), 0xCCCCCC);
    // Read over white instead: the same picture on the screen.
    TBitmap overWhite = image;
    for (int y = 0; y < 2; ++y) {
        overWhite.SetPixel(0, y, 0xFFFFFF);
        overWhite.SetPixel(1, y, 0xE3E3E3);  // 100 + 127
    }
    p.AlphaBase = 0xFFFFFF;
    TBitmap out2 = Paint(overWhite, g, p);
    EXPECT_EQ(out2.GetPixel(3, 3), 0xFFFFFF);
    EXPECT_EQ(out2.GetPixel(3, 11), 0xCCCCCC);
    EXPECT_EQ(out2.GetPixel(11, 3), out.GetPixel(11, 3));
    // A plane of another size (the picture was edited) is not used.
    TBitmap other;
    other.Allocate(2, 2, pf8bit, false);
    p.Alpha = &other;
    EXPECT_EQ(Paint(image, g, p).GetPixel(3, 3), 0x000000);
}
