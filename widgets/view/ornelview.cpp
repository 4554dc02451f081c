// The image view widget: geometry and scroll bars, painting, the delayed
// zoom filter, and the mouse interaction that edits the selection.
#include "widgets/view/ornelview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "core/oxscreen.h"
#include "host/color.h"
#include "widgets/qt/oxqthost.h"
#include "proc/oxbmpcopy.h"
#include "proc/stdquant.h"

namespace ornel {

namespace {
QColor QCol(TColor c) {
    c = ColorToRGB(c);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
}  // namespace

TOrnelView::TOrnelView(QWidget* parent) : QAbstractScrollArea(parent), TOXView(nullptr) {
    OXQtInitialize();
    bitmap_ = std::make_unique<TBitmap>();
    SetBackground(clBtnFace);
    TOXView::SetDPI(gSystemDPIX, gSystemDPIY);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setMouseTracking(true);
    resize(105, 105);
    SetCursor(1785);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(true, a); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(false, a); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!updatingBars_) SetViewXY(v, geo_.ViewY());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!updatingBars_) SetViewXY(geo_.ViewX(), v);
    });
    connect(&timer_, &QTimer::timeout, this, [this] { AnimationTick(true); });
    timer_.start(150);
    autoScroll_.setInterval(40);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { AutoScrollStep(); });
    mask_.AllocateBits(0, 0, 1);
}

TOrnelView::~TOrnelView() {
    // Attached components hear of the end while the bitmap and this object are whole.
    NotifyDestroying();
    // Cursors this view put over the application do not outlive it.
    while (savedCursors_ > 0) RestoreCursor();
}

// ---- TOXView ------------------------------------------------------------------------------

void TOrnelView::SetBackground(TColor c) {
    TOXView::SetBackground(c);
    Update();
    ImageChange();
}

void TOrnelView::SetDPI(int x, int y) { TOXView::SetDPI(x > 0 ? x : GetDpiX(), y > 0 ? y : GetDpiY()); }

void TOrnelView::ImageChange() {
    if (OnImageChange) OnImageChange(this);
}

void TOrnelView::ViewChange(int kind) {
    if (OnViewChange) OnViewChange(this, kind);
}

int TOrnelView::XBmp2Scr(int x) const { return int(std::clamp<std::int64_t>(geo_.XBmp2Scr(x), INT32_MIN, INT32_MAX)); }
int TOrnelView::YBmp2Scr(int y) const { return int(std::clamp<std::int64_t>(geo_.YBmp2Scr(y), INT32_MIN, INT32_MAX)); }

void TOrnelView::SyncGeometrySizes() {
    geo_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
    geo_.SetClientSize(viewport()->width(), viewport()->height());
    // Inside the frame: the client plus the room the scroll bars take.
    geo_.SetFrameSize(contentsRect().width(), contentsRect().height());
}

void TOrnelView::Update() {
    if (inUpdate_) return;
    inUpdate_ = true;
    SyncGeometrySizes();
    const int bw = bitmap_->Width(), bh = bitmap_->Height();
    if (autoFit_ && bw > 0 && bh > 0) {
        const int mx = bgStyle_ == oxbsCropped ? gEdgeX : bgStyle_ == oxbsCropShadow ? 5 : 0;
        const int my = bgStyle_ == oxbsCropped ? gEdgeY : bgStyle_ == oxbsCropShadow ? 5 : 0;
        double z = geo_.FitZoom(geo_.ClientWidth(), geo_.ClientHeight(), mx, my);
        if (z < 1) z = 1;
        if (geo_.SetZoomValue(z)) ViewChange(1);
    }
    if (bw != lastBw_ || bh != lastBh_) {
        lastBw_ = bw;
        lastBh_ = bh;
        if (hasSelection_) DeSelect();
        sel_.SetBitmapSize(bw, bh);
        mask_.AllocateBits(bw, bh, 1);
    }
    UpdateScrollBars();
    bufferStale_ = true;
    viewport()->update();
    inUpdate_ = false;
}

void TOrnelView::UpdateScrollBars() {
    // Showing or hiding a bar changes the client; run again until it settles.
    for (int round = 0; round < 3; ++round) {
        SyncGeometrySizes();
        const QSize before = viewport()->size();
        if (geo_.Recompute()) ViewChange(0);
        int mx, my;
        geo_.MaxViewXY(mx, my);
        updatingBars_ = true;
        auto bar = [&](QScrollBar* b, bool enabled, int max, int page, int value, bool horizontal) {
            const Qt::ScrollBarPolicy off = Qt::ScrollBarAlwaysOff, on = Qt::ScrollBarAlwaysOn;
            Qt::ScrollBarPolicy policy = off;
            if (enabled) {
                if (max < 1) {
                    policy = barsAlwaysVisible_ ? on : off;
                    b->setRange(0, 0);
                    b->setEnabled(false);
                } else {
                    policy = on;
                    b->setEnabled(true);
                    b->setRange(0, max);
                    b->setPageStep(std::max(page, 1));
                    b->setSingleStep(std::max(int(geo_.ZoomFactor()), 1));
                    b->setValue(value);
                }
            }
            if (horizontal) {
                if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
            } else if (verticalScrollBarPolicy() != policy) {
                setVerticalScrollBarPolicy(policy);
            }
        };
        bar(horizontalScrollBar(), scrollBars_ == ssHorizontal || scrollBars_ == ssBoth, mx, geo_.ClientWidth(),
            geo_.ViewX(), true);
        bar(verticalScrollBar(), scrollBars_ == ssVertical || scrollBars_ == ssBoth, my, geo_.ClientHeight(),
            geo_.ViewY(), false);
        updatingBars_ = false;
        if (viewport()->size() == before) break;
    }
    SyncGeometrySizes();
    geo_.Recompute();
    geo_.ComputeSource();
}

