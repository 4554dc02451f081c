// The list of built-in formats (formats.def), the lookups by code and
// extension, the content-detection order, and the shared checks.
#include <algorithm>
#include <cstring>

#include "codecs/kit/codec.h"
#include "host/limits.h"

namespace ornel {

// Each ORNEL_FORMAT(d) line of formats.def becomes an extern declaration here; the same file is
// included again below, where each line becomes the descriptor's address, so the list follows the
// order of formats.def.
#define ORNEL_FORMAT(d) extern const TOXFormatDescriptor d;
#include "codecs/formats.def"
#undef ORNEL_FORMAT

namespace {

// Matches `ext` only against a whole ";"-separated entry: "jpg" matches "jpeg;jpg", but "jp" does
// not. An empty `ext` is refused because an empty list, or an empty entry after a trailing ";",
// would otherwise match it.
bool HasExtension(const char* list, const std::string& ext) {
    if (ext.empty()) return false;
    const std::string l = list;
    std::size_t start = 0;
    // `<=` lets the entry after the last ";" be checked; after that entry `start` becomes size + 1
    // and the loop ends.
    while (start <= l.size()) {
        std::size_t end = l.find(';', start);
        if (end == std::string::npos) end = l.size();
        if (l.compare(start, end - start, ext) == 0 && end - start == ext.size()) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// The extension is ignored: every extension of these writers allows the same depths.
TOXSaveOptions OXPaletteOrColourSaveOptions(const std::string&) {
    TOXSaveOptions o;
    o.BitsAllowed = {1, 4, 8};
    o.SamplesAllowed = {1, 3};
    return o;
}

const std::vector<const TOXFormatDescriptor*>& OXFormatDescriptors() {
    // A function-local static, so the list is built once, on first use.
    static const std::vector<const TOXFormatDescriptor*> list = {
#define ORNEL_FORMAT(d) &d,
#include "codecs/formats.def"
#undef ORNEL_FORMAT
    };
    return list;
}

// Returns the first descriptor in list order that has this code.
const TOXFormatDescriptor* OXFormatDescriptorOf(TIOFileType fileType) {
    for (const TOXFormatDescriptor* d : OXFormatDescriptors())
        if (d->FileType == fileType) return d;
    return nullptr;
}

const TOXFormatDescriptor* OXFormatForLoadExtension(const std::string& lowerExt) {
    for (const TOXFormatDescriptor* d : OXFormatDescriptors())
        if (HasExtension(d->LoadExtensions, lowerExt)) return d;
    return nullptr;
}

const TOXFormatDescriptor* OXFormatForSaveExtension(const std::string& lowerExt) {
    for (const TOXFormatDescriptor* d : OXFormatDescriptors())
        if (HasExtension(d->SaveExtensions, lowerExt)) return d;
    return nullptr;
}

const std::vector<TOXDetectStep>& OXDetectionOrder() {
    static const std::vector<TOXDetectStep> order = [] {
        // The built-in tests in the documented order. Stream headers (the 12
        // bytes written before PCX, TIFF and JPEG images in streams) are
        // tests of their own; formats added to the list later are tried
        // after these, in list order.
        auto f = OXFormatDescriptorOf;
        // A step whose format is not in formats.def gets a null Format here and is dropped below.
        std::vector<TOXDetectStep> o = {
            {f(ioJPEG), nullptr, 0, 0}, {f(ioJPEG), "JFIF", 5, 12}, {f(ioGIF), nullptr, 0, 0},
            {f(ioPCX), "PCX2", 5, 12},  {f(ioPCX), "PCX", 4, 4},    {f(ioBMP), nullptr, 0, 0},
            {f(ioPCX), nullptr, 0, 0},  {f(ioTIFF), "TIFF", 5, 12}, {f(ioTIFF), nullptr, 0, 0},
            {f(ioPNG), nullptr, 0, 0},  {f(ioICO), nullptr, 0, 0},  {f(ioCUR), nullptr, 0, 0},
            {f(ioTGA), nullptr, 0, 0},  {f(ioPXM), nullptr, 0, 0},
        };
        // Formats not named above are appended once each, in list order.
        for (const TOXFormatDescriptor* d : OXFormatDescriptors())
            if (std::none_of(o.begin(), o.end(), [&](const TOXDetectStep& s) { return s.Format == d; }))
                o.push_back({d, nullptr, 0, 0});
        // Drops steps with no format, and content steps of formats that have no content test.
        o.erase(std::remove_if(o.begin(), o.end(),
                               [](const TOXDetectStep& s) { return !s.Format || (!s.HeaderText && !s.Format->Try); }),
                o.end());
        return o;
    }();
    return order;
}

std::size_t OXDetectionPrefix() {
    // At least 16 bytes are read, even when no format has a content test.
    std::size_t n = 16;
    for (const TOXFormatDescriptor* d : OXFormatDescriptors())
        if (d->Try) n = std::max(n, d->TryPrefix);
    return n;
}

bool OXDetectStepMatches(const TOXDetectStep& step, const TOXProbe& probe) {
    if (!step.HeaderText) return step.Format->Try(probe);
    // The stream must hold more than MinSize bytes: a 12-byte stream that holds only a "JFIF"
    // header and no image is refused.
    if (probe.StreamSize <= step.MinSize) return false;
    // The first bytes as a zero-terminated text of at most HeaderTextMax characters.
    std::string t;
    // Reading stops at a zero byte, at HeaderTextMax characters or at the end of the prefix. With
    // the old "PCX" step (at most 4), the bytes "PCX2" give "PCX2", not "PCX", so a new header is
    // not taken for the old one. "JFIF" with at most 5 characters needs a zero at byte 4.
    for (int i = 0; i < step.HeaderTextMax && std::size_t(i) < probe.Length && probe.Data[i]; ++i)
        t += char(probe.Data[i]);
    return t == step.HeaderText;
}

TOXProbe OXReadProbe(TStream& stream, std::vector<std::uint8_t>& buffer, std::size_t prefix) {
    const std::int64_t p = stream.GetPosition();
    TOXProbe probe;
    probe.StreamSize = std::max<std::int64_t>(stream.GetSize() - p, 0);
    buffer.resize(prefix);
    std::int64_t got = 0;
    // A stream may deliver less than asked at a time (pipes, devices).
    while (got < std::int64_t(prefix)) {
        const std::int64_t n = stream.Read(buffer.data() + got, std::int64_t(prefix) - got);
        if (n <= 0) break;
        got += n;
    }
    // The position is put back however many bytes were read.
    stream.SetPosition(p);
    buffer.resize(std::size_t(got));
    probe.Data = buffer.data();
    probe.Length = buffer.size();
    // Raised to the bytes actually read, so StreamSize ≥ Length holds even when GetSize reports
    // less than the stream delivers.
    probe.StreamSize = std::max<std::int64_t>(probe.StreamSize, got);
    return probe;
}

namespace kit {

bool CheckImageSize(TProgressRec& progress, const char* format, std::int64_t width, std::int64_t height, int bits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) {
        OXAbort(progress, std::string("the ") + format + " width and height must be positive (" + size + ")");
        return false;
    }
    // A negative result from OXCheckedImageSize is taken as over the pixel limit.
    if (OXCheckedImageSize(width, height, bits) < 0) {
        OXAbort(progress, "the image is too large (" + size + " pixels; the limit is " +
                              std::to_string(OXGetMaxPixels()) + " pixels)");
        return false;
    }
    return true;
}

bool CheckBytes(TProgressRec& progress, const char* format, const char* what, std::int64_t need, std::int64_t have) {
    if (have >= need) return true;
    // A negative `have` (for example, a size minus a position) is reported as 0 bytes present.
    OXAbort(progress, std::string("the ") + format + " " + what + " are truncated (" +
                          std::to_string(std::max<std::int64_t>(have, 0)) + " of " + std::to_string(need) +
                          " bytes present)");
    return false;
}

}  // namespace kit
}  // namespace ornel
