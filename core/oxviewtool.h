// The image view's mouse modes and the pictures drawn over its image, with
// no widget behind them. A tool (one per mode: zoom, scroll, rectangle,
// polygon, ellipse, magic wand, moving and resizing the selection) gets
// press, move, release, double-click and key events with the point in
// bitmap coordinates and a set of held modifiers and buttons; it reaches
// the view's state (selection, mask, geometry, origin, zoom, repaints and
// the selection events) through a TOXToolHost, says which cursor to show,
// and may paint over the picture. Overlays (the animated selection outline,
// later the vector layer's objects) are painted after the image, in list
// order, through a TCanvas. The Qt view is one host; tests drive the tools
// through a small fake one.
#pragma once

#include <cstdint>
#include <vector>

#include "oxmask.h"
#include "oxselection.h"
#include "oxview.h"
#include "oxviewgeom.h"
#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// How the selection is shown and edited (the view's SelectionOptions).
enum TOXSelectionOptionsItems : unsigned { oxsoAnimated = 1, oxsoSizeable = 2, oxsoMoveable = 4, oxsoFilled = 8 };
using TOXSelectionOptions = unsigned;

// Modifier keys and mouse buttons held during an event, as a bit set.
enum TOXShiftStateItems : unsigned {
    oxssShift = 1,
    oxssAlt = 2,
    oxssCtrl = 4,
    oxssLeft = 8,
    oxssRight = 16,
    oxssMiddle = 32
};
using TOXShiftState = unsigned;

// The button a press or release is about (none for moves).
enum TOXMouseButton { oxmbNone, oxmbLeft, oxmbRight, oxmbMiddle };

// What a tool asks the view to show as its cursor: a cursor number (1778 to
// 1790, see OXCursor), the view's normal Cursor, or whatever is shown now.
enum TOXToolCursor : int {
    oxcrUnchanged = -1,
    oxcrNormal = 0,
    oxcrGripCorner02 = 1786,  // top-left and bottom-right corners
    oxcrGripEdgeY = 1787,     // top and bottom edges
    oxcrGripCorner13 = 1788,  // top-right and bottom-left corners
    oxcrGripEdgeX = 1789,     // left and right edges
    oxcrMove = 1790           // inside a selection that can be dragged
};

// One mouse event as a tool sees it. Point is the bitmap pixel under Client;
// Client is the pointer clamped into the shown image (the point the
// selection tools work with); Raw is the pointer as delivered, for what is
// measured in screen pixels whatever the zoom (scrolling by dragging, the
// rubber band, grips within 3 pixels, snapping, an ellipse's radii).
struct TOXToolEvent {
    TPoint Point;
    TPoint Client;
    TPoint Raw;
    TOXShiftState Shift = 0;
    TOXMouseButton Button = oxmbNone;
};

// The event for the client point `raw` under the geometry `g` (Recompute and
// ComputeSource already run).
TOXToolEvent OXToolEvent(const TOXViewGeometry& g, TPoint raw, TOXShiftState shift, TOXMouseButton button);

class TOXViewTool;

// What a tool may read and change of the view it works in.
class TOXToolHost {
public:
    virtual ~TOXToolHost() = default;

    // ---- state the tools read -----------------------------------------------------------
    // Kept current while an event is handled (the source rectangle included).
    virtual const TOXViewGeometry& Geometry() const = 0;
    virtual const TBitmap& Bitmap() const = 0;
    // The selection list (points in bitmap coordinates); tools edit it in place.
    virtual TOXSelection& Selection() = 0;
    // The mask the list was last filled into (EndSelect).
    virtual const TOXMask& Mask() const = 0;
    virtual TOXSelectionOptions SelectionOptions() const = 0;
    // The selection's outline is shown.
    virtual bool SelectionVisible() const = 0;
    virtual TColor SelectionColor1() const = 0;
    virtual TColor SelectionColor2() const = 0;
    virtual int MagicWandTolerance() const = 0;
    virtual bool MagicWandDilation() const = 0;
    // The tool that handles the mouse now (null when none does).
    virtual const TOXViewTool* ActiveTool() const = 0;

