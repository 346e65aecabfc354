// The shared start of every fuzz target, before libFuzzer reads its flags:
// - the target's options file (fuzz_<name>.options beside the program, copied there from
//   fuzz/<name>_fuzz.options by the build): its "key = value" lines under [libfuzzer]
//   become flags "-key=value" placed before the command line's own, which therefore win;
// - the product's log is quiet: its lines, printed for every input, would bury libFuzzer's
//   and slow the run. libFuzzer's -close_fd_mask=2 does it: standard error goes to
//   /dev/null while libFuzzer's own lines and the sanitizers' reports go to a copy of it.
//   SK_FUZZ_LOG=1 in the environment keeps the product's log (a flag on the command line
//   wins either way).
// Then the target's own set-up, when it has one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_options.h"

__attribute__((weak)) void fuzz_target_init(void) {}

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The flags of the options file; none when it is missing.
std::vector<std::string> file_flags(const std::string& path) {
    std::vector<std::string> flags;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return flags;
    char buf[512];
    bool in_section = false;
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line = trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            in_section = line == "[libfuzzer]";
            continue;
        }
        size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        flags.push_back("-" + trim(line.substr(0, eq)) + "=" + trim(line.substr(eq + 1)));
    }
    std::fclose(f);
    return flags;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::vector<std::string> flags = file_flags(std::string((*argv)[0]) + ".options");
    const char* log = std::getenv("SK_FUZZ_LOG");
    if (!log || !*log || std::strcmp(log, "0") == 0) flags.insert(flags.begin(), "-close_fd_mask=2");
    // The new argument list lives as long as the process: libFuzzer keeps using it.
    char** args = new char*[(size_t)*argc + flags.size() + 1];
    int n = 0;
    args[n++] = (*argv)[0];
    for (const std::string& f : flags) args[n++] = strdup(f.c_str());
    for (int i = 1; i < *argc; i++) args[n++] = (*argv)[i];
    args[n] = nullptr;
    *argc = n;
    *argv = args;
    fuzz_target_init();
    return 0;
}
