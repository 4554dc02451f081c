// Micro-benchmarks of core containers, bitmap conversions and the fax and
// TIFF LZW coders.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/tiff/ccitt.h"
#include "codecs/tiff/lzw.h"
#include "core/oxcore.h"
#include "core/oxlists.h"
#include "host/bitmap.h"

using namespace ornel;

// 2654435761 is odd, so multiplying by it is a one-to-one mapping on 32-bit values, and the 100000
// keys are all distinct.
static void BM_Hash1InsertDistinct(benchmark::State& state) {
    for (auto _ : state) {
        THash1 h(13);
        for (std::uint32_t k = 0; k < 100000; ++k) h.Insert(k * 2654435761u);
        benchmark::DoNotOptimize(h.count());
    }
    // Reports one item per inserted key.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Hash1InsertDistinct);

static void BM_ByteArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        TOXByteArray a;
        // Appends 1 MiB one byte at a time, matching the bytes reported below.
        for (int i = 0; i < 1 << 20; ++i) a.AddByte(std::uint8_t(i));
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ByteArrayAppend);

static void BM_BitmapCopy24(benchmark::State& state) {
    // The 4000 × 3000 source is built once outside the loop, so each iteration times only the copy
    // construction.
    TBitmap b(4000, 3000, pf24bit);
    for (auto _ : state) {
        TBitmap c(b);
        benchmark::DoNotOptimize(c.Bits());
    }
    state.SetBytesProcessed(state.iterations() * b.ImageSize());
}
BENCHMARK(BM_BitmapCopy24)->Unit(benchmark::kMillisecond);

