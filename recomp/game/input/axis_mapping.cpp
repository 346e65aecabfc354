// The axis mapping of the frame input: a digital pad's directions ramp up with the elapsed
// time (1.8 units a millisecond after two steps of 40) and its other race buttons by 45 a
// frame; an analogue controller's bytes go through the executable's two seven-point
// response curves. Both end with the throttle smoothing, 7 units a frame towards the
// throttle (or brake) axis.
#include "recomp/game/input/input_module.h"

namespace {

// The time ramp: 1800 x dt, its high product with this reciprocal of 1000 (x 64), then /64.
constexpr uint32_t RAMP_RATE = 1800;
constexpr uint32_t RAMP_RECIPROCAL = 0x10624DD3u;
constexpr uint32_t RAMP_STEP_LIMIT = 0x4000;
constexpr int32_t RAMP_START_LIMIT = 74;  // up to here a held direction gains 40 a frame
constexpr int32_t RAMP_START_STEP = 40;
constexpr int32_t FRAME_RAMP_STEP = 45;
constexpr int32_t AXIS_MAX = 255;
constexpr int32_t THROTTLE_STEP = 7;
constexpr uint32_t CURVE_POINTS = 7;
constexpr uint32_t RESET_BYTE = 127;

// Axis slots of the record (16-bit values at +2 i).
constexpr uint32_t AXIS_BRAKE = 0, AXIS_THROTTLE = 1, AXIS_RIGHT = 2, AXIS_LEFT = 3;

// The lookup's frame: the home slots and the interpolation's fifth argument.
constexpr uint32_t CURVE_FRAME = 24;
constexpr uint32_t CURVE_ARG5 = 16;

uint32_t axis(uint32_t rec, uint32_t i) { return GET(INPUT_AXIS, rec, i); }

// One digital direction: held, it first clears a non-zero opposite axis, then gains 40 while
// at most 74, else the time step up to 255; released, it drops to 0.
void direction(uint32_t rec, uint32_t mask, uint32_t byte, uint32_t self, uint32_t opposite, int32_t step) {
    CHARGE(5);
    if (!pressed(mask, byte)) {
        PUT(INPUT_AXIS, rec, self, 0);
        CHARGE(2);
        return;
    }
    if (axis(rec, opposite) != 0) {
        PUT(INPUT_AXIS, rec, opposite, 0);
        CHARGE(2);
    }
    int32_t v = (int32_t)axis(rec, self);
    if (v <= RAMP_START_LIMIT) {
        v += RAMP_START_STEP;
    } else {
        v += step;
        if (v > AXIS_MAX) v = AXIS_MAX;
    }
    PUT(INPUT_AXIS, rec, self, (uint32_t)v);
    CHARGE(8);
}

// The throttle level moves 7 towards the throttle axis (or the brake axis when the throttle
// is released), falls by 7 without either, and stays within 0..255.
void smooth_throttle(uint32_t rec) {
    int32_t throttle = (int32_t)axis(rec, AXIS_THROTTLE), brake = (int32_t)axis(rec, AXIS_BRAKE);
    int32_t v = (int32_t)GET(INPUT_THROTTLE, rec);
    CHARGE(8);
    int32_t target = throttle != 0 ? throttle : brake;
    if (target != 0) {
        if (v < target) {
            v += THROTTLE_STEP;
            if (v > target) v = target;
        } else if (v > target) {
            v -= THROTTLE_STEP;
            if (v < target) v = target;
        }
        CHARGE(8);
    } else {
        v -= THROTTLE_STEP;
        if (v < 0) v = 0;
        CHARGE(4);
    }
    PUT(INPUT_THROTTLE, rec, (uint32_t)v);
    v = (int32_t)GET(INPUT_THROTTLE, rec);
    if (v > AXIS_MAX) PUT(INPUT_THROTTLE, rec, AXIS_MAX);
    if (v < 0) PUT(INPUT_THROTTLE, rec, 0);
    CHARGE(7);
}

// The two halves of an analogue byte around its centre, each 0..254.
uint32_t upper_half(uint32_t v) { return v >= 128 ? 2 * (v - 128) : 0; }
uint32_t lower_half(uint32_t v) { return v <= 127 ? 2 * (127 - v) : 0; }

// v0 of the curve lookup of value through curve.
uint32_t curve(uint32_t sk_self, uint32_t table, uint32_t value) {
    R[4] = table;
    R[5] = CURVE_POINTS;
    R[6] = value & 0xFFu;
    CHARGE(4);
    CALL(8001d9ec);
    return R[2];
}

} // namespace

