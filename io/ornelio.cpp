// I/O component: attachment, the load and save frame, dispatch, detection,
// safe file replacement and the background loader.
#include "io/ornelio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/canvas.h"
#include "host/exceptions.h"
#include "codecs/gif/gif.h"
#include "codecs/jpegfilt.h"
#include "codecs/tiff/tiff.h"
#include "codecs/kit/codec.h"
#include "codecs/metafile/metafile.h"
#include "core/oxscreen.h"
#include "io/formatreg.h"
#include "proc/oxbmpcopy.h"

namespace ornel {

namespace {

// "a BMP", "an ICO": the article as the letters are spoken.
std::string WithArticle(const std::string& name) {
    // Only the first letter decides the article, so "PNG" gives "a PNG", "ICO" gives "an ICO" and
    // "MNG" gives "an MNG"; an empty name gets "a " with nothing after it.
    const bool vowelSound = !name.empty() && std::strchr("AEFHILMNORSX", name[0]) != nullptr;
    return (vowelSound ? "an " : "a ") + name;
}

// Error texts always name the format: the registry's full name when the code is registered,
// otherwise "format " followed by the numeric code.
std::string FormatName(TIOFileType t) {
    auto info = OXFileFormatGetInfo(t);
    return info ? info->FullName : "format " + std::to_string(t);
}

}  // namespace

// Params is bound to this component and reset to its defaults before any load or save can run.
TOrnelIO::TOrnelIO(TComponent* owner) : TOXImageClient(owner), Params(this) { Params.SetDefaultParams(); }

TOrnelIO::~TOrnelIO() = default;

// ---- the frame ----------------------------------------------------------------------

void TOrnelIO::Begin() {
    // Each public operation calls Begin first, so Aborting, the reason and the warnings describe
    // that operation only; nested calls such as LoadFromFile into LoadFromFileFormat call it again
    // before anything can have failed.
    Aborting = false;
    abortReason_.clear();
    warnings_.clear();
}

void TOrnelIO::Fail(const std::string& reason) {
    // The first reason wins: a later, more general failure in the same operation keeps the
    // specific cause, while Aborting is set every time.
    if (abortReason_.empty()) abortReason_ = reason;
    Aborting = true;
}

// The record shares Aborting through a pointer, so a codec that sets it, or a Terminate from
// another thread, stops the work the frame is waiting on.
TProgressRec TOrnelIO::MakeProgress() {
    TProgressRec rec;
    rec.OnProgress = OnProgress;
    rec.Sender = this;
    rec.Aborting = &Aborting;
    return rec;
}

// A view gets both a refresh and an image-change notice; a bare attached bitmap only gets Changed;
// with neither attached nothing happens.
void TOrnelIO::UpdateTarget() {
    if (view_) {
        view_->Update();
        view_->ImageChange();
    } else if (target_) {
        target_->Changed();
    }
}

void TOrnelIO::ViewDpi() {
    if (view_) view_->SetDPI(Params.DpiX, Params.DpiY);
}

// Writers only see 1-bit or 24-bit bitmaps; any other pixel format converts the attached bitmap
// itself to 24 bit, before any check for a writer.
void TOrnelIO::PrepareForSave() {
    if (target_ && target_->PixelFormat() != pf1bit && target_->PixelFormat() != pf24bit)
        target_->SetPixelFormat(pf24bit);
}

// The frame table of a multi-image file, found in one pass over it and kept
// while the same file (device, inode, size and times) is read from the same
// position, so reading its images in turn walks the file once. A stream that
// is not a file gets a table for this read only.
struct TOXFrameCache {
    // Only keyed entries can match in SameFile, so a table built from a non-file stream is never
    // reused.
    bool keyed = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {}, ctime {};
    std::int64_t start = -1;
    TOXFrameTable table;
};

namespace {

// Every field must match, including the start position and the format code; rewriting the file
// changes its size or times, so the table is built again.
bool SameFile(const TOXFrameCache& c, const struct stat& st, std::int64_t start, TIOFileType type) {
    return c.keyed && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
           c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           c.ctime.tv_sec == st.st_ctim.tv_sec && c.ctime.tv_nsec == st.st_ctim.tv_nsec && c.start == start &&
           c.table.FileType == type;
}

// Returns null when the format has no frame-table builder; otherwise the returned pointer points
// into the shared cache and stays valid until the next call replaces it.
const TOXFrameTable* FramesOf(TStream& stream, const TOXFormatDescriptor& d, bool fromFile,
                              std::shared_ptr<TOXFrameCache>& cache) {
    if (!d.FrameTable) return nullptr;
    const std::int64_t start = stream.GetPosition();
    struct stat st {};
    // Only streams the frame opened itself are keyed; dynamic_cast gives null for any other stream
    // type.
    const auto* file = fromFile ? dynamic_cast<const TFileStream*>(&stream) : nullptr;
    // Regular files only: for a device or pipe the stat identity says nothing about its content.
    const bool keyed = file && fstat(file->Handle(), &st) == 0 && S_ISREG(st.st_mode);
    // A hit leaves the stream untouched, and a cached empty table also gives null, so a file whose
    // scan found nothing is not scanned again.
    if (keyed && cache && SameFile(*cache, st, start, d.FileType))
        return cache->table.Starts.empty() ? nullptr : &cache->table;
    auto fresh = std::make_shared<TOXFrameCache>();
    fresh->table.FileType = d.FileType;
    // A failed build drops any partly found starts, so half a table is never handed to a reader.
    if (!d.FrameTable(stream, fresh->table)) fresh->table.Starts.clear();
    // The scan moves the stream; the reader must start where the caller left it.
    stream.SetPosition(start);
    if (keyed) {
        fresh->keyed = true;
        fresh->dev = st.st_dev;
        fresh->ino = st.st_ino;
        fresh->size = st.st_size;
        fresh->mtime = st.st_mtim;
        fresh->ctime = st.st_ctim;
        fresh->start = start;
    }
    // The old cache is replaced even by an unkeyed table, so reading from a plain stream drops the
    // file table and the next file read rebuilds it.
    cache = std::move(fresh);
    // A table that found nothing leaves the reader to walk (and to say why it cannot).
    return cache->table.Starts.empty() ? nullptr : &cache->table;
}

}  // namespace

// A preview decodes into a scratch bitmap that is thrown away, with the progress callback
// silenced; built-in formats go through their descriptor, the rest through the registry's
// ReadFunction.
void TOrnelIO::RunRead(TStream& stream, TIOFileType fileType, bool fromFile, bool preview, std::int64_t blockSize) {
    TProgressRec rec = MakeProgress();
    if (preview) rec.OnProgress = nullptr;
    TBitmap scratch;
    TBitmap& bmp = preview ? scratch : *target_;
    std::int64_t start = stream.GetPosition();
    // A reduced-size decode aims at the size the caller set since the last
    // read, never at the previous image's size left in the record.
    if (Params.Width == lastReadWidth_ && Params.Height == lastReadHeight_) Params.Width = Params.Height = 0;
    if (const TOXFormatDescriptor* d = OXFormatDescriptorOf(fileType)) {
        if (!d->Read) {
            Fail("no reader for " + FormatName(fileType) + " files");
            return;
        }
        TOXReadRequest request;
        request.Preview = preview;
        // Only file loads of formats flagged for it get the file size as a bound; stream loads
        // start at 0 and may get a length from the stream header.
        request.BlockSize = (fromFile && (d->Flags & oxffBlockIsFileSize)) ? blockSize : 0;
        // An index set on the component (0 or more) wins over the index field in the parameter
        // record.
        request.Index = readIndex_ >= 0 ? readIndex_ : kit::ImageIndexField(Params, fileType);
        request.Frames = FramesOf(stream, *d, fromFile, frames_);
        std::int64_t dataEnd = -1;
        // On a missing required header ReadStreamHeader has already called Fail.
        if (!fromFile && !ReadStreamHeader(stream, *d, request, dataEnd)) return;
        // Taken again after the header, so the failure probe below looks at the image data, not
        // the header.
        start = stream.GetPosition();
        if (!preview && d->BeforeLoad) d->BeforeLoad(Params, GetBackground(), fromFile);
        d->Read(stream, bmp, Params, rec, request);
        TColor background;
        // The file's background is adopted only after a full, unstopped load whose descriptor
        // reports one.
        if (!preview && !Aborting && d->BackgroundAfterLoad && d->BackgroundAfterLoad(Params, background))
            SetBackground(background);
        // The stream is left just after the header-bounded image, clamped to the stream's size
        // when the stored length runs past its end.
        if (dataEnd >= 0) stream.SetPosition(std::min(dataEnd, stream.GetSize()));
        // The descriptor's flags decide, separately for file and stream loads, whether the view
        // takes the file's resolution.
        if (!preview && (d->Flags & (fromFile ? oxffViewDpiOnFileLoad : oxffViewDpiOnStreamLoad))) ViewDpi();
    } else {
        auto info = OXFileFormatGetInfo(fileType);
        if (!info || !info->ReadFunction) {
            Fail("no reader for " + FormatName(fileType) + " files");
            return;
        }
        info->ReadFunction(stream, bmp, Params, preview, rec);
        // Registry formats always push the resolution to the view on a full load.
        if (!preview) ViewDpi();
    }
    // Warnings of this read replace, not extend, earlier ones.
    warnings_ = rec.Warnings;
    // The records now describe the file just read, not a change to save.
    Params.IPTC_Info.SetUserChanged(false);
    // Remembered so the next read can tell whether the caller changed Width and Height since.
    lastReadWidth_ = Params.Width;
    lastReadHeight_ = Params.Height;
    // Aborting may come from the codec, a stop request or a failed stream step; rec.AbortReason is
    // the codec's own explanation.
    if (!rec.AbortReason.empty() || Aborting) {
        // Data of another known format say so: "this is a PNG file, not a BMP".
        std::string reason = rec.AbortReason.empty() ? "the read was stopped" : rec.AbortReason;
        try {
            stream.SetPosition(start);
            const TIOFileType actual = FindStreamFormat(stream);
            const TOXFormatDescriptor* a = OXFormatDescriptorOf(actual);
            const TOXFormatDescriptor* asked = OXFormatDescriptorOf(fileType);
            // The mismatch text is used only when the reader gave a reason; a plain stop keeps
            // "the read was stopped". Example: asked for BMP, data detected as PNG, giving "this
            // is a PNG file, not a BMP". Detection errors are swallowed and the earlier reason
            // stands.
            if (a && actual != fileType && !rec.AbortReason.empty())
                reason = "this is " + WithArticle(a->Name) + " file, not " +
                         (asked ? WithArticle(asked->Name) : FormatName(fileType));
        } catch (const std::exception&) {}
        Fail(reason);
    }
}

// The header is 12 bytes: a 4-byte signature, four bytes not examined here, and a little-endian
// length at offsets 8 to 11. It is skipped when the descriptor has none, or when headers are off
// and not optional for this format.
bool TOrnelIO::ReadStreamHeader(TStream& stream, const TOXFormatDescriptor& d, TOXReadRequest& request,
                                std::int64_t& dataEnd) {
    if (!d.StreamHeader || !(streamHeaders_ || (d.Flags & oxffStreamHeaderOptional))) return true;
    const std::int64_t at = stream.GetPosition();
    std::uint8_t h[12] = {};
    const std::int64_t got = stream.Read(h, 12);
    if (got == 12 && std::memcmp(h, d.StreamHeader, 4) == 0) {
        // The length bounds the image; the stream is left just after it.
        const std::int64_t len =
            std::int64_t(h[8]) | (std::int64_t(h[9]) << 8) | (std::int64_t(h[10]) << 16) | (std::int64_t(h[11]) << 24);
        request.BlockSize = len;
        dataEnd = at + 12 + len;
        return true;
    }
    // An old header matches on its first three bytes only; four bytes are skipped and dataEnd
    // stays -1, so no bound is applied.
    if (d.OldStreamHeader && got >= 4 && std::memcmp(h, d.OldStreamHeader, 3) == 0) {
        stream.SetPosition(at + 4);  // an old header: the image runs to the end
        return true;
    }
    // No header found: the reader sees the data from the original position.
    stream.SetPosition(at);
    if (d.Flags & oxffStreamHeaderOptional) return true;
    Fail(std::string("the stream does not begin with the \"") + d.StreamHeader + "\" stream header");
    return false;
}

// Conversion for saving happens before the writer lookup; built-in formats use their descriptor,
// others the registry's WriteFunction.
void TOrnelIO::RunWrite(TStream& stream, TIOFileType fileType, bool toStream) {
    TProgressRec rec = MakeProgress();
    PrepareForSave();
    const TOXFormatDescriptor* d = OXFormatDescriptorOf(fileType);
    if (d && !d->Write) {
        Fail("no writer for " + FormatName(fileType) + " files");
        return;
    }
    if (d) {
        // A header is written only for stream saves, with headers enabled and a descriptor that
        // has a signature.
        const bool headed = toStream && streamHeaders_ && d->StreamHeader;
        const std::int64_t at = stream.GetPosition();
        if (headed) {
            // Twelve zero bytes now; the signature and the length once the image is written.
            const std::uint8_t zero[12] = {};
            // Reserving the twelve bytes first lets the header be written in place once the length
            // is known; if the write stops, these zeros stay.
            SafeStreamWrite(stream, Aborting, zero, 12);
        }
        d->Write(stream, *target_, Params, rec);
        if (headed && !Aborting) {
            const std::int64_t end = stream.GetPosition();
            // The length counts the bytes after the header, cut to 32 bits. Example: at = 100, end
            // = 5112 gives 5000, stored as 88 13 00 00.
            const std::uint32_t len = std::uint32_t(end - at - 12);
            std::uint8_t h[12] = {};
            std::memcpy(h, d->StreamHeader, 4);
            for (int i = 0; i < 4; ++i) h[8 + i] = std::uint8_t(len >> (8 * i));
            stream.SetPosition(at);
            SafeStreamWrite(stream, Aborting, h, 12);
            // The stream is returned to the end so anything written next follows the image.
            stream.SetPosition(end);
        }
    } else {
        auto info = OXFileFormatGetInfo(fileType);
        if (!info || !info->WriteFunction) {
            Fail("no writer for " + FormatName(fileType) + " files");
            return;
        }
        info->WriteFunction(stream, *target_, Params, rec);
    }
    warnings_ = rec.Warnings;
    // The writer's own reason comes first; Aborting without one gets the generic text.
    if (!rec.AbortReason.empty())
        Fail(rec.AbortReason);
    else if (Aborting)
        Fail("the write failed or was stopped (disk full?)");
}

// ---- loads ---------------------------------------------------------------------------

void TOrnelIO::LoadFromFile(const std::string& name) {
    // The extension alone chooses the format here; the content is not checked against it.
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to load into" : "no file name was given");
        return;
    }
    if (const TOXFormatDescriptor* d = OXFormatForLoadExtension(OXLowerExt(name))) {
        LoadFromFileFormat(name, d->FileType);
        return;
    }
    // Not a built-in extension: the registry decides.
    Params.FileName.clear();
    Params.FileType = ioUnknown;
    Params.IPTC_Info.Clear();
    Params.JPEG_MarkerList.Clear();
    auto info = OXFileFormatGetInfo2(OXLowerExt(name));
    if (!info || !info->ReadFunction) {
        Fail("no reader for files with the extension \"" + OXLowerExt(name) + "\"");
        return;
    }
    // ReadFunction is known to be set; LoadFromFileFormat calls Begin again.
    LoadFromFileFormat(name, info->FileType);
}

