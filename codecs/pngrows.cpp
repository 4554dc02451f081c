// PNG rows for the plain layouts: IDAT gathering, whole inflate in place,
// unfiltering (None, Sub, Up, Average, Paeth) and the blue-green-red layout.
//
// In place: the bitmap's storage (with spare bytes when the filtered rows,
// one filter byte longer each, need more) receives the inflated rows at its
// end. Row y is unfiltered into a small row buffer and written at its own
// place, which never reaches the filtered rows not yet read: row y ends at
// y·stride + 3w, the unread data begin at end − (h − y − 1)·(rowBytes + 1).
#include "codecs/pngrows_internal.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/limits.h"
#include "proc/oxsimd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ornel::pngrows {

namespace {

std::uint32_t LoadBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFFu;

bool ReadAll(TStream& s, void* out, std::int64_t n) {
    try {
        return s.Read(out, n) == n;
    } catch (...) {
        return false;
    }
}

// A chunk's data (to `into`, which has room for them) and CRC, the CRC
// checked over its type and data.
bool ReadChunkBody(TStream& s, const std::uint8_t type[4], std::uint32_t length, std::uint8_t* into) {
    if (length > MaxChunkLength || std::int64_t(length) + 4 > s.Remaining()) return false;
    std::uint8_t crc[4];
    if (!ReadAll(s, into, length) || !ReadAll(s, crc, 4)) return false;
    // (A null buffer would make libdeflate return the initial value.)
    std::uint32_t c = libdeflate_crc32(0, type, 4);
    if (length > 0) c = libdeflate_crc32(c, into, length);
    return c == LoadBE32(crc);
}

// The total length of the IDAT chunks that follow one another from the
// current one (its data next in the stream, `length` bytes); the stream is
// put back. −1 when a length passes what the stream holds.
std::int64_t IdatTotal(TStream& s, std::uint32_t length) {
    const std::int64_t start = s.GetPosition();
    std::int64_t total = 0;
    std::uint8_t head[8];
    for (;;) {
        if (length > MaxChunkLength || std::int64_t(length) + 4 > s.Remaining()) {
            total = -1;
            break;
        }
        total += length;
        s.Seek(std::int64_t(length) + 4, soCurrent);
        if (!ReadAll(s, head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0) break;
        length = LoadBE32(head);
    }
    s.SetPosition(start);
    return total;
}

// The chunks after the pixel data, up to and including IEND. Ancillary ones
// are passed over; a critical one (IDAT split by another chunk, a late
// palette) or any damage sends the file to the complete reader.
bool WalkToEnd(TStream& s, std::uint32_t length, const std::uint8_t type[4]) {
    std::uint8_t head[8];
    std::memcpy(head + 4, type, 4);
    for (;;) {
        const bool critical = (head[4] & 0x20) == 0;
        if (std::memcmp(head + 4, "IEND", 4) == 0) return length == 0 && ReadChunkBody(s, head + 4, 0, head);
        if (critical || length > MaxChunkLength || std::int64_t(length) + 4 > s.Remaining()) return false;
        s.Seek(std::int64_t(length) + 4, soCurrent);
        if (!ReadAll(s, head, 8)) return false;
        length = LoadBE32(head);
    }
}

// ---- unfiltering ---------------------------------------------------------------------

ORNEL_VECTOR_CLONES void Up(std::uint8_t* __restrict cur, const std::uint8_t* __restrict in,
                            const std::uint8_t* __restrict prev, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) cur[i] = std::uint8_t(in[i] + prev[i]);
}

template <int Bpp>
void Sub(std::uint8_t* cur, const std::uint8_t* in, std::size_t n) {
    for (std::size_t i = 0; i < Bpp && i < n; ++i) cur[i] = in[i];
    for (std::size_t i = Bpp; i < n; ++i) cur[i] = std::uint8_t(in[i] + cur[i - Bpp]);
}

template <int Bpp>
void Average(std::uint8_t* cur, const std::uint8_t* in, const std::uint8_t* prev, std::size_t n) {
    for (std::size_t i = 0; i < Bpp && i < n; ++i) cur[i] = std::uint8_t(in[i] + (prev[i] >> 1));
    for (std::size_t i = Bpp; i < n; ++i) cur[i] = std::uint8_t(in[i] + ((cur[i - Bpp] + prev[i]) >> 1));
}

inline std::uint8_t PaethPredict(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void Paeth1(std::uint8_t* cur, const std::uint8_t* in, const std::uint8_t* prev, std::size_t n) {
    int a = 0, c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int b = prev[i];
        a = std::uint8_t(in[i] + PaethPredict(a, b, c));
        cur[i] = std::uint8_t(a);
        c = b;
    }
}

// Three bytes at a time in 16-bit lanes: the predictor picks left (a), above
// (b) or above-left (c), whichever is nearest a + b − c, in that order on ties.
void Paeth3(std::uint8_t* cur, const std::uint8_t* in, const std::uint8_t* prev, std::size_t n) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    auto load3 = [&](const std::uint8_t* p) {
        std::uint32_t v = 0;
        std::memcpy(&v, p, 3);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
    };
    auto abs16 = [&](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const __m128i b = load3(prev + i), x = load3(in + i);
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = abs16(pa), pb = abs16(pb), pc = abs16(pc);
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i isA = _mm_cmpeq_epi16(pa, smallest), isB = _mm_cmpeq_epi16(pb, smallest);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(isB, b), _mm_andnot_si128(isB, c));
        const __m128i nearest = _mm_or_si128(_mm_and_si128(isA, a), _mm_andnot_si128(isA, bOrC));
        const __m128i d = _mm_packus_epi16(_mm_and_si128(_mm_add_epi16(x, nearest), _mm_set1_epi16(0xFF)), zero);
        const std::uint32_t v = std::uint32_t(_mm_cvtsi128_si32(d));
        std::memcpy(cur + i, &v, 3);
        a = _mm_unpacklo_epi8(d, zero);
        c = b;
    }
    for (; i < n; ++i)
        cur[i] = std::uint8_t(in[i] + PaethPredict(i >= 3 ? cur[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0));
#else
    for (std::size_t i = 0; i < n; ++i)
        cur[i] = std::uint8_t(in[i] + PaethPredict(i >= 3 ? cur[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0));
#endif
}

// One row: filter type `f` applied to `in` against the previous row; false for an unknown type.
template <int Bpp>
bool Unfilter(int f, std::uint8_t* cur, const std::uint8_t* in, const std::uint8_t* prev, std::size_t n) {
    switch (f) {
        case 0:
            std::memcpy(cur, in, n);
            return true;
        case 1:
            Sub<Bpp>(cur, in, n);
            return true;
        case 2:
            Up(cur, in, prev, n);
            return true;
        case 3:
            Average<Bpp>(cur, in, prev, n);
            return true;
        case 4:
            if constexpr (Bpp == 3)
                Paeth3(cur, in, prev, n);
            else
                Paeth1(cur, in, prev, n);
            return true;
        default:
            return false;
    }
}

// ---- layout --------------------------------------------------------------------------

ORNEL_VECTOR_CLONES void RgbToBgr(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        d[3 * i] = s[3 * i + 2];
        d[3 * i + 1] = s[3 * i + 1];
        d[3 * i + 2] = s[3 * i];
    }
}