// The digital axes of player a0 with a1 ms elapsed: throttle and brake full or nothing, the
// two directions ramped by the time, the throttle smoothing, then the frame ramps.
void F_8001c480(void) { ENTRY(8001c480);
    uint32_t p = R[4] & 0xFFu, dt = R[5];
    uint32_t buf = pad_buffer(p), rec = input_record(p);
    MULTU(RAMP_RATE * dt, RAMP_RECIPROCAL);
    int32_t step = HI < RAMP_STEP_LIMIT ? (int32_t)(HI >> 6) : AXIS_MAX;
    CHARGE(10);
    PUT(INPUT_AXIS, rec, AXIS_THROTTLE,
        pressed(GET(BUTTON_MASK, selected_map(p), 2), GET(PAD_BUTTONS_SECOND, buf)) ? AXIS_MAX : 0);
    PUT(INPUT_AXIS, rec, AXIS_BRAKE,
        pressed(GET(BUTTON_MASK, selected_map(p), 3), GET(PAD_BUTTONS_SECOND, buf)) ? AXIS_MAX : 0);
    CHARGE(16);
    direction(rec, GET(BUTTON_MASK, selected_map(p), 1), GET(PAD_BUTTONS_FIRST, buf), AXIS_RIGHT, AXIS_LEFT, step);
    direction(rec, GET(BUTTON_MASK, selected_map(p), 0), GET(PAD_BUTTONS_FIRST, buf), AXIS_LEFT, AXIS_RIGHT, step);
    smooth_throttle(rec);
    R[4] = p;
    CHARGE(3);
    CALL(8001c998);
    CHARGE(2);
}

// The frame ramps of player a0: each of four race buttons held gains 45 a call up to 255,
// released drops to 0.
void F_8001c998(void) { ENTRY(8001c998);
    uint32_t p = R[4] & 0xFFu, buf = pad_buffer(p), rec = input_record(p);
    // (mask word, record axis) in the routine's order.
    constexpr uint32_t RAMPS[4][2] = {{7, 7}, {6, 6}, {4, 4}, {5, 5}};
    CHARGE(4);
    for (const auto& r : RAMPS) {
        CHARGE(8);
        if (pressed(GET(BUTTON_MASK, selected_map(p), r[0]), GET(PAD_BUTTONS_FIRST, buf))) {
            int32_t v = (int32_t)axis(rec, r[1]) + FRAME_RAMP_STEP;
            PUT(INPUT_AXIS, rec, r[1], (uint32_t)(v > AXIS_MAX ? AXIS_MAX : v));
            CHARGE(6);
        } else {
            PUT(INPUT_AXIS, rec, r[1], 0);
            CHARGE(2);
        }
    }
    CHARGE(2);
}

