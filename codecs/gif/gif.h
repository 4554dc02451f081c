// GIF files: reading one frame, writing a one-frame file, and editing
// animations in place (inserting and deleting frames, counting them, the
// looping block). The LZW coding goes through the hooks of io/lzwhooks.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../core/oxcore.h"
#include "../../host/bitmap.h"
#include "../../host/stream.h"
#include "../../params/ioparams.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Reads frame params.GIF_ImageIndex of the GIF at the stream's position and
// walks the rest of the file to count its frames (`imageCount` and
// GIF_ImageCount). With `preview` only the parameters and ColorMap are
// filled. An index at or past the frame count loads nothing and does not abort.
void ReadGifStream(TStream& stream, TBitmap& bitmap, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
                   bool preview);
void ReadGif(const std::string& fileName, TBitmap& bitmap, int& imageCount, TIOParamsVals& params,
             TProgressRec& progress);

// Writes a one-frame GIF at the stream's position (BitsPerSample 1 to 8;
// a 24-bit image with more colours is reduced by median cut).
void WriteGifStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// The same to a file, written beside it and renamed over it on success.
void WriteGif(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

// Inserts the bitmap as frame params.GIF_ImageIndex (an index past the last
// frame, or negative, appends) into the GIF that begins at the stream's
// position, rewriting the stream from there; returns the new frame count.
// Nothing is changed when the data are not a GIF, are damaged, or no
// compressor is installed: the abort flag is set with the reason, 0 returned.
int _InsertGifImStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// The same on a file: the new file is written beside it and renamed over it.
int _InsertGifIm(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// Removes frame `index` and returns the number of frames kept; the file is
// rewritten only when `save` is set and a frame was removed. Not a GIF: 0,
// file untouched. A file whose data end early is counted up to there and,
// with `save`, left untouched: −1.
int _DeleteGifIm(const std::string& fileName, int index, bool save);
// Whether the file begins (right after its global colour table) with the looping block.
bool _CheckGifAnimate(const std::string& fileName);
// Sets the logical screen size and puts a looping block with `numLoops`
// (0: forever) at the head of the file, replacing one that is there.
// Returns false (file untouched) for a file that is not a GIF or cannot be rewritten.
bool _GifMakeAnimate(const std::string& fileName, int numLoops, int winWidth, int winHeight);

// What a GIF file holds, read without decoding any frame.
struct TGIFFrameInfo {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Delay = 0;     // hundredths of a second
    int Disposal = 0;  // 0 unspecified, 1 keep, 2 restore to background, 3 restore to previous
    bool Transparent = false;
    int TransparentIndex = 0;
    bool Interlaced = false;
    bool LocalTable = false;
    int Bits = 0;  // colour table size n + 1 (local table, else the global one)
};
struct TGIFFileInfo {
    std::string Version;
    int ScreenWidth = 0, ScreenHeight = 0;
    bool HasGlobalTable = false;
    // A looping block anywhere in the file, and its loop count (0: forever).
    bool Loops = false;
    int LoopCount = 0;
    int FrameCount = 0;
    // Filled only when asked for (GIFReadInfo's `withFrames`).
    std::vector<TGIFFrameInfo> Frames;
    // The data end inside a block.
    bool Truncated = false;
};
// Walks the GIF at the stream's position once; false when it is not a GIF.
bool GIFReadInfo(TStream& stream, TGIFFileInfo& info, bool withFrames);

}  // namespace ornel
ORNEL_PUBLIC_END
