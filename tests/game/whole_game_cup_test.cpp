// The whole game's cup on the test-made disc, run as the program itself (headless, a scripted
// pad, no profile screen), following the state machine's road through the state trace.
//
// Stage 4, a cup of two races: on the main menu down five times to the game-mode row and
// right twice steps the fresh save data's exhibition (mode 2) to the cup (mode 4); start runs
// the race action, whose cup event leaves the main menu for the cup menu. Its race row's
// confirm leaves the menu into the cup's race, built by the cup launcher from the cup's next
// track (the disc's cup 0 is two races on the track it holds). Player 1 holds the
// accelerator and runs the six laps; the race counted, the standings screen shows the cup
// so far, and confirm leads by the decision back to the cup menu for race 2. After race 2
// the standings again, then the cup's end: player 1 leads, so the first cup-end screen, which
// takes the pads only after its five-second lock; a new cup is set up and the road goes back
// to the main menu.
#include <gtest/gtest.h>

#include "tests/game/whole_game.h"

namespace {

using WholeGameCup = WholeGame;

constexpr int FRAMES = 6000;

// Frames at which the scenario's confirms fall: on the cup menu's race row, on the race's
// results (which ends their wait), on the standings; the cup-end screen's.
constexpr int RACE_1 = 700, RESULTS_1 = 2500, STANDINGS_1 = 2700, RACE_2 = 2900, RESULTS_2 = 4700,
              STANDINGS_2 = 4900, CUP_END = 5100;
// The accelerator is held (a press every 6 frames) this long from each race's countdown: the
// script keeps 512 entries, room for both races' presses.
constexpr int DRIVE = 1440;

std::string accelerator(int from, int to) {
    std::string pads;
    for (int f = from; f < to; f += 6) pads += "," + std::to_string(f) + ":l3";
    return pads;
}

std::string stage_4_env(void) {
    std::string pads = "240:start,400:down,420:down,440:down,460:down,480:down,520:right,560:right,600:start";
    pads += "," + std::to_string(RACE_1) + ":x" + accelerator(RACE_1 + 60, RACE_1 + 60 + DRIVE);
    pads += "," + std::to_string(RESULTS_1) + ":x," + std::to_string(STANDINGS_1) + ":x";
    pads += "," + std::to_string(RACE_2) + ":x" + accelerator(RACE_2 + 60, RACE_2 + 60 + DRIVE);
    pads += "," + std::to_string(RESULTS_2) + ":x," + std::to_string(STANDINGS_2) + ":x";
    // Once within the cup-end screen's lock (not taken), once after it.
    pads += "," + std::to_string(CUP_END) + ":x," + std::to_string(CUP_END + 400) + ":x";
    return "SK_FRAMES=" + std::to_string(FRAMES) + " SK_PADSCRIPT=" + pads;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The road of one race of the cup from the cup menu's route to the decision.
std::vector<std::string> cup_race_road(bool enter) {
    std::vector<std::string> r = {"cup menu route"};
    if (enter) r.push_back("cup menu entry");
    return with(r, {"cup menu", "cup menu confirm", "cup menu fade-out", "cup race", "cup race over",
                    "cup race counted", "standings", "standings fade-out", "cup decision"});
}

std::vector<std::string> stage_4_road(void) {
    std::vector<std::string> r = whole_game_boot_road();
    for (int k = 0; k < 5; k++) r = with(r, {"main menu row down", "main menu"});
    for (int k = 0; k < 2; k++) r = with(r, {"main menu sideways", "main menu game mode on", "main menu"});
    r = with(r, {"main menu race action", "main menu to the cup menu"});
    r = with(r, cup_race_road(true));
    r = with(r, cup_race_road(true));
    return with(r, {"cup won", "cup won fade-out", "cup end", "main menu entry", "main menu"});
}

// The frame at which the game's machine made the named state current the n-th time (0 the
// first), -1 when never.
int64_t frame_of(const scenario_run& r, const std::string& state, int n = 0) {
    const std::vector<std::string> names = state_names(r);
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == state && n-- == 0) return (int64_t)state_frame(r, i);
    return -1;
}

TEST_F(WholeGameCup, Stage4CupOfTwoRacesWithTheStandingsBetweenThemAndBackToTheMainMenu) {
    scenario_run r = run_scenario(t, stage_4_env());
    const std::string all = r.all();
    EXPECT_EQ(state_names(r), stage_4_road()) << r.trace_text << all;
    expect_clean_end(r, FRAMES);
    // Each race is entered after its confirm and the menu's fade, each standings screen after
    // its race and left at its confirm.
    for (const auto& [race, standings] : std::vector<std::pair<int, int>>{{RACE_1, STANDINGS_1}, {RACE_2, STANDINGS_2}}) {
        const int n = race == RACE_1 ? 0 : 1;
        const int64_t entered = frame_of(r, "cup race", n), shown = frame_of(r, "standings", n),
                      left = frame_of(r, "standings fade-out", n);
        EXPECT_GE(entered, race) << r.trace_text;
        EXPECT_LT(entered - race, 40) << r.trace_text;
        EXPECT_LT(shown, standings) << r.trace_text;
        EXPECT_GE(left, standings) << r.trace_text;
        EXPECT_LT(left - standings, 6) << r.trace_text;
        // The standings' pictures are kept (every 120 vblanks).
        for (int64_t f = (shown / 120 + 1) * 120; f < left; f += 120) {
            char name[32];
            std::snprintf(name, sizeof name, "shot_%05lld.bmp", (long long)f);
            EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
        }
    }
    // The cup-end screen's lock holds the first confirm; the one after it is taken.
    const int64_t won_out = frame_of(r, "cup won fade-out");
    EXPECT_GE(won_out, CUP_END + 400) << r.trace_text;
    EXPECT_LT(won_out - (CUP_END + 400), 6) << r.trace_text;
}

TEST_F(WholeGameCup, Stage4IsDeterministic) {
    expect_same_end(run_scenario(t, stage_4_env()), run_scenario(second, stage_4_env()));
}

TEST_F(WholeGameCup, Stage4IsTheSameOnOneCore) {
    expect_same_end(run_scenario(t, stage_4_env()), run_scenario(second, stage_4_env(), presentation::one_core));
}

} // namespace

namespace {

// After the race the front end is opened again in the menu package the race end opened: the
// standings screen draws its texts (player 1's name among them), as does the cup menu of the
// next race.
TEST_F(WholeGameCup, Stage4MenusAfterTheRaceAreDrawn) {
    struct traced_case {
        const char* name;
        int frame;
    };
    for (const traced_case& k : {traced_case{"standings", STANDINGS_1 - 60}, {"cup menu", RACE_2 - 60}}) {
        SCOPED_TRACE(k.name);
        temp_dir d;
        scenario_run r = run_scenario(d, stage_4_env() + " SK_FRAMES=" + std::to_string(k.frame + 20) +
                                              " SK_TRACE=1 SK_GPUTRACE=" + std::to_string(k.frame));
        const std::map<int32_t, std::string> texts = drawn_texts(r.all());
        bool named = false;
        std::string all;
        for (const auto& [y, s] : texts) {
            named = named || s.find("PLAYER 1") != std::string::npos;
            all += std::to_string(y) + ": " + s + "\n";
        }
        EXPECT_TRUE(named) << all;
        EXPECT_EQ(r.all().find("system: fatal error"), std::string::npos);
    }
}

} // namespace
