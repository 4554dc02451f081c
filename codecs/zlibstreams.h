// Stream classes over zlib: a compressing stream that deflates what is
// written to it into a destination stream, and a decompressing stream that
// inflates a source stream as it is read. Both keep a 64 KB buffer, restore
// the underlying stream's position before each buffer transfer (so another
// user of that stream may move it in between) and report each transfer
// through an optional progress event. zlib errors and operations a stream
// does not support raise EAbort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "../host/stream.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// zlib levels 0, 1, the library's default (−1) and 9.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

class TCustomZlibStream : public TStream {
public:
    ~TCustomZlibStream() override;
    // Called with the sender after every buffer moved to or from the underlying stream.
    std::function<void(TCustomZlibStream& sender)> OnProgress;

protected:
    explicit TCustomZlibStream(TStream& stream);
    void Progress();
    struct State;
    TStream& strm_;
    std::int64_t strmPos_;
    std::unique_ptr<State> z_;
    std::vector<std::uint8_t> buffer_;
};

class TCompressionStream : public TCustomZlibStream {
public:
    TCompressionStream(TCompressionLevel level, TStream& destination);
    // Finishes the deflate stream and writes the rest to the destination.
    ~TCompressionStream() override;
    // Raises EAbort: a compression stream is written only.
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // Only the query Seek(0, soCurrent) is allowed: it returns the bytes taken in.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // (1 − bytes out / bytes in) × 100; 0 before any input.
    double GetCompressionRate() const;

private:
    void Flush(bool finish);
    bool finished_ = false;
};

class TDecompressionStream : public TCustomZlibStream {
public:
    explicit TDecompressionStream(TStream& source);
    ~TDecompressionStream() override;
    // Inflates into `buffer`; fewer bytes only at the end of the source data.
    std::int64_t Read(void* buffer, std::int64_t count) override;
    // Raises EAbort: a decompression stream is read only.
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // Seek(0, soBeginning) starts again from the source's position 0; forward
    // seeks read and discard; anything else raises EAbort.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    void Reset();
    std::int64_t position_ = 0;
    bool ended_ = false;
};

}  // namespace ornel
ORNEL_PUBLIC_END
