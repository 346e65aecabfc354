// The whole game on custom tracks whose start leaves no room for the grid behind it, run as
// the program itself on the test-made disc (headless, scripted pads, no profile screen), the
// tracks put beside the program in mods/tracks/.
//
// A start whose forward points across the oval's straight (30, 45 or 90 degrees off), or a
// start in a bend facing the road's own tangent: the grid cannot stand behind it, so the cars
// stand along the AI path behind the start, the log and the notice say so, and every car
// drives and laps, with the track AI on player 1's car (the test switch) or without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/game/whole_game_tracks.h"

namespace {

using namespace stage_tracks;

constexpr uint32_t PLAYER = 0x80128FCCu;
constexpr const char* ALONG_PATH = "; the cars stand along the AI path behind the start\n";

// The oval of two laps with its start at p (track space) facing (dx, dy) over the ground.
glb_writer started_at(const point& p, double dx, double dy) {
    glb_writer w = oval(2);
    w.track()["start"] = gltf(p[0], p[1], p[2]);
    w.track()["forward"] = {dx, 0, -dy}; // glTF: a track direction (x, y, z) is (x, z, -y)
    return w;
}

struct off_start {
    const char* what;
    point at;
    double degrees; // the forward's heading, counter-clockwise from +y
    int autodrive;  // the track AI on player 1's car from the start (1), or not (0)
};

// The top bend's point 45 degrees round from its start: (R cos 45, H + R sin 45), its tangent
// (counter-clockwise) heading 45 degrees left of +y.
const double BEND = OVAL_R / std::sqrt(2.0);
const off_start OFF_STARTS[] = {
    {"Across30", {OVAL_R, 600, 0}, 30, 1},
    {"Across45", {OVAL_R, 600, 0}, 45, 1},
    {"Across45PlayerNotDriven", {OVAL_R, 600, 0}, 45, 0},
    {"Across90", {OVAL_R, 600, 0}, 90, 1},
    {"InTheBendOnItsTangent", {BEND, OVAL_H + BEND, 0}, 45, 1},
};

struct WholeGameTracksOffStart : WholeGame, ::testing::WithParamInterface<off_start> {};

TEST_P(WholeGameTracksOffStart, TheCarsLineUpAlongThePathAndEveryCarLaps) {
    constexpr int FRAMES = 5600;
    const off_start& k = GetParam();
    const double a = k.degrees * PI / 180;
    install(t, started_at(k.at, -std::sin(a), std::cos(a)).build(), "start.glb");
    scenario_run r = run_scenario(t, race_env(FRAMES, k.autodrive));
    const std::string all = r.all();
    ASSERT_NE(all.find("modern-track: loaded mods/tracks/start.glb"), std::string::npos) << all;
    EXPECT_EQ(count_of(all, "track-mod: the grid of 6 cars finds no level road behind the start of start.glb along "
                            "its forward (about 800 track units are needed)"),
              1u)
        << all;
    EXPECT_NE(all.find(ALONG_PATH), std::string::npos) << all;
    EXPECT_EQ(all.find("grid has no complete supported formation"), std::string::npos) << all;
    // The cars stay on the road (wheels at rest put the reference point about 8 above it).
    EXPECT_LT(highest(all), 40) << all;
    // Every car drives and laps: each computer car, and player 1's when the track AI drives it
    // (which then finishes and ends the race).
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    EXPECT_EQ(laps.size(), k.autodrive ? 6u : 5u) << all;
    for (const auto& [actor, clocks] : laps) {
        ASSERT_FALSE(clocks.empty()) << std::hex << actor;
        EXPECT_LT(clocks.front(), 45000u) << std::hex << actor;
    }
    if (k.autodrive) {
        ASSERT_EQ(laps.count(PLAYER), 1u) << all;
        EXPECT_EQ(laps.at(PLAYER).size(), 2u) << all;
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

} // namespace
