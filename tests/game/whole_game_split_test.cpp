// The whole game's split-screen race on the test-made disc, run as the program itself
// (headless, two scripted pads, no profile screen), following the state machine's road
// through the state trace.
//
// Stage 3, two players: the front end opens with one player; on the main menu player 2's
// start lets the second player join (its car preview is loaded), and player 1's start runs the
// race action, whose exhibition race puts the two players against each other, each with a
// view of its own: the race frame draws the screen's upper and lower halves. Both hold the
// accelerator (L3) and each drives its own car over the one-gate laps; the race is over only
// when both players have finished, so a race in which one player does not drive never ends.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>

#include "tests/game/whole_game.h"

namespace {

using WholeGameSplit = WholeGame;

constexpr int FRAMES = 3400;

// Player 2's start on the main menu before player 1's.
constexpr const char* P1_START = "240:start,560:start";
constexpr const char* P2_START = "400:start";

// The accelerator held from the countdown until both cars have run their laps.
std::string accelerator(void) {
    std::string pads;
    for (int f = 620; f < 1900; f += 6) pads += "," + std::to_string(f) + ":l3";
    return pads;
}

std::string stage_3_env(bool p1_drives = true, bool p2_drives = true) {
    return "SK_FRAMES=" + std::to_string(FRAMES) + " SK_PADSCRIPT=" + P1_START + (p1_drives ? accelerator() : "") +
           " SK_PADSCRIPT2=" + P2_START + (p2_drives ? accelerator() : "");
}

std::vector<std::string> road_to_the_race(void) {
    std::vector<std::string> r = whole_game_boot_road();
    for (const char* s : {"main menu player 2 joins", "main menu", "main menu race action", "exhibition race"})
        r.push_back(s);
    return r;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The drawing areas the traced frame's command lists set (a top-left command then its
// bottom-right one), as (left, top, right, bottom).
struct area {
    int x0, y0, x1, y1;
    bool operator<(const area& o) const {
        return std::tie(x0, y0, x1, y1) < std::tie(o.x0, o.y0, o.x1, o.y1);
    }
};
std::set<area> drawing_areas(const std::string& log) {
    std::set<area> areas;
    std::istringstream in(log);
    std::string line;
    int x0 = -1, y0 = -1;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "gp0 e3") != 0 && line.compare(0, 6, "gp0 e4") != 0) continue;
        const uint32_t w = (uint32_t)std::stoul(line.substr(4), nullptr, 16);
        const int x = (int)(w & 0x3FF), y = (int)((w >> 10) & 0x1FF);
        if ((w >> 24) == 0xE3) {
            x0 = x;
            y0 = y;
        } else if (x0 >= 0) {
            areas.insert({x0, y0, x, y});
            x0 = y0 = -1;
        }
    }
    return areas;
}

TEST_F(WholeGameSplit, Stage3TwoPlayersRaceEachOtherInSplitScreenAndBackToTheMainMenu) {
    scenario_run r = run_scenario(t, stage_3_env() + " SK_TRACE=1 SK_GPUTRACE=1400");
    const std::string all = r.all();
    EXPECT_EQ(state_names(r), with(road_to_the_race(), {"race over", "race run to its end", "main menu entry",
                                                         "main menu"}))
        << r.trace_text << all;
    expect_clean_end(r, FRAMES);
    // The two players' cars and no computer car.
    EXPECT_NE(all.find("\ncar 1\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("\ncar 2\n"), std::string::npos) << "two players race each other alone";
    // The traced race frame draws two views one above the other, of the same width, each
    // within the frame's whole drawing area.
    const std::set<area> areas = drawing_areas(r.result.log);
    bool split = false;
    for (const area& upper : areas)
        for (const area& lower : areas)
            split |= upper.x0 == lower.x0 && upper.x1 == lower.x1 && upper.y1 + 1 == lower.y0 &&
                     upper.y1 > upper.y0 && lower.y1 > lower.y0;
    EXPECT_TRUE(split) << "no upper and lower view in the traced frame's drawing areas:\n" << r.result.log;
    // The race's pictures are kept (every 120 vblanks).
    for (int f = 720; f <= 3000; f += 120) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05d.bmp", f);
        EXPECT_NE(read_file_or_missing(t.file(name)), "<missing>") << name;
    }
}

// Each player's pad drives that player's own car: with either player's accelerator left
// alone, that car never finishes and the race is not over when the run ends.
TEST_F(WholeGameSplit, Stage3EachPlayersPadDrivesItsOwnCar) {
    struct drive_case {
        const char* what;
        bool p1, p2;
    };
    for (const drive_case& c : {drive_case{"player 1 alone drives", true, false},
                                drive_case{"player 2 alone drives", false, true}}) {
        SCOPED_TRACE(c.what);
        temp_dir d;
        scenario_run r = run_scenario(d, stage_3_env(c.p1, c.p2));
        EXPECT_EQ(state_names(r), road_to_the_race()) << r.trace_text << r.all();
        expect_clean_end(r, FRAMES);
    }
}

TEST_F(WholeGameSplit, Stage3IsDeterministic) {
    expect_same_end(run_scenario(t, stage_3_env()), run_scenario(second, stage_3_env()));
}

TEST_F(WholeGameSplit, Stage3IsTheSameOnOneCore) {
    expect_same_end(run_scenario(t, stage_3_env()), run_scenario(second, stage_3_env(), presentation::one_core));
}

} // namespace
