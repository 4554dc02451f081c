/*
 * Holds the list of images behind a thumbnail grid, one Record per image, and lays out, scrolls,
 * paints and plays them. Image data lives in a virtual DIB list, and a record with no stored image
 * is filled on demand. It is filled either at once, through the ID request event or a file read,
 * or by a background loader whose results are posted back to the main thread and matched to
 * records by serial. The selected image's bitmap is lent to attached components until another
 * selection or a deselection returns it. Insertions, deletions and moves record a last operation
 * and fire the change notices. Selection changes and updates fire the other notices, and GetLastOp
 * tells the two kinds apart. Painting reuses reduced cell pictures from a least-recently-drawn
 * cache keyed by serial.
 */
#include "io/oxmview.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <thread>
#include <unordered_map>

#include "host/mainthread.h"
#include "io/ornelio.h"
#include "io/oxthumbloader_internal.h"
#include "proc/oxbmpcopy.h"

namespace ornel {

// One per image, in grid order. The serial comes from nextSerial_ at insertion and never changes,
// so loader results and cached pictures still find their record after inserts, deletes and moves
// shift its index.
struct TOXMView::Record {
    // Handle into list_; null until the image is obtained, and again after FreeStored.
    TOXVirtualImage image = nullptr;
    TOXMCell cell;
    TColor background = 0;
    std::string fileName;
    // -1 means no ID. Setting an ID clears the file name and setting a name resets the ID, so a
    // record has at most one source; ObtainImage tries the ID first.
    int id = -1;
    // Milliseconds, never negative (the setter clamps); playing waits at least 10 ms whatever this
    // holds.
    int delay = 0;
    std::uint64_t serial = 0;
    // A worker is reading the file, or it could not be read (not tried again
    // until the name is set anew).
    bool queued = false;
    bool failed = false;
};

namespace {

// Nearest-pixel reduction or enlargement of any bitmap to a 24-bit w × h picture.
TBitmap NearestPicture(const TBitmap& source, int w, int h) {
    // Each output column's source column is worked out once into xs, and each row's source row
    // once per row. The products are taken in 64 bits so large sizes do not overflow; for example,
    // source width 100 and w = 40 give column 39 the source column 3900 / 40 = 97.
    TBitmap out;
    out.Allocate(w, h, pf24bit, false);
    const int sw = source.Width(), sh = source.Height();
    std::vector<int> xs(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) xs[std::size_t(x)] = int(std::int64_t(x) * sw / w);
    // A 24-bit source is copied three bytes at a time. Any other format is read pixel by pixel as
    // a TColor: bits 16–23 go to the first byte of each output pixel and bits 0–7 to the third.
    const bool direct = source.PixelFormat() == pf24bit;
    for (int y = 0; y < h; ++y) {
        const int sy = int(std::int64_t(y) * sh / h);
        std::uint8_t* d = out.ScanLine(y);
        if (direct) {
            const std::uint8_t* s = source.ScanLine(sy);
            for (int x = 0; x < w; ++x, d += 3) std::memcpy(d, s + xs[std::size_t(x)] * 3, 3);
        } else {
            for (int x = 0; x < w; ++x, d += 3) {
                const TColor c = source.GetPixel(xs[std::size_t(x)], sy);
                d[0] = std::uint8_t(c >> 16);
                d[1] = std::uint8_t(c >> 8);
                d[2] = std::uint8_t(c);
            }
        }
    }
    return out;
}

// The picture of an image as a cell shows it (tw × th): 1-bit images that
// are reduced go through the filtered reduction, the rest take nearest pixels.
TBitmap CellPicture(const TBitmap& source, int tw, int th) {
    // Only a 1-bit image that shrinks in at least one direction takes the filtered path; a 1-bit
    // image that is only enlarged uses nearest pixels like any other.
    if (source.PixelFormat() == pf1bit && (tw < source.Width() || th < source.Height())) {
        TBitmap out;
        out.Allocate(tw, th, pf24bit);
        // The source rectangle is given by inclusive corners, hence Width() - 1 and Height() - 1.
        _SubResample1bitFiltered(source, 0, 0, source.Width() - 1, source.Height() - 1, out);
        return out;
    }
    return NearestPicture(source, tw, th);
}

// Upper bound on cached cell pictures; once it is passed, the least recently drawn picture is
// evicted.
constexpr std::size_t kPictureCacheLimit = 384;

}  // namespace

// Cell pictures of stored images, least recently drawn first out, so a
// repaint does not read full-size images from the list again.
struct TOXMPictureCache {
    // The iterator points at this serial's node in uses, so a hit can be moved to the recent end
    // without searching the list.
    struct Entry {
        TBitmap picture;
        std::list<std::uint64_t>::iterator use;
    };
    std::unordered_map<std::uint64_t, Entry> entries;
    std::list<std::uint64_t> uses;
    // A picture of another size (for example after the thumbnail size changed) counts as a miss.
    // The caller then builds and Puts a new one, which replaces the old entry.
    const TBitmap* Find(std::uint64_t serial, int w, int h) {
        auto it = entries.find(serial);
        if (it == entries.end() || it->second.picture.Width() != w || it->second.picture.Height() != h) return nullptr;
        // splice moves the node to the end without invalidating the iterator stored in the entry.
        uses.splice(uses.end(), uses, it->second.use);
        return &it->second.picture;
    }
    // Drop first keeps one entry and one list node per serial. Eviction then takes from the front,
    // so the 385th distinct picture pushes out the one least recently drawn or found.
    void Put(std::uint64_t serial, TBitmap picture) {
        Drop(serial);
        uses.push_back(serial);
        // The node just pushed is the last one in uses.
        entries[serial] = Entry{std::move(picture), std::prev(uses.end())};
        while (entries.size() > kPictureCacheLimit) {
            entries.erase(uses.front());
            uses.pop_front();
        }
    }
    void Drop(std::uint64_t serial) {
        auto it = entries.find(serial);
        if (it == entries.end()) return;
        uses.erase(it->second.use);
        entries.erase(it);
    }
    void Clear() {
        entries.clear();
        uses.clear();
    }
};

// alive_ is shared with tasks posted to the main thread through weak pointers, so a task that runs
// after the view is gone sees a false or expired flag and does nothing.
TOXMView::TOXMView(TComponent* owner)
    : TOXView(owner), list_(std::make_unique<TOXVirtualDIBList>()), io_(std::make_unique<TOrnelIO>()),
      alive_(std::make_shared<std::atomic<bool>>(true)), pictures_(std::make_unique<TOXMPictureCache>()) {}

// Teardown order matters. alive_ is cleared first so posted loader results are dropped. The lent
// bitmap goes back to the list (with write-back) while the list still exists. The records go last.
TOXMView::~TOXMView() {
    BeginDestroy();
    NotifyDestroying();
    *alive_ = false;
    loader_.reset();
    if (lent_ && selected_ >= 0) list_->ReleaseBitmap(lent_, true);
    lent_ = nullptr;
    selected_ = -1;
    records_.clear();
}

// Runs once. destroying_ makes Update, PaintTo, UpdateImage, LoadArrived, PlayFrame and SetPlaying
// return at once from then on.
void TOXMView::BeginDestroy() {
    if (destroying_) return;
    destroying_ = true;
    if (playing_) {
        playing_ = false;
        CancelFrame();
    }
}

// Bounds-checked access: -1 (no selection) and any index past the end give null, and most methods
// rely on that for their range checks.
TOXMView::Record* TOXMView::Rec(int i) const {
    return i >= 0 && i < int(records_.size()) ? records_[std::size_t(i)].get() : nullptr;
}

TBitmap* TOXMView::GetBitmap() { return lent_ ? lent_ : &empty_; }
TBitmap* TOXMView::GetFBitmap() { return lent_; }

// ---- the lent bitmap ---------------------------------------------------------------------------

void TOXMView::Lend(int i) {
    lent_ = nullptr;
    Record* r = Rec(i);
    if (!r) return;
    if (!r->image) ObtainImage(i);
    r = Rec(i);
    if (r && r->image) lent_ = list_->GetBitmap(r->image);
}

// The loan goes back with write-back, and the selected image's cached cell picture is dropped
// because the lent bitmap may have been drawn on.
void TOXMView::ReturnLent() {
    if (lent_) {
        Record* r = Rec(selected_);
        list_->ReleaseBitmap(lent_, true);
        if (r) pictures_->Drop(r->serial);
    }
    lent_ = nullptr;
}

// ---- storing --------------------------------------------------------------------------------------

void TOXMView::FreeStored(Record& r) {
    if (r.image) list_->Delete(r.image);
    r.image = nullptr;
    pictures_->Drop(r.serial);
}

// An empty bitmap leaves the record with no image. In thumbnail mode, a picture that already has
// the fitted size is stored as it is unless it is 1-bit; any other picture is reduced by
// OXMakeThumbnail first.
void TOXMView::StoreImage(Record& r, const TBitmap& bitmap) {
    FreeStored(r);
    if (bitmap.Empty()) return;
    if (storeType_ == oxtThumb) {
        int tw = 1, th = 1;
        OXMThumbSize(bitmap.Width(), bitmap.Height(), metrics_.ThumbWidth, metrics_.ThumbHeight, tw, th);
        // A picture that already has the thumbnail's size (made by a loader)
        // is kept as it is rather than filtered a second time.
        if (tw == bitmap.Width() && th == bitmap.Height() && bitmap.PixelFormat() != pf1bit) {
            r.image = list_->AddBitmap(bitmap);
        } else {
            TBitmap thumb;
            OXMakeThumbnail(bitmap, metrics_.ThumbWidth, metrics_.ThumbHeight, ThumbnailFilter, thumb);
            r.image = list_->AddBitmap(thumb);
        }
    } else {
        r.image = list_->AddBitmap(bitmap);
    }
}

// Does not call Update. For the selected image, the new picture is lent again and the other
// notices fire, so attached components switch to the new bitmap at once. Clearing failed lets a
// record that failed to load be shown again.
void TOXMView::SetImageEx(int i, const TBitmap& bitmap) {
    Record* r = Rec(i);
    if (!r) return;
    const bool selected = i == selected_;
    if (selected && lent_) {
        // The image is replaced: the lent copy is dropped, not written back.
        list_->ReleaseBitmap(lent_, false);
        lent_ = nullptr;
    }
    StoreImage(*r, bitmap);
    r->failed = false;
    if (selected) {
        Lend(i);
        CallOtherCallbacks();
    }
}

void TOXMView::SetImage(int i, const TBitmap& bitmap) {
    SetImageEx(i, bitmap);
    Update();
}

// The corners are clamped into the bitmap and put in order, and both are inclusive. On a
// 10-pixel-wide bitmap, x1 = 20 and x2 = 3 become 9 and 3, are swapped to 3 and 9, and copy a
// width of 7.
void TOXMView::SetImageRect(int i, const TBitmap& bitmap, int x1, int y1, int x2, int y2) {
    Record* r = Rec(i);
    if (!r || bitmap.Empty()) return;
    x1 = std::clamp(x1, 0, bitmap.Width() - 1);
    x2 = std::clamp(x2, 0, bitmap.Width() - 1);
    y1 = std::clamp(y1, 0, bitmap.Height() - 1);
    y2 = std::clamp(y2, 0, bitmap.Height() - 1);
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    const bool selected = i == selected_;
    if (selected && lent_) {
        list_->ReleaseBitmap(lent_, false);
        lent_ = nullptr;
    }
    FreeStored(*r);
    r->image = list_->AddBitmapRect(bitmap, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    if (selected) Lend(i);
    Update();
}

// Reads the file at once through the shared io_, starting from the record's background. Success
// means no exception and Aborting left clear. Either way io_ is detached before the local bitmap
// goes out of scope. On success, the background io_ ends with becomes the record's background.
bool TOXMView::SetImageFromFile(int i, const std::string& name) {
    Record* r = Rec(i);
    if (!r) return false;
    TBitmap bitmap;
    io_->SetAttachedBitmap(&bitmap);
    io_->SetBackground(r->background);
    io_->OnProgress = OnIOProgress;
    bool ok = false;
    try {
        io_->LoadFromFile(name);
        ok = !io_->Aborting;
    } catch (const std::exception&) {
        ok = false;
    }
    io_->SetAttachedBitmap(nullptr);
    if (ok) {
        r->background = io_->GetBackground();
        SetImageEx(i, bitmap);
    }
    Update();
    return ok;
}

// Cancels any background load of the old name and clears failed, so the new name will be tried. A
// stored image is kept; the new file is read only once the record has no image.
void TOXMView::SetImageFileName(int i, const std::string& name) {
    Record* r = Rec(i);
    if (!r) return;
    if (loader_ && r->queued) loader_->Cancel(r->serial);
    r->queued = r->failed = false;
    r->fileName = name;
    r->id = -1;
}

// Same rules as SetImageFileName, with the ID as the source.
void TOXMView::SetImageID(int i, int id) {
    Record* r = Rec(i);
    if (!r) return;
    if (loader_ && r->queued) loader_->Cancel(r->serial);
    r->queued = r->failed = false;
    r->id = id;
    r->fileName.clear();
}

std::string TOXMView::GetImageFileName(int i) const {
    const Record* r = Rec(i);
    return r ? r->fileName : std::string();
}
int TOXMView::GetImageID(int i) const {
    const Record* r = Rec(i);
    return r ? r->id : -1;
}
void TOXMView::SetImageBackground(int i, TColor c) {
    if (Record* r = Rec(i)) {
        r->background = c;
        Update();
    }
}
TColor TOXMView::GetImageBackground(int i) const {
    const Record* r = Rec(i);
    return r ? r->background : 0;
}
void TOXMView::SetImageDelayTime(int i, int ms) {
    if (Record* r = Rec(i)) r->delay = std::max(ms, 0);
}
int TOXMView::GetImageDelayTime(int i) const {
    const Record* r = Rec(i);
    return r ? r->delay : 0;
}
// While the image is lent, the lent bitmap is the live copy, so its size is read rather than the
// stored one; the same holds for height and bit count below.
int TOXMView::GetImageWidth(int i) const {
    if (i == selected_ && lent_) return lent_->Width();
    const Record* r = Rec(i);
    return r && r->image ? list_->GetImageWidth(r->image) : 0;
}
int TOXMView::GetImageHeight(int i) const {
    if (i == selected_ && lent_) return lent_->Height();
    const Record* r = Rec(i);
    return r && r->image ? list_->GetImageHeight(r->image) : 0;
}
int TOXMView::GetImageBitCount(int i) const {
    if (i == selected_ && lent_) return lent_->BitsPerPixel();
    const Record* r = Rec(i);
    return r && r->image ? list_->GetImageBitCount(r->image) : 0;
}
// False for a record whose file or ID has not been read yet, even though the grid shows a cell for
// it.
bool TOXMView::IsImageStored(int i) const {
    const Record* r = Rec(i);
    return r && r->image;
}
int TOXMView::GetImageX(int i) const {
    const Record* r = Rec(i);
    return r ? r->cell.X : 0;
}
int TOXMView::GetImageY(int i) const {
    const Record* r = Rec(i);
    return r ? r->cell.Y : 0;
}
int TOXMView::GetImageRow(int i) const {
    const Record* r = Rec(i);
    return r ? r->cell.Row : 0;
}
int TOXMView::GetImageCol(int i) const {
    const Record* r = Rec(i);
    return r ? r->cell.Col : 0;
}

// Obtains the image if needed and borrows it from the list. Returns null if there is nothing to
// borrow, and each non-null result is to be paired with ReleaseBitmap(i).
TBitmap* TOXMView::GetBitmap(int i) {
    Record* r = Rec(i);
    if (!r) return nullptr;
    if (!r->image) ObtainImage(i);
    r = Rec(i);
    return r && r->image ? list_->GetBitmap(r->image) : nullptr;
}

// The write-back may change the picture, so the cached cell picture is dropped and the next paint
// rebuilds it.
void TOXMView::ReleaseBitmap(int i) {
    Record* r = Rec(i);
    if (!r || !r->image) return;
    // Loans are counted: the selected image stays lent to the view.
    list_->ReleaseBitmapByImage(r->image, true);
    pictures_->Drop(r->serial);
}

bool TOXMView::PrepareSpaceFor(int width, int height, int bits, int count) {
    return list_->PrepareSpaceFor(width, height, bits, count);
}

// ---- obtaining ------------------------------------------------------------------------------------

bool TOXMView::ObtainImage(int i) {
    Record* r = Rec(i);
    if (!r) return false;
    if (r->id >= 0 && OnImageIDRequest) {
        TBitmap bitmap;
        OnImageIDRequest(this, r->id, bitmap);
        // Looked up again because the handler may have deleted or moved images.
        r = Rec(i);
        // An empty answer stores nothing.
        if (r && !bitmap.Empty()) SetImageEx(i, bitmap);
        return true;
    }
    if (!r->fileName.empty()) {
        if (r->failed) return false;
        if (r->queued && loader_) loader_->Cancel(r->serial);
        r->queued = false;
        TOXGridLoadJob job;
        job.Serial = r->serial;
        job.FileName = r->fileName;
        job.Background = r->background;
        job.Store = storeType_;
        job.BoxWidth = metrics_.ThumbWidth;
        job.BoxHeight = metrics_.ThumbHeight;
        job.Filter = ThumbnailFilter;
        job.Desktop = UseDesktopThumbnails;
        TBitmap bitmap;
        TColor background = r->background;
        std::string reason;
        io_->OnProgress = OnIOProgress;
        const bool ok = OXLoadGridImage(*io_, job, bitmap, background, reason);
        // Looked up again for the same reason, since the read can raise progress events.
        r = Rec(i);
        if (!r) return false;
        if (!ok) {
            r->failed = true;
            return false;
        }
        r->background = background;
        SetImageEx(i, bitmap);
        return true;
    }
    return true;
}

// Turning loading off destroys the loader and clears every queued flag. Results already posted
// then find queued false in LoadArrived and are dropped, and later misses are read synchronously.
void TOXMView::SetAsyncLoading(bool v) {
    if (asyncLoading_ == v) return;
    asyncLoading_ = v;
    if (!v) {
        loader_.reset();
        for (auto& r : records_) r->queued = false;
    }
}

int TOXMView::PendingLoads() const { return loader_ ? loader_->Pending() : 0; }

// The range is clamped to the list. File-backed records go to the background loader when async
// loading is on; the rest are read at once. Records already stored are skipped.
void TOXMView::Prefetch(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, GetImageCount() - 1);
    for (int i = first; i <= last; ++i) {
        Record* r = Rec(i);
        if (!r || r->image) continue;
        if (asyncLoading_ && r->id < 0 && !r->fileName.empty())
            QueueLoad(*r);
        else
            ObtainImage(i);
    }
}

// Records already queued, failed or with no file name are skipped. The loader is created on first
// use with one or two workers: eight reported cores give 2, and a reported 0 gives 1.
void TOXMView::QueueLoad(Record& r) {
    if (r.queued || r.failed || r.fileName.empty()) return;
    if (!loader_) {
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 2);
        loader_ = std::make_unique<TOXThumbLoader>(
            [this, alive](std::uint64_t serial, std::shared_ptr<TBitmap> bitmap, bool failed, TColor background) {
                OXPostToMainThread([this, alive, serial, bitmap, failed, background] {
                    auto flag = alive.lock();
                    if (flag && *flag) LoadArrived(serial, bitmap, failed, background);
                });
            },
            threads);
    }
    TOXGridLoadJob job;
    job.Serial = r.serial;
    job.FileName = r.fileName;
    job.Background = r.background;
    job.Store = storeType_;
    job.BoxWidth = metrics_.ThumbWidth;
    job.BoxHeight = metrics_.ThumbHeight;
    job.Filter = ThumbnailFilter;
    job.Desktop = UseDesktopThumbnails;
    r.queued = true;
    loader_->Enqueue(std::move(job), false);
}

