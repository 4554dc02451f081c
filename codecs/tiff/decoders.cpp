// The chunk decoders of TIFF pages by compression: raw and in-memory rows,
// PackBits, LZW through the hook, Deflate through zlib, the fax codings and
// JPEG through libjpeg.
#include "codecs/tiff/decoders_internal.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "codecs/tiff/ccitt.h"

namespace ornel::tiff {

namespace {

class RawDecoder : public ChunkDecoder {
public:
    RawDecoder(Source& src, std::uint64_t off, std::uint64_t count, std::int64_t rowBytes)
        : src_(src), off_(off), left_(count), rowBytes_(std::uint64_t(rowBytes)) {}
    bool Row(std::uint8_t* out) override {
        if (left_ < rowBytes_ || !src_.ReadAt(off_, out, rowBytes_)) return false;
        off_ += rowBytes_;
        left_ -= rowBytes_;
        return true;
    }

private:
    Source& src_;
    std::uint64_t off_, left_, rowBytes_;
};

// Rows held in memory (uncompressed data whose bits were reordered).
class MemoryDecoder : public ChunkDecoder {
public:
    MemoryDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes)
        : d_(std::move(data)), rowBytes_(std::size_t(rowBytes)) {}
    bool Row(std::uint8_t* out) override {
        if (d_.size() - i_ < rowBytes_) return false;
        std::memcpy(out, &d_[i_], rowBytes_);
        i_ += rowBytes_;
        return true;
    }

private:
    std::vector<std::uint8_t> d_;
    std::size_t rowBytes_, i_ = 0;
};

// PackBits: a control byte n of 0..127 copies the next n + 1 bytes, −1..−127
// repeats the next byte 1 − n times, −128 is skipped. A run that goes past
// the end of a row goes on in the next one.
class PackBitsDecoder : public ChunkDecoder {
public:
    PackBitsDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes)
        : d_(std::move(data)), rowBytes_(std::size_t(rowBytes)) {}
    bool Row(std::uint8_t* out) override {
        std::size_t o = 0;
        while (o < rowBytes_) {
            if (literal_ > 0) {
                const std::size_t n = std::min({literal_, rowBytes_ - o, d_.size() - i_});
                if (n == 0) return false;
                std::memcpy(out + o, &d_[i_], n);
                i_ += n;
                o += n;
                literal_ -= n;
                continue;
            }
            if (repeat_ > 0) {
                const std::size_t n = std::min(repeat_, rowBytes_ - o);
                std::memset(out + o, value_, n);
                o += n;
                repeat_ -= n;
                continue;
            }
            if (i_ >= d_.size()) return false;
            const int n = std::int8_t(d_[i_++]);
            if (n >= 0) {
                literal_ = std::size_t(n) + 1;
            } else if (n != -128) {
                if (i_ >= d_.size()) return false;
                value_ = d_[i_++];
                repeat_ = std::size_t(1 - n);
            }
        }
        return true;
    }

private:
    std::vector<std::uint8_t> d_;
    std::size_t rowBytes_, i_ = 0, literal_ = 0, repeat_ = 0;
    std::uint8_t value_ = 0;
};

class LZWDecoder : public ChunkDecoder {
public:
    LZWDecoder(const TTIFFLZWDecompFunc& f, std::vector<std::uint8_t> data, std::int64_t rowBytes)
        : f_(f), d_(std::move(data)), rowBytes_(int(rowBytes)) {}
    ~LZWDecoder() override {
        if (state_) f_(nullptr, 0, 0, state_);
    }
    bool Row(std::uint8_t* out) override {
        const std::uint8_t* r = f_(d_.data(), std::int64_t(d_.size()), rowBytes_, state_);
        if (!r) return false;
        std::memcpy(out, r, std::size_t(rowBytes_));
        return true;
    }

private:
    const TTIFFLZWDecompFunc& f_;
    std::vector<std::uint8_t> d_;
    int rowBytes_;
    void* state_ = nullptr;
};