    // ---- changes ----------------------------------------------------------------------------
    // Shows the outline; with `exists`, a selection exists from now on.
    virtual void ShowSelection(bool exists) = 0;
    // Fills the mask from the list (the end of an edit).
    virtual void EndSelect() = 0;
    // Drops the selection (the active tool hears SelectionCleared).
    virtual void DeSelect() = 0;
    // The viewport origin in zoomed pixels (clamped by the view).
    virtual void SetViewXY(std::int64_t x, std::int64_t y) = 0;
    // Zooms keeping the bitmap point under client point (x, y) in the middle of the client.
    virtual void ZoomAt(int x, int y, double zoom) = 0;
    // Zooms to the selection's bounding box and drops the selection.
    virtual void ZoomSelection() = 0;
    // The picture or what is drawn over it changed.
    virtual void Repaint() = 0;
    // A long operation starts (true) or ends (false): the busy cursor.
    virtual void SetBusy(bool busy) = 0;

    // ---- events -----------------------------------------------------------------------------
    // A step of an edit (OnSelectionChanging) and its end (OnSelectionChange).
    virtual void SelectionChanging() = 0;
    virtual void SelectionChange() = 0;
};

// One mouse mode. The view sends a tool the presses of the buttons it
// accepts, every move (Shift holds oxssLeft while the left button drags),
// the release of a press it accepted, double clicks and keys.
class TOXViewTool {
public:
    virtual ~TOXViewTool() = default;

    // Whether a press of this button reaches the tool (the left one by default).
    virtual bool Accepts(TOXMouseButton b) const { return b == oxmbLeft; }
    virtual void Press(TOXToolHost& h, const TOXToolEvent& e) = 0;
    virtual void Move(TOXToolHost& h, const TOXToolEvent& e) = 0;
    virtual void Release(TOXToolHost& h, const TOXToolEvent& e) = 0;
    // A double click; false lets the view take it as a press.
    virtual bool DoubleClick(TOXToolHost& h, const TOXToolEvent& e) {
        (void)h, (void)e;
        return false;
    }
    // A key press (key code of the toolkit); false leaves it to the view.
    virtual bool Key(TOXToolHost& h, int key, TOXShiftState shift) {
        (void)h, (void)key, (void)shift;
        return false;
    }
    // The cursor for a pointer hovering at e (no button held).
    virtual int Cursor(TOXToolHost& h, const TOXToolEvent& e) const {
        (void)h, (void)e;
        return oxcrUnchanged;
    }
    // Paints over the picture and the overlays (client coordinates).
    virtual void PaintOverlay(TOXToolHost& h, TCanvas& canvas) { (void)h, (void)canvas; }

    // The view scrolled its origin by (dx, dy) during a drag (the pointer
    // left the image): client points taken earlier move by (−dx, −dy) so
    // they stay on their bitmap pixels.
    virtual void Scrolled(int dx, int dy) { (void)dx, (void)dy; }
    // The release never came (the view lost the focus): finish the drag.
    virtual void Cancel(TOXToolHost& h) { (void)h; }
    // The view's mouse mode is being set (even to the same set): a
    // polygon being drawn ends here.
    virtual void ModeChanging(TOXToolHost& h) { (void)h; }
    // The selection was dropped: whatever was being drawn of it ends.
    virtual void SelectionCleared() {}

    // ---- state the view reads ------------------------------------------------------------
    // A rectangle, ellipse or polygon is being made (the outline's dashes
    // stand still and a press cannot take the moving grip).
    virtual bool Dragging() const { return false; }
    // The current drag scrolls the view while the pointer is outside the image.
    virtual bool AutoScrolls() const { return false; }
    // The current press started a drag or took a grip, so its release is not a click.
    virtual bool Busy() const { return false; }
    // A polygon is open: its last piece is not closed when drawn.
    virtual bool DrawingPolygon() const { return false; }
    // A rectangle is being dragged: its grips are not drawn.
    virtual bool DraggingRectangle() const { return false; }
};

// Something painted over the view's picture, after the image, in the order
// the overlays were added.
class TOXViewOverlay {
public:
    virtual ~TOXViewOverlay() = default;
    // Paints in client coordinates (the host's geometry converts).
    virtual void Paint(TOXToolHost& h, TCanvas& canvas) = 0;
    // One animation tick (every 150 ms from the timer, or a redraw after a
    // change when not `fromTimer`); true when the overlay wants a repaint.
    virtual bool Tick(TOXToolHost& h, bool fromTimer) {
        (void)h, (void)fromTimer;
        return false;
    }
};

