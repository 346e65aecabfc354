// Gates, checkpoints and laps: a car's contact with gate g turns into race progress when it
// has passed every earlier gate of the running lap. Checkpoints are marked; the last gate is
// the lap line, which counts the lap, times it from the race clock, keeps the best lap, tells
// a local player its lap time and finishes the car after its last lap. A local player also
// hears the checkpoint, the wrong gate and the lap line.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t CHECKPOINT_EFFECT = 10;
constexpr uint32_t WRONG_GATE_EFFECT = 11;
constexpr uint32_t LAP_LINE_EFFECT = 12;
constexpr uint32_t GATE_ENTRIES = ACTOR_GATE_PASSED.count; // gates 1..10
constexpr uint32_t LAST_STAMP = ACTOR_LAP_STAMP.count - 1;  // 7

// Whether actor a is driven by a local player.
bool local_player(uint32_t sk_self, uint32_t a) {
    R[4] = a;
    CHARGE(3);
    CALL(80046178);
    return R[2] != 0;
}

// The start of lap k + 1: the word before the stamps for the first lap (0 while a lap has at
// most nine gates), else the stamp of lap k. The console routine read the word at +1460 + 4k
// for any k: from the tenth lap on (a timed race counts on) that is the best lap, the lap
// distance and the lap count. Stamps are stored for eight laps only, so a later lap starts
// at the last stored stamp.
uint32_t lap_start(uint32_t actor, uint32_t k) {
    CHARGE(4);
    if (k == 0) return GET(ACTOR_FIRST_LAP_START, actor);
    return GET(ACTOR_LAP_STAMP, actor, k - 1 < LAST_STAMP ? k - 1 : LAST_STAMP);
}

// Lap time lt: the best lap when there is none yet or lt is shorter (a tie keeps the old
// one); the HUD's lap-time message for a local player, saying whether it became the best.
void record_lap(uint32_t sk_self, uint32_t actor, uint32_t lap_time, bool local) {
    uint32_t best = GET(ACTOR_BEST_LAP, actor);
    uint32_t new_best = 0;
    CHARGE(5);
    if (best == 0 || lap_time < best) {
        PUT(ACTOR_BEST_LAP, actor, lap_time);
        new_best = 1;
    }
    CHARGE(2);
    if (!local) return;
    R[4] = GET(ACTOR_VIEW_SLOT, actor);
    R[5] = lap_time;
    R[6] = new_best;
    CHARGE(5);
    CALL(80064cf0);
}

} // namespace

// Gate passed, a0 = actor index (low byte), a1 = gate number (a2 is not read): v0 = 1 when the
// car had finished or took the gate, 0 when the gate was refused (out of order or taken
// already in this lap).
void F_8006137c(void) { ENTRY(8006137c);
    uint32_t index = R[4] & 0xFF, gate = R[5];
    uint32_t actor = actor_record(sk_self, index);
    CHARGE(4);
    if (GET(ACTOR_FINISHED, actor) != 0) RETURN(1, 2);
    // Gate 0 and gates above 10 have no entry: the console routine's order test read past
    // the ten entries. They are refused without a change or a sound.
    CHARGE(3);
    if (gate == 0 || gate > GATE_ENTRIES) RETURN(0, 2);
    uint32_t gates = GET(RACE_GATE_COUNT), x = (gate - 1) & 0xFF;
    bool gates_only = GET(RACE_GATES_ONLY) != 0;
    bool in_order = true;
    CHARGE(6);
    for (uint32_t n = 0; n < x; n++) {
        if (GET(ACTOR_GATE_PASSED, actor, n) == 0) {
            in_order = false;
            break;
        }
        BACKEDGE(5);
    }
    if (!in_order) {
        if (!gates_only && local_player(sk_self, index)) {
            // No sound for the lap line touched before any checkpoint of the lap (the start,
            // the ticks after a lap, a car backing over it), nor for the gate taken last.
            uint32_t taken = GET(ACTOR_NEXT_GATE, actor);
            bool quiet = taken == 0 ? x == gates - 1 : taken - 1 == x;
            CHARGE(6);
            if (!quiet) race_effect(sk_self, WRONG_GATE_EFFECT, OWNER_NONE);
        }
        RETURN(0, 2);
    }
    CHARGE(3);
    if (GET(ACTOR_GATE_PASSED, actor, x) != 0) RETURN(0, 2);
    CHARGE(2);
    if (x < gates - 1) {
        if (!gates_only && local_player(sk_self, index)) race_effect(sk_self, CHECKPOINT_EFFECT, OWNER_NONE);
        PUT(ACTOR_GATE_PASSED, actor, x, 1);
        PUT(ACTOR_NEXT_GATE, actor, (GET(ACTOR_NEXT_GATE, actor) + 1) & 0xFF);
        RETURN(1, 6);
    }
    CHARGE(2);
    if (x != gates - 1) RETURN(1, 2);
    if (!gates_only) {
        bool local = local_player(sk_self, index);
        if (local) race_effect(sk_self, LAP_LINE_EFFECT, OWNER_NONE);
        uint32_t clock = race_clock_now(sk_self);
        CHARGE(3);
        if (GET(RACE_SINGLE_LAP_TIMING) != 0) {
            record_lap(sk_self, actor, clock - GET(ACTOR_LAP_STAMP, actor, 0), local);
            PUT(ACTOR_LAP_STAMP, actor, 0, clock);
            PUT(ACTOR_LAPS_DONE, actor, 1);
            CHARGE(4);
        } else {
            uint32_t k = GET(ACTOR_LAPS_DONE, actor);
            record_lap(sk_self, actor, clock - lap_start(actor, k), local);
            // The console routine stored lap k's stamp for any k; past the eighth lap (a timed
            // race, a one-gate lap counted on every tick on the line) the stores ran over the
            // best lap, the lap distance and the lap count. Later laps are counted unstamped.
            if (k <= LAST_STAMP) PUT(ACTOR_LAP_STAMP, actor, k, clock);
            uint32_t done = (k + 1) & 0xFF;
            PUT(ACTOR_LAPS_DONE, actor, done);
            CHARGE(8);
            if (GET(RACE_TIMED) == 0 && GET(RACE_LAPS) == done) PUT(ACTOR_FINISHED, actor, 1);
        }
    }
    PUT(ACTOR_NEXT_GATE, actor, 0);
    for (uint32_t n = 0; n < GATE_ENTRIES; n++) PUT(ACTOR_GATE_PASSED, actor, n, 0);
    RETURN(1, 14);
}
