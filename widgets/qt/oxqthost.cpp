// Qt adapters of the host layer.
#include "widgets/qt/oxqthost.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QBitmap>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/oxscreen.h"
#include "core/oxviewpaint.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "proc/oxdib.h"

namespace ornel {

namespace {
// Resolves system colours through ColorToRGB, then unpacks TColor, which holds red in the low
// byte, then green, then blue.
QColor Q(TColor c) {
    c = ColorToRGB(c);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
}  // namespace

QImage OXWrapBitmap(const TBitmap& b) {
    // A bottom-up bitmap cannot be wrapped, because QImage expects the first row at the lowest
    // address. Callers then fall back to OXQImageFromBitmap's converted copy.
    if (b.Empty() || b.BottomUp()) return {};
    // RowLen is passed as bytes per line, so padded rows are read correctly. The QImage points at
    // the bitmap's pixels and does not own them.
    if (b.PixelFormat() == pf24bit) return QImage(b.Bits(), b.Width(), b.Height(), b.RowLen(), QImage::Format_BGR888);
    // Format_RGB32 ignores the fourth byte, so every pixel is treated as opaque whatever that byte
    // holds.
    if (b.PixelFormat() == pf32bit) return QImage(b.Bits(), b.Width(), b.Height(), b.RowLen(), QImage::Format_RGB32);
    return {};
}

TBitmap OXBitmapFromQImage(const QImage& image) {
    TBitmap out;
    if (image.isNull()) return out;
    // Every input is converted to BGR888 first so its rows match a pf24bit bitmap byte for byte.
    // Rows are copied one at a time, width*3 bytes each, because either side may pad its rows
    // differently.
    const QImage img = image.convertToFormat(QImage::Format_BGR888);
    out.Allocate(img.width(), img.height(), pf24bit, false);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.ScanLine(y), img.constScanLine(y), std::size_t(img.width()) * 3);
    return out;
}

QImage OXQImageFromBitmap(const TBitmap& b) {
    if (b.Empty()) return {};
    TBitmap tmp;
    tmp.Allocate(b.Width(), b.Height(), pf32bit, false);
    // A one-to-one nearest stretch turns a source of any format or row order into a top-down
    // 32-bit bitmap, which OXWrapBitmap can always wrap.
    OXStretchNearest(b, TRect{0, 0, b.Width(), b.Height()}, tmp, TRect{0, 0, b.Width(), b.Height()});
    // copy() gives the image its own pixels, since tmp is destroyed on return.
    return OXWrapBitmap(tmp).copy();
}

// ---- TQtCanvas ---------------------------------------------------------------------------

TQtCanvas::TQtCanvas(QPainter& painter, QSize size) : p_(painter), size_(size) {
    // The clip starts as the whole surface and only SetClipRect narrows it. DPI keeps TCanvas's
    // defaults unless the painter has a device.
    clip_ = TRect{0, 0, size.width(), size.height()};
    if (const QPaintDevice* d = painter.device()) {
        DpiX = d->logicalDpiX();
        DpiY = d->logicalDpiY();
    }
}

void TQtCanvas::SetClipRect(const TRect& r) {
    clip_ = r;
    // clip_ is kept as well because StretchDraw intersects with it itself when choosing the part
    // to sample.
    p_.setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

TColor TQtCanvas::GetPixel(int x, int y) const {
    // Only a QImage device can be read back. Widgets, pixmaps and printers give 0, and so do
    // points outside the image.
    const auto* img = dynamic_cast<const QImage*>(p_.device());
    if (!img || !img->valid(x, y)) return 0;
    const QRgb v = img->pixel(x, y);
    // Packs the pixel back into TColor order, with red in the low byte.
    return TColor(qRed(v)) | TColor(qGreen(v)) << 8 | TColor(qBlue(v)) << 16;
}

void TQtCanvas::ApplyPen() {
    // The table is indexed by Pen.Style's numeric value, so its order pairs with that enumeration.
    static const Qt::PenStyle styles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                          Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
    QPen pen(Q(Pen.Color));
    // Widths of 1 or less become 0, Qt's cosmetic pen, which is always one pixel wide. For
    // example, Pen.Width 3 stays 3, while 0 and 1 both give 0.
    pen.setWidth(std::max(Pen.Width, 1) == 1 ? 0 : Pen.Width);
    pen.setStyle(styles[Pen.Style]);
    p_.setPen(pen);
    // The Not, Xor and NotXor pen modes become raster operations. Every drawing method that calls
    // ApplyPen sets SourceOver again after drawing, so the raster operation does not carry over to
    // later fills.
    switch (Pen.Mode) {
        case pmNot:
            p_.setCompositionMode(QPainter::RasterOp_NotDestination);
            break;
        case pmXor:
            p_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            break;
        case pmNotXor:
            p_.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            break;
        default:
            p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
    }
}

void TQtCanvas::ApplyBrush() {
    // Indexed by Brush.Style's numeric value, in the same way as the pen table.
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
                                            Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    p_.setBrush(QBrush(Q(Brush.Color), styles[Brush.Style]));
}

void TQtCanvas::SetPixel(int x, int y, TColor c) {
    // SetPixel sets SourceOver first so that a raster operation left by an earlier pen cannot
    // change the pixel.
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.fillRect(QRect(x, y, 1, 1), Q(c));
}

void TQtCanvas::FillRect(const TRect& r) {
    // An empty rectangle returns before any painter state changes.
    if (r.IsEmpty()) return;
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    ApplyBrush();
    // Fills with the brush that ApplyBrush just set, so hatch styles fill as patterns.
    p_.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), p_.brush());
}

