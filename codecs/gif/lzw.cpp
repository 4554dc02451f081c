// GIF LZW decoder and encoder.
//
// Codes are packed least significant bit first into data sub-blocks (a
// length byte 1–255, then that many bytes; a zero length ends the data).
// After a clear code the table holds the 2^min literal codes, the clear code
// and the end code; each later code adds one entry (the previous string plus
// the first byte of the current one), and the code width grows by one bit
// when the next free code reaches 2^width, up to 12 bits.
//
// The decoder writes each string straight from an earlier place in the
// output: every table entry is "the bytes at offset O, length L" of what has
// been decoded, since an entry is the previous string followed by the first
// byte of the string written right after it.
#include "codecs/gif/lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/kit/reader.h"
#include "host/exceptions.h"
#include "params/lzwhooks.h"

namespace ornel {

namespace {

constexpr int MaxCodes = 4096;

// The file row that lands in each display row of an interlaced frame: rows
// 0, 8, 16, … first, then 4, 12, …, then 2, 6, …, then the odd rows.
template <typename Fn>
void ForInterlacedRows(int height, Fn fn) {
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    int fileRow = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) fn(fileRow++, y);
}

// The data sub-blocks, gathered a run of whole sub-blocks at a time into one
// window, so that the decoder takes its codes with 8-byte loads and meets a
// sub-block boundary only once per run.
class SubBlocks {
public:
    explicit SubBlocks(kit::Reader& r) : r_(r) {}
    // Keeps the unread bytes, then appends whole sub-blocks while they fit;
    // false when no byte is left (the terminator or the end of the stream met).
    bool Refill() {
        if (pos_ > 0) {
            std::memmove(buf_, buf_ + pos_, len_ - pos_);
            len_ -= pos_;
            pos_ = 0;
        }
        while (!ended_ && len_ + 255 <= Window) {
            const int n = r_.Get();
            if (n <= 0) {
                ended_ = true;
                break;
            }
            const std::int64_t got = r_.Read(buf_ + len_, n);
            len_ += std::size_t(got);
            if (got < n) ended_ = true;
        }
        return len_ > pos_;
    }
    // Skips the rest of the data up to and including the terminator.
    void SkipRest() {
        if (ended_) return;
        for (;;) {
            const int n = r_.Get();
            if (n <= 0 || !r_.Skip(n)) break;
        }
        ended_ = true;
    }

