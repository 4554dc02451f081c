// The structure of a GIF, shared by the reader, the frame table, the file
// information, the count and the edits: record types, the header, the image
// descriptor, the graphic control extension, colour tables, and one block
// iterator every walk over the blocks goes through.
//
// Palettes are kept blue first (TRGB) and stored red first. A colour table
// always has 2^bits entries in memory; an index beyond the table reads black.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/kit/reader.h"
#include "core/oxcore.h"

namespace ornel::gif {

// What the byte that opens a block says it is.
enum : std::uint8_t {
    ExtensionIntroducer = 0x21,
    ImageSeparator = 0x2C,
    Trailer = 0x3B,
};
// The label after an extension introducer.
enum : std::uint8_t {
    PlainTextLabel = 0x01,
    GraphicControlLabel = 0xF9,
    CommentLabel = 0xFE,
    ApplicationLabel = 0xFF,
};
// The header (signature, version, logical screen) and an image descriptor
// without its separator.
constexpr int HeaderSize = 13;
constexpr int DescriptorSize = 9;

// The looping application block as it opens: introducer, label, block size 11
// and the application name and code.
inline constexpr std::uint8_t LoopBlockHead[14] = {
    ExtensionIntroducer, ApplicationLabel, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};

struct GifHeader {
    std::uint8_t raw[HeaderSize] = {};
    int screenWidth = 0, screenHeight = 0;
    int flags = 0, background = 0, ratio = 0;
    bool hasGlobal = false;
    int globalBits = 1;  // n + 1 of the header flags, whether or not the table is present
    std::int64_t TableBytes() const { return hasGlobal ? std::int64_t(3) << globalBits : 0; }
};

enum class HeaderStatus { Ok, NotGif, Short };
// Checks the first `length` bytes of a stream as a GIF header and parses them
// into `h`; changes nothing else. NotGif: no "GIF" signature; Short: the
// signature but fewer than HeaderSize bytes.
HeaderStatus CheckHeader(const std::uint8_t* b, std::int64_t length, GifHeader& h);

struct ImageDesc {
    int left = 0, top = 0, width = 0, height = 0;
    bool local = false, interlaced = false;
    int localBits = 1;
    std::int64_t TableBytes() const { return local ? std::int64_t(3) << localBits : 0; }
};
ImageDesc ParseDesc(const std::uint8_t* d);

// A graphic control extension's fields.
struct Gce {
    int flags = 0, delay = 0, transparent = 0;
};

// 2^bits entries from R, G, B triples.
std::vector<TRGB> PaletteFromFile(const std::uint8_t* rgb, int bits);
// 2^bits grey levels: the colours of a frame without any colour table.
std::vector<TRGB> GreyRamp(int bits);
// Entry `index` of a palette, black beyond it.
TRGB PaletteEntry(const std::vector<TRGB>& p, int index);

// Skips data sub-blocks up to and including the zero terminator; false when the data end first.
bool SkipSubBlocks(kit::Reader& r);
// Reads a graphic control extension's sub-blocks (the label already read).
bool ReadGce(kit::Reader& r, Gce& g);
// At an application extension's sub-blocks (the label already read): whether
// it is the looping block, with its loop count. Consumes nothing.
bool PeekLoopBlock(kit::Reader& r, int& loopCount);

enum class BlockKind {
    Extension,  // introducer and label read; the sub-blocks follow
    Image,      // descriptor and local colour table read; the code size byte and sub-blocks follow
    End,        // the trailer, or the end of the data between blocks
    Truncated,  // the data end inside a block's head
};
struct Block {
    BlockKind kind = BlockKind::End;
    std::int64_t start = 0;  // the reader offset of the block's first byte
    int label = 0;           // an extension's label
    ImageDesc desc;          // an image's descriptor
};

// Walks the blocks after the header and global colour table. Next() reads a
// block's head and leaves its body for the caller, who reads it (a graphic
// control extension, an image's pixel data) or skips it with SkipBody().
// Bytes between blocks that open no block are skipped.
class BlockIterator {
public:
    explicit BlockIterator(kit::Reader& r) : r_(r) {}
    Block Next();
    // Skips the current block's body; false when the data end first.
    bool SkipBody();
    // The local colour table of the current image block (its TableBytes()).
    const std::uint8_t* LocalTable() const { return table_; }
    kit::Reader& Reader() { return r_; }

private:
    kit::Reader& r_;
    BlockKind kind_ = BlockKind::End;
    std::uint8_t table_[768] = {};
};

}  // namespace ornel::gif
