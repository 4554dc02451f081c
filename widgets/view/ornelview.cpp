// The image view widget: geometry and scroll bars, painting, the delayed
// zoom filter, and the shell that hands the mouse to the active tool and
// paints the overlays over the picture.
#include "widgets/view/ornelview.h"

#include <QApplication>
#include <QKeyEvent>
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

// The other animated outlines (AnimPolygonNew), each closed, in its own colours.
class TAnimOutlines : public TOXViewOverlay {
public:
    // Holds a reference to the host's own vector rather than a copy, so polygons added or deleted
    // later are seen at once. The vector is declared earlier in Impl, so it is built before this
    // overlay and destroyed after it.
    explicit TAnimOutlines(const std::vector<std::unique_ptr<TOXAnimPolygon>>& list) : list_(list) {}
    // Each visible polygon with points is drawn closed, dashed at its own phase in its two
    // colours, through the view geometry so it follows zoom and scroll.
    void Paint(TOXToolHost& h, TCanvas& canvas) override {
        for (const auto& a : list_)
            if (a->Visible && !a->Points.Empty())
                OXPaintDashedOutline(canvas, h.Geometry(), a->Points, true, a->Phase, a->Color1, a->Color2);
    }
    // Returns whether anything is shown, so the caller repaints on every tick while any outline is
    // visible, animated or not.
    bool Tick(TOXToolHost& h, bool fromTimer) override {
        const TOXViewTool* tool = h.ActiveTool();
        bool shown = false;
        for (const auto& a : list_) {
            // Only timer ticks advance the dash phase, cycling through six steps (phase 5 goes
            // back to 0). The phase is frozen while the active tool drags, so the outlines stand
            // still under the pointer.
            if (fromTimer && a->Animated && !(tool && tool->Dragging())) a->Phase = (a->Phase + 1) % 6;
            // Visibility is gathered for every polygon, whether or not it animates.
            shown = shown || (a->Visible && !a->Points.Empty());
        }
        return shown;
    }

private:
    const std::vector<std::unique_ptr<TOXAnimPolygon>>& list_;
};

// Only the keyboard part of the state is mapped here. Button bits such as oxssLeft are added by
// the callers (DragTo) where they apply.
TOXShiftState ShiftOf(Qt::KeyboardModifiers m) {
    TOXShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= oxssShift;
    if (m & Qt::ControlModifier) s |= oxssCtrl;
    if (m & Qt::AltModifier) s |= oxssAlt;
    return s;
}

// Any other button maps to oxmbNone; the active tool's Accepts decides whether that is ignored.
TOXMouseButton ButtonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return oxmbLeft;
        case Qt::RightButton:
            return oxmbRight;
        case Qt::MiddleButton:
            return oxmbMiddle;
        default:
            return oxmbNone;
    }
}

}  // namespace

// The view's state, and the host its tools work through.
struct TOrnelView::Impl final : TOXToolHost {
    // animOutlines binds to anims, which is declared earlier and so already built. The overlay
    // list starts with the other outlines and then the selection outline, so the selection paints
    // over them and added overlays paint over both.
    explicit Impl(TOrnelView* view) : q(view), animOutlines(anims), overlays{&animOutlines, &outline} {}

    TOrnelView* q;
    // Kept behind a pointer so GetBitmap hands out a stable address; Assign, AssignSelTo and
    // CopyFromPolygon compare against that address to detect self-copies.
    std::unique_ptr<TBitmap> bitmap;
    // The cached client-sized 32-bit picture that paintEvent draws. ClientPicture rebuilds it when
    // bufferStale is set, when the viewport size changes, or always when doubleBuffer is off.
    TBitmap back;
    TOXViewGeometry geo;
    TOXSelection sel;
    TOXMask mask;
    QTimer timer;
    QTimer autoScroll;
    std::vector<std::unique_ptr<TOXAnimPolygon>> anims;

    // rfNone paints nearest pixels only; any other filter resamples the shown part of the image
    // (see PaintBuffer).
    TResampleFilter zoomFilter = rfNone;
    bool delayZoomFilter = true;
    TOXScrollBars scrollBars = ssNone;
    bool barsAlwaysVisible = false;
    bool displayGrid = false;
    bool autoFit = false;
    TOXBackgroundStyle bgStyle = oxbsSolid;
    bool doubleBuffer = true;
    TOXSelectionOptions selOptions = oxsoAnimated | oxsoSizeable | oxsoMoveable;
    TOXMouseInteract mouseInteract = 0;
    TOXSelectionBase selBase = oxsbClientArea;
    // The cursor number that SetCursor stored, reused whenever a tool answers oxcrNormal.
    int cursor = 1785;
    int savedCursors = 0;  // SaveCursor calls not yet restored

    // A nesting count: LockPaint raises it; UnLockPaint lowers it and calls Update when it reaches
    // 0.
    int paintLock = 0;
    bool bufferStale = true;
    // Animation timer ticks left before the zoom filter is used again; IsFilterActive needs it
    // below 1.
    int filterDelay = 0;
    // Start at −1 so the first Update always treats the bitmap size as new and sizes the selection
    // and the mask.
    int lastBw = -1, lastBh = -1;
    // Set while this code itself writes the scroll bars, so their valueChanged signals do not loop
    // back into SetViewXY.
    bool updatingBars = false;
    // Update can reach itself again: changing a scroll bar policy resizes the viewport, and that
    // Resize calls Update. This flag stops the second call.
    bool inUpdate = false;

    // The selection's state; the list and the mask are above.
    bool hasSelection = false;
    // Whether the selection outline is drawn. It can be set without hasSelection, for example
    // while a tool is still building the shape.
    bool visibleSel = false;

    // Overlays in painting order: the other outlines, the selection's, then those added.
    TAnimOutlines animOutlines;
    TOXSelectionOutline outline;
    std::vector<TOXViewOverlay*> overlays;

    // One tool per mouse mode; a tool set from outside takes their place.
    TOXZoomTool zoomTool;
    // These built-in tools are owned by the view and chosen by ModeTool from mouseInteract.
    TOXScrollTool scrollTool;
    TOXRectSelectTool rectTool{false};
    TOXRectSelectTool rectZoomTool{true};
    TOXPolygonSelectTool polygonTool;
    TOXEllipseSelectTool ellipseTool;
    TOXMagicWandTool wandTool;
    // Not owned. While it is non-null it replaces every mode tool.
    TOXViewTool* customTool = nullptr;

    // The press being handled.
    bool pressed = false;
    bool leftDown = false;
    // Modifier keys of the current drag, refreshed on each move and reused by the auto-scroll
    // steps, which have no event of their own.
    TOXShiftState dragShift = 0;
    // Last pointer position in client pixels. AutoScrollStep measures from it how far the pointer
    // lies outside the image.
    TPoint lastPt;
    // Mouse interaction draws unfiltered without touching ZoomFilter; a lost
    // release (a menu, a modal dialog) clears this on focus-out.
    bool mouseFilterOff = false;
    // Collects wheel deltas and releases them as whole notches in wheelEvent.
    TOXWheelAccumulator wheel;

