// BMP, ICO and CUR: header parsing → checks → row decoders → writer.
//
// BMP rows are stored bottom-up unless the height is negative, so file row k
// lands in bitmap row Height − 1 − k (or k). Every size from a header is
// checked against the bytes the stream really holds before anything is
// allocated; palettes are always 2^bits entries, zeroed, so a bad index
// reads black; RLE runs, literals and deltas are clipped to the image.
#include "codecs/bmpfilt.h"
#include "codecs/pngfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "codecs/bmprle_internal.h"
#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/writer.h"
#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "host/limits.h"
#include "proc/oxdib.h"
#include "proc/stdquant.h"

namespace ornel {

namespace {

using kit::LoadLE16;
using kit::LoadLE32;
using kit::StoreLE16;
using kit::StoreLE32;

int DpiFromPpm(std::uint32_t ppm, int fallback) {
    if (ppm == 0 || ppm > 10000000) return fallback;
    return int(std::nearbyint(ppm / 100.0 * 2.54));
}
std::uint32_t PpmFromDpi(int dpi) { return dpi > 0 ? std::uint32_t(std::nearbyint(dpi / 2.54 * 100.0)) : 0; }

struct BmpHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t xppm = 0, yppm = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    bool masksInHeader = false;
    bool os2v1 = false;
    bool Rle() const { return compression == 1 || compression == 2; }
};

// Reads the info header at the stream position (the file header already read).
bool ReadInfoHeader(kit::Reader& r, BmpHeader& h, std::string& why) {
    std::uint8_t b[124] = {};
    if (!r.ReadExact(b, 4)) {
        why = "the BMP info header is truncated";
        return false;
    }
    h.headerSize = LoadLE32(b);
    if (h.headerSize < 12 || (h.headerSize > 12 && h.headerSize < 16)) {
        why = "the BMP header size " + std::to_string(h.headerSize) + " is not valid";
        return false;
    }
    if (std::int64_t(h.headerSize) - 4 > r.Left()) {
        why = "the BMP info header is truncated (" + std::to_string(r.Left() + 4) + " of " +
              std::to_string(h.headerSize) + " bytes present)";
        return false;
    }
    const std::uint32_t take = std::min<std::uint32_t>(h.headerSize, 124);
    if (!r.ReadExact(b + 4, take - 4)) {
        why = "the BMP info header is truncated";
        return false;
    }
    if (h.headerSize > take) r.Skip(h.headerSize - take);
    if (h.headerSize == 12) {
        h.os2v1 = true;
        h.width = LoadLE16(b + 4);
        h.height = LoadLE16(b + 6);
        h.bits = LoadLE16(b + 10);
        return true;
    }
    h.width = std::int32_t(LoadLE32(b + 4));
    h.height = std::int32_t(LoadLE32(b + 8));
    h.bits = LoadLE16(b + 14);
    h.compression = LoadLE32(b + 16);
    h.imageSize = LoadLE32(b + 20);
    h.xppm = LoadLE32(b + 24);
    h.yppm = LoadLE32(b + 28);
    h.clrUsed = LoadLE32(b + 32);
    if (h.headerSize >= 52) {
        for (int i = 0; i < 3; ++i) h.masks[i] = LoadLE32(b + 40 + 4 * i);
        h.masksInHeader = true;
    }
    if (h.headerSize >= 56) h.masks[3] = LoadLE32(b + 52);
    // OS/2 version 2 uses codes 3 and 4 for its own Huffman and RLE24 schemes.
    if (h.headerSize == 64 && (h.compression == 3 || h.compression == 4)) {
        why = "OS/2 Huffman and RLE24 compressed BMP files are not supported";
        return false;
    }
    return true;
}

bool IsBlack(const TRGB& c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

}  // namespace

namespace bmp {

// The reader holds a bounded window of the data, never the whole block.
bool DecodeRle(kit::Reader& in, int bits, TBitmap& bmp, const std::vector<TRGB>& pal, TProgressRec& progress,
               std::string& why) {
    const int w = bmp.Width(), h = bmp.Height();
    int x = 0, row = 0;  // row counts from the bottom
    auto put = [&](int px, int index) {
        if (px < 0 || px >= w || row < 0 || row >= h) return;
        std::memcpy(bmp.ScanLine(h - 1 - row) + 3 * px, &pal[std::size_t(index) & (pal.size() - 1)], 3);
    };
    while (row < h) {
        if (!in.Need(2)) {
            why = "the RLE data end in row " + std::to_string(h - 1 - row);
            return false;
        }
        const int n = in.Data()[0], v = in.Data()[1];
        in.Skip(2);
        if (n > 0) {
            for (int k = 0; k < n && x < w; ++k, ++x) put(x, bits == 8 ? v : ((k & 1) ? (v & 15) : (v >> 4)));
            if (x >= w) x = w;
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++row;
            if (OXProgressStep(progress, row)) return true;
        } else if (v == 1) {  // end of bitmap
            return true;
        } else if (v == 2) {  // delta
            if (!in.Need(2)) {
                why = "the RLE data end inside a delta";
                return false;
            }
            x += in.Data()[0];
            row += in.Data()[1];
            in.Skip(2);
            if (x > w) x = w;
        } else {  // literal of v pixels, padded to a 16-bit boundary
            const std::size_t bytes = bits == 8 ? std::size_t(v) : (std::size_t(v) + 1) / 2;
            const std::size_t padded = bytes + (bytes & 1);
            if (!in.Need(padded) && !in.Need(bytes)) {
                // The pixels of the literal that are there are kept.
                const std::size_t have = in.Buffered();
                const std::uint8_t* d = in.Data();
                const int got = int(std::min<std::size_t>(std::size_t(v), bits == 8 ? have : 2 * have));
                for (int k = 0; k < got; ++k, ++x)
                    put(x, bits == 8 ? d[k] : ((k & 1) ? (d[k / 2] & 15) : (d[k / 2] >> 4)));
                why = "an RLE literal passes the end of the data in row " + std::to_string(h - 1 - row);
                return false;
            }
            const std::uint8_t* d = in.Data();
            for (int k = 0; k < v; ++k, ++x) put(x, bits == 8 ? d[k] : ((k & 1) ? (d[k / 2] & 15) : (d[k / 2] >> 4)));
            if (x > w) x = w;
            in.Skip(in.Need(padded) ? padded : bytes);
        }
    }
    return true;
}

}  // namespace bmp

namespace {

// Header → checks → palette → rows. Every read goes through one bounded
// reader, limited to the block the file may use.

bool ReadHeaders(kit::Reader& r, BmpHeader& h, std::uint32_t& dataOffset, TIOParamsVals& params,
                 TProgressRec& progress) {
    std::uint8_t fh[14];
    const std::int64_t got = r.Read(fh, 14);
    if (got >= 2 && (fh[0] != 'B' || fh[1] != 'M')) {
        OXAbort(progress, "not a BMP file (no \"BM\" signature)");
        return false;
    }
    if (got != 14) {
        OXAbort(progress, "the BMP file header is truncated (" + std::to_string(got) + " of 14 bytes present)");
        return false;
    }
    // The file-size field is often wrong, and other readers ignore it: the
    // data are bounded by the given block and by the stream only.
    dataOffset = LoadLE32(fh + 10);
    std::string why;
    if (!ReadInfoHeader(r, h, why)) {
        OXAbort(progress, why);
        return false;
    }
    params.ColorMap.clear();
    params.BMP_HeaderSize = int(h.headerSize);
    params.BMP_Version = h.os2v1              ? ioBMP_BMOS2V1
                         : h.headerSize == 64 ? ioBMP_BMOS2V2
                         : h.headerSize == 40 ? ioBMP_BM3
                                              : ioBMP_BM;
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    return true;
}

bool CheckHeader(const BmpHeader& h, TProgressRec& progress) {
    const bool fields = h.compression == 3 || h.compression == 6;
    if (h.width <= 0 || h.height <= 0) {
        OXAbort(progress, "the BMP width and height must be positive (" + std::to_string(h.width) + " x " +
                              std::to_string(h.height) + ")");
        return false;
    }
    if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        OXAbort(progress, "BMP files with " + std::to_string(h.bits) + " bits per pixel are not supported");
        return false;
    }
    if (h.compression == 4 || h.compression == 5) {
        OXAbort(progress, "BMP files holding JPEG or PNG data are not supported");
        return false;
    }
    if (h.compression > 6 || (h.compression == 1 && h.bits != 8) || (h.compression == 2 && h.bits != 4) ||
        (fields && h.bits != 16 && h.bits != 32)) {
        OXAbort(progress, "BMP compression " + std::to_string(h.compression) + " does not fit " +
                              std::to_string(h.bits) + " bits per pixel");
        return false;
    }
    if (h.Rle() && h.topDown) {
        OXAbort(progress, "a run-length compressed BMP cannot be stored top-down");
        return false;
    }
    return true;
}

// Channel masks after a 40-byte header, or the defaults of 16 and 32 bits.
bool ReadMasks(kit::Reader& r, BmpHeader& h, TProgressRec& progress) {
    const bool fields = h.compression == 3 || h.compression == 6;
    if (fields && !h.masksInHeader) {
        const int n = h.compression == 6 ? 4 : 3;
        std::uint8_t m[16];
        if (!r.ReadExact(m, 4 * n)) {
            OXAbort(progress, "the file ends inside the BMP channel masks");
            return false;
        }
        for (int i = 0; i < n; ++i) h.masks[i] = LoadLE32(m + 4 * i);
    }
    if (!fields) {
        if (h.bits == 16) h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
        if (h.bits == 32) h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    }
    return true;
}

// Palette: 2^bits entries, zeroed, so that any index reads a defined colour;
// the entries present (at most 256) also go to ColorMap.
bool ReadPalette(kit::Reader& r, const BmpHeader& h, std::uint32_t dataOffset, std::vector<TRGB>& pal,
                 TIOParamsVals& params, TProgressRec& progress) {
    pal.assign(h.bits <= 8 ? std::size_t(1) << h.bits : 0, TRGB{});
    const int entry = h.os2v1 ? 3 : 4;
    std::int64_t n = h.os2v1 ? (h.bits <= 8 ? std::int64_t(1) << h.bits : 0)
                             : (h.clrUsed ? std::int64_t(h.clrUsed) : (h.bits <= 8 ? std::int64_t(1) << h.bits : 0));
    // The palette never runs into the pixel data.
    const std::int64_t room = dataOffset ? std::int64_t(dataOffset) - r.Consumed() : r.Left();
    if (n * entry > room) n = std::max<std::int64_t>(0, room / entry);
    const std::int64_t keep = std::min<std::int64_t>(n, 256);
    std::vector<std::uint8_t> raw(std::size_t(keep * entry));
    if (keep > 0 && !r.ReadExact(raw.data(), keep * entry)) {
        OXAbort(progress, "the file ends inside the BMP palette");
        return false;
    }
    if (n > keep) r.Skip((n - keep) * entry);
    for (std::int64_t i = 0; i < keep; ++i) {
        const TRGB c{raw[std::size_t(i * entry)], raw[std::size_t(i * entry + 1)], raw[std::size_t(i * entry + 2)]};
        params.ColorMap.push_back(c);
        if (std::size_t(i) < pal.size()) pal[std::size_t(i)] = c;
    }
    return true;
}

void FillHeaderParams(const BmpHeader& h, TIOParamsVals& params) {
    params.BMP_Compression = h.Rle() ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
    params.Width = int(h.width);
    params.Height = int(h.height);
    params.DpiX = DpiFromPpm(h.xppm, gSystemDPIX);
    params.DpiY = DpiFromPpm(h.yppm, gSystemDPIY);
    switch (h.bits) {
        case 16:
            params.BitsPerSample = 5, params.SamplesPerPixel = 3;
            break;
        case 24:
        case 32:
            params.BitsPerSample = 8, params.SamplesPerPixel = 3;
            break;
        default:
            params.BitsPerSample = h.bits, params.SamplesPerPixel = 1;
            break;
    }
}

// The pixel rows, from the data offset on.
void ReadPixels(kit::Reader& r, const BmpHeader& h, const std::vector<TRGB>& pal, TBitmap& bitmap,
                TProgressRec& progress) {
    const bool rle = h.Rle();
    const bool bw = h.bits == 1 && ((IsBlack(pal[0]) && IsWhite(pal[1])) || (IsWhite(pal[0]) && IsBlack(pal[1])));
    if (!kit::CheckImageSize(progress, "BMP", h.width, h.height, bw ? 1 : 24)) return;
    const std::int64_t rowLen = _BitmapRowLen(h.width, h.bits);
    // Every row must be there (the last one may lack its padding) before anything is allocated.
    if (!rle &&
        !kit::CheckBytes(progress, "BMP", "pixel data", rowLen * (h.height - 1) + (h.width * h.bits + 7) / 8, r.Left()))
        return;
    // Rows whose file layout is the bitmap's own (24 bits, or black-and-white
    // 1 bit) are read straight into it, in file order.
    const bool direct = !rle && (h.bits == 24 || bw);
    bitmap.Allocate(int(h.width), int(h.height), bw ? pf1bit : pf24bit, direct ? !h.topDown : true);
    const int W = int(h.width), H = int(h.height);
    OXProgressBegin(progress, H);
    if (direct) {
        const int chunkRows = int(std::max<std::int64_t>(1, (std::int64_t(1) << 20) / rowLen));
        for (int k = 0; k < H; k += chunkRows) {
            const int n = std::min(chunkRows, H - k);
            r.Read(bitmap.Bits() + std::size_t(k) * std::size_t(rowLen), std::int64_t(n) * rowLen);
            if (OXProgressStep(progress, k + n)) return;
        }
        if (bw && IsWhite(pal[0])) {
            std::uint8_t* p = bitmap.Bits();
            for (std::int64_t i = 0; i < rowLen * H; ++i) p[i] = std::uint8_t(~p[i]);
        }
        return;
    }
    if (rle) {
        // Pixels the codes skip show the first palette colour, as in other
        // readers. A few bytes of codes may leave a whole large image
        // skipped, so the fill costs no more than copying memory: the fresh
        // bitmap is black already, and any other colour is set in one row
        // and copied to the others.
        if (!IsBlack(pal[0])) {
            std::uint8_t* first = bitmap.ScanLine(0);
            for (int x = 0; x < W; ++x) std::memcpy(first + 3 * x, &pal[0], 3);
            for (int y = 1; y < H; ++y) std::memcpy(bitmap.ScanLine(y), first, std::size_t(W) * 3);
        }
        // Data cut short keep the rows decoded; the rest shows palette
        // entry 0 like skipped pixels, and a warning says so.
        std::string why;
        if (!bmp::DecodeRle(r, h.bits, bitmap, pal, progress, why))
            OXWarn(progress, why + "; the pixels after it show the first palette colour");
        return;
    }
    const TOXChannelMask masks[3] = {TOXChannelMask(h.masks[0]), TOXChannelMask(h.masks[1]),
                                     TOXChannelMask(h.masks[2])};
    if (h.masks[3] != 0) OXWarn(progress, "the alpha channel was dropped (images are kept as 24-bit colour)");
    const bool invert = bw && IsWhite(pal[0]);
    const kit::RowTarget rows(bitmap, !h.topDown);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLen), 0);
    for (int k = 0; k < H; ++k) {
        r.Read(row.data(), rowLen);  // the last row may miss its padding
        std::uint8_t* d = rows.Row(k);
        const std::uint8_t* s = row.data();
        if (bw) {
            std::memcpy(d, s, std::size_t(bitmap.RowLen()));
            if (invert)
                for (int i = 0; i < bitmap.RowLen(); ++i) d[i] = std::uint8_t(~d[i]);
        } else {
            OXDecodeDIBRow(s, h.bits, W, pal.data(), masks, d);
        }
        if (OXProgressStep(progress, k + 1)) return;
    }
}

}  // namespace

