// The audio service table and the sound system's life on the real sound library: the install
// word for word and the removal, the game's start-up (volumes, the tick on the vertical blank,
// the game's work areas), the shutdown's order, the two main volumes' accessors, the pause
// toggle of the effect voices, and the car-choice screen's set-up and teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

// The table's roles: slot offset and the routine that serves it.
struct slot_case {
    uint32_t offset, routine;
};
// The offsets run from 0 to 172 in steps of 4, so the 44 entries cover the table's 176 bytes
// without a gap. The addresses are written out as numbers so that the install is checked against
// fixed values.
const slot_case slots[] = {
    {0, 0x800157F8u},   {4, 0x80015990u},   {8, 0x80015A68u},   {12, 0x800148D4u},  {16, 0x800149B8u},
    {20, 0x80014A0Cu},  {24, 0x80014A94u},  {28, 0x80017928u},  {32, 0x80015DD8u},  {36, 0x80015E1Cu},
    {40, 0x80015E7Cu},  {44, 0x80015C10u},  {48, 0x80015C68u},  {52, 0x80015D04u},  {56, 0x80015EBCu},
    {60, 0x80016004u},  {64, 0x80015A88u},  {68, 0x80015AB8u},  {72, 0x80016490u},  {76, 0x800167B0u},
    {80, 0x80015B88u},  {84, 0x80016820u},  {88, 0x800169A8u},  {92, 0x80015BCCu},  {96, 0x80016280u},
    {100, 0x80016404u}, {104, 0x80016A18u}, {108, 0x80016C0Cu}, {112, 0x80016078u}, {116, 0x800161F4u},
    {120, 0x80015B44u}, {124, 0x80016C98u}, {128, 0x80016D0Cu}, {132, 0x80016D5Cu}, {136, 0x80016E54u},
    {140, 0x80017208u}, {144, 0x80016E2Cu}, {148, 0x800191B4u}, {152, 0x8001924Cu}, {156, 0x8001957Cu},
    {160, 0x80017268u}, {164, 0x80018118u}, {168, 0x800181ACu}, {172, 0x80019754u},
};

TEST(AudioServiceTable, InstallWritesEverySlotAndRemovalLeavesZeros) {
    audio_reset();
    // Every word starts out non-zero, so a slot the install skipped would still show 0x8005FB6C.
    // The word at +176 is a sentinel just past the last slot; neither the install nor the removal
    // may change it.
    for (uint32_t i = 0; i < 44; i++) SW(AUDIO_TABLE + 4 * i, 0x8005FB6Cu);
    SW(AUDIO_TABLE + 176, 0x12345678u);
    EXPECT_EQ(sandbox_call(INSTALL), 1u);
    // The loop above and the 176-byte comparison below assume 44 slots. If the list and those
    // numbers drift apart, the test stops here.
    ASSERT_EQ(std::size(slots), 44u);
    for (const auto& s : slots) EXPECT_EQ(LW(AUDIO_TABLE + s.offset), s.routine) << "slot +" << s.offset;
    EXPECT_EQ(sandbox_call(REMOVE), AUDIO_TABLE) << "the fill's result, whose low byte 0x54 reads as success";
    EXPECT_EQ(guest_read(AUDIO_TABLE, 176), std::vector<uint8_t>(176, 0));
    EXPECT_EQ(LW(AUDIO_TABLE + 176), 0x12345678u) << "nothing past the table";
}

TEST(AudioServiceTable, StartUpSetsTheVolumesAndRunsTheTickOnTheVerticalBlank) {
    audio_start_library();
    using namespace snd;
    EXPECT_EQ(LW(EFFECT_VOLUME), 127u);
    EXPECT_EQ(LW(ANNOUNCER_VOLUME), 127u);
    EXPECT_EQ(LBU(SOUND_PAUSED), 0u);
    // Both stored volumes are 127, but the getters scale differently: the effect getter stretches
    // 127 to 255, while the announcer getter doubles it to 254.
    EXPECT_EQ(sandbox_call(EFFECT_VOLUME_GET), 255u);
    EXPECT_EQ(sandbox_call(ANNOUNCER_VOLUME_GET), 254u);
    // A volume of 127 becomes 127 * 129 = 16383 = 0x3FFF, the highest fixed level the main volume
    // register takes.
    EXPECT_EQ(spu_register(MAIN_L), 0x3FFFu) << "main volume 127";
    EXPECT_EQ(spu_register(MAIN_R), 0x3FFFu);
    EXPECT_EQ(LW(TICK_CODE), 5u) << "the vertical-blank tick";
    EXPECT_EQ(LBU(TICK_LINE), 0u);
    EXPECT_EQ(LW(ALLOC_TABLE), GAME_ALLOC_TABLE) << "the voice manager in the game's work area";
    EXPECT_EQ(LW(SEQ_SLOTS), GAME_TRACKS);
    EXPECT_EQ(LHU(record(7) + 16), 255u) << "voices at their defaults after the reset";
    // Each voice has 16 bytes of registers with the pitch at +4, so this reads voice 7's pitch.
    // 0x1000 plays a sample at its native 44.1 kHz rate.
    EXPECT_EQ(spu_register(16 * 7 + 4), 0x1000u);
}