// Runs on the main thread. The record is found by serial with a linear scan, because its index may
// have changed since the job was queued.
void TOXMView::LoadArrived(std::uint64_t serial, std::shared_ptr<TBitmap> bitmap, bool failed, TColor background) {
    if (destroying_) return;
    int index = -1;
    for (int i = 0; i < int(records_.size()); ++i)
        if (records_[std::size_t(i)]->serial == serial) {
            index = i;
            break;
        }
    Record* r = Rec(index);
    // The image was deleted, renamed or stored meanwhile.
    if (!r || !r->queued) return;
    r->queued = false;
    // A failed read marks the record so it is not retried. With RemoveCorrupted set, the image is
    // deleted outright, which also updates the layout.
    if (failed || !bitmap) {
        r->failed = true;
        if (RemoveCorrupted) {
            DeleteImage(index);
            return;
        }
    } else {
        r->background = background;
        SetImageEx(index, *bitmap);
    }
    // Only the cell is repainted: the layout has not changed (arrivals come
    // thousands at a time, and a relayout walks every cell).
    const int w = std::max(selectionWidth_, 1);
    // The rectangle covers the cell grown by the selection width on every side, plus one pixel on
    // the right and bottom, so any selection frame is repainted too.
    InvalidateRect(TRect{r->cell.X - viewX_ - w, r->cell.Y - viewY_ - w, r->cell.X - viewX_ + metrics_.ThumbWidth + w + 1,
                         r->cell.Y - viewY_ + metrics_.ThumbHeight + w + 1});
}

