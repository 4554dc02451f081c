// I/O parameter record: defaults, Assign, the params stream of every version
// (streams of versions 0 and 2 built byte by byte), hostile streams, files
// and the format description.
#include "codecs/gif/lzw.h"
#include "codecs/tiff/lzw.h"
#include "params/ioparams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/exceptions.h"
#include "io/formatreg.h"

using namespace ornel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Name of the first field in which the two records differ, or "" when none
// does (the owner and the LZW hooks are not compared).
std::string FirstDifference(const TIOParamsVals& a, const TIOParamsVals& b) {
// clang-format off
#define CMP(f) \
    if (!(a.f == b.f)) return #f;
    // Fields are compared with `!(a == b)`, so only operator== is needed. The first mismatch in
    // this order is the one reported. A double such as TGA_Gamma must match exactly, which a
    // byte-for-byte round trip allows.
    CMP(BitsPerSample) CMP(SamplesPerPixel) CMP(Width) CMP(Height) CMP(DpiX) CMP(DpiY) CMP(FileType)
    CMP(TIFF_Compression) CMP(TIFF_ImageIndex) CMP(TIFF_PhotometInterpret) CMP(TIFF_PlanarConf) CMP(TIFF_XPos)
    CMP(TIFF_YPos) CMP(TIFF_DocumentName) CMP(TIFF_ImageDescription) CMP(TIFF_PageName) CMP(TIFF_PageNumber)
    CMP(TIFF_PageCount) CMP(GIF_Version) CMP(GIF_ImageIndex) CMP(GIF_XPos) CMP(GIF_YPos) CMP(GIF_DelayTime)
    CMP(GIF_FlagTranspColor) CMP(GIF_TranspColor) CMP(GIF_Interlaced) CMP(GIF_WinWidth) CMP(GIF_WinHeight)
    CMP(GIF_Background) CMP(GIF_Ratio) CMP(JPEG_ColorSpace) CMP(JPEG_Quality) CMP(JPEG_DCTMethod)
    CMP(JPEG_OptimalHuffman) CMP(JPEG_Smooth) CMP(JPEG_Progressive) CMP(JPEG_Scale) CMP(PCX_Version)
    CMP(PCX_Compression) CMP(BMP_Version) CMP(BMP_Compression) CMP(ICO_ImageIndex) CMP(ICO_Background)
    CMP(CUR_ImageIndex) CMP(CUR_XHotSpot) CMP(CUR_YHotSpot) CMP(CUR_Background) CMP(PNG_Interlaced)
    CMP(PNG_Background) CMP(PNG_Filter) CMP(PNG_Compression) CMP(TGA_XPos) CMP(TGA_YPos) CMP(TGA_Compressed)
    CMP(TGA_Descriptor) CMP(TGA_Author) CMP(TGA_Date) CMP(TGA_ImageName) CMP(TGA_Background)
    CMP(TGA_AspectRatio) CMP(TGA_Gamma) CMP(TGA_GrayLevel) CMP(IPTC_Info) CMP(PXM_Comments) CMP(FileName)
    CMP(ColorMap) CMP(GIF_ImageCount) CMP(TIFF_ImageCount)
#undef CMP
        // clang-format on
        if (a.JPEG_MarkerList.Count() != b.JPEG_MarkerList.Count()) return "JPEG_MarkerList";
    // Markers must agree in type, length and bytes. memcmp runs only for n > 0, so an empty
    // marker's data pointer is never passed to it.
    for (int i = 0; i < a.JPEG_MarkerList.Count(); ++i) {
        const int n = a.JPEG_MarkerList.MarkerLength(i);
        if (a.JPEG_MarkerList.MarkerType(i) != b.JPEG_MarkerList.MarkerType(i) ||
            n != b.JPEG_MarkerList.MarkerLength(i) ||
            (n > 0 && std::memcmp(a.JPEG_MarkerList.MarkerData(i), b.JPEG_MarkerList.MarkerData(i), n) != 0))
            return "JPEG_MarkerList";
    }
    return "";
}

