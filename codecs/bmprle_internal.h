// The RLE8 / RLE4 decoder of Windows bitmaps, shared by the BMP reader and
// the AVI reader (whose RLE frames are the same codes).
#pragma once

#include <string>
#include <vector>

#include "codecs/kit/reader.h"
#include "core/oxcore.h"
#include "host/bitmap.h"

namespace ornel::bmp {

// Decodes RLE8 (bits 8) or RLE4 (bits 4) codes from `in` into the 24-bit,
// already sized `bmp` through `pal` (2^bits entries), rows from the bottom.
// Pixels the codes do not reach (skipped by a delta, or past an early end of
// line) keep what the bitmap held. Returns false (with a reason) when the
// data end before the last row or the end-of-bitmap code; what was decoded
// stays.
bool DecodeRle(kit::Reader& in, int bits, TBitmap& bmp, const std::vector<TRGB>& pal, TProgressRec& progress,
               std::string& why);

}  // namespace ornel::bmp
