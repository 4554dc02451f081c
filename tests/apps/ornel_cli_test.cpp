// The ornel command-line tool, run as a program: exit codes, info, conversions,
// batch mode, failures per step, usage errors, limits, warnings, signals,
// special output targets, pipelines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "codecs/avi/avi.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "proc/oxfft.h"
#include "proc/oxfilters.h"
#include "support/metafile.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
int Cli(const std::string& args, std::string* out = nullptr) {
    return RunCmd(std::string(ORNEL_CLI) + " " + args, out);
}

// Runs a shell line in which "ORNEL " stands for the tool, with standard
// error joined to the output.
int Sh(const std::string& line, std::string* out = nullptr) {
    std::string cmd;
    for (std::size_t i = 0; i < line.size();) {
        if (line.compare(i, 6, "ORNEL ") == 0)
            cmd += std::string(ORNEL_CLI) + " ", i += 6;
        else
            cmd += line[i++];
    }
    return RunCmd("{ " + cmd + " ; } 2>&1", out);
}

int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }
bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The parameters the reader finds in a file.
struct FileParams {
    TOrnelIO io;
    explicit FileParams(const std::string& name) { io.ParamsFromFile(name); }
    const TIOParamsVals* operator->() const { return &io.Params; }
};
FileParams ParamsOf(const std::string& name) { return FileParams(name); }

// A fresh directory per test, removed with everything in it afterwards;
// commands run with it as the working directory through "cd DIR &&".
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = testing::TempDir() + "/ornelcli_XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data())) path = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string Cd() const { return "cd '" + path + "' && "; }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(path))
            if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// A 24-bit BMP header (file header + 40-byte info header) declaring w x h,
// followed by `pixelBytes` zero bytes of pixel data.
std::string BmpHeader(std::int32_t w, std::int32_t h, std::size_t pixelBytes = 0) {
    std::string s(54, '\0');
    s[0] = 'B', s[1] = 'M';
    Put32(s, 2, std::uint32_t(54 + pixelBytes));
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, std::uint32_t(w));
    Put32(s, 22, std::uint32_t(h));
    s[26] = 1, s[28] = 24;
    return s + std::string(pixelBytes, '\0');
}
}  // namespace

TEST(OrnelCli, ExitCodes) {
    EXPECT_EQ(Cli("--version"), 0);
    EXPECT_EQ(Cli(""), 2);
    EXPECT_EQ(Cli("frobnicate x"), 2);
    EXPECT_EQ(Cli("convert onlyone.ppm"), 2);
    EXPECT_EQ(Cli("convert --op nosuchop a.ppm b.ppm"), 2);
    EXPECT_EQ(Cli("convert --set NoSuchField=1 a.ppm b.ppm"), 2);
    EXPECT_EQ(Cli("convert --set JPEG_Quality=abc a.ppm b.ppm"), 2);
    EXPECT_EQ(Cli("convert /nonexistent/a.ppm " + TempPath(".bmp")), 1);
    const std::string junk = TempPath(".bmp");
    WriteFile(junk, "BM this is not a bitmap");
    std::string out;
    EXPECT_EQ(RunCmd(std::string(ORNEL_CLI) + " convert " + junk + " " + TempPath(".ppm") + " 2>&1", &out), 1);
    EXPECT_NE(out.find(junk), std::string::npos);  // the line names the file
}

TEST(OrnelCli, InfoAndConvertKeepOrResetParameters) {
    const std::string src = TempPath(".ppm");
    WritePPMForTest(src, TestImage(20, 10));
    std::string out;
    ASSERT_EQ(Cli("info --json " + src, &out), 0);
    EXPECT_NE(out.find("\"width\": 20"), std::string::npos);
    EXPECT_NE(out.find("\"pages\": 1"), std::string::npos);

    // A 4-bit RLE BMP, then converted within BMP: the file's parameters stay.
    const std::string bmp4 = TempPath(".bmp");
    ASSERT_EQ(
        Cli("convert --op colors:16 --set BitsPerSample=4 --set SamplesPerPixel=1 --set BMP_Compression=ioBMP_RLE " +
            src + " " + bmp4),
        0);
    EXPECT_EQ(ParamsOf(bmp4)->BitsPerSample, 4);
    const std::string again = TempPath(".bmp");
    ASSERT_EQ(Cli("convert " + bmp4 + " " + again), 0);
    EXPECT_EQ(ParamsOf(again)->BitsPerSample, 4);
    EXPECT_EQ(ParamsOf(again)->BMP_Compression, ioBMP_RLE);

    // A grey file whose reader leaves one sample per pixel, written in another
    // format: the writer starts from the bitmap's own depth, not grey.
    const std::string pgm = TempPath(".pgm");
    WriteFile(pgm, std::string("P5 2 1 255\n") + char(10) + char(200));
    const std::string bmp = TempPath(".bmp");
    ASSERT_EQ(Cli("convert " + pgm + " " + bmp), 0);
    EXPECT_EQ(ParamsOf(bmp)->BitsPerSample, 8);
    EXPECT_EQ(ParamsOf(bmp)->SamplesPerPixel, 3);

    // Operations apply in order; a 1-bit result is written as 1-bit.
    const std::string pbm = TempPath(".pbm");
    ASSERT_EQ(Cli("convert --op grey --op bw:threshold " + src + " " + pbm), 0);
    EXPECT_EQ(ReadFile(pbm).substr(0, 2), "P4");
}

