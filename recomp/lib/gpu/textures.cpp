// Texture pages, palettes and image headers: the two 16-bit attributes that textured
// primitives carry, the uploads of a texture page or a palette row that return them, and
// the reader of a TIM image's header for the game's image loaders.
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t TIM_HAS_CLUT = 0x8; // a palette block comes first

// The upload's rectangle lives in a frame of the routine's own, after its callee's home
// slots; the rest of the frame is the routine's.
constexpr uint32_t UPLOAD_FRAME = 24;
constexpr uint32_t UPLOAD_RECT = 16;

// The texture page's stack arguments: y, the width in texels and the height.
constexpr uint32_t ARG_Y = 16, ARG_WIDTH = 20, ARG_HEIGHT = 24;

enum colour_mode : uint32_t { MODE_4BIT = 0, MODE_8BIT = 1, MODE_15BIT = 2 };

} // namespace

// Uploads the rectangle (x, y, w, h) from the frame's rectangle with the data at `data`.
static void upload_rect(uint32_t caller, uint32_t sp, uint32_t data, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint32_t sk_self = caller;
    uint32_t rect = sp + UPLOAD_RECT;
    PUT(RECT_X, rect, x);
    PUT(RECT_Y, rect, y);
    PUT(RECT_W, rect, w);
    PUT(RECT_H, rect, h);
    R[4] = rect;
    R[5] = data;
    CHARGE(8);
    CALL(800a07b4);
}

// A palette row of n entries at a0 uploaded to (a1, a2); v0 = its palette attribute.
static void upload_palette(uint32_t caller, uint32_t n) {
    const uint32_t sk_self = caller;
    uint32_t data = R[4], x = R[5], y = R[6];
    uint32_t sp = frame_open(UPLOAD_FRAME);
    upload_rect(caller, sp, data, x, y, n, 1);
    R[4] = x;
    R[5] = y;
    CHARGE(3);
    CALL(800a2974);
    frame_close(sp, UPLOAD_FRAME);
    R[2] &= 0xFFFF;
    CHARGE(3);
}

// v0 = the texture-page attribute of colour mode a0, semi-transparency a1 and the page at
// (a2, a3).
void F_800a2938(void) { ENTRY(800a2938);
    uint32_t m = R[4], s = R[5], x = R[6], y = R[7];
    R[2] = (m << 7 & 0x180) | (s << 5 & 0x60) | (y << 2 & 0x800) | (SRA(y, 4) & 0x10) | (SRA(x, 6) & 0xF);
    CHARGE(15);
}

// v0 = the palette attribute of the palette at (a0, a1).
void F_800a2974(void) { ENTRY(800a2974);
    R[2] = (R[5] << 6 | (SRA(R[4], 4) & 0x3F)) & 0xFFFF;
    CHARGE(8);
}

// Uploads the texture at a0 in colour mode a1 (0 4-bit, 1 8-bit, 2 15-bit) to (a3, y) with
// the width in texels and the height of the stack arguments; v0 = its texture-page
// attribute with semi-transparency a2.
//
// For another colour mode the console routine would upload with a width it never set; this
// one uploads nothing for it and still returns the attribute.
void F_800a362c(void) { ENTRY(800a362c);
    uint32_t data = R[4], mode = R[5], semi = R[6], x = R[7];
    uint32_t args = R[29];
    uint32_t y = LW(args + ARG_Y), width = LW(args + ARG_WIDTH), h = LW(args + ARG_HEIGHT);
    uint32_t sp = frame_open(UPLOAD_FRAME);
    CHARGE(8);
    if (mode <= MODE_15BIT) {
        int32_t texels = (int32_t)width;
        int32_t w = mode == MODE_4BIT ? texels / 4 : mode == MODE_8BIT ? texels / 2 : texels;
        CHARGE(6);
        upload_rect(sk_self, sp, data, x, y, (uint32_t)w, h);
    }
    R[4] = mode;
    R[5] = semi;
    R[6] = x;
    R[7] = y;
    CHARGE(5);
    CALL(800a2938);
    frame_close(sp, UPLOAD_FRAME);
    R[2] &= 0xFFFF;
    CHARGE(3);
}

// Uploads the 256 palette entries at a0 to (a1, a2); v0 = the palette attribute.
void F_800a3714(void) { ENTRY(800a3714); upload_palette(sk_self, 256); }

// Uploads the 16 palette entries at a0 to (a1, a2); v0 = the palette attribute.
void F_800a3778(void) { ENTRY(800a3778); upload_palette(sk_self, 16); }

// Reads the header of the TIM image whose flag word is at a0 into the summary at a1: the
// flags, the pixel block's rectangle and data, and the palette block's when the flags say
// one comes first (else those fields are left as they are). Nothing is checked.
void F_800a438c(void) { ENTRY(800a438c);
    uint32_t p = R[4], info = R[5];
    uint32_t flags = GET(TIM_FLAGS, p);
    PUT(TIM_FLAGS, info, flags);
    uint32_t block = p + 4;
    CHARGE(5);
    if (flags & TIM_HAS_CLUT) {
        for (uint32_t i = 0; i < 4; i++) PUT(TIM_CLUT_RECT, info, i, GET(BLOCK_RECT, block, i));
        PUT(TIM_CLUT_DATA, info, block + BLOCK_DATA);
        block += GET(BLOCK_LENGTH, block) & ~3u;
        CHARGE(16);
    }
    for (uint32_t i = 0; i < 4; i++) PUT(TIM_PIXEL_RECT, info, i, GET(BLOCK_RECT, block, i));
    PUT(TIM_PIXEL_DATA, info, block + BLOCK_DATA);
    CHARGE(12);
}
