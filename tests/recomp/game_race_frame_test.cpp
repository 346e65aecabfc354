// A scripted headless race on the real system core and input services, with doubles of the
// other subsystems and a synthetic frame clock: ticks per frame, the countdown with and without
// the intro skip, the start signal, a pause opened by player 2 and closed, the pause menu's
// results by phase, results on race over, the replay index and the exits; the online tick
// keeps every register; the online path's frame time and its split of the ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recomp/game/race/race_tick.h"
#include "runtime/audio/spu.h"
#include "runtime/core/race_hooks.h"
#include "runtime/net/netplay.h"
#include "tests/recomp/game_race_support.h"

using namespace race_test;

namespace {

constexpr uint16_t UP = 1 << 4, LEFT = 1 << 7;

class RaceFrame : public RaceRig {
protected:
    void start_race(const std::vector<uint32_t>& kinds, uint32_t flags = 0, uint32_t laps = 3) {
        plant_setup(kinds, flags, laps, 4);
        ASSERT_EQ(call(RACE_START, SETUP), 1u);
        log.clear();
    }
    // Runs the racing frame directly at frame clock now; the ticks it ran.
    uint32_t frame(uint32_t now) {
        uint32_t before = LW(CLOCK);
        set_clock(now);
        call(RACING_FRAME);
        return (LW(CLOCK) - before) / 25;
    }
    uint32_t last_a0(const std::string& name) {
        auto c = calls_of(name);
        return c.empty() ? 0xFFFFFFFFu : c.back().a0;
    }
    std::vector<uint32_t> effects() {
        std::vector<uint32_t> v;
        for (const auto& c : calls_of("effect")) v.push_back(c.a0);
        return v;
    }
};

// ---------------------------------------------------------------------------
// Ticks per frame

// Must show: ticks per frame as a table.
TEST_F(RaceFrame, TicksPerFrameFollowTheCatchUpWindow) {
    struct tick_case {
        const char* what;
        uint32_t prev, tick, now, phase, freeze, humans;
        uint32_t ticks, frame_time;
        bool world, controls, hud;
    };
    const tick_case cases[] = {
        {"first frame: catch-up to now - 50, the whole clock as frame time", 0, 0, 1000, 1, 0, 1, 2, 1000, true, true, true},
        {"a 200 ms stall: two ticks", 1000, 1000, 1200, 1, 0, 1, 2, 200, true, true, true},
        {"17 ms, tick time at prev", 1000, 1000, 1017, 1, 0, 1, 1, 17, true, true, true},
        {"17 ms, tick time 8 ahead", 1000, 1025, 1017, 1, 0, 1, 0, 17, false, false, true},
        {"frozen world: clock and tick time only", 1000, 1000, 1040, 3, 1, 1, 2, 40, false, false, true},
        {"phase 0: cameras and pick-ups, no world", 1000, 1000, 1020, 0, 0, 1, 1, 20, false, true, false},
        {"no humans: no controls, no HUD", 1000, 1000, 1020, 1, 0, 0, 1, 20, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_race({1, 0});
        sandbox_fake(0x8003485Cu, [](const sandbox_args&) { R[2] = 0; }); // the race goes on
        SW(PREV_TIME, c.prev);
        SW(TICK_TIME, c.tick);
        SB(PHASE, c.phase);
        SB(FREEZE, c.freeze);
        SW(HUMANS, c.humans);
        SW(RESULTS_STAMP, c.now); // the after-race phase waits
        SW(INTRO_END, 100000);   // the countdown waits
        uint32_t clock = LW(CLOCK);
        EXPECT_EQ(frame(c.now), c.ticks);
        EXPECT_EQ(LW(CLOCK) - clock, 25 * c.ticks) << "the race clock ticks also when frozen";
        EXPECT_EQ(count_of("audio frame"), 1u);
        EXPECT_EQ(LW(PREV_TIME), c.now);
        EXPECT_GE(LW(TICK_TIME), c.now);
        EXPECT_LT(LW(TICK_TIME), c.now + 25);
        EXPECT_EQ(last_a0("audio frame"), c.frame_time);
        EXPECT_EQ(last_a0("draw"), c.frame_time);
        EXPECT_EQ(LW(FRAME_TIME_WORD), c.freeze ? 0u : c.frame_time) << "the real frame-time service";
        EXPECT_EQ(count_of("animations"), c.freeze ? 0u : 1u);
        EXPECT_EQ(count_of("world step"), c.world ? c.ticks : 0u);
        EXPECT_EQ(count_of("driver tick"), c.world ? c.ticks : 0u);
        EXPECT_EQ(count_of("loose tick"), c.world ? c.ticks : 0u);
        EXPECT_EQ(count_of("camera tick"), c.freeze ? 0u : c.ticks);
        EXPECT_EQ(count_of("pickup tick"), c.freeze ? 0u : c.ticks);
        EXPECT_EQ(count_of("view request"), c.controls ? c.ticks : 0u) << "the per-player controls";
        EXPECT_EQ(count_of("hud mode") != 0, c.hud);
        for (const auto& t : calls_of("driver tick")) EXPECT_EQ(t.a0, 25u);
    }
}

// 17 ms frames from a tick time at prev: 0 or 1 tick a frame, the tick time within
// [now, now + 25) after each.
TEST_F(RaceFrame, SeventeenMillisecondFramesKeepTheTickTimeJustAhead) {
    start_race({1, 0});
    SW(PREV_TIME, 2000);
    SW(TICK_TIME, 2000);
    SW(INTRO_END, 1000000);
    std::vector<uint32_t> pattern;
    for (uint32_t now = 2017; now <= 2017 + 17 * 24; now += 17) {
        pattern.push_back(frame(now));
        ASSERT_GE(LW(TICK_TIME), now);
        ASSERT_LT(LW(TICK_TIME), now + 25);
    }
    uint32_t total = 0;
    for (uint32_t t : pattern) {
        EXPECT_LE(t, 1u);
        total += t;
    }
    EXPECT_EQ(total, (LW(TICK_TIME) - 2000) / 25);
    EXPECT_EQ(pattern[0], 1u);
    EXPECT_EQ(total, 17u) << "25 frames of 17 ms are 425 ms: 17 ticks";
}

// ---------------------------------------------------------------------------
// The countdown and the start signal

struct count_seen {
    uint32_t clock, effect, overlay;
};

// Must show: the countdown's effects and overlay bytes at the thresholds, one count a frame,
// the race view on every frame from the intro's end, and the start signal.
TEST_F(RaceFrame, TheCountdownCountsAtItsThresholdsAndStartsTheRace) {
    start_race({1, 0});
    SB(OVERLAY_BYTE, 0xEE);
    std::vector<count_seen> seen;
    uint32_t now = 0;
    uint32_t views = 0, frames = 0;
    while (LBU(PHASE) == 0 && frames < 400) {
        size_t before = count_of("effect");
        frame(now += 17);
        frames++;
        views += 0;
        if (count_of("effect") != before) seen.push_back({LW(CLOCK), effects().back(), LBU(OVERLAY_BYTE)});
        ASSERT_LE(count_of("effect") - before, 1u) << "one count a frame";
    }
    ASSERT_EQ(LBU(PHASE), 1u);
    EXPECT_EQ(count_of("race view"), frames) << "no intro: the race view every frame of phase 0";
    ASSERT_EQ(seen.size(), 4u);
    const uint32_t at[3] = {1200, 2550, 3800};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(seen[k].effect, 6u + k);
        EXPECT_EQ(seen[k].overlay, 3u - k);
        EXPECT_GE(seen[k].clock, at[k]);
        EXPECT_LT(seen[k].clock, at[k] + 50) << "on the first frame past it";
    }
    EXPECT_EQ(seen[3].effect, 9u) << "the start effect";
    EXPECT_EQ(seen[3].overlay, 0u);
    EXPECT_EQ(seen[3].clock, 0u) << "the clock restarted";
    EXPECT_GE(LW(CLOCK_START), 5000u);
    EXPECT_LT(LW(CLOCK_START), 5050u);
    EXPECT_EQ(LBU(STAGE), 1u);
    EXPECT_EQ(LW(SNAPSHOTS), 1u) << "the first replay snapshot";
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(LBU(COUNT_FLAGS + k), 0u);
    for (const auto& e : calls_of("effect")) EXPECT_EQ(e.a1, 1u);
}

TEST_F(RaceFrame, AFrameThatPassesTwoThresholdsGivesOnlyTheEarlierCount) {
    start_race({1, 0});
    SW(CLOCK, 2600);
    SW(PREV_TIME, 1000);
    SW(TICK_TIME, 1000);
    frame(1000);
    EXPECT_EQ(effects(), std::vector<uint32_t>{6});
    frame(1000);
    EXPECT_EQ(effects(), (std::vector<uint32_t>{6, 7}));
    SW(CLOCK, 6000);
    frame(1000);
    frame(1000);
    EXPECT_EQ(effects(), (std::vector<uint32_t>{6, 7, 8, 9}));
    EXPECT_EQ(LBU(PHASE), 1u);
}

// The intro fly-by of one human among six cars: the race view waits for its end; the skip
// button moves the intro's end to the race clock of that frame.
TEST_F(RaceFrame, TheIntroSkipMovesTheCountdown) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        fly_by_ms = 4000;
        start_race({1, 0, 0, 0, 0, 0});
        ASSERT_EQ(LW(INTRO_END), 4000u);
        uint32_t now = 0;
        uint32_t skipped_at = 0;
        std::vector<count_seen> seen;
        for (int f = 0; f < 600 && LBU(PHASE) == 0; f++) {
            if (skip && LW(CLOCK) >= 1500 && skipped_at == 0) hold(0, UP);
            size_t before = count_of("effect");
            size_t views = count_of("race view");
            frame(now += 17);
            if (skip && skipped_at == 0 && LW(INTRO_END) != 4000) {
                skipped_at = LW(INTRO_END);
                hold(0, 0);
            }
            if (LW(CLOCK) < LW(INTRO_END) && LBU(PHASE) == 0) {
                EXPECT_EQ(count_of("race view"), views) << "no race view during the fly-by";
            }
            if (count_of("effect") != before) seen.push_back({LW(CLOCK), effects().back(), LBU(OVERLAY_BYTE)});
        }
        uint32_t intro = skip ? skipped_at : 4000;
        if (skip) {
            EXPECT_GE(skipped_at, 1500u);
            EXPECT_LT(skipped_at, 1600u);
        }
        ASSERT_EQ(seen.size(), 4u);
        const uint32_t at[3] = {1200, 2550, 3800};
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(seen[k].clock, intro + at[k]);
            EXPECT_LT(seen[k].clock, intro + at[k] + 50);
        }
        EXPECT_GE(LW(CLOCK_START), intro + 5000);
        EXPECT_LT(LW(CLOCK_START), intro + 5050);
        log.clear();
    }
}

