// `ornel render` and `ornel info` for vector files.
#include "apps/ornel_vect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>

#include "apps/ornel_report.h"
#include "codecs/oxvfile.h"
#include "core/oxvdraw.h"
#include "core/oxvdxf.h"
#include "io/ornelio.h"
#include "proc/oxgeom.h"
#include "proc/stdquant.h"

namespace ornel::cli {

namespace {

// Lowercases each byte, passing tolower an unsigned char so that negative chars stay defined.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    // Only the tail of s is lowercased, so the suffix must be given in lowercase; "A.DXF" matches
    // ".dxf".
    return s.size() >= suffix.size() && Lower(s.substr(s.size() - suffix.size())) == suffix;
}

bool HasVectorMagic(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    char m[4] = {};
    // A file that cannot be opened or is shorter than 4 bytes counts as not a vector file.
    if (!f.read(m, 4)) return false;
    return OXVIsVectorFile(reinterpret_cast<const std::uint8_t*>(m), 4);
}

const char* KindName(TOXVObjectKind k) {
    static const char* names[] = {"none", "line", "box", "ellipse", "arc", "bitmap", "text", "ruler"};
    // The table is indexed by kind value, so its eight entries must follow the enum's order up to
    // oxkRULER; larger values give "?".
    return k <= oxkRULER ? names[k] : "?";
}

void HelpRender(FILE* f) {
    std::fprintf(f,
                 "usage: ornel render IMAGE DRAWING.oxv|DRAWING.dxf OUTPUT [--force]\n\n"
                 "Draws the objects of a vector file (or a DXF drawing fitted to the image) into\n"
                 "the image and writes the result (format by OUTPUT's extension). A 1-bit image\n"
                 "is drawn on in colour (24 bits).\n");
}

}  // namespace

int RenderMain(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    bool force = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            HelpRender(stdout);
            return 0;
        }
        if (a == "--force" || a == "-f") {
            force = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("render: unknown option " + a + " (try ornel render --help)");
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 3) return UsageError("render takes IMAGE, DRAWING and OUTPUT (try ornel render --help)");
    const std::string &in = files[0], &drawing = files[1], &out = files[2];
    // The drawing's format is chosen by its extension alone, case-insensitively.
    const bool dxf = EndsWith(drawing, ".dxf");
    if (!dxf && !EndsWith(drawing, ".oxv"))
        return UsageError("render draws a .oxv or .dxf file (" + drawing + ")");
    if (!force) {
        struct stat st {};
        // This runs before anything is loaded. An existing output with no write bits, or one that
        // access says is not writable, is refused; if stat fails (no file), the check passes.
        if (::stat(out.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(out.c_str(), W_OK) != 0)) {
            Fail(out, "the file is read-only; --force replaces it");
            return 1;
        }
    }
    TBitmap bmp;
    TOrnelIO io;
    io.SetAttachedBitmap(&bmp);
    try {
        io.LoadFromFile(in);
    } catch (const std::exception& e) {
        Fail(in, e.what());
        return 1;
    }
    if (io.Aborting || bmp.Empty()) {
        Fail(in, io.AbortReason().empty() ? "cannot be read" : io.AbortReason());
        return 1;
    }
    TOXVectLayer layer;
    // The layer's resolution follows the image and is set before the drawing is read. An axis
    // whose DPI is 0 or negative falls back to 96.
    layer.SetDPI(io.Params.DpiX > 0 ? io.Params.DpiX : 96, io.Params.DpiY > 0 ? io.Params.DpiY : 96);
    std::string why;
    // A DXF drawing is fitted to the image's pixel size; a .oxv file is loaded as it is.
    bool ok = dxf ? OXImportDXF(layer, drawing, bmp.Width(), bmp.Height(), &why)
                  : OXVLoadFromFile(layer, drawing, &why);
    if (!ok) {
        Fail(drawing, why.empty() ? "cannot be read" : why);
        return 1;
    }
    try {
        // Any format other than 24-bit goes through _Conv1to24. The result is moved into bmp, the
        // object io stays attached to, so SaveToFile writes the drawn copy.
        if (bmp.PixelFormat() != pf24bit) {
            TBitmap colour;
            TProgressRec rec;
            _Conv1to24(bmp, colour, rec);
            bmp = std::move(colour);
        }
        // Bitmap objects are scaled through this callback; the object's filter number is cast to
        // TResampleFilter.
        OXVCopyObjectsToBack(layer, bmp, [](const TBitmap& src, TBitmap& dst, int filter) {
            _Resample(src, dst, TResampleFilter(filter));
        });
        io.SaveToFile(out);
    } catch (const std::exception& e) {
        Fail(out, e.what());
        return 1;
    }
    // Saving can also fail by setting Aborting instead of throwing.
    if (io.Aborting) {
        Fail(out, io.AbortReason().empty() ? "cannot be written" : io.AbortReason());
        return 1;
    }
    return 0;
}

