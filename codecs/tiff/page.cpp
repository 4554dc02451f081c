// TIFF pages: tags → record → checks → per-chunk decoding (strips or tiles,
// one decoder per plane) → row conversion into the bitmap.
#include "codecs/tiff/page_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "codecs/tiff/decoders_internal.h"
#include "codecs/tiff/tiff.h"
#include "core/oxscreen.h"
#include "params/lzwhooks.h"

namespace ornel::tiff {

// Each field is set only when its tag is present and readable, so the Page defaults stand
// otherwise. Counts and codes are clamped (to 1000 or 65535) so later int arithmetic stays in
// range. Example: a BitsPerSample of 70000 becomes 1000, which Check then rejects.
void ReadPage(Source& src, const Ifd& ifd, Page& p) {
    std::uint64_t v = 0;
    if (Value(src, ifd, tagImageWidth, v)) p.width = v;
    if (Value(src, ifd, tagImageLength, v)) p.height = v;
    if (const Entry* e = ifd.Find(tagBitsPerSample)) {
        std::vector<std::uint64_t> vs;
        if (Values(src, *e, vs) && !vs.empty()) {
            p.bps = int(std::min<std::uint64_t>(vs[0], 1000));
            // Samples of mixed sizes, such as 8,8,16, clear bitsEqual, and Check turns that into a
            // failure.
            for (std::uint64_t b : vs)
                if (b != vs[0]) p.bitsEqual = false;
        }
    }
    if (Value(src, ifd, tagCompression, v)) p.compression = int(std::min<std::uint64_t>(v, 65535));
    if (Value(src, ifd, tagPhotometric, v)) p.photometric = int(std::min<std::uint64_t>(v, 65535));
    // Any fill order other than 2 is read as 1.
    if (Value(src, ifd, tagFillOrder, v)) p.fillOrder = v == 2 ? 2 : 1;
    if (Value(src, ifd, tagSamplesPerPixel, v)) p.spp = int(std::min<std::uint64_t>(v, 1000));
    if (Value(src, ifd, tagRowsPerStrip, v)) p.rowsPerStrip = v;
    if (Value(src, ifd, tagPlanarConfig, v)) p.planar = int(std::min<std::uint64_t>(v, 1000));
    if (Value(src, ifd, tagPredictor, v)) p.predictor = int(std::min<std::uint64_t>(v, 1000));
    if (Value(src, ifd, tagT4Options, v)) p.t4 = v;
    if (Value(src, ifd, tagSampleFormat, v)) p.sampleFormat = int(std::min<std::uint64_t>(v, 1000));
    if (Value(src, ifd, tagResolutionUnit, v)) p.resUnit = int(std::min<std::uint64_t>(v, 1000));
    Rational(src, ifd, tagXResolution, p.xres);
    Rational(src, ifd, tagYResolution, p.yres);
    Rational(src, ifd, tagXPosition, p.xpos);
    Rational(src, ifd, tagYPosition, p.ypos);
    if (const Entry* e = ifd.Find(tagPageNumber)) {
        std::vector<std::uint64_t> vs;
        if (Values(src, *e, vs)) {
            if (vs.size() > 0) p.pageNumber = int(std::min<std::uint64_t>(vs[0], 65535));
            if (vs.size() > 1) p.pageCount = int(std::min<std::uint64_t>(vs[1], 65535));
        }
    }
    p.docName = Text(src, ifd, tagDocumentName);
    p.description = Text(src, ifd, tagImageDescription);
    p.pageName = Text(src, ifd, tagPageName);
    p.software = Text(src, ifd, tagSoftware);
    // Either tile tag alone marks the page as tiled.
    p.tiled = ifd.Find(tagTileWidth) || ifd.Find(tagTileLength);
    if (p.tiled) {
        if (Value(src, ifd, tagTileWidth, v)) p.tileW = v;
        if (Value(src, ifd, tagTileLength, v)) p.tileH = v;
    }
    const Entry* off = ifd.Find(p.tiled ? tagTileOffsets : tagStripOffsets);
    const Entry* cnt = ifd.Find(p.tiled ? tagTileByteCounts : tagStripByteCounts);
    // Some older writers put the tiles' offsets and byte counts in the strip
    // tags; a tiled page without tile tags takes them from there.
    if (p.tiled && !off) {
        off = ifd.Find(tagStripOffsets);
        if (!cnt) cnt = ifd.Find(tagStripByteCounts);
    }
    // An unreadable offsets tag leaves offsets empty, and Check then reports that too few chunks
    // are named.
    if (off) Values(src, *off, p.offsets);
    // hasCounts records whether the counts could be read. MakeDecoder falls back to "up to the end
    // of the file" without them.
    if (cnt) p.hasCounts = Values(src, *cnt, p.counts);
    if (const Entry* e = ifd.Find(tagColorMap)) Values(src, *e, p.colorMap);
    if (const Entry* e = ifd.Find(tagJPEGTables)) ValueBytes(src, *e, p.jpegTables);
    if (const Entry* e = ifd.Find(tagYCbCrSubSampling)) {
        std::vector<std::uint64_t> vs;
        if (Values(src, *e, vs) && vs.size() >= 2) {
            p.subH = int(std::min<std::uint64_t>(vs[0], 1000));
            p.subV = int(std::min<std::uint64_t>(vs[1], 1000));
        }
    }
    // Rational arrays: taken only when complete and sound, else the defaults stay.
    auto rationals = [&](std::uint16_t tag, double* out, std::size_t n) {
        const Entry* e = ifd.Find(tag);
        std::vector<std::uint8_t> b;
        if (!e || e->type != tRATIONAL || e->count != n || !ValueBytes(src, *e, b) || b.size() < 8 * n) return;
        double v[6];
        for (std::size_t i = 0; i < n; ++i) {
            const double den = src.U32(&b[8 * i + 4]);
            if (den == 0) return;
            v[i] = src.U32(&b[8 * i]) / den;
        }
        std::copy(v, v + n, out);
    };
    rationals(tagYCbCrCoefficients, p.luma, 3);
    rationals(tagReferenceBlackWhite, p.refBW, 6);
}

// Maps the compression tag onto the parameter enum. For T4, bit 0 of the options (2D coding)
// selects G3 2D. Unknown codes report as uncompressed.
TIOTIFFCompression CompressionOf(const Page& p) {
    switch (p.compression) {
        case compNone:
            return ioTIFF_UNCOMPRESSED;
        case compCCITTHuffman:
            return ioTIFF_CCITT1D;
        case compCCITTT4:
            return (p.t4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
        case compCCITTT6:
            return ioTIFF_G4FAX;
        // Deflate has no value of its own: LZW is the lossless dictionary
        // coding nearest to it, and what a save of the page writes.
        case compLZW:
        case compDeflate:
        case compDeflateOld:
            return ioTIFF_LZW;
        case compOldJPEG:
            return ioTIFF_OLDJPEG;
        case compJPEG:
            return ioTIFF_JPEG;
        case compPackBits:
            return ioTIFF_PACKBITS;
        default:
            return ioTIFF_UNCOMPRESSED;
    }
}

// A negative photometric value stands for a missing tag.
int EffectivePhotometric(const Page& p) {
    int ph = p.photometric;
    // A missing tag: black-is-zero grey for one sample (as libtiff reads
    // such pages), colour otherwise.
    if (ph < 0) ph = p.spp == 1 ? photoBlackIsZero : photoRGB;
    // A bilevel page that claims RGB is read as white-is-zero.
    if (ph == photoRGB && p.spp == 1 && p.bps == 1 && (p.compression == compNone || IsFaxCompression(p.compression)))
        ph = photoWhiteIsZero;
    return ph;
}

void FillParams(const Page& p, TIOParamsVals& params, int pages) {
    params.Width = int(std::min<std::uint64_t>(p.width, 0x7FFFFFFF));
    params.Height = int(std::min<std::uint64_t>(p.height, 0x7FFFFFFF));
    params.BitsPerSample = p.bps;
    params.SamplesPerPixel = p.spp;
    params.TIFF_Compression = CompressionOf(p);
    // The interpretation the pixels are read with (a bilevel page that claims
    // RGB reports white-is-zero).
    const int ph = EffectivePhotometric(p);
    // Photometric values 0 to 6 and 8 map onto the enum's positions 0 to 7. Value 7 and values
    // above 8 leave TIFF_PhotometInterpret as it was.
    static const int map[] = {0, 1, 2, 3, 4, 5, 6, -1, 7};
    if (ph >= 0 && ph <= 8 && map[ph] >= 0) params.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret(map[ph]);
    params.TIFF_PlanarConf = p.planar;
    // Resolution unit 3 is per centimetre; multiplying by 2.54 gives per inch. Example: 100 per cm
    // becomes 254 dpi.
    const double factor = p.resUnit == 3 ? 2.54 : 1.0;
    auto clampInt = [](double v) { return int(std::clamp(std::floor(v), -2147483647.0, 2147483647.0)); };
    params.DpiX = clampInt(p.xres * factor);
    params.DpiY = clampInt(p.yres * factor);
    // A missing or non-positive resolution falls back to the system's screen DPI.
    if (params.DpiX <= 0) params.DpiX = gSystemDPIX;
    if (params.DpiY <= 0) params.DpiY = gSystemDPIY;
    params.TIFF_XPos = clampInt(p.xpos * factor);
    params.TIFF_YPos = clampInt(p.ypos * factor);
    params.TIFF_DocumentName = p.docName;
    params.TIFF_ImageDescription = p.description;
    params.TIFF_PageName = p.pageName;
    params.TIFF_PageNumber = p.pageNumber;
    params.TIFF_PageCount = p.pageCount;
    params.ColorMap.clear();
    // The map needs 2^bps entries of each of red, green and blue, stored as three blocks one after
    // another. Only maps of up to 256 entries (bps ≤ 8) are taken. Example: bps 4 gives 16
    // entries, so at least 48 values are needed: reds 0–15, greens 16–31, blues 32–47.
    const std::uint64_t entries = p.bps <= 16 ? std::uint64_t(1) << p.bps : 0;
    if (entries && p.colorMap.size() >= 3 * entries && entries <= 256) {
        // Files whose map holds 8-bit values (every value below 256) are read
        // as they are; otherwise the upper 8 bits of each 16-bit value count.
        bool eight = true;
        for (std::uint64_t i = 0; i < 3 * entries; ++i)
            if (p.colorMap[i] >= 256) eight = false;
        // Example: a 16-bit value of 65535 shifts to 255, while an 8-bit map's 200 stays 200.
        const int shift = eight ? 0 : 8;
        params.ColorMap.resize(entries);
        for (std::uint64_t i = 0; i < entries; ++i) {
            params.ColorMap[i].r = std::uint8_t(p.colorMap[i] >> shift);
            params.ColorMap[i].g = std::uint8_t(p.colorMap[entries + i] >> shift);
            params.ColorMap[i].b = std::uint8_t(p.colorMap[2 * entries + i] >> shift);
        }
    }
    params.TIFF_ImageCount = pages;
}

namespace {

// ---- the page reader ------------------------------------------------------------------

// Unpacks `n` samples of `bits` bits (1 to 16, most significant first) into
// 16-bit values.
void Unpack(const std::uint8_t* in, int bits, std::int64_t n, std::uint16_t* out, bool be16) {
    if (bits == 8) {
        for (std::int64_t i = 0; i < n; ++i) out[i] = in[i];
    } else if (bits == 16) {
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = be16 ? std::uint16_t((in[2 * i] << 8) | in[2 * i + 1])
                          : std::uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    } else if (bits == 4) {
        // Even sample indexes take the high nibble and odd ones the low nibble.
        for (std::int64_t i = 0; i < n; ++i) out[i] = (i & 1) ? (in[i >> 1] & 15) : (in[i >> 1] >> 4);
    } else {
        std::uint64_t bit = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            unsigned v = 0;
            for (int k = 0; k < bits; ++k, ++bit) v = (v << 1) | ((in[bit >> 3] >> (7 - (bit & 7))) & 1);
            out[i] = std::uint16_t(v);
        }
    }
}

// CIELAB (8-bit L, signed a and b) to red, green, blue.
void LabToRGB(const std::uint8_t* s, std::uint8_t* bgr) {
    const double L = s[0] * 100.0 / 255.0;
    auto remap = [](std::uint8_t v) {
        int sv = std::int8_t(v);
        if (sv == -128) sv = 128;
        return (sv + 127) / 255.0 * 200.0 - 100.0;
    };
    const double a = remap(s[1]), b = remap(s[2]);
    const double fy = (L + 16.0) / 116.0;
    double X, Y, Z;
    // Below this lightness the linear part of the Lab curve is used instead of the cube.
    if (L >= 7.9996) {
        X = std::pow(fy + a / 500.0, 3);
        Y = fy * fy * fy;
        Z = std::pow(fy - b / 200.0, 3);
    } else {
        X = L / 903.3 + a / 3893.5;
        Y = L / 903.3;
        Z = L / 903.3 - b / 1557.4;
    }
    const double rgb[3] = {2.69 * X - 1.276 * Y - 0.414 * Z, -1.022 * X + 1.978 * Y + 0.044 * Z,
                           0.061 * X - 0.224 * Y + 1.163 * Z};
    for (int c = 0; c < 3; ++c) {
        const double v = rgb[c];
        const int o = v <= 0 ? 0 : v >= 1 ? 255 : std::min(255, int(std::sqrt(v) * 256.0));
        bgr[2 - c] = std::uint8_t(o);
    }
}

// Check must run first: it sets photometric_, ycbcr_, rps_ and lzw_, which everything after it
// reads. Read then converts one chunk at a time, row by row, writing each row into its slice of
// the bitmap.
class PageReader {
public:
    PageReader(Source& src, const Page& p, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress)
        : src_(src), p_(p), bmp_(bitmap), params_(params), pr_(progress) {}

    // Allocates a 1-bit bitmap for single-sample bilevel pages and 24-bit BGR otherwise. It walks
    // the chunks in file order, left to right within each band of chunks, with one decoder per
    // used plane per chunk. Aborts on the first row a decoder cannot deliver, and only warns about
    // chunks that decoded but were damaged.
    void Read() {
        if (!Check()) return;
        const int W = int(p_.width), H = int(p_.height);
        bilevel_ = p_.spp == 1 && p_.bps == 1;
        bmp_.Allocate(W, H, bilevel_ ? pf1bit : pf24bit, false);
        // A bilevel palette page gets its first two map colours as the bitmap palette, in blue,
        // green, red order.
        if (bilevel_ && photometric_ == photoPalette && params_.ColorMap.size() >= 2) {
            std::vector<TRGBQuad> pal(2);
            for (int i = 0; i < 2; ++i)
                pal[std::size_t(i)] = {params_.ColorMap[std::size_t(i)].b, params_.ColorMap[std::size_t(i)].g,
                                       params_.ColorMap[std::size_t(i)].r, 0};
            bmp_.SetPalette(pal);
        }
        OXProgressBegin(pr_, H);
        const std::uint64_t cw = p_.tiled ? p_.tileW : p_.width;
        const std::uint64_t ch = p_.tiled ? p_.tileH : rps_;
        // Example: width 1000 and tile width 256 give 4 chunks across; height 1000 and 64 rows per
        // strip give 16 chunks down.
        const std::uint64_t across = (p_.width + cw - 1) / cw;
        const std::uint64_t down = (p_.height + ch - 1) / ch;
        const int planes = p_.planar == 2 ? p_.spp : 1;
        // Planar pages decode only the planes the conversion reads (extra
        // samples such as alpha are ignored, and may even be missing).
        const int usedPlanes = p_.planar == 2 ? std::min(p_.spp, UsedSamples()) : 1;
        const int planeSamples = p_.planar == 2 ? 1 : p_.spp;
        // Bytes in one decoded row of a chunk. Example: 3 samples × 1000 pixels × 8 bits gives
        // 3000 bytes; 1 bit × 1000 pixels gives 125.
        rowBytes_ = std::int64_t((std::uint64_t(planeSamples) * cw * std::uint64_t(p_.bps) + 7) / 8);
        // Subsampled YCbCr comes in units of subH × subV luma samples and one
        // Cb and Cr; a decoded "row" is one row of units, subV pixel rows.
        if (ycbcr_)
            rowBytes_ = std::int64_t((cw + std::uint64_t(p_.subH) - 1) / std::uint64_t(p_.subH) *
                                     std::uint64_t(p_.subH * p_.subV + 2));
        chunkW_ = std::int64_t(cw);
        std::vector<std::vector<std::uint8_t>> planeRows(std::size_t(planes),
                                                         std::vector<std::uint8_t>(std::size_t(rowBytes_) + 8));
        std::vector<std::uint16_t> planeSamplesBuf(std::size_t(cw) + 8);
        int rowsDone = 0;
        // Chunks whose data were damaged (their rest is filled in), and the
        // first row of the first of them.
        std::uint64_t damaged = 0;
        int firstDamaged = 0;
        for (std::uint64_t ty = 0; ty < down; ++ty) {
            for (std::uint64_t tx = 0; tx < across; ++tx) {
                const std::uint64_t k = ty * across + tx;
                std::vector<std::unique_ptr<ChunkDecoder>> dec(static_cast<std::size_t>(planes));
                for (int pl = 0; pl < usedPlanes; ++pl) {
                    // Planar pages store all chunks of plane 0 first, then plane 1 and so on, so
                    // plane pl's chunk k is at pl × across × down + k.
                    dec[std::size_t(pl)] = MakeDecoder(std::uint64_t(pl) * across * down + k);
                    // A null decoder ends the read, leaving the rows converted so far.
                    if (!dec[std::size_t(pl)]) return;
                }
                const int y0 = int(ty * ch), x0 = int(tx * cw);
                // The last band and column are clipped to the image. Example: height 1000 in
                // strips of 64 leaves 40 rows in the last strip, which starts at 960.
                const int rows = int(std::min<std::uint64_t>(ch, p_.height - std::uint64_t(y0)));
                const int n = int(std::min<std::uint64_t>(cw, p_.width - std::uint64_t(x0)));
                for (int r = 0; r < rows; ++r) {
                    for (int pl = 0; pl < usedPlanes; ++pl) {
                        // With subV 2 the decoder delivers a unit row only on even rows. The odd
                        // row reuses it, with r % subV selecting its luma line.
                        if (ycbcr_ && r % p_.subV != 0) break;  // the unit row holds this row too
                        if (!dec[std::size_t(pl)]->Row(planeRows[std::size_t(pl)].data())) {
                            OXAbort(pr_, "the TIFF image data end early or are damaged (row " + std::to_string(y0 + r) +
                                             " of " + std::to_string(H) + ")");
                            return;
                        }
                    }
                    if (bilevel_)
                        PutBilevel(planeRows[0].data(), y0 + r, x0, n);
                    else if (ycbcr_) {
                        // (A predictor comes only with unsubsampled samples.)
                        if (p_.predictor == 2) UndoPredictor(planeRows[0].data(), 3, chunkW_);
                        PutYCbCr(planeRows[0].data(), r % p_.subV, y0 + r, x0, n);
                    } else
                        PutRow(planeRows, planeSamplesBuf, y0 + r, x0, n);
                    // Progress counts a bitmap row only when its rightmost chunk is done. A true
                    // result from OXProgressStep ends the read.
                    if (tx + 1 == across && OXProgressStep(pr_, ++rowsDone)) return;
                }
                // A chunk is counted once even when several of its planes report damage.
                for (int pl = 0; pl < usedPlanes; ++pl)
                    if (dec[std::size_t(pl)]->Damaged()) {
                        if (damaged++ == 0) firstDamaged = y0;
                        break;
                    }
            }
        }
        if (damaged)
            OXWarn(pr_, "the TIFF fax data are damaged in " + std::to_string(damaged) + " of " +
                            std::to_string(across * down) + (p_.tiled ? " tiles" : " strips") +
                            " (the first starting at row " + std::to_string(firstDamaged) +
                            "); each is kept up to the error and white after it");
    }

private:
    // Reports through OXAbort and returns false, so each check can end with return Fail(...).
    bool Fail(const std::string& why) {
        OXAbort(pr_, why);
        return false;
    }

    // Everything is checked against the page's declared sizes and the bytes
    // present before the bitmap is allocated.
    bool Check() {
        // Checks run in order and stop at the first failure.
        if (p_.width == 0 || p_.height == 0) return Fail("the TIFF page has no width or height");
        if (!p_.bitsEqual) return Fail("the TIFF page has samples of different sizes");
        if (p_.spp < 1 || p_.spp > MaxSamples)
            return Fail("the TIFF page has " + std::to_string(p_.spp) + " samples per pixel");
        if (p_.sampleFormat == 3 || p_.bps > 16 || p_.bps < 1)
            return Fail("the TIFF page has " + std::to_string(p_.bps) + "-bit" +
                        (p_.sampleFormat == 3 ? " floating-point" : "") + " samples, which are not supported");
        // Dimensions are capped at 2^40 before conversion, so huge 64-bit values are still
        // rejected by CheckImageSize rather than wrapping. The size is checked for 24 bits per
        // pixel.
        if (!kit::CheckImageSize(pr_, "TIFF", std::int64_t(std::min<std::uint64_t>(p_.width, 1ull << 40)),
                                 std::int64_t(std::min<std::uint64_t>(p_.height, 1ull << 40)), 24))
            return false;
        if (p_.planar != 1 && p_.planar != 2)
            return Fail("the TIFF page has planar configuration " + std::to_string(p_.planar));
        photometric_ = EffectivePhotometric(p_);
        switch (p_.compression) {
            case compNone:
            case compCCITTHuffman:
            case compCCITTT4:
            case compCCITTT6:
            case compJPEG:
            case compDeflate:
            case compDeflateOld:
            case compPackBits:
                break;
            case compLZW:
                // The decoder in params comes first, then the process-wide default. lzw_ points at
                // the hook variable itself, not a copy of the function pointer.
                lzw_ = params_.TIFF_LZWDecompFunc ? &params_.TIFF_LZWDecompFunc
                                                  : (DefTIFF_LZWDECOMPFUNC ? &DefTIFF_LZWDECOMPFUNC : nullptr);
                if (!lzw_) return Fail("no TIFF LZW decoder is installed");
                break;
            default:
                return Fail("the TIFF compression " + TIFFCompressionName(p_.compression) + " is not supported");
        }
        if (IsFaxCompression(p_.compression) && !(p_.spp == 1 && p_.bps == 1))
            return Fail("the TIFF page uses fax compression for non-bilevel samples");
        if (p_.predictor == 2 && !(p_.bps == 8 || p_.bps == 16))
            return Fail("the TIFF predictor is supported for 8- and 16-bit samples only");
        if (p_.predictor != 1 && p_.predictor != 2)
            return Fail("the TIFF predictor " + std::to_string(p_.predictor) + " is not supported");
        // The layouts the conversion covers.
        const bool jpeg = p_.compression == compJPEG;
        bool covered = false;
        // The first matching layout wins. Only chunky 3 × 8-bit YCbCr outside JPEG sets ycbcr_,
        // which switches Read to unit rows.
        if (p_.spp == 1 && p_.bps == 1)
            covered = true;
        else if ((photometric_ == photoWhiteIsZero || photometric_ == photoBlackIsZero) && !jpeg)
            covered = true;
        else if (photometric_ == photoBlackIsZero && jpeg && p_.spp == 1)
            covered = true;
        else if (photometric_ == photoRGB && (p_.spp >= 3 || (p_.spp == 1 && p_.bps == 16)))
            covered = true;
        else if (photometric_ == photoYCbCr && jpeg && p_.spp == 3)
            covered = true;
        else if (photometric_ == photoYCbCr && p_.spp == 3 && p_.bps == 8 && p_.planar == 1 && !jpeg)
            covered = ycbcr_ = true;
        else if (photometric_ == photoPalette && p_.bps <= 8 && !jpeg)
            covered = true;
        else if (photometric_ == photoSeparated && p_.spp >= 4)
            covered = true;
        else if (photometric_ == photoCIELab && p_.spp >= 3 && p_.bps == 8 && !jpeg)
            covered = true;
        if (!covered)
            return Fail("the TIFF page's layout (" + TIFFPhotometricName(photometric_) + ", " + std::to_string(p_.spp) +
                        " × " + std::to_string(p_.bps) + "-bit samples" + (jpeg ? ", JPEG" : "") +
                        ") is not supported");
        if (jpeg && (p_.bps != 8 || p_.planar != 1))
            return Fail("the TIFF page's JPEG data are not 8-bit chunky samples");
        // A 1-bit palette page without a map is still read, as plain bits.
        if (photometric_ == photoPalette && params_.ColorMap.empty() && !(p_.spp == 1 && p_.bps == 1))
            return Fail("the TIFF palette page has no colour map");
        if (ycbcr_ && !SetUpYCbCr()) return false;
        // Strips or tiles.
        std::uint64_t cw = p_.width, ch = 0;
        if (p_.tiled) {
            // A zero tile size would divide by zero in the chunk counts below.
            if (p_.tileW == 0 || p_.tileH == 0) return Fail("the TIFF page has tiles of size 0");
            // Tiles stick out of the image by less than a tile; anything much
            // larger than the image is not a real tile size.
            if (p_.tileW > p_.width + 4096 || p_.tileH > p_.height + 4096)
                return Fail("the TIFF page's tiles are larger than the image");
            cw = p_.tileW;
            ch = p_.tileH;
            if (ycbcr_ && (cw % std::uint64_t(p_.subH) || ch % std::uint64_t(p_.subV)))
                return Fail("the TIFF page's tiles are not whole YCbCr subsampling units");
        } else {
            rps_ = p_.rowsPerStrip;
            // A missing (zero) or oversized RowsPerStrip makes the whole page one strip. Example:
            // height 1000 with 64 rows per strip gives 16 strips.
            if (rps_ == 0 || rps_ > p_.height) rps_ = p_.height;
            ch = rps_;
        }
        // Example: a 1000 × 1000 page in 256 × 256 tiles, planar with 3 samples, needs 4 × 4 × 3 =
        // 48 chunks.
        const std::uint64_t chunks =
            ((p_.width + cw - 1) / cw) * ((p_.height + ch - 1) / ch) * std::uint64_t(p_.planar == 2 ? p_.spp : 1);
        if (p_.offsets.size() < chunks)
            return Fail("the TIFF page names " + std::to_string(p_.offsets.size()) + " " +
                        (p_.tiled ? "tiles" : "strips") + " of the " + std::to_string(chunks) + " it needs");
        if (p_.hasCounts && p_.counts.size() < chunks)
            return Fail(std::string("the TIFF page's ") + (p_.tiled ? "tile" : "strip") +
                        " byte counts are fewer than its " + (p_.tiled ? "tiles" : "strips"));
        for (std::uint64_t i = 0; i < chunks; ++i) {
            // An offset exactly at the end of the file passes; its chunk then has 0 bytes, and its
            // rows end early.
            if (p_.offsets[i] > std::uint64_t(src_.Size()))
                return Fail(std::string("a TIFF ") + (p_.tiled ? "tile" : "strip") +
                            " lies beyond the end of the file");
        }
        return true;
    }

    std::unique_ptr<ChunkDecoder> MakeDecoder(std::uint64_t chunk) {
        const std::uint64_t off = p_.offsets[chunk];
        const std::uint64_t size = std::uint64_t(src_.Size());
        // A missing or zero count runs to the end of the data; a count beyond
        // it is cut there (the rows then end early, which is reported).
        std::uint64_t count = p_.hasCounts ? p_.counts[chunk] : 0;
        // Example: with a 10000-byte file, offset 9000 and count 5000, the count becomes 1000.
        if (count == 0 || count > size - off) count = size - off;
        if (p_.compression == compNone) {
            // A single uncompressed strip whose count is too small for it (a
            // common writer fault) is read as far as the file holds it.
            const std::uint64_t need = std::uint64_t(rowBytes_) *
                                       (ycbcr_ ? (rps_ + std::uint64_t(p_.subV) - 1) / std::uint64_t(p_.subV) : rps_);
            // Example: 3000-byte rows and 100 rows per strip need 300000 bytes. A stored count of
            // 299000 is raised to 300000 when the file holds that much.
            if (!p_.tiled && rps_ == p_.height && count < need) count = std::min(need, size - off);
            // Uncompressed data in fill order 2 are read whole into memory so the bits can be
            // reversed. Otherwise the raw decoder reads straight from the source.
            if (p_.fillOrder == 2) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
                if (!src_.ReadAt(off, data.data(), count)) return ReadFailed();
                ReverseBits(data);
                return MemoryChunkDecoder(std::move(data), rowBytes_);
            }
            return RawChunkDecoder(src_, off, count, rowBytes_);
        }
        std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
        if (!src_.ReadAt(off, data.data(), count)) return ReadFailed();
        // Fill order 2 puts the first pixel in the lowest bit of each byte; the
        // fax decoders read either order, the other codings get bytes reversed.
        if (p_.fillOrder == 2 && !IsFaxCompression(p_.compression)) ReverseBits(data);
        ChunkCoding c;
        c.compression = p_.compression;
        c.width = chunkW_;
        c.rows = std::int64_t(p_.tiled ? p_.tileH : rps_);
        c.rowBytes = rowBytes_;
        c.fillOrder = p_.fillOrder;
        c.t4Options = p_.t4;
        c.photometric = photometric_;
        c.samples = p_.spp;
        // Points into the page, which outlives every decoder made in Read.
        c.jpegTables = &p_.jpegTables;
        c.lzw = lzw_;
        return CompressedChunkDecoder(c, std::move(data));
    }

    // The YCbCr conversion from the page's subsampling, luma coefficients and
    // reference black and white (the standard conversion, as libtiff does it).
    bool SetUpYCbCr() {
        auto unit = [](int s) { return s == 1 || s == 2 || s == 4; };
        if (!unit(p_.subH) || !unit(p_.subV))
            return Fail("the TIFF page has YCbCr subsampling " + std::to_string(p_.subH) + " × " +
                        std::to_string(p_.subV) + " (1, 2 or 4 each are read)");
        if (p_.predictor == 2 && (p_.subH != 1 || p_.subV != 1))
            return Fail("the TIFF page has a predictor with subsampled YCbCr samples");
        const double* rb = p_.refBW;
        const double lr = p_.luma[0], lg = p_.luma[1], lb = p_.luma[2];
        if (!(std::abs(lg) > 1e-6) || !std::isfinite(lr) || !std::isfinite(lg) || !std::isfinite(lb) ||
            rb[1] == rb[0] || rb[3] == rb[2] || rb[5] == rb[4])
            return Fail("the TIFF page's YCbCr coefficients or reference black and white are unusable");
        for (int v = 0; v < 256; ++v) {
            yLevel_[v] = (v - rb[0]) * 255.0 / (rb[1] - rb[0]);
            cbLevel_[v] = (v - rb[2]) * 127.0 / (rb[3] - rb[2]);
            crLevel_[v] = (v - rb[4]) * 127.0 / (rb[5] - rb[4]);
        }
        return true;
    }

    // Row `sub` of a row of YCbCr units into bitmap row y.
    void PutYCbCr(const std::uint8_t* units, int sub, int y, int x0, int n) {
        const int h = p_.subH, unitBytes = p_.subH * p_.subV + 2;
        const double lr = p_.luma[0], lg = p_.luma[1], lb = p_.luma[2];
        auto clamp8 = [](double v) { return std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5)); };
        std::uint8_t* dst = bmp_.ScanLine(y) + std::size_t(x0) * 3;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* u = units + std::size_t(i / h) * std::size_t(unitBytes);
            const double Y = yLevel_[u[sub * h + i % h]];
            const double cb = cbLevel_[u[unitBytes - 2]], cr = crLevel_[u[unitBytes - 1]];
            const double R = Y + cr * (2 - 2 * lr), B = Y + cb * (2 - 2 * lb);
            const double G = (Y - lb * B - lr * R) / lg;
            dst[3 * i] = clamp8(B);
            dst[3 * i + 1] = clamp8(G);
            dst[3 * i + 2] = clamp8(R);
        }
    }

    // Samples per pixel the conversion reads.
    int UsedSamples() const {
        switch (photometric_) {
            case photoRGB:
                return p_.spp >= 3 ? 3 : 1;
            case photoSeparated:
                return 4;
            case photoCIELab:
                return 3;
            default:
                return 1;
        }
    }

    std::unique_ptr<ChunkDecoder> ReadFailed() {
        OXAbort(pr_, "the TIFF image data could not be read");
        return nullptr;
    }

    // The table is built once and mirrors each byte's bits. Example: 0x01 becomes 0x80 and 0xC0
    // becomes 0x03.
    static void ReverseBits(std::vector<std::uint8_t>& d) {
        static const auto table = [] {
            std::array<std::uint8_t, 256> t{};
            for (int i = 0; i < 256; ++i) {
                int r = 0;
                for (int b = 0; b < 8; ++b)
                    if (i & (1 << b)) r |= 0x80 >> b;
                t[std::size_t(i)] = std::uint8_t(r);
            }
            return t;
        }();
        for (std::uint8_t& b : d) b = table[b];
    }

    // A bilevel row: 1 is white in the bitmap.
    void PutBilevel(std::uint8_t* row, int y, int x0, int n) {
        const bool fax = IsFaxCompression(p_.compression);
        // Fax decoders give white as 1; the other codings give the file's bits.
        // With a colour map the bit is the index: fax white runs are index 0.
        const bool invert = photometric_ == photoPalette ? fax
                            : fax                        ? photometric_ == photoBlackIsZero
                                                         : photometric_ == photoWhiteIsZero;
        std::uint8_t* dst = bmp_.ScanLine(y) + x0 / 8;
        const int bytes = (n + 7) / 8;
        // A chunk starting on a byte boundary is copied whole bytes at a time. A later tile whose
        // start falls inside a byte is merged bit by bit, so neighbouring pixels are kept.
        if (x0 % 8 == 0) {
            if (invert)
                for (int i = 0; i < bytes; ++i) dst[i] = std::uint8_t(~row[i]);
            else
                std::memcpy(dst, row, std::size_t(bytes));
        } else {
            // Tiles are multiples of 16 pixels wide; other widths come bit by bit.
            std::uint8_t* line = bmp_.ScanLine(y);
            for (int i = 0; i < n; ++i) {
                int v = (row[i >> 3] >> (7 - (i & 7))) & 1;
                if (invert) v ^= 1;
                const int x = x0 + i;
                if (v)
                    line[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                else
                    line[x >> 3] &= std::uint8_t(~(0x80 >> (x & 7)));
            }
        }
    }

    // Undoes horizontal differencing on one row of `count` pixels.
    void UndoPredictor(std::uint8_t* row, int samples, std::int64_t count) {
        if (p_.bps == 8) {
            for (std::int64_t i = samples; i < count * samples; ++i) row[i] = std::uint8_t(row[i] + row[i - samples]);
        } else {
            for (std::int64_t i = samples; i < count * samples; ++i) {
                std::uint8_t* a = row + 2 * i;
                const std::uint8_t* b = row + 2 * (i - samples);
                const unsigned va = src_.be ? (a[0] << 8) | a[1] : a[0] | (a[1] << 8);
                const unsigned vb = src_.be ? (b[0] << 8) | b[1] : b[0] | (b[1] << 8);
                const unsigned s = (va + vb) & 0xFFFF;
                if (src_.be) {
                    a[0] = std::uint8_t(s >> 8);
                    a[1] = std::uint8_t(s);
                } else {
                    a[0] = std::uint8_t(s);
                    a[1] = std::uint8_t(s >> 8);
                }
            }
        }
    }

    // Converts one decoded row (of one or several planes) into n BGR pixels at x0 of bitmap row y.
    // JPEG data are always 8-bit, and YCbCr JPEG is handled as RGB. Other layouts are first
    // unpacked to 16-bit samples interleaved per pixel.
    void PutRow(std::vector<std::vector<std::uint8_t>>& planes, std::vector<std::uint16_t>& tmp, int y, int x0, int n) {
        const int spp = p_.spp;
        const bool jpeg = p_.compression == compJPEG;
        const int bits = jpeg ? 8 : p_.bps;
        const int ph = (photometric_ == photoYCbCr && jpeg) ? photoRGB : photometric_;
        std::uint8_t* dst = bmp_.ScanLine(y) + std::size_t(x0) * 3;
        // The common 8-bit chunky layouts go straight into the bitmap.
        if (planes.size() == 1 && bits == 8 &&
            ((ph == photoRGB && spp >= 3) || ph == photoWhiteIsZero || ph == photoBlackIsZero)) {
            std::uint8_t* in = planes[0].data();
            if (p_.predictor == 2 && !jpeg && ph == photoRGB && spp == 3) {
                // Differences summed and channels reordered in one pass,
                // the running sums in registers. Only the first n pixels
                // are needed: a sum never depends on the pixels after it.
                std::uint8_t r = 0, g = 0, b = 0;
                for (int i = 0; i < n; ++i, in += 3, dst += 3) {
                    r = std::uint8_t(r + in[0]);
                    g = std::uint8_t(g + in[1]);
                    b = std::uint8_t(b + in[2]);
                    dst[0] = b;
                    dst[1] = g;
                    dst[2] = r;
                }
                return;
            }
            if (p_.predictor == 2 && !jpeg) UndoPredictor(in, spp, chunkW_);
            if (ph == photoRGB && spp == 3) {
                // Copies the row as it is, then swaps red and blue into the bitmap's order.
                std::memcpy(dst, in, std::size_t(n) * 3);
                kit::SwapRedBlue(dst, n);
            } else if (ph == photoRGB) {
                // Samples beyond the third (such as alpha) are skipped.
                for (int i = 0; i < n; ++i, in += spp)
                    dst[3 * i] = in[2], dst[3 * i + 1] = in[1], dst[3 * i + 2] = in[0];
            } else {
                // XOR with 255 inverts white-is-zero grey; black-is-zero is copied unchanged.
                const std::uint8_t flip = ph == photoWhiteIsZero ? 255 : 0;
                for (int i = 0; i < n; ++i)
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = std::uint8_t(in[i * spp] ^ flip);
            }
            return;
        }
        // The buffer only grows, and is reused across rows.
        if (samples16_.size() < std::size_t(chunkW_) * std::size_t(spp) + 8)
            samples16_.assign(std::size_t(chunkW_) * std::size_t(spp) + 8, 0);
        std::uint16_t* s = samples16_.data();
        if (planes.size() == 1) {
            if (p_.predictor == 2 && !jpeg) UndoPredictor(planes[0].data(), spp, chunkW_);
            Unpack(planes[0].data(), bits, std::int64_t(n) * spp, s, src_.be);
        } else {
            // Each plane is unpacked into tmp, then spread to position pixel × spp + plane, so the
            // conversion below reads planar and chunky data alike.
            for (int pl = 0; pl < std::min(spp, UsedSamples()); ++pl) {
                if (p_.predictor == 2) UndoPredictor(planes[std::size_t(pl)].data(), 1, chunkW_);
                Unpack(planes[std::size_t(pl)].data(), bits, n, tmp.data(), src_.be);
                for (int i = 0; i < n; ++i)
                    s[std::size_t(i) * std::size_t(spp) + std::size_t(pl)] = tmp[std::size_t(i)];
            }
        }
        const int maxv = (1 << bits) - 1;
        // Samples narrower than 8 bits are scaled to the full 8-bit range,
        // rounding to the nearest level; wider ones keep their upper 8 bits,
        // the same rule for colour and grey.
        auto to8 = [&](unsigned v) -> std::uint8_t {
            if (bits > 8) return std::uint8_t(v >> (bits - 8));
            // Example: 4-bit 15 becomes (3825 + 7) / 15 = 255 and 7 becomes 119; 12-bit values
            // keep their top 8 bits.
            return bits == 8 ? std::uint8_t(v) : std::uint8_t((v * 255u + unsigned(maxv) / 2) / unsigned(maxv));
        };
        switch (ph) {
            case photoWhiteIsZero:
            case photoBlackIsZero:
                // Grey wider than 8 bits keeps its upper 8 bits (as libtiff shows it).
                for (int i = 0; i < n; ++i) {
                    const unsigned v = s[std::size_t(i) * std::size_t(spp)];
                    std::uint8_t g = bits > 8 ? std::uint8_t(v >> (bits - 8)) : to8(v);
                    // White-is-zero is inverted after scaling.
                    if (ph == photoWhiteIsZero) g = std::uint8_t(255 - g);
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = g;
                }
                break;
            case photoRGB:
                if (spp == 1) {
                    // One 16-bit sample: 5-5-5 packed colour.
                    for (int i = 0; i < n; ++i) {
                        const unsigned v = s[i];
                        // Each 5-bit field is multiplied by 8. Example: 0x7FFF gives 248 in every
                        // channel.
                        dst[3 * i + 2] = std::uint8_t(((v >> 10) & 31) * 8);
                        dst[3 * i + 1] = std::uint8_t(((v >> 5) & 31) * 8);
                        dst[3 * i] = std::uint8_t((v & 31) * 8);
                    }
                } else {
                    for (int i = 0; i < n; ++i) {
                        const std::uint16_t* px = s + std::size_t(i) * std::size_t(spp);
                        dst[3 * i + 2] = to8(px[0]);
                        dst[3 * i + 1] = to8(px[1]);
                        dst[3 * i] = to8(px[2]);
                    }
                }
                break;
            case photoPalette:
                for (int i = 0; i < n; ++i) {
                    const std::size_t idx = s[std::size_t(i) * std::size_t(spp)];
                    // An index beyond the colour map is drawn black.
                    const TRGB c = idx < params_.ColorMap.size() ? params_.ColorMap[idx] : TRGB{};
                    dst[3 * i] = c.b;
                    dst[3 * i + 1] = c.g;
                    dst[3 * i + 2] = c.r;
                }
                break;
            case photoSeparated:
                for (int i = 0; i < n; ++i) {
                    const std::uint16_t* px = s + std::size_t(i) * std::size_t(spp);
                    // Each of C, M and Y is inverted and scaled by the inverted K. Example: C 0
                    // with K 128 gives 255 × 127 / 255 = 127.
                    const int k = 255 - to8(px[3]);
                    dst[3 * i + 2] = std::uint8_t((255 - to8(px[0])) * k / 255);
                    dst[3 * i + 1] = std::uint8_t((255 - to8(px[1])) * k / 255);
                    dst[3 * i] = std::uint8_t((255 - to8(px[2])) * k / 255);
                }
                break;
            case photoCIELab:
                for (int i = 0; i < n; ++i) {
                    const std::uint16_t* px = s + std::size_t(i) * std::size_t(spp);
                    // Check admits Lab only with 8-bit samples, so the low byte holds the whole
                    // value.
                    const std::uint8_t lab[3] = {std::uint8_t(px[0]), std::uint8_t(px[1]), std::uint8_t(px[2])};
                    LabToRGB(lab, dst + 3 * i);
                }
                break;
            default:
                break;
        }
    }

    Source& src_;
    const Page& p_;
    TBitmap& bmp_;
    TIOParamsVals& params_;
    TProgressRec& pr_;
    // Replaced by Check with the effective interpretation before any use.
    int photometric_ = 2;
    bool bilevel_ = false;
    bool ycbcr_ = false;  // YCbCr samples outside JPEG data
    double yLevel_[256] = {}, cbLevel_[256] = {}, crLevel_[256] = {};
    // Rows per strip; set by Check for strip pages only.
    std::uint64_t rps_ = 0;
    std::int64_t rowBytes_ = 0, chunkW_ = 0;
    // Points at the hook variable chosen in Check; stays null except for LZW pages.
    const TTIFFLZWDecompFunc* lzw_ = nullptr;
    std::vector<std::uint16_t> samples16_;
};

}  // namespace

// Reports any failure through progress (an abort or a warning) rather than a result.
void ReadPageImage(Source& src, const Page& p, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    PageReader(src, p, bitmap, params, progress).Read();
}

}  // namespace ornel::tiff