// ---------------------------------------------------------------------------
// Pause

// Must show: a pause opened by player 2 and closed with result 1 runs no catch-up and does
// not reopen while the button is held.
TEST_F(RaceFrame, APauseOpenedByPlayerTwoAndResumedDoesNotReopenWhileHeld) {
    start_race({1, 1}, 0);
    SB(PHASE, 1);
    sandbox_fake(0x8003485Cu, [](const sandbox_args&) { R[2] = 0; });
    uint32_t now = 1000;
    SW(PREV_TIME, now);
    SW(TICK_TIME, now);
    frame(now += 17);
    EXPECT_EQ(LBU(STATE), 0u);
    hold(1, PAD_START);
    frame(now += 17);
    EXPECT_EQ(LBU(PAUSE_REQUEST), 2u) << "the real pause poll: player 2";
    EXPECT_EQ(LBU(STATE), 1u);
    ASSERT_EQ(count_of("pause player"), 1u);
    EXPECT_EQ(calls_of("pause player")[0].a0, 2u);
    EXPECT_EQ(count_of("audio pause"), 1u);
    EXPECT_EQ(count_of("pause menu open"), 1u);
    EXPECT_EQ(LBU(PAUSE_BYTE), 1u) << "the real pause-on service";
    EXPECT_EQ(effects(), std::vector<uint32_t>{14});

    // Five seconds in the menu: no tick runs.
    uint32_t ticks_before = LW(TICK_TIME);
    for (int f = 0; f < 300; f++) frame_at(now += 17);
    EXPECT_EQ(LW(TICK_TIME), ticks_before);
    EXPECT_EQ(count_of("pause menu tick"), 300u);
    pause_menu_result = 1;
    frame_at(now += 17);
    EXPECT_EQ(LBU(STATE), 0u);
    EXPECT_EQ(LBU(PAUSE_BYTE), 0u);
    EXPECT_EQ(count_of("audio resume"), 1u);
    EXPECT_EQ(LW(TICK_TIME), now);
    EXPECT_EQ(LW(PREV_TIME), now);
    EXPECT_EQ(LBU(ARMED), 0u);
    EXPECT_EQ(LBU(PENDING), 0u);
    pause_menu_result = 0;

    // Still held: one tick for the 17 ms, and the menu stays shut.
    uint32_t clock = LW(CLOCK);
    frame_at(now += 17);
    EXPECT_EQ(LW(CLOCK) - clock, 25u) << "no catch-up";
    EXPECT_EQ(LBU(STATE), 0u);
    frame_at(now += 17);
    EXPECT_EQ(LBU(STATE), 0u);
    EXPECT_EQ(count_of("pause player"), 1u);
    // Let go, then press again: it opens.
    hold(1, 0);
    frame_at(now += 17);
    EXPECT_EQ(LBU(ARMED), 1u);
    hold(0, PAD_START);
    for (int f = 0; f < 3 && LBU(STATE) == 0; f++) frame_at(now += 17); // a frame may run no tick
    EXPECT_EQ(LBU(STATE), 1u);
    EXPECT_EQ(calls_of("pause player").back().a0, 1u);
}

