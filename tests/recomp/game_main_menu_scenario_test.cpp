// The main menu on the real state machine with the shell's patches and event filter installed,
// in both looks: entered, the cursor down to the car row, the load requests repeating at their
// period until the car module's double reports the model ready, a held right stepping the car
// at the front end's repeat delays, and confirm on the race row in every game mode posting that
// mode's race event; the new look's native rows (the multiplayer row passed over, the exit row's
// quit request, the load/save row's own post) and the captions the draw step hands the
// renderer; the original look's six rows and arrows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "runtime/settings/settings_model.h"
#include "runtime/shell/main_menu.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_main_menu_support.h"

using namespace main_menu_test;

namespace {

constexpr uint32_t GAME_MODE = SAVE_BLOCK + BLOCK_GAME_MODE;

class MainMenuScenario : public ::testing::TestWithParam<int> {
protected:
    menu_runtime mr;
    void SetUp() override {
        mr.start(GetParam());
        mr.plant_menu_machine();
        mr.run_for(200);
    }
    void TearDown() override { mr.stop(); }
    bool in_menu(void) const { return LW(GAME_STATE_CURRENT) == ROOT_STATE; }
    // One press of `pad`: held for a frame, then released until the menu is back.
    void press(uint16_t pad, uint16_t pad_2 = 0) {
        mr.run_for(17, pad, pad_2);
        mr.run_for(17 * 6);
    }
    // The posts since `from` with their times relative to `zero`, of the events in `which`.
    std::vector<std::pair<uint32_t, uint32_t>> posts(size_t from, uint32_t zero, const std::vector<uint32_t>& which) const {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (size_t i = from; i < mr.timed_posts.size(); i++)
            for (uint32_t w : which)
                if (mr.timed_posts[i].second == w) v.push_back({mr.timed_posts[i].first - zero, w});
        return v;
    }
    std::vector<std::string> cars_of(const std::string& prefix) const {
        std::vector<std::string> v;
        for (const std::string& c : mr.cars)
            if (c.rfind(prefix, 0) == 0) v.push_back(c);
        return v;
    }
};

TEST_P(MainMenuScenario, DownToTheCarRowLoadsTheCarAndAHeldRightStepsItAtTheRepeatDelays) {
    ASSERT_TRUE(in_menu());
    EXPECT_TRUE(main_menu_is_active());
    EXPECT_EQ(LBU(ROW), 0u);
    // The model takes a while: about 3.5 s of polls.
    mr.polls_before_ready[0] = 200;
    size_t from = mr.timed_posts.size();
    uint32_t zero = mr.clock;
    press(input_test::DOWN);
    EXPECT_EQ(LBU(ROW), 1u);
    std::pair<int32_t, int32_t> left = plane(445, 480), right = plane(685, 480);
    EXPECT_EQ(preview_targets(), (std::vector<int32_t>{left.first, left.second, right.first, right.second}))
        << "the cars come forward on the car row";
    // Until the model is ready the request repeats each time more than 1.5 s have passed.
    for (int i = 0; i < 400 && LBU(READY) == 0; i++) mr.frame();
    ASSERT_EQ(LBU(READY), 1u);
    uint32_t ready_at = mr.clock - zero;
    mr.run_for(3000);
    std::vector<std::pair<uint32_t, uint32_t>> loads = posts(from, zero, {50});
    ASSERT_GE(loads.size(), 3u);
    for (size_t i = 1; i < loads.size(); i++) {
        EXPECT_GT(loads[i].first - loads[i - 1].first, 1500u) << "request " << i;
        EXPECT_LE(loads[i].first - loads[i - 1].first, 1500u + 17 * 4) << "request " << i;
    }
    EXPECT_LT(loads.back().first, ready_at) << "no request once the model is ready";
    EXPECT_EQ(cars_of("load"), std::vector<std::string>{"load 0 gcar05"}) << "one load, however often asked";

    // A held right: the car steps at once, after more than 500 ms, then every 250 ms or so.
    from = mr.timed_posts.size();
    zero = mr.clock;
    mr.run_for(1400, input_test::RIGHT);
    std::vector<std::pair<uint32_t, uint32_t>> rights = posts(from, zero, {47});
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < rights.size(); i++) gaps.push_back(rights[i].first - rights[i - 1].first);
    ASSERT_GE(rights.size(), 4u);
    EXPECT_EQ(rights[0].first, 17u) << "the first frame of the hold";
    EXPECT_GT(gaps[0], 500u);
    EXPECT_LE(gaps[0], 500u + 17 * 6);
    for (size_t i = 1; i < gaps.size(); i++) {
        EXPECT_GT(gaps[i], 250u) << i;
        EXPECT_LE(gaps[i], 250u + 17 * 6) << i;
    }
    EXPECT_EQ(posts(from, zero, {56}).size(), rights.size()) << "each right routed to the car row's step";
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CAR_AT), 5u + rights.size());
    mr.run_for(200);
    EXPECT_TRUE(in_menu());
}

