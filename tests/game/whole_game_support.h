// What the whole-game scenarios share: the test-made disc, a run of the program on it
// (headless, scripted pads, the state trace, pictures every 120 vblanks) in a temporary
// folder, the road of states it took, and a fixture that keeps a failed run's folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/tempdir.h"
#include "tools/test_disc/test_disc.h"

namespace whole_game {

constexpr uint32_t GAME_MACHINE = 0x800C5BDCu, PAUSE_MACHINE = 0x800C6640u;

struct trace_line {
    uint32_t machine, state;
    uint64_t frame;
};

struct scenario_run {
    boot_result result;
    std::vector<trace_line> states;
    std::string ram; // the hash at the program's end, "" when none was written
    std::string trace_text;
    std::string all() const { return result.out + result.log; }
};

const test_disc& disc();

// Runs the program in folder t on the disc. With one_core the program runs as a copy in t
// under `taskset -c 0`, every thread it starts on the first processor.
scenario_run run_scenario(const temp_dir& t, const std::string& env, bool one_core = false);

// The names of the states the machine at `machine` made current, in order.
std::vector<std::string> names(const scenario_run& r, uint32_t machine = GAME_MACHINE);
// The frame at which the game's machine first made the named state current, -1 when never.
int64_t frame_of(const scenario_run& r, const std::string& state);

// Runs a scenario twice (in t and in second): two runs alike, or, with one_core, the second on
// one processor; both must leave the same road, frame for frame, and the same guest RAM.
void expect_same_runs(const temp_dir& t, const temp_dir& second, const std::string& env, bool one_core);

// The scenarios' folders; a failed test's are copied to a folder that stays, and named.
class WholeGameRun : public ::testing::Test {
protected:
    temp_dir t, second;
    void TearDown() override;
};

} // namespace whole_game
