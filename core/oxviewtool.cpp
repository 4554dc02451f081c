// The view's tools (zoom, scroll, rectangle, polygon, ellipse, magic wand,
// moving and resizing the selection) and the selection outline overlay.
#include "core/oxviewtool.h"

#include <algorithm>
#include <cstdint>

namespace ornel {

namespace {

// Bitmap to client coordinates, held in the int range (a huge zoom).
int ScrX(const TOXViewGeometry& g, int x) { return int(std::clamp<std::int64_t>(g.XBmp2Scr(x), INT32_MIN, INT32_MAX)); }
// Works like ScrX for rows: the 64-bit result is clamped into int so a huge zoom cannot overflow.
int ScrY(const TOXViewGeometry& g, int y) { return int(std::clamp<std::int64_t>(g.YBmp2Scr(y), INT32_MIN, INT32_MAX)); }

// A client point as a bitmap point inside [0, width] × [0, height].
TPoint ClampedBitmapPoint(TOXToolHost& h, TPoint client) {
    // The range includes width and height themselves, since a vertex may lie on the bitmap's far
    // edge.
    const TOXViewGeometry& g = h.Geometry();
    return {std::clamp(g.XScr2Bmp(client.x), 0, h.Bitmap().Width()),
            std::clamp(g.YScr2Bmp(client.y), 0, h.Bitmap().Height())};
}

// True while the left button is down, read from the shift state rather than from the event's
// button.
bool Left(const TOXToolEvent& e) { return e.Shift & oxssLeft; }

}  // namespace

TOXToolEvent OXToolEvent(const TOXViewGeometry& g, TPoint raw, TOXShiftState shift, TOXMouseButton button) {
    TOXToolEvent e;
    // Raw is the pointer as given. Client clamps it to the shown image span, ends included, so a
    // pointer left of the image has Client.x = ImageLeft. Point is Client converted to bitmap
    // coordinates.
    e.Raw = raw;
    e.Client = {std::clamp(raw.x, g.ImageLeft(), g.ImageLeft() + g.ShownWidth()),
                std::clamp(raw.y, g.ImageTop(), g.ImageTop() + g.ShownHeight())};
    e.Point = {g.XScr2Bmp(e.Client.x), g.YScr2Bmp(e.Client.y)};
    e.Shift = shift;
    e.Button = button;
    return e;
}

void OXSelectRectangle(TOXToolHost& h, int x1, int y1, int x2, int y2, TOXSelOp op, TOXSelectionBase base) {
    // A rectangle of zero width or height leaves the selection and the view as they were; the test
    // uses the coordinates as passed.
    if (x1 == x2 || y1 == y2) return;
    TPoint a{x1, y1}, b{x2, y2};
    // With oxsbClientArea the corners are client points and are converted; otherwise they are
    // taken as bitmap coordinates.
    if (base == oxsbClientArea) {
        const TOXViewGeometry& g = h.Geometry();
        a = {g.XScr2Bmp(x1), g.YScr2Bmp(y1)};
        // The second corner's pixel is included: its far edge.
        b = {g.XScr2Bmp(x2) + 1, g.YScr2Bmp(y2) + 1};
    }
    TOXSelection& sel = h.Selection();
    // The selection learns the bitmap size before each edit, as every tool here does before
    // changing points.
    sel.SetBitmapSize(h.Bitmap().Width(), h.Bitmap().Height());
    // When SetRect reports no change, the view is neither shown nor repainted.
    if (!sel.SetRect(a.x, a.y, b.x, b.y, op)) return;
    h.ShowSelection(true);
    h.Repaint();
}

// ---- moving and resizing ------------------------------------------------------------------

int TOXSelectMoveTool::GripAt(TOXToolHost& h, int x, int y, bool dragging) {
    // The move grip is the whole selected area. It returns 0 when the pointer's bitmap pixel lies
    // inside the mask, and −1 when the selection is hidden or a drag is under way.
    if (!h.SelectionVisible() || dragging) return -1;
    const TOXViewGeometry& g = h.Geometry();
    return h.Mask().IsPointInside(g.XScr2Bmp(x), g.YScr2Bmp(y)) ? 0 : -1;
}

void TOXSelectMoveTool::Press(TOXToolHost&, const TOXToolEvent& e) {
    // held_ marks a press taken by this tool; moved_ stays false until the first move.
    held_ = true;
    moved_ = false;
    prev_ = e.Client;
}

void TOXSelectMoveTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    if (!held_ || !Left(e)) return;
    const TOXViewGeometry& g = h.Geometry();
    TOXSelection& sel = h.Selection();
    sel.SetBitmapSize(h.Bitmap().Width(), h.Bitmap().Height());
    // Both points are converted and then subtracted, so the selection moves by the pixel
    // boundaries the pointer crossed. A small client move inside one bitmap pixel moves nothing,
    // while prev_ still follows the pointer.
    sel.Move(g.XScr2Bmp(e.Client.x) - g.XScr2Bmp(prev_.x), g.YScr2Bmp(e.Client.y) - g.YScr2Bmp(prev_.y));
    h.Repaint();
    moved_ = true;
    prev_ = e.Client;
    // SelectionChanging reports each step; SelectionChange follows only on release.
    h.SelectionChanging();
}

void TOXSelectMoveTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    // Only a left release of a press this tool took ends the move; any release resets the state.
    if (held_ && e.Button == oxmbLeft) {
        h.EndSelect();
        h.SelectionChange();
    }
    Reset();
}

void TOXSelectMoveTool::Scrolled(int dx, int dy) {
    // Keeps prev_ in step with a view scrolled by (dx, dy) while the button is held.
    prev_.x -= dx;
    prev_.y -= dy;
}

int TOXSelectMoveTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const {
    // Hover uses the raw pointer and passes no drag, so the move cursor shows over any selected
    // pixel.
    return GripAt(h, e.Raw.x, e.Raw.y, false) >= 0 ? oxcrMove : oxcrNormal;
}

int TOXSelectResizeTool::GripAt(TOXToolHost& h, int x, int y, bool draggingRect) {
    const TOXSelection& sel = h.Selection();
    // Resize grips exist only for a visible, sizeable, single-rectangle selection, and not while a
    // new rectangle is being dragged.
    if (!h.SelectionVisible() || !(h.SelectionOptions() & oxsoSizeable) || !sel.IsSingleRectangle() || draggingRect)
        return -1;
    const TOXViewGeometry& g = h.Geometry();
    // The corners are client points in the order (X1, Y1), (X2, Y1), (X2, Y2), (X1, Y2), clamped
    // into int by ScrX and ScrY.
    const TPoint c[4] = {{ScrX(g, sel.X1()), ScrY(g, sel.Y1())},
                         {ScrX(g, sel.X2()), ScrY(g, sel.Y1())},
                         {ScrX(g, sel.X2()), ScrY(g, sel.Y2())},
                         {ScrX(g, sel.X1()), ScrY(g, sel.Y2())}};
    return OXGripAt(c, x, y);
}

int TOXSelectResizeTool::GripCursor(int grip) {
    // Grips 0 to 3 are the corners: 0 and 2 share one diagonal cursor, 1 and 3 the other. Grips 4
    // and 5 take the X edge cursor and 6 and 7 the Y one. −1 or any other number gives the normal
    // cursor.
    static const int cursors[8] = {oxcrGripCorner02, oxcrGripCorner13, oxcrGripCorner02, oxcrGripCorner13,
                                   oxcrGripEdgeX,    oxcrGripEdgeX,    oxcrGripEdgeY,    oxcrGripEdgeY};
    return grip >= 0 && grip < 8 ? cursors[grip] : oxcrNormal;
}

// Nothing to do here: the grip is set through SetGrip before the press is passed on.
void TOXSelectResizeTool::Press(TOXToolHost&, const TOXToolEvent&) {}

void TOXSelectResizeTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    if (grip_ < 0 || !Left(e)) return;
    TOXSelection& sel = h.Selection();
    sel.SetBitmapSize(h.Bitmap().Width(), h.Bitmap().Height());
    // Resize may hand back a different grip, which the next move then uses.
    grip_ = sel.Resize(grip_, e.Point.x, e.Point.y);
    h.Repaint();
    h.SelectionChanging();
}

void TOXSelectResizeTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    if (grip_ >= 0 && e.Button == oxmbLeft) {
        h.EndSelect();
        h.SelectionChange();
    }
    Reset();
}

int TOXSelectResizeTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const {
    return GripCursor(GripAt(h, e.Raw.x, e.Raw.y, false));
}

// ---- what the selection tools share ---------------------------------------------------

bool TOXSelectionTool::TakeGrip(TOXToolHost& h, const TOXToolEvent& e, bool resize) {
    // Any grip from an earlier press is dropped first.
    DropGrip();
    // A resize grip wins over the move grip, so a corner handle inside the selection resizes
    // rather than moves.
    const int g = resize ? TOXSelectResizeTool::GripAt(h, e.Client.x, e.Client.y, DraggingRectangle()) : -1;
    if (g >= 0) {
        resize_.SetGrip(g);
        resize_.Press(h, e);
        grip_ = &resize_;
    } else if (TOXSelectMoveTool::GripAt(h, e.Client.x, e.Client.y, Dragging()) >= 0) {
        move_.Press(h, e);
        grip_ = &move_;
    }
    // True when a grip took the press; the callers then skip their own drawing.
    return grip_ != nullptr;
}

bool TOXSelectionTool::MoveGrip(TOXToolHost& h, const TOXToolEvent& e) {
    // False with no grip, so the caller goes on with its own drag.
    if (!grip_) return false;
    grip_->Move(h, e);
    return true;
}

int TOXSelectionTool::HoverCursor(TOXToolHost& h, const TOXToolEvent& e, bool resize) const {
    // Uses the same order as TakeGrip but on the raw pointer, so the cursor shows what a press
    // would do.
    const int g = resize ? TOXSelectResizeTool::GripAt(h, e.Raw.x, e.Raw.y, DraggingRectangle()) : -1;
    if (g >= 0) return TOXSelectResizeTool::GripCursor(g);
    return TOXSelectMoveTool::GripAt(h, e.Raw.x, e.Raw.y, Dragging()) >= 0 ? oxcrMove : oxcrNormal;
}

void TOXSelectionTool::DropGrip() {
    move_.Reset();
    resize_.Reset();
    grip_ = nullptr;
}

void TOXSelectionTool::Scrolled(int dx, int dy) {
    // press_ and the active grip's remembered point both follow the scroll.
    press_.x -= dx;
    press_.y -= dy;
    if (grip_) grip_->Scrolled(dx, dy);
}

void TOXSelectionTool::SelectionCleared() { DropGrip(); }

// ---- rectangles ------------------------------------------------------------------------------

void TOXRectSelectTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    press_ = e.Client;
    // pressCount_ marks where this drag's piece starts, for the Shift replacement in Move.
    pressCount_ = h.Selection().Count();
    dragging_ = false;  // a drag the last release never ended
    if (TakeGrip(h, e, true)) return;
    dragging_ = true;
    // A new drag starts, and the host hears SelectionChanging at once.
    h.SelectionChanging();
}

void TOXRectSelectTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    // A held grip gets the move instead. Without a drag of its own, the tool does nothing.
    if (!Left(e) || MoveGrip(h, e) || !dragging_) return;
    TOXSelOp op = oxspSet;
    if (e.Shift & oxssShift) {
        // Each step replaces the piece this drag added.
        if (h.Selection().Count() != pressCount_) h.Selection().Truncate(pressCount_);
        // Shift adds to the selection; without it, the rectangle replaces it.
        op = oxspAdd;
    }
    // Passes client corners; OXSelectRectangle includes the pixel under the pointer and ignores a
    // zero-size drag.
    OXSelectRectangle(h, press_.x, press_.y, e.Client.x, e.Client.y, op, oxsbClientArea);
    h.SelectionChanging();
}

void TOXRectSelectTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    if (e.Button == oxmbLeft) {
        // In zoom mode the rectangle picks the area to zoom to instead of a selection.
        if (zoom_) {
            dragging_ = false;
            h.ZoomSelection();
        } else {
            // EndSelect runs only when something was dragged; SelectionChange follows any left
            // release.
            if (dragging_ || grip_) h.EndSelect();
            h.SelectionChange();
        }
    }
    // A release of any button ends the drag and drops the grip.
    dragging_ = false;
    DropGrip();
}

