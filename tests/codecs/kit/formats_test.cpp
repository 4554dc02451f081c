// The format descriptors are the one source of what the registry, the
// extension tables and detection know; detection reads a bounded prefix.
#include <gtest/gtest.h>

#include <set>

#include "codecs/kit/codec.h"
#include "io/formatreg.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;

// Walks every descriptor and checks that file type codes are unique and that the registry record
// carries the descriptor's full name and extension list. Each load extension must resolve to that
// same descriptor pointer. The list may hold more than the twelve built-in codes, but those must
// come first.
TEST(FormatDescriptors, RegistryRecordsComeFromTheDescriptors) {
    const auto& list = OXFormatDescriptors();
    std::set<int> codes;
    for (const TOXFormatDescriptor* d : list) {
        SCOPED_TRACE(d->Name);
        EXPECT_TRUE(codes.insert(d->FileType).second) << "one descriptor per code";
        auto info = OXFileFormatGetInfo(d->FileType);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->FullName, d->FullName);
        EXPECT_EQ(info->Extensions, d->RegistryExtensions);
        for (const std::string& e : OXSplitExtensions(d->LoadExtensions))
            EXPECT_EQ(OXFormatForLoadExtension(e), d) << e;
    }
    // The twelve built-in codes, registry order as documented.
    const TIOFileType order[] = {ioTIFF, ioGIF, ioJPEG, ioPCX, ioBMP, ioICO, ioCUR, ioPNG, ioWMF, ioEMF, ioTGA, ioPXM};
    ASSERT_GE(list.size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(list[i]->FileType, order[i]);
}

// Some extensions load but do not save (jpe, dib, ico, wmf, win), some do both, and pix and xyz
// map to nothing. A null descriptor counts as ioUnknown.
TEST(FormatDescriptors, ExtensionTablesOfLoadAndSave) {
    struct Case {
        const char* ext;
        TIOFileType load, save;
    };
    const Case cases[] = {
        {"jpe", ioJPEG, ioUnknown},    {"jpeg", ioJPEG, ioJPEG},      {"win", ioTGA, ioUnknown},
        {"pix", ioUnknown, ioUnknown}, {"dib", ioBMP, ioUnknown},     {"bmp", ioBMP, ioBMP},
        {"pbm", ioPXM, ioPXM},         {"ico", ioICO, ioUnknown},     {"wmf", ioWMF, ioUnknown},
        {"tiff", ioTIFF, ioTIFF},      {"xyz", ioUnknown, ioUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const TOXFormatDescriptor* l = OXFormatForLoadExtension(c.ext);
        const TOXFormatDescriptor* s = OXFormatForSaveExtension(c.ext);
        EXPECT_EQ(l ? l->FileType : ioUnknown, c.load);
        EXPECT_EQ(s ? s->FileType : ioUnknown, c.save);
    }
}

// 8 MiB of zeros matches no format. Detection may read at most 128 KiB of it and must leave the
// stream at position 0 for the loader that follows.
TEST(FormatDetection, ReadsABoundedPrefix) {
    test::CountingStream s;
    const std::string zeros(8 << 20, '\0');
    s.WriteBuffer(zeros.data(), std::int64_t(zeros.size()));
    s.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(s), ioUnknown);
    EXPECT_LE(s.read, 128 * 1024);
    EXPECT_EQ(s.GetPosition(), 0);
}

// Each case is a signature, or a 12-byte stream header, followed by at least one more byte. The
// two bytes "BM" alone are not enough for BMP, and plain text is unknown.
TEST(FormatDetection, DocumentedOrderAndStreamHeaders) {
    struct Case {
        const char* name;
        std::string bytes;
        TIOFileType type;
    };
    std::string pcx(200, '\0');
    // Only the first two bytes are set; the rest of the 200 stay zero.
    pcx[0] = 10, pcx[1] = 5;
    const Case cases[] = {
        {"JPEG start of image", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(20, '\0'), ioJPEG},
        {"JFIF stream header", std::string("JFIF\0\0\0\0\x10\0\0\0", 12) + "x", ioJPEG},
        {"GIF", "GIF89a" + std::string(10, '\0'), ioGIF},
        {"PCX2 stream header", std::string("PCX2\0\0\0\0\0\0\0\0", 12) + "x", ioPCX},
        {"PCX header", pcx, ioPCX},
        {"BMP", "BM" + std::string(20, '\0'), ioBMP},
        {"TIFF stream header", std::string("TIFF\0\0\0\0\0\0\0\0", 12) + "x", ioTIFF},
        {"TIFF little-endian", std::string("II*\0", 4) + std::string(10, '\0'), ioTIFF},
        {"PNG", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(10, '\0'), ioPNG},
        {"portable map", "P5 4 4 255\n" + std::string(16, 'a'), ioPXM},
        {"text", "hello, world, this is text", ioUnknown},
        {"short BMP signature", "BM", ioUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream m;
        m.WriteBuffer(c.bytes.data(), std::int64_t(c.bytes.size()));
        m.SetPosition(0);
        EXPECT_EQ(FindStreamFormat(m), c.type);
    }
}

// A file named .bmp that holds a PNG signature is refused, and the reason names both the detected
// format and the expected one.
TEST(FormatDetection, AReadOfAnotherKnownFormatSaysWhich) {
    const std::string name = test::TempPath(".bmp");
    test::WriteFile(name, std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, '\0'));
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(name);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortReason(), "this is a PNG file, not a BMP");
}
