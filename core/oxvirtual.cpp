// Virtual bitmaps: slots in a mapped temporary file, and tiled storage.
#include "core/oxvirtual.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/oxcore.h"
#include "host/limits.h"

namespace ornel {

// Makes a unique file from the template "ornelXXXXXX" in `directory`, or in TMPDIR, or in /tmp
// when both are empty, and returns its descriptor or a negative value. `name` is written only on
// success. O_CLOEXEC keeps the descriptor from passing to programs started with exec.
int OXCreateTempFile(const std::string& directory, std::string& name) {
    std::string dir = directory;
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        dir = (t && *t) ? t : "/tmp";
    }
    // `dir` cannot be empty here: each fallback above is a non-empty string, so back() is defined.
    if (dir.back() != '/') dir += '/';
    std::string tmpl = dir + "ornelXXXXXX";
    // mkostemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the
    // template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) name = buf.data();
    return fd;
}

namespace {
// Stores `v` little-endian, lowest byte first, as the header fields expect.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// Reads a little-endian 32-bit value; p[3] is widened first so that shifting it by 24 cannot
// overflow int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
}  // namespace

// ---- TOXVirtualDIBList ------------------------------------------------------------------

TOXVirtualDIBList::TOXVirtualDIBList(const std::string& directory) : directory_(directory) { OpenFile(); }

TOXVirtualDIBList::~TOXVirtualDIBList() { FreeBits(); }

// Creates the backing file and reserves the first kSlotAlign bytes. On a failed Grow the
// descriptor stays open but false is returned.
bool TOXVirtualDIBList::OpenFile() {
    fd_ = OXCreateTempFile(directory_, fileName_);
    if (fd_ < 0) return false;
    fileSize_ = 0;
    if (!Grow(kSlotAlign)) return false;
    return true;
}

// Only ever enlarges the file: a size at or below fileSize_ succeeds without work. Sizes that
// off_t cannot hold are refused.
bool TOXVirtualDIBList::Grow(std::uint64_t newSize) {
    if (fd_ < 0) return false;
    if (newSize <= fileSize_) return true;
    if (newSize > std::uint64_t(std::numeric_limits<off_t>::max())) return false;
    // Reserve the blocks now: a full disk fails here, not with a fault on first touch.
    if (::posix_fallocate(fd_, off_t(fileSize_), off_t(newSize - fileSize_)) != 0) return false;
    fileSize_ = newSize;
    return true;
}

// Bytes one image takes in the file: the pixel rows plus the 48-byte header, rounded up to a
// multiple of kSlotAlign. With an alignment of 4096, 30048 data bytes take a 32768-byte slot. The
// int32 limit exists because dataSize and slotSize are stored as int; bad sizes or depths give −1.
std::int64_t TOXVirtualDIBList::SlotSize(int width, int height, int bits) {
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 32) return -1;
    const std::int64_t data = _BitmapRowLen(width, bits) * height + 48;
    if (data > std::numeric_limits<std::int32_t>::max()) return -1;
    return (data + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
}

// A 40-byte DIB info header (size 40, width, positive height, one plane, bit count), then two
// 4-byte colour entries. The positive height means rows are stored bottom-up, which is why every
// copy below flips the row index.
void TOXVirtualDIBList::WriteHeader(std::uint8_t* p, int width, int height, int bits) {
    std::memset(p, 0, 48);
    Put32(p, 40);
    Put32(p + 4, std::uint32_t(width));
    Put32(p + 8, std::uint32_t(height));
    p[12] = 1;
    p[14] = std::uint8_t(bits);
    p[44] = p[45] = p[46] = 255;  // colour 1 white, colour 0 black
}

