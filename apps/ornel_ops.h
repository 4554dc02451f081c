// The --op table of the command-line tool: stable names mapped to the
// library's processing routines.
#pragma once

#include <string>
#include <vector>

#include "host/bitmap.h"

namespace ornel::cli {

struct OpInfo {
    const char* name;
    const char* usage;  // e.g. "resample:W,H[,FILTER]"
    const char* help;
};

// Applies "NAME[:ARGS]" to the bitmap; false with a reason for an unknown
// name or bad arguments.
bool ApplyOp(const std::string& spec, TBitmap& bitmap, std::string& error);
// Checks the name and arguments of "NAME[:ARGS]" without an image.
bool CheckOp(const std::string& spec, std::string& error);
// The operations that exist, for the usage text.
const std::vector<OpInfo>& Ops();

}  // namespace ornel::cli
