// The I/O parameter record: defaults, copying, the params stream and the
// format description shown by dialogs.
#include "params/ioparams.h"

#include <cctype>
#include <chrono>
#include <ctime>


namespace ornel {

// Takes the local calendar date only, so the result is a whole number of days with no time-of-day
// fraction; for example 1900-01-01 gives 2, since the epoch is 1899-12-30.
double OXTodayDate() {
    using namespace std::chrono;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 before building the date.
    const sys_days today{year{local.tm_year + 1900} / month{unsigned(local.tm_mon + 1)} / day{unsigned(local.tm_mday)}};
    const sys_days epoch{year{1899} / December / day{30}};
    return double((today - epoch).count());
}

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) { SetDefaultParams(); }

// Growing keeps the existing entries and shrinking drops the tail; a negative count is treated
// like zero.
void TIOParamsVals::SetColorMapCount(int count) {
    if (count <= 0)
        ColorMap.clear();
    else
        ColorMap.resize(std::size_t(count));
}

// Also run by the constructor; with a null owner, Width, Height, DpiX and DpiY keep their current
// values (the member initialisers at construction, zero in the header).
void TIOParamsVals::SetDefaultParams() {
    constexpr TRGB black{0, 0, 0};
    constexpr TRGB white{255, 255, 255};

    ColorMap.clear();
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    // Size and resolution come from separate owner queries, so an owner with an image but no view
    // sets the size and leaves the resolution unchanged.
    if (owner_ != nullptr && owner_->HasImage()) {
        Width = owner_->GetImageWidth();
        Height = owner_->GetImageHeight();
    }
    if (owner_ != nullptr && owner_->HasView()) {
        DpiX = owner_->GetDpiX();
        DpiY = owner_->GetDpiY();
    }
    FileType = ioUnknown;

    TIFF_Compression = ioTIFF_UNCOMPRESSED;
    TIFF_ImageIndex = 0;
    TIFF_PhotometInterpret = ioTIFF_RGB;
    TIFF_PlanarConf = 1;
    TIFF_XPos = 0;
    TIFF_YPos = 0;
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TIFF_PageNumber = 0;
    TIFF_PageCount = 0;
    TIFF_LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
    TIFF_LZWCompFunc = DefTIFF_LZWCOMPFUNC;

    GIF_Version = "GIF89a";
    GIF_ImageIndex = 0;
    GIF_XPos = 0;
    GIF_YPos = 0;
    GIF_DelayTime = 0;
    GIF_FlagTranspColor = false;
    GIF_TranspColor = black;
    GIF_Interlaced = false;
    GIF_WinWidth = 0;
    GIF_WinHeight = 0;
    GIF_Background = black;
    GIF_Ratio = 0;
    GIF_LZWDecompFunc = DefGIF_LZWDECOMPFUNC;
    GIF_LZWCompFunc = DefGIF_LZWCOMPFUNC;

    JPEG_ColorSpace = ioJPEG_YCbCr;
    JPEG_Quality = 50;
    JPEG_DCTMethod = ioJPEG_ISLOW;
    JPEG_OptimalHuffman = false;
    JPEG_Smooth = 0;
    JPEG_Progressive = false;
    JPEG_Scale = ioJPEG_FULLSIZE;
    JPEG_MarkerList.Clear();

    PCX_Version = 5;
    PCX_Compression = ioPCX_RLE;
    BMP_Version = ioBMP_BM3;
    BMP_Compression = ioBMP_UNCOMPRESSED;
    BMP_HeaderSize = 0;

    ICO_ImageIndex = 0;
    ICO_Background = white;
    CUR_ImageIndex = 0;
    CUR_XHotSpot = 0;
    CUR_YHotSpot = 0;
    CUR_Background = white;

    PNG_Interlaced = false;
    PNG_Background = black;
    PNG_Filter = ioPNG_FILTER_NONE;
    PNG_Compression = 5;

    TGA_XPos = 0;
    TGA_YPos = 0;
    TGA_Compressed = true;
    TGA_Descriptor.clear();
    TGA_Author.clear();
    // The date is read from the clock each time the defaults are set, not fixed at construction.
    TGA_Date = OXTodayDate();
    TGA_ImageName.clear();
    TGA_Background = black;
    TGA_AspectRatio = 1.0;
    TGA_Gamma = 2.2;
    TGA_GrayLevel = false;

    IPTC_Info.Clear();
    PXM_Comments.Clear();
    FileName.clear();
    GIF_ImageCount = 0;
    TIFF_ImageCount = 0;
}