// Appends a slot at used_ and maps it. Returns null for bad sizes, no file, overflow, a failed
// grow or a failed mapping.
TOXVirtualImage TOXVirtualDIBList::AddBlankImage(int width, int height, int bits) {
    const std::int64_t slot = SlotSize(width, height, bits);
    if (slot < 0 || fd_ < 0) return nullptr;
    // growth_ only rises, and only when a slot outgrows it; it then becomes this slot plus the
    // previous one. For example, with growth_ 8192 and a last slot of 8192, a 16384-byte slot
    // makes growth_ 24576.
    if (growth_ < std::uint64_t(slot)) growth_ = std::uint64_t(slot) + lastSlot_;
    lastSlot_ = std::uint64_t(slot);
    if (used_ > std::numeric_limits<std::uint64_t>::max() - std::uint64_t(slot)) return nullptr;
    // The file grows by at least growth_, or by enough for this slot if that is larger.
    if (used_ + std::uint64_t(slot) > fileSize_) {
        std::uint64_t target = fileSize_ + growth_;
        if (target < used_ + std::uint64_t(slot)) target = used_ + std::uint64_t(slot);
        if (!Grow(target)) return nullptr;
    }
    auto info = std::make_unique<TOXVirtualImageInfo>();
    info->offset = used_;
    info->dataSize = int(_BitmapRowLen(width, bits) * height + 48);
    info->slotSize = int(slot);
    TOXVirtualImage img = info.get();
    // On a failed mapping the info is destroyed and used_ is left alone, so the next image reuses
    // the same offset.
    if (!MapImage(img)) return nullptr;
    used_ += std::uint64_t(slot);
    images_.push_back(std::move(info));
    WriteHeader(img->view, width, height, bits);
    return img;
}

