// TIFF: structure (header, directory chain, entries and their values) →
// page tags → checks → per-chunk decoders (strips or tiles, one per plane) →
// row conversion into the bitmap; then the writer and the page editors.
//
// Entry values of four bytes or fewer live in the entry itself, longer ones
// at the offset the entry holds; both are read and written that way. Every
// offset and count is checked against the bytes present before anything is
// read or allocated, and every decoder is bounded by its chunk's bytes.
#include "codecs/tiff/tiff.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "codecs/kit/writer.h"
#include "codecs/tiff/ccitt.h"
#include "core/oxscreen.h"
#include "params/lzwhooks.h"
#include "host/safewrite.h"

namespace ornel {

namespace {

// ---- tags and types -------------------------------------------------------------------

enum : std::uint16_t {
    tagNewSubfileType = 254,
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagFillOrder = 266,
    tagDocumentName = 269,
    tagImageDescription = 270,
    tagStripOffsets = 273,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfig = 284,
    tagPageName = 285,
    tagXPosition = 286,
    tagYPosition = 287,
    tagFreeOffsets = 288,
    tagFreeByteCounts = 289,
    tagT4Options = 292,
    tagResolutionUnit = 296,
    tagPageNumber = 297,
    tagSoftware = 305,
    tagPredictor = 317,
    tagColorMap = 320,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagTileOffsets = 324,
    tagTileByteCounts = 325,
    tagSubIFDs = 330,
    tagExtraSamples = 338,
    tagSampleFormat = 339,
    tagJPEGTables = 347,
    tagJPEGIFOffset = 513,
    tagJPEGIFByteCount = 514,
    tagExifIFD = 34665,
    tagGPSIFD = 34853,
    tagInteropIFD = 40965,
};

enum : std::uint16_t {
    tBYTE = 1,
    tASCII = 2,
    tSHORT = 3,
    tLONG = 4,
    tRATIONAL = 5,
    tSBYTE = 6,
    tUNDEFINED = 7,
    tSSHORT = 8,
    tSLONG = 9,
    tSRATIONAL = 10,
    tFLOAT = 11,
    tDOUBLE = 12,
    tIFD = 13,
};

int TypeSize(int type) {
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type >= 1 && type <= 13 ? sizes[type] : 0;
}

// Pages a chain may hold before the walk stops: far beyond real files, and it
// bounds the work a looping or endless chain can cause.
constexpr int MaxPages = 65536;
// Largest sample count a page may declare.
constexpr int MaxSamples = 16;

// ---- the stream as random-access bytes ------------------------------------------------

// Reads the TIFF's bytes at offsets counted from `base`, never past `end`.
class Source {
public:
    Source(TStream& s, std::int64_t blockSize) : s_(s) {
        start_ = s.GetPosition();
        const std::int64_t size = s.GetSize();
        end_ = blockSize > 0 ? std::min(size, start_ + blockSize) : size;
        base_ = start_;
    }
    std::int64_t Start() const { return start_; }
    std::int64_t Base() const { return base_; }
    void SetBase(std::int64_t b) { base_ = b; }
    // Bytes present from offset 0 (the base) to the end.
    std::int64_t Size() const { return end_ - base_; }
    bool Has(std::uint64_t off, std::uint64_t n) const {
        const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(Size(), 0));
        return off <= size && n <= size - off && base_ + std::int64_t(off) >= start_;
    }
    bool ReadAt(std::uint64_t off, void* out, std::uint64_t n) {
        if (!Has(off, n)) return false;
        if (n == 0) return true;
        s_.SetPosition(base_ + std::int64_t(off));
        return s_.Read(out, std::int64_t(n)) == std::int64_t(n);
    }

    bool be = false;
    std::uint16_t U16(const std::uint8_t* p) const { return be ? kit::LoadBE16(p) : kit::LoadLE16(p); }
    std::uint32_t U32(const std::uint8_t* p) const { return be ? kit::LoadBE32(p) : kit::LoadLE32(p); }

private:
    TStream& s_;
    std::int64_t start_ = 0, end_ = 0, base_ = 0;
};

struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::uint8_t value[4] = {};
    std::uint64_t Bytes() const { return std::uint64_t(count) * std::uint64_t(TypeSize(type)); }
    bool Inline() const { return Bytes() <= 4; }
};

struct Ifd {
    std::uint32_t offset = 0;
    std::vector<Entry> entries;
    std::uint32_t next = 0;
    const Entry* Find(std::uint16_t tag) const {
        for (const Entry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }
};

// Reads the directory at `off`; false when it does not fit in the data.
bool ReadIfd(Source& src, std::uint32_t off, Ifd& ifd) {
    std::uint8_t b[2];
    if (off < 8 || !src.ReadAt(off, b, 2)) return false;
    const int n = src.U16(b);
    if (n == 0) return false;
    std::vector<std::uint8_t> raw(std::size_t(n) * 12 + 4);
    if (!src.ReadAt(std::uint64_t(off) + 2, raw.data(), raw.size())) return false;
    ifd.offset = off;
    ifd.entries.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = &raw[std::size_t(i) * 12];
        Entry& e = ifd.entries[std::size_t(i)];
        e.tag = src.U16(p);
        e.type = src.U16(p + 2);
        e.count = src.U32(p + 4);
        std::memcpy(e.value, p + 8, 4);
    }
    ifd.next = src.U32(&raw[std::size_t(n) * 12]);
    return true;
}

// The bytes of an entry's value in file order; false when they lie outside the data.
bool ValueBytes(Source& src, const Entry& e, std::vector<std::uint8_t>& out) {
    const std::uint64_t n = e.Bytes();
    if (TypeSize(e.type) == 0) return false;
    if (n <= 4) {
        out.assign(e.value, e.value + n);
        return true;
    }
    const std::uint32_t off = src.U32(e.value);
    if (!src.Has(off, n)) return false;
    out.resize(std::size_t(n));
    return src.ReadAt(off, out.data(), n);
}

// Integer values of an entry (BYTE, SHORT, LONG and their signed forms, IFD).
bool Values(Source& src, const Entry& e, std::vector<std::uint64_t>& out) {
    std::vector<std::uint8_t> b;
    const int size = TypeSize(e.type);
    const bool integral = e.type == tBYTE || e.type == tSHORT || e.type == tLONG || e.type == tSBYTE ||
                          e.type == tSSHORT || e.type == tSLONG || e.type == tUNDEFINED || e.type == tIFD;
    if (!integral || !ValueBytes(src, e, b)) return false;
    out.resize(e.count);
    for (std::uint32_t i = 0; i < e.count; ++i) {
        const std::uint8_t* p = &b[std::size_t(i) * std::size_t(size)];
        out[i] = size == 1 ? p[0] : size == 2 ? src.U16(p) : src.U32(p);
    }
    return true;
}

bool Value(Source& src, const Ifd& ifd, std::uint16_t tag, std::uint64_t& v) {
    const Entry* e = ifd.Find(tag);
    std::vector<std::uint64_t> vs;
    if (!e || !Values(src, *e, vs) || vs.empty()) return false;
    v = vs[0];
    return true;
}

// A RATIONAL value (numerator / denominator; a zero denominator counts as 1),
// or a SHORT or LONG one.
bool Rational(Source& src, const Ifd& ifd, std::uint16_t tag, double& v) {
    const Entry* e = ifd.Find(tag);
    if (!e || e->count == 0) return false;
    if (e->type == tRATIONAL || e->type == tSRATIONAL) {
        std::vector<std::uint8_t> b;
        if (!ValueBytes(src, *e, b)) return false;
        double num = src.U32(&b[0]), den = src.U32(&b[4]);
        if (e->type == tSRATIONAL) {
            num = double(std::int32_t(src.U32(&b[0])));
            den = double(std::int32_t(src.U32(&b[4])));
        }
        v = num / (den == 0 ? 1 : den);
        return true;
    }
    std::uint64_t i = 0;
    if (!Value(src, ifd, tag, i)) return false;
    v = double(i);
    return true;
}

// A string tag without its terminating zero bytes (so they do not pile up
// when a file is read and written again).
std::string Text(Source& src, const Ifd& ifd, std::uint16_t tag) {
    const Entry* e = ifd.Find(tag);
    std::vector<std::uint8_t> b;
    if (!e || (e->type != tASCII && e->type != tBYTE && e->type != tUNDEFINED) || !ValueBytes(src, *e, b)) return {};
    std::string s(b.begin(), b.end());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// ---- header and chain -----------------------------------------------------------------

// Whether a directory at `off` looks like a page: it fits and names an image width.
bool LooksLikePage(Source& src, std::uint32_t off) {
    Ifd ifd;
    return ReadIfd(src, off, ifd) && ifd.Find(tagImageWidth) != nullptr;
}

// Reads the header at the stream's position: the byte order and the first
// directory's offset. Offsets are positions in the stream, as the writer
// makes them; for a TIFF that does not start the stream, offsets counted from
// its own first byte are taken when positions in the stream find no page.
bool ReadHeader(Source& src, std::uint32_t& first, std::string* reason) {
    std::uint8_t h[8];
    if (!src.ReadAt(0, h, 8)) {
        if (reason) *reason = "the TIFF header is truncated";
        return false;
    }
    if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) {
        if (reason) *reason = "the data are not a TIFF (no \"II\" or \"MM\" byte order mark)";
        return false;
    }
    src.be = h[0] == 'M';
    if (src.U16(h + 2) == 43) {
        if (reason) *reason = "BigTIFF files are not supported";
        return false;
    }
    first = src.U32(h + 4);
    if (src.Start() > 0) {
        src.SetBase(0);
        if (!LooksLikePage(src, first)) src.SetBase(src.Start());
    }
    return true;
}

