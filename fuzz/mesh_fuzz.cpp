// libFuzzer target of the mesh store's inputs: the first byte chooses an OBJ model (car
// parts, as the mod loader hands it over) or a GLB track (as the track loader hands it
// over); the rest fills the model's materials and triangles, or the track's triangles and
// skybox, field by field. Every part of the model, or the track, is made into a mesh; each
// mesh must index only its own vertices, its draws must cover its indices exactly, and every
// triangle of a track must land in a draw of its own texture and skybox kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"

namespace {
struct reader {
    const uint8_t* p;
    size_t n;
    template <typename T> T take() {
        T v;
        std::memset(&v, 0, sizeof v);
        const size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

// Indices inside the vertices, draws back to back over all indices.
void check_mesh(const skr_mesh_record& r) {
    if (r.index_count % 3 || !r.indices || (r.vertex_count && !r.vertices)) std::abort();
    for (uint32_t i = 0; i < r.index_count; i++)
        if (r.indices[i] >= r.vertex_count) std::abort();
    uint32_t at = 0;
    for (uint32_t d = 0; d < r.draw_count; d++) {
        if ((uint32_t)r.draws[d].first != at || r.draws[d].count <= 0) std::abort();
        at += (uint32_t)r.draws[d].count;
    }
    if (at != r.index_count) std::abort();
}

void obj_input(reader& in) {
    std::vector<obj_material> mats(in.take<uint8_t>() % 9);
    for (obj_material& m : mats) {
        std::memset(&m, 0, sizeof m);
        m.diffuse_r = in.take<float>();
        m.diffuse_g = in.take<float>();
        m.diffuse_b = in.take<float>();
    }
    float pivot[3] = {in.take<float>(), in.take<float>(), in.take<float>()};
    const float scale = in.take<float>();
    std::vector<obj_triangle> tris;
    while (in.n > 0 && tris.size() < 4096) {
        obj_triangle t = in.take<obj_triangle>();
        t.part %= 8;
        tris.push_back(t);
    }
    std::vector<int32_t> slots(mats.size(), -1);
    obj_model model{}; // the part bounds stay zero: the mesh store does not read them
    model.triangles = tris.data();
    model.triangle_count = (uint32_t)tris.size();
    model.materials = mats.data();
    model.material_count = (uint32_t)mats.size();
    for (uint32_t part = 0; part < 7; part++) {
        const int32_t id = skr_mesh_create(&model, part, pivot, scale, slots.data());
        if (id == 0) std::abort(); // nothing here is too large or out of memory
        if (id < 0) continue;
        check_mesh(*skr_mesh_get(id));
        skr_mesh_release(id);
    }
}

void glb_input(reader& in) {
    glb_track track;
    std::memset(&track, 0, sizeof track);
    track.skybox_x = in.take<float>();
    track.skybox_y = in.take<float>();
    track.skybox_z = in.take<float>();
    track.skybox_radius = in.take<float>();
    std::vector<glb_triangle> tris;
    while (in.n > 0 && tris.size() < 4096) tris.push_back(in.take<glb_triangle>());
    track.triangles = tris.data();
    track.triangle_count = (uint32_t)tris.size();
    const int32_t id = skr_mesh_create_glb(&track);
    if (tris.empty() ? id != -1 : id < 1) std::abort();
    if (id < 1) return;
    const skr_mesh_record& r = *skr_mesh_get(id);
    check_mesh(r);
    if (r.index_count != 3 * tris.size()) std::abort();
    for (uint32_t d = 0; d < r.draw_count; d++) {
        const skr_mesh_draw& draw = r.draws[d];
        for (int32_t i = draw.first; i < draw.first + draw.count; i++) {
            const glb_triangle& t = tris[r.indices[i] / 3];
            if (t.texture_slot != draw.texture || (t.skybox != 0) != (draw.skybox != 0))
                std::abort();
        }
    }
    skr_mesh_release(id);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    skr_active = 1;
    reader in{data + 1, size - 1};
    if (data[0] & 1)
        glb_input(in);
    else
        obj_input(in);
    skr_mesh_store_clear();
    return 0;
}
