// The whole game on custom tracks, run as the program itself on the test-made disc (headless,
// scripted pads, no profile screen), with the game's own vehicle simulation, AI hooks, HUD
// and race end. The tracks are GLB files put beside the program in mods/tracks/ and chosen
// in selected.txt, as the PC options page leaves them.
//
// Stage 1, a race of three laps on a custom oval against five computer cars: start on the
// prompt and on the main menu runs the exhibition race, whose level set-up loads the chosen
// track in place of the disc's. The six cars are put on the track's grid; the computer cars
// drive the track's AI path, and the test switch SK_TRACK_AUTODRIVE=1 hands player 1's car to
// the track AI as well (the accelerator held by the pad besides), so the player's car laps
// like the others. Every car stays on the road (its body never far above it), passes the
// checkpoints and the finish gate lap by lap, and finishes; player 1 finished, the race ends
// by its own rules, its results wait runs out and the road goes back to the main menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <map>
#include <sstream>

#include "generated/test_paths.h"
#include "tests/game/whole_game_tracks.h"
#include "tests/support/held_port.h"
#include "tests/support/xvfb.h"

namespace {

using namespace stage_tracks;
using WholeGameTracks = WholeGame;

constexpr int STAGE_1_FRAMES = 7000;

// The contact lines' positions of an actor from the contact step's tick 100 on.
std::vector<std::array<double, 3>> positions(const std::string& log, uint32_t actor) {
    std::vector<std::array<double, 3>> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned a = 0, step = 0;
        if (std::sscanf(line.c_str(), "track-diag: contact actor=%x step=%u", &a, &step) != 2 || a != actor ||
            step < 100)
            continue;
        const size_t at = line.find(" pos=");
        std::array<double, 3> p;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, " pos=%lf %lf %lf", &p[0], &p[1], &p[2]) == 3)
            out.push_back(p);
    }
    return out;
}

scenario_run stage_1(const temp_dir& t) {
    install(t, oval().build(), "oval.glb");
    return run_scenario(t, race_env(STAGE_1_FRAMES));
}

TEST_F(WholeGameTracks, Stage1ThreeLapsOnACustomOvalToTheResultsAndBackToTheMainMenu) {
    scenario_run r = stage_1(t);
    const std::string all = r.all();
    std::vector<std::string> road = with(whole_game_boot_road(), {"main menu race action", "exhibition race",
                                                                   "race over", "race run to its end",
                                                                   "main menu entry", "main menu"});
    EXPECT_EQ(state_names(r), road) << r.trace_text << all;
    EXPECT_NE(all.find("modern-track: loaded mods/tracks/oval.glb: 288 triangles"), std::string::npos) << all;
    EXPECT_EQ(all.find("grid has no complete supported formation"), std::string::npos) << all;
    EXPECT_EQ(all.find("finds no level road behind the start"), std::string::npos) << all;
    // No stretch of the clean oval stops the computer cars again and again.
    EXPECT_EQ(all.find("computer cars were put past a stop"), std::string::npos) << all;
    // The cars stay on the road: wheels at rest put the reference point about 8 above it.
    EXPECT_LT(highest(all), 40) << all;
    // Every car laps, each lap in a plausible time (a lap is about 5,700 units); player 1's
    // car (the first actor) runs its three and finishes, which ends the race: the game runs it
    // on for about 4 s, in which a car close behind may finish too; the others stop with two.
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    ASSERT_EQ(laps.size(), 6u) << all;
    ASSERT_EQ(laps.begin()->first, 0x80128FCCu);
    EXPECT_EQ(laps.begin()->second.size(), 3u);
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=3 clock=" + std::to_string(laps.begin()->second.back()) +
                       " finished"),
              std::string::npos);
    std::vector<std::pair<uint64_t, uint32_t>> finish; // laps short of three, the last lap's clock; actor
    for (const auto& [actor, clocks] : laps) {
        ASSERT_GE(clocks.size(), 2u) << std::hex << actor;
        ASSERT_LE(clocks.size(), 3u) << std::hex << actor;
        // A car with three laps finished before player 1 did, is player 1, or finished in the
        // seconds the race runs on.
        if (clocks.size() == 3) {
            EXPECT_LE(clocks.back(), laps.begin()->second.back() + 5000) << std::hex << actor;
        }
        uint32_t before = 0;
        for (uint32_t c : clocks) {
            EXPECT_GT(c - before, 10000u) << std::hex << actor;
            EXPECT_LT(c - before, 40000u) << std::hex << actor;
            before = c;
        }
        finish.push_back({((uint64_t)(3 - clocks.size()) << 32) + clocks.back(), actor});
    }
    std::sort(finish.begin(), finish.end());
    std::string table;
    for (const auto& [clock, actor] : finish) {
        char line[96];
        const std::vector<uint32_t>& c = laps.at(actor);
        (void)clock;
        std::snprintf(line, sizeof line, "actor %08x laps %.2f %.2f %.2f s\n", actor, c[0] / 1000.0,
                      (c[1] - c[0]) / 1000.0, c.size() == 3 ? (c[2] - c[1]) / 1000.0 : 0.0);
        table += line;
    }
    std::printf("stage 1 finishing order:\n%s", table.c_str());
    expect_clean_end(r, STAGE_1_FRAMES);
}

