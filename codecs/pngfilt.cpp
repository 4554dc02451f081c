// PNG through libpng 1.6: user read and write functions over the stream, an
// error handler that returns control to the adapter, the reader with its
// transformations, the writer, and the format descriptor.
//
// Reading: 1-bit files without transparency stay 1-bit (a black-and-white
// palette as stored, white-and-black inverted, any other palette expanded);
// everything else becomes blue-green-red 8-bit rows, with alpha and
// transparency composited over the file's bKGD colour or PNG_Background.
#include "codecs/pngfilt.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "codecs/kit/writer.h"
#include "codecs/pngrows_internal.h"
#include "core/oxscreen.h"
#include "proc/stdquant.h"

namespace ornel {

namespace {

const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct IoState {
    TStream* stream;
    char message[256];
    bool writeFailed;
};

[[noreturn]] void OnError(png_structp png, png_const_charp msg) {
    auto* s = static_cast<IoState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<IoState*>(png_get_io_ptr(png));
    std::int64_t got = 0;
    try {
        got = s->stream->Read(out, std::int64_t(n));
    } catch (...) {
        got = 0;
    }
    if (got != std::int64_t(n)) png_error(png, "the PNG data are truncated");
}

void OnWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<IoState*>(png_get_io_ptr(png));
    bool ok = false;
    try {
        ok = s->stream->Write(data, std::int64_t(n)) == std::int64_t(n);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        s->writeFailed = true;
        png_error(png, "the PNG data could not be written (disk full?)");
    }
}

void OnFlush(png_structp) {}

int DpiFromPpm(png_uint_32 ppm, int fallback) {
    if (ppm == 0) return fallback;
    return int(std::nearbyint(ppm / 100.0 * 2.54));
}

// The raw bKGD chunk before the image data, found by walking the chunk
// headers: libpng drops a value too large for an 8-bit file, which files
// written with the colour in the upper byte of each 16-bit field have.
bool RawBackground(TStream& stream, std::uint8_t (&out)[6], std::size_t& len) {
    const std::int64_t start = stream.GetPosition();
    bool found = false;
    {
        kit::Reader r(stream);
        if (r.Skip(8)) {
            std::uint8_t h[8];
            for (int guard = 0; guard < 10000 && r.ReadExact(h, 8); ++guard) {
                const std::uint32_t n = kit::LoadBE32(h);
                if (std::memcmp(h + 4, "IDAT", 4) == 0 || std::memcmp(h + 4, "IEND", 4) == 0) break;
                if (std::memcmp(h + 4, "bKGD", 4) == 0 && n <= 6) {
                    found = r.ReadExact(out, n);
                    len = n;
                    break;
                }
                if (!r.Skip(std::int64_t(n) + 4)) break;
            }
        }
    }
    stream.SetPosition(start);
    return found;
}

struct ReadJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IoState io{};
    TBitmap* bitmap;
    TIOParamsVals* params;
    TProgressRec* progress;
    bool preview;
    const TRGB* forcedBackground;  // composite over this, whatever the file says
    std::uint8_t rawBkgd[6];
    std::size_t rawBkgdLen = 0;
    bool haveRawBkgd = false;
    // Plain layouts read their rows through pngrows; `redo` asks for the
    // whole file again through libpng's rows (damaged or unusual data).
    bool fastRows = true;
    bool redo = false;
};

// The rows of a plain layout (8-bit palette, grey or RGB, not interlaced, no
// transparency) through pngrows, right after libpng read the chunks before
// the pixel data and the first IDAT chunk's header.
bool ReadPlainRows(ReadJob& j, int colorType, png_colorp palette, int paletteCount) {
    TStream& s = *j.io.stream;
    std::uint8_t head[8];
    s.Seek(-8, soCurrent);
    if (s.Read(head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0) return false;
    pngrows::Layout l;
    l.width = j.params->Width;
    l.height = j.params->Height;
    l.bytesPerPixel = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < paletteCount && i < 256; ++i)
            l.colours[std::size_t(i)] =
                std::uint32_t(palette[i].blue) | (std::uint32_t(palette[i].green) << 8) | (std::uint32_t(palette[i].red) << 16);
    else if (colorType == PNG_COLOR_TYPE_GRAY)
        for (std::uint32_t i = 0; i < 256; ++i) l.colours[i] = i * 0x010101u;
    const std::uint32_t length = (std::uint32_t(head[0]) << 24) | (std::uint32_t(head[1]) << 16) |
                                 (std::uint32_t(head[2]) << 8) | head[3];
    return pngrows::ReadRows(s, length, l, *j.bitmap, *j.progress) != pngrows::Result::Redo;
}

