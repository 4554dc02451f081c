// GIF against ImageMagick, gifsicle and Pillow: every frame of peer-written
// files (interlaced, transparent, local palettes, 2 to 256 colours,
// animated with disposal methods, optimised partial frames) decodes to the
// colours ImageMagick gives for the frame as stored; our files and
// animations pass gifsicle --info and decode identically in ImageMagick and
// Pillow; inserting and deleting frames keeps the other frames' data.
#include <gtest/gtest.h>

#include <cstdio>

#include "codecs/gif/gif.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "support/interop.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// The peer tools are run through RunCmd at these fixed paths.
const std::string kConvert = "/usr/bin/convert";
const std::string kGifsicle = "/usr/bin/gifsicle";

// Reads only the file's GIF parameters and returns GIF_ImageCount. An abort is recorded as a
// non-fatal failure naming the file, and the count is still returned.
int Frames(const std::string& name) {
    TOrnelIO io;
    io.ParamsFromFileFormat(name, ioGIF);
    EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    return io.Params.GIF_ImageCount;
}

// Decodes one frame into a fresh bitmap through the I/O component. GIF_ImageIndex must be set
// before the load because it selects which frame is read.
TBitmap LoadFrame(const std::string& name, int index) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.Params.GIF_ImageIndex = index;
    io.LoadFromFileGif(name);
    EXPECT_FALSE(io.Aborting) << name << "[" << index << "]: " << io.AbortReason();
    return b;
}

// ImageMagick's frame as stored (not composited), as RGB.
bool MagickFrame(const std::string& name, int index, TBitmap& out) {
    // +repage drops the frame's page offset, so the PPM holds only the frame's own rectangle.
    // -alpha off and -depth 8 give plain 8-bit RGB, comparable with our decode.
    const std::string ppm = TempPath(".ppm");
    if (RunCmd(kConvert + " '" + name + "[" + std::to_string(index) + "]' +repage -alpha off -depth 8 ppm:" + ppm) != 0)
        return false;
    return ReadPPMForTest(ppm, out);
}

// Frame `index`'s bytes as stored: descriptor, local table, code size and data sub-blocks.
std::string FrameBlock(const std::string& f, int index) {
    // Past the end, at() yields the trailer byte 0x3B, so a truncated file ends the walk as if the
    // trailer had been reached instead of reading out of range.
    auto at = [&](std::size_t i) { return i < f.size() ? std::uint8_t(f[i]) : std::uint8_t(0x3B); };
    // Skips the 13-byte header and logical screen descriptor, then the global colour table when
    // bit 0x80 is set. The table is 3 bytes times 2^(size+1) entries, e.g. packed byte 0xF7 gives
    // 3 << 8 = 768 bytes.
    std::size_t i = 13 + ((at(10) & 0x80) ? (std::size_t(3) << ((at(10) & 7) + 1)) : 0);
    // Each block is either an image (0x2C) or an extension (0x21 plus a label byte). The walk ends
    // at the trailer.
    for (int frame = 0; i < f.size() && at(i) != 0x3B;) {
        const std::size_t start = i;
        const bool image = at(i) == 0x2C;
        // An image descriptor takes 10 bytes, plus its local table, plus the one-byte LZW code
        // size, hence 11. An extension's introducer and label take 2. Data sub-blocks follow in
        // both cases and are skipped by their length bytes.
        i += image ? 11 + ((at(i + 9) & 0x80) ? (std::size_t(3) << ((at(i + 9) & 7) + 1)) : 0) : 2;
        while (i < f.size() && at(i) != 0) i += at(i) + 1u;
        // Steps over the zero-length terminator sub-block, so the next block starts here.
        ++i;
        // Only image blocks count toward the index, and the returned bytes exclude any control
        // extension before the frame.
        if (image && frame++ == index) return f.substr(start, i - start);
    }
    // An index past the last frame gives an empty string, which the deletion test asserts never
    // happens for frames it keeps.
    return {};
}

// Red depends only on x and green only on y, with steps above 1 for these sizes. So every pixel
// has its own colour: w*h of them, e.g. 37*23 = 851, more than a GIF palette holds. Blue is
// (x^y)*7 masked to a byte, e.g. (3^5)*7 = 42.
TBitmap Photo(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB2TColor((x * 255) / w, (y * 255) / h, ((x ^ y) * 7) & 255));
    return b;
}

}  // namespace

