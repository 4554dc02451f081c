// Writing a one-frame GIF: the bitmap turned into indexes and a palette
// (its own colours, else median cut or dithering), then header, colour
// table, graphic control extension, descriptor and the LZW data through the
// compressor hook.
#include "codecs/gif/gif.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "codecs/gif/blocks_internal.h"
#include "codecs/gif/writer_internal.h"
#include "codecs/kit/codec.h"
#include "host/safewrite.h"

namespace ornel::gif {

namespace {

// Packs a pixel's three bytes into one key, first byte lowest, so bytes 10, 20, 30 give 0x1E140A.
// The top byte is always zero, so 0xFFFFFFFF can never be a key, and both tables below use it to
// mark an empty slot.
std::uint32_t Key(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}

// The image's own colours, when it has at most `limit`: the palette in order
// of first appearance and every pixel's index. False when it has more. A
// table over every 24-bit colour (zero pages from the system, so only the
// pages of colours met are touched) gives each pixel's index in one load.
bool ExactColours(const TBitmap& src, int limit, PreparedFrame& f) {
    // At most 256 colours are collected, so a 1024-slot open-addressing table
    // (load under a quarter) finds each pixel's index in a probe or two.
    constexpr std::uint32_t Slots = 1024, Empty = 0xFFFFFFFFu;
    // An open-addressing table: keys hold packed colours and values their palette indexes. A key's
    // home slot is the top 10 bits of key times 2654435761. Probing steps on with a wrap that
    // relies on Slots being a power of two.
    std::uint32_t keys[Slots];
    std::uint8_t values[Slots];
    std::fill(std::begin(keys), std::end(keys), Empty);
    std::vector<TRGB> pal;
    const int w = src.Width(), h = src.Height();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.ScanLine(y);
        std::uint8_t* d = f.idx.data() + std::int64_t(y) * w;
        for (int x = 0; x < w; ++x, s += 3) {
            const std::uint32_t key = Key(s);
            std::uint32_t slot = (key * 2654435761u) >> 22;
            while (keys[slot] != key && keys[slot] != Empty) slot = (slot + 1) & (Slots - 1);
            // An empty slot means a colour not met yet; it takes the next index. If the palette
            // already holds `limit` colours the scan stops with false, leaving f.idx part-filled
            // for Quantize to overwrite fully.
            if (keys[slot] == Empty) {
                if (int(pal.size()) == limit) return false;
                keys[slot] = key;
                values[slot] = std::uint8_t(pal.size());
                pal.push_back(TRGB{s[0], s[1], s[2]});
            }
            d[x] = values[slot];
        }
    }
    // f.pal changes only on success, since the palette is built in a local vector.
    f.pal = std::move(pal);
    return true;
}

// Reduces a 24-bit image to the palette by median cut; pixel lookups go
// through a small cache of recent colours.
void Quantize(const TBitmap& src, int colours, PreparedFrame& f) {
    // The palette is sized before the quantizer gets its data pointer and fills it; the cache
    // below then maps each pixel to the quantizer's index.
    f.pal.assign(std::size_t(colours), TRGB{});
    TOXQuantizer q(src, f.pal.data(), colours, -1, oxqMedianCut);
    // A direct-mapped cache of 32768 slots, chosen by the top 15 bits of the hashed key. A
    // colliding colour simply overwrites its slot, so a displaced colour is looked up again;
    // results stay the same and only the cost varies.
    constexpr std::uint32_t Slots = 1u << 15, Empty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> keys(Slots, Empty);
    std::vector<std::uint8_t> vals(Slots);
    const int w = src.Width(), h = src.Height();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.ScanLine(y);
        std::uint8_t* d = f.idx.data() + std::int64_t(y) * w;
        for (int x = 0; x < w; ++x, s += 3) {
            const std::uint32_t k = Key(s);
            const std::uint32_t slot = (k * 2654435761u) >> 17;
            if (keys[slot] != k) {
                keys[slot] = k;
                vals[slot] = std::uint8_t(q.GetRGBIndex(TRGB{s[0], s[1], s[2]}));
            }
            d[x] = vals[slot];
        }
    }
}

// One-bit rows pack eight pixels per byte, most significant bit first. Pixel 10, for example, is
// bit 5 of byte 1, and each pixel's index is 0 or 1.
void IndexesFrom1Bit(const TBitmap& b, PreparedFrame& f) {
    const int w = b.Width(), h = b.Height();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = b.ScanLine(y);
        std::uint8_t* d = f.idx.data() + std::int64_t(y) * w;
        for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

}  // namespace