    // ---- helpers of the widget ----
    void ViewChange(int kind);
    void SyncGeometrySizes();
    void UpdateScrollBars();
    void OnBarAction(bool horizontal, int action);
    void ArmFilterDelay();
    void PaintBuffer(TBitmap& target);
    TBitmap alpha;  // the picture's transparency (8-bit), empty when none
    TColor alphaBase = 0;
    bool Owns(const TOXAnimPolygon* a) const;
    TPoint ToBitmap(int x, int y, TOXSelectionBase base) const;
    // Geometry current for an event: sizes and the source rectangle.
    void Refresh() {
        // Every tool event goes through this, so the tools see the current sizes and source
        // rectangle even after a resize that no Update has handled yet.
        SyncGeometrySizes();
        geo.ComputeSource();
    }
    // The tool of a set of MouseInteract modes (null for none).
    TOXViewTool* ModeTool(TOXMouseInteract m) {
        // When several mode bits are set, the first match wins in this order: scroll, polygon,
        // rectangle, rectangle-zoom, ellipse, magic wand. For example, miSelect|miSelectCircle
        // gives rectTool.
        TOXViewTool* primary = nullptr;
        if (m & miScroll)
            primary = &scrollTool;
        else if (m & miSelectPolygon)
            primary = &polygonTool;
        else if (m & miSelect)
            primary = &rectTool;
        else if (m & miSelectZoom)
            primary = &rectZoomTool;
        else if (m & miSelectCircle)
            primary = &ellipseTool;
        else if (m & miSelectMagicWand)
            primary = &wandTool;
        // Without miZoom the primary tool, or null, is returned as it is.
        if (!(m & miZoom)) return primary;
        // With miZoom the zoom tool wraps the primary. The primary may be null when miZoom is the
        // only bit, so miZoom|miSelect gives zoomTool with rectTool inside.
        zoomTool.SetInner(primary);
        return &zoomTool;
    }
    // ModeTool rewires zoomTool on each call, which is why the const accessor casts const away. A
    // custom tool always takes precedence.
    TOXViewTool* Tool() const { return customTool ? customTool : const_cast<Impl*>(this)->ModeTool(mouseInteract); }
    void DragTo(TPoint raw, TOXShiftState shift);
    void AutoScrollStep();
    void EndMouse();

    // ---- TOXToolHost ----
    const TOXViewGeometry& Geometry() const override { return geo; }
    const TBitmap& Bitmap() const override { return *bitmap; }
    TOXSelection& Selection() override { return sel; }
    const TOXMask& Mask() const override { return mask; }
    TOXSelectionOptions SelectionOptions() const override { return selOptions; }
    bool SelectionVisible() const override { return visibleSel; }
    TColor SelectionColor1() const override { return q->SelColor1; }
    TColor SelectionColor2() const override { return q->SelColor2; }
    int MagicWandTolerance() const override { return q->MagicWandTolerance; }
    bool MagicWandDilation() const override { return q->MagicWandDilation; }
    const TOXViewTool* ActiveTool() const override { return Tool(); }
    // Showing the selection never clears hasSelection. Only DeSelect does that.
    void ShowSelection(bool exists) override {
        visibleSel = true;
        if (exists) hasSelection = true;
    }
    void EndSelect() override { q->EndSelect(); }
    void DeSelect() override { q->DeSelect(); }
    void SetViewXY(std::int64_t x, std::int64_t y) override { q->SetViewXY(x, y); }
    void ZoomAt(int x, int y, double zoom) override { q->ZoomAt(x, y, zoom); }
    void ZoomSelection() override { q->ZoomSelection(); }
    // Only schedules a viewport repaint and leaves bufferStale alone, so the cached picture is
    // reused and just the overlays and tool drawing are redone.
    void Repaint() override { q->viewport()->update(); }
    // Pushes or pops an application-wide override cursor, so a tool must pair its busy and
    // not-busy calls.
    void SetBusy(bool busy) override {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void SelectionChanging() override {
        if (q->OnSelectionChanging) q->OnSelectionChanging(q);
    }
    void SelectionChange() override {
        if (q->OnSelectionChange) q->OnSelectionChange(q);
    }
};

// ---- the widget's helpers ---------------------------------------------------------------

void TOrnelView::Impl::ViewChange(int kind) {
    // Callers in this file pass 1 after a zoom change and 0 after an origin or geometry change.
    if (q->OnViewChange) q->OnViewChange(q, kind);
}

// The order matches what the geometry needs before Recompute: image size, then the viewport
// (client) size, then the frame size.
void TOrnelView::Impl::SyncGeometrySizes() {
    geo.SetBitmapSize(bitmap->Width(), bitmap->Height());
    geo.SetClientSize(q->viewport()->width(), q->viewport()->height());
    // Inside the frame: the client plus the room the scroll bars take.
    geo.SetFrameSize(q->contentsRect().width(), q->contentsRect().height());
}

// Sets both bars and their policies from the geometry, then leaves the geometry recomputed for the
// final client size.
void TOrnelView::Impl::UpdateScrollBars() {
    // Showing or hiding a bar changes the client; run again until it settles.
    for (int round = 0; round < 3; ++round) {
        SyncGeometrySizes();
        // Compared after the bars are set, to see whether showing or hiding a bar resized the
        // viewport.
        const QSize before = q->viewport()->size();
        if (geo.Recompute()) ViewChange(0);
        int mx, my;
        geo.MaxViewXY(mx, my);
        // setRange and setValue below emit valueChanged; this guard keeps those signals from
        // moving the view.
        updatingBars = true;
        // A bar whose direction is not enabled is forced off. An enabled bar with nothing to
        // scroll (max below 1) is shown disabled only when barsAlwaysVisible is set. Otherwise it
        // spans 0..max, with the client size as the page step and the zoom factor (at least 1) as
        // the line step.
        auto bar = [&](QScrollBar* b, bool enabled, int max, int page, int value, bool horizontal) {
            const Qt::ScrollBarPolicy off = Qt::ScrollBarAlwaysOff, on = Qt::ScrollBarAlwaysOn;
            Qt::ScrollBarPolicy policy = off;
            if (enabled) {
                if (max < 1) {
                    policy = barsAlwaysVisible ? on : off;
                    b->setRange(0, 0);
                    b->setEnabled(false);
                } else {
                    policy = on;
                    b->setEnabled(true);
                    b->setRange(0, max);
                    b->setPageStep(std::max(page, 1));
                    b->setSingleStep(std::max(int(geo.ZoomFactor()), 1));
                    b->setValue(value);
                }
            }
            // The policy is written only when it differs, since each change relayouts the widget
            // and can resize the viewport.
            if (horizontal) {
                if (q->horizontalScrollBarPolicy() != policy) q->setHorizontalScrollBarPolicy(policy);
            } else if (q->verticalScrollBarPolicy() != policy) {
                q->setVerticalScrollBarPolicy(policy);
            }
        };
        bar(q->horizontalScrollBar(), scrollBars == ssHorizontal || scrollBars == ssBoth, mx, geo.ClientWidth(),
            geo.ViewX(), true);
        bar(q->verticalScrollBar(), scrollBars == ssVertical || scrollBars == ssBoth, my, geo.ClientHeight(),
            geo.ViewY(), false);
        updatingBars = false;
        // Stops once a round leaves the viewport size unchanged. Three rounds cover one bar
        // appearing and then forcing the other.
        if (q->viewport()->size() == before) break;
    }
    // The last round may still have resized the viewport, so the sizes and source rectangle are
    // taken once more after the loop.
    SyncGeometrySizes();
    geo.Recompute();
    geo.ComputeSource();
}

// Turns a bar action into a scroll request. The geometry computes the new origin from the request,
// the slider position and the bar's parameters.
void TOrnelView::Impl::OnBarAction(bool horizontal, int action) {
    QScrollBar* b = horizontal ? q->horizontalScrollBar() : q->verticalScrollBar();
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
            // With TrackThumb off, the thumb is put back at the current origin, so dragging it
            // never moves the view.
            if (!(horizontal ? q->HorzScrollBarParams : q->VertScrollBarParams).TrackThumb) {
                b->setSliderPosition(horizontal ? geo.ViewX() : geo.ViewY());
                return;
            }
            break;
        default:
            return;
    }
    // The slider is clamped into the bar's int range, while SetViewXY receives v itself. The
    // valueChanged this may emit lands on an origin that is already equal, and SetViewXY then
    // returns at once.
    const std::int64_t v = geo.ScrollRequest(horizontal, req, b->sliderPosition(),
                                             horizontal ? q->HorzScrollBarParams : q->VertScrollBarParams);
    b->setSliderPosition(int(std::clamp<std::int64_t>(v, b->minimum(), b->maximum())));
    if (horizontal)
        q->SetViewXY(v, geo.ViewY());
    else
        q->SetViewXY(geo.ViewX(), v);
}

