// libFuzzer target of a custom track's side files: the input is the ".laps", ".start_opening"
// and ".path" files beside a written track, in three parts separated by lines "\n--\n" (an
// empty part: no such file). Each input puts the track in force through track_mods_prepare
// (the renderer's mesh store on its CPU side) and checks what the side files may change: the
// lap count stays 1..8, the path count 0 or 2..65,536, the AI path is built, disabled or in
// validation mode, the start lies at (0, 0, 80), and only triangles inside the start's box lose
// their collision; then track_mods_reset forgets it again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_state.h"
#include "tests/support/fixtures/glb.h"

namespace {

std::string start_folder; // libFuzzer's own paths (the corpus) are relative to it

void check(bool ok) {
    if (!ok) std::abort();
}

void put_part(const char* name, const std::string& bytes) {
    const std::string path = fuzz_files::folder() + "/mods/tracks/" + name;
    if (bytes.empty()) {
        ::unlink(path.c_str());
        return;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

} // namespace

void fuzz_target_init(void) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) std::abort();
    start_folder = cwd;
    psx_core_reset();
    skr_active = 1;
    const std::string tracks = fuzz_files::folder() + "/mods/tracks";
    if (::mkdir((fuzz_files::folder() + "/mods").c_str(), 0700) != 0 || ::mkdir(tracks.c_str(), 0700) != 0)
        std::abort();
    // A floor, a wall across the road ahead of the start and a finish gate.
    glb_writer w = glb_flat_track(400);
    const std::vector<float> wall = {-2, 0, -3, 2, 0, -3, 2, 2, -3, -2, 0, -3, 2, 2, -3, -2, 2, -3};
    const int m = w.material({{"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", w.floats(wall, "VEC3")}}}, {"material", m}})}}));
    w.track()["finishGate"] = {{"position", {0, 0.1, -1}}, {"forward", {0, 0, -1}}, {"up", {0, 1, 0}},
                               {"width", 2}, {"height", 2}};
    w.track()["checkpoints"] = nlohmann::json::array();
    if (!glb_write(tracks + "/t.glb", w.build())) std::abort();
    put_part("selected.txt", "t.glb\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    size_t from = 0;
    for (int k = 0; k < 3; k++) {
        const size_t at = k < 2 ? all.find("\n--\n", from) : std::string::npos;
        parts[k] = all.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos) {
            from = all.size();
        } else {
            from = at + 4;
        }
    }
    put_part("t.glb.laps", parts[0]);
    put_part("t.glb.start_opening", parts[1]);
    put_part("t.glb.path", parts[2]);
    // The product reads "mods/tracks/..." from the working folder: the scratch folder for the
    // call, then back, so that libFuzzer's relative paths still hold.
    if (::chdir(fuzz_files::folder().c_str()) != 0) std::abort();
    track_mods_reset();
    check(track_mods_prepare() == 1);
    const glb_track& t = tracks::world;
    check(t.laps >= 1 && t.laps <= 8);
    check(t.path_count == 0 || (t.path_count >= 2 && t.path_count <= 65536));
    check(t.path_count == 0 || t.path != nullptr);
    check(tracks::ai_path.ready || tracks::val_active || t.ai_disabled);
    check(tracks::spawn[0] == 0 && tracks::spawn[1] == 0 && tracks::spawn[2] == 80);
    // The floor's two triangles keep their collision: they lie outside any box of the wall.
    uint32_t floor = 0;
    for (uint32_t i = 0; i < t.triangle_count; i++) floor += t.triangles[i].collision == GLB_COLLISION_ROAD;
    check(floor == 2);
    check(track_mods_prepare() == 1); // in force: no file read again
    track_mods_reset();
    check(track_state_active() == 0);
    skr_mesh_store_clear();
    if (::chdir(start_folder.c_str()) != 0) std::abort();
    return 0;
}