// Four bytes per store; the last pixel gets its three.
void LookUp(std::uint8_t* d, const std::uint8_t* s, std::size_t pixels, const std::array<std::uint32_t, 256>& lut) {
    if (pixels == 0) return;
    for (std::size_t x = 0; x + 1 < pixels; ++x) std::memcpy(d + 3 * x, &lut[s[x]], 4);
    std::memcpy(d + 3 * (pixels - 1), &lut[s[pixels - 1]], 3);
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
        if (d) libdeflate_free_decompressor(d);
    }
};

template <int Bpp>
Result Rows(const Layout& l, TBitmap& bitmap, const std::uint8_t* filtered, TProgressRec& progress) {
    const std::size_t w = std::size_t(l.width), rowBytes = w * Bpp;
    std::vector<std::uint8_t> rows(2 * rowBytes, 0);
    std::uint8_t *prev = rows.data(), *cur = rows.data() + rowBytes;
    OXProgressBegin(progress, l.height);
    for (int y = 0; y < l.height; ++y) {
        const std::uint8_t* in = filtered + std::size_t(y) * (rowBytes + 1);
        if (!Unfilter<Bpp>(in[0], cur, in + 1, prev, rowBytes)) return Result::Redo;
        std::uint8_t* d = bitmap.ScanLine(y);
        if constexpr (Bpp == 3)
            RgbToBgr(d, cur, w);
        else
            LookUp(d, cur, w, l.colours);
        std::swap(prev, cur);
        if (OXProgressStep(progress, y + 1)) {
            // The rows below still hold filtered data: they become black.
            for (int k = y + 1; k < l.height; ++k) std::memset(bitmap.ScanLine(k), 0, std::size_t(bitmap.RowLen()));
            return Result::Stopped;
        }
    }
    return Result::Done;
}

}  // namespace

