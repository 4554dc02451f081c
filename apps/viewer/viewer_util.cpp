/*
 * Checks paths before they are opened, estimates the quality a JPEG was saved at, orders names the
 * way a file manager does, lists a folder's images, reads one video frame, recovers a picture's
 * transparency and keeps the bounded undo history. EstimateJpegQuality calls CheckReadable before
 * it reads, and ImagesIn filters by ImageSuffixes and sorts with NaturalLess. TransparencyPlane
 * gets PNG alpha by decoding the file twice, over black and over white, and comparing the two
 * results. THistory holds two deques of whole-picture steps: Push, Undo and Redo move steps
 * between them, and Push trims the oldest once the step or byte limit is passed.
 */
#include "apps/viewer/viewer_util.h"

#include "codecs/avi/avi.h"
#include "codecs/pngfilt.h"
#include "host/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace ornel::viewer {

// stat follows symbolic links, so a link to a regular file passes. Any error other than a missing
// file is reported in the system's own words.
std::string CheckReadable(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return errno == ENOENT ? "the file does not exist" : std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file (a pipe, a device or a socket)";
    // Opened without blocking: the file could have been replaced by a FIFO since the stat.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? "permission denied: the file cannot be read" : std::strerror(errno);
    struct stat st2 {};
    // fstat checks the object that was actually opened, not the name that stat saw earlier, so a
    // swap between the two calls is still caught. No byte is ever read here.
    const bool regular = ::fstat(fd, &st2) == 0 && S_ISREG(st2.st_mode);
    ::close(fd);
    if (!regular) return "it is not a regular file (a pipe, a device or a socket)";
    return {};
}

std::string CheckWritable(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    // The folder part of the name: "a.png" gives ".", "/a.png" gives "/" and "x/y/a.png" gives
    // "x/y".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return errno == ENOENT ? "the folder " + dir + " does not exist" : dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
    if (::access(dir.c_str(), W_OK) != 0) return "the folder " + dir + " cannot be written";
    struct stat fs {};
    // A name that does not exist yet is accepted. An existing folder, pipe or device at that name
    // is refused.
    if (::stat(name.c_str(), &fs) == 0) {
        if (S_ISDIR(fs.st_mode)) return name + " is a folder";
        if (!S_ISREG(fs.st_mode)) return name + " is not a regular file";
    }
    return {};
}

namespace {

// The standard luminance quantisation table, in natural (row) order.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The natural index of each coefficient in the zig-zag order tables are stored in.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int ScaledEntry(int base, int quality) {
    // The scale is a percentage. Quality 50 gives 100 (the base table unchanged), 75 gives 50 and
    // 10 gives 500. Quality must be at least 1, because it is a divisor.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    // Each entry is rounded to the nearest integer and clamped to 1..255. For base 16: quality 75
    // gives (800+50)/100 = 8, quality 100 (scale 0) is clamped up to 1, and quality 1 (800) is
    // clamped down to 255.
    return std::clamp((base * scale + 50) / 100, 1, 255);
}

}  // namespace

