// Portable bitmap, greymap and pixmap files ("P1" to "P6").
#pragma once

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

void PXMReadStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress);
void PXMWriteStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// True when the stream holds a portable-map header; the position is restored.
bool TryPXM(TStream& stream);

}  // namespace ornel
ORNEL_PUBLIC_END
