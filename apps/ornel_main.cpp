// ornel: the command-line tool of the library.
//
//   ornel info [--json] FILE...
//   ornel convert [--page N] [--set NAME=VALUE]... [--op NAME[:ARGS]]... INPUT OUTPUT
//   ornel convert -o DIR --to EXT [-j N] [options] INPUT...
//   ornel convert [options] INPUT OUTPUT-%03d.EXT      (one file per frame or page)
//   ornel convert --join [--delay MS] [options] INPUT... OUTPUT.gif|tif|avi
//   ornel print INPUT OUTPUT.pdf [options]
//
// "-" as INPUT reads standard input (format by content); "-" as OUTPUT, with
// --to EXT or written EXT:-, writes standard output.
//
// Exit status: 0 on success, 1 when a file cannot be read, processed or
// written (one line says which and why; a batch goes on with the next
// file), 2 for usage errors, which are all found before any input is read.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "apps/ornel_formats.h"
#include "apps/ornel_meta.h"
#include "apps/ornel_ops.h"
#include "apps/orientation.h"
#include "apps/ornel_print.h"
#include "apps/ornel_vect.h"
#include "apps/ornel_report.h"
#include "codecs/bmpfilt.h"
#include "io/ornelmio.h"
#include "io/oxmview.h"
#include "ornel/version.h"
#include "host/color.h"
#include "host/exceptions.h"
#include "host/limits.h"
#include "codecs/avi/avi.h"
#include "codecs/gif/gif.h"
#include "codecs/tiff/tiff.h"
#include "io/formatreg.h"
#include "io/ornelio.h"
#include "params/paramnames.h"

using namespace ornel;

