// Video frames of AVI files into bitmaps: the frame format of a stream made
// into a packed DIB header, then each frame decoded as that header plus its
// bytes (uncompressed and bit-field DIBs, the YUV layouts through the DIB
// routines, RLE8 / RLE4 through the BMP codec's run-length decoder, Motion
// JPEG through the JPEG codec after its missing Huffman tables are added).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "codecs/avi/avi.h"
#include "codecs/avi/riff_internal.h"
#include "codecs/bmprle_internal.h"
#include "codecs/jpegfilt.h"
#include "codecs/kit/bytes.h"
#include "codecs/kit/reader.h"
#include "core/oxcore.h"
#include "params/ioparams.h"

namespace ornel::avi {

namespace {

using kit::LoadLE16;
using kit::LoadLE32;
using kit::StoreLE32;

// Four-character codes of the same data under another name.
std::uint32_t Canonical(std::uint32_t c) {
    // Aliases are folded into one code so that the checks in ParseVideoFormat (code 0 for
    // uncompressed, OXYUVCopyFor for YUV) and the DIB routines see a single name, for example
    // "V422" is handled exactly as "YUY2".
    if (c == OXFourCC("RGB ") || c == OXFourCC("DIB ") || c == OXFourCC("raw ")) return 0;
    if (c == OXFourCC("YUYV") || c == OXFourCC("V422")) return OXFourCC("YUY2");
    if (c == OXFourCC("HDYC") || c == OXFourCC("2vuy")) return OXFourCC("UYVY");
    return c;
}

bool IsJpegCode(std::uint32_t c) {
    // Code 4 and each four-character spelling are compared exactly, so the lower- and upper-case
    // forms have to be listed separately.
    return c == 4 /* a JPEG frame by its bitmap compression code */ || c == OXFourCC("MJPG") || c == OXFourCC("mjpg") ||
           c == OXFourCC("AVRn") || c == OXFourCC("AVDJ") || c == OXFourCC("dmb1") || c == OXFourCC("JPEG") ||
           c == OXFourCC("jpeg");
}

// The Huffman tables of the JPEG standard's annex K (K.3): for each table
// its class and number, the count of codes of each length 1 to 16, then the
// symbols in code order.
// clang-format off
const std::uint8_t kStandardHuffmanTables[] = {
    // DC, table 0 (luminance)
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // AC, table 0 (luminance)
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d,  //
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
    // DC, table 1 (chrominance)
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // AC, table 1 (chrominance)
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,  //
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};
// clang-format on

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, TBitmap& bitmap, std::string& why) {
    // The decoder reads a completed copy of the frame, with the standard Huffman tables inserted
    // when the frame lacks them, never the frame bytes themselves.
    std::vector<std::uint8_t> jpeg;
    if (!CompleteMotionJpeg(data, size, jpeg)) {
        why = "the frame is not a JPEG image (no start of image and start of scan)";
        return false;
    }
    kit::SpanStream in(jpeg.data(), std::int64_t(jpeg.size()));
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TBitmap out;
    ReadJPegStream(in, out, params, rec, false);
    // The decoder reports failure either through the abort flag or by leaving the bitmap empty;
    // its own reason is passed on when it gave one.
    if (abort || out.Empty()) {
        why = rec.AbortReason.empty() ? "the JPEG frame cannot be decoded" : rec.AbortReason;
        return false;
    }
    // The caller's bitmap is replaced only on success, so a failed frame leaves it as it was.
    bitmap.Assign(std::move(out));
    return true;
}

bool DecodeRleFrame(const VideoFormat& f, const std::uint8_t* data, std::size_t size, TBitmap& bitmap) {
    // ParseVideoFormat chooses Rle only for 8-bit RLE8 or 4-bit RLE4, and it always sizes Dib to a
    // full table of 1 << bits entries after the 40-byte header, so these reads stay inside it (256
    // or 16 entries).
    const int bits = f.Compression == 1 ? 8 : 4;
    std::vector<TRGB> pal(std::size_t(1) << bits);
    for (std::size_t i = 0; i < pal.size(); ++i) {
        const std::uint8_t* e = f.Dib.data() + 40 + 4 * i;
        pal[i] = TRGB{e[0], e[1], e[2]};
    }
    // A bitmap that already has the frame's size and 24 bits is kept as it is, so the codes draw
    // over the previous frame; anything else, such as an empty bitmap on the first frame, starts
    // from a filled canvas.
    if (bitmap.Width() != f.Width || bitmap.Height() != f.Height || bitmap.PixelFormat() != pf24bit) {
        // A key frame: pixels the codes skip show the first palette colour.
        TBitmap fresh(f.Width, f.Height, pf24bit);
        std::uint8_t* first = fresh.ScanLine(0);
        // Only the first row is filled pixel by pixel; every other row is copied from it.
        for (int x = 0; x < f.Width; ++x) std::memcpy(first + 3 * x, &pal[0], 3);
        for (int y = 1; y < f.Height; ++y) std::memcpy(fresh.ScanLine(y), first, std::size_t(f.Width) * 3);
        bitmap.Assign(std::move(fresh));
    }
    kit::SpanStream in(data, std::int64_t(size));
    kit::Reader r(in);
    TProgressRec rec;
    std::string ignored;
    // Frames that change a few pixels end their codes early, without the
    // end-of-bitmap code: what the codes reach is the frame.
    bmp::DecodeRle(r, bits, bitmap, pal, rec, ignored);
    return true;
}

}  // namespace

