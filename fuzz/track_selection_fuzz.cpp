// libFuzzer target of mods/tracks/selected.txt: the input is the file's bytes, read beside a
// track folder holding Oval.glb, a pack's sub-folder with hill.glb, a folder named dir.glb and
// a mod's own tracks folder. The choice it gives is the game's own tracks ("") or a name the
// list takes (a track file's, or a .gltf file's that the race refuses), never a path; a
// custom track is requested only for a regular file of mods/tracks; and the list is the one
// file, the choice found in it only when it names that file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "runtime/tracks/track_mods.h"

namespace {

std::string start_folder; // libFuzzer's own paths (the corpus) are relative to it

void check(bool ok) {
    if (!ok) std::abort();
}

void put(const std::string& name, const std::string& bytes) {
    const std::string path = fuzz_files::folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
}

void folder(const std::string& name) { check(::mkdir((fuzz_files::folder() + "/" + name).c_str(), 0700) == 0); }

} // namespace

void fuzz_target_init(void) {
    for (const char* f : {"mods", "mods/tracks", "mods/tracks/pack", "mods/tracks/dir.glb", "mods/alpha", "mods/alpha/tracks"})
        folder(f);
    put("mods/tracks/Oval.glb", "glTF");
    put("mods/tracks/pack/hill.glb", "glTF");
    put("mods/alpha/tracks/mine.glb", "glTF");
    char cwd[4096];
    check(::getcwd(cwd, sizeof cwd) != nullptr);
    start_folder = cwd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    put("mods/tracks/selected.txt", std::string(reinterpret_cast<const char*>(data), size));
    // The product reads "mods/tracks/..." from the working folder: the scratch folder for the
    // call, then back, so that libFuzzer's relative paths still hold.
    check(::chdir(fuzz_files::folder().c_str()) == 0);
    track_mods_forget();
    const std::string chosen = track_mods_chosen();
    check(chosen.empty() || glb_name(chosen.c_str()) || gltf_name(chosen.c_str()));
    check(chosen.find('/') == std::string::npos && chosen.find('\\') == std::string::npos);
    check(chosen.size() <= TRACK_MODS_NAME_MAX);
    check(track_mods_requested() == (chosen == "Oval.glb" ? 1 : 0));
    track_mods_scan();
    check(track_mods_count() == 1 && std::strcmp(track_mods_name(0), "Oval.glb") == 0);
    check(track_mods_selected() == (chosen == "Oval.glb" ? 0 : -1));
    check(::chdir(start_folder.c_str()) == 0);
    return 0;
}
