// libFuzzer target of the custom-track loader: the input is a GLB file's parts, byte 0 the
// load mode (0..2; bit 7 set: the rest is the whole file as it is, container included),
// bytes 1..3 the JSON chunk's length J (little-endian), then J bytes of JSON and the binary
// chunk. The file is written into the target's scratch folder and loaded by name, with the
// renderer's external textures on their CPU side; a loaded track must hold what the loader
// promises (a tree over every triangle, its limits, road), and is then driven through the
// queries, a route step, the grid builder and a road frame; a refused one leaves the record
// all zero and its reason.
//
// Random bytes seldom make a glTF scene, so the mutator now and then replaces the input by
// a fresh scene made with the tests' GLB writer: nodes with transforms and shared or cyclic
// children, meshes of indexed or plain triangles (their positions now and then quantized,
// signed or unsigned), materials with PNG textures, and a track description with gates,
// items, a path and lights; the byte mutations then start from it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_mutate.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_frames.h"
#include "runtime/tracks/track_grid.h"
#include "runtime/tracks/track_route.h"
#include "tests/support/fixtures/glb.h"

using nlohmann::json;

namespace {

std::string start_folder;

float pick(fuzz_rng& r, float lo, float hi) {
    return lo + (hi - lo) * (float)(r.below(10001)) / 10000.0f;
}

json vec3(fuzz_rng& r, float range) { return json::array({pick(r, -range, range), pick(r, -range, range), pick(r, -range, range)}); }

json gate(fuzz_rng& r, int order) {
    json g = {{"position", vec3(r, 10)}, {"forward", {1, 0, 0}}, {"up", {0, r.below(8) ? 1 : 0.02, 0}},
              {"width", pick(r, 0, 20)}, {"height", pick(r, 0, 20)}};
    if (r.below(3) == 0) g["bottom"] = pick(r, -5, 5);
    if (order) g["order"] = order;
    return g;
}

// A fresh scene in the input's layout.
std::vector<uint8_t> fresh_input(fuzz_rng& r) {
    glb_writer w;
    const int vertices = 3 + (int)r.below(12);
    std::vector<float> pos;
    for (int i = 0; i < 3 * vertices; i++) pos.push_back(pick(r, -10, 10));
    const int position = w.floats(pos, "VEC3");
    std::vector<float> unit(3 * (size_t)vertices, 0.5f);
    const int normal = w.floats(unit, "VEC3");
    std::vector<float> rgba(4 * (size_t)vertices, 0.75f);
    const int colour = w.floats(rgba, "VEC4");
    std::vector<float> uv(2 * (size_t)vertices, 0.25f);
    const int texcoord = w.floats(uv, "VEC2");
    std::vector<uint32_t> idx;
    const int triangles = 1 + (int)r.below(6);
    for (int i = 0; i < 3 * triangles; i++) idx.push_back(r.below((uint32_t)vertices + (r.below(16) == 0)));
    static const int components[3] = {GLB_U8, GLB_U16, GLB_U32};
    const int indices = w.unsigned_data(idx, components[r.below(3)], "SCALAR");
    if (r.below(4) == 0) w.doc["accessors"][indices]["count"] = r.next();
    if (r.below(6) == 0) w.doc["bufferViews"][0]["byteStride"] = r.below(20);
    const int texture = w.texture(w.image(glb_png(1 + r.below(3), 1 + r.below(3), r.next()), r.below(2) ? "road" : "x"));
    static const char* const alpha[4] = {"OPAQUE", "MASK", "BLEND", "ADD"};
    for (int m = 0; m < 3; m++) {
        json mat = {{"alphaMode", alpha[r.below(4)]}, {"doubleSided", r.below(2) == 0}};
        if (r.below(2)) mat["pbrMetallicRoughness"]["baseColorFactor"] = {pick(r, 0, 1), pick(r, 0, 1), 1, 1};
        if (r.below(2)) mat["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", texture}};
        if (r.below(3) == 0) mat["extras"]["skarnel"]["collision"] = r.below(2) ? "barrier" : "road";
        if (r.below(4) == 0) mat["extensions"]["KHR_materials_unlit"] = json::object();
        w.material(mat);
    }
    const int meshes = 1 + (int)r.below(3);
    for (int m = 0; m < meshes; m++) {
        json p = {{"attributes", {{"POSITION", position}}}};
        if (r.below(2)) p["indices"] = indices;
        if (r.below(2)) p["attributes"]["NORMAL"] = normal;
        if (r.below(2)) p["attributes"]["COLOR_0"] = colour;
        if (r.below(2)) p["attributes"]["TEXCOORD_0"] = texcoord;
        if (r.below(2)) p["material"] = (int)r.below(3);
        if (r.below(8) == 0) p["mode"] = r.below(6);
        w.mesh(p);
    }
    const int nodes = 1 + (int)r.below(8);
    for (int n = 0; n < nodes; n++) {
        json node = json::object();
        if (r.below(3)) node["mesh"] = (int)r.below((uint32_t)meshes + 1);
        if (r.below(3) == 0) node["translation"] = vec3(r, 10);
        if (r.below(4) == 0) node["scale"] = vec3(r, 2);
        if (r.below(4) == 0) node["rotation"] = {0, 0.70710678, 0, 0.70710678};
        if (r.below(6) == 0) node["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1};
        if (r.below(3) == 0) node["children"] = {(int)r.below((uint32_t)nodes), (int)r.below((uint32_t)nodes)};
        if (r.below(5) == 0) node["name"] = r.below(2) ? "Sky_Dome" : "sun";
        if (r.below(6) == 0) node["extensions"]["KHR_lights_punctual"]["light"] = 0;
        w.node(node);
        if (r.below(2) || n == 0) w.root(n);
    }
    if (r.below(4) == 0) {
        // KHR_mesh_quantization's data: unsigned positions are read, signed ones refuse the file.
        static const int quantized[4] = {GLB_U8, GLB_U16, GLB_I8, GLB_I16};
        glb_quantize_positions(w, quantized[r.below(4)], r.below(4) != 0, r.below(2) == 0);
    }
    json& t = w.track();
    t["start"] = vec3(r, 5);
    t["forward"] = {0, 0, -1};
    if (r.below(2)) t["unitScale"] = pick(r, 5, 500);
    if (r.below(2)) t["laps"] = (int)r.below(10);
    if (r.below(2)) {
        t["finishGate"] = gate(r, 0);
        json cps = json::array();
        for (int i = 0, n = (int)r.below(4); i < n; i++) cps.push_back(gate(r, i + 1));
        t["checkpoints"] = cps;
    }
    if (r.below(2)) t["items"] = json::array({{{"position", vec3(r, 5)}, {"type", "turbo"}, {"radius", pick(r, 0, 5)}}});
    if (r.below(2)) t["path"] = json::array({vec3(r, 10), vec3(r, 10), vec3(r, 10)});
    if (r.below(3) == 0) t["clearColor"] = vec3(r, 2);
    if (r.below(4) == 0)
        w.doc["extensions"]["KHR_lights_punctual"]["lights"] =
            json::array({json::object({{"intensity", pick(r, 0, 2000)}})});
    const std::string text = w.json_text();
    std::vector<uint8_t> out;
    out.push_back((uint8_t)(r.below(8) ? GLB_MODE_EXTERNAL : r.below(2)));
    for (int s = 0; s < 24; s += 8) out.push_back((uint8_t)(text.size() >> s));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), w.bin.begin(), w.bin.end());
    return out;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back((uint8_t)(v >> s));
}

