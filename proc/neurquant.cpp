// NeuQuant neural-network colour quantizer.
//
// Neurons hold colours scaled by 16 while they learn. Each sampled pixel
// picks a winner by distance less a bias that favours rarely chosen neurons;
// the winner and its neighbours move towards the pixel, by a learning rate
// and a radius that shrink as sampling proceeds.
#include "proc/neurquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "proc/oxsimd.h"

namespace ornel {

namespace {
constexpr int kNetBiasShift = 4;
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;                       // 64
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);  // 65536
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);  // 2^18

// The network while it learns, one array per channel, with frequency and
// bias, padded to whole vectors of 8 neurons. A padding neuron sits far
// outside the colour cube with frequency 0, so it never wins and never changes.
struct Network {
    int size, padded;
    std::vector<int> ch[3], bias, freq;
    explicit Network(int n) : size(n), padded((n + 7) & ~7) {
        for (auto& c : ch) c.assign(std::size_t(padded), 1 << 28);
        bias.assign(std::size_t(padded), 0);
        freq.assign(std::size_t(padded), 0);
        for (int i = 0; i < n; ++i) freq[std::size_t(i)] = kIntBias / n;
    }
};

// The winner for one sample: the smallest distance less bias (first of
// equals). Every neuron's frequency and bias decay; the nearest neuron
// (first of equals) gains frequency and loses bias.
int Contest(Network& net, int b, int g, int r) {
    int bestd = INT32_MAX, bestbiasd = INT32_MAX, bestpos = 0, bestbiaspos = 0;
    for (int i = 0; i < net.size; ++i) {
        const std::size_t k = std::size_t(i);
        const int dist = std::abs(net.ch[0][k] - b) + std::abs(net.ch[1][k] - g) + std::abs(net.ch[2][k] - r);
        if (dist < bestd) bestd = dist, bestpos = i;
        const int biasdist = dist - (net.bias[k] >> (kIntBiasShift - kNetBiasShift));
        if (biasdist < bestbiasd) bestbiasd = biasdist, bestbiaspos = i;
        const int betafreq = net.freq[k] >> kBetaShift;
        net.freq[k] -= betafreq;
        net.bias[k] += betafreq << kGammaShift;
    }
    net.freq[std::size_t(bestpos)] += kBeta;
    net.bias[std::size_t(bestpos)] -= kBetaGamma;
    return bestbiaspos;
}

#ifdef ORNEL_AVX2_KERNELS
// The first lane holding the smallest value of v, the lanes' positions in idx
// (each lane already holds the first position of its own smallest value).
ORNEL_AVX2_TARGET inline int FirstOfSmallest(__m256i v, __m256i idx) {
    __m256i m = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    // Lanes without the smallest value take a position past any real one.
    __m256i p = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), idx, _mm256_cmpeq_epi32(v, m));
    p = _mm256_min_epi32(p, _mm256_permute2x128_si256(p, p, 1));
    p = _mm256_min_epi32(p, _mm256_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 3, 2)));
    p = _mm256_min_epi32(p, _mm256_shuffle_epi32(p, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_cvtsi256_si32(p);
}

// The same contest eight neurons at a time, in the same integer arithmetic:
// each lane keeps the first of its smallest values, and the lanes are then
// compared by value and position, so the winners are the scalar loop's.
ORNEL_AVX2_TARGET int ContestAVX2(Network& net, int b, int g, int r) {
    const __m256i vb = _mm256_set1_epi32(b), vg = _mm256_set1_epi32(g), vr = _mm256_set1_epi32(r);
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i idx = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i bestd = _mm256_set1_epi32(INT32_MAX), bestbiasd = bestd, bestpos = _mm256_setzero_si256(),
            bestbiaspos = bestpos;
    int *cb = net.ch[0].data(), *cg = net.ch[1].data(), *cr = net.ch[2].data();
    int *bias = net.bias.data(), *freq = net.freq.data();
    for (int i = 0; i < net.padded; i += 8) {
        const __m256i dist = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(_mm256_loadu_si256((__m256i*)(cb + i)), vb)),
                             _mm256_abs_epi32(_mm256_sub_epi32(_mm256_loadu_si256((__m256i*)(cg + i)), vg))),
            _mm256_abs_epi32(_mm256_sub_epi32(_mm256_loadu_si256((__m256i*)(cr + i)), vr)));
        const __m256i bi = _mm256_loadu_si256((__m256i*)(bias + i)), fr = _mm256_loadu_si256((__m256i*)(freq + i));
        const __m256i biasdist = _mm256_sub_epi32(dist, _mm256_srai_epi32(bi, kIntBiasShift - kNetBiasShift));
        const __m256i closer = _mm256_cmpgt_epi32(bestd, dist);
        bestd = _mm256_blendv_epi8(bestd, dist, closer);
        bestpos = _mm256_blendv_epi8(bestpos, idx, closer);
        const __m256i closerb = _mm256_cmpgt_epi32(bestbiasd, biasdist);
        bestbiasd = _mm256_blendv_epi8(bestbiasd, biasdist, closerb);
        bestbiaspos = _mm256_blendv_epi8(bestbiaspos, idx, closerb);
        const __m256i betafreq = _mm256_srai_epi32(fr, kBetaShift);
        _mm256_storeu_si256((__m256i*)(freq + i), _mm256_sub_epi32(fr, betafreq));
        _mm256_storeu_si256((__m256i*)(bias + i), _mm256_add_epi32(bi, _mm256_slli_epi32(betafreq, kGammaShift)));
        idx = _mm256_add_epi32(idx, eight);
    }
    const int nearest = FirstOfSmallest(bestd, bestpos);
    freq[nearest] += kBeta;
    bias[nearest] -= kBetaGamma;
    return FirstOfSmallest(bestbiasd, bestbiaspos);
}
#endif

