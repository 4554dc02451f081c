// The viewer's main window: a TOrnelView configured for everyday viewing,
// the I/O and processing components, menus, keys, the status bar, the
// folder walk, the view's orientation and the edit history.
//
// Files are read into a bitmap of their own and replace the shown picture
// only when the read succeeds, so a failed open leaves the image, its name
// and its edits as they were. Every failure is a message in the window (a
// dialog when interactive, the status bar always); nothing a file or a
// folder does ends the process.
#pragma once

#include <QMainWindow>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "apps/viewer/viewer_util.h"
#include "io/ornelio.h"
#include "io/ornelmio.h"
#include "proc/ornelproc.h"
#include "widgets/mview/ornelmview.h"
#include "widgets/view/ornelview.h"

class QDockWidget;
class QLabel;
class QStackedWidget;
class QMenu;
class QProgressBar;

namespace ornel::viewer {

class ViewerWindow : public QMainWindow {
public:
    // Interactive: dialogs for errors and questions, the zoom filter, recent
    // files kept in the user's settings. Otherwise (screenshots, tests)
    // errors go to the status bar and standard error only.
    explicit ViewerWindow(bool interactive);
    ~ViewerWindow() override;

    TOrnelView* View() { return view_; }
    const QString& FileName() const { return fileName_; }
    bool Modified() const { return modified_; }
    QString StatusMessage() const;
    QString PixelReadout() const;
    TOrientation Orientation() const { return orient_; }
    const THistory& History() const { return history_; }
    // The parameters of the file shown (as read).
    const TIOParamsVals& FileParams() const { return doc_.Params; }
    // The images of the shown file's folder, in the file manager's order.
    QStringList FolderImages() const;

    // Asked before a save that would lose data (alpha, pages, frames) with
    // one sentence per loss; a false answer cancels the save. Interactive
    // windows ask in a dialog; others save (and say it in the status bar).
    std::function<bool(const QStringList& losses)> ConfirmLoss;

    bool Open(const QString& name);
    bool Reload();
    bool Next();
    bool Previous();
    bool SaveAs(const QString& name);
    bool Save();
    // Runs an edit with the history (undo and redo of the viewer's own).
    void Edit(const std::function<void()>& op);
    bool Undo();
    bool Redo();
    // Turns or mirrors the view without editing the picture: saving writes
    // the pixels in the file's own orientation.
    void TurnView(bool clockwise);
    void MirrorView(bool vertical);
    // Fit mode: the whole image in the window (never above 100 % unless
    // SetEnlarge), kept while the window is resized.
    void FitView();
    void SetEnlarge(bool on);
    void ZoomTo(double z);
    // Zooms by one wheel step in or out (the view's MouseWheelParams step), keeping the bitmap point under the
    // client point (x, y) where it is.
    void ZoomAround(int x, int y, bool in);
    void ShowProperties();

    // ---- pages and frames; folders as grids ------------------------------------------------
    // Multi-page and animated files show a strip of their pages or frames
    // beside the view; the shown page is PageIndex (from 0) of PageCount.
    TOrnelMView* Strip() { return strip_; }
    bool StripShown() const;
    int PageIndex() const { return page_; }
    int PageCount() const { return sourcePages_; }
    // Shows page k of the file (unsaved edits are offered for saving first).
    bool ShowPage(int k);
    // Plays an animation (or steps through the pages) in the view.
    bool PlayingAnimation() const;
    void SetPlayingAnimation(bool on);
    // Shows a folder's images as a grid of thumbnails in place of the view;
    // Enter or a double click opens one, Escape goes back to the grid.
    bool OpenFolder(const QString& dir);
    TOrnelMView* FolderGrid() { return folderGrid_; }
    bool FolderShown() const;
    void ShowImageView();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Trace(const QString& line);
    void TraceView();
    void ShowProgress(int per);
    void UpdateStatus();
    void UpdateReadout();
    void Fail(const QString& title, const QString& message);
    void Inform(const QString& message);
    bool KeepChanges();
    // page ≥ 0: another page of the shown file (its strip and folder stay).
    bool OpenFile(const QString& name, bool ask, int page = -1);
    bool HandleKey(QKeyEvent* k);
    bool HandleWheel(QWheelEvent* w);
    void ScrollBy(int dx, int dy);
    bool Step(int delta);
    void ShowPicture(TBitmap&& picture, TOrientation o);
    bool StepHistory(bool back);
    void SetModified(bool m);
    void AddRecent(const QString& name);
    void FillRecent();
    void ToggleFullScreen();
    void ToggleSlideshow();
    void PrintOn(QPrinter& printer);
    void BuildMenus();
    void BuildPages(QMenu* file, QMenu* view);
    void FillStrip(const std::string& file);
    void PlayNext();
    bool PagedSave(const std::string& file, const TBitmap& page, QString& reason, QStringList& warnings);
    bool FolderKey(QKeyEvent* k);

    bool interactive_;
    bool trace_ = false;
    TOrnelView* view_ = nullptr;
    // Declared after the view pointer and destroyed before the window's
    // children: they detach from the view while it is whole.
    TOrnelIO io_;    // printing, attached to the view
    TOrnelIO doc_;   // the shown file's parameters (attached to nothing)
    TOrnelProc proc_;
    TOrnelMIO stripIO_;  // reads the pages of the shown file into the strip
    QPrinter printer_{QPrinter::HighResolution};
    QLabel* sizeLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QLabel* pixelLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QString fileName_;
    bool modified_ = false;
    bool busy_ = false;  // a load, save or edit is running
    bool fitMode_ = true;
    bool enlarge_ = false;
    bool hasPointer_ = false;
    QPoint pointer_;
    TOrientation orient_;
    int sourceQuality_ = -1;   // the JPEG quality of the file shown, −1 when it was no JPEG
    bool sourceAlpha_ = false; // the file had transparency (composited when read)
    int sourcePages_ = 1;      // pages or frames in the file shown
    int exifOrientation_ = 0;  // 0 when the file has none
    // At most 32 steps and 512 MiB of pixels between undo and redo.
    THistory history_{32, std::size_t(512) << 20};
    QTimer slideshow_;
    QStackedWidget* stack_ = nullptr;  // the view, or the folder grid
    TOrnelMView* strip_ = nullptr;
    QDockWidget* stripDock_ = nullptr;
    TOrnelMView* folderGrid_ = nullptr;
    QString folder_;
    int page_ = 0;
    TIOFileType sourceType_ = ioUnknown;
    bool sourceVideo_ = false;  // the shown file is an AVI video
    QTimer player_;
};

}  // namespace ornel::viewer