namespace {

using Clock = std::chrono::steady_clock;

// ---- terminal output -------------------------------------------------------------------
// Every line on standard error goes through here, so a message never lands on
// a progress line: the progress line is cleared first.

std::mutex gOut;
// Set in main from whether standard error is a terminal. Progress bars and end-of-batch summaries
// are drawn only when it is set.
bool gTty = false;
std::size_t gLineLen = 0;  // length of the progress line on screen, 0 when none

// The caller must hold gOut. The progress line is overwritten with as many spaces as it had and
// the cursor returned to the start: a 20-character bar becomes \r, 20 spaces, \r.
void ClearLineLocked() {
    if (gLineLen) std::fprintf(stderr, "\r%*s\r", int(gLineLen), "");
    gLineLen = 0;
}

// No newline is written, so the next DrawLine or Say must clear this text first. That is why its
// length is kept in gLineLen.
void DrawLine(const std::string& text) {
    std::lock_guard<std::mutex> g(gOut);
    ClearLineLocked();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    gLineLen = text.size();
}

// The lock keeps lines from worker threads whole and keeps them from landing in the middle of a
// progress line.
void Say(const std::string& line) {
    std::lock_guard<std::mutex> g(gOut);
    ClearLineLocked();
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Prints "ornel: FILE: warning: WHAT". Warnings never change the exit status.
void Warn(const std::string& file, const std::string& what) { Say("ornel: " + file + ": warning: " + what); }

}  // namespace

namespace ornel::cli {

// Prints "ornel: FILE: WHY". Callers decide the exit status themselves.
void Fail(const std::string& file, const std::string& why) { Say("ornel: " + file + ": " + why); }

// Returns 2 so that callers can write return UsageError(...).
int UsageError(const std::string& line) {
    Say("ornel: " + line);
    return 2;
}

}  // namespace ornel::cli

namespace {

using ornel::cli::Fail;
using ornel::cli::UsageError;

// Redraws at most ten times a second; only on a terminal.
class Throttle {
public:
    // Locked because batch workers share one Throttle.
    bool Due() {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> g(m_);
        // The time is updated only when true is returned, so the 100 ms window runs from the last
        // redraw, not the last call.
        if (now - last_ < std::chrono::milliseconds(100)) return false;
        last_ = now;
        return true;
    }

private:
    std::mutex m_;
    Clock::time_point last_{};
};

// A progress bar of one file (single conversions only).
class ProgressBar {
public:
    explicit ProgressBar(std::string label) : label_(std::move(label)) {}
    // The line is cleared only if the bar was ever drawn, so a quick file leaves the terminal as
    // it was.
    ~ProgressBar() {
        if (drawn_) {
            std::lock_guard<std::mutex> g(gOut);
            ClearLineLocked();
        }
    }
    // Throttled calls return at once. The first call that draws marks the bar as drawn so that the
    // destructor clears it.
    void operator()(int per) {
        if (!gTty || !throttle_.Due()) return;
        drawn_ = true;
        // Only the bar length is clamped; the printed percentage is per as given. per 50 gives n =
        // 15: %.*s takes 15 '#' characters and %*s pads the other 15 with spaces.
        const int n = std::clamp(per, 0, 100) * 30 / 100;
        char buf[64];
        std::snprintf(buf, sizeof buf, " [%.*s%*s] %3d%%", n, "##############################", 30 - n, "", per);
        DrawLine(label_ + buf);
    }

private:
    std::string label_;
    Throttle throttle_;
    bool drawn_ = false;
};

// ---- options ------------------------------------------------------------------------------

struct Options {
    // -1 means no --page. It is passed as is to SetReadIndex and makes every page-specific check
    // in this file skip.
    int page = -1;
    // The NAME and VALUE pairs are kept in command-line order. Fields that steer reading are
    // applied before the read; all the pairs are applied to the record before writing.
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> ops;
    // A non-empty outDir selects batch mode. toExt names the batch extension and also the format
    // of a bare "-" output.
    std::string outDir, toExt;
    // The number of worker threads in a batch, capped at the number of inputs.
    int jobs = 1;
    // --animate: the delay between frames in milliseconds (−1: not building an animation).
    int animateMs = -1;
    // --join: every input's images into one multi-image OUTPUT, each shown for delayMs.
    bool join = false;
    // Stored per grid image as is and, for GIF records, rounded to hundredths: (delayMs + 5) / 10.
    int delayMs = 100;
    bool json = false, force = false, verbose = false;
    // --append: add the image as a new last page of an existing TIFF output.
    bool append = false;
    // --shrink N: the reduced JPEG decode (1 = full size).
    int shrink = 1;
    // --auto-orient: turn the pixels as the file's EXIF or TIFF orientation says.
    bool autoOrient = false;
    // --background RRGGBB: the page colour metafiles are drawn on.
    TColor metafileBackground = clWhite;
    // 4 << 30 bytes (4 GiB), the most that is buffered from standard input.
    std::int64_t maxInput = std::int64_t(4) << 30;
    // The positional arguments. For convert the last one is the output, except in batch mode where
    // all of them are inputs.
    std::vector<std::string> files;
};

// Only a dot after the last slash counts, so "dir.x/file" gives "" and "a.tar.gz" gives "gz".
std::string Ext(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot + 1);
}

// Gives the batch output name: "dir/photo.jpg" gives "photo". A name starting with its only dot,
// such as ".hidden", is kept whole because dot is 0.
std::string BaseNoExt(const std::string& name) {
    const auto slash = name.find_last_of('/');
    std::string b = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = b.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

// A whole decimal number within [lo, hi], nothing else (no sign tricks, no
// trailing letters, no overflow).
bool ParseInt(const std::string& s, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    // Only digits are accepted, so "+5", "-1", " 5" and "" are all refused.
    if (s.empty() || s.size() > 19) return false;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// An output "EXT:-" names standard output in that format.
bool IsStdout(const std::string& out, std::string& ext) {
    // "-" alone leaves ext untouched, so the caller falls back to --to. "png:-" sets ext to "png".
    // colon > 0 refuses ":-", and in "a:b:-" the text after the first colon is "b:-", so it is a
    // file name.
    if (out == "-") return true;
    const auto colon = out.find(':');
    if (colon != std::string::npos && colon > 0 && out.substr(colon + 1) == "-") {
        ext = out.substr(0, colon);
        return true;
    }
    return false;
}

// Text for JSON: quotes, backslashes and controls escaped; bytes that are not
// UTF-8 become U+FFFD.
using cli::JsonEscape;

// The default argument is evaluated at each call, so it reads the current global limit. Info
// passes the limit it saved before raising it.
std::string PixelLimitHint(std::int64_t limit = OXGetMaxPixels()) {
    return "the limit is " + std::to_string(limit) + " pixels; raise it with --max-pixels N or ORNEL_MAX_PIXELS=N";
}

// A reason with the way to raise the limit; the limit itself only when the
// reason does not give it already.
std::string WithPixelLimitHint(const std::string& why) {
    // When the reason already states the limit, only the way to raise it is appended.
    if (why.find("the limit is ") != std::string::npos)
        return why + " (raise it with --max-pixels N or ORNEL_MAX_PIXELS=N)";
    return why + " (" + PixelLimitHint() + ")";
}

// The product is taken in 64 bits so that large widths and heights do not overflow int. A zero or
// negative dimension is never over the limit.
bool OverPixelLimit(const TIOParamsVals& p, std::int64_t limit = OXGetMaxPixels()) {
    return p.Width > 0 && p.Height > 0 && std::int64_t(p.Width) * p.Height > limit;
}

// ---- signals ------------------------------------------------------------------------------

extern "C" void OnTerminate(int sig) {
    // After the temporaries are removed, the default action is restored and the signal raised
    // again, so the process still ends as that signal would end it.
    OXRemovePendingTemporaries();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// SIGINT, SIGTERM and SIGHUP all remove pending temporaries before the process dies.
void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    // No further signals are blocked while the handler runs.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    // Past the file-size limit a write then fails with EFBIG: the save stops,
    // removes its temporary and reports it, and a batch goes on.
    ::signal(SIGXFSZ, SIG_IGN);
}

// ---- input ----------------------------------------------------------------------------------

// Standard input read whole, once (several "-" inputs share it).
std::mutex gStdinLock;
// Set on the first call, so standard input is read at most once. Later calls just report the
// stored outcome.
bool gStdinRead = false;
// The first read's error, given again to every later "-" input.
std::string gStdinError;
// The whole of standard input. Readers copy it or rewind it; none of them consumes it.
TMemoryStream gStdin;

// Reads 64 KiB chunks until fread returns 0, then tells a read error from the end of input with
// ferror. An input that is empty or over the limit is also an error.
bool ReadStdin(const Options& o, std::string& error) {
    std::lock_guard<std::mutex> g(gStdinLock);
    if (!gStdinRead) {
        gStdinRead = true;
        std::vector<char> buf(1 << 16);
        for (;;) {
            const std::size_t n = std::fread(buf.data(), 1, buf.size(), stdin);
            if (n == 0) break;
            // Checked before writing, so the buffer never exceeds maxInput. With a limit of
            // 100000, the second 65536-byte chunk would make 131072 and stops the read.
            if (gStdin.GetSize() + std::int64_t(n) > o.maxInput) {
                gStdinError = "standard input holds more than " + std::to_string(o.maxInput) +
                              " bytes (raise the limit with --max-input N)";
                // What was read so far is dropped, so an input over the limit is never partly
                // decoded.
                gStdin.Clear();
                break;
            }
            gStdin.Write(buf.data(), std::int64_t(n));
        }
        if (gStdinError.empty() && std::ferror(stdin))
            gStdinError = std::string("cannot read standard input: ") + std::strerror(errno);
        if (gStdinError.empty() && gStdin.GetSize() == 0) gStdinError = "standard input is empty";
    }
    error = gStdinError;
    return error.empty();
}

// Why a name cannot be read as a file, or empty.
std::string NotAFile(const std::string& name) {
    // "-" always passes here; standard input is checked when it is read. A failed stat gives the
    // system's text, such as for a missing file.
    if (name == "-") return {};
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory, not an image file";
    return {};
}

// The record's fields that steer reading rather than writing: --set values
// for them are in the record before the read.
bool SteersReading(const std::string& field) {
    // Setting these fields after the read would change nothing about how the image was decoded.
    static const char* const names[] = {"JPEG_Scale",     "JPEG_DCTMethod", "Width",          "Height",
                                        "TIFF_ImageIndex", "GIF_ImageIndex", "ICO_ImageIndex", "CUR_ImageIndex"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return field == n; });
}

// Reads a file (by content, else by extension) or standard input (by content).
bool Read(TOrnelIO& io, const std::string& name, const Options& o) {
    for (const auto& [field, value] : o.sets) {
        std::string err;
        // Only fields that steer reading are set here; all the pairs are set again in ConvertOne
        // before writing.
        if (SteersReading(field) && !OXSetParamByName(io.Params, field, value, err)) {
            Fail(name == "-" ? "standard input" : name, err);
            return false;
        }
    }
    // Runs after the --set values, so --shrink wins over a --set JPEG_Scale. With --shrink 1,
    // JPEG_Scale stays as --set left it.
    if (o.shrink > 1) io.Params.JPEG_Scale = o.shrink == 2 ? ioJPEG_HALF : o.shrink == 4 ? ioJPEG_QUARTER : ioJPEG_EIGHTH;
    io.SetReadIndex(o.page);
    const std::string label = name == "-" ? "standard input" : name;
    // This check runs before the try block, so a missing file or a directory gets the stat message
    // rather than a reader's.
    if (const std::string why = NotAFile(name); !why.empty()) {
        Fail(label, why);
        return false;
    }
    try {
        if (name == "-") {
            std::string err;
            if (!ReadStdin(o, err)) {
                Fail(label, err);
                return false;
            }
            // Each read decodes its own copy of standard input, rewound to 0, so gStdin keeps its
            // full content for later readers such as the pixel-limit probe below.
            TMemoryStream copy;
            copy.Write(gStdin.Memory(), gStdin.GetSize());
            copy.SetPosition(0);
            io.LoadFromStream(copy);
        } else {
            // A known type is loaded through that format's reader; an unknown one falls back to
            // LoadFromFile.
            const TIOFileType t = FindFileFormat(name, false);
            // Metafiles are drawn on a page of their own colour (the
            // component's background, black by default, is no page colour).
            std::string ext = Ext(name);
            for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
            // A metafile is recognised by its detected type or, when content gives no type, by a
            // .wmf or .emf extension.
            const bool metafile = t == ioWMF || t == ioEMF || (t == ioUnknown && (ext == "wmf" || ext == "emf"));
            if (metafile) io.SetBackground(o.metafileBackground);
            if (t != ioUnknown)
                io.LoadFromFileFormat(name, t);
            else
                io.LoadFromFile(name);
        }
    } catch (const std::bad_alloc&) {
        Fail(label, "not enough memory to read the image");
        return false;
    } catch (const std::exception& e) {
        Fail(label, e.what());
        return false;
    }
    // The reader stops by setting Aborting rather than by throwing. Its reason is kept, with a
    // generic text when it gave none.
    if (io.Aborting) {
        std::string why = io.AbortReason().empty() ? "cannot be read" : io.AbortReason();
        // The header alone says whether the pixel limit was the reason.
        TOrnelIO probe;
        try {
            if (name == "-") {
                // gStdin is rewound because the probe reads it directly rather than a copy.
                gStdin.SetPosition(0);
                probe.ParamsFromStream(gStdin);
            } else {
                probe.ParamsFromFile(name);
            }
        } catch (const std::exception&) {}
        if (OverPixelLimit(probe.Params) || why.find("too large") != std::string::npos) why = WithPixelLimitHint(why);
        Fail(label, why);
        return false;
    }
    if (!io.GetBitmap() || io.GetBitmap()->Empty()) {
        // With --page, an empty result means that page is missing; without it, the file holds
        // nothing.
        Fail(label, o.page >= 0 ? "there is no page " + std::to_string(o.page) : "holds no image");
        return false;
    }
    // Page 0 of a single-image format is allowed. Any higher page is refused even when the reader
    // returned an image.
    if (o.page > 0 && !cli::IsMultiPage(io.Params.FileType)) {
        Fail(label, io.Params.GetFileTypeStr() + " files hold one image: there is no page " + std::to_string(o.page));
        return false;
    }
    // Warnings are printed only once the read has succeeded.
    for (const std::string& w : io.Warnings()) Warn(label, w);
    return true;
}

// ---- conversion ----------------------------------------------------------------------------

// Why an existing output may not be replaced, or empty.
std::string Unwritable(const std::string& out, const Options& o) {
    // --force skips every check here, including the directory check.
    if (o.force) return {};
    struct stat st {};
    // A missing output can always be written; stat failing means there is nothing to replace.
    if (::stat(out.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return "is a directory";
    // Refused when no write bit is set for anyone (mode & 0222) or when access denies this process
    // write access.
    if ((st.st_mode & 0222) == 0 || ::access(out.c_str(), W_OK) != 0)
        return "the file is read-only; --force replaces it";
    return {};
}

// Writes the image to `out` (or standard output); with `insertPage`, adds it
// as a page to the TIFF `out` instead.
bool Write(TOrnelIO& io, const std::string& out, const std::string& ext, bool toStdout, bool showProgress,
           bool insertPage = false) {
    const std::string label = toStdout ? "standard output" : out;
    try {
        // Standard output is written only after the whole image has been saved to memory, so an
        // aborted save puts nothing on it.
        if (toStdout) {
            cli::OutputFormat f;
            // The format type comes from the extension. CheckUsage has already refused extensions
            // without a writer.
            cli::OutputFormatOf(ext, f);
            TMemoryStream m;
            io.SaveToStream(m, f.type);
            if (!io.Aborting) {
                const auto& bytes = m.Bytes();
                // A short fwrite or a failed flush is reported with errno's text.
                if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
                    Fail(label, std::string("cannot be written: ") + std::strerror(errno));
                    return false;
                }
            }
        } else {
            ProgressBar bar(out);
            // The progress callback is a file-output feature only. It captures bar by reference
            // and is reset after the save, before bar goes out of scope.
            if (showProgress) io.OnProgress = [&](TObject*, int per) { bar(per); };
            if (insertPage)
                io.InsertToFileTIFF(out);
            else
                io.SaveToFile(out);
            io.OnProgress = nullptr;
        }
    } catch (const std::bad_alloc&) {
        Fail(label, "not enough memory to write the image");
        return false;
    } catch (const std::exception& e) {
        Fail(label, e.what());
        return false;
    }
    // Failures reported through Aborting are checked here, for both the standard-output and the
    // file paths.
    if (io.Aborting) {
        Fail(label, io.AbortReason().empty() ? "cannot be written" : io.AbortReason());
        return false;
    }
    for (const std::string& w : io.Warnings()) Warn(label, w);
    return true;
}

// Adds the image as the last page of the TIFF `out` (a new file when there is none yet).
bool Append(TOrnelIO& io, const std::string& out, const std::string& ext, bool showProgress) {
    struct stat st;
    // A missing output is simply written as a new file.
    if (::stat(out.c_str(), &st) != 0) return Write(io, out, ext, false, showProgress);
    // The existing output must be a TIFF file by its content, not just by name.
    if (FindFileFormat(out, false) != ioTIFF) {
        Fail(out, "is not a TIFF file (--append adds pages to TIFF files)");
        return false;
    }
    // The current page count becomes the insert index: a file with 3 pages gets the new one at
    // index 3, its last.
    io.Params.TIFF_ImageIndex = EnumTIFFIm(out);
    return Write(io, out, ext, false, showProgress, true);
}

// Applies the --op list to one image; false (after a line saying why) when one fails.
bool ApplyOps(TBitmap& bmp, const std::string& label, const Options& o) {
    // Operations run in the order given. The first failure stops the list, and the bitmap may
    // already have been changed by the ones before it.
    for (const std::string& op : o.ops) {
        std::string err;
        bool ok = false;
        try {
            ok = cli::ApplyOp(op, bmp, err);
        } catch (const std::bad_alloc&) {
            // The bad_alloc handler comes first, so running out of memory gets a short reason
            // instead of the library's text.
            err = "not enough memory";
        } catch (const std::exception& e) {
            err = e.what();
        }
        if (!ok) {
            // An operation that hit the pixel limit gets the hint on how to raise it.
            if (err.find("pixel limit") != std::string::npos) err = WithPixelLimitHint(err);
            Fail(label, "--op " + op + ": " + err);
            return false;
        }
    }
    return true;
}

// `reader`, when given, is the I/O component to read with: the pages of one
// file read through the same component share its frame table, so the file
// is walked once for all of them.
bool ConvertOne(const std::string& in, const std::string& outSpec, const Options& o, bool showProgress,
                TOrnelIO* reader = nullptr) {
    std::string ext;
    // The output extension comes from "-" plus --to, from "EXT:-", or from the output file's own
    // name.
    const bool toStdout = IsStdout(outSpec, ext);
    if (toStdout && ext.empty()) ext = o.toExt;
    if (!toStdout) ext = Ext(outSpec);
    const std::string label = in == "-" ? "standard input" : in;
    if (!toStdout) {
        // The output is checked before reading, so a refused output costs no decode.
        if (const std::string why = Unwritable(outSpec, o); !why.empty()) {
            Fail(outSpec, why);
            return false;
        }
    }
    TBitmap bmp;
    TOrnelIO own;
    TOrnelIO& io = reader ? *reader : own;
    // The component, which may be shared with Split, is attached to this call's local bitmap.
    // Split detaches it once the last call is done.
    io.SetAttachedBitmap(&bmp);
    {
        // The bar is scoped so that its line is cleared before any later message or the save's own
        // bar.
        ProgressBar bar(label);
        if (showProgress) io.OnProgress = [&](TObject*, int per) { bar(per); };
        if (!Read(io, in, o)) return false;
        io.OnProgress = nullptr;
    }
    // Kept to compare with the output format: only a change of format resets the depth below.
    const TIOFileType inType = io.Params.FileType;
    if (o.autoOrient) {
        // The pixels turned upright, and the kept EXIF segment saying so.
        if (const int value = FileOrientation(io.Params, in == "-" ? std::string() : in); value > 1) {
            bmp = Oriented(bmp, TOrientation::FromExif(value));
            // After the turn, the kept EXIF segment is set to say upright, so a viewer does not
            // turn the written picture a second time. The result is not needed.
            ResetExifOrientation(io.Params);
        }
    }
    if (!ApplyOps(bmp, label, o)) return false;
    // Another format starts from the bitmap's own depth; the same format
    // keeps the file's parameters; an extension that names a kind of map
    // (pbm, pgm, ppm) sets it. The user's --set values come last.
    cli::OutputFormat f;
    cli::OutputFormatOf(ext, f);
    // Another format starts from the bitmap's depth: a 1-bit TIFF written as PNG gets 1 bit and 1
    // sample, and anything else gets 8 bits and 3 samples.
    if (f.type != inType) {
        if (bmp.PixelFormat() == pf1bit)
            io.Params.BitsPerSample = 1, io.Params.SamplesPerPixel = 1;
        else
            io.Params.BitsPerSample = 8, io.Params.SamplesPerPixel = 3;
    }
    // An extension that names a kind of map overrides both values.
    if (f.bitsPerSample) io.Params.BitsPerSample = f.bitsPerSample, io.Params.SamplesPerPixel = f.samplesPerPixel;
    try {
        // Writers that need 24-bit input get a widened copy of 1-bit pixels.
        if (f.needs24 && bmp.PixelFormat() == pf1bit) bmp.SetPixelFormat(pf24bit);
    } catch (const std::exception& e) {
        Fail(label, e.what());
        return false;
    }
    // The user's values come last, so they override every default set above. Errors are reported
    // against the output.
    for (const auto& [name, value] : o.sets) {
        std::string err;
        if (!OXSetParamByName(io.Params, name, value, err)) {
            Fail(outSpec, err);
            return false;
        }
    }
    // With --append, writing goes through Append, which adds a page to an existing TIFF or creates
    // the file.
    if (o.append) return Append(io, outSpec, ext, showProgress);
    return Write(io, outSpec, ext, toStdout, showProgress);
}

// ---- info -------------------------------------------------------------------------------------

// The frames of a GIF file (or of standard input), read without decoding.
bool GifFrames(const std::string& name, TGIFFileInfo& info) {
    // Standard input is read from its shared buffer, rewound first. Any exception gives false, and
    // info then simply leaves out the frame details.
    try {
        if (name == "-") {
            gStdin.SetPosition(0);
            return GIFReadInfo(gStdin, info, true);
        }
        TFileStream f(name, fmOpenRead);
        return GIFReadInfo(f, info, true);
    } catch (const std::exception&) {
        return false;
    }
}

const char* DisposalName(int d) {
    // The four GIF disposal codes 0–3; codes 4–7 are reserved.
    static const char* names[] = {"unspecified", "keep", "restore background", "restore previous"};
    return d >= 0 && d < 4 ? names[d] : "reserved";
}

void PrintGifText(const TGIFFileInfo& g) {
    // Loops false means no loop block, and a LoopCount of 0 loops forever. The temporary string
    // behind .c_str() lives until the end of the printf call.
    std::printf("  logical screen %d x %d, %s\n", g.ScreenWidth, g.ScreenHeight,
                !g.Loops           ? "does not loop"
                : g.LoopCount == 0 ? "loops forever"
                                   : ("loops " + std::to_string(g.LoopCount) + " times").c_str());
    for (std::size_t i = 0; i < g.Frames.size(); ++i) {
        const TGIFFrameInfo& f = g.Frames[i];
        // GIF delays are stored in hundredths of a second, hence the factor 10 to give
        // milliseconds.
        std::printf("  frame %zu: %d x %d at (%d, %d), delay %d ms, disposal %s, %s%s\n", i, f.Width, f.Height, f.Left,
                    f.Top, f.Delay * 10, DisposalName(f.Disposal),
                    f.Transparent ? ("transparent index " + std::to_string(f.TransparentIndex)).c_str() : "opaque",
                    f.Interlaced ? ", interlaced" : "");
    }
    if (g.Truncated) std::printf("  the data end early\n");
}

void PrintGifJson(const TGIFFileInfo& g) {
    // Starts with ", " because it continues the object Info has opened, and Info closes it.
    std::printf(", \"screenWidth\": %d, \"screenHeight\": %d, \"loops\": %s, \"loopCount\": %d, \"frames\": [",
                g.ScreenWidth, g.ScreenHeight, g.Loops ? "true" : "false", g.LoopCount);
    for (std::size_t i = 0; i < g.Frames.size(); ++i) {
        const TGIFFrameInfo& f = g.Frames[i];
        std::printf(
            "%s{\"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d, \"delayMs\": %d, "
            "\"disposal\": %d, \"transparentIndex\": %s, \"interlaced\": %s}",
            i ? ", " : "", f.Left, f.Top, f.Width, f.Height, f.Delay * 10, f.Disposal,
            f.Transparent ? std::to_string(f.TransparentIndex).c_str() : "null", f.Interlaced ? "true" : "false");
    }
    std::printf("]");
}

// The pages of a TIFF file (or of standard input), read without decoding.
bool TiffPages(const std::string& name, TTIFFFileInfo& info) {
    try {
        if (name == "-") {
            gStdin.SetPosition(0);
            return TIFFReadInfo(gStdin, info);
        }
        TFileStream f(name, fmOpenRead);
        return TIFFReadInfo(f, info);
    } catch (const std::exception&) {
        return false;
    }
}

void PrintTiffText(const TTIFFFileInfo& t) {
    std::printf("  byte order %s\n", t.BigEndian ? "big-endian (MM)" : "little-endian (II)");
    for (std::size_t i = 0; i < t.Pages.size(); ++i) {
        const TTIFFPageInfo& p = t.Pages[i];
        // Planar 2 means samples stored in separate planes; it is shown only then.
        std::printf("  page %zu: %d x %d, %d bit%s x %d sample%s, %s, compression %s%s%s\n", i, p.Width, p.Height,
                    p.BitsPerSample, p.BitsPerSample == 1 ? "" : "s", p.SamplesPerPixel,
                    p.SamplesPerPixel == 1 ? "" : "s", TIFFPhotometricName(p.Photometric).c_str(),
                    TIFFCompressionName(p.Compression).c_str(), p.Tiled ? ", tiled" : "",
                    p.Planar == 2 ? ", planar" : "");
    }
}

void PrintTiffJson(const TTIFFFileInfo& t) {
    // Like the GIF JSON, this continues Info's open object.
    std::printf(", \"byteOrder\": \"%s\", \"tiffPages\": [", t.BigEndian ? "MM" : "II");
    for (std::size_t i = 0; i < t.Pages.size(); ++i) {
        const TTIFFPageInfo& p = t.Pages[i];
        std::printf(
            "%s{\"width\": %d, \"height\": %d, \"bitsPerSample\": %d, \"samplesPerPixel\": %d, "
            "\"photometric\": \"%s\", \"compression\": \"%s\", \"tiled\": %s, \"planar\": %s}",
            i ? ", " : "", p.Width, p.Height, p.BitsPerSample, p.SamplesPerPixel,
            JsonEscape(TIFFPhotometricName(p.Photometric)).c_str(),
            JsonEscape(TIFFCompressionName(p.Compression)).c_str(), p.Tiled ? "true" : "false",
            p.Planar == 2 ? "true" : "false");
    }
    std::printf("]");
}

// Frames per second, without trailing zeros ("25", "3.333").
std::string Fps(std::uint32_t rate, std::uint32_t scale) {
    char buf[64];
    // "%.3f" always leaves a digit before the point. Rate 25 with scale 1 gives "25.000", then
    // "25"; 10 / 3 gives "3.333"; "0.000" becomes "0".
    std::snprintf(buf, sizeof buf, "%.3f", scale ? double(rate) / scale : 0.0);
    std::string t = buf;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
}

// The streams of an AVI file, its frame count and rate. False when the
// file is not an AVI file (it is then described as an image); a file that
// starts as one but cannot be read fails here with the reader's reason.
bool AviInfo(const std::string& name, const std::string& label, const Options& o, bool& first, int& rc) {
    // true means the file was handled here, whether described or reported as failed; false lets
    // the image path describe the file. rc is set only on failure.
    std::unique_ptr<TFileStream> file;
    TStream* s = nullptr;
    try {
        if (name == "-") {
            std::string err;
            // A standard-input error returns false; the image path then reads standard input again
            // and reports the stored error.
            if (!ReadStdin(o, err)) return false;
            gStdin.SetPosition(0);
            s = &gStdin;
        } else {
            file = std::make_unique<TFileStream>(name, fmOpenRead);
            s = file.get();
        }
        if (!OXIsAviStream(*s)) return false;
    } catch (const std::exception&) {
        return false;  // the image path says why the file cannot be read
    }
    TOXAviReader r;
    // A file that starts as AVI but will not open is reported here. true keeps the image path from
    // describing it a second time.
    if (!r.Open(*s)) {
        Fail(label, r.Reason());
        rc = 1;
        return true;
    }
    const int v = r.VideoStream();
    // With no video stream, the zeroed default supplies the width, height and depth fields.
    const TOXAviStreamInfo none;
    const TOXAviStreamInfo& video = v >= 0 ? r.Streams()[std::size_t(v)] : none;
    if (o.json) {
        // first decides whether a comma and newline come before the object, keeping the JSON array
        // valid.
        std::printf(
            "%s\n  {\"file\": \"%s\", \"format\": \"AVI\", \"width\": %d, \"height\": %d, \"bitCount\": %d, "
            "\"frames\": %d, \"fps\": %s, \"scale\": %u, \"rate\": %u, \"frameDurationMs\": %d, \"codec\": %s, "
            "\"streams\": [",
            first ? "" : ",", JsonEscape(label).c_str(), video.Width, video.Height, video.BitCount, r.FrameCount(),
            Fps(r.Rate(), r.Scale()).c_str(), r.Scale(), r.Rate(), r.FrameDurationMs(),
            v >= 0 ? ("\"" + JsonEscape(OXAviCodecName(video.Compression)) + "\"").c_str() : "null");
        for (std::size_t i = 0; i < r.Streams().size(); ++i) {
            const TOXAviStreamInfo& st = r.Streams()[i];
            std::printf("%s{\"type\": \"%s\", \"handler\": \"%s\", ", i ? ", " : "", JsonEscape(st.Type).c_str(),
                        JsonEscape(st.Handler).c_str());
            if (st.Type == "vids")
                std::printf("\"codec\": \"%s\", \"width\": %d, \"height\": %d, \"bitCount\": %d, ",
                            JsonEscape(OXAviCodecName(st.Compression)).c_str(), st.Width, st.Height, st.BitCount);
            else if (st.Type == "auds")
                std::printf("\"formatTag\": %u, ", st.Compression);
            std::printf("\"scale\": %u, \"rate\": %u, \"length\": %lld, \"indexed\": %d}", st.Scale, st.Rate,
                        static_cast<long long>(st.Length), st.FramesIndexed);
        }
        std::printf("]}");
    } else {
        if (v >= 0)
            std::printf(
                "%s: AVI, %d x %d, %d bit%s, %d frame%s, %s fps (scale %u / rate %u), %d ms a frame, codec %s\n",
                label.c_str(), video.Width, video.Height, video.BitCount, video.BitCount == 1 ? "" : "s",
                r.FrameCount(), r.FrameCount() == 1 ? "" : "s", Fps(r.Rate(), r.Scale()).c_str(), r.Scale(), r.Rate(),
                r.FrameDurationMs(), OXAviCodecName(video.Compression).c_str());
        else
            std::printf("%s: AVI, no video stream\n", label.c_str());
        for (std::size_t i = 0; i < r.Streams().size(); ++i) {
            const TOXAviStreamInfo& st = r.Streams()[i];
            std::string what;
            if (st.Type == "vids")
                what = ", codec " + OXAviCodecName(st.Compression) + ", " + std::to_string(st.Width) + " x " +
                       std::to_string(st.Height) + ", " + std::to_string(st.BitCount) + " bits";
            else if (st.Type == "auds")
                what = ", format tag " + std::to_string(st.Compression);
            std::printf("  stream %zu: %s, handler %s%s, scale %u / rate %u, %d indexed (header: %lld)\n", i,
                        st.Type.c_str(), st.Handler.empty() ? "none" : st.Handler.c_str(), what.c_str(), st.Scale,
                        st.Rate, st.FramesIndexed, static_cast<long long>(st.Length));
        }
    }
    // Cleared only after something was printed, so a skipped file adds no comma.
    first = false;
    return true;
}

// Reads headers only. Each file's failure sets the status to 1 and moves on to the next file.
int Info(const Options& o) {
    // Headers are read without the pixel limit, so an image over it is
    // described (and marked) rather than refused; no pixels are read here.
    const std::int64_t limit = OXGetMaxPixels();
    // The global limit is raised so that the header readers do not refuse large images. The saved
    // value is still used to mark images over the limit and to print the hint.
    OXSetMaxPixels(INT64_MAX / 4);
    int rc = 0;
    if (o.json) std::printf("[");
    bool first = true;
    for (const std::string& name : o.files) {
        const std::string label = name == "-" ? "standard input" : name;
        if (const std::string why = NotAFile(name); !why.empty()) {
            Fail(label, why);
            rc = 1;
            continue;
        }
        // AVI files are tried first; anything else goes on as an image.
        if (AviInfo(name, label, o, first, rc)) continue;
        TOrnelIO io;
        TIOFileType t = ioUnknown;
        try {
            if (name == "-") {
                std::string err;
                if (!ReadStdin(o, err)) {
                    Fail(label, err);
                    rc = 1;
                    continue;
                }
                gStdin.SetPosition(0);
                // Standard input is recognised by content only. A file is recognised by content,
                // then by extension among the registered formats.
                t = FindStreamFormat(gStdin);
                if (t != ioUnknown) io.ParamsFromStreamFormat(gStdin, t);
            } else {
                t = FindFileFormat(name, false);
                if (t == ioUnknown) {
                    auto info = OXFileFormatGetInfo2(Ext(name));
                    if (info) t = info->FileType;
                }
                if (t != ioUnknown) io.ParamsFromFileFormat(name, t);
            }
        } catch (const std::exception& e) {
            Fail(label, e.what());
            rc = 1;
            continue;
        }
        // Both tests are needed: a type may be found while the header read still leaves the record
        // unknown.
        if (t == ioUnknown || io.Params.FileType == ioUnknown) {
            Fail(label, io.AbortReason().empty() ? "not an image in a known format" : io.AbortReason());
            rc = 1;
            continue;
        }
        const TIOParamsVals& p = io.Params;
        if (p.Width <= 0 || p.Height <= 0) {
            Fail(label, "the " + p.GetFileTypeStr() + " header gives no valid image size");
            rc = 1;
            continue;
        }
        // May reopen the file to count its images; see PageCount.
        const int pages = cli::PageCount(p, name);
        const bool over = OverPixelLimit(p, limit);
        TGIFFileInfo gif;
        // Frame and page details are printed only when the extra parse succeeds.
        const bool isGif = p.FileType == ioGIF && GifFrames(name, gif);
        TTIFFFileInfo tiff;
        const bool isTiff = p.FileType == ioTIFF && TiffPages(name, tiff);
        // A TIFF's orientation comes from its first parsed page, which also works for standard
        // input. Other formats use FileOrientation, which looks at the JPEG markers in the record.
        const int orientation = isTiff ? (tiff.Pages.empty() ? 0 : tiff.Pages.front().Orientation)
                                       : FileOrientation(p, name == "-" ? std::string() : name);
        if (o.json) {
            std::printf(
                "%s\n  {\"file\": \"%s\", \"format\": \"%s\", \"width\": %d, \"height\": %d, "
                "\"bitsPerSample\": %d, \"samplesPerPixel\": %d, \"dpiX\": %d, \"dpiY\": %d, \"pages\": %d, "
                "\"overPixelLimit\": %s",
                first ? "" : ",", JsonEscape(label).c_str(), JsonEscape(p.GetFileTypeStr()).c_str(), p.Width, p.Height,
                p.BitsPerSample, p.SamplesPerPixel, p.DpiX, p.DpiY, pages, over ? "true" : "false");
            if (isGif) PrintGifJson(gif);
            if (isTiff) PrintTiffJson(tiff);
            if (orientation > 0) std::printf(", \"orientation\": %d", orientation);
            // The metadata text continues the object and closes it.
            std::printf("%s}", cli::MetadataJson(p).c_str());
        } else {
            std::printf("%s: %s, %d x %d, %d bit%s x %d sample%s, %d x %d dpi, %d page%s%s\n", label.c_str(),
                        p.GetFileTypeStr().c_str(), p.Width, p.Height, p.BitsPerSample, p.BitsPerSample == 1 ? "" : "s",
                        p.SamplesPerPixel, p.SamplesPerPixel == 1 ? "" : "s", p.DpiX, p.DpiY, pages,
                        pages == 1 ? "" : "s",
                        over ? (", over the pixel limit (" + PixelLimitHint(limit) + ")").c_str() : "");
            if (orientation > 0) std::printf("  orientation %d (%s)\n", orientation, OrientationName(orientation).c_str());
            if (isGif) PrintGifText(gif);
            if (isTiff) PrintTiffText(tiff);
            std::fputs(cli::MetadataText(p).c_str(), stdout);
        }
        first = false;
    }
    // A newline comes before the closing bracket only if an object was printed, so nothing printed
    // gives "[]".
    if (o.json) std::printf("%s]\n", first ? "" : "\n");
    return rc;
}

// ---- convert ---------------------------------------------------------------------------------

// Builds OUTPUT.gif from the inputs: the first frame is written, each later
// one inserted after the last, and the file made to loop. The animation is
// built in a temporary file beside the output and renamed over it at the end.
int Animate(const Options& o) {
    const std::string out = o.files.back();
    if (const std::string why = Unwritable(out, o); !why.empty()) {
        Fail(out, why);
        return 1;
    }
    const auto slash = out.find_last_of('/');
    // The temporary sits in the output's directory, so the final rename stays on one file system.
    std::string tmp = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) + ".ornel-animate-XXXXXX";
    // mkstemp creates the file and fills in the XXXXXX. The descriptor is closed right away
    // because the GIF writer opens the file by name.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        Fail(out, std::string("cannot be created: ") + std::strerror(errno));
        return 1;
    }
    ::close(fd);
    bool ok = true;
    // Every file but the last is an input. A failure stops the loop early.
    for (std::size_t i = 0; ok && i + 1 < o.files.size(); ++i) {
        const std::string& in = o.files[i];
        TBitmap bmp;
        TOrnelIO io;
        io.SetAttachedBitmap(&bmp);
        if (!Read(io, in, o)) {
            ok = false;
            break;
        }
        for (const std::string& op : o.ops) {
            std::string err;
            bool applied = false;
            try {
                applied = cli::ApplyOp(op, bmp, err);
            } catch (const std::exception& e) {
                err = e.what();
            }
            if (!applied) {
                Fail(in, "--op " + op + ": " + err);
                ok = false;
            }
        }
        if (!ok) break;
        // Each frame is a palette image: 1 bit for 1-bit bitmaps, otherwise 8 bits with 1 sample.
        // It sits at the origin, without transparency or interlacing.
        io.Params.BitsPerSample = bmp.PixelFormat() == pf1bit ? 1 : 8;
        io.Params.SamplesPerPixel = 1;
        io.Params.GIF_XPos = io.Params.GIF_YPos = 0;
        io.Params.GIF_FlagTranspColor = false;
        io.Params.GIF_Interlaced = false;
        // Milliseconds are rounded to hundredths: 125 ms gives 13, 4 ms gives 0.
        io.Params.GIF_DelayTime = (o.animateMs + 5) / 10;
        // The frame's index in the animation equals its input position.
        io.Params.GIF_ImageIndex = int(i);
        for (const auto& [name, value] : o.sets) {
            std::string err;
            if (!OXSetParamByName(io.Params, name, value, err)) {
                Fail(out, err);
                ok = false;
            }
        }
        if (!ok) break;
        try {
            if (i == 0) {
                io.SaveToFileGif(tmp);
                // _GifMakeAnimate is called only here, on the first frame, and only when there is
                // a single input.
                if (!io.Aborting && o.files.size() == 2 && !_GifMakeAnimate(tmp, 0, bmp.Width(), bmp.Height()))
                    Fail(out, "cannot be made to loop"), ok = false;
            } else {
                io.InsertToFileGif(tmp);
            }
        } catch (const std::exception& e) {
            Fail(in, e.what());
            ok = false;
        }
        if (ok && io.Aborting) {
            Fail(in, io.AbortReason().empty() ? "cannot be added to the animation" : io.AbortReason());
            ok = false;
        }
    }
    // The output is replaced only after every frame was added. On any failure the temporary is
    // removed and an existing output is left as it was.
    if (ok && std::rename(tmp.c_str(), out.c_str()) != 0) {
        Fail(out, std::string("cannot be replaced: ") + std::strerror(errno));
        ok = false;
    }
    if (!ok) std::remove(tmp.c_str());
    return ok ? 0 : 1;
}

// ---- frames: one file per frame, or one file of many -----------------------------------------

// Whether OUTPUT names one file per frame: a printf-style %d, %Nd or %0Nd.
bool IsFramePattern(const std::string& out) {
    // Up to two digits may sit between % and d: "%d", "%3d" and "%03d" have q - p of 1, 2 and 3,
    // while "%004d" has 4 and does not match.
    for (std::size_t p = out.find('%'); p != std::string::npos; p = out.find('%', p + 1)) {
        std::size_t q = p + 1;
        while (q < out.size() && std::isdigit(static_cast<unsigned char>(out[q]))) ++q;
        if (q < out.size() && out[q] == 'd' && q - p <= 3) return true;
    }
    return false;
}

// The pattern with its first %d (width and zero padding kept) replaced by `index`.
std::string FrameName(const std::string& pattern, int index) {
    // The matched spec is handed to snprintf: "out-%03d.png" with 7 gives "out-007.png". Only the
    // first match is replaced; later ones stay as written.
    for (std::size_t p = pattern.find('%'); p != std::string::npos; p = pattern.find('%', p + 1)) {
        std::size_t q = p + 1;
        while (q < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[q]))) ++q;
        if (q < pattern.size() && pattern[q] == 'd' && q - p <= 3) {
            const std::string spec = pattern.substr(p, q - p + 1);
            char buf[32];
            std::snprintf(buf, sizeof buf, spec.c_str(), index);
            return pattern.substr(0, p) + buf + pattern.substr(q + 1);
        }
    }
    return pattern;
}

