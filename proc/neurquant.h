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
    // images otherwise search a grid of candidates; the result is the same).
    int FindIndexByWalk(const TRGB& color) const;
    bool HasSearchGrid() const { return !cellStart_.empty(); }
    // The indexes FindIndex gives for n pixels of blue, green, red bytes, by
    // the grid; false, with nothing written, when there is no grid.
    bool MapRow(const std::uint8_t* bgr, int n, std::uint8_t* index) const;

    // The sampling factor the automatic setting picks for this many pixels.
    static int AutoSamplingFactor(std::int64_t pixels);

private:
    void Learn(const TBitmap& bitmap);
    void BuildIndex();
    void BuildSearchGrid();
    int SearchGrid(int b, int g, int r) const;

    int netsize_;
    int ncol_ = 1;  // palette entries the caller has room for
    int samplefac_;
    std::vector<std::array<int, 4>> net_;  // blue, green, red, creation index
    std::vector<int> radpower_;
    int netindex_[256] = {};
    // For large images: per cell of 8 × 8 × 8 colours, the neurons (by sorted
    // position) that can be nearest to some colour of the cell.
    std::vector<std::uint32_t> cellStart_;
    std::vector<std::uint8_t> cellNeurons_;
    // Per candidate: its smallest distance to any colour of the cell. Each
    // cell's candidates are in increasing order of it, so a search stops at
    // the first that cannot beat the best found.
    std::vector<std::uint16_t> cellNear_;
    // The same for the vector search: per candidate its position | nearest
    // distance << 8 | the next candidate's nearest distance << 18; per sorted
    // position blue | green << 8 | red << 16 | palette index << 24.
    std::vector<std::uint32_t> cellWords_, neuronWords_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
