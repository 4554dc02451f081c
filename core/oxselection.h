// TOXSelection: the image view's selection as a list of polygons in bitmap
// coordinates (pieces separated by the point (OX_POLYSEPARATOR, …)), with
// the editing steps the mouse drives (rectangles, ellipses, free polygons,
// the magic wand, moving and resizing) and the scan conversion into the
// view's mask. Also the small pure helpers of the interaction: polygon
// snapping, grip hit tests and the dashed outline's pixels. No widget here;
// the Qt view drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "oxmask.h"
#include "oxview.h"
#include "../host/bitmap.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOXSelection {
public:
    // Points are clamped into [0, width] × [0, height] of the bitmap.
    void SetBitmapSize(int w, int h);

    const std::vector<TPoint>& Points() const { return pts_; }
    int Count() const { return int(pts_.size()); }
    bool Empty() const { return pts_.empty(); }
    static bool IsSeparator(const TPoint& p) { return p.x == OX_POLYSEPARATOR; }

    // Bounding box of the real points (separators never count); all 0 when empty.
    int X1() const { return x1_; }
    int Y1() const { return y1_; }
    int X2() const { return x2_; }
    int Y2() const { return y2_; }

    void Clear();
    // Appends a point as given (no clamping).
    void AddPoint(TPoint p);
    // Appends a separator unless the list is empty or already ends with one.
    void AddBreak();
    // Removes everything after the last separator and the separator itself.
    void RemoveLastPiece();
    // Removes the last point, then any separator left at the end.
    void RemoveLastPoint();
    // Drops everything after the first `count` points (a separator left at the end too).
    void Truncate(int count);

    // Replaces the list (op set) or adds a piece (op add) with the rectangle
    // of the two corners, clamped and ordered. False for an empty rectangle.
    bool SetRect(int x1, int y1, int x2, int y2, TOXSelOp op);
    // Exactly one axis-aligned rectangle.
    bool IsSingleRectangle() const;

    // Moves every real point (clamped into the bitmap; pieces pushed against
    // an edge flatten there).
    void Move(int dx, int dy);
    // Drags a rectangle grip (0..3 corners from top-left clockwise, 4 left,
    // 5 right, 6 top, 7 bottom edge) to bitmap point (c, d); the grip flips
    // when it crosses the opposite side. Returns the grip now held. Only for
    // a single rectangle; a change that would leave it empty is refused.
    int Resize(int grip, int c, int d);

    // Selects the 4-connected region of pixels within `tolerance` (in each of
    // red, green and blue) of the pixel at (x, y), by its traced outline.
    // 24-bit bitmaps only; false when the point lies outside the bitmap or no
    // outline came out (or the outline grid would pass the pixel limit).
    bool MagicWand(const TBitmap& bitmap, int x, int y, int tolerance, bool dilation, TOXSelOp op);

    // Scan-converts the list into the mask (1 = selected), which is first
    // allocated at the bitmap size when its size differs.
    void FillMask(TOXMask& mask) const;

private:
    void RecomputeBox();
    TPoint Clamp(TPoint p) const;

    std::vector<TPoint> pts_;
    int w_ = 0, h_ = 0;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};

// Ctrl snapping of a polygon point (x, y) to the last vertex (a, b), client
// coordinates: onto the vertical, the horizontal or a 45° diagonal through it.
TPoint OXSnapPoint(int a, int b, int x, int y);

// The rectangle grip under client point (x, y), given the rectangle's four
// corners in client coordinates (top-left, top-right, bottom-right,
// bottom-left): 0..3 within 3 pixels of a corner, 4..7 within 3 of the left,
// right, top or bottom edge, else −1.
int OXGripAt(const TPoint corners[4], int x, int y);

// The ellipse of the mouse: centre (px, py), radii from the pointer (x, y)
// (equal with `circle`), in client coordinates.
std::vector<TPoint> OXEllipsePoints(int px, int py, int x, int y, bool circle);

// Pixels of the two-colour dashed outline of a polygon list given in client
// coordinates (64-bit; separators as in the list): each segment is stepped
// pixel by pixel, end point excluded, three pixels of colour 1 then three of
// colour 2, starting at `phase` (0..5) and running on across segments. A
// piece is closed at its separator; the last one too when `closeLast`. Only
// pixels inside `clip` are reported, and segments are clipped before they
// are stepped, so a huge zoom costs no more than the client's size.
struct TOXPoint64 {
    std::int64_t x = 0, y = 0;
    bool separator = false;
};
void OXDashedOutline(const std::vector<TOXPoint64>& points, bool closeLast, int phase, const TRect& clip,
                     const std::function<void(int x, int y, bool colour1)>& plot);

}  // namespace ornel
ORNEL_PUBLIC_END
