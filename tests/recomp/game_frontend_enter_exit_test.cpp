// The front end's enter and exit on the real state machine over a fabricated state table,
// the real toolkit, files, heap, audio and card layer over a test-made card with a save: the
// enter's steps in their order (font, buffers, registrations of all 30 layouts, car-select
// buffers, display reset, the effect volume at full, the sample started once), the three
// setting bytes carried from the card's record and back, the saved effect volume applied at
// the exit and the exit's releases in order; failing text loads that leave one pending event
// and the text pointer tables filled all the same; a missing save that leaves the live bytes
// as they are; and the one-service steps with their event 11.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"
#include "tests/support/fixtures/front_end_text.h"

using namespace frontend_test;

namespace {

constexpr uint32_t CUP_NAMES = 0x80138E44u, MODE_CAPTIONS = 0x80138E54u, CONTROL_NAMES = 0x80138ED4u;
constexpr uint32_t LINE_TABLE = 0x80135134u;
constexpr uint32_t DISPLAY_RESET_SERVICE = 0x800287FCu, EFFECT_VOLUME_SERVICE = 0x8001A6DCu;
constexpr uint32_t SAMPLE_ON_SERVICE = 0x80018118u, SAMPLE_OFF_SERVICE = 0x800181ACu;
constexpr uint32_t CLOSE_SERVICE = 0x800286CCu;
constexpr uint32_t FONT_SLOT = 0x8011B4E0u;

uint32_t line_address(uint32_t n) { return LW(LINE_TABLE + 4 * n); }

class FrontEndEnterExit : public ::testing::Test {
protected:
    frontend_runtime fe;
    void SetUp() override {
        fe.start({{"CARSTXT", car_text()}}, FRONT_END_LINES);
        fe.record(FONT_LOAD, "font");
        fe.record(BUFFERS_MAKE, "buffers");
        fe.record(SHOWCASE_LOAD, "registrations");
        fe.record(LAYOUT_REGISTER, "register");
        fe.record(DISPLAY_RESET_SERVICE, "display reset");
        fe.record(SAMPLE_ON_SERVICE, "sample on");
        fe.record(SAMPLE_OFF_SERVICE, "sample off");
        fe.record(CARD_RECORD, "card record");
        fe.record(FONT_RELEASE, "font release");
        fe.record(BUFFERS_FREE, "buffers free");
        fe.record(CLOSE_SERVICE, "close");
        fe.record(MODELS_RELEASE, "models release");
        void (*volume)(void) = *psx_slot(EFFECT_VOLUME_SERVICE);
        sandbox_fake(EFFECT_VOLUME_SERVICE, [this, volume](const sandbox_args& a) {
            fe.log.push_back("effect volume " + std::to_string(a.a[0] & 0xFF));
            R[4] = a.a[0];
            volume();
        });
    }
    void TearDown() override { fe.stop(); }
    static std::vector<uint8_t> car_text(void) {
        return car_text_file(205, [](uint32_t car, uint32_t k) { return "F" + std::to_string(5 * car + k); }, "");
    }
    // A card in `slot` with a save whose setting bytes are 10, 20, 30 (the other slot empty);
    // the save installed.
    void install_save(uint32_t slot = 0) {
        std::vector<uint8_t> record = pattern_bytes(SAVE_RECORD_SIZE, 12);
        record[BLOCK_MUSIC] = 10;
        record[BLOCK_EFFECT] = 20;
        record[BLOCK_SECOND] = 30;
        card_image c;
        c.add_file(frontend_runtime::save_name(), {1}, frontend_runtime::save_file(4321, record, {}));
        fe.insert_card(slot, c);
        call(CARD_SCAN);
        ::testing::internal::CaptureStderr();
        machine_listing({22, 23});
        sandbox_call(SAVE_SETUP);
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(posted(), std::vector<uint32_t>{22});
    }
    // A card in slot 0 without the game's save, and fresh save data.
    void fresh_save_only(void) {
        fe.insert_card(0);
        call(CARD_SCAN);
        sandbox_call(FRESH_SAVE);
    }
    // The three setting bytes of the record or block at `at`.
    static std::vector<uint32_t> settings_at(uint32_t at) {
        return {LBU(at + BLOCK_MUSIC), LBU(at + BLOCK_EFFECT), LBU(at + BLOCK_SECOND)};
    }
    // Without the calls the layout registrations make.
    std::vector<std::string> steps(void) const {
        std::vector<std::string> v;
        for (const auto& l : fe.log)
            if (l != "register") v.push_back(l);
        return v;
    }
};

TEST_F(FrontEndEnterExit, AFrontEndRunEntersAndExitsInOrderCarryingTheSettingBytes) {
    install_save();
    // The live block's bytes before the front end opens, as a race left them.
    SB(SAVE_BLOCK + BLOCK_MUSIC, 99);
    SB(SAVE_BLOCK + BLOCK_EFFECT, 98);
    SB(SAVE_BLOCK + BLOCK_SECOND, 97);
    // The options screen started the sample already.
    sandbox_call(SAMPLE_START);
    fe.log.clear();

    // The state table: the front end (enter, one update that does nothing, exit on event 26),
    // then the state it hands over to.
    plant_state_table({{{FRONT_END_ENTER}, {PROMPT_NOTHING}, {FRONT_END_EXIT}, {{26, 1}}},
                       {{PROMPT_NOTHING}, {PROMPT_NOTHING}, {}, {}}},
                      1);
    call(MACHINE_START, GAME_MACHINE);
    call(MACHINE_TICK, GAME_MACHINE);
    std::vector<std::string> enter = {"font", "buffers", "registrations", "models release", "car-select make", "display reset",
                                      "effect volume 255", "card record", "card record", "card record"};
    EXPECT_EQ(steps(), enter) << "the sample already playing is not started again";
    EXPECT_EQ(std::count(fe.log.begin(), fe.log.end(), "register"), 30) << "every layout's 3D objects";
    EXPECT_NE(LW(FONT_SLOT), 0u) << "the menu font is loaded";
    EXPECT_EQ(LW(EFFECT_VOLUME_WORD), 127u) << "the front end plays at full effect volume";
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_MUSIC), 10u);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_EFFECT), 20u);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_SECOND), 30u);
    EXPECT_EQ(LBU(SAMPLE_FLAG), 1u);

    // The options screen changes the volumes; event 26 leaves.
    SB(SAVE_BLOCK + BLOCK_MUSIC, 11);
    SB(SAVE_BLOCK + BLOCK_EFFECT, 51);
    SB(SAVE_BLOCK + BLOCK_SECOND, 31);
    fe.log.clear();
    call(MACHINE_TICK, GAME_MACHINE); // the update
    call(POST_EVENT, GAME_MACHINE, 26);
    EXPECT_EQ(pending(), 26);
    call(MACHINE_TICK, GAME_MACHINE); // the transition
    call(MACHINE_TICK, GAME_MACHINE); // the leave handlers
    std::vector<std::string> exit = {"card record",  "card record",  "card record", "sample off",
                                     "effect volume 51", "font release", "buffers free", "close",
                                     "models release", "car-select free"};
    EXPECT_EQ(steps(), exit);
    EXPECT_EQ(LBU(CARD_RECORDS + BLOCK_MUSIC), 11u) << "the bytes back in the card's record";
    EXPECT_EQ(LBU(CARD_RECORDS + BLOCK_EFFECT), 51u);
    EXPECT_EQ(LBU(CARD_RECORDS + BLOCK_SECOND), 31u);
    EXPECT_EQ(LW(EFFECT_VOLUME_WORD), 51u * 127 / 255) << "the saved effect volume from here on";
    EXPECT_EQ(LBU(SAMPLE_FLAG), 0u);
    EXPECT_EQ(LW(FONT_SLOT), 0u) << "the font released";
    EXPECT_EQ(LW(GAME_MACHINE + 8), LW(LW(GAME_MACHINE) + 4)) << "handed over to the next state";
}

