// The tool's per-format table: output extensions with their starting
// parameters and accepted depths, and the multi-image input formats.
#include "apps/ornel_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "host/stream.h"
#include "io/formatreg.h"

namespace ornel::cli {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Row {
    const char* ext;
    OutputFormat format;
};

// The built-in writers. A BMP is written with 1, 4 or 8 bits per sample, as
// one sample (palette) or three (24-bit colour); a portable map as bitmap
// (1 bit), grey (8 bits, one sample) or colour (8 bits, three samples).
const std::vector<Row>& Writers() {
    static const std::vector<Row> rows = {
        {"bmp", {ioBMP, 0, 0, {1, 4, 8}, {1, 3}, false}},
        {"pxm", {ioPXM, 0, 0, {1, 8}, {1, 3}, false}},
        {"pbm", {ioPXM, 1, 1, {1}, {1}, false}},
        {"pgm", {ioPXM, 8, 1, {8}, {1}, true}},
        {"ppm", {ioPXM, 8, 3, {8}, {3}, true}},
    };
    return rows;
}

std::string List(const std::vector<int>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? (i + 1 == v.size() ? " or " : ", ") : "") + std::to_string(v[i]);
    return s;
}

}  // namespace

bool OutputFormatOf(const std::string& ext, OutputFormat& out) {
    const std::string e = Lower(ext);
    for (const Row& r : Writers())
        if (e == r.ext) {
            out = r.format;
            return true;
        }
    // A format an application registered with a writer of its own.
    if (e.empty()) return false;
    auto info = OXFileFormatGetInfo2(e);
    if (!info || !info->WriteFunction) return false;
    out = OutputFormat{};
    out.type = info->FileType;
    return true;
}

bool IsMultiPage(TIOFileType type) { return type == ioTIFF || type == ioGIF || type == ioICO || type == ioCUR; }

int PageCount(const TIOParamsVals& p, const std::string& name) {
    if (p.FileType == ioTIFF && p.TIFF_ImageCount > 0) return p.TIFF_ImageCount;
    if (p.FileType == ioGIF && p.GIF_ImageCount > 0) return p.GIF_ImageCount;
    if ((p.FileType == ioICO || p.FileType == ioCUR) && !name.empty() && name != "-") {
        // The icon directory's count: a 16-bit word at offset 4.
        try {
            TFileStream f(name, fmOpenRead);
            std::uint8_t h[6] = {};
            if (f.Read(h, 6) == 6) return std::max(1, h[4] | (h[5] << 8));
        } catch (const std::exception&) {
        }
    }
    return 1;
}

bool CheckSetForOutput(const std::string& ext, const std::string& name, const std::string& value, std::string& error) {
    OutputFormat f;
    if (!OutputFormatOf(ext, f)) return true;
    const std::vector<int>* allowed = nullptr;
    if (name == "BitsPerSample") allowed = &f.bitsAllowed;
    else if (name == "SamplesPerPixel") allowed = &f.samplesAllowed;
    if (!allowed || allowed->empty()) return true;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (!value.empty() && !*end && std::find(allowed->begin(), allowed->end(), v) != allowed->end()) return true;
    error = "--set " + name + "=" + value + ": ." + Lower(ext) + " files are written with " + name + " " +
            List(*allowed);
    return false;
}

}  // namespace ornel::cli
