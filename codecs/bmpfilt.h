// Windows bitmaps (BMP, with RLE4/RLE8, bit fields and the OS/2 header
// variants), icons (ICO) and cursors (CUR).
#pragma once

#include <cstdint>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// `blockSize`: bytes the file may use from the stream's position (0 = unknown).
void BMPReadStream(TStream& stream, TBitmap& bitmap, std::int64_t blockSize, TIOParamsVals& params,
                   TProgressRec& progress, bool preview);
void BMPWriteStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
void ICOReadStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress);
void CURReadStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress);
// Directory checks of icon and cursor files; the position is restored.
bool ICOTryStream(TStream& stream);
bool CURTryStream(TStream& stream);
// Number of images in an icon or cursor directory (0 when it is not one).
int ICOImageCount(TStream& stream);

}  // namespace ornel
ORNEL_PUBLIC_END
