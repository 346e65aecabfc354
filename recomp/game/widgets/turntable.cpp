// The showcase turntable: one model of the showcase file, found by name in the model registry,
// turning slowly on the menu screen; its setters and its drawer, the preview cars' twin with
// channel 3, a tilt of -70 degrees, no pivot and no wheels.
#include "recomp/game/widgets/menu_transform.h"

using namespace widgets;

namespace {

constexpr uint32_t TURNTABLE_CHANNEL = 3;
constexpr int32_t SPIN_PER_SECOND = 5147;
constexpr int32_t FULL_TURN = 25736;
constexpr int32_t SCALE_SNAP = 1365;
constexpr uint32_t TURNTABLE_TILT = 3306; // -70 degrees (-70 x 71 = -4970) in turn units
constexpr uint32_t SCALE_LARGE = 3072, SCALE_SMALL = 2048;
constexpr uint32_t HALF_DIVISOR = 8192;   // the grow-in's 4096 / 8192 in 4.12

constexpr uint32_t DRAW_FRAME = 120;
constexpr uint32_t DRAW_M = 16, DRAW_B = 48, DRAW_SCRATCH = 80, DRAW_SAVED_RA = 112;

void set_place(uint32_t sk_self, guest_var<int32_t> vector, uint32_t x, uint32_t y, uint32_t depth) {
    R[4] = x;
    CHARGE(2);
    CALL(800813fc);
    PUT(vector, 0, R[2]);
    R[4] = y;
    CHARGE(2);
    CALL(80081468);
    PUT(vector, 1, R[2]);
    R[4] = depth;
    CHARGE(2);
    CALL(800814d0);
    PUT(vector, 2, R[2]);
    CHARGE(2);
}

uint32_t step_of(uint32_t sk_self, void (**routine)(void)) {
    R[4] = TURNTABLE_CHANNEL;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

} // namespace

// The turntable grows or shrinks to 3/4.
void F_80085768(void) { ENTRY(80085768);
    PUT(TURNTABLE_TARGET_SCALE, SCALE_LARGE);
    CHARGE(3);
}

// The turntable grows or shrinks to 1/2.
void F_800857c8(void) { ENTRY(800857c8);
    PUT(TURNTABLE_TARGET_SCALE, SCALE_SMALL);
    CHARGE(3);
}

// The turntable grows in from nothing to 1/2 (4096 / 8192 as a 4.12 quotient).
void F_80085858(void) { ENTRY(80085858);
    uint32_t one = (uint32_t)ONE;
    uint32_t half = one / HALF_DIVISOR * 4096u + (one % HALF_DIVISOR) * 4096u / HALF_DIVISOR;
    PUT(TURNTABLE_SCALE, 0);
    PUT(TURNTABLE_TARGET_SCALE, half);
    CHARGE(12);
}

// The turntable shrinks away.
void F_800858ec(void) { ENTRY(800858ec);
    PUT(TURNTABLE_TARGET_SCALE, 0);
    CHARGE(3);
}

// Places the turntable at the virtual position (a0, a1, a2) at once.
void F_800858fc(void) { ENTRY(800858fc);
    set_place(sk_self, TURNTABLE_POSITION, R[4], R[5], R[6]);
}

// Sets the virtual position (a0, a1, a2) the turntable glides to.
void F_80085954(void) { ENTRY(80085954);
    set_place(sk_self, TURNTABLE_TARGET, R[4], R[5], R[6]);
}

// Advances and draws the turntable: the angle by the pulse step of channel 3, the scale and
// position eased by its motion step, the transform base x scale x position x tilt x angle,
// and the model its name has in the registry (none: nothing drawn).
void F_800859ac(void) { ENTRY(800859ac);
    uint32_t sp = frame_open(DRAW_FRAME);
    frame_save(sp, DRAW_SAVED_RA, 31);
    uint32_t m = sp + DRAW_M, b = sp + DRAW_B, scratch = sp + DRAW_SCRATCH;
    CHARGE(6);
    transform_base(sk_self, m);
    uint32_t step = step_of(sk_self, &psx_fn_80083370);
    uint32_t dt = step_of(sk_self, &psx_fn_800834f4);
    PUT(TURNTABLE_ANGLE, GET(TURNTABLE_ANGLE) + fx_product(dt, (uint32_t)SPIN_PER_SECOND));
    while ((int32_t)GET(TURNTABLE_ANGLE) > FULL_TURN) {
        PUT(TURNTABLE_ANGLE, GET(TURNTABLE_ANGLE) - (uint32_t)FULL_TURN);
        BACKEDGE(5);
    }
    uint32_t target = GET(TURNTABLE_TARGET_SCALE);
    uint32_t scale = ease(GET(TURNTABLE_SCALE), target, step);
    if (target == 0 && (int32_t)scale < SCALE_SNAP) scale = 0;
    PUT(TURNTABLE_SCALE, scale);
    for (uint32_t k = 0; k < 3; k++) {
        PUT(TURNTABLE_POSITION, k, ease(GET(TURNTABLE_POSITION, k), GET(TURNTABLE_TARGET, k), step));
        CHARGE(8);
    }
    CHARGE(12);

    transform_set(b, (int16_t)(uint16_t)scale, 0, 0, 0);
    transform_rotate(m, b);
    transform_set(b, ONE, (int32_t)GET(TURNTABLE_POSITION, 0), (int32_t)GET(TURNTABLE_POSITION, 1),
                  (int32_t)GET(TURNTABLE_POSITION, 2));
    transform_multiply(sk_self, m, b, scratch);
    transform_axis(sk_self, &psx_fn_800a8168, b, TURNTABLE_TILT);
    transform_rotate(m, b);
    transform_axis(sk_self, &psx_fn_800a8308, b, turn_units(GET(TURNTABLE_ANGLE)));
    transform_rotate(m, b);
    transform_use(sk_self, m);
    R[4] = TURNTABLE_MODEL_NAME;
    CHARGE(2);
    CALL(800811d0);
    uint32_t slot = R[2] & 0xFF;
    CHARGE(3);
    if ((slot & 0x80) == 0) system_service(sk_self, SERVICE_SHOWCASE_DRAW, slot);
    frame_restore(sp, DRAW_SAVED_RA, 31);
    frame_close(sp, DRAW_FRAME);
    CHARGE(4);
}
