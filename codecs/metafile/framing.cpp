// Metafile framing: the WMF header and the metafiles' text encodings.
#include "codecs/metafile/records_internal.h"

namespace ornel::metafile {

// Converts at most n bytes, stopping at a zero byte. Bytes 0x80 to 0x9F go through the table and
// every other byte keeps its value as the code point, so 0xE9 becomes C3 A9. Every value stays
// below 0x10000, so put needs at most three bytes.
std::string AnsiToUTF8(const std::uint8_t* s, std::size_t n) {
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < n && s[i]; ++i) put(s[i] >= 0x80 && s[i] < 0xA0 ? high[s[i] - 0x80] : s[i]);
    return out;
}

// Stops after chars units or at a zero unit. A high surrogate followed by a low one joins into one
// code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string Utf16ToUTF8(const std::uint8_t* s, std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) {
        char32_t c = U16(s + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars) {
            const char32_t lo = U16(s + 2 * i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        // A surrogate left unpaired becomes U+FFFD instead of being encoded on its own.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An optional 22-byte placeable header, recognised by its 32-bit key, gives the frame and units
// per inch. The 18-byte standard header follows, and with both, records start at 40.
bool ParseWmfHeader(const std::uint8_t* d, std::size_t n, WmfLayout& w, std::string& reason) {
    std::size_t at = 0;
    if (n >= 4 && U32(d) == PlaceableKey) {
        if (n < 22) {
            reason = "the metafile's placeable header is truncated";
            return false;
        }
        w.placeable = true;
        w.left = I16(d + 6);
        w.top = I16(d + 8);
        w.right = I16(d + 10);
        w.bottom = I16(d + 12);
        w.inch = U16(d + 14);
        at = 22;
    }
    if (n < at + 18) {
        reason = "the metafile header is truncated";
        return false;
    }
    const std::uint16_t type = U16(d + at), headerWords = U16(d + at + 2), version = U16(d + at + 4);
    // The type must be 1 or 2, the header size 9 words (18 bytes), and the version one of the two
    // accepted values.
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) {
        reason = "the metafile header is not valid";
        return false;
    }
    // The object count at offset 10 sizes the object table that WMF object records fill.
    w.objects = U16(d + at + 10);
    w.recordsAt = at + 18;
    return true;
}

}  // namespace ornel::metafile
