// AVI reading: the RIFF structure walked once (the header list with its
// stream lists, the movi list of the first RIFF and of every following AVIX
// RIFF, idx1), then the frame index of the first video stream built from
// the OpenDML indexes, from idx1, or by walking the movi lists, in that
// order of preference; frames are read and decoded on demand.
//
// Every position is checked against the bytes the stream holds, an index
// grows only with entries actually read from the file, and sizes from the
// headers are checked before anything is allocated.
#include <cstring>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>

#include "codecs/avi/avi.h"
#include "codecs/avi/riff_internal.h"
#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"

namespace ornel {

using namespace avi;
using kit::LoadLE16;
using kit::LoadLE32;

namespace {

std::uint64_t LoadLE64(const std::uint8_t* p) { return LoadLE32(p) | (std::uint64_t(LoadLE32(p + 4)) << 32); }

// A four-character code as text, trailing blanks and NULs dropped; codes
// with other unprintable characters as hexadecimal.
std::string FourCCText(std::uint32_t c) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char ch = char((c >> (8 * i)) & 0xFF);
        if (ch != 0 && (ch < 0x20 || ch > 0x7E)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", unsigned(c));
            return hex;
        }
        s += ch;
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    for (char ch : s)
        if (ch == '\0') {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", unsigned(c));
            return hex;
        }
    return s;
}

// Largest frame format the reader keeps (header, colour table, masks).
constexpr std::size_t kMaxFormatBytes = 65536;
// Largest number of streams read; chunk codes name streams 00 to 99.
constexpr std::size_t kMaxStreams = 100;

}  // namespace

std::string OXAviCodecName(std::uint32_t compression) {
    switch (compression) {
        case 0:
            return "RGB";
        case 1:
            return "RLE8";
        case 2:
            return "RLE4";
        case 3:
            return "BITFIELDS";
        default:
            return FourCCText(compression);
    }
}

struct TOXAviReader::Impl {
    TStream* stream = nullptr;
    std::int64_t base = 0, fileSize = 0;
    std::string reason;
    std::vector<TOXAviStreamInfo> streams;
    std::vector<std::vector<std::uint8_t>> formats;  // each stream's strf bytes (bounded)
    struct Span {
        std::int64_t start = -1, size = 0;
    };
    std::vector<Span> superIndexes;  // each stream's indx chunk
    std::vector<Span> movis;         // from the 'movi' code to the end of each movi list
    Span idx1;
    bool idx1Truncated = false;
    int video = -1;
    VideoFormat format;
    std::vector<IndexEntry> frames;
    std::vector<std::int64_t> counts;
    // For each frame, the last frame at or before it that has data, and the
    // last key frame with data (−1: none).
    std::vector<int> withData, keyBefore;
    // The last frame decoded, kept for dropped frames and RLE deltas.
    int cached = -1;
    TBitmap cache;
    // Palette changes of the video stream ('pc' chunks): each applies from
    // the frame that follows it. `applied` of them are in format.Dib, whose
    // colour table is `basePalette` before any.
    struct PaletteChange {
        std::size_t frame;
        std::int64_t offset;
        std::uint32_t size;
    };
    std::vector<PaletteChange> changes;
    std::vector<std::uint8_t> basePalette;
    std::size_t applied = 0;

    bool Fail(const std::string& why) {
        reason = why;
        return false;
    }
    static bool ReadAt(kit::Reader& r, std::int64_t pos, void* out, std::int64_t n) {
        return pos >= 0 && r.SeekTo(pos) && r.ReadExact(out, n);
    }

    void ParseRiff(kit::Reader& r, std::int64_t pos, std::int64_t end, bool first);
    void ParseHeaderList(kit::Reader& r, std::int64_t pos, std::int64_t end);
    void ParseStreamList(kit::Reader& r, std::int64_t pos, std::int64_t end);
    bool StandardIndex(kit::Reader& r, const std::uint8_t* head, std::int64_t entriesAt, std::int64_t bytes, int stream,
                       std::int64_t& total);
    bool SuperIndex(kit::Reader& r, int stream);
    bool Idx1(kit::Reader& r, const std::vector<bool>& counted);
    void Scan(kit::Reader& r, const Span& movi, const std::vector<bool>& counted);
    void BuildIndex(kit::Reader& r);
    void Add(int stream, std::int64_t offset, std::uint32_t size, bool key, bool count) {
        if (count) ++counts[std::size_t(stream)];
        if (stream == video) frames.push_back(IndexEntry{offset, size, key});
    }
    bool ReadData(int i, std::vector<std::uint8_t>& buf);
    bool PaletteFor(int frame);
};

