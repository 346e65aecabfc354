// The small pages on the real toolkit, pads, translators, fades and state machine: the three
// save-result pages choosing their text and event by the save-result byte, the two-choice
// page's cursor, masks and answer for the acting player's pad, the control clash warning's
// four formatted lines (a long action name cut) and either player's confirm, and the
// two-choice prompt's set-up, masks, cursor and answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_cup_support.h"
#include "tests/recomp/game_input_support.h"

using namespace cup_test;
using namespace input_test;
using frontend_test::item_view;

namespace {

// Each test works on guest memory: it writes state bytes with SB, runs one step of a page through
// sandbox_call, then reads back the layout items, the posted events or the recorded draws. The
// runtime is started and stopped around each test, but within a test the bytes stay as the last
// step left them, so the order of calls matters. Steps that change nothing but the cursor are
// checked by reading its byte, and input steps by the events they post. Posts are taken after each
// answer so that the next check starts with none.
class CupPages : public ::testing::Test {
protected:
    cup_runtime rt;
    void SetUp() override { rt.start(); }
    void TearDown() override { rt.stop(); }
    static std::vector<uint32_t> press(uint16_t p1, uint16_t p2, uint32_t step) { return cup_runtime::press(p1, p2, step); }
};

TEST_F(CupPages, ResultPagesChooseTheirTextAndEventByTheSaveResult) {
    uint32_t page = rt.layouts[24];
    const char* success[3] = {"SAVED ONE", "SAVED TWO", "SAVED THREE"};
    const char* failure[3] = {"FAILED 1", "FAILED TWO", "FAILED 3"};
    for (uint32_t p = 0; p < 3; p++) {
        // Only 0 counts as a failure here; 1, 2 and 255 all give the success text and event, so
        // the byte is tested for zero and not compared with 1.
        for (uint32_t result : {0u, 1u, 2u, 255u}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(result));
            SB(CARD_WRITE_OUTCOME, result);
            // 9 is neither of the cursor's two values, so the 4 read back below must have been
            // written by the text step.
            SB(ANSWER_CURSOR, 9);
            sandbox_call(RESULT_TEXTS[p]);
            // Rows are 26 apart from 155, except the last: 155 + 26 * 5 would be 285, but the page
            // places it at 286.
            const item_view lines[6] = {{"-", 320, 155, 0, 0, 1, 0, 255, 255, 255},
                                        {"COMMON", 320, 181, 0, 0, 1, 0, 255, 255, 255},
                                        {result ? success[p] : failure[p], 320, 207, 0, 0, 1, 0, 255, 255, 255},
                                        {"-", 320, 233, 0, 0, 1, 0, 255, 255, 255},
                                        {"OK", 320, 259, 1, 0, 1, 1, 127, 127, 127},
                                        {"-", 320, 286, 1, 0, 1, 1, 127, 127, 127}};
            for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(item(page, i), lines[i]) << i;
            EXPECT_EQ(LBU(ANSWER_CURSOR), 4u);
            sandbox_call(RESULT_EVENTS[p]);
            EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{result ? 119u : 120u});
        }
    }
    // The result pages' input: the acting player's confirm and start only.
    struct row {
        // Acting 0 reads the first pad, while 1 and 7 both read the second, so any nonzero value
        // tried here means player 2. Confirm posts 26 for player 1 and 29 for player 2; start
        // posts 1 and 2.
        uint32_t acting;
        uint16_t p1, p2;
        std::vector<uint32_t> events;
    } rows[] = {{0, CROSS, 0, {26}}, {0, START, 0, {1}}, {0, 0, CROSS, {}}, {0, UP | DOWN, 0, {}},
                {1, 0, CROSS, {29}}, {1, 0, START, {2}}, {1, CROSS, 0, {}}, {7, 0, CROSS, {29}}};
    for (const row& r : rows) {
        SB(ACTING, r.acting);
        EXPECT_EQ(press(r.p1, r.p2, RESULT_INPUT), r.events) << r.acting << " " << r.p1 << " " << r.p2;
    }
}

