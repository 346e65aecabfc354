// The tracks' keyframed animations on the real level slots, heap and maths routines, with the
// race clock as a double: the set-up from the level, poses against a slow model of the Part
// (segment, fraction, linear position, rotation about one axis) across the loop's wrap, runs
// of whole segments with their trigger calls, find, mark and release, the mended animations
// without period or keys, a failed allocation; and the surface triggers that start the runs
// and their sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/recomp/game_audio_support.h"

void F_8006a4cc(void); // the surface triggers' follow-up, put back over the tick tests' double

namespace {

using namespace audio_test;

// Namespace scope lets the captureless doubles in SetUp read both words at call time, so a test
// changes the time simply by assigning them. The tick works with their sum: a clock of 10000 with
// a state word of 50 leaves 10050 in ANIM_LAST_TICK.
uint32_t race_clock, race_state_word;

// Keys of the model animation: key j at (1000 j, -500 j, 300), turned 0.3 j radians about z.
level_key model_key(int j) {
    // A unit quaternion holds half the turning angle, so a turn of 0.3 j needs the sine and cosine
    // of 0.15 j. Key 1 becomes qz = 612 and qw = 4050 with 4096 as 1.0.
    double half = 0.15 * j;
    return {1000 * j, -500 * j, 300, 0, 0, (int32_t)std::lround(4096 * std::sin(half)), (int32_t)std::lround(4096 * std::cos(half))};
}
level_animation model_animation(uint32_t period, int keys, uint32_t id) {
    // The 77 is an arbitrary marker for the field that the set-up copies to record offset +8; the
    // id lands at +12.
    level_animation a{period, {}, 77, id};
    for (int j = 0; j < keys; j++) a.keys.push_back(model_key(j));
    return a;
}

// The fixture prepares the doubles but plants no level and runs no set-up, so a test must call
// plant_level and then ANIM_SETUP before it touches a record.
class AudioTrackAnimations : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        install_engine_table();
        audio_heap_reset();
        plant_maths_tables();
        race_clock = 1000;
        race_state_word = 0;
        // The doubles answer through R[2], the register in which the calling routine looks for a
        // result.
        sandbox_fake(RACE_CLOCK, [](const sandbox_args&) { R[2] = race_clock; });
        sandbox_fake(RACE_STATE_WORD, [](const sandbox_args&) { R[2] = race_state_word; });
        log_fake(TRIGGER_STOP, "trigger_stop", 1);
        log_fake(TRIGGER_FOLLOW, "trigger_follow", 1);
    }
    // Records are 116 bytes apart, and the array pointer is read afresh on each call because
    // set-up and release change it. The address is meaningful only between the two.
    uint32_t record(uint32_t i) { return LW(ANIM_ARRAY) + 116 * i; }
    // The clock is set to an absolute value; the time that passes is its distance from
    // ANIM_LAST_TICK. Tests that count milliseconds therefore plant that word first.
    void tick_to(uint32_t clock) {
        race_clock = clock;
        sandbox_call(ANIM_TICK);
    }
    // The pose of animation 0 (N keys of the model over P ms) at loop time t, against its
    // object's transform.
    void expect_pose(uint32_t t, uint32_t period, uint32_t keys) {
        // N keys bound N - 1 segments, so five keys over 4000 ms give segments of 1000 ms.
        uint32_t seg = keys - 1;
        // The caller must pass t below the period, or key k + 1 would lie past the last key. For t
        // = 3999 with five keys, 15996 / 4000 gives k = 3, and the remainder 3996 gives f = 4091.
        uint32_t k = t * seg / period;
        int64_t f = ((int64_t)(t * seg - period * k) * 4096) / period;
        level_key a = model_key((int)k), b = model_key((int)k + 1);
        uint32_t tr = level_transform(0);
        // The model interpolates in floating point while the routine works in integers, so the
        // position may differ by up to two units.
        EXPECT_NEAR((int32_t)LW(tr + 20), a.x + (b.x - a.x) * f / 4096.0, 2.0) << "x";
        EXPECT_NEAR((int32_t)LW(tr + 24), a.y + (b.y - a.y) * f / 4096.0, 2.0) << "y";
        EXPECT_NEAR((int32_t)LW(tr + 28), 300, 2.0);
        double angle = 0.3 * ((double)k + f / 4096.0);
        int32_t c = (int32_t)std::lround(4096 * std::cos(angle)), s = (int32_t)std::lround(4096 * std::sin(angle));
        // The transform holds the transpose of the rotation: row 0 (c, s, 0), row 1 (-s, c, 0).
        const int32_t want[9] = {c, s, 0, -s, c, 0, 0, 0, 4096};
        // Elements are signed halfwords, hence the cast before comparing; without it a negative
        // sine would read as a large positive number. The margin of 48 is a little over one
        // percent of 4096.
        for (uint32_t e = 0; e < 9; e++) EXPECT_NEAR((int16_t)LHU(tr + 2 * e), want[e], 48.0) << "element " << e;
        EXPECT_EQ(LW(record(0) + 32), k) << "the key pair held";
        // The record must hold the loop time already wrapped into the period, not the running
        // total.
        EXPECT_EQ(LW(record(0) + 16), t);
    }
};