void TOXRectSelectTool::Cancel(TOXToolHost& h) {
    // Cancel closes an open drag or grip move as a release would, reporting the change.
    if (dragging_ || grip_) {
        h.EndSelect();
        h.SelectionChange();
    }
    dragging_ = false;
    DropGrip();
}

int TOXRectSelectTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const { return HoverCursor(h, e, true); }

void TOXRectSelectTool::SelectionCleared() {
    // Clearing the selection ends a drag in progress, then drops the grip.
    dragging_ = false;
    TOXSelectionTool::SelectionCleared();
}

// ---- polygons ---------------------------------------------------------------------------------

void TOXPolygonSelectTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    press_ = e.Client;
    pressCount_ = h.Selection().Count();
    // Only the move grip is tried; polygons have no resize handles.
    if (TakeGrip(h, e, false)) return;
    const TOXViewGeometry& g = h.Geometry();
    TPoint q = e.Client;
    // Ctrl snaps the new vertex relative to the last one, both in client coordinates.
    if ((e.Shift & oxssCtrl) && drawing_ && !h.Selection().Empty()) {
        const TPoint last = h.Selection().Points().back();
        q = OXSnapPoint(ScrX(g, last.x), ScrY(g, last.y), q.x, q.y);
    }
    // For the first point of a polygon, Shift starts a new piece after the existing selection;
    // otherwise the old selection goes.
    if (!drawing_) {
        if (e.Shift & oxssShift)
            h.Selection().AddBreak();
        else
            h.DeSelect();
    }
    TOXSelection& sel = h.Selection();
    sel.SetBitmapSize(h.Bitmap().Width(), h.Bitmap().Height());
    // The vertex is stored in bitmap coordinates, clamped to the bitmap.
    sel.AddPoint(ClampedBitmapPoint(h, q));
    h.ShowSelection(true);
    drawing_ = true;
    // The rubber band now runs from this vertex to the pointer.
    bandPt_ = q;
    band_ = true;
    h.Repaint();
    h.SelectionChanging();
}

void TOXPolygonSelectTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    if (Left(e)) {
        // A grip move takes precedence, and with no polygon open dragging does nothing.
        if (MoveGrip(h, e) || !drawing_) return;
        // Free-hand while the button is held: every move adds a vertex.
        h.Selection().AddPoint(e.Point);
        // Free-hand points use e.Point, already held inside the shown image by OXToolEvent's
        // clamp.
        bandPt_ = e.Client;
        h.Repaint();
        h.SelectionChanging();
        return;
    }
    if (!drawing_) return;
    // Without a button, the band follows the raw pointer even outside the image, snapped with
    // Ctrl.
    TPoint q = e.Raw;
    if ((e.Shift & oxssCtrl) && !h.Selection().Empty()) {
        const TOXViewGeometry& g = h.Geometry();
        const TPoint last = h.Selection().Points().back();
        q = OXSnapPoint(ScrX(g, last.x), ScrY(g, last.y), q.x, q.y);
    }
    bandPt_ = q;
    band_ = true;
    h.Repaint();
    h.SelectionChanging();
}

void TOXPolygonSelectTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    // A polygon stays open; only a move of the selection ends here.
    if (e.Button == oxmbLeft && Moved()) {
        h.EndSelect();
        h.SelectionChange();
    }
    DropGrip();
}

bool TOXPolygonSelectTool::DoubleClick(TOXToolHost& h, const TOXToolEvent& e) {
    // Only a left double click while drawing ends the polygon; otherwise false tells the caller
    // the event was not handled.
    if (!drawing_ || e.Button != oxmbLeft) return false;
    // The second click of a double click adds no point; the polygon ends.
    drawing_ = false;
    band_ = false;
    // The polygon as drawn becomes the selection, and the host hears the change.
    h.EndSelect();
    h.SelectionChange();
    return true;
}

void TOXPolygonSelectTool::Cancel(TOXToolHost& h) {
    // Only a grip in use needs ending; an open polygon is kept.
    if (grip_) {
        h.EndSelect();
        h.SelectionChange();
    }
    DropGrip();
}

void TOXPolygonSelectTool::ModeChanging(TOXToolHost& h) {
    // Nothing to do without a polygon open.
    if (!drawing_) return;
    // The floating last point goes; what was drawn becomes the selection.
    h.Selection().RemoveLastPoint();
    h.EndSelect();
    drawing_ = false;
    band_ = false;
    h.Repaint();
}

