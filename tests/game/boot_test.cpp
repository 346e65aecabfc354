// The whole game on the test-made disc, run as the program itself (headless, a scripted pad,
// no profile screen), following the state machine's road through the state trace.
//
// Stage 1, boot to the main menu: the boot opens the front end on the start prompt, start
// leads through the prompt's fade-out to the main menu's entry (its enter step) and on to its
// root state, whose text, layout update, draw, input and request timer steps then run frame
// after frame; down moves the row through its sub-state and back. Where the run stops today is the documented gap: the test-made state
// table gives the main menu's root no routes but up and down yet (the other screens' states
// are not laid out) and the front-end text file is not in the data file, so the run stays in
// the main menu to its last frame. When those come, the expected end moves on (the menu's
// texts in the command lists, a screen away and back with its fades).
//
// Every run keeps pictures of the screen (SK_SHOT, every 120 vblanks) in its temporary folder;
// when a test fails the folder is kept and its path printed, so a person can look.
#include "tests/game/whole_game_support.h"

namespace {

using namespace whole_game;

using WholeGame = WholeGameRun;

const char* const STAGE_1_ENV = "SK_FRAMES=900 SK_PADSCRIPT=240:start";

// Where stage 1 stops today (see the file's head): the main menu runs to the last frame.
const char* const STAGE_1_GAP = "SK_FRAMES alcanzado (900)";

TEST_F(WholeGame, Stage1BootsThroughTheStartPromptToTheMainMenu) {
    scenario_run r = run_scenario(t, STAGE_1_ENV);
    const std::string all = r.result.out + r.result.log;
    EXPECT_EQ(names(r), (std::vector<std::string>{"start prompt", "start prompt fade-out", "main menu entry",
                                                  "main menu"}))
        << r.trace_text << all;
    ASSERT_GE(r.states.size(), 4u);
    // Start is pressed at vblank 240: the prompt waits for it, and its fade-out takes frames.
    EXPECT_LT(r.states[1].frame - 240, 4u) << r.trace_text;
    EXPECT_GT(r.states[2].frame, r.states[1].frame) << r.trace_text;
    EXPECT_GE(r.states[3].frame, r.states[2].frame) << r.trace_text;
    // The main menu's steps are all written: no trap on the way, the documented end.
    EXPECT_EQ(all.find("no traducida"), std::string::npos) << all;
    EXPECT_NE(all.find(STAGE_1_GAP), std::string::npos) << all;
    EXPECT_EQ(r.result.code, 0) << all;
    EXPECT_EQ(r.ram.size(), 16u) << "the trace ends with the RAM hash however the run ends";
    // The start prompt's picture at vblank 240, the main menu's after it.
    EXPECT_NE(read_file_or_missing(t.file("shot_00240.bmp")), "<missing>");
    EXPECT_NE(read_file_or_missing(t.file("shot_00840.bmp")), "<missing>");
}

// The main menu's input step acts: down in the menu posts the row move, whose sub-state moves
// the cursor and comes back to the root; the game's memory differs from the run without it.
TEST_F(WholeGame, Stage1MainMenuTakesTheRowMove) {
    scenario_run still = run_scenario(t, STAGE_1_ENV);
    scenario_run moved = run_scenario(second, "SK_FRAMES=900 SK_PADSCRIPT=240:start,500:down");
    const std::string all = moved.result.out + moved.result.log;
    std::vector<std::string> road = names(still);
    road.push_back("main menu row down");
    road.push_back("main menu");
    EXPECT_EQ(names(moved), road) << moved.trace_text << all;
    ASSERT_EQ(moved.states.size(), road.size());
    // The press is seen within a few frames, and the sub-state ends at once.
    EXPECT_LT(moved.states[4].frame - 500, 4u) << moved.trace_text;
    EXPECT_LT(moved.states[5].frame - moved.states[4].frame, 2u) << moved.trace_text;
    EXPECT_EQ(all.find("no traducida"), std::string::npos) << all;
    EXPECT_EQ(moved.result.code, 0) << all;
    ASSERT_EQ(still.ram.size(), 16u);
    ASSERT_EQ(moved.ram.size(), 16u);
    EXPECT_NE(still.ram, moved.ram);
}

TEST_F(WholeGame, Stage1WaitsOnTheStartPromptWithoutStart) {
    scenario_run r = run_scenario(t, "SK_FRAMES=400");
    const std::string all = r.result.out + r.result.log;
    EXPECT_EQ(names(r), (std::vector<std::string>{"start prompt"})) << r.trace_text << all;
    EXPECT_EQ(r.result.code, 0) << all;
    EXPECT_NE(all.find("SK_FRAMES alcanzado (400)"), std::string::npos) << all;
    EXPECT_EQ(all.find("no traducida"), std::string::npos) << all;
    EXPECT_EQ(r.ram.size(), 16u);
}

// Two runs of a scenario leave the same road, frame for frame, and the same guest RAM.
TEST_F(WholeGame, Stage1IsDeterministic) { expect_same_runs(t, second, STAGE_1_ENV, false); }

// The same road and RAM with every thread of the program on one processor as on all of them.
TEST_F(WholeGame, Stage1IsTheSameOnOneCore) { expect_same_runs(t, second, STAGE_1_ENV, true); }

} // namespace
