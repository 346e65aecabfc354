// The race states' steps: the race tick that advances the race once per main-loop pass and
// asks to leave when it is over, the demo's interruption by a player, and the leave steps
// that end the race, turn its result into the front end's next event, keep the players'
// scores and times in the record tables and add the race's unlocks to both profiles.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t DEMO_BUTTON = 27;
constexpr uint32_t RESULT_RUN_TO_END = 1, LAST_RESULT = 3;
constexpr uint32_t SCORE_AT = RESULT_ENTRIES + RESULT_STUNT_TOTAL.off;
constexpr uint32_t TIME_AT = RESULT_ENTRIES + RESULT_BEST_LAP.off;
constexpr uint32_t LAPS_AT = RESULT_ENTRIES + RESULT_LAPS.off;

// One pass of the running race; event 10 when it is to be left.
void race_tick(uint32_t sk_self) {
    system_service(sk_self, SERVICE_RACE_UPDATE);
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) post_event(sk_self, EVENT_STEP_FINISHED);
}

inline void music_stop(uint32_t sk_self) {
    CHARGE(2);
    CALL(8008a7e0);
}

// The race ends into the result block; its result's event, the music stopped, both option
// words cleared (an option holds for one race) and the result merged.
void race_leave(uint32_t sk_self) {
    system_service(sk_self, SERVICE_RACE_FREE);
    system_service(sk_self, SERVICE_RACE_END, RACE_RESULT_BLOCK);
    uint32_t result = GET(RESULT_OUTCOME, RACE_RESULT_BLOCK);
    CHARGE(4);
    post_event(sk_self, result >= 1 && result <= LAST_RESULT ? EVENT_RESULT_1 + result - 1 : EVENT_START_FAILED);
    music_stop(sk_self);
    PUT(PROFILE_OPTION_BITS, profile_of(0), 0);
    PUT(PROFILE_OPTION_BITS, profile_of(1), 0);
    R[4] = RACE_RESULT_BLOCK;
    CHARGE(5);
    CALL(8009b0a4);
}

// The race's track choice as the record tables' row (a byte, as the console took it).
inline uint32_t race_choice(void) {
    CHARGE(5);
    return (GET(RACE_SETUP_TRACK, RACE_SETUP_RECORD) * TRACK_VARIANTS + GET(RACE_SETUP_VARIANT, RACE_SETUP_RECORD) - 1) &
           0xFFu;
}

// The race's unlock words: the result block's field, the profile's word, the player and its
// place among the new-unlock words.
struct unlock_word {
    field<uint32_t> result, profile;
    uint32_t player, slot;
};
constexpr unlock_word UNLOCK_WORDS[6] = {
    {RESULT_P1_CARS_LOW, PROFILE_CAR_UNLOCKS_LOW, 0, 0},  {RESULT_P1_CARS_HIGH, PROFILE_CAR_UNLOCKS_HIGH, 0, 2},
    {RESULT_P1_TRACKS, PROFILE_TRACK_UNLOCKS, 0, 4},      {RESULT_P2_CARS_LOW, PROFILE_CAR_UNLOCKS_LOW, 1, 1},
    {RESULT_P2_CARS_HIGH, PROFILE_CAR_UNLOCKS_HIGH, 1, 3}, {RESULT_P2_TRACKS, PROFILE_TRACK_UNLOCKS, 1, 5},
};

} // namespace

// Enters the players' scores of the race into the score table's row of its track choice.
void F_8009af74(void) { ENTRY(8009af74);
    uint32_t block = R[4], c = race_choice();
    for (uint32_t p = 0; p < 2; p++) {
        CHARGE(3);
        if (p == 1 && GET(PLAYER_COUNT) != 2) break;
        R[4] = profile_of(p) + PROFILE_NAME;
        R[5] = LW(block + SCORE_AT + RACE_RESULT_ENTRY_SIZE * p);
        R[6] = c;
        CHARGE(6);
        CALL(8009aadc);
    }
}

