// TBitmap: storage, geometry changes and pixel-format conversion.
#include "host/bitmap.h"

#include <algorithm>
#include <cstdlib>

#include <sys/mman.h>
#include <cstring>

#include "host/canvas.h"
#include "host/exceptions.h"
#include "host/limits.h"

namespace ornel {

namespace {

// Under AddressSanitizer every image comes from the heap: a private mapping
// has no redzones, so a reader writing past the last row of a large image
// would go unnoticed, and the fuzzers' allocation limit would not see it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeImages = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeImages = false;
#else
// Outside sanitizer builds, Reset maps any image of 4 MB or more directly instead of taking it
// from the heap.
constexpr bool kMapLargeImages = true;
#endif
#else
constexpr bool kMapLargeImages = true;
#endif

// Bits per pixel of each format; 0 marks a format the bitmap refuses, which Reset and
// SetPixelFormat test before changing anything. pf15bit takes 16 bits, and its top bit is left
// unused.
int BitsOf(TPixelFormat pf) {
    switch (pf) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        case pf32bit:
            return 32;
        default:
            return 0;
    }
}

// Takes red, green, blue in that order and fills the struct blue first, so palettes can be written
// as r, g, b.
TRGBQuad Quad(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

// Reads pixel x of a row as 0x00BBGGRR.
TColor ReadPixel(const std::uint8_t* row, int x, TPixelFormat pf, const std::vector<TRGBQuad>& pal) {
    // An index past the palette's end reads black, so a short palette or a stray index never reads
    // outside the vector.
    auto fromPal = [&](unsigned i) -> TColor {
        if (i >= pal.size()) return 0;
        const TRGBQuad& q = pal[i];
        return TColor(q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16));
    };
    switch (pf) {
        case pf1bit:
            // Bit 7 of each byte is the leftmost pixel. For x = 10 the code reads byte 1 and
            // shifts it right by 7 − 2 = 5.
            return fromPal((row[x >> 3] >> (7 - (x & 7))) & 1);
        case pf4bit:
            // Even x is the high nibble and odd x the low one, so x = 5 reads the low four bits of
            // byte 2.
            return fromPal((x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
        case pf8bit:
            return fromPal(row[x]);
        case pf15bit: {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Each 5-bit channel is widened to 8 bits by repeating its top bits in the low ones.
            // 31 becomes 255, 0 stays 0, and 16 becomes 128 | 4 = 132.
            return TColor(((r << 3) | (r >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((b << 3) | (b >> 2)) << 16));
        }
        case pf16bit: {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Green has 6 bits here and is widened with its top 2 bits, so 63 becomes 252 | 3 =
            // 255.
            return TColor(((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((b << 3) | (b >> 2)) << 16));
        }
        case pf24bit: {
            const std::uint8_t* p = row + 3 * x;
            // The bytes are stored blue, green, red, and TColor puts red in the low byte, so the
            // order is reversed here.
            return TColor(p[2] | (p[1] << 8) | (p[0] << 16));
        }
        case pf32bit: {
            const std::uint8_t* p = row + 4 * x;
            // The fourth byte is not read.
            return TColor(p[2] | (p[1] << 8) | (p[0] << 16));
        }
        default:
            return 0;
    }
}

// Picks the palette entry with the smallest squared RGB distance. Ties keep the lowest index, an
// exact match stops the scan, and an empty palette gives 0.
unsigned NearestIndex(const std::vector<TRGBQuad>& pal, TColor c) {
    const int r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
    unsigned best = 0;
    int bestD = 1 << 30;
    for (unsigned i = 0; i < pal.size(); ++i) {
        const int dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

void WritePixel(std::uint8_t* row, int x, TPixelFormat pf, const std::vector<TRGBQuad>& pal, TColor c) {
    const unsigned r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
    switch (pf) {
        case pf1bit: {
            const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
            // Only whether the nearest entry is index 0 matters; any other index sets the bit.
            // With the default black/white palette, a colour nearer white becomes a 1 bit.
            if (NearestIndex(pal, c))
                row[x >> 3] |= m;
            else
                row[x >> 3] &= std::uint8_t(~m);
            break;
        }
        case pf4bit: {
            // The mask keeps a palette longer than 16 entries from spilling into the neighbouring
            // pixel's nibble.
            const unsigned i = NearestIndex(pal, c) & 15;
            std::uint8_t& byte = row[x >> 1];
            // Only this pixel's nibble changes; the other half of the byte is kept.
            byte = (x & 1) ? std::uint8_t((byte & 0xF0) | i) : std::uint8_t((byte & 0x0F) | (i << 4));
            break;
        }
        case pf8bit:
            row[x] = std::uint8_t(NearestIndex(pal, c));
            break;
        case pf15bit: {
            // Each channel is truncated to 5 bits and bit 15 stays 0. A round trip through
            // ReadPixel gives back a nearby value: 200 → 25 → 206.
            const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            row[2 * x] = std::uint8_t(v);
            row[2 * x + 1] = std::uint8_t(v >> 8);
            break;
        }
        case pf16bit: {
            const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            row[2 * x] = std::uint8_t(v);
            row[2 * x + 1] = std::uint8_t(v >> 8);
            break;
        }
        case pf24bit: {
            std::uint8_t* p = row + 3 * x;
            p[0] = std::uint8_t(b);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(r);
            break;
        }
        case pf32bit: {
            std::uint8_t* p = row + 4 * x;
            p[0] = std::uint8_t(b);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(r);
            // The fourth byte is always cleared on write.
            p[3] = 0;
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Entry order matters, because WritePixel stores whatever index NearestIndex picks in this order.
// In the 1-bit palette, index 1 is white.
std::vector<TRGBQuad> OXDefaultPalette(TPixelFormat pf) {
    std::vector<TRGBQuad> pal;
    switch (pf) {
        case pf1bit:
            pal = {Quad(0, 0, 0), Quad(255, 255, 255)};
            break;
        case pf4bit:
            pal = {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
                   Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
                   Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
                   Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
            break;
        case pf8bit:
            pal.resize(256);
            for (int i = 0; i < 256; ++i) pal[i] = Quad(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i));
            break;
        default:
            break;
    }
    return pal;
}

void TBitmap::PixelDeleter::operator()(std::uint8_t* p) const {
    // A nonzero mapLen means the block came from mmap. In that case the whole mapping, from its
    // unaligned base, is released rather than the aligned pointer the bitmap used; otherwise p
    // came from calloc.
    if (mapLen)
        ::munmap(mapBase, mapLen);
    else
        std::free(p);
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat pf) { Reset(width, height, pf); }

TBitmap::TBitmap(const TBitmap& other) { Assign(other); }

// Storage, geometry, format and palette are swapped with a default bitmap, so other ends empty.
// The canvas, handlers and modified flag are not moved.
TBitmap::TBitmap(TBitmap&& other) noexcept { TakeStorage(other); }

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) Assign(other);
    return *this;
}

TBitmap& TBitmap::operator=(TBitmap&& other) {
    Assign(std::move(other));
    return *this;
}

TBitmap::~TBitmap() = default;

int TBitmap::BitsPerPixel() const { return BitsOf(pf_); }

void TBitmap::Reset(int w, int h, TPixelFormat pf, std::size_t spare) {
    // The format is checked before anything changes, so an unsupported one leaves the bitmap
    // untouched.
    if (BitsOf(pf) == 0) throw EInvalidGraphic("unsupported pixel format");
    // A zero or negative size gives an empty bitmap that still records the format and its default
    // palette, with no storage.
    if (w <= 0 || h <= 0) {
        data_.reset();
        width_ = height_ = rowLen_ = 0;
        pf_ = pf;
        palette_ = OXDefaultPalette(pf);
        return;
    }
    std::int64_t size = OXCheckedImageSize(w, h, BitsOf(pf));
    // A spare above 2^32 bytes is refused, so adding it cannot overflow the 64-bit size. Any
    // negative size is then reported as EOutOfMemory.
    if (size >= 0 && spare > std::size_t(1) << 32) size = -1;
    if (size >= 0) size += std::int64_t(spare);
    if (size < 0)
        throw EOutOfMemory("image of " + std::to_string(w) + " x " + std::to_string(h) +
                           " pixels passes the pixel limit");
    // Large images get fresh zero pages of their own, aligned to 2 MB and
    // marked for huge pages; small ones come from the heap, zeroed.
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    // A 1000 × 1000 pf24bit image (3 000 000 bytes) is below 2 × kHuge = 4 194 304 and stays on
    // the heap.
    if (kMapLargeImages && std::size_t(size) >= 2 * kHuge) {
        // One extra 2 MB is mapped so that rounding the start up to a 2 MB boundary still leaves
        // size bytes inside the mapping.
        const std::size_t len = std::size_t(size) + kHuge;
        void* base = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw EOutOfMemory("Out of memory");
        // Rounds base up to the next multiple of 2 MB by adding kHuge − 1 and clearing the low
        // bits.
        auto* p = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) & ~(kHuge - 1));
        ::madvise(p, std::size_t(size), MADV_HUGEPAGE);
        // The deleter keeps the original base and length, because munmap needs them, not the
        // aligned pointer.
        data_ = std::unique_ptr<std::uint8_t, PixelDeleter>(p, PixelDeleter{base, len});
    } else {
        // calloc zeroes the block, and fresh anonymous pages are zero too, so a new image starts
        // at 0 on either path.
        auto* p = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
        if (!p) throw EOutOfMemory("Out of memory");
        data_ = std::unique_ptr<std::uint8_t, PixelDeleter>(p, PixelDeleter{});
    }
    width_ = w;
    height_ = h;
    pf_ = pf;
    rowLen_ = static_cast<int>(OXCheckedRowLen(w, BitsOf(pf)));
    // An existing palette survives only when the format is indexed and the palette already has
    // that format's default size. SetSize relies on this by setting the palette on its fresh
    // bitmap before calling Reset.
    if (palette_.empty() || (pf != pf1bit && pf != pf4bit && pf != pf8bit) ||
        palette_.size() != OXDefaultPalette(pf).size())
        palette_ = OXDefaultPalette(pf);
}

void TBitmap::Changed() {
    modified_ = true;
    // The state is final before the handler runs, so OnChange sees the new geometry.
    if (OnChange) OnChange(*this);
}

void TBitmap::Allocate(int w, int h, TPixelFormat pf, bool bottomUp) { AllocateWithSpare(w, h, pf, bottomUp, 0); }

void TBitmap::AllocateWithSpare(int w, int h, TPixelFormat pf, bool bottomUp, std::size_t spare) {
    // Built aside and swapped in, so a failed allocation leaves this bitmap as it was.
    TBitmap fresh;
    fresh.bottomUp_ = bottomUp;
    fresh.Reset(w, h, pf, spare);
    // After the swap, the previous pixels sit in fresh and are freed when the function returns,
    // after OnChange has run.
    TakeStorage(fresh);
    Changed();
}

void TBitmap::TakeStorage(TBitmap& other) {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(pf_, other.pf_);
    std::swap(rowLen_, other.rowLen_);
    std::swap(bottomUp_, other.bottomUp_);
    std::swap(data_, other.data_);
    std::swap(palette_, other.palette_);
}

void TBitmap::FreeImage() {
    // The format is kept, but Reset's empty branch returns the palette to its default.
    Reset(0, 0, pf_);
    Changed();
}

void TBitmap::SetSize(int w, int h) {
    // An unchanged size returns without calling OnChange.
    if (w == width_ && h == height_) return;
    TBitmap fresh;
    fresh.bottomUp_ = bottomUp_;
    fresh.palette_ = palette_;
    fresh.Reset(w, h, pf_);
    // The palette is copied again after Reset, so even one whose length differs from the default
    // is kept as it was.
    if (!palette_.empty()) fresh.palette_ = palette_;
    // Only the overlapping top-left area is copied. ScanLine numbers rows from the top in both
    // bitmaps, so the top rows are kept whatever the row order.
    const int cw = std::min(w, width_), ch = std::min(h, height_);
    if (cw > 0 && ch > 0) {
        // Bytes are rounded up: at pf4bit with cw = 3, 12 bits become 2 bytes.
        const size_t bytes = static_cast<size_t>((std::int64_t(cw) * BitsOf(pf_) + 7) / 8);
        for (int y = 0; y < ch; ++y) std::memcpy(fresh.ScanLine(y), ScanLine(y), bytes);
    }
    TakeStorage(fresh);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == pf_) return;
    if (BitsOf(pf) == 0) throw EInvalidGraphic("unsupported pixel format");
    TBitmap fresh;
    fresh.bottomUp_ = bottomUp_;
    fresh.Reset(width_, height_, pf);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* s = ScanLine(y);
        std::uint8_t* d = fresh.ScanLine(y);
        // From 32 to 24 bits, the first three bytes of each pixel are blue, green, red in both
        // formats, so they are copied byte for byte and the fourth is dropped.
        if (pf == pf24bit && pf_ == pf32bit) {
            for (int x = 0; x < width_; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
            continue;
        }
        // Every other conversion passes through a 24-bit colour. Indexed targets take the nearest
        // entry of the new default palette.
        for (int x = 0; x < width_; ++x) WritePixel(d, x, pf, fresh.palette_, ReadPixel(s, x, pf_, palette_));
    }
    TakeStorage(fresh);
    Changed();
}

void TBitmap::SetBottomUp(bool bottomUp) {
    if (bottomUp == bottomUp_) return;
    // Rows are swapped end for end in place; with one row or none there is nothing to move.
    if (data_ && height_ > 1) {
        std::vector<std::uint8_t> tmp(rowLen_);
        std::uint8_t* base = data_.get();
        // With an odd height the middle row stays where it is.
        for (int a = 0, b = height_ - 1; a < b; ++a, --b) {
            std::memcpy(tmp.data(), base + std::int64_t(a) * rowLen_, rowLen_);
            std::memcpy(base + std::int64_t(a) * rowLen_, base + std::int64_t(b) * rowLen_, rowLen_);
            std::memcpy(base + std::int64_t(b) * rowLen_, tmp.data(), rowLen_);
        }
    }
    bottomUp_ = bottomUp;
}

std::uint8_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= height_) throw EInvalidGraphic("Scan line index out of range");
    // Bottom-up storage puts the top row last: in a 10-row image, row 0 is physical row 9.
    const int phys = bottomUp_ ? height_ - 1 - row : row;
    return data_.get() + std::int64_t(phys) * rowLen_;
}

// Shares the range check and row mapping of the non-const version.
const std::uint8_t* TBitmap::ScanLine(int row) const { return const_cast<TBitmap*>(this)->ScanLine(row); }

void TBitmap::SetPalette(const std::vector<TRGBQuad>& pal) {
    palette_ = pal;
    // Indexed formats get their palette padded with black or cut to 2, 16 or 256 entries. Other
    // formats keep it as given.
    const size_t maxEntries = pf_ == pf1bit ? 2 : pf_ == pf4bit ? 16 : pf_ == pf8bit ? 256 : 0;
    if (maxEntries) palette_.resize(maxEntries);
}

TColor TBitmap::GetPixel(int x, int y) const {
    // Out-of-range reads return 0 instead of the exception ScanLine would raise.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return ReadPixel(ScanLine(y), x, pf_, palette_);
}

void TBitmap::SetPixel(int x, int y, TColor c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    WritePixel(ScanLine(y), x, pf_, palette_, c);
}

TCanvas& TBitmap::Canvas() {
    // The canvas is created on first use. TakeStorage does not swap it, so it stays with this
    // bitmap across Assign, SetSize and SetPixelFormat.
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(*this);
    return *canvas_;
}

void TBitmap::Assign(const TBitmap& other) {
    if (this == &other) return;
    TBitmap fresh;
    fresh.bottomUp_ = other.bottomUp_;
    // The copy is built aside because Reset may throw EOutOfMemory; if it does, this bitmap is
    // unchanged.
    fresh.Reset(other.width_, other.height_, other.pf_);
    fresh.palette_ = other.palette_;
    if (fresh.data_ && other.data_)
        std::memcpy(fresh.data_.get(), other.data_.get(), static_cast<size_t>(fresh.ImageSize()));
    TakeStorage(fresh);
    Changed();
}

void TBitmap::Assign(TBitmap&& other) {
    if (this == &other) return;
    {
        // The pixels this bitmap held are freed before the handlers run.
        TBitmap old;
        TakeStorage(other);
        other.TakeStorage(old);
        old.TakeStorage(other);
    }
    Changed();
}

}  // namespace ornel
