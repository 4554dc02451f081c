// TIFF reading and writing beside libtiff (its C API) and ImageMagick (its
// MagickWand C API), in process, on the same files: an A4 page at 300 dpi
// (2480 × 3508, CCITT G4) and a 4000 × 3000 RGB photo (LZW with the
// horizontal predictor). Runs are interleaved (ours, libtiff, ImageMagick,
// ours, …) and the median of each is printed. Pillow's figures come from
// bench/tiff_peers.py on the files this program leaves in the work folder.
//
// usage: ornel_tiff_peers WORKDIR [ROUNDS [ROW]]   (ROW: run only the rows
// whose name contains this text, for profiling)
#include <wand/MagickWand.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/tiff/tiff.h"
#include "host/bitmap.h"
#include "host/stream.h"

using namespace ornel;

namespace {

// Milliseconds of this thread's CPU time: every operation here runs on one
// thread, and on a shared machine CPU time is what the work costs, whoever
// else runs (wall time goes to the table too).
double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
    double wall, cpu;
};

Timing Ms(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuMs();
    f();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(), CpuMs() - c0};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A page of text as a 300-dpi scan shows it: lines of words whose letters
// are made of solid strokes (stems, bars, bowls' sides) about 3 pixels
// thick, with a ragged edge of a pixel here and there.
TBitmap Page() {
    TBitmap b(2480, 3508, pf1bit);
    for (int y = 0; y < b.Height(); ++y) std::fill_n(b.ScanLine(y), b.RowLen(), 0xFF);
    auto black = [&](int x, int y) {
        std::uint8_t* r = b.ScanLine(y);
        r[x >> 3] &= std::uint8_t(~(0x80 >> (x & 7)));
    };
    auto box = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) black(x, y);
    };
    std::mt19937 rng(7);
    for (int base = 330; base < 3250; base += 52) {
        int x = 250;
        while (x < 2200) {
            const int letters = 2 + int(rng() % 8);
            for (int c = 0; c < letters && x < 2200; ++c) {
                const int w = 16 + int(rng() % 8), h = (rng() % 4 == 0) ? 36 : 24, t = 3;
                const unsigned shape = rng();
                if (shape & 1) box(x, base - h, x + t, base);             // left stem
                if (shape & 2) box(x + w - t, base - 24, x + w, base);    // right stem
                if (shape & 4) box(x, base - 24, x + w, base - 24 + t);   // top bar
                if (shape & 8) box(x, base - t, x + w, base);             // bottom bar
                if (shape & 16) box(x, base - 13, x + w, base - 13 + t);  // middle bar
                if ((shape & 31) == 0) box(x + w / 2 - 1, base - h, x + w / 2 + 2, base);
                if (shape & 32) black(x + int(rng() % w), base - 1 - int(rng() % 24));  // ragged edge
                x += w + 4;
            }
            x += 18;
        }
    }
    return b;
}

// A photo-like image: smooth gradients with mild noise.
TBitmap Photo() {
    TBitmap b(4000, 3000, pf24bit);
    std::mt19937 rng(3);
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* r = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            const int n = int(rng() % 9) - 4;
            r[3 * x] = std::uint8_t(std::clamp((x * 255) / 4000 + n, 0, 255));
            r[3 * x + 1] = std::uint8_t(std::clamp((y * 255) / 3000 + n, 0, 255));
            r[3 * x + 2] = std::uint8_t(std::clamp(((x + y) * 128) / 7000 + 60 + n, 0, 255));
        }
    }
    return b;
}

void WriteOurs(const std::string& name, TBitmap& b, TIOTIFFCompression c) {
    TIOParamsVals p;
    p.BitsPerSample = b.PixelFormat() == pf1bit ? 1 : 8;
    p.SamplesPerPixel = b.PixelFormat() == pf1bit ? 1 : 3;
    p.TIFF_Compression = c;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TFileStream f(name, fmCreate);
    TIFFWriteStream(f, false, b, p, rec);
    if (abort) std::fprintf(stderr, "write failed: %s\n", rec.AbortReason.c_str());
}

void ReadOurs(const std::string& name) {
    TBitmap b;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TFileStream f(name, fmOpenRead);
    int count = 0;
    TIFFReadStream(b, f, count, p, rec, false);
    if (abort) std::fprintf(stderr, "read failed: %s\n", rec.AbortReason.c_str());
}

// libtiff: the page's strips decoded into one buffer (no colour conversion).
// ImageMagick installs libtiff handlers that are only valid inside its own
// calls: ours run with libtiff's handlers cleared.
void QuietLibtiff() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

void ReadLibtiff(const std::string& name) {
    QuietLibtiff();
    TIFF* t = TIFFOpen(name.c_str(), "r");
    if (!t) return;
    const tmsize_t strip = TIFFStripSize(t);
    std::vector<std::uint8_t> buf(std::size_t(strip) * TIFFNumberOfStrips(t));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s)
        TIFFReadEncodedStrip(t, s, buf.data() + std::size_t(s) * strip, -1);
    TIFFClose(t);
}

