// What the actors hand to the rest of the game: the engine-sound parameters and the vibration
// level of a car, the per-frame visual update that places every car's model and sends its
// wheels, level, support plane and effect flags to the car visuals, and the actors' share of
// the replay snapshots.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t MPH_NUMERATOR = 0xB0000, MPH_DENOMINATOR = 0xA000;
constexpr uint32_t SOUND_SPEED_SCALE = 409600;     // 100.0: the speed factor's divisor is 1759
constexpr int32_t LEVEL_CAP = 4096;
constexpr uint32_t SOUND_FLAG_OUT = 0x1000;       // flags bit value 0x40, moved up six places
constexpr uint32_t VIBRATION_SPEED_DIVISOR = 2304, VIBRATION_SCALE = 0xFF000;
constexpr int32_t VIBRATION_MAX = 255;
constexpr int32_t NEAR_DISTANCE = 0x960000;        // 150.0 along the largest axis
constexpr int32_t WHEEL_TURNS = 1286800;           // 100 pi
constexpr uint32_t MS_PER_SECOND = 1000;
constexpr uint32_t DOUBLE = 8192;
constexpr uint32_t REPLAY_ENTRY_SIZE = 24;
constexpr uint32_t STATE_REPLAYED = 8;
constexpr uint32_t EFFECT_MODE_WRECKED = 2;
constexpr int32_t ENCODE_LOW = -516096;            // -126 x 4096
constexpr uint32_t DECODE_DIVISOR = 0x7F000;       // 127.0

// actor_replay_entry (24 bytes).
constexpr field<uint16_t> REPLAY_STATE{0};
constexpr field<uint8_t> REPLAY_WRECKED{2};
constexpr field<uint8_t> REPLAY_SUPPORT{3};
constexpr field_array<int16_t> REPLAY_NORMAL{4, 3};
constexpr field<int16_t> REPLAY_PLANE_OFFSET{10};
constexpr field_array<int8_t> REPLAY_ORIENTATION{12, 6};
constexpr field_array<int16_t> REPLAY_POSITION{18, 3};

// The visual update's frame: the outgoing arguments (six stack words for the wheel state),
// the camera's outputs, the model origin, the side point and the support-plane block.
constexpr uint32_t VISUAL_FRAME = 160;
constexpr uint32_t VISUAL_ARGS = 16, VISUAL_ARG_BYTES = 24;
constexpr uint32_t VISUAL_CAMERA = 40, VISUAL_AXES = 56, VISUAL_PROJECTION = 92, VISUAL_BYTES = 96;
constexpr uint32_t VISUAL_ORIGIN = 104, VISUAL_SIDE = 120, VISUAL_PLANE = 136;
// The replay reader's frame: the zero block of the effect restart.
constexpr uint32_t READER_FRAME = 40, READER_BLOCK = 24;

uint32_t magnitude(uint32_t x) { return (int32_t)x < 0 ? 0u - x : x; }

// d - n . p of a support plane, with each product shifted on its own.
uint32_t plane_offset(uint32_t a) {
    uint32_t n[3], p[3];
    read3(ACTOR_SUPPORT_NORMAL, a, n);
    read3(ACTOR_SUPPORT_POINT, a, p);
    CHARGE(12);
    return GET(ACTOR_SUPPORT_DISTANCE, a) - dot3(n, p);
}

// An orientation entry (4.12) as a signed byte of 127ths, rounded down and kept within +-127.
uint32_t encode_entry(uint32_t m) {
    uint32_t v = m * 127;
    CHARGE(6);
    if ((int32_t)v < ENCODE_LOW) return (uint32_t)-127;
    if ((int32_t)SRA(v, 12) > 126) return 127;
    return SRA(v, 12);
}

