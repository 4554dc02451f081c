// The multi-image I/O component on a grid without a display: loading every
// frame or page in one walk, records in step with the grid, saving, and
// failures that leave existing files alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "host/stream.h"
#include "io/ornelio.h"
#include "io/ornelmio.h"
#include "io/oxmview.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// Five colours; FillGrid cycles through them with i % 5.
const TColor kColours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF};

// A grid of n solid images of kColours, each with the given delay.
void FillGrid(TOXMView& g, int n, int delayMs = 0) {
    for (int i = 0; i < n; ++i) {
        g.InsertImageEx(i);
        // Width 16 + i also tells the images apart, e.g. image 2 is 18 × 12.
        g.SetImageEx(i, Solid(16 + i, 12, kColours[i % 5]));
        g.SetImageDelayTime(i, delayMs);
    }
}

// Builds a fresh grid of n images, lets tune change the records once the images exist, saves it to
// a new temporary path and returns the name; the caller removes the file.
std::string SavedGrid(const char* ext, int n, const std::function<void(TOrnelMIO&)>& tune = {}) {
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    FillGrid(g, n);
    if (tune) tune(mio);
    const std::string name = TempPath(ext);
    mio.SaveToFile(name);
    EXPECT_FALSE(mio.Aborting) << mio.AbortReason();
    return name;
}

}  // namespace

TEST(OrnelMIO, RecordsFollowTheGrid) {
    TOXMView g;
    FillGrid(g, 2);
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);  // images already there get default records
    ASSERT_EQ(mio.ParamsCount(), 2);
    // Only record 1 is marked, so the later checks can follow where it goes.
    mio.Params(1)->JPEG_Quality = 33;
    // An image the application inserts copies its neighbour's record.
    g.InsertImage(2);
    ASSERT_EQ(mio.ParamsCount(), 3);
    EXPECT_EQ(mio.Params(2)->JPEG_Quality, 33);
    // After this the grid is [new, first, second(33), copy(33)], so index 2 still holds 33.
    g.InsertImageEx(0);
    EXPECT_EQ(mio.ParamsCount(), 4);
    EXPECT_EQ(mio.Params(2)->JPEG_Quality, 33);
    // Moving an image moves its record; every record is renumbered.
    g.MoveImage(2, 0);
    EXPECT_EQ(mio.Params(0)->JPEG_Quality, 33);
    EXPECT_NE(mio.Params(2)->JPEG_Quality, 33);
    for (int i = 0; i < mio.ParamsCount(); ++i) {
        EXPECT_EQ(mio.Params(i)->GIF_ImageIndex, i);
        EXPECT_EQ(mio.Params(i)->TIFF_ImageIndex, i);
    }
    g.DeleteImage(0);
    EXPECT_EQ(mio.ParamsCount(), 3);
    // An index past the end gives nullptr rather than a record.
    EXPECT_EQ(mio.Params(3), nullptr);
    g.Clear();
    EXPECT_EQ(mio.ParamsCount(), 0);
}

// The grid goes out of scope first and must clear the component's pointer, so the later save
// aborts instead of using a destroyed grid.
TEST(OrnelMIO, AGridThatGoesFirstDetachesTheComponent) {
    TOrnelMIO mio;
    {
        TOXMView g;
        mio.SetAttachedMView(&g);
        FillGrid(g, 1);
    }
    EXPECT_EQ(mio.GetAttachedMView(), nullptr);
    mio.SaveToFile(TempPath(".gif"));
    EXPECT_TRUE(mio.Aborting);
}

