// Core helpers: sizes, bits, 64-bit arithmetic, power, geometry, progress, strings.
#include "core/oxcore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ornel;

TEST(OxCore, RowLengthAndColourCounts) {
    // The row length rounds width times bits up to whole 32-bit words: 1 bit gives 4 bytes, 3·24 =
    // 72 bits (9 bytes) gives 12, 5·24 = 120 bits (15 bytes) gives 16, and 33 bits gives 8.
    EXPECT_EQ(_BitmapRowLen(1, 1), 4);
    EXPECT_EQ(_BitmapRowLen(3, 24), 12);
    EXPECT_EQ(_BitmapRowLen(5, 24), 16);
    EXPECT_EQ(_BitmapRowLen(33, 1), 8);
    // 64-bit arithmetic: no wrap for a width whose bit count passes 2^31.
    EXPECT_EQ(_BitmapRowLen(100000000, 24), 300000000);

    struct {
        int n, bits;
    } cases[] = {{256, 8}, {257, 9}, {2, 1}, {1, 0}, {0, -1}, {16, 4}, {17, 5}, {3, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(c.n);
        // The result is the smallest bit count whose power of two reaches n: 257 needs 9, 3 needs
        // 2, 1 needs 0, and 0 yields -1.
        EXPECT_EQ(_NColToBitsPixel(c.n), c.bits);
    }
    // The count is 2 raised to the bits times the second argument: 8·3 gives 2^24.
    EXPECT_EQ(_GetNumCol(8, 1), 256);
    EXPECT_EQ(_GetNumCol(8, 3), 1 << 24);
    EXPECT_EQ(_GetNumCol(8, 4), 0);  // 2^32 wraps in 32 bits
}

TEST(OxCore, PixelFormatBits) {
    // Each listed depth survives the round trip through a pixel format, while depth 2 maps to
    // pfCustom.
    for (int bits : {1, 4, 8, 15, 16, 24, 32}) EXPECT_EQ(_Pixelformat2BitCount(_Bitcount2Pixelformat(bits)), bits);
    EXPECT_EQ(_Bitcount2Pixelformat(2), pfCustom);
    EXPECT_EQ(_Pixelformat2BitCount(pfDevice), 0);
}

TEST(OxCore, BitHelpers) {
    // Counts the first run of set bits, starting from the lowest set bit.
    EXPECT_EQ(_GetBitCount(0), 0);
    EXPECT_EQ(_GetBitCount(0x00F80000), 5);  // red mask of 5-6-5... shifted
    EXPECT_EQ(_GetBitCount(0x07E0), 6);
    EXPECT_EQ(_GetBitCount(0x0F0F), 4);  // first run only
    std::uint8_t b = 0x01;
    ReverseBitsB(b);
    EXPECT_EQ(b, 0x80);
    std::uint32_t d = 0x00000001;
    // ReverseBits changes its argument in place and also returns the result.
    EXPECT_EQ(ReverseBits(d), 0x80000000u);
    EXPECT_EQ(d, 0x80000000u);
    EXPECT_EQ(OXSwapWord(0x1234), 0x3412);
    EXPECT_EQ(OXSwapDWord(0x12345678u), 0x78563412u);
}

TEST(OxCore, Arithmetic64) {
    std::uint32_t lo, hi;
    // (2^32−1)² = 2^64 − 2^33 + 1, so the high word is FFFFFFFE and the low word is 1.
    OXMul64(0xFFFFFFFFu, 0xFFFFFFFFu, lo, hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 0xFFFFFFFEu);
    // The arguments give the low word and then the high word of each operand, and the result
    // reports a carry out of 64 bits: 2^32−1 plus 1 gives hi 1, lo 0 and false. Adding 1 to a high
    // word of FFFFFFFF carries out and gives true.
    EXPECT_FALSE(OXAdd64(0xFFFFFFFFu, 0, 1, 0, lo, hi));
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 1u);
    EXPECT_TRUE(OXAdd64(0, 0xFFFFFFFFu, 0, 1, lo, hi));
    // Compares low/high pairs: 2^32 is greater than 2^32−1, and equal values are not greater.
    EXPECT_TRUE(OXGreater64(0, 1, 0xFFFFFFFFu, 0));
    EXPECT_FALSE(OXGreater64(5, 0, 5, 0));
}