// ---- the image list -------------------------------------------------------------------------------

void TOXMView::SetLastOp(TOXMLastOp op, int idx) {
    lastOp_ = op;
    lastOpIdx_ = idx;
}

int TOXMView::GetLastOp() {
    // Every listener of the operation's own notice reads it; notices of other
    // changes (an update, a played frame) read none; read outside any notice,
    // it is returned once and then reset.
    if (inOpCallbacks_) return lastOp_;
    if (inOtherCallbacks_) return oxmopNone;
    // Outside any notice the value is handed out once; a second read gives oxmopNone.
    const int op = lastOp_;
    lastOp_ = oxmopNone;
    return op;
}

// Only the outermost call clears the flag, so nested notices fired by a listener do not end the
// operation's window early.
void TOXMView::CallChangeCallbacks() {
    const bool outer = !inOpCallbacks_;
    inOpCallbacks_ = true;
    CallBitmapChangeEvents();
    if (outer) inOpCallbacks_ = false;
}

void TOXMView::CallOtherCallbacks() {
    const bool outer = !inOtherCallbacks_;
    inOtherCallbacks_ = true;
    CallBitmapChangeEvents();
    if (outer) inOtherCallbacks_ = false;
}

// Inserts an empty record without touching the loan. The position is clamped to the count, so any
// large index appends, and a negative one does nothing.
void TOXMView::InsertImageEx(int i) {
    if (i < 0) return;
    StopPlaying();
    auto r = std::make_unique<Record>();
    r->background = GetBackground();
    r->serial = nextSerial_++;
    const int pos = std::min(i, GetImageCount());
    records_.insert(records_.begin() + pos, std::move(r));
    // Keeps the same image selected when it moves down one place; no selection (-1) is unaffected.
    if (selected_ >= pos) ++selected_;
    SetLastOp(oxmopInsert, pos);
    CallChangeCallbacks();
    Update();
}

