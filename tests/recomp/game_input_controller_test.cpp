// The controller module's start-up and per-frame input path: the driver started and both
// maps filled, slot +4 with each player's own clock (idle during an online race), one frame
// in its order, the five button flags over synthetic receive buffers (twist controller
// included), the choice of mapping by controller id and the throttle accessor.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/game_input_support.h"

using namespace input_test;

namespace {

// Tests of the start-up, per-frame input, button flags, mapping choice and throttle accessor.
// Neighbouring routines are mostly faked, so each test sees one step alone. The last test runs the
// whole path for real.
class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        // The call log and the online mode are plain C++ variables rather than guest memory, so
        // they are cleared here beside the sandbox.
        call_log.clear();
        multiplayer_race_mode = 0;
    }
    // This also runs after a failed ASSERT has left a test early, so the online mode cannot leak
    // into the next test.
    void TearDown() override { multiplayer_race_mode = 0; }
};

TEST_F(Controller, StartUpStartsTheDriverWaitsFiveBlanksResetsBothRecordsAndFillsBothMaps) {
    std::vector<uint32_t> defaults(29);
    // Every word differs, so a word copied to the wrong index shows up. Word 0, for example, is
    // 0x01010101 ^ 0x00C0FFEE = 0x01C1FEEF.
    for (uint32_t i = 0; i < 29; i++) defaults[i] = 0x01010101u * (i + 1) ^ 0x00C0FFEEu;
    guest_data_plant_values("default_button_map", defaults);
    // The 0xEE filler marks bytes the reset never wrote. The checks on record bytes 0 and 34 below
    // rely on it.
    for (uint32_t i = 0; i < 2 * RECORD_SIZE; i++) SB(RECORDS + i, 0xEE);
    // Starts non-zero, so the 0 expected at the end must have been written by the start-up.
    SB(TIMERS_OFF, 1);
    log_fake(DRIVER_INIT, "driver init");
    log_fake(DRIVER_START, "driver start");
    log_fake(VBLANK_WAIT, "wait");
    call(START_UP);

    EXPECT_EQ(call_log, (std::vector<std::string>{"driver init", "driver start", "wait"}));
    EXPECT_EQ(args_of(DRIVER_INIT)[0].a0, BUFFERS);
    EXPECT_EQ(args_of(DRIVER_INIT)[0].a1, BUFFERS + 34);
    EXPECT_EQ(args_of(VBLANK_WAIT)[0].a0, 5u) << "five vertical blanks since the previous wait";
    for (uint32_t m = 0; m < 2; m++)
        for (uint32_t i = 0; i < 29; i++) EXPECT_EQ(LW(map(m) + 4 * i), defaults[i]) << "map " << m << " word " << i;
    for (uint32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        // 127 is a centred stick. Bytes 0 and 34 are then checked for filler, which catches a
        // reset that strays to the axes or runs one byte past the block.
        for (uint32_t i = 26; i < 34; i++) EXPECT_EQ(LBU(record(p) + i), 127u);
        EXPECT_EQ(small_motor(p), 0);
        EXPECT_EQ(large_motor(p), 0);
        EXPECT_EQ(LBU(RESET_DONE + p), 1u);
        EXPECT_EQ(LBU(record(p) + 0), 0xEEu) << "the axes are left alone";
        EXPECT_EQ(LBU(record(p) + 34), 0xEEu);
    }
    EXPECT_EQ(LBU(TIMERS_OFF), 0u) << "the vibration timers run";
}