// Each peer-written file must first pass gifsicle --info. Then every frame we decode must equal
// ImageMagick's stored frame.
TEST(GifInterop, PeerFilesDecodeLikeImageMagickFrameByFrame) {
    ORNEL_REQUIRE_PEERS();
    // The source is written as PPM so the peers can read it. Mirrored copies give the animations
    // frames that differ.
    const std::string src = TempPath(".ppm");
    WritePPMForTest(src, Photo(37, 23));
    const std::string flop = TempPath(".ppm"), flip = TempPath(".ppm");
    ASSERT_EQ(RunCmd(kConvert + " " + src + " -flop " + flop), 0);
    ASSERT_EQ(RunCmd(kConvert + " " + src + " -flip " + flip), 0);
    const struct {
        const char* name;
        std::string command;  // {out} is the file written
    } cases[] = {
        {"2 colours", kConvert + " " + src + " -colors 2 {out}"},
        {"monochrome", kConvert + " " + src + " -monochrome {out}"},
        {"16 colours", kConvert + " " + src + " -colors 16 {out}"},
        {"256 colours interlaced", kConvert + " " + src + " -interlace GIF {out}"},
        {"transparent",
         kConvert + " " + src + " -colors 8 -transparent-color black -fuzz 20% -transparent black {out}"},
        {"animated with disposal methods", kConvert + " -delay 7 -dispose None " + src + " -dispose Background " +
                                               flop + " -dispose Previous \\( " + flip +
                                               " -colors 5 \\) -loop 3 {out}"},
        {"gifsicle optimised, local palettes", kConvert + " " + src + " " + flop + " " + flip + " {out}.tmp.gif && " +
                                                   kGifsicle + " -O3 --colors 200 --interlace {out}.tmp.gif > {out}"},
        {"gifsicle merged palettes", kConvert + " " + src + " -colors 4 {out}.a.gif && " + kConvert + " " + flop +
                                         " -colors 64 {out}.b.gif && " + kGifsicle +
                                         " --no-loopcount -d 20 {out}.a.gif {out}.b.gif > {out}"},
    };
    // Each case builds its file with a peer, then compares the file frame by frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = TempPath(".gif");
        std::string cmd = c.command;
        // Replaces every occurrence, since one command may name {out} several times, e.g.
        // {out}.tmp.gif and then {out}.
        for (std::size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, out);
        ASSERT_EQ(RunCmd(cmd), 0) << cmd;
        // Confirms the peer's own output is well-formed before any comparison, so a failure here
        // points at the peer's command, not at our reader.
        ASSERT_EQ(RunCmd(kGifsicle + " --info " + out + " > /dev/null"), 0);
        // Our reader's frame count drives the loop, so a miscount shows up as a missing or failing
        // ImageMagick frame.
        const int n = Frames(out);
        ASSERT_GE(n, 1);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            TBitmap theirs;
            ASSERT_TRUE(MagickFrame(out, i, theirs));
            const TBitmap ours = LoadFrame(out, i);
            // An empty string from CompareImages means the two images match.
            EXPECT_EQ(CompareImages(ours, theirs), "");
        }
    }
}

