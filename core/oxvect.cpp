// The vector layer's object model: handles, z-order, selection, the shared
// bitmap table, the template, units and calibration, picking and the
// measurements of a selection polygon list.
#include "core/oxvect.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ornel {

// ---- font record ---------------------------------------------------------------------------

namespace {

// Writes little-endian whatever the host's byte order; negative values go through their unsigned
// two's-complement form.
void PutI32(std::uint8_t* p, std::int32_t v) {
    std::uint32_t u = std::uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(u >> (8 * i));
}
// The inverse of PutI32: four little-endian bytes back to a signed value.
std::int32_t GetI32(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

}  // namespace

// Writes 60 bytes in a fixed layout: five 32-bit integers at 0–19, eight single-byte fields at
// 20–27, and the 32-byte face name at 28.
void TOXLogFont::ToBytes(std::uint8_t out[kSize]) const {
    PutI32(out, Height);
    PutI32(out + 4, Width);
    PutI32(out + 8, Escapement);
    PutI32(out + 12, Orientation);
    PutI32(out + 16, Weight);
    const std::uint8_t b[8] = {Italic, Underline, StrikeOut, CharSet, OutPrecision, ClipPrecision, Quality,
                               PitchAndFamily};
    std::memcpy(out + 20, b, 8);
    std::memcpy(out + 28, FaceName.data(), 32);
}

// Reads back exactly the layout ToBytes writes, so a record survives a round trip unchanged.
TOXLogFont TOXLogFont::FromBytes(const std::uint8_t in[kSize]) {
    TOXLogFont f;
    f.Height = GetI32(in);
    f.Width = GetI32(in + 4);
    f.Escapement = GetI32(in + 8);
    f.Orientation = GetI32(in + 12);
    f.Weight = GetI32(in + 16);
    f.Italic = in[20];
    f.Underline = in[21];
    f.StrikeOut = in[22];
    f.CharSet = in[23];
    f.OutPrecision = in[24];
    f.ClipPrecision = in[25];
    f.Quality = in[26];
    f.PitchAndFamily = in[27];
    std::memcpy(f.FaceName.data(), in + 28, 32);
    return f;
}

// Stops at the first zero byte or after 31 bytes, so a face field with no terminator still yields
// at most 31 characters.
std::string TOXLogFont::Face() const {
    std::size_t n = 0;
    while (n < 31 && FaceName[n]) ++n;
    return std::string(FaceName.data(), n);
}

void TOXLogFont::SetFace(const std::string& face) {
    // Clearing first removes the tail of a longer previous name. The copy stops at 31 bytes, so
    // the last byte stays zero.
    FaceName.fill(0);
    std::memcpy(FaceName.data(), face.data(), std::min<std::size_t>(face.size(), 31));
}

// Symbol and OEM map to 0, which the converters below treat as one code point per byte; any
// character set not listed falls to the default.
int OXCharSetCodePage(std::uint8_t cs) {
    switch (cs) {
        case 2:    // symbol
        case 255:  // OEM
            return 0;
        case 222: return 874;
        case 238: return 1250;
        case 204: return 1251;
        case 161: return 1253;
        case 162: return 1254;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        default: return 1252;
    }
}

namespace {

// One conversion through iconv; `fallback` handles a sequence it rejects
// (returns the bytes to emit and how many input bytes to skip).
template <class Fallback>
std::string Convert(const std::string& in, const char* to, const char* from, Fallback fallback) {
    std::string out;
    // iconv_open fails when the system does not know the encoding name; the input is then returned
    // unconverted.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return in;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    // Output is produced in 256-byte chunks. E2BIG only means the chunk filled up, so the loop
    // appends what was made and continues.
    char buf[256];
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof(buf);
        std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, std::size_t(dst - buf));
        // Any other error (an invalid or incomplete sequence) hands the remaining input to the
        // fallback, which emits a replacement and skips. The reset then returns the converter to
        // its initial state before it goes on.
        if (r == std::size_t(-1) && errno != E2BIG) {
            std::size_t skip = 1;
            out += fallback(reinterpret_cast<const unsigned char*>(src), left, skip);
            src += skip;
            left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// Encodes code points below 0x10000 in one to three bytes. Here it receives byte values, so 0xE9
// becomes 0xC3 0xA9.
void AppendUTF8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
}

// Length of the UTF-8 sequence starting with byte b (1 for a stray byte).
std::size_t UTF8Len(unsigned char b) {
    if (b >= 0xF0 && b < 0xF8) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Pure ASCII is returned as it is. With cp 0 each byte becomes the code point of the same value.
// Otherwise iconv reads "CP<n>", and any byte it rejects becomes the code point equal to that
// byte.
std::string OXCodePageToUTF8(const std::string& bytes, int cp) {
    bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) return bytes;
    if (cp == 0) {
        std::string out;
        for (unsigned char c : bytes) AppendUTF8(out, c);
        return out;
    }
    std::string from = "CP" + std::to_string(cp);
    return Convert(bytes, "UTF-8", from.c_str(), [](const unsigned char* p, std::size_t, std::size_t& skip) {
        skip = 1;
        std::string s;
        AppendUTF8(s, *p);
        return s;
    });
}

std::string OXUTF8ToCodePage(const std::string& text, int cp) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) return text;
    auto fallback = [](const unsigned char* p, std::size_t left, std::size_t& skip) {
        // n is limited to the bytes left, so a sequence cut off at the end is skipped without
        // reading past the string.
        std::size_t n = std::min(UTF8Len(*p), left);
        skip = n;
        // A code point below 256 that the code page has no byte for is kept as
        // that byte (the way bytes without a character were read).
        if (n == 2 && (p[0] & 0xE0) == 0xC0) {
            std::uint32_t c = (std::uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            if (c < 0x100) return std::string(1, char(c));
        }
        return std::string("?");
    };
    // With cp 0 every non-ASCII sequence goes through the fallback: code points below 256 become
    // their byte, all others '?'.
    if (cp == 0) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t skip = 1;
            unsigned char c = (unsigned char)text[i];
            if (c < 0x80) {
                out += char(c);
            } else {
                out += fallback(reinterpret_cast<const unsigned char*>(text.data() + i), text.size() - i, skip);
            }
            i += skip;
        }
        return out;
    }
    std::string to = "CP" + std::to_string(cp);
    return Convert(text, to.c_str(), "UTF-8", fallback);
}

