/*
 * Keeps a car body from passing through track geometry by sweeping probe spheres from its last
 * accepted pose to its present one. The actor's fixed-point words are read into floats,
 * sweep_round finds the earliest probe hit, and the rounds in track_barrier_bridge_apply turn such
 * hits into a corrected centre. Results are converted into local integers first and written to
 * guest memory afterwards. The caller's state carries the pose from one call to the next, so the
 * first call for an actor just records it.
 */
#include "runtime/tracks/track_barrier.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_state.h"

namespace {

// Upper bound in track units for a part's offset, radius and clamp; a value beyond it makes the
// call return -1.
constexpr double LOCAL_MAX = 10000;
// A box size outside this range is not used, and the probe box is then built from the parts.
constexpr double BOX_MIN = 0.01, BOX_MAX = 20000;
// Extra gap left at a contact, so that the next round starts just off the surface instead of
// touching it.
constexpr float PUSH = 0.05f;
constexpr float KEEP_NEAR = 0.8f, COME_NEAR = 0.3f;
constexpr double SAME_TIME = 1e-6;
// A squared path length up to this counts as no motion and gives time 0, which avoids dividing by
// almost nothing.
constexpr double STILL = 1e-12;
// Room for the box probes and one probe per part; the limit of 6 on the part count keeps the array
// in bounds.
constexpr uint32_t PROBES_MAX = TRACK_BARRIER_BOX_PROBES + 6;

struct probe {
    float p[3]; // body coordinates around the centre
    float r;
    // A hit by a box probe raises the body-contact flag; a hit by a part probe moves the car
    // without raising it.
    bool box;
};

int32_t word(uint32_t a) { return (int32_t)LW(a); }

// R is row-major and takes body coordinates to world; the way back multiplies by its columns
// instead.
void rotate(const float R[9], const float p[3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = R[3 * i] * p[0] + R[3 * i + 1] * p[1] + R[3 * i + 2] * p[2];
}
float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The link holds only if the body record points back to this actor in both of its fields. The span
// check comes first because the body address is read from guest memory.
bool linked(uint32_t actor) {
    const uint32_t body = LW(actor + ACTOR_BODY);
    if (!track_ram_span(body, BODY_BYTES)) return false;
    return LW(body + BODY_ACTOR) == actor && LW(body + BODY_OWNER_LINK) == actor + BODY_OWNER_OFFSET;
}

// The earliest hit of all probes from their previous to their current place.
struct best_hit {
    bool hit = false;
    uint32_t probe = 0;
    // Fraction of the probe's own path, not a distance: when the body turns, its probes travel
    // different lengths and distances could not be compared.
    double time = 0;
    track_hit h = {};
};

// With alpha 0 the probes go from the previous orientation to the current one; with alpha 1 both
// ends use the current one, so the sweep is a pure translation.
best_hit sweep_round(const glb_track* world, const probe* probes, uint32_t count, const float start[3],
                     const float motion[3], const float R_prev[9], const float R[9], float alpha) {
    best_hit best;
    for (uint32_t k = 0; k < count; k++) {
        float a[3], b[3], from[3], to[3];
        rotate(R_prev, probes[k].p, a);
        rotate(R, probes[k].p, b);
        for (int i = 0; i < 3; i++) {
            from[i] = start[i] + a[i] * (1 - alpha) + b[i] * alpha;
            to[i] = start[i] + motion[i] + b[i];
        }
        track_hit h;
        if (!track_collision_sweep_sphere(world, from, to, probes[k].r, solid, nullptr, &h)) continue;
        const double dx = (double)to[0] - from[0], dy = (double)to[1] - from[1], dz = (double)to[2] - from[2];
        const double l2 = dx * dx + dy * dy + dz * dz;
        // A probe travelling 10 and hit at 4 has time 0.4 and beats one travelling 4 and hit at 2,
        // whose time is 0.5.
        const double time = l2 <= STILL ? 0.0 : h.distance / std::sqrt(l2);
        // Among hits at practically the same time the deepest is kept, as it needs the largest
        // push.
        if (!best.hit || time < best.time - SAME_TIME ||
            (std::fabs(time - best.time) <= SAME_TIME && h.depth > best.h.depth)) {
            best.hit = true;
            best.probe = k;
            best.time = time;
            best.h = h;
        }
    }
    return best;
}

} // namespace

int solid(const glb_triangle* t, void*) { return (t->collision & (GLB_COLLISION_ROAD | GLB_COLLISION_BARRIER)) != 0; }

// Rounding comes before the range check, so the value tested is the one stored: 1.5 gives 6144,
// -524288 just fits and 524288 does not.
int fixed(double x, int32_t* out) {
    const double v = std::round(x * 4096.0);
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return 0;
    *out = (int32_t)v;
    return 1;
}

int track_barrier_bridge_apply(const glb_track* world, uint32_t actor, uint32_t centres, track_barrier_state* state) {
    if (!state) return -1;
    // Read before the flag is cleared, and only believed for the same actor, so a slot given to
    // another car does not inherit the wider margin.
    const bool previously_touching = state->valid && state->owner == actor && state->body_contact;
    state->body_contact = 0;
    if (!world || !track_actor_address(actor)) return -1;
    const uint32_t count = LBU(actor + ACTOR_PART_COUNT);
    // The limit of 6 matches the fixed arrays below, which are indexed by part without further
    // checks.
    if (count < 1 || count > 6 || centres == 0 || !track_ram_span(centres, 16 * count)) return -1;

    // The body centre and orientation now.
    float c[3], R[9];
    // The two words are added as doubles, so their sum cannot overflow 32 bits.
    for (int i = 0; i < 3; i++)
        c[i] = (float)(((double)word(actor + ACTOR_POSITION + 4 * i) + word(actor + ACTOR_CENTRE_OFFSET + 4 * i)) /
                       4096.0);
    for (int i = 0; i < 9; i++) R[i] = (float)(int16_t)LHU(actor + ACTOR_ORIENTATION + 2 * i) / 4096.0f;
    for (int j = 0; j < 3; j++) {
        // Each column must have a squared length near 1. An orientation of all zeros gives 0 here
        // and is refused, since its probes would all collapse onto the centre.
        const double l2 = (double)R[j] * R[j] + (double)R[3 + j] * R[3 + j] + (double)R[6 + j] * R[6 + j];
        if (l2 < 0.5 || l2 > 1.5) return -1;
    }

    // The parts in body coordinates: attach point minus reference point, or, when they are the
    // same point, the part's world centre brought into the body frame.
    float L[6][3], rho[6], clamp[6];
    // Extents over the parts: largest |x| and |y|, mean z and largest radius. They shape the probe
    // box when the actor's own box size is unusable.
    double X = 0, Y = 0, Z = 0, P = 0;
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t part = actor + ACTOR_PARTS + ACTOR_PART_BYTES * k;
        bool same = true;
        double a[3];
        for (int i = 0; i < 3; i++) {
            const int32_t at = word(part + PART_ATTACH + 4 * i), ref = word(actor + ACTOR_REFERENCE_POINT + 4 * i);
            if (at != ref) same = false;
            a[i] = ((double)at - ref) / 4096.0;
        }
        if (same) {
            double w[3];
            for (int i = 0; i < 3; i++) w[i] = (double)word(centres + 16 * k + 4 * i) / 4096.0 - c[i];
            // Multiplying by the columns of R applies its transpose, which undoes the rotation as
            // long as the columns are near unit length and perpendicular.
            for (int i = 0; i < 3; i++) a[i] = R[i] * w[0] + R[3 + i] * w[1] + R[6 + i] * w[2];
        }
        for (int i = 0; i < 3; i++) {
            if (!std::isfinite(a[i]) || std::fabs(a[i]) > LOCAL_MAX) return -1;
            L[k][i] = (float)a[i];
        }
        // Dividing by 8192 halves the 4096-based value: a word of 8192 gives a radius of 1, not 2.
        const double r = (double)word(part + PART_RADIUS) / 8192.0;
        const uint32_t clamp_word = (LBU(part + PART_FLAGS) & 1) ? ACTOR_CLAMP_1 : ACTOR_CLAMP_0;
        const double cl = (double)word(actor + clamp_word) / 4096.0;
        if (!(r > 0 && r <= LOCAL_MAX) || !(cl >= 0 && cl <= LOCAL_MAX)) return -1;
        rho[k] = (float)r;
        clamp[k] = (float)cl;
        X = std::fmax(X, std::fabs(L[k][0]));
        Y = std::fmax(Y, std::fabs(L[k][1]));
        Z += L[k][2];
        P = std::fmax(P, r);
    }
    Z /= count;