Result ReadRows(TStream& stream, std::uint32_t firstLength, const Layout& l, TBitmap& bitmap,
                TProgressRec& progress) {
    if (l.width <= 0 || l.height <= 0 || (l.bytesPerPixel != 1 && l.bytesPerPixel != 3)) return Result::Redo;
    // The compressed data, one IDAT after another, in one block of their
    // total size (the lengths checked against the stream first): peak memory
    // grows by the compressed size.
    const std::int64_t rowBytes = std::int64_t(l.width) * l.bytesPerPixel;
    const std::int64_t filteredSize = (rowBytes + 1) * l.height;
    // Deflate data never need more than the stored form (5 bytes per block
    // of up to 65,535 bytes, the zlib header and checksum): more data than
    // that go to libpng, which reads them as they come.
    const std::int64_t compressedSize = IdatTotal(stream, firstLength);
    if (compressedSize < 0 || compressedSize > filteredSize + filteredSize / 8192 + 1024) return Result::Redo;
    std::unique_ptr<std::uint8_t[]> compressed(new std::uint8_t[std::size_t(std::max<std::int64_t>(compressedSize, 1))]);
    std::int64_t have = 0;
    std::uint8_t head[8];
    std::uint32_t length = firstLength;
    static const std::uint8_t Idat[4] = {'I', 'D', 'A', 'T'};
    for (;;) {
        if (have + length > compressedSize || !ReadChunkBody(stream, Idat, length, compressed.get() + have) ||
            !ReadAll(stream, head, 8))
            return Result::Redo;
        have += length;
        length = LoadBE32(head);
        if (std::memcmp(head + 4, Idat, 4) != 0) break;
    }
    if (!WalkToEnd(stream, length, head + 4)) return Result::Redo;

    const std::int64_t stride = OXCheckedRowLen(l.width, 24);
    if (stride < 0) return Result::Redo;
    const std::int64_t pixels = stride * l.height;
    const std::size_t spare = std::size_t(std::max<std::int64_t>(0, filteredSize - pixels));
    bitmap.AllocateWithSpare(l.width, l.height, pf24bit, false, spare);
    std::uint8_t* storage = bitmap.ScanLine(0);
    std::uint8_t* filtered = storage + (pixels + std::int64_t(spare) - filteredSize);

    Decompressor z;
    if (!z.d) return Result::Redo;
    std::size_t inUsed = 0, outMade = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(z.d, compressed.get(), std::size_t(have), filtered,
                                                              std::size_t(filteredSize), &inUsed, &outMade);
    if (r != LIBDEFLATE_SUCCESS || outMade != std::size_t(filteredSize) || inUsed != std::size_t(have))
        return Result::Redo;
    compressed.reset();
    return l.bytesPerPixel == 3 ? Rows<3>(l, bitmap, filtered, progress) : Rows<1>(l, bitmap, filtered, progress);
}

}  // namespace ornel::pngrows