void TOXMView::InsertImage(int i) {
    if (i < 0) return;
    StopPlaying();
    DeselectNU();
    auto r = std::make_unique<Record>();
    r->background = GetBackground();
    r->serial = nextSerial_++;
    const int pos = std::min(i, GetImageCount());
    records_.insert(records_.begin() + pos, std::move(r));
    selected_ = pos;
    Lend(pos);
    SetLastOp(oxmopInsert, pos);
    CallChangeCallbacks();
    Update();
}

// The new image is always the last one, so its index is the count minus one.
int TOXMView::AppendImage() {
    InsertImage(GetImageCount());
    return GetImageCount() - 1;
}

// Picks the next selection from the old count. With 5 images and s = 4, deleting 4 selects 3.
// Deleting 0 with s = 2 selects 1. Deleting 2 with s = 2 selects 2, the image that moved into its
// place. Deleting the only image leaves none.
bool TOXMView::DeleteImageNU(int i) {
    StopPlaying();
    if (i < 0 || i >= GetImageCount()) return false;
    const int count = GetImageCount();
    const int s = selected_;
    // The loan is returned before the record goes, so FreeStored never deletes an image that is
    // still lent.
    DeselectNU();
    Record& r = *records_[std::size_t(i)];
    if (loader_ && r.queued) loader_->Cancel(r.serial);
    FreeStored(r);
    records_.erase(records_.begin() + i);
    int next = -1;
    if (s >= 0) {
        if (s == i && i == count - 1)
            next = GetImageCount() - 1;
        else
            next = s - (i < s ? 1 : 0);
    }
    // The notice first, so listeners are in step before the new selection is lent.
    SetLastOp(oxmopDelete, i);
    CallChangeCallbacks();
    if (next >= 0) SetSelectedItemNU(next);
    return true;
}

void TOXMView::DeleteImage(int i) {
    if (DeleteImageNU(i)) Update();
}