// The three frames land at the selection, indexes 5 to 7, and the old image 5 moves to 8, which
// makes nine cells.
TEST(OrnelMIO, GifRoundTripInsertsAtTheSelection) {
    const std::string name = SavedGrid(".gif", 3, [](TOrnelMIO& m) {
        m.Params(0)->GIF_DelayTime = 0;
        m.Params(1)->GIF_DelayTime = 20;
        m.Params(2)->GIF_DelayTime = 0;
    });
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    FillGrid(g, 6);
    g.SetSelectedItem(5);
    std::vector<int> progress;
    // Records every progress value, so the check below can see that the last one is 100.
    mio.OnProgress = [&](TObject*, int p) { progress.push_back(p); };
    mio.LoadFromFile(name);
    ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
    ASSERT_EQ(g.GetImageCount(), 9);
    for (int k = 0; k < 3; ++k) {
        TBitmap* b = g.GetBitmap(5 + k);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetPixel(3, 3), kColours[k]) << k;
        EXPECT_EQ(b->Width(), 16 + k);
        g.ReleaseBitmap(5 + k);
        // The loaded records are renumbered to grid positions, not kept as frame numbers 0 to 2
        // within the file.
        EXPECT_EQ(mio.Params(5 + k)->GIF_ImageIndex, 5 + k);
        EXPECT_EQ(mio.Params(5 + k)->TIFF_ImageIndex, 5 + k);
        EXPECT_EQ(mio.Params(5 + k)->FileType, ioGIF);
    }
    // No delay on the first frame: 10 ms; 20 hundredths: 200 ms; none after it: the last one.
    EXPECT_EQ(g.GetImageDelayTime(5), 10);
    EXPECT_EQ(g.GetImageDelayTime(6), 200);
    EXPECT_EQ(g.GetImageDelayTime(7), 200);
    EXPECT_EQ(progress.back(), 100);
    std::remove(name.c_str());
}

// Four pages saved through an upper-case extension must load as four cells in grid order.
TEST(OrnelMIO, TiffPagesInGridOrder) {
    const std::string name = SavedGrid(".TIF", 4);
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    mio.LoadFromFile(name);  // the upper-case extension is TIFF too
    ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
    ASSERT_EQ(g.GetImageCount(), 4);
    // EnumTIFFIm counts the pages in the file.
    EXPECT_EQ(EnumTIFFIm(name), 4);
    for (int k = 0; k < 4; ++k) {
        TBitmap* b = g.GetBitmap(k);
        EXPECT_EQ(b->GetPixel(0, 0), kColours[k]);
        g.ReleaseBitmap(k);
        // TIFF pages have no delay of their own, so each gets 100 ms.
        EXPECT_EQ(g.GetImageDelayTime(k), 100);
    }
    std::remove(name.c_str());
}

// The cases share one component and one grid and run in order; "empty grid" must stay first while
// nothing is in the grid, and later cases add images.
TEST(OrnelMIO, FailuresSetTheFlagAndKeepFiles) {
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    const std::string keep = TempPath(".gif");
    WriteFile(keep, "precious");
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"empty grid", [&] { mio.SaveToFile(keep); }},
        {"unknown extension", [&] { mio.SaveToFile(TempPath(".bmp")); }},
        {"unknown load extension", [&] { mio.LoadFromFile(keep + ".bmp"); }},
        {"missing file", [&] { mio.LoadFromFile("/nonexistent/dir/x.gif"); }},
        {"unwritable folder", [&] {
             FillGrid(g, 1);
             mio.SaveToFile("/nonexistent/dir/x.gif");
         }},
        {"stopped by the progress handler", [&] {
             FillGrid(g, 3);
             // Setting Aborting from the handler stops the save part way; the kept file must still
             // read "precious" afterwards.
             mio.OnProgress = [&](TObject*, int) { mio.Aborting = true; };
             mio.SaveToFile(keep);
             mio.OnProgress = nullptr;
         }},
        {"not a GIF", [&] { mio.LoadFromFileGif(keep); }},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(mio.Aborting) << c.what;
        EXPECT_FALSE(mio.AbortReason().empty()) << c.what;
        // No failure, including the two saves aimed at keep, may change the existing file.
        EXPECT_EQ(ReadFile(keep), "precious") << c.what;
    }
    // No grid at all.
    TOrnelMIO lone;
    lone.LoadFromFile(keep);
    EXPECT_TRUE(lone.Aborting);
    std::remove(keep.c_str());
}

// A stream with a header, a screen and a trailer but no image must abort and leave the grid empty.
TEST(OrnelMIO, AGifWithoutImagesAbortsInsteadOfDividing) {
    // Header, logical screen without a colour table, trailer.
    const std::string gif = std::string("GIF89a") + std::string("\x02\x00\x02\x00\x00\x00\x00", 7) + ";";
    TMemoryStream s;
    s.WriteBuffer(gif.data(), std::int64_t(gif.size()));
    s.SetPosition(0);
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    mio.LoadFromStreamGif(s);
    EXPECT_TRUE(mio.Aborting);
    EXPECT_EQ(g.GetImageCount(), 0);
}

