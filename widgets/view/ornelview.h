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
//
// The widget is a shell: it turns Qt's mouse and key events into bitmap
// points and modifier sets for the active tool (core/oxviewtool.h; one per
// mouse mode, chosen from MouseInteract, or one set with SetTool), and
// paints the overlays (the selection's animated outline first, then those
// added with AddOverlay) and the tool's own drawing over the image. Its
// state lives in a private implementation.
#pragma once

#include <QAbstractScrollArea>
#include <QTimer>
#include <functional>
#include <array>
#include <memory>

#include "../../core/oxmask.h"
#include "../../core/oxselection.h"
#include "../../core/oxview.h"
#include "../../core/oxviewtool.h"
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

// TOXSelectionOptionsItems and TOXSelectionOptions: core/oxviewtool.h.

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

class TOrnelView : public QAbstractScrollArea, public TOXView {
public:
    explicit TOrnelView(QWidget* parent = nullptr);
    ~TOrnelView() override;

    // ---- TOXView ---------------------------------------------------------------------
    TBitmap* GetBitmap() override;
    void SetBackground(TColor c) override;
    void SetDPI(int x, int y) override;
    // Recomputes the geometry (automatic fit, scroll bars) and repaints.
    void Update() override;
    void ImageChange() override;
    bool HasSelections() const override { return true; }
    bool Selected() const override;
    int SelX1() const override;
    int SelY1() const override;
    int SelX2() const override;
    int SelY2() const override;
    const std::vector<TPoint>& PolySelArray() const override;
    const TOXMask* SelectionMask() const override;
    void Select(int x1, int y1, int x2, int y2, TOXSelOp op) override;
    void DeSelect() override;
    TOXSelectionBase GetSelectionBase() const override;
    void SetSelectionBase(TOXSelectionBase b) override;
    int XScr2Bmp(int x) const override;
    int YScr2Bmp(int y) const override;
    int XBmp2Scr(int x) const;
    int YBmp2Scr(int y) const;

    // ---- zoom and viewport --------------------------------------------------------------
    double GetZoom() const;
    // Refuses zero, negative and non-finite values; keeps the client centre.
    void SetZoom(double z);
    void ZoomAt(int x, int y, double z);
    void Fit();
    void ZoomSelection();
    int GetViewX() const;
    int GetViewY() const;
    void SetViewX(int v);
    void SetViewY(int v);
    void SetViewXY(std::int64_t x, std::int64_t y);
    void GetMaxViewXY(int& mx, int& my) const;
    const TOXViewGeometry& Geometry() const;
    int GetIdealComponentWidth() const;
    int GetIdealComponentHeight() const;

    // ---- published properties -------------------------------------------------------
    bool GetCenter() const;
    void SetCenter(bool c);
    TResampleFilter GetZoomFilter() const;
    void SetZoomFilter(TResampleFilter f);
    bool GetDelayZoomFilter() const;
    void SetDelayZoomFilter(bool d);
    TOXScrollBars GetScrollBars() const;
    void SetScrollBars(TOXScrollBars s);
    bool GetScrollBarsAlwaysVisible() const;
    void SetScrollBarsAlwaysVisible(bool v);
    bool GetDisplayGrid() const;
    void SetDisplayGrid(bool v);
    bool GetAutoFit() const;
    void SetAutoFit(bool v);
    TOXBackgroundStyle GetBackgroundStyle() const;
    void SetBackgroundStyle(TOXBackgroundStyle s);
    // The picture's transparency (an 8-bit plane of the bitmap's size, 255
    // opaque) and the colour it was composited over when read: a checkerboard
    // shows through the transparent parts. The plane is ignored while the
    // bitmap's size differs from it; Clear drops it.
    void SetAlphaPlane(const TBitmap& alpha, TColor base);
    void ClearAlphaPlane();
    bool HasAlphaPlane() const;
    bool GetDoubleBuffer() const;
    void SetDoubleBuffer(bool v);
    TOXSelectionOptions GetSelectionOptions() const;
    void SetSelectionOptions(TOXSelectionOptions o);
    TOXMouseInteract GetMouseInteract() const;
    // Keeps only modes that work together (judged by the first newly added item).
    // Virtual: a view with a layer of its own (TOrnelVect) ends that layer's modes too.
    virtual void SetMouseInteract(TOXMouseInteract m);
    int GetCursor() const;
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
    void LockPaint();
    int UnLockPaint();
    int NPUnLockPaint();
    int PaintLockCount() const;
    // The whole client picture into any canvas, and the visible image alone at (0, 0).
    void PaintTo(TCanvas& canvas);
    void DrawTo(TCanvas& canvas);
    // The client picture as it is painted now (paints it when stale).
    const TBitmap& ClientPicture();
    int FilterDelay() const;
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
    bool VisibleSelection() const;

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
    int AnimPolygonCount() const;
    const TOXSelection& Selection() const;
    bool DrawingPolygon() const;

    // ---- tools and overlays ----------------------------------------------------------------
    // The tool that gets the mouse: `tool` (not owned; it must stay alive
    // until it is replaced) in place of the MouseInteract modes, or those
    // modes again with nullptr. The tool that was active hears ModeChanging.
    void SetTool(TOXViewTool* tool);
    // The tool handling the mouse now: the one set, else the MouseInteract
    // mode's (null when no mode is set).
    TOXViewTool* ActiveTool() const;
    // Overlays painted after the image and the selection outline, in the
    // order added (not owned; remove one before it goes). Adding one twice,
    // or removing one not added, does nothing.
    void AddOverlay(TOXViewOverlay* overlay);
    void RemoveOverlay(TOXViewOverlay* overlay);
    // The view's state as the tools see it (to drive a tool by hand).
    TOXToolHost& ToolHost();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
