// The race clock and the race rules: the clock's reset, tick and reads, the rules taken from
// the set-up record, the start signal that clears every car's progress, the finished test
// and the race completion that projects the remaining laps of the computer cars.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t START_EFFECT = 9;
constexpr uint32_t LAST_STAMP = 7;        // the eight stamps of a car
constexpr uint32_t DISTANCE_SCALE = 1000; // the AI's remaining distance in thousandths of a lap unit
constexpr uint32_t JITTER_PARTS = 20;     // a projected lap varies by up to a twentieth of the lap

// Lap time lt becomes the car's best lap when it has none or lt is shorter.
void keep_best_lap(uint32_t actor, uint32_t lap_time) {
    uint32_t best = GET(ACTOR_BEST_LAP, actor);
    CHARGE(4);
    if (best == 0 || lap_time < best) PUT(ACTOR_BEST_LAP, actor, lap_time);
}

} // namespace

// Race clock := 0.
void F_80061208(void) { ENTRY(80061208);
    PUT(RACE_CLOCK, 0);
    CHARGE(3);
}

// The race clock gains a0 ms (wrapping at 32 bits); v0 = the new clock.
void F_80061214(void) { ENTRY(80061214);
    uint32_t clock = GET(RACE_CLOCK) + R[4];
    PUT(RACE_CLOCK, clock);
    RETURN(clock, 4);
}

// v0 = the race clock.
void F_8006122c(void) { ENTRY(8006122c); RETURN(GET(RACE_CLOCK), 3); }

// v0 = the clock's reading when the start signal restarted it.
void F_80061238(void) { ENTRY(80061238); RETURN(GET(RACE_CLOCK_AT_START), 3); }

// Race start's clock reset.
void F_80061244(void) { ENTRY(80061244);
    CHARGE(2);
    CALL(80061208);
    CHARGE(2);
}

// Start signal: the lap length from the racing line, the start effect, the countdown overlay
// off, the clock restarted from 0 (its run-up kept), and every one of the six cars' progress
// cleared; with single-lap timing the running lap starts at the restarted clock.
void F_80061264(void) { ENTRY(80061264);
    CHARGE(2);
    CALL(8007c790);
    PUT(RACE_LAP_LENGTH, R[2]);
    race_effect(sk_self, START_EFFECT, OWNER_RACE);
    engine_service(sk_self, ENGINE_OVERLAY_COUNTDOWN, 0);
    PUT(RACE_CLOCK_AT_START, GET(RACE_CLOCK));
    CHARGE(4);
    CALL(80061208);
    uint32_t start = GET(RACE_CLOCK);
    for (uint32_t i = 0; i < ACTOR_MAX; i++) {
        uint32_t actor = actor_record(sk_self, i);
        PUT(ACTOR_START_STAMP, actor, start);
        PUT(ACTOR_LAPS_DONE, actor, 0);
        PUT(ACTOR_BEST_LAP, actor, 0);
        PUT(ACTOR_NEXT_GATE, actor, 0);
        for (uint32_t g = 0; g < ACTOR_GATE_PASSED.count; g++) PUT(ACTOR_GATE_PASSED, actor, g, 0);
        for (uint32_t k = 0; k < ACTOR_LAP_STAMP.count; k++) PUT(ACTOR_LAP_STAMP, actor, k, 0);
        CHARGE(24);
        if (GET(RACE_SINGLE_LAP_TIMING) != 0) PUT(ACTOR_LAP_STAMP, actor, 0, start);
        BACKEDGE(4);
    }
    CHARGE(2);
}

// The race rules from the set-up record a0: laps, gates per lap and the three mode bytes;
// the run-up word cleared. v0 = 1.
void F_80061728(void) { ENTRY(80061728);
    const auto setup = guest_view_at<28>(R[4]);
    PUT(RACE_CLOCK_AT_START, 0);
    PUT(RACE_SETUP_BYTE_COPY, GET(RACE_SETUP_BACKDROP_B, setup));
    PUT(RACE_LAPS, GET(RACE_SETUP_LAPS, setup));
    PUT(RACE_GATE_COUNT, GET(RACE_SETUP_GATES, setup));
    uint32_t flags = GET(RACE_SETUP_FLAGS, setup);
    PUT(RACE_GATES_ONLY, (flags & RACE_FLAG_GATES_ONLY) != 0 ? 1 : 0);
    PUT(RACE_TIMED, (flags & RACE_FLAG_TIMED) != 0 ? 1 : 0);
    PUT(RACE_SINGLE_LAP_TIMING, (flags & RACE_FLAG_SINGLE_LAP) != 0 ? 1 : 0);
    RETURN(1, 20);
}