void TOrnelIO::LoadFromFileFormat(const std::string& name, TIOFileType fileType) {
    // Metafiles are drawn at their own size by ImportMetafile, which does its own checks and
    // Begin.
    if (fileType == ioWMF || fileType == ioEMF) {
        ImportMetafile(name, -1, -1);
        return;
    }
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to load into" : "no file name was given");
        return;
    }
    // Cleared before reading so a file without these records does not keep the previous file's.
    Params.IPTC_Info.Clear();
    Params.JPEG_MarkerList.Clear();
    try {
        TFileStream f(name, fmOpenRead);
        // A BMP reader bounds its compressed data by the file size.
        RunRead(f, fileType, true, false, f.GetSize());
    } catch (const std::exception& e) {
        // Host errors (a missing file, no memory) reach the caller, with Aborting set.
        Fail(e.what());
        // After Fail the exception is passed on, so the caller sees both the exception and
        // Aborting with its reason.
        throw;
    }
    // Reached whenever RunRead returns, whether or not it set Aborting; callers tell success by
    // Aborting.
    Params.FileName = name;
    Params.FileType = fileType;
    UpdateTarget();
}

void TOrnelIO::LoadFromStreamFormat(TStream& stream, TIOFileType fileType) {
    Begin();
    if (!target_) {
        Fail("there is no image to load into");
        return;
    }
    Params.IPTC_Info.Clear();
    Params.JPEG_MarkerList.Clear();
    try {
        RunRead(stream, fileType, false, false, 0);
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
    // A stream has no name, so the record names none.
    Params.FileName.clear();
    Params.FileType = fileType;
    UpdateTarget();
}

// Detection restores the stream position, so the load reads from where the caller left the stream.
void TOrnelIO::LoadFromStream(TStream& stream) {
    Begin();
    const TIOFileType t = FindStreamFormat(stream);
    if (t == ioUnknown) {
        Fail("the data are not in a format that can be read");
        return;
    }
    LoadFromStreamFormat(stream, t);
}

namespace {

// Reads and checks a metafile and the size it is drawn at for a requested
// width and height (negative: by the picture's proportions), before the
// bitmap's one pixel less; false with a reason.
bool OpenMetafile(const std::string& name, int width, int height, std::vector<std::uint8_t>& data,
                  TOXMetafileInfo& info, std::int64_t& w, std::int64_t& h, std::string& reason) {
    {
        // The file is closed at the end of this block, before the data are parsed.
        TFileStream f(name, fmOpenRead);
        if (!OXMetafileLoad(f, data, reason)) return false;
    }
    if (!OXMetafileOpen(data.data(), data.size(), info, reason)) return false;
    if (info.Width <= 0 || info.Height <= 0) {
        reason = "the metafile's picture has no width or no height";
        return false;
    }
    // Sizes in 64 bits: the picture's own size can be large.
    w = width, h = height;
    // Example: picture 1000 x 500, width -1, height 300: w = 300 * 1000 / 500 = 600. Both negative
    // gives the picture's own size.
    if (width < 0 && height < 0) {
        w = info.Width;
        h = info.Height;
    } else if (width < 0) {
        w = h * info.Width / info.Height;
    } else if (height < 0) {
        h = w * info.Height / info.Width;
    }
    // Example: 5600 x 2800 gives h = 2800 * 2800 / 5600 = 1400 and w = 2800; the proportions are
    // kept.
    if (w > 2800 || h > 2800) {
        if (w >= h) {
            h = h * 2800 / w;
            w = 2800;
        } else {
            w = w * 2800 / h;
            h = 2800;
        }
    }
    // The bitmap is one pixel smaller than the drawing each way.
    if (w - 1 < 1 || h - 1 < 1) {
        reason = "the metafile would be drawn " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels, too small for a bitmap one pixel smaller";
        return false;
    }
    return true;
}

// The record of a metafile drawn at w × h: a 24-bit bitmap one pixel smaller,
// at the system resolution, without a palette.
void MetafileParams(TIOParamsVals& params, const TOXMetafileInfo& info, std::int64_t w, std::int64_t h) {
    // The code follows the metafile's own kind, whatever type the caller asked for; Width and
    // Height are the bitmap's, one less than the drawing.
    params.FileType = info.Enhanced ? ioEMF : ioWMF;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Width = int(w - 1);
    params.Height = int(h - 1);
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.ColorMap.clear();
}

}  // namespace

void TOrnelIO::ImportMetafile(const std::string& name, int width, int height) {
    // Returns before Begin, so nothing is loaded and the previous Aborting and reason stay as they
    // were.
    if (width == 0 || height == 0) return;
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to load into" : "no file name was given");
        return;
    }
    std::vector<std::uint8_t> data;
    TOXMetafileInfo info;
    std::string reason;
    std::int64_t w = 0, h = 0;
    try {
        if (!OpenMetafile(name, width, height, data, info, w, h, reason)) return Fail(reason);
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
    TProgressRec rec = MakeProgress();
    // The size is checked as a 24-bit image before the bitmap is allocated.
    if (!kit::CheckImageSize(rec, info.Enhanced ? "EMF" : "WMF", w - 1, h - 1, 24)) return Fail(rec.AbortReason);
    TBitmap drawn(int(w - 1), int(h - 1), pf24bit);
    {
        TBitmapCanvas canvas(drawn);
        // The background fill shows wherever the metafile does not paint.
        canvas.Brush.Color = GetBackground();
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(Rect(0, 0, drawn.Width(), drawn.Height()));
        // The picture is played into a rectangle one pixel larger than the bitmap on each axis.
        if (!OXMetafilePlay(data.data(), data.size(), info, canvas, Rect(0, 0, int(w), int(h)), reason))
            return Fail(reason);
    }
    // The target changes only after playback succeeded; the canvas block has ended, so nothing
    // still draws on the bitmap being moved.
    target_->Assign(std::move(drawn));
    Params.FileName = name;
    MetafileParams(Params, info, w, h);
    ViewDpi();
    UpdateTarget();
}

// Unlike the load functions, this reads only the record and never passes exceptions on; they
// become the reason.
void TOrnelIO::ParamsFromFileFormat(const std::string& name, TIOFileType fileType) {
    Begin();
    if (fileType == ioWMF || fileType == ioEMF) {
        // What ImportMetafile(name, −1, −1) would give, without drawing.
        std::vector<std::uint8_t> data;
        TOXMetafileInfo info;
        std::string reason;
        std::int64_t w = 0, h = 0;
        bool ok = false;
        try {
            ok = OpenMetafile(name, -1, -1, data, info, w, h, reason);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        Params.FileName = name;
        if (!ok) {
            Fail(reason);
            Params.FileType = ioUnknown;
            return;
        }
        MetafileParams(Params, info, w, h);
        return;
    }
    try {
        TFileStream f(name, fmOpenRead);
        // Preview mode reads into a scratch bitmap, so the attached image is never touched.
        RunRead(f, fileType, true, true, f.GetSize());
        // An unknown file type in the record marks a failed read.
        Params.FileType = Aborting ? ioUnknown : fileType;
    } catch (const std::exception& e) {
        Fail(e.what());
        Params.FileType = ioUnknown;
    }
    Params.FileName = name;
}

void TOrnelIO::ParamsFromFile(const std::string& name) {
    Begin();
    // With the check on, the detected format must also be the one the registry gives for the
    // file's extension, otherwise the result is unknown.
    const TIOFileType t = FindFileFormat(name, true);
    if (t == ioUnknown) {
        Params.FileType = ioUnknown;
        Fail("the file is not in a format that can be read");
        return;
    }
    ParamsFromFileFormat(name, t);
}

void TOrnelIO::ParamsFromStreamFormat(TStream& stream, TIOFileType fileType) {
    Begin();
    try {
        RunRead(stream, fileType, false, true, 0);
        Params.FileType = Aborting ? ioUnknown : fileType;
    } catch (const std::exception& e) {
        Fail(e.what());
        Params.FileType = ioUnknown;
    }
}

void TOrnelIO::ParamsFromStream(TStream& stream) {
    Begin();
    const TIOFileType t = FindStreamFormat(stream);
    if (t == ioUnknown) {
        Params.FileType = ioUnknown;
        Fail("the data are not in a format that can be read");
        return;
    }
    ParamsFromStreamFormat(stream, t);
}

// ---- saves -----------------------------------------------------------------------------

void TOrnelIO::SaveToFile(const std::string& name) {
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to save" : "no file name was given");
        return;
    }
    // The built-in save table first; then the registry, whose entry must have a writer.
    const TOXFormatDescriptor* d = OXFormatForSaveExtension(OXLowerExt(name));
    TIOFileType t = d ? d->FileType : ioUnknown;
    if (t == ioUnknown) {
        auto info = OXFileFormatGetInfo2(OXLowerExt(name));
        if (!info || !info->WriteFunction) {
            Fail("no writer for files with the extension \"" + OXLowerExt(name) + "\"");
            return;
        }
        t = info->FileType;
    }
    SaveToFileFormat(name, t);
}

void TOrnelIO::SaveToFileFormat(const std::string& name, TIOFileType fileType) {
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to save" : "no file name was given");
        return;
    }
    try {
        // The callback's false tells OXSafeWriteFile to give up rather than replace the file.
        const bool replaced = OXSafeWriteFile(name, [&](TStream& s) {
            RunWrite(s, fileType, false);
            return !Aborting.load();
        });
        // errno explains the failure only when the write itself did not already set Aborting with
        // its own reason.
        if (!replaced && !Aborting) Fail("\"" + name + "\" could not be replaced: " + std::strerror(errno));
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
    // The record names the file only after a successful save.
    if (!Aborting) {
        Params.FileName = name;
        Params.FileType = fileType;
    }
}

void TOrnelIO::SaveToStream(TStream& stream, TIOFileType fileType) {
    Begin();
    if (!target_) {
        Fail("there is no image to save");
        return;
    }
    try {
        // true makes RunWrite add the stream header when headers are enabled.
        RunWrite(stream, fileType, true);
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
    if (!Aborting) {
        Params.FileName.clear();
        Params.FileType = fileType;
    }
}

// ---- IPTC injection ---------------------------------------------------------------------

bool TOrnelIO::InjectJpegIPTCStream(TStream& source, TStream& destination) {
    Begin();
    // The records injected are those currently in Params.
    if (!OXJpegInjectIPTC(source, destination, Params.IPTC_Info)) {
        Fail("the IPTC records could not be written into the JPEG data (not a JPEG, or more than one segment holds)");
        return false;
    }
    return true;
}

bool TOrnelIO::InjectJpegIPTC(const std::string& name) {
    Begin();
    try {
        // The new file is built in memory and replaces the old one only when complete.
        TMemoryStream rewritten;
        {
            // The source is closed at the end of this block, before the same name is replaced.
            TFileStream f(name, fmOpenRead);
            if (!OXJpegInjectIPTC(f, rewritten, Params.IPTC_Info)) {
                Fail("the IPTC records could not be written into \"" + name +
                     "\" (not a JPEG, or more than one segment holds)");
                return false;
            }
        }
        const bool ok = OXSafeWriteFile(name, [&](TStream& s) {
            const std::vector<std::uint8_t>& bytes = rewritten.Bytes();
            SafeStreamWrite(s, Aborting, bytes.data(), std::int64_t(bytes.size()));
            return !Aborting.load();
        });
        if (!ok) Fail("\"" + name + "\" could not be replaced");
        return ok;
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
}

// ---- GIF files ---------------------------------------------------------------------------

// The background follows the file (the GIF descriptor's BackgroundAfterLoad).
void TOrnelIO::LoadFromFileGif(const std::string& name) { LoadFromFileFormat(name, ioGIF); }

void TOrnelIO::LoadFromStreamGif(TStream& s) { LoadFromStreamFormat(s, ioGIF); }

bool TOrnelIO::BeginInsert() {
    Begin();
    // An empty bitmap is refused before any conversion or file access.
    if (!target_ || target_->Empty()) {
        Fail("there is no image to insert");
        return false;
    }
    PrepareForSave();
    return true;
}

bool TOrnelIO::InsertDone(const TProgressRec& rec, const char* failure) {
    warnings_ = rec.Warnings;
    // The fallback text covers a stop that left no reason.
    if (Aborting || !rec.AbortReason.empty()) {
        Fail(rec.AbortReason.empty() ? failure : rec.AbortReason);
        return false;
    }
    return true;
}

int TOrnelIO::InsertToFileGif(const std::string& name) {
    if (!BeginInsert()) return 0;
    TProgressRec rec = MakeProgress();
    try {
        // Example: GIF_WinWidth 100, an 80-pixel frame at GIF_XPos 40 gives 120.
        Params.GIF_WinWidth = std::max(Params.GIF_WinWidth, target_->Width() + Params.GIF_XPos);
        Params.GIF_WinHeight = std::max(Params.GIF_WinHeight, target_->Height() + Params.GIF_YPos);
        // The logical screen never shrinks below the file's own.
        int screenW = Params.GIF_WinWidth, screenH = Params.GIF_WinHeight;
        {
            // Opening throws when the file is missing, which is failed and rethrown below.
            TFileStream f(name, fmOpenRead);
            TGIFFileInfo info;
            // When the file's info cannot be read, the screen size from the record is used.
            if (GIFReadInfo(f, info, false)) {
                screenW = std::max(screenW, info.ScreenWidth);
                screenH = std::max(screenH, info.ScreenHeight);
            }
        }
        const int count = _InsertGifIm(name, *target_, Params, rec);
        if (!InsertDone(rec, "the frame was not inserted")) return 0;
        // On failure here the frame is already in the file, so the count is still returned with
        // Aborting set.
        if (!_GifMakeAnimate(name, 0, screenW, screenH)) {
            Fail("the frame was inserted, but \"" + name + "\" could not be made to loop");
            return count;
        }
        return count;
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
}

int TOrnelIO::InsertToFileTIFF(const std::string& name) {
    if (!BeginInsert()) return 0;
    TProgressRec rec = MakeProgress();
    // Unlike the GIF insert, exceptions end here as a failure and a 0 result.
    try {
        const int count = _InsertTIFFIm(name, *target_, Params, rec);
        return InsertDone(rec, "the page was not inserted") ? count : 0;
    } catch (const std::exception& e) {
        Fail(e.what());
        return 0;
    }
}

int EnumTIFFIm(const std::string& name) { return _EnumTIFFIm(name); }

int DeleteTIFFIm(const std::string& name, int index) { return _DeleteTIFFIm(name, index); }

int EnumGifIm(const std::string& name) {
    try {
        TFileStream f(name, fmOpenRead);
        TGIFFileInfo info;
        // 0 both when the file cannot be opened and when it is not readable as GIF.
        return GIFReadInfo(f, info, false) ? info.FrameCount : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int DeleteGifIm(const std::string& name, int index) { return _DeleteGifIm(name, index, true); }

bool CheckAniGif(const std::string& name) {
    try {
        return _CheckGifAnimate(name);
    } catch (const std::exception&) {
        return false;
    }
}

void TOrnelIO::Clear() {
    if (!target_ || target_->Empty()) return;
    TCanvas& c = target_->Canvas();
    // The brush is restored afterwards so later drawing on the canvas is unaffected.
    const TBrush old = c.Brush;
    c.Brush.Color = GetBackground();
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, target_->Width(), target_->Height()));
    c.Brush = old;
    UpdateTarget();
}

// ---- detection ----------------------------------------------------------------------------

TIOFileType FindStreamFormat(TStream& stream) {
    const std::int64_t p = stream.GetPosition();
    TIOFileType result = ioUnknown;
    try {
        // Registry detectors run first, in list order and each from the same start, so an added
        // detector can claim data before the built-in tests.
        for (const auto& info : OXFileFormatList()) {
            if (!info.TryFunction) continue;
            stream.SetPosition(p);
            if (info.TryFunction(stream)) {
                result = info.FileType;
                break;
            }
        }
        if (result == ioUnknown) {
            // The built-in tests look at a bounded prefix only, so detection
            // costs the same on any input (a device, a huge file).
            std::vector<std::uint8_t> buffer;
            stream.SetPosition(p);
            const TOXProbe probe = OXReadProbe(stream, buffer, OXDetectionPrefix());
            // The built-in tests run in a fixed order and the first match wins.
            for (const TOXDetectStep& step : OXDetectionOrder())
                if (OXDetectStepMatches(step, probe)) {
                    result = step.Format->FileType;
                    break;
                }
        }
    } catch (const std::exception&) {
        // A detector that fails ends the search with what was found so far.
    }
    try {
        // The position is restored on every path; a failing restore is ignored.
        stream.SetPosition(p);
    } catch (const std::exception&) {}
    return result;
}

TIOFileType FindFileFormat(const std::string& fileName, bool verifyExtension) {
    try {
        // Any failure to open or read yields ioUnknown rather than an exception.
        TFileStream f(fileName, fmOpenRead);
        const TIOFileType t = FindStreamFormat(f);
        if (verifyExtension && t != ioUnknown) {
            auto info = OXFileFormatGetInfo2(OXLowerExt(fileName));
            if (!info || info->FileType != t) return ioUnknown;
        }
        return t;
    } catch (const std::exception&) {
        return ioUnknown;
    }
}

// ---- the background loader ------------------------------------------------------------------

TOXIOThread::TOXIOThread(TOrnelIO& owner, const std::string& fileName)
    : owner_(owner),
      fileName_(fileName),
      bitmap_(std::make_unique<TBitmap>()),
      io_(std::make_unique<TOrnelIO>()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    // The load runs on its own component and bitmap with the owner's settings, so the owner's
    // image is untouched until the hand-over.
    io_->AssignParams(owner);
    io_->SetReadIndex(owner.GetReadIndex());
    io_->SetAttachedBitmap(bitmap_.get());
    // A stop request survives the start of the load (which clears Aborting):
    // the codec's next progress step turns it into Aborting.
    io_->OnProgress = [this](TObject*, int) {
        // Begin inside LoadFromFile clears Aborting, so a stop request made before it is turned
        // back into Aborting here.
        if (terminated_) io_->Aborting = true;
    };
}

TOXIOThread::~TOXIOThread() {
    *alive_ = false;  // a hand-over still queued is dropped
    Terminate();
    // Joined before the members go, since Execute uses io_ and bitmap_.
    if (thread_.joinable()) thread_.join();
    finished_ = true;
}

void TOXIOThread::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TOXIOThread::Terminate() {
    // Both flags are set: Aborting stops a running codec, terminated_ survives the load's Begin.
    terminated_ = true;
    io_->Aborting = true;
}

void TOXIOThread::WaitFor() {
    // Only waits; the hand-over still arrives through the main thread's queue.
    if (thread_.joinable()) thread_.join();
}

void TOXIOThread::Execute() {
    try {
        // No exception may leave the thread function, so host errors become the reason.
        if (!terminated_) io_->LoadFromFile(fileName_);
    } catch (const std::exception& e) {
        io_->Fail(e.what());
    }
    if (terminated_) io_->Fail("the load was stopped");
    aborted_ = io_->Aborting.load();
    // The copied pointer keeps the flag alive even if this object is destroyed before the queued
    // task runs.
    auto alive = alive_;
    OXPostToMainThread([this, alive] {
        if (*alive) HandOver();
    });
}

void TOXIOThread::HandOver() {
    // Everything this object hands over is settled before the owner repaints:
    // a repaint handler may destroy this object.
    TOrnelIO& owner = owner_;
    // Runs on the main thread; the worker has finished writing aborted_.
    const bool aborted = aborted_.load();
    bool repaint = false;
    if (!aborted) {
        // Parameters and pixels are copied only after a successful load.
        owner.AssignParams(*io_);
        if (TBitmap* t = owner.GetBitmap()) {
            OXCopyBitmap(*bitmap_, *t);
            repaint = true;
        }
    }
    // The owner learns how the load went; its image is untouched on failure.
    owner.abortReason_ = io_->AbortReason();
    owner.Aborting = aborted;
    // Marked finished before the repaint, which may destroy this object.
    finished_ = true;
    if (repaint) owner.UpdateTarget();
}

}  // namespace ornel
