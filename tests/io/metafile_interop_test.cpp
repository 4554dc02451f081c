// Metafile import against ImageMagick's WMF reader (libwmf): the same
// fixtures rendered by both, compared pixel by pixel with a tolerance for
// antialiased edges (every edge pixel may differ: libwmf antialiases and
// places edges half a pixel apart from pixel-centre sampling), and exactly at points well inside and outside shapes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/color.h"
#include "io/ornelio.h"
#include "support/metafile.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

struct Fixture {
    const char* name;
    std::string wmf;
    // Points whose colour both renderers must agree on exactly.
    std::vector<std::pair<int, int>> probes;
};

// ImageMagick's reader fits the extent of what is drawn to the picture, so
// every fixture first paints its whole frame white.
WmfWriter Framed(int extent) {
    WmfWriter w;
    w.Pen(5, 0, 0).Select(0).Brush(0, 0xFFFFFF).Select(1).Rectangle(0, 0, extent, extent);
    w.Words(0x01F0, {0}).Words(0x01F0, {1});
    return w;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    {
        WmfWriter w = Framed(160);
        w.Pen(5, 0, 0).Select(0).Brush(0, 0x0000FF).Select(1).Rectangle(10, 10, 60, 40);
        w.Brush(0, 0xFF0000).Select(2).Ellipse(70, 20, 150, 80);
        w.Brush(0, 0x00FF00).Select(3).Polygon({{20, 60}, {60, 60}, {40, 140}});
        f.push_back({"shapes",
                     w.Build(true, 0, 0, 160, 160, 96),
                     {{30, 25}, {110, 50}, {40, 80}, {5, 5}, {150, 150}, {75, 22}}});
    }
    {
        // Lines of several widths and a framed rectangle.
        WmfWriter w = Framed(160);
        w.Pen(0, 1, 0).Select(0).Words(0x0214, {20, 10}).Words(0x0213, {20, 150});
        w.Pen(0, 6, 0xFF0000).Select(1).Words(0x0214, {60, 10}).Words(0x0213, {60, 150});
        w.Pen(0, 3, 0x000000).Select(2).Brush(0, 0x00FFFF).Select(3).Rectangle(30, 90, 130, 140);
        f.push_back({"pens", w.Build(true, 0, 0, 160, 160, 96), {{80, 60}, {80, 5}, {80, 115}, {80, 40}}});
    }
    {
        // Fill modes of a poly-polygon, in an anisotropic window twice the picture.
        const std::string pp = PolyPolygonParams(
            {{{20, 20}, {300, 20}, {300, 300}, {20, 300}}, {{100, 100}, {220, 100}, {220, 220}, {100, 220}}});
        WmfWriter w;
        w.Words(0x0103, {8}).Words(0x020B, {0, 0}).Words(0x020C, {320, 320});
        w.Pen(5, 0, 0).Select(0).Brush(0, 0xFFFFFF).Select(1).Rectangle(0, 0, 320, 320);
        w.Words(0x01F0, {0}).Words(0x01F0, {1});
        w.Pen(5, 0, 0).Select(0).Brush(0, 0x800080).Select(1).Words(0x0106, {1}).Bytes(0x0538, pp);
        f.push_back({"fillmode", w.Build(true, 0, 0, 160, 160, 96), {{30, 30}, {80, 80}, {155, 155}, {55, 80}}});
    }
    return f;
}

}  // namespace

TEST(MetafileInterop, ImageMagickRendersTheSameFixtures) {
    ORNEL_REQUIRE_PEERS();
    for (const Fixture& fx : Fixtures()) {
        SCOPED_TRACE(fx.name);
        const std::string wmf = TempPath(".wmf"), ppm = TempPath(".ppm");
        WriteFile(wmf, fx.wmf);
        ASSERT_EQ(RunCmd("/usr/bin/convert -density 96 " + wmf + " -depth 8 " + ppm + " 2>/dev/null"), 0);
        TBitmap theirs, ours;
        ASSERT_TRUE(ReadPPMForTest(ppm, theirs));
        TOrnelIO io;
        io.SetAttachedBitmap(&ours);
        io.SetBackground(0xFFFFFF);
        io.ImportMetafile(wmf, -1, -1);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        // Ours is one pixel smaller each way; the shared area is compared.
        ASSERT_GE(theirs.Width(), ours.Width());
        ASSERT_GE(theirs.Height(), ours.Height());
        int differing = 0;
        for (int y = 0; y < ours.Height(); ++y)
            for (int x = 0; x < ours.Width(); ++x) {
                const TColor a = ColorToRGB(ours.GetPixel(x, y)), b = ColorToRGB(theirs.GetPixel(x, y));
                int worst = 0;
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)));
                differing += worst > 64;
            }
        const double fraction = double(differing) / (double(ours.Width()) * ours.Height());
        EXPECT_LT(fraction, 0.05) << differing << " pixels differ";
        for (auto [x, y] : fx.probes)
            EXPECT_EQ(ColorToRGB(ours.GetPixel(x, y)), ColorToRGB(theirs.GetPixel(x, y))) << x << "," << y;
        std::printf("%s: %d of %d pixels differ by more than 64 (%.2f%%)\n", fx.name, differing,
                    ours.Width() * ours.Height(), 100 * fraction);
    }
}
