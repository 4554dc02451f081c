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
#include "io/codectable.h"
#include "io/formatreg.h"
#include "proc/oxbmpcopy.h"

namespace ornel {

namespace {

std::string LowerExt(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = name.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Built-in extension tables of the loader and the saver.
TIOFileType LoadTypeForExt(const std::string& e) {
    if (e == "jpg" || e == "jpeg" || e == "jpe") return ioJPEG;
    if (e == "png") return ioPNG;
    if (e == "tif" || e == "tiff") return ioTIFF;
    if (e == "pcx") return ioPCX;
    if (e == "gif") return ioGIF;
    if (e == "wmf") return ioWMF;
    if (e == "emf") return ioEMF;
    if (e == "bmp" || e == "dib" || e == "rle") return ioBMP;
    if (e == "cur") return ioCUR;
    if (e == "ico") return ioICO;
    if (e == "tga" || e == "targa" || e == "vda" || e == "icb" || e == "vst" || e == "win") return ioTGA;
    if (e == "pxm" || e == "ppm" || e == "pgm" || e == "pbm") return ioPXM;
    return ioUnknown;
}

TIOFileType SaveTypeForExt(const std::string& e) {
    if (e == "jpg" || e == "jpeg") return ioJPEG;
    if (e == "pcx") return ioPCX;
    if (e == "gif") return ioGIF;
    if (e == "tif" || e == "tiff") return ioTIFF;
    if (e == "png") return ioPNG;
    if (e == "bmp") return ioBMP;
    if (e == "tga") return ioTGA;
    if (e == "pxm" || e == "pbm" || e == "pgm" || e == "ppm") return ioPXM;
    return ioUnknown;
}

bool IsBuiltinCode(TIOFileType t) { return t >= ioTIFF && t <= ioPXM; }

std::string FormatName(TIOFileType t) {
    auto info = OXFileFormatGetInfo(t);
    return info ? info->FullName : "format " + std::to_string(t);
}

}  // namespace

TOrnelIO::TOrnelIO(TComponent* owner) : TOXImageClient(owner), Params(this) { Params.SetDefaultParams(); }

TOrnelIO::~TOrnelIO() = default;

// ---- the frame ----------------------------------------------------------------------

void TOrnelIO::Begin() {
    Aborting = false;
    abortReason_.clear();
    warnings_.clear();
}

void TOrnelIO::Fail(const std::string& reason) {
    if (abortReason_.empty()) abortReason_ = reason;
    Aborting = true;
}

TProgressRec TOrnelIO::MakeProgress() {
    TProgressRec rec;
    rec.OnProgress = OnProgress;
    rec.Sender = this;
    rec.Aborting = &Aborting;
    return rec;
}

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

void TOrnelIO::PrepareForSave() {
    if (target_ && target_->PixelFormat() != pf1bit && target_->PixelFormat() != pf24bit)
        target_->SetPixelFormat(pf24bit);
}

void TOrnelIO::RunRead(TStream& stream, TIOFileType fileType, bool fromFile, bool preview, std::int64_t blockSize) {
    TProgressRec rec = MakeProgress();
    if (preview) rec.OnProgress = nullptr;
    TBitmap scratch;
    TBitmap& bmp = preview ? scratch : *target_;
    if (IsBuiltinCode(fileType)) {
        const TOXBuiltinCodec* codec = OXBuiltinCodec(fileType);
        if (!codec || !codec->Read) {
            Fail("no reader for " + FormatName(fileType) + " files");
            return;
        }
        codec->Read(stream, bmp, Params, preview, rec, blockSize);
        if (!preview && (fromFile ? codec->ViewDpiOnFileLoad : codec->ViewDpiOnStreamLoad)) ViewDpi();
    } else {
        auto info = OXFileFormatGetInfo(fileType);
        if (!info || !info->ReadFunction) {
            Fail("no reader for " + FormatName(fileType) + " files");
            return;
        }
        info->ReadFunction(stream, bmp, Params, preview, rec);
        if (!preview) ViewDpi();
    }
    warnings_ = rec.Warnings;
    if (!rec.AbortReason.empty()) Fail(rec.AbortReason);
    else if (Aborting) Fail("the read was stopped");
}

void TOrnelIO::RunWrite(TStream& stream, TIOFileType fileType) {
    TProgressRec rec = MakeProgress();
    PrepareForSave();
    if (IsBuiltinCode(fileType)) {
        const TOXBuiltinCodec* codec = OXBuiltinCodec(fileType);
        if (!codec || !codec->Write) {
            Fail("no writer for " + FormatName(fileType) + " files");
            return;
        }
        codec->Write(stream, *target_, Params, rec);
    } else {
        auto info = OXFileFormatGetInfo(fileType);
        if (!info || !info->WriteFunction) {
            Fail("no writer for " + FormatName(fileType) + " files");
            return;
        }
        info->WriteFunction(stream, *target_, Params, rec);
    }
    warnings_ = rec.Warnings;
    if (!rec.AbortReason.empty()) Fail(rec.AbortReason);
    else if (Aborting) Fail("the write failed or was stopped (disk full?)");
}

// ---- loads ---------------------------------------------------------------------------

void TOrnelIO::LoadFromFile(const std::string& name) {
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to load into" : "no file name was given");
        return;
    }
    const TIOFileType t = LoadTypeForExt(LowerExt(name));
    if (t != ioUnknown) {
        LoadFromFileFormat(name, t);
        return;
    }
    // Not a built-in extension: the registry decides.
    Params.FileName.clear();
    Params.FileType = ioUnknown;
    Params.IPTC_Info.Clear();
    Params.JPEG_MarkerList.Clear();
    auto info = OXFileFormatGetInfo2(LowerExt(name));
    if (!info || !info->ReadFunction) {
        Fail("no reader for files with the extension \"" + LowerExt(name) + "\"");
        return;
    }
    LoadFromFileFormat(name, info->FileType);
}

void TOrnelIO::LoadFromFileFormat(const std::string& name, TIOFileType fileType) {
    Begin();
    if (!target_ || name.empty()) {
        Fail(!target_ ? "there is no image to load into" : "no file name was given");
        return;
    }
    Params.IPTC_Info.Clear();
    Params.JPEG_MarkerList.Clear();
    try {
        TFileStream f(name, fmOpenRead);
        // A BMP reader bounds its compressed data by the file size.
        RunRead(f, fileType, true, false, f.GetSize());
    } catch (const std::exception& e) {
        // Host errors (a missing file, no memory) reach the caller, with Aborting set.
        Fail(e.what());
        throw;
    }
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
    Params.FileName.clear();
    Params.FileType = fileType;
    UpdateTarget();
}

void TOrnelIO::LoadFromStream(TStream& stream) {
    Begin();
    const TIOFileType t = FindStreamFormat(stream);
    if (t == ioUnknown) {
        Fail("the data are not in a format that can be read");
        return;
    }
    LoadFromStreamFormat(stream, t);
}

void TOrnelIO::ParamsFromFileFormat(const std::string& name, TIOFileType fileType) {
    Begin();
    try {
        TFileStream f(name, fmOpenRead);
        RunRead(f, fileType, true, true, f.GetSize());
        Params.FileType = Aborting ? ioUnknown : fileType;
    } catch (const std::exception& e) {
        Fail(e.what());
        Params.FileType = ioUnknown;
    }
    Params.FileName = name;
}

void TOrnelIO::ParamsFromFile(const std::string& name) {
    Begin();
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
    TIOFileType t = SaveTypeForExt(LowerExt(name));
    if (t == ioUnknown) {
        auto info = OXFileFormatGetInfo2(LowerExt(name));
        if (!info || !info->WriteFunction) {
            Fail("no writer for files with the extension \"" + LowerExt(name) + "\"");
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
        const bool replaced = OXSafeWriteFile(name, [&](TStream& s) {
            RunWrite(s, fileType);
            return !Aborting.load();
        });
        if (!replaced && !Aborting) Fail("\"" + name + "\" could not be replaced: " + std::strerror(errno));
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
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
        RunWrite(stream, fileType);
    } catch (const std::exception& e) {
        Fail(e.what());
        throw;
    }
    if (!Aborting) {
        Params.FileName.clear();
        Params.FileType = fileType;
    }
}

void TOrnelIO::Clear() {
    if (!target_ || target_->Empty()) return;
    TCanvas& c = target_->Canvas();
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
        for (const auto& info : OXFileFormatList()) {
            if (!info.TryFunction) continue;
            stream.SetPosition(p);
            if (info.TryFunction(stream)) {
                result = info.FileType;
                break;
            }
        }
        if (result == ioUnknown) {
            // The bytes after the current position decide, not the whole stream's size.
            const std::int64_t s = stream.GetSize() - p;
            std::uint8_t h[16] = {};
            stream.SetPosition(p);
            const std::int64_t got = stream.Read(h, sizeof h);
            stream.SetPosition(p);
            auto text = [&](const char* sig, int maxLen) {
                // The first bytes as a zero-terminated text of at most maxLen characters.
                std::string t;
                for (int i = 0; i < maxLen && i < got && h[i]; ++i) t += char(h[i]);
                return t == sig;
            };
            const std::uint16_t w0 = std::uint16_t(h[0] | (h[1] << 8));
            auto tryCodec = [&](TIOFileType t) {
                const TOXBuiltinCodec* c = OXBuiltinCodec(t);
                if (!c || !c->Try) return false;
                stream.SetPosition(p);
                const bool ok = c->Try(stream);
                stream.SetPosition(p);
                return ok;
            };
            if (tryCodec(ioJPEG)) result = ioJPEG;
            else if (s > 12 && text("JFIF", 5)) result = ioJPEG;
            else if (s > 13 && got >= 3 && h[0] == 'G' && h[1] == 'I' && h[2] == 'F') result = ioGIF;
            else if (s > 12 && text("PCX2", 5)) result = ioPCX;
            else if (s > 4 && text("PCX", 4)) result = ioPCX;
            else if (s > 14 && w0 == 19778) result = ioBMP;
            else if (s > 128 && h[0] == 10 && h[1] <= 5) result = ioPCX;
            else if (s > 12 && text("TIFF", 5)) result = ioTIFF;
            else if (s > 8 && (w0 == 18761 || w0 == 19789)) result = ioTIFF;
            else if (s > 8 && tryCodec(ioPNG)) result = ioPNG;
            else if (tryCodec(ioICO)) result = ioICO;
            else if (tryCodec(ioCUR)) result = ioCUR;
            else if (tryCodec(ioTGA)) result = ioTGA;
            else if (tryCodec(ioPXM)) result = ioPXM;
        }
    } catch (const std::exception&) {
        // A detector that fails ends the search with what was found so far.
    }
    try {
        stream.SetPosition(p);
    } catch (const std::exception&) {
    }
    return result;
}

TIOFileType FindFileFormat(const std::string& fileName, bool verifyExtension) {
    try {
        TFileStream f(fileName, fmOpenRead);
        const TIOFileType t = FindStreamFormat(f);
        if (verifyExtension && t != ioUnknown) {
            auto info = OXFileFormatGetInfo2(LowerExt(fileName));
            if (!info || info->FileType != t) return ioUnknown;
        }
        return t;
    } catch (const std::exception&) {
        return ioUnknown;
    }
}

// ---- main-thread queue and the background loader --------------------------------------------

namespace {
std::mutex gQueueLock;
std::deque<std::function<void()>> gQueue;
}  // namespace

void OXPostToMainThread(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(gQueueLock);
    gQueue.push_back(std::move(fn));
}

int OXProcessMainThreadQueue() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(gQueueLock);
        batch.swap(gQueue);
    }
    for (auto& fn : batch) fn();
    return int(batch.size());
}

