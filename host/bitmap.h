// TBitmap: the image buffer every codec, processing routine and view works on.
//
// One contiguous block, rows padded to 4 bytes, constant stride. Rows are
// stored bottom-up by default (the row with the lowest address is the last
// one), as a device-independent bitmap is; ScanLine(row) numbers rows from 0
// at the top either way. pf24bit rows hold blue, green, red per pixel; pf1bit
// rows hold 8 pixels per byte, most significant bit first, 1 = white. Other
// depths (pf4bit, pf8bit, pf15bit, pf16bit, pf32bit) are stored so that they
// can be converted, and pf8bit serves the virtual-bitmap cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "types.h"
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TCanvas;

// One palette entry in device-independent-bitmap order.
struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat pf = pf24bit);
    TBitmap(const TBitmap& other);
    // Takes other's pixels without copying them; other is left empty.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(const TBitmap& other);
    // As Assign(std::move(other)).
    TBitmap& operator=(TBitmap&& other);
    ~TBitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat PixelFormat() const { return pf_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    // Resizing keeps the pixels of the overlapping top-left area; new pixels are 0.
    void SetWidth(int w) { SetSize(w, height_); }
    void SetHeight(int h) { SetSize(width_, h); }
    void SetSize(int w, int h);
    // Changing the format converts the pixels (see ConvertPixelFormat).
    void SetPixelFormat(TPixelFormat pf);
    // Discards the pixels and allocates a zeroed image of the given geometry,
    // with the given row order in memory. Raises EOutOfMemory when the size
    // passes the process-wide pixel limit.
    void Allocate(int w, int h, TPixelFormat pf, bool bottomUp = true);
    // The same, with `spare` bytes of storage after the last row: room for a
    // decoder that expands its data in place (PNG inflates the filtered rows
    // behind the pixels they become). The image is still w × h.
    void AllocateWithSpare(int w, int h, TPixelFormat pf, bool bottomUp, std::size_t spare);
    // Drops the pixels; Width and Height become 0.
    void FreeImage();

    // Address of row `row` (0 = top). Raises EInvalidGraphic outside 0..Height−1.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;
    // ScanLine(1) − ScanLine(0), valid for a one-row image too (negative when bottom-up).
    std::ptrdiff_t Stride() const { return bottomUp_ ? -std::ptrdiff_t(rowLen_) : std::ptrdiff_t(rowLen_); }
    int RowLen() const { return rowLen_; }
    int BitsPerPixel() const;
    // Lowest address of the block (the first byte of the last row when bottom-up).
    std::uint8_t* Bits() { return data_.get(); }
    const std::uint8_t* Bits() const { return data_.get(); }
    std::int64_t ImageSize() const { return std::int64_t(rowLen_) * height_; }
    bool BottomUp() const { return bottomUp_; }
    // Changes the row order in memory; the image does not change.
    void SetBottomUp(bool bottomUp);

    // Palette of the indexed formats (1, 4 and 8 bits). A new 1-bit bitmap has
    // black then white, a 4-bit one the 16 standard colours, an 8-bit one a grey ramp.
    const std::vector<TRGBQuad>& Palette() const { return palette_; }
    void SetPalette(const std::vector<TRGBQuad>& pal);

    // Colour of pixel (x, y) as 0x00BBGGRR and the reverse; coordinates outside
    // the image are ignored (read as 0).
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor c);

    bool Modified() const { return modified_; }
    void SetModified(bool m) { modified_ = m; }

    // Lazily created software canvas over this bitmap.
    TCanvas& Canvas();

    // Called after SetSize, SetPixelFormat, Allocate and Assign.
    std::function<void(TBitmap&)> OnChange;

    void Assign(const TBitmap& other);
    // Takes over other's pixels, geometry, format and palette without copying
    // them (other is left empty); this bitmap keeps its identity, canvas and
    // handlers, and OnChange is called as after a copy.
    void Assign(TBitmap&& other);
    // Marks the bitmap modified and calls OnChange (after pixels were changed in place).
    void Changed();

private:
    void Reset(int w, int h, TPixelFormat pf, std::size_t spare = 0);
    // Exchanges pixel storage and geometry (not the canvas or the handlers).
    void TakeStorage(TBitmap& other);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat pf_ = pf24bit;
    int rowLen_ = 0;
    bool bottomUp_ = true;
    bool modified_ = false;
    // Pixel storage: small blocks from the heap; large ones mapped directly,
    // aligned for huge pages so that first writes cost few page faults.
    struct PixelDeleter {
        PixelDeleter() noexcept : mapBase(nullptr), mapLen(0) {}
        PixelDeleter(void* base, std::size_t len) noexcept : mapBase(base), mapLen(len) {}
        void operator()(std::uint8_t* p) const;
        void* mapBase;
        std::size_t mapLen;
    };
    std::unique_ptr<std::uint8_t, PixelDeleter> data_;
    std::vector<TRGBQuad> palette_;
    std::unique_ptr<TCanvas> canvas_;
};

// Default palette of an indexed format (empty for the others).
std::vector<TRGBQuad> OXDefaultPalette(TPixelFormat pf);

}  // namespace ornel
ORNEL_PUBLIC_END
