// NeuQuant neural-network colour quantizer.
//
// Neurons hold colours scaled by 16 while they learn. Each sampled pixel
// picks a winner by distance less a bias that favours rarely chosen neurons;
// the winner and its neighbours move towards the pixel, by a learning rate
// and a radius that shrink as sampling proceeds.
#include "proc/neurquant.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "proc/oxparallel.h"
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

// Pixels a row is mapped in at once (MapRow), and the room its list of
// pixels in mixed blocks needs. Long pieces give the prefetches of the mixed
// blocks' lookups time to arrive.
constexpr int kPiece = 4096;
constexpr int kMixedListSize = kPiece + 8;

// What MapRow keeps per piece, on the heap (pieces are long enough that the
// lists would crowd a small thread stack).
struct MapScratch {
    std::uint16_t rest[kMixedListSize];
    alignas(32) std::uint32_t at[kMixedListSize], cells[kMixedListSize], inner[kMixedListSize];
};

// The offset of a cell left unfilled (see BuildTables).
constexpr std::uint64_t kUnfilled = ~std::uint64_t(0);
// Images up to this size fill only the cells their colours fall in.
constexpr std::int64_t kMarkedTablesMaxPixels = std::int64_t(1) << 21;

// The index of a colour whose block is mixed (see the tables in the header).
inline std::uint8_t MixedIndexAt(unsigned b, unsigned g, unsigned r, const std::uint64_t* cellMixed,
                                 const std::uint8_t* mixed) {
    const std::size_t cell = (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
    const unsigned block = (b & 6) << 3 | (g & 6) << 1 | (r & 6) >> 1;
    const std::uint64_t before = cellMixed[2 * cell] & ((std::uint64_t(1) << block) - 1);
    const std::size_t at = 8 * (std::size_t(cellMixed[2 * cell + 1]) + std::size_t(std::popcount(before)));
    return mixed[at + ((b & 1) << 2 | (g & 1) << 1 | (r & 1))];
}

// Eight bytes as a word, the first in the lowest bits.
inline std::uint64_t LoadBytes64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int k = 0; k < 8; ++k) v |= std::uint64_t(p[k]) << (8 * k);
    }
    return v;
}

// A colour's block in the block table: cell << 6 | block.
inline unsigned BlockAddress(unsigned b, unsigned g, unsigned r) {
    return (b >> 3) << 16 | (g >> 3) << 11 | (r >> 3) << 6 | (b & 6) << 3 | (g & 6) << 1 | (r & 6) >> 1;
}

// Storage on 64-byte boundaries: the vector code loads and stores whole
// aligned groups of neurons, so no access straddles two cache lines.
template <class T>
struct LineAligned {
    using value_type = T;
    LineAligned() = default;
    template <class U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(64)); }
    friend bool operator==(const LineAligned&, const LineAligned&) { return true; }
};