// The visual update's wheel state of record k of a near car: its side point at sp +
// VISUAL_SIDE, its wheel angle advanced, then engine service +180 with a0 = j and the wheel's
// registers and stack words.
void send_wheel(uint32_t sk_self, uint32_t sp, uint32_t j, uint32_t a, uint32_t k, uint32_t elapsed_ms) {
    const auto rec = guest_view_at<CONTACT_RECORD_SIZE>(contact_address(a, k));
    // The contact record's fields through its view, up to the call.
    WITH_VIEWS((rec), {
        uint32_t d[3], n[3], side[3];
        read3(CONTACT_ROLLING_DIRECTION, rec, d);
        read3(CONTACT_GROUND_NORMAL, rec, n);
        side[0] = fixed_mul(d[1], n[2]) - fixed_mul(n[1], d[2]);
        side[1] = fixed_mul(n[0], d[2]) - fixed_mul(d[0], n[2]);
        side[2] = fixed_mul(d[0], n[1]) - fixed_mul(n[0], d[1]);
        uint32_t flag = 0;
        CHARGE(30);
        if (GET(CONTACT_SLIDING, rec) != 0 && GET(CONTACT_TOUCHING, rec) != 0 && GET(ACTOR_RESPAWN_MARK, a) == 0) {
            // The outer edge of a sliding wheel: on one side for records 0, 2, 4, the other for the rest.
            uint32_t w = GET(CONTACT_WHEEL_HALF_WIDTH, rec);
            for (uint32_t i = 0; i < 3; i++) {
                uint32_t s = fixed_mul(w, side[i]), g = GET(CONTACT_GROUND_POINT, rec, i);
                side[i] = (k % 2 == 0) ? g + s : g - s;
            }
            flag = 1;
            CHARGE(20);
        }
        write3(field_array<int32_t>{VISUAL_SIDE, 3}, sp, side);
        uint32_t steer = (GET(CONTACT_FLAGS, rec) & CONTACT_STEERED) ? GET(ACTOR_STEER, a) : 0;
        if (k >= 2) steer = 0u - steer;
        uint32_t travel = GET(CONTACT_SUSPENSION_LENGTH, rec) -
                          ((GET(CONTACT_FLAGS, rec) & CONTACT_REAR) ? GET(ACTOR_REAR_RIDE, a) : GET(ACTOR_FRONT_RIDE, a));
        uint32_t angle = GET(CONTACT_WHEEL_ANGLE, rec);
        CHARGE(16);
        if (GET(ACTOR_AT_REST, a) == 0) {
            DIV(elapsed_ms * FULL, MS_PER_SECOND);
            angle += fixed_mul(LO, GET(CONTACT_WHEEL_RATE, rec));
            CHARGE(8);
        }
        while ((int32_t)angle < -WHEEL_TURNS) {
            angle += WHEEL_TURNS;
            BACKEDGE(4);
        }
        while ((int32_t)angle > WHEEL_TURNS) {
            angle -= WHEEL_TURNS;
            BACKEDGE(4);
        }
        PUT(CONTACT_WHEEL_ANGLE, rec, angle);
        R[5] = k;
        R[6] = steer;
        R[7] = travel;
        // The fifth to tenth arguments through a view of the frame's argument words, taken
        // after the last event check.
        const auto args = guest_store_view_at<VISUAL_ARG_BYTES, VISUAL_ARGS>(sp);
        view_sw(args, 16, angle);
        view_sw(args, 20, GET(CONTACT_TOUCHING, rec));
        view_sw(args, 24, GET(CONTACT_SURFACE_KIND, rec));
        view_sw(args, 28, flag);
        view_sw(args, 32, CONTACT_GROUND_POINT.at(rec, 0));
        view_sw(args, 36, sp + VISUAL_SIDE);
    });
    R[4] = j;
    engine_service(sk_self, ENGINE_WHEEL_STATE);
}

} // namespace

