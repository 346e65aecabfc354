// The spatial tree (built once per load, stored flat and depth first with skip indices, so a
// walk needs neither a stack nor recursion) and the queries over it.
#include "runtime/tracks/track_collision.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/tracks/track_math.h"

// ---------------------------------------------------------------------------
// Tree build

namespace {
// nodes(m) and nodes(m + 1): the two halves of a run differ by at most one triangle, so each
// level of the recursion meets only two sizes.
struct node_pair {
    // Node counts for a run of m triangles and for one of m + 1.
    uint64_t here, above;
};
// One recursive call per level is enough, so the cost grows with the logarithm of m. For 65
// triangles the call for 32 returns 1 and 3, and the odd case gives 1 + 1 + 3 = 5: a root, a leaf
// of 32, and a split run of 33.
node_pair nodes_pair(uint64_t m) {
    if (m < TRACK_LEAF_MAX) return {1, 1};
    if (m == TRACK_LEAF_MAX) return {1, 3}; // 33 triangles: a root over 16 and 17
    const node_pair h = nodes_pair(m / 2);    // nodes(m / 2), nodes(m / 2 + 1)
    if (m % 2 == 0) return {1 + 2 * h.here, 1 + h.here + h.above};
    return {1 + h.here + h.above, 1 + 2 * h.above};
}
} // namespace

// Agrees with spatial_node only while both halve at count / 2 and share the same leaf limit;
// change them together.
uint64_t spatial_nodes(uint64_t n) { return nodes_pair(n).here; }

namespace {
float coordinate(const glb_corner& c, uint32_t axis) { return axis == 0 ? c.x : axis == 1 ? c.y : c.z; }
} // namespace