bool PrepareFrame(const TBitmap& bitmap, int requestedBits, bool dither, PreparedFrame& f, TProgressRec& progress) {
    f.width = bitmap.Width();
    f.height = bitmap.Height();
    f.bits = std::clamp(requestedBits, 1, 8);
    // The size check comes before idx is allocated, so an oversized bitmap never gets a width
    // times height buffer.
    if (f.width > 65535 || f.height > 65535) {
        OXAbort(progress, "GIF images are at most 65535 x 65535 pixels (this one is " + std::to_string(f.width) +
                              " x " + std::to_string(f.height) + ")");
        return false;
    }
    // The 64-bit product keeps 65535 x 65535 from overflowing int.
    f.idx.assign(std::size_t(std::int64_t(f.width) * f.height), 0);
    const TRGB black{0, 0, 0}, white{255, 255, 255};
    if (f.bits == 1) {
        if (bitmap.PixelFormat() == pf1bit) {
            f.pal = {black, white};
            IndexesFrom1Bit(bitmap, f);
            return true;
        }
        TRGB c0, c1;
        // When the conversion yields a bitmap, its two colours c0 and c1 become palette entries 0
        // and 1.
        if (std::unique_ptr<TBitmap> two = _ConvertTo1bit(bitmap, c0, c1)) {
            f.pal = {c0, c1};
            IndexesFrom1Bit(*two, f);
            return true;
        }
        // Dithering works on a copy so the caller's bitmap is unchanged; an abort during it makes
        // the whole preparation fail.
        if (dither) {
            TBitmap copy;
            copy.Assign(bitmap);
            _ConvertToBWOrdered(copy, progress);
            if (OXAborting(progress)) return false;
            f.pal = {black, white};
            IndexesFrom1Bit(copy, f);
            return true;
        }
        // With no two-colour conversion and no dithering, the frame falls back to 8 bits and a
        // 256-entry palette.
        f.bits = 8;
    }
    TBitmap converted;
    const TBitmap* src = &bitmap;
    if (bitmap.PixelFormat() != pf24bit) {
        _Conv1to24(bitmap, converted, progress);
        src = &converted;
    }
    const int colours = 1 << f.bits;
    // The exact palette is tried first; Quantize runs only when the image has more distinct
    // colours than 2^bits.
    if (!ExactColours(*src, colours, f)) Quantize(*src, colours, f);
    // Pads the palette with black to 2^bits entries, since the flags byte can only state a power
    // of two. An image of 3 colours at 8 bits thus gets 253 black entries.
    f.pal.resize(std::size_t(colours), TRGB{});
    return true;
}

// Little-endian, low byte first: 300 is written as 0x2C, 0x01. Out-of-range values clamp, so -5
// becomes 0 and 70000 becomes 65535.
void Put16(std::vector<std::uint8_t>& o, int v) {
    const int c = std::clamp(v, 0, 65535);
    o.push_back(std::uint8_t(c));
    o.push_back(std::uint8_t(c >> 8));
}

void PutTable(std::vector<std::uint8_t>& o, const std::vector<TRGB>& pal) {
    for (const TRGB& c : pal) {
        o.push_back(c.r);
        o.push_back(c.g);
        o.push_back(c.b);
    }
}

void PutGce(std::vector<std::uint8_t>& o, const TIOParamsVals& p, const PreparedFrame& f) {
    o.insert(o.end(),
             {ExtensionIntroducer, GraphicControlLabel, 0x04, std::uint8_t((p.GIF_FlagTranspColor ? 1 : 0) | 0x08)});
    Put16(o, p.GIF_DelayTime);
    o.push_back(std::uint8_t(f.IndexOf(p.GIF_TranspColor)));
    // Block terminator.
    o.push_back(0);
}

void PutDescriptor(std::vector<std::uint8_t>& o, const TIOParamsVals& p, const PreparedFrame& f, std::uint8_t flags) {
    o.push_back(ImageSeparator);
    Put16(o, p.GIF_XPos);
    Put16(o, p.GIF_YPos);
    Put16(o, f.width);
    Put16(o, f.height);
    // No local colour table bit is ever set by the writer here, so the frame uses the global
    // table.
    o.push_back(flags);
}

// The sums are taken in 64 bits so a huge position cannot overflow. A frame 600 wide at x 65000
// reaches 65600 and is refused.
bool CheckPosition(const TIOParamsVals& p, const PreparedFrame& f, TProgressRec& progress) {
    if (p.GIF_XPos < 0 || p.GIF_YPos < 0 || std::int64_t(p.GIF_XPos) + f.width > 65535 ||
        std::int64_t(p.GIF_YPos) + f.height > 65535) {
        OXAbort(progress, "the GIF frame position (" + std::to_string(p.GIF_XPos) + ", " + std::to_string(p.GIF_YPos) +
                              ") puts it outside a logical screen of 65535 x 65535 pixels");
        return false;
    }
    return true;
}

std::string VersionToWrite(const std::string& v) {
    if (v.size() >= 6 && v.compare(0, 3, "GIF") == 0 && (v.compare(3, 3, "87a") == 0 || v.compare(3, 3, "89a") == 0))
        return v.substr(0, 6);
    return "GIF89a";
}

