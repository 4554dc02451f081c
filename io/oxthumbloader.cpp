/*
 * Loads images for a grid of thumbnails on a small pool of worker threads. Callers queue jobs with
 * Enqueue, reorder them with Promote or drop them with Cancel; each worker takes the front job,
 * runs OXLoadGridImage with its own TOrnelIO and hands the bitmap, or null on failure, to the
 * deliver callback outside the lock. OXLoadGridImage accepts only regular files, tries the desktop
 * thumbnail cache when the job allows, and otherwise decodes the file (an AVI's first frame, else
 * through TOrnelIO) and shrinks it to the job's box. The mutex m_ guards the queue, the running
 * count, the stop flag and the active I/O objects that the destructor aborts.
 */
#include "io/oxthumbloader_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "codecs/avi/avi.h"
#include "io/ornelio.h"
#include "io/oxthumbcache.h"
#include "proc/oxbmpcopy.h"

namespace ornel {
namespace {

// Relative names are joined to the working directory without resolving . or ..; if getcwd fails
// the name is returned unchanged.
std::string AbsolutePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    std::string cwd(4096, '\0');
    if (!::getcwd(cwd.data(), cwd.size())) return name;
    // Cuts the buffer at the NUL that getcwd wrote.
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return cwd + "/" + name;
}

// Reduces (never enlarges) an image to fit a square of `side` pixels, as the
// desktop cache keeps thumbnails.
void FitInto(const TBitmap& source, int side, TResampleFilter filter, TBitmap& out) {
    // An image already inside the square is only copied and converted to 24 bits, so 100 x 80
    // stays 100 x 80 for a side of 128.
    if (source.Width() <= side && source.Height() <= side) {
        out = source;
        if (out.PixelFormat() != pf24bit) out.SetPixelFormat(pf24bit);
        return;
    }
    OXMakeThumbnail(source, side, side, filter, out);
}

// A video's first frame stands for it.
bool DecodeVideo(const std::string& name, TBitmap& out, std::string& reason) {
    // Returns false only when the file is not AVI, so other decoders get their turn. A broken
    // video, or a file the stream cannot open, still returns true with out emptied and reason set,
    // which Decode reports as failure.
    try {
        TFileStream f(name, fmOpenRead);
        if (!OXIsAviStream(f)) return false;
        TOXAviReader r;
        if (!r.Open(f) || r.FrameCount() == 0 || !r.ReadFrame(0, out)) {
            reason = r.Reason().empty() ? "the video holds no frames" : r.Reason();
            out = TBitmap();
        }
    } catch (const std::exception& e) {
        reason = e.what();
        out = TBitmap();
    }
    return true;
}

// Loads into out through io, with scale, width and height passed as decoder parameters; background
// goes in as the job's colour and comes out as the one io reports after a good load. out is
// detached from io on every path, so io never keeps a pointer to it.
bool Decode(TOrnelIO& io, const std::string& name, TIOJPEGScale scale, int width, int height, TColor& background,
            TBitmap& out, std::string& reason) {
    if (DecodeVideo(name, out, reason)) return !out.Empty();
    io.SetAttachedBitmap(&out);
    io.SetBackground(background);
    io.Params.JPEG_Scale = scale;
    io.Params.Width = width;
    io.Params.Height = height;
    try {
        io.LoadFromFile(name);
    } catch (const std::exception& e) {
        reason = e.what();
        io.SetAttachedBitmap(nullptr);
        return false;
    }
    io.SetAttachedBitmap(nullptr);
    // Aborting is set by the loader's destructor; a load cut short counts as failure even if some
    // pixels arrived.
    if (io.Aborting || out.Empty()) {
        reason = io.AbortReason().empty() ? "the image could not be read" : io.AbortReason();
        return false;
    }
    background = io.GetBackground();
    return true;
}

}  // namespace

// Sizes the result with OXMThumbSize, then picks the scaler: 1-bit sources go through their own
// filtered reducer into 24 bits, rfNone stretches in the source's format, and any other filter
// resamples in 24 bits, converting a copy first when needed. An empty source gives an empty out.
void OXMakeThumbnail(const TBitmap& source, int boxWidth, int boxHeight, TResampleFilter filter, TBitmap& out) {
    int tw = 1, th = 1;
    OXMThumbSize(source.Width(), source.Height(), boxWidth, boxHeight, tw, th);
    TBitmap result;
    if (source.Empty()) {
        out = TBitmap();
        return;
    }
    if (source.PixelFormat() == pf1bit) {
        result.Allocate(tw, th, pf24bit);
        _SubResample1bitFiltered(source, 0, 0, source.Width() - 1, source.Height() - 1, result);
    } else if (filter == rfNone) {
        result.Allocate(tw, th, source.PixelFormat());
        _OXBmpStretch(source, result);
    } else if (source.PixelFormat() == pf24bit) {
        result.Allocate(tw, th, pf24bit);
        _Resample(source, result, filter);
    } else {
        TBitmap colour = source;
        colour.SetPixelFormat(pf24bit);
        result.Allocate(tw, th, pf24bit);
        _Resample(colour, result, filter);
    }
    out = std::move(result);
}

