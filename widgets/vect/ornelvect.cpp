// TOrnelVect: the view shell with the vector tool and overlay, the in-place
// text editor and the measurement hint.
#include "widgets/vect/ornelvect.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "codecs/oxvfile.h"
#include "core/oxvdxf.h"
#include "proc/oxgeom.h"
#include "proc/stdquant.h"
#include "widgets/controls/oxhint.h"

namespace ornel {

// Builds a QFont from a logical-font record for on-screen text. The height is scaled by zoom, and
// a zero height takes fallbackPx unscaled. For example, Height -12 at zoom 2.5 gives trunc(30) =
// 30 px. The pixel size is always clamped to 1..4096.
QFont OXQFontFromLogFont(const TOXLogFont& lf, double zoom, int fallbackPx) {
    const std::string face = lf.Face();
    // An empty face name falls back to Arial.
    QFont f(QString::fromStdString(face.empty() ? std::string("Arial") : face));
    int px = lf.Height != 0 ? int(std::trunc(std::abs(double(lf.Height)) * zoom)) : fallbackPx;
    f.setPixelSize(std::clamp(px, 1, 4096));
    // A weight of zero or less means 400; any other weight is clamped into Qt's 100..900.
    f.setWeight(QFont::Weight(std::clamp(lf.Weight <= 0 ? 400 : int(lf.Weight), 100, 900)));
    f.setItalic(lf.Italic != 0);
    f.setUnderline(lf.Underline != 0);
    f.setStrikeOut(lf.StrikeOut != 0);
    // Pitch and family: the low two bits the pitch, the high four the family.
    switch (lf.PitchAndFamily & 0xF0) {
        case 0x10: f.setStyleHint(QFont::Serif); break;
        case 0x20: f.setStyleHint(QFont::SansSerif); break;
        case 0x30: f.setStyleHint(QFont::TypeWriter); break;
        case 0x40: f.setStyleHint(QFont::Cursive); break;
        case 0x50: f.setStyleHint(QFont::Decorative); break;
        default: break;
    }
    if ((lf.PitchAndFamily & 3) == 1) f.setFixedPitch(true);
    // Quality after the style hint, which resets the strategy.
    // 3 non-antialiased, 4 antialiased, 5 cleartype.
    if (lf.Quality == 3)
        f.setStyleStrategy(QFont::NoAntialias);
    else if (lf.Quality == 4 || lf.Quality == 5)
        f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

namespace {

// TColor holds red in the low byte.
QColor QColorOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The single-line editor: Enter keeps the text, Escape restores it first.
class TextEdit : public QLineEdit {
public:
    explicit TextEdit(QWidget* parent) : QLineEdit(parent) {}
    std::function<void()> OnEnd;
    QString Original;

protected:
    // Enter and Escape return without passing the event on, so QLineEdit never handles them.
    // Escape restores Original before OnEnd, so the removal that follows stores the unchanged
    // text.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (OnEnd) OnEnd();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            setText(Original);
            if (OnEnd) OnEnd();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

}  // namespace

// The tool and the overlay are built with a reference to layer, so layer must be declared before
// them.
struct TOrnelVect::VImpl {
    TOXVectLayer layer;
    TOXVectTool tool{layer};
    TOXVectOverlay overlay{layer};
    TOXHint* hint = nullptr;
    TextEdit* editor = nullptr;
    // The handle of the text object being edited, or -1 when none is. ActiveTextEdit and
    // RemoveTextEdit set it together with editor.
    int editing = -1;
    TOXMouseInteractVt mode = 0;
    // The last mouse position in bitmap coordinates. It is valid only after the first mouse move
    // sets pointerKnown.
    TPoint pointer{0, 0};
    bool pointerKnown = false;
    // Set first in the destructor, so that RemoveTextEdit then skips taking focus and writing the
    // text back into the layer.
    bool destroying = false;
};

TOrnelVect::TOrnelVect(QWidget* parent) : TOrnelView(parent), v_(std::make_unique<VImpl>()) {
    VImpl& v = *v_;
    v.layer.Sender = this;
    // Any layer change only schedules a viewport repaint.
    v.layer.OnUpdate = [this] { viewport()->update(); };
    v.layer.OnEndInteraction = [this] {
        // Ending an interaction also closes an open editor, storing its text.
        if (v_->editing >= 0) RemoveTextEdit();
    };
    v.layer.SetDPI(GetDpiX(), GetDpiY());
    v.tool.OnEditText = [this](int h) { ActiveTextEdit(h); };
    v.tool.OnEndEdit = [this] { RemoveTextEdit(); };
    v.tool.EditingText = [this] { return v_->editing; };
    // The tool gives the hint's place in viewport coordinates. It is mapped to the screen because
    // the hint is a separate top-level window.
    v.tool.OnHint = [this](const std::string& text, TPoint at, bool visible) {
        if (!visible) {
            v_->hint->hide();
            return;
        }
        v_->hint->SetText(text);
        v_->hint->ShowAt(viewport()->mapToGlobal(QPoint(at.x, at.y)));
    };
    v.overlay.Tool = &v.tool;
    v.overlay.EditingText = [this] { return v_->editing; };
    // The overlay's integer filter is cast to TResampleFilter for _Resample.
    v.overlay.Resample = [](const TBitmap& src, TBitmap& dst, int filter) {
        _Resample(src, dst, TResampleFilter(filter));
    };
    // Parented to the view, so Qt deletes it together with the view.
    v.hint = new TOXHint(this);
    AddOverlay(&v.overlay);
}

TOrnelVect::~TOrnelVect() {
    // The order matters: mark destroying, close the editor without a write-back, detach the tool
    // and the overlay, then drop the layer's callbacks so that no late call reaches a
    // half-destroyed widget.
    v_->destroying = true;
    RemoveTextEdit();
    SetTool(nullptr);
    RemoveOverlay(&v_->overlay);
    v_->layer.OnUpdate = nullptr;
    v_->layer.OnEndInteraction = nullptr;
}

TOXVectLayer& TOrnelVect::Layer() { return v_->layer; }
const TOXVectLayer& TOrnelVect::Layer() const { return v_->layer; }
TOXVectTool& TOrnelVect::Tool() { return v_->tool; }
TOXMouseInteractVt TOrnelVect::GetMouseInteractVt() const { return v_->mode; }
TOXHint* TOrnelVect::Hint() const { return v_->hint; }
QWidget* TOrnelVect::TextEditor() const { return v_->editor; }
int TOrnelVect::EditingText() const { return v_->editing; }

void TOrnelVect::SetMouseInteractVt(TOXMouseInteractVt m) {
    CancelInteracts();
    // The requested mode goes through OXVNewInteractVt with the current one. The result is stored
    // in both the view and the tool.
    m = OXVNewInteractVt(v_->mode, m);
    v_->mode = m;
    v_->tool.Mode = m;
    // Any bit other than the two measuring bits needs the vector tool and switches the view's own
    // interaction off. Measuring alone removes the tool and leaves the view's interaction as it
    // is.
    if (m & ~TOXMouseInteractVt(miArea | miLineLen)) {
        TOrnelView::SetMouseInteract(0);
        SetTool(&v_->tool);
    } else {
        SetTool(nullptr);
    }
    if (m & (miArea | miLineLen)) {
        // The hint first appears near the client's centre; RefreshMeasureHint adds its usual
        // 12-pixel offset.
        const QPoint mid(viewport()->width() / 2, viewport()->height() / 2);
        RefreshMeasureHint(&mid);
    } else {
        v_->hint->hide();
    }
}

void TOrnelVect::SetMouseInteract(TOXMouseInteract m) {
    TOrnelView::SetMouseInteract(m);
    // Setting the view's interaction to 0 leaves the vector mode untouched.
    if (m == 0) return;
    // Measuring runs together with the view's selection modes; the other items end.
    CancelInteracts();
    // Keeps only the measuring bits of the vector mode.
    v_->mode &= TOXMouseInteractVt(miArea | miLineLen);
    v_->tool.Mode = v_->mode;
    SetTool(nullptr);
    if (!(v_->mode & (miArea | miLineLen))) v_->hint->hide();
}

void TOrnelVect::CancelInteracts() { v_->tool.CancelInteracts(ToolHost()); }

// ---- text editor --------------------------------------------------------------------------

void TOrnelVect::ActiveTextEdit(int h) {
    // Any earlier editor is closed first, storing its text. A handle that is not a text object
    // ends the call there, with no editor open.
    RemoveTextEdit();
    TOXVectLayer& L = v_->layer;
    if (!L.IsObject(h) || L.GetObjKind(h) != oxkTEXT) return;
    const TOXVObject& o = L.Obj(h);
    auto* ed = new TextEdit(viewport());
    ed->setFrame(false);
    QPalette p = ed->palette();
    p.setColor(QPalette::Text, QColorOf(o.PenColor));
    // The editor's background is the object's fill when that fill is solid, and otherwise the
    // view's background.
    p.setColor(QPalette::Base, QColorOf(o.BrushStyle == bsSolid ? o.BrushColor : GetBackground()));
    ed->setPalette(p);
    const TOXViewGeometry& g = ToolHost().Geometry();
    // The object's on-screen height, with Bottom+1 as its exclusive edge, becomes the font size
    // whenever the font's own height is 0.
    const int screenH = int(g.YBmp2Scr(o.Ordered().Bottom + 1) - g.YBmp2Scr(o.Ordered().Top));
    ed->setFont(OXQFontFromLogFont(L.GetObjFont(h), g.ZoomFactor(), std::max(1, screenH)));
    ed->Original = QString::fromStdString(o.Text);
    ed->setText(ed->Original);
    ed->OnEnd = [this] { RemoveTextEdit(); };
    v_->editor = ed;
    v_->editing = h;
    // Positioned before show(), so the editor appears over the object at once.
    UpdateTextEdit();
    ed->show();
    ed->setFocus();
    viewport()->update();
}

void TOrnelVect::UpdateTextEdit() {
    // Does nothing without an open editor, or when the edited object no longer exists.
    if (!v_->editor || v_->editing < 0 || !v_->layer.IsObject(v_->editing)) return;
    const TOXViewGeometry& g = ToolHost().Geometry();
    const TRect r = v_->layer.Obj(v_->editing).Ordered();
    const int x1 = int(g.XBmp2Scr(r.Left)), y1 = int(g.YBmp2Scr(r.Top));
    const int x2 = int(g.XBmp2Scr(r.Right + 1)), y2 = int(g.YBmp2Scr(r.Bottom + 1));
    // The box is at least 8 by 8 pixels, so a tiny or zoomed-out object can still be edited.
    // Geometry is set only when it changes, because this runs on every paint.
    const QRect want(x1, y1, std::max(8, x2 - x1), std::max(8, y2 - y1));
    if (v_->editor->geometry() != want) v_->editor->setGeometry(want);
}

void TOrnelVect::RemoveTextEdit() {
    if (v_->editing < 0 || !v_->editor) return;
    const int h = v_->editing;
    TextEdit* ed = v_->editor;
    // The text is read before the editor goes away. deleteLater is used because this can run from
    // inside the editor's own keyPressEvent.
    const std::string text = ed->text().toStdString();
    v_->editing = -1;
    v_->editor = nullptr;
    // OnEnd is cleared so that a late key event on the dying editor cannot call back into the
    // view.
    ed->OnEnd = nullptr;
    ed->hide();
    ed->deleteLater();
    if (v_->destroying) return;
    setFocus();
    // The object may have been deleted meanwhile, so the text is stored only when it still exists.
    // VectorialChanged runs in either case.
    if (v_->layer.IsObject(h)) v_->layer.SetObjText(h, text);
    v_->layer.VectorialChanged();
    viewport()->update();
}

// ---- measuring ----------------------------------------------------------------------------

double TOrnelVect::GetSelectionLen() const {
    // While a polygon is being drawn, the last pointer position is passed as its open end.
    const TPoint* open = DrawingPolygon() && v_->pointerKnown ? &v_->pointer : nullptr;
    return v_->layer.GetSelectionLen(Selection(), open);
}

double TOrnelVect::GetSelectionArea() const { return v_->layer.GetSelectionArea(Selection()); }
TPoint TOrnelVect::GetSelectionCentroid() const { return TOXVectLayer::GetSelectionCentroid(Selection()); }
void TOrnelVect::SetScaleFromSelectionLen(double value) { v_->layer.SetScaleFromSelectionLen(Selection(), value); }

void TOrnelVect::RefreshMeasureHint(const QPoint* pointer) {
    const TOXMouseInteractVt m = v_->mode;
    if (!(m & (miArea | miLineLen))) return;
    // When both measuring bits are set, area takes precedence over length.
    std::string text = (m & miArea) ? v_->layer.MeasureText(GetSelectionArea(), true)
                                    : v_->layer.MeasureText(GetSelectionLen(), false);
    v_->hint->SetText(text);
    // The hint sits 12 pixels right of and below the pointer; without a pointer it goes to the
    // client's top-left corner.
    QPoint at = pointer ? *pointer + QPoint(12, 12) : QPoint(0, 0);
    // Kept inside the client.
    at.setX(std::clamp(at.x(), 0, std::max(0, viewport()->width() - v_->hint->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, viewport()->height() - v_->hint->height())));
    v_->hint->ShowAt(viewport()->mapToGlobal(at));
}

// ---- files and drawing ----------------------------------------------------------------------

bool TOrnelVect::SaveToFileOXV(const std::string& name, std::string* reason) {
    return OXVSaveToFile(v_->layer, name, reason);
}

bool TOrnelVect::LoadFromFileOXV(const std::string& name, std::string* reason) {
    return OXVLoadFromFile(v_->layer, name, reason);
}

void TOrnelVect::SaveToStreamOXV(TStream& stream) { OXVSaveToStream(v_->layer, stream); }

bool TOrnelVect::LoadFromStreamOXV(TStream& stream, std::string* reason) {
    return OXVLoadFromStream(v_->layer, stream, reason);
}

bool TOrnelVect::ImportDXF(const std::string& name, std::string* reason) {
    TBitmap* b = GetBitmap();
    // Without a bitmap, the import is given a size of 0 by 0.
    const bool ok = OXImportDXF(v_->layer, name, b ? b->Width() : 0, b ? b->Height() : 0, reason);
    Update();
    return ok;
}

void TOrnelVect::CopyObjectsToBack() {
    TBitmap* b = GetBitmap();
    if (!b || b->Empty()) return;
    // Objects are burnt only into a 24-bit background, so any other format is converted with
    // _Conv1to24 first.
    if (b->PixelFormat() != pf24bit) {
        TBitmap colour;
        TProgressRec rec;
        _Conv1to24(*b, colour, rec);
        *b = std::move(colour);
    }
    OXVCopyObjectsToBack(v_->layer, *b, v_->overlay.Resample);
    TOrnelView::Update();
    ImageChange();
}

void TOrnelVect::DrawObjectAll(TCanvas& canvas, bool intoBitmap) {
    TOXVDrawContext ctx;
    // Drawing into the bitmap uses no view geometry, so objects land at bitmap coordinates. On
    // screen, the current zoom and scroll apply.
    ctx.Geometry = intoBitmap ? nullptr : &ToolHost().Geometry();
    ctx.Dragging = v_->tool.Dragging();
    ctx.EditingText = v_->editing;
    ctx.Resample = v_->overlay.Resample;
    OXVDrawObjectAll(v_->layer, canvas, ctx);
}

void TOrnelVect::VPaintTo(TCanvas& canvas) { v_->overlay.Paint(ToolHost(), canvas); }

void TOrnelVect::SetDPI(int x, int y) {
    TOrnelView::SetDPI(x, y);
    v_->layer.SetDPI(x, y);
    // A new DPI can change the measured values, so the hint is refreshed. With no pointer passed,
    // it moves to the client's corner.
    if (v_->mode & (miArea | miLineLen)) RefreshMeasureHint(nullptr);
}

void TOrnelVect::Update() {
    TOrnelView::Update();
    // The editor follows any layout change that moves its object.
    UpdateTextEdit();
}

// ---- events ----------------------------------------------------------------------------------

void TOrnelVect::paintEvent(QPaintEvent* e) {
    TOrnelView::paintEvent(e);
    // A zoom or a scroll moved the edited object: the editor follows.
    UpdateTextEdit();
}

void TOrnelVect::mouseMoveEvent(QMouseEvent* e) {
    TOrnelView::mouseMoveEvent(e);
    const QPoint p = e->position().toPoint();
    const TOXViewGeometry& g = ToolHost().Geometry();
    // Stored in bitmap coordinates for GetSelectionLen's open polygon end.
    v_->pointer = {g.XScr2Bmp(p.x()), g.YScr2Bmp(p.y())};
    v_->pointerKnown = true;
    RefreshMeasureHint(&p);
}

void TOrnelVect::mouseReleaseEvent(QMouseEvent* e) {
    TOrnelView::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    RefreshMeasureHint(&p);
}

void TOrnelVect::keyPressEvent(QKeyEvent* e) {
    // Escape reaching the view while editing closes the editor and keeps the typed text. Escape
    // inside the editor restores the original text instead.
    if (e->key() == Qt::Key_Escape && v_->editing >= 0) {
        RemoveTextEdit();
        return;
    }
    TOrnelView::keyPressEvent(e);
}

}  // namespace ornel