TFont OXFontFromLogFont(const TOXLogFont& lf, double scale, int fallbackHeight) {
    TFont f;
    std::string face = lf.Face();
    f.Name = face.empty() ? std::string("Arial") : face;
    // Heights are held within ±1024 pixels: a glyph is rasterised whole, so a
    // height from a file must not decide how much time and memory a drawing takes.
    double hd = lf.Height != 0 ? std::trunc(double(lf.Height) * scale) : double(fallbackHeight);
    int h = int(std::clamp(hd, -1024.0, 1024.0));
    // When scaling truncates to 0, one pixel is kept with the original sign: −1 at scale 0.3 gives
    // −1.
    if (h == 0) h = lf.Height < 0 ? -1 : 1;
    f.Height = h;
    // A weight of 0 or less means the default of 400; any other weight is clamped to 1–1000.
    f.Weight = lf.Weight <= 0 ? 400 : std::clamp(int(lf.Weight), 1, 1000);
    f.Italic = lf.Italic != 0;
    f.Underline = lf.Underline != 0;
    f.StrikeOut = lf.StrikeOut != 0;
    // TFont carries a single angle, so only the escapement is passed on.
    f.Escapement = lf.Escapement;
    return f;
}

TOXFontStyles OXLogFontStyles(const TOXLogFont& lf) {
    TOXFontStyles s = 0;
    // Bold starts at weight 600, so a weight of 500 reads as not bold.
    if (lf.Weight >= 600) s |= oxfsBold;
    if (lf.Italic) s |= oxfsItalic;
    if (lf.Underline) s |= oxfsUnderline;
    if (lf.StrikeOut) s |= oxfsStrikeOut;
    return s;
}

void OXSetLogFontStyles(TOXLogFont& lf, TOXFontStyles s) {
    // Writes 700 or 400, so a round trip through OXLogFontStyles keeps the bold state but not the
    // exact weight.
    lf.Weight = (s & oxfsBold) ? 700 : 400;
    lf.Italic = (s & oxfsItalic) ? 1 : 0;
    lf.Underline = (s & oxfsUnderline) ? 1 : 0;
    lf.StrikeOut = (s & oxfsStrikeOut) ? 1 : 0;
}

// ---- units ---------------------------------------------------------------------------------

const char* OXUnitName(TOXUnits u) {
    static const char* names[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};
    // The names follow the enum's order; any value past the last unit reads as "pixels".
    return u <= oxuNANOMETERS ? names[u] : "pixels";
}

// The size of one pixel in the unit: one inch over dpi, converted from there. At 254 dpi a pixel
// is 2.54/254 = 0.01 cm. Pixels and unknown units give 1; a dpi of 0 or less gives 0, which makes
// every measurement 0.
double OXUnitPerPixel(TOXUnits u, int dpi) {
    if (u == oxuPIXELS || u > oxuNANOMETERS) return 1;
    if (dpi <= 0) return 0;
    double inch = 1.0 / dpi;
    switch (u) {
        case oxuINCHES: return inch;
        case oxuKM: return inch * 2.54 / 100000;
        case oxuMETERS: return inch * 2.54 / 100;
        case oxuCENTIMETERS: return inch * 2.54;
        case oxuMILLIMETERS: return inch * 2.54 * 10;
        case oxuMICRONS: return inch * 2.54 * 10000;
        case oxuNANOMETERS: return inch * 2.54 * 10000000;
        default: return 1;
    }
}

std::string OXFormatMeasure(double value, int precision, int digits) {
    // NaN and infinities are shown as "0".
    if (!std::isfinite(value)) return "0";
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    char buf[64];
    // Keep `precision` significant digits, then show `digits` decimals.
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    // Worked example: 12345.6 with precision 3 prints "1.23e+04", reads back as 12300, and with
    // digits 1 becomes "12300.0".
    double v = std::strtod(buf, nullptr);
    // A rounded value of 1e18 or more in magnitude is written in exponent form with `precision`
    // significant digits instead of fixed notation.
    if (std::fabs(v) >= 1e18) {
        std::snprintf(buf, sizeof buf, "%.*e", std::max(0, precision - 1), v);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// ---- helpers ---------------------------------------------------------------------------------

TRect TOXVObject::Ordered() const {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Scales the view's offset and shown size from client pixels into bitmap pixels and truncates:
// viewX 100, shownW 300 and inverseZoom 0.5 give Left 50 and Right 200.
TRect OXVisibleBitmapRect(int viewX, int viewY, int shownW, int shownH, double inverseZoom) {
    return {int(std::trunc(viewX * inverseZoom)), int(std::trunc(viewY * inverseZoom)),
            int(std::trunc((double(viewX) + shownW) * inverseZoom)),
            int(std::trunc((double(viewY) + shownH) * inverseZoom))};
}

TBitmap OXErrorIcon(int size) {
    // The size is clamped to 1–4096. The icon is a disc in one colour on a background in another,
    // crossed by the two diagonals in a third. The diagonals are max(1, size/10) thick and reach
    // 0.55 of the radius; at size 64 that is c = 31.5 and t = 6.4.
    size = std::clamp(size, 1, 4096);
    TBitmap b(size, size, pf24bit);
    double c = (size - 1) / 2.0, r = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = x - c, dy = y - c;
            TColor col = 0xC0C0C0;
            if (dx * dx + dy * dy <= r * r) {
                col = 0x0000FF;
                double t = std::max(1.0, size / 10.0);
                if (std::fabs(std::fabs(dx) - std::fabs(dy)) <= t && std::fabs(dx) <= r * 0.55) col = 0xFFFFFF;
            }
            b.SetPixel(x, y, col);
        }
    }
    return b;
}

bool OXSameBitmap(const TBitmap& a, const TBitmap& b) {
    // Bitmaps count as equal only when their size, pixel format and palette agree and every scan
    // line's used bytes match. n rounds the bits up to whole bytes and ignores row padding: width
    // 10 at 24 bits gives 30 bytes.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    if (a.Palette() != b.Palette()) return false;
    if (a.Empty()) return true;
    std::size_t n = (std::size_t(a.Width()) * a.BitsPerPixel() + 7) / 8;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0) return false;
    return true;
}