// A target past the end is clamped to the last index. A move that then lands where it started only
// restores the selection and fires no notice.
void TOXMView::MoveImage(int i, int j) {
    const int count = GetImageCount();
    if (i < 0 || i >= count || j < 0 || i == j) return;
    StopPlaying();
    const int s = selected_;
    DeselectNU();
    const int to = std::min(j, count - 1);
    if (to == i) {
        if (s >= 0) SetSelectedItemNU(s);
        return;
    }
    auto moving = std::move(records_[std::size_t(i)]);
    records_.erase(records_.begin() + i);
    records_.insert(records_.begin() + to, std::move(moving));
    // The selection follows its image.
    int next = s;
    // Examples of the selection following its image: with s = 3, moving 1 to 4 gives 2; moving 5
    // to 1 gives 4; moving 3 itself to 0 gives 0.
    if (s == i)
        next = to;
    else if (s >= 0) {
        if (i < s && to >= s) --next;
        else if (i > s && to <= s) ++next;
    }
    // Set before the notice, so it is current while listeners of the move run.
    lastMoveFrom_ = i;
    SetLastOp(oxmopMove, to);
    CallChangeCallbacks();
    if (next >= 0) SetSelectedItemNU(next);
    Update();
}

void TOXMView::Clear() {
    StopPlaying();
    DeselectNU();
    // Deleting from the end, each with its notice, keeps attached components in step.
    for (int i = GetImageCount() - 1; i >= 0; --i) DeleteImageNU(i);
    // Once every record is gone, the loader, the cache and the whole image list are replaced, and
    // the scroll position goes back to the origin.
    loader_.reset();
    pictures_->Clear();
    list_ = std::make_unique<TOXVirtualDIBList>();
    viewX_ = viewY_ = 0;
    Update();
}

// ---- selection -------------------------------------------------------------------------------------

void TOXMView::SetSelectedItemNU(int i) {
    if (playing_ || i < 0 || i >= GetImageCount()) return;
    ReturnLent();
    selected_ = i;
    Lend(i);
    // Attached components follow the lent bitmap at once, before any
    // handler of the application runs.
    CallOtherCallbacks();
}

// Adds the relayout and the application's OnImageSelect handler to SetSelectedItemNU.
void TOXMView::SetSelectedItem(int i) {
    if (playing_ || i < 0 || i >= GetImageCount()) return;
    SetSelectedItemNU(i);
    Update();
    if (OnImageSelect) OnImageSelect(this, i);
}

// The other notices fire only when something was actually selected.
void TOXMView::DeselectNU() {
    const bool had = selected_ >= 0;
    ReturnLent();
    selected_ = -1;
    if (had) CallOtherCallbacks();
}

void TOXMView::Deselect() {
    DeselectNU();
    Update();
}

void TOXMView::ImageChange() {
    // A component that loaded into the view while the selected cell had no
    // image wrote into the stand-in bitmap: that becomes the cell's image.
    if (selected_ >= 0 && !lent_ && !empty_.Empty()) {
        TBitmap loaded = std::move(empty_);
        empty_ = TBitmap();
        SetImageEx(selected_, loaded);
    }
    // The selected image's cached picture is dropped in every case, since the lent bitmap may have
    // been drawn on.
    if (Record* r = Rec(selected_)) pictures_->Drop(r->serial);
    Update();
}

// A fully visible cell (visibility 2) causes no scroll. Scrolling down puts the cell's bottom edge
// plus the border at the client's bottom; scrolling up puts its top minus the border at the top.
// The horizontal scroll happens only if the vertical one did not already bring the cell fully into
// view.
void TOXMView::DoSeekScroll(int i, bool down) {
    if (GetImageVisibility(i) == 2) return;
    const Record* r = Rec(i);
    if (!r) return;
    const int cw = ClientWidth(), ch = ClientHeight();
    if (down) {
        SetViewY(r->cell.Y + metrics_.ThumbHeight + metrics_.VertBorder - ch);
        if (GetImageVisibility(i) != 2) SetViewX(r->cell.X + metrics_.ThumbWidth + metrics_.HorizBorder - cw);
    } else {
        SetViewY(r->cell.Y - metrics_.VertBorder);
        if (GetImageVisibility(i) != 2) SetViewX(r->cell.X - metrics_.HorizBorder);
    }
}

// Without a selection, only First and Last move it. Up and Down step a whole row and clamp into
// the list, or step by one when GridWidth is 0. Page steps are not clamped: with 10 images, 4
// columns and 3 rows, PagDown from 2 aims at 14 and so does nothing.
void TOXMView::SelectSeek(TOXSeek kind) {
    const int count = GetImageCount();
    if (count == 0 || playing_) return;
    UpdateCoords();
    const int b = selected_;
    const int columns = std::max(OXMGridColumns(metrics_, ClientWidth()), 1);
    const int rows = OXMGridRowsPerPage(metrics_, ClientHeight());
    int next = -1;
    bool down = true;
    switch (kind) {
        case iskLeft: next = b >= 0 ? b - 1 : -1; down = false; break;
        case iskRight: next = b >= 0 ? b + 1 : -1; break;
        case iskUp:
            if (b >= 0) next = metrics_.GridWidth != 0 ? std::max(b - columns, 0) : b - 1;
            down = false;
            break;
        case iskDown:
            if (b >= 0) next = metrics_.GridWidth != 0 ? std::min(b + columns, count - 1) : b + 1;
            break;
        case iskFirst: next = 0; down = false; break;
        case iskLast: next = count - 1; break;
        case iskPagDown: next = b >= 0 ? b + columns * rows : -1; break;
        case iskPagUp: next = b >= 0 ? b - columns * rows : -1; down = false; break;
    }
    // A target outside the list leaves the selection (and the scroll) as it is.
    if (next < 0 || next >= count) return;
    SetSelectedItem(next);
    // First scrolls to the origin. Left aligns the new cell to the top-left of the client and
    // Right to its bottom-right; the other moves use DoSeekScroll.
    if (kind == iskFirst) {
        if (GetImageVisibility(next) != 2) SetViewXY(0, 0);
    } else if (kind == iskLeft || kind == iskRight) {
        if (GetImageVisibility(next) != 2) {
            const Record* r = Rec(next);
            if (kind == iskLeft)
                SetViewXY(r->cell.X - metrics_.HorizBorder, r->cell.Y - metrics_.VertBorder);
            else
                SetViewXY(r->cell.X + metrics_.ThumbWidth + metrics_.HorizBorder - ClientWidth(),
                          r->cell.Y + metrics_.ThumbHeight + metrics_.VertBorder - ClientHeight());
        }
    } else {
        DoSeekScroll(next, down);
    }
}

