// AVI video files: a reader that lists the streams, indexes the frames of
// the first video stream and decodes them one at a time into bitmaps, and a
// writer that makes a one-stream video of uncompressed or JPEG-coded frames.
//
// Frames are read from uncompressed DIBs (1, 4, 8, 16, 24 and 32 bits per
// pixel, bit fields, top-down or bottom-up), RLE8 and RLE4 data, the YUV
// layouts of the YUV frame copies (YUY2, UYVY, YVYU, I420, YV12, ...) and
// Motion JPEG. Files over 1 GB use the OpenDML extension (further RIFF
// chunks, two-level indexes), which both sides understand.
//
// Both classes work on a TStream the caller keeps alive. Bad data never
// throw: the call returns false and Reason() says why in a short sentence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../host/bitmap.h"
#include "../../host/stream.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// One stream of an AVI file, as its headers describe it.
struct TOXAviStreamInfo {
    // The stream type ("vids", "auds", "txts", ...) and its handler (a
    // four-character code, empty when the file gives none).
    std::string Type, Handler;
    // Video: the frame format's compression (0 uncompressed, 1 RLE8, 2 RLE4,
    // 3 bit fields, else a four-character code such as 'MJPG'); audio: the
    // wave format tag.
    std::uint32_t Compression = 0;
    // Video: the frame size and bits per pixel of the frame format.
    int Width = 0, Height = 0, BitCount = 0;
    // Time base: a frame (or sample) lasts Scale / Rate seconds.
    std::uint32_t Scale = 0, Rate = 0;
    // The length the stream header declares (never trusted for reading).
    std::int64_t Length = 0;
    // Entries of the stream actually present in the file's index (or found by
    // scanning the data when there is no usable index).
    int FramesIndexed = 0;
};

// A four-character code as text ("MJPG"); codes 0 to 3 of an uncompressed,
// RLE or bit-field frame give "RGB", "RLE8", "RLE4", "BITFIELDS".
std::string OXAviCodecName(std::uint32_t compression);

// Whether the stream starts a RIFF AVI file at its position (the position is
// restored), and the same for a file (false when it cannot be opened).
bool OXIsAviStream(TStream& stream);
bool OXIsAviFile(const std::string& fileName);

class TOXAviReader {
public:
    TOXAviReader();
    ~TOXAviReader();
    TOXAviReader(const TOXAviReader&) = delete;
    TOXAviReader& operator=(const TOXAviReader&) = delete;

    // Reads the file that starts at the stream's position; the stream is kept
    // by reference and must outlive the reader. One pass builds the frame
    // index of the first video stream: from the OpenDML indexes when there
    // are some (files over 1 GB), else from idx1, else (no index, or one that
    // points outside the data) by walking the movi lists. False with
    // Reason() when the data are not an AVI file, or the first video stream
    // has no usable frame format or a rate or scale of 0. A file without
    // video opens with VideoStream() −1 and no frames; frames of a codec
    // that cannot be decoded are refused by ReadFrame, so such a file can
    // still be described.
    bool Open(TStream& stream);
    const std::string& Reason() const;

    const std::vector<TOXAviStreamInfo>& Streams() const;
    // The first 'vids' stream, −1 when there is none.
    int VideoStream() const;
    // Frames of the video stream: the index entries present, never the
    // header's count.
    int FrameCount() const;
    // The video stream's time base and the duration of one frame in whole
    // milliseconds, ⌊1000 × scale / rate⌋ computed in 64 bits.
    std::uint32_t Scale() const;
    std::uint32_t Rate() const;
    int FrameDurationMs() const;

    // Decodes frame i into `bitmap`: a 1-bit bitmap for black-and-white
    // 1-bit frames, else 24-bit (palette frames through their colour table).
    // `bitCount` receives the bit count of the frame format. A zero-length
    // frame (a dropped frame) repeats the frame before it; RLE frames that
    // change only some pixels are drawn over the frame before them. False
    // with Reason() when the frame cannot be decoded (the bitmap is then left
    // as it was).
    bool ReadFrame(int i, TBitmap& bitmap, int* bitCount = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum TOXAviCodec { oxaviUncompressed, oxaviMJPEG };

class TOXAviWriter {
public:
    TOXAviWriter();
    ~TOXAviWriter();
    TOXAviWriter(const TOXAviWriter&) = delete;
    TOXAviWriter& operator=(const TOXAviWriter&) = delete;

    // Starts a video at the stream's position (the stream must be seekable:
    // the headers are completed by Finish). `bitCount` is 8 (a palette made
    // from the first frame) or 24; JPEG-coded frames are always 24-bit.
    // Every frame lasts `delayMs` milliseconds (at least 1), stored as
    // scale = delayMs, rate = 1000, so a 1,500 ms delay survives exactly.
    // `quality` (1..100) is the JPEG quality. False with Reason() for a size
    // the pixel limit refuses or a bit count other than 8 or 24.
    bool Begin(TStream& stream, int width, int height, int bitCount, int delayMs, TOXAviCodec codec, int quality = 75);
    // Appends a 1- or 24-bit bitmap as the next frame, converted to the
    // video's depth (8-bit frames through the first frame's colour table). A
    // bitmap of another size is refused (false): choosing what to store in
    // its place is the caller's business.
    bool AddFrame(const TBitmap& bitmap);
    // Writes the index (idx1; past 1 GB the OpenDML indexes as well) and the
    // final sizes and counts into the headers. Without Finish the file is
    // incomplete.
    bool Finish();
    int FramesWritten() const;
    const std::string& Reason() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