// Gives every stored field a value other than its default (and other than
// the values of Alternative below).
void FillEveryField(TIOParamsVals& p) {
    // Values differ from the defaults checked in DefaultsOfANewRecord and from Alternative's, so
    // any field a load or Assign skips shows up in FirstDifference. Examples: PlanarConf 2 against
    // 1, PCX_Version 3 against 5, TGA_Compressed false against true, Width 640 against 11.
    p.BitsPerSample = 4;
    p.SamplesPerPixel = 1;
    p.Width = 640;
    p.Height = 480;
    p.DpiX = 300;
    p.DpiY = 150;
    p.FileType = ioTIFF;
    // Three entries: AssignCopiesEverythingButTheOwner expects this count to survive clearing the
    // source.
    p.ColorMap = {TRGB{1, 2, 3}, TRGB{4, 5, 6}, TRGB{250, 251, 252}};
    p.TIFF_Compression = ioTIFF_PACKBITS;
    p.TIFF_ImageIndex = 2;
    p.TIFF_PhotometInterpret = ioTIFF_CIELAB;
    p.TIFF_PlanarConf = 2;
    p.TIFF_XPos = -7;
    p.TIFF_YPos = 9;
    p.TIFF_DocumentName = "document";
    p.TIFF_ImageDescription = "a description";
    p.TIFF_PageName = "page one";
    p.TIFF_PageNumber = 3;
    p.TIFF_PageCount = 12;
    p.TIFF_ImageCount = 13;
    p.GIF_Version = "GIF87a";
    p.GIF_ImageIndex = 4;
    p.GIF_XPos = 10;
    p.GIF_YPos = 11;
    p.GIF_DelayTime = 25;
    p.GIF_FlagTranspColor = true;
    p.GIF_TranspColor = TRGB{10, 20, 30};
    p.GIF_Interlaced = true;
    p.GIF_WinWidth = 800;
    p.GIF_WinHeight = 600;
    p.GIF_Background = TRGB{40, 50, 60};
    p.GIF_Ratio = 49;
    p.GIF_ImageCount = 17;
    p.JPEG_ColorSpace = ioJPEG_CMYK;
    p.JPEG_Quality = 93;
    p.JPEG_DCTMethod = ioJPEG_FLOAT;
    p.JPEG_OptimalHuffman = true;
    p.JPEG_Smooth = 0x5A5A5A5A;  // also a landmark for locating the marker list in the stream
    p.JPEG_Progressive = true;
    p.JPEG_Scale = ioJPEG_EIGHTH;
    // The explicit length of 6 keeps the two embedded NUL bytes as part of the data, so the marker
    // bytes are compared past the first zero.
    p.JPEG_MarkerList.AddMarker(0xE1, "Exif\0\0", 6);
    p.JPEG_MarkerList.AddMarker(0xFE, "comment", 7);
    p.PCX_Version = 3;
    p.PCX_Compression = ioPCX_UNCOMPRESSED;
    p.BMP_Version = ioBMP_BMOS2V2;
    p.BMP_Compression = ioBMP_RLE;
    p.ICO_ImageIndex = 5;
    p.ICO_Background = TRGB{1, 1, 1};
    p.CUR_ImageIndex = 6;
    p.CUR_XHotSpot = 15;
    p.CUR_YHotSpot = 16;
    p.CUR_Background = TRGB{2, 2, 2};
    p.PNG_Interlaced = true;
    p.PNG_Background = TRGB{3, 3, 3};
    p.PNG_Filter = ioPNG_FILTER_PAETH;
    p.PNG_Compression = 9;
    p.TGA_XPos = 21;
    p.TGA_YPos = 22;
    p.TGA_Compressed = false;
    p.TGA_Descriptor = "descriptor";
    p.TGA_Author = "author";
    p.TGA_Date = 36526.0;
    p.TGA_ImageName = "job";
    p.TGA_Background = TRGB{4, 4, 4};
    p.TGA_AspectRatio = 0.75;
    p.TGA_Gamma = 1.8125;  // landmark for locating the IPTC list in the stream
    p.TGA_GrayLevel = true;
    // Two IPTC items here and two comment lines below, while Alternative sets one of each. A count
    // of 1 after a load therefore shows that the list was kept.
    p.IPTC_Info.AddStringItem(2, 5, "object name");
    p.IPTC_Info.AddStringItem(2, 120, "caption");
    p.PXM_Comments.Add("first comment");
    p.PXM_Comments.Add("second");
    p.FileName = "/tmp/some file.tif";
}

// A second set of values, used to show what a load changed and what it kept.
void Alternative(TIOParamsVals& p) {
    // Most of these fields are absent from streams of version 2 and below, so
    // ExpectNewerFieldsKept can tell that a load left them alone. Width, FileType and ColorMap are
    // among those that every version overwrites.
    p.Width = 11;
    p.FileType = ioPNG;
    p.ColorMap = {TRGB{9, 9, 9}};
    p.TIFF_ImageCount = 77;
    p.GIF_ImageCount = 78;
    p.JPEG_Scale = ioJPEG_QUARTER;
    // One marker, one IPTC item and one comment: counts distinct from FillEveryField's two.
    p.JPEG_MarkerList.AddMarker(0xE2, "icc", 3);
    p.ICO_ImageIndex = 31;
    p.ICO_Background = TRGB{7, 7, 7};
    p.CUR_ImageIndex = 32;
    p.CUR_XHotSpot = 33;
    p.CUR_YHotSpot = 34;
    p.CUR_Background = TRGB{8, 8, 8};
    p.TGA_XPos = 55;
    p.TGA_Author = "kept";
    p.TGA_Gamma = 3.0;
    p.IPTC_Info.AddStringItem(2, 25, "keyword");
    p.PXM_Comments.Add("kept comment");
    p.FileName = "kept.png";
}

