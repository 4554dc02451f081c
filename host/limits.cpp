// Process-wide size limits.
#include "host/limits.h"

#include <atomic>
#include <limits>

namespace ornel {

namespace {
// The default limit is 2^28 pixels. Relaxed loads and stores are enough because nothing else is
// ordered against this one value.
std::atomic<std::int64_t> gMaxPixels{std::int64_t(1) << 28};
}

std::int64_t OXGetMaxPixels() { return gMaxPixels.load(std::memory_order_relaxed); }

void OXSetMaxPixels(std::int64_t maxPixels) {
    // Zero or negative requests become 1, so the limit never goes non-positive and every image
    // larger than one pixel is then refused.
    gMaxPixels.store(maxPixels > 0 ? maxPixels : 1, std::memory_order_relaxed);
}

std::int64_t OXCheckedRowLen(std::int64_t width, int bits) {
    if (width <= 0 || bits <= 0 || bits > 64) return -1;
    // With width capped at 2^40 and bits at 64, width * bits stays below 2^46, far inside int64.
    if (width > (std::int64_t(1) << 40)) return -1;
    // The bits are rounded up to whole 32-bit words, then turned into bytes. For example, width 10
    // at 24 bits is 240 bits, so (240+31)>>5 = 8 words, which is 32 bytes.
    const std::int64_t len = ((width * bits + 31) >> 5) << 2;
    if (len > std::numeric_limits<std::int32_t>::max()) return -1;
    return len;
}

std::int64_t OXCheckedImageSize(std::int64_t width, std::int64_t height, int bits) {
    if (width <= 0 || height <= 0) return -1;
    if (width > OXGetMaxPixels() || height > OXGetMaxPixels()) return -1;
    if (width * height > OXGetMaxPixels()) return -1;
    const std::int64_t row = OXCheckedRowLen(width, bits);
    if (row < 0) return -1;
    return row * height;  // both bounded: row < 2^31, height <= max pixels
}

}  // namespace ornel