// The owner pointer is not copied, so the record keeps its own owner; a self-copy returns at once
// because the lists' Assign would otherwise read from themselves.
void TIOParamsVals::Assign(const TIOParamsVals& s) {
    if (&s == this) return;

    BitsPerSample = s.BitsPerSample;
    SamplesPerPixel = s.SamplesPerPixel;
    Width = s.Width;
    Height = s.Height;
    DpiX = s.DpiX;
    DpiY = s.DpiY;
    FileType = s.FileType;

    TIFF_Compression = s.TIFF_Compression;
    TIFF_ImageIndex = s.TIFF_ImageIndex;
    TIFF_PhotometInterpret = s.TIFF_PhotometInterpret;
    TIFF_PlanarConf = s.TIFF_PlanarConf;
    TIFF_XPos = s.TIFF_XPos;
    TIFF_YPos = s.TIFF_YPos;
    TIFF_DocumentName = s.TIFF_DocumentName;
    TIFF_ImageDescription = s.TIFF_ImageDescription;
    TIFF_PageName = s.TIFF_PageName;
    TIFF_PageNumber = s.TIFF_PageNumber;
    TIFF_PageCount = s.TIFF_PageCount;
    TIFF_LZWDecompFunc = s.TIFF_LZWDecompFunc;
    TIFF_LZWCompFunc = s.TIFF_LZWCompFunc;

    GIF_Version = s.GIF_Version;
    GIF_ImageIndex = s.GIF_ImageIndex;
    GIF_XPos = s.GIF_XPos;
    GIF_YPos = s.GIF_YPos;
    GIF_DelayTime = s.GIF_DelayTime;
    GIF_FlagTranspColor = s.GIF_FlagTranspColor;
    GIF_TranspColor = s.GIF_TranspColor;
    GIF_Interlaced = s.GIF_Interlaced;
    GIF_WinWidth = s.GIF_WinWidth;
    GIF_WinHeight = s.GIF_WinHeight;
    GIF_Background = s.GIF_Background;
    GIF_Ratio = s.GIF_Ratio;
    GIF_LZWDecompFunc = s.GIF_LZWDecompFunc;
    GIF_LZWCompFunc = s.GIF_LZWCompFunc;

    JPEG_ColorSpace = s.JPEG_ColorSpace;
    JPEG_Quality = s.JPEG_Quality;
    JPEG_DCTMethod = s.JPEG_DCTMethod;
    JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
    JPEG_Smooth = s.JPEG_Smooth;
    JPEG_Progressive = s.JPEG_Progressive;
    JPEG_Scale = s.JPEG_Scale;
    JPEG_MarkerList.Assign(s.JPEG_MarkerList);

    PCX_Version = s.PCX_Version;
    PCX_Compression = s.PCX_Compression;
    BMP_Version = s.BMP_Version;
    BMP_Compression = s.BMP_Compression;
    // BMP_HeaderSize is copied here even though the params stream never stores it.
    BMP_HeaderSize = s.BMP_HeaderSize;

    ICO_ImageIndex = s.ICO_ImageIndex;
    ICO_Background = s.ICO_Background;
    CUR_ImageIndex = s.CUR_ImageIndex;
    CUR_XHotSpot = s.CUR_XHotSpot;
    CUR_YHotSpot = s.CUR_YHotSpot;
    CUR_Background = s.CUR_Background;

    PNG_Interlaced = s.PNG_Interlaced;
    PNG_Background = s.PNG_Background;
    PNG_Filter = s.PNG_Filter;
    PNG_Compression = s.PNG_Compression;

    TGA_XPos = s.TGA_XPos;
    TGA_YPos = s.TGA_YPos;
    TGA_Compressed = s.TGA_Compressed;
    TGA_Descriptor = s.TGA_Descriptor;
    TGA_Author = s.TGA_Author;
    TGA_Date = s.TGA_Date;
    TGA_ImageName = s.TGA_ImageName;
    TGA_Background = s.TGA_Background;
    TGA_AspectRatio = s.TGA_AspectRatio;
    TGA_Gamma = s.TGA_Gamma;
    TGA_GrayLevel = s.TGA_GrayLevel;

    // IPTC_Info, PXM_Comments and JPEG_MarkerList are copied through their own Assign, not by
    // assignment.
    IPTC_Info.Assign(s.IPTC_Info);
    PXM_Comments.Assign(s.PXM_Comments);
    FileName = s.FileName;
    ColorMap = s.ColorMap;
    GIF_ImageCount = s.GIF_ImageCount;
    TIFF_ImageCount = s.TIFF_ImageCount;
}

