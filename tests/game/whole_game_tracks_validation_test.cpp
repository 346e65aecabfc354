// The whole game on a custom track without an AI path, run as the program itself on the
// test-made disc (headless, scripted pads, no profile screen), with the game's own vehicle
// simulation, AI hooks, HUD and race end.
//
// Stage 4, the validation lap: the track is a skid pad (a flat square of road, no walls) with
// a finish gate and three checkpoints round a circle that starts at player 1's grid place. It
// has no AI path, so the race asks for the validation lap. Player 1 drives it by pad: the
// accelerator pressed 6 vblanks of every 12 and the left steering 6 of every 22, which turn
// the car round a near circle of a radius of about 300 through the four gates (held, the
// accelerator would keep the car gaining speed and the circle widening). The lap's end
// writes the recorded path beside the track (mods/tracks/pad.glb.path): its count, then a
// point a line, on the road, about 30 apart, once round the circle and closed at its first
// point. The steering needs the test-made disc's steering range and race settings. The
// computer cars, which stood on the grid without a path, drive the new one from then on in
// the same race; player 1 ends its second lap and the race ends as any race does, back to the
// main menu. The next race, a second run of the program on the same folder, loads the path
// file ("HYBRID_AUTHORED"), and the computer cars (and, by the test switch, player 1's car)
// drive it from the start: their gates and laps count and the race runs to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <regex>
#include <sstream>

#include "tests/game/whole_game_tracks.h"