// The network while it learns: one array per channel (the values stay in 0
// .. 255 << 4, between the starting values and the samples, so 16 bits hold
// them), with frequency and bias, padded to whole vectors of 16 neurons and
// kept on cache-line boundaries. The vector contest keeps the frequencies of
// each 16 in the order its lanes take them (PermutedPosition) and no bias.
struct Network {
    int size, padded, freq0;
    std::vector<std::int16_t, LineAligned<std::int16_t>> ch[3];
    std::vector<int, LineAligned<int>> bias, freq;
    explicit Network(int n) : size(n), padded((n + 15) & ~15), freq0(kIntBias / n) {
        for (auto& c : ch) c.assign(std::size_t(padded), 0);
        bias.assign(std::size_t(padded), 0);
        freq.assign(std::size_t(padded), 0);
        for (int i = 0; i < n; ++i) freq[std::size_t(i)] = freq0;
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
// The smallest of the eight lanes.
ORNEL_AVX2_TARGET inline int Smallest(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_cvtsi256_si32(v);
}

// Where the vector contest keeps neuron n's frequency: in each 16, the
// order 0–3, 8–11, 4–7, 12–15 in which the 16-bit lanes unpack to 32 bits.
inline int PermutedPosition(int n) { return (n & ~12) | (n & 4) << 1 | (n & 8) >> 1; }

// The same contest sixteen neurons at a time, in the same integer
// arithmetic. Distances are summed in 16-bit lanes (at most 3 × 4080); each
// candidate becomes distance × 65536 + position, so one minimum picks the
// first of the smallest, as the scalar loop does. Bias is not kept: bias +
// 1024 × freq never changes (the decay moves (freq >> 10) × 1024 from one to
// the other, a win adds 64 × 1024 to freq and takes 65536 from bias) and
// bias starts at 0, so bias = 1024 × (freq0 − freq), and bias >> 12 =
// (freq0 − freq) >> 2 exactly; frequencies stay in 0 .. 66560, so the
// biased distances stay within 16 signed bits too. Lanes past the last
// neuron take no part.
ORNEL_AVX2_TARGET int ContestAVX2(Network& net, int b, int g, int r) {
    const __m256i vb = _mm256_set1_epi16(std::int16_t(b)), vg = _mm256_set1_epi16(std::int16_t(g)),
                  vr = _mm256_set1_epi16(std::int16_t(r));
    const __m256i sixteen = _mm256_set1_epi16(16), freq0 = _mm256_set1_epi32(net.freq0);
    __m256i idx = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i best = _mm256_set1_epi32(INT32_MAX), bestbias = best;
    const std::int16_t *cb = net.ch[0].data(), *cg = net.ch[1].data(), *cr = net.ch[2].data();
    int* freq = net.freq.data();
    // `past` marks (all bits) the lanes past the last neuron, whose keys become the largest.
    auto contest = [&](int i, const __m256i(&past)[2]) ORNEL_AVX2_TARGET {
        const __m256i dist = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(_mm256_loadu_si256((const __m256i*)(cb + i)), vb)),
                             _mm256_abs_epi16(_mm256_sub_epi16(_mm256_loadu_si256((const __m256i*)(cg + i)), vg))),
            _mm256_abs_epi16(_mm256_sub_epi16(_mm256_loadu_si256((const __m256i*)(cr + i)), vr)));
        const __m256i key[2] = {_mm256_unpacklo_epi16(idx, dist), _mm256_unpackhi_epi16(idx, dist)};
        for (int h = 0; h < 2; ++h) {
            int* f = freq + i + 8 * h;
            const __m256i fr = _mm256_loadu_si256((const __m256i*)f);
            const __m256i biasTerm = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_sub_epi32(freq0, fr), 2), 16);
            const __m256i largest = _mm256_srli_epi32(past[h], 1);
            best = _mm256_min_epi32(best, _mm256_or_si256(_mm256_andnot_si256(past[h], key[h]), largest));
            bestbias = _mm256_min_epi32(
                bestbias, _mm256_or_si256(_mm256_andnot_si256(past[h], _mm256_sub_epi32(key[h], biasTerm)), largest));
            _mm256_storeu_si256((__m256i*)f, _mm256_sub_epi32(fr, _mm256_srai_epi32(fr, kBetaShift)));
        }
        idx = _mm256_add_epi16(idx, sixteen);
    };
    const __m256i none[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    const int whole = net.size & ~15;
    for (int i = 0; i < whole; i += 16) contest(i, none);
    if (whole < net.size) {
        const __m256i p = _mm256_cmpgt_epi16(idx, _mm256_set1_epi16(std::int16_t(net.size - 1)));
        const __m256i past[2] = {_mm256_unpacklo_epi16(p, p), _mm256_unpackhi_epi16(p, p)};
        contest(whole, past);
    }
    const int nearest = Smallest(best) & 0xFFFF;
    // The nearest neuron's gain, as a store of the whole aligned group of
    // eight that the contest loads.
    const int at = PermutedPosition(nearest);
    int* group = freq + (at & ~7);
    const __m256i gain =
        _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(at & 7)),
                         _mm256_set1_epi32(kBeta));
    _mm256_store_si256((__m256i*)group, _mm256_add_epi32(_mm256_load_si256((const __m256i*)group), gain));
    return Smallest(bestbias) & 0xFFFF;
}
#endif

// Moves neuron i towards the sample by alpha / 1024.
void AlterSingle(Network& net, int alpha, int i, int b, int g, int r) {
    const int s[3] = {b, g, r};
    for (int c = 0; c < 3; ++c) {
        std::int16_t& n = net.ch[c][std::size_t(i)];
        n = std::int16_t(n - (alpha * (n - s[c])) / kInitAlpha);
    }
}

