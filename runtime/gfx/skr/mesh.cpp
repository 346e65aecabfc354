// The mesh store: OBJ car parts and GLB tracks made into indexed meshes with one draw per
// material group, kept by reference count and referred to by id.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/mesh.h"

// Id n is mesh_store[n - 1], and a record with refs 0 is free. Growing the array can move it, so a
// record pointer must not be kept across a creation; keep the id.
skr_mesh_record* mesh_store = nullptr;
// Records handed out so far, free ones among them. It goes back down only in skr_mesh_store_clear,
// so ids up to this number stay in range after a release.
int32_t mesh_slots = 0;
// Hooks of the GL side. While mesh_upload is null a new mesh simply keeps its vertices and indices
// in the record.
skr_mesh_gl_t skr_mesh_gl = {nullptr, nullptr, nullptr, nullptr};

void skr_mesh_gl_set_defaults(void) { skr_mesh_gl = {nullptr, nullptr, nullptr, nullptr}; }

namespace {
// Records allocated in mesh_store; those from mesh_slots up to here are uninitialised until
// take_record clears them.
int32_t store_capacity = 0;

// What a creation builds before it becomes a record.
struct mesh_build {
    // The three arrays belong to the build until finish() moves them into a record or build_free()
    // drops them.
    skr_mesh_vertex* vertices = nullptr;
    uint32_t vertex_count = 0;
    uint32_t* indices = nullptr;
    uint32_t index_count = 0;
    skr_mesh_draw* draws = nullptr;
    uint32_t draw_count = 0;
};

void build_free(mesh_build& b) {
    std::free(b.vertices);
    std::free(b.indices);
    std::free(b.draws);
    // With the pointers null again, a second build_free would do no harm.
    b = {};
}

// A free record, or a new one at the end; -1 when the store cannot grow.
int32_t take_record(void) {
    // The lowest free record is reused, so a released id can soon name another mesh; a holder must
    // drop its id when it releases.
    for (int32_t i = 0; i < mesh_slots; i++)
        if (mesh_store[i].refs == 0) return i;
    if (mesh_slots == store_capacity) {
        // Capacity runs 16, 32, 64 and so on.
        const int32_t cap = store_capacity ? store_capacity * 2 : 16;
        auto* grown =
            (skr_mesh_record*)std::realloc(mesh_store, (size_t)cap * sizeof(skr_mesh_record));
        // The result goes to its own pointer first: on failure realloc leaves the old block alive,
        // and mesh_store still points to it.
        if (!grown) return -1;
        mesh_store = grown;
        store_capacity = cap;
    }
    // realloc doesn't clear what it adds, and record_clear must never see stray pointers or GL
    // names.
    std::memset(&mesh_store[mesh_slots], 0, sizeof(skr_mesh_record));
    return mesh_slots++;
}

// Leaves the record all zero, and refs 0 is what makes it free for take_record. Clearing a record
// that is already free does nothing more, which skr_mesh_store_clear relies on.
void record_clear(skr_mesh_record& r) {
    // The hook reads the GL names from the record, so it has to run before the memset.
    if (skr_mesh_gl.mesh_delete && (r.vertex_array || r.vertex_buffer || r.index_buffer))
        skr_mesh_gl.mesh_delete(&r);
    std::free(r.draws);
    std::free(r.vertices);
    std::free(r.indices);
    std::memset(&r, 0, sizeof r);
}

// The build becomes a record and goes to the GL side: the id, or 0.
int32_t finish(mesh_build& b, uint32_t part, uint32_t triangles, const glb_track* track) {
    // A record is taken only once the build is complete, so a creation that fails earlier leaves
    // the store as it was.
    const int32_t at = take_record();
    if (at < 0) {
        build_free(b);
        return 0;
    }
    skr_mesh_record& r = mesh_store[at];
    std::memset(&r, 0, sizeof r);
    // This first reference is the creator's, to be given back with skr_mesh_release.
    r.refs = 1;
    r.vertex_count = b.vertex_count;
    r.index_count = b.index_count;
    r.draw_count = b.draw_count;
    r.draws = b.draws;
    r.vertices = b.vertices;
    r.indices = b.indices;
    // The record owns the arrays from here on; the build must not free them too.
    b = {};
    // OBJ parts pass no track and keep the zeros of the memset for lighting and skybox.
    if (track) {
        r.lighting = track->lighting;
        r.skybox_x = track->skybox_x;
        r.skybox_y = track->skybox_y;
        r.skybox_z = track->skybox_z;
        r.skybox_radius = track->skybox_radius;
    }
    if (skr_mesh_gl.mesh_upload) {
        // On failure record_clear frees the arrays, deletes GL objects already named in the
        // record, and makes the slot free again.
        if (!skr_mesh_gl.mesh_upload(&r, part, triangles)) {
            record_clear(r);
            return 0;
        }
        // After the upload the CPU copies are dropped and set to null, so record_clear's later
        // free calls do nothing for them. The draws stay.
        std::free(r.vertices);
        std::free(r.indices);
        r.vertices = nullptr;
        r.indices = nullptr;
    }
    std::fprintf(stderr,
                 "obj-gpu: part=%u %u triangles, %u indexed vertices, %u material draws; uploaded "
                 "once\n",
                 part, triangles, r.vertex_count, r.draw_count);
    // One more than the index, so that 0 can mean failure; the creators use -1 for a mesh without
    // triangles.
    return at + 1;
}

// 32-bit FNV-1a over the raw bytes. It hashes padding as well, so the data must have been zeroed
// before it was filled.
uint32_t fnv_bytes(const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// A colour channel as a byte: scaled, clamped to 0..255 and truncated (NaN gives 0).
uint8_t channel(float value, float scale) {
    const float c = value * scale;
    // Written as a negated comparison so that NaN lands here too; converting NaN to an integer is
    // undefined.
    if (!(c > 0.0f)) return 0;
    if (c >= 255.0f) return 255;
    return (uint8_t)c;
}

// Moves the corner to the pivot, negates x and swaps y with z. Together that is a rotation, so
// with a positive scale the winding is kept. Corner (1, 2, 3) with pivot (0, 0, 1) and scale 2
// becomes (-2, 4, 4).
skr_mesh_vertex obj_vertex(const obj_corner& c, const float pivot[3], float scale,
                           const obj_material* m) {
    skr_mesh_vertex v;
    std::memset(&v, 0, sizeof v); // every byte is compared when vertices are shared
    v.x = -(c.x - pivot[0]) * scale;
    v.y = (c.z - pivot[2]) * scale;
    v.z = (c.y - pivot[1]) * scale;
    v.u = c.u;
    // OBJ counts v from the bottom of the picture, so it is turned over here; the GLB path takes v
    // as it comes.
    v.v = 1.0f - c.v;
    v.r = m ? channel(m->diffuse_r, 255.0f) : 255;
    v.g = m ? channel(m->diffuse_g, 255.0f) : 255;
    v.b = m ? channel(m->diffuse_b, 255.0f) : 255;
    v.a = 255;
    return v;
}

// Gives all three corners the face's own normal, from the cross product of two edges after the
// axis change. Shading is therefore flat, and triangles can share a vertex only where their
// normals are equal too. Corners (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1).
void set_face_normal(skr_mesh_vertex v[3]) {
    const float ax = v[1].x - v[0].x, ay = v[1].y - v[0].y, az = v[1].z - v[0].z;
    const float bx = v[2].x - v[0].x, by = v[2].y - v[0].y, bz = v[2].z - v[0].z;
    float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A triangle without area would divide by about zero. The second test catches a NaN length,
    // for which the first comparison is false.
    if (len <= SKR_NORMAL_MIN_LENGTH || !(len == len)) {
        nx = 0.0f;
        ny = 0.0f;
        nz = 1.0f;
    } else {
        nx /= len;
        ny /= len;
        nz /= len;
    }
    for (int i = 0; i < 3; i++) {
        v[i].nx = nx;
        v[i].ny = ny;
        v[i].nz = nz;
    }
}

// Vertices are shared by their bytes, so a zero is stored as +0: a corner of one triangle
// must not differ from the same corner of the next by the sign of a zero.
float plus_zero(float f) { return f + 0.0f; }

// Runs after set_face_normal, since the cross product and the division can also produce a negative
// zero. The colours are bytes and need nothing.
void canonical(skr_mesh_vertex& v) {
    v.x = plus_zero(v.x);
    v.y = plus_zero(v.y);
    v.z = plus_zero(v.z);
    v.u = plus_zero(v.u);
    v.v = plus_zero(v.v);
    v.nx = plus_zero(v.nx);
    v.ny = plus_zero(v.ny);
    v.nz = plus_zero(v.nz);
}

// The counting pass and the filling pass of skr_mesh_create must both use this test, or the index
// runs would not match their counts.
bool valid_material(const obj_model& m, int32_t material) {
    return material >= 0 && (uint32_t)material < m.material_count;
}
} // namespace

// Returns an id, -1 if the part has no usable triangles, or 0 on failure. The first pass counts
// triangles per material, the counts fix where each material's run of indices begins, and the
// second pass fills the runs while sharing equal vertices.
int32_t skr_mesh_create(const obj_model* model, uint32_t part, const float pivot[3], float scale,
                        const int32_t* texture_slots) {
    if (!skr_active || !model || !pivot) return 0;
    // The limit protects per_material and run_at, arrays of fixed size indexed by material.
    if (model->material_count > OBJ_MATERIALS_MAX || (model->material_count && !model->materials))
        return 0;
    if (model->triangle_count && !model->triangles) return 0;

    // The part's triangles by material; a triangle whose material the model lacks is left
    // out (it has no colour and no texture to draw with).
    uint32_t per_material[OBJ_MATERIALS_MAX] = {};
    uint32_t tris = 0;
    for (uint32_t i = 0; i < model->triangle_count; i++) {
        const obj_triangle& t = model->triangles[i];
        if (t.part != part || !valid_material(*model, t.material)) continue;
        per_material[t.material]++;
        tris++;
    }
    // Not a failure: the part is simply empty. Past this point there is at least one draw, so no
    // allocation below has size zero.
    if (tris == 0) return -1;
    if (tris > SKR_MESH_TRIANGLES_MAX) return 0;

    mesh_build b;
    uint32_t run_at[OBJ_MATERIALS_MAX]; // next index position of each material's run
    for (uint32_t m = 0; m < model->material_count; m++)
        if (per_material[m]) b.draw_count++;
    b.draws = (skr_mesh_draw*)std::calloc(b.draw_count, sizeof(skr_mesh_draw));
    // Room for the worst case, in which no corner is shared.
    b.vertices = (skr_mesh_vertex*)std::malloc((size_t)tris * 3 * sizeof(skr_mesh_vertex));
    b.indices = (uint32_t*)std::malloc((size_t)tris * 3 * sizeof(uint32_t));
    // A power of two, so that a mask can wrap the slot number. With at least 6 slots per triangle
    // and at most 3 vertices, the table is never more than half full and the probe below always
    // meets an empty slot. Ten triangles need 60, so they get 64 slots for at most 30 vertices.
    size_t table_size = 16;
    while (table_size < (size_t)tris * 6) table_size *= 2;
    auto* table = (uint32_t*)std::malloc(table_size * sizeof(uint32_t)); // vertex + 1, 0 empty
    if (!b.draws || !b.vertices || !b.indices || !table) {
        std::free(table);
        build_free(b);
        return 0;
    }
    std::memset(table, 0, table_size * sizeof(uint32_t));

    // Running totals lay the runs end to end. Materials with 2, 0 and 3 triangles give two draws:
    // first 0, count 6, and first 6, count 9; run_at is set to 0 for material 0 and 6 for material
    // 2.
    uint32_t d = 0, first = 0;
    for (uint32_t m = 0; m < model->material_count; m++) {
        if (!per_material[m]) continue;
        skr_mesh_draw& draw = b.draws[d];
        draw.first = (int32_t)first;
        draw.count = (int32_t)(3 * per_material[m]);
        // texture_slots is indexed by the model's material number, not by draw; -1 stands for no
        // slot given.
        draw.texture = texture_slots ? texture_slots[m] : -1;
        draw.roughness = SKR_OBJ_ROUGHNESS;
        draw.metallic = SKR_OBJ_METALLIC;
        d++;
        run_at[m] = first;
        first += 3 * per_material[m];
    }
    b.index_count = first;

    for (uint32_t i = 0; i < model->triangle_count; i++) {
        const obj_triangle& t = model->triangles[i];
        if (t.part != part || !valid_material(*model, t.material)) continue;
        const obj_material* mat = &model->materials[t.material];
        skr_mesh_vertex v[3];
        for (int k = 0; k < 3; k++) v[k] = obj_vertex(t.c[k], pivot, scale, mat);
        set_face_normal(v);
        // The corner must be in its final form before it is hashed, normal and zero signs
        // included.
        for (int k = 0; k < 3; k++) {
            canonical(v[k]);
            // Equal vertices are stored once: open addressing over the 36 bytes.
            size_t slot = fnv_bytes(&v[k], sizeof v[k]) & (table_size - 1);
            uint32_t index;
            for (;;) {
                const uint32_t e = table[slot];
                if (e == 0) {
                    index = b.vertex_count++;
                    b.vertices[index] = v[k];
                    table[slot] = index + 1;
                    break;
                }
                // Another vertex may have landed in this slot, so only equal bytes count as a
                // match.
                if (std::memcmp(&b.vertices[e - 1], &v[k], sizeof v[k]) == 0) {
                    index = e - 1;
                    break;
                }
                slot = (slot + 1) & (table_size - 1);
            }
            // Triangles arrive in model order but each index goes to its own material's run, so
            // every draw is one unbroken range.
            b.indices[run_at[t.material]++] = index;
        }
    }
    std::free(table);
    return finish(b, part, tris, nullptr);
}

// Compares rather than subtracts, because a 64-bit difference doesn't fit the int that qsort
// expects.
int glb_key_compare(const void* a, const void* b) {
    const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

namespace {
// A triangle's draw group: (material + 2) in the high and (texture slot + 2) in the low 32
// bits of the material key, and the skybox flag in a word of its own. (Packed into bit 56 of
// one key, the flag met bit 24 of the material, and a skybox triangle of one material could
// join the normal draw of another.)
struct glb_group {
    // The + 2 keeps -1 a small positive number: material 3 without a texture (-1) has 5 in the
    // high half and 1 in the low half.
    uint64_t key;
    uint32_t normal; // 1 for triangles that are not skybox
};

glb_group glb_key(const glb_triangle& t) {
    return {(uint64_t)(uint32_t)(t.material + 2) << 32 | (uint32_t)(t.texture_slot + 2),
            t.skybox ? 0u : 1u};
}

// Puts skybox groups before the others. The order serves only the search in find_key; the draws
// themselves are ordered by first appearance.
int group_compare(const void* a, const void* b) {
    const glb_group& x = *(const glb_group*)a;
    const glb_group& y = *(const glb_group*)b;
    if (x.normal != y.normal) return x.normal < y.normal ? -1 : 1;
    return glb_key_compare(&x.key, &y.key);
}

bool same_group(const glb_group& a, const glb_group& b) {
    return a.key == b.key && a.normal == b.normal;
}

// The position of a group among the sorted distinct groups (it is always there).
uint32_t find_key(const glb_group* keys, uint32_t n, const glb_group& key) {
    // Keeps keys[lo] <= key < keys[hi], with hi = n as an imagined end. For the group at position
    // 3 of 5, mid is 2, 3, then 4, which leaves lo at 3. It needs n of at least 1 and doesn't
    // check that the key was found.
    uint32_t lo = 0, hi = n;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (group_compare(&keys[mid], &key) <= 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
} // namespace

// Returns an id, -1 for a track without triangles, or 0 on failure. Triangles are grouped by
// sorted distinct keys, and each group becomes one draw. Vertices are not shared here: every
// corner gets its own.
int32_t skr_mesh_create_glb(const glb_track* track) {
    if (!skr_active || !track) return 0;
    const uint32_t n = track->triangle_count;
    if (n == 0) return -1;
    if (n > SKR_MESH_TRIANGLES_MAX || !track->triangles) return 0;
    const glb_triangle* tris = track->triangles;

    mesh_build b;
    auto* keys = (glb_group*)std::malloc((size_t)n * sizeof(glb_group));
    auto* group = (uint32_t*)std::malloc((size_t)n * sizeof(uint32_t)); // sorted key position
    b.vertices = (skr_mesh_vertex*)std::malloc((size_t)n * 3 * sizeof(skr_mesh_vertex));
    b.indices = (uint32_t*)std::malloc((size_t)n * 3 * sizeof(uint32_t));
    // Declared null before fail, which captures by reference and frees whatever has been allocated
    // when it is called.
    uint32_t* draw_of = nullptr; // sorted key position -> draw
    uint32_t* run_at = nullptr;  // draw -> next index position
    auto fail = [&]() {
        std::free(keys);
        std::free(group);
        std::free(draw_of);
        std::free(run_at);
        build_free(b);
        return 0;
    };
    if (!keys || !group || !b.vertices || !b.indices) return fail();

    for (uint32_t i = 0; i < n; i++) keys[i] = glb_key(tris[i]);
    // Sorting loses which triangle a key came from, so the keys are worked out again from the
    // triangles below.
    std::qsort(keys, n, sizeof(glb_group), group_compare);
    // Packs the distinct keys to the front in place: A A B C C becomes A B C. The write position
    // never passes the read position.
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < n; i++)
        if (distinct == 0 || !same_group(keys[distinct - 1], keys[i])) keys[distinct++] = keys[i];

    draw_of = (uint32_t*)std::malloc((size_t)distinct * sizeof(uint32_t));
    run_at = (uint32_t*)std::calloc(distinct, sizeof(uint32_t));
    b.draws = (skr_mesh_draw*)std::calloc(distinct, sizeof(skr_mesh_draw));
    if (!draw_of || !run_at || !b.draws) return fail();
    // UINT32_MAX marks a group that has no draw yet.
    for (uint32_t k = 0; k < distinct; k++) draw_of[k] = UINT32_MAX;

    // Draws in order of their key's first appearance, each from its first triangle.
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t k = find_key(keys, distinct, glb_key(tris[i]));
        group[i] = k;
        // The group's first triangle sets roughness, metallic, emissive and unlit for the whole
        // draw, as these are not in the key. Triangles of groups C, A, C give draw 0 for C with
        // count 6 and draw 1 for A with count 3.
        if (draw_of[k] == UINT32_MAX) {
            const glb_triangle& t = tris[i];
            skr_mesh_draw& d = b.draws[b.draw_count];
            d.texture = t.texture_slot;
            d.roughness = t.roughness;
            d.metallic = t.metallic;
            d.emissive_r = t.emissive_r;
            d.emissive_g = t.emissive_g;
            d.emissive_b = t.emissive_b;
            d.unlit = t.unlit;
            d.skybox = t.skybox;
            draw_of[k] = b.draw_count++;
        }
        b.draws[draw_of[k]].count += 3;
    }
    // The counts are complete only now, so the runs can be placed one after the other.
    uint32_t first = 0;
    for (uint32_t d = 0; d < b.draw_count; d++) {
        b.draws[d].first = (int32_t)first;
        run_at[d] = first;
        first += (uint32_t)b.draws[d].count;
    }
    b.index_count = first;

    const float radius = track->skybox_radius;
    // Enlarges a skybox whose radius is between 1 and SKR_SKYBOX_SIZE so that it reaches that
    // size. A zero, NaN or already large radius keeps its scale, which also avoids dividing by
    // zero.
    const float k = radius > 1.0f && radius < SKR_SKYBOX_SIZE ? SKR_SKYBOX_SIZE / radius : 1.0f;
    for (uint32_t i = 0; i < n; i++) {
        const glb_triangle& t = tris[i];
        const uint32_t d = draw_of[group[i]];
        for (int c = 0; c < 3; c++) {
            const glb_corner& in = t.c[c];
            skr_mesh_vertex& v = b.vertices[b.vertex_count];
            // Skybox corners become offsets from the skybox centre before scaling. The scale is
            // uniform, so the normals below need no change.
            if (t.skybox) {
                v.x = (in.x - track->skybox_x) * k;
                v.y = (in.y - track->skybox_y) * k;
                v.z = (in.z - track->skybox_z) * k;
            } else {
                v.x = in.x;
                v.y = in.y;
                v.z = in.z;
            }
            v.u = in.u;
            v.v = in.v;
            // Colours are scaled by 510, so 0.5 already gives the full 255 and 0.25 gives 127;
            // anything above 0.5 saturates. Alpha uses the plain 255.
            v.r = channel(in.r, 510.0f);
            v.g = channel(in.g, 510.0f);
            v.b = channel(in.b, 510.0f);
            v.a = channel(in.a, 255.0f);
            v.nx = in.nx;
            v.ny = in.ny;
            v.nz = in.nz;
            // Vertices stay in triangle order while the indices are sorted into the draws' runs.
            // The increment comes last because v refers to the slot at the old count.
            b.indices[run_at[d]++] = b.vertex_count++;
        }
    }
    std::free(keys);
    std::free(group);
    std::free(draw_of);
    std::free(run_at);
    return finish(b, 0, n, track);
}

// Ids out of range or already free are ignored, so the 0 and -1 of a creation may be passed. The
// last reference deletes the GL objects and frees the slot.
void skr_mesh_release(int32_t id) {
    if (id < 1 || id > mesh_slots) return;
    skr_mesh_record& r = mesh_store[id - 1];
    if (r.refs <= 0) return;
    if (--r.refs == 0) record_clear(r);
}

// Lets a command list keep a mesh after its creator has released it, until the list is reset. It
// can't bring back a freed record.
void skr_mesh_retain(int32_t id) {
    if (id < 1 || id > mesh_slots) return;
    skr_mesh_record& r = mesh_store[id - 1];
    if (r.refs > 0) r.refs++;
}

// The pointer is good until the next creation, which may move the store, or the release of the
// last reference.
const skr_mesh_record* skr_mesh_get(int32_t id) {
    if (id < 1 || id > mesh_slots || mesh_store[id - 1].refs <= 0) return nullptr;
    return &mesh_store[id - 1];
}

// Has to run before a list takes its first mesh: the default hooks count nothing, so a mesh pushed
// earlier would later be released without ever having been retained.
void skr_mesh_install(void) {
    skr_mesh_refs.retain = skr_mesh_retain;
    skr_mesh_refs.release = skr_mesh_release;
    gpu_skr.skr_external_triangle = skr_external_triangle;
    gpu_skr.skr_track_triangle = skr_track_triangle;
    gpu_skr.skr_modern_triangle = skr_modern_triangle;
    gpu_skr.skr_external_mesh = skr_external_mesh;
}

// Clears records whatever their count, while the GL delete hook must still be set. Lists should be
// reset first: an old id released later would count against a new mesh that has been given the
// same number.
void skr_mesh_store_clear(void) {
    for (int32_t i = 0; i < mesh_slots; i++) record_clear(mesh_store[i]);
    std::free(mesh_store);
    mesh_store = nullptr;
    mesh_slots = 0;
    store_capacity = 0;
    skr_external_clear();
}
