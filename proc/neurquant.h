// NeuQuant: a palette learned by a one-dimensional self-organising network
// of neurons that sample the image's pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TNeuQuant {
public:
    // Learns `ncol` colours (2..256) from a 24-bit bitmap and writes them to
    // `palette` in creation order. quality −1 chooses the sampling factor from
    // the image size; 0..100 sets it (100 samples every pixel).
    TNeuQuant(const TBitmap& bitmap, TRGB* palette, int ncol, int quality);
    // The palette index of the nearest neuron.
    int FindIndex(const TRGB& color) const;
    int SamplingFactor() const { return samplefac_; }
    // The same index by the outward walk from the green index alone (large
    // images otherwise use tables of every colour's index; the result is the same).
    int FindIndexByWalk(const TRGB& color) const;
    // Whether the image was large enough for the tables.
    bool HasColourTables() const { return !blockIndex_.empty(); }
    // The indexes FindIndex gives for n pixels of blue, green, red bytes, by
    // the tables; false, with nothing written, when there are none.
    bool MapRow(const std::uint8_t* bgr, int n, std::uint8_t* index) const;

    // The sampling factor the automatic setting picks for this many pixels.
    static int AutoSamplingFactor(std::int64_t pixels);

private:
    void Learn(const TBitmap& bitmap);
    void BuildIndex();
    void BuildTables(const TBitmap& image);
    int MixedIndex(unsigned b, unsigned g, unsigned r) const;
    static std::uint8_t WalkIndex(const void* self, unsigned b, unsigned g, unsigned r);

    int netsize_;
    int ncol_ = 1;  // palette entries the caller has room for
    int samplefac_;
    std::vector<std::array<int, 4>> net_;  // blue, green, red, creation index
    std::vector<int> radpower_;
    int netindex_[256] = {};
    // For large images, every colour's index, in cells of 8 × 8 × 8 colours
    // (cell = (blue >> 3) << 10 | (green >> 3) << 5 | red >> 3) made of blocks
    // of 2 × 2 × 2 (block = (blue & 6) << 3 | (green & 6) << 1 | (red & 6) >> 1).
    // blockIndex_[cell << 6 | block] is the index the block's colours share,
    // or 0xFF when they differ (or share index 255): then bit `block` of
    // cellMixed_[2 × cell] is set, and the block's eight indexes are at
    // mixedIndex_[8 × (cellMixed_[2 × cell + 1] + the mixed blocks before it
    // in the cell) + ((blue & 1) << 2 | (green & 1) << 1 | (red & 1))] (the
    // two words of a cell side by side, so one cache line holds both). Most
    // pixels cost one lookup in the block table (2 MB), which the caches hold.
    // A cell left unfilled (no colour of a smaller image falls in it) has
    // every block 0xFF and offset ~0: its colours are found by the walk.
    std::vector<std::uint8_t> blockIndex_, mixedIndex_;
    std::vector<std::uint64_t> cellMixed_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
