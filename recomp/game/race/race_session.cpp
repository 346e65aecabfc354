// The race session's life: race start (the roster mapped to the views, the session globals
// reset, every race module started in its fixed order behind the loading bar with a labelled
// free-memory line between the steps, the intro choice and the first world step), the race
// update through the race-state handlers, and race end (every module shut down, the result
// block filled).
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t LOADING_EXTRA_STEPS = 6;   // race start's own steps beside one a car
constexpr uint32_t PERCENT = 100;
constexpr uint32_t RAM_TOP_KB = 0x200800u;    // 0x80200000 >> 10: the top of the 2 MiB RAM
constexpr uint32_t SPARE_WORD_VALUE = 82;
constexpr uint32_t INTRO_HUMANS = 1, INTRO_ACTORS = 6; // the fly-by runs for one human among six cars
constexpr uint32_t SHUTDOWN_STEPS = 17;

// A step of the chain: the low byte of v0 is its success.
bool succeeded(void) { return (R[2] & 0xFFu) != 0; }

// One labelled free-memory line.
void print_label(uint32_t sk_self, uint32_t label) {
    R[4] = label;
    CHARGE(3);
    CALL(800332a4);
}

// One loading-bar step.
void progress(uint32_t sk_self) {
    CHARGE(2);
    CALL(80034eac);
}

// Race start's chain after the race load, steps 4 to 31; false at the first step that fails.
bool start_modules(uint32_t sk_self, uint32_t setup) {
    R[4] = setup;
    CHARGE(3);
    CALL(80034e94);
    progress(sk_self);
    R[4] = setup;
    CHARGE(3);
    CALL(80061e04); // the HUD
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_1);
    progress(sk_self);
    print_label(sk_self, RACE_STEP_LABEL_2);
    R[4] = setup;
    CHARGE(3);
    CALL(80034fd0); // the race audio
    if (!succeeded()) return false;
    progress(sk_self);
    print_label(sk_self, RACE_STEP_LABEL_3);
    engine_service(sk_self, ENGINE_LEVEL_LOAD, setup);
    if (!succeeded()) return false;
    progress(sk_self);
    print_label(sk_self, RACE_STEP_LABEL_4);
    R[4] = setup;
    CHARGE(3);
    CALL(8007eff4); // the track animations
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_5);
    R[4] = setup;
    CHARGE(3);
    CALL(8007b19c); // the racing line
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_6);
    R[4] = setup;
    CHARGE(3);
    CALL(8005fb74); // the controller vibration
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_7);
    R[4] = setup;
    CHARGE(3);
    CALL(8004c334); // the collision world
    if (!succeeded()) return false;
    progress(sk_self);
    print_label(sk_self, RACE_STEP_LABEL_8);
    R[4] = setup;
    CHARGE(3);
    CALL(80068228); // the race display
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_9);
    R[4] = setup;
    CHARGE(3);
    CALL(800797f0); // the computer drivers
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_10);
    R[4] = setup;
    CHARGE(3);
    CALL(8003beec); // the cars, one loading step each
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_11);
    R[4] = setup;
    CHARGE(3);
    CALL(80036830); // the cameras and views
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_12);
    R[4] = setup;
    CHARGE(3);
    CALL(8006b2a8); // the trackside props
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_13);
    R[4] = setup;
    CHARGE(3);
    CALL(80067418); // the pick-ups
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_14);
    R[4] = setup;
    CHARGE(3);
    CALL(80061728); // the race rules
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_15);
    R[4] = setup;
    CHARGE(3);
    CALL(8007c7a0); // the loose bodies
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_16);
    R[4] = setup;
    CHARGE(3);
    CALL(8007fe48); // the replay recorder
    if (!succeeded()) return false;
    print_label(sk_self, RACE_STEP_LABEL_17);
    print_label(sk_self, RACE_STEP_LABEL_18);
    CHARGE(2);
    CALL(800350d4); // the race sound sources
    if (!succeeded()) return false;
    progress(sk_self);
    engine_service(sk_self, ENGINE_RACE_LOAD_FINISH, setup);
    return succeeded();
}

// One shutdown of race end's chain: the routine (with a0 = the block where it takes one);
// 1 when it failed.
uint32_t shutdown_failed(void) {
    CHARGE(3);
    return succeeded() ? 0 : 1;
}

} // namespace

