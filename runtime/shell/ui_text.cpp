// HD atlas text: the glyph boxes of the layout tables, sampled at their pixel centres.
#include "runtime/shell/ui_text.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/gfx/png_image.h"
#include "runtime/shell/font_tables.h"
#include "runtime/shell/pc_options.h"

namespace {
constexpr int HIGHLIGHT_GREEN = 210, HIGHLIGHT_BLUE = 48; // of 255

// Source-over blending with straight alpha, in integers that round down: white at alpha 128 over
// black gives 128 per channel. A fully transparent texel leaves the pixel as it was, alpha byte
// included; any other makes it opaque. The highlight tint is applied before blending and leaves
// red alone, so it shades the glyph and not the picture behind it.
void blend(uint32_t* dst, const uint8_t* src, bool highlighted) {
    unsigned a = src[3];
    if (a == 0) return;
    unsigned r = src[0], g = src[1], b = src[2];
    if (highlighted) {
        g = g * HIGHLIGHT_GREEN / 255;
        b = b * HIGHLIGHT_BLUE / 255;
    }
    uint32_t d = *dst;
    unsigned dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
    dr = (r * a + dr * (255 - a)) / 255;
    dg = (g * a + dg * (255 - a)) / 255;
    db = (b * a + db * (255 - a)) / 255;
    *dst = 0xFF000000u | dr << 16 | dg << 8 | db;
}

// One glyph into the n x h cell at (x, y) of the picture.
void hd_glyph(const ui_text_target& to, unsigned c, int n, int h, int x, int y, bool highlighted) {
    const hd_font_rect& g = hd_font_rects_actnfnt[c];
    const double bw = (double)(g.right - g.left) * HD_FONT_SCALE;
    const double bh = (double)(g.bottom - g.top) * HD_FONT_SCALE;
    const double cx = hd_font_centers[c][0], cy = hd_font_centers[c][1];
    for (int r = 0; r < h; r++) {
        const int py = y + r;
        // Clipping is per pixel, so a cell partly outside the picture still draws its visible part
        // at the right scale.
        if (py < 0 || py >= to.height) continue;
        // Each row samples the nearest texel at its own centre, hence the 0.5. Vertically the box
        // starts HD_FONT_CENTRE_DROP above the stored centre, while horizontally that centre is
        // the middle of the box.
        const int ay = (int)(cy - HD_FONT_CENTRE_DROP + (r + 0.5) / h * bh);
        if (ay < 0 || ay >= to.font_h) continue;
        for (int col = 0; col < n; col++) {
            const int px = x + col;
            if (px < 0 || px >= to.width) continue;
            const int ax = (int)(cx - bw * 0.5 + (col + 0.5) / n * bw);
            if (ax < 0 || ax >= to.font_w) continue;
            blend(&to.pixels[(size_t)py * (size_t)to.width + (size_t)px],
                  to.font + ((size_t)ay * (size_t)to.font_w + (size_t)ax) * 4, highlighted);
        }
    }
}
} // namespace

// On failure both sizes are set to 0 along with the null result, so the caller need not set them
// beforehand.
uint8_t* ui_text_atlas_load(const char* tag, int* width, int* height) {
    int w = 0, h = 0;
    uint8_t* px = png_image_load(PC_FONT_ATLAS_PATH, &w, &h);
    // The layout tables belong to the atlas of exactly this size.
    if (px && (w != HD_FONT_ATLAS_W || h != HD_FONT_ATLAS_H)) {
        std::fprintf(stderr, "%s: %s is %dx%d, not %dx%d; bitmap font used\n", tag, PC_FONT_ATLAS_PATH, w, h,
                     HD_FONT_ATLAS_W, HD_FONT_ATLAS_H);
        std::free(px);
        px = nullptr;
    }
    *width = px ? w : 0;
    *height = px ? h : 0;
    return px;
}

namespace {
// The base letter of each letter of Latin Extended-A (Turkish, Polish, Czech ...), U+0100..U+017F.
constexpr char LATIN_EXTENDED_A_BASE[] = "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIi"
                                         "IiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"
                                         "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// 128 letters and the terminating zero; a letter dropped from the table would shift the base of
// every later code.
static_assert(sizeof LATIN_EXTENDED_A_BASE == 0x80 + 1, "a base letter of each of U+0100..U+017F");
} // namespace

// The result always fits in 0..255 and so can index the glyph tables. For example U+0141 reads
// entry 65, an 'L'. Code 0 also gives 0.
unsigned ui_text_base_letter(uint32_t code) {
    if (code <= 0xFF) return code;
    if (code <= 0x17F) return (unsigned char)LATIN_EXTENDED_A_BASE[code - 0x100];
    return 0;
}

unsigned ui_text_capital(unsigned c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Latin-1 keeps its capitals 32 below: 233 becomes 201. 223 and 255 fall outside the range
    // because they have no capital in Latin-1.
    if (c >= 224 && c <= 254 && c != 247) return c - 32;
    return c;
}

