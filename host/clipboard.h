// The clipboard as the library sees it: one packed device-independent bitmap
// (header, colour table, rows). The default is an in-process clipboard; the
// widgets library installs a bridge to the desktop clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TClipboard {
public:
    virtual ~TClipboard() = default;
    virtual bool HasDIB() const = 0;
    // False when the clipboard holds no DIB or cannot be read.
    virtual bool GetDIB(std::vector<std::uint8_t>& dib) const = 0;
    virtual void SetDIB(const std::vector<std::uint8_t>& dib) = 0;
    virtual void Clear() = 0;
};

// In-process clipboard (the default).
class TMemoryClipboard : public TClipboard {
public:
    bool HasDIB() const override { return has_; }
    bool GetDIB(std::vector<std::uint8_t>& dib) const override;
    void SetDIB(const std::vector<std::uint8_t>& dib) override;
    void Clear() override;

private:
    std::vector<std::uint8_t> dib_;
    bool has_ = false;
};

// The process-wide clipboard; OXSetClipboard replaces it (null restores the in-process one).
TClipboard& Clipboard();
void OXSetClipboard(std::shared_ptr<TClipboard> clipboard);

}  // namespace ornel
ORNEL_PUBLIC_END
