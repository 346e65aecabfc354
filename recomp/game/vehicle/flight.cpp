// A car's flights: the boost awards with their call-out at ten, the contact timer that ends
// a flight of a car that keeps hitting objects, the landing and stunt scoring of the player's
// car, and the air control with its damping and hold.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t BOOST_CAP = 10;
constexpr uint32_t BOOST_CALLOUT = 3;                 // voice call-out of ten boosts
constexpr uint32_t CONTACT_GAP_MS = 100, CONTACT_LANDS_MS = 500;
constexpr uint32_t MS_PER_SECOND = 4096000;           // 1000.0
constexpr uint32_t HALF_TURN_DEGREES = 737280;        // 180.0
constexpr uint32_t PI = 12868;
constexpr uint32_t CALLOUT_POINTS = 1000;
constexpr uint32_t CALLOUT_RARE = 8, CALLOUT_CHOICE = 2;
constexpr uint32_t CALLOUT_GREAT = 2, CALLOUT_GOOD = 1;
constexpr uint32_t SOUND_LANDED_BOOST = 58, SOUND_LANDED = 59;
constexpr uint32_t DAMPING_DIVISOR = 102400;          // 25.0 of 4096: 8 x 25 / 4096 = 200 a call
constexpr uint32_t AIR_DEAD_ZONE_NUMERATOR = 8192, TENTHS = 40960; // 0.2
constexpr uint32_t AIR_SPEED_NUMERATOR = 720896;      // 176.0: 17.6 inches a second, times ten
constexpr uint32_t AIR_SPEED_MPH = 61440;             // 15.0
constexpr uint32_t HALF_NUMERATOR = 204800, PERCENT = 409600; // one half
constexpr uint32_t ARMED_A = 2, ARMED_B = 1;

// The landing's frame: the classification's ten arguments (six on the stack) and the three
// results it fills.
constexpr uint32_t LANDING_FRAME = 48;
constexpr uint32_t LANDING_BOOSTS = 40, LANDING_TEXT = 42, LANDING_POINTS = 44;
// The air control's frame: the hold routine's two stack arguments.
constexpr uint32_t AIR_FRAME = 24;

constexpr uint32_t LANDING_ENTRY = 0x8003CB74u, AIR_CONTROL_ENTRY = 0x8003D71Cu;

// The body-frame rotation rate: the transposed orientation times the angular velocity.
void body_rate(uint32_t a, uint32_t* u) {
    uint32_t w[3];
    read3(ACTOR_ANGULAR_VELOCITY, a, w);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t column[3];
        orientation_column(a, i, column);
        u[i] = dot3(column, w);
    }
    CHARGE(30);
}

uint32_t magnitude(uint32_t x) { return (int32_t)x < 0 ? 0u - x : x; }

void voice_callout(uint32_t sk_self, uint32_t kind) {
    R[4] = kind;
    CHARGE(2);
    CALL(80036484);
}

