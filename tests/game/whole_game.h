// Running the whole game on the test-made disc as the program itself (headless unless asked,
// a scripted pad, no profile screen) and reading what it leaves: the state trace, the RAM
// hash at its end, the log, the glyphs of a traced frame's command lists.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/tempdir.h"
#include "tools/test_disc/test_disc.h"

// The game's own state machine (the front end's road through the game).
constexpr uint32_t GAME_MACHINE = 0x800C5BDCu;
// The pause menu's machine, which the race opens on the pause.
constexpr uint32_t PAUSE_MACHINE = 0x800C6640u;

struct trace_line {
    uint32_t machine, state;
    uint64_t frame;
};

struct scenario_run {
    boot_result result;
    std::vector<trace_line> states;
    std::string ram; // the hash at the program's end, "" when none was written
    std::string trace_text;
    std::string all(void) const { return result.out + result.log; }
};

// How a scenario runs the program.
enum class presentation { headless, one_core, opengl };

const test_disc& whole_game_disc(void);

// Runs the program in folder t on the disc with the environment `env` added. one_core runs a
// copy under `taskset`, every thread on one processor (the one the test runs on); opengl
// presents through the renderer in a window on the X display `display`. Every run keeps its
// pictures (SK_SHOT, every 120 vblanks unless env says otherwise) in t. args go before the
// game files on the command line; a data_file given runs in place of the disc's. A run ends
// at its frame limit; one still running after time_limit_s seconds (hung) is killed and
// leaves no RAM hash.
constexpr int RUN_TIME_LIMIT_S = 60;
scenario_run run_scenario(const temp_dir& t, const std::string& env, presentation how = presentation::headless,
                          int display = -1, const std::string& args = "", const std::string& data_file = "",
                          int time_limit_s = RUN_TIME_LIMIT_S);

// The state trace and the RAM hash that a run in folder t left, into r.
void read_trace(const temp_dir& t, scenario_run* r);

// A mod folder beside the run's copy of the program (t/bin/mods/bolt) with a car with an OBJ
// model on donor car 3: a body, four wheel parts, an MTL material and its PNG texture; more:
// further lines of its cars.ini.
void install_obj_car(const temp_dir& t, const std::string& more = "");

// The road from reset to the main menu with no save on the cards: the start prompt, its
// fade-out, the card scan, the save set-up, the card check, fresh save data, the main menu's
// entry and root.
const std::vector<std::string>& whole_game_boot_road(void);

// A run that ends at its last frame: no trap of an untranslated slot, no fatal stop of the
// game (its log line), exit code 0 and the RAM hash written.
void expect_clean_end(const scenario_run& r, int frames);
// Two runs of one scenario took the same road, frame for frame, and left the same RAM.
void expect_same_end(const scenario_run& a, const scenario_run& b);

// How many times the text is in s (a log's lines, counted where they may overlap).
size_t count_of(const std::string& s, const std::string& text);

// The names of the game machine's (or another machine's) states in the run's order.
std::vector<std::string> state_names(const scenario_run& r, uint32_t machine = GAME_MACHINE);
// The frame at which the i-th state of the game machine was made current.
uint64_t state_frame(const scenario_run& r, size_t i);

// The texts the traced frame's command lists draw with the menu font (SK_TRACE=1 and
// SK_GPUTRACE=N): each textured quad's glyph, read from where it samples the font's picture,
// joined per screen line from left to right. Keyed by the line's y.
std::map<int32_t, std::string> drawn_texts(const std::string& log);
// The same glyphs one by one: per screen line, each glyph's x and character, left to right.
std::map<int32_t, std::vector<std::pair<int32_t, char>>> drawn_glyphs(const std::string& log);

// The captions the renderer draws itself over the traced frame (the PC look's menu rows, the
// options screen's PC OPTIONS row), in the order the frame gave them.
struct drawn_caption {
    std::string text;
    int x, y, size, highlighted;
};
std::vector<drawn_caption> drawn_captions(const std::string& log);

// The scenarios' folders; a failed test's are copied to a folder that stays, and named.
class WholeGame : public ::testing::Test {
protected:
    temp_dir t, second;
    void TearDown() override;
};
