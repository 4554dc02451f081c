/*
 * Reads and writes entries of the desktop thumbnail cache. Each public call first stats the source
 * file, then builds the entry path from the cache root, a size folder and the MD5 of the file's
 * URI. Lookups go through Fresh, which decodes the PNG in memory with libpng and accepts it only
 * when its text chunks name the same URI and modification time. Stores go through WriteEntry,
 * which encodes the PNG into a buffer and moves it into place through a temporary file. Failure
 * entries use the same two paths with a one-pixel image and no bitmap to fill, and root_ is the
 * only state the methods share.
 */
#include "io/oxthumbcache.h"

#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ornel/version.h"

namespace ornel {
namespace {

// ---- MD5 (RFC 1321) -------------------------------------------------------------------------

struct Md5 {
    // Chaining state that every 64-byte block is folded into; its four words, written low byte
    // first, make the 16-byte digest.
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    // c always comes from R and lies between 4 and 23, so neither shift reaches 32.
    static std::uint32_t Rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    // Folds one block at p into h. The caller does the padding, so p must always hold a full 64
    // bytes.
    void Block(const std::uint8_t* p) {
        static const std::uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        // Left-rotation amount for each of the 64 steps: four values, repeated through each
        // 16-step round.
        static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        std::uint32_t m[16];
        // The block is read as sixteen little-endian words, so bytes 01 02 03 04 at the start give
        // m[0] = 0x04030201.
        for (int i = 0; i < 16; ++i)
            m[i] = std::uint32_t(p[i * 4]) | std::uint32_t(p[i * 4 + 1]) << 8 | std::uint32_t(p[i * 4 + 2]) << 16 |
                   std::uint32_t(p[i * 4 + 3]) << 24;
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // Sixty-four steps in four rounds of sixteen; each round has its own mixing function f and
        // its own order g for visiting the message words.
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The registers rotate one place per step: only b takes the new value, and the old d
            // moves to a.
            const std::uint32_t t = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + K[i] + m[g], R[i]);
            a = t;
        }
        // The block's result is added to the state rather than replacing it, which chains each
        // block to those before it.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
};

// ---- PNG in memory ----------------------------------------------------------------------------

struct PngJump {
    std::jmp_buf jump;
};

// libpng's error callback must not return, so it jumps back to the setjmp in Fresh or WriteEntry,
// which then cleans up and returns false.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are ignored, so an entry that is slightly odd but still readable is used.
void PngWarning(png_structp, png_const_charp) {}

// Read cursor over a PNG already loaded into memory; pos never passes size.
struct MemReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadMem(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // Written as size - pos so the test cannot wrap around. A request past the end of a truncated
    // file raises a libpng error, which unwinds to Fresh's setjmp instead of reading beyond data.
    if (n > r->size - r->pos) png_error(png, "short");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// Appends each piece libpng produces to the vector; the flush callback does nothing because
// nothing reaches disk until encoding has ended.
void WriteVec(png_structp png, png_bytep data, png_size_t n) {
    auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), data, data + n);
}
void FlushVec(png_structp) {}

// Loads a regular file of at most limit bytes. O_NONBLOCK keeps open from waiting on a FIFO, and
// the S_ISREG test then rejects it. A read that stops early leaves out shortened to what arrived
// and still returns true; the PNG reader then meets the end of data.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > limit) {
        ::close(fd);
        return false;
    }
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

