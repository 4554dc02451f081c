// The GIF structure: header check, descriptors, colour tables, extension
// bodies and the block iterator.
#include "codecs/gif/blocks_internal.h"

#include <cstring>

#include "codecs/kit/bytes.h"

namespace ornel::gif {

using kit::LoadLE16;

// The signature is tested before the length, so a 5-byte stream "GIF89" is Short rather than
// NotGif. `h` is written only on the way to Ok.
HeaderStatus CheckHeader(const std::uint8_t* b, std::int64_t length, GifHeader& h) {
    if (length < 3 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return HeaderStatus::NotGif;
    if (length < HeaderSize) return HeaderStatus::Short;
    std::memcpy(h.raw, b, HeaderSize);
    h.screenWidth = LoadLE16(b + 6);
    h.screenHeight = LoadLE16(b + 8);
    h.flags = b[10];
    h.background = b[11];
    h.ratio = b[12];
    // Bit 7 of the packed byte flags a global table, and the low three bits hold the size exponent
    // minus one. For example, flags 0xF7 give hasGlobal and globalBits 8, which is a 768-byte
    // table.
    h.hasGlobal = (h.flags & 0x80) != 0;
    h.globalBits = (h.flags & 7) + 1;
    return HeaderStatus::Ok;
}

// `d` points at the nine bytes after the separator. Packed byte 0x83 gives a local table of 2^4 =
// 16 entries, not interlaced.
ImageDesc ParseDesc(const std::uint8_t* d) {
    ImageDesc f;
    f.left = LoadLE16(d);
    f.top = LoadLE16(d + 2);
    f.width = LoadLE16(d + 4);
    f.height = LoadLE16(d + 6);
    f.local = (d[8] & 0x80) != 0;
    f.interlaced = (d[8] & 0x40) != 0;
    f.localBits = (d[8] & 7) + 1;
    return f;
}

std::vector<TRGB> PaletteFromFile(const std::uint8_t* rgb, int bits) {
    std::vector<TRGB> p(std::size_t(1) << bits);
    // Reads 3 << bits bytes from `rgb` whatever the image uses, so the caller must supply the
    // whole table.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
    return p;
}

std::vector<TRGB> GreyRamp(int bits) {
    const int n = 1 << bits;
    std::vector<TRGB> p(std::size_t(n), TRGB{});
    for (int i = 0; i < n; ++i) {
        // Levels are evenly spaced: bits 2 gives 0, 85, 170, 255. The n == 1 guard keeps bits 0
        // from dividing by zero.
        const auto v = std::uint8_t(n == 1 ? 0 : i * 255 / (n - 1));
        p[std::size_t(i)] = TRGB{v, v, v};
    }
    return p;
}

TRGB PaletteEntry(const std::vector<TRGB>& p, int index) {
    // The sign is checked before the size_t cast, so a negative index gives black rather than
    // wrapping to a huge one.
    return index >= 0 && std::size_t(index) < p.size() ? p[std::size_t(index)] : TRGB{};
}

// Each sub-block is a length byte and that many bytes; a length of zero ends the chain, and Get()
// below zero means the data ran out.
bool SkipSubBlocks(kit::Reader& r) {
    for (;;) {
        const int n = r.Get();
        if (n < 0) return false;
        if (n == 0) return true;
        if (!r.Skip(n)) return false;
    }
}

bool ReadGce(kit::Reader& r, Gce& g) {
    const int n = r.Get();
    // An empty extension (first length zero) succeeds with `g` untouched.
    if (n <= 0) return n == 0;
    // A sub-block's length is one byte, so 255 bytes always hold it.
    std::uint8_t b[255];
    if (!r.ReadExact(b, n)) return false;
    // A first sub-block shorter than four bytes leaves `g` as it was. Any later sub-blocks are
    // skipped by the call below.
    if (n >= 4) {
        g.flags = b[0];
        g.delay = LoadLE16(b + 1);
        g.transparent = b[3];
    }
    return SkipSubBlocks(r);
}

bool PeekLoopBlock(kit::Reader& r, int& loopCount) {
    // Block size 11, the application name and code, then the data sub-block
    // (at least 3 bytes, id 1, the 16-bit count).
    if (!(r.Need(12) && r.Data()[0] == 11 && std::memcmp(r.Data() + 1, LoopBlockHead + 3, 11) == 0)) return false;
    // Any block with this name counts as looping; the count stays 0 unless the data sub-block is
    // complete with id 1.
    loopCount = 0;
    // Byte 12 is the data sub-block's length, byte 13 its id, and bytes 14-15 the count.
    if (r.Need(16) && r.Data()[12] >= 3 && r.Data()[13] == 1) loopCount = LoadLE16(r.Data() + 14);
    return true;
}

Block BlockIterator::Next() {
    Block b;
    for (;;) {
        // Taken before every byte, so after stray bytes `start` marks the opening byte of the
        // block actually found.
        b.start = r_.Consumed();
        const int c = r_.Get();
        // Running out of data between blocks is a normal end, not a truncation.
        if (c < 0 || c == Trailer) {
            b.kind = BlockKind::End;
            break;
        }
        if (c == ExtensionIntroducer) {
            b.label = r_.Get();
            // Data ending right after 0x21 leave no label.
            b.kind = b.label < 0 ? BlockKind::Truncated : BlockKind::Extension;
            break;
        }
        if (c != ImageSeparator) continue;  // stray bytes between blocks
        std::uint8_t d[DescriptorSize];
        if (!r_.ReadExact(d, DescriptorSize)) {
            b.kind = BlockKind::Truncated;
            break;
        }
        b.desc = ParseDesc(d);
        // table_ is 768 bytes, the most TableBytes() can ask for (3 << 8).
        b.kind = r_.ReadExact(table_, b.desc.TableBytes()) ? BlockKind::Image : BlockKind::Truncated;
        break;
    }
    // SkipBody() relies on kind_, so it applies to the block returned by the latest Next().
    kind_ = b.kind;
    return b;
}

bool BlockIterator::SkipBody() {
    switch (kind_) {
        case BlockKind::Extension:
            return SkipSubBlocks(r_);
        case BlockKind::Image:
            // The LZW minimum code size, then the data sub-blocks.
            return r_.Get() >= 0 && SkipSubBlocks(r_);
        // End and Truncated have no body.
        default:
            return true;
    }
}

}  // namespace ornel::gif
