// The sound-effect entry points and the car sound records, the car-choice preview banks with
// the announcer, the front-end background sample, and a car's engine: its range from the
// templates and the engine voice update with its slew step, against models of the Parts'
// arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/guest/hooks.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

// All ones stands for a refused call: it is -1 as a word, and a halfword store of it leaves
// 0xFFFF.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// Key-ons answer their voice unless the voice is listed as refused.
std::vector<uint32_t> refused_voices;
// The lambda reads refused_voices when the key-on happens, not when the fake is installed, so a
// test can refuse a voice at any point by assigning the list. Clearing it here keeps one test's
// refusals out of the next.
void fake_key_on(void) {
    refused_voices.clear();
    log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args& a) {
        for (uint32_t v : refused_voices)
            if (v == a.a[0]) return 0xFFFFu;
        return a.a[0];
    });
}

// What the car-audio tag saw: its arguments and the key-on's registers.
struct tag_seen {
    // The last four fields are copied from the registers at the moment of the tag: a0 for the
    // voice, a2 and a3 for program and tone, and ra. They match the key-on only if the tag runs
    // before anything overwrites those registers.
    uint32_t owner, kind, event, voice, program, tone, ra;
    bool operator==(const tag_seen& o) const {
        return owner == o.owner && kind == o.kind && event == o.event && voice == o.voice && program == o.program &&
               tone == o.tone && ra == o.ra;
    }
};
std::vector<tag_seen> tags;
// The hook is a plain function pointer, so the lambda can capture nothing and writes to the global
// list. TearDown must put the default hook back, or later tests would go on filling this list.
void record_tags(void) {
    tags.clear();
    car_audio_seam.tag = [](uint32_t owner, uint32_t kind, uint32_t event) {
        tags.push_back({owner, kind, event, R[4], R[6], R[7], R[31]});
    };
}

class AudioEffects : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        fake_key_on();
        record_tags();
        // Effect entries: id k has tone k % 8, program 10 + k, note 40 + k.
        for (uint32_t k = 0; k < 61; k++) guest_write_words(effect(k), {k % 8, 10 + k, 40 + k, k});
        // Full effect volume is the baseline; a test that needs another scale stores its own
        // value.
        SW(EFFECT_VOLUME, 127);
    }
    // The hook and the race mode are host globals that tests change. Resetting them here also
    // covers a test that an ASSERT ends early.
    void TearDown() override {
        car_audio_seam_set_defaults();
        multiplayer_race_mode = 0;
    }
};

// ---------------------------------------------------------------------------
// One-shot, front-end and reserved-voice effects

TEST_F(AudioEffects, OneShotTakesAVoiceOfThePoolAtThreeEighthsOfTheScaledVolume) {
    struct one_shot_case {
        uint32_t effect_volume, volume, want;
    };
    // 4096 is the whole volume. 127 at 4096 gives 127 * 3 / 8 = 47.6, cut to 47; at 2048 it gives
    // 23.8, cut to 23; 64 at 4096 gives exactly 24. A zero on either side still keys the voice on,
    // at volume 0.
    const one_shot_case cases[] = {{127, 4096, 47}, {127, 2048, 23}, {64, 4096, 24}, {127, 0, 0}, {0, 4096, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect_volume << " " << c.volume);
        audio_log().clear();
        SW(EFFECT_VOLUME, c.effect_volume);
        log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 14u; });
        // The upper bytes are junk on purpose: 257 is 0x101 and must act as effect 1, and 0x209
        // must reach the allocator as priority 9. Entry 1 then supplies program 11, tone 1 and
        // note 41.
        EXPECT_EQ(acall(ONE_SHOT, {257, 0x209, c.volume}), 1u);
        std::string vol = std::to_string(c.want);
        EXPECT_EQ(audio_log_text(), "allocate(0,9)\nkey_on(14,0,11,1,41,0," + vol + "," + vol + ")\n")
            << "effect 257 plays entry 1";
        // The priority is kept in one byte per voice, indexed by the voice the allocator gave, and
        // is written once the key-on has succeeded.
        EXPECT_EQ(LBU(PRIORITY + 14), 9u);
    }
}