Bytes Saved(const TIOParamsVals& p) {
    TMemoryStream s;
    // Serialises the whole record into a fresh memory stream. The bytes returned are what
    // LoadFromStream reads back.
    p.SaveToStream(s);
    return s.Bytes();
}

bool LoadBytes(TIOParamsVals& p, const Bytes& b) {
    TMemoryStream s;
    // The write is skipped for an empty vector, so data() of an empty vector is never passed. The
    // position is reset because writing leaves it at the end.
    if (!b.empty()) s.WriteBuffer(b.data(), std::int64_t(b.size()));
    s.SetPosition(0);
    return p.LoadFromStream(s);
}

size_t Find(const Bytes& hay, const void* needle, size_t n) {
    // Returns the first occurrence of the value's bytes as they lie in memory. The offset is only
    // right if the landmark's bytes appear nowhere earlier in the stream.
    const auto* p = static_cast<const std::uint8_t*>(needle);
    const auto it = std::search(hay.begin(), hay.end(), p, p + n);
    return it == hay.end() ? std::string::npos : size_t(it - hay.begin());
}

void PutLE32(Bytes& b, size_t at, std::int32_t v) {
    // Least significant byte first: 0x7FFFFFFF becomes FF FF FF 7F. Nothing checks bounds, so at +
    // 4 must lie within the vector.
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}

void WriteRgb(TStream& s, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    // Bytes go out in argument order. The colour map read back as {i, 0x80, 0xFF} shows that the
    // loaded TRGB keeps the same order.
    s.WriteU8(b);
    s.WriteU8(g);
    s.WriteU8(r);
}

