/*
 * Drives a car along a track's path by working out its steering, throttle, brake and turbo.
 * track_ai_build turns the path's points into running distances and a tree of boxes, and the other
 * path functions give up until it has set ready. On each step track_ai_drive finds the car on the
 * path, moves its lane towards lane_target and fills the command. track_ai_traffic then reads that
 * command and the same state, may slow the car for others and picks a new lane_target, which later
 * track_ai_drive calls follow. The progress and lap functions at the end keep the state's marks in
 * step with path_distance.
 */
#include "runtime/tracks/track_ai.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "runtime/tracks/track_math.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double SEGMENT_MIN = 1e-6;

// Clamps with a NaN going to the low end, so that no NaN reaches a control.
float clampf(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }
double clampd(double x, double lo, double hi) { return std::fmin(std::fmax(x, lo), hi); }

// A float whose magnitude bits are at most those of the largest float.
bool finite_bits(float f) {
    // The mask drops the sign, so negative infinity (0xFF800000) becomes 0x7F800000 and is
    // refused. A NaN has the same full exponent and is refused too.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return (u & 0x7FFFFFFFu) <= 0x7F7FFFFFu;
}

const float* point_of(const track_ai_path* p, uint32_t i) { return p->track->path[i]; }
uint32_t point_count(const track_ai_path* p) { return p->track->path_count; }

