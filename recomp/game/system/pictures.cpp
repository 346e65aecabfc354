// Full-screen pictures outside the frame manager: a 640 x 240 picture held in VRAM drawn
// straight to the GPU as five tinted tiles, the fade that drives its own environments (in,
// hold, out, clear), the black screen clear, and the fixed picture shown once and faded out.
#include "recomp/game/system/system_core.h"
#include "recomp/lib/gpu/records.h"

namespace {

constexpr uint32_t TILE_WIDTH = 128;
constexpr uint32_t TILE_HEIGHT = 240;
constexpr uint32_t PICTURE_TILES = 5;
constexpr uint32_t SCREEN_WIDTH = 640;
constexpr uint32_t SCREEN_HEIGHT = 240;

// After each tile the console routine polled the queue until the GPU reported itself busy,
// which the GPU does for a tile's drawing time; a GPU that had already finished kept it
// polling for ever. The wait also ends after this many polls that find the GPU idle.
constexpr uint32_t TILE_IDLE_POLLS = 8;

// Fade tints: grey steps of 8 from black to full brightness (0x808080 shows the texels as
// they are).
constexpr uint32_t TINT_STEP = 0x080808u;
constexpr uint32_t TINT_FULL = 0x808080u;
constexpr int32_t TINT_FADE_IN_LAST = 0x80807F; // the fade in runs while the tint is at most this

// The fade's frame: the filler's fifth argument, two display and two draw environments,
// then ra.
constexpr uint32_t FADE_FRAME = 256;
constexpr uint32_t FADE_DISPLAY = 24; // index b at 24 + 20 b
constexpr uint32_t FADE_DRAW = 64;    // index b at 64 + 92 b
constexpr uint32_t FADE_SAVED_RA = 248;

// The picture's frame: the tile packet, then ra.
constexpr uint32_t PICTURE_FRAME = 64;
constexpr uint32_t PICTURE_PACKET = 16;
constexpr uint32_t PICTURE_SAVED_RA = 56;

// The screen clear's frame: the rectangle, then ra.
constexpr uint32_t CLEAR_FRAME = 32;
constexpr uint32_t CLEAR_RECT = 16;
constexpr uint32_t CLEAR_SAVED_RA = 24;

// The fixed picture's frame: the loader's three stack arguments, the picture record, ra.
constexpr uint32_t FIXED_FRAME = 72;
constexpr uint32_t FIXED_PICTURE = 32;
constexpr uint32_t FIXED_SAVED_RA = 64;
constexpr uint32_t FIXED_PALETTE_X = 640, FIXED_PALETTE_Y = 457, FIXED_PIXEL_X = 640, FIXED_PIXEL_Y = 0;
constexpr uint32_t COLOUR_MODE_8BIT = 1;
constexpr uint32_t FIXED_HOLD = 0xFFFFFFFFu; // -1: shown at once, held the shortest time

uint32_t display_env(uint32_t sp, uint32_t b) { return sp + FADE_DISPLAY + DISPLAY_ENV_SIZE * b; }
uint32_t draw_env(uint32_t sp, uint32_t b) { return sp + FADE_DRAW + DRAW_ENV_SIZE * b; }

void vblank_wait(uint32_t sk_self) {
    R[4] = 0;
    CHARGE(2);
    CALL(800a38cc);
}

// Applies display environment b, then draw environment b.
void apply_envs(uint32_t sk_self, uint32_t sp, uint32_t b) {
    R[4] = display_env(sp, b);
    CHARGE(2);
    CALL(800a0a4c);
    R[4] = draw_env(sp, b);
    CHARGE(2);
    CALL(800a098c);
}

// One frame of the fade: the next blank, environments b applied, b flipped, the picture drawn
// with the tint into the draw area just applied.
void fade_frame(uint32_t sk_self, uint32_t sp, uint32_t& b, uint32_t picture, uint32_t tint) {
    vblank_wait(sk_self);
    apply_envs(sk_self, sp, b);
    b ^= 1;
    R[4] = picture;
    R[5] = tint;
    CHARGE(4);
    CALL(800139b8);
}

uint32_t frame_clock(uint32_t sk_self) {
    CHARGE(2);
    CALL(80010e28);
    return R[2];
}

// Polls the graphics queue (mode 1, no waiting) until the GPU is idle and nothing is queued.
void wait_gpu_idle(uint32_t sk_self) {
    for (;;) {
        R[4] = 1;
        CHARGE(2);
        CALL(800a05a0);
        CHARGE(2);
        if (R[2] == 0) return;
        EVENT_CHECK();
    }
}

} // namespace

