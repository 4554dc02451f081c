// The viewer's pages and folders: the strip of a multi-page or animated
// file's pages beside the view, playing animations, saving every page, and
// a folder shown as a grid of thumbnails.
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>

#include <algorithm>

#include "apps/viewer/viewer_window.h"
#include "codecs/gif/gif.h"

namespace ornel::viewer {

namespace {

// Side in pixels of each strip thumbnail. The strip's minimum height is this plus 30.
constexpr int kStripCell = 96;

// The names under each cell of the folder grid.
void DrawName(TOrnelMView* grid, int idx, int left, int top, TCanvas& canvas) {
    const QString name = QFileInfo(QString::fromStdString(grid->GetImageFileName(idx))).fileName();
    const int w = grid->GetThumbWidth();
    QString shown = name;
    // Long names are shortened in the middle to fit the cell.
    const int maxChars = std::max(w / 7, 4);
    // Keeps maxChars/2 − 1 characters at each end around an ellipsis. A 160-pixel cell allows 22
    // characters, so a 30-character name becomes 10 + "…" + 10. Any cell narrower than 28 pixels
    // still allows 4, which leaves one character on each side.
    if (shown.size() > maxChars) shown = shown.left(maxChars / 2 - 1) + "…" + shown.right(maxChars / 2 - 1);
    canvas.Font.Color = 0x000000;
    canvas.TextOut(left + w / 2, top + grid->GetThumbHeight() - 2, shown.toStdString(), taCenter | taBottom);
}

}  // namespace

void ViewerWindow::BuildPages(QMenu* file, QMenu* viewMenu) {
    // The strip: one row of page thumbnails, docked under the view.
    strip_ = new TOrnelMView();
    strip_->SetStoreType(oxtThumb);
    strip_->SetThumbWidth(kStripCell);
    strip_->SetThumbHeight(kStripCell);
    strip_->SetGridWidth(0);
    strip_->SetScrollBars(ssHorizontal);
    strip_->SetBackground(0xF0F0F0);
    strip_->setMinimumHeight(kStripCell + 30);
    // Picking a strip cell opens that page. When ShowPage refuses (for example because KeepChanges
    // declines), the selection goes back to page_, so the strip never marks a page that is not
    // shown.
    strip_->OnImageSelect = [this](TObject*, int i) {
        if (i != page_ && !ShowPage(i)) {
            strip_->SetSelectedItemNU(page_);
            strip_->Update();
        }
    };
    stripIO_.SetAttachedMView(strip_);
    stripDock_ = new QDockWidget("Pages", this);
    stripDock_->setObjectName("pages");
    stripDock_->setWidget(strip_);
    stripDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::BottomDockWidgetArea, stripDock_);
    // Stays hidden until FillStrip meets a file with more than one page.
    stripDock_->hide();

    // The folder grid, in the view's place while it is shown.
    folderGrid_ = new TOrnelMView(stack_);
    folderGrid_->SetStoreType(oxtThumb);
    folderGrid_->SetThumbWidth(160);
    folderGrid_->SetThumbHeight(140);
    folderGrid_->SetBottomGap(20);
    folderGrid_->SetHorizBorder(8);
    folderGrid_->SetVertBorder(8);
    folderGrid_->SetGridWidth(-1);
    folderGrid_->SetScrollBars(ssVertical);
    folderGrid_->SetBackground(0xFFFFFF);
    folderGrid_->SetSelectionColor(0xD77800);
    folderGrid_->OnImageDraw = [this](TObject*, int idx, int left, int top, TCanvas& canvas) {
        DrawName(folderGrid_, idx, left, top, canvas);
    };
    // The filter is installed on both the widget and its viewport, because a scroll area's
    // viewport receives the mouse events.
    folderGrid_->installEventFilter(this);
    folderGrid_->viewport()->installEventFilter(this);
    stack_->addWidget(folderGrid_);

    // Single-shot, so PlayNext can restart it with each page's own delay.
    player_.setSingleShot(true);
    connect(&player_, &QTimer::timeout, this, [this] { PlayNext(); });