// A track made by an outside glTF tool, so that the reader meets a file it did not write:
// tests/game/fixtures/outside_oval.glb is the stadium road of the oval (no walls), written
// as tests/game/fixtures/outside_oval.obj and converted by Assimp 5.2 (Debian's
// assimp-utils: "assimp export outside_oval.obj outside_oval.glb -fglb2"); Assimp writes no
// extras, so the track object a modder's exporter writes from custom properties (the start
// and its heading only: no gates, no AI path) was then added as the document's last key,
// the rest of Assimp's JSON and its binary chunk left as they were. The race loads it in
// place of the disc's track as free drive (no gates and no AI path: no lap to validate), puts
// the six cars on a grid on its road, and they stand on their wheels.
TEST_F(WholeGameTracks, Stage1AnOutsideMadeTrackLoadsAndTheCarsStandOnItsRoad) {
    constexpr int FRAMES = 1500;
    const std::string bytes = read_file_or_missing(SK_SOURCE_DIR "/tests/game/fixtures/outside_oval.glb");
    ASSERT_NE(bytes, "<missing>");
    install(t, glb_bytes(bytes.begin(), bytes.end()), "outside.glb");
    scenario_run r = run_scenario(t, race_env(FRAMES));
    const std::string all = r.all();
    EXPECT_NE(all.find("modern-track: loaded mods/tracks/outside.glb: 96 triangles"), std::string::npos) << all;
    EXPECT_NE(all.find("track-path40: map=outside.glb mode=FREE_DRIVE: no gates and no AI path"), std::string::npos)
        << all;
    EXPECT_EQ(all.find("VALIDATION"), std::string::npos) << all;
    EXPECT_EQ(all.find("grid has no complete supported formation"), std::string::npos) << all;
    for (uint32_t k = 0; k < 6; k++) {
        const std::vector<std::array<double, 3>> p = positions(all, 0x80128FCCu + 2352 * k);
        ASSERT_FALSE(p.empty()) << k << all;
        EXPECT_GT(p.back()[2], 0) << k;
        EXPECT_LT(p.back()[2], 20) << k;
    }
    expect_clean_end(r, FRAMES);
}

// Two runs of the stage leave the same road, frame for frame, and the same guest RAM.
TEST_F(WholeGameTracks, Stage1IsDeterministic) {
    std::future<scenario_run> first = std::async(std::launch::async, stage_1, std::cref(t));
    scenario_run b = stage_1(second), a = first.get();
    expect_same_end(a, b);
}

// The reset lines of the log for an actor: their reasons, in order.
std::vector<std::string> resets(const std::string& log, uint32_t actor) {
    std::vector<std::string> out;
    std::istringstream in(log);
    char head[64];
    std::snprintf(head, sizeof head, "track-diag: reset actor=%08x ", actor);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) != 0) continue;
        const size_t at = line.find("reason=");
        out.push_back(line.substr(at + 7, line.find(' ', at) - at - 7));
    }
    return out;
}

