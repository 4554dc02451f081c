// The GIF writer's pieces the frame insertion shares: a frame turned into
// indexes and a palette, and the blocks that describe it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/oxcore.h"
#include "host/bitmap.h"
#include "params/ioparams.h"
#include "params/lzwhooks.h"
#include "proc/stdquant.h"

namespace ornel::gif {

// A frame ready to compress: one index per pixel and a palette of 2^bits entries.
struct PreparedFrame {
    int width = 0, height = 0, bits = 8;
    std::vector<std::uint8_t> idx;
    std::vector<TRGB> pal;
    // The palette index of a colour: its own entry, else the nearest one.
    int IndexOf(const TRGB& c) const {
        for (std::size_t i = 0; i < pal.size(); ++i)
            if (pal[i] == c) return int(i);
        return _GetSimilColor(pal.data(), int(pal.size()), c);
    }
};

// Turns the bitmap into indexes and a palette for `requestedBits` (clamped
// to 1..8). A two-colour request keeps a two-colour image's colours; other
// images are dithered to black and white (`dither`) or written with 8 bits.
bool PrepareFrame(const TBitmap& bitmap, int requestedBits, bool dither, PreparedFrame& f, TProgressRec& progress);
// A 16-bit little-endian value, clamped to 0..65535.
void Put16(std::vector<std::uint8_t>& o, int v);
// A colour table, red first.
void PutTable(std::vector<std::uint8_t>& o, const std::vector<TRGB>& pal);
// Graphic control extension: disposal method 2 (restore to background), the
// delay and the transparent index.
void PutGce(std::vector<std::uint8_t>& o, const TIOParamsVals& p, const PreparedFrame& f);
// The image descriptor with the record's position and the given flags byte.
void PutDescriptor(std::vector<std::uint8_t>& o, const TIOParamsVals& p, const PreparedFrame& f, std::uint8_t flags);
// The frame's position must leave it on a logical screen of at most 65535.
bool CheckPosition(const TIOParamsVals& p, const PreparedFrame& f, TProgressRec& progress);
// "GIF" and a known version ("87a" or "89a"; anything else writes "89a").
std::string VersionToWrite(const std::string& v);
// The GIF LZW compressor a record uses: its own, else the global one.
const TGIFLZWCompFunc* EncoderOf(const TIOParamsVals& p);

}  // namespace ornel::gif
