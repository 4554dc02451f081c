// Micro-benchmarks of core containers and bitmap conversions.
#include <benchmark/benchmark.h>

#include "core/oxcore.h"
#include "core/oxlists.h"
#include "host/bitmap.h"

using namespace ornel;

static void BM_Hash1InsertDistinct(benchmark::State& state) {
    for (auto _ : state) {
        THash1 h(13);
        for (std::uint32_t k = 0; k < 100000; ++k) h.Insert(k * 2654435761u);
        benchmark::DoNotOptimize(h.count());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Hash1InsertDistinct);

static void BM_ByteArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        TOXByteArray a;
        for (int i = 0; i < 1 << 20; ++i) a.AddByte(std::uint8_t(i));
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ByteArrayAppend);

static void BM_BitmapCopy24(benchmark::State& state) {
    TBitmap b(4000, 3000, pf24bit);
    for (auto _ : state) {
        TBitmap c(b);
        benchmark::DoNotOptimize(c.Bits());
    }
    state.SetBytesProcessed(state.iterations() * b.ImageSize());
}
BENCHMARK(BM_BitmapCopy24)->Unit(benchmark::kMillisecond);
