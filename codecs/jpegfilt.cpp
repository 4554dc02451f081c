// JPEG through libjpeg-turbo (its libjpeg 6b interface): stream source and
// destination managers, an error manager that returns control to the
// adapter, the reader, the writer, and IPTC injection.
//
// Pixels cross the library boundary in the bitmap's own order: the decoder
// writes blue-green-red rows straight into the bitmap (JCS_EXT_BGR) and the
// encoder takes them as they are, so only CMYK needs a work row. A fatal
// library error jumps back to the adapter, which sets the abort flag with the
// library's message and never touches that library object again except to
// destroy it; warnings (damaged but decodable data) keep the image and are
// reported as warnings.
#include "codecs/jpegfilt.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/jpegerrors.h"
#include "core/oxscreen.h"
#include "proc/stdquant.h"

namespace ornel {

namespace {

constexpr std::size_t BufferSize = 65536;

using ErrorManager = kit::JpegErrors;

void InitErrors(ErrorManager& e, TProgressRec& progress) { kit::InitJpegErrors(e, &progress); }

// ---- stream source ----------------------------------------------------------------------

struct Source {
    jpeg_source_mgr pub;
    TStream* stream;
    std::uint8_t* buffer;
    bool started;
    bool fakeEnd;
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr c) {
    auto* s = reinterpret_cast<Source*>(c->src);
    std::int64_t n = 0;
    try {
        n = s->stream->Read(s->buffer, std::int64_t(BufferSize));
    } catch (...) {
        n = 0;
    }
    if (n <= 0) {
        if (!s->started) ERREXIT(c, JERR_INPUT_EMPTY);
        // The data end early: a warning, then an end-of-image marker so the
        // decoder finishes with what it has.
        WARNMS(c, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
        s->fakeEnd = true;
    }
    s->started = true;
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = std::size_t(n);
    return TRUE;
}

void SkipInput(j_decompress_ptr c, long count) {
    auto* s = reinterpret_cast<Source*>(c->src);
    if (count <= 0) return;
    while (count > long(s->pub.bytes_in_buffer)) {
        count -= long(s->pub.bytes_in_buffer);
        FillInput(c);
    }
    s->pub.next_input_byte += count;
    s->pub.bytes_in_buffer -= std::size_t(count);
}

void TermSource(j_decompress_ptr) {}

// Gives the bytes read ahead back to the stream, so it is left just after the image.
void ReturnUnread(Source& s) {
    if (s.fakeEnd || s.pub.bytes_in_buffer == 0) return;
    try {
        s.stream->Seek(-std::int64_t(s.pub.bytes_in_buffer), soCurrent);
    } catch (...) {}
}

// ---- stream destination ------------------------------------------------------------------

struct Destination {
    jpeg_destination_mgr pub;
    TStream* stream;
    std::uint8_t* buffer;
};

bool WriteAll(TStream& s, const std::uint8_t* p, std::size_t n) {
    try {
        return s.Write(p, std::int64_t(n)) == std::int64_t(n);
    } catch (...) {
        return false;
    }
}

void InitDestination(j_compress_ptr c) {
    auto* d = reinterpret_cast<Destination*>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = BufferSize;
}

boolean EmptyOutput(j_compress_ptr c) {
    auto* d = reinterpret_cast<Destination*>(c->dest);
    if (!WriteAll(*d->stream, d->buffer, BufferSize)) ERREXIT(c, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = BufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr c) {
    auto* d = reinterpret_cast<Destination*>(c->dest);
    const std::size_t n = BufferSize - d->pub.free_in_buffer;
    if (n > 0 && !WriteAll(*d->stream, d->buffer, n)) ERREXIT(c, JERR_FILE_WRITE);
}

// ---- reading ------------------------------------------------------------------------------

int ScaleDenominator(const TIOParamsVals& params, int width, int height) {
    switch (params.JPEG_Scale) {
        case ioJPEG_HALF:
            return 2;
        case ioJPEG_QUARTER:
            return 4;
        case ioJPEG_EIGHTH:
            return 8;
        case ioJPEG_AUTOCALC: {
            // The scale whose pixel count is nearest the wanted one (the first on a tie).
            const std::int64_t wanted = std::int64_t(params.Width) * params.Height;
            if (wanted <= 0) return 1;
            int best = 1;
            std::int64_t bestDiff = -1;
            for (int d : {1, 2, 4, 8}) {
                const std::int64_t diff = std::llabs(std::int64_t(width / d) * (height / d) - wanted);
                if (bestDiff < 0 || diff < bestDiff) best = d, bestDiff = diff;
            }
            return best;
        }
        default:
            return 1;
    }
}

J_DCT_METHOD DctMethod(TIOJPEGDctMethod m) {
    switch (m) {
        case ioJPEG_IFAST:
            return JDCT_IFAST;
        case ioJPEG_FLOAT:
            return JDCT_FLOAT;
        default:
            return JDCT_ISLOW;
    }
}

// Everything the decoder needs, kept outside the frame that calls setjmp so
// that a jump back leaves nothing half-destroyed.
struct DecodeJob {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Source src;
    std::vector<std::uint8_t> buffer, work;
    TBitmap* bitmap;
    TIOParamsVals* params;
    TProgressRec* progress;
    bool preview;
    bool created = false;
    bool cmyk = false;
};

void KeepMarkers(DecodeJob& j) {
    // Kept markers in file order; a leading APP0 (the JFIF header) is left
    // out, as the writer produces its own.
    TOXMarkerList& list = j.params->JPEG_MarkerList;
    list.Clear();
    bool first = true;
    for (jpeg_saved_marker_ptr m = j.cinfo.marker_list; m; m = m->next) {
        if (first && m->marker == JPEG_APP0) {
            first = false;
            continue;
        }
        first = false;
        list.AddMarker(std::uint8_t(m->marker), m->data, std::int64_t(m->data_length));
    }
}

// Returns false after a fatal library error (the message is in j.err.message).
bool Decode(DecodeJob& j) {
    if (setjmp(j.err.jump)) return false;
    jpeg_decompress_struct& c = j.cinfo;
    jpeg_create_decompress(&c);
    j.created = true;
    c.src = &j.src.pub;
    jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&c, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&c, TRUE);

    TIOParamsVals& p = *j.params;
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
            p.JPEG_ColorSpace = ioJPEG_GRAYLEV;
            break;
        case JCS_RGB:
            p.JPEG_ColorSpace = ioJPEG_RGB;
            break;
        case JCS_CMYK:
            p.JPEG_ColorSpace = ioJPEG_CMYK;
            break;
        case JCS_YCCK:
            p.JPEG_ColorSpace = ioJPEG_YCbCrK;
            break;
        default:
            p.JPEG_ColorSpace = ioJPEG_YCbCr;
            break;
    }
    j.cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    if (!j.cmyk && c.num_components != 1 && c.num_components != 3) {
        std::snprintf(j.err.message, sizeof j.err.message, "JPEG files with %d colour components are not supported",
                      c.num_components);
        return false;
    }
    if (c.jpeg_color_space == JCS_UNKNOWN) c.jpeg_color_space = c.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    c.out_color_space = j.cmyk ? JCS_CMYK : JCS_EXT_BGR;
    c.dct_method = DctMethod(p.JPEG_DCTMethod);

    // Resolution: dots per inch, dots per centimetre, or none (aspect ratio only).
    auto dpi = [&](int density, int fallback) {
        if (density <= 0 || c.density_unit == 0) return fallback;
        return c.density_unit == 2 ? int(density * 2.54) : density;
    };
    p.DpiX = dpi(c.X_density, gSystemDPIX);
    p.DpiY = dpi(c.Y_density, gSystemDPIY);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    p.ColorMap.clear();
    p.JPEG_Progressive = jpeg_has_multiple_scans(&c);
    c.scale_num = 1;
    c.scale_denom = unsigned(ScaleDenominator(p, int(c.image_width), int(c.image_height)));
    jpeg_calc_output_dimensions(&c);
    p.Width = int(c.output_width);
    p.Height = int(c.output_height);
    if (j.preview) {
        KeepMarkers(j);
        return true;
    }
    if (!kit::CheckImageSize(*j.progress, "JPEG", c.output_width, c.output_height, 24)) return true;
    jpeg_start_decompress(&c);
    const int w = int(c.output_width), h = int(c.output_height);
    // Rows come top to bottom, so the bitmap keeps them in that order in memory.
    j.bitmap->Allocate(w, h, pf24bit, false);
    if (j.cmyk) j.work.resize(std::size_t(w) * 4);
    OXProgressBegin(*j.progress, h);
    while (c.output_scanline < c.output_height) {
        const int y = int(c.output_scanline);
        std::uint8_t* row = j.bitmap->ScanLine(y);
        JSAMPROW target = j.cmyk ? j.work.data() : row;
        jpeg_read_scanlines(&c, &target, 1);
        if (j.cmyk) {
            // Stored (inverted) inks: each colour is its ink times the key.
            const std::uint8_t* s = j.work.data();
            for (int x = 0; x < w; ++x, s += 4) {
                row[3 * x] = std::uint8_t(s[2] * s[3] / 255);
                row[3 * x + 1] = std::uint8_t(s[1] * s[3] / 255);
                row[3 * x + 2] = std::uint8_t(s[0] * s[3] / 255);
            }
        }
        if (OXProgressStep(*j.progress, y + 1)) break;
    }
    KeepMarkers(j);
    if (!OXAborting(*j.progress)) jpeg_finish_decompress(&c);
    return true;
}

// ---- writing ------------------------------------------------------------------------------

struct EncodeJob {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dest;
    std::vector<std::uint8_t> buffer, work;
    const TBitmap* bitmap;
    TIOParamsVals* params;
    TProgressRec* progress;
    bool created = false;
};

bool Encode(EncodeJob& j) {
    if (setjmp(j.err.jump)) return false;
    jpeg_compress_struct& c = j.cinfo;
    jpeg_create_compress(&c);
    j.created = true;
    c.dest = &j.dest.pub;
    const TIOParamsVals& p = *j.params;
    const TBitmap& b = *j.bitmap;
    c.image_width = JDIMENSION(b.Width());
    c.image_height = JDIMENSION(b.Height());
    const bool cmyk = p.JPEG_ColorSpace == ioJPEG_CMYK || p.JPEG_ColorSpace == ioJPEG_YCbCrK;
    c.input_components = cmyk ? 4 : 3;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    switch (p.JPEG_ColorSpace) {
        case ioJPEG_GRAYLEV:
            jpeg_set_colorspace(&c, JCS_GRAYSCALE);
            break;
        case ioJPEG_YCbCr:
            jpeg_set_colorspace(&c, JCS_YCbCr);
            break;
        case ioJPEG_CMYK:
            jpeg_set_colorspace(&c, JCS_CMYK);
            break;
        case ioJPEG_YCbCrK:
            jpeg_set_colorspace(&c, JCS_YCCK);
            break;
        default:
            jpeg_set_colorspace(&c, JCS_RGB);
            break;
    }
    c.density_unit = 1;
    c.X_density = UINT16(std::clamp(p.DpiX, 1, 65535));
    c.Y_density = UINT16(std::clamp(p.DpiY, 1, 65535));
    c.dct_method = DctMethod(p.JPEG_DCTMethod);
    c.optimize_coding = p.JPEG_OptimalHuffman ? TRUE : FALSE;
    c.smoothing_factor = std::clamp(p.JPEG_Smooth, 0, 100);
    jpeg_set_quality(&c, std::clamp(p.JPEG_Quality, 1, 100), TRUE);
    if (p.JPEG_Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // The kept markers follow the ones the library writes itself; an Adobe
    // APP14 marker is not written back, since the library writes its own for
    // the colour transform it uses and a second one would contradict it.
    const TOXMarkerList& markers = p.JPEG_MarkerList;
    for (int i = 0; i < markers.Count(); ++i) {
        if (markers.MarkerType(i) == JPEG_APP0 + 14) continue;
        jpeg_write_marker(&c, markers.MarkerType(i), markers.MarkerData(i), unsigned(markers.MarkerLength(i)));
    }
    const int w = b.Width(), h = b.Height();
    if (cmyk) j.work.resize(std::size_t(w) * 4);
    OXProgressBegin(*j.progress, h);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        const std::uint8_t* row = b.ScanLine(y);
        JSAMPROW source = const_cast<JSAMPROW>(row);
        if (cmyk) {
            // Inverted inks: the key is the brightest channel, the others relative to it.
            std::uint8_t* d = j.work.data();
            for (int x = 0; x < w; ++x, d += 4) {
                const int bl = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
                int m = std::max({r, g, bl});
                if (m == 0) m = 1;
                d[0] = std::uint8_t(r * 255 / m);
                d[1] = std::uint8_t(g * 255 / m);
                d[2] = std::uint8_t(bl * 255 / m);
                d[3] = std::uint8_t(m);
            }
            source = j.work.data();
        }
        jpeg_write_scanlines(&c, &source, 1);
        if (OXProgressStep(*j.progress, y + 1)) break;
    }
    if (!OXAborting(*j.progress)) jpeg_finish_compress(&c);
    return true;
}

}  // namespace

bool JpegTryStream(TStream& stream) {
    const std::int64_t p = stream.GetPosition();
    std::uint8_t b[3] = {};
    bool ok = false;
    try {
        ok = stream.Read(b, 3) == 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    } catch (...) {
        ok = false;
    }
    stream.SetPosition(p);
    return ok;
}

void ReadJPegStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview) {
    if (!JpegTryStream(stream)) {
        OXAbort(progress, "not a JPEG file (no start-of-image marker)");
        return;
    }
    DecodeJob j;
    std::memset(&j.cinfo, 0, sizeof j.cinfo);
    InitErrors(j.err, progress);
    j.cinfo.err = &j.err.pub;
    j.buffer.resize(BufferSize);
    j.src.pub.init_source = InitSource;
    j.src.pub.fill_input_buffer = FillInput;
    j.src.pub.skip_input_data = SkipInput;
    j.src.pub.resync_to_restart = jpeg_resync_to_restart;
    j.src.pub.term_source = TermSource;
    j.src.pub.next_input_byte = nullptr;
    j.src.pub.bytes_in_buffer = 0;
    j.src.stream = &stream;
    j.src.buffer = j.buffer.data();
    j.src.started = false;
    j.src.fakeEnd = false;
    j.bitmap = &bitmap;
    j.params = &params;
    j.progress = &progress;
    j.preview = preview;
    const bool ok = Decode(j);
    if (!ok) OXAbort(progress, std::string("the JPEG data cannot be decoded: ") + j.err.message);
    ReturnUnread(j.src);
    if (j.created) jpeg_destroy_decompress(&j.cinfo);
}

void WriteJPegStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    if (bitmap.Empty()) {
        OXAbort(progress, "there is no image to write");
        return;
    }
    // A 1-bit image is written from a 24-bit copy.
    TBitmap converted;
    const TBitmap* src = &bitmap;
    if (bitmap.PixelFormat() != pf24bit) {
        converted.Assign(bitmap);
        converted.SetPixelFormat(pf24bit);
        src = &converted;
    }
    EncodeJob j;
    std::memset(&j.cinfo, 0, sizeof j.cinfo);
    InitErrors(j.err, progress);
    j.cinfo.err = &j.err.pub;
    j.buffer.resize(BufferSize);
    j.dest.pub.init_destination = InitDestination;
    j.dest.pub.empty_output_buffer = EmptyOutput;
    j.dest.pub.term_destination = TermDestination;
    j.dest.stream = &stream;
    j.dest.buffer = j.buffer.data();
    j.bitmap = src;
    j.params = &params;
    j.progress = &progress;
    if (!Encode(j)) OXAbort(progress, std::string("the JPEG data cannot be written: ") + j.err.message);
    if (j.created) jpeg_destroy_compress(&j.cinfo);
}

// ---- IPTC injection ----------------------------------------------------------------------

namespace {

constexpr std::size_t MaxSegmentPayload = 65533;
const char PhotoshopSignature[] = "Photoshop 3.0";  // followed by a zero byte

// An APP13 payload's 8BIM resources, each as its raw bytes.
struct Resource {
    std::uint16_t id;
    std::vector<std::uint8_t> bytes;
};

// Splits a "Photoshop 3.0" APP13 payload into resources; false when it is not one.
bool SplitResources(const std::vector<std::uint8_t>& payload, std::vector<Resource>& out) {
    const std::size_t sig = sizeof PhotoshopSignature;  // with its zero byte
    if (payload.size() < sig || std::memcmp(payload.data(), PhotoshopSignature, sig) != 0) return false;
    std::size_t i = sig;
    while (i + 12 <= payload.size() && std::memcmp(payload.data() + i, "8BIM", 4) == 0) {
        const std::size_t start = i;
        const std::uint16_t id = kit::LoadBE16(payload.data() + i + 4);
        std::size_t nameLen = payload[i + 6];
        std::size_t at = i + 6 + ((nameLen + 2) & ~std::size_t(1));  // the name, padded to an even length
        if (at + 4 > payload.size()) return false;
        const std::uint32_t size = kit::LoadBE32(payload.data() + at);
        at += 4;
        if (size > payload.size() - at) return false;
        at += size + (size & 1);
        at = std::min(at, payload.size());
        out.push_back({id, std::vector<std::uint8_t>(payload.begin() + long(start), payload.begin() + long(at))});
        i = at;
    }
    return true;
}

// The new APP13 payload: the IPTC resource of `iptc` in place of the old one,
// every other resource of `old` kept in its order. Empty when nothing remains.
std::vector<std::uint8_t> MergePayload(const std::vector<std::uint8_t>* old, const TOXIPTCInfoList& iptc) {
    std::vector<std::uint8_t> fresh = iptc.Count() > 0 ? iptc.SaveToStandardBuffer() : std::vector<std::uint8_t>();
    std::vector<Resource> oldRes, newRes;
    if (!old || !SplitResources(*old, oldRes)) return fresh;
    if (!fresh.empty()) SplitResources(fresh, newRes);
    std::vector<std::uint8_t> out(PhotoshopSignature, PhotoshopSignature + sizeof PhotoshopSignature);
    bool placed = false;
    bool any = false;
    for (const Resource& r : oldRes) {
        if (r.id == 0x0404) {
            if (!placed)
                for (const Resource& n : newRes) out.insert(out.end(), n.bytes.begin(), n.bytes.end()), any = true;
            placed = true;
            continue;
        }
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        any = true;
    }
    if (!placed)
        for (const Resource& n : newRes) out.insert(out.end(), n.bytes.begin(), n.bytes.end()), any = true;
    return any ? out : std::vector<std::uint8_t>();
}

struct Segment {
    std::uint8_t marker;
    std::vector<std::uint8_t> data;  // without the length bytes
};

}  // namespace