TEST_P(MainMenuScenario, ConfirmOnTheRaceRowPostsTheGameModesRaceEvent) {
    for (uint32_t mode = 0; mode < 5; mode++) {
        SCOPED_TRACE(mode);
        SB(GAME_MODE, mode);
        size_t from = mr.timed_posts.size();
        press(input_test::CROSS);
        std::vector<uint32_t> events;
        for (size_t i = from; i < mr.timed_posts.size(); i++)
            if (mr.timed_posts[i].second != 10) events.push_back(mr.timed_posts[i].second); // the sub-states' ends
        EXPECT_EQ(events, (std::vector<uint32_t>{26, 61 + mode}));
        // The race state was taken and went back to the menu on its 10.
        ASSERT_TRUE(in_menu());
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, MainMenuScenario, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Original" : "New"; });

// ---------------------------------------------------------------------------
// The new look's native rows and the original look's six

class MainMenuLooks : public ::testing::Test {
protected:
    menu_runtime mr;
    void start(int look) {
        mr.start(look);
        mr.plant_menu_machine();
        mr.run_for(200);
    }
    void TearDown() override { mr.stop(); }
    void press(uint16_t pad) {
        mr.run_for(17, pad);
        mr.run_for(17 * 6);
    }
    std::vector<uint32_t> events_since(size_t from) const {
        std::vector<uint32_t> v;
        for (size_t i = from; i < mr.timed_posts.size(); i++) v.push_back(mr.timed_posts[i].second);
        return v;
    }
    std::vector<std::string> captions(void) const {
        std::vector<std::string> v;
        for (int i = 0; i < skr_menu_caption_count; i++)
            v.push_back(std::string(skr_menu_captions[i].text) + (skr_menu_captions[i].highlighted ? " *" : ""));
        return v;
    }
};

TEST_F(MainMenuLooks, TheNewLooksNativeRowsThroughTheTranslatedRoutines) {
    start(0);
    // Down from the race row: car, track, then past the multiplayer row to load/save.
    std::vector<uint32_t> rows;
    for (int i = 0; i < 7; i++) {
        press(input_test::DOWN);
        rows.push_back(LBU(ROW));
        if (LBU(ROW) == 1) { // the car row asks for a load: let it finish
            for (int k = 0; k < 50 && LBU(READY) == 0; k++) mr.frame();
            mr.run_for(100);
        }
    }
    EXPECT_EQ(rows, (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 0}));
    // The draw step hands the renderer the eight native captions, the cursor's highlighted.
    SB(ROW, 2);
    mr.frame();
    EXPECT_EQ(captions(), (std::vector<std::string>{"RACING", "CAR", "TRACK *", "MULTIPLAYER (WIP)", "LOAD/SAVE",
                                                    "OPTIONS", "EXHIBITION", "EXIT GAME", "< *", "> *"}))
        << "the eight rows, the cursor's highlighted, its arrows beside it";
    EXPECT_EQ(mr.arrow(0).target, 0) << "the game's arrows stay hidden in the new look";

    // The load/save row: confirm posts 66 through the runtime's hook and nothing more.
    SB(ROW, 3);
    SB(ACTING_PLAYER, 1);
    SB(LOADSAVE_CHOICE, 0);
    size_t from = mr.timed_posts.size();
    press(input_test::CROSS);
    std::vector<uint32_t> e = events_since(from);
    e.erase(std::remove(e.begin(), e.end(), 10u), e.end()); // the sub-states' ends
    EXPECT_EQ(e, (std::vector<uint32_t>{26, 66})) << "the game's routine posts nothing more";
    EXPECT_EQ(LBU(ACTING_PLAYER), 0u);
    EXPECT_EQ(LBU(LOADSAVE_CHOICE), 1u);
    ASSERT_EQ(LW(GAME_STATE_CURRENT), ROOT_STATE) << "the load/save state taken and left on its 10";

    // The exit row: confirm sets the quit request and nothing reaches the machine.
    SB(ROW, 7);
    EXPECT_EQ(main_menu_quit_requested(), 0);
    from = mr.timed_posts.size();
    press(input_test::CROSS);
    EXPECT_EQ(main_menu_quit_requested(), 1);
    EXPECT_EQ(LW(GAME_STATE_CURRENT), ROOT_STATE) << "the confirm was taken by the filter";
    e = events_since(from);
    EXPECT_EQ(std::count(e.begin(), e.end(), 26u), 1) << "posted once, dropped";
    EXPECT_EQ(e.size(), 1u);
}

TEST_F(MainMenuLooks, TheOriginalLookKeepsTheGamesSixRowsAndArrows) {
    start(1);
    std::vector<uint32_t> rows;
    for (int i = 0; i < 6; i++) {
        press(input_test::UP);
        rows.push_back(LBU(ROW));
    }
    EXPECT_EQ(rows, (std::vector<uint32_t>{5, 4, 3, 2, 1, 0}));
    SB(ROW, 5);
    mr.frame();
    EXPECT_EQ(skr_menu_caption_count, 0) << "no native captions";
    SB(ROW, 2);
    sandbox_call(ARROWS);
    EXPECT_EQ(mr.arrow(0).target, 100);
    EXPECT_EQ(mr.arrow(1).target, 100);
    // A row past the game's six (left by the new look) is brought back by the text step.
    SB(ROW, 7);
    mr.frame();
    EXPECT_EQ(LBU(ROW), 0u);
}

} // namespace
