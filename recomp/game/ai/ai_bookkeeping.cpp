// The computer drivers' bookkeeping of every race tick: the race distance left of every car
// (human-driven cars from their road distance), and the hand-over of the knocks that
// contacts gave a computer-driven car (its in-plane velocity and its spin) to its record,
// with the knock response that turns the knock's direction into a sideways push, a pace
// change and, for a knock from ahead, a later swap of the wander side.
#include "recomp/game/ai/ai_shared.h"

namespace {

constexpr uint32_t LAP_UNIT = 1000;
constexpr int32_t SIDE_LIMIT = 0x50000; // 80.0
constexpr uint32_t KNOCKED = 2;
constexpr int32_t PERCENT = 100;

// Tuning bytes of the knock response.
constexpr uint32_t TUNE_SIDE_STEP = 18, TUNE_PACE_CEILING = 19, TUNE_PACE_FLOOR = 20;
constexpr uint32_t TUNE_STEP_BEHIND = 21, TUNE_STEP_AHEAD = 22, TUNE_STEP_ABOVE = 23, TUNE_STEP_BELOW = 24;

// The knock velocity projected on orientation column c.
uint32_t along_column(uint32_t a, uint32_t c) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < 3; i++) s += mul(GET(ACTOR_MOMENTUM, a, i), GET(ACTOR_ORIENTATION, a, 3 * i + c));
    CHARGE(12);
    return s;
}

uint32_t pace_floor(void) { return (ai_tuning(TUNE_PACE_FLOOR) - PERCENT) * ONE; }
uint32_t pace_ceiling(void) { return ai_tuning(TUNE_PACE_CEILING) * ONE; }
uint32_t raised(uint32_t v, uint32_t step, uint32_t ceiling) {
    v += step * ONE;
    return (int32_t)v > (int32_t)ceiling ? ceiling : v;
}
uint32_t lowered(uint32_t v, uint32_t step, uint32_t floor) {
    v -= step * ONE;
    return (int32_t)v < (int32_t)floor ? floor : v;
}

} // namespace

// Knock response, a0 = a computer-driven actor whose knock velocity lies in the ground plane:
// the push to the side away from the knock, the pace up for a knock from behind and down for
// one from ahead (which also mirrors the wander goal later), down for one from below and up
// for one from above, within the tuning block's bounds.
void F_80078ef8(void) { ENTRY(80078ef8);
    uint32_t a = R[4];
    uint32_t rec = ai_record_of(a);
    uint32_t side = along_column(a, 0), forward = along_column(a, 1), up = along_column(a, 2);
    uint32_t push = GET(AI_KNOCK_SIDE, rec);
    uint32_t step = ai_tuning(TUNE_SIDE_STEP) * ONE;
    CHARGE(6);
    if ((int32_t)side > 0) {
        push += step;
        if ((int32_t)push > SIDE_LIMIT) push = SIDE_LIMIT;
    } else {
        push -= step;
        if ((int32_t)push < -SIDE_LIMIT) push = (uint32_t)-SIDE_LIMIT;
    }
    PUT(AI_KNOCK_SIDE, rec, push);
    PUT(AI_KNOCK_STATE, rec, KNOCKED);
    uint32_t pace = GET(AI_KNOCK_PACE_PERCENT, rec);
    CHARGE(10);
    if ((int32_t)forward > 0) {
        pace = raised(pace, ai_tuning(TUNE_STEP_BEHIND), pace_ceiling());
    } else {
        pace = lowered(pace, ai_tuning(TUNE_STEP_AHEAD), pace_floor());
        PUT(AI_OFFSET_MIRROR, rec, 1);
    }
    CHARGE(8);
    if ((int32_t)up > 0) pace = lowered(pace, ai_tuning(TUNE_STEP_BELOW), pace_floor());
    else pace = raised(pace, ai_tuning(TUNE_STEP_ABOVE), pace_ceiling());
    PUT(AI_KNOCK_PACE_PERCENT, rec, pace);
    PUT(AI_KNOCK_STATE, rec, KNOCKED);
    CHARGE(10);
}

// The per-tick bookkeeping: distances of all six records, then the knock hand-over of each
// computer-driven car that has neither crashed nor finished.
void F_8007937c(void) { ENTRY(8007937c);
    CHARGE(2);
    if (custom_track()) return;
    for (uint32_t i = 0; i < AI_RECORD_COUNT; i++) {
        uint32_t rec = ai_record(i);
        uint32_t a = actor_of(sk_self, i);
        CHARGE(4);
        if (GET(ACTOR_DRIVE_MODE, a) != DRIVE_COMPUTER) {
            DIV(GET(ACTOR_LAP_DISTANCE, a) * ONE, LAP_UNIT);
            PUT(AI_LAP_DISTANCE_LEFT, rec, LO);
            CHARGE(6);
        }
        uint32_t laps = GET(AI_LAP_COUNT) - GET(ACTOR_LAPS_DONE, a) - 1;
        PUT(AI_DISTANCE_LEFT, rec, mul(laps * ONE, GET(AI_LAP_LENGTH)) + GET(AI_LAP_DISTANCE_LEFT, rec));
        BACKEDGE(12);
    }
    for (uint32_t rec = AI_DRIVER_RECORDS; rec < ROUTE_HEADER; rec += AI_RECORD_SIZE) {
        uint32_t a = actor_of(sk_self, GET(AI_CAR_INDEX, rec));
        CHARGE(8);
        if (GET(ACTOR_DRIVE_MODE, a) != DRIVE_COMPUTER || GET(ACTOR_WRECKED, a) != 0 || GET(ACTOR_FINISHED, a) != 0) {
            EVENT_CHECK();
            continue;
        }
        CHARGE(6);
        if (GET(ACTOR_MOMENTUM, a, 0) != 0 || GET(ACTOR_MOMENTUM, a, 1) != 0 || GET(ACTOR_MOMENTUM, a, 2) != 0) {
            uint32_t v[3], n[3];
            for (uint32_t k = 0; k < 3; k++) {
                v[k] = GET(ACTOR_MOMENTUM, a, k);
                n[k] = GET(ACTOR_GROUND_NORMAL, a, k);
            }
            uint32_t d = mul(n[0], v[0]) + mul(n[1], v[1]) + mul(n[2], v[2]);
            for (uint32_t k = 0; k < 3; k++) {
                v[k] -= mul(d, n[k]);
                PUT(ACTOR_MOMENTUM, a, k, v[k]);
                PUT(AI_KNOCK_MOMENTUM, rec, k, GET(AI_KNOCK_MOMENTUM, rec, k) + v[k]);
            }
            R[4] = a;
            CHARGE(40);
            CALL(80078ef8);
            for (uint32_t k = 0; k < 3; k++) PUT(ACTOR_MOMENTUM, a, k, 0);
            CHARGE(4);
        }
        bool spinning = false;
        for (uint32_t k = 0; k < 6; k++) spinning = spinning || GET(ACTOR_ANGULAR_MOMENTUM, a, k) != 0;
        CHARGE(12);
        if (spinning) {
            for (uint32_t k = 0; k < 3; k++) PUT(AI_SPIN_TORQUE, rec, k, GET(AI_SPIN_TORQUE, rec, k) + GET(ACTOR_ANGULAR_MOMENTUM, a, 2 * k));
            for (uint32_t k = 0; k < 6; k++) PUT(ACTOR_ANGULAR_MOMENTUM, a, k, 0);
            CHARGE(20);
        }
        EVENT_CHECK();
    }
}
