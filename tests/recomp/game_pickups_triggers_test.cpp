// The surface trigger table: registration with its voice slots (no voice in a fresh slot),
// the stop of a trigger's held sounds by the flag rules through the real race voice stop, and
// through the real track animation tick at a run's end, the release, and a count of 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"

using namespace pickups_test;
using game_system::call;

namespace {

// Where plant() writes the trigger records, 12 bytes each.
constexpr uint32_t TABLE = 0x80108000u;
constexpr uint32_t ANIM_COUNT = 0x800D0FF8u, ANIM_ARRAY = 0x800D0FFCu, ANIM_LAST_TICK = 0x800D1000u;
constexpr uint32_t ANIM_TICK = 0x8007F17Cu;

// Passes each stop on to the real routine and notes its voice number in call order, so a test can
// check both which voices stopped and in what order.
class Triggers : public PickupsTest {
protected:
    std::vector<uint32_t> stopped; // race voices stopped
    void SetUp() override {
        start();
        // 0x2 selects part A, 0x4 part B, and 0x10 marks their sounds as held, so these four
        // triggers each have two sounds to stop.
        for (uint32_t t = 0; t < 4; t++) plant(t, 0x2 | 0x4 | 0x10);
        void (*real)(void) = *psx_slot(RACE_SOUND_STOP);
        sandbox_fake(RACE_SOUND_STOP, [this, real](const sandbox_args& a) {
            stopped.push_back(a.a[0]);
            R[4] = a.a[0];
            real();
        });
    }
    // Clears the record, then sets the flags and two halfwords that differ from trigger to
    // trigger: 3 to 6 at +2 and 9 to 12 at +4 for triggers 0 to 3.
    void plant(uint32_t t, uint16_t flags) {
        uint32_t r = TABLE + 12 * t;
        for (uint32_t i = 0; i < 12; i++) SB(r + i, 0);
        SH(r, flags);
        SH(r + 2, 3 + t);
        SH(r + 4, 9 + t);
    }
    // Two bytes per trigger, part A then part B, so trigger 3's part B is byte 7. The base is read
    // anew at each call and is valid only after a registration has set it.
    uint32_t slot(uint32_t t, uint32_t part) { return LW(VOICE_SLOTS) + 2 * t + part; }
};

// An empty slot holds 255 because 0 is the number of a real race voice.
TEST_F(Triggers, RegistrationGivesEveryTriggerTwoSlotsWithoutAVoice) {
    call(TRIGGERS_REGISTER, 4, TABLE);
    EXPECT_EQ(LW(TRIGGER_COUNT), 4u);
    EXPECT_EQ(LW(TRIGGERS), TABLE);
    ASSERT_NE(LW(VOICE_SLOTS), 0u);
    for (uint32_t t = 0; t < 4; t++)
        for (uint32_t part = 0; part < 2; part++) EXPECT_EQ(LBU(slot(t, part)), 255u) << t << " " << part;
    // An animation that ends before its trigger ever held a sound stops nothing (the console's
    // zero-filled slots stopped race voice 0).
    call(TRIGGER_STOP, 2);
    EXPECT_TRUE(stopped.empty());
}

TEST_F(Triggers, TheStopFollowsTheFlagsAndSkipsEmptySlots) {
    struct stop_case {
        const char* what;
        uint16_t flags;
        uint8_t a, b;
        std::vector<uint32_t> stopped;
    };
    // The expected voices are in the order of the stops, part A before part B: the last case has
    // voice 1 in A and 0 in B, which gives 1, 0.
    const stop_case cases[] = {
        {"held parts A and B", 0x2 | 0x4 | 0x10, 0, 1, {0, 1}},
        {"part A alone", 0x2 | 0x10, 1, 0, {1}},
        {"no held sounds", 0x2 | 0x4, 0, 1, {}},
        {"part B is looked at only with part A", 0x4 | 0x10, 0, 1, {}},
        {"A without a voice, B with one", 0x2 | 0x4 | 0x10, 255, 1, {1}},
        {"A with a voice, B without", 0x2 | 0x4 | 0x10, 0, 255, {0}},
        {"a switched-off trigger still stops its sounds", 0x1 | 0x2 | 0x10, 1, 1, {1}},
        {"the one-shot bits do not matter here", 0x2 | 0x4 | 0x8 | 0x10 | 0x20, 1, 0, {1, 0}},
    };
    call(TRIGGERS_REGISTER, 4, TABLE);
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changes the flags after registration. This works because the table is used where it
        // lies, so the stop sees the new flags.
        plant(1, c.flags);
        SB(slot(1, 0), c.a);
        SB(slot(1, 1), c.b);
        stopped.clear();
        call(TRIGGER_STOP, 1);
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_EQ(LBU(slot(1, 0)), c.a) << "the slots keep their bytes";
        EXPECT_EQ(LBU(slot(1, 1)), c.b);
    }
    stopped.clear();
    // Four triggers have the indices 0 to 3, so 4 is the first one past the end.
    call(TRIGGER_STOP, 4);
    call(TRIGGER_STOP, 0xFFFF);
    EXPECT_TRUE(stopped.empty()) << "a trigger the table does not have";
}

