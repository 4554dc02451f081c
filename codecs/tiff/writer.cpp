// Writing TIFF pages: a one-page little-endian file (uncompressed, fax, LZW
// through the hook, PackBits, or JPEG), one strip per plane (JPEG pages in
// strips of at most 4096 rows), and the page writer the editors use to add
// a page to an existing file.
#include "codecs/tiff/writer_internal.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/kit/jpegerrors.h"
#include "codecs/kit/reader.h"
#include "codecs/kit/writer.h"
#include "codecs/tiff/ccitt.h"
#include "codecs/tiff/directory_internal.h"
#include "codecs/tiff/tiff.h"
#include "host/safewrite.h"
#include "params/lzwhooks.h"

namespace ornel::tiff {

namespace {

// An entry to be written: its value bytes in the file's byte order.
struct OutEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
};

class EntryList {
public:
    explicit EntryList(bool be) : be_(be) {}
    void Short(std::uint16_t tag, std::initializer_list<unsigned> vs) {
        OutEntry e{tag, tSHORT, std::uint32_t(vs.size()), {}};
        for (unsigned v : vs) Put16(e.bytes, v);
        list_.push_back(std::move(e));
    }
    void Long(std::uint16_t tag, std::uint32_t v) {
        OutEntry e{tag, tLONG, 1, {}};
        Put32(e.bytes, v);
        list_.push_back(std::move(e));
    }
    void Longs(std::uint16_t tag, const std::vector<std::uint32_t>& vs) {
        OutEntry e{tag, tLONG, std::uint32_t(vs.size()), {}};
        for (std::uint32_t v : vs) Put32(e.bytes, v);
        list_.push_back(std::move(e));
    }
    void Rational(std::uint16_t tag, std::uint32_t num, std::uint32_t den) { Rationals(tag, {num, den}); }
    // Numerator, denominator pairs.
    void Rationals(std::uint16_t tag, std::initializer_list<std::uint32_t> vs) {
        OutEntry e{tag, tRATIONAL, std::uint32_t(vs.size() / 2), {}};
        for (std::uint32_t v : vs) Put32(e.bytes, v);
        list_.push_back(std::move(e));
    }
    void Ascii(std::uint16_t tag, const std::string& s) {
        if (s.empty()) return;
        OutEntry e{tag, tASCII, std::uint32_t(s.size() + 1), {}};
        e.bytes.assign(s.begin(), s.end());
        e.bytes.push_back(0);
        list_.push_back(std::move(e));
    }
    void Raw(OutEntry e) { list_.push_back(std::move(e)); }