// Chunks of one RIFF: the header list (first RIFF only), movi lists, idx1.
void TOXAviReader::Impl::ParseRiff(kit::Reader& r, std::int64_t pos, std::int64_t end, bool first) {
    std::uint8_t h[12];
    while (pos + 8 <= end && ReadAt(r, pos, h, 8)) {
        const std::uint32_t id = LoadLE32(h), size = LoadLE32(h + 4);
        const std::int64_t data = pos + 8, avail = end - data, have = std::min<std::int64_t>(size, avail);
        if (id == kLIST && have >= 4 && ReadAt(r, data, h + 8, 4)) {
            const std::uint32_t type = LoadLE32(h + 8);
            if (type == kHdrl && first)
                ParseHeaderList(r, data + 4, data + have);
            else if (type == kMovi)
                movis.push_back(Span{data, have});
        } else if (id == kIdx1 && first && idx1.start < 0) {
            idx1 = Span{data, have};
            idx1Truncated = size > avail;
        }
        if (size > avail) break;  // a chunk cut short ends the RIFF
        pos = data + size + (size & 1);
    }
}

void TOXAviReader::Impl::ParseHeaderList(kit::Reader& r, std::int64_t pos, std::int64_t end) {
    std::uint8_t h[12];
    while (pos + 8 <= end && ReadAt(r, pos, h, 8)) {
        const std::uint32_t id = LoadLE32(h), size = LoadLE32(h + 4);
        const std::int64_t data = pos + 8, have = std::min<std::int64_t>(size, end - data);
        if (id == kLIST && have >= 4 && ReadAt(r, data, h + 8, 4) && LoadLE32(h + 8) == kStrl &&
            streams.size() < kMaxStreams)
            ParseStreamList(r, data + 4, data + have);
        if (size > end - data) break;
        pos = data + size + (size & 1);
    }
}

void TOXAviReader::Impl::ParseStreamList(kit::Reader& r, std::int64_t pos, std::int64_t end) {
    TOXAviStreamInfo info;
    std::vector<std::uint8_t> strf;
    Span indx;
    std::uint8_t h[8];
    while (pos + 8 <= end && ReadAt(r, pos, h, 8)) {
        const std::uint32_t id = LoadLE32(h), size = LoadLE32(h + 4);
        const std::int64_t data = pos + 8, have = std::min<std::int64_t>(size, end - data);
        if (id == kStrh) {
            std::uint8_t s[56] = {};
            if (ReadAt(r, data, s, std::min<std::int64_t>(have, 56))) {
                info.Type = FourCCText(LoadLE32(s));
                info.Handler = LoadLE32(s + 4) ? FourCCText(LoadLE32(s + 4)) : std::string();
                info.Scale = LoadLE32(s + 20);
                info.Rate = LoadLE32(s + 24);
                info.Length = LoadLE32(s + 32);
            }
        } else if (id == kStrf && strf.empty()) {
            strf.resize(std::size_t(std::min<std::int64_t>(have, kMaxFormatBytes)));
            if (!ReadAt(r, data, strf.data(), std::int64_t(strf.size()))) strf.clear();
        } else if (id == kIndx && indx.start < 0) {
            indx = Span{data, have};
        }
        if (size > end - data) break;
        pos = data + size + (size & 1);
    }
    if (info.Type == "vids" && strf.size() >= 40) {
        info.Width = std::int32_t(LoadLE32(strf.data() + 4));
        const std::int32_t height = std::int32_t(LoadLE32(strf.data() + 8));
        info.Height = height == INT32_MIN ? 0 : height < 0 ? -height : height;
        info.BitCount = LoadLE16(strf.data() + 14);
        info.Compression = LoadLE32(strf.data() + 16);
    } else if (info.Type == "auds" && strf.size() >= 2) {
        info.Compression = LoadLE16(strf.data());
    }
    streams.push_back(info);
    formats.push_back(std::move(strf));
    superIndexes.push_back(indx);
}