TEST(OrnelCli, BatchConvertsManyFiles) {
    const std::string dir = TempPath("_out");
    ASSERT_EQ(RunCmd("mkdir -p " + dir), 0);
    std::string inputs;
    for (int i = 0; i < 4; ++i) {
        const std::string f = TempPath("_" + std::to_string(i) + ".ppm");
        WritePPMForTest(f, TestImage(8 + i, 8));
        inputs += " " + f;
    }
    ASSERT_EQ(Cli("convert -o " + dir + " --to bmp -j 2" + inputs), 0);
    std::string list;
    RunCmd("ls " + dir + " | wc -l", &list);
    EXPECT_EQ(std::stoi(list), 4);
    EXPECT_EQ(Cli("convert -o " + dir + " --to bmp /nonexistent.ppm" + inputs), 1);
}

// An operation that throws (a result past the pixel limit) is one line and
// exit 1, in a single conversion and in a batch, which goes on.
TEST(OrnelCli, FailingOperationIsReportedAndTheBatchGoesOn) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(30, 20));
    std::string out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --op resample:30000,-1 a.ppm o.bmp", &out), 1) << out;
    EXPECT_EQ(Lines(out), 1) << out;
    EXPECT_TRUE(Has(out, "a.ppm") && Has(out, "resample")) << out;
    EXPECT_TRUE(Has(out, "--max-pixels")) << out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL_MAX_PIXELS=1000 ORNEL convert --op rotate:45 a.ppm o.bmp", &out), 1) << out;
    EXPECT_TRUE(Has(out, "rotate")) << out;
    EXPECT_FALSE(std::filesystem::exists(d / "o.bmp"));

    // 10 x 10 rotated stays under 1000 pixels, 30 x 20 does not.
    ASSERT_EQ(::mkdir((d / "out").c_str(), 0755), 0);
    for (const char* n : {"s1", "s2", "s3"}) WritePPMForTest(d / (std::string(n) + ".ppm"), TestImage(10, 10));
    EXPECT_EQ(
        Sh(d.Cd() +
               "ORNEL_MAX_PIXELS=1000 ORNEL convert -o out --to bmp -j 2 --op rotate:45 s1.ppm a.ppm s2.ppm s3.ppm",
           &out),
        1)
        << out;
    EXPECT_EQ(Lines(out), 1) << out;
    for (const char* n : {"s1", "s2", "s3"})
        EXPECT_TRUE(std::filesystem::exists(d / ("out/" + std::string(n) + ".bmp"))) << n;
    EXPECT_FALSE(std::filesystem::exists(d / "out/a.bmp"));
    EXPECT_EQ(d.Count("."), 0);
}

TEST(OrnelCli, BatchCollisionsAreRefusedBeforeAnyWrite) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(4, 4));
    ASSERT_EQ(Cli("convert " + (d / "a.ppm") + " " + (d / "a.bmp")), 0);
    ASSERT_EQ(::mkdir((d / "out").c_str(), 0755), 0);
    std::string out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert -o out --to pgm -j 2 a.ppm a.bmp", &out), 2);
    EXPECT_EQ(Lines(out), 1) << out;
    EXPECT_TRUE(Has(out, "a.ppm") && Has(out, "a.bmp") && Has(out, "out/a.pgm")) << out;
    EXPECT_FALSE(std::filesystem::exists(d / "out/a.pgm"));
}

// The pixel limit is named with the way to raise it; info reports an image
// over it instead of refusing it.
TEST(OrnelCli, PixelLimitIsVisibleAndCanBeRaised) {
    ScratchDir d;
    WriteFile(d / "huge.bmp", BmpHeader(20000, 20000));  // header only
    std::string out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert huge.bmp o.ppm", &out), 1);
    EXPECT_TRUE(Has(out, "--max-pixels") && Has(out, "ORNEL_MAX_PIXELS") && Has(out, "268435456")) << out;
    // Raised, the same file gets past the limit and fails on its missing pixels.
    for (const std::string& raise : {std::string("--max-pixels 500000000 "), std::string("")}) {
        const std::string env = raise.empty() ? "ORNEL_MAX_PIXELS=500000000 " : "";
        EXPECT_EQ(Sh(d.Cd() + env + "ORNEL convert " + raise + "huge.bmp o.ppm", &out), 1);
        EXPECT_FALSE(Has(out, "pixel limit")) << out;
    }
    EXPECT_EQ(Sh(d.Cd() + "ORNEL info huge.bmp", &out), 0) << out;
    EXPECT_TRUE(Has(out, "20000 x 20000") && Has(out, "over the pixel limit")) << out;
    WritePPMForTest(d / "a.ppm", TestImage(30, 20));
    EXPECT_EQ(Sh(d.Cd() + "ORNEL info --json --max-pixels 100 a.ppm", &out), 0) << out;
    EXPECT_TRUE(Has(out, "\"overPixelLimit\": true")) << out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --max-pixels 100 a.ppm o.bmp", &out), 1) << out;
    EXPECT_TRUE(Has(out, "--max-pixels")) << out;
}

// Reader losses are one warning line each, also when a file is converted onto itself.
TEST(OrnelCli, LossesAreWarned) {
    ScratchDir d;
    WriteFile(d / "w16.pgm", std::string("P5 2 1 65535\n") + std::string("\x01\x00\xff\xff", 4));
    std::string out;
    for (const std::string target : {"w.bmp", "w16.pgm"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Sh(d.Cd() + "ORNEL convert w16.pgm " + target + " 2>&1 >/dev/null", &out), 0);
        EXPECT_EQ(Lines(out), 1) << out;
        EXPECT_TRUE(Has(out, "warning") && Has(out, "16")) << out;
    }
}

