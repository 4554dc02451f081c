// ornel: the command-line tool of the library.
//
//   ornel info [--json] FILE...
//   ornel convert [--page N] [--set NAME=VALUE]... [--op NAME[:ARGS]]... INPUT OUTPUT
//   ornel convert -o DIR --to EXT [-j N] [options] INPUT...
//
// Exit status: 0 on success, 1 when a file cannot be read or written (one
// line says which and why), 2 for usage errors.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/ornel_ops.h"
#include "ornel/version.h"
#include "host/exceptions.h"
#include "io/formatreg.h"
#include "io/ornelio.h"
#include "io/paramnames.h"

using namespace ornel;

namespace {

std::mutex gOut;

void Usage(FILE* f) {
    std::fprintf(f,
                 "ornel %s - read, convert and process images\n\n"
                 "usage:\n"
                 "  ornel info [--json] FILE...\n"
                 "  ornel convert [options] INPUT OUTPUT\n"
                 "  ornel convert -o DIR --to EXT [-j N] [options] INPUT...\n"
                 "  ornel --version | --help\n\n"
                 "options:\n"
                 "  --page N           page, frame or icon to read (from 0)\n"
                 "  --set NAME=VALUE   set a field of the parameter record (e.g. JPEG_Quality=90,\n"
                 "                     BMP_Compression=ioBMP_RLE); --set help lists the names\n"
                 "  --op NAME[:ARGS]   apply an operation; may be repeated, applied in order:\n",
                 ORNEL_VERSION_STRING);
    for (const auto& op : cli::Ops()) std::fprintf(f, "                       %-32s %s\n", op.usage, op.help);
    std::fprintf(f, "\nformats are chosen by content when reading and by extension when writing.\n");
}

struct Options {
    int page = -1;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> ops;
    std::string outDir, toExt;
    int jobs = 1;
    bool json = false;
    std::vector<std::string> files;
};

std::string Ext(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot + 1);
}

std::string BaseNoExt(const std::string& name) {
    const auto slash = name.find_last_of('/');
    std::string b = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = b.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

std::string JsonEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else o += c;
    }
    return o;
}

// A progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(std::string label) : label_(std::move(label)), tty_(::isatty(2)) {}
    ~ProgressBar() {
        if (tty_ && drawn_) std::fprintf(stderr, "\r%*s\r", int(label_.size()) + 40, "");
    }
    void operator()(int per) {
        if (!tty_ || per == last_) return;
        last_ = per;
        drawn_ = true;
        const int n = std::clamp(per, 0, 100) * 30 / 100;
        std::lock_guard<std::mutex> g(gOut);
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), n, "##############################", 30 - n, "",
                     per);
        std::fflush(stderr);
    }

private:
    std::string label_;
    bool tty_;
    bool drawn_ = false;
    int last_ = -1;
};

void Fail(const std::string& file, const std::string& why) {
    std::lock_guard<std::mutex> g(gOut);
    std::fprintf(stderr, "ornel: %s: %s\n", file.c_str(), why.c_str());
}

// Reads a file: by content, else by extension.
bool Read(TOrnelIO& io, const std::string& name, const Options& o) {
    if (o.page >= 0) {
        io.Params.TIFF_ImageIndex = io.Params.GIF_ImageIndex = o.page;
        io.Params.ICO_ImageIndex = io.Params.CUR_ImageIndex = o.page;
    }
    try {
        const TIOFileType t = FindFileFormat(name, false);
        if (t != ioUnknown) io.LoadFromFileFormat(name, t);
        else io.LoadFromFile(name);
    } catch (const std::exception& e) {
        Fail(name, e.what());
        return false;
    }
    if (io.Aborting) {
        Fail(name, io.AbortReason().empty() ? "cannot be read" : io.AbortReason());
        return false;
    }
    if (!io.GetBitmap() || io.GetBitmap()->Empty()) {
        Fail(name, o.page >= 0 ? "there is no page " + std::to_string(o.page) : "holds no image");
        return false;
    }
    return true;
}

