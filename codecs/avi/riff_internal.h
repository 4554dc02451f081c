// What the AVI reader and writer share: chunk codes, index entries, the
// video frame format and the frame decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/bitmap.h"
#include "proc/oxdib.h"

namespace ornel::avi {

constexpr std::uint32_t kRIFF = OXFourCC("RIFF"), kLIST = OXFourCC("LIST"), kAVI = OXFourCC("AVI "),
                        kAVIX = OXFourCC("AVIX"), kHdrl = OXFourCC("hdrl"), kStrl = OXFourCC("strl"),
                        kMovi = OXFourCC("movi"), kRec = OXFourCC("rec "), kOdml = OXFourCC("odml"),
                        kAvih = OXFourCC("avih"), kStrh = OXFourCC("strh"), kStrf = OXFourCC("strf"),
                        kIndx = OXFourCC("indx"), kIdx1 = OXFourCC("idx1"), kDmlh = OXFourCC("dmlh"),
                        kJunk = OXFourCC("JUNK"), kVids = OXFourCC("vids"), kMJPG = OXFourCC("MJPG");

// idx1 flag of a key frame; bit 31 of an OpenDML index entry's size marks a
// frame that is not one.
constexpr std::uint32_t kKeyFrameFlag = 0x10;
constexpr std::uint32_t kNotKeyBit = 0x80000000u;

// The stream number of a data chunk ("01wb" → 1), or −1 when the first two
// characters are not digits (index chunks, lists).
inline int StreamOfChunk(std::uint32_t id) {
    const int a = int(id & 0xFF) - '0', b = int((id >> 8) & 0xFF) - '0';
    return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
}
// The last two characters of a data chunk's code ("dc", "db", "wb", "pc").
inline std::uint32_t ChunkKind(std::uint32_t id) { return id >> 16; }
constexpr std::uint32_t KindOf(const char (&c)[3]) {
    return std::uint32_t(std::uint8_t(c[0])) | (std::uint32_t(std::uint8_t(c[1])) << 8);
}
// The chunk code of stream n's data of a kind ("dc", "db"), and of its
// OpenDML standard index ("ix00" for stream 0).
inline std::uint32_t ChunkId(int stream, const char (&kind)[3]) {
    return std::uint32_t('0' + stream / 10) | (std::uint32_t('0' + stream % 10) << 8) | (KindOf(kind) << 16);
}
inline std::uint32_t IndexChunkId(int stream) {
    return KindOf("ix") | (std::uint32_t('0' + stream / 10) << 16) | (std::uint32_t('0' + stream % 10) << 24);
}

// One frame (or other chunk) of a stream: where its data start (from the
// start of the file) and how many bytes they hold.
struct IndexEntry {
    std::int64_t Offset = 0;
    std::uint32_t Size = 0;
    bool Key = true;
};

// How the frames of a video stream are coded.
enum class FrameKind { Unsupported, Dib, Rle, Yuv, Jpeg };

// The frame format of a video stream (its strf chunk), made into the header
// of a packed DIB that every frame shares: the 40-byte header, then the
// colour table (2^bits entries, for 1 to 8 bits) or the three channel masks
// (bit fields). Frames are decoded as this header plus the frame's bytes.
struct VideoFormat {
    std::vector<std::uint8_t> Dib;
    int Width = 0, Height = 0, BitCount = 0;
    bool TopDown = false;
    // The compression as stored, and as decoded (aliases of a YUV layout or
    // of uncompressed data mapped to the code the decoders know).
    std::uint32_t Compression = 0, Decoded = 0;
    FrameKind Kind = FrameKind::Unsupported;
};

// Builds the frame format from a strf chunk's bytes; false with a reason
// when the chunk is too short to be a bitmap header.
bool ParseVideoFormat(const std::uint8_t* strf, std::size_t size, VideoFormat& format, std::string& why);

// Decodes one frame's bytes into `bitmap` (1- or 24-bit). For RLE frames
// `bitmap` holds the frame before (or is empty for a key frame) and only the
// pixels the codes reach change. False with a reason; `bitmap` may then be
// partly drawn (the caller decodes aside).
bool DecodeFrame(const VideoFormat& format, const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
                 std::string& why);

// The JPEG of a Motion JPEG frame as a complete JPEG: when no Huffman table
// (DHT) comes before the start of scan, the standard tables of the JPEG
// standard's annex K are inserted before it, as Motion JPEG frames usually
// leave them out. Returns false when the data have no start of image or no
// start of scan within them; `out` is then empty.
bool CompleteMotionJpeg(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

}  // namespace ornel::avi