// Keeps at most kMappedLimit slots mapped, in least-recently-used order (front oldest). A hit
// moves the image to the back. Pointers from earlier calls (GetImageBits, GetImageInfoHeader) into
// an image's view stop being valid once enough other images are mapped to evict it.
bool TOXVirtualDIBList::MapImage(TOXVirtualImage image) {
    if (!image || fd_ < 0) return false;
    auto it = std::find(mapped_.begin(), mapped_.end(), image);
    if (it != mapped_.end()) {
        mapped_.splice(mapped_.end(), mapped_, it);  // most recently used
        return true;
    }
    while (int(mapped_.size()) + 1 > kMappedLimit) DiscardOne();
    void* v =
        ::mmap(nullptr, std::size_t(image->slotSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(image->offset));
    if (v == MAP_FAILED) return false;
    image->view = static_cast<std::uint8_t*>(v);
    mapped_.push_back(image);
    return true;
}

// Unmaps one slot and takes it off the LRU list; an image that is not mapped is left as it is.
void TOXVirtualDIBList::Unmap(TOXVirtualImage image) {
    if (!image || !image->view) return;
    ::munmap(image->view, std::size_t(image->slotSize));
    image->view = nullptr;
    mapped_.remove(image);
}

// Evicts the least recently used mapping.
void TOXVirtualDIBList::DiscardOne() {
    if (!mapped_.empty()) Unmap(mapped_.front());
}

void TOXVirtualDIBList::DiscardAll() {
    while (!mapped_.empty()) DiscardOne();
}

TOXVirtualImage TOXVirtualDIBList::AddBitmap(const TBitmap& bitmap) {
    return AddBitmapRect(bitmap, 0, 0, bitmap.Width(), bitmap.Height());
}

// Copies a clipped rectangle into a new slot. For example, x −10 and width 50 on a bitmap 30
// pixels wide give columns 0..30. An empty rectangle after clipping makes SlotSize fail, so the
// result is null.
TOXVirtualImage TOXVirtualDIBList::AddBitmapRect(const TBitmap& bitmap, int x, int y, int width, int height) {
    // The rectangle is clipped to the bitmap.
    const int x1 = std::clamp(x, 0, bitmap.Width()), y1 = std::clamp(y, 0, bitmap.Height());
    const int x2 = std::clamp(x + std::max(width, 0), x1, bitmap.Width());
    const int y2 = std::clamp(y + std::max(height, 0), y1, bitmap.Height());
    const int bits = bitmap.BitsPerPixel();
    TOXVirtualImage img = AddBlankImage(x2 - x1, y2 - y1, bits);
    if (!img) return nullptr;
    const std::int64_t rowLen = _BitmapRowLen(x2 - x1, bits);
    std::uint8_t* rows = img->view + 48;
    for (int r = 0; r < y2 - y1; ++r) {
        // Source row r goes to slot row (height − 1 − r), matching the bottom-up header.
        std::uint8_t* d = rows + std::size_t(y2 - y1 - 1 - r) * std::size_t(rowLen);
        const std::uint8_t* s = bitmap.ScanLine(y1 + r);
        // Whole-byte depths copy the row slice at once. 1- and 4-bit pixels need not start on a
        // byte boundary, so they go bit by bit.
        if (bits % 8 == 0)
            std::memcpy(d, s + std::size_t(x1) * std::size_t(bits / 8), std::size_t(x2 - x1) * std::size_t(bits / 8));
        else
            for (int i = 0; i < x2 - x1; ++i) {
                // Sub-byte depths: copy pixel by pixel (most significant bits first).
                const int sx = (x1 + i) * bits, dx = i * bits;
                for (int b = 0; b < bits; ++b) {
                    const int sb = sx + b, db = dx + b;
                    // Bit index sb counts from the most significant bit of each byte: bit 0 is
                    // 0x80 of byte 0.
                    const bool on = (s[sb >> 3] >> (7 - (sb & 7))) & 1;
                    if (on)
                        d[db >> 3] |= std::uint8_t(0x80 >> (db & 7));
                    else
                        d[db >> 3] &= std::uint8_t(~(0x80 >> (db & 7)));
                }
            }
    }
    return img;
}

// A lent bitmap wins over the slot, because it may hold changes not yet written back. Otherwise
// the width is read from header offset 4; 0 when the slot cannot be mapped.
int TOXVirtualDIBList::GetImageWidth(TOXVirtualImage image) {
    for (const Lent& l : lent_)
        if (l.image == image) return l.bitmap->Width();
    return MapImage(image) ? int(U32(image->view + 4)) : 0;
}

// Same as GetImageWidth, with the height from header offset 8.
int TOXVirtualDIBList::GetImageHeight(TOXVirtualImage image) {
    for (const Lent& l : lent_)
        if (l.image == image) return l.bitmap->Height();
    return MapImage(image) ? int(U32(image->view + 8)) : 0;
}

// Same again, with the bit count from header byte 14.
int TOXVirtualDIBList::GetImageBitCount(TOXVirtualImage image) {
    for (const Lent& l : lent_)
        if (l.image == image) return l.bitmap->BitsPerPixel();
    return MapImage(image) ? image->view[14] : 0;
}

// The pixel data starts right after the 48-byte header.
std::uint8_t* TOXVirtualDIBList::GetImageBits(TOXVirtualImage image) {
    for (const Lent& l : lent_)
        if (l.image == image) return l.bitmap->Bits();
    return MapImage(image) ? image->view + 48 : nullptr;
}

// For a lent image the header is rebuilt in the single headerBuffer_, so the next such call
// overwrites what an earlier one returned.
std::uint8_t* TOXVirtualDIBList::GetImageInfoHeader(TOXVirtualImage image) {
    for (const Lent& l : lent_)
        if (l.image == image) {
            WriteHeader(headerBuffer_, l.bitmap->Width(), l.bitmap->Height(), l.bitmap->BitsPerPixel());
            return headerBuffer_;
        }
    return MapImage(image) ? image->view : nullptr;
}

// Fills `bitmap` from the slot, flipping bottom-up rows to top-down. 1 and 24 bits map directly
// and other depths go through _Bitcount2Pixelformat. A depth it cannot express (pfCustom) fails
// before the bitmap is touched.
bool TOXVirtualDIBList::CopyToBitmap(TOXVirtualImage image, TBitmap& bitmap) {
    if (!MapImage(image)) return false;
    const int w = int(U32(image->view + 4)), h = int(U32(image->view + 8)), bits = image->view[14];
    const TPixelFormat pf = bits == 1 ? pf1bit : bits == 24 ? pf24bit : _Bitcount2Pixelformat(bits);
    if (pf == pfCustom) return false;
    bitmap.Allocate(w, h, pf);
    const std::int64_t rowLen = _BitmapRowLen(w, bits);
    for (int r = 0; r < h; ++r)
        std::memcpy(bitmap.ScanLine(r), image->view + 48 + std::size_t(h - 1 - r) * std::size_t(rowLen),
                    std::size_t(rowLen));
    return true;
}

// Writes `bitmap` back into the image's slot. When its size or depth differs from the header, the
// image moves to a fresh slot at used_. The old slot's bytes are not reclaimed until every image
// is deleted.
bool TOXVirtualDIBList::CopyFromBitmap(TOXVirtualImage image, const TBitmap& bitmap) {
    if (!MapImage(image)) return false;
    const int w = bitmap.Width(), h = bitmap.Height(), bits = bitmap.BitsPerPixel();
    if (w != int(U32(image->view + 4)) || h != int(U32(image->view + 8)) || bits != image->view[14]) {
        // A new slot at the end of the file; the old one stays unused.
        const std::int64_t slot = SlotSize(w, h, bits);
        if (slot < 0) return false;
        // The same growth rule as AddBlankImage: at least growth_, or enough for the new slot.
        if (used_ + std::uint64_t(slot) > fileSize_ &&
            !Grow(std::max(fileSize_ + growth_, used_ + std::uint64_t(slot))))
            return false;
        // The old view covers the old offset, so it is unmapped before offset and slotSize change;
        // MapImage then maps the new range.
        Unmap(image);
        image->offset = used_;
        image->slotSize = int(slot);
        image->dataSize = int(_BitmapRowLen(w, bits) * h + 48);
        used_ += std::uint64_t(slot);
        if (!MapImage(image)) return false;
        WriteHeader(image->view, w, h, bits);
    }
    const std::int64_t rowLen = _BitmapRowLen(w, bits);
    for (int r = 0; r < h; ++r)
        std::memcpy(image->view + 48 + std::size_t(h - 1 - r) * std::size_t(rowLen), bitmap.ScanLine(r),
                    std::size_t(rowLen));
    return true;
}

// Lends a top-down copy of the image. Asking again for an image already lent returns the same
// TBitmap and raises its count, so every GetBitmap needs its own ReleaseBitmap.
TBitmap* TOXVirtualDIBList::GetBitmap(TOXVirtualImage image) {
    for (Lent& l : lent_)
        if (l.image == image) {
            ++l.count;
            return l.bitmap.get();
        }
    auto b = std::make_unique<TBitmap>();
    if (!CopyToBitmap(image, *b)) return nullptr;
    image->checkedOut = true;
    lent_.push_back({image, std::move(b), 1});
    return lent_.back().bitmap.get();
}

// Each release with `changed` writes the bitmap back, even while other holders remain. The loan
// and checkedOut end when the count reaches zero. A pointer that was not lent is ignored.
void TOXVirtualDIBList::ReleaseBitmap(TBitmap* bitmap, bool changed) {
    for (auto it = lent_.begin(); it != lent_.end(); ++it)
        if (it->bitmap.get() == bitmap) {
            if (changed) CopyFromBitmap(it->image, *it->bitmap);
            if (--it->count == 0) {
                it->image->checkedOut = false;
                lent_.erase(it);
            }
            return;
        }
}

// Releases one reference of the loan held for `image`, if any.
void TOXVirtualDIBList::ReleaseBitmapByImage(TOXVirtualImage image, bool changed) {
    for (const Lent& l : lent_)
        if (l.image == image) {
            ReleaseBitmap(l.bitmap.get(), changed);
            return;
        }
}

// Decodes the whole image, crops `source` (Right and Bottom exclusive, clamped to the image),
// converts the crop to 24 bits pixel by pixel, and stretches it onto `dest`. An empty crop draws
// nothing.
void TOXVirtualDIBList::RenderTo(TOXVirtualImage image, TCanvas& canvas, const TRect& dest, const TRect& source) {
    TBitmap whole;
    if (!CopyToBitmap(image, whole)) return;
    TBitmap part;
    const int x1 = std::clamp(source.Left, 0, whole.Width()), y1 = std::clamp(source.Top, 0, whole.Height());
    const int x2 = std::clamp(source.Right, x1, whole.Width()), y2 = std::clamp(source.Bottom, y1, whole.Height());
    if (x2 <= x1 || y2 <= y1) return;
    part.Allocate(x2 - x1, y2 - y1, pf24bit);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) part.SetPixel(x - x1, y - y1, whole.GetPixel(x, y));
    canvas.StretchDraw(dest, part);
}