// The file of an input.
std::vector<uint8_t> file_of(const uint8_t* data, size_t size, int* mode) {
    *mode = size ? (data[0] & 3) % 3 : GLB_MODE_EXTERNAL;
    if (size && (data[0] & 0x80)) return std::vector<uint8_t>(data + 1, data + size);
    size_t j = 0;
    for (int i = 0; i < 3; i++) j |= (size_t)(size > (size_t)(1 + i) ? data[1 + i] : 0) << (8 * i);
    const uint8_t* rest = data + (size < 4 ? size : 4);
    const size_t left = size < 4 ? 0 : size - 4;
    if (j > left) j = left;
    std::vector<uint8_t> f;
    put32(f, 0x46546C67u);
    put32(f, 2);
    put32(f, (uint32_t)(28 + left));
    put32(f, (uint32_t)j);
    put32(f, 0x4E4F534Au);
    f.insert(f.end(), rest, rest + j);
    put32(f, (uint32_t)(left - j));
    put32(f, 0x004E4942u);
    f.insert(f.end(), rest + j, rest + left);
    return f;
}

// The texture cache files an input made, removed (the scratch folder holds only ours).
void empty_cache(void) {
    DIR* d = ::opendir("resources/cache");
    if (!d) return;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
}

void check(bool ok) {
    if (!ok) std::abort();
}

