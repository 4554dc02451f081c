// TOXMView: the thumbnail grid without a toolkit. It keeps a list of images
// (stored at full size or as thumbnails in a TOXVirtualDIBList, or only named
// by a file or an application ID and obtained the first time they are drawn
// or lent), lays them out as a grid of equal cells, selects and seeks, lends
// the selected image as the view's bitmap so attached I/O and processing
// components work on it, plays the images as an animation, and paints onto
// any TCanvas.
//
// The Qt grid (TOrnelMView) derives from it and supplies the client size,
// focus, invalidation, scroll bars and the frame timer through the
// platform hooks below; tests drive it as it is (client size set by hand,
// frames played by calling PlayFrame).
//
// Index arguments outside the list make getters return 0, −1 (IDs) or empty
// and setters do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../core/oxcore.h"
#include "../core/oxmgrid.h"
#include "../core/oxview.h"
#include "../core/oxvirtual.h"
#include "../core/oxviewparams.h"
#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../proc/oxgeom.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOrnelIO;
class TOXThumbLoader;
struct TOXMPictureCache;

// The application hands the image of an ID: it fills `Bitmap` (left empty: nothing is stored).
using TOXImageIDRequestEvent = std::function<void(TObject* Sender, int ID, TBitmap& Bitmap)>;
// After a cell is painted: its index and top-left corner on the canvas.
using TOXImageDrawEvent = std::function<void(TObject* Sender, int idx, int Left, int Top, TCanvas& Canvas)>;
using TOXImageSelectEvent = std::function<void(TObject* Sender, int idx)>;
// Progress of a long paint: percent and the image being drawn.
using TOXMProgressEvent = std::function<void(TObject* Sender, int per, int idx)>;

// The last operation on the image list, for the multi-image I/O component.
// A move (3) takes the image at GetLastOpFrom to GetLastOpIdx.
enum TOXMLastOp { oxmopNone = 0, oxmopInsert = 1, oxmopDelete = 2, oxmopMove = 3 };

class TOXMView : public TOXView {
public:
    explicit TOXMView(TComponent* owner = nullptr);
    ~TOXMView() override;
    TOXMView(const TOXMView&) = delete;
    TOXMView& operator=(const TOXMView&) = delete;

    // ---- TOXView -----------------------------------------------------------------------
    // The lent bitmap of the selected image; an empty bitmap when nothing is selected.
    TBitmap* GetBitmap() override;
    // The lent bitmap, or null when nothing is selected.
    TBitmap* GetFBitmap();
    void Update() override;
    void ImageChange() override;

    // ---- the image list ------------------------------------------------------------------
    void InsertImage(int i);
    void InsertImageEx(int i);
    int AppendImage();
    void DeleteImage(int i);
    bool DeleteImageNU(int i);
    void MoveImage(int i, int j);
    // Deletes every image and starts a new, empty image list.
    void Clear();
    void SetImage(int i, const TBitmap& bitmap);
    void SetImageEx(int i, const TBitmap& bitmap);
    void SetImageRect(int i, const TBitmap& bitmap, int x1, int y1, int x2, int y2);
    bool SetImageFromFile(int i, const std::string& name);
    void SetImageFileName(int i, const std::string& name);
    void SetImageID(int i, int id);
    std::string GetImageFileName(int i) const;
    int GetImageID(int i) const;
    void SetImageBackground(int i, TColor c);
    TColor GetImageBackground(int i) const;
    void SetImageDelayTime(int i, int ms);
    int GetImageDelayTime(int i) const;
    int GetImageCount() const { return int(records_.size()); }
    // The stored image's size (0 when out of range or not stored yet).
    int GetImageWidth(int i) const;
    int GetImageHeight(int i) const;
    int GetImageBitCount(int i) const;
    bool IsImageStored(int i) const;
    int GetImageX(int i) const;
    int GetImageY(int i) const;
    int GetImageRow(int i) const;
    int GetImageCol(int i) const;
    // Obtains the image when it is not stored yet, then lends it (null when
    // out of range or when nothing could be obtained). Pair with ReleaseBitmap.
    TBitmap* GetBitmap(int i);
    // Returns the image's lent bitmap, writing it back.
    void ReleaseBitmap(int i);
    bool PrepareSpaceFor(int width, int height, int bits, int count);
    // The last operation and its index. Every listener of the bitmap-change
    // notice that follows an insertion, deletion or move reads it, as often
    // as it likes; notices of other changes (an update, a played frame) read
    // 0. Read outside any notice, the first read returns it and resets it.
    int GetLastOp();
    int GetLastOpIdx() const { return lastOpIdx_; }
    int GetLastOpFrom() const { return lastMoveFrom_; }
    // The image list (for printing and tests).
    TOXVirtualDIBList& ImageList() { return *list_; }

