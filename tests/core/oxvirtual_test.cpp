// Virtual bitmaps: slots, the mapping limit, lending, tiles and regions.
#include "core/oxvirtual.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "host/color.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

// Each slot is rounded up to whole pages, so the 30048 data bytes of a 100 × 100 24-bit image take
// a 32768-byte slot, and the second image starts right at offset 32768, where the first slot ends.
TEST(OxVirtualDIBList, SlotsAndFileGrowth) {
    TOXVirtualDIBList list;
    ASSERT_FALSE(list.FileName().empty());
    EXPECT_NE(list.FileName().find("/ornel"), std::string::npos);
    TOXVirtualImage a = list.AddBlankImage(100, 100, 24);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->dataSize, 30048);
    EXPECT_EQ(a->slotSize, 32768);  // whole pages
    TOXVirtualImage b = list.AddBlankImage(200, 200, 24);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->slotSize, 122880);
    EXPECT_EQ(b->offset, 32768u);
    EXPECT_GE(list.FileSize(), list.Used());
    // A zero width gives no image; a null handle is returned instead.
    EXPECT_EQ(list.AddBlankImage(0, 5, 24), nullptr);
    // 100000 × 100000 pixels at 3 bytes each is about 3 × 10^10 bytes, beyond what a 32-bit slot
    // size can hold, so the add is refused.
    EXPECT_EQ(list.AddBlankImage(100000, 100000, 24), nullptr);  // past 32-bit slot sizes
    const std::string name = list.FileName();
    list.Delete(a);
    list.Delete(b);
    // Deleting every image brings the used space back to 0, but the file keeps its grown size of
    // 155648 bytes; it is not shrunk.
    EXPECT_EQ(list.Used(), 0u);
    EXPECT_EQ(list.FileSize(), 122880u + 32768u);  // the growth step
    // FreeBits removes the backing file, so access reports it as missing.
    list.FreeBits();
    EXPECT_NE(::access(name.c_str(), F_OK), 0);  // the file is gone
}

TEST(OxVirtualDIBList, RoundTripAndLeastRecentlyUsedMapping) {
    TOXVirtualDIBList list;
    std::vector<TOXVirtualImage> imgs;
    const TBitmap src = TestImage(13, 7);
    // Eleven adds with at most ten images mapped: the first image added is unmapped once the
    // eleventh arrives.
    for (int i = 0; i < 11; ++i) imgs.push_back(list.AddBitmap(src));
    EXPECT_EQ(list.MappedCount(), 10);
    EXPECT_FALSE(list.IsMapped(imgs[0]));
    TBitmap back;
    // Reading the unmapped image maps it again, which evicts imgs[1], now the oldest in use.
    ASSERT_TRUE(list.CopyToBitmap(imgs[0], back));
    EXPECT_EQ(CompareImages(back, src), "");
    EXPECT_TRUE(list.IsMapped(imgs[0]));
    EXPECT_FALSE(list.IsMapped(imgs[1]));  // the least recently used went
    EXPECT_EQ(list.GetImageWidth(imgs[5]), 13);
    EXPECT_EQ(list.GetImageBitCount(imgs[5]), 24);

    TBitmap one(10, 3, pf1bit);
    one.SetPixel(9, 2, clWhite);
    // From x = 2, y = 1, only 8 columns and 2 rows of the 10 × 3 source remain, so source pixel
    // (9, 2) lands at (7, 1).
    TOXVirtualImage bw = list.AddBitmapRect(one, 2, 1, 100, 100);  // clipped to 8 x 2
    ASSERT_TRUE(list.CopyToBitmap(bw, back));
    EXPECT_EQ(back.PixelFormat(), pf1bit);
    EXPECT_EQ(back.Width(), 8);
    EXPECT_EQ(back.GetPixel(7, 1), clWhite);
}

TEST(OxVirtualDIBList, LentBitmapsAndRewrites) {
    TOXVirtualDIBList list;
    TOXVirtualImage img = list.AddBitmap(TestImage(4, 4));
    // A second GetBitmap lends the same object again and counts one more use.
    TBitmap* b1 = list.GetBitmap(img);
    TBitmap* b2 = list.GetBitmap(img);
    ASSERT_EQ(b1, b2);
    EXPECT_TRUE(img->checkedOut);
    b1->SetPixel(0, 0, clRed);
    list.ReleaseBitmap(b1, false);
    EXPECT_TRUE(img->checkedOut);  // one use left
    // The red pixel set through b1 shows up in the stored copy after this last release, which
    // passes true.
    list.ReleaseBitmap(b2, true);
    EXPECT_FALSE(img->checkedOut);
    TBitmap back;
    list.CopyToBitmap(img, back);
    EXPECT_EQ(back.GetPixel(0, 0), clRed);

    // A different size moves the image to a new slot at the end.
    const std::uint64_t oldOffset = img->offset, used = list.Used();
    ASSERT_TRUE(list.CopyFromBitmap(img, TestImage(300, 300)));
    // A new size takes a fresh slot appended at the end, so the new offset equals the space used
    // before the copy.
    EXPECT_EQ(img->offset, used);
    EXPECT_NE(img->offset, oldOffset);
    EXPECT_EQ(list.GetImageWidth(img), 300);
    EXPECT_TRUE(list.PrepareSpaceFor(100, 100, 24, 4));
    EXPECT_FALSE(list.PrepareSpaceFor(100, 100, 24, 0));
}

