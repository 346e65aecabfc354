#include "runtime/tracks/track_ai_tick.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/platform/env.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_spawn.h"
#include "runtime/tracks/track_state.h"

using namespace tracks;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr uint32_t ZERO_LIST[24] = {252, 256, 260, 284, 288, 292, 352, 356, 360, 364, 368, 372,
                                    464, 468, 472, 484, 488, 492, 504, 508, 512, 516, 520, 524};
constexpr uint32_t LEVEL_WORDS[6] = {464, 468, 472, 484, 488, 492};

double units(uint32_t at) { return (int32_t)LW(at) / 4096.0; }

uint16_t half(double v) {
    int32_t w = track_fixed_word(v);
    if (w > 32767) w = 32767;
    if (w < -32768) w = -32768;
    return (uint16_t)(int16_t)w;
}

uint32_t next_random(uint32_t r) { return r * 1664525u + 1013904223u; }

void body_centre(uint32_t a, float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = (float)(((double)(int32_t)LW(a + ACTOR_CENTRE_OFFSET + 4 * i) + (int32_t)LW(a + ACTOR_POSITION + 4 * i)) / 4096.0);
}

void velocity_of(uint32_t a, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (float)units(a + ACTOR_VELOCITY + 4 * i);
}

float box(uint32_t a, uint32_t i, float least) {
    const double v = units(a + ACTOR_BOX_SIZE + 4 * i);
    return (float)(v > least ? v : least);
}

void write_orientation(uint32_t a, const double m[9], bool copy) {
    for (int i = 0; i < 9; i++) {
        const uint16_t h = half(m[i]);
        SH(a + ACTOR_ORIENTATION + 2 * i, h);
        if (copy) SH(a + ACTOR_ORIENTATION_COPY + 2 * i, h);
    }
}

void wander(track_ai_behavior& b, track_ai_state& s) {
    float amplitude = s.profile.width / 100;
    if (amplitude < 0.5f) amplitude = 0.5f;
    if (amplitude > 1.8f) amplitude = 1.8f;
    b.random = next_random(b.random);
    b.timer = 0;
    s.lane_preference = ((float)(b.random % 201) - 100) * amplitude;
}

void lane_behaviour(uint32_t actor, uint32_t slot, uint32_t dt) {
    track_ai_behavior& b = ai_behavior[slot];
    track_ai_state& s = ai_state[slot];
    if (!b.started) {
        b.started = 1;
        b.random = (LBU(actor + ACTOR_INDEX) + 1u) * 0x9E3779B9u ^ LW(GAME_AI_RANDOM);
        if (s.lane_preference == 0) {
            b.random = next_random(b.random);
            // An unsigned remainder: lanes -105..105 in steps of 35.
            s.lane_preference = ((float)(b.random % 7) - 3) * 35;
            s.lane = s.lane_target = s.lane_preference;
        }
        b.timer = dt + 1000;
        if (!s.passing && std::fabs(s.lane - s.lane_preference) < 1) wander(b, s);
        return;
    }
    b.timer += dt;
    if (s.passing) return;
    if (b.timer > 2499 || (b.timer > 999 && std::fabs(s.lane - s.lane_preference) < 1)) wander(b, s);
}

// Whether the track AI drives the car on this path: the track's AI path (unless the track
// says its computer cars stay), or the guide route of a player's car under SK_TRACK_AUTODRIVE.
bool drivable(const track_ai_path* path) {
    return path->ready && (path == &guide_path || !world.ai_disabled);
}

// A grid that found no room holds no car back once the race runs: it drives from where it is.
bool enabled(const track_ai_path* path, uint32_t actor, uint32_t slot) {
    return drivable(path) && grid_settled() && LW(GAME_RACE_CLOCK) != 0 && !route[slot].finished &&
           LBU(actor + ACTOR_FINISHED) == 0 && LBU(actor + ACTOR_HELD) == 0;
}

// A car that has run its laps drives on round a closed path at TRACK_AI_FINISHED_SPEED at
// most: a car stopped past the line would block the road for the cars still racing to it. (At
// the end of an open path it stops, and so do the cars the game stops when the race is over.)
bool finished_driving(const track_ai_path* path, uint32_t actor, uint32_t slot) {
    return drivable(path) && path->closed && grid_settled() && LW(GAME_RACE_CLOCK) != 0 && route[slot].finished &&
           LBU(actor + ACTOR_HELD) == 0;
}