void system_draw_tiles(uint32_t sk_self, uint32_t packet, uint32_t record, uint32_t tint, uint32_t tiles) {
    for (uint32_t i = 0; i < tiles; i++) {
        PUT(TILE_TINT, packet, tint);
        PUT(PACKET_LENGTH, packet, TILE_WORDS);
        for (uint32_t c = 0; c < 4; c++) {
            uint32_t corner = packet + TILE_CORNER + TILE_CORNER_STEP * c;
            uint32_t right = c & 1, bottom = c >> 1;
            PUT(CORNER_X, corner, TILE_WIDTH * (i + right));
            PUT(CORNER_Y, corner, bottom * TILE_HEIGHT);
            PUT(CORNER_U, corner, right * TILE_WIDTH);
            PUT(CORNER_V, corner, bottom * TILE_HEIGHT);
            CHARGE(8);
        }
        PUT(TILE_CLUT, packet, GET(PICTURE_CLUT, record));
        PUT(TILE_TPAGE, packet, GET(PICTURE_TPAGE, record) + i);
        PUT(TILE_COMMAND, packet, TILE_TEXTURED_POLYGON);
        R[4] = packet;
        CHARGE(10);
        CALL(800a08c0);
        for (uint32_t idle = 0;;) {
            R[4] = 1;
            CHARGE(2);
            CALL(800a05a0);
            CHARGE(2);
            if (R[2] != 0) break;
            if (++idle == TILE_IDLE_POLLS) break;
            EVENT_CHECK();
        }
        EVENT_CHECK();
    }
}

// Draws the 640 x 240 picture of the record a0 with the tint a1 into the current draw area:
// five tiles of 128 x 240, each in the texture page after the previous one's.
void F_800139b8(void) { ENTRY(800139b8);
    uint32_t record = R[4], tint = R[5];
    uint32_t sp = frame_open(PICTURE_FRAME);
    frame_save(sp, PICTURE_SAVED_RA, 31);
    CHARGE(4);
    system_draw_tiles(sk_self, sp + PICTURE_PACKET, record, tint, PICTURE_TILES);
    frame_restore(sp, PICTURE_SAVED_RA, 31);
    frame_close(sp, PICTURE_FRAME);
    CHARGE(3);
}

// Clears the game's screen rectangle to black after the next vertical blank and waits until
// the fill has been drawn.
void F_80013aac(void) { ENTRY(80013aac);
    uint32_t sp = frame_open(CLEAR_FRAME);
    frame_save(sp, CLEAR_SAVED_RA, 31);
    SW(sp + CLEAR_RECT, GET(RECT_XY, SCREEN_CLEAR_RECT));
    SW(sp + CLEAR_RECT + 4, GET(RECT_WH, SCREEN_CLEAR_RECT));
    CHARGE(6);
    vblank_wait(sk_self);
    R[4] = sp + CLEAR_RECT;
    R[5] = 0;
    R[6] = 0;
    R[7] = 0;
    CHARGE(5);
    CALL(800a0724);
    wait_gpu_idle(sk_self);
    frame_restore(sp, CLEAR_SAVED_RA, 31);
    frame_close(sp, CLEAR_FRAME);
    CHARGE(3);
}

