// ornel_inproc: our operations and libvips's on the same pixels in one
// process, one or two threads, repetitions interleaved (ours, peer, ours,
// peer …) so that load from other processes falls on both alike.
//
//   ornel_inproc time CASE INPUT.ppm THREADS [REPEAT]   prints "ours_ms vips_ms" (medians)
//   ornel_inproc mem CASE INPUT.ppm THREADS ours|vips   prints the peak resident MB of the
//                                                       process before and after one run
// The peak is the resident high-water mark of this (fresh) process: the
// input alone, then the input plus whatever the operation held at its highest.
// ORNEL_BENCH_KERNELS=nopermute runs our operations without the byte-permute
// kernels (as on processors without them), =portable without any hand-written
// kernel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "bench/benchops.h"
#include "host/bitmap.h"
#include "proc/oxcolorops.h"
#include "proc/oxgeom.h"
#include "proc/oxparallel.h"
#include "proc/oxsimd.h"
#include "proc/stdquant.h"

using namespace ornel;

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;  // interleaved, no padding (libvips's buffer)
};

bool ReadPPM(const char* name, Image& im) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    int maxv = 0;
    if (std::fscanf(f, "P6 %d %d %d", &im.w, &im.h, &maxv) != 3 || maxv != 255) return std::fclose(f), false;
    std::fgetc(f);
    im.rgb.resize(std::size_t(im.w) * im.h * 3);
    const bool ok = std::fread(im.rgb.data(), 1, im.rgb.size(), f) == im.rgb.size();
    std::fclose(f);
    return ok;
}

void ToBitmap(const Image& im, TBitmap& b) {
    b.Allocate(im.w, im.h, pf24bit);
    for (int y = 0; y < im.h; ++y) {
        const unsigned char* s = &im.rgb[std::size_t(y) * im.w * 3];
        std::uint8_t* d = b.ScanLine(y);
        for (int x = 0; x < im.w; ++x) d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
    }
}

struct Case {
    const char* name;
    std::function<void(TBitmap&)> ours;
    // Builds the peer's pipeline on `in`; null when libvips has no such operation.
    std::function<int(VipsImage*, VipsImage**)> vips;
};

void Resample(TBitmap& b, int w, int h, TResampleFilter f) {
    TBitmap d(w, h, pf24bit);
    _Resample(b, d, f);
    b.Assign(std::move(d));
}

int VipsReduce(VipsImage* in, VipsImage** out, int w, int h, VipsKernel k) {
    return vips_reduce(in, out, double(in->Xsize) / w, double(in->Ysize) / h, "kernel", k, nullptr);
}