// The landing of the player's car: the flight's rotations in whole degrees (peak, and what
// came after it) and its air time to the stunt classification, then points, message, boosts,
// call-out and landing sound. Returns nothing; the caller adds the flight's last tick.
void land(uint32_t sk_self, uint32_t a, uint32_t sp, uint32_t ms) {
    PUT(ACTOR_AIRBORNE, a, 0);
    uint32_t air = GET(ACTOR_AIR_TIME, a) + ms;
    PUT(ACTOR_AIR_TIME, a, air);
    uint32_t k = fixed_div(sk_self, HALF_TURN_DEGREES, PI);
    uint32_t peak[3], back[3];
    for (uint32_t i = 0; i < 3; i++) {
        peak[i] = SRA(fixed_mul(k, GET(ACTOR_AIR_ROTATION_PEAK, a, i)), 12);
        back[i] = SRA(fixed_mul(k, GET(ACTOR_AIR_ROTATION, a, i)), 12) - peak[i];
    }
    R[4] = peak[0];
    R[5] = back[0];
    R[6] = peak[1];
    R[7] = back[1];
    SW(sp + 16, peak[2]);
    SW(sp + 20, back[2]);
    SW(sp + 24, air);
    SW(sp + 28, sp + LANDING_BOOSTS);
    SW(sp + 32, sp + LANDING_TEXT);
    SW(sp + 36, sp + LANDING_POINTS);
    CHARGE(40);
    CALL(80080148);
    uint32_t points = LW(sp + LANDING_POINTS);
    CHARGE(3);
    if (points == 0) return;

    if ((GET(ACTOR_FLAGS, a) & FLAG_PLAYER) && local_car(GET(ACTOR_INDEX, a))) {
        bool call = points > CALLOUT_POINTS || random_below(sk_self, CALLOUT_RARE) == 0;
        CHARGE(4);
        if (call) voice_callout(sk_self, random_below(sk_self, CALLOUT_CHOICE) == 0 ? CALLOUT_GREAT : CALLOUT_GOOD);
    }
    CHARGE(3);
    if (GET(STUNT_POINTS_FLAG) == 0) SW(sp + LANDING_POINTS, 0);
    R[4] = GET(ACTOR_VIEW_SLOT, a);
    R[5] = LW(sp + LANDING_POINTS);
    R[6] = LHU(sp + LANDING_TEXT);
    R[7] = LBU(sp + LANDING_BOOSTS);
    CHARGE(6);
    CALL(80064dec);
    PUT(ACTOR_STUNT_POINTS, a, GET(ACTOR_STUNT_POINTS, a) + LW(sp + LANDING_POINTS));
    R[4] = a;
    R[5] = LBU(sp + LANDING_BOOSTS);
    CHARGE(7);
    CALL(8003c850);
    uint32_t added = R[2] & 0xFF;
    SB(sp + LANDING_BOOSTS, added);
    CHARGE(3);
    if (local_car(GET(ACTOR_INDEX, a))) sound_effect(sk_self, added != 0 ? SOUND_LANDED_BOOST : SOUND_LANDED, 1, FULL);
}

// The flight's steps between the swaps of the cosmetic seed.
void follow_flight(uint32_t sk_self, uint32_t a, uint32_t dt, uint32_t sp) {
    SB(sp + LANDING_BOOSTS, 0);
    SH(sp + LANDING_TEXT, 0);
    SW(sp + LANDING_POINTS, 0);
    uint32_t ms = SRA(fixed_mul(dt, MS_PER_SECOND), 12);
    uint32_t u[3];
    CHARGE(8);
    if (GET(ACTOR_AIRBORNE, a) == 0) {
        CHARGE(3);
        if (GET(ACTOR_GROUNDED_COUNT, a) != 0) return;
        // Take-off: the rate of this tick, and the rotations from zero.
        PUT(ACTOR_AIRBORNE, a, 1);
        PUT(ACTOR_AIR_TIME, a, 0);
        body_rate(a, u);
        write3(ACTOR_AIR_SPIN_RATE, a, u);
        PUT(ACTOR_AIR_SPIN_RATE, a, 3, 0);
        for (uint32_t i = 0; i < 3; i++) {
            PUT(ACTOR_AIR_ROTATION, a, i, 0);
            PUT(ACTOR_AIR_ROTATION_PEAK, a, i, 0);
        }
        CHARGE(20);
        return;
    }
    uint32_t landing = track_mods_active() != 0 ? GET(ACTOR_GROUNDED_COUNT, a) : GET(ACTOR_SUPPORTED_COUNT, a);
    CHARGE(4);
    if (landing != 0) {
        land(sk_self, a, sp, ms);
    } else {
        // In the air: a touch without support ends the flight unscored; the rotation about each
        // axis is integrated, and its value kept at each turn-back larger than the last.
        if (GET(ACTOR_GROUNDED_COUNT, a) != 0) PUT(ACTOR_AIRBORNE, a, 0);
        PUT(ACTOR_AIR_TIME, a, GET(ACTOR_AIR_TIME, a) + ms);
        body_rate(a, u);
        for (uint32_t i = 0; i < 3; i++) {
            uint32_t rotation = GET(ACTOR_AIR_ROTATION, a, i);
            if ((int32_t)(u[i] ^ GET(ACTOR_AIR_SPIN_RATE, a, i)) < 0 &&
                (int32_t)magnitude(GET(ACTOR_AIR_ROTATION_PEAK, a, i)) < (int32_t)magnitude(rotation))
                PUT(ACTOR_AIR_ROTATION_PEAK, a, i, rotation);
            PUT(ACTOR_AIR_ROTATION, a, i, GET(ACTOR_AIR_ROTATION, a, i) + fixed_mul(u[i], dt));
            BACKEDGE(16);
        }
        write3(ACTOR_AIR_SPIN_RATE, a, u);
        PUT(ACTOR_AIR_SPIN_RATE, a, 3, 0);
        CHARGE(12);
    }
    PUT(ACTOR_AIRBORNE_TIME_TOTAL, a, GET(ACTOR_AIRBORNE_TIME_TOTAL, a) + ms);
    CHARGE(4);
}

