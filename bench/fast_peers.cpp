// GIF animations, PNG decoding and the FFT beside the fastest public code, in
// one process and one thread, on the same bytes: wuffs (bench/wuffs_peer.c),
// giflib, libpng, libspng and FFTW (single precision, r2c, FFTW_MEASURE).
// Runs are interleaved (ours, then each peer, round after round); each cell
// gives the median of this thread's CPU time with the spread (lowest to
// highest run) and the peak memory the operation added. Peers keep their
// output buffers from run to run (ours allocates its bitmap each time, the
// stricter side); their peak is that of their first run. The ratio is the
// fastest peer's median over ours: 1.0 or more means ours is level or ahead.
//
// The inputs are made here, by peers where one writes the format: a
// 100-frame 500 × 500 GIF animation (giflib), 4000 × 3000 PNGs in palette,
// RGB, RGBA and 16-bit RGB (libpng, default compression) and a 1024 × 1024
// grey square for the FFT.
//
// usage: ornel_fast_peers [ROUNDS [ROW]]   (ROW: only rows whose name holds this text)
#include <fftw3.h>
#include <gif_lib.h>
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/gif/reader_internal.h"
#include "codecs/kit/reader.h"
#include "codecs/pngfilt.h"
#include "host/bitmap.h"
#include "proc/oxfft.h"
#include "wuffs_peer.h"

using namespace ornel;

namespace {

using Bytes = std::vector<std::uint8_t>;

double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return 0;
}

// Resets the peak resident size to the current one (Linux clear_refs 5).
void ResetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

struct Sample {
    double ms;
    long peakKiB;
};

Sample Run(const std::function<void()>& f) {
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    const double c0 = CpuMs();
    f();
    const double ms = CpuMs() - c0;
    return {ms, std::max(0L, StatusKiB("VmHWM:") - before)};
}

// ---- inputs ---------------------------------------------------------------------------

// An animation as a screen recording or a short clip makes: a smooth
// background that drifts, a moving disc and mild noise, 256 colours.
Bytes MakeGifAnimation(int w, int h, int frames) {
    Bytes out;
    auto write = [](GifFileType* g, const GifByteType* d, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), d, d + n);
        return n;
    };
    int err = 0;
    GifFileType* g = EGifOpen(&out, write, &err);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{GifByteType(i), GifByteType((i * 5) & 255), GifByteType(255 - i)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(g, w, h, 8, 0, map);
    const unsigned char loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(g, 3, loop);
    EGifPutExtensionTrailer(g);
    std::mt19937 rng(5);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    for (int f = 0; f < frames; ++f) {
        const unsigned char gce[4] = {0, 4, 0, 0};
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
        const int cx = (f * 7) % w, cy = h / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int v = ((x + f * 3) * 160) / w + (y * 90) / h + int(rng() % 5);
                const int dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < 60 * 60) v = 250 - (dx * dx + dy * dy) / 400;
                row[std::size_t(x)] = GifPixelType(std::clamp(v, 0, 255));
            }
            EGifPutLine(g, row.data(), w);
        }
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
}

