// External car models: the 256 model slots, loading and reset, the pivots captured at the
// game's car-model relocation, the preparation at a car's first draw, and the seam through
// which the car code reaches them.
#include "runtime/mods/external_models.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/core/io.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/obj_model.h"
#include "runtime/mods/obj_preview.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"

external_model external_cars[EXTERNAL_CARS];
car_pivots external_pivots[EXTERNAL_PIVOTS];
uint32_t external_pivot_stamp;
packet_bank external_banks[EXTERNAL_BANKS];
uint32_t external_drawing_bank;
uint32_t external_consumed_banks;

namespace {

void no_model_capture(uint32_t, uint32_t) {}
int no_model_draw(uint32_t) { return 0; }
constexpr external_models_hooks_t NO_MODELS = {no_model_capture, no_model_draw};

void capture_hook(uint32_t, uint32_t block) { external_models_capture(block); }

// A guest record of `bytes` at addr lies in RAM, the scratchpad or a host region (never the
// register bus, whose reads are not plain memory).
bool in_memory(uint32_t addr, uint32_t bytes) {
    uint32_t room = 0;
    return psx_ptr(addr, &room) != nullptr && room >= bytes;
}

void free_caches(external_model& car) {
    for (external_part_cache& c : car.part) {
        std::free(c.triangles);
        std::free(c.corners);
        std::free(c.positions);
        std::free(c.projected);
        std::free(c.attributes);
        c = external_part_cache{};
    }
}

void release_meshes(external_model& car) {
    for (int32_t& id : car.mesh) {
        if (id > 0) skr_mesh_release(id);
        id = 0;
    }
}

void clear_slot(external_model& car) {
    release_meshes(car);
    free_caches(car);
    obj_free(&car.model);
    std::memset(&car, 0, sizeof car);
}

// SK_OBJ_GPU: GPU meshes unless the switch is off.
bool gpu_wanted(void) {
    return platform_env_on("SK_OBJ_GPU", true);
}

// The per-part caches of the triangle drawer: each part's triangles and its distinct corners
// (by their exact bits) in game model space. False when memory ran out (nothing kept).
bool build_caches(external_model& car) {
    const obj_model& m = car.model;
    uint32_t counts[OBJ_PARTS] = {};
    for (uint32_t i = 0; i < m.triangle_count; i++) counts[m.triangles[i].part]++;
    bool ok = true;
    for (uint32_t p = 0; p < OBJ_PARTS && ok; p++) {
        if (!counts[p]) continue;
        external_part_cache& c = car.part[p];
        size_t n = counts[p];
        c.triangles = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
        c.corners = static_cast<uint32_t*>(std::malloc(3 * n * sizeof(uint32_t)));
        c.positions = static_cast<float*>(std::malloc(3 * 3 * n * sizeof(float)));
        c.projected = static_cast<float*>(std::malloc(3 * n * EXTERNAL_PROJECTED * sizeof(float)));
        c.attributes = static_cast<external_corner_attributes*>(std::malloc(n * sizeof(external_corner_attributes)));
        ok = c.triangles && c.corners && c.positions && c.projected && c.attributes;
    }
    uint32_t* table = nullptr;
    uint32_t total_positions = 0;
    for (uint32_t p = 0; p < OBJ_PARTS && ok; p++) {
        if (!counts[p]) continue;
        external_part_cache& c = car.part[p];
        size_t size = 16;
        while (size < 6 * (size_t)counts[p]) size *= 2;
        table = static_cast<uint32_t*>(std::calloc(size, sizeof(uint32_t)));
        if (!table) {
            ok = false;
            break;
        }
        float pivot[3];
        external_models_pivot(car, p, pivot);
        for (uint32_t i = 0; i < m.triangle_count; i++) {
            const obj_triangle& t = m.triangles[i];
            if (t.part != p) continue;
            uint32_t k = c.triangle_count++;
            c.triangles[k] = i;
            external_corner_attributes& at = c.attributes[k];
            for (int j = 0; j < 3; j++) {
                at.uv[j][0] = t.c[j].u;
                at.uv[j][1] = 1.0f - t.c[j].v;
            }
            at.material = t.material >= 0 && (uint32_t)t.material < m.material_count ? t.material : 0;
            for (int corner = 0; corner < 3; corner++) {
                const obj_corner& v = t.c[corner];
                uint32_t bits[3];
                std::memcpy(&bits[0], &v.x, 4);
                std::memcpy(&bits[1], &v.y, 4);
                std::memcpy(&bits[2], &v.z, 4);
                uint32_t h = 2166136261u;
                for (uint32_t b : bits) h = (h ^ b) * 16777619u;
                // The high bits are folded into the slot: the low bits of this hash follow only
                // the low mantissa bits, which are all zero for round coordinates, and those
                // corners would pile up in one run of the table. Which corners are shared, and
                // in what order, does not depend on the slot.
                size_t slot = (h ^ (h >> 16)) & (size - 1);
                uint32_t index;
                for (;;) {
                    uint32_t e = table[slot];
                    if (e == 0) {
                        index = c.position_count++;
                        float* out = c.positions + 3 * (size_t)index;
                        external_models_map(car.fit[0], pivot, v.x, v.y, v.z, out);
                        table[slot] = index + 1;
                        // The OBJ point itself, for the comparison, waits in the projected
                        // array, which only the drawing writes.
                        c.projected[EXTERNAL_PROJECTED * (size_t)index] = v.x;
                        c.projected[EXTERNAL_PROJECTED * (size_t)index + 1] = v.y;
                        c.projected[EXTERNAL_PROJECTED * (size_t)index + 2] = v.z;
                        break;
                    }
                    const float* seen = c.projected + EXTERNAL_PROJECTED * (size_t)(e - 1);
                    if (std::memcmp(&seen[0], &v.x, 4) == 0 && std::memcmp(&seen[1], &v.y, 4) == 0 &&
                        std::memcmp(&seen[2], &v.z, 4) == 0) {
                        index = e - 1;
                        break;
                    }
                    slot = (slot + 1) & (size - 1);
                }
                c.corners[3 * (size_t)k + corner] = index;
            }
        }
        std::free(table);
        table = nullptr;
        total_positions += c.position_count;
    }
    if (!ok) {
        free_caches(car);
        return false;
    }
    for (uint32_t mat = 0; mat < m.material_count && mat < OBJ_MATERIALS_MAX; mat++) {
        car.colour[mat][0] = (uint8_t)(int)(m.materials[mat].diffuse_r * 255.0f);
        car.colour[mat][1] = (uint8_t)(int)(m.materials[mat].diffuse_g * 255.0f);
        car.colour[mat][2] = (uint8_t)(int)(m.materials[mat].diffuse_b * 255.0f);
        car.colour[mat][3] = 255;
        car.packet_texture[mat] = car.texture_slot[mat] >= 0 ? car.texture_slot[mat] : -1;
    }
    std::fprintf(stderr, "external: cached %u positions for %u triangle corners; per-part face lists ready\n",
                 total_positions, 3 * m.triangle_count);
    return true;
}

// The fit of the OBJ body to the game's body record: the OBJ body's z length becomes the
// record's y extent, its lowest y sits on the record's lowest z.
bool fit(external_model& car, uint32_t body) {
    const obj_model& m = car.model;
    if (!std::isfinite(m.part_min[0][2])) return false;
    if (!in_memory(body, EXT_MESH_VERTICES + 4)) return false;
    uint32_t n = LHU(body + EXT_MESH_VERTEX_COUNT);
    uint32_t vertices = LW(body + EXT_MESH_VERTICES);
    if (n == 0 || !in_memory(vertices, n * EXT_MESH_VERTEX_SIZE)) return false;
    float ymin = INFINITY, ymax = -INFINITY, zmin = INFINITY;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t v = vertices + EXT_MESH_VERTEX_SIZE * i;
        float y = (float)(int16_t)LHU(v + 2), z = (float)(int16_t)LHU(v + 4);
        ymin = std::fmin(ymin, y);
        ymax = std::fmax(ymax, y);
        zmin = std::fmin(zmin, z);
    }
    float extent = m.part_max[0][2] - m.part_min[0][2];
    if (extent < EXTERNAL_FLAT || ymin >= ymax) return false;
    float scale = (ymax - ymin) / extent;
    car.fit[0] = scale;
    car.fit[1] = 0.5f * (m.part_min[0][0] + m.part_max[0][0]);
    car.fit[2] = m.part_min[0][1] - zmin / scale;
    car.fit[3] = 0.5f * (m.part_min[0][2] + m.part_max[0][2]) - (ymin + ymax) / 2.0f / scale;
    return true;
}

} // namespace