bool centred(uint32_t control, uint32_t zone) { return (int32_t)control > -(int32_t)zone && (int32_t)control < (int32_t)zone; }

} // namespace

// The landing and stunt scoring of the player's car, a0 = the actor, a1 = dt (the driving
// step enters it past its guard). Online its random draws come from the cosmetic seed.
void landing_body(uint32_t a, uint32_t dt) {
    constexpr uint32_t sk_self = LANDING_ENTRY;
    cosmetic_seed seed = cosmetic_seed_in();
    uint32_t sp = frame_open(LANDING_FRAME);
    follow_flight(sk_self, a, dt, sp);
    frame_close(sp, LANDING_FRAME);
    cosmetic_seed_out(seed);
}

// The air control, a0 = the actor (the driving step enters it past its guard): the running
// hold, the arming of each control once it is centred in the air, and an armed, pushed control
// damps the spin, turns the car by a couple about the chosen axis and holds that axis.
void air_control_body(uint32_t a) {
    constexpr uint32_t sk_self = AIR_CONTROL_ENTRY;
    uint32_t sp = frame_open(AIR_FRAME);
    CHARGE(3);
    if (GET(ACTOR_AIR_HOLD_ACTIVE, a) != 0) {
        R[4] = a + ACTOR_BODY_STATE;
        R[5] = GET(ACTOR_AIR_HOLD_MODE, a) & 0xFF;
        R[6] = GET(ACTOR_AIR_HOLD_AXIS, a, 0);
        R[7] = GET(ACTOR_AIR_HOLD_AXIS, a, 1);
        SW(sp + 16, GET(ACTOR_AIR_HOLD_AXIS, a, 2));
        SW(sp + 20, GET(ACTOR_AIR_HOLD_AXIS, a, 3));
        CHARGE(12);
        CALL(80071bc0);
    }
    PUT(ACTOR_AIR_CONTROL_APPLIED, a, 0);
    uint32_t zone = fixed_div(sk_self, AIR_DEAD_ZONE_NUMERATOR, TENTHS);
    uint32_t ca = GET(ACTOR_AIR_CONTROL_A, a), cb = GET(ACTOR_AIR_CONTROL_B, a);
    bool a_centred = centred(ca, zone), b_centred = centred(cb, zone);
    if (a_centred) PUT(ACTOR_AIR_CONTROL_ARMING, a, GET(ACTOR_AIR_CONTROL_ARMING, a) | ARMED_A);
    if (b_centred) PUT(ACTOR_AIR_CONTROL_ARMING, a, GET(ACTOR_AIR_CONTROL_ARMING, a) | ARMED_B);
    uint32_t floor = fixed_mul(fixed_div(sk_self, AIR_SPEED_NUMERATOR, TENTHS), AIR_SPEED_MPH);
    CHARGE(24);
    if ((int32_t)GET(ACTOR_SPEED, a) < (int32_t)floor) {
        PUT(ACTOR_AIR_CONTROL_ARMING, a, 0);
        PUT(ACTOR_AIR_HOLD_ACTIVE, a, 0);
        CHARGE(2);
    }
    uint32_t f = GET(ACTOR_AIR_CONTROL_ARMING, a);
    CHARGE(6);
    if (f == 0 || !((!a_centred && (f & ARMED_A)) || (!b_centred && (f & ARMED_B)))) {
        frame_close(sp, AIR_FRAME);
        CHARGE(2);
        return;
    }
    PUT(ACTOR_AIR_CONTROL_APPLIED, a, 1);
    R[4] = a;
    CHARGE(3);
    CALL(8003d5cc);

    f = GET(ACTOR_AIR_CONTROL_ARMING, a);
    bool handbrake = GET(ACTOR_HANDBRAKE, a) != 0;
    uint32_t ux = cb, uy = handbrake ? ca : 0, uz = handbrake ? 0 : ca;
    if (!(f & ARMED_A)) uy = uz = 0;
    if (!(f & ARMED_B)) ux = 0;
    uint32_t m = GET(ACTOR_MASS, a);
    uint32_t px = fixed_mul(ux, m), py = fixed_mul(m, uy), pz = fixed_mul(m, uz);
    py = fixed_mul(GET(ACTOR_AIR_GAIN, a, 1), py);
    pz = fixed_mul(GET(ACTOR_AIR_GAIN, a, 2), pz);
    px = fixed_mul(GET(ACTOR_AIR_GAIN, a, 0), px);
    uint32_t h = fixed_div(sk_self, HALF_NUMERATOR, PERCENT);
    px = fixed_mul(h, px);
    py = fixed_mul(h, py);
    pz = fixed_mul(h, pz);
    uint32_t size[3];
    for (uint32_t i = 0; i < 3; i++) size[i] = fixed_mul(GET(ACTOR_BOX_SIZE, a, i), GET(ACTOR_BOX_SIZE, a, i));
    uint32_t centre[3], column[3][3];
    reference_point(a, centre);
    for (uint32_t c = 0; c < 3; c++) orientation_column(a, c, column[c]);
    CHARGE(60);

    // The strictly largest input picks the axis; a tie turns nothing (the damping stays).
    int32_t mx = (int32_t)magnitude(ux), my = (int32_t)magnitude(uy), mz = (int32_t)magnitude(uz);
    uint32_t d, e, s, p, mode;
    if (my > mz && my > mx) { // roll
        d = 0, e = 2, s = size[2] + size[0], p = py, mode = 1;
    } else if (mz > my && mz > mx) { // spin
        d = 0, e = 1, s = size[0] + size[1], p = pz, mode = 2;
    } else if (mx > my && mx > mz) { // pitch
        d = 2, e = 1, s = size[1] + size[2], p = px, mode = 0;
    } else {
        frame_close(sp, AIR_FRAME);
        CHARGE(8);
        return;
    }
    uint32_t g[3], lever[3], point[3];
    for (uint32_t i = 0; i < 3; i++) {
        g[i] = fixed_mul(s, column[d][i]);
        lever[i] = fixed_mul(column[e][i], p);
        point[i] = centre[i] + lever[i];
    }
    CHARGE(20);
    add_force_at_point(a, g, point);
    for (uint32_t i = 0; i < 3; i++) {
        g[i] = 0u - g[i];
        point[i] = centre[i] - lever[i];
    }
    CHARGE(12);
    add_force_at_point(a, g, point);
    CHARGE(4);
    if (!(GET(ACTOR_AIR_HOLD_ACTIVE, a) != 0 && GET(ACTOR_AIR_HOLD_MODE, a) == mode)) {
        PUT(ACTOR_AIR_HOLD_ACTIVE, a, 1);
        PUT(ACTOR_AIR_HOLD_MODE, a, mode);
        write3(ACTOR_AIR_HOLD_AXIS, a, column[mode]);
        CHARGE(8);
    }
    frame_close(sp, AIR_FRAME);
    CHARGE(2);
}

