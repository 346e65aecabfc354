// Race audio start and end on the real audio routines, the real sound library and the real
// level slots: four cars and a level with three sound sources (one riding on a track
// animation): the counts, banks, engines, the sources' emitters, volumes, positions and held
// starts, the race voices on two further emitters, and at the end the six stops per car in
// order and the teardown; a level with more sources than emitters; the source list without heap
// room; one view or split screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

class AudioRace : public ::testing::Test {
protected:
    void SetUp() override {
        audio_start_library();
        plant_audio_texts();
        install_engine_table();
        audio_heap_reset();
        fake_bank_loader();
        // The library keys every voice on (no bank is really open).
        log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args& a) { return a.a[0]; });
        for (uint32_t i = 0; i < 42; i++) plant_engine_template(i, i == 0 ? "CARA" : "UNUSED", 0, 800000, 100000);
        for (uint32_t j = 0; j < 22; j++) plant_engine_set(j, "ENG" + std::to_string(j), 60, 10, 90);
        plant_race_setup("TRACKA", 1, {{"CARA", 1}, {"CARA", 0}, {"CARA", 0}, {"CARA", 1}});
        for (uint32_t i = 0; i < 12; i++) SH(emitter(i), 0xFFFF);
        guest_data_plant_values("emitter_case_table", {EMITTER_CASES[0], EMITTER_CASES[1], EMITTER_CASES[2], EMITTER_CASES[3],
                                                       EMITTER_CASES[4], EMITTER_CASES[5], EMITTER_CASES[0]});
        plant_level({{100, 200, 300, 0, 3, 255}, {1000, 0, -50, 1, 12, 128}, {-7, 8, 9, 0, 5, 0}},
                    {{4000, {{0, 0, 0, 0, 0, 0, 4096}, {4000, 0, 0, 0, 0, 0, 4096}}, 0, 5},
                     {2000, {{70, 80, 90, 0, 0, 0, 4096}, {170, 80, 90, 0, 0, 0, 4096}}, 0, 1}});
    }
    void TearDown() override { multiplayer_race_mode = 0; }
    void start_race() {
        ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
        ASSERT_EQ(sandbox_call(ANIM_SETUP), 1u);
        ASSERT_EQ(sandbox_call(RACE_START_B), 1u);
    }
};

TEST_F(AudioRace, StartCountsTheCarsAndHumansAndLoadsTheRaceBanks) {
    for (uint32_t k = 0; k < 96; k++) SB(RACE_CAR_AUDIO + k, 0x55);
    guest_write_words(EVENT_KIND, {0x11223344u, 0x55667788u});
    SB(SILENCED, 1);
    ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
    EXPECT_EQ(LBU(RACE_CARS), 4u);
    EXPECT_EQ(LBU(RACE_HUMANS), 2u) << "humans at entries 0 and 3";
    EXPECT_EQ(LBU(SILENCED), 0u);
    EXPECT_EQ(LBU(EVENT_IDLE), 1u);
    EXPECT_EQ(LBU(EVENT_KIND), 0u);
    EXPECT_EQ(LW(EVENT_TIMER), 0u);
    EXPECT_EQ(guest_read(RACE_CAR_AUDIO, 96), std::vector<uint8_t>(96, 0));
    EXPECT_EQ(LBU(HUMAN_CARS), 2u) << "the set-up was given the human count";
    EXPECT_EQ(LBU(LOOP_POOL), 4u);
    EXPECT_NE(audio_log_text().find("load(ENG0,4)\nload(ENG0,5)\nload(ENG0,6)\nload(ENG11,7)\n"), std::string::npos)
        << audio_log_text();
    sandbox_call(RACE_START_B);
    EXPECT_EQ(LBU(SINGLE_VIEW), 0u) << "two humans: split screen";
}

