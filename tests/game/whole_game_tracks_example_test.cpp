// The examples of docs/tracks.md as a modder meets them: the page's script and track object are
// read out of the page at test time, the page's commands run as written in the folder of the
// run's copy of the program (Python 3 writes the GLB), and the whole game races the track on
// the test-made disc to its end: the file loads, its path (which does not repeat its first
// point) is closed into a loop for its two laps, every car laps, player 1's car (handed to
// the track AI by SK_TRACK_AUTODRIVE) finishes, and the road goes back to the main menu. A
// track object the reader refuses is named in the log with its reason, and the disc's own
// track is raced. The page's Blender example races over its hill and bridge from the file
// Blender 3.4 writes from the page's script (a fixture: the tests never run Blender). The
// limits the page gives are the reader's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "generated/test_paths.h"
#include "runtime/core/cpu.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_grid.h"
#include "tests/game/whole_game_tracks.h"

namespace {

using namespace stage_tracks;
using WholeGameTracksExample = WholeGame;

constexpr int FRAMES = 7000;

// The page's blocks: "<!-- file: NAME -->", "<!-- commands -->", "<!-- blender commands -->"
// and "<!-- blender nodes -->", each followed by a fenced block; the block's text by its name
// ("commands" and so on for the others).
std::map<std::string, std::string> page_blocks(const std::string& page) {
    std::map<std::string, std::string> out;
    std::istringstream in(page);
    std::string name, text;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (inside) {
            if (line.rfind("```", 0) == 0) {
                out[name] = text;
                inside = false;
                name.clear();
            } else {
                text += line + "\n";
            }
        } else if (line.rfind("<!-- file: ", 0) == 0 && line.size() > 15) {
            name = line.substr(11, line.size() - 15);
        } else if (line == "<!-- commands -->" || line == "<!-- blender commands -->" ||
                   line == "<!-- blender nodes -->") {
            name = line.substr(5, line.size() - 9);
        } else if (!name.empty() && line.rfind("```", 0) == 0) {
            inside = true;
            text.clear();
        }
    }
    return out;
}

std::map<std::string, std::string> the_page_blocks(void) {
    const std::string page = read_file_or_missing(SK_SOURCE_DIR "/docs/tracks.md");
    EXPECT_NE(page, "<missing>");
    return page_blocks(page);
}

// The page's files written into the run's program folder and its commands run there, as
// written; the track object edited first when `edit` is given.
void make_as_the_page_says(const temp_dir& t, const std::function<void(std::string&)>& edit = nullptr) {
    std::map<std::string, std::string> blocks = the_page_blocks();
    ASSERT_EQ(blocks.count("skarnel_track.py"), 1u);
    ASSERT_EQ(blocks.count("track.json"), 1u);
    ASSERT_EQ(blocks.count("commands"), 1u);
    if (edit) edit(blocks["track.json"]);
    const std::string folder = t.file("bin");
    ASSERT_EQ(run_command("mkdir -p '" + folder + "'"), 0);
    for (const char* name : {"skarnel_track.py", "track.json"})
        ASSERT_TRUE(write_file(folder + "/" + name, blocks[name]));
    std::istringstream commands(blocks["commands"]);
    for (std::string line; std::getline(commands, line);) {
        std::string out;
        ASSERT_EQ(run_command("cd '" + folder + "' && " + line + " 2>&1", &out), 0) << line << "\n" << out;
    }
}