// Boost award, a0 = the actor, a1 = boosts to add (low byte): the count capped at 10, the
// call-out of ten boosts the first time it stands at 10; v0 = the boosts actually added.
void F_8003c850(void) { ENTRY(8003c850);
    uint32_t a = R[4], n = R[5] & 0xFF;
    uint32_t old = GET(ACTOR_BOOST_COUNT, a);
    uint32_t s = (old + n) & 0xFF;
    PUT(ACTOR_BOOST_COUNT, a, s);
    uint32_t added = n;
    CHARGE(6);
    if (s > BOOST_CAP) {
        PUT(ACTOR_BOOST_COUNT, a, BOOST_CAP);
        added = (BOOST_CAP - old) & 0xFF;
        CHARGE(4);
    }
    CHARGE(3);
    if (GET(ACTOR_BOOST_PAIR, a) == BOOST_CAP) {
        voice_callout(sk_self, BOOST_CALLOUT);
        PUT(ACTOR_BOOST_CALLOUT_DONE, a, 1);
    }
    RETURN(added, 2);
}

// Contact timer, a0 = the actor: the continuous time of the car's object contacts by the
// frame clock (a gap above 100 ms starts it again); past 500 ms the car is no longer airborne.
void F_8003caec(void) { ENTRY(8003caec);
    uint32_t a = R[4];
    // The frame clock moves with the vertical blanks of each machine and stands still while an
    // online race re-simulates ticks, so the same tick would time its contacts differently on
    // the two machines and in a re-run. Online the timer follows the race clock, which moves 25
    // ms a simulated tick and is part of the rolled-back state; offline it keeps the frame clock.
    if (multiplayer_race_mode != 0) {
        CHARGE(2);
        CALL(8006122c);
    } else {
        engine_service(sk_self, ENGINE_FRAME_CLOCK);
    }
    uint32_t now = R[2];
    uint32_t d = now - GET(ACTOR_CONTACT_TIMER_LAST, a);
    PUT(ACTOR_CONTACT_TIME, a, d > CONTACT_GAP_MS ? 0 : GET(ACTOR_CONTACT_TIME, a) + d);
    PUT(ACTOR_CONTACT_TIMER_LAST, a, now);
    CHARGE(10);
    if (GET(ACTOR_AIRBORNE, a) != 0 && GET(ACTOR_CONTACT_TIME, a) > CONTACT_LANDS_MS) PUT(ACTOR_AIRBORNE, a, 0);
    CHARGE(5);
}