    QAction* folder = new QAction("Open &folder…", this);
    folder->setShortcut(QKeySequence("Ctrl+Shift+O"));
    connect(folder, &QAction::triggered, this, [this] {
        // The dialog starts in the last folder opened, or else in the shown file's folder.
        const QString d = QFileDialog::getExistingDirectory(this, "Open folder", folder_.isEmpty() ? QFileInfo(fileName_).absolutePath() : folder_,
                                                            QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
        if (!d.isEmpty()) OpenFolder(d);
    });
    const QList<QAction*> fileActions = file->actions();
    // Inserted before the second File action, so it follows the first. With one action or none it
    // is appended.
    file->insertAction(fileActions.size() > 1 ? fileActions[1] : nullptr, folder);

    viewMenu->addSeparator();
    viewMenu->addAction("&Play or pause animation\tP", [this] { SetPlayingAnimation(!PlayingAnimation()); });
    viewMenu->addAction("Next pa&ge\tPage Down", [this] { ShowPage(page_ + 1); });
    viewMenu->addAction("Previous pag&e\tPage Up", [this] { ShowPage(page_ - 1); });
    viewMenu->addAction(stripDock_->toggleViewAction());
}

bool ViewerWindow::StripShown() const { return stripDock_ && stripDock_->isVisible(); }

void ViewerWindow::FillStrip(const std::string& file) {
    // Playback stops first, so the timer never steps through a strip that is being refilled.
    SetPlayingAnimation(false);
    strip_->Clear();
    if (sourcePages_ <= 1) {
        stripDock_->hide();
        return;
    }
    strip_->LockPaint();
    // Progress is hooked only for this load and unhooked after it.
    stripIO_.OnProgress = [this](TObject*, int per) { ShowProgress(per); };
    if (sourceVideo_)
        stripIO_.LoadFromFileAVI(file);
    else if (sourceType_ == ioGIF)
        stripIO_.LoadFromFileGif(file);
    else if (sourceType_ == ioTIFF)
        stripIO_.LoadFromFileTIFF(file);
    stripIO_.OnProgress = nullptr;
    progress_->hide();
    strip_->NPUnLockPaint();
    if (strip_->GetImageCount() > 0) strip_->SetSelectedItemNU(0);
    strip_->Update();
    stripDock_->show();
    // Animations start playing, as viewers do.
    if (strip_->GetImageCount() > 1 && (sourceVideo_ || (sourceType_ == ioGIF && CheckAniGif(file))))
        SetPlayingAnimation(true);
}

bool ViewerWindow::ShowPage(int k) {
    // Refused for single-page files, when no file is open, for indexes outside 0..sourcePages_−1,
    // and for the page already shown. So Page Up on page 0 or Page Down on the last page does
    // nothing.
    if (sourcePages_ <= 1 || fileName_.isEmpty() || k < 0 || k >= sourcePages_ || k == page_) return false;
    // KeepChanges is skipped while playing, because SetPlayingAnimation never starts playback
    // while modified_ is set.
    if (!PlayingAnimation() && !KeepChanges()) return false;
    return OpenFile(fileName_, false, k);
}

// The property holds the state, not just the timer: the single-shot timer is inactive between its
// timeout and PlayNext's restart, while playback is still on.
bool ViewerWindow::PlayingAnimation() const { return player_.isActive() || player_.property("playing").toBool(); }

void ViewerWindow::SetPlayingAnimation(bool on) {
    // Playback needs more than one page and no unsaved edit. Otherwise a request to play becomes a
    // stop.
    if (on && (sourcePages_ <= 1 || modified_)) on = false;
    player_.setProperty("playing", on);
    if (!on) {
        player_.stop();
        return;
    }
    // Waits for the current page's delay from the strip, floored at 20 ms, so a page with delay 0
    // still waits 20 ms.
    player_.start(std::max(strip_->GetImageDelayTime(page_), 20));
}

void ViewerWindow::PlayNext() {
    // A timeout already queued when playback was switched off does nothing.
    if (!player_.property("playing").toBool()) return;
    // Wraps after the last page: with 5 pages, page 4 is followed by page 0.
    const int next = page_ + 1 >= sourcePages_ ? 0 : page_ + 1;
    if (!OpenFile(fileName_, false, next)) {
        SetPlayingAnimation(false);
        return;
    }
    player_.start(std::max(strip_->GetImageDelayTime(page_), 20));
}

// Every page of the shown file, with the shown one replaced by `page` and
// its parameters, written through the multi-image component.
bool ViewerWindow::PagedSave(const std::string& file, const TBitmap& page, QString& reason, QStringList& warnings) {
    // All pages are read again into a separate multi-view. Reading fills the first half of the
    // progress bar and writing the second.
    TOXMView all;
    TOrnelMIO mio;
    mio.SetAttachedMView(&all);
    mio.OnProgress = [this](TObject*, int per) { ShowProgress(per / 2); };
    const std::string source = fileName_.toStdString();
    if (sourceVideo_)
        mio.LoadFromFileAVI(source);
    else if (sourceType_ == ioGIF)
        mio.LoadFromFileGif(source);
    else
        mio.LoadFromFileTIFF(source);
    // The count must equal sourcePages_ so that page_ names the same page in the pages read again.
    if (mio.Aborting || all.GetImageCount() != sourcePages_) {
        reason = "the other pages cannot be read again: " + QString::fromStdString(mio.AbortReason());
        return false;
    }
    all.SetImageEx(page_, page);
    if (TIOParamsVals* p = mio.Params(page_)) {
        p->Assign(doc_.Params);
        // Both index fields are set to page_, whatever the file type.
        p->GIF_ImageIndex = p->TIFF_ImageIndex = page_;
    }
    mio.OnProgress = [this](TObject*, int per) { ShowProgress(50 + per / 2); };
    mio.SaveToFile(file);
    progress_->hide();
    // Warnings are passed on even when the save then fails.
    for (const std::string& w : mio.Warnings()) warnings << QString::fromStdString(w);
    if (mio.Aborting) {
        reason = QString::fromStdString(mio.AbortReason());
        return false;
    }
    // A looping animation stays looping.
    if (sourceType_ == ioGIF && CheckAniGif(source)) _GifMakeAnimate(file, 0, all.GetImageWidth(0), all.GetImageHeight(0));
    return true;
}

// ---- folders --------------------------------------------------------------------------------------

bool ViewerWindow::OpenFolder(const QString& dir) {
    const QFileInfo fi(dir);
    // Checked before KeepChanges, so a bad path never asks about unsaved changes.
    if (!fi.isDir() || !fi.isReadable()) {
        Fail("Open folder", QString("Cannot open %1: not a readable folder").arg(dir));
        return false;
    }
    if (!KeepChanges()) return false;
    SetPlayingAnimation(false);
    const QString path = fi.absoluteFilePath();
    // Coming back to the same folder with a filled grid keeps its cells. A different folder, or an
    // empty grid, is listed again through ImagesIn.
    if (path != folder_ || folderGrid_->GetImageCount() == 0) {
        folder_ = path;
        folderGrid_->Clear();
        folderGrid_->LockPaint();
        for (const QString& n : ImagesIn(QDir(path))) {
            const int i = folderGrid_->GetImageCount();
            folderGrid_->InsertImageEx(i);
            folderGrid_->SetImageFileName(i, n.toStdString());
        }
        folderGrid_->NPUnLockPaint();
        folderGrid_->SetViewXY(0, 0);
        if (folderGrid_->GetImageCount() > 0) folderGrid_->SetSelectedItemNU(0);
        Inform(QString("%1: %2 images").arg(path).arg(folderGrid_->GetImageCount()));
    }
    // Back from an image: its cell is selected.
    for (int i = 0; i < folderGrid_->GetImageCount(); ++i)
        if (QString::fromStdString(folderGrid_->GetImageFileName(i)) == fileName_) {
            // Selects the cell of the file last shown, so leaving an image lands on its thumbnail.
            // If the file is not listed, the earlier selection stays.
            folderGrid_->SetSelectedItemNU(i);
            break;
        }
    stack_->setCurrentWidget(folderGrid_);
    // The strip belongs to the image view and is hidden along with it.
    stripDock_->hide();
    folderGrid_->Update();
    folderGrid_->CenterSelected();
    folderGrid_->setFocus();
    setWindowTitle(QFileInfo(path).fileName() + " – Ornel viewer");
    return true;
}

bool ViewerWindow::FolderShown() const { return stack_ && stack_->currentWidget() == folderGrid_; }

void ViewerWindow::ShowImageView() {
    if (!stack_ || stack_->currentWidget() == view_) return;
    stack_->setCurrentWidget(view_);
    view_->setFocus();
}

// Enter opens the selected image; Escape leaves the grid for the last image.
bool ViewerWindow::FolderKey(QKeyEvent* k) {
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        const int i = folderGrid_->SelectedImage();
        // Enter with nothing selected opens nothing, yet still counts as handled.
        if (i >= 0) Open(QString::fromStdString(folderGrid_->GetImageFileName(i)));
        return true;
    }
    // Escape leaves the grid only when the view still holds a picture. It also brings the strip
    // back for a multi-page file.
    if (k->key() == Qt::Key_Escape && !view_->GetBitmap()->Empty()) {
        ShowImageView();
        if (sourcePages_ > 1) stripDock_->show();
        return true;
    }
    // Every other key is returned unhandled.
    return false;
}

}  // namespace ornel::viewer
