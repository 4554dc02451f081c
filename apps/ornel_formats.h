// What the command-line tool knows about formats: which output extensions
// have a writer, the parameters each starts from, the values its writer can
// produce, and which input formats hold more than one image. Everything
// format-specific the tool needs lives behind these few functions.
#pragma once

#include <string>
#include <vector>

#include "core/oxcore.h"
#include "params/ioparams.h"

namespace ornel::cli {

struct OutputFormat {
    TIOFileType type = ioUnknown;
    // The kind of map an extension names (pbm, pgm, ppm): the output always
    // has these; 0 leaves the choice to the bitmap's own depth.
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    // Values the writer can produce, for checking --set.
    std::vector<int> bitsAllowed;
    std::vector<int> samplesAllowed;
    // The bitmap must be 24-bit before writing (a grey or colour map from a 1-bit image).
    bool needs24 = false;
};

// The output format of an extension (without the dot, any case); false when
// no writer exists for it.
bool OutputFormatOf(const std::string& ext, OutputFormat& out);
// True when the format can hold more than one image (--page beyond 0).
bool IsMultiPage(TIOFileType type);
// Number of images in a file whose parameters were read (at least 1); `name`
// is read again for the formats whose count the parameter record lacks.
int PageCount(const TIOParamsVals& params, const std::string& name);
// Checks a --set NAME=VALUE against what the output format's writer can
// produce; false with a usage message listing the values it can.
bool CheckSetForOutput(const std::string& ext, const std::string& name, const std::string& value, std::string& error);

}  // namespace ornel::cli