namespace {

using namespace stage_tracks;
using WholeGameTracksValidation = WholeGame;

constexpr int VALIDATION_FRAMES = 4800, NEXT_RACE_FRAMES = 5500;
constexpr uint32_t PLAYER = 0x80128FCCu, ACTOR_BYTES = 2352;

// The skid pad: the road a flat square from (-1250, -1550) to (750, 450) in tiles of 250; the
// start at the origin facing +y, so that the grid's rows stand at y = 0, -260 and -520 and
// player 1 (the grid's last) at (-80, -520). A car turning left from there at a steady radius
// r runs round the circle about (-80 - r, -520): the checkpoints are half-planes from near its
// centre across its top (facing -x), its far side (facing -y) and its bottom (facing +x), the
// finish gate across its near side (facing +y), each 800 wide, so that any circle of a radius
// from about 60 to 450 passes them in order.
glb_writer skid_pad(uint32_t laps) {
    glb_writer w;
    std::vector<float> road;
    const float tile = 250;
    for (float x = -1250; x < 750; x += tile)
        for (float y = -1550; y < 450; y += tile) {
            const std::vector<float> f = glb_floor(x, y, x + tile, y + tile, 0, UNIT);
            road.insert(road.end(), f.begin(), f.end());
        }
    w.root(w.node({{"mesh", w.mesh(w.soup(road))}, {"name", "pad"}}));
    const nlohmann::json gates[3] = {gate_at({-220, -120, 0}, -1, 0, 800), gate_at({-620, -520, 0}, 0, -1, 800),
                                     gate_at({-220, -920, 0}, 1, 0, 800)};
    nlohmann::json checkpoints = nlohmann::json::array();
    for (int i = 0; i < 3; i++) {
        nlohmann::json g = gates[i];
        g["order"] = i + 1;
        checkpoints.push_back(g);
    }
    w.track() = {{"start", gltf(0, 0, 0)}, {"forward", {0, 0, -1}}, {"unitScale", UNIT},
                 {"finishGate", gate_at({180, -520, 0}, 0, 1, 800)}, {"checkpoints", checkpoints}, {"laps", laps}};
    return w;
}

// Start on the prompt and on the main menu; in the race (its clock runs from about vblank
// 880) the accelerator (L3 in the disc's button map) pressed 6 vblanks of every 12 and the
// left steering (R1) 6 of every 22, until player 1 has finished its two laps.
std::string validation_env(const temp_dir& t, int frames) {
    std::string pads = "240:start,500:start";
    for (int f = 860; f < 3300; f += 12) pads += "," + std::to_string(f) + ":l3";
    for (int f = 880; f < 3300; f += 22) pads += "," + std::to_string(f) + ":r1";
    // Its pictures apart from the next race's (the later setting wins).
    return "SK_SHOT='" + t.file("validation_shot") + "' SK_FRAMES=" + std::to_string(frames) +
           " SK_TRACK_STATS=1 SK_PADSCRIPT=" + pads;
}

// The next race: start on the prompt and on the main menu, player 1's car handed to the track
// AI (the test switch), the accelerator held besides.
std::string next_race_env(int frames) {
    std::string pads = "240:start,500:start";
    for (int f = 860; f < 3300; f += 6) pads += "," + std::to_string(f) + ":l3";
    return "SK_FRAMES=" + std::to_string(frames) +
           " SK_TRACK_STATS=1 SK_TRACK_AUTODRIVE=1 SK_PADSCRIPT=" + pads;
}

struct stage_4_runs {
    scenario_run validation, next;
    std::string path_file; // as the validation lap left it
};

stage_4_runs stage_4(const temp_dir& t, int validation_frames = VALIDATION_FRAMES,
                     int next_race_frames = NEXT_RACE_FRAMES) {
    install(t, skid_pad(2).build(), "pad.glb");
    stage_4_runs r;
    r.validation = run_scenario(t, validation_env(t, validation_frames));
    // The program reads and writes its mods beside itself. The next run starts a new log: the
    // folder keeps this one's beside it.
    r.path_file = read_file_or_missing(t.file("bin/mods/tracks/pad.glb.path"));
    EXPECT_TRUE(write_file(t.file("validation.log"), r.validation.all()));
    r.next = run_scenario(t, next_race_env(next_race_frames));
    return r;
}

// The points of a path file as the track's reader takes it: the count, then that many
// points of three numbers; empty when the text is not of that form, or has more after it.
std::vector<point> path_points(const std::string& text) {
    std::istringstream in(text);
    size_t n = 0;
    if (!(in >> n) || n < 2 || n > 65536) return {};
    std::vector<point> p(n);
    for (point& q : p)
        if (!(in >> q[0] >> q[1] >> q[2])) return {};
    std::string rest;
    return in >> rest ? std::vector<point>{} : p;
}

TEST_F(WholeGameTracksValidation, Stage4TheValidationLapWritesThePathFileAndTheNextRaceDrivesIt) {
    const stage_4_runs r = stage_4(t);
    const std::vector<std::string> road = [] {
        std::vector<std::string> s = whole_game_boot_road();
        for (const char* n : {"main menu race action", "exhibition race", "race over", "race run to its end",
                              "main menu entry", "main menu"})
            s.push_back(n);
        return s;
    }();

    // The validation lap.
    {
        SCOPED_TRACE("validation lap");
        const std::string all = r.validation.all();
        EXPECT_EQ(state_names(r.validation), road) << r.validation.trace_text << all;
        EXPECT_NE(all.find("track-path40: map=pad.glb mode=VALIDATION_REQUIRED; drive 1 lap to validate"),
                  std::string::npos)
            << all;
        EXPECT_EQ(all.find("input: SK_PADSCRIPT"), std::string::npos) << all; // the whole script taken
        EXPECT_EQ(all.find("validation recording restarted"), std::string::npos) << all;
        EXPECT_EQ(all.find("track-diag: reset actor="), std::string::npos) << all;
        // Player 1 passed the three checkpoints and the finish; its first lap ended the
        // recording, which was saved and became the track's AI path.
        const size_t lap = all.find("track-diag: lap actor=80128fcc lap=1 ");
        const size_t saved = all.find("track-val: saved ");
        ASSERT_NE(lap, std::string::npos) << all;
        ASSERT_NE(saved, std::string::npos) << all;
        EXPECT_LT(saved, lap);
        unsigned count = 0;
        ASSERT_EQ(std::sscanf(all.c_str() + saved, "track-val: saved %u points to mods/tracks/pad.glb.path", &count), 1)
            << all.substr(saved, 80);
        EXPECT_NE(all.find("track-val: validation SUCCESS! AI path ready: length=", saved), std::string::npos) << all;
        EXPECT_LT(highest(all), 40) << all;

        // The file: the count, then the points as the reader takes them, three decimals each.
        const std::vector<point> p = path_points(r.path_file);
        ASSERT_EQ(p.size(), count) << r.path_file;
        std::istringstream lines(r.path_file);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, std::to_string(count));
        const std::regex three("-?[0-9]+\\.[0-9]{3} -?[0-9]+\\.[0-9]{3} -?[0-9]+\\.[0-9]{3}");
        while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, three)) << line;
        // Once round a lap of about 2 pi 300, so some 60 points of 30 apart.
        EXPECT_GT(count, 30u);
        EXPECT_LT(count, 120u);
        // On the road (the reference point rides about 8 above it), on the pad, about 30
        // apart, the last the first again (the loop closed).
        EXPECT_EQ(p.back(), p.front());
        point centre = {0, 0, 0};
        for (size_t i = 0; i + 1 < p.size(); i++)
            for (int k = 0; k < 3; k++) centre[k] += p[i][k] / (p.size() - 1);
        double turned = 0;
        for (size_t i = 0; i + 1 < p.size(); i++) {
            EXPECT_GT(p[i][2], 2) << i;
            EXPECT_LT(p[i][2], 20) << i;
            EXPECT_GT(p[i][0], -1250) << i;
            EXPECT_LT(p[i][0], 750) << i;
            EXPECT_GT(p[i][1], -1550) << i;
            EXPECT_LT(p[i][1], 450) << i;
            const double d = std::hypot(p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1]);
            // The last step closes the loop from where the lap ended, near its start.
            EXPECT_GE(d, i + 2 < p.size() ? 29.9 : 0) << i;
            EXPECT_LT(d, i + 2 < p.size() ? 60 : 150) << i;
            double a = std::atan2(p[i + 1][1] - centre[1], p[i + 1][0] - centre[0]) -
                       std::atan2(p[i][1] - centre[1], p[i][0] - centre[0]);
            if (a > PI) a -= 2 * PI;
            if (a < -PI) a += 2 * PI;
            turned += a;
        }
        // Once round, counter-clockwise (left), about the circle's centre left of the grid.
        EXPECT_NEAR(turned, 2 * PI, 0.01);
        EXPECT_LT(centre[0], -80);
        // From the lap's end the computer cars drive the new path in the same race: gates pass.
        for (uint32_t k = 1; k < 6; k++) {
            char head[64];
            std::snprintf(head, sizeof head, "track-diag: checkpoint_save actor=%08x gate=1 ",
                          PLAYER + ACTOR_BYTES * k);
            EXPECT_NE(all.find(head, saved), std::string::npos) << k << all;
        }
        expect_clean_end(r.validation, VALIDATION_FRAMES);
    }

    // The next race loads the path file and drives it.
    {
        SCOPED_TRACE("next race");
        const std::string all = r.next.all();
        EXPECT_EQ(state_names(r.next), road) << r.next.trace_text << all;
        const std::string count = r.path_file.substr(0, r.path_file.find('\n'));
        EXPECT_NE(all.find("track-val: loaded " + count + " AI path points from mods/tracks/pad.glb.path"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("track-path40: map=pad.glb mode=HYBRID_AUTHORED: " + count + " points"), std::string::npos)
            << all;
        EXPECT_EQ(all.find("VALIDATION_REQUIRED"), std::string::npos) << all;
        EXPECT_EQ(all.find("track-val: saved "), std::string::npos) << all;
        EXPECT_LT(highest(all), 40) << all;
        // Every car laps on the recorded path; player 1's two laps end the race.
        const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
        EXPECT_EQ(laps.size(), 6u) << all;
        std::printf("stage 4 next race, lap clocks (s) on the recorded path of %s points:\n", count.c_str());
        for (const auto& [actor, clocks] : laps) {
            std::printf("  actor %08x", actor);
            for (uint32_t c : clocks) std::printf(" %.2f", c / 1000.0);
            std::printf("\n");
            uint32_t before = 0;
            for (uint32_t c : clocks) {
                EXPECT_GT(c - before, 5000u) << std::hex << actor;
                EXPECT_LT(c - before, 40000u) << std::hex << actor;
                before = c;
            }
        }
        EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=2 "), std::string::npos) << all;
        // The file is the player's: the next race leaves it as it was.
        EXPECT_EQ(read_file_or_missing(t.file("bin/mods/tracks/pad.glb.path")), r.path_file);
        expect_clean_end(r.next, NEXT_RACE_FRAMES);
    }
}