namespace {

// Projects the point onto the segment, with t clamped to 0–1 so that points beyond an end measure
// to that end; a zero-length segment measures to its single point. Point (15, 3) against
// (0,0)–(10,0) gives t = 1 and a distance of hypot(5, 3).
double DistSegment(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Distance to the ellipse with centre (cx, cy) and radii a, b: the nearest
// point's parameter refined by Newton steps from the point's own angle.
double DistEllipse(double px, double py, double cx, double cy, double a, double b) {
    // A flat ellipse (a or b ≤ 0) is measured as the segment between the corners of its box; with
    // b = 0 that is the horizontal axis.
    if (a <= 0 || b <= 0) return DistSegment(px, py, cx - a, cy - b, cx + a, cy + b);
    double x = px - cx, y = py - cy;
    double best = 1e300;
    // Start from the point's angle on the unit circle and from the four axes.
    double starts[5] = {std::atan2(y / b, x / a), 0, M_PI / 2, M_PI, -M_PI / 2};
    for (double t : starts) {
        // Up to 12 Newton steps on half the derivative of the squared distance, stopping when the
        // slope is flat or the step is tiny. The nearest result over all five starts is kept, so a
        // start that settles on a farther stationary point does not decide the answer.
        for (int i = 0; i < 12; ++i) {
            double ct = std::cos(t), st = std::sin(t);
            double ex = a * ct, ey = b * st;
            double f = (ex - x) * (-a * st) + (ey - y) * (b * ct);
            double fp = (-a * st) * (-a * st) + (ex - x) * (-a * ct) + (b * ct) * (b * ct) + (ey - y) * (-b * st);
            if (std::fabs(fp) < 1e-12) break;
            double step = f / fp;
            t -= step;
            if (std::fabs(step) < 1e-10) break;
        }
        best = std::min(best, std::hypot(a * std::cos(t) - x, b * std::sin(t) - y));
    }
    return best;
}

}  // namespace

// ---- the layer -----------------------------------------------------------------------------

TOXVectLayer::TOXVectLayer() {
    // The template gets an Arial font and the error icon, which is stored in the bitmap table with
    // a reference like any object's bitmap.
    TOXLogFont lf;
    lf.SetFace("Arial");
    template_.Font = lf;
    TBitmap icon = OXErrorIcon(64);
    template_.Bitmap = AddBitmapRef(icon);
}

TOXVectLayer::~TOXVectLayer() = default;

// Only oxhLast is translated, to the last added handle; every other value passes through
// unchanged.
int TOXVectLayer::Resolve(int h) const { return h == oxhLast ? last_ : h; }

// A handle is an index into objs_. Removed slots stay as empty optionals, so the handles of other
// objects never shift.
bool TOXVectLayer::IsObject(int h) const {
    h = Resolve(h);
    return h >= 0 && h < int(objs_.size()) && objs_[h].has_value();
}

const TOXVObject& TOXVectLayer::Obj(int h) const {
    h = Resolve(h);
    // oxhTemplate and every invalid or removed handle fall back to the template. Getters on a
    // stale handle therefore read the template, and setters through Ref write to it.
    if (h == oxhTemplate || h < 0 || h >= int(objs_.size()) || !objs_[h]) return template_;
    return *objs_[h];
}

TOXVObject& TOXVectLayer::Ref(int h) { return const_cast<TOXVObject&>(Obj(h)); }

void TOXVectLayer::Update() {
    if (OnUpdate) OnUpdate();
}

void TOXVectLayer::VectorialChanged() {
    if (OnVectorialChanged) OnVectorialChanged(Sender);
}

void TOXVectLayer::SelectObjectChanged() {
    if (OnSelectObject) OnSelectObject(Sender);
}

// Changes to the template send no update.
void TOXVectLayer::Changed(int h) {
    if (h != oxhTemplate) Update();
}

int TOXVectLayer::AddNoUpdate(const TOXVObject& src) {
    // Kinds that do not keep their points are normalised so that x1 ≤ x2 and y1 ≤ y2; kinds that
    // keep them retain their direction.
    TOXVObject o = src;
    if (!o.KeepsPoints()) {
        TRect r = o.Ordered();
        o.x1 = r.Left, o.y1 = r.Top, o.x2 = r.Right, o.y2 = r.Bottom;
    }
    // A bitmap index is kept only on a bitmap object and only when it names a live entry, which
    // then gains a reference; otherwise it becomes −1.
    if (o.Kind == oxkBITMAP && o.Bitmap >= 0 && o.Bitmap < int(bitmaps_.size()) && bitmaps_[o.Bitmap].Bitmap)
        AddBitmapRef(o.Bitmap);
    else
        o.Bitmap = -1;
    objs_.push_back(std::move(o));
    // New handles are appended at the end of objs_ and placed on top of the z-order.
    int h = int(objs_.size()) - 1;
    zorder_.push_back(h);
    last_ = h;
    return h;
}

// The copy includes the template's bitmap index, which gains a reference only when the template's
// kind is a bitmap.
int TOXVectLayer::AddNewObject() { return AddVObject(template_); }

int TOXVectLayer::AddVObject(const TOXVObject& obj) {
    int h = AddNoUpdate(obj);
    Update();
    return h;
}

int TOXVectLayer::AddVObject(const TOXVObject& obj, const TBitmap* bitmap) {
    TOXVObject o = obj;
    o.Bitmap = -1;
    int h = AddNoUpdate(o);
    // The index is cleared before adding, so the bitmap is stored by content: shared with an
    // identical entry when ShareBitmaps is set, otherwise copied.
    if (bitmap && o.Kind == oxkBITMAP) objs_[h]->Bitmap = AddBitmapRef(*bitmap);
    Update();
    return h;
}

void TOXVectLayer::RemoveObject(int h) {
    h = Resolve(h);
    if (!IsObject(h)) return;
    // Interaction is ended before anything is removed. The bitmap reference is released and the
    // slot emptied. Only the final slot is popped, so holes inside objs_ remain and the other
    // handles stay valid.
    if (OnEndInteraction) OnEndInteraction();
    bool wasSel = IsSelObject(h);
    sel_.erase(std::remove(sel_.begin(), sel_.end(), h), sel_.end());
    if (objs_[h]->Bitmap >= 0) ReleaseBitmapRef(objs_[h]->Bitmap);
    objs_[h].reset();
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), h), zorder_.end());
    if (h == int(objs_.size()) - 1) objs_.pop_back();
    // last_ becomes the highest handle still present, not the topmost object in z-order.
    if (last_ == h) last_ = zorder_.empty() ? -1 : *std::max_element(zorder_.begin(), zorder_.end());
    if (wasSel) SelectObjectChanged();
    VectorialChanged();
    Update();
}