// ---- params stream -------------------------------------------------------------

namespace {

// Colours are stored as three bytes in blue, green, red order.
void WriteRGB(TStream& s, const TRGB& c) {
    const std::uint8_t b[3] = {c.b, c.g, c.r};
    s.WriteBuffer(b, 3);
}

void WriteBool(TStream& s, bool v) { s.WriteU8(v ? 1 : 0); }

// Reads the elements of a params stream in order. After the first short read
// every further read does nothing and ok() stays false.
class ParamsReader {
public:
    explicit ParamsReader(TStream& s) : s_(s) {}
    bool ok() const { return ok_; }

    // Reads into a temporary so `v` keeps its old value when the read fails.
    void Int(int& v) {
        std::int32_t t = 0;
        if (ok_ && OXReadI32(s_, t))
            v = t;
        else
            ok_ = false;
    }
    void Byte(std::uint8_t& v) {
        if (!ok_ || !OXReadU8(s_, v)) ok_ = false;
    }
    // Enumerations keep the byte as stored; users of the value check its range.
    template <typename E>
    void Enum(E& v) {
        std::uint8_t b = 0;
        Byte(b);
        if (ok_) v = E(b);
    }
    void Bool(bool& v) {
        std::uint8_t b = 0;
        Byte(b);
        if (ok_) v = b != 0;
    }
    void Rgb(TRGB& v) {
        std::uint8_t b[3];
        if (ok_ && s_.Read(b, 3) == 3)
            v = TRGB{b[0], b[1], b[2]};
        else
            ok_ = false;
    }
    void Dbl(double& v) {
        if (!ok_ || !OXReadF64(s_, v)) ok_ = false;
    }
    void Str(std::string& v) {
        if (!ok_ || !LoadStringFromStream(s_, v)) ok_ = false;
    }
    // Remaining is checked first so a skip past the end marks the stream short instead of seeking
    // beyond it.
    void Skip(std::int64_t n) {
        if (!ok_ || s_.Remaining() < n)
            ok_ = false;
        else
            s_.Seek(n, soCurrent);
    }
    // A palette of `count` entries: none when count ≤ 0; a count larger than
    // the bytes left is a truncated stream and allocates nothing.
    void Palette(std::int32_t count, std::vector<TRGB>& pal) {
        if (!ok_) return;
        pal.clear();
        if (count <= 0) return;
        // The size is computed in 64 bits so a large count cannot overflow; for example a count of
        // 256 needs 768 bytes left, otherwise nothing is allocated and the reader fails.
        if (std::int64_t(count) * 3 > s_.Remaining()) {
            ok_ = false;
            return;
        }
        pal.resize(std::size_t(count));
        if (s_.Read(pal.data(), std::int64_t(count) * 3) != std::int64_t(count) * 3) ok_ = false;
    }
    void Fail() { ok_ = false; }

private:
    TStream& s_;
    bool ok_ = true;
};

}  // namespace