int EstimateJpegQuality(const std::string& name) {
    // CheckReadable runs first, so a FIFO or a device is never opened for a read that could block.
    if (!CheckReadable(name).empty()) return -1;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The tables come before the first scan, within the first megabyte in any file met in practice.
    std::vector<unsigned char> buf(1 << 20);
    std::size_t n = 0;
    // Reading stops when the buffer is full, at end of file or on an error. A short read simply
    // continues.
    while (n < buf.size()) {
        const ssize_t r = ::read(fd, buf.data() + n, buf.size() - n);
        if (r <= 0) break;
        n += std::size_t(r);
    }
    ::close(fd);
    if (n < 4 || buf[0] != 0xFF || buf[1] != 0xD8) return -1;
    std::size_t p = 2;
    // Each segment is 0xFF, a marker byte, then a two-byte big-endian length that counts its own
    // two bytes but not the marker. So the next segment starts at p + 2 + len.
    while (p + 4 <= n) {
        if (buf[p] != 0xFF) return -1;
        const int marker = buf[p + 1];
        // A repeated 0xFF is skipped one byte at a time until a marker byte follows.
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return -1;  // a scan or the end before any table
        const std::size_t len = std::size_t(buf[p + 2]) << 8 | buf[p + 3];
        // A length under 2, or a segment that runs past the bytes read, ends the search with −1.
        if (len < 2 || p + 2 + len > n) return -1;
        // This segment's payload is a run of tables. Each is one byte (precision in the high four
        // bits, id in the low four), then 64 one-byte or 128 two-byte big-endian entries.
        if (marker == 0xDB) {
            std::size_t q = p + 4;
            const std::size_t end = p + 2 + len;
            while (q < end) {
                const int precision = buf[q] >> 4, id = buf[q] & 15;
                const std::size_t size = precision ? 128 : 64;
                if (q + 1 + size > end) return -1;
                // Only table id 0 is matched. Other tables are stepped over by their size.
                if (id == 0) {
                    int table[64];
                    for (int i = 0; i < 64; ++i)
                        table[i] = precision ? (buf[q + 1 + 2 * i] << 8 | buf[q + 2 + 2 * i]) : buf[q + 1 + i];
                    // The quality whose scaled table is nearest (sum of absolute differences).
                    int best = -1;
                    long bestErr = 0;
                    for (int quality = 1; quality <= 100; ++quality) {
                        long err = 0;
                        // Entries are stored in zig-zag order, so stored entry i is compared with
                        // the natural-order base entry at kZigzag[i].
                        for (int i = 0; i < 64; ++i) err += std::labs(long(table[i]) - ScaledEntry(kLuminance[kZigzag[i]], quality));
                        // The strict comparison keeps the lowest quality among equal errors.
                        if (best < 0 || err < bestErr) best = quality, bestErr = err;
                    }
                    return best;
                }
                q += 1 + size;
            }
        }
        p += 2 + len;
    }
    // No id-0 table appeared before the bytes read ran out.
    return -1;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = a[i], cb = b[j];
        if (std::isdigit(ca) && std::isdigit(cb)) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Compare the numbers without their leading zeros: longer is larger, else digit by digit.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // "img2" sorts before "img10" because one digit is fewer than two. "a007" and "a7"
            // both reduce to "7", compare equal here, and the scan goes on after both runs. The
            // zero-stripping always keeps one digit, so "000" compares as "0".
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        // All other characters are compared after tolower, so "B" and "b" count as equal here.
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb) return la < lb;
        ++i;
        ++j;
    }
    // When one name runs out first, the shorter remainder sorts first: "img" comes before "img1".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // For example, "img02" and "img2" are equal up to here, and plain byte order then puts "img02"
    // first.
    return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

// Counts one byte per pixel for a 1-bit picture and three for any other format, across both
// stacks.
std::size_t THistory::Bytes() const {
    std::size_t n = 0;
    for (const auto* s : {&undo_, &redo_})
        for (const Step& st : *s)
            n += std::size_t(st.Picture.Width()) * st.Picture.Height() * (st.Picture.PixelFormat() == pf1bit ? 1 : 3);
    return n;
}

void THistory::Trim() {
    // Never trims below one step in total, so a single oversized step survives. Undo steps are
    // dropped before redo steps, each from the front of its deque, which is the end farthest from
    // the current picture.
    while (undo_.size() + redo_.size() > 1 && (undo_.size() + redo_.size() > maxSteps_ || Bytes() > maxBytes_)) {
        if (!undo_.empty())
            undo_.pop_front();
        else
            redo_.pop_front();
    }
}

void THistory::Push(Step s) {
    // A new edit leaves the old redo steps with nothing to return to, so they are dropped.
    redo_.clear();
    undo_.push_back(std::move(s));
    Trim();
}

