// View interface: bitmap-change callbacks and the rectangle test.
#include "core/oxview.h"

#include <algorithm>

namespace ornel {

// NotifyDestroying runs once per view, so this call does nothing when a derived view already made
// it from its own destructor.
TOXView::~TOXView() { NotifyDestroying(); }

// Keys come from a counter that starts at 1, so the first registration returns 1 and the next
// returns 2.
int TOXView::RegisterBitmapChangeEvent(TOXBitmapChangeEvent callback) {
    callbacks_.push_back({nextKey_, std::move(callback)});
    return nextKey_++;
}

void TOXView::RemoveBitmapChangeEvent(int key) {
    auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [key](const Callback& c) { return c.key == key; });
    if (it != callbacks_.end()) callbacks_.erase(it);
}

void TOXView::CallBitmapChangeEvents() {
    // A callback may unregister itself or others (a component destroyed by a
    // handler): walk a copy, and skip callbacks no longer registered.
    const auto copy = callbacks_;
    for (const Callback& c : copy) {
        const bool still =
            std::any_of(callbacks_.begin(), callbacks_.end(), [&](const Callback& k) { return k.key == c.key; });
        if (still) c.fn(this, false);
    }
}

// Callbacks get Destroying = true once. The list is then cleared, so a later
// CallBitmapChangeEvents calls nothing.
void TOXView::NotifyDestroying() {
    if (notifiedDestroying_) return;
    notifiedDestroying_ = true;
    const auto copy = callbacks_;
    for (const Callback& c : copy) {
        const bool still =
            std::any_of(callbacks_.begin(), callbacks_.end(), [&](const Callback& k) { return k.key == c.key; });
        if (still) c.fn(this, true);
    }
    callbacks_.clear();
}

// The base view has no polygon selection, so PolySelCount is 0.
const std::vector<TPoint>& TOXView::PolySelArray() const {
    static const std::vector<TPoint> none;
    return none;
}

bool _IsRectangle(const TPoint* p, int count) {
    if (count != 4) return false;
    // Edges: 3→0, 0→1, 1→2, 2→3, alternating vertical / horizontal (either first).
    auto vertical = [&](int a, int b) { return p[a].x == p[b].x && p[a].y != p[b].y; };
    auto horizontal = [&](int a, int b) { return p[a].y == p[b].y && p[a].x != p[b].x; };
    const int e[4][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 3}};
    for (int startVertical = 0; startVertical < 2; ++startVertical) {
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            // For example, (0,0),(0,5),(4,5),(4,0) passes with startVertical = 0: edge 3→0 is
            // horizontal, 0→1 vertical, 1→2 horizontal and 2→3 vertical. A zero-length edge fails
            // both tests.
            const bool wantVertical = (i % 2 == 0) == (startVertical == 1);
            ok = wantVertical ? vertical(e[i][0], e[i][1]) : horizontal(e[i][0], e[i][1]);
        }
        if (ok) return true;
    }
    return false;
}

}  // namespace ornel
