// Layout transitions: once a frame every glyph of a layout's texts and every 3D object covers
// a fraction of the way to its target, the fraction taken from the time since the same
// layout's previous frame (4096 = 100 ms). A glyph moving left or up lands at once; one
// moving right or down approaches and lands when its move comes out as 0. Objects only
// approach.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t FIRST_STEP = 614;
constexpr uint32_t STEP_PERIOD = 100;
constexpr uint32_t LONG_GAP_STEP = 409;
constexpr uint32_t STEP_DIVISOR = 409600;

// The layout frame's stated frame: s0 the layout, s1 the step, s2 the list position, ra. The
// label-list loop's entry F_8008300c continues in it with those three registers.
constexpr uint32_t TRANSITION_FRAME = 32;
constexpr uint32_t SAVED_S0 = 16, SAVED_S1 = 20, SAVED_S2 = 24, SAVED_RA = 28;
constexpr int REG_LAYOUT = 16, REG_STEP = 17, REG_POSITION = 18;
constexpr uint32_t LABEL_LOOP = 0x8008300Cu;
constexpr uint32_t HEAD = 0x80082E48u;

// ((target - current) x step) >> 12 on the 64-bit product, arithmetic.
inline int64_t approach(int64_t target, int64_t current, uint32_t step) {
    return ((target - current) * (int64_t)(int32_t)step) >> 12;
}

// One frame of a string's glyphs.
void move_glyphs(uint32_t glyphs, uint32_t n, uint32_t step) {
    for (uint32_t i = 0; i < n; i++) {
        uint32_t g = glyph_at(glyphs, i);
        int32_t cx = (int32_t)GET(MENU_GLYPH_X, g), cy = (int32_t)GET(MENU_GLYPH_Y, g);
        int32_t tx = (int32_t)GET(MENU_GLYPH_TARGET_X, g), ty = (int32_t)GET(MENU_GLYPH_TARGET_Y, g);
        int64_t dx = approach(tx, cx, step), dy = approach(ty, cy, step);
        PUT(MENU_GLYPH_X, g, dx > 0 ? (uint32_t)(cx + (int32_t)dx) : (uint32_t)tx);
        PUT(MENU_GLYPH_Y, g, dy > 0 ? (uint32_t)(cy + (int32_t)dy) : (uint32_t)ty);
        BACKEDGE(22);
    }
}

// Calls `routine`(element, step) for each element i of a list from the position in s2 on,
// s2 counting (8 bits) and the count re-read before every further element.
void walk_from_position(uint32_t sk_self, uint32_t (*count)(uint32_t), uint32_t (*element)(uint32_t, uint32_t),
                        void (**routine)(void)) {
    for (;;) {
        uint32_t layout = R[REG_LAYOUT];
        CHARGE(4);
        if ((R[REG_POSITION] & 0xFF) >= count(layout)) break;
        R[4] = element(layout, R[REG_POSITION] & 0xFF);
        R[5] = R[REG_STEP];
        R[31] = sk_self;
        CHARGE(4);
        (*routine)();
        R[REG_POSITION] = (R[REG_POSITION] + 1) & 0xFF;
        BACKEDGE(2);
    }
}

uint32_t item_count(uint32_t layout) { return GET(LAYOUT_ITEM_COUNT, layout); }
uint32_t label_count(uint32_t layout) { return GET(LAYOUT_LABEL_COUNT, layout); }
uint32_t option_count(uint32_t layout) { return GET(LAYOUT_OPTION_COUNT, layout); }