// Compares the sums of the three corners, since dividing both by 3 would not change the order.
// Equal sums are settled by index, so distinct triangles never compare equal and the build gives
// the same tree each time.
int centroid_compare(const centroid_order& order, uint32_t a, uint32_t b) {
    const glb_triangle& x = order.triangles[a];
    const glb_triangle& y = order.triangles[b];
    const uint32_t axis = order.axis;
    const float kx = ((0.0f + coordinate(x.c[0], axis)) + coordinate(x.c[1], axis)) + coordinate(x.c[2], axis);
    const float ky = ((0.0f + coordinate(y.c[0], axis)) + coordinate(y.c[1], axis)) + coordinate(y.c[2], axis);
    if (kx < ky) return -1;
    if (kx > ky) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

namespace {

struct centroid_less {
    centroid_order order;
    bool operator()(uint32_t a, uint32_t b) const { return centroid_compare(order, a, b) < 0; }
};

} // namespace

// Appends the node before its children, so a first child sits right behind its parent. The caller
// must provide enough nodes and a filled triangle_order; the run from first on is reordered in
// place.
void spatial_node(glb_track* t, uint32_t first, uint32_t count) {
    const uint32_t at = t->tree_node_count++;
    glb_tree_node& node = t->tree_nodes[at];
    node.first = first;
    node.count = count;
    // An empty run keeps these inverted bounds, which no ray or sphere can enter.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = first; i < first + count; i++) {
        const glb_triangle& tri = t->triangles[t->triangle_order[i]];
        for (const glb_corner& c : tri.c) {
            const float p[3] = {c.x, c.y, c.z};
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
    }
    for (int a = 0; a < 3; a++) {
        node.min[a] = lo[a];
        node.max[a] = hi[a];
    }
    if (count > TRACK_LEAF_MAX) {
        const float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
        // Splits along the longest side. Ties go to the earlier axis: a cube splits along x, and
        // equal y and z that are longer than x split along y.
        const uint32_t axis = ez > ex && ez > ey ? 2 : ey > ex ? 1 : 0;
        const centroid_less less = {{t->triangles, axis}};
        uint32_t* run = t->triangle_order + first;
        const uint32_t half = count / 2;
        // The order is total, so the halves are those of a full sort; a half that becomes a
        // leaf is sorted, as its triangles are tested in run order.
        std::nth_element(run, run + half, run + count, less);
        if (half <= TRACK_LEAF_MAX) std::sort(run, run + half, less);
        if (count - half <= TRACK_LEAF_MAX) std::sort(run + half, run + count, less);
        spatial_node(t, first, half);
        spatial_node(t, first + half, count - half);
    }
    // Set after the children exist, so it points just past the whole subtree. A leaf at 7 gets 8,
    // and this is how the walks tell a leaf from an inner node.
    t->tree_nodes[at].next = t->tree_node_count;
}

// ---------------------------------------------------------------------------
// Queries

using namespace track_vec;

namespace {

vec corner(const glb_corner& c) { return {c.x, c.y, c.z}; }
bool finite3(const float p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

} // namespace

// The cross product's squared length is four times the squared area: legs of 2 and 3 at a right
// angle give 36 for an area of 3. The raycast applies the same limit, while the sphere sweep has
// its own.
int track_triangle_hittable(const glb_triangle* t) {
    if (!t) return 0;
    const vec p0 = corner(t->c[0]);
    const vec n = cross(corner(t->c[1]) - p0, corner(t->c[2]) - p0);
    return dot(n, n) >= TRACK_TRIANGLE_AREA2_MIN;
}

namespace {

bool tree_usable(const glb_track* t) {
    return t && t->tree_nodes && t->tree_node_count > 0 && t->triangle_order && t->triangles;
}

// The walk's check of a node: a malformed tree or order ends the query.
bool node_sound(const glb_track* t, uint32_t i) {
    const glb_tree_node& n = t->tree_nodes[i];
    // A next greater than i makes every walk move forward and so come to an end. The count is
    // compared with what is left after first, which avoids an overflow in first + count.
    return i < n.next && n.next <= t->tree_node_count && n.first <= t->triangle_count &&
           n.count <= t->triangle_count - n.first;
}

// Slab test of a box (grown by `grow`) against origin + dir x t for t in [0, best].
bool box_hit(const glb_tree_node& n, vec o, vec d, double best, double grow) {
    double lo = 0, hi = best;
    const double op[3] = {o.x, o.y, o.z}, dp[3] = {d.x, d.y, d.z};
    for (int a = 0; a < 3; a++) {
        const double mn = (double)n.min[a] - grow, mx = (double)n.max[a] + grow;
        // The path runs along this slab, so only its start decides. For a sweep without motion
        // this holds on all three axes, and the test becomes a plain check of whether the point is
        // in the box.
        if (std::fabs(dp[a]) < 1e-20) {
            if (op[a] < mn || op[a] > mx) return false;
            continue;
        }
        double t0 = (mn - op[a]) / dp[a], t1 = (mx - op[a]) / dp[a];
        if (t0 > t1) std::swap(t0, t1);
        // Narrows the stretch of the path that lies inside all slabs so far; once it is empty, the
        // box is missed.
        if (t0 > lo) lo = t0;
        if (t1 < hi) hi = t1;
        if (lo > hi) return false;
    }
    return true;
}

// The walk of the queries over the flat tree: a node whose box `reaches` answers true for is
// entered, each triangle of a leaf so reached offered to `each` in the tree's order. False
// when the tree or its order is malformed (the query then finds nothing).
template <class Reaches, class Each>
bool walk(const glb_track* t, Reaches reaches, Each each) {
    uint32_t i = 0;
    while (i < t->tree_node_count) {
        if (!node_sound(t, i)) return false;
        const glb_tree_node& n = t->tree_nodes[i];
        if (!reaches(n)) {
            // Skips the whole subtree in one step.
            i = n.next;
            continue;
        }
        // An inner node: its first child is the next entry, so going down is just a step forward.
        if (n.next != i + 1) {
            i++;
            continue;
        }
        for (uint32_t k = n.first; k < n.first + n.count; k++) {
            const uint32_t index = t->triangle_order[k];
            if (index >= t->triangle_count) return false;
            each(index);
        }
        i = n.next;
    }
    return true;
}

// Triangles with collision 0 are never hit, whatever the filter would say.
bool candidate_triangle(const glb_track* t, uint32_t index, track_triangle_filter filter, void* user) {
    const glb_triangle& tri = t->triangles[index];
    if (tri.collision == 0) return false;
    return !filter || filter(&tri, user);
}

void take(track_hit* out, const glb_track* t, uint32_t index) {
    const glb_triangle& tri = t->triangles[index];
    out->triangle = index;
    out->node = tri.node;
    out->material = tri.material;
}

} // namespace

// Intersects the ray with triangles from either side by the Möller-Trumbore method. The result is
// collected in a local record and copied out only after a complete walk, so a failure leaves out
// zeroed.
int track_collision_raycast(const glb_track* t, const float origin[3], const float direction[3],
                            float max_distance, track_triangle_filter filter, void* user, track_hit* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!t || !origin || !direction || !finite3(origin) || !finite3(direction)) return 0;
    // Written as a negation so that NaN is refused as well.
    if (!(max_distance >= 0) || !tree_usable(t)) return 0;
    vec d = of(direction);
    const double len2 = dot(d, d);
    if (!(len2 >= 1e-30)) return 0;
    // With a unit direction the ray parameter is the distance itself.
    d = d * (1.0 / std::sqrt(len2));
    const vec o = of(origin);
    double best = max_distance;
    bool found = false;
    track_hit hit;
    std::memset(&hit, 0, sizeof hit);
    const bool sound = walk(
        t, [&](const glb_tree_node& n) { return box_hit(n, o, d, best, 0); },
        [&](uint32_t index) {
            if (!candidate_triangle(t, index, filter, user)) return;
            const glb_triangle& tri = t->triangles[index];
            const vec p0 = corner(tri.c[0]), e1 = corner(tri.c[1]) - p0, e2 = corner(tri.c[2]) - p0;
            const vec nrm = cross(e1, e2);
            const double nn = dot(nrm, nrm);
            if (nn < TRACK_TRIANGLE_AREA2_MIN) return;
            const vec p = cross(d, e2);
            const double det = dot(e1, p);
            // For a unit direction, |det| over the normal's length is the cosine between ray and
            // normal, so this drops rays practically parallel to the triangle at any triangle
            // size.
            if (std::fabs(det) < 1e-12 * std::sqrt(nn)) return;
            const vec s = o - p0;
            const double u = dot(s, p) / det;
            // The small tolerance keeps a ray aimed at an edge shared by two triangles from
            // slipping between them.
            if (u < -1e-9 || u > 1.000000001) return;
            const vec q = cross(s, e1);
            const double v = dot(d, q) / det;
            if (v < -1e-9 || u + v > 1.000000001) return;
            const double tt = dot(e2, q) / det;
            if (tt < 0 || tt > best) return;
            // Makes the answer independent of the order in which the tree offers triangles.
            if (found && tt == best && hit.triangle < index) return; // equal distance: the lower index
            vec normal = nrm * (1.0 / std::sqrt(nn));
            if (dot(d, normal) > 0) normal = normal * -1.0; // towards the ray's origin
            hit.distance = (float)tt;
            hit.depth = 0;
            put(hit.point, o + d * tt);
            put(hit.normal, normal);
            // Weights of corners 0, 1 and 2 at the hit point; they add up to 1 apart from
            // rounding.
            hit.weights[0] = (float)(1 - u - v);
            hit.weights[1] = (float)u;
            hit.weights[2] = (float)v;
            take(&hit, t, index);
            best = tt;
            found = true;
        });
    if (!sound) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    if (found) *out = hit;
    return found ? 1 : 0;
}

int track_collision_segment(const glb_track* t, const float from[3], const float to[3], track_hit* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!from || !to) return 0;
    const double d[3] = {(double)to[0] - from[0], (double)to[1] - from[1], (double)to[2] - from[2]};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The bound is the largest float. A squared length within it keeps the components below about
    // 1.8e19, so the casts to float stay finite. Equal end points pass here, but the raycast
    // refuses their zero direction.
    if (!std::isfinite(len2) || len2 > 3.4028234663852886e38) return 0;
    const float dir[3] = {(float)d[0], (float)d[1], (float)d[2]};
    return track_collision_raycast(t, from, dir, (float)std::sqrt(len2), nullptr, nullptr, out);
}