// The card layer's first usable slot holds the settings between front-end runs: with the only
// card in slot 2 its record takes them at the exit (slot 1's stays empty), a race's pause menu
// changes them there, the next enter brings them back, and the card's write carries them.
TEST_F(FrontEndEnterExit, WithTheSaveInSlotTwoTheSettingsGoThroughItsRecordToTheCard) {
    install_save(1);
    const uint32_t second = CARD_RECORDS + SAVE_RECORD_SIZE;
    sandbox_call(FRONT_END_ENTER);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_EFFECT), 20u) << "from slot 2's record";
    SB(SAVE_BLOCK + BLOCK_MUSIC, 11);
    SB(SAVE_BLOCK + BLOCK_EFFECT, 51);
    SB(SAVE_BLOCK + BLOCK_SECOND, 31);
    sandbox_call(FRONT_END_EXIT);
    EXPECT_EQ(settings_at(second), (std::vector<uint32_t>{11, 51, 31}));
    EXPECT_EQ(settings_at(CARD_RECORDS), (std::vector<uint32_t>{0, 0, 0})) << "slot 1's record untouched";
    // The race's pause menu turns the effects down in the same record.
    SB(second + BLOCK_EFFECT, 77);
    sandbox_call(FRONT_END_ENTER);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_EFFECT), 77u);
    sandbox_call(FRONT_END_EXIT);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(CARD_WRITE) & 0xFF, 1u);
    // Read back from the card: its save holds the bytes.
    call(CARD_SCAN);
    call(CARD_LOAD);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings_at(second), (std::vector<uint32_t>{11, 77, 31}));
}

