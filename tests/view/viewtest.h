// The view tests' fixture: a view of the given client size (no frame), shown
// offscreen, whose bitmap's pixel (x, y) has colour pattern(x, y).
#pragma once

#include <QApplication>

#include <functional>
#include <memory>

#include "widgets/view/ornelview.h"

namespace ornel::test {

// `V`: the view class (TOrnelView or a view built on it).
template <class V = TOrnelView>
std::unique_ptr<V> ShownView(int cw, int ch, int bw, int bh, const std::function<TColor(int, int)>& pattern) {
    auto v = std::make_unique<V>();
    v->setFrameStyle(QFrame::NoFrame);
    v->resize(cw, ch);
    v->show();
    QApplication::processEvents();
    v->GetBitmap()->Allocate(bw, bh, pf24bit);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) v->GetBitmap()->SetPixel(x, y, pattern(x, y));
    v->Update();
    return v;
}

}  // namespace ornel::test