void in_the_air(uint32_t a, uint32_t slot, const float position[3], const float velocity[3],
                track_ai_command& cmd) {
    track_ai_jump& j = ai_jump[slot];
    cmd.throttle = 1;
    cmd.brake = 0;
    j.airborne_ticks += 1;
    if (j.airborne_ticks == 1) {
        j.levelled = 0;
        j.pattern = (slot + contact_frames) & 3;
    }
    const float down[3] = {0, 0, -1};
    track_hit hit;
    const bool hit_ground = track_collision_raycast(&world, position, down, 300, nullptr, nullptr, &hit) != 0;
    if ((!hit_ground || hit.distance > 35) && j.airborne_ticks <= 119) {
        static const int32_t PATTERNS[4][3] = {{4096, 0, 1}, {-4096, 0, 1}, {0, -4096, 0}, {4096, 2048, 1}};
        const int32_t* p = PATTERNS[j.pattern & 3];
        SB(a + ACTOR_STUNT_B, 3);
        SB(a + ACTOR_STUNT_A, 1);
        SW(a + ACTOR_AIR_PITCH, (uint32_t)p[0]);
        SW(a + ACTOR_AIR_ROLL, (uint32_t)p[1]);
        SB(a + ACTOR_AIR_BYTES, (uint8_t)p[2]);
        SB(a + ACTOR_AIR_BYTES + 1, 0);
        SB(a + ACTOR_AIR_BYTES + 2, 0);
        return;
    }
    SW(a + ACTOR_AIR_PITCH, 0);
    SW(a + ACTOR_AIR_ROLL, 0);
    for (uint32_t i = 0; i < 3; i++) SB(a + ACTOR_AIR_BYTES + i, 0);
    double u[3] = {0, 0, 1};
    if (hit_ground)
        for (int i = 0; i < 3; i++) u[i] = hit.normal[i];
    else if (road_frame[slot].valid)
        for (int i = 0; i < 3; i++) u[i] = road_frame[slot].up[i];
    double f[3];
    const bool target = cmd.target_point[0] != 0 || cmd.target_point[1] != 0 || cmd.target_point[2] != 0;
    for (int i = 0; i < 3; i++) f[i] = target ? (double)cmd.target_point[i] - position[i] : velocity[i];
    const double along = f[0] * u[0] + f[1] * u[1] + f[2] * u[2];
    for (int i = 0; i < 3; i++) f[i] -= along * u[i];
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (fl > 0.1) {
        for (double& v : f) v /= fl;
    } else {
        f[0] = 0, f[1] = 1, f[2] = 0;
    }
    double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (rl > 0.01)
        for (double& v : r) v /= rl;
    const double m[9] = {r[0], f[0], u[0], r[1], f[1], u[1], r[2], f[2], u[2]};
    write_orientation(a, m, false);
    for (uint32_t off : LEVEL_WORDS) SW(a + off, 0);
    j.levelled = 1;
}