// Moves neuron i towards the sample by alpha / 1024.
void AlterSingle(Network& net, int alpha, int i, int b, int g, int r) {
    const int s[3] = {b, g, r};
    for (int c = 0; c < 3; ++c) {
        int& n = net.ch[c][std::size_t(i)];
        n -= (alpha * (n - s[c])) / kInitAlpha;
    }
}

// Moves the neurons within rad − 1 of i on both sides towards the sample,
// by the power of their distance from i.
void AlterNeighbours(Network& net, const std::vector<int>& radpower, int rad, int i, int b, int g, int r) {
    const int lo = std::max(i - rad, -1), hi = std::min(i + rad, net.size);
    const int s[3] = {b, g, r};
    auto move = [&](int at, std::int64_t a) {
        for (int c = 0; c < 3; ++c) {
            int& n = net.ch[c][std::size_t(at)];
            n -= int((a * (n - s[c])) / kAlphaRadBias);
        }
    };
    int j = i + 1, k = i - 1, m = 1;
    while (j < hi || k > lo) {
        const std::int64_t a = radpower[std::size_t(m++)];
        if (j < hi) move(j++, a);
        if (k > lo) move(k--, a);
    }
}

#ifdef ORNEL_AVX2_KERNELS
// The same moves eight neurons at a time. `mirrored` holds radpower by
// signed distance: mirrored[rad − 1 + d] = radpower[|d|] for 0 < |d| < rad,
// 0 at d = 0 (the winner itself is left alone). The products stay within 31
// bits (a weight is at most 2^18 and a neuron lies within 4080 of a sample:
// both lie in 0 .. 255 << 4), so 32-bit lanes give the 64-bit results; the
// division rounds toward zero as the scalar one does.
ORNEL_AVX2_TARGET void AlterNeighboursAVX2(Network& net, const std::vector<int>& radpower,
                                           const std::vector<int>& mirrored, int rad, int i, int b, int g, int r) {
    const int p0 = std::max(i - rad + 1, 0), p1 = std::min(i + rad - 1, net.size - 1);
    const int s[3] = {b, g, r};
    const int* w = mirrored.data() + (rad - 1 - i);
    int p = p0;
    for (; p + 7 <= p1; p += 8) {
        const __m256i a = _mm256_loadu_si256((const __m256i*)(w + p));
        for (int c = 0; c < 3; ++c) {
            int* n = net.ch[c].data() + p;
            const __m256i v = _mm256_loadu_si256((const __m256i*)n);
            const __m256i prod = _mm256_mullo_epi32(a, _mm256_sub_epi32(v, _mm256_set1_epi32(s[c])));
            const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(prod, 31), _mm256_set1_epi32(kAlphaRadBias - 1));
            const __m256i q = _mm256_srai_epi32(_mm256_add_epi32(prod, bias), kAlphaBiasShift + kRadBiasShift);
            _mm256_storeu_si256((__m256i*)n, _mm256_sub_epi32(v, q));
        }
    }
    for (; p <= p1; ++p) {
        if (p == i) continue;
        const std::int64_t a = radpower[std::size_t(std::abs(p - i))];
        for (int c = 0; c < 3; ++c) {
            int& n = net.ch[c][std::size_t(p)];
            n -= int((a * (n - s[c])) / kAlphaRadBias);
        }
    }
}
#endif