// Entries of an OpenDML standard index (header `head`, 24 bytes, already
// read; `bytes` of entries from `entriesAt`). False when it is not one or an
// entry points outside the file.
bool TOXAviReader::Impl::StandardIndex(kit::Reader& r, const std::uint8_t* head, std::int64_t entriesAt,
                                       std::int64_t bytes, int stream, std::int64_t& total) {
    const int longs = LoadLE16(head);
    const std::uint32_t n = LoadLE32(head + 4);
    const std::uint64_t baseOffset = LoadLE64(head + 12);
    if (head[3] != 1 || longs < 2 || std::uint64_t(n) * std::uint64_t(longs) * 4 > std::uint64_t(bytes)) return false;
    // Every frame takes at least a chunk header: more entries than that are
    // not an index of this file.
    total += n;
    if (total > fileSize / 8 + 1 || baseOffset > std::uint64_t(fileSize)) return false;
    if (!r.SeekTo(entriesAt)) return false;
    const std::size_t stride = std::size_t(longs) * 4;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!r.Need(stride)) return false;
        const std::uint32_t off = LoadLE32(r.Data()), raw = LoadLE32(r.Data() + 4);
        r.Skip(std::int64_t(stride));
        const std::uint32_t size = raw & ~kNotKeyBit;
        const std::int64_t data = std::int64_t(baseOffset) + off;
        if (data < 8 || data + size > fileSize) return false;
        Add(stream, data, size, !(raw & kNotKeyBit), true);
    }
    return true;
}

// A stream's OpenDML super index and the standard indexes it lists.
bool TOXAviReader::Impl::SuperIndex(kit::Reader& r, int stream) {
    const Span& s = superIndexes[std::size_t(stream)];
    std::uint8_t head[24];
    if (s.start < 0 || s.size < 24 || !ReadAt(r, s.start, head, 24)) return false;
    std::int64_t total = 0;
    // An index of chunks may stand in the stream header list itself.
    if (head[3] == 1) return StandardIndex(r, head, s.start + 24, s.size - 24, stream, total);
    const std::uint32_t n = LoadLE32(head + 4);
    // One standard index a RIFF of about 1 GB: more than 2^16 of them is no
    // file of this world. The list is read whole, then the indexes it names.
    if (head[3] != 0 || LoadLE16(head) != 4 || n > 65536 || std::uint64_t(n) * 16 > std::uint64_t(s.size - 24))
        return false;
    std::vector<std::uint8_t> list(std::size_t(n) * 16);
    if (n && !ReadAt(r, s.start + 24, list.data(), std::int64_t(list.size()))) return false;
    std::int64_t previousEnd = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint8_t ix[32];
        const std::uint64_t at = LoadLE64(list.data() + 16 * std::size_t(k));
        // Standard indexes follow each other: one listed twice, or out of
        // order, would count its frames again.
        if (at < std::uint64_t(previousEnd) || at > std::uint64_t(fileSize) || !ReadAt(r, std::int64_t(at), ix, 32))
            return false;
        const std::int64_t bytes = LoadLE32(ix + 4);
        if (std::int64_t(at) + 8 + bytes > fileSize || bytes < 24) return false;
        if (!StandardIndex(r, ix + 8, std::int64_t(at) + 32, bytes - 24, stream, total)) return false;
        previousEnd = std::int64_t(at) + 8 + bytes;
    }
    return true;
}

