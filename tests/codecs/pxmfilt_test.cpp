// Portable maps: headers, sample scaling, 1-bit polarity, hostile headers.
#include "codecs/pxmfilt.h"

#include <gtest/gtest.h>

#include "host/color.h"
#include "support/testutil.h"

using namespace ornel;

namespace {
// Holds everything one decode leaves behind. The abort flag lives here so the progress record can
// point at it during Decode, and the test can read it afterwards.
struct Decoded {
    TBitmap bmp;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    std::string reason;
};
// Puts the bytes in a memory stream rewound to the start. With preview set, only the header is
// read and the bitmap keeps width 0, as EveryKindDecodes checks.
void Decode(const std::string& data, Decoded& d, bool preview = false) {
    TMemoryStream m;
    m.WriteBuffer(data.data(), std::int64_t(data.size()));
    m.SetPosition(0);
    TProgressRec rec;
    rec.Aborting = &d.abort;
    PXMReadStream(m, d.bmp, d.params, preview, rec);
    d.reason = rec.AbortReason;
}
// Writes b as a portable map with p's settings and returns the stream's bytes. The abort flag is
// local, so callers judge the write only by the bytes.
std::string Encode(TBitmap& b, TIOParamsVals& p) {
    TMemoryStream m;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    PXMWriteStream(m, b, p, rec);
    return std::string(m.Bytes().begin(), m.Bytes().end());
}
}  // namespace

// px0 and px1 are the expected first two pixels. Non-8-bit maxvals are scaled to 0..255: in "P2
// grey max 15", 7 of 15 gives 7 × 255 / 15 = 119 = 0x77. In the clamp case, 200 is held to 15
// (white), and 1 gives 17 = 0x11. In the 16-bit case, 0x8000 keeps its upper byte, 0x80. In P1 and
// P4, a 1 bit is black.
TEST(PxmRead, EveryKindDecodes) {
    struct Case {
        const char* name;
        std::string data;
        TColor px0, px1;
        int bits, spp;
    };
    const Case cases[] = {
        {"P1 plain bits, 1 is black", "P1\n2 1\n1 0\n", clBlack, clWhite, 1, 1},
        {"P1 digits may touch", "P1 2 1 01", clWhite, clBlack, 1, 1},
        {"P1 comment among the digits", "P1 2 1\n# 1 1 1\n0 1", clWhite, clBlack, 1, 1},
        {"P2 grey max 15", "P2 2 1 15\n15 7\n", clWhite, 0x777777, 8, 1},
        {"P3 colour with comment", "P3\n# hello\n2 1\n255\n255 0 0  0 0 255\n", clRed, clBlue, 8, 3},
        {"P4 packed, 1 is black", std::string("P4 2 1\n") + char(0x80), clBlack, clWhite, 1, 1},
        {"P5 max 15", std::string("P5 2 1 15\n") + char(15) + char(0), clWhite, clBlack, 8, 1},
        {"P5 sample above max is clamped", std::string("P5 2 1 15\n") + char(200) + char(1), clWhite, 0x111111, 8, 1},
        {"P5 16-bit big-endian", std::string("P5 2 1 65535\n") + char(255) + char(255) + char(128) + char(0), clWhite,
         0x808080, 8, 1},
        {"P6", std::string("P6 2 1 255\n") + std::string("\xff\x00\x00\x00\xff\x00", 6), clRed, clLime, 8, 3},
        {"P6 max 15 is scaled", std::string("P6 1 1 15\n") + char(15) + char(0) + char(15), clFuchsia, 0, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(c.data, d);
        ASSERT_FALSE(d.abort) << d.reason;
        EXPECT_EQ(d.bmp.GetPixel(0, 0), c.px0);
        // Single-pixel cases have no second pixel, so their px1 is never checked.
        if (d.bmp.Width() > 1) {
            EXPECT_EQ(d.bmp.GetPixel(1, 0), c.px1);
        }
        EXPECT_EQ(d.params.BitsPerSample, c.bits);
        EXPECT_EQ(d.params.SamplesPerPixel, c.spp);
    }
    Decoded d;
    // A preview still collects comments. Spaces after '#' and at the end are trimmed, so "#
    // second  " is stored as "second".
    Decode("P3\n# first\n#   second  \n1 1 255 1 2 3", d, true);
    ASSERT_EQ(d.params.PXM_Comments.Count(), 2);
    EXPECT_EQ(d.params.PXM_Comments[1], "second");
    EXPECT_EQ(d.bmp.Width(), 0);  // preview leaves the bitmap alone
}

// Each input has an impossible, oversized or cut-short header, or too little data for it. The
// decode must abort with a non-empty reason, and the bitmap must stay small, so no header can size
// an allocation its data never fills.
TEST(PxmRead, HostileHeadersAreRefusedWithoutAllocating) {
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"no magic", "hello"},
        {"P7", "P7 1 1 255\n"},
        {"zero width", "P6 0 5 255\n"},
        {"negative width", "P6 -3 5 255\n"},
        {"max zero", "P5 1 1 0\n\x01"},
        {"max above 65535", "P5 1 1 70000\n\x01\x01"},
        {"huge size", "P6 99999999 99999999 255\n"},
        {"rows the file cannot hold", "P6 5000 5000 255\nabc"},
        {"plain data end early", "P2 3 3 255 1 2 3 4"},
        {"header ends early", "P6 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(c.data, d);
        EXPECT_TRUE(d.abort);
        EXPECT_FALSE(d.reason.empty());
        // Nine pixels allows for the 3×3 of the plain-data case: its bitmap may already exist when
        // the fourth sample is found missing.
        EXPECT_LE(std::int64_t(d.bmp.Width()) * d.bmp.Height(), 9);
    }
}