void TOrnelView::OnBarAction(bool horizontal, int action) {
    QScrollBar* b = horizontal ? horizontalScrollBar() : verticalScrollBar();
    TOXScrollRequest req = oxsrEndScroll;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            req = oxsrLineUp;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            req = oxsrLineDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            req = oxsrPageUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            req = oxsrPageDown;
            break;
        case QAbstractSlider::SliderToMinimum:
            req = oxsrTop;
            break;
        case QAbstractSlider::SliderToMaximum:
            req = oxsrBottom;
            break;
        case QAbstractSlider::SliderMove:
            req = oxsrThumbTrack;
            if (!(horizontal ? HorzScrollBarParams : VertScrollBarParams).TrackThumb) {
                b->setSliderPosition(horizontal ? geo_.ViewX() : geo_.ViewY());
                return;
            }
            break;
        default:
            return;
    }
    const std::int64_t v = geo_.ScrollRequest(horizontal, req, b->sliderPosition(),
                                              horizontal ? HorzScrollBarParams : VertScrollBarParams);
    b->setSliderPosition(int(std::clamp<std::int64_t>(v, b->minimum(), b->maximum())));
    if (horizontal)
        SetViewXY(v, geo_.ViewY());
    else
        SetViewXY(geo_.ViewX(), v);
}

void TOrnelView::scrollContentsBy(int, int) {
    // The origin is kept by SetViewXY; the bars only report requests.
}

// ---- zoom and viewport ---------------------------------------------------------------------

void TOrnelView::ArmFilterDelay() {
    if (delayZoomFilter_ && zoomFilter_ != rfNone && geo_.Zoom() != 100) filterDelay_ = 2;
}

void TOrnelView::SetZoom(double z) {
    if (!std::isfinite(z) || z <= 0 || z == geo_.Zoom()) return;
    ArmFilterDelay();
    SyncGeometrySizes();
    if (!geo_.ZoomKeepingCentre(z)) return;
    Update();
    ViewChange(1);
}

void TOrnelView::ZoomAt(int x, int y, double z) {
    LockPaint();
    const int bx = geo_.XScr2Bmp(x), by = geo_.YScr2Bmp(y);
    SetZoom(z);
    std::int64_t nx, ny;
    geo_.ZoomAtOrigin(bx, by, geo_.Zoom(), nx, ny);
    SetViewXY(nx, ny);
    UnLockPaint();
}

void TOrnelView::Fit() {
    const int mx = bgStyle_ == oxbsCropped ? gEdgeX : bgStyle_ == oxbsCropShadow ? 5 : 0;
    const int my = bgStyle_ == oxbsCropped ? gEdgeY : bgStyle_ == oxbsCropShadow ? 5 : 0;
    SyncGeometrySizes();
    const double z = geo_.FitZoom(geo_.FrameWidth(), geo_.FrameHeight(), mx, my);
    if (z > 0) SetZoom(z);
}

void TOrnelView::ZoomSelection() {
    if (!Selected()) return;
    const int x1 = sel_.X1(), y1 = sel_.Y1(), x2 = sel_.X2(), y2 = sel_.Y2();
    LockPaint();
    DeSelect();
    const double w = x2 - x1 + 1, h = y2 - y1 + 1;
    SyncGeometrySizes();
    SetZoom(std::min(geo_.FrameHeight() / (h / 100), geo_.FrameWidth() / (w / 100)));
    const double f = geo_.Zoom() / 100;
    SetViewXY(std::int64_t(x1 * f) - ((geo_.ClientWidth() - std::int64_t(w * f)) / 2),
              std::int64_t(y1 * f) - ((geo_.ClientHeight() - std::int64_t(h * f)) / 2));
    UnLockPaint();
}

void TOrnelView::SetViewXY(std::int64_t x, std::int64_t y) {
    if (x == geo_.ViewX() && y == geo_.ViewY()) return;
    ArmFilterDelay();
    SyncGeometrySizes();
    if (!geo_.SetViewXY(x, y)) return;
    geo_.Recompute();
    geo_.ComputeSource();
    bufferStale_ = true;
    viewport()->update();
    ViewChange(0);
    updatingBars_ = true;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) horizontalScrollBar()->setValue(geo_.ViewX());
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) verticalScrollBar()->setValue(geo_.ViewY());
    updatingBars_ = false;
}

int TOrnelView::GetIdealComponentWidth() const {
    int w = int(bitmap_->Width() / 100.0 * geo_.Zoom()) + 1;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) w += width() - viewport()->width();
    return w;
}
int TOrnelView::GetIdealComponentHeight() const {
    int h = int(bitmap_->Height() / 100.0 * geo_.Zoom()) + 1;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) h += height() - viewport()->height();
    return h;
}

// ---- properties -----------------------------------------------------------------------------