// The number of images a file holds (1 for single-image formats, 0 when it cannot be read).
int ImageCountOf(const std::string& name, TIOFileType type) {
    switch (type) {
        case ioGIF: return EnumGifIm(name);
        case ioTIFF: return EnumTIFFIm(name);
        case ioICO:
        case ioCUR:
            try {
                TFileStream f(name, fmOpenRead);
                return ICOImageCount(f);
            } catch (const std::exception&) {
                return 0;
            }
        default: return 1;
    }
}


// Decodes the frames of an AVI file in order (only frame `page` when it is
// ≥ 0), applies the --op list and hands each to `each`; false (after a
// line saying why) when the file or a frame cannot be read.
bool ForEachAviFrame(const std::string& in, const Options& o, const std::function<bool(TBitmap&, int)>& each) {
    try {
        TFileStream f(in, fmOpenRead);
        TOXAviReader r;
        if (!r.Open(f)) {
            Fail(in, r.Reason());
            return false;
        }
        if (r.FrameCount() == 0) {
            Fail(in, "holds no video frames");
            return false;
        }
        // Checked before decoding anything: with 10 frames, --page 10 is refused.
        if (o.page >= r.FrameCount()) {
            Fail(in, "there is no frame " + std::to_string(o.page));
            return false;
        }
        // With --page 4 only k = 4 runs; without --page, k goes from 0 to FrameCount - 1.
        for (int k = o.page >= 0 ? o.page : 0; k < (o.page >= 0 ? o.page + 1 : r.FrameCount()); ++k) {
            TBitmap frame;
            if (!r.ReadFrame(k, frame)) {
                Fail(in, "frame " + std::to_string(k) + ": " + r.Reason());
                return false;
            }
            // Either a failed operation or a false from each stops the whole walk.
            if (!ApplyOps(frame, in, o) || !each(frame, k)) return false;
        }
    } catch (const std::exception& e) {
        Fail(in, e.what());
        return false;
    }
    return true;
}