// An alpha channel and 16-bit samples in a PNG are named when they are lost,
// and a limit is named once in the reason.
TEST(OrnelCli, PngLossesAndTheLimitAreSaidOnce) {
    ScratchDir d;
    ASSERT_EQ(RunCmd("cd " + d.path + " && /usr/bin/python3 -c \"from PIL import Image; "
                     "Image.new('RGBA', (4, 3), (255, 0, 0, 0)).save('a.png'); "
                     "Image.new('RGB', (4, 3), (9, 9, 9)).save('plain.png')\""),
              0);
    std::string out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert a.png b.png 2>&1 >/dev/null", &out), 0);
    EXPECT_EQ(Lines(out), 1) << out;
    EXPECT_TRUE(Has(out, "warning") && Has(out, "alpha")) << out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert plain.png c.png 2>&1 >/dev/null", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --max-pixels 10 plain.png c.bmp", &out), 1);
    EXPECT_EQ(Lines(out), 1) << out;
    const auto first = out.find("the limit is 10 pixels");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("the limit is", first + 1), std::string::npos) << out;
    EXPECT_TRUE(Has(out, "--max-pixels N")) << out;
}

// Record fields a writer does not write are warned when they would change
// the file, and --set help lists them.
TEST(OrnelCli, FieldsAWriterDropsAreWarned) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(6, 4));
    std::string out;
    const struct {
        std::string set;
        const char* says;
    } cases[] = {{"--set GIF_Ratio=49", "GIF_Ratio"}, {"--set GIF_WinWidth=40 --set GIF_WinHeight=30", "GIF_WinWidth"},
                 {"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(Sh(d.Cd() + "ORNEL convert " + c.set + " a.ppm a.gif 2>&1 >/dev/null", &out), 0);
        if (c.says) {
            EXPECT_EQ(Lines(out), 1) << out;
            EXPECT_TRUE(Has(out, "warning") && Has(out, c.says)) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
    // A GIF read and written again keeps its screen: nothing to warn.
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert a.gif b.gif 2>&1 >/dev/null", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Cli("convert --set help", &out), 0);
    EXPECT_TRUE(Has(out, "not written") && Has(out, "GIF_Ratio ")) << out;
}

// Fields that steer reading reach the reader: the reduced JPEG decode by
// --set and by --shrink, and the page index.
TEST(OrnelCli, ReadSettingsReachTheReader) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(64, 48));
    std::string out;
    ASSERT_EQ(Sh(d.Cd() + "ORNEL convert a.ppm a.jpg", &out), 0) << out;
    const struct {
        std::string args;
        int width, height;
    } cases[] = {
        {"", 64, 48},
        {"--set JPEG_Scale=ioJPEG_EIGHTH ", 8, 6},
        {"--shrink 2 ", 32, 24},
        {"--shrink 4 ", 16, 12},
        // The scale whose pixel count is nearest the wanted one.
        {"--set JPEG_Scale=ioJPEG_AUTOCALC --set Width=30 --set Height=25 ", 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(Sh(d.Cd() + "ORNEL convert " + c.args + "a.jpg o.ppm", &out), 0) << out;
        const TBitmap b = LoadOurs(d / "o.ppm", ioPXM);
        EXPECT_EQ(b.Width(), c.width);
        EXPECT_EQ(b.Height(), c.height);
    }
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --shrink 3 a.jpg o.ppm", &out), 2) << out;
}

// Values a writer cannot produce are usage errors that list what it can.
TEST(OrnelCli, SetValuesAreCheckedAgainstTheWriter) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(4, 4));
    struct Case {
        const char* set;
        const char* out;
        const char* listed;
    } cases[] = {
        {"BitsPerSample=7", "o.bmp", "1, 4 or 8"},  {"BitsPerSample=99", "o.bmp", "1, 4 or 8"},
        {"BitsPerSample=-1", "o.bmp", "1, 4 or 8"}, {"BitsPerSample=4", "o.pgm", "8"},
        {"SamplesPerPixel=2", "o.bmp", "1 or 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        std::string out;
        EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --set " + c.set + " a.ppm " + c.out, &out), 2);
        EXPECT_EQ(Lines(out), 1) << out;
        EXPECT_TRUE(Has(out, c.listed)) << out;
        EXPECT_FALSE(std::filesystem::exists(d / c.out));
    }
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --set BitsPerSample=4 --op colors:16 a.ppm o.bmp"), 0);
}

// A save killed by a signal leaves no temporary; past the file-size limit
// the save fails cleanly.
TEST(OrnelCli, KilledSaveLeavesNoTemporary) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(64, 64));
    std::string out;
    // The temporary appears, then the tool gets SIGTERM.
    const std::string script = d.Cd() +
                               "( ORNEL convert --op resample:12000,12000,none a.ppm big.bmp & p=$!; "
                               "i=0; while [ $i -lt 3000 ] && ! ls -a | grep -q '^.big.bmp.ornel-'; do "
                               "sleep 0.01; i=$((i+1)); done; ls -a | grep -c '^.big.bmp.ornel-'; "
                               "kill -TERM $p; wait $p; echo status=$? )";
    Sh(script, &out);
    EXPECT_EQ(out.substr(0, 2), "1\n") << out;   // the temporary was seen
    EXPECT_TRUE(Has(out, "status=143")) << out;  // then the tool died of SIGTERM
    EXPECT_EQ(d.Count(".big.bmp.ornel-"), 0);
    EXPECT_FALSE(std::filesystem::exists(d / "big.bmp"));

    // ulimit -f counts 1024-byte blocks: 100 KB is less than the 300 x 300 BMP.
    EXPECT_EQ(Sh(d.Cd() + "ulimit -f 100; ORNEL convert --op resample:300,300 a.ppm f.bmp", &out), 1) << out;
    EXPECT_EQ(Lines(out), 1) << out;
    EXPECT_EQ(d.Count(".f.bmp.ornel-"), 0);
    EXPECT_FALSE(std::filesystem::exists(d / "f.bmp"));
}

