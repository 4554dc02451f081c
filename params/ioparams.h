// TIOParamsVals: everything that describes one image file beyond its pixels.
// The common geometry (bits per sample, samples per pixel, size, resolution,
// palette, format code, file name) and one group of fields per file format.
// Readers fill the common fields and their own group; writers read them to
// decide how to encode. The record can be stored in a versioned byte layout
// (the params stream) so that applications can keep encoding settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../core/iptc.h"
#include "../core/oxcore.h"
#include "../core/oxlists.h"
#include "../host/stream.h"
#include "../host/strings.h"
#include "lzwhooks.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// ---- file format codes ---------------------------------------------------------

using TIOFileType = std::int32_t;

constexpr TIOFileType ioUnknown = 0;
constexpr TIOFileType ioTIFF = 1;
constexpr TIOFileType ioGIF = 2;
constexpr TIOFileType ioJPEG = 3;
constexpr TIOFileType ioPCX = 4;
constexpr TIOFileType ioBMP = 5;
constexpr TIOFileType ioICO = 6;
constexpr TIOFileType ioCUR = 7;
constexpr TIOFileType ioPNG = 8;
constexpr TIOFileType ioWMF = 9;
constexpr TIOFileType ioEMF = 10;
constexpr TIOFileType ioTGA = 11;
constexpr TIOFileType ioPXM = 12;

// ---- per-format settings ---------------------------------------------------------
// Stored as one byte in the params stream. A byte loaded from a stream may lie
// outside the listed values; code that maps a value to something (a text, a
// table entry) checks the range first.

enum TIOTIFFCompression : std::uint8_t {
    ioTIFF_UNCOMPRESSED,
    ioTIFF_CCITT1D,
    ioTIFF_G3FAX1D,
    ioTIFF_G3FAX2D,
    ioTIFF_G4FAX,
    ioTIFF_LZW,
    ioTIFF_OLDJPEG,
    ioTIFF_JPEG,
    ioTIFF_PACKBITS,
};

enum TIOTIFFPhotometInterpret : std::uint8_t {
    ioTIFF_WHITEISZERO,
    ioTIFF_BLACKISZERO,
    ioTIFF_RGB,
    ioTIFF_RGBPALETTE,
    ioTIFF_TRANSPMASK,
    ioTIFF_CMYK,
    ioTIFF_YCBCR,
    ioTIFF_CIELAB,
};

enum TIOJPEGColorspace : std::uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };

enum TIOJPEGDctMethod : std::uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };

enum TIOJPEGScale : std::uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };

enum TIOPCXCompression : std::uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };

enum TIOBMPVersion : std::uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };

enum TIOBMPCompression : std::uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };

enum TIOPNGFilter : std::uint8_t { ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH };

// What a parameter record asks of its owner (the I/O component) when it sets
// its defaults: the current image size and the attached view's resolution.
class TIOParamsOwner {
public:
    virtual ~TIOParamsOwner() = default;
    virtual bool HasImage() const = 0;
    virtual int GetImageWidth() const = 0;
    virtual int GetImageHeight() const = 0;
    virtual bool HasView() const = 0;
    virtual int GetDpiX() const = 0;
    virtual int GetDpiY() const = 0;
};

// Version written by SaveToStream; LoadFromStream reads versions 0 to this.
constexpr std::int32_t kIOParamsStreamVersion = 5;

class TIOParamsVals {
public:
    // Stores the owner (may be null) and sets the defaults.
    explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    TIOParamsOwner* Owner() const { return owner_; }

    // Resets every field to its default: size and resolution from the owner
    // when it has an image / a view (else unchanged), the LZW hooks from the
    // globals, the date to today at 0:00, the palette and the lists cleared.
    void SetDefaultParams();
    // Copies every field except the owner, lists and palette item by item.
    void Assign(const TIOParamsVals& source);

    // Writes the params stream (always the current version).
    void SaveToStream(TStream& stream) const;
    // Reads a params stream of version 0 to 5. Fields an older version lacks
    // keep their values. Returns false, leaving the record unchanged, when the
    // version is unknown or the stream ends before the last element (or a
    // count or length in it passes the end).
    bool LoadFromStream(TStream& stream);
    // Creates (or truncates) the file and writes the params stream. File
    // errors raise the host stream exceptions.
    void SaveToFile(const std::string& name) const;
    // Opens the file read-only and reads the params stream; as LoadFromStream.
    bool LoadFromFile(const std::string& name);