void BMPReadStream(TStream& stream, TBitmap& bitmap, std::int64_t blockSize, TIOParamsVals& params,
                   TProgressRec& progress, bool preview) {
    // Nothing is read past the block the file may use, nor past the stream.
    kit::Reader r(stream, blockSize > 0 ? blockSize : -1);
    BmpHeader h;
    std::uint32_t dataOffset = 0;
    if (!ReadHeaders(r, h, dataOffset, params, progress)) return;
    params.BMP_Compression = h.Rle() ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
    if (!CheckHeader(h, progress) || !ReadMasks(r, h, progress)) return;
    std::vector<TRGB> pal;
    if (!ReadPalette(r, h, dataOffset, pal, params, progress)) return;
    FillHeaderParams(h, params);
    if (preview) return;
    if (dataOffset != 0 && !r.SeekTo(dataOffset)) {
        OXAbort(progress, "the BMP pixel data offset lies beyond the end of the file");
        return;
    }
    ReadPixels(r, h, pal, bitmap, progress);
    r.Sync();
}

// ---- writer -------------------------------------------------------------------------

namespace {

// Run-length encodes one row of palette indexes (RLE8 or RLE4), ending with end of line.
void EncodeRleRow(const std::uint8_t* px, int n, bool four, std::vector<std::uint8_t>& out) {
    auto flush = [&](int from, int count) {
        while (count > 0) {
            const int m = std::min(count, 255);
            const std::uint8_t* p = px + from;
            if (!four) {
                if (m == 1)
                    out.insert(out.end(), {1, p[0]});
                else if (m == 2)
                    out.insert(out.end(), {1, p[0], 1, p[1]});
                else {
                    out.push_back(0);
                    out.push_back(std::uint8_t(m));
                    out.insert(out.end(), p, p + m);
                    if (m & 1) out.push_back(0);
                }
            } else {
                if (m == 1)
                    out.insert(out.end(), {1, std::uint8_t(p[0] << 4)});
                else if (m == 2)
                    out.insert(out.end(), {2, std::uint8_t((p[0] << 4) | p[1])});
                else if (m == 3) {
                    // (0, 2) would be a delta: three pixels go out as two runs.
                    out.insert(out.end(), {2, std::uint8_t((p[0] << 4) | p[1]), 1, std::uint8_t(p[2] << 4)});
                } else {
                    // An odd literal is written as an even one and a one-pixel
                    // run: some readers mishandle the half-filled last byte.
                    const int even = m & ~1;
                    out.push_back(0);
                    out.push_back(std::uint8_t(even));
                    for (int k = 0; k + 1 < even; k += 2) out.push_back(std::uint8_t((p[k] << 4) | p[k + 1]));
                    if ((even / 2) & 1) out.push_back(0);
                    if (m & 1) out.insert(out.end(), {1, std::uint8_t(p[m - 1] << 4)});
                }
            }
            from += m;
            count -= m;
        }
    };
    int i = 0, L = 0;
    while (i < n) {
        if (i - L > 255) {
            flush(L, 255);
            L += 255;
        }
        if (i + 1 >= n || px[i] != px[i + 1]) {
            ++i;
            continue;
        }
        flush(L, i - L);
        int run = 2;
        while (i + run < n && run < 255 && px[i + run] == px[i]) ++run;
        out.push_back(std::uint8_t(run));
        out.push_back(four ? std::uint8_t(px[i] * 17) : px[i]);
        i += run;
        L = i;
    }
    flush(L, n - L);
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

void BMPWriteStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    if (!kit::CheckWritable(bitmap, progress)) return;
    std::atomic<bool>& abort = *progress.Aborting;
    const int s = (params.BitsPerSample == 1 || params.BitsPerSample == 4) ? params.BitsPerSample
                  : params.SamplesPerPixel == 1                            ? 8
                                                                           : 24;
    const bool os2 = params.BMP_Version == ioBMP_BMOS2V1;
    const bool rle = !os2 && params.BMP_Compression == ioBMP_RLE && (s == 4 || s == 8);
    const int W = bitmap.Width(), H = bitmap.Height();
    if (os2 && (W > 65535 || H > 65535)) {
        OXAbort(progress, "OS/2 version 1 bitmaps hold at most 65535 x 65535 pixels");
        return;
    }
    const std::int64_t start = stream.GetPosition();

    // Pixels to write: palette indexes (1, 4, 8 bits) or the 24-bit rows.
    TBitmap work;
    const TBitmap* src = &bitmap;
    std::vector<TRGB> pal;
    std::unique_ptr<TOXQuantizer> quant;
    std::unique_ptr<TBitmap> oneBit;
    if (s == 24 && bitmap.PixelFormat() == pf1bit) {
        TProgressRec r = progress;
        _Conv1to24(bitmap, work, r);
        src = &work;
    } else if (s == 4 || s == 8) {
        if (bitmap.PixelFormat() == pf1bit) {
            TProgressRec r = progress;
            _Conv1to24(bitmap, work, r);
            src = &work;
        }
        pal.assign(std::size_t(1) << s, TRGB{});
        quant = std::make_unique<TOXQuantizer>(*src, pal.data(), 1 << s);
    } else if (s == 1) {
        oneBit = kit::OneBitSource(bitmap, pal, progress);
        if (oneBit) src = oneBit.get();
    }
    params.ColorMap = pal;

    // Headers (sizes filled in at the end).
    const int infoSize = os2 ? 12 : params.BMP_Version == ioBMP_BMOS2V2 ? 64 : 40;
    params.BMP_HeaderSize = infoSize;
    std::vector<std::uint8_t> head(14 + std::size_t(infoSize), 0);
    head[0] = 'B';
    head[1] = 'M';
    std::uint8_t* info = head.data() + 14;
    StoreLE32(info, std::uint32_t(infoSize));
    if (os2) {
        StoreLE16(info + 4, std::uint32_t(W));
        StoreLE16(info + 6, std::uint32_t(H));
        StoreLE16(info + 8, 1);
        StoreLE16(info + 10, std::uint32_t(s));
    } else {
        StoreLE32(info + 4, std::uint32_t(W));
        StoreLE32(info + 8, std::uint32_t(H));
        StoreLE16(info + 12, 1);
        StoreLE16(info + 14, std::uint32_t(s));
        StoreLE32(info + 16, rle ? (s == 4 ? 2 : 1) : 0);
        StoreLE32(info + 24, PpmFromDpi(params.DpiX));
        StoreLE32(info + 28, PpmFromDpi(params.DpiY));
        if (s <= 8) StoreLE32(info + 32, 1u << s), StoreLE32(info + 36, 1u << s);
    }
    SafeStreamWrite(stream, abort, head.data(), std::int64_t(head.size()));
    if (s <= 8) {
        std::vector<std::uint8_t> p;
        for (const TRGB& c : pal) {
            p.insert(p.end(), {c.b, c.g, c.r});
            if (!os2) p.push_back(0);
        }
        SafeStreamWrite(stream, abort, p.data(), std::int64_t(p.size()));
    }
    const std::int64_t dataPos = stream.GetPosition();

    OXProgressBegin(progress, H);
    const std::int64_t rowLen = _BitmapRowLen(W, s);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLen), 0), idx(static_cast<std::size_t>(W));
    std::vector<std::uint8_t> enc;
    for (int k = 0; k < H && !abort; ++k) {
        const std::uint8_t* p = src->ScanLine(H - 1 - k);
        if (s == 24 || s == 1) {
            SafeStreamWrite(stream, abort, p, rowLen);
        } else {
            for (int x = 0; x < W; ++x) {
                const TRGB c{p[3 * x], p[3 * x + 1], p[3 * x + 2]};
                idx[std::size_t(x)] = std::uint8_t(quant->GetRGBIndex(c));
            }
            if (rle) {
                enc.clear();
                EncodeRleRow(idx.data(), W, s == 4, enc);
                SafeStreamWrite(stream, abort, enc.data(), std::int64_t(enc.size()));
            } else {
                std::fill(row.begin(), row.end(), 0);
                if (s == 8)
                    std::memcpy(row.data(), idx.data(), std::size_t(W));
                else
                    for (int x = 0; x < W; ++x)
                        row[std::size_t(x >> 1)] |= std::uint8_t((x & 1) ? idx[x] : idx[x] << 4);
                SafeStreamWrite(stream, abort, row.data(), rowLen);
            }
        }
        OXProgressStep(progress, k + 1);
    }
    if (rle && !abort) {
        const std::uint8_t eob[2] = {0, 1};
        SafeStreamWrite(stream, abort, eob, 2);
    }
    if (abort) {
        OXAbort(progress, "the BMP data could not be written (disk full?)");
        return;
    }
    const std::int64_t end = stream.GetPosition();
    StoreLE32(head.data() + 2, std::uint32_t(end - start));
    StoreLE32(head.data() + 10, std::uint32_t(dataPos - start));
    if (!os2) StoreLE32(info + 20, std::uint32_t(end - dataPos));
    stream.SetPosition(start);
    SafeStreamWrite(stream, abort, head.data(), std::int64_t(head.size()));
    stream.SetPosition(end);
}

