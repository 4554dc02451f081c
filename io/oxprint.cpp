// Printing of the I/O component: placement on the page, the gamma table and
// the tiled temporary copy the image is drawn from, and the page preview.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/oxcore.h"
#include "core/oxscreen.h"
#include "core/oxvirtual.h"
#include "host/bitmap.h"
#include "host/canvas.h"
#include "io/ornelio.h"

namespace ornel {

namespace {

// True only when every listed value is finite, so NaN and both infinities fail; an empty list
// passes.
bool Finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Device coordinates must stay well inside int, whatever the inches say.
constexpr double kMaxDevice = double(1 << 30);

// A 1-bit image with any palette other than the default one does not count as monochrome, so it is
// printed through the 24-bit path and the gamma table.
bool IsDefaultMonochrome(const TBitmap& b) { return b.Palette() == OXDefaultPalette(pf1bit); }

}  // namespace

// Sizes and positions are in the page's units (inches when the page is given as pixels over DPI).
// Each failure reports through Fail and leaves `placement` untouched. For example, with
// oxsFITTOPAGE a 600×300 image at 300 DPI is 2×1 in; with a free area of 6×9 in the scale is
// min(9/1, 6/2) = 3, giving 6×3 in.
bool TOrnelIO::PrintPlacement(double dpiX, double dpiY, double pageWidth, double pageHeight, double marginLeft,
                              double marginTop, double marginRight, double marginBottom, TOXVerticalPos verticalPos,
                              TOXHorizontalPos horizontalPos, TOXSize size, double specWidth, double specHeight,
                              TOXPrintPlacement& placement) {
    if (!HasImage()) {
        Fail("there is no image to print");
        return false;
    }
    if (!Finite({dpiX, dpiY, pageWidth, pageHeight, marginLeft, marginTop, marginRight, marginBottom}) || !(dpiX > 0) ||
        !(dpiY > 0)) {
        Fail("the page, its margins and the printer resolution must be finite numbers, the resolution positive");
        return false;
    }
    const double freeW = pageWidth - marginLeft - marginRight, freeH = pageHeight - marginTop - marginBottom;
    // The negated comparisons also reject NaN, which a plain `<= 0` test would let through.
    if (!(freeW > 0) || !(freeH > 0)) {
        Fail("the margins leave no room on the page");
        return false;
    }
    const double imgW = GetImageWidth(), imgH = GetImageHeight();
    double w = 0, h = 0;
    switch (size) {
        case oxsNORMAL: {
            // Uses the image's own resolution (the view's when there is one), then the system DPI,
            // then 96. For example, 960 px at 96 DPI gives 10 in. Nothing clips this size to the
            // free area, so a centred image larger than the page gets an X left of the margin.
            double rx = HasView() ? GetDpiX() : Params.DpiX;
            double ry = HasView() ? GetDpiY() : Params.DpiY;
            if (!(rx > 0)) rx = gSystemDPIX > 0 ? gSystemDPIX : 96;
            if (!(ry > 0)) ry = gSystemDPIY > 0 ? gSystemDPIY : 96;
            w = imgW / rx;
            h = imgH / ry;
            break;
        }
        case oxsFITTOPAGE: {
            w = imgW / dpiX;
            h = imgH / dpiY;
            // Keeps the aspect ratio and may enlarge as well as shrink, so the image fills one
            // dimension of the free area exactly.
            const double scale = std::min(freeH / h, freeW / w);
            w *= scale;
            h *= scale;
            break;
        }
        // Fills the whole free area, ignoring the image's aspect ratio.
        case oxsFITTOPAGESTRETCH:
            w = freeW;
            h = freeH;
            break;
        case oxsSPECIFIEDSIZE:
            w = specWidth;
            h = specHeight;
            if (!Finite({w, h}) || !(w > 0) || !(h > 0)) {
                Fail("a specified print size must be positive");
                return false;
            }
            break;
    }
    placement.Width = w;
    placement.Height = h;
    // Any value other than left or centre is treated as right-aligned; the vertical position below
    // works the same way.
    placement.X = horizontalPos == oxhpLEFT     ? marginLeft
                  : horizontalPos == oxhpCENTER ? marginLeft + (freeW - w) / 2
                                                : marginLeft + freeW - w;
    placement.Y = verticalPos == oxvpTOP      ? marginTop
                  : verticalPos == oxvpCENTER ? marginTop + (freeH - h) / 2
                                              : marginTop + freeH - h;
    return true;
}

// Converts inches to device pixels by truncation toward zero. For example, x = 1.5 in at 300 DPI
// gives 450.
void TOrnelIO::PrintImagePosEx(TCanvas& canvas, double dpiX, double dpiY, double x, double y, double width,
                               double height, double gamma) {
    Begin();
    if (!HasImage()) return Fail("there is no image to print");
    if (!Finite({dpiX, dpiY, x, y, width, height}) || !(dpiX > 0) || !(dpiY > 0))
        return Fail("the print position, size and resolution must be finite numbers, the resolution positive");
    const double fx = std::trunc(x * dpiX), fy = std::trunc(y * dpiY);
    const double fw = std::trunc(width * dpiX), fh = std::trunc(height * dpiY);
    if (!(fw >= 1) || !(fh >= 1)) return Fail("the printed image would be smaller than one device pixel");
    // Keeps the later int casts and the right/bottom sums (fx + fw) within int range.
    if (std::fabs(fx) > kMaxDevice || std::fabs(fy) > kMaxDevice || fw > kMaxDevice || fh > kMaxDevice)
        return Fail("the printed image would lie beyond the device's coordinates");

    const TBitmap& src = *GetBitmap();
    const int w = src.Width(), h = src.Height();
    // Monochrome rows are copied as they are and skip gamma, because the table works on 24-bit
    // bytes.
    const bool mono = src.PixelFormat() == pf1bit && IsDefaultMonochrome(src);
    std::uint8_t table[256];
    // A gamma of 1, a non-positive gamma or a non-finite gamma leaves the pixels unchanged.
    const bool correct = !mono && std::isfinite(gamma) && gamma > 0 && gamma != 1;
    if (correct)
        for (int i = 0; i < 256; ++i)
            table[i] = blimit(int(std::lround(double(255 * OXPower(i / 255.0L, 1.0L / gamma)))));

    // Rows converted for the page: the image's own when monochrome, else
    // 24-bit, through the gamma table.
    auto convert = [&](TBitmap& strip, int y0, int n) {
        // The strip starts in the source's format and takes its palette, so indexed rows keep
        // their colours when they are widened to 24-bit below.
        strip.Allocate(w, n, src.PixelFormat());
        if (!src.Palette().empty()) strip.SetPalette(src.Palette());
        // The stride can be negative for bottom-up storage, so its absolute value is the byte
        // length of one row.
        const std::size_t rowBytes = std::size_t(std::abs(src.Stride()));
        for (int r = 0; r < n; ++r) std::memcpy(strip.ScanLine(r), src.ScanLine(y0 + r), rowBytes);
        if (!mono && strip.PixelFormat() != pf24bit) strip.SetPixelFormat(pf24bit);
        if (correct)
            for (int r = 0; r < n; ++r) {
                std::uint8_t* p = strip.ScanLine(r);
                // After conversion every row is 3·w bytes, and the same table is applied to all
                // three channels.
                for (int i = 0; i < 3 * w; ++i) p[i] = table[p[i]];
            }
    };
    // A document canvas takes the image as one picture: tiles would be
    // separate pictures, with seams where a reader smooths their edges.
    if (canvas.PrefersWholePictures()) {
        // This path holds a converted copy of the whole image in memory at once.
        TBitmap whole;
        convert(whole, 0, h);
        canvas.StretchDraw(Rect(int(fx), int(fy), int(fx) + int(fw), int(fy) + int(fh)), whole);
        return;
    }
    // The tiled copy keeps at most a band of rows in memory beside the image,
    // however large the image and the page.
    TOXVirtualBitmap tiles;
    // The copy is 1-bit when monochrome, else 24-bit, matching what `convert` produces.
    if (!tiles.AllocateBits(w, h, mono ? 1 : 24)) return Fail("no room for the temporary copy of the image");
    // Each strip fills exactly one tile band; the value is kept at least 1 so the loop always
    // advances.
    const int band = std::max(1, tiles.TileHeight());
    for (int y0 = 0; y0 < h; y0 += band) {
        // Checked between bands; once stopped, nothing is rendered to the canvas.
        if (Aborting) return Fail("printing was stopped");
        const int n = std::min(band, h - y0);
        TBitmap strip;
        convert(strip, y0, n);
        tiles.CopyFromBitmap(strip, 0, y0, w, n);
    }
    // Stretches the full source rectangle onto the device rectangle computed above.
    tiles.RenderTo(canvas, 0, 0, w, h, int(fx), int(fy), int(fw), int(fh));
}

void TOrnelIO::PrintImagePos(TCanvas& canvas, double x, double y, double width, double height, double gamma) {
    // Takes the positions in inches at the canvas's own resolution.
    PrintImagePosEx(canvas, canvas.DpiX, canvas.DpiY, x, y, width, height, gamma);
}

void TOrnelIO::PrintImageEx(TCanvas& canvas, double dpiX, double dpiY, double pageWidth, double pageHeight,
                            double marginLeft, double marginTop, double marginRight, double marginBottom,
                            TOXVerticalPos verticalPos, TOXHorizontalPos horizontalPos, TOXSize size, double specWidth,
                            double specHeight, double gamma) {
    Begin();
    TOXPrintPlacement at;
    // PrintPlacement has already reported its own failure, so this call simply returns.
    if (!PrintPlacement(dpiX, dpiY, pageWidth, pageHeight, marginLeft, marginTop, marginRight, marginBottom,
                        verticalPos, horizontalPos, size, specWidth, specHeight, at))
        return;
    PrintImagePosEx(canvas, dpiX, dpiY, at.X, at.Y, at.Width, at.Height, gamma);
}

void TOrnelIO::PrintImage(TCanvas& canvas, double marginLeft, double marginTop, double marginRight, double marginBottom,
                          TOXVerticalPos verticalPos, TOXHorizontalPos horizontalPos, TOXSize size, double specWidth,
                          double specHeight, double gamma) {
    Begin();
    if (canvas.DpiX <= 0 || canvas.DpiY <= 0 || canvas.Width() <= 0 || canvas.Height() <= 0)
        return Fail("the printer reports no page");
    // The page size in inches is the canvas size in pixels divided by its DPI.
    PrintImageEx(canvas, canvas.DpiX, canvas.DpiY, double(canvas.Width()) / canvas.DpiX,
                 double(canvas.Height()) / canvas.DpiY, marginLeft, marginTop, marginRight, marginBottom, verticalPos,
                 horizontalPos, size, specWidth, specHeight, gamma);
}

// Renders a scaled-down page into `bitmap`: a white sheet, the image placed as it would be
// printed, and the margin outline. For example, an 8.5×11 in page at 300 DPI (2550×3300) with a
// 400×400 limit gives percent = min(395/25.5, 395/33) ≈ 11.97, so the bitmap is about 305×395 at
// roughly 35.9 DPI.
void TOrnelIO::PreviewPrintImage(TBitmap& bitmap, int maxWidth, int maxHeight, const TCanvas& printer,
                                 double marginLeft, double marginTop, double marginRight, double marginBottom,
                                 TOXVerticalPos verticalPos, TOXHorizontalPos horizontalPos, TOXSize size,
                                 double specWidth, double specHeight, double gamma) {
    Begin();
    const double pageW = printer.Width(), pageH = printer.Height();
    if (printer.DpiX <= 0 || printer.DpiY <= 0 || pageW <= 0 || pageH <= 0) return Fail("the printer reports no page");
    if (maxWidth <= 5 || maxHeight <= 5) return Fail("a print preview needs more than 5 pixels each way");
    // The 5-pixel allowance is subtracted from each limit before fitting the page.
    const double percent = std::min((maxWidth - 5) / (pageW / 100), (maxHeight - 5) / (pageH / 100));
    const int bw = int(pageW * percent / 100), bh = int(pageH * percent / 100);
    if (bw < 1 || bh < 1) return Fail("the print preview would be empty");
    // Scaling the printer DPI by the same percentage makes the page's inches map exactly onto the
    // preview bitmap.
    const double dpiX = printer.DpiX * percent / 100, dpiY = printer.DpiY * percent / 100;
    const double inchesW = pageW / printer.DpiX, inchesH = pageH / printer.DpiY;

    bitmap.Allocate(bw, bh, pf24bit);
    TBitmapCanvas page(bitmap);
    // The canvas stores a rounded DPI of at least 1, but PrintImageEx is passed the exact values.
    page.DpiX = std::max(1, int(std::lround(dpiX)));
    page.DpiY = std::max(1, int(std::lround(dpiY)));
    page.Brush = TBrush{0xFFFFFF, bsSolid};
    page.FillRect(Rect(0, 0, bw, bh));
    PrintImageEx(page, dpiX, dpiY, inchesW, inchesH, marginLeft, marginTop, marginRight, marginBottom, verticalPos,
                 horizontalPos, size, specWidth, specHeight, gamma);
    // The outline is drawn only for finite margins. The inverting dashed pen keeps it visible over
    // both the white page and the image.
    if (Finite({marginLeft, marginTop, marginRight, marginBottom})) {
        page.Pen = TPen{0x000000, 1, psDash, pmNot};
        page.Brush.Style = bsClear;
        auto clampDev = [](double v) { return int(std::clamp(std::trunc(v), -kMaxDevice, kMaxDevice)); };
        page.Rectangle(clampDev(marginLeft * dpiX), clampDev(marginTop * dpiY),
                       clampDev((inchesW - marginRight) * dpiX), clampDev((inchesH - marginBottom) * dpiY));
    }
}

}  // namespace ornel