// Without a save on a card the record of the first usable slot (or slot 1's) carries the
// settings from the exit to the next enter just the same: a pause menu's change comes back.
TEST_F(FrontEndEnterExit, WithoutASaveAPauseMenuChangeComesBackAtTheNextEnter) {
    fresh_save_only();
    sandbox_call(FRONT_END_ENTER);
    sandbox_call(FRONT_END_EXIT);
    EXPECT_EQ(LBU(CARD_RECORDS + BLOCK_MUSIC), 255u);
    SB(CARD_RECORDS + BLOCK_MUSIC, 40); // the pause menu's music volume
    sandbox_call(FRONT_END_ENTER);
    EXPECT_EQ(settings_at(SAVE_BLOCK), (std::vector<uint32_t>{40, 255, 255}));
}

TEST_F(FrontEndEnterExit, WithoutASaveTheLiveSettingsStayAndTheRaceKeepsItsEffects) {
    // No card gave a save: the card layer's record of slot 0 is all zeros.
    fresh_save_only();
    fe.log.clear();
    sandbox_call(FRONT_END_ENTER);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_MUSIC), 255u) << "not the zeros of a record without a save";
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_EFFECT), 255u);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_SECOND), 255u);
    EXPECT_EQ(std::count(fe.log.begin(), fe.log.end(), "sample on"), 1);
    sandbox_call(FRONT_END_EXIT);
    EXPECT_EQ(LW(EFFECT_VOLUME_WORD), 127u) << "the race after the front end keeps its effects";
    EXPECT_EQ(LBU(CARD_RECORDS + BLOCK_EFFECT), 255u) << "the record takes the live bytes";

    // With no save data installed at all the bytes go nowhere.
    SW(SAVE_BLOCK_POINTER, 0);
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x1000);
    sandbox_call(FRONT_END_ENTER);
    sandbox_call(FRONT_END_EXIT);
    EXPECT_EQ(guest_read(0x80000000u, 0x1000), low) << "nothing written through a pointer of 0";
    EXPECT_EQ(LW(EFFECT_VOLUME_WORD), 127u);
}

TEST_F(FrontEndEnterExit, FailingTextLoadsLeaveOnePendingEventAndTheTablesAreFilled) {
    // The state lists event 11; the package holds neither text file.
    fe.stop();
    fe.start({}, FRONT_END_LINES, true);
    machine_listing({11});
    sandbox_call(TEXTS_LOAD);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{11, 11})) << "both loads failed and posted";
    EXPECT_EQ(pending(), 11) << "one event pending";
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(LW(CUP_NAMES + 4 * k), line_address(59 + k)) << k;
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(MODE_CAPTIONS + 4 * k), line_address(62 + k)) << k;
    EXPECT_EQ(LW(MODE_CAPTIONS + 16), line_address(59));
    for (uint32_t k = 0; k < 13; k++) EXPECT_EQ(LW(CONTROL_NAMES + 4 * k), line_address(70 + k)) << k;

    // With both files there: no event, the lines those of the file just read.
    SW(CUP_NAMES + 12, 0xABCDu);
    fe.stop();
    fe.start({{"CARSTXT", car_text()}}, {{59, "GOLD"}, {62, "FIRST MODE"}, {82, "LAST ACTION"}});
    machine_listing({11});
    sandbox_call(TEXTS_LOAD);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(guest_read_string(LW(CUP_NAMES), 12), "GOLD");
    EXPECT_EQ(guest_read_string(LW(MODE_CAPTIONS), 12), "FIRST MODE");
    EXPECT_EQ(guest_read_string(LW(MODE_CAPTIONS + 16), 12), "GOLD");
    EXPECT_EQ(guest_read_string(LW(CONTROL_NAMES + 48), 12), "LAST ACTION");
    EXPECT_EQ(guest_read_string(CAR_TEXT_TABLE + 100 * 40 + 80, 8), "F204");
}

