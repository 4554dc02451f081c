// Metafile import: pixels of each family of drawing records, the size rules
// of ImportMetafile, detection and dispatch, and damaged files refused.
#include <gtest/gtest.h>

#include "codecs/metafile/metafile.h"
#include "core/oxscreen.h"
#include "host/canvas.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "support/metafile.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

constexpr std::uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kBlack = 0, kWhite = 0xFFFFFF;

// Imports a metafile written to a temporary file at its own size.
struct Imported {
    TBitmap bmp;
    TOrnelIO io;
    explicit Imported(const std::string& data, int w = -1, int h = -1, const std::string& ext = ".wmf") {
        io.SetAttachedBitmap(&bmp);
        io.SetBackground(0xFFFFFF);
        const std::string name = TempPath(ext);
        WriteFile(name, data);
        io.ImportMetafile(name, w, h);
    }
    TColor At(int x, int y) const { return ColorToRGB(bmp.GetPixel(x, y)); }
};

// The colours expected at some pixels of an imported picture.
struct Probe {
    int x, y;
    TColor colour;
};
void ExpectColours(const Imported& m, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) EXPECT_EQ(m.At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

// A 100 × 100 placeable picture whose logical units are pixels (bitmap 99 × 99).
std::string Picture(const WmfWriter& w) { return w.Build(true, 0, 0, 100, 100, 96); }

// Null pen, solid brush of `color` in slots 0 and 1.
WmfWriter Filled(std::uint32_t color) {
    WmfWriter w;
    w.Pen(5, 0, 0).Select(0).Brush(0, color).Select(1);
    return w;
}

}  // namespace

TEST(Metafile, FilledRectangleCoversExactlyItsHalfOpenBox) {
    WmfWriter w = Filled(kRed);
    w.Rectangle(10, 20, 30, 25);
    Imported m(Picture(w));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    ASSERT_EQ(m.bmp.Width(), 99);
    ASSERT_EQ(m.bmp.Height(), 99);
    int red = 0;
    for (int y = 0; y < 99; ++y)
        for (int x = 0; x < 99; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
            EXPECT_EQ(m.At(x, y), inside ? TColor(kRed) : TColor(kWhite)) << x << "," << y;
            red += inside;
        }
    EXPECT_EQ(red, 100);
}

TEST(Metafile, PolyPolygonFollowsTheFillMode) {
    // Two squares, one inside the other, wound the same way: a hole by the
    // alternate rule, filled by the winding rule.
    const std::string pp =
        PolyPolygonParams({{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    for (int mode : {1, 2}) {
        WmfWriter w = Filled(kBlue);
        w.Words(0x0106, {mode}).Bytes(0x0538, pp);
        Imported m(Picture(w));
        ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
        EXPECT_EQ(m.At(20, 50), TColor(kBlue));
        EXPECT_EQ(m.At(50, 50), mode == 1 ? TColor(kWhite) : TColor(kBlue)) << "mode " << mode;
        EXPECT_EQ(m.At(95, 50), TColor(kWhite));
    }
}

TEST(Metafile, EllipseFillsInsideOnly) {
    WmfWriter w = Filled(kRed);
    w.Ellipse(10, 20, 90, 80);
    Imported m(Picture(w));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{50, 50}, {12, 50}, {87, 50}, {50, 22}, {50, 77}})
        EXPECT_EQ(m.At(x, y), TColor(kRed)) << x << "," << y;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{14, 24}, {86, 76}, {8, 50}, {50, 18}, {50, 82}})
        EXPECT_EQ(m.At(x, y), TColor(kWhite)) << x << "," << y;
}

