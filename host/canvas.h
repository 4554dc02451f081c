// TCanvas: the drawing surface the library paints through (shadows, masks,
// views, printing previews), and TBitmapCanvas, its software implementation
// over a TBitmap. The Qt library adds a QPainter implementation.
#pragma once

#include <cstdint>
#include <string>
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

// Which points a set of polygons fills: those a ray from the point crosses
// an odd number of times (even-odd), or those the outlines wind round
// (winding: the signed crossings do not sum to zero).
enum TFillRule { frEvenOdd, frWinding };

struct TFont {
    // Family name, matched by the platform's font lookup.
    std::string Name = "sans-serif";
    // In pixels: negative, the character (em) height; positive, the cell
    // height (ascent plus descent).
    int Height = -12;
    // 100 (thin) to 900 (black); 400 regular, 700 bold.
    int Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    // Angle of the baseline, tenths of a degree counterclockwise.
    int Escapement = 0;
    TColor Color = 0x000000;
};

// Where TextOut's reference point lies on the text: one horizontal and one
// vertical value or-ed together.
enum TTextAlign : unsigned { taLeft = 0, taCenter = 1, taRight = 2, taTop = 0, taBaseline = 4, taBottom = 8 };

class TCanvas {
public:
    virtual ~TCanvas() = default;

    TPen Pen;
    TBrush Brush;
    // Resolution of the device in dots per inch: printers and PDF pages set
    // theirs; bitmaps and screens keep 96 unless told otherwise.
    int DpiX = 96;
    int DpiY = 96;
    TFont Font;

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

    // Open outline through the points with the pen (the last point excluded, as Line).
    virtual void Polyline(const std::vector<TPoint>& points);
    // Fills the polygons together with the brush by `rule` (a hole is a
    // polygon inside another) and outlines each with the pen. The base
    // version fills by the even-odd rule through Polygon.
    virtual void PolyPolygon(const std::vector<std::vector<TPoint>>& polygons, TFillRule rule);
    // Draws `text` (UTF-8) in Font with its reference point at (x, y), placed
    // by `align` (TTextAlign flags) along the escapement; with `opaque`, the
    // text box is filled with `background` first. The base version draws
    // nothing (a canvas without a glyph source).
    virtual void TextOut(int x, int y, const std::string& text, unsigned align = taLeft | taTop, bool opaque = false,
                         TColor background = 0xFFFFFF);
    // Copies `srcRect` of `src` stretched onto `dest` (nearest pixel; a
    // reversed side of `dest` mirrors), combining source S, destination D and
    // the brush colour P bit by bit by the ternary raster operation `rop3`,
    // whose bit number P·4 + S·2 + D is the result: 0xCC copies the source,
    // 0x66 is S xor D, 0x88 S and D, 0xEE S or D, 0x33 not S, 0xF0 the brush,
    // 0x55 not D, 0x00 black, 0xFF white. `src` may be null when the
    // operation does not use it. The base version works through
    // GetPixel/SetPixel (StretchDraw for a plain copy).
    virtual void StretchBlt(const TRect& dest, const TBitmap* src, const TRect& srcRect, std::uint8_t rop3);
    // Whether a large image is best drawn as one picture rather than in
    // tiles: a document canvas keeps every picture whole anyway (and a
    // reader that smooths picture edges would show seams between tiles),
    // while a printer driver is spared memory by tiles. The base says no.
    virtual bool PrefersWholePictures() const { return false; }

protected:
    TPoint penPos_;
};

// Cuts the part t0..t1 of the segment from (x, y) along (dx, dy) to the
// rectangle [left, right] × [top, bottom], edges included (Liang–Barsky);
// false when nothing of it is inside.
bool OXClipSegment(double x, double y, double dx, double dy, double left, double top, double right, double bottom,
                   double& t0, double& t1);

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
    void Polyline(const std::vector<TPoint>& points) override;
    void PolyPolygon(const std::vector<std::vector<TPoint>>& polygons, TFillRule rule) override;
    // Glyphs from the font files the system's font configuration finds;
    // nothing is drawn when no face can be loaded.
    void TextOut(int x, int y, const std::string& text, unsigned align = taLeft | taTop, bool opaque = false,
                 TColor background = 0xFFFFFF) override;

    // Clears the clipping rectangle (whole bitmap).
    void ResetClip() { clipSet_ = false; }

private:
    TRect Clip() const;
    void Plot(int x, int y, TColor c, TPenMode mode);
    bool BrushHits(int x, int y) const;
    // Fills the pixels whose centres lie inside the polygons by `rule`.
    void FillPolygons(const std::vector<std::vector<TPoint>>& polygons, TFillRule rule, TColor color, bool useBrush);
    // Lines of a pen wider than one pixel: every pixel within half the width
    // of a segment, each plotted once (so xor pens do not cancel at joints).
    void WideLines(const std::vector<TPoint>& points, bool closed);

    TBitmap& bmp_;
    TRect clip_;
    bool clipSet_ = false;
};

}  // namespace ornel
ORNEL_PUBLIC_END