// ---- tools ------------------------------------------------------------------------------

// Drags the selection by the bitmap distance the pointer moved; the release
// finishes the edit.
class TOXSelectMoveTool : public TOXViewTool {
public:
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    void Scrolled(int dx, int dy) override;
    bool AutoScrolls() const override { return held_; }
    bool Busy() const override { return held_; }
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    // The selection moved since the press.
    bool Moved() const { return moved_; }
    void Reset() { held_ = moved_ = false; }
    // The moving grip under client point (x, y): 0 inside the mask of a
    // visible selection when `dragging` is false, else −1.
    static int GripAt(TOXToolHost& h, int x, int y, bool dragging);

private:
    bool held_ = false, moved_ = false;
    TPoint prev_;
};

// Drags a grip of a single-rectangle selection (0..3 corners from the
// top-left clockwise, 4 left, 5 right, 6 top, 7 bottom edge); the grip
// flips when it crosses the opposite side. The release finishes the edit.
class TOXSelectResizeTool : public TOXViewTool {
public:
    // The grip to drag from the next press (GripAt's result).
    void SetGrip(int grip) { grip_ = grip; }
    int Grip() const { return grip_; }
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    bool AutoScrolls() const override { return grip_ >= 0; }
    bool Busy() const override { return grip_ >= 0; }
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    void Reset() { grip_ = -1; }
    // The grip under client point (x, y) of a visible, sizeable selection
    // that is one rectangle, unless a rectangle is being dragged; else −1.
    static int GripAt(TOXToolHost& h, int x, int y, bool draggingRect);
    // The cursor of a grip.
    static int GripCursor(int grip);

private:
    int grip_ = -1;
};

// What the selection tools share: a press inside the selection (or on a
// rectangle's grip) hands the drag to the move (or resize) tool.
class TOXSelectionTool : public TOXViewTool {
public:
    void Scrolled(int dx, int dy) override;
    bool AutoScrolls() const override { return grip_ ? grip_->AutoScrolls() : Dragging(); }
    bool Busy() const override { return grip_ != nullptr || Dragging(); }
    void SelectionCleared() override;

protected:
    // Takes the resizing grip (when `resize`) or the moving grip at the
    // press; true when one is held.
    bool TakeGrip(TOXToolHost& h, const TOXToolEvent& e, bool resize);
    // A move of the held grip; false when none is held.
    bool MoveGrip(TOXToolHost& h, const TOXToolEvent& e);
    // The hover cursor of the selection modes: a grip (with `resize`), the
    // move cursor inside the selection, else the view's normal cursor.
    int HoverCursor(TOXToolHost& h, const TOXToolEvent& e, bool resize) const;
    void DropGrip();
    bool Moved() const { return grip_ == &move_ && move_.Moved(); }

    TOXViewTool* grip_ = nullptr;
    TOXSelectMoveTool move_;
    TOXSelectResizeTool resize_;
    TPoint press_;
    int pressCount_ = 0;
};

// Rectangles: a drag makes one (with Shift, adds it as a new piece); the
// corner and edge grips resize a single rectangle. With `zoomToRect` the
// release zooms to the rectangle instead (and drops it).
class TOXRectSelectTool : public TOXSelectionTool {
public:
    explicit TOXRectSelectTool(bool zoomToRect = false) : zoom_(zoomToRect) {}
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    void Cancel(TOXToolHost& h) override;
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    void SelectionCleared() override;
    bool Dragging() const override { return dragging_; }
    bool DraggingRectangle() const override { return dragging_; }

private:
    bool zoom_;
    bool dragging_ = false;
};

// Polygons: each click adds a vertex (a drag adds one per move, free-hand),
// Ctrl snaps the new vertex to the vertical, horizontal or a diagonal
// through the last one, Shift starts a new piece, a double click or a
// change of mode ends the polygon. A rubber band follows the pointer.
class TOXPolygonSelectTool : public TOXSelectionTool {
public:
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    bool DoubleClick(TOXToolHost& h, const TOXToolEvent& e) override;
    void Cancel(TOXToolHost& h) override;
    void ModeChanging(TOXToolHost& h) override;
    void SelectionCleared() override;
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    void PaintOverlay(TOXToolHost& h, TCanvas& canvas) override;
    bool Dragging() const override { return drawing_; }
    bool DrawingPolygon() const override { return drawing_; }
    // The rubber band's end (client coordinates), when it is shown.
    bool BandVisible() const { return drawing_ && band_; }
    TPoint BandPoint() const { return bandPt_; }

private:
    bool drawing_ = false;
    bool band_ = false;
    TPoint bandPt_;
};