void TOrnelView::SetCenter(bool c) {
    if (c == geo_.Center()) return;
    geo_.SetCenter(c);
    Update();
}
void TOrnelView::SetZoomFilter(TResampleFilter f) {
    if (f == zoomFilter_) return;
    zoomFilter_ = f;
    Update();
}
void TOrnelView::SetScrollBars(TOXScrollBars s) {
    scrollBars_ = s;
    Update();
}
void TOrnelView::SetScrollBarsAlwaysVisible(bool v) {
    barsAlwaysVisible_ = v;
    Update();
}
void TOrnelView::SetDisplayGrid(bool v) {
    displayGrid_ = v;
    Update();
}
void TOrnelView::SetAutoFit(bool v) {
    autoFit_ = v;
    Update();
}
void TOrnelView::SetBackgroundStyle(TOXBackgroundStyle s) {
    bgStyle_ = s;
    Update();
}
void TOrnelView::SetSelectionOptions(TOXSelectionOptions o) {
    selOptions_ = o;
    Update();
}
void TOrnelView::SaveCursor(int number) {
    QApplication::setOverrideCursor(OXCursor(number));
    ++savedCursors_;
}

void TOrnelView::RestoreCursor() {
    if (savedCursors_ == 0) return;
    --savedCursors_;
    QApplication::restoreOverrideCursor();
}

void TOrnelView::SetCursor(int number) {
    cursor_ = number;
    viewport()->setCursor(OXCursor(number));
}

void TOrnelView::SetMouseInteract(TOXMouseInteract m) {
    const TOXMouseInteract added = m & ~mouseInteract_;
    static const TOXMouseInteractItems order[] = {miScroll,     miSelect, miSelectPolygon,  miSelectCircle,
                                                  miSelectZoom, miZoom,   miSelectMagicWand};
    for (TOXMouseInteractItems item : order) {
        if (!(added & item)) continue;
        TOXMouseInteract keep = 0;
        switch (item) {
            case miScroll:
            case miSelect:
            case miSelectZoom:
                keep = miZoom;
                break;
            case miZoom:
                keep = miScroll | miSelect | miSelectZoom;
                break;
            default:
                keep = 0;
                break;
        }
        m &= TOXMouseInteract(item) | keep;
        break;
    }
    if ((mouseInteract_ & miSelectPolygon) && drawingPolygon_) {
        sel_.RemoveLastPoint();
        EndSelect();
        drawingPolygon_ = false;
        bandVisible_ = false;
        viewport()->update();
    }
    mouseInteract_ = m;
}

// ---- painting ---------------------------------------------------------------------------------

int TOrnelView::UnLockPaint() {
    if (paintLock_ > 0) --paintLock_;
    if (paintLock_ == 0) Update();
    return paintLock_;
}
int TOrnelView::NPUnLockPaint() {
    if (paintLock_ > 0) --paintLock_;
    return paintLock_;
}

bool TOrnelView::IsFilterActive() const {
    return zoomFilter_ != rfNone && !mouseFilterOff_ && filterDelay_ < 1 && geo_.Zoom() != 100;
}

void TOrnelView::PaintBuffer(TBitmap& target) {
    SyncGeometrySizes();
    geo_.Recompute();
    geo_.ComputeSource();
    TOXViewPaint p;
    p.Style = bgStyle_;
    p.Background = GetBackground();
    p.Grid = displayGrid_;
    if ((selOptions_ & oxsoFilled) && visibleSel_ && Selected()) p.InvertMask = &mask_;
    TBitmap filtered;
    if (IsFilterActive() && !bitmap_->Empty() && geo_.SourceWidth() > 0 && geo_.SourceHeight() > 0 &&
        geo_.ShownWidth() > 0 && geo_.ShownHeight() > 0) {
        // Only the visible source rectangle is resampled: the bitmap itself
        // when that is all of it, else a copy of the rectangle.
        const TRect src{geo_.SourceLeft(), geo_.SourceTop(), geo_.SourceLeft() + geo_.SourceWidth(),
                        geo_.SourceTop() + geo_.SourceHeight()};
        const bool whole = src == TRect{0, 0, bitmap_->Width(), bitmap_->Height()} && bitmap_->PixelFormat() == pf24bit;
        TBitmap part;
        if (!whole) {
            part.Allocate(src.Width(), src.Height(), pf24bit, false);
            OXStretchNearest(*bitmap_, src, part, TRect{0, 0, part.Width(), part.Height()});
        }
        filtered.Allocate(geo_.ShownWidth(), geo_.ShownHeight(), pf24bit, false);
        _Resample(whole ? *bitmap_ : part, filtered, zoomFilter_);
        p.Filtered = &filtered;
    }
    OXPaintView(target, *bitmap_, geo_, p);
}

const TBitmap& TOrnelView::ClientPicture() {
    const int w = std::max(viewport()->width(), 0), h = std::max(viewport()->height(), 0);
    if (back_.Width() != w || back_.Height() != h || back_.PixelFormat() != pf32bit) {
        back_.Allocate(w, h, pf32bit, false);
        bufferStale_ = true;
    }
    if (bufferStale_ || !doubleBuffer_) {
        if (w > 0 && h > 0) PaintBuffer(back_);
        bufferStale_ = false;
    }
    return back_;
}

void TOrnelView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    // While paint is locked the last picture stays on screen.
    if (paintLock_ == 0 || back_.Empty()) ClientPicture();
    const QImage img = OXWrapBitmap(back_);
    if (!img.isNull()) p.drawImage(0, 0, img);
    DrawOutline(p);
}

void TOrnelView::DrawDashed(QPainter& p, const TOXSelection& list, bool closeLast, int phase, TColor c1, TColor c2) {
    std::vector<TOXPoint64> pts;
    pts.reserve(list.Points().size());
    for (const TPoint& q : list.Points()) {
        if (TOXSelection::IsSeparator(q))
            pts.push_back({0, 0, true});
        else
            pts.push_back({geo_.XBmp2Scr(q.x), geo_.YBmp2Scr(q.y), false});
    }
    QPolygon one, two;
    OXDashedOutline(pts, closeLast, phase, TRect{0, 0, viewport()->width(), viewport()->height()},
                    [&](int x, int y, bool first) { (first ? one : two) << QPoint(x, y); });
    p.setPen(QCol(c1));
    p.drawPoints(one);
    p.setPen(QCol(c2));
    p.drawPoints(two);
}

