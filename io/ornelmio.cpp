/*
 * Reads and writes the images of a multi-image grid view. A GIF, TIFF, icon or cursor file is
 * walked once for its frame table, and then each image is read into the grid from the selected
 * slot onward; an AVI video is read frame by frame. Saving writes every grid image in order as GIF
 * frames, TIFF pages or AVI frames. records_ holds one parameter record per grid image and follows
 * the grid's insert, delete and move notices, with Renumber run after each change. Each public
 * load or save starts with Begin; codecs share the Aborting flag through MakeProgress, and Fail
 * keeps only the first reason.
 */
#include "io/ornelmio.h"
#include "io/formatreg.h"

#include <algorithm>
#include <cctype>

#include "codecs/avi/avi.h"
#include "codecs/gif/gif.h"
#include "codecs/kit/codec.h"
#include "codecs/tiff/tiff.h"
#include "core/oxscreen.h"
#include "host/safewrite.h"

namespace ornel {
namespace {

// Names the format in the "no readable image" reason; every code except these four reads as
// "image".
const char* KindName(TIOFileType t) {
    switch (t) {
        case ioGIF: return "GIF";
        case ioTIFF: return "TIFF";
        case ioICO: return "icon";
        case ioCUR: return "cursor";
        default: return "image";
    }
}

// Red goes in the low byte, green in the next and blue in the third: r=1, g=2, b=3 gives 0x030201.
TColor ColorOf(const TRGB& c) { return TColor(c.r) | TColor(c.g) << 8 | TColor(c.b) << 16; }

}  // namespace

TOrnelMIO::TOrnelMIO(TComponent* owner) : TComponent(owner) {}

// The grid's callback captures this, so it is unregistered before the component is gone.
TOrnelMIO::~TOrnelMIO() { Detach(); }

// Null for any index outside records_, so every caller checks the pointer; index i is the record
// of grid image i.
TIOParamsVals* TOrnelMIO::Params(int index) const {
    return index >= 0 && index < int(records_.size()) ? records_[std::size_t(index)].get() : nullptr;
}

// Unregisters only with a non-zero key; view_ and the key are reset in every case.
void TOrnelMIO::Detach() {
    if (view_ && callbackKey_) view_->RemoveBitmapChangeEvent(callbackKey_);
    view_ = nullptr;
    callbackKey_ = 0;
}

// Attaching the same view returns at once and keeps its records. Any other attach drops every
// record, and a new grid gets one default record per image it already holds.
void TOrnelMIO::SetAttachedMView(TOXMView* view) {
    if (view == view_) return;
    Detach();
    records_.clear();
    view_ = view;
    if (!view_) return;
    // The lambda captures this; Detach or the destroying notice removes the registration.
    callbackKey_ = view_->RegisterBitmapChangeEvent([this](TObject* s, bool d) { OnBitmapChange(s, d); });
    // Images already in the grid get default records.
    for (int i = 0; i < view_->GetImageCount(); ++i) records_.push_back(std::make_unique<TIOParamsVals>());
    // Renumber sets each new record's TIFF and GIF index to its grid position.
    Renumber();
}

// Keeps record i's TIFF_ImageIndex and GIF_ImageIndex equal to i; the ICO and CUR indexes are left
// as they are.
void TOrnelMIO::Renumber() {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        records_[i]->TIFF_ImageIndex = int(i);
        records_[i]->GIF_ImageIndex = int(i);
    }
}

// The new record copies the record at the insert position, or the last one when the index is past
// the end; with 3 records, index 5 copies record 2 and appends at 3. An empty list gives a default
// record.
void TOrnelMIO::InsertIOParam(int index) {
    if (index < 0) return;
    auto r = std::make_unique<TIOParamsVals>();
    const int n = int(records_.size());
    if (n > 0) r->Assign(*records_[std::size_t(std::min(index, n - 1))]);
    records_.insert(records_.begin() + std::min(index, n), std::move(r));
    Renumber();
}

