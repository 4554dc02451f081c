// Images kept outside ordinary memory, in a file mapped piece by piece:
//
// TOXVirtualDIBList stores many whole images (thumbnails, frames) one after
// another in one temporary file, each as a packed device-independent bitmap
// in a slot aligned to the 4096-byte page (the only alignment mapping a file
// needs here, so ten thousand thumbnails take their own size on disk, not
// 64 KiB each), and keeps at most ten of them mapped, least recently used
// first out.
//
// TOXVirtualBitmap stores one very large image cut into fixed-size tiles, in
// a temporary file or in anonymous memory, for tile-by-tile processing and
// printing.
//
// Temporary files are made with the prefix "ornel" in the given directory
// (or $TMPDIR, else /tmp) and deleted when the object releases them. The
// file grows with posix_fallocate, so a full disk is reported as a failed
// allocation rather than a fault on first touch.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXVirtualLocation { oxlTempFile, oxlPageFile };

struct TOXVirtualImageInfo {
    std::uint64_t offset = 0;
    int dataSize = 0;
    int slotSize = 0;
    std::uint8_t* view = nullptr;
    bool checkedOut = false;
};
using TOXVirtualImage = TOXVirtualImageInfo*;

class TOXVirtualDIBList {
public:
    static constexpr int kSlotAlign = 4096;
    static constexpr int kMappedLimit = 10;

    explicit TOXVirtualDIBList(const std::string& directory = "");
    ~TOXVirtualDIBList();
    TOXVirtualDIBList(const TOXVirtualDIBList&) = delete;
    TOXVirtualDIBList& operator=(const TOXVirtualDIBList&) = delete;

    // A new image with a header and unspecified pixels; null when the space
    // cannot be had (overflow, full disk, no file).
    TOXVirtualImage AddBlankImage(int width, int height, int bits);
    TOXVirtualImage AddBitmap(const TBitmap& bitmap);
    TOXVirtualImage AddBitmapRect(const TBitmap& bitmap, int x, int y, int width, int height);
    // Copies an image into a bitmap (1- or 24-bit for those depths); false when it cannot be mapped.
    bool CopyToBitmap(TOXVirtualImage image, TBitmap& bitmap);
    // Writes a bitmap back; a different size or depth moves the image to a new slot.
    bool CopyFromBitmap(TOXVirtualImage image, const TBitmap& bitmap);

    // Lends a bitmap copy of the image; repeated calls return the same one.
    // Deleting the image (or FreeBits) takes the lent bitmap back.
    TBitmap* GetBitmap(TOXVirtualImage image);
    void ReleaseBitmap(TBitmap* bitmap, bool changed);
    void ReleaseBitmapByImage(TOXVirtualImage image, bool changed);

    // Stretches the source rectangle of the image onto the destination rectangle.
    void RenderTo(TOXVirtualImage image, TCanvas& canvas, const TRect& dest, const TRect& source);

    int GetImageCount() const { return int(images_.size()); }
    TOXVirtualImage Image(int index) const { return images_.at(std::size_t(index)).get(); }
    int GetImageWidth(TOXVirtualImage image);
    int GetImageHeight(TOXVirtualImage image);
    int GetImageBitCount(TOXVirtualImage image);
    // The mapped pixel rows (bottom row first) and header; null when the image
    // cannot be mapped. The addresses stay valid until ten other images have
    // been mapped since (or the image is deleted).
    std::uint8_t* GetImageBits(TOXVirtualImage image);
    std::uint8_t* GetImageInfoHeader(TOXVirtualImage image);

    void Delete(TOXVirtualImage image);
    // Grows the file at once for `count` images of that format.
    bool PrepareSpaceFor(int width, int height, int bits, int count);
    void DiscardOne();
    void DiscardAll();
    bool MapImage(TOXVirtualImage image);
    bool IsMapped(TOXVirtualImage image) const { return image && image->view != nullptr; }
    int MappedCount() const { return int(mapped_.size()); }
    void FreeBits();

    std::uint64_t FileSize() const { return fileSize_; }
    std::uint64_t Used() const { return used_; }
    const std::string& FileName() const { return fileName_; }

private:
    bool OpenFile();
    bool Grow(std::uint64_t newSize);
    void Unmap(TOXVirtualImage image);
    static void WriteHeader(std::uint8_t* p, int width, int height, int bits);
    static std::int64_t SlotSize(int width, int height, int bits);

