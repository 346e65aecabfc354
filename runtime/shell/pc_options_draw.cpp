// The PC options page picture: the background (the page picture, or a plain colour), the
// visible rows in the HD font, the marks, the hint line and the footer; and the 8 x 16
// bitmap font of the overlay pictures, which also stands in for a missing HD atlas.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/png_image.h"
#include "runtime/mods/mods.h"
#include "runtime/shell/font_tables.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/ui_text.h"

namespace {
// Base lines of the nine row slots.
const int pc_lines[PC_VISIBLE_ROWS] = {333, 401, 459, 535, 614, 693, 757, 825, 885};
constexpr int ROW_RISE = 39; // a row's text stands this far above its base line
constexpr int ROW_H = 34;
constexpr int LABEL_X = 790, LABEL_W = 330;
constexpr int VALUE_X = 1160, VALUE_W = 680;
constexpr int MARK_X = 745, MARK_W = 40;
constexpr int SCROLL_X = 1815, SCROLL_UP_Y = 278, SCROLL_DOWN_Y = 905, SCROLL_H = 25, SCROLL_W = 40;
constexpr int HINT_X = 510, HINT_Y = 905, HINT_H = 27, HINT_W = 1390;
constexpr int FOOTER_Y = 1030, FOOTER_H = 24, FOOTER_W = 1400;
constexpr int NOTE2_Y = 932, NOTE1_H = 22, NOTE2_H = 20;
constexpr int VALUE_MAX = 128;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

uint32_t* pc_pixels;     // the page, PC_PAGE_W x PC_PAGE_H ARGB
uint32_t* pc_background; // the same size
uint8_t* pc_font;        // the atlas as RGBA, null when missing
int pc_font_w, pc_font_h;

void out_of_memory(void) {
    std::fprintf(stderr, "pc-options: out of memory\n");
    shell_exit(1);
}

void load_background(void) {
    int w = 0, h = 0;
    uint8_t* px = png_image_load(PC_BACKGROUND_PATH, &w, &h);
    for (int y = 0; y < PC_PAGE_H; y++)
        for (int x = 0; x < PC_PAGE_W; x++) {
            uint32_t c = PC_PLAIN_BACKGROUND;
            if (px) {
                const uint8_t* p = px + ((size_t)(y * h / PC_PAGE_H) * (size_t)w + (size_t)(x * w / PC_PAGE_W)) * 4;
                c = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            }
            pc_background[(size_t)y * PC_PAGE_W + (size_t)x] = c;
        }
    std::free(px);
}

void load_atlas(void) { pc_font = ui_text_atlas_load("pc-options", &pc_font_w, &pc_font_h); }

void draw_row(int slot, const settings_row& row, bool selected) {
    const int y = pc_lines[slot] - ROW_RISE;
    char value[VALUE_MAX];
    pc_value(row, value, sizeof value);
    if (!pc_page.pc_controls && !pc_page.pc_mods) {
        // The two sub-page entries of the main list say where they lead.
        if (pc_page.pc_top + slot == PC_MAIN_CONTROLS) std::snprintf(value, sizeof value, "EDIT >");
        if (pc_page.pc_top + slot == PC_MAIN_MODS) std::snprintf(value, sizeof value, "%d installed >", mods_count());
    }
    if (row.kind == PC_ROW_RESET_CONTROLS || row.kind == PC_ROW_BACK) value[0] = 0;
    if (selected) pc_text(pc_pixels, ">", ROW_H, MARK_X, y, MARK_W, 1, 1);
    pc_text(pc_pixels, row.label, ROW_H, LABEL_X, y, LABEL_W, selected, 1);
    // A custom track is named by its file's name as written (OVAL.glb and Oval.glb apart).
    if (row.kind == PC_ROW_CUSTOM_TRACK && front_hooks.track_selected() >= 0)
        pc_name_text(pc_pixels, value, ROW_H, VALUE_X, y, VALUE_W, selected);
    else
        pc_text(pc_pixels, value, ROW_H, VALUE_X, y, VALUE_W, selected, 1);
}
} // namespace

// ---------------------------------------------------------------------------
namespace {
// A rectangle on a picture of any size, cut at its edges.
void fill(uint32_t* image, int image_w, int image_h, int x, int y, int w, int h, uint32_t colour) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > image_w ? image_w : x + w, y1 = y + h > image_h ? image_h : y + h;
    for (int py = y0; py < y1; py++)
        for (int px = x0; px < x1; px++) image[(size_t)py * image_w + px] = colour;
}
} // namespace