void TOXVectLayer::RemoveAllObjects() {
    if (OnEndInteraction) OnEndInteraction();
    objs_.clear();
    zorder_.clear();
    sel_.clear();
    // Clearing the table invalidates every bitmap index, including the template's, which is reset
    // to −1.
    bitmaps_.clear();
    template_.Bitmap = -1;
    last_ = -1;
    VectorialChanged();
    Update();
}

void TOXVectLayer::SetObj(int h, const TOXVObject& obj) {
    TOXVObject& o = Ref(h);
    int old = o.Bitmap;
    o = obj;
    if (o.Bitmap >= 0 && o.Bitmap < int(bitmaps_.size()) && bitmaps_[o.Bitmap].Bitmap)
        AddBitmapRef(o.Bitmap);
    else
        o.Bitmap = -1;
    if (old >= 0) ReleaseBitmapRef(old);
    Changed(h);
}

void TOXVectLayer::SetObjKind(int h, TOXVObjectKind k) {
    TOXVObject& o = Ref(h);
    o.Kind = k;
    // A text object without a font takes the template's font, or a default one.
    if (k == oxkTEXT && !o.Font) o.Font = template_.Font ? template_.Font : TOXLogFont{};
    // Switching away from the bitmap kind releases the bitmap, except on the template, which keeps
    // its icon.
    if (k != oxkBITMAP && Resolve(h) != oxhTemplate && o.Bitmap >= 0) {
        ReleaseBitmapRef(o.Bitmap);
        o.Bitmap = -1;
    }
    Changed(h);
}

#define OX_SETTER(Name, Field, Type)                  \
    void TOXVectLayer::SetObj##Name(int h, Type v) { \
        Ref(h).Field = v;                             \
        Changed(h);                                   \
    }
OX_SETTER(PenColor, PenColor, TColor)
OX_SETTER(PenWidth, PenWidth, int)
OX_SETTER(BrushColor, BrushColor, TColor)
OX_SETTER(ID, ID, int)
OX_SETTER(ShapeWidth, ShapeWidth, int)
OX_SETTER(ShapeHeight, ShapeHeight, int)
OX_SETTER(BeginShape, BeginShape, TOXShape)
OX_SETTER(EndShape, EndShape, TOXShape)
OX_SETTER(RulerUnit, RulerUnit, TOXUnits)
OX_SETTER(RulerType, RulerType, TOXVRulerType)
OX_SETTER(TextAlign, TextAlign, TOXVTextAlign)
OX_SETTER(StartAngle, StartAngle, double)
OX_SETTER(EndAngle, EndAngle, double)
OX_SETTER(Name, Name, const std::string&)
OX_SETTER(Text, Text, const std::string&)
#undef OX_SETTER

TPenStyle TOXVectLayer::GetObjPenStyle(int h) const {
    // The style is stored as a byte; any value past psClear reads back as psClear.
    return TPenStyle(std::min<int>(Obj(h).PenStyle, psClear));
}
void TOXVectLayer::SetObjPenStyle(int h, TPenStyle s) {
    Ref(h).PenStyle = std::uint8_t(s);
    Changed(h);
}
TBrushStyle TOXVectLayer::GetObjBrushStyle(int h) const {
    // Likewise, any stored value past bsDiagCross reads back as bsDiagCross.
    return TBrushStyle(std::min<int>(Obj(h).BrushStyle, bsDiagCross));
}
void TOXVectLayer::SetObjBrushStyle(int h, TBrushStyle s) {
    Ref(h).BrushStyle = std::uint8_t(s);
    Changed(h);
}

void TOXVectLayer::SetObjStyle(int h, TOXVStyle s) {
    // The style is masked to the known bits. Clearing the selectable bit drops the object from the
    // selection when the handle resolves to zero or more.
    Ref(h).Style = s & oxvsAll;
    if (!(s & oxvsSelectable) && Resolve(h) >= 0) UnSelObject(Resolve(h));
    Changed(h);
}

TRect TOXVectLayer::GetObjRect(int h) const {
    const TOXVObject& o = Obj(h);
    return {o.x1, o.y1, o.x2, o.y2};
}

void TOXVectLayer::SetObjRect(int h, const TRect& r) {
    TOXVObject& o = Ref(h);
    o.x1 = r.Left, o.y1 = r.Top, o.x2 = r.Right, o.y2 = r.Bottom;
    Changed(h);
}

