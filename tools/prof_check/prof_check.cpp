// Reads the profiler counts that the test processes wrote and fails when a translated
// function was entered by no test.
//   prof_check DIR TEST_BINARY...
// Each process names the tests it ran; when some test of the binaries did not run (a
// filtered run), the check is skipped with exit code 77.
#include <cstdio>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "runtime/core/cpu.h"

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
            if (line.rfind("ran ", 0) == 0) {
                ran.insert(line.substr(4));
                continue;
            }
            std::istringstream ls(line);
            uint32_t addr;
            unsigned long long n;
            if (ls >> std::hex >> addr >> std::dec >> n) counts[addr] += n;
        }
    }
    // Every test case of the binaries, as their --gtest_list_tests gives them.
    size_t total = 0, not_run = 0;
    for (int a = 2; a < argc; a++) {
        std::string cmd = std::string(argv[a]) + " --gtest_list_tests";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) continue;
        char buf[1024];
        std::string suite;
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line = buf;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line.empty()) continue;
            if (line[0] != ' ') {
                suite = line.substr(0, line.find(' '));
                continue;
            }
            if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
            std::string name = line.substr(2, line.find(' ', 2) == std::string::npos ? std::string::npos : line.find(' ', 2) - 2);
            if (name.rfind("DISABLED_", 0) == 0 || suite.rfind("DISABLED_", 0) == 0) continue;
            total++;
            if (!ran.count(suite + name)) not_run++;
        }
        ::pclose(p);
    }
    if (not_run) {
        std::printf("partial run (%zu of %zu tests): check skipped\n", total - not_run, total);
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
