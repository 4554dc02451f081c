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
#include "proc/oxfft.h"
#include "proc/oxfilters.h"
#include "proc/stdquant.h"

namespace ornel::cli {

namespace {

using Args = std::vector<std::string>;
// The bitmap is null when only the arguments are checked (before any file is read).
using Fn = std::function<bool(TBitmap*, const Args&, std::string&)>;

// Accepts only a whole decimal string within lo..hi; the empty test matters because strtol on ""
// stops at once with *end == 0, which would read as 0. Trailing text such as "12px" fails.
bool ToInt(const std::string& s, int lo, int hi, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

// Converts only when needed, so a 24-bit image is left as it is and repeated calls cost nothing.
void To24(TBitmap& b) {
    if (b.PixelFormat() != pf24bit) b.SetPixelFormat(pf24bit);
}

// Same rules as ToInt for reals; writing the range test as a negation also refuses "nan", since
// every comparison with NaN is false.
bool ToReal(const std::string& s, double lo, double hi, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

// One operation: its help entry and a handler that validates the arguments and, given a bitmap,
// performs the edit.
struct Row {
    OpInfo info;
    Fn fn;
};

// Morphology rows: max, min, open and close.
Fn Morph(const char* name, int kind) {
    // kind goes straight to _MorphFilter as the rows below pass it (0 max, 1 min, 2 open, 3
    // close); a half-size of 2 gives a 5x5 window.
    return [name, kind](TBitmap* bp, const Args& a, std::string& e) {
        int n = 0;
        if (a.size() != 1 || !ToInt(a[0], 0, 1 << 20, n)) {
            e = std::string(name) + " takes a window half-size from 0, e.g. " + name + ":2";
            return false;
        }
        // A null bitmap means the arguments were only being checked; every handler returns at this
        // point before touching pixels.
        if (!bp) return true;
        To24(*bp);
        _MorphFilter(*bp, n, kind, 0, 0, bp->Width(), bp->Height());
        return true;
    };
}

// FFT rows: the transform of the image (RGB, or grey with ",grey"), then
// `then` on it and the result into the image.
bool FFTArgs(const Args& a, std::size_t numbers, bool& grey) {
    // numbers is how many numeric arguments come first, and a single extra one must be "grey";
    // with numbers 1, "20" and "20,grey" pass while "20,rgb" fails.
    grey = false;
    if (a.size() == numbers + 1) {
        if (a.back() != "grey") return false;
        grey = true;
    } else if (a.size() != numbers) {
        return false;
    }
    return true;
}

bool RunFFT(TBitmap& b, bool grey, const std::function<void(TOXFtImage&)>& then, bool spectrum, std::string& e) {
    // The transform is built from a 24-bit image; a BuildFT failure is reported as the pixel
    // limit, with the image's size in the message.
    To24(b);
    TOXFtImage ft;
    if (!ft.BuildFT(b, grey ? oxitGrayscale : oxitRGB)) {
        e = "the Fourier square of a " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()) +
            " image passes the pixel limit";
        return false;
    }
    // then edits the transform in place; with spectrum the spectrum image is written into b,
    // otherwise the inverse transform rebuilds b.
    then(ft);
    if (spectrum)
        ft.GetFTImage(b);
    else
        ft.BuildBitmap(b);
    return true;
}

Fn FFTPass(const char* name, bool low) {
    return [name, low](TBitmap* bp, const Args& a, std::string& e) {
        bool grey = false;
        int r = 0;
        // FFTArgs runs first, so a[0] exists when ToInt reads it.
        if (!FFTArgs(a, 1, grey) || !ToInt(a[0], 0, 1 << 30, r)) {
            e = std::string(name) + " takes RADIUS[,grey], e.g. " + name + ":20";
            return false;
        }
        if (!bp) return true;
        // The lambda captures r and low by reference, which holds because RunFFT calls it before
        // returning.
        return RunFFT(
            *bp, grey, [&](TOXFtImage& ft) { low ? ft.LoPass(r) : ft.HiPass(r); }, false, e);
    };
}

const std::vector<Row>& Table() {
    // Built once, on first use; the row order is the order in which Ops lists the operations.
    static const std::vector<Row> rows = {
        {{"resample", "resample:W,H[,FILTER]",
          "rescale; -1 keeps the aspect; FILTER: none triangle hermite bell\n"
          "                                                        bspline lanczos3 (default) mitchell"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             static const char* names[] = {"none", "triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell"};
             // rfLanczos3 is the filter when only W and H are given.
             int w = 0, h = 0, f = rfLanczos3;
             if (a.size() < 2 || a.size() > 3 || !ToInt(a[0], -1, 1 << 20, w) || !ToInt(a[1], -1, 1 << 20, h)) {
                 e = "resample takes W,H[,FILTER], e.g. resample:800,-1,mitchell";
                 return false;
             }
             if (a.size() == 3) {
                 f = -1;
                 // The position in names is cast to TResampleFilter, so names has to keep that
                 // enum's order: "mitchell" at index 6 becomes TResampleFilter(6).
                 for (int i = 0; i < 7; ++i)
                     if (a[2] == names[i]) f = i;
                 if (f < 0) {
                     e = "resample: unknown filter \"" + a[2] + "\"";
                     return false;
                 }
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             // OXResampleSize replaces -1 with the side that keeps the aspect and leaves the final
             // sizes in w and h.
             if (!OXResampleSize(b.Width(), b.Height(), w, h)) {
                 e = "resample: the new size must not be 0, nor both sides negative";
                 return false;
             }
             // A 1-bit image stays 1-bit and is stretched without a filter, as is any image with
             // filter none; all others are filtered at 24 bits.
             TBitmap out(w, h, b.PixelFormat() == pf1bit ? pf1bit : pf24bit);
             if (f != rfNone && b.PixelFormat() != pf1bit) {
                 To24(b);
                 _Resample(b, out, TResampleFilter(f));
             } else {
                 _OXBmpStretch(b, out);
             }
             // The result replaces the contents of the input bitmap.
             b.Assign(out);
             return true;
         }},
        {{"rotate", "rotate:DEGREES[,aa]", "rotate counter-clockwise; aa smooths the edges"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             int deg = 0;
             // Degrees are limited to ±36000; a second argument, if present, must be "aa".
             if (a.empty() || a.size() > 2 || !ToInt(a[0], -36000, 36000, deg) || (a.size() == 2 && a[1] != "aa")) {
                 e = "rotate takes DEGREES[,aa], e.g. rotate:30,aa";
                 return false;
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             // 1-bit images take their own rotation, which ignores aa; its progress record gets an
             // abort flag that stays false.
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
             // Exactly one argument, h or v.
             if (a.size() != 1 || (a[0] != "h" && a[0] != "v")) {
                 e = "flip takes h or v";
                 return false;
             }
             if (!bp) return true;
             TBitmap& b = *bp;
             // A 1-bit image is flipped in its own format; others become 24-bit first.
             if (b.PixelFormat() != pf1bit) To24(b);
             _Flip(b, a[0] == "h" ? fdHorizontal : fdVertical);
             return true;
         }},
        {{"negative", "negative", "invert every colour"},
         [](TBitmap* bp, const Args&, std::string&) {
             if (!bp) return true;
             TBitmap& b = *bp;
             // As with flip, a 1-bit image keeps its format.
             if (b.PixelFormat() != pf1bit) To24(b);
             _Negative(b, 0, 0, b.Width(), b.Height());
             return true;
         }},
        {{"grey", "grey", "convert to grey levels"},
         [](TBitmap* bp, const Args&, std::string&) {
             if (!bp) return true;
             TBitmap& b = *bp;
             // The result is always 24-bit, whatever the input format.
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
             // _GetMediaContrastRGB fills one value per channel, which _ContrastRGB takes along
             // with the amount v.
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
             // Without a second argument the method stays oxqAuto.
             int method = oxqAuto;
             if (a.empty() || a.size() > 2 || !ToInt(a[0], 2, 256, n)) {
                 e = "colors takes a count of 2 to 256, e.g. colors:256";
                 return false;
             }
             if (a.size() == 2) {
                 if (a[1] == "mediancut")
                     method = oxqMedianCut;
                 else if (a[1] == "neuquant")
                     method = oxqNeuQuant;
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
             // A 1-bit image is returned unchanged, as the operation succeeded.
             if (b.PixelFormat() == pf1bit) return true;
             To24(b);
             TProgressRec rec;
             std::atomic<bool> abort{false};
             rec.Aborting = &abort;
             // Both conversions get a progress record whose abort flag stays false.
             if (a[0] == "ordered")
                 _ConvertToBWOrdered(b, rec);
             else
                 _ConvertToBWThreshold(b, -1, rec);
             return true;
         }},
        {{"filter", "filter:none|blur|edge|emboss|highpass1|highpass2|highpass3|lowpass1|lowpass2",
          "3x3 convolution with a preset kernel"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             static const char* names[] = {"none",      "blur",      "edge",     "emboss",  "highpass1",
                                           "highpass2", "highpass3", "lowpass1", "lowpass2"};
             // The index in names picks the kernel in OXFiltPres, so names has to follow that
             // table's order; anything but exactly one known name leaves preset at -1.
             int preset = -1;
             for (int i = 0; i < 9; ++i)
                 if (a.size() == 1 && a[0] == names[i]) preset = i;
             if (preset < 0) {
                 e = "filter takes one of none blur edge emboss highpass1 highpass2 highpass3 lowpass1 lowpass2";
                 return false;
             }
             if (!bp) return true;
             To24(*bp);
             TProgressRec rec;
             _ApplyFilter(*bp, OXFiltPres[std::size_t(preset)], 0, 0, bp->Width(), bp->Height(), rec);
             return true;
         }},
        {{"filter-file", "filter-file:PATH", "3x3 convolution with a saved kernel (43-byte filter file)"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             if (a.empty() || a[0].empty()) {
                 e = "filter-file takes the path of a filter file";
                 return false;
             }
             // The path may itself hold commas.
             std::string path = a[0];
             // Split cut the spec at every comma, so the parts are joined back:
             // "filter-file:a,b.flt" gives "a,b.flt". Only the first colon splits off the name, so
             // "filter-file:C:\k.flt" keeps its drive letter.
             for (std::size_t i = 1; i < a.size(); ++i) path += "," + a[i];
             TGraphFilter f;
             // The file is loaded even when only checking, so a missing or bad file is reported
             // before any image is read; LoadFilterFromFile fills e itself.
             if (!LoadFilterFromFile(path, f, &e)) return false;
             if (!bp) return true;
             To24(*bp);
             TProgressRec rec;
             _ApplyFilter(*bp, f, 0, 0, bp->Width(), bp->Height(), rec);
             return true;
         }},
        {{"max", "max:N", "maximum (dilation) over a (2N+1)x(2N+1) window"}, Morph("max", 0)},
        {{"min", "min:N", "minimum (erosion) over a (2N+1)x(2N+1) window"}, Morph("min", 1)},
        {{"open", "open:N", "opening: minimum then maximum"}, Morph("open", 2)},
        {{"close", "close:N", "closing: maximum then minimum"}, Morph("close", 3)},
        {{"bump", "bump:X,Y,W,H[,MIX[,RRGGBB]]",
          "bump mapping lit from X,Y over WxH; MIX % of the original (default 50), light colour (FFFFFF)"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             // X, Y, W, H, then MIX with 50 as its default.
             int v[5] = {0, 0, 0, 0, 50};
             unsigned long colour = 0xFFFFFF;
             bool ok = a.size() >= 4 && a.size() <= 6;
             // Up to five integers: X, Y, W and H within ±2^24, MIX within 0 to 100.
             for (std::size_t i = 0; ok && i < std::min<std::size_t>(a.size(), 5); ++i)
                 ok = ToInt(a[i], i == 4 ? 0 : -(1 << 24), i == 4 ? 100 : 1 << 24, v[i]);
             if (ok && a.size() == 6) {
                 char* end = nullptr;
                 // The colour must be exactly six hex digits and is split into red, green and blue
                 // bytes below: FFE0C0 gives 0xFF, 0xE0 and 0xC0.
                 colour = std::strtoul(a[5].c_str(), &end, 16);
                 ok = a[5].size() == 6 && !*end;
             }
             // W and H only have to be non-zero, so negative sizes pass.
             if (!ok || v[2] == 0 || v[3] == 0) {
                 e = "bump takes X,Y,W,H[,MIX[,RRGGBB]] with W and H not 0, e.g. bump:100,80,400,300,40,FFE0C0";
                 return false;
             }
             if (!bp) return true;
             To24(*bp);
             TProgressRec rec;
             _BumpMapping(*bp, 0, 0, bp->Width(), bp->Height(), v[0], v[1], v[2], v[3], v[4],
                          CreateRGB(std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)), rec);
             return true;
         }},
        {{"lens", "lens:X,Y,W,H,REFRACTION", "elliptical lens centred at X,Y; REFRACTION from 1"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             int v[4] = {};
             double n = 0;
             // Exactly five arguments: REFRACTION a real from 1 to 1e6, X and Y within ±2^24, W
             // and H from 0 to 2^24.
             bool ok = a.size() == 5 && ToReal(a[4], 1, 1e6, n);
             for (int i = 0; ok && i < 4; ++i) ok = ToInt(a[i], i < 2 ? -(1 << 24) : 0, 1 << 24, v[i]);
             if (!ok) {
                 e = "lens takes X,Y,W,H,REFRACTION, e.g. lens:200,150,300,200,2.5";
                 return false;
             }
             if (!bp) return true;
             To24(*bp);
             TProgressRec rec;
             _lens(*bp, v[0], v[1], v[2], v[3], n, rec);
             return true;
         }},
        {{"wave", "wave:AMPLITUDE,LENGTH,PHASE[,reflective]", "circular waves from the centre (pixels, degrees)"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             int v[3] = {};
             // Three integers and an optional fourth argument that must be "reflective"; its
             // presence alone sets the flag passed to _wave.
             bool ok = (a.size() == 3 || (a.size() == 4 && a[3] == "reflective"));
             for (int i = 0; ok && i < 3; ++i) ok = ToInt(a[i], -(1 << 24), 1 << 24, v[i]);
             if (!ok) {
                 e = "wave takes AMPLITUDE,LENGTH,PHASE[,reflective], e.g. wave:8,40,0";
                 return false;
             }
             if (!bp) return true;
             To24(*bp);
             TProgressRec rec;
             _wave(*bp, v[0], v[1], v[2], a.size() == 4, rec);
             return true;
         }},
        {{"fft-lowpass", "fft-lowpass:RADIUS[,grey]", "keep frequencies within RADIUS of zero (Fourier transform)"},
         FFTPass("fft-lowpass", true)},
        {{"fft-highpass", "fft-highpass:RADIUS[,grey]", "remove frequencies within RADIUS of zero"},
         FFTPass("fft-highpass", false)},
        {{"fft-spectrum", "fft-spectrum[:grey]", "the image becomes its Fourier spectrum (log scale)"},
         [](TBitmap* bp, const Args& a, std::string& e) {
             bool grey = false;
             // With numbers 0 the arguments are either none or just "grey"; "fft-spectrum:" yields
             // one empty argument and fails.
             if (!FFTArgs(a, 0, grey)) {
                 e = "fft-spectrum takes nothing or grey";
                 return false;
             }
             if (!bp) return true;
             // The transform is left as built, and spectrum true writes the spectrum itself into
             // the bitmap.
             return RunFFT(
                 *bp, grey, [](TOXFtImage&) {}, true, e);
         }},
    };
    return rows;
}

}  // namespace

const std::vector<OpInfo>& Ops() {
    // Built once from the table, so the help listing follows the handlers' order and names.
    static const std::vector<OpInfo> infos = [] {
        std::vector<OpInfo> v;
        for (const Row& r : Table()) v.push_back(r.info);
        return v;
    }();
    return infos;
}

namespace {
// The name is everything before the first colon, or the whole spec; after it every comma starts a
// new argument and empty fields are kept: "resample:800,,x" gives "800", "" and "x", while a spec
// without a colon gives no arguments.
void Split(const std::string& spec, std::string& name, Args& args) {
    const auto colon = spec.find(':');
    name = spec.substr(0, colon);
    if (colon != std::string::npos) {
        std::string rest = spec.substr(colon + 1);
        std::size_t start = 0;
        for (;;) {
            const auto comma = rest.find(',', start);
            // When no comma is left, comma - start wraps to a huge count and substr takes the rest
            // of the string.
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
    // Looks the name up by exact match, in table order.
    for (const Row& r : Table())
        if (name == r.info.name) {
            // The empty-bitmap test comes only after the name is known, so an unknown name still
            // gets its own message below.
            if (bitmap.Empty()) {
                error = "there is no image to process";
                return false;
            }
            return r.fn(&bitmap, args, error);
        }
    error = "unknown operation \"" + name + "\"";
    return false;
}

// Runs the handler with a null bitmap, so the arguments (and a filter file) are checked before any
// image is read; the message for an unknown name adds a help hint.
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
