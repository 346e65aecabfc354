// The whole game's races on the test-made disc, run as the program itself (headless, scripted
// pads, no profile screen), following the state machine's road through the state trace.
//
// Stage 2, a single race against computer cars: from the main menu the cursor goes up twice
// to the game-mode row, right twice steps the mode to the exhibition race, and start runs the
// race action, whose race event leads to the exhibition race: its launcher builds the race
// (player 1 against five computer cars: the race start's whole chain behind its loading bar,
// the six cars' files, the level, its collision track), and the race tick runs the race frame
// after frame with its HUD: the intro, the countdown, the race. Player 1 holds the
// accelerator (L3 in the disc's button map) and drives along the track, whose cells after the
// grid's are each the lap line of a one-gate lap: every cell entered counts a lap, so the
// fewest laps the set-up allows (4) are done within a few seconds. Player 1 finished, the
// race is over by its own rules: the results step ranks the cars, and the finished phase
// leaves the race after its wait. The race leave step ends the race and posts its result,
// whose state names it ("race run to its end"), and the road goes back to the main menu.
#include <gtest/gtest.h>

#include "tests/game/whole_game_support.h"

namespace {

using namespace whole_game;

using WholeGameRace = WholeGameRun;

// Start on the prompt, then in the main menu up, up (row 0 to the game-mode row), right,
// right (practice to exhibition) and start; in the race the accelerator held from the
// countdown until player 1 has finished.
std::string stage_2_env(void) {
    std::string pads = "240:start,500:up,540:up,580:right,640:right,700:start";
    for (int f = 760; f < 2000; f += 6) pads += "," + std::to_string(f) + ":l3";
    return "SK_FRAMES=3600 SK_PADSCRIPT=" + pads;
}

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

TEST_F(WholeGameRace, Stage2SingleRaceAgainstComputerCarsRunsToItsEndAndBackToTheMainMenu) {
    scenario_run r = run_scenario(t, stage_2_env());
    const std::string all = r.all();
    EXPECT_EQ(names(r), with(road_to_the_race(), {"exhibition race", "race over", "race run to its end",
                                                  "main menu entry", "main menu"}))
        << r.trace_text << all;
    // The race start's whole chain in its order, the six cars (player 1 and five computer
    // cars) each with its three models and attachment lists, the last step's print; then the
    // race end's unload.
    expect_in_order(all, {"hud started", "race audio", "level load", "animations", "racing line", "vibration",
                          "collision", "race display", "computer cars", "car places"});
    for (int c = 0; c < 6; c++)
        expect_in_order(all, {"car " + std::to_string(c), "near ", "middle ", "far ", "lists ", "modelo"});
    expect_in_order(all, {"cameras", "trackside props", "pick-ups", "race rules", "loose bodies", "replay recorder",
                          "sources", "sound sources", "after the load", "unloading", "unloaded"});
    EXPECT_EQ(all.find("car 6"), std::string::npos) << "six cars";
    EXPECT_EQ(all.find("no traducida"), std::string::npos) << all;
    EXPECT_EQ(all.find("*** ERROR"), std::string::npos) << all;
    EXPECT_NE(all.find("SK_FRAMES alcanzado (3600)"), std::string::npos) << all;
    EXPECT_EQ(r.result.code, 0) << all;
    EXPECT_EQ(r.ram.size(), 16u);
    // The race is entered at the start press and left after the results' wait (30 s).
    const int64_t race = frame_of(r, "exhibition race"), over = frame_of(r, "race over");
    EXPECT_LT(race - 700, 4) << r.trace_text;
    EXPECT_GT(over - race, 1800) << r.trace_text;
    // Its loading picture, its start, the race and its results are kept (every 120 vblanks).
    int shots = 0;
    for (int64_t f = (race / 120 + 1) * 120; f < over; f += 120) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05lld.bmp", (long long)f);
        EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
        shots++;
    }
    EXPECT_GE(shots, 15);
}

// Two runs of a scenario leave the same road, frame for frame, and the same guest RAM.
TEST_F(WholeGameRace, Stage2IsDeterministic) { expect_same_runs(t, second, stage_2_env(), false); }

// The same road and RAM with every thread of the program on one processor as on all of them.
TEST_F(WholeGameRace, Stage2IsTheSameOnOneCore) { expect_same_runs(t, second, stage_2_env(), true); }

} // namespace