// 1-bit round trip with two comment lines. The writer puts the comments between the magic and the
// size, and then the sizes "10 2".
TEST(PxmWrite, FormsAndRoundTrips) {
    TBitmap one(10, 2, pf1bit);
    one.SetPixel(0, 0, clWhite);
    TIOParamsVals p;
    p.PXM_Comments.Add("made by a test");
    p.PXM_Comments.Add("second line");
    const std::string pbm = Encode(one, p);
    EXPECT_EQ(pbm.substr(0, 3), "P4 ");
    EXPECT_NE(pbm.find("\n# made by a test\n"), std::string::npos);
    EXPECT_NE(pbm.find("\n# second line\n10 2\n"), std::string::npos);
    // Ten pixels pack into 2 bytes a row, so size − 4 is row 0's first byte. Only pixel 0 is white
    // and is written as bit 0, and pixels 1..7 are black and written as 1: 0b01111111 = 0x7F.
    EXPECT_EQ(std::uint8_t(pbm[pbm.size() - 4]), 0x7F);  // white (bit 1) written as 0
    Decoded d;
    Decode(pbm, d);
    EXPECT_EQ(test::CompareImages(d.bmp, one), "");
    EXPECT_EQ(d.params.PXM_Comments.Count(), 2);

    // Grey: a grey pixel keeps its level, white stays 255.
    TBitmap g(3, 1, pf24bit);
    g.SetPixel(0, 0, clWhite);
    g.SetPixel(1, 0, 0x404040);
    g.SetPixel(2, 0, clRed);
    TIOParamsVals gp;
    gp.BitsPerSample = 8;
    gp.SamplesPerPixel = 1;
    const std::string pgm = Encode(g, gp);
    EXPECT_EQ(pgm.substr(0, 11), "P5 3 1 255\n");
    EXPECT_EQ(std::uint8_t(pgm[11]), 255);
    EXPECT_EQ(std::uint8_t(pgm[12]), 0x40);
    // Red becomes its weighted grey level: 255 × 21 / 100 = 53 with integer division.
    EXPECT_EQ(std::uint8_t(pgm[13]), 255 * 21 / 100);

    // With default parameters, the writer picks a form that reproduces the colour test image
    // exactly after a decode.
    const TBitmap img = test::TestImage(17, 9);
    TBitmap copy(img);
    TIOParamsVals cp;
    Decoded rd;
    Decode(Encode(copy, cp), rd);
    EXPECT_EQ(test::CompareImages(rd.bmp, img), "");
}

