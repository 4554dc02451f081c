// AVI writing: one video stream of bottom-up uncompressed DIB frames (8 bits
// with a colour table, or 24 bits) or JPEG frames.
//
// Layout: RIFF 'AVI ' { LIST hdrl { avih, LIST strl { strh, strf, room for
// indx }, room for LIST odml }, LIST movi { frames }, idx1 }. The header
// list has a fixed size, written first with what is known and again by
// Finish with the counts. A RIFF is closed before it would pass 1 GB; the
// frames go on in RIFF 'AVIX' { LIST movi } chunks, and the file becomes an
// OpenDML one: each movi list ends with a standard index (ix00), the room
// in the stream list becomes the super index (indx) listing them, and the
// room in the header list the extended header (dmlh) with the total count.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>

#include "codecs/avi/avi.h"
#include "codecs/avi/riff_internal.h"
#include "codecs/jpegfilt.h"
#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "params/ioparams.h"
#include "proc/stdquant.h"

namespace ornel {

using namespace avi;
using kit::StoreLE16;
using kit::StoreLE32;

namespace {

// A RIFF is closed before it passes this size.
constexpr std::int64_t kRiffLimit = std::int64_t(1) << 30;
// Standard indexes the super index has room for (one per RIFF).
constexpr int kSuperEntries = 256;
constexpr std::int64_t kSuperIndexBytes = 24 + 16 * kSuperEntries;
// The extended header: its list code, chunk header and 248 bytes.
constexpr std::int64_t kOdmlBytes = 4 + 8 + 248;

// Chunk bytes appended to a vector.
struct Bytes {
    std::vector<std::uint8_t> v;
    void U32(std::uint32_t x) {
        const std::size_t n = v.size();
        v.resize(n + 4);
        StoreLE32(v.data() + n, x);
    }
    void U16(std::uint32_t x) {
        const std::size_t n = v.size();
        v.resize(n + 2);
        StoreLE16(v.data() + n, x);
    }
    void U64(std::uint64_t x) {
        U32(std::uint32_t(x));
        U32(std::uint32_t(x >> 32));
    }
    void Zeros(std::size_t n) { v.resize(v.size() + n, 0); }
};

}  // namespace

struct TOXAviWriter::Impl {
    TStream* s = nullptr;
    std::int64_t base = 0, pos = 0;  // where the file starts; the write position from there
    int width = 0, height = 0, bits = 24, delayMs = 1, quality = 75;
    TOXAviCodec codec = oxaviUncompressed;
    bool begun = false, finished = false, failed = false;
    std::string reason;
    std::uint32_t frameId = 0;
    std::int64_t rowLen = 0;
    // The colour table of 8-bit frames, from the first frame.
    std::unique_ptr<TOXQuantizer> quantizer;
    TRGB palette[256] = {};
    // The RIFF and movi list being written, and the frames in it.
    std::int64_t riffAt = 0, moviAt = 0;
    std::vector<IndexEntry> riffFrames;
    // idx1 of the first RIFF (written when it closes), the standard indexes
    // written so far (position, chunk bytes, frames).
    Bytes idx1;
    struct Standard {
        std::int64_t at;
        std::uint32_t bytes, frames;
    };
    std::vector<Standard> standards;
    bool odml = false, firstClosed = false;
    int total = 0, firstRiffFrames = 0;
    std::uint32_t firstRiffBytes = 0;  // known once the first RIFF is closed
    std::uint32_t biggest = 0;
    std::vector<std::uint8_t> frame;

