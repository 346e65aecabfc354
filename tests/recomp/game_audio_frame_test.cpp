// The per-frame pass over the cars' sounds and the emitters: a frame with two cars (car 0 a
// human's) and a held and a plain emitter, flat and 3D, against a call log of volumes,
// re-pitches and engine updates built from the Parts' rules; the cars without a running voice;
// the effect flags of looped sound A for cars 0 and 1 only; online, looped sound B of the
// local car on player car 0's voice; and the tone variant's stop.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

std::set<uint32_t> running; // the voices the polls report busy and alive

std::string vol(int32_t voice, int32_t l, int32_t r) { return logged("volume", {voice, l, r}); }
std::string pitch(int32_t voice, int32_t bank, int32_t program, int32_t value) {
    return logged("pitch", {voice, bank, program, 64, value});
}

class AudioFrame : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        plant_length_table();
        running.clear();
        sandbox_fake(POLL_BY_REF, [](const sandbox_args& a) { R[2] = running.count((uint16_t)LHU(a.a[0])) ? 1 : 0; });
        sandbox_fake(POLL_BY_NUMBER, [](const sandbox_args& a) { R[2] = running.count((uint16_t)a.a[0]) ? 1 : 0; });
        log_fake(ENGINE_UPDATE, "engine", 3);
        log_fake(snd::SET_VOLUMES, "volume", 3);
        log_fake(snd::PITCH_BEND, "pitch", 5);
        SW(EFFECT_VOLUME, 127);
        SB(LOOP_POOL, 2);
        SB(HUMAN_CARS, 1);
        guest_data_plant_values("loop_b_voices", {22, 23});
        SW(EFFECT_TABLE + 4, 9); // the main engine voice's program
        plant_engine_set(3, "ENG", 55, 0, 0);
        // The listener at the origin looking along z, moving.
        guest_write_words(LISTENER, {0, 0, 0, 0, 20000, 0, 3000, 0, 0, 0, 4096, 0, 0, 4096, 0, 0});
        for (uint32_t c = 0; c < 6; c++)
            for (uint32_t f = 72; f <= 82; f += 2) SH(car_record(c) + f, 0xFFFF);
        // Car 0, a human's: every sound running.
        uint32_t r0 = car_record(0);
        guest_write_words(r0, {300000, 1000, 900000, 0, 5000, 6000, 7000, 0});
        guest_write_words(r0 + 52, {4096, 2048, 4096, 3000});
        SH(r0 + BANK_FIELD, 4);
        SH(r0 + ENGINE_VOICE, 2);
        SH(r0 + POSITIONAL_VOICE, 12);
        SH(r0 + LOOP_A_VOICE, 20);
        SH(r0 + LOOP_B_VOICE, 22);
        SH(r0 + VARIANT_VOICE, 14);
        SH(r0 + SECOND_VOICE, 15);
        SH(r0 + PITCH_FIELD, 62);
        SH(r0 + SET_FIELD, 3);
        SB(LOOP_A_16, 1);
        // Car 1: its engine only.
        uint32_t r1 = car_record(1);
        guest_write_words(r1, {(uint32_t)-2000000, 0, 100000, 0, 0, 0, 0, 0});
        SH(r1 + BANK_FIELD, 5);
        SH(r1 + ENGINE_VOICE, 1);
        SH(r1 + PITCH_FIELD, 70);
        SH(r1 + SET_FIELD, 3);
        running = {1, 2, 12, 14, 15, 20, 22, 18, 19};
        // Emitters: 0 held on voice 18, 1 plain on voice 19, the others free.
        for (uint32_t i = 0; i < 12; i++) {
            SH(emitter(i), 0xFFFF);
            SB(emitter(i) + 12, 0);
        }
        guest_write_words(emitter(0) + 16, {(uint32_t)-50000, 0, 400000, 0, 4096});
        SH(emitter(0), 18);
        SB(emitter(0) + 12, 1);
        SH(emitter(0) + 4, 0);
        SH(emitter(0) + 6, 68);
        SH(emitter(0) + 8, 3);
        guest_write_words(emitter(1) + 16, {800000, 0, 0, 0, 2048});
        SH(emitter(1), 19);
        SH(emitter(1) + 4, 2);
        SH(emitter(1) + 6, 63);
        SH(emitter(1) + 8, 0);
    }
    void TearDown() override { multiplayer_race_mode = 0; }
    // The attenuation bytes of a position and the Doppler pitch, from the real routines.
    uint32_t att(uint32_t position) { return acall(ATTENUATION, {position}); }
    int32_t bend(uint32_t r) {
        return (int16_t)acall(DOPPLER, {LW(r + 16), LW(r + 20), LW(r + 24), LW(r + 28), LHU(r + PITCH_FIELD)});
    }
    int32_t emitter_bend(uint32_t e) { return (int16_t)acall(DOPPLER, {0, 0, 0, 0, LHU(e + 6)}); }
};

TEST_F(AudioFrame, FlatFrameGivesEveryCarOneLoudnessFromTheEffectVolume) {
    uint32_t a1 = att(emitter(1) + 16);
    int32_t h1 = (int32_t)(a1 >> 8), l1 = (int32_t)(a1 & 0xFF);
    audio_log().clear();
    EXPECT_EQ(sandbox_call(FRAME_FLAT), 1u);
    const int32_t base = 42; // 127 / 3
    std::vector<std::string> want = {
        logged("engine", {0, base, base}),
        vol(12, base, base),                   // positional, level 4096
        vol(20, 21 / 5 / 3, 21 / 5 / 3),        // loop A at 2048 with effect 16: a fifth, then a third
        vol(22, base, base),                   // loop B on player car 0's voice
        vol(14, base, base),                   // tone variant
        vol(15, (base * 3000 >> 12) / 2, (base * 3000 >> 12) / 2),
        logged("engine", {1, base, base}),
        // the held emitter is skipped; the plain one at its level and re-pitched at rest
        vol(19, h1 * 2048 >> 12, l1 * 2048 >> 12),
        pitch(19, 2, 0, emitter_bend(emitter(1)) + 63),
    };
    EXPECT_EQ(audio_log(), want);
}

