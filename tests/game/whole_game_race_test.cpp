// The whole game's races on the test-made disc, run as the program itself (headless, scripted
// pads, no profile screen), following the state machine's road through the state trace.
//
// Stage 2, a single race against computer cars: on the main menu (the fresh save data's game
// mode is the exhibition race) start runs the race action, whose race event leads to the exhibition race: its launcher builds the race
// (player 1 against five computer cars: the race start's whole chain behind its loading bar,
// the six cars' files, the level, its collision track), and the race tick runs the race frame
// after frame with its HUD: the intro, the countdown, the race. Player 1 holds the
// accelerator (L3 in the disc's button map) and drives along the track, whose cells after the
// grid's are each the lap line of a one-gate lap: every cell entered counts a lap, so the
// fewest laps the set-up allows (4) are done within a few seconds. Player 1 finished, the
// race is over by its own rules: the results step ranks the cars, and the finished phase
// leaves the race after its wait. The race leave step ends the race and posts its result,
// whose state names it ("race run to its end"), and the road goes back to the main menu,
// which the front end, opened again after the race, draws as it drew it before the race.
#include <gtest/gtest.h>

#include <future>

#include "tests/game/whole_game.h"

namespace {

using WholeGameRace = WholeGame;

// The frame at which the game's machine first made the named state current, -1 when never.
int64_t frame_of(const scenario_run& r, const std::string& state) {
    const std::vector<std::string> n = state_names(r);
    for (size_t i = 0; i < n.size(); i++)
        if (n[i] == state) return (int64_t)state_frame(r, i);
    return -1;
}

// Start on the prompt, then start on the main menu (the fresh save data's game mode is the
// exhibition race); in the race the accelerator held from the countdown until player 1 has
// finished.
std::string stage_2_env(void) {
    std::string pads = "240:start,500:start";
    for (int f = 560; f < 1800; f += 6) pads += "," + std::to_string(f) + ":l3";
    return "SK_FRAMES=3400 SK_PADSCRIPT=" + pads;
}

// From reset to the main menu, then to the race.
std::vector<std::string> road_to_the_race(void) {
    std::vector<std::string> r = whole_game_boot_road();
    r.push_back("main menu race action");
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
    EXPECT_EQ(state_names(r), with(road_to_the_race(), {"exhibition race", "race over", "race run to its end",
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
    expect_clean_end(r, 3400);
    // The race is entered at the start press and left after the results' wait (30 s).
    const int64_t race = frame_of(r, "exhibition race"), over = frame_of(r, "race over");
    EXPECT_LT(race - 500, 4) << r.trace_text;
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

// The GPU commands of the traced frame (SK_TRACE=1 and SK_GPUTRACE=N).
size_t gpu_commands(const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("gp0 "); at != std::string::npos; at = log.find("gp0 ", at + 4))
        if (at == 0 || log[at - 1] == '\n') n++;
    return n;
}

// Back on the main menu after the race, its frames reach the GPU again with the texts the
// main menu drew before the race (a frame of each in a run of its own, both at once).
TEST_F(WholeGameRace, Stage2TheMainMenuDrawsItsTextsAgainAfterTheRace) {
    const int BEFORE = 480, AFTER = 3380;
    auto traced = [](const temp_dir& d, int frame) {
        const std::string whole = "SK_FRAMES=3400";
        std::string env = stage_2_env();
        env.replace(env.find(whole), whole.size(), "SK_FRAMES=" + std::to_string(frame + 1));
        return run_scenario(d, env + " SK_TRACE=1 SK_GPUTRACE=" + std::to_string(frame));
    };
    std::future<scenario_run> first = std::async(std::launch::async, traced, std::cref(t), BEFORE);
    scenario_run after = traced(second, AFTER), before = first.get();
    ASSERT_EQ(state_names(before), whole_game_boot_road()) << before.trace_text;
    ASSERT_EQ(state_names(after).back(), "main menu") << after.trace_text;
    ASSERT_GT(state_frame(after, state_names(after).size() - 1), (uint64_t)(BEFORE + 1800)) << "after the race";
    EXPECT_GT(gpu_commands(before.result.log), 0u);
    EXPECT_EQ(gpu_commands(after.result.log), gpu_commands(before.result.log)) << after.result.log;
    const std::map<int32_t, std::string> menu = drawn_texts(before.result.log);
    EXPECT_GE(menu.size(), 3u) << before.result.log;
    EXPECT_EQ(drawn_texts(after.result.log), menu);
}

// Two runs of a scenario leave the same road, frame for frame, and the same guest RAM.
TEST_F(WholeGameRace, Stage2IsDeterministic) {
    expect_same_end(run_scenario(t, stage_2_env()), run_scenario(second, stage_2_env()));
}

// The same road and RAM with every thread of the program on one processor as on all of them.
TEST_F(WholeGameRace, Stage2IsTheSameOnOneCore) {
    expect_same_end(run_scenario(t, stage_2_env()), run_scenario(second, stage_2_env(), presentation::one_core));
}

} // namespace