// Per neuron the sum of a cell's nearest distances on the three axes; returns
// the smallest sum of the farthest ones.
ORNEL_VECTOR_CLONES int CellDistances(const std::uint16_t* __restrict nb, const std::uint16_t* __restrict ng,
                                      const std::uint16_t* __restrict nr, const std::uint16_t* __restrict fb,
                                      const std::uint16_t* __restrict fg, const std::uint16_t* __restrict fr, int n,
                                      int* __restrict nearSum) {
    int bound = 1 << 30;
    for (int k = 0; k < n; ++k) {
        nearSum[k] = nb[k] + ng[k] + nr[k];
        const int far = fb[k] + fg[k] + fr[k];
        bound = far < bound ? far : bound;
    }
    return bound;
}
}  // namespace

int TNeuQuant::AutoSamplingFactor(std::int64_t pixels) {
    if (pixels < 2000) return 1;
    const double f = std::nearbyint((double(pixels) * 13 - 26000) / 148000 + 2);
    return int(std::clamp(f, 1.0, 30.0));
}

TNeuQuant::TNeuQuant(const TBitmap& bitmap, TRGB* palette, int ncol, int quality) : netsize_(std::clamp(ncol, 2, 256)) {
    const std::int64_t pixels = bitmap.PixelFormat() == pf24bit ? std::int64_t(bitmap.Width()) * bitmap.Height() : 0;
    samplefac_ = quality < 0 ? AutoSamplingFactor(pixels) : int((100 - std::min(quality, 100)) / 100.0 * 29) + 1;
    samplefac_ = std::clamp(samplefac_, 1, 30);
    net_.resize(std::size_t(netsize_));
    radpower_.assign(std::size_t(netsize_ >> 3) + 1, 0);
    for (int i = 0; i < netsize_; ++i) {
        const int v = (i << (kNetBiasShift + 8)) / netsize_;
        net_[std::size_t(i)] = {v, v, v, i};
    }
    if (pixels > 0) Learn(bitmap);
    // Back to 8-bit channels; the palette is in creation order.
    for (int i = 0; i < netsize_; ++i) {
        auto& n = net_[std::size_t(i)];
        for (int c = 0; c < 3; ++c) n[std::size_t(c)] = std::clamp(n[std::size_t(c)] >> kNetBiasShift, 0, 255);
        n[3] = i;
        if (i < ncol) palette[i] = TRGB{std::uint8_t(n[0]), std::uint8_t(n[1]), std::uint8_t(n[2])};
    }
    ncol_ = std::max(ncol, 1);
    for (int i = netsize_; i < ncol; ++i) palette[i] = TRGB{};
    BuildIndex();
    // Mapping every pixel of a large image pays for the grid many times over.
    if (pixels >= (1 << 18)) BuildSearchGrid();
}