    // ---- selection and navigation --------------------------------------------------------
    int SelectedImage() const { return selected_; }
    void SetSelectedItem(int i);
    void SetSelectedItemNU(int i);
    void Deselect();
    void DeselectNU();
    void SelectSeek(TOXSeek kind);
    void CenterSelected();
    void CenterFrame();
    int ImageAtPos(int x, int y) const;
    int GetImageVisibility(int i) const;
    void UpdateImage(int i);

    // ---- scrolling -----------------------------------------------------------------------
    int GetViewX() const { return viewX_; }
    int GetViewY() const { return viewY_; }
    void SetViewX(int v);
    void SetViewY(int v);
    void SetViewXY(int x, int y);
    void GetMaxViewXY(int& mx, int& my) const;
    int GridExtentWidth() const { return extentW_; }
    int GridExtentHeight() const { return extentH_; }
    TOXScrollBarParams HScrollBarParams, VScrollBarParams;
    // Scroll steps: a line (a cell and its gap, or LineIncrement pixels) and a page.
    int LineStep(bool horizontal) const;
    int PageStep(bool horizontal) const;
    // A wheel turn of `notches` (positive away from the user: upwards).
    void WheelScroll(int notches);

    // ---- painting ------------------------------------------------------------------------
    // Paints the visible cells, the selection frame and the gaps onto a canvas
    // the size of the client.
    void PaintTo(TCanvas& canvas);
    void LockPaint() { ++paintLock_; }
    void UnLockPaint();
    void NPUnLockPaint() { paintLock_ = paintLock_ > 0 ? paintLock_ - 1 : 0; }
    int PaintLockCount() const { return paintLock_; }

    // ---- playing -------------------------------------------------------------------------
    bool Playing() const { return playing_; }
    void SetPlaying(bool v);
    bool PlayLoop = true;
    int VisibleFrame() const { return visibleFrame_; }
    void SetVisibleFrame(int i);
    // Shows the next frame (the platform timer calls it; tests call it).
    void PlayFrame();

    // ---- properties ----------------------------------------------------------------------
    TOXStoreType GetStoreType() const { return storeType_; }
    void SetStoreType(TOXStoreType t) { storeType_ = t; }
    int GetThumbWidth() const { return metrics_.ThumbWidth; }
    int GetThumbHeight() const { return metrics_.ThumbHeight; }
    void SetThumbWidth(int v);
    void SetThumbHeight(int v);
    int GetHorizBorder() const { return metrics_.HorizBorder; }
    int GetVertBorder() const { return metrics_.VertBorder; }
    void SetHorizBorder(int v);
    void SetVertBorder(int v);
    int GetBottomGap() const { return bottomGap_; }
    int GetUpperGap() const { return upperGap_; }
    void SetBottomGap(int v);
    void SetUpperGap(int v);
    int GetGridWidth() const { return metrics_.GridWidth; }
    void SetGridWidth(int v);
    TOXMDisplayMode GetDisplayMode() const { return metrics_.DisplayMode; }
    void SetDisplayMode(TOXMDisplayMode m);
    bool GetVisibleSelection() const { return visibleSelection_; }
    void SetVisibleSelection(bool v);
    int GetSelectionWidth() const { return selectionWidth_; }
    void SetSelectionWidth(int v);
    TColor GetSelectionColor() const { return selectionColor_; }
    void SetSelectionColor(TColor c);
    bool RemoveCorrupted = false;
    bool GetDrawImageBackground() const { return drawImageBackground_; }
    void SetDrawImageBackground(bool v);
    TOXMMouseInteract MouseInteract = mmiSelect;
    TOXMKeyInteract KeyInteract = mkiMoveSelected;
    TResampleFilter ThumbnailFilter = rfBSpline;
    void SetBackground(TColor c) override;
    const TOXMGridMetrics& Metrics() const { return metrics_; }

    // Files named by SetImageFileName are decoded on worker threads and
    // the cells fill in as the results arrive (handed over through the
    // main-thread queue); off (the default), they are loaded when first
    // painted, as the platform-free model does in tests. Lending an image
    // always loads it at once.
    bool GetAsyncLoading() const { return asyncLoading_; }
    void SetAsyncLoading(bool v);
    // Loading by file name reuses and fills the desktop's shared thumbnail
    // cache ($XDG_CACHE_HOME/thumbnails) for thumbnail grids. On by default.
    bool UseDesktopThumbnails = true;
    // Images waiting for a worker (0 once every named image is in).
    int PendingLoads() const;
    // Obtains images first..last (clamped) that are named but not stored
    // yet, so a grid fills before it is scrolled to: queued behind the cells
    // on screen with asynchronous loading, else loaded at once.
    void Prefetch(int first, int last);

