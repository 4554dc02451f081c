// PNG rows of the plain layouts (8-bit palette, grey, RGB) read without
// libpng's row reader: every filter type, widths whose filtered rows need
// spare bytes behind the bitmap or not, checked against libpng's own
// decoding of the same file; damaged or unusual data read as libpng reads them.
#include "codecs/pngrows_internal.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/pngfilt.h"

using namespace ornel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG written by libpng with one filter type for every row; sample values
// follow a pattern that leaves every filter something to predict.
Bytes WritePng(int w, int h, int colorType, int filter) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (int i = 0; i < 256; ++i) pal.push_back(png_color{png_byte(i), png_byte(255 - i), png_byte(i * 7)});
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    png_set_filter(png, 0, filter);
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    Bytes row(std::size_t(w) * channels);
    for (int y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = png_byte((i * 37 + std::size_t(y) * 11 + (i * i) % 13) % 256);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// libpng's decoding of the same file: blue-green-red rows, 3 bytes a pixel.
std::vector<Bytes> LibpngRows(const Bytes& file) {
    struct Src {
        const Bytes* b;
        std::size_t pos;
    } src{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &src, [](png_structp p, png_bytep d, png_size_t n) {
        auto* s = static_cast<Src*>(png_get_io_ptr(p));
        std::memcpy(d, s->b->data() + s->pos, n);
        s->pos += n;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    std::vector<Bytes> rows(png_get_image_height(png, info), Bytes(png_get_rowbytes(png, info)));
    for (Bytes& r : rows) png_read_row(png, r.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return rows;
}

struct Result {
    TBitmap bitmap;
    bool aborted = false;
    std::string reason;
    std::int64_t end = 0;  // where the stream was left
};

Result Read(const Bytes& file) {
    TMemoryStream m;
    m.WriteBuffer(file.data(), std::int64_t(file.size()));
    m.SetPosition(0);
    Result r;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    ReadPNGStream(m, r.bitmap, p, rec, false);
    r.aborted = abort;
    r.reason = rec.AbortReason;
    r.end = m.GetPosition();
    return r;
}

void ExpectRows(const TBitmap& b, const std::vector<Bytes>& rows) {
    ASSERT_EQ(b.Height(), int(rows.size()));
    ASSERT_EQ(b.PixelFormat(), pf24bit);
    for (int y = 0; y < b.Height(); ++y)
        ASSERT_EQ(std::memcmp(b.ScanLine(y), rows[std::size_t(y)].data(), rows[std::size_t(y)].size()), 0) << "row " << y;
}

// The chunk of `type` found first: its offset in the file.
std::size_t ChunkAt(const Bytes& f, const char* type) {
    for (std::size_t at = 8; at + 8 <= f.size();) {
        const std::uint32_t len = (std::uint32_t(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
        if (std::memcmp(&f[at + 4], type, 4) == 0) return at;
        at += 12 + len;
    }
    return f.size();
}

// A chunk: length, type, data, CRC.
Bytes MakeChunk(const char* type, const Bytes& data) {
    Bytes c = {0, 0, std::uint8_t(data.size() >> 8), std::uint8_t(data.size())};
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const auto crc = std::uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4)));
    for (int k = 3; k >= 0; --k) c.push_back(std::uint8_t(crc >> (8 * k)));
    return c;
}

}  // namespace

TEST(PngRows, EveryFilterEveryPlainLayoutAsLibpngDecodesIt) {
    const int types[] = {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    // 64 wide RGB rows fill their 4-byte stride exactly: the filtered rows
    // need spare bytes behind the bitmap.
    const int widths[] = {1, 2, 5, 64, 97};
    for (int type : types)
        for (int filter : filters)
            for (int w : widths)
                for (int h : {1, 9}) {
                    SCOPED_TRACE("type " + std::to_string(type) + " filter " + std::to_string(filter) + " " +
                                 std::to_string(w) + " x " + std::to_string(h));
                    const Bytes file = WritePng(w, h, type, filter);
                    const Result r = Read(file);
                    ASSERT_FALSE(r.aborted) << r.reason;
                    EXPECT_EQ(r.end, std::int64_t(file.size()));  // after IEND
                    ExpectRows(r.bitmap, LibpngRows(file));
                }
}

TEST(PngRows, DamagedOrUnusualDataReadAsLibpngReadsThem) {
    const Bytes good = WritePng(40, 30, PNG_COLOR_TYPE_RGB, PNG_ALL_FILTERS);
    const std::size_t idat = ChunkAt(good, "IDAT"), iend = ChunkAt(good, "IEND");
    ASSERT_LT(idat, iend);

    Bytes badCrc = good;
    badCrc[iend - 1] ^= 1;  // the IDAT chunk's CRC
    const Result crc = Read(badCrc);
    EXPECT_TRUE(crc.aborted);
    EXPECT_NE(crc.reason.find("CRC"), std::string::npos) << crc.reason;

    const Result noEnd = Read(Bytes(good.begin(), good.begin() + std::ptrdiff_t(iend)));
    EXPECT_TRUE(noEnd.aborted);
    EXPECT_NE(noEnd.reason.find("truncated"), std::string::npos) << noEnd.reason;

    // An ancillary chunk after the pixel data is passed over; the image is whole.
    Bytes withText(good.begin(), good.begin() + std::ptrdiff_t(iend));
    const Bytes text = MakeChunk("tEXt", {'a', 0, 'b'});
    withText.insert(withText.end(), text.begin(), text.end());
    withText.insert(withText.end(), good.begin() + std::ptrdiff_t(iend), good.end());
    const Result texted = Read(withText);
    EXPECT_FALSE(texted.aborted) << texted.reason;
    ExpectRows(texted.bitmap, LibpngRows(good));

    // A filter type past 4 in the zlib data: libpng's words.
    const Bytes none = WritePng(8, 2, PNG_COLOR_TYPE_GRAY, PNG_FILTER_NONE);
    const std::size_t at = ChunkAt(none, "IDAT");
    const std::uint32_t len = (std::uint32_t(none[at]) << 24) | (none[at + 1] << 16) | (none[at + 2] << 8) | none[at + 3];
    Bytes raw(2 * 9, 0);
    raw[9] = 7;  // the second row's filter byte
    uLongf zlen = compressBound(uLong(raw.size()));
    Bytes z(zlen);
    ASSERT_EQ(compress(z.data(), &zlen, raw.data(), uLong(raw.size())), Z_OK);
    z.resize(zlen);
    Bytes badFilter(none.begin(), none.begin() + std::ptrdiff_t(at));
    const Bytes idatChunk = MakeChunk("IDAT", z);
    badFilter.insert(badFilter.end(), idatChunk.begin(), idatChunk.end());
    badFilter.insert(badFilter.end(), none.begin() + std::ptrdiff_t(at + 12 + len), none.end());
    const Result filtered = Read(badFilter);
    EXPECT_TRUE(filtered.aborted);
    EXPECT_NE(filtered.reason.find("filter"), std::string::npos) << filtered.reason;
}
