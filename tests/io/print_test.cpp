// Printing: placement on the page, the pixels a page canvas receives, the
// gamma table, the preview page and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/oxscreen.h"
#include "host/bitmap.h"
#include "host/canvas.h"
#include "host/pdfcanvas.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;

namespace {

// NaN compares false with everything, so `g > 0` is false for it: the gamma test expects no
// correction from it, and as a resolution it must be refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every test starts with a 200 × 100 picture at 100 × 50 dpi, so at its own size it is 2 × 2
// inches.
struct Printing : ::testing::Test {
    TBitmap image = ornel::test::TestImage(200, 100);
    TOrnelIO io;
    void SetUp() override {
        io.SetAttachedBitmap(&image);
        io.Params.DpiX = 100;
        io.Params.DpiY = 50;
    }
    // The tests take a fresh canvas's default brush as white: every pixel that nothing prints on
    // is expected to read 0xFFFFFF.
    TBitmap WhitePage(int w, int h) {
        TBitmap page(w, h, pf24bit);
        TBitmapCanvas c(page);
        c.FillRect(Rect(0, 0, w, h));
        return page;
    }
    // `source` printed on a white w × h page at `dpi` (inches as PrintImagePosEx takes them).
    TBitmap PrintOnPage(TBitmap& source, int w, int h, double dpi, double x, double y, double width, double height,
                        double gamma = 1) {
        // The fixture's picture is replaced by `source` for the rest of the test.
        io.SetAttachedBitmap(&source);
        TBitmap page = WhitePage(w, h);
        TBitmapCanvas canvas(page);
        io.PrintImagePosEx(canvas, dpi, dpi, x, y, width, height, gamma);
        // EXPECT rather than ASSERT, so the page is still returned after a refusal.
        EXPECT_FALSE(io.Aborting) << io.AbortReason();
        return page;
    }
};

TEST_F(Printing, PlacementBySizeAndPosition) {
    // Page 8.5 × 11 in, margins 1, 0.5, 1.5, 0.5: free area 6 × 10 in.
    struct Case {
        TOXSize size;
        TOXHorizontalPos h;
        TOXVerticalPos v;
        double x, y, w, h_;
    } cases[] = {
        // The image's own size: 200 px at 100 dpi, 100 px at 50 dpi.
        {oxsNORMAL, oxhpLEFT, oxvpTOP, 1, 0.5, 2, 2},
        {oxsNORMAL, oxhpCENTER, oxvpCENTER, 1 + 2, 0.5 + 4, 2, 2},
        {oxsNORMAL, oxhpRIGHT, oxvpBOTTOM, 1 + 4, 0.5 + 8, 2, 2},
        // At 200 dpi the image is 1 × 0.5 in; scaled by min(10 / 0.5, 6 / 1) = 6.
        {oxsFITTOPAGE, oxhpLEFT, oxvpCENTER, 1, 0.5 + (10 - 3) / 2.0, 6, 3},
        {oxsFITTOPAGESTRETCH, oxhpRIGHT, oxvpTOP, 1, 0.5, 6, 10},
        {oxsSPECIFIEDSIZE, oxhpCENTER, oxvpBOTTOM, 1 + 2.5, 0.5 + 10 - 2, 1, 2},
    };
    for (const Case& c : cases) {
        TOXPrintPlacement at;
        // The two 200s are the device resolution, and the trailing 1, 2 are the specified width
        // and height in inches. Centring takes half the slack: the free width of 6 in minus 2
        // leaves 4, so x = 1 + 2. The free height of 10 in minus 2 leaves 8, so y = 0.5 + 4.
        ASSERT_TRUE(io.PrintPlacement(200, 200, 8.5, 11, 1, 0.5, 1.5, 0.5, c.v, c.h, c.size, 1, 2, at));
        EXPECT_DOUBLE_EQ(at.X, c.x) << c.size << c.h << c.v;
        EXPECT_DOUBLE_EQ(at.Y, c.y) << c.size << c.h << c.v;
        EXPECT_DOUBLE_EQ(at.Width, c.w) << c.size;
        EXPECT_DOUBLE_EQ(at.Height, c.h_) << c.size;
    }
}

TEST_F(Printing, NormalSizeTakesTheSystemResolutionForAnAxisWithoutOne) {
    // The width stays 200 / 100 = 2 in. With DpiY at 0, the 100 rows are divided by the system's
    // vertical resolution instead.
    io.Params.DpiY = 0;
    TOXPrintPlacement at;
    ASSERT_TRUE(io.PrintPlacement(300, 300, 8.5, 11, 0, 0, 0, 0, oxvpTOP, oxhpLEFT, oxsNORMAL, 0, 0, at));
    EXPECT_DOUBLE_EQ(at.Width, 2);
    EXPECT_DOUBLE_EQ(at.Height, 100.0 / gSystemDPIY);
}

TEST_F(Printing, EachSourcePixelBecomesItsDeviceBlock) {
    TBitmap small = ornel::test::TestImage(4, 2);
    // 10 dpi: at (1, 1) in, 0.8 × 0.4 in → device (10, 10), 8 × 4: 2 × 2 blocks.
    const TBitmap page = PrintOnPage(small, 30, 20, 10, 1, 1, 0.8, 0.4);
    // The whole page is scanned, so a stray pixel outside the 8 × 4 block fails too. (x − 10) / 2
    // maps each device pixel back to the source pixel whose 2 × 2 block it belongs to.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 10 && x < 18 && y >= 10 && y < 14;
            const TColor want = inside ? small.GetPixel((x - 10) / 2, (y - 10) / 2) : 0xFFFFFF;
            ASSERT_EQ(page.GetPixel(x, y), want) << x << "," << y;
        }
}