// SetViewXY clamps the result, so cells near an edge end up as close to the centre as the scroll
// range allows. For example, client width 800, thumb width 100 and cell X 1000 give view X 650.
void TOXMView::CenterSelected() {
    const Record* r = Rec(selected_);
    if (!r) return;
    SetViewXY(r->cell.X - (ClientWidth() - metrics_.ThumbWidth) / 2,
              r->cell.Y - (ClientHeight() - metrics_.ThumbHeight) / 2);
}

// Acts only while something is selected, but centres the visible frame, clamped into the list.
void TOXMView::CenterFrame() {
    if (selected_ < 0) return;
    const Record* r = Rec(std::clamp(visibleFrame_, 0, std::max(GetImageCount() - 1, 0)));
    if (!r) return;
    SetViewXY(r->cell.X - (ClientWidth() - metrics_.ThumbWidth) / 2,
              r->cell.Y - (ClientHeight() - metrics_.ThumbHeight) / 2);
}

// Uses the cell positions from the last layout; a point in a border between cells gives -1.
int TOXMView::ImageAtPos(int x, int y) const {
    for (int i = 0; i < GetImageCount(); ++i) {
        const TOXMCell& c = records_[std::size_t(i)]->cell;
        const int l = c.X - viewX_, t = c.Y - viewY_;
        if (x >= l && x < l + metrics_.ThumbWidth && y >= t && y < t + metrics_.ThumbHeight) return i;
    }
    return -1;
}

// Returns 2 when all four corners of the cell lie in the client, 1 when some do, and 0 when none
// do. With an 800-wide client, a 100-wide cell whose left edge is at 750 has two corners inside,
// so it gives 1.
int TOXMView::GetImageVisibility(int i) const {
    const Record* r = Rec(i);
    if (!r) return 0;
    const int l = r->cell.X - viewX_, t = r->cell.Y - viewY_;
    const int rgt = l + metrics_.ThumbWidth - 1, btm = t + metrics_.ThumbHeight - 1;
    const int cw = ClientWidth(), ch = ClientHeight();
    auto inside = [&](int x, int y) { return x >= 0 && x < cw && y >= 0 && y < ch; };
    const int corners = int(inside(l, t)) + int(inside(rgt, t)) + int(inside(l, btm)) + int(inside(rgt, btm));
    if (corners == 4) return 2;
    if (corners > 0) return 1;
    // No corner inside: the cell may still cross the client (wider than it).
    const bool crosses = l < cw && rgt >= 0 && t < ch && btm >= 0;
    return crosses ? 1 : 0;
}

// Lays the grid out again first, so the cell position used for the repaint is current.
void TOXMView::UpdateImage(int i) {
    const Record* r = Rec(i);
    if (!r || destroying_) return;
    UpdateCoords();
    const int w = std::max(selectionWidth_, 1);
    InvalidateRect(TRect{r->cell.X - viewX_ - w, r->cell.Y - viewY_ - w, r->cell.X - viewX_ + metrics_.ThumbWidth + w + 1,
                         r->cell.Y - viewY_ + metrics_.ThumbHeight + w + 1});
}

// ---- layout and scrolling ---------------------------------------------------------------------------

void TOXMView::UpdateCoords() {
    std::vector<TOXMCell> cells;
    OXMGridLayout(metrics_, ClientWidth(), GetImageCount(), cells, extentW_, extentH_);
    for (std::size_t k = 0; k < cells.size(); ++k) records_[k]->cell = cells[k];
}

// The furthest scroll position on each axis, 0 when the content fits in the client.
void TOXMView::GetMaxViewXY(int& mx, int& my) const {
    mx = std::max(extentW_ - ClientWidth(), 0);
    my = std::max(extentH_ - ClientHeight(), 0);
}

// The position is clamped into range. An unchanged position does nothing; otherwise the scroll
// bars, the whole client and OnViewChange are updated.
void TOXMView::SetViewXY(int x, int y) {
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    x = std::clamp(x, 0, mx);
    y = std::clamp(y, 0, my);
    if (x == viewX_ && y == viewY_) return;
    viewX_ = x;
    viewY_ = y;
    ScrollBarsChanged(mx, my, viewX_, viewY_);
    InvalidateClient();
    if (OnViewChange) OnViewChange(this, 0);
}
void TOXMView::SetViewX(int v) { SetViewXY(v, viewY_); }
void TOXMView::SetViewY(int v) { SetViewXY(viewX_, v); }

// An increment of -1 means the default: one cell plus its border.
int TOXMView::LineStep(bool horizontal) const {
    const TOXScrollBarParams& p = horizontal ? HScrollBarParams : VScrollBarParams;
    if (p.LineIncrement != -1) return p.LineIncrement;
    return horizontal ? metrics_.ThumbWidth + metrics_.HorizBorder : metrics_.ThumbHeight + metrics_.VertBorder;
}

int TOXMView::PageStep(bool horizontal) const {
    const TOXScrollBarParams& p = horizontal ? HScrollBarParams : VScrollBarParams;
    if (p.PageIncrement != -1) return p.PageIncrement;
    return horizontal ? ClientWidth() : ClientHeight();
}

// Each notch moves by one cell height plus border; a positive count scrolls up.
void TOXMView::WheelScroll(int notches) {
    SetViewY(viewY_ - notches * (metrics_.ThumbHeight + metrics_.VertBorder));
}

void TOXMView::SetClientSize(int w, int h) {
    clientW_ = std::max(w, 0);
    clientH_ = std::max(h, 0);
}

void TOXMView::Update() {
    // Skipped during destruction and during a nested call, so the other notices fired at the end
    // cannot start a second layout.
    if (destroying_ || inUpdate_) return;
    inUpdate_ = true;
    // A scroll bar that appears narrows the client, which may change the
    // layout and so the scroll bars again: a few passes settle it.
    for (int pass = 0; pass < 3; ++pass) {
        const int cw = ClientWidth(), ch = ClientHeight();
        UpdateCoords();
        int mx = 0, my = 0;
        GetMaxViewXY(mx, my);
        const int nx = std::clamp(viewX_, 0, mx), ny = std::clamp(viewY_, 0, my);
        if (nx != viewX_ || ny != viewY_) {
            viewX_ = nx;
            viewY_ = ny;
            if (OnViewChange) OnViewChange(this, 0);
        }
        ScrollBarsChanged(mx, my, viewX_, viewY_);
        // Stops as soon as a pass leaves the client size unchanged; otherwise at most three passes
        // are made.
        if (cw == ClientWidth() && ch == ClientHeight()) break;
    }
    inUpdate_ = false;
    CallOtherCallbacks();
    InvalidateClient();
}