// The directory offsets of the chain, in order. The walk ends at a zero
// offset, at a directory that does not fit in the data, and at an offset met
// before (a chain that loops).
std::vector<std::uint32_t> WalkChain(Source& src, std::uint32_t first) {
    std::vector<std::uint32_t> pages;
    std::set<std::uint32_t> seen;
    std::uint32_t off = first;
    while (off != 0 && int(pages.size()) < MaxPages && seen.insert(off).second) {
        std::uint8_t b[2];
        if (off < 8 || !src.ReadAt(off, b, 2)) break;
        const std::uint64_t n = src.U16(b);
        std::uint8_t nx[4];
        if (n == 0 || !src.ReadAt(std::uint64_t(off) + 2 + n * 12, nx, 4)) break;
        pages.push_back(off);
        off = src.U32(nx);
    }
    return pages;
}

// ---- page tags ------------------------------------------------------------------------

struct Page {
    std::uint64_t width = 0, height = 0;
    int bps = 1, spp = 1;
    bool bitsEqual = true;
    int compression = 1;
    int photometric = -1;  // −1: tag missing
    int fillOrder = 1;
    int planar = 1;
    std::uint64_t rowsPerStrip = 0;
    int predictor = 1;
    std::uint64_t t4 = 0;
    int sampleFormat = 1;
    double xres = 0, yres = 0, xpos = 0, ypos = 0;
    int resUnit = 2;
    int pageNumber = 0, pageCount = 0;
    std::string docName, description, pageName, software;
    bool tiled = false;
    std::uint64_t tileW = 0, tileH = 0;
    std::vector<std::uint64_t> offsets, counts;
    bool hasCounts = false;
    std::vector<std::uint64_t> colorMap;
    std::vector<std::uint8_t> jpegTables;
};

void ReadPage(Source& src, const Ifd& ifd, Page& p) {
    std::uint64_t v = 0;
    if (Value(src, ifd, tagImageWidth, v)) p.width = v;
    if (Value(src, ifd, tagImageLength, v)) p.height = v;
    if (const Entry* e = ifd.Find(tagBitsPerSample)) {
        std::vector<std::uint64_t> vs;
        if (Values(src, *e, vs) && !vs.empty()) {
            p.bps = int(std::min<std::uint64_t>(vs[0], 1000));
            for (std::uint64_t b : vs)
                if (b != vs[0]) p.bitsEqual = false;
        }
    }
    if (Value(src, ifd, tagCompression, v)) p.compression = int(std::min<std::uint64_t>(v, 65535));
    if (Value(src, ifd, tagPhotometric, v)) p.photometric = int(std::min<std::uint64_t>(v, 65535));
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
    p.tiled = ifd.Find(tagTileWidth) || ifd.Find(tagTileLength);
    if (p.tiled) {
        if (Value(src, ifd, tagTileWidth, v)) p.tileW = v;
        if (Value(src, ifd, tagTileLength, v)) p.tileH = v;
    }
    const Entry* off = ifd.Find(p.tiled ? tagTileOffsets : tagStripOffsets);
    const Entry* cnt = ifd.Find(p.tiled ? tagTileByteCounts : tagStripByteCounts);
    if (off) Values(src, *off, p.offsets);
    if (cnt) p.hasCounts = Values(src, *cnt, p.counts);
    if (const Entry* e = ifd.Find(tagColorMap)) Values(src, *e, p.colorMap);
    if (const Entry* e = ifd.Find(tagJPEGTables)) ValueBytes(src, *e, p.jpegTables);
}

TIOTIFFCompression CompressionOf(const Page& p) {
    switch (p.compression) {
        case 1:
            return ioTIFF_UNCOMPRESSED;
        case 2:
            return ioTIFF_CCITT1D;
        case 3:
            return (p.t4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
        case 4:
            return ioTIFF_G4FAX;
        // Deflate has no value of its own: LZW is the lossless dictionary
        // coding nearest to it, and what a save of the page writes.
        case 5:
        case 8:
        case 32946:
            return ioTIFF_LZW;
        case 6:
            return ioTIFF_OLDJPEG;
        case 7:
            return ioTIFF_JPEG;
        case 32773:
            return ioTIFF_PACKBITS;
        default:
            return ioTIFF_UNCOMPRESSED;
    }
}

// The photometric interpretation the pixels are read with.
int EffectivePhotometric(const Page& p) {
    int ph = p.photometric;
    // A missing tag: black-is-zero grey for one sample (as libtiff reads
    // such pages), colour otherwise.
    if (ph < 0) ph = p.spp == 1 ? 1 : 2;
    // A bilevel page that claims RGB is read as white-is-zero.
    if (ph == 2 && p.spp == 1 && p.bps == 1 && p.compression >= 1 && p.compression <= 4) ph = 0;
    return ph;
}

void FillParams(const Page& p, TIOParamsVals& params, int pages) {
    params.Width = int(std::min<std::uint64_t>(p.width, 0x7FFFFFFF));
    params.Height = int(std::min<std::uint64_t>(p.height, 0x7FFFFFFF));
    params.BitsPerSample = p.bps;
    params.SamplesPerPixel = p.spp;
    params.TIFF_Compression = CompressionOf(p);
    const int ph = p.photometric < 0 ? EffectivePhotometric(p) : p.photometric;
    static const int map[] = {0, 1, 2, 3, 4, 5, 6, -1, 7};
    if (ph >= 0 && ph <= 8 && map[ph] >= 0) params.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret(map[ph]);
    params.TIFF_PlanarConf = p.planar;
    const double factor = p.resUnit == 3 ? 2.54 : 1.0;
    auto clampInt = [](double v) { return int(std::clamp(std::floor(v), -2147483647.0, 2147483647.0)); };
    params.DpiX = clampInt(p.xres * factor);
    params.DpiY = clampInt(p.yres * factor);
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
    const std::uint64_t entries = p.bps <= 16 ? std::uint64_t(1) << p.bps : 0;
    if (entries && p.colorMap.size() >= 3 * entries && entries <= 256) {
        // Files whose map holds 8-bit values (every value below 256) are read
        // as they are; otherwise the upper 8 bits of each 16-bit value count.
        bool eight = true;
        for (std::uint64_t i = 0; i < 3 * entries; ++i)
            if (p.colorMap[i] >= 256) eight = false;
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

// ---- chunk decoders -----------------------------------------------------------------------

// Produces the rows of one strip or tile (one plane of it in planar pages).
class ChunkDecoder {
public:
    virtual ~ChunkDecoder() = default;
    // The next row of `rowBytes` bytes; false when the data end or are malformed.
    virtual bool Row(std::uint8_t* out) = 0;
};

class RawDecoder : public ChunkDecoder {
public:
    RawDecoder(Source& src, std::uint64_t off, std::uint64_t count, std::int64_t rowBytes)
        : src_(src), off_(off), left_(count), rowBytes_(std::uint64_t(rowBytes)) {}
    bool Row(std::uint8_t* out) override {
        if (left_ < rowBytes_ || !src_.ReadAt(off_, out, rowBytes_)) return false;
        off_ += rowBytes_;
        left_ -= rowBytes_;
        return true;
    }

private:
    Source& src_;
    std::uint64_t off_, left_, rowBytes_;
};

// Rows held in memory (uncompressed data whose bits were reordered).
class MemoryDecoder : public ChunkDecoder {
public:
    MemoryDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes)
        : d_(std::move(data)), rowBytes_(std::size_t(rowBytes)) {}
    bool Row(std::uint8_t* out) override {
        if (d_.size() - i_ < rowBytes_) return false;
        std::memcpy(out, &d_[i_], rowBytes_);
        i_ += rowBytes_;
        return true;
    }

private:
    std::vector<std::uint8_t> d_;
    std::size_t rowBytes_, i_ = 0;
};

// PackBits: a control byte n of 0..127 copies the next n + 1 bytes, −1..−127
// repeats the next byte 1 − n times, −128 is skipped. A run that goes past
// the end of a row goes on in the next one.
class PackBitsDecoder : public ChunkDecoder {
public:
    PackBitsDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes)
        : d_(std::move(data)), rowBytes_(std::size_t(rowBytes)) {}
    bool Row(std::uint8_t* out) override {
        std::size_t o = 0;
        while (o < rowBytes_) {
            if (literal_ > 0) {
                const std::size_t n = std::min({literal_, rowBytes_ - o, d_.size() - i_});
                if (n == 0) return false;
                std::memcpy(out + o, &d_[i_], n);
                i_ += n;
                o += n;
                literal_ -= n;
                continue;
            }
            if (repeat_ > 0) {
                const std::size_t n = std::min(repeat_, rowBytes_ - o);
                std::memset(out + o, value_, n);
                o += n;
                repeat_ -= n;
                continue;
            }
            if (i_ >= d_.size()) return false;
            const int n = std::int8_t(d_[i_++]);
            if (n >= 0) {
                literal_ = std::size_t(n) + 1;
            } else if (n != -128) {
                if (i_ >= d_.size()) return false;
                value_ = d_[i_++];
                repeat_ = std::size_t(1 - n);
            }
        }
        return true;
    }

private:
    std::vector<std::uint8_t> d_;
    std::size_t rowBytes_, i_ = 0, literal_ = 0, repeat_ = 0;
    std::uint8_t value_ = 0;
};

class LZWDecoder : public ChunkDecoder {
public:
    LZWDecoder(const TTIFFLZWDecompFunc& f, std::vector<std::uint8_t> data, std::int64_t rowBytes)
        : f_(f), d_(std::move(data)), rowBytes_(int(rowBytes)) {}
    ~LZWDecoder() override {
        if (state_) f_(nullptr, 0, 0, state_);
    }
    bool Row(std::uint8_t* out) override {
        const std::uint8_t* r = f_(d_.data(), std::int64_t(d_.size()), rowBytes_, state_);
        if (!r) return false;
        std::memcpy(out, r, std::size_t(rowBytes_));
        return true;
    }

private:
    const TTIFFLZWDecompFunc& f_;
    std::vector<std::uint8_t> d_;
    int rowBytes_;
    void* state_ = nullptr;
};

class DeflateDecoder : public ChunkDecoder {
public:
    DeflateDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes) : d_(std::move(data)), rowBytes_(rowBytes) {
        std::memset(&z_, 0, sizeof z_);
        ok_ = inflateInit(&z_) == Z_OK;
        z_.next_in = d_.data();
        z_.avail_in = uInt(std::min<std::size_t>(d_.size(), 0xFFFFFFFFu));
    }
    ~DeflateDecoder() override {
        if (ok_) inflateEnd(&z_);
    }
    bool Row(std::uint8_t* out) override {
        if (!ok_ || done_) return false;
        z_.next_out = out;
        z_.avail_out = uInt(rowBytes_);
        while (z_.avail_out > 0) {
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                done_ = true;
                return z_.avail_out == 0;
            }
            if (r != Z_OK) return false;
        }
        return true;
    }