// Each player's frame input measures from that player's previous call on the frame clock,
// read through system service slot +184; the first measures from 0.
TEST_F(Controller, SlotFourMeasuresEachPlayersTimeOnTheFrameClock) {
    // With the frame itself faked, only the time measurement and its bookkeeping run.
    sandbox_fake(ONE_FRAME);
    plant_pad(0, {});
    plant_pad(1, {});
    struct step {
        uint32_t a0, now;
        uint8_t status;
        uint32_t player, dt;
    };
    // The rows depend on their order: each dt is now minus the same player's previous now. Player
    // 0 goes 1000, 1017, 1034 and then 5, where 5 - 1034 wraps to 0xFFFFFBFB.
    const step steps[] = {
        {0, 1000, 0x00, 0, 1000},      // the first call after boot: the whole time since boot
        {0x100, 1017, 0x73, 0, 17},    // the player is the low byte
        {1, 1034, 0xFF, 1, 1034},      // player 1 has a clock of its own
        {0, 1034, 0x00, 0, 17},
        {1, 1051, 0x00, 1, 17},
        {0, 5, 0x00, 0, 5u - 1034u},   // the clock words wrap
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.now);
        plant_clock(s.now);
        SB(buffer(s.player), s.status);
        call(FRAME_INPUT, s.a0);
        // An ASSERT, because back() on an empty list below would be undefined.
        ASSERT_FALSE(sandbox_fake_calls(ONE_FRAME).empty());
        // The third field is taken from the recorded call itself, so only the player and the
        // elapsed time are really compared.
        EXPECT_EQ(args_of(ONE_FRAME).back(), (seen{s.player, s.dt, args_of(ONE_FRAME).back().a2}));
        EXPECT_EQ(LW(PREVIOUS_CALL + 4 * s.player), s.now);
        EXPECT_EQ(LBU(LAST_STATUS + s.player), s.status) << "the status byte as this frame saw it";
    }

    // The clock is whatever slot +184 names.
    static uint32_t asked;
    // The counter is static so that the captureless lambda can reach it. It is zeroed here because
    // a static keeps its value if the test is repeated in one process.
    asked = 0;
    functable_add(0x807F0100u, [] { asked++; R[2] = 77777; });
    SW(SYSTEM_SERVICES + 184, 0x807F0100u);
    call(FRAME_INPUT, 1);
    EXPECT_EQ(asked, 1u);
    // Player 1 was last called at 1051, so the time is 76726. Player 0's later call at 5 must not
    // have disturbed that.
    EXPECT_EQ(args_of(ONE_FRAME).back().a1, 77777u - 1051u);
}

TEST_F(Controller, DuringAnOnlineRaceSlotFourTouchesNothing) {
    plant_clock(500);
    sandbox_fake(ONE_FRAME);
    sandbox_fake(CLOCK);
    plant_pad(0, {0x00, 0x41, CROSS});
    unplug(1);
    // A recognisable old time: had the routine run its normal path, it would now hold the planted
    // 500.
    SW(PREVIOUS_CALL, 123);
    SB(LAST_STATUS + 1, 0x00);
    multiplayer_race_mode = 1;
    // Taken after all the planting, so any difference afterwards comes from the calls.
    const std::vector<uint8_t> before = module_state();
    // Each register gets its own value so that any change is seen, temporaries included. Register
    // 0 is left out as it is fixed at zero, and the stack and global pointers get their usable
    // values back just below.
    for (int r = 1; r < 32; r++) R[r] = 0xA5000000u + (uint32_t)r;
    R[29] = SANDBOX_SP;
    R[28] = SANDBOX_GP;
    uint32_t regs[32];
    for (int r = 0; r < 32; r++) regs[r] = R[r];
    for (uint32_t p = 0; p < 2; p++) {
        R[4] = p;
        regs[4] = p;
        psx_call(FRAME_INPUT);
        for (int r = 1; r < 32; r++) EXPECT_EQ(R[r], regs[r]) << "register " << r;
    }
    EXPECT_EQ(module_state(), before);
    EXPECT_TRUE(sandbox_fake_calls(ONE_FRAME).empty());
    EXPECT_TRUE(sandbox_fake_calls(CLOCK).empty()) << "not even the clock is read";
}

TEST_F(Controller, OneFrameRunsTheFlagsTheAxesThenTheTimersUnlessSwitchedOff) {
    log_fake(BUTTON_FLAGS, "flags");
    log_fake(CHOOSE_MAPPING, "axes");
    log_fake(VIBRATION_TIMERS, "timers");
    // Only the low byte of the first argument names the player, so 0x301 must reach all three
    // steps as 1.
    call(ONE_FRAME, 0x301, 25);
    EXPECT_EQ(call_log, (std::vector<std::string>{"flags", "axes", "timers"}));
    EXPECT_EQ(args_of(BUTTON_FLAGS)[0].a0, 1u);
    EXPECT_EQ(args_of(CHOOSE_MAPPING)[0].a0, 1u);
    EXPECT_EQ(args_of(CHOOSE_MAPPING)[0].a1, 25u);
    EXPECT_EQ(args_of(VIBRATION_TIMERS)[0].a0, 1u);
    EXPECT_EQ(args_of(VIBRATION_TIMERS)[0].a1, 25u);

    call_log.clear();
    // The value 2 shows that the switch is not limited to 1.
    SB(TIMERS_OFF, 2);
    call(ONE_FRAME, 0, 17);
    EXPECT_EQ(call_log, (std::vector<std::string>{"flags", "axes"}));
}