// The count never goes below zero, and the relayout happens only when the last lock is released.
void TOXMView::UnLockPaint() {
    if (paintLock_ > 0) --paintLock_;
    if (paintLock_ == 0) Update();
}

// ---- properties -------------------------------------------------------------------------------------

void TOXMView::SetThumbWidth(int v) {
    metrics_.ThumbWidth = std::max(v, 1);
    Update();
}
void TOXMView::SetThumbHeight(int v) {
    metrics_.ThumbHeight = std::max(v, 1);
    Update();
}
void TOXMView::SetHorizBorder(int v) {
    metrics_.HorizBorder = std::max(v, 0);
    Update();
}
void TOXMView::SetVertBorder(int v) {
    metrics_.VertBorder = std::max(v, 0);
    Update();
}
void TOXMView::SetBottomGap(int v) {
    bottomGap_ = std::max(v, 0);
    Update();
}
void TOXMView::SetUpperGap(int v) {
    upperGap_ = std::max(v, 0);
    Update();
}
// Values below -1 become -1. SelectSeek treats 0 as a single-step grid when moving up and down.
void TOXMView::SetGridWidth(int v) {
    metrics_.GridWidth = std::max(v, -1);
    Update();
}
// While playing, the mode is kept in savedMode_ and applied when playing stops, because playing
// forces single mode.
void TOXMView::SetDisplayMode(TOXMDisplayMode m) {
    if (playing_) {
        savedMode_ = m;
        return;
    }
    metrics_.DisplayMode = m;
    Update();
}
void TOXMView::SetVisibleSelection(bool v) {
    visibleSelection_ = v;
    Update();
}
void TOXMView::SetSelectionWidth(int v) {
    selectionWidth_ = std::max(v, 0);
    Update();
}
void TOXMView::SetSelectionColor(TColor c) {
    selectionColor_ = c;
    Update();
}
void TOXMView::SetDrawImageBackground(bool v) {
    drawImageBackground_ = v;
    Update();
}
void TOXMView::SetBackground(TColor c) {
    TOXView::SetBackground(c);
    Update();
}

// ---- playing ----------------------------------------------------------------------------------------

void TOXMView::StopPlaying() {
    if (playing_) SetPlaying(false);
}

// Starting saves the mode and the selection, and deselects, which returns the loan. Stopping
// cancels the pending frame, restores the mode and re-selects the saved image if it still exists.
void TOXMView::SetPlaying(bool v) {
    if (v == playing_ || destroying_) return;
    if (v) {
        savedMode_ = metrics_.DisplayMode;
        savedSelected_ = selected_;
        DeselectNU();
        playing_ = true;
        PlayFrame();
    } else {
        playing_ = false;
        CancelFrame();
        metrics_.DisplayMode = savedMode_;
        Update();
        if (savedSelected_ >= 0 && savedSelected_ < GetImageCount()) SetSelectedItem(savedSelected_);
    }
}

// Negative values become 0; the upper bound is applied against the count when painting and
// playing.
void TOXMView::SetVisibleFrame(int i) {
    visibleFrame_ = std::max(i, 0);
    Update();
}

// Guarded against re-entry. Each call cancels any pending frame, shows the current frame at once,
// then advances. On the last frame it wraps to 0 and fires the other notices once per loop.
// Without PlayLoop it then stops, so the last frame is shown exactly once.
void TOXMView::PlayFrame() {
    if (inPlayFrame_ || destroying_) return;
    inPlayFrame_ = true;
    CancelFrame();
    if (playing_) {
        if (metrics_.DisplayMode != mdSingle) {
            metrics_.DisplayMode = mdSingle;
            Update();
        }
        const int count = GetImageCount();
        if (count == 0) {
            inPlayFrame_ = false;
            return;
        }
        visibleFrame_ = std::min(visibleFrame_, count - 1);
        PaintNow();
        const int shown = visibleFrame_;
        bool ended = false;
        if (visibleFrame_ >= count - 1) {
            visibleFrame_ = 0;
            CallOtherCallbacks();
            if (!PlayLoop) ended = true;
        } else {
            ++visibleFrame_;
        }
        if (ended) {
            inPlayFrame_ = false;
            SetPlaying(false);
            return;
        }
        // The wait is the delay of the frame just shown, at least 10 ms. With delays 0, 100 and
        // 50, the waits are 10, 100 and 50 ms.
        ScheduleFrame(std::max(GetImageDelayTime(shown), 10));
    }
    inPlayFrame_ = false;
}

// ---- painting ---------------------------------------------------------------------------------------

void TOXMView::DrawStored(TCanvas& canvas, Record& r, int left, int top) {
    const int boxW = metrics_.ThumbWidth;
    const int boxH = std::max(metrics_.ThumbHeight - bottomGap_ - upperGap_, 1);
    // The lent bitmap is the live copy, so it is drawn from directly and its picture is rebuilt on
    // every paint rather than cached.
    const bool useLent = lent_ && Rec(selected_) == &r;
    const int w = useLent ? lent_->Width() : list_->GetImageWidth(r.image);
    const int h = useLent ? lent_->Height() : list_->GetImageHeight(r.image);
    if (w <= 0 || h <= 0) return;
    int tw = 1, th = 1;
    OXMThumbSize(w, h, boxW, boxH, tw, th);
    const int x = left + (boxW - tw) / 2;
    const int y = top + upperGap_ + (boxH - th) / 2;
    TOXMPictureCache& pictures = *pictures_;
    const TBitmap* picture = useLent ? nullptr : pictures.Find(r.serial, tw, th);
    TBitmap made;
    if (!picture) {
        if (useLent) {
            made = CellPicture(*lent_, tw, th);
            picture = &made;
        } else {
            TBitmap whole;
            // If the list cannot produce the pixels, nothing is drawn for this cell, not even its
            // background.
            if (!list_->CopyToBitmap(r.image, whole)) return;
            pictures.Put(r.serial, CellPicture(whole, tw, th));
            // Read back from the cache because the picture was moved into it; the entry just put
            // is the most recent, so it cannot have been evicted.
            picture = pictures.Find(r.serial, tw, th);
        }
    }
    if (drawImageBackground_) {
        canvas.Brush.Color = r.background;
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(TRect{left, top, left + metrics_.ThumbWidth, top + metrics_.ThumbHeight});
    }
    if (picture) canvas.StretchDraw(TRect{x, y, x + tw, y + th}, *picture);
}

