/*
 * Reads test counts and seeds from the environment, and makes and removes a folder in shared
 * memory.
 */
#include "tests/support/kill_runs.h"

#include <cstdlib>
#include <unistd.h>

#include "tests/support/tempdir.h"

unsigned long env_number(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end;
    unsigned long n = std::strtoul(v, &end, 10);
    // Trailing characters refuse the whole value: "12x" gives the fallback, not 12.
    return *end ? fallback : n;
}

memory_dir::memory_dir(const char* prefix) {
    std::string tmpl = std::string("/dev/shm/") + prefix + "-XXXXXX";
    if (::mkdtemp(&tmpl[0])) path = tmpl;
}

memory_dir::~memory_dir() {
    if (!path.empty()) run_command("rm -rf '" + path + "'");
}