void TOrnelView::DrawOutline(QPainter& p) {
    for (const auto& a : anims_)
        if (a->Visible && !a->Points.Empty()) DrawDashed(p, a->Points, true, a->Phase, a->Color1, a->Color2);
    if (!visibleSel_ || sel_.Empty()) return;
    DrawDashed(p, sel_, !drawingPolygon_, phase_, SelColor1, SelColor2);
    if ((selOptions_ & oxsoSizeable) && sel_.IsSingleRectangle() && !draggingRect_) {
        for (const TPoint& q : sel_.Points()) {
            const QRect r(XBmp2Scr(q.x) - 3, YBmp2Scr(q.y) - 3, 7, 7);
            p.fillRect(r, QCol(SelColor2));
            p.setPen(QCol(SelColor1));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    if (drawingPolygon_ && bandVisible_ && !sel_.Empty()) {
        const TPoint last = sel_.Points().back();
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.setPen(Qt::black);
        p.drawLine(XBmp2Scr(last.x), YBmp2Scr(last.y), bandPt_.x, bandPt_.y);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void TOrnelView::AnimationTick(bool fromTimer) {
    if (fromTimer && (selOptions_ & oxsoAnimated) && !AnyDrag()) phase_ = (phase_ + 1) % 6;
    bool anyAnim = false;
    for (const auto& a : anims_) {
        if (fromTimer && a->Animated && !AnyDrag()) a->Phase = (a->Phase + 1) % 6;
        anyAnim = anyAnim || (a->Visible && !a->Points.Empty());
    }
    if ((visibleSel_ && !sel_.Empty()) || anyAnim) viewport()->update();
    if (filterDelay_ > 0 && --filterDelay_ == 0) Update();
}

void TOrnelView::PaintTo(TCanvas& canvas) {
    TBitmap pic;
    pic.Allocate(std::max(viewport()->width(), 1), std::max(viewport()->height(), 1), pf24bit, false);
    PaintBuffer(pic);
    canvas.StretchDraw(TRect{0, 0, pic.Width(), pic.Height()}, pic);
}

void TOrnelView::DrawTo(TCanvas& canvas) {
    if (bitmap_->Height() < 1 || geo_.ZoomedWidth() == 0 || geo_.ZoomedHeight() == 0) return;
    const int bw = bitmap_->Width(), bh = bitmap_->Height();
    const double rx = double(bw) / geo_.ZoomedWidth(), ry = double(bh) / geo_.ZoomedHeight();
    // The source rectangle is held inside the bitmap.
    const int l = int(std::clamp<std::int64_t>(OXRoundEven(rx * geo_.ViewX()), 0, bw - 1));
    const int t = int(std::clamp<std::int64_t>(OXRoundEven(ry * geo_.ViewY()), 0, bh - 1));
    const int w = int(std::clamp<std::int64_t>(OXRoundEven(rx * geo_.ShownWidth()), 1, bw - l));
    const int h = int(std::clamp<std::int64_t>(OXRoundEven(ry * geo_.ShownHeight()), 1, bh - t));
    TBitmap part;
    part.Allocate(w, h, pf24bit, false);
    OXStretchNearest(*bitmap_, TRect{l, t, l + w, t + h}, part, TRect{0, 0, w, h});
    if (zoomFilter_ == rfNone || geo_.Zoom() == 100) {
        canvas.StretchDraw(TRect{0, 0, geo_.ShownWidth(), geo_.ShownHeight()}, part);
    } else {
        TBitmap out;
        out.Allocate(std::max(geo_.ShownWidth(), 1), std::max(geo_.ShownHeight(), 1), pf24bit, false);
        _Resample(part, out, zoomFilter_);
        canvas.StretchDraw(TRect{0, 0, out.Width(), out.Height()}, out);
    }
}

void TOrnelView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    Update();
}

bool TOrnelView::viewportEvent(QEvent* e) {
    // The view paints every pixel itself.
    if (e->type() == QEvent::Resize) {
        Update();
        return false;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TOrnelView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void TOrnelView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // A release that never came (a context menu, a modal dialog) ends the drag here.
    if (pressed_) {
        if (draggingRect_ || draggingEllipse_ || resizeGrip_ >= 0 || moveGrip_ >= 0) {
            EndSelect();
            if (OnSelectionChange) OnSelectionChange(this);
        }
        EndMouse();
    }
    viewport()->update();
}

// ---- image ------------------------------------------------------------------------------------

void TOrnelView::Clear() {
    if (!bitmap_->Empty()) {
        const TColor c = ColorToRGB(GetBackground());
        for (int y = 0; y < bitmap_->Height(); ++y)
            for (int x = 0; x < bitmap_->Width(); ++x) bitmap_->SetPixel(x, y, c);
    }
    Update();
}

void TOrnelView::Blank() {
    bitmap_->Allocate(1, 1, pf24bit);
    Clear();
}

void TOrnelView::Assign(const TOrnelView* source) {
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    OXCopyBitmap(*source->bitmap_, *bitmap_);
    TOXView::SetBackground(source->GetBackground());
    TOXView::SetDPI(source->GetDpiX(), source->GetDpiY());
    Update();
    ImageChange();
}

void TOrnelView::Assign(const TBitmap* source) {
    if (!source) {
        Clear();
        return;
    }
    if (source == bitmap_.get()) return;
    if (source->PixelFormat() == pf24bit || source->PixelFormat() == pf1bit) {
        bitmap_->Assign(*source);
    } else {
        TBitmap converted(*source);
        converted.SetPixelFormat(pf24bit);
        bitmap_->Assign(std::move(converted));
    }
    Update();
    ImageChange();
}

std::vector<std::array<std::uint8_t, 4>> TOrnelView::_CreatePalette() const {
    std::vector<std::array<std::uint8_t, 4>> entries(256, std::array<std::uint8_t, 4>{0, 0, 0, 0});
    if (bitmap_->Empty()) return entries;
    TBitmap source = *bitmap_;
    if (source.PixelFormat() != pf24bit) source.SetPixelFormat(pf24bit);
    TRGB palette[256] = {};
    TOXQuantizer q(source, palette, 256);
    for (int i = 0; i < 256; ++i) entries[std::size_t(i)] = {palette[i].r, palette[i].g, palette[i].b, 0};
    return entries;
}

void TOrnelView::AssignSelTo(TBitmap& dest) {
    // Built aside first, so the destination may be this view's own bitmap.
    TBitmap out;
    if (Selected())
        _CopyBitmapPoly(*bitmap_, out, sel_.X1(), sel_.Y1(), sel_.X2(), sel_.Y2(), sel_.Points().data(), sel_.Count());
    else
        out.Assign(*bitmap_);
    const bool self = &dest == bitmap_.get();
    dest.Assign(std::move(out));
    dest.SetModified(true);
    if (self) {
        Update();
        ImageChange();
    }
}

void TOrnelView::AssignSelTo(TOrnelView* dest) {
    if (!dest) return;
    AssignSelTo(*dest->bitmap_);
    if (dest == this) return;
    dest->TOXView::SetBackground(GetBackground());
    dest->TOXView::SetDPI(GetDpiX(), GetDpiY());
    dest->Update();
    dest->ImageChange();
}

void TOrnelView::CopyFromPolygon(const TBitmap& source, const TPoint* polygon, int count, TPoint point) {
    if (&source == bitmap_.get()) {
        // Read from a copy when source and target are the same bitmap.
        const TBitmap copy(source);
        _CopyPolygonToPoint(copy, polygon, count, point, *bitmap_);
    } else {
        _CopyPolygonToPoint(source, polygon, count, point, *bitmap_);
    }
    Update();
}

void TOrnelView::CopyToPolygon(TBitmap& dest, const TPoint* polygon, int count, TPoint point) const {
    if (&dest == bitmap_.get()) {
        const TBitmap copy(dest);
        _CopyPointToPolygon(copy, polygon, count, point, dest);
    } else {
        _CopyPointToPolygon(*bitmap_, polygon, count, point, dest);
    }
}

// ---- selection editing ---------------------------------------------------------------------

TPoint TOrnelView::ToBitmap(int x, int y, TOXSelectionBase base) const {
    if (base == oxsbBitmap) return {x, y};
    return {geo_.XScr2Bmp(x), geo_.YScr2Bmp(y)};
}

void TOrnelView::Select(int x1, int y1, int x2, int y2, TOXSelOp op) {
    SelectEx(x1, y1, x2, y2, op);
    EndSelect();
}

void TOrnelView::SelectEx(int x1, int y1, int x2, int y2, TOXSelOp op) { SelectExBase(x1, y1, x2, y2, op, selBase_); }

void TOrnelView::SelectExBase(int x1, int y1, int x2, int y2, TOXSelOp op, TOXSelectionBase base) {
    if (x1 == x2 || y1 == y2) return;
    SyncGeometrySizes();
    geo_.ComputeSource();
    TPoint a = ToBitmap(x1, y1, base), b = ToBitmap(x2, y2, base);
    if (base == oxsbClientArea) {
        // The second corner's pixel is included: its far edge.
        ++b.x;
        ++b.y;
    }
    sel_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
    if (!sel_.SetRect(a.x, a.y, b.x, b.y, op)) return;
    hasSelection_ = true;
    visibleSel_ = true;
    viewport()->update();
}

void TOrnelView::AddSelPoint(int x, int y) {
    AddSelPointEx(x, y);
    EndSelect();
}

void TOrnelView::AddSelPointEx(int x, int y) {
    TPoint p = ToBitmap(x, y, selBase_);
    if (selBase_ == oxsbClientArea) p = {std::clamp(p.x, 0, bitmap_->Width()), std::clamp(p.y, 0, bitmap_->Height())};
    sel_.AddPoint(p);
    hasSelection_ = true;
    visibleSel_ = true;
    if (paintLock_ == 0) viewport()->update();
}

void TOrnelView::AddSelBreak() {
    sel_.AddBreak();
    EndSelect();
}

void TOrnelView::EndSelect() {
    sel_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
    sel_.FillMask(mask_);
    if (selOptions_ & oxsoFilled) bufferStale_ = true;
    viewport()->update();
}

void TOrnelView::DeSelect() {
    if (hasSelection_) {
        hasSelection_ = false;
        visibleSel_ = false;
    }
    sel_.Clear();
    EndSelect();
    drawingPolygon_ = draggingRect_ = draggingEllipse_ = false;
    bandVisible_ = false;
    resizeGrip_ = moveGrip_ = -1;
    bufferStale_ = true;
    viewport()->update();
}

void TOrnelView::SelectMagicWand(int x, int y, TOXSelOp op) {
    SyncGeometrySizes();
    geo_.ComputeSource();
    const TPoint p = ToBitmap(x, y, selBase_);
    sel_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
    if (!sel_.MagicWand(*bitmap_, p.x, p.y, MagicWandTolerance, MagicWandDilation, op)) return;
    hasSelection_ = true;
    visibleSel_ = true;
    EndSelect();
}

int TOrnelView::SelectResizeEx(int grip, int x, int y) {
    const TPoint p = ToBitmap(x, y, selBase_);
    grip = sel_.Resize(grip, p.x, p.y);
    viewport()->update();
    return grip;
}

void TOrnelView::SelectMoveEx(int dx, int dy) {
    sel_.Move(dx, dy);
    viewport()->update();
}

// ---- other animated outlines ------------------------------------------------------------

bool TOrnelView::Owns(const TOXAnimPolygon* a) const {
    return a && std::any_of(anims_.begin(), anims_.end(), [a](const auto& p) { return p.get() == a; });
}

TOXAnimPolygon* TOrnelView::AnimPolygonNew(TColor color1, TColor color2, bool sizeable, bool animated) {
    auto a = std::make_unique<TOXAnimPolygon>();
    a->Color1 = color1;
    a->Color2 = color2;
    a->Sizeable = sizeable;
    a->Animated = animated;
    a->Points.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
    anims_.push_back(std::move(a));
    return anims_.back().get();
}

void TOrnelView::AnimPolygonDel(TOXAnimPolygon* a) {
    auto it = std::find_if(anims_.begin(), anims_.end(), [a](const auto& p) { return p.get() == a; });
    if (it == anims_.end()) return;
    anims_.erase(it);
    viewport()->update();
}

void TOrnelView::AnimPolygonClear(TOXAnimPolygon* a) {
    if (!Owns(a)) return;
    a->Points.Clear();
    viewport()->update();
}

void TOrnelView::AnimPolygonAddPtEx(TOXAnimPolygon* a, int x, int y) {
    if (Owns(a)) a->Points.AddPoint({x, y});
}

void TOrnelView::AnimPolygonAddPt(TOXAnimPolygon* a, int x, int y) {
    AnimPolygonAddPtEx(a, x, y);
    viewport()->update();
}

void TOrnelView::AnimPolygonAddBreak(TOXAnimPolygon* a) {
    if (Owns(a)) a->Points.AddBreak();
}

void TOrnelView::AnimPolygonRemoveLast(TOXAnimPolygon* a) {
    if (!Owns(a)) return;
    a->Points.RemoveLastPiece();
    viewport()->update();
}

void TOrnelView::AnimPolygonRemoveLastPoint(TOXAnimPolygon* a) {
    if (!Owns(a)) return;
    a->Points.RemoveLastPoint();
    viewport()->update();
}

void TOrnelView::AnimPolygonMove(TOXAnimPolygon* a, int dx, int dy) {
    if (!Owns(a)) return;
    a->Points.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
    a->Points.Move(dx, dy);
    viewport()->update();
}

// ---- mouse ----------------------------------------------------------------------------------

TPoint TOrnelView::ClampToShown(TPoint p) const {
    return {std::clamp(p.x, geo_.ImageLeft(), geo_.ImageLeft() + geo_.ShownWidth()),
            std::clamp(p.y, geo_.ImageTop(), geo_.ImageTop() + geo_.ShownHeight())};
}

int TOrnelView::ResizingGripAt(int x, int y) const {
    if (!visibleSel_ || !(selOptions_ & oxsoSizeable) || !sel_.IsSingleRectangle() || draggingRect_) return -1;
    const TPoint c[4] = {{XBmp2Scr(sel_.X1()), YBmp2Scr(sel_.Y1())},
                         {XBmp2Scr(sel_.X2()), YBmp2Scr(sel_.Y1())},
                         {XBmp2Scr(sel_.X2()), YBmp2Scr(sel_.Y2())},
                         {XBmp2Scr(sel_.X1()), YBmp2Scr(sel_.Y2())}};
    return OXGripAt(c, x, y);
}

int TOrnelView::MovingGripAt(int x, int y) const {
    if (!visibleSel_ || AnyDrag()) return -1;
    return mask_.IsPointInside(geo_.XScr2Bmp(x), geo_.YScr2Bmp(y)) ? 0 : -1;
}

void TOrnelView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const bool left = e->button() == Qt::LeftButton;
    if (!left && !(mouseInteract_ & miZoom)) return;
    pressed_ = true;
    pressButton_ = e->button();
    leftDown_ = left;
    mouseFilterOff_ = true;
    SyncGeometrySizes();
    geo_.ComputeSource();
    const TPoint p = ClampToShown({int(e->position().x()), int(e->position().y())});
    pressPt_ = lastPt_ = prevPt_ = p;
    pressViewX_ = geo_.ViewX();
    pressViewY_ = geo_.ViewY();
    pressCount_ = sel_.Count();
    selMoved_ = false;
    dragMods_ = e->modifiers();
    // Only the left button starts drags and grips.
    if (!left) return;
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    if (mouseInteract_ & miSelectPolygon) {
        moveGrip_ = MovingGripAt(p.x, p.y);
        if (moveGrip_ < 0) {
            TPoint q = p;
            if (ctrl && drawingPolygon_ && !sel_.Empty())
                q = OXSnapPoint(XBmp2Scr(sel_.Points().back().x), YBmp2Scr(sel_.Points().back().y), q.x, q.y);
            if (!drawingPolygon_) {
                if (shift)
                    sel_.AddBreak();
                else
                    DeSelect();
            }
            const TPoint b = ToBitmap(q.x, q.y, oxsbClientArea);
            sel_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
            sel_.AddPoint({std::clamp(b.x, 0, bitmap_->Width()), std::clamp(b.y, 0, bitmap_->Height())});
            hasSelection_ = visibleSel_ = true;
            drawingPolygon_ = true;
            bandPt_ = q;
            bandVisible_ = true;
            viewport()->update();
            if (OnSelectionChanging) OnSelectionChanging(this);
        }
    } else if (mouseInteract_ & (miSelect | miSelectZoom)) {
        resizeGrip_ = ResizingGripAt(p.x, p.y);
        moveGrip_ = resizeGrip_ < 0 ? MovingGripAt(p.x, p.y) : -1;
        if (resizeGrip_ < 0 && moveGrip_ < 0) {
            draggingRect_ = true;
            if (OnSelectionChanging) OnSelectionChanging(this);
        }
    } else if (mouseInteract_ & miSelectCircle) {
        moveGrip_ = MovingGripAt(p.x, p.y);
        if (moveGrip_ < 0) {
            draggingEllipse_ = true;
            visibleSel_ = true;
            if (OnSelectionChanging) OnSelectionChanging(this);
        }
    } else if (mouseInteract_ & miSelectMagicWand) {
        moveGrip_ = MovingGripAt(p.x, p.y);
    }
}

void TOrnelView::DragTo(TPoint raw, Qt::KeyboardModifiers mods) {
    const TPoint p = ClampToShown(raw);
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    bool scrollable = false;
    if (mouseInteract_ & miScroll) {
        SetViewXY(std::int64_t(pressViewX_) + pressPt_.x - raw.x, std::int64_t(pressViewY_) + pressPt_.y - raw.y);
    } else if (resizeGrip_ >= 0) {
        scrollable = true;
        resizeGrip_ = sel_.Resize(resizeGrip_, geo_.XScr2Bmp(p.x), geo_.YScr2Bmp(p.y));
        viewport()->update();
        if (OnSelectionChanging) OnSelectionChanging(this);
    } else if (moveGrip_ >= 0) {
        scrollable = true;
        SelectMoveEx(geo_.XScr2Bmp(p.x) - geo_.XScr2Bmp(prevPt_.x), geo_.YScr2Bmp(p.y) - geo_.YScr2Bmp(prevPt_.y));
        selMoved_ = true;
        if (OnSelectionChanging) OnSelectionChanging(this);
    } else if (draggingRect_) {
        scrollable = true;
        TOXSelOp op = oxspSet;
        if (shift) {
            if (sel_.Count() != pressCount_) sel_.Truncate(pressCount_);
            op = oxspAdd;
        }
        SelectExBase(pressPt_.x, pressPt_.y, p.x, p.y, op, oxsbClientArea);
        if (OnSelectionChanging) OnSelectionChanging(this);
    } else if (drawingPolygon_) {
        scrollable = true;
        const TPoint b = ToBitmap(p.x, p.y, oxsbClientArea);
        sel_.AddPoint(b);
        bandPt_ = p;
        viewport()->update();
        if (OnSelectionChanging) OnSelectionChanging(this);
    } else if (draggingEllipse_) {
        scrollable = true;
        if (shift) {
            if (sel_.Count() != pressCount_) sel_.Truncate(pressCount_);
            sel_.AddBreak();
        } else {
            sel_.Clear();
        }
        sel_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
        for (const TPoint& q : OXEllipsePoints(pressPt_.x, pressPt_.y, p.x, p.y, ctrl)) {
            const TPoint b = ToBitmap(q.x, q.y, oxsbClientArea);
            sel_.AddPoint({std::clamp(b.x, 0, bitmap_->Width()), std::clamp(b.y, 0, bitmap_->Height())});
        }
        hasSelection_ = true;
        viewport()->update();
        if (OnSelectionChanging) OnSelectionChanging(this);
    }
    prevPt_ = p;
    lastPt_ = raw;
    // Outside the shown image a drag scrolls the view, one step per timer tick.
    const bool outside = raw.x < geo_.ImageLeft() || raw.x >= geo_.ImageLeft() + geo_.ShownWidth() ||
                         raw.y < geo_.ImageTop() || raw.y >= geo_.ImageTop() + geo_.ShownHeight();
    if (scrollable && outside) {
        if (!autoScroll_.isActive()) autoScroll_.start();
    } else {
        autoScroll_.stop();
    }
}

void TOrnelView::AutoScrollStep() {
    if (!pressed_ || !leftDown_) {
        autoScroll_.stop();
        return;
    }
    const TPoint r = lastPt_;
    const int il = geo_.ImageLeft(), it = geo_.ImageTop();
    const int dx = r.x < il ? r.x - il : r.x > il + geo_.ShownWidth() - 1 ? r.x - (il + geo_.ShownWidth() - 1) : 0;
    const int dy = r.y < it ? r.y - it : r.y > it + geo_.ShownHeight() - 1 ? r.y - (it + geo_.ShownHeight() - 1) : 0;
    if (dx == 0 && dy == 0) {
        autoScroll_.stop();
        return;
    }
    const int ox = geo_.ViewX(), oy = geo_.ViewY();
    SetViewXY(std::int64_t(ox) + dx, std::int64_t(oy) + dy);
    const int mx = geo_.ViewX() - ox, my = geo_.ViewY() - oy;
    if (mx == 0 && my == 0) {
        autoScroll_.stop();
        return;
    }
    // The press point stays on its bitmap pixel; the drag continues from the pointer.
    pressPt_.x -= mx;
    pressPt_.y -= my;
    prevPt_.x -= mx;
    prevPt_.y -= my;
    DragTo(lastPt_, dragMods_);
}

void TOrnelView::UpdateHoverCursor(TPoint p) {
    if (!(mouseInteract_ & (miSelect | miSelectZoom | miSelectPolygon | miSelectCircle | miSelectMagicWand))) return;
    static const int gripCursor[8] = {1786, 1788, 1786, 1788, 1789, 1789, 1787, 1787};
    const int g = (mouseInteract_ & (miSelect | miSelectZoom)) ? ResizingGripAt(p.x, p.y) : -1;
    if (g >= 0)
        viewport()->setCursor(OXCursor(gripCursor[g]));
    else if (MovingGripAt(p.x, p.y) >= 0)
        viewport()->setCursor(OXCursor(1790));
    else
        viewport()->setCursor(OXCursor(cursor_));
}

void TOrnelView::mouseMoveEvent(QMouseEvent* e) {
    const TPoint raw{int(e->position().x()), int(e->position().y())};
    if (pressed_ && leftDown_ && (e->buttons() & Qt::LeftButton)) {
        dragMods_ = e->modifiers();
        DragTo(raw, e->modifiers());
    } else if (drawingPolygon_) {
        TPoint q = raw;
        if ((e->modifiers() & Qt::ControlModifier) && !sel_.Empty())
            q = OXSnapPoint(XBmp2Scr(sel_.Points().back().x), YBmp2Scr(sel_.Points().back().y), q.x, q.y);
        bandPt_ = q;
        bandVisible_ = true;
        viewport()->update();
        if (OnSelectionChanging) OnSelectionChanging(this);
    } else {
        UpdateHoverCursor(raw);
    }
    if (OnMouseInSel && mask_.IsPointInside(geo_.XScr2Bmp(raw.x), geo_.YScr2Bmp(raw.y))) OnMouseInSel(this);
    prevPt_ = ClampToShown(raw);
}

void TOrnelView::EndMouse() {
    autoScroll_.stop();
    draggingRect_ = draggingEllipse_ = false;
    resizeGrip_ = moveGrip_ = -1;
    pressed_ = leftDown_ = false;
    selMoved_ = false;
    if (mouseFilterOff_) {
        mouseFilterOff_ = false;
        if (zoomFilter_ != rfNone) Update();
    }
}

void TOrnelView::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const TPoint raw{int(e->position().x()), int(e->position().y())};
    const TPoint p = ClampToShown(raw);
    const bool left = e->button() == Qt::LeftButton && pressButton_ == Qt::LeftButton;
    auto changed = [&] {
        if (OnSelectionChange) OnSelectionChange(this);
    };
    if ((mouseInteract_ & miZoom) && p == pressPt_ && e->button() == pressButton_ &&
        (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) && !draggingRect_ && resizeGrip_ < 0 &&
        moveGrip_ < 0) {
        const double z = e->button() == Qt::LeftButton ? OXZoomInStep(geo_.Zoom()) : OXZoomOutStep(geo_.Zoom());
        ZoomAt(p.x, p.y, z);
    } else if (left && (mouseInteract_ & miScroll)) {
        SetViewXY(std::int64_t(pressViewX_) + pressPt_.x - raw.x, std::int64_t(pressViewY_) + pressPt_.y - raw.y);
    } else if (left && (mouseInteract_ & miSelectZoom)) {
        draggingRect_ = false;
        ZoomSelection();
    } else if (left && (mouseInteract_ & miSelect)) {
        if (draggingRect_ || resizeGrip_ >= 0 || moveGrip_ >= 0) EndSelect();
        changed();
    } else if (left && (mouseInteract_ & miSelectCircle)) {
        if (draggingEllipse_ || selMoved_) EndSelect();
        changed();
    } else if (left && (mouseInteract_ & miSelectPolygon)) {
        if (selMoved_) {
            EndSelect();
            changed();
        }
    } else if (left && (mouseInteract_ & miSelectMagicWand)) {
        if (!selMoved_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            SyncGeometrySizes();
            geo_.ComputeSource();
            const TPoint b = ToBitmap(p.x, p.y, oxsbClientArea);
            sel_.SetBitmapSize(bitmap_->Width(), bitmap_->Height());
            if (sel_.MagicWand(*bitmap_, b.x, b.y, MagicWandTolerance, MagicWandDilation,
                               (e->modifiers() & Qt::ShiftModifier) ? oxspAdd : oxspSet)) {
                hasSelection_ = visibleSel_ = true;
                EndSelect();
            }
            QApplication::restoreOverrideCursor();
        } else {
            EndSelect();
        }
        changed();
    }
    EndMouse();
    viewport()->update();
}

void TOrnelView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (drawingPolygon_ && e->button() == Qt::LeftButton) {
        // The second click of a double click adds no point; the polygon ends.
        drawingPolygon_ = false;
        bandVisible_ = false;
        EndSelect();
        if (OnSelectionChange) OnSelectionChange(this);
        return;
    }
    mousePressEvent(e);
}

void TOrnelView::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    const int delta = d.y() != 0 ? d.y() : d.x();
    const int notches = wheel_.Add(delta);
    for (int i = 0; i < std::abs(notches); ++i) {
        const TOXWheelResult r = OXWheelNotch(geo_, MouseWheelParams, notches > 0);
        if (r.zoom) SetZoom(r.newZoom);
        if (r.scroll) SetViewY(int(std::clamp<std::int64_t>(r.newViewY, INT32_MIN, INT32_MAX)));
    }
    e->accept();
}

}  // namespace ornel
