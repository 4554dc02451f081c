// PCX: header parsing → checks → palettes → row decoder, then the writer.
//
// A PCX file is a 128-byte header, the rows from the top, each made of its
// plane lines of `bytes per line` bytes, and for 8-bit single-plane images a
// trailer: the byte 12 and 768 palette bytes (red, green, blue). Run-length
// data: a byte of 192 or more repeats the next byte (its value − 192) times;
// a run may pass from one plane line into the next of the same row, never
// into the next row. Every row is decoded into a zero-filled buffer of the
// row's full length, so short or odd data never leave stale bytes behind.
#include "codecs/pcxfilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/writer.h"
#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "host/safewrite.h"
#include "proc/stdquant.h"

namespace ornel {

namespace {

using kit::LoadLE16;
using kit::StoreLE16;

constexpr int HeaderSize = 128;
constexpr int TrailerSize = 769;  // the byte 12 and 256 × 3 palette bytes

struct PcxHeader {
    int manufacturer = 0, version = 0, encoding = 0, bits = 0;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int dpiX = 0, dpiY = 0;
    TRGB palette[16];
    int planes = 0;
    int bytesPerLine = 0;
    std::int64_t Width() const { return std::int64_t(xmax) - xmin + 1; }
    std::int64_t Height() const { return std::int64_t(ymax) - ymin + 1; }
    // Bits of one pixel over all planes.
    int Total() const { return bits * planes; }
    bool BlackAndWhite() const { return bits == 1 && planes == 1; }
    // A 1-bit image whose header palette names two colours other than black
    // and white (as our writer stores a two-colour image): it reads as those
    // colours. A palette of black and white, or of one colour twice (writers
    // that leave it zero), reads as a 1-bit black-and-white image.
    bool TwoColour() const {
        if (!BlackAndWhite() || palette[0] == palette[1]) return false;
        const TRGB black = CreateRGB(0, 0, 0), white = CreateRGB(255, 255, 255);
        return !(palette[0] == black && palette[1] == white);
    }
    bool Indexed() const { return bits < 8 && Total() <= 4; }
    bool HasTrailer() const { return bits == 8 && planes == 1; }
};

PcxHeader ParseHeader(const std::uint8_t* b) {
    PcxHeader h;
    h.manufacturer = b[0];
    h.version = b[1];
    h.encoding = b[2];
    h.bits = b[3];
    h.xmin = LoadLE16(b + 4), h.ymin = LoadLE16(b + 6), h.xmax = LoadLE16(b + 8), h.ymax = LoadLE16(b + 10);
    h.dpiX = LoadLE16(b + 12), h.dpiY = LoadLE16(b + 14);
    for (int i = 0; i < 16; ++i) h.palette[i] = CreateRGB(b[16 + 3 * i], b[17 + 3 * i], b[18 + 3 * i]);
    h.planes = b[65];
    h.bytesPerLine = LoadLE16(b + 66);
    return h;
}

// The layouts the decoder knows: packed 1, 2, 4 or 8 bits in one plane, one
// bit in two to four planes (an index of that many bits), and 8 bits in
// three (red, green, blue) or four planes (the fourth, alpha, is dropped).
bool Supported(const PcxHeader& h) {
    if (h.planes == 1) return h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8;
    if (h.bits == 1) return h.planes <= 4;
    return h.bits == 8 && (h.planes == 3 || h.planes == 4);
}

bool CheckHeader(const PcxHeader& h, TProgressRec& progress) {
    if (h.manufacturer != 10) {
        OXAbort(progress, "not a PCX file (the first byte is " + std::to_string(h.manufacturer) + ", not 10)");
        return false;
    }
    if (h.encoding > 1) {
        OXAbort(progress, "PCX encoding " + std::to_string(h.encoding) + " is not known (0 raw, 1 run-length)");
        return false;
    }
    if (!Supported(h)) {
        OXAbort(progress, "PCX files with " + std::to_string(h.bits) + " bits per pixel in " +
                              std::to_string(h.planes) + " planes are not supported");
        return false;
    }
    if (!kit::CheckImageSize(progress, "PCX", h.Width(), h.Height(), h.BlackAndWhite() ? 1 : 24)) return false;
    const std::int64_t need = (h.Width() * h.bits + 7) / 8;
    if (h.bytesPerLine < need) {
        OXAbort(progress, "the PCX bytes per line (" + std::to_string(h.bytesPerLine) + ") are fewer than " +
                              std::to_string(h.Width()) + " pixels of " + std::to_string(h.bits) + " bits need (" +
                              std::to_string(need) + ")");
        return false;
    }
    return true;
}

void FillParams(const PcxHeader& h, const TRGB* palette256, TIOParamsVals& params) {
    params.Width = int(h.Width());
    params.Height = int(h.Height());
    params.PCX_Version = h.version;
    params.PCX_Compression = h.encoding == 1 ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
    params.BitsPerSample = h.bits;
    params.SamplesPerPixel = h.planes;
    if (h.dpiX == 0 || h.dpiY == 0) {
        params.DpiX = gSystemDPIX;
        params.DpiY = gSystemDPIY;
    } else {
        params.DpiX = h.dpiX;
        params.DpiY = h.dpiY;
    }
    params.ColorMap.clear();
    if (h.HasTrailer()) {
        params.ColorMap.assign(palette256, palette256 + 256);
    } else if (h.Indexed()) {
        // Planar indexes (1 bit in several planes) are indexes of that many bits.
        if (h.planes > 1) params.BitsPerSample = h.Total(), params.SamplesPerPixel = 1;
        params.ColorMap.assign(h.palette, h.palette + (1 << h.Total()));
    }
}

// Decodes one row (all its plane lines, `n` bytes) into `out`, which the
// caller zero-filled. False with a reason when the data end or a run passes
// the end of the row.
bool DecodeRow(kit::Reader& r, bool rle, std::uint8_t* out, std::size_t n, int row, std::string& why) {
    if (!rle) {
        const std::int64_t got = r.Read(out, std::int64_t(n));
        if (got == std::int64_t(n)) return true;
        why = "the PCX data end in row " + std::to_string(row) + " (" + std::to_string(got) + " of " +
              std::to_string(n) + " bytes present)";
        return false;
    }
    std::size_t x = 0;
    while (x < n) {
        if (!r.Need(2)) {
            // The last byte of the data can still be a literal.
            const int c = r.Get();
            if (c >= 0 && c < 192) {
                out[x++] = std::uint8_t(c);
                continue;
            }
            why = c < 0 ? "the PCX data end in row " + std::to_string(row)
                        : "a PCX run passes the end of the data in row " + std::to_string(row);
            return false;
        }
        // Decode from the buffered window, two bytes always at hand.
        const std::uint8_t* p = r.Data();
        const std::size_t avail = r.Buffered();
        std::size_t i = 0;
        while (x < n && i + 1 < avail) {
            const std::uint8_t c = p[i];
            if (c < 192) {
                out[x++] = c;
                ++i;
                continue;
            }
            const std::size_t run = c - 192u;
            if (run > n - x) {
                r.Skip(std::int64_t(i));
                why = "a PCX run passes the end of row " + std::to_string(row);
                return false;
            }
            std::memset(out + x, p[i + 1], run);
            x += run;
            i += 2;
        }
        r.Skip(std::int64_t(i));
    }
    return true;
}

// Turns one decoded row into bitmap pixels.
void ConvertRow(const PcxHeader& h, const std::uint8_t* line, int w, const TRGB* palette256, std::uint8_t* d) {
    const std::size_t bpl = std::size_t(h.bytesPerLine);
    auto put = [&](int x, const TRGB& c) { std::memcpy(d + 3 * x, &c, 3); };
    if (h.TwoColour()) {
        for (int x = 0; x < w; ++x) put(x, h.palette[(line[x >> 3] >> (7 - (x & 7))) & 1]);
        return;
    }
    if (h.BlackAndWhite()) {
        std::memcpy(d, line, std::size_t(w + 7) / 8);
        // Bits past the width stay clear in the bitmap row.
        if (w & 7) d[w / 8] &= std::uint8_t(0xFF00 >> (w & 7));
        return;
    }
    if (h.planes == 1) {
        switch (h.bits) {
            case 8:
                for (int x = 0; x < w; ++x) put(x, palette256[line[x]]);
                break;
            case 4:
                for (int x = 0; x < w; ++x) put(x, h.palette[(x & 1) ? (line[x >> 1] & 15) : (line[x >> 1] >> 4)]);
                break;
            default:  // 2 bits
                for (int x = 0; x < w; ++x) put(x, h.palette[(line[x >> 2] >> (6 - 2 * (x & 3))) & 3]);
                break;
        }
        return;
    }
    if (h.bits == 1) {
        // Bit x of plane k is bit k of the index of pixel x.
        for (int x = 0; x < w; ++x) {
            const std::size_t byte = std::size_t(x >> 3);
            const int shift = 7 - (x & 7);
            int index = 0;
            for (int k = 0; k < h.planes; ++k) index |= ((line[k * bpl + byte] >> shift) & 1) << k;
            put(x, h.palette[index]);
        }
        return;
    }
    // Red, green and blue plane lines.
    const std::uint8_t* r = line;
    const std::uint8_t* g = line + bpl;
    const std::uint8_t* b = line + 2 * bpl;
    for (int x = 0; x < w; ++x) {
        d[3 * x] = b[x];
        d[3 * x + 1] = g[x];
        d[3 * x + 2] = r[x];
    }
}

}  // namespace

void ReadPcxStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                   std::int64_t size) {
    const std::int64_t start = stream.GetPosition();
    const std::int64_t available = std::max<std::int64_t>(stream.GetSize() - start, 0);
    size = size > 0 ? std::min(size, available) : available;
    PcxHeader h;
    TRGB palette256[256] = {};
    {
        kit::Reader r(stream, size);
        std::uint8_t b[HeaderSize];
        const std::int64_t got = r.Read(b, HeaderSize);
        if (got >= 1 && b[0] != 10) {
            OXAbort(progress, "not a PCX file (the first byte is " + std::to_string(b[0]) + ", not 10)");
            return;
        }
        if (got < HeaderSize) {
            OXAbort(progress, "the PCX header is truncated (" + std::to_string(got) + " of 128 bytes present)");
            return;
        }
        h = ParseHeader(b);
        if (!CheckHeader(h, progress)) return;
        if (h.HasTrailer()) {
            // The 256-colour palette ends the data: the byte 12 and 768 bytes.
            std::uint8_t t[TrailerSize];
            if (size < HeaderSize + TrailerSize) {
                OXAbort(progress, "the PCX file is too short for its 256-colour palette (" + std::to_string(size) +
                                      " bytes; the header and the palette need " +
                                      std::to_string(HeaderSize + TrailerSize) + ")");
                return;
            }
            if (!r.SeekTo(size - TrailerSize) || !r.ReadExact(t, TrailerSize)) {
                OXAbort(progress, "the PCX 256-colour palette cannot be read");
                return;
            }
            if (t[0] != 12) {
                OXAbort(progress,
                        "the PCX 256-colour palette is missing (no marker byte 12 before the last 768 "
                        "bytes)");
                return;
            }
            for (int i = 0; i < 256; ++i) palette256[i] = CreateRGB(t[1 + 3 * i], t[2 + 3 * i], t[3 + 3 * i]);
        }
    }
    FillParams(h, palette256, params);
    // The stream is left after the image's data.
    stream.SetPosition(start + size);
    if (preview) return;

    const int W = int(h.Width()), H = int(h.Height());
    const std::size_t rowBytes = std::size_t(h.bytesPerLine) * std::size_t(h.planes);
    // Pixel data lie between the header and the palette trailer.
    stream.SetPosition(start + HeaderSize);
    kit::Reader r(stream, size - HeaderSize - (h.HasTrailer() ? TrailerSize : 0));
    bitmap.Allocate(W, H, h.BlackAndWhite() && !h.TwoColour() ? pf1bit : pf24bit, false);
    std::vector<std::uint8_t> line(rowBytes);
    OXProgressBegin(progress, H);
    std::string why;
    for (int y = 0; y < H; ++y) {
        std::fill(line.begin(), line.end(), 0);
        const bool ok = DecodeRow(r, h.encoding == 1, line.data(), rowBytes, y, why);
        // A row cut short still shows what was decoded of it.
        ConvertRow(h, line.data(), W, palette256, bitmap.ScanLine(y));
        if (!ok) {
            OXAbort(progress, why);
            break;
        }
        if (OXProgressStep(progress, y + 1)) break;
    }
    stream.SetPosition(start + size);
}

