// The tool's multi-image conversions: one file per frame or page, and
// joining images into one animation or page set.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;
namespace fs = std::filesystem;

namespace {

// Appends 2>&1 so that `out` captures the tool's error messages along with its normal output;
// returns the command's exit status as RunCmd reports it.
int Cli(const std::string& args, std::string* out = nullptr) {
    return RunCmd(std::string(ORNEL_CLI) + " " + args + " 2>&1", out);
}

// Takes the bitmap by value so that the pointer handed to SetAttachedBitmap stays valid for the
// whole save.
void Save(const std::string& name, TBitmap b) {
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(name);
}

// Loads image `page` of the file (-1 is passed when no page is given) and returns its pixel at
// (2,2), or -1 when the load set Aborting. Every test image is one solid colour, so this single
// pixel shows which input an output came from.
TColor PixelOf(const std::string& name, int page = -1) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SetReadIndex(page);
    io.LoadFromFile(name);
    return io.Aborting ? -1 : b.GetPixel(2, 2);
}

// A scratch directory that is created on construction and removed with everything in it on
// destruction. operator/ returns the full path of a name inside it.
struct Dir {
    fs::path p = fs::path(TempPath("-frames"));
    Dir() { fs::create_directories(p); }
    ~Dir() { fs::remove_all(p); }
    std::string operator/(const std::string& n) const { return (p / n).string(); }
};

// Input k is filled with kColours[k], so the split outputs show whether the images kept their
// order.
const TColor kColours[] = {0x0000FF, 0x00FF00, 0xFF0000};

}  // namespace

TEST(OrnelFrames, JoinThenSplitKeepsEveryImageInOrder) {
    Dir d;
    std::string inputs;
    for (int k = 0; k < 3; ++k) {
        Save(d / ("in" + std::to_string(k) + ".bmp"), Solid(12, 9, kColours[k]));
        inputs += " " + d / ("in" + std::to_string(k) + ".bmp");
    }
    // Both multi-image formats go through the same join and split round trip. The files from the
    // last pass, all.gif and all.tif, are used after the loop.
    for (const char* ext : {"tif", "gif"}) {
        SCOPED_TRACE(ext);
        const std::string joined = d / (std::string("all.") + ext);
        std::string out;
        ASSERT_EQ(Cli("convert --join --delay 250" + inputs + " " + joined, &out), 0) << out;
        // The %03d pattern numbers the outputs from zero, so the three images become page-000.png
        // through page-002.png.
        ASSERT_EQ(Cli("convert " + joined + " " + d / "page-%03d.png", &out), 0) << out;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(PixelOf(d / ("page-00" + std::to_string(k) + ".png")), kColours[k]) << k;
        // A fourth file would mean the join or the split produced an extra image.
        EXPECT_FALSE(fs::exists(d / "page-003.png"));
        // A joined multi-image input contributes every image.
        ASSERT_EQ(Cli("convert --join " + joined + " " + d / "in0.bmp " + d / "more.tif", &out), 0) << out;
        // The three joined images followed by in0.bmp give four images, and the last one, at index
        // 3, has in0's colour.
        EXPECT_EQ(EnumTIFFIm(d / "more.tif"), 4);
        EXPECT_EQ(PixelOf(d / "more.tif", 3), kColours[0]);
    }
    EXPECT_EQ(EnumGifIm(d / "all.gif"), 3);
    EXPECT_TRUE(CheckAniGif(d / "all.gif"));
    // --page picks one image, named by its own number.
    std::string out;
    // --page 2 writes only image 2, and %d takes that image's own number, so the file is one-2.png
    // rather than one-0.png.
    ASSERT_EQ(Cli("convert --page 2 " + d / "all.tif " + d / "one-%d.png", &out), 0) << out;
    EXPECT_EQ(PixelOf(d / "one-2.png"), kColours[2]);
}

TEST(OrnelFrames, FailuresLeaveTheOutputAlone) {
    Dir d;
    Save(d / "a.bmp", Solid(4, 4, 0xFF));
    WriteFile(d / "old.gif", "keep me");
    // Each case pairs a command line with its expected exit status: 1 for a missing input file and
    // 2 for the other cases.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"convert --join " + d / "a.bmp " + d / "missing.bmp " + d / "old.gif", 1},
        {"convert --join " + d / "a.bmp " + d / "old.bmp", 2},
        {"convert --join - " + d / "old.gif", 2},
        {"convert --join --animate 10 " + d / "a.bmp " + d / "old.gif", 2},
        {"convert --join --delay -5 " + d / "a.bmp " + d / "old.gif", 2},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Cli(c.args, &out), c.status) << c.args << "\n" << out;
        // Whatever the failure, the existing output file keeps its old contents.
        EXPECT_EQ(ReadFile(d / "old.gif"), "keep me") << c.args;
        EXPECT_FALSE(out.empty());
    }
    int leftovers = 0;
    // Counts the entries whose names start with a dot. None may remain, so failed runs leave no
    // hidden temporary files in the directory.
    for (const auto& e : fs::directory_iterator(d.p)) leftovers += e.path().filename().string()[0] == '.';
    EXPECT_EQ(leftovers, 0);
}

TEST(OrnelFrames, VideosJoinAndSplit) {
    Dir d;
    std::string inputs;
    for (int k = 0; k < 3; ++k) {
        Save(d / ("in" + std::to_string(k) + ".bmp"), Solid(12, 9, kColours[k]));
        inputs += " " + d / ("in" + std::to_string(k) + ".bmp");
    }
    std::string out;
    ASSERT_EQ(Cli("convert --join --delay 300" + inputs + " " + d / "v.avi", &out), 0) << out;
    ASSERT_EQ(Cli("info " + d / "v.avi", &out), 0) << out;
    EXPECT_NE(out.find("3 frames"), std::string::npos) << out;
    // The --delay 300 given at join time comes back in the info report as the frame time.
    EXPECT_NE(out.find("300 ms a frame"), std::string::npos) << out;
    // As with the images, %d numbers the frames from zero.
    ASSERT_EQ(Cli("convert " + d / "v.avi " + d / "f-%d.png", &out), 0) << out;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(PixelOf(d / ("f-" + std::to_string(k) + ".png")), kColours[k]);
    // A video's frames join other images.
    ASSERT_EQ(Cli("convert --join " + d / "v.avi " + d / "in0.bmp " + d / "all.tif", &out), 0) << out;
    EXPECT_EQ(EnumTIFFIm(d / "all.tif"), 4);
    // The video has only frames 0 to 2, so asking for page 5 exits with status 1 and a message
    // naming the frame.
    EXPECT_EQ(Cli("convert --page 5 " + d / "v.avi " + d / "g-%d.png", &out), 1);
    EXPECT_NE(out.find("no frame 5"), std::string::npos) << out;
}