bool OXJpegInjectIPTC(TStream& source, TStream& destination, const TOXIPTCInfoList& iptc) {
    // The header segments (everything before the first marker that is not an
    // APPn or a comment) are read whole; the rest is copied unchanged.
    std::uint8_t soi[2];
    if (source.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    std::vector<Segment> head;
    std::uint8_t m[4];
    std::int64_t restAt = 0;
    for (;;) {
        restAt = source.GetPosition();
        if (source.Read(m, 2) != 2 || m[0] != 0xFF) return false;
        if (m[1] == 0xFF) {  // fill bytes before a marker
            source.Seek(-1, soCurrent);
            continue;
        }
        const bool appOrComment = (m[1] >= 0xE0 && m[1] <= 0xEF) || m[1] == 0xFE;
        if (!appOrComment) break;
        if (source.Read(m + 2, 2) != 2) return false;
        const int len = kit::LoadBE16(m + 2);
        if (len < 2) return false;
        Segment s{m[1], std::vector<std::uint8_t>(std::size_t(len - 2))};
        if (len > 2 && source.Read(s.data.data(), len - 2) != len - 2) return false;
        head.push_back(std::move(s));
    }
    // Only markers that may follow the header are acceptable here.
    const std::uint8_t next = m[1];
    if ((next >= 0x02 && next <= 0xBF) || (next >= 0xF1 && next <= 0xFC)) return false;

    // The first APP13's other resources are kept; later APP13 segments are dropped.
    const std::vector<std::uint8_t>* oldApp13 = nullptr;
    for (const Segment& s : head)
        if (s.marker == 0xED) {
            oldApp13 = &s.data;
            break;
        }
    const std::vector<std::uint8_t> payload = MergePayload(oldApp13, iptc);
    if (payload.size() > MaxSegmentPayload) return false;  // one segment holds at most 65533 bytes

    // Where it goes: in place of the first APP13, else after an APP0, else
    // after the leading APPn segments (before the first comment or other marker).
    std::size_t at = head.size();
    bool found = false;
    for (std::size_t i = 0; i < head.size() && !found; ++i)
        if (head[i].marker == 0xED) at = i, found = true;
    for (std::size_t i = 0; i < head.size() && !found; ++i)
        if (head[i].marker == 0xE0) at = i + 1, found = true;
    if (!found) {
        at = 0;
        while (at < head.size() && head[at].marker >= 0xE0 && head[at].marker <= 0xEF) ++at;
    }

    auto put = [&](const void* p, std::int64_t n) { return destination.Write(p, n) == n; };
    auto putSegment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& data) {
        std::uint8_t h[4] = {0xFF, marker, 0, 0};
        kit::StoreBE16(h + 2, std::uint32_t(data.size() + 2));
        return put(h, 4) && (data.empty() || put(data.data(), std::int64_t(data.size())));
    };
    if (!put(soi, 2)) return false;
    for (std::size_t i = 0; i <= head.size(); ++i) {
        if (i == at && !payload.empty() && !putSegment(0xED, payload)) return false;
        if (i == head.size()) break;
        if (head[i].marker == 0xED) continue;
        if (!putSegment(head[i].marker, head[i].data)) return false;
    }
    // The rest (tables, frame, scans, entropy-coded data) unchanged.
    source.SetPosition(restAt);
    std::vector<std::uint8_t> buf(BufferSize);
    for (;;) {
        const std::int64_t n = source.Read(buf.data(), std::int64_t(buf.size()));
        if (n <= 0) break;
        if (!put(buf.data(), n)) return false;
    }
    return true;
}