private:
    std::vector<std::uint8_t> d_;
    std::int64_t rowBytes_;
    z_stream z_;
    bool ok_ = false, done_ = false;
};

// The fax codings: compression 2 (Modified Huffman, each row from a byte
// boundary), 3 (T.4, one- or two-dimensional rows running on) and 4 (T.6).
class FaxDecoder : public ChunkDecoder {
public:
    FaxDecoder(std::vector<std::uint8_t> data, int width, int compression, bool twoD, int fillOrder)
        : d_(std::move(data)),
          width_(width),
          compression_(compression),
          twoD_(twoD),
          fill_(fillOrder),
          ref_((std::size_t(width) + 7) / 8, 0xFF) {}
    bool Row(std::uint8_t* out) override {
        const std::int64_t size = std::int64_t(d_.size());
        if (compression_ == 2) {
            if (byte_ >= size) return false;
            byte_ += CCITTHuffmanGetLine(out, d_.data() + byte_, size - byte_, width_, fill_);
            return true;
        }
        if (bit_ >= size * 8) return false;
        // T.4 with fill bits: zero bits pad each line end to a byte boundary.
        // They are skipped up to the line end's own eleven zeros, so that the
        // decoders see a plain line end at the row's first bit.
        if (compression_ == 3 && fillBits_) {
            std::int64_t zeros = 0;
            while (bit_ + zeros < size * 8 && !Bit(bit_ + zeros)) ++zeros;
            if (zeros > 11 && bit_ + zeros < size * 8) bit_ += zeros - 11;
        }
        if (compression_ == 3 && !twoD_)
            bit_ = _CCITTHuffmanGetLine(out, d_.data(), size, width_, bit_, fill_);
        else
            bit_ = CCITT3_2D_GetLine(out, d_.data(), size, width_, ref_.data(), bit_, fill_);
        return true;
    }

    bool fillBits_ = false;

private:
    // Bit `pos` of the coded data in the page's fill order.
    int Bit(std::int64_t pos) const {
        const int k = int(pos & 7);
        return (d_[std::size_t(pos >> 3)] >> (fill_ == 2 ? k : 7 - k)) & 1;
    }

    std::vector<std::uint8_t> d_;
    int width_, compression_;
    bool twoD_;
    int fill_;
    std::vector<std::uint8_t> ref_;
    std::int64_t byte_ = 0, bit_ = 0;
};

// JPEG pages (compression 7): each strip or tile is a JPEG stream, with the
// shared tables of the JPEGTables tag read first. libjpeg converts YCbCr to RGB.
struct JpegErr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
[[noreturn]] void JpegErrorExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

class JpegDecoder : public ChunkDecoder {
public:
    JpegDecoder(std::vector<std::uint8_t> data, const std::vector<std::uint8_t>& tables, int photometric, int spp,
                std::int64_t width, std::int64_t rows, std::int64_t rowBytes)
        : d_(std::move(data)), tables_(tables), rowBytes_(rowBytes), rows_(rows) {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = JpegErrorExit;
        err_.pub.emit_message = JpegQuiet;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        ok_ = Start(photometric, spp, width);
    }
    ~JpegDecoder() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    bool Row(std::uint8_t* out) override {
        if (!ok_) return false;
        if (setjmp(err_.jump)) return ok_ = false;
        if (cinfo_.output_scanline >= cinfo_.output_height) return false;
        if (line_.size() < std::size_t(cinfo_.output_width) * std::size_t(cinfo_.output_components)) return ok_ = false;
        JSAMPROW rows[1] = {line_.data()};
        if (jpeg_read_scanlines(&cinfo_, rows, 1) != 1) return ok_ = false;
        std::memcpy(out, line_.data(), std::size_t(std::min<std::int64_t>(rowBytes_, std::int64_t(line_.size()))));
        return true;
    }

private:
    bool Start(int photometric, int spp, std::int64_t width) {
        if (setjmp(err_.jump)) return false;
        if (tables_.size() > 4) {
            jpeg_mem_src(&cinfo_, tables_.data(), static_cast<unsigned long>(tables_.size()));
            jpeg_read_header(&cinfo_, FALSE);
        }
        if (d_.empty()) return false;
        jpeg_mem_src(&cinfo_, d_.data(), static_cast<unsigned long>(d_.size()));
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
        // The stream must be the chunk's size (a few pixels of padding at
        // most), so its buffers stay bounded by the page's checked size.
        if (std::int64_t(cinfo_.image_width) > width + 64 || std::int64_t(cinfo_.image_height) > rows_ + 64)
            return false;
        if (photometric == 6 && cinfo_.num_components == 3) {
            cinfo_.jpeg_color_space = JCS_YCbCr;
            cinfo_.out_color_space = JCS_RGB;
        } else if (photometric == 2 && cinfo_.num_components == 3) {
            cinfo_.jpeg_color_space = JCS_RGB;
            cinfo_.out_color_space = JCS_RGB;
        }
        jpeg_start_decompress(&cinfo_);
        if (cinfo_.output_components != (photometric == 6 ? 3 : spp) || std::int64_t(cinfo_.output_width) < width)
            return false;
        line_.assign(std::size_t(cinfo_.output_width) * std::size_t(cinfo_.output_components), 0);
        return true;
    }

    std::vector<std::uint8_t> d_;
    const std::vector<std::uint8_t>& tables_;
    std::int64_t rowBytes_, rows_;
    jpeg_decompress_struct cinfo_{};
    JpegErr err_{};
    bool created_ = false, ok_ = false;
    std::vector<std::uint8_t> line_;
};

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

class PageReader {
public:
    PageReader(Source& src, const Page& p, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress)
        : src_(src), p_(p), bmp_(bitmap), params_(params), pr_(progress) {}