// The five flags over synthetic receive buffers, through the map the select byte names.
TEST_F(Controller, ButtonFlagsFollowTheSelectedMapAndTheTwistControllersOwnButtons) {
    struct flag_case {
        const char* what;
        pad_state pad;
        uint8_t select;
        uint32_t extra_mask_9; // 0: the race map's own
        uint8_t expect[5];
    };
    // An expected 7 means the flag was not written, since the flags are seeded with 7. In the last
    // row R1 sets flag 2 directly and flag 3 through map 1, whose mask for flag 3 is the race
    // map's mask for flag 2.
    const flag_case cases[] = {
        {"nothing held", {0x00, 0x41, 0}, 0, 0, {0, 0, 0, 0, 0}},
        {"triangle and R1", {0x00, 0x41, TRIANGLE | R1}, 0, 0, {1, 0, 1, 0, 0}},
        {"circle, L1, L2", {0x00, 0x73, CIRCLE | L1 | L2}, 0, 0, {0, 1, 0, 1, 1}},
        {"first-byte buttons count for nothing", {0x00, 0x41, 0x00FF}, 0, 0, {0, 0, 0, 0, 0}},
        {"a mask bit above bit 7 always matches", {0x00, 0x41, 0}, 0, 0x100, {0, 1, 0, 0, 0}},
        {"select byte 1: map 1 (its masks moved by one flag)", {0x00, 0x41, CIRCLE}, 1, 0, {0, 0, 1, 0, 0}},
        {"twist: analogue button fully in, R1 in", {0x00, 0x23, R1, {128, 128, 128, 0xFF}}, 0, 0, {1, 7, 1, 0, 0}},
        {"twist: analogue button almost in", {0x00, 0x23, L1 | L2, {128, 128, 128, 0xFE}}, 0, 0, {0, 7, 0, 1, 1}},
        {"twist: R1 counts whatever the map says", {0x00, 0x23, R1, {0, 0, 0, 0}}, 1, 0, {0, 7, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, or the select byte and the altered mask of one row would carry over
        // into the next.
        sandbox_reset();
        plant_race_map(0);
        // Map 1: each flag on the next flag's button.
        for (uint32_t k = 8; k < 13; k++) set_mask(1, k, RACE_MAP[k == 8 ? 12 : k - 1]);
        if (c.extra_mask_9) set_mask(0, 9, c.extra_mask_9);
        SB(SELECT, c.select);
        for (uint32_t i = 0; i < 5; i++) SB(record(0) + 16 + i, 7);
        plant_pad(0, c.pad);
        call(BUTTON_FLAGS, 0x200);
        for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(flag(0, i), c.expect[i]) << "flag " << i;
    }
}

TEST_F(Controller, AMissingControllerLeavesTheRecordAsItWas) {
    plant_race_map(0);
    plant_pad(1, {0x00, 0x41, TRIANGLE | CIRCLE});
    call(BUTTON_FLAGS, 1);
    ASSERT_EQ(flag(1, 0), 1);
    ASSERT_EQ(flag(1, 1), 1);
    unplug(1);
    // Read after the unplugging but before the calls, with both flags still set, so the comparison
    // also catches a routine that clears them.
    std::vector<uint8_t> before = guest_read(record(1), RECORD_SIZE);
    call(BUTTON_FLAGS, 1);
    sandbox_fake(DIGITAL_AXES);
    sandbox_fake(ANALOGUE_AXES);
    call(CHOOSE_MAPPING, 1, 17);
    EXPECT_EQ(guest_read(record(1), RECORD_SIZE), before) << "the flags held at the removal stay";
    EXPECT_TRUE(sandbox_fake_calls(DIGITAL_AXES).empty());
    EXPECT_TRUE(sandbox_fake_calls(ANALOGUE_AXES).empty());
}

TEST_F(Controller, TheMappingIsChosenByTheControllerId) {
    struct mapping_case {
        const char* what;
        uint8_t id, reset_done, id_after_digital;
        std::vector<std::string> calls;
        uint32_t analogue_id;
    };
    // The ids 0x73, 0x53 and 0x23 go straight to the analogue step. Others run the digital step
    // first, and the analogue one follows if the id's low digit, its count of data words, is above
    // 1. The joystick row expects no separate reset although its flag is clear, because the
    // analogue routine, faked here, does that itself.
    const mapping_case cases[] = {
        {"digital pad", 0x41, 1, 0x41, {"digital"}, 0},
        {"analogue pad", 0x73, 1, 0x73, {"analogue"}, 0x73},
        {"analogue joystick", 0x53, 0, 0x53, {"analogue"}, 0x53},
        {"twist controller", 0x23, 1, 0x23, {"analogue"}, 0x23},
        {"unknown, one data word", 0x11, 1, 0x11, {"digital"}, 0},
        {"unknown, reset not done", 0x11, 0, 0x11, {"reset", "digital"}, 0},
        {"unknown, more data words", 0x12, 0, 0x12, {"reset", "digital", "analogue"}, 0x12},
        {"the id is read again after the digital step", 0x12, 1, 0x73, {"digital", "analogue"}, 0x73},
        {"and may show one word by then", 0x12, 1, 0x41, {"digital"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox_reset();
        call_log.clear();
        plant_pad(1, {0x00, c.id});
        SB(RESET_DONE + 1, c.reset_done);
        const uint8_t after = c.id_after_digital;
        // The fake swaps the id byte in mid-call, which is how the rows with a changed id show
        // that it is read again.
        sandbox_fake(DIGITAL_AXES, [after](const sandbox_args&) {
            call_log.push_back("digital");
            SB(buffer(1) + 1, after);
        });
        log_fake(ANALOGUE_AXES, "analogue");
        log_fake(ANALOGUE_RESET, "reset");
        call(CHOOSE_MAPPING, 0x101, 33);
        EXPECT_EQ(call_log, c.calls);
        if (!sandbox_fake_calls(DIGITAL_AXES).empty()) {
            EXPECT_EQ(args_of(DIGITAL_AXES)[0].a0, 1u);
            EXPECT_EQ(args_of(DIGITAL_AXES)[0].a1, 33u);
        }
        if (c.analogue_id) {
            EXPECT_EQ(args_of(ANALOGUE_AXES)[0], (seen{1, 33, c.analogue_id}));
        }
        if (!sandbox_fake_calls(ANALOGUE_RESET).empty()) {
            EXPECT_EQ(args_of(ANALOGUE_RESET)[0].a0, 1u);
        }
    }
}

TEST_F(Controller, TheThrottleAccessorSignExtendsTheLevel) {
    // 200 separates a halfword read from a signed byte read, which would give 0xFFFFFFC8.
    set_throttle(1, 200);
    R[4] = 0x701;
    EXPECT_EQ(sandbox_call(THROTTLE), 200u);
    // The registers left behind are checked too: the argument cut to its low byte and the record
    // base in R[3].
    EXPECT_EQ(R[4], 1u);
    EXPECT_EQ(R[3], RECORDS);
    set_throttle(0, -3);
    EXPECT_EQ(call(THROTTLE, 0), 0xFFFFFFFDu);
}

// The whole path of one player on the real routines: the throttle held from rest climbs 7 a
// frame and reaches 255 on the 37th frame; releasing it lets it fall 7 a frame.
TEST_F(Controller, AHeldThrottleReachesFullAfterThirtySevenFramesOfSlotFour) {
    plant_race_map(0);
    SW(map(0) + 112, 0); // vibration off: the timers return at once
    SB(RESET_DONE, 1);
    uint32_t now = 0;
    plant_pad(0, {0x00, 0x41, CROSS});
    for (int frame = 1; frame <= 37; frame++) {
        plant_clock(now += 17);
        call(FRAME_INPUT, 0);
        EXPECT_EQ(axis(0, 1), 255);
        // After 36 frames the level is 252. The next step would make 259, so it stops at 255.
        EXPECT_EQ(throttle(0), frame == 37 ? 255 : 7 * frame) << "frame " << frame;
    }
    plant_pad(0, {0x00, 0x41, 0});
    plant_clock(now += 17);
    call(FRAME_INPUT, 0);
    // One released frame takes the level from 255 to 248, although the axis itself drops to 0 at
    // once.
    EXPECT_EQ(throttle(0), 248);
}

} // namespace