// The idx1 index of the first RIFF. Its offsets count from the 'movi' code of
// the first movi list or, in some files, from the start of the file: the
// first entry tells which.
bool TOXAviReader::Impl::Idx1(kit::Reader& r, const std::vector<bool>& counted) {
    if (idx1.start < 0 || idx1Truncated || movis.empty()) return false;
    const std::int64_t n = idx1.size / 16;
    std::int64_t origin = -1;
    for (std::int64_t k = 0; k < n && origin < 0; ++k) {
        std::uint8_t e[16], id[4];
        if (!ReadAt(r, idx1.start + 16 * k, e, 16)) return false;
        if (StreamOfChunk(LoadLE32(e)) < 0) continue;
        const std::int64_t off = LoadLE32(e + 8);
        if (ReadAt(r, movis[0].start + off, id, 4) && LoadLE32(id) == LoadLE32(e))
            origin = movis[0].start;
        else if (ReadAt(r, off, id, 4) && LoadLE32(id) == LoadLE32(e))
            origin = 0;
        else
            return false;
    }
    if (origin < 0) return false;
    std::vector<IndexEntry> kept;
    std::vector<PaletteChange> keptChanges;
    std::vector<std::int64_t> found(streams.size(), 0);
    if (!r.SeekTo(idx1.start)) return false;
    for (std::int64_t k = 0; k < n; ++k) {
        if (!r.Need(16)) return false;
        const std::uint8_t* e = r.Data();
        const std::uint32_t id = LoadLE32(e), flags = LoadLE32(e + 4), size = LoadLE32(e + 12);
        const std::int64_t data = origin + std::int64_t(LoadLE32(e + 8)) + 8;
        r.Skip(16);
        const int s = StreamOfChunk(id);
        if (s < 0 || std::size_t(s) >= streams.size()) continue;
        if (data + size > fileSize) return false;
        if (s == video && ChunkKind(id) == KindOf("pc")) {
            keptChanges.push_back(PaletteChange{kept.size(), data, size});
            continue;
        }
        ++found[std::size_t(s)];
        if (s == video) kept.push_back(IndexEntry{data, size, (flags & kKeyFrameFlag) != 0});
    }
    if (video >= 0 && kept.empty() && found[std::size_t(video)] == 0) return false;
    frames = std::move(kept);
    changes = std::move(keptChanges);
    for (std::size_t s = 0; s < streams.size(); ++s)
        if (!counted[s]) counts[s] = found[s];
    return true;
}

// Walks a movi list for the chunks of every stream (lists such as 'rec '
// are entered). A chunk cut short by the end of the data ends the walk.
void TOXAviReader::Impl::Scan(kit::Reader& r, const Span& movi, const std::vector<bool>& counted) {
    const std::int64_t end = movi.start + movi.size;
    std::int64_t pos = movi.start + 4;
    bool first = frames.empty();
    if (!r.SeekTo(pos)) return;
    while (pos + 8 <= end) {
        if (!r.Need(8)) return;
        const std::uint32_t id = LoadLE32(r.Data()), size = LoadLE32(r.Data() + 4);
        const std::int64_t data = pos + 8;
        if (id == kLIST) {
            pos = data + 4;
            if (!r.Skip(12)) return;
            continue;
        }
        if (data + size > end) return;
        const int s = StreamOfChunk(id);
        if (s == video && ChunkKind(id) == KindOf("pc")) {
            changes.push_back(PaletteChange{frames.size(), data, size});
        } else if (s >= 0 && std::size_t(s) < streams.size()) {
            // Without an index nothing says which frames are key frames:
            // only the first is taken as one, so that frames that change part
            // of the picture are drawn over the ones before them.
            Add(s, data, size, s == video && first, !counted[std::size_t(s)]);
            if (s == video) first = false;
        }
        const std::int64_t next = data + size + (size & 1);
        if (!r.Skip(next - pos)) return;
        pos = next;
    }
}

void TOXAviReader::Impl::BuildIndex(kit::Reader& r) {
    counts.assign(streams.size(), 0);
    std::vector<bool> counted(streams.size(), false);
    bool videoDone = false;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        if (superIndexes[s].start < 0) continue;
        if (SuperIndex(r, int(s))) {
            counted[s] = true;
            if (int(s) == video) videoDone = true;
        } else {
            // A broken index is dropped whole; idx1 or the walk stand in.
            counts[s] = 0;
            if (int(s) == video) frames.clear();
        }
    }
    if (!videoDone && Idx1(r, counted)) {
        // idx1 covers the first RIFF only: later RIFFs are walked.
        for (std::size_t k = 1; k < movis.size(); ++k) Scan(r, movis[k], counted);
        videoDone = true;
    }
    if (!videoDone) {
        frames.clear();
        changes.clear();
        for (std::size_t s = 0; s < streams.size(); ++s)
            if (!counted[s]) counts[s] = 0;
        for (const Span& m : movis) Scan(r, m, counted);
    }
    for (std::size_t s = 0; s < streams.size(); ++s)
        streams[s].FramesIndexed = int(std::min<std::int64_t>(counts[s], INT_MAX));
    withData.resize(frames.size());
    keyBefore.resize(frames.size());
    int lastData = -1, lastKey = -1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].Size > 0) {
            lastData = int(i);
            if (frames[i].Key) lastKey = int(i);
        }
        withData[i] = lastData;
        keyBefore[i] = lastKey;
    }
}

