// View slots, screen environments and the projection. The screen is split among up to three
// drawing views, each with its own range of the ordering table and its centre; the current
// view keeps the coprocessor's screen offset. The projection plane distance follows from a
// field-of-view angle and the view's centre; the view triangle bounds what the world frame
// can see; the anchor store keeps the world frame's anchor point.
#include "recomp/game/frame/frame_shared.h"
#include "runtime/guest/gte.h"

namespace {

// Fixed ordering-table ranges by view slot: base entry and depth limit.
struct slot_range {
    uint32_t base, limit;
};
constexpr slot_range SLOT_RANGES[3] = {{8, 1013}, {1024, 1013}, {1, 5}};
constexpr uint32_t FIXED_SLOTS = 3;

constexpr uint32_t ENV_FRAME = 24; // the home slots and the fifth argument
constexpr uint32_t ENV_ARG5 = 16;
constexpr uint32_t DISPLAY_ENV_BYTES = 20;
constexpr uint32_t DRAW_ENV_BYTES = 92;

constexpr int32_t NEAR_WORD = 100;
// The root's table index is the value's top 12 bits with an even exponent: m = d / 2^(p-10)
// for the largest even p with d >= 2^p, so m lies in 1024..4095.
constexpr uint32_t ROOT_INDEX_BITS = 10;
constexpr uint32_t ROOT_TOP_EXPONENT = 30;
constexpr uint32_t ROOT_TO_DISTANCE = 6;

// The view triangle's frame: the home slots, then the local copy of the matrix.
constexpr uint32_t TRIANGLE_FRAME = 48;
constexpr uint32_t TRIANGLE_MATRIX = 16;
constexpr uint32_t TRANSFORM_WITH_TRANSLATION = gte_mvmva(0, 0, 0);
static_assert(TRANSFORM_WITH_TRANSLATION == 0x480012u, "rotation x V0 plus translation, shifted by 12");

// Fills a display environment for (0, y, width, 240).
void display_env(uint32_t sk_self, uint32_t sp, uint32_t env, uint32_t y, uint32_t width) {
    R[4] = env;
    R[5] = 0;
    R[6] = y;
    R[7] = width;
    SW(sp + ENV_ARG5, SCREEN_HEIGHT);
    CHARGE(6);
    CALL(800a3890);
}

// Fills a draw environment for (0, y, width, 240) that does not draw on the displayed area.
void draw_env(uint32_t sk_self, uint32_t sp, uint32_t env, uint32_t y, uint32_t width) {
    R[4] = env;
    R[5] = 0;
    R[6] = y;
    R[7] = width;
    SW(sp + ENV_ARG5, SCREEN_HEIGHT);
    CHARGE(6);
    CALL(800a37dc);
    PUT(DRAW_ON_DISPLAY, env, 0);
    CHARGE(2);
}

void set_screen_offset(uint32_t sk_self, uint32_t cx, uint32_t cy) {
    R[4] = cx;
    R[5] = cy;
    CHARGE(4);
    CALL(800a2af8);
}

// Transforms (x, y, z) with the loaded rotation and translation; the three 32-bit results
// go to out.
void transform_point(uint32_t out, int32_t x, int32_t y, int32_t z) {
    GTE_SET(GTE_VXY0, ((uint32_t)x & 0xFFFFu) | (uint32_t)y << 16);
    GTE_SET(GTE_VZ0, (uint32_t)z);
    GTE(TRANSFORM_WITH_TRANSLATION);
    GTE_STORE(GTE_MAC1, out);
    GTE_STORE(GTE_MAC2, out + 4);
    GTE_STORE(GTE_MAC3, out + 8);
    CHARGE(9);
}

} // namespace

// The anchor store: the three words at a0 in whole units, and the radius a1 squared.
void F_80010de4(void) { ENTRY(80010de4);
    for (uint32_t i = 0; i < 3; i++) PUT(WORLD_ANCHOR, i, SRA(LW(R[4] + 4 * i), 12));
    MULT(R[5], R[5]);
    PUT(FRAME_ANCHOR_RADIUS, LO);
    CHARGE(14);
}

// Projection set-up from the field-of-view angle a2 (radians x 4096): the projection plane
// distance is the current view's centre x over the tangent of half the angle, found as the
// square root of cx^2 cot^2 through the executable's root table.
void F_800113f8(void) { ENTRY(800113f8);
    uint32_t half = FX_MUL(2048, R[6]);
    R[4] = half;
    CHARGE(6);
    CALL(80010adc);
    uint32_t s = R[2];
    int32_t cx = (int32_t)GET(FRAME_CENTRE_X);
    uint32_t q = fixed_quotient(sk_self, (uint32_t)cx << 12, s);
    uint32_t d = FX_MUL(q, q) - ((uint32_t)(cx * cx) << 12);
    CHARGE(10);
    uint32_t p = 0, c = 16;
    for (uint32_t step = 8; step != 0; step >>= 1) {
        if ((int32_t)d >= (int32_t)(1u << c)) p = c;
        c = p + step;
        BACKEDGE(6);
    }
    uint32_t m = p >= ROOT_INDEX_BITS ? SRA(d, p - ROOT_INDEX_BITS) : d << (ROOT_INDEX_BITS - p);
    uint32_t root = GET(SQRT_TABLE, m) >> ((ROOT_TOP_EXPONENT - p) >> 1);
    int32_t h = (int32_t)(root >> ROOT_TO_DISTANCE);
    PUT(FRAME_PROJECTION, h);
    PUT(FRAME_NEAR_WORD, NEAR_WORD);
    PUT(FRAME_FAR_DISTANCE, FAR_DISTANCE);
    CHARGE(16);
    set_screen_offset(sk_self, GET(FRAME_CENTRE_X), GET(FRAME_CENTRE_Y));
    R[4] = (uint32_t)h;
    CHARGE(2);
    CALL(800a2928);
    CHARGE(2);
}

