// TOrnelView: the single-image view as a Qt 6 widget. It shows one 24- or
// 1-bit bitmap at any zoom over a background in one of eleven styles, with
// scroll bars, wheel handling, a delayed zoom filter and a double-buffered
// paint, and keeps an interactive selection (rectangles, polygons, ellipses,
// magic-wand regions) that the processing component honours.
//
// The widget is a QAbstractScrollArea (viewport, frame, scroll bars and
// style) and the library's TOXView (what TOrnelIO and TOrnelProc attach to).
// Qt owns it through its parent widget; its TComponent side never has an
// owner, so exactly one of the two ever deletes it. The geometry and the
// selection are the Qt-free models TOXViewGeometry and TOXSelection; the
// picture is painted by OXPaintView into a top-down 32-bit back buffer that
// a QImage wraps without a copy.
#pragma once

#include <QAbstractScrollArea>
#include <QTimer>
#include <functional>
#include <array>
#include <memory>

#include "../../core/oxmask.h"
#include "../../core/oxselection.h"
#include "../../core/oxview.h"
#include "../../core/oxviewgeom.h"
#include "../../core/oxviewpaint.h"
#include "../../core/oxviewparams.h"
#include "../../host/bitmap.h"
#include "../../host/canvas.h"
#include "../../proc/oxgeom.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXMouseInteractItems : unsigned {
    miZoom = 1,
    miScroll = 2,
    miSelect = 4,
    miSelectPolygon = 8,
    miSelectCircle = 16,
    miSelectZoom = 32,
    miSelectMagicWand = 64
};
using TOXMouseInteract = unsigned;

enum TOXSelectionOptionsItems : unsigned { oxsoAnimated = 1, oxsoSizeable = 2, oxsoMoveable = 4, oxsoFilled = 8 };
using TOXSelectionOptions = unsigned;

enum TOXScrollBars { ssNone, ssHorizontal, ssVertical, ssBoth };

// An animated two-colour outline over the view (the selection has its own;
// other layers add theirs): points in bitmap coordinates, pieces separated
// as in a selection list.
struct TOXAnimPolygon {
    TOXSelection Points;
    TColor Color1 = 0x000000;
    TColor Color2 = 0xFFFFFF;
    bool Animated = true;
    bool Sizeable = false;
    bool Visible = true;
    int Phase = 0;
};

