// AVI against ffmpeg and ffprobe (run as programs, never linked): files
// ffmpeg writes in every uncompressed layout it has, YUY2 and Motion JPEG,
// with an index and without one (written to a pipe, or with idx1 cut off),
// decode as ffmpeg decodes them; our uncompressed and Motion JPEG files
// show ffprobe the frame count, size and frame times we wrote (1,500 ms
// delays too) and decode in ffmpeg to our frames; files over 1 GB are
// OpenDML files both ways. The tests are skipped when ffmpeg is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "codecs/avi/avi.h"
#include "core/oxcore.h"
#include "host/color.h"
#include "host/stream.h"
#include "proc/oxbmpcopy.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

const std::string kFfmpeg = "/usr/bin/ffmpeg";
const std::string kFfprobe = "/usr/bin/ffprobe";

#define SKIP_WITHOUT_FFMPEG()                                                   \
    do {                                                                        \
        if (!HavePeer(kFfmpeg) || !HavePeer(kFfprobe))                          \
            GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)"; \
    } while (0)

// Frame k of the sources: colours constant over each pair of pixels, so
// that a 4:2:2 layout keeps them, and smooth enough for JPEG.
TBitmap Source(int w, int h, int k) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = x & ~1;
            b.SetPixel(x, y, RGB2TColor(30 + px * 180 / w, 50 + y * 150 / h + 10 * k, 220 - (px + y) * 100 / (w + h)));
        }
    return b;
}

// Every frame of a video as ffmpeg decodes it, as 24-bit bitmaps.
std::vector<TBitmap> FfmpegFrames(const std::string& file, int w, int h) {
    const std::string raw = TempPath(".rgb");
    std::vector<TBitmap> frames;
    if (RunCmd(kFfmpeg + " -v error -y -i '" + file + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'") != 0) return frames;
    const std::string data = ReadFile(raw);
    std::remove(raw.c_str());
    const std::size_t frameBytes = std::size_t(w) * h * 3;
    for (std::size_t at = 0; at + frameBytes <= data.size(); at += frameBytes) {
        TBitmap b(w, h, pf24bit);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + at + (y * w + x) * 3;
                b.SetPixel(x, y, RGB2TColor(p[0], p[1], p[2]));
            }
        frames.push_back(std::move(b));
    }
    return frames;
}

std::string Probe(const std::string& file, const std::string& entries, const std::string& extra = "") {
    std::string out;
    RunCmd(kFfprobe + " -v error -select_streams v:0 " + extra + " -show_entries " + entries +
               " -of default=noprint_wrappers=1 '" + file + "'",
           &out);
    return out;
}

// Source frames as PPM files src-1.ppm, src-2.ppm, ... for ffmpeg to read.
std::string WriteSources(int w, int h, int n) {
    const std::string pattern = TempPath("-src-%d.ppm");
    for (int k = 0; k < n; ++k) {
        char name[512];
        std::snprintf(name, sizeof name, pattern.c_str(), k + 1);
        WritePPMForTest(name, Source(w, h, k));
    }
    return pattern;
}

std::string WriteOurs(int w, int h, int n, int bits, TOXAviCodec codec, int delay) {
    const std::string name = TempPath(".avi");
    TFileStream f(name, fmCreate);
    TOXAviWriter writer;
    EXPECT_TRUE(writer.Begin(f, w, h, bits, delay, codec, 95)) << writer.Reason();
    for (int k = 0; k < n; ++k) EXPECT_TRUE(writer.AddFrame(Source(w, h, k))) << writer.Reason();
    EXPECT_TRUE(writer.Finish()) << writer.Reason();
    return name;
}

}  // namespace