void ReadPcx(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    TFileStream f(fileName, fmOpenRead);
    ReadPcxStream(f, bitmap, params, false, progress, f.GetSize());
}

// ---- writer -------------------------------------------------------------------------

namespace {

// Run-length encodes `n` samples taken `stride` bytes apart: runs of up to 63
// equal samples, and single samples of 192 or more, become (192 + run, value);
// other single samples stand as themselves. An odd count is followed by a zero
// byte, the pad sample that makes the line even.
void EncodeLine(const std::uint8_t* s, int n, int stride, std::vector<std::uint8_t>& out) {
    int i = 0;
    while (i < n) {
        const std::uint8_t v = s[std::size_t(i) * stride];
        int run = 1;
        while (run < 63 && i + run < n && s[std::size_t(i + run) * stride] == v) ++run;
        if (run > 1 || v >= 192) out.push_back(std::uint8_t(192 + run));
        out.push_back(v);
        i += run;
    }
    if (n & 1) out.push_back(0);
}

// The bits per pixel written for a record: BitsPerSample 1 means 1 bit;
// otherwise the bit total rounds up to 4, 8 or 24.
int WriteDepth(const TIOParamsVals& p) {
    if (p.BitsPerSample == 1) return 1;
    const std::int64_t total = std::int64_t(std::max(p.BitsPerSample, 1)) * std::max(p.SamplesPerPixel, 1);
    return total <= 4 ? 4 : total <= 8 ? 8 : 24;
}

}  // namespace

void WritePcxStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    if (!kit::CheckWritable(bitmap, progress)) return;
    const int W = bitmap.Width(), H = bitmap.Height();
    const int depth = WriteDepth(params);
    const int bpl0 = depth == 1 ? (W + 7) / 8 : depth == 4 ? (W + 1) / 2 : W;
    const int bpl = bpl0 + (bpl0 & 1);
    if (W > 65536 || H > 65536 || bpl > 65535) {
        OXAbort(progress, "PCX files hold at most 65534 x 65536 pixels (" + std::to_string(W) + " x " +
                              std::to_string(H) + " given)");
        return;
    }
    std::atomic<bool>& abort = *progress.Aborting;
    const bool rle = params.PCX_Compression != ioPCX_UNCOMPRESSED;

    // What the rows are made of: the 1-bit image, palette indexes, or the 24-bit rows.
    TBitmap work;
    std::unique_ptr<TOXQuantizer> quant;
    std::vector<TRGB> pal;
    const TBitmap* src = &kit::RowSource(bitmap, depth == 1, work, pal, progress);
    if (depth != 1 && depth != 24) {
        pal.assign(std::size_t(1) << depth, TRGB{});
        quant = std::make_unique<TOXQuantizer>(*src, pal.data(), 1 << depth);
    }
    params.ColorMap = pal;

    std::uint8_t head[HeaderSize] = {};
    head[0] = 10;
    // Versions 0 to 5 exist; anything else is written as 5 (readers, ours
    // included, recognise a PCX header by a version of at most 5).
    head[1] = std::uint8_t(params.PCX_Version >= 0 && params.PCX_Version <= 5 ? params.PCX_Version : 5);
    head[2] = rle ? 1 : 0;
    head[3] = depth == 1 ? 1 : depth == 4 ? 4 : 8;
    StoreLE16(head + 8, std::uint32_t(W - 1));
    StoreLE16(head + 10, std::uint32_t(H - 1));
    StoreLE16(head + 12, std::uint32_t(std::clamp(params.DpiX, 0, 65535)));
    StoreLE16(head + 14, std::uint32_t(std::clamp(params.DpiY, 0, 65535)));
    if (depth == 1 || depth == 4)
        for (std::size_t i = 0; i < pal.size(); ++i) {
            head[16 + 3 * i] = pal[i].r;
            head[17 + 3 * i] = pal[i].g;
            head[18 + 3 * i] = pal[i].b;
        }
    head[65] = depth == 24 ? 3 : 1;
    StoreLE16(head + 66, std::uint32_t(bpl));
    StoreLE16(head + 68, depth == 24 ? 0 : 1);
    SafeStreamWrite(stream, abort, head, HeaderSize);

    const int planes = depth == 24 ? 3 : 1;
    std::vector<std::uint8_t> line(std::size_t(bpl) * planes), out;
    out.reserve(line.size() * 2 + 8);
    kit::ChunkWriter put(stream, abort);
    OXProgressBegin(progress, H);
    for (int y = 0; y < H && !abort; ++y) {
        if (OXProgressStep(progress, y)) break;
        const std::uint8_t* s = src->ScanLine(y);
        std::fill(line.begin(), line.end(), 0);
        out.clear();
        if (depth == 1) {
            std::memcpy(line.data(), s, std::size_t(bpl0));
            if (W & 7) line[std::size_t(W / 8)] &= std::uint8_t(0xFF00 >> (W & 7));
            if (rle) EncodeLine(line.data(), bpl0, 1, out);
        } else if (depth == 24) {
            // Plane lines red, green, blue from the blue-green-red pixels.
            for (int k = 0; k < 3; ++k) {
                std::uint8_t* d = line.data() + std::size_t(k) * bpl;
                for (int x = 0; x < W; ++x) d[x] = s[3 * x + 2 - k];
                if (rle) EncodeLine(d, W, 1, out);
            }
        } else {
            for (int x = 0; x < W; ++x) {
                const TRGB c{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
                const int index = quant->GetRGBIndex(c);
                if (depth == 8)
                    line[std::size_t(x)] = std::uint8_t(index);
                else
                    line[std::size_t(x >> 1)] |= std::uint8_t((x & 1) ? index : index << 4);
            }
            if (rle) EncodeLine(line.data(), bpl0, 1, out);
        }
        if (rle)
            put.Put(out.data(), out.size());
        else
            put.Put(line.data(), line.size());
    }
    put.Flush();
    if (depth == 8 && !abort) {
        std::uint8_t t[TrailerSize] = {12};
        for (int i = 0; i < 256; ++i) {
            t[1 + 3 * i] = pal[std::size_t(i)].r;
            t[2 + 3 * i] = pal[std::size_t(i)].g;
            t[3 + 3 * i] = pal[std::size_t(i)].b;
        }
        SafeStreamWrite(stream, abort, t, TrailerSize);
    }
    if (abort && progress.AbortReason.empty()) OXAbort(progress, "the PCX data could not be written (disk full?)");
}

