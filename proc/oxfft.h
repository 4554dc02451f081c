// The two-dimensional Fourier transform of an image: one complex plane per
// colour channel (or one for grey) over the smallest power-of-two square that
// holds the image, centred in it. Frequency zones can be cleared (high-pass,
// low-pass, rectangles) before the image is rebuilt by the inverse
// transform, and the spectrum can be shown as an image.
#pragma once

#include <cstdint>
#include <vector>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/component.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXFtImageType { oxitUnknown, oxitRGB, oxitGrayscale };

class TOXFtImage : public TObject {
public:
    // The planes, in the order GetComplexImage returns them.
    enum { PlaneRed, PlaneGreen, PlaneBlue, PlaneGrey, PlaneCount };

    TOXFtImage() = default;
    TOXFtImage(const TOXFtImage& other) : TObject() { Assign(other); }
    TOXFtImage& operator=(const TOXFtImage& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    // Called after each column of each plane's transform with the object as
    // Sender; the percentage covers all planes of one BuildFT.
    TOXProgressEvent OnProgress;

    // Transforms a 24-bit image: three planes (red, green, blue) for oxitRGB,
    // one from the grey (R·21 + G·71 + B·7) div 100 for oxitGrayscale. Each
    // plane holds the channel divided by its largest value, with frequency
    // zero moved to the centre cell (N div 2, N div 2). False, with no planes,
    // for other images and types and when the N × N square would pass the
    // pixel limit (OXGetMaxPixels).
    bool BuildFT(const TBitmap& bitmap, TOXFtImageType imageType);
    // The spectrum: ln of the square root of each cell's magnitude, stretched
    // to 0..255 per plane; Bitmap becomes 24-bit N × N (grey for a grey plane).
    void GetFTImage(TBitmap& bitmap) const;
    // The inverse transform: the absolute real part of each cell, stretched to
    // 0..255 per plane over the whole square; Bitmap becomes 24-bit with the
    // source's size and takes the source area of the square.
    void BuildBitmap(TBitmap& bitmap) const;

    // Clear the cells whose distance trunc(sqrt(dx² + dy²)) from the centre is
    // at most Radius (HiPass) or more than Radius (LoPass), or which lie in
    // x1..x2, y1..y2 inclusive (ClearZone, clipped to the square).
    void HiPass(int radius);
    void LoPass(int radius);
    void ClearZone(int x1, int y1, int x2, int y2);
    // The real and imaginary parts of cell (x, y) in each plane (null for an
    // absent plane, and for every plane outside the square).
    void GetComplexImage(int x, int y, float* re[PlaneCount], float* im[PlaneCount]);

    void Assign(const TOXFtImage& source);
    void FreeAll();

    TOXFtImageType ImageType() const { return type_; }
    int Size() const { return n_; }
    int OffsetX() const { return ox_; }
    int OffsetY() const { return oy_; }
    int SourceWidth() const { return srcW_; }
    int SourceHeight() const { return srcH_; }
    bool Building() const { return building_; }

private:
    bool HasPlane(int p) const { return !planes_[p].empty(); }
    template <class Pred>
    void ClearWhere(Pred&& clear);

    TOXFtImageType type_ = oxitUnknown;
    int n_ = 0;
    int ox_ = 0, oy_ = 0, srcW_ = 0, srcH_ = 0;
    bool building_ = false;
    // Each plane: N rows of N real parts followed by N imaginary parts.
    std::vector<float> planes_[PlaneCount];
};

// One in-place transform of n complex values (re, im), n a power of two:
// sign −1 forward, +1 inverse, scaled by 1 / sqrt(n) so that a forward and an
// inverse transform give back the input.
void OXFFT1D(float* re, float* im, int n, int sign);

}  // namespace ornel
ORNEL_PUBLIC_END