    static constexpr std::size_t Window = 16 * 255;
    std::uint8_t buf_[Window];
    std::size_t pos_ = 0, len_ = 0;

private:
    kit::Reader& r_;
    bool ended_ = false;
};

// Decodes into `out` (total bytes, file row order); returns how many were
// written, and sets `bad` when a code the table does not hold stops it.
std::int64_t DecodeCodes(SubBlocks& in, int minCode, std::uint8_t* out, std::int64_t total, bool& bad) {
    std::int64_t offs[MaxCodes];
    std::uint16_t lens[MaxCodes];
    const int clear = 1 << minCode, eoi = clear + 1;
    int width = minCode + 1, next = clear + 2;
    std::uint32_t mask = (1u << width) - 1;
    // Bits above `count` hold the bytes that follow (or zeros), never other
    // data, so a refill may OR whole 8-byte loads over them.
    std::uint64_t bits = 0;
    int count = 0;
    std::int64_t pos = 0, prevPos = 0;
    int prevLen = 0;  // 0: no previous code since the last clear
    while (pos < total) {
        while (count < width) {
            if (in.len_ - in.pos_ >= 8) {
                std::uint64_t v;
                std::memcpy(&v, in.buf_ + in.pos_, 8);
                bits |= v << count;
                const int take = (63 - count) >> 3;
                in.pos_ += std::size_t(take);
                count += take * 8;
            } else if (in.pos_ < in.len_ || in.Refill()) {
                if (in.len_ - in.pos_ >= 8) continue;
                bits |= std::uint64_t(in.buf_[in.pos_++]) << count;
                count += 8;
            } else {
                return pos;
            }
        }
        const int code = int(bits & mask);
        bits >>= width;
        count -= width;
        if (code == clear) {
            width = minCode + 1;
            mask = (1u << width) - 1;
            next = clear + 2;
            prevLen = 0;
            continue;
        }
        if (code == eoi) return pos;
        if (prevLen == 0) {
            if (code > clear) return bad = true, pos;
            out[pos] = std::uint8_t(code);
            prevPos = pos++;
            prevLen = 1;
        } else {
            std::int64_t src;
            int len;
            if (code < clear) {
                src = -1;
                len = 1;
            } else if (code < next) {
                src = offs[code];
                len = lens[code];
            } else if (code == next && next < MaxCodes) {
                src = prevPos;  // the previous string plus its own first byte
                len = prevLen + 1;
            } else {
                return bad = true, pos;
            }
            if (next < MaxCodes) {
                offs[next] = prevPos;
                lens[next] = std::uint16_t(prevLen + 1);
                ++next;
            }
            prevPos = pos;
            prevLen = len;
            if (src < 0) {
                out[pos++] = std::uint8_t(code);
            } else {
                // An earlier entry ends at or before `pos`; the new one (the
                // previous string and its first byte) ends one byte past it.
                const std::int64_t n = std::min<std::int64_t>(len, total - pos);
                std::uint8_t* d = out + pos;
                const std::uint8_t* s = out + src;
                if (n <= 8 && pos + 8 <= total && src + n <= pos + 1) {
                    // One 8-byte load before the store: a byte it reads past
                    // the string is rewritten by the strings that follow.
                    std::uint64_t v;
                    std::memcpy(&v, s, 8);
                    std::memcpy(d, &v, 8);
                    if (src + n > pos) d[n - 1] = s[0];
                } else if (src + n <= pos) {
                    std::memcpy(d, s, std::size_t(n));
                } else {
                    for (std::int64_t i = 0; i < n; ++i) d[i] = s[i];
                }
                pos += n;
            }
        }
        if (next == (1 << width) && width < 12) {
            ++width;
            mask = (1u << width) - 1;
        }
    }
    return pos;
}

}  // namespace

bool GIFLZWDecode(TStream& stream, int height, int width, bool interlaced, std::uint8_t* indexes) {
    kit::Reader r(stream);
    const int minCode = r.Get();
    SubBlocks in(r);
    const std::int64_t total = (height > 0 && width > 0) ? std::int64_t(height) * width : 0;
    bool ok = minCode >= 1 && minCode <= 11;
    if (ok && total > 0) {
        std::vector<std::uint8_t> fileOrder;
        std::uint8_t* out = indexes;
        if (interlaced && height > 1) {
            fileOrder.resize(std::size_t(total));
            out = fileOrder.data();
        }
        bool bad = false;
        const std::int64_t got = DecodeCodes(in, minCode, out, total, bad);
        ok = got == total && !bad;
        if (got < total) std::memset(out + got, 0, std::size_t(total - got));
        if (out != indexes)
            ForInterlacedRows(height, [&](int fileRow, int y) {
                std::memcpy(indexes + std::int64_t(y) * width, out + std::int64_t(fileRow) * width, std::size_t(width));
            });
    } else if (total > 0) {
        std::memset(indexes, 0, std::size_t(total));
    }
    if (minCode >= 0) in.SkipRest();
    r.Sync();
    return ok;
}

// ---- encoder -------------------------------------------------------------------------