// Enters the race times of the players who completed every lap into the race-time table.
void F_8009aff8(void) { ENTRY(8009aff8);
    uint32_t block = R[4], c = race_choice(), laps = GET(RACE_SETUP_LAPS, RACE_SETUP_RECORD);
    for (uint32_t p = 0; p < 2; p++) {
        CHARGE(3);
        if (p == 1 && GET(PLAYER_COUNT) != 2) break;
        CHARGE(3);
        if (LBU(block + LAPS_AT + RACE_RESULT_ENTRY_SIZE * p) != laps) continue;
        R[4] = profile_of(p) + PROFILE_NAME;
        R[5] = LW(block + TIME_AT + RACE_RESULT_ENTRY_SIZE * p);
        R[6] = c;
        CHARGE(6);
        CALL(8009ac64);
    }
}

// Merges the result block a0: a race run to its end keeps its times (and, with set-up flag
// 2, its scores); whatever the result the race's new unlocks are noted and both profiles
// take the race's unlock words.
void F_8009b0a4(void) { ENTRY(8009b0a4);
    uint32_t block = R[4];
    CHARGE(3);
    if (GET(RESULT_OUTCOME, block) == RESULT_RUN_TO_END) {
        CHARGE(3);
        if (GET(RACE_SETUP_FLAGS, RACE_SETUP_RECORD) & RACE_FLAG_GATES_ONLY) {
            R[4] = block;
            CHARGE(2);
            CALL(8009af74);
        }
        R[4] = block;
        CHARGE(2);
        CALL(8009aff8);
    }
    // The new bits from the profiles' old words first, then the profiles take the result's.
    for (const unlock_word& w : UNLOCK_WORDS) {
        PUT(NEW_UNLOCK_WORDS, w.slot, GET(w.result, block) & ~GET(w.profile, profile_of(w.player)));
        BACKEDGE(7);
    }
    for (const unlock_word& w : UNLOCK_WORDS) {
        uint32_t profile = profile_of(w.player);
        PUT(w.profile, profile, GET(w.profile, profile) | GET(w.result, block));
        BACKEDGE(7);
    }
    CHARGE(2);
}

// The demo's interruption: event 135 once either pad holds button 27.
void F_8009b1e0(void) { ENTRY(8009b1e0);
    uint32_t held = input_service(sk_self, INPUT_HELD, 0, DEMO_BUTTON) & 0xFF;
    CHARGE(3);
    if (held == 0) held = input_service(sk_self, INPUT_HELD, 1, DEMO_BUTTON) & 0xFF;
    CHARGE(3);
    if (held != 0) post_event(sk_self, EVENT_DEMO_INTERRUPTED);
}

// The demo's leave: the music stopped and the race ended; event 134 when the race end
// failed. No result, no records, no unlocks.
void F_8009b510(void) { ENTRY(8009b510);
    music_stop(sk_self);
    system_service(sk_self, SERVICE_RACE_FREE);
    system_service(sk_self, SERVICE_RACE_END, RACE_RESULT_BLOCK);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) post_event(sk_self, EVENT_START_FAILED);
}

// The race ticks of the five race states (the demo's first).
void F_8009b578(void) { ENTRY(8009b578); race_tick(sk_self); }

// The race leave steps of the four race states.
void F_8009b904(void) { ENTRY(8009b904); race_leave(sk_self); }

void F_8009b9e8(void) { ENTRY(8009b9e8); race_tick(sk_self); }

void F_8009bf34(void) { ENTRY(8009bf34); race_leave(sk_self); }

void F_8009c018(void) { ENTRY(8009c018); race_tick(sk_self); }

void F_8009c2f4(void) { ENTRY(8009c2f4); race_leave(sk_self); }

void F_8009c3d8(void) { ENTRY(8009c3d8); race_tick(sk_self); }

void F_8009c8d4(void) { ENTRY(8009c8d4); race_leave(sk_self); }

void F_8009c9b8(void) { ENTRY(8009c9b8); race_tick(sk_self); }
