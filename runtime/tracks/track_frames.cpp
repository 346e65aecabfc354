/*
 * Turns jumpy per-tick inputs into steady state held in structs the caller keeps between calls.
 * The frame update first swings the stored up towards the target, then turns the stored forward
 * within the plane square to that new up, so the pair stays unit length and perpendicular. The
 * motion update is independent of it and low-passes a followed position and its speed. Both start
 * directly from their input while their valid flag is 0.
 */
#include "runtime/tracks/track_frames.h"

#include <cmath>

#include "runtime/tracks/track_math.h"

using namespace track_vec;

namespace {

// The negated comparison makes a NaN vector count as vanishing too; an infinite one passes, hence
// the separate finite test.
bool vanishes(vec v) { return !(dot(v, v) >= 1e-12); }
bool usable(vec v) { return finite(v) && !vanishes(v); }
vec unit(vec v) { return v * (1.0 / std::sqrt(dot(v, v))); }
double clamp1(double c) { return c < -1 ? -1 : c > 1 ? 1 : c; }

vec turn(vec v, vec axis, double angle) {
    const double c = track_cos(angle), s = track_sin(angle);
    return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

} // namespace

void rotate(float out[3], const float v[3], const float axis[3], float angle) {
    put(out, turn(of(v), of(axis), angle));
}

void track_camera_frame_update(track_road_frame* frame, const float forward[3], const float up[3], int force) {
    if (!frame || !forward || !up) return;
    if (!force && frame->valid) return;
    const vec target_up = of(up), target_forward = of(forward);
    if (!usable(target_up) || !usable(target_forward)) return;
    const vec u = unit(target_up);
    const bool valid = frame->valid != 0;
    const vec U = of(frame->up), F = of(frame->forward);

    vec n;
    if (!valid) {
        n = u;
    } else {
        const double c = clamp1(dot(U, u));
        const vec axis = cross(U, u);
        // No usable axis means the two ups are parallel or opposite; the sign of c tells which.
        if (usable(axis)) {
            // 15 % of the remaining angle, at most 0.15 rad per update.
            double a = TRACK_FRAME_TURN_SHARE * track_acos(c);
            // The cap takes over above 1 rad remaining; 0.4 rad turns by 0.06.
            if (a > TRACK_FRAME_TURN_MAX) a = TRACK_FRAME_TURN_MAX;
            n = turn(U, unit(axis), a);
        } else if (c < 0) {
            n = turn(U, F, TRACK_FRAME_TURN_MAX); // upside down: roll about the forward axis
        } else {
            n = u;
        }
    }
    if (!usable(n)) return;
    n = unit(n);

    const vec fu = unit(target_forward);
    vec t = fu - n * dot(n, fu);
    if (vanishes(t) || !finite(t)) {
        if (!valid) return;
        t = F - n * dot(F, n);
        if (vanishes(t) || !finite(t)) {
            const vec ex = {1, 0, 0}, ey = {0, 1, 0};
            // Crossing with an axis well away from n keeps the product from vanishing.
            t = std::fabs(n.x) >= 0.8 ? cross(ey, n) : cross(ex, n);
            if (!usable(t)) return;
        }
    }
    t = unit(t);

    vec result;
    if (!valid) {
        result = t;
    } else {
        vec p = F - n * dot(F, n);
        if (vanishes(p) || !finite(p)) {
            const vec axis = cross(U, n);
            if (usable(axis))
                p = turn(F, unit(axis), track_acos(clamp1(dot(U, n))));
            else
                p = t;
        }
        if (!usable(p)) return;
        p = unit(p);
        // Signed angle about n from the carried-over forward to the target: theta = -2 gives -0.3,
        // clamped to -0.15.
        const double theta = track_atan2(dot(cross(p, t), n), clamp1(dot(p, t)));
        double a = TRACK_FRAME_TURN_SHARE * theta;
        if (a > TRACK_FRAME_TURN_MAX) a = TRACK_FRAME_TURN_MAX;
        if (a < -TRACK_FRAME_TURN_MAX) a = -TRACK_FRAME_TURN_MAX;
        result = turn(p, n, a);
        if (!usable(result)) return;
        result = unit(result);
    }
    // Stored only here, so every early return leaves the previous frame intact.
    put(frame->forward, result);
    put(frame->up, n);
    frame->valid = 1;
}

track_camera_motion* track_camera_motion_update(track_camera_motion* m, const float position[3], int grounded) {
    if (!m || !position || !std::isfinite(position[0]) || !std::isfinite(position[1]) ||
        !std::isfinite(position[2]))
        return m;
    // Measured from the last raw position, since the filtered one lags behind.
    const double dx = (double)position[0] - m->last[0], dy = (double)position[1] - m->last[1],
                 dz = (double)position[2] - m->last[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (m->valid && d2 <= TRACK_MOTION_JUMP * TRACK_MOTION_JUMP) {
        const double d = std::sqrt(d2);
        m->speed = (float)(m->speed + (d - m->speed) * 0.1);
        // Share of the gap closed per update: 100 units behind, it moves 18 grounded or 35
        // airborne.
        const double k = grounded ? 0.18 : 0.35;
        for (int i = 0; i < 3; i++) {
            m->position[i] = (float)(m->position[i] + ((double)position[i] - m->position[i]) * k);
            m->last[i] = position[i];
        }
    } else {
        // A first position or a jump snaps the filter, so the leap never enters the speed.
        for (int i = 0; i < 3; i++) m->position[i] = m->last[i] = position[i];
        m->speed = 0;
        m->valid = 1;
    }
    return m;
}
