// GIF files: header → colour tables → blocks, one frame decoded through the
// LZW hook, the rest of the file walked to count frames; the one-frame
// writer; and the in-place edits (insert, delete, loop), which build the new
// file in memory and hand it back only when it is complete.
//
// Palettes are kept blue first (TRGB) and written red first. A colour table
// always has 2^bits entries in memory; an index beyond the table (a
// background or transparent index, or a pixel) reads black, and a frame
// without any colour table uses a grey ramp of 2^bits levels.
#include "codecs/gif/gif.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "host/exceptions.h"
#include "params/lzwhooks.h"
#include "host/safewrite.h"
#include "proc/stdquant.h"

namespace ornel {

namespace {

using kit::LoadLE16;
using kit::StoreLE16;

constexpr std::uint8_t LoopBlockHead[14] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};

struct GifHeader {
    std::uint8_t raw[13] = {};
    int screenWidth = 0, screenHeight = 0;
    int flags = 0, background = 0, ratio = 0;
    bool hasGlobal = false;
    int globalBits = 1;  // n + 1 of the header flags, whether or not the table is present
    std::int64_t TableBytes() const { return hasGlobal ? std::int64_t(3) << globalBits : 0; }
};

bool IsGifSignature(const std::uint8_t* b) { return b[0] == 'G' && b[1] == 'I' && b[2] == 'F'; }

void ParseHeader(const std::uint8_t* b, GifHeader& h) {
    std::memcpy(h.raw, b, 13);
    h.screenWidth = LoadLE16(b + 6);
    h.screenHeight = LoadLE16(b + 8);
    h.flags = b[10];
    h.background = b[11];
    h.ratio = b[12];
    h.hasGlobal = (h.flags & 0x80) != 0;
    h.globalBits = (h.flags & 7) + 1;
}

struct ImageDesc {
    int left = 0, top = 0, width = 0, height = 0;
    bool local = false, interlaced = false;
    int localBits = 1;
    std::int64_t TableBytes() const { return local ? std::int64_t(3) << localBits : 0; }
};

ImageDesc ParseDesc(const std::uint8_t* d) {
    ImageDesc f;
    f.left = LoadLE16(d);
    f.top = LoadLE16(d + 2);
    f.width = LoadLE16(d + 4);
    f.height = LoadLE16(d + 6);
    f.local = (d[8] & 0x80) != 0;
    f.interlaced = (d[8] & 0x40) != 0;
    f.localBits = (d[8] & 7) + 1;
    return f;
}

struct Gce {
    int flags = 0, delay = 0, transparent = 0;
};

// 2^bits entries from R, G, B triples (blue first in memory).
std::vector<TRGB> PaletteFromFile(const std::uint8_t* rgb, int bits) {
    std::vector<TRGB> p(std::size_t(1) << bits);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
    return p;
}

std::vector<TRGB> GreyRamp(int bits) {
    const int n = 1 << bits;
    std::vector<TRGB> p(std::size_t(n), TRGB{});
    for (int i = 0; i < n; ++i) {
        const auto v = std::uint8_t(n == 1 ? 0 : i * 255 / (n - 1));
        p[std::size_t(i)] = TRGB{v, v, v};
    }
    return p;
}

TRGB Entry(const std::vector<TRGB>& p, int index) {
    return index >= 0 && std::size_t(index) < p.size() ? p[std::size_t(index)] : TRGB{};
}

// Skips data sub-blocks up to and including the zero terminator; false when the data end first.
bool SkipSubBlocks(kit::Reader& r) {
    for (;;) {
        const int n = r.Get();
        if (n < 0) return false;
        if (n == 0) return true;
        if (!r.Skip(n)) return false;
    }
}

// Reads a graphic control extension's sub-blocks (the label already read).
bool ReadGce(kit::Reader& r, Gce& g) {
    const int n = r.Get();
    if (n <= 0) return n == 0;
    std::uint8_t b[255];
    if (!r.ReadExact(b, n)) return false;
    if (n >= 4) {
        g.flags = b[0];
        g.delay = LoadLE16(b + 1);
        g.transparent = b[3];
    }
    return SkipSubBlocks(r);
}

// The GIF LZW hooks a record uses: its own, else the global ones.
const TGIFLZWDecompFunc* DecoderOf(const TIOParamsVals& p) {
    if (p.GIF_LZWDecompFunc) return &p.GIF_LZWDecompFunc;
    return DefGIF_LZWDECOMPFUNC ? &DefGIF_LZWDECOMPFUNC : nullptr;
}
const TGIFLZWCompFunc* EncoderOf(const TIOParamsVals& p) {
    if (p.GIF_LZWCompFunc) return &p.GIF_LZWCompFunc;
    return DefGIF_LZWCOMPFUNC ? &DefGIF_LZWCOMPFUNC : nullptr;
}

bool Report(TProgressRec& progress, int percent) { return OXProgressStep(progress, percent); }

// Lays the decoded indexes out as the bitmap: 1 bit per pixel for a black
// and white two-entry palette, else 24-bit through the palette.
void FillBitmap(TBitmap& bitmap, const std::uint8_t* idx, int w, int h, const std::vector<TRGB>& pal) {
    const bool bw = pal.size() == 2 && pal[0] == TRGB{0, 0, 0} && pal[1] == TRGB{255, 255, 255};
    // Allocate builds the new block aside: a failure leaves the bitmap as it was.
    TBitmap& built = bitmap;
    built.Allocate(w, h, bw ? pf1bit : pf24bit, false);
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

}  // namespace

// ---- reading ----------------------------------------------------------------------------

void ReadGifStream(TStream& stream, TBitmap& bitmap, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
                   bool preview) {
    imageCount = 0;
    OXProgressBegin(progress, 100);
    if (Report(progress, 0)) return;
    const int target = params.GIF_ImageIndex;
    const std::int64_t origin = stream.GetPosition();
    kit::Reader r(stream);
    std::uint8_t hb[13];
    const std::int64_t got = r.Read(hb, 13);
    if (got < 3 || !IsGifSignature(hb)) {
        OXAbort(progress, "not a GIF file (no \"GIF\" signature)");
        return;
    }
    if (!kit::CheckBytes(progress, "GIF", "header bytes", 13, got)) return;
    GifHeader h;
    ParseHeader(hb, h);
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
    params.GIF_Background = Entry(global, h.background);
    if (r.Left() == 0) {
        OXAbort(progress, "the GIF file ends after its header (no frames)");
        return;
    }

    Gce gce;
    int counter = 0;
    while (!OXAborting(progress)) {
        const int c = r.Get();
        if (c < 0 || c == 0x3B) break;
        if (c == 0x21) {
            const int label = r.Get();
            if (label < 0) break;
            if (label == 0xF9 && counter == target) {
                gce = Gce{};
                if (!ReadGce(r, gce)) break;
            } else if (!SkipSubBlocks(r)) {
                break;
            }
            continue;
        }
        if (c != 0x2C) continue;  // stray bytes between blocks are ignored
        std::uint8_t d[9];
        if (!r.ReadExact(d, 9)) break;
        const ImageDesc f = ParseDesc(d);
        std::vector<TRGB> local;
        if (f.local) {
            std::uint8_t table[768];
            if (!r.ReadExact(table, f.TableBytes())) break;
            local = PaletteFromFile(table, f.localBits);
        }
        if (counter != target) {
            if (r.Get() < 0 || !SkipSubBlocks(r)) break;
            ++counter;
            continue;
        }
        // The frame asked for.
        if (Report(progress, 30)) break;
        const int bits = f.local ? f.localBits : h.globalBits;
        const std::vector<TRGB> pal = f.local ? local : (h.hasGlobal ? global : GreyRamp(bits));
        params.GIF_TranspColor = Entry(pal, gce.transparent);
        params.GIF_XPos = f.left;
        params.GIF_YPos = f.top;
        params.Width = f.width;
        params.Height = f.height;
        params.GIF_DelayTime = gce.delay;
        params.GIF_FlagTranspColor = (gce.flags & 1) != 0;
        params.GIF_Interlaced = f.interlaced;
        if (preview) {
            if (r.Get() < 0 || !SkipSubBlocks(r)) {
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
            std::vector<std::uint8_t> idx(std::size_t(std::int64_t(f.width) * f.height));
            r.Sync();
            const std::int64_t before = stream.GetPosition();
            bool ok = false;
            try {
                ok = (*decode)(stream, f.height, f.width, f.interlaced, idx.data());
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
            FillBitmap(bitmap, idx.data(), f.width, f.height, pal);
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
    }
    params.GIF_ImageCount = counter;
    imageCount = counter;
    if (!OXAborting(progress)) Report(progress, 100);
}

void ReadGif(const std::string& fileName, TBitmap& bitmap, int& imageCount, TIOParamsVals& params,
             TProgressRec& progress) {
    TFileStream f(fileName, fmOpenRead);
    ReadGifStream(f, bitmap, imageCount, params, progress, false);
}

bool GIFReadInfo(TStream& stream, TGIFFileInfo& info, bool withFrames) {
    info = TGIFFileInfo{};
    kit::Reader r(stream);
    std::uint8_t hb[13];
    if (!r.ReadExact(hb, 13) || !IsGifSignature(hb)) return false;
    GifHeader h;
    ParseHeader(hb, h);
    info.Version.assign(reinterpret_cast<const char*>(hb), 6);
    info.ScreenWidth = h.screenWidth;
    info.ScreenHeight = h.screenHeight;
    info.HasGlobalTable = h.hasGlobal;
    if (!r.Skip(h.TableBytes())) {
        info.Truncated = true;
        return true;
    }
    Gce gce;
    for (;;) {
        const int c = r.Get();
        if (c < 0 || c == 0x3B) break;
        if (c == 0x21) {
            const int label = r.Get();
            bool ok = label >= 0;
            if (label == 0xF9) {
                gce = Gce{};
                ok = ReadGce(r, gce);
            } else if (label == 0xFF && r.Need(12) && r.Data()[0] == 11 &&
                       std::memcmp(r.Data() + 1, LoopBlockHead + 3, 11) == 0) {
                r.Skip(12);
                info.Loops = true;
                if (r.Need(4) && r.Data()[0] >= 3 && r.Data()[1] == 1) info.LoopCount = LoadLE16(r.Data() + 2);
                ok = SkipSubBlocks(r);
            } else if (ok) {
                ok = SkipSubBlocks(r);
            }
            if (!ok) {
                info.Truncated = true;
                break;
            }
            continue;
        }
        if (c != 0x2C) continue;
        std::uint8_t d[9];
        const bool whole = r.ReadExact(d, 9);
        const ImageDesc f = whole ? ParseDesc(d) : ImageDesc{};
        if (!whole || !r.Skip(f.TableBytes()) || r.Get() < 0 || !SkipSubBlocks(r)) {
            info.Truncated = true;
            break;
        }
        if (withFrames) {
            TGIFFrameInfo fi;
            fi.Left = f.left;
            fi.Top = f.top;
            fi.Width = f.width;
            fi.Height = f.height;
            fi.Delay = gce.delay;
            fi.Disposal = (gce.flags >> 2) & 7;
            fi.Transparent = (gce.flags & 1) != 0;
            fi.TransparentIndex = gce.transparent;
            fi.Interlaced = f.interlaced;
            fi.LocalTable = f.local;
            fi.Bits = f.local ? f.localBits : h.globalBits;
            info.Frames.push_back(fi);
        }
        ++info.FrameCount;
        gce = Gce{};
    }
    return true;
}

// ---- preparing a frame for writing ----------------------------------------------------

namespace {

// A frame ready to compress: one index per pixel and a palette of 2^bits entries.
struct PreparedFrame {
    int width = 0, height = 0, bits = 8;
    std::vector<std::uint8_t> idx;
    std::vector<TRGB> pal;
    // The palette index of a colour: its own entry, else the nearest one.
    int IndexOf(const TRGB& c) const {
        for (std::size_t i = 0; i < pal.size(); ++i)
            if (pal[i] == c) return int(i);
        return _GetSimilColor(pal.data(), int(pal.size()), c);
    }
};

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
            if (keys[slot] == Empty) {
                if (int(pal.size()) == limit) return false;
                keys[slot] = key;
                values[slot] = std::uint8_t(pal.size());
                pal.push_back(TRGB{s[0], s[1], s[2]});
            }
            d[x] = values[slot];
        }
    }
    f.pal = std::move(pal);
    return true;
}

// Reduces a 24-bit image to the palette by median cut; pixel lookups go
// through a small cache of recent colours.
void Quantize(const TBitmap& src, int colours, PreparedFrame& f) {
    f.pal.assign(std::size_t(colours), TRGB{});
    TOXQuantizer q(src, f.pal.data(), colours, -1, oxqMedianCut);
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

void IndexesFrom1Bit(const TBitmap& b, PreparedFrame& f) {
    const int w = b.Width(), h = b.Height();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = b.ScanLine(y);
        std::uint8_t* d = f.idx.data() + std::int64_t(y) * w;
        for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// Turns the bitmap into indexes and a palette for `requestedBits` (clamped
// to 1..8). A two-colour request keeps a two-colour image's colours; other
// images are dithered to black and white (`dither`) or written with 8 bits.
bool PrepareFrame(const TBitmap& bitmap, int requestedBits, bool dither, PreparedFrame& f, TProgressRec& progress) {
    f.width = bitmap.Width();
    f.height = bitmap.Height();
    f.bits = std::clamp(requestedBits, 1, 8);
    if (f.width > 65535 || f.height > 65535) {
        OXAbort(progress, "GIF images are at most 65535 x 65535 pixels (this one is " + std::to_string(f.width) +
                              " x " + std::to_string(f.height) + ")");
        return false;
    }
    f.idx.assign(std::size_t(std::int64_t(f.width) * f.height), 0);
    const TRGB black{0, 0, 0}, white{255, 255, 255};
    if (f.bits == 1) {
        if (bitmap.PixelFormat() == pf1bit) {
            f.pal = {black, white};
            IndexesFrom1Bit(bitmap, f);
            return true;
        }
        TRGB c0, c1;
        if (std::unique_ptr<TBitmap> two = _ConvertTo1bit(bitmap, c0, c1)) {
            f.pal = {c0, c1};
            IndexesFrom1Bit(*two, f);
            return true;
        }
        if (dither) {
            TBitmap copy;
            copy.Assign(bitmap);
            _ConvertToBWOrdered(copy, progress);
            if (OXAborting(progress)) return false;
            f.pal = {black, white};
            IndexesFrom1Bit(copy, f);
            return true;
        }
        f.bits = 8;
    }
    TBitmap converted;
    const TBitmap* src = &bitmap;
    if (bitmap.PixelFormat() != pf24bit) {
        _Conv1to24(bitmap, converted, progress);
        src = &converted;
    }
    const int colours = 1 << f.bits;
    if (!ExactColours(*src, colours, f)) Quantize(*src, colours, f);
    f.pal.resize(std::size_t(colours), TRGB{});
    return true;
}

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

// Graphic control extension: disposal method 2 (restore to background), the
// delay and the transparent index.
void PutGce(std::vector<std::uint8_t>& o, const TIOParamsVals& p, const PreparedFrame& f) {
    o.insert(o.end(), {0x21, 0xF9, 0x04, std::uint8_t((p.GIF_FlagTranspColor ? 1 : 0) | 0x08)});
    Put16(o, p.GIF_DelayTime);
    o.push_back(std::uint8_t(f.IndexOf(p.GIF_TranspColor)));
    o.push_back(0);
}

void PutDescriptor(std::vector<std::uint8_t>& o, const TIOParamsVals& p, const PreparedFrame& f, std::uint8_t flags) {
    o.push_back(0x2C);
    Put16(o, p.GIF_XPos);
    Put16(o, p.GIF_YPos);
    Put16(o, f.width);
    Put16(o, f.height);
    o.push_back(flags);
}

// The frame's position must leave it on a logical screen of at most 65535.
bool CheckPosition(const TIOParamsVals& p, const PreparedFrame& f, TProgressRec& progress) {
    if (p.GIF_XPos < 0 || p.GIF_YPos < 0 || std::int64_t(p.GIF_XPos) + f.width > 65535 ||
        std::int64_t(p.GIF_YPos) + f.height > 65535) {
        OXAbort(progress, "the GIF frame position (" + std::to_string(p.GIF_XPos) + ", " + std::to_string(p.GIF_YPos) +
                              ") puts it outside a logical screen of 65535 x 65535 pixels");
        return false;
    }
    return true;
}

// "GIF" and a known version ("87a" or "89a"; anything else writes "89a").
std::string VersionToWrite(const std::string& v) {
    if (v.size() >= 6 && v.compare(0, 3, "GIF") == 0 && (v.compare(3, 3, "87a") == 0 || v.compare(3, 3, "89a") == 0))
        return v.substr(0, 6);
    return "GIF89a";
}

}  // namespace

// ---- writing -----------------------------------------------------------------------------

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
    if (!PrepareFrame(bitmap, params.BitsPerSample, true, f, progress) || !CheckPosition(params, f, progress)) return;
    if (Report(progress, 30)) return;

    std::vector<std::uint8_t> o;
    const std::string version = VersionToWrite(params.GIF_Version);
    o.insert(o.end(), version.begin(), version.end());
    // The logical screen covers the frame at its position.
    Put16(o, params.GIF_XPos + f.width);
    Put16(o, params.GIF_YPos + f.height);
    o.push_back(std::uint8_t(0x80 | ((f.bits - 1) << 4) | (f.bits - 1)));
    o.push_back(std::uint8_t(f.IndexOf(params.GIF_Background)));
    o.push_back(0);
    PutTable(o, f.pal);
    PutGce(o, params, f);
    PutDescriptor(o, params, f, std::uint8_t(params.GIF_Interlaced ? 0x40 : 0));
    SafeStreamWrite(stream, *progress.Aborting, o.data(), std::int64_t(o.size()));
    if (OXAborting(progress)) {
        OXAbort(progress, "the GIF data could not be written (disk full?)");
        return;
    }
    if (Report(progress, 70)) return;
    try {
        (*encode)(stream, f.height, f.width, params.GIF_Interlaced, f.idx.data(), f.bits);
    } catch (const std::exception& e) {
        OXAbort(progress, std::string("the GIF image data could not be written: ") + e.what());
        return;
    }
    const std::uint8_t trailer = 0x3B;
    SafeStreamWrite(stream, *progress.Aborting, &trailer, 1);
    if (OXAborting(progress)) {
        OXAbort(progress, "the GIF data could not be written (disk full?)");
        return;
    }
    Report(progress, 100);
}

void WriteGif(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const bool ok = OXSafeWriteFile(fileName, [&](TStream& s) {
        WriteGifStream(s, bitmap, params, progress);
        return !OXAborting(progress);
    });
    if (!ok && !OXAborting(progress)) OXAbort(progress, "\"" + fileName + "\" could not be replaced");
}

// ---- in-place edits -----------------------------------------------------------------------

namespace {

// A cursor over a file held in memory.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n, i = 0;
    int Get() { return i < n ? p[i++] : -1; }
    bool Has(std::size_t k) const { return n - i >= k; }
    // Copies k bytes to `out` (null: skips them); false when fewer remain.
    bool Take(std::size_t k, std::vector<std::uint8_t>* out) {
        if (!Has(k)) return false;
        if (out) out->insert(out->end(), p + i, p + i + k);
        i += k;
        return true;
    }
    // Copies (or skips) data sub-blocks and their terminator; false when they run past the end.
    bool SubBlocks(std::vector<std::uint8_t>* out) {
        for (;;) {
            const int len = Get();
            if (len < 0) return false;
            if (out) out->push_back(std::uint8_t(len));
            if (len == 0) return true;
            if (!Take(std::size_t(len), out)) return false;
        }
    }
};

// Checks the signature and copies the header (version "89a") and global
// table; false when it is not a GIF or the table is truncated.
enum class HeadResult { Ok, NotGif, Truncated };
HeadResult CopyHead(Bytes& in, std::vector<std::uint8_t>& out, GifHeader& h) {
    if (!in.Has(13) || !IsGifSignature(in.p)) return HeadResult::NotGif;
    ParseHeader(in.p, h);
    out.assign(in.p, in.p + 13);
    std::memcpy(out.data() + 3, "89a", 3);
    in.i = 13;
    return in.Take(std::size_t(h.TableBytes()), &out) ? HeadResult::Ok : HeadResult::Truncated;
}

int InsertCore(const std::uint8_t* data, std::size_t size, TBitmap& bitmap, TIOParamsVals& params,
               TProgressRec& progress, std::vector<std::uint8_t>& out) {
    OXProgressBegin(progress, 100);
    if (Report(progress, 0)) return 0;
    Bytes in{data, size};
    GifHeader h;
    const HeadResult head = CopyHead(in, out, h);
    if (head == HeadResult::NotGif) {
        OXAbort(progress, "not a GIF file (no \"GIF\" signature): the frame was not inserted");
        return 0;
    }
    if (head == HeadResult::Truncated) {
        OXAbort(progress, "the GIF global colour table is truncated: the frame was not inserted");
        return 0;
    }
    if (bitmap.Empty()) {
        OXAbort(progress, "there is no image to insert");
        return 0;
    }
    const TGIFLZWCompFunc* encode = EncoderOf(params);
    if (!encode) {
        OXAbort(progress, "no GIF LZW compressor is installed: the frame was not inserted");
        return 0;
    }
    PreparedFrame f;
    if (!PrepareFrame(bitmap, params.BitsPerSample, false, f, progress) || !CheckPosition(params, f, progress))
        return 0;
    if (Report(progress, 30)) return 0;

    // The new frame, complete, before the walk.
    std::vector<std::uint8_t> frame;
    PutGce(frame, params, f);
    PutDescriptor(frame, params, f, std::uint8_t(0x80 | (params.GIF_Interlaced ? 0x40 : 0) | (f.bits - 1)));
    PutTable(frame, f.pal);
    {
        TMemoryStream data;
        try {
            (*encode)(data, f.height, f.width, params.GIF_Interlaced, f.idx.data(), f.bits);
        } catch (const std::exception& e) {
            OXAbort(progress, std::string("the GIF image data could not be encoded: ") + e.what());
            return 0;
        }
        frame.insert(frame.end(), data.Bytes().begin(), data.Bytes().end());
    }
    f.idx = {};

    const int target = params.GIF_ImageIndex;
    int counter = 0, passed = 0;  // frames in the new file so far, and of the old one
    bool done = false;
    auto emit = [&]() {
        out.insert(out.end(), frame.begin(), frame.end());
        done = true;
        ++counter;
    };
    auto damaged = [&]() {
        OXAbort(progress, "the GIF data end inside frame " + std::to_string(passed) +
                              " or the block before it: the frame was not inserted");
        return 0;
    };
    for (;;) {
        const int c = in.Get();
        if (c < 0 || c == 0x3B) {
            // At the frame count, or past it: the frame goes last.
            if (!done) emit();
            out.push_back(0x3B);
            break;
        }
        if (c == 0x21) {
            const int label = in.Get();
            if (label < 0) return damaged();
            if (label == 0xF9 && counter == target && !done) emit();
            out.push_back(0x21);
            out.push_back(std::uint8_t(label));
            if (!in.SubBlocks(&out)) return damaged();
            continue;
        }
        if (c != 0x2C) continue;  // stray bytes are dropped
        // A first frame without a graphic control extension still gets the new frame before it.
        if (counter == target && !done) emit();
        out.push_back(0x2C);
        if (!in.Has(9)) return damaged();
        const ImageDesc d = ParseDesc(in.p + in.i);
        if (!in.Take(9, &out) || !in.Take(std::size_t(d.TableBytes()), &out) || !in.Take(1, &out) ||
            !in.SubBlocks(&out))
            return damaged();
        ++counter;
        ++passed;
        if (counter == target && !done) {
            if (Report(progress, 70)) return 0;
            emit();
        }
    }
    if (OXAborting(progress)) return 0;
    return counter;
}

std::vector<std::uint8_t> ReadWholeStream(TStream& s) {
    std::vector<std::uint8_t> v(std::size_t(std::max<std::int64_t>(s.Remaining(), 0)));
    const std::int64_t got = v.empty() ? 0 : s.Read(v.data(), std::int64_t(v.size()));
    v.resize(std::size_t(std::max<std::int64_t>(got, 0)));
    return v;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
    TFileStream f(name, fmOpenRead);
    return ReadWholeStream(f);
}

// Replaces a file with `bytes` through a temporary beside it.
bool ReplaceFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return OXSafeWriteFile(name, [&](TStream& s) {
        std::atomic<bool> failed{false};
        SafeStreamWrite(s, failed, bytes.data(), std::int64_t(bytes.size()));
        return !failed.load();
    });
}

}  // namespace