// Moves the neurons within rad − 1 of i on both sides towards the sample,
// by the power of their distance from i.
void AlterNeighbours(Network& net, const std::vector<int>& radpower, int rad, int i, int b, int g, int r) {
    const int lo = std::max(i - rad, -1), hi = std::min(i + rad, net.size);
    const int s[3] = {b, g, r};
    auto move = [&](int at, std::int64_t a) {
        for (int c = 0; c < 3; ++c) {
            std::int16_t& n = net.ch[c][std::size_t(at)];
            n = std::int16_t(n - int((a * (n - s[c])) / kAlphaRadBias));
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
// Where the vector moves' weights of a network of up to 256 neurons put the
// winner: weights[kWeightCentre + d] is the weight of the neuron at signed
// distance d, zero beyond the radius, for every d the aligned groups below
// can meet.
constexpr int kWeightCentre = 32 + 7;
constexpr int kWeightCount = 2 * kWeightCentre + 1;

// The weights for the moves of rate alpha within radius rad: the winner's
// alpha × 2^8 (its move of alpha / 1024 as a weight over 2^18: truncating
// (alpha × 2^8 × x) / 2^18 gives (alpha × x) / 1024), radpower[|d|] for
// 0 < |d| < rad, zero elsewhere.
void MoveWeights(int alpha, const std::vector<int>& radpower, int rad, int* weights) {
    std::fill_n(weights, kWeightCount, 0);
    weights[kWeightCentre] = alpha << kRadBiasShift;
    for (int d = 1; d < rad; ++d) weights[kWeightCentre + d] = weights[kWeightCentre - d] = radpower[std::size_t(d)];
}

// The winner's move and its neighbours' in one, eight neurons at a time in
// aligned groups, on a network kept on cache-line boundaries: no load or
// store straddles two cache lines (measured 15 % faster learning than moves
// of eight from the first neighbour on, and slower than before without the
// alignment). Lanes with weight zero keep their values (lanes past the last
// neuron move padding, which takes no part in contests). The products stay
// within 31 bits (a weight is at most 2^18 and a neuron lies within 4080 of a
// sample: both lie in 0 .. 255 << 4), so 32-bit lanes give the 64-bit
// results; the division rounds toward zero as the scalar one does.
ORNEL_AVX2_TARGET void AlterAVX2(Network& net, const int* weights, int rad, int i, int b, int g, int r) {
    const int lo = std::max(std::min(i - rad + 1, i), 0), hi = std::min(std::max(i + rad - 1, i), net.size - 1);
    const int s[3] = {b, g, r};
    const int* w = weights + kWeightCentre - i;
    for (int p = lo & ~7; p <= hi; p += 8) {
        const __m256i a = _mm256_loadu_si256((const __m256i*)(w + p));
        for (int c = 0; c < 3; ++c) {
            std::int16_t* n = net.ch[c].data() + p;
            const __m256i x = _mm256_cvtepi16_epi32(_mm_load_si128((const __m128i*)n));
            const __m256i prod = _mm256_mullo_epi32(a, _mm256_sub_epi32(x, _mm256_set1_epi32(s[c])));
            const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(prod, 31), _mm256_set1_epi32(kAlphaRadBias - 1));
            const __m256i moved =
                _mm256_sub_epi32(x, _mm256_srai_epi32(_mm256_add_epi32(prod, bias), kAlphaBiasShift + kRadBiasShift));
            // Back to 16 bits (the values fit), in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(moved, moved), _MM_SHUFFLE(3, 1, 2, 0));
            _mm_store_si128((__m128i*)n, _mm256_castsi256_si128(packed));
        }
    }
}
#endif

// Per neuron the sum of a cell's nearest distances on the three axes; returns
// the smallest sum of the farthest ones.
ORNEL_VECTOR_CLONES int CellDistances(const std::uint16_t* __restrict nb, const std::uint16_t* __restrict ng,
                                      const std::uint16_t* __restrict nr, const std::uint16_t* __restrict fb,
                                      const std::uint16_t* __restrict fg, const std::uint16_t* __restrict fr, int n,
                                      std::uint16_t* __restrict nearSum) {
    int bound = 1 << 30;
    for (int k = 0; k < n; ++k) {
        nearSum[k] = std::uint16_t(nb[k] + ng[k] + nr[k]);
        const int far = fb[k] + fg[k] + fr[k];
        bound = far < bound ? far : bound;
    }
    return bound;
}

// Flags the neurons whose nearest distance is at most the bound (n a
// multiple of 8).
ORNEL_VECTOR_CLONES void FlagCandidates(const std::uint16_t* __restrict nearSum, int n, int bound,
                                        std::uint8_t* __restrict flags) {
    for (int k = 0; k < n; ++k) flags[k] = nearSum[k] <= bound ? 1 : 0;
}

// The palette indexes of the 512 colours of the cell whose lowest colour is
// (b0, g0, r0), written to out[(blue & 7) << 6 | (green & 7) << 3 | (red & 7)].
// Each colour takes the candidate with the smallest key (distance × 512 +
// visiting rank from the green index), which is the neuron the walk finds.
// The key, at most 765 × 512 +
// 511, leaves the low byte free for the palette index, so one minimum gives
// both. A candidate's key is a sum of a part from blue alone and one from
// green and red (the rank follows green), so each candidate costs one add
// and one minimum per colour, over rows of 64 that vectorise.
ORNEL_VECTOR_CLONES void FillCellIndexes(int b0, int g0, int r0, const int* netindex, const std::int32_t* cb,
                                         const std::int32_t* cg, const std::int32_t* cr, const std::int32_t* pos,
                                         const std::int32_t* pal, int count, std::uint8_t* __restrict out) {
    alignas(64) std::int32_t best[8][64], greenRed[64];
    for (int k = 0; k < count; ++k) {
        for (int gi = 0; gi < 8; ++gi) {
            // 2d for d >= 0, −2d − 1 below.
            const int d = pos[k] - netindex[g0 + gi];
            const std::int32_t green = (std::abs(cg[k] - (g0 + gi)) * 512 + ((d + d) ^ (d >> 31))) * 256 + pal[k];
            for (int ri = 0; ri < 8; ++ri) greenRed[gi * 8 + ri] = green + std::abs(cr[k] - (r0 + ri)) * (512 * 256);
        }
        for (int bi = 0; bi < 8; ++bi) {
            const std::int32_t blue = std::abs(cb[k] - (b0 + bi)) * (512 * 256);
            if (k == 0) {
                // The first candidate's keys are the first minimums.
                for (int i = 0; i < 64; ++i) best[bi][i] = blue + greenRed[i];
                continue;
            }
            for (int i = 0; i < 64; ++i) {
                const std::int32_t key = blue + greenRed[i];
                best[bi][i] = key < best[bi][i] ? key : best[bi][i];
            }
        }
    }
    for (int bi = 0; bi < 8; ++bi)
        for (int i = 0; i < 64; ++i) out[bi * 64 + i] = std::uint8_t(best[bi][i]);
}

// Per block of 2 × 2 × 2 colours of the cell, its colours' index when they
// share one, else 0xFF: blocks[(blue & 6) << 3 | (green & 6) << 1 | (red & 6) >> 1].
// The blocks written 0xFF are the mixed ones (and those sharing index 255);
// returns the mask of them. Eight reds at a time as the bytes of a word: a
// block's other three rows are compared bytewise with its first, the odd
// bytes folded onto the even ones, and each even byte left zero marks a
// uniform block.
std::uint64_t FillCellBlocks(const std::uint8_t* full, std::uint8_t* blocks) {
    std::uint64_t mask = 0;
    for (int bi = 0; bi < 8; bi += 2)
        for (int gi = 0; gi < 8; gi += 2) {
            const std::uint64_t a = LoadBytes64(full + (bi * 8 + gi) * 8),
                                ag = LoadBytes64(full + (bi * 8 + gi + 1) * 8),
                                ab = LoadBytes64(full + (bi * 8 + gi + 8) * 8),
                                abg = LoadBytes64(full + (bi * 8 + gi + 9) * 8);
            std::uint64_t d = (a ^ ag) | (a ^ ab) | (a ^ abg);
            d |= (d >> 8) | (a ^ (a >> 8));
            for (int k = 0; k < 4; ++k) {
                const int block = bi << 3 | gi << 1 | k, shift = 16 * k;
                const std::uint8_t v = std::uint8_t(a >> shift);
                const bool same = ((d >> shift) & 0xFF) == 0 && v != 0xFF;
                blocks[block] = same ? v : 0xFF;
                mask |= std::uint64_t(!same) << block;
            }
        }
    return mask;
}

#ifdef ORNEL_AVX2_KERNELS
// The same, a plane pair of blue at a time: two vectors of four green rows
// each, every 128-bit lane holding an even row and the odd one after it.
ORNEL_AVX2_TARGET std::uint64_t FillCellBlocksAVX2(const std::uint8_t* full, std::uint8_t* blocks) {
    const __m256i ones = _mm256_set1_epi8(-1), zero = _mm256_setzero_si256();
    // The even bytes of a lane's first row: to bytes 0–3 of the low lane and
    // 4–7 of the high one (and 8–11, 12–15 for the second vector).
    const __m256i pick0 = _mm256_setr_epi8(0, 2, 4, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           0, 2, 4, 6, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i pick1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6);
    // The blocks of a vector: a byte that differs from any of the block's
    // seven others (in the next red, the next green row, the next blue plane)
    // leaves its entry 0xFF.
    auto summary = [&](const std::uint8_t* at) ORNEL_AVX2_TARGET {
        const __m256i a = _mm256_loadu_si256((const __m256i*)at), b = _mm256_loadu_si256((const __m256i*)(at + 64));
        const __m256i c =
            _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_or_si256(_mm256_xor_si256(a, _mm256_srli_si256(a, 8)),
                                                                    _mm256_xor_si256(a, _mm256_srli_si256(b, 8))));
        const __m256i d =
            _mm256_or_si256(_mm256_or_si256(c, _mm256_srli_si256(c, 1)), _mm256_xor_si256(a, _mm256_srli_si256(a, 1)));
        return _mm256_or_si256(a, _mm256_andnot_si256(_mm256_cmpeq_epi8(d, zero), ones));
    };
    std::uint64_t mask = 0;
    for (int bi = 0; bi < 8; bi += 2) {
        const __m256i both = _mm256_or_si256(_mm256_shuffle_epi8(summary(full + bi * 64), pick0),
                                             _mm256_shuffle_epi8(summary(full + bi * 64 + 32), pick1));
        const __m128i entries = _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
        _mm_storeu_si128((__m128i*)(blocks + bi * 8), entries);
        mask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(entries, _mm256_castsi256_si128(ones)))))
                << (bi * 8);
    }
    return mask;
}
#endif