external_models_hooks_t external_models_hooks = NO_MODELS;

void external_models_hooks_set_defaults(void) { external_models_hooks = NO_MODELS; }

void external_models_capture_car(uint32_t car, uint32_t block) { external_models_hooks.capture_car(car, block); }

int external_models_draw_part(uint32_t part) { return external_models_hooks.draw_part(part); }

void external_models_install(void) {
    external_models_hooks.capture_car = capture_hook;
    external_models_hooks.draw_part = external_models_draw;
    io_hooks.external_models_dma = external_models_dma;
    io_hooks.external_models_first = EXTERNAL_PSEUDO_BASE;
    io_hooks.external_models_span = EXTERNAL_PSEUDO_SPAN;
    io_hooks.external_models_dma_end = external_models_dma_end;
}

// ---------------------------------------------------------------------------
int external_models_load(int id, const char* path) {
    if (id < GAME_CAR_COUNT || id > CAR_ID_LAST) return 0;
    obj_model model;
    std::memset(&model, 0, sizeof model);
    char message[EXTERNAL_MESSAGE_BYTES];
    if (!obj_load(path, &model, message, sizeof message)) {
        std::fprintf(stderr, "external: %s; donor retained\n", message);
        return 0;
    }
    external_model& car = external_cars[id];
    clear_slot(car);
    car.model = model;
    obj_preview_set(id, &car.model);
    for (int32_t& slot : car.texture_slot) slot = EXTERNAL_TEXTURE_UNRESOLVED;
    std::fprintf(stderr, "external: id=%d OBJ %u triangles (%s)\n", id, car.model.triangle_count, path);
    // A texture that is not there is named now, in every run: the renderer reads textures only
    // when the car is first drawn, and then keeps the donor's model for the car (the preview
    // paints such a material in its colour).
    for (uint32_t m = 0; m < car.model.material_count; m++) {
        const obj_material& mat = car.model.materials[m];
        if (!mat.texture[0]) continue;
        const int found = platform_files_probe(mat.texture);
        if (found == PLATFORM_FILE_OK) continue;
        std::fprintf(stderr, "external: id=%d texture %s: %s (material %s); the car races with its donor's look\n", id,
                     found == PLATFORM_FILE_MISSING ? "not found" : "cannot be read", mat.texture, mat.name);
    }
    return 1;
}

