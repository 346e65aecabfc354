// The listener, the reverb ramp of the game voices and the five placed car sounds: their
// voices, volumes from the attenuation bytes and the level, fine pitch, the effect flags of
// looped sound A, the local-car tests (online too), the tone variant's draws from the cosmetic
// seed in an online race, and the stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/guest/hooks.h"
#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

constexpr uint32_t NONE = 0xFFFFFFFFu;

// The logging fakes capture the fixture and read packed, fine and voice when they are called, so a
// test can change an answer between two calls without installing the fake again.
class AudioPlaced : public ::testing::Test {
protected:
    // Two volumes in one word: the high byte becomes the first volume of a key-on, the low byte
    // the second. 127 and 64 at full level reach a positional key-on halved, as 63 and 32.
    uint32_t packed = 127 << 8 | 64;
    uint32_t fine = 70;
    uint32_t voice = 15;
    std::vector<uint32_t> tag_events;

    void SetUp() override {
        audio_reset();
        // The columns have their own offsets so that a swapped one shows in the log: row 3 is {3,
        // 13, 43, 3}, and its key-on carries 13, then 3, then 43.
        for (uint32_t k = 0; k < 61; k++) guest_write_words(effect(k), {k % 8, 10 + k, 40 + k, k});
        log_fake(ATTENUATION, "att", 1, [this](const sandbox_args&) { return packed; });
        log_fake(DOPPLER, "doppler", 5, [this](const sandbox_args&) { return fine; });
        log_fake(ALLOCATE_VOICE, "allocate", 2, [this](const sandbox_args&) { return voice; });
        log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args& a) { return a.a[0] > 23 ? 0xFFFFu : a.a[0]; });
        log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args& a) { return a.a[0]; });
        // The tag lambda captures nothing and reaches the vector through this static pointer. It
        // is assigned in a separate statement because gtest builds a new fixture for each test; an
        // initialiser would run once and keep the first test's vector.
        static std::vector<uint32_t>* events;
        events = &tag_events;
        car_audio_seam.tag = [](uint32_t owner, uint32_t kind, uint32_t event) {
            events->push_back(owner << 24 | kind << 20 | (event & 0xFFFFF));
        };
        // Indexed by local player, not by car: looped sound B gets 23 for car 1 in split screen
        // but 22 for the same car when it is the local one online.
        guest_data_plant_values("loop_a_voices", {20, 21});
        guest_data_plant_values("loop_b_voices", {22, 23});
        for (uint32_t c = 0; c < 6; c++) {
            uint32_t r = car_record(c);
            for (uint32_t k = 0; k < 4; k++) SW(r + 16 + 4 * k, 100 + k);
            SH(r + PITCH_FIELD, 64);
            for (uint32_t f : {52u, 56u, 60u}) SW(r + f, 4096);
        }
    }
    void TearDown() override {
        // The tag hook writes into this fixture's vector, so it must be put back before the
        // fixture is destroyed.
        car_audio_seam_set_defaults();
        multiplayer_race_mode = 0;
    }
};

TEST_F(AudioPlaced, ListenerSettersStoreTheirVectors) {
    EXPECT_EQ(acall(LISTENER_POSITION, {1, 2, 3, 4}), 1u);
    EXPECT_EQ(acall(LISTENER_VELOCITY, {5, 6, 7, 8}), 1u);
    EXPECT_EQ(acall(LISTENER_ORIENTATION, {9, 10, 11, 12, 13, 14, 15, 16}), 1u);
    for (uint32_t k = 0; k < 16; k++) EXPECT_EQ(LW(LISTENER + 4 * k), k + 1);
}