// ---- format descriptor ------------------------------------------------------------------

namespace {

bool TryJPEG(const TOXProbe& p) { return p.Length >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF; }

// The I/O component's JPEG load: APP13 becomes the IPTC list.
void ReadJPEG(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    ReadJPegStream(s, b, p, r, q.Preview);
    const int i = p.JPEG_MarkerList.IndexOf(0xED);
    if (i >= 0)
        p.IPTC_Info.LoadFromStandardBuffer(p.JPEG_MarkerList.MarkerData(i),
                                           std::size_t(p.JPEG_MarkerList.MarkerLength(i)));
}

// The I/O component's JPEG save: IPTC records changed by the user go to APP13.
void WriteJPEG(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r) {
    if (p.IPTC_Info.GetUserChanged()) {
        // The records replace the IPTC resource of the kept APP13 (its other
        // resources stay); an APP13 left with nothing is dropped.
        const int i = p.JPEG_MarkerList.IndexOf(0xED);
        std::vector<std::uint8_t> old;
        if (i >= 0)
            old.assign(p.JPEG_MarkerList.MarkerData(i),
                       p.JPEG_MarkerList.MarkerData(i) + p.JPEG_MarkerList.MarkerLength(i));
        const std::vector<std::uint8_t> buf = MergePayload(i >= 0 ? &old : nullptr, p.IPTC_Info);
        if (buf.size() > MaxSegmentPayload) {
            OXAbort(r, "the IPTC records do not fit in one JPEG segment (" + std::to_string(buf.size()) +
                           " of at most " + std::to_string(MaxSegmentPayload) + " bytes)");
            return;
        }
        if (buf.empty() && i >= 0)
            p.JPEG_MarkerList.DeleteMarker(i);
        else if (!buf.empty() && i >= 0)
            p.JPEG_MarkerList.SetMarker(i, 0xED, buf.data(), std::int64_t(buf.size()));
        else if (!buf.empty())
            p.JPEG_MarkerList.AddMarker(0xED, buf.data(), std::int64_t(buf.size()));
    }
    WriteJPegStream(s, b, p, r);
}

// JPEG files hold three 8-bit samples (a grey file too is read back as colour).
TOXSaveOptions JPEGSaveOptions(const std::string&) {
    TOXSaveOptions o;
    o.From24Bit = true;
    o.BitsAllowed = {8};
    o.SamplesAllowed = {3};
    return o;
}

}  // namespace

extern const TOXFormatDescriptor JPEGFormat;
const TOXFormatDescriptor JPEGFormat = {
    .FileType = ioJPEG,
    .Name = "JPEG",
    .FullName = "JPEG Bitmap",
    .RegistryExtensions = "JPG;JPEG;JPE",
    .LoadExtensions = "jpg;jpeg;jpe",
    .SaveExtensions = "jpg;jpeg",
    .Try = TryJPEG,
    .TryPrefix = 16,
    .Read = ReadJPEG,
    .Write = WriteJPEG,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad | oxffStreamHeaderOptional,
    .StreamHeader = "JFIF",
    .SaveOptions = JPEGSaveOptions,
};

}  // namespace ornel