// Arms a delay of two animation ticks (150 ms each) after a zoom or scroll, so quick changes paint
// unfiltered. Nothing is armed at 100%, where no filter applies.
void TOrnelView::Impl::ArmFilterDelay() {
    if (delayZoomFilter && zoomFilter != rfNone && geo.Zoom() != 100) filterDelay = 2;
}

void TOrnelView::Impl::PaintBuffer(TBitmap& target) {
    SyncGeometrySizes();
    geo.Recompute();
    geo.ComputeSource();
    TOXViewPaint p;
    p.Style = bgStyle;
    p.Background = q->GetBackground();
    p.Grid = displayGrid;
    // The alpha plane is passed on only when one was set; an empty TBitmap means the picture is
    // opaque.
    if (!alpha.Empty()) {
        p.Alpha = &alpha;
        p.AlphaBase = alphaBase;
    }
    // The inverted mask is baked into the cached picture, which is why EndSelect marks the buffer
    // stale only for filled selections.
    if ((selOptions & oxsoFilled) && visibleSel && q->Selected()) p.InvertMask = &mask;
    TBitmap filtered;
    // Filtering needs an active filter, a non-empty bitmap and non-empty source and shown
    // rectangles; otherwise OXPaintView gets no filtered picture.
    if (q->IsFilterActive() && !bitmap->Empty() && geo.SourceWidth() > 0 && geo.SourceHeight() > 0 &&
        geo.ShownWidth() > 0 && geo.ShownHeight() > 0) {
        // Only the visible source rectangle is resampled: the bitmap itself
        // when that is all of it, else a copy of the rectangle.
        const TRect src{geo.SourceLeft(), geo.SourceTop(), geo.SourceLeft() + geo.SourceWidth(),
                        geo.SourceTop() + geo.SourceHeight()};
        // The bitmap is resampled directly only when the source rectangle covers all of it and it
        // is already 24-bit.
        const bool whole = src == TRect{0, 0, bitmap->Width(), bitmap->Height()} && bitmap->PixelFormat() == pf24bit;
        TBitmap part;
        if (!whole) {
            // In every other case a same-size nearest copy crops the visible rectangle into a
            // 24-bit bitmap, so the filter only works on what is seen.
            part.Allocate(src.Width(), src.Height(), pf24bit, false);
            OXStretchNearest(*bitmap, src, part, TRect{0, 0, part.Width(), part.Height()});
        }
        // Allocated at the shown size, so _Resample scales the source rectangle exactly to the
        // screen pixels it covers.
        filtered.Allocate(geo.ShownWidth(), geo.ShownHeight(), pf24bit, false);
        _Resample(whole ? *bitmap : part, filtered, zoomFilter);
        p.Filtered = &filtered;
    }
    OXPaintView(target, *bitmap, geo, p);
}

// Lets the AnimPolygon functions ignore null and any pointer that is not in this view's list.
bool TOrnelView::Impl::Owns(const TOXAnimPolygon* a) const {
    return a && std::any_of(anims.begin(), anims.end(), [a](const auto& p) { return p.get() == a; });
}

// With oxsbBitmap the coordinates are already bitmap pixels. Otherwise they are client pixels
// mapped through the current geometry.
TPoint TOrnelView::Impl::ToBitmap(int x, int y, TOXSelectionBase base) const {
    if (base == oxsbBitmap) return {x, y};
    return {geo.XScr2Bmp(x), geo.YScr2Bmp(y)};
}

// The bitmap is created before SetBackground, because that calls Update, which reads the bitmap
// size.
TOrnelView::TOrnelView(QWidget* parent)
    : QAbstractScrollArea(parent), TOXView(nullptr), d_(std::make_unique<Impl>(this)) {
    OXQtInitialize();
    d_->bitmap = std::make_unique<TBitmap>();
    SetBackground(clBtnFace);
    // The base setter is called directly, bypassing this class's override and its fallback for
    // non-positive values.
    TOXView::SetDPI(gSystemDPIX, gSystemDPIY);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both attributes tell Qt not to clear the viewport first, since paintEvent covers it entirely
    // with the cached picture.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    // Tracking gives move events with no button pressed, so tools can update the cursor and
    // OnMouseInSel can fire on hover.
    viewport()->setMouseTracking(true);
    resize(105, 105);
    SetCursor(1785);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { d_->OnBarAction(true, a); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { d_->OnBarAction(false, a); });
    // Value changes the view makes itself are filtered out by updatingBars; only changes from
    // outside move the origin.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!d_->updatingBars) SetViewXY(v, d_->geo.ViewY());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!d_->updatingBars) SetViewXY(d_->geo.ViewX(), v);
    });
    connect(&d_->timer, &QTimer::timeout, this, [this] { AnimationTick(true); });
    // A 150 ms timer drives both the dash animation and the zoom-filter countdown in
    // AnimationTick.
    d_->timer.start(150);
    // The auto-scroll timer is only armed here; DragTo starts it while a drag is outside the
    // image.
    d_->autoScroll.setInterval(40);
    connect(&d_->autoScroll, &QTimer::timeout, this, [this] { d_->AutoScrollStep(); });
    // An empty mask. The first Update sizes it to the bitmap, because lastBw starts at −1.
    d_->mask.AllocateBits(0, 0, 1);
}

TOrnelView::~TOrnelView() {
    // Attached components hear of the end while the bitmap and this object are whole.
    NotifyDestroying();
    // Cursors this view put over the application do not outlive it.
    while (d_->savedCursors > 0) RestoreCursor();
}

// ---- TOXView ------------------------------------------------------------------------------

void TOrnelView::SetBackground(TColor c) {
    // Update marks the cached picture stale so the new colour shows, and ImageChange tells
    // listeners.
    TOXView::SetBackground(c);
    Update();
    ImageChange();
}

// A non-positive value keeps that axis: SetDPI(0, 300) keeps the horizontal DPI and sets the
// vertical one to 300.
void TOrnelView::SetDPI(int x, int y) { TOXView::SetDPI(x > 0 ? x : GetDpiX(), y > 0 ? y : GetDpiY()); }

void TOrnelView::ImageChange() {
    if (OnImageChange) OnImageChange(this);
}

// The geometry maps in 64 bits; the result is clamped into int, so far-off points at high zoom
// saturate instead of wrapping.
int TOrnelView::XBmp2Scr(int x) const {
    return int(std::clamp<std::int64_t>(d_->geo.XBmp2Scr(x), INT32_MIN, INT32_MAX));
}
int TOrnelView::YBmp2Scr(int y) const {
    return int(std::clamp<std::int64_t>(d_->geo.YBmp2Scr(y), INT32_MIN, INT32_MAX));
}

