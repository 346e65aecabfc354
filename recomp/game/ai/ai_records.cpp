// The computer drivers' records around race start: the AI init (records cleared and linked,
// the AI's seed, the difficulty words from the tuning block or the fixed set, the lap length
// in race distance), the difficulty blend, the per-race set-up of a computer-driven car
// (pose, cursor on its start node, pace, offset and bookkeeping), the second AI init (pace
// scaled by the difficulty and the first car, the human-driven cars found), the empty free
// and the distance accessor of the race results.
#include "recomp/game/ai/ai_shared.h"

namespace {

constexpr uint32_t SEED_RANGE = 0x40000000u;
constexpr uint32_t DIFFICULTY_MAX = 255;
constexpr uint32_t LAP_UNIT = 1000;
constexpr uint32_t OFFSET_GOAL_CHOICES = 201;
constexpr int32_t OFFSET_GOAL_MIDDLE = 100;

// Tuning bytes: pairs blended by the difficulty (value at 0, value at 255).
constexpr uint32_t TUNE_PACE_SCALE = 0, TUNE_PACE_MIN = 2, TUNE_LEAD_GOAL = 4, TUNE_BOTCH = 6;
constexpr uint32_t TUNE_PACE_MAX = 12, TUNE_LEAD_TOLERANCE = 46, TUNE_LAST_LAP_LEAD = 52;

// The fixed set of a named race on the AI's own track.
constexpr int32_t FIXED_PACE_SCALE = 4096, FIXED_DIFFICULTY = 4096, FIXED_LEAD_TOLERANCE = 8192;
constexpr int32_t FIXED_LAST_LAP_LEAD = 0;

uint32_t lerp(uint32_t sk_self, uint32_t a, uint32_t b, uint32_t d) {
    R[4] = a;
    R[5] = b;
    R[6] = d;
    CHARGE(5);
    CALL(8007977c);
    return R[2];
}

// The actor's third and second orientation columns, sign-extended, into all three slots of
// the up and forward rings; both indexes back to 0.
void fill_rings(uint32_t rec, uint32_t a) {
    for (uint32_t j = 0; j < 3; j++)
        for (uint32_t i = 0; i < 3; i++) {
            PUT(AI_UP_RING, rec, 4 * j + i, GET(ACTOR_ORIENTATION, a, 3 * i + 2));
            PUT(AI_FORWARD_RING, rec, 4 * j + i, GET(ACTOR_ORIENTATION, a, 3 * i + 1));
            BACKEDGE(6);
        }
}

} // namespace

void ai_fill_rings(uint32_t rec, uint32_t a) { fill_rings(rec, a); }

// Race distance left of car a0 (low byte): its record's distance_left, 0 for an index above 5.
void F_8007973c(void) { ENTRY(8007973c);
    uint32_t index = R[4] & 0xFFu;
    CHARGE(3);
    if (index >= AI_RECORD_COUNT) RETURN(0, 2);
    RETURN(GET(AI_DISTANCE_LEFT, ai_record(index)), 4);
}

// Difficulty blend of the bytes a0 (at difficulty 0) and a1 (at 255) by the difficulty a2
// (low bytes): a 20.12 value from a to b.
void F_8007977c(void) { ENTRY(8007977c);
    uint32_t a = R[4] & 0xFFu, b = R[5] & 0xFFu, d = R[6] & 0xFFu;
    DIVU(d * ONE, DIFFICULTY_MAX);
    uint32_t t = LO;
    uint32_t from = a * ONE;
    RETURN(from + mul(b * ONE - from, t), 12);
}