// The element order here must match LoadFromStream exactly, since the stream has no tags and each
// element is found only by its position.
void TIOParamsVals::SaveToStream(TStream& s) const {
    s.WriteI32(kIOParamsStreamVersion);
    SaveStringToStream(s, FileName);
    // FileType is written as 32 bits; streams of version 1 or older held it as one byte, which
    // LoadFromStream still accepts.
    s.WriteI32(FileType);
    s.WriteI32(BitsPerSample);
    s.WriteI32(SamplesPerPixel);
    s.WriteI32(Width);
    s.WriteI32(Height);
    s.WriteI32(DpiX);
    s.WriteI32(DpiY);
    // The palette count goes before the palette bytes, which are written as count × 3 raw bytes
    // straight from ColorMap.
    s.WriteI32(ColorMapCount());
    if (!ColorMap.empty()) s.WriteBuffer(ColorMap.data(), std::int64_t(ColorMap.size()) * 3);

    s.WriteU8(TIFF_Compression);
    s.WriteI32(TIFF_ImageIndex);
    s.WriteU8(TIFF_PhotometInterpret);
    s.WriteI32(TIFF_PlanarConf);
    s.WriteI32(TIFF_XPos);
    s.WriteI32(TIFF_YPos);
    SaveStringToStream(s, TIFF_DocumentName);
    SaveStringToStream(s, TIFF_ImageDescription);
    SaveStringToStream(s, TIFF_PageName);
    s.WriteI32(TIFF_PageNumber);
    s.WriteI32(TIFF_PageCount);
    s.WriteI32(TIFF_ImageCount);

    SaveStringToStream(s, GIF_Version);
    s.WriteI32(GIF_ImageIndex);
    s.WriteI32(GIF_XPos);
    s.WriteI32(GIF_YPos);
    s.WriteI32(GIF_DelayTime);
    WriteBool(s, GIF_FlagTranspColor);
    WriteRGB(s, GIF_TranspColor);
    WriteBool(s, GIF_Interlaced);
    s.WriteI32(GIF_WinWidth);
    s.WriteI32(GIF_WinHeight);
    WriteRGB(s, GIF_Background);
    s.WriteI32(GIF_Ratio);
    s.WriteI32(GIF_ImageCount);

    s.WriteU8(JPEG_ColorSpace);
    s.WriteI32(JPEG_Quality);
    s.WriteU8(JPEG_DCTMethod);
    WriteBool(s, JPEG_OptimalHuffman);
    s.WriteI32(JPEG_Smooth);
    WriteBool(s, JPEG_Progressive);
    s.WriteU8(JPEG_Scale);
    // The marker list, the IPTC list and the comments write their own layouts into the same
    // stream, between and after the fixed fields.
    JPEG_MarkerList.SaveToStream(s);

    s.WriteI32(PCX_Version);
    s.WriteU8(PCX_Compression);
    s.WriteU8(BMP_Version);
    // BMP_HeaderSize is deliberately absent from the stream.
    s.WriteU8(BMP_Compression);

    s.WriteI32(ICO_ImageIndex);
    WriteRGB(s, ICO_Background);
    s.WriteI32(CUR_ImageIndex);
    s.WriteI32(CUR_XHotSpot);
    s.WriteI32(CUR_YHotSpot);
    WriteRGB(s, CUR_Background);

    WriteBool(s, PNG_Interlaced);
    WriteRGB(s, PNG_Background);
    s.WriteU8(PNG_Filter);
    s.WriteI32(PNG_Compression);

    s.WriteI32(TGA_XPos);
    s.WriteI32(TGA_YPos);
    WriteBool(s, TGA_Compressed);
    SaveStringToStream(s, TGA_Descriptor);
    SaveStringToStream(s, TGA_Author);
    s.WriteF64(TGA_Date);
    SaveStringToStream(s, TGA_ImageName);
    WriteRGB(s, TGA_Background);
    s.WriteF64(TGA_AspectRatio);
    s.WriteF64(TGA_Gamma);
    WriteBool(s, TGA_GrayLevel);

    IPTC_Info.SaveToStream(s);
    PXM_Comments.SaveToStream(s);
}