// Ellipses: the press is the centre, the pointer sets the radii (equal with
// Ctrl); Shift adds the ellipse as a new piece.
class TOXEllipseSelectTool : public TOXSelectionTool {
public:
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    void Cancel(TOXToolHost& h) override;
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    void SelectionCleared() override;
    bool Dragging() const override { return dragging_; }

private:
    bool dragging_ = false;
};

// The magic wand: a click selects the region of similar colour around the
// pixel (with Shift, adds it as a new piece).
class TOXMagicWandTool : public TOXSelectionTool {
public:
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    void Cancel(TOXToolHost& h) override;
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
};

// Scrolling by dragging the image.
class TOXScrollTool : public TOXViewTool {
public:
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    void Scrolled(int dx, int dy) override;

private:
    TPoint press_;
    int viewX_ = 0, viewY_ = 0;
};

// Zooming by clicks: a left click zooms in, a right click out, about the
// clicked point (press and release on the same point). The tool may wrap
// another (scroll or rectangle), which gets every left-button event and
// keeps the clicks that its own drags start.
class TOXZoomTool : public TOXViewTool {
public:
    // `inner` is not owned; null for zooming alone.
    void SetInner(TOXViewTool* inner) { inner_ = inner; }
    TOXViewTool* Inner() const { return inner_; }

    bool Accepts(TOXMouseButton) const override { return true; }
    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    bool DoubleClick(TOXToolHost& h, const TOXToolEvent& e) override;
    bool Key(TOXToolHost& h, int key, TOXShiftState shift) override;
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    void PaintOverlay(TOXToolHost& h, TCanvas& canvas) override;
    void Scrolled(int dx, int dy) override;
    void Cancel(TOXToolHost& h) override;
    void ModeChanging(TOXToolHost& h) override;
    void SelectionCleared() override;
    bool Dragging() const override { return inner_ && inner_->Dragging(); }
    bool AutoScrolls() const override { return inner_ && inner_->AutoScrolls(); }
    bool Busy() const override { return inner_ && inner_->Busy(); }
    bool DrawingPolygon() const override { return inner_ && inner_->DrawingPolygon(); }
    bool DraggingRectangle() const override { return inner_ && inner_->DraggingRectangle(); }

private:
    TOXViewTool* inner_ = nullptr;
    TPoint press_;
    TOXMouseButton button_ = oxmbNone;
};

// ---- overlays -----------------------------------------------------------------------------

// The selection's animated two-colour outline, with the grip squares of a
// sizeable single rectangle.
class TOXSelectionOutline : public TOXViewOverlay {
public:
    void Paint(TOXToolHost& h, TCanvas& canvas) override;
    // Advances the dashes (0..5) on timer ticks while the selection is
    // animated and nothing is being dragged; wants a repaint while shown.
    bool Tick(TOXToolHost& h, bool fromTimer) override;
    int Phase() const { return phase_; }

private:
    int phase_ = 0;
};

// The dashed outline of a polygon list (bitmap coordinates, pieces
// separated) over `canvas` through the geometry `g`: three pixels of `c1`
// and three of `c2` from `phase` on, clipped to the canvas; each piece is
// closed, the last one only with `closeLast`.
void OXPaintDashedOutline(TCanvas& canvas, const TOXViewGeometry& g, const TOXSelection& list, bool closeLast,
                          int phase, TColor c1, TColor c2);

// The view's SelectEx through a host: the rectangle with corners (x1, y1)
// and (x2, y2), in client coordinates (the second corner's pixel included)
// or bitmap ones by `base`, replaces the selection or (op add) is added as a
// new piece, and the outline is shown. Nothing for a zero width or height.
void OXSelectRectangle(TOXToolHost& h, int x1, int y1, int x2, int y2, TOXSelOp op, TOXSelectionBase base);

// A grip square: 7 × 7 pixels centred on (x, y), filled with `fill` and
// outlined with `frame`.
void OXPaintGrip(TCanvas& canvas, int x, int y, TColor frame, TColor fill);

}  // namespace ornel
ORNEL_PUBLIC_END
