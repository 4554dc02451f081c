// PCX (PaintBrush) files: 1, 2, 4 and 8 bits with one plane, 1 bit with two
// to four planes, 8 bits with three or four planes, run-length encoded or not.
#pragma once

#include <cstdint>
#include <string>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// `size`: bytes of PCX data from the stream's position (the file size, or the
// length from a stream header); 0 or less means to the end of the stream.
void ReadPcxStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::int64_t size);
// Writes 1-, 4- or 8-bit palette images or 24-bit three-plane images by
// BitsPerSample × SamplesPerPixel; PCX_Version and PCX_Compression go to the header.
void WritePcxStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// The same on a named file; a failed write leaves an existing file as it was.
void ReadPcx(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
void WritePcx(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace ornel
ORNEL_PUBLIC_END
