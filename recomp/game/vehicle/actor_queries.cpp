// How the rest of the game reaches the actors, and their race order: the race positions by
// laps and distance still to go, an actor's record, the actor count and the local-player test.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t LAP_KEY_BASE = 127;
constexpr uint32_t LAST_KEY = 0xFFFFFFFFu;

// The sort key of actor i: more laps first, then less distance to go (smaller is ahead).
uint32_t position_key(uint32_t i) {
    uint32_t a = actor_address(i);
    CHARGE(6);
    return ((LAP_KEY_BASE - GET(ACTOR_LAPS_DONE, a)) << 24) + GET(ACTOR_LAP_DISTANCE, a);
}

} // namespace

// Race positions, a0 = tick length in ms: the race order re-sorted in place by the exchange
// sort (equal keys never swap, so ties keep the previous tick's order), each actor's position
// written, then the wrong-way test for every car of roster kind 1. On a custom track the
// custom track's ranking does all of it.
void F_800408cc(void) { ENTRY(800408cc);
    uint32_t tick_ms = R[4];
    CHARGE(3);
    if (track_mods_active() != 0) {
        track_mods_rank(tick_ms);
        CHARGE(3);
        return;
    }
    uint32_t keys[ACTOR_MAX];
    uint32_t n = GET(ACTOR_COUNT);
    for (uint32_t i = 0; i < n && i < ACTOR_MAX; i++) {
        keys[i] = position_key(i);
        BACKEDGE(4);
    }
    // The order table holds the indices 0..count-1 the set-up wrote; a byte beyond the six
    // actors (never written by the game) ranks last instead of reading outside the keys.
    auto key_of = [&keys, n](uint32_t index) { return index < n && index < ACTOR_MAX ? keys[index] : LAST_KEY; };
    for (uint32_t p = 0; p + 1 < n && p + 1 < ACTOR_MAX; p++) {
        for (uint32_t q = p + 1; q < GET(ACTOR_COUNT) && q < ACTOR_MAX; q++) {
            uint32_t op = GET(RACE_ORDER_TABLE, p), oq = GET(RACE_ORDER_TABLE, q);
            if (key_of(oq) < key_of(op)) {
                PUT(RACE_ORDER_TABLE, p, oq);
                PUT(RACE_ORDER_TABLE, q, op);
                CHARGE(2);
            }
            BACKEDGE(10);
        }
        BACKEDGE(4);
    }
    for (uint32_t k = 0; k < n && k < ACTOR_MAX; k++) {
        PUT(ACTOR_RACE_POSITION, actor_address(GET(RACE_ORDER_TABLE, k)), k);
        BACKEDGE(7);
    }
    for (uint32_t i = 0; i < n && i < ACTOR_MAX; i++) {
        uint32_t a = actor_address(i);
        CHARGE(6);
        if (GET(ACTOR_FLAGS, a) & 1) {
            R[4] = a;
            R[5] = tick_ms;
            CHARGE(3);
            CALL(8005c9b4);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// a0 = car index (low byte); v0 = that actor's record, without a bound test.
void F_8004613c(void) { ENTRY(8004613c); RETURN(actor_address(R[4]), 5); }

// v0 = the number of actors of the race.
void F_8004616c(void) { ENTRY(8004616c); RETURN(GET(ACTOR_COUNT), 3); }

// a0 = car index; v0 = 1 for a local player's car: online the index of this machine's player,
// offline a car of roster kind 1.
void F_80046178(void) { ENTRY(80046178);
    uint32_t index = R[4] & 0xFF;
    CHARGE(3);
    if (multiplayer_race_mode != 0) RETURN(index == netplay_local_player() ? 1u : 0u, 4);
    RETURN(GET(ACTOR_FLAGS, actor_address(index)) & 1, 6);
}