// Usage errors are found before any input is read: one line, exit 2, even
// with several (missing) inputs.
TEST(OrnelCli, UsageErrorsComeFirst) {
    ScratchDir d;
    ASSERT_EQ(::mkdir((d / "out").c_str(), 0755), 0);
    const char* cases[] = {
        "convert --op resample:abc missing1.ppm o.bmp",
        "convert --op rotate missing1.ppm o.bmp",
        "convert -o out --to bmp --op flip:x missing1.ppm missing2.ppm",
        "convert -o out --to xyz missing1.ppm missing2.ppm",
        "convert -o nodir --to bmp missing1.ppm missing2.ppm",
        "convert -o out --to bmp -j 2x missing1.ppm missing2.ppm",
        "convert -o out --to bmp -j 0 missing1.ppm missing2.ppm",
        "convert --page 99999999999 missing1.ppm o.bmp",
        "convert --page -1 missing1.ppm o.bmp",
        "convert missing1.ppm o.xyz",
        "convert missing1.ppm -",
        "info --max-pixels 0 missing1.ppm",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        std::string out;
        EXPECT_EQ(Sh(d.Cd() + "ORNEL " + c, &out), 2);
        EXPECT_EQ(Lines(out), 1) << out;
    }
    // --page beyond 0 on a single-image format.
    WritePPMForTest(d / "a.ppm", TestImage(4, 4));
    std::string out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --page 1 a.ppm o.bmp", &out), 1);
    EXPECT_TRUE(Has(out, "one image")) << out;
    // Each command has its own help.
    for (const char* c : {"convert --help", "info --help"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Cli(c, &out), 0);
        EXPECT_TRUE(Has(out, std::string("ornel ") + (c[0] == 'c' ? "convert" : "info"))) << out;
    }
}

TEST(OrnelCli, MessagesSayWhatIsWrong) {
    ScratchDir d;
    ASSERT_EQ(::mkdir((d / "sub").c_str(), 0755), 0);
    std::string out;
    for (const char* c : {"info sub", "convert sub o.bmp"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Sh(d.Cd() + "ORNEL " + c, &out), 1);
        EXPECT_TRUE(Has(out, "directory")) << out;
    }
    // Heights that do not fit: never printed as a negative number.
    WriteFile(d / "minh.bmp", BmpHeader(4, INT32_MIN, 64));
    Sh(d.Cd() + "ORNEL info minh.bmp", &out);
    EXPECT_FALSE(Has(out, "-2147483648")) << out;
    Sh(d.Cd() + "ORNEL info --json minh.bmp", &out);
    EXPECT_FALSE(Has(out, "-2147483648")) << out;
    // A top-down bitmap has a positive height.
    WriteFile(d / "top.bmp", BmpHeader(4, -3, 48));
    EXPECT_EQ(Sh(d.Cd() + "ORNEL info top.bmp", &out), 0);
    EXPECT_TRUE(Has(out, "4 x 3,")) << out;
}

// On a terminal, a failure clears the progress line first, and a batch ends
// with a summary (also with --verbose elsewhere).
TEST(OrnelCli, ProgressLineAndSummary) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(600, 400));
    std::string out;
    if (HavePeer("/usr/bin/script")) {
        // The read draws progress, then the write fails (no such directory).
        Sh(d.Cd() + "/usr/bin/script -qec \"ORNEL convert a.ppm nodir/o.bmp\" /dev/null", &out);
        const auto at = out.find("ornel: nodir/o.bmp");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_TRUE(at == 0 || out[at - 1] == '\r' || out[at - 1] == '\n') << out;
        // Redraws are throttled to about ten a second, not one per percent
        // (reading 600 x 400 pixels takes far less than the 5 s this allows).
        EXPECT_LT(std::count(out.begin(), out.end(), '%'), 50) << out;
    }
    ASSERT_EQ(::mkdir((d / "out").c_str(), 0755), 0);
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --verbose -o out --to bmp a.ppm missing.ppm", &out), 1);
    EXPECT_TRUE(Has(out, "converted 1, failed 1")) << out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert -o out --to bmp a.ppm", &out), 0);
    EXPECT_EQ(out, "");
}