void TOrnelView::Update() {
    if (d_->inUpdate) return;
    d_->inUpdate = true;
    d_->SyncGeometrySizes();
    const int bw = d_->bitmap->Width(), bh = d_->bitmap->Height();
    // Auto-fit leaves a margin that depends on the background style (gEdgeX/gEdgeY when cropped, 5
    // with a shadow) and never drops the zoom below 1 percent.
    if (d_->autoFit && bw > 0 && bh > 0) {
        const int mx = d_->bgStyle == oxbsCropped ? gEdgeX : d_->bgStyle == oxbsCropShadow ? 5 : 0;
        const int my = d_->bgStyle == oxbsCropped ? gEdgeY : d_->bgStyle == oxbsCropShadow ? 5 : 0;
        double z = d_->geo.FitZoom(d_->geo.ClientWidth(), d_->geo.ClientHeight(), mx, my);
        if (z < 1) z = 1;
        if (d_->geo.SetZoomValue(z)) d_->ViewChange(1);
    }
    // A new bitmap size drops the selection and reallocates the mask, since their coordinates no
    // longer match the image.
    if (bw != d_->lastBw || bh != d_->lastBh) {
        d_->lastBw = bw;
        d_->lastBh = bh;
        if (d_->hasSelection) DeSelect();
        d_->sel.SetBitmapSize(bw, bh);
        d_->mask.AllocateBits(bw, bh, 1);
    }
    d_->UpdateScrollBars();
    d_->bufferStale = true;
    viewport()->update();
    d_->inUpdate = false;
}

void TOrnelView::scrollContentsBy(int, int) {
    // The origin is kept by SetViewXY; the bars only report requests.
}

// ---- zoom and viewport ---------------------------------------------------------------------

void TOrnelView::SetZoom(double z) {
    // Non-finite, non-positive and unchanged zooms are ignored, so no repaint or view-change event
    // follows.
    if (!std::isfinite(z) || z <= 0 || z == d_->geo.Zoom()) return;
    d_->ArmFilterDelay();
    d_->SyncGeometrySizes();
    // When the geometry reports no change, the update and the event are skipped.
    if (!d_->geo.ZoomKeepingCentre(z)) return;
    Update();
    d_->ViewChange(1);
}

// The bitmap pixel under (x, y) is read before zooming, and the origin is then chosen so that
// pixel stays under the pointer. The paint lock collapses the zoom and the scroll into one Update
// at UnLockPaint.
void TOrnelView::ZoomAt(int x, int y, double z) {
    LockPaint();
    const int bx = d_->geo.XScr2Bmp(x), by = d_->geo.YScr2Bmp(y);
    SetZoom(z);
    std::int64_t nx, ny;
    d_->geo.ZoomAtOrigin(bx, by, d_->geo.Zoom(), nx, ny);
    SetViewXY(nx, ny);
    UnLockPaint();
}

// Fits to the frame rather than the client, so the fit ignores the room scroll bars would take.
void TOrnelView::Fit() {
    const int mx = d_->bgStyle == oxbsCropped ? gEdgeX : d_->bgStyle == oxbsCropShadow ? 5 : 0;
    const int my = d_->bgStyle == oxbsCropped ? gEdgeY : d_->bgStyle == oxbsCropShadow ? 5 : 0;
    d_->SyncGeometrySizes();
    const double z = d_->geo.FitZoom(d_->geo.FrameWidth(), d_->geo.FrameHeight(), mx, my);
    if (z > 0) SetZoom(z);
}

// Zoom percent is the frame size divided by the selection's bounding box in hundredths. A 200×100
// box in an 800×600 frame gives min(600/1, 800/2) = 400%. With f = 4 and x1 = 10, the origin is 40
// − (800 − 800)/2 = 40, which centres the box.
void TOrnelView::ZoomSelection() {
    if (!Selected()) return;
    const int x1 = d_->sel.X1(), y1 = d_->sel.Y1(), x2 = d_->sel.X2(), y2 = d_->sel.Y2();
    LockPaint();
    // The bounds are read before DeSelect clears them.
    DeSelect();
    const double w = x2 - x1 + 1, h = y2 - y1 + 1;
    d_->SyncGeometrySizes();
    SetZoom(std::min(d_->geo.FrameHeight() / (h / 100), d_->geo.FrameWidth() / (w / 100)));
    const double f = d_->geo.Zoom() / 100;
    SetViewXY(std::int64_t(x1 * f) - ((d_->geo.ClientWidth() - std::int64_t(w * f)) / 2),
              std::int64_t(y1 * f) - ((d_->geo.ClientHeight() - std::int64_t(h * f)) / 2));
    UnLockPaint();
}

void TOrnelView::SetViewXY(std::int64_t x, std::int64_t y) {
    // An unchanged origin returns before the filter delay is armed, so repeated bar signals cost
    // nothing.
    if (x == d_->geo.ViewX() && y == d_->geo.ViewY()) return;
    d_->ArmFilterDelay();
    d_->SyncGeometrySizes();
    if (!d_->geo.SetViewXY(x, y)) return;
    d_->geo.Recompute();
    d_->geo.ComputeSource();
    d_->bufferStale = true;
    viewport()->update();
    d_->ViewChange(0);
    // The bars follow the new origin without their valueChanged calling back into SetViewXY.
    d_->updatingBars = true;
    if (d_->scrollBars == ssHorizontal || d_->scrollBars == ssBoth) horizontalScrollBar()->setValue(d_->geo.ViewX());
    if (d_->scrollBars == ssVertical || d_->scrollBars == ssBoth) verticalScrollBar()->setValue(d_->geo.ViewY());
    d_->updatingBars = false;
}

int TOrnelView::GetIdealComponentWidth() const {
    // The zoomed bitmap width plus one. For example, 300 pixels at 150% gives 451, plus the widget
    // width the viewport does not cover when horizontal bars are configured.
    int w = int(d_->bitmap->Width() / 100.0 * d_->geo.Zoom()) + 1;
    if (d_->scrollBars == ssHorizontal || d_->scrollBars == ssBoth) w += width() - viewport()->width();
    return w;
}
int TOrnelView::GetIdealComponentHeight() const {
    int h = int(d_->bitmap->Height() / 100.0 * d_->geo.Zoom()) + 1;
    if (d_->scrollBars == ssVertical || d_->scrollBars == ssBoth) h += height() - viewport()->height();
    return h;
}

// ---- properties -----------------------------------------------------------------------------

void TOrnelView::SetCenter(bool c) {
    // SetCenter and SetZoomFilter skip unchanged values; the other setters below always call
    // Update.
    if (c == d_->geo.Center()) return;
    d_->geo.SetCenter(c);
    Update();
}
void TOrnelView::SetZoomFilter(TResampleFilter f) {
    if (f == d_->zoomFilter) return;
    d_->zoomFilter = f;
    Update();
}
void TOrnelView::SetScrollBars(TOXScrollBars s) {
    d_->scrollBars = s;
    Update();
}
void TOrnelView::SetScrollBarsAlwaysVisible(bool v) {
    d_->barsAlwaysVisible = v;
    Update();
}
void TOrnelView::SetDisplayGrid(bool v) {
    d_->displayGrid = v;
    Update();
}
void TOrnelView::SetAutoFit(bool v) {
    d_->autoFit = v;
    Update();
}
void TOrnelView::SetBackgroundStyle(TOXBackgroundStyle s) {
    d_->bgStyle = s;
    Update();
}

void TOrnelView::SetAlphaPlane(const TBitmap& alpha, TColor base) {
    // The alpha plane is stored as its own TBitmap; ClearAlphaPlane empties it.
    d_->alpha = alpha;
    d_->alphaBase = base;
    viewport()->update();
}

void TOrnelView::ClearAlphaPlane() {
    if (d_->alpha.Empty()) return;
    d_->alpha = TBitmap();
    viewport()->update();
}

