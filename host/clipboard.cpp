/*
 * Holds the process-wide clipboard in a shared pointer guarded by a mutex. The pointer starts as
 * an in-process TMemoryClipboard. Callers go through Clipboard(), and OXSetClipboard swaps in
 * another implementation.
 */
#include "host/clipboard.h"

#include <mutex>

namespace ornel {

bool TMemoryClipboard::GetDIB(std::vector<std::uint8_t>& dib) const {
    // has_ tells an empty stored DIB apart from none, so an empty vector given to SetDIB still
    // reads back as true.
    if (!has_) return false;
    dib = dib_;
    return true;
}

void TMemoryClipboard::SetDIB(const std::vector<std::uint8_t>& dib) {
    dib_ = dib;
    has_ = true;
}

void TMemoryClipboard::Clear() {
    dib_.clear();
    has_ = false;
}

namespace {
std::mutex gClipLock;
std::shared_ptr<TClipboard>& Current() {
    // Built on the first call, so the default exists before any replacement is installed.
    static std::shared_ptr<TClipboard> c = std::make_shared<TMemoryClipboard>();
    return c;
}
}  // namespace

TClipboard& Clipboard() {
    std::lock_guard<std::mutex> g(gClipLock);
    return *Current();
}

void OXSetClipboard(std::shared_ptr<TClipboard> clipboard) {
    std::lock_guard<std::mutex> g(gClipLock);
    Current() = clipboard ? std::move(clipboard) : std::make_shared<TMemoryClipboard>();
}

}  // namespace ornel