TEST_F(AudioTrackAnimations, SetUpBuildsARecordPerLevelAnimation) {
    // The ids 9 and 3 differ from the indices 0 and 1, so a find that returned the id or compared
    // indices would show up below.
    plant_level({}, {model_animation(4000, 5, 9), model_animation(2000, 2, 3)});
    EXPECT_EQ(sandbox_call(ANIM_SETUP), 1u);
    EXPECT_EQ(LW(ANIM_COUNT), 2u);
    ASSERT_NE(LW(ANIM_ARRAY), 0u);
    uint32_t r = record(0);
    EXPECT_EQ(LW(r), 4000u);
    EXPECT_EQ(LW(r + 4), 5u);
    EXPECT_EQ(LW(r + 8), 77u);
    EXPECT_EQ(LW(r + 12), 9u);
    EXPECT_EQ(LW(r + 16), 0u);
    EXPECT_EQ(LBU(r + 20), 0u);
    EXPECT_EQ(LW(r + 32), 0u);
    level_key k1 = model_key(1);
    // The key pair occupies two blocks of 32 bytes at +36 and +68, each with x first, qz at +24
    // and qw at +28. That puts key 1's qz at 68 + 24 = 92.
    EXPECT_EQ(LW(r + 68), (uint32_t)k1.x) << "key 1 in the pair's second half";
    EXPECT_EQ(LW(r + 92), (uint32_t)k1.qz);
    EXPECT_EQ(LW(r + 96), (uint32_t)k1.qw);
    EXPECT_EQ(LW(record(1) + 12), 3u);
    EXPECT_EQ(LW(record(1) + 100), 0u);
    // The position block starts at +100 with x, y, z, so +108 is z, which is 300 in each model
    // key.
    EXPECT_EQ(LW(record(1) + 108), 300u) << "the current position starts at key 0";
    EXPECT_EQ(acall(ANIM_FIND, {3}), 1u);
    EXPECT_EQ(acall(ANIM_FIND, {9}), 0u);
    // A caller cannot tell a missing id from a match on the first record by the answer alone.
    EXPECT_EQ(acall(ANIM_FIND, {44}), 0u) << "no such id: 0, as a match at index 0";
    // Release, then a level without animations.
    sandbox_call(ANIM_RELEASE);
    EXPECT_EQ(LW(ANIM_ARRAY), 0u);
    EXPECT_EQ(LW(ANIM_COUNT), 2u) << "the count stays until the next set-up";
    plant_level({}, {});
    EXPECT_EQ(sandbox_call(ANIM_SETUP), 1u);
    EXPECT_EQ(LW(ANIM_COUNT), 0u);
    EXPECT_EQ(LW(ANIM_ARRAY), 0u);
    tick_to(5000); // nothing to advance
    // With a count of zero even index 0 is out of range, and the mark reports 0.
    EXPECT_EQ(acall(ANIM_MARK, {0}), 0u);
}