    // Writes the values longer than four bytes (each at an even position),
    // then the directory, sorted by tag, at the next even position; returns
    // the directory's offset (from `base`), or 0 when a write failed.
    std::uint32_t Write(TStream& s, std::int64_t base, std::uint32_t next, std::atomic<bool>& abort) {
        std::sort(list_.begin(), list_.end(), [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
        std::vector<std::uint32_t> where(list_.size(), 0);
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (list_[i].bytes.size() <= 4) continue;
            Align(s, abort);
            where[i] = std::uint32_t(s.GetPosition() - base);
            SafeStreamWrite(s, abort, list_[i].bytes.data(), std::int64_t(list_[i].bytes.size()));
        }
        Align(s, abort);
        const std::int64_t pos = s.GetPosition() - base;
        if (pos > 0xFFFFFFF0ll) {
            abort = true;
            return 0;
        }
        std::vector<std::uint8_t> d;
        Put16(d, unsigned(list_.size()));
        for (std::size_t i = 0; i < list_.size(); ++i) {
            const OutEntry& e = list_[i];
            Put16(d, e.tag);
            Put16(d, e.type);
            Put32(d, e.count);
            if (e.bytes.size() <= 4) {
                std::uint8_t v[4] = {};
                std::memcpy(v, e.bytes.data(), e.bytes.size());
                d.insert(d.end(), v, v + 4);
            } else {
                Put32(d, where[i]);
            }
        }
        Put32(d, next);
        SafeStreamWrite(s, abort, d.data(), std::int64_t(d.size()));
        return abort ? 0 : std::uint32_t(pos);
    }

    void Put16(std::vector<std::uint8_t>& b, unsigned v) const {
        std::uint8_t t[2];
        if (be_)
            kit::StoreBE16(t, v);
        else
            kit::StoreLE16(t, v);
        b.insert(b.end(), t, t + 2);
    }
    void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) const {
        std::uint8_t t[4];
        if (be_)
            kit::StoreBE32(t, v);
        else
            kit::StoreLE32(t, v);
        b.insert(b.end(), t, t + 4);
    }

private:
    static void Align(TStream& s, std::atomic<bool>& abort) {
        if (s.GetPosition() & 1) {
            const std::uint8_t z = 0;
            SafeStreamWrite(s, abort, &z, 1);
        }
    }
    bool be_;
    std::vector<OutEntry> list_;
};

// PackBits: runs of 4 to 128 equal bytes become 1 − n and the byte; other
// bytes go in literal runs of up to 128.
void PackBitsRow(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    std::size_t i = 0, lit = 0;
    auto flushLiteral = [&](std::size_t end) {
        while (lit < end) {
            const std::size_t k = std::min<std::size_t>(128, end - lit);
            out.push_back(std::uint8_t(k - 1));
            out.insert(out.end(), in + lit, in + lit + k);
            lit += k;
        }
    };
    while (i < n) {
        std::size_t r = 1;
        while (i + r < n && r < 128 && in[i + r] == in[i]) ++r;
        if (r >= 4) {
            flushLiteral(i);
            out.push_back(std::uint8_t(1 - int(r)));
            out.push_back(in[i]);
            i += r;
            lit = i;
        } else {
            i += r;
        }
    }
    flushLiteral(n);
}

// The stream the image data go to: rows collected and written in large pieces.
class DataSink : public TStream {
public:
    DataSink(TStream& s, std::atomic<bool>& abort) : w_(s, abort) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* b, std::int64_t n) override {
        w_.Put(static_cast<const std::uint8_t*>(b), std::size_t(n));
        written_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return written_; }
    void Flush() { w_.Flush(); }
    std::int64_t Written() const { return written_; }

private:
    kit::ChunkWriter w_;
    std::int64_t written_ = 0;
};

struct WriteSetup {
    const TBitmap* src = nullptr;
    TBitmap work;  // a made 1-bit or 24-bit copy
    bool bilevel = false, cmyk = false, invert = false, predictor = false;
    bool grey = false;  // JPEG pages of grey images: one component
    int compression = compNone;
    bool twoD = false;
    const TTIFFLZWCompFunc* lzw = nullptr;
    int planes = 1;  // 1 chunky; the samples per pixel in planar pages
    int quality = 75;
    std::uint32_t rowsPerStrip = 0;
    // The strips' offsets (from the stream position the data start at) and sizes.
    std::vector<std::uint32_t> offsets, counts;
};

// True when every pixel of a 24-bit bitmap is grey.
// The inks of a blue-green-red row, four bytes a pixel: black is what the
// brightest channel lacks, and each colour ink what its channel lacks of it.
void InksOfRow(const std::uint8_t* line, std::uint8_t* inks, int width) {
    for (int x = 0; x < width; ++x) {
        const int B = line[3 * x], G = line[3 * x + 1], R = line[3 * x + 2];
        int m = std::max({R, G, B});
        const int k = 255 - m;
        if (m == 0) m = 1;
        inks[4 * x] = std::uint8_t(255 - R * 255 / m);
        inks[4 * x + 1] = std::uint8_t(255 - G * 255 / m);
        inks[4 * x + 2] = std::uint8_t(255 - B * 255 / m);
        inks[4 * x + 3] = std::uint8_t(k);
    }
}

