// A bounded, buffered reader over a TStream: the one way codecs read their
// input. It never reads past the bytes it was given (the block the image may
// use, or the rest of the stream), and every method is bounded by what is
// present: a request for more than is there returns short or false, never
// garbage. Over a stream held in memory it reads the bytes in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/stream.h"

namespace ornel::kit {

class Reader {
public:
    // Largest number of bytes Need() can make available at once.
    static constexpr std::size_t Capacity = 65536;

    // Reads from the stream's current position, at most `limit` bytes
    // (negative: to the end of the stream).
    explicit Reader(TStream& stream, std::int64_t limit = -1);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Makes `n` bytes (n <= Capacity) available at Data(); false when fewer
    // remain. The common case (already buffered) is inline.
    bool Need(std::size_t n) { return len_ - pos_ >= n || NeedMore(n); }
    // The buffered bytes (after Need, at least the number asked for).
    const std::uint8_t* Data() const { return data_ + pos_; }
    std::size_t Buffered() const { return len_ - pos_; }
    // Skips n bytes (buffered or not); false when fewer remain (then all are skipped).
    bool Skip(std::int64_t n) {
        if (n >= 0 && std::uint64_t(n) <= len_ - pos_) {
            pos_ += std::size_t(n);
            return true;
        }
        return SkipMore(n);
    }
    // The next byte, or −1 at the end.
    int Get() {
        if (pos_ == len_ && !Fill()) return -1;
        return data_[pos_++];
    }
    // The next byte without consuming it, or −1 at the end.
    int Peek() {
        if (pos_ == len_ && !Fill()) return -1;
        return data_[pos_];
    }
    // Copies up to n bytes to out (buffered ones first, then straight from the
    // stream); returns how many arrived.
    std::int64_t Read(void* out, std::int64_t n);
    // Exactly n bytes, or false (with what arrived copied).
    bool ReadExact(void* out, std::int64_t n) { return Read(out, n) == n; }
    // A line up to (not including) '\n', at most maxLen characters (the rest
    // of a longer line is skipped); false at the end of the data.
    bool Line(std::string& out, std::size_t maxLen);
    // Bytes still available: buffered ones plus what the limit leaves in the stream.
    std::int64_t Left() const { return std::int64_t(len_ - pos_) + left_; }
    // Bytes consumed since the reader started.
    std::int64_t Consumed() const { return consumed_ + std::int64_t(pos_); }
    // Moves to `offset` bytes from where the reader started (back or forth);
    // false when that lies past the limit.
    bool SeekTo(std::int64_t offset);
    // Puts the stream where the consumed bytes end (unread buffered bytes are
    // given back); call before handing the stream to other code. Over a
    // stream in memory the reader then goes on from where it stood (SeekTo
    // moves it to where the other code left the stream).
    void Sync();

private:
    bool Fill();
    void Drop();
    bool NeedMore(std::size_t n);
    bool SkipMore(std::int64_t n);

    TStream& s_;
    std::int64_t origin_ = 0, total_ = 0;  // where the reader started, and its limit
    std::int64_t left_;
    // Sized to what the reader may read (at most Capacity), left uninitialised.
    std::unique_ptr<std::uint8_t[]> buf_;
    // Where the buffered bytes are: buf_, or the stream's own memory (its
    // MemoryView), which then counts as one buffer holding every byte the
    // reader may read, so nothing is copied or moved.
    const std::uint8_t* data_ = nullptr;
    bool view_ = false;
    std::size_t cap_ = 0;
    std::size_t pos_ = 0, len_ = 0;
    std::int64_t consumed_ = 0;  // bytes dropped from the buffer so far
};

// A read-only stream over bytes held elsewhere (a probe, a mapped block):
// codecs that parse through a Reader can parse memory without copying it.
class SpanStream : public TStream {
public:
    SpanStream(const std::uint8_t* data, std::int64_t size) : data_(data), size_(size) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return size_; }
    const std::uint8_t* MemoryView() override { return data_; }

private:
    const std::uint8_t* data_;
    std::int64_t size_, pos_ = 0;
};

// Exchanges the first and third byte of each of `pixels` 3-byte pixels
// (red-green-blue rows to the bitmap's blue-green-red and back), vectorised.
void SwapRedBlue(std::uint8_t* row, std::int64_t pixels);

}  // namespace ornel::kit
