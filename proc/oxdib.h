// Packed device-independent bitmaps (the clipboard and video-frame format:
// a 40-byte header, a colour table or three channel masks, then the rows)
// to and from bitmaps; YUV video frame layouts to 24-bit bitmaps; row depth
// conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/oxcore.h"
#include "host/bitmap.h"

namespace ornel {

// The packed DIB of the rectangle x1..x2−1, y1..y2−1 (x2 = 0: width, y2 = 0:
// height) of a 24- or 1-bit bitmap: header, for 1 bit a two-entry colour
// table (black, white), rows bottom-up. Other formats give the header only.
std::vector<std::uint8_t> _CopyBitmaptoDIB(const TBitmap& bitmap, int x1, int y1, int x2, int y2);

// Decodes a packed DIB of `size` bytes into a 1-bit (source bit count 1) or
// 24-bit bitmap and returns the DIB's bit count. `pixels`/`pixelsSize`, when
// given, hold the rows instead of the bytes after the header. Everything is
// checked against the block sizes first; a DIB that fails the checks (or an
// RLE one) returns 0 and leaves the bitmap unchanged.
int _CopyDIB2Bitmap(const std::uint8_t* dib, std::size_t size, TBitmap& bitmap, const std::uint8_t* pixels = nullptr,
                    std::size_t pixelsSize = 0);

}  // namespace ornel
