// External car model drawing: the part hook finds the car a part belongs to, transforms the
// OBJ part with the coprocessor's view (a wheel moved to where the OBJ body puts it) and links
// either one mesh packet or its clipped, projected triangles into the ordering table through
// pseudo addresses; the DMA walker hands each pseudo address back to be drawn.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/mods/external_models.h"

namespace {

bool in_memory(uint32_t addr, uint32_t bytes) {
    uint32_t room = 0;
    return psx_ptr(addr, &room) != nullptr && room >= bytes;
}

uint32_t pseudo(uint32_t bank, uint32_t i) { return EXTERNAL_PSEUDO_BASE + bank * EXTERNAL_BANK_SPAN + 4 * i; }

// The part being drawn, as the coprocessor and the frame manager hold its view.
struct view {
    float r[9];   // rotation, row-major
    float t[3];   // translation
    float h, stretch, cx, cy;
    int32_t z4;   // the depth scale of four-vertex averages
    uint32_t table; // the ordering table of this index
    uint32_t first; // the current view's first entry
};

void read_view(view& v) {
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t w = gte_cfc2(k);
        v.r[2 * k] = (float)(int16_t)(w & 0xFFFF) / 4096.0f;
        if (k < 4) v.r[2 * k + 1] = (float)(int16_t)(w >> 16) / 4096.0f;
    }
    for (uint32_t k = 0; k < 3; k++) v.t[k] = (float)(int32_t)gte_cfc2(5 + k);
    v.h = (float)(gte_cfc2(26) & 0xFFFF);
    v.stretch = (float)gte_get_widescreen();
    v.cx = (float)(int32_t)gte_cfc2(24) / 65536.0f;
    v.cy = (float)(int32_t)gte_cfc2(25) / 65536.0f;
    v.z4 = (int32_t)(int16_t)(gte_cfc2(30) & 0xFFFF);
}

// The entry word at byte offset off from the view's first entry, or 0 when that entry lies
// outside the ordering table of this index (offsets up to 3,368 bytes from a late view's
// first entry could otherwise reach past the table's 2,048 entries into other guest data).
uint32_t entry_at(const view& v, uint32_t off) {
    uint64_t e = (uint64_t)v.first + off / 4;
    if (e >= EXTERNAL_OT_ENTRIES) return 0;
    uint32_t at = v.table + 4 * (uint32_t)e;
    return in_memory(at, 4) ? at : 0;
}

uint32_t entry_offset(float depth_sum) {
    float f = depth_sum;
    int64_t off = std::isfinite(f) ? (int64_t)f : 0;
    if (off < (int64_t)EXTERNAL_ENTRY_MIN) off = EXTERNAL_ENTRY_MIN;
    if (off > (int64_t)EXTERNAL_ENTRY_MAX) off = EXTERNAL_ENTRY_MAX;
    return (uint32_t)off;
}

// Room for `needed` more packets in the bank of the table being built; false refuses the part.
packet_bank* bank_for(uint32_t index, uint32_t needed) {
    packet_bank& b = external_banks[index];
    external_drawing_bank = index;
    if (b.consumed) {
        b.count = 0;
        b.consumed = 0;
    }
    if ((uint64_t)b.count + needed > EXTERNAL_BANK_PACKETS) return nullptr;
    if (b.count + needed > b.capacity) {
        uint32_t cap = b.capacity ? b.capacity : EXTERNAL_BANK_FIRST;
        while (cap < b.count + needed) cap *= 2;
        if (cap > EXTERNAL_BANK_PACKETS) cap = EXTERNAL_BANK_PACKETS;
        auto* grown = static_cast<external_models_packet*>(
            std::realloc(b.packets, (size_t)cap * sizeof(external_models_packet)));
        if (!grown) return nullptr; // the old array stays
        b.packets = grown;
        b.capacity = cap;
    }
    return &b;
}

struct point {
    float x, y, z, u, v; // camera space and texture coordinates (v flipped)
};

void vertex(skr_native_vertex& out, const view& w, const point& p, const uint8_t* colour) {
    out.x = p.x * w.h / p.z * w.stretch + w.cx;
    out.y = p.y * w.h / p.z + w.cy;
    out.u = p.u;
    out.v = p.v;
    out.z = p.z;
    out.r = colour[0];
    out.g = colour[1];
    out.b = colour[2];
    out.a = colour[3];
}