TEST(OxCore, PowerAndFloor) {
    EXPECT_DOUBLE_EQ(double(OXPower(2, -2)), 0.25);
    // 0 raised to the power 0 is taken as 1.
    EXPECT_DOUBLE_EQ(double(OXPower(0, 0)), 1.0);
    EXPECT_DOUBLE_EQ(double(OXPower(0, 3)), 0.0);
    EXPECT_DOUBLE_EQ(double(OXPower(3, 5)), 243.0);
    EXPECT_NEAR(double(OXPower(2, 0.5)), std::sqrt(2.0), 1e-12);
    // Rounds toward minus infinity, so -2.5 gives -3 while an exact -2.0 stays -2.
    EXPECT_EQ(OXFloor(2.5), 2);
    EXPECT_EQ(OXFloor(-2.5), -3);
    EXPECT_EQ(OXFloor(-2.0), -2);
}

TEST(OxCore, Colours) {
    // The colour value keeps red in the lowest byte: red 1, green 2, blue 3 pack to 0x030201.
    EXPECT_EQ(TRGB2TColor(CreateRGB(1, 2, 3)), 0x030201);
    // White comes out as 252, not 255.
    EXPECT_EQ(_RGBToGray(CreateRGB(255, 255, 255)), 252);
    EXPECT_EQ(TColor2TRGB(0x030201), CreateRGB(1, 2, 3));
    EXPECT_EQ(blimit(-5), 0);
    EXPECT_EQ(blimit(300), 255);
    EXPECT_EQ(ilimit(7, 0, 5), 5);
}

TEST(OxCore, Geometry) {
    EXPECT_DOUBLE_EQ(_DistPoint2Point(0, 0, 3, 4), 5.0);
    // The arguments are the point, then two points on the line; (0,5) lies 5 above the x axis.
    EXPECT_DOUBLE_EQ(_DistPoint2Line(0, 5, -10, 0, 10, 0), 5.0);
    // Coincident points: the distance to the point, not a division by zero.
    EXPECT_DOUBLE_EQ(_DistPoint2Line(3, 4, 0, 0, 0, 0), 5.0);
    // Past an end of the segment the distance is to that endpoint: (20,0) is 10 from (10,0) and
    // (-3,4) is 5 from (0,0), while (5,7) projects inside and is 7 away.
    EXPECT_DOUBLE_EQ(_DistPoint2Seg(20, 0, 0, 0, 10, 0), 10.0);
    EXPECT_DOUBLE_EQ(_DistPoint2Seg(-3, 4, 0, 0, 10, 0), 5.0);
    EXPECT_DOUBLE_EQ(_DistPoint2Seg(5, 7, 0, 0, 10, 0), 7.0);
    // With the corners given as (10,10) and then (0,0), _InRectO reports the point inside and
    // _InRect does not.
    EXPECT_TRUE(_InRectO(5, 5, 10, 10, 0, 0));
    EXPECT_FALSE(_InRect(5, 5, 10, 10, 0, 0));
    EXPECT_TRUE(_RectXRect(0, 0, 10, 10, 5, 5, 20, 20));
    EXPECT_FALSE(_RectXRect(0, 0, 10, 10, 11, 0, 20, 20));
    // 2 means the second rectangle lies inside the first, 1 that they overlap, and 0 that they are
    // apart.
    EXPECT_EQ(_RectPRect(0, 0, 10, 10, 2, 2, 8, 8), 2);    // inside
    EXPECT_EQ(_RectPRect(0, 0, 10, 10, 5, 5, 20, 20), 1);  // crossing
    EXPECT_EQ(_RectPRect(0, 0, 10, 10, 20, 20, 30, 30), 0);

    struct {
        int x2, y2, ex, ey;
    } snaps[] = {
        {10, 100, 0, 100},     // vertical
        {100, 10, 100, 0},     // horizontal
        {50, 60, 60, 60},      // diagonal, lengthen the shorter side
        {-50, -60, -50, -50},  // diagonal, shorten the longer side
        {-50, 60, -60, 60},   {50, -60, 60, -60},
    };
    for (auto s : snaps) {
        SCOPED_TRACE(testing::Message() << s.x2 << "," << s.y2);
        int x = s.x2, y = s.y2;
        // Snaps the end point, relative to (0,0), to a horizontal, vertical or 45° line, changing
        // x and y in place.
        _CastPolySelCC(0, 0, x, y);
        EXPECT_EQ(x, s.ex);
        EXPECT_EQ(y, s.ey);
    }
}