TEST(OxVirtualBitmap, TilesRegionsAndClipping) {
    for (TOXVirtualLocation loc : {oxlTempFile, oxlPageFile}) {
        SCOPED_TRACE(loc);
        TOXVirtualBitmap vb(loc);
        // Both storage locations must behave the same; the tiles are 512 pixels wide.
        ASSERT_TRUE(vb.AllocateBits(1100, 600, 24));
        EXPECT_EQ(vb.TileWidth(), 512);
        const TBitmap src = TestImage(513, 513);
        // The 513 × 513 region at (300, 50) crosses x = 512 and y = 512, so it spans four tiles.
        vb.CopyFromBitmap(src, 300, 50, 513, 513);  // touches four tiles
        TBitmap* r = vb.GetBitmap(300, 50, 513, 513);
        ASSERT_TRUE(r);
        EXPECT_EQ(CompareImages(*r, src), "");
        r->SetPixel(0, 0, clRed);
        vb.ReleaseBitmap(r);
        std::uint8_t px[3];
        ASSERT_TRUE(vb.GetPixel(300, 50, px));
        // Red lands in byte 2, so pixel bytes are in blue, green, red order.
        EXPECT_EQ(px[2], 255);
        // x = 1100 equals the width and is one past the last column.
        EXPECT_FALSE(vb.GetPixel(1100, 0, px));  // outside: refused
        EXPECT_FALSE(vb.SetPixel(-1, 0, px));
        // One-row region and a region reaching past the edges are clipped.
        TBitmap* row = vb.GetBitmap(0, 599, 1, 5000);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Width(), 1100);
        EXPECT_EQ(row->Height(), 1);
        vb.ReleaseBitmap(row);
        int visited = 0;
        // Clipped to columns 1000 to 1099 and rows 590 to 599, the callback runs 100 × 10 times,
        // and its writes persist.
        vb.ApplyFunction(1000, 590, 500, 500, [&](int, int, std::uint8_t* p) {
            ++visited;
            p[0] = 7;
        });
        EXPECT_EQ(visited, 100 * 10);
        ASSERT_TRUE(vb.GetPixel(1099, 599, px));
        EXPECT_EQ(px[0], 7);
    }
    // At one bit per pixel the callback sees each pixel as a byte holding 0 or 1; only (1500, 3)
    // is set, so the sum is 1, and the inversion is stored back.
    TOXVirtualBitmap one(oxlPageFile);
    ASSERT_TRUE(one.AllocateBits(2000, 10, 1));
    const std::uint8_t on = 1;
    one.SetPixel(1500, 3, &on);
    int set = 0;
    one.ApplyFunction(0, 0, 2000, 10, [&](int, int, std::uint8_t* p) {
        set += *p;
        *p = 1 - *p;  // invert, written back
    });
    EXPECT_EQ(set, 1);
    std::uint8_t v = 9;
    one.GetPixel(0, 0, &v);
    EXPECT_EQ(v, 1);
    TOXVirtualBitmap bad;
    // A 4-bit depth is refused by AllocateBits.
    EXPECT_FALSE(bad.AllocateBits(10, 10, 4));
}

TEST(OxVirtualBitmap, RenderLeavesNoSeams) {
    // The 1030-pixel width crosses tile edges at 512 and 1024; scaled to 333 × 197, any gap
    // between tiles would leave a pixel that is not white.
    TOXVirtualBitmap vb(oxlPageFile);
    ASSERT_TRUE(vb.AllocateBits(1030, 600, 24));
    TBitmap white(1030, 600, pf24bit);
    white.Canvas().Brush.Color = clWhite;
    white.Canvas().FillRect(Rect(0, 0, 1030, 600));
    vb.CopyFromBitmap(white, 0, 0, 1030, 600);
    // Scaled by a factor that does not divide the tile size.
    TBitmap out(333, 197, pf24bit);
    vb.RenderTo(out.Canvas(), 0, 0, 1030, 600, 0, 0, 333, 197);
    for (int y = 0; y < 197; ++y)
        for (int x = 0; x < 333; ++x) ASSERT_EQ(out.GetPixel(x, y), clWhite) << x << "," << y;
}