// Indexes out of range are ignored.
void TOrnelMIO::RemoveIOParam(int index) {
    if (index < 0 || index >= int(records_.size())) return;
    records_.erase(records_.begin() + index);
    Renumber();
}

// A target past the end lands on the last slot: from 0 to 9 with 4 records ends at 3. A negative
// index, or from equal to to, does nothing.
void TOrnelMIO::MoveIOParam(int from, int to) {
    const int n = int(records_.size());
    if (from < 0 || from >= n || to < 0 || from == to) return;
    to = std::min(to, n - 1);
    auto r = std::move(records_[std::size_t(from)]);
    records_.erase(records_.begin() + from);
    records_.insert(records_.begin() + to, std::move(r));
    Renumber();
}

// Applies the grid's last operation, at the indexes the grid reports, to the records. After a
// destroying notice view_ is null, so later operations fail with "no grid is attached".
void TOrnelMIO::OnBitmapChange(TObject*, bool destroying) {
    if (!view_) return;
    if (destroying) {
        // The grid is going: drop the registration without touching it again.
        view_ = nullptr;
        callbackKey_ = 0;
        return;
    }
    switch (view_->GetLastOp()) {
        case oxmopInsert: InsertIOParam(view_->GetLastOpIdx()); break;
        case oxmopDelete: RemoveIOParam(view_->GetLastOpIdx()); break;
        case oxmopMove: MoveIOParam(view_->GetLastOpFrom(), view_->GetLastOpIdx()); break;
        default: break;
    }
    // A grid changed behind our back (images added before a notice could
    // reach us) still ends with one record per image.
    while (int(records_.size()) < view_->GetImageCount()) InsertIOParam(int(records_.size()));
    while (int(records_.size()) > view_->GetImageCount()) RemoveIOParam(int(records_.size()) - 1);
}

// Redraws the grid and signals the image change; does nothing without a grid.
void TOrnelMIO::Update() {
    if (!view_) return;
    view_->Update();
    view_->ImageChange();
}

void TOrnelMIO::Begin() {
    Aborting = false;
    abortReason_.clear();
    warnings_.clear();
}

// Only the first reason is kept, so a later generic one such as "the file was not written" never
// hides the codec's own.
void TOrnelMIO::Fail(const std::string& reason) {
    if (abortReason_.empty()) abortReason_ = reason;
    Aborting = true;
}

TProgressRec TOrnelMIO::MakeProgress() {
    // The codecs share the abort flag but not the event: this component
    // reports the progress of the whole file itself.
    TProgressRec rec;
    rec.Sender = this;
    // A codec stops when this flag is set, and a codec that sets it marks the component as
    // aborted.
    rec.Aborting = &Aborting;
    return rec;
}

// Percent of images done, 3 of 8 giving 37; the 64-bit product cannot overflow. No event when
// total is 0. Returns false once aborting, which ends the caller's loop.
bool TOrnelMIO::Report(int done, int total) {
    if (OnProgress && total > 0) OnProgress(this, int(std::int64_t(done) * 100 / total));
    return !Aborting;
}

// ---- loading --------------------------------------------------------------------------------------

