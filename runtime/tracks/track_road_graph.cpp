/*
 * Turns the road triangles of a track into a graph and finds drivable lines over it. Faces become
 * nodes, linked where two of them share a welded edge without folding back; anchors place a start,
 * car or gate on the nearest fitting face, a shortest-path search joins two anchors, and the faces
 * it crosses are pulled into a short chain of points checked against the barriers. One entry point
 * joins such legs through the gates in order and stores the result as the track's path; another
 * plans from a car to a single gate. Building the graph comes first, and the searches share its
 * work arrays, so a new search overwrites the last one's result. The graph keeps a pointer to the
 * track, which must stay in place and unchanged while the graph is in use.
 */
#include "runtime/tracks/track_road_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_route.h"

using namespace road_graph;

namespace {

// The weld hash fills its heads with 0xFF bytes and then compares them with this value, so it has
// to stay 0xFFFFFFFF.
constexpr uint32_t NONE = TRACK_NAVIGATION_NONE;
// Keeps twice a coordinate, at most 2e9, well inside the 64-bit cell numbers used for welding.
constexpr double COORDINATE_MAX = 1e9;
// The per-gate check and the final check in order use the same margin, so both judge a crossing
// alike.
constexpr float GATE_MARGIN = 1.0f;
// A pass visits the inner portals once. A step keeps two thirds of the range, so 16 steps leave
// about 0.0015 of the edge's length.
constexpr int RELAX_PASSES = 16, RELAX_STEPS = 16;
constexpr double PLANAR = 0.05; // straightening: faces and crossings within this of the chord

bool road(const glb_triangle& t) { return (t.collision & GLB_COLLISION_ROAD) != 0; }

int barrier_filter(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_BARRIER) != 0; }

void copy3(float out[3], const float in[3]) { std::memcpy(out, in, sizeof(float[3])); }
void corner(const glb_triangle& t, int k, float out[3]) {
    out[0] = t.c[k].x;
    out[1] = t.c[k].y;
    out[2] = t.c[k].z;
}
double dot3(const float a[3], const float b[3]) {
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}
// (a - b) . c
double dot_diff(const float a[3], const float b[3], const float c[3]) {
    return ((double)a[0] - b[0]) * c[0] + ((double)a[1] - b[1]) * c[1] + ((double)a[2] - b[2]) * c[2];
}
double dist3(const float a[3], const float b[3]) {
    const double x = (double)a[0] - b[0], y = (double)a[1] - b[1], z = (double)a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}
void cross3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// A NaN fails both comparisons and comes back unchanged.
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// along + scale * axis
void offset(const float along[3], const float axis[3], float scale, float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = along[k] + axis[k] * scale;
}

