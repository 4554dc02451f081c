// Printing through Qt: a QPrinter writing a PDF file, read back by
// independent PDF tools.
#include "widgets/qt/ornelprint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <gtest/gtest.h>

#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

TEST(OxQtPrint, APageOnAQPrinterHoldsThePictureAtItsOwnResolution) {
    TBitmap image(60, 40, pf24bit);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) image.SetPixel(x, y, x < 30 ? 0x0000C0 : 0xC00000);
    TOrnelIO io;
    io.SetAttachedBitmap(&image);

    const std::string pdf = TempPath(".pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    std::string why;
    ASSERT_TRUE(OXPrintOnPrinter(io, printer, TOXPrintOptions{}, &why)) << why;

    std::string out;
    ASSERT_EQ(RunCmd("/usr/bin/pdfinfo '" + pdf + "'", &out), 0);
    EXPECT_NE(out.find("Pages:           1"), std::string::npos) << out;
    EXPECT_NE(out.find("842 x 595"), std::string::npos) << out;
    // Not resampled to the printer's resolution on the way.
    ASSERT_EQ(RunCmd("/usr/bin/pdfimages -list '" + pdf + "'", &out), 0);
    EXPECT_NE(out.find("60    40"), std::string::npos) << out;

    // Fitted into A4 landscape less half-inch margins (10.69 × 7.27 in):
    // 7.27 in high, 10.9 in wide would not fit, so 10.69 × 7.13 in, centred.
    const std::string png = TempPath("page");
    ASSERT_EQ(RunCmd("/usr/bin/pdftocairo -png -singlefile -r 36 '" + pdf + "' '" + png + "'"), 0);
    TBitmap page = LoadOurs(png + ".png", ioPNG);
    page.SetPixelFormat(pf24bit);
    ASSERT_EQ(page.Width(), 421);
    ASSERT_EQ(page.Height(), 298);
    EXPECT_EQ(page.GetPixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(page.GetPixel(page.Width() / 4, page.Height() / 2), 0x0000C0u);
    EXPECT_EQ(page.GetPixel(3 * page.Width() / 4, page.Height() / 2), 0xC00000u);
    // The half-inch margins (18 pixels at 36 dpi) stay white at the sides.
    EXPECT_EQ(page.GetPixel(10, page.Height() / 2), 0xFFFFFFu);
    EXPECT_EQ(page.GetPixel(page.Width() - 10, page.Height() / 2), 0xFFFFFFu);
    EXPECT_NE(page.GetPixel(22, page.Height() / 2), 0xFFFFFFu);
}

TEST(OxQtPrint, RefusalsComeBackWithTheComponentsReason) {
    TBitmap none;
    TOrnelIO io;
    io.SetAttachedBitmap(&none);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(TempPath(".pdf")));
    std::string why;
    EXPECT_FALSE(OXPrintOnPrinter(io, printer, TOXPrintOptions{}, &why));
    EXPECT_FALSE(why.empty());
}