void TNeuQuant::Learn(const TBitmap& bitmap) {
    const std::int64_t pixels = std::int64_t(bitmap.Width()) * bitmap.Height();
    const std::int64_t lengthcount = pixels * 3;
    const int alphadec = 30 + (samplefac_ - 1) / 3;
    const std::int64_t samplepixels = lengthcount / (3 * std::int64_t(samplefac_));
    const std::int64_t delta = std::max<std::int64_t>(1, samplepixels / 100);
    int alpha = kInitAlpha;
    int radius = (netsize_ >> 3) * kRadiusBias;
    int rad = radius >> kRadiusBiasShift;
    if (rad <= 1) rad = 0;
    // radpower by signed distance, for the vector moves.
    std::vector<int> mirrored(radpower_.size() * 2 + 1, 0);
    auto powers = [&]() {
        for (int k = 0; k < rad; ++k)
            radpower_[std::size_t(k)] = alpha * (((rad * rad - k * k) * kRadBias) / (rad * rad));
        for (int d = 1; d < rad; ++d)
            mirrored[std::size_t(rad - 1 + d)] = mirrored[std::size_t(rad - 1 - d)] = radpower_[std::size_t(d)];
        if (rad > 0) mirrored[std::size_t(rad - 1)] = 0;
    };
    powers();
    std::int64_t step;
    if (lengthcount % 499 != 0)
        step = 499;
    else if (lengthcount % 491 != 0)
        step = 491;
    else if (lengthcount % 487 != 0)
        step = 487;
    else
        step = 503;
    const int w = bitmap.Width();
    Network net(netsize_);
    for (int i = 0; i < netsize_; ++i)
        for (int c = 0; c < 3; ++c) net.ch[c][std::size_t(i)] = net_[std::size_t(i)][std::size_t(c)];
#ifdef ORNEL_AVX2_KERNELS
    const bool avx2 = OXUseAVX2();
#endif
    // The samples lie far apart in memory: the pixel a few samples ahead is
    // fetched into the cache while the network works on the current one.
    constexpr int kAhead = 16;
    std::int64_t pos = 0, ahead = 0;
    for (int k = 0; k < kAhead; ++k) ahead = (ahead + step) % pixels;
    for (std::int64_t i = 0; i < samplepixels;) {
        __builtin_prefetch(bitmap.ScanLine(int(ahead / w)) + 3 * (ahead % w));
        ahead = (ahead + step) % pixels;
        const std::uint8_t* p = bitmap.ScanLine(int(pos / w)) + 3 * (pos % w);
        const int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
#ifdef ORNEL_AVX2_KERNELS
        const int j = avx2 ? ContestAVX2(net, b, g, r) : Contest(net, b, g, r);
#else
        const int j = Contest(net, b, g, r);
#endif
        AlterSingle(net, alpha, j, b, g, r);
#ifdef ORNEL_AVX2_KERNELS
        if (rad && avx2)
            AlterNeighboursAVX2(net, radpower_, mirrored, rad, j, b, g, r);
        else if (rad)
            AlterNeighbours(net, radpower_, rad, j, b, g, r);
#else
        if (rad) AlterNeighbours(net, radpower_, rad, j, b, g, r);
#endif
        pos = (pos + step) % pixels;
        ++i;
        if (i % delta == 0) {
            alpha -= alpha / alphadec;
            radius -= radius / kRadiusDec;
            rad = radius >> kRadiusBiasShift;
            if (rad <= 1) rad = 0;
            powers();
        }
    }
    for (int i = 0; i < netsize_; ++i)
        for (int c = 0; c < 3; ++c) net_[std::size_t(i)][std::size_t(c)] = net.ch[c][std::size_t(i)];
}

void TNeuQuant::BuildIndex() {
    // Selection sort by green; netindex_[g] is where the search for green g starts.
    int previous = 0, start = 0;
    for (int i = 0; i < netsize_; ++i) {
        int smallpos = i, smallval = net_[std::size_t(i)][1];
        for (int j = i + 1; j < netsize_; ++j)
            if (net_[std::size_t(j)][1] < smallval) smallpos = j, smallval = net_[std::size_t(j)][1];
        if (i != smallpos) std::swap(net_[std::size_t(i)], net_[std::size_t(smallpos)]);
        if (smallval != previous) {
            netindex_[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < smallval; ++j) netindex_[j] = i;
            previous = smallval;
            start = i;
        }
    }
    netindex_[previous] = (start + netsize_ - 1) >> 1;
    for (int j = previous + 1; j < 256; ++j) netindex_[j] = netsize_ - 1;
}