// Names that are not UTF-8 still give valid JSON.
TEST(OrnelCli, InfoJsonIsValidForAnyName) {
    if (!HavePeer("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    ScratchDir d;
    for (const std::string& n : {std::string("bad\xff\xfe.ppm"), std::string("caf\xc3\xa9 \"q\".ppm"),
                                 std::string("ctl\x01.ppm"), std::string("half\xe2\x82.ppm")})
        WritePPMForTest(d / n, TestImage(3, 2));
    std::string out;
    ASSERT_EQ(Sh(d.Cd() + "ORNEL info --json * > info.json", &out), 0) << out;
    EXPECT_EQ(
        RunCmd(d.Cd() + "/usr/bin/python3 -c 'import json,sys; d=json.load(open(\"info.json\", encoding=\"utf-8\")); "
                        "assert len(d)==4 and all(e[\"width\"]==3 for e in d), d; "
                        "assert any(e[\"file\"]==\"caf\\u00e9 \\\"q\\\".ppm\" for e in d), d' 2>&1",
               &out),
        0)
        << out;
}

TEST(OrnelCli, SpecialOutputTargets) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(5, 4));
    // A read-only output is refused without --force, then replaced keeping its mode.
    WriteFile(d / "ro.bmp", "keep me");
    ASSERT_EQ(::chmod((d / "ro.bmp").c_str(), 0444), 0);
    std::string out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert a.ppm ro.bmp", &out), 1);
    EXPECT_TRUE(Has(out, "read-only") && Has(out, "--force")) << out;
    EXPECT_EQ(ReadFile(d / "ro.bmp"), "keep me");
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --force a.ppm ro.bmp", &out), 0) << out;
    EXPECT_EQ(ReadFile(d / "ro.bmp").substr(0, 2), "BM");
    struct stat st {};
    ASSERT_EQ(::stat((d / "ro.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // A dangling link: the file it names is created, the link stays.
    ASSERT_EQ(::symlink("made.bmp", (d / "link.bmp").c_str()), 0);
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert a.ppm link.bmp", &out), 0) << out;
    ASSERT_EQ(::lstat((d / "link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ParamsOf(d / "made.bmp")->Width, 5);
}

// "-" reads standard input (format by content) and writes standard output.
TEST(OrnelCli, Pipelines) {
    ScratchDir d;
    WritePPMForTest(d / "a.ppm", TestImage(7, 3));
    std::string out;
    ASSERT_EQ(Sh(d.Cd() + "cat a.ppm | ORNEL convert - bmp:- > o.bmp", &out), 0) << out;
    EXPECT_EQ(ParamsOf(d / "o.bmp")->Width, 7);
    EXPECT_EQ(ParamsOf(d / "o.bmp")->FileType, ioBMP);
    ASSERT_EQ(Sh(d.Cd() + "ORNEL convert --to pgm --op flip:h o.bmp - < /dev/null | ORNEL convert - o2.ppm", &out), 0)
        << out;
    EXPECT_EQ(ParamsOf(d / "o2.ppm")->Height, 3);
    EXPECT_EQ(Sh(d.Cd() + "ORNEL info - < a.ppm", &out), 0);
    EXPECT_TRUE(Has(out, "7 x 3")) << out;
    // Input past the cap is refused, not read without end.
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --max-input 40 - o3.bmp < a.ppm", &out), 1);
    EXPECT_TRUE(Has(out, "--max-input")) << out;
    EXPECT_EQ(Sh(d.Cd() + "ORNEL convert - o3.bmp < /dev/null", &out), 1);
    EXPECT_TRUE(Has(out, "empty")) << out;
}

// An AVI video: its streams, frame count, rate and codec, in text and JSON,
// from a file and from standard input; one that cannot be read says why.
TEST(OrnelCli, InfoDescribesAviVideos) {
    ScratchDir d;
    {
        TFileStream f(d / "v.avi", fmCreate);
        TOXAviWriter w;
        ASSERT_TRUE(w.Begin(f, 6, 4, 24, 1500, oxaviMJPEG, 80));
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(w.AddFrame(TestImage(6, 4)));
        ASSERT_TRUE(w.Finish());
    }
    std::string out;
    ASSERT_EQ(Sh(d.Cd() + "ORNEL info v.avi", &out), 0) << out;
    EXPECT_EQ(out,
              "v.avi: AVI, 6 x 4, 24 bits, 3 frames, 0.667 fps (scale 1500 / rate 1000), 1500 ms a frame, codec MJPG\n"
              "  stream 0: vids, handler MJPG, codec MJPG, 6 x 4, 24 bits, scale 1500 / rate 1000, 3 indexed (header: "
              "3)\n");
    ASSERT_EQ(Sh(d.Cd() + "ORNEL info - < v.avi", &out), 0) << out;
    EXPECT_TRUE(Has(out, "standard input: AVI, 6 x 4")) << out;
    ASSERT_EQ(Sh(d.Cd() + "ORNEL info --json v.avi | /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin)[0]; "
                          "print(d[\"format\"], d[\"frames\"], d[\"fps\"], d[\"frameDurationMs\"], d[\"codec\"], "
                          "[(s[\"type\"], s[\"width\"], s[\"indexed\"]) for s in d[\"streams\"]])'",
                 &out),
              0)
        << out;
    EXPECT_EQ(out, "AVI 3 0.667 1500 MJPG [('vids', 6, 3)]\n");
    // A rate of 0: the reader's reason, exit status 1.
    std::string data = ReadFile(d / "v.avi");
    const std::size_t strh = data.find("strh");
    ASSERT_NE(strh, std::string::npos);
    Put32(data, strh + 8 + 24, 0);
    WriteFile(d / "zero.avi", data);
    EXPECT_EQ(Sh(d.Cd() + "ORNEL info zero.avi", &out), 1);
    EXPECT_TRUE(Has(out, "zero.avi: the video stream's rate is 0")) << out;
}

// Detection reads a bounded prefix: info on an endless device and on a large
// sparse file returns (the guard only stops a hang; speed is measured in bench/).
TEST(OrnelCliDetection, EndlessAndHugeInputsReturn) {
    ScratchDir d;
    ASSERT_EQ(RunCmd("truncate -s 2G '" + (d / "zeros.bin") + "'"), 0);
    for (const std::string& f : {std::string("/dev/zero"), d / "zeros.bin"}) {
        SCOPED_TRACE(f);
        std::string out;
        EXPECT_EQ(Sh("timeout 10 ORNEL info " + f, &out), 1) << out;
    }
}

TEST(OrnelCli, IptcRecordsListedAndRewritten) {
    ScratchDir dir;
    const std::string jpg = dir / "photo.jpg";
    ASSERT_EQ(Sh("ORNEL convert '" + std::string(ORNEL_CORPORA_DIR) + "/jpeg/hopper.jpg' '" + jpg + "'"), 0);
    const std::string before = ReadFile(jpg);
    std::string out;
    ASSERT_EQ(Sh("ORNEL iptc '" + jpg +
                     "' --add '2:120=A caption' --add 2:25=one --add 2:25=two --delete 2:25 --add 2:25=three",
                 &out),
              0)
        << out;
    ASSERT_EQ(Sh("ORNEL info '" + jpg + "'", &out), 0);
    EXPECT_TRUE(Has(out, "IPTC 2:120 \"A caption\"")) << out;
    EXPECT_TRUE(Has(out, "IPTC 2:25 \"three\"")) << out;
    EXPECT_FALSE(Has(out, "\"one\"")) << out;
    ASSERT_EQ(Sh("ORNEL info --json '" + jpg +
                     "' | /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin)[0]; "
                     "print([(r[\"record\"], r[\"dataset\"], r[\"text\"]) for r in d[\"iptc\"]], [m[\"type\"] for m in "
                     "d[\"markers\"]])'",
                 &out),
              0);
    EXPECT_EQ(out, "[(2, 120, 'A caption'), (2, 25, 'three')] ['APP13', 'COM']\n");
    // The image data were copied, not re-encoded: the tail of the file is the same.
    const std::string after = ReadFile(jpg);
    const std::size_t tail = before.size() - before.find(std::string("\xFF\xDB", 2));
    EXPECT_EQ(after.substr(after.size() - tail), before.substr(before.size() - tail));
    ASSERT_EQ(Sh("ORNEL iptc '" + jpg + "' --clear", &out), 0);
    ASSERT_EQ(Sh("ORNEL iptc '" + jpg + "'", &out), 0);
    EXPECT_FALSE(Has(out, "IPTC")) << out;
    EXPECT_FALSE(Has(out, "APP13")) << out;
    // Usage errors and files that are not JPEG.
    EXPECT_EQ(Sh("ORNEL iptc '" + jpg + "' --add 2:120", &out), 2);
    EXPECT_EQ(Sh("ORNEL iptc '" + jpg + "' --delete 300:1", &out), 2);
    const std::string bmp = dir / "a.bmp";
    ASSERT_EQ(Sh("ORNEL convert '" + jpg + "' '" + bmp + "'"), 0);
    EXPECT_EQ(Sh("ORNEL iptc '" + bmp + "' --clear", &out), 1);
    EXPECT_TRUE(Has(out, "JPEG")) << out;
}

TEST(OrnelCli, InfoShowsTgaTextsAndThePcxVersion) {
    ScratchDir dir;
    const std::string ppm = dir / "a.ppm", tga = dir / "a.tga", pcx = dir / "a.pcx";
    WritePPMForTest(ppm, TestImage(6, 4));
    ASSERT_EQ(Sh("ORNEL convert --set TGA_Author=Ann --set TGA_ImageName=job1 --set TGA_Descriptor=hello '" + ppm +
                 "' '" + tga + "'"),
              0);
    ASSERT_EQ(Sh("ORNEL convert --set PCX_Version=3 '" + ppm + "' '" + pcx + "'"), 0);
    std::string out;
    ASSERT_EQ(Sh("ORNEL info '" + tga + "' '" + pcx + "'", &out), 0);
    EXPECT_TRUE(Has(out, "identification: hello")) << out;
    EXPECT_TRUE(Has(out, "author: Ann")) << out;
    EXPECT_TRUE(Has(out, "job: job1")) << out;
    EXPECT_TRUE(Has(out, "version: 3")) << out;
}

TEST(OrnelCli, TiffPagesAreAppendedAndListed) {
    ScratchDir dir;
    const std::string ppm = dir / "a.ppm", tif = dir / "scan.tif", bmp = dir / "a.bmp";
    WritePPMForTest(ppm, TestImage(6, 4));
    // The first --append makes the file; the second adds a G4 page.
    ASSERT_EQ(Sh("ORNEL convert --append --set TIFF_Compression=ioTIFF_LZW '" + ppm + "' '" + tif + "'"), 0);
    ASSERT_EQ(Sh("ORNEL convert --append --set BitsPerSample=1 --set SamplesPerPixel=1 "
                 "--set TIFF_Compression=ioTIFF_G4FAX '" +
                 ppm + "' '" + tif + "'"),
              0);
    std::string out;
    ASSERT_EQ(Sh("ORNEL info '" + tif + "'", &out), 0);
    EXPECT_TRUE(Has(out, "2 pages")) << out;
    EXPECT_TRUE(Has(out, "page 0: 6 x 4, 8 bits x 3 samples, RGB, compression LZW")) << out;
    EXPECT_TRUE(Has(out, "page 1: 6 x 4, 1 bit x 1 sample, WhiteIsZero, compression CCITT G4")) << out;
    ASSERT_EQ(Sh("ORNEL info --json '" + tif + "'", &out), 0);
    EXPECT_TRUE(Has(out, "\"tiffPages\": [{")) << out;
    // Only TIFF files take pages; a file of another kind is left alone.
    ASSERT_EQ(Sh("ORNEL convert '" + ppm + "' '" + bmp + "'"), 0);
    EXPECT_EQ(Sh("ORNEL convert --append '" + ppm + "' '" + bmp + "'"), 2);
    const std::string before = ReadFile(tif);
    WriteFile(dir / "fake.tif", "not a tiff");
    EXPECT_EQ(Sh("ORNEL convert --append '" + ppm + "' '" + dir / "fake.tif" + "'", &out), 1);
    EXPECT_TRUE(Has(out, "is not a TIFF file")) << out;
    EXPECT_EQ(ReadFile(dir / "fake.tif"), "not a tiff");
    EXPECT_EQ(ReadFile(tif), before);
}

// The filter, morphology, effect and Fourier operations: each spelling runs,
// gives what the library routine gives, and bad arguments are usage errors.
TEST(OrnelCli, FilterEffectAndFourierOperations) {
    ScratchDir d;
    const TBitmap src = TestImage(48, 32);
    WritePPMForTest(d / "a.ppm", src);
    const std::string flt = d / "k.flt";
    ASSERT_TRUE(SaveFilterToFile(flt, OXFiltPres[fpEmboss]));
    const struct {
        std::string op;
        std::function<void(TBitmap&)> expect;
    } ok[] = {
        {"filter:none", [](TBitmap&) {}},
        {"filter:blur",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpBlur], 0, 0, 48, 32, r);
         }},
        {"filter:edge",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpEdge], 0, 0, 48, 32, r);
         }},
        {"filter:emboss",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpEmboss], 0, 0, 48, 32, r);
         }},
        {"filter:highpass1",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpHighPass1], 0, 0, 48, 32, r);
         }},
        {"filter:highpass2",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpHighPass2], 0, 0, 48, 32, r);
         }},
        {"filter:highpass3",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpHighPass3], 0, 0, 48, 32, r);
         }},
        {"filter:lowpass1",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[LowPass1], 0, 0, 48, 32, r);
         }},
        {"filter:lowpass2",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[LowPass2], 0, 0, 48, 32, r);
         }},
        {"filter-file:" + flt,
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpEmboss], 0, 0, 48, 32, r);
         }},
        {"max:2", [](TBitmap& b) { _MorphFilter(b, 2, 0, 0, 0, 48, 32); }},
        {"min:1", [](TBitmap& b) { _MorphFilter(b, 1, 1, 0, 0, 48, 32); }},
        {"open:1", [](TBitmap& b) { _MorphFilter(b, 1, 2, 0, 0, 48, 32); }},
        {"close:3", [](TBitmap& b) { _MorphFilter(b, 3, 3, 0, 0, 48, 32); }},
        {"bump:10,8,30,20",
         [](TBitmap& b) {
             TProgressRec r;
             _BumpMapping(b, 0, 0, 48, 32, 10, 8, 30, 20, 50, CreateRGB(255, 255, 255), r);
         }},
        {"bump:10,8,30,20,30,FF8000",
         [](TBitmap& b) {
             TProgressRec r;
             _BumpMapping(b, 0, 0, 48, 32, 10, 8, 30, 20, 30, CreateRGB(255, 128, 0), r);
         }},
        {"lens:24,16,30,20,2.5",
         [](TBitmap& b) {
             TProgressRec r;
             _lens(b, 24, 16, 30, 20, 2.5, r);
         }},
        {"wave:4,10,30",
         [](TBitmap& b) {
             TProgressRec r;
             _wave(b, 4, 10, 30, false, r);
         }},
        {"wave:4,10,30,reflective",
         [](TBitmap& b) {
             TProgressRec r;
             _wave(b, 4, 10, 30, true, r);
         }},
        {"fft-lowpass:8",
         [](TBitmap& b) {
             TOXFtImage f;
             f.BuildFT(b, oxitRGB);
             f.LoPass(8);
             f.BuildBitmap(b);
         }},
        {"fft-highpass:2,grey",
         [](TBitmap& b) {
             TOXFtImage f;
             f.BuildFT(b, oxitGrayscale);
             f.HiPass(2);
             f.BuildBitmap(b);
         }},
        {"fft-spectrum",
         [](TBitmap& b) {
             TOXFtImage f;
             f.BuildFT(b, oxitRGB);
             f.GetFTImage(b);
         }},
        {"fft-spectrum:grey",
         [](TBitmap& b) {
             TOXFtImage f;
             f.BuildFT(b, oxitGrayscale);
             f.GetFTImage(b);
         }},
    };
    for (const auto& c : ok) {
        std::string out;
        ASSERT_EQ(Sh(d.Cd() + "ORNEL convert --op " + c.op + " a.ppm o.ppm", &out), 0) << c.op << ": " << out;
        TBitmap got, expect(src);
        ASSERT_TRUE(ReadPPMForTest(d / "o.ppm", got));
        c.expect(expect);
        EXPECT_EQ(CompareImages(got, expect), "") << c.op;
    }
    for (const char* bad :
         {"filter:sharpen", "filter", "filter-file:missing.flt", "max:-1", "max", "min:x", "open:1,2", "bump:1,2,3",
          "bump:1,2,0,4", "bump:1,2,3,4,101", "bump:1,2,3,4,50,XYZ", "lens:1,2,3,4", "lens:1,2,3,4,0.5", "wave:1,2",
          "wave:1,2,3,mirror", "fft-lowpass", "fft-lowpass:5,gray", "fft-highpass:-1", "fft-spectrum:rgb"}) {
        std::string out;
        EXPECT_EQ(Sh(d.Cd() + "ORNEL convert --op " + std::string(bad) + " a.ppm o2.ppm", &out), 2)
            << bad << ": " << out;
    }
    // --op help lists every operation with its arguments.
    std::string help;
    ASSERT_EQ(Cli("convert --op help", &help), 0);
    for (const char* usage :
         {"filter:none|blur|edge|emboss|highpass1|highpass2|highpass3|lowpass1|lowpass2", "filter-file:PATH", "max:N",
          "min:N", "open:N", "close:N", "bump:X,Y,W,H[,MIX[,RRGGBB]]", "lens:X,Y,W,H,REFRACTION",
          "wave:AMPLITUDE,LENGTH,PHASE[,reflective]", "fft-lowpass:RADIUS[,grey]", "fft-highpass:RADIUS[,grey]",
          "fft-spectrum[:grey]", "resample:W,H[,FILTER]", "colors:N"})
        EXPECT_TRUE(Has(help, usage)) << usage;
}

