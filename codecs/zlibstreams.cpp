// The zlib stream classes: deflate into and inflate from another stream
// through a 64 KB buffer.
#include "codecs/zlibstreams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "host/exceptions.h"

namespace ornel {

namespace {
// One buffer serves both directions: deflate output collects here before going to the destination,
// and inflate input is read into it from the source.
constexpr std::size_t BufferSize = 65536;

// Appends zlib's own message when the z_stream holds one, so the EAbort text names the cause as
// well as the failing step.
[[noreturn]] void Fail(const char* what, const z_stream& z) {
    throw EAbort(std::string(what) + (z.msg ? std::string(": ") + z.msg : std::string()));
}
}  // namespace

// Holding the z_stream here keeps zlib's types out of the header. `open` records that init
// succeeded, so the destructors call the matching End only on an initialised stream.
struct TCustomZlibStream::State {
    z_stream z{};
    bool open = false;
};

// Every transfer starts at strmPos_, which begins at the underlying stream's position at
// construction and advances after each block.
TCustomZlibStream::TCustomZlibStream(TStream& stream)
    : strm_(stream), strmPos_(stream.GetPosition()), z_(std::make_unique<State>()), buffer_(BufferSize) {}

TCustomZlibStream::~TCustomZlibStream() = default;

void TCustomZlibStream::Progress() {
    if (OnProgress) OnProgress(*this);
}

// ---- compression ------------------------------------------------------------------------------

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& destination) : TCustomZlibStream(destination) {
    // Indexed by TCompressionLevel's order: clNone 0, clFastest 1, clDefault
    // Z_DEFAULT_COMPRESSION, clMax 9.
    const int levels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
    if (deflateInit(&z_->z, levels[int(level)]) != Z_OK) Fail("the compressor could not be created", z_->z);
    z_->open = true;
    // The whole buffer is output space from the start. Flush gives it back to zlib after each
    // block is written.
    z_->z.next_out = buffer_.data();
    z_->z.avail_out = uInt(buffer_.size());
}

TCompressionStream::~TCompressionStream() {
    // Finishing writes the pending output and the deflate trailer. Without it the destination
    // would hold an incomplete deflate stream.
    try {
        Flush(true);
    } catch (...) {
        // A destructor cannot report the failure; the destination is left as written.
    }
    if (z_->open) deflateEnd(&z_->z);
}

// A plain flush loops until all input is taken and the buffer still has room. A finish loops until
// zlib reports Z_STREAM_END. finished_ makes any later call a no-op.
void TCompressionStream::Flush(bool finish) {
    if (finished_) return;
    for (;;) {
        const int rc = deflate(&z_->z, finish ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible on this call, so it is not treated as a
        // failure.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail("the data could not be compressed", z_->z);
        const std::size_t have = buffer_.size() - z_->z.avail_out;
        // Output is written when the buffer is full, or on finish whenever any is pending.
        // Otherwise it stays buffered, so small writes are gathered into 64 KB blocks.
        if (have > 0 && (z_->z.avail_out == 0 || finish)) {
            strm_.SetPosition(strmPos_);
            strm_.WriteBuffer(buffer_.data(), std::int64_t(have));
            strmPos_ = strm_.GetPosition();
            z_->z.next_out = buffer_.data();
            z_->z.avail_out = uInt(buffer_.size());
            Progress();
        }
        if (finish ? rc == Z_STREAM_END : (z_->z.avail_in == 0 && z_->z.avail_out > 0)) break;
    }
    if (finish) finished_ = true;
}

std::int64_t TCompressionStream::Read(void*, std::int64_t) { throw EAbort("a compression stream cannot be read"); }

std::int64_t TCompressionStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (finished_) throw EAbort("the compression stream is finished");
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::int64_t left = count;
    while (left > 0) {
        // avail_in is an unsigned int, so input goes in pieces of at most 2^30 bytes. For example,
        // 3 GiB is fed as three 1 GiB pieces.
        const uInt n = uInt(std::min<std::int64_t>(left, 1 << 30));
        z_->z.next_in = const_cast<Bytef*>(p);
        z_->z.avail_in = n;
        Flush(false);
        p += n;
        left -= n;
    }
    return count;
}