void WritePcx(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    OXSafeWriteFile(fileName, [&](TStream& s) {
        WritePcxStream(s, bitmap, params, progress);
        return !OXAborting(progress);
    });
}

// ---- format descriptor ----------------------------------------------------------------

namespace {

// The manufacturer byte 10 and a version of at most 5, with room for the 128-byte header.
bool TryPCX(const TOXProbe& p) { return p.StreamSize > HeaderSize && p[0] == 10 && p[1] <= 5; }

void ReadPCX(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    ReadPcxStream(s, b, p, q.Preview, r, q.BlockSize);
}

}  // namespace

extern const TOXFormatDescriptor PCXFormat;
const TOXFormatDescriptor PCXFormat = {
    .FileType = ioPCX,
    .Name = "PCX",
    .FullName = "PaintBrush",
    .RegistryExtensions = "PCX",
    .LoadExtensions = "pcx",
    .SaveExtensions = "pcx",
    .Try = TryPCX,
    .TryPrefix = 16,
    .Read = ReadPCX,
    .Write = WritePcxStream,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad | oxffBlockIsFileSize,
    .StreamHeader = "PCX2",
    .OldStreamHeader = "PCX",
    .SaveOptions = OXPaletteOrColourSaveOptions,
};

}  // namespace ornel