TEST(OrnelCli, MetafilesAreDescribedAndConverted) {
    WmfWriter w;
    w.Pen(5, 0, 0).Select(0).Brush(0, 0x0000FF).Select(1).Rectangle(0, 0, 50, 20);
    EmfWriter e;
    e.Values(39, {1, 0, 0x0000FF, 0}).Values(37, {1}).Values(43, {0, 0, 50, 20});
    const std::string wmf = TempPath(".wmf"), emf = TempPath(".emf"), bmp = TempPath(".bmp");
    WriteFile(wmf, w.Build(true, 0, 0, 80, 40, 96));
    WriteFile(emf, e.Build(0, 0, 2117, 1058));
    std::string out;
    ASSERT_EQ(Cli("info " + emf + " " + wmf, &out), 0) << out;
    EXPECT_NE(out.find("(EMF), 79 x 39"), std::string::npos) << out;
    EXPECT_NE(out.find("(WMF), 79 x 39"), std::string::npos) << out;
    ASSERT_EQ(Cli("convert " + wmf + " " + bmp, &out), 0) << out;
    const TBitmap b = LoadOurs(bmp, ioBMP);
    EXPECT_EQ(b.Width(), 79);
    EXPECT_EQ(ColorToRGB(b.GetPixel(10, 10)), 0x0000FF);
    // The page around the drawing is white, or the colour --background names.
    EXPECT_EQ(ColorToRGB(b.GetPixel(70, 35)), 0xFFFFFF);
    ASSERT_EQ(Cli("convert --background 203040 " + wmf + " " + bmp, &out), 0) << out;
    EXPECT_EQ(LoadOurs(bmp, ioBMP).GetPixel(70, 35), RGB2TColor(0x20, 0x30, 0x40));
    EXPECT_EQ(Cli("convert --background white " + wmf + " " + bmp, &out), 2) << out;
}

