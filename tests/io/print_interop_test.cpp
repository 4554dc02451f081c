// Pages printed to PDF, read back by independent PDF readers: qpdf checks
// the structure, pdfimages lists the embedded pictures, pdftocairo renders
// the page and the pixels are compared with what was printed.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "host/bitmap.h"
#include "host/canvas.h"
#include "host/pdfcanvas.h"
#include "io/ornelio.h"
#include "host/safewrite.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

std::string SavePdf(const TPdfCanvas& pdf, const std::string& suffix) {
    const std::string name = TempPath(suffix);
    EXPECT_TRUE(OXSafeWriteFile(name, [&](TStream& s) { return pdf.SaveToStream(s); }));
    return name;
}

// Renders page 1 at `dpi` through cairo without antialiasing, so device
// pixels stay pixels (poppler's own rasteriser smooths small pictures).
TBitmap Render(const std::string& pdf, int dpi) {
    const std::string prefix = TempPath("render");
    EXPECT_EQ(RunCmd("/usr/bin/pdftocairo -png -antialias none -singlefile -r " + std::to_string(dpi) + " '" + pdf +
                     "' '" + prefix + "'"),
              0);
    TBitmap out = LoadOurs(prefix + ".png", ioPNG);
    out.SetPixelFormat(pf24bit);
    return out;
}

TBitmap Crop(const TBitmap& b, int x, int y, int w, int h) {
    TBitmap out(w, h, pf24bit);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.SetPixel(i, j, b.GetPixel(x + i, y + j));
    return out;
}

TEST(PrintInterop, PrintedImagesRenderPixelForPixelAtTheDeviceResolution) {
    struct Case {
        const char* what;
        TBitmap image;
    } cases[] = {
        {"24-bit", TestImage(120, 70)},
        {"1-bit", BlackAndWhite(120, 70)},
        {"8-bit palette", Few(120, 70, 200)},
    };
    cases[2].image.SetPixelFormat(pf8bit);
    for (Case& c : cases) {
        TOrnelIO io;
        io.SetAttachedBitmap(&c.image);
        // At 72 dpi a device pixel is a PDF point: a renderer at 72 dpi maps
        // each image pixel onto one of its pixels, from (50, 40).
        TPdfCanvas pdf(300 / 72.0, 200 / 72.0, 72, 72);
        io.PrintImagePos(pdf, 50 / 72.0, 40 / 72.0, 120 / 72.0, 70 / 72.0);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        const std::string name = SavePdf(pdf, ".pdf");
        std::string out;
        EXPECT_EQ(RunCmd("/usr/bin/qpdf --check '" + name + "'", &out), 0) << c.what << out;
        EXPECT_EQ(RunCmd("/usr/bin/pdfimages -list '" + name + "'", &out), 0);
        // The picture is embedded at its own size, not resampled.
        EXPECT_NE(out.find("120    70"), std::string::npos) << c.what << out;
        const TBitmap page = Render(name, 72);
        ASSERT_EQ(page.Width(), 300);
        ASSERT_EQ(page.Height(), 200);
        TBitmap want = c.image;
        want.SetPixelFormat(pf24bit);
        EXPECT_EQ(CompareImages(Crop(page, 50, 40, 120, 70), want), "") << c.what;
        EXPECT_EQ(page.GetPixel(49, 39), 0xFFFFFFu) << c.what;
        EXPECT_EQ(page.GetPixel(170, 110), 0xFFFFFFu) << c.what;
    }
}

// An image larger than the print tiles is one picture in the document (a
// reader that smooths picture edges would show seams between tiles), and
// still renders pixel for pixel.
TEST(PrintInterop, ImagesLargerThanATileAreOnePicture) {
    TBitmap image = TestImage(1100, 600);
    TOrnelIO io;
    io.SetAttachedBitmap(&image);
    TPdfCanvas pdf(1200 / 72.0, 700 / 72.0, 72, 72);
    io.PrintImagePos(pdf, 30 / 72.0, 20 / 72.0, 1100 / 72.0, 600 / 72.0);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    const std::string name = SavePdf(pdf, ".pdf");
    std::string out;
    ASSERT_EQ(RunCmd("/usr/bin/pdfimages -list '" + name + "'", &out), 0);
    // A heading of two lines, then one line per picture.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(out.find("1100   600"), std::string::npos) << out;
    const TBitmap page = Render(name, 72);
    EXPECT_EQ(CompareImages(Crop(page, 30, 20, 1100, 600), image), "");
}

