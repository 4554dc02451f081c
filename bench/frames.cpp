// ornel_frames: reads every image of multi-image files through the I/O
// component, the way a viewer's frame strip or the multi-image I/O does:
// one TOrnelIO, one load per image with the format's index field set.
// Prints, for each file, the images read, the best time of REPEAT runs and
// the peak resident memory, so the cost per image can be compared between
// files of 100 and 1,000 images (linear reading keeps the ratio near 10).
//
//   ornel_frames [--repeat N] FILE...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/ornelio.h"

using namespace ornel;

namespace {

// Reads images 0, 1, ... of `file` until the count the first read reports;
// returns the number read, or -1 on a failure.
int ReadAll(const std::string& file) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    int count = 1;
    for (int i = 0; i < count; ++i) {
        io.Params.TIFF_ImageIndex = io.Params.GIF_ImageIndex = i;
        io.Params.ICO_ImageIndex = io.Params.CUR_ImageIndex = i;
        io.LoadFromFile(file);
        if (io.Aborting) {
            std::fprintf(stderr, "%s, image %d: %s\n", file.c_str(), i, io.AbortReason().c_str());
            return -1;
        }
        if (i == 0) {
            if (io.Params.FileType == ioGIF) count = io.Params.GIF_ImageCount;
            if (io.Params.FileType == ioTIFF) count = io.Params.TIFF_ImageCount;
        }
    }
    return count;
}

long PeakKiB() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3, first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: ornel_frames [--repeat N] FILE...\n");
        return 2;
    }
    std::printf("%-28s %7s %10s %12s %10s\n", "file", "images", "best ms", "ms / image", "peak MiB");
    for (int a = first; a < argc; ++a) {
        double best = 1e300;
        int n = 0;
        for (int r = 0; r < repeat; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            n = ReadAll(argv[a]);
            if (n < 0) return 1;
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        const char* base = std::strrchr(argv[a], '/');
        std::printf("%-28s %7d %10.1f %12.3f %10.1f\n", base ? base + 1 : argv[a], n, best, best / n,
                    PeakKiB() / 1024.0);
    }
    return 0;
}