// Files we write must pass gifsicle, and ImageMagick and Pillow must decode them the way we do.
TEST(GifInterop, OurFilesReadTheSameInPeers) {
    ORNEL_REQUIRE_PEERS();
    // 10 red levels times 20 green levels with blue fixed at 90 gives exactly 200 colours.
    TBitmap few = Photo(50, 31);
    {
        // At most 200 colours: written exactly.
        for (int y = 0; y < few.Height(); ++y)
            for (int x = 0; x < few.Width(); ++x) few.SetPixel(x, y, RGB2TColor((x % 10) * 25, (y % 20) * 12, 90));
    }
    // A 1-bit image with white dots at (x, x % 7) for every third column, 10 pixels in all.
    TBitmap bw(29, 7, pf1bit);
    for (int x = 0; x < 29; x += 3) bw.SetPixel(x, x % 7, clWhite);
    TBitmap photo = Photo(64, 48);
    struct Case {
        const char* name;
        TBitmap* bmp;
        int bits;
        bool interlaced;
    } cases[] = {{"200 colours", &few, 8, false},
                 {"200 colours interlaced", &few, 8, true},
                 {"1 bit", &bw, 1, false},
                 {"photo reduced to 16", &photo, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = TempPath(".gif");
        TOrnelIO io;
        io.SetAttachedBitmap(c.bmp);
        // BitsPerSample sets the palette depth: 8 for up to 256 entries, 4 for 16, 1 for 2.
        io.Params.BitsPerSample = c.bits;
        io.Params.GIF_Interlaced = c.interlaced;
        io.SaveToFileGif(out);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        ASSERT_EQ(RunCmd(kGifsicle + " --info " + out + " > /dev/null"), 0);
        // What we decode is what both peers decode (for a reduced photo, the reduced image).
        const TBitmap ours = LoadFrame(out, 0);
        // A photo reduced to 16 colours cannot match its source, so for it only the peer
        // comparison applies.
        if (c.bmp != &photo) {
            EXPECT_EQ(CompareImages(ours, *c.bmp), "");
        }
        // Our decode, turned to 24-bit, is the reference that both peers' decodes must match.
        TBitmap asRgb = ours;
        asRgb.SetPixelFormat(pf24bit);
        ExpectPeersReadSource(out, asRgb);
    }
}

TEST(GifInterop, AnimationsWeBuildAndEditKeepTheirFrames) {
    ORNEL_REQUIRE_PEERS();
    const std::string out = TempPath(".gif");
    // With frames placed at x = i*5, the logical screen is max(0+40, 5+20, 10+40) = 50 wide and 30
    // high, as the gifsicle check expects.
    TBitmap frames[] = {Photo(40, 30), Photo(20, 30), Photo(40, 10)};
    // Marker pixels make the frames differ in content as well as in size.
    frames[1].SetPixel(3, 3, clRed);
    frames[2].SetPixel(0, 0, clLime);
    // One component is reused for every frame, so its Params carry over between iterations. Each
    // field that differs is set on every pass.
    TOrnelIO io;
    for (int i = 0; i < 3; ++i) {
        io.SetAttachedBitmap(&frames[i]);
        io.Params.BitsPerSample = 8;
        io.Params.GIF_DelayTime = 10 + i;
        io.Params.GIF_ImageIndex = i;
        io.Params.GIF_XPos = i * 5;
        // Frame 0 creates the file. Later frames are inserted at index i, which is the current
        // count, so they append.
        if (i == 0)
            io.SaveToFileGif(out);
        else
            io.InsertToFileGif(out);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
    }
    std::string info;
    // The --info text is captured so its summary lines can be checked.
    ASSERT_EQ(RunCmd(kGifsicle + " --info " + out, &info), 0);
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    EXPECT_NE(info.find("logical screen 50x30"), std::string::npos) << info;
    // Every frame: ImageMagick and Pillow give what we decode.
    const std::string pillow = TempPath(".ppm");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const TBitmap ours = LoadFrame(out, i);
        TBitmap magick;
        ASSERT_TRUE(MagickFrame(out, i, magick));
        EXPECT_EQ(CompareImages(ours, magick), "");
        // Pillow composites frames on the logical screen: crop the frame's rectangle.
        const std::string script = "from PIL import Image; im = Image.open('" + out + "'); im.seek(" +
                                   std::to_string(i) +
                                   "); "
                                   "f = im.convert('RGB').crop((" +
                                   std::to_string(i * 5) + ", 0, " + std::to_string(i * 5 + ours.Width()) + ", " +
                                   std::to_string(ours.Height()) + ")); f.save('" + pillow + "')";
        ASSERT_EQ(RunCmd("/usr/bin/python3 -c \"" + script + "\""), 0);
        TBitmap pil;
        ASSERT_TRUE(ReadPPMForTest(pillow, pil));
        EXPECT_EQ(CompareImages(ours, pil), "");
    }
    // Deleting the middle frame keeps the others' data byte for byte.
    const std::string before = ReadFile(out);
    // Frames 0 and 2 are captured before the delete so their bytes can be compared afterwards.
    const std::vector<std::string> kept = {FrameBlock(before, 0), FrameBlock(before, 2)};
    ASSERT_FALSE(kept[0].empty() || kept[1].empty());
    // DeleteGifIm returns the number of frames left.
    EXPECT_EQ(DeleteGifIm(out, 1), 2);
    ASSERT_EQ(RunCmd(kGifsicle + " --info " + out + " > /dev/null"), 0);
    const std::string after = ReadFile(out);
    EXPECT_EQ(after.size() < before.size(), true);
    TBitmap f0, f1;
    ASSERT_TRUE(MagickFrame(out, 0, f0));
    ASSERT_TRUE(MagickFrame(out, 1, f1));
    EXPECT_EQ(CompareImages(f0, LoadFrame(out, 0)), "");
    EXPECT_EQ(CompareImages(f1, LoadFrame(out, 1)), "");
    // The former third frame, 40x10, is now frame 1.
    EXPECT_EQ(f1.Width(), 40);
    EXPECT_EQ(f1.Height(), 10);
    EXPECT_EQ(FrameBlock(after, 0), kept[0]);
    // The old frame 2 must now be found at index 1, with its bytes unchanged.
    EXPECT_EQ(FrameBlock(after, 1), kept[1]);
}

