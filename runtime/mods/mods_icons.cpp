// The built-in save icons: three frames of a round badge (a dark disc inside a gold ring with
// a light that moves a third of the way round per frame), drawn here with integer geometry
// as 16 x 16 four-bit TIM images with a 16-colour table.
#include <cstring>

#include "runtime/mods/mods.h"

namespace {

constexpr uint32_t TIM_TAG = 0x10, TIM_4BIT_CLUT = 8;
constexpr uint32_t CLUT_BLOCK = 44, PIXEL_BLOCK = 140;
constexpr int SIDE = 16;

uint16_t rgb15(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

// Colour 0 is transparent (the console draws no pixel of the value 0).
const uint16_t COLOURS[16] = {
    0x0000,            rgb15(3, 3, 6),    rgb15(5, 5, 10),  rgb15(7, 7, 14),   rgb15(12, 8, 2),  rgb15(18, 12, 3),
    rgb15(24, 17, 4),  rgb15(29, 22, 6),  rgb15(31, 27, 12), rgb15(31, 31, 24), rgb15(9, 14, 24), rgb15(14, 20, 30),
    rgb15(20, 26, 31), rgb15(28, 30, 31), rgb15(2, 2, 4),    rgb15(31, 31, 31),
};

// Directions of the light in each frame, a third of a turn apart (x, y with y downwards).
const int LIGHT[MODS_SAVE_ICON_FRAMES][2] = {{0, -8}, {7, 4}, {-7, 4}};

uint8_t pixel(int frame, int x, int y) {
    // Distances from the centre (7.5, 7.5) in half pixels.
    int dx = 2 * x - 15, dy = 2 * y - 15;
    int d2 = dx * dx + dy * dy; // (2r)^2
    if (d2 > 15 * 15) return 0;               // outside the badge
    if (d2 > 13 * 13) return d2 > 14 * 14 ? 4 : 6; // the ring: its rim, then gold
    if (d2 > 11 * 11) return 7;
    // Inside: a dark disc with a light that looks towards the frame's direction; cos > 0.7
    // from dot^2 > 0.49 |d|^2 |l|^2.
    const int lx = LIGHT[frame][0], ly = LIGHT[frame][1];
    int dot = dx * lx + dy * ly;
    int l2 = lx * lx + ly * ly;
    if (dot > 0 && 100 * dot * dot > 49 * d2 * l2) return d2 > 7 * 7 ? 12 : 13;
    if (d2 < 3 * 3) return 11; // the hub
    return d2 > 8 * 8 ? 2 : 3;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void build(int frame, uint8_t* out) {
    std::memset(out, 0, MODS_SAVE_ICON_BYTES);
    put32(out, TIM_TAG);
    put32(out + 4, TIM_4BIT_CLUT);
    uint8_t* clut = out + 8;
    put32(clut, CLUT_BLOCK);
    put16(clut + 4, 0);
    put16(clut + 6, 0);
    put16(clut + 8, 16);
    put16(clut + 10, 1);
    for (int k = 0; k < 16; k++) put16(clut + 12 + 2 * k, COLOURS[k]);
    uint8_t* pix = clut + CLUT_BLOCK;
    put32(pix, PIXEL_BLOCK);
    put16(pix + 4, 0);
    put16(pix + 6, 0);
    put16(pix + 8, SIDE / 4); // in 16-bit units
    put16(pix + 10, SIDE);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x += 2)
            pix[12 + 8 * y + x / 2] = (uint8_t)(pixel(frame, x, y) | pixel(frame, x + 1, y) << 4);
}

} // namespace

static_assert(8 + CLUT_BLOCK + PIXEL_BLOCK == MODS_SAVE_ICON_BYTES, "a save icon is 192 bytes");

const uint8_t* mods_builtin_save_icon(int frame) {
    static uint8_t icons[MODS_SAVE_ICON_FRAMES][MODS_SAVE_ICON_BYTES];
    static bool built;
    if (!built) {
        for (int f = 0; f < MODS_SAVE_ICON_FRAMES; f++) build(f, icons[f]);
        built = true;
    }
    if (frame < 0 || frame >= MODS_SAVE_ICON_FRAMES) frame = 0;
    return icons[frame];
}
