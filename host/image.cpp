/*
 * Builds the image control and turns each change of its bitmap into a counted repaint request sent
 * through OnRepaint.
 */
#include "host/image.h"

namespace ornel {

TImage::TImage(TComponent* owner) : TComponent(owner) {
    bitmap_.OnChange = [this](TBitmap&) {
        ++repaints_;
        if (OnRepaint) OnRepaint(*this);
    };
}

}  // namespace ornel