// A mixed block's eight indexes, by blue, green, red bit.
inline void CopyMixedBlock(const std::uint8_t* full, int block, std::uint8_t* out) {
    const std::uint8_t* at = full + ((block >> 3) & 6) * 64 + ((block >> 1) & 6) * 8 + (block & 3) * 2;
    for (int j = 0; j < 8; ++j) out[j] = at[(j >> 2) * 64 + ((j >> 1) & 1) * 8 + (j & 1)];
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
    // Mapping every pixel of a large image pays for the tables many times over.
    if (pixels >= (1 << 18)) BuildTables(bitmap);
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
    // The vector moves' weights by signed distance.
    int weights[kWeightCount];
    auto powers = [&]() {
        for (int k = 0; k < rad; ++k)
            radpower_[std::size_t(k)] = alpha * (((rad * rad - k * k) * kRadBias) / (rad * rad));
#ifdef ORNEL_AVX2_KERNELS
        MoveWeights(alpha, radpower_, rad, weights);
#endif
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
    // The vector contest's order of the (still equal) frequencies.
    if (avx2)
        for (int i = 0; i < net.padded; ++i) net.freq[std::size_t(PermutedPosition(i))] = i < netsize_ ? net.freq0 : 0;
#endif
    // Sample positions pos, pos + step, … modulo the pixel count, walked as
    // (column, row) without a division per sample. The samples lie far apart
    // in memory: the pixel a few samples ahead is fetched into the cache
    // while the network works on the current one.
    struct Cursor {
        int x = 0, y = 0;
        void Advance(int sx, int sy, int w, int h) {
            x += sx, y += sy;
            if (x >= w) x -= w, ++y;
            if (y >= h) y -= h;
        }
    };
    const int h = bitmap.Height();
    // Rows by address arithmetic: a call per sample would cost more than the prefetch saves.
    const std::uint8_t* top = bitmap.ScanLine(0);
    const std::ptrdiff_t stride = bitmap.Stride();
    const std::int64_t wrapped = step % pixels;
    const int sx = int(wrapped % w), sy = int(wrapped / w);
    constexpr int kAhead = 16;
    Cursor pos, ahead;
    std::int64_t untilDecay = delta;  // samples until the rate and radius shrink
    for (int k = 0; k < kAhead; ++k) ahead.Advance(sx, sy, w, h);
    for (std::int64_t i = 0; i < samplepixels;) {
        __builtin_prefetch(top + stride * ahead.y + 3 * ahead.x);
        ahead.Advance(sx, sy, w, h);
        const std::uint8_t* p = top + stride * pos.y + 3 * pos.x;
        const int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
#ifdef ORNEL_AVX2_KERNELS
        const int j = avx2 ? ContestAVX2(net, b, g, r) : Contest(net, b, g, r);
#else
        const int j = Contest(net, b, g, r);
#endif
#ifdef ORNEL_AVX2_KERNELS
        if (avx2) {
            AlterAVX2(net, weights, rad, j, b, g, r);
        } else {
            AlterSingle(net, alpha, j, b, g, r);
            if (rad) AlterNeighbours(net, radpower_, rad, j, b, g, r);
        }
#else
        AlterSingle(net, alpha, j, b, g, r);
        if (rad) AlterNeighbours(net, radpower_, rad, j, b, g, r);
#endif
        pos.Advance(sx, sy, w, h);
        ++i;
        if (--untilDecay == 0) {
            untilDecay = delta;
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

// The walk (FindIndexByWalk) visits neurons outwards from the green index
// (positions i0, i0 − 1, i0 + 1, i0 − 2, …) and keeps the first of the
// nearest: the neuron with the smallest (distance, visiting rank). The tables
// find the same one among a cell's candidates. A neuron is a candidate for a
// cell when its nearest distance to the cell is at most the smallest farthest
// distance of any neuron: every neuron that can be nearest for a colour of
// the cell is one.
void TNeuQuant::BuildTables(const TBitmap& image) {
    constexpr int kCells = 32;
    constexpr std::size_t cells = std::size_t(kCells) * kCells * kCells;
    // Up to 2M pixels, only the cells the image's own colours fall in are
    // filled (the scan costs less than filling every cell); the others are
    // marked unfilled and their colours found by the walk.
    std::vector<std::uint8_t> met(cells, 1);
    if (std::int64_t(image.Width()) * image.Height() <= kMarkedTablesMaxPixels) {
        std::fill(met.begin(), met.end(), 0);
        for (int y = 0; y < image.Height(); ++y) {
            const std::uint8_t* p = image.ScanLine(y);
            for (int x = 0; x < image.Width(); ++x, p += 3)
                met[std::size_t(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3] = 1;
        }
    }
    const int padded = (netsize_ + 7) & ~7;
    // Per axis, cell coordinate and neuron: the nearest and farthest distance.
    // Padding neurons are never candidates (their nearest distance is past any bound).
    std::vector<std::uint16_t> nearD(std::size_t(3 * kCells * padded), 4096), farD(nearD.size(), 4096);
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < kCells; ++c)
            for (int n = 0; n < netsize_; ++n) {
                const int v = net_[std::size_t(n)][std::size_t(a)], lo = c * 8, hi = c * 8 + 7;
                const std::size_t at = std::size_t((a * kCells + c) * padded + n);
                nearD[at] = std::uint16_t(std::max({0, lo - v, v - hi}));
                farD[at] = std::uint16_t(std::max(v - lo, hi - v));
            }
    std::int32_t cb[256], cg[256], cr[256], pal[256];
    for (int n = 0; n < netsize_; ++n) {
        const auto& v = net_[std::size_t(n)];
        cb[n] = v[0], cg[n] = v[1], cr[n] = v[2], pal[n] = std::min(v[3], ncol_ - 1);
    }
    // Four bytes more: the vector lookups read four bytes at each entry.
    blockIndex_.resize(cells * 64 + 4);
    cellMixed_.resize(2 * cells);
    // Planes of blue over the pool; each band keeps its mixed blocks, joined
    // in cell order afterwards.
    const int bands = OXBandsFor(kCells, std::int64_t(cells) * padded * 4);
#ifdef ORNEL_AVX2_KERNELS
    const bool avx2 = OXUseAVX2();
#endif
    std::vector<std::vector<std::uint8_t>> mixed(static_cast<std::size_t>(bands));
    OXRunBands(0, kCells, bands, [&](int band, int b0, int b1) {
        std::vector<std::uint8_t>& own = mixed[std::size_t(band)];
        alignas(32) std::uint16_t nearSum[256];
        alignas(32) std::uint8_t flags[256];
        std::int32_t kb[256], kg[256], kr[256], kpos[256], kpal[256];
        alignas(64) std::uint8_t full[512];
        for (int bc = b0; bc < b1; ++bc)
            for (int gc = 0; gc < kCells; ++gc)
                for (int rc = 0; rc < kCells; ++rc) {
                    const std::size_t cell = std::size_t((bc * kCells + gc) * kCells + rc);
                    if (!met[cell]) {
                        std::fill_n(&blockIndex_[cell * 64], 64, std::uint8_t(0xFF));
                        cellMixed_[2 * cell] = ~std::uint64_t(0);
                        cellMixed_[2 * cell + 1] = kUnfilled;
                        continue;
                    }
                    const int bound = CellDistances(&nearD[std::size_t((0 * kCells + bc) * padded)],
                                                    &nearD[std::size_t((1 * kCells + gc) * padded)],
                                                    &nearD[std::size_t((2 * kCells + rc) * padded)],
                                                    &farD[std::size_t((0 * kCells + bc) * padded)],
                                                    &farD[std::size_t((1 * kCells + gc) * padded)],
                                                    &farD[std::size_t((2 * kCells + rc) * padded)], padded, nearSum);
                    FlagCandidates(nearSum, padded, bound, flags);
                    // The few flagged neurons, read eight flags at a time.
                    int count = 0;
                    for (int k = 0; k < padded; k += 8) {
                        std::uint64_t word = LoadBytes64(flags + k);
                        for (; word; word &= word - 1) {
                            const int n = k + std::countr_zero(word) / 8;
                            kb[count] = cb[n], kg[count] = cg[n], kr[count] = cr[n], kpos[count] = n;
                            kpal[count++] = pal[n];
                        }
                    }
                    if (count == 1 && kpal[0] != 0xFF) {
                        // One candidate: every colour of the cell is its.
                        std::fill_n(&blockIndex_[cell * 64], 64, std::uint8_t(kpal[0]));
                        cellMixed_[2 * cell] = 0;
                        cellMixed_[2 * cell + 1] = own.size() / 8;
                        continue;
                    }
                    FillCellIndexes(bc * 8, gc * 8, rc * 8, netindex_, kb, kg, kr, kpos, kpal, count, full);
                    std::uint8_t* blocks = &blockIndex_[cell * 64];
#ifdef ORNEL_AVX2_KERNELS
                    const std::uint64_t mask = avx2 ? FillCellBlocksAVX2(full, blocks) : FillCellBlocks(full, blocks);
#else
                    const std::uint64_t mask = FillCellBlocks(full, blocks);
#endif
                    cellMixed_[2 * cell] = mask;
                    cellMixed_[2 * cell + 1] = own.size() / 8;
                    // The mixed blocks' words, in block order.
                    std::size_t end = own.size();
                    own.resize(end + 8 * std::size_t(std::popcount(mask)));
                    for (std::uint64_t m = mask; m; m &= m - 1, end += 8)
                        CopyMixedBlock(full, std::countr_zero(m), &own[end]);
                }
    });
    // The bands' mixed blocks one after the other, their cells' offsets moved
    // along (the first band's taken over as they are).
    std::size_t total = 0;
    for (const auto& own : mixed) total += own.size();
    mixedIndex_ = std::move(mixed[0]);
    mixedIndex_.reserve(total);
    for (int band = 1; band < bands; ++band) {
        const std::uint64_t base = mixedIndex_.size() / 8;
        const std::size_t c0 = std::size_t(OXBandStart(0, kCells, bands, band)) * kCells * kCells,
                          c1 = std::size_t(OXBandStart(0, kCells, bands, band + 1)) * kCells * kCells;
        for (std::size_t c = c0; c < c1; ++c)
            if (cellMixed_[2 * c + 1] != kUnfilled) cellMixed_[2 * c + 1] += base;
        mixedIndex_.insert(mixedIndex_.end(), mixed[std::size_t(band)].begin(), mixed[std::size_t(band)].end());
    }
}

int TNeuQuant::MixedIndex(unsigned b, unsigned g, unsigned r) const {
    const std::size_t cell = (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
    if (cellMixed_[2 * cell + 1] == kUnfilled)
        return FindIndexByWalk(TRGB{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
    return MixedIndexAt(b, g, r, cellMixed_.data(), mixedIndex_.data());
}

std::uint8_t TNeuQuant::WalkIndex(const void* self, unsigned b, unsigned g, unsigned r) {
    return std::uint8_t(
        static_cast<const TNeuQuant*>(self)->FindIndexByWalk(TRGB{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)}));
}

namespace {
// The indexes of the pixels listed in `rest`, whose blocks are mixed or
// whose cells are unfilled (for those, walk(self, colour)). (Built for the
// instruction-set levels for their population-count instruction.)
using WalkFn = std::uint8_t (*)(const void* self, unsigned b, unsigned g, unsigned r);
ORNEL_VECTOR_CLONES void MixedIndexes(const std::uint8_t* __restrict bgr, const std::uint16_t* __restrict rest,
                                      int count, const std::uint64_t* __restrict cellMixed,
                                      const std::uint8_t* __restrict mixed, WalkFn walk, const void* self,
                                      std::uint8_t* __restrict index, std::uint32_t* __restrict at) {
    // In three passes, each loading what the next needs ahead of it: the
    // cells' words, then the blocks' indexes, then the answers. Each load
    // depends on the one before, and in passes of their own many of them are
    // under way at once. (`at` has room for count values. The prefetches go
    // to the second-level cache, which was 6 % faster than to the first.)
    constexpr std::uint32_t kWalk = ~std::uint32_t(0);
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* p = bgr + 3 * std::size_t(rest[k]);
        const std::uint32_t cell = std::uint32_t(p[0] >> 3) << 10 | std::uint32_t(p[1] >> 3) << 5 | (p[2] >> 3);
        at[k] = cell;
        __builtin_prefetch(cellMixed + 2 * cell, 0, 2);
    }
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* p = bgr + 3 * std::size_t(rest[k]);
        const std::size_t cell = at[k];
        const unsigned block = (p[0] & 6u) << 3 | (p[1] & 6u) << 1 | (p[2] & 6u) >> 1;
        const std::uint64_t offset = cellMixed[2 * cell + 1];
        const std::uint64_t before = cellMixed[2 * cell] & ((std::uint64_t(1) << block) - 1);
        at[k] = offset == kUnfilled ? kWalk
                                    : std::uint32_t(8 * (offset + std::uint64_t(std::popcount(before))) +
                                                    ((p[0] & 1u) << 2 | (p[1] & 1u) << 1 | (p[2] & 1u)));
        __builtin_prefetch(mixed + (at[k] == kWalk ? 0 : at[k]), 0, 2);
    }
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* p = bgr + 3 * std::size_t(rest[k]);
        index[rest[k]] = at[k] != kWalk ? mixed[at[k]] : walk(self, p[0], p[1], p[2]);
    }
}

#ifdef ORNEL_AVX2_KERNELS
// Per value of an 8-bit mask, the positions of its set bits, as bytes.
struct SetBitPositions {
    std::uint64_t at[256];
    constexpr SetBitPositions() : at() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (m >> bit & 1) at[m] |= std::uint64_t(bit) << (8 * k++);
        }
    }
};
constexpr SetBitPositions kSetBits;

// The block entries of n pixels (a multiple of 8; the reads go 4 bytes past
// the last pixel), written to index; the positions of the entries 0xFF are
// appended to rest, and their count returned. Eight pixels at a time: their
// 24 bytes as two halves of 12, spread to blue, green and red lanes, the
// block addresses computed in the lanes, the entries gathered.
ORNEL_AVX2_TARGET int BlockLookupAVX2(const std::uint8_t* bgr, int n, const std::uint8_t* blocks, std::uint8_t* index,
                                      std::uint16_t* rest) {
    const __m256i pickB = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3,
                                           -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i pickG = _mm256_add_epi8(pickB, _mm256_set1_epi32(1)),
                  pickR = _mm256_add_epi8(pickB, _mm256_set1_epi32(2));
    const __m256i low = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i cellBits = _mm256_set1_epi32(0xF8), blockBits = _mm256_set1_epi32(6), byte = _mm256_set1_epi32(0xFF);
    int count = 0;
    for (int x = 0; x < n; x += 8, bgr += 24) {
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)bgr)),
                                                  _mm_loadu_si128((const __m128i*)(bgr + 12)), 1);
        const __m256i b = _mm256_shuffle_epi8(v, pickB), g = _mm256_shuffle_epi8(v, pickG),
                      r = _mm256_shuffle_epi8(v, pickR);
        // (b >> 3) << 16 | (g >> 3) << 11 | (r >> 3) << 6 | (b & 6) << 3 | (g & 6) << 1 | (r & 6) >> 1
        __m256i at = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b, cellBits), 13),
                                     _mm256_slli_epi32(_mm256_and_si256(g, cellBits), 8));
        at = _mm256_or_si256(at, _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(r, cellBits), 3),
                                                 _mm256_slli_epi32(_mm256_and_si256(b, blockBits), 3)));
        at = _mm256_or_si256(at, _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(g, blockBits), 1),
                                                 _mm256_srli_epi32(_mm256_and_si256(r, blockBits), 1)));
        const __m256i e = _mm256_and_si256(_mm256_i32gather_epi32((const int*)blocks, at, 1), byte);
        const int mixed = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(e, byte)));
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(e, low), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
        _mm_storel_epi64((__m128i*)(index + x), _mm256_castsi256_si128(bytes));
        const __m128i pos = _mm_add_epi16(_mm_cvtepu8_epi16(_mm_cvtsi64_si128(std::int64_t(kSetBits.at[mixed]))),
                                          _mm_set1_epi16(std::int16_t(x)));
        _mm_storeu_si128((__m128i*)(rest + count), pos);
        count += std::popcount(unsigned(mixed));
    }
    return count;
}
#endif