    // Without a pose of this actor there is nothing to sweep from; using another car's would drag
    // the sweep across the track. The pose is recorded and the contact flag stays 0.
    if (!state->valid || state->owner != actor) {
        std::memcpy(state->previous_centre, c, sizeof c);
        std::memcpy(state->previous_orientation, R, sizeof R);
        state->owner = actor;
        state->valid = 1;
        return 0;
    }

    // The probes: 18 spheres over the body box (top level first, x-major), then one per part
    // when the game's solver does not see the body.
    double lo[3], hi[3], m;
    double size[3];
    bool box_ok = true;
    for (int i = 0; i < 3; i++) {
        size[i] = (double)word(actor + ACTOR_BOX_SIZE + 4 * i) / 4096.0;
        if (!std::isfinite(size[i]) || !(size[i] > BOX_MIN && size[i] <= BOX_MAX)) box_ok = false;
    }
    if (box_ok) {
        for (int i = 0; i < 3; i++) {
            lo[i] = -size[i] / 2;
            hi[i] = size[i] / 2;
        }
        // The probe radius is a quarter of the smallest side, at most 8. A 40 x 80 x 24 box gives
        // 6, with centres at x -14, 0, 14, y -34, 0, 34 and z 6, -6, so the outer spheres touch
        // the box faces from inside.
        m = std::fmin(std::fmin(size[0] / 4, size[1] / 4), std::fmin(size[2] / 4, 8.0));
    } else {
        // For a largest part radius of 10 the probe radius is 8 and the box runs from 4 below the
        // mean part height to 20 above it. The half widths are at least the probe radius, so the
        // outer columns cannot cross over.
        m = std::fmin(std::fmax(0.8 * P, 4.0), 40.0);
        const double hx = std::fmax(0.9 * X, m), hy = std::fmax(0.95 * Y, m);
        lo[0] = -hx;
        hi[0] = hx;
        lo[1] = -hy;
        hi[1] = hy;
        lo[2] = Z - 0.4 * P;
        hi[2] = Z + 2 * P;
    }
    const bool is_linked = linked(actor);
    probe probes[PROBES_MAX];
    uint32_t n = 0;
    // The box probes must fill the first 18 places, because the persistence test at the end picks
    // them by index.
    const double zs[2] = {hi[2] - m, lo[2] + m};
    for (double z : zs)
        for (double x : {lo[0] + m, (lo[0] + hi[0]) / 2, hi[0] - m})
            for (double y : {lo[1] + m, (lo[1] + hi[1]) / 2, hi[1] - m})
                probes[n++] = {{(float)x, (float)y, (float)z}, (float)m, true};
    if (!is_linked)
        for (uint32_t k = 0; k < count; k++)
            probes[n++] = {{L[k][0], L[k][1], L[k][2] + clamp[k]}, rho[k], false};