TEST_F(AudioTrackAnimations, PosesFollowTheModelAcrossTheLoopWrap) {
    plant_level({}, {model_animation(4000, 5, 0)});
    ASSERT_EQ(sandbox_call(ANIM_SETUP), 1u);
    race_state_word = 50; // added to the clock
    // The last tick must include the state word: 1000 + 50. The first tick at clock 1025 then sees
    // 1075 - 1050 = 25 ms; a plain 1000 here would make it 75.
    SW(ANIM_LAST_TICK, 1050);
    uint32_t time = 0;
    // 360 ticks of 25 ms cover 9000 ms, which crosses the 4000 ms loop twice.
    for (uint32_t clock = 1025; clock <= 1000 + 9000; clock += 25) {
        SCOPED_TRACE(clock);
        tick_to(clock);
        time += 25;
        expect_pose(time % 4000, 4000, 5);
        // One wrong pose usually spoils those after it, so the walk stops at the first failing
        // tick.
        if (HasFailure()) return;
    }
    EXPECT_EQ(LW(ANIM_LAST_TICK), 10050u);
    // The Part's worked points: 999 is key pair 0 at 4091/4096, 1000 pair 1 at 0, 3999 pair 3.
    for (uint32_t t : {999u, 1000u, 3999u, 4000u, 0u, 7999u}) {
        SCOPED_TRACE(t);
        // The loop time is planted and the pose routine called directly, without a tick. The
        // values 4000 and 7999 lie outside the loop and must come back as 0 and 3999, also in the
        // record.
        SW(record(0) + 16, t);
        acall(ANIM_POSE, {0});
        expect_pose(t % 4000, 4000, 5);
    }
    // A tick without time passing changes nothing.
    std::vector<uint8_t> before = guest_read(record(0), 116);
    // The clock is unchanged, so the elapsed time is zero, and the comparison covers all 116 bytes
    // of the record.
    tick_to(race_clock);
    EXPECT_EQ(guest_read(record(0), 116), before);
}