// Stage 3, a car that leaves the road: on the oval without walls player 1 holds the
// accelerator without steering and runs straight off the road at the first bend; it falls
// until it is far below the road, where the custom track's contact step resets it as outside
// the road through the game's own reset, which puts it back on the road on its grid place
// (it passed no checkpoint yet). From
// 14 s of the race clock the track AI drives it (the test switch), and it races on: its laps
// count after the reset like the computer cars' laps.
TEST_F(WholeGameTracks, Stage3ACarThatLeavesTheRoadIsPutBackAndRacesOn) {
    constexpr int FRAMES = 3600;
    install(t, oval(3, true, false).build(), "open.glb");
    scenario_run r = run_scenario(t, race_env(FRAMES, 14000));
    const std::string all = r.all();
    const std::vector<std::string> player = resets(all, 0x80128FCCu);
    ASSERT_FALSE(player.empty()) << all;
    EXPECT_EQ(player[0], "outside-road") << all;
    const size_t last_reset = all.rfind("track-diag: reset actor=80128fcc");
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=1", last_reset), std::string::npos) << all;
    // The game's reset placed it again on the custom road.
    EXPECT_NE(all.find("track-diag: spawn actor=80128fcc", last_reset), std::string::npos) << all;
    EXPECT_LT(highest(all.substr(all.find("track-diag: spawn actor=80128fcc", last_reset))), 100) << all;
    expect_clean_end(r, FRAMES);
}

// Stage 2, a bridge: on the figure eight the second straight climbs to a deck 45 above the
// first where they cross. The cars (the track AI drives all six) run under the deck on the
// first straight and over it on the second, on their wheels each time, and a lap counts only
// through the checkpoint on the deck: every car that ends its lap saved its place there, on
// the deck, before. (Cars thrown over the walls in the loops are reset and race on.)
TEST_F(WholeGameTracks, Stage2CarsCrossTheDeckAndTheRoadBeneathAndTheLapCountsOnTheDeck) {
    constexpr int FRAMES = 4400;
    install(t, figure_eight().build(), "eight.glb");
    scenario_run r = run_scenario(t, race_env(FRAMES));
    const std::string all = r.all();
    EXPECT_NE(all.find("modern-track: loaded mods/tracks/eight.glb"), std::string::npos) << all;
    EXPECT_EQ(all.find("grid has no complete supported formation"), std::string::npos) << all;
    // The track is moved so that its start is the origin: the crossing lies 290 further
    // along the first straight, at (205, 205).
    const double c = 290 / std::sqrt(2.0);
    int under = 0, over = 0;
    for (uint32_t k = 0; k < 6; k++)
        for (const auto& p : positions(all, 0x80128FCCu + 2352 * k)) {
            if (std::fabs(p[0] - c) > 120 || std::fabs(p[1] - c) > 120) continue;
            if (p[2] < 20) under++;
            if (p[2] > EIGHT_DECK && p[2] < EIGHT_DECK + 20) over++;
        }
    EXPECT_GT(under, 0) << all;
    EXPECT_GT(over, 0) << all;
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    EXPECT_GE(laps.size(), 3u) << all;
    for (const auto& [actor, clocks] : laps) {
        char head[80], lap_line[48];
        std::snprintf(head, sizeof head, "track-diag: checkpoint_save actor=%08x gate=3 saved=1 pos=", actor);
        std::snprintf(lap_line, sizeof lap_line, "track-diag: lap actor=%08x lap=1", actor);
        const size_t deck = all.find(head), lap = all.find(lap_line);
        ASSERT_NE(deck, std::string::npos) << std::hex << actor << all;
        ASSERT_NE(lap, std::string::npos) << std::hex << actor;
        EXPECT_LT(deck, lap) << std::hex << actor;
        double x, y, z;
        ASSERT_EQ(std::sscanf(all.c_str() + deck + std::strlen(head), "%lf %lf %lf", &x, &y, &z), 3);
        EXPECT_GT(z, EIGHT_DECK) << std::hex << actor << " saved on the deck";
    }
    expect_clean_end(r, FRAMES);
}