// Race end's step for the race rules: nothing to release; v0 = 1.
void F_800617c0(void) { ENTRY(800617c0); RETURN(1, 2); }

// Finished test of actor a0: v0 = 1 for a car that has finished, whose controls are then
// set to the finished car's; else 0.
void F_800617c8(void) { ENTRY(800617c8);
    uint32_t actor = actor_record(sk_self, R[4]);
    CHARGE(3);
    if (GET(ACTOR_FINISHED, actor) == 0) RETURN(0, 2);
    write_finished_controls(actor);
    RETURN(1, 2);
}

// Race completion of actor a0 for the results: a computer car that has not finished gets
// the time left in its running lap from its remaining distance and pace, and projected
// times (with a random spread) for its further laps, and is then finished. For every car the
// total race time goes to the word at a1 and its best lap to the word at a2.
void F_80061824(void) { ENTRY(80061824);
    uint32_t index = R[4] & 0xFFu, total_out = R[5], best_out = R[6];
    uint32_t actor = actor_record(sk_self, index);
    CHARGE(6);
    if ((GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_HUMAN) == 0 && GET(ACTOR_FINISHED, actor) == 0) {
        uint32_t k = GET(ACTOR_LAPS_DONE, actor);
        R[4] = index;
        CHARGE(3);
        CALL(8007973c);
        uint32_t w = R[2];
        if ((int32_t)w < 0) w = 0u - w;
        // The distance still to go is (w x 1000) >> 12 from the 32-bit product, as the AI's
        // distance word is scaled everywhere (the worked figures: w 8192 is 2000); a 64-bit
        // product of w and 4096000 would give w x 1000 and project laps a thousand times long.
        uint32_t distance = SRA(w * DISTANCE_SCALE, 12);
        uint32_t lap_length = GET(RACE_LAP_LENGTH), laps = GET(RACE_LAPS);
        uint32_t later_laps = lap_length * (laps - (k + 1));
        uint32_t rest = distance < later_laps ? 0 : distance - later_laps;
        uint32_t pace = GET(ACTOR_PACE, actor);
        uint32_t stamp = GET(RACE_CLOCK) + SRA(fixed_div(sk_self, rest * FULL_SCALE, pace), 12);
        CHARGE(24);
        // The stamps hold eight laps: a timed race counts laps past eight, and its running lap
        // (and any lap after the eighth) gets no stamp, so the stores never reach the best
        // lap, the lap distance, the lap count or the next car's record.
        if (k <= LAST_STAMP) {
            PUT(ACTOR_LAP_STAMP, actor, k, stamp);
            keep_best_lap(actor, k != 0 ? stamp - GET(ACTOR_LAP_STAMP, actor, k - 1) : stamp);
        }
        for (uint32_t j = k + 1; j <= LAST_STAMP && j < laps; j++) {
            uint32_t lap_time = SRA(fixed_div(sk_self, lap_length * FULL_SCALE, pace), 12);
            R[4] = lap_length / JITTER_PARTS;
            CHARGE(8);
            CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_RANDOM_BELOW);
            lap_time += R[2];
            PUT(ACTOR_LAP_STAMP, actor, j, GET(ACTOR_LAP_STAMP, actor, j - 1) + lap_time);
            keep_best_lap(actor, lap_time);
            BACKEDGE(8);
        }
        PUT(ACTOR_FINISHED, actor, 1);
        PUT(ACTOR_LAPS_DONE, actor, laps);
        CHARGE(4);
    }
    // The total is the stamp of the last lap to race, within the eight stamps; a race of 0
    // laps takes stamp 0 (the word before the stamps is not a lap's).
    uint32_t laps = GET(RACE_LAPS);
    uint32_t last = laps == 0 ? 0 : (laps > LAST_STAMP + 1 ? LAST_STAMP : laps - 1);
    SW(total_out, GET(ACTOR_LAP_STAMP, actor, last));
    SW(best_out, GET(ACTOR_BEST_LAP, actor));
    CHARGE(10);
}