// Two runs of the stage, each race cut well after its start (the validation lap's past its
// end), leave the same path file, and both races the same road, frame for frame, and the same
// guest RAM.
TEST_F(WholeGameTracksValidation, Stage4IsDeterministic) {
    auto runs = [](const temp_dir& d) { return stage_4(d, 2400, 1800); };
    std::future<stage_4_runs> first = std::async(std::launch::async, runs, std::cref(t));
    const stage_4_runs b = runs(second), a = first.get();
    EXPECT_NE(a.path_file, "<missing>");
    EXPECT_EQ(a.path_file, b.path_file);
    EXPECT_NE(a.next.all().find("track-val: loaded "), std::string::npos) << a.next.all();
    expect_same_end(a.validation, b.validation);
    expect_same_end(a.next, b.next);
}

} // namespace

namespace {

// The validation lap under the test switch SK_TRACK_AUTODRIVE: the stages' oval without an AI
// path, two laps. The track AI drives every car on the road graph's route through the gates
// (no car waits on the grid in the way of the lap's end), player 1's car on the route's middle;
// player 1's first lap is recorded, begins where the car first crossed the line and is saved
// beside the track; from then on every car drives the recorded path from where it is, and the
// race runs to its end and back to the main menu. The next race loads the file.
constexpr int AUTODRIVE_FRAMES = 7000;

TEST_F(WholeGameTracksValidation, Stage4UnderAutodriveTheValidationLapIsDrivenAndItsPathRaced) {
    install(t, oval(2, false).build(), "oval.glb");
    const scenario_run r = run_scenario(t, race_env(AUTODRIVE_FRAMES));
    const std::string all = r.all();
    EXPECT_EQ(state_names(r), with(whole_game_boot_road(), {"main menu race action", "exhibition race", "race over",
                                                            "race run to its end", "main menu entry", "main menu"}))
        << r.trace_text << all;
    const size_t asked = all.find("track-path40: map=oval.glb mode=VALIDATION_REQUIRED; drive 1 lap to validate\n");
    const size_t routed = all.find("track-path40: map=oval.glb: SK_TRACK_AUTODRIVE drives the cars on the road graph's "
                                   "route through the gates (road graph ");
    ASSERT_NE(asked, std::string::npos) << all;
    ASSERT_NE(routed, std::string::npos) << all;
    EXPECT_NE(all.find("closed laps); player 1's lap records the AI path, which they drive from then on\n", routed),
              std::string::npos)
        << all;
    // Player 1's first lap ends the recording: saved, and the AI path from then on.
    const size_t saved = all.find("track-val: saved ");
    const size_t lap = all.find("track-diag: lap actor=80128fcc lap=1 ");
    ASSERT_NE(saved, std::string::npos) << all;
    ASSERT_NE(lap, std::string::npos) << all;
    EXPECT_LT(saved, lap);
    EXPECT_NE(all.find("track-val: validation SUCCESS! AI path ready: length=", saved), std::string::npos) << all;
    EXPECT_EQ(all.find("validation recording restarted"), std::string::npos) << all;
    EXPECT_EQ(all.find("computer cars were put past a stop"), std::string::npos) << all;
    EXPECT_LT(highest(all), 40) << all;
    // The file: once round the oval from the line, on the road, closed at its first point.
    const std::string file = read_file_or_missing(t.file("bin/mods/tracks/oval.glb.path"));
    const std::vector<point> p = path_points(file);
    ASSERT_GT(p.size(), 60u) << file;
    EXPECT_EQ(p.back(), p.front());
    double length = 0;
    for (size_t i = 0; i + 1 < p.size(); i++) {
        const double d = std::hypot(p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1]);
        length += d;
        EXPECT_LT(d, 150) << i; // no way back across the grid to where the recording began
        // On the oval's road (the start, (400, 600) of the file, is the origin here).
        const double x = p[i][0] + OVAL_R, y = p[i][1] + 600;
        const double off = std::fabs(y) <= OVAL_H ? std::fabs(std::fabs(x) - OVAL_R)
                                                  : std::fabs(std::hypot(x, std::fabs(y) - OVAL_H) - OVAL_R);
        EXPECT_LT(off, OVAL_ROAD / 2) << i;
    }
    EXPECT_GT(length, 4500);
    EXPECT_LT(length, 6500);
    // Every car laps twice or runs on past the line as the race ends; each lap on the recorded
    // path about as quick as on an authored one.
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    EXPECT_EQ(laps.size(), 6u) << all;
    std::printf("stage 4 under autodrive, lap clocks (s), the first on the road graph's route:\n");
    for (const auto& [actor, clocks] : laps) {
        std::printf("  actor %08x", actor);
        for (uint32_t c : clocks) std::printf(" %.2f", c / 1000.0);
        std::printf("\n");
        EXPECT_LT(clocks.front(), 40000u) << std::hex << actor;
        if (clocks.size() == 2) {
            EXPECT_LT(clocks[1] - clocks[0], 30000u) << std::hex << actor;
        }
    }
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=2 "), std::string::npos) << all;
    expect_clean_end(r, AUTODRIVE_FRAMES);

    // The next race drives the file from the start.
    const scenario_run next = run_scenario(t, race_env(2400));
    const std::string n = next.all();
    EXPECT_NE(n.find("track-val: loaded " + std::to_string(p.size()) + " AI path points from mods/tracks/oval.glb.path"),
              std::string::npos)
        << n;
    EXPECT_EQ(n.find("SK_TRACK_AUTODRIVE drives"), std::string::npos) << n;
}

} // namespace
