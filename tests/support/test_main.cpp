// Test main: runs GoogleTest, starts every test from a new process's state
// (fresh_process.h), and keeps the profiler counts of the translated functions that
// the tests entered, so that every translated function is known to be tested.
//
// - With SK_PROF_DIR set (ctest), each process writes the names of the tests it ran and its
//   counts there; prof_check merges the processes of a run (a suite runs per process).
// - The binary of the translated code's own tests, run whole (no filter, not sharded), checks
//   by itself at the end that every translated function was entered, and fails the run
//   otherwise. The binaries that test a part of it through other code (custom tracks, mods)
//   leave that to the run-wide check.
// - The tests run in a temporary working folder, removed at the end, so that what the
//   program writes next to itself (the card image, "profiles/startup_art.txt", the log)
//   never lands in the build or the source tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/cpu.h"
#include "tests/support/fresh_process.h"
#include "tests/support/tempdir.h"

// Defined (true) by the binary whose tests between them enter every translated function.
extern "C" __attribute__((weak)) const bool sk_tests_enter_every_translated_function;

namespace {

std::vector<std::string> ran;

struct ran_recorder : ::testing::EmptyTestEventListener {
    // Before the fixture is made: the test starts as in a process of its own.
    void OnTestStart(const ::testing::TestInfo&) override { test_forget_process_state(); }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        ran.push_back(std::string(t.test_suite_name()) + "." + t.name());
    }
};

void write_counts() {
    const char* dir = std::getenv("SK_PROF_DIR");
    if (!dir || !*dir) return;
    std::string d = dir;
    ::mkdir(d.c_str(), 0777);
    std::string path = d + "/" + std::to_string(::getpid()) + ".txt";
    // Appended: on a busy machine the process ids wrap within one ctest run, and a later
    // process with the same id would otherwise write over an earlier one's record.
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    for (const auto& name : ran) std::fprintf(f, "ran %s\n", name.c_str());
    for (uint32_t i = 0; i < psx_functable_gen_n; i++)
        if (*psx_functable_gen[i].prof != 0)
            std::fprintf(f, "%08x %u\n", psx_functable_gen[i].addr, *psx_functable_gen[i].prof);
    std::fclose(f);
}

// After a whole run of a binary with translated code: every translated function entered.
struct coverage_check : ::testing::Environment {
    void TearDown() override {
        if (psx_functable_gen_n == 0) return; // the empty table: no translated code here
        if (&sk_tests_enter_every_translated_function == nullptr) return; // tests a part of it
        if (::testing::GTEST_FLAG(filter) != "*") return;
        // One shard of several (the sanitizer build's way) is not a whole run either.
        const char* shards = std::getenv("GTEST_TOTAL_SHARDS");
        if (shards && std::atoi(shards) > 1) return;
        std::string missing;
        for (uint32_t i = 0; i < psx_functable_gen_n; i++)
            if (*psx_functable_gen[i].prof == 0) {
                char name[16];
                std::snprintf(name, sizeof name, " F_%08x", psx_functable_gen[i].addr);
                missing += name;
            }
        EXPECT_TRUE(missing.empty()) << "translated functions that no test entered:" << missing;
    }
};

} // namespace

int main(int argc, char** argv) {
    std::atexit(write_counts);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ran_recorder);
    ::testing::AddGlobalTestEnvironment(new coverage_check);
    temp_dir work;
    working_folder in_work;
    if (!in_work.enter(work.path)) std::fprintf(stderr, "test main: no temporary working folder\n");
    return RUN_ALL_TESTS();
}