namespace {

// An A4 page at 300 dpi with lines of text-like glyphs: 2480 x 3508, 1 = black.
constexpr int PageW = 2480, PageH = 3508, PageRow = (PageW + 7) / 8;
// Built once on first use with a fixed seed, so every run codes the same page. Each row is 310
// bytes, packed most significant bit first.
const std::vector<std::uint8_t>& TextPage() {
    static const std::vector<std::uint8_t> page = [] {
        std::vector<std::uint8_t> p(std::size_t(PageRow) * PageH, 0);
        std::mt19937 rng(5);
        // Text lines start at y = 150 and follow every 50 rows while line + 40 stays below PageH −
        // 150. Each glyph is 36 rows high.
        for (int line = 150; line + 40 < PageH - 150; line += 50) {
            for (int x = 200; x < PageW - 200;) {
                // Glyph widths run from 14 to 27 and gaps from 4 to 9. About one glyph in 8 gets
                // an extra 24 pixels, which acts as a word gap.
                const int glyph = 14 + int(rng() % 14), gap = 4 + int(rng() % 6);
                const int shape = int(rng());
                for (int y = 0; y < 36; ++y)
                    for (int dx = 0; dx < glyph; ++dx) {
                        // Every glyph has a 3-pixel left bar. The low four bits of shape add a top
                        // bar, a bottom bar, a right bar or a slanted stroke.
                        const bool stroke = dx < 3 || (shape & 1 && y < 3) || (shape & 2 && y > 32) ||
                                            (shape & 4 && dx > glyph - 4) || (shape & 8 && (dx - y / 3) / 3 == 0);
                        if (stroke)
                            p[std::size_t(line + y) * PageRow + std::size_t((x + dx) / 8)] |=
                                std::uint8_t(0x80 >> ((x + dx) % 8));
                    }
                x += glyph + gap + (rng() % 8 == 0 ? 24 : 0);
            }
        }
        return p;
    }();
    return page;
}

std::vector<std::uint8_t> EncodePage(bool g4) {
    const auto& page = TextPage();
    TMemoryStream s;
    bool aborting = false;
    std::uint8_t pending = 0;
    int bits = 0;
    std::vector<std::uint8_t> ref;
    // The pending byte, the bit count and the reference row carry over from one row's call to the
    // next, so all rows go through the same stream state.
    for (int y = 0; y < PageH; ++y) {
        const std::uint8_t* row = page.data() + std::size_t(y) * PageRow;
        if (g4)
            CCITTHuffmanPutLineG4(row, PageW, s, pending, bits, ref, aborting);
        else
            CCITTHuffmanPutLineG32D(row, PageW, s, pending, bits, ref, aborting);
    }
    // After the last row comes one more call with a null row and width 0, before the stream is
    // read back.
    if (g4)
        CCITTHuffmanPutLineG4(nullptr, 0, s, pending, bits, ref, aborting);
    else
        CCITTHuffmanPutLineG32D(nullptr, 0, s, pending, bits, ref, aborting);
    std::vector<std::uint8_t> out(std::size_t(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(out.data(), std::int64_t(out.size()));
    return out;
}

void DecodePage(const std::vector<std::uint8_t>& coded, std::vector<std::uint8_t>& out) {
    // The reference row starts as all 0xFF bytes. The position returned by each call becomes the
    // start of the next, so the rows are read one after another.
    std::vector<std::uint8_t> ref(PageRow, 0xFF);
    std::int64_t pos = 0;
    for (int y = 0; y < PageH; ++y)
        pos = CCITT3_2D_GetLine(out.data() + std::size_t(y) * PageRow, coded.data(), std::int64_t(coded.size()), PageW,
                                ref.data(), pos, 1);
}

// A 4000 x 3000 RGB photo-like image: smooth gradients with a little noise.
constexpr int PhotoRow = 12000, PhotoH = 3000;
// Built once with a fixed seed. Each channel adds noise from 0 to 4 to a smooth term. For example,
// x = 160 and y = 48 with noise 0 give 12, 10 and 128.
const std::vector<std::uint8_t>& Photo() {
    static const std::vector<std::uint8_t> img = [] {
        std::vector<std::uint8_t> p(std::size_t(PhotoRow) * PhotoH);
        std::mt19937 rng(9);
        for (int y = 0; y < PhotoH; ++y)
            for (int x = 0; x < PhotoRow / 3; ++x) {
                const int n = int(rng() % 5);
                std::uint8_t* px = p.data() + std::size_t(y) * PhotoRow + std::size_t(x) * 3;
                px[0] = std::uint8_t((x / 16 + y / 24 + n) & 0xFF);
                px[1] = std::uint8_t(((x + y) / 20 + n) & 0xFF);
                px[2] = std::uint8_t((128 + (x * y) / 90000 + n) & 0xFF);
            }
        return p;
    }();
    return img;
}

std::vector<std::uint8_t> EncodePhoto() {
    const auto& img = Photo();
    TMemoryStream s;
    // The coder's state starts null and is passed by reference, so the same state is carried
    // across all rows.
    void* state = nullptr;
    for (int y = 0; y < PhotoH; ++y) TIFFLZWEncodeRow(img.data() + std::size_t(y) * PhotoRow, PhotoRow, s, state);
    // A closing call with a null row and length 0 follows the last row, before the stream is
    // copied out.
    TIFFLZWEncodeRow(nullptr, 0, s, state);
    std::vector<std::uint8_t> out(std::size_t(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(out.data(), std::int64_t(out.size()));
    return out;
}

}  // namespace

static void BM_FaxG4EncodeA4(benchmark::State& state) {
    // Builds the page before the loop, so its one-time construction is not timed.
    TextPage();
    std::size_t size = 0;
    for (auto _ : state) size = EncodePage(true).size();
    // Reports the size of the last encoding, which is the same on every pass.
    state.counters["coded_bytes"] = double(size);
}
BENCHMARK(BM_FaxG4EncodeA4)->Unit(benchmark::kMillisecond);

static void BM_FaxG4DecodeA4(benchmark::State& state) {
    // The page is encoded once, outside the timing, and the output buffer is allocated once and
    // reused.
    const auto coded = EncodePage(true);
    std::vector<std::uint8_t> out(std::size_t(PageRow) * PageH);
    for (auto _ : state) {
        DecodePage(coded, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FaxG4DecodeA4)->Unit(benchmark::kMillisecond);

static void BM_FaxG32DEncodeA4(benchmark::State& state) {
    TextPage();
    std::size_t size = 0;
    for (auto _ : state) size = EncodePage(false).size();
    state.counters["coded_bytes"] = double(size);
}
BENCHMARK(BM_FaxG32DEncodeA4)->Unit(benchmark::kMillisecond);

static void BM_FaxG32DDecodeA4(benchmark::State& state) {
    const auto coded = EncodePage(false);
    std::vector<std::uint8_t> out(std::size_t(PageRow) * PageH);
    for (auto _ : state) {
        DecodePage(coded, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FaxG32DDecodeA4)->Unit(benchmark::kMillisecond);

static void BM_TIFFLZWEncodePhoto(benchmark::State& state) {
    Photo();
    std::size_t size = 0;
    for (auto _ : state) size = EncodePhoto().size();
    state.counters["coded_bytes"] = double(size);
    state.SetBytesProcessed(state.iterations() * std::int64_t(PhotoRow) * PhotoH);
}
BENCHMARK(BM_TIFFLZWEncodePhoto)->Unit(benchmark::kMillisecond);

static void BM_TIFFLZWDecodePhoto(benchmark::State& state) {
    const auto coded = EncodePhoto();
    for (auto _ : state) {
        // Each pass starts from a null state, threads it through every row, and ends with a call
        // that has null data and width 0.
        void* st = nullptr;
        const std::uint8_t* row = nullptr;
        for (int y = 0; y < PhotoH; ++y) row = TIFFLZWDecodeRow(coded.data(), std::int64_t(coded.size()), PhotoRow, st);
        // Only the last row's pointer is kept in use.
        benchmark::DoNotOptimize(row);
        TIFFLZWDecodeRow(nullptr, 0, 0, st);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(PhotoRow) * PhotoH);
}
BENCHMARK(BM_TIFFLZWDecodePhoto)->Unit(benchmark::kMillisecond);
