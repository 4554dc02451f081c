// `ornel print`: one image on one PDF page, placed as the I/O component's
// printing places it.
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "apps/ornel_print.h"
#include "apps/ornel_report.h"
#include "host/bitmap.h"
#include "host/pdfcanvas.h"
#include "io/ornelio.h"
#include "host/safewrite.h"

namespace ornel::cli {

namespace {

// The unit a length ends in ("mm", "cm", "in" or "pt"), or empty.
std::string_view UnitOf(std::string_view s) {
    // Scans the four units in turn; the length must be longer than 2 characters, so a bare "mm"
    // gives no unit and then fails as a number. For example, "12mm" gives "mm" and "0.5" gives an
    // empty view.
    for (std::string_view u : {"mm", "cm", "in", "pt"})
        if (s.size() > 2 && s.substr(s.size() - 2) == u) return u;
    return {};
}

// A length: a number with an optional unit (inches when none).
bool ParseLength(std::string_view s, double& inches) {
    const std::string_view unit = UnitOf(s);
    // Drops the unit so only the number is left; with no unit nothing is removed.
    s.remove_suffix(unit.size());
    double v = 0;
    // from_chars takes no leading whitespace or '+'. The whole remaining text must be consumed, so
    // "12 mm" or "1.5x" is rejected.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Zero is accepted here, which margins need; ParseSize rejects zero widths and heights itself.
    // Negative, infinite and NaN values fail.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) || v < 0) return false;
    // Converts to inches. For example, 25.4mm, 2.54cm and 72pt all give 1.0, and a bare "2" stays
    // 2 inches.
    inches = unit == "mm" ? v / 25.4 : unit == "cm" ? v / 2.54 : unit == "pt" ? v / 72 : v;
    return true;
}

// Always returns at least one piece; empty text gives one empty piece and "a,,b" gives {"a", "",
// "b"}. When find returns npos, substr takes the rest of the text.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t k = s.find(sep, start);
        out.push_back(s.substr(start, k - start));
        if (k == std::string::npos) return out;
        start = k + 1;
    }
}

// "WxH": a unit after H serves both (4x6in, 100x150mm) unless W has its own.
bool ParseSize(const std::string& text, double& w, double& h) {
    // Splits at the first 'x'; no unit contains an x. Callers pass lowercased text, so "4X6IN"
    // works too.
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    std::string a = text.substr(0, x);
    const std::string b = text.substr(x + 1);
    // For example, "4x6in" becomes a = "4in" and b = "6in"; in "100mmx6in", a keeps its own mm.
    if (UnitOf(a).empty()) a += UnitOf(b);
    return ParseLength(a, w) && ParseLength(b, h) && w > 0 && h > 0;
}

// Paper sizes in inches, portrait (width below height); --landscape swaps them later.
struct Paper {
    const char* name;
    double w, h;  // inches
};
// The order matters: PrintMain takes index 1 (A4) as the default paper.
const Paper kPapers[] = {
    {"a3", 297 / 25.4, 420 / 25.4},
    {"a4", 210 / 25.4, 297 / 25.4},
    {"a5", 148 / 25.4, 210 / 25.4},
    {"letter", 8.5, 11},
    {"legal", 8.5, 14},
    {"tabloid", 11, 17},
};

std::string Lower(std::string s) {
    // tolower gets an unsigned char value, because passing a negative char is undefined.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Help() {
    std::printf(
        "usage: ornel print INPUT OUTPUT.pdf [options]\n\n"
        "Prints the image on one page of a PDF file. Lengths are in inches unless they end\n"
        "in mm, cm or pt. The image is embedded at its own resolution.\n"
        "  --size fit|stretch|normal|WxH   fit the free area keeping the aspect ratio (default),\n"
        "                                  fill it, the image's own size at its resolution, or WxH\n"
        "  --pos H,V           left|center|right and top|center|bottom (default center,center)\n"
        "  --margins M|L,T,R,B the margins (default 0.5)\n"
        "  --gamma G           gamma correction of 24-bit images (default 1: none)\n"
        "  --paper NAME|WxH    A3, A4 (default), A5, Letter, Legal, Tabloid, or a size\n"
        "  --landscape         turn the paper\n"
        "  --dpi N             the page's device resolution (default 600)\n"
        "  --page N            page, frame or icon of INPUT to print (from 0)\n"
        "  --force             replace a read-only OUTPUT\n");
}

}  // namespace

