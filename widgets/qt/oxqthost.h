// The Qt side of the host layer: a TCanvas over a QPainter, QImage views of
// TBitmap rows, the bridge to the desktop clipboard, the pump that runs the
// background threads' hand-overs from the Qt event loop, screen values read
// from QScreen, and the registry of the view's cursor numbers.
#pragma once

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QTimer>

#include "../../host/bitmap.h"
#include "../../host/canvas.h"
#include "../../host/clipboard.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// A QImage over the rows of a 24-bit (Format_BGR888) or 32-bit
// (Format_RGB32) top-down bitmap, without a copy; null for other bitmaps.
// Valid while the bitmap keeps its pixels.
QImage OXWrapBitmap(const TBitmap& bitmap);
// A new 24-bit bitmap with the pixels of any QImage.
TBitmap OXBitmapFromQImage(const QImage& image);
// A copy of any bitmap as a QImage (Format_RGB32): for clipboard and files,
// not for painting.
QImage OXQImageFromBitmap(const TBitmap& bitmap);

// TCanvas over a QPainter. Fills, lines and polygons go through the
// painter; StretchDraw samples nearest pixels as the software canvas does.
class TQtCanvas : public TCanvas {
public:
    // `size`: the size of the painted surface.
    TQtCanvas(QPainter& painter, QSize size);
    int Width() const override { return size_.width(); }
    int Height() const override { return size_.height(); }
    void SetClipRect(const TRect& r) override;
    TRect ClipRect() const override { return clip_; }
    // Reads back only from QImage devices; 0 elsewhere.
    TColor GetPixel(int x, int y) const override;
    void SetPixel(int x, int y, TColor c) override;
    void FillRect(const TRect& r) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Polygon(const std::vector<TPoint>& points) override;
    void StretchDraw(const TRect& dest, const TBitmap& src) override;
    void InvertRect(const TRect& r) override;
    void Polyline(const std::vector<TPoint>& points) override;
    void PolyPolygon(const std::vector<std::vector<TPoint>>& polygons, TFillRule rule) override;
    // Text through Qt's fonts, rotated by the escapement.
    void TextOut(int x, int y, const std::string& text, unsigned align = taLeft | taTop, bool opaque = false,
                 TColor background = 0xFFFFFF) override;
    // Plain copies through the painter; other operations read the pixels back (QImage devices only).
    void StretchBlt(const TRect& dest, const TBitmap* src, const TRect& srcRect, std::uint8_t rop3) override;

private:
    void ApplyPen();
    void ApplyBrush();
    QPainter& p_;
    QSize size_;
    TRect clip_;
};

// The desktop clipboard as the library's clipboard of packed DIBs.
class TQtClipboard : public TClipboard {
public:
    bool HasDIB() const override;
    bool GetDIB(std::vector<std::uint8_t>& dib) const override;
    void SetDIB(const std::vector<std::uint8_t>& dib) override;
    void Clear() override;
};

// Runs OXProcessMainThreadQueue from the Qt event loop (a short repeating
// timer), so TOXIOThread hands its result over on the GUI thread.
class TOXQtMainThreadPump : public QObject {
public:
    explicit TOXQtMainThreadPump(QObject* parent = nullptr, int intervalMs = 10);

private:
    QTimer timer_;
};

// Once a QApplication exists: the screen values (DPI, depth, edge size),
// the system colours from the application's palette, the clipboard bridge
// and the main-thread pump (owned by the application object).
void OXQtInitialize();
// Reads the screen values from the primary QScreen (96 DPI, 24 bits without one).
void OXReadScreenValues();

// The view's cursor numbers: 1778 zoom out, 1779 zoom in, 1780 cross,
// 1781 eraser, 1782 hand, 1783 pen, 1784 and 1785 crosses, 1786 to 1789 the
// grip arrows, 1790 move. Zoom, eraser and pen are drawn bitmaps; the rest
// Qt shapes. Other numbers give the arrow.
QCursor OXCursor(int number);

}  // namespace ornel
ORNEL_PUBLIC_END
