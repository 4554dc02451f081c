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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/tiffilt.h"
#include "host/bitmap.h"
#include "host/stream.h"

using namespace ornel;

namespace {

double Ms(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A page of text-like black marks on white: lines of words of letter-sized blocks.
TBitmap Page() {
    TBitmap b(2480, 3508, pf1bit);
    for (int y = 0; y < b.Height(); ++y) std::fill_n(b.ScanLine(y), b.RowLen(), 0xFF);
    std::mt19937 rng(7);
    for (int line = 300; line + 40 < 3200; line += 55) {
        int x = 250;
        while (x < 2230) {
            const int word = 3 + int(rng() % 8);
            for (int c = 0; c < word && x < 2230; ++c, x += 24) {
                const int h = 20 + int(rng() % 14), w = 14 + int(rng() % 6);
                for (int y = line + 34 - h; y < line + 34; ++y)
                    for (int i = 0; i < w; ++i)
                        if ((rng() & 7) != 0) {
                            std::uint8_t* r = b.ScanLine(y);
                            r[(x + i) >> 3] &= std::uint8_t(~(0x80 >> ((x + i) & 7)));
                        }
            }
            x += 30;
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
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) TIFFReadEncodedStrip(t, s, buf.data() + std::size_t(s) * strip, -1);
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
        std::vector<double> t[3];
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
    rows.push_back({"read G4 A4 page 2480x3508", [&] { ReadOurs(g4); }, [&] { ReadLibtiff(g4); },
                    [&] { ReadMagick(g4); }, {}});
    rows.push_back({"write G4 A4 page", [&] { WriteOurs(out, page, ioTIFF_G4FAX); },
                    [&] { WriteLibtiff(out, page, true); }, magickWrite(pageWand), {}});
    rows.push_back({"read LZW RGB 4000x3000", [&] { ReadOurs(lzw); }, [&] { ReadLibtiff(lzw); },
                    [&] { ReadMagick(lzw); }, {}});
    rows.push_back({"write LZW RGB 4000x3000", [&] { WriteOurs(out, photo, ioTIFF_LZW); },
                    [&] { WriteLibtiff(out, photo, false); }, magickWrite(photoWand), {}});
    if (argc > 3)
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const Row& r) { return std::string(r.name).find(argv[3]) == std::string::npos; }),
                   rows.end());
    for (int r = 0; r < rounds; ++r)
        for (Row& row : rows) {
            row.t[0].push_back(Ms(row.ours));
            row.t[1].push_back(Ms(row.libtiff));
            row.t[2].push_back(std::getenv("ORNEL_BENCH_NO_MAGICK") ? 0.0 : Ms(row.magick));
        }
    std::printf("%-28s %10s %10s %10s %14s\n", "operation (median ms)", "ornel", "libtiff", "ImageMagick",
                "libtiff/ornel");
    for (Row& row : rows) {
        const double o = Median(row.t[0]), l = Median(row.t[1]), m = Median(row.t[2]);
        std::printf("%-28s %10.1f %10.1f %10.1f %13.2fx\n", row.name, o, l, m, l / o);
    }
    DestroyMagickWand(pageWand);
    DestroyMagickWand(photoWand);
    MagickWandTerminus();
    return 0;
}
