// TGA: header parsing → checks → extension area → colour table → rows, then
// the writer.
//
// A Targa file is an 18-byte header, the identification text, an optional
// colour map and the pixels, rows from the bottom unless descriptor bit 5 is
// set, pixels right to left when bit 4 is set. Version 2.0 files end with a
// 26-byte footer naming the offset of a 495-byte extension area (author,
// date, job name, key colour, aspect ratio, gamma). Run-length packets may
// carry from one row into the next, as TGA 1.0 writers did; nothing is ever
// decoded past the last pixel of the image.
#include "codecs/oxtgafil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/writer.h"
#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "proc/stdquant.h"

namespace ornel {

extern const TOXFormatDescriptor TGAFormat;

namespace {

using kit::LoadLE16;
using kit::LoadLE32;
using kit::StoreLE16;
using kit::StoreLE32;

constexpr int HeaderSize = 18;
constexpr int FooterSize = 26;
constexpr int ExtensionSize = 495;
constexpr char Signature[18] = "TRUEVISION-XFILE.";  // with its zero byte: 18 bytes
// Days from 1899-12-30 (day 0 of the record's dates) to 1970-01-01.
constexpr int DateEpoch = 25569;

struct TgaHeader {
    int idLength = 0, mapType = 0, imageType = 0;
    int mapFirst = 0, mapLength = 0, mapBits = 0;
    int xpos = 0, ypos = 0, width = 0, height = 0, bits = 0, descriptor = 0;
    bool Rle() const { return imageType >= 9; }
    int Kind() const { return imageType & 7; }  // 1 colour-mapped, 2 true colour, 3 grey
    bool TopDown() const { return descriptor & 0x20; }
    bool RightToLeft() const { return descriptor & 0x10; }
    int PixelBytes() const { return (bits + 7) / 8; }
};

TgaHeader ParseHeader(const std::uint8_t* b) {
    TgaHeader h;
    h.idLength = b[0];
    h.mapType = b[1];
    h.imageType = b[2];
    h.mapFirst = LoadLE16(b + 3);
    h.mapLength = LoadLE16(b + 5);
    h.mapBits = b[7];
    h.xpos = LoadLE16(b + 8);
    h.ypos = LoadLE16(b + 10);
    h.width = LoadLE16(b + 12);
    h.height = LoadLE16(b + 14);
    h.bits = b[16];
    h.descriptor = b[17];
    return h;
}

bool KnownType(int t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool KnownBits(int b) { return b == 1 || b == 4 || b == 8 || b == 15 || b == 16 || b == 24 || b == 32; }

// The pixel layouts the decoder knows, by kind: colour-mapped 8-bit indexes
// (and packed 1- or 4-bit ones, raw), true colour of 15, 16, 24 or 32 bits,
// grey of 8 bits, 16 bits (grey and alpha) or packed 1 bit (raw).
bool Supported(const TgaHeader& h) {
    switch (h.Kind()) {
        case 1:
            return h.bits == 8 || (!h.Rle() && (h.bits == 1 || h.bits == 4));
        case 2:
            return h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32;
        default:
            return h.bits == 8 || h.bits == 16 || (!h.Rle() && h.bits == 1);
    }
}

// 5-bit channels spread over 0..255, so 31 is full intensity.
std::uint8_t Five(unsigned v) { return std::uint8_t((v & 31) * 255 / 31); }
TRGB From555(unsigned v) { return TRGB{Five(v), Five(v >> 5), Five(v >> 10)}; }

// A colour map entry of 15, 16, 24 or 32 bits.
TRGB MapEntry(const std::uint8_t* p, int bits) {
    if (bits <= 16) return From555(LoadLE16(p));
    return TRGB{p[0], p[1], p[2]};
}

// ---- dates ----

double EncodeDate(int year, int month, int day, int hour, int minute, int second, bool& ok) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                             std::chrono::day(unsigned(day))};
    ok = ymd.ok() && hour < 24 && minute < 60 && second < 60;
    if (!ok) return 0;
    const int days = int(sys_days(ymd).time_since_epoch().count()) + DateEpoch;
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Year, month, day, hour, minute, second of a record date (milliseconds dropped);
// false when it lies outside the years a 16-bit field holds.
bool DecodeDate(double date, int out[6]) {
    using namespace std::chrono;
    if (!std::isfinite(date) || date < -693593 || date > 2958466) return false;  // years 1 to 9999
    const double whole = std::floor(date);
    const long long secs = std::llround((date - whole) * 86400000.0) / 1000;
    long long d = (long long)whole;
    long long s = secs;
    if (s >= 86400) ++d, s -= 86400;
    const year_month_day ymd{sys_days{days{d - DateEpoch}}};
    out[0] = int(ymd.year());
    out[1] = int(unsigned(ymd.month()));
    out[2] = int(unsigned(ymd.day()));
    out[3] = int(s / 3600), out[4] = int(s / 60 % 60), out[5] = int(s % 60);
    return out[0] >= 1;
}

void ResetTGAParams(TIOParamsVals& p) {
    p.TGA_Author.clear();
    p.TGA_Date = OXTodayDate();
    p.TGA_ImageName.clear();
    p.TGA_Background = TRGB{};
    p.TGA_AspectRatio = 1.0;
    p.TGA_Gamma = 2.2;
    p.TGA_GrayLevel = false;
}

// A zero-terminated text field of at most `n` bytes.
std::string Text(const std::uint8_t* p, std::size_t n) {
    const std::size_t len = std::size_t(std::find(p, p + n, 0) - p);
    return std::string(reinterpret_cast<const char*>(p), len);
}

void ParseExtension(const std::uint8_t* e, TIOParamsVals& p) {
    p.TGA_Author = Text(e + 2, 41);
    const int month = LoadLE16(e + 367), day = LoadLE16(e + 369), year = LoadLE16(e + 371);
    if (month && day && year) {
        bool ok = false;
        const double d = EncodeDate(year, month, day, LoadLE16(e + 373), LoadLE16(e + 375), LoadLE16(e + 377), ok);
        if (ok) p.TGA_Date = d;  // a date that is not one leaves today
    }
    p.TGA_ImageName = Text(e + 379, 41);
    p.TGA_Background = CreateRGB(e[471], e[472], e[473]);
    const int an = LoadLE16(e + 474), ad = LoadLE16(e + 476), gn = LoadLE16(e + 478), gd = LoadLE16(e + 480);
    if (an && ad) p.TGA_AspectRatio = double(an) / ad;
    if (gn && gd) p.TGA_Gamma = double(gn) / gd;
}

// The footer and the extension area it points at, when the file has both.
void ReadVersion2(kit::Reader& r, std::int64_t size, TIOParamsVals& params) {
    std::uint8_t f[FooterSize];
    if (size < HeaderSize + FooterSize || !r.SeekTo(size - FooterSize) || !r.ReadExact(f, FooterSize)) return;
    if (std::memcmp(f + 8, Signature, sizeof Signature) != 0) return;
    const std::int64_t at = LoadLE32(f);
    // Only an area that lies whole between the header and the footer is read.
    if (at < HeaderSize || at + ExtensionSize > size - FooterSize) return;
    std::uint8_t e[ExtensionSize];
    if (r.SeekTo(at) && r.ReadExact(e, ExtensionSize)) ParseExtension(e, params);
}

// ---- pixels ----

// Run-length packets, carried from row to row.
struct RleState {
    int left = 0;
    bool run = false;
    std::uint8_t pixel[4] = {};
};

// Expands `count` pixels of `pb` bytes into `out`. False when the data end.
bool ExpandRle(kit::Reader& r, RleState& st, std::uint8_t* out, int count, int pb) {
    while (count > 0) {
        if (st.left == 0) {
            const int h = r.Get();
            if (h < 0) return false;
            st.run = h & 128;
            st.left = (h & 127) + 1;
            if (st.run && !r.ReadExact(st.pixel, pb)) return false;
        }
        const int n = std::min(st.left, count);
        if (!st.run) {
            if (!r.ReadExact(out, std::int64_t(n) * pb)) return false;
        } else if (pb == 1) {
            std::memset(out, st.pixel[0], std::size_t(n));
        } else {
            for (int i = 0; i < n; ++i) std::memcpy(out + std::size_t(i) * pb, st.pixel, std::size_t(pb));
        }
        out += std::size_t(n) * pb;
        st.left -= n;
        count -= n;
    }
    return true;
}

// One file row of pixels (left to right as stored) to blue-green-red.
void ConvertRow(const TgaHeader& h, const std::uint8_t* s, int w, const TRGB* table, std::uint8_t* d) {
    auto put = [&](int x, const TRGB& c) { std::memcpy(d + 3 * x, &c, 3); };
    switch (h.bits) {
        case 1:
            for (int x = 0; x < w; ++x) put(x, table[(s[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 4:
            for (int x = 0; x < w; ++x) put(x, table[(x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)]);
            break;
        case 8:
            for (int x = 0; x < w; ++x) put(x, table[s[x]]);
            break;
        case 15:
        case 16:
            if (h.Kind() == 3) {  // grey, then alpha
                for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[2 * x];
            } else {
                for (int x = 0; x < w; ++x) put(x, From555(LoadLE16(s + 2 * x)));
            }
            break;
        case 24:
            std::memcpy(d, s, std::size_t(w) * 3);
            break;
        default:
            for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
            break;
    }
}

void MirrorRow(std::uint8_t* d, int w) {
    for (int a = 0, b = w - 1; a < b; ++a, --b)
        for (int k = 0; k < 3; ++k) std::swap(d[3 * a + k], d[3 * b + k]);
}

bool IsBlack(const TRGB& c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

void ReadTGA(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
             std::int64_t size) {
    const std::int64_t start = stream.GetPosition();
    const std::int64_t available = std::max<std::int64_t>(stream.GetSize() - start, 0);
    size = size > 0 ? std::min(size, available) : available;
    kit::Reader r(stream, size);
    ResetTGAParams(params);
    std::uint8_t hb[HeaderSize];
    const std::int64_t got = r.Read(hb, HeaderSize);
    if (got < HeaderSize) {
        OXAbort(progress, "the TGA header is truncated (" + std::to_string(got) + " of 18 bytes present)");
        return;
    }
    const TgaHeader h = ParseHeader(hb);
    ReadVersion2(r, size, params);
    params.TGA_XPos = h.xpos;
    params.TGA_YPos = h.ypos;
    if (!KnownType(h.imageType) || !KnownBits(h.bits)) {
        OXAbort(progress, "not a TGA file (image type " + std::to_string(h.imageType) + ", " + std::to_string(h.bits) +
                              " bits per pixel)");
        return;
    }
    if (!Supported(h)) {
        OXAbort(progress, std::string(h.Rle() ? "run-length encoded " : "") + "TGA images of type " +
                              std::to_string(h.imageType) + " with " + std::to_string(h.bits) +
                              " bits per pixel are not supported");
        return;
    }
    if (h.mapType > 1) {
        OXAbort(progress, "TGA colour map type " + std::to_string(h.mapType) + " is not known (0 none, 1 present)");
        return;
    }
    r.SeekTo(HeaderSize);
    std::uint8_t id[255];
    if (!r.ReadExact(id, h.idLength)) {
        OXAbort(progress, "the file ends inside the TGA identification field");
        return;
    }
    params.TGA_Descriptor = Text(id, std::size_t(h.idLength));

    // The colour table: the default colour cube, the file's map over it (only
    // indexes below 256 can be used by 8-bit pixels), the grey ramp for grey
    // images and for 8-bit images without a map.
    TRGB table[256];
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
            for (int l = 0; l < 4; ++l)
                table[j * 32 + k * 4 + l] =
                    CreateRGB(std::uint8_t(j * 32 + 28), std::uint8_t(k * 32 + 28), std::uint8_t(l * 64 + 60));
    params.ColorMap.clear();
    if (h.mapType == 1) {
        if (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32) {
            OXAbort(progress, "TGA colour map entries of " + std::to_string(h.mapBits) + " bits are not supported");
            return;
        }
        const int eb = (h.mapBits + 7) / 8;
        std::vector<std::uint8_t> map(std::size_t(h.mapLength) * eb);
        if (!kit::CheckBytes(progress, "TGA", "colour map entries", std::int64_t(map.size()), r.Left())) return;
        r.ReadExact(map.data(), std::int64_t(map.size()));
        const int end = std::min(h.mapFirst + h.mapLength, 256);
        for (int i = h.mapFirst; i < end; ++i)
            table[i] = MapEntry(map.data() + std::size_t(i - h.mapFirst) * eb, h.mapBits);
        if (h.Kind() == 1) params.ColorMap.assign(table, table + std::max(end, 0));
    }
    if (h.Kind() == 3 || (h.mapType == 0 && h.bits == 8)) {
        for (int i = 0; i < 256; ++i) table[i] = CreateRGB(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i));
        params.TGA_GrayLevel = h.bits == 8 || h.bits == 16;
    }
    if (h.bits == 1 && (h.Kind() == 3 || h.mapType == 0)) table[0] = TRGB{0, 0, 0}, table[1] = TRGB{255, 255, 255};

    params.TGA_Compressed = h.Rle();
    params.Width = h.width;
    params.Height = h.height;
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    switch (h.bits) {
        case 1:
            params.BitsPerSample = 1, params.SamplesPerPixel = 1;
            break;
        case 4:
            params.BitsPerSample = 4, params.SamplesPerPixel = 1;
            break;
        case 8:
            params.BitsPerSample = 8, params.SamplesPerPixel = 1;
            break;
        case 15:
        case 16:
            if (h.Kind() == 3)
                params.BitsPerSample = 8, params.SamplesPerPixel = 1;
            else
                params.BitsPerSample = 5, params.SamplesPerPixel = 3;
            break;
        case 24:
            params.BitsPerSample = 8, params.SamplesPerPixel = 3;
            break;
        default:
            params.BitsPerSample = 8, params.SamplesPerPixel = 4;
            break;
    }
    if (preview) return;

    // A two-colour image of black and white stays 1-bit.
    const bool bw =
        h.bits == 1 && ((IsBlack(table[0]) && IsWhite(table[1])) || (IsWhite(table[0]) && IsBlack(table[1])));
    if (!kit::CheckImageSize(progress, "TGA", h.width, h.height, bw ? 1 : 24)) return;
    const int W = h.width, H = h.height, pb = h.PixelBytes();
    const std::int64_t fileRow = (std::int64_t(W) * h.bits + 7) / 8;
    if (!h.Rle() && !kit::CheckBytes(progress, "TGA", "pixel data", fileRow * H, r.Left())) return;
    if (h.bits == 32 || (h.Kind() == 3 && h.bits == 16))
        OXWarn(progress, "the alpha channel was dropped (images are kept as 24-bit colour)");

    // The bitmap's rows lie in memory in the file's order, so rows go straight in.
    bitmap.Allocate(W, H, bw ? pf1bit : pf24bit, !h.TopDown());
    const std::int64_t rowLen = bitmap.RowLen();
    auto fileRowAt = [&](int k) { return bitmap.Bits() + std::size_t(k) * std::size_t(rowLen); };
    OXProgressBegin(progress, H);
    const bool mirror = h.RightToLeft();
    if (!h.Rle() && h.bits == 24 && !mirror) {
        // Raw colour rows are the bitmap's rows: one read when unpadded, else a read per row.
        const int chunkRows = int(std::max<std::int64_t>(1, (std::int64_t(4) << 20) / rowLen));
        for (int k = 0; k < H; k += chunkRows) {
            const int n = std::min(chunkRows, H - k);
            if (rowLen == fileRow)
                r.Read(fileRowAt(k), std::int64_t(n) * rowLen);
            else
                for (int i = 0; i < n; ++i) r.Read(fileRowAt(k + i), fileRow);
            if (OXProgressStep(progress, k + n)) return;
        }
        r.Sync();
        return;
    }
    RleState st;
    std::vector<std::uint8_t> raw(std::size_t(fileRow) + 4);
    const bool direct24 = h.bits == 24 && !mirror;  // run-length rows expand in place
    for (int k = 0; k < H; ++k) {
        std::uint8_t* d = fileRowAt(k);
        std::uint8_t* s = direct24 ? d : raw.data();
        const bool ok = h.Rle() ? ExpandRle(r, st, s, W, pb) : r.ReadExact(s, fileRow);
        if (!ok) {
            const int row = h.TopDown() ? k : H - 1 - k;
            OXAbort(progress,
                    "the TGA " + std::string(h.Rle() ? "run-length " : "") + "data end in row " + std::to_string(row));
            return;
        }
        if (bw) {
            std::memcpy(d, s, std::size_t(fileRow));
            if (IsWhite(table[0]))
                for (std::int64_t i = 0; i < fileRow; ++i) d[i] = std::uint8_t(~d[i]);
            if (W & 7) d[W / 8] &= std::uint8_t(0xFF00 >> (W & 7));
            if (mirror) {
                std::vector<std::uint8_t> m(std::size_t(fileRow), 0);
                for (int x = 0; x < W; ++x)
                    if ((d[x >> 3] >> (7 - (x & 7))) & 1)
                        m[std::size_t((W - 1 - x) >> 3)] |= std::uint8_t(0x80 >> ((W - 1 - x) & 7));
                std::memcpy(d, m.data(), m.size());
            }
        } else {
            if (!direct24) ConvertRow(h, s, W, table, d);
            if (mirror) MirrorRow(d, W);
        }
        if (OXProgressStep(progress, k + 1)) return;
    }
    r.Sync();
}

// A probe that is a Targa header: a known image type and bit count, a colour
// map type of 0 or 1, a non-empty image, and not the start of a portable map
// ("P2" to "P6" and a blank, "#" or line end).
bool ProbeTGA(const TOXProbe& p) {
    if (p.StreamSize < HeaderSize || p.Length < HeaderSize) return false;
    if (!KnownType(p[2]) || !KnownBits(p[16]) || p[1] > 1) return false;
    if (LoadLE16(p.Data + 12) == 0 || LoadLE16(p.Data + 14) == 0) return false;
    if (p[0] == 'P' && p[1] >= '2' && p[1] <= '6' &&
        (p[2] == ' ' || p[2] == '\t' || p[2] == '\r' || p[2] == '\n' || p[2] == '#'))
        return false;
    return true;
}

}  // namespace

bool TryTGA(TStream& stream) {
    try {
        std::vector<std::uint8_t> buf;
        return ProbeTGA(OXReadProbe(stream, buf, HeaderSize));
    } catch (const std::exception&) {
        return false;
    }
}

void ReadTGAStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress) {
    ReadTGA(stream, bitmap, params, preview, progress, 0);
}

// ---- writer -------------------------------------------------------------------------

namespace {

// Run-length encodes one row of `n` pixels of `pb` bytes: runs of 2 to 128
// equal pixels as (128 + run − 1, pixel); otherwise a literal packet of up to
// 128 pixels, each differing from the next (a pixel equal to its successor
// starts the next run), the row's last pixel included.
void EncodeRow(const std::uint8_t* px, int n, int pb, std::vector<std::uint8_t>& out) {
    auto same = [&](int a, int b) {
        return std::memcmp(px + std::size_t(a) * pb, px + std::size_t(b) * pb, std::size_t(pb)) == 0;
    };
    int i = 0;
    while (i < n) {
        int run = 1;
        while (run < 128 && i + run < n && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(128 + run - 1));
            out.insert(out.end(), px + std::size_t(i) * pb, px + std::size_t(i + 1) * pb);
            i += run;
            continue;
        }
        const int from = i;
        while (i - from < 128 && i < n && !(i + 1 < n && same(i, i + 1))) ++i;
        out.push_back(std::uint8_t(i - from - 1));
        out.insert(out.end(), px + std::size_t(from) * pb, px + std::size_t(i) * pb);
    }
}

// A ratio as two 16-bit numbers: value × 10000 / 10000, or a smaller
// denominator when the numerator would not fit.
void StoreRatio(std::uint8_t* p, double v) {
    int den = 10000;
    while (den > 1 && std::isfinite(v) && std::trunc(v * den) > 65535) den /= 10;
    const double num = std::isfinite(v) && v > 0 ? std::trunc(v * den) : 0;
    if (num < 1 || num > 65535) return;  // not a ratio a file can hold: 0 / 0
    StoreLE16(p, std::uint32_t(num));
    StoreLE16(p + 2, std::uint32_t(den));
}

void CopyText(std::uint8_t* p, const std::string& s, std::size_t max) {
    std::memcpy(p, s.data(), std::min(s.size(), max));
}

}  // namespace

void WriteTGAStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    if (!kit::CheckWritable(bitmap, progress)) return;
    const int W = bitmap.Width(), H = bitmap.Height();
    if (W > 65535 || H > 65535) {
        OXAbort(progress, "TGA files hold at most 65535 x 65535 pixels (" + std::to_string(W) + " x " +
                              std::to_string(H) + " given)");
        return;
    }
    std::atomic<bool>& abort = *progress.Aborting;
    const std::int64_t start = stream.GetPosition();
    int depth = 24;
    if (params.SamplesPerPixel == 1 &&
        (params.BitsPerSample == 1 || params.BitsPerSample == 4 || params.BitsPerSample == 8))
        depth = params.BitsPerSample;
    const bool grey = depth == 8 && params.TGA_GrayLevel;
    // A 1-bit image is stored as 8-bit grey (0 and 255): Targa readers refuse
    // one-bit pixels, and the grey form takes run-length coding like any other.
    const bool rle = params.TGA_Compressed && (depth == 1 || depth == 8 || depth == 24);

    // The rows' source: the 1-bit image, or 24-bit rows (through the quantizer for 4 and 8 bits).
    TBitmap work;
    std::unique_ptr<TOXQuantizer> quant;
    std::vector<TRGB> pal;
    // Bilevel Targa files have no colour map: the two colours become black and white.
    std::vector<TRGB> twoColours;
    const TBitmap* src = &kit::RowSource(bitmap, depth == 1, work, twoColours, progress);
    if ((depth == 4 || depth == 8) && !grey) {
        pal.assign(std::size_t(1) << depth, TRGB{});
        quant = std::make_unique<TOXQuantizer>(*src, pal.data(), 1 << depth);
    }
    params.ColorMap = pal;
    // 16-colour images are stored as 8-bit indexes into their 16-entry map:
    // packed 4-bit pixels are not a layout other Targa readers accept.
    const int fileBits = depth == 4 || depth == 1 ? 8 : depth;

    // The identification text is at most 254 bytes, then its zero byte.
    const std::string id = params.TGA_Descriptor.substr(0, 254);
    std::vector<std::uint8_t> head(HeaderSize, 0);
    head[0] = std::uint8_t(id.size() + 1);
    const bool mapped = !pal.empty();
    head[1] = mapped ? 1 : 0;
    head[2] = std::uint8_t(depth == 1 || grey ? 3 : mapped ? 1 : 2);
    if (rle) head[2] = std::uint8_t(head[2] + 8);
    if (mapped) {
        StoreLE16(&head[5], std::uint32_t(pal.size()));
        head[7] = 24;
    }
    StoreLE16(&head[8], std::uint32_t(std::clamp(params.TGA_XPos, 0, 65535)));
    StoreLE16(&head[10], std::uint32_t(std::clamp(params.TGA_YPos, 0, 65535)));
    StoreLE16(&head[12], std::uint32_t(W));
    StoreLE16(&head[14], std::uint32_t(H));
    head[16] = std::uint8_t(fileBits);
    head[17] = 0x20;  // rows from the top
    head.insert(head.end(), id.begin(), id.end());
    head.push_back(0);
    for (const TRGB& c : pal) head.insert(head.end(), {c.b, c.g, c.r});
    SafeStreamWrite(stream, abort, head.data(), std::int64_t(head.size()));

    const int pb = depth == 24 ? 3 : 1;
    const std::size_t rowBytes = std::size_t((std::int64_t(W) * fileBits + 7) / 8);
    std::vector<std::uint8_t> row(rowBytes), out;
    out.reserve(rowBytes + rowBytes / 64 + 8);
    kit::ChunkWriter put(stream, abort);
    OXProgressBegin(progress, H);
    for (int y = 0; y < H && !abort; ++y) {
        const std::uint8_t* s = src->ScanLine(y);
        const std::uint8_t* data = row.data();
        if (depth == 1) {
            for (int x = 0; x < W; ++x) row[std::size_t(x)] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        } else if (depth == 24) {
            data = s;
        } else if (grey) {
            for (int x = 0; x < W; ++x) {
                const TRGB c{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
                // A grey pixel keeps its level (white stays 255).
                row[std::size_t(x)] = (c.r == c.g && c.g == c.b) ? c.r : std::uint8_t(_RGBToGray(c));
            }
        } else {
            for (int x = 0; x < W; ++x) {
                const int index = quant->GetRGBIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                row[std::size_t(x)] = std::uint8_t(index);
            }
        }
        if (rle) {
            out.clear();
            EncodeRow(data, W, pb, out);
            put.Put(out.data(), out.size());
        } else {
            put.Put(data, rowBytes);
        }
        OXProgressStep(progress, y + 1);
    }
    put.Flush();

    // Extension area, then the footer that points at it.
    std::uint8_t e[ExtensionSize] = {};
    StoreLE16(e, ExtensionSize);
    CopyText(e + 2, params.TGA_Author, 40);
    int dt[6];
    if (DecodeDate(params.TGA_Date, dt)) {
        // Month, day, year, hour, minute, second.
        const int order[6] = {1, 2, 0, 3, 4, 5};
        for (int i = 0; i < 6; ++i) StoreLE16(e + 367 + 2 * i, std::uint32_t(dt[order[i]]));
    }
    CopyText(e + 379, params.TGA_ImageName, 40);
    e[471] = params.TGA_Background.r;
    e[472] = params.TGA_Background.g;
    e[473] = params.TGA_Background.b;
    StoreRatio(e + 474, params.TGA_AspectRatio);
    StoreRatio(e + 478, params.TGA_Gamma);
    const std::int64_t extAt = stream.GetPosition() - start;
    SafeStreamWrite(stream, abort, e, ExtensionSize);
    std::uint8_t f[FooterSize] = {};
    StoreLE32(f, std::uint32_t(extAt));
    std::memcpy(f + 8, Signature, sizeof Signature);
    SafeStreamWrite(stream, abort, f, FooterSize);
    if (abort && progress.AbortReason.empty()) OXAbort(progress, "the TGA data could not be written (disk full?)");
}

// ---- format descriptor ----------------------------------------------------------------

namespace {

void ReadTGADescriptor(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    ReadTGA(s, b, p, q.Preview, r, q.BlockSize);
}

}  // namespace

const TOXFormatDescriptor TGAFormat = {
    .FileType = ioTGA,
    .Name = "TGA",
    .FullName = "Targa Bitmap",
    .RegistryExtensions = "TGA;TARGA;VDA;ICB;VST;PIX",
    .LoadExtensions = "tga;targa;vda;icb;vst;win",
    .SaveExtensions = "tga",
    .Try = ProbeTGA,
    .TryPrefix = HeaderSize,
    .Read = ReadTGADescriptor,
    .Write = WriteTGAStream,
    .Flags = oxffViewDpiOnFileLoad | oxffBlockIsFileSize,
    .SaveOptions = OXPaletteOrColourSaveOptions,
};

}  // namespace ornel
