// GIF files: the descriptor, reading a frame (reader.cpp), the frame table,
// the file information and the frame count, all over the one block iterator
// of blocks.cpp; the writer (writer.cpp), the edits (edit.cpp) and the LZW
// coder (lzw.cpp) live beside it.
#include "codecs/gif/gif.h"

#include <string>
#include <vector>

#include "codecs/gif/blocks_internal.h"
#include "codecs/gif/reader_internal.h"
#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"

namespace ornel {

using namespace gif;

// Only the frame index is taken from `params` here; reading, counting and progress are left to
// ReadFrame.
void ReadGifStream(TStream& stream, TBitmap& bitmap, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
                   bool preview) {
    TOXReadRequest request;
    request.Preview = preview;
    request.Index = params.GIF_ImageIndex;
    ReadFrame(stream, bitmap, imageCount, params, progress, request);
}

void ReadGif(const std::string& fileName, TBitmap& bitmap, int& imageCount, TIOParamsVals& params,
             TProgressRec& progress) {
    TFileStream f(fileName, fmOpenRead);
    ReadGifStream(f, bitmap, imageCount, params, progress, false);
}

// Returns false only when the first 13 bytes are not a full GIF header. Damaged data after the
// header still return true, with Truncated set and the frames counted up to that point.
bool GIFReadInfo(TStream& stream, TGIFFileInfo& info, bool withFrames) {
    // The reset leaves no values from an earlier file in `info`, even on a false return.
    info = TGIFFileInfo{};
    kit::Reader r(stream);
    std::uint8_t hb[HeaderSize];
    GifHeader h;
    if (CheckHeader(hb, r.Read(hb, HeaderSize), h) != HeaderStatus::Ok) return false;
    // The six signature and version bytes, such as "GIF89a".
    info.Version.assign(reinterpret_cast<const char*>(hb), 6);
    info.ScreenWidth = h.screenWidth;
    info.ScreenHeight = h.screenHeight;
    info.HasGlobalTable = h.hasGlobal;
    // A short global table ends the walk with no frames counted.
    if (!r.Skip(h.TableBytes())) {
        info.Truncated = true;
        return true;
    }
    BlockIterator blocks(r);
    // Holds the latest graphic control extension for the next image only. It is cleared after each
    // image, so a frame without one reads delay 0, disposal 0 and no transparency.
    Gce gce;
    for (;;) {
        const Block b = blocks.Next();
        if (b.kind == BlockKind::End) break;
        bool ok = b.kind != BlockKind::Truncated;
        if (ok && b.kind == BlockKind::Extension) {
            int loops = 0;
            if (b.label == GraphicControlLabel) {
                // Cleared before reading so that a short extension leaves the defaults.
                gce = Gce{};
                ok = ReadGce(r, gce);
            } else {
                // PeekLoopBlock() consumes nothing, so SkipBody() still passes the whole
                // extension. If several looping blocks appear, the last one sets the count.
                if (b.label == ApplicationLabel && PeekLoopBlock(r, loops)) {
                    info.Loops = true;
                    info.LoopCount = loops;
                }
                ok = blocks.SkipBody();
            }
            if (!ok) {
                info.Truncated = true;
                break;
            }
            continue;
        }
        // A frame is counted only once its body is skipped whole, so a frame cut short is not in
        // FrameCount.
        if (!ok || !blocks.SkipBody()) {
            info.Truncated = true;
            break;
        }
        if (withFrames) {
            const ImageDesc& f = b.desc;
            TGIFFrameInfo fi;
            fi.Left = f.left;
            fi.Top = f.top;
            fi.Width = f.width;
            fi.Height = f.height;
            fi.Delay = gce.delay;
            // Disposal is bits 2-4 and transparency is bit 0: flags 0x09 give disposal 2,
            // transparent.
            fi.Disposal = (gce.flags >> 2) & 7;
            fi.Transparent = (gce.flags & 1) != 0;
            fi.TransparentIndex = gce.transparent;
            fi.Interlaced = f.interlaced;
            fi.LocalTable = f.local;
            // A frame without a local table reports the header's exponent even when the header has
            // no global table.
            fi.Bits = f.local ? f.localBits : h.globalBits;
            info.Frames.push_back(fi);
        }
        ++info.FrameCount;
        gce = Gce{};
    }
    return true;
}

// ---- format descriptor ---------------------------------------------------------------

namespace {

// The "GIF" signature.
bool TryGIF(const TOXProbe& p) { return p.StreamSize > 13 && p[0] == 0x47 && p[1] == 0x49 && p[2] == 0x46; }

void ReadGIF(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    int count = 0;
    // The count ReadFrame fills in is dropped; the descriptor's ImageCount entry answers counts.
    gif::ReadFrame(s, b, count, p, r, q);
}

// GIF holds one palette index per pixel: 1 to 8 bits, one sample.
TOXSaveOptions GIFSaveOptions(const std::string&) {
    TOXSaveOptions o;
    o.BitsAllowed = {1, 2, 3, 4, 5, 6, 7, 8};
    o.SamplesAllowed = {1};
    return o;
}

// A stream that is not a GIF counts 0; a damaged one counts its complete frames.
int GIFImageCount(TStream& s, const TIOParamsVals&) {
    TGIFFileInfo info;
    return GIFReadInfo(s, info, false) ? info.FrameCount : 0;
}

// After a load the component's background is the transparent colour when the
// frame has one, else the file's background colour.
bool GIFBackgroundAfterLoad(const TIOParamsVals& p, TColor& background) {
    background = TRGB2TColor(p.GIF_FlagTranspColor ? p.GIF_TranspColor : p.GIF_Background);
    return true;
}
}  // namespace

// The extern declaration gives this namespace-scope const object external linkage, so other files
// can refer to it.
extern const TOXFormatDescriptor GIFFormat;
const TOXFormatDescriptor GIFFormat = {
    .FileType = ioGIF,
    .Name = "GIF",
    .FullName = "CompuServe Bitmap",
    .RegistryExtensions = "GIF",
    .LoadExtensions = "gif",
    .SaveExtensions = "gif",
    .Try = TryGIF,
    .TryPrefix = 16,
    .Read = ReadGIF,
    .Write = WriteGifStream,
    .Flags = oxffViewDpiOnFileLoad,
    .SaveOptions = GIFSaveOptions,
    .BackgroundAfterLoad = GIFBackgroundAfterLoad,
    .ImageCount = GIFImageCount,
    .FrameTable = gif::BuildFrameTable,
};

}  // namespace ornel
