/*
 * Works out thumbnail grid geometry as plain functions that write only their outputs. Every entry
 * point first passes the metrics through Held, so cells are at least 1 × 1 and gaps at least 0,
 * and no divisor can be zero. OXMGridLayout asks OXMGridColumns for the column count and places
 * cells in row-major order. It wraps after that many cells and accumulates the total extent in 64
 * bits. OXMGridRowsPerPage and OXMThumbSize are independent helpers for paging and fitting.
 */
#include "oxmgrid.h"

#include <algorithm>
#include <cmath>

namespace ornel {
namespace {

// The metrics as the layout may use them: cells of at least one pixel,
// gaps of at least none.
TOXMGridMetrics Held(const TOXMGridMetrics& m) {
    TOXMGridMetrics h = m;
    h.ThumbWidth = std::max(h.ThumbWidth, 1);
    h.ThumbHeight = std::max(h.ThumbHeight, 1);
    h.HorizBorder = std::max(h.HorizBorder, 0);
    h.VertBorder = std::max(h.VertBorder, 0);
    return h;
}

}  // namespace

int OXMGridColumns(const TOXMGridMetrics& metrics, int clientWidth) {
    const TOXMGridMetrics m = Held(metrics);
    // For a client 330 wide, with 100-pixel cells and 4-pixel gaps, this gives (330 − 4) / 104 = 3
    // columns. A client too narrow for one cell gives 0.
    if (m.GridWidth == -1) return std::max((clientWidth - m.HorizBorder) / (m.ThumbWidth + m.HorizBorder), 0);
    return std::max(m.GridWidth, 0);
}

void OXMGridLayout(const TOXMGridMetrics& metrics, int clientWidth, int count, std::vector<TOXMCell>& cells,
                   int& extentWidth, int& extentHeight) {
    const TOXMGridMetrics m = Held(metrics);
    const int columns = OXMGridColumns(m, clientWidth);
    count = std::max(count, 0);
    cells.resize(std::size_t(count));
    // 64-bit positions: a single row of many wide cells must not wrap.
    std::int64_t maxX = 0, maxY = 0;
    int c = 0, r = 0;
    for (int i = 0; i < count; ++i) {
        TOXMCell& cell = cells[std::size_t(i)];
        // In single mode every cell lies at row 0, column 0, one on top of another.
        const int col = m.DisplayMode == mdSingle ? 0 : c;
        const int row = m.DisplayMode == mdSingle ? 0 : r;
        const std::int64_t x = m.HorizBorder + std::int64_t(col) * (m.ThumbWidth + m.HorizBorder);
        const std::int64_t y = m.VertBorder + std::int64_t(row) * (m.ThumbHeight + m.VertBorder);
        // Positions are capped at 2^30 so the conversion back to int cannot wrap.
        cell.X = int(std::min<std::int64_t>(x, 1 << 30));
        cell.Y = int(std::min<std::int64_t>(y, 1 << 30));
        cell.Row = row;
        cell.Col = col;
        maxX = std::max(maxX, std::int64_t(cell.X) + m.ThumbWidth + m.HorizBorder);
        maxY = std::max(maxY, std::int64_t(cell.Y) + m.ThumbHeight + m.VertBorder);
        ++c;
        // With 0 columns, c counts up from 1 and never equals 0, so every cell stays in row 0.
        if (c == columns) {
            c = 0;
            ++r;
        }
    }
    // An empty grid still reports the extent of one cell and its gaps.
    if (count == 0) {
        maxX = m.ThumbWidth + m.HorizBorder;
        maxY = m.ThumbHeight + m.VertBorder;
    }
    extentWidth = int(std::min<std::int64_t>(maxX, 1 << 30));
    extentHeight = int(std::min<std::int64_t>(maxY, 1 << 30));
}

int OXMGridRowsPerPage(const TOXMGridMetrics& metrics, int clientHeight) {
    const TOXMGridMetrics m = Held(metrics);
    // Only whole cells are counted, and never fewer than 1.
    return std::max((clientHeight - m.VertBorder) / (m.ThumbHeight + m.VertBorder), 1);
}

void OXMThumbSize(int w, int h, int boxW, int boxH, int& thumbWidth, int& thumbHeight) {
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0) {
        thumbWidth = thumbHeight = 1;
        return;
    }
    // The smaller ratio makes the image fit both sides. A 400 × 200 image in a 100 × 100 box gets
    // f = min(0.5, 0.25) = 0.25, giving 100 × 50. Truncation can make a side 0, which is then
    // raised to 1.
    const double f = std::min(double(boxH) / h, double(boxW) / w);
    thumbWidth = std::max(int(std::trunc(w * f)), 1);
    thumbHeight = std::max(int(std::trunc(h * f)), 1);
}

}  // namespace ornel
