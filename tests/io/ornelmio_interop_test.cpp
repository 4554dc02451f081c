// Multi-image files between the grid and independent peers: animations and
// page sets ImageMagick writes load frame by frame; ours read back right in
// ImageMagick and libtiff.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "io/ornelmio.h"
#include "io/oxmview.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// Both peers are called by fixed paths, and HavePeer gates each test on whether they are there, so
// a machine without them skips these tests instead of failing them.
const char* kConvert = "/usr/bin/convert";
const char* kIdentify = "/usr/bin/identify";

// Pairs an ImageMagick colour name, used to build a frame, with the TColor expected back; TColor
// keeps red in the low byte, so "red" is 0x0000FF.
struct Frame {
    const char* name;
    TColor colour;
};
const Frame kFrames[] = {{"red", 0x0000FF}, {"lime", 0x00FF00}, {"blue", 0xFF0000}, {"yellow", 0x00FFFF}};

// Splits command output into its non-empty lines, so that a trailing newline from identify does
// not count as one more frame.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

// ImageMagick writes four 24 × 16 solid frames in kFrames order into one GIF and then one TIFF,
// and the grid must get them back as four cells in the same order.
TEST(OrnelMIOInterop, PeerAnimationsAndPageSetsLoadFrameByFrame) {
    if (!HavePeer(kConvert)) GTEST_SKIP() << "no ImageMagick";
    for (const char* ext : {".gif", ".tif"}) {
        const std::string name = TempPath(ext);
        // -delay counts hundredths of a second, so 30 here is expected back as 300 ms in the GIF.
        std::string cmd = std::string(kConvert) + " -delay 30";
        for (const Frame& f : kFrames) cmd += std::string(" -size 24x16 xc:") + f.name;
        ASSERT_EQ(RunCmd(cmd + " " + name), 0);
        TOXMView g;
        TOrnelMIO mio;
        mio.SetAttachedMView(&g);
        mio.LoadFromFile(name);
        SCOPED_TRACE(ext);
        ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
        // Exactly four cells: the load must neither merge frames nor add a blank one.
        ASSERT_EQ(g.GetImageCount(), 4);
        for (int k = 0; k < 4; ++k) {
            TBitmap* b = g.GetBitmap(k);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Width(), 24);
            // The centre pixel (12, 8) identifies the frame by its colour.
            EXPECT_EQ(b->GetPixel(12, 8), kFrames[k].colour) << k;
            g.ReleaseBitmap(k);
            // GIF keeps the 30 hundredths as 300 ms; the TIFF pages carry no delay, so they get
            // 100 ms.
            EXPECT_EQ(g.GetImageDelayTime(k), std::string(ext) == ".gif" ? 300 : 100);
        }
        std::remove(name.c_str());
    }
}

// The opposite direction: the grid saves four solid frames, and identify, with tiffinfo when
// present, must read them back.
TEST(OrnelMIOInterop, PeersReadOurAnimationsAndPageSets) {
    if (!HavePeer(kConvert) || !HavePeer(kIdentify)) GTEST_SKIP() << "no ImageMagick";
    for (const char* ext : {".gif", ".tif"}) {
        TOXMView g;
        TOrnelMIO mio;
        mio.SetAttachedMView(&g);
        for (int k = 0; k < 4; ++k) {
            g.InsertImageEx(k);
            g.SetImageEx(k, Solid(24, 16, kFrames[k].colour));
            // Delays of 10, 20, 30, 40 hundredths, so the frame order can be checked from the
            // delays as well.
            mio.Params(k)->GIF_DelayTime = 10 * (k + 1);
        }
        const std::string name = TempPath(ext);
        mio.SaveToFile(name);
        SCOPED_TRACE(ext);
        ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
        std::string out;
        // identify prints one line per frame with width, height, delay in hundredths and the
        // colour at the centre.
        ASSERT_EQ(RunCmd(std::string(kIdentify) + " -format '%w %h %T %[pixel:p{12,8}]\\n' " + name, &out), 0) << out;
        const std::vector<std::string> lines = Lines(out);
        ASSERT_EQ(lines.size(), 4u) << out;
        const char* names[] = {"red", "lime", "blue", "yellow"};
        for (int k = 0; k < 4; ++k) {
            std::istringstream in(lines[std::size_t(k)]);
            int w = 0, h = 0, delay = 0;
            std::string pixel;
            in >> w >> h >> delay >> pixel;
            EXPECT_EQ(w, 24);
            EXPECT_EQ(h, 16);
            // Only GIF stores a delay, so it is not checked for TIFF.
            if (std::string(ext) == ".gif") EXPECT_EQ(delay, 10 * (k + 1));
            // ImageMagick names pure colours by name, others as srgb(...).
            const std::string rgb[] = {"srgb(255,0,0)", "srgb(0,255,0)", "srgb(0,0,255)", "srgb(255,255,0)"};
            EXPECT_TRUE(pixel == names[k] || pixel == rgb[k]) << k << ": " << pixel;
        }
        // libtiff counts one "TIFF Directory" per page, so four pages must give four directories.
        if (std::string(ext) == ".tif" && HavePeer("/usr/bin/tiffinfo")) {
            std::string info;
            RunCmd("/usr/bin/tiffinfo " + name, &info);
            std::size_t dirs = 0;
            for (std::size_t p = info.find("TIFF Directory"); p != std::string::npos; p = info.find("TIFF Directory", p + 1))
                ++dirs;
            EXPECT_EQ(dirs, 4u) << info;
        }
        std::remove(name.c_str());
    }
}
