// JPEG files through libjpeg-turbo: reading (reduced sizes, five colour
// spaces, markers kept), writing (quality, DCT method, progressive, optimal
// Huffman tables, smoothing, markers written back), detection, and IPTC
// injection that rewrites the APP13 segment without re-encoding the image.
#pragma once

#include "../core/iptc.h"
#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// True when the next three bytes are 0xFF, 0xD8, 0xFF; the position is restored.
bool JpegTryStream(TStream& stream);
void ReadJPegStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview);
void WriteJPegStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// Copies the JPEG in `source` to `destination` with its IPTC records replaced
// by `iptc` (an empty list removes them); other Photoshop resources of an
// existing APP13 segment are kept. The scan data are copied unchanged. False
// (destination partly written) for data that are not an acceptable JPEG or a
// record set too large for one segment.
bool OXJpegInjectIPTC(TStream& source, TStream& destination, const TOXIPTCInfoList& iptc);

}  // namespace ornel
ORNEL_PUBLIC_END
