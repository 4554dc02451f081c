// The viewer's annotation mode: a menu and a tool bar that draw every kind
// of vector object over the image, select and edit them, measure lengths,
// areas and drag distances (with calibration and units), save and load
// drawings (.oxv), import DXF drawings and burn the objects into the image
// (an edit of the viewer's own, so Undo takes the burn back).
#pragma once

#include <QString>

namespace ornel::viewer {

class ViewerWindow;

// Adds the Annotate menu and its tool bar to the window (whose view is a TOrnelVect).
void AddAnnotateMenu(ViewerWindow& window);

// The same actions without dialogs, for tests and scripts.
bool AnnotateLoad(ViewerWindow& window, const QString& name, QString* reason = nullptr);
bool AnnotateSave(ViewerWindow& window, const QString& name, QString* reason = nullptr);
bool AnnotateImportDXF(ViewerWindow& window, const QString& name, QString* reason = nullptr);
// Draws the objects into the image as one undoable edit.
void AnnotateBurn(ViewerWindow& window);

}  // namespace ornel::viewer