// Five frames are saved, then the file is cut 12 bytes short inside the last frame's data.
TEST(OrnelMIO, ATruncatedAnimationKeepsTheFramesBeforeTheDamage) {
    const std::string name = SavedGrid(".gif", 5);
    std::string data = ReadFile(name);
    // Cut into the last frame's pixel data.
    data.resize(data.size() - 12);
    TMemoryStream s;
    s.WriteBuffer(data.data(), std::int64_t(data.size()));
    s.SetPosition(0);
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    mio.LoadFromStreamGif(s);
    // At least the four intact frames stay, and the records must match the cells whether or not
    // the damaged fifth is kept.
    EXPECT_GE(g.GetImageCount(), 4);
    EXPECT_EQ(mio.ParamsCount(), g.GetImageCount());
    std::remove(name.c_str());
}

TEST(OrnelMIO, IconImagesEachInACell) {
    // Two images in one icon file, written by ImageMagick-free means: our BMP
    // codec's icon reader is fed a file made by hand.
    const std::string name = TempPath(".ico");
    {
        // 8 × 8 and 4 × 4, 24-bit, with AND masks.
        auto entry = [](int side, TColor c) {
            // A 40-byte BITMAPINFOHEADER: header size, width, height, one plane and 24 bits per
            // pixel.
            std::string dib(40, '\0');
            auto put32 = [&](int at, std::uint32_t v) {
                for (int b = 0; b < 4; ++b) dib[std::size_t(at + b)] = char(v >> (8 * b));
            };
            put32(0, 40);
            put32(4, std::uint32_t(side));
            // In an icon the DIB height counts the XOR image and the AND mask together, hence
            // twice the side.
            put32(8, std::uint32_t(side * 2));
            dib[12] = 1;
            dib[14] = 24;
            // Each row is padded to 4 bytes: side 8 gives 24, side 4 gives 12.
            const int row = (side * 3 + 3) / 4 * 4;
            std::string pixels(std::size_t(row * side), '\0');
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Pixels are stored B, G, R; TColor keeps blue in bits 16 to 23, so it is
                    // written first.
                    pixels[std::size_t(y * row + x * 3)] = char((c >> 16) & 0xFF);
                    pixels[std::size_t(y * row + x * 3 + 1)] = char((c >> 8) & 0xFF);
                    pixels[std::size_t(y * row + x * 3 + 2)] = char(c & 0xFF);
                }
            // The 1-bit AND mask rounds each row up to 32 bits: 4 bytes for both sides used here,
            // all zero.
            const int maskRow = (side + 31) / 32 * 4;
            return dib + pixels + std::string(std::size_t(maskRow * side), '\0');
        };
        const std::string a = entry(8, 0x0000FF), b = entry(4, 0x00FF00);
        // Icon header: reserved 0, type 1 (icon), two images.
        std::string f("\0\0\1\0\2\0", 6);
        // A 16-byte directory entry: width, height, planes at 4, bit count at 6, data size at 8,
        // data offset at 12.
        auto dirEntry = [&](int side, std::size_t size, std::size_t offset) {
            std::string e(16, '\0');
            e[0] = char(side);
            e[1] = char(side);
            e[4] = 1;
            e[6] = 24;
            for (int k = 0; k < 4; ++k) e[std::size_t(8 + k)] = char(size >> (8 * k));
            for (int k = 0; k < 4; ++k) e[std::size_t(12 + k)] = char(offset >> (8 * k));
            return e;
        };
        // Image data starts after the 6-byte header and two 16-byte entries, at 38; the second
        // image follows the first.
        f += dirEntry(8, a.size(), 6 + 32);
        f += dirEntry(4, b.size(), 6 + 32 + a.size());
        f += a + b;
        WriteFile(name, f);
    }
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    mio.LoadFromFile(name);
    ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
    ASSERT_EQ(g.GetImageCount(), 2);
    EXPECT_EQ(g.GetImageWidth(0), 8);
    EXPECT_EQ(g.GetImageWidth(1), 4);
    TBitmap* b = g.GetBitmap(1);
    // The second cell holds the 4 × 4 green image.
    EXPECT_EQ(b->GetPixel(1, 1), 0x00FF00);
    g.ReleaseBitmap(1);
    std::remove(name.c_str());
}

