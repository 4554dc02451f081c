// Drop shadows. The right shadow is a strip W pixels wide and H tall whose
// grey darkens towards the object; the bottom shadow is the same strip with x
// and y exchanged, so both are drawn by one routine through a coordinate swap.
#include "core/oxshadow.h"

#include <cmath>
#include <functional>

#include "core/oxcore.h"

namespace ornel {

namespace {

TColor Grey(int g) { return TColor(g * 0x010101); }

// `thick` is the strip's thickness (W for the right shadow), `len` its length.
// `at(u, v)` maps strip coordinates (u across, v along) to canvas coordinates.
void Shadow(TCanvas& canvas, int u1, int v1, int u2, int v2, TOXShadowType type,
            const std::function<TPoint(int, int)>& at) {
    if (u2 < u1 || v2 < v1) return;
    const int thick = u2 - u1 + 1;
    const int len = v2 - v1 + 1;
    switch (type) {
        case oxstNone:
            break;
        case oxstSolid: {
            const TPoint a = at(u1, v1 + thick), b = at(u2, v2 + 1);
            canvas.FillRect(Rect(a.x, a.y, b.x, b.y));
            break;
        }
        case oxstSmooth1:
            for (int i = 0; i < thick; ++i) {
                const int g = int(std::trunc(255.0 * std::exp(double(i) / thick - 1)));
                canvas.Pen.Color = Grey(g);
                const TPoint a = at(u1 + i, v1 + thick), b = at(u1 + i, v2 - thick + i + 3);
                canvas.Line(a.x, a.y, b.x, b.y);
            }
            break;
        case oxstSmooth2: {
            int s = 0;
            for (int j = 0; j <= len; ++j) {
                const int v = blimit(int(std::trunc(255.0 * std::exp(double(len - 3 * j) / len - 1))));
                if (j > len - thick + 1) ++s;
                for (int i = s; i <= thick; ++i) {
                    const int g = int(std::trunc(255.0 * std::exp(double(i) / thick - 1)));
                    const TPoint p = at(u1 + i, v1 + j);
                    canvas.SetPixel(p.x, p.y, Grey(imax(g, v)));
                }
            }
            break;
        }
    }
}

}  // namespace

void OXRightShadow(TCanvas& canvas, int x1, int y1, int x2, int y2, TOXShadowType type) {
    Shadow(canvas, x1, y1, x2, y2, type, [](int u, int v) { return Point(u, v); });
}

void OXBottomShadow(TCanvas& canvas, int x1, int y1, int x2, int y2, TOXShadowType type) {
    Shadow(canvas, y1, x1, y2, x2, type, [](int u, int v) { return Point(v, u); });
}

}  // namespace ornel
