// The example of docs/tracks.md as a modder meets it: the page's script and track object are
// read out of the page at test time, the page's commands run as written in the folder of the
// run's copy of the program (Python 3 writes the GLB), and the whole game races the track on
// the test-made disc to its end: the file loads, its path (which does not repeat its first
// point) is closed into a loop for its two laps, every car laps, player 1's car (handed to
// the track AI by SK_TRACK_AUTODRIVE) finishes, and the road goes back to the main menu. A
// track object the reader refuses is named in the log with its reason, and the disc's own
// track is raced.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "tests/game/whole_game_tracks.h"

namespace {

using namespace stage_tracks;
using WholeGameTracksExample = WholeGame;

constexpr int FRAMES = 7000;

// The page's blocks: "<!-- file: NAME -->" and "<!-- commands -->", each followed by a fenced
// block; the block's text by its name ("commands" for the commands).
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
        } else if (line == "<!-- commands -->") {
            name = "commands";
        } else if (!name.empty() && line.rfind("```", 0) == 0) {
            inside = true;
            text.clear();
        }
    }
    return out;
}

// The page's files written into the run's program folder and its commands run there, as
// written; the track object edited first when `edit` is given.
void make_as_the_page_says(const temp_dir& t, const std::function<void(std::string&)>& edit = nullptr) {
    const std::string page = read_file_or_missing(SK_SOURCE_DIR "/docs/tracks.md");
    ASSERT_NE(page, "<missing>");
    std::map<std::string, std::string> blocks = page_blocks(page);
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
    }
    std::printf("the example's laps:\n%s", table.c_str()); // for the log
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

} // namespace
