// Filling a thumbnail grid with thousands of photos, as a viewer's folder
// view does: the photos are generated once (JPEG, 800 × 600), then a grid
// of thumbnails (160 × 120 cells, asynchronous loading, the desktop's
// thumbnail cache in a private folder) is given their names; the program
// reports the time until the first screen (the cells a 1280 × 800 client
// shows) is filled, the time until every image is in, and the peak
// resident memory; then the same with the cache warm (a second grid over
// the same files).
//
//   ornel_grid DATA_DIR [COUNT] [warm]
//
// With "warm" the cache of an earlier run is kept and only the warm fill runs.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/canvas.h"
#include "host/mainthread.h"
#include "io/ornelio.h"
#include "io/oxmview.h"

using namespace ornel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// A photo-like picture: smooth gradients with a texture, different for each index.
void MakePhoto(int index, TBitmap& b) {
    b.Allocate(800, 600, pf24bit, false);
    unsigned seed = 2166136261u ^ unsigned(index);
    for (int y = 0; y < 600; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < 800; ++x, p += 3) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28);
            p[0] = std::uint8_t((x * 255 / 800 + index * 13 + n) & 255);
            p[1] = std::uint8_t((y * 255 / 600 + index * 7 + n) & 255);
            p[2] = std::uint8_t(((x + y) * 255 / 1400 + index * 29) & 255);
        }
    }
}

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

struct Run {
    double first = 0, all = 0;
};

Run Fill(const std::vector<std::string>& names) {
    Run r;
    TOXMView g;
    g.SetAsyncLoading(true);
    g.SetStoreType(oxtThumb);
    g.SetThumbWidth(160);
    g.SetThumbHeight(120);
    g.SetGridWidth(-1);
    g.SetClientSize(1280, 800);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < names.size(); ++i) {
        g.InsertImageEx(int(i));
        g.SetImageFileName(int(i), names[i]);
    }
    TBitmap screen(1280, 800, pf24bit);
    g.PaintTo(screen.Canvas());
    // The cells on screen.
    int visible = 0;
    while (visible < g.GetImageCount() && g.GetImageVisibility(visible) > 0) ++visible;
    auto firstScreenIn = [&] {
        for (int i = 0; i < visible; ++i)
            if (!g.IsImageStored(i)) return false;
        return true;
    };
    while (!firstScreenIn()) {
        OXProcessMainThreadQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.first = Seconds(start);
    g.Prefetch(0, g.GetImageCount() - 1);
    for (;;) {
        OXProcessMainThreadQueue();
        if (g.PendingLoads() == 0) {
            OXProcessMainThreadQueue();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.all = Seconds(start);
    int stored = 0;
    for (int i = 0; i < g.GetImageCount(); ++i) stored += g.IsImageStored(i);
    if (stored != g.GetImageCount()) std::fprintf(stderr, "only %d of %d images stored\n", stored, g.GetImageCount());
    g.PaintTo(screen.Canvas());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ornel_grid DATA_DIR [COUNT]\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    fs::create_directories(dir / "photos");
    std::vector<std::string> names;
    const auto genStart = Clock::now();
    int made = 0;
    for (int i = 0; i < count; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "p%05d.jpg", i);
        const fs::path p = dir / "photos" / n;
        names.push_back(p.string());
        if (fs::exists(p)) continue;
        TBitmap b;
        MakePhoto(i, b);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.Params.JPEG_Quality = 85;
        io.SaveToFile(p.string());
        ++made;
    }
    if (made) std::printf("generated %d photos in %.1f s\n", made, Seconds(genStart));
    // A private, empty thumbnail cache: the first fill is cold.
    const fs::path cache = dir / "xdg-cache";
    const bool warmOnly = argc > 3 && std::string(argv[3]) == "warm";
    if (!warmOnly) fs::remove_all(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const Run cold = warmOnly ? Run{} : Fill(names);
    const long rssCold = PeakRssMb();
    const Run warm = Fill(names);
    std::printf("grid of %d photos (800 x 600 JPEG) in 160 x 120 cells, 1280 x 800 client, %u threads\n", count,
                std::min(2u, std::thread::hardware_concurrency()));
    std::printf("  cold cache: first screen %.2f s, all %.1f s (%.1f ms an image)\n", cold.first, cold.all,
                cold.all * 1000 / count);
    std::printf("  warm cache: first screen %.2f s, all %.1f s (%.1f ms an image)\n", warm.first, warm.all,
                warm.all * 1000 / count);
    std::printf("  peak resident memory: %ld MB after the cold fill, %ld MB at the end\n", rssCold, PeakRssMb());
    return 0;
}
