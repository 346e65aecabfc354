// Vibration against a model of the controller driver's answers (port state, actuator query,
// the actuator data and the mapping request): the fading rumble, the impact pulse, the
// per-frame timers, the half-second test, the presence query, the switch, the pause stop
// (with its bounded retry) and the pause end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_input_support.h"

using namespace input_test;

namespace {

// The driver as the fakes answer: per port its state, its actuators, and the answers of the
// mapping requests in turn (the last one repeats).
struct driver_model {
    // State 6 is the one in which rumble data goes out. The tests use 4, 2 and 1 for a port that
    // is not ready.
    uint32_t state[2] = {6, 6};
    uint32_t actuators[2] = {1, 1};
    // Each list needs at least one entry, because the fake falls back on the last one and an empty
    // list would underflow its index.
    std::vector<uint32_t> mapping[2] = {{1}, {1}};
    size_t mapping_asked[2] = {0, 0};
};
driver_model driver;
uint32_t game_setting;
int setting_reads;

// Ports carry the player in the upper half of the byte, so player 1 is 0x10. Other values fall to
// index 0.
uint32_t port_index(uint32_t port) { return port == 0x10 ? 1 : 0; }

// The fakes read the globals above when they are called, not when they are installed, so a test
// can change the driver or the setting between two calls and the next call sees it.
class Vibration : public ::testing::Test {
protected:
    // Table-driven tests also call this at the start of each case, so that one case's installs and
    // motor bytes do not count in the next.
    void SetUp() override {
        sandbox_reset();
        driver = driver_model{};
        game_setting = 1;
        setting_reads = 0;
        sandbox_fake(PORT_STATE, [](const sandbox_args& a) { R[2] = driver.state[port_index(a.a[0])]; });
        sandbox_fake(PORT_INFO, [](const sandbox_args& a) {
            EXPECT_EQ(a.a[1], 2u) << "the extended mode's word";
            EXPECT_EQ(a.a[2], 0u);
            R[2] = driver.actuators[port_index(a.a[0])];
        });
        sandbox_fake(ACTUATOR_DATA, [](const sandbox_args&) { R[2] = 1; });
        sandbox_fake(MAPPING_REQUEST, [](const sandbox_args& a) {
            uint32_t i = port_index(a.a[0]);
            const auto& answers = driver.mapping[i];
            // The counter runs on past the end of the list, so it also tells how many requests
            // were made. With {0, 0, 1} the requests get 0, 0, 1 and then 1 again.
            size_t n = driver.mapping_asked[i]++;
            R[2] = answers[n < answers.size() ? n : answers.size() - 1];
        });
        sandbox_fake(GAME_SETTING, [](const sandbox_args&) {
            setting_reads++;
            R[2] = game_setting;
        });
        sandbox_fake(VBLANK_WAIT);
        for (uint32_t p = 0; p < 2; p++) {
            // The word at 112 in a player's map is the vibration switch. It starts on, so a test
            // has to turn it off explicitly.
            SW(map(p) + 112, 1);
            plant_pad(p, {});
        }
    }
    // The installs made, as (port, data address, length) and (port, mapping address).
    static std::vector<seen> data_calls() { return args_of(ACTUATOR_DATA); }
    static std::vector<seen> mapping_calls() {
        std::vector<seen> v = args_of(MAPPING_REQUEST);
        // The third value is cleared so that comparisons cover only the port and the mapping
        // address.
        for (auto& s : v) s.a2 = 0;
        return v;
    }
    // The two bytes sent are the small motor's at 24 and the large motor's at 25, in the player's
    // record.
    static std::vector<seen> install_of(uint32_t p) { return {{p << 4, record(p) + 24, 2}}; }
    static std::vector<seen> mapping_of(uint32_t p) { return {{p << 4, ACTUATOR_MAPS + 6 * p, 0}}; }
};

TEST_F(Vibration, TheFadingRumbleScalesItsLevelWhenEverythingIsReady) {
    struct rumble_case {
        const char* what;
        uint32_t player, level, scale, switch_word, state, actuators;
        int large; // -1: unchanged and nothing installed
    };
    // The result is (level x scale) >> 8. Level 1 is raised to 96, so scale 64 gives (96 x 64) >>
    // 8 = 24, while level 100 gives 6400 >> 8 = 25. Scales 11 to 63 count as 64, and the largest
    // pair gives 65025 >> 8 = 254.
    const rumble_case cases[] = {
        {"level 1, scale 200: (96 x 200) >> 8", 0, 1, 200, 1, 6, 1, 75},
        {"scale 11 counts as 64", 1, 1, 11, 1, 6, 1, 24},
        {"scale 63 counts as 64", 0, 100, 63, 1, 6, 1, 25},
        {"scale 64", 0, 100, 64, 1, 6, 1, 25},
        {"the largest", 0, 255, 255, 1, 6, 1, 254},
        {"only the low bytes count", 1, 0x1FF, 0x2FF, 7, 6, 1, 254},
        {"scale 10 does nothing", 0, 200, 10, 1, 6, 1, -1},
        {"level 0 does nothing", 0, 0x100, 200, 1, 6, 1, -1},
        {"vibration switched off", 1, 200, 200, 0, 6, 1, -1},
        {"the port not settled", 0, 200, 200, 1, 4, 1, -1},
        {"no actuators", 1, 200, 200, 1, 6, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SW(map(c.player) + 112, c.switch_word);
        driver.state[c.player] = c.state;
        driver.actuators[c.player] = c.actuators;
        // Nonzero markers show an unwanted write to either motor, and 9 is the result of none of
        // the cases.
        SB(record(c.player) + 24, 1);
        SB(record(c.player) + 25, 9);
        // The player is passed with a high bit set, so the routine must mask it to a byte. It
        // returns 1 even when it does nothing.
        EXPECT_EQ(call(RUMBLE, c.player | 0x200, c.level, c.scale), 1u);
        EXPECT_EQ(small_motor(c.player), 1) << "the small motor is left alone";
        if (c.large < 0) {
            EXPECT_EQ(large_motor(c.player), 9);
            EXPECT_TRUE(data_calls().empty());
        } else {
            EXPECT_EQ(large_motor(c.player), c.large);
            EXPECT_EQ(data_calls(), install_of(c.player));
            EXPECT_EQ(mapping_calls(), mapping_of(c.player));
        }
    }
}

TEST_F(Vibration, TheImpactPulseGivesTwoAndAHalfTimesTheStrength) {
    struct pulse_case {
        uint32_t strength;
        int large;
        uint8_t small;
    };
    // Strength 2 gives nothing, though the zeros are still installed. From 3 up the large motor
    // gets at least 100: 39 would give 97 and is raised, 41 gives 102 with the half dropped, and
    // 102 reaches 255, where it stays. The small motor joins in at 110.
    const pulse_case cases[] = {{2, 0, 0},      {3, 100, 0},    {39, 100, 0},    {40, 100, 0}, {41, 102, 0},
                                {101, 252, 0},  {102, 255, 0},  {109, 255, 0},   {110, 255, 1}, {255, 255, 1},
                                {0x100 | 40, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        SetUp();
        SW(FRAME_CLOCK, 4242);
        EXPECT_EQ(call(PULSE, 1, c.strength), 1u);
        EXPECT_EQ(large_motor(1), c.large);
        EXPECT_EQ(small_motor(1), c.small);
        EXPECT_EQ(LW(MOTOR_START + 4), c.small ? 4242u : 0u) << "the small motor's start time";
        EXPECT_EQ(data_calls(), install_of(1));
    }
    SetUp();
    SW(map(0) + 112, 0);
    SB(record(0) + 25, 9);
    EXPECT_EQ(call(PULSE, 0, 200), 1u);
    EXPECT_EQ(large_motor(0), 9) << "switched off";
    // The actuators go and the switch comes back on, so that this second call can be stopped only
    // by the missing actuators.
    driver.actuators[0] = 0;
    SW(map(0) + 112, 1);
    EXPECT_EQ(call(PULSE, 0, 200), 1u);
    EXPECT_EQ(large_motor(0), 9) << "no actuators";
    EXPECT_TRUE(data_calls().empty());
}

TEST_F(Vibration, TheTimersFadeTheLargeMotorAndStopTheSmallOne) {
    struct timer_case {
        const char* what;
        uint32_t dt, setting, switch_word, large_before, small_before, started, now;
        uint8_t large_after, small_after;
    };
    // The loss is dt / 8 rounded down: 17 ms takes 2 levels, and 40 ms takes 5, which from 3 ends
    // at 0. A 5000 ms frame would take 625 but is held to 125, leaving 130. In the wrap case the
    // unsigned difference 0x10 - 0xFFFFFF00 is 272 ms, so the small motor keeps running.
    const timer_case cases[] = {
        {"one level per 8 ms", 17, 1, 1, 255, 0, 0, 0, 253, 0},
        {"under 8 ms: nothing", 7, 1, 1, 255, 0, 0, 0, 255, 0},
        {"at most 125 a frame", 5000, 1, 1, 255, 0, 0, 0, 130, 0},
        {"not below 0", 40, 1, 1, 3, 0, 0, 0, 0, 0},
        {"setting 3 stops it", 17, 3, 1, 255, 0, 0, 0, 0, 0},
        {"setting 0 stops it", 17, 0, 1, 255, 0, 0, 0, 0, 0},
        {"setting 2 stops it", 17, 2, 1, 255, 0, 0, 0, 0, 0},
        {"switched off: nothing moves", 17, 0, 0, 255, 1, 0, 10000, 255, 1},
        {"the small motor runs 499 ms", 17, 1, 1, 0, 1, 1000, 1499, 0, 1},
        {"and stops after 500", 17, 1, 1, 0, 1, 1000, 1500, 0, 0},
        {"the setting stops the small motor", 17, 2, 1, 0, 1, 1000, 1001, 0, 0},
        {"the clock wraps", 17, 1, 1, 0, 1, 0xFFFFFF00u, 0x10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        game_setting = c.setting;
        SW(map(1) + 112, c.switch_word);
        SB(record(1) + 25, c.large_before);
        SB(record(1) + 24, c.small_before);
        SW(MOTOR_START + 4, c.started);
        SW(FRAME_CLOCK, c.now);
        call(VIBRATION_TIMERS, 1, c.dt);
        EXPECT_EQ(large_motor(1), c.large_after);
        EXPECT_EQ(small_motor(1), c.small_after);
    }
}

TEST_F(Vibration, AFullRumbleFadesOutInOneHundredAndTwentyEightFrames) {
    SB(record(0) + 25, 255);
    for (int frame = 1; frame <= 128; frame++) {
        // Both 17 and 16 ms take 2 levels, and the odd millisecond is not carried over to the next
        // frame. After 127 frames the level is 1, and the last step stops at 0 instead of
        // wrapping.
        call(VIBRATION_TIMERS, 0, frame % 2 ? 17 : 16);
        EXPECT_EQ(large_motor(0), frame == 128 ? 0 : 255 - 2 * frame) << "frame " << frame;
    }
    EXPECT_EQ(setting_reads, 3 * 128) << "the setting is read afresh for each of its three values";
}

TEST_F(Vibration, TheTestRunsHalfASecondWhateverTheSwitch) {
    SW(map(1) + 112, 0);
    SW(FRAME_CLOCK, 1000);
    // The first call starts the test and answers 0. The caller repeats the call with the clock
    // moving on until it answers 1.
    EXPECT_EQ(call(VIBRATION_TEST, 1), 0u);
    EXPECT_EQ(LBU(TEST_RUNNING), 1u);
    EXPECT_EQ(large_motor(1), 255);
    EXPECT_EQ(small_motor(1), 1);
    EXPECT_EQ(LW(TEST_START), 1000u);
    EXPECT_EQ(data_calls(), install_of(1));
    // 1500 is exactly 500 ms after the start and must still count as running. Each call also notes
    // the clock in TEST_CHECKED.
    for (uint32_t now : {1100u, 1500u}) {
        SW(FRAME_CLOCK, now);
        EXPECT_EQ(call(VIBRATION_TEST, 1), 0u);
        EXPECT_EQ(LW(TEST_CHECKED), now);
        EXPECT_EQ(large_motor(1), 255);
    }
    SW(FRAME_CLOCK, 1501);
    EXPECT_EQ(call(VIBRATION_TEST, 1), 1u) << "more than 500 ms after the start";
    EXPECT_EQ(large_motor(1), 0);
    EXPECT_EQ(small_motor(1), 0);
    EXPECT_EQ(LBU(TEST_RUNNING), 0u);

    // Without a ready controller the test still runs, timed from the previous start.
    driver.state[0] = 1;
    SW(FRAME_CLOCK, 1200);
    EXPECT_EQ(call(VIBRATION_TEST, 0), 0u);
    EXPECT_EQ(large_motor(0), 0);
    EXPECT_EQ(LW(TEST_START), 1000u);
    SW(FRAME_CLOCK, 1500);
    EXPECT_EQ(call(VIBRATION_TEST, 0), 0u);
    // The start is still 1000, so this test ends 301 ms after its own first call at 1200.
    SW(FRAME_CLOCK, 1501);
    EXPECT_EQ(call(VIBRATION_TEST, 0), 1u);
}

TEST_F(Vibration, PresenceAnswersForTwoMoreQueriesAfterTheActuatorsGo) {
    const uint32_t answers[] = {1, 1, 0, 0, 0, 1, 0};
    // Back for one query only, the actuators' loss shows at once.
    const uint32_t expect[] = {1, 1, 1, 1, 0, 1, 0};
    // With both history bytes at 0, the first query's 1 can come only from the driver's answer.
    SB(PRESENCE_PREVIOUS + 1, 0);
    SB(PRESENCE_CURRENT + 1, 0);
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; i++) {
        driver.actuators[1] = answers[i];
        EXPECT_EQ(call(PRESENCE, 1), expect[i]) << "query " << i;
        EXPECT_EQ(args_of(PORT_INFO).back().a0, 0x10u);
    }
    EXPECT_EQ(LBU(PRESENCE_CURRENT + 1), 1u);
    EXPECT_EQ(LBU(PRESENCE_PREVIOUS + 1), 0u);
    EXPECT_EQ(LBU(PRESENCE_CURRENT), 0u) << "player 0's bytes are its own";
}

TEST_F(Vibration, TheSwitchLivesInThePlayersOwnMap) {
    // The bytes at SELECT are planted crosswise, 1 for player 0 and 0 for player 1. The write must
    // still land in player 1's own map.
    SB(SELECT, 1);
    SB(SELECT + 1, 0);
    // The registers are set by hand because their values after the call are checked too: both
    // arguments come back cut to their low byte.
    R[4] = 0x301;
    R[5] = 0x1AB;
    EXPECT_EQ(sandbox_call(SWITCH_WRITE), map(1));
    EXPECT_EQ(R[4], 1u);
    EXPECT_EQ(R[5], 0xABu);
    EXPECT_EQ(R[3], MAPS);
    EXPECT_EQ(LW(map(1) + 112), 0xABu) << "a word store of the low byte";
    SW(map(0) + 112, 0x1200);
    R[4] = 0;
    EXPECT_EQ(sandbox_call(SWITCH_READ), 0u) << "the low byte only";
    EXPECT_EQ(R[3], MAPS);
    EXPECT_EQ(call(SWITCH_READ, 1), 0xABu);
    call(TIMERS_SWITCH, 0x101);
    EXPECT_EQ(LBU(TIMERS_OFF), 1u);
    call(TIMERS_SWITCH, 0x100);
    EXPECT_EQ(LBU(TIMERS_OFF), 0u);
}

TEST_F(Vibration, ThePauseSilencesEveryMotorAndSendsTheMappingAgainUntilTaken) {
    SW(map(0) + 112, 0);
    for (uint32_t p = 0; p < 2; p++) {
        SB(record(p) + 24, 1);
        SB(record(p) + 25, 100 + p);
    }
    // Two refusals and then an acceptance make three requests with two gaps between them, hence
    // the 12 blanks counted below.
    driver.mapping[0] = {0, 0, 1};
    // Player 1's level is still saved and the motor bytes still cleared without a controller; only
    // the install is left out.
    unplug(1);
    call(PAUSE_STOP);
    EXPECT_EQ(LBU(PAUSE_LEVELS), 100u);
    EXPECT_EQ(LBU(PAUSE_LEVELS + 1), 101u);
    for (uint32_t p = 0; p < 2; p++) {
        EXPECT_EQ(large_motor(p), 0);
        EXPECT_EQ(small_motor(p), 0);
    }
    EXPECT_EQ(data_calls(), install_of(0)) << "the switches are not consulted; port 1 has no controller";
    EXPECT_EQ(mapping_calls().size(), 3u);
    EXPECT_EQ(sandbox_fake_calls(VBLANK_WAIT).size(), 12u) << "six vertical blanks between tries";
    for (const auto& w : args_of(VBLANK_WAIT)) EXPECT_EQ(w.a0, 0u);
}

// The console routine retries without a bound; a port that never takes the mapping is left
// after ten tries, with a log line, and the pause goes on.
TEST_F(Vibration, ThePauseGivesUpOnAControllerThatNeverTakesTheMapping) {
    // A single 0 repeats for as long as it is asked, so only the routine's own bound can end the
    // tries.
    driver.mapping[1] = {0};
    ::testing::internal::CaptureStderr();
    call(PAUSE_STOP);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver.mapping_asked[0], 1u);
    EXPECT_EQ(driver.mapping_asked[1], 10u);
    // Ten tries have nine gaps, so no blanks are waited for after the last refusal.
    EXPECT_EQ(sandbox_fake_calls(VBLANK_WAIT).size(), 9u * 6u);
    EXPECT_NE(log.find("input: the controller in port 2 takes no vibration after 10 tries"), std::string::npos) << log;
}

TEST_F(Vibration, ThePauseEndBringsBackOrForgetsTheLevelsByTheResult) {
    struct end_case {
        int32_t result;
        bool restores, forgets;
    };
    // Results 0 and 1 bring the saved levels back, 2 and 3 clear them, and the values on either
    // side, -1 and 4, change nothing.
    for (const end_case c : {end_case{-1, false, false}, {0, true, false}, {1, true, false}, {2, false, true},
                             {3, false, true}, {4, false, false}}) {
        SCOPED_TRACE(c.result);
        SetUp();
        SB(PAUSE_LEVELS, 80);
        SB(PAUSE_LEVELS + 1, 90);
        // Port 1 is not ready, so its level must return to the record without being sent. Port 0
        // refuses the mapping, which shows that the pause end, unlike the pause stop, does not
        // retry.
        driver.state[1] = 2;
        driver.mapping[0] = {0};
        call(PAUSE_END, (uint32_t)c.result);
        EXPECT_EQ(large_motor(0), c.restores ? 80 : 0);
        EXPECT_EQ(large_motor(1), c.restores ? 90 : 0);
        EXPECT_EQ(small_motor(0), 0);
        // Restoring leaves the saved levels in place; only the forgetting results zero them.
        EXPECT_EQ(LBU(PAUSE_LEVELS), c.forgets ? 0u : 80u);
        EXPECT_EQ(LBU(PAUSE_LEVELS + 1), c.forgets ? 0u : 90u);
        if (c.restores) {
            EXPECT_EQ(data_calls(), install_of(0)) << "port 1 is not ready";
            EXPECT_EQ(mapping_calls(), mapping_of(0)) << "the mapping goes once, refused or not";
        } else {
            EXPECT_TRUE(data_calls().empty());
        }
    }
}

} // namespace
