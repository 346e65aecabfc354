// libFuzzer target of the mod car manifests: the input is mods/Fz/cars.ini, and after a line
// "--" mods/Gz/cars.ini, read by the manifest collection as at a core reset (the first mod has
// a model, the second only a car package file). Every car collected must have an id of the mod
// range, a donor of the game's cars, an identity, a resource name of 1..8 letters and digits
// and a title of at most 19 bytes; each line read alone must give what a line may hold, or say
// what is wrong with it; and the first line as a clip file name must name a clip of a valid
// kind or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/mods/mods.h"

namespace {

void put_text(const std::string& name, const std::string& text) {
    fuzz_files::put(name.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void check_lines(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
        at = nl == std::string::npos ? text.size() : nl + 1;
        int has_id = 0, id = 0, donor = 0;
        char name[MOD_CAR_NAME_MAX + 1], title[CAR_TITLE_SIZE], why[MOD_CAR_WHY_BYTES];
        std::memset(why, 'x', sizeof why);
        int r = mod_car_parse_line(line.c_str(), &has_id, &id, name, &donor, title, why, sizeof why);
        // A refused line always says what is wrong with it.
        if (r < 0 && (!std::memchr(why, 0, sizeof why) || !why[0])) std::abort();
        if (r != 1) continue;
        if (donor < 0 || donor > GAME_CAR_LAST || !name[0] || !title[0] || std::strlen(title) > CAR_TITLE_SIZE - 1) std::abort();
        for (const char* c = name; *c; c++)
            if (!alnum(*c) && *c != '-' && *c != '_') std::abort();
        if (has_id && id < 0) std::abort();
    }
}

// The mods are read from the working folder: the run's folder while an input is read, the
// fuzzer's own (its corpus and artifacts) otherwise.
std::string base, home;

void enter(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0) std::abort();
}

} // namespace

void fuzz_target_init(void) {
    base = fuzz_files::folder();
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) std::abort();
    home = cwd;
    for (const char* d : {"/mods", "/mods/Fz", "/mods/Fz/external", "/mods/Gz", "/mods/Gz/CARS"})
        ::mkdir((base + d).c_str(), 0755);
    put_text("mods/Fz/external/model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    put_text("mods/Gz/CARS/BOLTCAR", "car");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string first, second;
    fuzz_files::split(data, size, &first, &second);
    put_text("mods/Fz/cars.ini", first);
    put_text("mods/Gz/cars.ini", second);
    enter(base);
    mods_scan();
    collect_mod_cars();
    enter(home);
    for (int id = 0; id < 256; id++) {
        const mod_car_entry& e = mod_cars[id];
        if (!e.active) continue;
        if (id < 41 || e.id != id || e.donor < 0 || e.donor > GAME_CAR_LAST || e.identity_hash == 0) std::abort();
        size_t n = std::strlen(e.resource);
        if (n < 1 || n > 8) std::abort();
        for (size_t k = 0; k < n; k++)
            if (!alnum(e.resource[k])) std::abort();
        if (!std::memchr(e.title, 0, sizeof e.title) || !e.title[0]) std::abort();
        if (e.obj_path[0] && std::strncmp(e.obj_path, "mods/Fz/", 8) != 0) std::abort();
        if (e.mod_index < 0 || e.mod_index >= mods_count()) std::abort();
    }
    check_lines(first);
    check_lines(second);
    car_audio_stored_clip clip;
    std::string name = first.substr(0, first.find('\n'));
    if (car_audio_name_clip(name.c_str(), &clip)) {
        if (clip.kind < CAR_CLIP_ENGINE || clip.kind > CAR_CLIP_EVENT) std::abort();
        if (clip.kind == CAR_CLIP_SAMPLE && ((clip.program | clip.tone) > 127 || clip.program < 0 || clip.tone < 0))
            std::abort();
    }
    return 0;
}
