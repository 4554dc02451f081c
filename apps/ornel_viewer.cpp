// ornel-viewer: the widgets library's showcase. Opens image files (command
// line, file dialog, drag and drop, the folder's other images), shows them
// in a TOrnelView with zoom, fit, scrolling, full screen and a slideshow,
// turns the view, offers the four selection tools, runs processing with a
// several-level undo, saves in any writable format, copies and pastes,
// prints, and reports size, zoom and the pixel under the pointer. The
// window lives in apps/viewer/.
//
//   ornel-viewer [FILE]
//   ornel-viewer --screenshot OUT.png [--zoom PERCENT|fit] [--size WxH] [--polygon X,Y,X,Y,...]
//                [--fullscreen] [--properties] FILE
//
// The second form renders the window offscreen into a PNG and exits: nearest
// pixel zoom (the picture is taken before any delayed filtering).
#include <QApplication>
#include <QDialog>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/viewer/viewer_window.h"

using namespace ornel;
using ornel::viewer::ViewerWindow;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: ornel-viewer [FILE]\n"
                 "       ornel-viewer --screenshot OUT.png [--zoom PERCENT|fit] [--size WxH] [--polygon X,Y,...]\n"
                 "                    [--fullscreen] [--properties] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shot, file, polygon, zoomArg;
    bool fullscreen = false, properties = false;
    int w = 800, h = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--screenshot")
            shot = next();
        else if (a == "--zoom")
            zoomArg = next();
        else if (a == "--size") {
            if (std::sscanf(next().c_str(), "%dx%d", &w, &h) != 2 || w < 50 || h < 50 || w > 10000 || h > 10000)
                return Usage();
        } else if (a == "--polygon")
            polygon = next();
        else if (a == "--fullscreen")
            fullscreen = true;
        else if (a == "--properties")
            properties = true;
        else if (a == "--help" || a == "-h")
            return Usage(), 0;
        else if (a == "--")
            file = i + 1 < argc ? argv[++i] : "";
        else if (!a.empty() && a[0] == '-' && a.size() > 1)
            return Usage();
        else
            file = a;
    }
    if (!shot.empty() && file.empty()) return Usage();
    const double zoom = zoomArg.empty() || zoomArg == "fit" ? 0 : std::atof(zoomArg.c_str());
    if (!zoomArg.empty() && zoomArg != "fit" && !(zoom > 0)) return Usage();
    // A screenshot needs no display.
    if (!shot.empty() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (!shot.empty()) QApplication::setStyle(QStyleFactory::create("Fusion"));
    ViewerWindow win(shot.empty());
    win.resize(w, h);
    if (shot.empty()) {
        win.show();
        if (!file.empty()) win.Open(QString::fromStdString(file));
        return app.exec();
    }
    win.show();
    QApplication::processEvents();
    if (!win.Open(QString::fromStdString(file))) return 1;
    if (fullscreen) {
        // Full screen on the given size: no menus, status bar or tool bar.
        for (QWidget* c : win.findChildren<QWidget*>())
            if (c->inherits("QMenuBar") || c->inherits("QStatusBar") || c->inherits("QToolBar")) c->hide();
        QApplication::processEvents();
        win.FitView();
    }
    TOrnelView* v = win.View();
    if (zoom > 0) win.ZoomTo(zoom);
    if (!polygon.empty()) {
        std::vector<int> n;
        for (const char* s = polygon.c_str(); *s;) {
            char* end = nullptr;
            n.push_back(int(std::strtol(s, &end, 10)));
            if (end == s) return Usage();
            s = *end == ',' ? end + 1 : end;
        }
        v->SetSelectionBase(oxsbBitmap);
        for (std::size_t i = 0; i + 1 < n.size(); i += 2) v->AddSelPointEx(n[i], n[i + 1]);
        v->EndSelect();
        v->SetSelectionBase(oxsbClientArea);
    }
    QApplication::processEvents();
    QPixmap picture = win.grab();
    if (properties) {
        // The properties panel beside the window, grabbed once it is laid out.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) {
                    QApplication::processEvents();
                    picture = d->grab();
                    d->reject();
                }
        });
        win.ShowProperties();
    }
    if (!picture.save(QString::fromStdString(shot), "PNG")) {
        std::fprintf(stderr, "ornel-viewer: cannot write %s\n", shot.c_str());
        return 1;
    }
    std::printf("%s: %d x %d, zoom %g %%\n", shot.c_str(), w, h, v->GetZoom());
    return 0;
}