// A params stream of version 0, 1 or 2 written element by element: the
// elements of those versions only (no TGA group, no counts, lists or
// comments). Unused bytes of version 0 are 0xEE.
Bytes OldStream(int version, std::int32_t colorMapCount = 2) {
    TMemoryStream s;
    // Every version's stream starts with the version as a 4-byte integer.
    s.WriteI32(version);
    SaveStringToStream(s, "old.gif");
    // Versions 0 and 1 store the file type in one byte and version 2 in four. This is the only
    // place where the version 1 and version 2 streams differ.
    if (version <= 1)
        s.WriteU8(ioGIF);
    else
        s.WriteI32(ioGIF);
    for (int v : {1, 1, 10, 20, 72, 96}) s.WriteI32(v);  // bits, samples, width, height, dpi x, dpi y
    // A count of zero or below writes no entries, so a negative count reaches the loader with
    // nothing after it.
    s.WriteI32(colorMapCount);
    for (int i = 0; i < colorMapCount; ++i) WriteRgb(s, std::uint8_t(i), 0x80, 0xFF);
    s.WriteU8(ioTIFF_LZW);
    s.WriteI32(3);  // TIFF_ImageIndex
    s.WriteU8(ioTIFF_RGBPALETTE);
    for (int v : {2, 4, 5}) s.WriteI32(v);  // planar configuration, x, y
    for (const char* t : {"doc", "desc", "page"}) SaveStringToStream(s, t);
    s.WriteI32(6);  // page number
    s.WriteI32(7);  // page count
    SaveStringToStream(s, "GIF87a");
    for (int v : {8, 9, 10, 11}) s.WriteI32(v);  // index, x, y, delay
    s.WriteU8(1);
    WriteRgb(s, 1, 2, 3);
    s.WriteU8(1);
    s.WriteI32(12);
    s.WriteI32(13);
    WriteRgb(s, 4, 5, 6);
    s.WriteI32(14);  // ratio
    s.WriteU8(ioJPEG_GRAYLEV);
    s.WriteI32(75);
    s.WriteU8(ioJPEG_FLOAT);
    s.WriteU8(1);    // optimal Huffman
    s.WriteI32(15);  // smooth
    s.WriteU8(1);    // progressive
    // The JPEG scale byte first appears in version 1. A version 0 load keeps whatever scale the
    // record already had.
    if (version >= 1) s.WriteU8(ioJPEG_HALF);
    s.WriteI32(4);  // PCX version
    s.WriteU8(ioPCX_UNCOMPRESSED);
    s.WriteU8(ioBMP_BMOS2V1);
    s.WriteU8(ioBMP_RLE);
    const std::uint8_t unused[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Where later versions hold the 4-byte icon index and the 12 bytes of cursor index and hot
    // spot, version 0 holds two 8-byte gaps. Both layouts total 16 bytes, so the PNG values that
    // follow sit at the same offset.
    if (version >= 1)
        s.WriteI32(16);  // ICO_ImageIndex
    else
        s.WriteBuffer(unused, 8);
    if (version >= 1) {
        for (int v : {17, 18, 19}) s.WriteI32(v);  // cursor index, hot spot
    } else {
        s.WriteBuffer(unused, 8);
    }
    s.WriteU8(1);  // PNG interlaced
    WriteRgb(s, 7, 8, 9);
    s.WriteU8(ioPNG_FILTER_SUB);
    // PNG compression is the last element. TruncatedStreamsFailAndChangeNothing cuts its final
    // byte.
    s.WriteI32(9);
    return s.Bytes();
}

// Fields every version stores, as OldStream writes them.
void ExpectOldStreamCommonFields(const TIOParamsVals& p) {
    // Only a sample of the fields is checked. It reaches from the name and type at the start to
    // the PNG values at the end, so a load that fell out of step would miss the later ones.
    EXPECT_EQ(p.FileName, "old.gif");
    EXPECT_EQ(p.FileType, ioGIF);
    EXPECT_EQ(p.Width, 10);
    EXPECT_EQ(p.DpiY, 96);
    EXPECT_EQ(p.ColorMap, (std::vector<TRGB>{TRGB{0, 0x80, 0xFF}, TRGB{1, 0x80, 0xFF}}));
    EXPECT_EQ(p.TIFF_Compression, ioTIFF_LZW);
    EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_RGBPALETTE);
    EXPECT_EQ(p.TIFF_PageName, "page");
    EXPECT_EQ(p.TIFF_PageCount, 7);
    EXPECT_EQ(p.GIF_Version, "GIF87a");
    EXPECT_EQ(p.GIF_DelayTime, 11);
    EXPECT_TRUE(p.GIF_FlagTranspColor);
    EXPECT_EQ(p.GIF_TranspColor, (TRGB{1, 2, 3}));
    EXPECT_EQ(p.GIF_Background, (TRGB{4, 5, 6}));
    EXPECT_EQ(p.GIF_Ratio, 14);
    EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_GRAYLEV);
    EXPECT_EQ(p.JPEG_DCTMethod, ioJPEG_FLOAT);
    EXPECT_TRUE(p.JPEG_Progressive);
    EXPECT_EQ(p.PCX_Compression, ioPCX_UNCOMPRESSED);
    EXPECT_EQ(p.BMP_Version, ioBMP_BMOS2V1);
    EXPECT_EQ(p.BMP_Compression, ioBMP_RLE);
    EXPECT_TRUE(p.PNG_Interlaced);
    EXPECT_EQ(p.PNG_Background, (TRGB{7, 8, 9}));
    EXPECT_EQ(p.PNG_Filter, ioPNG_FILTER_SUB);
    EXPECT_EQ(p.PNG_Compression, 9);
}

// Fields that versions below 3 lack: loading keeps what Alternative set.
void ExpectNewerFieldsKept(const TIOParamsVals& p) {
    EXPECT_EQ(p.ICO_Background, (TRGB{7, 7, 7}));
    EXPECT_EQ(p.CUR_Background, (TRGB{8, 8, 8}));
    EXPECT_EQ(p.TIFF_ImageCount, 77);
    EXPECT_EQ(p.GIF_ImageCount, 78);
    EXPECT_EQ(p.TGA_XPos, 55);
    EXPECT_EQ(p.TGA_Author, "kept");
    EXPECT_EQ(p.TGA_Gamma, 3.0);
    EXPECT_EQ(p.JPEG_MarkerList.Count(), 1);
    EXPECT_EQ(p.IPTC_Info.Count(), 1);
    EXPECT_EQ(p.PXM_Comments.Count(), 1);
}

// The two flags decide which answers SetDefaultParams takes: the image size of 123 × 45 while
// `image` is true, and the resolution of 200 × 100 while `view` is true.
class FakeOwner : public TIOParamsOwner {
public:
    bool image = true, view = true;
    bool HasImage() const override { return image; }
    int GetImageWidth() const override { return 123; }
    int GetImageHeight() const override { return 45; }
    bool HasView() const override { return view; }
    int GetDpiX() const override { return 200; }
    int GetDpiY() const override { return 100; }
};

}  // namespace