    void Read() {
        if (!Check()) return;
        const int W = int(p_.width), H = int(p_.height);
        bilevel_ = p_.spp == 1 && p_.bps == 1;
        bmp_.Allocate(W, H, bilevel_ ? pf1bit : pf24bit, false);
        if (bilevel_ && photometric_ == 3 && params_.ColorMap.size() >= 2) {
            std::vector<TRGBQuad> pal(2);
            for (int i = 0; i < 2; ++i)
                pal[std::size_t(i)] = {params_.ColorMap[std::size_t(i)].b, params_.ColorMap[std::size_t(i)].g,
                                       params_.ColorMap[std::size_t(i)].r, 0};
            bmp_.SetPalette(pal);
        }
        OXProgressBegin(pr_, H);
        const std::uint64_t cw = p_.tiled ? p_.tileW : p_.width;
        const std::uint64_t ch = p_.tiled ? p_.tileH : rps_;
        const std::uint64_t across = (p_.width + cw - 1) / cw;
        const std::uint64_t down = (p_.height + ch - 1) / ch;
        const int planes = p_.planar == 2 ? p_.spp : 1;
        // Planar pages decode only the planes the conversion reads (extra
        // samples such as alpha are ignored, and may even be missing).
        const int usedPlanes = p_.planar == 2 ? std::min(p_.spp, UsedSamples()) : 1;
        const int planeSamples = p_.planar == 2 ? 1 : p_.spp;
        rowBytes_ = std::int64_t((std::uint64_t(planeSamples) * cw * std::uint64_t(p_.bps) + 7) / 8);
        chunkW_ = std::int64_t(cw);
        std::vector<std::vector<std::uint8_t>> planeRows(std::size_t(planes),
                                                         std::vector<std::uint8_t>(std::size_t(rowBytes_) + 8));
        std::vector<std::uint16_t> planeSamplesBuf(std::size_t(cw) + 8);
        int rowsDone = 0;
        for (std::uint64_t ty = 0; ty < down; ++ty) {
            for (std::uint64_t tx = 0; tx < across; ++tx) {
                const std::uint64_t k = ty * across + tx;
                std::vector<std::unique_ptr<ChunkDecoder>> dec(static_cast<std::size_t>(planes));
                for (int pl = 0; pl < usedPlanes; ++pl) {
                    dec[std::size_t(pl)] = MakeDecoder(std::uint64_t(pl) * across * down + k);
                    if (!dec[std::size_t(pl)]) return;
                }
                const int y0 = int(ty * ch), x0 = int(tx * cw);
                const int rows = int(std::min<std::uint64_t>(ch, p_.height - std::uint64_t(y0)));
                const int n = int(std::min<std::uint64_t>(cw, p_.width - std::uint64_t(x0)));
                for (int r = 0; r < rows; ++r) {
                    for (int pl = 0; pl < usedPlanes; ++pl) {
                        if (!dec[std::size_t(pl)]->Row(planeRows[std::size_t(pl)].data())) {
                            OXAbort(pr_, "the TIFF image data end early or are damaged (row " + std::to_string(y0 + r) +
                                             " of " + std::to_string(H) + ")");
                            return;
                        }
                    }
                    if (bilevel_)
                        PutBilevel(planeRows[0].data(), y0 + r, x0, n);
                    else
                        PutRow(planeRows, planeSamplesBuf, y0 + r, x0, n);
                    if (tx + 1 == across && OXProgressStep(pr_, ++rowsDone)) return;
                }
            }
        }
    }

private:
    bool Fail(const std::string& why) {
        OXAbort(pr_, why);
        return false;
    }

    // Everything is checked against the page's declared sizes and the bytes
    // present before the bitmap is allocated.
    bool Check() {
        if (p_.width == 0 || p_.height == 0) return Fail("the TIFF page has no width or height");
        if (!p_.bitsEqual) return Fail("the TIFF page has samples of different sizes");
        if (p_.spp < 1 || p_.spp > MaxSamples)
            return Fail("the TIFF page has " + std::to_string(p_.spp) + " samples per pixel");
        if (p_.sampleFormat == 3 || p_.bps > 16 || p_.bps < 1)
            return Fail("the TIFF page has " + std::to_string(p_.bps) + "-bit" +
                        (p_.sampleFormat == 3 ? " floating-point" : "") + " samples, which are not supported");
        if (!kit::CheckImageSize(pr_, "TIFF", std::int64_t(std::min<std::uint64_t>(p_.width, 1ull << 40)),
                                 std::int64_t(std::min<std::uint64_t>(p_.height, 1ull << 40)), 24))
            return false;
        if (p_.planar != 1 && p_.planar != 2)
            return Fail("the TIFF page has planar configuration " + std::to_string(p_.planar));
        photometric_ = EffectivePhotometric(p_);
        switch (p_.compression) {
            case 1:
            case 2:
            case 3:
            case 4:
            case 7:
            case 8:
            case 32946:
            case 32773:
                break;
            case 5:
                lzw_ = params_.TIFF_LZWDecompFunc ? &params_.TIFF_LZWDecompFunc
                                                  : (DefTIFF_LZWDECOMPFUNC ? &DefTIFF_LZWDECOMPFUNC : nullptr);
                if (!lzw_) return Fail("no TIFF LZW decoder is installed");
                break;
            default:
                return Fail("the TIFF compression " + TIFFCompressionName(p_.compression) + " is not supported");
        }
        if (p_.compression >= 2 && p_.compression <= 4 && !(p_.spp == 1 && p_.bps == 1))
            return Fail("the TIFF page uses fax compression for non-bilevel samples");
        if (p_.predictor == 2 && !(p_.bps == 8 || p_.bps == 16))
            return Fail("the TIFF predictor is supported for 8- and 16-bit samples only");
        if (p_.predictor != 1 && p_.predictor != 2)
            return Fail("the TIFF predictor " + std::to_string(p_.predictor) + " is not supported");
        // The layouts the conversion covers.
        const bool jpeg = p_.compression == 7;
        bool covered = false;
        if (p_.spp == 1 && p_.bps == 1)
            covered = true;
        else if ((photometric_ == 0 || photometric_ == 1) && !jpeg)
            covered = true;
        else if (photometric_ == 1 && jpeg && p_.spp == 1)
            covered = true;
        else if (photometric_ == 2 && (p_.spp >= 3 || (p_.spp == 1 && p_.bps == 16)))
            covered = true;
        else if (photometric_ == 6 && jpeg && p_.spp == 3)
            covered = true;
        else if (photometric_ == 3 && p_.bps <= 8 && !jpeg)
            covered = true;
        else if (photometric_ == 5 && p_.spp >= 4)
            covered = true;
        else if (photometric_ == 8 && p_.spp >= 3 && p_.bps == 8 && !jpeg)
            covered = true;
        if (!covered)
            return Fail("the TIFF page's layout (" + TIFFPhotometricName(photometric_) + ", " + std::to_string(p_.spp) +
                        " × " + std::to_string(p_.bps) + "-bit samples" + (jpeg ? ", JPEG" : "") +
                        ") is not supported");
        if (jpeg && (p_.bps != 8 || p_.planar != 1))
            return Fail("the TIFF page's JPEG data are not 8-bit chunky samples");
        if (photometric_ == 3 && params_.ColorMap.empty() && !(p_.spp == 1 && p_.bps == 1))
            return Fail("the TIFF palette page has no colour map");
        // Strips or tiles.
        std::uint64_t cw = p_.width, ch = 0;
        if (p_.tiled) {
            if (p_.tileW == 0 || p_.tileH == 0) return Fail("the TIFF page has tiles of size 0");
            // Tiles stick out of the image by less than a tile; anything much
            // larger than the image is not a real tile size.
            if (p_.tileW > p_.width + 4096 || p_.tileH > p_.height + 4096)
                return Fail("the TIFF page's tiles are larger than the image");
            cw = p_.tileW;
            ch = p_.tileH;
        } else {
            rps_ = p_.rowsPerStrip;
            if (rps_ == 0 || rps_ > p_.height) rps_ = p_.height;
            ch = rps_;
        }
        const std::uint64_t chunks =
            ((p_.width + cw - 1) / cw) * ((p_.height + ch - 1) / ch) * std::uint64_t(p_.planar == 2 ? p_.spp : 1);
        if (p_.offsets.size() < chunks)
            return Fail("the TIFF page names " + std::to_string(p_.offsets.size()) + " " +
                        (p_.tiled ? "tiles" : "strips") + " of the " + std::to_string(chunks) + " it needs");
        if (p_.hasCounts && p_.counts.size() < chunks)
            return Fail(std::string("the TIFF page's ") + (p_.tiled ? "tile" : "strip") +
                        " byte counts are fewer than its " + (p_.tiled ? "tiles" : "strips"));
        for (std::uint64_t i = 0; i < chunks; ++i) {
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
        if (count == 0 || count > size - off) count = size - off;
        if (p_.compression == 1) {
            // A single uncompressed strip whose count is too small for it (a
            // common writer fault) is read as far as the file holds it.
            const std::uint64_t need = std::uint64_t(rowBytes_) * rps_;
            if (!p_.tiled && rps_ == p_.height && count < need) count = std::min(need, size - off);
            if (p_.fillOrder == 2) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
                if (!src_.ReadAt(off, data.data(), count)) return ReadFailed();
                ReverseBits(data);
                return std::make_unique<MemoryDecoder>(std::move(data), rowBytes_);
            }
            return std::make_unique<RawDecoder>(src_, off, count, rowBytes_);
        }
        std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
        if (!src_.ReadAt(off, data.data(), count)) return ReadFailed();
        // Fill order 2 puts the first pixel in the lowest bit of each byte; the
        // fax decoders read either order, the other codings get bytes reversed.
        if (p_.fillOrder == 2 && !(p_.compression >= 2 && p_.compression <= 4)) ReverseBits(data);
        switch (p_.compression) {
            case 2:
            case 3:
            case 4: {
                auto fax = std::make_unique<FaxDecoder>(std::move(data), int(chunkW_), p_.compression,
                                                        p_.compression == 4 || (p_.t4 & 1), p_.fillOrder);
                fax->fillBits_ = (p_.t4 & 4) != 0;
                return fax;
            }
            case 5:
                return std::make_unique<LZWDecoder>(*lzw_, std::move(data), rowBytes_);
            case 7:
                return std::make_unique<JpegDecoder>(std::move(data), p_.jpegTables, photometric_, p_.spp, chunkW_,
                                                     std::int64_t(p_.tiled ? p_.tileH : rps_), rowBytes_);
            case 8:
            case 32946:
                return std::make_unique<DeflateDecoder>(std::move(data), rowBytes_);
            default:
                return std::make_unique<PackBitsDecoder>(std::move(data), rowBytes_);
        }
    }