// Two junk bytes come before each header, and the check starts at position 2. TryPXM must judge
// the data from there and leave the stream back at 2. A header with no maxval yet ("P4 10 20")
// passes, while a non-number width or an empty input fails.
TEST(PxmTry, DetectsHeadersAndRestoresPosition) {
    const struct {
        std::string data;
        bool ok;
    } cases[] = {{"P6\n# a comment\n10 20 255\n", true},
                 {"P7 10 20 255\n", false},
                 {"P4 10 20", true},
                 {"P5 x 20 255", false},
                 {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        TMemoryStream m;
        m.WriteBuffer("zz", 2);
        m.WriteBuffer(c.data.data(), std::int64_t(c.data.size()));
        m.SetPosition(2);
        EXPECT_EQ(TryPXM(m), c.ok);
        EXPECT_EQ(m.GetPosition(), 2);
    }
}

// Comments may touch the magic and the numbers with no whitespace between them. Each such comment
// is kept, so the first case records three comments, the last being "c".
TEST(PxmRead, HeadersAsPeersReadThem) {
    struct Case {
        const char* name;
        std::string data;
        bool ok;
        const char* reason;
    };
    // Twelve bytes fill exactly 2×2 pixels of 3 samples each.
    const std::string px(12, '\x80');
    const Case cases[] = {
        {"comments directly after the magic and numbers", "P6#a\n2#b\n2#c\n255\n" + px, true, ""},
        {"comment directly after the maximum", "P6 2 2 255#c\n" + px, true, ""},
        {"negative width", "P6 -2 2 255\n" + px, false, "negative"},
        {"negative maximum", "P6 2 2 -1\n" + px, false, "negative"},
        {"header cut short", "P6 2 2", false, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(c.data, d);
        EXPECT_EQ(!d.abort, c.ok) << d.reason;
        if (!c.ok) EXPECT_NE(d.reason.find(c.reason), std::string::npos) << d.reason;
        // Successful cases must also have read the width correctly, through the comment that
        // touches it.
        if (c.ok) EXPECT_EQ(d.bmp.Width(), 2);
    }
    Decoded d;
    Decode("P6#a\n2#b\n2#c\n255\n" + px, d);
    ASSERT_EQ(d.params.PXM_Comments.Count(), 3);
    EXPECT_EQ(d.params.PXM_Comments[2], "c");
}

// In the plain form a minus sign is not just skipped: "-5" aborts with a reason that mentions
// "negative".
TEST(PxmRead, NegativeSamplesAreRefused) {
    Decoded d;
    Decode("P2 2 1 255\n10 -5\n", d);
    EXPECT_TRUE(d.abort);
    EXPECT_NE(d.reason.find("negative"), std::string::npos);
}

// A 20 MiB (20 << 20 bytes) comment must not stop the image: it is still counted as one comment,
// stored cut to at most 4096 bytes, and the pixel after it reads as 0x7f.
TEST(PxmRead, AHugeCommentIsSkippedNotStored) {
    const std::string comment(20 << 20, 'c');
    Decoded d;
    Decode("P5\n#" + comment + "\n1 1 255\n\x7f", d);
    ASSERT_FALSE(d.abort) << d.reason;
    ASSERT_EQ(d.params.PXM_Comments.Count(), 1);
    EXPECT_LE(d.params.PXM_Comments[0].size(), 4096u);
    EXPECT_EQ(d.bmp.ScanLine(0)[0], 0x7f);
}

// A 16-bit file decodes without aborting but adds exactly one warning to the progress record, and
// that warning mentions "16-bit".
TEST(PxmRead, SixteenBitSamplesWarn) {
    TMemoryStream m;
    const std::string data = "P5 1 1 65535\n\xff\xff";
    m.WriteBuffer(data.data(), std::int64_t(data.size()));
    m.SetPosition(0);
    TBitmap b;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    PXMReadStream(m, b, p, false, rec);
    ASSERT_FALSE(abort);
    ASSERT_EQ(rec.Warnings.size(), 1u);
    EXPECT_NE(rec.Warnings[0].find("16-bit"), std::string::npos);
}