TEST_F(AudioTrackAnimations, RunsAdvanceByWholeSegmentsAndEndWithTheTriggersStop) {
    plant_level({}, {model_animation(4000, 5, 0), model_animation(1000, 3, 1)});
    ASSERT_EQ(sandbox_call(ANIM_SETUP), 1u);
    EXPECT_EQ(acall(ANIM_MARK, {0}), 1u);
    EXPECT_EQ(acall(ANIM_MARK, {1}), 1u);
    EXPECT_EQ(acall(ANIM_MARK, {2}), 0u) << "past the count";
    // Setting the last tick to the present clock makes the next tick worth exactly 100 ms, so an
    // unchanged loop time can only come from the mark.
    SW(ANIM_LAST_TICK, race_clock);
    tick_to(race_clock + 100);
    EXPECT_EQ(LW(record(0) + 16), 0u) << "trigger-driven and idle: no time passes";
    // The arguments are animation, number of segments and trigger. One segment of 4000 / 4 ms
    // leaves 1000 ms at +24, and the trigger number is kept at +28 for the calls made during the
    // run.
    EXPECT_EQ(acall(ANIM_RUN, {0, 1, 7}), 1u);
    EXPECT_EQ(LW(record(0) + 24), 1000u);
    EXPECT_EQ(LW(record(0) + 28), 7u);
    EXPECT_EQ(acall(ANIM_RUN, {0, 1, 8}), 0u) << "a run still goes on";
    EXPECT_EQ(LW(record(0) + 28), 7u);
    // Three keys over 1000 ms make two segments, so a request for ten is cut to the whole period
    // rather than looping five times.
    EXPECT_EQ(acall(ANIM_RUN, {1, 10, 9}), 1u) << "10 segments of 2";
    EXPECT_EQ(LW(record(1) + 24), 1000u) << "the whole period";
    audio_log().clear();
    int ticks = 0;
    // The limit of 100 ticks ends the loop if the remaining time never reaches zero.
    while (LW(record(0) + 24) != 0 && ticks < 100) {
        tick_to(race_clock + 25);
        ticks++;
    }
    // 1000 ms at 25 ms a tick.
    EXPECT_EQ(ticks, 40);
    std::vector<std::string> want;
    // Both runs last 1000 ms and so end on the same tick. Within a tick record 0 is served before
    // record 1, and the final tick calls the stop in place of the follow-up.
    for (int i = 0; i < 40; i++) {
        want.push_back(i == 39 ? "trigger_stop(7)" : "trigger_follow(7)");
        want.push_back(i == 39 ? "trigger_stop(9)" : "trigger_follow(9)");
    }
    EXPECT_EQ(audio_log(), want);
    EXPECT_EQ(LW(record(0) + 16), 1000u) << "one segment of four";
    EXPECT_EQ(LW(record(0) + 32), 1u);
    audio_log().clear();
    tick_to(race_clock + 25);
    EXPECT_TRUE(audio_log().empty()) << "the run has ended";
    EXPECT_EQ(acall(ANIM_RUN, {0, 1, 7}), 1u) << "a new run may start";
    // The current position, four words.
    constexpr uint32_t OUT = 0x80101000u;
    // The second argument is a guest address that receives the 16 bytes from record offset +100.
    acall(ANIM_POSITION, {0, OUT});
    EXPECT_EQ(guest_read(OUT, 16), guest_read(record(0) + 100, 16));
}

TEST_F(AudioTrackAnimations, AnimationsWithoutPeriodOrKeysStayStill) {
    plant_level({}, {model_animation(0, 5, 0), model_animation(4000, 1, 1), model_animation(4000, 2, 2)});
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(sandbox_call(ANIM_SETUP), 1u);
    // The message is written during the set-up, so the capture is collected only after that call.
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("pickups: 2 of 3 level animations have no period or fewer than two keys; they stay still"),
              std::string::npos)
        << log;
    EXPECT_EQ(LW(record(1) + 68), LW(record(1) + 36)) << "a single key stands for both of the pair";
    // A pattern that no pose would produce goes into the nine matrix halfwords, so a write to the
    // transform becomes visible.
    for (uint32_t t = 0; t < 9; t++) SH(level_transform(0) + 2 * t, 0x1234);
    SW(ANIM_LAST_TICK, race_clock);
    tick_to(race_clock + 500);
    EXPECT_EQ(LHU(level_transform(0)), 0x1234u) << "no pose for an animation without period";
    EXPECT_EQ(LW(record(2) + 16), 500u) << "the good one moves";
    // Both are marked first, so the refusals below come from the missing period or keys and not
    // from a missing mark.
    acall(ANIM_MARK, {0});
    acall(ANIM_MARK, {1});
    EXPECT_EQ(acall(ANIM_RUN, {0, 2, 1}), 0u) << "no runs";
    EXPECT_EQ(acall(ANIM_RUN, {1, 2, 1}), 0u);
    EXPECT_EQ(LW(record(1) + 24), 0u);
}

TEST_F(AudioTrackAnimations, WithoutHeapRoomTheSetUpFailsAndNothingRuns) {
    plant_level({}, {model_animation(4000, 5, 0)});
    // The allocation double answers 0, the value the set-up has to treat as no memory.
    sandbox_fake(HEAP_ALLOC, [](const sandbox_args&) { R[2] = 0; });
    EXPECT_EQ(sandbox_call(ANIM_SETUP), 0u);
    EXPECT_EQ(LW(ANIM_ARRAY), 0u);
    EXPECT_EQ(acall(ANIM_MARK, {0}), 0u) << "no records to mark";
    tick_to(9999);
    EXPECT_EQ(acall(ANIM_FIND, {0}), 0u);
}

