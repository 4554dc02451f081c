// Colour reduction: the two palette builders (variance-driven median cut and
// the NeuQuant neural network), TOXQuantizer that picks one and maps colours
// to palette indexes, and the conversions built on them (colour reduction,
// ordered-dither and threshold black-and-white, 1-bit to 24-bit, two-colour
// detection). File writers that need a palette create a TOXQuantizer on the
// image, call GetRGBIndex for every pixel and free it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Exported expansion table: entry b holds 8 pixels of 3 bytes, pixel j (0 =
// most significant bit) FF FF FF when bit 7 − j of b is set, else 00 00 00.
extern const std::uint8_t (&C1TO24)[256][24];

// Median-cut context (opaque).
struct TMedianCutContext;
TMedianCutContext* CreateMedianCutQuantizer(const TBitmap& bitmap, TRGB* palette, int ncol);
int MedianCutFindIndex(TMedianCutContext* handle, const TRGB& color);
void FreeMedianCutQuantizer(TMedianCutContext* handle);

// How TOXQuantizer builds its palette: by the colour count (fewer than 128
// colours median cut, else NeuQuant), or one method whatever the count.
enum TOXQuantMethod { oxqAuto = 0, oxqMedianCut = 1, oxqNeuQuant = 2 };

class TOXQuantizer {
public:
    // Builds a palette of `ncol` colours (1..256) from a 24-bit bitmap into
    // `palette` (which must hold ncol entries). Fewer than 128 colours use
    // median cut, more NeuQuant; quality −1 picks NeuQuant's sampling factor
    // from the image size, 0..100 sets it. When the image has no more colours
    // than asked for, the palette is exactly those colours and every colour
    // maps to its own entry.
    TOXQuantizer(const TBitmap& bitmap, TRGB* palette, int ncol, int quality = -1, int method = oxqAuto);
    ~TOXQuantizer();
    TOXQuantizer(const TOXQuantizer&) = delete;
    TOXQuantizer& operator=(const TOXQuantizer&) = delete;

    // The palette index for a colour.
    int GetRGBIndex(const TRGB& color) const;
    // The indexes GetRGBIndex gives for n pixels of blue, green, red bytes,
    // when the method finds them directly at about the cost of a lookup in a
    // cache of recent colours; false, with nothing written, otherwise.
    bool MapRow(const std::uint8_t* bgr, int n, std::uint8_t* index) const;
    // 0 = NeuQuant, 1 = median cut, 2 = the image's own colours.
    int Method() const { return method_; }
    // Number of palette entries actually used (the image's colour count when it had few).
    int ColorCount() const { return used_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int method_ = 0;
    int used_ = 0;
};

// Index of the nearest palette entry (sum of absolute differences, earlier wins ties).
int _GetSimilColor(const TRGB* palette, int count, const TRGB& color);
// Reduces a 24-bit image to `ncolors` colours in place (it stays 24-bit);
// fills `palette` (ncolors entries) when given.
void _ConvertTo(TBitmap& bitmap, int ncolors, TRGB* palette, const TOXProgressEvent& onProgress, TObject* sender,
                int method = oxqAuto);
// 24-bit to 1-bit by ordered dithering (8 × 8 matrix); the result replaces the image.
void _ConvertToBWOrdered(TBitmap& bitmap, TProgressRec& progress);
// 24-bit to 1-bit by a grey threshold (−1: the grey of the mean colour).
void _ConvertToBWThreshold(TBitmap& bitmap, int threshold, TProgressRec& progress);
// 1-bit to 24-bit (bit 1 is white).
void _Conv1to24(const TBitmap& source, TBitmap& dest, TProgressRec& progress);
// For a 24-bit image of exactly two colours: the 1-bit image with bit 0 the
// darker colour (color0) and bit 1 the other (color1); null otherwise.
std::unique_ptr<TBitmap> _ConvertTo1bit(const TBitmap& bitmap, TRGB& color0, TRGB& color1);

}  // namespace ornel
ORNEL_PUBLIC_END
