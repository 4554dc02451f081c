// Bitmap copies: whole bitmaps, rectangles, bit runs, unfiltered stretch and
// copies clipped to selection polygons.
#pragma once

#include <cstdint>
#include <memory>

#include "../host/bitmap.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Dest takes Source's pixel format, size and pixels (a 0×0 source gives a 1×1 dest).
void OXCopyBitmap(const TBitmap& source, TBitmap& dest);
std::unique_ptr<TBitmap> OXCloneBitmap(const TBitmap& source);

// Dest becomes the rectangle x1..x2−1, y1..y2−1 of Source (x2 = 0: Source
// width; y2 = 0: Source height; everything clipped to Source). 24- and 1-bit.
void _CopyBitmapRect(const TBitmap& source, TBitmap& dest, int x1, int y1, int x2, int y2);

// Copies `count` bits from bit `sourceBit` of source to bit `destBit` of dest
// (bit 0 = most significant bit of byte 0); other bits of dest keep their values.
void _CopyBits(std::uint8_t* dest, const std::uint8_t* source, std::int64_t destBit, std::int64_t count,
               std::int64_t sourceBit);

// Dest (already sized) takes Source's pixel format and receives Source
// stretched to its size, each destination pixel taking one source pixel.
void _OXBmpStretch(const TBitmap& source, TBitmap& dest);

// For each polygon of the list (separated by X = OX_POLYSEPARATOR), draws
// Source at (x, y) into Dest, clipped to the polygon (even-odd rule).
void _CopyPolygonBitmap(TBitmap& dest, const TBitmap& source, int x, int y, const TPoint* polygons, int count);

// Dest becomes (x2 − x1) × (y2 − y1) in Source's format and receives the
// rectangle of Source clipped to the polygons (points shifted by −x1, −y1);
// with count 0 the whole rectangle. Pixels outside the polygons are zero.
void _CopyBitmapPoly(const TBitmap& source, TBitmap& dest, int x1, int y1, int x2, int y2, const TPoint* polygons,
                     int count);

// Copies the polygons' bounding box of Source to `point` in Dest (clipped to
// the moved polygons); Dest grows to fit. Nothing for fewer than 3 points.
void _CopyPolygonToPoint(const TBitmap& source, const TPoint* polygons, int count, TPoint point, TBitmap& dest);
// The reverse: the box-sized rectangle at `point` of Source goes into the box
// in Dest, clipped to the unmoved polygons.
void _CopyPointToPolygon(const TBitmap& source, const TPoint* polygons, int count, TPoint point, TBitmap& dest);

// Copies Source's pixels (x, y) to Dest at (x + dx, y + dy) on the spans
// callers give: the building block of the polygon copies. Both bitmaps must
// share a pixel format (24 or 1 bit); everything is clipped to both.
void OXCopySpan(TBitmap& dest, const TBitmap& source, int y, int x1, int x2, int dx, int dy);

}  // namespace ornel
ORNEL_PUBLIC_END
