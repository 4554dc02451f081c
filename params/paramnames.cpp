// One table describes every settable field: its name, kind and address.
#include "params/paramnames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace ornel {

namespace {

// Each kind decides how OXSetParamByName parses the text and how OXGetParamByName formats the
// value. The address a field yields is cast to int, bool, std::string, double, TRGB or
// std::uint8_t to match.
enum Kind { kInt, kBool, kString, kDouble, kColor, kEnum };

// One table row. `at` maps any record to the address of this member within it, so one static table
// serves every TIOParamsVals. `names` is filled only for kEnum rows.
struct Field {
    const char* name;
    Kind kind;
    std::function<void*(TIOParamsVals&)> at;
    std::vector<const char*> names;  // enumerator names, in ordinal order
    int enumMax = 0;
};

// The member name is stringized, so the lookup name is exactly the member's name: OX_FIELD(kInt,
// Width) gives the name "Width" and an accessor returning &p.Width.
#define OX_FIELD(kind, f)                                             \
    Field {                                                           \
#f, kind, [](TIOParamsVals & p) -> void* { return &p.f; }, {} \
    }
// Same as OX_FIELD, but also lists the enumerator names. A name's position in the list is the
// ordinal stored, so "ioTIFF_LZW" is stored as 5.
#define OX_ENUM(f, ...)                                                             \
    Field {                                                                         \
#f, kEnum, [](TIOParamsVals & p) -> void* { return &p.f; }, { __VA_ARGS__ } \
    }

// This function-local static is built on the first call and shared afterwards. Its row order is
// the order OXParamNames reports.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        OX_FIELD(kInt, BitsPerSample),
        OX_FIELD(kInt, SamplesPerPixel),
        OX_FIELD(kInt, Width),
        OX_FIELD(kInt, Height),
        OX_FIELD(kInt, DpiX),
        OX_FIELD(kInt, DpiY),
        OX_ENUM(TIFF_Compression, "ioTIFF_UNCOMPRESSED", "ioTIFF_CCITT1D", "ioTIFF_G3FAX1D", "ioTIFF_G3FAX2D",
                "ioTIFF_G4FAX", "ioTIFF_LZW", "ioTIFF_OLDJPEG", "ioTIFF_JPEG", "ioTIFF_PACKBITS"),
        OX_FIELD(kInt, TIFF_ImageIndex),
        OX_ENUM(TIFF_PhotometInterpret, "ioTIFF_WHITEISZERO", "ioTIFF_BLACKISZERO", "ioTIFF_RGB", "ioTIFF_RGBPALETTE",
                "ioTIFF_TRANSPMASK", "ioTIFF_CMYK", "ioTIFF_YCBCR", "ioTIFF_CIELAB"),
        OX_FIELD(kInt, TIFF_PlanarConf),
        OX_FIELD(kInt, TIFF_XPos),
        OX_FIELD(kInt, TIFF_YPos),
        OX_FIELD(kString, TIFF_DocumentName),
        OX_FIELD(kString, TIFF_ImageDescription),
        OX_FIELD(kString, TIFF_PageName),
        OX_FIELD(kInt, TIFF_PageNumber),
        OX_FIELD(kInt, TIFF_PageCount),
        OX_FIELD(kString, GIF_Version),
        OX_FIELD(kInt, GIF_ImageIndex),
        OX_FIELD(kInt, GIF_XPos),
        OX_FIELD(kInt, GIF_YPos),
        OX_FIELD(kInt, GIF_DelayTime),
        OX_FIELD(kBool, GIF_FlagTranspColor),
        OX_FIELD(kColor, GIF_TranspColor),
        OX_FIELD(kBool, GIF_Interlaced),
        OX_FIELD(kInt, GIF_WinWidth),
        OX_FIELD(kInt, GIF_WinHeight),
        OX_FIELD(kColor, GIF_Background),
        OX_FIELD(kInt, GIF_Ratio),
        OX_ENUM(JPEG_ColorSpace, "ioJPEG_RGB", "ioJPEG_GRAYLEV", "ioJPEG_YCbCr", "ioJPEG_CMYK", "ioJPEG_YCbCrK"),
        OX_FIELD(kInt, JPEG_Quality),
        OX_ENUM(JPEG_DCTMethod, "ioJPEG_ISLOW", "ioJPEG_IFAST", "ioJPEG_FLOAT"),
        OX_FIELD(kBool, JPEG_OptimalHuffman),
        OX_FIELD(kInt, JPEG_Smooth),
        OX_FIELD(kBool, JPEG_Progressive),
        OX_ENUM(JPEG_Scale, "ioJPEG_AUTOCALC", "ioJPEG_FULLSIZE", "ioJPEG_HALF", "ioJPEG_QUARTER", "ioJPEG_EIGHTH"),
        OX_FIELD(kInt, PCX_Version),
        OX_ENUM(PCX_Compression, "ioPCX_UNCOMPRESSED", "ioPCX_RLE"),
        OX_ENUM(BMP_Version, "ioBMP_BM", "ioBMP_BM3", "ioBMP_BMOS2V1", "ioBMP_BMOS2V2"),
        OX_ENUM(BMP_Compression, "ioBMP_UNCOMPRESSED", "ioBMP_RLE"),
        OX_FIELD(kInt, ICO_ImageIndex),
        OX_FIELD(kColor, ICO_Background),
        OX_FIELD(kInt, CUR_ImageIndex),
        OX_FIELD(kInt, CUR_XHotSpot),
        OX_FIELD(kInt, CUR_YHotSpot),
        OX_FIELD(kColor, CUR_Background),
        OX_FIELD(kBool, PNG_Interlaced),
        OX_FIELD(kColor, PNG_Background),
        OX_ENUM(PNG_Filter, "ioPNG_FILTER_NONE", "ioPNG_FILTER_SUB", "ioPNG_FILTER_PAETH"),
        OX_FIELD(kInt, PNG_Compression),
        OX_FIELD(kInt, TGA_XPos),
        OX_FIELD(kInt, TGA_YPos),
        OX_FIELD(kBool, TGA_Compressed),
        OX_FIELD(kString, TGA_Descriptor),
        OX_FIELD(kString, TGA_Author),
        OX_FIELD(kDouble, TGA_Date),
        OX_FIELD(kString, TGA_ImageName),
        OX_FIELD(kColor, TGA_Background),
        OX_FIELD(kDouble, TGA_AspectRatio),
        OX_FIELD(kDouble, TGA_Gamma),
        OX_FIELD(kBool, TGA_GrayLevel),
    };
    return fields;
}