void TOXPolygonSelectTool::SelectionCleared() {
    drawing_ = false;
    band_ = false;
    TOXSelectionTool::SelectionCleared();
}

int TOXPolygonSelectTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const {
    // While drawing, the cursor is left as it is; otherwise the move cursor shows over the
    // selection.
    return drawing_ ? oxcrUnchanged : HoverCursor(h, e, false);
}

void TOXPolygonSelectTool::PaintOverlay(TOXToolHost& h, TCanvas& canvas) {
    if (!drawing_ || !band_ || h.Selection().Empty()) return;
    // The rubber band inverts what it crosses.
    const TOXViewGeometry& g = h.Geometry();
    const TPoint last = h.Selection().Points().back();
    // The pen is saved and restored, so the canvas leaves this method as it came.
    const TPen saved = canvas.Pen;
    canvas.Pen = TPen{};
    // pmNot inverts the pixels under the line, so the band shows on any colour.
    canvas.Pen.Mode = pmNot;
    canvas.Line(ScrX(g, last.x), ScrY(g, last.y), bandPt_.x, bandPt_.y);
    canvas.Pen = saved;
}

// ---- ellipses -----------------------------------------------------------------------------------

void TOXEllipseSelectTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    press_ = e.Client;
    pressCount_ = h.Selection().Count();
    dragging_ = false;  // a drag the last release never ended
    // Ellipses have no resize handles, so only the move grip is tried.
    if (TakeGrip(h, e, false)) return;
    dragging_ = true;
    // The outline stays hidden until the first move draws the new ellipse.
    h.ShowSelection(false);
    h.SelectionChanging();
}

void TOXEllipseSelectTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    if (!Left(e) || MoveGrip(h, e) || !dragging_) return;
    TOXSelection& sel = h.Selection();
    if (e.Shift & oxssShift) {
        // Each step replaces the piece this drag added.
        if (sel.Count() != pressCount_) sel.Truncate(pressCount_);
        sel.AddBreak();
    } else {
        // Without Shift the new ellipse replaces the whole selection.
        sel.Clear();
    }
    sel.SetBitmapSize(h.Bitmap().Width(), h.Bitmap().Height());
    // OXEllipsePoints builds the outline from the press to the pointer, with Ctrl passed as its
    // flag. Each point is then clamped into the bitmap.
    for (const TPoint& q : OXEllipsePoints(press_.x, press_.y, e.Client.x, e.Client.y, e.Shift & oxssCtrl))
        sel.AddPoint(ClampedBitmapPoint(h, q));
    h.ShowSelection(true);
    h.Repaint();
    h.SelectionChanging();
}

void TOXEllipseSelectTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    if (e.Button == oxmbLeft) {
        // EndSelect runs only after a drag or a selection move; SelectionChange follows any left
        // release.
        if (dragging_ || Moved()) h.EndSelect();
        h.SelectionChange();
    }
    dragging_ = false;
    DropGrip();
}

void TOXEllipseSelectTool::Cancel(TOXToolHost& h) {
    if (dragging_ || grip_) {
        h.EndSelect();
        h.SelectionChange();
    }
    dragging_ = false;
    DropGrip();
}

int TOXEllipseSelectTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const { return HoverCursor(h, e, false); }

void TOXEllipseSelectTool::SelectionCleared() {
    dragging_ = false;
    TOXSelectionTool::SelectionCleared();
}

// ---- magic wand -------------------------------------------------------------------------------

void TOXMagicWandTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    press_ = e.Client;
    pressCount_ = h.Selection().Count();
    // A press only takes the move grip; the wand runs on release.
    TakeGrip(h, e, false);
}

void TOXMagicWandTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    if (Left(e)) MoveGrip(h, e);
}

void TOXMagicWandTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    if (e.Button == oxmbLeft) {
        // A click without a move runs the wand at the released pixel, with the host busy
        // meanwhile.
        if (!Moved()) {
            h.SetBusy(true);
            TOXSelection& sel = h.Selection();
            sel.SetBitmapSize(h.Bitmap().Width(), h.Bitmap().Height());
            // Shift adds the region to the selection; without it the region replaces it. When
            // MagicWand reports false, nothing is shown or ended.
            if (sel.MagicWand(h.Bitmap(), e.Point.x, e.Point.y, h.MagicWandTolerance(), h.MagicWandDilation(),
                              (e.Shift & oxssShift) ? oxspAdd : oxspSet)) {
                h.ShowSelection(true);
                h.EndSelect();
            }
            // Busy is cleared whatever the result.
            h.SetBusy(false);
        } else {
            // A moved selection is ended as in the other tools.
            h.EndSelect();
        }
        h.SelectionChange();
    }
    DropGrip();
}

void TOXMagicWandTool::Cancel(TOXToolHost& h) {
    if (grip_) {
        h.EndSelect();
        h.SelectionChange();
    }
    DropGrip();
}

int TOXMagicWandTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const { return HoverCursor(h, e, false); }

// ---- scroll and zoom ------------------------------------------------------------------------

void TOXScrollTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    press_ = e.Client;
    // The view origin is stored at the press; each move sets the view afresh from these values,
    // not from the previous move.
    viewX_ = h.Geometry().ViewX();
    viewY_ = h.Geometry().ViewY();
}

void TOXScrollTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    // This runs only while the left button is held. Example: view at x 500, press at 100, pointer
    // now at 80 sends the view to 520. The sum is widened to 64 bits before SetViewXY.
    if (!Left(e)) return;
    // The image follows the pointer itself, wherever it goes.
    h.SetViewXY(std::int64_t(viewX_) + press_.x - e.Raw.x, std::int64_t(viewY_) + press_.y - e.Raw.y);
}

void TOXScrollTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    // The last position is set once more on the left release.
    if (e.Button == oxmbLeft)
        h.SetViewXY(std::int64_t(viewX_) + press_.x - e.Raw.x, std::int64_t(viewY_) + press_.y - e.Raw.y);
}

void TOXScrollTool::Scrolled(int dx, int dy) {
    // press_ moves with the scroll, while viewX_ and viewY_ stay.
    press_.x -= dx;
    press_.y -= dy;
}

void TOXZoomTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    press_ = e.Client;
    // The wrapped tool gets only left presses; button_ remembers the press for Release.
    button_ = e.Button;
    if (inner_ && e.Button == oxmbLeft) inner_->Press(h, e);
}

void TOXZoomTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    if (inner_) inner_->Move(h, e);
}

void TOXZoomTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    // A click is a release at the same clamped point with the same button, left or right. Left
    // zooms in and right zooms out, at the pointer.
    const bool click = e.Client == press_ && e.Button == button_ && (e.Button == oxmbLeft || e.Button == oxmbRight);
    // The wrapped tool hears a left release of its own press; any other
    // release (a button of none: no edit) only ends what it holds.
    TOXToolEvent inner = e;
    // No zoom happens while the wrapped tool reports Busy.
    if (click && !(inner_ && inner_->Busy())) {
        const double z = h.Geometry().Zoom();
        h.ZoomAt(e.Client.x, e.Client.y, e.Button == oxmbLeft ? OXZoomInStep(z) : OXZoomOutStep(z));
        // A release that zoomed reaches the wrapped tool as oxmbNone, so it only resets.
        inner.Button = oxmbNone;
    } else if (button_ != oxmbLeft) {
        // The same applies after a non-left press, which the wrapped tool never saw.
        inner.Button = oxmbNone;
    }
    if (inner_) inner_->Release(h, inner);
    // The press is forgotten.
    button_ = oxmbNone;
}

// These events pass straight to the wrapped tool. Without one they do nothing, report false or
// leave the cursor unchanged.
bool TOXZoomTool::DoubleClick(TOXToolHost& h, const TOXToolEvent& e) { return inner_ && inner_->DoubleClick(h, e); }
bool TOXZoomTool::Key(TOXToolHost& h, int key, TOXShiftState shift) { return inner_ && inner_->Key(h, key, shift); }
int TOXZoomTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const {
    return inner_ ? inner_->Cursor(h, e) : oxcrUnchanged;
}
void TOXZoomTool::PaintOverlay(TOXToolHost& h, TCanvas& canvas) {
    if (inner_) inner_->PaintOverlay(h, canvas);
}
void TOXZoomTool::Scrolled(int dx, int dy) {
    press_.x -= dx;
    press_.y -= dy;
    // press_ follows the scroll, as do the wrapped tool's own points.
    if (inner_) inner_->Scrolled(dx, dy);
}
void TOXZoomTool::Cancel(TOXToolHost& h) {
    button_ = oxmbNone;
    if (inner_) inner_->Cancel(h);
}
void TOXZoomTool::ModeChanging(TOXToolHost& h) {
    if (inner_) inner_->ModeChanging(h);
}
void TOXZoomTool::SelectionCleared() {
    if (inner_) inner_->SelectionCleared();
}

