// The racing frame (race state 0): the frame clock sampled once, 25 ms ticks run up to it
// (at most two, through the online stepper in an online race), the per-frame audio,
// animations, HUD modes and drawing, then the phase step (intro and countdown, racing,
// results, after the race) and the pause step. The start signal and the native tick of the
// online stepper stand beside it.
#include <cstring>

#include "recomp/game/race/race_shared.h"
#include "recomp/game/race/race_tick.h"

namespace {

constexpr uint32_t RACING_FRAME = 0x80033ED8u;
constexpr uint32_t CATCH_UP_WINDOW = 50; // ms the simulation may fall behind before it skips
constexpr uint32_t ONLINE_FRAME_MS = 17; // the frame time handed to the online stepper
constexpr uint32_t HUD_RACING = 1, HUD_FINISHED = 3;

// Countdown: the counts 3, 2 and 1 and the start, in race-clock ms after the intro's end.
constexpr uint32_t COUNT_AT[3] = {1200, 2550, 3800};
constexpr uint32_t COUNT_EFFECT[3] = {6, 7, 8};
constexpr uint32_t START_AT = 5000;
constexpr uint32_t SKIP_BUTTON_KIND = 18;
// After the race: the world runs on, then freezes and the replay plays, then the race is left.
constexpr uint32_t FREEZE_AFTER = 4000;
constexpr uint32_t SNAPSHOT_SHOWN = 2000;
constexpr uint32_t LEAVE_AFTER = 30000;
constexpr uint32_t LEAVE_CONDITION = 18, LEAVE_AT_ONCE_CONDITION = 26;

// One 25 ms tick: the controllers (and the pause request), the players' controls before the
// results, the world unless frozen (the cars stand still in the countdown), the race clock.
void tick_body(void) {
    constexpr uint32_t sk_self = RACING_FRAME;
    CHARGE(2);
    CALL(8005fba8);
    PUT(PAUSE_REQUEST_BYTE, R[2]);
    CHARGE(4);
    if (GET(RACE_PHASE_BYTE) < PHASE_RESULTS_ASKED) {
        for (uint32_t i = 0; i < GET(RACE_HUMAN_COUNT); i++) {
            R[4] = i & 0xFFu;
            CHARGE(3);
            CALL(80034940);
            BACKEDGE(3);
        }
    }
    CHARGE(3);
    if (GET(WORLD_FREEZE_FLAG) == 0) {
        CHARGE(3);
        if (GET(RACE_PHASE_BYTE) != PHASE_START) {
            R[4] = TICK_MS;
            CHARGE(3);
            CALL(8004064c);
            CHARGE(2);
            CALL(8004de6c);
            CHARGE(2);
            CALL(8006b754);
            R[4] = TICK_MS;
            CHARGE(3);
            CALL(8007c894);
        }
        R[4] = TICK_MS;
        CHARGE(3);
        CALL(800369e4);
        CHARGE(2);
        CALL(80068130);
    }
    R[4] = TICK_MS;
    CHARGE(3);
    CALL(80061214);
    PUT(RACE_TICK_TIME, GET(RACE_TICK_TIME) + TICK_MS);
    CHARGE(4);
}

// Input condition c (any controller), v0's low byte.
bool condition(uint32_t c) {
    constexpr uint32_t sk_self = RACING_FRAME;
    R[4] = c;
    CHARGE(1);
    service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_CONDITION);
    return (R[2] & 0xFFu) != 0;
}

// Player p's intro-skip button.
bool skip_pressed(uint32_t p) {
    constexpr uint32_t sk_self = RACING_FRAME;
    R[4] = p;
    R[5] = SKIP_BUTTON_KIND;
    CHARGE(2);
    service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_PLAYER_BUTTON);
    return (R[2] & 0xFFu) != 0;
}

// Every player-driven car takes the finished car's controls (the count read on every pass).
void finish_player_cars(void) {
    constexpr uint32_t sk_self = RACING_FRAME;
    for (uint32_t i = 0; i < GET(RACE_ACTOR_COUNT); i++) {
        uint32_t actor = actor_record(sk_self, i);
        CHARGE(4);
        if ((GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_PLAYER_DRIVEN) != 0) write_finished_controls(actor);
        BACKEDGE(3);
    }
}