void TOrnelMIO::LoadFrames(TStream& stream, TIOFileType fileType, const std::string& fileName) {
    (void)fileName;
    if (!view_) {
        Fail("no grid is attached");
        return;
    }
    const TOXFormatDescriptor* d = OXFormatDescriptorOf(fileType);
    // Image-by-image reading needs both a reader and a frame-table builder in the descriptor.
    if (!d || !d->Read || !d->FrameTable) {
        Fail("this format holds one image");
        return;
    }
    // Every image read rewinds to this position; the request's index and frame table tell the
    // reader which image to take.
    const std::int64_t start = stream.GetPosition();
    // One walk over the file finds every image; each is then read from its start.
    TOXFrameTable table;
    bool tabled = false;
    // An exception while building the table counts as no table.
    try {
        tabled = d->FrameTable(stream, table);
    } catch (const std::exception&) {
        tabled = false;
    }
    if (!tabled || table.Count() == 0) {
        Fail(std::string("the file holds no readable ") + KindName(fileType) + " image");
        return;
    }
    const int count = table.Count();
    // Images go in from the selected slot, or from 0 when the selection is negative.
    int at = std::max(view_->SelectedImage(), 0);
    // A GIF frame with no delay reuses the last positive delay, starting at 10 ms; a delay of 7
    // hundredths gives 70 ms.
    int lastDelay = 10;
    for (int k = 0; k < count; ++k) {
        view_->InsertImageEx(at);
        // The grid's insert notice should already have added this slot's record through
        // OnBitmapChange.
        TIOParamsVals* p = Params(at);
        if (!p) {
            Fail("the grid did not take the image");
            return;
        }
        TBitmap bitmap;
        TProgressRec rec = MakeProgress();
        // During the read the indexes name frame k of the file; afterwards the GIF and TIFF ones
        // are set back to the grid slot so the records stay numbered by the grid.
        p->GIF_ImageIndex = p->TIFF_ImageIndex = k;
        p->ICO_ImageIndex = p->CUR_ImageIndex = k;
        TOXReadRequest request;
        request.Index = k;
        request.Frames = &table;
        try {
            stream.SetPosition(start);
            d->Read(stream, bitmap, *p, rec, request);
        } catch (const std::exception& e) {
            OXAbort(rec, e.what());
        }
        // Warnings are merged without duplicates, so a loss that every frame reports appears once.
        for (const std::string& w : rec.Warnings)
            if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end()) warnings_.push_back(w);
        p->GIF_ImageIndex = p->TIFF_ImageIndex = at;
        p->FileType = fileType;
        p->FileName.clear();
        if (Aborting || bitmap.Empty()) {
            // The image that failed goes; those read before it stay.
            Fail(!rec.AbortReason.empty() ? rec.AbortReason
                                          : std::string("image ") + std::to_string(k + 1) + " could not be read");
            // Removing the failed image's slot also removes its record through the delete notice.
            view_->DeleteImage(at);
            break;
        }
        view_->SetImageEx(at, bitmap);
        if (fileType == ioGIF) {
            view_->SetImageBackground(at, ColorOf(p->GIF_Background));
            if (p->GIF_DelayTime > 0) lastDelay = p->GIF_DelayTime * 10;
            view_->SetImageDelayTime(at, lastDelay);
        } else {
            // Images that are not GIF frames get a fixed delay of 100.
            view_->SetImageDelayTime(at, 100);
        }
        // A stop keeps the images read so far, with Aborting left set and no reason given.
        if (!Report(k + 1, count)) break;
        ++at;
    }
    // The grid is refreshed even after a failure, so the images read before it show.
    Update();
}

void TOrnelMIO::LoadFromStreamGif(TStream& stream) {
    Begin();
    LoadFrames(stream, ioGIF, "");
}
void TOrnelMIO::LoadFromStreamTIFF(TStream& stream) {
    Begin();
    LoadFrames(stream, ioTIFF, "");
}
void TOrnelMIO::LoadFromStreamICO(TStream& stream) {
    Begin();
    LoadFrames(stream, ioICO, "");
}
void TOrnelMIO::LoadFromStreamCUR(TStream& stream) {
    Begin();
    LoadFrames(stream, ioCUR, "");
}