int draw_triangles(external_model& car, uint32_t obj_part, const view& w, packet_bank& bank, uint32_t index) {
    external_part_cache& c = car.part[obj_part];
    // Every distinct corner once: camera position, projection and clamped depth.
    for (uint32_t i = 0; i < c.position_count; i++) {
        const float* p = c.positions + 3 * (size_t)i;
        float* o = c.projected + EXTERNAL_PROJECTED * (size_t)i;
        float x = w.r[0] * p[0] + w.r[1] * p[1] + w.r[2] * p[2] + w.t[0];
        float y = w.r[3] * p[0] + w.r[4] * p[1] + w.r[5] * p[2] + w.t[1];
        float z = w.r[6] * p[0] + w.r[7] * p[1] + w.r[8] * p[2] + w.t[2];
        o[0] = x;
        o[1] = y;
        o[2] = z;
        o[5] = z < EXTERNAL_DEPTH_MAX ? z : EXTERNAL_DEPTH_MAX;
        o[6] = std::isfinite(x) && std::isfinite(y) && std::isfinite(z) ? 1.0f : 0.0f;
        if (z >= EXTERNAL_NEAR) {
            o[3] = x * w.h / z * w.stretch + w.cx;
            o[4] = y * w.h / z + w.cy;
        }
    }
    int32_t heads[EXTERNAL_DEPTH_HEADS];
    for (int32_t& h : heads) h = -1;
    // The entries this part may use: those of the table of this index from the view's first
    // one; when all of them lie in memory an entry is found by its slot alone.
    uint32_t usable = w.first < EXTERNAL_OT_ENTRIES ? EXTERNAL_OT_ENTRIES - w.first : 0;
    const bool whole = usable && in_memory(w.table + 4 * w.first, 4 * usable);
    const float z4 = (float)w.z4;
    external_models_packet* packets = bank.packets;
    uint32_t count = bank.count;
    const uint32_t pseudo_base = pseudo(index, 0);
    // Links one triangle (three vertices made by fill) at the entry of its depth sum.
    auto link = [&](float sum, int32_t texture, auto&& fill) {
        // Scaling by 1/4096 is exact, as the division by 4096 is.
        uint32_t off = entry_offset(sum * EXTERNAL_TRIANGLE_DEPTH * z4 * (1.0f / 4096.0f));
        uint32_t slot = off / 4;
        uint32_t at;
        if (whole) {
            if (slot >= usable) return; // outside the ordering table: the triangle is dropped
            at = w.table + 4 * (w.first + slot);
        } else if (!(at = entry_at(w, off))) {
            return;
        }
        int32_t& head = heads[slot];
        if (head < 0) head = (int32_t)(LW(at) & 0xFFFFFF);
        external_models_packet& pk = packets[count];
        pk.link = (uint32_t)head;
        pk.mesh = 0;
        fill(pk.body.vertices);
        pk.texture = texture;
        head = (int32_t)(pseudo_base + 4 * count);
        count++;
    };
    for (uint32_t k = 0; k < c.triangle_count; k++) {
        const uint32_t* corner = c.corners + 3 * (size_t)k;
        const float* o[3] = {c.projected + EXTERNAL_PROJECTED * (size_t)corner[0],
                             c.projected + EXTERNAL_PROJECTED * (size_t)corner[1],
                             c.projected + EXTERNAL_PROJECTED * (size_t)corner[2]};
        if (o[0][6] == 0.0f || o[1][6] == 0.0f || o[2][6] == 0.0f) continue;
        const bool f0 = o[0][2] >= EXTERNAL_NEAR, f1 = o[1][2] >= EXTERNAL_NEAR, f2 = o[2][2] >= EXTERNAL_NEAR;
        if (!f0 && !f1 && !f2) continue;
        const external_corner_attributes& t = c.attributes[k];
        uint32_t colour;
        std::memcpy(&colour, car.colour[t.material], 4);
        const int32_t texture = car.packet_texture[t.material];
        if (f0 && f1 && f2) {
            // In front of the near plane: the corners as projected once.
            link(o[0][5] + o[1][5] + o[2][5], texture, [&](skr_native_vertex* v) {
                for (int j = 0; j < 3; j++) {
                    v[j].x = o[j][3];
                    v[j].y = o[j][4];
                    v[j].u = t.uv[j][0];
                    v[j].v = t.uv[j][1];
                    v[j].z = o[j][2];
                    std::memcpy(&v[j].r, &colour, 4);
                }
            });
            continue;
        }
        // The polygon in front of the near plane: crossing 2->0, corner 0, crossing 0->1,
        // corner 1, crossing 1->2, corner 2.
        point poly[6];
        int n = 0;
        for (int j = 0; j < 3; j++) {
            int a = (j + 2) % 3;
            point pa = {o[a][0], o[a][1], o[a][2], t.uv[a][0], t.uv[a][1]};
            point pb = {o[j][0], o[j][1], o[j][2], t.uv[j][0], t.uv[j][1]};
            if ((pa.z >= EXTERNAL_NEAR) != (pb.z >= EXTERNAL_NEAR)) {
                float s = (EXTERNAL_NEAR - pa.z) / (pb.z - pa.z);
                poly[n++] = {pa.x + (pb.x - pa.x) * s, pa.y + (pb.y - pa.y) * s, EXTERNAL_NEAR,
                             pa.u + (pb.u - pa.u) * s, pa.v + (pb.v - pa.v) * s};
            }
            if (pb.z >= EXTERNAL_NEAR) poly[n++] = pb;
        }
        if (n < 3) continue;
        for (int f = 1; f + 1 < n; f++) {
            const point* q[3] = {&poly[0], &poly[f], &poly[f + 1]};
            float sum = 0;
            for (const point* p : q) sum += p->z < EXTERNAL_DEPTH_MAX ? p->z : EXTERNAL_DEPTH_MAX;
            link(sum, texture, [&](skr_native_vertex* v) {
                for (int j = 0; j < 3; j++) vertex(v[j], w, *q[j], car.colour[t.material]);
            });
        }
    }
    bank.count = count;
    for (uint32_t s = EXTERNAL_ENTRY_MIN / 4; s < EXTERNAL_DEPTH_HEADS; s++)
        if (heads[s] >= 0) SW(entry_at(w, 4 * s), (uint32_t)heads[s]);
    return 1;
}