// Phase 0: the intro fly-by (skippable), the race view once it is over, the three counts one
// a frame at most, and the start signal.
void start_phase(void) {
    constexpr uint32_t sk_self = RACING_FRAME;
    uint32_t clock = race_clock_now(sk_self);
    CHARGE(3);
    if (clock < GET(INTRO_END_TIME)) {
        CHARGE(2);
        if (skip_pressed(0) || (GET(RACE_HUMAN_COUNT) > 1 && skip_pressed(1))) {
            PUT(INTRO_END_TIME, race_clock_now(sk_self));
            CHARGE(2);
        }
    } else {
        CHARGE(2);
        CALL(8003ac6c);
    }
    for (uint32_t c = 0; c < 3; c++) {
        clock = race_clock_now(sk_self);
        CHARGE(6);
        if (clock >= GET(INTRO_END_TIME) + COUNT_AT[c] && GET(COUNTDOWN_FLAGS, c) == 0) {
            race_effect(sk_self, COUNT_EFFECT[c], OWNER_RACE);
            engine_service(sk_self, ENGINE_OVERLAY_COUNTDOWN, 3 - c);
            PUT(COUNTDOWN_FLAGS, c, 1);
            CHARGE(3);
            return;
        }
    }
    clock = race_clock_now(sk_self);
    CHARGE(4);
    if (clock >= GET(INTRO_END_TIME) + START_AT) {
        CHARGE(2);
        CALL(80033a78);
        PUT(RACE_PHASE_BYTE, PHASE_RACING);
        engine_service(sk_self, ENGINE_RACE_STAGE, STAGE_RACING);
        for (uint32_t c = 0; c < 3; c++) PUT(COUNTDOWN_FLAGS, c, 0);
        CHARGE(6);
    }
}

// Phase 3: the world runs 4 s after the results, then freezes while the replay snapshots are
// shown 2 s each; the race is left after 30 s, at the leave button once it was released, or
// at the other leave condition.
void after_race_phase(void) {
    constexpr uint32_t sk_self = RACING_FRAME;
    uint32_t now = GET(RACE_PREVIOUS_FRAME_TIME), base = GET(RESULTS_TIME_STAMP);
    CHARGE(4);
    if (GET(AFTER_RACE_LATCH) == 0) PUT(AFTER_RACE_LATCH, condition(LEAVE_CONDITION) ? 0 : 1);
    uint32_t since = now - base;
    CHARGE(3);
    if (since <= FREEZE_AFTER) return;
    CHARGE(3);
    if (GET(WORLD_FREEZE_FLAG) == 0) engine_service(sk_self, ENGINE_RACE_STAGE, STAGE_AFTER_RACE);
    PUT(WORLD_FREEZE_FLAG, 1);
    CHARGE(3);
    CALL(80080014);
    uint32_t snapshots = R[2];
    CHARGE(2);
    if (snapshots != 0) {
        R[4] = (since - FREEZE_AFTER) / SNAPSHOT_SHOWN % snapshots;
        CHARGE(6);
        CALL(80080020);
    }
    CHARGE(4);
    if (since > LEAVE_AFTER || (GET(AFTER_RACE_LATCH) == 1 && condition(LEAVE_CONDITION)) ||
        condition(LEAVE_AT_ONCE_CONDITION))
        PUT(RACE_STATE_BYTE, RACE_STATE_LEAVE);
}

// The phase step, once a frame after the ticks.
void phase_step(void) {
    constexpr uint32_t sk_self = RACING_FRAME;
    uint32_t phase = GET(RACE_PHASE_BYTE);
    CHARGE(3);
    if (phase == PHASE_START) {
        start_phase();
    } else if (phase == PHASE_RACING) {
        CHARGE(2);
        CALL(8003485c);
        if ((R[2] & 0xFFu) == 0) return;
        CHARGE(3);
        if (GET(NO_PAUSE_FLAG) != 0) {
            PUT(RACE_STATE_BYTE, RACE_STATE_LEAVE);
            CHARGE(2);
            return;
        }
        CHARGE(2);
        CALL(80033aa0);
        PUT(RACE_PHASE_BYTE, PHASE_AFTER_RACE);
        engine_service(sk_self, ENGINE_RACE_STAGE, STAGE_RUN_TO_END);
        PUT(RACE_RESULT_BYTE, RESULT_RUN_TO_END);
        CHARGE(4);
        finish_player_cars();
    } else if (phase == PHASE_RESULTS_ASKED) {
        CHARGE(2);
        CALL(80033aa0);
        PUT(RACE_PHASE_BYTE, PHASE_AFTER_RACE);
        CHARGE(2);
        finish_player_cars();
        PUT(RESULTS_TIME_STAMP, GET(RACE_PREVIOUS_FRAME_TIME) - FREEZE_AFTER);
        CHARGE(4);
    } else if (phase == PHASE_AFTER_RACE) {
        after_race_phase();
    }
}