// AI init, a0 = the race set-up record. v0 = 1.
void F_800797f0(void) { ENTRY(800797f0);
    uint32_t setup = R[4];
    CHARGE(3);
    if (custom_track()) RETURN(1, 2);
    memory_fill(sk_self, AI_DRIVER_RECORDS, 0, AI_DRIVER_RECORDS.count);
    R[4] = SEED_RANGE;
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_RANDOM);
    PUT(AI_RANDOM_SEED, R[2]);
    uint32_t fixed = 0;
    CHARGE(4);
    if (GET(RACE_SETUP_FLAGS, setup) & RACE_FLAG_NAMED_TRACK) {
        R[4] = setup + RACE_SETUP_TRACK_NAME;
        R[5] = AI_TRACK_NAME;
        CHARGE(3);
        CALL(800a2d98);
        fixed = R[2] == 0 ? 1 : 0;
    }
    PUT(AI_FIXED_SET, fixed);
    CHARGE(2);
    if (fixed) {
        PUT(AI_PACE_SCALE, FIXED_PACE_SCALE);
        PUT(AI_PACE_MIN, ai_div(sk_self, PERCENT_100, PERCENT_100));
        PUT(AI_PACE_MAX, ai_div(sk_self, 104 * ONE, PERCENT_100));
        PUT(AI_LEAD_GOAL, ai_div(sk_self, 4 * ONE, TENTHS_10));
        PUT(AI_DIFFICULTY, FIXED_DIFFICULTY);
        PUT(AI_LEAD_TOLERANCE, FIXED_LEAD_TOLERANCE);
        PUT(AI_LAST_LAP_LEAD, FIXED_LAST_LAP_LEAD);
        CHARGE(20);
    } else {
        uint32_t d = GET(RACE_SETUP_DIFFICULTY, setup);
        PUT(AI_PACE_SCALE, ai_div(sk_self, lerp(sk_self, ai_tuning(TUNE_PACE_SCALE), ai_tuning(TUNE_PACE_SCALE + 1), d), PERCENT_100));
        PUT(AI_PACE_MIN, ai_div(sk_self, lerp(sk_self, ai_tuning(TUNE_PACE_MIN), ai_tuning(TUNE_PACE_MIN + 1), d), PERCENT_100));
        PUT(AI_PACE_MAX, ai_div(sk_self, lerp(sk_self, ai_tuning(TUNE_PACE_MAX), ai_tuning(TUNE_PACE_MAX + 1), d), PERCENT_100));
        PUT(AI_LEAD_GOAL, ai_div(sk_self, lerp(sk_self, ai_tuning(TUNE_LEAD_GOAL), ai_tuning(TUNE_LEAD_GOAL + 1), d), TENTHS_10));
        DIVU(d * ONE, DIFFICULTY_MAX);
        PUT(AI_DIFFICULTY, LO);
        PUT(AI_LEAD_TOLERANCE,
            ai_div(sk_self, lerp(sk_self, ai_tuning(TUNE_LEAD_TOLERANCE), ai_tuning(TUNE_LEAD_TOLERANCE + 1), d), TENTHS_10));
        PUT(AI_LAST_LAP_LEAD, ai_div(sk_self, lerp(sk_self, ai_tuning(TUNE_LAST_LAP_LEAD), 0, d), TENTHS_10));
        CHARGE(40);
    }
    PUT(AI_LAP_COUNT_BYTE, GET(RACE_SETUP_LAPS, setup));
    for (uint32_t i = 0; i < AI_RECORD_COUNT; i++) {
        uint32_t a = actor_of(sk_self, i);
        uint32_t rec = ai_record(i);
        PUT(AI_CAR_ACTOR, rec, a);
        PUT(AI_CAR_INDEX, rec, GET(ACTOR_INDEX, a));
        BACKEDGE(8);
    }
    CHARGE(2);
    CALL(8007c790);
    DIV(R[2] * ONE, LAP_UNIT);
    PUT(AI_LAP_LENGTH, LO);
    RETURN(1, 6);
}

// Second AI init, after the first world step: every record's pace scaled by the difficulty
// and the first car's hard pace (when the first car is not computer-driven and the fixed set
// is off), then the first two actors not computer-driven found. v0 = ai_human_count.
void F_80079cc4(void) { ENTRY(80079cc4);
    CHARGE(2);
    if (custom_track()) return;
    uint32_t first = actor_of(sk_self, 0);
    CHARGE(5);
    if (GET(AI_FIXED_SET) == 0 && GET(ACTOR_DRIVE_MODE, first) != DRIVE_COMPUTER) {
        uint32_t m = ONE - mul(GET(AI_DIFFICULTY), ONE - GET(ACTOR_PACE_HARD, first));
        CHARGE(8);
        // The actor count is read again for every record; the records stop at six (the
        // console went on into the route header and past it for a count above six).
        for (uint32_t i = 0;; i++) {
            CHARGE(2);
            CALL(8004616c);
            if (i >= R[2] || i >= AI_RECORD_COUNT) break;
            uint32_t rec = ai_record(i);
            PUT(AI_PACE_PERCENT, rec, mul(GET(AI_PACE_PERCENT, rec) + PERCENT_100, m) - PERCENT_100);
            BACKEDGE(10);
        }
    }
    PUT(AI_SECOND_HUMAN, 0);
    PUT(AI_FIRST_HUMAN, 0);
    for (uint32_t i = 0; i < AI_RECORD_COUNT; i++) {
        uint32_t a = actor_of(sk_self, i);
        CHARGE(4);
        if (GET(ACTOR_DRIVE_MODE, a) == DRIVE_COMPUTER) continue;
        if (GET(AI_FIRST_HUMAN) == 0) {
            PUT(AI_FIRST_HUMAN, a);
        } else if (GET(AI_SECOND_HUMAN) == 0) {
            PUT(AI_SECOND_HUMAN, a);
            break;
        }
        BACKEDGE(6);
    }
    uint32_t count = GET(AI_FIRST_HUMAN) == 0 ? 0 : GET(AI_SECOND_HUMAN) != 0 ? 2 : 1;
    PUT(AI_HUMAN_COUNT, count);
    RETURN(count, 8);
}

// AI free at race end: nothing to release. v0 = 1.
void F_80079e50(void) { ENTRY(80079e50); RETURN(1, 2); }

