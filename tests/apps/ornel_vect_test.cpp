// `ornel render` and `ornel info` on vector files, run as a program.
#include <gtest/gtest.h>

#include <fstream>

#include "codecs/oxvfile.h"
#include "host/color.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

int Sh(const std::string& args, std::string* out = nullptr) {
    // The braces make 2>&1 apply to the whole group, so messages printed by the shell about the
    // command are captured in `out` as well.
    return RunCmd("{ " + std::string(ORNEL_CLI) + " " + args + " ; } 2>&1", out);
}

// Writes a w×h 24-bit PPM filled with 0x202020 to a temporary path. That grey is the background
// the tests compare rendered pixels against.
std::string WriteImage(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0x202020);
    const std::string name = TempPath(".ppm");
    WritePPMForTest(name, b);
    return name;
}

// A failed read is recorded as a non-fatal expectation and returns an empty bitmap, so the
// caller's size check then fails as well.
TBitmap ReadImage(const std::string& name) {
    TBitmap b;
    EXPECT_TRUE(ReadPPMForTest(name, b)) << name;
    return b;
}

}  // namespace

TEST(OrnelVectCli, RenderBurnsAVectorFileAndADxfDrawing) {
    const std::string img = WriteImage(80, 60);
    TOXVectLayer L;
    TOXVObject box;
    // A box from (10,10) to (30,20) with a red outline and a solid lime fill.
    box.Kind = oxkBOX, box.x1 = 10, box.y1 = 10, box.x2 = 30, box.y2 = 20, box.PenColor = clRed;
    box.BrushColor = clLime, box.BrushStyle = bsSolid;
    L.AddVObject(box);
    TOXVObject t;
    t.Kind = oxkTEXT, t.x1 = 40, t.y1 = 5, t.x2 = 79, t.y2 = 25, t.Text = "Hi", t.PenColor = clWhite;
    L.AddVObject(t);
    const std::string oxv = TempPath(".oxv");
    ASSERT_TRUE(OXVSaveToFile(L, oxv));
    const std::string out = TempPath(".ppm");
    std::string log;
    ASSERT_EQ(Sh("render " + img + " " + oxv + " " + out, &log), 0) << log;
    TBitmap r = ReadImage(out);
    ASSERT_EQ(r.Width(), 80);
    EXPECT_EQ(r.GetPixel(10, 15), clRed);   // outline
    EXPECT_EQ(r.GetPixel(30, 20), clRed);   // right and bottom edges included
    EXPECT_EQ(r.GetPixel(20, 15), clLime);  // fill
    EXPECT_EQ(r.GetPixel(5, 5), 0x202020);
    // Counts the pixels inside the text rectangle that differ from the background. More than 20
    // shows that "Hi" was drawn.
    int white = 0;  // the text's pixels
    for (int y = 6; y < 25; ++y)
        for (int x = 41; x < 79; ++x) white += r.GetPixel(x, y) != 0x202020;
    EXPECT_GT(white, 20);

    const std::string dxf = TempPath(".dxf");
    // A minimal DXF file holding one LINE from (0,0) to (10,0).
    std::ofstream(dxf) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n10\n21\n0\n0\nENDSEC\n0\nEOF\n";
    ASSERT_EQ(Sh("render " + img + " " + dxf + " " + out, &log), 0) << log;
    // The drawing (10 × 0 units) fits the 80-pixel width (s = 80 / 11): a white
    // row at the top, from x 0 to Trunc(10 s) = 72.
    r = ReadImage(out);
    EXPECT_EQ(r.GetPixel(0, 0), clWhite);
    EXPECT_EQ(r.GetPixel(72, 0), clWhite);
    EXPECT_EQ(r.GetPixel(74, 0), 0x202020);
}

TEST(OrnelVectCli, InfoListsObjectsAndErrorsAreReported) {
    TOXVectLayer L;
    TOXVObject o;
    o.Kind = oxkRULER, o.x1 = 1, o.y1 = 2, o.x2 = 3, o.y2 = 4, o.Name = "r1", o.RulerUnit = oxuMILLIMETERS;
    L.AddVObject(o);
    const std::string oxv = TempPath(".oxv");
    ASSERT_TRUE(OXVSaveToFile(L, oxv));
    std::string log;
    ASSERT_EQ(Sh("info " + oxv, &log), 0) << log;
    EXPECT_NE(log.find("vector file OXV5 (version 5), scale 1, 1 objects"), std::string::npos) << log;
    // One line per object: its index, kind, corners, pen colour and width, name and ruler unit.
    EXPECT_NE(log.find("0 ruler (1,2)-(3,4) pen FFFFFF/1 name \"r1\" unit mm"), std::string::npos) << log;

    const std::string img = WriteImage(8, 8), out = TempPath(".ppm");
    const std::string bad = TempPath(".oxv");
    // This file is cut short, so render must exit with status 1, report where it ends and write no
    // output.
    std::ofstream(bad) << "OXV5\x10\0\0\0";
    EXPECT_EQ(Sh("render " + img + " " + bad + " " + out, &log), 1);
    EXPECT_NE(log.find("ends inside"), std::string::npos) << log;
    EXPECT_NE(::access(out.c_str(), F_OK), 0);  // nothing written
    EXPECT_EQ(Sh("info " + bad, &log), 1);
    // A missing output argument, a .svg drawing and an unknown option each make the tool exit with
    // status 2.
    EXPECT_EQ(Sh("render " + img + " " + oxv, &log), 2);
    EXPECT_EQ(Sh("render " + img + " drawing.svg " + out, &log), 2);
    EXPECT_EQ(Sh("render --bogus " + img + " " + oxv + " " + out, &log), 2);
}