void drive(uint32_t a, uint32_t slot, uint32_t dt) {
    SB(a + ACTOR_PHYSICS_MODE, 2);
    const track_ai_path* path = track_ai_path_of(a);
    float position[3], velocity[3], orientation[9];
    body_centre(a, position);
    velocity_of(a, velocity);
    for (int i = 0; i < 9; i++) orientation[i] = (float)((int16_t)LHU(a + ACTOR_ORIENTATION + 2 * i) / 4096.0);
    float range = (float)std::fabs(units(a + ACTOR_STEER_RANGE));
    if (range < 0.15f) range = 0.6f;
    const bool racing = enabled(path, a, slot), finished = !racing && finished_driving(path, a, slot),
               on = racing || finished;
    track_ai_command cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.brake = 1;

    const float top = track_ai_top_speed(a);
    const uint32_t k = LBU(GAME_SKILL);
    const float skill = (float)(k / 255.0);
    const float pace = track_ai_pace();
    const double mass = units(a + ACTOR_MASS), force = units(a + ACTOR_BASE_FORCE);
    const uint32_t parts = LBU(a + ACTOR_PART_COUNT);
    const float acceleration = (mass > 0 && parts >= 1 && parts <= 6 && force > 0) ? (float)(force * parts / mass) : 386.0f;
    const double g = units(a + ACTOR_GRIP);
    track_ai_profile profile;
    track_ai_profile_make(&profile, top, g > 0 ? (float)g : 1.0f, acceleration, pace, skill);
    track_ai_state& s = ai_state[slot];
    s.profile.top_speed = profile.top_speed;
    s.profile.corner_grip = profile.corner_grip;
    s.profile.brake_deceleration = profile.brake_deceleration;
    s.profile.skill = profile.skill;
    s.profile.acceleration = profile.acceleration;
    s.profile.width = box(a, 0, 80);
    s.profile.length = box(a, 1, 180);

    if (on) {
        // The car whose lap records the AI path keeps to the middle of the guide route: the
        // other cars then drive the recorded line in their lanes either side of it.
        if (path == &guide_path && val_active && a == view_actors[0])
            s.lane_preference = s.lane_target = 0;
        else
            lane_behaviour(a, slot, dt);
        track_ai_drive(path, &s, position, orientation, velocity, range, dt, &cmd);
        // A falling car's path distance runs on ahead of it: a respawn names where it left the road.
        if (LBU(a + ACTOR_SUPPORTED_PARTS) > 1 && s.located) {
            s.ground_distance = s.path_distance;
            s.ground_seen = 1;
        }
        track_ai_other others[TRACK_SLOTS];
        uint32_t n = 0;
        for (uint32_t o = 0; o < TRACK_SLOTS; o++) {
            if (o == slot || !track_actor_address(placed[o])) continue;
            track_ai_other& t = others[n++];
            body_centre(placed[o], t.position);
            velocity_of(placed[o], t.velocity);
            t.width = box(placed[o], 0, 80);
            t.length = box(placed[o], 1, 180);
            t.identity = placed[o];
        }
        const track_ai_command own = cmd;
        track_ai_traffic(path, &s, position, orientation, velocity, dt, others, n, &cmd);
        // Held by the traffic (less throttle or more brake than its own way asks): it waits.
        const double place = s.path_distance > 0 ? s.path_distance : -(double)own.distance;
        track_ai_progress(&s, place, !(cmd.throttle < own.throttle || cmd.brake > own.brake), dt);
        if (finished) {
            const double v = std::sqrt((double)velocity[0] * velocity[0] + (double)velocity[1] * velocity[1] +
                                       (double)velocity[2] * velocity[2]);
            cmd.turbo = 0;
            if (v > TRACK_AI_FINISHED_SPEED) {
                cmd.throttle = 0;
                cmd.brake = std::fmax(cmd.brake, (float)std::fmin(1.0, (v - TRACK_AI_FINISHED_SPEED) / 200 + 0.1));
            }
        }
    }
    if (!path->ready) {
        const double forward = velocity[0] * orientation[1] + velocity[1] * orientation[4] + velocity[2] * orientation[7];
        std::memset(&cmd, 0, sizeof cmd);
        cmd.brake = forward > 20 ? 1.0f : 0.0f;
    }
    const uint32_t supported = LBU(a + ACTOR_SUPPORTED_PARTS);
    if (on && supported <= 1) {
        in_the_air(a, slot, position, velocity, cmd);
    } else {
        SW(a + ACTOR_AIR_PITCH, 0);
        SW(a + ACTOR_AIR_ROLL, 0);
        for (uint32_t i = 0; i < 3; i++) SB(a + ACTOR_AIR_BYTES + i, 0);
        if (ai_jump[slot].airborne_ticks > 0) {
            ai_jump[slot].airborne_ticks = 0;
            if (ai_jump[slot].levelled) SB(a + ACTOR_LANDED_LEVEL, 1);
        }
    }
    SW(a + ACTOR_STEER, (uint32_t)track_fixed_word((double)cmd.steer * range));
    SW(a + ACTOR_THROTTLE, (uint32_t)track_fixed_word(cmd.throttle));
    SW(a + ACTOR_BRAKE, (uint32_t)track_fixed_word(cmd.brake));
    const double speed = std::sqrt((double)velocity[0] * velocity[0] + (double)velocity[1] * velocity[1] +
                                   (double)velocity[2] * velocity[2]);
    uint8_t boost = 0;
    if (racing && (cmd.turbo || (speed > 450 && std::fabs(cmd.steer) < 0.2f && cmd.brake == 0)))
        boost = (LBU(a + ACTOR_LANDED_LEVEL) != 0 && supported > 1) ? 1 : 0;
    SB(a + ACTOR_BOOST, boost);
    SB(a + ACTOR_CONTROL_BYTE, 0);
    const bool stuck = s.stuck_time > 999, idle = s.idle_time > TRACK_AI_IDLE_RESET_MS;
    if (on && (stuck || idle)) {
        if (track_stats_on())
            std::fprintf(stderr, "track-ai: respawn actor=%u reason=%s progress=%.1f\n", LBU(a + ACTOR_INDEX),
                         stuck ? "stuck" : "no-progress", s.path_distance);
        track_mods_ai_instant_respawn(a, slot);
    }
    if (track_stats_on() && contact_frames % 120 == 1)
        std::fprintf(stderr,
                     "track-ai: actor=%u segment=%u progress=%.1f distance=%.1f steer=%.2f throttle=%.2f brake=%.2f "
                     "target_speed=%.1f loop_speed=%.1f lane=%.1f/%.1f skill=%.2f turbo=%u next_gate=%u/%u\n",
                     LBU(a + ACTOR_INDEX), s.segment, s.path_distance, cmd.distance, cmd.steer, cmd.throttle,
                     cmd.brake, cmd.target_speed, cmd.loop_speed, s.lane, s.lane_target, s.profile.skill,
                     LBU(a + ACTOR_BOOST), route[slot].next_gate + 1, world.gate_count);
}