// A frame inserted in the middle of an animation whose frames differ in
// delay and disposal: every original frame keeps its own control extension,
// directly before its own image. Pillow gives the delays frame by frame
// (ImageMagick carries a delay forward, which would hide a shifted one).
TEST(GifInterop, InsertedFramesLeaveEveryFrameItsOwnControl) {
    ORNEL_REQUIRE_PEERS();
    const std::string name = TempPath(".gif");
    // Three 8x6 palette images filled with index 0, 1 and 2. Their palette is padded to 768 bytes
    // (9 + 759). Durations of 100, 200 and 300 ms are stored in the file as 10, 20 and 30
    // hundredths.
    const std::string make =
        "from PIL import Image; "
        "fr = [Image.new('P', (8, 6), i) for i in range(3)]; "
        "[f.putpalette([255,0,0, 0,255,0, 0,0,255] + [0] * 759) for f in fr]; "
        "fr[0].save('" + name + "', save_all=True, append_images=fr[1:], duration=[100, 200, 300], "
        "disposal=[1, 2, 3], optimize=False, loop=0)";
    ASSERT_EQ(RunCmd("/usr/bin/python3 -c \"" + make + "\""), 0);

    // The left half (x < 4) is yellow and the right half aqua.
    TBitmap inserted(8, 6, pf24bit);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) inserted.SetPixel(x, y, x < 4 ? clYellow : clAqua);
    TOrnelIO io;
    io.SetAttachedBitmap(&inserted);
    // Index 1 places the new frame between the first and second original frames.
    io.Params.GIF_ImageIndex = 1;
    // 5 hundredths, which Pillow should report as 50 ms.
    io.Params.GIF_DelayTime = 5;
    io.Params.GIF_FlagTranspColor = true;
    io.Params.GIF_TranspColor = TRGB{255, 255, 0};  // the aqua half stays, the yellow half is transparent
    // InsertToFileGif returns the new frame count.
    ASSERT_EQ(io.InsertToFileGif(name), 4) << io.AbortReason();

    // Ours: delays in hundredths, disposals, transparency, frame by frame.
    TFileStream f(name, fmOpenRead);
    TGIFFileInfo info;
    ASSERT_TRUE(GIFReadInfo(f, info, true));
    ASSERT_EQ(info.Frames.size(), 4u);
    // The inserted frame's disposal is not checked (-1). The original frames keep 10/20/30 and
    // 1/2/3, shifted one place after the insert.
    const int delays[] = {10, 5, 20, 30}, disposals[] = {1, -1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(info.Frames[i].Delay, delays[i]);
        if (disposals[i] >= 0) EXPECT_EQ(info.Frames[i].Disposal, disposals[i]);
        // Only the inserted frame carries transparency.
        EXPECT_EQ(info.Frames[i].Transparent, i == 1);
    }
    // Pillow's per-frame durations (milliseconds) and disposals.
    std::string out;
    // im.seek() returns None, so "or" passes on the frame's duration. Each frame prints its
    // duration and disposal method on one line.
    const std::string list = "from PIL import Image; im = Image.open('" + name + "'); "
                             "[print(im.seek(i) or im.info.get('duration'), im.disposal_method) "
                             "for i in range(im.n_frames)]";
    ASSERT_EQ(RunCmd("/usr/bin/python3 -c \"" + list + "\"", &out), 0);
    std::vector<std::string> lines;
    // Splits on newlines; the final newline produces no empty entry.
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "100 1");
    // Only the prefix is checked, since the inserted frame's disposal is not asserted.
    EXPECT_EQ(lines[1].substr(0, 3), "50 ");
    EXPECT_EQ(lines[2], "200 2");
    EXPECT_EQ(lines[3], "300 3");
}