class DeflateDecoder : public ChunkDecoder {
public:
    DeflateDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes) : d_(std::move(data)), rowBytes_(rowBytes) {
        std::memset(&z_, 0, sizeof z_);
        ok_ = inflateInit(&z_) == Z_OK;
        z_.next_in = d_.data();
        z_.avail_in = uInt(std::min<std::size_t>(d_.size(), 0xFFFFFFFFu));
    }
    ~DeflateDecoder() override {
        if (ok_) inflateEnd(&z_);
    }
    bool Row(std::uint8_t* out) override {
        if (!ok_ || done_) return false;
        z_.next_out = out;
        z_.avail_out = uInt(rowBytes_);
        while (z_.avail_out > 0) {
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                done_ = true;
                return z_.avail_out == 0;
            }
            if (r != Z_OK) return false;
        }
        return true;
    }

private:
    std::vector<std::uint8_t> d_;
    std::int64_t rowBytes_;
    z_stream z_;
    bool ok_ = false, done_ = false;
};

// The fax codings: compression 2 (Modified Huffman, each row from a byte
// boundary), 3 (T.4, one- or two-dimensional rows running on) and 4 (T.6).
// The code is checked: at a coding error (or data that end before the last
// row) the strip stops. The rows decoded so far stay, the damaged row keeps
// its pixels up to the error, and the rest of the strip is white, since
// anything decoded after an error comes from a lost state.
class FaxDecoder : public ChunkDecoder {
public:
    FaxDecoder(std::vector<std::uint8_t> data, int width, int compression, bool twoD, int fillOrder)
        : d_(std::move(data)),
          width_(width),
          compression_(compression),
          twoD_(twoD),
          fill_(fillOrder),
          ref_((std::size_t(width) + 7) / 8, 0xFF) {}
    bool Row(std::uint8_t* out) override {
        const std::int64_t size = std::int64_t(d_.size());
        if (damaged_ || (compression_ == compCCITTHuffman ? byte_ >= size : bit_ >= size * 8)) {
            damaged_ = true;
            std::memset(out, 0xFF, ref_.size());
            return true;
        }
        if (compression_ == compCCITTHuffman) {
            byte_ += CCITTHuffmanGetLine(out, d_.data() + byte_, size - byte_, width_, fill_, &damaged_);
            return true;
        }
        // T.4: zero bits may pad each line end to a byte boundary (always
        // with T4Options bit 2, and some writers pad without saying so). They
        // are skipped up to the line end's own eleven zeros, so that the
        // decoders see a plain line end at the row's first bit. No row code
        // starts with twelve zeros, so nothing else is skipped.
        if (compression_ == compCCITTT4) {
            std::int64_t zeros = 0;
            while (bit_ + zeros < size * 8 && !Bit(bit_ + zeros)) ++zeros;
            if (zeros > 11 && bit_ + zeros < size * 8) bit_ += zeros - 11;
        }
        if (compression_ == compCCITTT4 && !twoD_)
            bit_ = _CCITTHuffmanGetLine(out, d_.data(), size, width_, bit_, fill_, &damaged_);
        else
            bit_ = CCITT3_2D_GetLine(out, d_.data(), size, width_, ref_.data(), bit_, fill_, &damaged_);
        return true;
    }
    bool Damaged() const override { return damaged_; }

private:
    // Bit `pos` of the coded data in the page's fill order.
    int Bit(std::int64_t pos) const {
        const int k = int(pos & 7);
        return (d_[std::size_t(pos >> 3)] >> (fill_ == 2 ? k : 7 - k)) & 1;
    }

    std::vector<std::uint8_t> d_;
    int width_, compression_;
    bool twoD_;
    int fill_;
    std::vector<std::uint8_t> ref_;
    std::int64_t byte_ = 0, bit_ = 0;
    bool damaged_ = false;
};

// JPEG pages (compression 7): each strip or tile is a JPEG stream, with the
// shared tables of the JPEGTables tag read first. libjpeg converts YCbCr to RGB.
struct JpegErr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
[[noreturn]] void JpegErrorExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