bool IsGrey(const TBitmap& b) {
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

bool Prepare(TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, WriteSetup& w) {
    if (!kit::CheckWritable(bitmap, progress)) return false;
    w.bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
    std::vector<TRGB> twoColours;
    w.src = &kit::RowSource(bitmap, w.bilevel, w.work, twoColours, progress);
    w.cmyk = !w.bilevel && params.TIFF_PhotometInterpret == ioTIFF_CMYK;
    switch (params.TIFF_Compression) {
        case ioTIFF_CCITT1D:
            w.compression = compCCITTHuffman;
            break;
        case ioTIFF_G3FAX1D:
            w.compression = compCCITTT4;
            break;
        case ioTIFF_G3FAX2D:
            w.compression = compCCITTT4;
            w.twoD = true;
            break;
        case ioTIFF_G4FAX:
            w.compression = compCCITTT6;
            break;
        case ioTIFF_LZW:
            w.lzw = params.TIFF_LZWCompFunc ? &params.TIFF_LZWCompFunc
                                            : (DefTIFF_LZWCOMPFUNC ? &DefTIFF_LZWCOMPFUNC : nullptr);
            w.compression = w.lzw ? compLZW : compNone;
            break;
        case ioTIFF_PACKBITS:
            w.compression = compPackBits;
            break;
        case ioTIFF_JPEG:
            // JPEG holds 8-bit grey or colour samples: 1-bit and CMYK pages
            // are written uncompressed, and say so.
            if (w.bilevel) {
                OXWarn(progress, "JPEG compression needs 8-bit samples: the 1-bit TIFF page is written uncompressed");
            } else if (w.cmyk) {
                OXWarn(progress,
                       "the CMYK TIFF page is written uncompressed (JPEG pages are written as YCbCr or grey)");
            } else if (w.src->Width() > 65500) {
                OXWarn(progress, "the TIFF page is wider than JPEG allows (65500 pixels) and is written uncompressed");
            } else {
                w.compression = compJPEG;
                w.grey = params.TIFF_PhotometInterpret == ioTIFF_WHITEISZERO ||
                         params.TIFF_PhotometInterpret == ioTIFF_BLACKISZERO || IsGrey(*w.src);
                w.quality = std::clamp(params.JPEG_Quality, 1, 100);
            }
            break;
        default:
            w.compression = compNone;
            break;
    }
    if (IsFaxCompression(w.compression)) {
        if (w.bilevel)
            w.invert = true;
        else
            w.compression = compNone, w.twoD = false;
    }
    // Differencing pays for colour rows (not for bilevel or CMYK ones).
    w.predictor = w.compression == compLZW && !w.bilevel && !w.cmyk;
    // Planar pages: one strip per sample plane. One sample (bilevel pages)
    // has no planes to separate; JPEG pages are written as one YCbCr image.
    if (params.TIFF_PlanarConf == 2 && !w.bilevel) {
        if (w.compression == compJPEG)
            OXWarn(progress, "JPEG TIFF pages are written with contiguous samples, not in planes");
        else
            w.planes = w.cmyk ? 4 : 3;
    }
    // JPEG strips hold whole rows of 16-row blocks (2 × 2 subsampled colour)
    // and stay within JPEG's 65500-row limit.
    const std::uint32_t H = std::uint32_t(w.src->Height());
    w.rowsPerStrip = w.compression == compJPEG && H > 4096 ? 4096 : H;
    return true;
}


// One JPEG strip (rows y0 to y0 + rows) as a self-contained JPEG stream with
// its own tables: YCbCr with 2 × 2 subsampled chroma, or one grey component.
// No JFIF marker: the page's tags say what the samples are. The stream is
// collected in a vector the strip owns, whatever way the coding ends.
class JpegStrip {
public:
    JpegStrip() {
        // The library's errors end the strip with the reason.
        kit::InitJpegErrors(err_, nullptr);
        c_.err = &err_.pub;
        dest_.pub.init_destination = [](j_compress_ptr c) { Grow(c, 0); };
        dest_.pub.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            Grow(c, reinterpret_cast<Dest*>(c->dest)->out->size());
            return TRUE;
        };
        dest_.pub.term_destination = [](j_compress_ptr c) {
            auto* d = reinterpret_cast<Dest*>(c->dest);
            d->out->resize(d->out->size() - d->pub.free_in_buffer);
        };
        dest_.out = &out_;
    }
    ~JpegStrip() {
        if (created_) jpeg_destroy_compress(&c_);
    }
    bool Encode(const TBitmap& b, int y0, int rows, bool grey, int quality) {
        if (setjmp(err_.jump)) return false;
        jpeg_create_compress(&c_);
        created_ = true;
        c_.dest = &dest_.pub;
        c_.image_width = JDIMENSION(b.Width());
        c_.image_height = JDIMENSION(rows);
        c_.input_components = 3;
        c_.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c_);
        jpeg_set_colorspace(&c_, grey ? JCS_GRAYSCALE : JCS_YCbCr);
        if (!grey) {
            c_.comp_info[0].h_samp_factor = c_.comp_info[0].v_samp_factor = 2;
            for (int k = 1; k < 3; ++k) c_.comp_info[k].h_samp_factor = c_.comp_info[k].v_samp_factor = 1;
        }
        c_.write_JFIF_header = FALSE;
        c_.write_Adobe_marker = FALSE;
        jpeg_set_quality(&c_, quality, TRUE);
        jpeg_start_compress(&c_, TRUE);
        while (c_.next_scanline < c_.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(b.ScanLine(y0 + int(c_.next_scanline)));
            jpeg_write_scanlines(&c_, &row, 1);
        }
        jpeg_finish_compress(&c_);
        return true;
    }
    const std::uint8_t* Data() const { return out_.data(); }
    std::size_t Size() const { return out_.size(); }
    std::string Error() const { return err_.message; }