// What a loaded track must hold, and a drive through the code that reads it. A track for a
// race (modes 1 and 2) has road to stand on.
void drive(const glb_track& t, int mode) {
    check(t.triangle_count >= 1 && t.triangles && t.tree_nodes && t.triangle_order);
    check(t.tree_node_count == spatial_nodes(t.triangle_count));
    check(t.gate_count <= GLB_GATES_MAX && t.item_count <= GLB_ITEMS_MAX && (t.laps == 0 || t.laps <= 8));
    check(t.tree_nodes[0].first == 0 && t.tree_nodes[0].count == t.triangle_count);
    for (uint32_t i = 0; i < t.triangle_count; i++) {
        check(t.triangle_order[i] < t.triangle_count && t.selection_bytes[i] == 0);
        const glb_triangle& g = t.triangles[i];
        check(g.collision <= 2 && (g.skybox == 0 || g.collision == 0));
        for (const glb_corner& c : g.c) check(std::isfinite(c.x) && std::fabs(c.x) <= 1e8f);
    }
    bool road = mode == GLB_MODE_GAME;
    for (uint32_t i = 0; i < t.triangle_count && !road; i++)
        road = (t.triangles[i].collision & GLB_COLLISION_ROAD) && track_triangle_hittable(&t.triangles[i]);
    check(road);
    track_hit hit;
    const float down[3] = {0, 0, -1};
    float above[3] = {t.start[0], t.start[1], t.start[2] + 1000};
    if (track_collision_raycast(&t, above, down, 1e6f, nullptr, nullptr, &hit)) check(hit.triangle < t.triangle_count);
    const float below[3] = {above[0] + 10, above[1], above[2] - 3000};
    if (track_collision_sweep_sphere(&t, above, below, 50, nullptr, nullptr, &hit))
        check(hit.triangle < t.triangle_count && hit.distance >= 0);
    track_collision_segment(&t, above, below, &hit);
    track_route_progress p;
    std::memset(&p, 0, sizeof p);
    track_route_step(&t, &p, above, 1);
    track_route_step(&t, &p, below, 1);
    check(p.next_gate <= t.gate_count);
    float dir[3];
    track_route_direction(&t, above, dir);
    const float frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    track_grid_car cars[2] = {{80, 150, 50, 10, 0, 0}, {80, 150, 50, 10, 1, 0}};
    track_grid_slot slots[2];
    const uint32_t placed = track_grid_build(&t, t.start, frame, cars, 2, slots);
    check(placed == 0 || placed == 2);
    track_road_frame rf;
    std::memset(&rf, 0, sizeof rf);
    const float up[3] = {0, 0, 1};
    track_camera_frame_update(&rf, t.forward, up, 1);
}

} // namespace

void fuzz_target_init(void) {
    char here[4096];
    if (!::getcwd(here, sizeof here)) std::abort();
    start_folder = here;
    skr_active = 1; // external textures, CPU side
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return fuzz_fresh_or_mutate(data, size, max_size, seed, 8, 12, fresh_input);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (::chdir(fuzz_files::folder().c_str()) != 0) std::abort();
    int mode = GLB_MODE_EXTERNAL;
    const std::vector<uint8_t> file = file_of(data, size, &mode);
    const std::string path = fuzz_files::put("track.glb", file.data(), file.size());
    glb_track t;
    std::memset(&t, 0x5A, sizeof t);
    const int ok = mode == GLB_MODE_EXTERNAL ? glb_track_load_external(path.c_str(), &t)
                   : mode == GLB_MODE_GAME   ? glb_track_load(path.c_str(), &t)
                                             : glb_track_load_geometry(path.c_str(), &t);
    if (ok) {
        check(glb_track_last_refusal[0] == 0);
        drive(t, mode);
    } else {
        const uint8_t* b = (const uint8_t*)&t;
        for (size_t i = 0; i < sizeof t; i++) check(b[i] == 0); // a refused load leaves it all zero
        // and says why, in one line of text
        const size_t n = strnlen(glb_track_last_refusal, sizeof glb_track_last_refusal);
        check(n > 0 && n < sizeof glb_track_last_refusal && !std::memchr(glb_track_last_refusal, '\n', n));
    }
    glb_track_free(&t);
    // Each input starts from no textures.
    if (external_count || ext_cache_count || glb_texture_cached) {
        skr_external_clear();
        glb_texture_cache_forget();
        empty_cache();
    }
    if (::chdir(start_folder.c_str()) != 0) std::abort();
    return 0;
}