int _InsertGifImStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::int64_t start = stream.GetPosition();
    const std::vector<std::uint8_t> in = ReadWholeStream(stream);
    std::vector<std::uint8_t> out;
    const int count = InsertCore(in.data(), in.size(), bitmap, params, progress, out);
    if (OXAborting(progress)) {
        stream.SetPosition(start);
        return 0;
    }
    stream.SetPosition(start);
    SafeStreamWrite(stream, *progress.Aborting, out.data(), std::int64_t(out.size()));
    if (OXAborting(progress)) {
        OXAbort(progress, "the GIF data could not be written back");
        return 0;
    }
    stream.SetSize(start + std::int64_t(out.size()));
    Report(progress, 100);
    return count;
}

int _InsertGifIm(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::vector<std::uint8_t> in = ReadWholeFile(fileName);
    std::vector<std::uint8_t> out;
    const int count = InsertCore(in.data(), in.size(), bitmap, params, progress, out);
    if (OXAborting(progress)) return 0;
    if (!ReplaceFile(fileName, out)) {
        OXAbort(progress, "\"" + fileName + "\" could not be replaced");
        return 0;
    }
    Report(progress, 100);
    return count;
}

int _DeleteGifIm(const std::string& fileName, int index, bool save) {
    const std::vector<std::uint8_t> data = ReadWholeFile(fileName);
    Bytes in{data.data(), data.size()};
    std::vector<std::uint8_t> out;
    GifHeader h;
    const HeadResult head = CopyHead(in, out, h);
    if (head == HeadResult::NotGif) return 0;
    bool damaged = head == HeadResult::Truncated, removed = false;
    int counter = 0, kept = 0;
    while (!damaged) {
        const int c = in.Get();
        if (c < 0 || c == 0x3B) {
            out.push_back(0x3B);
            break;
        }
        if (c == 0x21) {
            const int label = in.Get();
            if (label < 0) {
                damaged = true;
                break;
            }
            // The graphic control extension of the frame being removed goes with it.
            const bool skip = label == 0xF9 && counter == index;
            if (!skip) {
                out.push_back(0x21);
                out.push_back(std::uint8_t(label));
            }
            damaged = !in.SubBlocks(skip ? nullptr : &out);
            continue;
        }
        if (c != 0x2C) continue;
        const bool skip = counter == index;
        std::vector<std::uint8_t>* dst = skip ? nullptr : &out;
        if (dst) dst->push_back(0x2C);
        if (!in.Has(9)) {
            damaged = true;
            break;
        }
        const ImageDesc d = ParseDesc(in.p + in.i);
        damaged =
            !in.Take(9, dst) || !in.Take(std::size_t(d.TableBytes()), dst) || !in.Take(1, dst) || !in.SubBlocks(dst);
        if (damaged) break;
        if (skip)
            removed = true;
        else
            ++kept;
        ++counter;
    }
    if (damaged) return save ? -1 : kept;
    if (save && removed && !ReplaceFile(fileName, out)) return -1;
    return kept;
}

