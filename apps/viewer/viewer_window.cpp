/*
 * The viewer's main window: it reads a file into a bitmap of its own, hands the picture to the
 * shown view only when the read succeeds, and remembers the file's page count, stored orientation,
 * transparency and JPEG quality. Saves use that memory to warn about losses and to write the
 * pixels back in the file's own orientation. Edits push the picture onto a several-level history
 * before they run. Keys, wheel and mouse reach the window through an event filter on the view, its
 * viewport and the folder grid. A busy flag guards loads, saves and edits, because their progress
 * reports pump the event loop and could otherwise let a timer or a queued action start another.
 */
#include "apps/viewer/viewer_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProgressBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "apps/viewer/viewer_annotate.h"
#include "codecs/avi/avi.h"
#include "proc/oxfilters.h"
#include "widgets/vect/ornelvect.h"
#include "widgets/qt/ornelprint.h"

namespace ornel::viewer {

namespace {

// Background while the file has no transparency; OpenFile switches between this and the checker
// colour on every load.
constexpr TColor kNeutralBackground = 0x808080;
// Background colour used with the chessboard style when the file's transparency cannot be shown as
// a plane.
constexpr TColor kCheckerBackground = 0xA0A0A0;
// Slideshow interval in milliseconds, so each image stays 3 seconds.
constexpr int kSlideshowMs = 3000;
// Cap on the recent-files list kept in QSettings by AddRecent.
constexpr int kRecentCount = 10;

// The suffix is lowercased first, so "PHOTO.JPG" matches; here it only decides whether the save
// message reports the JPEG quality.
bool IsJpegName(const QString& name) {
    const QString s = QFileInfo(name).suffix().toLower();
    return s == "jpg" || s == "jpeg" || s == "jpe" || s == "jfif";
}

// The load's warnings about transparency composited into the picture.
bool MentionsAlpha(const std::vector<std::string>& warnings) {
    // Returns on the first warning holding either substring; "transparen" covers both
    // "transparent" and "transparency", and the match is case-sensitive.
    for (const std::string& w : warnings)
        if (w.find("alpha") != std::string::npos || w.find("transparen") != std::string::npos) return true;
    return false;
}

// Empty input gives an empty string, which the callers test with isEmpty to decide whether there
// is anything to report.
QString Joined(const std::vector<std::string>& lines) {
    QStringList l;
    for (const std::string& s : lines) l << QString::fromStdString(s);
    return l.join("; ");
}

// Marks the window busy for a scope: loads, saves and edits report
// progress through the event loop, so a timer (the slideshow) or a queued
// action must not start another one inside them.
class TBusy {
public:
    // The destructor writes false rather than the earlier value, so each user in this file tests
    // busy_ before constructing one; any return or exception out of the scope still clears the
    // flag.
    explicit TBusy(bool& flag) : flag_(flag) { flag_ = true; }
    ~TBusy() { flag_ = false; }
    // A copy would clear the shared flag a second time when it was destroyed.
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    // Refers to the window's own flag, so the guard must not outlive the window.
    bool& flag_;
};

}  // namespace

// Builds the view, the status-bar widgets, the menus and the slideshow timer, and wires the view's
// and components' callbacks back into the window.
ViewerWindow::ViewerWindow(bool interactive) : interactive_(interactive) {
    // The view (with a vector layer: the Annotate menu), or in its place the
    // grid of a folder's images; owned by the window (Qt parent), no TComponent owner.
    stack_ = new QStackedWidget(this);
    view_ = new TOrnelVect(stack_);
    stack_->addWidget(view_);
    setCentralWidget(stack_);
    // The viewer's own neutral background: loads never reach the view's
    // background, so a file's background colour does not stay behind.
    view_->SetBackground(kNeutralBackground);
    view_->SetCenter(true);
    view_->SetScrollBars(ssBoth);
    // Lanczos smoothing of the zoomed picture is only turned on for interactive windows.
    if (interactive_) view_->SetZoomFilter(rfLanczos3);
    // The I/O and processing components both act on the view's bitmap, so printing, copy, paste
    // and every Process or Image action work on the shown picture.
    io_.SetAttachedOrnel(view_);
    proc_.SetAttachedOrnel(view_);
    // The viewer keeps its own several-level history; the component's one
    // level would only hold a second copy of the picture.
    proc_.SetAutoUndo(false);
    // One progress handler for both components; it pumps the event loop, which is why busy_
    // exists.
    auto progress = [this](TObject*, int per) { ShowProgress(per); };
    io_.OnProgress = progress;
    proc_.OnProgress = progress;
    // Tracing is on whenever the variable is set at all, whatever its value.
    trace_ = std::getenv("ORNEL_VIEWER_TRACE") != nullptr;
    // After a zoom or scroll the pointer stands over another pixel, so the readout is refreshed
    // along with the labels.
    view_->OnViewChange = [this](TObject*, int) {
        UpdateStatus();
        UpdateReadout();
        TraceView();
    };
    view_->OnImageChange = [this](TObject*) { UpdateStatus(); };
    view_->OnSelectionChange = [this](TObject*) { Trace(QString("selection %1").arg(view_->PolySelCount())); };
    // Keys arrive at the view and mouse, wheel and resize events at its viewport; eventFilter
    // tells them apart by the watched object.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    sizeLabel_ = new QLabel(this);
    zoomLabel_ = new QLabel(this);
    pixelLabel_ = new QLabel(this);
    // The bar stays hidden until a progress below 100 arrives, and each load, save or edit hides
    // it again.
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(160);
    progress_->hide();
    statusBar()->addPermanentWidget(sizeLabel_);
    statusBar()->addPermanentWidget(zoomLabel_);
    statusBar()->addPermanentWidget(pixelLabel_);
    statusBar()->addPermanentWidget(progress_);
    BuildMenus();
    setAcceptDrops(true);
    setWindowTitle("Ornel viewer");
    // Non-interactive windows accept every loss; interactive ones default to Cancel, so pressing
    // Enter does not save.
    ConfirmLoss = [this](const QStringList& losses) {
        if (!interactive_) return true;
        return QMessageBox::warning(this, "Save", "Saving this file loses data:\n\n• " + losses.join("\n• ") +
                                                      "\n\nSave anyway?",
                                    QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel) ==
               QMessageBox::Save;
    };
    slideshow_.setInterval(kSlideshowMs);
    // The timer keeps firing during a load; a tick that finds the window busy is dropped, and the
    // show stops when Next finds no other readable image.
    connect(&slideshow_, &QTimer::timeout, this, [this] {
        if (busy_) return;  // a load or save still running (its progress lets timers through)
        if (!Next()) slideshow_.stop();
    });
    // Fills the labels for the empty bitmap the view starts with.
    UpdateStatus();
}

ViewerWindow::~ViewerWindow() = default;

QString ViewerWindow::StatusMessage() const { return statusBar()->currentMessage(); }
QString ViewerWindow::PixelReadout() const { return pixelLabel_->text(); }

// Flushes after each line so a script reading the output through a pipe sees it at once.
void ViewerWindow::Trace(const QString& line) {
    if (!trace_) return;
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// With ORNEL_VIEWER_TRACE set, the viewer says on its standard output where
// the image is on the screen and what it did, so a script driving it under
// an X server knows where to click.
void ViewerWindow::TraceView() {
    if (!trace_) return;
    const TOXViewGeometry& g = view_->Geometry();
    // The image's top-left corner in viewport pixels, mapped to global screen coordinates; a line
    // reads, say, "view 412 230 800 600 zoom 50 origin 0 0".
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

// Shows the bar only for values below 100, so a job that reports 100 at once never flashes it;
// user input stays queued while paints and timers run.
void ViewerWindow::ShowProgress(int per) {
    progress_->setValue(per);
    if (!progress_->isVisible() && per < 100) progress_->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Zooms below 10 % get one decimal, so 7.5 shows as "7.5 %" while 250 shows as "250 %".
void ViewerWindow::UpdateStatus() {
    const TBitmap& b = *view_->GetBitmap();
    sizeLabel_->setText(QString("%1 × %2").arg(b.Width()).arg(b.Height()));
    zoomLabel_->setText(QString("%1 %").arg(view_->GetZoom(), 0, 'f', view_->GetZoom() < 10 ? 1 : 0));
}

// The pixel under the pointer, refreshed on every move and after every zoom
// or scroll (the pointer then stands over another pixel).
void ViewerWindow::UpdateReadout() {
    // Cleared when the pointer has left the viewport or there is no picture.
    const TBitmap& b = *view_->GetBitmap();
    if (!hasPointer_ || b.Empty()) {
        pixelLabel_->clear();
        return;
    }
    const TOXViewGeometry& g = view_->Geometry();
    const int px = pointer_.x(), py = pointer_.y();
    // The drawn rectangle excludes the margins round a centred picture, which could otherwise map
    // to an edge pixel.
    const bool onImage = px >= g.ImageLeft() && py >= g.ImageTop() && px < g.ImageLeft() + g.DrawnWidth() &&
                         py < g.ImageTop() + g.DrawnHeight();
    const int x = view_->XScr2Bmp(px), y = view_->YScr2Bmp(py);
    // The bitmap bounds are checked as well, since the screen-to-bitmap conversion can land one
    // past the last column or row.
    if (onImage && x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) {
        // TColor keeps red in the low byte, then green, then blue: 0x336699 reads as R 153 G 102 B
        // 51.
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

// Every error goes to the status bar and the trace; only interactive windows show a dialog, others
// print to standard error so no dialog waits for a click.
void ViewerWindow::Fail(const QString& title, const QString& message) {
    statusBar()->showMessage(message);
    Trace("error " + message);
    if (interactive_)
        QMessageBox::warning(this, title, message);
    else
        std::fprintf(stderr, "ornel-viewer: %s\n", message.toUtf8().constData());
}

// A success replaces any earlier message (an error must not outlive it).
void ViewerWindow::Inform(const QString& message) {
    // An empty message clears the status bar, which removes a failure message left by an earlier
    // action.
    if (message.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(message);
}

// setWindowModified drives the "[*]" marker in the titles set by OpenFile and SaveAs.
void ViewerWindow::SetModified(bool m) {
    modified_ = m;
    setWindowModified(m);
}

// Before the shown picture is replaced: true to go on. Interactive windows
// ask whether to save unsaved edits; others go on.
bool ViewerWindow::KeepChanges() {
    // Save returns false when the picture has no file name, so choosing Save for an unnamed edit
    // keeps the shown picture.
    if (!modified_ || !interactive_) return true;
    const auto r = QMessageBox::question(this, "Unsaved changes",
                                         QString("%1 has unsaved changes. Save them?")
                                             .arg(fileName_.isEmpty() ? QString("The image") : QFileInfo(fileName_).fileName()),
                                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                         QMessageBox::Save);
    if (r == QMessageBox::Cancel) return false;
    if (r == QMessageBox::Save) return Save();
    return true;
}

// A new picture: any transparency plane described the one before (a new
// file's is set after it).
void ViewerWindow::ShowPicture(TBitmap&& picture, TOrientation o) {
    view_->ClearAlphaPlane();
    // Painting stays locked while the selection is dropped and the bitmap replaced, so no
    // half-changed state is drawn.
    view_->LockPaint();
    view_->DeSelect();
    *view_->GetBitmap() = std::move(picture);
    orient_ = o;
    view_->Update();
    view_->NPUnLockPaint();
    // Raises OnImageChange, which refreshes the size label.
    view_->ImageChange();
    // In fit mode the new size is fitted; otherwise the current zoom is kept and the view only
    // repaints.
    if (fitMode_)
        FitView();
    else
        view_->Update();
    UpdateStatus();
    UpdateReadout();
}

// Offers unsaved edits for saving before the picture is replaced.
bool ViewerWindow::Open(const QString& name) { return OpenFile(name, true); }

// With `ask`, unsaved edits are offered for saving first (the folder walk
// and Reload ask once themselves). Edits stay, and stay marked unsaved,
// whenever the open fails.
bool ViewerWindow::OpenFile(const QString& name, bool ask, int page) {
    const std::string file = name.toStdString();
    // Readability is checked before the busy test and the question about unsaved edits, so a
    // missing file is reported without a prompt.
    const std::string why = CheckReadable(file);
    if (!why.empty()) {
        Fail("Open", QString("Cannot open %1: %2").arg(name, QString::fromStdString(why)));
        return false;
    }
    // A busy window refuses silently; the caller only sees false.
    if (busy_ || (ask && !KeepChanges())) return false;
    const TBusy busy(busy_);
    // The file is read into a bitmap of its own; the shown one changes only on success.
    TBitmap picture;
    TOrnelIO loader;
    loader.SetAttachedBitmap(&picture);
    // A negative page means a fresh open of the file; zero or more turns to that page or frame of
    // the file already open.
    loader.SetReadIndex(page);
    // While an animation plays, its frame reads show no progress bar.
    if (page < 0 || !PlayingAnimation()) loader.OnProgress = [this](TObject*, int per) { ShowProgress(per); };
    QString reason, note;
    const bool video = OXIsAviFile(file);
    int videoFrames = 0;
    try {
        if (video) {
            // Videos are read frame by frame by the AVI reader.
            std::string why;
            // A fresh open reads frame 0; a failed frame read joins the shared failure path
            // through Aborting.
            if (!ReadVideoFrame(file, std::max(page, 0), picture, videoFrames, why)) {
                loader.Aborting = true;
                reason = QString::fromStdString(why);
            }
        } else {
            loader.LoadFromFile(file);
        }
        // The reason of the first attempt is kept, so it is reported if the retry by content fails
        // as well.
        if (loader.Aborting && !video) {
            reason = QString::fromStdString(loader.AbortReason());
            // An extension that lies: the content decides, as the command-line tool does.
            const TIOFileType byContent = FindFileFormat(file, false);
            if (byContent != ioUnknown) {
                loader.LoadFromFileFormat(file, byContent);
                if (!loader.Aborting)
                    note = QString("the file's content is %1, whatever its extension says")
                               .arg(QString::fromStdString(loader.Params.GetFileTypeStr()));
            }
        }
    } catch (const std::exception& e) {
        loader.Aborting = true;
        reason = e.what();
    }
    progress_->hide();
    // A read that reports no abort but yields no pixels is a failure too, with a reason of its
    // own.
    if (loader.Aborting || picture.Empty()) {
        if (reason.isEmpty()) reason = "the file holds no image";
        Fail("Open", QString("Cannot open %1: %2").arg(name, reason));
        return false;
    }
    // The file's parameters are kept for later saves and for the Properties dialog.
    doc_.Params.Assign(loader.Params);
    fileName_ = QFileInfo(name).absoluteFilePath();
    // -1 for files that are not JPEG; SaveAs then writes any JPEG at 90.
    sourceQuality_ = loader.Params.FileType == ioJPEG ? EstimateJpegQuality(file) : -1;
    sourceAlpha_ = MentionsAlpha(loader.Warnings()) ||
                   (loader.Params.FileType == ioGIF && loader.Params.GIF_FlagTranspColor);
    // The page count, type and video flag change only on a fresh open; a 12-frame GIF gives 12, an
    // AVI with 240 frames 240, a JPEG 1.
    if (page < 0) {
        sourcePages_ = std::max({1, loader.Params.FileType == ioGIF ? loader.Params.GIF_ImageCount : 1,
                                 loader.Params.FileType == ioTIFF ? loader.Params.TIFF_ImageCount : 1, videoFrames});
        sourceType_ = loader.Params.FileType;
        sourceVideo_ = video;
    }
    page_ = std::max(page, 0);
    // A photo whose EXIF (or TIFF) orientation asks for a turn is shown
    // upright; its pixels stay as stored, and saves write them so.
    exifOrientation_ = FileOrientation(loader.Params, file);
    // Undo never reaches back into another file or page.
    history_.Clear();
    SetModified(false);
    view_->SetDPI(loader.Params.DpiX, loader.Params.DpiY);
    // Transparent parts show a checkerboard through the picture; where the
    // transparency cannot be had, a checkerboard round the picture says the
    // file has some.
    TBitmap alpha;
    TColor alphaBase = 0;
    // A plane is tried only when the file asks for no turn and its transparency can be read;
    // otherwise the chessboard round the picture stands in.
    const bool plane = sourceAlpha_ && exifOrientation_ <= 1 && TransparencyPlane(file, loader.Params, picture, alpha, alphaBase);
    const bool around = sourceAlpha_ && !plane;
    view_->SetBackground(around ? kCheckerBackground : kNeutralBackground);
    view_->SetBackgroundStyle(around ? oxbsChessboard : oxbsSolid);
    // A fresh open starts fitted; page turns keep the current zoom.
    if (page < 0) fitMode_ = true;
    const TOrientation upright = TOrientation::FromExif(exifOrientation_);
    // An upright file's bitmap is moved in; a turned one is shown as a turned copy, with orient_
    // remembering the turn for saves.
    ShowPicture(upright.Identity() ? std::move(picture) : Oriented(picture, upright), upright);
    // Set after ShowPicture, which clears any earlier plane.
    if (plane) view_->SetAlphaPlane(alpha, alphaBase);
    setWindowTitle(QFileInfo(name).fileName() + "[*] – Ornel viewer");
    QString warnings = Joined(loader.Warnings());
    if (!note.isEmpty()) warnings = warnings.isEmpty() ? note : note + "; " + warnings;
    // With nothing else to say, a page turn reports its position, such as "page 3 of 12".
    if (page >= 0 && warnings.isEmpty() && !PlayingAnimation())
        warnings = QString("page %1 of %2").arg(page + 1).arg(sourcePages_);
    Inform(warnings.isEmpty() ? QString() : QFileInfo(name).fileName() + ": " + warnings);
    // A page turn only moves the strip's selection to the new page and returns before the folder
    // view, strip and recent list are touched.
    if (page >= 0) {
        if (strip_->GetImageCount() > page_ && strip_->SelectedImage() != page_) {
            strip_->SetSelectedItem(page_);
            strip_->CenterSelected();
        }
        return true;
    }
    // Only a fresh open switches to the image view, refills the strip and records the file as
    // recent.
    ShowImageView();
    FillStrip(file);
    if (interactive_) AddRecent(fileName_);
    Trace(QString("opened %1 orientation %2").arg(name).arg(exifOrientation_));
    TraceView();
    return true;
}

// Asks about unsaved edits here, then reopens without asking again; an unnamed picture cannot be
// reloaded.
bool ViewerWindow::Reload() {
    if (fileName_.isEmpty() || !KeepChanges()) return false;
    return OpenFile(fileName_, false);
}

QStringList ViewerWindow::FolderImages() const {
    // No folder is known while nothing has been opened.
    if (fileName_.isEmpty()) return {};
    return ImagesIn(QFileInfo(fileName_).absoluteDir());
}

// The image `delta` places from the shown one in its folder (wrapping
// round), skipping files that cannot be read.
bool ViewerWindow::Step(int delta) {
    const QStringList all = FolderImages();
    if (all.isEmpty()) return false;
    int at = int(all.indexOf(fileName_));
    // With files a, c and e and the gone file b, `at` becomes 1; stepping forward it drops to 0,
    // so c is tried first, and stepping back a is tried first.
    if (at < 0) {
        // The shown file has gone: start from where its name would sort.
        at = 0;
        while (at < all.size() && NaturalLess(all[at].toStdString(), fileName_.toStdString())) ++at;
        if (delta > 0) --at;
    }
    // The question about unsaved edits is asked once for the whole walk, not once per file tried.
    if (!KeepChanges()) return false;
    const int n = int(all.size());
    for (int i = 1; i <= n; ++i) {
        // The double modulo keeps negative steps in range: at 0, delta -1 and 3 files give index
        // 2.
        const QString& next = all[((at + delta * i) % n + n) % n];
        // Coming round to the shown file means no other file could be read.
        if (next == fileName_) return false;
        // Each unreadable file still reports its failure through Fail before the next one is
        // tried.
        if (OpenFile(next, false)) return true;
    }
    return false;
}

bool ViewerWindow::Next() { return Step(1); }
bool ViewerWindow::Previous() { return Step(-1); }

bool ViewerWindow::SaveAs(const QString& name) {
    const std::string file = name.toStdString();
    // Writability is checked before the busy test, so an unwritable path is reported even during
    // another job.
    const std::string why = CheckWritable(file);
    if (!why.empty()) {
        Fail("Save", QString("Cannot save %1: %2").arg(name, QString::fromStdString(why)));
        return false;
    }
    if (busy_) return false;
    const TBusy busy(busy_);
    const TBitmap& shown = *view_->GetBitmap();
    if (shown.Empty()) {
        Fail("Save", "Nothing to save");
        return false;
    }
    QStringList losses;
    if (sourceAlpha_)
        losses << "the file's transparency is not kept: the picture was composited over its background when read";
    const QString ext = QFileInfo(name).suffix().toLower();
    // Every page is written only when the target keeps the source's kind: GIF to .gif, TIFF to
    // .tif or .tiff, AVI to .avi.
    const bool allPages = sourcePages_ > 1 && ((sourceType_ == ioGIF && ext == "gif") ||
                                               (sourceType_ == ioTIFF && (ext == "tif" || ext == "tiff")) ||
                                               (sourceVideo_ && ext == "avi"));
    // A 5-page TIFF saved as .png warns that the other 4 pages are not written.
    if (sourcePages_ > 1 && !allPages)
        losses << QString("only the shown image is written; the other %1 pages or frames of the file are not")
                      .arg(sourcePages_ - 1);
    // Declining any loss leaves the picture, its name and its unsaved mark as they were.
    if (!losses.isEmpty() && !ConfirmLoss(losses)) {
        Inform("Not saved");
        return false;
    }
    // The pixels go out in the file's own orientation, whatever the view shows.
    TBitmap turned;
    // A copy turned back to the file's orientation is made only when the view shows a turn.
    if (!orient_.Identity()) turned = Unoriented(shown, orient_);
    TOrnelIO saver;
    saver.AssignParams(doc_.Params);
    saver.SetAttachedBitmap(orient_.Identity() ? view_->GetBitmap() : &turned);
    saver.OnProgress = [this](TObject*, int per) { ShowProgress(per); };
    // A JPEG is written at the quality of the JPEG it came from, else at 90.
    saver.Params.JPEG_Quality = sourceQuality_ > 0 ? sourceQuality_ : 90;
    QString reason;
    QStringList pageWarnings;
    // Paged saves go through PagedSave and never touch the saver, so the saver's warnings are
    // skipped for them below.
    if (allPages) {
        PagedSave(file, orient_.Identity() ? *view_->GetBitmap() : turned, reason, pageWarnings);
    } else {
        try {
            saver.SaveToFile(file);
            if (saver.Aborting) reason = QString::fromStdString(saver.AbortReason());
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    progress_->hide();
    // On failure the file name and the unsaved mark stay as they were.
    if (!reason.isEmpty()) {
        Fail("Save", QString("Cannot save %1: %2").arg(name, reason));
        return false;
    }
    // The saved file becomes the shown one, so Save and Reload use it from now on.
    fileName_ = QFileInfo(name).absoluteFilePath();
    setWindowTitle(QFileInfo(name).fileName() + "[*] – Ornel viewer");
    SetModified(false);
    QString msg = QString("Saved %1").arg(name);
    if (IsJpegName(name)) msg += QString(" (JPEG quality %1)").arg(saver.Params.JPEG_Quality);
    if (allPages) msg += QString(" (%1 pages)").arg(sourcePages_);
    if (!saver.Warnings().empty() && !allPages) msg += ": " + Joined(saver.Warnings());
    if (!pageWarnings.isEmpty()) msg += ": " + pageWarnings.join("; ");
    if (!losses.isEmpty()) msg += ": " + losses.join("; ");
    Inform(msg);
    if (interactive_) AddRecent(fileName_);
    Trace("saved " + name);
    return true;
}

// An unnamed picture cannot be saved this way; the Save menu action asks for a name instead.
bool ViewerWindow::Save() {
    if (fileName_.isEmpty()) return false;
    return SaveAs(fileName_);
}

// Runs one processing step on the shown picture with a history entry taken before it, so Undo
// brings back the picture as it was.
void ViewerWindow::Edit(const std::function<void()>& op) {
    if (busy_ || view_->GetBitmap()->Empty()) return;
    const TBusy busy(busy_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The entry stays, and the picture is marked modified, even when op throws.
    history_.Push({*view_->GetBitmap(), orient_});
    // The file's transparency no longer describes the edited pixels.
    view_->ClearAlphaPlane();
    QString failure;
    try {
        op();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    QApplication::restoreOverrideCursor();
    progress_->hide();
    SetModified(true);
    view_->Update();
    UpdateStatus();
    UpdateReadout();
    if (!failure.isEmpty()) Fail("Edit", "The edit failed: " + failure);
    Trace("processed");
}

bool ViewerWindow::Undo() { return StepHistory(true); }
bool ViewerWindow::Redo() { return StepHistory(false); }

// Swaps the shown picture with the history's step back (undo) or forward.
bool ViewerWindow::StepHistory(bool back) {
    if (busy_) return false;
    THistory::Step current{*view_->GetBitmap(), orient_};
    if (!(back ? history_.Undo(current) : history_.Redo(current))) return false;
    const TOrientation o = orient_;
    // The stored picture is turned back to the file's orientation and then to the current view's,
    // so undo keeps the present turn: a step saved upright and shown after one right turn comes
    // back turned right.
    ShowPicture(Oriented(Unoriented(current.Picture, current.Orientation), o), o);
    SetModified(true);
    Trace("processed");
    return true;
}

void ViewerWindow::TurnView(bool clockwise) {
    const TBitmap& b = *view_->GetBitmap();
    if (b.Empty()) return;
    // One quarter turn is a right turn; three quarters are one left.
    const TOrientation step{clockwise ? 1 : 3, false};
    // The shown pixels are turned while orient_ tracks the total, so saves still write the file's
    // orientation and the picture is not marked modified.
    ShowPicture(Oriented(b, step), clockwise ? orient_.TurnedRight() : orient_.TurnedLeft());
    Trace(QString("orientation %1 %2").arg(orient_.Turns).arg(orient_.Mirror));
    TraceView();
}

void ViewerWindow::MirrorView(bool vertical) {
    const TBitmap& b = *view_->GetBitmap();
    if (b.Empty()) return;
    // Upside down is a mirror left to right and half a turn.
    const TOrientation step{vertical ? 2 : 0, true};
    TOrientation o = orient_.Mirrored();
    if (vertical) o = o.TurnedRight().TurnedRight();
    ShowPicture(Oriented(b, step), o);
    Trace(QString("orientation %1 %2").arg(orient_.Turns).arg(orient_.Mirror));
}

void ViewerWindow::FitView() {
    fitMode_ = true;
    view_->Fit();
    // Without enlarging, a 200 × 150 picture in an 800 × 600 window that would fit at 400 % stays
    // at 100 %.
    if (!enlarge_ && view_->GetZoom() > 100) view_->SetZoom(100);
    UpdateStatus();
}

void ViewerWindow::SetEnlarge(bool on) {
    // The new setting applies at once only while in fit mode.
    enlarge_ = on;
    if (fitMode_) FitView();
}

void ViewerWindow::ZoomTo(double z) {
    // Leaving fit mode stops a later resize from refitting over the chosen zoom.
    fitMode_ = false;
    view_->SetZoom(z);
    UpdateStatus();
}

// Zooms one wheel notch while keeping the bitmap point under (x, y) in place.
void ViewerWindow::ZoomAround(int x, int y, bool in) {
    const double z0 = view_->GetZoom();
    // The view's wheel step (a percentage of the zoom), away from the user zooming in.
    TOXMouseWheelParams wheel = view_->MouseWheelParams;
    wheel.Action = oxmwZoom;
    wheel.Reverse = true;
    const TOXViewGeometry& g = view_->Geometry();
    const double z = OXWheelNotch(g, wheel, in).newZoom;
    // `!(z > 0)` also rejects a NaN zoom.
    if (!(z > 0) || z == z0) return;
    // The bitmap point under (x, y), with its fraction.
    const double bx = (x - g.ImageLeft() + double(g.ViewX())) * 100.0 / z0;
    const double by = (y - g.ImageTop() + double(g.ViewY())) * 100.0 / z0;
    fitMode_ = false;
    // Painting is locked so the zoom and the matching scroll are drawn once.
    view_->LockPaint();
    view_->SetZoom(z);
    const TOXViewGeometry& n = view_->Geometry();
    // Continuing the example at zoom 200 with ImageLeft 0: 500 × 2 − 300 = 700 becomes the new
    // ViewX; +0.5 rounds to the nearest pixel.
    view_->SetViewXY(std::int64_t(bx * z / 100.0 - (x - n.ImageLeft()) + 0.5),
                     std::int64_t(by * z / 100.0 - (y - n.ImageTop()) + 0.5));
    view_->UnLockPaint();
    UpdateStatus();
    UpdateReadout();
}

void ViewerWindow::ScrollBy(int dx, int dy) {
    // Widened to 64 bits so adding the step to a large view origin cannot overflow int.
    view_->SetViewXY(std::int64_t(view_->GetViewX()) + dx, std::int64_t(view_->GetViewY()) + dy);
}

// The keys of everyday viewing. The polygon tool keeps the keys while a
// polygon is being drawn.
bool ViewerWindow::HandleKey(QKeyEvent* k) {
    if (view_->DrawingPolygon()) return false;
    // The keypad flag is dropped so keypad keys act like the main ones.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    int mx = 0, my = 0;
    view_->GetMaxViewXY(mx, my);
    // The view scrolls only when the picture is larger than the window on some axis.
    const bool scrolls = mx > 0 || my > 0;
    const int cw = view_->viewport()->width(), ch = view_->viewport()->height();
    // Arrow keys scroll a tenth of the viewport, at least one pixel.
    const int stepX = std::max(cw / 10, 1), stepY = std::max(ch / 10, 1);
    // In files with several pages these keys turn pages first, so PageUp and PageDown never scroll
    // them.
    if (mods == Qt::NoModifier && sourcePages_ > 1) {
        switch (k->key()) {
            case Qt::Key_PageUp: return ShowPage(page_ - 1), true;
            case Qt::Key_PageDown: return ShowPage(page_ + 1), true;
            case Qt::Key_Home: return ShowPage(0), true;
            case Qt::Key_End: return ShowPage(sourcePages_ - 1), true;
            case Qt::Key_P: return SetPlayingAnimation(!PlayingAnimation()), true;
            default: break;
        }
    }
    // Escape outside full screen goes back to the folder grid the file was opened from, after the
    // question about unsaved edits.
    if (mods == Qt::NoModifier && k->key() == Qt::Key_Escape && !isFullScreen() && !folder_.isEmpty()) {
        if (!KeepChanges()) return true;
        return OpenFolder(folder_), true;
    }
    if (mods == Qt::NoModifier) {
        switch (k->key()) {
            case Qt::Key_Left:
                // Left and right browse the folder while the picture fits, and scroll when it is
                // larger.
                if (!scrolls) return Previous(), true;
                return ScrollBy(-stepX, 0), true;
            case Qt::Key_Right:
                if (!scrolls) return Next(), true;
                return ScrollBy(stepX, 0), true;
            case Qt::Key_Up: return ScrollBy(0, -stepY), true;
            case Qt::Key_Down: return ScrollBy(0, stepY), true;
            case Qt::Key_PageUp:
                // PageUp and PageDown browse when there is no vertical scrolling.
                if (my == 0) return Previous(), true;
                return ScrollBy(0, -ch), true;
            case Qt::Key_PageDown:
                if (my == 0) return Next(), true;
                return ScrollBy(0, ch), true;
            case Qt::Key_Space: return Next(), true;
            case Qt::Key_Backspace: return Previous(), true;
            case Qt::Key_1: return ZoomTo(100), true;
            case Qt::Key_F: return FitView(), true;
            case Qt::Key_R: return TurnView(true), true;
            case Qt::Key_Escape:
                // Escape in full screen also stops a running slideshow.
                if (isFullScreen()) {
                    slideshow_.stop();
                    ToggleFullScreen();
                    return true;
                }
                return false;
            default: break;
        }
    }
    // Shift is allowed here because on many layouts "+" needs it; Equal is the unshifted plus key.
    if ((mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        switch (k->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal: return ZoomTo(OXZoomInStep(view_->GetZoom())), true;
            case Qt::Key_Minus: return ZoomTo(OXZoomOutStep(view_->GetZoom())), true;
            case Qt::Key_R:
                if (mods == Qt::ShiftModifier) return TurnView(false), true;
                break;
            default: break;
        }
    }
    // Unhandled keys go on to the view and its tools.
    return false;
}

// Ctrl+wheel zooms around the pointer. The plain wheel zooms the same way
// while the whole image is in the window and scrolls when it is larger
// (Shift+wheel scrolls across). Away from the user zooms in.
bool ViewerWindow::HandleWheel(QWheelEvent* w) {
    const QPoint d = w->angleDelta();
    // A purely horizontal wheel uses its x delta.
    const int delta = d.y() != 0 ? d.y() : d.x();
    if (delta == 0) return true;
    int mx = 0, my = 0;
    view_->GetMaxViewXY(mx, my);
    // Zooms with Ctrl held, or whenever the whole picture is in the window on both axes.
    const bool zoom = (w->modifiers() & Qt::ControlModifier) || (mx == 0 && my == 0);
    const QPoint p = w->position().toPoint();
    if (zoom) {
        ZoomAround(p.x(), p.y(), delta > 0);
    } else {
        // A notch of 120 scrolls a tenth of the viewport height, sign flipped: in a 600-pixel
        // viewport, -120 gives +60, down.
        const int step = -delta * std::max(view_->viewport()->height() / 10, 1) / 120;
        // Shift, or a wheel with no vertical part, scrolls across instead.
        if ((w->modifiers() & Qt::ShiftModifier) || d.y() == 0)
            ScrollBy(step, 0);
        else
            ScrollBy(0, step);
    }
    // Wheel events are always consumed, so the view's own wheel handling never runs.
    return true;
}

bool ViewerWindow::eventFilter(QObject* o, QEvent* e) {
    if (o == view_->viewport()) {
        switch (e->type()) {
            case QEvent::MouseMove:
                // Kept in viewport coordinates, the ones the screen-to-bitmap conversion in
                // UpdateReadout takes.
                pointer_ = static_cast<QMouseEvent*>(e)->position().toPoint();
                hasPointer_ = true;
                UpdateReadout();
                break;
            case QEvent::Leave:
                hasPointer_ = false;
                UpdateReadout();
                break;
            case QEvent::Wheel: return HandleWheel(static_cast<QWheelEvent*>(e));
            case QEvent::Resize:
                // The refit waits for the next turn of the event loop, after the resize is
                // handled, and fit mode is tested again then since a zoom may have come first.
                if (fitMode_ && !view_->GetBitmap()->Empty())
                    QTimer::singleShot(0, this, [this] {
                        if (fitMode_) FitView();
                    });
                break;
            default: break;
        }
    } else if (o == view_ && e->type() == QEvent::KeyPress) {
        if (HandleKey(static_cast<QKeyEvent*>(e))) return true;
    } else if (folderGrid_ && o == folderGrid_ && e->type() == QEvent::KeyPress) {
        if (FolderKey(static_cast<QKeyEvent*>(e))) return true;
    } else if (folderGrid_ && o == folderGrid_->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        const int i = folderGrid_->ImageAtPos(p.x(), p.y());
        if (i >= 0) Open(QString::fromStdString(folderGrid_->GetImageFileName(i)));
        return true;
    }
    return QMainWindow::eventFilter(o, e);
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Any drag carrying URLs is accepted; non-local ones are ignored on drop.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* e) {
    // Only the first local file of a drop is opened.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) {
            Open(u.toLocalFile());
            break;
        }
}

void ViewerWindow::closeEvent(QCloseEvent* e) {
    // Cancel in the unsaved-changes question keeps the window open.
    if (KeepChanges())
        e->accept();
    else
        e->ignore();
}

void ViewerWindow::ToggleFullScreen() {
    // Full screen hides the menu bar, status bar and every toolbar, and leaving it shows them
    // again.
    if (isFullScreen()) {
        showNormal();
        menuBar()->show();
        statusBar()->show();
        for (QToolBar* t : findChildren<QToolBar*>()) t->show();
    } else {
        menuBar()->hide();
        statusBar()->hide();
        for (QToolBar* t : findChildren<QToolBar*>()) t->hide();
        showFullScreen();
    }
}

void ViewerWindow::ToggleSlideshow() {
    // Stopping the slideshow also leaves full screen; starting it enters full screen and fits the
    // picture.
    if (slideshow_.isActive()) {
        slideshow_.stop();
        if (isFullScreen()) ToggleFullScreen();
        return;
    }
    if (!isFullScreen()) ToggleFullScreen();
    FitView();
    slideshow_.start();
}

void ViewerWindow::AddRecent(const QString& name) {
    QSettings s("ornel", "ornel-viewer");
    QStringList l = s.value("recent").toStringList();
    // A name already listed moves to the front: adding b to [a, b, c] gives [b, a, c]; the list is
    // then cut to ten.
    l.removeAll(name);
    l.prepend(name);
    while (l.size() > kRecentCount) l.removeLast();
    s.setValue("recent", l);
}

void ViewerWindow::FillRecent() {
    recentMenu_->clear();
    // Rebuilt each time the menu opens; non-interactive windows show an empty list.
    const QStringList l = interactive_ ? QSettings("ornel", "ornel-viewer").value("recent").toStringList() : QStringList();
    for (const QString& n : l) recentMenu_->addAction(n, [this, n] { Open(n); });
    if (l.isEmpty()) recentMenu_->addAction("(none)")->setEnabled(false);
}

void ViewerWindow::ShowProperties() {
    // The layout and labels are parented to the dialog and go with it when it leaves scope after
    // exec.
    QDialog d(this);
    d.setWindowTitle("Properties");
    auto* form = new QFormLayout(&d);
    const TIOParamsVals& p = doc_.Params;
    const TBitmap& b = *view_->GetBitmap();
    const QFileInfo fi(fileName_);
    auto add = [&](const QString& label, const QString& value) {
        auto* v = new QLabel(value, &d);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, v);
    };
    add("File", fileName_.isEmpty() ? QString("(none)") : fileName_);
    add("Format", fileName_.isEmpty() ? QString("-") : QString::fromStdString(p.GetFileTypeStr()));
    // Size and depth come from the file's parameters, not from the shown bitmap, which turns or
    // edits may have changed.
    add("Size", QString("%1 × %2 pixels").arg(p.Width).arg(p.Height));
    add("Depth", QString("%1 bits per sample, %2 samples per pixel (shown as %3-bit)")
                     .arg(p.BitsPerSample)
                     .arg(p.SamplesPerPixel)
                     .arg(b.PixelFormat() == pf1bit ? 1 : 24));
    add("Resolution", p.DpiX > 0 ? QString("%1 × %2 dpi").arg(p.DpiX).arg(p.DpiY) : QString("not given"));
    add("Pages or frames", QString::number(sourcePages_));
    add("File size", fi.exists() ? QString("%L1 bytes").arg(fi.size()) : QString("-"));
    if (sourceQuality_ > 0) add("JPEG quality", QString("about %1").arg(sourceQuality_));
    QStringList iptc;
    // Each IPTC record shows as "record:dataset text", its text cut to 60 characters.
    for (int i = 0; i < p.IPTC_Info.Count(); ++i)
        iptc << QString("%1:%2 %3")
                    .arg(p.IPTC_Info.GetRecordNumber(i))
                    .arg(p.IPTC_Info.GetDataSet(i))
                    .arg(QString::fromUtf8(p.IPTC_Info.GetStrings(i)).left(60));
    add("IPTC", iptc.isEmpty() ? QString("none") : iptc.join("\n"));
    add("EXIF orientation", exifOrientation_ > 0 ? QString::number(exifOrientation_) : QString("none"));
    add("View orientation", QString("%1° clockwise%2").arg(orient_.Turns * 90).arg(orient_.Mirror ? ", mirrored" : ""));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &d);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    Trace("properties");
    d.exec();
}

// The image on one page, fitted inside half-inch margins and centred.
void ViewerWindow::PrintOn(QPrinter& printer) {
    std::string why;
    try {
        // io_ is attached to the view, so the shown picture, with its turns and edits, is printed;
        // on failure `why` carries the reason.
        if (OXPrintOnPrinter(io_, printer, TOXPrintOptions{}, &why)) return;
    } catch (const std::exception& e) {
        why = e.what();
    }
    Fail("Print", QString("Cannot print: %1").arg(QString::fromStdString(why)));
}

void ViewerWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open…", QKeySequence::Open, [this] {
        // The dialog starts in the folder of the shown file.
        const QString n = QFileDialog::getOpenFileName(this, "Open", QFileInfo(fileName_).absolutePath(), QString(),
                                                       nullptr, QFileDialog::DontUseNativeDialog);
        if (!n.isEmpty()) Open(n);
    });
    recentMenu_ = file->addMenu("Open &recent");
    connect(recentMenu_, &QMenu::aboutToShow, this, [this] { FillRecent(); });
    file->addAction("Re&load", QKeySequence(Qt::Key_F5), [this] { Reload(); });
    file->addAction("&Next image\tSpace", [this] { Next(); });
    file->addAction("Pre&vious image\tBackspace", [this] { Previous(); });
    file->addSeparator();
    file->addAction("&Save", QKeySequence::Save, [this] {
        // Save on an unnamed but non-empty picture asks for a name; with no picture it does
        // nothing.
        if (!fileName_.isEmpty())
            Save();
        else if (!view_->GetBitmap()->Empty()) {
            const QString n = QFileDialog::getSaveFileName(this, "Save as", QString(), QString(), nullptr,
                                                           QFileDialog::DontUseNativeDialog);
            if (!n.isEmpty()) SaveAs(n);
        }
    });
    file->addAction("Save &as…", QKeySequence("Ctrl+Shift+S"), [this] {
        const QString n = QFileDialog::getSaveFileName(this, "Save as", fileName_, QString(), nullptr,
                                                       QFileDialog::DontUseNativeDialog);
        if (!n.isEmpty()) SaveAs(n);
    });
    file->addSeparator();
    file->addAction("Propert&ies…", QKeySequence("Alt+Return"), [this] { ShowProperties(); });
    file->addAction("&Print…", QKeySequence::Print, [this] {
        // The window's printer keeps its settings from one print or preview to the next.
        QPrintDialog dialog(&printer_, this);
        dialog.setWindowTitle("Print");
        if (dialog.exec() != QDialog::Accepted) return;
        PrintOn(printer_);
    });
    file->addAction("Print pre&view…", [this] {
        QPrintPreviewDialog dialog(&printer_, this);
        // The preview repaints its pages through PrintOn, so it matches what Print writes.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintOn(*p); });
        dialog.exec();
    });
    file->addSeparator();
    file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction("&Undo", QKeySequence::Undo, [this] { Undo(); });
    edit->addAction("&Redo", QKeySequence("Ctrl+Shift+Z"), [this] { Redo(); });
    // A second Redo shortcut on a window-wide action that appears in no menu.
    auto* redoY = new QAction(this);
    redoY->setShortcut(QKeySequence("Ctrl+Y"));
    connect(redoY, &QAction::triggered, this, [this] { Redo(); });
    addAction(redoY);
    edit->addSeparator();
    edit->addAction("&Copy", QKeySequence::Copy, [this] {
        try {
            proc_.SelCopyToClip();
        } catch (const std::exception& e) {
            Fail("Copy", QString("Cannot copy: %1").arg(e.what()));
        }
    });
    // Paste goes through Edit, so it can be undone and marks the picture modified.
    edit->addAction("&Paste", QKeySequence::Paste, [this] { Edit([this] { proc_.PasteFromClipboard(); }); });
    edit->addAction("Select &none", QKeySequence("Ctrl+D"), [this] { view_->DeSelect(); });

    QMenu* viewMenu = menuBar()->addMenu("&View");
    viewMenu->addAction("Zoom &in\t+", QKeySequence::ZoomIn, [this] { ZoomTo(OXZoomInStep(view_->GetZoom())); });
    viewMenu->addAction("Zoom &out\t-", QKeySequence::ZoomOut, [this] { ZoomTo(OXZoomOutStep(view_->GetZoom())); });
    viewMenu->addAction("&Actual size\t1", QKeySequence("Ctrl+0"), [this] { ZoomTo(100); });
    viewMenu->addAction("&Fit\tF", QKeySequence("Ctrl+F"), [this] { FitView(); });
    // The lambda receives the action's checked state.
    QAction* enlarge = viewMenu->addAction("&Enlarge small images to fit", [this](bool on) { SetEnlarge(on); });
    enlarge->setCheckable(true);
    viewMenu->addSeparator();
    viewMenu->addAction("&Rotate right\tR", [this] { TurnView(true); });
    viewMenu->addAction("Rotate &left\tShift+R", [this] { TurnView(false); });
    viewMenu->addAction("Flip &horizontally", [this] { MirrorView(false); });
    viewMenu->addAction("Flip &vertically", [this] { MirrorView(true); });
    viewMenu->addSeparator();
    viewMenu->addAction("F&ull screen", QKeySequence(Qt::Key_F11), [this] { ToggleFullScreen(); });
    viewMenu->addAction("&Slideshow", QKeySequence(Qt::Key_F9), [this] { ToggleSlideshow(); });
    QAction* grid = viewMenu->addAction("Pixel &grid", [this](bool on) { view_->SetDisplayGrid(on); });
    grid->setCheckable(true);
    BuildPages(file, viewMenu);

    QMenu* tools = menuBar()->addMenu("&Tools");
    QToolBar* bar = addToolBar("Tools");
    auto* group = new QActionGroup(this);
    // Each tool gets a menu entry, a toolbar button and a Ctrl+digit shortcut, grouped so only one
    // is checked.
    struct Tool {
        const char* name;
        const char* key;
        TOXMouseInteract mi;
    } toolList[] = {{"&Zoom", "Ctrl+1", miZoom},
                    {"&Scroll", "Ctrl+2", miScroll},
                    {"&Rectangle", "Ctrl+3", miSelect},
                    {"&Polygon", "Ctrl+4", miSelectPolygon},
                    {"&Ellipse", "Ctrl+5", miSelectCircle},
                    {"&Magic wand", "Ctrl+6", miSelectMagicWand}};
    for (const Tool& t : toolList) {
        QAction* a = tools->addAction(t.name);
        a->setShortcut(QKeySequence(t.key));
        a->setCheckable(true);
        group->addAction(a);
        bar->addAction(a);
        const TOXMouseInteract mi = t.mi;
        connect(a, &QAction::triggered, this, [this, mi] { view_->SetMouseInteract(mi); });
        // The checked entry matches the zoom tool the view is given below.
        if (mi == miZoom) a->setChecked(true);
    }
    view_->SetMouseInteract(miZoom);

    // Processing of the selection (the whole image when nothing is selected).
    QMenu* p = menuBar()->addMenu("&Process");
    p->addAction("&Negative", QKeySequence("Ctrl+I"), [this] { Edit([this] { proc_.Negative(); }); });
    p->addAction("&Grey", QKeySequence("Ctrl+G"), [this] { Edit([this] { proc_.ConvertToGray(); }); });
    p->addAction("&Contrast +30", [this] { Edit([this] { proc_.Contrast(30); }); });
    p->addAction("&Hue +30°", [this] { Edit([this] { proc_.HSVvar(30, 0, 0); }); });
    p->addAction("&Equalise", [this] { Edit([this] { proc_.HistAutoEqualize(); }); });
    p->addSeparator();
    p->addAction("&Blur", [this] { Edit([this] { proc_.ApplyFilterPreset(fpBlur); }); });
    p->addAction("E&dges", [this] { Edit([this] { proc_.ApplyFilterPreset(fpEdge); }); });
    p->addAction("E&mboss", [this] { Edit([this] { proc_.ApplyFilterPreset(fpEmboss); }); });

    // Changes of the whole image: they drop the selection.
    QMenu* image = menuBar()->addMenu("&Image");
    image->setToolTipsVisible(true);
    image->addAction("&Resample to half size", [this] {
        const TBitmap& b = *view_->GetBitmap();
        // Half the width at click time, at least 1 pixel, so a 1-pixel-wide picture stays 1 wide.
        const int w = std::max(b.Width() / 2, 1);
        Edit([this, w] { proc_.Resample(w, -1, rfLanczos3); });
    });
    image->addAction("Rotate &90° (pixels)", [this] { Edit([this] { proc_.Rotate(90, false); }); });
    image->addAction("Rotate 1&5° (pixels, antialiased)", [this] { Edit([this] { proc_.Rotate(15, true); }); });
    image->addAction("Reduce to &16 colours", [this] { Edit([this] { proc_.ConvertTo(16); }); });

    // The Annotate menu works on the view's vector layer.
    AddAnnotateMenu(*this);
}

}  // namespace ornel::viewer