// A page's line is formatted with no argument: a plain text longer than any format shows
// its first 24 characters as a short one does, while a line with a conversion in the part
// that would show is still refused.
TEST_F(CupPages, AResultLineLongerThanAFormatShowsItsFirstCharacters) {
    uint32_t page = rt.layouts[24];
    const std::string text = "THE CARD WAS WRITTEN BUT ITS SECOND COPY COULD NOT BE CHECKED";
    // The cut comes at 24 characters, so the first line shows as "THE CARD WAS WRITTEN BUT". The %
    // at index 40 lies beyond the cut and does no harm, while the %d at index 10 lies within it
    // and has the whole line refused.
    struct row {
        std::string line, shown;
        bool logged_refused;
    } rows[] = {
        {text, text.substr(0, 24), false},
        {std::string(60, 'A').replace(40, 1, "%"), std::string(24, 'A'), false},
        {std::string(60, 'B').replace(10, 2, "%d"), "", true},
    };
    // A zero outcome selects the failure line, which is the one each row overwrites.
    SB(CARD_WRITE_OUTCOME, 0);
    for (const row& r : rows) {
        guest_write_string(0x800CF474u + 48, r.line); // page 3's failure line, run on past its room
        ::testing::internal::CaptureStderr();
        sandbox_call(RESULT_TEXTS[2]);
        std::string log = ::testing::internal::GetCapturedStderr();
        // The row before the refused one leaves 24 letters A in this item, so the empty text shows
        // that a refused line clears the item and does not keep the old text.
        EXPECT_EQ(item(page, 2).text, r.shown) << r.line;
        EXPECT_EQ(log.find("not a plain text format") != std::string::npos, r.logged_refused) << log;
    }
}

TEST_F(CupPages, TheTwoChoicePageMovesWithTheActingPlayersPadAndAnswers) {
    uint32_t page = rt.layouts[24];
    // Starting on the lower choice makes the 4 expected below a value that the text step had to
    // write.
    SB(ANSWER_CURSOR, 5);
    sandbox_call(CHOICE_TEXTS);
    const char* texts[6] = {"ASK ONE", "ASK TWO", "ASK THREE", "-", "OK", "NO"};
    for (uint32_t i = 0; i < 6; i++) {
        bool choice = i >= 4;
        // Items 4 and 5 are the choices, told apart from the question lines by their flags and
        // their 127 grey. Item 4 lies at 155 + 26 * 4 = 259; item 5 is given 286 because the
        // formula would yield 285.
        EXPECT_EQ(item(page, i), (item_view{texts[i], 320, i == 5 ? 286 : 155 + 26 * (int32_t)i, choice ? 1 : 0, 0, 1,
                                            choice ? 1u : 0u, choice ? 127u : 255u, choice ? 127u : 255u,
                                            choice ? 127u : 255u}))
            << i;
    }
    EXPECT_EQ(LBU(ANSWER_CURSOR), 4u) << "the upper choice";
    struct row {
        // A move is posted only when there is somewhere to go: down from 4 and up from 5, but not
        // up from 4 or down from 5. Cursor 9 with up still posts 24, so up is refused for the
        // upper choice, not accepted for 5 alone. Player 2's move and confirm events are player
        // 1's plus 3, as 25 becomes 28.
        uint32_t acting, cursor;
        uint16_t p1, p2;
        std::vector<uint32_t> events;
    } rows[] = {
        {0, 4, DOWN, 0, {25}}, {0, 4, UP, 0, {}},    {0, 5, UP, 0, {24}},  {0, 5, DOWN, 0, {}},  {0, 9, UP, 0, {24}},
        {0, 4, CROSS, 0, {26}}, {0, 5, START, 0, {1}}, {0, 4, 0, DOWN, {}}, {1, 4, 0, DOWN, {28}}, {1, 5, 0, UP, {27}},
        {1, 4, 0, CROSS, {29}}, {1, 4, DOWN | CROSS, 0, {}},
    };
    for (const row& r : rows) {
        SB(ACTING, r.acting);
        // The cursor is set anew for each row, so no row depends on what an earlier one did.
        SB(ANSWER_CURSOR, r.cursor);
        EXPECT_EQ(press(r.p1, r.p2, CHOICE_INPUT), r.events) << r.acting << " " << r.cursor << " " << r.p1 << " " << r.p2;
    }
    // These steps write the cursor outright, whatever it held; the last row left it at 4, and the
    // lower step must make it 5 before the upper step brings it back.
    sandbox_call(PAGE_LOWER);
    EXPECT_EQ(LBU(ANSWER_CURSOR), 5u);
    sandbox_call(PAGE_UPPER);
    EXPECT_EQ(LBU(ANSWER_CURSOR), 4u);
    // Only 4 answers with 109; 5 and the out-of-range 0 and 200 all fall to 110.
    const uint32_t answers[][2] = {{4, 109}, {5, 110}, {0, 110}, {200, 110}};
    for (const auto& a : answers) {
        SB(ANSWER_CURSOR, a[0]);
        sandbox_call(PAGE_ANSWER);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{a[1]}) << a[0];
    }
    // The draw highlights the cursor's item, always shows the texts and steps no fade.
    SB(frontend_test::FADE_MODE, 1);
    SB(frontend_test::FADE_LEVEL, 10);
    // With the leaving flag set, the hidden value of 0 below proves that this draw ignores it, and
    // the level of 10 would have changed had the draw stepped the fade.
    SB(frontend_test::FADE_LEAVING, 1);
    SB(ANSWER_CURSOR, 5);
    rt.fe.draws.clear();
    sandbox_call(PAGE_DRAW);
    ASSERT_EQ(rt.fe.draws.size(), 1u);
    EXPECT_EQ(rt.fe.draws[0].layout, page);
    EXPECT_EQ(rt.fe.draws[0].item, 5u);
    EXPECT_EQ(rt.fe.draws[0].option, ~0u);
    EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
    EXPECT_EQ(LBU(frontend_test::FADE_LEVEL), 10u) << "no fade stepped";
    rt.trace(0x800831ECu, "remeasure", 1);
    sandbox_call(PAGE_REMEASURE);
    // The trace notes its label and one argument printed as a signed number, hence the cast of the
    // layout's address.
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"remeasure " + std::to_string((int32_t)page)});
}