#ifdef ORNEL_AVX2_KERNELS
// The same for groups of eight listed pixels (count a multiple of 8; each
// pixel's colour is read as four bytes), the first two steps in lanes, each
// over the whole list and followed by prefetches of what the next one loads.
ORNEL_AVX2_TARGET void MixedIndexesAVX2(const std::uint8_t* bgr, const std::uint16_t* rest, int count,
                                        const std::uint64_t* cellMixed, const std::uint8_t* mixed, WalkFn walk,
                                        const void* self, std::uint8_t* index, MapScratch& scratch) {
    constexpr std::uint32_t kWalk = ~std::uint32_t(0);
    std::uint32_t *cells = scratch.cells, *inner = scratch.inner, *at = scratch.at;
    const __m256i byte = _mm256_set1_epi32(0xFF), cellBits = _mm256_set1_epi32(0xF8), blockBits = _mm256_set1_epi32(6),
                  one = _mm256_set1_epi32(1);
    // Cells, and within them block << 3 | the colour's place in its block.
    for (int k = 0; k < count; k += 8) {
        const __m256i pos = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)(rest + k)));
        const __m256i c = _mm256_i32gather_epi32((const int*)bgr, _mm256_add_epi32(pos, _mm256_add_epi32(pos, pos)), 1);
        const __m256i b = _mm256_and_si256(c, byte), g = _mm256_and_si256(_mm256_srli_epi32(c, 8), byte),
                      r = _mm256_and_si256(_mm256_srli_epi32(c, 16), byte);
        const __m256i cell = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b, cellBits), 7),
                                                             _mm256_slli_epi32(_mm256_and_si256(g, cellBits), 2)),
                                             _mm256_srli_epi32(r, 3));
        // (b & 6) << 6 | (g & 6) << 4 | (r & 6) << 2 | (b & 1) << 2 | (g & 1) << 1 | (r & 1)
        __m256i in = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b, blockBits), 6),
                                     _mm256_slli_epi32(_mm256_and_si256(g, blockBits), 4));
        in = _mm256_or_si256(in, _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(r, blockBits), 2),
                                                 _mm256_slli_epi32(_mm256_and_si256(b, one), 2)));
        in = _mm256_or_si256(in,
                             _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(g, one), 1), _mm256_and_si256(r, one)));
        _mm256_store_si256((__m256i*)(cells + k), cell);
        _mm256_store_si256((__m256i*)(inner + k), in);
    }
    for (int k = 0; k < count; ++k) __builtin_prefetch(cellMixed + 2 * cells[k], 0, 2);
    // The blocks' indexes: 8 × (cell's offset + mixed blocks before the
    // block) + the colour's place, four pixels per 64-bit gather.
    const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                             2, 2, 3, 2, 3, 3, 4);
    const __m256i low4 = _mm256_set1_epi8(0x0F), one64 = _mm256_set1_epi64x(1), seven = _mm256_set1_epi64x(7);
    auto four = [&](const std::uint32_t* c, const std::uint32_t* i) ORNEL_AVX2_TARGET {
        const __m128i twice = _mm_slli_epi32(_mm_load_si128((const __m128i*)c), 1);
        const __m256i mask = _mm256_i32gather_epi64((const long long*)cellMixed, twice, 8),
                      offset = _mm256_i32gather_epi64((const long long*)(cellMixed + 1), twice, 8);
        const __m256i in = _mm256_cvtepu32_epi64(_mm_load_si128((const __m128i*)i));
        const __m256i before =
            _mm256_and_si256(mask, _mm256_sub_epi64(_mm256_sllv_epi64(one64, _mm256_srli_epi64(in, 3)), one64));
        const __m256i bytes =
            _mm256_add_epi8(_mm256_shuffle_epi8(nibbles, _mm256_and_si256(before, low4)),
                            _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(before, 4), low4)));
        const __m256i place = _mm256_add_epi64(
            _mm256_slli_epi64(_mm256_add_epi64(offset, _mm256_sad_epu8(bytes, _mm256_setzero_si256())), 3),
            _mm256_and_si256(in, seven));
        // Unfilled cells: the walk's.
        return _mm256_or_si256(place, _mm256_cmpeq_epi64(offset, _mm256_set1_epi64x(-1)));
    };
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    for (int k = 0; k < count; k += 8) {
        const __m256i lo = _mm256_permutevar8x32_epi32(four(cells + k, inner + k), lows),
                      hi = _mm256_permutevar8x32_epi32(four(cells + k + 4, inner + k + 4), lows);
        _mm256_store_si256((__m256i*)(at + k), _mm256_blend_epi32(lo, hi, 0xF0));
    }
    for (int k = 0; k < count; ++k) __builtin_prefetch(mixed + (at[k] == kWalk ? 0 : at[k]), 0, 2);
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* p = bgr + 3 * std::size_t(rest[k]);
        index[rest[k]] = at[k] != kWalk ? mixed[at[k]] : walk(self, p[0], p[1], p[2]);
    }
}
#endif