private:
    struct Dest {
        jpeg_destination_mgr pub;
        std::vector<std::uint8_t>* out;
    };
    // The whole vector after `used` bytes becomes the library's free space
    // (doubling, from 64 KB).
    static void Grow(j_compress_ptr c, std::size_t used) {
        auto* d = reinterpret_cast<Dest*>(c->dest);
        d->out->resize(std::max<std::size_t>(65536, 2 * used));
        d->pub.next_output_byte = d->out->data() + used;
        d->pub.free_in_buffer = d->out->size() - used;
    }

    jpeg_compress_struct c_{};
    kit::JpegErrors err_{};
    Dest dest_{};
    bool created_ = false;
    std::vector<std::uint8_t> out_;
};

// Writes the JPEG strips at the stream's position; false when it aborted.
bool WriteJpegData(TStream& s, WriteSetup& w, TProgressRec& progress) {
    const TBitmap& b = *w.src;
    const int H = b.Height();
    std::atomic<bool>& abort = *progress.Aborting;
    DataSink sink(s, abort);
    OXProgressBegin(progress, H);
    for (int y0 = 0; y0 < H && !abort; y0 += int(w.rowsPerStrip)) {
        if (OXProgressStep(progress, y0)) break;
        JpegStrip strip;
        if (!strip.Encode(b, y0, std::min(int(w.rowsPerStrip), H - y0), w.grey, w.quality)) {
            OXAbort(progress, "the TIFF page's JPEG data could not be made (" + strip.Error() + ")");
            return false;
        }
        w.offsets.push_back(std::uint32_t(sink.Written()));
        w.counts.push_back(std::uint32_t(strip.Size()));
        sink.Write(strip.Data(), std::int64_t(strip.Size()));
    }
    sink.Flush();
    if (abort) {
        OXAbort(progress, "the TIFF image data could not be written");
        return false;
    }
    return true;
}

