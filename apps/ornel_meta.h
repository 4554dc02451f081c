// Metadata in the command-line tool: the IPTC records and kept markers that
// `info` lists, and the `iptc` command that rewrites a JPEG's records.
#pragma once

#include <string>
#include <vector>

#include "params/ioparams.h"

namespace ornel::cli {

// A JSON string body: quotes, backslashes and control characters escaped,
// malformed UTF-8 replaced by U+FFFD.
std::string JsonEscape(const std::string& s);
// Indented lines (each ending in a newline) describing the record's IPTC
// datasets and kept markers; empty when there are none.
std::string MetadataText(const TIOParamsVals& p);
// The same as JSON members (`, "iptc": [...], "markers": [...]`), or empty.
std::string MetadataJson(const TIOParamsVals& p);
// `ornel iptc FILE.jpg [--add R:D=TEXT]... [--delete R:D]... [--clear]`:
// lists the records, or rewrites them without re-encoding the image. Returns
// the exit status (0, 1 for a file that cannot be read or written, 2 for usage).
int IptcMain(const std::vector<std::string>& args);

}  // namespace ornel::cli