bool TOrnelView::HasAlphaPlane() const { return !d_->alpha.Empty(); }
void TOrnelView::SetSelectionOptions(TOXSelectionOptions o) {
    d_->selOptions = o;
    Update();
}
// Each SaveCursor pushes one application override cursor and counts it. RestoreCursor pops only
// what this view pushed and does nothing at zero.
void TOrnelView::SaveCursor(int number) {
    QApplication::setOverrideCursor(OXCursor(number));
    ++d_->savedCursors;
}

void TOrnelView::RestoreCursor() {
    if (d_->savedCursors == 0) return;
    --d_->savedCursors;
    QApplication::restoreOverrideCursor();
}

// The number is kept so that tools answering oxcrNormal return to it.
void TOrnelView::SetCursor(int number) {
    d_->cursor = number;
    viewport()->setCursor(OXCursor(number));
}

void TOrnelView::SetMouseInteract(TOXMouseInteract m) {
    // Only bits that are newly switched on decide the conflict; a call that just removes bits
    // keeps m as given.
    const TOXMouseInteract added = m & ~d_->mouseInteract;
    static const TOXMouseInteractItems order[] = {miScroll,     miSelect, miSelectPolygon,  miSelectCircle,
                                                  miSelectZoom, miZoom,   miSelectMagicWand};
    // The first added item in this order wins and keeps only its allowed partners. From miSelect,
    // asking for miSelect|miZoom keeps both. From miZoom, asking for miZoom|miSelectPolygon leaves
    // miSelectPolygon alone.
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
    // The mode's tool hears of the change first (a polygon being drawn ends).
    if (TOXViewTool* old = d_->ModeTool(d_->mouseInteract)) old->ModeChanging(*d_);
    d_->mouseInteract = m;
}

// ---- painting ---------------------------------------------------------------------------------

int TOrnelView::UnLockPaint() {
    // At zero, further calls stay at zero but still call Update. The return value is the count
    // left.
    if (d_->paintLock > 0) --d_->paintLock;
    if (d_->paintLock == 0) Update();
    return d_->paintLock;
}
// Like UnLockPaint but never updates, so the caller decides when to repaint.
int TOrnelView::NPUnLockPaint() {
    if (d_->paintLock > 0) --d_->paintLock;
    return d_->paintLock;
}

// The filter is off while the mouse is down, during the delay after a zoom or scroll, and at 100%.
bool TOrnelView::IsFilterActive() const {
    return d_->zoomFilter != rfNone && !d_->mouseFilterOff && d_->filterDelay < 1 && d_->geo.Zoom() != 100;
}

const TBitmap& TOrnelView::ClientPicture() {
    const int w = std::max(viewport()->width(), 0), h = std::max(viewport()->height(), 0);
    // A size or format change reallocates the cache and forces a repaint into it.
    if (d_->back.Width() != w || d_->back.Height() != h || d_->back.PixelFormat() != pf32bit) {
        d_->back.Allocate(w, h, pf32bit, false);
        d_->bufferStale = true;
    }
    // With doubleBuffer off, every call repaints the buffer, even when nothing is stale.
    if (d_->bufferStale || !d_->doubleBuffer) {
        if (w > 0 && h > 0) d_->PaintBuffer(d_->back);
        d_->bufferStale = false;
    }
    return d_->back;
}

void TOrnelView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    // While paint is locked the last picture stays on screen.
    if (d_->paintLock == 0 || d_->back.Empty()) ClientPicture();
    // The cache is wrapped as an image of this view's own bitmap and drawn at the viewport origin.
    const QImage img = OXWrapBitmap(d_->back);
    if (!img.isNull()) p.drawImage(0, 0, img);
    // Over the picture: the overlays in order, then the tool's own drawing.
    TQtCanvas canvas(p, viewport()->size());
    for (TOXViewOverlay* o : d_->overlays) o->Paint(*d_, canvas);
    if (TOXViewTool* t = d_->Tool()) t->PaintOverlay(*d_, canvas);
}

void TOrnelView::AnimationTick(bool fromTimer) {
    bool repaint = false;
    // The Tick call comes first in the expression so every overlay ticks even once a repaint is
    // already decided.
    for (TOXViewOverlay* o : d_->overlays) repaint = o->Tick(*d_, fromTimer) || repaint;
    if (repaint) viewport()->update();
    // The countdown that ArmFilterDelay set: 2 becomes 1 on one tick and 0 on the next, and that
    // Update repaints the view filtered.
    if (d_->filterDelay > 0 && --d_->filterDelay == 0) Update();
}

// Paints into a fresh 24-bit buffer of the viewport size (at least 1×1), apart from the cache, so
// the paint lock and bufferStale have no effect here.
void TOrnelView::PaintTo(TCanvas& canvas) {
    TBitmap pic;
    pic.Allocate(std::max(viewport()->width(), 1), std::max(viewport()->height(), 1), pf24bit, false);
    d_->PaintBuffer(pic);
    canvas.StretchDraw(TRect{0, 0, pic.Width(), pic.Height()}, pic);
}