TEST(IOParams, DefaultsOfANewRecord) {
    TIOParamsVals p;
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.FileType, ioUnknown);
    EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_RGB);
    EXPECT_EQ(p.TIFF_PlanarConf, 1);
    EXPECT_EQ(p.JPEG_Quality, 50);
    EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_YCbCr);
    EXPECT_EQ(p.JPEG_Scale, ioJPEG_FULLSIZE);
    EXPECT_EQ(p.PCX_Version, 5);
    EXPECT_EQ(p.PCX_Compression, ioPCX_RLE);
    EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
    EXPECT_EQ(p.ICO_Background, (TRGB{255, 255, 255}));
    EXPECT_EQ(p.CUR_Background, (TRGB{255, 255, 255}));
    EXPECT_EQ(p.PNG_Compression, 5);
    EXPECT_TRUE(p.TGA_Compressed);
    EXPECT_EQ(p.TGA_AspectRatio, 1.0);
    EXPECT_EQ(p.TGA_Gamma, 2.2);
    EXPECT_EQ(p.TGA_Date, OXTodayDate());
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_EQ(p.ColorMapCount(), 0);
    // The library installs its own GIF and TIFF LZW coders.
    EXPECT_TRUE(p.TIFF_LZWDecompFunc);
    EXPECT_TRUE(p.TIFF_LZWCompFunc);
    EXPECT_TRUE(p.GIF_LZWCompFunc);
    EXPECT_TRUE(p.GIF_LZWDecompFunc);

    // Days since 1899-12-30 at midnight: a whole number, after 2020-01-01 (43831).
    EXPECT_EQ(p.TGA_Date, double(std::int64_t(p.TGA_Date)));
    EXPECT_GT(p.TGA_Date, 43831.0);
}

TEST(IOParams, SetDefaultParamsResetsEverythingAndAsksTheOwner) {
    FakeOwner owner;
    owner.view = false;
    // Constructing with an owner sets the defaults at once and asks the owner. The size comes from
    // it, but the resolution does not while it reports no view.
    TIOParamsVals p(&owner);
    EXPECT_EQ(p.Owner(), &owner);
    EXPECT_EQ(p.Width, 123);
    EXPECT_EQ(p.Height, 45);
    EXPECT_EQ(p.DpiX, 0);  // no view: the resolution stays as it was

    FillEveryField(p);
    owner.image = false;
    owner.view = true;
    // Resets every field and asks the owner again, which now reports a view but no image.
    p.SetDefaultParams();
    EXPECT_EQ(p.Width, 640);  // no image: the size stays as it was
    EXPECT_EQ(p.DpiX, 200);
    EXPECT_EQ(p.DpiY, 100);
    // The hot spots return to 0 from FillEveryField's 15 and 16.
    EXPECT_EQ(p.CUR_XHotSpot, 0);
    EXPECT_EQ(p.CUR_YHotSpot, 0);

    // A fresh record given only the four owner-dependent values must equal p in every compared
    // field. This shows that SetDefaultParams reset every other field.
    TIOParamsVals fresh;
    fresh.Width = p.Width;
    fresh.Height = p.Height;
    fresh.DpiX = p.DpiX;
    fresh.DpiY = p.DpiY;
    EXPECT_EQ(FirstDifference(p, fresh), "");

    // The LZW hooks come from the globals whenever the defaults are set.
    DefTIFF_LZWCOMPFUNC = [](const std::uint8_t*, int, TStream&, void*&) {};
    DefTIFF_LZWDECOMPFUNC = nullptr;
    DefGIF_LZWDECOMPFUNC = [](TStream&, int, int, bool, std::uint8_t*) { return true; };
    p.SetDefaultParams();
    EXPECT_TRUE(p.TIFF_LZWCompFunc);
    EXPECT_TRUE(p.GIF_LZWDecompFunc);
    EXPECT_FALSE(p.TIFF_LZWDecompFunc);
    // Restored, so later tests get the library's own coders again.
    DefTIFF_LZWCOMPFUNC = TIFFLZWEncodeRow;
    DefTIFF_LZWDECOMPFUNC = TIFFLZWDecodeRow;
    DefGIF_LZWDECOMPFUNC = GIFLZWDecode;
}

TEST(IOParams, AssignCopiesEverythingButTheOwner) {
    FakeOwner owner;
    TIOParamsVals src;
    FillEveryField(src);
    // FirstDifference does not compare hooks, so this one is checked separately: Assign carries it
    // over.
    src.GIF_LZWCompFunc = [](TStream&, int, int, bool, const std::uint8_t*, int) {};
    TIOParamsVals dst(&owner);
    Alternative(dst);
    dst.Assign(src);
    EXPECT_EQ(FirstDifference(dst, src), "");
    EXPECT_EQ(dst.Owner(), &owner);
    EXPECT_TRUE(dst.GIF_LZWCompFunc);

    // The copy is deep: changing the source afterwards leaves it alone.
    src.JPEG_MarkerList.Clear();
    src.ColorMap.clear();
    EXPECT_EQ(dst.JPEG_MarkerList.Count(), 2);
    EXPECT_EQ(dst.ColorMapCount(), 3);

    // Self-assignment must leave the serialised record the same byte for byte. Assign therefore
    // may not clear a list before reading from the same object.
    const Bytes before = Saved(dst);
    dst.Assign(dst);
    EXPECT_EQ(Saved(dst), before);
    EXPECT_EQ(dst.JPEG_MarkerList.Count(), 2);
}