// The four routines are replaced by fakes that write to one log, so a single text comparison
// checks their order, their arguments and that each is called once. The library need not be
// started for this.
TEST(AudioServiceTable, ShutdownStopsTheMusicThenTheVoicesTheTickAndTheProcessor) {
    audio_reset();
    log_fake(MUSIC_STOP, "music_stop", 0);
    log_fake(snd::VOICE_RESET, "voice_reset", 1);
    log_fake(snd::TICK_STOP, "tick_stop", 0);
    log_fake(snd::LIBRARY_SHUTDOWN, "shutdown", 0);
    sandbox_call(SOUND_SHUTDOWN);
    EXPECT_EQ(audio_log_text(), "music_stop()\nvoice_reset(0)\ntick_stop()\nshutdown()\n");
}

struct volume_case {
    uint32_t set, stored, read;
};

TEST(AudioServiceTable, EffectVolumeMapsTheByteScaleOnto127) {
    audio_reset();
    // The expected values follow from using only the low byte, scaling by 127/255 on the way in
    // and 255/127 on the way out, and rounding down each time. So 128 stores 16256 / 255 = 63 and
    // reads back 16065 / 127 = 126, while 2 is already lost to 0. 256 has a low byte of 0, and
    // 0x1FF one of 255.
    const volume_case cases[] = {{255, 127, 255}, {128, 63, 126}, {127, 63, 126}, {3, 1, 2},
                                 {2, 0, 0},       {1, 0, 0},      {256, 0, 0},    {0x1FF, 127, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(acall(EFFECT_VOLUME_SET, {c.set}), 0u);
        EXPECT_EQ(LW(EFFECT_VOLUME), c.stored);
        EXPECT_EQ(sandbox_call(EFFECT_VOLUME_GET), c.read);
    }
}

TEST(AudioServiceTable, AnnouncerVolumeHalvesTheByteScale) {
    audio_reset();
    // Setting halves the low byte and reading doubles it, so an odd value loses its last bit: 255
    // stores 127 and reads 254. An even byte such as 100 comes back unchanged.
    const volume_case cases[] = {{255, 127, 254}, {254, 127, 254}, {1, 0, 0}, {256, 0, 0}, {100, 50, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        acall(ANNOUNCER_VOLUME_SET, {c.set});
        EXPECT_EQ(LW(ANNOUNCER_VOLUME), c.stored);
        EXPECT_EQ(sandbox_call(ANNOUNCER_VOLUME_GET), c.read);
    }
}

class AudioPause : public ::testing::Test {
protected:
    void SetUp() override {
        audio_start_library();
        // Every voice gets a known left volume that is not zero, so a voice the pause silenced can
        // be told from one it left alone. Level 100 is held as 100 * 129 = 12900.
        for (uint32_t v = 0; v < 24; v++) acall(snd::SET_VOLUMES, {v, 100, 90});
    }
    uint32_t left(uint32_t v) { return LHU(snd::shadow(v)); }
};

TEST_F(AudioPause, PauseSilencesTheOneShotPoolAndTakesTheReverbOff) {
    // The one-shot pool runs from the voice number stored here up to voice 19, so 12 makes the
    // pause silence voices 12 to 19 and spare 0 to 11 and 20 to 23.
    SB(EFFECT_POOL, 12);
    // The pause clears the depth only while this flag is set; the next test covers the case where
    // it is 0.
    SB(REVERB_ACTIVE, 1);
    acall(snd::REVERB_ON);
    acall(snd::REVERB_DEPTH, {40, 40});
    // The depth has to be non-zero beforehand, or the zero expected after the pause would prove
    // nothing.
    ASSERT_NE(spu_register(snd::DEPTH_L), 0u);
    sandbox_call(PAUSE_TOGGLE);
    EXPECT_EQ(LBU(SOUND_PAUSED), 1u);
    EXPECT_EQ(LBU(REVERB_ACTIVE), 0u);
    EXPECT_EQ(spu_register(snd::DEPTH_L), 0u);
    EXPECT_EQ(spu_register(snd::DEPTH_R), 0u);
    EXPECT_EQ(LW(snd::REVERB_ON_WORD), 0u) << "the reverb is off";
    for (uint32_t v = 0; v < 24; v++) {
        SCOPED_TRACE(v);
        EXPECT_EQ(left(v), v >= 12 && v <= 19 ? 0u : 100u * 129u);
    }
    // The second call resumes: the reverb goes on, the volumes stay as the pause left them.
    sandbox_call(PAUSE_TOGGLE);
    EXPECT_EQ(LBU(SOUND_PAUSED), 0u);
    EXPECT_EQ(LW(snd::REVERB_ON_WORD), 1u);
    EXPECT_EQ(left(12), 0u);
}

TEST_F(AudioPause, BeforeTheFirstRaceEveryPoolVoiceIsSilencedAndTheReverbLeftAlone) {
    acall(snd::REVERB_DEPTH, {40, 40});
    uint32_t depth = spu_register(snd::DEPTH_L);
    sandbox_call(PAUSE_TOGGLE);
    EXPECT_EQ(spu_register(snd::DEPTH_L), depth) << "reverb_active 0: the depth is not touched";
    // EFFECT_POOL is not written in this test, and the range expected is that of a pool starting
    // at voice 0. Voices 20 to 23 lie outside it and keep 12900.
    for (uint32_t v = 0; v < 24; v++) EXPECT_EQ(left(v), v <= 19 ? 0u : 100u * 129u) << v;
    // Resuming switches the reverb on even though it was off before the pause.
    ASSERT_EQ(LW(snd::REVERB_ON_WORD), 0u);
    sandbox_call(PAUSE_TOGGLE);
    EXPECT_EQ(LW(snd::REVERB_ON_WORD), 1u);
}

TEST_F(AudioPause, APoolStartingAbove19SilencesNothing) {
    // Voice 20 is one past the pool's last voice, so the range to silence is empty. The paused
    // flag must still be set, because the next toggle depends on it.
    SB(EFFECT_POOL, 20);
    sandbox_call(PAUSE_TOGGLE);
    for (uint32_t v = 0; v < 24; v++) EXPECT_EQ(left(v), 100u * 129u) << v;
    EXPECT_EQ(LBU(SOUND_PAUSED), 1u);
}

TEST(AudioCarChoice, SetUpGivesVoicesOneTo19TheType2Reverb) {
    audio_start_library();
    SB(PREVIEW_LOADED, 1);
    SB(PREVIEW_LOADED + 1, 1);
    EXPECT_EQ(sandbox_call(CHOICE_SETUP), 1u);
    EXPECT_EQ(LBU(PREVIEW_LOADED), 0u);
    EXPECT_EQ(LBU(PREVIEW_LOADED + 1), 0u);
    EXPECT_EQ(LW(snd::REVERB_MODE), 2u);
    EXPECT_EQ(LW(snd::REVERB_ON_WORD), 1u);
    // Depth 4 on the 0 to 127 scale becomes 4 * 32767 / 127 = 1032 after integer division.
    EXPECT_EQ(spu_register(snd::DEPTH_L), 4u * 0x7FFFu / 127u);
    EXPECT_EQ(spu_register(snd::DEPTH_R), 4u * 0x7FFFu / 127u);
    // The low word holds the flags of voices 0 to 15, and the low byte of the high word those of
    // 16 to 23. Joined, 0x000FFFFE has bits 1 to 19 set.
    uint32_t flags = ((LHU(snd::REVERB_HIGH) & 0xFF) << 16) | LHU(snd::REVERB_LOW);
    EXPECT_EQ(flags, 0x000FFFFEu) << "voice 0, the front-end sample, stays dry";
}

TEST(AudioCarChoice, TeardownClosesBanksZeroAndOneAndOnlyTheLoadedPreviews) {
    struct teardown_case {
        uint8_t loaded0, loaded1;
        const char* closes;
    };
    // Preview flag 0 goes with bank 2 and flag 1 with bank 3. The four rows cover every
    // combination, so closing a preview that was not loaded would show up as an extra log line.
    const teardown_case cases[] = {
        {0, 0, ""}, {1, 0, "library_close(2)\n"}, {0, 1, "library_close(3)\n"},
        {1, 1, "library_close(2)\nlibrary_close(3)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closes);
        // The reset empties the log, so each row is compared with its own calls alone; the fakes
        // are then put in place again.
        audio_reset();
        log_fake(snd::VOICE_RESET, "voice_reset", 1);
        log_fake(snd::REVERB_DEPTH, "depth", 2);
        log_fake(snd::REVERB_OFF, "reverb_off", 0);
        log_fake(BANK_CLOSE_GAME, "bank_close", 1);
        // The game's own close routine and the library's are logged under different names, which
        // lets the test tell that banks 0 and 1 go through the first and the previews through the
        // second.
        log_fake(snd::BANK_CLOSE, "library_close", 1);
        SB(PREVIEW_LOADED, c.loaded0);
        SB(PREVIEW_LOADED + 1, c.loaded1);
        SB(FRONTEND_PLAYING, 1);
        EXPECT_EQ(sandbox_call(CHOICE_TEARDOWN), 1u);
        EXPECT_EQ(audio_log_text(), std::string("voice_reset(0)\ndepth(0,0)\nreverb_off()\nbank_close(0)\nbank_close(1)\n") +
                                        c.closes);
        EXPECT_EQ(LBU(PREVIEW_LOADED), 0u);
        EXPECT_EQ(LBU(PREVIEW_LOADED + 1), 0u);
        EXPECT_EQ(LBU(FRONTEND_PLAYING), 0u);
    }
}

} // namespace
