// The codec kit's contract: one descriptor per file format, declared in the
// codec's own file, and the helpers every reader shares (checked sizes,
// the row order of the target, probes for content tests).
//
// The I/O component, the format registry's built-in records, content
// detection, the command-line tool and the test and fuzz harnesses all read
// the descriptors; a format is one codec file plus one line in formats.def.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/oxcore.h"
#include "host/bitmap.h"
#include "host/color.h"
#include "host/stream.h"
#include "params/ioparams.h"

namespace ornel {

// Where each image of a multi-image stream (GIF frames, TIFF pages, icons of
// an ICO or CUR file) starts, found in one pass over the stream. A reader
// given the table goes straight to the image it is asked for instead of
// walking the images before it, so reading every image of an n-image file
// costs n reads, not n²/2 walks.
struct TOXFrameTable {
    // The format the table was built for.
    TIOFileType FileType = ioUnknown;
    // Where image i starts, relative to the stream position the table was
    // built at; what the offset points at is the format's own business (GIF:
    // the first block after the previous image, so the frame's extensions
    // are read with it; TIFF: the page's directory; icons: the directory entry).
    std::vector<std::int64_t> Starts;
    int Count() const { return int(Starts.size()); }
};

// How a reader is asked to read.
struct TOXReadRequest {
    // Fill the parameter record only; the bitmap is left alone.
    bool Preview = false;
    // Bytes the image may use from the stream's position (0 = to the end of the stream).
    std::int64_t BlockSize = 0;
    // Which image of a multi-image stream to read (page, frame or icon,
    // from 0); formats that hold one image ignore it. The I/O component sets
    // it from the record's documented index fields (TIFF_ImageIndex,
    // GIF_ImageIndex, ICO_ImageIndex, CUR_ImageIndex) or from an explicit index.
    int Index = 0;
    // The stream's frame table (built by the descriptor's FrameTable over the
    // same stream, at the same position), or null: the reader finds the image itself.
    const TOXFrameTable* Frames = nullptr;
};

// The first bytes of a stream, for content tests: tests never read the
// stream itself, so detection costs the same on any input.
struct TOXProbe {
    const std::uint8_t* Data = nullptr;
    std::size_t Length = 0;
    // Bytes from the test position to the end of the stream (at least Length).
    std::int64_t StreamSize = 0;
    // Byte i of the prefix, or 0 past its end.
    std::uint8_t operator[](std::size_t i) const { return i < Length ? Data[i] : 0; }
};

using TOXCodecTry = bool (*)(const TOXProbe& probe);
using TOXCodecRead = void (*)(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                              const TOXReadRequest& request);
using TOXCodecWrite = void (*)(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

enum TOXFormatFlag : unsigned {
    // A load from a file passes the file's resolution to an attached view.
    oxffViewDpiOnFileLoad = 1,
    // A load from a stream does too.
    oxffViewDpiOnStreamLoad = 2,
    // A file load tells the reader the file's size as its block.
    oxffBlockIsFileSize = 4,
    // Stream loads accept the stream header even when StreamHeaders is off,
    // and read the data as plain when there is none.
    oxffStreamHeaderOptional = 8,
};

// How a format is written from a given extension.
struct TOXSaveOptions {
    // The depth the extension names (".pbm": 1 and 1); 0 leaves it to the image.
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    // The image is made 24-bit before writing (a grey map from a 1-bit image).
    bool From24Bit = false;
    // Values of BitsPerSample and SamplesPerPixel the writer produces (empty: any).
    std::vector<int> BitsAllowed, SamplesAllowed;
};

struct TOXFormatDescriptor {
    TIOFileType FileType = ioUnknown;
    // Short name for messages ("BMP", "PNG").
    const char* Name = "";
    // The registry's full name and its ";"-separated extensions.
    const char* FullName = "";
    const char* RegistryExtensions = "";
    // Lower-case extensions, ";"-separated, that LoadFromFile and SaveToFile
    // send to this format without asking the registry.
    const char* LoadExtensions = "";
    const char* SaveExtensions = "";
    // Content test on the stream's first bytes (null: not detectable).
    TOXCodecTry Try = nullptr;
    // How many first bytes the content test may look at.
    std::size_t TryPrefix = 4096;
    TOXCodecRead Read = nullptr;
    TOXCodecWrite Write = nullptr;
    unsigned Flags = 0;
    // The 12-byte stream header of this format ("JFIF", "PCX2", "TIFF"): a
    // 4-character signature, 4 zero bytes and the 32-bit little-endian length
    // of the image, written before images in streams when the I/O component's
    // StreamHeaders is set. Null: the format has none.
    const char* StreamHeader = nullptr;
    // An older 4-byte header whose first three characters are this text (the
    // old "PCX" one): skipped, and the image runs to the end of the stream.
    const char* OldStreamHeader = nullptr;
    // What writing to a file of this extension (lower case, no dot) means:
    // the depth the extension names, if any, and the values the writer can
    // produce. Null: the writer takes any record.
    TOXSaveOptions (*SaveOptions)(const std::string& lowerExt) = nullptr;
    // The I/O component's background around a load: `BeforeLoad` may take
    // the component's background into the record (fromFile: a file load);
    // `BackgroundAfterLoad` returns true with the colour the component's
    // background becomes after a successful load. Null: neither.
    void (*BeforeLoad)(TIOParamsVals& params, TColor background, bool fromFile) = nullptr;
    bool (*BackgroundAfterLoad)(const TIOParamsVals& params, TColor& background) = nullptr;
    // Number of images in the stream (its parameters already read); null for
    // formats that hold one image.
    int (*ImageCount)(TStream& stream, const TIOParamsVals& params) = nullptr;
    // Builds the frame table of the stream at its position in one pass and
    // puts the position back; false when the stream is not readable as this
    // format (the table is then empty and readers walk as without one). Null
    // for formats that hold one image.
    bool (*FrameTable)(TStream& stream, TOXFrameTable& table) = nullptr;
};

// Save options of writers that produce 1-, 4- and 8-bit palette files and
// 24-bit colour (BMP, PCX, TGA).
TOXSaveOptions OXPaletteOrColourSaveOptions(const std::string& lowerExt);

// Every built-in format, in the registry's listing order.
const std::vector<const TOXFormatDescriptor*>& OXFormatDescriptors();
// The descriptor of a built-in code, or null.
const TOXFormatDescriptor* OXFormatDescriptorOf(TIOFileType fileType);
// The format LoadFromFile / SaveToFile give a lower-case extension (no dot), or null.
const TOXFormatDescriptor* OXFormatForLoadExtension(const std::string& lowerExt);
const TOXFormatDescriptor* OXFormatForSaveExtension(const std::string& lowerExt);
// The built-in content tests in detection order (each once), for FindStreamFormat.
struct TOXDetectStep {
    const TOXFormatDescriptor* Format;
    // A stream header ("JFIF", "PCX2", "TIFF", the old "PCX") instead of the
    // format's own content test: the first bytes as a text of at most
    // `HeaderTextMax` characters, with more than `MinSize` bytes present.
    const char* HeaderText;
    int HeaderTextMax;
    std::int64_t MinSize;
};
const std::vector<TOXDetectStep>& OXDetectionOrder();
// Bytes FindStreamFormat reads for the built-in tests (the largest TryPrefix).
std::size_t OXDetectionPrefix();
// Whether a test step matches the probe.
bool OXDetectStepMatches(const TOXDetectStep& step, const TOXProbe& probe);
// Reads up to `prefix` bytes at the stream's position for a content test and
// puts the position back; the probe points into `buffer`.
TOXProbe OXReadProbe(TStream& stream, std::vector<std::uint8_t>& buffer, std::size_t prefix);

namespace kit {

// The record's documented index field for a multi-image format
// (TIFF_ImageIndex, GIF_ImageIndex, ICO_ImageIndex, CUR_ImageIndex), or 0.
inline int ImageIndexField(const TIOParamsVals& params, TIOFileType fileType) {
    switch (fileType) {
        case ioTIFF: return params.TIFF_ImageIndex;
        case ioGIF: return params.GIF_ImageIndex;
        case ioICO: return params.ICO_ImageIndex;
        case ioCUR: return params.CUR_ImageIndex;
        default: return 0;
    }
}

// Checks a declared image size before anything is allocated: positive sides,
// the process-wide pixel limit, 64-bit arithmetic. Aborts with a reason
// naming the format, the size and the limit; false then.
bool CheckImageSize(TProgressRec& progress, const char* format, std::int64_t width, std::int64_t height, int bits);
// Checks that `need` bytes are present (`have`); aborts with "the FORMAT
// WHAT are truncated (HAVE of NEED bytes present)" otherwise.
bool CheckBytes(TProgressRec& progress, const char* format, const char* what, std::int64_t need, std::int64_t have);

// Rows of a target bitmap in the order a file stores them: file row k lands
// in bitmap row k (top-down files) or Height − 1 − k (bottom-up files).
class RowTarget {
public:
    RowTarget(TBitmap& bitmap, bool fileIsBottomUp) : b_(bitmap), bottomUp_(fileIsBottomUp) {}
    std::uint8_t* Row(int fileRow) const { return b_.ScanLine(bottomUp_ ? b_.Height() - 1 - fileRow : fileRow); }
    int Rows() const { return b_.Height(); }

private:
    TBitmap& b_;
    bool bottomUp_;
};

}  // namespace kit
}  // namespace ornel
