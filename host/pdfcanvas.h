// TPdfCanvas: a canvas whose pages become a PDF document, so that printing
// works without a print system (the command-line tool prints to PDF files).
//
// Drawing happens in device pixels of a page of the given size at the given
// resolution, as on a printer; every page carries a transform from those
// pixels to PDF points, so nothing is rasterised: a bitmap drawn with
// StretchDraw is embedded at its own resolution (Flate-compressed) and placed
// into the destination rectangle, fills and lines become PDF paths.
//
// What PDF cannot express: GetPixel reads nothing (0); the inverting and
// xor pen modes and InvertRect use the "Difference" blend mode, which
// inverts exactly against white ink (not-mode) and approximates xor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "stream.h"
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TPdfCanvas : public TCanvas {
public:
    // A document whose pages measure `pageWidth × pageHeight` inches, drawn
    // at `dpiX × dpiY` device pixels per inch. The first page is open.
    // Raises EOrnelError for sizes or resolutions that are not positive and
    // finite, or that give a page side of under 1 or over 2^30 device pixels.
    TPdfCanvas(double pageWidth, double pageHeight, int dpiX, int dpiY);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetClipRect(const TRect& r) override;
    TRect ClipRect() const override { return clip_; }
    TColor GetPixel(int x, int y) const override;
    void SetPixel(int x, int y, TColor c) override;
    void FillRect(const TRect& r) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Polygon(const std::vector<TPoint>& points) override;
    void StretchDraw(const TRect& dest, const TBitmap& src) override;
    // A picture in the document is one image object, however large.
    bool PrefersWholePictures() const override { return true; }
    void InvertRect(const TRect& r) override;

    // Ends the current page and opens another of the same size.
    void NewPage();
    int PageCount() const { return int(pages_.size()); }

    // The whole document (all pages so far); the canvas stays usable.
    std::vector<std::uint8_t> Document() const;
    // Writes Document() to the stream; false when the write is short.
    bool SaveToStream(TStream& stream) const;

    // Document information: the title shown by viewers (empty: none).
    std::string Title;

private:
    struct Image {
        int width = 0, height = 0;
        std::string colorSpace;  // "/DeviceRGB" or an indexed space
        int bits = 8;
        std::vector<std::uint8_t> data;  // Flate-compressed samples
    };
    struct Page {
        std::string content;
        std::vector<int> images;  // indexes into images_
        bool usesDifference = false;
    };

    Page& Current() { return pages_.back(); }
    // Opens a graphics state clipped to the clipping rectangle.
    void Begin();
    void End();
    void SetFillColor(TColor c);
    void SetStrokeColor(TColor c);
    void StrokeSetup();
    // Fills the current path (already written) with the brush, hatching
    // inside it when the brush is hatched; `box` bounds the path.
    void FillPath(const TRect& box, bool evenOdd);

    double pageW_, pageH_;  // points
    int width_, height_;
    TRect clip_;
    std::vector<Page> pages_;
    std::vector<Image> images_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