TEST(IOParams, Version5RoundTripReproducesEveryField) {
    TIOParamsVals src;
    FillEveryField(src);
    // A hook other than the default, to show that the stream does not carry it.
    src.TIFF_LZWDecompFunc = [](const std::uint8_t*, std::int64_t, int, void*&) -> const std::uint8_t* {
        return nullptr;
    };
    const Bytes bytes = Saved(src);
    ASSERT_GE(bytes.size(), 4u);
    // The version occupies the first four bytes, least significant first, so byte 0 holds 5.
    EXPECT_EQ(bytes[0], 5);

    TIOParamsVals dst;
    Alternative(dst);
    ASSERT_TRUE(LoadBytes(dst, bytes));
    EXPECT_EQ(FirstDifference(dst, src), "");
    // Hooks are not part of the stream: the record keeps the default one.
    using DecodeFn = const std::uint8_t* (*)(const std::uint8_t*, std::int64_t, int, void*&);
    // target<DecodeFn> returns non-null only when the std::function holds a plain function pointer
    // of exactly that type.
    const DecodeFn* hook = dst.TIFF_LZWDecompFunc.target<DecodeFn>();
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(*hook, &TIFFLZWDecodeRow);

    // Version 4 is the same layout without the comment lines.
    TMemoryStream comments;
    src.PXM_Comments.SaveToStream(comments);
    // The comments are written last, so removing their serialised length from the end leaves the
    // version 4 layout. Only the version byte needs to change.
    Bytes v4(bytes.begin(), bytes.end() - comments.GetSize());
    v4[0] = 4;
    TIOParamsVals four;
    Alternative(four);
    ASSERT_TRUE(LoadBytes(four, v4));
    // Version 4 reads no comments, so Alternative's single line stays.
    EXPECT_EQ(four.PXM_Comments.Lines(), std::vector<std::string>{"kept comment"});
    // Once the comments match, the rest of the version 4 load must match every field.
    four.PXM_Comments.Assign(src.PXM_Comments);
    EXPECT_EQ(FirstDifference(four, src), "");
}

TEST(IOParams, EmptyPaletteWritesNoPaletteBytes) {
    TIOParamsVals src;
    src.FileName = "ab";
    src.TIFF_Compression = ioTIFF_G4FAX;
    const Bytes b = Saved(src);
    // version, name (4 + 2), file type, six geometry values, then the count.
    const size_t countAt = 4 + 6 + 4 + 24;
    // A zero count followed directly by the TIFF compression byte, with nothing between them.
    EXPECT_EQ(Bytes(b.begin() + countAt, b.begin() + countAt + 5), (Bytes{0, 0, 0, 0, ioTIFF_G4FAX}));

    TIOParamsVals dst;
    // Sixteen entries beforehand show that a zero count clears the palette instead of leaving it.
    dst.ColorMap.assign(16, TRGB{1, 2, 3});
    ASSERT_TRUE(LoadBytes(dst, b));
    EXPECT_TRUE(dst.ColorMap.empty());
}

TEST(IOParams, Version2StreamBuiltByteByByte) {
    TIOParamsVals p;
    Alternative(p);
    ASSERT_TRUE(LoadBytes(p, OldStream(2)));
    ExpectOldStreamCommonFields(p);
    // The scale, icon index and cursor values are the ones OldStream writes from version 1 on: 16,
    // 17, 18 and 19.
    EXPECT_EQ(p.JPEG_Scale, ioJPEG_HALF);
    EXPECT_EQ(p.ICO_ImageIndex, 16);
    EXPECT_EQ(p.CUR_ImageIndex, 17);
    EXPECT_EQ(p.CUR_XHotSpot, 18);
    EXPECT_EQ(p.CUR_YHotSpot, 19);
    ExpectNewerFieldsKept(p);

    // Version 1 differs only in the one-byte format code.
    TIOParamsVals one;
    Alternative(one);
    ASSERT_TRUE(LoadBytes(one, OldStream(1)));
    // A version 1 load into another Alternative record yields exactly the version 2 result.
    EXPECT_EQ(FirstDifference(one, p), "");
}

TEST(IOParams, Version0StreamBuiltByteByByte) {
    TIOParamsVals p;
    Alternative(p);
    ASSERT_TRUE(LoadBytes(p, OldStream(0)));
    ExpectOldStreamCommonFields(p);
    EXPECT_EQ(p.JPEG_Scale, ioJPEG_QUARTER);  // absent: kept
    // The two 8-byte gaps are skipped and the icon and cursor values become 0.
    EXPECT_EQ(p.ICO_ImageIndex, 0);
    EXPECT_EQ(p.CUR_ImageIndex, 0);
    EXPECT_EQ(p.CUR_XHotSpot, 0);
    EXPECT_EQ(p.CUR_YHotSpot, 0);
    ExpectNewerFieldsKept(p);
}