// The search below visits neurons outwards from the green index (positions
// i0, i0 − 1, i0 + 1, i0 − 2, …) and keeps the first of the nearest. The same
// neuron is the one with the smallest (distance, visiting rank), which the
// grid finds among a cell's candidates: a neuron is a candidate when its
// nearest distance to the cell is at most the smallest farthest distance of
// any neuron, so every neuron that can be nearest for a colour of the cell is one.
// A candidate's key (distance × 512 + rank) is at least its nearest distance
// × 512, so with the candidates in increasing order of that distance the
// search ends at the first whose bound reaches the best key found.
void TNeuQuant::BuildSearchGrid() {
    constexpr int kCells = 32;
    // Per axis, cell coordinate and neuron: the nearest and farthest distance.
    std::vector<std::uint16_t> nearD(std::size_t(3 * kCells * netsize_)), farD(nearD.size());
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < kCells; ++c)
            for (int n = 0; n < netsize_; ++n) {
                const int v = net_[std::size_t(n)][std::size_t(a)], lo = c * 8, hi = c * 8 + 7;
                const std::size_t at = std::size_t((a * kCells + c) * netsize_ + n);
                nearD[at] = std::uint16_t(std::max({0, lo - v, v - hi}));
                farD[at] = std::uint16_t(std::max(v - lo, hi - v));
            }
    cellStart_.assign(std::size_t(kCells * kCells * kCells) + 1, 0);
    cellNeurons_.clear();
    cellNear_.clear();
    std::vector<int> nearSum(static_cast<std::size_t>(netsize_)), order;
    for (int cb = 0; cb < kCells; ++cb)
        for (int cg = 0; cg < kCells; ++cg)
            for (int cr = 0; cr < kCells; ++cr) {
                const std::uint16_t* nb = &nearD[std::size_t((0 * kCells + cb) * netsize_)];
                const std::uint16_t* ng = &nearD[std::size_t((1 * kCells + cg) * netsize_)];
                const std::uint16_t* nr = &nearD[std::size_t((2 * kCells + cr) * netsize_)];
                const std::uint16_t* fb = &farD[std::size_t((0 * kCells + cb) * netsize_)];
                const std::uint16_t* fg = &farD[std::size_t((1 * kCells + cg) * netsize_)];
                const std::uint16_t* fr = &farD[std::size_t((2 * kCells + cr) * netsize_)];
                const int bound = CellDistances(nb, ng, nr, fb, fg, fr, netsize_, nearSum.data());
                order.clear();
                for (int n = 0; n < netsize_; ++n)
                    if (nearSum[std::size_t(n)] <= bound) order.push_back(n);
                std::sort(order.begin(), order.end(),
                          [&](int x, int y) { return nearSum[std::size_t(x)] < nearSum[std::size_t(y)]; });
                for (int n : order) {
                    cellNeurons_.push_back(std::uint8_t(n));
                    cellNear_.push_back(std::uint16_t(nearSum[std::size_t(n)]));
                }
                cellStart_[std::size_t(((cb * kCells + cg) * kCells + cr) + 1)] = std::uint32_t(cellNeurons_.size());
            }
    // One more word past the last candidate: the vector search may read it
    // (and neuron 0 through it) for a lane that has already finished.
    cellWords_.assign(cellNeurons_.size() + 1, 0);
    for (std::size_t q = 0; q < cellNeurons_.size(); ++q)
        cellWords_[q] = std::uint32_t(cellNeurons_[q]) | std::uint32_t(cellNear_[q]) << 8 |
                        std::uint32_t(q + 1 < cellNeurons_.size() ? cellNear_[q + 1] : 0) << 18;
    neuronWords_.resize(std::size_t(netsize_));
    for (int n = 0; n < netsize_; ++n) {
        const auto& v = net_[std::size_t(n)];
        neuronWords_[std::size_t(n)] = std::uint32_t(v[0]) | std::uint32_t(v[1]) << 8 | std::uint32_t(v[2]) << 16 |
                                       std::uint32_t(std::min(v[3], ncol_ - 1)) << 24;
    }
}

