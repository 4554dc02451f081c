// TCanvas: the drawing surface the library paints through (shadows, masks,
// views, printing previews), and TBitmapCanvas, its software implementation
// over a TBitmap. The Qt library adds a QPainter implementation.
#pragma once

#include <vector>

#include "types.h"
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TBitmap;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
// How the pen and the brush combine with what is there: copy, invert the
// destination, xor with the colour, or xor with the inverted colour.
enum TPenMode { pmCopy, pmNot, pmXor, pmNotXor };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

struct TPen {
    TColor Color = 0x000000;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = 0xFFFFFF;
    TBrushStyle Style = bsSolid;
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    TPen Pen;
    TBrush Brush;
    // Resolution of the device in dots per inch: printers and PDF pages set
    // theirs; bitmaps and screens keep 96 unless told otherwise.
    int DpiX = 96;
    int DpiY = 96;

    // Size of the drawing surface in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // Clipping rectangle (half open); everything drawn outside it is dropped.
    virtual void SetClipRect(const TRect& r) = 0;
    virtual TRect ClipRect() const = 0;

    virtual TColor GetPixel(int x, int y) const = 0;
    virtual void SetPixel(int x, int y, TColor c) = 0;

    // Fills the half-open rectangle with the brush.
    virtual void FillRect(const TRect& r) = 0;
    // Line from the pen position to (x, y), the end point excluded, with the pen.
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    // Fills the polygon with the brush by the even-odd rule and outlines it with the pen.
    virtual void Polygon(const std::vector<TPoint>& points) = 0;
    // Outline with the pen, inside filled with the brush; (x2, y2) excluded.
    virtual void Rectangle(int x1, int y1, int x2, int y2);
    // Draws `src` stretched to `dest` by nearest-neighbour sampling.
    virtual void StretchDraw(const TRect& dest, const TBitmap& src) = 0;
    // Inverts every colour bit of the pixels of the rectangle (within the clip).
    virtual void InvertRect(const TRect& r);

protected:
    TPoint penPos_;
};

class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& bitmap);

    int Width() const override;
    int Height() const override;
    void SetClipRect(const TRect& r) override;
    TRect ClipRect() const override;
    TColor GetPixel(int x, int y) const override;
    void SetPixel(int x, int y, TColor c) override;
    void FillRect(const TRect& r) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Polygon(const std::vector<TPoint>& points) override;
    void StretchDraw(const TRect& dest, const TBitmap& src) override;
    void InvertRect(const TRect& r) override;

    // Clears the clipping rectangle (whole bitmap).
    void ResetClip() { clipSet_ = false; }

private:
    TRect Clip() const;
    void Plot(int x, int y, TColor c, TPenMode mode);
    bool BrushHits(int x, int y) const;

    TBitmap& bmp_;
    TRect clip_;
    bool clipSet_ = false;
};

}  // namespace ornel
ORNEL_PUBLIC_END
