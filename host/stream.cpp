// The host stream family.
#include "host/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <typeinfo>

#include "host/exceptions.h"

namespace ornel {

// Finds the size by seeking to the end and then back to the saved position, so any stream whose
// Seek reports the end offset gets a working size. Example: at position 10 of a 50-byte stream,
// Seek(0, soEnd) returns 50 and Seek(10, soBeginning) puts the position back.
std::int64_t TStream::GetSize() {
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// The base stream's size is fixed; only derived streams that override this can grow or shrink.
void TStream::SetSize(std::int64_t) { throw EStreamError("stream size cannot be changed"); }

// Clamped at zero because a Seek may leave the position past the end: position 60 in a 50-byte
// stream gives 0, not -10.
std::int64_t TStream::Remaining() {
    const std::int64_t pos = GetPosition();
    const std::int64_t size = GetSize();
    return size > pos ? size - pos : 0;
}

// A zero or negative count does nothing; otherwise the caller gets every byte or an EReadError,
// with any partial data left in the buffer.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A count of 0 rewinds the source and copies all of it, whatever its position was. The buffer is
// capped at 1 MiB (1 << 20), so a 3 MiB copy takes three rounds, and a smaller count allocates
// only that many bytes.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    std::vector<std::uint8_t> buf(static_cast<size_t>(std::min<std::int64_t>(count, 1 << 20)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size()));
        // A short source raises EReadError here, and the chunks already written stay in this
        // stream.
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= n;
    }
    // Returns the count asked for, or the source's size when 0 was given.
    return count;
}

// Least significant byte first: 0x01020304 is written as 04 03 02 01, and -1 goes through the
// unsigned cast as FF FF FF FF.
void TStream::WriteI32(std::int32_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    const std::uint8_t b[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
    WriteBuffer(b, 4);
}

void TStream::WriteF64(double v) {
    std::uint64_t u;
    // memcpy takes the double's bit pattern without breaking aliasing rules; the shifts then emit
    // the low byte first, so the output is little-endian on any host.
    std::memcpy(&u, &v, 8);
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(u >> (8 * i));
    WriteBuffer(b, 8);
}

// ---- TMemoryStream -------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // A position at or past the end reads nothing, because Seek may have moved it beyond the data.
    const std::int64_t size = GetSize();
    if (count <= 0 || pos_ >= size) return 0;
    const std::int64_t n = std::min(count, size - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const std::int64_t end = pos_ + count;
    // Writing past the end grows the vector, and resize zero-fills any gap left by an earlier
    // seek: in a 4-byte stream, Seek to 10 and a 2-byte write give size 12 with bytes 4 to 9 zero.
    if (end > GetSize()) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ = end;
    return count;
}

// A negative result is clamped to 0, while positions beyond the end are allowed and grow nothing
// until a write.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : GetSize();
    pos_ = std::max<std::int64_t>(0, base + offset);
    return pos_;
}

const std::uint8_t* TMemoryStream::MemoryView() {
    // typeid of *this gives the dynamic type, so a class derived from TMemoryStream gets null.
    return typeid(*this) == typeid(TMemoryStream) ? data_.data() : nullptr;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    // A negative size empties the stream, and the position is pulled back to the new end when it
    // lay beyond it.
    data_.resize(static_cast<size_t>(std::max<std::int64_t>(0, newSize)));
    if (pos_ > GetSize()) pos_ = GetSize();
}

void TMemoryStream::Clear() {
    data_.clear();
    // shrink_to_fit asks the vector to release its capacity as well as its contents.
    data_.shrink_to_fit();
    pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // The source is rewound, so all of it is loaded whatever its position; this stream's position
    // starts again at 0.
    source.SetPosition(0);
    const std::int64_t n = source.GetSize();
    data_.resize(static_cast<size_t>(n));
    if (n > 0) source.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) const {
    if (!data_.empty()) dest.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& name) {
    TFileStream f(name, fmOpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& name) const {
    // fmCreate truncates an existing file before the bytes are written.
    TFileStream f(name, fmCreate);
    SaveToStream(f);
}

// ---- TFileStream ---------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : name_(fileName) {
    // fmCreate is tested by equality first, because its low two bits are zero and would otherwise
    // read as fmOpenRead.
    if (mode == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw EFCreateError("Cannot create file \"" + fileName + "\": " + std::strerror(errno));
        return;
    }
    int flags = O_CLOEXEC;
    // Only the two low bits choose the access; 3 and any unknown value fall through to read-only.
    switch (mode & 3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
    }
    fd_ = ::open(fileName.c_str(), flags);
    if (fd_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\": " + std::strerror(errno));
    // A directory opens read-only without error, so fstat rejects it here. The descriptor is
    // closed before the throw because no destructor runs for a constructor that throws.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\": it is a directory");
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Loops until count bytes arrive, end of file or an error, retrying on EINTR. Each call asks for
// at most 1 GiB (1 << 30), and a partial count is returned so ReadBuffer can raise on it.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(std::min<std::int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Same loop as Read: a write that fails or returns 0 ends it, and the short count goes back to
// WriteBuffer.
std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(std::min<std::int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// When lseek fails, for example on a negative target, the position is unchanged and the current
// offset is returned.
std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) return ::lseek(fd_, 0, SEEK_CUR);
    return r;
}

// ftruncate either extends the file with zeros or cuts it; the position moves only when it lay
// past the new end.
void TFileStream::SetSize(std::int64_t newSize) {
    if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Cannot set the size of \"" + name_ + "\": " + std::strerror(errno));
    if (GetPosition() > newSize) Seek(newSize, soBeginning);
}

// ---- TNulStream ----------------------------------------------------------

std::int64_t TNulStream::Read(void*, std::int64_t count) {
    // The buffer is never touched; only the position and the highest position reached change.
    if (count <= 0) return 0;
    pos_ += count;
    size_ = std::max(size_, pos_);
    return count;
}

// Shares Read's counting, so the null buffer passed on is never used.
std::int64_t TNulStream::Write(const void*, std::int64_t count) { return Read(nullptr, count); }

std::int64_t TNulStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // soEnd counts from the highest position reached, and unlike a memory stream, a seek alone
    // grows the size: Seek(100, soBeginning) on an empty stream gives size 100.
    std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
    pos_ = std::max<std::int64_t>(0, base + offset);
    size_ = std::max(size_, pos_);
    return pos_;
}

// Shrinking pulls the position back to the new size.
void TNulStream::SetSize(std::int64_t newSize) {
    size_ = std::max<std::int64_t>(0, newSize);
    pos_ = std::min(pos_, size_);
}

}  // namespace ornel