namespace {

// Packs codes into sub-blocks, built in place in one buffer (each length
// byte set when its sub-block is full), and writes them in large pieces.
class CodeWriter {
public:
    explicit CodeWriter(TStream& s) : s_(s), buf_(new std::uint8_t[Chunk + 512]) {}
    void Put(int code, int width) {
        bits_ |= std::uint64_t(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            Byte(std::uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish() {
        if (count_ > 0) Byte(std::uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
        CloseBlock();
        buf_[n_++] = 0;
        Flush();
    }

private:
    static constexpr std::size_t Chunk = 65536;
    // At most Chunk − 1 + 256 bytes are held before a flush.
    void Byte(std::uint8_t b) {
        if (blockLen_ == 0) blockStart_ = n_++;
        buf_[n_++] = b;
        if (++blockLen_ == 255) {
            CloseBlock();
            if (n_ >= Chunk) Flush();
        }
    }
    void CloseBlock() {
        if (blockLen_ > 0) buf_[blockStart_] = std::uint8_t(blockLen_);
        blockLen_ = 0;
    }
    void Flush() {
        s_.WriteBuffer(buf_.get(), std::int64_t(n_));
        n_ = 0;
    }

    TStream& s_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t n_ = 0;
    std::size_t blockStart_ = 0;
    int blockLen_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// Open-addressed table of the strings seen since the last clear: key
// (prefix code << 8 | byte) + 1, value the string's code.
class StringTable {
public:
    // Room for the strings `pixels` can make (at most 4096 at once), a quarter full at most.
    explicit StringTable(std::int64_t pixels) {
        bits_ = 6;
        while (bits_ < 14 && (std::int64_t(1) << (bits_ - 2)) < std::min<std::int64_t>(pixels + 258, MaxCodes)) ++bits_;
        size_ = 1u << bits_;
        keys_.resize(size_);
        codes_.resize(size_);
    }
    void Clear() { std::fill(keys_.begin(), keys_.end(), 0u); }
    // The code of prefix + byte, or −1; `slot` is where it would go.
    int Find(std::uint32_t key, std::uint32_t& slot) const {
        std::uint32_t h = (key * 2654435761u) >> (32 - bits_);
        for (;;) {
            const std::uint32_t k = keys_[h];
            if (k == key) {
                slot = h;
                return codes_[h];
            }
            if (k == 0) {
                slot = h;
                return -1;
            }
            h = (h + 1) & (size_ - 1);
        }
    }
    void Add(std::uint32_t slot, std::uint32_t key, int code) {
        keys_[slot] = key;
        codes_[slot] = std::uint16_t(code);
    }

private:
    int bits_;
    std::uint32_t size_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint16_t> codes_;
};

}  // namespace

void GIFLZWEncode(TStream& stream, int height, int width, bool interlaced, const std::uint8_t* indexes,
                  int bitsPerPixel) {
    const int minCode = std::max(2, std::clamp(bitsPerPixel, 1, 8));
    const std::uint8_t codeSizeByte = std::uint8_t(minCode);
    stream.WriteBuffer(&codeSizeByte, 1);
    const int clear = 1 << minCode, eoi = clear + 1;
    const std::uint8_t pixelMask = std::uint8_t(std::min(clear - 1, 255));
    CodeWriter out(stream);
    StringTable table(std::int64_t(std::max(width, 0)) * std::max(height, 0));
    table.Clear();
    int codeWidth = minCode + 1, next = clear + 2;
    out.Put(clear, codeWidth);
    int current = -1;
    auto row = [&](const std::uint8_t* p) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t b = p[x] & pixelMask;
            if (current < 0) {
                current = b;
                continue;
            }
            const std::uint32_t key = ((std::uint32_t(current) << 8) | b) + 1;
            std::uint32_t slot;
            const int code = table.Find(key, slot);
            if (code >= 0) {
                current = code;
                continue;
            }
            out.Put(current, codeWidth);
            table.Add(slot, key, next);
            if (next == (1 << codeWidth)) ++codeWidth;
            ++next;
            if (next == MaxCodes) {
                // The table is full: start again with the literal codes.
                out.Put(clear, codeWidth);
                table.Clear();
                codeWidth = minCode + 1;
                next = clear + 2;
            }
            current = b;
        }
    };
    if (width > 0 && height > 0) {
        if (interlaced)
            ForInterlacedRows(height, [&](int, int y) { row(indexes + std::int64_t(y) * width); });
        else
            for (int y = 0; y < height; ++y) row(indexes + std::int64_t(y) * width);
    }
    if (current >= 0) {
        out.Put(current, codeWidth);
        // The decoder adds an entry for this code before it reads the next one.
        if (next == (1 << codeWidth) && codeWidth < 12) ++codeWidth;
    }
    out.Put(eoi, codeWidth);
    out.Finish();
}

// The process-wide GIF hooks start as these coders, so GIF LZW data work out
// of the box; an application may replace or clear them.
TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = GIFLZWDecode;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = GIFLZWEncode;

}  // namespace ornel