TEST_F(AudioEffects, OneShotWithoutAVoiceOrWithARefusalRecordsNoPriority) {
    // 0xFF is the allocator's answer for no voice. It differs from a refused key-on: the effect is
    // dropped quietly and the call still answers 1, while the refusal below answers 0.
    log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 0xFFu; });
    EXPECT_EQ(acall(ONE_SHOT, {3, 5, 4096}), 1u) << "no voice: nothing played, still 1";
    EXPECT_EQ(audio_log_text(), "allocate(0,5)\n");
    log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 12u; });
    refused_voices = {12};
    EXPECT_EQ(acall(ONE_SHOT, {3, 5, 4096}), 0u);
    EXPECT_EQ(LBU(PRIORITY + 12), 0u);
}

TEST_F(AudioEffects, FrontEndEffectPlaysOnVoiceOneAtTheFullScale) {
    struct fe_case {
        uint32_t volume, want;
    };
    // The volume is 127 * volume / 4096, cut down: 2048 gives 63.5 and so 63, 33 gives 1.02 and so
    // 1, and 1 gives 0. There is no three-eighths factor here as there is for the one-shot.
    for (const fe_case c : {fe_case{4096, 127}, fe_case{2048, 63}, fe_case{33, 1}, fe_case{1, 0}}) {
        audio_log().clear();
        // If the stored effect volume were applied, the first case would come out as 5 instead of
        // 127.
        SW(EFFECT_VOLUME, 5); // not read
        EXPECT_EQ(acall(FRONTEND_EFFECT, {2, 99, c.volume}), 1u);
        std::string v = std::to_string(c.want);
        EXPECT_EQ(audio_log_text(), "key_on(1,0,12,2,42,0," + v + "," + v + ")\n") << c.volume;
    }
    refused_voices = {1};
    EXPECT_EQ(acall(FRONTEND_EFFECT, {2, 0, 4096}), 0u);
    // The calls above passed 99 as their second argument, yet voice 1's priority byte is 0 at the
    // end.
    EXPECT_EQ(LBU(PRIORITY + 1), 0u);
}

TEST_F(AudioEffects, ReservedVoiceEffectKeysVoice19OffWhileItSounds) {
    for (uint32_t busy : {1u, 0u}) {
        audio_log().clear();
        // The 0x100 is junk above the answer's low byte. With busy at 0 the poll returns 0x100,
        // which must count as idle, so testing the whole word would wrongly produce a key-off.
        log_fake(POLL_BY_NUMBER, "busy", 1, [busy](const sandbox_args&) { return busy | 0x100; });
        log_fake(snd::KEY_OFF, "key_off", 1);
        EXPECT_EQ(acall(RESERVED_EFFECT, {9, 0, 4096}), 1u);
        // The key-off has to come before the key-on, because both use voice 19. Entry 9 gives tone
        // 9 % 8 = 1, program 19 and note 49, and the volume 47 is the one-shot's three-eighths
        // scale again.
        EXPECT_EQ(audio_log_text(), std::string("busy(19)\n") + (busy ? "key_off(19)\n" : "") +
                                        "key_on(19,0,19,1,49,0,47,47)\n");
    }
    refused_voices = {19};
    EXPECT_EQ(acall(RESERVED_EFFECT, {9, 0, 4096}), 0u);
}

TEST_F(AudioEffects, SongRequestPassesTheSongsLowByteToTheReplacementMusic) {
    SB(CD_AVAILABLE, 1);
    SH(CD_TRACKS, 10);
    log_fake(CD_MIX, "mix", 1);
    // The play call answers 0x101 while the song request must answer 1, so the raw answer is not
    // simply handed on.
    log_fake(PLAY_SECTORS, "play", 2, [](const sandbox_args&) { return 0x101u; });
    EXPECT_EQ(acall(SONG, {0x203}), 1u);
    EXPECT_EQ(LBU(CD_SONG), 3u);
    // The log prints arguments as signed numbers; the mix argument is 0x800D2480. The mix is set
    // before the sectors are played.
    EXPECT_EQ(audio_log_text(), "mix(-2146622336)\nplay(225,300)\n");
    // The low byte of 0x20C is 12, beyond the 10 tracks planted above, so the request answers 0.
    EXPECT_EQ(acall(SONG, {0x20C}), 0u) << "song 12 of 10 tracks";
}

// ---------------------------------------------------------------------------
// The record setters