TEST_F(Triggers, ARunsEndInTheAnimationTickStopsItsTriggersHeldSounds) {
    call(TRIGGERS_REGISTER, 4, TABLE);
    SB(slot(3, 0), 1); // the voices the contact reader kept for trigger 3's held sounds
    SB(slot(3, 1), 0);
    // Sets voice 1's held mark beforehand; without it, the check that the real stop clears the
    // mark would prove nothing.
    SB(RACE_VOICES + 1, 1);
    // An animation driven by triggers, in a run that trigger 3 started, 10 ms before its end.
    uint32_t anim = 0x80109000u;
    for (uint32_t i = 0; i < 116; i++) SB(anim + i, 0);
    SB(anim + 20, 1);
    SW(anim + 24, 10);
    SW(anim + 28, 3);
    SW(ANIM_ARRAY, anim);
    SW(ANIM_COUNT, 1);
    SW(ANIM_LAST_TICK, 0);
    // At 5 ms, half of the 10 ms are still left and the run goes on; at 25 ms the clock is well
    // past its end.
    set_clock(5);
    call(ANIM_TICK);
    EXPECT_TRUE(stopped.empty()) << "the run goes on";
    set_clock(25);
    call(ANIM_TICK);
    EXPECT_EQ(stopped, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(LBU(RACE_VOICES + 1), 0u) << "the race voice's held mark cleared by the real stop";
}

TEST_F(Triggers, TheReleaseFreesTheSlotsAndForgetsTheTable) {
    call(TRIGGERS_REGISTER, 3, TABLE);
    // The address is read now because the release sets the word to 0.
    uint32_t slots = LW(VOICE_SLOTS);
    call(TRIGGERS_RELEASE);
    EXPECT_EQ(std::count(freed.begin(), freed.end(), slots), 1);
    EXPECT_EQ(LW(VOICE_SLOTS), 0u);
    EXPECT_EQ(LW(TRIGGERS), 0u);
    EXPECT_EQ(LW(TRIGGER_COUNT), 0u);
    EXPECT_TRUE(outstanding().empty());
    freed.clear();
    call(TRIGGERS_RELEASE);
    EXPECT_TRUE(freed.empty()) << "nothing without a table";
}

TEST_F(Triggers, ACountOfZeroRegistersNothing) {
    // Odd values that registration must leave alone. A release that went by the slot pointer
    // without regard to the count would then hand 0x5678 to the heap, and the check on `freed`
    // would catch it.
    SW(TRIGGERS, 0x1234);
    SW(VOICE_SLOTS, 0x5678);
    SW(TRIGGER_COUNT, 9);
    call(TRIGGERS_REGISTER, 0, TABLE);
    EXPECT_EQ(LW(TRIGGER_COUNT), 0u);
    EXPECT_EQ(LW(TRIGGERS), 0x1234u) << "left as they were";
    EXPECT_EQ(LW(VOICE_SLOTS), 0x5678u);
    EXPECT_TRUE(allocated.empty());
    call(TRIGGERS_RELEASE);
    EXPECT_TRUE(freed.empty());
    call(TRIGGER_STOP, 0);
    EXPECT_TRUE(stopped.empty());
}

TEST_F(Triggers, WithoutRoomForTheSlotsTheTriggersAreOff) {
    // Four triggers with two one-byte slots need 8 bytes, so this refuses just the slot block. The
    // count then stays 0, which makes the later stop and release do nothing.
    refuse = [](uint32_t bytes) { return bytes == 8; };
    ::testing::internal::CaptureStderr();
    call(TRIGGERS_REGISTER, 4, TABLE);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("triggers are off"), std::string::npos) << log;
    EXPECT_EQ(LW(TRIGGER_COUNT), 0u);
    call(TRIGGER_STOP, 1);
    EXPECT_TRUE(stopped.empty());
    call(TRIGGERS_RELEASE);
    EXPECT_TRUE(freed.empty());
}

} // namespace