bool IsVectInfo(const std::vector<std::string>& args) {
    // Dash arguments are skipped. Every other argument must start with vector magic, and at least
    // one is needed. For example, "a.oxv b.png" gives false at b.png, and so does a missing file.
    int n = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].size() > 1 && args[i][0] == '-') continue;
        if (!HasVectorMagic(args[i])) return false;
        ++n;
    }
    return n > 0;
}

int VectInfoMain(const std::vector<std::string>& args) {
    int status = 0;
    // Each file is handled on its own: a failure sets the status to 1 and the loop goes on to the
    // next file.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name.size() > 1 && name[0] == '-') continue;
        TOXVFileContent c;
        std::string why;
        bool ok = false;
        try {
            // Opening the file can throw; the message becomes the reason.
            TFileStream f(name, fmOpenRead);
            ok = OXVParseStream(f, c, why);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!ok) {
            Fail(name, why);
            status = 1;
            continue;
        }
        int bitmaps = 0;
        // Bitmap slots can be null; only the filled ones are counted.
        for (const auto& b : c.Bitmaps) bitmaps += b ? 1 : 0;
        std::printf("%s: vector file %s (version %d), scale %g, %zu objects, %d bitmaps\n", name.c_str(),
                    c.Magic.c_str(), c.Version, c.Scale, c.Objects.size(), bitmaps);
        for (std::size_t k = 0; k < c.Objects.size(); ++k) {
            const TOXVObject& o = c.Objects[k];
            // Colours keep red in the low byte, so "%06X" prints blue first; for example, pure red
            // shows as 0000FF.
            std::printf("  %zu %s (%d,%d)-(%d,%d) pen %06X/%d", k, KindName(o.Kind), o.x1, o.y1, o.x2, o.y2,
                        unsigned(o.PenColor) & 0xFFFFFF, o.PenWidth);
            if (o.BrushStyle != bsClear) std::printf(" brush %06X", unsigned(o.BrushColor) & 0xFFFFFF);
            if (!o.Name.empty()) std::printf(" name \"%s\"", o.Name.c_str());
            // An ID of 0 is treated as none and not printed.
            if (o.ID) std::printf(" id %d", o.ID);
            switch (o.Kind) {
                case oxkTEXT:
                    std::printf(" text \"%s\"", o.Text.c_str());
                    // The font is optional; without one only the text is printed.
                    if (o.Font) std::printf(" font \"%s\" %d", o.Font->Face().c_str(), o.Font->Height);
                    break;
                case oxkBITMAP:
                    // A negative index or an empty slot prints no bitmap details.
                    if (o.Bitmap >= 0 && c.Bitmaps[o.Bitmap])
                        std::printf(" bitmap %d (%dx%d)", o.Bitmap, c.Bitmaps[o.Bitmap]->Width(),
                                    c.Bitmaps[o.Bitmap]->Height());
                    break;
                case oxkARC: std::printf(" angles %g..%g", o.StartAngle, o.EndAngle); break;
                case oxkRULER: std::printf(" unit %s", OXUnitName(o.RulerUnit)); break;
                default: break;
            }
            std::printf("\n");
        }
    }
    return status;
}

}  // namespace ornel::cli
