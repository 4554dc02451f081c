// The vector layer with 10,000 objects (lines, boxes, ellipses, arcs,
// bitmaps, texts and rulers spread over a 12-megapixel image, 4000 × 3000):
// a frame of the view (1920 × 1080 viewport, offscreen platform) at 100 %
// and at fit, the objects drawn into the image with the software canvas,
// and saving and loading the 10,000 objects as a vector file (in memory
// and through a file).
#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/viewbench.h"
#include "codecs/oxvfile.h"
#include "widgets/vect/ornelvect.h"

using namespace ornel;

namespace {

TOrnelVect* gView = nullptr;

void Fill(TOXVectLayer& L, int n) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> X(0, 3999), Y(0, 2999), S(8, 160), C(0, 0xFFFFFF);
    TBitmap icon(24, 24, pf24bit);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) icon.SetPixel(x, y, TColor(x * 10 | (y * 10) << 8));
    TOXLogFont lf;
    lf.SetFace("Arial");
    lf.Height = -14;
    for (int i = 0; i < n; ++i) {
        TOXVObject o;
        const int k = i % 20;
        o.Kind = k < 6 ? oxkLINE : k < 11 ? oxkBOX : k < 15 ? oxkELLIPSE : k < 16 ? oxkARC : k < 17 ? oxkBITMAP
                                                                           : k < 19 ? oxkTEXT : oxkRULER;
        o.x1 = X(rng), o.y1 = Y(rng);
        o.x2 = o.x1 + S(rng), o.y2 = o.y1 + S(rng) / 2;
        o.PenColor = C(rng);
        o.PenWidth = 1 + i % 3;
        if (o.Kind == oxkBOX && i % 2) o.BrushStyle = bsSolid, o.BrushColor = C(rng);
        if (o.Kind == oxkLINE && i % 4 == 0) o.EndShape = oxsOUTARROW, o.BrushStyle = bsSolid;
        if (o.Kind == oxkARC) o.StartAngle = 0.3, o.EndAngle = 4.0;
        if (o.Kind == oxkTEXT) o.Text = "Note " + std::to_string(i), o.Font = lf;
        if (o.Kind == oxkRULER) o.RulerType = i % 40 == 19 ? oxrtRULER : oxrtQUOTECENTER, o.RulerUnit = oxuMILLIMETERS;
        L.AddVObject(o, o.Kind == oxkBITMAP ? &icon : nullptr);
    }
}

// A frame at 100 % (range 0 = 100) or at fit (0), with the objects shown
// (range 1 = 1) or hidden, for the difference the objects make.
void Frame(benchmark::State& state) {
    TOrnelVect& v = *gView;
    v.Layer().SetAllObjectsHidden(state.range(1) == 0);
    if (state.range(0) == 0) {
        v.Fit();
    } else {
        v.SetZoom(100);
        v.SetViewXY(1000, 1000);
    }
    for (auto _ : state) {
        v.Update();  // the picture under the objects is painted again too
        QPixmap p = v.viewport()->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
    state.counters["zoom"] = v.Geometry().Zoom();
    v.Layer().SetAllObjectsHidden(false);
}
BENCHMARK(Frame)
    ->ArgsProduct({{100, 0}, {1, 0}})
    ->ArgNames({"zoom100_or_fit", "objects"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BurnIntoImage(benchmark::State& state) {
    TBitmap img(4000, 3000, pf24bit);
    for (auto _ : state) OXVCopyObjectsToBack(gView->Layer(), img);
}
BENCHMARK(BurnIntoImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void SaveOXV(benchmark::State& state) {
    std::int64_t size = 0;
    for (auto _ : state) {
        TMemoryStream m;
        OXVSaveToStream(gView->Layer(), m);
        size = m.GetSize();
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(SaveOXV)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadOXV(benchmark::State& state) {
    TMemoryStream m;
    OXVSaveToStream(gView->Layer(), m);
    for (auto _ : state) {
        m.SetPosition(0);
        TOXVectLayer L;
        if (!OXVLoadFromStream(L, m)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(L.ObjectsCount());
    }
}
BENCHMARK(LoadOXV)->Unit(benchmark::kMillisecond)->UseRealTime();

void SaveAndLoadFile(benchmark::State& state) {
    const std::string name = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ornel-vect-bench.oxv";
    for (auto _ : state) {
        OXVSaveToFile(gView->Layer(), name);
        TOXVectLayer L;
        OXVLoadFromFile(L, name);
        benchmark::DoNotOptimize(L.ObjectsCount());
    }
    std::remove(name.c_str());
}
BENCHMARK(SaveAndLoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TOrnelVect view;
    bench::ShowView(view, 1920, 1080);
    bench::FillView(view, 4000, 3000);
    Fill(view.Layer(), 10000);
    gView = &view;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