bool OXLoadGridImage(TOrnelIO& io, const TOXGridLoadJob& job, TBitmap& out, TColor& background, std::string& reason) {
    background = job.Background;
    // Only regular files are read: a FIFO or a device would block the loader.
    struct stat st{};
    if (::stat(job.FileName.c_str(), &st) != 0) {
        reason = "the file cannot be opened";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    TOXThumbSize size = oxtsNormal;
    TOXDesktopThumbnails cache;
    // The cache is used only for desktop thumbnail jobs with a known root and a box of at most
    // 1024; a 300 x 200 box takes the x-large class (512).
    const bool useCache = job.Desktop && job.Store == oxtThumb && !cache.Root().empty() &&
                          TOXDesktopThumbnails::SizeFor(std::max(job.BoxWidth, job.BoxHeight), size);
    if (useCache) {
        const std::string path = AbsolutePath(job.FileName);
        TBitmap cached;
        if (cache.Lookup(path, size, cached, background)) {
            // The cached image is at most the class's side and is shrunk again to the job's exact
            // box.
            OXMakeThumbnail(cached, job.BoxWidth, job.BoxHeight, job.Filter, out);
            return true;
        }
        if (cache.HasFailure(path)) {
            reason = "the file could not be read before and has not changed";
            return false;
        }
        const int side = TOXDesktopThumbnails::SidePixels(size);
        TBitmap full;
        // Decoded at the class's side rather than the box, so the entry stored below has that
        // class's resolution.
        if (!Decode(io, job.FileName, ioJPEG_AUTOCALC, side, side, background, full, reason)) {
            // Recorded so that the next load of the unchanged file stops at HasFailure.
            cache.StoreFailure(path);
            return false;
        }
        TBitmap shared;
        FitInto(full, side, job.Filter, shared);
        // The result is ignored: a cache that cannot be written does not keep the thumbnail from
        // being returned.
        cache.Store(path, size, shared);
        OXMakeThumbnail(full, job.BoxWidth, job.BoxHeight, job.Filter, out);
        return true;
    }
    TBitmap full;
    const bool thumb = job.Store == oxtThumb;
    // Full-size jobs pass 0 x 0 and ask for the full JPEG size.
    if (!Decode(io, job.FileName, thumb ? ioJPEG_AUTOCALC : ioJPEG_FULLSIZE, thumb ? job.BoxWidth : 0,
                thumb ? job.BoxHeight : 0, background, full, reason))
        return false;
    if (thumb)
        OXMakeThumbnail(full, job.BoxWidth, job.BoxHeight, job.Filter, out);
    else
        out = std::move(full);
    return true;
}

TOXThumbLoader::TOXThumbLoader(Deliver deliver, int threads) : deliver_(std::move(deliver)) {
    // Between 1 and 8 workers, whatever was asked.
    threads = std::clamp(threads, 1, 8);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

// Clears the queued jobs and flags each running load to abort, then wakes and joins every worker;
// a worker that finishes after stop_ is set returns without delivering.
TOXThumbLoader::~TOXThumbLoader() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        queue_.clear();
        for (TOrnelIO* io : active_) io->Aborting = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void TOXThumbLoader::Enqueue(TOXGridLoadJob job, bool urgent) {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Urgent jobs go ahead of everything already queued.
        if (urgent)
            queue_.push_front(std::move(job));
        else
            queue_.push_back(std::move(job));
    }
    cv_.notify_one();
}

// Moves the named jobs to the front in the order listed; serials not in the queue, such as running
// jobs, are skipped. For a queue A B C D and serials D, B, the result is D B A C.
void TOXThumbLoader::Promote(const std::vector<std::uint64_t>& serials) {
    std::lock_guard<std::mutex> lock(m_);
    std::deque<TOXGridLoadJob> front;
    for (std::uint64_t s : serials) {
        auto it = std::find_if(queue_.begin(), queue_.end(), [&](const TOXGridLoadJob& j) { return j.Serial == s; });
        if (it == queue_.end()) continue;
        front.push_back(std::move(*it));
        queue_.erase(it);
    }
    queue_.insert(queue_.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
}

// Only a queued job can be dropped; one already running still delivers.
void TOXThumbLoader::Cancel(std::uint64_t serial) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const TOXGridLoadJob& j) { return j.Serial == serial; });
    if (it != queue_.end()) queue_.erase(it);
}

int TOXThumbLoader::Pending() const {
    std::lock_guard<std::mutex> lock(m_);
    // running_ is lowered only after deliver_ returns, so 0 here means the last delivery has
    // finished.
    return int(queue_.size()) + running_;
}

void TOXThumbLoader::Run() {
    // One I/O component per worker, reused for every job it runs.
    TOrnelIO io;
    for (;;) {
        TOXGridLoadJob job;
        {
            std::unique_lock<std::mutex> lock(m_);
            // Stop takes precedence over remaining work.
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            // Reset and registered under the lock, so the destructor either sees this io and
            // aborts it or has already set stop_ and the worker returns here.
            io.Aborting = false;
            active_.push_back(&io);
        }
        auto bitmap = std::make_shared<TBitmap>();
        TColor background = job.Background;
        std::string reason;
        bool ok = false;
        try {
            ok = OXLoadGridImage(io, job, *bitmap, background, reason);
        } catch (...) {
            ok = false;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            // Removed before delivery, so the destructor never touches io once its load has ended.
            active_.erase(std::find(active_.begin(), active_.end(), &io));
            if (stop_) {
                --running_;
                return;
            }
        }
        // Called without the lock, so the callback may call Enqueue or Cancel; running_ stays
        // counted until it returns.
        deliver_(job.Serial, ok ? bitmap : nullptr, !ok, background);
        std::lock_guard<std::mutex> lock(m_);
        --running_;
    }
}

}  // namespace ornel