// Per-race set-up of a computer-driven car, a0 = the actor, a1 = its start slot (low byte),
// a2 = the race set-up record: the record takes the car's pose, its cursor is placed on the
// slot's start node, and its pace, offset and bookkeeping start afresh.
void F_80079e58(void) { ENTRY(80079e58);
    uint32_t a = R[4], slot = R[5] & 0xFFu, setup = R[6];
    CHARGE(4);
    if (custom_track()) return;
    uint32_t rec = ai_record_of(a);
    PUT(AI_CAR_INDEX, rec, GET(ACTOR_INDEX, a));
    uint32_t t = guest_div(GET(RACE_SETUP_DIFFICULTY, setup) * ONE, DIFFICULTY_MAX, sk_self);
    uint32_t from = ai_tuning(TUNE_BOTCH) * ONE;
    uint32_t span = (ai_tuning(TUNE_BOTCH + 1) - ai_tuning(TUNE_BOTCH)) * ONE;
    PUT(AI_STUNT_BOTCH_PERCENT, rec, SRA(from + mul(span, t), 12));
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t p = GET(ACTOR_POSITION, a, i);
        PUT(AI_LINE_POINT, rec, i, p);
        PUT(AI_PREV_LINE_POINT, rec, i, p);
        PUT(AI_TARGET_POINT, rec, i, p);
        PUT(AI_PREV_TARGET_POINT, rec, i, p);
        BACKEDGE(8);
    }
    for (uint32_t i = 0; i < 9; i++) PUT(AI_DRIVE_MATRIX, rec, i, GET(ACTOR_ORIENTATION, a, i));
    for (uint32_t i = 0; i < 6; i++) PUT(ACTOR_ANGULAR_MOMENTUM, a, i, 0);
    // Computer-driven cars carry no gravity: the words at the body's gravity and its direction.
    PUT(RB_GRAVITY, a + ACTOR_BODY_STATE, 0);
    PUT(RB_GRAVITY_DIRECTION, a + ACTOR_BODY_STATE, 0, 0);
    PUT(RB_GRAVITY_DIRECTION, a + ACTOR_BODY_STATE, 1, 0);
    PUT(RB_GRAVITY_DIRECTION, a + ACTOR_BODY_STATE, 2, 0u - ONE);
    for (uint32_t i = 0; i < 3; i++) {
        PUT(ACTOR_MOMENTUM, a, i, 0);
        PUT(AI_KNOCK_MOMENTUM, rec, i, 0);
        PUT(AI_KNOCK_OFFSET, rec, i, 0);
        PUT(AI_SPIN_TORQUE, rec, i, 0);
    }
    for (uint32_t i = 0; i < 6; i++) PUT(AI_SPIN_RATE, rec, i, 0);
    PUT(ACTOR_SPEED, a, 0);
    CHARGE(60);

    R[4] = rec + AI_ROUTE_CURSOR;
    R[5] = slot;
    CHARGE(3);
    CALL(8007b6b0);
    CHARGE(2);
    if ((R[2] & 0xFFu) == 0) {
        PUT(AI_DRIVE_IN_USE, rec, 0);
        CHARGE(2);
        return;
    }
    PUT(AI_DRIVE_IN_USE, rec, 1);
    PUT(AI_LAP_COUNT, GET(RACE_SETUP_LAPS, setup));
    fill_rings(rec, a);
    PUT(AI_UP_RING_INDEX, rec, 0);
    uint32_t seed = ai_random_step();
    PUT(AI_FORWARD_RING_INDEX, rec, 0);
    PUT(AI_LATERAL_OFFSET, rec, 0);
    PUT(AI_OFFSET_SPEED, rec, 0);
    PUT(AI_OFFSET_ACCEL, rec, 0);
    DIVU(seed, OFFSET_GOAL_CHOICES);
    PUT(AI_OFFSET_GOAL, rec, (HI - OFFSET_GOAL_MIDDLE) * ONE);
    PUT(AI_OFFSET_MIRROR, rec, 0);
    PUT(AI_PACE_PERCENT, rec, mul(GET(ACTOR_PACE, a), PERCENT_100) - PERCENT_100);
    PUT(AI_KNOCK_STATE, rec, 0);
    PUT(AI_KNOCK_PACE_PERCENT, rec, 0);
    PUT(AI_KNOCK_SIDE, rec, 0);
    PUT(AI_PACE_PERCENT, rec, mul(GET(AI_PACE_PERCENT, rec) + PERCENT_100, GET(AI_PACE_SCALE)) - PERCENT_100);
    PUT(AI_DRIVER_PACE_MIN, rec, GET(AI_PACE_MIN));
    PUT(AI_DRIVER_PACE_MAX, rec, GET(AI_PACE_MAX));
    PUT(AI_PACE_FACTOR, rec, ONE);
    CHARGE(40);
    PUT(AI_PACE_TIME, rec, race_clock_now(sk_self));
    PUT(AI_DRIFT_GOAL, rec, 0);
    PUT(AI_DRIFT_ANGLE, rec, 0);
    PUT(AI_CONTROL_MODE_COPY, rec, 0);
    PUT(AI_RELEASE_PENDING, rec, 1);
    PUT(AI_DISTANCE_LEFT, rec, mul(GET(AI_LAP_COUNT) * ONE, GET(AI_LAP_LENGTH)));
    CHARGE(12);
}
