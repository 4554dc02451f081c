// TIFF files: reading one page (both byte orders, strips and tiles, chunky
// and planar, bilevel, grey, palette, RGB, CMYK, YCbCr and CIELAB;
// uncompressed, CCITT fax, LZW, PackBits, Deflate and JPEG), writing a
// one-page little-endian file (one strip per plane, chunky or planar;
// JPEG pages in strips of up to 4096 rows), and editing multi-page files
// (inserting, deleting and counting pages).
//
// Offsets in a TIFF are positions in its stream: a file starts at position 0.
// A TIFF after a 12-byte stream header keeps the offsets it was written with
// (positions from the start of the stream, header included); the reader
// accepts both these and offsets counted from the TIFF's own first byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../core/oxcore.h"
#include "../../host/bitmap.h"
#include "../../host/stream.h"
#include "../../params/ioparams.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Reads page params.TIFF_ImageIndex of the TIFF at the stream's position and
// counts the pages (`imageCount` and TIFF_ImageCount). With `preview` only
// the parameters are filled. An index past the last page reads nothing and
// does not abort. Pages the reader cannot decode (a compression or a sample
// layout it does not know) fill the parameters, then abort with the reason.
void TIFFReadStream(TBitmap& bitmap, TStream& stream, int& imageCount, TIOParamsVals& params, TProgressRec& progress,
                    bool preview);
// Without `insert`, writes a one-page TIFF at the stream's position and
// returns 1. With `insert`, adds the bitmap as page params.TIFF_ImageIndex
// (past the last page, or negative: appended) to the TIFF in the stream and
// returns the new page count; the new page is written at the end of the
// stream and linked into the chain only once it is complete. 0 with the abort
// flag set on failure.
int TIFFWriteStream(TStream& stream, bool insert, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
// The number of pages of the TIFF at the stream's position (0: not a TIFF).
int _EnumTIFFImStream(TStream& stream);
// Removes page `index` and rewrites the stream from its position; returns the
// number of pages the file had (the removed one included). 0: not a TIFF;
// −1: the file is damaged and was left as it was.
int _DeleteTIFFImStream(TStream& stream, int index);

// The same operations on files. Edits write a new file beside the original
// and rename it over the original only when the new one is complete.
int _InsertTIFFIm(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);
int _DeleteTIFFIm(const std::string& fileName, int index);
int _EnumTIFFIm(const std::string& fileName);

// What one page of a TIFF holds, read without decoding its pixels.
struct TTIFFPageInfo {
    int Width = 0, Height = 0;
    int BitsPerSample = 0, SamplesPerPixel = 0;
    int Photometric = -1;  // the file's value; −1 when the tag is missing
    int Compression = 1;   // the file's value
    int Planar = 1;
    bool Tiled = false;
    int FillOrder = 1;
    int Predictor = 1;
    std::int64_t T4Options = 0;
    // The Orientation tag (274): 1 to 8 as the TIFF and EXIF standards
    // number them (1 upright, 6 to be turned a quarter clockwise, …); 0 when
    // the page has none or its value is outside 1–8.
    int Orientation = 0;
};
struct TTIFFFileInfo {
    bool BigEndian = false;
    std::vector<TTIFFPageInfo> Pages;
};
// Walks the TIFF at the stream's position; false when it is not a TIFF.
bool TIFFReadInfo(TStream& stream, TTIFFFileInfo& info);
// The EXIF orientation of a JPEG's APP1 segment (its payload, starting with
// "Exif\0\0" and a TIFF header): the Orientation tag of the first directory,
// read with the TIFF directory reader; 0 when the payload is not EXIF, has
// no such tag or a value outside 1–8.
int TIFFExifOrientation(const void* app1, std::size_t length);
// Names of the file values: "LZW", "CCITT G4", "Deflate" …; "BlackIsZero", "RGB" …
std::string TIFFCompressionName(int compression);
std::string TIFFPhotometricName(int photometric);

}  // namespace ornel
ORNEL_PUBLIC_END