// Maps the shown area back to a bitmap rectangle. At 200% on a 1000-pixel-wide bitmap, rx is 0.5,
// ViewX 300 gives left 150, and a shown width of 800 gives 400 pixels.
void TOrnelView::DrawTo(TCanvas& canvas) {
    if (d_->bitmap->Height() < 1 || d_->geo.ZoomedWidth() == 0 || d_->geo.ZoomedHeight() == 0) return;
    const int bw = d_->bitmap->Width(), bh = d_->bitmap->Height();
    const double rx = double(bw) / d_->geo.ZoomedWidth(), ry = double(bh) / d_->geo.ZoomedHeight();
    // The source rectangle is held inside the bitmap.
    const int l = int(std::clamp<std::int64_t>(OXRoundEven(rx * d_->geo.ViewX()), 0, bw - 1));
    const int t = int(std::clamp<std::int64_t>(OXRoundEven(ry * d_->geo.ViewY()), 0, bh - 1));
    // Width and height are kept at least 1 and no larger than what remains of the bitmap past the
    // left and top.
    const int w = int(std::clamp<std::int64_t>(OXRoundEven(rx * d_->geo.ShownWidth()), 1, bw - l));
    const int h = int(std::clamp<std::int64_t>(OXRoundEven(ry * d_->geo.ShownHeight()), 1, bh - t));
    TBitmap part;
    part.Allocate(w, h, pf24bit, false);
    OXStretchNearest(*d_->bitmap, TRect{l, t, l + w, t + h}, part, TRect{0, 0, w, h});
    // At 100% or without a filter the canvas stretches the crop; otherwise it is resampled to the
    // shown size first.
    if (d_->zoomFilter == rfNone || d_->geo.Zoom() == 100) {
        canvas.StretchDraw(TRect{0, 0, d_->geo.ShownWidth(), d_->geo.ShownHeight()}, part);
    } else {
        TBitmap out;
        out.Allocate(std::max(d_->geo.ShownWidth(), 1), std::max(d_->geo.ShownHeight(), 1), pf24bit, false);
        _Resample(part, out, d_->zoomFilter);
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
        // Update handles the resize; the event is not passed on to the base class.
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
    if (d_->pressed) {
        if (TOXViewTool* t = d_->Tool()) t->Cancel(*d_);
        d_->EndMouse();
    }
    viewport()->update();
}

// ---- image ------------------------------------------------------------------------------------

void TOrnelView::Clear() {
    // Every pixel is set to the background colour turned into RGB. An empty bitmap is only
    // updated.
    if (!d_->bitmap->Empty()) {
        const TColor c = ColorToRGB(GetBackground());
        for (int y = 0; y < d_->bitmap->Height(); ++y)
            for (int x = 0; x < d_->bitmap->Width(); ++x) d_->bitmap->SetPixel(x, y, c);
    }
    Update();
}

void TOrnelView::Blank() {
    // Leaves a single 24-bit pixel, which Clear then paints in the background colour.
    d_->bitmap->Allocate(1, 1, pf24bit);
    Clear();
}

void TOrnelView::Assign(const TOrnelView* source) {
    // A null source clears the image; the view itself is a no-op.
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    OXCopyBitmap(*source->d_->bitmap, *d_->bitmap);
    // The base setters avoid an Update for each property; a single Update and ImageChange follow.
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
    if (source == d_->bitmap.get()) return;
    // 24-bit and 1-bit sources are taken as they are; any other format is converted to 24-bit on a
    // copy, leaving the source untouched.
    if (source->PixelFormat() == pf24bit || source->PixelFormat() == pf1bit) {
        d_->bitmap->Assign(*source);
    } else {
        TBitmap converted(*source);
        converted.SetPixelFormat(pf24bit);
        d_->bitmap->Assign(std::move(converted));
    }
    Update();
    ImageChange();
}

std::vector<std::array<std::uint8_t, 4>> TOrnelView::_CreatePalette() const {
    // Always 256 entries, all zero for an empty bitmap; the fourth byte of each entry stays 0.
    std::vector<std::array<std::uint8_t, 4>> entries(256, std::array<std::uint8_t, 4>{0, 0, 0, 0});
    if (d_->bitmap->Empty()) return entries;
    // Quantizes a 24-bit copy, so the view's bitmap keeps its format.
    TBitmap source = *d_->bitmap;
    if (source.PixelFormat() != pf24bit) source.SetPixelFormat(pf24bit);
    TRGB palette[256] = {};
    TOXQuantizer q(source, palette, 256);
    for (int i = 0; i < 256; ++i) entries[std::size_t(i)] = {palette[i].r, palette[i].g, palette[i].b, 0};
    return entries;
}

void TOrnelView::AssignSelTo(TBitmap& dest) {
    // Built aside first, so the destination may be this view's own bitmap.
    TBitmap out;
    // With a selection only the polygon's bounding box is copied, through its points; without one,
    // the whole bitmap.
    if (Selected())
        _CopyBitmapPoly(*d_->bitmap, out, d_->sel.X1(), d_->sel.Y1(), d_->sel.X2(), d_->sel.Y2(),
                        d_->sel.Points().data(), d_->sel.Count());
    else
        out.Assign(*d_->bitmap);
    // Checked before Assign, so a copy into the view's own bitmap still updates the view and
    // notifies listeners.
    const bool self = &dest == d_->bitmap.get();
    dest.Assign(std::move(out));
    dest.SetModified(true);
    if (self) {
        Update();
        ImageChange();
    }
}

void TOrnelView::AssignSelTo(TOrnelView* dest) {
    if (!dest) return;
    AssignSelTo(*dest->d_->bitmap);
    // The view's own bitmap was already handled by the self branch of the bitmap overload.
    if (dest == this) return;
    dest->TOXView::SetBackground(GetBackground());
    dest->TOXView::SetDPI(GetDpiX(), GetDpiY());
    dest->Update();
    dest->ImageChange();
}

// The pixels inside the polygon in `source` are copied into the view's bitmap at `point`, followed
// by an Update.
void TOrnelView::CopyFromPolygon(const TBitmap& source, const TPoint* polygon, int count, TPoint point) {
    if (&source == d_->bitmap.get()) {
        // Read from a copy when source and target are the same bitmap.
        const TBitmap copy(source);
        _CopyPolygonToPoint(copy, polygon, count, point, *d_->bitmap);
    } else {
        _CopyPolygonToPoint(source, polygon, count, point, *d_->bitmap);
    }
    Update();
}

void TOrnelView::CopyToPolygon(TBitmap& dest, const TPoint* polygon, int count, TPoint point) const {
    // Same self-copy guard in the other direction: reading and writing the same bitmap goes
    // through a snapshot.
    if (&dest == d_->bitmap.get()) {
        const TBitmap copy(dest);
        _CopyPointToPolygon(copy, polygon, count, point, dest);
    } else {
        _CopyPointToPolygon(*d_->bitmap, polygon, count, point, dest);
    }
}

// ---- selection editing ---------------------------------------------------------------------

void TOrnelView::Select(int x1, int y1, int x2, int y2, TOXSelOp op) {
    // The Ex variants leave the mask unfilled so several steps can be batched; the plain ones
    // finish with EndSelect.
    SelectEx(x1, y1, x2, y2, op);
    EndSelect();
}

void TOrnelView::SelectEx(int x1, int y1, int x2, int y2, TOXSelOp op) {
    // A rectangle with zero width or height is ignored.
    if (x1 == x2 || y1 == y2) return;
    // Refresh makes client coordinates map through the current geometry.
    d_->Refresh();
    OXSelectRectangle(*d_, x1, y1, x2, y2, op, d_->selBase);
}

void TOrnelView::AddSelPoint(int x, int y) {
    AddSelPointEx(x, y);
    EndSelect();
}

void TOrnelView::AddSelPointEx(int x, int y) {
    TPoint p = d_->ToBitmap(x, y, d_->selBase);
    if (d_->selBase == oxsbClientArea)
        p = {std::clamp(p.x, 0, d_->bitmap->Width()), std::clamp(p.y, 0, d_->bitmap->Height())};
    d_->sel.AddPoint(p);
    d_->hasSelection = true;
    d_->visibleSel = true;
    // Repaints only when paint is unlocked; the mask waits for EndSelect.
    if (d_->paintLock == 0) viewport()->update();
}

void TOrnelView::AddSelBreak() {
    d_->sel.AddBreak();
    EndSelect();
}

void TOrnelView::EndSelect() {
    d_->sel.SetBitmapSize(d_->bitmap->Width(), d_->bitmap->Height());
    // The mask is rebuilt from the selection's points; hover tests and filled painting read it.
    d_->sel.FillMask(d_->mask);
    if (d_->selOptions & oxsoFilled) d_->bufferStale = true;
    viewport()->update();
}

void TOrnelView::DeSelect() {
    if (d_->hasSelection) {
        d_->hasSelection = false;
        d_->visibleSel = false;
    }
    d_->sel.Clear();
    EndSelect();
    // Whatever a tool was drawing of the selection ends with it.
    for (TOXViewTool* t :
         {static_cast<TOXViewTool*>(&d_->scrollTool), static_cast<TOXViewTool*>(&d_->rectTool),
          static_cast<TOXViewTool*>(&d_->rectZoomTool), static_cast<TOXViewTool*>(&d_->polygonTool),
          static_cast<TOXViewTool*>(&d_->ellipseTool), static_cast<TOXViewTool*>(&d_->wandTool), d_->customTool})
        if (t) t->SelectionCleared();
    d_->bufferStale = true;
    viewport()->update();
}

void TOrnelView::SelectMagicWand(int x, int y, TOXSelOp op) {
    d_->SyncGeometrySizes();
    d_->geo.ComputeSource();
    const TPoint p = d_->ToBitmap(x, y, d_->selBase);
    d_->sel.SetBitmapSize(d_->bitmap->Width(), d_->bitmap->Height());
    // A failed wand pick leaves the selection flags and mask as they were.
    if (!d_->sel.MagicWand(*d_->bitmap, p.x, p.y, MagicWandTolerance, MagicWandDilation, op)) return;
    d_->hasSelection = true;
    d_->visibleSel = true;
    EndSelect();
}

int TOrnelView::SelectResizeEx(int grip, int x, int y) {
    const TPoint p = d_->ToBitmap(x, y, d_->selBase);
    // The grip returned is the one the selection reports after the resize, which the caller should
    // use for the next step.
    grip = d_->sel.Resize(grip, p.x, p.y);
    viewport()->update();
    return grip;
}

void TOrnelView::SelectMoveEx(int dx, int dy) {
    // dx and dy are passed on unmapped.
    d_->sel.Move(dx, dy);
    viewport()->update();
}

// ---- other animated outlines ------------------------------------------------------------

TOXAnimPolygon* TOrnelView::AnimPolygonNew(TColor color1, TColor color2, bool sizeable, bool animated) {
    // The view owns the polygon. The raw pointer stays valid until AnimPolygonDel or the view's
    // destruction.
    auto a = std::make_unique<TOXAnimPolygon>();
    a->Color1 = color1;
    a->Color2 = color2;
    a->Sizeable = sizeable;
    a->Animated = animated;
    // The polygon is sized to the bitmap at creation; AnimPolygonMove sizes it again before
    // moving.
    a->Points.SetBitmapSize(d_->bitmap->Width(), d_->bitmap->Height());
    d_->anims.push_back(std::move(a));
    return d_->anims.back().get();
}

void TOrnelView::AnimPolygonDel(TOXAnimPolygon* a) {
    // An unknown pointer is ignored.
    auto it = std::find_if(d_->anims.begin(), d_->anims.end(), [a](const auto& p) { return p.get() == a; });
    if (it == d_->anims.end()) return;
    d_->anims.erase(it);
    viewport()->update();
}

void TOrnelView::AnimPolygonClear(TOXAnimPolygon* a) {
    if (!d_->Owns(a)) return;
    a->Points.Clear();
    viewport()->update();
}

void TOrnelView::AnimPolygonAddPtEx(TOXAnimPolygon* a, int x, int y) {
    // Points are stored as given, with no screen mapping. The Ex form does not repaint, so several
    // points can be added before one AnimPolygonAddPt.
    if (d_->Owns(a)) a->Points.AddPoint({x, y});
}

void TOrnelView::AnimPolygonAddPt(TOXAnimPolygon* a, int x, int y) {
    AnimPolygonAddPtEx(a, x, y);
    viewport()->update();
}

void TOrnelView::AnimPolygonAddBreak(TOXAnimPolygon* a) {
    if (d_->Owns(a)) a->Points.AddBreak();
}

void TOrnelView::AnimPolygonRemoveLast(TOXAnimPolygon* a) {
    if (!d_->Owns(a)) return;
    a->Points.RemoveLastPiece();
    viewport()->update();
}

void TOrnelView::AnimPolygonRemoveLastPoint(TOXAnimPolygon* a) {
    if (!d_->Owns(a)) return;
    a->Points.RemoveLastPoint();
    viewport()->update();
}

void TOrnelView::AnimPolygonMove(TOXAnimPolygon* a, int dx, int dy) {
    if (!d_->Owns(a)) return;
    a->Points.SetBitmapSize(d_->bitmap->Width(), d_->bitmap->Height());
    a->Points.Move(dx, dy);
    viewport()->update();
}

// ---- accessors ------------------------------------------------------------------------------

TBitmap* TOrnelView::GetBitmap() { return d_->bitmap.get(); }
// Needs both the flag and at least one point: a cleared selection or a bare flag reads as none.
bool TOrnelView::Selected() const { return d_->hasSelection && !d_->sel.Empty(); }
int TOrnelView::SelX1() const { return d_->sel.X1(); }
int TOrnelView::SelY1() const { return d_->sel.Y1(); }
int TOrnelView::SelX2() const { return d_->sel.X2(); }
int TOrnelView::SelY2() const { return d_->sel.Y2(); }
const std::vector<TPoint>& TOrnelView::PolySelArray() const { return d_->sel.Points(); }
const TOXMask* TOrnelView::SelectionMask() const { return &d_->mask; }
TOXSelectionBase TOrnelView::GetSelectionBase() const { return d_->selBase; }
void TOrnelView::SetSelectionBase(TOXSelectionBase b) { d_->selBase = b; }
int TOrnelView::XScr2Bmp(int x) const { return d_->geo.XScr2Bmp(x); }
int TOrnelView::YScr2Bmp(int y) const { return d_->geo.YScr2Bmp(y); }
double TOrnelView::GetZoom() const { return d_->geo.Zoom(); }
int TOrnelView::GetViewX() const { return d_->geo.ViewX(); }
int TOrnelView::GetViewY() const { return d_->geo.ViewY(); }
void TOrnelView::SetViewX(int v) { SetViewXY(v, d_->geo.ViewY()); }
void TOrnelView::SetViewY(int v) { SetViewXY(d_->geo.ViewX(), v); }
void TOrnelView::GetMaxViewXY(int& mx, int& my) const { d_->geo.MaxViewXY(mx, my); }
const TOXViewGeometry& TOrnelView::Geometry() const { return d_->geo; }
bool TOrnelView::GetCenter() const { return d_->geo.Center(); }
TResampleFilter TOrnelView::GetZoomFilter() const { return d_->zoomFilter; }
bool TOrnelView::GetDelayZoomFilter() const { return d_->delayZoomFilter; }
void TOrnelView::SetDelayZoomFilter(bool d) { d_->delayZoomFilter = d; }
TOXScrollBars TOrnelView::GetScrollBars() const { return d_->scrollBars; }
bool TOrnelView::GetScrollBarsAlwaysVisible() const { return d_->barsAlwaysVisible; }
bool TOrnelView::GetDisplayGrid() const { return d_->displayGrid; }
bool TOrnelView::GetAutoFit() const { return d_->autoFit; }
TOXBackgroundStyle TOrnelView::GetBackgroundStyle() const { return d_->bgStyle; }
bool TOrnelView::GetDoubleBuffer() const { return d_->doubleBuffer; }
void TOrnelView::SetDoubleBuffer(bool v) { d_->doubleBuffer = v; }
TOXSelectionOptions TOrnelView::GetSelectionOptions() const { return d_->selOptions; }
TOXMouseInteract TOrnelView::GetMouseInteract() const { return d_->mouseInteract; }
int TOrnelView::GetCursor() const { return d_->cursor; }
void TOrnelView::LockPaint() { ++d_->paintLock; }
int TOrnelView::PaintLockCount() const { return d_->paintLock; }
int TOrnelView::FilterDelay() const { return d_->filterDelay; }
bool TOrnelView::VisibleSelection() const { return d_->visibleSel; }
int TOrnelView::AnimPolygonCount() const { return int(d_->anims.size()); }
const TOXSelection& TOrnelView::Selection() const { return d_->sel; }
bool TOrnelView::DrawingPolygon() const {
    const TOXViewTool* t = d_->Tool();
    return t && t->DrawingPolygon();
}

// ---- tools and overlays ------------------------------------------------------------------

void TOrnelView::SetTool(TOXViewTool* tool) {
    // The same tool again is a no-op; null returns to the mode tools. The view never owns a custom
    // tool.
    if (tool == d_->customTool) return;
    if (TOXViewTool* old = d_->Tool()) {
        // A press in progress is cancelled on the old tool and ended, so the new tool never sees a
        // release without a press.
        if (d_->pressed) {
            old->Cancel(*d_);
            d_->EndMouse();
        }
        old->ModeChanging(*d_);
    }
    d_->customTool = tool;
    viewport()->update();
}

TOXViewTool* TOrnelView::ActiveTool() const { return d_->Tool(); }

void TOrnelView::AddOverlay(TOXViewOverlay* overlay) {
    // Null and duplicates are ignored. New overlays are appended, so they paint over the earlier
    // ones.
    if (!overlay || std::find(d_->overlays.begin(), d_->overlays.end(), overlay) != d_->overlays.end()) return;
    d_->overlays.push_back(overlay);
    viewport()->update();
}

void TOrnelView::RemoveOverlay(TOXViewOverlay* overlay) {
    auto it = std::find(d_->overlays.begin(), d_->overlays.end(), overlay);
    if (it == d_->overlays.end()) return;
    d_->overlays.erase(it);
    viewport()->update();
}

// Tools built outside the view use the same host as the built-in ones.
TOXToolHost& TOrnelView::ToolHost() { return *d_; }

// ---- mouse and keys: the shell around the active tool ------------------------------------------

void TOrnelView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const TOXMouseButton button = ButtonOf(e->button());
    TOXViewTool* tool = d_->Tool();
    // Without a tool the left button still turns the filter off until the release.
    if (tool ? !tool->Accepts(button) : button != oxmbLeft) return;
    d_->pressed = true;
    d_->leftDown = button == oxmbLeft;
    // Zoomed painting stays unfiltered until EndMouse, without touching ZoomFilter itself.
    d_->mouseFilterOff = true;
    d_->dragShift = ShiftOf(e->modifiers());
    d_->Refresh();
    // The position is truncated to whole client pixels.
    const TPoint raw{int(e->position().x()), int(e->position().y())};
    d_->lastPt = raw;
    if (tool) tool->Press(*d_, OXToolEvent(d_->geo, raw, d_->dragShift, button));
}