TEST_F(AudioEffects, SettersStoreTheirFieldsWithLevelsLimitedFromAbove) {
    struct level_case {
        uint32_t fn, offset;
    };
    // The three setters share one rule and differ only in the field they write, so a single table
    // of function and offset covers them.
    for (const level_case f : {level_case{POSITIONAL_LEVEL, 52}, level_case{LOOP_A_LEVEL, 56}, level_case{LOOP_B_LEVEL, 60}}) {
        // Only the upper side is limited: 5000 becomes 4096, but -5 is stored as it is. Code that
        // reads these levels cannot assume they are zero or more.
        for (const auto& v : std::vector<std::pair<int32_t, int32_t>>{{5000, 4096}, {4096, 4096}, {-5, -5}, {100, 100}}) {
            EXPECT_EQ(acall(f.fn, {0x102, (uint32_t)v.first}), 1u);
            EXPECT_EQ((int32_t)LW(car_record(2) + f.offset), v.second) << f.offset << " " << v.first;
        }
    }
    // The engine value goes in whole at offset 36, without the 4096 limit of the levels.
    EXPECT_EQ(acall(ENGINE_VALUE, {4, 0x12345678u}), 1u);
    EXPECT_EQ(LW(car_record(4) + 36), 0x12345678u);
    EXPECT_EQ(acall(CAR_POSITION, {5, 1, 2, 3, 4}), 1u);
    EXPECT_EQ(acall(CAR_VELOCITY, {5, 5, 6, 7, 8}), 1u);
    // Position and velocity lie side by side as the record's first eight words, so the values 1 to
    // 8 also show that neither setter spills into the other's four.
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(LW(car_record(5) + 4 * k), k + 1);
}

TEST_F(AudioEffects, ThrottleComesFromTheInputRecordOnThe4096Scale) {
    // The wanted values fit v * 4096 / 255 cut toward zero, with v a signed halfword: 128 gives
    // 2056.03 and so 2056, and 0xFFFF is -1, which gives -16.06 and so -16.
    for (const auto& c : std::vector<std::pair<uint32_t, int32_t>>{{255, 4096}, {128, 2056}, {0xFFFF, -16}, {0, 0}}) {
        // The bits set above the low halfword must not affect the result.
        log_fake(INPUT_THROTTLE, "input", 1, [c](const sandbox_args&) { return c.first | 0xABC0000u; });
        audio_log().clear();
        EXPECT_EQ(acall(THROTTLE, {0x101}), 1u);
        EXPECT_EQ(audio_log_text(), "input(1)\n");
        EXPECT_EQ((int32_t)LW(car_record(1) + 32), c.second) << c.first;
    }
}

// ---------------------------------------------------------------------------
// Engine start and stop

TEST_F(AudioEffects, EngineStartKeysTheMainVoiceAndALocalCarsSecondVoice) {
    plant_engine_set(3, "ENG", 55, 0, 0);
    struct start_case {
        const char* what;
        uint32_t car, humans, online, local;
        const char* keys;
        uint32_t voice;
    };
    // Offline, a car numbered below the human count gets a second voice; online, only the local
    // player's car does, which is why car 0 in the last case has one voice although two humans
    // race. The second voice is the loop pool's base plus the car, 6 + 1 = 7 for car 1, and plays
    // program 1 two notes above the set's 55.
    const start_case cases[] = {
        {"a far car: one voice", 3, 1, 0, 0, "looped(3,7,10,0,55,64,0,0,1)\n", 3},
        {"a human car: both voices", 0, 1, 0, 0, "looped(0,7,10,0,55,64,0,0,1)\nlooped(6,7,1,0,57,64,0,0,1)\n", 6},
        {"online, the joiner's car", 1, 2, 1, 1, "looped(1,7,10,0,55,64,0,0,1)\nlooped(7,7,1,0,57,64,0,0,1)\n", 7},
        {"online, not the joiner's car", 0, 2, 1, 1, "looped(0,7,10,0,55,64,0,0,1)\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audio_log().clear();
        tags.clear();
        SB(HUMAN_CARS, c.humans);
        SB(LOOP_POOL, 6);
        multiplayer_race_mode = (int)c.online;
        set_online_local_player(c.local);
        // The set and bank numbers must be in the record before the start, which takes the note 55
        // from set 3 and the bank 7 from here.
        SH(car_record(c.car) + SET_FIELD, 3);
        SH(car_record(c.car) + BANK_FIELD, 7);
        log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args& a) { return a.a[0]; });
        EXPECT_EQ(acall(ENGINE_START, {c.car | 0x100, 0}), 1u);
        EXPECT_EQ(audio_log_text(), c.keys);
        // The field holds the voice keyed on last: car 0 ends with 6, its second voice, and not
        // with its main voice 0.
        EXPECT_EQ(LHU(car_record(c.car) + ENGINE_VOICE), c.voice);
        EXPECT_EQ(LHU(car_record(c.car) + PITCH_FIELD), 40u) << "the effect's note";
        // One tag is due for each key-on. This is an ASSERT because the expectations below make
        // sense only when the counts agree.
        ASSERT_EQ(tags.size(), audio_log().size());
        for (size_t i = 0; i < tags.size(); i++) {
            EXPECT_EQ(tags[i].owner, c.car);
            EXPECT_EQ(tags[i].kind, 1u) << "an engine";
            EXPECT_EQ(tags[i].event, ENGINE_START);
            EXPECT_EQ(tags[i].voice, i == 0 ? c.car : 6 + c.car) << "the key-on's registers stand";
            EXPECT_EQ(tags[i].ra, ENGINE_START);
        }
    }
    // A refused key-on leaves -1 and the result 0.
    multiplayer_race_mode = 0;
    // The last case left two human cars, so car 4 is a far car and makes a single key-on. The mode
    // was put back to 0 above because that case ran online.
    log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args&) { return NONE; });
    EXPECT_EQ(acall(ENGINE_START, {4, 0}), 0u);
    EXPECT_EQ(LHU(car_record(4) + ENGINE_VOICE), 0xFFFFu);
}

