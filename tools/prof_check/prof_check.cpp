// Reads the profiler counts that the test processes wrote and fails when a translated
// function was entered by no test.
//   prof_check DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "runtime/core/cpu.h"

extern const psx_func_entry psx_functable_gen[];
extern const uint32_t psx_functable_gen_n;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prof_check DIR\n");
        return 2;
    }
    std::map<uint32_t, unsigned long long> counts;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(argv[1], ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::ifstream in(it->path());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            uint32_t addr;
            unsigned long long n;
            if (ls >> std::hex >> addr >> std::dec >> n) counts[addr] += n;
        }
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