bool _CheckGifAnimate(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead);
    kit::Reader r(f);
    std::uint8_t hb[13];
    if (!r.ReadExact(hb, 13) || !IsGifSignature(hb)) return false;
    GifHeader h;
    ParseHeader(hb, h);
    return r.Skip(h.TableBytes()) && r.Need(14) && std::memcmp(r.Data(), LoopBlockHead, 14) == 0;
}

bool _GifMakeAnimate(const std::string& fileName, int numLoops, int winWidth, int winHeight) {
    const std::vector<std::uint8_t> data = ReadWholeFile(fileName);
    Bytes in{data.data(), data.size()};
    std::vector<std::uint8_t> out;
    GifHeader h;
    if (CopyHead(in, out, h) != HeadResult::Ok) return false;
    StoreLE16(out.data() + 6, std::uint32_t(std::clamp(winWidth, 0, 65535)));
    StoreLE16(out.data() + 8, std::uint32_t(std::clamp(winHeight, 0, 65535)));
    // An existing looping block at the head is replaced, not repeated.
    if (in.Has(14) && std::memcmp(in.p + in.i, LoopBlockHead, 14) == 0) {
        Bytes probe = in;
        probe.i += 2;
        if (probe.SubBlocks(nullptr)) in = probe;
    }
    const std::uint8_t loop[5] = {0x03, 0x01, std::uint8_t(numLoops), std::uint8_t(numLoops >> 8), 0x00};
    out.insert(out.end(), LoopBlockHead, LoopBlockHead + 14);
    out.insert(out.end(), loop, loop + 5);
    out.insert(out.end(), in.p + in.i, in.p + in.n);
    return ReplaceFile(fileName, out);
}

