// Reading one GIF frame, by index, walking to it or starting at it from a
// frame table.
#pragma once

#include "codecs/kit/codec.h"

namespace ornel::gif {

// Reads frame request.Index of the GIF at the stream's position into the
// bitmap and record (with request.Preview only the record and ColorMap) and
// counts the frames (`imageCount` and GIF_ImageCount). A frame table of this
// format (request.Frames) that holds the frame sends the reader straight to
// it and gives the count; without one, or for a frame it does not hold, the
// reader walks the blocks. Either way the bitmap and the record come out the same.
void ReadFrame(TStream& stream, TBitmap& bitmap, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
               const TOXReadRequest& request);

// Builds the table of where each complete frame starts (the first block after
// the previous frame, so a frame's extensions are read with it), in one walk;
// puts the stream back. False when the data are not a GIF.
bool BuildFrameTable(TStream& stream, TOXFrameTable& table);

}  // namespace ornel::gif
