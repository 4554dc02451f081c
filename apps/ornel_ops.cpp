// --op NAME[:ARGS] → processing routine. One row per operation; each row
// parses its arguments and calls the same free routine the library's
// processing component calls.
#include "apps/ornel_ops.h"

#include <cstdlib>
#include <functional>
#include <map>

#include "proc/oxcolorops.h"
#include "proc/oxgeom.h"
#include "proc/oxbmpcopy.h"
#include "proc/stdquant.h"

namespace ornel::cli {

namespace {

using Args = std::vector<std::string>;
// The bitmap is null when only the arguments are checked (before any file is read).
using Fn = std::function<bool(TBitmap*, const Args&, std::string&)>;

bool ToInt(const std::string& s, int lo, int hi, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

void To24(TBitmap& b) {
    if (b.PixelFormat() != pf24bit) b.SetPixelFormat(pf24bit);
}

struct Row {
    OpInfo info;
    Fn fn;
};

const std::vector<Row>& Table() {
    static const std::vector<Row> rows = {
        {{"resample", "resample:W,H[,FILTER]",
          "rescale; -1 keeps the aspect; FILTER: none triangle hermite bell\n"
          "                                                        bspline lanczos3 (default) mitchell"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             static const char* names[] = {"none", "triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell"};
             int w = 0, h = 0, f = rfLanczos3;
             if (a.size() < 2 || a.size() > 3 || !ToInt(a[0], -1, 1 << 20, w) || !ToInt(a[1], -1, 1 << 20, h)) {
                 e = "resample takes W,H[,FILTER], e.g. resample:800,-1,mitchell";
                 return false;
             }
             if (a.size() == 3) {
                 f = -1;
                 for (int i = 0; i < 7; ++i)
                     if (a[2] == names[i]) f = i;
                 if (f < 0) {
                     e = "resample: unknown filter \"" + a[2] + "\"";
                     return false;
                 }
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             if (!OXResampleSize(b.Width(), b.Height(), w, h)) {
                 e = "resample: the new size must not be 0, nor both sides negative";
                 return false;
             }
             TBitmap out(w, h, b.PixelFormat() == pf1bit ? pf1bit : pf24bit);
             if (f != rfNone && b.PixelFormat() != pf1bit) {
                 To24(b);
                 _Resample(b, out, TResampleFilter(f));
             } else {
                 _OXBmpStretch(b, out);
             }
             b.Assign(out);
             return true;
         }},
        {{"rotate", "rotate:DEGREES[,aa]", "rotate counter-clockwise; aa smooths the edges"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             int deg = 0;
             if (a.empty() || a.size() > 2 || !ToInt(a[0], -36000, 36000, deg) || (a.size() == 2 && a[1] != "aa")) {
                 e = "rotate takes DEGREES[,aa], e.g. rotate:30,aa";
                 return false;
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             if (b.PixelFormat() == pf1bit) {
                 TProgressRec rec;
                 std::atomic<bool> abort{false};
                 rec.Aborting = &abort;
                 _rotate1bit(b, true, rec, deg);
             } else {
                 To24(b);
                 _RotateRGB(b, deg, a.size() == 2, 0xFFFFFF);
             }
             return true;
         }},
        {{"flip", "flip:h|flip:v", "mirror left-right (h) or top-bottom (v)"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             if (a.size() != 1 || (a[0] != "h" && a[0] != "v")) {
                 e = "flip takes h or v";
                 return false;
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             if (b.PixelFormat() != pf1bit) To24(b);
             _Flip(b, a[0] == "h" ? fdHorizontal : fdVertical);
             return true;
         }},
        {{"negative", "negative", "invert every colour"},
         [](TBitmap* bp, const Args&, std::string&) {
             if (!bp) return true;
             TBitmap& b = *bp;
             if (b.PixelFormat() != pf1bit) To24(b);
             _Negative(b, 0, 0, b.Width(), b.Height());
             return true;
         }},
        {{"grey", "grey", "convert to grey levels"},
         [](TBitmap* bp, const Args&, std::string&) {
             if (!bp) return true;
             TBitmap& b = *bp;
             To24(b);
             _ConvertToGray(b, 0, 0, b.Width(), b.Height());
             return true;
         }},
        {{"contrast", "contrast:N", "raise (N > 0) or lower (N < 0) the contrast"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             int v = 0;
             if (a.size() != 1 || !ToInt(a[0], -100, 1000, v)) {
                 e = "contrast takes one number, e.g. contrast:20";
                 return false;
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             To24(b);
             int r, g, bl;
             _GetMediaContrastRGB(b, r, g, bl);
             _ContrastRGB(b, v, r, g, bl, 0, 0, b.Width(), b.Height());
             return true;
         }},
        {{"equalize", "equalize", "automatic histogram equalisation"},
         [](TBitmap* bp, const Args&, std::string&) {
             if (!bp) return true;
             TBitmap& b = *bp;
             To24(b);
             _HistAutoEqualize(b, 0, 0, b.Width(), b.Height());
             return true;
         }},
        {{"colors", "colors:N[,mediancut|neuquant]", "reduce to N colours (2..256)"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             int n = 0;
             int method = oxqAuto;
             if (a.empty() || a.size() > 2 || !ToInt(a[0], 2, 256, n)) {
                 e = "colors takes a count of 2 to 256, e.g. colors:256";
                 return false;
             }
             if (a.size() == 2) {
                 if (a[1] == "mediancut") method = oxqMedianCut;
                 else if (a[1] == "neuquant") method = oxqNeuQuant;
                 else {
                     e = "colors: the method is mediancut or neuquant";
                     return false;
                 }
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             To24(b);
             _ConvertTo(b, n, nullptr, nullptr, nullptr, method);
             return true;
         }},
        {{"bw", "bw:ordered|bw:threshold", "black and white by ordered dithering or by the mean grey"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             if (a.size() != 1 || (a[0] != "ordered" && a[0] != "threshold")) {
                 e = "bw takes ordered or threshold";
                 return false;
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             if (b.PixelFormat() == pf1bit) return true;
             To24(b);
             TProgressRec rec;
             std::atomic<bool> abort{false};
             rec.Aborting = &abort;
             if (a[0] == "ordered") _ConvertToBWOrdered(b, rec);
             else _ConvertToBWThreshold(b, -1, rec);
             return true;
         }},
    };
    return rows;
}

}  // namespace

const std::vector<OpInfo>& Ops() {
    static const std::vector<OpInfo> infos = [] {
        std::vector<OpInfo> v;
        for (const Row& r : Table()) v.push_back(r.info);
        return v;
    }();
    return infos;
}

namespace {
void Split(const std::string& spec, std::string& name, Args& args) {
    const auto colon = spec.find(':');
    name = spec.substr(0, colon);
    if (colon != std::string::npos) {
        std::string rest = spec.substr(colon + 1);
        std::size_t start = 0;
        for (;;) {
            const auto comma = rest.find(',', start);
            args.push_back(rest.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
}
}  // namespace

bool ApplyOp(const std::string& spec, TBitmap& bitmap, std::string& error) {
    std::string name;
    Args args;
    Split(spec, name, args);
    for (const Row& r : Table())
        if (name == r.info.name) {
            if (bitmap.Empty()) {
                error = "there is no image to process";
                return false;
            }
            return r.fn(&bitmap, args, error);
        }
    error = "unknown operation \"" + name + "\"";
    return false;
}

bool CheckOp(const std::string& spec, std::string& error) {
    std::string name;
    Args args;
    Split(spec, name, args);
    for (const Row& r : Table())
        if (name == r.info.name) return r.fn(nullptr, args, error);
    error = "unknown operation \"" + name + "\" (try ornel convert --help)";
    return false;
}

}  // namespace ornel::cli
