// Writer helpers of the codec kit: rows handed to the stream about a
// megabyte at a time, and the 1-bit source of a bilevel file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/oxcore.h"
#include "host/bitmap.h"
#include "host/stream.h"

namespace ornel::kit {

// Collects rows and hands them to the stream about a megabyte at a time (a
// write per row costs more than encoding the row). A short write sets the
// abort flag, as SafeStreamWrite does.
class ChunkWriter {
public:
    ChunkWriter(TStream& s, std::atomic<bool>& abort) : s_(s), abort_(abort) { buf_.reserve(Chunk); }
    void Put(const std::uint8_t* p, std::size_t n) {
        if (buf_.size() + n > Chunk) Flush();
        if (n >= Chunk)
            SafeStreamWrite(s_, abort_, p, std::int64_t(n));
        else
            buf_.insert(buf_.end(), p, p + n);
    }
    void Flush() {
        if (!buf_.empty()) SafeStreamWrite(s_, abort_, buf_.data(), std::int64_t(buf_.size()));
        buf_.clear();
    }

private:
    static constexpr std::size_t Chunk = std::size_t(1) << 20;
    TStream& s_;
    std::atomic<bool>& abort_;
    std::vector<std::uint8_t> buf_;
};

// True when the bitmap has pixels in one of the two delivered formats (1- or
// 24-bit); otherwise aborts with "there is no 1- or 24-bit image to write".
bool CheckWritable(const TBitmap& bitmap, TProgressRec& progress);

// The 1-bit image a bilevel file is written from: a 24-bit image with exactly
// two colours becomes 1-bit with those two as the palette (the darker first);
// any other 24-bit image is dithered (ordered) to black and white. Returns
// null when `bitmap` is 1-bit already (write it as it is, palette black,
// white). `palette` receives the two colours.
std::unique_ptr<TBitmap> OneBitSource(const TBitmap& bitmap, std::vector<TRGB>& palette, const TProgressRec& progress);

// The rows a writer of 1-bit or 24-bit files reads from a bitmap that passed
// CheckWritable: with `bilevel`, the OneBitSource image (`palette` its two
// colours); otherwise 24-bit rows (a 1-bit bitmap converted). A made image
// lives in `work`; the caller's bitmap is never changed.
const TBitmap& RowSource(const TBitmap& bitmap, bool bilevel, TBitmap& work, std::vector<TRGB>& palette,
                         const TProgressRec& progress);

}  // namespace ornel::kit