// Must show: the pause menu's results 1, 2 and 3 in phases 0 and 1.
TEST_F(RaceFrame, ThePauseMenusResultsByPhase) {
    struct menu_case {
        uint32_t result, phase;
        uint32_t state, next_phase, result_byte, freeze, stage;
        bool resumed, closed;
    };
    const menu_case cases[] = {
        {1, 0, 0, 0, 0, 0, 0xEE, true, true},  {1, 1, 0, 1, 0, 0, 0xEE, true, true},
        {2, 0, 2, 0, 2, 0, 0xEE, false, true}, {2, 1, 2, 1, 2, 0, 0xEE, false, true},
        {3, 0, 2, 0, 3, 0, 0xEE, false, true}, {3, 1, 0, 2, 3, 1, 3, false, true},
        {0, 1, 1, 1, 0, 0, 0xEE, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " phase " << c.phase);
        log.clear();
        SB(STATE, 1);
        SB(PHASE, c.phase);
        SB(RESULT_BYTE, 0);
        SB(FREEZE, 0);
        SB(STAGE, 0xEE);
        SB(ARMED, 1);
        SB(PENDING, 1);
        SW(TICK_TIME, 5);
        set_clock(77777);
        pause_menu_result = 0x100 | c.result;
        call(PAUSE_HANDLER);
        EXPECT_EQ(LBU(STATE), c.state);
        EXPECT_EQ(LBU(PHASE), c.next_phase);
        EXPECT_EQ(LBU(RESULT_BYTE), c.result_byte);
        EXPECT_EQ(LBU(FREEZE), c.freeze);
        EXPECT_EQ(LBU(STAGE), c.stage);
        EXPECT_EQ(count_of("audio resume"), c.resumed ? 1u : 0u);
        EXPECT_EQ(count_of("pause menu close"), c.closed ? 1u : 0u);
        if (c.closed) {
            EXPECT_EQ(calls_of("pause menu close")[0].a0, c.result);
            EXPECT_EQ(LW(TICK_TIME), 77777u);
            EXPECT_EQ(LW(PREV_TIME), 77777u);
            EXPECT_EQ(LBU(ARMED) | LBU(PENDING), 0u);
        } else {
            EXPECT_EQ(LW(TICK_TIME), 5u);
        }
    }
}