// Landing and stunt scoring, a0 = the actor, a1 = dt; on a custom track the native contacts
// may end the flight instead.
void F_8003cb74(void) { ENTRY(8003cb74);
    uint32_t a = R[4], dt = R[5];
    CHARGE(3);
    if (track_mods_body_landed(a) != 0) {
        CHARGE(2);
        return;
    }
    landing_body(a, dt);
    CHARGE(2);
}

// The air control's damping, a0 = the actor: each angular momentum component times
// 1 - 200/4096 (a 64-bit product shifted back).
void F_8003d5cc(void) { ENTRY(8003d5cc);
    uint32_t a = R[4];
    uint32_t factor = FULL - (8 * DAMPING_DIVISOR) / FULL;
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t at = ACTOR_ANGULAR_MOMENTUM.at(a, 2 * i);
        store64(at, (uint64_t)((int64_t)(load64(at) * factor) >> 12));
    }
    CHARGE(30);
}

// Air control, a0 = the actor; on a custom track the native contacts may end it instead.
void F_8003d71c(void) { ENTRY(8003d71c);
    uint32_t a = R[4];
    CHARGE(3);
    if (track_mods_body_landed(a) != 0) {
        CHARGE(2);
        return;
    }
    air_control_body(a);
    CHARGE(2);
}
