// A crashed car: the wreck that throws it up with a random spin once per life, breaks off its
// parts, starts its wreck effect and sounds and shakes the local player's camera and pad; and
// the roll-over recovery that rights a car lying on a side, on its nose or tail or on its roof
// with a righting couple, or wrecks it after a while on the roof.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t HALF = 2048;
constexpr uint32_t THROW_DRAW = 10, THROW_BASE_MPH = 10;
constexpr uint32_t SPIN_DRAW = 24, SPIN_OFFSET = 12;
constexpr uint32_t STATE_WRECK_CLEARS = 2;
constexpr uint32_t WRECK_SOUND = 29;
constexpr uint32_t TUNING_WRECK_VIBRATION = 50;
constexpr uint32_t TUNING_SIDE_DELAY = 53, TUNING_END_DELAY = 54, TUNING_ROOF_ROLL_DELAY = 55;
constexpr uint32_t TUNING_ROOF_ROLL_CHANCE = 56, TUNING_ROOF_WRECK_DELAY = 57;
constexpr int32_t TILT = 2896;              // cos 45 degrees
constexpr uint32_t TILT_STEP_MS = 25;       // a constant per call, not the tick length
constexpr uint32_t ROOF_CHANCE_DRAW = 100, ROOF_SIDE_DRAW = 2, ROOF_WRECK_UNIT_MS = 10;

// The wreck's frame: the by-value arguments of the two matrix products (bytes 0..119 and the
// result address at 120), their two results, and the effect's copy of the velocity.
constexpr uint32_t WRECK_FRAME = 320;
constexpr uint32_t WRECK_ARGS_OUT = 120, WRECK_R_TIMES_I = 128, WRECK_WORLD_INERTIA = 216, WRECK_EFFECT_BLOCK = 304;
constexpr uint32_t WRECK_ENTRY = 0x8004619Cu;

// Copies `n` bytes of guest memory to the outgoing argument bytes from `b` on (a0..a3 take
// bytes 0..15, the stack the rest).
void argument_bytes(uint32_t sp, uint32_t b, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) {
        uint32_t w = LW(from + i);
        SW(sp + b + i, w);
        if (b + i < 16) R[4 + (b + i) / 4] = w;
    }
    CHARGE(n / 2);
}

// Angular momentum from the angular velocity through the world inertia R I R^T.
void wreck_angular_momentum(uint32_t sk_self, uint32_t sp, uint32_t a) {
    argument_bytes(sp, 0, a + ACTOR_TRANSFORM, 32);
    argument_bytes(sp, 32, a + ACTOR_BODY_STATE, ACTOR_BODY_INERTIA_SIZE);
    SW(sp + WRECK_ARGS_OUT, sp + WRECK_R_TIMES_I);
    CHARGE(4);
    CALL(800273ec);
    argument_bytes(sp, 0, sp + WRECK_R_TIMES_I, ACTOR_BODY_INERTIA_SIZE);
    // The transpose of the orientation as a rotation record (its translation is not used).
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 3; c++) SH(sp + 88 + 2 * (3 * r + c), GET(ACTOR_ORIENTATION, a, 3 * c + r));
    SH(sp + 88 + 18, 0);
    for (uint32_t i = 0; i < 3; i++) SW(sp + 88 + 20 + 4 * i, 0);
    SW(sp + WRECK_ARGS_OUT, sp + WRECK_WORLD_INERTIA);
    CHARGE(36);
    CALL(80026884);
    uint32_t w = sp + WRECK_WORLD_INERTIA;
    for (uint32_t i = 0; i < 3; i++) {
        uint64_t sum = 0;
        for (uint32_t k = 0; k < 3; k++) {
            uint64_t e = load64(w + 8 * (3 * i + k));
            int64_t omega = (int32_t)GET(ACTOR_ANGULAR_VELOCITY, a, k);
            sum += (uint64_t)((int64_t)(e * (uint64_t)omega) >> 12);
        }
        store64(ACTOR_ANGULAR_MOMENTUM.at(a, 2 * i), sum);
        CHARGE(30);
    }
}

// The couple of the roll-over recovery: the local force f turned into the world at the end of
// the lever A x mass from the reference point, and its opposite at the other end.
void righting_couple(uint32_t a, const uint32_t* centre, const uint32_t* axis, const uint32_t* local) {
    uint32_t force[3], lever[3], point[3];
    orientation_times(a, local, force);
    uint32_t k = fixed_mul(FULL, GET(ACTOR_MASS, a));
    for (uint32_t i = 0; i < 3; i++) {
        lever[i] = fixed_mul(axis[i], k);
        point[i] = centre[i] + lever[i];
    }
    CHARGE(30);
    add_force_at_point(a, force, point);
    for (uint32_t i = 0; i < 3; i++) {
        lever[i] = fixed_mul(lever[i], 0u - FULL);
        force[i] = fixed_mul(force[i], 0u - FULL);
        point[i] = centre[i] + lever[i];
    }
    CHARGE(20);
    add_force_at_point(a, force, point);
}

