// Test main: runs GoogleTest, and at exit writes the profiler counts of the translated
// functions this process entered, so the build can check that every function is tested.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/cpu.h"

extern const psx_func_entry psx_functable_gen[];
extern const uint32_t psx_functable_gen_n;

namespace {
void write_counts() {
    const char* dir = std::getenv("SK_PROF_DIR");
    if (!dir || !*dir) return;
    std::string d = dir;
    ::mkdir(d.c_str(), 0777);
    std::string path = d + "/" + std::to_string(::getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    // The first line names the tests this process ran, so the check can tell a partial run.
    std::fprintf(f, "filter %s\n", ::testing::GTEST_FLAG(filter).c_str());
    for (uint32_t i = 0; i < psx_functable_gen_n; i++)
        if (*psx_functable_gen[i].prof != 0)
            std::fprintf(f, "%08x %u\n", psx_functable_gen[i].addr, *psx_functable_gen[i].prof);
    std::fclose(f);
}
} // namespace

int main(int argc, char** argv) {
    std::atexit(write_counts);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