// Forgets the image: its loans are dropped without writing back, its mapping is undone and its
// info is freed. Unknown handles are ignored.
void TOXVirtualDIBList::Delete(TOXVirtualImage image) {
    auto it = std::find_if(images_.begin(), images_.end(), [&](const auto& p) { return p.get() == image; });
    if (it == images_.end()) return;
    lent_.erase(std::remove_if(lent_.begin(), lent_.end(), [&](const Lent& l) { return l.image == image; }),
                lent_.end());
    Unmap(image);
    images_.erase(it);
    // used_ only ever advances, so the space is reset only once no image is left. If ftruncate
    // fails, fileSize_ keeps the larger true size.
    if (images_.empty() && fd_ >= 0) {
        // The last image gone: the file shrinks back to one growth step.
        if (::ftruncate(fd_, off_t(growth_)) == 0) fileSize_ = growth_;
        used_ = 0;
    }
}

// Reserves room for `count` more slots of this size beyond the current file size, not beyond
// used_. For example, a 8192-byte slot with count 3 grows the file by 24576 bytes.
bool TOXVirtualDIBList::PrepareSpaceFor(int width, int height, int bits, int count) {
    const std::int64_t slot = SlotSize(width, height, bits);
    if (slot < 0 || count <= 0) return false;
    const std::uint64_t add = std::uint64_t(slot) * std::uint64_t(count);
    // The division check catches a multiplication that wrapped around, and the second test catches
    // fileSize_ + add overflowing.
    if (add / std::uint64_t(count) != std::uint64_t(slot) ||
        fileSize_ > std::numeric_limits<std::uint64_t>::max() - add)
        return false;
    return Grow(fileSize_ + add);
}