TEST_F(AudioFrame, ThreeDFrameTakesEachCarsLoudnessFromItsPlaceAndRepitchesTheEngine) {
    uint32_t r0 = car_record(0), r1 = car_record(1);
    uint32_t p0 = att(r0), p1 = att(r1), e0 = att(emitter(0) + 16), e1 = att(emitter(1) + 16);
    int32_t b0 = bend(r0), b1 = bend(r1);
    int32_t A = (int32_t)(2 * (p0 >> 8)) / 5, B = (int32_t)(2 * (p0 & 0xFF)) / 5;
    int32_t A1 = (int32_t)(2 * (p1 >> 8)) / 5, B1 = (int32_t)(2 * (p1 & 0xFF)) / 5;
    ASSERT_NE(A, B) << "the fixture's car 0 is off to one side";
    auto lv = [](int32_t x, int32_t level) { return x * level >> 12; };
    int32_t h0 = (int32_t)(e0 >> 8), l0 = (int32_t)(e0 & 0xFF), h1 = (int32_t)(e1 >> 8), l1 = (int32_t)(e1 & 0xFF);
    audio_log().clear();
    EXPECT_EQ(sandbox_call(FRAME_3D), 1u);
    std::vector<std::string> want = {
        logged("engine", {0, A, B}),
        pitch(2, 4, 9, b0 + 55), // the engine voice field (the second voice) on the main program
        vol(12, A, B),
        vol(20, lv(A, 2048) / 5, lv(B, 2048) / 5), // effect 16: a fifth, nothing more
        vol(22, A, B),
        vol(14, A / 3, B / 3),
        vol(15, lv(A, 3000) / 2, lv(B, 3000) / 2),
        logged("engine", {1, A1, B1}),
        pitch(1, 5, 9, b1 + 55),
        vol(18, lv(3 * h0 / 5, 4096), lv(3 * l0 / 5, 4096)), // the held emitter at three fifths
        pitch(18, 0, 3, emitter_bend(emitter(0)) + 68),
        vol(19, lv(h1, 2048), lv(l1, 2048)),
        pitch(19, 2, 0, emitter_bend(emitter(1)) + 63),
    };
    EXPECT_EQ(audio_log(), want);
}

TEST_F(AudioFrame, ACarWithoutARunningVoiceCostsNoAttenuationIn3D) {
    running = {};
    log_through(ATTENUATION, "att", 1);
    log_through(DOPPLER, "doppler", 5);
    audio_log().clear();
    sandbox_call(FRAME_3D);
    EXPECT_TRUE(audio_log().empty()) << audio_log_text();
    SB(LOOP_POOL, 0);
    running = {19};
    sandbox_call(FRAME_3D);
    EXPECT_EQ(audio_log().size(), 4u) << "no cars, and still the emitters: " << audio_log_text();
}

TEST_F(AudioFrame, LoopAEffectFlagsCountOnlyForCarsZeroAndOne) {
    SB(LOOP_POOL, 3);
    uint32_t r2 = car_record(2);
    SH(r2 + LOOP_A_VOICE, 21);
    SW(r2 + 56, 4096);
    SB(LOOP_A_16 + 2, 1);
    SB(LOOP_A_23 + 2, 1);
    running = {21};
    audio_log().clear();
    sandbox_call(FRAME_FLAT);
    EXPECT_EQ(audio_log().front(), vol(21, 14, 14)) << "car 2: a third, its flags not read";
    audio_log().clear();
    sandbox_call(FRAME_3D);
    uint32_t p = att(r2);
    EXPECT_EQ(audio_log().front(), vol(21, (int32_t)(2 * (p >> 8)) / 5, (int32_t)(2 * (p & 0xFF)) / 5))
        << "car 2 in 3D: no division";
}

TEST_F(AudioFrame, OnlineOnlyTheLocalCarsLoopBSoundsOnPlayerZerosVoice) {
    multiplayer_race_mode = 1;
    set_online_local_player(1);
    uint32_t r1 = car_record(1);
    SH(r1 + LOOP_B_VOICE, 23);
    SW(r1 + 60, 4096);
    running = {22, 23};
    audio_log().clear();
    sandbox_call(FRAME_FLAT);
    EXPECT_EQ(audio_log(), std::vector<std::string>{vol(22, 42, 42)}) << "car 1's loop B on voice 22; car 0's skipped";
}

TEST_F(AudioFrame, ToneVariantStopEndsABusyVoiceOnly) {
    log_fake(snd::KEY_OFF, "key_off", 1);
    SB(PRIORITY + 14, 3);
    running = {};
    EXPECT_EQ(acall(VARIANT_STOP, {0}), 1u);
    EXPECT_EQ(LHU(car_record(0) + VARIANT_VOICE), 14u);
    running = {14};
    EXPECT_EQ(acall(VARIANT_STOP, {0x100}), 1u);
    EXPECT_EQ(audio_log().back(), "key_off(14)");
    EXPECT_EQ(LHU(car_record(0) + VARIANT_VOICE), 0xFFFFu);
    EXPECT_EQ(LBU(PRIORITY + 14), 255u);
    EXPECT_EQ(acall(VARIANT_STOP, {0}), 1u) << "a field of -1 changes nothing";
}

} // namespace