// Labelled free-memory print of the label a0: the kilobytes between the first free heap
// block and the top of RAM.
void F_800332a4(void) { ENTRY(800332a4);
    uint32_t label = R[4];
    R[4] = 1;
    CHARGE(3);
    CALL(80012d50);
    uint32_t block = R[2];
    R[4] = block;
    CHARGE(2);
    CALL(80012d70);
    system_print(sk_self, RACE_PRINT_FORMAT, label, RAM_TOP_KB - (block >> 10));
    CHARGE(2);
}

// Race start for the set-up record a0; v0 = 1 when every module started, 0 at the first
// that failed (nothing already started is stopped).
void F_80033304(void) { ENTRY(80033304);
    uint32_t setup = R[4];
    CHARGE(2);
    if (multiplayer_race_mode != 0) multiplayer_setup_4car_roster();
    PUT(RACE_RESULT_BYTE, 0);
    uint32_t n = GET(RACE_SETUP_RACER_COUNT, setup);
    PUT(RACE_HUMAN_COUNT, 0);
    PUT(RACE_ACTOR_COUNT, n);
    CHARGE(7);
    if (n != 0) {
        uint32_t i = 0;
        do {
            uint32_t entry = setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i;
            PUT(RACE_POINTS, i, 0);
            if (GET(ROSTER_KIND, entry) == ROSTER_HUMAN) {
                // A view slot past the six per-view bytes would land on the race points.
                uint32_t slot = GET(ROSTER_VIEW_SLOT, entry);
                if (slot < VIEW_ACTOR_INDEX.count) PUT(VIEW_ACTOR_INDEX, slot, i);
                PUT(RACE_HUMAN_COUNT, GET(RACE_HUMAN_COUNT) + 1);
                CHARGE(6);
            }
            i = (i + 1) & 0xFFu;
            BACKEDGE(9);
            // The record holds six racers and the points six bytes: the console walked the
            // whole count, clearing the bytes after the points (the pause and freeze flags, the
            // race state) and reading the bytes after the record as entries. The count itself
            // is kept, and the actors' set-up refuses it.
        } while (i < GET(RACE_ACTOR_COUNT) && i < RACE_POINTS.count);
    }
    PUT(VIEW_FINISHED_FLAGS, 0, 0);
    PUT(VIEW_FINISHED_FLAGS, 1, 0);
    uint32_t flags = GET(RACE_SETUP_FLAGS, setup);
    CHARGE(5);
    if ((flags & RACE_FLAG_TIMED) != 0) {
        PUT(RACE_TIMED_FLAG, 1);
        PUT(RACE_TIMED_LENGTH, GET(RACE_SETUP_TIMED_LENGTH, setup));
        CHARGE(4);
    } else {
        PUT(RACE_TIMED_FLAG, 0);
        CHARGE(2);
    }
    PUT(PAUSE_ARMED_FLAG, 1);
    PUT(COUNTDOWN_FLAGS, 2, 0);
    PUT(COUNTDOWN_FLAGS, 1, 0);
    PUT(COUNTDOWN_FLAGS, 0, 0);
    PUT(WORLD_FREEZE_FLAG, 0);
    PUT(PAUSE_REQUEST_BYTE, 0);
    PUT(PAUSE_PENDING_FLAG, 0);
    PUT(NO_PAUSE_FLAG, flags & RACE_FLAG_NO_PAUSE);
    engine_service(sk_self, ENGINE_RACE_LOAD, setup);
    CHARGE(12);
    if (!succeeded() || !start_modules(sk_self, setup)) RETURN(0, 2);

    uint32_t stage = LW(ENGINE_SERVICE_TABLE + ENGINE_RACE_STAGE);
    PUT(RACE_STATE_BYTE, RACE_STATE_RACING);
    PUT(RACE_PHASE_BYTE, PHASE_START);
    R[4] = STAGE_START;
    R[31] = sk_self;
    CHARGE(6);
    psx_call(stage);
    CHARGE(2);
    CALL(80061244);
    CHARGE(2);
    CALL(8003ac30);
    CHARGE(4);
    if (GET(RACE_HUMAN_COUNT) == INTRO_HUMANS && GET(RACE_ACTOR_COUNT) == INTRO_ACTORS) {
        CHARGE(2);
        CALL(8003abec);
        PUT(INTRO_END_TIME, R[2]);
    } else {
        PUT(INTRO_END_TIME, 0);
        CHARGE(3);
        CALL(8003ac6c);
    }
    PUT(RACE_TICK_TIME, 0);
    PUT(RACE_PREVIOUS_FRAME_TIME, 0);
    engine_service(sk_self, ENGINE_FRAME_CLOCK);
    PUT(RACE_START_FRAME_CLOCK, R[2]);
    CHARGE(6);
    CALL(8004de6c);
    CHARGE(2);
    CALL(80079cc4);
    PUT(RACE_CLEARED_WORD_2, 0);
    for (uint32_t i = 0; i < RACE_SPARE_WORDS.count; i++) PUT(RACE_SPARE_WORDS, i, SPARE_WORD_VALUE);
    PUT(RACE_CLEARED_WORD, 0);
    RETURN(1, 26);
}