// A computer car put forward from path distance d: a respawn within TRACK_STOP_REACH of a
// stretch where others were put forward belongs to it (and the stretch grows to take it in: a
// car put into a gap falls again further on), and one put forward there TRACK_STOP_SAY times
// is said once in the log, with where the stretch begins. The respawn keeps a computer car
// racing past a wall across the road or a gap in it, where a player's car is put back at its
// checkpoint and stays: the modder learns of such a stop from this line, though the race ends.
void note_stop(double d) {
    const double length = ai_path.length;
    const bool closed = ai_path.closed != 0;
    if (closed) {
        d = std::fmod(d, length);
        if (d < 0) d += length;
    }
    track_stop* free_stop = nullptr;
    for (track_stop& stop : stops) {
        if (stop.count == 0) {
            if (!free_stop) free_stop = &stop;
            continue;
        }
        // Where d lies from the stretch's beginning, forwards (round a closed path's end too).
        double o = d - stop.from;
        if (closed && o < 0) o += length;
        const double ahead = o - stop.extent, behind = closed ? length - o : -o;
        if (o >= 0 && ahead <= 0) {
            // within it
        } else if (o >= 0 && ahead <= TRACK_STOP_REACH) {
            stop.extent = o;
        } else if (behind <= TRACK_STOP_REACH) {
            stop.from = d;
            stop.extent += behind;
        } else {
            continue;
        }
        stop.count++;
        if (stop.count >= TRACK_STOP_SAY && !stop.said) {
            stop.said = 1;
            std::fprintf(stderr,
                         "track-ai: computer cars were put past a stop at path distance %.0f, %u times: a wall or a "
                         "gap on the path?\n",
                         stop.from, stop.count);
        }
        return;
    }
    if (free_stop) *free_stop = {d, 0, 1, 0};
}

} // namespace

float track_ai_top_speed(uint32_t a) {
    const uint32_t n = LW(a + ACTOR_GEARS);
    if (n >= 1 && n <= 6) {
        const double d = units(a + ACTOR_WHEEL_DIAMETER), r = units(a + ACTOR_ENGINE_LIMIT),
                     f = units(a + ACTOR_FINAL_DRIVE), g = units(a + ACTOR_FINAL_DRIVE + 4 * n);
        if (d > 1 && d < 2000 && r >= 500 && r <= 30000 && f > 0.01 && g > 0.01) {
            const double top = r / (f * g) * d * PI / 60;
            if (std::isfinite(top) && top > 200 && top < 20000) return (float)top;
        }
    }
    return 2400;
}

float track_ai_pace(void) {
    const uint32_t k = LBU(GAME_SKILL);
    const int32_t b0 = LBU(GAME_DIFFICULTY_LOW), b1 = LBU(GAME_DIFFICULTY_HIGH);
    if (b0 || b1) return (float)((b0 * 4096.0 + (b1 - b0) * (double)((k * 4096) / 255)) / 409600.0);
    return (float)(0.28 * (k / 255.0) + 0.72);
}

// The test switch SK_TRACK_AUTODRIVE hands the players' cars to the track AI too, so a
// whole-game run can race a custom track to its end without steering by pad: 1 from the
// start, a larger number from that race clock (ms) on. Each car is still driven once a tick,
// here, like a computer car. It changes the race, so an online session's description names it.
namespace {
long autodrive_setting = -1;
bool autodrive(void) {
    const long from = track_autodrive_from();
    return from == 1 || (from > 1 && LW(GAME_RACE_CLOCK) >= (uint32_t)from);
}
} // namespace

long track_autodrive_from(void) {
    if (autodrive_setting < 0) {
        const char* v = platform_env_get("SK_TRACK_AUTODRIVE");
        autodrive_setting = v ? std::atol(v) : 0;
        if (autodrive_setting < 0) autodrive_setting = 0;
    }
    return autodrive_setting;
}

void track_autodrive_forget(void) { autodrive_setting = -1; }

