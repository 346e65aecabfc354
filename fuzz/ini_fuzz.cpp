// libFuzzer target of the settings files: any bytes as an ini file, loaded into the
// environment and the settings record as the start-up loads "skarnel.ini", saved over
// itself (the save keeps the player's other lines), and loaded again. A file this system
// has saved loads back to the settings it was saved from: after the second load, a save
// and a third load must give the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "runtime/shell/settings.h"

extern char** environ;

namespace {
// Removes every variable a settings file may set, so that each input starts afresh.
void clear_settings_environment(void) {
    std::vector<std::string> names;
    for (char** e = environ; *e; e++) {
        const char* eq = std::strchr(*e, '=');
        std::string name(*e, eq ? (size_t)(eq - *e) : std::strlen(*e));
        if (settings_ini_key_allowed(name.c_str())) names.push_back(name);
    }
    for (const std::string& n : names) unsetenv(n.c_str());
}

void load(const std::string& path) {
    clear_settings_environment();
    settings_reset();
    settings_set_path(path.c_str());
    load_ini(path.c_str(), 1);
    settings_load();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_files::put("skarnel.ini", data, size);
    load(path);
    if (settings_ini_refused(path.c_str())) {
        // Not a settings file this reader takes (UTF-16, too long): never written.
        if (settings_save() == 0 || fuzz_files::get(path) != std::string((const char*)data, size)) std::abort();
        return 0;
    }
    if (settings_save() != 0) std::abort();
    load(path);
    const cfg_t second = cfg;
    if (settings_save() != 0) std::abort();
    load(path);
    if (std::memcmp(&second, &cfg, sizeof cfg) != 0) std::abort();
    return 0;
}