TEST(OxCore, ProgressReportsPercentsAndStopsOnAbort) {
    std::atomic<bool> abort{false};
    std::vector<int> seen;
    TProgressRec rec;
    rec.Aborting = &abort;
    rec.OnProgress = [&](TObject*, int per) { seen.push_back(per); };
    // Begin sets the unit count for the pass, and each step reports the truncated percent reached:
    // 1 of 3 gives 33.
    OXProgressBegin(rec, 3);
    for (int k = 1; k <= 3; ++k) EXPECT_FALSE(OXProgressStep(rec, k));
    EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));

    // Two passes over 4 units each.
    seen.clear();
    // Total is the number of passes and Done the number finished, so the first step of the first
    // pass is 1 of 8 units, 12 after truncation, and the last step of the second pass reaches 100.
    rec.Total = 2;
    rec.Done = 0;
    for (int pass = 0; pass < 2; ++pass) {
        OXProgressBegin(rec, 4);
        for (int k = 1; k <= 4; ++k) OXProgressStep(rec, k);
        OXProgressEndPass(rec);
    }
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(seen.front(), 12);

    // Zero units: no division by zero, and never above 100.
    seen.clear();
    rec.Total = 0;
    OXProgressBegin(rec, 0);
    OXProgressStep(rec, 5);
    // With zero units a step reports 0.
    EXPECT_EQ(seen, std::vector<int>{0});
    OXProgressBegin(rec, 2);
    // Step 7 of 2 units is clamped to 100.
    OXProgressStep(rec, 7);
    EXPECT_EQ(seen.back(), 100);

    OXAbort(rec, "row 3 is short");
    OXAbort(rec, "second reason is not kept");
    // Once aborted, a step returns true.
    EXPECT_TRUE(OXProgressStep(rec, 1));
    EXPECT_EQ(rec.AbortReason, "row 3 is short");
}

TEST(OxCore, StringStreamFormBoundedByBytesLeft) {
    TMemoryStream m;
    SaveStringToStream(m, "hello");
    // A four-byte length and then the five characters: 9 bytes.
    EXPECT_EQ(m.GetSize(), 9);
    m.SetPosition(0);
    std::string s;
    EXPECT_TRUE(LoadStringFromStream(m, s));
    EXPECT_EQ(s, "hello");

    struct {
        std::int32_t len;
        const char* tail;
        bool ok;
        const char* expect;
    } cases[] = {
        {-5, "abc", true, ""},              // negative length: empty
        {0x7FFFFFFF, "abc", false, "abc"},  // huge length: only what is there, no giant allocation
        {10, "abc", false, "abc"},          // truncated
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.len);
        TMemoryStream t;
        t.WriteI32(c.len);
        t.WriteBuffer(c.tail, 3);
        t.SetPosition(0);
        // A negative length yields an empty string and success; a length beyond the stream reads
        // only the 3 bytes present and returns false.
        EXPECT_EQ(LoadStringFromStream(t, s), c.ok);
        EXPECT_EQ(s, c.expect);
    }
    TMemoryStream shortLen;
    shortLen.WriteU8(1);
    shortLen.SetPosition(0);
    // One byte cannot hold the four-byte length, so the load fails.
    EXPECT_FALSE(LoadStringFromStream(shortLen, s));
}

namespace {
// A stream that accepts only a few bytes, like a full disk.
class FullStream : public TMemoryStream {
public:
    // Caps the total size at 4 bytes, so the first 3-byte write fits and the second gets only 1
    // byte in.
    std::int64_t Write(const void* b, std::int64_t n) override {
        const std::int64_t room = std::max<std::int64_t>(0, 4 - GetSize());
        return TMemoryStream::Write(b, std::min(n, room));
    }
};
}  // namespace

TEST(OxCore, SafeStreamWriteTurnsShortWriteIntoAbort) {
    FullStream s;
    std::atomic<bool> aborting{false};
    // SafeStreamWrite sets the flag when fewer bytes are written than asked.
    SafeStreamWrite(s, aborting, "abc", 3);
    EXPECT_FALSE(aborting);
    SafeStreamWrite(s, aborting, "abc", 3);
    EXPECT_TRUE(aborting);
    TMemoryStream ok;
    SafeStreamWrite(ok, aborting, "abc", 3);
    EXPECT_TRUE(aborting);  // never cleared
}

TEST(OxCore, FileSize) {
    // A missing file reports -1.
    EXPECT_EQ(_getfilesize("/nonexistent/file"), -1);
    const std::string name = testing::TempDir() + "/ox_size.bin";
    TMemoryStream m;
    m.WriteBuffer("12345", 5);
    m.SaveToFile(name);
    EXPECT_EQ(_getfilesize(name), 5);
    std::remove(name.c_str());
}
