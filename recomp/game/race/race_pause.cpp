// The pause state of a running race: the pause entry, the state-1 handler that ticks the
// pause menu and acts on its result, and the close that puts the race back on its clocks.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t PAUSE_EFFECT = 14;
constexpr uint32_t MENU_RESUME = 1, MENU_LEAVE = 2, MENU_RESULTS = 3;

} // namespace

// Pause entry: the race audio paused, the pause menu opened (motors stopped), the pause sound.
void F_800346a8(void) { ENTRY(800346a8);
    CHARGE(2);
    CALL(80036634);
    engine_service(sk_self, ENGINE_PAUSE_ON);
    race_effect(sk_self, PAUSE_EFFECT, OWNER_NONE);
    CHARGE(2);
}

// Closes the pause menu with its result a0 (low byte): the menu and motors closed, the race
// audio resumed for result 0 or 1, the pause disarmed until a frame without a request, and
// both race clocks re-based on the frame clock so the time in the menu is not simulated.
void F_800346fc(void) { ENTRY(800346fc);
    uint32_t result = R[4] & 0xFFu;
    engine_service(sk_self, ENGINE_PAUSE_OFF, result);
    CHARGE(3);
    if (result < MENU_LEAVE) {
        CHARGE(2);
        CALL(80036758);
    }
    PUT(PAUSE_PENDING_FLAG, 0);
    PUT(PAUSE_ARMED_FLAG, 0);
    engine_service(sk_self, ENGINE_FRAME_CLOCK);
    uint32_t now = R[2];
    PUT(RACE_TICK_TIME, now);
    PUT(RACE_PREVIOUS_FRAME_TIME, now);
    CHARGE(6);
}

// Race state 1: one tick of the pause menu; its result resumes the race (1), leaves it (2),
// or (3) leaves it during the countdown and otherwise asks for the results with the world
// frozen.
void F_80034770(void) { ENTRY(80034770);
    engine_service(sk_self, ENGINE_PAUSE_TICK);
    uint32_t result = R[2] & 0xFFu;
    CHARGE(4);
    if (result == MENU_LEAVE) {
        R[4] = MENU_LEAVE;
        CHARGE(2);
        CALL(800346fc);
        PUT(RACE_STATE_BYTE, RACE_STATE_LEAVE);
        PUT(RACE_RESULT_BYTE, RESULT_LEFT);
        CHARGE(4);
    } else if (result == MENU_RESUME) {
        R[4] = MENU_RESUME;
        CHARGE(2);
        CALL(800346fc);
        PUT(RACE_STATE_BYTE, RACE_STATE_RACING);
        CHARGE(2);
    } else if (result == MENU_RESULTS) {
        R[4] = MENU_RESULTS;
        CHARGE(2);
        CALL(800346fc);
        CHARGE(3);
        if (GET(RACE_PHASE_BYTE) == PHASE_START) {
            PUT(RACE_STATE_BYTE, RACE_STATE_LEAVE);
            PUT(RACE_RESULT_BYTE, RESULT_LEFT_FOR_RESULTS);
            CHARGE(4);
        } else {
            PUT(RACE_STATE_BYTE, RACE_STATE_RACING);
            PUT(RACE_PHASE_BYTE, PHASE_RESULTS_ASKED);
            engine_service(sk_self, ENGINE_RACE_STAGE, STAGE_AFTER_RACE);
            PUT(WORLD_FREEZE_FLAG, 1);
            PUT(RACE_RESULT_BYTE, RESULT_LEFT_FOR_RESULTS);
            CHARGE(8);
        }
    }
    CHARGE(2);
}
