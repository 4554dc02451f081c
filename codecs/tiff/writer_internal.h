// The TIFF writer's pieces the page editors share.
#pragma once

#include <cstdint>

#include "core/oxcore.h"
#include "host/bitmap.h"
#include "host/stream.h"
#include "params/ioparams.h"

namespace ornel::tiff {

// Writes one page at the end of what the stream holds (data, values,
// directory) and returns its directory's offset from `base`; 0 on failure
// (the abort flag then says why). `next` is the offset the page links to.
std::uint32_t WritePage(TStream& s, std::int64_t base, bool be, std::uint32_t next, TBitmap& bitmap,
                        TIOParamsVals& params, TProgressRec& progress);
// Stores a 32-bit value in the file's byte order.
void Store32(std::uint8_t* p, std::uint32_t v, bool be);
// Adds the bitmap as page params.TIFF_ImageIndex to the TIFF at the stream's
// position (the page editors); returns the new page count, 0 on failure.
int InsertPage(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace ornel::tiff