// libtiff: one strip, as our writer makes it.
void WriteLibtiff(const std::string& name, const TBitmap& b, bool fax) {
    QuietLibtiff();
    TIFF* t = TIFFOpen(name.c_str(), "w");
    const int W = b.Width(), H = b.Height();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, fax ? 1 : 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
    if (fax) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
    }
    const std::size_t row = fax ? (std::size_t(W) + 7) / 8 : std::size_t(W) * 3;
    std::vector<std::uint8_t> buf(row * std::size_t(H));
    for (int y = 0; y < H; ++y) std::copy_n(b.ScanLine(y), row, buf.data() + row * std::size_t(y));
    TIFFWriteEncodedStrip(t, 0, buf.data(), tmsize_t(buf.size()));
    TIFFClose(t);
}

void ReadMagick(const std::string& name) {
    MagickWand* w = NewMagickWand();
    MagickReadImage(w, name.c_str());
    DestroyMagickWand(w);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ornel_tiff_peers WORKDIR [ROUNDS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    MagickWandGenesis();
    TIFFSetWarningHandler(nullptr);
    TBitmap page = Page(), photo = Photo();
    const std::string g4 = dir + "/page-g4.tif", lzw = dir + "/photo-lzw.tif", out = dir + "/out.tif";
    WriteOurs(g4, page, ioTIFF_G4FAX);
    WriteOurs(lzw, photo, ioTIFF_LZW);

    struct Row {
        const char* name;
        std::function<void()> ours, libtiff, magick;
        std::vector<double> t[3], cpu[3];
    };
    // ImageMagick writes from images it read before the clock starts.
    MagickWand* pageWand = NewMagickWand();
    MagickWand* photoWand = NewMagickWand();
    MagickReadImage(pageWand, g4.c_str());
    MagickReadImage(photoWand, lzw.c_str());
    MagickSetImageCompression(pageWand, Group4Compression);
    MagickSetImageCompression(photoWand, LZWCompression);
    MagickSetOption(photoWand, "tiff:predictor", "2");
    auto magickWrite = [&](MagickWand* w) { return [w, &out] { MagickWriteImage(w, out.c_str()); }; };
    std::vector<Row> rows;
    rows.push_back(
        {"read G4 A4 page 2480x3508", [&] { ReadOurs(g4); }, [&] { ReadLibtiff(g4); }, [&] { ReadMagick(g4); }, {}});
    rows.push_back({"write G4 A4 page",
                    [&] { WriteOurs(out, page, ioTIFF_G4FAX); },
                    [&] { WriteLibtiff(out, page, true); },
                    magickWrite(pageWand),
                    {}});
    rows.push_back(
        {"read LZW RGB 4000x3000", [&] { ReadOurs(lzw); }, [&] { ReadLibtiff(lzw); }, [&] { ReadMagick(lzw); }, {}});
    rows.push_back({"write LZW RGB 4000x3000",
                    [&] { WriteOurs(out, photo, ioTIFF_LZW); },
                    [&] { WriteLibtiff(out, photo, false); },
                    magickWrite(photoWand),
                    {}});
    if (argc > 3)
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const Row& r) { return std::string(r.name).find(argv[3]) == std::string::npos; }),
                   rows.end());
    for (int r = 0; r < rounds; ++r)
        for (Row& row : rows) {
            const bool magick = !std::getenv("ORNEL_BENCH_NO_MAGICK");
            const Timing o = Ms(row.ours), l = Ms(row.libtiff), m = magick ? Ms(row.magick) : Timing{0, 0};
            row.t[0].push_back(o.wall), row.cpu[0].push_back(o.cpu);
            row.t[1].push_back(l.wall), row.cpu[1].push_back(l.cpu);
            row.t[2].push_back(m.wall), row.cpu[2].push_back(m.cpu);
        }
    std::printf("%-28s %21s %21s %21s %14s\n", "median ms (wall / CPU)", "ornel", "libtiff", "ImageMagick",
                "libtiff/ornel");
    for (Row& row : rows) {
        double w[3], c[3];
        for (int k = 0; k < 3; ++k) w[k] = Median(row.t[k]), c[k] = Median(row.cpu[k]);
        std::printf("%-28s %10.1f / %8.1f %10.1f / %8.1f %10.1f / %8.1f %6.2fx / %4.2fx\n", row.name, w[0], c[0], w[1],
                    c[1], w[2], c[2], w[1] / w[0], c[1] / c[0]);
    }
    DestroyMagickWand(pageWand);
    DestroyMagickWand(photoWand);
    MagickWandTerminus();
    return 0;
}
