// The two race voices: the set-up on two different emitters (mended), the play that takes the
// older voice not held, its calls and the volume scale, silencing, the stop that ends a held
// sound (mended), the position hand-over (mended), the release, and indexes out of the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

uint32_t race_clock;

class AudioRaceVoices : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        plant_audio_texts();
        race_clock = 0;
        sandbox_fake(RACE_CLOCK, [](const sandbox_args&) { R[2] = race_clock; });
        for (uint32_t i = 0; i < 12; i++) SH(emitter(i), 0xFFFF);
        log_fake(EMITTER_SILENCE, "silence", 1, [](const sandbox_args&) { return 1u; });
        log_fake(EMITTER_PLACE, "place", 5, [](const sandbox_args&) { return 1u; });
        log_fake(EMITTER_LEVEL, "level", 2, [](const sandbox_args&) { return 1u; });
        log_fake(EMITTER_START, "start", 4, [](const sandbox_args&) { return 1u; });
        log_fake(EMITTER_STOP, "stop", 1);
        guest_write(RACE_VOICES, std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}.data(), 16);
    }
    uint32_t play(uint32_t clock, uint32_t kind, uint32_t volume, uint32_t held) {
        race_clock = clock;
        audio_log().clear();
        return acall(VOICE_PLAY, {10, 20, 30, 40, kind | 0x100, volume | 0x200, held | 0x300});
    }
};

TEST_F(AudioRaceVoices, SetUpClaimsTwoDifferentEmitters) {
    SH(emitter(0), 4); // a sound source holds emitter 0
    SB(RACE_VOICES + 1, 1);
    SW(RACE_VOICES + 4, 99);
    sandbox_call(VOICES_SETUP);
    EXPECT_EQ(guest_read(RACE_VOICES, 16), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}))
        << "emitters 1 and 2, the table cleared";
    EXPECT_EQ(LHU(emitter(1)), 0xFFFFu) << "the first voice's emitter is free again";
    // With one emitter left the second voice finds none.
    for (uint32_t i = 0; i < 11; i++) SH(emitter(i), 4);
    kernel_console().clear();
    sandbox_call(VOICES_SETUP);
    EXPECT_EQ(LBU(RACE_VOICES), 11u);
    EXPECT_EQ(LBU(RACE_VOICES + 8), 255u);
    EXPECT_EQ(kernel_console(), "no free emitter\n");
    EXPECT_EQ(LHU(emitter(11)), 0xFFFFu);
}

TEST_F(AudioRaceVoices, PlayTakesTheOlderVoiceNotHeld) {
    struct play_case {
        uint32_t clock, held, want;
    };
    // Fresh table (both started at 0): 500 takes 0, 520 takes 1, 530 steals 0 (500 is older),
    // another at 530 takes 1 (520), and at 531 the lower of two equal starts.
    const play_case sequence[] = {{500, 0, 0}, {520, 0, 1}, {530, 0, 0}, {530, 0, 1}, {531, 0, 0}};
    for (const auto& p : sequence) EXPECT_EQ(play(p.clock, 5, 255, p.held), p.want) << p.clock;
    // Both started at 700: 700 finds nothing, 701 steals the lower.
    SW(RACE_VOICES + 4, 700);
    SW(RACE_VOICES + 12, 700);
    EXPECT_EQ(play(700, 5, 255, 0), 255u);
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(play(701, 5, 255, 0), 0u);
    // Entry 0 held: every play goes to entry 1; both held: nothing.
    EXPECT_EQ(play(800, 5, 255, 1), 1u) << "entry 1's 700 is older than entry 0's 701";
    EXPECT_EQ(LBU(RACE_VOICES + 9), 1u);
    SB(RACE_VOICES + 9, 0);
    SB(RACE_VOICES + 1, 1);
    EXPECT_EQ(play(900, 5, 255, 0), 1u);
    EXPECT_EQ(play(901, 5, 255, 0), 1u);
    EXPECT_EQ(play(950, 5, 255, 1), 1u);
    EXPECT_EQ(play(2000, 5, 255, 0), 255u) << "both held";
}

TEST_F(AudioRaceVoices, PlaySilencesMovesScalesAndStartsTheEmitter) {
    for (const auto& v : std::vector<std::pair<uint32_t, uint32_t>>{{255, 4096}, {128, 2056}, {1, 16}, {0, 0}}) {
        SW(RACE_VOICES + 4, 0);
        SW(RACE_VOICES + 12, 0);
        EXPECT_EQ(play(1000, 12, v.first, 0), 0u);
        EXPECT_EQ(audio_log(), (std::vector<std::string>{"silence(3)", "place(3,10,20,30,40)",
                                                         logged("level", {3, (int32_t)v.second}), "start(3,12,1,0)"}));
        EXPECT_EQ(LW(RACE_VOICES + 4), 1000u);
    }
    // While the race clock reads 0 nothing can be started.
    SW(RACE_VOICES + 4, 0);
    EXPECT_EQ(play(0, 12, 255, 0), 255u);
    // Silenced: nothing, even with both free.
    SB(SILENCED, 1);
    EXPECT_EQ(play(5000, 12, 255, 0), 255u);
    EXPECT_TRUE(audio_log().empty());
}

TEST_F(AudioRaceVoices, StopEndsAHeldSoundAndFreesTheVoice) {
    SB(RACE_VOICES + 9, 1);
    SW(RACE_VOICES + 12, 300);
    audio_log().clear();
    acall(VOICE_STOP, {0x101});
    EXPECT_EQ(audio_log_text(), "silence(7)\nstop(7)\n") << "a held sound's voice is ended, not only silenced";
    EXPECT_EQ(LBU(RACE_VOICES + 9), 0u);
    EXPECT_EQ(LW(RACE_VOICES + 12), 0u);
    SW(RACE_VOICES + 4, 300);
    audio_log().clear();
    acall(VOICE_STOP, {0});
    EXPECT_EQ(audio_log_text(), "silence(3)\n") << "a one-shot is only silenced";
    EXPECT_EQ(play(400, 5, 255, 0), 0u) << "the stopped voice is the first candidate";
    // Out of the table.
    std::vector<uint8_t> after = guest_read(RACE_VOICES, 32);
    audio_log().clear();
    acall(VOICE_STOP, {255});
    acall(VOICE_STOP, {2});
    acall(VOICE_HANDOVER, {255, 1, 2, 3, 4});
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(guest_read(RACE_VOICES, 32), after);
}

TEST_F(AudioRaceVoices, HandOverMovesTheVoicesEmitter) {
    acall(VOICE_HANDOVER, {1, 100, 200, 300, 400});
    EXPECT_EQ(audio_log_text(), "place(7,100,200,300,400)\n");
}

TEST_F(AudioRaceVoices, ReleaseSilencesAndStopsBothEmittersAndClearsTheTable) {
    SB(RACE_VOICES + 1, 1);
    SW(RACE_VOICES + 12, 5);
    sandbox_call(VOICES_RELEASE);
    EXPECT_EQ(audio_log_text(), "silence(3)\nstop(3)\nsilence(7)\nstop(7)\n");
    EXPECT_EQ(guest_read(RACE_VOICES, 16), std::vector<uint8_t>(16, 0));
}

} // namespace
