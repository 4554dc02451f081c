// One way for codec tests to run a format's reader or writer on bytes in
// memory (through its descriptor), and to load a file as the I/O component does.
#pragma once

#include <string>
#include <vector>

#include "host/bitmap.h"
#include "params/ioparams.h"

namespace ornel::test {

struct CodecResult {
    bool ok = false;
    std::string reason;
    std::vector<std::string> warnings;
};

// Reads `data` as `type` into the bitmap and record.
CodecResult ReadBytes(TIOFileType type, const std::vector<std::uint8_t>& data, TBitmap& bitmap, TIOParamsVals& params,
                      bool preview = false);
// Writes the bitmap as `type`; the written bytes (what there are after a failure).
std::vector<std::uint8_t> WriteBytes(TIOFileType type, TBitmap& bitmap, TIOParamsVals& params,
                                     CodecResult* result = nullptr);
// Loads a file as `type` through TOrnelIO, expecting success.
TBitmap LoadOurs(const std::string& name, TIOFileType type);

}  // namespace ornel::test