TEST(AviInterop, FfmpegFilesDecodeAsFfmpegDecodesThem) {
    SKIP_WITHOUT_FFMPEG();
    const int w = 38, h = 20, n = 3;
    const std::string sources = WriteSources(w, h, n);
    struct Case {
        const char* name;
        std::string options;
        int tolerance;  // against ffmpeg's own decoding
        int bits;
        bool exactSource;  // the decoded frames are the sources
    };
    const Case cases[] = {
        {"bgr24, top-down", "-c:v rawvideo -pix_fmt bgr24", 0, 24, true},
        // This option marks the rows bottom-up without reordering them: ffmpeg
        // itself shows the pictures upside down, and so do we.
        {"bgr24, marked bottom-up", "-c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1", 0, 24, false},
        {"pal8", "-c:v rawvideo -pix_fmt pal8", 0, 8, false},
        {"rgb555", "-c:v rawvideo -pix_fmt rgb555le", 0, 16, false},
        {"yuyv422", "-c:v rawvideo -pix_fmt yuyv422", 3, 16, false},
        {"mjpeg", "-c:v mjpeg -q:v 2", 6, 24, false},
    };
    for (const Case& c : cases) {
        // The same frames three ways: with idx1, written to a pipe (so
        // without any index), and with idx1 cut off (the file's last chunk;
        // the RIFF size is left as it was).
        const std::string cmd = kFfmpeg + " -v error -y -framerate 5 -i '" + sources + "' " + c.options;
        const std::string indexed = TempPath(".avi"), piped = TempPath(".avi"), cut = TempPath(".avi");
        ASSERT_EQ(RunCmd(cmd + " '" + indexed + "'"), 0) << c.name;
        ASSERT_EQ(RunCmd(cmd + " -f avi pipe:1 > '" + piped + "'"), 0) << c.name;
        std::string data = ReadFile(indexed);
        const std::size_t at = data.rfind("idx1");
        ASSERT_NE(at, std::string::npos) << c.name;
        data.resize(at);
        WriteFile(cut, data);
        const std::vector<TBitmap> expected = FfmpegFrames(indexed, w, h);
        ASSERT_EQ(expected.size(), std::size_t(n)) << c.name;
        for (const std::string& file : {indexed, piped, cut}) {
            SCOPED_TRACE(std::string(c.name) + ", " +
                         (file == indexed ? "with idx1"
                          : file == piped ? "written to a pipe"
                                          : "idx1 cut off"));
            TFileStream f(file, fmOpenRead);
            TOXAviReader r;
            ASSERT_TRUE(r.Open(f)) << r.Reason();
            ASSERT_EQ(r.FrameCount(), n);
            EXPECT_EQ(r.FrameDurationMs(), 200);
            for (int i = 0; i < n; ++i) {
                TBitmap b;
                int bits = 0;
                ASSERT_TRUE(r.ReadFrame(i, b, &bits)) << r.Reason();
                EXPECT_EQ(bits, c.bits);
                EXPECT_EQ(CompareImages(b, expected[std::size_t(i)], c.tolerance), "") << "frame " << i;
                if (c.exactSource) {
                    EXPECT_EQ(CompareImages(b, Source(w, h, i)), "") << "frame " << i;
                }
            }
        }
    }
}