TEST_F(AudioPlaced, ReverbMovesFourAStepTowardTheLevel) {
    log_fake(snd::REVERB_DEPTH, "depth", 2);
    log_fake(snd::REVERB_SEND, "send", 2);
    SW(REVERB_LEVEL, 0);
    for (int i = 1; i <= 26; i++) {
        audio_log().clear();
        // The selector is 0x300, whose low byte is 0, and is accepted like 0; a selector of 1
        // further down does nothing.
        EXPECT_EQ(acall(REVERB, {0x300, 4096}), 1u);
        // 4096 aims at 100, reached by the 25th step of 4. The 26th call checks that the level
        // holds there while the depth and send are still written.
        uint32_t want = i <= 25 ? 4u * (uint32_t)i : 100u;
        EXPECT_EQ(LW(REVERB_LEVEL), want) << i;
        EXPECT_EQ(audio_log_text(), logged("depth", {(int32_t)want, (int32_t)want}) + "\nsend(1048575,1048575)\n");
        EXPECT_EQ(LBU(REVERB_ACTIVE), 1u);
    }
    SW(REVERB_LEVEL, 10);
    // On the way down the last step is cut to the 2 that remain, so the level lands on 0 instead
    // of passing it, and the active flag drops in that same call.
    for (uint32_t want : {6u, 2u, 0u}) {
        acall(REVERB, {0, 0});
        EXPECT_EQ(LW(REVERB_LEVEL), want);
        EXPECT_EQ(LBU(REVERB_ACTIVE), want != 0 ? 1u : 0u);
    }
    acall(REVERB, {0, 2048});
    EXPECT_EQ(LW(REVERB_LEVEL), 4u) << "2048 is depth 50";
    audio_log().clear();
    EXPECT_EQ(acall(REVERB, {1, 4096}), 1u) << "a selector other than 0";
    SB(SOUND_PAUSED, 1);
    EXPECT_EQ(acall(REVERB, {0, 4096}), 1u) << "while paused";
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(LW(REVERB_LEVEL), 4u);
    struct step_case {
        int32_t current, target, want;
    };
    // The step is signed and stops at the target: 5 toward 0 gives 1, 0 toward 3 gives 3 instead
    // of 4, and -2 toward -9 gives -6.
    for (const step_case c : {step_case{10, 0, 6}, step_case{4, 0, 0}, step_case{5, 0, 1}, step_case{0, 3, 3},
                              step_case{0, 5, 4}, step_case{-2, -9, -6}, step_case{7, 7, 7}})
        EXPECT_EQ((int32_t)acall(REVERB_STEP, {(uint32_t)c.current, (uint32_t)c.target}), c.want);
}

TEST_F(AudioPlaced, PositionalSoundsTakeHalfTheScaledVolumesAndTheDopplerPitch) {
    EXPECT_EQ(acall(POSITIONAL_START, {0x100, 3}), 1u);
    EXPECT_EQ(audio_log_text(), "allocate(0,0)\natt(" + std::to_string((int32_t)car_record(0)) +
                                    ")\ndoppler(100,101,102,103,64)\nkey_on(15,0,13,3,43,70,63,32)\n");
    EXPECT_EQ(LHU(car_record(0) + POSITIONAL_VOICE), 15u);
    EXPECT_EQ(tag_events, std::vector<uint32_t>{0x16078u}) << "car 0, kind 0, the routine's address";
    // The second positional sound at its own level, which the record keeps.
    audio_log().clear();
    // Level 2048 is half of 4096: 100 becomes 50 and 40 becomes 20, and the positional half then
    // gives 25 and 10.
    packed = 100 << 8 | 40;
    EXPECT_EQ(acall(SECOND_START, {0, 5, 2048}), 1u);
    EXPECT_EQ(audio_log().back(), "key_on(15,0,15,5,45,70,25,10)");
    EXPECT_EQ(LW(car_record(0) + 64), 2048u);
    EXPECT_EQ(LHU(car_record(0) + SECOND_VOICE), 15u);
    // Without a voice the key-on is refused for voice -1 and the field records it.
    voice = 0xFF;
    EXPECT_EQ(acall(POSITIONAL_START, {0, 3}), 0u);
    EXPECT_EQ(audio_log().back(), "key_on(-1,0,13,3,43,70,50,20)");
    EXPECT_EQ(LHU(car_record(0) + POSITIONAL_VOICE), 0xFFFFu);
}

