// Repainting the image view: a 3840 × 2160 viewport from a 12-megapixel
// (4000 × 3000) image at 37, 100 and 400 %, unfiltered (every frame while
// the user scrolls or zooms) and with Lanczos3 after the filter delay. Each
// iteration marks the back buffer stale and paints the client picture
// through the widget's own path (offscreen platform, no display needed).
// Afterwards the program prints the view's memory beyond the image: the
// back buffer it keeps and the peak of the filtered paint's temporaries.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/viewbench.h"
#include "widgets/view/ornelview.h"

using namespace ornel;

namespace {

std::int64_t ProcKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::string(key).size());
    return 0;
}

TOrnelView* gView = nullptr;

void Repaint(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool filtered = state.range(1) != 0;
    TOrnelView& v = *gView;
    v.SetZoomFilter(filtered ? rfLanczos3 : rfNone);
    v.SetZoom(100);
    v.SetZoom(zoom);
    // Somewhere in the middle of the image, so the viewport is full.
    v.SetViewXY(v.Geometry().ZoomedWidth() / 3, v.Geometry().ZoomedHeight() / 3);
    while (v.FilterDelay() > 0) v.AnimationTick(false);
    for (auto _ : state) {
        v.Update();  // marks the back buffer stale
        benchmark::DoNotOptimize(v.ClientPicture().Bits());
    }
    state.counters["shown_w"] = v.Geometry().ShownWidth();
    state.counters["shown_h"] = v.Geometry().ShownHeight();
}
BENCHMARK(Repaint)
    ->ArgsProduct({{37, 100, 400}, {0, 1}})
    ->ArgNames({"zoom", "lanczos3"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TOrnelView view;
    bench::ShowView(view, 3840, 2160);
    const std::int64_t base = ProcKb("VmRSS:");
    bench::FillView(view, 4000, 3000);
    const std::int64_t withImage = ProcKb("VmRSS:");
    gView = &view;
    benchmark::RunSpecifiedBenchmarks();
    const std::int64_t peak = ProcKb("VmHWM:");
    // The back buffer was made at the first paint, before `base`; what comes
    // on top of it is the filtered paint's temporaries.
    std::printf("image %.1f MB; the view keeps a %.1f MB back buffer, and its peak beyond the image and "
                "the back buffer is %.1f MB\n",
                (withImage - base) / 1024.0, 3840.0 * 2160 * 4 / 1048576, (peak - withImage) / 1024.0);
    benchmark::Shutdown();
    return 0;
}