// The continuation bytes are tested in order and the terminating zero is not one, so a sequence
// cut short never reads past the end of the text. Callers stop at the zero themselves; called on
// it, this would step beyond.
uint32_t ui_text_next_code(const unsigned char*& s) {
    unsigned c = s[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF && cont(s[1])) {
        // The bytes C3 A9 give 3 << 6 | 0x29, which is 0xE9. Lead bytes C0 and C1 are left out
        // above since they could only encode ASCII overlong.
        uint32_t v = (c & 0x1F) << 6 | (s[1] & 0x3F);
        s += 2;
        return v;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(s[1]) && cont(s[2])) {
        uint32_t v = (c & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        // Overlong forms and surrogates are refused here and fall through to the single-byte case.
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
            s += 3;
            return v;
        }
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(s[1]) && cont(s[2]) && cont(s[3])) {
        uint32_t v = (c & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
        if (v >= 0x10000 && v <= 0x10FFFF) {
            s += 4;
            // The whole sequence counts as one character, so it shows as one mark and not as four
            // Latin-1 letters.
            return 0xFFFD;
        }
    }
    // At least one byte is always consumed, which is what ends the callers' loops on malformed
    // text.
    s += 1;
    return c;
}

namespace {
// The atlas glyph of a text's next character (its UTF-8, else its byte as Latin-1): a capital,
// a letter of Latin Extended-A as its base letter, '?' for one of another script.
unsigned next_glyph(const unsigned char*& s) {
    const unsigned c = ui_text_base_letter(ui_text_next_code(s));
    return c ? ui_text_capital(c) : '?';
}

// How far down a line a capital's foot stands: a small capital keeps its foot there.
constexpr double FOOT = 0.75;
// The highlight equals white put through the tint in blend (210 is 0xD2, 48 is 0x30); change them
// together so boxes match the letters beside them.
constexpr uint32_t BOX_COLOUR = 0xFFFFFFFFu, BOX_HIGHLIGHT = 0xFFFFD230u; // the text's white, tinted

// What a name's code point is drawn as: a capital of the atlas at a scale, or a box as wide as
// an M.
struct name_glyph {
    unsigned c;
    double scale;
    bool box;
};
name_glyph name_glyph_of(uint32_t code) {
    const unsigned base = ui_text_base_letter(code);
    // The 'M' only lends its width to the box; it is not drawn.
    if (!base) return {'M', 1.0, true};
    const unsigned capital = ui_text_capital(base);
    return {capital, capital != base ? UI_TEXT_SMALL_CAPITAL : 1.0, false};
}

void hollow_box(const ui_text_target& to, int x, int y, int w, int h, uint32_t colour) {
    // The border is a twelfth of the height but at least one pixel, so small boxes stay visible.
    const int t = h / 12 > 1 ? h / 12 : 1;
    for (int py = y; py < y + h; py++)
        for (int px = x; px < x + w; px++) {
            if (px < 0 || py < 0 || px >= to.width || py >= to.height) continue;
            if (px - x < t || x + w - 1 - px < t || py - y < t || y + h - 1 - py < t)
                to.pixels[(size_t)py * (size_t)to.width + (size_t)px] = colour;
        }
}
} // namespace

int ui_text_hd_name(const ui_text_target& to, const char* text, int h, int x, int y, int w, int highlighted) {
    if (!text) return x;
    double total = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const name_glyph g = name_glyph_of(ui_text_next_code(p));
        total += hd_font_rects_actnfnt[g.c].w * (double)h / HD_FONT_LINE * g.scale;
    }
    // Only ever shrinks: 400 pixels of text in a width of 300 gives 0.75. Heights are not touched
    // by it.
    const double fit = total > w && total > 0 ? w / total : 1.0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const name_glyph g = name_glyph_of(ui_text_next_code(p));
        const hd_font_rect& r = hd_font_rects_actnfnt[g.c];
        const int n = (int)(r.w * (double)h / HD_FONT_LINE * fit * g.scale);
        // With h 32 a small capital is 24 high and starts 6 lower, so its foot is at 6 + 24 * 0.75
        // = 24, the same as a full capital's.
        const int gh = (int)(h * g.scale), gy = y + (int)((h - gh) * FOOT);
        if (g.box)
            hollow_box(to, x + n / 8, y + h / 5, n - n / 4, (int)(h * FOOT) - h / 5, highlighted ? BOX_HIGHLIGHT : BOX_COLOUR);
        else if (g.c != ' ' && n > 0 && r.h > 0)
            hd_glyph(to, g.c, n, gh, x, gy, highlighted != 0);
        x += n;
    }
    return x;
}

int ui_text_hd(const ui_text_target& to, const char* text, int h, int x, int y, int w, int highlighted) {
    if (!text) return x;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    double total = 0;
    // Measured with the same next_glyph as the drawing loop below, so both passes see the same
    // characters and the fit holds.
    for (const unsigned char* p = s; *p;) total += hd_font_rects_actnfnt[next_glyph(p)].w * (double)h / HD_FONT_LINE;
    const double fit = total > w && total > 0 ? w / total : 1.0;
    for (const unsigned char* p = s; *p;) {
        const unsigned c = next_glyph(p);
        const hd_font_rect& g = hd_font_rects_actnfnt[c];
        // Rounding down each advance keeps the squeezed line within w, at the cost of ending up to
        // a pixel per glyph short.
        const int n = (int)(g.w * (double)h / HD_FONT_LINE * fit);
        if (c != ' ' && n > 0 && g.h > 0) hd_glyph(to, c, n, h, x, y, highlighted != 0);
        x += n;
    }
    return x;
}