// Race end for the result block a0: the block cleared, the race unloaded, the seventeen
// shutdowns run whatever each answers, then the points and the result byte copied into the
// block. v0 = 1 when everything succeeded.
void F_8003379c(void) { ENTRY(8003379c);
    uint32_t block = R[4];
    R[5] = 0;
    R[6] = RACE_RESULT_BLOCK_SIZE;
    CHARGE(4);
    CALL(800a435c);
    engine_service(sk_self, ENGINE_RACE_UNLOAD, block);
    CHARGE(2);
    if (!succeeded()) RETURN(0, 2);
    uint32_t failures = 0;
    for (uint32_t step = 0; step < SHUTDOWN_STEPS; step++) {
        R[4] = block;
        CHARGE(2);
        switch (step) {
        case 0: CALL(8007fe7c); break;  // the replay recorder
        case 1: CALL(8007c824); break;  // the loose bodies
        case 2: CALL(800617c0); break;  // the race rules
        case 3: CALL(80067708); break;  // the pick-ups (the unlock words)
        case 4: CALL(8006b690); break;  // the trackside props
        case 5: CALL(800369dc); break;  // the cameras
        case 6: CALL(80035340); break;  // the race audio
        case 7: CALL(8003c8cc); break;  // the cars (the result entries)
        case 8: CALL(80079e50); break;  // the computer drivers
        case 9: CALL(800682dc); break;  // the race display
        case 10: CALL(8004c3e8); break; // the collision world
        case 11: CALL(8005fba0); break; // the controller vibration
        case 12: CALL(8007b35c); break; // the racing line
        case 13: CALL(8007f150); break; // the track animations
        case 14: engine_service(sk_self, ENGINE_WORLD_SHUTDOWN); break;
        case 15: CALL(80062094); break; // the HUD
        default: CALL(80014420); break; // back to the front end
        }
        failures += shutdown_failed();
        BACKEDGE(2);
    }
    engine_service(sk_self, ENGINE_AFTER_UNLOAD, block);
    CHARGE(2);
    if (!succeeded()) RETURN(0, 2);
    for (uint32_t i = 0; i < GET(RACE_ACTOR_COUNT); i = (i + 1) & 0xFFu) {
        PUT(RESULT_POINTS, block + RESULT_ENTRIES + RACE_RESULT_ENTRY_SIZE * i, GET(RACE_POINTS, i));
        BACKEDGE(8);
    }
    PUT(RESULT_OUTCOME, block, GET(RACE_RESULT_BYTE));
    RETURN(failures == 0 ? 1 : 0, 6);
}

// Race update: v0 = 1 when the race is to be left; else the current state's handler runs
// (a0 passed on) and v0 = 0.
void F_80033a24(void) { ENTRY(80033a24);
    uint32_t state = GET(RACE_STATE_BYTE);
    CHARGE(3);
    if (state == RACE_STATE_LEAVE) RETURN(1, 2);
    CHARGE(3);
    CALL_AT(RACE_STATE_HANDLER_TABLE + 4 * state);
    RETURN(0, 2);
}

// Loading progress for the set-up record a0: the cars and race start's six steps of its own.
void F_80034e94(void) { ENTRY(80034e94);
    PUT(LOADING_STEP_TOTAL, GET(RACE_SETUP_RACER_COUNT, R[4]) + LOADING_EXTRA_STEPS);
    PUT(LOADING_STEPS_DONE, 0);
    CHARGE(6);
}

// One loading-bar step: the per cent of the steps done so far, then one more done.
void F_80034eac(void) { ENTRY(80034eac);
    uint32_t done = GET(LOADING_STEPS_DONE);
    system_div(sk_self, done * PERCENT, GET(LOADING_STEP_TOTAL) - 1);
    R[4] = LO;
    CHARGE(8);
    service_call(sk_self, ENGINE_SERVICE_TABLE, ENGINE_LOADING_BAR);
    PUT(LOADING_STEPS_DONE, GET(LOADING_STEPS_DONE) + 1);
    CHARGE(5);
}
