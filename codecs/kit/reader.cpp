// The bounded buffered reader of the codec kit.
#include "codecs/kit/reader.h"

#include "proc/oxsimd.h"

#include <algorithm>
#include <cstring>

namespace ornel::kit {

Reader::Reader(TStream& stream, std::int64_t limit) : s_(stream) {
    const std::int64_t rest = std::max<std::int64_t>(stream.Remaining(), 0);
    left_ = limit < 0 ? rest : std::min(limit, rest);
    origin_ = stream.GetPosition();
    total_ = left_;
    if (const std::uint8_t* view = stream.MemoryView()) {
        // Every byte is present: the stream stands where the "buffer" ends,
        // as after a fill, so Sync and SeekTo work unchanged.
        view_ = true;
        data_ = view + std::clamp<std::int64_t>(origin_, 0, stream.GetSize());  // a position past the end reads nothing
        len_ = std::size_t(left_);
        cap_ = Capacity;
        left_ = 0;
        stream.Seek(total_, soCurrent);
        return;
    }
    // A small input gets a small buffer (nothing is cleared: bytes are read before use).
    cap_ = std::size_t(std::clamp<std::int64_t>(left_, 1, std::int64_t(Capacity)));
    buf_.reset(new std::uint8_t[cap_]);
    data_ = buf_.get();
}

bool Reader::SeekTo(std::int64_t offset) {
    if (offset < 0 || offset > total_) return false;
    if (view_) {
        pos_ = std::size_t(offset);
        return true;
    }
    const std::int64_t bufStart = consumed_;
    if (offset >= bufStart && offset <= bufStart + std::int64_t(len_)) {
        pos_ = std::size_t(offset - bufStart);
        return true;
    }
    s_.SetPosition(origin_ + offset);
    pos_ = len_ = 0;
    consumed_ = offset;
    left_ = total_ - offset;
    return true;
}

bool Reader::Fill() {
    if (view_) return len_ > pos_;
    // Keeps the unread bytes, then tops the buffer up from the stream.
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
        consumed_ += std::int64_t(pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    const std::int64_t want = std::min<std::int64_t>(std::int64_t(cap_ - len_), left_);
    if (want <= 0) return len_ > 0;
    const std::int64_t got = std::max<std::int64_t>(s_.Read(buf_.get() + len_, want), 0);
    // A stream that delivers less than it announced ends here.
    left_ = got < want ? 0 : left_ - got;
    len_ += std::size_t(got);
    return len_ > pos_;
}

void Reader::Drop() {
    if (view_) return;  // the view is every byte: nothing to drop
    // The buffer is used up: its bytes count as consumed.
    consumed_ += std::int64_t(pos_);
    pos_ = len_ = 0;
}

bool Reader::NeedMore(std::size_t n) {
    if (n > cap_) return false;
    while (len_ - pos_ < n) {
        const std::size_t before = len_ - pos_;
        if (!Fill() || len_ - pos_ == before) return len_ - pos_ >= n;
    }
    return true;
}

bool Reader::SkipMore(std::int64_t n) {
    if (n <= 0) return n == 0;
    const std::int64_t inBuf = std::min<std::int64_t>(n, std::int64_t(len_ - pos_));
    pos_ += std::size_t(inBuf);
    n -= inBuf;
    if (n == 0) return true;
    Drop();
    const std::int64_t jump = std::min(n, left_);
    s_.Seek(jump, soCurrent);
    left_ -= jump;
    consumed_ += jump;
    return jump == n;
}

std::int64_t Reader::Read(void* out, std::int64_t n) {
    if (n <= 0) return 0;
    auto* d = static_cast<std::uint8_t*>(out);
    const std::int64_t inBuf = std::min<std::int64_t>(n, std::int64_t(len_ - pos_));
    std::memcpy(d, data_ + pos_, std::size_t(inBuf));
    pos_ += std::size_t(inBuf);
    std::int64_t done = inBuf;
    if (done < n && left_ > 0) {
        // Large reads go straight from the stream into the destination.
        Drop();
        const std::int64_t want = std::min(n - done, left_);
        const std::int64_t got = std::max<std::int64_t>(s_.Read(d + done, want), 0);
        left_ = got < want ? 0 : left_ - got;
        consumed_ += got;
        done += got;
    }
    return done;
}

bool Reader::Line(std::string& out, std::size_t maxLen) {
    out.clear();
    int c = Get();
    if (c < 0) return false;
    while (c >= 0 && c != '\n') {
        if (out.size() < maxLen) out += char(c);
        c = Get();
    }
    return true;
}

void Reader::Sync() {
    if (view_) {
        // The view stays: the reader can go on (or seek) after others read.
        s_.SetPosition(origin_ + std::int64_t(pos_));
        return;
    }
    const std::int64_t unread = std::int64_t(len_ - pos_);
    if (unread > 0) {
        s_.Seek(-unread, soCurrent);
        left_ += unread;
    }
    consumed_ += std::int64_t(pos_);
    pos_ = len_ = 0;
}

namespace {
// Multi-versioned kernels keep internal linkage: the dispatcher of an
// external one is exported from the shared library whatever its visibility.
ORNEL_VECTOR_CLONES void SwapRedBlueKernel(std::uint8_t* __restrict row, std::int64_t pixels) {
    for (std::int64_t i = 0; i < pixels; ++i) {
        const std::uint8_t r = row[3 * i], b = row[3 * i + 2];
        row[3 * i] = b;
        row[3 * i + 2] = r;
    }
}
}  // namespace

void SwapRedBlue(std::uint8_t* row, std::int64_t pixels) { SwapRedBlueKernel(row, pixels); }

std::int64_t SpanStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t n = std::clamp<std::int64_t>(size_ - pos_, 0, std::max<std::int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, data_ + pos_, std::size_t(n));
    pos_ += n;
    return n;
}

std::int64_t SpanStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
    pos_ = std::max<std::int64_t>(base + offset, 0);
    return pos_;
}

}  // namespace ornel::kit