int TNeuQuant::SearchGrid(int b, int g, int r) const {
    const std::size_t cell = std::size_t(((b >> 3) * 32 + (g >> 3)) * 32 + (r >> 3));
    const int i0 = netindex_[g];
    int bestKey = INT32_MAX, best = 0;
    for (std::uint32_t q = cellStart_[cell]; q < cellStart_[cell + 1]; ++q) {
        // The candidates left are no nearer than this one can be.
        if (int(cellNear_[q]) * 512 >= bestKey) break;
        const int p = cellNeurons_[q];
        const auto& n = net_[std::size_t(p)];
        const int dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
        const int rank = p >= i0 ? 2 * (p - i0) : 2 * (i0 - 1 - p) + 1;
        const int key = dist * 512 + rank;
        if (key < bestKey) bestKey = key, best = n[3];
    }
    return std::min(best, ncol_ - 1);
}

#ifdef ORNEL_AVX2_KERNELS
namespace {
// The words at the eight positions of idx, read one by one: on some
// processors eight plain loads are quicker than the gather instruction.
ORNEL_AVX2_TARGET inline __m256i Gather(const std::uint32_t* base, __m256i idx) {
    alignas(32) std::uint32_t k[8];
    _mm256_store_si256((__m256i*)k, idx);
    return _mm256_setr_epi32(int(base[k[0]]), int(base[k[1]]), int(base[k[2]]), int(base[k[3]]), int(base[k[4]]),
                             int(base[k[5]]), int(base[k[6]]), int(base[k[7]]));
}

// The grid search for 8 × NG pixels at once: each lane walks its cell's
// candidates with the scalar search's keys and stopping rule; a lane that
// has stopped or run out of candidates takes no more part. The NG groups of
// eight are independent, so their loads overlap.
template <int NG>
ORNEL_AVX2_TARGET void SearchGridLanes(const std::uint32_t* cellStart, const std::uint32_t* cellWords,
                                       const std::uint32_t* neuronWords, const int* netindex, const std::uint8_t* bgr,
                                       std::uint8_t* index) {
    alignas(32) std::int32_t start[8 * NG], stop[8 * NG], colour[8 * NG], i0[8 * NG];
    for (int k = 0; k < 8 * NG; ++k, bgr += 3) {
        const int b = bgr[0], g = bgr[1], r = bgr[2];
        const int cell = ((b >> 3) * 32 + (g >> 3)) * 32 + (r >> 3);
        start[k] = std::int32_t(cellStart[cell]), stop[k] = std::int32_t(cellStart[cell + 1]);
        colour[k] = b | g << 8 | r << 16;
        i0[k] = netindex[g];
    }
    const __m256i one = _mm256_set1_epi32(1), low3 = _mm256_set1_epi32(0xFFFFFF), sum3 = _mm256_set1_epi32(0x00010101);
    __m256i vcol[NG], vi0[NG], q[NG], end[NG], bestKey[NG], best[NG], active[NG];
    __m256i any = _mm256_setzero_si256();
    for (int g = 0; g < NG; ++g) {
        vcol[g] = _mm256_load_si256((const __m256i*)(colour + 8 * g));
        vi0[g] = _mm256_load_si256((const __m256i*)(i0 + 8 * g));
        q[g] = _mm256_load_si256((const __m256i*)(start + 8 * g));
        end[g] = _mm256_load_si256((const __m256i*)(stop + 8 * g));
        bestKey[g] = _mm256_set1_epi32(INT32_MAX), best[g] = _mm256_setzero_si256();
        active[g] = _mm256_cmpgt_epi32(end[g], q[g]);
        any = _mm256_or_si256(any, active[g]);
    }
    while (!_mm256_testz_si256(any, any)) {
        any = _mm256_setzero_si256();
        for (int g = 0; g < NG; ++g) {
            // Unmasked reads (a finished lane reads at most one word past its
            // cell's last) keep the loads off the chain of comparisons.
            const __m256i c = Gather(cellWords, q[g]);
            // An active lane's candidate can still be the nearest (checked at the step before).
            const __m256i live = active[g];
            const __m256i p = _mm256_and_si256(c, _mm256_set1_epi32(255));
            const __m256i nw = Gather(neuronWords, p);
            // Sum of the three absolute byte differences.
            const __m256i a = _mm256_and_si256(nw, low3);
            const __m256i diff = _mm256_sub_epi8(_mm256_max_epu8(a, vcol[g]), _mm256_min_epu8(a, vcol[g]));
            const __m256i dist = _mm256_madd_epi16(_mm256_maddubs_epi16(diff, sum3), _mm256_set1_epi16(1));
            // Visiting rank: 2d for d = p − i0 ≥ 0, −2d − 1 below.
            const __m256i d = _mm256_sub_epi32(p, vi0[g]);
            const __m256i rank = _mm256_xor_si256(_mm256_add_epi32(d, d), _mm256_srai_epi32(d, 31));
            const __m256i key = _mm256_add_epi32(_mm256_slli_epi32(dist, 9), rank);
            const __m256i better = _mm256_and_si256(live, _mm256_cmpgt_epi32(bestKey[g], key));
            bestKey[g] = _mm256_blendv_epi8(bestKey[g], key, better);
            best[g] = _mm256_blendv_epi8(best[g], _mm256_srli_epi32(nw, 24), better);
            q[g] = _mm256_min_epi32(_mm256_add_epi32(q[g], one), end[g]);
            // The lane goes on while its next candidate may beat the best key.
            const __m256i nextNear = _mm256_slli_epi32(_mm256_srli_epi32(c, 18), 9);
            active[g] = _mm256_and_si256(_mm256_and_si256(live, _mm256_cmpgt_epi32(end[g], q[g])),
                                         _mm256_cmpgt_epi32(bestKey[g], nextNear));
            any = _mm256_or_si256(any, active[g]);
        }
    }
    for (int g = 0; g < NG; ++g) {
        alignas(32) std::int32_t out[8];
        _mm256_store_si256((__m256i*)out, best[g]);
        for (int k = 0; k < 8; ++k) index[8 * g + k] = std::uint8_t(out[k]);
    }
}
}  // namespace
#endif

