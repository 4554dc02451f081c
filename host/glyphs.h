// Text drawn from the system's font files (FreeType faces found through
// fontconfig), for canvases that paint pixels themselves.
#pragma once

#include <functional>
#include <string>

#include "canvas.h"
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// The four corners of the box a text covers (cell height by advance width),
// in device pixels, in the order of its outline.
struct TOXTextBox {
    double x[4], y[4];
};

// Lays out `text` (UTF-8) in `font` with its reference point at (x, y)
// placed by `align` (TTextAlign flags), rotated by the escapement; calls
// `background` with the text box, then `plot` with each pixel's coverage
// (1 to 255). False when no face of the font can be loaded (nothing drawn).
// Safe to call from several threads.
bool OXDrawText(const TFont& font, const std::string& text, int x, int y, unsigned align,
                const std::function<void(const TOXTextBox&)>& background,
                const std::function<void(int x, int y, int coverage)>& plot);

// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
std::u32string OXDecodeUTF8(const std::string& text);

}  // namespace ornel
ORNEL_PUBLIC_END