TEST_F(CupPages, TheClashWarningNamesBothActionsAndTakesEitherPlayersConfirm) {
    uint32_t page = rt.layouts[13];
    guest_write_string(CLASH_1, "ACCELERATE");
    guest_write(CLASH_2, std::vector<uint8_t>(32, 'W').data(), 32); // no end within its 32 bytes
    rt.trace(0x8008318Cu, "lay out", 1);
    ::testing::internal::CaptureStderr();
    sandbox_call(CL_TEXTS);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(item(page, 0), (item_view{"CLASH", 320, 165, 0, 0, 1, 1, 255, 255, 255}));
    EXPECT_EQ(item(page, 1), (item_view{"1 ACCELERATE", 320, 195, 0, 0, 1, 1, 255, 255, 255}));
    // The cut again leaves 24 characters: the prefix "2 " takes two, so 22 of the 32 letters W
    // remain.
    EXPECT_EQ(item(page, 2), (item_view{"2 " + std::string(22, 'W'), 320, 225, 0, 0, 1, 1, 255, 255, 255}));
    EXPECT_EQ(item(page, 3), (item_view{"FIX THEM", 320, 255, 0, 0, 1, 1, 255, 255, 255}));
    EXPECT_NE(log.find("was cut"), std::string::npos) << "a name without an end is read within its room";
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"lay out " + std::to_string((int32_t)page)});
    // Input: player 2's pad only with two players; player 1's event first in one frame.
    SB(cup_test::PLAYER_COUNT, 1);
    EXPECT_EQ(press(CROSS, 0, CL_INPUT), std::vector<uint32_t>{26});
    EXPECT_EQ(press(START, 0, CL_INPUT), std::vector<uint32_t>{1});
    EXPECT_TRUE(press(0, CROSS, CL_INPUT).empty()) << "one player: player 2's pad is not read";
    SB(cup_test::PLAYER_COUNT, 2);
    EXPECT_EQ(press(0, CROSS, CL_INPUT), std::vector<uint32_t>{29});
    EXPECT_EQ(press(0, START, CL_INPUT), std::vector<uint32_t>{2});
    EXPECT_EQ(press(CROSS, CROSS, CL_INPUT), (std::vector<uint32_t>{26, 29}));
    EXPECT_EQ(frontend_test::pending(), -1) << "taken posts are cleared by the helper";
    // Both pressing: player 1's event is pending, player 2's refused.
    frontend_test::set_pads(0, 0);
    // This goes around the press helper, which takes the posts before pending can be read. One
    // frame with both pads released comes first, and its posts are dropped, so that the pending
    // event below can come only from the frame with both confirms.
    sandbox_call(CL_INPUT);
    cup_runtime::take_posts();
    frontend_test::set_pads(CROSS, CROSS);
    sandbox_call(CL_INPUT);
    EXPECT_EQ(frontend_test::pending(), 26);
    cup_runtime::take_posts();
    EXPECT_TRUE(press(UP | DOWN | LEFT | TRIANGLE, UP, CL_INPUT).empty());
    // Fade in, re-measure and draw with the texts always shown.
    SB(frontend_test::FADE_LEVEL, 0);
    sandbox_call(CL_FADE);
    EXPECT_EQ(LBU(frontend_test::FADE_MODE), 1u);
    SB(frontend_test::FADE_LEAVING, 1);
    rt.fe.draws.clear();
    sandbox_call(CL_DRAW);
    ASSERT_EQ(rt.fe.draws.size(), 1u);
    EXPECT_EQ(rt.fe.draws[0].layout, page);
    EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
    // The level was set to 0 above, so a value over 0 can come only from the fade-in that CL_FADE
    // started and the draw advanced.
    EXPECT_GT(LBU(frontend_test::FADE_LEVEL), 0u) << "the fade stepped";
    rt.trace(0x800831ECu, "remeasure", 1);
    sandbox_call(CL_REMEASURE);
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"remeasure " + std::to_string((int32_t)page)});
}