// The pointer is null only when neither compressor is set, and WriteGifStream then stops before
// writing any byte.
const TGIFLZWCompFunc* EncoderOf(const TIOParamsVals& p) {
    if (p.GIF_LZWCompFunc) return &p.GIF_LZWCompFunc;
    return DefGIF_LZWCOMPFUNC ? &DefGIF_LZWCOMPFUNC : nullptr;
}

}  // namespace ornel::gif

namespace ornel {

using namespace gif;

namespace {

// A true result means an abort was requested, and every caller returns at once.
bool Report(TProgressRec& progress, int percent) { return OXProgressStep(progress, percent); }

}  // namespace

void WriteGifStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    OXProgressBegin(progress, 100);
    if (Report(progress, 0)) return;
    if (bitmap.Empty()) {
        OXAbort(progress, "there is no image to write");
        return;
    }
    // Without a compressor nothing is written at all.
    const TGIFLZWCompFunc* encode = EncoderOf(params);
    if (!encode) {
        OXAbort(progress, "no GIF LZW compressor is installed: nothing was written");
        return;
    }
    PreparedFrame f;
    // Dithering is always requested, so a 1-bit request never falls back to 8 bits here.
    // CheckPosition needs the frame size that PrepareFrame sets.
    if (!PrepareFrame(bitmap, params.BitsPerSample, true, f, progress) || !CheckPosition(params, f, progress)) return;
    if (Report(progress, 30)) return;

    // Everything before the image data is collected in memory and written in one call.
    std::vector<std::uint8_t> o;
    const std::string version = VersionToWrite(params.GIF_Version);
    o.insert(o.end(), version.begin(), version.end());
    // The logical screen covers the frame at its position; a larger screen
    // or an aspect ratio in the record is not written, and says so.
    Put16(o, params.GIF_XPos + f.width);
    // CheckPosition has already kept these sums within 65535. For example, x 10 and width 100 give
    // a screen 110 wide.
    Put16(o, params.GIF_YPos + f.height);
    if (params.GIF_WinWidth > params.GIF_XPos + f.width || params.GIF_WinHeight > params.GIF_YPos + f.height)
        OXWarn(progress, "the logical screen was written as " + std::to_string(params.GIF_XPos + f.width) + " x " +
                             std::to_string(params.GIF_YPos + f.height) + ", the frame's extent (GIF_WinWidth x " +
                             "GIF_WinHeight, " + std::to_string(params.GIF_WinWidth) + " x " +
                             std::to_string(params.GIF_WinHeight) + ", is not written)");
    if (params.GIF_Ratio != 0)
        OXWarn(progress, "the pixel aspect ratio (GIF_Ratio " + std::to_string(params.GIF_Ratio) +
                             ") is not written; the file says square pixels");
    // 0x80 marks a global table; bits - 1 goes both in the colour resolution field (bits 4 to 6)
    // and in the table size field (bits 0 to 2). At 8 bits this gives 0xF7, at 1 bit 0x80.
    o.push_back(std::uint8_t(0x80 | ((f.bits - 1) << 4) | (f.bits - 1)));
    o.push_back(std::uint8_t(f.IndexOf(params.GIF_Background)));
    // Aspect byte zero: no ratio is stored.
    o.push_back(0);
    PutTable(o, f.pal);
    PutGce(o, params, f);
    PutDescriptor(o, params, f, std::uint8_t(params.GIF_Interlaced ? 0x40 : 0));
    // A failed write shows only through the abort flag, hence the check after each write.
    SafeStreamWrite(stream, *progress.Aborting, o.data(), std::int64_t(o.size()));
    if (OXAborting(progress)) {
        OXAbort(progress, "the GIF data could not be written (disk full?)");
        return;
    }
    if (Report(progress, 70)) return;
    // The hook writes the LZW data straight to the stream, taking height before width. Any
    // exception it throws becomes the abort message, and no trailer follows.
    try {
        (*encode)(stream, f.height, f.width, params.GIF_Interlaced, f.idx.data(), f.bits);
    } catch (const std::exception& e) {
        OXAbort(progress, std::string("the GIF image data could not be written: ") + e.what());
        return;
    }
    const std::uint8_t trailer = Trailer;
    SafeStreamWrite(stream, *progress.Aborting, &trailer, 1);
    if (OXAborting(progress)) {
        OXAbort(progress, "the GIF data could not be written (disk full?)");
        return;
    }
    Report(progress, 100);
}

// The callback's result tells OXSafeWriteFile whether the stream was written without an abort.
void WriteGif(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const bool ok = OXSafeWriteFile(fileName, [&](TStream& s) {
        WriteGifStream(s, bitmap, params, progress);
        return !OXAborting(progress);
    });
    // The replacement message is set only when no earlier abort gave its own reason.
    if (!ok && !OXAborting(progress)) OXAbort(progress, "\"" + fileName + "\" could not be replaced");
}

}  // namespace ornel
