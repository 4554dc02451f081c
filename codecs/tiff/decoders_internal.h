// The chunk decoders of TIFF pages, one per compression: each produces the
// rows of one strip or tile (one plane of it in planar pages), bounded by the
// chunk's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/tiff/directory_internal.h"
#include "params/lzwhooks.h"

namespace ornel::tiff {

// Produces the rows of one strip or tile (one plane of it in planar pages).
class ChunkDecoder {
public:
    virtual ~ChunkDecoder() = default;
    // The next row of `rowBytes` bytes; false when the data end or are malformed.
    virtual bool Row(std::uint8_t* out) = 0;
    // True once the decoder met damaged data and gave the rest of its rows
    // filled in (white) instead of failing; the reader warns.
    virtual bool Damaged() const { return false; }
};

// Uncompressed rows read from the source as they are needed.
std::unique_ptr<ChunkDecoder> RawChunkDecoder(Source& src, std::uint64_t off, std::uint64_t count,
                                              std::int64_t rowBytes);
// Uncompressed rows held in memory (data whose bits were reordered).
std::unique_ptr<ChunkDecoder> MemoryChunkDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes);

// How a compressed chunk is coded.
struct ChunkCoding {
    int compression = compNone;
    std::int64_t width = 0;     // pixels across the chunk
    std::int64_t rows = 0;      // rows of the chunk (strip rows or tile length)
    std::int64_t rowBytes = 0;  // bytes of a decoded row
    int fillOrder = 1;
    std::uint64_t t4Options = 0;
    int photometric = 1;
    int samples = 1;
    const std::vector<std::uint8_t>* jpegTables = nullptr;
    const TTIFFLZWDecompFunc* lzw = nullptr;  // set for LZW chunks
};
// The decoder of a compressed chunk's bytes: fax codings, LZW, JPEG, Deflate,
// and PackBits for any other number (the page checks turn away the ones this
// reader does not know before a decoder is made).
std::unique_ptr<ChunkDecoder> CompressedChunkDecoder(const ChunkCoding& c, std::vector<std::uint8_t> data);

}  // namespace ornel::tiff
