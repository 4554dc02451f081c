// The ornel command-line tool: exit codes, info, conversions, batch mode.
#include <gtest/gtest.h>

#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
int Cli(const std::string& args, std::string* out = nullptr) { return RunCmd(std::string(ORNEL_CLI) + " " + args, out); }

// The parameters the reader finds in a file.
struct FileParams {
    TOrnelIO io;
    explicit FileParams(const std::string& name) { io.ParamsFromFile(name); }
    const TIOParamsVals* operator->() const { return &io.Params; }
};
FileParams ParamsOf(const std::string& name) { return FileParams(name); }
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
    ASSERT_EQ(Cli("convert --op colors:16 --set BitsPerSample=4 --set SamplesPerPixel=1 --set BMP_Compression=ioBMP_RLE " +
                  src + " " + bmp4), 0);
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