// An AVI video's frames, one file each.
int SplitAvi(const Options& o) {
    const std::string& in = o.files[0];
    const std::string& pattern = o.files[1];
    const std::string ext = Ext(pattern);
    int written = 0;
    // Each frame gets its own component. The depth is set as for a change of format in ConvertOne,
    // then the extension's kind of map and the --set values are applied.
    const bool ok = ForEachAviFrame(in, o, [&](TBitmap& frame, int k) {
        TOrnelIO io;
        io.SetAttachedBitmap(&frame);
        cli::OutputFormat f;
        cli::OutputFormatOf(ext, f);
        io.Params.BitsPerSample = frame.PixelFormat() == pf1bit ? 1 : 8;
        io.Params.SamplesPerPixel = frame.PixelFormat() == pf1bit ? 1 : 3;
        if (f.bitsPerSample) io.Params.BitsPerSample = f.bitsPerSample, io.Params.SamplesPerPixel = f.samplesPerPixel;
        if (f.needs24 && frame.PixelFormat() == pf1bit) frame.SetPixelFormat(pf24bit);
        for (const auto& [name, value] : o.sets) {
            std::string err;
            if (!OXSetParamByName(io.Params, name, value, err)) {
                Fail(pattern, err);
                return false;
            }
        }
        const std::string out = FrameName(pattern, k);
        // Each output name is checked as it is produced, so the files already written stay when a
        // later one is refused.
        if (const std::string why = Unwritable(out, o); !why.empty()) {
            Fail(out, why);
            return false;
        }
        ++written;
        return Write(io, out, ext, false, false);
    });
    // The count is printed only on a terminal or with --verbose, and only when every frame
    // succeeded.
    if (ok && (gTty || o.verbose)) Say("ornel: wrote " + std::to_string(written) + (written == 1 ? " file" : " files"));
    return ok ? 0 : 1;
}