void TQtCanvas::Line(int x1, int y1, int x2, int y2) {
    ApplyPen();
    p_.drawLine(x1, y1, x2, y2);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtCanvas::Polygon(const std::vector<TPoint>& points) {
    QPolygon poly;
    for (const TPoint& pt : points) poly << QPoint(pt.x, pt.y);
    ApplyPen();
    ApplyBrush();
    // Single polygons always use the odd-even rule; only PolyPolygon takes the rule from its
    // caller.
    p_.drawPolygon(poly, Qt::OddEvenFill);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtCanvas::StretchDraw(const TRect& dest, const TBitmap& src) {
    // The visible part of the destination, sampled by the same nearest-pixel
    // rule as the software canvas, then drawn one to one.
    const int dl = std::min(dest.Left, dest.Right), dr = std::max(dest.Left, dest.Right);
    const int dt = std::min(dest.Top, dest.Bottom), db = std::max(dest.Top, dest.Bottom);
    // Only the part of the destination inside the clip and the surface is sampled. For example, a
    // destination spanning 0..4000 on an 800-pixel-wide surface gives a vis only 800 wide, so a
    // deep zoom costs no more than the client.
    const QRect vis = QRect(dl, dt, dr - dl, db - dt)
                          .intersected(QRect(clip_.Left, clip_.Top, clip_.Width(), clip_.Height()))
                          .intersected(QRect(0, 0, size_.width(), size_.height()));
    if (vis.isEmpty() || src.Empty()) return;
    if (p_.paintEngine() && p_.paintEngine()->type() != QPaintEngine::Raster) {
        // Printers, PDF files and previews record the picture at its own
        // resolution and scale it themselves: no device-sized copy.
        QImage img = OXWrapBitmap(src);
        // A bitmap that cannot be wrapped (bottom-up, or neither 24 nor 32 bits) is drawn from a
        // converted 32-bit copy.
        if (img.isNull()) img = OXQImageFromBitmap(src);
        if (dest.Right < dest.Left || dest.Bottom < dest.Top)
            img = img.mirrored(dest.Right < dest.Left, dest.Bottom < dest.Top);
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p_.drawImage(QRect(dl, dt, dr - dl, db - dt), img);
        return;
    }
    TBitmap part;
    part.Allocate(vis.width(), vis.height(), pf32bit, false);
    // The destination is shifted by -vis.topLeft, so part holds exactly the visible window of the
    // full stretched picture. For example, a destination left edge of -50 with vis.x 0 starts the
    // stretch at -50 in part's coordinates.
    OXStretchNearest(src, TRect{0, 0, src.Width(), src.Height()}, part,
                     TRect{dl - vis.x(), dt - vis.y(), dr - vis.x(), db - vis.y()});
    QImage img = OXWrapBitmap(part);
    if (dest.Right < dest.Left || dest.Bottom < dest.Top)
        img = img.mirrored(dest.Right < dest.Left, dest.Bottom < dest.Top);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.drawImage(vis.topLeft(), img);
}

void TQtCanvas::InvertRect(const TRect& r) {
    // NotDestination ignores the source colour; the black fill only marks the area to invert.
    p_.setCompositionMode(QPainter::RasterOp_NotDestination);
    p_.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::black);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtCanvas::Polyline(const std::vector<TPoint>& points) {
    QPolygon poly;
    for (const TPoint& pt : points) poly << QPoint(pt.x, pt.y);
    ApplyPen();
    p_.drawPolyline(poly);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtCanvas::PolyPolygon(const std::vector<std::vector<TPoint>>& polygons, TFillRule rule) {
    QPainterPath path;
    path.setFillRule(rule == frWinding ? Qt::WindingFill : Qt::OddEvenFill);
    for (const auto& pts : polygons) {
        QPolygon poly;
        for (const TPoint& pt : pts) poly << QPoint(pt.x, pt.y);
        // Each ring is closed by repeating its first point, so the outline includes the final
        // edge.
        if (!poly.isEmpty()) poly << poly.first();
        path.addPolygon(poly);
    }
    ApplyPen();
    ApplyBrush();
    p_.drawPath(path);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtCanvas::TextOut(int x, int y, const std::string& text, unsigned align, bool opaque, TColor background) {
    QFont font(QString::fromStdString(Font.Name));
    // A negative height gives the character size in pixels directly. A positive height is a cell
    // height (ascent plus descent), handled below.
    if (Font.Height < 0) {
        font.setPixelSize(std::max(1, -Font.Height));
    } else {
        // A cell height: the em size that gives it in this family.
        font.setPixelSize(std::max(1, Font.Height));
        const QFontMetricsF m(font);
        const double cell = m.ascent() + m.descent();
        // Scales the size by height/cell. For example, Height 20 with a cell of 23 at 20 px gives
        // round(400/23) = 17 px, whose cell comes close to 20.
        if (cell > 0) font.setPixelSize(std::max(1, int(std::lround(Font.Height * Font.Height / cell))));
    }
    // Clamped into 100..900, the range of Qt's weight scale.
    font.setWeight(QFont::Weight(std::clamp(Font.Weight, 100, 900)));
    font.setItalic(Font.Italic);
    font.setUnderline(Font.Underline);
    font.setStrikeOut(Font.StrikeOut);
    const QString s = QString::fromStdString(text);
    const QFontMetricsF m(font);
    const double w = m.horizontalAdvance(s);
    // Right alignment moves the start left by the whole advance width; centre alignment moves it
    // by half.
    const double dx = (align & taRight) ? -w : (align & taCenter) ? -w / 2 : 0.0;
    // taBaseline is tested as a full mask. For baseline alignment y is the baseline; for bottom
    // alignment the baseline is raised by the descent; otherwise (top) it is lowered by the
    // ascent, so the text's top sits at y.
    const double dy = (align & taBaseline) == taBaseline ? 0.0 : (align & taBottom) ? -m.descent() : m.ascent();
    p_.save();
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Translating before rotating turns the text about its anchor. Escapement is in tenths of a
    // degree and its sign is flipped for Qt, so 900 gives rotate(-90).
    p_.translate(x, y);
    p_.rotate(-Font.Escapement / 10.0);
    // In the rotated frame, the opaque background covers the advance width and the full cell.
    if (opaque) p_.fillRect(QRectF(dx, dy - m.ascent(), w, m.ascent() + m.descent()), Q(background));
    p_.setFont(font);
    p_.setPen(Q(Font.Color));
    p_.drawText(QPointF(dx, dy), s);
    p_.restore();
}

void TQtCanvas::StretchBlt(const TRect& dest, const TBitmap* src, const TRect& srcRect, std::uint8_t rop3) {
    // Only rop3 0xCC (a plain source copy) with a non-empty source and a non-empty source
    // rectangle goes through the painter. Every other case uses TCanvas's generic implementation.
    if (rop3 != 0xCC || !src || src->Empty() || srcRect.Right <= srcRect.Left || srcRect.Bottom <= srcRect.Top) {
        TCanvas::StretchBlt(dest, src, srcRect, rop3);
        return;
    }
    QImage img = OXWrapBitmap(*src);
    if (img.isNull()) img = OXQImageFromBitmap(*src);
    const bool mx = dest.Right < dest.Left, my = dest.Bottom < dest.Top;
    // Crops first and mirrors afterwards, so only the requested source rectangle is flipped.
    img = img.copy(QRect(srcRect.Left, srcRect.Top, srcRect.Width(), srcRect.Height()));
    if (mx || my) img = img.mirrored(mx, my);
    const int dl = std::min(dest.Left, dest.Right), dt = std::min(dest.Top, dest.Bottom);
    p_.save();
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Smooth scaling is switched off so that scaled copies stay nearest-pixel. The save/restore
    // pair puts back the caller's hints and composition mode.
    p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p_.drawImage(QRect(dl, dt, std::abs(dest.Width()), std::abs(dest.Height())), img);
    p_.restore();
}

// ---- clipboard -------------------------------------------------------------------------------

bool TQtClipboard::HasDIB() const {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasImage();
}

bool TQtClipboard::GetDIB(std::vector<std::uint8_t>& dib) const {
    const QImage img = QGuiApplication::clipboard()->image();
    if (img.isNull()) return false;
    const TBitmap b = OXBitmapFromQImage(img);
    // The clipboard image becomes a packed DIB by way of a 24-bit bitmap. The result is false when
    // the DIB comes out empty.
    dib = _CopyBitmaptoDIB(b, 0, 0, b.Width(), b.Height());
    return !dib.empty();
}

void TQtClipboard::SetDIB(const std::vector<std::uint8_t>& dib) {
    TBitmap b;
    // An empty or unreadable DIB leaves the clipboard as it was.
    if (dib.empty() || !_CopyDIB2Bitmap(dib.data(), dib.size(), b) || b.Empty()) return;
    QGuiApplication::clipboard()->setImage(OXQImageFromBitmap(b));
}

void TQtClipboard::Clear() { QGuiApplication::clipboard()->clear(); }

// ---- main-thread pump, screen, cursors -------------------------------------------------------

TOXQtMainThreadPump::TOXQtMainThreadPump(QObject* parent, int intervalMs) : QObject(parent) {
    // Each tick drains the main-thread queue on the GUI thread. The timer is a member, so it stops
    // when the pump is destroyed with its parent.
    connect(&timer_, &QTimer::timeout, [] { OXProcessMainThreadQueue(); });
    timer_.start(intervalMs);
}

void OXReadScreenValues() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // Adding 0.5 before truncating rounds the logical DPI. Without a primary screen the values are
    // 96 DPI and 24 bits, and a DPI reading of zero or less also falls back to 96.
    const int dx = s ? int(s->logicalDotsPerInchX() + 0.5) : 96, dy = s ? int(s->logicalDotsPerInchY() + 0.5) : 96;
    const int depth = s ? s->depth() : 24;
    OXSetScreenValues(depth, dx > 0 ? dx : 96, dy > 0 ? dy : 96, 2, 2);
}

void OXQtInitialize() {
    // Returns early before an application object exists, so that call can be repeated later. The
    // static flag makes every call after the first successful one a no-op, so the pump and the
    // clipboard bridge are installed only once.
    if (!QCoreApplication::instance()) return;
    static bool done = false;
    if (done) return;
    done = true;
    OXReadScreenValues();
    // System colours are read from the palette only under a QApplication, not under a bare
    // QGuiApplication or QCoreApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QPalette pal = QApplication::palette();
        auto rgb = [](const QColor& c) { return TColor(c.red()) | TColor(c.green()) << 8 | TColor(c.blue()) << 16; };
        OXSetSystemColor(15, rgb(pal.color(QPalette::Button)));
        OXSetSystemColor(16, rgb(pal.color(QPalette::Mid)));
        OXSetSystemColor(20, rgb(pal.color(QPalette::Light)));
        OXSetSystemColor(21, rgb(pal.color(QPalette::Shadow)));
        OXSetSystemColor(22, rgb(pal.color(QPalette::Midlight)));
    }
    // On the offscreen and minimal platforms, OXSetClipboard is not called.
    if (QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal")
        OXSetClipboard(std::make_shared<TQtClipboard>());
    // Parented to the application object, which owns the pump; it uses the default interval.
    new TOXQtMainThreadPump(QCoreApplication::instance());
}

namespace {
// A 32 × 32 cursor from a picture drawn with lines: `draw` paints on a
// transparent image; the hot spot is given.
QCursor Drawn(int hx, int hy, void (*draw)(QPainter&)) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Antialiasing is off so cursor outlines get hard pixel edges over the transparent background.
    p.setRenderHint(QPainter::Antialiasing, false);
    draw(p);
    p.end();
    return QCursor(pm, hx, hy);
}
// Draws a magnifier: a 16-pixel lens at (2,2), a handle out to (27,27), and a horizontal bar that
// a vertical bar turns into a plus. The callers' hot spot (10,10) is the lens centre.
void Glass(QPainter& p, bool plus) {
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(2, 2, 16, 16);
    p.drawLine(16, 16, 27, 27);
    p.drawLine(6, 10, 14, 10);
    if (plus) p.drawLine(10, 6, 10, 14);
}
}  // namespace

// The drawn cursors are rebuilt on every call.
QCursor OXCursor(int number) {
    switch (number) {
        case 1778:
            return Drawn(10, 10, [](QPainter& p) { Glass(p, false); });
        case 1779:
            return Drawn(10, 10, [](QPainter& p) { Glass(p, true); });
        case 1780:
        case 1784:
        case 1785:
            return QCursor(Qt::CrossCursor);
        case 1781:
            return Drawn(4, 27, [](QPainter& p) {
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(Qt::white);
                p.drawPolygon(QPolygon({QPoint(4, 27), QPoint(16, 15), QPoint(26, 25), QPoint(18, 31), QPoint(8, 31)}));
                p.setBrush(QColor(230, 120, 140));
                p.drawPolygon(QPolygon({QPoint(16, 15), QPoint(24, 7), QPoint(31, 14), QPoint(26, 25)}));
            });
        case 1782:
            return QCursor(Qt::OpenHandCursor);
        case 1783:
            return Drawn(2, 29, [](QPainter& p) {
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(Qt::white);
                p.drawPolygon(QPolygon({QPoint(2, 29), QPoint(5, 21), QPoint(24, 2), QPoint(29, 7), QPoint(10, 26)}));
                p.drawLine(5, 21, 10, 26);
            });
        case 1786:
            return QCursor(Qt::SizeFDiagCursor);
        case 1787:
            return QCursor(Qt::SizeVerCursor);
        case 1788:
            return QCursor(Qt::SizeBDiagCursor);
        case 1789:
            return QCursor(Qt::SizeHorCursor);
        case 1790:
            return QCursor(Qt::SizeAllCursor);
        default:
            return QCursor(Qt::ArrowCursor);
    }
}

}  // namespace ornel
