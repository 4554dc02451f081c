// Format registry: the built-in records, look-ups by code and extension,
// application formats, and reading while another thread changes the list.
#include "io/formatreg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ornel;

// The first twelve records are the built-in formats in this fixed order, and none of them carries
// a read, write or try function.
TEST(FormatReg, BuiltInRecordsInOrder) {
    const struct {
        TIOFileType type;
        const char* name;
        const char* exts;
    } expected[] = {
        {ioTIFF, "TIFF Bitmap", "TIF;TIFF"},
        {ioGIF, "CompuServe Bitmap", "GIF"},
        {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE"},
        {ioPCX, "PaintBrush", "PCX"},
        {ioBMP, "Windows Bitmap", "BMP;DIB;RLE"},
        {ioICO, "Windows Icon", "ICO"},
        {ioCUR, "Windows Cursor", "CUR"},
        {ioPNG, "Portable Network Graphics", "PNG"},
        {ioWMF, "Windows Metafile", "WMF"},
        {ioEMF, "Enhanced Windows Metafile", "EMF"},
        {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX"},
        {ioPXM, "Portable Pixmap, GreyMap, BitMap", "PXM;PPM;PGM;PBM"},
    };
    // Taken by value, so later registry changes do not alter this list.
    const std::vector<TOXFileFormatInfo> list = OXFileFormatList();
    ASSERT_GE(list.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].FileType, expected[i].type);
        EXPECT_EQ(list[i].FullName, expected[i].name);
        EXPECT_EQ(list[i].Extensions, expected[i].exts);
        EXPECT_FALSE(list[i].ReadFunction);
        EXPECT_FALSE(list[i].WriteFunction);
        EXPECT_FALSE(list[i].TryFunction);
    }
}

// Extension look-up ignores case and matches one whole piece of the ';' list: a prefix ("TI"), the
// whole list, a leading dot or an empty string all miss.
TEST(FormatReg, LookUpsByCodeAndExtension) {
    struct {
        const char* ext;
        TIOFileType type;  // ioUnknown: not found
    } byExt[] = {{"tif", ioTIFF},    {"TIFF", ioTIFF}, {"Jpe", ioJPEG},     {"pix", ioTGA},    {"pbm", ioPXM},
                 {"win", ioUnknown}, {"", ioUnknown},  {".bmp", ioUnknown}, {"TI", ioUnknown}, {"TIF;TIFF", ioUnknown}};
    for (const auto& c : byExt) {
        SCOPED_TRACE(c.ext);
        const auto info = OXFileFormatGetInfo2(c.ext);
        EXPECT_EQ(info ? info->FileType : ioUnknown, c.type);
    }

    EXPECT_EQ(OXFileFormatGetInfo(ioPNG)->FullName, "Portable Network Graphics");
    // Codes with no record, including ioUnknown and -1, give an empty result.
    EXPECT_FALSE(OXFileFormatGetInfo(ioUnknown));
    EXPECT_FALSE(OXFileFormatGetInfo(-1));

    struct {
        TIOFileType type;
        int n;
        const char* ext;
    } exts[] = {{ioJPEG, 0, "JPG"}, {ioJPEG, 2, "JPE"}, {ioJPEG, 3, ""},
                {ioJPEG, -1, ""},   {ioTGA, 5, "PIX"},  {77, 0, ""}};
    // Pieces are counted from 0. JPEG has three, so n = 3 and n = -1 give an empty string, as does
    // the unregistered code 77.
    for (const auto& c : exts) EXPECT_EQ(OXFileFormatGetExt(c.type, c.n), c.ext) << c.type << " " << c.n;
    EXPECT_EQ(OXFileFormatGetExtCount(ioTGA), 6);
    EXPECT_EQ(OXFileFormatGetExtCount(ioGIF), 1);
    EXPECT_EQ(OXFileFormatGetExtCount(77), 0);
}

TEST(FormatReg, ApplicationFormats) {
    const size_t before = OXFileFormatList().size();
    int reads = 0;
    TOXFileFormatInfo info;
    info.FileType = 5001;
    info.FullName = std::string(100, 'N');
    info.Extensions = "abc;;GIF;";
    info.ReadFunction = [&reads](TStream&, TBitmap&, TIOParamsVals&, bool, TProgressRec&) { ++reads; };
    info.TryFunction = [](TStream&) { return true; };
    // An added record is appended, so its index equals the list size before the call.
    EXPECT_EQ(OXFileFormatAdd(info), int(before));

    TOXFileFormatInfo second;
    second.FileType = 5001;
    second.FullName = "Second";
    second.Extensions = "ABC";
    // A second record with the same code is accepted; look-up by code below still finds the first
    // one.
    OXFileFormatAdd(second);

    const auto got = OXFileFormatGetInfo(5001);
    ASSERT_TRUE(got);
    // A 100-character name is stored as its first 80 characters.
    EXPECT_EQ(got->FullName, std::string(80, 'N'));  // names are kept to 80 characters
    ASSERT_TRUE(got->ReadFunction);
    EXPECT_FALSE(got->WriteFunction);
    TMemoryStream s;
    TBitmap bmp;
    TIOParamsVals params;
    TProgressRec progress;
    // Calling the stored read function runs the test's lambda, which bumps the counter it captured
    // by reference.
    got->ReadFunction(s, bmp, params, false, progress);
    EXPECT_EQ(reads, 1);

    // Empty pieces are not extensions; the built-in GIF record comes first in list order.
    EXPECT_EQ(OXFileFormatGetExtCount(5001), 2);
    // "abc;;GIF;" keeps only its non-empty pieces, abc and GIF, so piece 1 is "GIF".
    EXPECT_EQ(OXFileFormatGetExt(5001, 1), "GIF");
    // Extension look-up goes in list order, so the built-in GIF record wins over the added one,
    // while "ABC" finds the first added record, not "Second".
    EXPECT_EQ(OXFileFormatGetInfo2("gif")->FileType, ioGIF);
    EXPECT_EQ(OXFileFormatGetInfo2("ABC")->FullName, std::string(80, 'N'));

    // Remove takes the first record with the code only.
    OXFileFormatRemove(5001);
    EXPECT_EQ(OXFileFormatGetInfo(5001)->FullName, "Second");
    OXFileFormatRemove(5001);
    EXPECT_FALSE(OXFileFormatGetInfo(5001));
    OXFileFormatRemove(5001);  // nothing left: no effect
    // Removing both added records brings the list back to its starting size.
    EXPECT_EQ(OXFileFormatList().size(), before);
}

// A writer thread keeps adding and removing code 6001 while this thread looks it up. Any record
// found must be whole, with its name and extensions both intact, and a built-in record must stay
// readable throughout.
TEST(FormatReg, ReadersSeeWholeRecordsWhileTheRegistryChanges) {
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        TOXFileFormatInfo info;
        info.FileType = 6001;
        info.FullName = "Moving Format";
        info.Extensions = "mv1;mv2";
        while (!stop) {
            OXFileFormatAdd(info);
            OXFileFormatRemove(6001);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        if (const auto info = OXFileFormatGetInfo2("MV2")) {
            ASSERT_EQ(info->FullName, "Moving Format");
            ASSERT_EQ(info->Extensions, "mv1;mv2");
        }
        ASSERT_EQ(OXFileFormatGetInfo(ioPXM)->Extensions, "PXM;PPM;PGM;PBM");
    }
    // Each writer loop ends with a remove, so once the thread is joined, code 6001 is absent.
    stop = true;
    writer.join();
    EXPECT_FALSE(OXFileFormatGetInfo(6001));
}
