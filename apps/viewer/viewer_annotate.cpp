// The viewer's Annotate menu over the vector layer of its view.
#include "apps/viewer/viewer_annotate.h"

#include <QAction>
#include <QActionGroup>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <cmath>
#include <functional>

#include "apps/viewer/viewer_window.h"
#include "widgets/vect/ornelvect.h"

namespace ornel::viewer {

namespace {

// Null when the view is not a TOrnelVect; every caller checks for this.
TOrnelVect* Vect(ViewerWindow& w) { return dynamic_cast<TOrnelVect*>(w.View()); }

void Say(ViewerWindow& w, const QString& text) { w.statusBar()->showMessage(text); }

}  // namespace

namespace {

// Runs a file action of the view's layer; false with the reason when it fails.
bool FileAction(ViewerWindow& w, QString* reason,
                const std::function<bool(TOrnelVect&, std::string&)>& action) {
    TOrnelVect* v = Vect(w);
    // The default reason covers a missing layer; the action may overwrite it when it fails.
    std::string why = "the view has no vector layer";
    const bool ok = v && action(*v, why);
    // reason may be null, and it is written only on failure.
    if (!ok && reason) *reason = QString::fromStdString(why);
    return ok;
}

}  // namespace

bool AnnotateLoad(ViewerWindow& w, const QString& name, QString* reason) {
    return FileAction(w, reason, [&](TOrnelVect& v, std::string& why) { return v.LoadFromFileOXV(name.toStdString(), &why); });
}

bool AnnotateSave(ViewerWindow& w, const QString& name, QString* reason) {
    return FileAction(w, reason, [&](TOrnelVect& v, std::string& why) { return v.SaveToFileOXV(name.toStdString(), &why); });
}

bool AnnotateImportDXF(ViewerWindow& w, const QString& name, QString* reason) {
    return FileAction(w, reason, [&](TOrnelVect& v, std::string& why) { return v.ImportDXF(name.toStdString(), &why); });
}

void AnnotateBurn(ViewerWindow& w) {
    TOrnelVect* v = Vect(w);
    // With no objects there is nothing to burn, so Edit is not called.
    if (!v || v->Layer().ObjectsCount() == 0) return;
    w.Edit([v] { v->CopyObjectsToBack(); });
}

void AddAnnotateMenu(ViewerWindow& w) {
    TOrnelVect* v = Vect(w);
    // A view without a vector layer gets no Annotate menu or tool bar.
    if (!v) return;
    TOXVectLayer& L = v->Layer();
    QMenu* menu = w.menuBar()->addMenu("&Annotate");
    QToolBar* bar = w.addToolBar("Annotate");
    auto* group = new QActionGroup(&w);
    // An arc is placed as an ellipse and becomes the upper half of it.
    auto placingArc = std::make_shared<bool>(false);
    // Assigning OnNewObject replaces any handler set before. While Arc is the chosen tool, each
    // new ellipse becomes an arc from 0 to π.
    L.OnNewObject = [&L, placingArc](TObject*, int h) {
        if (!*placingArc) return;
        L.SetObjKind(h, oxkARC);
        L.SetObjStartAngle(h, 0);
        L.SetObjEndAngle(h, M_PI);
    };
    struct Mode {
        const char* name;
        const char* key;
        TOXMouseInteractVt mode;
        // Arc reuses the ellipse tool and only sets this flag.
        bool arc;
    } modes[] = {{"&Select objects", "Shift+Ctrl+1", miObjectSelect, false},
                 {"&Line", "Shift+Ctrl+2", miPutLine, false},
                 {"&Box", "Shift+Ctrl+3", miPutBox, false},
                 {"&Ellipse", "Shift+Ctrl+4", miPutEllipse, false},
                 {"&Arc", "Shift+Ctrl+5", miPutEllipse, true},
                 {"B&itmap", "Shift+Ctrl+6", miPutBitmap, false},
                 {"&Text", "Shift+Ctrl+7", miPutText, false},
                 {"&Ruler", "Shift+Ctrl+8", miPutRuler, false},
                 {"&Drag length", "Shift+Ctrl+9", miDragLen, false}};
    for (const Mode& m : modes) {
        QAction* a = menu->addAction(m.name);
        a->setShortcut(QKeySequence(m.key));
        a->setCheckable(true);
        group->addAction(a);
        bar->addAction(a);
        // Copied so the lambda holds its own Mode rather than a reference into the local array,
        // which ends with this function.
        const Mode mode = m;
        QObject::connect(a, &QAction::triggered, &w, [v, mode, placingArc] {
            *placingArc = mode.arc;
            v->SetMouseInteractVt(mode.mode);
        });
    }
    menu->addSeparator();
    // Measuring runs with the view's polygon selection.
    QAction* len = menu->addAction("Measure &length (polygon)", [v] {
        v->SetMouseInteract(miSelectPolygon);
        v->SetMouseInteractVt(miLineLen);
    });
    QAction* area = menu->addAction("Measure a&rea (polygon)", [v] {
        v->SetMouseInteract(miSelectPolygon);
        v->SetMouseInteractVt(miArea);
    });
    len->setCheckable(true);
    area->setCheckable(true);
    // In the same group as the drawing tools, so only one tool or measurement is checked at a
    // time.
    group->addAction(len);
    group->addAction(area);
    QMenu* units = menu->addMenu("&Units");
    auto* unitGroup = new QActionGroup(&w);
    const char* unitNames[] = {"Pixels", "Inches", "Kilometres", "Metres", "Centimetres", "Millimetres", "Microns",
                               "Nanometres"};
    // Unit values index unitNames, so the eight names must follow the units from oxuPIXELS to
    // oxuNANOMETERS.
    for (int u = oxuPIXELS; u <= oxuNANOMETERS; ++u) {
        QAction* a = units->addAction(unitNames[u], [&L, u] { L.SetMUnit(TOXUnits(u)); });
        a->setCheckable(true);
        a->setChecked(u == oxuPIXELS);
        unitGroup->addAction(a);
    }
    menu->addAction("&Calibrate from the selection's length…", [&w, v] {
        // Calibration divides nothing and changes nothing when there is no selection with a
        // positive length.
        if (v->GetSelectionLen() <= 0) {
            Say(w, "Calibration needs a selected line or polygon");
            return;
        }
        bool ok = false;
        // Starts at 1.0 with 4 decimals and allows 1e-9 to 1e12; ok stays false on Cancel.
        const double value = QInputDialog::getDouble(&w, "Calibrate", "The selection's length in the current unit:",
                                                     1.0, 1e-9, 1e12, 4, &ok);
        if (ok) v->SetScaleFromSelectionLen(value);
    });
    menu->addSeparator();
    menu->addAction("Pen &colour…", [&w, &L] {
        const TColor c = L.GetObjPenColor(oxhTemplate);
        // TColor keeps red in the low byte, then green, then blue; for example, 0x0000FF opens the
        // dialog at pure red.
        const QColor q = QColorDialog::getColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF), &w);
        if (!q.isValid()) return;
        const TColor t = TColor(q.red() | q.green() << 8 | q.blue() << 16);
        // The template sets the colour of objects drawn later; each selected object is recoloured
        // as well.
        L.SetObjPenColor(oxhTemplate, t);
        for (int h : L.Selected()) L.SetObjPenColor(h, t);
    });
    // The checkable action's triggered signal carries the new checked state.
    QAction* fill = menu->addAction("&Filled", [&L](bool on) {
        L.SetObjBrushStyle(oxhTemplate, on ? bsSolid : bsClear);
        for (int h : L.Selected()) L.SetObjBrushStyle(h, on ? bsSolid : bsClear);
    });
    fill->setCheckable(true);
    menu->addAction("De&lete selected objects", QKeySequence("Ctrl+Del"), [&L] {
        // Iterating over a copy keeps the loop apart from any change RemoveObject makes to the
        // selection.
        const std::vector<int> sel = L.Selected();
        for (int h : sel) L.RemoveObject(h);
    });
    QAction* hide = menu->addAction("&Hide objects", [&L](bool on) { L.SetAllObjectsHidden(on); });
    hide->setCheckable(true);
    menu->addSeparator();
    menu->addAction("&Open drawing…", [&w] {
        const QString name = QFileDialog::getOpenFileName(&w, "Open drawing", QString(), "Drawings (*.oxv)");
        QString why;
        // A cancelled dialog gives an empty name, and nothing happens.
        if (!name.isEmpty() && !AnnotateLoad(w, name, &why)) Say(w, "Cannot open " + name + ": " + why);
    });
    menu->addAction("Save drawing &as…", [&w] {
        const QString name = QFileDialog::getSaveFileName(&w, "Save drawing", QString(), "Drawings (*.oxv)");
        QString why;
        if (!name.isEmpty() && !AnnotateSave(w, name, &why)) Say(w, "Cannot save " + name + ": " + why);
    });
    menu->addAction("&Import DXF…", [&w] {
        const QString name = QFileDialog::getOpenFileName(&w, "Import DXF", QString(), "DXF drawings (*.dxf)");
        QString why;
        if (!name.isEmpty() && !AnnotateImportDXF(w, name, &why)) Say(w, "Cannot import " + name + ": " + why);
    });
    // Ctrl+B burns the objects through the same path as AnnotateBurn, which does nothing when the
    // layer has no objects.
    menu->addAction("B&urn into the image", QKeySequence("Ctrl+B"), [&w] { AnnotateBurn(w); });
}

}  // namespace ornel::viewer