TEST(Metafile, PenWidthsAndArcs) {
    // A 5-pixel black line across, then a 1-pixel one, and a red arc (upper half).
    WmfWriter w;
    w.Pen(0, 5, kBlack).Select(0).Words(0x0214, {30, 10}).Words(0x0213, {30, 90});
    w.Pen(0, 1, kBlack).Select(1).Words(0x0214, {60, 10}).Words(0x0213, {60, 90});
    w.Pen(0, 1, kRed).Select(2).Words(0x0817, {50, 10, 50, 90, 90, 90, 10, 10});
    Imported m(Picture(w));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    for (int y = 26; y <= 34; ++y) EXPECT_EQ(m.At(50, y), (y >= 28 && y <= 32) ? TColor(kBlack) : TColor(kWhite)) << y;
    ExpectColours(m, {{50, 59, kWhite}, {50, 60, kBlack}, {50, 61, kWhite}});
    // The arc runs counterclockwise from the right end over the top: red at
    // the top of the circle, nothing at its bottom.
    bool top = false, bottom = false;
    for (int y = 8; y <= 12; ++y) top |= m.At(50, y) == TColor(kRed);
    for (int y = 86; y <= 91; ++y) bottom |= m.At(50, y) == TColor(kRed);
    EXPECT_TRUE(top);
    EXPECT_FALSE(bottom);
}

TEST(Metafile, ClippingRectangles) {
    WmfWriter w = Filled(kRed);
    w.Words(0x0416, {100, 50, 0, 0});  // IntersectClipRect(0, 0, 50, 100)
    w.Words(0x0415, {100, 20, 0, 0});  // ExcludeClipRect(0, 0, 20, 100): a whole side
    w.Rectangle(0, 0, 100, 100);
    w.Words(0x012C, {0});  // clip region reset
    w.Brush(0, kBlue).Select(2).Rectangle(0, 90, 100, 100);
    Imported m(Picture(w));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    ExpectColours(m, {{10, 10, kWhite}, {20, 10, kRed}, {49, 10, kRed}, {50, 10, kWhite}, {80, 95, kBlue}});
}

TEST(Metafile, WindowMappingAndSavedStates) {
    // The window is 1000 units over the 100-pixel picture; a saved state
    // keeps it while a smaller window is used, and RestoreDC brings it back.
    WmfWriter w = Filled(kRed);
    w.Words(0x0103, {8}).Words(0x020B, {0, 0}).Words(0x020C, {1000, 1000});
    w.Rectangle(100, 100, 300, 200);  // 10..30, 10..20
    w.Words(0x001E, {});              // SaveDC
    w.Words(0x020C, {500, 500}).Brush(0, kBlue).Select(2);
    w.Rectangle(100, 300, 200, 400);  // 20..40, 60..80
    w.Words(0x0127, {-1});            // RestoreDC(-1)
    w.Rectangle(600, 600, 700, 700);  // red again, 60..70
    Imported m(Picture(w));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    ExpectColours(
        m, {{10, 10, kRed}, {29, 19, kRed}, {30, 20, kWhite}, {25, 70, kBlue}, {65, 65, kRed}, {75, 75, kWhite}});
}