// Stage 6, online on a custom track: two copies of the program, each with the oval beside
// it, race each other over a direct TCP connection on loopback with the sync test on in both
// (every tick runs twice and must leave the same state). Both start with --mp-race on track
// 12, the first custom track of the list, for one lap; the session chooses it on both sides,
// both load it, and the track AI drives the computer cars and (the test switch) both
// players' cars, the players tapping the accelerator out of step besides so that the sides
// mispredict each other and roll back. The race ends on both at the same tick with the same
// order, with no mismatch of the confirmed ticks' hashes.
TEST_F(WholeGameTracks, Stage6TwoProgramsRaceACustomTrackOnlineToTheSameEnd) {
    // The race ends at tick 2,219 (about 4,100 vblanks with the loading); the rest is room for
    // the waits of a side that runs ahead of a slower one (on a loaded machine a side holds at
    // its tick for hundreds of vblanks), after which the program is back in the menus.
    constexpr int FRAMES = 8000;
    held_port held; // the host's port, held for this case while both programs run
    ASSERT_GT(held.port, 0) << held.why;
    const int port = held.port;
    install(t, oval(1).build(), "oval.glb");
    install(second, oval(1).build(), "oval.glb");
    auto env = [](int from) {
        std::string pads = "240:start";
        for (int f = from; f < 2600; f += 12) pads += "," + std::to_string(f) + ":l3";
        return "SK_FRAMES=" + std::to_string(FRAMES) +
               " SK_SHOTEVERY=600 SK_SYNC_TEST=1 SK_TRACK_STATS=1 SK_TRACK_AUTODRIVE=1 SK_PADSCRIPT=" + pads;
    };
    const std::string common = " --online-port " + std::to_string(port) + " --online-delay 0 --mp-race 0 1 12 1";
    scenario_run host, join;
    std::thread host_side([&] { host = run_scenario(t, env(560), presentation::headless, -1, "--online-host" + common); });
    // Started at once: the joiner's connection attempts are retried until the host listens.
    std::thread join_side(
        [&] { join = run_scenario(second, env(566), presentation::headless, -1, "--online-join 127.0.0.1" + common); });
    host_side.join();
    join_side.join();
    std::printf("online custom-track race: rollbacks host %u, joiner %u; %s\n", rollbacks(host.all()),
                rollbacks(join.all()), race_over(host.all()).c_str()); // for the log
    for (const scenario_run* r : {&host, &join}) {
        SCOPED_TRACE(r == &host ? "host" : "joiner");
        expect_online_oval_race(*r, FRAMES);
    }
    EXPECT_EQ(race_over(join.all()), race_over(host.all()));
    EXPECT_GT(rollbacks(host.all()) + rollbacks(join.all()), 0u);
}

// The race on the custom track is the same whether no picture is drawn (the software
// presentation) or the OpenGL renderer draws the track in a window (Xvfb with Mesa's
// llvmpipe): the same road and the same RAM well into the race; skipped without either.
TEST_F(WholeGameTracks, Stage1IsTheSameInSoftwareAndOpenGlPresentation) {
    constexpr int FRAMES = 1300;
    xvfb_server x;
    if (x.start("1280x1024x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
    install(t, oval().build(), "oval.glb");
    install(second, oval().build(), "oval.glb");
    scenario_run soft = run_scenario(t, race_env(FRAMES) + " SK_SOFT=1");
    scenario_run gl = run_scenario(second, race_env(FRAMES), presentation::opengl, x.display);
    if (gl.all().find("OpenGL no disponible") != std::string::npos) GTEST_SKIP() << "no OpenGL context";
    EXPECT_NE(soft.all().find("modern-track: loaded mods/tracks/oval.glb"), std::string::npos);
    EXPECT_NE(gl.all().find("modern-track: loaded mods/tracks/oval.glb"), std::string::npos);
    EXPECT_EQ(lap_clocks(soft.all()), lap_clocks(gl.all()));
    expect_same_end(soft, gl);
    expect_clean_end(gl, FRAMES);
}

} // namespace
