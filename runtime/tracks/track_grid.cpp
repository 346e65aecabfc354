#include "runtime/tracks/track_grid.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

int track_grid_road(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_ROAD) != 0; }
int track_grid_barrier(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_BARRIER) != 0; }

namespace {

struct frame_axes {
    double lateral[3], forward[3], up[3];
};

frame_axes axes_of(const float frame[9]) {
    frame_axes f;
    for (int k = 0; k < 3; k++) {
        f.lateral[k] = frame[k * 3];
        f.forward[k] = frame[k * 3 + 1];
        f.up[k] = frame[k * 3 + 2];
    }
    return f;
}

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

// Where one car of an attempt would stand, before its checks, and which way it faces.
struct candidate {
    float at[3];
    float frame[9];
    frame_axes f;
    double path_distance;
};

// One car of an attempt: its slot, or false. plane_gate: the first gate's test is its plane
// (the formations on the start's axis); else the caller tests it along the path.
bool place(const glb_track* t, const candidate& c, const track_grid_car& car, double formation_length,
           bool plane_gate, track_grid_slot* slot) {
    if (plane_gate && t->gate_count > 0) {
        const glb_gate& g = t->gates[0];
        const double ahead = ((double)c.at[0] - g.position[0]) * g.forward[0] +
                             ((double)c.at[1] - g.position[1]) * g.forward[1] +
                             ((double)c.at[2] - g.position[2]) * g.forward[2];
        if (ahead > -0.5 * formation_length - 20) return false; // well behind the first gate
    }
    const frame_axes& f = c.f;
    track_hit centre;
    if (!ground(t, f, c.at, &centre)) return false;
    const double w = car.width, l = car.length;
    const double corners[4][2] = {{-w / 2, l / 2}, {w / 2, -l / 2}, {-w / 2, -l / 2}, {w / 2, l / 2}};
    const double tolerance = 0.2 * l > 40 ? 0.2 * l : 40;
    for (const auto& k : corners) {
        float at[3];
        offset(c.at, f, k[0], k[1], 0, at);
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
    std::memcpy(slot->orientation, c.frame, sizeof slot->orientation);
    slot->valid = 1;
    return true;
}

// A formation: its columns, and the line its rows stand on: the start's forward axis, or the
// AI path (when path is set) back from the start's path distance.
struct formation {
    const float* start;
    const float* frame;
    frame_axes f;
    const track_ai_path* path;
    double start_distance;
    double gate_distance; // along the path: the first gate's path distance (with gates)
    int columns;
    bool seated; // its places carry a path distance
};

// A grid along the path from path distance back to front stands well behind the first gate
// along the path: the gate lies neither among its rows nor just ahead of its front row. (The
// gate's plane would do on a straight, but a gate far round a bend or across a figure eight
// has half the track in front of its plane.)
bool behind_first_gate(const glb_track* t, const formation& m, double back, double front, double formation_length) {
    if (t->gate_count == 0) return true;
    double d = m.gate_distance - back; // from the last row forwards to the gate
    if (m.path->closed) {
        d = std::fmod(d, m.path->length);
        if (d < 0) d += m.path->length;
    }
    return d >= front - back + 0.5 * formation_length + 20;
}

// The car at grid position i of an attempt at this shift: rows go backwards, a positive shift
// moves the whole grid forwards; the columns are centred on the line, W + 60 apart.
bool stand(const formation& m, uint32_t i, int shift, double width, double length, candidate* c) {
    const double e = ((double)(i % (uint32_t)m.columns) - (m.columns - 1) / 2.0) * (width + TRACK_GRID_COLUMN_GAP);
    const int row = (int)(i / (uint32_t)m.columns);
    const double d = (double)(shift - row) * (length + TRACK_GRID_ROW_GAP);
    c->path_distance = m.start_distance;
    if (!m.path) {
        offset(m.start, m.f, e, d, 0, c->at);
        std::memcpy(c->frame, m.frame, sizeof c->frame);
        c->f = m.f;
        return true;
    }
    // Along the path: the place at its path distance, facing the way the path goes over the
    // ground there (level, like the start's frame).
    const double s = m.start_distance + d;
    float p[3], t[3];
    if (!track_ai_sample(m.path, s, p, t)) return false;
    const double h = std::sqrt((double)t[0] * t[0] + (double)t[1] * t[1]);
    if (!(h > 0.001)) return false;
    const float fx = (float)(t[0] / h), fy = (float)(t[1] / h);
    const float frame[9] = {fy, fx, 0, -fx, fy, 0, 0, 0, 1};
    std::memcpy(c->frame, frame, sizeof frame);
    c->f = axes_of(frame);
    offset(p, c->f, e, 0, 0, c->at);
    c->path_distance = s;
    return true;
}

// The 16 attempts of one pass, the shift changing by step after each failed one.
bool pass(const glb_track* t, const formation& m, int step, const track_grid_car* cars, const uint32_t* order,
          uint32_t count, double width, double length, track_grid_slot* made) {
    int shift = 0;
    for (int attempt = 0; attempt < TRACK_GRID_ATTEMPTS; attempt++, shift += step) {
        std::memset(made, 0, sizeof(track_grid_slot) * TRACK_GRID_CARS_MAX);
        bool all = true;
        double back = m.start_distance, front = -std::numeric_limits<double>::infinity();
        for (uint32_t i = 0; i < count && all; i++) {
            candidate c;
            track_grid_slot& slot = made[order[i]];
            all = stand(m, i, shift, width, length, &c) && place(t, c, cars[order[i]], length, !m.path, &slot);
            if (all && m.seated) {
                slot.on_path = 1;
                slot.path_distance = c.path_distance;
            }
            back = std::fmin(back, c.path_distance);
            front = std::fmax(front, c.path_distance);
        }
        if (all && m.path && !behind_first_gate(t, m, back, front, length)) all = false;
        if (all) return true;
    }
    return false;
}

// The inputs of a build: false for a refusal; else the formation's width and length and the
// grid order (stable on equal keys).
bool inputs(const glb_track* t, const float* start, const float* frame, const track_grid_car* cars, uint32_t count,
            const track_grid_slot* slots, double* width, double* length, uint32_t order[TRACK_GRID_CARS_MAX]) {
    if (!t || !start || !frame || !cars || !slots || count > TRACK_GRID_CARS_MAX) return false;
    for (uint32_t i = 0; i < count; i++)
        if (!std::isfinite(cars[i].width) || !std::isfinite(cars[i].length) ||
            !std::isfinite(cars[i].ground_offset))
            return false;
    if (count == 0) return false;
    *width = TRACK_GRID_MIN_WIDTH, *length = TRACK_GRID_MIN_LENGTH;
    for (uint32_t i = 0; i < count; i++) {
        if (cars[i].width > *width) *width = cars[i].width;
        if (cars[i].length > *length) *length = cars[i].length;
    }
    for (uint32_t i = 0; i < count; i++) order[i] = i;
    for (uint32_t i = 1; i < count; i++)
        for (uint32_t k = i; k > 0; k--) {
            const track_grid_car &a = cars[order[k - 1]], &b = cars[order[k]];
            if (a.key1 < b.key1 || (a.key1 == b.key1 && a.key2 <= b.key2)) break;
            const uint32_t s = order[k];
            order[k] = order[k - 1];
            order[k - 1] = s;
        }
    return true;
}

formation on_start_axis(const float start[3], const float frame[9], int columns) {
    return formation{start, frame, axes_of(frame), nullptr, 0, 0, columns, false};
}

} // namespace

uint32_t track_grid_build(const glb_track* t, const float start[3], const float frame[9],
                          const track_grid_car* cars, uint32_t count, track_grid_slot* slots) {
    if (slots) std::memset(slots, 0, (size_t)count * sizeof(track_grid_slot));
    double width, length;
    uint32_t order[TRACK_GRID_CARS_MAX];
    if (!inputs(t, start, frame, cars, count, slots, &width, &length, order)) return 0;
    static const struct {
        int columns, step;
    } passes[4] = {{2, 1}, {2, -1}, {1, 1}, {1, -1}};
    track_grid_slot made[TRACK_GRID_CARS_MAX];
    for (const auto& p : passes)
        if (pass(t, on_start_axis(start, frame, p.columns), p.step, cars, order, count, width, length, made)) {
            std::memcpy(slots, made, (size_t)count * sizeof(track_grid_slot));
            return count;
        }
    return 0;
}

double track_grid_path_distance(const track_ai_path* path, const float p[3]) {
    if (!path || !path->ready || !p) return 0;
    double d2 = std::numeric_limits<double>::infinity(), s = 0;
    uint32_t segment = 0;
    ai_nearest(path, 0, p, 0, path->length, 0, &d2, &s, &segment);
    return std::isfinite(d2) ? s : 0;
}

uint32_t track_grid_build_any(const glb_track* t, const track_ai_path* path, const float start[3],
                              const float frame[9], const track_grid_car* cars, uint32_t count,
                              track_grid_slot* slots, track_grid_kind* kind) {
    if (kind) *kind = TRACK_GRID_NONE;
    if (track_grid_build(t, start, frame, cars, count, slots) == count && count > 0) {
        if (kind) *kind = TRACK_GRID_BEHIND;
        return count;
    }
    double width, length;
    uint32_t order[TRACK_GRID_CARS_MAX];
    if (!inputs(t, start, frame, cars, count, slots, &width, &length, order)) return 0;
    const bool on_path = path && path->ready;
    const double s0 = track_grid_path_distance(path, start);
    const double gate_distance = t->gate_count > 0 ? track_grid_path_distance(path, t->gates[0].position) : 0;
    track_grid_slot made[TRACK_GRID_CARS_MAX];
    auto done = [&](track_grid_kind k) {
        std::memcpy(slots, made, (size_t)count * sizeof(track_grid_slot));
        if (kind) *kind = k;
        return count;
    };
    // Behind the start along the path only: ahead of it the cars would stand past the line
    // the modder drew.
    if (on_path)
        for (int columns : {2, 1}) {
            const formation m{start, frame, axes_of(frame), path, s0, gate_distance, columns, true};
            if (pass(t, m, -1, cars, order, count, width, length, made)) return done(TRACK_GRID_ALONG_PATH);
        }
    formation row = on_start_axis(start, frame, (int)count);
    row.start_distance = s0;
    row.seated = on_path;
    for (int step : {1, -1})
        if (pass(t, row, step, cars, order, count, width, length, made)) return done(TRACK_GRID_AT_START);
    return 0;
}