TEST_F(AudioEffects, EngineStopReleasesBothVoicesOnlyWhileTheMainVoiceSounds) {
    SB(HUMAN_CARS, 1);
    SB(LOOP_POOL, 4);
    for (uint32_t alive : {1u, 0u}) {
        audio_log().clear();
        // This poll receives the address of a voice number, not the number. The fake reads the
        // halfword behind the pointer, so that the log shows which voice was asked about; log_fake
        // would record only the address.
        sandbox_fake(POLL_BY_REF, [alive](const sandbox_args& a) {
            audio_log().push_back(logged("alive", {(int16_t)LHU(a.a[0])}));
            R[2] = alive;
        });
        log_fake(LOOPED_KEY_OFF, "release", 1);
        EXPECT_EQ(acall(ENGINE_STOP, {0}), 1u);
        // One poll of the main voice decides for both. When it is silent the second voice is not
        // released either; when it sounds, the second is the pool's base plus the car, 4 + 0.
        EXPECT_EQ(audio_log_text(), alive ? "alive(0)\nrelease(0)\nrelease(4)\n" : "alive(0)\n");
    }
    audio_log().clear();
    // This fake does not log, so the log holds just the releases.
    sandbox_fake(POLL_BY_REF, [](const sandbox_args&) { R[2] = 1; });
    acall(ENGINE_STOP, {2});
    EXPECT_EQ(audio_log_text(), "release(2)\n") << "a far car has one voice";
}

// ---------------------------------------------------------------------------
// Preview banks, announcer and front-end sample

TEST_F(AudioEffects, PreviewBankClosesTheSlotsPreviousBankAndReportsRefusals) {
    struct preview_case {
        const char* what;
        uint8_t loaded_before;
        uint32_t open_answer, transfer_answer;
        const char* calls;
        uint32_t result;
        uint8_t loaded_after;
        const char* console;
    };
    // Slot 1 uses bank 3 in each call. The order is close, open, transfer, wait, and a refusal
    // ends the sequence there: a refused open makes no transfer, and a refused transfer is not
    // waited for.
    const preview_case cases[] = {
        {"a first car", 0, 3, 3, "open(4096,3)\nxfer(8192,3)\nwait(1)\n", 1, 1, ""},
        {"a second car closes the first", 1, 3, 3, "close(3)\nopen(4096,3)\nxfer(8192,3)\nwait(1)\n", 1, 1, ""},
        {"the bank refused", 1, NONE, 3, "close(3)\nopen(4096,3)\n", 0, 1, "preview open refused\n"},
        {"the transfer refused", 0, 3, NONE, "open(4096,3)\nxfer(8192,3)\n", 0, 0, "preview transfer refused\n"},
    };
    plant_audio_texts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audio_log().clear();
        kernel_console().clear();
        // The loaded byte is kept per slot and decides whether a close comes first. The call's
        // 0x101 must find the same byte, since only its low byte is the slot.
        SB(PREVIEW_LOADED + 1, c.loaded_before);
        log_fake(snd::BANK_CLOSE, "close", 1);
        log_fake(snd::BANK_OPEN, "open", 2, [c](const sandbox_args&) { return c.open_answer; });
        log_fake(snd::BANK_TRANSFER, "xfer", 2, [c](const sandbox_args&) { return c.transfer_answer; });
        log_fake(snd::BANK_WAIT, "wait", 1);
        EXPECT_EQ(acall(PREVIEW_OPEN, {4096, 8192, 0x101}), c.result);
        EXPECT_EQ(audio_log_text(), c.calls);
        EXPECT_EQ(LBU(PREVIEW_LOADED + 1), c.loaded_after);
        EXPECT_EQ(kernel_console(), c.console);
    }
}