// Engine-sound parameters, a0 = car index, a1..a3 and stack words 5..9 = the outputs: the
// sound point and its velocity, the revs, the drive pedal, the surface of highest sound
// priority under the car, the ground-roll and slide levels and the flag output.
void F_80045a84(void) { ENTRY(80045a84);
    uint32_t a = actor_address(R[4]), point_out = R[5], velocity_out = R[6], revs_out = R[7];
    uint32_t sp = R[29];
    uint32_t pedal_out = LW(sp + 16), surface_out = LW(sp + 20), roll_out = LW(sp + 24), slide_out = LW(sp + 28),
             flag_out = LW(sp + 32);
    uint32_t p[3], r[3], w[3];
    reference_point(a, p);
    for (uint32_t i = 0; i < 3; i++) SW(point_out + 4 * i, p[i]);
    for (uint32_t i = 0; i < 3; i++) r[i] = LW(point_out + 4 * i) - GET(ACTOR_POSITION, a, i);
    read3(ACTOR_ANGULAR_VELOCITY, a, w);
    SW(velocity_out, GET(ACTOR_VELOCITY, a, 0) + (fixed_mul(r[2], w[1]) - fixed_mul(r[1], w[2])));
    SW(velocity_out + 4, GET(ACTOR_VELOCITY, a, 1) + (fixed_mul(r[0], w[2]) - fixed_mul(r[2], w[0])));
    SW(velocity_out + 8, GET(ACTOR_VELOCITY, a, 2) + (fixed_mul(r[1], w[0]) - fixed_mul(r[0], w[1])));
    bool wrecked = GET(ACTOR_WRECKED, a) != 0;
    CHARGE(50);
    if (wrecked) {
        SW(revs_out, 0);
        SW(pedal_out, 0);
    } else {
        SW(revs_out, GET(ACTOR_ENGINE_REVS, a));
        SW(pedal_out, GET(ACTOR_REVERSE, a) != 0 ? GET(ACTOR_BRAKE, a) : GET(ACTOR_THROTTLE, a));
    }
    SW(roll_out, 0);
    SW(slide_out, 0);
    SB(surface_out, 0);
    CHARGE(8);
    if (!wrecked) {
        for (uint32_t k = 0; contact_in_use(a, k); k++) {
            uint32_t rec = contact_address(a, k);
            CHARGE(4);
            if (GET(CONTACT_TOUCHING, rec) == 0) continue;
            SW(roll_out, LW(roll_out) + FULL);
            if (GET(CONTACT_SLIDING, rec) != 0) SW(slide_out, LW(slide_out) + FULL);
            uint32_t t = GET(CONTACT_SURFACE_KIND, rec), b = LBU(surface_out);
            if (GET(SURFACE_SOUND_PRIORITY, b) < GET(SURFACE_SOUND_PRIORITY, t)) SB(surface_out, t);
            BACKEDGE(16);
        }
    }
    uint32_t n = GET(ACTOR_CONTACT_COUNT, a) << 12;
    SW(roll_out, fixed_div(sk_self, LW(roll_out), n));
    uint32_t k = fixed_mul(fixed_div(sk_self, MPH_NUMERATOR, MPH_DENOMINATOR), SOUND_SPEED_SCALE);
    uint32_t f = fixed_div(sk_self, GET(ACTOR_SPEED, a), k);
    uint32_t roll = fixed_mul(f, LW(roll_out));
    SW(roll_out, (int32_t)roll > LEVEL_CAP ? (uint32_t)LEVEL_CAP : roll);
    SW(slide_out, fixed_div(sk_self, LW(slide_out), n));
    SW(flag_out, (GET(ACTOR_FLAGS, a) << 6) & SOUND_FLAG_OUT);
    CHARGE(30);
}

// Vibration level, a0 = car index, a1 = the surface level byte, a2 = the speed level byte.
void F_80045ff4(void) { ENTRY(80045ff4);
    uint32_t a = actor_address(R[4]), surface_out = R[5], speed_out = R[6];
    DIV(GET(ACTOR_SPEED, a), VIBRATION_SPEED_DIVISOR);
    int32_t level = (int32_t)SRA(fixed_mul(LO, VIBRATION_SCALE), 12);
    if (level < 0) level = 0;
    if (level > VIBRATION_MAX) level = VIBRATION_MAX;
    SB(speed_out, (uint32_t)level);
    uint32_t sum = 0;
    CHARGE(16);
    for (uint32_t k = 0; contact_in_use(a, k); k++) {
        uint32_t rec = contact_address(a, k);
        if (GET(CONTACT_TOUCHING, rec) != 0) sum += GET(SURFACE_VIBRATION_STRENGTH, GET(CONTACT_SURFACE_KIND, rec));
        BACKEDGE(8);
    }
    DIV(sum, GET(ACTOR_CONTACT_COUNT, a));
    SB(surface_out, LO);
    CHARGE(4);
}