// Fills the background, then draws either every cell or, in single mode and while playing, only
// the visible frame. Cells outside the client are skipped before any loading, so only visible
// images are ever obtained.
void TOXMView::PaintTo(TCanvas& canvas) {
    if (destroying_) return;
    const int cw = canvas.Width(), ch = canvas.Height();
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = GetBackground();
    canvas.FillRect(TRect{0, 0, cw, ch});
    const int n = GetImageCount();
    if (n == 0) return;
    const bool single = metrics_.DisplayMode == mdSingle || playing_;
    const int draw = single ? 1 : n;
    const int start = single ? std::clamp(visibleFrame_, 0, n - 1) : 0;
    std::vector<std::uint64_t> visibleQueued;
    std::vector<std::uint64_t> corrupted;
    for (int k = 0; k < draw; ++k) {
        const int idx = (start + k) % n;
        // Progress is k × 100 / n, reported only when a grid of several images is drawn.
        if (n > 1 && draw > 1 && OnDrawProgress) OnDrawProgress(this, int(std::int64_t(k) * 100 / n), idx);
        Record* r = Rec(idx);
        if (!r) break;
        const int left = r->cell.X - viewX_, top = r->cell.Y - viewY_;
        if (left >= cw || top >= ch || left + metrics_.ThumbWidth <= 0 || top + metrics_.ThumbHeight <= 0) continue;
        // A missing image is queued for the background loader when possible, and read at once
        // otherwise. Records that failed are collected for removal only when RemoveCorrupted is
        // set.
        if (!r->image) {
            if (asyncLoading_ && r->id < 0 && !r->fileName.empty()) {
                if (!r->failed) {
                    QueueLoad(*r);
                    visibleQueued.push_back(r->serial);
                } else if (RemoveCorrupted) {
                    corrupted.push_back(r->serial);
                }
            } else if (!ObtainImage(idx) && RemoveCorrupted) {
                corrupted.push_back(r->serial);
            }
            r = Rec(idx);
            if (!r) break;
        }
        // The selected cell is drawn from its loan even when the list holds no image for it.
        if (r->image || (lent_ && idx == selected_)) {
            DrawStored(canvas, *r, left, top);
        } else if (drawImageBackground_) {
            canvas.Brush.Color = r->background;
            canvas.FillRect(TRect{left, top, left + metrics_.ThumbWidth, top + metrics_.ThumbHeight});
        }
        if (OnImageDraw) OnImageDraw(this, idx, left, top, canvas);
        // The frame is selectionWidth_ rings thick while focused and one ring otherwise. Ring b
        // lies b pixels outside the cell and is drawn as four strips one pixel thick.
        if (idx == selected_ && visibleSelection_ && !single) {
            const int fw = HasFocus() ? selectionWidth_ : 1;
            canvas.Brush.Color = selectionColor_;
            canvas.Brush.Style = bsSolid;
            const int right = left + metrics_.ThumbWidth, bottom = top + metrics_.ThumbHeight;
            for (int b = 1; b <= fw; ++b) {
                canvas.FillRect(TRect{left - b, top - b, right + b, top - b + 1});
                canvas.FillRect(TRect{left - b, bottom + b - 1, right + b, bottom + b});
                canvas.FillRect(TRect{left - b, top - b, left - b + 1, bottom + b});
                canvas.FillRect(TRect{right + b - 1, top - b, right + b, bottom + b});
            }
        }
    }
    if (n > 1 && draw > 1 && OnDrawProgress) OnDrawProgress(this, 100, 0);
    // Jobs for cells that are on screen are handed to the loader's Promote.
    if (loader_ && !visibleQueued.empty()) loader_->Promote(visibleQueued);
    // Images that failed are removed after the paint, never inside it.
    if (!corrupted.empty()) {
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        // Records are found again by serial because indices may shift before the posted task runs;
        // Update runs once, and only if something was deleted.
        OXPostToMainThread([this, alive, corrupted] {
            auto flag = alive.lock();
            if (!flag || !*flag) return;
            bool any = false;
            for (std::uint64_t s : corrupted)
                for (int i = 0; i < GetImageCount(); ++i)
                    if (records_[std::size_t(i)]->serial == s) {
                        any = DeleteImageNU(i) || any;
                        break;
                    }
            if (any) Update();
        });
    }
}

// ---- mouse and keys ---------------------------------------------------------------------------------

void TOXMView::MouseDown(int x, int y) {
    pressed_ = true;
    pressX_ = x;
    pressY_ = y;
    pressViewX_ = viewX_;
    pressViewY_ = viewY_;
    SetFocused(true);
}

// The view moves against the pointer: dragging 30 pixels to the left raises the view X by 30.
void TOXMView::MouseMove(int x, int y, bool buttonHeld) {
    if (pressed_ && buttonHeld && (MouseInteract & mmiScroll))
        SetViewXY(pressViewX_ + pressX_ - x, pressViewY_ + pressY_ - y);
}

// Applies the final drag offset, then selects the image under the pointer. Nothing is selected
// while playing, and OnImageSelect fires only when the selection actually changes.
void TOXMView::MouseUp(int x, int y) {
    if (!pressed_) return;
    pressed_ = false;
    if (playing_) return;
    if (MouseInteract & mmiScroll) SetViewXY(pressViewX_ + pressX_ - x, pressViewY_ + pressY_ - y);
    if (MouseInteract & mmiSelect) {
        const int i = ImageAtPos(x, y);
        if (i >= 0 && i != selected_) {
            SetSelectedItemNU(i);
            if (visibleSelection_) Update();
            if (OnImageSelect) OnImageSelect(this, i);
        }
    }
}

bool TOXMView::KeyDown(TOXMKey key) {
    if (playing_) return true;
    // The key's ordinal indexes this table, so TOXMKey's order must match it. Keys always count as
    // handled, even while playing.
    static const TOXSeek seeks[] = {iskPagUp, iskPagDown, iskLast, iskFirst, iskLeft, iskUp, iskRight, iskDown};
    SelectSeek(seeks[int(key)]);
    Update();
    return true;
}

}  // namespace ornel
