// TImage: the model of a host image control — a component that shows one
// picture. Its bitmap's change notification asks it to repaint; the Qt
// widgets library binds a widget to it.
#pragma once

#include <functional>

#include "bitmap.h"
#include "component.h"
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TImage : public TComponent {
public:
    explicit TImage(TComponent* owner = nullptr);

    // The picture's bitmap (owned by the control).
    TBitmap& Bitmap() { return bitmap_; }
    // Replaces the picture (the bitmap object stays the same).
    void SetBitmap(const TBitmap& b) { bitmap_.Assign(b); }

    // Called whenever the picture changed and the control should repaint.
    std::function<void(TImage& Sender)> OnRepaint;
    int RepaintCount() const { return repaints_; }

private:
    TBitmap bitmap_;
    int repaints_ = 0;
};

}  // namespace ornel
ORNEL_PUBLIC_END
