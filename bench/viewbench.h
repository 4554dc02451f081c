// What the view benchmarks share: a view shown offscreen with the pattern
// picture of the repaint measurements.
#pragma once

#include <QApplication>
#include <cstdint>

#include "widgets/view/ornelview.h"

namespace ornel::bench {

// Shows `view` (no frame) with a w × h client.
inline void ShowView(TOrnelView& view, int w, int h) {
    view.setFrameStyle(QFrame::NoFrame);
    view.resize(w, h);
    view.show();
    QApplication::processEvents();
}

// Gives the view a w × h 24-bit picture of a busy pattern and updates it.
inline void FillView(TOrnelView& view, int w, int h) {
    TBitmap& b = *view.GetBitmap();
    b.Allocate(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w * 3; ++x) row[x] = std::uint8_t((x * 7 + y * 3) ^ (x >> 5));
    }
    view.Update();
}

}  // namespace ornel::bench