TEST_F(AudioRace, SourcesBecomeHeldEmittersAndTheRaceVoicesTakeTwoMore) {
    plant_race_setup("TRACKA", 1, {{"CARA", 1}, {"CARA", 0}, {"CARA", 0}, {"CARA", 0}});
    log_through(ENGINE_START, "engine", 2);
    log_through(EMITTER_START, "emitter_start", 4);
    start_race();
    EXPECT_EQ(LBU(SINGLE_VIEW), 1u);
    for (uint32_t c = 0; c < 4; c++) EXPECT_EQ(LBU(race_car(c)), c);
    std::vector<std::string> starts;
    for (const auto& l : audio_log())
        if (l.rfind("engine(", 0) == 0 || l.rfind("emitter_start(", 0) == 0) starts.push_back(l);
    EXPECT_EQ(starts, (std::vector<std::string>{"engine(0,0)", "engine(1,0)", "engine(2,0)", "engine(3,0)",
                                                "emitter_start(0,3,0,1)", "emitter_start(1,12,0,1)",
                                                "emitter_start(2,5,0,1)"}))
        << "every engine, then each source with its kind, priority 0 and held";
    ASSERT_EQ(LBU(SOURCE_COUNT), 3u);
    uint32_t list = LW(SOURCE_LIST);
    ASSERT_NE(list, 0u);
    struct source_want {
        uint32_t emitter, flags, kind, volume, x;
    };
    const source_want want[3] = {{0, 0, 3, 4096, 100}, {1, 1, 12, 2056, 1000}, {2, 0, 5, 0, (uint32_t)-7}};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LBU(list + 16 * i), want[i].emitter);
        EXPECT_EQ(LW(list + 16 * i + 4), want[i].flags);
        EXPECT_EQ(LW(list + 16 * i + 12), want[i].kind);
        EXPECT_EQ(LW(emitter(i) + 32), want[i].volume);
        EXPECT_EQ(LW(emitter(i) + 16), want[i].x);
        EXPECT_EQ(LBU(emitter(i) + 12), 1u) << "held";
        EXPECT_NE(LHU(emitter(i)), 0xFFFFu) << "a voice";
    }
    EXPECT_EQ(LW(list + 16 + 8), 1u) << "source 1 rides on the animation whose id is 1";
    EXPECT_EQ(LBU(race_voice(0)), 3u);
    EXPECT_EQ(LBU(race_voice(1)), 4u) << "the race voices on two emitters of their own";
}

TEST_F(AudioRace, EndStopsEverythingInOrderAndTearsDown) {
    start_race();
    uint32_t list = LW(SOURCE_LIST);
    audio_log().clear();
    const uint32_t stops[6] = {ENGINE_STOP, POSITIONAL_STOP, LOOP_A_STOP, LOOP_B_STOP, VARIANT_STOP, SECOND_STOP};
    const char* names[6] = {"engine", "positional", "loop_a", "loop_b", "variant", "second"};
    for (int k = 0; k < 6; k++) log_through(stops[k], names[k], 1);
    log_through(EMITTER_SILENCE, "silence", 1);
    log_through(EMITTER_STOP, "emitter_stop", 1);
    log_through(RACE_TEARDOWN, "teardown", 0);
    log_through(HEAP_FREE, "free", 1);
    EXPECT_EQ(sandbox_call(RACE_END), 1u);
    std::string want = "silence(3)\nemitter_stop(3)\nsilence(4)\nemitter_stop(4)\n";
    for (uint32_t i = 0; i < 3; i++) want += logged("silence", {(int32_t)i}) + "\n" + logged("emitter_stop", {(int32_t)i}) + "\n";
    want += logged("free", {(int32_t)list}) + "\n";
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 6; k++) want += logged(names[k], {c}) + "\n";
    want += "teardown()\n";
    // The calls above, in this order (the stops make the polls and key-offs they need, which
    // are not logged; the teardown's bank closes free what their banks hold after it).
    std::string log = audio_log_text();
    EXPECT_EQ(log.substr(0, want.size()), want);
    EXPECT_EQ(LW(SOURCE_LIST), 0u);
    EXPECT_EQ(LBU(SOURCE_COUNT), 0u);
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(LHU(emitter(i)), 0xFFFFu) << i;
    EXPECT_EQ(guest_read(RACE_VOICES, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(LBU(RACE_CARS), 4u) << "kept until the next race start";
}

TEST_F(AudioRace, MoreSourcesThanEmittersReachNothingOutsideTheTable) {
    std::vector<level_source> many;
    for (int i = 0; i < 14; i++) many.push_back({i, 0, 0, 0, 3, 255});
    plant_level(many, {});
    for (uint32_t a = LISTENER; a < LISTENER + 64; a++) SB(a, 0xA5);
    // The looped pool has ten voices; a looped key-on that books nothing lets every source's
    // held start key a voice on, so the emitters run out before the voices do.
    log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args& a) { return a.a[0]; });
    kernel_console().clear();
    start_race();
    uint32_t list = LW(SOURCE_LIST);
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(LBU(list + 16 * i), i);
    EXPECT_EQ(LBU(list + 16 * 12), 255u);
    EXPECT_EQ(LBU(list + 16 * 13), 255u);
    EXPECT_EQ(LBU(race_voice(0)), 255u);
    EXPECT_EQ(LBU(race_voice(1)), 255u);
    EXPECT_EQ(kernel_console(), "no free emitter\nno free emitter\nno free emitter\nno free emitter\n");
    EXPECT_EQ(guest_read(LISTENER, 64), std::vector<uint8_t>(64, 0xA5)) << "the listener after the emitters is untouched";
    EXPECT_EQ(sandbox_call(RACE_END), 1u);
    EXPECT_EQ(guest_read(LISTENER, 64), std::vector<uint8_t>(64, 0xA5));
}