// Loans go first and all mappings are undone while the image infos still exist, since Unmap goes
// through them. Only then is the file closed and unlinked.
void TOXVirtualDIBList::FreeBits() {
    lent_.clear();
    DiscardAll();
    images_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(fileName_.c_str());
        fd_ = -1;
    }
    used_ = 0;
    fileSize_ = 0;
}

// ---- TOXVirtualBitmap -------------------------------------------------------------------

TOXVirtualBitmap::TOXVirtualBitmap(TOXVirtualLocation location, const std::string& directory)
    : location_(location), directory_(directory) {}

TOXVirtualBitmap::~TOXVirtualBitmap() { FreeBits(); }

// Storage is rebuilt as soon as width, height and depth are all non-zero. Any later change
// rebuilds it again and drops the old pixels.
void TOXVirtualBitmap::SetWidth(int w) {
    width_ = w;
    if (width_ && height_ && bits_) AllocateBits(width_, height_, bits_);
}
void TOXVirtualBitmap::SetHeight(int h) {
    height_ = h;
    if (width_ && height_ && bits_) AllocateBits(width_, height_, bits_);
}
void TOXVirtualBitmap::SetBitCount(int bits) {
    bits_ = bits;
    if (width_ && height_ && bits_) AllocateBits(width_, height_, bits_);
}