TEST_F(Printing, ImagesLargerThanATileArriveWithoutSeams) {
    TBitmap big = ornel::test::TestImage(1100, 600);
    // 11 × 6 in at 100 dpi is exactly one device pixel per source pixel, so any seam between tiles
    // shows up as a mismatch.
    EXPECT_EQ(ornel::test::CompareImages(PrintOnPage(big, 1100, 600, 100, 0, 0, 11, 6), big), "");
}

TEST_F(Printing, GammaTableAndTheValuesThatMeanNoCorrection) {
    TBitmap grey(2, 1, pf24bit);
    grey.SetPixel(0, 0, 0x404040);
    grey.SetPixel(1, 0, 0xC08020);
    // The expected channel value for gamma g is 255 · (v / 255)^(1/g), rounded. For 0x40 and 2.2:
    // 64 / 255 ≈ 0.251, and 0.251^0.4545 ≈ 0.534, which gives 136.
    auto mapped = [](int v, double g) { return int(std::lround(255 * std::pow(v / 255.0, 1 / g))); };
    for (double g : {2.2, 0.5, 1.0, 0.0, -1.0, kNaN}) {
        // A 2 × 1 page at 1 dpi, printed 2 × 1 in: each source pixel lands on exactly one device
        // pixel.
        const TBitmap page = PrintOnPage(grey, 2, 1, 1, 0, 0, 2, 1, g);
        // Zero, negative, NaN and exactly 1 all print the source bytes unchanged.
        const bool corrects = g > 0 && g != 1;
        const TColor p = page.GetPixel(0, 0), q = page.GetPixel(1, 0);
        EXPECT_EQ(int(p & 0xFF), corrects ? mapped(0x40, g) : 0x40) << g;
        EXPECT_EQ(int((q >> 16) & 0xFF), corrects ? mapped(0xC0, g) : 0xC0) << g;
        EXPECT_EQ(int(q & 0xFF), corrects ? mapped(0x20, g) : 0x20) << g;
    }
}

TEST_F(Printing, OneBitImagesPrintTheirOwnColours) {
    TBitmap bw = ornel::test::BlackAndWhite(16, 8);
    // At 1 dpi, 16 × 8 in is one device pixel per source pixel, so the comparison is exact.
    EXPECT_EQ(ornel::test::CompareImages(PrintOnPage(bw, 16, 8, 1, 0, 0, 16, 8), bw), "");
    // A 1-bit image with another palette goes through 24 bits.
    bw.SetPalette({TRGBQuad{0, 0, 255, 0}, TRGBQuad{0, 255, 0, 0}});
    EXPECT_EQ(ornel::test::CompareImages(PrintOnPage(bw, 16, 8, 1, 0, 0, 16, 8), bw), "");
}