// Fade of the picture a0 with a1 as hold time in milliseconds of the frame clock: a1 > 0
// fades in, holds, fades out and clears both buffers; 0 fades in and leaves the picture on
// screen; a1 < 0 shows it at once at full brightness, holds -a1, fades out and clears. Each
// frame waits for the vertical blank and draws into the half of VRAM the next one shows.
void F_80013b18(void) { ENTRY(80013b18);
    uint32_t picture = R[4], hold = R[5];
    uint32_t sp = frame_open(FADE_FRAME);
    frame_save(sp, FADE_SAVED_RA, 31);
    uint32_t b = 0, h, start;
    CHARGE(4);
    system_fill_env(sk_self, &psx_fn_800a3890, sp, display_env(sp, 0), 0, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT);
    system_fill_env(sk_self, &psx_fn_800a37dc, sp, draw_env(sp, 0), 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    system_fill_env(sk_self, &psx_fn_800a3890, sp, display_env(sp, 1), 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    system_fill_env(sk_self, &psx_fn_800a37dc, sp, draw_env(sp, 1), 0, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT);
    PUT(DRAW_DITHER, draw_env(sp, 0), 0);
    PUT(DRAW_DITHER, draw_env(sp, 1), 0);
    CHARGE(6);
    if ((int32_t)hold >= 0) {
        for (uint32_t t = 0; (int32_t)t <= TINT_FADE_IN_LAST; t += TINT_STEP) {
            fade_frame(sk_self, sp, b, picture, t);
            BACKEDGE(4);
        }
        h = hold;
    } else {
        h = 0u - hold;
    }
    start = frame_clock(sk_self);
    fade_frame(sk_self, sp, b, picture, TINT_FULL);
    fade_frame(sk_self, sp, b, picture, TINT_FULL);
    CHARGE(2);
    if (h == 0) goto leave;
    do {
        fade_frame(sk_self, sp, b, picture, TINT_FULL);
        BACKEDGE(4);
    } while (!(frame_clock(sk_self) - start > h));
    for (uint32_t t = TINT_FULL; (int32_t)t >= 0; t -= TINT_STEP) {
        fade_frame(sk_self, sp, b, picture, t);
        BACKEDGE(4);
    }
    for (int i = 0; i < 2; i++) {
        vblank_wait(sk_self);
        apply_envs(sk_self, sp, b);
        R[4] = draw_env(sp, b);
        R[5] = 0;
        R[6] = 0;
        R[7] = 0;
        CHARGE(5);
        CALL(800a0724); // queued, not waited for
        b ^= 1;
        BACKEDGE(3);
    }
leave:
    frame_restore(sp, FADE_SAVED_RA, 31);
    frame_close(sp, FADE_FRAME);
    CHARGE(3);
}

// Shows the fixed picture: once no frame of the frame manager is queued it is loaded (8-bit,
// palette at (640, 457), pixels at (640, 0)), shown at full brightness, held the shortest
// time, faded out and cleared; then the GPU is waited for and one queued frame retired.
void F_80013e90(void) { ENTRY(80013e90);
    uint32_t sp = frame_open(FIXED_FRAME);
    frame_save(sp, FIXED_SAVED_RA, 31);
    CHARGE(3);
    CALL(800117e0);
    SW(sp + 16, FIXED_PALETTE_Y);
    SW(sp + 20, FIXED_PIXEL_X);
    SW(sp + 24, FIXED_PIXEL_Y);
    R[4] = FIXED_PICTURE_NAME;
    R[5] = sp + FIXED_PICTURE;
    R[6] = COLOUR_MODE_8BIT;
    R[7] = FIXED_PALETTE_X;
    CHARGE(10);
    CALL(800128dc);
    R[4] = sp + FIXED_PICTURE;
    R[5] = FIXED_HOLD;
    CHARGE(3);
    CALL(80013b18);
    wait_gpu_idle(sk_self);
    CHARGE(2);
    CALL(80011798);
    frame_restore(sp, FIXED_SAVED_RA, 31);
    frame_close(sp, FIXED_FRAME);
    CHARGE(3);
}