void TOXVectLayer::SetObjLeft(int h, int v) {
    TOXVObject& o = Ref(h);
    // Moves the object horizontally and keeps its width; SetObjTop does the same vertically.
    o.x2 += v - o.x1;
    o.x1 = v;
    Changed(h);
}

void TOXVectLayer::SetObjTop(int h, int v) {
    TOXVObject& o = Ref(h);
    o.y2 += v - o.y1;
    o.y1 = v;
    Changed(h);
}

void TOXVectLayer::SetObjWidth(int h, int v) {
    TOXVObject& o = Ref(h);
    // Width counts pixels inclusively: x1 = 10 with v = 5 gives x2 = 14.
    o.x2 = o.x1 + v - 1;
    Changed(h);
}

void TOXVectLayer::SetObjHeight(int h, int v) {
    TOXVObject& o = Ref(h);
    o.y2 = o.y1 + v - 1;
    Changed(h);
}

TOXLogFont TOXVectLayer::GetObjFont(int h) const {
    const TOXVObject& o = Obj(h);
    if (o.Font) return *o.Font;
    return template_.Font ? *template_.Font : TOXLogFont{};
}

void TOXVectLayer::SetObjFont(int h, const TOXLogFont& f) {
    Ref(h).Font = f;
    Changed(h);
}

void TOXVectLayer::SetObjFont(int h, const TFont& f) {
    // Starts from the current font, so fields a TFont lacks (charset, quality and the like) are
    // kept; the escapement goes into both angles.
    TOXLogFont lf = GetObjFont(h);
    lf.SetFace(f.Name);
    lf.Height = f.Height;
    lf.Weight = f.Weight;
    lf.Italic = f.Italic;
    lf.Underline = f.Underline;
    lf.StrikeOut = f.StrikeOut;
    lf.Escapement = f.Escapement;
    lf.Orientation = f.Escapement;
    SetObjFont(h, lf);
}

void TOXVectLayer::SetObjFontName(int h, const std::string& face) {
    TOXLogFont lf = GetObjFont(h);
    lf.SetFace(face);
    SetObjFont(h, lf);
}

void TOXVectLayer::SetObjFontHeight(int h, int v) {
    TOXLogFont lf = GetObjFont(h);
    lf.Height = v;
    SetObjFont(h, lf);
}

void TOXVectLayer::SetObjFontStyles(int h, TOXFontStyles s) {
    TOXLogFont lf = GetObjFont(h);
    OXSetLogFontStyles(lf, s);
    SetObjFont(h, lf);
}

void TOXVectLayer::SetObjFontAngle(int h, int tenths) {
    TOXLogFont lf = GetObjFont(h);
    // The angle is in tenths of a degree and is set as both escapement and orientation.
    lf.Escapement = lf.Orientation = tenths;
    SetObjFont(h, lf);
}

const TBitmap* TOXVectLayer::GetObjBitmap(int h) const {
    int i = Obj(h).Bitmap;
    if (i < 0 || i >= int(bitmaps_.size())) return nullptr;
    // A freed entry holds an empty pointer, so a stale index yields null.
    return bitmaps_[i].Bitmap.get();
}

void TOXVectLayer::SetObjBitmap(int h, const TBitmap* bmp) {
    TOXVObject& o = Ref(h);
    int old = o.Bitmap;
    // A null or empty bitmap clears the object's bitmap; otherwise the new reference is taken
    // before the old one is released.
    o.Bitmap = bmp && !bmp->Empty() ? AddBitmapRef(*bmp) : -1;
    if (old >= 0) ReleaseBitmapRef(old);
    Changed(h);
}

void TOXVectLayer::SetObjBitmapIndex(int h, int index) {
    // The index must name a live entry or be negative; a negative index clears the bitmap.
    if (index >= int(bitmaps_.size()) || (index >= 0 && !bitmaps_[index].Bitmap)) return;
    TOXVObject& o = Ref(h);
    int old = o.Bitmap;
    if (index >= 0) AddBitmapRef(index);
    o.Bitmap = index;
    if (old >= 0) ReleaseBitmapRef(old);
    Changed(h);
}

void TOXVectLayer::SetObjBitmapIcon(int h, int size) {
    TBitmap icon = OXErrorIcon(size);
    SetObjBitmap(h, &icon);
}

int TOXVectLayer::GetObjFromName(const std::string& name) const {
    // The search runs from the top of the z-order, so the frontmost match wins; the result is −1
    // when nothing matches.
    for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it)
        if (objs_[*it]->Name == name) return *it;
    return -1;
}

int TOXVectLayer::GetObjFromID(int id) const {
    for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it)
        if (objs_[*it]->ID == id) return *it;
    return -1;
}

int TOXVectLayer::GetObjPos(int h) const {
    h = Resolve(h);
    auto it = std::find(zorder_.begin(), zorder_.end(), h);
    return it == zorder_.end() ? -1 : int(it - zorder_.begin());
}

void TOXVectLayer::SetObjFrontOf(int h, int other) {
    h = Resolve(h);
    if (!IsObject(h) || h == other) return;
    // Removing h before looking up `other` keeps the position right. With z-order [a, b, c],
    // SetObjFrontOf(a, b) gives [b, a, c]; a missing `other` puts h on top.
    zorder_.erase(std::find(zorder_.begin(), zorder_.end(), h));
    int pos = other >= 0 ? GetObjPos(other) : -1;
    if (pos < 0)
        zorder_.push_back(h);
    else
        zorder_.insert(zorder_.begin() + pos + 1, h);
    Update();
}

void TOXVectLayer::SetObjBackTo(int h, int other) {
    h = Resolve(h);
    if (!IsObject(h) || h == other) return;
    // With [a, b, c], SetObjBackTo(c, b) gives [a, c, b]; a missing `other` puts h at the bottom.
    zorder_.erase(std::find(zorder_.begin(), zorder_.end(), h));
    int pos = other >= 0 ? GetObjPos(other) : -1;
    if (pos < 0)
        zorder_.insert(zorder_.begin(), h);
    else
        zorder_.insert(zorder_.begin() + pos, h);
    Update();
}