#undef OX_FIELD
#undef OX_ENUM

// Linear, case-sensitive exact match on the name; returns null when no row matches.
const Field* Find(const std::string& name) {
    for (const Field& f : Fields())
        if (name == f.name) return &f;
    return nullptr;
}

// The whole string must be a base-10 number within [lo, hi]. Empty text, trailing characters
// ("12x"), overflow (errno set) and out-of-range values all return false and leave `out`
// untouched.
bool ParseInt(const std::string& v, long long lo, long long hi, long long& out) {
    if (v.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (errno || *end || n < lo || n > hi) return false;
    out = n;
    return true;
}

}  // namespace

// Any value that fails to parse breaks out of the switch to the shared error text below. In that
// case the record is not written.
bool OXSetParamByName(TIOParamsVals& params, const std::string& name, const std::string& value, std::string& error) {
    const Field* f = Find(name);
    if (!f) {
        error = "unknown parameter \"" + name + "\"";
        return false;
    }
    void* p = f->at(params);
    long long n = 0;
    switch (f->kind) {
        case kInt:
            // The bounds are those of a 32-bit int, so "3000000000" is rejected rather than
            // wrapped.
            if (!ParseInt(value, INT32_MIN, INT32_MAX, n)) break;
            *static_cast<int*>(p) = int(n);
            return true;
        case kBool:
            // Only these six lowercase spellings are accepted; "True" or "on" fall to the error.
            if (value == "true" || value == "1" || value == "yes")
                *static_cast<bool*>(p) = true;
            else if (value == "false" || value == "0" || value == "no")
                *static_cast<bool*>(p) = false;
            else
                break;
            return true;
        case kString:
            *static_cast<std::string*>(p) = value;
            return true;
        case kDouble: {
            // The emptiness check is needed because strtod on "" stops at the terminator, so
            // `*end` alone would accept it as 0.
            char* end = nullptr;
            const double d = std::strtod(value.c_str(), &end);
            if (value.empty() || *end) break;
            *static_cast<double*>(p) = d;
            return true;
        }
        case kColor: {
            unsigned r = 0, g = 0, b = 0;
            int used = 0;
            // Two forms are accepted. "#RRGGBB" must be exactly 7 characters, and %n confirms six
            // hex digits were consumed: "#FF8000" gives 255, 128, 0. "r,g,b" must consume the
            // whole string with each part below 256: "255,128,0" gives the same colour. The empty
            // branches mean the value was accepted.
            if (value.size() == 7 && value[0] == '#' &&
                std::sscanf(value.c_str() + 1, "%2x%2x%2x%n", &r, &g, &b, &used) == 3 && used == 6) {
            } else if (std::sscanf(value.c_str(), "%u,%u,%u%n", &r, &g, &b, &used) == 3 &&
                       std::size_t(used) == value.size() && r < 256 && g < 256 && b < 256) {
            } else {
                break;
            }
            *static_cast<TRGB*>(p) = CreateRGB(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
            return true;
        }
        case kEnum: {
            // Names are tried first, then an ordinal. For TIFF_Compression (9 names),
            // "ioTIFF_G4FAX" and "4" both store 4, while "9" is rejected.
            for (std::size_t i = 0; i < f->names.size(); ++i)
                if (value == f->names[i]) {
                    *static_cast<std::uint8_t*>(p) = std::uint8_t(i);
                    return true;
                }
            if (!ParseInt(value, 0, static_cast<long long>(f->names.size()) - 1, n)) break;
            *static_cast<std::uint8_t*>(p) = std::uint8_t(n);
            return true;
        }
    }
    // For enumerations the message lists every accepted name, in ordinal order.
    error = "\"" + value + "\" is not a valid value for " + name;
    if (f->kind == kEnum) {
        error += " (one of";
        for (const char* e : f->names) error += std::string(" ") + e;
        error += ")";
    }
    return false;
}

// An unknown name yields an empty string, the same text an empty string field gives.
std::string OXGetParamByName(const TIOParamsVals& params, const std::string& name) {
    const Field* f = Find(name);
    if (!f) return {};
    // The accessor takes a non-const record, but the value is only read here.
    void* p = f->at(const_cast<TIOParamsVals&>(params));
    char buf[64];
    switch (f->kind) {
        case kInt:
            return std::to_string(*static_cast<int*>(p));
        case kBool:
            return *static_cast<bool*>(p) ? "true" : "false";
        case kString:
            return *static_cast<std::string*>(p);
        case kDouble:
            // %g keeps six significant digits, so 1.23456789 reads back as "1.23457".
            std::snprintf(buf, sizeof buf, "%g", *static_cast<double*>(p));
            return buf;
        case kColor: {
            const TRGB c = *static_cast<TRGB*>(p);
            // Uppercase "#RRGGBB" is one of the forms OXSetParamByName accepts, so its output can
            // be passed straight back to it.
            std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
            return buf;
        }
        case kEnum: {
            const std::uint8_t v = *static_cast<std::uint8_t*>(p);
            // A stored value past the last name is shown as its number, e.g. "12".
            return v < f->names.size() ? f->names[v] : std::to_string(v);
        }
    }
    return {};
}

// Names come in table order, one per row.
std::vector<std::string> OXParamNames() {
    std::vector<std::string> n;
    for (const Field& f : Fields()) n.push_back(f.name);
    return n;
}

}  // namespace ornel
