// The vector layer's tool (placing, selecting, grips, drag lengths) and its overlay.
#include "core/oxvtool.h"

#include <algorithm>
#include <cmath>

namespace ornel {

// Returns only the mode bit that `requested` adds to `current`: the lowest newly set bit at or
// below miPutRuler. When nothing is added, or the added bits all lie above miPutRuler, `requested`
// is returned unchanged. Example: current miPutLine, requested miPutLine|miPutBox gives miPutBox
// alone, provided miPutBox is not above miPutRuler.
TOXMouseInteractVt OXVNewInteractVt(TOXMouseInteractVt current, TOXMouseInteractVt requested) {
    const TOXMouseInteractVt added = requested & ~current;
    if (!added) return requested;
    for (unsigned bit = 1; bit <= miPutRuler; bit <<= 1)
        if (added & bit) return bit;
    return requested;
}

namespace {

// Maps mode bits to the kind of object to insert, testing them in a fixed priority order.
// `measuring` is cleared first and set only for miDragLen, which draws a line that is measured and
// never inserted.
TOXVObjectKind KindOfMode(TOXMouseInteractVt m, bool& measuring) {
    measuring = false;
    if (m & miPutLine) return oxkLINE;
    if (m & miPutRuler) return oxkRULER;
    if (m & miPutBox) return oxkBOX;
    if (m & miPutEllipse) return oxkELLIPSE;
    if (m & miPutBitmap) return oxkBITMAP;
    if (m & miPutText) return oxkTEXT;
    if (m & miDragLen) {
        measuring = true;
        return oxkLINE;
    }
    return oxkNONE;
}

TRect VisibleRect(const TOXViewGeometry& g) {
    return OXVisibleBitmapRect(g.ViewX(), g.ViewY(), g.ShownWidth(), g.ShownHeight(), g.InverseZoom());
}

// True when the rectangles overlap or merely touch, since all edges count as inclusive.
bool Meets(const TRect& a, const TRect& v) {
    return !(a.Right < v.Left || a.Left > v.Right || a.Bottom < v.Top || a.Top > v.Bottom);
}

}  // namespace

TPoint TOXVectTool::ToBitmap(TOXToolHost& h, TPoint c) const {
    const TOXViewGeometry& g = h.Geometry();
    return {g.XScr2Bmp(c.x), g.YScr2Bmp(c.y)};
}

// With Ctrl held, the end point is passed to OXSnapPoint relative to the press point; otherwise it
// is used as is.
TPoint TOXVectTool::Snap(TPoint p, TOXShiftState shift) const {
    if (!(shift & oxssCtrl)) return p;
    return OXSnapPoint(press_.x, press_.y, p.x, p.y);
}

// With Ctrl held, the larger of the two offsets, sign included, is applied to both axes. Example:
// press (10,10) and pointer (40,20) give dx 30 and dy 10, so m is 30 and the end is (40,40).
TPoint TOXVectTool::EllipseEnd(TPoint p, TOXShiftState shift) const {
    if (!(shift & oxssCtrl)) return p;
    const int dx = p.x - press_.x, dy = p.y - press_.y;
    const int m = std::abs(dy) < std::abs(dx) ? dx : dy;
    return {press_.x + m, press_.y + m};
}

void TOXVectTool::CancelInteracts(TOXToolHost& h) {
    // Whether text was being edited is read before the state is cleared, so OnEndEdit runs only
    // for a real edit.
    const bool editing = EditingText && EditingText() >= 0;
    held_ = false;
    inserting_ = oxkNONE;
    measuring_ = false;
    grip_ = 0;
    band_ = false;
    origin_.clear();
    if (editing && OnEndEdit) OnEndEdit();
    h.Repaint();
}

// Returns the index within the selection list, not the object handle, or −4 when no grip is hit.
// Each grip answers in an 8×8 screen box [g−4, g+4). Only objects meeting the visible rectangle
// are tested, and the first hit wins.
int TOXVectTool::FindSelGrip(TOXToolHost& h, int x, int y, int& grip) const {
    const TOXViewGeometry& g = h.Geometry();
    const TRect vis = VisibleRect(g);
    const auto& sel = layer_.Selected();
    for (std::size_t i = 0; i < sel.size(); ++i) {
        const TOXVObject& o = layer_.Obj(sel[i]);
        if (!Meets(o.Ordered(), vis)) continue;
        TPoint gp[5];
        const int n = OXVObjectGrips(o, g, gp);
        // Order of the tests: first corner, second corner, centre, (x2, y1), (x1, y2).
        for (int k = 0; k < n; ++k) {
            if (x >= gp[k].x - 4 && x < gp[k].x + 4 && y >= gp[k].y - 4 && y < gp[k].y + 4) {
                grip = k + 1;
                return int(i);
            }
        }
    }
    grip = 0;
    return -4;
}

void TOXVectTool::Press(TOXToolHost& h, const TOXToolEvent& e) {
    if (e.Button != oxmbLeft) return;
    // A new press ends any text edit before the drag state is reset.
    if (EditingText && EditingText() >= 0 && OnEndEdit) OnEndEdit();
    held_ = true;
    moved_ = false;
    grip_ = 0;
    band_ = false;
    origin_.clear();
    press_ = cur_ = e.Client;
    inserting_ = KindOfMode(Mode, measuring_);
    // In select mode a press on a grip records a copy of every selected object for offsetting
    // later. A press anywhere else starts a rubber band, even when nothing is selected.
    if (inserting_ == oxkNONE && (Mode & miObjectSelect)) {
        int grip = 0;
        if (FindSelGrip(h, e.Client.x, e.Client.y, grip) >= 0) {
            grip_ = grip;
            for (int s : layer_.Selected()) origin_.push_back({s, layer_.Obj(s)});
        } else {
            band_ = true;
        }
    }
    // Measuring reports a zero length at once, so the hint appears on press.
    if (measuring_) {
        dragLen_ = 0;
        MeasureDrag(h);
    }
}

// The length in layer units is the screen offset times the inverse zoom times each axis
// coefficient. Example: an offset of (30,40) with inverse zoom 1 and both coefficients 1 gives 50.
void TOXVectTool::MeasureDrag(TOXToolHost& h) {
    const TOXViewGeometry& g = h.Geometry();
    const double iz = g.InverseZoom();
    const double dx = layer_.CoefX() * iz * (cur_.x - press_.x), dy = layer_.CoefY() * iz * (cur_.y - press_.y);
    dragLen_ = std::sqrt(dx * dx + dy * dy);
    std::string text = OXFormatMeasure(dragLen_, layer_.FloatPrecision, layer_.FloatDigits) + " " +
                       OXUnitName(layer_.GetMUnit());
    if (layer_.OnMeasureHint) layer_.OnMeasureHint(layer_.Sender, text, dragLen_);
    if (OnHint) OnHint(text, {g.ImageLeft(), g.ImageTop()}, true);
}

void TOXVectTool::Move(TOXToolHost& h, const TOXToolEvent& e) {
    // Moves count only while this tool's press is held and the left button is still down.
    if (!held_ || !(e.Shift & oxssLeft)) return;
    const TPoint p = e.Client;
    // `moved_` tells Release whether this was a click or a drag.
    if (p != cur_) moved_ = true;
    if (inserting_ == oxkLINE || inserting_ == oxkRULER) {
        cur_ = Snap(p, e.Shift);
        if (measuring_) MeasureDrag(h);
        h.Repaint();
    } else if (inserting_ == oxkELLIPSE) {
        cur_ = EllipseEnd(p, e.Shift);
        h.Repaint();
    } else if (inserting_ != oxkNONE) {
        cur_ = p;
        h.Repaint();
    } else if (grip_) {
        cur_ = p;
        // The whole offset since the press, rounded once.
        const double iz = h.Geometry().InverseZoom();
        const int dx = int(OXRoundEven((cur_.x - press_.x) * iz)), dy = int(OXRoundEven((cur_.y - press_.y) * iz));
        // Offsets are applied to the copies taken at press, not to the current coordinates, so
        // rounding never accumulates over many moves. Objects deleted meanwhile are skipped. Grip
        // 3 moves Moveable objects; the other grips resize Sizeable ones.
        for (const auto& [hobj, o] : origin_) {
            if (!layer_.IsObject(hobj)) continue;
            TOXVObject n = layer_.Obj(hobj);
            if (grip_ == 3) {
                if (!(o.Style & oxvsMoveable)) continue;
                n.x1 = o.x1 + dx, n.x2 = o.x2 + dx, n.y1 = o.y1 + dy, n.y2 = o.y2 + dy;
            } else {
                if (!(o.Style & oxvsSizeable)) continue;
                n.x1 = o.x1, n.y1 = o.y1, n.x2 = o.x2, n.y2 = o.y2;
                if (grip_ == 1) n.x1 += dx, n.y1 += dy;
                if (grip_ == 2) n.x2 += dx, n.y2 += dy;
                if (grip_ == 4) n.x2 += dx, n.y1 += dy;
                if (grip_ == 5) n.x1 += dx, n.y2 += dy;
            }
            // ChangeObjectCoor takes deltas, so each target coordinate is turned into its
            // difference from the current one.
            layer_.ChangeObjectCoor(hobj, n.x1 - layer_.Obj(hobj).x1, n.y1 - layer_.Obj(hobj).y1,
                                    n.x2 - layer_.Obj(hobj).x2, n.y2 - layer_.Obj(hobj).y2);
        }
        layer_.Update();
        h.Repaint();
    } else if (band_) {
        cur_ = p;
        const TPoint a = ToBitmap(h, press_), b = ToBitmap(h, cur_);
        // What lies wholly inside the band becomes the selection (one event).
        layer_.SelectInRect({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
        h.Repaint();
    }
}

void TOXVectTool::Release(TOXToolHost& h, const TOXToolEvent& e) {
    if (e.Button != oxmbLeft || !held_) return;
    // While text is being edited the release is ignored, and `held_` stays true.
    if (EditingText && EditingText() >= 0) return;
    held_ = false;
    const TOXViewGeometry& g = h.Geometry();
    if (inserting_ != oxkNONE) {
        const TPoint a = ToBitmap(h, press_);
        if (measuring_) {
            if (OnHint) OnHint("", {}, false);
            if (layer_.OnDragLenEnd) layer_.OnDragLenEnd(layer_.Sender, dragLen_);
        } else {
            TOXVObject t = layer_.Obj(oxhTemplate);
            // A click without dragging places an object of the template's size at the press point.
            // Example: template (0,0,100,50) and a click at bitmap (20,30) give (20,30,120,80).
            if (!moved_) {
                const int w = t.x2 - t.x1, hh = t.y2 - t.y1;
                t.x1 = a.x, t.y1 = a.y, t.x2 = a.x + w, t.y2 = a.y + hh;
            } else {
                const TPoint b = ToBitmap(h, cur_);
                t.x1 = a.x, t.y1 = a.y, t.x2 = b.x, t.y2 = b.y;
            }
            t.Kind = inserting_;
            // The template keeps this geometry and kind for the next insertion.
            layer_.SetObjRect(oxhTemplate, {t.x1, t.y1, t.x2, t.y2});
            layer_.SetObjKind(oxhTemplate, inserting_);
            const int hobj = layer_.AddNewObject();
            layer_.SelectOnly(hobj);
            // A new text object goes straight to editing; any other kind reports the vectorial
            // change at once.
            if (inserting_ == oxkTEXT && OnEditText)
                OnEditText(hobj);
            else
                layer_.VectorialChanged();
            if (layer_.OnNewObject) layer_.OnNewObject(layer_.Sender, hobj);
        }
    } else if (!grip_ && (Mode & miObjectSelect) && !moved_) {
        double d = 0;
        const TPoint p = ToBitmap(h, e.Client);
        const int hobj = layer_.FindNearObj(p.x, p.y, d, VisibleRect(g), g.InverseZoom());
        const bool shift = e.Shift & oxssShift;
        if (hobj >= 0) {
            if (layer_.IsSelObject(hobj) && shift) {
                layer_.UnSelObject(hobj);
            } else if (shift) {
                layer_.AddSelObject(hobj);
            } else {
                layer_.SelectOnly(hobj);
            }
        } else {
            layer_.UnSelAllObjects();
        }
    } else if (grip_) {
        // Corners dragged past each other: rectangles are ordered again.
        for (int s : layer_.Selected()) {
            const TOXVObject& o = layer_.Obj(s);
            // Objects for which KeepsPoints holds keep their corners as dragged and are not
            // reordered.
            if (o.KeepsPoints()) continue;
            const TRect r = o.Ordered();
            layer_.ChangeObjectCoor(s, r.Left - o.x1, r.Top - o.y1, r.Right - o.x2, r.Bottom - o.y2);
        }
        layer_.VectorialChanged();
    }
    // The interaction state is cleared on every path, so the next press starts fresh.
    inserting_ = oxkNONE;
    measuring_ = false;
    grip_ = 0;
    band_ = false;
    origin_.clear();
    layer_.Update();
    h.Repaint();
}

bool TOXVectTool::DoubleClick(TOXToolHost& h, const TOXToolEvent& e) {
    // Only pure select mode opens text on a double click. This call also resets `measuring_` as a
    // side effect.
    if (!(Mode & miObjectSelect) || KindOfMode(Mode, measuring_) != oxkNONE) return false;
    const TOXViewGeometry& g = h.Geometry();
    const TPoint p = ToBitmap(h, e.Client);
    double d = 0;
    const int hobj = layer_.FindNearObj(p.x, p.y, d, VisibleRect(g), g.InverseZoom());
    // Editing starts only for a text object found at distance exactly zero.
    if (hobj < 0 || layer_.GetObjKind(hobj) != oxkTEXT || d != 0) return false;
    layer_.SelectOnly(hobj);
    held_ = false;
    if (OnEditText) OnEditText(hobj);
    h.Repaint();
    return true;
}

bool TOXVectTool::Key(TOXToolHost& h, int key, TOXShiftState) {
    // Escape ends a running text edit. F2 edits the first selected object when it is text. Other
    // keys are left unhandled (false).
    if (key == oxvkEscape && EditingText && EditingText() >= 0) {
        if (OnEndEdit) OnEndEdit();
        h.Repaint();
        return true;
    }
    if (key == oxvkF2 && layer_.SelObjectsCount() > 0) {
        const int s = layer_.GetSelObjects(0);
        if (layer_.GetObjKind(s) == oxkTEXT && OnEditText) {
            OnEditText(s);
            return true;
        }
    }
    return false;
}

int TOXVectTool::Cursor(TOXToolHost& h, const TOXToolEvent& e) const {
    if (Mode & (miPutLine | miPutBox | miPutEllipse | miPutBitmap | miPutText | miPutRuler | miDragLen))
        return oxcrNormal;
    if (Mode & miObjectSelect) {
        int grip = 0;
        if (FindSelGrip(h, e.Client.x, e.Client.y, grip) >= 0)
            return grip == 3 ? oxcrMove : (grip == 1 || grip == 2 ? oxcrGripCorner02 : oxcrGripCorner13);
    }
    return oxcrNormal;
}

void TOXVectTool::PaintOverlay(TOXToolHost& h, TCanvas& c) {
    // Feedback is drawn only while a press is held. The pmNot pen inverts pixels, so the same
    // shape drawn twice restores the screen; during a grip drag nothing is drawn here.
    if (!held_) return;
    TPen keepPen = c.Pen;
    TBrush keepBrush = c.Brush;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Pen.Mode = pmNot;
    c.Brush.Style = bsClear;
    const int l = std::min(press_.x, cur_.x), t = std::min(press_.y, cur_.y);
    // `r` and `b` are exclusive bounds, hence the −1 wherever a shape is drawn.
    const int r = std::max(press_.x, cur_.x) + 1, b = std::max(press_.y, cur_.y) + 1;
    if (inserting_ == oxkLINE) {
        c.Line(press_.x, press_.y, cur_.x, cur_.y);
    } else if (inserting_ == oxkRULER) {
        const TOXVObject& tp = layer_.Obj(oxhTemplate);
        const double z = h.Geometry().ZoomFactor();
        // The ruler is drawn with the caller's pen rather than the inverting one, its width scaled
        // by zoom when ZoomObjectsWidth is set and at least 1.
        c.Pen = keepPen;
        OXVDrawRuler(c, press_, cur_, tp.PenColor,
                     layer_.ZoomObjectsWidth ? std::max(1, int(tp.PenWidth * z)) : std::max(1, tp.PenWidth),
                     tp.RulerType, tp.RulerUnit, layer_.UnitCoefX(tp.RulerUnit), layer_.UnitCoefY(tp.RulerUnit), 1 / z,
                     layer_.FloatPrecision, layer_.FloatDigits);
    } else if (inserting_ == oxkELLIPSE) {
        std::vector<TPoint> pts;
        const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0, rx = (r - 1 - l) / 2.0, ry = (b - 1 - t) / 2.0;
        // 65 points cover the full turn, and the last equals the first, so the ellipse outline
        // closes.
        for (int i = 0; i <= 64; ++i)
            pts.push_back({int(std::lround(cx + rx * std::cos(i * M_PI / 32))), int(std::lround(cy + ry * std::sin(i * M_PI / 32)))});
        c.Polyline(pts);
    } else if (inserting_ != oxkNONE || band_) {
        c.Polyline({{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
    }
    c.Pen = keepPen;
    c.Brush = keepBrush;
}

void TOXVectTool::Scrolled(int dx, int dy) {
    // Screen-space points move opposite to the scroll, so they stay over the same bitmap position.
    press_.x -= dx, press_.y -= dy;
    cur_.x -= dx, cur_.y -= dy;
}

void TOXVectTool::Cancel(TOXToolHost& h) {
    // A held drag is finished as a left release at the last pointer position, so an insertion or
    // move is committed rather than dropped.
    if (held_) {
        TOXToolEvent e;
        e.Client = cur_;
        e.Button = oxmbLeft;
        Release(h, e);
    }
}

void TOXVectOverlay::Paint(TOXToolHost& h, TCanvas& canvas) {
    TOXVDrawContext ctx;
    ctx.Geometry = &h.Geometry();
    ctx.Dragging = Tool && Tool->Dragging();
    // −1 means no text object is being edited.
    ctx.EditingText = EditingText ? EditingText() : -1;
    ctx.Resample = Resample;
    const TRect old = canvas.ClipRect();
    const TOXViewGeometry& g = h.Geometry();
    // Objects are drawn only over the shown image.
    canvas.SetClipRect({g.ImageLeft(), g.ImageTop(), g.ImageLeft() + g.ShownWidth(), g.ImageTop() + g.ShownHeight()});
    OXVDrawObjectAll(layer_, canvas, ctx);
    canvas.SetClipRect(old);
    // Grips are drawn with the clip restored, and only for selected objects meeting the visible
    // rectangle, unless grips are off or all objects are hidden.
    if (!ShowGrips || layer_.GetAllObjectsHidden()) return;
    const TRect vis = VisibleRect(g);
    for (int s : layer_.Selected())
        if (Meets(layer_.Obj(s).Ordered(), vis)) OXVDrawObjectGrips(canvas, layer_.Obj(s), g);
}

}  // namespace ornel