int VipsEnlarge(VipsImage* in, VipsImage** out, int w, int h, VipsKernel k) {
    return vips_resize(in, out, double(w) / in->Xsize, "vscale", double(h) / in->Ysize, "kernel", k, nullptr);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"lanczos-852x567", [](TBitmap& b) { Resample(b, 852, 567, rfLanczos3); },
         [](VipsImage* i, VipsImage** o) { return VipsReduce(i, o, 852, 567, VIPS_KERNEL_LANCZOS3); }},
        {"lanczos-1000x750", [](TBitmap& b) { Resample(b, 1000, 750, rfLanczos3); },
         [](VipsImage* i, VipsImage** o) { return VipsReduce(i, o, 1000, 750, VIPS_KERNEL_LANCZOS3); }},
        {"mitchell-1000x750", [](TBitmap& b) { Resample(b, 1000, 750, rfMitchell); },
         [](VipsImage* i, VipsImage** o) { return VipsReduce(i, o, 1000, 750, VIPS_KERNEL_MITCHELL); }},
        {"bilinear-1000x750", [](TBitmap& b) { Resample(b, 1000, 750, rfTriangle); },
         [](VipsImage* i, VipsImage** o) { return VipsReduce(i, o, 1000, 750, VIPS_KERNEL_LINEAR); }},
        {"lanczos-2x", [](TBitmap& b) { Resample(b, 2 * b.Width(), 2 * b.Height(), rfLanczos3); },
         [](VipsImage* i, VipsImage** o) {
             return VipsEnlarge(i, o, 2 * i->Xsize, 2 * i->Ysize, VIPS_KERNEL_LANCZOS3);
         }},
        // Ours the same operations as the benchmark table's, by name.
        {"rotate30aa", BenchOps().at("rotate30aa"),
         [](VipsImage* i, VipsImage** o) { return vips_rotate(i, o, 30.0, nullptr); }},
        {"invert", BenchOps().at("negative"), [](VipsImage* i, VipsImage** o) { return vips_invert(i, o, nullptr); }},
        {"neuquant256", BenchOps().at("neuquant256"), nullptr},
        {"mediancut256", BenchOps().at("mediancut256"), nullptr},
        {"hsvvar", BenchOps().at("hsvvar"), nullptr},
        {"histogram", BenchOps().at("histogram"),
         [](VipsImage* i, VipsImage** o) { return vips_hist_find(i, o, nullptr); }},
        {"numcolors", BenchOps().at("numcolors"), nullptr},
        {"autoequalize", BenchOps().at("autoequalize"), nullptr},
    };
    return cases;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double RunVips(const Case& c, const Image& im) {
    const auto t0 = std::chrono::steady_clock::now();
    VipsImage* in = vips_image_new_from_memory(im.rgb.data(), im.rgb.size(), im.w, im.h, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (!in || c.vips(in, &out)) {
        std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
        std::exit(1);
    }
    std::size_t size = 0;
    void* mem = vips_image_write_to_memory(out, &size);
    const auto t1 = std::chrono::steady_clock::now();
    g_free(mem);
    g_object_unref(out);
    g_object_unref(in);
    return Ms(t0, t1);
}

double RunOurs(const Case& c, const TBitmap& original, TBitmap& work) {
    work.Assign(original);  // untimed: the operation works in place
    const auto t0 = std::chrono::steady_clock::now();
    c.ours(work);
    return Ms(t0, std::chrono::steady_clock::now());
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The process's resident high-water mark (VmHWM). getrusage's maxrss would
// carry the parent's figure across exec, so the kernel's per-process one is read.
double PeakMB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf", &kb) == 1) break;
    std::fclose(f);
    return kb / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: ornel_inproc time|mem CASE INPUT.ppm THREADS [REPEAT|ours|vips]\n"
                     "       ornel_inproc pair CASE INPUT.ppm THREADS REPEAT OTHER_CASE\n");
        return 2;
    }
    const std::string mode = argv[1], name = argv[2];
    const int threads = std::max(1, std::atoi(argv[4]));
    const auto& cases = Cases();
    const auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return name == c.name; });
    if (it == cases.end()) return std::fprintf(stderr, "unknown case %s\n", name.c_str()), 2;
    if (VIPS_INIT(argv[0])) return 1;
    vips_cache_set_max(0);
    vips_concurrency_set(threads);
    OXSetMaxBands(threads);
    if (const char* kernels = std::getenv("ORNEL_BENCH_KERNELS")) {
        OXBytePermuteOff() = std::strcmp(kernels, "nopermute") == 0;
        OXPortableKernelsOnly() = std::strcmp(kernels, "portable") == 0;
    }
    Image im;
    if (!ReadPPM(argv[3], im)) return std::fprintf(stderr, "cannot read %s\n", argv[3]), 1;
    if (mode == "mem") {
        const std::string who = argc > 5 ? argv[5] : "ours";
        if (who == "vips") {
            if (!it->vips) return std::printf("- -\n"), 0;
            const double before = PeakMB();
            RunVips(*it, im);
            std::printf("%.1f %.1f\n", before, PeakMB());
        } else {
            TBitmap b;
            ToBitmap(im, b);
            Image().rgb.swap(im.rgb);  // only our own input stays
            const double before = PeakMB();
            it->ours(b);
            std::printf("%.1f %.1f\n", before, PeakMB());
        }
        return 0;
    }
    const int repeat = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    TBitmap original, work;
    ToBitmap(im, original);
    if (mode == "pair") {
        // Two of our operations in turn on the same pixels: their medians and
        // the median of each round's ratio, which the machine's drift from
        // one second to the next does not move.
        const auto other = std::find_if(cases.begin(), cases.end(),
                                        [&](const Case& c) { return argc > 6 && argv[6] == std::string(c.name); });
        if (other == cases.end()) return std::fprintf(stderr, "pair needs a second case\n"), 2;
        std::vector<double> a, b, ratio;
        for (int r = 0; r < repeat; ++r) {
            a.push_back(RunOurs(*it, original, work));
            b.push_back(RunOurs(*other, original, work));
            ratio.push_back(a.back() / b.back());
        }
        std::printf("%.2f %.2f %.3f\n", Median(a), Median(b), Median(ratio));
        return 0;
    }
    std::vector<double> ours, peer;
    for (int r = 0; r < repeat; ++r) {
        ours.push_back(RunOurs(*it, original, work));
        if (it->vips) peer.push_back(RunVips(*it, im));
    }
    std::printf("%.2f %.2f\n", Median(ours), Median(peer));
    return 0;
}