void ov_fill(uint32_t* image, int x, int y, int w, int h, uint32_t colour) {
    fill(image, OV_W, OV_H, x, y, w, h, colour);
}

uint32_t ov_letter(uint32_t c, int capitals) {
    c = ui_text_base_letter(c);
    if (capitals) c = ui_text_capital(c);
    // The 8 x 16 cell cuts what stands above a capital: a grave, an acute and a circumflex
    // lose their shape (Ê reads as Ë, Á as À), so those capitals are drawn as their base
    // letters; the dieresis, ring, tilde and cedilla keep a mark of their own.
    switch (c) {
    case 0xC0: case 0xC1: case 0xC2: return 'A';
    case 0xC8: case 0xC9: case 0xCA: return 'E';
    case 0xCC: case 0xCD: case 0xCE: return 'I';
    case 0xD2: case 0xD3: case 0xD4: return 'O';
    case 0xD9: case 0xDA: case 0xDB: return 'U';
    case 0xDD: return 'Y';
    default: return c >= (uint32_t)FONT8X16_FIRST ? c : 0;
    }
}

namespace {
void bitmap_glyph(uint32_t* image, int image_w, int image_h, int x, int y, int glyph, uint32_t colour, int scale) {
    for (int r = 0; r < 16; r++) {
        const uint8_t bits = font8x16[glyph][r];
        for (int b = 0; b < 8; b++) {
            if (!(bits & (0x80 >> b))) continue;
            for (int sy = 0; sy < scale; sy++)
                for (int sx = 0; sx < scale; sx++) {
                    int px = x + b * scale + sx, py = y + r * scale + sy;
                    if (px >= 0 && px < image_w && py >= 0 && py < image_h) image[py * image_w + px] = colour;
                }
        }
    }
}

// A character the font has no glyph for: '?', or with boxes (names) a hollow box, so that a
// name's length shows and no '?' reads as a fault.
int bitmap_text(uint32_t* image, int image_w, int image_h, int x, int y, const char* text, uint32_t colour,
                int scale, bool capitals, bool boxes = false) {
    if (!text) return x;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        const uint32_t c = ov_letter(ui_text_next_code(s), capitals);
        if (c || !boxes) {
            bitmap_glyph(image, image_w, image_h, x, y, c ? (int)c - FONT8X16_FIRST : FONT8X16_QUESTION, colour, scale);
        } else {
            for (int edge = 0; edge < 2; edge++) {
                fill(image, image_w, image_h, x + scale, y + (3 + edge * 9) * scale, 6 * scale, scale, colour);
                fill(image, image_w, image_h, x + (1 + edge * 5) * scale, y + 3 * scale, scale, 10 * scale, colour);
            }
        }
        x += 8 * scale;
    }
    return x;
}

} // namespace

int ov_text_name(uint32_t* image, int x, int y, const char* text, uint32_t colour) {
    return bitmap_text(image, OV_W, OV_H, x, y, text, colour, 1, true, true);
}

int ov_text_scaled(uint32_t* image, int image_w, int image_h, int x, int y, const char* text,
                   uint32_t colour, int scale) {
    return bitmap_text(image, image_w, image_h, x, y, text, colour, scale, true);
}

int ov_text(uint32_t* image, int x, int y, const char* text, uint32_t colour) {
    return bitmap_text(image, OV_W, OV_H, x, y, text, colour, 1, true);
}

int ov_text_as_written(uint32_t* image, int x, int y, const char* text, uint32_t colour) {
    return bitmap_text(image, OV_W, OV_H, x, y, text, colour, 1, false);
}

void pc_text(uint32_t* page, const char* text, int h, int x, int y, int w, int highlighted, int big) {
    if (!text || !*text) return;
    if (!pc_font) {
        const int scale = big ? 2 : 1;
        ov_text_scaled(page, PC_PAGE_W, PC_PAGE_H, x, y, text, big && highlighted ? PC_BITMAP_HIGHLIGHT : WHITE,
                       scale);
        return;
    }
    ui_text_hd(ui_text_target{page, PC_PAGE_W, PC_PAGE_H, pc_font, pc_font_w, pc_font_h}, text, h, x, y, w, highlighted);
}

