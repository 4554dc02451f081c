// What the tool knows about formats, read from the format descriptors:
// output extensions with their starting parameters and accepted depths, and
// the formats that hold several images.
#include "apps/ornel_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "host/stream.h"
#include "codecs/kit/codec.h"
#include "io/formatreg.h"

namespace ornel::cli {

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from being passed to tolower as negative
    // values.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Joins the values with ", " and " or " before the last one: {8} gives "8", {1, 8} gives "1 or 8",
// {1, 4, 8} gives "1, 4 or 8".
std::string List(const std::vector<int>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i)
        s += (i ? (i + 1 == v.size() ? " or " : ", ") : "") + std::to_string(v[i]);
    return s;
}

}  // namespace

bool OutputFormatOf(const std::string& ext, OutputFormat& out) {
    const std::string e = Lower(ext);
    if (e.empty()) return false;
    // A built-in writer, as its format descriptor describes it.
    if (const TOXFormatDescriptor* d = OXFormatForSaveExtension(e); d && d->Write) {
        // out is reset first, so fields from an earlier call never carry over.
        out = OutputFormat{};
        out.type = d->FileType;
        if (d->SaveOptions) {
            const TOXSaveOptions o = d->SaveOptions(e);
            out.bitsPerSample = o.BitsPerSample;
            out.samplesPerPixel = o.SamplesPerPixel;
            out.bitsAllowed = o.BitsAllowed;
            out.samplesAllowed = o.SamplesAllowed;
            out.needs24 = o.From24Bit;
        }
        return true;
    }
    // A format an application registered with a writer of its own.
    auto info = OXFileFormatGetInfo2(e);
    // A registered format supplies only its type, and its depth fields stay 0, with nothing listed
    // as allowed.
    if (!info || !info->WriteFunction) return false;
    out = OutputFormat{};
    out.type = info->FileType;
    return true;
}

bool IsMultiPage(TIOFileType type) {
    const TOXFormatDescriptor* d = OXFormatDescriptorOf(type);
    // A format counts as multi-image just by having an ImageCount function in its descriptor.
    return d && d->ImageCount;
}

int PageCount(const TIOParamsVals& p, const std::string& name) {
    const TOXFormatDescriptor* d = OXFormatDescriptorOf(p.FileType);
    // Standard input ("-") and an empty name are not reopened, so they count as one image. A count
    // below 1 is raised to 1.
    if (!d || !d->ImageCount || name.empty() || name == "-") return 1;
    try {
        TFileStream f(name, fmOpenRead);
        return std::max(1, d->ImageCount(f, p));
    } catch (const std::exception&) {
        return 1;
    }
}

bool CheckSetForOutput(const std::string& ext, const std::string& name, const std::string& value, std::string& error) {
    OutputFormat f;
    // Unknown extensions, fields other than these two, and empty allowed lists are all accepted
    // here.
    if (!OutputFormatOf(ext, f)) return true;
    const std::vector<int>* allowed = nullptr;
    if (name == "BitsPerSample")
        allowed = &f.bitsAllowed;
    else if (name == "SamplesPerPixel")
        allowed = &f.samplesAllowed;
    if (!allowed || allowed->empty()) return true;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // The value must be a whole decimal with nothing after it: "4x" fails because end does not
    // point at the terminator. It must also appear in the list.
    if (!value.empty() && !*end && std::find(allowed->begin(), allowed->end(), v) != allowed->end()) return true;
    error =
        "--set " + name + "=" + value + ": ." + Lower(ext) + " files are written with " + name + " " + List(*allowed);
    return false;
}

}  // namespace ornel::cli