// INPUT OUTPUT-%03d.EXT: every frame or page read by its index (the file is
// walked once for all of them) and written to a file of its own.
int Split(const Options& o) {
    const std::string& in = o.files[0];
    const std::string& pattern = o.files[1];
    // Standard input cannot be split because the frame count and each page read need a file name.
    if (in == "-") {
        Fail("standard input", "one file per frame needs a file to read, not standard input");
        return 1;
    }
    if (const std::string why = NotAFile(in); !why.empty()) {
        Fail(in, why);
        return 1;
    }
    if (OXIsAviFile(in)) return SplitAvi(o);
    const TIOFileType type = FindFileFormat(in, false);
    // --page writes just that one image. Otherwise the count comes from the file, and 0 means it
    // could not be read.
    const int count = o.page >= 0 ? 1 : ImageCountOf(in, type);
    if (count <= 0) {
        Fail(in, "holds no readable image");
        return 1;
    }
    bool ok = true;
    TOrnelIO reader;
    for (int k = 0; k < count && ok; ++k) {
        Options one = o;
        // Multi-image formats read page k. Single-image formats keep -1, which avoids Read's
        // page-beyond-0 refusal.
        one.page = o.page >= 0 ? o.page : (cli::IsMultiPage(type) ? k : -1);
        // With --page N, the file is named after N, not after 0.
        const std::string out = FrameName(pattern, o.page >= 0 ? o.page : k);
        // One reader for all pages, so the file's frame table is built once. Progress is off
        // because a bar per page would flicker.
        ok = ConvertOne(in, out, one, false, &reader);
    }
    // The last ConvertOne's local bitmap is gone by now, so the reader is detached before it is
    // destroyed.
    reader.SetAttachedBitmap(nullptr);
    if (ok && (gTty || o.verbose)) Say("ornel: wrote " + std::to_string(count) + (count == 1 ? " file" : " files"));
    return ok ? 0 : 1;
}