TEST(AviInterop, OurFilesPlayInFfmpeg) {
    SKIP_WITHOUT_FFMPEG();
    const int w = 38, h = 20, n = 3;
    struct Case {
        const char* name;
        int bits;
        TOXAviCodec codec;
        int delay;
        const char* rate;      // as ffprobe gives it
        const char* times[3];  // each frame's start
        const char* codecName;
        int tolerance;
    };
    const Case cases[] = {
        {"24-bit, 300 ms", 24, oxaviUncompressed, 300, "10/3", {"0.000000", "0.300000", "0.600000"}, "rawvideo", 0},
        {"24-bit, 1,500 ms", 24, oxaviUncompressed, 1500, "2/3", {"0.000000", "1.500000", "3.000000"}, "rawvideo", 0},
        {"8-bit palette, 40 ms", 8, oxaviUncompressed, 40, "25/1", {"0.000000", "0.040000", "0.080000"}, "rawvideo", 0},
        {"MJPEG, 100 ms", 24, oxaviMJPEG, 100, "10/1", {"0.000000", "0.100000", "0.200000"}, "mjpeg", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteOurs(w, h, n, c.bits, c.codec, c.delay);
        const std::string info =
            Probe(file, "stream=codec_name,width,height,r_frame_rate,nb_read_packets", "-count_packets");
        EXPECT_NE(info.find("codec_name=" + std::string(c.codecName) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("width=38\n"), std::string::npos) << info;
        EXPECT_NE(info.find("height=20\n"), std::string::npos) << info;
        EXPECT_NE(info.find("r_frame_rate=" + std::string(c.rate) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_read_packets=3\n"), std::string::npos) << info;
        const std::string times = Probe(file, "frame=pts_time");
        EXPECT_EQ(times, "pts_time=" + std::string(c.times[0]) + "\npts_time=" + c.times[1] +
                             "\npts_time=" + c.times[2] + "\n");
        // ffmpeg shows the frames we wrote; 8-bit ones are the sources
        // reduced to the first frame's colour table, as we read them back.
        const std::vector<TBitmap> frames = FfmpegFrames(file, w, h);
        ASSERT_EQ(frames.size(), std::size_t(n));
        TFileStream f(file, fmOpenRead);
        TOXAviReader r;
        ASSERT_TRUE(r.Open(f)) << r.Reason();
        for (int i = 0; i < n; ++i) {
            TBitmap ours;
            ASSERT_TRUE(r.ReadFrame(i, ours)) << r.Reason();
            EXPECT_EQ(CompareImages(frames[std::size_t(i)], c.bits == 8 ? ours : Source(w, h, i), c.tolerance), "")
                << "frame " << i;
        }
    }
}

// Files over 1 GB: large frames of one colour each, so that writing and
// reading them costs little more than the disk.
TEST(AviInterop, FilesOverOneGigabyteAreOpenDmlBothWays) {
    SKIP_WITHOUT_FFMPEG();
    const int w = 1920, h = 1080, n = 180;  // 6,220,800 bytes a frame, 1.12 GB in all
    auto colourOf = [](int k) { return RGB2TColor(k, 255 - k, 90); };

    // ffmpeg's file: frames of the colour source.
    const std::string theirs = TempPath(".avi");
    ASSERT_EQ(RunCmd(kFfmpeg + " -v error -y -f lavfi -i color=c=0x336699:size=1920x1080:rate=25 -frames:v " +
                     std::to_string(n) + " -c:v rawvideo -pix_fmt bgr24 '" + theirs + "'"),
              0);
    {
        TFileStream f(theirs, fmOpenRead);
        ASSERT_GT(f.GetSize(), std::int64_t(1) << 30);
        TOXAviReader r;
        ASSERT_TRUE(r.Open(f)) << r.Reason();
        EXPECT_EQ(r.FrameCount(), n);
        EXPECT_EQ(r.Streams()[0].FramesIndexed, n);
        // The colour source makes its colour through YUV: within a few levels.
        TBitmap colour(1, 1, pf24bit);
        colour.SetPixel(0, 0, RGB2TColor(0x33, 0x66, 0x99));
        for (int i : {0, n / 2, n - 1}) {
            TBitmap b, corner;
            ASSERT_TRUE(r.ReadFrame(i, b)) << r.Reason();
            for (const auto& [x, y] : {std::pair{0, 0}, std::pair{w - 1, h - 1}}) {
                _CopyBitmapRect(b, corner, x, y, x + 1, y + 1);
                EXPECT_EQ(CompareImages(corner, colour, 4), "") << "frame " << i;
            }
        }
    }
    std::remove(theirs.c_str());

    // Ours: each frame its own colour, so that the order shows.
    const std::string ours = TempPath(".avi");
    {
        TFileStream f(ours, fmCreate);
        TOXAviWriter writer;
        ASSERT_TRUE(writer.Begin(f, w, h, 24, 40, oxaviUncompressed, 75));
        TBitmap frame(w, h, pf24bit);
        for (int k = 0; k < n; ++k) {
            const TColor c = colourOf(k);
            std::uint8_t* row = frame.ScanLine(0);
            for (int x = 0; x < w; ++x)
                row[3 * x] = std::uint8_t(c >> 16), row[3 * x + 1] = std::uint8_t(c >> 8),
                        row[3 * x + 2] = std::uint8_t(c);
            for (int y = 1; y < h; ++y) std::memcpy(frame.ScanLine(y), row, std::size_t(w) * 3);
            ASSERT_TRUE(writer.AddFrame(frame)) << writer.Reason();
        }
        ASSERT_TRUE(writer.Finish()) << writer.Reason();
        ASSERT_GT(f.GetSize(), std::int64_t(1) << 30);
    }
    const std::string info = Probe(ours, "stream=width,height,nb_read_packets", "-count_packets");
    EXPECT_NE(info.find("nb_read_packets=" + std::to_string(n) + "\n"), std::string::npos) << info;
    // The last frame, as ffmpeg finds it through the OpenDML index.
    const std::string last = TempPath(".ppm");
    ASSERT_EQ(RunCmd(kFfmpeg + " -v error -y -ss 7.16 -i '" + ours + "' -frames:v 1 '" + last + "'"), 0);
    TBitmap shown;
    ASSERT_TRUE(ReadPPMForTest(last, shown));
    EXPECT_EQ(shown.GetPixel(5, 5), colourOf(n - 1));
    {
        TFileStream f(ours, fmOpenRead);
        TOXAviReader r;
        ASSERT_TRUE(r.Open(f)) << r.Reason();
        EXPECT_EQ(r.FrameCount(), n);
        for (int i : {0, 170, n - 1}) {
            TBitmap b;
            ASSERT_TRUE(r.ReadFrame(i, b)) << r.Reason();
            EXPECT_EQ(b.GetPixel(w / 2, h / 2), colourOf(i)) << i;
        }
    }
    std::remove(ours.c_str());
}