    std::string directory_;
    std::string fileName_;
    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::uint64_t growth_ = kSlotAlign;
    std::uint64_t lastSlot_ = 0;
    std::uint64_t used_ = 0;
    std::vector<std::unique_ptr<TOXVirtualImageInfo>> images_;
    std::list<TOXVirtualImage> mapped_;  // least recently used first
    struct Lent {
        TOXVirtualImage image;
        std::unique_ptr<TBitmap> bitmap;
        int count;
    };
    std::vector<Lent> lent_;
    std::uint8_t headerBuffer_[48] = {};
};

class TOXVirtualBitmap {
public:
    explicit TOXVirtualBitmap(TOXVirtualLocation location = oxlTempFile, const std::string& directory = "");
    ~TOXVirtualBitmap();
    TOXVirtualBitmap(const TOXVirtualBitmap&) = delete;
    TOXVirtualBitmap& operator=(const TOXVirtualBitmap&) = delete;

    void SetWidth(int w);
    void SetHeight(int h);
    void SetBitCount(int bits);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitCount() const { return bits_; }
    int TileWidth() const { return tileW_; }
    int TileHeight() const { return tileH_; }
    bool Allocated() const { return base_ != nullptr; }

    // Allocates the tiled storage (1, 8 or 24 bits); false when the file or
    // mapping cannot be had. The content is lost.
    bool AllocateBits(int width, int height, int bits);
    void FreeBits();

    // One pixel: a 0/1 byte (1 bit), a byte (8 bits) or 3 bytes blue, green,
    // red (24 bits). Points outside the image are refused (false).
    bool GetPixel(int x, int y, std::uint8_t* out) const;
    bool SetPixel(int x, int y, const std::uint8_t* value);

    // A bitmap of the region (clipped to the image), lent until ReleaseBitmap
    // writes it back; null for an empty region or an unallocated image.
    TBitmap* GetBitmap(int x, int y, int height, int width);
    void ReleaseBitmap(TBitmap* bitmap);
    // Writes a bitmap (same depth) into the region, clipped to both.
    void CopyFromBitmap(const TBitmap& bitmap, int x, int y, int width, int height);
    // Calls fn(x, y, pixel) for every pixel of the region, tile by tile; for
    // 1 bit the pixel is a byte holding the bit, written back when changed.
    void ApplyFunction(int x, int y, int width, int height, const std::function<void(int, int, std::uint8_t*)>& fn);
    // Draws the region scaled onto the destination rectangle, tile by tile,
    // each tile placed from its scaled start and end so that no seams appear.
    void RenderTo(TCanvas& canvas, int regionX, int regionY, int regionW, int regionH, int destX, int destY, int destW,
                  int destH);

private:
    std::uint8_t* TileAddress(int tx, int ty) const;
    // Visits the tiles a region touches: fn(tileX, tileY, x0, y0, x1, y1) with the part in image coordinates.
    void WalkTiles(int x, int y, int w, int h, const std::function<void(int, int, int, int, int, int)>& fn) const;
    void ReadRegion(int x, int y, TBitmap& out) const;
    void WriteRegion(const TBitmap& in, int sx, int sy, int x, int y, int w, int h);

    TOXVirtualLocation location_;
    std::string directory_;
    std::string fileName_;
    int fd_ = -1;
    int width_ = 0, height_ = 0, bits_ = 0;
    int tileW_ = 512, tileH_ = 512;
    int tilesAcross_ = 0, tilesDown_ = 0;
    int tileRowLen_ = 0;
    std::uint64_t total_ = 0;
    std::uint8_t* base_ = nullptr;
    struct LentRegion {
        std::unique_ptr<TBitmap> bitmap;
        int x, y;
    };
    std::vector<LentRegion> lent_;
};

// Creates an empty temporary file named "ornel…" in `directory` (or the
// system's temporary directory); returns the descriptor (−1 on failure).
int OXCreateTempFile(const std::string& directory, std::string& name);

}  // namespace ornel
ORNEL_PUBLIC_END
