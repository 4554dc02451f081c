// Shared body of the codec fuzz targets: decode the input as one format with
// the pixel limit lowered (so huge declared sizes are refused quickly), then
// check the invariants every reader keeps.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/oxcore.h"
#include "host/limits.h"
#include "host/stream.h"
#include "io/ioparams.h"

namespace ornel::fuzz {

template <typename Read>
int DecodeOnce(const std::uint8_t* data, std::size_t size, Read read) {
    static const bool limited = (OXSetMaxPixels(1 << 22), true);
    (void)limited;
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);
    TBitmap bmp;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    read(in, bmp, params, rec);
    // The abort flag never comes without a reason.
    if (abort && rec.AbortReason.empty()) std::abort();
    // A decoded image is in one of the two delivered formats.
    if (!bmp.Empty() && bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf1bit) std::abort();
    return 0;
}

}  // namespace ornel::fuzz