// Returns false after a libpng error (the message is in j.io.message).
bool Decode(ReadJob& j) {
    if (setjmp(png_jmpbuf(j.png))) return false;
    png_structp png = j.png;
    png_infop info = j.info;
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    TIOParamsVals& p = *j.params;
    p.Width = int(w);
    p.Height = int(h);
    p.BitsPerSample = depth;
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB:
            p.SamplesPerPixel = 3;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            p.SamplesPerPixel = 2;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            p.SamplesPerPixel = 4;
            break;
        default:
            p.SamplesPerPixel = 1;
            break;
    }
    p.DpiX = DpiFromPpm(png_get_x_pixels_per_meter(png, info), gSystemDPIX);
    p.DpiY = DpiFromPpm(png_get_y_pixels_per_meter(png, info), gSystemDPIY);
    p.PNG_Interlaced = interlace != PNG_INTERLACE_NONE;
    p.ColorMap.clear();
    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &paletteCount))
        for (int i = 0; i < paletteCount; ++i)
            p.ColorMap.push_back(TRGB{palette[i].blue, palette[i].green, palette[i].red});

    const bool transparency = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // The background: the file's bKGD at its own depth, or PNG_Background.
    png_color_16p fileBkgd = nullptr;
    const bool hasBkgd = !j.forcedBackground && png_get_bKGD(png, info, &fileBkgd);
    const int maxv = (1 << depth) - 1;
    if (hasBkgd) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            if (fileBkgd->index < paletteCount)
                p.PNG_Background =
                    TRGB{palette[fileBkgd->index].blue, palette[fileBkgd->index].green, palette[fileBkgd->index].red};
        } else if (colorType & PNG_COLOR_MASK_COLOR) {
            auto to8 = [&](int v) { return std::uint8_t(depth == 16 ? v >> 8 : v); };
            p.PNG_Background = TRGB{to8(fileBkgd->blue), to8(fileBkgd->green), to8(fileBkgd->red)};
        } else {
            const std::uint8_t g = std::uint8_t(depth == 16 ? fileBkgd->gray >> 8 : fileBkgd->gray * 255 / maxv);
            p.PNG_Background = TRGB{g, g, g};
        }
    } else if (!j.forcedBackground && j.haveRawBkgd && depth <= 8 && (colorType & PNG_COLOR_MASK_COLOR) &&
               colorType != PNG_COLOR_TYPE_PALETTE && j.rawBkgdLen == 6) {
        // A value libpng refused: the colour in the upper byte of each field.
        p.PNG_Background = TRGB{j.rawBkgd[4], j.rawBkgd[2], j.rawBkgd[0]};
    }
    if (j.preview) return true;

    // 1-bit files without transparency stay 1-bit when black and white.
    bool oneBit = depth == 1 && !transparency && colorType != PNG_COLOR_TYPE_RGB;
    bool invert = false;
    if (oneBit && colorType == PNG_COLOR_TYPE_PALETTE) {
        auto is = [&](int i, int v) {
            return i < paletteCount && palette[i].red == v && palette[i].green == v && palette[i].blue == v;
        };
        if (is(0, 0) && is(1, 255))
            invert = false;
        else if (is(0, 255) && is(1, 0))
            invert = true;
        else
            oneBit = false;
    }
    if (!kit::CheckImageSize(*j.progress, "PNG", w, h, oneBit ? 1 : 24)) return true;
    // What the 24-bit image cannot keep is said, once each.
    if (colorType & PNG_COLOR_MASK_ALPHA)
        OXWarn(*j.progress, "the alpha channel was composited over the background (images are kept as 24-bit colour)");
    else if (transparency)
        OXWarn(*j.progress, "the transparent colour was composited over the background (images are kept as 24-bit colour)");
    if (depth == 16) OXWarn(*j.progress, "16-bit samples were reduced to 8 bits");
    if (j.fastRows && !oneBit && depth == 8 && !transparency && interlace == PNG_INTERLACE_NONE &&
        (colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY)) {
        j.redo = !ReadPlainRows(j, colorType, palette, paletteCount);
        return true;
    }
    if (!oneBit) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // Red and blue are exchanged here, not by libpng (a scalar pass of
        // its own): row by row, or once at the end for interlaced files,
        // whose passes build on the rows as libpng left them.
        if (transparency) {
            png_color_16 bg{};
            if (hasBkgd) {
                png_set_background(png, fileBkgd, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
            } else {
                // Given at the depth the compositing works in: 16 bits for
                // 16-bit files, 8 bits otherwise.
                const TRGB c = j.forcedBackground ? *j.forcedBackground : p.PNG_Background;
                const int scale = depth == 16 ? 257 : 1;
                bg.red = png_uint_16(c.r * scale);
                bg.green = png_uint_16(c.g * scale);
                bg.blue = png_uint_16(c.b * scale);
                bg.gray = png_uint_16(((c.r * 21 + c.g * 71 + c.b * 7) / 100) * scale);
                png_set_background(png, &bg, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
            }
        }
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Rows come top to bottom, so the bitmap keeps them in that order in memory.
    j.bitmap->Allocate(int(w), int(h), oneBit ? pf1bit : pf24bit, false);
    if (png_get_rowbytes(png, info) > std::size_t(j.bitmap->RowLen()))
        png_error(png, "the PNG row layout does not fit the image");
    OXProgressBegin(*j.progress, int(h) * passes);
    int done = 0;
    auto swapRows = [&](int rows) {
        if (!oneBit)
            for (int y = 0; y < rows; ++y) kit::SwapRedBlue(j.bitmap->ScanLine(y), w);
    };
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, j.bitmap->ScanLine(int(y)), nullptr);
            if (passes == 1 && !oneBit) kit::SwapRedBlue(j.bitmap->ScanLine(int(y)), w);
            if (OXProgressStep(*j.progress, ++done)) {
                if (passes > 1) swapRows(int(h));
                return true;
            }
        }
    if (passes > 1) swapRows(int(h));
    if (invert) {
        const std::int64_t bytes = std::int64_t(j.bitmap->RowLen()) * h;
        for (int y = 0; y < int(h); ++y) {
            std::uint8_t* row = j.bitmap->ScanLine(y);
            for (int i = 0; i < j.bitmap->RowLen(); ++i) row[i] = std::uint8_t(~row[i]);
        }
        (void)bytes;
    }
    // Bits past the width stay clear in 1-bit rows.
    if (oneBit && (w & 7))
        for (int y = 0; y < int(h); ++y) j.bitmap->ScanLine(y)[(w - 1) / 8] &= std::uint8_t(0xFF00 >> (w & 7));
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