// A PNG written by libpng at its default settings; `px(x, y, row)` fills a row.
Bytes MakePng(int w, int h, int depth, int colorType, const std::function<void(int, png_bytep)>& fillRow,
              int paletteSize = 0) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    if (paletteSize) {
        for (int i = 0; i < paletteSize; ++i)
            pal.push_back(png_color{png_byte(i), png_byte((i * 3) & 255), png_byte(255 - i)});
        png_set_PLTE(png, info, pal.data(), paletteSize);
    }
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    Bytes row(std::size_t(w) * channels * (depth / 8));
    for (int y = 0; y < h; ++y) {
        fillRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Photo-like samples: gradients with mild noise.
int PhotoSample(std::mt19937& rng, int x, int y, int c, int w, int h) {
    const int n = int(rng() % 9) - 4;
    const int v = c == 0 ? (x * 255) / w : c == 1 ? (y * 255) / h : c == 2 ? ((x + y) * 128) / (w + h) + 60 : 255 - (x * 200) / w;
    return std::clamp(v + n, 0, 255);
}

// ---- our side -------------------------------------------------------------------------

TProgressRec Progress(std::atomic<bool>& abort) {
    TProgressRec r;
    r.Aborting = &abort;
    return r;
}

// Every frame of the animation, as the multi-image I/O reads them: the frame
// table once, then each frame straight from its start, on the bytes in memory.
int OursGifFrames(const Bytes& file) {
    kit::SpanStream s(file.data(), std::int64_t(file.size()));
    TOXFrameTable table;
    if (!gif::BuildFrameTable(s, table)) return -1;
    TBitmap b;
    for (int i = 0; i < table.Count(); ++i) {
        std::atomic<bool> abort{false};
        TProgressRec rec = Progress(abort);
        TIOParamsVals p;
        TOXReadRequest q;
        q.Index = i;
        q.Frames = &table;
        int count = 0;
        s.SetPosition(0);
        gif::ReadFrame(s, b, count, p, rec, q);
        if (abort) return -1;
    }
    return table.Count();
}

void OursPng(const Bytes& file) {
    kit::SpanStream s(file.data(), std::int64_t(file.size()));
    TBitmap b;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec rec = Progress(abort);
    ReadPNGStream(s, b, p, rec, false);
    if (abort) std::fprintf(stderr, "our PNG read failed: %s\n", rec.AbortReason.c_str());
}

// ---- peers ----------------------------------------------------------------------------

struct MemReader {
    const Bytes* data;
    std::size_t pos = 0;
};

int GiflibFrames(const Bytes& file) {
    MemReader m{&file};
    int err = 0;
    GifFileType* g = DGifOpen(
        &m,
        [](GifFileType* gf, GifByteType* d, int n) {
            auto* r = static_cast<MemReader*>(gf->UserData);
            const int k = int(std::min<std::size_t>(std::size_t(n), r->data->size() - r->pos));
            std::memcpy(d, r->data->data() + r->pos, std::size_t(k));
            r->pos += std::size_t(k);
            return k;
        },
        &err);
    if (!g) return -1;
    const int ok = DGifSlurp(g);
    const int n = ok == GIF_OK ? g->ImageCount : -1;
    DGifCloseFile(g, &err);
    return n;
}

void WuffsPng(const Bytes& file, bool alpha) {
    std::uint32_t w = 0, h = 0;
    if (wuffs_peer_png(file.data(), file.size(), alpha, &w, &h) < 0) std::fprintf(stderr, "wuffs PNG failed\n");
}

// libpng's own reading API, asked for what ours gives: 8-bit BGR (BGRA with alpha).
void LibpngPng(const Bytes& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemReader m{&file};
    png_set_read_fn(png, &m, [](png_structp p, png_bytep d, png_size_t n) {
        auto* r = static_cast<MemReader*>(png_get_io_ptr(p));
        if (n > r->data->size() - r->pos) png_error(p, "short");
        std::memcpy(d, r->data->data() + r->pos, n);
        r->pos += n;
    });
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const std::size_t rb = png_get_rowbytes(png, info);
    static Bytes img;  // kept between runs, as the wuffs peer keeps its buffers
    if (img.size() < rb * h) img.resize(rb * h);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, img.data() + rb * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void SpngPng(const Bytes& file, bool alpha) {
    spng_ctx* c = spng_ctx_new(0);
    spng_set_png_buffer(c, file.data(), file.size());
    const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    std::size_t size = 0;
    if (spng_decoded_image_size(c, fmt, &size) == 0) {
        static Bytes img;  // kept between runs
        if (img.size() < size) img.resize(size);
        if (spng_decode_image(c, img.data(), size, fmt, 0) != 0) std::fprintf(stderr, "libspng failed\n");
    }
    spng_ctx_free(c);
}

// ---- the table ------------------------------------------------------------------------

struct Contender {
    std::string name;
    std::function<void()> run;
    std::vector<Sample> samples;
    long peakKiB = 0;  // over every run, the first too (where peers allocate what they keep)
};
struct Row {
    std::string name;
    std::vector<Contender> who;  // ours first
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string only = argc > 2 ? argv[2] : "";

    auto want = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
    const Bytes anim = want("GIF 100 frames 500x500") ? MakeGifAnimation(500, 500, 100) : Bytes{};
    std::vector<std::uint8_t> canvas(500 * 500 * 4);
    const int W = 4000, H = 3000;
    std::mt19937 rng(3);
    const Bytes palette = !want("PNG 4000x3000 palette") ? Bytes{} : MakePng(W, H, 8, PNG_COLOR_TYPE_PALETTE, [&](int y, png_bytep r) {
        for (int x = 0; x < W; ++x) r[x] = png_byte(((x * 200) / W + (y * 55) / H + int(rng() % 3)) & 255);
    }, 256);
    const Bytes rgb = !want("PNG 4000x3000 RGB") ? Bytes{} : MakePng(W, H, 8, PNG_COLOR_TYPE_RGB, [&](int y, png_bytep r) {
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) r[3 * x + c] = png_byte(PhotoSample(rng, x, y, c, W, H));
    });
    const Bytes rgba = !want("PNG 4000x3000 RGBA") ? Bytes{} : MakePng(W, H, 8, PNG_COLOR_TYPE_RGBA, [&](int y, png_bytep r) {
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) r[4 * x + c] = png_byte(PhotoSample(rng, x, y, c, W, H));
    });
    const Bytes rgb16 = !want("PNG 4000x3000 RGB 16-bit") ? Bytes{} : MakePng(W, H, 16, PNG_COLOR_TYPE_RGB, [&](int y, png_bytep r) {
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = PhotoSample(rng, x, y, c, W, H) * 257 + int(rng() % 64);
                r[6 * x + 2 * c] = png_byte(std::min(v, 65535) >> 8);
                r[6 * x + 2 * c + 1] = png_byte(v & 255);
            }
    });

    // The FFT's input: a 1024 × 1024 24-bit square (ours takes its grey) and
    // the same grey values for FFTW, whose plan is made before the clock runs.
    const int N = 1024;
    TBitmap square(N, N, pf24bit);
    for (int y = 0; y < N; ++y) {
        std::uint8_t* r = square.ScanLine(y);
        for (int x = 0; x < 3 * N; ++x) r[x] = std::uint8_t(PhotoSample(rng, x / 3, y, x % 3, N, N));
    }
    float* fin = fftwf_alloc_real(std::size_t(N) * N);
    fftwf_complex* fout = fftwf_alloc_complex(std::size_t(N) * (N / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_2d(N, N, fin, fout, FFTW_MEASURE);
    auto fftwForward = [&] {
        for (int y = 0; y < N; ++y) {
            const std::uint8_t* s = square.ScanLine(y);
            for (int x = 0; x < N; ++x)
                fin[std::size_t(y) * N + x] = float((s[3 * x + 2] * 21 + s[3 * x + 1] * 71 + s[3 * x] * 7) / 100);
        }
        fftwf_execute(plan);
    };

    auto pngRow = [&](const char* name, const Bytes& f, bool alpha) {
        return Row{name,
                   {{"ornel", [&f] { OursPng(f); }, {}},
                    {"wuffs", [&f, alpha] { WuffsPng(f, alpha); }, {}},
                    {"libpng", [&f] { LibpngPng(f); }, {}},
                    {"libspng", [&f, alpha] { SpngPng(f, alpha); }, {}}}};
    };
    std::vector<Row> rows;
    rows.push_back({"GIF 100 frames 500x500",
                    {{"ornel", [&] { OursGifFrames(anim); }, {}},
                     {"wuffs", [&] { wuffs_peer_gif_frames(anim.data(), anim.size(), canvas.data(), canvas.size()); }, {}},
                     {"giflib", [&] { GiflibFrames(anim); }, {}}}});
    rows.push_back(pngRow("PNG 4000x3000 palette", palette, false));
    rows.push_back(pngRow("PNG 4000x3000 RGB", rgb, false));
    rows.push_back(pngRow("PNG 4000x3000 RGBA", rgba, true));
    rows.push_back(pngRow("PNG 4000x3000 RGB 16-bit", rgb16, false));
    rows.push_back({"FFT 1024x1024 grey fwd",
                    {{"ornel", [&] { TOXFtImage ft; ft.BuildFT(square, oxitGrayscale); }, {}},
                     {"FFTW", fftwForward, {}}}});
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return !want(r.name); }), rows.end());

    // The first round warms caches and FFTW's wisdom; it is not counted.
    for (int r = 0; r <= rounds; ++r)
        for (Row& row : rows)
            for (Contender& c : row.who) {
                const Sample s = Run(c.run);
                if (r > 0) c.samples.push_back(s);
                c.peakKiB = std::max(c.peakKiB, s.peakKiB);
            }

    std::printf("CPU ms, median [lowest-highest], peak MiB added; %d rounds, one thread\n", rounds);
    std::printf("input sizes: GIF %zu, palette %zu, RGB %zu, RGBA %zu, RGB16 %zu bytes\n\n", anim.size(),
                palette.size(), rgb.size(), rgba.size(), rgb16.size());
    for (Row& row : rows) {
        std::printf("%s\n", row.name.c_str());
        double ours = 0, best = 1e300;
        std::string bestName;
        for (std::size_t k = 0; k < row.who.size(); ++k) {
            Contender& c = row.who[k];
            std::vector<double> ms;
            for (const Sample& s : c.samples) ms.push_back(s.ms);
            const long peak = c.peakKiB;
            const double med = Median(ms);
            const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
            std::printf("  %-8s %8.1f  [%7.1f-%7.1f]  %7.1f MiB\n", c.name.c_str(), med, *lo, *hi, peak / 1024.0);
            if (k == 0) {
                ours = med;
            } else if (med < best) {
                best = med;
                bestName = c.name;
            }
        }
        std::printf("  fastest peer %s / ornel = %.2f\n", bestName.c_str(), best / ours);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(fin);
    fftwf_free(fout);
    return 0;
}