void pc_name_text(uint32_t* page, const char* text, int h, int x, int y, int w, int highlighted) {
    if (!text || !*text) return;
    if (pc_font) {
        ui_text_hd_name(ui_text_target{page, PC_PAGE_W, PC_PAGE_H, pc_font, pc_font_w, pc_font_h}, text, h, x, y, w,
                        highlighted);
        return;
    }
    // The bitmap font has the lower-case letters: each letter as written, at twice the size.
    bitmap_text(page, PC_PAGE_W, PC_PAGE_H, x, y, text, highlighted ? PC_BITMAP_HIGHLIGHT : WHITE, 2, false, true);
}

void pc_page_compose(void) {
    std::memcpy(pc_pixels, pc_background, sizeof(uint32_t) * PC_PAGE_W * PC_PAGE_H);
    const int rows = pc_list_rows();
    for (int slot = 0; slot < PC_VISIBLE_ROWS; slot++) {
        const int index = pc_page.pc_top + slot;
        if (index >= rows) break;
        draw_row(slot, pc_current_row(index), index == pc_page.pc_sel);
    }
    if (pc_page.pc_top > 0) pc_text(pc_pixels, "^", SCROLL_H, SCROLL_X, SCROLL_UP_Y, SCROLL_W, 0, 0);
    if (pc_page.pc_top + PC_VISIBLE_ROWS < rows)
        pc_text(pc_pixels, "V", SCROLL_H, SCROLL_X, SCROLL_DOWN_Y, SCROLL_W, 0, 0);
    if (pc_page.pc_controls) {
        pc_text(pc_pixels,
                pc_page.waiting ? "PRESS NEW KEY OR BUTTON   ESC: CANCEL" : "ARROWS: SELECT   ENTER / A: REBIND",
                HINT_H, HINT_X, HINT_Y, HINT_W, 0, 0);
    } else if (pc_page.pc_mods) {
        pc_text(pc_pixels, "TRACK: RESTART RACE   OTHER MODS: RESTART GAME", HINT_H, HINT_X, HINT_Y, HINT_W, 0, 0);
    } else if (pc_page.pc_sel == PC_MAIN_ORIGINAL_ASSETS) {
        pc_text(pc_pixels, "SCREENS / HUD: APPLIED WHEN YOU LEAVE THIS MENU", NOTE1_H, HINT_X, HINT_Y, HINT_W, 0, 0);
        pc_text(pc_pixels, "FONTS / SAVE ICONS: RELOADED ON NEXT GAME LAUNCH", NOTE2_H, HINT_X, NOTE2_Y, HINT_W, 0, 0);
    } else {
        pc_text(pc_pixels, "ARROWS: SELECT / CHANGE   ENTER / A: CHOOSE", HINT_H, HINT_X, HINT_Y, HINT_W, 0, 0);
    }
    pc_text(pc_pixels, "ESC / B: BACK AND SAVE    F1: CLOSE", FOOTER_H, HINT_X, FOOTER_Y, FOOTER_W, 0, 0);
    pc_page.pc_dirty = 0;
}

const uint32_t* settings_pc_frame(void) {
    if (!pc_page.open_) return nullptr;
    if (!pc_pixels) {
        pc_pixels = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * PC_PAGE_W * PC_PAGE_H));
        pc_background = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * PC_PAGE_W * PC_PAGE_H));
        if (!pc_pixels || !pc_background) out_of_memory();
        load_background();
        load_atlas();
        pc_page.pc_dirty = 1;
    }
    if (pc_page.pc_dirty) pc_page_compose();
    return pc_pixels;
}

void settings_render(uint32_t* image) {
    const uint32_t* page = settings_pc_frame();
    if (!page) {
        std::memset(image, 0, sizeof(uint32_t) * OV_W * OV_H);
        return;
    }
    for (int y = 0; y < OV_H; y++) {
        const uint32_t* row = page + (size_t)(y * PC_PAGE_H / OV_H) * PC_PAGE_W;
        for (int x = 0; x < OV_W; x++) image[y * OV_W + x] = row[3 * x];
    }
}

int pc_font_loaded(void) { return pc_font != nullptr; }

void pc_options_forget(void) {
    pc_page = pc_page_t{};
    std::free(pc_pixels);
    std::free(pc_background);
    std::free(pc_font);
    pc_pixels = pc_background = nullptr;
    pc_font = nullptr;
    pc_font_w = pc_font_h = 0;
}