// Writes the image data at the stream's position, one strip per plane;
// false when it aborted.
bool WriteData(TStream& s, WriteSetup& w, TProgressRec& progress) {
    if (w.compression == compJPEG) return WriteJpegData(s, w, progress);
    const TBitmap& b = *w.src;
    const int W = b.Width(), H = b.Height();
    std::atomic<bool>& abort = *progress.Aborting;
    DataSink sink(s, abort);
    const std::size_t rowBytes = w.bilevel      ? (std::size_t(W) + 7) / 8
                                 : w.planes > 1 ? std::size_t(W)
                                                : std::size_t(W) * (w.cmyk ? 4 : 3);
    std::vector<std::uint8_t> row(rowBytes + 4), packed, whole(w.planes > 1 ? std::size_t(W) * 4 + 4 : 0);
    std::uint8_t pendingByte = 0;
    int pendingBits = 0;
    std::vector<std::uint8_t> reference;
    void* lzwState = nullptr;
    bool faxAbort = false;
    OXProgressBegin(progress, H * w.planes);
    for (int plane = 0; plane < w.planes && !abort; ++plane) {
        const std::int64_t stripStart = sink.Written();
        for (int y = 0; y < H && !abort; ++y) {
            if (OXProgressStep(progress, plane * H + y)) break;
            const std::uint8_t* line = b.ScanLine(y);
            if (w.planes > 1) {
                // Plane `plane` of the chunky row (red, green, blue or the inks),
                // differenced per plane when the predictor is on.
                std::uint8_t* chunky = whole.data();
                const int spp = w.cmyk ? 4 : 3;
                if (w.cmyk) {
                    InksOfRow(line, chunky, W);
                } else {
                    std::memcpy(chunky, line, std::size_t(W) * 3);
                    kit::SwapRedBlue(chunky, W);
                }
                int prev = 0;
                for (int x = 0; x < W; ++x) {
                    const int v = chunky[std::size_t(x) * std::size_t(spp) + std::size_t(plane)];
                    row[std::size_t(x)] = std::uint8_t(w.predictor ? v - prev : v);
                    prev = v;
                }
            } else if (w.bilevel) {
                for (std::size_t i = 0; i < rowBytes; ++i) row[i] = w.invert ? std::uint8_t(~line[i]) : line[i];
                // Bits past the width are written as white.
                if (W % 8) {
                    const std::uint8_t keep = std::uint8_t(0xFF00 >> (W % 8));
                    row[rowBytes - 1] =
                        w.invert ? std::uint8_t(row[rowBytes - 1] & keep) : std::uint8_t(row[rowBytes - 1] | ~keep);
                }
            } else if (w.cmyk) {
                InksOfRow(line, row.data(), W);
            } else if (w.predictor) {
                int pr = 0, pg = 0, pb = 0;
                for (int x = 0; x < W; ++x) {
                    const int B = line[3 * x], G = line[3 * x + 1], R = line[3 * x + 2];
                    row[3 * x] = std::uint8_t(R - pr);
                    row[3 * x + 1] = std::uint8_t(G - pg);
                    row[3 * x + 2] = std::uint8_t(B - pb);
                    pr = R, pg = G, pb = B;
                }
            } else {
                std::memcpy(row.data(), line, rowBytes);
                kit::SwapRedBlue(row.data(), W);
            }
            switch (w.compression) {
                case compCCITTHuffman:
                    CCITTHuffmanPutLine(row.data(), W, sink, faxAbort);
                    break;
                case compCCITTT4:
                    if (w.twoD)
                        CCITTHuffmanPutLineG32D(row.data(), W, sink, pendingByte, pendingBits, reference, faxAbort);
                    else
                        CCITTHuffmanPutLineG3(row.data(), W, sink, pendingByte, pendingBits, faxAbort);
                    break;
                case compCCITTT6:
                    CCITTHuffmanPutLineG4(row.data(), W, sink, pendingByte, pendingBits, reference, faxAbort);
                    break;
                case compLZW:
                    (*w.lzw)(row.data(), int(rowBytes), sink, lzwState);
                    break;
                case compPackBits:
                    packed.clear();
                    PackBitsRow(row.data(), rowBytes, packed);
                    sink.Write(packed.data(), std::int64_t(packed.size()));
                    break;
                default:
                    sink.Write(row.data(), std::int64_t(rowBytes));
                    break;
            }
        }
        // The closing calls: the fax writers' last bits, the LZW coder's flush.
        switch (w.compression) {
            case compCCITTT4:
                if (w.twoD)
                    CCITTHuffmanPutLineG32D(nullptr, 0, sink, pendingByte, pendingBits, reference, faxAbort);
                else
                    CCITTHuffmanPutLineG3(nullptr, 0, sink, pendingByte, pendingBits, faxAbort);
                break;
            case compCCITTT6:
                CCITTHuffmanPutLineG4(nullptr, 0, sink, pendingByte, pendingBits, reference, faxAbort);
                break;
            case compLZW:
                (*w.lzw)(nullptr, 0, sink, lzwState);
                lzwState = nullptr;
                break;
            default:
                break;
        }
        w.offsets.push_back(std::uint32_t(stripStart));
        w.counts.push_back(std::uint32_t(sink.Written() - stripStart));
    }
    sink.Flush();
    if (faxAbort) abort = true;
    if (abort) {
        OXAbort(progress, "the TIFF image data could not be written");
        return false;
    }
    return true;
}

}  // namespace

