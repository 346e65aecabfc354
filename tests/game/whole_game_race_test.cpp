// The whole game's races on the test-made disc, run as the program itself (headless, scripted
// pads, no profile screen), following the state machine's road through the state trace.
//
// Stage 2, a single race against computer cars: from the main menu the cursor goes up twice
// to the game-mode row, right twice steps the mode to the exhibition race, and start runs the
// race action, whose race event leads to the exhibition race: its launcher builds the race
// (player 1 against five computer cars: the race start's whole chain behind its loading bar,
// the six cars' files, the level, its collision data), and the race tick runs the race frame
// after frame with its HUD. The disc's track has one gate, the lap line, and the race-over,
// result and back-to-the-menu states are laid out behind the race state.
//
// Where the run stops today is the documented gap: the test-made cars' parameter blocks do not
// make a car that drives, and no pad press reaches the race (the guest RAM at the end is the
// same with and without presses during the race), so no car reaches the lap line and the race
// runs to the last frame. When those come, the expected road goes on ("race over", "race run
// to its end", "main menu entry", "main menu").
#include <gtest/gtest.h>

#include "tests/game/whole_game_support.h"

namespace {

using namespace whole_game;

using WholeGameRace = WholeGameRun;

// Start on the prompt, then in the main menu up, up (row 0 to the game-mode row), right,
// right (practice to exhibition) and start.
const char* const STAGE_2_ENV = "SK_FRAMES=2400 SK_PADSCRIPT=240:start,500:up,540:up,580:right,640:right,700:start";

const std::vector<std::string>& road_to_the_race(void) {
    static const std::vector<std::string> r = {
        "start prompt", "start prompt fade-out", "main menu entry", "main menu",
        "main menu row up", "main menu", "main menu row up", "main menu",
        "main menu right", "main menu game mode on", "main menu",
        "main menu right", "main menu game mode on", "main menu",
        "main menu race action"};
    return r;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines the run printed, in order: each must come after the one before.
void expect_in_order(const std::string& all, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& l : lines) {
        size_t found = all.find(l, at);
        EXPECT_NE(found, std::string::npos) << "\"" << l << "\" after offset " << at << " in\n" << all;
        if (found == std::string::npos) return;
        at = found + l.size();
    }
}

// Where stage 2 stops today (see the file's head): the race runs to the last frame.
const char* const STAGE_2_GAP = "SK_FRAMES alcanzado (2400)";

TEST_F(WholeGameRace, Stage2SingleRaceAgainstComputerCarsLoadsAndRuns) {
    scenario_run r = run_scenario(t, STAGE_2_ENV);
    const std::string all = r.all();
    EXPECT_EQ(names(r), with(road_to_the_race(), {"exhibition race"})) << r.trace_text << all;
    // The race start's whole chain in its order, the six cars (player 1 and five computer
    // cars) each with its three models and attachment lists, the last step's print.
    expect_in_order(all, {"hud started", "race audio", "level load", "animations", "racing line", "vibration",
                          "collision", "race display", "computer cars", "car places"});
    for (int c = 0; c < 6; c++)
        expect_in_order(all, {"car " + std::to_string(c), "near ", "middle ", "far ", "lists ", "modelo"});
    expect_in_order(all, {"cameras", "trackside props", "pick-ups", "race rules", "loose bodies", "replay recorder",
                          "sources", "sound sources", "after the load"});
    EXPECT_EQ(all.find("car 6"), std::string::npos) << "six cars";
    EXPECT_EQ(all.find("unloading"), std::string::npos) << "the race start went through: " << all;
    EXPECT_EQ(all.find("no traducida"), std::string::npos) << all;
    EXPECT_EQ(all.find("*** ERROR"), std::string::npos) << all;
    EXPECT_NE(all.find(STAGE_2_GAP), std::string::npos) << all;
    EXPECT_EQ(r.result.code, 0) << all;
    EXPECT_EQ(r.ram.size(), 16u);
    // The race is entered at the start press; its loading picture, its start and the race
    // frames after it are kept (every 120 vblanks).
    const int64_t race = frame_of(r, "exhibition race");
    EXPECT_LT(race - 700, 4) << r.trace_text;
    int shots = 0;
    for (int64_t f = (race / 120 + 1) * 120; f < 2400; f += 120) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05lld.bmp", (long long)f);
        EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
        shots++;
    }
    EXPECT_GE(shots, 10);
}

// Two runs of a scenario leave the same road, frame for frame, and the same guest RAM.
TEST_F(WholeGameRace, Stage2IsDeterministic) { expect_same_runs(t, second, STAGE_2_ENV, false); }

// The same road and RAM with every thread of the program on one processor as on all of them.
TEST_F(WholeGameRace, Stage2IsTheSameOnOneCore) { expect_same_runs(t, second, STAGE_2_ENV, true); }

} // namespace
