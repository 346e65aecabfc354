#include "runtime/tracks/track_grid.h"

#include <cmath>
#include <cstring>

int track_grid_road(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_ROAD) != 0; }
int track_grid_barrier(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_BARRIER) != 0; }

namespace {

struct frame_axes {
    double lateral[3], forward[3], up[3];
};

void offset(const float base[3], const frame_axes& f, double x, double y, double z, float out[3]) {
    for (int k = 0; k < 3; k++)
        out[k] = (float)((double)base[k] + f.lateral[k] * x + f.forward[k] * y + f.up[k] * z);
}

double dot_up(const frame_axes& f, const float v[3]) {
    return f.up[0] * v[0] + f.up[1] * v[1] + f.up[2] * v[2];
}

// A ray straight down from above a point onto drivable road that is level enough.
bool ground(const glb_track* t, const frame_axes& f, const float at[3], track_hit* hit) {
    float from[3];
    offset(at, f, 0, 0, TRACK_GRID_PROBE_UP, from);
    const float down[3] = {(float)-f.up[0], (float)-f.up[1], (float)-f.up[2]};
    if (!track_collision_raycast(t, from, down, TRACK_GRID_PROBE_REACH, track_grid_road, nullptr, hit))
        return false;
    return dot_up(f, hit->normal) >= TRACK_GRID_FLATNESS;
}

// One car of an attempt: its slot, or false.
bool place(const glb_track* t, const float start[3], const float frame[9], const frame_axes& f,
           const track_grid_car& car, double e, double d, double formation_length, track_grid_slot* slot) {
    float c[3];
    offset(start, f, e, d, 0, c);
    if (t->gate_count > 0) {
        const glb_gate& g = t->gates[0];
        const double ahead = ((double)c[0] - g.position[0]) * g.forward[0] +
                             ((double)c[1] - g.position[1]) * g.forward[1] +
                             ((double)c[2] - g.position[2]) * g.forward[2];
        if (ahead > -0.5 * formation_length - 20) return false; // well behind the first gate
    }
    track_hit centre;
    if (!ground(t, f, c, &centre)) return false;
    const double w = car.width, l = car.length;
    const double corners[4][2] = {{-w / 2, l / 2}, {w / 2, -l / 2}, {-w / 2, -l / 2}, {w / 2, l / 2}};
    const double tolerance = 0.2 * l > 40 ? 0.2 * l : 40;
    for (const auto& k : corners) {
        float at[3];
        offset(c, f, k[0], k[1], 0, at);
        track_hit hit;
        if (!ground(t, f, at, &hit)) return false;
        const float rise[3] = {hit.point[0] - centre.point[0], hit.point[1] - centre.point[1],
                               hit.point[2] - centre.point[2]};
        if (std::fabs(dot_up(f, rise)) > tolerance) return false;
    }
    float p[3];
    offset(centre.point, f, 0, 0, car.ground_offset, p);
    const double sides[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& k : sides) {
        float at[3];
        offset(p, f, k[0] * w / 2, k[1] * l / 2, 0, at);
        track_hit hit;
        if (track_collision_sweep_sphere(t, at, at, TRACK_GRID_BARRIER_RADIUS, track_grid_barrier, nullptr, &hit))
            return false;
    }
    std::memcpy(slot->position, p, sizeof p);
    std::memcpy(slot->orientation, frame, sizeof slot->orientation);
    slot->valid = 1;
    return true;
}

} // namespace

uint32_t track_grid_build(const glb_track* t, const float start[3], const float frame[9],
                          const track_grid_car* cars, uint32_t count, track_grid_slot* slots) {
    if (slots) std::memset(slots, 0, (size_t)count * sizeof(track_grid_slot));
    if (!t || !start || !frame || !cars || !slots || count > TRACK_GRID_CARS_MAX) return 0;
    for (uint32_t i = 0; i < count; i++)
        if (!std::isfinite(cars[i].width) || !std::isfinite(cars[i].length) ||
            !std::isfinite(cars[i].ground_offset))
            return 0;
    if (count == 0) return 0;
    double width = TRACK_GRID_MIN_WIDTH, length = TRACK_GRID_MIN_LENGTH;
    for (uint32_t i = 0; i < count; i++) {
        if (cars[i].width > width) width = cars[i].width;
        if (cars[i].length > length) length = cars[i].length;
    }
    // The grid order, stable on equal keys.
    uint32_t order[TRACK_GRID_CARS_MAX];
    for (uint32_t i = 0; i < count; i++) order[i] = i;
    for (uint32_t i = 1; i < count; i++)
        for (uint32_t k = i; k > 0; k--) {
            const track_grid_car &a = cars[order[k - 1]], &b = cars[order[k]];
            if (a.key1 < b.key1 || (a.key1 == b.key1 && a.key2 <= b.key2)) break;
            const uint32_t s = order[k];
            order[k] = order[k - 1];
            order[k - 1] = s;
        }
    frame_axes f;
    for (int k = 0; k < 3; k++) {
        f.lateral[k] = frame[k * 3];
        f.forward[k] = frame[k * 3 + 1];
        f.up[k] = frame[k * 3 + 2];
    }
    static const struct {
        int columns, step;
    } passes[4] = {{2, 1}, {2, -1}, {1, 1}, {1, -1}};
    track_grid_slot made[TRACK_GRID_CARS_MAX];
    for (const auto& pass : passes) {
        int shift = 0;
        for (int attempt = 0; attempt < TRACK_GRID_ATTEMPTS; attempt++, shift += pass.step) {
            std::memset(made, 0, sizeof made);
            bool all = true;
            for (uint32_t i = 0; i < count && all; i++) {
                const double e = pass.columns == 2 ? (i % 2 == 0 ? -1 : 1) * (width + TRACK_GRID_COLUMN_GAP) / 2 : 0;
                const int row = (int)i / pass.columns;
                const double d = (double)(shift - row) * (length + TRACK_GRID_ROW_GAP);
                all = place(t, start, frame, f, cars[order[i]], e, d, length, &made[order[i]]);
            }
            if (all) {
                std::memcpy(slots, made, (size_t)count * sizeof(track_grid_slot));
                return count;
            }
        }
    }
    return 0;
}