// The screen environments for width mode a0 (non-zero 640, zero 384 pixels), the screen
// width, and view slot 0 as the whole screen.
void F_800115c0(void) { ENTRY(800115c0);
    uint32_t sp = frame_open(ENV_FRAME);
    uint32_t width = (R[4] & 0xFFu) != 0 ? SCREEN_WIDTH_WIDE : SCREEN_WIDTH_NARROW;
    CHARGE(5);
    display_env(sk_self, sp, DISPLAY_ENVIRONMENTS, SCREEN_HEIGHT, width);
    display_env(sk_self, sp, DISPLAY_ENVIRONMENTS + DISPLAY_ENV_BYTES, 0, width);
    draw_env(sk_self, sp, DRAW_ENVIRONMENTS, 0, width);
    draw_env(sk_self, sp, DRAW_ENVIRONMENTS + DRAW_ENV_BYTES, SCREEN_HEIGHT, width);
    PUT(FRAME_SCREEN_WIDTH, width);
    R[4] = 0;
    R[5] = 0;
    R[6] = width;
    R[7] = SCREEN_HEIGHT;
    SW(sp + ENV_ARG5, 0);
    CHARGE(8);
    CALL(80011954);
    frame_close(sp, ENV_FRAME);
    CHARGE(3);
}

// Makes view slot a0 current: its range and centre, and the centre as the screen offset. The
// slot byte stays.
void F_800118e0(void) { ENTRY(800118e0);
    uint32_t slot = R[4];
    PUT(FRAME_VIEW_BASE, GET(VIEW_SLOT_BASE, slot));
    PUT(FRAME_VIEW_DEPTH_LIMIT, GET(VIEW_SLOT_LIMIT, slot));
    PUT(FRAME_CENTRE_X, GET(VIEW_SLOT_CENTRE_X, slot));
    PUT(FRAME_CENTRE_Y, GET(VIEW_SLOT_CENTRE_Y, slot));
    CHARGE(14);
    set_screen_offset(sk_self, GET(FRAME_CENTRE_X), GET(FRAME_CENTRE_Y));
    CHARGE(2);
}

// Defines view slot (fifth argument) from the width a2 and height a3 (the corner a0, a1 is
// not used): its centre, its fixed range (slots 0..2; another slot keeps the current range),
// the screen offset, and the slot's entries of the table. Slot 3's centre y lies on the
// anchor store's first word, as in the executable's layout.
void F_80011954(void) { ENTRY(80011954);
    uint32_t cx = (R[6] & 0xFFFFu) >> 1, cy = (R[7] & 0xFFFFu) >> 1;
    uint32_t slot = LW(R[29] + ENV_ARG5);
    PUT(FRAME_CENTRE_X, cx);
    PUT(FRAME_CENTRE_Y, cy);
    PUT(FRAME_VIEW_SLOT, slot);
    CHARGE(9);
    if (slot < FIXED_SLOTS) {
        PUT(FRAME_VIEW_BASE, SLOT_RANGES[slot].base);
        PUT(FRAME_VIEW_DEPTH_LIMIT, SLOT_RANGES[slot].limit);
        CHARGE(6);
    }
    uint32_t base = GET(FRAME_VIEW_BASE), limit = GET(FRAME_VIEW_DEPTH_LIMIT);
    CHARGE(2);
    set_screen_offset(sk_self, cx, cy);
    PUT(VIEW_SLOT_BASE, slot, base);
    PUT(VIEW_SLOT_LIMIT, slot, limit);
    PUT(VIEW_SLOT_CENTRE_X, slot, cx);
    PUT(VIEW_SLOT_CENTRE_Y, slot, cy);
    CHARGE(10);
}

// The view triangle of the matrix a0 (whole-unit translation): the eye into a1 and the far
// left and right corners into a2 and a3, the far plane at 5400 and the half width widened as
// the renderer shows it; v0 = 5400.
void F_800125f0(void) { ENTRY(800125f0);
    uint32_t sp = frame_open(TRIANGLE_FRAME);
    uint32_t local = sp + TRIANGLE_MATRIX, eye = R[5], left = R[6], right = R[7];
    for (uint32_t i = 0; i < MATRIX_SIZE / 4; i++) SW(local + 4 * i, LW(R[4] + 4 * i));
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_T, local, i, SRA(GET(MATRIX_T, local, i), 12));
    uint32_t width = track_original_view_width(GET(FRAME_CENTRE_X));
    MULTU(width, (uint32_t)FAR_DISTANCE);
    DIVU(LO, GET(FRAME_PROJECTION));
    if (GET(FRAME_PROJECTION) == 0) psx_break(sk_self, BREAK_DIVIDE_BY_ZERO);
    int32_t edge = (int32_t)(LO >> 1);
    R[4] = local;
    CHARGE(40);
    CALL(800a35fc);
    R[4] = local;
    CHARGE(2);
    CALL(800a35bc);
    transform_point(eye, 0, 0, 0);
    transform_point(left, -edge, 0, -FAR_DISTANCE);
    transform_point(right, edge, 0, -FAR_DISTANCE);
    frame_close(sp, TRIANGLE_FRAME);
    RETURN((uint32_t)FAR_DISTANCE, 3);
}
