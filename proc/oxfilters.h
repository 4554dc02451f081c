// Neighbourhood operations: 3 × 3 convolution with user or preset kernels
// (and the small file that stores a kernel), morphological maximum, minimum,
// opening and closing, and three distortion effects: bump mapping with a
// coloured light, an elliptical lens with refraction, and a circular wave.
//
// Every routine works on 24-bit images only and leaves others unchanged.
// Rectangles are half open (x1..x2−1, y1..y2−1), ordered and clipped to the
// image. Progress is reported on the caller's thread; large images are
// processed on several threads with the same result as on one.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Nine coefficients row by row (top row first, index 4 the centre) and a
// divisor (0 is taken as 1). Stored as 40 little-endian bytes.
struct TGraphFilter {
    std::int32_t Values[9] = {};
    std::int32_t Divisor = 0;
    friend bool operator==(const TGraphFilter&, const TGraphFilter&) = default;
};
static_assert(sizeof(TGraphFilter) == 40);

enum TOXFilterPresets { fpNone, fpBlur, fpEdge, fpEmboss, fpHighPass1, fpHighPass2, fpHighPass3, LowPass1, LowPass2 };

// One kernel per preset, in the order of TOXFilterPresets.
extern const std::array<TGraphFilter, 9> OXFiltPres;

class EFilterInvalid : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Convolution of the rectangle: each channel becomes
// blimit((Σ coefficient × neighbour) div divisor), the sum in 64 bits,
// neighbours beyond the image edge taken from the nearest row or column
// inside the image; every output reads the unchanged neighbours.
void _ApplyFilter(TBitmap& bitmap, const TGraphFilter& filter, int x1, int y1, int x2, int y2, TProgressRec& progress);

// The kernel file: the bytes 01 03 03 then the 40-byte kernel. Save writes
// through a temporary file renamed over `fileName` and returns false (the
// reason in `error`) when it cannot. Load returns false, with an all-zero
// filter, when the file cannot be read, is shorter than 43 bytes or does not
// start with the signature.
bool SaveFilterToFile(const std::string& fileName, const TGraphFilter& filter, std::string* error = nullptr);
bool LoadFilterFromFile(const std::string& fileName, TGraphFilter& filter, std::string* error = nullptr);

// Morphology on the grey value of each pixel (_RGBToGray): within the
// (2·size + 1)² window, clamped to the rectangle, kind 0 (maximum) takes the
// colour of the first brightest pixel in reading order, kind 1 (minimum) the
// first darkest; kind 2 (opening) is minimum then maximum, kind 3 (closing)
// maximum then minimum. A window whose brightest grey is 0 keeps the centre
// for maximum. A negative size changes nothing; sizes beyond the image act as
// the whole image. The cost per pixel does not depend on the size.
void _MorphFilter(TBitmap& bitmap, int size, int kind, int x1, int y1, int x2, int y2,
                  const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// The 256 × 256 light table of the bump mapping: entry (u, v) =
// min(trunc(256 · max(0, 1 − |((u − 128) / 128, (v − 128) / 128)|)), 255).
const std::uint8_t* OXBumpLightTable();

// Bump mapping of the rectangle lit from (lightX, lightY) in image
// coordinates, the light spread over lightWidth × lightHeight; the slopes
// come from the grey of each pixel; mix (0..100) is the share of the original
// colour, the rest is the light's colour. Nothing when a light side is 0.
void _BumpMapping(TBitmap& bitmap, int x1, int y1, int x2, int y2, int lightX, int lightY, int lightWidth,
                  int lightHeight, int mix, TRGB lightColor, TProgressRec& progress);

// An elliptical lens centred at (x, y), width × height, bending the image
// beneath it by `refraction` (values below 1 count as 1).
void _lens(TBitmap& bitmap, int x, int y, int width, int height, double refraction, TProgressRec& progress);

// Circular waves from the image centre: amplitude in pixels, wave length in
// pixels, phase in degrees; reflective waves push the image outwards only.
// Nothing when amplitude or wave length is 0.
void _wave(TBitmap& bitmap, int amplitude, int waveLength, int phase, bool reflective, TProgressRec& progress);

}  // namespace ornel
ORNEL_PUBLIC_END