uint32_t square_sum(uint32_t x, uint32_t y) { return fixed_mul(x, x) + fixed_mul(y, y); }

} // namespace

// The wreck of actor a (effect mode and reverse flag as the low bytes of a1 and a2).
void wreck_body(uint32_t a, uint32_t mode, uint32_t reverse) {
    constexpr uint32_t sk_self = WRECK_ENTRY;
    CHARGE(3);
    if (GET(ACTOR_WRECKED, a) != 0) return;
    PUT(ACTOR_WRECKED, a, 1);
    uint32_t sp = frame_open(WRECK_FRAME);
    CHARGE(3);
    if ((reverse & 0xFF) != 0) {
        for (uint32_t i = 0; i < 3; i++) {
            PUT(ACTOR_VELOCITY, a, i, 0);
            PUT(ACTOR_ANGULAR_VELOCITY, a, i, 0u - GET(ACTOR_ANGULAR_VELOCITY, a, i));
        }
        CHARGE(12);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_VELOCITY, a, i, fixed_mul(GET(ACTOR_VELOCITY, a, i), HALF));
    for (uint32_t i = 0; i < 4; i++) SW(sp + WRECK_EFFECT_BLOCK + 4 * i, GET(ACTOR_VELOCITY, a, i));
    CHARGE(20);
    bool player = (GET(ACTOR_FLAGS, a) & FLAG_PLAYER) != 0;
    if (player) {
        R[4] = a;
        CHARGE(2);
        CALL(8007c9b0);
    }
    uint32_t r = random_below(sk_self, THROW_DRAW);
    PUT(ACTOR_VELOCITY, a, 2, GET(ACTOR_VELOCITY, a, 2) + fixed_mul((r + THROW_BASE_MPH) * FULL, mph_factor()));
    for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_MOMENTUM, a, i, fixed_mul(GET(ACTOR_VELOCITY, a, i), GET(ACTOR_MASS, a)));
    CHARGE(20);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t spin = (random_below(sk_self, SPIN_DRAW) - SPIN_OFFSET) * FULL;
        PUT(ACTOR_ANGULAR_VELOCITY, a, i, GET(ACTOR_ANGULAR_VELOCITY, a, i) + spin);
        CHARGE(6);
    }
    wreck_angular_momentum(sk_self, sp, a);
    PUT(ACTOR_STATE_FLAGS, a, GET(ACTOR_STATE_FLAGS, a) & ~STATE_WRECK_CLEARS);

    uint32_t index = GET(ACTOR_INDEX, a);
    R[4] = index;
    R[5] = mode & 0xFF;
    R[6] = LW(sp + WRECK_EFFECT_BLOCK);
    R[7] = LW(sp + WRECK_EFFECT_BLOCK + 4);
    SW(sp + 16, LW(sp + WRECK_EFFECT_BLOCK + 8));
    SW(sp + 20, LW(sp + WRECK_EFFECT_BLOCK + 12));
    CHARGE(12);
    engine_service(sk_self, ENGINE_EFFECT_START);
    if (player) {
        if (random_below(sk_self, 2) != 0) PUT(ACTOR_WRECK_VOICE_PENDING, a, 1);
        CHARGE(4);
        // Only cars 0 and 1 have a camera and a pad: the impact timer and the pulse of another
        // index would write into the actor array and past the input records.
        if (local_car(index) && index < CAMERA_AND_PAD_CARS) {
            R[4] = index;
            CHARGE(2);
            CALL(8003bebc);
            R[4] = index;
            R[5] = tuning(TUNING_WRECK_VIBRATION);
            input_service(sk_self, INPUT_PULSE);
        }
        if (local_car(index)) sound_effect(sk_self, WRECK_SOUND, 1, FULL);
    }
    R[4] = index;
    audio_service(sk_self, AUDIO_ENGINE_STOP);
    R[4] = index;
    R[5] = FULL;
    audio_service(sk_self, AUDIO_SOUND_LEVEL);
    R[4] = index;
    R[5] = WRECK_SOUND;
    R[6] = 1;
    audio_service(sk_self, AUDIO_CAR_SOUND);
    frame_close(sp, WRECK_FRAME);
    CHARGE(2);
}