void TOrnelView::Impl::DragTo(TPoint raw, TOXShiftState shift) {
    TOXViewTool* tool = Tool();
    Refresh();
    // oxssLeft is added because drag moves only come while the left button is down.
    if (tool) tool->Move(*this, OXToolEvent(geo, raw, shift | oxssLeft, oxmbNone));
    lastPt = raw;
    // Outside the shown image a drag scrolls the view, one step per timer tick.
    const bool outside = raw.x < geo.ImageLeft() || raw.x >= geo.ImageLeft() + geo.ShownWidth() ||
                         raw.y < geo.ImageTop() || raw.y >= geo.ImageTop() + geo.ShownHeight();
    // Starts the 40 ms auto-scroll only for tools that ask for it and only while the pointer is
    // outside the shown image; coming back inside stops it.
    if (tool && tool->AutoScrolls() && outside) {
        if (!autoScroll.isActive()) autoScroll.start();
    } else {
        autoScroll.stop();
    }
}

void TOrnelView::Impl::AutoScrollStep() {
    // A press that has ended, or a drag without the left button, stops the timer.
    if (!pressed || !leftDown) {
        autoScroll.stop();
        return;
    }
    const TPoint r = lastPt;
    const int il = geo.ImageLeft(), it = geo.ImageTop();
    // Each step scrolls by how far the pointer lies outside the image. With the image left at 0, a
    // shown width of 500 and the pointer at x 520, dx is 520 − 499 = 21 pixels per tick.
    const int dx = r.x < il ? r.x - il : r.x > il + geo.ShownWidth() - 1 ? r.x - (il + geo.ShownWidth() - 1) : 0;
    const int dy = r.y < it ? r.y - it : r.y > it + geo.ShownHeight() - 1 ? r.y - (it + geo.ShownHeight() - 1) : 0;
    if (dx == 0 && dy == 0) {
        autoScroll.stop();
        return;
    }
    const int ox = geo.ViewX(), oy = geo.ViewY();
    q->SetViewXY(std::int64_t(ox) + dx, std::int64_t(oy) + dy);
    // The distance actually scrolled after the geometry's limits; zero means an edge was reached,
    // and the timer stops.
    const int mx = geo.ViewX() - ox, my = geo.ViewY() - oy;
    if (mx == 0 && my == 0) {
        autoScroll.stop();
        return;
    }
    // The press point stays on its bitmap pixel; the drag continues from the pointer.
    if (TOXViewTool* tool = Tool()) tool->Scrolled(mx, my);
    // The move is replayed at the same client point, so the tool follows the scrolled image.
    DragTo(lastPt, dragShift);
}