bool ConvertOne(const std::string& in, const std::string& out, const Options& o) {
    TBitmap bmp;
    TOrnelIO io;
    io.SetAttachedBitmap(&bmp);
    ProgressBar bar(in);
    io.OnProgress = [&](TObject*, int per) { bar(per); };
    if (!Read(io, in, o)) return false;
    const TIOFileType inType = io.Params.FileType;
    for (const std::string& op : o.ops) {
        std::string err;
        if (!cli::ApplyOp(op, bmp, err)) {
            Fail(in, "--op " + op + ": " + err);
            return false;
        }
    }
    // Another format starts from the bitmap's own depth; the same format
    // keeps the file's parameters. The user's --set values come last.
    auto outInfo = OXFileFormatGetInfo2(Ext(out));
    if (!outInfo || outInfo->FileType != inType) {
        if (bmp.PixelFormat() == pf1bit) io.Params.BitsPerSample = 1, io.Params.SamplesPerPixel = 1;
        else io.Params.BitsPerSample = 8, io.Params.SamplesPerPixel = 3;
    }
    // The portable-map extensions name the kind of map.
    const std::string oe = Ext(out);
    if (oe == "pbm" || oe == "PBM") io.Params.BitsPerSample = 1, io.Params.SamplesPerPixel = 1;
    if (oe == "pgm" || oe == "PGM") io.Params.BitsPerSample = 8, io.Params.SamplesPerPixel = 1;
    if (oe == "ppm" || oe == "PPM") io.Params.BitsPerSample = 8, io.Params.SamplesPerPixel = 3;
    if ((oe == "pgm" || oe == "ppm" || oe == "PGM" || oe == "PPM") && bmp.PixelFormat() == pf1bit) bmp.SetPixelFormat(pf24bit);
    for (const auto& [name, value] : o.sets) {
        std::string err;
        if (!OXSetParamByName(io.Params, name, value, err)) {
            Fail(out, err);
            return false;
        }
    }
    ProgressBar wbar(out);
    io.OnProgress = [&](TObject*, int per) { wbar(per); };
    try {
        io.SaveToFile(out);
    } catch (const std::exception& e) {
        Fail(out, e.what());
        return false;
    }
    if (io.Aborting) {
        Fail(out, io.AbortReason().empty() ? "cannot be written" : io.AbortReason());
        return false;
    }
    return true;
}

int Info(const Options& o) {
    int rc = 0;
    if (o.json) std::printf("[");
    bool first = true;
    for (const std::string& name : o.files) {
        TOrnelIO io;
        TIOFileType t = ioUnknown;
        try {
            t = FindFileFormat(name, false);
            if (t == ioUnknown) {
                auto info = OXFileFormatGetInfo2(Ext(name));
                if (info) t = info->FileType;
            }
            if (t != ioUnknown) io.ParamsFromFileFormat(name, t);
        } catch (const std::exception& e) {
            Fail(name, e.what());
            rc = 1;
            continue;
        }
        if (t == ioUnknown || io.Params.FileType == ioUnknown) {
            Fail(name, io.AbortReason().empty() ? "not an image in a known format" : io.AbortReason());
            rc = 1;
            continue;
        }
        const TIOParamsVals& p = io.Params;
        int pages = 1;
        if (t == ioTIFF && p.TIFF_ImageCount > 0) pages = p.TIFF_ImageCount;
        if (t == ioGIF && p.GIF_ImageCount > 0) pages = p.GIF_ImageCount;
        if (t == ioICO || t == ioCUR) {
            TFileStream f(name, fmOpenRead);
            std::uint8_t h[6] = {};
            if (f.Read(h, 6) == 6) pages = std::max(1, h[4] | (h[5] << 8));
        }
        if (o.json) {
            std::printf("%s\n  {\"file\": \"%s\", \"format\": \"%s\", \"width\": %d, \"height\": %d, "
                        "\"bitsPerSample\": %d, \"samplesPerPixel\": %d, \"dpiX\": %d, \"dpiY\": %d, \"pages\": %d}",
                        first ? "" : ",", JsonEscape(name).c_str(), JsonEscape(p.GetFileTypeStr()).c_str(), p.Width,
                        p.Height, p.BitsPerSample, p.SamplesPerPixel, p.DpiX, p.DpiY, pages);
        } else {
            std::printf("%s: %s, %d x %d, %d bit%s x %d sample%s, %d x %d dpi, %d page%s\n", name.c_str(),
                        p.GetFileTypeStr().c_str(), p.Width, p.Height, p.BitsPerSample, p.BitsPerSample == 1 ? "" : "s",
                        p.SamplesPerPixel, p.SamplesPerPixel == 1 ? "" : "s", p.DpiX, p.DpiY, pages,
                        pages == 1 ? "" : "s");
        }
        first = false;
    }
    if (o.json) std::printf("%s]\n", first ? "" : "\n");
    return rc;
}

