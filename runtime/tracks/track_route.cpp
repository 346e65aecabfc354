/*
 * Tests a move between two positions against a gate's plane and window, advances an actor's record
 * through the gates in order, and finds the direction of the nearest path segment. Each step takes
 * the stored previous position as the start of its move and then stores the new one, so successive
 * steps join end to end. The log line recomputes the same plane intersection as the test, so it
 * can also explain a refused crossing. The cached log switch is the only state kept here.
 */
#include "runtime/tracks/track_route.h"

#include <cmath>
#include <cstdio>

#include "runtime/tracks/track_state.h"

namespace {

int stats_switch = -1; // -1: not read yet

bool stats_on(void) {
    if (stats_switch < 0) stats_switch = track_stats_on();
    return stats_switch == 1;
}

bool finite3(const float p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

double along(const float p[3], const float origin[3], const float axis[3]) {
    return ((double)p[0] - origin[0]) * axis[0] + ((double)p[1] - origin[1]) * axis[1] +
           ((double)p[2] - origin[2]) * axis[2];
}

// Where a move meets the gate's plane: its side and height in the window.
struct crossing {
    double a, b;     // signed distances of from and to to the plane
    double fraction; // of the move
    double side, height;
};

// The signed distances give the fraction: a = -3 and b = 1 cross at 3 / 4 = 0.75 of the move. A
// move parallel to the plane gets 0 instead of a division by zero, and track_gate_cross then
// refuses it because b - a is too small.
crossing cross_at(const glb_gate& g, const float from[3], const float to[3]) {
    crossing c;
    c.a = along(from, g.position, g.forward);
    c.b = along(to, g.position, g.forward);
    c.fraction = c.b - c.a != 0 ? -c.a / (c.b - c.a) : 0;
    double d[3];
    for (int k = 0; k < 3; k++)
        d[k] = (double)from[k] + c.fraction * ((double)to[k] - from[k]) - g.position[k];
    const double f[3] = {g.forward[0], g.forward[1], g.forward[2]};
    const double u[3] = {g.up[0], g.up[1], g.up[2]};
    // Forward cross up, so side grows to the right: forward (0, 1, 0) and up (0, 0, 1) give (1, 0,
    // 0).
    const double lateral[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    c.side = d[0] * lateral[0] + d[1] * lateral[1] + d[2] * lateral[2];
    c.height = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    return c;
}

void diagnostic(uint32_t index, int accepted, const glb_gate& g, const crossing& c, float margin,
                const float from[3], const float to[3]) {
    const double half = 0.5 * (double)g.width;
    std::fprintf(stderr,
                 "track-diag: gate_cross index=%u accepted=%d reverse=%d outside_width=%d below=%d "
                 "above=%d side=%.2f height=%.2f half_width=%.2f max_height=%.2f min_height=%.2f "
                 "margin=%.2f from=%.2f %.2f %.2f to=%.2f %.2f %.2f\n",
                 index, accepted, c.b <= 0 ? 1 : 0, std::fabs(c.side) > half + margin ? 1 : 0,
                 c.height < (double)g.bottom - margin ? 1 : 0,
                 c.height > (double)g.height + margin ? 1 : 0, c.side, c.height, half, (double)g.height,
                 (double)g.bottom, (double)margin, from[0], from[1], from[2], to[0], to[1], to[2]);
}

} // namespace

void track_route_forget(void) { stats_switch = -1; }

int track_gate_cross(const glb_gate* g, const float from[3], const float to[3], float margin, float* fraction) {
    if (!g || !from || !to || !fraction || !std::isfinite(margin) || margin < 0) return 0;
    if (!finite3(from) || !finite3(to)) return 0;
    const crossing c = cross_at(*g, from, to);
    // A start exactly on the plane counts and an end exactly on it does not. A car that stops on
    // the plane is therefore counted once, by the move that leaves it forwards.
    if (c.a > 0) return 0; // the move starts on or behind the plane
    if (c.b <= 0 || c.b - c.a < 1e-6) return 0; // and ends strictly in front
    if (std::fabs(c.side) > 0.5 * (double)g->width + margin) return 0;
    if (c.height < (double)g->bottom - margin || c.height > (double)g->height + margin) return 0;
    *fraction = (float)c.fraction;
    return 1;
}

uint32_t track_route_step(const glb_track* t, track_route_progress* p, const float position[3], float margin) {
    if (!t || !p || !position || !finite3(position)) return 0;
    uint32_t count = 0;
    if (p->has_previous && !p->finished && p->next_gate < t->gate_count && t->gate_count <= GLB_GATES_MAX) {
        // Fractions are never negative here, so -1 lets the first gate through. After that, gates
        // crossed at 0.2 and 0.7 both count in one move, while 0.7 followed by 0.2 counts only the
        // first.
        float last = -1;
        for (;;) {
            const glb_gate& g = t->gates[p->next_gate];
            float f = 0;
            const int passed = track_gate_cross(&g, p->previous, position, margin, &f);
            if (stats_on()) {
                const crossing c = cross_at(g, p->previous, position);
                if ((c.a > 0) != (c.b > 0))
                    diagnostic(p->next_gate + 1, passed, g, c, margin, p->previous, position);
            }
            // A later gate cannot be passed earlier in the move than the one before it.
            if (!passed || f < last) break;
            p->next_gate++;
            count++;
            // With three laps, the first two finishes send next_gate back to 0. The third leaves
            // it at gate_count, which together with finished keeps later steps out of the loop.
            if (p->next_gate == t->gate_count) { // the finish: one lap at most per move
                p->laps++;
                const uint32_t laps = t->laps ? t->laps : 1;
                if (p->laps < laps)
                    p->next_gate = 0;
                else
                    p->finished = 1;
                break;
            }
            last = f;
        }
    }
    // Stored even when no gate was passed or the race is finished. A position that is not finite
    // returned earlier, so the next move still starts from the last good one.
    p->previous[0] = position[0];
    p->previous[1] = position[1];
    p->previous[2] = position[2];
    p->has_previous = 1;
    return count;
}

int track_route_direction(const glb_track* t, const float point[3], float direction[3]) {
    if (!t || !point || !direction || !t->path || t->path_count < 2 || !finite3(point)) return 0;
    double best = INFINITY;
    double chosen[3] = {0, 0, 0};
    for (uint32_t k = 0; k + 1 < t->path_count; k++) {
        const float* a = t->path[k];
        const float* b = t->path[k + 1];
        const double e[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
        const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        if (ee < 1e-8) continue;
        const double w[3] = {(double)point[0] - a[0], (double)point[1] - a[1], (double)point[2] - a[2]};
        // The projection is clamped to the segment's ends. For a segment from (0, 0, 0) to (10, 0,
        // 0) and the point (12, 3, 0), u falls from 1.2 to 1 and the squared distance is 4 + 9 =
        // 13.
        double u = (w[0] * e[0] + w[1] * e[1] + w[2] * e[2]) / ee;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        const double d[3] = {w[0] - u * e[0], w[1] - u * e[1], w[2] - u * e[2]};
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (d2 < best) { // strictly nearer: the first of equal segments
            best = d2;
            const double len = std::sqrt(ee);
            for (int i = 0; i < 3; i++) chosen[i] = e[i] / len;
        }
    }
    if (!(best < INFINITY)) return 0;
    for (int i = 0; i < 3; i++) direction[i] = (float)chosen[i];
    return 1;
}