TEST_F(AudioEffects, AnnouncerPlaysOnTheSlotsVoiceOnlyWithItsBankOpen) {
    guest_data_plant_values("announcer_voices", {21, 22});
    // 0x5A is the 90 that appears twice as the volume in the expected key-on.
    SW(ANNOUNCER_VOLUME, 0x1234005A); // read as its low halfword
    EXPECT_EQ(acall(ANNOUNCER, {0x101}), 0u);
    EXPECT_TRUE(audio_log().empty()) << "no bank open";
    SB(PREVIEW_LOADED + 1, 1);
    EXPECT_EQ(acall(ANNOUNCER, {0x101}), 1u);
    EXPECT_EQ(audio_log_text(), "key_on(22,3,0,0,60,0,90,90)\n");
    // The tag carries the slot as owner and kind 3, where an engine uses kind 1. Voice 22 is the
    // second planted voice, the one for slot 1.
    EXPECT_EQ(tags, (std::vector<tag_seen>{{1, 3, ANNOUNCER, 22, 0, 0, ANNOUNCER}}));
    refused_voices = {22};
    EXPECT_EQ(acall(ANNOUNCER, {1}), 0u);
}

TEST_F(AudioEffects, FrontEndSampleFollowsTwoFifthsOfTheMusicVolume) {
    log_fake(snd::SET_VOLUMES, "volume", 3);
    log_fake(snd::KEY_OFF, "key_off", 1);
    // Two fifths of 127 is 50.8, cut to 50 in the key-on below. The later volume 2 gives 0.8 and
    // so 0, which silences the sample without ending it.
    SW(CD_VOLUME, 127);
    // The playing flag guards the volume call, so before the start it answers 0 and touches no
    // voice. The log, compared in one piece further down, would show a stray call ahead of the
    // key-on.
    EXPECT_EQ(sandbox_call(FRONTEND_VOLUME), 0u) << "not sounding: nothing";
    EXPECT_EQ(sandbox_call(FRONTEND_START), 1u);
    EXPECT_EQ(LBU(FRONTEND_PLAYING), 1u);
    SW(CD_VOLUME, 2);
    EXPECT_EQ(sandbox_call(FRONTEND_VOLUME), 1u);
    EXPECT_EQ(sandbox_call(FRONTEND_STOP), 1u);
    EXPECT_EQ(LBU(FRONTEND_PLAYING), 0u);
    EXPECT_EQ(audio_log_text(), "key_on(0,1,0,0,60,0,50,50)\nvolume(0,0,0)\nkey_off(0)\n");
    refused_voices = {0};
    EXPECT_EQ(sandbox_call(FRONTEND_START), 0u);
    EXPECT_EQ(LBU(FRONTEND_PLAYING), 0u);
    // The refused start left the flag at 0, so it is set by hand to reach the stop's refusal path.
    SB(FRONTEND_PLAYING, 1);
    log_fake(snd::KEY_OFF, "key_off", 1, [](const sandbox_args&) { return 0xFFFFu; });
    EXPECT_EQ(sandbox_call(FRONTEND_STOP), 0u);
    EXPECT_EQ(LBU(FRONTEND_PLAYING), 1u) << "a refused key-off keeps the flag";
}

// ---------------------------------------------------------------------------
// The engine

