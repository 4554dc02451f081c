// ornel-viewer: the widgets library's showcase. Opens image files (command
// line, file dialog, drag and drop), shows them in a TOrnelView with zoom,
// fit and scrolling, offers the four selection tools, runs processing on the
// selection with undo, saves in any writable format, copies and pastes, and
// reports size, zoom and the pixel under the pointer.
//
//   ornel-viewer [FILE]
//   ornel-viewer --screenshot OUT.png [--zoom PERCENT] [--size WxH] [--polygon X,Y,X,Y,...] FILE
//
// The second form renders the window offscreen into a PNG and exits: nearest
// pixel zoom (the picture is taken before any delayed filtering).
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/ornelio.h"
#include "proc/oxfilters.h"
#include "proc/ornelproc.h"
#include "widgets/qt/ornelprint.h"
#include "widgets/view/ornelview.h"

using namespace ornel;

namespace {

class ViewerWindow : public QMainWindow {
public:
    explicit ViewerWindow(bool interactive) : interactive_(interactive) {
        view_ = new TOrnelView(this);  // owned by the window (Qt parent); no TComponent owner
        setCentralWidget(view_);
        view_->SetBackground(0x808080);
        view_->SetCenter(true);
        view_->SetScrollBars(ssBoth);
        if (interactive_) view_->SetZoomFilter(rfLanczos3);
        io_.SetAttachedOrnel(view_);
        proc_.SetAttachedOrnel(view_);
        auto progress = [this](TObject*, int per) { ShowProgress(per); };
        io_.OnProgress = progress;
        proc_.OnProgress = progress;
        trace_ = std::getenv("ORNEL_VIEWER_TRACE") != nullptr;
        view_->OnViewChange = [this](TObject*, int) {
            UpdateStatus();
            TraceView();
        };
        view_->OnImageChange = [this](TObject*) { UpdateStatus(); };
        view_->OnSelectionChange = [this](TObject*) { Trace(QString("selection %1").arg(view_->PolySelCount())); };
        view_->viewport()->installEventFilter(this);
        BuildMenus();
        sizeLabel_ = new QLabel(this);
        zoomLabel_ = new QLabel(this);
        pixelLabel_ = new QLabel(this);
        progress_ = new QProgressBar(this);
        progress_->setRange(0, 100);
        progress_->setMaximumWidth(160);
        progress_->hide();
        statusBar()->addWidget(sizeLabel_);
        statusBar()->addWidget(zoomLabel_);
        statusBar()->addWidget(pixelLabel_, 1);
        statusBar()->addPermanentWidget(progress_);
        setAcceptDrops(true);
        setWindowTitle("Ornel viewer");
        UpdateStatus();
    }

    TOrnelView* View() { return view_; }

    bool Open(const QString& name) {
        const std::string file = name.toStdString();
        io_.LoadFromFile(file);
        progress_->hide();
        if (io_.Aborting) {
            const QString why = QString::fromStdString(io_.AbortReason());
            statusBar()->showMessage(QString("%1: %2").arg(name, why));
            if (interactive_)
                QMessageBox::warning(this, "Open", QString("Cannot open %1:\n%2").arg(name, why));
            else
                std::fprintf(stderr, "ornel-viewer: %s: %s\n", file.c_str(), io_.AbortReason().c_str());
            return false;
        }
        fileName_ = name;
        proc_.ClearUndo();
        view_->DeSelect();
        view_->SetZoom(100);
        int mx, my;
        view_->GetMaxViewXY(mx, my);
        if (mx > 0 || my > 0) view_->Fit();
        setWindowTitle(QFileInfo(name).fileName() + " – Ornel viewer");
        UpdateStatus();
        TraceView();
        return true;
    }

    // The image on one page, fitted inside half-inch margins and centred.
    void Print(QPrinter& printer) {
        std::string why;
        if (!OXPrintOnPrinter(io_, printer, TOXPrintOptions{}, &why))
            QMessageBox::warning(this, "Print", QString("Cannot print:\n%1").arg(QString::fromStdString(why)));
    }