    TViewChangeEvent OnViewChange;
    TOXImageIDRequestEvent OnImageIDRequest;
    TOXImageDrawEvent OnImageDraw;
    TOXImageSelectEvent OnImageSelect;
    TOXProgressEvent OnIOProgress;
    TOXMProgressEvent OnDrawProgress;

    // ---- mouse and keys (the platform layer forwards its events) ----------------------------
    void MouseDown(int x, int y);
    void MouseMove(int x, int y, bool buttonHeld);
    void MouseUp(int x, int y);
    // Navigation keys; true when the key was one of them.
    enum TOXMKey { mkPageUp, mkPageDown, mkEnd, mkHome, mkLeft, mkUp, mkRight, mkDown };
    bool KeyDown(TOXMKey key);

    // ---- platform hooks (defaults: a client of ClientSize, no painting) -------------------
    virtual int ClientWidth() const { return clientW_; }
    virtual int ClientHeight() const { return clientH_; }
    // For headless use: the client size the layout and seeks assume.
    void SetClientSize(int w, int h);
    virtual bool HasFocus() const { return focused_; }
    void SetFocused(bool f) { focused_ = f; }
    virtual void InvalidateClient() {}
    virtual void InvalidateRect(const TRect& r) { (void)r; InvalidateClient(); }
    // The scroll bars' ranges (0: hidden unless always visible) and positions.
    virtual void ScrollBarsChanged(int hMax, int vMax, int hPos, int vPos) { (void)hMax, (void)vMax, (void)hPos, (void)vPos; }
    // Runs PlayFrame after `ms` milliseconds, replacing any pending frame.
    virtual void ScheduleFrame(int ms) { pendingFrameMs_ = ms; }
    virtual void CancelFrame() { pendingFrameMs_ = -1; }
    // The delay of the frame the model asked for last (−1: none pending); for tests.
    int PendingFrameDelay() const { return pendingFrameMs_; }
    // Paints at once (playing shows each frame as it comes); default: invalidate.
    virtual void PaintNow() { InvalidateClient(); }
    // True while the platform control is going away (nothing is laid out or painted then).
    bool Destroying() const { return destroying_; }

protected:
    // Derived controls call this first in their destructor.
    void BeginDestroy();

private:
    struct Record;
    Record* Rec(int i) const;
    bool ObtainImage(int i);
    void StoreImage(Record& r, const TBitmap& bitmap);
    void FreeStored(Record& r);
    void StopPlaying();
    void UpdateCoords();
    void Lend(int i);
    void ReturnLent();
    void DoSeekScroll(int i, bool down);
    void SetLastOp(TOXMLastOp op, int idx);
    void CallChangeCallbacks();
    void CallOtherCallbacks();
    void QueueLoad(Record& r);
    void LoadArrived(std::uint64_t serial, std::shared_ptr<TBitmap> bitmap, bool failed, TColor background);
    void DrawStored(TCanvas& canvas, Record& r, int left, int top);

    std::vector<std::unique_ptr<Record>> records_;
    std::unique_ptr<TOXVirtualDIBList> list_;
    std::unique_ptr<TOrnelIO> io_;
    std::unique_ptr<TOXThumbLoader> loader_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::unique_ptr<TOXMPictureCache> pictures_;
    TOXMGridMetrics metrics_;
    TOXStoreType storeType_ = oxtNormal;
    int bottomGap_ = 0, upperGap_ = 0;
    bool visibleSelection_ = true;
    int selectionWidth_ = 3;
    TColor selectionColor_ = 0x0000FF;
    bool drawImageBackground_ = false;
    bool asyncLoading_ = false;
    int selected_ = -1;
    TBitmap* lent_ = nullptr;
    TBitmap empty_;
    int viewX_ = 0, viewY_ = 0;
    int extentW_ = 0, extentH_ = 0;
    int clientW_ = 180, clientH_ = 90;
    bool focused_ = false;
    int paintLock_ = 0;
    bool playing_ = false;
    bool inPlayFrame_ = false;
    int visibleFrame_ = 0;
    TOXMDisplayMode savedMode_ = mdGrid;
    int savedSelected_ = -1;
    int pendingFrameMs_ = -1;
    TOXMLastOp lastOp_ = oxmopNone;
    int lastOpIdx_ = 0;
    int lastMoveFrom_ = 0;
    bool inOpCallbacks_ = false;
    bool inOtherCallbacks_ = false;
    bool destroying_ = false;
    bool inUpdate_ = false;
    int pressX_ = 0, pressY_ = 0, pressViewX_ = 0, pressViewY_ = 0;
    bool pressed_ = false;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace ornel
ORNEL_PUBLIC_END
