// The structure of a TIFF, shared by the reader, the writer and the page
// editors: tag, type and compression numbers, the stream as random-access
// bytes, directories and their entries, the header and the directory chain.
//
// Entry values of four bytes or fewer live in the entry itself, longer ones
// at the offset the entry holds. Every offset and count is checked against
// the bytes present before anything is read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "host/stream.h"

namespace ornel::tiff {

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
    tagYCbCrCoefficients = 529,
    tagYCbCrSubSampling = 530,
    tagReferenceBlackWhite = 532,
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

// Bytes of one value of an entry type (0: a type this reader does not know).
int TypeSize(int type);

// Pages a chain may hold before the walk stops: far beyond real files, and it
// bounds the work a looping or endless chain can cause.
constexpr int MaxPages = 65536;
// Largest sample count a page may declare.
constexpr int MaxSamples = 16;

// Compression numbers a page's Compression tag holds.
enum : int {
    compNone = 1,
    compCCITTHuffman = 2,  // Modified Huffman, each row from a byte boundary
    compCCITTT4 = 3,       // T.4, one- or two-dimensional
    compCCITTT6 = 4,       // T.6 (G4)
    compLZW = 5,
    compOldJPEG = 6,
    compJPEG = 7,
    compDeflate = 8,
    compPackBits = 32773,
    compDeflateOld = 32946,  // the number Deflate had before it was registered
};

// Photometric interpretations: how a page's samples are read as colours.
enum : int {
    photoWhiteIsZero = 0,
    photoBlackIsZero = 1,
    photoRGB = 2,
    photoPalette = 3,
    photoMask = 4,
    photoSeparated = 5,  // CMYK
    photoYCbCr = 6,
    photoCIELab = 8,
};

// Whether a compression is one of the fax codings (2, 3, 4).
inline bool IsFaxCompression(int c) { return c >= compCCITTHuffman && c <= compCCITTT6; }

// The byte-order mark and version 42 that open a TIFF: 'II' little-endian, 'MM' big-endian.
constexpr int ClassicVersion = 42;
constexpr int BigTIFFVersion = 43;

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
    // Where the bytes the source may read end, as a stream position.
    std::int64_t End() const { return end_; }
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
bool ReadIfd(Source& src, std::uint32_t off, Ifd& ifd);
// The bytes of an entry's value in file order; false when they lie outside the data.
bool ValueBytes(Source& src, const Entry& e, std::vector<std::uint8_t>& out);
// Integer values of an entry (BYTE, SHORT, LONG and their signed forms, IFD).
bool Values(Source& src, const Entry& e, std::vector<std::uint64_t>& out);
bool Value(Source& src, const Ifd& ifd, std::uint16_t tag, std::uint64_t& v);
// A RATIONAL value (numerator / denominator; a zero denominator counts as 1),
// or a SHORT or LONG one.
bool Rational(Source& src, const Ifd& ifd, std::uint16_t tag, double& v);
// A string tag without its terminating zero bytes.
std::string Text(Source& src, const Ifd& ifd, std::uint16_t tag);

// What the first eight bytes of a TIFF say: the byte order and the first
// directory's offset. Changes nothing; false with the reason when the bytes
// are not a TIFF this reader takes.
struct Header {
    bool bigEndian = false;
    std::uint32_t first = 0;
};
bool CheckHeader(const std::uint8_t* h, std::size_t length, Header& out, std::string* reason);
// Reads and checks the header at the source's start and sets up the source:
// its byte order, and its base. Offsets are positions in the stream, as the
// writer makes them; for a TIFF that does not start the stream, offsets
// counted from its own first byte are taken when positions in the stream
// find no page.
bool ReadHeader(Source& src, std::uint32_t& first, std::string* reason);
// The directory offsets of the chain, in order. The walk ends at a zero
// offset, at a directory that does not fit in the data, and at an offset met
// before (a chain that loops).
std::vector<std::uint32_t> WalkChain(Source& src, std::uint32_t first);

}  // namespace ornel::tiff