TEST_F(RaceFrame, APendingRequestOpensNoMenuAfterTheRaceOrWithTheNoPauseFlag) {
    start_race({1, 0}, 1);
    SB(PHASE, 0);
    hold(0, PAD_START);
    frame(17);
    EXPECT_EQ(LBU(PENDING), 1u);
    EXPECT_EQ(LBU(STATE), 0u) << "the no-pause flag";
    start_race({1, 0});
    SB(PHASE, 3);
    SW(RESULTS_STAMP, 100000);
    frame(100017);
    EXPECT_EQ(LBU(PENDING), 1u);
    EXPECT_EQ(LBU(STATE), 0u) << "after the race";
}

// ---------------------------------------------------------------------------
// The end of the race

// Must show: results on race over, the replay index, and the exits.
TEST_F(RaceFrame, ResultsOnRaceOverThenTheReplayAndTheTimeOut) {
    start_race({1, 0, 0});
    uint32_t now = 0;
    while (LBU(PHASE) == 0) frame(now += 17);
    // Three snapshots a second apart, then the human finishes.
    for (int f = 0; f < 200; f++) {
        frame(now += 17);
        if (LW(CLOCK) % 1000 < 25) call(REPLAY_RECORD);
    }
    uint32_t snapshots = LW(SNAPSHOTS);
    ASSERT_GE(snapshots, 3u);
    SB(actor(0) + 1507, 1);
    SW(actor(0) + 4, 1);
    SW(actor(1) + 4, 2);
    log.clear();
    frame(now += 17);
    EXPECT_EQ(LBU(PHASE), 3u);
    EXPECT_EQ(LBU(STAGE), 2u);
    EXPECT_EQ(LBU(RESULT_BYTE), 1u);
    EXPECT_EQ(LW(RESULTS_STAMP), now);
    EXPECT_EQ(count_of("finish order"), 3u);
    for (uint32_t i : {0u, 1u}) {
        EXPECT_EQ(LW(actor(i) + 16), 4096u) << "a player-driven car's finished controls " << i;
        EXPECT_EQ(LBU(actor(i) + 36), 1u);
    }
    EXPECT_NE(LW(actor(2) + 16), 4096u) << "a computer car's are its own";
    snapshots = LW(SNAPSHOTS);

    // The world runs on for 4 s, then freezes and the snapshots are shown 2 s each.
    std::vector<uint32_t> shown;
    void (*play)(void) = *psx_slot(REPLAY_PLAY);
    sandbox_fake(REPLAY_PLAY, [&shown, play](const sandbox_args& a) {
        shown.push_back(a.a[0]);
        R[4] = a.a[0];
        play();
    });
    uint32_t base = now;
    while (LBU(STATE) == 0) {
        size_t worlds = count_of("world step");
        frame(now += 100);
        uint32_t since = now - base;
        if (since <= 4000) {
            EXPECT_EQ(LBU(FREEZE), 0u) << since;
            EXPECT_GT(count_of("world step"), worlds);
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(LBU(FREEZE), 1u);
            EXPECT_EQ(LBU(STAGE), 3u);
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), (since - 4000) / 2000 % snapshots) << since;
        }
    }
    EXPECT_GT(now - base, 30000u);
    EXPECT_LE(now - base, 30100u);
    EXPECT_EQ(LBU(STATE), 2u);
    EXPECT_EQ(call(RACE_UPDATE), 1u);
    EXPECT_GE(count_of("reader 0"), 1u) << "the actors' section read back";
}