// Creates each prefix of dir in turn with mode 0700; for "/a/b" it tries "" (skipped), "/a" and
// "/a/b". A folder that already exists is not an error, and the final stat catches a last
// component that exists as a plain file.
bool MakeDirs(const std::string& dir) {
    std::string path;
    std::size_t start = 0;
    while (start <= dir.size()) {
        const std::size_t slash = dir.find('/', start);
        const std::size_t end = slash == std::string::npos ? dir.size() : slash;
        path = dir.substr(0, end);
        if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Indexed by TOXThumbSize, so this list must stay in the enum's order.
const char* const kFolders[] = {"normal", "large", "x-large", "xx-large"};

}  // namespace

// Hashes whole 64-byte blocks straight from the input, then pads the remainder in tail: a 0x80
// byte, zeros, and the length in bits as a little-endian 64-bit value in the last 8 bytes.
std::string OXMD5Hex(const std::string& data) {
    Md5 md;
    const std::size_t n = data.size();
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) md.Block(p + i);
    std::uint8_t tail[128] = {};
    const std::size_t rest = n - i;
    std::memcpy(tail, p + i, rest);
    tail[rest] = 0x80;
    // The padding fits one block when the remainder plus 9 bytes fits in 64: a 50-byte remainder
    // gives 59 and one block, a 56-byte remainder gives 65 and two.
    const std::size_t tailLen = rest + 1 + 8 <= 64 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(n) * 8;
    for (int b = 0; b < 8; ++b) tail[tailLen - 8 + b] = std::uint8_t(bits >> (8 * b));
    md.Block(tail);
    if (tailLen == 128) md.Block(tail + 64);
    // Each word is printed low byte first, which yields the 32 lower-case hex digits of the
    // standard digest.
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t w : md.h)
        for (int b = 0; b < 4; ++b) {
            const std::uint8_t v = std::uint8_t(w >> (8 * b));
            out += hex[v >> 4];
            out += hex[v & 15];
        }
    return out;
}

std::string OXFileUri(const std::string& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolutePath) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr("!$&'()*+,-./:=@_~", c) != nullptr;
        // strchr also finds the string's own terminating NUL, so without the c != 0 test a zero
        // byte would count as kept; it is written as %00 instead.
        if (keep && c != 0) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only an absolute XDG_CACHE_HOME is used; otherwise HOME is tried, and if that is missing or
// relative too, root_ stays empty and every lookup and store returns false.
TOXDesktopThumbnails::TOXDesktopThumbnails() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        root_ = std::string(xdg) + "/thumbnails";
        return;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') root_ = std::string(home) + "/.cache/thumbnails";
}

// Each class doubles the side: normal 128, large 256, x-large 512, xx-large 1024.
int TOXDesktopThumbnails::SidePixels(TOXThumbSize size) { return 128 << int(size); }

// Picks the first class whose side is at least the box: a box of 200 gives large (256), one of 128
// gives normal, and 1500 fits none, so false is returned and size is left untouched.
bool TOXDesktopThumbnails::SizeFor(int boxSide, TOXThumbSize& size) {
    for (int s = oxtsNormal; s <= oxtsXXLarge; ++s)
        if (boxSide <= SidePixels(TOXThumbSize(s))) {
            size = TOXThumbSize(s);
            return true;
        }
    return false;
}

std::string TOXDesktopThumbnails::PathFor(const std::string& absolutePath, TOXThumbSize size) const {
    return root_ + "/" + kFolders[int(size)] + "/" + OXMD5Hex(OXFileUri(absolutePath)) + ".png";
}

std::string TOXDesktopThumbnails::FailPathFor(const std::string& absolutePath) const {
    // The folder name carries this program's name and version, so failure entries of other
    // programs or versions are neither seen nor overwritten.
    return root_ + "/fail/ornel-" ORNEL_VERSION_STRING "/" + OXMD5Hex(OXFileUri(absolutePath)) + ".png";
}

// Only regular files count; a directory or a missing file yields false and leaves mtime and size
// unchanged.
bool TOXDesktopThumbnails::Stat(const std::string& path, std::int64_t& mtime, std::int64_t& size) const {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mtime = std::int64_t(st.st_mtime);
    size = std::int64_t(st.st_size);
    return true;
}

// Demands a '/' right after the root so that a sibling folder such as root_ + "-old" is not taken
// for part of the cache.
bool TOXDesktopThumbnails::InsideCache(const std::string& path) const {
    return !root_.empty() && path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
           path[root_.size()] == '/';
}