// Reads one PNG image; with `forcedBackground` the file's bKGD is ignored and
// transparency is composited over that colour (icons).
void ReadPNGImage(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                  const TRGB* forcedBackground) {
    if (!IsPNGStream(stream)) {
        OXAbort(progress, "not a PNG file (no PNG signature)");
        return;
    }
    const std::int64_t start = stream.GetPosition();
    bool haveRawBkgd = false;
    std::uint8_t rawBkgd[6] = {};
    std::size_t rawBkgdLen = 0;
    try {
        haveRawBkgd = RawBackground(stream, rawBkgd, rawBkgdLen);
    } catch (...) {
        haveRawBkgd = false;
    }
    // A plain layout's rows are read without libpng's row reader; when they
    // turn out damaged or unusual, the file is read again through libpng.
    for (const bool fast : {true, false}) {
        ReadJob j;
        j.io.stream = &stream;
        j.bitmap = &bitmap;
        j.params = &params;
        j.progress = &progress;
        j.preview = preview;
        j.forcedBackground = forcedBackground;
        j.haveRawBkgd = haveRawBkgd;
        std::memcpy(j.rawBkgd, rawBkgd, sizeof rawBkgd);
        j.rawBkgdLen = rawBkgdLen;
        j.fastRows = fast;
        j.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &j.io, OnError, OnWarning);
        if (j.png) j.info = png_create_info_struct(j.png);
        if (!j.png || !j.info) {
            if (j.png) png_destroy_read_struct(&j.png, nullptr, nullptr);
            OXAbort(progress, "the PNG reader could not be created");
            return;
        }
        png_set_read_fn(j.png, &j.io, OnRead);
        // Large images are ours to limit (the pixel limit), not libpng's; a chunk
        // may not make libpng allocate more than 8 MB (a length field alone would
        // otherwise ask for gigabytes before any data are read).
        png_set_user_limits(j.png, 0x7fffffff, 0x7fffffff);
        png_set_chunk_malloc_max(j.png, 8u << 20);
        // Ancillary chunks the reader does not use are skipped unread, so no
        // length field makes libpng allocate (and clear) a buffer for them.
        static const png_byte ignored[] =
            "sPLT\0iCCP\0tEXt\0zTXt\0iTXt\0hIST\0sBIT\0pCAL\0sCAL\0eXIf\0tIME\0cHRM\0sRGB\0gAMA\0oFFs";
        png_set_keep_unknown_chunks(j.png, PNG_HANDLE_CHUNK_NEVER, ignored, int(sizeof ignored / 5));
        png_set_keep_unknown_chunks(j.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        const bool decoded = Decode(j);
        png_destroy_read_struct(&j.png, &j.info, nullptr);
        if (!decoded) {
            OXAbort(progress, std::string("the PNG data cannot be decoded: ") + j.io.message);
            return;
        }
        if (!j.redo) return;
        stream.SetPosition(start);
    }
}