    bool Fail(const std::string& why) {
        if (!failed) reason = why;
        failed = true;
        return false;
    }
    bool Put(const void* p, std::size_t n) {
        if (s->Write(p, std::int64_t(n)) != std::int64_t(n))
            return Fail("the AVI data cannot be written (" + std::to_string(n) + " bytes at " + std::to_string(pos) +
                        ")");
        pos += std::int64_t(n);
        return true;
    }
    bool Put(const Bytes& b) { return Put(b.v.data(), b.v.size()); }
    // Overwrites bytes already written, then returns to the end.
    bool Patch(std::int64_t at, const void* p, std::size_t n) {
        s->Seek(base + at, soBeginning);
        const bool ok = s->Write(p, std::int64_t(n)) == std::int64_t(n);
        s->Seek(base + pos, soBeginning);
        return ok || Fail("the AVI headers cannot be updated");
    }
    bool PatchSize(std::int64_t chunkAt) {
        std::uint8_t b[4];
        StoreLE32(b, std::uint32_t(pos - chunkAt - 8));
        return Patch(chunkAt + 4, b, 4);
    }
    Bytes Headers() const;
    bool OpenRiff(bool first);
    bool CloseRiff();
    bool WriteStandardIndex();
    bool Encode(const TBitmap& bitmap);
};

// The header list, with the same length whatever the counts.
Bytes TOXAviWriter::Impl::Headers() const {
    const std::uint32_t usPerFrame = std::uint32_t(std::min<std::int64_t>(std::int64_t(delayMs) * 1000, UINT32_MAX));
    const std::uint32_t length = std::uint32_t(total);
    const std::uint32_t strfBytes = 40 + (bits == 8 ? 1024 : 0);
    const std::uint32_t strlBytes = 4 + (8 + 56) + (8 + strfBytes) + (8 + kSuperIndexBytes);
    const std::uint32_t hdrlBytes = 4 + (8 + 56) + (8 + strlBytes) + (8 + kOdmlBytes);
    Bytes b;
    b.U32(kRIFF), b.U32(firstRiffBytes), b.U32(kAVI);
    b.U32(kLIST), b.U32(hdrlBytes), b.U32(kHdrl);
    b.U32(kAvih), b.U32(56);
    b.U32(usPerFrame);
    b.U32(std::uint32_t(std::min<std::uint64_t>(std::uint64_t(biggest) * 1000 / std::uint64_t(delayMs), UINT32_MAX)));
    b.U32(0);
    b.U32(0x10 | 0x100);  // has an index; interleaved
    b.U32(odml ? std::uint32_t(firstRiffFrames) : length);
    b.U32(0), b.U32(1), b.U32(biggest + 8), b.U32(std::uint32_t(width)), b.U32(std::uint32_t(height));
    b.Zeros(16);
    b.U32(kLIST), b.U32(strlBytes), b.U32(kStrl);
    b.U32(kStrh), b.U32(56);
    b.U32(kVids), b.U32(codec == oxaviMJPEG ? kMJPG : 0);
    b.U32(0), b.U32(0), b.U32(0);  // flags; priority and language; initial frames
    // A frame lasts scale / rate seconds: the delay in milliseconds over 1000.
    b.U32(std::uint32_t(delayMs)), b.U32(1000);
    b.U32(0), b.U32(length), b.U32(biggest + 8), b.U32(0xFFFFFFFFu), b.U32(0);
    b.U16(0), b.U16(0), b.U16(std::uint32_t(std::min(width, 32767))), b.U16(std::uint32_t(std::min(height, 32767)));
    b.U32(kStrf), b.U32(strfBytes);
    b.U32(40), b.U32(std::uint32_t(width)), b.U32(std::uint32_t(height));
    b.U16(1), b.U16(std::uint32_t(bits));
    b.U32(codec == oxaviMJPEG ? kMJPG : 0);
    b.U32(std::uint32_t(
        std::min<std::int64_t>(codec == oxaviMJPEG ? std::int64_t(width) * height * 3 : rowLen * height, UINT32_MAX)));
    b.U32(0), b.U32(0), b.U32(bits == 8 ? 256 : 0), b.U32(0);
    if (bits == 8)
        for (const TRGB& c : palette) b.v.insert(b.v.end(), {c.b, c.g, c.r, 0});
    if (odml) {
        b.U32(kIndx), b.U32(std::uint32_t(kSuperIndexBytes));
        b.U16(4), b.v.push_back(0), b.v.push_back(0);  // four longs an entry; an index of indexes
        b.U32(std::uint32_t(standards.size())), b.U32(frameId);
        b.Zeros(12);
        for (const Standard& st : standards) b.U64(std::uint64_t(st.at)), b.U32(st.bytes), b.U32(st.frames);
        b.Zeros(std::size_t(16 * (kSuperEntries - int(standards.size()))));
        b.U32(kLIST), b.U32(std::uint32_t(kOdmlBytes)), b.U32(kOdml);
        b.U32(kDmlh), b.U32(248), b.U32(length);
        b.Zeros(244);
    } else {
        b.U32(kJunk), b.U32(std::uint32_t(kSuperIndexBytes));
        b.Zeros(std::size_t(kSuperIndexBytes));
        b.U32(kJunk), b.U32(std::uint32_t(kOdmlBytes));
        b.Zeros(std::size_t(kOdmlBytes));
    }
    return b;
}

bool TOXAviWriter::Impl::OpenRiff(bool first) {
    if (!first) {
        riffAt = pos;
        Bytes b;
        b.U32(kRIFF), b.U32(0), b.U32(kAVIX);
        if (!Put(b)) return false;
    }
    moviAt = pos;
    Bytes b;
    b.U32(kLIST), b.U32(0), b.U32(kMovi);
    riffFrames.clear();
    return Put(b);
}

// The standard index of the RIFF being written, at the end of its movi list.
bool TOXAviWriter::Impl::WriteStandardIndex() {
    if (int(standards.size()) >= kSuperEntries) return Fail("the video is too long for its index");
    const std::uint32_t bytes = std::uint32_t(24 + 8 * riffFrames.size());
    Bytes b;
    b.U32(IndexChunkId(0)), b.U32(bytes);
    b.U16(2), b.v.push_back(0), b.v.push_back(1);  // two longs an entry; an index of chunks
    b.U32(std::uint32_t(riffFrames.size())), b.U32(frameId);
    b.U64(std::uint64_t(riffAt)), b.U32(0);
    for (const IndexEntry& e : riffFrames) b.U32(std::uint32_t(e.Offset - riffAt)), b.U32(e.Size);
    standards.push_back(Standard{pos, bytes + 8, std::uint32_t(riffFrames.size())});
    return Put(b);
}

bool TOXAviWriter::Impl::CloseRiff() {
    if (odml && !WriteStandardIndex()) return false;
    if (!PatchSize(moviAt)) return false;
    if (!firstClosed) {
        Bytes b;
        b.U32(kIdx1), b.U32(std::uint32_t(idx1.v.size()));
        if (!Put(b) || !Put(idx1)) return false;
        firstClosed = true;
        firstRiffBytes = std::uint32_t(pos - 8);
    }
    return PatchSize(riffAt);
}

bool TOXAviWriter::Impl::Encode(const TBitmap& bitmap) {
    TBitmap converted;
    const TBitmap* src = &bitmap;
    if (bitmap.PixelFormat() != pf24bit) {
        converted = bitmap;
        converted.SetPixelFormat(pf24bit);
        src = &converted;
    }
    if (codec == oxaviMJPEG) {
        TMemoryStream out;
        TIOParamsVals params;
        params.JPEG_Quality = quality;
        std::atomic<bool> abort{false};
        TProgressRec rec;
        rec.Aborting = &abort;
        // The JPEG writer converts only bitmaps that are not 24-bit; this one is.
        WriteJPegStream(out, const_cast<TBitmap&>(*src), params, rec);
        if (abort) return Fail(rec.AbortReason);
        frame = out.Bytes();
        return true;
    }
    // Bottom-up rows: bitmap row height − 1 is the file's first row.
    frame.assign(std::size_t(rowLen * height), 0);
    if (bits == 8 && !quantizer) quantizer = std::make_unique<TOXQuantizer>(*src, palette, 256);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src->ScanLine(height - 1 - y);
        std::uint8_t* out = frame.data() + std::size_t(y) * std::size_t(rowLen);
        if (bits == 24) {
            std::memcpy(out, row, std::size_t(width) * 3);
        } else if (!quantizer->MapRow(row, width, out)) {
            for (int x = 0; x < width; ++x)
                out[x] = std::uint8_t(quantizer->GetRGBIndex(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
        }
    }
    return true;
}

TOXAviWriter::TOXAviWriter() : impl_(std::make_unique<Impl>()) {}
TOXAviWriter::~TOXAviWriter() = default;

bool TOXAviWriter::Begin(TStream& stream, int width, int height, int bitCount, int delayMs, TOXAviCodec codec,
                         int quality) {
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.s = &stream;
    if (bitCount != 8 && bitCount != 24)
        return m.Fail("AVI frames are written with 8 or 24 bits per pixel, not " + std::to_string(bitCount));
    {
        std::atomic<bool> abort{false};
        TProgressRec rec;
        rec.Aborting = &abort;
        if (!kit::CheckImageSize(rec, "AVI", width, height, 24)) return m.Fail(rec.AbortReason);
    }
    m.width = width;
    m.height = height;
    m.codec = codec;
    m.bits = codec == oxaviMJPEG ? 24 : bitCount;
    m.delayMs = std::max(delayMs, 1);
    m.quality = std::clamp(quality, 1, 100);
    m.rowLen = _BitmapRowLen(width, m.bits);
    m.frameId = ChunkId(0, codec == oxaviMJPEG ? "dc" : "db");
    try {
        m.base = stream.GetPosition();
        if (!m.Put(m.Headers()) || !m.OpenRiff(true)) return false;
    } catch (const std::exception& e) {
        return m.Fail(std::string("the AVI file cannot be written: ") + e.what());
    }
    m.begun = true;
    return true;
}

bool TOXAviWriter::AddFrame(const TBitmap& bitmap) {
    Impl& m = *impl_;
    if (!m.begun || m.finished) return m.Fail("no AVI file is being written");
    if (m.failed) return false;
    if (bitmap.Width() != m.width || bitmap.Height() != m.height)
        return m.Fail("the frame is " + std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height()) +
                      ", the video " + std::to_string(m.width) + " x " + std::to_string(m.height));
    if (m.total == INT_MAX) return m.Fail("the video has as many frames as it can hold");
    try {
        if (!m.Encode(bitmap)) return false;
        // A frame must fit in a RIFF with its headers and indexes.
        if (std::int64_t(m.frame.size()) > kRiffLimit - 65536)
            return m.Fail("a frame of " + std::to_string(m.frame.size()) +
                          " bytes is larger than an AVI file can hold");
        const std::uint32_t size = std::uint32_t(m.frame.size());
        const std::int64_t chunk = 8 + std::int64_t(size) + (size & 1);
        // What closing this RIFF will add: its standard index and, for the
        // first, idx1.
        const std::int64_t n = std::int64_t(m.riffFrames.size()) + 1;
        const std::int64_t closing = 32 + 8 * n + (m.firstClosed ? 0 : 8 + 16 * n);
        if (!m.riffFrames.empty() && m.pos - m.riffAt + chunk + closing > kRiffLimit) {
            if (!m.odml) {
                m.odml = true;
                m.firstRiffFrames = m.total;
            }
            if (!m.CloseRiff() || !m.OpenRiff(false)) return false;
        }
        const std::int64_t at = m.pos;
        Bytes head;
        head.U32(m.frameId), head.U32(size);
        if (!m.Put(head) || !m.Put(m.frame.data(), m.frame.size())) return false;
        if ((size & 1) && !m.Put("", 1)) return false;
        m.riffFrames.push_back(IndexEntry{at + 8, size, true});
        if (!m.firstClosed) {
            m.idx1.U32(m.frameId), m.idx1.U32(kKeyFrameFlag);
            m.idx1.U32(std::uint32_t(at - m.moviAt - 8)), m.idx1.U32(size);
        }
        m.biggest = std::max(m.biggest, size);
        ++m.total;
    } catch (const std::exception& e) {
        return m.Fail(std::string("the AVI frame cannot be written: ") + e.what());
    }
    return true;
}

bool TOXAviWriter::Finish() {
    Impl& m = *impl_;
    if (!m.begun || m.finished) return m.Fail("no AVI file is being written");
    if (m.failed) return false;
    m.finished = true;
    try {
        if (!m.odml) m.firstRiffFrames = m.total;
        if (!m.CloseRiff()) return false;
        const Bytes h = m.Headers();
        if (!m.Patch(0, h.v.data(), h.v.size())) return false;
    } catch (const std::exception& e) {
        return m.Fail(std::string("the AVI file cannot be finished: ") + e.what());
    }
    return true;
}

int TOXAviWriter::FramesWritten() const { return impl_->total; }
const std::string& TOXAviWriter::Reason() const { return impl_->reason; }

}  // namespace ornel
