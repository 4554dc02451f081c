// TIFF files: the descriptor, reading one page (by index, or straight from
// a frame table of the pages' directories), the page count, the page
// information without decoding, and the names of compressions and
// photometric values.
//
// The folder holds the rest, one job per file: directory.cpp (header,
// directories, entry values, the chain), page.cpp (page tags, checks and the
// page reader), decoders.cpp (chunk decoders by compression), writer.cpp
// (the writer) and edit.cpp (inserting and deleting pages); ccitt.cpp and
// lzw.cpp are the fax and LZW coders.
#include <cstring>
#include <exception>
#include "codecs/tiff/tiff.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "codecs/kit/codec.h"
#include "codecs/tiff/directory_internal.h"
#include "codecs/tiff/page_internal.h"
#include "params/lzwhooks.h"

namespace ornel {

using namespace tiff;

// ---- reading ---------------------------------------------------------------------------------

namespace {

// The directory offset of page `index` from a frame table: when the table is
// of this format, holds the page and was built over the bytes this read may
// use (the whole stream), and the offset fits. False otherwise (the reader
// walks the chain).
bool TableDirectory(const TOXFrameTable* table, int index, const Source& src, TStream& stream, std::uint32_t& off) {
    if (!table || table->FileType != ioTIFF || index < 0 || index >= table->Count()) return false;
    if (src.End() != stream.GetSize()) return false;
    const std::int64_t at = table->Starts[std::size_t(index)] + src.Start() - src.Base();
    if (at < 8 || at > 0xFFFFFFFFll) return false;
    off = std::uint32_t(at);
    return true;
}

// Reads page `index` (counting the pages first), or only counts them when
// `params` is null. A frame table that holds the page gives its directory
// and the count without walking the chain.
void ReadTIFF(TBitmap& bitmap, TStream& stream, int& imageCount, TIOParamsVals* params, TProgressRec& progress,
              bool preview, std::int64_t blockSize, int index, const TOXFrameTable* table) {
    imageCount = 0;
    Source src(stream, blockSize);
    std::uint32_t first = 0;
    std::string reason;
    if (!ReadHeader(src, first, &reason)) {
        if (params) OXAbort(progress, reason);
        return;
    }
    std::uint32_t directory = 0;
    if (params && TableDirectory(table, index, src, stream, directory)) {
        imageCount = table->Count();
    } else {
        const std::vector<std::uint32_t> pages = WalkChain(src, first);
        imageCount = int(pages.size());
        if (index >= 0 && index < imageCount) directory = pages[std::size_t(index)];
    }
    if (!params) return;
    params->TIFF_ImageCount = imageCount;
    if (index < 0 || index >= imageCount) {
        if (imageCount == 0) OXAbort(progress, "the TIFF file has no readable page");
        return;
    }
    Ifd ifd;
    if (!ReadIfd(src, directory, ifd)) {
        OXAbort(progress, "the TIFF page directory is truncated");
        return;
    }
    Page p;
    ReadPage(src, ifd, p);
    FillParams(p, *params, imageCount);
    if (p.compression == compLZW && !params->TIFF_LZWDecompFunc && !DefTIFF_LZWDECOMPFUNC && !preview) {
        OXAbort(progress, "no TIFF LZW decoder is installed");
        return;
    }
    if (preview) return;
    ReadPageImage(src, p, bitmap, *params, progress);
}

}  // namespace

void TIFFReadStream(TBitmap& bitmap, TStream& stream, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
                    bool preview) {
    ReadTIFF(bitmap, stream, imageCount, &params, progress, preview, 0, params.TIFF_ImageIndex, nullptr);
}

int _EnumTIFFImStream(TStream& stream) {
    try {
        TBitmap none;
        TProgressRec rec;
        int count = 0;
        ReadTIFF(none, stream, count, nullptr, rec, true, 0, 0, nullptr);
        return count;
    } catch (const std::exception&) {
        return 0;
    }
}

namespace {
constexpr std::uint16_t kTagOrientation = 274;
}  // namespace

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
        std::uint64_t orientation = 0;
        if (Value(src, ifd, kTagOrientation, orientation) && orientation >= 1 && orientation <= 8)
            pi.Orientation = int(orientation);
        info.Pages.push_back(pi);
    }
    return true;
}

int TIFFExifOrientation(const void* app1, std::size_t length) {
    static const char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!app1 || length < sizeof kExif + 8 || std::memcmp(app1, kExif, sizeof kExif) != 0) return 0;
    TMemoryStream s;
    s.Write(static_cast<const std::uint8_t*>(app1) + sizeof kExif, std::int64_t(length - sizeof kExif));
    s.SetPosition(0);
    TTIFFFileInfo info;
    try {
        if (!TIFFReadInfo(s, info) || info.Pages.empty()) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    return info.Pages.front().Orientation;
}

std::string TIFFCompressionName(int c) {
    switch (c) {
        case compNone:
            return "none";
        case compCCITTHuffman:
            return "CCITT modified Huffman";
        case compCCITTT4:
            return "CCITT G3";
        case compCCITTT6:
            return "CCITT G4";
        case compLZW:
            return "LZW";
        case compOldJPEG:
            return "old-style JPEG";
        case compJPEG:
            return "JPEG";
        case compDeflate:
        case compDeflateOld:
            return "Deflate";
        case compPackBits:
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

// ---- format descriptor ---------------------------------------------------------------------

namespace {

// "II" or "MM" byte-order mark.
bool TryTIFF(const TOXProbe& p) {
    return p.StreamSize > 8 && ((p[0] == 0x49 && p[1] == 0x49) || (p[0] == 0x4D && p[1] == 0x4D));
}

void ReadTIFFDescriptor(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    int count = 0;
    ReadTIFF(b, s, count, &p, r, q.Preview, q.BlockSize, q.Index, q.Frames);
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

// The table of the pages' directories, in one walk of the chain; the stream
// is put back. Starts are counted from the stream position the table is
// built at, whichever base the file's offsets use.
bool TIFFFrameTable(TStream& s, TOXFrameTable& table) {
    table = TOXFrameTable{};
    const std::int64_t position = s.GetPosition();
    bool ok = false;
    try {
        Source src(s, 0);
        std::uint32_t first = 0;
        if (ReadHeader(src, first, nullptr)) {
            ok = true;
            table.FileType = ioTIFF;
            for (std::uint32_t off : WalkChain(src, first))
                table.Starts.push_back(src.Base() + std::int64_t(off) - src.Start());
        }
    } catch (const std::exception&) {
        table = TOXFrameTable{};
        ok = false;
    }
    s.SetPosition(position);
    return ok;
}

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
    .FrameTable = TIFFFrameTable,
};

}  // namespace ornel
