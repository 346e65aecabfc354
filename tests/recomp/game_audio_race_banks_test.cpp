// The race's sound banks: the set-up on four cars (banks in order, near and far engine sets,
// the variant bank's draws that never give 2, the track and numbered banks, pools, the reset of
// voices, emitters, book and reverb), online (one human, the local car near, the game's seed
// untouched), a missing engine template, the teardown and its refused key-off, the random race
// sound, the cut of an over-long bank name, and on the real loader and heap no block freed twice
// by a teardown after a stopped set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

constexpr uint32_t NONE = 0xFFFFFFFFu;

std::deque<uint32_t> draws; // the answers of the random number routine, in order
// Replaces the queue and logs each draw with its bound. An exhausted queue answers 0 instead of
// failing, so the number of draws is checked by the log, not by the script.
void script_random(std::initializer_list<uint32_t> answers) {
    draws.assign(answers);
    log_fake(RANDOM, "rand", 1, [](const sandbox_args&) {
        uint32_t v = draws.empty() ? 0 : draws.front();
        if (!draws.empty()) draws.pop_front();
        return v;
    });
}

// Doubles stand for the bank loader and the sound library, so a set-up shows as a log of
// load(name,slot) and library calls; the game's tables are planted with names that tell their
// index.
class AudioRaceBanks : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        plant_audio_texts();
        fake_bank_loader();
        log_fake(EFFECT_TABLE_BUILD, "table", 1);
        log_fake(snd::REVERB_TYPE, "reverb_type", 1);
        log_fake(snd::REVERB_ON, "reverb_on", 0);
        const char* cars[6] = {"CARA", "CARB", "CARC", "CARD", "CARE", "CARF"};
        for (uint32_t i = 0; i < 42; i++) plant_engine_template(i, i < 6 ? cars[i] : "UNUSED", (int16_t)i, 800000, 100000);
        // Two halves of 11: sets 0 to 10 for near cars, and from 11 on the matching sets for far
        // ones.
        for (uint32_t j = 0; j < 22; j++) plant_engine_set(j, "ENG" + std::to_string(j), 60, 10, 90);
        plant_race_setup("TRACKA", 2, {{"CARA", 1}, {"CARB", 0}, {"CARC", 0}, {"CARD", 0}});
        SB(OPTION_WORD, 0);
    }
    void TearDown() override { multiplayer_race_mode = 0; }
    uint32_t setup(uint32_t humans, uint32_t cars) { return acall(RACE_SETUP, {humans, cars, SETUP_RECORD}); }
};

TEST_F(AudioRaceBanks, SetUpLoadsTheRaceBanksAndResetsTheRaceState) {
    // The first two answers are for the variant bank and are drawn again, 2 becomes VAR3, and 5
    // becomes NUM6 from a draw below 12; both names count from 1.
    script_random({1, 1, 2, 5});
    // Stale values go into the records, emitters and voice arrays first, also past the range the
    // set-up should clear, so that both a missed reset and one that runs too far show.
    for (uint32_t c = 0; c < 6; c++)
        for (uint32_t f = 72; f <= 82; f += 2) SH(car_record(c) + f, 7);
    for (uint32_t i = 0; i < 12; i++) {
        SH(emitter(i), 3);
        SW(emitter(i) + 32, 99);
    }
    for (uint32_t v = 0; v < 32; v++) {
        SB(CLAIMED + v, 1);
        SB(PLAY_STATE + v, 2);
    }
    SB(REVERB_ACTIVE, 1);
    SB(SOUND_PAUSED, 1);
    EXPECT_EQ(setup(1, 4), 1u);
    EXPECT_EQ(audio_log_text(), "load(RACEFX,0)\ntable(0)\nload(ENG0,4)\nload(ENG1,5)\nload(ENG13,6)\nload(ENG14,7)\n"
                                "rand(4)\nrand(4)\nrand(4)\nload(VAR3,1)\nload(TRACKA2,2)\nrand(12)\nload(NUM6,3)\n"
                                "reverb_type(4)\nreverb_on()\n")
        << "cars 2 and 3 are far: their sets lie 11 on; a draw of 1 (bank 2) is drawn again";
    EXPECT_EQ(LBU(HUMAN_CARS), 1u);
    EXPECT_EQ(LBU(LOOP_POOL), 4u);
    // Ten more than the four cars; the set-up without cars gives 10.
    EXPECT_EQ(LBU(EFFECT_POOL), 14u);
    for (uint32_t c = 0; c < 4; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(LHU(car_record(c) + BANK_FIELD), 4 + c);
        EXPECT_EQ(LHU(car_record(c) + SET_FIELD), c < 2 ? c : c + 11);
        for (uint32_t f = 72; f <= 82; f += 2) EXPECT_EQ(LHU(car_record(c) + f), 0xFFFFu) << f;
        EXPECT_EQ(LW(car_record(c) + 44), 800000u) << "the engine range";
    }
    EXPECT_EQ(LHU(car_record(4) + 72), 7u) << "cars past the count are left alone";
    for (uint32_t i = 0; i < 12; i++) {
        EXPECT_EQ(LHU(emitter(i)), 0xFFFFu);
        EXPECT_EQ(LW(emitter(i) + 32), 0u);
    }
    for (uint32_t v = 0; v < 32; v++) {
        // The claims are cleared for the voices below the one-shot pool, 0 to 13, but the play
        // states for the first two alone.
        EXPECT_EQ(LBU(CLAIMED + v), v < 14 ? 0u : 1u) << v;
        EXPECT_EQ(LBU(PLAY_STATE + v), v < 2 ? 0u : 2u) << v;
    }
    EXPECT_EQ(LBU(REVERB_ACTIVE), 0u);
    EXPECT_EQ(LBU(SOUND_PAUSED), 0u);
    EXPECT_EQ(guest_read(RACE_BANK_LOADED, 3), (std::vector<uint8_t>{1, 1, 1}));
}