bool ParseVideoFormat(const std::uint8_t* strf, std::size_t size, VideoFormat& f, std::string& why) {
    if (size < 40) {
        why = "the video frame format is truncated (" + std::to_string(size) + " of 40 bytes present)";
        return false;
    }
    const std::uint32_t headerSize = LoadLE32(strf);
    // The colour table or masks follow the declared header size, kept between 40 and the bytes
    // present: a declared size of 0 reads the table at 40, and one past the end reads nothing.
    const std::size_t tableAt = std::clamp<std::size_t>(headerSize, 40, size);
    const std::int32_t width = std::int32_t(LoadLE32(strf + 4)), height = std::int32_t(LoadLE32(strf + 8));
    // A negative height marks a top-down frame; INT32_MIN is refused because it cannot be negated.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        why = "the video frame size " + std::to_string(width) + " x " + std::to_string(height) + " is not valid";
        return false;
    }
    f.Width = width;
    f.TopDown = height < 0;
    f.Height = f.TopDown ? -height : height;
    f.BitCount = LoadLE16(strf + 14);
    f.Compression = LoadLE32(strf + 16);
    f.Decoded = Canonical(f.Compression);
    const int bits = f.BitCount;
    const std::uint32_t c = f.Decoded;
    // RLE is accepted only bottom-up, and JPEG codes are tested before the YUV copies; YUV needs a
    // code above 3 that has a copy routine.
    if ((c == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
        (c == 3 && (bits == 16 || bits == 32)))
        f.Kind = FrameKind::Dib;
    else if ((c == 1 && bits == 8) || (c == 2 && bits == 4))
        f.Kind = f.TopDown ? FrameKind::Unsupported : FrameKind::Rle;
    else if (IsJpegCode(c))
        f.Kind = FrameKind::Jpeg;
    else if (c > 3 && OXYUVCopyFor(c))
        f.Kind = FrameKind::Yuv;
    else
        f.Kind = FrameKind::Unsupported;

    // The shared DIB header: 40 bytes, then a full colour table or the masks.
    f.Dib.assign(strf, strf + 40);
    // The rebuilt header always describes what follows at byte 40, so its size is set to 40, its
    // compression to the canonical code, and its colour count to 0 unless a table is appended.
    StoreLE32(f.Dib.data(), 40);
    StoreLE32(f.Dib.data() + 16, c);
    StoreLE32(f.Dib.data() + 32, 0);
    // Palette formats always get a full table of 2^bits entries. Example: an 8-bit format
    // declaring 16 colours with 256 present copies 16 entries, and the other 240 stay zero from
    // the resize.
    if (bits >= 1 && bits <= 8) {
        const std::uint32_t n = 1u << bits;
        const std::uint32_t declared = LoadLE32(strf + 32);
        const std::size_t present = (size - tableAt) / 4;
        const std::size_t take = std::min<std::size_t>({declared ? declared : n, n, present});
        f.Dib.resize(40 + 4 * std::size_t(n), 0);
        StoreLE32(f.Dib.data() + 32, n);
        if (present == 0) {
            // No colour table at all: a grey ramp, as for a grey-level frame.
            for (std::uint32_t i = 0; i < n; ++i) {
                // n is at least 2 here, so the division is safe: 1 bit gives 0 and 255, 4 bits
                // give steps of 17.
                const std::uint8_t g = std::uint8_t(i * 255 / (n - 1));
                f.Dib[40 + 4 * i] = f.Dib[41 + 4 * i] = f.Dib[42 + 4 * i] = g;
            }
        } else {
            std::memcpy(f.Dib.data() + 40, strf + tableAt, 4 * take);
        }
    } else if (c == 3) {
        // These defaults (5-6-5 for 16 bits, 8-8-8 for 32 bits) apply when the format carries no
        // masks.
        std::uint32_t masks[3] = {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0xFF00u,
                                  bits == 16 ? 0x001Fu : 0xFFu};
        // A header of 52 bytes or more holds its masks right at byte 40; otherwise they are taken
        // from after the header when 12 bytes remain there.
        const std::uint8_t* m = headerSize >= 52 && size >= 52 ? strf + 40
                                : size - tableAt >= 12         ? strf + tableAt
                                                               : nullptr;
        if (m)
            for (int i = 0; i < 3; ++i) masks[i] = LoadLE32(m + 4 * i);
        // The header plus three masks; any colour table is dropped.
        f.Dib.resize(52);
        for (int i = 0; i < 3; ++i) StoreLE32(f.Dib.data() + 40 + 4 * i, masks[i]);
    }
    return true;
}