    bool SaveAs(const QString& name) {
        io_.SaveToFile(name.toStdString());
        progress_->hide();
        if (io_.Aborting) {
            const QString why = QString::fromStdString(io_.AbortReason());
            statusBar()->showMessage(QString("Not saved: %1").arg(why));
            if (interactive_) QMessageBox::warning(this, "Save as", QString("Cannot save %1:\n%2").arg(name, why));
            return false;
        }
        statusBar()->showMessage(QString("Saved %1").arg(name), 5000);
        Trace("saved " + name);
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == view_->viewport() && e->type() == QEvent::MouseMove) {
            const auto* m = static_cast<QMouseEvent*>(e);
            const int x = view_->XScr2Bmp(int(m->position().x())), y = view_->YScr2Bmp(int(m->position().y()));
            const TBitmap& b = *view_->GetBitmap();
            if (x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) {
                const TColor c = b.GetPixel(x, y);
                pixelLabel_->setText(QString("(%1, %2)  R %3 G %4 B %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c & 0xFF)
                                         .arg((c >> 8) & 0xFF)
                                         .arg((c >> 16) & 0xFF));
            } else {
                pixelLabel_->clear();
            }
        }
        return QMainWindow::eventFilter(o, e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile()) {
                Open(u.toLocalFile());
                break;
            }
    }

private:
    // With ORNEL_VIEWER_TRACE set, the viewer says on its standard output
    // where the image is on the screen and what it did, so a script driving
    // it under an X server knows where to click.
    void Trace(const QString& line) {
        if (!trace_) return;
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    void TraceView() {
        if (!trace_) return;
        const TOXViewGeometry& g = view_->Geometry();
        const QPoint o = view_->viewport()->mapToGlobal(QPoint(g.ImageLeft(), g.ImageTop()));
        Trace(QString("view %1 %2 %3 %4 zoom %5 origin %6 %7")
                  .arg(o.x())
                  .arg(o.y())
                  .arg(g.ShownWidth())
                  .arg(g.ShownHeight())
                  .arg(view_->GetZoom())
                  .arg(view_->GetViewX())
                  .arg(view_->GetViewY()));
    }

    void ShowProgress(int per) {
        progress_->setValue(per);
        if (!progress_->isVisible() && per < 100) progress_->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void UpdateStatus() {
        const TBitmap& b = *view_->GetBitmap();
        sizeLabel_->setText(QString("%1 × %2").arg(b.Width()).arg(b.Height()));
        zoomLabel_->setText(QString("%1 %").arg(view_->GetZoom(), 0, 'f', view_->GetZoom() < 10 ? 1 : 0));
    }

    // Runs a processing step on the selection (or the whole image), with undo.
    void Run(const std::function<void()>& op) {
        if (view_->GetBitmap()->Empty()) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        op();
        QApplication::restoreOverrideCursor();
        progress_->hide();
        UpdateStatus();
        Trace("processed");
    }

    void BuildMenus() {
        QMenu* file = menuBar()->addMenu("&File");
        file->addAction("&Open…", QKeySequence::Open, [this] {
            const QString n = QFileDialog::getOpenFileName(this, "Open", QString(), QString(), nullptr,
                                                           QFileDialog::DontUseNativeDialog);
            if (!n.isEmpty()) Open(n);
        });
        file->addAction("Save &as…", QKeySequence("Ctrl+Shift+S"), [this] {
            const QString n = QFileDialog::getSaveFileName(this, "Save as", fileName_, QString(), nullptr,
                                                           QFileDialog::DontUseNativeDialog);
            if (!n.isEmpty()) SaveAs(n);
        });
        file->addSeparator();
        file->addAction("&Print…", QKeySequence::Print, [this] {
            QPrintDialog dialog(&printer_, this);
            dialog.setWindowTitle("Print");
            if (dialog.exec() == QDialog::Accepted) Print(printer_);
        });
        file->addAction("Print pre&view…", [this] {
            QPrintPreviewDialog dialog(&printer_, this);
            connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { Print(*p); });
            dialog.exec();
        });
        file->addSeparator();
        file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close);

        QMenu* edit = menuBar()->addMenu("&Edit");
        edit->addAction("&Undo", QKeySequence::Undo, [this] { Run([this] { proc_.Undo(); }); });
        edit->addAction("&Copy", QKeySequence::Copy, [this] { proc_.SelCopyToClip(); });
        edit->addAction("&Paste", QKeySequence::Paste, [this] { Run([this] { proc_.PasteFromClipboard(); }); });
        edit->addAction("Select &none", QKeySequence("Ctrl+D"), [this] { view_->DeSelect(); });

        QMenu* viewMenu = menuBar()->addMenu("&View");
        viewMenu->addAction("Zoom &in", QKeySequence::ZoomIn,
                            [this] { view_->SetZoom(OXZoomInStep(view_->GetZoom())); });
        viewMenu->addAction("Zoom &out", QKeySequence::ZoomOut,
                            [this] { view_->SetZoom(OXZoomOutStep(view_->GetZoom())); });
        viewMenu->addAction("&Actual size", QKeySequence("Ctrl+0"), [this] { view_->SetZoom(100); });
        viewMenu->addAction("&Fit", QKeySequence("Ctrl+F"), [this] { view_->Fit(); });
        QAction* grid = viewMenu->addAction("Pixel &grid", [this](bool on) { view_->SetDisplayGrid(on); });
        grid->setCheckable(true);

        QMenu* tools = menuBar()->addMenu("&Tools");
        QToolBar* bar = addToolBar("Tools");
        auto* group = new QActionGroup(this);
        struct Tool {
            const char* name;
            const char* key;
            TOXMouseInteract mi;
        } toolList[] = {{"&Zoom", "1", miZoom},
                        {"&Scroll", "2", miScroll},
                        {"&Rectangle", "3", miSelect},
                        {"&Polygon", "4", miSelectPolygon},
                        {"&Ellipse", "5", miSelectCircle},
                        {"&Magic wand", "6", miSelectMagicWand}};
        for (const Tool& t : toolList) {
            QAction* a = tools->addAction(t.name);
            a->setShortcut(QKeySequence(t.key));
            a->setCheckable(true);
            group->addAction(a);
            bar->addAction(a);
            const TOXMouseInteract mi = t.mi;
            connect(a, &QAction::triggered, this, [this, mi] { view_->SetMouseInteract(mi); });
            if (mi == miZoom) a->setChecked(true);
        }
        view_->SetMouseInteract(miZoom);

        QMenu* p = menuBar()->addMenu("&Process");
        p->addAction("&Negative", QKeySequence("Ctrl+I"), [this] { Run([this] { proc_.Negative(); }); });
        p->addAction("&Grey", QKeySequence("Ctrl+G"), [this] { Run([this] { proc_.ConvertToGray(); }); });
        p->addAction("&Contrast +30", [this] { Run([this] { proc_.Contrast(30); }); });
        p->addAction("&Hue +30°", [this] { Run([this] { proc_.HSVvar(30, 0, 0); }); });
        p->addAction("&Equalise", [this] { Run([this] { proc_.HistAutoEqualize(); }); });
        p->addSeparator();
        p->addAction("&Blur", [this] { Run([this] { proc_.ApplyFilterPreset(fpBlur); }); });
        p->addAction("E&dges", [this] { Run([this] { proc_.ApplyFilterPreset(fpEdge); }); });
        p->addAction("E&mboss", [this] { Run([this] { proc_.ApplyFilterPreset(fpEmboss); }); });
        p->addSeparator();
        p->addAction("&Resample to half size", [this] {
            const TBitmap& b = *view_->GetBitmap();
            Run([&] { proc_.Resample(std::max(b.Width() / 2, 1), -1, rfLanczos3); });
        });
        p->addAction("Rotate &90°", [this] { Run([this] { proc_.Rotate(90, false); }); });
        p->addAction("Rotate 1&5° (antialiased)", [this] { Run([this] { proc_.Rotate(15, true); }); });
        p->addAction("Reduce to &16 colours", [this] { Run([this] { proc_.ConvertTo(16); }); });
    }