TEST_F(Printing, RefusalsLeaveTheCanvasAlone) {
    struct Case {
        const char* what;
        double dpi, x, w;
    } cases[] = {
        {"resolution 0", 0, 0, 1},
        {"negative resolution", -300, 0, 1},
        {"not a number", kNaN, 0, 1},
        {"infinite position", 300, INFINITY, 1},
        {"less than a device pixel", 300, 0, 0.001},
        {"zero width", 300, 0, 0},
        {"beyond the device", 300, 1e12, 1},
    };
    // Each refusal must set Aborting, give a reason and draw nothing. 0.001 in at 300 dpi is 0.3
    // of a device pixel, and 1e12 in is 3e14 device pixels.
    for (const Case& c : cases) {
        TBitmap page = WhitePage(8, 8);
        TBitmapCanvas canvas(page);
        io.PrintImagePosEx(canvas, c.dpi, c.dpi, c.x, 0, c.w, 1);
        EXPECT_TRUE(io.Aborting) << c.what;
        EXPECT_FALSE(io.AbortReason().empty()) << c.what;
        EXPECT_EQ(page.GetPixel(0, 0), 0xFFFFFFu) << c.what;
    }
    TOXPrintPlacement at;
    // Margins of 4 and 4 on an 8 in wide page leave no free width, so fit-to-page has nothing to
    // fit into.
    EXPECT_FALSE(io.PrintPlacement(300, 300, 8, 10, 4, 0, 4, 0, oxvpTOP, oxhpLEFT, oxsFITTOPAGE, 0, 0, at));
    EXPECT_TRUE(io.Aborting);
    // A specified width of 0 is refused as well.
    EXPECT_FALSE(io.PrintPlacement(300, 300, 8, 10, 0, 0, 0, 0, oxvpTOP, oxhpLEFT, oxsSPECIFIEDSIZE, 0, 2, at));
    // An empty bitmap gives nothing to print, so printing it aborts.
    TBitmap none;
    io.SetAttachedBitmap(&none);
    TBitmap page = WhitePage(8, 8);
    TBitmapCanvas canvas(page);
    io.PrintImagePos(canvas, 0, 0, 1, 1);
    EXPECT_TRUE(io.Aborting);
}

TEST_F(Printing, PreviewIsTheScaledPageWithDashedInvertedMargins) {
    // 0x336699 inverted within 24 bits is 0xCC9966. Pixels on the outline must be one or the
    // other.
    const TColor ink = 0x336699, inverted = ~ink & 0xFFFFFF;
    TBitmap flat(200, 100, pf24bit);
    TBitmapCanvas fill(flat);
    fill.Brush.Color = ink;
    fill.FillRect(Rect(0, 0, 200, 100));
    io.SetAttachedBitmap(&flat);
    // A Letter page at 300 dpi is 2550 × 3300 device pixels; in 260 × 340
    // the scale is min(255 / 25.5, 335 / 33) = 10 %: 255 × 330 at 30 dpi.
    TPdfCanvas printer(8.5, 11, 300, 300);
    TBitmap preview;
    io.PreviewPrintImage(preview, 260, 340, printer, 1, 1, 1, 1, oxvpTOP, oxhpLEFT, oxsFITTOPAGESTRETCH, 0, 0);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    // 255 = 2550 · 10 % and 330 = 3300 · 10 %.
    ASSERT_EQ(preview.Width(), 255);
    ASSERT_EQ(preview.Height(), 330);
    EXPECT_EQ(preview.PixelFormat(), pf24bit);
    // The image fills the free area, (30, 30) to (225, 300); the paper around it is white.
    EXPECT_EQ(preview.GetPixel(29, 29), 0xFFFFFFu);
    // With 1 in margins at 30 dpi, the free area ends 30 px before the right and bottom edges: 255
    // − 30 = 225 and 330 − 30 = 300. This pixel lies just outside the image.
    EXPECT_EQ(preview.GetPixel(225, 300), 0xFFFFFFu);
    EXPECT_EQ(preview.GetPixel(100, 150), ink);
    // The margin outline, dashed and inverting, runs along the free area's edges.
    for (int edge = 0; edge < 2; ++edge) {
        int on = 0, off = 0, other = 0;
        // Edge 0 is the top line y = 30 for x from 30 to 224, and edge 1 is the left line x = 30
        // for y from 30 to 299. Finding both colours and nothing else shows a dashed line that
        // inverts what it crosses.
        for (int k = 30; k < (edge ? 300 : 225); ++k) {
            const TColor c = edge ? preview.GetPixel(30, k) : preview.GetPixel(k, 30);
            on += c == inverted;
            off += c == ink;
            other += c != inverted && c != ink;
        }
        EXPECT_GT(on, 0) << edge;
        EXPECT_GT(off, 0) << edge;
        EXPECT_EQ(other, 0) << edge;
    }

    TBitmap tooSmall;
    // By the scale rule above, a preview only 5 pixels wide leaves no width for the page. It is
    // refused and the bitmap stays empty.
    io.PreviewPrintImage(tooSmall, 5, 300, printer, 1, 1, 1, 1, oxvpTOP, oxhpLEFT, oxsFITTOPAGE, 0, 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(tooSmall.Empty());
}

}  // namespace