TEST_F(AudioEffects, EngineRangeTakesTheLastTemplateOfTheNameOrTheCarAudiosDonor) {
    // Each of the 42 slots first gets a name of its own, so the planted duplicates are the only
    // possible matches. The search must take slot 30 over slot 7.
    for (uint32_t i = 0; i < 42; i++) plant_engine_template(i, "T" + std::to_string(i), (int16_t)i, 0, 0);
    plant_engine_template(7, "VIPER", 4, 900000, 100000);
    plant_engine_template(30, "VIPER", 5, 800000, 200000);
    plant_engine_template(41, "DONOR", 9, 70000, 10000);
    constexpr uint32_t NAME = 0x80101000u;
    guest_write_string(NAME, "VIPER");
    // The four words from offset 88 are the slewed volumes. They are filled with 77 to show that a
    // new range clears them, so the engine fades in from silence.
    for (uint32_t k = 88; k < 104; k += 4) SW(car_record(2) + k, 77);
    EXPECT_EQ(acall(ENGINE_RANGE, {0x102, NAME}), 1u);
    EXPECT_EQ(LW(car_record(2) + 44), 800000u);
    EXPECT_EQ(LW(car_record(2) + 40), 200000u);
    // Offset 48 holds the width of the range, 800000 - 200000.
    EXPECT_EQ(LW(car_record(2) + 48), 600000u);
    EXPECT_EQ(LHU(car_record(2) + SET_FIELD), 5u);
    for (uint32_t k = 88; k < 104; k += 4) EXPECT_EQ(LW(car_record(2) + k), 0u);
    // No template has this name, so the first call answers 0; the same name succeeds once the hook
    // below answers with record 41, at 28 bytes a record.
    guest_write_string(NAME, "NOBODY");
    EXPECT_EQ(acall(ENGINE_RANGE, {3, NAME}), 0u);
    // The custom car audio names a donor's template for a mod car.
    car_audio_seam.engine_template = [](uint32_t name) { return name == NAME ? ENGINE_TEMPLATES + 28 * 41 : name; };
    EXPECT_EQ(acall(ENGINE_RANGE, {3, NAME}), 1u);
    EXPECT_EQ(LHU(car_record(3) + SET_FIELD), 9u);
}

TEST_F(AudioEffects, SlewStepMovesAtMost20VolumeUnits) {
    struct slew_case {
        int32_t current, target, want;
    };
    // The largest step is 81920, which is 20 * 4096. A distance up to and including that lands on
    // the target, while 81921 leaves 1 over. The rule is the same in both directions and for
    // negative values.
    const slew_case cases[] = {{0, 100000, 81920},  {0, 50000, 50000},       {100000, 0, 18080}, {81919, 0, 0},
                               {81920, 0, 0},       {81921, 0, 1},           {0, 81920, 81920},  {0, 81919, 81919},
                               {-5, -5, -5},        {-100000, 0, -18080},    {0, 81921, 81920}};
    for (const auto& c : cases)
        EXPECT_EQ((int32_t)acall(SLEW, {(uint32_t)c.current, (uint32_t)c.target}), c.want) << c.current << " " << c.target;
}

// The pitch value by the Part's rule, computed apart: the place t of the engine value in the
// range (the game's fixed-point quotient), then lo + (hi - lo) t.
uint32_t model_pitch(int32_t value, int32_t bottom, int32_t top, int16_t lo, int16_t hi) {
    // The differences are taken in 64 bits so that the model cannot overflow, whatever 32-bit
    // values are given.
    int64_t pos = (int64_t)value - bottom, span = (int64_t)top - bottom;
    int64_t t;
    // An empty range puts the engine at its bottom and avoids a division by zero. Beyond a span of
    // 0x80000 the divisor is span >> 12, which is coarser: 450000 in a span of 600000 gives 450000
    // / 146 = 3082, where the exact place is 3072. The model has to copy both branches, because
    // they round differently.
    if (span == 0) t = 0;
    else if (span < -0x80000 || span > 0x80000) t = pos / (span >> 12);
    else t = (pos / span) * 4096 + ((pos % span) * 4096) / span;
    // The place t is not limited to 0..4096, so values outside the range extrapolate. With pitches
    // 20 to 100, a t of 2048 gives 60, and a t of -512 gives 10.
    int64_t v = (int64_t)lo * 4096 + (((int64_t)(hi - lo) * 4096 * (int32_t)t) >> 12);
    return (uint32_t)(((uint32_t)v >> 12) & 0xFF);
}