// ---- selection -------------------------------------------------------------------------------

void TOXVectLayer::AddSelObject(int h) {
    h = Resolve(h);
    if (!IsObject(h)) return;
    // The selection holds no duplicates and keeps the order in which objects were added; listeners
    // are notified even when nothing changed.
    if (!IsSelObject(h)) sel_.push_back(h);
    SelectObjectChanged();
}

bool TOXVectLayer::IsSelObject(int h) const {
    h = Resolve(h);
    return std::find(sel_.begin(), sel_.end(), h) != sel_.end();
}

void TOXVectLayer::UnSelObject(int h) {
    h = Resolve(h);
    auto it = std::find(sel_.begin(), sel_.end(), h);
    if (it == sel_.end()) return;
    sel_.erase(it);
    SelectObjectChanged();
}

void TOXVectLayer::UnSelAllObjects() {
    sel_.clear();
    SelectObjectChanged();
}

void TOXVectLayer::SelectOnly(int h) {
    h = Resolve(h);
    sel_.clear();
    // An invalid handle leaves the selection empty.
    if (IsObject(h)) sel_.push_back(h);
    SelectObjectChanged();
}

void TOXVectLayer::SelectInRect(const TRect& r) {
    // Replaces the selection with the selectable objects that lie wholly inside r, in z-order.
    sel_.clear();
    SelInRect(-1, r);
    SelectObjectChanged();
}

void TOXVectLayer::SelAllObjects() {
    sel_.clear();
    // Only objects lying within 0 to 1000000 on both axes are taken.
    SelInRect(-1, {0, 0, 1000000, 1000000});
    SelectObjectChanged();
    Update();
}

void TOXVectLayer::SelInRect(int h, const TRect& r) {
    auto inside = [&](int k) {
        TRect o = objs_[k]->Ordered();
        return o.Left >= r.Left && o.Top >= r.Top && o.Right <= r.Right && o.Bottom <= r.Bottom;
    };
    auto take = [&](int k) {
        if ((objs_[k]->Style & oxvsSelectable) && inside(k) && !IsSelObject(k)) sel_.push_back(k);
    };
    // A handle of zero or more, or oxhLast, tests that one object; any other negative value tests
    // every object.
    if (h >= 0 || h == oxhLast) {
        h = Resolve(h);
        if (IsObject(h)) take(h);
    } else {
        for (int k : zorder_) take(k);
    }
}

// ---- geometry --------------------------------------------------------------------------------

double TOXVectLayer::CalcDistPtObj(int h, int x, int y) const {
    const TOXVObject& o = Obj(h);
    // Returns −1 for objects without geometry. Ellipses and arcs are measured to the whole ellipse
    // of their box, so an arc also counts the part outside its sweep.
    if (!o.HasGeometry()) return -1;
    TRect r = o.Ordered();
    switch (o.Kind) {
        case oxkLINE:
        case oxkRULER: return DistSegment(x, y, o.x1, o.y1, o.x2, o.y2);
        case oxkELLIPSE:
        case oxkARC:
            return DistEllipse(x, y, (r.Left + r.Right) / 2.0, (r.Top + r.Bottom) / 2.0, (r.Right - r.Left) / 2.0,
                               (r.Bottom - r.Top) / 2.0);
        default: {
            bool inside = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
            // Bitmaps, texts and shapes with a brush count as solid, so a point inside them
            // measures 0. A hollow shape measures to its nearest edge even from inside.
            bool filled = o.Kind == oxkBITMAP || o.Kind == oxkTEXT || o.BrushStyle != bsClear;
            if (inside && filled) return 0;
            double d = DistSegment(x, y, r.Left, r.Top, r.Right, r.Top);
            d = std::min(d, DistSegment(x, y, r.Right, r.Top, r.Right, r.Bottom));
            d = std::min(d, DistSegment(x, y, r.Left, r.Bottom, r.Right, r.Bottom));
            d = std::min(d, DistSegment(x, y, r.Left, r.Top, r.Left, r.Bottom));
            return d;
        }
    }
}

int TOXVectLayer::FindNearObj(int x, int y, double& distance, const TRect& visible, double inverseZoom) const {
    double best = 2147483647.0;
    int found = -1;
    // Objects are visited frontmost first, and a strict < means that among equal distances the
    // frontmost wins. Objects whose box lies entirely outside `visible` are skipped.
    for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
        const TOXVObject& o = *objs_[*it];
        if (!(o.Style & oxvsSelectable) || !o.HasGeometry()) continue;
        TRect r = o.Ordered();
        if (r.Right < visible.Left || r.Left > visible.Right || r.Bottom < visible.Top || r.Top > visible.Bottom)
            continue;
        double d = CalcDistPtObj(*it, x, y);
        if (d >= 0 && d < best) {
            best = d;
            found = *it;
        }
    }
    // MaxPickDistance is in screen pixels and is converted to bitmap pixels: 5 at inverse zoom 0.5
    // allows 2.5. A negative value turns the limit off.
    if (found >= 0 && MaxPickDistance >= 0 && best > MaxPickDistance * inverseZoom) found = -1;
    distance = found >= 0 ? best : 0;
    return found;
}

void TOXVectLayer::TraslateObject(int h, int dx, int dy) {
    TOXVObject& o = Ref(h);
    // Moves both corners by the same amount, so the shape and direction are kept.
    o.x1 += dx, o.x2 += dx, o.y1 += dy, o.y2 += dy;
    Changed(h);
}

void TOXVectLayer::ChangeObjectCoor(int h, int dx1, int dy1, int dx2, int dy2) {
    TOXVObject& o = Ref(h);
    // Unlike the setters, this calls neither Changed nor Update.
    o.x1 += dx1, o.y1 += dy1, o.x2 += dx2, o.y2 += dy2;
}