// ---- format descriptor ---------------------------------------------------------------

namespace {

// The "GIF" signature.
bool TryGIF(const TOXProbe& p) { return p.StreamSize > 13 && p[0] == 0x47 && p[1] == 0x49 && p[2] == 0x46; }

void ReadGIF(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    int count = 0;
    ReadGifStream(s, b, count, p, r, q.Preview);
}

// GIF holds one palette index per pixel: 1 to 8 bits, one sample.
TOXSaveOptions GIFSaveOptions(const std::string&) {
    TOXSaveOptions o;
    o.BitsAllowed = {1, 2, 3, 4, 5, 6, 7, 8};
    o.SamplesAllowed = {1};
    return o;
}

int GIFImageCount(TStream& s, const TIOParamsVals&) {
    TGIFFileInfo info;
    return GIFReadInfo(s, info, false) ? info.FrameCount : 0;
}

}  // namespace

namespace {
// After a load the component's background is the transparent colour when the
// frame has one, else the file's background colour.
bool GIFBackgroundAfterLoad(const TIOParamsVals& p, TColor& background) {
    background = TRGB2TColor(p.GIF_FlagTranspColor ? p.GIF_TranspColor : p.GIF_Background);
    return true;
}
}  // namespace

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
};

}  // namespace ornel