// args[0] is skipped. Options and the two file names may come in any order, and later options
// override earlier ones. Returns 0, 1 for a file failure, or 2 through UsageError.
int PrintMain(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    TOXSize size = oxsFITTOPAGE;
    double specW = 0, specH = 0;
    TOXHorizontalPos hpos = oxhpCENTER;
    TOXVerticalPos vpos = oxvpCENTER;
    double margins[4] = {0.5, 0.5, 0.5, 0.5};
    double gamma = 1;
    double paperW = kPapers[1].w, paperH = kPapers[1].h;
    bool landscape = false, force = false;
    // page stays -1 unless --page is given, and it is handed to SetReadIndex as it stands.
    int dpi = 600, page = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            Help();
            return 0;
        }
        // The value-less flags are tested before the generic dash branch, which would otherwise
        // reject them as unknown.
        if (a == "--landscape") {
            landscape = true;
            continue;
        }
        if (a == "--force") {
            force = true;
            continue;
        }
        // A lone "-" has size 1 and so is taken as a file name.
        if (a.size() > 1 && a[0] == '-') {
            // Only these options take a value; any other dash word is an unknown option.
            static const char* takes[] = {"--size", "--pos", "--margins", "--gamma", "--paper", "--dpi", "--page"};
            bool known = false;
            for (const char* t : takes) known = known || a == t;
            if (!known) return UsageError("unknown option \"" + a + "\" (try ornel print --help)");
            // The next argument is taken as the value even if it starts with '-'; the per-option
            // checks then reject values such as "-1".
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const std::string v = args[++i];
            // lv is the lowercased value, used for keywords and sizes; v is kept for numbers and
            // for quoting in messages.
            const std::string lv = Lower(v);
            if (a == "--size") {
                // Keywords are tried before ParseSize, so "fit" never reaches the size parser.
                if (lv == "fit")
                    size = oxsFITTOPAGE;
                else if (lv == "stretch")
                    size = oxsFITTOPAGESTRETCH;
                else if (lv == "normal")
                    size = oxsNORMAL;
                else if (ParseSize(lv, specW, specH))
                    size = oxsSPECIFIEDSIZE;
                else
                    return UsageError("--size takes fit, stretch, normal or WxH (e.g. 4x6in)");
            } else if (a == "--pos") {
                bool ok = true;
                // Words may come in any order and number, and a later word overrides an earlier
                // one. "center" or "centre" keeps the current value. For example, "right" alone
                // leaves the vertical position unchanged, and "left," fails on its empty second
                // piece.
                for (const std::string& w : Split(lv, ',')) {
                    if (w == "left")
                        hpos = oxhpLEFT;
                    else if (w == "right")
                        hpos = oxhpRIGHT;
                    else if (w == "top")
                        vpos = oxvpTOP;
                    else if (w == "bottom")
                        vpos = oxvpBOTTOM;
                    else if (w != "center" && w != "centre")
                        ok = false;
                }
                if (!ok) return UsageError("--pos takes left|center|right and top|center|bottom, e.g. left,top");
            } else if (a == "--margins") {
                const std::vector<std::string> parts = Split(lv, ',');
                // One length applies to all four margins; four are taken in left, top, right,
                // bottom order.
                if (parts.size() != 1 && parts.size() != 4)
                    return UsageError("--margins takes one length or four (left,top,right,bottom)");
                // For example, "12mm" makes every margin 12/25.4 ≈ 0.472 in.
                for (std::size_t k = 0; k < 4; ++k)
                    if (!ParseLength(parts[parts.size() == 1 ? 0 : k], margins[k]))
                        return UsageError("--margins: \"" + v + "\" is not a length (e.g. 0.5, 12mm)");
            } else if (a == "--gamma") {
                const auto r = std::from_chars(v.data(), v.data() + v.size(), gamma);
                // Zero is rejected here, unlike a length.
                if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(gamma) || gamma <= 0)
                    return UsageError("--gamma takes a positive number");
            } else if (a == "--paper") {
                bool found = false;
                // Names are matched on the lowercased value, so "A4" and "Letter" work; anything
                // else must be a WxH size such as "4x6in".
                for (const Paper& p : kPapers)
                    if (lv == p.name) {
                        paperW = p.w;
                        paperH = p.h;
                        found = true;
                    }
                if (!found && !ParseSize(lv, paperW, paperH))
                    return UsageError("--paper takes A3, A4, A5, Letter, Legal, Tabloid or WxH");
            } else if (a == "--dpi" || a == "--page") {
                int n = 0;
                const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                // --dpi takes 1 to 9600 and --page 0 to 65535. The conditional expression below
                // picks which variable is assigned.
                const int lo = a == "--dpi" ? 1 : 0, hi = a == "--dpi" ? 9600 : 65535;
                if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi)
                    return UsageError(a + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi));
                (a == "--dpi" ? dpi : page) = n;
            }
            // Skips the value so it is not collected as a file name.
            continue;
        }
        files.push_back(a);
    }
    if (files.size() != 2) return UsageError("print takes INPUT and OUTPUT.pdf (try ornel print --help)");
    const std::string& in = files[0];
    const std::string& out = files[1];
    // The extension is compared case-insensitively, so "OUT.PDF" is accepted.
    if (out.size() < 4 || Lower(out.substr(out.size() - 4)) != ".pdf")
        return UsageError("print writes a .pdf file (" + out + ")");
    // The swap comes after parsing, so it applies to a named paper or a WxH paper whatever order
    // the options came in.
    if (landscape) std::swap(paperW, paperH);
    // Checks against the turned paper. For example, A4 portrait is 8.27 in wide, so left and right
    // margins of 4.2 in each (8.4 in) are refused.
    if (margins[0] + margins[2] >= paperW || margins[1] + margins[3] >= paperH)
        return UsageError("the margins leave no room on the paper");

    TBitmap bmp;
    TOrnelIO io;
    // The bitmap is attached before loading so that LoadFromFile fills bmp.
    io.SetAttachedBitmap(&bmp);
    try {
        // The index is set before the load so that the chosen page, frame or icon is read.
        io.SetReadIndex(page);
        io.LoadFromFile(in);
    } catch (const std::exception& e) {
        Fail(in, e.what());
        return 1;
    }
    // A load can fail without throwing, by setting Aborting or leaving the bitmap empty; "cannot
    // be read" covers an empty reason.
    if (io.Aborting || bmp.Empty()) {
        Fail(in, io.AbortReason().empty() ? "cannot be read" : io.AbortReason());
        return 1;
    }
    try {
        // The page takes the paper size in inches, with the same device resolution on both axes.
        TPdfCanvas pdf(paperW, paperH, dpi, dpi);
        const std::size_t slash = in.find_last_of('/');
        // The title is the input's last path component; only '/' is treated as a separator.
        pdf.Title = slash == std::string::npos ? in : in.substr(slash + 1);
        // Margins go in left, top, right, bottom order; the vertical position comes before the
        // horizontal one.
        io.PrintImage(pdf, margins[0], margins[1], margins[2], margins[3], vpos, hpos, size, specW, specH, gamma);
        // PrintImage can report failure through Aborting rather than an exception.
        if (io.Aborting) {
            Fail(in, io.AbortReason());
            return 1;
        }
        // Rendering is done before this check. Only an existing, non-writable output is refused; a
        // missing file passes, and --force skips the check.
        if (!force && ::access(out.c_str(), F_OK) == 0 && ::access(out.c_str(), W_OK) != 0) {
            Fail(out, "read-only (use --force to replace it)");
            return 1;
        }
        // The canvas is serialized through the writer's callback, and its return value decides
        // success.
        if (!OXSafeWriteFile(out, [&](TStream& s) { return pdf.SaveToStream(s); })) {
            Fail(out, "cannot be written");
            return 1;
        }
    } catch (const std::exception& e) {
        // Any exception in this block is reported under the output's name.
        Fail(out, e.what());
        return 1;
    }
    return 0;
}

}  // namespace ornel::cli