// Older versions are read by skipping the elements they lack: version 4 adds the image counts, the
// marker list and IPTC; version 3 the ICO/CUR backgrounds and the TGA group; version 1 the JPEG
// scale and the ICO/CUR indices.
bool TIOParamsVals::LoadFromStream(TStream& stream) {
    std::int32_t version = 0;
    if (!OXReadI32(stream, version)) return false;
    // A layout from a later version cannot be read element by element.
    if (version < 0 || version > kIOParamsStreamVersion) return false;

    // Read into a copy and commit only when the whole stream was there, so a
    // truncated stream never leaves a half-read record.
    TIOParamsVals t(nullptr);
    // The temporary is built with a null owner, so its default-setting queries nothing, and it
    // starts as a full copy so fields an older version lacks keep the current values.
    t.Assign(*this);
    // The IPTC user-changed flag is carried into the copy by hand and, after the commit, set from
    // the copy's final value.
    t.IPTC_Info.SetUserChanged(IPTC_Info.GetUserChanged());
    ParamsReader r(stream);

    r.Str(t.FileName);
    if (version <= 1) {
        std::uint8_t ft = 0;
        r.Byte(ft);
        // The old one-byte file type is widened to the int field only when the byte was actually
        // read.
        if (r.ok()) t.FileType = ft;
    } else {
        r.Int(t.FileType);
    }
    r.Int(t.BitsPerSample);
    r.Int(t.SamplesPerPixel);
    r.Int(t.Width);
    r.Int(t.Height);
    r.Int(t.DpiX);
    r.Int(t.DpiY);
    std::int32_t colorMapCount = 0;
    r.Int(colorMapCount);
    // A count of zero or less leaves the copy's palette empty.
    r.Palette(colorMapCount, t.ColorMap);

    r.Enum(t.TIFF_Compression);
    r.Int(t.TIFF_ImageIndex);
    r.Enum(t.TIFF_PhotometInterpret);
    r.Int(t.TIFF_PlanarConf);
    r.Int(t.TIFF_XPos);
    r.Int(t.TIFF_YPos);
    r.Str(t.TIFF_DocumentName);
    r.Str(t.TIFF_ImageDescription);
    r.Str(t.TIFF_PageName);
    r.Int(t.TIFF_PageNumber);
    r.Int(t.TIFF_PageCount);
    if (version >= 4) r.Int(t.TIFF_ImageCount);

    r.Str(t.GIF_Version);
    r.Int(t.GIF_ImageIndex);
    r.Int(t.GIF_XPos);
    r.Int(t.GIF_YPos);
    r.Int(t.GIF_DelayTime);
    r.Bool(t.GIF_FlagTranspColor);
    r.Rgb(t.GIF_TranspColor);
    r.Bool(t.GIF_Interlaced);
    r.Int(t.GIF_WinWidth);
    r.Int(t.GIF_WinHeight);
    r.Rgb(t.GIF_Background);
    r.Int(t.GIF_Ratio);
    if (version >= 4) r.Int(t.GIF_ImageCount);

    r.Enum(t.JPEG_ColorSpace);
    r.Int(t.JPEG_Quality);
    r.Enum(t.JPEG_DCTMethod);
    r.Bool(t.JPEG_OptimalHuffman);
    r.Int(t.JPEG_Smooth);
    r.Bool(t.JPEG_Progressive);
    if (version >= 1) r.Enum(t.JPEG_Scale);
    // The marker list reads from the stream directly, outside the reader, so it is only attempted
    // while every earlier read succeeded; after a short read the stream position no longer matches
    // the layout.
    if (version >= 4 && r.ok() && !t.JPEG_MarkerList.LoadFromStream(stream)) r.Fail();

    r.Int(t.PCX_Version);
    r.Enum(t.PCX_Compression);
    r.Enum(t.BMP_Version);
    r.Enum(t.BMP_Compression);

    if (version >= 1) {
        r.Int(t.ICO_ImageIndex);
    } else {
        // Version 0 held 8 bytes here that are not used; they are skipped and the ICO index is
        // reset to 0.
        r.Skip(8);
        t.ICO_ImageIndex = 0;
    }
    if (version >= 3) r.Rgb(t.ICO_Background);
    if (version >= 1) {
        r.Int(t.CUR_ImageIndex);
        r.Int(t.CUR_XHotSpot);
        r.Int(t.CUR_YHotSpot);
    } else {
        // The same 8-byte skip for CUR, with the index and both hot-spot coordinates reset to 0.
        r.Skip(8);
        t.CUR_ImageIndex = 0;
        t.CUR_XHotSpot = 0;
        t.CUR_YHotSpot = 0;
    }
    if (version >= 3) r.Rgb(t.CUR_Background);

    r.Bool(t.PNG_Interlaced);
    r.Rgb(t.PNG_Background);
    r.Enum(t.PNG_Filter);
    r.Int(t.PNG_Compression);

    if (version >= 3) {
        r.Int(t.TGA_XPos);
        r.Int(t.TGA_YPos);
        r.Bool(t.TGA_Compressed);
        r.Str(t.TGA_Descriptor);
        r.Str(t.TGA_Author);
        r.Dbl(t.TGA_Date);
        r.Str(t.TGA_ImageName);
        r.Rgb(t.TGA_Background);
        r.Dbl(t.TGA_AspectRatio);
        r.Dbl(t.TGA_Gamma);
        r.Bool(t.TGA_GrayLevel);
    }
    if (version >= 4 && r.ok() && !t.IPTC_Info.LoadFromStream(stream)) r.Fail();
    // The comment lines run to the end of the stream.
    if (version >= 5 && r.ok()) t.PXM_Comments.LoadFromStream(stream);

    // Any short read anywhere leaves this record untouched.
    if (!r.ok()) return false;
    const bool iptcChanged = t.IPTC_Info.GetUserChanged();
    // The commit copies every field from the temporary in one Assign.
    Assign(t);
    IPTC_Info.SetUserChanged(iptcChanged);
    return true;
}

void TIOParamsVals::SaveToFile(const std::string& name) const {
    // fmCreate creates or truncates the file before anything is written, so an exception from
    // SaveToStream can leave a partial file.
    TFileStream f(name, fmCreate);
    SaveToStream(f);
}

bool TIOParamsVals::LoadFromFile(const std::string& name) {
    // A file that cannot be opened raises from the stream constructor and does not return false.
    TFileStream f(name, fmOpenRead);
    return LoadFromStream(f);
}

// ---- format description ----------------------------------------------------------

}  // namespace ornel