    // Samples per pixel the conversion reads.
    int UsedSamples() const {
        switch (photometric_) {
            case 2:
                return p_.spp >= 3 ? 3 : 1;
            case 5:
                return 4;
            case 8:
                return 3;
            default:
                return 1;
        }
    }

    std::unique_ptr<ChunkDecoder> ReadFailed() {
        OXAbort(pr_, "the TIFF image data could not be read");
        return nullptr;
    }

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
        const int c = p_.compression;
        const bool fax = c >= 2 && c <= 4;
        // Fax decoders give white as 1; the other codings give the file's bits.
        const bool invert = photometric_ == 3 ? false : fax ? photometric_ == 1 : photometric_ == 0;
        std::uint8_t* dst = bmp_.ScanLine(y) + x0 / 8;
        const int bytes = (n + 7) / 8;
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

    void PutRow(std::vector<std::vector<std::uint8_t>>& planes, std::vector<std::uint16_t>& tmp, int y, int x0, int n) {
        const int spp = p_.spp;
        const bool jpeg = p_.compression == 7;
        const int bits = jpeg ? 8 : p_.bps;
        const int ph = (photometric_ == 6 && jpeg) ? 2 : photometric_;
        std::uint8_t* dst = bmp_.ScanLine(y) + std::size_t(x0) * 3;
        // The common 8-bit chunky layouts go straight into the bitmap.
        if (planes.size() == 1 && bits == 8 && ((ph == 2 && spp >= 3) || ph == 0 || ph == 1)) {
            std::uint8_t* in = planes[0].data();
            if (p_.predictor == 2 && !jpeg && ph == 2 && spp == 3) {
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
            if (ph == 2 && spp == 3) {
                std::memcpy(dst, in, std::size_t(n) * 3);
                kit::SwapRedBlue(dst, n);
            } else if (ph == 2) {
                for (int i = 0; i < n; ++i, in += spp)
                    dst[3 * i] = in[2], dst[3 * i + 1] = in[1], dst[3 * i + 2] = in[0];
            } else {
                const std::uint8_t flip = ph == 0 ? 255 : 0;
                for (int i = 0; i < n; ++i)
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = std::uint8_t(in[i * spp] ^ flip);
            }
            return;
        }
        if (samples16_.size() < std::size_t(chunkW_) * std::size_t(spp) + 8)
            samples16_.assign(std::size_t(chunkW_) * std::size_t(spp) + 8, 0);
        std::uint16_t* s = samples16_.data();
        if (planes.size() == 1) {
            if (p_.predictor == 2 && !jpeg) UndoPredictor(planes[0].data(), spp, chunkW_);
            Unpack(planes[0].data(), bits, std::int64_t(n) * spp, s, src_.be);
        } else {
            for (int pl = 0; pl < std::min(spp, UsedSamples()); ++pl) {
                if (p_.predictor == 2) UndoPredictor(planes[std::size_t(pl)].data(), 1, chunkW_);
                Unpack(planes[std::size_t(pl)].data(), bits, n, tmp.data(), src_.be);
                for (int i = 0; i < n; ++i)
                    s[std::size_t(i) * std::size_t(spp) + std::size_t(pl)] = tmp[std::size_t(i)];
            }
        }
        const int maxv = (1 << bits) - 1;
        // Samples of other sizes than 8 bits are scaled to the full 8-bit
        // range, rounding to the nearest level (as libtiff and the other
        // readers do, so 16-bit files look the same everywhere).
        auto to8 = [&](unsigned v) -> std::uint8_t {
            return bits == 8 ? std::uint8_t(v) : std::uint8_t((v * 255u + unsigned(maxv) / 2) / unsigned(maxv));
        };
        switch (ph) {
            case 0:
            case 1:
                // Grey wider than 8 bits keeps its upper 8 bits (as libtiff shows it).
                for (int i = 0; i < n; ++i) {
                    const unsigned v = s[std::size_t(i) * std::size_t(spp)];
                    std::uint8_t g = bits > 8 ? std::uint8_t(v >> (bits - 8)) : to8(v);
                    if (ph == 0) g = std::uint8_t(255 - g);
                    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = g;
                }
                break;
            case 2:
                if (spp == 1) {
                    // One 16-bit sample: 5-5-5 packed colour.
                    for (int i = 0; i < n; ++i) {
                        const unsigned v = s[i];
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
            case 3:
                for (int i = 0; i < n; ++i) {
                    const std::size_t idx = s[std::size_t(i) * std::size_t(spp)];
                    const TRGB c = idx < params_.ColorMap.size() ? params_.ColorMap[idx] : TRGB{};
                    dst[3 * i] = c.b;
                    dst[3 * i + 1] = c.g;
                    dst[3 * i + 2] = c.r;
                }
                break;
            case 5:
                for (int i = 0; i < n; ++i) {
                    const std::uint16_t* px = s + std::size_t(i) * std::size_t(spp);
                    const int k = 255 - to8(px[3]);
                    dst[3 * i + 2] = std::uint8_t((255 - to8(px[0])) * k / 255);
                    dst[3 * i + 1] = std::uint8_t((255 - to8(px[1])) * k / 255);
                    dst[3 * i] = std::uint8_t((255 - to8(px[2])) * k / 255);
                }
                break;
            case 8:
                for (int i = 0; i < n; ++i) {
                    const std::uint16_t* px = s + std::size_t(i) * std::size_t(spp);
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
    int photometric_ = 2;
    bool bilevel_ = false;
    std::uint64_t rps_ = 0;
    std::int64_t rowBytes_ = 0, chunkW_ = 0;
    const TTIFFLZWDecompFunc* lzw_ = nullptr;
    std::vector<std::uint16_t> samples16_;
};

}  // namespace

// ---- reading ---------------------------------------------------------------------------------

namespace {

void ReadTIFF(TBitmap& bitmap, TStream& stream, int& imageCount, TIOParamsVals* params, TProgressRec& progress,
              bool preview, std::int64_t blockSize) {
    imageCount = 0;
    Source src(stream, blockSize);
    std::uint32_t first = 0;
    std::string reason;
    if (!ReadHeader(src, first, &reason)) {
        if (params) OXAbort(progress, reason);
        return;
    }
    const std::vector<std::uint32_t> pages = WalkChain(src, first);
    imageCount = int(pages.size());
    if (!params) return;
    params->TIFF_ImageCount = imageCount;
    const int index = params->TIFF_ImageIndex;
    if (index < 0 || index >= imageCount) {
        if (imageCount == 0) OXAbort(progress, "the TIFF file has no readable page");
        return;
    }
    Ifd ifd;
    if (!ReadIfd(src, pages[std::size_t(index)], ifd)) {
        OXAbort(progress, "the TIFF page directory is truncated");
        return;
    }
    Page p;
    ReadPage(src, ifd, p);
    FillParams(p, *params, imageCount);
    if (p.compression == 5 && !params->TIFF_LZWDecompFunc && !DefTIFF_LZWDECOMPFUNC && !preview) {
        OXAbort(progress, "no TIFF LZW decoder is installed");
        return;
    }
    if (preview) return;
    PageReader(src, p, bitmap, *params, progress).Read();
}

}  // namespace

void TIFFReadStream(TBitmap& bitmap, TStream& stream, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
                    bool preview) {
    ReadTIFF(bitmap, stream, imageCount, &params, progress, preview, 0);
}

int _EnumTIFFImStream(TStream& stream) {
    try {
        TBitmap none;
        TProgressRec rec;
        int count = 0;
        ReadTIFF(none, stream, count, nullptr, rec, true, 0);
        return count;
    } catch (const std::exception&) {
        return 0;
    }
}

bool TIFFReadInfo(TStream& stream, TTIFFFileInfo& info) {
    Source src(stream, 0);
    std::uint32_t first = 0;
    if (!ReadHeader(src, first, nullptr)) return false;
    info.BigEndian = src.be;
    info.Pages.clear();
    for (std::uint32_t off : WalkChain(src, first)) {
        Ifd ifd;
        if (!ReadIfd(src, off, ifd)) break;
        Page p;
        ReadPage(src, ifd, p);
        TTIFFPageInfo pi;
        pi.Width = int(std::min<std::uint64_t>(p.width, 0x7FFFFFFF));
        pi.Height = int(std::min<std::uint64_t>(p.height, 0x7FFFFFFF));
        pi.BitsPerSample = p.bps;
        pi.SamplesPerPixel = p.spp;
        pi.Photometric = p.photometric;
        pi.Compression = p.compression;
        pi.Planar = p.planar;
        pi.Tiled = p.tiled;
        pi.FillOrder = p.fillOrder;
        pi.Predictor = p.predictor;
        pi.T4Options = std::int64_t(p.t4);
        info.Pages.push_back(pi);
    }
    return true;
}

std::string TIFFCompressionName(int c) {
    switch (c) {
        case 1:
            return "none";
        case 2:
            return "CCITT modified Huffman";
        case 3:
            return "CCITT G3";
        case 4:
            return "CCITT G4";
        case 5:
            return "LZW";
        case 6:
            return "old-style JPEG";
        case 7:
            return "JPEG";
        case 8:
        case 32946:
            return "Deflate";
        case 32773:
            return "PackBits";
        default:
            return std::to_string(c);
    }
}

std::string TIFFPhotometricName(int p) {
    static const char* names[] = {"WhiteIsZero", "BlackIsZero", "RGB", "Palette", "TransparencyMask",
                                  "CMYK",        "YCbCr",       "7",   "CIELab"};
    if (p < 0) return "none";
    return p <= 8 ? names[p] : std::to_string(p);
}

// ---- writing ---------------------------------------------------------------------------------

namespace {

// An entry to be written: its value bytes in the file's byte order.
struct OutEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
};

class EntryList {
public:
    explicit EntryList(bool be) : be_(be) {}
    void Short(std::uint16_t tag, std::initializer_list<unsigned> vs) {
        OutEntry e{tag, tSHORT, std::uint32_t(vs.size()), {}};
        for (unsigned v : vs) Put16(e.bytes, v);
        list_.push_back(std::move(e));
    }
    void Long(std::uint16_t tag, std::uint32_t v) {
        OutEntry e{tag, tLONG, 1, {}};
        Put32(e.bytes, v);
        list_.push_back(std::move(e));
    }
    void Rational(std::uint16_t tag, std::uint32_t num, std::uint32_t den) {
        OutEntry e{tag, tRATIONAL, 1, {}};
        Put32(e.bytes, num);
        Put32(e.bytes, den);
        list_.push_back(std::move(e));
    }
    void Ascii(std::uint16_t tag, const std::string& s) {
        if (s.empty()) return;
        OutEntry e{tag, tASCII, std::uint32_t(s.size() + 1), {}};
        e.bytes.assign(s.begin(), s.end());
        e.bytes.push_back(0);
        list_.push_back(std::move(e));
    }
    void Raw(OutEntry e) { list_.push_back(std::move(e)); }

    // Writes the values longer than four bytes (each at an even position),
    // then the directory, sorted by tag, at the next even position; returns
    // the directory's offset (from `base`), or 0 when a write failed.
    std::uint32_t Write(TStream& s, std::int64_t base, std::uint32_t next, std::atomic<bool>& abort) {
        std::sort(list_.begin(), list_.end(), [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
        std::vector<std::uint32_t> where(list_.size(), 0);
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (list_[i].bytes.size() <= 4) continue;
            Align(s, abort);
            where[i] = std::uint32_t(s.GetPosition() - base);
            SafeStreamWrite(s, abort, list_[i].bytes.data(), std::int64_t(list_[i].bytes.size()));
        }
        Align(s, abort);
        const std::int64_t pos = s.GetPosition() - base;
        if (pos > 0xFFFFFFF0ll) {
            abort = true;
            return 0;
        }
        std::vector<std::uint8_t> d;
        Put16(d, unsigned(list_.size()));
        for (std::size_t i = 0; i < list_.size(); ++i) {
            const OutEntry& e = list_[i];
            Put16(d, e.tag);
            Put16(d, e.type);
            Put32(d, e.count);
            if (e.bytes.size() <= 4) {
                std::uint8_t v[4] = {};
                std::memcpy(v, e.bytes.data(), e.bytes.size());
                d.insert(d.end(), v, v + 4);
            } else {
                Put32(d, where[i]);
            }
        }
        Put32(d, next);
        SafeStreamWrite(s, abort, d.data(), std::int64_t(d.size()));
        return abort ? 0 : std::uint32_t(pos);
    }

    void Put16(std::vector<std::uint8_t>& b, unsigned v) const {
        std::uint8_t t[2];
        if (be_)
            kit::StoreBE16(t, v);
        else
            kit::StoreLE16(t, v);
        b.insert(b.end(), t, t + 2);
    }
    void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) const {
        std::uint8_t t[4];
        if (be_)
            kit::StoreBE32(t, v);
        else
            kit::StoreLE32(t, v);
        b.insert(b.end(), t, t + 4);
    }

private:
    static void Align(TStream& s, std::atomic<bool>& abort) {
        if (s.GetPosition() & 1) {
            const std::uint8_t z = 0;
            SafeStreamWrite(s, abort, &z, 1);
        }
    }
    bool be_;
    std::vector<OutEntry> list_;
};

// PackBits: runs of 4 to 128 equal bytes become 1 − n and the byte; other
// bytes go in literal runs of up to 128.
void PackBitsRow(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    std::size_t i = 0, lit = 0;
    auto flushLiteral = [&](std::size_t end) {
        while (lit < end) {
            const std::size_t k = std::min<std::size_t>(128, end - lit);
            out.push_back(std::uint8_t(k - 1));
            out.insert(out.end(), in + lit, in + lit + k);
            lit += k;
        }
    };
    while (i < n) {
        std::size_t r = 1;
        while (i + r < n && r < 128 && in[i + r] == in[i]) ++r;
        if (r >= 4) {
            flushLiteral(i);
            out.push_back(std::uint8_t(1 - int(r)));
            out.push_back(in[i]);
            i += r;
            lit = i;
        } else {
            i += r;
        }
    }
    flushLiteral(n);
}

// The stream the image data go to: rows collected and written in large pieces.
class DataSink : public TStream {
public:
    DataSink(TStream& s, std::atomic<bool>& abort) : w_(s, abort) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* b, std::int64_t n) override {
        w_.Put(static_cast<const std::uint8_t*>(b), std::size_t(n));
        written_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return written_; }
    void Flush() { w_.Flush(); }
    std::int64_t Written() const { return written_; }

private:
    kit::ChunkWriter w_;
    std::int64_t written_ = 0;
};

struct WriteSetup {
    const TBitmap* src = nullptr;
    TBitmap work;  // a made 1-bit or 24-bit copy
    bool bilevel = false, cmyk = false, invert = false, predictor = false;
    int compression = 1;
    bool twoD = false;
    const TTIFFLZWCompFunc* lzw = nullptr;
    std::int64_t dataLength = 0;
};

bool Prepare(TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, WriteSetup& w) {
    if (!kit::CheckWritable(bitmap, progress)) return false;
    w.bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
    std::vector<TRGB> twoColours;
    w.src = &kit::RowSource(bitmap, w.bilevel, w.work, twoColours, progress);
    w.cmyk = !w.bilevel && params.TIFF_PhotometInterpret == ioTIFF_CMYK;
    switch (params.TIFF_Compression) {
        case ioTIFF_CCITT1D:
            w.compression = 2;
            break;
        case ioTIFF_G3FAX1D:
            w.compression = 3;
            break;
        case ioTIFF_G3FAX2D:
            w.compression = 3;
            w.twoD = true;
            break;
        case ioTIFF_G4FAX:
            w.compression = 4;
            break;
        case ioTIFF_LZW:
            w.lzw = params.TIFF_LZWCompFunc ? &params.TIFF_LZWCompFunc
                                            : (DefTIFF_LZWCOMPFUNC ? &DefTIFF_LZWCOMPFUNC : nullptr);
            w.compression = w.lzw ? 5 : 1;
            break;
        case ioTIFF_PACKBITS:
            w.compression = 32773;
            break;
        default:
            w.compression = 1;
            break;
    }
    if (w.compression >= 2 && w.compression <= 4) {
        if (w.bilevel)
            w.invert = true;
        else
            w.compression = 1, w.twoD = false;
    }
    // Differencing pays for colour rows (not for bilevel or CMYK ones).
    w.predictor = w.compression == 5 && !w.bilevel && !w.cmyk;
    return true;
}

// Writes the image data at the stream's position; false when it aborted.
bool WriteData(TStream& s, WriteSetup& w, TProgressRec& progress) {
    const TBitmap& b = *w.src;
    const int W = b.Width(), H = b.Height();
    std::atomic<bool>& abort = *progress.Aborting;
    DataSink sink(s, abort);
    const std::size_t rowBytes = w.bilevel ? (std::size_t(W) + 7) / 8 : std::size_t(W) * (w.cmyk ? 4 : 3);
    std::vector<std::uint8_t> row(rowBytes + 4), packed;
    std::uint8_t pendingByte = 0;
    int pendingBits = 0;
    std::vector<std::uint8_t> reference;
    void* lzwState = nullptr;
    bool faxAbort = false;
    OXProgressBegin(progress, H);
    for (int y = 0; y < H && !abort; ++y) {
        if (OXProgressStep(progress, y)) break;
        const std::uint8_t* line = b.ScanLine(y);
        if (w.bilevel) {
            for (std::size_t i = 0; i < rowBytes; ++i) row[i] = w.invert ? std::uint8_t(~line[i]) : line[i];
            // Bits past the width are written as white.
            if (W % 8) {
                const std::uint8_t keep = std::uint8_t(0xFF00 >> (W % 8));
                row[rowBytes - 1] =
                    w.invert ? std::uint8_t(row[rowBytes - 1] & keep) : std::uint8_t(row[rowBytes - 1] | ~keep);
            }
        } else if (w.cmyk) {
            for (int x = 0; x < W; ++x) {
                const int B = line[3 * x], G = line[3 * x + 1], R = line[3 * x + 2];
                int m = std::max({R, G, B});
                const int k = 255 - m;
                if (m == 0) m = 1;
                row[4 * x] = std::uint8_t(255 - R * 255 / m);
                row[4 * x + 1] = std::uint8_t(255 - G * 255 / m);
                row[4 * x + 2] = std::uint8_t(255 - B * 255 / m);
                row[4 * x + 3] = std::uint8_t(k);
            }
        } else if (w.predictor) {
            int pr = 0, pg = 0, pb = 0;
            for (int x = 0; x < W; ++x) {
                const int B = line[3 * x], G = line[3 * x + 1], R = line[3 * x + 2];
                row[3 * x] = std::uint8_t(R - pr);
                row[3 * x + 1] = std::uint8_t(G - pg);
                row[3 * x + 2] = std::uint8_t(B - pb);
                pr = R, pg = G, pb = B;
            }
        } else {
            std::memcpy(row.data(), line, rowBytes);
            kit::SwapRedBlue(row.data(), W);
        }
        switch (w.compression) {
            case 2:
                CCITTHuffmanPutLine(row.data(), W, sink, faxAbort);
                break;
            case 3:
                if (w.twoD)
                    CCITTHuffmanPutLineG32D(row.data(), W, sink, pendingByte, pendingBits, reference, faxAbort);
                else
                    CCITTHuffmanPutLineG3(row.data(), W, sink, pendingByte, pendingBits, faxAbort);
                break;
            case 4:
                CCITTHuffmanPutLineG4(row.data(), W, sink, pendingByte, pendingBits, reference, faxAbort);
                break;
            case 5:
                (*w.lzw)(row.data(), int(rowBytes), sink, lzwState);
                break;
            case 32773:
                packed.clear();
                PackBitsRow(row.data(), rowBytes, packed);
                sink.Write(packed.data(), std::int64_t(packed.size()));
                break;
            default:
                sink.Write(row.data(), std::int64_t(rowBytes));
                break;
        }
    }
    // The closing calls: the fax writers' last bits, the LZW coder's flush.
    switch (w.compression) {
        case 3:
            if (w.twoD)
                CCITTHuffmanPutLineG32D(nullptr, 0, sink, pendingByte, pendingBits, reference, faxAbort);
            else
                CCITTHuffmanPutLineG3(nullptr, 0, sink, pendingByte, pendingBits, faxAbort);
            break;
        case 4:
            CCITTHuffmanPutLineG4(nullptr, 0, sink, pendingByte, pendingBits, reference, faxAbort);
            break;
        case 5:
            (*w.lzw)(nullptr, 0, sink, lzwState);
            break;
        default:
            break;
    }
    sink.Flush();
    if (faxAbort) abort = true;
    if (abort) {
        OXAbort(progress, "the TIFF image data could not be written");
        return false;
    }
    w.dataLength = sink.Written();
    return true;
}

}  // namespace

namespace {

// Writes one page at the end of what the stream holds (data, values,
// directory) and returns its directory's offset from `base`; 0 on failure.
std::uint32_t WritePage(TStream& s, std::int64_t base, bool be, std::uint32_t next, TBitmap& bitmap,
                        TIOParamsVals& params, TProgressRec& progress) {
    WriteSetup w;
    if (!Prepare(bitmap, params, progress, w)) return 0;
    const TBitmap& b = *w.src;
    const std::int64_t dataPos = s.GetPosition() - base;
    if (dataPos < 0 || dataPos > 0xFFFFFFFFll) {
        OXAbort(progress, "the TIFF data would lie beyond 4 GB");
        return 0;
    }
    if (!WriteData(s, w, progress)) return 0;
    if (s.GetPosition() - base > 0xFFFFFF00ll) {
        OXAbort(progress, "the TIFF page would end beyond 4 GB");
        return 0;
    }
    EntryList e(be);
    e.Long(tagImageWidth, std::uint32_t(b.Width()));
    e.Long(tagImageLength, std::uint32_t(b.Height()));
    if (w.bilevel)
        e.Short(tagBitsPerSample, {1});
    else if (w.cmyk)
        e.Short(tagBitsPerSample, {8, 8, 8, 8});
    else
        e.Short(tagBitsPerSample, {8, 8, 8});
    e.Short(tagCompression, {unsigned(w.compression)});
    e.Short(tagPhotometric, {w.bilevel ? (w.invert ? 0u : 1u) : (w.cmyk ? 5u : 2u)});
    e.Ascii(tagDocumentName, params.TIFF_DocumentName);
    e.Ascii(tagImageDescription, params.TIFF_ImageDescription);
    e.Long(tagStripOffsets, std::uint32_t(dataPos));
    e.Short(tagSamplesPerPixel, {w.bilevel ? 1u : (w.cmyk ? 4u : 3u)});
    e.Long(tagRowsPerStrip, std::uint32_t(b.Height()));
    e.Long(tagStripByteCounts, std::uint32_t(w.dataLength));
    if (w.predictor) e.Short(tagPredictor, {2});
    e.Rational(tagXResolution, std::uint32_t(std::max(params.DpiX, 0)), 1);
    e.Rational(tagYResolution, std::uint32_t(std::max(params.DpiY, 0)), 1);
    e.Ascii(tagPageName, params.TIFF_PageName);
    // Positions in inches, to four decimals.
    auto position = [&](std::uint16_t tag, int v) {
        if (v <= 0)
            e.Rational(tag, 0, 1);
        else if (v < 429496)
            e.Rational(tag, std::uint32_t(v) * 10000u, 10000u);
        else
            e.Rational(tag, std::uint32_t(v), 1);
    };
    position(tagXPosition, params.TIFF_XPos);
    position(tagYPosition, params.TIFF_YPos);
    if (w.compression == 3) e.Long(tagT4Options, w.twoD ? 1 : 0);
    e.Short(tagResolutionUnit, {2});
    if (params.TIFF_PageNumber != 0 || params.TIFF_PageCount != 0)
        e.Short(tagPageNumber, {unsigned(std::clamp(params.TIFF_PageNumber, 0, 65535)),
                                unsigned(std::clamp(params.TIFF_PageCount, 0, 65535))});
    const std::uint32_t ifd = e.Write(s, base, next, *progress.Aborting);
    if (!ifd) OXAbort(progress, "the TIFF directory could not be written");
    return ifd;
}

void Store32(std::uint8_t* p, std::uint32_t v, bool be) {
    if (be)
        kit::StoreBE32(p, v);
    else
        kit::StoreLE32(p, v);
}

int InsertPage(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::int64_t start = stream.GetPosition();
    Source src(stream, 0);
    std::uint32_t first = 0;
    std::string reason;
    if (!ReadHeader(src, first, &reason)) {
        OXAbort(progress, reason);
        return 0;
    }
    const std::vector<std::uint32_t> pages = WalkChain(src, first);
    const int count = int(pages.size());
    const int index = params.TIFF_ImageIndex;
    // The link that will lead to the new page, and the page it leads to now.
    std::uint64_t link = 4;
    std::uint32_t old = 0;
    if (index > 0 || (index < 0 && count > 0) || (count > 0 && index >= count)) {
        const int before = (index < 0 || index >= count) ? count - 1 : index - 1;
        std::uint8_t b[2];
        if (before >= 0) {
            if (!src.ReadAt(pages[std::size_t(before)], b, 2)) {
                OXAbort(progress, "the TIFF page directory is truncated");
                return 0;
            }
            link = std::uint64_t(pages[std::size_t(before)]) + 2 + std::uint64_t(src.U16(b)) * 12;
        }
        if (index >= 0 && index < count) old = pages[std::size_t(index)];
    } else if (count > 0) {
        old = pages[0];
    }
    stream.Seek(0, soEnd);
    const std::uint32_t ifd = WritePage(stream, src.Base(), src.be, old, bitmap, params, progress);
    if (!ifd) {
        stream.SetPosition(start);
        return 0;
    }
    std::uint8_t v[4];
    Store32(v, ifd, src.be);
    stream.SetPosition(src.Base() + std::int64_t(link));
    SafeStreamWrite(stream, *progress.Aborting, v, 4);
    if (OXAborting(progress)) {
        OXAbort(progress, "the TIFF page could not be linked into the file");
        return 0;
    }
    return count + 1;
}

}  // namespace

namespace {

int WriteNew(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace

int TIFFWriteStream(TStream& stream, bool insert, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    std::atomic<bool> localAbort{false};
    if (!progress.Aborting) progress.Aborting = &localAbort;
    // An application's LZW coder, or the stream, may raise: the write stops
    // with the reason instead.
    try {
        return insert ? InsertPage(stream, bitmap, params, progress) : WriteNew(stream, bitmap, params, progress);
    } catch (const std::exception& e) {
        OXAbort(progress, std::string("the TIFF data could not be written (") + e.what() + ")");
        return 0;
    }
}

namespace {

int WriteNew(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::int64_t start = stream.GetPosition();
    std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    SafeStreamWrite(stream, *progress.Aborting, header, 8);
    if (OXAborting(progress)) {
        OXAbort(progress, "the TIFF header could not be written");
        return 0;
    }
    // Offsets are positions in the stream.
    const std::uint32_t ifd = WritePage(stream, 0, false, 0, bitmap, params, progress);
    if (!ifd) return 0;
    const std::int64_t end = stream.GetPosition();
    kit::StoreLE32(header + 4, ifd);
    stream.SetPosition(start);
    SafeStreamWrite(stream, *progress.Aborting, header, 8);
    stream.SetPosition(end);
    if (OXAborting(progress)) {
        OXAbort(progress, "the TIFF header could not be written");
        return 0;
    }
    return 1;
}

}  // namespace

// ---- deleting ------------------------------------------------------------------------------

namespace {

// Tags whose values are offsets to data this rewrite does not follow (other
// directories, old-style JPEG data, free space): dropped from the pages kept,
// so nothing points into bytes the new file no longer holds.
bool DropsOnRewrite(std::uint16_t tag) {
    return tag == tagSubIFDs || tag == tagExifIFD || tag == tagGPSIFD || tag == tagInteropIFD ||
           tag == tagJPEGIFOffset || tag == tagJPEGIFByteCount || tag == tagFreeOffsets || tag == tagFreeByteCounts;
}

// Builds the file without page `index` into `out` (offsets from `outBase`,
// the position of out[0] relative to the offsets' base). False: damaged.
bool RebuildWithout(Source& src, const std::vector<std::uint32_t>& pages, int index, std::int64_t outBase,
                    std::vector<std::uint8_t>& out) {
    const bool be = src.be;
    auto put16 = [&](unsigned v) {
        std::uint8_t t[2];
        be ? kit::StoreBE16(t, v) : kit::StoreLE16(t, v);
        out.insert(out.end(), t, t + 2);
    };
    auto put32 = [&](std::uint32_t v) {
        std::uint8_t t[4];
        Store32(t, v, be);
        out.insert(out.end(), t, t + 4);
    };
    auto here = [&]() -> std::uint64_t { return std::uint64_t(outBase) + out.size(); };
    auto align = [&] {
        if (here() & 1) out.push_back(0);
    };
    out.clear();
    std::uint8_t h[4];
    if (!src.ReadAt(0, h, 4)) return false;
    out.insert(out.end(), h, h + 4);
    std::size_t link = out.size();
    put32(0);
    for (int i = 0; i < int(pages.size()); ++i) {
        if (i == index) continue;
        Ifd ifd;
        if (!ReadIfd(src, pages[std::size_t(i)], ifd)) return false;
        const bool tiled = ifd.Find(tagTileOffsets) != nullptr;
        const Entry* offE = ifd.Find(tiled ? tagTileOffsets : tagStripOffsets);
        const Entry* cntE = ifd.Find(tiled ? tagTileByteCounts : tagStripByteCounts);
        std::vector<std::uint64_t> offs, cnts;
        if (offE && (!cntE || !Values(src, *offE, offs) || !Values(src, *cntE, cnts) || cnts.size() < offs.size()))
            return false;
        // The image data, chunk by chunk.
        std::vector<std::uint32_t> newOffs(offs.size());
        for (std::size_t k = 0; k < offs.size(); ++k) {
            if (!src.Has(offs[k], cnts[k])) return false;
            align();
            if (here() > 0xFFFFFFFFull) return false;
            newOffs[k] = std::uint32_t(here());
            const std::size_t at = out.size();
            out.resize(at + std::size_t(cnts[k]));
            if (!src.ReadAt(offs[k], out.data() + at, cnts[k])) return false;
        }
        // The values that do not fit in their entries.
        std::vector<Entry> kept;
        std::vector<std::uint8_t> bytes;
        for (Entry e : ifd.entries) {
            if (DropsOnRewrite(e.tag) || TypeSize(e.type) == 0) continue;
            if (offE && e.tag == offE->tag) {
                e.type = tLONG;
                e.count = std::uint32_t(newOffs.size());
                if (newOffs.size() == 1) {
                    Store32(e.value, newOffs[0], be);
                } else {
                    align();
                    Store32(e.value, std::uint32_t(here()), be);
                    for (std::uint32_t o : newOffs) put32(o);
                }
            } else if (!e.Inline()) {
                if (!ValueBytes(src, e, bytes)) return false;
                align();
                Store32(e.value, std::uint32_t(here()), be);
                out.insert(out.end(), bytes.begin(), bytes.end());
            }
            kept.push_back(e);
        }
        align();
        if (here() > 0xFFFFFFF0ull) return false;
        const std::uint32_t at = std::uint32_t(here());
        put16(unsigned(kept.size()));
        for (const Entry& e : kept) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            out.insert(out.end(), e.value, e.value + 4);
        }
        Store32(&out[link], at, be);
        link = out.size();
        put32(0);
    }
    return true;
}

}  // namespace

int _DeleteTIFFImStream(TStream& stream, int index) {
    try {
        const std::int64_t start = stream.GetPosition();
        Source src(stream, 0);
        std::uint32_t first = 0;
        if (!ReadHeader(src, first, nullptr)) return 0;
        const std::vector<std::uint32_t> pages = WalkChain(src, first);
        const int count = int(pages.size());
        if (index < 0 || index >= count) return count;
        std::vector<std::uint8_t> out;
        if (!RebuildWithout(src, pages, index, start - src.Base(), out)) return -1;
        stream.SetPosition(start);
        stream.WriteBuffer(out.data(), std::int64_t(out.size()));
        stream.SetSize(start + std::int64_t(out.size()));
        return count;
    } catch (const std::exception&) {
        return -1;
    }
}

// ---- files -------------------------------------------------------------------------------

namespace {

bool CopyStream(TStream& from, TStream& to) {
    std::vector<std::uint8_t> buf(std::size_t(1) << 20);
    for (;;) {
        const std::int64_t n = from.Read(buf.data(), std::int64_t(buf.size()));
        if (n <= 0) return true;
        if (to.Write(buf.data(), n) != n) return false;
    }
}

}  // namespace

int _InsertTIFFIm(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    std::atomic<bool> localAbort{false};
    if (!progress.Aborting) progress.Aborting = &localAbort;
    int count = 0;
    try {
        TFileStream in(fileName, fmOpenRead);
        // The new file is the old one with the page added at its end; it
        // replaces the old one only when complete.
        const bool ok = OXSafeWriteFile(fileName, [&](TStream& out) {
            if (!CopyStream(in, out)) return false;
            out.SetPosition(0);
            count = TIFFWriteStream(out, true, bitmap, params, progress);
            return count > 0 && !OXAborting(progress);
        });
        if (!ok) {
            if (!OXAborting(progress)) OXAbort(progress, "\"" + fileName + "\" could not be replaced");
            return 0;
        }
    } catch (const std::exception& e) {
        OXAbort(progress, std::string("\"") + fileName + "\" could not be opened (" + e.what() + ")");
        return 0;
    }
    return count;
}

int _DeleteTIFFIm(const std::string& fileName, int index) {
    try {
        TMemoryStream m;
        m.LoadFromFile(fileName);
        m.SetPosition(0);
        const int count = _DeleteTIFFImStream(m, index);
        if (count <= 0 || index < 0 || index >= count) return count;
        const bool ok =
            OXSafeWriteFile(fileName, [&](TStream& out) { return out.Write(m.Memory(), m.GetSize()) == m.GetSize(); });
        return ok ? count : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

int _EnumTIFFIm(const std::string& fileName) {
    try {
        TFileStream f(fileName, fmOpenRead);
        return _EnumTIFFImStream(f);
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- format descriptor ---------------------------------------------------------------------

namespace {

// "II" or "MM" byte-order mark.
bool TryTIFF(const TOXProbe& p) {
    return p.StreamSize > 8 && ((p[0] == 0x49 && p[1] == 0x49) || (p[0] == 0x4D && p[1] == 0x4D));
}

void ReadTIFFDescriptor(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    int count = 0;
    ReadTIFF(b, s, count, &p, r, q.Preview, q.BlockSize);
}

void WriteTIFFDescriptor(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r) {
    TIFFWriteStream(s, false, b, p, r);
}

// The writer makes bilevel pages and 8-bit RGB or CMYK ones.
TOXSaveOptions TIFFSaveOptions(const std::string&) {
    TOXSaveOptions o;
    o.BitsAllowed = {1, 8};
    o.SamplesAllowed = {1, 3, 4};
    return o;
}

int TIFFImageCount(TStream& s, const TIOParamsVals&) { return _EnumTIFFImStream(s); }

}  // namespace

extern const TOXFormatDescriptor TIFFFormat;
const TOXFormatDescriptor TIFFFormat = {
    .FileType = ioTIFF,
    .Name = "TIFF",
    .FullName = "TIFF Bitmap",
    .RegistryExtensions = "TIF;TIFF",
    .LoadExtensions = "tif;tiff",
    .SaveExtensions = "tif;tiff",
    .Try = TryTIFF,
    .TryPrefix = 16,
    .Read = ReadTIFFDescriptor,
    .Write = WriteTIFFDescriptor,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
    .StreamHeader = "TIFF",
    .SaveOptions = TIFFSaveOptions,
    .ImageCount = TIFFImageCount,
};

}  // namespace ornel
