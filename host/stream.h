// The host stream family: TStream (abstract), TMemoryStream, TFileStream.
// Read/Write move at most `count` bytes and return how many moved; the
// ReadBuffer/WriteBuffer forms raise EReadError/EWriteError on a short count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
    virtual std::int64_t GetSize();
    virtual void SetSize(std::int64_t newSize);
    // Bytes between the current position and the end of the stream (never negative).
    std::int64_t Remaining();
    // All of the stream's bytes (position 0 to GetSize()) when it holds them
    // in memory, else null: readers then parse them in place instead of
    // copying them. Valid until the stream is written, resized or destroyed.
    virtual const std::uint8_t* MemoryView() { return nullptr; }

    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies `count` bytes from `source` (all of it from position 0 when count is 0).
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // Little-endian helpers used by the library's own stream forms.
    void WriteU8(std::uint8_t v) { WriteBuffer(&v, 1); }
    void WriteI32(std::int32_t v);
    void WriteF64(double v);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t newSize) override;
    // A derived stream may change how bytes are read, so only a plain memory
    // stream lends its bytes.
    const std::uint8_t* MemoryView() override;

    void Clear();
    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }

    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& dest) const;
    void LoadFromFile(const std::string& name);
    void SaveToFile(const std::string& name) const;

private:
    std::vector<std::uint8_t> data_;
    std::int64_t pos_ = 0;
};

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    // Raises EFOpenError (or EFCreateError for fmCreate) when the file cannot be opened.
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    const std::string& FileName() const { return name_; }
    int Handle() const { return fd_; }

private:
    std::string name_;
    int fd_ = -1;
};

// A stream that stores nothing and only counts: Read and Write advance the
// position, Size follows the highest position reached. Used to measure how
// many bytes a writer produces.
class TNulStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return size_; }
    void SetSize(std::int64_t newSize) override;

private:
    std::int64_t pos_ = 0;
    std::int64_t size_ = 0;
};

}  // namespace ornel
ORNEL_PUBLIC_END