int Convert(const Options& o) {
    if (o.outDir.empty()) {
        if (o.files.size() != 2) {
            std::fprintf(stderr, "ornel: convert takes INPUT and OUTPUT (or -o DIR --to EXT INPUT...)\n");
            return 2;
        }
        return ConvertOne(o.files[0], o.files[1], o) ? 0 : 1;
    }
    if (o.toExt.empty() || o.files.empty()) {
        std::fprintf(stderr, "ornel: batch conversion needs --to EXT and at least one INPUT\n");
        return 2;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0}, done{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < o.files.size();) {
            const std::string& in = o.files[i];
            const std::string out = o.outDir + "/" + BaseNoExt(in) + "." + o.toExt;
            if (!ConvertOne(in, out, o)) ++failed;
            const int d = ++done;
            if (::isatty(2)) {
                std::lock_guard<std::mutex> g(gOut);
                std::fprintf(stderr, "\r[%d/%zu] %s", d, o.files.size(), in.c_str());
                std::fflush(stderr);
            }
        }
    };
    std::vector<std::thread> threads;
    const int n = std::clamp(o.jobs, 1, 64);
    for (int i = 0; i < n; ++i) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    if (::isatty(2)) std::fprintf(stderr, "\n");
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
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
    if (cmd != "info" && cmd != "convert") {
        std::fprintf(stderr, "ornel: unknown command \"%s\" (try ornel --help)\n", cmd.c_str());
        return 2;
    }
    Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "ornel: %s needs a value\n", what);
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--json") {
            o.json = true;
        } else if (a == "--page") {
            const std::string* v = value("--page");
            char* end = nullptr;
            if (!v || (o.page = int(std::strtol(v->c_str(), &end, 10)), *end) || o.page < 0) {
                if (v) std::fprintf(stderr, "ornel: --page takes a number from 0\n");
                return 2;
            }
        } else if (a == "--set") {
            const std::string* v = value("--set");
            if (!v) return 2;
            if (*v == "help") {
                for (const std::string& n : OXParamNames()) std::printf("%s\n", n.c_str());
                return 0;
            }
            const auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "ornel: --set takes NAME=VALUE\n");
                return 2;
            }
            TIOParamsVals probe;
            std::string err;
            if (!OXSetParamByName(probe, v->substr(0, eq), v->substr(eq + 1), err)) {
                std::fprintf(stderr, "ornel: --set: %s\n", err.c_str());
                return 2;
            }
            o.sets.emplace_back(v->substr(0, eq), v->substr(eq + 1));
        } else if (a == "--op") {
            const std::string* v = value("--op");
            if (!v) return 2;
            o.ops.push_back(*v);
        } else if (a == "-o") {
            const std::string* v = value("-o");
            if (!v) return 2;
            o.outDir = *v;
        } else if (a == "--to") {
            const std::string* v = value("--to");
            if (!v) return 2;
            o.toExt = (*v)[0] == '.' ? v->substr(1) : *v;
        } else if (a == "-j") {
            const std::string* v = value("-j");
            if (!v) return 2;
            o.jobs = std::atoi(v->c_str());
            if (o.jobs < 1) {
                std::fprintf(stderr, "ornel: -j takes a number of 1 or more\n");
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "ornel: unknown option \"%s\" (try ornel --help)\n", a.c_str());
            return 2;
        } else {
            o.files.push_back(a);
        }
    }
    if (o.files.empty()) {
        std::fprintf(stderr, "ornel: %s needs at least one file\n", cmd.c_str());
        return 2;
    }
    // Operations are checked before any file is touched.
    for (const std::string& op : o.ops) {
        const std::string name = op.substr(0, op.find(':'));
        if (std::none_of(cli::Ops().begin(), cli::Ops().end(), [&](const cli::OpInfo& i) { return name == i.name; })) {
            std::fprintf(stderr, "ornel: unknown operation \"%s\" (try ornel --help)\n", name.c_str());
            return 2;
        }
    }
    return cmd == "info" ? Info(o) : Convert(o);
}