// --join: the images of every input (all frames or pages of multi-image
// inputs unless --page picks one) in a grid, written as one file through
// the multi-image component (a temporary file renamed at the end).
int Join(const Options& o) {
    const std::string& out = o.files.back();
    if (const std::string why = Unwritable(out, o); !why.empty()) {
        Fail(out, why);
        return 1;
    }
    std::string ext = Ext(out);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    TOXMView grid;
    TOrnelMIO mio;
    mio.SetAttachedMView(&grid);
    mio.AviQuality = 90;
    // An image at the end of the grid, with a fresh record for the output.
    auto AddToGrid = [&](const TBitmap& bmp, const TIOParamsVals* read) {
        const int at = grid.GetImageCount();
        grid.InsertImageEx(at);
        grid.SetImageEx(at, bmp);
        grid.SetImageDelayTime(at, o.delayMs);
        TIOParamsVals& p = *mio.Params(at);
        // Starting from a default record keeps settings read from another file out of this image's
        // record.
        p.Assign(TIOParamsVals());
        p.BitsPerSample = bmp.PixelFormat() == pf1bit ? 1 : 8;
        p.SamplesPerPixel = ext == "gif" || bmp.PixelFormat() == pf1bit ? 1 : 3;
        p.GIF_DelayTime = (o.delayMs + 5) / 10;
        if (read) {
            p.DpiX = read->DpiX;
            p.DpiY = read->DpiY;
        }
        for (const auto& [name, value] : o.sets) {
            std::string err;
            if (!OXSetParamByName(p, name, value, err)) {
                Fail(out, err);
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i + 1 < o.files.size(); ++i) {
        const std::string& in = o.files[i];
        if (const std::string why = NotAFile(in); !why.empty()) {
            Fail(in, why);
            return 1;
        }
        if (OXIsAviFile(in)) {
            // AVI frames have no parameter record, so they carry no resolution.
            if (!ForEachAviFrame(in, o, [&](TBitmap& frame, int) { return AddToGrid(frame, nullptr); })) return 1;
            continue;
        }
        const TIOFileType type = FindFileFormat(in, false);
        // Single-image formats, or any input with --page, give one image.
        const int count = o.page >= 0 || !cli::IsMultiPage(type) ? 1 : ImageCountOf(in, type);
        if (count <= 0) {
            Fail(in, "holds no readable image");
            return 1;
        }
        // The component is shared by all of a file's pages, so the file is walked once for all of
        // them.
        TOrnelIO io;  // one component for the file's pages: one walk over it
        for (int k = 0; k < count; ++k) {
            Options one = o;
            if (o.page < 0 && cli::IsMultiPage(type)) one.page = k;
            TBitmap bmp;
            // The local bitmap is attached for the read and detached before it goes out of scope
            // at the end of the iteration.
            io.SetAttachedBitmap(&bmp);
            if (!Read(io, in, one) || !ApplyOps(bmp, in, o)) return 1;
            io.SetAttachedBitmap(nullptr);
            if (!AddToGrid(bmp, &io.Params)) return 1;
        }
    }
    ProgressBar bar(out);
    if (gTty) mio.OnProgress = [&](TObject*, int per) { bar(per); };
    // All the collected images are written in one save, in the format named by the output's
    // extension.
    mio.SaveToFile(out);
    mio.OnProgress = nullptr;
    if (mio.Aborting) {
        Fail(out, mio.AbortReason().empty() ? "cannot be written" : mio.AbortReason());
        return 1;
    }
    for (const std::string& w : mio.Warnings()) Warn(out, w);
    // Animations loop, as viewers expect of a joined GIF.
    if (ext == "gif" && grid.GetImageCount() > 1 && !_GifMakeAnimate(out, 0, grid.GetImageWidth(0), grid.GetImageHeight(0)))
        Warn(out, "written, but cannot be made to loop");
    return 0;
}

int Convert(const Options& o) {
    // Modes are tried in order: --animate, --join, a frame pattern, a single conversion, and
    // otherwise a batch.
    if (o.animateMs >= 0) return Animate(o);
    if (o.join) return Join(o);
    if (o.outDir.empty() && IsFramePattern(o.files[1])) return Split(o);
    if (o.outDir.empty()) return ConvertOne(o.files[0], o.files[1], o, true) ? 0 : 1;

    // Each input's output, in input order; collisions were refused before.
    std::vector<std::string> outs;
    // All the output names are fixed before any worker starts. CheckUsage has already refused two
    // inputs that share one.
    for (const std::string& in : o.files) outs.push_back(o.outDir + "/" + BaseNoExt(in) + "." + o.toExt);
    const auto start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0}, done{0};
    Throttle throttle;
    auto worker = [&] {
        // The atomic increment gives each index to exactly one worker, and each worker stops when
        // the counter passes the last file.
        for (std::size_t i; (i = next++) < o.files.size();) {
            bool ok = false;
            try {
                // ConvertOne reports its own failures. Anything that escapes it is caught so that
                // the exception cannot leave the thread, which would end the whole process.
                ok = ConvertOne(o.files[i], outs[i], o, false);
            } catch (const std::exception& e) {
                Fail(o.files[i], e.what());
            } catch (...) {
                Fail(o.files[i], "failed");
            }
            if (!ok) ++failed;
            // done counts finished files, successful or not, for the [d/N] line.
            const int d = ++done;
            if (gTty && throttle.Due())
                DrawLine("[" + std::to_string(d) + "/" + std::to_string(o.files.size()) + "] " + o.files[i]);
        }
    };
    std::vector<std::thread> threads;
    // No more threads start than there are inputs: -j 8 with 3 files starts 3.
    const int n = std::min<int>(o.jobs, int(o.files.size()));
    for (int i = 0; i < n; ++i) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // converted is done minus failed; for example 10 done with 2 failed prints "converted 8,
    // failed 2".
    if (gTty || o.verbose) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "ornel: converted %d, failed %d, in %.1f s", done.load() - failed.load(),
                      failed.load(), secs);
        Say(buf);
    } else {
        std::lock_guard<std::mutex> g(gOut);
        ClearLineLocked();
    }
    return failed ? 1 : 0;
}