// ---- icons and cursors ------------------------------------------------------------------

namespace {

struct IconEntry {
    int width, height, colors, w1, w2;
    std::uint32_t size, offset;
};

bool ReadDirectory(kit::Reader& r, std::vector<IconEntry>& entries) {
    std::uint8_t h[6];
    if (!r.ReadExact(h, 6) || LoadLE16(h) != 0) return false;
    const int count = LoadLE16(h + 4);
    if (count == 0 || std::int64_t(count) * 16 > r.Left()) return false;
    entries.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        std::uint8_t e[16];
        if (!r.ReadExact(e, 16)) return false;
        entries[std::size_t(i)] = {
            e[0], e[1], e[2], LoadLE16(e + 4), LoadLE16(e + 6), LoadLE32(e + 8), LoadLE32(e + 12)};
    }
    return true;
}

// Directory test: reserved 0, the wanted type, a non-zero count, and every
// entry (of those within the probe) with reserved byte 0, a non-zero size and
// an offset not inside the directory read so far.
bool TryDirectory(const TOXProbe& p, int wantType) {
    if (p.StreamSize < 23 || p.Length < 6) return false;
    if (LoadLE16(p.Data) != 0 || LoadLE16(p.Data + 2) != wantType) return false;
    const int n = LoadLE16(p.Data + 4);
    if (n == 0 || 6 + std::int64_t(n) * 16 > p.StreamSize) return false;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = 6 + std::size_t(i) * 16;
        if (at + 16 > p.Length) break;
        const std::uint8_t* e = p.Data + at;
        if (e[3] != 0 || LoadLE32(e + 8) == 0 || LoadLE32(e + 12) < at + 16) return false;
    }
    return true;
}