// Squared distance from a point to a node's box, zero inside it. No part of the path in the box
// can be nearer than this, which is what lets ai_nearest skip whole nodes.
double box_d2(const track_ai_node& n, const float p[3]) {
    double s = 0;
    for (int k = 0; k < 3; k++) {
        double g = 0;
        if (p[k] < n.min[k]) g = (double)n.min[k] - p[k];
        else if (p[k] > n.max[k]) g = (double)p[k] - n.max[k];
        s += g * g;
    }
    return s;
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dotd(const double a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float norm(const float a[3]) { return std::sqrt(dot(a, a)); }

// The matrix is stored by rows, so a column is every third entry. Columns 0, 1 and 2 of a car's
// orientation serve below as its right, forward and up axes.
void column(const float m[9], int c, float out[3]) {
    out[0] = m[c];
    out[1] = m[3 + c];
    out[2] = m[6 + c];
}

bool all_finite(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

} // namespace

int lane_road(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_ROAD) != 0; }
int lane_barrier(const glb_triangle* t, void*) { return (t->collision & GLB_COLLISION_BARRIER) != 0; }

// Counts the nodes ai_tree_build will make for n segments. It must split exactly as that function
// does (5 segments would give 2 and 3), because the array is allocated once from this count and
// never grows.
uint64_t ai_nodes(uint64_t n) {
    if (n <= TRACK_AI_LEAF_SEGMENTS) return 1;
    return 1 + ai_nodes(n / 2) + ai_nodes(n - n / 2);
}

// Clearing the whole record also clears ready, so later calls refuse the path, and a second
// release does nothing. The track is only borrowed and is not freed.
void track_ai_release(track_ai_path* path) {
    if (!path) return;
    std::free(path->distances);
    std::free(path->nodes);
    std::memset(path, 0, sizeof *path);
}

// Builds the node for points first to last, which hold the segments first to last - 1, and returns
// its index. The index is taken before the children are built, so the root is node 0, where
// ai_nearest starts.
uint32_t ai_tree_build(track_ai_path* path, uint32_t first, uint32_t last) {
    const uint32_t index = path->node_count++;
    track_ai_node& n = path->nodes[index];
    n.first = first;
    n.last = last;
    n.left = n.right = TRACK_AI_NONE;
    if (last - first <= TRACK_AI_LEAF_SEGMENTS) {
        for (int k = 0; k < 3; k++) {
            n.min[k] = std::numeric_limits<float>::infinity();
            n.max[k] = -std::numeric_limits<float>::infinity();
        }
        // The last point is included because it ends the leaf's last segment. A box round both
        // ends of a segment also holds everything between them.
        for (uint32_t i = first; i <= last; i++) {
            const float* p = point_of(path, i);
            for (int k = 0; k < 3; k++) {
                n.min[k] = std::fmin(n.min[k], p[k]);
                n.max[k] = std::fmax(n.max[k], p[k]);
            }
        }
        return index;
    }
    // Both halves share the point mid, so the segment on each side of it falls in exactly one half
    // and none is lost between them.
    const uint32_t mid = first + (last - first) / 2;
    const uint32_t left = ai_tree_build(path, first, mid);
    const uint32_t right = ai_tree_build(path, mid, last);
    // The array may not move (it was allocated whole), so the reference still holds.
    track_ai_node& m = path->nodes[index];
    m.left = left;
    m.right = right;
    for (int k = 0; k < 3; k++) {
        m.min[k] = std::fmin(path->nodes[left].min[k], path->nodes[right].min[k]);
        m.max[k] = std::fmax(path->nodes[left].max[k], path->nodes[right].max[k]);
    }
    return index;
}

// Returns 1 with a usable path, or 0 with the record cleared. The record must be zero-filled or
// hold an earlier build, since its old arrays are freed first. The track has to outlive the path,
// because its points are read in place.
int track_ai_build(track_ai_path* path, const glb_track* track) {
    if (!path) return 0;
    track_ai_release(path);
    if (!track || !track->path || track->path_count < 2) return 0;
    const uint32_t count = track->path_count;
    path->track = track;
    path->distances = (double*)std::calloc(count, sizeof(double));
    if (!path->distances) {
        track_ai_release(path);
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        const float* p = track->path[i];
        if (!finite_bits(p[0]) || !finite_bits(p[1]) || !finite_bits(p[2])) {
            track_ai_release(path);
            return 0;
        }
        if (i == 0) continue;
        const float* q = track->path[i - 1];
        const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
        // Each entry is the distance from the start to that point, so the table never decreases.
        // Repeated points give equal entries, which the searches below have to step over.
        path->distances[i] = path->distances[i - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    path->length = path->distances[count - 1];
    // The length is later a divisor and the period of a closed path, so a path that is too short
    // or not finite is refused.
    if (!std::isfinite(path->length) || path->length < 1.0) {
        track_ai_release(path);
        return 0;
    }
    const uint64_t nodes = ai_nodes(count - 1);
    path->nodes = (track_ai_node*)std::calloc(nodes, sizeof(track_ai_node));
    if (!path->nodes) {
        track_ai_release(path);
        return 0;
    }
    ai_tree_build(path, 0, count - 1);
    path->ready = 1;
    const float* a = track->path[0];
    const float* b = track->path[count - 1];
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    // A path is closed when its ends lie less than 1 unit apart. No segment is added to join them,
    // so a lap is exactly the distance to the last point.
    path->closed = norm(d) < 1.0f ? 1 : 0;
    return 1;
}

// Gives the point and unit direction at distance s. On a closed path s wraps, so -100 on a 10,000
// lap reads 9,900. On an open path s is not clamped: beyond either end the first or last segment
// is extended in a straight line, so a look-ahead past the finish still has a target.
int track_ai_sample(const track_ai_path* path, double s, float position[3], float direction[3]) {
    if (!path || !path->ready || !position || !direction || !std::isfinite(s)) return 0;
    const uint32_t count = point_count(path);
    const double* d = path->distances;
    if (path->closed) {
        s = std::fmod(s, path->length);
        if (s < 0) s += path->length;
    }
    // Finds the first point whose distance exceeds s; the segment starts one before it. With
    // distances 0, 10, 30 and s = 12 it ends at point 2, so segment 1 is used with f = (12 - 10) /
    // 20 = 0.1.
    uint32_t lo = 1, hi = count - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (d[mid] <= s) lo = mid + 1;
        else hi = mid;
    }
    uint32_t i = s < path->length ? lo - 1 : count - 2;
    while (d[i + 1] - d[i] < SEGMENT_MIN && i > 0) i--;
    // Stepping back may end at a first segment that is itself too short, and the divisions by len
    // below cannot be done on it.
    if (d[i + 1] - d[i] < SEGMENT_MIN) return 0;
    const float* a = point_of(path, i);
    const float* b = point_of(path, i + 1);
    const double len = d[i + 1] - d[i];
    const double f = (s - d[i]) / len;
    for (int k = 0; k < 3; k++) {
        const double e = (double)b[k] - a[k];
        direction[k] = (float)(e / len);
        position[k] = (float)(a[k] + e * f);
    }
    return 1;
}

// Finds the path point nearest to point among distances lo to hi, improving on the best values
// passed in. The caller sets best_d2 to infinity first. The window is in the path's own distances,
// and offset is added to the result, so one search can stand for another lap.
void ai_nearest(const track_ai_path* path, uint32_t node, const float point[3], double lo, double hi, double offset,
                double* best_d2, double* best_s, uint32_t* best_segment) {
    const track_ai_node& n = path->nodes[node];
    const double* d = path->distances;
    if (hi < d[n.first] || d[n.last] < lo) return;
    if (box_d2(n, point) > *best_d2) return;
    if (n.left != TRACK_AI_NONE) {
        // The nearer child goes first, so that best_d2 shrinks early and the other child can often
        // be skipped by its box.
        const double dl = box_d2(path->nodes[n.left], point), dr = box_d2(path->nodes[n.right], point);
        const uint32_t first = dl <= dr ? n.left : n.right, second = dl <= dr ? n.right : n.left;
        ai_nearest(path, first, point, lo, hi, offset, best_d2, best_s, best_segment);
        ai_nearest(path, second, point, lo, hi, offset, best_d2, best_s, best_segment);
        return;
    }
    for (uint32_t i = n.first; i < n.last; i++) {
        const double len = d[i + 1] - d[i];
        if (len < SEGMENT_MIN) continue;
        // Limits t to the part of the segment inside the window. For a segment from 100 to 150 and
        // lo = 120, tmin is 0.4. The nearest point is then clamped to that part, not just to the
        // segment's ends.
        const double tmin = std::fmax((lo - d[i]) / len, 0.0), tmax = std::fmin((hi - d[i]) / len, 1.0);
        if (tmin > tmax) continue;
        const float* a = point_of(path, i);
        const float* b = point_of(path, i + 1);
        double e[3], w[3];
        for (int k = 0; k < 3; k++) {
            e[k] = (double)b[k] - a[k];
            w[k] = (double)point[k] - a[k];
        }
        double t = (w[0] * e[0] + w[1] * e[1] + w[2] * e[2]) / (len * len);
        t = t < tmin ? tmin : t > tmax ? tmax : t;
        double d2 = 0;
        for (int k = 0; k < 3; k++) {
            const double g = w[k] - t * e[k];
            d2 += g * g;
        }
        const double s = d[i] + offset + len * t;
        // Between equally near points the smaller distance wins, so the result does not depend on
        // the order in which the nodes were visited.
        if (d2 < *best_d2 || (d2 == *best_d2 && s < *best_s)) {
            *best_d2 = d2;
            *best_s = s;
            *best_segment = i;
        }
    }
}

// The road's up along the path is carried from the car's (its right axis across the path)
// by keeping it square to the path's direction every TURN_STEP; where it has passed the
// horizontal the road has turned over, and only there is a loop's speed asked. A crest or a
// hill bends the same way as a loop's top but never turns the road over: it asks nothing.
namespace {
// The steps must be short: if the path turned more than a right angle within one, the squared-up
// vector would come out on the wrong side of the road.
constexpr double TURN_STEP = 50;
bool carry_up(const track_ai_path* path, double at, float up[3]) {
    float p[3], t[3];
    if (!track_ai_sample(path, at, p, t) || !all_finite(t, 3)) return false;
    const float along = dot(up, t);
    float u[3] = {up[0] - along * t[0], up[1] - along * t[1], up[2] - along * t[2]};
    const float l = norm(u);
    // Too little is left when up lies almost along the path. The caller's up is then unchanged, so
    // a failed step keeps the last good one. The negated test also catches a NaN.
    if (!(l > 1e-3f)) return false;
    for (int k = 0; k < 3; k++) up[k] = u[k] / l;
    return true;
}
} // namespace

// Returns the speed needed now to hold the road through the upside-down parts within horizon, or 0
// when there are none or the input is unusable. axis is the car's right and g the pull to
// overcome; track_ai_drive passes the car's acceleration for it.
float track_ai_loop_speed(const track_ai_path* path, double s, const float axis[3], float g, float horizon) {
    float p0[3], t[3];
    if (!path || !path->ready || !axis || !std::isfinite(g) || !(g > 0) || !std::isfinite(s)) return 0;
    if (!track_ai_sample(path, s, p0, t) || !(horizon >= 150)) return 0;
    float up[3];
    cross(axis, t, up);
    if (!(norm(up) > 0.5f)) {
        // The car lies across its path: the road's up is taken from the world's.
        up[0] = 0;
        up[1] = 0;
        up[2] = 1;
    }
    if (!carry_up(path, s, up)) return 0;
    double carried = s;
    double need_max = 0;
    for (uint32_t j = 1;; j++) {
        const double d = 150.0 * j;
        if (d > horizon) break;
        const double at = s + d;
        // The bend is measured between the directions 150 before and 150 after a sample, so an
        // open path is left once the later one would pass its end.
        if (!path->closed && at + 150 > path->length) break;
        while (carried + TURN_STEP <= at) {
            carried += TURN_STEP;
            carry_up(path, carried, up);
        }
        float p[3], t0[3], t1[3], unused[3];
        if (!track_ai_sample(path, at, p, unused) || !track_ai_sample(path, at - 150, unused, t0) ||
            !track_ai_sample(path, at + 150, unused, t1))
            continue;
        if (!all_finite(p, 3) || !all_finite(t0, 3) || !all_finite(t1, 3)) continue;
        if (!(up[2] < 0)) continue; // the road has not turned over here
        float n[3];
        cross(t0, t1, n);
        const float nl = norm(n);
        // The turn must be measurable and mostly about the car's right axis, as in a loop; a bend
        // to the side is ignored. The divisor nl is known to be nonzero by then.
        if (nl < 0.005f || std::fabs(dot(n, axis)) / nl < 0.8f) continue;
        // The change of direction over 300 units is the curvature, and its length kl is one over
        // the radius. The limits below keep radii from 50 to 50,000.
        const float k[3] = {(t1[0] - t0[0]) / 300, (t1[1] - t0[1]) / 300, (t1[2] - t0[2]) / 300};
        const float kl = norm(k);
        if (kl < 2e-5f || kl > 0.02f) continue;
        const float c = -k[2] / kl;
        if (c < 0.25f) continue;
        // The squared speed that holds the car at this point, plus what climbing there costs. With
        // radius 500 (kl = 0.002), c = 1, g = 386 and a rise of 1,000 it is 193,000 + 772,000 =
        // 965,000, a speed of about 982, or 1,100 with the 12% margin added at the end.
        const double need = (double)c * g / kl + ((double)p[2] - p0[2]) * 2 * g;
        if (need > need_max) need_max = need;
    }
    return need_max > 0 ? (float)(std::sqrt(need_max) * 1.12) : 0.0f;
}

// Turns the settings into limits track_ai_drive can use. Every input is clamped, with a NaN going
// to the low end, so top_speed is at least 80 and marks the profile as set. With top 1500, grip 1,
// acceleration 386, pace 1 and skill 0.5 the top speed is 1875, the corner grip about 1197 and the
// braking 965.
track_ai_profile* track_ai_profile_make(track_ai_profile* profile, float top, float grip, float acceleration,
                                        float pace, float skill) {
    if (!profile) return profile;
    const float k = clampf(skill, 0, 1);
    const float a = clampf(acceleration, 20, 10000);
    const float v = clampf(top, 200, 20000);
    const float f = clampf(1.25f * pace, 0.4f, 1.25f);
    const float m = clampf(grip, 0.3f, 4);
    profile->top_speed = v * f;
    profile->corner_grip = m * a * (2.2f + 1.8f * k);
    profile->brake_deceleration = (1.6f + 1.8f * k) * a;
    profile->skill = k;
    profile->acceleration = a;
    profile->width = 100;
    profile->length = 200;
    return profile;
}

// Tells whether no other car is in a strip beside or ahead of this one. lateral is measured from
// the car, not from the path, so callers subtract the car's own offset. The strip starts two
// lengths behind, so a car about to draw level counts, while one 100 or more above or below, as on
// a bridge, does not.
int lane_clear(const track_ai_other* others, uint32_t count, const float position[3], const float orientation[9],
               float lateral, float width, float length, float reach) {
    float right[3], forward[3], up[3];
    column(orientation, 0, right);
    column(orientation, 1, forward);
    column(orientation, 2, up);
    for (uint32_t i = 0; i < count; i++) {
        const track_ai_other& o = others[i];
        const float d[3] = {o.position[0] - position[0], o.position[1] - position[1], o.position[2] - position[2]};
        const float f = dot(d, forward), v = dot(d, up), l = dot(d, right);
        if (-2 * length < f && f < reach && std::fabs(v) < 100 &&
            std::fabs(l - lateral) < (width + o.width) / 2 + 25)
            return 0;
    }
    return 1;
}

// Checks a move from one path offset to another over distance: each sample needs road under both
// edges and the middle, and no barrier in the way between samples. Anything that cannot be checked
// counts as unsafe and returns 0.
int lane_transition(const track_ai_path* path, double s, const float up[3], float from, float to, float width,
                    float length, float distance) {
    if (!path || !path->ready || !up || !std::isfinite(to) || !(width >= 1) || !(length >= 1) || !(distance >= 0))
        return 0;
    const float step = clampf(0.4f * length, 40, 100);
    const double samples = std::ceil((double)distance / step);
    // Tested before the conversion to an integer, so an infinite or huge distance is refused here.
    // With length 200 the step is 80, and a distance of 600 gives 8 steps, the last one shortened
    // to end at 600.
    if (samples + 1 > TRACK_AI_LANE_SAMPLES) return 0;
    const uint32_t n = (uint32_t)samples;
    const float edge = width / 2 + 20, lift = std::fmax(width / 4, 25.0f), radius = width / 2 + 15;
    const float down[3] = {-up[0], -up[1], -up[2]};
    float previous[3] = {0, 0, 0};
    for (uint32_t i = 0; i <= n; i++) {
        const float d = std::fmin(distance, (float)i * step);
        const double at = s + d;
        float p[3], t[3];
        if (!std::isfinite(at) || !track_ai_sample(path, at, p, t)) return 0;
        float c[3];
        cross(t, up, c);
        const float cl = norm(c);
        if (!(cl >= 0.7f)) return 0; // too steep against the car's up
        for (float& x : c) x /= cl;
        // The move is spread over 65% of the distance or three lengths, whichever is longer, and
        // then holds. With length 200 and distance 1,000 it ends at 650, so at 325 the car is
        // halfway across. A distance of at least three lengths always reaches the new offset.
        const float k = clampf(d / std::fmax(0.65f * distance, 3 * length), 0, 1);
        const float x = from + k * (to - from);
        const float offsets[3] = {x - edge, x, x + edge};
        float centre[3] = {0, 0, 0};
        for (int j = 0; j < 3; j++) {
            float origin[3];
            // The ray starts 400 above the path along the car's up, so it also finds road that
            // lies higher than the path, and on banked or upside-down road it still points at the
            // surface.
            for (int a = 0; a < 3; a++) origin[a] = p[a] + c[a] * offsets[j] + up[a] * 400;
            track_hit hit;
            if (!track_collision_raycast(path->track, origin, down, 1000, lane_road, nullptr, &hit)) return 0;
            const double facing = (double)hit.normal[0] * up[0] + (double)hit.normal[1] * up[1] +
                                  (double)hit.normal[2] * up[2];
            // The surface must face the car's up to within about 32 degrees, so a wall or the
            // underside of another road is not taken for a lane.
            if (facing < 0.85) return 0;
            if (j == 1)
                for (int a = 0; a < 3; a++) centre[a] = hit.point[a] + up[a] * lift;
        }
        // The first sample has no previous point, so its sweep starts and ends in the same place.
        const float* from_point = i == 0 ? centre : previous;
        track_hit hit;
        if (track_collision_sweep_sphere(path->track, from_point, centre, radius, lane_barrier, nullptr, &hit)) return 0;
        std::memcpy(previous, centre, sizeof previous);
        if (!path->ready) return 0;
    }
    return 1;
}

int track_ai_lane_safe(const track_ai_path* path, double s, const float up[3], float lateral, float width,
                       float length, float distance) {
    return lane_transition(path, s, up, lateral, lateral, width, length, distance);
}

// Fills the command and returns 1. On 0 the command is full brake with everything else zero, so a
// caller that ignores the result stops the car; the state may already have moved on by then.
// track_ai_traffic relies on the path_distance and loop_speed set here.
int track_ai_drive(const track_ai_path* path, track_ai_state* state, const float position[3],
                   const float orientation[9], const float velocity[3], float steer_range, uint32_t elapsed_ms,
                   track_ai_command* command) {
    if (!command) return 0;
    std::memset(command, 0, sizeof *command);
    command->brake = 1;
    if (!path || !path->ready || !state || !position || !orientation || !velocity) return 0;
    if (!all_finite(position, 3) || !all_finite(velocity, 3) || !all_finite(orientation, 9)) return 0;
    float right[3], forward[3], up[3];
    column(orientation, 0, right);
    column(orientation, 1, forward);
    column(orientation, 2, up);
    for (const float* c : {right, forward, up}) {
        // Refuses an orientation with a collapsed axis, such as all zeros, from which no angle
        // could be taken.
        const double l2 = (double)c[0] * c[0] + (double)c[1] * c[1] + (double)c[2] * c[2];
        if (l2 < 0.5) return 0;
    }
    const float speed = norm(velocity);
    double lo, hi;
    if (state->located) {
        // Only a stretch around the last known place is searched, so the car is not moved to
        // another part of the track that happens to pass close by. A car not yet located is looked
        // for in the first 1,500 units.
        lo = state->path_distance - 300;
        hi = state->path_distance + std::fmax(0.65 * speed, 600.0);
    } else {
        lo = 0;
        hi = std::fmin(path->length, 1500.0);
    }
    double best_d2 = INF, best_s = 0;
    uint32_t best_segment = 0;
    if (!path->closed) {
        ai_nearest(path, 0, position, lo, hi, 0, &best_d2, &best_s, &best_segment);
    } else {
        const double lap = std::floor(state->path_distance / path->length);
        const int first = (state->path_distance > 0.5 * path->length || !state->located) ? -1 : 0;
        for (int k = first; k <= 1; k++) {
            // The window is shifted into each lap's own distances, so path_distance runs on across
            // the line. On a 10,000 lap with the car at 9,900 and a window of 9,600 to 10,500, the
            // next lap is searched from -400 to 500 and gives distances from 10,000 up.
            const double offset = (lap + k) * path->length;
            ai_nearest(path, 0, position, lo - offset, hi - offset, offset, &best_d2, &best_s, &best_segment);
        }
    }
    // Still infinite when the window touched no segment. Returning before the state is written
    // keeps the last known place.
    if (!std::isfinite(best_d2)) return 0;
    const double before = state->path_distance;
    const bool found_afresh = !state->located;
    state->located = 1;
    state->segment = best_segment;
    state->path_distance = best_s;
    if (found_afresh) track_ai_progress_restart(state); // the car's progress counts from here

    // A long pause counts as at most 100 ms, so the lane and the timers do not jump after it.
    const uint32_t dt = elapsed_ms < 100 ? elapsed_ms : 100;
    const track_ai_profile& pr = state->profile;
    // The lane moves sideways 100 to 200 units a second depending on skill. At skill 0.5, 20 ms
    // allows 3 units; a smaller gap is closed at once, so the lane does not swing about its
    // target.
    const float rate = (float)dt * 0.001f * (100 + 100 * pr.skill);
    const float gap = state->lane_target - state->lane;
    if (std::fabs(gap) <= rate) state->lane = state->lane_target;
    else state->lane += gap > 0 ? rate : -rate;

    if (speed < 40 && state->path_distance - before < 1.0) state->stuck_time += dt;
    else state->stuck_time = 0;

    // These values serve a state whose profile was never made, where top_speed is 0.
    float top = 1500, grip = 3200, brake_dec = 1000, accel = 386, gain = 0.37f, base = 200;
    if (pr.top_speed > 0) {
        top = pr.top_speed;
        grip = pr.corner_grip;
        brake_dec = pr.brake_deceleration;
        accel = pr.acceleration;
        base = pr.length;
        gain = (1 - pr.skill) * 0.2f + 0.32f;
    }
    // The aiming distance grows with speed: without a profile, a speed of 1,000 gives 0.37 * 1,000
    // + 200 = 570. A less skilled driver has a larger gain, so it aims further ahead and cuts
    // corners more.
    const float look = clampf(gain * speed + base, 180, 2200);
    float target[3], t[3], far_point[3], f[3];
    if (!track_ai_sample(path, state->path_distance + look, target, t)) return 0;
    if (!track_ai_sample(path, state->path_distance + look + 500, far_point, f)) return 0;
    float lateral[3];
    // Direction crossed with up points to the right, so a positive lane lies right of the path.
    // track_ai_traffic measures its offsets with the same sign.
    cross(t, up, lateral);
    const float ll = norm(lateral);
    if (ll > 0.001f) {
        for (float& x : lateral) x /= ll;
    } else {
        std::memcpy(lateral, right, sizeof lateral);
    }
    for (int k = 0; k < 3; k++) target[k] += lateral[k] * state->lane;

    const double r[3] = {(double)target[0] - position[0], (double)target[1] - position[1],
                         (double)target[2] - position[2]};
    // The angle to the target in the car's own plane, positive to the right. It is scaled by how
    // far the wheels can turn: 0.2 radians with a range of 0.5 gives 1.35 * 0.2 / 0.5 = 0.54.
    const double e = track_atan2(dotd(r, right), dotd(r, forward));
    const float steer = clampf((float)(1.35 * e) / clampf(std::fabs(steer_range), 0.15f, 1), -1, 1);

    const double e_far = track_atan2((double)dot(f, right), (double)dot(f, forward));
    // The turn up to the far direction, spread over the look distance, is a rough curvature, and
    // grip over curvature is the squared cornering speed. With grip 3,200, look 570 and a turn of
    // 1.2 radians the speed is about 1,233. The floor of 1e-6 avoids dividing by zero on a
    // straight.
    const double kappa = std::fmax(std::fabs(e_far) / std::fmax((double)look, 500.0), 1e-6);
    double v = std::fmin(std::fmax(std::sqrt(grip / kappa), 220.0), (double)top);

    // Far enough to brake from top speed: without a profile and with look 570 it is 1500 * 1500 /
    // 2000 + 570 = 1,695.
    const double horizon =
        clampd((double)top * top / (2 * std::fmax((double)brake_dec, 100.0)) + look, 1500.0, 20000.0);
    float pdir[3], unused[3];
    if (track_ai_sample(path, state->path_distance, unused, pdir)) {
        for (uint32_t j = 1;; j++) {
            const double d = 200.0 * j;
            if (!(d < horizon)) break;
            float c[3];
            if (!track_ai_sample(path, state->path_distance + d, unused, c)) continue;
            float n[3];
            cross(pdir, c, n);
            // Only turning about the car's up counts, so a crest or dip ahead does not slow the
            // car as a corner would. A bend further off allows more speed now, by what braking can
            // shed on the way. With curvature 0.002, grip 3,200, braking 1,000, look 570 and d =
            // 800 the limit is the root of 1,600,000 + 460,000, about 1,435.
            const double k = std::fabs((double)dot(n, up)) / 200;
            if (k > 1e-4)
                v = std::fmin(v, std::sqrt(grip / k + 2.0 * brake_dec * std::fmax(d - look, 0.0)));
            std::memcpy(pdir, c, sizeof pdir);
        }
    }

    // A loop asks at most the car's top speed (with turbo when it needs nearly that), never
    // more than the car can reach.
    const float loop =
        std::fmin(track_ai_loop_speed(path, state->path_distance, right, accel, (float)std::fmax(horizon, 12000.0)), top);
    command->loop_speed = loop;
    // The loop's speed may override the corner limits, but only when the car roughly faces its
    // target; otherwise it would speed up off the road.
    if (loop > 0 && std::fabs(e) < 0.45) {
        v = std::fmax(v, (double)loop);
        command->turbo = (speed < 0.95f * loop && loop > 0.95f * top && std::fabs(steer) < 0.4f) ? 1 : 0;
    } else if (std::fabs(e) > 1.3) {
        // The target is more than about 74 degrees to the side, so the car is kept slow enough to
        // turn round.
        v = std::fmin(v, 320.0);
    }
    const float vt = (float)v;
    command->target_speed = vt;
    if (vt > speed) {
        command->throttle = 1;
        command->brake = 0;
    } else {
        // Just above the target the throttle fades instead of cutting out, and braking waits until
        // 20% over. For a target of 1,000, a speed of 1,050 gives throttle 0.17, and 1,300 gives
        // brake 0.5 and no throttle.
        command->throttle = clampf((vt - speed) / 150 + 0.5f, 0, 1);
        if (speed > 1.2f * vt) {
            command->brake = clampf((speed - 1.2f * vt) / 200, 0, 1);
            if (command->brake > 0.1f) command->throttle = 0;
        } else {
            command->brake = 0;
        }
    }
    std::memcpy(command->target_point, target, sizeof target);
    command->steer = steer;
    command->distance = std::sqrt(best_d2);
    return 1;
}

// Call it after track_ai_drive with the same state and command. It never touches the steering: it
// can only cut throttle and turbo, add brake, and change lane_target.
void track_ai_traffic(const track_ai_path* path, track_ai_state* state, const float position[3],
                      const float orientation[9], const float velocity[3], uint32_t elapsed_ms,
                      const track_ai_other* others, uint32_t count, track_ai_command* command) {
    if (!path || !path->ready || !state || !position || !orientation || !velocity || !command) return;
    if (!std::isfinite(state->path_distance)) return;
    float on_path[3], unused[3];
    if (!track_ai_sample(path, state->path_distance, on_path, unused)) return;
    if (!others) count = 0;
    float right[3], forward[3], up[3];
    column(orientation, 0, right);
    column(orientation, 1, forward);
    column(orientation, 2, up);
    const track_ai_profile& pr = state->profile;
    const float W = std::fmax(pr.width, 80.0f), L = std::fmax(pr.length, 180.0f);
    const float K = dot(velocity, forward);
    const float away[3] = {position[0] - on_path[0], position[1] - on_path[1], position[2] - on_path[2]};
    // The car's present offset from the path along its right. Subtracting it turns a path offset
    // into the car-relative one lane_clear expects, so -J stands for the path line itself.
    const float J = dot(away, right);
    // How far ahead to look, growing with skill and speed: at skill 0.5, length 200 and speed
    // 1,000 it is 800 + 600 = 1,400.
    const float D = (2 * pr.skill + 3) * L + 0.6f * std::fmax(K, 0.0f);
    const uint32_t dt = elapsed_ms < 100 ? elapsed_ms : 100;

    // The nearest slower car ahead in the lane.
    const track_ai_other* blocker = nullptr;
    float S = 0;
    for (uint32_t i = 0; i < count; i++) {
        const track_ai_other& o = others[i];
        const float d[3] = {o.position[0] - position[0], o.position[1] - position[1], o.position[2] - position[2]};
        const float f = dot(d, forward), l = dot(d, right), v = dot(d, up);
        if (0 < f && f < D && std::fabs(l) < (W + o.width) / 2 + 30 && std::fabs(v) < 100 &&
            std::fmax(pr.top_speed, K) > dot(o.velocity, forward) + 40) {
            if (!blocker || f < S) {
                blocker = &o;
                S = f;
            }
        }
    }
    // The car being passed is behind once every car of that identity is 1.5 lengths back.
    bool passed = true;
    // A car that is no longer in the list leaves passed true, so the pass ends instead of waiting
    // for it for ever.
    if (state->passing != 0) {
        for (uint32_t i = 0; i < count; i++) {
            const track_ai_other& o = others[i];
            if (o.identity != state->passing) continue;
            const float d[3] = {o.position[0] - position[0], o.position[1] - position[1], o.position[2] - position[2]};
            if (!(dot(d, forward) <= -1.5f * L)) passed = false;
        }
    }
    const bool still_passing = state->passing != 0 && !passed;

    state->traffic_timer += dt;
    // Lane choices are made only every 250 to 650 ms, 450 at skill 0.5, so the car does not dither
    // between lanes. Keeping the gap, further down, is done on every call.
    const uint32_t limit = (uint32_t)std::floor(400 * (1 - pr.skill) + 250);
    if (state->traffic_timer >= limit) {
        state->traffic_timer = 0;
        const double pd = state->path_distance;
        if (command->loop_speed > 0) {
            // Back onto the path line before the loop.
            if (lane_clear(others, count, position, orientation, -J, W, L, 3 * L)) state->lane_target = 0;
        } else if (still_passing) {
            // The lane used for passing no longer fits the road ahead: slow down, and give up the
            // pass if the path line can be reached.
            if (!lane_transition(path, pd, up, state->lane_target, state->lane_target, W, L, D)) {
                command->throttle = 0;
                command->brake = std::fmax(command->brake, 0.7f);
                if (lane_clear(others, count, position, orientation, -J, W, L, D) &&
                    lane_transition(path, pd, up, J, 0, W, L, D)) {
                    state->lane_target = 0;
                    state->passing = 0;
                }
            }
        } else if (blocker) {
            // Half of both widths plus 60, so two cars 100 wide pass with their centres 160 apart.
            const float h = (W + blocker->width) / 2 + 60;
            // Consecutive actor records alternate in bit 4 of their address, so with no
            // preference consecutive cars are passed on alternate sides.
            float side = state->lane_preference < 0 ? -1.0f : state->lane_preference > 0 ? 1.0f
                         : (blocker->identity & 0x10u) ? -1.0f : 1.0f;
            // The preferred side is tried first, then the other. If neither is free the lane stays
            // as it was and the gap rule below holds the car back.
            for (float x : {h * side, -h * side}) {
                if (lane_clear(others, count, position, orientation, x - J, W, L, D) &&
                    lane_transition(path, pd, up, J, x, W, L, D)) {
                    state->lane_target = x;
                    state->passing = blocker->identity;
                    break;
                }
            }
        } else {
            state->passing = 0;
            // With nobody to pass, the car drifts back to its preferred lane, kept within 85 of
            // the path.
            const float x = clampf(state->lane_preference, -85, 85);
            if (lane_clear(others, count, position, orientation, x - J, W, L, 3 * L) &&
                lane_transition(path, pd, up, J, x, W, L, 3 * L))
                state->lane_target = x;
            return;
        }
    }
    if (!blocker) return;
    // Keeping the gap to the car ahead.
    const float Vc = std::fmax(K - dot(blocker->velocity, forward), 0.0f);
    // The wanted gap is a reaction time of 0.6 to 1 second at the closing speed, one length, and
    // the braking distance. At skill 0.5, closing at 200 with length 200 and braking 965, it is
    // 160 + 200 + 20.7, about 381. A car 300 ahead then gives brake 0.21.
    const float gap = (0.4f * (1 - pr.skill) + 0.6f) * Vc + L + Vc * Vc / (2 * std::fmax(pr.brake_deceleration, 100.0f));
    if (gap > S) {
        command->throttle = 0;
        command->brake = std::fmax(command->brake, clampf((gap - S) / std::fmax(gap, 100.0f), 0.15f, 1));
        command->turbo = 0;
    }
}

// Keeps idle_time, the driving time since the car last gained a full step along the path. Smaller
// gains leave the mark where it is, so slow creeping still adds up to a step. Time passes only
// while driving is set.
void track_ai_progress(track_ai_state* state, double place, int driving, uint32_t elapsed_ms) {
    if (!state || !std::isfinite(place)) return;
    // Back along the route (or round to the start of a closed path): the mark follows.
    if (place < state->progress_mark) state->progress_mark = place;
    if (place >= state->progress_mark + TRACK_AI_PROGRESS_STEP) {
        state->progress_mark = place;
        state->idle_time = 0;
    } else if (driving) {
        state->idle_time += elapsed_ms < 100 ? elapsed_ms : 100;
    }
}

void track_ai_progress_restart(track_ai_state* state) {
    if (!state) return;
    state->progress_mark = state->path_distance;
    state->idle_time = 0;
}

namespace {
// Clears what belonged to the old place but keeps lane, so the car eases over to its target
// instead of jumping sideways.
void reseat(track_ai_state* state) {
    state->segment = 0;
    state->stuck_time = 0;
    state->traffic_timer = 0;
    state->passing = 0;
    state->lane_target = state->lane_preference != 0 ? state->lane_preference : state->lane;
}
} // namespace

// With located cleared, the next track_ai_drive looks for the car near the start of the path
// again. The progress mark is taken last because it copies path_distance.
void track_ai_next_lap(track_ai_state* state) {
    if (!state) return;
    state->located = 0;
    state->path_distance = 0;
    state->saved_path_distance = 0;
    reseat(state);
    track_ai_progress_restart(state);
}

// Keeps the car's place on a closed path but drops the laps already counted: 10,250 on a 10,000
// lap becomes 250. An open path has no such place to continue from, so it starts over as
// track_ai_next_lap does.
void track_ai_continue_lap(const track_ai_path* path, track_ai_state* state) {
    if (!state) return;
    if (!path || !path->ready || !path->closed) {
        track_ai_next_lap(state);
        return;
    }
    double s = std::fmod(state->path_distance, path->length);
    if (s < 0) s += path->length;
    reseat(state);
    state->located = 1;
    state->path_distance = s;
    state->saved_path_distance = s;
    track_ai_progress_restart(state);
}
