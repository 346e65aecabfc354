// Controller vibration in the race: the per-tick step (a continuous level from each human
// car's speed and surface while racing, the hold-off timers, both controllers' frame input
// and the pause poll) and the two pulse starters the world step calls on impacts.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t TIMERS = 2;             // hold-off timers for actors 0 and 1
constexpr uint32_t CONTACT_HOLD_OFF = 10;  // ticks
constexpr uint32_t COLLISION_HOLD_OFF = 20;
constexpr uint32_t PAUSE_BUTTON_KIND = 13;
constexpr uint32_t TOP_SPEED_STEP = 2304;  // 0x900000 / 4096: the speed of the top band
constexpr uint32_t STRENGTH_MAX = 255;
constexpr uint32_t HEAVY_BODY_LIMIT = 10000;
constexpr uint32_t BODY_FIXED_PULSE_A = 2; // collision_body flags
constexpr uint32_t BODY_FIXED_PULSE_B = 4;
constexpr uint32_t BODY_FLAGS = 4, BODY_OWNER = 100, BODY_ACTOR = 104, BODY_WEIGHT = 140;
constexpr uint32_t OWNER_VELOCITY = 252;
constexpr uint32_t CONTACT_BODY = 0, CONTACT_DIRECTION = 20;
constexpr uint32_t LEVELS_FRAME = 24, LEVELS_SURFACE = 16, LEVELS_SPEED = 17;
constexpr uint32_t VECTOR_FRAME = 32, VECTOR_AT = 16;

// Pulse strength of an impact speed x (20.12): 255 from 2304.0 up.
uint32_t strength(uint32_t x) {
    uint32_t s = x / TOP_SPEED_STEP * STRENGTH_MAX / FULL_SCALE;
    return s < STRENGTH_MAX ? s : STRENGTH_MAX;
}

// The input module's impact pulse for player i.
void pulse(uint32_t sk_self, uint32_t i, uint32_t s) {
    R[4] = i;
    R[5] = s;
    CHARGE(2);
    service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_PULSE);
}

// The table holds timers for actors 0 and 1 only (the race clock follows it), and the
// input services serve players 0 and 1: a human car of index 2 or more, as online races
// have, gets no pulse at all.
bool has_motors(uint32_t actor_index) { return actor_index < TIMERS; }

// The player's pause button (value kind 13), any non-zero low byte counting as pressed.
bool pause_pressed(uint32_t sk_self, uint32_t player) {
    R[4] = player;
    R[5] = PAUSE_BUTTON_KIND;
    CHARGE(2);
    service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_VALUE);
    return (R[2] & 0xFFu) != 0;
}

} // namespace

// Vibration start: both hold-off timers clear; v0 = 1.
void F_8005fb74(void) { ENTRY(8005fb74);
    R[4] = VIBRATION_PULSE_TIMERS;
    R[5] = 0;
    R[6] = 4 * TIMERS;
    CHARGE(5);
    CALL(800a435c);
    RETURN(1, 3);
}

// Vibration shutdown: nothing to stop; v0 = 1.
void F_8005fba0(void) { ENTRY(8005fba0); RETURN(1, 2); }

// One tick of the race's controllers: the hold-off timers count down, each human car of
// actors 0 and 1 gets its continuous level while racing, both controllers take their frame
// input, and v0 = the pause request (1 player 1, 2 player 2, 0 none). Online: 0 at once.
void F_8005fba8(void) { ENTRY(8005fba8);
    CHARGE(2);
    if (multiplayer_race_mode != 0) RETURN(0, 2);
    for (uint32_t t = 0; t < TIMERS; t++) {
        uint32_t left = GET(VIBRATION_PULSE_TIMERS, t);
        CHARGE(4);
        if (left != 0) PUT(VIBRATION_PULSE_TIMERS, t, left - 1);
    }
    uint32_t humans = 0;
    for (uint32_t m = 0; m < 2; m++) {
        uint32_t actor = actor_record(sk_self, m);
        CHARGE(4);
        if ((GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_HUMAN) == 0) continue;
        CHARGE(2);
        CALL(80034e88);
        if ((R[2] & 0xFFu) == PHASE_RACING) {
            uint32_t sp = frame_open(LEVELS_FRAME);
            R[4] = m;
            R[5] = sp + LEVELS_SURFACE;
            R[6] = sp + LEVELS_SPEED;
            CHARGE(5);
            CALL(80045ff4);
            R[4] = m;
            R[5] = LBU(sp + LEVELS_SURFACE);
            R[6] = LBU(sp + LEVELS_SPEED);
            CHARGE(4);
            service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_RUMBLE);
            frame_close(sp, LEVELS_FRAME);
        }
        humans++;
        BACKEDGE(3);
    }
    for (uint32_t p = 0; p < 2; p++) {
        R[4] = p;
        CHARGE(1);
        service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_FRAME);
    }
    CHARGE(3);
    if (humans == 2) {
        if (pause_pressed(sk_self, 0)) RETURN(1, 2);
        if (pause_pressed(sk_self, 1)) RETURN(2, 2);
        RETURN(0, 2);
    }
    if (humans == 1) RETURN(pause_pressed(sk_self, 0) ? 1 : 0, 3);
    RETURN(0, 2);
}

