// The built-in codecs, one row per format: the I/O component dispatches
// built-in format codes through this table (the registry's records for
// them carry no functions). Adding a codec means one row in codectable.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "core/oxcore.h"
#include "host/bitmap.h"
#include "host/stream.h"
#include "io/ioparams.h"

namespace ornel {

struct TOXBuiltinCodec {
    TIOFileType FileType = ioUnknown;
    // Reads from the stream's position. `blockSize` is the number of bytes the
    // image may use (0 = unknown); only some readers use it.
    std::function<void(TStream&, TBitmap&, TIOParamsVals&, bool preview, TProgressRec&, std::int64_t blockSize)>
        Read;
    std::function<void(TStream&, TBitmap&, TIOParamsVals&, TProgressRec&)> Write;
    // Content test from the stream's position; restores the position.
    std::function<bool(TStream&)> Try;
    // Whether a file load (and a stream load) passes the file's resolution to an attached view.
    bool ViewDpiOnFileLoad = true;
    bool ViewDpiOnStreamLoad = false;
};

// The row of a built-in format, or null when that format has no codec here.
const TOXBuiltinCodec* OXBuiltinCodec(TIOFileType fileType);

}  // namespace ornel
