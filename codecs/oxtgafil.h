// Targa (TGA) files: colour-mapped, true-colour and grey images, raw or
// run-length encoded, with the version 2.0 extension area and footer.
#pragma once

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// True when the stream's first bytes form a Targa header; the position is restored.
bool TryTGA(TStream& stream);
// Reads from the stream's position to its end (the footer is the end's last 26 bytes).
void ReadTGAStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress);
// Writes 1-bit, 16-colour (8-bit indexes into a 16-entry map), 8-bit (palette,
// or grey when TGA_GrayLevel) or 24-bit images, 8 and 24 bits run-length
// encoded when TGA_Compressed, with the extension area and footer.
void WriteTGAStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace ornel
ORNEL_PUBLIC_END
