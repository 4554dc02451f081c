// PNG files through libpng: every colour type and depth read into a 1-bit or
// 24-bit bitmap (alpha and transparency composited over a background,
// interlaced files too); 1-bit grey, 8-bit palette and 24-bit RGB written
// with the filter and compression settings; detection.
#pragma once

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Reads 8 bytes and compares them with the PNG signature; the position is restored.
bool IsPNGStream(TStream& stream);
void ReadPNGStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview);
void WritePNGStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace ornel
ORNEL_PUBLIC_END