// Opens the entry and checks its text chunks against the source file: URI and MTime must match,
// and Size only when the entry carries it. With thumbnail null only that check is made; otherwise
// the image is decoded to 8-bit RGBA and laid over background in a 24-bit bitmap. Any read, match
// or decode failure gives false.
bool TOXDesktopThumbnails::Fresh(const std::string& entry, const std::string& uri, std::int64_t mtime,
                                 std::int64_t size, TBitmap* thumbnail, TColor background) const {
    std::vector<std::uint8_t> data;
    // A thumbnail of at most 1024 × 1024 RGBA is far below this.
    if (!ReadWholeFile(entry, data, 16u << 20) || data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        return false;
    // ok is volatile so that its value is still defined after libpng longjmps back to the setjmp
    // below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    MemReader reader{data.data(), data.size(), 0};
    std::vector<std::uint8_t> rgba;
    volatile bool ok = false;
    // The block runs only on setjmp's first return; a libpng error comes back here with a nonzero
    // value, skips the block and falls through to the cleanup with ok still false.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, ReadMem);
        // Rejects images wider or taller than 4096 before any rows are allocated.
        png_set_user_limits(png, 4096, 4096);
        png_read_info(png, info);
        // The text chunks before the image data say whose thumbnail this is.
        png_textp texts = nullptr;
        // png_read_info only reaches text chunks placed before the image data, which is where
        // WriteEntry puts them.
        int count = png_get_text(png, info, &texts, nullptr);
        std::string gotUri, gotTime, gotSize;
        for (int i = 0; i < count; ++i) {
            const std::string key = texts[i].key;
            const std::string value(texts[i].text ? texts[i].text : "", texts[i].text_length);
            if (key == "Thumb::URI") gotUri = value;
            else if (key == "Thumb::MTime") gotTime = value;
            else if (key == "Thumb::Size") gotSize = value;
        }
        // strtoll gives 0 for text that is not a number, so a garbled MTime matches only a file
        // whose time is 0.
        const bool matches = gotUri == uri && !gotTime.empty() && std::strtoll(gotTime.c_str(), nullptr, 10) == mtime &&
                             (gotSize.empty() || std::strtoll(gotSize.c_str(), nullptr, 10) == size);
        if (matches && !thumbnail) {
            ok = true;
        } else if (matches) {
            // These transforms turn palette, grey, low-depth and 16-bit images into 8-bit RGBA,
            // with opaque alpha where none was stored, and deinterlace, so each row should be w *
            // 4 bytes, which the rowbytes test confirms.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
            if (w > 0 && h > 0 && png_get_rowbytes(png, info) == std::size_t(w) * 4) {
                rgba.resize(std::size_t(w) * h * 4);
                std::vector<png_bytep> rows(static_cast<std::size_t>(h));
                for (int y = 0; y < h; ++y) rows[std::size_t(y)] = rgba.data() + std::size_t(y) * w * 4;
                png_read_image(png, rows.data());
                TBitmap& b = *thumbnail;
                b.Allocate(w, h, pf24bit, false);
                // TColor is read with red in the low byte, then green, then blue.
                const int br = background & 0xFF, bg = (background >> 8) & 0xFF, bb = (background >> 16) & 0xFF;
                for (int y = 0; y < h; ++y) {
                    const std::uint8_t* s = rows[std::size_t(y)];
                    std::uint8_t* d = b.ScanLine(y);
                    // Rounded alpha blend: with a = 128, source red 255 and background red 0, (255
                    // * 128 + 127) / 255 = 128. The bitmap keeps blue, green, red, hence the
                    // swapped indices.
                    for (int x = 0; x < w; ++x, s += 4, d += 3) {
                        const int a = s[3];
                        d[0] = std::uint8_t((s[2] * a + bb * (255 - a) + 127) / 255);
                        d[1] = std::uint8_t((s[1] * a + bg * (255 - a) + 127) / 255);
                        d[2] = std::uint8_t((s[0] * a + br * (255 - a) + 127) / 255);
                    }
                }
                ok = true;
            }
        }
    }
    // Reached on both the normal and the error path; info is passed only if it was created.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return ok;
}

bool TOXDesktopThumbnails::Lookup(const std::string& absolutePath, TOXThumbSize size, TBitmap& thumbnail,
                                  TColor background) const {
    std::int64_t mtime = 0, fileSize = 0;
    // The source's time and size are what the entry must match; an empty root or a missing source
    // gives false without touching the cache.
    if (root_.empty() || !Stat(absolutePath, mtime, fileSize)) return false;
    return Fresh(PathFor(absolutePath, size), OXFileUri(absolutePath), mtime, fileSize, &thumbnail, background);
}