TRect TOXVectLayer::GetObjectsExtents() const {
    // The extent runs from the origin to one past the largest coordinate; an empty layer gives 0 ×
    // 0, and negative coordinates never reduce it.
    int mx = 0, my = 0;
    for (int k : zorder_) {
        const TOXVObject& o = *objs_[k];
        mx = std::max(mx, std::max(o.x1, o.x2) + 1);
        my = std::max(my, std::max(o.y1, o.y2) + 1);
    }
    return {0, 0, mx, my};
}

// ---- copies ------------------------------------------------------------------------------------

void TOXVectLayer::CopyObjectTo(int h, TOXVectLayer& dest) const {
    if (!IsObject(h)) return;
    const TOXVObject& o = Obj(h);
    // The bitmap is passed by content, so it enters dest's own table.
    const TBitmap* b = GetObjBitmap(h);
    dest.AddVObject(o, b);
}

void TOXVectLayer::CopyAllObjectsTo(TOXVectLayer& dest) const {
    for (int k : zorder_) CopyObjectTo(k, dest);
}

void TOXVectLayer::CopySelectedObjectsTo(TOXVectLayer& dest) const {
    // Copies in z-order, so the copies keep their relative stacking.
    for (int k : zorder_)
        if (IsSelObject(k)) CopyObjectTo(k, dest);
}

void TOXVectLayer::Assign(const TOXVectLayer& src) {
    // Without this guard, RemoveAllObjects would empty the source before anything could be copied.
    if (&src == this) return;
    RemoveAllObjects();
    src.CopyAllObjectsTo(*this);
    SetScale(src.scale_);
    VectorialChanged();
    Update();
}

// ---- bitmap table ----------------------------------------------------------------------------

int TOXVectLayer::AddBitmapRef(const TBitmap& bmp) {
    // With ShareBitmaps set, a pixel-identical bitmap reuses its entry with the count raised by
    // one. Otherwise a copy goes into a freed slot, or at the end, with count 1.
    if (ShareBitmaps) {
        for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
            if (bitmaps_[i].Bitmap && OXSameBitmap(*bitmaps_[i].Bitmap, bmp)) {
                ++bitmaps_[i].Count;
                return int(i);
            }
        }
    }
    // A freed entry is taken again before the table grows.
    for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
        if (!bitmaps_[i].Bitmap) {
            bitmaps_[i] = {std::make_shared<TBitmap>(bmp), 1};
            return int(i);
        }
    }
    bitmaps_.push_back({std::make_shared<TBitmap>(bmp), 1});
    return int(bitmaps_.size()) - 1;
}

void TOXVectLayer::AddBitmapRef(int index) {
    if (index >= 0 && index < int(bitmaps_.size()) && bitmaps_[index].Bitmap) ++bitmaps_[index].Count;
}

void TOXVectLayer::ReleaseBitmapRef(int index) {
    if (index < 0 || index >= int(bitmaps_.size())) return;
    TOXVBitmapEntry& e = bitmaps_[index];
    // An entry is freed when its count reaches zero; the slot stays so that other indices do not
    // shift.
    if (e.Count > 0 && --e.Count == 0) e.Bitmap.reset();
}

void TOXVectLayer::PackBitmaps() {
    // Drops freed entries and renumbers the rest, remapping the objects and the template. [A,
    // freed, B] becomes [A, B], so index 2 becomes 1 and an index to a freed entry becomes −1.
    std::vector<int> map(bitmaps_.size(), -1);
    std::vector<TOXVBitmapEntry> packed;
    for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
        if (bitmaps_[i].Count > 0 && bitmaps_[i].Bitmap) {
            map[i] = int(packed.size());
            packed.push_back(bitmaps_[i]);
        }
    }
    auto remap = [&](TOXVObject& o) {
        if (o.Bitmap >= 0) o.Bitmap = o.Bitmap < int(map.size()) ? map[o.Bitmap] : -1;
    };
    for (auto& o : objs_)
        if (o) remap(*o);
    remap(template_);
    bitmaps_ = std::move(packed);
}

void TOXVectLayer::ReplaceContent(std::vector<TOXVObject> objects, std::vector<std::shared_ptr<TBitmap>> bitmaps,
                                  double scale) {
    std::shared_ptr<TBitmap> tmpl;
    // The template's bitmap is kept by pointer because the table is about to be cleared.
    if (template_.Bitmap >= 0 && template_.Bitmap < int(bitmaps_.size())) tmpl = bitmaps_[template_.Bitmap].Bitmap;
    if (OnEndInteraction) OnEndInteraction();
    objs_.clear();
    zorder_.clear();
    sel_.clear();
    bitmaps_.clear();
    last_ = -1;
    // Incoming bitmaps start with count 0, AddNoUpdate counts the objects that use them, and any
    // entry left at 0 is freed.
    for (auto& b : bitmaps) bitmaps_.push_back({std::move(b), 0});
    for (auto& o : objects) AddNoUpdate(o);
    for (auto& e : bitmaps_)
        if (e.Count == 0) e.Bitmap.reset();
    template_.Bitmap = -1;
    if (tmpl) {
        // Sharing is forced on while the template's bitmap is added back, so an identical incoming
        // bitmap is reused; the previous setting is then restored.
        bool share = ShareBitmaps;
        ShareBitmaps = true;
        template_.Bitmap = AddBitmapRef(*tmpl);
        ShareBitmaps = share;
    }
    scale_ = scale;
    RecomputeCoefs();
    VectorialChanged();
    Update();
}

// ---- units and measuring -----------------------------------------------------------------------

void TOXVectLayer::RecomputeCoefs() {
    // The unit per bitmap pixel times the calibration scale, kept separately for x and y because
    // the two resolutions may differ.
    cx_ = OXUnitPerPixel(munit_, dpix_) * scale_;
    cy_ = OXUnitPerPixel(munit_, dpiy_) * scale_;
}

double TOXVectLayer::UnitCoefX(TOXUnits u) const { return OXUnitPerPixel(u, dpix_) * scale_; }
double TOXVectLayer::UnitCoefY(TOXUnits u) const { return OXUnitPerPixel(u, dpiy_) * scale_; }

