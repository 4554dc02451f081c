// Reading a GIF frame: header → global colour table → blocks up to the frame
// asked for (or straight to it through a frame table) → its LZW data through
// the decoder hook → the bitmap; then the frame count.
#include "codecs/gif/reader_internal.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/blocks_internal.h"
#include "codecs/gif/lzw.h"
#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "params/lzwhooks.h"

namespace ornel::gif {

namespace {

// The GIF LZW decoder a record uses: its own, else the global one.
const TGIFLZWDecompFunc* DecoderOf(const TIOParamsVals& p) {
    if (p.GIF_LZWDecompFunc) return &p.GIF_LZWDecompFunc;
    return DefGIF_LZWDECOMPFUNC ? &DefGIF_LZWDECOMPFUNC : nullptr;
}

bool Report(TProgressRec& progress, int percent) { return OXProgressStep(progress, percent); }

// Lays the decoded indexes out as the bitmap: 1 bit per pixel for a black
// and white two-entry palette, else 24-bit through the palette.
void FillBitmap(TBitmap& bitmap, const std::uint8_t* idx, int w, int h, const std::vector<TRGB>& pal) {
    const bool bw = pal.size() == 2 && pal[0] == TRGB{0, 0, 0} && pal[1] == TRGB{255, 255, 255};
    // A bitmap of the same size and layout (the previous frame) is written
    // over, since every row is; else Allocate builds the new block aside, so
    // a failure leaves the bitmap as it was.
    TBitmap& built = bitmap;
    const TPixelFormat pf = bw ? pf1bit : pf24bit;
    if (built.Width() == w && built.Height() == h && built.PixelFormat() == pf && !built.BottomUp() && built.Bits())
        built.Changed();
    else
        built.Allocate(w, h, pf, false);
    if (bw) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = idx + std::int64_t(y) * w;
            std::uint8_t* d = built.ScanLine(y);
            std::memset(d, 0, std::size_t((w + 7) / 8));
            for (int x = 0; x < w; ++x)
                if (s[x] == 1) d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
    } else {
        // Four bytes per store; the last pixel of a row gets its three.
        std::array<std::uint32_t, 256> lut{};
        for (std::size_t i = 0; i < pal.size() && i < 256; ++i)
            lut[i] = std::uint32_t(pal[i].b) | (std::uint32_t(pal[i].g) << 8) | (std::uint32_t(pal[i].r) << 16);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = idx + std::int64_t(y) * w;
            std::uint8_t* d = built.ScanLine(y);
            for (int x = 0; x + 1 < w; ++x) std::memcpy(d + 3 * x, &lut[s[x]], 4);
            std::memcpy(d + 3 * (w - 1), &lut[s[w - 1]], 3);
        }
    }
}

// The table's start of frame `index`, when the table is of this format,
// holds that frame and points past the header; −1 otherwise (the reader walks).
std::int64_t TableStart(const TOXReadRequest& request, std::int64_t headerEnd) {
    const TOXFrameTable* t = request.Frames;
    if (!t || t->FileType != ioGIF || request.Index < 0 || request.Index >= t->Count()) return -1;
    const std::int64_t at = t->Starts[std::size_t(request.Index)];
    return at >= headerEnd ? at : -1;
}

}  // namespace