// ---------------------------------------------------------------------------
// Surface triggers

constexpr uint32_t TRIGGERS = 0x80105000u, STATES = 0x80105100u, ACTOR = 0x80106000u;

// It reuses the base set-up with two marked, idle animations and a table of three triggers. Just
// trigger 1 is filled in, by trigger(), which a test calls before touch().
class AudioSurfaceTriggers : public AudioTrackAnimations {
protected:
    uint32_t play_answer = 1;
    void SetUp() override {
        AudioTrackAnimations::SetUp();
        functable_override(TRIGGER_FOLLOW, F_8006a4cc); // the real routine, not the base's double
        plant_level({}, {model_animation(4000, 5, 0), model_animation(4000, 5, 1)});
        ASSERT_EQ(sandbox_call(ANIM_SETUP), 1u);
        acall(ANIM_MARK, {0});
        acall(ANIM_MARK, {1});
        SW(TRIGGER_COUNT, 3);
        SW(TRIGGER_RECORDS, TRIGGERS);
        SW(TRIGGER_STATES, STATES);
        // Two state bytes per trigger, one for each animation's held sound: trigger 1 owns bytes 2
        // and 3.
        for (uint32_t k = 0; k < 6; k++) SB(STATES + k, 0);
        // Distinct x positions of 111 and 222 reveal in the logged sound calls which animation's
        // object was passed.
        guest_write_words(record(0) + 100, {111, 0, 0, 0});
        guest_write_words(record(1) + 100, {222, 0, 0, 0});
        // The lambda captures the fixture, so a test can change the voice number returned between
        // two contacts.
        log_fake(VOICE_PLAY, "play", 7, [this](const sandbox_args&) { return play_answer; });
        log_fake(ONE_SHOT, "effect", 4);
        log_fake(VOICE_HANDOVER, "handover", 5);
        SW(ACTOR + 4, 1);
    }
    // Trigger 1: animation A 0, B 1, two segments, kinds 5 and 6, volumes 200 and 100.
    void trigger(uint32_t flags) {
        // Records are 12 bytes long, which puts trigger 1 at +12. B's index sits at byte 4, the
        // segment count at byte 6, the kinds at 8 and 9 and the volumes at 10 and 11.
        guest_write(TRIGGERS + 12, std::vector<uint8_t>{(uint8_t)flags, 0, 0, 0, 1, 0, 2, 0, 5, 6, 200, 100}.data(), 12);
    }
    void touch() {
        audio_log().clear();
        // The trigger argument has a bit set above its low halfword and must still reach trigger
        // 1.
        acall(TRIGGER_TOUCH, {0x10001, ACTOR});
    }
    std::string at(uint32_t x) { return std::to_string(x) + ",0,0,0"; }
};