TEST_F(WholeGameTracksExample, TheDocumentsExampleRacesToItsEnd) {
    make_as_the_page_says(t);
    scenario_run r = run_scenario(t, race_env(FRAMES));
    const std::string all = r.all();
    const std::vector<std::string> road =
        with(whole_game_boot_road(), {"main menu race action", "exhibition race", "race over", "race run to its end",
                                      "main menu entry", "main menu"});
    EXPECT_EQ(state_names(r), road) << r.trace_text << all;
    EXPECT_NE(all.find("modern-track: loaded mods/tracks/example.glb: 288 triangles"), std::string::npos) << all;
    EXPECT_NE(all.find("track-path40: map=example.glb: the AI path ends 156.1 from its first point; closed into a "
                       "loop for the 2 laps"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("grid has no complete supported formation"), std::string::npos) << all;
    EXPECT_LT(highest(all), 40) << all;
    // Every car laps; player 1's car (the first actor) runs both and finishes.
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    ASSERT_EQ(laps.size(), 6u) << all;
    ASSERT_EQ(laps.begin()->first, 0x80128FCCu);
    ASSERT_EQ(laps.begin()->second.size(), 2u) << all;
    EXPECT_NE(all.find("track-diag: lap actor=80128fcc lap=2 clock=" + std::to_string(laps.begin()->second.back()) +
                       " finished"),
              std::string::npos);
    std::string table;
    for (const auto& [actor, clocks] : laps) {
        uint32_t before = 0;
        char line[64];
        std::snprintf(line, sizeof line, "actor %08x", actor);
        table += line;
        for (uint32_t c : clocks) {
            EXPECT_GT(c - before, 10000u) << std::hex << actor;
            EXPECT_LT(c - before, 60000u) << std::hex << actor;
            std::snprintf(line, sizeof line, " %.2f", (c - before) / 1000.0);
            table += line;
            before = c;
        }
        table += " s\n";
        // The page: "about 18 s a lap" once under way.
        EXPECT_GT(clocks[1] - clocks[0], 16000u) << std::hex << actor;
        EXPECT_LT(clocks[1] - clocks[0], 20000u) << std::hex << actor;
    }
    std::printf("the example's laps:\n%s", table.c_str()); // for the log
    // The page: the game is back on its main menu near vblank 5,500 (player 1's finish, 4 s,
    // the 30 s replay), so SK_FRAMES=6000 sees it through.
    const uint64_t back = state_frame(r, road.size() - 1);
    EXPECT_GT(back, 5000u) << r.trace_text;
    EXPECT_LT(back, 6000u) << r.trace_text;
    expect_clean_end(r, FRAMES);
}

// A track object the reader refuses (the example's with a unit scale of 5000): the log names
// the file and the reason, and the exhibition race runs on the disc's own track.
TEST_F(WholeGameTracksExample, ARefusedTrackSaysWhyAndTheDiscsTrackIsRaced) {
    constexpr int SHORT = 1500;
    make_as_the_page_says(t, [](std::string& json) {
        const size_t at = json.find("\"unitScale\": 100");
        ASSERT_NE(at, std::string::npos);
        json.replace(at, 16, "\"unitScale\": 5000");
    });
    scenario_run r = run_scenario(t, race_env(SHORT));
    const std::string all = r.all();
    EXPECT_NE(all.find("modern-track: rejected mods/tracks/example.glb: its unitScale is 5000; it must be a number "
                       "from 10 to 4000 (400 when absent); original terrain retained\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("modern-track: loaded"), std::string::npos) << all;
    const std::vector<std::string> states = state_names(r);
    EXPECT_NE(std::find(states.begin(), states.end(), "exhibition race"), states.end()) << r.trace_text;
    expect_clean_end(r, SHORT);
}

// The page's Blender example: its script written into the run's program folder, Blender's
// export of it (tests/game/fixtures/blender_eight.glb, written by Blender 3.4.1 from the page's
// eight_track.py with the page's command) in place of the command that runs Blender, the track
// object from the script's own functions (they need no Blender), then the page's other
// commands as written.
void make_as_the_blender_example_says(const temp_dir& t) {
    std::map<std::string, std::string> blocks = the_page_blocks();
    ASSERT_EQ(blocks.count("eight_track.py"), 1u);
    ASSERT_EQ(blocks.count("blender commands"), 1u);
    const std::string folder = t.file("bin");
    ASSERT_EQ(run_command("mkdir -p '" + folder + "'"), 0);
    for (const char* name : {"skarnel_track.py", "eight_track.py"})
        ASSERT_TRUE(write_file(folder + "/" + name, blocks[name]));
    std::istringstream commands(blocks["blender commands"]);
    std::string line;
    ASSERT_TRUE(std::getline(commands, line));
    ASSERT_EQ(line, "blender -b --python eight_track.py -- road.glb track.json");
    ASSERT_EQ(run_command("cp '" SK_SOURCE_DIR "/tests/game/fixtures/blender_eight.glb' '" + folder + "/road.glb'"), 0);
    std::string out;
    ASSERT_EQ(run_command("cd '" + folder + "' && python3 -c 'import json, eight_track; "
                          "json.dump(eight_track.track_object(), open(\"track.json\", \"w\"), indent=1)' 2>&1",
                          &out),
              0)
        << out;
    // The fixture is the script's road: the road's corners span what the script's edges do
    // (in glTF points), and its nodes are those the page shows Blender writing.
    const char* check = R"PY(
import json, math, struct, eight_track as e
data = open("road.glb", "rb").read()
n = struct.unpack_from("<I", data, 12)[0]
doc = json.loads(data[20:20 + n])
points = [e.edge(t, s * e.WIDTH / 2) for t in e.steps() for s in (-1, 1)]
box = [[min(p[0] for p in points), min(p[2] for p in points), min(-p[1] for p in points)],
       [max(p[0] for p in points), max(p[2] for p in points), max(-p[1] for p in points)]]
road = doc["accessors"][doc["meshes"][doc["nodes"][0]["mesh"]]["primitives"][0]["attributes"]["POSITION"]]
assert all(abs(a - b) < 1e-3 for a, b in zip(road["min"] + road["max"], box[0] + box[1])), (road, box)
print(json.dumps(doc["nodes"][:4]))
print(doc["asset"]["generator"])
)PY";
    ASSERT_TRUE(write_file(folder + "/check.py", check));
    ASSERT_EQ(run_command("cd '" + folder + "' && python3 check.py 2>&1", &out), 0)
        << out << "\nblender_eight.glb is not the page's eight_track.py: export it again with Blender";
    const nlohmann::json shown = nlohmann::json::parse(blocks["blender nodes"]);
    EXPECT_EQ(nlohmann::json::parse(out.substr(0, out.find('\n'))), shown) << out;
    EXPECT_NE(out.find("Khronos glTF Blender I/O v3.4"), std::string::npos) << out;
    while (std::getline(commands, line)) {
        ASSERT_EQ(run_command("cd '" + folder + "' && " + line + " 2>&1", &out), 0) << line << "\n" << out;
    }
}

// The fastest a car went between two of its contact lines (the race's ticks are 25 ms), once
// it was on the grid; by actor.
std::map<uint32_t, double> top_speeds(const std::string& log) {
    std::map<uint32_t, std::vector<std::array<double, 4>>> at;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned actor = 0, step = 0;
        if (std::sscanf(line.c_str(), "track-diag: contact actor=%x step=%u", &actor, &step) != 2 || step < 100)
            continue;
        const size_t p = line.find(" pos=");
        double x, y, z;
        if (p != std::string::npos && std::sscanf(line.c_str() + p, " pos=%lf %lf %lf", &x, &y, &z) == 3)
            at[actor].push_back({(double)step, x, y, z});
    }
    std::map<uint32_t, double> out;
    for (const auto& [actor, samples] : at)
        for (size_t i = 1; i < samples.size(); i++) {
            const auto &a = samples[i - 1], &b = samples[i];
            if (b[0] <= a[0]) continue;
            const double d = std::sqrt((b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]) +
                                       (b[3] - a[3]) * (b[3] - a[3]));
            out[actor] = std::max(out[actor], d / ((b[0] - a[0]) * 0.025));
        }
    return out;
}