void track_ai_tick_native(uint32_t elapsed_ms) {
    if (!track_state_active()) return;
    SB(GAME_TEXTURE_READY, 0);
    for (uint32_t k = 0; k < 3; k++) SB(GAME_CLEAR_COLOUR + k, (uint8_t)(int32_t)world.clear_colour[k]);
    prepare_grid();
    const uint32_t dt = elapsed_ms < 100 ? elapsed_ms : 100;
    for (uint32_t slot = 0; slot < TRACK_SLOTS; slot++) {
        const uint32_t a = placed[slot];
        if (!track_actor_address(a) || ((LW(a + ACTOR_FLAGS) & 3u) && !autodrive())) continue;
        drive(a, slot, dt);
    }
}

const track_ai_path* track_ai_path_of(uint32_t actor) {
    if (ai_path.ready || !guide_path.ready || !track_actor_address(actor)) return &ai_path;
    // The computer cars of a track that keeps them on the grid (aiEnabled false) stay there.
    if ((LW(actor + ACTOR_FLAGS) & 3u) == 0 && world.ai_disabled) return &ai_path;
    return &guide_path;
}

void track_mods_ai_instant_respawn(uint32_t a, uint32_t slot) {
    if (slot >= TRACK_SLOTS || !track_actor_address(a)) return;
    const track_ai_path& path = *track_ai_path_of(a); // the path this car is driven on
    if (!path.ready) return;
    track_ai_state& st = ai_state[slot];
    // From where the car last stood on its wheels: a car that fell off the road has its path
    // distance carried on by its fall, under the gates ahead, and put past them it would never
    // lap.
    const double from = st.ground_seen ? st.ground_distance : st.path_distance;
    double s = from + 250;
    // Put forward, unless the end of an open path sends the car back to its start.
    const bool forward = s < path.length || path.closed;
    if (s >= path.length) s = path.closed ? std::fmod(s, path.length) : 0;
    float p[3], t[3];
    if (!track_ai_sample(&path, s, p, t)) {
        s = 0;
        if (!track_ai_sample(&path, 0, p, t)) return;
    } else if (forward && std::isfinite(from) && &path == &ai_path) {
        note_stop(from); // a stop the computer cars meet
    }
    double r[3] = {t[1], -t[0], 0}; // T x (0, 0, 1)
    const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    if (rl > 0.001) {
        r[0] /= rl, r[1] /= rl;
    } else {
        r[0] = 1, r[1] = 0;
    }
    const double u[3] = {r[1] * t[2] - r[2] * t[1], r[2] * t[0] - r[0] * t[2], r[0] * t[1] - r[1] * t[0]};
    for (int i = 0; i < 3; i++) {
        const double q = (double)p[i] + r[i] * st.lane + u[i] * 20;
        const uint32_t w = (uint32_t)track_fixed_word(q);
        SW(a + ACTOR_POSITION + 4 * i, w);
        SW(a + ACTOR_POSITION_COPY + 4 * i, w);
    }
    const double m[9] = {r[0], t[0], u[0], r[1], t[1], u[1], r[2], t[2], u[2]};
    write_orientation(a, m, true);
    for (int i = 0; i < 3; i++) SW(a + ACTOR_VELOCITY + 4 * i, (uint32_t)track_fixed_word(850.0 * t[i]));
    for (uint32_t off : ZERO_LIST) SW(a + off, 0);
    SB(a + ACTOR_STATE, 0);
    SB(a + ACTOR_HELD, 0);
    SW(a + ACTOR_SPAWN_WORD, 0);
    SW(a + ACTOR_SPAWN_TIMER, 0);
    const uint32_t parts = LBU(a + ACTOR_PART_COUNT);
    SB(a + ACTOR_SUPPORTED_PARTS, parts);
    if (parts >= 1 && parts <= 6)
        for (uint32_t k = 0; k < parts; k++) {
            const uint32_t part = a + ACTOR_PARTS + ACTOR_PART_BYTES * k;
            const uint32_t travel = (LBU(part + PART_FLAGS) & 1) ? LW(a + ACTOR_TRAVEL_1) : LW(a + ACTOR_TRAVEL_0);
            SB(part + PART_SUPPORTED, 0);
            SW(part + PART_FORCE, 0);
            SW(part + PART_COMPRESSION, 0u - travel);
        }
    st.stuck_time = 0;
    st.located = 1;
    st.path_distance = st.saved_path_distance = s;
    st.ground_distance = s;
    st.ground_seen = 1;
    track_ai_progress_restart(&st);
    barrier_state[slot].valid = 0;
    recovery[slot].stuck_ticks = 0;
}