void ReadFrame(TStream& stream, TBitmap& bitmap, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
               const TOXReadRequest& request) {
    imageCount = 0;
    OXProgressBegin(progress, 100);
    if (Report(progress, 0)) return;
    const int target = request.Index;
    const bool preview = request.Preview;
    const std::int64_t origin = stream.GetPosition();
    kit::Reader r(stream);
    std::uint8_t hb[HeaderSize];
    const std::int64_t got = r.Read(hb, HeaderSize);
    GifHeader h;
    const HeaderStatus status = CheckHeader(hb, got, h);
    if (status == HeaderStatus::NotGif) {
        OXAbort(progress, "not a GIF file (no \"GIF\" signature)");
        return;
    }
    if (!kit::CheckBytes(progress, "GIF", "header bytes", HeaderSize, got)) return;
    params.GIF_Version.assign(reinterpret_cast<const char*>(hb), 6);
    params.GIF_WinWidth = h.screenWidth;
    params.GIF_WinHeight = h.screenHeight;
    params.GIF_Ratio = h.ratio;
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.SamplesPerPixel = 1;
    std::vector<TRGB> global;
    if (h.hasGlobal) {
        std::uint8_t table[768];
        const std::int64_t have = r.Read(table, h.TableBytes());
        if (!kit::CheckBytes(progress, "GIF", "global colour table bytes", h.TableBytes(), have)) return;
        global = PaletteFromFile(table, h.globalBits);
    }
    params.GIF_Background = PaletteEntry(global, h.background);
    if (r.Left() == 0) {
        OXAbort(progress, "the GIF file ends after its header (no frames)");
        return;
    }

    // With a table the walk starts at the frame; once it is read, the table
    // gives the count the rest of the walk would have found.
    int counter = 0;
    int tableCount = -1;
    const std::int64_t start = TableStart(request, r.Consumed());
    if (start >= 0 && r.SeekTo(start)) {
        counter = target;
        tableCount = request.Frames->Count();
    }

    BlockIterator blocks(r);
    Gce gce;
    while (!OXAborting(progress)) {
        const Block b = blocks.Next();
        if (b.kind == BlockKind::End || b.kind == BlockKind::Truncated) break;
        if (b.kind == BlockKind::Extension) {
            if (b.label == GraphicControlLabel && counter == target) {
                gce = Gce{};
                if (!ReadGce(r, gce)) break;
            } else if (!blocks.SkipBody()) {
                break;
            }
            continue;
        }
        const ImageDesc& f = b.desc;
        std::vector<TRGB> local;
        if (f.local) local = PaletteFromFile(blocks.LocalTable(), f.localBits);
        if (counter != target) {
            if (!blocks.SkipBody()) break;
            ++counter;
            continue;
        }
        // The frame asked for.
        if (Report(progress, 30)) break;
        const int bits = f.local ? f.localBits : h.globalBits;
        const std::vector<TRGB> pal = f.local ? local : (h.hasGlobal ? global : GreyRamp(bits));
        params.GIF_TranspColor = PaletteEntry(pal, gce.transparent);
        params.GIF_XPos = f.left;
        params.GIF_YPos = f.top;
        params.Width = f.width;
        params.Height = f.height;
        params.GIF_DelayTime = gce.delay;
        params.GIF_FlagTranspColor = (gce.flags & 1) != 0;
        params.GIF_Interlaced = f.interlaced;
        if (preview) {
            if (!blocks.SkipBody()) {
                params.BitsPerSample = bits;
                params.ColorMap = pal;
                break;
            }
        } else {
            const bool bw = bits == 1 && pal[0] == TRGB{0, 0, 0} && pal[1] == TRGB{255, 255, 255};
            if (!kit::CheckImageSize(progress, "GIF", f.width, f.height, bw ? 1 : 24)) break;
            const TGIFLZWDecompFunc* decode = DecoderOf(params);
            if (!decode) {
                OXAbort(progress,
                        "no GIF LZW decoder is installed: frame " + std::to_string(counter) + " was not decoded");
                break;
            }
            // Our decoder writes every index (0 after data that end early); for
            // another one the buffer starts cleared.
            const std::size_t pixels = std::size_t(std::int64_t(f.width) * f.height);
            const std::unique_ptr<std::uint8_t[]> idx(new std::uint8_t[pixels]);
            const auto* fn = decode->target<bool (*)(TStream&, int, int, bool, std::uint8_t*)>();
            if (!fn || *fn != GIFLZWDecode) std::memset(idx.get(), 0, pixels);
            r.Sync();
            const std::int64_t before = stream.GetPosition();
            bool ok = false;
            try {
                ok = (*decode)(stream, f.height, f.width, f.interlaced, idx.get());
            } catch (const std::exception& e) {
                OXAbort(progress, std::string("the GIF LZW decoder failed: ") + e.what());
                break;
            }
            const std::int64_t after = stream.GetPosition();
            if (after <= before || !r.SeekTo(after - origin)) {
                OXAbort(progress, "the GIF LZW decoder read no data for frame " + std::to_string(counter));
                break;
            }
            // What was decoded is shown even when the data are damaged.
            FillBitmap(bitmap, idx.get(), f.width, f.height, pal);
            if (!ok) {
                params.BitsPerSample = bits;
                params.ColorMap = pal;
                OXAbort(progress, "the LZW data of GIF frame " + std::to_string(counter) + " are damaged or end early");
                break;
            }
            if (Report(progress, 70)) break;
        }
        params.BitsPerSample = bits;
        params.ColorMap = pal;
        ++counter;
        if (tableCount >= 0) {
            counter = tableCount;
            break;
        }
    }
    params.GIF_ImageCount = counter;
    imageCount = counter;
    if (!OXAborting(progress)) Report(progress, 100);
}

bool BuildFrameTable(TStream& stream, TOXFrameTable& table) {
    table = TOXFrameTable{};
    const std::int64_t origin = stream.GetPosition();
    bool isGif = false;
    try {
        kit::Reader r(stream);
        std::uint8_t hb[HeaderSize];
        GifHeader h;
        if (CheckHeader(hb, r.Read(hb, HeaderSize), h) == HeaderStatus::Ok) {
            isGif = true;
            table.FileType = ioGIF;
            if (r.Skip(h.TableBytes())) {
                // A frame counts once its pixel data are complete, as the
                // reader's walk counts it.
                BlockIterator blocks(r);
                std::int64_t frameStart = r.Consumed();
                for (;;) {
                    const Block b = blocks.Next();
                    if (b.kind != BlockKind::Extension && b.kind != BlockKind::Image) break;
                    if (!blocks.SkipBody()) break;
                    if (b.kind == BlockKind::Image) {
                        table.Starts.push_back(frameStart);
                        frameStart = r.Consumed();
                    }
                }
            }
        }
    } catch (const std::exception&) {
        // A stream that fails to read gives no table; readers walk.
        table = TOXFrameTable{};
        isGif = false;
    }
    stream.SetPosition(origin);
    return isGif;
}

}  // namespace ornel::gif