    // The sweep: up to four contacts in a row, each taking the rest of the motion along it.
    float start[3], motion[3];
    std::memcpy(start, state->previous_centre, sizeof start);
    // The motion starts from the corrected centre of the last call, so whatever moved the car
    // since then is covered by the sweep.
    for (int i = 0; i < 3; i++) motion[i] = c[i] - start[i];
    float centre[3];
    std::memcpy(centre, c, sizeof centre);
    float normals[TRACK_BARRIER_ROUNDS][3], points[TRACK_BARRIER_ROUNDS][3];
    uint32_t contacts = 0;
    bool any = false, body = false;
    for (uint32_t round = 0; round < TRACK_BARRIER_ROUNDS; round++) {
        // Only the first round includes the turn of the body; the later ones slide it in its final
        // orientation.
        const float alpha = round == 0 ? 0.0f : 1.0f;
        const best_hit b = sweep_round(world, probes, n, start, motion, state->previous_orientation, R, alpha);
        if (!b.hit) {
            // Without any hit the body stays where the game put it.
            if (round > 0)
                for (int i = 0; i < 3; i++) centre[i] = start[i] + motion[i];
            break;
        }
        any = true;
        const float t = (float)(b.time < 0 ? 0 : b.time > 1 ? 1 : b.time);
        const float* nrm = b.h.normal;
        if (probes[b.probe].box) body = true;
        for (int i = 0; i < 3; i++) {
            // Uses the whole remaining motion, so it must run before the motion is shortened on
            // the next line.
            start[i] = start[i] + motion[i] * t + nrm[i] * (b.h.depth + PUSH);
            motion[i] = motion[i] * (1 - t);
        }
        std::memcpy(points[contacts], b.h.point, sizeof points[0]);
        std::memcpy(normals[contacts], nrm, sizeof normals[0]);
        contacts++;
        // Removes the part of the remaining motion that goes into the surface: (3, 0, -4) against
        // normal (0, 0, 1) has -4 going in and leaves (3, 0, 0).
        const float into = dot(motion, nrm);
        if (into < 0)
            for (int i = 0; i < 3; i++) motion[i] -= nrm[i] * into;
        float rp[3];
        // The hit was found partway through the turn, but the body continues in its final
        // orientation, which may bring the probe nearer the contact plane. With radius 6 and 5.5
        // left along the normal, the body is pushed out by 0.55.
        rotate(R, probes[b.probe].p, rp);
        float gap[3];
        for (int i = 0; i < 3; i++) gap[i] = start[i] + rp[i] - b.h.point[i];
        const float g = (probes[b.probe].r + PUSH) - dot(gap, nrm);
        if (g > 0)
            for (int i = 0; i < 3; i++) start[i] += nrm[i] * g;
        // If the last allowed round also hits, the centre stays at this contact and the motion
        // left over is dropped.
        std::memcpy(centre, start, sizeof centre);
    }