TOXIOThread::TOXIOThread(TOrnelIO& owner, const std::string& fileName)
    : owner_(owner), fileName_(fileName), bitmap_(std::make_unique<TBitmap>()),
      io_(std::make_unique<TOrnelIO>()), alive_(std::make_shared<std::atomic<bool>>(true)) {
    io_->AssignParams(owner);
    io_->SetAttachedBitmap(bitmap_.get());
    // A stop request survives the start of the load (which clears Aborting):
    // the codec's next progress step turns it into Aborting.
    io_->OnProgress = [this](TObject*, int) {
        if (terminated_) io_->Aborting = true;
    };
}

TOXIOThread::~TOXIOThread() {
    *alive_ = false;  // a hand-over still queued is dropped
    Terminate();
    if (thread_.joinable()) thread_.join();
    finished_ = true;
}

void TOXIOThread::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TOXIOThread::Terminate() {
    terminated_ = true;
    io_->Aborting = true;
}

void TOXIOThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void TOXIOThread::Execute() {
    try {
        if (!terminated_) io_->LoadFromFile(fileName_);
    } catch (const std::exception& e) {
        io_->Fail(e.what());
    }
    if (terminated_) io_->Fail("the load was stopped");
    aborted_ = io_->Aborting.load();
    auto alive = alive_;
    OXPostToMainThread([this, alive] {
        if (*alive) HandOver();
    });
}

void TOXIOThread::HandOver() {
    // Everything this object hands over is settled before the owner repaints:
    // a repaint handler may destroy this object.
    TOrnelIO& owner = owner_;
    const bool aborted = aborted_.load();
    bool repaint = false;
    if (!aborted) {
        owner.AssignParams(*io_);
        if (TBitmap* t = owner.GetBitmap()) {
            OXCopyBitmap(*bitmap_, *t);
            repaint = true;
        }
    }
    // The owner learns how the load went; its image is untouched on failure.
    owner.abortReason_ = io_->AbortReason();
    owner.Aborting = aborted;
    finished_ = true;
    if (repaint) owner.UpdateTarget();
}

}  // namespace ornel
