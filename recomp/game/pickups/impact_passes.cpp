// The car impact passes of the world step: whether a car's contact with the track or its touch
// of another body amounts to a crash, against a crash speed that grows with the car's
// toughness, and the hit events of the trackside props a car touches. A crash goes to the
// crash routine, which acts once and, for a human-driven car, throws its parts off as loose
// bodies; a loose body never makes a car crash.
#include "recomp/game/pickups/pickups_shared.h"

namespace {

constexpr uint32_t TOUGHNESS_MIN = 1024, TOUGHNESS_MAX = 16384; // 0.25 .. 4.0
constexpr uint32_t SPEED_NUMERATOR = 0xB0000, SPEED_DENOMINATOR = 0xA000; // the speed unit, 17.6
constexpr uint32_t LIGHT_PROP_LIMIT = 9999;
constexpr uint32_t PAIR_SIDE_MASK = 0xFF;

constexpr uint32_t fixed(int32_t whole) { return (uint32_t)whole << 12; }

// True when `speed` is above the crash speed of toughness t (20.12): K x 120 at 1.0, falling
// linearly to K x 80 at 0.25 and rising linearly to K x 260 at 4.0, every step a fixed-point
// product or quotient in the game's order.
bool crashes(uint32_t sk_self, uint32_t t, uint32_t speed) {
    uint32_t k = fixed_div(sk_self, SPEED_NUMERATOR, SPEED_DENOMINATOR);
    uint32_t offset = fixed_mul(k, fixed(120));
    uint32_t segment;
    if ((int32_t)t < (int32_t)ONE) {
        uint32_t slope = fixed_div(sk_self, fixed_mul(k, fixed(40)), 3 * TOUGHNESS_MIN);
        segment = fixed_mul(k, fixed(-40)) + fixed_mul(t - TOUGHNESS_MIN, slope);
    } else {
        uint32_t slope = fixed_div(sk_self, fixed_mul(k, fixed(140)), TOUGHNESS_MAX - ONE);
        segment = fixed_mul(t - ONE, slope);
    }
    CHARGE(20);
    return (int32_t)(segment + offset) < (int32_t)speed;
}

uint32_t clamped_toughness(uint32_t a) {
    int32_t t = (int32_t)GET(ACTOR_DIFFICULTY_FACTOR, a);
    CHARGE(6);
    if (t < (int32_t)TOUGHNESS_MIN) return TOUGHNESS_MIN;
    if (t > (int32_t)TOUGHNESS_MAX) return TOUGHNESS_MAX;
    return (uint32_t)t;
}

void crash(uint32_t sk_self, uint32_t a) {
    R[4] = a;
    R[5] = 0;
    R[6] = 0;
    CHARGE(4);
    CALL(8004619c);
}

// The prop's hit event with the car's velocity (its body's motion state) by value.
void hit_event(uint32_t sk_self, uint32_t prop, uint32_t car_body) {
    uint32_t state = GET(BODY_MOTION, car_body);
    uint32_t sp = frame_open(24);
    SW(sp + 16, LW(RB_VELOCITY.at(state, 0) + 12));
    R[4] = prop;
    R[5] = GET(RB_VELOCITY, state, 0);
    R[6] = GET(RB_VELOCITY, state, 1);
    R[7] = GET(RB_VELOCITY, state, 2);
    CHARGE(8);
    CALL(8006b958);
    frame_close(sp, 24);
}

} // namespace

// Contact pass, a0 = contact_record of a car body: the car's velocity against the contact's
// direction, tested against the crash speed of its toughness (raised by the part of the
// direction along the car's up axis when that is not negative).
void F_8007db14(void) { ENTRY(8007db14);
    uint32_t c = R[4];
    uint32_t a = GET(BODY_ACTOR, LW(c));
    uint32_t t = clamped_toughness(a);
    uint32_t n[3];
    for (uint32_t j = 0; j < 3; j++) n[j] = LW(c + 20 + 4 * j);
    uint32_t up = fixed_mul(GET(ACTOR_ORIENTATION, a, 2), n[0]) + fixed_mul(GET(ACTOR_ORIENTATION, a, 5), n[1]) +
                  fixed_mul(GET(ACTOR_ORIENTATION, a, 8), n[2]);
    CHARGE(20);
    if ((int32_t)up >= 0) t += up;
    uint32_t speed = 0u - (fixed_mul(n[0], GET(ACTOR_VELOCITY, a, 0)) + fixed_mul(n[1], GET(ACTOR_VELOCITY, a, 1)) +
                           fixed_mul(n[2], GET(ACTOR_VELOCITY, a, 2)));
    CHARGE(14);
    if (crashes(sk_self, t, speed)) crash(sk_self, a);
    CHARGE(2);
}