TEST(Metafile, IsotropicMappingTakesTheSmallerScale) {
    // The 100 × 100 viewport under a window of another shape: both axes take
    // the smaller of the two scales, so the picture keeps its proportions.
    const struct {
        const char* name;
        int windowW, windowH;
        std::vector<Probe> expect;
    } cases[] = {
        // A wide window (200 × 100): half scale, the top half of the picture.
        {"wide", 200, 100, {{5, 5, kRed}, {45, 20, kRed}, {60, 30, kBlue}, {98, 49, kBlue}, {50, 50, kWhite},
                            {10, 80, kWhite}}},
        // A tall window (100 × 200): half scale, the left half.
        {"tall", 100, 200, {{5, 5, kRed}, {20, 45, kRed}, {30, 60, kBlue}, {49, 98, kBlue}, {50, 50, kWhite},
                            {80, 10, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfWriter w = Filled(kRed);
        w.Words(0x0103, {7});                         // MM_ISOTROPIC
        w.Words(0x020C, {c.windowH, c.windowW});      // window extent (y, x)
        w.Words(0x020E, {100, 100});                  // viewport extent: the whole picture
        w.Rectangle(0, 0, c.windowW, c.windowH);      // the whole window
        w.Brush(0, kBlue).Select(2);
        w.Rectangle(c.windowW / 2, c.windowH / 2, c.windowW, c.windowH);  // its lower right quarter
        Imported m(Picture(w));
        ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
        ExpectColours(m, c.expect);
    }
}

TEST(Metafile, EnhancedWorldTransformAndMetricMapping) {
    // 100 × 100 pixels at 96 DPI: a frame of 2646 hundredths of a millimetre.
    EmfWriter e;
    e.Values(39, {1, 0, kRed, 0}).Values(37, {1}).Values(37, {0x80000008});  // red brush, null pen
    e.Values(35, {EmfWriter::F(2), 0, 0, EmfWriter::F(2), EmfWriter::F(10), EmfWriter::F(20)});
    e.Values(43, {0, 0, 10, 5});          // → 10..30, 20..30
    e.Values(36, {0, 0, 0, 0, 0, 0, 1});  // identity again
    e.Values(17, {2});                    // MM_LOMETRIC: 0.1 mm, y up
    e.Values(12, {0, 100});               // viewport origin at y = 100
    e.Values(39, {2, 0, kBlue, 0}).Values(37, {2});
    e.Values(43, {50, 50, 60, 40});  // x 5..6 mm = 18.9..22.7 px; y 100 − 18.9..15.1
    Imported m(e.Build(0, 0, 2646, 2646), -1, -1, ".emf");
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    ASSERT_EQ(m.bmp.Width(), 99);
    EXPECT_EQ(m.io.Params.FileType, ioEMF);
    ExpectColours(
        m, {{10, 20, kRed}, {29, 29, kRed}, {30, 25, kWhite}, {9, 25, kWhite}, {20, 83, kBlue}, {20, 78, kWhite}});
}

TEST(Metafile, BitmapsStretchedWithRasterOperations) {
    const std::string dib = Dib24(2, 2, {kRed, kBlue, 0x00FF00, kBlack});
    WmfWriter w;
    std::string p;
    Put32(p, 0x00CC0020);                                    // SRCCOPY
    Put16(p, 0);                                             // colour usage
    for (int v : {2, 2, 0, 0, 40, 40, 10, 10}) Put16(p, v);  // source h, w, y, x; destination h, w, y, x
    w.Bytes(0x0F43, p + dib);
    // SRCINVERT of the same bitmap over a white area inverts its colours.
    std::string q;
    Put32(q, 0x00660046);
    for (int v : {2, 2, 0, 0, 20, 20, 60, 60}) Put16(q, v);
    w.Bytes(0x0B41, q + dib);
    Imported m(Picture(w));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    ExpectColours(m, {{15, 15, kRed},
                      {45, 15, kBlue},
                      {15, 45, 0x00FF00},
                      {45, 45, kBlack},
                      {55, 55, kWhite},
                      {62, 62, kRed ^ kWhite},
                      {78, 78, kWhite}});
}

TEST(Metafile, TextLeavesInkInItsBox) {
    // ExtTextOutW "Hello" at (20, 30), top-left aligned, 20 pixels high, transparent.
    EmfWriter e;
    std::string font;
    Put32(font, 1);
    for (std::int64_t v : {-20, 0, 0, 0, 400}) Put32(font, v);
    font += std::string(8, '\0');
    const std::string face = "DejaVu Sans";
    for (char c : face) Put16(font, c);
    font.append(64 - 2 * face.size(), '\0');
    e.Bytes(82, font).Values(37, {1}).Values(18, {1}).Values(24, {kBlue});
    std::string t;
    for (int i = 0; i < 4; ++i) Put32(t, 0);  // bounds
    Put32(t, 1), Put32(t, 0), Put32(t, 0);    // graphics mode, scales
    Put32(t, 20), Put32(t, 30), Put32(t, 5), Put32(t, 76), Put32(t, 0);
    for (int i = 0; i < 4; ++i) Put32(t, 0);  // rectangle
    Put32(t, 0);                              // no spacing array
    for (char c : std::string("Hello")) Put16(t, c);
    e.Bytes(84, t);
    Imported m(e.Build(0, 0, 2646, 2646), -1, -1, ".emf");
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    int inside = 0, outside = 0;
    for (int y = 0; y < 99; ++y)
        for (int x = 0; x < 99; ++x) {
            if (m.At(x, y) == TColor(kWhite)) continue;
            (x >= 18 && x < 90 && y >= 28 && y < 54 ? inside : outside)++;
        }
    EXPECT_GT(inside, 60);
    EXPECT_EQ(outside, 0);
}

TEST(Metafile, SizeRules) {
    // A placeable picture of 400 × 200 pixels at 96 DPI, and one of 4000 × 2000.
    WmfWriter w = Filled(kRed);
    w.Rectangle(0, 0, 10, 10);
    const std::string small = w.Build(true, 0, 0, 400, 200, 96);
    const std::string large = w.Build(true, 0, 0, 4000, 2000, 96);
    struct Case {
        const std::string* file;
        int w, h;
        int bw, bh;  // 0: aborted
    } cases[] = {
        {&small, -1, -1, 399, 199}, {&small, 200, 50, 199, 49},   {&small, -1, 100, 199, 99},
        {&small, 100, -1, 99, 49},  {&large, -1, -1, 2799, 1399}, {&large, 3000, 10, 2799, 8},
        {&small, 1, -1, 0, 0},      {&small, 5000, 1, 0, 0},      {&small, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        Imported m(*c.file, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        if (c.bw == 0) {
            EXPECT_TRUE(m.io.Aborting);
            EXPECT_FALSE(m.io.AbortReason().empty());
            continue;
        }
        ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
        EXPECT_EQ(m.bmp.Width(), c.bw);
        EXPECT_EQ(m.bmp.Height(), c.bh);
        EXPECT_EQ(m.bmp.PixelFormat(), pf24bit);
        EXPECT_EQ(m.io.Params.Width, c.bw);
        EXPECT_EQ(m.io.Params.Height, c.bh);
        EXPECT_EQ(m.io.Params.FileType, ioWMF);
        EXPECT_EQ(m.io.Params.BitsPerSample, 8);
        EXPECT_EQ(m.io.Params.SamplesPerPixel, 3);
        EXPECT_EQ(m.io.Params.DpiX, gSystemDPIX);
        EXPECT_EQ(m.io.Params.ColorMapCount(), 0);
    }
    // A zero side does nothing at all: the image and the flag stay.
    TBitmap bmp(5, 5, pf24bit);
    TOrnelIO io;
    io.SetAttachedBitmap(&bmp);
    io.Aborting = true;
    const std::string name = TempPath(".wmf");
    WriteFile(name, small);
    io.ImportMetafile(name, 0, 100);
    io.ImportMetafile(name, 100, 0);
    EXPECT_EQ(bmp.Width(), 5);
    EXPECT_TRUE(io.Aborting);
    // The background colour fills what is not drawn.
    io.SetBackground(0x00FF00);
    io.ImportMetafile(name, 100, 50);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    EXPECT_EQ(ColorToRGB(bmp.GetPixel(50, 30)), 0x00FF00);
}

TEST(Metafile, DetectionAndDispatch) {
    WmfWriter w = Filled(kRed);
    w.Rectangle(0, 0, 50, 50);
    EmfWriter e;
    e.Values(39, {1, 0, kRed, 0}).Values(37, {1}).Values(43, {0, 0, 50, 50});
    const std::string files[] = {w.Build(true, 0, 0, 100, 100), w.Build(false), e.Build(0, 0, 2646, 2646)};
    const TIOFileType types[] = {ioWMF, ioWMF, ioEMF};
    for (int i = 0; i < 3; ++i) {
        TMemoryStream s;
        s.WriteBuffer(files[i].data(), std::int64_t(files[i].size()));
        s.SetPosition(0);
        EXPECT_EQ(FindStreamFormat(s), types[i]) << i;
        // By extension and by format code.
        const std::string name = TempPath(types[i] == ioEMF ? ".emf" : ".wmf");
        WriteFile(name, files[i]);
        TBitmap bmp;
        TOrnelIO io;
        io.SetAttachedBitmap(&bmp);
        io.LoadFromFile(name);
        ASSERT_FALSE(io.Aborting) << i << ": " << io.AbortReason();
        EXPECT_EQ(io.Params.FileType, types[i]);
        EXPECT_EQ(ColorToRGB(bmp.GetPixel(1, 1)), TColor(kRed)) << i;
        TBitmap other;
        io.SetAttachedBitmap(&other);
        io.LoadFromFileFormat(name, types[i]);
        EXPECT_EQ(other.Width(), bmp.Width());
        io.ParamsFromFile(name);
        EXPECT_EQ(io.Params.FileType, types[i]);
        EXPECT_EQ(io.Params.Width, bmp.Width());
    }
    // A plain WMF takes its size from the window its records set.
    WmfWriter plain = Filled(kRed);
    plain.Words(0x020B, {0, 0}).Words(0x020C, {60, 80}).Rectangle(0, 0, 40, 30);
    Imported m(plain.Build(false));
    ASSERT_FALSE(m.io.Aborting) << m.io.AbortReason();
    EXPECT_EQ(m.bmp.Width(), 79);
    EXPECT_EQ(m.bmp.Height(), 59);
}

TEST(Metafile, DamagedFilesAreRefusedWithAReason) {
    auto header = [](int objects) {
        std::string h;
        Put16(h, 1), Put16(h, 9), Put16(h, 0x0300), Put32(h, 100), Put16(h, objects), Put32(h, 0), Put16(h, 0);
        return h;
    };
    const std::string pic = Picture(Filled(kRed).Rectangle(0, 0, 10, 10));
    std::string pointsBeyond;
    Put32(pointsBeyond, 5), Put16(pointsBeyond, 0x0324), Put16(pointsBeyond, 1000), Put16(pointsBeyond, 1),
        Put16(pointsBeyond, 2);
    std::string zeroSize;
    Put32(zeroSize, 0), Put16(zeroSize, 0x041B);
    std::string huge;
    Put32(huge, 0x7FFFFFFF), Put16(huge, 0x041B);
    std::string emfBad;
    Put32(emfBad, 43), Put32(emfBad, 10);  // size not a multiple of 4
    std::string emfPoints;
    Put32(emfPoints, 86), Put32(emfPoints, 32);
    for (int i = 0; i < 4; ++i) Put32(emfPoints, 0);
    Put32(emfPoints, 1000000), Put32(emfPoints, 0);
    const struct {
        const char* what;
        std::string data;
        const char* ext;
    } cases[] = {
        {"truncated record", pic.substr(0, pic.size() - 10), ".wmf"},
        {"record size zero", WmfWriter().Build(true, 0, 0, 10, 10).substr(0, 40) + zeroSize, ".wmf"},
        {"record size huge", header(4) + huge, ".wmf"},
        {"object index out of range", Picture(WmfWriter().Select(40)), ".wmf"},
        {"object table full", Picture(WmfWriter().Pen(0, 1, 0).Pen(0, 1, 0)).replace(22 + 10, 1, "\x01"), ".wmf"},
        {"points beyond the record", header(4) + pointsBeyond, ".wmf"},
        {"truncated header", pic.substr(0, 30), ".wmf"},
        {"zero units per inch", WmfWriter().Build(true, 0, 0, 10, 10, 0), ".wmf"},
        {"EMF record size", EmfWriter().Raw(emfBad).Build(0, 0, 2646, 2646), ".emf"},
        {"EMF points beyond the record", EmfWriter().Raw(emfPoints).Build(0, 0, 2646, 2646), ".emf"},
        {"EMF object out of range", EmfWriter().Values(37, {99}).Build(0, 0, 2646, 2646, 960, 960, 254, 254, 4),
         ".emf"},
        {"empty picture", WmfWriter().Build(true, 0, 0, 0, 100), ".wmf"},
        {"not a metafile", "GIF89a and more bytes than a header", ".wmf"},
    };
    for (const auto& c : cases) {
        TBitmap bmp(3, 2, pf24bit);
        TOrnelIO io;
        io.SetAttachedBitmap(&bmp);
        const std::string name = TempPath(c.ext);
        WriteFile(name, c.data);
        io.ImportMetafile(name, -1, -1);
        EXPECT_TRUE(io.Aborting) << c.what;
        EXPECT_FALSE(io.AbortReason().empty()) << c.what;
        EXPECT_EQ(bmp.Width(), 3) << c.what << ": the image is kept";
    }
}

TEST(Metafile, CanvasPrimitives) {
    // The software canvas's winding fill and wide xor pens directly.
    TBitmap b(20, 20, pf24bit);
    TBitmapCanvas c(b);
    c.Brush.Color = 0xFFFFFF;
    c.FillRect(Rect(0, 0, 20, 20));
    c.Pen.Style = psClear;
    c.Brush.Color = 0;
    // A pentagram: its centre is inside by winding, outside by even-odd.
    const std::vector<TPoint> star = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    c.PolyPolygon({star}, frEvenOdd);
    EXPECT_EQ(ColorToRGB(b.GetPixel(10, 10)), 0xFFFFFF);
    c.PolyPolygon({star}, frWinding);
    EXPECT_EQ(ColorToRGB(b.GetPixel(10, 10)), 0);
    // An xor pen three pixels wide inverts each pixel once, joints included.
    c.Brush.Color = 0xFFFFFF;
    c.FillRect(Rect(0, 0, 20, 20));
    c.Pen.Style = psSolid;
    c.Pen.Width = 3;
    c.Pen.Mode = pmNot;
    c.Polyline({{2, 2}, {15, 2}, {15, 15}});
    EXPECT_EQ(ColorToRGB(b.GetPixel(15, 2)), 0);
    EXPECT_EQ(ColorToRGB(b.GetPixel(8, 3)), 0);
    EXPECT_EQ(ColorToRGB(b.GetPixel(8, 4)), 0xFFFFFF);
}

// The shared corpus's drawings (a red disc outlined in black) beside the
// pictures their source made of them. The enhanced metafile agrees with its
// reference except along the outline; the Windows metafile draws the disc
// partly outside the bounding box its header gives, and is cut there.
TEST(Metafile, CorpusDrawingsAgainstTheirReferences) {
    const std::string dir = std::string(ORNEL_CORPORA_DIR) + "/metafile/";
    auto red = [](TColor c) { return (c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && ((c >> 16) & 0xFF) < 60; };
    auto load = [](const std::string& name, TBitmap& b) {
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.SetBackground(0xFFFFFF);
        io.LoadFromFile(name);
        EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
        b.SetPixelFormat(pf24bit);
    };
    TBitmap emf, emfRef, wmf;
    load(dir + "drawing.emf", emf);
    load(dir + "drawing_emf_ref.png", emfRef);
    ASSERT_EQ(emf.Width(), 109);
    ASSERT_EQ(emf.Height(), 109);
    int differ = 0;
    for (int y = 0; y < emf.Height(); ++y)
        for (int x = 0; x < emf.Width(); ++x) {
            // The reference is 1625 pixels square: its pixel nearest ours.
            const TColor r = emfRef.GetPixel((2 * x + 1) * emfRef.Width() / (2 * emf.Width()),
                                             (2 * y + 1) * emfRef.Height() / (2 * emf.Height()));
            differ += red(emf.GetPixel(x, y)) != red(r);
        }
    EXPECT_LT(differ, emf.Width() * emf.Height() / 20);  // the outline's ring, about 3 %

    // 1369 units at 1200 to the inch, 96 dpi: 110 pixels, less one.
    load(dir + "drawing.wmf", wmf);
    ASSERT_EQ(wmf.Width(), 109);
    EXPECT_TRUE(red(wmf.GetPixel(74, 74)));      // the disc's centre, unit (925, 925)
    EXPECT_EQ(wmf.GetPixel(3, 3), 0xFFFFFFu);    // outside it
    EXPECT_EQ(wmf.GetPixel(21, 74), 0x000000u);  // its outline, unit 263
}