// ---- the selection outline ------------------------------------------------------------------

void OXPaintDashedOutline(TCanvas& canvas, const TOXViewGeometry& g, const TOXSelection& list, bool closeLast,
                          int phase, TColor c1, TColor c2) {
    // Points are converted to 64-bit client coordinates, and each separator becomes a break marker
    // at (0, 0).
    std::vector<TOXPoint64> pts;
    pts.reserve(list.Points().size());
    for (const TPoint& q : list.Points()) {
        if (TOXSelection::IsSeparator(q))
            pts.push_back({0, 0, true});
        else
            pts.push_back({g.XBmp2Scr(q.x), g.YBmp2Scr(q.y), false});
    }
    // The clip is the canvas's clip rectangle intersected with its bounds, so no pixel outside the
    // canvas is requested.
    const TRect c = canvas.ClipRect();
    const TRect clip{std::max(c.Left, 0), std::max(c.Top, 0), std::min(c.Right, canvas.Width()),
                     std::min(c.Bottom, canvas.Height())};
    // The callback colours each pixel c1 or c2, as OXDashedOutline's flag asks.
    OXDashedOutline(pts, closeLast, phase, clip,
                    [&](int x, int y, bool first) { canvas.SetPixel(x, y, first ? c1 : c2); });
}

void OXPaintGrip(TCanvas& canvas, int x, int y, TColor frame, TColor fill) {
    const TPen pen = canvas.Pen;
    const TBrush brush = canvas.Brush;
    canvas.Brush = TBrush{fill, bsSolid};
    // A 7 × 7 square centred on (x, y), half open from x − 3 to x + 4. It is filled first, then
    // framed with a clear brush; pen and brush are restored afterwards.
    canvas.FillRect(TRect{x - 3, y - 3, x + 4, y + 4});
    canvas.Pen = TPen{};
    canvas.Pen.Color = frame;
    canvas.Brush.Style = bsClear;
    canvas.Rectangle(x - 3, y - 3, x + 4, y + 4);
    canvas.Pen = pen;
    canvas.Brush = brush;
}

void TOXSelectionOutline::Paint(TOXToolHost& h, TCanvas& canvas) {
    const TOXSelection& sel = h.Selection();
    // Nothing is drawn when the selection is hidden or empty.
    if (!h.SelectionVisible() || sel.Empty()) return;
    const TOXViewTool* tool = h.ActiveTool();
    const TOXViewGeometry& g = h.Geometry();
    // The last piece is left open while the active tool is still drawing a polygon.
    OXPaintDashedOutline(canvas, g, sel, !(tool && tool->DrawingPolygon()), phase_, h.SelectionColor1(),
                         h.SelectionColor2());
    // Grips go at every point of a sizeable single rectangle, and are hidden while a new rectangle
    // is dragged.
    if ((h.SelectionOptions() & oxsoSizeable) && sel.IsSingleRectangle() && !(tool && tool->DraggingRectangle()))
        for (const TPoint& q : sel.Points())
            OXPaintGrip(canvas, ScrX(g, q.x), ScrY(g, q.y), h.SelectionColor1(), h.SelectionColor2());
}

bool TOXSelectionOutline::Tick(TOXToolHost& h, bool fromTimer) {
    const TOXViewTool* tool = h.ActiveTool();
    // The dash phase advances only on timer ticks, with oxsoAnimated set and no drag in progress,
    // cycling 0 to 5. The result tells whether there is an outline to repaint.
    if (fromTimer && (h.SelectionOptions() & oxsoAnimated) && !(tool && tool->Dragging())) phase_ = (phase_ + 1) % 6;
    return h.SelectionVisible() && !h.Selection().Empty();
}

}  // namespace ornel