bool TOXDesktopThumbnails::HasFailure(const std::string& absolutePath) const {
    std::int64_t mtime = 0, fileSize = 0;
    if (root_.empty() || !Stat(absolutePath, mtime, fileSize)) return false;
    // The same freshness test on the failure entry, with no pixels decoded.
    return Fresh(FailPathFor(absolutePath), OXFileUri(absolutePath), mtime, fileSize, nullptr, 0);
}

// Creates the target's folder, encodes the thumbnail as 8-bit RGB PNG with URI, time, size and
// program text chunks, writes it to a temporary file in the same folder and renames it over
// target. The rename stays within one folder, so readers see either the old entry or the whole new
// one.
bool TOXDesktopThumbnails::WriteEntry(const std::string& target, const std::string& uri, std::int64_t mtime,
                                      std::int64_t size, const TBitmap& thumbnail) const {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos || !MakeDirs(target.substr(0, slash))) return false;
    // Encode into memory first: nothing reaches the folder unless it is whole.
    TBitmap rgb = thumbnail;
    if (rgb.PixelFormat() != pf24bit) rgb.SetPixelFormat(pf24bit);
    const int w = rgb.Width(), h = rgb.Height();
    if (w <= 0 || h <= 0) return false;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    volatile bool ok = false;
    const std::string timeText = std::to_string(mtime), sizeText = std::to_string(size),
                      widthText = std::to_string(w), heightText = std::to_string(h);
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, WriteVec, FlushVec);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_text texts[4] = {};
        const char* keys[4] = {"Thumb::URI", "Thumb::MTime", "Thumb::Size", "Software"};
        const std::string values[4] = {uri, timeText, sizeText, "Ornel " ORNEL_VERSION_STRING};
        for (int i = 0; i < 4; ++i) {
            texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
            texts[i].key = const_cast<char*>(keys[i]);
            texts[i].text = const_cast<char*>(values[i].c_str());
            texts[i].text_length = values[i].size();
        }
        // Set before png_write_info so the chunks come ahead of the image data, where Fresh's
        // png_read_info finds them.
        png_set_text(png, info, texts, 4);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = rgb.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                // Bitmap rows are blue, green, red; PNG wants red, green, blue.
                row[std::size_t(x) * 3] = s[x * 3 + 2];
                row[std::size_t(x) * 3 + 1] = s[x * 3 + 1];
                row[std::size_t(x) * 3 + 2] = s[x * 3];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return false;
    // mkstemp makes the file with mode 0600 whatever the umask is.
    std::string temp = target.substr(0, slash) + "/.ornel-thumb-XXXXXX";
    // mkstemp replaces the XXXXXX in place, which is why temp is a modifiable string.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    const bool written = done == out.size() && ::fchmod(fd, 0600) == 0;
    // A short write, a failed chmod, close or rename all remove the temporary file so no partial
    // file remains.
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool TOXDesktopThumbnails::Store(const std::string& absolutePath, TOXThumbSize size, const TBitmap& thumbnail) const {
    std::int64_t mtime = 0, fileSize = 0;
    // InsideCache keeps thumbnails from being made of the cache's own files.
    if (root_.empty() || InsideCache(absolutePath) || !Stat(absolutePath, mtime, fileSize)) return false;
    return WriteEntry(PathFor(absolutePath, size), OXFileUri(absolutePath), mtime, fileSize, thumbnail);
}

bool TOXDesktopThumbnails::StoreFailure(const std::string& absolutePath) const {
    std::int64_t mtime = 0, fileSize = 0;
    if (root_.empty() || InsideCache(absolutePath) || !Stat(absolutePath, mtime, fileSize)) return false;
    // The single pixel only carries the text chunks that Fresh checks.
    TBitmap one(1, 1, pf24bit);
    return WriteEntry(FailPathFor(absolutePath), OXFileUri(absolutePath), mtime, fileSize, one);
}

}  // namespace ornel