// ---- usage ------------------------------------------------------------------------------------

void HelpInfo(FILE* f) {
    std::fprintf(f,
                 "usage: ornel info [--json] [--max-pixels N] FILE...\n\n"
                 "Prints each file's format, size, depth, resolution and number of pages; for an AVI\n"
                 "video its streams, frame count, frame rate and codec.\n"
                 "  --json             one JSON array, an object per file\n"
                 "  --max-pixels N     the pixel limit (also ORNEL_MAX_PIXELS); larger images are marked\n"
                 "  -                  read standard input\n");
}

void HelpConvert(FILE* f) {
    // %% prints a literal % because the text goes through fprintf.
    std::fprintf(f,
                 "usage:\n"
                 "  ornel convert [options] INPUT OUTPUT\n"
                 "  ornel convert -o DIR --to EXT [-j N] [options] INPUT...\n"
                 "  ornel convert --animate DELAY_MS [options] INPUT... OUTPUT.gif\n"
                 "  ornel convert [options] INPUT OUTPUT-%%03d.EXT   one file per frame or page\n"
                 "  ornel convert --join [--delay MS] [options] INPUT... OUTPUT.gif|tif|avi\n\n"
                 "INPUT may be - (standard input, format by content); OUTPUT may be - with --to EXT,\n"
                 "or EXT:- (standard output). Batch outputs are DIR/NAME.EXT; two inputs with the\n"
                 "same NAME are refused.\n\n"
                 "options:\n"
                 "  --page N           page, frame or icon to read (from 0)\n"
                 "  --shrink 2|4|8     decode JPEG files at a half, a quarter or an eighth of their size\n"
                 "  --auto-orient      turn the picture upright as its EXIF (JPEG) or TIFF orientation says\n"
                 "  --background RRGGBB  the page colour of Windows metafiles (default ffffff, white)\n"
                 "  --animate MS       build an animated GIF of the inputs, MS milliseconds per frame\n"
                 "  --join             every image of the inputs (all frames and pages) into one\n"
                 "                     multi-frame GIF, multi-page TIFF or AVI file\n"
                 "  --delay MS         with --join: how long each image shows (default 100)\n"
                 "  --append           add the image as a new last page of OUTPUT.tif (created when missing)\n"
                 "  --set NAME=VALUE   set a field of the parameter record (e.g. BitsPerSample=4,\n"
                 "                     BMP_Compression=ioBMP_RLE); --set help lists the names;\n"
                 "                     JPEG_Scale, JPEG_DCTMethod, Width, Height and the index\n"
                 "                     fields are set before the input is read\n"
                 "  --force            replace read-only output files\n"
                 "  --max-pixels N     the largest image read, in pixels (also ORNEL_MAX_PIXELS)\n"
                 "  --max-input N      the most bytes read from standard input (default 4 GiB)\n"
                 "  -j N               convert N files at once\n"
                 "  --verbose          a summary line at the end of a batch\n"
                 "  --op NAME[:ARGS]   apply an operation; may be repeated, applied in order\n"
                 "                     (--op help lists them alone):\n");
    for (const auto& op : cli::Ops()) std::fprintf(f, "                       %-32s %s\n", op.usage, op.help);
    std::fprintf(f, "\nformats are chosen by content when reading and by extension when writing.\n");
}

void Usage(FILE* f) {
    std::fprintf(f,
                 "ornel %s - read, convert and process images\n\n"
                 "usage:\n"
                 "  ornel info [--json] FILE...\n"
                 "  ornel iptc FILE.jpg [--add R:D=TEXT]... [--delete R:D]... [--clear]\n"
                 "  ornel convert [options] INPUT OUTPUT\n"
                 "  ornel convert -o DIR --to EXT [-j N] [options] INPUT...\n"
                 "  ornel print INPUT OUTPUT.pdf [--size fit|stretch|normal|WxH] [--pos H,V]\n"
                 "              [--margins M] [--gamma G] [--paper A4|Letter|WxH] (--help for more)\n"
                 "  ornel render IMAGE DRAWING.oxv|DRAWING.dxf OUTPUT [--force]\n"
                 "  ornel --version | --help\n"
                 "  ornel info --help | ornel convert --help\n\n",
                 ORNEL_VERSION_STRING);
    HelpConvert(f);
}