std::int64_t TCompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // total_in counts the uncompressed bytes accepted, not the compressed bytes written.
    if (offset == 0 && origin == soCurrent) return std::int64_t(z_->z.total_in);
    throw EAbort("a compression stream can only tell its position");
}

double TCompressionStream::GetCompressionRate() const {
    if (z_->z.total_in == 0) return 0;
    // Example: 1000 bytes in and 250 out give (1 − 0.25) × 100 = 75. Until the finishing flush,
    // total_out excludes output zlib still holds.
    return (1.0 - double(z_->z.total_out) / double(z_->z.total_in)) * 100.0;
}

// ---- decompression ----------------------------------------------------------------------------

TDecompressionStream::TDecompressionStream(TStream& source) : TCustomZlibStream(source) {
    if (inflateInit(&z_->z) != Z_OK) Fail("the decompressor could not be created", z_->z);
    z_->open = true;
}

TDecompressionStream::~TDecompressionStream() {
    if (z_->open) inflateEnd(&z_->z);
}

std::int64_t TDecompressionStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0 || ended_) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count && !ended_) {
        // Refills only when zlib has consumed all its input, so leftover input from the previous
        // call is used first.
        if (z_->z.avail_in == 0) {
            strm_.SetPosition(strmPos_);
            const std::int64_t got = strm_.Read(buffer_.data(), std::int64_t(buffer_.size()));
            strmPos_ = strm_.GetPosition();
            if (got <= 0) break;  // the source ends: what was inflated so far
            z_->z.next_in = buffer_.data();
            z_->z.avail_in = uInt(got);
            Progress();
        }
        // avail_out is an unsigned int, so each inflate call is given at most 2^30 of the count −
        // done bytes still wanted.
        const uInt want = uInt(std::min<std::int64_t>(count - done, 1 << 30));
        z_->z.next_out = out + done;
        z_->z.avail_out = want;
        const int rc = inflate(&z_->z, Z_NO_FLUSH);
        done += want - z_->z.avail_out;
        if (rc == Z_STREAM_END)
            ended_ = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            Fail("the data could not be decompressed", z_->z);
    }
    // position_ counts decompressed bytes handed out, the measure Seek works in.
    position_ += done;
    return done;
}

std::int64_t TDecompressionStream::Write(const void*, std::int64_t) {
    throw EAbort("a decompression stream cannot be written");
}

// Restarts decoding from source position 0, not from where the stream was created. Zeroing
// avail_in drops any buffered input.
void TDecompressionStream::Reset() {
    if (inflateReset(&z_->z) != Z_OK) Fail("the decompressor could not be reset", z_->z);
    z_->z.avail_in = 0;
    strmPos_ = 0;
    position_ = 0;
    ended_ = false;
}

std::int64_t TDecompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Seek to 0 from the beginning is a full restart. Any other seek is turned into an absolute
    // target that must not lie before position_.
    if (offset == 0 && origin == soBeginning) {
        Reset();
        return 0;
    }
    std::int64_t target = -1;
    if (origin == soCurrent && offset >= 0) target = position_ + offset;
    if (origin == soBeginning && offset >= position_) target = offset;
    if (target < 0) throw EAbort("a decompression stream seeks only forward or to its start");
    // Forward seeks inflate and discard in 4 KB steps. If the data end first, the returned
    // position falls short of the target.
    std::uint8_t scratch[4096];
    while (position_ < target) {
        const std::int64_t n = Read(scratch, std::min<std::int64_t>(sizeof scratch, target - position_));
        if (n <= 0) break;
    }
    return position_;
}

}  // namespace ornel