void external_models_reset(void) {
    std::memset(external_pivots, 0, sizeof external_pivots);
    external_pivot_stamp = 0;
    for (external_model& car : external_cars) clear_slot(car);
    for (packet_bank& b : external_banks) {
        b.count = 0;
        b.consumed = 0;
    }
    external_consumed_banks = 0;
}

void external_models_capture(uint32_t a) {
    if (a == 0 || !in_memory(a, 12)) return;
    uint32_t count = LW(a), body_offset = LW(a + 4), parts_offset = LW(a + 8);
    if (count < 1 || count > EXTERNAL_MAX_PARTS || body_offset > EXTERNAL_OFFSET_MAX ||
        parts_offset > EXTERNAL_OFFSET_MAX)
        return;
    uint32_t body = a + body_offset, parts = a + parts_offset;
    // Every word read below lies in memory, not on the register bus.
    if (!in_memory(body, EXT_MESH_POSITION + 12) ||
        !in_memory(parts, EXT_PART_RECORD_SIZE * (count - 1) + EXT_MESH_POSITION + 12))
        return;
    car_pivots* e = nullptr;
    for (car_pivots& p : external_pivots)
        if (p.key == body) {
            e = &p;
            break;
        }
    if (!e)
        for (car_pivots& p : external_pivots)
            if (p.key == 0) {
                e = &p;
                break;
            }
    if (!e) {
        e = &external_pivots[0];
        for (car_pivots& p : external_pivots)
            if (p.stamp < e->stamp) e = &p;
    }
    std::memset(e, 0, sizeof *e);
    e->key = body;
    e->stamp = ++external_pivot_stamp;
    e->part_count = count;
    for (uint32_t j = 0; j < count; j++) {
        uint32_t part = parts + EXT_PART_RECORD_SIZE * j + EXT_MESH_POSITION;
        for (uint32_t k = 0; k < 3; k++)
            e->pivot[j][k] = (float)(int32_t)LW(part + 4 * k) - (float)(int32_t)LW(body + EXT_MESH_POSITION + 4 * k);
    }
}

void external_models_pivot(const external_model& car, uint32_t part, float out[3]) {
    if (part == 0) {
        out[0] = car.fit[1];
        out[1] = car.fit[2];
        out[2] = car.fit[3];
        return;
    }
    for (int k = 0; k < 3; k++) out[k] = 0.5f * (car.model.part_min[part][k] + car.model.part_max[part][k]);
}

int external_models_prepare(int id, uint32_t body) {
    external_model& car = external_cars[id];
    car.state = -1; // every failure below keeps the game's model until the next reset
    if (!fit(car, body)) return 0;
    for (uint32_t m = 0; m < car.model.material_count; m++) {
        const char* path = car.model.materials[m].texture;
        if (!path[0]) {
            car.texture_slot[m] = -1;
            continue;
        }
        car.texture_slot[m] = skr_external_texture(path);
        if (car.texture_slot[m] < 0) {
            std::fprintf(stderr, "external: texture unavailable %s; donor retained\n", path);
            return 0;
        }
    }
    if (gpu_wanted()) {
        bool all = true;
        for (uint32_t p = 0; p < OBJ_PARTS && all; p++) {
            float pivot[3];
            external_models_pivot(car, p, pivot);
            car.mesh[p] = skr_mesh_create(&car.model, p, pivot, car.fit[0], car.texture_slot);
            if (car.mesh[p] == 0) all = false;
        }
        if (all) {
            car.gpu = 1;
            car.state = 1;
            return 1;
        }
        release_meshes(car); // the whole car falls back to the triangle drawer
    }
    if (!build_caches(car)) return 0;
    car.state = 1;
    return 1;
}
