// The players' preview cars: per slot (0 player 1, 1 player 2) a scale, a position and a spin
// angle with their targets; the setters the screens call, and the drawer that eases every
// value toward its target, turns the car (and its wheel parts), builds its transform on the
// menu camera's base and draws the player's car through the car module.
#include "recomp/game/widgets/menu_transform.h"

using namespace widgets;

namespace {

constexpr uint32_t PREVIEW_SLOTS = 2;
constexpr int32_t REST_ANGLE = 9230;        // 130 degrees in radians x 4096 (130 x 71)
constexpr int32_t SPIN_PER_SECOND = 5147;   // 2 pi / 5 in 4.12: a turn every 5 seconds
constexpr int32_t FULL_TURN = 25736;
constexpr int32_t SCALE_SNAP = 1365;        // 4096 / 3: below it a vanishing car is gone
constexpr uint32_t WHEEL_FACTOR = 16384;    // the wheels turn four times the spin
constexpr uint32_t PREVIEW_TILT = 3193;     // -80 degrees (-80 x 71 = -5680) in turn units
constexpr uint32_t SCALE_LARGE = 6144, SCALE_LARGER = 7168, SCALE_LARGEST = 8192;

// The drawer's frame: M, the factor record, the scratch, ra.
constexpr uint32_t DRAW_FRAME = 120;
constexpr uint32_t DRAW_M = 16, DRAW_B = 48, DRAW_SCRATCH = 80, DRAW_SAVED_RA = 112;

// The slot of a checked setter: its low byte, 0 or 1; false for any other.
inline bool checked_slot(uint32_t a0, uint32_t& s) {
    s = a0 & 0xFF;
    CHARGE(3);
    return s < PREVIEW_SLOTS;
}

inline void set_target_scale(uint32_t a0, uint32_t scale, bool rest_too) {
    uint32_t s;
    if (!checked_slot(a0, s)) return;
    PUT(PREVIEW_TARGET_SCALE, s, scale);
    PUT(PREVIEW_HOLD, s, 0);
    if (rest_too) PUT(PREVIEW_REST_ANGLE, s, (uint32_t)REST_ANGLE);
    CHARGE(4);
}

// A slot's position (preview_positions) or target (preview_targets) from a virtual position.
void set_place(uint32_t sk_self, guest_var<int32_t> table, uint32_t a0, uint32_t x, uint32_t y, uint32_t depth) {
    uint32_t s;
    if (!checked_slot(a0, s)) return;
    R[4] = x;
    CHARGE(2);
    CALL(800813fc);
    PUT(table, 4 * s + 0, R[2]);
    R[4] = y;
    CHARGE(2);
    CALL(80081468);
    PUT(table, 4 * s + 1, R[2]);
    R[4] = depth;
    CHARGE(2);
    CALL(800814d0);
    PUT(table, 4 * s + 2, R[2]);
    CHARGE(2);
}

uint32_t step_of(uint32_t sk_self, void (**routine)(void), uint32_t channel) {
    R[4] = channel;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

} // namespace

// Resets slot a0 (its low byte, unchecked: callers pass 0 or 1): spin and rest 130 degrees,
// scale and target 4096, not held.
void F_80084780(void) { ENTRY(80084780);
    uint32_t s = R[4] & 0xFF;
    PUT(PREVIEW_SPIN, s, (uint32_t)REST_ANGLE);
    PUT(PREVIEW_REST_ANGLE, s, (uint32_t)REST_ANGLE);
    PUT(PREVIEW_SCALE, s, (uint32_t)ONE);
    PUT(PREVIEW_TARGET_SCALE, s, (uint32_t)ONE);
    PUT(PREVIEW_HOLD, s, 0);
    CHARGE(12);
}

// Turns slot a0's car (low byte, unchecked) to the rest angle.
void F_80084828(void) { ENTRY(80084828);
    PUT(PREVIEW_SPIN, R[4] & 0xFF, (uint32_t)REST_ANGLE);
    CHARGE(4);
}

// Slot a0's car grows in from nothing.
void F_800848a0(void) { ENTRY(800848a0);
    uint32_t s;
    if (!checked_slot(R[4], s)) return;
    PUT(PREVIEW_SCALE, s, 0);
    PUT(PREVIEW_TARGET_SCALE, s, (uint32_t)ONE);
    PUT(PREVIEW_HOLD, s, 0);
    PUT(PREVIEW_REST_ANGLE, s, (uint32_t)REST_ANGLE);
    CHARGE(8);
}

// Slot a0's car shrinks away.
void F_80084928(void) { ENTRY(80084928); set_target_scale(R[4], 0, false); }

// Slot a0's car grows to 1.5.
void F_80084960(void) { ENTRY(80084960); set_target_scale(R[4], SCALE_LARGE, false); }

// Slot a0's car returns to its own size and rest angle.
void F_8008499c(void) { ENTRY(8008499c); set_target_scale(R[4], (uint32_t)ONE, true); }

// Slot a0's car grows to 1.75.
void F_80084a14(void) { ENTRY(80084a14); set_target_scale(R[4], SCALE_LARGER, false); }

// Slot a0's car grows to 2.
void F_80084aa0(void) { ENTRY(80084aa0); set_target_scale(R[4], SCALE_LARGEST, false); }

// Places slot a0's car at the virtual position (a1, a2, a3) at once.
void F_80084adc(void) { ENTRY(80084adc);
    set_place(sk_self, PREVIEW_POSITIONS, R[4], R[5], R[6], R[7]);
}

// Sets the virtual position (a1, a2, a3) slot a0's car glides to.
void F_80084b54(void) { ENTRY(80084b54);
    set_place(sk_self, PREVIEW_TARGETS, R[4], R[5], R[6], R[7]);
}

// Draws slot a0's car turning about the pivot (a1, a2) in model units: every value eased
// toward its target by the motion step of the slot's channel, the spin advanced by the pulse
// step (or eased to the rest angle while held) with the wheels turned along, and player s's
// car drawn under base x scale x position x tilt x spin x (-pivot).
void F_80084bcc(void) { ENTRY(80084bcc);
    uint32_t s = R[4] & 0xFF, pivot_x = R[5], pivot_y = R[6];
    uint32_t channel = s == 0 ? 0 : 1;
    uint32_t sp = frame_open(DRAW_FRAME);
    frame_save(sp, DRAW_SAVED_RA, 31);
    uint32_t m = sp + DRAW_M, b = sp + DRAW_B, scratch = sp + DRAW_SCRATCH;
    CHARGE(8);
    transform_base(sk_self, m);
    uint32_t step = step_of(sk_self, &psx_fn_80083370, channel);

    uint32_t spin = GET(PREVIEW_SPIN, s);
    CHARGE(3);
    if (GET(PREVIEW_HOLD, s) != 0) {
        PUT(PREVIEW_SPIN, s, ease(spin, GET(PREVIEW_REST_ANGLE, s), step));
        CHARGE(4);
    } else {
        uint32_t dt = step_of(sk_self, &psx_fn_800834f4, channel);
        spin += fx_product(dt, (uint32_t)SPIN_PER_SECOND);
        PUT(PREVIEW_SPIN, s, spin);
        while ((int32_t)GET(PREVIEW_SPIN, s) > FULL_TURN) {
            PUT(PREVIEW_SPIN, s, GET(PREVIEW_SPIN, s) - (uint32_t)FULL_TURN);
            BACKEDGE(5);
        }
        system_service(sk_self, SERVICE_CAR_WHEELS, s, fx_product(GET(PREVIEW_SPIN, s), WHEEL_FACTOR));
    }

    uint32_t target = GET(PREVIEW_TARGET_SCALE, s);
    uint32_t scale = ease(GET(PREVIEW_SCALE, s), target, step);
    if (target == 0 && (int32_t)scale < SCALE_SNAP) scale = 0;
    PUT(PREVIEW_SCALE, s, scale);
    for (uint32_t k = 0; k < 3; k++) {
        PUT(PREVIEW_POSITIONS, 4 * s + k, ease(GET(PREVIEW_POSITIONS, 4 * s + k), GET(PREVIEW_TARGETS, 4 * s + k), step));
        CHARGE(8);
    }
    CHARGE(10);

    transform_set(b, (int16_t)(uint16_t)scale, 0, 0, 0);
    transform_rotate(m, b);
    transform_set(b, ONE, (int32_t)GET(PREVIEW_POSITIONS, 4 * s), (int32_t)GET(PREVIEW_POSITIONS, 4 * s + 1),
                  (int32_t)GET(PREVIEW_POSITIONS, 4 * s + 2));
    transform_multiply(sk_self, m, b, scratch);
    transform_axis(sk_self, &psx_fn_800a8168, b, PREVIEW_TILT);
    transform_rotate(m, b);
    transform_axis(sk_self, &psx_fn_800a8308, b, turn_units(GET(PREVIEW_SPIN, s)));
    transform_rotate(m, b);
    transform_set(b, ONE, -(int32_t)pivot_x, -(int32_t)pivot_y, 0);
    transform_multiply(sk_self, m, b, scratch);
    transform_use(sk_self, m);
    system_service(sk_self, SERVICE_CAR_DRAW, s);
    frame_restore(sp, DRAW_SAVED_RA, 31);
    frame_close(sp, DRAW_FRAME);
    CHARGE(4);
}