// EXIF (JPEG) and TIFF orientations 1–8 written by Pillow: info names each,
// and convert --auto-orient turns the pixels as the EXIF table says (the
// reference is Pillow's transpose of the original picture by that table); a
// JPEG written back says it is upright.
TEST(OrnelCli, AutoOrientFollowsTheExifAndTiffOrientation) {
    if (!HavePeer("/usr/bin/python3") || RunCmd("/usr/bin/python3 -c 'import PIL'") != 0) GTEST_SKIP() << "no Pillow";
    const std::string dir = TempPath("_orient");
    ASSERT_EQ(RunCmd("mkdir -p " + dir), 0);
    const std::string script = R"PY(
import subprocess, sys
from PIL import Image
tool, d = sys.argv[1], sys.argv[2]
T = Image.Transpose
upright = {1: None, 2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM,
           5: T.TRANSPOSE, 6: T.ROTATE_270, 7: T.TRANSVERSE, 8: T.ROTATE_90}
im = Image.new("RGB", (48, 32), (200, 200, 200))
for x in range(16):
    for y in range(16):
        im.putpixel((x, y), (0, 0, 255))          # blue block top left
        im.putpixel((x + 32, y + 16), (255, 0, 0))  # red block bottom right
for o in range(1, 9):
    ex = Image.Exif(); ex[274] = o
    im.save(f"{d}/o{o}.jpg", exif=ex, quality=95)
    im.save(f"{d}/o{o}.tif", tiffinfo={274: o})
    for ext in ["jpg", "tif"]:
        src = f"{d}/o{o}.{ext}"
        info = subprocess.run([tool, "info", src], capture_output=True, text=True).stdout
        assert f"orientation {o} (" in info, (src, info)
        out = f"{d}/up{o}{ext}.png"
        subprocess.run([tool, "convert", "--auto-orient", src, out], check=True)
        ref = im if upright[o] is None else im.transpose(upright[o])
        got = Image.open(out).convert("RGB")
        assert got.size == ref.size, (src, got.size, ref.size)
        # A JPEG's pixels move by its compression: the mean difference stays small.
        diffs = [max(abs(a - b) for a, b in zip(p, q)) for p, q in zip(got.getdata(), ref.getdata())]
        if ext == "tif":
            assert max(diffs) == 0, (src, max(diffs))
        else:
            assert sum(diffs) / len(diffs) < 12, (src, sum(diffs) / len(diffs))
    subprocess.run([tool, "convert", "--auto-orient", f"{d}/o{o}.jpg", f"{d}/up{o}.jpg"], check=True)
    assert Image.open(f"{d}/up{o}.jpg").getexif().get(274) == 1, o
print("ok")
)PY";
    WriteFile(dir + "/check.py", script);
    std::string out;
    EXPECT_EQ(RunCmd("/usr/bin/python3 " + dir + "/check.py " + ORNEL_CLI + " " + dir + " 2>&1", &out), 0) << out;
}