bool DecodeFrame(const VideoFormat& f, const std::uint8_t* data, std::size_t size, TBitmap& bitmap, std::string& why) {
    switch (f.Kind) {
        case FrameKind::Dib:
        case FrameKind::Yuv: {
            if (f.Kind == FrameKind::Dib) {
                // Uncompressed frames must hold every row as _BitmapRowLen measures it; YUV frames
                // are left to the copy routine, whose zero result is treated as failure.
                const std::int64_t need = _BitmapRowLen(f.Width, f.BitCount) * std::int64_t(f.Height);
                if (std::int64_t(size) < need) {
                    why = "the frame data are truncated (" + std::to_string(size) + " of " + std::to_string(need) +
                          " bytes present)";
                    return false;
                }
            }
            TBitmap out;
            if (_OXCopyDIB2Bitmap2(f.Dib.data(), f.Dib.size(), out, data, size) == 0) {
                why = "the " + OXAviCodecName(f.Compression) + " frame is too short for " + std::to_string(f.Width) +
                      " x " + std::to_string(f.Height) + " pixels (" + std::to_string(size) + " bytes)";
                return false;
            }
            bitmap.Assign(std::move(out));
            return true;
        }
        case FrameKind::Rle:
            return DecodeRleFrame(f, data, size, bitmap);
        case FrameKind::Jpeg:
            return DecodeJpeg(data, size, bitmap, why);
        // Unsupported kinds leave the switch and reach the message below.
        case FrameKind::Unsupported:
            break;
    }
    why = "frames coded as " + OXAviCodecName(f.Compression) + " with " + std::to_string(f.BitCount) +
          " bits per pixel cannot be read";
    return false;
}

// The markers from SOI to the first SOS are walked. When a DHT appeared before the scan the frame
// is copied unchanged; otherwise one DHT segment holding the standard tables is inserted just
// before the SOS. False for no SOI, a non-marker byte, EOI before SOS, a bad length, or data
// ending first.
bool CompleteMotionJpeg(const std::uint8_t* d, std::size_t size, std::vector<std::uint8_t>& out) {
    out.clear();
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    bool haveTables = false;
    std::size_t pos = 2;
    // Four bytes are needed to read a marker and its length field.
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF) return false;
        const std::uint8_t marker = d[pos + 1];
        // A 0xFF fill byte is consumed on its own, so the next byte is read as the marker.
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA) {
            if (haveTables) {
                out.assign(d, d + size);
                return true;
            }
            const std::size_t tables = sizeof kStandardHuffmanTables;
            out.reserve(size + 4 + tables);
            out.assign(d, d + pos);
            // The segment length counts its own two length bytes, so a 100-byte table would be
            // stored as 102, big-endian.
            const std::size_t len = 2 + tables;
            const std::uint8_t head[4] = {0xFF, 0xC4, std::uint8_t(len >> 8), std::uint8_t(len)};
            out.insert(out.end(), head, head + 4);
            out.insert(out.end(), kStandardHuffmanTables, kStandardHuffmanTables + tables);
            // Everything from the SOS marker to the end, including the entropy-coded data, is
            // copied as it stands.
            out.insert(out.end(), d + pos, d + size);
            return true;
        }
        // An end of image before any scan means there is no picture to decode.
        if (marker == 0xD9) return false;
        // TEM and RST0 to RST7 have no length field, so only the two marker bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            pos += 2;
            continue;
        }
        // Any DHT before the scan means the frame defines its own tables and needs no insertion.
        if (marker == 0xC4) haveTables = true;
        const std::size_t len = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
        // Lengths below 2 are invalid; refusing them also guarantees that pos grows by at least 4
        // on each pass, so the loop always ends.
        if (len < 2) return false;
        pos += 2 + len;
    }
    return false;
}

}  // namespace ornel::avi