bool IsPNGStream(TStream& stream) {
    const std::int64_t p = stream.GetPosition();
    std::uint8_t b[8] = {};
    bool ok = false;
    try {
        ok = stream.Read(b, 8) == 8 && std::memcmp(b, Signature, 8) == 0;
    } catch (...) {
        ok = false;
    }
    stream.SetPosition(p);
    return ok;
}

void ReadPNGStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview) {
    ReadPNGImage(stream, bitmap, params, progress, preview, nullptr);
}

// ---- writing --------------------------------------------------------------------------------

namespace {

struct WriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IoState io{};
    const TBitmap* source;
    TIOParamsVals* params;
    TProgressRec* progress;
    bool oneBit, paletted;
    const TOXQuantizer* quant;
    std::vector<png_color> plte;
    std::vector<std::uint8_t> row;
};

bool Encode(WriteJob& j) {
    if (setjmp(png_jmpbuf(j.png))) return false;
    png_structp png = j.png;
    png_infop info = j.info;
    const TIOParamsVals& p = *j.params;
    const TBitmap& b = *j.source;
    const int w = b.Width(), h = b.Height();
    const int colorType = j.oneBit ? PNG_COLOR_TYPE_GRAY : j.paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), j.oneBit ? 1 : 8, colorType,
                 p.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (j.paletted) png_set_PLTE(png, info, j.plte.data(), int(j.plte.size()));
    auto ppm = [](int dpi) { return png_uint_32(dpi > 0 ? std::nearbyint(dpi * 100 / 2.54) : 0); };
    png_set_pHYs(png, info, ppm(p.DpiX), ppm(p.DpiY), PNG_RESOLUTION_METER);
    switch (p.PNG_Filter) {
        case ioPNG_FILTER_SUB:
            png_set_filter(png, 0, PNG_FILTER_SUB);
            break;
        case ioPNG_FILTER_PAETH:
            png_set_filter(png, 0, PNG_FILTER_PAETH);
            break;
        default:
            png_set_filter(png, 0, PNG_FILTER_NONE);
            break;
    }
    png_color_16 bg{};
    if (j.paletted) {
        bg.index = png_byte(j.quant->GetRGBIndex(p.PNG_Background));
    } else if (j.oneBit) {
        bg.gray = ((p.PNG_Background.r * 21 + p.PNG_Background.g * 71 + p.PNG_Background.b * 7) / 100) >= 128 ? 1 : 0;
    } else {
        // At the file's own depth (8 bits).
        bg.red = p.PNG_Background.r, bg.green = p.PNG_Background.g, bg.blue = p.PNG_Background.b;
    }
    png_set_bKGD(png, info, &bg);
    png_set_compression_level(png, std::clamp(p.PNG_Compression, 0, 9));
    png_write_info(png, info);
    if (!j.oneBit && !j.paletted) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    OXProgressBegin(*j.progress, h * passes);
    int done = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = b.ScanLine(y);
            png_bytep out = const_cast<png_bytep>(s);
            if (j.paletted) {
                for (int x = 0; x < w; ++x)
                    j.row[std::size_t(x)] =
                        std::uint8_t(j.quant->GetRGBIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
                out = j.row.data();
            }
            png_write_row(png, out);
            if (OXProgressStep(*j.progress, ++done)) return true;
        }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void WritePNGStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    if (bitmap.Empty()) {
        OXAbort(progress, "there is no image to write");
        return;
    }
    // The source: 1-bit for BitsPerSample 1 (whatever SamplesPerPixel says, a
    // bilevel file is asked for), else 24-bit.
    const bool oneBit = params.BitsPerSample == 1;
    std::unique_ptr<TBitmap> owned;
    const TBitmap* src = &bitmap;
    if (oneBit && bitmap.PixelFormat() != pf1bit) {
        // Two colours: the darker is 0; the file is grey, so they become black and white.
        std::vector<TRGB> twoColours;
        owned = kit::OneBitSource(bitmap, twoColours, progress);
        src = owned.get();
    } else if (!oneBit && bitmap.PixelFormat() != pf24bit) {
        owned = std::make_unique<TBitmap>();
        TProgressRec r = progress;
        r.OnProgress = nullptr;
        _Conv1to24(bitmap, *owned, r);
        src = owned.get();
    }
    WriteJob j;
    j.io.stream = &stream;
    j.source = src;
    j.params = &params;
    j.progress = &progress;
    j.oneBit = oneBit;
    j.paletted = !oneBit && params.SamplesPerPixel == 1;
    std::vector<TRGB> pal;
    std::unique_ptr<TOXQuantizer> quant;
    if (j.paletted) {
        pal.assign(256, TRGB{});
        quant = std::make_unique<TOXQuantizer>(*src, pal.data(), 256);
        j.quant = quant.get();
        for (const TRGB& c : pal) j.plte.push_back(png_color{c.r, c.g, c.b});
        params.ColorMap = pal;
        j.row.resize(std::size_t(src->Width()));
    }
    j.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &j.io, OnError, OnWarning);
    if (j.png) j.info = png_create_info_struct(j.png);
    if (!j.png || !j.info) {
        if (j.png) png_destroy_write_struct(&j.png, nullptr);
        OXAbort(progress, "Error on creating PNG");
        return;
    }
    png_set_write_fn(j.png, &j.io, OnWrite, OnFlush);
    if (!Encode(j)) OXAbort(progress, std::string("Error on creating PNG: ") + j.io.message);
    png_destroy_write_struct(&j.png, &j.info);
}