// Checks everything that does not need an input file. 0 when all is well,
// else the exit status after one line was printed.
int CheckUsage(const std::string& cmd, const Options& o) {
    // info needs only files; all other checks apply to convert.
    if (o.files.empty()) return UsageError(cmd + " needs at least one file (try ornel " + cmd + " --help)");
    if (cmd == "info") return 0;
    for (const std::string& op : o.ops) {
        std::string err;
        // Every --op is checked before any input is read, so a typo costs no decode.
        if (!cli::CheckOp(op, err)) return UsageError("--op " + op + ": " + err);
    }
    std::vector<std::string> outExts;
    // --append takes exactly one input and a .tif or .tiff output, and does not combine with
    // --animate or a batch.
    if (o.append) {
        if (o.animateMs >= 0 || !o.outDir.empty() || o.files.size() != 2)
            return UsageError("--append takes one INPUT and one OUTPUT.tif");
        std::string ext = Ext(o.files[1]);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != "tif" && ext != "tiff") return UsageError("--append writes a .tif file (" + o.files[1] + ")");
    }
    if (o.join) {
        if (o.animateMs >= 0 || o.append || !o.outDir.empty())
            return UsageError("--join writes one file of all inputs (not with --animate, --append or -o DIR)");
        if (o.files.size() < 2) return UsageError("--join takes one or more inputs and an OUTPUT.gif, .tif or .avi");
        std::string ext = Ext(o.files.back());
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != "gif" && ext != "tif" && ext != "tiff" && ext != "avi")
            return UsageError("--join writes a .gif, .tif or .avi file (" + o.files.back() + ")");
        // --join refuses standard input among its inputs. Its return of 0 comes before the --set
        // checks against the output writer below.
        for (std::size_t i = 0; i + 1 < o.files.size(); ++i)
            if (o.files[i] == "-") return UsageError("--join reads files, not standard input");
        return 0;
    }
    if (o.animateMs >= 0) {
        if (!o.outDir.empty()) return UsageError("--animate writes one file, not a batch (-o DIR)");
        if (o.files.size() < 2) return UsageError("--animate takes one or more inputs and an OUTPUT.gif");
        std::string ext = Ext(o.files.back());
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != "gif") return UsageError("--animate writes a .gif file (" + o.files.back() + ")");
        for (std::size_t i = 0; i + 1 < o.files.size(); ++i)
            if (o.files[i] == "-") return UsageError("--animate reads files, not standard input");
        outExts.push_back("gif");
    } else if (o.outDir.empty()) {
        // A single conversion takes exactly two names.
        if (o.files.size() != 2) return UsageError("convert takes INPUT and OUTPUT (or -o DIR --to EXT INPUT...)");
        std::string ext;
        const std::string& out = o.files[1];
        if (IsStdout(out, ext)) {
            if (ext.empty()) ext = o.toExt;
            if (ext.empty()) return UsageError("writing to standard output needs --to EXT (or EXT:- as OUTPUT)");
        } else {
            ext = Ext(out);
            struct stat st {};
            // An existing directory as OUTPUT gets a hint to use batch mode.
            if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return UsageError(out + " is a directory; a batch writes to a directory with -o DIR --to EXT");
        }
        cli::OutputFormat f;
        // The output extension must have a writer; the message differs for a missing extension.
        if (!cli::OutputFormatOf(ext, f))
            return UsageError(ext.empty() ? out + ": no extension names the output format"
                                          : "no writer for files with the extension \"" + ext + "\"");
        outExts.push_back(ext);
    } else {
        if (o.toExt.empty()) return UsageError("batch conversion needs --to EXT");
        cli::OutputFormat f;
        if (!cli::OutputFormatOf(o.toExt, f)) return UsageError("--to " + o.toExt + ": no writer for that extension");
        struct stat st {};
        if (::stat(o.outDir.c_str(), &st) != 0) return UsageError("-o " + o.outDir + ": " + std::strerror(errno));
        if (!S_ISDIR(st.st_mode)) return UsageError("-o " + o.outDir + ": not a directory");
        outExts.push_back(o.toExt);
        // Two inputs that would write the same output file.
        std::map<std::string, std::string> seen;
        for (const std::string& in : o.files) {
            if (in == "-") return UsageError("a batch reads files, not standard input");
            const std::string out = o.outDir + "/" + BaseNoExt(in) + "." + o.toExt;
            auto [it, fresh] = seen.emplace(out, in);
            if (!fresh) return UsageError(it->second + " and " + in + " would both be written to " + out);
        }
    }
    // Each --set is checked against each output extension collected above.
    for (const auto& [name, value] : o.sets)
        for (const std::string& ext : outExts) {
            std::string err;
            if (!cli::CheckSetForOutput(ext, name, value, err)) return UsageError(err);
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Progress bars and summaries depend on whether standard error is a terminal.
    gTty = ::isatty(2);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        Usage(stderr);
        return 2;
    }
    const std::string cmd = args[0];
    if (cmd == "--version" || cmd == "version") {
        std::printf("ornel %s\n", ORNEL_VERSION_STRING);
        return 0;
    }
    if (cmd == "--help" || cmd == "help" || cmd == "-h") {
        Usage(stdout);
        return 0;
    }
    // These commands parse their own arguments, so they are dispatched before the options below.
    if (cmd == "iptc") return cli::IptcMain(args);
    if (cmd == "print") return cli::PrintMain(args);
    if (cmd == "render") return cli::RenderMain(args);
    if (cmd == "info" && cli::IsVectInfo(args)) return cli::VectInfoMain(args);
    if (cmd != "info" && cmd != "convert") return UsageError("unknown command \"" + cmd + "\" (try ornel --help)");

    // The environment limit is set before the options are parsed, so --max-pixels given later
    // overrides it.
    if (const char* env = std::getenv("ORNEL_MAX_PIXELS"); env && *env) {
        std::int64_t v = 0;
        if (!ParseInt(env, 1, INT64_MAX / 4, v)) return UsageError("ORNEL_MAX_PIXELS takes a number of pixels from 1");
        OXSetMaxPixels(v);
    }
    Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing i. When none is left it prints the message and
        // returns null, and the caller exits with 2.
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                Say(std::string("ornel: ") + what + " needs a value");
                return nullptr;
            }
            return &args[++i];
        };
        std::int64_t num = 0;
        if (a == "--help" || a == "-h") {
            if (cmd == "info")
                HelpInfo(stdout);
            else
                HelpConvert(stdout);
            return 0;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--append") {
            o.append = true;
        } else if (a == "--join") {
            o.join = true;
        } else if (a == "--delay") {
            const std::string* v = value("--delay");
            if (!v) return 2;
            // 655350 ms is 65535 hundredths of a second, the largest delay a GIF's 16-bit field
            // can hold.
            if (!ParseInt(*v, 0, 655350, num)) return UsageError("--delay takes a time from 0 to 655350 milliseconds");
            o.delayMs = int(num);
        } else if (a == "--force" || a == "-f") {
            o.force = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (a == "--page") {
            const std::string* v = value("--page");
            if (!v) return 2;
            if (!ParseInt(*v, 0, 65535, num)) return UsageError("--page takes a number from 0 to 65535");
            o.page = int(num);
        } else if (a == "--shrink") {
            const std::string* v = value("--shrink");
            if (!v) return 2;
            // Only the exact strings are accepted, so atoi cannot meet anything else.
            if (*v != "1" && *v != "2" && *v != "4" && *v != "8") return UsageError("--shrink takes 1, 2, 4 or 8");
            o.shrink = std::atoi(v->c_str());
        } else if (a == "--background") {
            const std::string* v = value("--background");
            if (!v) return 2;
            // A leading '#' is optional. "#ff8000" gives red 255, green 128 and blue 0.
            std::string hex = !v->empty() && (*v)[0] == '#' ? v->substr(1) : *v;
            if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return UsageError("--background takes a colour as RRGGBB (e.g. ffffff)");
            const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
            o.metafileBackground = RGB2TColor(int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255);
        } else if (a == "--animate") {
            const std::string* v = value("--animate");
            if (!v) return 2;
            if (!ParseInt(*v, 0, 655350, num))
                return UsageError("--animate takes a delay from 0 to 655350 milliseconds");
            o.animateMs = int(num);
        } else if (a == "--max-pixels") {
            const std::string* v = value("--max-pixels");
            if (!v) return 2;
            if (!ParseInt(*v, 1, INT64_MAX / 4, num)) return UsageError("--max-pixels takes a number of pixels from 1");
            OXSetMaxPixels(num);
        } else if (a == "--max-input") {
            const std::string* v = value("--max-input");
            if (!v) return 2;
            if (!ParseInt(*v, 1, INT64_MAX / 4, num)) return UsageError("--max-input takes a number of bytes from 1");
            o.maxInput = num;
        } else if (a == "--set") {
            const std::string* v = value("--set");
            if (!v) return 2;
            if (*v == "help") {
                // Every name, then the fields a writer of their format does not
                // write: setting them gives a warning when the file is written.
                for (const std::string& n : OXParamNames()) std::printf("%s\n", n.c_str());
                std::printf("\nnot written (a warning says so when they would change the file):\n"
                            "  GIF_WinWidth, GIF_WinHeight  the GIF logical screen is the frame's extent\n"
                            "  GIF_Ratio                    GIF files are written with square pixels\n");
                return 0;
            }
            const auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0) return UsageError("--set takes NAME=VALUE");
            // Setting the field on a scratch record checks both the name and the value now, so the
            // error comes before any input is read.
            TIOParamsVals probe;
            std::string err;
            if (!OXSetParamByName(probe, v->substr(0, eq), v->substr(eq + 1), err)) return UsageError("--set: " + err);
            o.sets.emplace_back(v->substr(0, eq), v->substr(eq + 1));
        } else if (a == "--auto-orient") {
            o.autoOrient = true;
        } else if (a == "--op") {
            const std::string* v = value("--op");
            if (!v) return 2;
            if (*v == "help") {
                for (const auto& op : cli::Ops()) {
                    if (std::strlen(op.usage) > 34)
                        std::printf("%s\n%-34s %s\n", op.usage, "", op.help);
                    else
                        std::printf("%-34s %s\n", op.usage, op.help);
                }
                return 0;
            }
            o.ops.push_back(*v);
        } else if (a == "-o") {
            const std::string* v = value("-o");
            if (!v) return 2;
            o.outDir = *v;
        } else if (a == "--to") {
            const std::string* v = value("--to");
            if (!v) return 2;
            // A leading dot is dropped: --to .png and --to png mean the same.
            o.toExt = !v->empty() && (*v)[0] == '.' ? v->substr(1) : *v;
        } else if (a == "-j") {
            const std::string* v = value("-j");
            if (!v) return 2;
            if (!ParseInt(*v, 1, 256, num)) return UsageError("-j takes a number from 1 to 256");
            o.jobs = int(num);
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option \"" + a + "\" (try ornel " + cmd + " --help)");
        } else {
            o.files.push_back(a);
        }
    }
    // Signal handlers are installed only once the command line is known to be valid, just before
    // the work starts.
    if (const int rc = CheckUsage(cmd, o)) return rc;
    InstallSignalHandlers();
    return cmd == "info" ? Info(o) : Convert(o);
}