// Writes one page at the end of what the stream holds (data, values,
// directory) and returns its directory's offset from `base`; 0 on failure.
std::uint32_t WritePage(TStream& s, std::int64_t base, bool be, std::uint32_t next, TBitmap& bitmap,
                        TIOParamsVals& params, TProgressRec& progress) {
    WriteSetup w;
    if (!Prepare(bitmap, params, progress, w)) return 0;
    const TBitmap& b = *w.src;
    const std::int64_t dataPos = s.GetPosition() - base;
    if (dataPos < 0 || dataPos > 0xFFFFFFFFll) {
        OXAbort(progress, "the TIFF data would lie beyond 4 GB");
        return 0;
    }
    if (!WriteData(s, w, progress)) return 0;
    if (s.GetPosition() - base > 0xFFFFFF00ll) {
        OXAbort(progress, "the TIFF page would end beyond 4 GB");
        return 0;
    }
    EntryList e(be);
    e.Long(tagImageWidth, std::uint32_t(b.Width()));
    e.Long(tagImageLength, std::uint32_t(b.Height()));
    const bool jpeg = w.compression == compJPEG;
    if (w.bilevel)
        e.Short(tagBitsPerSample, {1});
    else if (jpeg && w.grey)
        e.Short(tagBitsPerSample, {8});
    else if (w.cmyk)
        e.Short(tagBitsPerSample, {8, 8, 8, 8});
    else
        e.Short(tagBitsPerSample, {8, 8, 8});
    e.Short(tagCompression, {unsigned(w.compression)});
    e.Short(tagPhotometric, {unsigned(w.bilevel ? (w.invert ? photoWhiteIsZero : photoBlackIsZero)
                                      : jpeg    ? (w.grey ? photoBlackIsZero : photoYCbCr)
                                                : (w.cmyk ? photoSeparated : photoRGB))});
    e.Ascii(tagDocumentName, params.TIFF_DocumentName);
    e.Ascii(tagImageDescription, params.TIFF_ImageDescription);
    std::vector<std::uint32_t> offsets = w.offsets;
    for (std::uint32_t& o : offsets) o += std::uint32_t(dataPos);
    if (offsets.size() == 1)
        e.Long(tagStripOffsets, offsets[0]);
    else
        e.Longs(tagStripOffsets, offsets);
    e.Short(tagSamplesPerPixel, {w.bilevel || (jpeg && w.grey) ? 1u : (w.cmyk ? 4u : 3u)});
    e.Long(tagRowsPerStrip, w.rowsPerStrip);
    if (w.counts.size() == 1)
        e.Long(tagStripByteCounts, w.counts[0]);
    else
        e.Longs(tagStripByteCounts, w.counts);
    if (w.planes > 1) e.Short(tagPlanarConfig, {2});
    if (w.predictor) e.Short(tagPredictor, {2});
    if (jpeg && !w.grey) {
        e.Short(tagYCbCrSubSampling, {2, 2});
        e.Rationals(tagReferenceBlackWhite, {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1});
    }
    e.Rational(tagXResolution, std::uint32_t(std::max(params.DpiX, 0)), 1);
    e.Rational(tagYResolution, std::uint32_t(std::max(params.DpiY, 0)), 1);
    e.Ascii(tagPageName, params.TIFF_PageName);
    // Positions in inches, to four decimals.
    auto position = [&](std::uint16_t tag, int v) {
        if (v <= 0)
            e.Rational(tag, 0, 1);
        else if (v < 429496)
            e.Rational(tag, std::uint32_t(v) * 10000u, 10000u);
        else
            e.Rational(tag, std::uint32_t(v), 1);
    };
    position(tagXPosition, params.TIFF_XPos);
    position(tagYPosition, params.TIFF_YPos);
    if (w.compression == compCCITTT4) e.Long(tagT4Options, w.twoD ? 1 : 0);
    e.Short(tagResolutionUnit, {2});
    if (params.TIFF_PageNumber != 0 || params.TIFF_PageCount != 0)
        e.Short(tagPageNumber, {unsigned(std::clamp(params.TIFF_PageNumber, 0, 65535)),
                                unsigned(std::clamp(params.TIFF_PageCount, 0, 65535))});
    const std::uint32_t ifd = e.Write(s, base, next, *progress.Aborting);
    if (!ifd) OXAbort(progress, "the TIFF directory could not be written");
    return ifd;
}