TEST_F(AudioRaceBanks, TheOtherEffectsBankAndRefusedBanks) {
    script_random({0, 11});
    SB(OPTION_WORD, 0x10);
    // A refused bank does not stop the set-up, unlike a missing engine template: the remaining
    // banks load and the result is 1.
    refused_banks() = {"ENG1", "VAR1", "NUM12"};
    SB(RACE_BANK_LOADED, 0);
    EXPECT_EQ(setup(1, 2), 1u);
    EXPECT_EQ(audio_log_text(), "load(RACEFX2,0)\ntable(1)\nload(ENG0,4)\nload(ENG1,5)\nrand(4)\nload(VAR1,1)\n"
                                "load(TRACKA2,2)\nrand(12)\nload(NUM12,3)\nreverb_type(4)\nreverb_on()\n");
    EXPECT_EQ(LHU(car_record(1) + BANK_FIELD), 0xFFFFu) << "a failed engine bank leaves -1";
    // One flag for each of banks 1 to 3, so the refused VAR1 and NUM12 leave 0 on both sides of
    // the loaded track bank.
    EXPECT_EQ(guest_read(RACE_BANK_LOADED, 3), (std::vector<uint8_t>{0, 1, 0}));
}

TEST_F(AudioRaceBanks, WithoutCarsOnlyTheFourSharedBanksLoad) {
    script_random({3, 0});
    EXPECT_EQ(setup(0, 0), 1u);
    EXPECT_EQ(audio_log_text(), "load(RACEFX,0)\ntable(0)\nrand(4)\nload(VAR4,1)\nload(TRACKA2,2)\nrand(12)\n"
                                "load(NUM1,3)\nreverb_type(4)\nreverb_on()\n");
    EXPECT_EQ(LBU(EFFECT_POOL), 10u);
}

TEST_F(AudioRaceBanks, AMissingEngineTemplateStopsTheSetUpAfterItsMessage) {
    // No answers are needed: the engine banks come before the draws, and the set-up ends at car 1.
    script_random({});
    plant_race_setup("TRACKA", 2, {{"CARA", 1}, {"NOBODY", 0}, {"CARC", 0}});
    SH(car_record(2) + 72, 7);
    EXPECT_EQ(setup(1, 3), 0u);
    EXPECT_EQ(audio_log_text(), "load(RACEFX,0)\ntable(0)\nload(ENG0,4)\n");
    EXPECT_EQ(kernel_console(), "no engine NOBODY\n");
    EXPECT_EQ(LHU(car_record(2) + 72), 7u) << "nothing after that car is set up";
    EXPECT_EQ(LBU(LOOP_POOL), 3u) << "the pools were set first";
}