TEST_F(RaceFrame, TheLeaveButtonsEndTheAfterRacePhase) {
    struct leave_case {
        const char* what;
        uint16_t held_from_results, then;
        bool leaves_at_4100;
    };
    const leave_case cases[] = {
        {"button 18 held since the results counts only after a release", UP, UP, false},
        {"button 18 pressed after a release leaves", 0, UP, true},
        {"condition 26 leaves at once", LEFT, LEFT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_race({1, 0});
        SB(PHASE, 3);
        SB(LATCH, 0);
        SW(RESULTS_STAMP, 50000);
        SW(PREV_TIME, 50000);
        SW(TICK_TIME, 50000);
        hold(0, c.held_from_results);
        frame(50017);
        frame(52000);
        EXPECT_EQ(LBU(STATE), 0u) << "nothing in the first 4 s";
        hold(0, c.then);
        frame(54100);
        EXPECT_EQ(LBU(STATE), c.leaves_at_4100 ? 2u : 0u);
        if (!c.leaves_at_4100) {
            hold(0, 0);
            frame(54200);
            EXPECT_EQ(LBU(LATCH), 1u);
            hold(0, UP);
            frame(54300);
            EXPECT_EQ(LBU(STATE), 2u);
        }
    }
}

TEST_F(RaceFrame, WithTheNoPauseFlagTheRaceIsLeftWithoutResults) {
    start_race({1, 0}, 1);
    SB(PHASE, 1);
    SB(actor(0) + 1507, 1);
    frame(17);
    EXPECT_EQ(LBU(STATE), 2u);
    EXPECT_EQ(LBU(RESULT_BYTE), 0u);
    EXPECT_EQ(count_of("finish order"), 0u);
}

TEST_F(RaceFrame, ResultsAskedFromThePauseMenuComeOnTheNextFrame) {
    start_race({1, 0});
    SB(PHASE, 2);
    SB(FREEZE, 1);
    SW(PREV_TIME, 9000);
    SW(TICK_TIME, 9000);
    SW(SNAPSHOTS, 0);
    call(REPLAY_RECORD);
    frame(9017);
    EXPECT_EQ(LBU(PHASE), 3u);
    EXPECT_EQ(LW(RESULTS_STAMP), 9017u - 4000u);
    EXPECT_EQ(count_of("finish order"), 2u);
    EXPECT_EQ(LBU(STAGE), 0u) << "no stage call here";
    std::vector<uint32_t> shown;
    sandbox_fake(REPLAY_PLAY, [&shown](const sandbox_args& a) { shown.push_back(a.a[0]); });
    frame(9034);
    EXPECT_EQ(shown, std::vector<uint32_t>{0}) << "the replay from the frame after";
}

// ---------------------------------------------------------------------------
// Online

// Must show: every call of the online tick leaves every register, HI and LO as it found them.
TEST_F(RaceFrame, TheOnlineTickKeepsEveryRegister) {
    start_race({1, 0});
    SB(PHASE, 1);
    uint32_t regs[32];
    for (uint32_t r = 0; r < 32; r++) regs[r] = r == 0 ? 0 : 0x1000u * r + 0x77u;
    regs[28] = SANDBOX_GP;
    regs[29] = SANDBOX_SP;
    std::memcpy(R, regs, sizeof regs);
    HI = 0xAAAA5555u;
    LO = 0x12345678u;
    uint32_t clock = LW(CLOCK);
    for (int i = 0; i < 2; i++) {
        mp_race_sim_one_tick();
        for (uint32_t r = 0; r < 32; r++) ASSERT_EQ(R[r], regs[r]) << "R" << r << " after call " << i;
        ASSERT_EQ(HI, 0xAAAA5555u);
        ASSERT_EQ(LO, 0x12345678u);
    }
    EXPECT_EQ(LW(CLOCK) - clock, 50u);
    EXPECT_EQ(count_of("world step"), 2u);
}

// The online path: the stepper runs the ticks and writes the frame time; the previous frame
// time is the tick time the ticks leave. Without a session the offline loop runs, and online there is no pause
// request.
struct stepper_state {
    int ticks = 1;
    uint32_t frame_ms = 40;
    uint32_t seen_ms = 0;
    bool registers_kept = true;
};
stepper_state stepper;
int fake_stepper(void (*tick)(void), uint32_t* ms) {
    stepper.seen_ms = *ms;
    *ms = stepper.frame_ms;
    for (int i = 0; i < stepper.ticks; i++) {
        uint32_t before[32];
        std::memcpy(before, R, sizeof before);
        uint32_t hi = HI, lo = LO;
        tick();
        if (std::memcmp(before, R, sizeof before) != 0 || hi != HI || lo != LO) stepper.registers_kept = false;
    }
    return 1;
}

TEST_F(RaceFrame, OnlineTheStepperRunsTheTicksAndGivesTheFrameTime) {
    start_race({1, 0});
    SB(PHASE, 1);
    sandbox_fake(0x8003485Cu, [](const sandbox_args&) { R[2] = 0; });
    SW(PREV_TIME, 3000);
    SW(TICK_TIME, 3000);
    multiplayer_race_mode = 1;
    // No session: the offline loop, no pause request even with START held.
    hold(0, PAD_START);
    EXPECT_EQ(frame(3050), 2u);
    EXPECT_EQ(LBU(PAUSE_REQUEST), 0u);
    EXPECT_EQ(LBU(STATE), 0u);
    // A session: two ticks through the native tick, frame time 40.
    stepper = stepper_state{};
    stepper.ticks = 2;
    race_hooks.host_netplay_race_tick_step = fake_stepper;
    uint32_t clock = LW(CLOCK);
    frame(999999);
    EXPECT_EQ(stepper.seen_ms, 17u);
    EXPECT_TRUE(stepper.registers_kept);
    EXPECT_EQ(LW(CLOCK) - clock, 50u);
    EXPECT_EQ(LW(PREV_TIME), 3050u + 50u) << "online the previous frame time is the tick time the ticks wrote";
    EXPECT_EQ(last_a0("audio frame"), 40u);
}

// Online the phase step runs in every tick, so the start signal falls on the same tick however
// frames split the ticks (1, 1, 1, ... or 2, 0, 2, 0, ...): both peers restart the clock from
// the same time. (Once a frame, the second split gave it a tick later.)
TEST_F(RaceFrame, OnlineTheStartSignalFallsOnTheSameTickHoweverFramesSplitTheTicks) {
    uint32_t at_start[2];
    for (int split = 0; split < 2; split++) {
        start_race({1, 0});
        multiplayer_race_mode = 1;
        race_hooks.host_netplay_race_tick_step = fake_stepper;
        stepper = stepper_state{};
        // One tick a frame, or one and then pairs: the second peer's frames see 199 and then
        // 201 ticks, never 200.
        int frames = 0;
        while (LBU(PHASE) == 0 && frames < 400) {
            stepper.ticks = split == 0 ? 1 : frames == 0 ? 1 : (frames % 2 == 1 ? 2 : 0);
            frame(0);
            frames++;
        }
        at_start[split] = LW(CLOCK_START);
        race_hooks_set_defaults();
        multiplayer_race_mode = 0;
    }
    EXPECT_EQ(at_start[0], 5000u);
    EXPECT_EQ(at_start[1], 5000u) << "the start signal on the same tick on this peer";
}

// The race-over test and the results step run in the phase step too: a finish reached on a
// tick is ranked, and its computer cars' laps drawn from the game's seed, right after that
// tick however the frames split the ticks.
TEST_F(RaceFrame, OnlineTheResultsComeOnTheSameTickHoweverFramesSplitTheTicks) {
    uint32_t clock_at_results[2], draws_at[2];
    for (int split = 0; split < 2; split++) {
        start_race({1, 0});
        multiplayer_race_mode = 1;
        race_hooks.host_netplay_race_tick_step = fake_stepper;
        stepper = stepper_state{};
        // The human car finishes in the world step of the tick at race clock 1000.
        sandbox_fake(WORLD_STEP, [](const sandbox_args&) {
            if (LBU(PHASE) == 1 && LW(CLOCK) == 1000) SB(actor(0) + 1507, 1);
        });
        uint32_t draws = 0;
        std::vector<uint32_t> clocks_of_draws;
        sandbox_fake(RANDOM_BELOW, [&](const sandbox_args&) {
            draws++;
            clocks_of_draws.push_back(LW(CLOCK));
            R[2] = 0;
        });
        int frames = 0;
        while (LBU(PHASE) < 3 && frames < 800) {
            stepper.ticks = split == 0 ? 1 : frames == 0 ? 1 : (frames % 2 == 1 ? 2 : 0);
            frame(0);
            frames++;
        }
        ASSERT_EQ(LBU(PHASE), 3u) << "split " << split;
        ASSERT_GT(draws, 0u) << "the computer car's further laps are drawn";
        clock_at_results[split] = LW(CLOCK);
        draws_at[split] = clocks_of_draws.back();
        race_hooks_set_defaults();
        multiplayer_race_mode = 0;
    }
    EXPECT_EQ(clock_at_results[0], 1025u) << "one tick a frame: ranked right after the finishing tick";
    EXPECT_EQ(clock_at_results[1], 1025u) << "ticks in pairs: ranked in the finishing tick's pair, at once";
    EXPECT_EQ(draws_at[0], draws_at[1]) << "the game seed's draws fall on the same tick";
}

// A rollback in the countdown: the online engine's sync test restores every tick from its
// snapshot and simulates it again, so each count's tick (and the start signal's) runs its
// phase step twice. The effect
// service (here standing in for the sound library down to its key-on) is called in both runs,
// and the guest's count flags come out the same; only the first run reaches the sound
// processor, so every count sounds once.
uint32_t peer_word(uint32_t) { return 0; }
uint32_t keyed_voices; // key-ons the sound processor took, a bit a voice
int key_ons;
const car_audio_clip* count_key_on(int voice, uint32_t) {
    key_ons++;
    keyed_voices |= 1u << voice;
    return nullptr;
}
int sync_stepper(void (*tick)(void), uint32_t* ms) {
    *ms = 25;
    return netplay_rollback_advance(tick, 1);
}

struct sync_session_closer {
    ~sync_session_closer() {
        netplay_close();
        netplay_set_defaults();
        spu_hooks_set_defaults();
    }
};

TEST_F(RaceFrame, OnlineARollbackInTheCountdownSoundsEachCountOnce) {
    sync_session_closer closer; // the rig's tear-down puts the race's seams back
    start_race({1, 0});
    SW(INTRO_END, 0);
    spu_reset();
    spu_hooks.car_audio_take = count_key_on;
    keyed_voices = 0;
    key_ons = 0;
    sandbox_fake(EFFECT, [this](const sandbox_args& a) {
        log.push_back({"effect", a.a[0], a.a[1], 0});
        spu_write(SPU_KEY_ON_LO, (uint16_t)(1u << (a.a[0] & 15)));
    });
    netplay_set_defaults();
    ASSERT_EQ(netplay_sync_test_open(0, peer_word), 1);
    multiplayer_race_mode = 1;
    race_hooks.host_netplay_race_tick_step = sync_stepper;
    ::testing::internal::CaptureStderr();
    for (int frames = 0; LBU(PHASE) == 0 && frames < 400; frames++) frame(0);
    std::string log_text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LBU(PHASE), 1u) << "the start signal came";
    EXPECT_EQ(netplay_error(), std::string()) << log_text;
    EXPECT_EQ(log_text.find("differs"), std::string::npos) << log_text;
    std::vector<uint32_t> counted = effects();
    EXPECT_EQ(counted, (std::vector<uint32_t>{6, 6, 7, 7, 8, 8, 9, 9})) << "each count's tick ran twice";
    EXPECT_EQ(key_ons, 4) << "but sounded once";
    EXPECT_EQ(keyed_voices, (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9));
}

TEST_F(RaceFrame, TheStartSignalRoutineRecordsThenRestartsTheClock) {
    SW(SNAPSHOTS, 0);
    SW(CLOCK, 4321);
    call(START_SIGNAL);
    EXPECT_EQ(LW(SNAPSHOTS), 1u);
    EXPECT_EQ(LW(LAST_SNAPSHOT), 4321u) << "the snapshot came before the restart";
    EXPECT_EQ(LW(CLOCK), 0u);
    EXPECT_EQ(LW(CLOCK_START), 4321u);
}

} // namespace