// Records start at qualities 10 to 14; after the deletions they are [10, 12, 13], and moving index
// 0 to 2 gives [12, 13, 10].
TEST(OrnelMIO, RecordsStayWithTheirImagesWhenTheSelectionMoves) {
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    FillGrid(g, 5);
    for (int k = 0; k < 5; ++k) mio.Params(k)->JPEG_Quality = 10 + k;
    g.SetSelectedItem(4);
    g.DeleteImage(4);  // the selected last image: the new last one is lent
    g.SetSelectedItem(1);
    g.DeleteImage(1);
    g.SetSelectedItem(0);
    g.MoveImage(0, 2);
    ASSERT_EQ(mio.ParamsCount(), 3);
    const int expect[] = {12, 13, 10};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mio.Params(k)->JPEG_Quality, expect[k]) << k;
}

TEST(OrnelMIO, AviRoundTripsAtTheSelectionInFileOrder) {
    // The same round trip runs for uncompressed and MJPEG video.
    for (TOXAviCompression codec : {oxacUncompressed, oxacMJPEG}) {
        SCOPED_TRACE(codec == oxacMJPEG ? "MJPEG" : "uncompressed");
        const std::string name = TempPath(".avi");
        std::vector<std::string> warnings;
        {
            TOXMView g;
            TOrnelMIO mio;
            mio.SetAttachedMView(&g);
            mio.AviCompression = codec;
            for (int k = 0; k < 4; ++k) {
                g.InsertImageEx(k);
                // Image 2 is of another size: the image before it stands in its place.
                g.SetImageEx(k, Solid(k == 2 ? 10 : 32, 24, kColours[k]));
                // Three delays of 300 ms and one of 500 ms; AVI keeps one frame rate, so all
                // frames come back at 300 ms.
                g.SetImageDelayTime(k, k == 3 ? 500 : 300);
            }
            mio.SaveToFile(name);
            ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
            warnings = mio.Warnings();
        }
        // Two warnings: one for the replaced image and one for the single frame rate.
        EXPECT_EQ(warnings.size(), 2u);  // the replaced image and the one frame rate
        TOXMView g;
        TOrnelMIO mio;
        mio.SetAttachedMView(&g);
        FillGrid(g, 2);
        g.SetSelectedItem(1);
        mio.LoadFromFile(name);
        ASSERT_FALSE(mio.Aborting) << mio.AbortReason();
        // The four frames go in at the selection, indexes 1 to 4, next to the two images already
        // there, which makes six.
        ASSERT_EQ(g.GetImageCount(), 6);
        // Frame 2 comes back in image 1's colour, because image 1 was written in its place.
        const TColor expect[] = {kColours[0], kColours[1], kColours[1], kColours[3]};
        for (int k = 0; k < 4; ++k) {
            TBitmap* b = g.GetBitmap(1 + k);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Width(), 32);
            // CompareImages returns an empty string on a match; MJPEG is lossy, so it may differ
            // by 8 per channel, while uncompressed must match exactly.
            EXPECT_EQ(CompareImages(*b, Solid(32, 24, expect[k]), codec == oxacMJPEG ? 8 : 0), "") << k;
            g.ReleaseBitmap(1 + k);
            EXPECT_EQ(g.GetImageDelayTime(1 + k), 300);
            const TIOParamsVals& p = *mio.Params(1 + k);
            EXPECT_EQ(p.GIF_DelayTime, 30);  // hundredths
            EXPECT_EQ(p.GIF_ImageIndex, 1 + k);
            EXPECT_EQ(p.Width, 32);
            EXPECT_EQ(p.FileName, name);
        }
        std::remove(name.c_str());
    }
    // Not a video: the flag, a reason, nothing inserted.
    const std::string junk = TempPath(".avi");
    // A RIFF AVI header with nothing after it must abort and insert no frames.
    WriteFile(junk, std::string("RIFF\x10\0\0\0AVI LIST", 16));
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    mio.LoadFromFile(junk);
    EXPECT_TRUE(mio.Aborting);
    EXPECT_FALSE(mio.AbortReason().empty());
    EXPECT_EQ(g.GetImageCount(), 0);
    std::remove(junk.c_str());
}
