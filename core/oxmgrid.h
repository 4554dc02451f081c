// The thumbnail grid's arithmetic, with no images and no toolkit behind it:
// how many columns fit, where each cell lies, how large the whole grid is,
// and the size an image takes inside a cell. The grid view and its tests
// share it, so the layout tables are checked without a display.
#pragma once

#include <vector>

#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// How a grid keeps its images: at full size, or reduced to fit the cell.
enum TOXStoreType { oxtNormal, oxtThumb };
// Every image in its own cell, or one image at a time (the visible frame).
enum TOXMDisplayMode { mdGrid, mdSingle };
// The moves of the selection.
enum TOXSeek { iskLeft, iskRight, iskUp, iskDown, iskFirst, iskLast, iskPagDown, iskPagUp };
// What the mouse does in a grid (a set of bits).
enum TOXMMouseInteractItem : unsigned { mmiScroll = 1, mmiSelect = 2 };
using TOXMMouseInteract = unsigned;
// What the keys do (stored; the keys work whatever it holds).
enum TOXMKeyInteractItem : unsigned { mkiMoveSelected = 1 };
using TOXMKeyInteract = unsigned;

// The sizes a layout depends on. Cells are at least 1 × 1 and gaps at least
// 0: the setters of the grid view hold them there, and the layout clamps
// again so that a hand-made record cannot divide by zero.
struct TOXMGridMetrics {
    int ThumbWidth = 100;
    int ThumbHeight = 100;
    int HorizBorder = 4;
    int VertBorder = 4;
    // 0: one row; −1: as many columns as fit the client; n: n columns.
    int GridWidth = 0;
    TOXMDisplayMode DisplayMode = mdGrid;
};

// Where one cell lies in the whole grid (before scrolling) and its place in the table.
struct TOXMCell {
    int X = 0;
    int Y = 0;
    int Row = 0;
    int Col = 0;
};

// The column count for a client this wide: GridWidth, or what fits when it
// is −1. 0 means one endless row.
int OXMGridColumns(const TOXMGridMetrics& m, int clientWidth);

// Places `count` cells and gives the grid's extent (cells and borders).
void OXMGridLayout(const TOXMGridMetrics& m, int clientWidth, int count, std::vector<TOXMCell>& cells,
                   int& extentWidth, int& extentHeight);

// Rows of whole cells a client this high shows (at least 1, so a page move always moves).
int OXMGridRowsPerPage(const TOXMGridMetrics& m, int clientHeight);

// The size of a w × h image fitted into a boxW × boxH box, keeping its
// proportions (smaller images are enlarged too); each side at least 1.
void OXMThumbSize(int w, int h, int boxW, int boxH, int& thumbWidth, int& thumbHeight);

}  // namespace ornel
ORNEL_PUBLIC_END