// ---- format descriptor ------------------------------------------------------------------

namespace {

bool TryPNG(const TOXProbe& p) { return p.StreamSize > 8 && p.Length >= 8 && std::memcmp(p.Data, Signature, 8) == 0; }

void ReadPNG(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    ReadPNGStream(s, b, p, r, q.Preview);
}

// A file load composites over the component's background; afterwards the
// background is the one the file named (or the one it was composited over).
void PNGBeforeLoad(TIOParamsVals& p, TColor background, bool fromFile) {
    if (fromFile) p.PNG_Background = TColor2TRGB(background);
}
bool PNGBackgroundAfterLoad(const TIOParamsVals& p, TColor& background) {
    background = TRGB2TColor(p.PNG_Background);
    return true;
}

// 1-bit grey, 8-bit palette or 24-bit colour.
TOXSaveOptions PNGSaveOptions(const std::string&) {
    TOXSaveOptions o;
    o.BitsAllowed = {1, 8};
    o.SamplesAllowed = {1, 3};
    return o;
}

}  // namespace

extern const TOXFormatDescriptor PNGFormat;
const TOXFormatDescriptor PNGFormat = {
    .FileType = ioPNG,
    .Name = "PNG",
    .FullName = "Portable Network Graphics",
    .RegistryExtensions = "PNG",
    .LoadExtensions = "png",
    .SaveExtensions = "png",
    .Try = TryPNG,
    .TryPrefix = 16,
    .Read = ReadPNG,
    .Write = WritePNGStream,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
    .SaveOptions = PNGSaveOptions,
    .BeforeLoad = PNGBeforeLoad,
    .BackgroundAfterLoad = PNGBackgroundAfterLoad,
};

}  // namespace ornel
