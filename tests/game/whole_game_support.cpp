/*
 * Runs the program on the test disc inside a given folder and reads back the state trace it leaves
 * there as a list of states and a RAM hash. The lookups by name and the comparison of two runs
 * work on that parsed result, naming states through the same disc that was written for the run.
 * When a test fails, its folders are copied out at tear-down.
 */
#include "tests/game/whole_game_support.h"

#include <cstdlib>

#include <sstream>

#include "generated/test_paths.h"

namespace whole_game {

const test_disc& disc() {
    // Built on the first call and shared by every later run in the process.
    static const test_disc d = test_disc_build(SK_SOURCE_DIR);
    return d;
}

scenario_run run_scenario(const temp_dir& t, const std::string& env, bool one_core) {
    scenario_run r;
    EXPECT_TRUE(disc().problems.empty());
    EXPECT_TRUE(test_disc_write(disc(), t.file("disc")));
    std::string program = skarnel_program_path(), pinned;
    if (one_core) {
        EXPECT_EQ(run_command("mkdir -p '" + t.file("bin") + "' && cp '" + program + "' '" + t.file("bin") + "/'"), 0);
        // taskset becomes the program started, so the copy's path has to come before the disc
        // files in the arguments.
        pinned = "-c 0 '" + t.file("bin/skarnel") + "' ";
        program = "taskset";
    }
    r.result = boot_run(program, t.path,
                        "SK_HEADLESS=1 SK_SHOT='" + t.file("shot") + "' SK_SHOTEVERY=120 SK_STATE_TRACE='" +
                            t.file("states.txt") + "' " + env,
                        pinned + "'" + t.file("disc/ZNQPSX.EXE") + "' '" + t.file("disc/ZNQPSX.BIG") + "'", 60);
    r.trace_text = read_file_or_missing(t.file("states.txt"));
    std::istringstream in(r.trace_text);
    std::string word;
    while (in >> word) {
        if (word == "state") {
            // Hex mode sticks to the stream, so it goes back to decimal before the frame: "10" is
            // 16 as a state but 10 as a frame.
            trace_line l{};
            in >> std::hex >> l.machine >> l.state >> std::dec >> l.frame;
            r.states.push_back(l);
        } else if (word == "ram") {
            in >> r.ram;
        }
    }
    return r;
}

std::vector<std::string> names(const scenario_run& r, uint32_t machine) {
    std::vector<std::string> n;
    for (const trace_line& l : r.states)
        if (l.machine == machine) n.push_back(test_disc_state_name(disc(), l.state));
    return n;
}

int64_t frame_of(const scenario_run& r, const std::string& state) {
    for (const trace_line& l : r.states)
        if (l.machine == GAME_MACHINE && test_disc_state_name(disc(), l.state) == state) return (int64_t)l.frame;
    return -1;
}

void expect_same_runs(const temp_dir& t, const temp_dir& second, const std::string& env, bool one_core) {
    scenario_run first = run_scenario(t, env);
    scenario_run other = run_scenario(second, env, one_core);
    // Two runs that wrote no hash would compare equal, so an empty one stops the comparison here.
    ASSERT_FALSE(first.ram.empty()) << first.trace_text;
    EXPECT_EQ(names(other), names(first)) << other.result.out;
    EXPECT_EQ(other.trace_text, first.trace_text);
    EXPECT_EQ(other.ram, first.ram);
}

void WholeGameRun::TearDown() {
    if (!HasFailure()) return;
    for (const temp_dir* d : {&t, &second}) {
        // mkdtemp overwrites the X's in place, so each folder needs a fresh, writable template.
        char kept[] = "/tmp/whole_game_XXXXXX";
        if (!mkdtemp(kept) || run_command("cp -r '" + d->path + "/.' '" + kept + "'") != 0) continue;
        std::printf("whole game: the failed run's folder (trace, log, pictures) is kept in %s\n", kept);
    }
}

} // namespace whole_game
