/*
 * Turns pictures by EXIF or TIFF orientation values and reads and rewrites those values. An
 * orientation is a mirror left to right followed by clockwise quarter turns. Oriented applies the
 * mirror first and then the turns, and Unoriented undoes them in reverse order, so
 * Unoriented(Oriented(b, o), o) gives back b's pixels. Both work on copies and leave bitmaps that
 * are neither 1-bit nor 24-bit as they are. FileOrientation and ResetExifOrientation both walk the
 * APP1 markers kept in the same parameter record, and the reset is meant to follow turning the
 * pixels.
 */
#include "apps/orientation.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "codecs/tiff/tiff.h"
#include "host/stream.h"
#include "proc/oxgeom.h"

namespace ornel {

// Each case gives the mirror and clockwise turns that Oriented applies to bring the picture
// upright. For example, 6 gives one clockwise turn and 5 gives a mirror and then three clockwise
// turns. The value 1, 0 and anything outside 2–8 give the identity.
TOrientation TOrientation::FromExif(int value) {
    switch (value) {
        case 2: return {0, true};
        case 3: return {2, false};
        case 4: return {2, true};
        case 5: return {3, true};
        case 6: return {1, false};
        case 7: return {1, true};
        case 8: return {3, false};
        default: return {};
    }
}

namespace {

// One step: a mirror left to right, or clockwise quarter turns. The
// processing routines do the work; they turn 24-bit images only, so a 1-bit
// image (a scan) is turned pixel by pixel.
TBitmap MirrorOf(const TBitmap& b) {
    // The flip works in place, so it runs on a copy and the caller's bitmap is left untouched.
    TBitmap out(b);
    _Flip(out, fdHorizontal);
    return out;
}

// Half a turn is a flip on both axes, which works at any depth. A quarter turn uses the rotation
// routines for 24-bit images and a pixel loop for other depths. Turns 1 goes to _Rot90o and turns
// 3 goes to _Rot90.
TBitmap TurnOf(const TBitmap& b, int turns) {
    TBitmap out;
    if (turns == 2) {
        out = b;
        _Flip(out, fdHorizontal);
        _Flip(out, fdVertical);
    } else if (b.PixelFormat() == pf24bit) {
        if (turns == 1)
            _Rot90o(b, out);
        else
            _Rot90(b, out);
    } else {
        // The output takes the source's height as its width. For one clockwise turn, (x, y) goes
        // to (h-1-y, x): in a 3 x 2 image the top-left pixel (0, 0) lands at (1, 0), the new
        // top-right. For three turns, (x, y) goes to (y, w-1-x), so (0, 0) lands at (0, 2).
        const int w = b.Width(), h = b.Height();
        out.Allocate(h, w, b.PixelFormat());
        // The palette is carried over so that 1-bit colours stay the same after the pixel copy.
        if (!b.Palette().empty()) out.SetPalette(b.Palette());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.SetPixel(turns == 1 ? h - 1 - y : y, turns == 1 ? x : w - 1 - x, b.GetPixel(x, y));
    }
    return out;
}

// Oriented and Unoriented return an empty bitmap, or one of any other depth, unchanged.
bool Orientable(const TBitmap& b) {
    return !b.Empty() && (b.PixelFormat() == pf24bit || b.PixelFormat() == pf1bit);
}

}  // namespace

TBitmap Oriented(const TBitmap& b, TOrientation o) {
    if (!Orientable(b) || o.Identity()) return b;
    // m stays empty unless there is a mirror. src refers to either m or b, so b is never copied
    // before it is turned.
    TBitmap m = o.Mirror ? MirrorOf(b) : TBitmap();
    const TBitmap& src = o.Mirror ? m : b;
    // With no turns, the mirrored copy (or b) is returned as it is.
    return o.Turns ? TurnOf(src, o.Turns) : src;
}

TBitmap Unoriented(const TBitmap& b, TOrientation o) {
    if (!Orientable(b) || o.Identity()) return b;
    // Turning 4 - Turns more clockwise quarter turns undoes Turns; for example, Turns 1 is undone
    // by 3. The mirror is undone last because Oriented applied it first.
    TBitmap t = o.Turns ? TurnOf(b, 4 - o.Turns) : b;
    return o.Mirror ? MirrorOf(t) : t;
}

// A JPEG is answered from its kept markers without opening the file. A TIFF is reopened by name,
// so an empty name (standard input) gives 0 for TIFF. Any exception while reading gives 0.
int FileOrientation(const TIOParamsVals& params, const std::string& fileName) {
    if (params.FileType == ioJPEG) {
        const TOXMarkerList& m = params.JPEG_MarkerList;
        for (int i = 0; i < m.Count(); ++i)
            if (m.MarkerType(i) == 0xE1)
                if (const int o = TIFFExifOrientation(m.MarkerData(i), std::size_t(m.MarkerLength(i))); o > 0) return o;
        return 0;
    }
    if (params.FileType == ioTIFF && !fileName.empty()) {
        try {
            TFileStream f(fileName, fmOpenRead);
            TTIFFFileInfo info;
            if (!TIFFReadInfo(f, info) || info.Pages.empty()) return 0;
            // A negative TIFF_ImageIndex is read as page 0. An index past the last page gives 0.
            const std::size_t page = std::size_t(std::max(params.TIFF_ImageIndex, 0));
            return page < info.Pages.size() ? info.Pages[page].Orientation : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

namespace {

// The Orientation entry of an APP1 EXIF payload's first directory set to
// `value`; false when the payload is not EXIF or the entry is missing.
bool PatchExifOrientation(std::uint8_t* d, std::size_t n, int value) {
    // 14 bytes is the 6-byte EXIF header plus the 8-byte TIFF header (byte order, magic, offset of
    // the first directory). All offsets below count from t, the start of the TIFF header.
    if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return false;
    std::uint8_t* t = d + 6;
    const std::size_t len = n - 6;
    const bool be = t[0] == 'M' && t[1] == 'M';
    if (!be && !(t[0] == 'I' && t[1] == 'I')) return false;
    // u16 and u32 read integers in the byte order named by the header, "MM" or "II".
    auto u16 = [&](const std::uint8_t* p) { return be ? unsigned(p[0] << 8 | p[1]) : unsigned(p[1] << 8 | p[0]); };
    auto u32 = [&](const std::uint8_t* p) {
        return be ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                  : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    const std::uint32_t ifd = u32(t + 4);
    // The directory offset must leave room for its 2-byte entry count.
    if (ifd > len || len - ifd < 2) return false;
    const unsigned count = u16(t + ifd);
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the count. For example, with ifd 8, entry 1 starts
        // at 8 + 2 + 12 = 22.
        const std::size_t e = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        // An entry that would run past the payload ends the search with false.
        if (e + 12 > len) return false;
        // This matches tag 274 (Orientation) with type 3 (SHORT) and count 1. The value then sits
        // in the first two bytes of the value field, in the header's byte order. For value 1,
        // big-endian stores 0, 1 and little-endian stores 1, 0.
        if (u16(t + e) == 274 && u16(t + e + 2) == 3 && u32(t + e + 4) == 1) {
            t[e + 8] = be ? 0 : std::uint8_t(value);
            t[e + 9] = be ? std::uint8_t(value) : 0;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ResetExifOrientation(TIOParamsVals& params) {
    TOXMarkerList& m = params.JPEG_MarkerList;
    bool changed = false;
    for (int i = 0; i < m.Count(); ++i) {
        if (m.MarkerType(i) != 0xE1) continue;
        // The patch runs on a copy of the marker's bytes. SetMarker replaces the marker only when
        // the patch found the entry, so other APP1 markers stay as they were.
        std::vector<std::uint8_t> data(m.MarkerData(i), m.MarkerData(i) + m.MarkerLength(i));
        if (PatchExifOrientation(data.data(), data.size(), 1)) {
            m.SetMarker(i, 0xE1, data.data(), std::int64_t(data.size()));
            changed = true;
        }
    }
    return changed;
}

// These are the texts printed by info; 0 and unknown values read "none".
std::string OrientationName(int value) {
    switch (value) {
        case 1: return "upright";
        case 2: return "mirrored left to right";
        case 3: return "upside down";
        case 4: return "mirrored top to bottom";
        case 5: return "mirrored, then turned a quarter anticlockwise";
        case 6: return "to be turned a quarter clockwise";
        case 7: return "mirrored, then turned a quarter clockwise";
        case 8: return "to be turned a quarter anticlockwise";
        default: return "none";
    }
}

}  // namespace ornel