// The highest target speed the track AI's trace gave any car.
double highest_target(const std::string& log) {
    double top = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" target_speed=");
        if (line.rfind("track-ai: actor=", 0) == 0 && at != std::string::npos)
            top = std::max(top, std::atof(line.c_str() + at + 14));
    }
    return top;
}

} // namespace

// The limits the page gives for the track object, the pick-up types and the extensions not
// read are those of the reader (which prints its refusals from the same constants).
TEST(TracksPage, TheLimitsOnThePageAreTheReadersOwn) {
    std::string page = read_file_or_missing(SK_SOURCE_DIR "/docs/tracks.md");
    ASSERT_NE(page, "<missing>");
    std::string flat; // line breaks and runs of blanks as one blank
    for (char c : page) {
        const char k = c == '\n' ? ' ' : c;
        if (!(k == ' ' && !flat.empty() && flat.back() == ' ')) flat += k;
    }
    const auto text = [](double v) { return std::string(glb_number_text(v).text); };
    std::string types; // `"turbo"`, `"brakes"`, ...
    for (uint32_t k = 1; k < TRACK_ITEM_TYPES; k++)
        if (track_item_names[k]) types += std::string(types.empty() ? "" : ", ") + "`\"" + track_item_names[k] + "\"`";
    const std::vector<std::string> said = {
        "direction is 3 numbers within " + text(GLB_ROUTE_LIMIT),
        "`width`: a number above 0, at most " + text(GLB_GATE_SIZE_MAX),
        "`height`: a number above 0, at most " + text(GLB_GATE_SIZE_MAX),
        "a number from \u2212" + text(GLB_GATE_SIZE_MAX) + " to `height`",
        "`type` (one of " + types + ")",
        "(a number above 0, at most " + text(GLB_ITEM_RADIUS_MAX) + ", in glTF units",
        "seconds from 0 to " + text(GLB_ITEM_RESPAWN_MAX) + " before it comes back; " +
            text(GLB_ITEM_RESPAWN_DEFAULT) + " when absent",
        "an array of at most " + std::to_string(GLB_CHECKPOINTS_MAX) + " gates",
        "an array of at most " + std::to_string(GLB_ITEMS_MAX) + " pick-ups",
        "a whole number from 1 to " + std::to_string(GLB_LAPS_MAX),
        "one whole number from 1 to " + std::to_string(GLB_LAPS_MAX),
        "a number from " + std::to_string((int)GLB_UNIT_SCALE_MIN) + " to " + std::to_string((int)GLB_UNIT_SCALE_MAX) +
            " | " + std::to_string((int)GLB_UNIT_SCALE_EXTERNAL),
        "The console's clock counts " + std::to_string(PSX_CYCLES_PER_SECOND / PSX_VBLANK_CYCLES) +
            " vertical blanks (vblanks) a second",
        "path look for road below a place (from " + std::to_string((int)TRACK_GRID_PROBE_UP) + " track units above it)",
        "no level road from " + std::to_string((int)TRACK_GRID_PROBE_UP) + " track units above it to " +
            std::to_string((int)(TRACK_GRID_PROBE_REACH - TRACK_GRID_PROBE_UP)) + " below refuses the file",
    };
    for (const std::string& s : said) EXPECT_NE(flat.find(s), std::string::npos) << s;
    // Every extension not read has its row in the page's table.
    const size_t table = page.find("<!-- extensions -->");
    ASSERT_NE(table, std::string::npos);
    for (int i = 0; i < GLB_UNREAD_EXTENSION_COUNT; i++)
        EXPECT_NE(page.find(std::string("| `") + GLB_UNREAD_EXTENSIONS[i].name + "` |", table), std::string::npos)
            << GLB_UNREAD_EXTENSIONS[i].name;
}