// Decodes one icon or cursor image (info header, palette, XOR rows, AND mask).
void ReadIconImage(TStream& stream, std::int64_t start, const IconEntry& e, bool cursor, TBitmap& bitmap,
                   TIOParamsVals& params, bool preview, TProgressRec& progress) {
    const std::int64_t size = stream.GetSize();
    if (start + std::int64_t(e.offset) >= size) {
        OXAbort(progress, "the icon image lies beyond the end of the file");
        return;
    }
    // The image's own bytes: from its offset, its size, within the file.
    const std::int64_t entryLen = std::min<std::int64_t>(size - start - e.offset, std::int64_t(e.size));
    stream.SetPosition(start + e.offset);
    kit::Reader r(stream);
    if (r.Need(4) && r.Data()[0] == 0x89 && r.Data()[1] == 'P' && r.Data()[2] == 'N' && r.Data()[3] == 'G') {
        // A PNG-compressed image (every modern icon has one): decoded from
        // its own bytes, transparency composited over the icon background.
        std::vector<std::uint8_t> png(static_cast<std::size_t>(entryLen));
        r.Read(png.data(), entryLen);
        kit::SpanStream in(png.data(), entryLen);
        const TRGB bg = cursor ? params.CUR_Background : params.ICO_Background;
        ReadPNGImage(in, bitmap, params, progress, preview, &bg);
        return;
    }
    std::uint8_t h[40];
    if (!r.ReadExact(h, 40)) {
        OXAbort(progress, "the icon image header is truncated");
        return;
    }
    const std::uint32_t hsize = LoadLE32(h);
    if (hsize < 40 || std::int64_t(hsize) > entryLen) {
        OXAbort(progress, "the icon image header is not valid");
        return;
    }
    r.Skip(hsize - 40);
    const std::int32_t hw = std::int32_t(LoadLE32(h + 4)), hh = std::int32_t(LoadLE32(h + 8));
    int bits = LoadLE16(h + 14);
    if (!cursor && bits == 0) bits = e.w2;
    if (bits == 0) bits = _NColToBitsPixel(e.colors);
    if (bits <= 0) {
        OXAbort(progress, "the icon image gives no bit count");
        return;
    }
    params.DpiX = DpiFromPpm(LoadLE32(h + 24) < 1 ? 0 : LoadLE32(h + 24), gSystemDPIX);
    params.DpiY = DpiFromPpm(LoadLE32(h + 28) < 1 ? 0 : LoadLE32(h + 28), gSystemDPIY);
    // The size: the entry's (0 means 256 in practice, taken from the header here).
    int w = e.width ? e.width : hw;
    int ht = e.height ? e.height : hh / 2;
    if (!cursor && hw > 0 && e.width != hw && hw < 2048 && hh < 2048) w = hw, ht = hh / 2;
    if (w <= 0 || ht <= 0) {
        OXAbort(progress, "the icon image has no valid size");
        return;
    }
    // Icons and cursors describe their depth alike: colour images as three
    // 8-bit samples, palette images by their bit count.
    params.BitsPerSample = bits > 8 ? 8 : bits;
    params.SamplesPerPixel = bits > 8 ? 3 : 1;
    // Palette: read for indexed depths only, 2^bits zeroed entries.
    params.ColorMap.clear();
    std::vector<TRGB> pal;
    if (bits <= 8) {
        pal.assign(std::size_t(1) << bits, TRGB{});
        std::int64_t n = LoadLE32(h + 32) ? std::int64_t(LoadLE32(h + 32)) : std::int64_t(1) << bits;
        n = std::min<std::int64_t>(n, 256);
        for (std::int64_t i = 0; i < n; ++i) {
            std::uint8_t q[4];
            if (r.Consumed() + 4 > entryLen || !r.ReadExact(q, 4)) {
                OXAbort(progress, "the file ends inside the icon palette");
                return;
            }
            const TRGB c{q[0], q[1], q[2]};
            params.ColorMap.push_back(c);
            if (std::size_t(i) < pal.size()) pal[std::size_t(i)] = c;
        }
    }
    params.Width = w;
    params.Height = ht;
    if (preview) return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        OXAbort(progress, std::string(cursor ? "cursor" : "icon") + " images with " + std::to_string(bits) +
                              " bits per pixel are not supported");
        return;
    }
    if (!kit::CheckImageSize(progress, cursor ? "cursor" : "icon", w, ht, 24)) return;
    const std::int64_t xorLen = _BitmapRowLen(w, bits), andLen = _BitmapRowLen(w, 1);
    const std::int64_t need = xorLen * ht + (bits == 32 ? 0 : andLen * ht);
    if (!kit::CheckBytes(progress, cursor ? "cursor" : "icon", "image data", std::min<std::int64_t>(need, xorLen * ht),
                         entryLen - r.Consumed()))
        return;
    std::vector<std::uint8_t> xr(static_cast<std::size_t>(xorLen * ht)), an(static_cast<std::size_t>(andLen * ht), 0);
    r.Read(xr.data(), std::int64_t(xr.size()));
    r.Read(an.data(), std::int64_t(an.size()));  // a missing mask means opaque
    const TRGB bg = cursor ? params.CUR_Background : params.ICO_Background;
    // The pixel format follows the bit count: 1-bit images with a black and
    // white palette stay 1-bit; everything else becomes 24-bit.
    const bool bw = bits == 1 && ((IsBlack(pal[0]) && IsWhite(pal[1])) || (IsWhite(pal[0]) && IsBlack(pal[1])));
    bitmap.Allocate(w, ht, bw ? pf1bit : pf24bit);
    const kit::RowTarget rows(bitmap, true);
    for (int k = 0; k < ht; ++k) {
        const std::uint8_t* s = xr.data() + std::size_t(k) * std::size_t(xorLen);
        const std::uint8_t* m = an.data() + std::size_t(k) * std::size_t(andLen);
        std::uint8_t* d = rows.Row(k);
        for (int x = 0; x < w; ++x) {
            const bool transparent = (m[x >> 3] >> (7 - (x & 7))) & 1;
            if (bw) {
                bool bit = (s[x >> 3] >> (7 - (x & 7))) & 1;
                if (IsWhite(pal[0])) bit = !bit;
                // A transparent pixel shows its XOR value over the background.
                if (transparent && IsWhite(bg)) bit = !bit;
                if (bit) d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                continue;
            }
            TRGB c;
            switch (bits) {
                case 1:
                    c = pal[(s[x >> 3] >> (7 - (x & 7))) & 1];
                    break;
                case 4:
                    c = pal[(x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)];
                    break;
                case 8:
                    c = pal[s[x]];
                    break;
                case 24:
                    c = TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
                    break;
                default: {
                    // 32 bits: composite the alpha channel over the background.
                    const int a = s[4 * x + 3];
                    auto mix = [&](int v, int b) { return std::uint8_t((v * a + b * (255 - a) + 127) / 255); };
                    c = TRGB{mix(s[4 * x], bg.b), mix(s[4 * x + 1], bg.g), mix(s[4 * x + 2], bg.r)};
                }
            }
            if (transparent && bits != 32) c = bg;
            std::memcpy(d + 3 * x, &c, 3);
        }
    }
}