    bool interactive_;
    bool trace_ = false;
    TOrnelView* view_ = nullptr;
    // Declared after the view pointer and destroyed before the window's
    // children: they detach from the view while it is whole.
    TOrnelIO io_;
    QPrinter printer_{QPrinter::HighResolution};
    TOrnelProc proc_;
    QLabel* sizeLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QLabel* pixelLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString fileName_;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: ornel-viewer [FILE]\n"
                 "       ornel-viewer --screenshot OUT.png [--zoom PERCENT] [--size WxH] [--polygon X,Y,...] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shot, file, polygon;
    double zoom = 0;
    int w = 800, h = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--screenshot")
            shot = next();
        else if (a == "--zoom")
            zoom = std::atof(next().c_str());
        else if (a == "--size") {
            if (std::sscanf(next().c_str(), "%dx%d", &w, &h) != 2 || w < 50 || h < 50 || w > 10000 || h > 10000)
                return Usage();
        } else if (a == "--polygon")
            polygon = next();
        else if (a == "--help" || a == "-h")
            return Usage(), 0;
        else if (!a.empty() && a[0] == '-' && a.size() > 1)
            return Usage();
        else
            file = a;
    }
    if (!shot.empty() && file.empty()) return Usage();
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
    TOrnelView* v = win.View();
    if (zoom > 0) v->SetZoom(zoom);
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
    if (!win.grab().save(QString::fromStdString(shot), "PNG")) {
        std::fprintf(stderr, "ornel-viewer: cannot write %s\n", shot.c_str());
        return 1;
    }
    std::printf("%s: %d x %d, zoom %g %%\n", shot.c_str(), w, h, v->GetZoom());
    return 0;
}