int draw_mesh(external_model& car, uint32_t obj_part, const view& w, packet_bank& bank, uint32_t index) {
    // The depth of the part's centre: through the fit point for the body, the wheel's own
    // origin for a wheel.
    float g[3] = {0, 0, 0};
    if (obj_part == 0) {
        const float* lo = car.model.part_min[0];
        const float* hi = car.model.part_max[0];
        float pivot[3];
        external_models_pivot(car, 0, pivot);
        external_models_map(car.fit[0], pivot, 0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]),
                            0.5f * (lo[2] + hi[2]), g);
    }
    float depth = w.t[2] + w.r[6] * g[0] + w.r[7] * g[1] + w.r[8] * g[2];
    depth = depth < 0.0f ? 0.0f : depth > EXTERNAL_DEPTH_MAX ? EXTERNAL_DEPTH_MAX : depth;
    uint32_t off = entry_offset(depth * 4.0f * (float)w.z4 / 4096.0f) & ~3u;
    uint32_t at = entry_at(w, off);
    if (!at) return 0; // outside the ordering table: the game draws its part
    external_models_packet& pk = bank.packets[bank.count];
    std::memset(&pk, 0, sizeof pk);
    pk.link = LW(at) & 0xFFFFFF;
    pk.mesh = car.mesh[obj_part];
    skr_mesh_placement& pl = pk.body.m.placement;
    std::memcpy(pl.m, w.r, sizeof pl.m);
    std::memcpy(pl.t, w.t, sizeof pl.t);
    pl.h = w.h;
    pl.stretch = w.stretch;
    pl.cx = w.cx;
    pl.cy = w.cy;
    SW(at, pseudo(index, bank.count));
    bank.count++;
    return 1;
}

} // namespace

