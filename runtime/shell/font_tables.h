// The fonts the PC side draws its own text with. Both are made at build time by
// tools/font_atlas from the DejaVu fonts (rasterised with FreeType) and compiled in from the
// build folder: the layout of the HD font atlas "resources/fonts/DejaVu_HD.png" (the atlas
// itself is the tool's other output, read at run time), and the 8 x 16 bitmap font of the
// 640 x 480 overlay pictures.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------
// HD font: glyphs laid out in the units of the game's UI font, drawn into the atlas at four
// times that scale. An entry gives the advance w and the line height h (HD_FONT_LINE for every
// character with a glyph, space included; 0 and 0 for characters without one) and the glyph's
// box left..right, top..bottom in font units, which covers its whole advance cell and line.
// The centre is the atlas pixel the box is drawn around: x = (left + right) x 2, y = top x 4
// + HD_FONT_CENTRE_DROP. Lower-case letters share the entries of their capitals.
constexpr int HD_FONT_SCALE = 4;        // atlas pixels per font unit
constexpr int HD_FONT_LINE = 21;        // font units of a line, and of every box's height
constexpr int HD_FONT_CENTRE_DROP = 64; // atlas pixels from a box's top to its centre
constexpr int HD_FONT_ATLAS_W = 1024, HD_FONT_ATLAS_H = 864;
struct hd_font_rect {
    int16_t w, h;
    int16_t left, right, top, bottom;
};
extern const hd_font_rect hd_font_rects_actnfnt[256];
extern const int16_t hd_font_centers[256][2]; // x, y

// ---------------------------------------------------------------------------
// The overlay font: glyphs for codes 32..255 (glyph = code - 32), 16 rows of one byte each,
// bit 7 the leftmost pixel. Glyph 31 is '?'.
constexpr int FONT8X16_FIRST = 32;
constexpr int FONT8X16_GLYPHS = 224;
constexpr int FONT8X16_QUESTION = '?' - FONT8X16_FIRST;
extern const uint8_t font8x16[FONT8X16_GLYPHS][16];