TEST_F(AudioRaceBanks, OnlineOneHumanTheLocalCarNearAndTheGamesSeedUntouched) {
    multiplayer_race_mode = 1;
    set_online_local_player(1);
    SW(SEED, 1234);
    mp_cosmetic_rng_seed = 777;
    static std::vector<uint32_t> seen;
    seen.clear();
    // The step 3x + 1 makes the order of draws visible in the seed. The answers avoid a redraw: 2
    // for the variant bank's bound of 4, and 4 for the other.
    sandbox_fake(RANDOM, [](const sandbox_args& a) {
        seen.push_back(LW(SEED));
        SW(SEED, LW(SEED) * 3 + 1);
        R[2] = a.a[0] == 4 ? 2 : 4;
    });
    plant_race_setup("TRACKA", 2, {{"CARA", 1}, {"CARB", 1}, {"CARC", 0}});
    // Two humans are passed in, but this machine keeps 1 in both counters, as just one of them
    // plays here.
    EXPECT_EQ(setup(2, 3), 1u);
    EXPECT_EQ(LBU(RACE_HUMANS), 1u);
    EXPECT_EQ(LBU(HUMAN_CARS), 1u);
    EXPECT_EQ(LHU(car_record(0) + SET_FIELD), 11u) << "car 0 is the other machine's: far";
    EXPECT_EQ(LHU(car_record(1) + SET_FIELD), 1u) << "the local car is near";
    EXPECT_EQ(LHU(car_record(2) + SET_FIELD), 13u);
    // Two draws take 777 to 2332 and then to 6997, which is what the cosmetic seed holds
    // afterwards.
    EXPECT_EQ(seen, (std::vector<uint32_t>{777, 777 * 3 + 1})) << "the draws read the cosmetic seed";
    EXPECT_EQ(LW(SEED), 1234u);
    EXPECT_EQ(mp_cosmetic_rng_seed, (777u * 3 + 1) * 3 + 1);
    // The stopped set-up swaps back too.
    plant_race_setup("TRACKA", 2, {{"NOBODY", 1}});
    EXPECT_EQ(setup(1, 1), 0u);
    EXPECT_EQ(LW(SEED), 1234u);
    // The random race sound as well.
    log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 15u; });
    log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args& a) { return a.a[0]; });
    uint32_t cosmetic = mp_cosmetic_rng_seed;
    acall(RACE_RANDOM, {1});
    EXPECT_EQ(LW(SEED), 1234u);
    EXPECT_NE(mp_cosmetic_rng_seed, cosmetic);
}

