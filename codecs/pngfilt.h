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
// The same with a background that overrides the file's bKGD and
// PNG_Background: transparency is composited over `forcedBackground` (icons
// hold PNG images read this way; reading over black and over white gives a
// picture's exact transparency).
void ReadPNGImage(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                  const TRGB* forcedBackground);
void WritePNGStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace ornel
ORNEL_PUBLIC_END
