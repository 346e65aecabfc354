// The whole game on custom tracks whose start leaves no room for the grid behind it, and on
// tracks with a stop in the road, run as the program itself on the test-made disc (headless,
// scripted pads, no profile screen), the tracks put beside the program in mods/tracks/.
//
// A start whose forward points across the oval's straight (30, 45 or 90 degrees off), or a
// start in a bend (of the oval, or of the figure eight's loop) facing the road's own tangent:
// the grid cannot stand behind it, so the cars stand along the AI path behind the start, the
// log and the notice say so, and every car drives and laps, with the track AI on player 1's
// car (the test switch) or without it.
//
// A wall across the oval's left straight, or a gap in it: the computer cars that stop there
// are put past it along their path and race on, and the log names the place once; the
// player's car is put back at its checkpoint (and in the gap falls again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/tracks/track_ai_tick.h"
#include "tests/game/whole_game_tracks.h"

namespace {

using namespace stage_tracks;

constexpr uint32_t PLAYER = 0x80128FCCu;
constexpr const char* ALONG_PATH = "; the cars stand along the AI path behind the start\n";
constexpr const char* STOP_LINE = "track-ai: computer cars were put past a stop at path distance ";

// The oval of two laps (or the figure eight of one) with its start at p (track space) facing
// (dx, dy) over the ground.
glb_writer started_at(bool eight, const point& p, double dx, double dy) {
    glb_writer w = eight ? figure_eight() : oval(2);
    w.track()["start"] = gltf(p[0], p[1], p[2]);
    w.track()["forward"] = {dx, 0, -dy}; // glTF: a track direction (x, y, z) is (x, z, -y)
    return w;
}

// The reset lines of an actor in the log.
size_t resets_of(const std::string& log, uint32_t actor) {
    char head[48];
    std::snprintf(head, sizeof head, "track-diag: reset actor=%08x ", actor);
    return count_of(log, head);
}

struct off_start {
    const char* what;
    point at;
    double degrees; // the forward's heading, counter-clockwise from +y
    int autodrive;  // the track AI on player 1's car from the start (1), or not (0)
    bool eight;     // on the figure eight (one lap), else the oval (two)
};

// The top bend's point 45 degrees round from its start: (R cos 45, H + R sin 45), its tangent
// (counter-clockwise) heading 45 degrees left of +y.
const double BEND = OVAL_R / std::sqrt(2.0);
const off_start OFF_STARTS[] = {
    {"Across30", {OVAL_R, 600, 0}, 30, 1, false},
    {"Across45", {OVAL_R, 600, 0}, 45, 1, false},
    {"Across45PlayerNotDriven", {OVAL_R, 600, 0}, 45, 0, false},
    {"Across90", {OVAL_R, 600, 0}, 90, 1, false},
    {"InTheBendOnItsTangent", {BEND, OVAL_H + BEND, 0}, 45, 1, false},
    // In the figure eight's right loop (radius 990 about (1400, 0)), 67.5 degrees round from +x,
    // facing along it (clockwise): the first gate, on the first straight past the crossing, has
    // the whole loop in front of its plane.
    {"InTheFigureEightsLoop",
     {2 * EIGHT_L + std::sqrt(2.0) * EIGHT_L * std::cos(67.5 * PI / 180),
      std::sqrt(2.0) * EIGHT_L * std::sin(67.5 * PI / 180), 0},
     180 + 67.5, 1, true},
};

struct WholeGameTracksOffStart : WholeGame, ::testing::WithParamInterface<off_start> {};

TEST_P(WholeGameTracksOffStart, TheCarsLineUpAlongThePathAndEveryCarLaps) {
    const off_start& k = GetParam();
    // The eight's one lap from the loop runs nearly twice round: its first gate is on the
    // first straight.
    const int FRAMES = k.eight ? 8000 : 5600;
    const uint32_t laps_of_race = k.eight ? 1 : 2, first_lap_ms = k.eight ? 100000 : 45000;
    const double a = k.degrees * PI / 180;
    install(t, started_at(k.eight, k.at, -std::sin(a), std::cos(a)).build(), "start.glb");
    scenario_run r = run_scenario(t, race_env(FRAMES, k.autodrive));
    const std::string all = r.all();
    ASSERT_NE(all.find("modern-track: loaded mods/tracks/start.glb"), std::string::npos) << all;
    EXPECT_EQ(count_of(all, "track-mod: the grid of 6 cars finds no level road behind the start of start.glb along "
                            "its forward (about 800 track units are needed)"),
              1u)
        << all;
    EXPECT_NE(all.find(ALONG_PATH), std::string::npos) << all;
    // The front row stands at the start (the track is moved so that the start is the origin):
    // the first gate, far ahead along the path, holds the grid no further back.
    const size_t front = all.find(" order=0 pos=");
    double x = 1e9, y = 1e9;
    ASSERT_NE(front, std::string::npos) << all;
    ASSERT_EQ(std::sscanf(all.c_str() + front, " order=0 pos=%lf %lf", &x, &y), 2);
    EXPECT_LT(std::hypot(x, y), 100) << x << " " << y;
    EXPECT_EQ(all.find("grid has no complete supported formation"), std::string::npos) << all;
    // The cars stay on the road (wheels at rest put the reference point about 8 above it; the
    // eight's deck stands 45 above its ground).
    EXPECT_LT(highest(all), k.eight ? EIGHT_DECK + 40 : 40) << all;
    // Every car drives and laps: each computer car, and player 1's when the track AI drives it
    // (which then finishes and ends the race).
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    EXPECT_EQ(laps.size(), k.autodrive ? 6u : 5u) << all;
    for (const auto& [actor, clocks] : laps) {
        ASSERT_FALSE(clocks.empty()) << std::hex << actor;
        EXPECT_LT(clocks.front(), first_lap_ms) << std::hex << actor;
    }
    if (k.autodrive) {
        ASSERT_EQ(laps.count(PLAYER), 1u) << all;
        EXPECT_EQ(laps.at(PLAYER).size(), laps_of_race) << all;
        const std::vector<std::string> states = state_names(r);
        EXPECT_NE(std::find(states.begin(), states.end(), "race over"), states.end()) << r.trace_text;
    }
    std::string table;
    for (const auto& [actor, clocks] : laps) {
        char line[64];
        std::snprintf(line, sizeof line, " %08x %.2f s", actor, clocks.front() / 1000.0);
        table += line;
    }
    std::printf("%s: first laps%s\n", k.what, table.c_str()); // for the log
    expect_clean_end(r, FRAMES);
}

INSTANTIATE_TEST_SUITE_P(Starts, WholeGameTracksOffStart, ::testing::ValuesIn(OFF_STARTS),
                         [](const ::testing::TestParamInfo<off_start>& i) { return std::string(i.param.what); });

struct stop_case {
    const char* what;
    oval_stop stop;
    double from, to; // where the place said lies
};

struct WholeGameTracksStop : WholeGame, ::testing::WithParamInterface<stop_case> {};

// A wall across the road: the computer cars that come to it stop and are put past it, again
// and again at the same stretch of their path, and race on to their laps; the log says so once,
// with the place (the wall stands 400 past the top bend, about 3,250 along the path). A gap in
// the road: the cars that fall in are put past it, the place named by where they left the
// road; player 1's car (the test switch drives it, but its resets are a player's) is put back
// at its checkpoint and falls in again, and never laps.
TEST_P(WholeGameTracksStop, IsNamedOnceWhileTheComputerCarsArePutPastIt) {
    constexpr int FRAMES = 6000;
    const stop_case& k = GetParam();
    install(t, oval(2, true, true, k.stop).build(), "stop.glb");
    scenario_run r = run_scenario(t, race_env(FRAMES));
    const std::string all = r.all();
    ASSERT_NE(all.find("modern-track: loaded mods/tracks/stop.glb"), std::string::npos) << all;
    ASSERT_EQ(count_of(all, STOP_LINE), 1u) << all;
    double d = 0;
    unsigned n = 0;
    ASSERT_EQ(std::sscanf(all.c_str() + all.find(STOP_LINE) + std::strlen(STOP_LINE),
                          "%lf, %u times: a wall or a gap on the path?", &d, &n),
              2)
        << all;
    EXPECT_GE(d, k.from);
    EXPECT_LE(d, k.to);
    EXPECT_EQ(n, TRACK_STOP_SAY);
    // The computer cars race on past it.
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    for (uint32_t i = 1; i < 6; i++) EXPECT_EQ(laps.count(PLAYER + 2352 * i), 1u) << i << all;
    if (k.stop == oval_stop::gap) {
        EXPECT_GE(resets_of(all, PLAYER), 2u) << all;
        EXPECT_EQ(laps.count(PLAYER), 0u) << all;
    }
    expect_clean_end(r, FRAMES);
}

const stop_case STOPS[] = {
    {"AWallAcrossTheRoad", oval_stop::wall, 2950, 3260},
    {"AGapInTheRoad", oval_stop::gap, 2750, 3100},
};
INSTANTIATE_TEST_SUITE_P(Stops, WholeGameTracksStop, ::testing::ValuesIn(STOPS),
                         [](const ::testing::TestParamInfo<stop_case>& i) { return std::string(i.param.what); });

} // namespace
