// Text in the HD font atlas on the PC side's 32-bit pictures (0xAARRGGBB): the options page
// and the lobby canvas. A line is fitted to its width by squeezing every glyph alike;
// highlighted text is tinted towards amber. The 8 x 16 bitmap font (ov_text_scaled,
// pc_options.h) stands in where the atlas is missing.
#pragma once
#include <cstdint>

// The atlas "resources/fonts/DejaVu_HD.png" as RGBA, or null when it cannot be read or is
// not of the size its layout tables were made for (then "<tag>: ... bitmap font used" is
// logged). The caller frees it.
uint8_t* ui_text_atlas_load(const char* tag, int* width, int* height);

// One code point of a text, the text moved past it: UTF-8 where a valid sequence stands, else
// the byte as Latin-1. A valid four-byte sequence gives 0xFFFD, a code no font here draws.
uint32_t ui_text_next_code(const unsigned char*& s);

// The character drawn for a code: letters as their capitals (0xF7, the division sign, stays).
unsigned ui_text_capital(unsigned c);

// The Latin-1 letter the fonts here draw for a code point of a name: the code itself up to
// U+00FF, a letter of Latin Extended-A (U+0100..U+017F: Turkish, Polish, Czech ...) as its
// base letter, and 0 for a letter of another script, which no glyph stands for (drawn as a
// hollow box).
unsigned ui_text_base_letter(uint32_t code);

// A picture and the atlas drawn into it.
struct ui_text_target {
    uint32_t* pixels;
    int width, height;
    const uint8_t* font; // the atlas as RGBA
    int font_w, font_h;
};

// Draws text h pixels high with its top left at (x, y), squeezed to at most w pixels wide;
// each glyph is blended over the picture by the atlas' alpha. The x after the text.
int ui_text_hd(const ui_text_target& to, const char* text, int h, int x, int y, int w, int highlighted);
// The same for a name from outside, a file's, as written: its UTF-8 letters decoded, each
// drawn as ui_text_base_letter says (a hollow box for none), a lower-case letter as a small
// capital (the atlas has capitals only), so that names differing in letter case look apart.
int ui_text_hd_name(const ui_text_target& to, const char* text, int h, int x, int y, int w, int highlighted);
// A letter the name drawing shows as a small capital stands this high against a capital.
constexpr double UI_TEXT_SMALL_CAPITAL = 0.75;