TEST(IOParams, TruncatedStreamsFailAndChangeNothing) {
    TIOParamsVals src;
    FillEveryField(src);
    const Bytes full = Saved(src);
    TMemoryStream comments;
    src.PXM_Comments.SaveToStream(comments);
    // Offset where the saved comment lines begin, found by subtracting their serialised size from
    // the total.
    const size_t commentsAt = full.size() - size_t(comments.GetSize());

    // Every cut before the comment lines (which run to the end) is a failure.
    for (size_t cut = 0; cut < commentsAt; ++cut) {
        SCOPED_TRACE(cut);
        TIOParamsVals p, before;
        Alternative(p);
        Alternative(before);
        // Cut 0 is the empty stream, where even the version cannot be read.
        EXPECT_FALSE(LoadBytes(p, Bytes(full.begin(), full.begin() + cut)));
        // ASSERT stops at the first cut that changes the record. IPTC's user-changed flag is
        // compared separately, since FirstDifference does not see it.
        ASSERT_EQ(FirstDifference(p, before), "");
        ASSERT_EQ(p.IPTC_Info.GetUserChanged(), before.IPTC_Info.GetUserChanged());
    }
    // Each hand-built old stream without its last byte, part of the PNG compression value, must
    // fail as well.
    for (int version : {0, 1, 2}) {
        const Bytes old = OldStream(version);
        TIOParamsVals p;
        EXPECT_FALSE(LoadBytes(p, Bytes(old.begin(), old.end() - 1))) << version;
    }
}

TEST(IOParams, HostileCountsAreBoundedOrRejected) {
    TIOParamsVals src;
    FillEveryField(src);
    const Bytes good = Saved(src);
    const std::int32_t smooth = 0x5A5A5A5A;
    // After the 4-byte smooth value come the progressive byte, the scale byte and a one-byte
    // marker-list version, and then the marker count.
    const size_t markerCountAt = Find(good, &smooth, 4) + 4 + 1 + 1 + 1;  // smooth, progressive, scale, version
    const double gamma = 1.8125;
    // After the 8-byte gamma come the one-byte grey level and the 4-byte IPTC version, and then
    // the IPTC count.
    const size_t iptcCountAt = Find(good, &gamma, 8) + 8 + 1 + 4;  // gamma, grey level, version
    ASSERT_LT(iptcCountAt, good.size());
    // For FillEveryField's 18-character name this is 4 + 4 + 18 + 4 + 24 = 54.
    const size_t colorCountAt = 4 + 4 + src.FileName.size() + 4 + 24;

    struct Case {
        const char* what;
        size_t at;
        std::int32_t value;
    } cases[] = {
        {"palette count 2^31-1", colorCountAt, 0x7FFFFFFF},
        {"palette count one more than the bytes left", colorCountAt, std::int32_t(good.size())},
        {"marker count 2^31-1", markerCountAt, 0x7FFFFFFF},
        {"IPTC count 2^31-1", iptcCountAt, 0x7FFFFFFF},
        {"file name length 2^31-1", 4, 0x7FFFFFFF},
        {"version 6", 0, 6},
        {"version -1", 0, -1},
    };
    // Each case writes one 4-byte value into a copy of a good stream. The load must fail and leave
    // the record as Alternative set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        PutLE32(b, c.at, c.value);
        TIOParamsVals p, before;
        Alternative(p);
        Alternative(before);
        EXPECT_FALSE(LoadBytes(p, b));
        EXPECT_EQ(FirstDifference(p, before), "");
    }

    // A negative palette count means no palette; the rest of the stream loads.
    TIOParamsVals p;
    Alternative(p);
    // OldStream(2, -5) writes the count −5 and no entries after it.
    ASSERT_TRUE(LoadBytes(p, OldStream(2, -5)));
    EXPECT_TRUE(p.ColorMap.empty());
    // PNG_Compression is the last value, so reading it correctly shows that no bytes were consumed
    // for the negative count.
    EXPECT_EQ(p.PNG_Compression, 9);
}