void TOrnelView::mouseMoveEvent(QMouseEvent* e) {
    const TPoint raw{int(e->position().x()), int(e->position().y())};
    TOXViewTool* tool = d_->Tool();
    // Drags need the left button still down in this event; otherwise the move is treated as hover.
    if (d_->pressed && d_->leftDown && (e->buttons() & Qt::LeftButton)) {
        d_->dragShift = ShiftOf(e->modifiers());
        d_->DragTo(raw, d_->dragShift);
    } else if (tool) {
        const TOXToolEvent ev = OXToolEvent(d_->geo, raw, ShiftOf(e->modifiers()), oxmbNone);
        tool->Move(*d_, ev);
        const int c = tool->Cursor(*d_, ev);
        // oxcrUnchanged leaves the cursor; oxcrNormal restores the one set by SetCursor.
        if (c != oxcrUnchanged) viewport()->setCursor(OXCursor(c == oxcrNormal ? d_->cursor : c));
    }
    // Fires on every move whose bitmap pixel lies inside the selection mask, hover and drag alike.
    if (OnMouseInSel && d_->mask.IsPointInside(d_->geo.XScr2Bmp(raw.x), d_->geo.YScr2Bmp(raw.y))) OnMouseInSel(this);
}

void TOrnelView::Impl::EndMouse() {
    autoScroll.stop();
    pressed = leftDown = false;
    // Only when the filter was turned off does a press end with an Update. That Update is skipped
    // when no filter is set, since the picture would look the same.
    if (mouseFilterOff) {
        mouseFilterOff = false;
        if (zoomFilter != rfNone) q->Update();
    }
}

void TOrnelView::mouseReleaseEvent(QMouseEvent* e) {
    // Releases without an accepted press are ignored.
    if (!d_->pressed) return;
    const TPoint raw{int(e->position().x()), int(e->position().y())};
    d_->Refresh();
    if (TOXViewTool* tool = d_->Tool())
        tool->Release(*d_, OXToolEvent(d_->geo, raw, ShiftOf(e->modifiers()), ButtonOf(e->button())));
    d_->EndMouse();
    viewport()->update();
}

void TOrnelView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (TOXViewTool* tool = d_->Tool()) {
        d_->Refresh();
        const TPoint raw{int(e->position().x()), int(e->position().y())};
        // An unhandled double-click is handled as a second press.
        if (tool->DoubleClick(*d_, OXToolEvent(d_->geo, raw, ShiftOf(e->modifiers()), ButtonOf(e->button())))) return;
    }
    mousePressEvent(e);
}

void TOrnelView::keyPressEvent(QKeyEvent* e) {
    if (TOXViewTool* tool = d_->Tool()) {
        // A key the tool handles stops here; others go to the scroll area.
        if (tool->Key(*d_, e->key(), ShiftOf(e->modifiers()))) {
            e->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void TOrnelView::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    // Vertical wheel movement is used, and horizontal only when there is no vertical part.
    const int delta = d.y() != 0 ? d.y() : d.x();
    // Partial deltas accumulate; notches is signed, and each notch may zoom, scroll, or both,
    // according to MouseWheelParams.
    const int notches = d_->wheel.Add(delta);
    for (int i = 0; i < std::abs(notches); ++i) {
        const TOXWheelResult r = OXWheelNotch(d_->geo, MouseWheelParams, notches > 0);
        if (r.zoom) SetZoom(r.newZoom);
        // The new origin is clamped into int for SetViewY.
        if (r.scroll) SetViewY(int(std::clamp<std::int64_t>(r.newViewY, INT32_MIN, INT32_MAX)));
    }
    e->accept();
}

}  // namespace ornel
