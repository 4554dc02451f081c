// TOrnelVect: the image view with a vector layer over its image: lines,
// boxes, ellipses, arcs, bitmaps, texts and measuring rulers in bitmap
// coordinates that zoom and scroll with the picture. The objects, their
// selection, the shared bitmaps, units and calibration live in a Qt-free
// TOXVectLayer (Layer()); the mouse behaviour is a TOXVectTool set on the
// view shell and the picture a TOXVectOverlay. The widget adds the
// in-place text editor, the floating measurement hint, the vector file
// and DXF import, and burning the objects into the image.
#pragma once

#include <QFont>
#include <memory>
#include <string>

#include "../../core/oxvdraw.h"
#include "../../core/oxvect.h"
#include "../../core/oxvtool.h"
#include "../../host/stream.h"
#include "../view/ornelview.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOXHint;

// The Qt font a logical-font record stands for at `zoom` target pixels per
// bitmap pixel: the face (fontconfig resolves the common faces such as
// Arial), pixel height from the record's height (or `fallbackPx` when it is
// 0), weight, italic, underline, strike-out, quality (anti-aliased or not),
// and the pitch and family as the style hint and fixed pitch.
QFont OXQFontFromLogFont(const TOXLogFont& lf, double zoom, int fallbackPx);

class TOrnelVect : public TOrnelView {
public:
    explicit TOrnelVect(QWidget* parent = nullptr);
    ~TOrnelVect() override;

    // The objects, selection, bitmap table, units and events.
    TOXVectLayer& Layer();
    const TOXVectLayer& Layer() const;

    // ---- mouse ---------------------------------------------------------------------------
    TOXMouseInteractVt GetMouseInteractVt() const;
    // Ends any interaction; keeps the first newly added item; any item other
    // than miArea and miLineLen empties the view's MouseInteract; miArea and
    // miLineLen show the measurement hint.
    void SetMouseInteractVt(TOXMouseInteractVt m);
    // The view's modes; a non-empty set keeps only miArea and miLineLen of MouseInteractVt.
    void SetMouseInteract(TOXMouseInteract m) override;
    void CancelInteracts();
    TOXVectTool& Tool();

    // ---- in-place text editor -------------------------------------------------------------
    void ActiveTextEdit(int h);
    // Moves the editor over its object (after a zoom, a scroll or an edit).
    void UpdateTextEdit();
    // Stores the editor's text into its object and removes it.
    void RemoveTextEdit();
    // The object being edited, or −1.
    int EditingText() const;
    // The editor (null when none), for tests.
    QWidget* TextEditor() const;
    // The hint window, for tests.
    TOXHint* Hint() const;

    // ---- measuring -------------------------------------------------------------------------
    double GetSelectionLen() const;
    double GetSelectionArea() const;
    TPoint GetSelectionCentroid() const;
    void SetScaleFromSelectionLen(double value);

    // ---- files and drawing -------------------------------------------------------------------
    bool SaveToFileOXV(const std::string& name, std::string* reason = nullptr);
    bool LoadFromFileOXV(const std::string& name, std::string* reason = nullptr);
    void SaveToStreamOXV(TStream& stream);
    bool LoadFromStreamOXV(TStream& stream, std::string* reason = nullptr);
    bool ImportDXF(const std::string& name, std::string* reason = nullptr);
    // Draws every object into the view's bitmap (24 bits) and updates; the objects stay.
    void CopyObjectsToBack();
    // Every object onto `canvas`: into the bitmap's coordinates, or over the view (client coordinates).
    void DrawObjectAll(TCanvas& canvas, bool intoBitmap);
    // The view's picture, then the objects and the grips of the selected ones.
    void VPaintTo(TCanvas& canvas);

    void SetDPI(int x, int y) override;
    void Update() override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void RefreshMeasureHint(const QPoint* pointer);
    struct VImpl;
    std::unique_ptr<VImpl> v_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