namespace {

// One sweep's state while its candidates are offered.
struct sweep {
    const glb_track* track;
    vec s, v;   // start and motion
    double r;   // radius
    double speed; // |v|
    // Earliest hit so far as a fraction of the motion, starting at 1. Each accepted hit lowers or
    // keeps it, which shortens the path that later boxes and triangles are tested against.
    double best;
    bool found;
    track_hit hit;
};

// Common end of the face, edge and corner tests: decides whether a contact at fraction t replaces
// the best one. The normal points from the contact point to the sphere's centre at that time.
void sphere_candidate(sweep& w, uint32_t index, vec face_normal, bool face_ok, double t, vec p,
                      const double weights[3]) {
    if (t < 0 || t > w.best) return;
    const vec c = w.s + w.v * t;
    const vec m = c - p;
    const double ml = std::sqrt(dot(m, m));
    vec normal;
    // The centre lies on the contact point and gives no direction, so the face normal is used,
    // turned against the motion.
    if (ml < 1e-12) {
        if (!face_ok) return;
        normal = dot(face_normal, w.v) > 0 ? face_normal * -1.0 : face_normal;
    } else {
        normal = m * (1.0 / ml);
    }
    double depth = 0;
    // The sphere already touches at the start. Motion away from the contact is let through,
    // otherwise an overlapping body could not leave. A sphere of radius 6 with its centre 5.5 from
    // the point has depth 0.5.
    if (t == 0) {
        const double a = dot(normal, w.v);
        if (a > 1e-9) return; // moving away from the contact
        depth = std::max(w.r - ml, 0.0);
        // Without inward motion, a real overlap still counts. Sweeps with equal start and end rely
        // on this to report overlaps.
        if (a >= -1e-9 && depth < 1e-5) return; // resting, neither pressing in nor penetrating
    }
    // At equal times the deeper contact wins, and at equal depth the lower triangle index, so the
    // tree's order does not matter.
    if (w.found && t == w.best) {
        const double old = w.hit.depth;
        if (old > depth + 1e-6) return;
        if (std::fabs(old - depth) <= 1e-6 && w.hit.triangle < index) return;
    }
    w.best = t;
    w.found = true;
    w.hit.distance = (float)(w.speed * t);
    w.hit.depth = (float)depth;
    put(w.hit.point, p);
    put(w.hit.normal, normal);
    for (int k = 0; k < 3; k++) w.hit.weights[k] = (float)weights[k];
    take(&w.hit, w.track, index);
}

// The face test of a plane point: its barycentric weights, and whether it is inside.
void face_point(sweep& w, uint32_t index, vec n, const vec c[3], double t, vec p) {
    const vec e1 = c[1] - c[0], e2 = c[2] - c[0];
    const double d00 = dot(e1, e1), d01 = dot(e1, e2), d11 = dot(e2, e2);
    const double den = d00 * d11 - d01 * d01;
    if (den < 1e-20) return;
    const vec q = p - c[0];
    // Note the pairing: d20 goes with e2 and d21 with e1. For corners (0,0), (4,0), (0,4) and
    // point (1,2) they are 8 and 4, which gives w2 = 0.5, w1 = 0.25 and 0.25 left for the first
    // corner.
    const double d20 = dot(q, e2), d21 = dot(q, e1);
    const double w2 = (d00 * d20 - d01 * d21) / den;
    const double w1 = (d11 * d21 - d01 * d20) / den;
    if (w1 < -1e-8 || w2 < -1e-8 || w1 + w2 > 1.00000001) return;
    const double weights[3] = {1 - w1 - w2, w1, w2};
    sphere_candidate(w, index, n, true, t, p, weights);
}

// The earliest time (>= 0) at which a point moving as S + V t comes within r of the line
// part described by offset p (perpendicular) and g = |p|^2 - r^2; -1 for none.
double approach(double g, vec wv, vec p) {
    // Already within the radius: time 0, and sphere_candidate decides whether it counts as a hit.
    if (g <= 0) return 0;
    const double h = dot(wv, wv), f = dot(wv, p);
    // No movement relative to the line or point, or movement away from it, cannot bring the sphere
    // into contact.
    if (h < 1e-24 || f >= 0) return -1;
    const double disc = f * f - g * h;
    if (disc < 0) return -1;
    // The smaller root is the moment of entry. With p = (10, 0, 0), motion (-20, 0, 0) and radius
    // 6, g is 64, h 400 and f -200, so t = (200 - 120) / 400 = 0.2, where the distance is 6.
    return (-f - std::sqrt(disc)) / h;
}

// Every contact point lies in the triangle and within the radius of the centre's path up to
// the best time so far: a triangle whose box misses the path's box grown by the radius (and
// a margin for the tests' tolerances) cannot give a candidate, and is passed over before any
// of them. This changes no result, only the work.
bool out_of_reach(const sweep& w, const vec c[3]) {
    const vec end = w.s + w.v * w.best;
    const double s[3] = {w.s.x, w.s.y, w.s.z}, e[3] = {end.x, end.y, end.z};
    const double p[3][3] = {{c[0].x, c[0].y, c[0].z}, {c[1].x, c[1].y, c[1].z}, {c[2].x, c[2].y, c[2].z}};
    double lo[3], hi[3], extent = 0;
    for (int a = 0; a < 3; a++) {
        lo[a] = std::min(p[0][a], std::min(p[1][a], p[2][a]));
        hi[a] = std::max(p[0][a], std::max(p[1][a], p[2][a]));
        extent = std::max(extent, hi[a] - lo[a]);
    }
    // The margin grows with radius and triangle size because the inside tests' tolerances are
    // relative to the triangle.
    const double reach = w.r + 1e-6 * (w.r + extent) + 1e-3;
    for (int a = 0; a < 3; a++) {
        if (hi[a] < std::min(s[a], e[a]) - reach) return true;
        if (lo[a] > std::max(s[a], e[a]) + reach) return true;
    }
    return false;
}

// Tests the face, then the three edges and corners. A sphere can meet a triangle at its rim while
// missing the face, so all three kinds are needed; sphere_candidate keeps the earliest.
void sweep_triangle(sweep& w, uint32_t index) {
    const glb_triangle& tri = w.track->triangles[index];
    const vec c[3] = {corner(tri.c[0]), corner(tri.c[1]), corner(tri.c[2])};
    if (out_of_reach(w, c)) return;
    vec n = cross(c[1] - c[0], c[2] - c[0]);
    const double nl = std::sqrt(dot(n, n));
    // A triangle with practically no area is dropped whole, its edges and corners included.
    if (nl < 1e-12) return;
    n = n * (1.0 / nl);
    // Signed distance of the start from the plane, and its change over the full motion.
    const double d0 = dot(w.s - c[0], n), dn = dot(w.v, n);
    const bool touching = std::fabs(d0) <= w.r;
    if (touching || std::fabs(dn) > 1e-20) {
        // The face, from each side of its plane.
        for (int side = 0; side < 2; side++) {
            const double sign = side == 0 ? 1.0 : -1.0;
            if (touching) {
                // The sphere already cuts the plane, so the contact is at time 0, at the centre's
                // projection onto the plane.
                if (w.best >= 0) face_point(w, index, n, c, 0, w.s - n * d0);
            } else {
                // Time at which the centre is one radius from the plane on the given side. With d0
                // = 10, dn = -20 and radius 6 the two passes give 0.8 and 0.2, and the second,
                // earlier one prevails if both points are inside the triangle.
                const double t = (-sign * w.r - d0) / dn;
                if (t >= 0 && t <= w.best) face_point(w, index, n, c, t, w.s + w.v * t + n * (sign * w.r));
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        const vec a = c[k], b = c[(k + 1) % 3];
        const vec e = b - a;
        const double ee = dot(e, e);
        if (ee > 1e-20) {
            const vec av = w.s - a;
            const double along = dot(e, av) / ee;
            // Taking out the parts along the edge, here and in the motion, leaves a point
            // approaching a line in the plane across it, which approach can solve.
            const vec p = av - e * along;
            const double g = dot(p, p) - w.r * w.r;
            const double m = dot(w.v, e) / ee;
            const double t = approach(g, w.v - e * m, p);
            if (t >= 0 && t <= w.best) {
                // Where along the edge the contact lies at time t, from 0 at corner a to 1 at b.
                // Contacts past the ends are left to the corner tests.
                const double j = m * t + along;
                if (j >= 0 && j <= 1) {
                    double weights[3] = {0, 0, 0};
                    weights[k] = 1 - j;
                    weights[(k + 1) % 3] = j;
                    sphere_candidate(w, index, n, true, t, a + e * j, weights);
                }
            }
        }
        const vec av = w.s - a;
        const double t = approach(dot(av, av) - w.r * w.r, w.v, av);
        // No comparison with best is needed, as sphere_candidate rejects later times.
        if (t >= 0) {
            double weights[3] = {0, 0, 0};
            weights[k] = 1;
            sphere_candidate(w, index, n, true, t, a, weights);
        }
    }
}

} // namespace

int track_collision_sweep_sphere(const glb_track* t, const float from[3], const float to[3], float radius,
                                 track_triangle_filter filter, void* user, track_hit* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!t || !from || !to || !finite3(from) || !finite3(to)) return 0;
    if (!std::isfinite(radius) || !(radius > 0) || !tree_usable(t)) return 0;
    sweep w;
    std::memset(&w, 0, sizeof w);
    w.track = t;
    w.s = of(from);
    w.v = of(to) - w.s;
    w.r = radius;
    w.speed = std::sqrt(dot(w.v, w.v));
    // Hits beyond the end of the motion are excluded from the start.
    w.best = 1;
    const bool sound = walk(
        t, [&](const glb_tree_node& n) { return box_hit(n, w.s, w.v, w.best, w.r); },
        [&](uint32_t index) {
            if (candidate_triangle(t, index, filter, user)) sweep_triangle(w, index);
        });
    if (!sound) return 0;
    if (w.found) *out = w.hit;
    return w.found ? 1 : 0;
}

// ---------------------------------------------------------------------------
// View selection

track_cells_result track_cells_select(track_cells_result* out, glb_track* t, const track_cells_view* view,
                                      float min_x, float min_y, float max_x, float max_y, float far) {
    track_cells_result r = {0, 0, 0};
    if (out) *out = r;
    if (!t || !view || !t->selection_bytes || !t->selection_bits || !tree_usable(t)) return r;
    // Only the bits are cleared. The bytes keep marks from earlier calls, so a byte is meaningful
    // just where its bit is set. From here on, an early return means that nothing is selected.
    std::memset(t->selection_bits, 0, (size_t)((t->triangle_count + 31) / 32) * sizeof(uint32_t));
    bool finite = std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) &&
                  std::isfinite(max_y) && std::isfinite(far);
    for (float v : view->rotation) finite = finite && std::isfinite(v);
    for (float v : view->translation) finite = finite && std::isfinite(v);
    finite = finite && std::isfinite(view->focal) && std::isfinite(view->horizontal) &&
             std::isfinite(view->centre_x) && std::isfinite(view->centre_y);
    if (!finite || !(view->focal > 0) || !(view->horizontal > 0) || !(far >= 1) || min_x > max_x ||
        min_y > max_y)
        return r;
    const float* R = view->rotation;
    const float* T = view->translation;
    uint32_t i = 0;
    while (i < t->tree_node_count) {
        // A malformed node ends the pass, but marks made so far remain and are counted in the
        // result.
        if (!node_sound(t, i)) break;
        const glb_tree_node& n = t->tree_nodes[i];
        r.visited++;
        // One bit per frustum plane: all keeps the planes that every corner is outside of, any
        // those that at least one corner is outside of.
        uint32_t all = 0x3F, any = 0;
        for (int k = 0; k < 8; k++) {
            const double p[3] = {(k & 1) ? n.max[0] : n.min[0], (k & 2) ? n.max[1] : n.min[1],
                                 (k & 4) ? n.max[2] : n.min[2]};
            double cam[3];
            for (int a = 0; a < 3; a++)
                cam[a] = (double)R[a * 3] * p[0] + (double)R[a * 3 + 1] * p[1] + (double)R[a * 3 + 2] * p[2] +
                         (double)T[a];
            const double x = cam[0], y = cam[1], z = cam[2];
            // Scaled by z instead of divided by it, so no corner causes a division by zero. With
            // focal 300, horizontal 1, centre 160, x = 10 and z = 100, X is 19000, to be compared
            // with max_x * 100.
            const double X = x * view->focal * view->horizontal + view->centre_x * z;
            const double Y = y * view->focal + view->centre_y * z;
            uint32_t code = 0;
            if (z < 1)
                code |= 1;
            else if (z > far)
                code |= 32;
            if (min_x * z > X) code |= 2;
            if (X > max_x * z) code |= 4;
            if (Y < min_y * z) code |= 8;
            if (Y > max_y * z) code |= 16;
            all &= code;
            any |= code;
        }
        // All eight corners lie outside the same plane, so the whole subtree is invisible. The
        // plane tests are linear in camera space, so this also holds for corners behind the
        // camera.
        if (all) {
            i = n.next;
            continue;
        }
        const bool leaf = n.next == i + 1;
        // The box straddles a plane, so its children are looked at separately.
        if (any && !leaf) {
            i++;
            continue;
        }
        // Mark 2 means the whole box is inside the view, mark 1 that a leaf may cross its border.
        // An inner node fully inside is marked in one go, since its run covers all triangles below
        // it.
        const uint8_t mark = any ? 1 : 2;
        for (uint32_t k = n.first; k < n.first + n.count; k++) {
            const uint32_t index = t->triangle_order[k];
            if (index >= t->triangle_count) continue;
            t->selection_bytes[index] = mark;
            t->selection_bits[index / 32] |= 1u << (index % 32);
        }
        r.accepted++;
        r.marked += n.count;
        i = n.next;
    }
    if (out) *out = r;
    return r;
}