using TViewChangeEvent = std::function<void(TObject* Sender, int kind)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TOrnelView : public QAbstractScrollArea, public TOXView {
public:
    explicit TOrnelView(QWidget* parent = nullptr);
    ~TOrnelView() override;

    // ---- TOXView ---------------------------------------------------------------------
    TBitmap* GetBitmap() override { return bitmap_.get(); }
    void SetBackground(TColor c) override;
    void SetDPI(int x, int y) override;
    // Recomputes the geometry (automatic fit, scroll bars) and repaints.
    void Update() override;
    void ImageChange() override;
    bool HasSelections() const override { return true; }
    bool Selected() const override { return hasSelection_ && !sel_.Empty(); }
    int SelX1() const override { return sel_.X1(); }
    int SelY1() const override { return sel_.Y1(); }
    int SelX2() const override { return sel_.X2(); }
    int SelY2() const override { return sel_.Y2(); }
    const std::vector<TPoint>& PolySelArray() const override { return sel_.Points(); }
    const TOXMask* SelectionMask() const override { return &mask_; }
    void Select(int x1, int y1, int x2, int y2, TOXSelOp op) override;
    void DeSelect() override;
    TOXSelectionBase GetSelectionBase() const override { return selBase_; }
    void SetSelectionBase(TOXSelectionBase b) override { selBase_ = b; }
    int XScr2Bmp(int x) const override { return geo_.XScr2Bmp(x); }
    int YScr2Bmp(int y) const override { return geo_.YScr2Bmp(y); }
    int XBmp2Scr(int x) const;
    int YBmp2Scr(int y) const;

    // ---- zoom and viewport --------------------------------------------------------------
    double GetZoom() const { return geo_.Zoom(); }
    // Refuses zero, negative and non-finite values; keeps the client centre.
    void SetZoom(double z);
    void ZoomAt(int x, int y, double z);
    void Fit();
    void ZoomSelection();
    int GetViewX() const { return geo_.ViewX(); }
    int GetViewY() const { return geo_.ViewY(); }
    void SetViewX(int v) { SetViewXY(v, geo_.ViewY()); }
    void SetViewY(int v) { SetViewXY(geo_.ViewX(), v); }
    void SetViewXY(std::int64_t x, std::int64_t y);
    void GetMaxViewXY(int& mx, int& my) const { geo_.MaxViewXY(mx, my); }
    const TOXViewGeometry& Geometry() const { return geo_; }
    int GetIdealComponentWidth() const;
    int GetIdealComponentHeight() const;

    // ---- published properties -------------------------------------------------------
    bool GetCenter() const { return geo_.Center(); }
    void SetCenter(bool c);
    TResampleFilter GetZoomFilter() const { return zoomFilter_; }
    void SetZoomFilter(TResampleFilter f);
    bool GetDelayZoomFilter() const { return delayZoomFilter_; }
    void SetDelayZoomFilter(bool d) { delayZoomFilter_ = d; }
    TOXScrollBars GetScrollBars() const { return scrollBars_; }
    void SetScrollBars(TOXScrollBars s);
    bool GetScrollBarsAlwaysVisible() const { return barsAlwaysVisible_; }
    void SetScrollBarsAlwaysVisible(bool v);
    bool GetDisplayGrid() const { return displayGrid_; }
    void SetDisplayGrid(bool v);
    bool GetAutoFit() const { return autoFit_; }
    void SetAutoFit(bool v);
    TOXBackgroundStyle GetBackgroundStyle() const { return bgStyle_; }
    void SetBackgroundStyle(TOXBackgroundStyle s);
    bool GetDoubleBuffer() const { return doubleBuffer_; }
    void SetDoubleBuffer(bool v) { doubleBuffer_ = v; }
    TOXSelectionOptions GetSelectionOptions() const { return selOptions_; }
    void SetSelectionOptions(TOXSelectionOptions o);
    TOXMouseInteract GetMouseInteract() const { return mouseInteract_; }
    // Keeps only modes that work together (judged by the first newly added item).
    void SetMouseInteract(TOXMouseInteract m);
    int GetCursor() const { return cursor_; }
    void SetCursor(int number);
    // SaveCursor shows cursor `number` over the whole application until
    // RestoreCursor puts back what was shown before (calls nest).
    void SaveCursor(int number);
    void RestoreCursor();
    TColor SelColor1 = 0x000000;
    TColor SelColor2 = 0xFFFFFF;
    int MagicWandTolerance = 15;
    bool MagicWandDilation = false;

    TOXScrollBarParams HorzScrollBarParams;
    TOXScrollBarParams VertScrollBarParams;
    TOXMouseWheelParams MouseWheelParams;

    TViewChangeEvent OnViewChange;
    TNotifyEvent OnImageChange;
    TNotifyEvent OnSelectionChange;
    TNotifyEvent OnSelectionChanging;
    TNotifyEvent OnMouseInSel;

    // ---- painting -----------------------------------------------------------------------
    void LockPaint() { ++paintLock_; }
    int UnLockPaint();
    int NPUnLockPaint();
    int PaintLockCount() const { return paintLock_; }
    // The whole client picture into any canvas, and the visible image alone at (0, 0).
    void PaintTo(TCanvas& canvas);
    void DrawTo(TCanvas& canvas);
    // The client picture as it is painted now (paints it when stale).
    const TBitmap& ClientPicture();
    int FilterDelay() const { return filterDelay_; }
    // One 150 ms tick: the outline's dash phase, then the filter-delay countdown.
    void AnimationTick(bool fromTimer = true);
    bool IsFilterActive() const;

    // ---- image --------------------------------------------------------------------------
    void Clear();
    void Blank();
    void Assign(const TOrnelView* source);
    void Assign(const TBitmap* source);
    void AssignSelTo(TOrnelView* dest);
    void AssignSelTo(TBitmap& dest);
    // Copies the polygons' bounding box of `source` to `point` of this
    // bitmap, clipped to the moved polygons, then Update; and the reverse,
    // the box-sized rectangle at `point` of this bitmap into the polygons of `dest`.
    void CopyFromPolygon(const TBitmap& source, const TPoint* polygon, int count, TPoint point);
    void CopyToPolygon(TBitmap& dest, const TPoint* polygon, int count, TPoint point) const;
    // A 256-entry palette for showing the bitmap with few colours: the
    // quantizer's 256 colours, each red, green, blue and a zero flag byte.
    std::vector<std::array<std::uint8_t, 4>> _CreatePalette() const;

    // ---- selection editing ----------------------------------------------------------------
    // Coordinates by SelectionBase (client or bitmap).
    void SelectEx(int x1, int y1, int x2, int y2, TOXSelOp op);
    void AddSelPoint(int x, int y);
    void AddSelPointEx(int x, int y);
    void AddSelBreak();
    void EndSelect();
    void SelectMagicWand(int x, int y, TOXSelOp op);
    int SelectResizeEx(int grip, int x, int y);
    void SelectMoveEx(int dx, int dy);
    bool VisibleSelection() const { return visibleSel_; }

    // ---- other animated outlines (owned by the view; a pointer not made here is ignored) ----
    TOXAnimPolygon* AnimPolygonNew(TColor color1, TColor color2, bool sizeable, bool animated);
    void AnimPolygonDel(TOXAnimPolygon* a);
    void AnimPolygonClear(TOXAnimPolygon* a);
    void AnimPolygonAddPt(TOXAnimPolygon* a, int x, int y);
    void AnimPolygonAddPtEx(TOXAnimPolygon* a, int x, int y);  // without a repaint
    void AnimPolygonAddBreak(TOXAnimPolygon* a);
    void AnimPolygonRemoveLast(TOXAnimPolygon* a);
    void AnimPolygonRemoveLastPoint(TOXAnimPolygon* a);
    void AnimPolygonMove(TOXAnimPolygon* a, int dx, int dy);
    int AnimPolygonCount() const { return int(anims_.size()); }
    const TOXSelection& Selection() const { return sel_; }
    bool DrawingPolygon() const { return drawingPolygon_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;

private:
    void ViewChange(int kind);
    void SyncGeometrySizes();
    void UpdateScrollBars();
    void ArmFilterDelay();
    void PaintBuffer(TBitmap& target);
    void DrawOutline(QPainter& p);
    void DrawDashed(QPainter& p, const TOXSelection& pts, bool closeLast, int phase, TColor c1, TColor c2);
    bool Owns(const TOXAnimPolygon* a) const;
    TPoint ToBitmap(int x, int y, TOXSelectionBase base) const;
    TPoint ClampToShown(TPoint p) const;
    int ResizingGripAt(int x, int y) const;
    int MovingGripAt(int x, int y) const;
    bool AnyDrag() const { return draggingRect_ || draggingEllipse_ || drawingPolygon_; }
    void SelectExBase(int x1, int y1, int x2, int y2, TOXSelOp op, TOXSelectionBase base);
    void DragTo(TPoint p, Qt::KeyboardModifiers mods);
    void AutoScrollStep();
    void EndMouse();
    void UpdateHoverCursor(TPoint p);
    void OnBarAction(bool horizontal, int action);

    std::unique_ptr<TBitmap> bitmap_;
    TBitmap back_;
    TOXViewGeometry geo_;
    TOXSelection sel_;
    TOXMask mask_;
    QTimer timer_;
    QTimer autoScroll_;
    std::vector<std::unique_ptr<TOXAnimPolygon>> anims_;

    TResampleFilter zoomFilter_ = rfNone;
    bool delayZoomFilter_ = true;
    TOXScrollBars scrollBars_ = ssNone;
    bool barsAlwaysVisible_ = false;
    bool displayGrid_ = false;
    bool autoFit_ = false;
    TOXBackgroundStyle bgStyle_ = oxbsSolid;
    bool doubleBuffer_ = true;
    TOXSelectionOptions selOptions_ = oxsoAnimated | oxsoSizeable | oxsoMoveable;
    TOXMouseInteract mouseInteract_ = 0;
    TOXSelectionBase selBase_ = oxsbClientArea;
    int cursor_ = 1785;
    int savedCursors_ = 0;  // SaveCursor calls not yet restored

    int paintLock_ = 0;
    bool bufferStale_ = true;
    int filterDelay_ = 0;
    int lastBw_ = -1, lastBh_ = -1;
    bool updatingBars_ = false;
    bool inUpdate_ = false;

    // Selection and mouse state.
    bool hasSelection_ = false;
    bool visibleSel_ = false;
    int phase_ = 0;
    bool drawingPolygon_ = false;
    bool draggingRect_ = false;
    bool draggingEllipse_ = false;
    bool selMoved_ = false;
    int resizeGrip_ = -1;
    int moveGrip_ = -1;
    bool leftDown_ = false;
    bool pressed_ = false;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    Qt::KeyboardModifiers dragMods_;
    TPoint pressPt_, lastPt_, prevPt_, bandPt_;
    bool bandVisible_ = false;
    int pressViewX_ = 0, pressViewY_ = 0, pressCount_ = 0;
    // Mouse interaction draws unfiltered without touching ZoomFilter; a lost
    // release (a menu, a modal dialog) clears this on focus-out.
    bool mouseFilterOff_ = false;
    TOXWheelAccumulator wheel_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