bool TNeuQuant::MapRow(const std::uint8_t* bgr, int n, std::uint8_t* index) const {
    if (cellStart_.empty()) return false;
    int x = 0;
#ifdef ORNEL_AVX2_KERNELS
    if (OXUseAVX2()) {
        for (; x + 16 <= n; x += 16)
            SearchGridLanes<2>(cellStart_.data(), cellWords_.data(), neuronWords_.data(), netindex_, bgr + 3 * x,
                               index + x);
        for (; x + 8 <= n; x += 8)
            SearchGridLanes<1>(cellStart_.data(), cellWords_.data(), neuronWords_.data(), netindex_, bgr + 3 * x,
                               index + x);
    }
#endif
    for (; x < n; ++x) index[x] = std::uint8_t(SearchGrid(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]));
    return true;
}

int TNeuQuant::FindIndex(const TRGB& c) const {
    if (!cellStart_.empty()) return SearchGrid(c.b, c.g, c.r);
    return FindIndexByWalk(c);
}

int TNeuQuant::FindIndexByWalk(const TRGB& c) const {
    const int b = c.b, g = c.g, r = c.r;
    int bestd = 1000, best = -1;
    int i = netindex_[g], j = i - 1;
    while (i < netsize_ || j >= 0) {
        if (i < netsize_) {
            const auto& n = net_[std::size_t(i)];
            int dist = n[1] - g;
            if (dist >= bestd) {
                i = netsize_;
            } else {
                ++i;
                if (dist < 0) dist = -dist;
                int a = n[0] - b;
                dist += a < 0 ? -a : a;
                if (dist < bestd) {
                    a = n[2] - r;
                    dist += a < 0 ? -a : a;
                    if (dist < bestd) bestd = dist, best = n[3];
                }
            }
        }
        if (j >= 0) {
            const auto& n = net_[std::size_t(j)];
            int dist = g - n[1];
            if (dist >= bestd) {
                j = -1;
            } else {
                --j;
                if (dist < 0) dist = -dist;
                int a = n[0] - b;
                dist += a < 0 ? -a : a;
                if (dist < bestd) {
                    a = n[2] - r;
                    dist += a < 0 ? -a : a;
                    if (dist < bestd) bestd = dist, best = n[3];
                }
            }
        }
    }
    return best < 0 ? 0 : std::min(best, ncol_ - 1);
}

}  // namespace ornel