void Store32(std::uint8_t* p, std::uint32_t v, bool be) {
    if (be)
        kit::StoreBE32(p, v);
    else
        kit::StoreLE32(p, v);
}

}  // namespace ornel::tiff

namespace ornel {

using namespace tiff;

namespace {

int WriteNew(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::int64_t start = stream.GetPosition();
    std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    SafeStreamWrite(stream, *progress.Aborting, header, 8);
    if (OXAborting(progress)) {
        OXAbort(progress, "the TIFF header could not be written");
        return 0;
    }
    // Offsets are positions in the stream.
    const std::uint32_t ifd = WritePage(stream, 0, false, 0, bitmap, params, progress);
    if (!ifd) return 0;
    const std::int64_t end = stream.GetPosition();
    kit::StoreLE32(header + 4, ifd);
    stream.SetPosition(start);
    SafeStreamWrite(stream, *progress.Aborting, header, 8);
    stream.SetPosition(end);
    if (OXAborting(progress)) {
        OXAbort(progress, "the TIFF header could not be written");
        return 0;
    }
    return 1;
}

}  // namespace

int TIFFWriteStream(TStream& stream, bool insert, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    std::atomic<bool> localAbort{false};
    if (!progress.Aborting) progress.Aborting = &localAbort;
    // An application's LZW coder, or the stream, may raise: the write stops
    // with the reason instead.
    try {
        return insert ? InsertPage(stream, bitmap, params, progress) : WriteNew(stream, bitmap, params, progress);
    } catch (const std::exception& e) {
        OXAbort(progress, std::string("the TIFF data could not be written (") + e.what() + ")");
        return 0;
    }
}

}  // namespace ornel
