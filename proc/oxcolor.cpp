// Pixel helpers and the exact HSV and HSL colour spaces.
#include "proc/oxcolor.h"

#include <array>
#include <cmath>

namespace ornel {

namespace {

// round(c / 255 × 99) and round(c / 99 × 255). Neither quotient can fall on a
// half (99 / 255 = 33 / 85 and 255 / 99 = 85 / 33 have odd denominators and
// even numerators once doubled), so adding half the divisor and truncating is
// the exact rounding.
constexpr std::array<std::uint8_t, 256> MakeTo99() {
    std::array<std::uint8_t, 256> t{};
    // For c = 128: (25344 + 255) / 510 = 50, matching 128 / 255 × 99 ≈ 49.7 rounded. c = 255 gives
    // exactly 99.
    for (int c = 0; c < 256; ++c) t[c] = std::uint8_t((198 * c + 255) / 510);
    return t;
}
constexpr std::array<std::uint8_t, 100> MakeFrom99() {
    std::array<std::uint8_t, 100> t{};
    // For c = 50: (25500 + 99) / 198 = 129, matching 50 / 99 × 255 ≈ 128.8 rounded.
    for (int c = 0; c < 100; ++c) t[c] = std::uint8_t((510 * c + 99) / 198);
    return t;
}
constexpr auto kTo99 = MakeTo99();
constexpr auto kFrom99 = MakeFrom99();

// Scales a 0..1 level to 0..255 and rounds it with nearbyint before passing it through blimit.
inline std::uint8_t RoundLevel(double c) { return blimit(int(std::nearbyint(c * 255.0))); }

}  // namespace

void _RGB2BGR(std::uint8_t* buffer, int count) {
    for (int i = 0; i < count; ++i, buffer += 3) bswap(buffer[0], buffer[2]);
}

void _CopyBGR_RGB(std::uint8_t* dest, const std::uint8_t* source, int count) {
    for (int i = 0; i < count; ++i, dest += 3, source += 3) {
        // All three bytes are read before any is written, which is what lets dest and source be
        // one buffer.
        const std::uint8_t a = source[0], b = source[1], c = source[2];
        dest[0] = c;
        dest[1] = b;
        dest[2] = a;
    }
}

void RGB2HSV(const TRGB& rgb, int& H, int& S, int& V) {
    const int r = kTo99[rgb.r], g = kTo99[rgb.g], b = kTo99[rgb.b];
    V = imax(r, imax(g, b));
    const int delta = V - imin(r, imin(g, b));
    // Black (V = 0) gets S = 0 and thus H = 0, so nothing divides by zero.
    S = V == 0 ? 0 : delta * 99 / V;
    if (S == 0) {
        H = 0;
        return;
    }
    // Ties go to red, then green. Truncation toward zero can give a negative hue, wrapped by
    // adding 360. For example, rgb (255, 0, 128) scales to (99, 0, 50), giving (0 − 50) × 60 / 99
    // = −30, so H = 330.
    if (r == V)
        H = (g - b) * 60 / delta;
    else if (g == V)
        H = (b - r) * 60 / delta + 120;
    else
        H = (r - g) * 60 / delta + 240;
    if (H < 0) H += 360;
}

void HSV2RGB(TRGB& rgb, int H, int S, int V) {
    H = ilimit(H, 0, 359);
    S = ilimit(S, 0, 99);
    V = ilimit(V, 0, 99);
    int r, g, b;
    if (S == 0) {
        r = g = b = V;
    } else {
        // f is the position within the 60° sector, and 5940 = 99 × 60 keeps q and t on the 0..99
        // scale. For H = 30, S = V = 99: sv = 9801, p = 0, and q = t = 99 − 49 = 50.
        const int f = H % 60;
        const int sv = S * V;
        const int p = V - sv / 99;
        const int q = V - sv * f / 5940;
        const int t = V - sv * (60 - f) / 5940;
        // H is at most 359 after clamping, so the default case is sector 5.
        switch (H / 60) {
            case 0:
                r = V, g = t, b = p;
                break;
            case 1:
                r = q, g = V, b = p;
                break;
            case 2:
                r = p, g = V, b = t;
                break;
            case 3:
                r = p, g = q, b = V;
                break;
            case 4:
                r = t, g = p, b = V;
                break;
            default:
                r = V, g = p, b = q;
                break;
        }
    }
    rgb.r = kFrom99[r];
    rgb.g = kFrom99[g];
    rgb.b = kFrom99[b];
}

void RGB2HSL(const TRGB& rgb, double& H, double& S, double& L) {
    const double r = rgb.r / 255.0, g = rgb.g / 255.0, b = rgb.b / 255.0;
    const double mx = dmax(r, dmax(g, b)), mn = dmin(r, dmin(g, b));
    L = (mx + mn) / 2;
    if (mx == mn) {
        H = 0;
        S = 0;
        return;
    }
    const double d = mx - mn;
    S = L >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    // Ties go to red, then green; mx != g means blue is the maximum.
    if (mx == r)
        h = (g - b) / d;
    else if (mx != g)
        h = (r - g) / d + 4;
    else
        h = (b - r) / d + 2;
    // h runs from −1 to 5; after dividing by 6, a negative hue wraps up by 1.
    H = h / 6;
    if (H < 0) H += 1;
}

void HSL2RGB(TRGB& rgb, double H, double S, double L) {
    // The negated comparisons also turn a NaN into 0.
    if (!(H > 0)) H = 0;
    if (!(S > 0)) S = 0;
    if (!(L > 0)) L = 0;
    if (H > 1) H = 1;
    if (S > 1) S = 1;
    if (L > 1) L = 1;
    if (S == 0) {
        rgb.r = rgb.g = rgb.b = RoundLevel(L);
        return;
    }
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    // hue wraps its argument once into 0..1, so the ±1/3 shifts stay in range. For example, H = 0,
    // S = 1, L = 0.5 gives m2 = 1, m1 = 0 and red (255, 0, 0).
    auto hue = [m1, m2](double h) {
        if (h < 0) h += 1;
        if (h > 1) h -= 1;
        if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
        if (2 * h < 1) return m2;
        if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
        return m1;
    };
    rgb.r = RoundLevel(hue(H + 1.0 / 3));
    rgb.g = RoundLevel(hue(H));
    rgb.b = RoundLevel(hue(H - 1.0 / 3));
}

}  // namespace ornel