// Bytes of the directory header and of one entry.
constexpr int DirectoryHeaderSize = 6;
constexpr int DirectoryEntrySize = 16;

// Entry `index` of the directory through a frame table of this format that
// holds it; false when there is no such table or the entry cannot be read
// there (the reader then reads the whole directory).
bool EntryFromTable(TStream& stream, std::int64_t start, const TOXFrameTable* table, TIOFileType type, int index,
                    IconEntry& e) {
    if (!table || table->FileType != type || index < 0 || index >= table->Count()) return false;
    const std::int64_t at = table->Starts[std::size_t(index)];
    if (at < DirectoryHeaderSize) return false;
    stream.SetPosition(start + at);
    std::uint8_t b[DirectoryEntrySize];
    if (stream.Read(b, DirectoryEntrySize) != DirectoryEntrySize) return false;
    e = {b[0], b[1], b[2], LoadLE16(b + 4), LoadLE16(b + 6), LoadLE32(b + 8), LoadLE32(b + 12)};
    return true;
}

void ReadIconOrCursor(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                      bool cursor, int index, const TOXFrameTable* table) {
    const std::int64_t start = stream.GetPosition();
    std::vector<IconEntry> entries;
    if (!cursor) {
        // A BMP file under an icon's name is read as what it is.
        std::uint8_t magic[2];
        const bool bmp = stream.Read(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
        stream.SetPosition(start);
        if (bmp) {
            BMPReadStream(stream, bitmap, stream.GetSize() - start, params, progress, preview);
            return;
        }
    }
    IconEntry e{};
    std::size_t count = 0;
    if (EntryFromTable(stream, start, table, cursor ? ioCUR : ioICO, index, e)) {
        count = std::size_t(table->Count());
    } else {
        stream.SetPosition(start);
        kit::Reader r(stream);
        if (!ReadDirectory(r, entries)) {
            OXAbort(progress, cursor ? "not a cursor file" : "not an icon file");
            return;
        }
        count = entries.size();
        if (index < 0 || index >= int(count)) {
            // The image is left as it was; the caller learns there is no such image.
            OXAbort(progress, "the file holds " + std::to_string(count) + " image" + (count == 1 ? "" : "s") +
                                  "; there is no image " + std::to_string(index));
            return;
        }
        e = entries[std::size_t(index)];
    }
    if (cursor) {
        params.CUR_XHotSpot = e.w1;
        params.CUR_YHotSpot = e.w2;
    }
    ReadIconImage(stream, start, e, cursor, bitmap, params, preview, progress);
}

// The table of where each directory entry starts, when the stream holds an
// icon or cursor directory of the given type; the stream is put back.
bool IconFrameTable(TStream& stream, TOXFrameTable& table, TIOFileType type) {
    table = TOXFrameTable{};
    const std::int64_t start = stream.GetPosition();
    std::vector<IconEntry> entries;
    bool ok = false;
    try {
        kit::Reader r(stream);
        ok = r.Need(4) && LoadLE16(r.Data() + 2) == (type == ioCUR ? 2 : 1) && ReadDirectory(r, entries);
    } catch (const std::exception&) {
        ok = false;  // a stream that fails to read gives no table; readers walk
    }
    stream.SetPosition(start);
    if (!ok) return false;
    table.FileType = type;
    table.Starts.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        table.Starts[i] = DirectoryHeaderSize + std::int64_t(i) * DirectoryEntrySize;
    return true;
}

bool TryICO(const TOXProbe& p) { return TryDirectory(p, 1); }
bool TryCUR(const TOXProbe& p) { return TryDirectory(p, 2); }
bool TryBMP(const TOXProbe& p) { return p.StreamSize > 14 && p[0] == 'B' && p[1] == 'M'; }

bool TryOnStream(TStream& stream, TOXCodecTry test) {
    try {
        std::vector<std::uint8_t> buf;
        return test(OXReadProbe(stream, buf, 4096));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void ICOReadStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress) {
    ReadIconOrCursor(stream, bitmap, params, preview, progress, false, params.ICO_ImageIndex, nullptr);
}

void CURReadStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress) {
    ReadIconOrCursor(stream, bitmap, params, preview, progress, true, params.CUR_ImageIndex, nullptr);
}

bool ICOTryStream(TStream& stream) { return TryOnStream(stream, TryICO); }
bool CURTryStream(TStream& stream) { return TryOnStream(stream, TryCUR); }

int ICOImageCount(TStream& stream) {
    const std::int64_t p = stream.GetPosition();
    std::vector<IconEntry> entries;
    bool ok = false;
    {
        kit::Reader r(stream);
        ok = ReadDirectory(r, entries);
    }
    stream.SetPosition(p);
    return ok ? int(entries.size()) : 0;
}

// ---- format descriptors ---------------------------------------------------------------

namespace {

void ReadBMP(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    BMPReadStream(s, b, q.BlockSize, p, r, q.Preview);
}
void ReadICO(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    ReadIconOrCursor(s, b, p, q.Preview, r, false, q.Index, q.Frames);
}
void ReadCUR(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    ReadIconOrCursor(s, b, p, q.Preview, r, true, q.Index, q.Frames);
}

int IconCount(TStream& s, const TIOParamsVals&) { return ICOImageCount(s); }
bool ICOFrameTable(TStream& s, TOXFrameTable& t) { return IconFrameTable(s, t, ioICO); }
bool CURFrameTable(TStream& s, TOXFrameTable& t) { return IconFrameTable(s, t, ioCUR); }

}  // namespace

extern const TOXFormatDescriptor BMPFormat;
const TOXFormatDescriptor BMPFormat = {
    .FileType = ioBMP,
    .Name = "BMP",
    .FullName = "Windows Bitmap",
    .RegistryExtensions = "BMP;DIB;RLE",
    .LoadExtensions = "bmp;dib;rle",
    .SaveExtensions = "bmp",
    .Try = TryBMP,
    .TryPrefix = 16,
    .Read = ReadBMP,
    .Write = BMPWriteStream,
    .Flags = oxffViewDpiOnFileLoad | oxffBlockIsFileSize,
    .SaveOptions = OXPaletteOrColourSaveOptions,
};

extern const TOXFormatDescriptor ICOFormat;
const TOXFormatDescriptor ICOFormat = {
    .FileType = ioICO,
    .Name = "ICO",
    .FullName = "Windows Icon",
    .RegistryExtensions = "ICO",
    .LoadExtensions = "ico",
    .Try = TryICO,
    .Read = ReadICO,
    .Flags = oxffViewDpiOnFileLoad,
    .ImageCount = IconCount,
    .FrameTable = ICOFrameTable,
};

extern const TOXFormatDescriptor CURFormat;
const TOXFormatDescriptor CURFormat = {
    .FileType = ioCUR,
    .Name = "CUR",
    .FullName = "Windows Cursor",
    .RegistryExtensions = "CUR",
    .LoadExtensions = "cur",
    .Try = TryCUR,
    .Read = ReadCUR,
    .Flags = oxffViewDpiOnFileLoad,
    .ImageCount = IconCount,
    .FrameTable = CURFrameTable,
};

}  // namespace ornel