// Contact pulse for the contact record a0: a human car moving into the contact gets a pulse
// of its approach speed, then none for 10 ticks.
void F_8005fd4c(void) { ENTRY(8005fd4c);
    uint32_t contact = R[4];
    uint32_t body = LW(contact + CONTACT_BODY);
    uint32_t actor = LW(body + BODY_ACTOR);
    uint32_t i = GET(ACTOR_INDEX, actor);
    CHARGE(5);
    if (!has_motors(i) || GET(VIBRATION_PULSE_TIMERS, i) != 0) return;
    uint32_t d = 0;
    for (uint32_t c = 0; c < 3; c++) d += FX_MUL(GET(ACTOR_VELOCITY, actor, c), LW(contact + CONTACT_DIRECTION + 4 * c));
    uint32_t x = 0u - d;
    CHARGE(14);
    if ((int32_t)x <= 0) return;
    pulse(sk_self, i, strength(x));
    PUT(VIBRATION_PULSE_TIMERS, i, CONTACT_HOLD_OFF);
    CHARGE(3);
}

// Collision pulse for the pair record a0, a1 = the side of the human car's body (0 the
// first, 1 the second): a hit on a marked body gives that body kind's fixed strength at any
// time; any other hit a pulse of the relative speed, then none for 20 ticks.
void F_8005fed0(void) { ENTRY(8005fed0);
    uint32_t pair = R[4], side = R[5];
    uint32_t own = LW(pair + (side != 0 ? 4 : 0)), other = LW(pair + (side != 0 ? 0 : 4));
    uint32_t actor = LW(own + BODY_ACTOR);
    uint32_t i = GET(ACTOR_INDEX, actor);
    CHARGE(8);
    if (!has_motors(i)) return;
    bool speed_based_only = GET(ACTOR_PICKUP_NO_SURFACE_DRAG, actor) != 0 || (GET(ACTOR_PARAMETER_SWITCHES, actor) & 1) != 0;
    uint32_t flags = LW(other + BODY_FLAGS);
    uint32_t fixed = 0;
    bool fixed_pulse = false;
    CHARGE(8);
    if ((flags & BODY_FIXED_PULSE_A) != 0) {
        CHARGE(4);
        if (!(LW(other + BODY_WEIGHT) > HEAVY_BODY_LIMIT && !speed_based_only)) {
            fixed = GET(RACE_SETTINGS_BLOCK, SETTING_FIXED_PULSE_A);
            fixed_pulse = true;
        }
    } else if ((flags & BODY_FIXED_PULSE_B) != 0) {
        fixed = GET(RACE_SETTINGS_BLOCK, SETTING_FIXED_PULSE_B);
        fixed_pulse = true;
        CHARGE(2);
    }
    if (fixed_pulse) {
        pulse(sk_self, i, fixed);
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if (GET(VIBRATION_PULSE_TIMERS, i) != 0) return;
    uint32_t owner = LW(other + BODY_OWNER);
    uint32_t sp = frame_open(VECTOR_FRAME);
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t v = GET(ACTOR_VELOCITY, actor, c);
        if (owner != 0) v -= LW(owner + OWNER_VELOCITY + 4 * c);
        SW(sp + VECTOR_AT + 4 * c, v);
    }
    R[4] = sp + VECTOR_AT;
    CHARGE(16);
    CALL(80026650);
    uint32_t m = R[2];
    frame_close(sp, VECTOR_FRAME);
    CHARGE(3);
    if ((int32_t)m <= 0) return;
    pulse(sk_self, i, strength(m));
    PUT(VIBRATION_PULSE_TIMERS, i, COLLISION_HOLD_OFF);
    CHARGE(3);
}
