// Glyphs from FreeType faces that fontconfig finds by family, weight and slant.
#include "host/glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace ornel {

std::u32string OXDecodeUTF8(const std::string& text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // n counts the continuation bytes the lead byte announces: 0 for ASCII, 1 to 3 for the
        // multi-byte forms, and -1 for a stray continuation byte or an invalid lead byte.
        const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The lead byte keeps 7 − n payload bits: 0x3F >> n gives 0x1F for two-byte, 0x0F for
        // three-byte and 0x07 for four-byte sequences.
        char32_t cp = n <= 0 ? c : char32_t(c & (0x3F >> n));
        // All n continuation bytes must lie before the end of the text, or the sequence counts as
        // malformed.
        bool ok = n >= 0 && i + std::size_t(n) < text.size();
        for (int k = 1; ok && k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + std::size_t(k)]);
            ok = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        // On any bad sequence only the lead byte is skipped, so decoding resynchronises on the
        // next byte and a truncated sequence yields one U+FFFD per byte.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += std::size_t(n) + 1;
    }
    return out;
}

namespace {

// FreeType objects are not thread-safe; one lock guards the library, the
// lookup cache and every face (text drawing is not a hot path).
std::mutex gFontLock;

// lib is created lazily on first use, and failed makes a FreeType init failure permanent, so it is
// never retried.
struct FontState {
    FT_Library lib = nullptr;
    bool failed = false;
    // Family/weight/italic to the matched face (null: none found).
    std::map<std::tuple<std::string, int, bool>, FT_Face> faces;
};

// A function-local static is built on first call; every use is made under gFontLock.
FontState& State() {
    static FontState s;
    return s;
}

// The caller must hold gFontLock. Returns a cached or newly opened scalable face, or null when
// none matches.
FT_Face FindFace(FontState& st, const TFont& font) {
    if (st.failed) return nullptr;
    if (!st.lib && FT_Init_FreeType(&st.lib) != 0) {
        st.failed = true;
        return nullptr;
    }
    // Weights are bucketed in two: 600 and up asks for bold (700), anything lighter for regular
    // (400), so weight 650 and weight 900 share one cache entry.
    const bool bold = font.Weight >= 600;
    const auto key = std::make_tuple(font.Name, bold ? 700 : 400, font.Italic);
    if (auto it = st.faces.find(key); it != st.faces.end()) return it->second;
    FT_Face face = nullptr;
    // A fontconfig configuration is loaded and destroyed for each uncached lookup; the cache keeps
    // this off repeated calls.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.Name.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, font.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pat, &result)) {
            FcChar8* file = nullptr;
            int index = 0;
            // FC_INDEX picks the face inside a font collection file; it stays 0 when the match has
            // none.
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                if (FT_New_Face(st.lib, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
        FcConfigDestroy(config);
    }
    // Bitmap-only faces are dropped because the drawing below scales and transforms outlines.
    if (face && !FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        face = nullptr;
    }
    // Null results are cached too, so a family that cannot be found is not searched again.
    st.faces[key] = face;
    return face;
}

}  // namespace

bool OXDrawText(const TFont& font, const std::string& text, int x, int y, unsigned align,
                const std::function<void(const TOXTextBox&)>& background,
                const std::function<void(int, int, int)>& plot) {
    // Decoding happens before taking the lock, keeping the locked section to FreeType work.
    const std::u32string chars = OXDecodeUTF8(text);
    std::lock_guard<std::mutex> lock(gFontLock);
    FontState& st = State();
    FT_Face face = FindFace(st, font);
    if (!face || font.Height == 0) return false;
    // The em size: a positive height is the cell (ascent + descent).
    double em = std::abs(double(font.Height));
    // A positive height is the cell height, so it is scaled to an em. For example, height 20 with
    // units_per_EM 2048, ascender 1900 and descender -500 gives 20*2048/2400 ≈ 17.07 px. A
    // negative height is the em size itself.
    if (font.Height > 0 && face->ascender - face->descender > 0)
        em = font.Height * double(face->units_per_EM) / double(face->ascender - face->descender);
    em = std::clamp(em, 1.0, 4000.0);
    // The size is in 26.6 fixed point at 72 dpi, so one point equals one device pixel.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72) != 0) return false;
    const double ascent = face->ascender * em / face->units_per_EM;
    const double descent = -face->descender * em / face->units_per_EM;

    // Advance width, unrotated.
    const bool emboldened = font.Weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    // A synthetic bold widens each glyph by em/24, at least 1 px; for example, a 48 px em gets 2
    // px.
    const double extra = emboldened ? std::max(1.0, em / 24) : 0.0;
    // The transform is cleared so the measured advances are horizontal and unrotated; glyphs that
    // fail to load add no width.
    FT_Set_Transform(face, nullptr, nullptr);
    double width = 0;
    for (char32_t ch : chars) {
        if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        width += face->glyph->advance.x / 64.0 + extra;
    }

    // The baseline's direction (ux, uy) and the downward normal (vx, vy) on the device.
    const double angle = font.Escapement / 10.0 * M_PI / 180.0;
    // uy is negated because device y grows downwards.
    const double ux = std::cos(angle), uy = -std::sin(angle);
    const double vx = -uy, vy = ux;
    // Right alignment moves the start back by the whole width and centring by half.
    const double ax = (align & taRight) ? -width : (align & taCenter) ? -width / 2 : 0.0;
    // Baseline is tested first and needs all its bits set. Bottom alignment lifts the baseline by
    // the descent, and any other value is top alignment, which lowers it by the ascent.
    const double ay = (align & taBaseline) == taBaseline ? 0.0 : (align & taBottom) ? -descent : ascent;
    const double ox = x + ax * ux + ay * vx, oy = y + ax * uy + ay * vy;  // the baseline's start
    TOXTextBox box;
    // The corners are given in (along the baseline, down) units: the top edge is at −ascent and
    // the bottom at +descent.
    const double corners[4][2] = {{0, -ascent}, {width, -ascent}, {width, descent}, {0, descent}};
    for (int i = 0; i < 4; ++i) {
        box.x[i] = ox + corners[i][0] * ux + corners[i][1] * vx;
        box.y[i] = oy + corners[i][0] * uy + corners[i][1] * vy;
    }
    if (background) background(box);

    // FreeType's y axis points up: the matrix rotates by the escapement, with
    // a slant when an italic was asked for and the face is upright.
    const double shear = font.Italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC) ? 0.2 : 0.0;
    const double c = std::cos(angle), s = std::sin(angle);
    FT_Matrix m;
    // The 16.16 matrix is the rotation times the shear [1 shear; 0 1]: [c, c·shear − s; s, s·shear
    // + c].
    m.xx = FT_Fixed(std::lround(c * 65536));
    m.xy = FT_Fixed(std::lround((c * shear - s) * 65536));
    m.yx = FT_Fixed(std::lround(s * 65536));
    m.yy = FT_Fixed(std::lround((s * shear + c) * 65536));
    FT_Set_Transform(face, &m, nullptr);
    double px = ox, py = oy;
    for (char32_t ch : chars) {
        if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot g = face->glyph;
        if (emboldened && g->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_EmboldenXY(&g->outline, FT_Pos(extra * 64), 0);
        // Only 8-bit gray bitmaps are plotted; any other render result is skipped, but its advance
        // is still applied.
        if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) == 0 && g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // bitmap_top is measured upwards from the pen, so it is subtracted from the downward
            // device y.
            const int left = int(std::floor(px)) + g->bitmap_left, top = int(std::floor(py)) - g->bitmap_top;
            for (unsigned r = 0; r < g->bitmap.rows; ++r) {
                // The pitch is taken as signed, so rows are addressed correctly whether the bitmap
                // is stored top-down or bottom-up.
                const unsigned char* row = g->bitmap.buffer + std::ptrdiff_t(r) * g->bitmap.pitch;
                for (unsigned k = 0; k < g->bitmap.width; ++k)
                    if (row[k]) plot(left + int(k), top + int(r), row[k]);
            }
        }
        // The transformed advance, plus the widening of a made-up bold.
        px += g->advance.x / 64.0 + extra * ux;
        // FreeType's y advance points up, so it is negated for the device.
        py += -g->advance.y / 64.0 + extra * uy;
    }
    // The transform is reset so the cached face is left untransformed for the next call.
    FT_Set_Transform(face, nullptr, nullptr);

    // Underline and strike-out: bars along the baseline.
    const double thick = std::max(1.0, em / 14);
    auto bar = [&](double offset) {
        // Half-pixel steps along and across the bar leave no gaps when the bar is rotated.
        for (double t = 0; t <= width; t += 0.5)
            for (double d = 0; d < thick; d += 0.5) {
                const double bx = ox + t * ux + (offset + d) * vx, by = oy + t * uy + (offset + d) * vy;
                plot(int(std::floor(bx)), int(std::floor(by)), 255);
            }
    };
    // The underline starts half the descent below the baseline; the strike-out starts a third of
    // the ascent above it.
    if (font.Underline) bar(descent / 2);
    if (font.StrikeOut) bar(-ascent / 3);
    return true;
}

}  // namespace ornel