TEST_F(AudioRaceBanks, TeardownStopsTheRaceVoicesAndClosesTheBanksItShould) {
    log_fake(snd::REVERB_DEPTH, "depth", 2);
    log_fake(snd::REVERB_OFF, "reverb_off", 0);
    log_fake(snd::KEY_OFF, "key_off", 1);
    log_fake(snd::SET_VOLUMES, "volume", 3);
    log_fake(BANK_CLOSE_GAME, "close", 1);
    // Three cars in the race: engine banks 4 to 6 are closed and the records of cars 0 to 2 are
    // reset, while car 3 keeps its 7.
    SB(LOOP_POOL, 3);
    SB(EFFECT_POOL, 4); // the voices below the one-shot pool: 0..3
    SB(SOUND_PAUSED, 1);
    // The flags stand for banks 1 to 3, so bank 2 was not loaded and must not be closed. Bank 0
    // has no flag among them and is closed as well.
    guest_write(RACE_BANK_LOADED, std::vector<uint8_t>{1, 0, 1}.data(), 3);
    for (uint32_t k = 0; k < 61; k++) guest_write_words(effect(k), {1, 2, 3, 4});
    for (uint32_t c = 0; c < 4; c++)
        for (uint32_t f = 72; f <= 82; f += 2) SH(car_record(c) + f, 7);
    EXPECT_EQ(sandbox_call(RACE_TEARDOWN), 1u);
    // The reverb goes down first, then each voice gets a key-off followed by zero volumes, and the
    // banks close last, when the race voices have been cut.
    EXPECT_EQ(audio_log_text(), "depth(0,0)\nreverb_off()\nkey_off(0)\nvolume(0,0,0)\nkey_off(1)\nvolume(1,0,0)\n"
                                "key_off(2)\nvolume(2,0,0)\nkey_off(3)\nvolume(3,0,0)\nclose(0)\nclose(4)\nclose(5)\n"
                                "close(6)\nclose(1)\nclose(3)\n");
    EXPECT_EQ(guest_read(EFFECT_TABLE, 976), std::vector<uint8_t>(976, 0));
    EXPECT_EQ(guest_read(RACE_BANK_LOADED, 3), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(LBU(SOUND_PAUSED), 0u);
    for (uint32_t c = 0; c < 3; c++) {
        for (uint32_t f : {72u, 74u, 76u, 78u, 80u}) EXPECT_EQ(LHU(car_record(c) + f), 0xFFFFu);
        EXPECT_EQ(LHU(car_record(c) + SECOND_VOICE), 7u) << "+82 is kept";
    }
    EXPECT_EQ(LHU(car_record(3) + 72), 7u);
    // A refused key-off ends the teardown at once with 0.
    audio_log().clear();
    // 0xFFFF for voice 1 is the refusal. Voice 0 has been handled by then, voice 1 gets no zero
    // volume, and the banks stay open with their flag set.
    log_fake(snd::KEY_OFF, "key_off", 1, [](const sandbox_args& a) { return a.a[0] == 1 ? 0xFFFFu : 0u; });
    SB(RACE_BANK_LOADED, 1);
    EXPECT_EQ(sandbox_call(RACE_TEARDOWN), 0u);
    EXPECT_EQ(audio_log_text(), "depth(0,0)\nreverb_off()\nkey_off(0)\nvolume(0,0,0)\nkey_off(1)\n");
    EXPECT_EQ(LBU(RACE_BANK_LOADED), 1u);
}

TEST_F(AudioRaceBanks, RandomRaceSoundTakesTheKindsTones) {
    log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args& a) { return a.a[0]; });
    SW(EFFECT_VOLUME, 127);
    struct random_case {
        uint32_t kind;
        std::initializer_list<uint32_t> draws;
        uint32_t tone;
    };
    // Kinds 0, 1 and 2 add the draw to 0, 2 and 4, so kind 2 with 1 gives 5. Kinds 3 and 200 use
    // two answers and the second is the tone: 1 then 5 gives 5. 0x102 is cut to kind 2.
    const random_case cases[] = {{0, {1}, 1}, {1, {0}, 2}, {2, {1}, 5}, {0x102, {0}, 4}, {3, {1, 5}, 5}, {200, {0, 2}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        audio_log().clear();
        script_random(c.draws);
        log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 16u; });
        EXPECT_EQ(acall(RACE_RANDOM, {c.kind}), 1u);
        int32_t t = (int32_t)c.tone;
        EXPECT_EQ(audio_log().back(), logged("key_on", {16, 3, 0, t, 60 + t, 0, 47, 47}));
    }
    log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 0xFFu; });
    audio_log().clear();
    script_random({0});
    // The draw is made even without a voice, after the allocation, so the seed moves whether or
    // not a voice was free.
    EXPECT_EQ(acall(RACE_RANDOM, {0}), 1u) << "no voice: nothing played";
    EXPECT_EQ(audio_log_text(), "allocate(0,0)\nrand(2)\n");
    log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 5u; });
    log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args&) { return 0xFFFFu; });
    EXPECT_EQ(acall(RACE_RANDOM, {0}), 0u);
}