void say(char* message, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Longer text is cut to fit and still ends in a zero. The buffer must hold at least one byte,
// which the public entry points check before any work.
void say(char* message, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

// One clear sweep against the barriers.
bool clear(const glb_track* track, const float from[3], const float to[3]) {
    // The sweep wants somewhere to put its hit, but only whether there was one matters here.
    track_hit hit;
    return !track_collision_sweep_sphere(track, from, to, TRACK_NAVIGATION_SWEEP_RADIUS, barrier_filter, nullptr,
                                         &hit);
}
// The sweep from a to b lifted along n.
bool clear_lifted(const glb_track* track, const float a[3], const float b[3], const float n[3]) {
    // Both ends are raised by the same amount, so the sphere travels parallel to the segment and
    // above the face instead of in its surface.
    float p[3], q[3];
    offset(a, n, TRACK_NAVIGATION_SWEEP_LIFT, p);
    offset(b, n, TRACK_NAVIGATION_SWEEP_LIFT, q);
    return clear(track, p, q);
}

// Corner welding: vertices in a hash over half-unit cells.
struct weld_vertex {
    float x, y, z;
    // Index of the next vertex in the same hash bucket; NONE ends the list.
    uint32_t next;
};
// side: +1 or -1, the way the face's own winding runs along the edge (from its low vertex to
// its high one, or back) times -1 where the face's node took the other side of the triangle.
struct edge_record {
    // The ends are stored in ascending order, so both faces of an edge get the same key. The slot
    // k stands for the edge from corner k to corner (k + 1) % 3, the index that neighbours[] uses
    // as well.
    uint32_t low, high, node, slot;
    int32_t side;
};

// Rounds down rather than toward zero, so the cells beside the origin are no wider than the
// others: 0.7 falls in cell 1 and -0.2 in cell -1.
int64_t cell_of(float v) { return (int64_t)std::floor(2.0 * (double)v); }

// The mask must be a power of two minus one. Folding the upper half into the lower lets the high
// bits of the products count too. Different cells can land in one bucket, which the caller has to
// sort out.
uint32_t cell_hash(int64_t cx, int64_t cy, int64_t cz, uint32_t mask) {
    const uint64_t h = (uint64_t)cx * 0x9E3779B185EBCA87ull ^ (uint64_t)cy * 0xC2B2AE3D27D4EB4Full ^
                       (uint64_t)cz * 0x165667B19E3779F9ull;
    return ((uint32_t)h ^ (uint32_t)(h >> 32)) & mask;
}

// Borrows its arrays from graph_build, which allocates and frees them; there must be room for
// three vertices per face, the case in which nothing welds.
struct welder {
    weld_vertex* vertices;
    uint32_t count;
    uint32_t* heads;
    uint32_t mask;

    // Returns the index of a stored vertex within the weld distance, or stores the corner as a new
    // one. A close vertex may lie just across a cell border, so the 27 cells around the corner are
    // searched; that suffices while the weld distance is no more than half a unit. The first match
    // wins, not the nearest, and a stored vertex keeps the coordinates of the corner that created
    // it.
    uint32_t weld(const glb_corner& c) {
        const int64_t cx = cell_of(c.x), cy = cell_of(c.y), cz = cell_of(c.z);
        for (int64_t x = cx - 1; x <= cx + 1; x++)
            for (int64_t y = cy - 1; y <= cy + 1; y++)
                for (int64_t z = cz - 1; z <= cz + 1; z++)
                    for (uint32_t v = heads[cell_hash(x, y, z, mask)]; v != NONE; v = vertices[v].next) {
                        const weld_vertex& w = vertices[v];
                        // A bucket can mix several cells, so vertices that belong to another cell
                        // are passed over here.
                        if (cell_of(w.x) != x || cell_of(w.y) != y || cell_of(w.z) != z) continue;
                        const double dx = (double)w.x - c.x, dy = (double)w.y - c.y, dz = (double)w.z - c.z;
                        if (dx * dx + dy * dy + dz * dz <= (double)TRACK_NAVIGATION_WELD * TRACK_NAVIGATION_WELD)
                            return v;
                    }
        const uint32_t h = cell_hash(cx, cy, cz, mask);
        vertices[count] = {c.x, c.y, c.z, heads[h]};
        heads[h] = count;
        return count++;
    }
};

// Orders by the welded ends alone, which is enough to bring the records of one edge together;
// their order within the group is unspecified.
bool edgecmp(const edge_record& a, const edge_record& b) {
    return a.low != b.low ? a.low < b.low : a.high < b.high;
}

// Releases what the graph owns, not the structure itself nor the track. Clearing it makes a second
// call harmless, and lets the failure paths of graph_build call it with some arrays still null.
void free_arrays(track_navigation* n) {
    std::free(n->nodes);
    std::free(n->cost);
    std::free(n->previous);
    std::free(n->heap);
    std::free(n->heap_position);
    std::free(n->route);
    std::memset(n, 0, sizeof *n);
}

bool coordinates_sound(const glb_triangle& t) {
    for (int k = 0; k < 3; k++) {
        const float v[3] = {t.c[k].x, t.c[k].y, t.c[k].z};
        for (float f : v)
            if (!std::isfinite(f) || std::fabs((double)f) > COORDINATE_MAX) return false;
    }
    return true;
}

// The heap on cost: move node v up while its parent is strictly more expensive (appended
// first when it is not in the heap).
void heap_raise(track_navigation* n, uint32_t v) {
    // The caller must have stored the node's new cost already. A position of NONE means the node
    // is not in the heap; otherwise its cost may only have gone down, since nothing here moves it
    // toward the leaves.
    uint32_t at = n->heap_position[v];
    if (at == NONE) {
        at = n->heap_size++;
        n->heap[at] = v;
        n->heap_position[v] = at;
    }
    // Dearer parents slide down into the gap, and the node is written once, where the gap stops.
    while (at > 0) {
        const uint32_t parent = (at - 1) / 2;
        const uint32_t p = n->heap[parent];
        if (!(n->cost[p] > n->cost[v])) break;
        n->heap[at] = p;
        n->heap_position[p] = at;
        at = parent;
    }
    n->heap[at] = v;
    n->heap_position[v] = at;
}

// Takes out the cheapest node; the heap must not be empty. The last entry fills the gap at the
// root and sinks until neither child is cheaper.
uint32_t heap_pop(track_navigation* n) {
    const uint32_t top = n->heap[0];
    n->heap_position[top] = NONE;
    const uint32_t last = n->heap[--n->heap_size];
    // With one entry, last is top itself; going on would put the removed node back at position 0.
    if (n->heap_size == 0) return top;
    uint32_t at = 0;
    for (;;) {
        const uint32_t l = 2 * at + 1, r = l + 1;
        if (l >= n->heap_size) break;
        uint32_t child = l;
        if (r < n->heap_size && n->cost[n->heap[r]] < n->cost[n->heap[l]]) child = r;
        if (!(n->cost[n->heap[child]] < n->cost[last])) break;
        n->heap[at] = n->heap[child];
        n->heap_position[n->heap[at]] = at;
        at = child;
    }
    n->heap[at] = last;
    n->heap_position[last] = at;
    return top;
}

// The shared edge from node u into node v: its ends, and the slot of u (-1 when not linked).
int shared_edge(const track_navigation* n, uint32_t u, uint32_t v, float a[3], float b[3]) {
    // Relies on slot k being the edge from corner k to the next corner, as graph_build numbers
    // them. The ends are left unwritten when there is no link.
    const track_navigation_node& node = n->nodes[u];
    for (int k = 0; k < 3; k++)
        if (node.neighbours[k] == v) {
            const glb_triangle& t = n->track->triangles[node.triangle];
            corner(t, k, a);
            corner(t, (k + 1) % 3, b);
            return k;
        }
    return -1;
}

void midpoint(const float a[3], const float b[3], float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = (float)(0.5 * ((double)a[k] + b[k]));
}

// |q(t) - next| + |previous - q(t)| with q(t) = a + t (b - a).
double relax_cost(const track_navigation_portal& p, double t, const float previous[3], const float next[3]) {
    // Rounded to float as the stored point will be, so the lengths compared are those of points
    // that can really be stored.
    float q[3];
    for (int k = 0; k < 3; k++) q[k] = (float)(p.a[k] + t * ((double)p.b[k] - p.a[k]));
    return dist3(q, next) + dist3(previous, q);
}

// Moves one portal's point along its edge to where the way from the previous point to the next is
// shortest. That length is convex along the edge, so comparing two inner samples tells which outer
// third to drop: the first samples lie at about 0.334 and 0.666, and if the former is shorter the
// range becomes 0.001 to 0.666. The bounds keep the point off the edge's ends. The index needs a
// portal on both sides.
void relax(track_navigation_portal* portals, uint32_t j) {
    double lo = 0.001, hi = 0.999;
    const float* previous = portals[j - 1].point;
    const float* next = portals[j + 1].point;
    for (int s = 0; s < RELAX_STEPS; s++) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (relax_cost(portals[j], m1, previous, next) < relax_cost(portals[j], m2, previous, next))
            hi = m2;
        else
            lo = m1;
    }
    const double t = (lo + hi) / 2;
    track_navigation_portal& p = portals[j];
    for (int k = 0; k < 3; k++) p.point[k] = (float)(p.a[k] + t * ((double)p.b[k] - p.a[k]));
}

// Nodes reachable from `from` over the neighbour links (a breadth-first walk in the search
// arrays): 1 when `to` is among them.
bool reachable(track_navigation* n, uint32_t from, uint32_t to) {
    // Ignores barriers and directions, which is what lets gate_failure tell a gap in the road from
    // a blocked way. It uses previous as the visited mark and heap as a plain queue, so the last
    // search's links are lost; a node is queued once, so the queue fits.
    if (from == NONE || to == NONE) return false;
    for (uint32_t i = 0; i < n->node_count; i++) n->previous[i] = NONE;
    uint32_t head = 0, tail = 0;
    n->heap[tail++] = from;
    n->previous[from] = from;
    while (head < tail) {
        const uint32_t u = n->heap[head++];
        if (u == to) return true;
        for (uint32_t v : n->nodes[u].neighbours)
            if (v != NONE && n->previous[v] == NONE) {
                n->previous[v] = u;
                n->heap[tail++] = v;
            }
    }
    return false;
}

// The gate's two anchors: behind its plane and ahead of it, each found near the plane in
// the gate's window.
bool gate_anchors(const track_navigation* n, const glb_gate& g, track_navigation_anchor* behind,
                  track_navigation_anchor* ahead) {
    // Steps off the plane by a twentieth of the width, held to 5..80: a width of 400 gives 20, a
    // width of 60 gives 5 instead of 3. The search distance grows with the taller side of the
    // window: height 50 and bottom -20 give 150.
    const float off = clampf(0.05f * g.width, 5, 80);
    const float reach = clampf(std::max(g.height, std::fabs(g.bottom)) + 100, 100, 1500);
    float p[3], q[3];
    offset(g.position, g.forward, -off, p);
    offset(g.position, g.forward, off, q);
    // Both are looked up before the result is combined, so both outputs are written even when one
    // finds no road.
    const int b = anchor(n, p, g.up, &g, -1, reach, behind);
    const int c = anchor(n, q, g.up, &g, +1, reach, ahead);
    return b && c;
}

// 1 when one of the route's segments from `first` on crosses the gate.
bool crosses(const glb_gate& g, float (*points)[3], uint32_t count, uint32_t first) {
    float fraction;
    // Written as i + 1 < count so that an empty route gives no segments instead of wrapping
    // around.
    for (uint32_t i = first; i + 1 < count; i++)
        if (track_gate_cross(&g, points[i], points[i + 1], GATE_MARGIN, &fraction)) return true;
    return false;
}

// The closest points of the line s + l d and the portal's edge a + K (b - a); on parallel
// directions l projects a and K is 0.
void line_meets_edge(const float s[3], const double d[3], const track_navigation_portal& p, double* l, double* K) {
    // The direction must not be zero, which chord makes sure of. Example: from the origin along
    // (10,0,0), with an edge from (5,-5,0) to (5,5,0), dd and ee are 100, de is 0, dw is -50 and
    // ew is 50, so l and K both come out as 0.5.
    const double e[3] = {(double)p.b[0] - p.a[0], (double)p.b[1] - p.a[1], (double)p.b[2] - p.a[2]};
    const double w[3] = {(double)s[0] - p.a[0], (double)s[1] - p.a[1], (double)s[2] - p.a[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
    const double dw = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
    const double ew = e[0] * w[0] + e[1] * w[1] + e[2] * w[2];
    const double denominator = dd * ee - de * de;
    // The denominator is dd * ee times the squared sine of the angle between the two, so the test
    // depends on the angle and not on the lengths. An edge shrunk to a point has ee = 0 and also
    // ends up here.
    if (denominator <= 1e-12 * dd * ee) {
        *l = -dw / dd;
        *K = 0;
    } else {
        *l = (de * ew - ee * dw) / denominator;
        *K = (dd * ew - de * dw) / denominator;
    }
}

// Why a gate's legs failed: the road does or does not connect the two anchors.
void gate_failure(track_navigation* n, uint32_t gate, const track_navigation_anchor& from,
                  const track_navigation_anchor& to, char* message, size_t size) {
    // Asks about the way up to the near side of the gate. When that is connected the first message
    // is given, also if it was the short leg through the gate that failed.
    if (reachable(n, from.node, to.node))
        say(message, size, "gate %u corridor rejected: direction/barrier/crossing or %u-point budget", gate + 1,
            TRACK_NAVIGATION_POINTS_MAX);
    else
        say(message, size, "disconnected ROAD from %s to gate %u (road nodes %u -> %u); no jump link inferred",
            gate == 0 ? "START" : "previous gate", gate + 1, from.node, to.node);
}

// The generation's work, on a built graph and a point array.
int generate_route(track_navigation* n, glb_track* track, const float start[3], const float direction[3],
                   float (*points)[3], uint32_t* count, char* message, size_t size) {
    const float up[3] = {0, 0, 1};
    track_navigation_anchor a;
    if (!anchor(n, start, up, nullptr, 0, TRACK_NAVIGATION_REACH, &a)) {
        say(message, size, "START has no nearby usable road (or allocation failed)");
        return 0;
    }
    // There must be at least one gate, since the last one is read as the finish;
    // track_navigation_generate checks this first.
    const uint32_t gates = track->gate_count;
    const glb_gate& finish = track->gates[gates - 1];
    // Counts as being on the line when within 1 unit of its plane, heading roughly its way, and
    // closer to its middle than half its width or 100, whichever is more: 150 for a width of 300,
    // 100 for a width of 80.
    if (track->laps > 1 && std::fabs(dot_diff(a.point, finish.position, finish.forward)) <= 1.0 &&
        dot3(direction, finish.forward) > 0.8 &&
        dist3(a.point, finish.position) < std::max(0.5 * (double)finish.width, 100.0)) {
        // A start on the finish line: the laps begin on its far side.
        float p[3];
        // The offset, window and reach are those gate_anchors uses ahead of a gate, so this is the
        // same anchor the last gate will end on, and the closing leg of the lap then has no
        // length. If no road is found there, the first anchor stays.
        offset(finish.position, finish.forward, clampf(0.05f * finish.width, 5, 80), p);
        const float reach = clampf(std::max(finish.height, std::fabs(finish.bottom)) + 100, 100, 1500);
        track_navigation_anchor beyond;
        if (anchor(n, p, finish.up, &finish, +1, reach, &beyond)) a = beyond;
    }
    // Kept apart because a moves on from gate to gate, while the closing leg has to come back
    // here.
    const track_navigation_anchor start_anchor = a;
    for (uint32_t i = 0; i < gates; i++) {
        const glb_gate& g = track->gates[i];
        track_navigation_anchor b, c;
        if (!gate_anchors(n, g, &b, &c)) {
            say(message, size, "gate %u has no road on both sides; check direction/floor", i + 1);
            return 0;
        }
        // The line leaves the last gate in the direction it was passed, or the start in its own
        // direction.
        const float* in = i == 0 ? direction : track->gates[i - 1].forward;
        bool ok = leg(n, a, b, in, g.forward, points, count);
        const uint32_t after_first = *count;
        float last[3] = {0, 0, 0};
        if (after_first) copy3(last, points[after_first - 1]);
        ok = ok && leg(n, b, c, g.forward, g.forward, points, count);
        // The second leg may only have replaced the last point (a gate on a straight), which
        // adds to the route as much as a new point does.
        const bool added = *count > after_first || (*count && std::memcmp(last, points[*count - 1], sizeof last));
        // The check begins one segment before the first leg's end, as the second leg may have
        // moved that end. If the first leg left 5 points and the second only moved point 4 past
        // the gate, the crossing is in the segment from 3 to 4, and 5 - 2 gives 3.
        ok = ok && added && crosses(g, points, *count, after_first >= 2 ? after_first - 2 : 0);
        if (!ok) {
            gate_failure(n, i, a, b, message, size);
            return 0;
        }
        // The next leg starts beyond the gate, so it does not have to cross the same plane again.
        a = c;
    }
    if (track->laps > 1 &&
        !leg(n, a, start_anchor, track->gates[gates - 1].forward, direction, points, count)) {
        say(message, size, "multi-lap road has no connected return from FINISH to START");
        return 0;
    }
    if (*count < 2) {
        say(message, size, "road route too short");
        return 0;
    }
    // A later leg can still replace the last point of an earlier one, so the finished route is
    // walked again from the beginning.
    uint32_t passed = 0;
    for (uint32_t i = 0; i + 1 < *count && passed < gates; i++) {
        // One segment may pass several gates, but not out of order: fractions 0.3 then 0.7 count
        // both, whereas 0.7 then 0.3 counts the first and leaves the second to a later segment.
        // Starting at -1 accepts a crossing at fraction 0.
        float at = -1, fraction;
        while (passed < gates && track_gate_cross(&track->gates[passed], points[i], points[i + 1], GATE_MARGIN,
                                                  &fraction) &&
               fraction >= at) {
            at = fraction;
            passed++;
        }
    }
    if (passed < gates) {
        say(message, size, "simplified route does not cross gate %u in order", passed + 1);
        return 0;
    }
    return 1;
}

} // namespace

namespace road_graph {

// The direction follows the winding: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1). Returns 0 and
// leaves the output alone for a face with next to no area or with corners that are not finite;
// graph_build drops such faces.
int nnormal(const glb_triangle* t, float out[3]) {
    const double e1[3] = {(double)t->c[1].x - t->c[0].x, (double)t->c[1].y - t->c[0].y, (double)t->c[1].z - t->c[0].z};
    const double e2[3] = {(double)t->c[2].x - t->c[0].x, (double)t->c[2].y - t->c[0].y, (double)t->c[2].z - t->c[0].z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!std::isfinite(len) || len < 1e-8) return 0;
    for (int k = 0; k < 3; k++) out[k] = (float)(n[k] / len);
    return 1;
}

// The region test over the corners, the edges and the face.
void closest(const glb_triangle* t, const float p[3], float out[3]) {
    // Works in double and rounds when the result is stored. The dot products tell which corner,
    // edge or inside region the point projects to, and the first region that fits returns.
    // Example: corners (0,0,0), (10,0,0), (0,10,0) and point (5,-3,2) give d1 = 50, d3 = -50 and
    // vc = -3000, so the first edge is taken at 50 / 100, which is (5,0,0).
    double a[3], b[3], c[3], q[3];
    for (int k = 0; k < 3; k++) q[k] = p[k];
    a[0] = t->c[0].x, a[1] = t->c[0].y, a[2] = t->c[0].z;
    b[0] = t->c[1].x, b[1] = t->c[1].y, b[2] = t->c[1].z;
    c[0] = t->c[2].x, c[1] = t->c[2].y, c[2] = t->c[2].z;
    auto d = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double ab[3], ac[3], ap[3], bp[3], cp[3];
    for (int k = 0; k < 3; k++) {
        ab[k] = b[k] - a[k];
        ac[k] = c[k] - a[k];
        ap[k] = q[k] - a[k];
        bp[k] = q[k] - b[k];
        cp[k] = q[k] - c[k];
    }
    auto put = [out](const double* base, const double* e1, double s, const double* e2, double u) {
        for (int k = 0; k < 3; k++) out[k] = (float)(base[k] + s * e1[k] + u * e2[k]);
    };
    const double zero[3] = {0, 0, 0};
    const double d1 = d(ab, ap), d2 = d(ac, ap);
    if (d1 <= 0 && d2 <= 0) return put(a, zero, 0, zero, 0);
    const double d3 = d(ab, bp), d4 = d(ac, bp);
    if (d3 >= 0 && d4 <= d3) return put(b, zero, 0, zero, 0);
    // The products vc, vb and va are the unscaled weights of corners c, b and a; one that is not
    // positive puts the point on or beyond the edge opposite that corner.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return put(a, ab, d1 / (d1 - d3), zero, 0);
    const double d5 = d(ab, cp), d6 = d(ac, cp);
    if (d6 >= 0 && d5 <= d6) return put(c, zero, 0, zero, 0);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return put(a, ac, d2 / (d2 - d6), zero, 0);
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double bc[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        return put(b, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)), zero, 0);
    }
    const double sum = va + vb + vc;
    // A face with almost no area yields its first corner instead of a division by nearly zero;
    // written negated so that a NaN sum takes this way too.
    if (!(sum > 1e-20)) return put(a, zero, 0, zero, 0);
    put(a, ab, vb / sum, ac, vc / sum);
}

// Fills n from scratch without freeing anything, so n must not own arrays on entry. On failure
// everything allocated is released, n is left zeroed and the message says why.
int graph_build(track_navigation* n, const glb_track* track, char* message, size_t size) {
    std::memset(n, 0, sizeof *n);
    n->track = track;
    uint64_t count = 0;
    float normal[3];
    // Counts with the same two tests the filling loop uses, so the node array is sized exactly and
    // the two must be changed together.
    for (uint32_t i = 0; i < track->triangle_count; i++)
        if (road(track->triangles[i]) && nnormal(&track->triangles[i], normal)) count++;
    if (count < 1 || count > TRACK_NAVIGATION_FACES_MAX) {
        say(message, size, "road face count %u outside navigation budget (1..%u)",
            (uint32_t)std::min<uint64_t>(count, 0xFFFFFFFFu), TRACK_NAVIGATION_FACES_MAX);
        free_arrays(n);
        return 0;
    }
    // A power of two, as the hash mask needs, and at least twice the face count: 5 faces give 16
    // heads and a mask of 15.
    uint32_t heads_count = 2;
    while (heads_count < 2 * count) heads_count *= 2;
    n->nodes = (track_navigation_node*)std::malloc(count * sizeof(track_navigation_node));
    auto* edges = (edge_record*)std::malloc(3 * count * sizeof(edge_record));
    welder w{(weld_vertex*)std::malloc(3 * count * sizeof(weld_vertex)), 0,
             (uint32_t*)std::malloc((size_t)heads_count * sizeof(uint32_t)), heads_count - 1};
    auto work_free = [&]() {
        std::free(edges);
        std::free(w.vertices);
        std::free(w.heads);
    };
    if (!n->nodes || !edges || !w.vertices || !w.heads) {
        work_free();
        free_arrays(n);
        say(message, size, "not enough memory for road graph");
        return 0;
    }
    std::memset(w.heads, 0xFF, (size_t)heads_count * sizeof(uint32_t));
    uint32_t at = 0;
    for (uint32_t i = 0; i < track->triangle_count; i++) {
        const glb_triangle& t = track->triangles[i];
        if (!road(t) || !nnormal(&t, normal)) continue;
        // Faces with NaN or infinite corners have already dropped out through nnormal, so what
        // fails here is finite but too large. It rejects the whole graph, not just the face.
        if (!coordinates_sound(t)) {
            work_free();
            free_arrays(n);
            say(message, size, "invalid road coordinate");
            return 0;
        }
        track_navigation_node& node = n->nodes[at];
        node.triangle = i;
        node.neighbours[0] = node.neighbours[1] = node.neighbours[2] = NONE;
        // The wheels, the grid and the AI path's probes find a road triangle from either side,
        // however its corners wind: its node takes the side that faces up, so a road exported
        // with its faces wound the other way is routed alike.
        const int32_t turned = normal[2] < 0 ? -1 : 1;
        for (float& c : normal) c *= (float)turned;
        copy3(node.normal, normal);
        const double sum[3] = {(double)t.c[0].x + t.c[1].x + t.c[2].x, (double)t.c[0].y + t.c[1].y + t.c[2].y,
                               (double)t.c[0].z + t.c[1].z + t.c[2].z};
        for (int k = 0; k < 3; k++) node.centroid[k] = (float)(sum[k] / 3.0);
        const uint32_t a = w.weld(t.c[0]), b = w.weld(t.c[1]), c = w.weld(t.c[2]);
        auto side = [turned](uint32_t from, uint32_t to) { return (from < to ? 1 : -1) * turned; };
        // The three edges go in slot order, corner 0 to 1, 1 to 2, and 2 back to 0; shared_edge
        // later finds the corners again from the slot alone.
        edges[3 * at + 0] = {std::min(a, b), std::max(a, b), at, 0, side(a, b)};
        edges[3 * at + 1] = {std::min(b, c), std::max(b, c), at, 1, side(b, c)};
        edges[3 * at + 2] = {std::min(a, c), std::max(a, c), at, 2, side(c, a)};
        at++;
    }
    n->node_count = at;
    const uint64_t edge_count = 3 * (uint64_t)at;
    std::sort(edges, edges + edge_count, edgecmp);
    for (uint64_t i = 0; i < edge_count;) {
        uint64_t j = i + 1;
        while (j < edge_count && edges[j].low == edges[i].low && edges[j].high == edges[i].high) j++;
        // Links need exactly two faces. A lone edge is the road's border, and an edge shared by
        // three or more faces gets no link at all. Edges welded to a point, and two edges of the
        // same face, are passed over too.
        if (j - i == 2 && edges[i].low != edges[i].high && edges[i].node != edges[i + 1].node) {
            track_navigation_node& p = n->nodes[edges[i].node];
            track_navigation_node& q = n->nodes[edges[i + 1].node];
            // The fold between the two faces as their own windings make it: two faces wound
            // alike run along their shared edge in opposite ways, so a face folded back over
            // its neighbour never links, however the nodes' normals were turned up.
            const double fold = -(double)(edges[i].side * edges[i + 1].side) * dot3(p.normal, q.normal);
            if (fold > TRACK_NAVIGATION_FOLD) {
                p.neighbours[edges[i].slot] = edges[i + 1].node;
                q.neighbours[edges[i + 1].slot] = edges[i].node;
            }
        }
        i = j;
    }
    work_free();
    // One entry per node is enough: heap_position keeps a node from entering the heap twice, and
    // the route is cut off at the node count.
    n->cost = (double*)std::malloc((size_t)at * sizeof(double));
    n->previous = (uint32_t*)std::malloc((size_t)at * sizeof(uint32_t));
    n->heap = (uint32_t*)std::malloc((size_t)at * sizeof(uint32_t));
    n->heap_position = (uint32_t*)std::malloc((size_t)at * sizeof(uint32_t));
    n->route = (uint32_t*)std::malloc((size_t)at * sizeof(uint32_t));
    if (!n->cost || !n->previous || !n->heap || !n->heap_position || !n->route) {
        free_arrays(n);
        say(message, size, "not enough memory for route search");
        return 0;
    }
    return 1;
}

// Looks through every node for the face point nearest to p, within max_distance. Faces tilted more
// than about 75 degrees from up are left out. With a gate, the point must also lie in its window
// and on the asked side. Returns 0 with node NONE and a zero point when nothing fits; on equal
// distances the lower node number wins.
int anchor(const track_navigation* n, const float p[3], const float up[3], const glb_gate* gate, int side,
           float max_distance, track_navigation_anchor* out) {
    out->node = NONE;
    out->point[0] = out->point[1] = out->point[2] = 0;
    float lateral[3];
    if (gate) cross3(gate->forward, gate->up, lateral);
    double best = std::numeric_limits<double>::infinity();
    for (uint32_t i = 0; i < n->node_count; i++) {
        const track_navigation_node& node = n->nodes[i];
        if (!(dot3(node.normal, up) >= 0.25)) continue;
        float q[3];
        closest(&n->track->triangles[node.triangle], p, q);
        if (gate) {
            const double t = dot_diff(q, gate->position, gate->forward);
            // A band of 0.05 on either side of the plane belongs to neither, so the two anchors of
            // a gate lie clearly apart and the line between them has to cross.
            if ((side < 0 && !(t < -0.05)) || (side > 0 && !(t > 0.05))) continue;
            if (!(std::fabs(dot_diff(q, gate->position, lateral)) <= 0.5 * (double)gate->width)) continue;
            const double h = dot_diff(q, gate->position, gate->up);
            // Allows 5 units below the gate's bottom but nothing above its height: bottom -20 and
            // height 50 accept -25 to 50.
            if (!(h >= (double)gate->bottom - 5 && h <= (double)gate->height)) continue;
        }
        const double d = dist3(q, p);
        if (d < best && d <= (double)max_distance) {
            best = d;
            out->node = i;
            copy3(out->point, q);
        }
    }
    return out->node != NONE;
}

// Dijkstra's search from face to face, its steps going from centre to edge midpoint to centre.
// Returns the length of the node list left in n->route, or 0 without a way. Either direction may
// be null to lift its restriction. A goal node of NONE floods what can be reached and also returns
// 0, but leaves the costs for track_navigation_plan.
uint32_t search(track_navigation* n, const track_navigation_anchor& from, const track_navigation_anchor& to,
                const float from_direction[3], const float to_direction[3]) {
    for (uint32_t i = 0; i < n->node_count; i++) {
        n->cost[i] = std::numeric_limits<double>::infinity();
        n->previous[i] = n->heap_position[i] = NONE;
    }
    n->heap_size = 0;
    if (from.node >= n->node_count || (to.node != NONE && to.node >= n->node_count)) return 0;
    // Within a single face no edge is crossed, so the direction rules of the loop below would not
    // apply; a goal more than half a unit backwards is refused here.
    if (from.node == to.node) {
        const float d[3] = {to.point[0] - from.point[0], to.point[1] - from.point[1], to.point[2] - from.point[2]};
        if ((from_direction && dot3(from_direction, d) < -0.5) || (to_direction && dot3(to_direction, d) < -0.5))
            return 0;
    }
    n->cost[from.node] = 0;
    heap_raise(n, from.node);
    while (n->heap_size > 0) {
        const uint32_t u = heap_pop(n);
        // The goal's cost is final once it leaves the heap, as no step has a negative length.
        if (u == to.node) break;
        const track_navigation_node& nu = n->nodes[u];
        // The first and last faces use the anchors' own points instead of the centres, so the cost
        // matches where the leg really begins and ends.
        const float* P = u == from.node ? from.point : nu.centroid;
        for (int k = 0; k < 3; k++) {
            const uint32_t v = nu.neighbours[k];
            if (v == NONE) continue;
            const glb_triangle& t = n->track->triangles[nu.triangle];
            float a[3], b[3], m[3];
            corner(t, k, a);
            corner(t, (k + 1) % 3, b);
            midpoint(a, b, m);
            const float* T = v == to.node ? to.point : n->nodes[v].centroid;
            // No start backwards and no arrival from beyond the goal. An edge counts as behind
            // only when both its ends are: the console routine took the edge's midpoint, which
            // on a start or goal lying on a face border (a corner or an edge, as on a road of
            // whole-numbered squares) can be behind while the edge reaches forwards, leaving a
            // connected road with no route at all.
            if (u == from.node && from_direction && dot_diff(a, from.point, from_direction) < -0.5 &&
                dot_diff(b, from.point, from_direction) < -0.5)
                continue;
            if (v == to.node && to_direction && dot_diff(to.point, a, to_direction) < -0.5 &&
                dot_diff(to.point, b, to_direction) < -0.5)
                continue;
            const double cost = n->cost[u] + dist3(m, P) + dist3(T, m);
            if (!(cost < n->cost[v])) continue;
            // Sweeps are made just for steps that would improve the cost. The two halves lie on
            // different faces, so each is lifted along its own normal.
            if (!clear_lifted(n->track, P, m, nu.normal) || !clear_lifted(n->track, m, T, n->nodes[v].normal))
                continue;
            n->cost[v] = cost;
            n->previous[v] = u;
            heap_raise(n, v);
        }
    }
    if (to.node == NONE || !std::isfinite(n->cost[to.node])) return 0;
    uint32_t length = 0;
    for (uint32_t v = to.node;; v = n->previous[v]) {
        // Keeps the walk back within the route array even if the links formed a loop.
        if (length >= n->node_count) return 0;
        n->route[length++] = v;
        if (v == from.node) break;
        if (n->previous[v] == NONE) return 0;
    }
    std::reverse(n->route, n->route + length);
    return length;
}

// Adds a point while keeping the route sparse; returns 0 just when a new point is needed and the
// array is full. A point within 0.01 of the last is dropped, so consecutive legs can both give
// their common anchor.
int append(float (*points)[3], uint32_t* count, const float p[3]) {
    const uint32_t c = *count;
    if (c > 0 && dist3(points[c - 1], p) <= 0.01) return 1;
    if (c >= 2) {
        const float* a = points[c - 2];
        const float* m = points[c - 1];
        const double d[3] = {(double)p[0] - a[0], (double)p[1] - a[1], (double)p[2] - a[2]};
        const double e[3] = {(double)m[0] - a[0], (double)m[1] - a[1], (double)m[2] - a[2]};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (dd > 0) {
            const double t = (d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) / dd;
            double r2 = 0;
            for (int k = 0; k < 3; k++) {
                const double x = e[k] - t * d[k];
                r2 += x * x;
            }
            // The last point lies between its neighbours and within 0.001 of their line, so it is
            // moved to the new end: (0,0,0), (5,0,0) followed by (10,0,0) gives t = 0.5 and stays
            // at two points. Where the route doubles back, t falls outside 0..1 and the turning
            // point is kept.
            if (t > 0 && t < 1 && r2 < 1e-6) {
                copy3(points[c - 1], p);
                return 1;
            }
        }
    }
    if (c >= TRACK_NAVIGATION_POINTS_MAX) return 0;
    copy3(points[c], p);
    *count = c + 1;
    return 1;
}

// Tries to replace the bends between portals i and j by one straight line. Nothing is changed
// unless the whole line passes; then the inner portals' points are moved onto it and 1 is
// returned.
int chord(const track_navigation* n, track_navigation_portal* portals, uint32_t i, uint32_t j) {
    const float* s = portals[i].point;
    const double d[3] = {(double)portals[j].point[0] - s[0], (double)portals[j].point[1] - s[1],
                         (double)portals[j].point[2] - s[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Two ends in the same place give no direction, and line_meets_edge would divide by zero.
    if (dd < 1e-12) return 0;
    // Face route[r] lies between portals r and r + 1. Its plane must pass within the tolerance of
    // the line's start, and the line may not climb out of it by more than that over its full
    // length.
    for (uint32_t r = i; r < j; r++) {
        const track_navigation_node& node = n->nodes[n->route[r]];
        if (!(std::fabs(dot_diff(s, node.centroid, node.normal)) <= PLANAR)) return 0;
        const double nd = node.normal[0] * d[0] + node.normal[1] * d[1] + node.normal[2] * d[2];
        if (!(std::fabs(nd) <= PLANAR)) return 0;
    }
    // The line's parameters at the inner portals, checked in order, then applied.
    double previous = 0;
    for (uint32_t k = i + 1; k < j; k++) {
        const track_navigation_portal& p = portals[k];
        double l, K;
        line_meets_edge(s, d, p, &l, &K);
        // The crossings must come in travel order and lie on the edges themselves, with a little
        // slack for rounding; otherwise the line would leave the road between the two portals.
        if (!(l >= previous - 1e-6 && l <= 1.000001) || !(K >= -1e-6 && K <= 1.000001)) return 0;
        double gap2 = 0;
        // In space the two closest points need not touch, so the line could still pass above or
        // below the edge.
        for (int c = 0; c < 3; c++) {
            const double x = (s[c] + l * d[c]) - (p.a[c] + K * ((double)p.b[c] - p.a[c]));
            gap2 += x * x;
        }
        if (!(gap2 <= PLANAR * PLANAR)) return 0;
        previous = l;
    }
    for (uint32_t k = i + 1; k < j; k++) {
        double l, K;
        line_meets_edge(s, d, portals[k], &l, &K);
        for (int c = 0; c < 3; c++) portals[k].point[c] = (float)(s[c] + l * d[c]);
    }
    return 1;
}

// Searches and then appends the leg's points to those already there. Needs k + 1 portals for k
// faces: the two anchors as edges of no length, and between them the edge shared by route[j - 1]
// and route[j]. Returns 0 when there is no way, no memory or no room; points added before the
// array filled up remain, so the caller must discard them.
int leg(track_navigation* n, const track_navigation_anchor& from, const track_navigation_anchor& to,
        const float from_direction[3], const float to_direction[3], float (*points)[3], uint32_t* count) {
    const uint32_t k = search(n, from, to, from_direction, to_direction);
    if (k == 0) return 0;
    auto* portals = (track_navigation_portal*)std::malloc(((size_t)k + 1) * sizeof(track_navigation_portal));
    if (!portals) return 0;
    copy3(portals[0].a, from.point);
    copy3(portals[0].b, from.point);
    copy3(portals[0].point, from.point);
    copy3(portals[k].a, to.point);
    copy3(portals[k].b, to.point);
    copy3(portals[k].point, to.point);
    for (uint32_t j = 1; j < k; j++) {
        shared_edge(n, n->route[j - 1], n->route[j], portals[j].a, portals[j].b);
        midpoint(portals[j].a, portals[j].b, portals[j].point);
    }
    if (k > 1)
        for (int pass = 0; pass < RELAX_PASSES; pass++) {
            // Alternating the direction carries a shift of the points both ways along the leg,
            // since a portal sees the neighbour moved just before it.
            if (pass % 2 == 0)
                for (uint32_t j = 1; j < k; j++) relax(portals, j);
            else
                for (uint32_t j = k - 1; j >= 1; j--) relax(portals, j);
        }
    // If the whole leg is not one straight, the longest straight from s is taken, then the next
    // from its end. When portals 0 to 4 line up but 0 to 5 do not, the next try starts at 4.
    if (!chord(n, portals, 0, k)) {
        uint32_t s = 0;
        while (s + 2 <= k) {
            uint32_t next = s + 1;
            for (uint32_t e = std::min(s + TRACK_NAVIGATION_SPAN_MAX, k); e >= s + 2; e--)
                if (chord(n, portals, s, e)) {
                    next = e;
                    break;
                }
            s = next;
        }
    }
    bool all_clear = true;
    // Relaxing and straightening moved the line away from the one the search had swept, so its
    // segments are swept anew.
    for (uint32_t j = 0; j < k && all_clear; j++)
        all_clear = clear_lifted(n->track, portals[j].point, portals[j + 1].point, n->nodes[n->route[j]].normal);
    int ok = 1;
    if (all_clear) {
        for (uint32_t j = 0; j <= k && ok; j++) ok = append(points, count, portals[j].point);
    } else {
        // Through the face centres instead, every step swept again.
        for (uint32_t j = 1; j < k; j++) midpoint(portals[j].a, portals[j].b, portals[j].point);
        // The sweeps are finished before the first append, so a blocked leg leaves the point array
        // as it was.
        for (uint32_t j = 0; j < k && ok; j++) {
            const track_navigation_node& node = n->nodes[n->route[j]];
            ok = clear_lifted(n->track, portals[j].point, node.centroid, node.normal) &&
                 clear_lifted(n->track, node.centroid, portals[j + 1].point, node.normal);
        }
        if (ok) {
            ok = append(points, count, from.point);
            for (uint32_t j = 0; j < k && ok; j++) {
                ok = append(points, count, n->nodes[n->route[j]].centroid);
                if (ok) ok = append(points, count, portals[j + 1].point);
            }
        }
    }
    std::free(portals);
    return ok;
}

} // namespace road_graph

// Returns a graph for repeated planning, to be released with track_navigation_close, or null with
// the reason in message. Without a message buffer it does nothing.
track_navigation* track_navigation_open(const glb_track* track, char* message, size_t size) {
    if (!message || !size) return nullptr;
    if (!track || !track->triangles || !track->triangle_count || !track->has_start || !track->gate_count) {
        say(message, size, "missing ROAD/START/checkpoints");
        return nullptr;
    }
    auto* n = (track_navigation*)std::calloc(1, sizeof(track_navigation));
    if (!n) {
        say(message, size, "navigation allocation failed");
        return nullptr;
    }
    if (!graph_build(n, track, message, size)) {
        std::free(n);
        return nullptr;
    }
    say(message, size, "%u ROAD faces; local checkpoint navigation", n->node_count);
    return n;
}

void track_navigation_close(track_navigation* n) {
    if (!n) return;
    free_arrays(n);
    std::free(n);
}

// Builds a temporary graph and replaces the track's path. Unless it returns 1, the old path and
// its count stay as they were.
int track_navigation_generate(glb_track* track, const float start[3], const float direction[3], char* message,
                              size_t size) {
    if (!message || !size) return 0;
    say(message, size, "missing road/start/checkpoints");
    if (!track || !track->triangles || !track->triangle_count || !track->has_start || track->gate_count < 1 ||
        track->gate_count > GLB_GATES_MAX || !start || !direction)
        return 0;
    track_navigation n;
    if (!graph_build(&n, track, message, size)) return 0;
    auto* points = (float(*)[3])std::malloc(TRACK_NAVIGATION_POINTS_MAX * sizeof(float[3]));
    uint32_t count = 0;
    int ok = 0;
    if (!points)
        say(message, size, "START has no nearby usable road (or allocation failed)");
    else
        ok = generate_route(&n, track, start, direction, points, &count, message, size);
    if (ok) {
        // The route becomes the track's path, in a block of its own size.
        auto* path = (float(*)[3])std::realloc(points, (size_t)count * sizeof(float[3]));
        // If shrinking fails the original block is still valid, merely larger than needed, and is
        // used as it is.
        if (path) points = path;
        std::free(track->path);
        track->path = points;
        track->path_count = count;
        // The track owns the block now; with null, the common free below leaves it alone.
        points = nullptr;
        say(message, size, "road graph %u faces, %u points, %u gates, %s", n.node_count, count, track->gate_count,
            track->laps > 1 ? "closed laps" : "point to point");
    }
    std::free(points);
    free_arrays(&n);
    return ok;
}

// Returns 2 with a line through the gate, 1 with a line over road that merely gets closer to it,
// and 0 with an empty route. It writes n's search arrays, so two plans on one graph must not
// overlap. The point array must hold TRACK_NAVIGATION_POINTS_MAX entries.
int track_navigation_plan(track_navigation* n, const float position[3], const float direction[3], const float up[3],
                          uint32_t gate, float (*points)[3], uint32_t* count, char* message, size_t size) {
    if (!message || !size || !count) return 0;
    *count = 0;
    if (!n || !n->track || !position || !direction || !up || !points || gate >= n->track->gate_count) {
        say(message, size, "invalid local request");
        return 0;
    }
    track_navigation_anchor a;
    if (!anchor(n, position, up, nullptr, 0, TRACK_NAVIGATION_REACH, &a)) {
        say(message, size, "car has no nearby road support");
        return 0;
    }
    const glb_gate& g = n->track->gates[gate];
    track_navigation_anchor b, c;
    if (gate_anchors(n, g, &b, &c) && leg(n, a, b, direction, g.forward, points, count) &&
        leg(n, b, c, g.forward, g.forward, points, count) && crosses(g, points, *count, 0)) {
        say(message, size, "gate %u: connected ROAD corridor", gate + 1);
        return 2;
    }
    // No corridor through the gate: the reachable road that gets furthest toward it.
    track_navigation_anchor toward{NONE, {g.position[0], g.position[1], g.position[2]}};
    // The goal has no node, so this floods the road from the car and the returned 0 means nothing;
    // the costs are the result. It must run after the failed legs, whose searches left other costs
    // behind.
    search(n, a, toward, direction, nullptr);
    const double own = dist3(a.point, g.position);
    track_navigation_anchor best{NONE, {0, 0, 0}};
    double best_score = std::numeric_limits<double>::infinity();
    for (uint32_t i = 0; i < n->node_count; i++) {
        const track_navigation_node& node = n->nodes[i];
        // Skips road the flood did not reach, road within 150 of travel, which would barely move
        // the car on, and faces steeper than about 49 degrees.
        if (!(std::isfinite(n->cost[i]) && n->cost[i] > 150 && node.normal[2] > 0.65f)) continue;
        float q[3];
        closest(&n->track->triangles[node.triangle], g.position, q);
        // Draws the point from the face's rim toward its centre, by at most 120 units and at most
        // 45 percent of the way: a distance of 400 gives 0.3, which is 120 units, and a distance
        // of 100 gives 0.45, which is 45.
        const float w = (float)std::min(120.0 / std::max(dist3(q, node.centroid), 1.0), 0.45);
        for (int k = 0; k < 3; k++) q[k] += w * (node.centroid[k] - q[k]);
        const double d = dist3(q, g.position);
        // The place must be more than 150 units closer to the gate than the car's own road point,
        // or it is no progress.
        if (!(d < own - 150)) continue;
        // Closeness to the gate outweighs the drive: cost 1000 at distance 300 scores 340, cost
        // 3000 at distance 200 scores 320 and wins.
        const double score = 0.04 * n->cost[i] + d;
        if (score < best_score) {
            best_score = score;
            best.node = i;
            copy3(best.point, q);
        }
    }
    if (best.node != NONE) {
        *count = 0;
        // Searches again, now to a real node, which overwrites the flood's costs. A single point
        // would give the car no segment to follow, so it does not count.
        if (leg(n, a, best, direction, nullptr, points, count) && *count > 1) {
            say(message, size, "gate %u: supported ROAD frontier; connection/jump still missing", gate + 1);
            return 1;
        }
    }
    *count = 0;
    say(message, size, "gate %u: no forward supported continuation", gate + 1);
    return 0;
}