// Actor visual update, a0 = the frame's elapsed ms: every car's model placed at its pose; the
// wheels of the cars within 150 units of a view's camera advanced and sent; each car's level
// word, support plane and state flags sent.
void F_80049ecc(void) { ENTRY(80049ecc);
    uint32_t elapsed = R[4];
    uint32_t sp = frame_open(VISUAL_FRAME);
    CHARGE(3);
    CALL(8004616c);
    // The count is the set-up's, at most the six actors.
    uint32_t n = R[2] & 0xFF;
    if (n > ACTOR_MAX) n = ACTOR_MAX;
    uint8_t near[ACTOR_MAX] = {0, 0, 0, 0, 0, 0};
    CHARGE(4);
    for (uint32_t v = 0;; v++) {
        CHARGE(2);
        CALL(80068928);
        if (v >= R[2]) break;
        R[4] = v & 0xFF;
        R[5] = sp + VISUAL_CAMERA;
        R[6] = sp + VISUAL_AXES;
        R[7] = sp + VISUAL_AXES + 12;
        SW(sp + 16, sp + VISUAL_AXES + 24);
        SW(sp + 20, sp + VISUAL_PROJECTION);
        SW(sp + 24, sp + VISUAL_BYTES);
        SW(sp + 28, sp + VISUAL_BYTES + 1);
        CHARGE(10);
        CALL(8003a4f0);
        for (uint32_t j = 0; j < n; j++) {
            CHARGE(3);
            if (near[j]) continue;
            uint32_t r[3];
            reference_point(actor_address(j), r);
            bool close = true;
            for (uint32_t i = 0; i < 3; i++)
                if ((int32_t)magnitude(r[i] - LW(sp + VISUAL_CAMERA + 4 * i)) >= NEAR_DISTANCE) close = false;
            near[j] = close ? 1 : 0;
            BACKEDGE(20);
        }
        BACKEDGE(4);
    }
    for (uint32_t j = 0; j < n; j++) {
        R[4] = j;
        CHARGE(2);
        CALL(8004613c);
        uint32_t a = R[2];
        uint32_t r[3], centre[3], turned[3];
        reference_point(a, r);
        read3(ACTOR_BODY_CENTRE, a, centre);
        orientation_times(a, centre, turned);
        for (uint32_t i = 0; i < 3; i++) SW(sp + VISUAL_ORIGIN + 4 * i, r[i] - turned[i]);
        R[4] = j;
        R[5] = sp + VISUAL_ORIGIN;
        R[6] = a + ACTOR_TRANSFORM;
        CHARGE(30);
        engine_service(sk_self, ENGINE_CAR_PLACE);
        if (near[j]) {
            for (uint32_t k = 0; contact_in_use(a, k); k++) {
                send_wheel(sk_self, sp, j, a, k, elapsed);
                BACKEDGE(4);
            }
        }
        // The level word: 2 (A - C) / (B - C) - 1.0, never negative, 0 while wrecked.
        uint32_t c = GET(ACTOR_CAR_BLOCK_B, a, 1);
        uint32_t q = fixed_div(sk_self, GET(ACTOR_ENGINE_REVS, a) - c, GET(ACTOR_CAR_BLOCK_B, a, 0) - c);
        uint32_t level = fixed_mul(q, DOUBLE) - FULL;
        if ((int32_t)level < 0 || GET(ACTOR_WRECKED, a) != 0) level = 0;
        R[4] = j;
        R[5] = level;
        CHARGE(20);
        engine_service(sk_self, ENGINE_CAR_LEVEL);
        uint32_t flag = GET(ACTOR_SUPPORT_FLAG, a);
        if (flag != 0) {
            for (uint32_t i = 0; i < 4; i++) SW(sp + VISUAL_PLANE + 4 * i, GET(ACTOR_SUPPORT_NORMAL, a, i));
            SW(sp + VISUAL_PLANE + 16, plane_offset(a));
            CHARGE(12);
        }
        R[4] = j;
        R[5] = flag;
        R[6] = sp + VISUAL_PLANE;
        engine_service(sk_self, ENGINE_CAR_SUPPORT);
        R[4] = j;
        R[5] = GET(ACTOR_STATE_FLAGS, a);
        engine_service(sk_self, ENGINE_CAR_EFFECT_FLAGS);
        PUT(ACTOR_RESPAWN_MARK, a, 0);
        BACKEDGE(6);
    }
    frame_close(sp, VISUAL_FRAME);
    CHARGE(2);
}

// Replay snapshot writer, a0 = the destination, a1 = room in bytes: 24 bytes per actor (state
// flags, wreck and support flags, the support plane, two orientation rows in 127ths, the
// position in whole units); v0 = the bytes written, 0 when the room is short or no actor races.
void F_8004a8fc(void) { ENTRY(8004a8fc);
    uint32_t out = R[4], room = R[5];
    uint32_t n = GET(ACTOR_COUNT);
    CHARGE(5);
    if (room < REPLAY_ENTRY_SIZE * n) RETURN(0, 2);
    if (n == 0) RETURN(0, 2);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t a = actor_address(i), e = out + REPLAY_ENTRY_SIZE * i;
        PUT(REPLAY_STATE, e, GET(ACTOR_STATE_FLAGS, a));
        PUT(REPLAY_WRECKED, e, GET(ACTOR_WRECKED, a));
        PUT(REPLAY_SUPPORT, e, GET(ACTOR_SUPPORT_FLAG, a));
        CHARGE(8);
        if (GET(ACTOR_SUPPORT_FLAG, a) != 0) {
            for (uint32_t c = 0; c < 3; c++) PUT(REPLAY_NORMAL, e, c, GET(ACTOR_SUPPORT_NORMAL, a, c));
            PUT(REPLAY_PLANE_OFFSET, e, SRA(plane_offset(a), 12));
            CHARGE(10);
        }
        for (uint32_t m = 0; m < 6; m++) PUT(REPLAY_ORIENTATION, e, m, encode_entry(GET(ACTOR_ORIENTATION, a, m)));
        for (uint32_t c = 0; c < 3; c++) PUT(REPLAY_POSITION, e, c, SRA(GET(ACTOR_POSITION, a, c), 12));
        BACKEDGE(20);
    }
    RETURN(REPLAY_ENTRY_SIZE * n, 3);
}