TOXAviReader::TOXAviReader() : impl_(std::make_unique<Impl>()) {}
TOXAviReader::~TOXAviReader() = default;

bool TOXAviReader::Open(TStream& stream) {
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.stream = &stream;
    try {
        m.base = stream.GetPosition();
        m.fileSize = stream.Remaining();
        kit::Reader r(stream);
        std::uint8_t h[12];
        if (!r.ReadExact(h, 12) || LoadLE32(h) != kRIFF || LoadLE32(h + 8) != kAVI)
            return m.Fail("not an AVI file (no RIFF AVI header)");
        const std::int64_t riffSize = LoadLE32(h + 4);
        m.ParseRiff(r, 12, std::min(8 + riffSize, m.fileSize), true);
        // Files over 1 GB go on in AVIX RIFFs.
        for (std::int64_t next = 8 + riffSize + (riffSize & 1); next + 12 <= m.fileSize;) {
            if (!Impl::ReadAt(r, next, h, 12) || LoadLE32(h) != kRIFF || LoadLE32(h + 8) != kAVIX) break;
            const std::int64_t size = LoadLE32(h + 4);
            m.ParseRiff(r, next + 12, std::min(next + 8 + size, m.fileSize), false);
            if (size < 4) break;
            next += 8 + size + (size & 1);
        }
        for (std::size_t s = 0; s < m.streams.size() && m.video < 0; ++s)
            if (m.streams[s].Type == "vids") m.video = int(s);
        if (m.video >= 0) {
            const TOXAviStreamInfo& v = m.streams[std::size_t(m.video)];
            const std::vector<std::uint8_t>& strf = m.formats[std::size_t(m.video)];
            std::string why;
            if (!ParseVideoFormat(strf.data(), strf.size(), m.format, why)) return m.Fail(why);
            if (v.Rate == 0) return m.Fail("the video stream's rate is 0, so its frames have no duration");
            if (v.Scale == 0) return m.Fail("the video stream's scale is 0, so its frames have no duration");
            if (m.format.BitCount <= 8 && m.format.Dib.size() > 40)
                m.basePalette.assign(m.format.Dib.begin() + 40, m.format.Dib.end());
        }
        m.BuildIndex(r);
        return true;
    } catch (const std::exception& e) {
        m.frames.clear();
        return m.Fail(std::string("the AVI file cannot be read: ") + e.what());
    }
}

const std::string& TOXAviReader::Reason() const { return impl_->reason; }
const std::vector<TOXAviStreamInfo>& TOXAviReader::Streams() const { return impl_->streams; }
int TOXAviReader::VideoStream() const { return impl_->video; }
int TOXAviReader::FrameCount() const { return int(std::min<std::size_t>(impl_->frames.size(), INT_MAX)); }
std::uint32_t TOXAviReader::Scale() const {
    return impl_->video >= 0 ? impl_->streams[std::size_t(impl_->video)].Scale : 0;
}
std::uint32_t TOXAviReader::Rate() const {
    return impl_->video >= 0 ? impl_->streams[std::size_t(impl_->video)].Rate : 0;
}
int TOXAviReader::FrameDurationMs() const {
    if (Rate() == 0) return 0;
    return int(std::min<std::uint64_t>(std::uint64_t(1000) * Scale() / Rate(), INT_MAX));
}

bool TOXAviReader::Impl::ReadData(int i, std::vector<std::uint8_t>& buf) {
    const IndexEntry& e = frames[std::size_t(i)];
    // No frame of this size needs more than 4 bytes a pixel, plus room for
    // the headers a compressed frame carries.
    const std::int64_t most = 4 * std::int64_t(format.Width) * format.Height + (std::int64_t(1) << 20);
    if (e.Size > most)
        return Fail("frame " + std::to_string(i) + " holds " + std::to_string(e.Size) + " bytes, more than a " +
                    std::to_string(format.Width) + " x " + std::to_string(format.Height) + " frame can");
    buf.resize(e.Size);
    stream->Seek(base + e.Offset, soBeginning);
    const std::int64_t got = stream->Read(buf.data(), e.Size);
    if (got != std::int64_t(e.Size))
        return Fail("frame " + std::to_string(i) + " is truncated (" + std::to_string(std::max<std::int64_t>(got, 0)) +
                    " of " + std::to_string(e.Size) + " bytes present)");
    return true;
}

