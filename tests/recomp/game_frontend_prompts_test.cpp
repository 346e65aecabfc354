// The start prompt and the two-choice prompt for both pads on the real toolkit, pads,
// translators, fade and state machine: the set-up's backdrop, fade and caption, sound 55 on
// the first draw only, player 1's start as the only input, the transition's clock, the
// fade-out that hides the texts; the prompt's rows, the cursor's masks for either player,
// player 1 first when both press, and its answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"
#include "tests/recomp/game_input_support.h"

using namespace frontend_test;
using namespace input_test;

namespace {

constexpr uint32_t TRANSITION_CLOCKS = 0x80136B98u;
constexpr int32_t ROW_Y[6] = {155, 181, 207, 233, 259, 286};

class FrontEndPrompts : public ::testing::Test {
protected:
    frontend_runtime fe;
    void SetUp() override {
        fe.start({}, FRONT_END_LINES);
        sandbox_call(FONT_LOAD);
    }
    void TearDown() override { fe.stop(); }
    static void reset_events(void) {
        posted().clear();
        clear_pending();
    }
    // One frame of pad input through a step after one with the buttons up: its events.
    static std::vector<uint32_t> press(uint16_t p1, uint16_t p2, uint32_t step) {
        set_pads(0, 0);
        sandbox_call(step);
        reset_events();
        set_pads(p1, p2);
        sandbox_call(step);
        std::vector<uint32_t> e = posted();
        reset_events();
        return e;
    }
    // The start prompt's own sound (the translator's clicks are others).
    std::vector<std::string> sounds(void) const {
        std::vector<std::string> s;
        for (const auto& l : fe.rt.log)
            if (l == "sound 55") s.push_back(l);
        return s;
    }
};

TEST_F(FrontEndPrompts, TheStartPromptSetsUpFadesInSoundsOnceAndLeavesOnStart) {
    SB(FADE_LEVEL, 0);
    SB(FADE_LEAVING, 1);
    SB(0x800D2772u, 1);
    sandbox_call(START_SETUP);
    ASSERT_EQ(fe.texture_sets.size(), 1u);
    std::string set = fe.texture_sets[0];
    EXPECT_TRUE(set == "PRESS1" || set == "PRESS2" || set == "PRESS3") << set;
    EXPECT_EQ(LBU(FADE_MODE), 1u);
    EXPECT_EQ(LBU(FADE_LEAVING), 0u);
    EXPECT_EQ(item_at(fe.layouts.start, 0), (item_view{"-", 50, 30, 0, 0, 0, 1, 255, 255, 255}));
    EXPECT_EQ(LBU(0x800D2772u), 0u);

    // Draws: the fade steps each frame, sound 55 once, option 0 highlighted, texts shown.
    fe.rt.log.clear();
    for (int f = 0; f < 12; f++) {
        fe.rt.set_clock(5000 + 17 * (uint32_t)f);
        sandbox_call(START_UPDATE);
        sandbox_call(START_TRANSITION);
        sandbox_call(START_DRAW);
    }
    EXPECT_EQ(sounds(), std::vector<std::string>{"sound 55"});
    EXPECT_EQ(LBU(FADE_LEVEL), 255u);
    EXPECT_EQ(posted(), std::vector<uint32_t>{10}) << "the fade's end";
    ASSERT_EQ(fe.draws.size(), 12u);
    for (const auto& d : fe.draws) {
        EXPECT_EQ(d.layout, fe.layouts.start);
        EXPECT_EQ(d.item, 0xFFFFFFFFu);
        EXPECT_EQ(d.option, 0u);
        EXPECT_EQ(d.hidden, 0u);
    }
    EXPECT_EQ(LW(TRANSITION_CLOCKS + 4), 5000u + 17 * 11) << "layout 1's slide is timed by clock 1";
    EXPECT_EQ(LW(TRANSITION_CLOCKS + 8), 0u);
    reset_events();

    // Only player 1's start counts.
    EXPECT_EQ(press(START, 0, START_INPUT), std::vector<uint32_t>{1});
    EXPECT_TRUE(press(UP | DOWN | LEFT | RIGHT | CROSS | TRIANGLE, 0, START_INPUT).empty());
    EXPECT_TRUE(press(0, 0xFFFF, START_INPUT).empty());

    // The fade-out: down to black, leaving; the texts are hidden from the next draw on.
    sandbox_call(START_FADE_OUT);
    EXPECT_EQ(LBU(FADE_MODE), 2u);
    EXPECT_EQ(LBU(FADE_LEAVING), 1u);
    EXPECT_EQ(LBU(FADE_LEVEL), 255u);
    fe.draws.clear();
    for (int f = 0; f < 11; f++) sandbox_call(START_DRAW);
    for (const auto& d : fe.draws) EXPECT_EQ(d.hidden, 1u);
    EXPECT_EQ(posted(), std::vector<uint32_t>{10});
    EXPECT_EQ(sounds().size(), 1u);

    // A new set-up sounds again at its first draw.
    sandbox_call(START_SETUP);
    sandbox_call(START_DRAW);
    sandbox_call(START_DRAW);
    EXPECT_EQ(sounds().size(), 2u);
}

TEST_F(FrontEndPrompts, TheTwoChoicePromptTakesEitherPadTowardTheOtherOption) {
    SB(CHOICE_CURSOR, 5);
    sandbox_call(PROMPT_SETUP);
    EXPECT_EQ(LBU(CHOICE_CURSOR), 4u);
    const char* texts[6] = {"ONE", "TWO", "THREE", "FOUR", "OK", "NO"};
    for (uint32_t i = 0; i < 6; i++) {
        bool option = i >= 4;
        EXPECT_EQ(item_at(fe.layouts.prompt, i),
                  (item_view{texts[i], 320, ROW_Y[i], option ? 1 : 0, 0, 1, option ? 1u : 0u, 255, 255, 255}))
            << i;
    }
    sandbox_call(PROMPT_UPDATE);

    struct move {
        uint32_t cursor;
        uint16_t p1, p2;
        std::vector<uint32_t> events;
    } moves[] = {
        {4, UP, 0, {}},        {4, DOWN, 0, {25}},   {4, CROSS, 0, {26}},     {4, START, 0, {1}},
        {4, 0, DOWN, {28}},    {4, 0, UP, {}},       {4, 0, CROSS, {29}},     {4, 0, START, {2}},
        {5, UP, 0, {24}},      {5, DOWN, 0, {}},     {5, 0, UP, {27}},        {5, 0, DOWN, {}},
        {4, DOWN, DOWN, {25}}, {9, UP, 0, {24}},     {4, LEFT | RIGHT | TRIANGLE, 0, {}},
    };
    for (const move& m : moves) {
        SB(CHOICE_CURSOR, m.cursor);
        EXPECT_EQ(press(m.p1, m.p2, PROMPT_INPUT), m.events) << m.cursor << " " << m.p1 << " " << m.p2;
    }
    // Both pressing in one frame: player 2's press comes a frame later.
    SB(CHOICE_CURSOR, 4);
    set_pads(0, 0);
    sandbox_call(PROMPT_INPUT);
    reset_events();
    set_pads(CROSS, CROSS);
    sandbox_call(PROMPT_INPUT);
    EXPECT_EQ(posted(), std::vector<uint32_t>{26});
    reset_events();
    sandbox_call(PROMPT_INPUT);
    EXPECT_EQ(posted(), std::vector<uint32_t>{29});

    // The cursor, the draw and the answers.
    sandbox_call(PROMPT_LOWER);
    EXPECT_EQ(LBU(CHOICE_CURSOR), 5u);
    fe.draws.clear();
    sandbox_call(PROMPT_DRAW);
    ASSERT_EQ(fe.draws.size(), 1u);
    EXPECT_EQ(fe.draws[0].item, 5u);
    EXPECT_EQ(fe.draws[0].option, 0xFFFFFFFFu);
    EXPECT_EQ(fe.draws[0].hidden, 0u) << "the texts are always drawn";
    struct answer {
        uint32_t cursor, event;
    } answers[] = {{4, 42}, {5, 43}, {7, 43}, {0, 43}};
    for (const answer& a : answers) {
        SB(CHOICE_CURSOR, a.cursor);
        reset_events();
        sandbox_call(PROMPT_ANSWER);
        EXPECT_EQ(posted(), std::vector<uint32_t>{a.event}) << a.cursor;
    }
    sandbox_call(PROMPT_UPPER);
    EXPECT_EQ(LBU(CHOICE_CURSOR), 4u);
    std::vector<uint8_t> before = guest_read(0x800D2700u, 0x100);
    sandbox_call(PROMPT_NOTHING);
    EXPECT_EQ(guest_read(0x800D2700u, 0x100), before);
}

} // namespace