bool THistory::Undo(Step& current) {
    if (undo_.empty()) return false;
    // current goes onto the redo stack and the newest undo step becomes current. The total number
    // of steps is unchanged, and Trim is not called.
    redo_.push_back(std::move(current));
    current = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

bool THistory::Redo(Step& current) {
    if (redo_.empty()) return false;
    undo_.push_back(std::move(current));
    current = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

void THistory::Clear() {
    undo_.clear();
    redo_.clear();
}

namespace {
// Extensions the folder walk and the folder grid offer (lower case).
const QStringList& ImageSuffixes() {
    // Built once, on first use. It is compared against lowercased suffixes.
    static const QStringList s{"bmp", "dib", "rle", "gif", "jpg", "jpeg", "jpe", "jfif", "png",  "tif", "tiff",
                               "pcx", "ico", "cur", "tga", "targa", "vda", "icb", "vst", "pbm", "pgm",  "ppm",
                               "pnm", "pxm", "wmf", "emf", "avi"};
    return s;
}
}  // namespace

bool TransparencyPlane(const std::string& file, const TIOParamsVals& params, const TBitmap& picture, TBitmap& alpha,
                       TColor& base) {
    const int w = picture.Width(), h = picture.Height();
    // Only non-empty 24-bit pictures get a plane.
    if (picture.Empty() || picture.PixelFormat() != pf24bit) return false;
    if (params.FileType == ioGIF && params.GIF_FlagTranspColor) {
        // GIF pixels keep the transparent entry's colour.
        const TRGB t = params.GIF_TranspColor;
        alpha.Allocate(w, h, pf8bit, false);
        bool any = false;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* p = picture.ScanLine(y);
            std::uint8_t* a = alpha.ScanLine(y);
            for (int x = 0; x < w; ++x, p += 3) {
                // Scan lines are stored blue, green, red, so byte 0 is compared with the entry's
                // b.
                const bool clear = p[0] == t.b && p[1] == t.g && p[2] == t.r;
                a[x] = clear ? 0 : 255;
                any = any || clear;
            }
        }
        // base packs red into the low byte, green into the next and blue above them.
        base = TColor(t.r) | TColor(t.g) << 8 | TColor(t.b) << 16;
        return any;
    }
    // Any file type other than GIF and PNG gives no plane.
    if (params.FileType != ioPNG) return false;
    // Over black the reader gives a·C, over white a·C + (1 − a)·255.
    TBitmap over[2];
    const TRGB backs[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    for (int k = 0; k < 2; ++k) {
        try {
            TFileStream f(file, fmOpenRead);
            TIOParamsVals p;
            std::atomic<bool> abort{false};
            TProgressRec rec;
            rec.Aborting = &abort;
            // Each pass decodes the file anew over backs[k]. The result must match the picture's
            // size and 24-bit format, or no plane is given.
            ReadPNGImage(f, over[k], p, rec, false, &backs[k]);
            if (abort || over[k].Width() != w || over[k].Height() != h || over[k].PixelFormat() != pf24bit) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    alpha.Allocate(w, h, pf8bit, false);
    bool any = false;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* b = over[0].ScanLine(y);
        const std::uint8_t* wh = over[1].ScanLine(y);
        std::uint8_t* a = alpha.ScanLine(y);
        for (int x = 0; x < w * 3; x += 3) {
            // White minus black equals (1 − a)·255 in each channel. The largest channel
            // difference, floored at 0, is used. Example: with a = 0.5 and C = 128, black gives 64
            // and white about 191, so d = 127 and the alpha is 128.
            const int d = std::max({wh[x] - b[x], wh[x + 1] - b[x + 1], wh[x + 2] - b[x + 2], 0});
            a[x / 3] = std::uint8_t(255 - d);
            any = any || d > 0;
        }
    }
    const TRGB bg = params.PNG_Background;
    base = TColor(bg.r) | TColor(bg.g) << 8 | TColor(bg.b) << 16;
    // Returns true only when at least one pixel is not fully opaque.
    return any;
}

bool ReadVideoFrame(const std::string& file, int index, TBitmap& frame, int& frames, std::string& why) {
    try {
        TFileStream f(file, fmOpenRead);
        TOXAviReader r;
        if (!r.Open(f)) {
            why = r.Reason();
            return false;
        }
        // frames is set before the index check, so the caller gets the count even when index is
        // too large.
        frames = r.FrameCount();
        if (index >= frames) {
            // index counts from 0 but the message counts from 1: index 5 reports "no frame 6".
            why = frames == 0 ? "the file holds no video frames" : "there is no frame " + std::to_string(index + 1);
            return false;
        }
        if (!r.ReadFrame(index, frame)) {
            why = r.Reason();
            return false;
        }
    } catch (const std::exception& e) {
        // Exceptions from the stream or the reader become the reason.
        why = e.what();
        return false;
    }
    return true;
}

QStringList ImagesIn(const QDir& dir) {
    std::vector<std::string> names;
    // Only readable files are listed. The suffix is lowercased first, so "PHOTO.JPG" matches.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Readable))
        if (ImageSuffixes().contains(fi.suffix().toLower())) names.push_back(fi.fileName().toStdString());
    // Names are sorted without their folder and only then made absolute.
    std::sort(names.begin(), names.end(), NaturalLess);
    QStringList out;
    for (const std::string& n : names) out << dir.absoluteFilePath(QString::fromStdString(n));
    return out;
}

}  // namespace ornel::viewer
