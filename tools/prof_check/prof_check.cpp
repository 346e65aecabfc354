// Reads the profiler counts that the test processes wrote and fails when a translated
// function was entered by no test.
//   prof_check DIR TEST_BINARY...
// When fewer tests ran than the binaries hold (a filtered run), the check is skipped with
// exit code 77.
#include <cstdio>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "runtime/core/cpu.h"

extern const psx_func_entry psx_functable_gen[];
extern const uint32_t psx_functable_gen_n;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: prof_check DIR TEST_BINARY...\n");
        return 2;
    }
    std::map<uint32_t, unsigned long long> counts;
    std::set<std::string> ran;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(argv[1], ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::ifstream in(it->path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("filter ", 0) == 0) {
                ran.insert(line.substr(7));
                continue;
            }
            std::istringstream ls(line);
            uint32_t addr;
            unsigned long long n;
            if (ls >> std::hex >> addr >> std::dec >> n) counts[addr] += n;
        }
    }
    // Every test case of the binaries, as their --gtest_list_tests gives them.
    size_t total = 0;
    for (int a = 2; a < argc; a++) {
        std::string cmd = std::string(argv[a]) + " --gtest_list_tests";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) continue;
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p))
            if (buf[0] == ' ' && buf[1] == ' ' && buf[2] != ' ' && std::strncmp(buf + 2, "DISABLED_", 9) != 0) total++;
        ::pclose(p);
    }
    if (ran.size() < total) {
        std::printf("partial run (%zu of %zu tests): check skipped\n", ran.size(), total);
        return 77;
    }
    unsigned missing = 0;
    for (uint32_t i = 0; i < psx_functable_gen_n; i++) {
        uint32_t a = psx_functable_gen[i].addr;
        if (!counts.count(a)) {
            std::printf("not entered by any test: F_%08x\n", a);
            missing++;
        }
    }
    std::printf("%u of %u translated functions entered by the tests\n", psx_functable_gen_n - missing,
                psx_functable_gen_n);
    return missing ? 1 : 0;
}
