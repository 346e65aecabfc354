/*
 * Replaces the game's wheel contacts with ray casts against the custom track's road triangles. For
 * each wheel, track_contact_bridge_apply casts down the car's own up axis, smooths the road normal
 * with four nearby rays and derives compression, contact, plane and spring force. Results gather
 * in local part_work records and go to the guest's part records only once every wheel has
 * converted, so a return of -1 leaves the actor as it was. native_support then reads those part
 * records back to set the body's ground state. The traces kept between calls serve the diagnostics
 * alone.
 */
#include "runtime/tracks/track_wheels.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "runtime/core/cpu.h"
#include "runtime/platform/env.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_math.h"
#include "runtime/tracks/track_state.h"

track_wheel_trace traces[TRACK_WHEEL_TRACES];

namespace {

// Upper bound in track units for a wheel's radius, travel and clamp; a wheel beyond it is treated
// as unsupported.
constexpr double LIMIT = 100000;
constexpr double CONE_REACH = 1.1106290817; // 1 / the cone's cosine
constexpr double PATCH_AGREE = 0.9396926;   // cos 20 degrees
constexpr double NORMAL_JUMP = 0.984807753; // cos 10 degrees
// A car's routine samples print at its ticks 1, 121, 241 and so on.
constexpr uint32_t TRACE_EVERY = 120;
// After a line at tick 100, the next notable event of that wheel prints at tick 112 at the
// earliest; those between are only counted.
constexpr uint32_t QUIET_TICKS = 11;

int32_t word(uint32_t a) { return (int32_t)LW(a); }

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dotf(const float a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool diagnostics_on(void) {
    return platform_env_on("SK_WHEEL_STATS", track_stats_on());
}

// Narrows the ray to floats and passes up through as the user pointer that supports_wheel reads,
// so up must be a unit vector.
int ray(const glb_track* world, const double origin[3], const double direction[3], double length, float* up,
        track_hit* hit) {
    const float o[3] = {(float)origin[0], (float)origin[1], (float)origin[2]};
    const float d[3] = {(float)direction[0], (float)direction[1], (float)direction[2]};
    return track_collision_raycast(world, o, d, (float)length, supports_wheel, up, hit);
}

// One wheel's outcome, held back from guest memory until the whole car has succeeded; diagnose
// reads the same record.
struct part_work {
    track_wheel_result result;
    track_wheel_sample sample;
    double centre[3];
    double radius;
};

// Compares this step with the wheel's previous one. always marks events that skip the 120-tick
// rhythm, though diagnose still spaces them by the quiet time.
const char* event_of(const track_wheel_trace& t, uint32_t k, const part_work& now, bool* always) {
    *always = false;
    if (!t.has_sample[k]) return "initial";
    const track_wheel_result& was = t.result[k];
    if (was.supported != now.result.supported) {
        *always = true;
        return was.supported ? "loss" : "regain";
    }
    if (was.supported && now.result.supported) {
        double a[3], b[3];
        for (int i = 0; i < 3; i++) {
            a[i] = was.normal[i];
            b[i] = now.result.normal[i];
        }
        // The stored normals are rounded words, so they are normalised again before the 10 degree
        // test; a zero normal skips it.
        const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
        if (la > 0 && lb > 0 && dot(a, b) / (la * lb) < NORMAL_JUMP) {
            *always = true;
            return "normal-jump";
        }
        const double jump = std::fabs((double)now.result.compression - was.compression) / 4096.0;
        // The threshold is a quarter of the radius but at least 1: radius 8 reports a change above
        // 2, radius 3 one above 1.
        if (jump > std::fmax(0.25 * now.radius, 1.0)) {
            *always = true;
            return "compression-jump";
        }
    }
    return "sample";
}

// Gives each car a trace slot, taking a free one at first sight. A car that finds none goes
// unreported until track_contact_diagnostics_reset empties a slot.
void diagnose(uint32_t actor, const part_work* parts, uint32_t count) {
    track_wheel_trace* slot = nullptr;
    for (track_wheel_trace& t : traces)
        if (t.actor == actor) {
            slot = &t;
            break;
        }
    if (!slot)
        for (track_wheel_trace& t : traces)
            if (t.actor == 0) {
                std::memset(&t, 0, sizeof t);
                t.actor = actor;
                slot = &t;
                break;
            }
    if (!slot) return; // every slot traces another car
    // Counts calls for this car, starting at 1, which lets last_printed use 0 for "never printed".
    const uint32_t tick = ++slot->ticks;
    double pos[3];
    for (int i = 0; i < 3; i++) pos[i] = word(actor + ACTOR_POSITION + 4 * i) / 4096.0;
    for (uint32_t k = 0; k < count; k++) {
        const part_work& w = parts[k];
        bool notable;
        const char* event = event_of(*slot, k, w, &notable);
        bool print;
        if (notable) {
            print = slot->last_printed[k] == 0 || tick - slot->last_printed[k] > QUIET_TICKS;
            if (!print) slot->suppressed[k]++;
        } else {
            print = tick % TRACE_EVERY == 1;
        }
        if (print) {
            const bool initial = !slot->has_sample[k];
            const track_wheel_result& was = slot->result[k];
            const track_wheel_sample& was_sample = slot->sample[k];
            double cosine = 1;
            if (!initial && was.supported && w.result.supported) {
                double a[3], b[3];
                for (int i = 0; i < 3; i++) {
                    a[i] = was.normal[i];
                    b[i] = w.result.normal[i];
                }
                const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
                // Rounding can push the quotient slightly past 1, outside the arc cosine's domain,
                // hence the clamp. Without two normals to compare, cosine stays 1 and the line
                // shows an angle of 0.
                if (la > 0 && lb > 0) cosine = std::fmin(std::fmax(dot(a, b) / (la * lb), -1.0), 1.0);
            }
            std::fprintf(stderr,
                         "wheel-diag: actor=%08x tick=%u wheel=%u event=%s hit=%d->%d ray=%d tri=%d->%d node=%d "
                         "material=%d angle=%.2f compression=%.3f->%.3f raw=%.3f force=%d->%d radius=%.2f "
                         "travel=%.2f clamp=%.2f center=%.3f %.3f %.3f normal=%.4f %.4f %.4f "
                         "previous_normal=%.4f %.4f %.4f pos=%.3f %.3f %.3f patch=%d suppressed=%u\n",
                         actor, tick, k, event, initial ? -1 : was.supported, w.result.supported, w.sample.ray,
                         initial ? -1 : was_sample.triangle, w.sample.triangle, w.sample.node, w.sample.material,
                         track_acos(cosine) * 57.295779513, was.compression / 4096.0,
                         w.result.compression / 4096.0, (double)w.sample.raw, was.force, w.result.force,
                         (double)w.sample.radius, (double)w.sample.travel, (double)w.sample.clamp, w.centre[0],
                         w.centre[1], w.centre[2], w.result.normal[0] / 4096.0, w.result.normal[1] / 4096.0,
                         w.result.normal[2] / 4096.0, was.normal[0] / 4096.0, was.normal[1] / 4096.0,
                         was.normal[2] / 4096.0, pos[0], pos[1], pos[2], w.sample.patch, slot->suppressed[k]);
            slot->suppressed[k] = 0;
            slot->last_printed[k] = tick;
        }
        // Stored after the comparison and the print, because both need the previous step's values;
        // done on silent ticks as well, so that events compare neighbouring steps.
        slot->result[k] = w.result;
        slot->sample[k] = w.sample;
        slot->has_sample[k] = 1;
    }
}

} // namespace

// Raycast filter: accepts road triangles whose plane lies within the wheel cone around the car's
// up axis, so walls and steep faces do not stop the ray.
int supports_wheel(const glb_triangle* t, void* user) {
    if (!(t->collision & GLB_COLLISION_ROAD)) return 0;
    const float* up = (const float*)user;
    const double e1[3] = {(double)t->c[1].x - t->c[0].x, (double)t->c[1].y - t->c[0].y, (double)t->c[1].z - t->c[0].z};
    const double e2[3] = {(double)t->c[2].x - t->c[0].x, (double)t->c[2].y - t->c[0].y, (double)t->c[2].z - t->c[0].z};
    const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double l2 = dot(c, c);
    // Drops triangles with practically no area, whose normal has no direction; the negated test
    // catches NaN too.
    if (!(l2 > 1e-20)) return 0;
    // Comparing against the cone times the normal's length avoids a division. The absolute value
    // accepts either winding; track_contact_bridge_apply checks the sign on the hit itself.
    return std::fabs(dotf(up, c)) >= TRACK_WHEEL_CONE * std::sqrt(l2);
}

// Derives the body's ground state from the part records, which must already be written. Both flags
// start at 0 and stay so when no part is supported or the count is out of range.
void native_support(uint32_t actor, uint32_t count) {
    SB(actor + ACTOR_SUPPORTING, 0);
    SB(actor + ACTOR_GROUNDED, 0);
    if (count < 1 || count > TRACK_WHEEL_PARTS) return;
    const bool upside_down = (LBU(actor + ACTOR_FLAGS_UPSIDE_DOWN) & 4) != 0;
    // Runs from the last part down and stops at the first one that qualifies. If none does, each
    // supported part overwrites the ground normal and plane, and the lowest-numbered one remains.
    for (uint32_t k = count; k-- > 0;) {
        const uint32_t part = actor + ACTOR_PARTS + ACTOR_PART_BYTES * k;
        if (LBU(part + PART_SUPPORTED) == 0) continue;
        SB(actor + ACTOR_GROUNDED, 1);
        int32_t n[3];
        int64_t through = 0;
        for (int i = 0; i < 3; i++) {
            n[i] = word(part + PART_NORMAL + 4 * i);
            SW(actor + ACTOR_GROUND_NORMAL + 4 * i, (uint32_t)n[i]);
            // Sums normal times contact in 20.12, with 64-bit products since two such words
            // overflow 32 bits. Flat road at height 10: 4096 * 40960 >> 12 = 40960, so the plane
            // constant below becomes -40960.
            through += ((int64_t)n[i] * word(part + PART_CONTACT + 4 * i)) >> 12;
        }
        SW(actor + ACTOR_GROUND_PLANE, LW(part + PART_PLANE));
        SW(actor + ACTOR_GROUND_PLANE + 4, (uint32_t)(int32_t)-through);
        // 2048 is 0.5 in 20.12, so an ordinary car needs a road normal less than 60 degrees from
        // world up. On anything steeper it is grounded but not supporting.
        if (upside_down || n[2] > 2048) {
            // The support plane goes where the game's own ground search keeps it: the part's
            // normal and its plane word at +2244, the origin (0 for a wheel's plane) at +2228
            // and the constant through the contact point at +2260. Unlike the first form of
            // this routine, the normal never goes to +236: that is the body's gravity
            // direction, and only a surface-following car (the upside-down flag) has it
            // turned against the road's normal, as the game does.
            SB(actor + ACTOR_SUPPORTING, 1);
            for (int i = 0; i < 3; i++) {
                SW(actor + ACTOR_SUPPORT_ORIGIN + 4 * i, 0);
                SW(actor + ACTOR_SUPPORT_NORMAL + 4 * i, (uint32_t)n[i]);
            }
            // Copies the two ground plane words stored above, so those writes have to come first.
            SW(actor + ACTOR_SUPPORT_NORMAL + 12, LW(actor + ACTOR_GROUND_PLANE));
            SW(actor + ACTOR_SUPPORT_PLANE, LW(actor + ACTOR_GROUND_PLANE + 4));
            if (upside_down)
                for (int i = 0; i < 3; i++) SW(actor + ACTOR_GRAVITY_DIRECTION + 4 * i, (uint32_t)-n[i]);
            return;
        }
    }
}

// An actor of 0 clears every trace. A cleared slot is free again, and the next sample of a car
// that takes it is reported as "initial".
void track_contact_diagnostics_reset(uint32_t actor) {
    for (track_wheel_trace& t : traces)
        if (actor == 0 || t.actor == actor) std::memset(&t, 0, sizeof t);
}

// Returns the number of supported wheels, where 0 is a valid answer for a car in the air, or -1
// when the input cannot be used and nothing was written. centres is a guest array of 16 bytes per
// wheel, of which the first three 20.12 words are read as x, y, z.
int track_contact_bridge_apply(const glb_track* world, uint32_t actor, uint32_t centres) {
    if (!world || world->triangle_count == 0 || !world->triangles) return -1;
    if (!track_actor_address(actor)) return -1;
    const uint32_t count = LBU(actor + ACTOR_PART_COUNT);
    if (count < 1 || count > TRACK_WHEEL_PARTS) return -1;
    if (centres == 0 || !track_ram_span(centres, 16 * count)) return -1;
    double u[3], forward[3];
    // Each matrix row takes 6 bytes, so column 2 (up) sits at bytes 4, 10, 16 and column 1
    // (forward) at 2, 8, 14.
    for (int i = 0; i < 3; i++) {
        u[i] = (int16_t)LHU(actor + ACTOR_ORIENTATION + 6 * i + 4) / 4096.0;
        forward[i] = (int16_t)LHU(actor + ACTOR_ORIENTATION + 6 * i + 2) / 4096.0;
    }
    const double ul = std::sqrt(dot(u, u));
    // Tolerates a scaled matrix but rejects a zeroed or badly broken one; the cosines below need
    // the unit length set next.
    if (!std::isfinite(ul) || ul < 0.5 || ul > 1.5) return -1;
    for (double& x : u) x /= ul;
    float up_filter[3] = {(float)u[0], (float)u[1], (float)u[2]};

    part_work parts[TRACK_WHEEL_PARTS];
    uint32_t supported = 0;
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t part = actor + ACTOR_PARTS + ACTOR_PART_BYTES * k;
        // Bit 0 of the part's flags picks which of the actor's two sets of travel, clamp and
        // stiffness applies.
        const bool set1 = (LBU(part + PART_FLAGS) & 1) != 0;
        const int32_t travel_word = word(actor + (set1 ? ACTOR_TRAVEL_1 : ACTOR_TRAVEL_0));
        const int32_t clamp_word = word(actor + (set1 ? ACTOR_CLAMP_1 : ACTOR_CLAMP_0));
        const int32_t stiffness = word(actor + (set1 ? ACTOR_STIFFNESS_1 : ACTOR_STIFFNESS_0));
        part_work& w = parts[k];
        std::memset(&w, 0, sizeof w);
        // A wheel without support keeps this value, fully extended. Negating as unsigned avoids
        // signed overflow for INT32_MIN.
        w.result.compression = (int32_t)(0u - (uint32_t)travel_word);
        // Dividing by 8192 instead of 4096 also halves the word: 65536 gives a rho of 8.
        const double rho = word(part + PART_RADIUS) / 8192.0;
        const double travel = travel_word / 4096.0, clamp = clamp_word / 4096.0;
        w.sample = {0, -1, -1, -1, std::numeric_limits<float>::quiet_NaN(), (float)rho, (float)travel, (float)clamp, 0};
        w.radius = rho;
        for (int i = 0; i < 3; i++) w.centre[i] = word(centres + 16 * k + 4 * i) / 4096.0;
        if (!(rho > 0 && rho <= LIMIT) || !(travel >= 0 && travel <= LIMIT) || !(clamp >= 0 && clamp <= LIMIT))
            continue;
        // Starts the ray above the wheel's top by the clamp plus 1, so a road surface already
        // pushed well into the wheel is still below the origin.
        const double lift = rho + clamp + 1;
        double s[3], d[3];
        for (int i = 0; i < 3; i++) {
            s[i] = w.centre[i] + u[i] * lift;
            d[i] = -u[i];
        }
        // Reaches just as far as a hit can count: back down to the centre, rho / cosine at the
        // cone's limit, then the full travel. With rho 8, clamp 2 and travel 4, lift is 11 and
        // reach about 23.9.
        const double reach = CONE_REACH * rho + lift + travel;
        track_hit hit;
        if (!ray(world, s, d, reach, up_filter, &hit)) continue;
        const double m[3] = {hit.normal[0], hit.normal[1], hit.normal[2]};
        const double cosine = dot(m, u);
        // Here the sign matters: a hit normal pointing away from the car's up axis is refused. It
        // also keeps the division by cosine below well away from zero.
        if (cosine < TRACK_WHEEL_CONE) continue;
        w.sample.ray = 1;
        w.sample.triangle = (int32_t)hit.triangle;
        w.sample.node = (int32_t)hit.node;
        w.sample.material = hit.material;
        // hit.distance - lift is the depth of the road below the centre, and rho / cosine the
        // depth at which a sphere of that radius just touches the plane. With rho 8 and lift 11 on
        // level road, distance 18 gives raw 1 (pressed in), distance 20 gives -1 (hanging but
        // still within a travel of 4).
        const double raw = rho / cosine - (hit.distance - lift);
        w.sample.raw = (float)raw;
        if (raw <= -travel) continue; // extended beyond its travel

        // The patch: four more rays around the first, their agreeing normals averaged.
        double n[3] = {m[0], m[1], m[2]};
        double f[3];
        const double fu = dot(forward, u);
        // Removes the part of forward along up, leaving a direction in the wheel's ground plane;
        // if too little is left the patch is skipped and the first hit's normal stands.
        for (int i = 0; i < 3; i++) f[i] = forward[i] - u[i] * fu;
        if (dot(f, f) >= 0.25 && std::fabs(dot(m, d)) >= 0.2) {
            const double fl = std::sqrt(dot(f, f));
            for (double& x : f) x /= fl;
            const double side[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
            // The first hit counts twice, so a single neighbour shifts the average by less than
            // its own weight would.
            double sum[3] = {2 * m[0], 2 * m[1], 2 * m[2]};
            uint32_t agreed = 0;
            const double* axes[2] = {f, side};
            const double offsets[2] = {0.35 * rho, 0.2 * rho};
            for (int a = 0; a < 2; a++)
                for (double sign : {-1.0, 1.0}) {
                    double o[3], origin[3];
                    for (int i = 0; i < 3; i++) {
                        o[i] = axes[a][i] * offsets[a] * sign;
                        origin[i] = s[i] + o[i];
                    }
                    track_hit sub;
                    if (!ray(world, origin, d, reach, up_filter, &sub)) continue;
                    const double m2[3] = {sub.normal[0], sub.normal[1], sub.normal[2]};
                    // Distance at which the shifted ray would meet the first hit's plane. For a
                    // normal tilted to 0.28 along the offset axis and 0.96 up, an offset of 2.8
                    // gives 0.784 / 0.96, about 0.82 further.
                    const double expected = hit.distance - dot(o, m) / dot(d, m);
                    // A neighbour joins only if it faces within 20 degrees of the first normal and
                    // lies near its plane (within 1 for rho 8), so a kerb or another level does
                    // not bend the result.
                    if (dot(m2, m) >= PATCH_AGREE && std::fabs(sub.distance - expected) <= std::fmax(rho / 8, 0.25)) {
                        for (int i = 0; i < 3; i++) sum[i] += m2[i];
                        agreed++;
                    }
                }
            const double sl = std::sqrt(dot(sum, sum));
            if (agreed > 0 && sl >= 1) {
                for (int i = 0; i < 3; i++) n[i] = sum[i] / sl;
                w.sample.patch = 1;
            }
        }

        // Only the upper end needs a limit, as raw is already above -travel. The averaged normal
        // does not enter here: compression comes from the centre ray alone.
        const double compression = std::fmin(raw, clamp);
        int32_t words[8];
        double values[8] = {compression, n[0], n[1], n[2]};
        // The contact is the wheel's surface point along the averaged normal, not the ray's hit;
        // the plane constant below does go through the hit.
        for (int i = 0; i < 3; i++) values[4 + i] = w.centre[i] - n[i] * rho;
        values[7] = -((double)hit.point[0] * n[0] + (double)hit.point[1] * n[1] + (double)hit.point[2] * n[2]);
        for (int i = 0; i < 8; i++)
            if (!track_word(values[i] * 4096.0, &words[i])) return -1;
        w.result.supported = 1;
        w.result.compression = words[0];
        for (int i = 0; i < 3; i++) {
            w.result.normal[i] = words[1 + i];
            w.result.contact[i] = words[4 + i];
        }
        w.result.plane = words[7];
        // The spring force follows the stored 20.12 compression word.
        int64_t force = (int64_t)word(actor + ACTOR_BASE_FORCE) + (((int64_t)words[0] * stiffness) >> 12);
        if (force < 0) force = 0;
        if (force > INT32_MAX) force = INT32_MAX;
        w.result.force = (int32_t)force;
        supported++;
    }

    if (diagnostics_on()) diagnose(actor, parts, count);

    for (uint32_t k = 0; k < count; k++) {
        const uint32_t part = actor + ACTOR_PARTS + ACTOR_PART_BYTES * k;
        const track_wheel_result& r = parts[k].result;
        SB(part + PART_SUPPORTED, (uint8_t)r.supported);
        SW(part + PART_COMPRESSION, (uint32_t)r.compression);
        // Normal, contact and plane of an unsupported part keep their last values, so readers must
        // check PART_SUPPORTED first.
        if (!r.supported) {
            SW(part + PART_FORCE, 0);
            continue;
        }
        SB(part + PART_CONTACT_KIND, 2);
        for (int i = 0; i < 3; i++) {
            SW(part + PART_NORMAL + 4 * i, (uint32_t)r.normal[i]);
            SW(part + PART_CONTACT + 4 * i, (uint32_t)r.contact[i]);
        }
        SW(part + PART_PLANE, (uint32_t)r.plane);
        SW(part + PART_UNIT, 4096);
        SW(part + PART_FORCE, (uint32_t)r.force);
    }
    // Works from the part records just written, so it has to come after the loop.
    native_support(actor, count);
    return (int)supported;
}