    // A text describing the format for dialogs: the registered name of
    // FileType, its first extension in upper case in parentheses, and a suffix
    // naming the format's settings (" LZW", " Interlaced", ...).
    std::string GetFileTypeStr() const;

    // Number of palette entries (the size of ColorMap).
    int ColorMapCount() const { return int(ColorMap.size()); }
    // Resizes the palette to `count` entries (black where new); none when count ≤ 0.
    void SetColorMapCount(int count);

    // ---- common fields -----------------------------------------------------------
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
    int Width = 0;
    int Height = 0;
    int DpiX = 0;
    int DpiY = 0;
    TIOFileType FileType = ioUnknown;

    // ---- TIFF ----------------------------------------------------------------------
    TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
    int TIFF_ImageIndex = 0;
    TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
    int TIFF_PlanarConf = 1;
    int TIFF_XPos = 0;
    int TIFF_YPos = 0;
    std::string TIFF_DocumentName;
    std::string TIFF_ImageDescription;
    std::string TIFF_PageName;
    int TIFF_PageNumber = 0;
    int TIFF_PageCount = 0;
    TTIFFLZWDecompFunc TIFF_LZWDecompFunc;
    TTIFFLZWCompFunc TIFF_LZWCompFunc;

    // ---- GIF -----------------------------------------------------------------------
    std::string GIF_Version = "GIF89a";
    int GIF_ImageIndex = 0;
    int GIF_XPos = 0;
    int GIF_YPos = 0;
    int GIF_DelayTime = 0;
    bool GIF_FlagTranspColor = false;
    TRGB GIF_TranspColor{};
    bool GIF_Interlaced = false;
    int GIF_WinWidth = 0;
    int GIF_WinHeight = 0;
    TRGB GIF_Background{};
    int GIF_Ratio = 0;
    TGIFLZWDecompFunc GIF_LZWDecompFunc;
    TGIFLZWCompFunc GIF_LZWCompFunc;

    // ---- JPEG ----------------------------------------------------------------------
    TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
    int JPEG_Quality = 50;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    bool JPEG_OptimalHuffman = false;
    int JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    TOXMarkerList JPEG_MarkerList;

    // ---- PCX, BMP ------------------------------------------------------------------
    int PCX_Version = 5;
    TIOPCXCompression PCX_Compression = ioPCX_RLE;
    TIOBMPVersion BMP_Version = ioBMP_BM3;
    TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
    // The info-header size of the BMP file read last (40 version 3, 108
    // version 4, 124 version 5 …; 0 when unknown). Describes the file only:
    // the writer follows BMP_Version, and the params stream does not keep it.
    int BMP_HeaderSize = 0;

    // ---- ICO, CUR ------------------------------------------------------------------
    int ICO_ImageIndex = 0;
    TRGB ICO_Background{255, 255, 255};
    int CUR_ImageIndex = 0;
    int CUR_XHotSpot = 0;
    int CUR_YHotSpot = 0;
    TRGB CUR_Background{255, 255, 255};

    // ---- PNG -----------------------------------------------------------------------
    bool PNG_Interlaced = false;
    TRGB PNG_Background{};
    TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
    int PNG_Compression = 5;

    // ---- TGA -----------------------------------------------------------------------
    int TGA_XPos = 0;
    int TGA_YPos = 0;
    bool TGA_Compressed = true;
    std::string TGA_Descriptor;
    std::string TGA_Author;
    double TGA_Date = 0;  // days since 1899-12-30
    std::string TGA_ImageName;
    TRGB TGA_Background{};
    double TGA_AspectRatio = 1.0;
    double TGA_Gamma = 2.2;
    bool TGA_GrayLevel = false;

    // ---- metadata and the rest -------------------------------------------------------
    TOXIPTCInfoList IPTC_Info;
    TStringList PXM_Comments;
    std::string FileName;
    std::vector<TRGB> ColorMap;  // palette of the file as read; empty when none
    int GIF_ImageCount = 0;
    int TIFF_ImageCount = 0;

private:
    TIOParamsOwner* owner_ = nullptr;
};

// Today at 0:00 local time, as days since 1899-12-30.
double OXTodayDate();

}  // namespace ornel
ORNEL_PUBLIC_END