// The page's script tags the walls of a file whose exporter writes no collision tags, by the
// names the exporter keeps: tests/game/fixtures/obj2gltf_example.glb is the page's example road
// (`skarnel_track.py example`) exported to OBJ by Assimp 5.2 (`assimp export example.glb
// walls.obj`, its two groups named `o Road` and `o Wall`) and converted by obj2gltf 3.2.0
// (`obj2gltf -i walls.obj -o obj2gltf_example.glb`): nodes and materials by name, no extras;
// gltfpack_example.glb is that file through gltfpack 0.18 (`gltfpack -i obj2gltf_example.glb -o
// gltfpack_example.glb -noq`), which merges the nodes and keeps the materials' names only.
// Without a tag the load says it has no wall; the script's --barrier makes the walls walls,
// and its --scale puts the scene under one scaled node.
TEST(TracksPage, ThePagesScriptTagsWallsByTheNamesAnExporterKeeps) {
    const temp_dir t;
    std::map<std::string, std::string> blocks = the_page_blocks();
    for (const char* name : {"skarnel_track.py", "track.json"}) ASSERT_TRUE(write_file(t.file(name), blocks[name]));
    const auto made = [&](const std::string& fixture, const std::string& options, std::string* said) {
        std::string out;
        const int rc = run_command("cd '" + t.file("") + "' && cp '" SK_SOURCE_DIR "/tests/game/fixtures/" + fixture +
                                       "' in.glb && python3 skarnel_track.py add in.glb track.json out.glb " + options +
                                       " 2>&1",
                                   &out);
        EXPECT_EQ(rc, 0) << out;
        if (said) *said = out;
        glb_track track{};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(glb_track_load_external(t.file("out.glb").c_str(), &track), 1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        float top = -1e9f;
        for (uint32_t i = 0; i < track.triangle_count; i++)
            for (const glb_corner& c : track.triangles[i].c) top = std::max(top, c.x);
        glb_track_free(&track);
        const size_t at = log.rfind("/out.glb: ");
        return std::make_pair(at == std::string::npos ? log : log.substr(at + 10), top);
    };
    const std::string untagged = "288 road triangles, 0 barrier, 0 scenery or sky; no wall: untagged triangles are "
                                 "road, so tag the walls \"barrier\" (extras.skarnel.collision, or skarnel_track.py add "
                                 "--barrier NAME)\n";
    const std::string walls = "96 road triangles, 192 barrier, 0 scenery or sky\n";
    std::string said;
    EXPECT_EQ(made("obj2gltf_example.glb", "", nullptr).first, untagged);
    EXPECT_EQ(made("obj2gltf_example.glb", "--barrier Wall", &said).first, walls);
    EXPECT_NE(said.find("skarnel_track.py: node 1 \"Wall\", primitive 0 (material \"wall\") tagged barrier\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(made("gltfpack_example.glb", "", nullptr).first, untagged);
    EXPECT_EQ(made("gltfpack_example.glb", "--barrier 'wall*' --scenery tree", &said).first, walls);
    EXPECT_NE(said.find("skarnel_track.py: node 0 \"\", primitive 1 (material \"wall\") tagged barrier\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("skarnel_track.py: --scenery tree names no primitive's node, mesh or material"),
              std::string::npos)
        << said;
    // The first name that fits decides: the road named first stays road.
    EXPECT_EQ(made("obj2gltf_example.glb", "--road Road --barrier '*'", nullptr).first, walls);
    // Scaled by 0.01: the scene a hundredth of its size (a road 5.5 from its middle at unit 100).
    const float whole = made("obj2gltf_example.glb", "", nullptr).second;
    const float scaled = made("obj2gltf_example.glb", "--scale 0.01", nullptr).second;
    EXPECT_NEAR(scaled, whole / 100, 1e-3f);
    EXPECT_NE(run_command("cd '" + t.file("") + "' && python3 skarnel_track.py add in.glb track.json out.glb --scale 0 "
                          ">/dev/null 2>&1"),
              0);
}

// The page's Blender example, a figure-eight with a hill up to a bridge over its other pass:
// it loads with its trees as scenery (Blender's 0), every car runs its two laps over the hill,
// across the bridge and under it, no lap is more than 8 % shorter than the mean of them all
// (the crest asks no loop speed) and no car goes above twice the highest target speed.
TEST_F(WholeGameTracksExample, TheBlenderExampleRacesOverItsHillAndBridge) {
    constexpr int LONG = 13000;
    make_as_the_blender_example_says(t);
    scenario_run r = run_scenario(t, race_env(LONG));
    const std::string all = r.all();
    EXPECT_NE(all.find("modern-track: loaded mods/tracks/eight.glb: 420 triangles"), std::string::npos) << all;
    EXPECT_NE(all.find("closed into a loop for the 2 laps"), std::string::npos) << all;
    EXPECT_EQ(all.find("track-diag: reset actor="), std::string::npos) << all;
    const std::map<uint32_t, std::vector<uint32_t>> laps = lap_clocks(all);
    ASSERT_EQ(laps.size(), 6u) << all;
    std::vector<double> each;
    std::string table;
    for (const auto& [actor, clocks] : laps) {
        ASSERT_EQ(clocks.size(), 2u) << std::hex << actor << all;
        char line[64];
        std::snprintf(line, sizeof line, "actor %08x %.2f %.2f s\n", actor, clocks[0] / 1000.0,
                      (clocks[1] - clocks[0]) / 1000.0);
        table += line;
        each.push_back(clocks[0]);
        each.push_back(clocks[1] - clocks[0]);
    }
    double mean = 0;
    for (double l : each) mean += l / each.size();
    for (double l : each) EXPECT_GT(l, 0.92 * mean) << table;
    const double target = highest_target(all);
    ASSERT_GT(target, 0) << all;
    for (const auto& [actor, v] : top_speeds(all)) EXPECT_LT(v, 2 * target) << std::hex << actor;
    std::printf("the Blender example's laps:\n%s", table.c_str()); // for the log
    expect_clean_end(r, LONG);
}
