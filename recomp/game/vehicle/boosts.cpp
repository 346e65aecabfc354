// Speed boosts: the launch surface that sends a car along its heading at its set speed (and
// sets it upright on it), the boost on demand of the boost button, and the speed-up surface
// that brings a car to 130 miles an hour in its direction of motion.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t BOOST_MPH = 130, SLOWEST_MPH = 2, GRACE_BOOST_MPH = 10, SPEED_UP_MARGIN_MPH = 5;
constexpr uint32_t FULL_TURN_DEGREES = 360, HEADING_STEPS_SHIFT = 8, HALF_TURN_DEGREES = 180;
constexpr uint32_t PI = 12868;
constexpr uint32_t SOUND_LAUNCH = 45, SOUND_BOOST = 1;
constexpr uint32_t GROUNDED_FOR_BOOST = 2;

// n miles an hour as the boosts form it: fixed_mul(72089, n x 4096).
uint32_t boost_speed_of(uint32_t n) { return fixed_mul(mph_factor(), n * FULL); }

uint32_t angle_function(uint32_t sk_self, void (**routine)(void), uint32_t angle) {
    R[4] = angle;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

// The common ending: the boost sound for this machine's player, the boost effect, and the
// boost marked for the driver tick's watch.
void boost_start(uint32_t sk_self, uint32_t a, uint32_t sound, uint32_t speed) {
    uint32_t index = GET(ACTOR_INDEX, a);
    CHARGE(4);
    if ((GET(ACTOR_FLAGS, a) & FLAG_PLAYER) && local_car(index)) sound_effect(sk_self, sound, 1, FULL);
    engine_for_car(sk_self, ENGINE_BOOST_EFFECT, GET(ACTOR_INDEX, a));
    PUT(ACTOR_BOOST_ACTIVE, a, 1);
    PUT(ACTOR_BOOST_SPEED, a, speed);
    PUT(ACTOR_SPEED, a, speed);
    CHARGE(4);
}

} // namespace

// Launch surface, a0 = the actor, a1 = speed in miles an hour (0: 130), a2 = heading in 256ths
// of a turn: a car faster than 2 mph that does not move against the heading is sent along it,
// and set upright on it when it points that way with every wheel down.
void F_80048fa4(void) { ENTRY(80048fa4);
    uint32_t a = R[4], set_mph = R[5], heading = R[6];
    uint32_t s = set_mph != 0 ? fixed_mul(set_mph * FULL, mph_factor()) : boost_speed_of(BOOST_MPH);
    CHARGE(8);
    if ((int32_t)GET(ACTOR_SPEED, a) < (int32_t)boost_speed_of(SLOWEST_MPH)) {
        CHARGE(2);
        return;
    }
    uint32_t degrees = (heading * FULL_TURN_DEGREES) >> HEADING_STEPS_SHIFT;
    DIV(fixed_mul(degrees * FULL, PI), HALF_TURN_DEGREES);
    uint32_t theta = LO;
    CHARGE(8);
    uint32_t c = angle_function(sk_self, &psx_fn_80010afc, theta);
    uint32_t n = angle_function(sk_self, &psx_fn_80010adc, theta);
    uint32_t d[3] = {c, n, 0}, v[3], forward[3];
    read3(ACTOR_VELOCITY, a, v);
    CHARGE(10);
    if ((int32_t)dot3(v, d) < 0) {
        CHARGE(2);
        return;
    }
    orientation_column(a, 1, forward);
    CHARGE(12);
    if (GET(ACTOR_GROUNDED_COUNT, a) == GET(ACTOR_CONTACT_COUNT, a) && (int32_t)dot3(forward, d) > 0) {
        const uint32_t rows[9] = {n, c, 0, 0u - c, n, 0, 0, 0, FULL};
        for (uint32_t i = 0; i < 9; i++) PUT(ACTOR_ORIENTATION, a, i, rows[i]);
        CHARGE(18);
    }
    uint32_t k = fixed_mul(s, GET(ACTOR_MASS, a));
    PUT(ACTOR_MOMENTUM, a, 0, fixed_mul(k, c));
    PUT(ACTOR_MOMENTUM, a, 1, fixed_mul(k, n));
    PUT(ACTOR_MOMENTUM, a, 2, 0);
    CHARGE(10);
    boost_start(sk_self, a, SOUND_LAUNCH, s);
    CHARGE(2);
}

// Boost on demand, a0 = the actor: a car with two wheels down, intact, faster than 2 mph (10
// mph in its grace time) is brought to 130 mph along its velocity; v0 = 1 when it was, else 0.
void F_80049440(void) { ENTRY(80049440);
    uint32_t a = R[4];
    CHARGE(4);
    if (GET(ACTOR_GROUNDED_COUNT, a) < GROUNDED_FOR_BOOST) RETURN(0, 2);
    if (GET(ACTOR_WRECKED, a) != 0) RETURN(0, 3);
    if ((int32_t)GET(ACTOR_SPEED, a) < (int32_t)boost_speed_of(SLOWEST_MPH)) RETURN(0, 4);
    if (GET(ACTOR_RESPAWN_GRACE_TIMER, a) != 0 && (int32_t)GET(ACTOR_SPEED, a) < (int32_t)boost_speed_of(GRACE_BOOST_MPH))
        RETURN(0, 5);
    uint32_t v[3];
    read3(ACTOR_VELOCITY, a, v);
    CHARGE(6);
    if (v[0] == 0 || v[1] == 0 || v[2] == 0) RETURN(0, 2);
    R[4] = ACTOR_VELOCITY.at(a, 0);
    CHARGE(2);
    CALL(80026650);
    uint32_t len = R[2];
    uint32_t top = boost_speed_of(BOOST_MPH);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t w = fixed_mul(top, fixed_div(sk_self, v[i], len));
        PUT(ACTOR_MOMENTUM, a, i, fixed_mul(GET(ACTOR_MASS, a), w));
    }
    CHARGE(30);
    boost_start(sk_self, a, SOUND_BOOST, top);
    RETURN(1, 2);
}

// Speed-up surface, a0 = the actor: a car between 2 and 125 mph is brought to 130 mph in its
// direction of motion (a faster one keeps its speed); the effect and sound start unless a
// boost already runs.
void F_80049a8c(void) { ENTRY(80049a8c);
    uint32_t a = R[4];
    uint32_t top = boost_speed_of(BOOST_MPH), speed = GET(ACTOR_SPEED, a);
    CHARGE(6);
    if ((int32_t)(top - speed) < (int32_t)boost_speed_of(SPEED_UP_MARGIN_MPH)) {
        CHARGE(2);
        return;
    }
    if ((int32_t)speed < (int32_t)boost_speed_of(SLOWEST_MPH)) {
        CHARGE(2);
        return;
    }
    uint32_t r = fixed_div(sk_self, top, speed);
    for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_MOMENTUM, a, i, fixed_mul(GET(ACTOR_MOMENTUM, a, i), r));
    CHARGE(20);
    if (GET(ACTOR_BOOST_ACTIVE, a) == 0) boost_start(sk_self, a, SOUND_BOOST, top);
    CHARGE(2);
}
