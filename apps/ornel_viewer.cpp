// ornel-viewer: the widgets library's showcase. Opens image files (command
// line, file dialog, drag and drop, the folder's other images), shows them
// in a TOrnelView with zoom, fit, scrolling, full screen and a slideshow,
// turns the view, offers the four selection tools, runs processing with a
// several-level undo, saves in any writable format, copies and pastes,
// prints, and reports size, zoom and the pixel under the pointer. The
// window lives in apps/viewer/.
//
//   ornel-viewer [FILE | FOLDER]
//   ornel-viewer --screenshot OUT.png [--zoom PERCENT|fit] [--size WxH] [--polygon X,Y,X,Y,...]
//                [--fullscreen] [--properties] [--page N] FILE | FOLDER
//
// A folder opens as a grid of its images' thumbnails.
//
// The second form renders the window offscreen into a PNG and exits: nearest
// pixel zoom (the picture is taken before any delayed filtering).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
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
                 "usage: ornel-viewer [FILE | FOLDER]\n"
                 "       ornel-viewer --screenshot OUT.png [--zoom PERCENT|fit] [--size WxH] [--polygon X,Y,...]\n"
                 "                    [--fullscreen] [--properties] [--page N] FILE | FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shot, file, polygon, zoomArg;
    bool fullscreen = false, properties = false;
    int w = 800, h = 600, page = -1;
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
        else if (a == "--page")
            page = std::atoi(next().c_str());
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
    const QString target = QString::fromStdString(file);
    const bool folder = !file.empty() && QFileInfo(target).isDir();
    if (shot.empty()) {
        win.show();
        if (folder)
            win.OpenFolder(target);
        else if (!file.empty())
            win.Open(target);
        return app.exec();
    }
    win.show();
    QApplication::processEvents();
    if (folder) {
        if (!win.OpenFolder(target)) return 1;
        // The thumbnails arrive from worker threads: wait for the first screen.
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents();
            QThread::msleep(5);
        } while (win.FolderGrid()->PendingLoads() > 0 && t.elapsed() < 20000);
        for (int i = 0; i < 5; ++i) {
            QThread::msleep(20);
            QApplication::processEvents();
        }
    } else if (!win.Open(target)) {
        return 1;
    }
    win.SetPlayingAnimation(false);
    if (page >= 0 && !win.ShowPage(page) && page != win.PageIndex()) return 1;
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