// Lays the image out as fixed-size tiles, each tileH_ rows of tileRowLen_ bytes, stored tile after
// tile, left to right and then top to bottom. Edge tiles are stored at full size. For example,
// 1000 × 600 at 8 bits gives 4 × 3 = 12 tiles of 256 × 256.
bool TOXVirtualBitmap::AllocateBits(int width, int height, int bits) {
    FreeBits();
    width_ = width;
    height_ = height;
    bits_ = bits;
    // Any depth except 1, 8 or 24 is refused, but the requested dimensions are still recorded.
    if (width <= 0 || height <= 0 || (bits != 1 && bits != 8 && bits != 24)) return false;
    if (bits == 1)
        tileW_ = 1024, tileH_ = 512;
    else if (bits == 8)
        tileW_ = 256, tileH_ = 256;
    else
        tileW_ = 512, tileH_ = 512;
    tilesAcross_ = (width + tileW_ - 1) / tileW_;
    tilesDown_ = (height + tileH_ - 1) / tileH_;
    tileRowLen_ = int(_BitmapRowLen(tileW_, bits));
    total_ =
        std::uint64_t(tileRowLen_) * std::uint64_t(tileH_) * std::uint64_t(tilesAcross_) * std::uint64_t(tilesDown_);
    void* v = MAP_FAILED;
    if (location_ == oxlTempFile) {
        fd_ = OXCreateTempFile(directory_, fileName_);
        if (fd_ < 0) return false;
        // Blocks are reserved before mapping, so a full disk is reported here and does not surface
        // when a page is first touched.
        if (::posix_fallocate(fd_, 0, off_t(total_)) != 0) {
            FreeBits();
            return false;
        }
        v = ::mmap(nullptr, std::size_t(total_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    } else {
        // Memory-only storage: private anonymous pages, zero-filled and committed lazily because
        // of MAP_NORESERVE.
        v = ::mmap(nullptr, std::size_t(total_), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    }
    if (v == MAP_FAILED) {
        FreeBits();
        width_ = width, height_ = height, bits_ = bits;
        return false;
    }
    base_ = static_cast<std::uint8_t*>(v);
    return true;
}

// Every outstanding loan is written back, while base_ is still mapped, before the storage goes.
// ReleaseBitmap erases from lent_, so the loop always takes the last entry.
void TOXVirtualBitmap::FreeBits() {
    while (!lent_.empty()) ReleaseBitmap(lent_.back().bitmap.get());
    if (base_) ::munmap(base_, std::size_t(total_));
    base_ = nullptr;
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(fileName_.c_str());
        fd_ = -1;
    }
    total_ = 0;
}

// The start of tile (tx, ty). For example, with 4 tiles across, tile (1, 2) is the 9th tile (index
// 1 + 2 × 4), at 9 tile sizes from base_.
std::uint8_t* TOXVirtualBitmap::TileAddress(int tx, int ty) const {
    return base_ + (std::uint64_t(tx) + std::uint64_t(ty) * std::uint64_t(tilesAcross_)) * std::uint64_t(tileRowLen_) *
                       std::uint64_t(tileH_);
}

// Copies bits/8 bytes to `out`, or one byte holding 0 or 1 at 1 bit. For example, (300, 10) at 8
// bits is tile (0? no) (1, 0), column 44, row 10 of that tile. Out-of-range points or missing
// storage give false.
bool TOXVirtualBitmap::GetPixel(int x, int y, std::uint8_t* out) const {
    if (!base_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const std::uint8_t* row = TileAddress(x / tileW_, y / tileH_) + std::size_t(y % tileH_) * std::size_t(tileRowLen_);
    const int tx = x % tileW_;
    if (bits_ == 1)
        out[0] = (row[tx >> 3] >> (7 - (tx & 7))) & 1;
    else
        std::memcpy(out, row + std::size_t(tx) * std::size_t(bits_ / 8), std::size_t(bits_ / 8));
    return true;
}

bool TOXVirtualBitmap::SetPixel(int x, int y, const std::uint8_t* value) {
    if (!base_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    std::uint8_t* row = TileAddress(x / tileW_, y / tileH_) + std::size_t(y % tileH_) * std::size_t(tileRowLen_);
    const int tx = x % tileW_;
    if (bits_ == 1) {
        const std::uint8_t m = std::uint8_t(0x80 >> (tx & 7));
        if (value[0])
            row[tx >> 3] |= m;
        else
            row[tx >> 3] &= std::uint8_t(~m);
    } else {
        std::memcpy(row + std::size_t(tx) * std::size_t(bits_ / 8), value, std::size_t(bits_ / 8));
    }
    return true;
}

// Clips the region to the image and calls `fn` once per tile it touches, passing the tile indices
// and the absolute, half-open part [ax, bx) × [ay, by) inside that tile. For example, x 200 and w
// 100 with 256-wide tiles give two calls: 200..256 in tile 0 and 256..300 in tile 1. x + w is
// summed in 64 bits so it cannot overflow.
void TOXVirtualBitmap::WalkTiles(int x, int y, int w, int h,
                                 const std::function<void(int, int, int, int, int, int)>& fn) const {
    // Clip the region to the image.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<std::int64_t>(std::int64_t(x) + w, width_),
              y1 = std::min<std::int64_t>(std::int64_t(y) + h, height_);
    if (!base_ || x1 <= x0 || y1 <= y0) return;
    for (int ty = y0 / tileH_; ty <= (y1 - 1) / tileH_; ++ty)
        for (int tx = x0 / tileW_; tx <= (x1 - 1) / tileW_; ++tx)
            fn(tx, ty, std::max(x0, tx * tileW_), std::max(y0, ty * tileH_), std::min(x1, (tx + 1) * tileW_),
               std::min(y1, (ty + 1) * tileH_));
}

namespace {
// Copies `n` bits between bit offsets counted from each byte's most significant bit, setting or
// clearing each destination bit.
void CopyBits(std::uint8_t* d, int dbit, const std::uint8_t* s, int sbit, int n) {
    for (int i = 0; i < n; ++i) {
        const int a = sbit + i, b = dbit + i;
        if ((s[a >> 3] >> (7 - (a & 7))) & 1)
            d[b >> 3] |= std::uint8_t(0x80 >> (b & 7));
        else
            d[b >> 3] &= std::uint8_t(~(0x80 >> (b & 7)));
    }
}
}  // namespace

// Fills `out`, taken as the region starting at (x, y) with out's size. Pixel (ax, r) lands at (ax
// − x, r − y) of `out`; parts of `out` that fall outside the image are left untouched.
void TOXVirtualBitmap::ReadRegion(int x, int y, TBitmap& out) const {
    const int bpp = bits_ / 8;
    WalkTiles(x, y, out.Width(), out.Height(), [&](int tx, int ty, int ax, int ay, int bx, int by) {
        for (int r = ay; r < by; ++r) {
            const std::uint8_t* s = TileAddress(tx, ty) + std::size_t(r - ty * tileH_) * std::size_t(tileRowLen_);
            std::uint8_t* d = out.ScanLine(r - y);
            if (bits_ == 1)
                CopyBits(d, ax - x, s, ax - tx * tileW_, bx - ax);
            else
                std::memcpy(d + std::size_t(ax - x) * bpp, s + std::size_t(ax - tx * tileW_) * bpp,
                            std::size_t(bx - ax) * bpp);
        }
    });
}

// Copies the w × h region at (x, y) from `in`, starting at source pixel (sx, sy). The source must
// cover every row and column that survives clipping.
void TOXVirtualBitmap::WriteRegion(const TBitmap& in, int sx, int sy, int x, int y, int w, int h) {
    const int bpp = bits_ / 8;
    WalkTiles(x, y, w, h, [&](int tx, int ty, int ax, int ay, int bx, int by) {
        for (int r = ay; r < by; ++r) {
            std::uint8_t* d = TileAddress(tx, ty) + std::size_t(r - ty * tileH_) * std::size_t(tileRowLen_);
            const std::uint8_t* s = in.ScanLine(sy + r - y);
            if (bits_ == 1)
                CopyBits(d, ax - tx * tileW_, s, sx + ax - x, bx - ax);
            else
                std::memcpy(d + std::size_t(ax - tx * tileW_) * bpp, s + std::size_t(sx + ax - x) * bpp,
                            std::size_t(bx - ax) * bpp);
        }
    });
}

// Lends a copy of the clipped rectangle, taken in the storage's depth. Its clipped origin is kept
// so that ReleaseBitmap writes it back to the same place; an empty clip gives null.
TBitmap* TOXVirtualBitmap::GetBitmap(int x, int y, int height, int width) {
    if (!base_) return nullptr;
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = int(std::clamp<std::int64_t>(std::int64_t(x) + width, x0, width_));
    const int y1 = int(std::clamp<std::int64_t>(std::int64_t(y) + height, y0, height_));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    auto b = std::make_unique<TBitmap>(x1 - x0, y1 - y0, bits_ == 1 ? pf1bit : bits_ == 8 ? pf8bit : pf24bit);
    ReadRegion(x0, y0, *b);
    lent_.push_back({std::move(b), x0, y0});
    return lent_.back().bitmap.get();
}

// Write-back is unconditional, so every lent bitmap is copied back on release whether or not it
// changed.
void TOXVirtualBitmap::ReleaseBitmap(TBitmap* bitmap) {
    for (auto it = lent_.begin(); it != lent_.end(); ++it)
        if (it->bitmap.get() == bitmap) {
            // A lent bitmap whose depth was changed is brought back to the storage's depth first.
            const TPixelFormat pf = bits_ == 1 ? pf1bit : bits_ == 8 ? pf8bit : pf24bit;
            if (bitmap->PixelFormat() != pf) bitmap->SetPixelFormat(pf);
            if (base_) WriteRegion(*bitmap, 0, 0, it->x, it->y, bitmap->Width(), bitmap->Height());
            lent_.erase(it);
            return;
        }
}

// A depth mismatch is ignored without copying. Negative targets shift the source start instead: x
// −5 with width 20 copies source columns 5..20 to columns 0..15.
void TOXVirtualBitmap::CopyFromBitmap(const TBitmap& bitmap, int x, int y, int width, int height) {
    if (!base_ || bitmap.BitsPerPixel() != bits_) return;
    // Clip to the bitmap first, then (in the walk) to the image.
    width = std::min(width, bitmap.Width());
    height = std::min(height, bitmap.Height());
    int sx = 0, sy = 0;
    if (x < 0) sx = -x, width += x, x = 0;
    if (y < 0) sy = -y, height += y, y = 0;
    if (width <= 0 || height <= 0) return;
    WriteRegion(bitmap, sx, sy, x, y, width, height);
}

// For 8 and 24 bits `fn` gets a pointer into the stored pixel and may change it in place. For 1
// bit it gets a copy of the bit, which is written back through SetPixel only if `fn` changed it.
// Coordinates passed are absolute image positions.
void TOXVirtualBitmap::ApplyFunction(int x, int y, int width, int height,
                                     const std::function<void(int, int, std::uint8_t*)>& fn) {
    const int bpp = bits_ / 8;
    WalkTiles(x, y, width, height, [&](int tx, int ty, int ax, int ay, int bx, int by) {
        for (int r = ay; r < by; ++r) {
            std::uint8_t* row = TileAddress(tx, ty) + std::size_t(r - ty * tileH_) * std::size_t(tileRowLen_);
            for (int c = ax; c < bx; ++c) {
                const int ix = c - tx * tileW_;
                if (bits_ == 1) {
                    std::uint8_t v = (row[ix >> 3] >> (7 - (ix & 7))) & 1;
                    const std::uint8_t before = v;
                    fn(c, r, &v);
                    if (v != before) SetPixel(c, r, &v);
                } else {
                    fn(c, r, row + std::size_t(ix) * bpp);
                }
            }
        }
    });
}

// Draws the region scaled onto the destination tile by tile, reading each tile's clipped part into
// a temporary bitmap. For example, region width 1000 onto 500 pixels gives sx 0.5, and the tile
// part 256..512 lands on dest offsets 128..256. A part that scales to zero width or height is
// skipped.
void TOXVirtualBitmap::RenderTo(TCanvas& canvas, int regionX, int regionY, int regionW, int regionH, int destX,
                                int destY, int destW, int destH) {
    if (regionW <= 0 || regionH <= 0 || destW <= 0 || destH <= 0) return;
    const double sx = double(destW) / regionW, sy = double(destH) / regionH;
    WalkTiles(regionX, regionY, regionW, regionH, [&](int, int, int ax, int ay, int bx, int by) {
        TBitmap part(bx - ax, by - ay, bits_ == 1 ? pf1bit : bits_ == 8 ? pf8bit : pf24bit);
        ReadRegion(ax, ay, part);
        // Each tile's edges come from the scaled start and end of its part, so
        // neighbouring tiles meet exactly.
        const int dx0 = destX + int(std::floor((ax - regionX) * sx)),
                  dx1 = destX + int(std::floor((bx - regionX) * sx));
        const int dy0 = destY + int(std::floor((ay - regionY) * sy)),
                  dy1 = destY + int(std::floor((by - regionY) * sy));
        if (dx1 > dx0 && dy1 > dy0) canvas.StretchDraw(Rect(dx0, dy0, dx1, dy1), part);
    });
}

}  // namespace ornel