// Replay snapshot reader, a0 = the actors' share: each actor's state flags (with the replay
// bit), support plane, orientation (the third row rebuilt) and position put back, its steering,
// rest, grace and wheel states cleared, and its effects restarted (wrecked) or reset.
void F_8004aef8(void) { ENTRY(8004aef8);
    uint32_t in = R[4];
    uint32_t sp = frame_open(READER_FRAME);
    uint32_t block = sp + READER_BLOCK;
    R[4] = block;
    R[5] = 0;
    R[6] = 16;
    CHARGE(6);
    CALL(800a435c);
    // The entries are the writer's of this race: at most one per actor of the array.
    for (uint32_t i = 0; i < ACTOR_MAX && i < GET(ACTOR_COUNT); i++) {
        uint32_t a = actor_address(i), e = in + REPLAY_ENTRY_SIZE * i;
        PUT(ACTOR_RESPAWN_GRACE_TIMER, a, 0);
        PUT(ACTOR_STATE_FLAGS, a, GET(REPLAY_STATE, e) | STATE_REPLAYED);
        CHARGE(6);
        if (GET(REPLAY_WRECKED, e) != 0) {
            R[4] = i & 0xFF;
            R[5] = EFFECT_MODE_WRECKED;
            R[6] = LW(block);
            R[7] = LW(block + 4);
            SW(sp + 16, LW(block + 8));
            SW(sp + 20, LW(block + 12));
            engine_service(sk_self, ENGINE_EFFECT_START);
        } else {
            engine_for_car(sk_self, ENGINE_EFFECT_RESET, i);
        }
        uint32_t support = GET(REPLAY_SUPPORT, e);
        PUT(ACTOR_SUPPORT_FLAG, a, support);
        CHARGE(4);
        if (support != 0) {
            for (uint32_t c = 0; c < 3; c++) {
                DIV(GET(REPLAY_NORMAL, e, c) << 12, FULL);
                PUT(ACTOR_SUPPORT_NORMAL, a, c, LO);
                PUT(ACTOR_SUPPORT_POINT, a, c, 0);
            }
            PUT(ACTOR_SUPPORT_DISTANCE, a, GET(REPLAY_PLANE_OFFSET, e) << 12);
            CHARGE(20);
        }
        for (uint32_t m = 0; m < 6; m++)
            PUT(ACTOR_ORIENTATION, a, m, fixed_div(sk_self, GET(REPLAY_ORIENTATION, e, m) * FULL, DECODE_DIVISOR));
        uint32_t o[6];
        for (uint32_t m = 0; m < 6; m++) o[m] = GET(ACTOR_ORIENTATION, a, m);
        PUT(ACTOR_ORIENTATION, a, 6, fixed_mul(o[1], o[5]) - fixed_mul(o[4], o[2]));
        PUT(ACTOR_ORIENTATION, a, 7, fixed_mul(o[2], o[3]) - fixed_mul(o[0], o[5]));
        PUT(ACTOR_ORIENTATION, a, 8, fixed_mul(o[0], o[4]) - fixed_mul(o[1], o[3]));
        PUT(ACTOR_POSITION, a, 0, GET(REPLAY_POSITION, e, 0) << 12);
        PUT(ACTOR_POSITION, a, 1, GET(REPLAY_POSITION, e, 1) << 12);
        PUT(ACTOR_STEER, a, 0);
        PUT(ACTOR_AT_REST, a, 0);
        PUT(ACTOR_POSITION, a, 2, GET(REPLAY_POSITION, e, 2) << 12);
        CHARGE(60);
        for (uint32_t k = 0; contact_in_use(a, k); k++) {
            uint32_t rec = contact_address(a, k);
            PUT(CONTACT_WHEEL_RATE, rec, 0);
            PUT(CONTACT_SUSPENSION_LENGTH, rec, 0);
            BACKEDGE(6);
        }
        engine_for_car(sk_self, ENGINE_EFFECT_END, i);
        BACKEDGE(4);
    }
    frame_close(sp, READER_FRAME);
    CHARGE(2);
}