TEST_F(FrontEndEnterExit, OneServiceStepsPostEleventhEventOnlyWhenTheirServiceFails) {
    struct row {
        const char* what;
        uint32_t step, slot;
    } rows[] = {{"the car-slot set-up", CAR_SLOTS_STEP, 228},
                {"the race-car service", RACE_CARS_STEP, 232},
                {"the camera reset", CAMERA_STEP, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        uint32_t routine = LW(SYSTEM_TABLE + r.slot);
        for (uint32_t answer : {1u, 0u, 0x100u, 0x201u}) {
            sandbox_fake(routine, [answer](const sandbox_args&) { R[2] = answer; });
            machine_listing({11});
            sandbox_call(r.step);
            bool failed = (answer & 0xFF) == 0;
            EXPECT_EQ(posted(), failed ? std::vector<uint32_t>{11} : std::vector<uint32_t>{}) << answer;
            EXPECT_EQ(sandbox_fake_calls(routine).empty(), false);
        }
        // A state without a transition for it drops the event.
        sandbox_fake(routine, [](const sandbox_args&) { R[2] = 0; });
        machine_listing({10});
        sandbox_call(r.step);
        EXPECT_EQ(posted(), std::vector<uint32_t>{11});
        EXPECT_EQ(pending(), -1);
    }
    // The built race-car service answers 1.
    functable_restore();
    SetUp();
    machine_listing({11});
    sandbox_call(RACE_CARS_STEP);
    EXPECT_TRUE(posted().empty());

    // The race settings: a 256-byte file loads, none fails.
    std::vector<uint8_t> settings = pattern_bytes(256, 9);
    fe.stop();
    fe.start({{"RACEDAT", settings}});
    guest_data_plant_string("race_settings_name_format", "RACE.DAT");
    machine_listing({11});
    sandbox_call(SETTINGS_LOAD);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(guest_read(0x80136A18u, 256), settings);
    fe.stop();
    fe.start();
    guest_data_plant_string("race_settings_name_format", "RACE.DAT");
    machine_listing({11});
    sandbox_call(SETTINGS_LOAD);
    EXPECT_EQ(posted(), std::vector<uint32_t>{11});
}

TEST_F(FrontEndEnterExit, TheOtherStepsCallTheirServices) {
    // The showcase objects: released, then every layout's registered and bound.
    fe.rt.bound.clear();
    sandbox_call(SHOWCASE_LOAD);
    EXPECT_EQ(std::count(fe.log.begin(), fe.log.end(), "register"), 30);
    EXPECT_EQ(fe.rt.bound.size(), 1u) << "the one model name of the small layouts, bound once";
    EXPECT_EQ(LBU(0x800D1088u), 1u) << "one name in the model registry";
    sandbox_call(SHOWCASE_RELEASE);
    EXPECT_EQ(LBU(0x800D1088u), 0u) << "the registry emptied";
    fe.log.clear();
    sandbox_call(CAR_SELECT_MAKE);
    sandbox_call(CAR_SELECT_FREE);
    sandbox_call(TEXT_NOTHING);
    EXPECT_EQ(steps(), (std::vector<std::string>{"car-select make", "car-select free"}));

    // The service tables removed, the system table kept.
    uint32_t system = LW(SYSTEM_TABLE + 184);
    EXPECT_NE(LW(INPUT_TABLE + 4), 0u);
    sandbox_call(TABLES_REMOVE);
    EXPECT_EQ(LW(INPUT_TABLE + 4), 0u);
    EXPECT_EQ(LW(AUDIO_TABLE + 8), 0u);
    EXPECT_EQ(LW(SYSTEM_TABLE + 184), system);
}

// The fixed picture itself waits for the graphics core's drawing and flips; its own tests
// show it. Here the step's call of it.
TEST_F(FrontEndEnterExit, TheSplashShowsTheFixedPicture) {
    sandbox_fake(FIXED_PICTURE, [](const sandbox_args&) {});
    sandbox_call(SPLASH);
    EXPECT_EQ(sandbox_fake_calls(FIXED_PICTURE).size(), 1u);
}

} // namespace