    if (any) {
        // Every value is converted before anything is written, so that a value the game's
        // fixed point cannot hold leaves the actor as it was.
        int32_t final_words[3], position[3], part_centres[6][3];
        for (int i = 0; i < 3; i++) {
            if (!fixed(centre[i], &final_words[i])) return -1;
            // Position is stored without the centre offset; the subtraction is done in 64 bits so
            // that an overflow is seen rather than wrapped.
            const int64_t p = (int64_t)final_words[i] - word(actor + ACTOR_CENTRE_OFFSET + 4 * i);
            if (p < INT32_MIN || p > INT32_MAX) return -1;
            position[i] = (int32_t)p;
        }
        for (uint32_t k = 0; k < count; k++)
            for (int i = 0; i < 3; i++) {
                // The part centres get the same shift as the body centre and so keep their places
                // relative to it.
                const double moved = (double)word(centres + 16 * k + 4 * i) / 4096.0 + ((double)centre[i] - c[i]);
                if (!fixed(moved, &part_centres[k][i])) return -1;
            }
        struct game_contact {
            int32_t point[3], normal[3];
        } list[TRACK_BARRIER_ROUNDS];
        uint32_t listed = 0;
        int32_t motions[2][3];
        int64_t motion_words[3];
        bool motion_words_changed = false;
        if (is_linked) {
            for (uint32_t k = 0; k < contacts; k++) {
                bool repeat = false;
                for (uint32_t j = 0; j < k; j++) {
                    const float dn = dot(normals[k], normals[j]);
                    float dp[3];
                    for (int i = 0; i < 3; i++) dp[i] = points[k][i] - points[j][i];
                    // Normals within about 0.8 degrees and points within 0.1 units count as one
                    // contact, so the solver is not given the same one twice.
                    if (dn > 0.9999f && dot(dp, dp) <= 0.01f) repeat = true;
                }
                if (repeat) continue;
                game_contact g;
                bool ok = true;
                for (int i = 0; i < 3; i++)
                    ok = ok && fixed(points[k][i], &g.point[i]) && fixed(normals[k][i], &g.normal[i]);
                // A contact that does not fit the fixed point is left out; unlike a bad position,
                // it does not fail the call.
                if (ok) list[listed++] = g;
            }
        } else {
            const uint32_t vectors[2] = {ACTOR_MOTION, ACTOR_VELOCITY};
            for (int v = 0; v < 2; v++) {
                double x[3];
                for (int i = 0; i < 3; i++) x[i] = word(actor + vectors[v] + 4 * i);
                for (uint32_t k = 0; k < contacts; k++) {
                    const double d = x[0] * normals[k][0] + x[1] * normals[k][1] + x[2] * normals[k][2];
                    // Only the inward part is removed, one contact after another; speed along or
                    // away from the surface is kept. The raw words can be used because the removal
                    // does not depend on their scale.
                    if (d < 0)
                        for (int i = 0; i < 3; i++) x[i] -= normals[k][i] * d;
                }
                for (int i = 0; i < 3; i++) {
                    const double r = std::round(std::fmin(std::fmax(x[i], -2147483648.0), 2147483647.0));
                    motions[v][i] = (int32_t)r;
                }
            }
            if (body) {
                motion_words_changed = true;
                for (int i = 0; i < 3; i++) {
                    const uint32_t at = actor + ACTOR_MOTION_WORDS + 8 * i;
                    const int64_t w = (int64_t)((uint64_t)LW(at) | (uint64_t)LW(at + 4) << 32);
                    // Takes off a quarter, with the division truncating towards zero: 1000 becomes
                    // 750, 10 becomes 8, and values from -3 to 3 stay as they are.
                    motion_words[i] = w - w / 4;
                }
            }
        }

        // From here on nothing can fail, so the actor is not left half updated.
        for (int i = 0; i < 3; i++) SW(actor + ACTOR_POSITION + 4 * i, (uint32_t)position[i]);
        for (uint32_t k = 0; k < count; k++)
            for (int i = 0; i < 3; i++) SW(centres + 16 * k + 4 * i, (uint32_t)part_centres[k][i]);
        if (is_linked) {
            const uint32_t body_address = LW(actor + ACTOR_BODY);
            for (uint32_t k = 0; k < listed; k++) {
                const uint32_t have = LHU(GAME_CONTACT_COUNT);
                // The list is shared and may already hold entries; contacts that no longer fit are
                // dropped, though the position correction stands.
                if (have >= GAME_CONTACTS_MAX) break;
                const uint32_t at = GAME_CONTACTS + GAME_CONTACT_BYTES * have;
                SW(at + CONTACT_BODY, body_address);
                for (int i = 0; i < 3; i++) {
                    SW(at + CONTACT_POINT + 4 * i, (uint32_t)list[k].point[i]);
                    SW(at + CONTACT_NORMAL + 4 * i, (uint32_t)list[k].normal[i]);
                }
                SW(at + CONTACT_POINT_W, 0);
                SW(at + CONTACT_NORMAL_W, 0);
                SW(at + CONTACT_KIND, 2);
                // The count goes up after the record is filled, so it covers complete entries.
                SH(GAME_CONTACT_COUNT, (uint16_t)(have + 1));
            }
        } else {
            const uint32_t vectors[2] = {ACTOR_MOTION, ACTOR_VELOCITY};
            for (int v = 0; v < 2; v++)
                for (int i = 0; i < 3; i++) SW(actor + vectors[v] + 4 * i, (uint32_t)motions[v][i]);
            if (motion_words_changed)
                for (int i = 0; i < 3; i++) {
                    const uint32_t at = actor + ACTOR_MOTION_WORDS + 8 * i;
                    // The 64-bit value is split again as it was read, low half at the lower
                    // address.
                    SW(at, (uint32_t)(uint64_t)motion_words[i]);
                    SW(at + 4, (uint32_t)((uint64_t)motion_words[i] >> 32));
                }
        }
        SB(actor + ACTOR_STATE, 0);
    }

    // Persistence: a body resting against geometry keeps its contact while its box probes stay
    // within 0.8 of it, and gains it within 0.3.
    if (!body) {
        const float margin = previously_touching ? KEEP_NEAR : COME_NEAR;
        for (uint32_t k = 0; k < TRACK_BARRIER_BOX_PROBES && !body; k++) {
            float rp[3], at[3];
            rotate(R, probes[k].p, rp);
            for (int i = 0; i < 3; i++) at[i] = centre[i] + rp[i];
            track_hit h;
            // Start and end are the same point, so this tests overlap: a box probe grown by the
            // margin must reach into a triangle.
            if (track_collision_sweep_sphere(world, at, at, probes[k].r + margin, solid, nullptr, &h)) body = true;
        }
    }

    // The corrected centre is kept, not the one the game proposed, so the next sweep starts on the
    // near side of the surface. A call that returned -1 does not get here and leaves the older
    // pose in place.
    std::memcpy(state->previous_centre, centre, sizeof centre);
    std::memcpy(state->previous_orientation, R, sizeof R);
    state->body_contact = body ? 1 : 0;
    return any ? 1 : 0;
}