int external_models_draw(uint32_t part) {
    if (!skr_active) return 0;
    // The car the part belongs to: through the car object table's model records. Only the
    // table's own 18 words are read: the words after it are the cars' palette rows, and a
    // colour pair read as an address would name some record in RAM.
    int id = -1;
    uint32_t obj_part = 0, body = 0;
    for (uint32_t w = 0; w < EXTERNAL_CAR_OBJECT_WORDS && id < 0; w++) {
        uint32_t rec = LW(EXTERNAL_CAR_OBJECT_TABLE + 4 * w);
        if (!rec || (rec & 0x1FFFFF) > EXTERNAL_ADDRESS_LOW_MAX || !in_memory(rec, EXT_MODEL_RECORD_SIZE)) continue;
        uint32_t visual = LW(rec + EXT_MODEL_VISUAL);
        if (!visual || !in_memory(visual, EXT_VISUAL_CAR_ID + 1)) continue;
        int car = (int)LBU(visual + EXT_VISUAL_CAR_ID);
        if (!external_cars[car].model.triangle_count) continue;
        uint32_t b = LW(rec + EXT_MODEL_BODY);
        if (part == b) {
            id = car;
            obj_part = 0;
            body = b;
            break;
        }
        uint32_t n = LW(rec + EXT_MODEL_PART_COUNT);
        if (n < 1 || n > EXTERNAL_MAX_PARTS) continue;
        uint32_t parts = LW(rec + EXT_MODEL_PARTS);
        for (uint32_t k = 0; k < n; k++) {
            if (part != parts + EXT_PART_RECORD_SIZE * k) continue;
            if (!std::isfinite(external_cars[car].model.part_min[k + 1][0])) return 0; // the game's wheel
            id = car;
            obj_part = k + 1;
            body = b;
            break;
        }
    }
    if (id < 0) return 0;
    external_model& car = external_cars[id];
    if (car.state < 0) return 0;
    if (car.state == 0 && !external_models_prepare(id, body)) return 0;

    // A part with nothing to draw hides the game's body, but leaves the game's wheel.
    const int nothing = obj_part == 0 ? 1 : 0;
    if (car.gpu ? car.mesh[obj_part] < 1 : car.part[obj_part].triangle_count == 0) return nothing;

    uint32_t index = LW(EXTERNAL_OT_INDEX);
    if (index >= EXTERNAL_BANKS) return 0;
    uint32_t needed = car.gpu ? 1 : 2 * car.part[obj_part].triangle_count;
    packet_bank* bank = bank_for(index, needed);
    if (!bank) return 0;

    view w;
    read_view(w);
    car_pivots* pv = nullptr;
    for (car_pivots& p : external_pivots)
        if (p.key == body) {
            pv = &p;
            break;
        }
    if (obj_part == 0) {
        if (pv) {
            std::memcpy(pv->body_rotation, w.r, sizeof w.r);
            pv->body_seen = 1;
        }
    } else if (pv && pv->body_seen && pv->part_count >= obj_part && std::isfinite(car.model.part_min[obj_part][0]) &&
               std::isfinite(car.model.part_max[obj_part][0])) {
        // The OBJ wheel goes where the OBJ body has it, relative to the game's wheel.
        float centre[3], d[3];
        for (int k = 0; k < 3; k++)
            centre[k] = 0.5f * (car.model.part_min[obj_part][k] + car.model.part_max[obj_part][k]);
        float fit_point[3];
        external_models_pivot(car, 0, fit_point);
        external_models_map(car.fit[0], fit_point, centre[0], centre[1], centre[2], d);
        const float* pivot = pv->pivot[obj_part - 1];
        for (int k = 0; k < 3; k++) d[k] -= pivot[k];
        const float* rb = pv->body_rotation;
        for (int k = 0; k < 3; k++) w.t[k] += rb[3 * k] * d[0] + rb[3 * k + 1] * d[1] + rb[3 * k + 2] * d[2];
    }
    w.table = LW(EXTERNAL_OT_TABLES + 4 * index);
    w.first = LW(EXTERNAL_VIEW_FIRST_ENTRY);
    if (!in_memory(w.table + 4 * w.first, 4)) return 0;
    return car.gpu ? draw_mesh(car, obj_part, w, *bank, index) : draw_triangles(car, obj_part, w, *bank, index);
}

int external_models_dma(uint32_t address, uint32_t* link) {
    uint32_t off = address - EXTERNAL_PSEUDO_BASE;
    if (off >= EXTERNAL_PSEUDO_SPAN) return 0;
    if (address & 3) return -1;
    uint32_t b = off / EXTERNAL_BANK_SPAN, i = (address / 4) % EXTERNAL_BANK_PACKETS;
    packet_bank& bank = external_banks[b];
    if (i >= bank.count) return -1;
    external_consumed_banks |= 1u << b;
    const external_models_packet& p = bank.packets[i];
    // The next packet of a chain is most often this bank's: its lines are asked for while
    // this one is drawn.
    uint32_t next = p.link - EXTERNAL_PSEUDO_BASE - b * EXTERNAL_BANK_SPAN;
    if (next < 4 * bank.count) {
        const char* n = reinterpret_cast<const char*>(&bank.packets[next / 4]);
        __builtin_prefetch(n);
        __builtin_prefetch(n + 64);
    }
    if (p.mesh != 0) gpu_external_mesh(p.mesh, p.body.m.placement);
    else gpu_external_triangle(p.body.vertices, p.texture);
    *link = p.link;
    return 1;
}

void external_models_dma_end(void) {
    for (uint32_t b = 0; b < EXTERNAL_BANKS; b++)
        if (external_consumed_banks & (1u << b)) external_banks[b].consumed = 1;
    external_consumed_banks = 0;
    for (car_pivots& p : external_pivots) p.body_seen = 0;
}