class JpegDecoder : public ChunkDecoder {
public:
    JpegDecoder(std::vector<std::uint8_t> data, const std::vector<std::uint8_t>& tables, int photometric, int spp,
                std::int64_t width, std::int64_t rows, std::int64_t rowBytes)
        : d_(std::move(data)), tables_(tables), rowBytes_(rowBytes), rows_(rows) {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = JpegErrorExit;
        err_.pub.emit_message = JpegQuiet;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        ok_ = Start(photometric, spp, width);
    }
    ~JpegDecoder() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    bool Row(std::uint8_t* out) override {
        if (!ok_) return false;
        if (setjmp(err_.jump)) return ok_ = false;
        if (cinfo_.output_scanline >= cinfo_.output_height) return false;
        if (line_.size() < std::size_t(cinfo_.output_width) * std::size_t(cinfo_.output_components)) return ok_ = false;
        JSAMPROW rows[1] = {line_.data()};
        if (jpeg_read_scanlines(&cinfo_, rows, 1) != 1) return ok_ = false;
        std::memcpy(out, line_.data(), std::size_t(std::min<std::int64_t>(rowBytes_, std::int64_t(line_.size()))));
        return true;
    }

private:
    bool Start(int photometric, int spp, std::int64_t width) {
        if (setjmp(err_.jump)) return false;
        if (tables_.size() > 4) {
            jpeg_mem_src(&cinfo_, tables_.data(), static_cast<unsigned long>(tables_.size()));
            jpeg_read_header(&cinfo_, FALSE);
        }
        if (d_.empty()) return false;
        jpeg_mem_src(&cinfo_, d_.data(), static_cast<unsigned long>(d_.size()));
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
        // The stream must be the chunk's size (a few pixels of padding at
        // most), so its buffers stay bounded by the page's checked size.
        if (std::int64_t(cinfo_.image_width) > width + 64 || std::int64_t(cinfo_.image_height) > rows_ + 64)
            return false;
        if (photometric == photoYCbCr && cinfo_.num_components == 3) {
            cinfo_.jpeg_color_space = JCS_YCbCr;
            cinfo_.out_color_space = JCS_RGB;
        } else if (photometric == photoRGB && cinfo_.num_components == 3) {
            cinfo_.jpeg_color_space = JCS_RGB;
            cinfo_.out_color_space = JCS_RGB;
        }
        jpeg_start_decompress(&cinfo_);
        if (cinfo_.output_components != (photometric == photoYCbCr ? 3 : spp) ||
            std::int64_t(cinfo_.output_width) < width)
            return false;
        line_.assign(std::size_t(cinfo_.output_width) * std::size_t(cinfo_.output_components), 0);
        return true;
    }

    std::vector<std::uint8_t> d_;
    const std::vector<std::uint8_t>& tables_;
    std::int64_t rowBytes_, rows_;
    jpeg_decompress_struct cinfo_{};
    JpegErr err_{};
    bool created_ = false, ok_ = false;
    std::vector<std::uint8_t> line_;
};

}  // namespace

std::unique_ptr<ChunkDecoder> RawChunkDecoder(Source& src, std::uint64_t off, std::uint64_t count,
                                              std::int64_t rowBytes) {
    return std::make_unique<RawDecoder>(src, off, count, rowBytes);
}

std::unique_ptr<ChunkDecoder> MemoryChunkDecoder(std::vector<std::uint8_t> data, std::int64_t rowBytes) {
    return std::make_unique<MemoryDecoder>(std::move(data), rowBytes);
}

std::unique_ptr<ChunkDecoder> CompressedChunkDecoder(const ChunkCoding& c, std::vector<std::uint8_t> data) {
    switch (c.compression) {
        case compCCITTHuffman:
        case compCCITTT4:
        case compCCITTT6: {
            return std::make_unique<FaxDecoder>(std::move(data), int(c.width), c.compression,
                                                c.compression == compCCITTT6 || (c.t4Options & 1), c.fillOrder);
        }
        case compLZW:
            return std::make_unique<LZWDecoder>(*c.lzw, std::move(data), c.rowBytes);
        case compJPEG:
            return std::make_unique<JpegDecoder>(std::move(data), *c.jpegTables, c.photometric, c.samples, c.width,
                                                 c.rows, c.rowBytes);
        case compDeflate:
        case compDeflateOld:
            return std::make_unique<DeflateDecoder>(std::move(data), c.rowBytes);
        default:
            return std::make_unique<PackBitsDecoder>(std::move(data), c.rowBytes);
    }
}

}  // namespace ornel::tiff