TEST_F(AudioPlaced, LoopedSoundAKeepsItsEffectFlagsAndDividesByTheEffect) {
    packed = 127 << 8 | 127;
    SB(HUMAN_CARS, 1);
    struct loop_case {
        uint32_t id, want;
    };
    // With 127 from the attenuation, 25 is a fifth, 42 a third and 76 three fifths, each rounded
    // down. Id 16 + 256 must act as 16 in the volume as well as in the flag.
    for (const loop_case c : {loop_case{16, 25}, loop_case{23, 76}, loop_case{5, 42}, loop_case{16 + 256, 25}}) {
        audio_log().clear();
        EXPECT_EQ(acall(LOOP_A_START, {0, c.id}), 1u);
        uint32_t id = c.id & 0xFF;
        std::string v = std::to_string(c.want);
        EXPECT_EQ(audio_log().back(), logged("looped", {20, 0, (int32_t)(10 + id), (int32_t)(id % 8), (int32_t)(40 + id), 70,
                                                        (int32_t)c.want, (int32_t)c.want, 0}));
        EXPECT_EQ(LBU(LOOP_A_16), id == 16 ? 1u : 0u);
        EXPECT_EQ(LBU(LOOP_A_23), id == 23 ? 1u : 0u);
        EXPECT_EQ(LHU(car_record(0) + LOOP_A_VOICE), 20u);
    }
    // Two local players: the flags are written, nothing sounds.
    SB(HUMAN_CARS, 2);
    audio_log().clear();
    EXPECT_EQ(acall(LOOP_A_START, {1, 23}), 1u);
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(LBU(LOOP_A_23 + 1), 1u);
    // A car that is not a local player's.
    SB(HUMAN_CARS, 1);
    EXPECT_EQ(acall(LOOP_A_START, {1, 16}), 1u);
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(LBU(LOOP_A_16 + 1), 1u);
    // A refused key-on.
    log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args&) { return NONE; });
    EXPECT_EQ(acall(LOOP_A_START, {0, 5}), 0u);
    EXPECT_EQ(LHU(car_record(0) + LOOP_A_VOICE), 0xFFFFu);
}

TEST_F(AudioPlaced, LoopedSoundBTakesAnEighthAndPlayerZerosVoiceOnline) {
    packed = 127 << 8 | 127;
    SB(HUMAN_CARS, 2);
    EXPECT_EQ(acall(LOOP_B_START, {1, 7}), 1u);
    EXPECT_EQ(audio_log().back(), "looped(23,0,17,7,47,70,15,15,0)");
    EXPECT_EQ(LHU(car_record(1) + LOOP_B_VOICE), 23u);
    audio_log().clear();
    EXPECT_EQ(acall(LOOP_B_START, {2, 7}), 1u);
    EXPECT_TRUE(audio_log().empty()) << "car 2 is not a local player's";
    multiplayer_race_mode = 1;
    // Online the local player is car 1 although one human is counted, so comparing the car number
    // with the count would pick the wrong car.
    set_online_local_player(1);
    SB(HUMAN_CARS, 1);
    EXPECT_EQ(acall(LOOP_B_START, {1, 7}), 1u);
    EXPECT_EQ(audio_log().back(), "looped(22,0,17,7,47,70,15,15,0)") << "the joiner's car on player car 0's voice";
    audio_log().clear();
    EXPECT_EQ(acall(LOOP_B_START, {0, 7}), 1u);
    EXPECT_TRUE(audio_log().empty()) << "online, car 0 is the other machine's";
}

TEST_F(AudioPlaced, ToneVariantDrawsItsToneAndPlaysFromBankOne) {
    struct variant_case {
        uint32_t id, bound, draw, tone;
    };
    // Id 2 uses the draw as its tone, id 3 adds 4 and id 4 adds 6; id 9 draws nothing and gets
    // tone 9, not the 9 % 8 = 1 in its row's first word. 258 is 2 in its low byte.
    const variant_case cases[] = {{2, 4, 3, 3}, {3, 2, 1, 5}, {4, 2, 0, 6}, {9, 0, 0, 9}, {258, 4, 2, 2}};
    packed = 90 << 8 | 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        audio_log().clear();
        log_fake(RANDOM, "random", 1, [c](const sandbox_args&) { return c.draw; });
        EXPECT_EQ(acall(VARIANT_START, {0, c.id, 4096}), 1u);
        std::vector<std::string> want;
        if (c.bound) want.push_back(logged("random", {(int32_t)c.bound}));
        int32_t n = (int32_t)(60 + c.tone);
        uint32_t id = c.id & 0xFF;
        want.push_back("allocate(0,1)");
        want.push_back(logged("att", {(int32_t)car_record(0)}));
        // 60 + tone fills the note and also the place where the other sounds pass the Doppler
        // pitch, so the row's own 40 + id does not appear. The volumes are a third: 90 and 30 give
        // 30 and 10.
        want.push_back(logged("key_on", {15, 1, (int32_t)(10 + id), (int32_t)c.tone, n, n, 30, 10}));
        EXPECT_EQ(audio_log(), want) << "no Doppler";
        EXPECT_EQ(LHU(car_record(0) + VARIANT_VOICE), 15u);
    }
    // Voice 0 (and none) keys nothing on; the record's earlier voice decides the result.
    voice = 0;
    audio_log().clear();
    // The field still holds 15 from the loop above, so the call answers 1 although nothing was
    // keyed on; with 0xFFFF in the field the same call answers 0.
    EXPECT_EQ(acall(VARIANT_START, {0, 9, 4096}), 1u);
    EXPECT_EQ(audio_log().back(), logged("att", {(int32_t)car_record(0)}));
    SH(car_record(0) + VARIANT_VOICE, 0xFFFF);
    EXPECT_EQ(acall(VARIANT_START, {0, 9, 4096}), 0u);
}