// The analogue axes of player a0 from controller id a2 (a1 is not used): the analogue bytes
// at the offsets of the controller's table, split into halves around the centre (the twist
// controller takes three of them whole), each through its response curve, then the throttle
// smoothing. The button masks play no part.
void F_8001cee4(void) { ENTRY(8001cee4);
    uint32_t p = R[4] & 0xFFu, id = R[6] & 0xFFu;
    uint32_t buf = pad_buffer(p), rec = input_record(p);
    CHARGE(5);
    if (GET(ANALOGUE_RESET_DONE, p) == 0) {
        R[4] = p;
        CHARGE(2);
        CALL(8001d3fc);
    }
    uint32_t table;
    if (id == ID_ANALOGUE_STICK || id == ID_ANALOGUE_PAD) {
        table = ANALOGUE_OFFSETS_PAD;
    } else if (id == ID_TWIST) {
        table = ANALOGUE_OFFSETS_TWIST;
    } else {
        // The console routine has no offset table for other ids and takes the six offsets
        // from guest addresses 0..5; such a controller keeps the axes its digital mapping
        // gave it.
        CHARGE(6);
        return;
    }
    uint32_t a[6];
    for (uint32_t i = 0; i < 6; i++) a[i] = LBU(buf + LBU(table + i));
    bool twist = id == ID_TWIST;
    CHARGE(24);
    uint32_t in[8];
    in[0] = twist ? a[2] : upper_half(a[2]);
    in[1] = twist ? a[1] : lower_half(a[1]);
    in[2] = upper_half(a[0]);
    in[3] = lower_half(a[0]);
    in[4] = upper_half(a[3]);
    in[5] = lower_half(a[3]);
    in[6] = twist ? a[4] : upper_half(a[4]);
    in[7] = twist ? a[5] : lower_half(a[4]);
    CHARGE(30);
    uint32_t out[8];
    // The lookups' order: curve A for +10, +8, +14, +12, then curve B for +6, +4, +0, +2.
    constexpr uint8_t LOOKUPS[8] = {5, 4, 7, 6, 3, 2, 0, 1};
    for (uint32_t k : LOOKUPS) out[k] = curve(sk_self, k >= 4 ? RESPONSE_CURVE_A : RESPONSE_CURVE_B, in[k]);
    // The stores' order: +2, +6, +4, +0, +10, +8, +14, +12.
    constexpr uint8_t STORES[8] = {1, 3, 2, 0, 5, 4, 7, 6};
    for (uint32_t k : STORES) PUT(INPUT_AXIS, rec, k, out[k]);
    CHARGE(16);
    smooth_throttle(rec);
    CHARGE(2);
}

// The analogue reset of player a0: the eight reset bytes 127, the reset flag, both motors off.
void F_8001d3fc(void) { ENTRY(8001d3fc);
    uint32_t p = R[4] & 0xFFu, rec = input_record(p);
    for (uint32_t i = 0; i < 8; i++) PUT(INPUT_RESET_BYTES, rec, i, RESET_BYTE);
    PUT(ANALOGUE_RESET_DONE, p, 1);
    PUT(INPUT_SMALL_MOTOR, rec, 0);
    PUT(INPUT_LARGE_MOTOR, rec, 0);
    CHARGE(28);
}

// Linear interpolation on the segment (a0, a1)-(a2, a3) at the fifth argument, all bytes;
// v0 = 0..255. A segment of zero width takes the console's quotient of a division by zero.
void F_8001d970(void) { ENTRY(8001d970);
    int32_t x0 = (int32_t)(R[4] & 0xFFu), y0 = (int32_t)(R[5] & 0xFFu);
    int32_t x1 = (int32_t)(R[6] & 0xFFu), y1 = (int32_t)(R[7] & 0xFFu);
    int32_t v = (int32_t)(LW(R[29] + CURVE_ARG5) & 0xFFu);
    MULT((uint32_t)(v - x0), (uint32_t)(y1 - y0));
    DIV(LO, (uint32_t)(x1 - x0));
    if (x1 == x0) psx_break(sk_self, BREAK_DIVIDE_BY_ZERO);
    int32_t r = y0 + (int32_t)LO;
    CHARGE(16);
    if (r < 0) RETURN(0, 3);
    if (r > AXIS_MAX) RETURN((uint32_t)AXIS_MAX, 4);
    RETURN((uint32_t)r, 4);
}

// The response curve a0 of a1 points at the value a2 (low byte): the first segment whose x
// range holds the value interpolates it; v0 = 0 for fewer than two points or a value outside.
void F_8001d9ec(void) { ENTRY(8001d9ec);
    uint32_t table = R[4], v = R[6] & 0xFFu;
    int32_t n = (int32_t)R[5];
    CHARGE(4);
    if (n < 2) RETURN(0, 2);
    uint32_t sp = frame_open(CURVE_FRAME);
    for (int32_t i = 1; i < n; i++) {
        uint32_t point = table + 2 * (uint32_t)(i - 1);
        uint32_t x0 = LBU(point), y0 = LBU(point + 1), x1 = LBU(point + 2), y1 = LBU(point + 3);
        CHARGE(10);
        if (x0 <= v && v <= x1) {
            R[4] = x0;
            R[5] = y0;
            R[6] = x1;
            R[7] = y1;
            SW(sp + CURVE_ARG5, v);
            CHARGE(6);
            CALL(8001d970);
            frame_close(sp, CURVE_FRAME);
            CHARGE(3);
            return;
        }
        BACKEDGE(2);
    }
    frame_close(sp, CURVE_FRAME);
    RETURN(0, 3);
}