TEST_F(AudioEffects, EngineUpdatePitchesTheCarFromItsPlaceInTheRange) {
    plant_engine_set(2, "ENG", 60, 20, 100);
    log_fake(snd::PITCH_BEND, "pitch", 5);
    log_fake(snd::SET_VOLUMES, "volume", 3);
    SB(HUMAN_CARS, 0);
    struct range_case {
        int32_t bottom, top, value;
    };
    // The spans fall on both sides of the 0x80000 switch. 1000 to 1000 is the empty range and
    // yields the low pitch 20, and 50000 lies below its bottom, for a pitch of 10.
    const range_case cases[] = {{100000, 500000, 100000}, {100000, 500000, 500000}, {100000, 500000, 300000},
                                {0, 4096000, 2048000},    {0, 4096000, 4096000},    {1000, 1000, 5000},
                                {100000, 500000, 50000},  {-300000, 300000, 150000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bottom << " " << c.top << " " << c.value);
        uint32_t r = car_record(1);
        SW(r + 40, (uint32_t)c.bottom);
        SW(r + 44, (uint32_t)c.top);
        SW(r + 36, (uint32_t)c.value);
        SH(r + SET_FIELD, 2);
        SH(r + BANK_FIELD, 5);
        SW(EFFECT_TABLE + 4, 9); // the main voice's program
        audio_log().clear();
        acall(ENGINE_UPDATE, {0x101, 127, 100});
        uint32_t pitch = model_pitch(c.value, c.bottom, c.top, 20, 100);
        EXPECT_EQ(LHU(r + PITCH_FIELD), pitch);
        std::string p = std::to_string(pitch);
        EXPECT_EQ(audio_log_text(), "pitch(1,5,9,64," + p + ")\nvolume(1,63,50)\n") << "one voice at half the levels";
    }
}

TEST_F(AudioEffects, AHumanCarsTwoVoicesCrossfadeByThrottleWithSlewedVolumes) {
    // Equal low and high pitches fix the pitch at 30 wherever the engine value lies, so only the
    // volumes change in this test.
    plant_engine_set(0, "ENG", 60, 30, 30);
    SB(HUMAN_CARS, 2);
    SB(LOOP_POOL, 4);
    log_fake(snd::PITCH_BEND, "pitch", 5);
    log_fake(snd::SET_VOLUMES, "volume", 3);
    uint32_t r = car_record(1);
    SW(r + 32, 4096); // full throttle
    SW(EFFECT_TABLE + 4, 9);
    // Volumes are held with 12 fraction bits, so level 127 is stored as 127 * 4096. The start is
    // the reverse of what full throttle asks for: the main voice silent and the second at full
    // level.
    int32_t main_l = 0, main_r = 0, second_l = 127 * 4096, second_r = 100 * 4096;
    SW(r + 96, (uint32_t)second_l);
    SW(r + 100, (uint32_t)second_r);
    // The slew rule is written again here rather than called, so that the update is checked
    // against separate arithmetic.
    auto step = [](int32_t cur, int32_t target) {
        if (cur < target) return target - cur < 81920 ? target : cur + 81920;
        return cur - target <= 81919 ? target : cur - 81920;
    };
    // The left channel needs seven frames, as 127 / 20 is 6.35, and the right needs five. The
    // eighth frame shows that the volumes then stay put.
    for (int frame = 0; frame < 8; frame++) {
        SCOPED_TRACE(frame);
        audio_log().clear();
        acall(ENGINE_UPDATE, {1, 127, 100});
        main_l = step(main_l, 127 * 4096);
        main_r = step(main_r, 100 * 4096);
        second_l = step(second_l, 0);
        second_r = step(second_r, 0);
        EXPECT_EQ((int32_t)LW(r + 88), main_l);
        EXPECT_EQ((int32_t)LW(r + 92), main_r);
        EXPECT_EQ((int32_t)LW(r + 96), second_l);
        EXPECT_EQ((int32_t)LW(r + 100), second_r);
        // The second voice, 4 + 1 = 5, is served before the main one, and the volumes sent are the
        // stored words without their fraction. After the first frame the second voice gets 107 and
        // 80, the main voice 20 and 20. Nothing is halved here as it is for a one-voice car.
        EXPECT_EQ(audio_log_text(), "pitch(5,0,1,64,30)\nvolume(5," + std::to_string(second_l >> 12) + "," +
                                        std::to_string(second_r >> 12) + ")\npitch(1,0,9,64,30)\nvolume(1," +
                                        std::to_string(main_l >> 12) + "," + std::to_string(main_r >> 12) + ")\n");
    }
    EXPECT_EQ(main_l, 127 * 4096) << "full after seven steps of 20";
    EXPECT_EQ(second_l, 0);
}

} // namespace