// Brings the colour table of the frame format to what it is at `frame`.
bool TOXAviReader::Impl::PaletteFor(int frame) {
    if (changes.empty() || format.BitCount > 8) return true;
    const std::size_t needed =
        std::size_t(std::upper_bound(changes.begin(), changes.end(), std::size_t(frame),
                                     [](std::size_t f, const PaletteChange& c) { return f < c.frame; }) -
                    changes.begin());
    if (needed < applied) {
        std::copy(basePalette.begin(), basePalette.end(), format.Dib.begin() + 40);
        applied = 0;
    }
    const std::size_t entries = basePalette.size() / 4;
    for (; applied < needed; ++applied) {
        // First entry, entry count (0: 256), flags, then red, green, blue, flags each.
        const PaletteChange& c = changes[applied];
        std::uint8_t change[4 + 1024];
        const std::uint32_t size = std::min<std::uint32_t>(c.size, sizeof change);
        stream->Seek(base + c.offset, soBeginning);
        if (size < 4 || stream->Read(change, size) != size) continue;
        const std::size_t first = change[0], count = change[1] ? change[1] : 256;
        for (std::size_t k = 0; k < count && 4 + 4 * k + 4 <= size && first + k < entries; ++k) {
            std::uint8_t* e = format.Dib.data() + 40 + 4 * (first + k);
            e[0] = change[4 + 4 * k + 2], e[1] = change[4 + 4 * k + 1], e[2] = change[4 + 4 * k];
        }
    }
    return true;
}

bool TOXAviReader::ReadFrame(int i, TBitmap& bitmap, int* bitCount) {
    Impl& m = *impl_;
    if (!m.stream) return m.Fail("no AVI file is open");
    if (m.video < 0) return m.Fail("the file has no video stream");
    if (i < 0 || std::size_t(i) >= m.frames.size())
        return m.Fail("frame " + std::to_string(i) + " does not exist (the video has " +
                      std::to_string(m.frames.size()) + " frames)");
    {
        std::atomic<bool> abort{false};
        TProgressRec rec;
        rec.Aborting = &abort;
        if (!kit::CheckImageSize(rec, "AVI", m.format.Width, m.format.Height, 24)) return m.Fail(rec.AbortReason);
    }
    const int j = m.withData[std::size_t(i)];
    if (j < 0) return m.Fail("frame " + std::to_string(i) + " and the frames before it are empty");
    try {
        if (m.cached != j) {
            std::vector<std::uint8_t> buf;
            std::string why;
            TBitmap work;
            int from = j;
            if (m.format.Kind == FrameKind::Rle) {
                // Frames after a key frame change only what differs: draw
                // from the key frame (or from the frame decoded last) on.
                const int key = m.keyBefore[std::size_t(j)];
                from = key >= 0 ? key : 0;
                if (m.cached >= from && m.cached < j) {
                    work = std::move(m.cache);
                    from = m.cached + 1;
                }
            }
            m.cached = -1;
            for (int k = from; k <= j; ++k) {
                if (m.frames[std::size_t(k)].Size == 0) continue;
                if (!m.ReadData(k, buf) || !m.PaletteFor(k)) return false;
                if (!DecodeFrame(m.format, buf.data(), buf.size(), work, why)) {
                    return m.Fail("frame " + std::to_string(k) + ": " + why);
                }
            }
            m.cache = std::move(work);
            m.cached = j;
        }
        bitmap = m.cache;
    } catch (const std::exception& e) {
        m.cached = -1;
        return m.Fail("frame " + std::to_string(i) + " cannot be read: " + e.what());
    }
    if (bitCount) *bitCount = m.format.BitCount > 0 ? m.format.BitCount : 24;
    return true;
}

bool OXIsAviStream(TStream& stream) {
    const std::int64_t at = stream.GetPosition();
    char h[12] = {};
    const bool avi = stream.Read(h, 12) == 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "AVI ", 4);
    stream.SetPosition(at);
    return avi;
}

bool OXIsAviFile(const std::string& fileName) {
    try {
        TFileStream f(fileName, fmOpenRead);
        return OXIsAviStream(f);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ornel