TEST(PrintInterop, FillsLinesAndPolygonsLandWhereThePixelCanvasPutsThem) {
    TPdfCanvas pdf(2, 2, 72, 72);
    TBitmap ref(144, 144, pf24bit);
    TBitmapCanvas bmp(ref);
    bmp.FillRect(Rect(0, 0, 144, 144));
    for (TCanvas* c : {static_cast<TCanvas*>(&pdf), static_cast<TCanvas*>(&bmp)}) {
        c->Brush = TBrush{0x2040C0, bsSolid};
        c->FillRect(Rect(10, 10, 60, 40));
        c->Brush = TBrush{0x008000, bsSolid};
        c->Pen = TPen{0x000000, 1, psClear, pmCopy};
        c->Polygon({{80, 10}, {130, 10}, {105, 60}});
        c->Pen = TPen{0x0000FF, 1, psSolid, pmCopy};
        c->Line(10, 100, 130, 100);
        c->Brush = TBrush{0x000000, bsCross};
        c->FillRect(Rect(16, 112, 64, 136));
    }
    const std::string name = SavePdf(pdf, ".pdf");
    const TBitmap page = Render(name, 72);
    ASSERT_EQ(page.Width(), 144);
    // Interiors are exact; edges may fall one pixel either way.
    EXPECT_EQ(page.GetPixel(30, 25), 0x2040C0u);
    EXPECT_EQ(page.GetPixel(105, 20), 0x008000u);
    EXPECT_EQ(page.GetPixel(70, 100), 0x0000FFu);
    EXPECT_EQ(page.GetPixel(70, 96), 0xFFFFFFu);
    int differ = 0;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 144; ++x) differ += page.GetPixel(x, y) != ref.GetPixel(x, y);
    // The shapes cover about 3,300 pixels; their outlines are a few hundred.
    EXPECT_LT(differ, 400);
    // The hatch: lines every 8 pixels, as on the pixel canvas.
    EXPECT_EQ(page.GetPixel(24, 120), 0u);
    EXPECT_EQ(page.GetPixel(27, 123), 0xFFFFFFu);
}

TEST(PrintInterop, DocumentsWithSeveralPagesAndATitle) {
    TBitmap image = TestImage(40, 30);
    TOrnelIO io;
    io.SetAttachedBitmap(&image);
    TPdfCanvas pdf(8.5, 11, 300, 300);
    pdf.Title = "Grüße «test» (1)";
    io.PrintImage(pdf, 0.5, 0.5, 0.5, 0.5, oxvpTOP, oxhpLEFT, oxsFITTOPAGE, 0, 0);
    pdf.NewPage();
    io.PrintImage(pdf, 1, 1, 1, 1, oxvpBOTTOM, oxhpRIGHT, oxsNORMAL, 0, 0);
    ASSERT_FALSE(io.Aborting);
    const std::string name = SavePdf(pdf, ".pdf");
    std::string out;
    ASSERT_EQ(RunCmd("/usr/bin/pdfinfo '" + name + "'", &out), 0);
    EXPECT_NE(out.find("Pages:           2"), std::string::npos) << out;
    EXPECT_NE(out.find("Grüße «test» (1)"), std::string::npos) << out;
    EXPECT_NE(out.find("612 x 792 pts (letter)"), std::string::npos) << out;
    EXPECT_EQ(RunCmd("/usr/bin/qpdf --check '" + name + "'", &out), 0) << out;
}

TEST(PrintInterop, TheToolPrintsOnePageCentredInItsMargins) {
    const std::string in = TempPath(".ppm"), pdf = TempPath(".pdf");
    TBitmap image = TestImage(288, 144);
    WritePPMForTest(in, image);
    ASSERT_EQ(RunCmd(std::string(ORNEL_CLI) + " print '" + in + "' '" + pdf +
                     "' --paper 5x3in --margins 0.25 --size 4x2in --pos right,bottom --dpi 72"),
              0);
    // One point per image pixel, the image's bottom right corner a quarter
    // inch from the paper's: it starts at 0.75 in, 54 points.
    const TBitmap page = Render(pdf, 72);
    ASSERT_EQ(page.Width(), 360);
    ASSERT_EQ(page.Height(), 216);
    EXPECT_EQ(CompareImages(Crop(page, 54, 54, 288, 144), image), "");
    EXPECT_EQ(page.GetPixel(53, 53), 0xFFFFFFu);
    std::string out;
    EXPECT_EQ(RunCmd("/usr/bin/qpdf --check '" + pdf + "'", &out), 0) << out;

    struct Usage {
        const char* args;
    } bad[] = {{"print"},
               {"print a.ppm"},
               {"print a.ppm b.png"},
               {"print a.ppm b.pdf --size big"},
               {"print a.ppm b.pdf --pos middle"},
               {"print a.ppm b.pdf --margins 1,2"},
               {"print a.ppm b.pdf --gamma 0"},
               {"print a.ppm b.pdf --paper B9"},
               {"print a.ppm b.pdf --margins 3in --paper 4x3in"},
               {"print a.ppm b.pdf --dpi 0"}};
    for (const Usage& u : bad) EXPECT_EQ(RunCmd(std::string(ORNEL_CLI) + " " + u.args), 2) << u.args;
    EXPECT_EQ(RunCmd(std::string(ORNEL_CLI) + " print /nonexistent.ppm '" + pdf + "'"), 1);
}

}  // namespace
