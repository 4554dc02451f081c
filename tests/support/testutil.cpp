/*
 * Shared machinery for the codec tests. A listener registered at static initialisation gives each
 * test its own scratch directory, which TempPath names through testing::TempDir(). Commands run
 * through the shell; the peer loaders have an external tool convert a file into a scratch PPM and
 * then parse it here, so all pixel exchange uses binary PPM. Also here are pixel comparison, a
 * buffer ending at an inaccessible page for catching over-reads, synthetic images and mask
 * counting.
 */
#include "support/testutil.h"

#include "core/oxcore.h"
#include "host/color.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace ornel::test {

namespace {

// Every test works in a fresh directory of its own, removed when it ends, so
// a failed earlier run leaves nothing a later one can trip over and no test
// sees another's files. testing::TempDir() names it while the test runs.
class ScratchDirPerTest : public testing::EmptyTestEventListener {
public:
    // The base comes from TEST_TMPDIR or /tmp, read once before this listener starts overwriting
    // that variable. mkdtemp replaces the XXXXXX in place. If it fails, no directory is recorded
    // and the variable is left unchanged.
    void OnTestStart(const testing::TestInfo&) override {
        if (base_.empty()) {
            const char* t = std::getenv("TEST_TMPDIR");
            base_ = t && *t ? t : "/tmp";
        }
        std::string tmpl = base_ + "/ornel-test-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a scratch directory under " << base_;
            return;
        }
        // Pointing TEST_TMPDIR at the new directory is what makes testing::TempDir() name it for
        // the rest of the test.
        dir_ = tmpl;
        ::setenv("TEST_TMPDIR", (dir_ + "/").c_str(), 1);
    }
    // Removal errors are swallowed through the error code, and TEST_TMPDIR goes back to the base
    // for the next test.
    void OnTestEnd(const testing::TestInfo&) override {
        if (dir_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ::setenv("TEST_TMPDIR", base_.c_str(), 1);
        dir_.clear();
    }

private:
    std::string base_, dir_;
};

// Runs during static initialisation, before any test starts; the listener list takes ownership of
// the listener.
const bool gScratchDirs = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ScratchDirPerTest);
    return true;
}();

}  // namespace

// The process id and an atomic counter keep names unique across threads and across processes
// sharing a directory, e.g. "ornel_1234_0.ppm" and then "ornel_1234_1.ppm".
std::string TempPath(const std::string& suffix) {
    static std::atomic<int> n{0};
    return testing::TempDir() + "/ornel_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + suffix;
}

// Stdout is read to the end before pclose so the child never blocks on a full pipe. The result is
// the exit status, or -1 when popen fails or the command did not exit normally.
int RunCmd(const std::string& command, std::string* out) {
    // Peers' chatter on stderr is dropped unless the command redirects it itself.
    const bool own = command.find("2>") != std::string::npos;
    FILE* p = ::popen((own ? command : command + " 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int rc = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool HavePeer(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// One install hint per missing peer, one per line; an empty string means all are present. The WMF
// check greps ImageMagick's format list.
std::string MissingPeers() {
    std::string missing;
    if (!HavePeer("/usr/bin/convert") || !HavePeer("/usr/bin/identify"))
        missing += "ImageMagick is missing: apt-get install imagemagick\n";
    if (RunCmd("/usr/bin/python3 -c 'import PIL'") != 0) missing += "Pillow is missing: apt-get install python3-pil\n";
    if (!HavePeer("/usr/bin/pnmtopng") || !HavePeer("/usr/bin/ppmtobmp") || !HavePeer("/usr/bin/pamdepth"))
        missing += "netpbm is missing: apt-get install netpbm\n";
    if (RunCmd("/usr/bin/python3 -c 'import ezdxf'") != 0)
        missing += "ezdxf is missing: apt-get install python3-ezdxf\n";
    if (!HavePeer("/usr/bin/gifsicle")) missing += "gifsicle is missing: apt-get install gifsicle\n";
    if (!HavePeer("/usr/bin/tiffcp")) missing += "tiffcp is missing: apt-get install libtiff-tools\n";
    if (!HavePeer("/usr/bin/pdftoppm") || !HavePeer("/usr/bin/qpdf"))
        missing += "PDF readers are missing: apt-get install poppler-utils qpdf\n";
    if (RunCmd("/usr/bin/convert -list format | grep -q ' WMF '") != 0)
        missing +=
            "ImageMagick reads no WMF (its libwmf delegate): apt-get install imagemagick libmagickcore-6.q16-6-extra\n";
    return missing;
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& name, const std::string& data) {
    std::ofstream f(name, std::ios::binary);
    f << data;
}

bool ReadPPMForTest(const std::string& name, TBitmap& out) {
    const std::string d = ReadFile(name);
    int w = 0, h = 0, max = 0, off = 0;
    // Only binary P6 with maxval 255 is accepted, and comment lines in the header are not. %n
    // stores the offset just after the maxval digits.
    if (std::sscanf(d.c_str(), "P6 %d %d %d%n", &w, &h, &max, &off) != 3 || max != 255) return false;
    // Skips the single whitespace byte after the maxval: in "P6\n2 1\n255\n" the offset goes from
    // 10 to 11, where pixel data begins.
    ++off;
    if (d.size() < std::size_t(off) + std::size_t(w) * h * 3) return false;
    out.Allocate(w, h, pf24bit);
    const auto* s = reinterpret_cast<const std::uint8_t*>(d.data()) + off;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, s += 3) {
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            // The scanline takes the file's R, G, B bytes in reverse order.
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
        }
    return true;
}

void WritePPMForTest(const std::string& name, const TBitmap& b) {
    std::string d = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // GetPixel makes this work for any pixel format. The TColor's low byte is red and is
            // written first.
            const TColor c = b.GetPixel(x, y);
            d += char(c & 255);
            d += char((c >> 8) & 255);
            d += char((c >> 16) & 255);
        }
    WriteFile(name, d);
}

// Returns an empty string on a match, otherwise the size mismatch or the first differing pixel in
// row-major order. A pixel's difference is its largest channel difference, and the top byte is
// ignored: 0x102030 against 0x122030 gives 2, which passes with tolerance 2.
std::string CompareImages(const TBitmap& a, const TBitmap& b, int tolerance) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return "sizes differ: " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " vs " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            int diff = 0;
            for (int c = 0; c < 24; c += 8) diff = std::max(diff, std::abs(int((p >> c) & 255) - int((q >> c) & 255)));
            if (diff > tolerance) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "pixel (%d, %d): %06X vs %06X", x, y, unsigned(a.GetPixel(x, y)),
                              unsigned(b.GetPixel(x, y)));
                return buf;
            }
        }
    return {};
}