// Wreck, a0 = the actor, a1 = effect mode, a2 = reverse flag; never on a custom track.
void F_8004619c(void) { ENTRY(8004619c);
    uint32_t a = R[4], mode = R[5], reverse = R[6];
    CHARGE(4);
    if (track_mods_active() != 0) {
        CHARGE(2);
        return;
    }
    wreck_body(a, mode, reverse);
    CHARGE(2);
}

// Roll-over recovery, a0 = the actor, a1 = the impact entry (not used): per tilt case (on a
// side, on the nose or tail, on the roof) a timer of 25 per call; past its delay a righting
// couple, or on the roof by a chance decided once per episode a wreck after a longer delay.
void F_80046ac0(void) { ENTRY(80046ac0);
    uint32_t a = R[4];
    uint32_t centre[3], normal[3], axis[3];
    reference_point(a, centre);
    PUT(ACTOR_AIR_CONTROL_ARMING, a, 0);
    PUT(ACTOR_AIR_HOLD_ACTIVE, a, 0);
    read3(ACTOR_SUPPORT_NORMAL, a, normal);
    uint32_t size[3];
    read3(ACTOR_BOX_SIZE, a, size);
    CHARGE(20);

    // On a side: the car's side axis across the support plane.
    orientation_column(a, 0, axis);
    uint32_t s = dot3(axis, normal);
    CHARGE(12);
    if ((int32_t)s > TILT || (int32_t)s < -TILT) {
        PUT(ACTOR_SIDE_TIMER, a, GET(ACTOR_SIDE_TIMER, a) + TILT_STEP_MS);
        CHARGE(4);
        if (tuning(TUNING_SIDE_DELAY) < GET(ACTOR_SIDE_TIMER, a)) {
            uint32_t q = square_sum(size[0], size[2]);
            if ((int32_t)s > 0) q = 0u - q;
            uint32_t local[3] = {0, 0, q};
            righting_couple(a, centre, axis, local);
        }
    } else {
        PUT(ACTOR_SIDE_TIMER, a, 0);
    }

    // On the nose or tail: the forward axis across the plane.
    orientation_column(a, 1, axis);
    s = dot3(axis, normal);
    CHARGE(12);
    if ((int32_t)s > TILT || (int32_t)s < -TILT) {
        PUT(ACTOR_END_TIMER, a, GET(ACTOR_END_TIMER, a) + TILT_STEP_MS);
        CHARGE(4);
        if (tuning(TUNING_END_DELAY) < GET(ACTOR_END_TIMER, a)) {
            uint32_t q = square_sum(size[1], size[2]);
            if ((int32_t)s > 0) q = 0u - q;
            uint32_t local[3] = {0, 0, q};
            righting_couple(a, centre, axis, local);
        }
    } else {
        PUT(ACTOR_END_TIMER, a, 0);
    }

    // On the roof: the up axis against the plane.
    orientation_column(a, 2, axis);
    s = dot3(axis, normal);
    CHARGE(12);
    if ((int32_t)s < -TILT) {
        if (GET(ACTOR_ROOF_TIMER, a) == 0) {
            uint32_t r = random_below(sk_self, ROOF_CHANCE_DRAW);
            PUT(ACTOR_ROOF_ROLL, a, tuning(TUNING_ROOF_ROLL_CHANCE) < r ? 1 : 0);
            if (GET(ACTOR_ROOF_ROLL, a) != 0) PUT(ACTOR_ROOF_ROLL_SIDE, a, random_below(sk_self, ROOF_SIDE_DRAW));
            CHARGE(8);
        }
        PUT(ACTOR_ROOF_TIMER, a, GET(ACTOR_ROOF_TIMER, a) + TILT_STEP_MS);
        CHARGE(6);
        if (GET(ACTOR_ROOF_ROLL, a) == 0) {
            CHARGE(4);
            if (ROOF_WRECK_UNIT_MS * tuning(TUNING_ROOF_WRECK_DELAY) < GET(ACTOR_ROOF_TIMER, a) && track_mods_active() == 0)
                wreck_body(a, 0, 0);
        } else if (tuning(TUNING_ROOF_ROLL_DELAY) < GET(ACTOR_ROOF_TIMER, a)) {
            uint32_t q = square_sum(size[0], size[2]);
            if (GET(ACTOR_ROOF_ROLL_SIDE, a) != 0) q = 0u - q;
            uint32_t local[3] = {q, 0, 0};
            righting_couple(a, centre, axis, local);
        }
    } else {
        PUT(ACTOR_ROOF_TIMER, a, 0);
    }
    CHARGE(2);
}