// Per pixel the position of its block in the block table.
ORNEL_VECTOR_CLONES void BlockAddresses(const std::uint8_t* __restrict bgr, int n, std::uint32_t* __restrict at) {
    for (int x = 0; x < n; ++x) at[x] = BlockAddress(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
}
}  // namespace

bool TNeuQuant::MapRow(const std::uint8_t* bgr, int n, std::uint8_t* index) const {
    if (blockIndex_.empty()) return false;
    const std::uint8_t* blocks = blockIndex_.data();
    // In pieces: first every pixel's block, noting the pixels whose block is
    // mixed; then those alone. The block lookups are alone in their loop:
    // many of them are then under way at once, which hides the latency of a
    // table larger than the nearest cache.
    const std::unique_ptr<MapScratch> scratch(new MapScratch);
    std::uint16_t* rest = scratch->rest;
    std::uint32_t* at = scratch->at;
    for (int x0 = 0; x0 < n; x0 += kPiece) {
        const int m = std::min(kPiece, n - x0);
        int count = 0, x = 0;
#ifdef ORNEL_AVX2_KERNELS
        // Groups of eight whose 32-byte reads stay inside the row.
        const int vec = OXUseAVX2() ? std::max(0, std::min(m, n - x0 - 2) & ~7) : 0;
        if (vec > 0) {
            count = BlockLookupAVX2(bgr + 3 * std::size_t(x0), vec, blocks, index + x0, rest);
            x = vec;
        }
#endif
        BlockAddresses(bgr + 3 * (std::size_t(x0) + x), m - x, at);
        for (int k = 0; k < m - x; ++k) index[x0 + x + k] = blocks[at[k]];
        for (; x < m; ++x) {
            rest[count] = std::uint16_t(x);
            count += index[x0 + x] == 0xFF;
        }
        const std::uint8_t* piece = bgr + 3 * std::size_t(x0);
        int done = 0;
#ifdef ORNEL_AVX2_KERNELS
        if (OXUseAVX2()) {
            // Whole groups of eight whose four-byte reads stay inside the row.
            done = count & ~7;
            while (done > 0 && x0 + rest[done - 1] >= n - 1) done -= 8;
            if (done > 0)
                MixedIndexesAVX2(piece, rest, done, cellMixed_.data(), mixedIndex_.data(), &WalkIndex, this, index + x0,
                                 *scratch);
        }
#endif
        MixedIndexes(piece, rest + done, count - done, cellMixed_.data(), mixedIndex_.data(), &WalkIndex, this,
                     index + x0, at);
    }
    return true;
}

int TNeuQuant::FindIndex(const TRGB& c) const {
    if (!blockIndex_.empty()) {
        const std::uint8_t v = blockIndex_[BlockAddress(c.b, c.g, c.r)];
        return v != 0xFF ? v : MixedIndex(c.b, c.g, c.r);
    }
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
