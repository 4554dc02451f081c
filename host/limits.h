// Size limits shared by every reader and by the bitmap itself: 64-bit row and
// image-size arithmetic and a process-wide pixel limit, checked before any
// allocation that a file's size fields drive.
#pragma once

#include <cstdint>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Largest number of pixels (width × height) an image may have. Default
// 2^28 (268 megapixels, about 805 MB at 24 bits); settable by the application.
std::int64_t OXGetMaxPixels();
void OXSetMaxPixels(std::int64_t maxPixels);

// Row length in bytes, padded to 4 bytes, in 64 bits. −1 when width or bits
// is not positive or the result would not fit in 32 bits.
std::int64_t OXCheckedRowLen(std::int64_t width, int bits);

// Bytes of an image with rows padded to 4 bytes, or −1 when width or height
// is not positive, the pixel count passes OXGetMaxPixels() or the size
// overflows. Every reader calls it before allocating.
std::int64_t OXCheckedImageSize(std::int64_t width, std::int64_t height, int bits);

}  // namespace ornel
ORNEL_PUBLIC_END