TEST_F(AudioSurfaceTriggers, FlagsChooseTheRunsAndTheirSounds) {
    struct trigger_case {
        const char* what;
        uint32_t flags, actor_flags, play;
        const char* calls;
        uint8_t state_a, state_b;
    };
    // As the rows show, bit 0x01 switches the trigger off, 0x02 starts A, 0x04 adds B, 0x08 asks
    // for a one-shot sound and 0x10 for a held one. The last argument of play is 1 for held, and
    // only then is the returned voice kept in the state byte.
    const trigger_case cases[] = {
        {"off wins", 0x03, 1, 1, "", 0, 0},
        {"B without A", 0x04, 1, 1, "", 0, 0},
        {"A only: effect 27", 0x02, 1, 1, "effect(27,0,4096,4096)\n", 0, 0},
        {"A only, actor flags 0", 0x02, 0, 1, "", 0, 0},
        {"held, no race voice", 0x12, 1, 255, "play(111,0,0,0,5,200,1)\n", 255, 0},
        {"one-shot wins over held", 0x3A, 1, 1, "play(111,0,0,0,5,200,0)\n", 0, 0},
        {"both held", 0x16, 1, 1, "play(111,0,0,0,5,200,1)\nplay(222,0,0,0,6,100,1)\n", 1, 1},
        {"both one-shot: no effect for B", 0x0E, 1, 1, "play(111,0,0,0,5,200,0)\nplay(222,0,0,0,6,100,0)\n", 0, 0},
        {"B alone without sound", 0x06, 0, 1, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A run left over from the previous case would refuse the new one, so the remaining times
        // are cleared along with the state bytes.
        for (uint32_t i = 0; i < 2; i++) SW(record(i) + 24, 0);
        SB(STATES + 2, 0);
        SB(STATES + 3, 0);
        trigger(c.flags);
        SW(ACTOR + 4, c.actor_flags);
        play_answer = c.play;
        touch();
        EXPECT_EQ(audio_log_text(), c.calls);
        EXPECT_EQ(LBU(STATES + 2), c.state_a);
        EXPECT_EQ(LBU(STATES + 3), c.state_b);
        bool runs = (c.flags & 1) == 0 && (c.flags & 2) != 0;
        // No tick runs after the contact, so the full length of 2 * 1000 ms is still there.
        EXPECT_EQ(LW(record(0) + 24), runs ? 2000u : 0u) << "two of four segments";
        EXPECT_EQ(LW(record(1) + 24), runs && (c.flags & 4) ? 2000u : 0u);
    }
}

TEST_F(AudioSurfaceTriggers, ARunningAnimationRefusesAndOnlyTheIdleOneStarts) {
    trigger(0x16);
    SB(STATES + 2, 7);
    // 500 ms left makes A busy, while B stays idle and may start.
    SW(record(0) + 24, 500);
    // Voice 0 is a valid answer, so B's state byte becomes 0 here just as it would be with no
    // sound yet.
    play_answer = 0;
    touch();
    EXPECT_EQ(audio_log_text(), "play(222,0,0,0,6,100,1)\n") << "only B, with its own kind and volume";
    EXPECT_EQ(LBU(STATES + 2), 7u) << "A's state byte keeps its value";
    EXPECT_EQ(LBU(STATES + 3), 0u);
    touch();
    EXPECT_TRUE(audio_log().empty()) << "a second contact during the runs changes nothing";
}

TEST_F(AudioSurfaceTriggers, HeldSoundsFollowTheirObjectsAndTheTickEndsThem) {
    // With both sounds held, A's state byte names voice 0 and B's 255 stands for no voice, so one
    // handover is expected, for voice 0 with A's position.
    trigger(0x16);
    SB(STATES + 2, 0);
    SB(STATES + 3, 255);
    audio_log().clear();
    acall(TRIGGER_FOLLOW, {1});
    EXPECT_EQ(audio_log_text(), "handover(0,111,0,0,0)\n") << "B's 255 has no race voice";
    // The state bytes are unchanged; just the flag byte now asks for a one-shot sound, and that
    // alone must silence the follow-up.
    trigger(0x0A);
    audio_log().clear();
    acall(TRIGGER_FOLLOW, {1});
    EXPECT_TRUE(audio_log().empty()) << "no held sound";
}

TEST_F(AudioSurfaceTriggers, ATriggerPastTheTableIsIgnored) {
    // A fourth record is planted behind the table of three. Its flag byte 0x12 asks for A with a
    // held sound, so reading past the count would leave a trace.
    for (uint32_t k = 0; k < 12; k++) SB(TRIGGERS + 36 + k, 0x12);
    std::vector<uint8_t> states = guest_read(STATES, 16);
    acall(TRIGGER_TOUCH, {3, ACTOR});
    acall(TRIGGER_TOUCH, {0xFFFF, ACTOR});
    acall(TRIGGER_FOLLOW, {3});
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(guest_read(STATES, 16), states);
}

} // namespace
