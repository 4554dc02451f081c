// The format registry: the built-in records and the lock-guarded list.
#include "io/formatreg.h"

#include <cctype>
#include <mutex>

#include "codecs/kit/codec.h"

namespace ornel {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<TOXFileFormatInfo> formats;

    // Built on the first TheRegistry call with the built-in formats first, so the indexes
    // OXFileFormatAdd returns come after them.
    Registry() {
        // Built-in formats, in listing order. Their procedure fields stay
        // null: the I/O component calls the built-in codecs through their descriptors.
        for (const TOXFormatDescriptor* d : OXFormatDescriptors()) {
            TOXFileFormatInfo info;
            info.FileType = d->FileType;
            info.FullName = d->FullName;
            info.Extensions = d->RegistryExtensions;
            formats.push_back(std::move(info));
        }
    }

    // A linear search for the first match; the returned pointer points into the vector, so callers
    // use it only while holding the lock.
    const TOXFileFormatInfo* Find(TIOFileType fileType) const {
        for (const auto& f : formats)
            if (f.FileType == fileType) return &f;
        return nullptr;
    }
};

Registry& TheRegistry() {
    // A function-local static, created on first use with thread-safe initialisation.
    static Registry registry;
    return registry;
}

// Compares byte by byte through std::tolower; the unsigned char casts keep bytes above 127 valid
// arguments.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Splits on ';' and drops empty pieces: "bmp;;dib;" gives bmp and dib, and "" gives nothing. The
// <= condition lets the piece after the last ';' be read; start = size + 1 ends the loop. Spaces
// are kept.
std::vector<std::string> OXSplitExtensions(const std::string& extensions) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= extensions.size()) {
        std::size_t end = extensions.find(';', start);
        if (end == std::string::npos) end = extensions.size();
        if (end > start) out.push_back(extensions.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

int OXFileFormatAdd(const TOXFileFormatInfo& info) {
    TOXFileFormatInfo copy = info;
    // Texts longer than MaxTextLength are cut to that length before the lock is taken.
    if (copy.FullName.size() > TOXFileFormatInfo::MaxTextLength) copy.FullName.resize(TOXFileFormatInfo::MaxTextLength);
    if (copy.Extensions.size() > TOXFileFormatInfo::MaxTextLength)
        copy.Extensions.resize(TOXFileFormatInfo::MaxTextLength);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.formats.push_back(std::move(copy));
    // Returns the record's index; a FileType may be added twice, and lookups by type then find
    // only the first record.
    return int(r.formats.size()) - 1;
}

void OXFileFormatRemove(TIOFileType fileType) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // Removes only the first record of that type, built-in or added; an unknown type changes
    // nothing.
    for (auto it = r.formats.begin(); it != r.formats.end(); ++it)
        if (it->FileType == fileType) {
            r.formats.erase(it);
            return;
        }
}

std::optional<TOXFileFormatInfo> OXFileFormatGetInfo(TIOFileType fileType) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // Returns a copy, so the caller holds nothing into the list once the lock is released.
    if (const TOXFileFormatInfo* f = r.Find(fileType)) return *f;
    return std::nullopt;
}

std::optional<TOXFileFormatInfo> OXFileFormatGetInfo2(const std::string& ext) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // Formats are tried in list order and each one's extensions in their order; the first whole,
    // case-insensitive match wins.
    for (const auto& f : r.formats)
        for (const std::string& e : OXSplitExtensions(f.Extensions))
            if (EqualNoCase(e, ext)) return f;
    return std::nullopt;
}

std::string OXFileFormatGetExt(TIOFileType fileType, int n) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    const TOXFileFormatInfo* f = r.Find(fileType);
    // n is zero-based; an unknown type, a negative n or an n past the last extension gives an
    // empty string.
    if (f == nullptr || n < 0) return {};
    const std::vector<std::string> exts = OXSplitExtensions(f->Extensions);
    return std::size_t(n) < exts.size() ? exts[std::size_t(n)] : std::string();
}

int OXFileFormatGetExtCount(TIOFileType fileType) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    const TOXFileFormatInfo* f = r.Find(fileType);
    return f != nullptr ? int(OXSplitExtensions(f->Extensions).size()) : 0;
}

std::vector<TOXFileFormatInfo> OXFileFormatList() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // A copy of the whole list taken under the lock.
    return r.formats;
}

// The record's file-type text names the format through the registry, so it
// lives here rather than beside the record.
namespace {

// Text for `value` from `table`, or nothing when the value lies outside it.
template <std::size_t N>
const char* Pick(const char* const (&table)[N], unsigned value) {
    // An index outside the table adds nothing, so an unexpected enumeration value leaves the text
    // unchanged.
    return value < N ? table[value] : "";
}

}  // namespace

std::string TIOParamsVals::GetFileTypeStr() const {
    static const char* const kTIFFCompression[] = {" Uncompressed",   " Huffman",     " Group 3 Fax",
                                                   " Group 3 Fax 2D", " Group 4 Fax", " LZW",
                                                   " Jpeg v.5",       " Jpeg",        " PackBits RLE"};
    static const char* const kJPEGColorSpace[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
    static const char* const kBMPVersion[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};

    std::string text;
    // An unregistered type gives no name text, but the switch below may still append its suffix.
    if (const auto info = OXFileFormatGetInfo(FileType)) {
        const std::vector<std::string> exts = OXSplitExtensions(info->Extensions);
        // Only the first extension is shown, upper-cased: Extensions "bmp;dib" gives "(BMP)".
        std::string first = exts.empty() ? std::string() : exts.front();
        for (char& c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
        text = info->FullName + " (" + first + ")";
    }

    // Each suffix begins with its own space, since it is appended straight after the name.
    switch (FileType) {
        case ioTIFF:
            text += Pick(kTIFFCompression, TIFF_Compression);
            break;
        case ioGIF:
            if (GIF_Interlaced) text += " Interlaced";
            break;
        case ioJPEG:
            text += Pick(kJPEGColorSpace, JPEG_ColorSpace);
            break;
        case ioPCX:
            if (PCX_Compression == ioPCX_UNCOMPRESSED) text += " Uncompressed";
            break;
        case ioBMP:
            // Version 1 stands for any header the enumeration has no value
            // for: the header size read says which one it was.
            if (BMP_Version == ioBMP_BM && BMP_HeaderSize == 108)
                text += " ver.4";
            else if (BMP_Version == ioBMP_BM && BMP_HeaderSize == 124)
                text += " ver.5";
            else if (BMP_Version == ioBMP_BM && (BMP_HeaderSize == 52 || BMP_HeaderSize == 56))
                text += " ver.3 (bit fields)";
            else
                text += Pick(kBMPVersion, BMP_Version);
            break;
        case ioPNG:
            if (PNG_Interlaced) text += " Interlaced";
            break;
        case ioTGA:
            // A TGA always gets one of the two suffixes.
            text += TGA_Compressed ? " Compressed" : " Uncompressed";
            break;
        default:
            break;
    }
    return text;
}

// The text after the last dot, lower-cased and without the dot: "a/photo.JPG" gives "jpg",
// "x.tar.GZ" gives "gz", and "name." gives "".
std::string OXLowerExt(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    const auto dot = fileName.find_last_of('.');
    // A dot that lies before the last '/' belongs to a directory, so "dir.x/file" has no
    // extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = fileName.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace ornel