// Pair pass, a0 = body_pair_record, a1 = side (0: the car is the first body, else the second):
// a touch of a car with the tough pick-up, a ramming pick-up against a point car body or a prop
// of flag 0x8 crashes at once; a prop of flag 0x2 or 0x4 raises its hit event (a weighty one
// only for a car that may) and a flag-0x4 prop may jolt the car; otherwise the speed between
// the two decides, unless the car's own tough or ramming pick-up runs. A loose body does
// nothing.
void F_8007e000(void) { ENTRY(8007e000);
    uint32_t pair = R[4];
    bool second = (R[5] & PAIR_SIDE_MASK) != 0;
    uint32_t car_body = LW(pair + (second ? 4 : 0)), other = LW(pair + (second ? 0 : 4));
    uint32_t a = GET(BODY_ACTOR, car_body);
    uint32_t t = clamped_toughness(a);
    CHARGE(8);
    if (GET(BODY_KIND, other) == KIND_LOOSE) return;
    uint32_t other_actor = GET(BODY_ACTOR, other);
    CHARGE(3);
    if (other_actor != 0) {
        CHARGE(3);
        if (GET(ACTOR_PAIR_EFFECT_A, other_actor) != 0) {
            crash(sk_self, a);
            return;
        }
        CHARGE(5);
        if (GET(ACTOR_PAIR_EFFECT_B, other_actor) != 0 && GET(BODY_KIND, GET(ACTOR_BODY_ADDRESS, a)) == KIND_POINT_CAR) {
            crash(sk_self, a);
            return;
        }
    }
    uint32_t flags = GET(BODY_FLAGS, other);
    CHARGE(3);
    if (flags & PROP_CRASHES) {
        crash(sk_self, a);
        return;
    }
    CHARGE(2);
    if (flags & PROP_LIGHT) {
        CHARGE(6);
        if (GET(BODY_WEIGHT, other) <= LIGHT_PROP_LIMIT || GET(ACTOR_PICKUP_NO_SURFACE_DRAG, a) != 0 ||
            (GET(ACTOR_PARAMETER_SWITCHES, a) & 1) != 0) {
            hit_event(sk_self, other, car_body);
            return;
        }
    } else if (flags & PROP_JOLTS) {
        CHARGE(5);
        if (GET(ACTOR_PAIR_EFFECT_A, a) == 0 && (int32_t)t < (int32_t)fixed_div(sk_self, fixed(39), fixed(10))) {
            uint32_t jolt = fixed_div(sk_self, fixed_mul(GET(BODY_WEIGHT, other) << 12, fixed(264)), fixed(100));
            PUT(ACTOR_MOMENTUM, a, 2, GET(ACTOR_MOMENTUM, a, 2) + fixed_mul(GET(ACTOR_MASS, a), jolt));
            CHARGE(12);
        }
        hit_event(sk_self, other, car_body);
    }
    CHARGE(4);
    if (GET(ACTOR_PAIR_EFFECT_A, a) != 0 || GET(ACTOR_PAIR_EFFECT_B, a) != 0) return;
    uint32_t sp = frame_open(16 + 16);
    uint32_t d = sp + 16, other_state = GET(BODY_MOTION, other);
    for (uint32_t j = 0; j < 3; j++)
        SW(d + 4 * j, GET(ACTOR_VELOCITY, a, j) - (other_state != 0 ? GET(RB_VELOCITY, other_state, j) : 0u));
    R[4] = d;
    CHARGE(16);
    CALL(80026650);
    uint32_t speed = R[2];
    frame_close(sp, 32);
    if (crashes(sk_self, t, speed)) crash(sk_self, a);
    CHARGE(2);
}
