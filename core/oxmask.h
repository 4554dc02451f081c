// TOXMask: a per-pixel selection mask the size of an image, 1 bit (selected
// or not) or 8 bits (a blend weight) per pixel, with the bounding box of
// everything set since the last reset. The view scan-converts its selection
// polygons into it; the processing component copies through it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// X of the point that separates two polygons in a selection polygon list.
constexpr int OX_POLYSEPARATOR = 1048575;

// Scan-converts one closed polygon by the even-odd rule and calls
// span(y, xLeft, xRightExclusive) for every filled span inside `clip`. Each
// edge covers the rows from its upper y to its lower y − 1; x is the crossing
// rounded to the nearest integer, halves towards the edge's upper end. Rows
// and columns outside `clip` cost nothing, so absurd coordinates are harmless.
void OXPolygonSpans(const TPoint* points, int count, const TRect& clip,
                    const std::function<void(int y, int x1, int x2)>& span);

// Calls fn(first, count) for each polygon of a list whose polygons are
// separated by points with X = OX_POLYSEPARATOR.
void OXForEachPolygon(const TPoint* points, int count, const std::function<void(const TPoint*, int)>& fn);

class TOXMask {
public:
    TOXMask() = default;
    ~TOXMask() { FreeBits(); }
    TOXMask(const TOXMask&) = default;
    TOXMask& operator=(const TOXMask&) = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    int RowLen() const { return rowLen_; }
    // Storage: Height × RowLen bytes, rows bottom-up (row y starts at (Height − y − 1) × RowLen).
    std::uint8_t* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
    const std::uint8_t* Bits() const { return bits_.empty() ? nullptr : bits_.data(); }

    // Inclusive bounding box of the non-zero writes; empty is X1 = Y1 = MaxInt, X2 = Y2 = 0.
    int X1 = std::numeric_limits<int>::max();
    int Y1 = std::numeric_limits<int>::max();
    int X2 = 0;
    int Y2 = 0;
    bool BoxEmpty() const { return X2 < X1 || Y2 < Y1; }
    void ResetBox();

    // Allocates zeroed storage (1 or 8 bits; any other depth leaves the mask
    // without storage) and resets the bounding box. A size beyond the
    // process-wide pixel limit also leaves the mask without storage.
    void AllocateBits(int width, int height, int bitsPerPixel);
    // Keeps every pixel at its (x, y); no-op for an unchanged size.
    void ResizeBits(int width, int height);
    void FreeBits();

    int GetPixel(int x, int y) const;
    bool IsPointInside(int x, int y) const { return GetPixel(x, y) != 0; }
    // A non-zero write beyond the size grows the mask (within the pixel
    // limit); negative coordinates are ignored.
    void SetPixel(int x, int y, int value);
    void Fill(std::uint8_t value);
    void DrawHorizontalLine(int value, int x1, int y, int x2);

    // Clears the mask and fills each polygon of the list (split at separator
    // points) by the even-odd rule; overlapping polygons give their union.
    void DrawPolygon(int value, const TPoint* points, int count);
    void DrawPolygon(int value, const std::vector<TPoint>& points) {
        DrawPolygon(value, points.data(), int(points.size()));
    }
    // Scan-converts one closed polygon: each edge covers the rows from its
    // upper y to its lower y − 1, x is the crossing rounded to the nearest
    // integer (halves towards the edge's upper end), and a span's right
    // boundary pixel is not filled.
    void DrawSinglePolygon(int value, const TPoint* points, int count);

    // Inverts every canvas pixel of the destination rectangle that lies over a
    // selected pixel of the source rectangle (1-bit masks only).
    void InvertCanvas(TCanvas& canvas, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                      int srcWidth, int srcHeight) const;

    // Copies source pixels into dest where the mask is set (or blends by the
    // weight of an 8-bit mask). With `shifted`, mask pixel (x, y) lands at
    // (x − X1, y − Y1) of dest; otherwise dest and source must have the same size.
    void CopyBitmap(TBitmap& dest, const TBitmap& source, bool shifted) const;

private:
    std::uint8_t* Row(int y) { return bits_.data() + std::size_t(height_ - y - 1) * rowLen_; }
    const std::uint8_t* Row(int y) const { return bits_.data() + std::size_t(height_ - y - 1) * rowLen_; }
    void Widen(int x, int y);
    bool CanGrowTo(std::int64_t w, std::int64_t h) const;

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int rowLen_ = 0;
    std::vector<std::uint8_t> bits_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
