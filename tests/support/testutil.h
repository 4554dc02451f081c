// Helpers shared by the tests: temporary files, running peers, comparing images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/oxmask.h"
#include "host/bitmap.h"
#include "host/stream.h"

namespace ornel::test {

// A path in the test's own temporary folder (removed when the test ends), unique per call.
std::string TempPath(const std::string& suffix);
// Runs a shell command; returns its exit status (and its stdout in *out when given).
int RunCmd(const std::string& command, std::string* out = nullptr);
// True when the program exists (absolute path).
bool HavePeer(const std::string& path);
// Empty when every peer the interoperability tests use is installed; else a
// line per missing peer saying what to install.
std::string MissingPeers();
// Fails the test (it is not skipped) when a peer is missing.
#define ORNEL_REQUIRE_PEERS()                                       \
    do {                                                            \
        const std::string missing_ = ::ornel::test::MissingPeers(); \
        if (!missing_.empty()) FAIL() << missing_;                  \
    } while (0)
// Reads a binary PPM (P6, maxval 255) as written by peers into a 24-bit bitmap.
bool ReadPPMForTest(const std::string& name, TBitmap& out);
// Writes a 24-bit bitmap as a binary PPM for peers to read.
void WritePPMForTest(const std::string& name, const TBitmap& b);
// Pixel-for-pixel comparison of two images as colours; empty when equal,
// else a description of the first difference.
// `tolerance` is the largest difference allowed per channel.
std::string CompareImages(const TBitmap& a, const TBitmap& b, int tolerance = 0);
// A deterministic colourful test image.
TBitmap TestImage(int w, int h);
// At most `n` colours, exactly representable in any palette of that size.
TBitmap Few(int w, int h, int n);
// A grey ramp (equal red, green and blue).
TBitmap Grey(int w, int h);
// A 24-bit image of one colour.
TBitmap Solid(int w, int h, TColor c);
// Black and white blocks, 3 x 2 pixels each.
TBitmap BlackAndWhite(int w, int h);
std::string ReadFile(const std::string& name);

// Bytes that end where an unreadable page begins, so that a kernel reading
// past its input's end faults (the sanitizers do not see vector gathers).
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    std::uint8_t* data() { return data_; }

private:
    void* base_ = nullptr;
    std::size_t mapped_ = 0;
    std::uint8_t* data_ = nullptr;
};

// A memory stream that counts the bytes read from it.
class CountingStream : public TMemoryStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t n = TMemoryStream::Read(buffer, count);
        read += n;
        return n;
    }
    std::int64_t read = 0;
};

// Number of pixels inside a selection mask.
int CountSet(const TOXMask& m);

// Decodes a file with a peer, as 8-bit RGB: ImageMagick, Pillow, or netpbm
// (portable maps only, maxval rescaled with rounding). False when the peer fails.
bool LoadWithImageMagick(const std::string& name, TBitmap& out);
bool LoadWithPillow(const std::string& name, TBitmap& out);
bool LoadWithNetpbm(const std::string& name, TBitmap& out);
void WriteFile(const std::string& name, const std::string& data);

}  // namespace ornel::test