TEST_F(AudioRaceBanks, ABankNameLongerThanItsBufferIsCut) {
    script_random({0, 0});
    // A format that reads the set-up's frame past its two arguments: the words after the
    // variant bank's name ("VAR1") are planted large.
    guest_data_plant_string("numbered_bank_format", "%d%d%d%d%d");
    // The set-up's guest stack frame lies 176 bytes below the stack pointer the call starts with;
    // the offsets planted here depend on that frame size and must follow it.
    constexpr uint32_t FRAME = SANDBOX_SP - 176;
    // 2147483392 and 2000000000 print as ten digits each, which carries the name past its 23
    // characters.
    SW(FRAME + 20, 0x7FFFFF00u);
    SW(FRAME + 24, 2000000000u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(setup(0, 0), 1u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cut to 23 characters"), std::string::npos) << log;
    std::string name;
    // Takes the name out of load(name,3): 5 characters go before it and 3 after, 8 in all.
    for (const auto& l : audio_log())
        if (l.find(",3)") != std::string::npos) name = l.substr(5, l.size() - 8);
    EXPECT_EQ(name.size(), 23u) << name;
    // An unterminated track name is taken within its field.
    plant_race_setup(std::string(18, 'T'), 7, {});
    audio_log().clear();
    script_random({0, 0});
    guest_data_plant_string("numbered_bank_format", "NUM%d");
    setup(0, 0);
    // 17 of the 18 letters are used, and the track number 7 still follows them.
    EXPECT_NE(audio_log_text().find("load(" + std::string(17, 'T') + "7,2)"), std::string::npos) << audio_log_text();
}

// ---------------------------------------------------------------------------
// On the real loader, file system and heap

TEST(AudioRaceBankBlocks, ATeardownAfterAStoppedSetUpFreesNoBlockTwice) {
    audio_start_library();
    plant_audio_texts();
    audio_files files;
    // No draws are scripted here, so there is a file for each bank a draw can name: VAR1, VAR3,
    // VAR4 and all twelve numbered ones. ENG11 and ENG12 are the far sets of cars 2 and 3.
    std::vector<bank_file> banks;
    for (const char* n : {"RACEFX", "ENG0", "ENG1", "ENG11", "ENG12", "VAR1", "VAR3", "VAR4", "TRACKA2"})
        banks.push_back({n, plain_bank(), looping_samples()});
    for (int k = 1; k <= 12; k++) banks.push_back({"NUM" + std::to_string(k), plain_bank(), looping_samples()});
    files.build(banks);
    // Recording starts before the first set-up so that each block a teardown frees has its
    // allocation in the same count.
    record_heap();
    for (uint32_t i = 0; i < 42; i++) plant_engine_template(i, i == 0 ? "CARA" : i == 1 ? "CARB" : "UNUSED", (int16_t)(i % 2), 800000, 100000);
    for (uint32_t j = 0; j < 22; j++) plant_engine_set(j, "ENG" + std::to_string(j), 60, 10, 90);
    SB(OPTION_WORD, 0);
    log_fake(EFFECT_TABLE_BUILD, "table", 1);
    // A whole race first: four engine banks.
    plant_race_setup("TRACKA", 2, {{"CARA", 1}, {"CARB", 0}, {"CARA", 0}, {"CARB", 0}});
    ASSERT_EQ(acall(RACE_SETUP, {1, 4, SETUP_RECORD}), 1u);
    EXPECT_EQ(LHU(car_record(3) + BANK_FIELD), 7u) << kernel_console();
    ASSERT_EQ(sandbox_call(RACE_TEARDOWN), 1u);
    // Then a set-up that stops at car 1: its teardown closes engine banks 4..7 all the same.
    plant_race_setup("TRACKA", 2, {{"CARA", 1}, {"NOBODY", 0}, {"CARA", 0}, {"CARB", 0}});
    // The car count is stored before the templates are looked up, so the teardown goes over four
    // engine slots although one was loaded; leftovers of the first race in the other three must
    // not be freed again.
    ASSERT_EQ(acall(RACE_SETUP, {1, 4, SETUP_RECORD}), 0u);
    ASSERT_EQ(sandbox_call(RACE_TEARDOWN), 1u);
    std::vector<uint32_t> f;
    for (uint32_t a : heap_frees())
        if (a != 0) f.push_back(a);
    std::vector<uint32_t> sorted = f;
    std::sort(sorted.begin(), sorted.end());
    // Blocks come back at the same addresses from one race to the next: count each address's
    // frees against its allocations.
    for (uint32_t a : sorted) {
        long frees_of = std::count(f.begin(), f.end(), a);
        long allocs_of = std::count(heap_allocs().begin(), heap_allocs().end(), a);
        // An address given out twice may be freed twice; a third free means that one block went
        // back twice.
        EXPECT_LE(frees_of, allocs_of) << "block 0x" << std::hex << a << " freed more often than it was given";
    }
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(LW(HEADER_BLOCKS + 4 * i), 0u) << "every closed bank's entry is clear";
}

} // namespace