// The layout frame. Entered at the head, or at the label-list loop (F_8008300c) in the
// head's frame with s0..s2 as the head left them.
void transition_body(uint32_t entry) {
    constexpr uint32_t sk_self = HEAD;
    uint32_t sp, index, now, word, stamp, step, elapsed;
    if (entry == LABEL_LOOP) {
        sp = R[29];
        goto label_loop;
    }
    index = R[5] & 0xFF;
    sp = frame_open(TRANSITION_FRAME);
    frame_save(sp, SAVED_S0, 16);
    frame_save(sp, SAVED_S1, 17);
    frame_save(sp, SAVED_S2, 18);
    frame_save(sp, SAVED_RA, 31);
    R[REG_LAYOUT] = R[4];
    CHARGE(7);
    now = frame_clock(sk_self);
    word = MENU_TRANSITION_CLOCK + 4 * index;
    stamp = LW(word);
    CHARGE(4);
    if (stamp == 0) {
        step = FIRST_STEP;
    } else {
        elapsed = now - stamp;
        if (elapsed <= STEP_PERIOD) {
            uint32_t scaled = elapsed * 4096u;
            step = scaled / STEP_DIVISOR * 4096u + (scaled % STEP_DIVISOR) * 4096u / STEP_DIVISOR;
            CHARGE(10);
        } else {
            step = LONG_GAP_STEP;
        }
    }
    SW(word, now);
    R[REG_STEP] = step;
    R[REG_POSITION] = 0;
    CHARGE(5);
    walk_from_position(sk_self, item_count, text_item_at, &psx_fn_800828f8);
    R[REG_POSITION] = 0;
    CHARGE(1);
label_loop:
    walk_from_position(sk_self, label_count, label_at, &psx_fn_80082a10);
    R[REG_POSITION] = 0;
    walk_from_position(sk_self, option_count, option_at, &psx_fn_80082b28);
    R[REG_POSITION] = 0;
    walk_from_position(sk_self, layout_object_count, object_state_at, &psx_fn_80082c20);
    frame_restore(sp, SAVED_S0, 16);
    frame_restore(sp, SAVED_S1, 17);
    frame_restore(sp, SAVED_S2, 18);
    frame_restore(sp, SAVED_RA, 31);
    frame_close(sp, TRANSITION_FRAME);
    CHARGE(8);
}

} // namespace

// One frame of the text item a0's glyphs with the step a1.
void F_800828f8(void) { ENTRY(800828f8);
    uint32_t item = R[4];
    move_glyphs(GET(ITEM_GLYPHS, item), item_glyph_count(item), R[5]);
    CHARGE(2);
}

// One frame of the label a0's glyphs with the step a1.
void F_80082a10(void) { ENTRY(80082a10);
    uint32_t label = R[4];
    move_glyphs(GET(LABEL_GLYPHS, label), label_glyph_count(label), R[5]);
    CHARGE(2);
}

// One frame of the option a0's glyphs with the step a1.
void F_80082b28(void) { ENTRY(80082b28);
    uint32_t option = R[4];
    move_glyphs(GET(LABEL_GLYPHS, option), label_glyph_count(option), R[5]);
    CHARGE(2);
}

// One frame of the 3D object state a0 with the step a1: position, rotation and scale a
// fraction of the way to their targets (a move of 0 leaves a value where it is).
void F_80082c20(void) { ENTRY(80082c20);
    uint32_t state = R[4], step = R[5];
    for (uint32_t k = 0; k < 3; k++) {
        int32_t p = (int32_t)GET(STATE_POSITION, state, k), t = (int32_t)GET(STATE_TARGET, state, k);
        PUT(STATE_POSITION, state, k, (uint32_t)p + (uint32_t)approach(t, p, step));
        int32_t r = (int32_t)GET(STATE_ROTATION, state, k), rt = (int32_t)GET(STATE_TARGET_ROTATION, state, k);
        PUT(STATE_ROTATION, state, k, (uint32_t)r + (uint32_t)approach(rt, r, step));
        BACKEDGE(24);
    }
    int32_t s = (int32_t)GET(STATE_SCALE, state), st = (int32_t)GET(STATE_TARGET_SCALE, state);
    PUT(STATE_SCALE, state, (uint32_t)s + (uint32_t)approach(st, s, step));
    CHARGE(10);
}

// One transition frame of the layout a0 whose index in the layout table is a1.
void F_80082e48(void) { ENTRY(80082e48); transition_body(0x80082E48u); }

// The layout frame's label-list loop, continued in its frame.
void F_8008300c(void) { ENTRY(8008300c); transition_body(0x8008300Cu); }