TEST_F(AudioRace, WithoutHeapRoomForTheSourcesTheRaceHasNone) {
    ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
    sandbox_fake(HEAP_ALLOC, [](const sandbox_args&) { R[2] = 0; });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sandbox_call(RACE_START_B), 1u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("audio: no memory for the level's 3 sound sources"), std::string::npos) << log;
    EXPECT_EQ(LBU(SOURCE_COUNT), 0u);
    log_through(HEAP_FREE, "free", 1);
    audio_log().clear();
    sandbox_call(RACE_END);
    for (const auto& l : audio_log()) EXPECT_TRUE(l.rfind("free(", 0) != 0 || l == "free(0)") << l << ": no block to free";
}

TEST_F(AudioRace, ALevelWithoutSourcesTakesNoBlock) {
    plant_level({}, {});
    log_through(HEAP_ALLOC, "alloc", 1);
    ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
    audio_log().clear();
    sandbox_call(RACE_START_B);
    EXPECT_EQ(audio_log_text().find("alloc("), std::string::npos);
    EXPECT_EQ(LBU(SOURCE_COUNT), 0u);
}

// The set-up's answer is not looked at: a car without an engine template stops the set-up
// (0 after its message), and the race start still answers 1 with the race audio not silenced.
TEST_F(AudioRace, AStoppedSetUpStillStartsTheRace) {
    plant_race_setup("TRACKA", 1, {{"CARA", 1}, {"NOBODY", 0}});
    log_through(RACE_SETUP, "setup", 3);
    SB(SILENCED, 1);
    EXPECT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
    EXPECT_NE(audio_log_text().find("setup(1,2,"), std::string::npos) << audio_log_text();
    EXPECT_EQ(audio_log_text().find("load(ENG0,5)"), std::string::npos) << "the set-up stopped at car 1";
    EXPECT_EQ(LBU(SILENCED), 0u);
    EXPECT_EQ(sandbox_call(RACE_START_B), 1u);
    sandbox_call(RACE_END);
}

// A roster count above six (a damaged set-up record): the race audio counts six cars, takes
// no human from past the six entries, and sets up no car record over the emitter table that
// follows the six records, nor an engine bank past the ten bank ids.
TEST_F(AudioRace, ARosterCountAboveSixCountsSixCars) {
    plant_race_setup("TRACKA", 1, {{"CARA", 1}, {"CARA", 0}, {"CARA", 0}, {"CARA", 0}, {"CARA", 0}, {"CARA", 0}});
    SB(SETUP_RECORD + 24, 7);
    // A "human" with a known car in the bytes after the six entries.
    for (uint32_t k = 0; k < 4; k++) SB(SETUP_RECORD + 36 + 13 * 6 + k, (uint8_t)"CARA"[k]);
    SB(SETUP_RECORD + 36 + 13 * 6 + 9, 1);
    const std::vector<uint8_t> emitters = guest_read(EMITTERS, 12 * 36);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("audio: the race declares 7 cars; the sound counts 6"), std::string::npos) << log;
    EXPECT_EQ(LBU(RACE_CARS), 6u);
    EXPECT_EQ(LBU(RACE_HUMANS), 1u);
    EXPECT_EQ(LBU(LOOP_POOL), 6u) << "the set-up was given six cars";
    EXPECT_EQ(audio_log_text().find(",10)"), std::string::npos) << "no engine bank 10\n" << audio_log_text();
    EXPECT_EQ(guest_read(EMITTERS, 12 * 36), emitters) << "the emitter table after the six car records";
    sandbox_call(RACE_START_B);
    sandbox_call(RACE_END);
}

TEST_F(AudioRace, OneViewForAtMostOneHumanAndAlwaysOnline) {
    struct view_case {
        std::vector<roster_car> cars;
        int online;
        uint32_t view;
    };
    const view_case cases[] = {{{{"CARA", 0}, {"CARA", 0}}, 0, 1},
                               {{{"CARA", 1}, {"CARA", 0}}, 0, 1},
                               {{{"CARA", 1}, {"CARA", 1}}, 0, 0},
                               {{{"CARA", 1}, {"CARA", 1}}, 1, 1}};
    for (const auto& c : cases) {
        plant_race_setup("TRACKA", 1, c.cars);
        multiplayer_race_mode = c.online;
        ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
        sandbox_call(RACE_START_B);
        EXPECT_EQ(LBU(SINGLE_VIEW), c.view);
        if (c.online) {
            EXPECT_EQ(LBU(RACE_HUMANS), 1u);
        }
        sandbox_call(RACE_END);
    }
}

} // namespace
