// Colour adjustments and image statistics: contrast, channel offsets, HSV and
// HSL variation, grey conversion, negative, threshold, colour-range
// replacement, merging, the two histogram equalisations, histograms, colour
// counting, channel extraction and raw comparison.
//
// Every routine works on the half-open rectangle x1..x2−1, y1..y2−1; the
// corners are ordered and clipped to the image, and an empty rectangle does
// nothing. Unless noted, only 24-bit images are processed and other images are
// left unchanged. Routines with a progress event call it on the caller's
// thread once per processed row (when it is assigned) with
// trunc((row − y1 + 1) × 100 / (rows − 0.5)), never more than 100. Large
// images are processed on several threads; the result is always the same as
// on one.
#pragma once

#include <array>
#include <cstdint>

#include "../core/oxcore.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Counters of one level of a histogram: pixels whose red, green, blue or grey
// value is that level.
struct THistogramItem {
    std::uint32_t R = 0;
    std::uint32_t G = 0;
    std::uint32_t B = 0;
    std::uint32_t Grey = 0;
    friend bool operator==(const THistogramItem&, const THistogramItem&) = default;
};
static_assert(sizeof(THistogramItem) == 16);
using THistogram = std::array<THistogramItem, 256>;

// ---- mean levels ------------------------------------------------------------

// Mean red, green and blue of the whole image (sum div width·height); 128 for
// each when the image is empty or not 24-bit.
void _GetMediaContrastRGB(const TBitmap& bmp, int& R, int& G, int& B);
// Mean of all channel bytes of the whole image (sum div 3·width·height); 128
// when the image is empty or not 24-bit.
int _GetMediaContrast(const TBitmap& bmp);

// ---- per-pixel adjustments --------------------------------------------------

// Contrast around the given channel means: with f = 1 − sqrt(−Value) / 10 for
// a negative Value, else 1 + Value / 10, each channel c with mean m becomes
// blimit(m + trunc((c − m)·f)). Value 0 changes nothing, −100 sets every
// channel to its mean.
void _ContrastRGB(TBitmap& bmp, int Value, int MeanR, int MeanG, int MeanB, int x1, int y1, int x2, int y2,
                  const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);
// The same with one mean for every channel.
void _Contrast(TBitmap& bmp, int Value, int Mean, int x1, int y1, int x2, int y2,
               const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// Adds R, G and B to the red, green and blue channels, clamped to 0..255.
void _IntensityRGBall(TBitmap& bmp, int R, int G, int B, int x1, int y1, int x2, int y2,
                      const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// Each pixel goes through RGB2HSV, gets the offsets added and comes back
// through HSV2RGB (which clamps: hue does not wrap around).
void _HSVvar(TBitmap& bmp, int oHue, int oSat, int oVal, int x1, int y1, int x2, int y2,
             const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);
// Each pixel goes through RGB2HSL, gets oHue / 360, oSat / 100 and oLum / 100
// added and comes back through HSL2RGB (clamped, no hue wrap). Zero offsets
// leave every colour unchanged.
void _HSLvar(TBitmap& bmp, double oHue, double oSat, double oLum, int x1, int y1, int x2, int y2,
             const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// Sets the three channels of each pixel to its grey (_RGBToGray).
void _ConvertToGray(TBitmap& bmp, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress = {},
                    TObject* sender = nullptr);

// Inverts each channel (24-bit) or each pixel bit (1-bit) of the rectangle.
void _Negative(TBitmap& bmp, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress = {},
               TObject* sender = nullptr);
// Inverts every byte of every row of a 1-bit image, row padding included.
void _Negative1Bit(TBitmap& bmp);

// Unless DownLimit is black and UpLimit white (then nothing happens), each
// channel at or below DownLimit's becomes DownVal's, and then, tested on the
// possibly replaced value, each channel above UpLimit's becomes UpVal's.
void _Threshold(TBitmap& bmp, TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal, int x1, int y1, int x2, int y2,
                const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// A pixel whose red, green and blue all lie in BeginColor..EndColor (inclusive,
// channel by channel) becomes CastColor.
void _CastColorRange(TBitmap& bmp, TRGB BeginColor, TRGB EndColor, TRGB CastColor, int x1, int y1, int x2, int y2,
                     const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// Blends `source` (any format, stretched to the rectangle by nearest pixel)
// into the rectangle: each channel becomes round(c·P/100 + m·(100 − P)/100),
// exactly, ties to even, clamped to 0..255, with c the image's value and m
// the source's. P = 100 changes nothing; P = 0 copies the stretched source.
// An empty source leaves the image unchanged. `source` may be `bmp` itself.
void _Merge(TBitmap& bmp, const TBitmap& source, int Percentage, int x1, int y1, int x2, int y2,
            const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// ---- histogram operations ---------------------------------------------------

// Neighbourhood-aware equalisation driven by the grey histogram of the whole
// image. Images of fewer than 256 pixels (no level can receive a full share)
// are left unchanged.
void _HistAutoEqualize(TBitmap& bmp, int x1, int y1, int x2, int y2, const TOXProgressEvent& onProgress = {},
                       TObject* sender = nullptr);
// Stretches LoColor..255 to 0..255 and then 0..HiColor to 0..255, channel by
// channel (HiColor's channels are raised to at least 1). Nothing happens when
// HiColor equals LoColor.
void _HistEqualize(TBitmap& bmp, TRGB LoColor, TRGB HiColor, int x1, int y1, int x2, int y2,
                   const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// Zeroes `hist`, then counts the red, green, blue and grey levels of the
// rectangle's pixels (nothing is counted for an image that is not 24-bit).
void _GetHistogram(const TBitmap& bmp, THistogram& hist, int x1, int y1, int x2, int y2);
// The number of distinct colours in the rectangle; 0 for an image that is not 24-bit.
int _GetImageNumColors(const TBitmap& bmp, int x1, int y1, int x2, int y2);

// ---- channel extraction ------------------------------------------------------
// These make grey 24-bit images of the source's size; they return false and
// leave the destinations alone when the source is not a 24-bit image. Progress
// is trunc(row × 100 / height) with rows counted from 0. A destination may be
// the source itself.

// Grey image of byte `Channel` of each pixel: 0 = blue, 1 = green, 2 = red
// (higher values give red, negative ones blue).
bool _GetRGBChannel(const TBitmap& source, TBitmap& dest, int Channel, const TOXProgressEvent& onProgress = {},
                    TObject* sender = nullptr);
// Grey images of the red, green and blue channels.
bool _GetRGBChannelAll(const TBitmap& source, TBitmap& R, TBitmap& G, TBitmap& B,
                       const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);
// Grey image of one HSV component scaled to 0..255: trunc(H·255/359) for
// Channel 0 (and any value other than 1 and 2), trunc(S·255/99) for 1,
// trunc(V·255/99) for 2.
bool _GetHSVChannel(const TBitmap& source, TBitmap& dest, int Channel, const TOXProgressEvent& onProgress = {},
                    TObject* sender = nullptr);
// Grey images of the three HSV components, scaled as above.
bool _GetHSVChannelAll(const TBitmap& source, TBitmap& H, TBitmap& S, TBitmap& V,
                       const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);

// ---- comparison --------------------------------------------------------------

// True when both images have the same size and pixel format and every pixel
// byte is equal (row padding and the unused bits of a last partial byte are
// not compared).
bool _BitmapCompareX(const TBitmap& a, const TBitmap& b);

}  // namespace ornel
ORNEL_PUBLIC_END