bool LoadWithImageMagick(const std::string& name, TBitmap& out) {
    const std::string ppm = TempPath(".ppm");
    // -strip: a file's comment (a Targa identification text) would become a PPM comment line.
    if (RunCmd("/usr/bin/convert '" + name + "' -strip -depth 8 -type TrueColor ppm:'" + ppm + "'") != 0) return false;
    return ReadPPMForTest(ppm, out);
}

bool LoadWithPillow(const std::string& name, TBitmap& out) {
    const std::string ppm = TempPath(".ppm");
    // convert('RGB') flattens palette and alpha, and the .ppm suffix makes Pillow save as PPM.
    if (RunCmd("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + name + "').convert('RGB').save('" + ppm +
               "')\"") != 0)
        return false;
    return ReadPPMForTest(ppm, out);
}

bool LoadWithNetpbm(const std::string& name, TBitmap& out) {
    const std::string ppm = TempPath(".ppm");
    // pamdepth rescales the maxval to 255, which ReadPPMForTest requires.
    if (RunCmd("/usr/bin/ppmtoppm < '" + name + "' | /usr/bin/pamdepth 255 > '" + ppm + "'") != 0) return false;
    return ReadPPMForTest(ppm, out);
}

// Maps the data's pages plus one, makes the last page inaccessible and places the data to end
// right at it. A read past the end then faults at once, but one before data_ is not caught. With
// 4096-byte pages and 5000 bytes: 2 pages, 12288 mapped, guard at 8192, data at 3192. Empty input
// puts data_ at the guard.
GuardedBytes::GuardedBytes(const std::vector<std::uint8_t>& bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes.size() + page - 1) / page;
    mapped_ = (pages + 1) * page;
    base_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) throw std::runtime_error("GuardedBytes: mmap failed");
    std::uint8_t* guard = static_cast<std::uint8_t*>(base_) + pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("GuardedBytes: mprotect failed");
    data_ = guard - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

// One unmap releases the data pages and the guard page.
GuardedBytes::~GuardedBytes() { munmap(base_, mapped_); }

TBitmap TestImage(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // max(1, …) keeps a width or height of 1 from dividing by zero. With w = 5, x = 4
            // gives 255.
            p[3 * x] = std::uint8_t(x * 255 / std::max(1, w - 1));
            p[3 * x + 1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[3 * x + 2] = std::uint8_t((x * 7 + y * 13) & 255);
        }
    }
    return b;
}

TBitmap Few(int w, int h, int n) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The index changes every three columns and by 5 per row, so the image has at most n
            // colours; n must be positive.
            const int i = (x / 3 + y * 5) % n;
            b.SetPixel(x, y, RGB2TColor((i * 73) & 255, (i * 151) & 255, (i * 29 + 40) & 255));
        }
    return b;
}

TBitmap Solid(int w, int h, TColor c) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
    return b;
}

TBitmap Grey(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = (x * 7 + y * 11) & 255;
            b.SetPixel(x, y, RGB2TColor(v, v, v));
        }
    return b;
}

TBitmap BlackAndWhite(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, ((x / 3) + (y / 2)) % 2 ? clWhite : clBlack);
    return b;
}

int CountSet(const TOXMask& m) {
    int n = 0;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) n += m.IsPointInside(x, y);
    return n;
}

}  // namespace ornel::test