TEST_F(CupPages, TheTwoChoicePromptOpensOnTheLowerOptionAndAnswers) {
    uint32_t prompt = rt.layouts[6];
    // The cursor starts on the upper option so that the 3 read back shows the set-up moving it to
    // the lower one.
    SB(PROMPT_CURSOR, 2);
    sandbox_call(PR_SETUP);
    EXPECT_EQ(LBU(PROMPT_CURSOR), 3u);
    const item_view items[4] = {{"TITLE ONE", 320, 160, 0, 0, 1, 1, 255, 255, 255},
                                {"TITLE TWO", 320, 190, 0, 0, 1, 1, 255, 255, 255},
                                {"NO", 320, 235, 0, 0, 1, 1, 127, 127, 127},
                                {"OK", 320, 265, 0, 0, 1, 1, 127, 127, 127}};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(item(prompt, i), items[i]) << i;
    struct row {
        // The cursor is the item's index, 2 for the upper option and 3 for the lower. Cursor 7
        // with down still posts 25, so down is refused only on 3. Only the first pad's moves and
        // confirm post anything; start does nothing here, unlike on the result pages.
        uint32_t cursor;
        uint16_t p1, p2;
        std::vector<uint32_t> events;
    } rows[] = {{3, UP, 0, {24}},   {3, DOWN, 0, {}},  {2, DOWN, 0, {25}}, {2, UP, 0, {}},   {7, DOWN, 0, {25}},
                {3, CROSS, 0, {26}}, {2, CROSS, 0, {26}}, {3, START, 0, {}}, {3, 0, UP, {}}, {3, TRIANGLE, 0, {}}};
    for (const row& r : rows) {
        SB(PROMPT_CURSOR, r.cursor);
        EXPECT_EQ(press(r.p1, r.p2, PR_INPUT), r.events) << r.cursor << " " << r.p1 << " " << r.p2;
    }
    sandbox_call(PR_UPPER);
    EXPECT_EQ(LBU(PROMPT_CURSOR), 2u);
    sandbox_call(PR_LOWER);
    EXPECT_EQ(LBU(PROMPT_CURSOR), 3u);
    // The lower option fades up and posts 10; any other posts 78.
    SB(frontend_test::FADE_MODE, 0);
    // PR_LOWER has just left the cursor on 3, so this call gives the lower option's answer; moving
    // it ahead of that step would answer for the upper one.
    sandbox_call(PR_ANSWER);
    EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{10});
    EXPECT_EQ(LBU(frontend_test::FADE_MODE), 1u);
    for (uint32_t c : {2u, 0u, 4u}) {
        // The fade mode is cleared on each pass, so a 0 afterwards shows that this answer starts
        // no fade of its own.
        SB(frontend_test::FADE_MODE, 0);
        SB(PROMPT_CURSOR, c);
        sandbox_call(PR_ANSWER);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{78}) << c;
        EXPECT_EQ(LBU(frontend_test::FADE_MODE), 0u);
    }
    SB(PROMPT_CURSOR, 2);
    rt.fe.draws.clear();
    SB(frontend_test::FADE_LEAVING, 1);
    sandbox_call(PR_DRAW);
    ASSERT_EQ(rt.fe.draws.size(), 1u);
    EXPECT_EQ(rt.fe.draws[0].layout, prompt);
    // The highlighted item is the cursor value itself, with no offset between the two.
    EXPECT_EQ(rt.fe.draws[0].item, 2u);
    EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
}

} // namespace