void TOXVectLayer::SetMUnit(TOXUnits u) {
    munit_ = u;
    template_.RulerUnit = u;
    RecomputeCoefs();
    Update();
}

void TOXVectLayer::SetScale(double s) {
    // Non-finite scales are ignored.
    if (!std::isfinite(s)) return;
    scale_ = s;
    RecomputeCoefs();
    Update();
}

void TOXVectLayer::SetDPI(int dpix, int dpiy) {
    dpix_ = dpix;
    dpiy_ = dpiy;
    // Recomputes the coefficients but, unlike SetScale, sends no update.
    RecomputeCoefs();
}

void TOXVectLayer::SetAllObjectsHidden(bool b) {
    // Hides or shows every object together.
    hidden_ = b;
    Update();
}

namespace {

// Calls f(points of one piece) for each piece of a polygon list.
template <class F>
void ForEachPiece(const TOXSelection& sel, F f) {
    const auto& p = sel.Points();
    std::size_t start = 0;
    // Pieces are separated by separator points, and empty pieces are skipped. The flag is true for
    // the piece that runs to the end of the list: [p0, p1, S, p2, p3, p4] gives (p0..p1, false)
    // and (p2..p4, true).
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || TOXSelection::IsSeparator(p[i])) {
            if (i > start) f(&p[start], i - start, i == p.size());
            start = i + 1;
        }
    }
}

}  // namespace

double TOXVectLayer::GetSelectionLen(const TOXSelection& sel, const TPoint* open) const {
    double len = 0;
    auto seg = [&](TPoint a, TPoint b) {
        // Each axis is scaled before the hypotenuse, so differing x and y resolutions are
        // respected. With cx = cy = 0.1, the closed piece (0,0), (30,0), (30,40) measures 3 + 4 +
        // 5 = 12.
        double dx = cx_ * std::fabs(double(b.x) - a.x), dy = cy_ * (double(b.y) - a.y);
        len += std::sqrt(dx * dx + dy * dy);
    };
    TPoint last{};
    bool any = false;
    ForEachPiece(sel, [&](const TPoint* p, std::size_t n, bool isLast) {
        for (std::size_t i = 1; i < n; ++i) seg(p[i - 1], p[i]);
        // Every piece is a closed outline except the last one while it is being drawn.
        if (n > 2 && !(isLast && open)) seg(p[n - 1], p[0]);
        last = p[n - 1];
        any = true;
    });
    // While drawing, `open` is the pointer: the last piece stays open and a segment to the pointer
    // is added.
    if (open && any) seg(last, *open);
    return len;
}

double TOXVectLayer::GetSelectionArea(const TOXSelection& sel) const {
    std::int64_t twice = 0;
    // The shoelace sum in 64-bit integers for each piece of three or more points. Taking the
    // absolute value makes orientation irrelevant, and pieces add rather than cut holes. The
    // square (0,0), (10,0), (10,10), (0,10) gives twice = 200, an area of 100·cx·cy.
    ForEachPiece(sel, [&](const TPoint* p, std::size_t n, bool) {
        if (n < 3) return;
        std::int64_t s = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const TPoint& a = p[i];
            const TPoint& b = p[(i + 1) % n];
            s += (std::int64_t(a.x) - b.x) * (std::int64_t(a.y) + b.y);
        }
        twice += s < 0 ? -s : s;
    });
    return double(twice) * cx_ * cy_ / 2;
}

TPoint TOXVectLayer::GetSelectionCentroid(const TOXSelection& sel) {
    TPoint out{0, 0};
    bool first = true;
    // Only the first piece is used. Fewer than three points, or zero area, leaves (0, 0); the
    // square above gives (5, 5).
    ForEachPiece(sel, [&](const TPoint* p, std::size_t n, bool) {
        if (!first) return;
        first = false;
        if (n < 3) return;
        double sc = 0, sx = 0, sy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const TPoint& cur = p[i];
            const TPoint& prev = p[(i + n - 1) % n];
            double c = double(cur.y) * prev.x - double(cur.x) * prev.y;
            sc += c;
            sx += c * (double(cur.x) + prev.x);
            sy += c * (double(cur.y) + prev.y);
        }
        if (sc == 0) return;
        out = {int(std::trunc(sx / (3 * sc))), int(std::trunc(sy / (3 * sc)))};
    });
    return out;
}

void TOXVectLayer::SetScaleFromPixels(double pixels, double value) {
    // The scale is chosen so that pixels · coef · scale = value, using the x resolution. At 254
    // dpi in cm, coef is 0.01, so 500 pixels measuring 10 cm give a scale of 10/500/0.01 = 2.
    double coef = OXUnitPerPixel(munit_, dpix_);
    if (pixels == 0 || coef == 0 || !std::isfinite(pixels) || !std::isfinite(value)) return;
    SetScale(value / pixels / coef);
}

void TOXVectLayer::SetScaleFromSelectionLen(const TOXSelection& sel, double value) {
    double cx = cx_, cy = cy_;
    // Setting the coefficients to 1 gives the raw length in pixels; they are restored before
    // SetScale recomputes them, and the length is truncated to whole pixels.
    cx_ = cy_ = 1;
    double len = GetSelectionLen(sel);
    cx_ = cx, cy_ = cy;
    SetScaleFromPixels(std::trunc(len), value);
}

std::string TOXVectLayer::MeasureText(double value, bool area) const {
    // Uses the layer's precision and digit settings and its unit name; an area gets a suffix. The
    // text and the value are passed to OnMeasureHint before the text is returned.
    std::string t = "      " + OXFormatMeasure(value, FloatPrecision, FloatDigits) + " " + OXUnitName(munit_);
    if (area) t += "\xC2\xB2";
    if (OnMeasureHint) OnMeasureHint(Sender, t, value);
    return t;
}

}  // namespace ornel