// Opens the file for reading and reads every image of it (ioUnknown: an AVI video).
void TOrnelMIO::LoadFile(const std::string& fileName, TIOFileType fileType) {
    // An exception from opening the file becomes the abort reason.
    Begin();
    try {
        TFileStream f(fileName, fmOpenRead);
        if (fileType == ioUnknown)
            LoadFromStreamAVI(f, fileName);
        else
            LoadFrames(f, fileType, fileName);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TOrnelMIO::LoadFromFileGif(const std::string& fileName) { LoadFile(fileName, ioGIF); }
void TOrnelMIO::LoadFromFileTIFF(const std::string& fileName) { LoadFile(fileName, ioTIFF); }
void TOrnelMIO::LoadFromFileICO(const std::string& fileName) { LoadFile(fileName, ioICO); }
void TOrnelMIO::LoadFromFileCUR(const std::string& fileName) { LoadFile(fileName, ioCUR); }
void TOrnelMIO::LoadFromFileAVI(const std::string& fileName) { LoadFile(fileName, ioUnknown); }

// The lower-case extension picks the reader; an unknown one fails with the extension quoted in the
// reason.
void TOrnelMIO::LoadFromFile(const std::string& fileName) {
    const std::string e = OXLowerExt(fileName);
    if (e == "gif") LoadFromFileGif(fileName);
    else if (e == "tif" || e == "tiff") LoadFromFileTIFF(fileName);
    else if (e == "ico") LoadFromFileICO(fileName);
    else if (e == "cur") LoadFromFileCUR(fileName);
    else if (e == "avi") LoadFromFileAVI(fileName);
    else {
        Begin();
        Fail("no multi-image reader for files with the extension \"" + e + "\"");
    }
}

// ---- saving ---------------------------------------------------------------------------------------

void TOrnelMIO::SaveFrames(TStream& stream, TIOFileType fileType) {
    if (!view_) {
        Fail("no grid is attached");
        return;
    }
    const int count = view_->GetImageCount();
    if (count == 0) {
        Fail("the grid holds no images");
        return;
    }
    // Every write starts from this position. The GIF path uses WriteGifStream for image 0 and
    // _InsertGifImStream for each later image; TIFFWriteStream receives i > 0 as its second
    // argument.
    const std::int64_t start = stream.GetPosition();
    for (int i = 0; i < count; ++i) {
        TBitmap* b = view_->GetBitmap(i);
        TIOParamsVals* p = Params(i);
        // A missing or empty image ends the save, and any bitmap taken from the grid is released
        // before returning.
        if (!b || b->Empty() || !p) {
            if (b) view_->ReleaseBitmap(i);
            Fail("image " + std::to_string(i + 1) + " is empty");
            return;
        }
        // The writers may change the pixel format; they work on a copy so the
        // grid keeps its image as it is.
        TBitmap copy = *b;
        // The grid's bitmap is released as soon as it is copied, before the write runs.
        view_->ReleaseBitmap(i);
        TProgressRec rec = MakeProgress();
        p->GIF_ImageIndex = p->TIFF_ImageIndex = i;
        try {
            stream.SetPosition(start);
            if (fileType == ioGIF) {
                if (i == 0)
                    WriteGifStream(stream, copy, *p, rec);
                else
                    _InsertGifImStream(stream, copy, *p, rec);
            } else {
                TIFFWriteStream(stream, i > 0, copy, *p, rec);
            }
        } catch (const std::exception& e) {
            OXAbort(rec, e.what());
        }
        for (const std::string& w : rec.Warnings)
            if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end()) warnings_.push_back(w);
        // A codec stop or exception ends the save with the codec's own reason when it gave one.
        if (Aborting) {
            Fail(!rec.AbortReason.empty() ? rec.AbortReason : "image " + std::to_string(i + 1) + " could not be written");
            return;
        }
        // Unlike a load, a stopped save records a reason.
        if (!Report(i + 1, count)) {
            Fail("the save was stopped");
            return;
        }
    }
}

void TOrnelMIO::SaveToStreamGif(TStream& stream) {
    Begin();
    SaveFrames(stream, ioGIF);
}
void TOrnelMIO::SaveToStreamTIFF(TStream& stream) {
    Begin();
    SaveFrames(stream, ioTIFF);
}

void TOrnelMIO::SaveFile(const std::string& fileName, TIOFileType fileType) {
    Begin();
    // The grid is checked before OXSafeWriteFile is called, so an empty grid never reaches the
    // file.
    if (!view_ || view_->GetImageCount() == 0) {
        Fail(!view_ ? "no grid is attached" : "the grid holds no images");
        return;
    }
    try {
        // The callback reports !Aborting as its success; when the whole write fails, Fail still
        // keeps the writer's own reason over the generic one.
        const bool ok = OXSafeWriteFile(fileName, [&](TStream& s) {
            if (fileType == ioUnknown)
                SaveToStreamAVI(s);
            else
                SaveFrames(s, fileType);
            return !Aborting;
        });
        if (!ok) Fail("the file was not written");
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TOrnelMIO::SaveToFileGif(const std::string& fileName) { SaveFile(fileName, ioGIF); }
void TOrnelMIO::SaveToFileTIFF(const std::string& fileName) { SaveFile(fileName, ioTIFF); }
void TOrnelMIO::SaveToFileAVI(const std::string& fileName) { SaveFile(fileName, ioUnknown); }

// The lower-case extension picks the writer; GIF, TIFF and AVI are the only choices.
void TOrnelMIO::SaveToFile(const std::string& fileName) {
    const std::string e = OXLowerExt(fileName);
    if (e == "gif") SaveToFileGif(fileName);
    else if (e == "tif" || e == "tiff") SaveToFileTIFF(fileName);
    else if (e == "avi") SaveToFileAVI(fileName);
    else {
        Begin();
        Fail("no multi-image writer for files with the extension \"" + e + "\"");
    }
}

// ---- AVI ------------------------------------------------------------------------------------------


void TOrnelMIO::LoadFromStreamAVI(TStream& stream, const std::string& fileName) {
    Begin();
    if (!view_) {
        Fail("no grid is attached");
        return;
    }
    TOXAviReader reader;
    // The reader's own reason becomes the abort reason.
    if (!reader.Open(stream)) {
        Fail(reader.Reason());
        return;
    }
    if (reader.VideoStream() < 0 || reader.FrameCount() == 0) {
        Fail("the file holds no video frames");
        return;
    }
    const int count = reader.FrameCount();
    // One duration in milliseconds serves every frame of the video.
    const int duration = reader.FrameDurationMs();
    int at = std::max(view_->SelectedImage(), 0);
    for (int i = 0; i < count; ++i) {
        TBitmap bitmap;
        int bits = 24;
        // bits starts at 24 and is set by the reader. A frame that fails ends the load; frames
        // already inserted stay and the grid is refreshed.
        if (!reader.ReadFrame(i, bitmap, &bits)) {
            Fail("frame " + std::to_string(i + 1) + ": " + reader.Reason());
            break;
        }
        view_->InsertImageEx(at);
        view_->SetImageEx(at, bitmap);
        // The rest of the frames are of the same size: their space at once.
        if (i == 0 && count > 1) view_->PrepareSpaceFor(bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(), count - 1);
        view_->SetImageDelayTime(at, duration);
        // The delay is rounded to hundredths: 40 ms gives 4, 45 ms gives 5.
        if (TIOParamsVals* p = Params(at)) {
            // Hundredths, as GIF_DelayTime is everywhere else.
            p->GIF_DelayTime = (duration + 5) / 10;
            // 1, 4 and 8 bits are kept as they are, 15 bits gives 5 per sample, and any other
            // depth gives 8; up to 8 bits there is one sample per pixel, otherwise three.
            p->BitsPerSample = bits == 1 ? 1 : bits == 4 ? 4 : bits == 8 ? 8 : bits == 15 ? 5 : 8;
            p->SamplesPerPixel = bits <= 8 ? 1 : 3;
            p->GIF_ImageIndex = p->TIFF_ImageIndex = at;
            // The video gives no resolution, so the system's is used.
            p->DpiX = gSystemDPIX;
            p->DpiY = gSystemDPIY;
            p->Width = bitmap.Width();
            p->Height = bitmap.Height();
            p->FileName = fileName;
            p->FileType = ioUnknown;
            p->ColorMap.clear();
        }
        if (!Report(i + 1, count)) break;
        ++at;
    }
    Update();
}

void TOrnelMIO::SaveToStreamAVI(TStream& stream) {
    Begin();
    if (!view_) {
        Fail("no grid is attached");
        return;
    }
    const int count = view_->GetImageCount();
    if (count == 0) {
        Fail("the grid holds no images");
        return;
    }
    // The first image sets the size and the delay of the whole video; a delay of 0 or less is
    // raised to 1 ms.
    const int width = view_->GetImageWidth(0), height = view_->GetImageHeight(0);
    const int delay = std::max(view_->GetImageDelayTime(0), 1);
    if (width <= 0 || height <= 0) {
        Fail("image 1 is empty");
        return;
    }
    const bool mjpeg = AviCompression == oxacMJPEG;
    // Uncompressed video is 8-bit when the first image has at most 8 bits, otherwise 24; MJPEG
    // video is always 24-bit.
    const int bits = !mjpeg && view_->GetImageBitCount(0) <= 8 ? 8 : 24;
    TOXAviWriter writer;
    // Quality is clamped to 1..100, so 0 becomes 1 and 150 becomes 100.
    if (!writer.Begin(stream, width, height, bits, delay, mjpeg ? oxaviMJPEG : oxaviUncompressed,
                      std::clamp(AviQuality, 1, 100))) {
        Fail(writer.Reason());
        return;
    }
    // Every frame must have the first image's size: an image of another size
    // is replaced by the last one that had it.
    TBitmap last;
    int replaced = 0;
    bool delaysDiffer = false;
    for (int i = 0; i < count; ++i) {
        // A delay that differs from the first only adds a warning; the video keeps the first
        // delay.
        delaysDiffer = delaysDiffer || std::max(view_->GetImageDelayTime(i), 1) != delay;
        TBitmap* b = view_->GetBitmap(i);
        if (b && b->Width() == width && b->Height() == height) {
            last = *b;
        } else {
            ++replaced;
        }
        if (b) view_->ReleaseBitmap(i);
        // Fails only while no image of the right size has been seen, for example when the grid
        // gives no bitmap for image 1.
        if (last.Empty()) {
            Fail("image " + std::to_string(i + 1) + " is empty");
            return;
        }
        if (!writer.AddFrame(last)) {
            Fail(writer.Reason());
            return;
        }
        if (!Report(i + 1, count)) {
            Fail("the save was stopped");
            return;
        }
    }
    // The warnings are added only after the video is finished.
    if (!writer.Finish()) {
        Fail(writer.Reason());
        return;
    }
    if (replaced)
        warnings_.push_back(std::to_string(replaced) + (replaced == 1 ? " image" : " images") +
                            " of another size than the first were written as the image before them");
    if (delaysDiffer)
        warnings_.push_back("an AVI video has one frame rate: every frame shows for " + std::to_string(delay) +
                            " ms, the first image's delay");
}

// ---- acquisition and dialogs ----------------------------------------------------------------------

bool TOrnelMIO::Acquire() {
    // No acquisition runs here: every call fails with this reason and returns false.
    Begin();
    Fail("no scanner source is available");
    return false;
}

bool TOrnelMIO::SelectAcquireSource() { return false; }

// Both arguments are ignored; the call renumbers the records, refreshes the grid and returns
// false.
bool TOrnelMIO::DoPreviews(int index, unsigned pages) {
    (void)index, (void)pages;
    Renumber();
    Update();
    return false;
}

}  // namespace ornel