// The pause step: a request counts while armed (a request held through the menu's close
// must be let go first), and opens the pause menu from the racing frame before the results.
void pause_step(void) {
    constexpr uint32_t sk_self = RACING_FRAME;
    uint32_t request = GET(PAUSE_REQUEST_BYTE), armed = GET(PAUSE_ARMED_FLAG);
    CHARGE(4);
    if (armed != 0 && request != 0) PUT(PAUSE_PENDING_FLAG, 1);
    if (request == 0 && armed == 0) PUT(PAUSE_ARMED_FLAG, 1);
    CHARGE(8);
    if (GET(RACE_STATE_BYTE) == RACE_STATE_RACING && GET(NO_PAUSE_FLAG) == 0 && GET(PAUSE_PENDING_FLAG) != 0 &&
        GET(RACE_PHASE_BYTE) < PHASE_RESULTS_ASKED) {
        R[4] = GET(PAUSE_REQUEST_BYTE);
        CHARGE(2);
        CALL(8009eadc);
        CHARGE(2);
        CALL(800346a8);
        PUT(RACE_STATE_BYTE, RACE_STATE_PAUSED);
        CHARGE(2);
    }
}

} // namespace

// Start signal: the first replay snapshot, then the race clock restarted with every car's
// progress cleared.
void F_80033a78(void) { ENTRY(80033a78);
    CHARGE(2);
    CALL(8007feb0);
    CHARGE(2);
    CALL(80061264);
    CHARGE(2);
}

// One racing frame.
void F_80033ed8(void) { ENTRY(80033ed8);
    engine_service(sk_self, ENGINE_FRAME_CLOCK);
    uint32_t now = R[2], prev = GET(RACE_PREVIOUS_FRAME_TIME);
    uint32_t frame_time = 0;
    bool online = false;
    CHARGE(4);
    if (multiplayer_race_mode != 0) {
        uint32_t host_frame_time = ONLINE_FRAME_MS;
        if (race_netplay_tick_step(mp_race_sim_one_tick, &host_frame_time) != 0) {
            frame_time = host_frame_time;
            now = prev + frame_time;
            online = true;
        }
        CHARGE(4);
    }
    if (!online) {
        frame_time = now - prev;
        CHARGE(3);
        if (prev + CATCH_UP_WINDOW < now) {
            // Fallen more than 50 ms behind: the stretch before now - 50 is not simulated.
            PUT(RACE_PREVIOUS_FRAME_TIME, now - CATCH_UP_WINDOW);
            PUT(RACE_TICK_TIME, GET(RACE_TICK_TIME) + (now - CATCH_UP_WINDOW - prev));
            CHARGE(6);
        }
        for (;;) {
            CHARGE(3);
            if (GET(RACE_TICK_TIME) >= now) break;
            tick_body();
            BACKEDGE(2);
        }
    }
    R[4] = frame_time;
    CHARGE(3);
    CALL(800354ac);
    CHARGE(3);
    if (GET(WORLD_FREEZE_FLAG) == 0) {
        CHARGE(2);
        CALL(8007f17c);
    }
    uint32_t phase = GET(RACE_PHASE_BYTE);
    CHARGE(3);
    if (phase >= PHASE_RACING && phase <= PHASE_AFTER_RACE) {
        for (uint32_t i = 0; i < GET(RACE_HUMAN_COUNT); i++) {
            uint32_t mode = HUD_FINISHED;
            if (phase == PHASE_RACING) {
                uint32_t view = multiplayer_race_mode != 0 ? 0 : i;
                mode = GET(VIEW_FINISHED_FLAGS, view) != 0 ? HUD_FINISHED : HUD_RACING;
            }
            R[4] = i;
            R[5] = mode;
            R[6] = GET(VIEW_ACTOR_INDEX, i);
            CHARGE(10);
            CALL(80064b64);
            BACKEDGE(3);
        }
    }
    engine_service(sk_self, ENGINE_FRAME_TIME, GET(WORLD_FREEZE_FLAG) != 0 ? 0 : frame_time);
    R[4] = frame_time;
    CHARGE(6);
    CALL(80068874);
    CHARGE(2);
    // Online the phase step runs at the end of every tick instead (mp_race_sim_one_tick),
    // and the previous frame time is the tick time it writes there.
    if (!online) {
        PUT(RACE_PREVIOUS_FRAME_TIME, now);
        phase_step();
    }
    pause_step();
}

// One race tick for the online stepper, on the guest state: every register, HI and LO are
// copied aside before the first guest call and written back after the last store, so each
// tick (first run or re-run after a rollback) starts from the racing frame's registers and
// leaves them as they were.
void mp_race_sim_one_tick(void) {
    uint32_t saved[32];
    std::memcpy(saved, R, sizeof saved);
    uint32_t saved_hi = HI, saved_lo = LO;
    tick_body();
    // A deliberate difference from the console's frame: online the phase step (the start
    // signal, the race's end, the results, the wait after the race) runs in the tick, on the
    // tick's time, rather than once a frame. Frames fall on other ticks on the two machines;
    // taken once a frame, the start and the end would come at another tick on each, and the
    // races would part.
    PUT(RACE_PREVIOUS_FRAME_TIME, GET(RACE_TICK_TIME));
    phase_step();
    std::memcpy(R, saved, sizeof saved);
    HI = saved_hi;
    LO = saved_lo;
}