TEST_F(AudioPlaced, OnlineTheToneVariantDrawsFromTheCosmeticSeed) {
    multiplayer_race_mode = 1;
    SW(SEED, 1111);
    mp_cosmetic_rng_seed = 5000;
    static uint32_t seen_seed;
    // The fake works on the game's seed word itself, so it reveals which seed was in place during
    // the draw. It returns its result through R[2], the MIPS result register.
    sandbox_fake(RANDOM, [](const sandbox_args&) {
        seen_seed = LW(SEED);
        SW(SEED, LW(SEED) + 7);
        R[2] = 1;
    });
    acall(VARIANT_START, {0, 2, 4096});
    EXPECT_EQ(seen_seed, 5000u) << "the draw reads the cosmetic seed";
    EXPECT_EQ(LW(SEED), 1111u) << "the game's seed word leaves as it entered";
    // The 5000 moved by 7 during the draw must be carried back to the cosmetic seed, or the next
    // draw would start from the same number again.
    EXPECT_EQ(mp_cosmetic_rng_seed, 5007u);
    voice = 0; // the way out without a key-on swaps back too
    acall(VARIANT_START, {0, 3, 4096});
    EXPECT_EQ(LW(SEED), 1111u);
    EXPECT_EQ(mp_cosmetic_rng_seed, 5014u);
    multiplayer_race_mode = 0;
    acall(VARIANT_START, {0, 4, 4096});
    EXPECT_EQ(LW(SEED), 1118u) << "offline the game's own seed moves";
    EXPECT_EQ(mp_cosmetic_rng_seed, 5014u);
}

TEST_F(AudioPlaced, StopsEndOnlyVoicesThatStillSound) {
    uint32_t r = car_record(3);
    SH(r + POSITIONAL_VOICE, 12);
    SH(r + SECOND_VOICE, 13);
    SH(r + LOOP_A_VOICE, 20);
    SH(r + LOOP_B_VOICE, 21);
    SB(PRIORITY + 12, 4);
    // The silent pass comes first because it leaves the voice fields as planted; the sounding pass
    // overwrites the positional one with 0xFFFF.
    for (uint32_t sounding : {0u, 1u}) {
        SCOPED_TRACE(sounding);
        audio_log().clear();
        log_fake(POLL_BY_NUMBER, "busy", 1, [sounding](const sandbox_args&) { return sounding; });
        // The looped stops hand over the address of the voice field, the one-shot stops the voice
        // number; the fake reads the number back so that both show in the log.
        sandbox_fake(POLL_BY_REF, [sounding](const sandbox_args& a) {
            audio_log().push_back(logged("alive", {(int16_t)LHU(a.a[0])}));
            R[2] = sounding;
        });
        log_fake(snd::KEY_OFF, "key_off", 1);
        log_fake(LOOPED_KEY_OFF, "release", 1);
        for (uint32_t fn : {POSITIONAL_STOP, SECOND_STOP, LOOP_A_STOP, LOOP_B_STOP}) EXPECT_EQ(acall(fn, {3}), 1u);
        EXPECT_EQ(audio_log_text(), sounding ? "busy(12)\nkey_off(12)\nbusy(13)\nkey_off(13)\nalive(20)\nrelease(20)\n"
                                               "alive(21)\nrelease(21)\n"
                                             : "busy(12)\nbusy(13)\nalive(20)\nalive(21)\n");
        EXPECT_EQ(LHU(r + POSITIONAL_VOICE), sounding ? 0xFFFFu : 12u);
        EXPECT_EQ(LBU(PRIORITY + 12), sounding ? 255u : 4u);
        EXPECT_EQ(LHU(r + LOOP_A_VOICE), 20u) << "a looped stop keeps the field";
    }
}

} // namespace