TEST(IOParams, FileTypeStrings) {
    struct Case {
        TIOFileType type;
        void (*set)(TIOParamsVals&);
        const char* expected;
    } cases[] = {
        {ioTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_LZW; }, "TIFF Bitmap (TIF) LZW"},
        {ioTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_PACKBITS; }, "TIFF Bitmap (TIF) PackBits RLE"},
        {ioBMP, [](TIOParamsVals& p) { p.BMP_Version = ioBMP_BMOS2V2; }, "Windows Bitmap (BMP) OS/2 v.2"},
        {ioBMP, [](TIOParamsVals&) {}, "Windows Bitmap (BMP) ver.3"},
        {ioJPEG, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, "JPEG Bitmap (JPG)"},
        {ioJPEG, [](TIOParamsVals&) {}, "JPEG Bitmap (JPG) YCbCr"},
        {ioGIF, [](TIOParamsVals& p) { p.GIF_Interlaced = true; }, "CompuServe Bitmap (GIF) Interlaced"},
        {ioGIF, [](TIOParamsVals&) {}, "CompuServe Bitmap (GIF)"},
        {ioPCX, [](TIOParamsVals& p) { p.PCX_Compression = ioPCX_UNCOMPRESSED; }, "PaintBrush (PCX) Uncompressed"},
        {ioPCX, [](TIOParamsVals&) {}, "PaintBrush (PCX)"},
        {ioPNG, [](TIOParamsVals& p) { p.PNG_Interlaced = true; }, "Portable Network Graphics (PNG) Interlaced"},
        {ioTGA, [](TIOParamsVals&) {}, "Targa Bitmap (TGA) Compressed"},
        {ioTGA, [](TIOParamsVals& p) { p.TGA_Compressed = false; }, "Targa Bitmap (TGA) Uncompressed"},
        {ioPXM, [](TIOParamsVals&) {}, "Portable Pixmap, GreyMap, BitMap (PXM)"},
        {ioUnknown, [](TIOParamsVals&) {}, ""},
        {999, [](TIOParamsVals&) {}, ""},
        // Bytes outside an enumeration (as a params stream may hold) give no suffix.
        {ioTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = TIOTIFFCompression(200); }, "TIFF Bitmap (TIF)"},
        {ioJPEG, [](TIOParamsVals& p) { p.JPEG_ColorSpace = TIOJPEGColorspace(5); }, "JPEG Bitmap (JPG)"},
        {ioBMP, [](TIOParamsVals& p) { p.BMP_Version = TIOBMPVersion(255); }, "Windows Bitmap (BMP)"},
    };
    // Each case starts from defaults, so the cases with an empty lambda show the default suffix,
    // such as "ver.3" for BMP and "Compressed" for TGA.
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.FileType = c.type;
        c.set(p);
        EXPECT_EQ(p.GetFileTypeStr(), c.expected);
    }

    // A bad enumeration byte survives a load untouched, and the text stays in bounds.
    TIOParamsVals src;
    src.FileType = ioTIFF;
    src.TIFF_Compression = TIOTIFFCompression(0xFF);
    TIOParamsVals back;
    // The load stores 0xFF exactly as it was read.
    ASSERT_TRUE(LoadBytes(back, Saved(src)));
    EXPECT_EQ(back.TIFF_Compression, 0xFF);
    EXPECT_EQ(back.GetFileTypeStr(), "TIFF Bitmap (TIF)");

    // An application format: its registered name and first extension.
    TOXFileFormatInfo info;
    info.FileType = 4321;
    info.FullName = "Test Raster";
    info.Extensions = "trs;tr2";
    OXFileFormatAdd(info);
    TIOParamsVals app;
    app.FileType = 4321;
    // The registered name, followed by the first extension upper-cased in parentheses: "trs;tr2"
    // gives "TRS".
    EXPECT_EQ(app.GetFileTypeStr(), "Test Raster (TRS)");
    // Removed again, so the format registry is left as other tests expect.
    OXFileFormatRemove(4321);
}

TEST(IOParams, Files) {
    const std::string name = ::testing::TempDir() + "ioparams_test.params";
    TIOParamsVals src;
    FillEveryField(src);
    // The file holds the same stream, and loading it must reproduce every compared field.
    src.SaveToFile(name);
    TIOParamsVals dst;
    EXPECT_TRUE(dst.LoadFromFile(name));
    EXPECT_EQ(FirstDifference(dst, src), "");

    // Saving again truncates: a shorter record leaves no tail of the longer one.
    TIOParamsVals small;
    // A default record has no comments, so its stream is shorter than the one saved before.
    small.SaveToFile(name);
    TIOParamsVals again;
    EXPECT_TRUE(again.LoadFromFile(name));
    EXPECT_EQ(again.PXM_Comments.Count(), 0);
    std::remove(name.c_str());

    // Once the file is removed, loading it throws EFOpenError instead of returning false.
    EXPECT_THROW(dst.LoadFromFile(name), EFOpenError);
    // A directory that does not exist makes saving throw EFCreateError.
    EXPECT_THROW(src.SaveToFile(::testing::TempDir() + "no such dir/x.params"), EFCreateError);
}
