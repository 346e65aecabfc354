/*
 * Runs one step of a custom track's contacts for the cars in the game's body list, working on
 * their records in guest memory. track_mods_contacts_native walks the list and hands each body to
 * contact_node, which resets, spawns or skips the car, or passes it to contact_work. There the
 * barriers come first, then the wheels, and the wheel count decides ground hold, speed, recording
 * and camera frame; gates and laps follow from the position. State between steps sits in arrays
 * shared with the other track files, indexed by the car's slot, so a car needs a slot before
 * anything else can run.
 */
#include "runtime/tracks/track_contacts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_barrier.h"
#include "runtime/tracks/track_cameras.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_frames.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_race_sync.h"
#include "runtime/tracks/track_route.h"
#include "runtime/tracks/track_spawn.h"
#include "runtime/tracks/track_state.h"
#include "runtime/tracks/track_wheels.h"

using namespace tracks;

namespace {

// Which test a placed car failed; the number is printed as escape= in the reset line. The bounds
// are tested first, so a car that fails both tests counts as ESCAPE_OUTSIDE.
enum escape_code { ESCAPE_NONE = 0, ESCAPE_OUTSIDE = 1, ESCAPE_FRAME = 2 };

// Reads a signed fixed-point word with 4096 to the unit: 0xFFFFF000 gives -1.0. The cast must come
// before the division, or negative values would turn into large positive ones.
double units(uint32_t at) { return (int32_t)LW(at) / 4096.0; }
// The divisor is twice that of units, so the result is half the stored length: a word of 8192
// gives 1.0, where units would give 2.0.
double radius_of(uint32_t actor, uint32_t part) {
    return (int32_t)LW(actor + ACTOR_PARTS + ACTOR_PART_BYTES * part + PART_RADIUS) / 8192.0;
}
// Entry i of nine signed halfwords, 4096 for 1.0. Entry 3 * i + j is row i, column j; the code
// below takes column 1 as the car's forward and column 2 as its up.
double orientation_at(uint32_t actor, int i) { return (int16_t)LHU(actor + ACTOR_ORIENTATION + 2 * i) / 4096.0; }

// A guest record: nonzero, in RAM (bits 21..28 clear) and n bytes below RAM's end.
bool ram_record(uint32_t addr, uint32_t n) { return addr != 0 && (addr & 0x1FE00000u) == 0 && track_ram_span(addr, n); }

// Both low flag bits clear means no player drives the car.
bool computer_driven(uint32_t actor) { return (LW(actor + ACTOR_FLAGS) & 3u) == 0; }

// A lap count of 0 or above GLB_LAPS_MAX counts as one lap.
uint32_t clamped_laps(void) { return world.laps >= 1 && world.laps <= GLB_LAPS_MAX ? world.laps : 1; }

void read_position(uint32_t actor, float p[3]) {
    for (int i = 0; i < 3; i++) p[i] = (float)units(actor + ACTOR_POSITION + 4 * i);
}

// The second view's entry counts only while the game shows more than one view; with one view, a
// request concerns view_actors[0] alone.
bool requested_actor(uint32_t actor) {
    if (!respawn_requested || actor == 0) return false;
    return actor == view_actors[0] || (LBU(GAME_VIEW_COUNT) > 1 && actor == view_actors[1]);
}

// The bounds are the road's box widened by 10000 on x and y and by 5000 below. Height has no upper
// limit, so a car in a high jump is not taken for an escape.
bool outside_road(const float p[3]) {
    return p[2] < road_min[2] - 5000 || p[0] < road_min[0] - 10000 || p[0] > road_max[0] + 10000 ||
           p[1] < road_min[1] - 10000 || p[1] > road_max[1] + 10000;
}

// The orientation's columns must be near unit length and near perpendicular.
bool frame_valid(uint32_t actor) {
    // c[j] is column j of the orientation, one axis of the car.
    double c[3][3];
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) c[j][i] = orientation_at(actor, 3 * i + j);
    for (int j = 0; j < 3; j++) {
        const double l2 = c[j][0] * c[j][0] + c[j][1] * c[j][1] + c[j][2] * c[j][2];
        // Squared length 0.5 to 1.5 allows axes of about 0.71 to 1.22, which leaves room for
        // fixed-point rounding and drift but rejects a zeroed matrix.
        if (!(l2 >= 0.5 && l2 <= 1.5)) return false;
    }
    for (int a = 0; a < 3; a++)
        for (int b = a + 1; b < 3; b++)
            if (std::fabs(c[a][0] * c[b][0] + c[a][1] * c[b][1] + c[a][2] * c[b][2]) > 0.25) return false;
    return true;
}

// Counts the slots whose car has been spawned on the track; an empty slot holds 0.
uint32_t placed_count(void) {
    uint32_t n = 0;
    for (uint32_t p : placed) n += p != 0;
    return n;
}

// The game's routine with every register, LO and HI kept around the call.
void game_reset(uint32_t actor) {
    psx_saved_regs saved;
    psx_regs_save(&saved);
    R[4] = actor;
    psx_call(GAME_ACTOR_RESET);
    psx_regs_restore(saved);
}

// Puts a car back after a request, a stuck chassis or an escape. A computer car with a ready path
// takes the short way through track_mods_ai_instant_respawn and returns early; the others go
// through the game's own reset. A recording under way for the first view's car starts again from
// no points, since the jump would otherwise become part of the path.
void reset(uint32_t actor, uint32_t slot, bool requested, int escape) {
    if (val_active && actor == view_actors[0]) {
        val_count = 0;
        std::fprintf(stderr, "track-val: player reset/escape; validation recording restarted\n");
    }
    if (computer_driven(actor) && track_ai_path_of(actor)->ready) {
        track_mods_ai_instant_respawn(actor, slot);
        return;
    }
    // The causes are ranked: a request hides a stuck chassis, which hides an escape. contact_node
    // calls in with at least one of the three, so what remains at the end is a bad orientation.
    const uint32_t stuck = recovery[slot].stuck_ticks;
    const char* reason = requested                       ? "requested-F2"
                         : stuck >= TRACK_STUCK_RESET    ? "chassis-stuck"
                         : escape == ESCAPE_OUTSIDE      ? "outside-road"
                                                         : "invalid-frame";
    diagnostic_reset_actor = actor;
    diagnostic_reset_reason = reason;
    std::fprintf(stderr,
                 "track-diag: reset actor=%08x step=%u reason=%s requested=%d stuck_ticks=%u escape=%d body=%d "
                 "pos=%.2f %.2f %.2f\n",
                 actor, contact_frames, reason, (int)respawn_requested, stuck, escape,
                 (int)barrier_state[slot].body_contact, units(actor + ACTOR_POSITION),
                 units(actor + ACTOR_POSITION + 4), units(actor + ACTOR_POSITION + 8));
    // Only a requested reset on a track with gates wipes the slot's race progress and checkpoint.
    // After a stuck or escape reset both are kept, so the car goes on with the laps and gates it
    // had.
    if (requested && world.gate_count > 0) {
        std::memset(&checkpoints[slot], 0, sizeof checkpoints[slot]);
        std::memset(&route[slot], 0, sizeof route[slot]);
        std::memset(&ai_state[slot], 0, sizeof ai_state[slot]);
        finish_stamp[slot] = 0;
        track_race_restart(actor);
        // The race clock is shared, so it goes back to 0 only if no other car is placed. The car's
        // time stamp is taken afterwards and so matches the clock in either case.
        if (placed_count() <= 1) SW(GAME_RACE_CLOCK, 0);
        SW(actor + ACTOR_TIME_STAMP, LW(GAME_RACE_CLOCK));
    }
    // The game's reset traces itself at its entry and ends in the spawn, which places the
    // car again.
    game_reset(actor);
    // One flag serves both views: the first matching car to get here consumes it, and the next one
    // in the list no longer sees a request.
    if (requested) respawn_requested = 0;
}

// Computer cars on the ground lose the velocity into the ground normal; a car that has just
// landed has its landing words damped.
void hold_to_ground(uint32_t actor, uint8_t previous) {
    // 64-bit values, because the product of two 32-bit words can overflow 32 bits.
    int64_t n[3], v[3];
    for (int i = 0; i < 3; i++) {
        n[i] = (int32_t)LW(actor + ACTOR_GROUND_NORMAL + 4 * i);
        v[i] = (int32_t)LW(actor + ACTOR_VELOCITY + 4 * i);
    }
    const int64_t n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // The normal has 4096 for 1.0, so shifting the dot product by 12 leaves d in velocity units.
    // With n = (0, 0, 4096) and v = (0, 0, 8192), d is 8192 and the z velocity becomes 0, while x
    // and y stay as they were.
    const int64_t d = (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) >> 12;
    // A squared length of 1000000 is a normal of about 0.24; anything shorter is too weak to give
    // a direction. Velocity with a negative d is left alone.
    if (n2 > 1000000 && d > 0)
        for (int i = 0; i < 3; i++) SW(actor + ACTOR_VELOCITY + 4 * i, (uint32_t)(int32_t)(v[i] - ((n[i] * d) >> 12)));
    // The caller gets here with at least two wheels down, so a previous count of 0 or 1 means the
    // car landed in this step. The damping therefore happens once per landing and not on each step
    // on the ground.
    if (previous <= 1) {
        SW(actor + ACTOR_DAMPED_A, (uint32_t)((int32_t)LW(actor + ACTOR_DAMPED_A) / 4));
        SW(actor + ACTOR_DAMPED_B, (uint32_t)((int32_t)LW(actor + ACTOR_DAMPED_B) / 4));
        SW(actor + ACTOR_CLEARED_A, 0);
        SW(actor + ACTOR_CLEARED_B, 0);
    }
}

// Drives the car along its forward axis and publishes its speed. On the ground the velocity is
// split into a forward part s, changed by brake, slope, throttle, boost and drag, and a remainder
// that keeps 96% per step, which makes sideways sliding die away. In the air the velocity is not
// written, but the speed and limit words still are.
void speed_model(uint32_t actor, bool grounded) {
    double f[3], v[3];
    for (int i = 0; i < 3; i++) {
        f[i] = orientation_at(actor, 3 * i + 1);
        v[i] = units(actor + ACTOR_VELOCITY + 4 * i);
    }
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (fl > 0.001) {
        for (double& c : f) c /= fl;
    } else {
        // An orientation without a usable forward column falls back to +y, which avoids a division
        // by nearly zero.
        f[0] = 0, f[1] = 1, f[2] = 0;
    }
    if (grounded) {
        const double throttle = std::fmin(LW(actor + ACTOR_THROTTLE) / 4096.0, 1.0);
        const double brake = std::fmin(LW(actor + ACTOR_BRAKE) / 4096.0, 1.0);
        const uint32_t boost = LBU(actor + ACTOR_BOOST);
        double s = f[0] * v[0] + f[1] * v[1] + f[2] * v[2];
        const double along[3] = {f[0] * s, f[1] * s, f[2] * s};
        if (brake > 0.05) {
            // Braking excludes slope, throttle, boost and drag. Each step takes off up to 20, past
            // standstill into reverse, and stops at -200.
            s = std::fmax(s - 20 * brake, -200.0);
        } else {
            // f[2] is the climb of the forward axis: uphill slows the car, downhill speeds it up,
            // and slopes up to 0.02 are ignored so that a car on a nearly level road does not
            // creep.
            if (std::fabs(f[2]) > 0.02) s += -26 * f[2];
            // Push falls and drag grows with speed. At s = 1000 with full throttle on the level, 8
            // is added, then 1008 lies above 1000 and is multiplied by 0.997, giving about
            // 1004.98. Drag leaves reversing cars alone.
            if (throttle > 0.05) s += (s < 900 ? 14 : s < 2000 ? 8 : 4) * throttle;
            if (boost) s += 18;
            if (s > 0) s *= s > 1800 ? 0.993 : s > 1000 ? 0.997 : 0.9985;
        }
        for (int i = 0; i < 3; i++) {
            v[i] = (v[i] - along[i]) * 0.96 + f[i] * s;
            SW(actor + ACTOR_VELOCITY + 4 * i, (uint32_t)track_fixed_word(v[i]));
        }
    }
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    SW(actor + ACTOR_SPEED, (uint32_t)track_fixed_word(speed));
    // The limit is at least 2500 and follows 30% above the actual speed once that passes about
    // 1923, so it stays ahead of the velocity set here.
    SW(actor + ACTOR_SPEED_LIMIT, (uint32_t)track_fixed_word(std::fmax(1.3 * speed, 2500.0)));
}

// Counts the steps a car has rested on its body with no wheel down while staying near an anchor
// point. One wheel touching, or the body coming free, sets the count back to 0. contact_node reads
// the count at the next step and resets the car once it reaches TRACK_STUCK_RESET.
void stuck_tracking(uint32_t actor, uint32_t slot, int hits, const float p[3]) {
    track_recovery& r = recovery[slot];
    if (!barrier_state[slot].body_contact || hits != 0) {
        r.stuck_ticks = 0;
        return;
    }
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        r.stuck_ticks = 0;
        return;
    }
    const double d[3] = {(double)p[0] - r.anchor[0], (double)p[1] - r.anchor[1], (double)p[2] - r.anchor[2]};
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The allowed distance is the first part's radius held within 8 to 40, so a zero or huge
    // radius still gives a usable limit.
    const double limit = std::fmax(std::fmin(radius_of(actor, 0), 40.0), 8.0);
    // The anchor does not follow the car while it stays within the limit, so slow creeping adds up
    // and finally leaves the circle. Leaving it starts a new count of 1 at the new position.
    if (r.stuck_ticks != 0 && d2 <= limit * limit) {
        if (r.stuck_ticks < TRACK_STUCK_RESET) r.stuck_ticks++;
        return;
    }
    r.stuck_ticks = 1;
    std::memcpy(r.anchor, p, sizeof r.anchor);
}

// An online race keeps no validation recording: both machines must run the same race, and
// the path file is the player's own.
bool recording(uint32_t actor) { return val_active && actor == view_actors[0] && !track_online_race(); }

// Appends a position to the recorded path when it lies far enough from the last one kept; the
// first is always kept. The index check stops at TRACK_VALIDATION_LAST, after which points are
// dropped.
void record_validation(uint32_t actor, const float p[3]) {
    if (!recording(actor)) return;
    if (val_count == 0) {
        std::memcpy(val_path[0], p, sizeof val_path[0]);
        std::memcpy(val_last_pos, p, sizeof val_last_pos);
        val_count = 1;
    } else {
        const double d[3] = {(double)p[0] - val_last_pos[0], (double)p[1] - val_last_pos[1],
                             (double)p[2] - val_last_pos[2]};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= TRACK_VALIDATION_SPACING2 && val_count <= TRACK_VALIDATION_LAST) {
            std::memcpy(val_path[val_count], p, sizeof val_path[0]);
            std::memcpy(val_last_pos, p, sizeof val_last_pos);
            val_count++;
        }
    }
    // Without gates there is no lap event, so the path is saved when the car comes back near its
    // first point. The minimum count keeps the start itself from passing for a closed loop. With
    // gates, gates_and_laps does the saving.
    if (world.gate_count == 0 && val_count >= TRACK_VALIDATION_CLOSE_POINTS) {
        const double d[3] = {(double)p[0] - val_path[0][0], (double)p[1] - val_path[0][1], (double)p[2] - val_path[0][2]};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= TRACK_VALIDATION_CLOSE2) track_mods_save_validation_path();
    }
}

void read_motion(uint32_t actor, float orientation[9], float velocity[3]) {
    for (int i = 0; i < 9; i++) orientation[i] = (float)orientation_at(actor, i);
    for (int i = 0; i < 3; i++) velocity[i] = (float)units(actor + ACTOR_VELOCITY + 4 * i);
}

// The checkpoint of gate index g (0-based) from the move from..p: the road under the crossing
// point, the car lifted by its clearance above it, facing the gate's forward along the road.
void checkpoint_save(uint32_t actor, uint32_t slot, uint32_t g, const float from[3], const float p[3]) {
    // The gate is read only once its index is known to be one of the track's.
    if (g >= world.gate_count) return;
    const glb_gate& gate = world.gates[g];
    float t = 0;
    if (!track_gate_cross(&gate, from, p, (float)TRACK_GATE_MARGIN, &t)) return;
    // Each break below leaves saved false, and then the slot's earlier checkpoint stays whole: cp
    // is written only after every value has been worked out.
    bool saved = false;
    float pos[3], rows[9];
    do {
        float cross[3];
        for (int i = 0; i < 3; i++) cross[i] = from[i] + (p[i] - from[i]) * t;
        double r = radius_of(actor, 0);
        // A missing or absurd radius is replaced by 20. The ray then starts h = 20 + 2 * 20 = 60
        // above the crossing point.
        if (r <= 0 || r > 1000) r = 20;
        const double h = 20 + 2 * r;
        float origin[3], down[3];
        for (int i = 0; i < 3; i++) {
            origin[i] = (float)(cross[i] + gate.up[i] * h);
            down[i] = -gate.up[i];
        }
        float up[3] = {gate.up[0], gate.up[1], gate.up[2]};
        track_hit hit;
        // The length h + gate.height takes the ray back down to the crossing point and a further
        // gate.height below it, so a car crossing in the air still finds the road.
        if (!track_collision_raycast(&world, origin, down, (float)(h + gate.height), checkpoint_road, up, &hit)) break;
        double n[3] = {hit.normal[0], hit.normal[1], hit.normal[2]};
        const double fn = gate.forward[0] * n[0] + gate.forward[1] * n[1] + gate.forward[2] * n[2];
        // Takes the part along the normal out of the gate's forward, which leaves the direction
        // lying in the road. If less than 0.1 of it remains, the road faces almost along the
        // gate's forward and no heading can be had.
        double tf[3];
        for (int i = 0; i < 3; i++) tf[i] = gate.forward[i] - fn * n[i];
        const double tl2 = tf[0] * tf[0] + tf[1] * tf[1] + tf[2] * tf[2];
        if (tl2 < 0.01) break;
        const double tl = std::sqrt(tl2);
        for (double& c : tf) c /= tl;
        const double side[3] = {tf[1] * n[2] - tf[2] * n[1], tf[2] * n[0] - tf[0] * n[2], tf[0] * n[1] - tf[1] * n[0]};
        // The clearance is the largest of twice the radius, half the box height and each wheel's
        // reach below the reference height. A wheel of radius 25 attached 20 below the reference
        // has hk = -20 and needs 45, more than the 40 of a first radius of 20.
        double c = std::fmax(2 * r, (int32_t)LW(actor + ACTOR_BOX_HEIGHT) / 8192.0);
        const uint32_t parts = LBU(actor + ACTOR_PART_COUNT);
        for (uint32_t k = 0; k < parts && k < 6; k++) {
            const double rho = radius_of(actor, k);
            const double hk = ((double)(int32_t)LW(actor + ACTOR_PARTS + ACTOR_PART_BYTES * k + PART_ATTACH + 8) -
                               (int32_t)LW(actor + ACTOR_REFERENCE_HEIGHT)) /
                              4096.0;
            if (rho > 0 && rho < 1000 && std::fabs(hk) < 1000) c = std::fmax(c, rho - hk);
        }
        bool ok = true;
        for (int i = 0; i < 3; i++) {
            const double q = hit.point[i] + n[i] * (c + 2.0);
            // Within 500000 a coordinate still fits a signed fixed-point word: 500000 * 4096 =
            // 2048000000, below 2^31.
            if (!std::isfinite(q) || std::fabs(q) > 500000) ok = false;
            pos[i] = (float)q;
        }
        if (!ok) break;
        // Side, forward and normal become columns 0, 1 and 2, the same layout orientation_at
        // reads.
        for (int i = 0; i < 3; i++) {
            rows[3 * i] = (float)side[i];
            rows[3 * i + 1] = (float)tf[i];
            rows[3 * i + 2] = (float)n[i];
        }
        saved = true;
    } while (false);
    track_checkpoint& cp = checkpoints[slot];
    if (saved) {
        cp.actor = actor;
        cp.gate = g;
        cp.valid = 1;
        std::memcpy(cp.position, pos, sizeof pos);
        std::memcpy(cp.orientation, rows, sizeof rows);
    }
    std::fprintf(stderr, "track-diag: checkpoint_save actor=%08x gate=%u saved=%d pos=%.3f %.3f %.3f\n", actor, g + 1,
                 saved ? 1 : 0, cp.position[0], cp.position[1], cp.position[2]);
}

// Each crossed gate goes to the game's gate routine; a track of ten or more gates tells the
// game of the finish gate only, as its gate 1.
void report_gates(uint32_t actor, uint32_t next_before, uint32_t passed) {
    // k counts gates from 1, next_before from 0. With 12 gates, next_before 10 and passed 2, k
    // runs over 11 and 12; 11 is skipped and 12 goes out as gate 1. The argument registers are
    // loaded anew for each call because the game's routine may change them.
    const uint32_t gates = world.gate_count;
    psx_saved_regs saved;
    psx_regs_save(&saved);
    for (uint32_t k = next_before + 1; k <= next_before + passed && k - 1 < gates; k++) {
        if (gates > 9 && k != gates) continue;
        R[4] = LBU(actor + ACTOR_INDEX);
        R[5] = gates <= 9 ? k : 1;
        R[6] = 1;
        psx_call(GAME_GATE_PASSED);
    }
    psx_regs_restore(saved);
}

// Advances the car's route by this step's move and, if gates were crossed, handles laps, finish,
// game notification and checkpoint. Race state is synchronised before the step and again after the
// game has been told of the gates.
void gates_and_laps(uint32_t actor, uint32_t slot, const float p[3]) {
    track_route_progress& rt = route[slot];
    track_race_sync(actor, &rt);
    float from[3];
    // Copied before track_route_step receives rt, as checkpoint_save later needs the start of this
    // move and not its end.
    std::memcpy(from, rt.previous, sizeof from);
    const uint32_t laps_before = rt.laps, next_before = rt.next_gate;
    const uint32_t passed = track_route_step(&world, &rt, p, (float)TRACK_GATE_MARGIN);
    if (passed == 0) return;
    const bool lap_done = rt.laps > laps_before;
    if (recording(actor) && lap_done && val_count > TRACK_VALIDATION_LAP_POINTS) track_mods_save_validation_path();
    if (lap_done && !rt.finished) {
        const track_ai_path* path = track_ai_path_of(actor);
        if (path->closed)
            track_ai_continue_lap(path, &ai_state[slot]);
        else
            track_ai_next_lap(&ai_state[slot]);
    }
    // Taken after the lap calls above, so the saved distance is the one they leave behind.
    ai_state[slot].saved_path_distance = ai_state[slot].path_distance;
    const uint32_t clock = LW(GAME_RACE_CLOCK);
    // A clock of 0 is replaced by the step number, which keeps the stamp of a finished car apart
    // from the 0 that a reset writes.
    if (rt.finished) finish_stamp[slot] = clock ? clock : contact_frames;
    if (lap_done && track_stats_on())
        std::fprintf(stderr, "track-diag: lap actor=%08x lap=%u clock=%u%s\n", actor, rt.laps, clock,
                     rt.finished ? " finished" : "");
    track_write_race_parameters(&world);
    report_gates(actor, next_before, passed);
    track_race_sync(actor, &rt);
    // The last gate crossed in this step: next_before 2 and passed 1 give index 2. A finished car
    // gets no new checkpoint.
    if (!rt.finished) checkpoint_save(actor, slot, next_before + passed - 1, from, p);
    std::fprintf(stderr, "track-mod: passed=%u next=%u/%u laps=%u/%u native_finished=%u%s\n", passed, rt.next_gate,
                 world.gate_count, rt.laps, clamped_laps(), LBU(actor + ACTOR_FINISHED), rt.finished ? " FINISH" : "");
    // The status line belongs to the first view's car; the others stop here.
    if (actor != view_actors[0]) return;
    // Plain '-' in the texts, as in the lifecycle's: the overlay font draws one cell per byte.
    if (rt.finished)
        std::snprintf(status, sizeof status, "%s", "FINISHED");
    else if (recording(actor))
        std::snprintf(status, sizeof status, "RECORDING AI PATH: GATE %u/%u - %u PTS", rt.next_gate,
                      world.gate_count - 1, val_count);
    else
        std::snprintf(status, sizeof status, "LAP %u/%u - CHECKPOINT %u/%u", rt.laps + 1, clamped_laps(), rt.next_gate,
                      world.gate_count - 1);
}

// Adds up the ground normals of the supported wheels, at most six, and gives the sum with the
// car's forward axis to the camera frame. contact_work calls this on the ground only, so in the
// air the views keep the last road frame.
void road_frame_update(uint32_t actor, uint32_t slot) {
    float up[3] = {0, 0, 0}, forward[3];
    const uint32_t parts = LBU(actor + ACTOR_PART_COUNT);
    for (uint32_t k = 0; k < parts && k < 6; k++) {
        const uint32_t part = actor + ACTOR_PARTS + ACTOR_PART_BYTES * k;
        if (!LBU(part + PART_SUPPORTED)) continue;
        for (int i = 0; i < 3; i++) up[i] += (float)units(part + PART_NORMAL + 4 * i);
    }
    for (int i = 0; i < 3; i++) forward[i] = (float)orientation_at(actor, 3 * i + 1);
    track_camera_frame_update(&road_frame[slot], forward, up, 1);
    for (uint32_t v = 0; v < TRACK_LOCAL_VIEWS; v++)
        if (view_actors[v] == actor) follow_frames[v] = road_frame[slot];
}

// Limits the log to steps 1 to 7 and then one in 120: 121, 241 and so on.
bool sampled_step(void) { return contact_frames < 8 || contact_frames % 120 == 1; }

// The whole contact step of one placed, free car. The order matters: the wheel count must be known
// before ground hold, speed, stuck tracking and recording, and the velocity is corrected by
// hold_to_ground before speed_model reads it.
void contact_work(uint32_t actor, uint32_t slot, uint32_t centres) {
    const uint32_t body_before = barrier_state[slot].body_contact;
    track_barrier_bridge_apply(&world, actor, centres, &barrier_state[slot]);
    const int raw = track_contact_bridge_apply(&world, actor, centres);
    // A failed wheel bridge (-1) counts as no support; the console's runtime stored it as 255
    // in the supported-part byte, which the AI tick and the landing test then read as a car on
    // its wheels.
    const int hits = raw < 0 ? 0 : raw;
    SB(actor + ACTOR_SUPPORTED_PARTS, (uint8_t)hits);
    const bool grounded = hits > 1;
    // The old count is fetched before it is overwritten, since hold_to_ground recognises a landing
    // by comparing the two steps.
    const uint8_t previous = previous_hits[slot];
    previous_hits[slot] = (uint8_t)hits;
    if (grounded && computer_driven(actor)) hold_to_ground(actor, previous);

    float p[3];
    read_position(actor, p);
    const uint32_t clock = LW(GAME_RACE_CLOCK);
    // While the race clock stands at 0 the speed model is off, so throttle does nothing through it
    // before the start.
    if (clock != 0) speed_model(actor, grounded);
    track_items_touch(actor, slot, p, clock);
    stuck_tracking(actor, slot, hits, p);
    // The recording takes the car's positions on its wheels only. The console's runtime also
    // recorded them in the air: a car let down onto the grid (or put back by a reset) from 80
    // above the road left the path's first points, and through the loop's closing point its
    // last one, up in the air above the start, for the computer cars to drive.
    if (grounded) record_validation(actor, p);

    // Runs the path follower for a player's car too and throws its command away. This keeps
    // ai_state[slot] in step with the car, and gates_and_laps reads the path distance from it.
    if (!computer_driven(actor) && ai_path.ready) {
        float orientation[9], velocity[3];
        read_motion(actor, orientation, velocity);
        track_ai_command ignored;
        track_ai_drive(&ai_path, &ai_state[slot], p, orientation, velocity, 0.6f, 0, &ignored);
    }
    const track_recovery& r = recovery[slot];
    if (track_stats_on() && (barrier_state[slot].body_contact != body_before || contact_frames % 120 == 1 ||
                             r.stuck_ticks == TRACK_STUCK_RESET - 1 || r.stuck_ticks == 1))
        std::fprintf(stderr,
                     "track-diag: contact actor=%08x step=%u body=%d wheels=%d stuck_ticks=%u next_gate=%u/%u "
                     "route_ready=%d finished=%d native_finished=%u pos=%.2f %.2f %.2f\n",
                     actor, contact_frames, (int)barrier_state[slot].body_contact, raw, r.stuck_ticks,
                     route[slot].next_gate + 1, world.gate_count, (int)route[slot].has_previous,
                     (int)route[slot].finished, LBU(actor + ACTOR_FINISHED), p[0], p[1], p[2]);
    if (world.gate_count > 0) gates_and_laps(actor, slot, p);

    for (uint32_t v = 0; v < TRACK_LOCAL_VIEWS; v++) {
        if (view_actors[v] != actor) continue;
        float now[3];
        // Read afresh instead of using p, because the calls since then include game code that
        // works on this actor.
        read_position(actor, now);
        track_camera_motion_update(&follow_motions[v], now, grounded ? 1 : 0);
    }
    if (grounded) road_frame_update(actor, slot);
    track_mods_body_landed_native(actor);

    if (track_stats_on() && sampled_step())
        std::fprintf(stderr,
                     "track-mod: actor=%08x wheels=%u contacts=%d pos=%.1f %.1f %.1f centers=%08x radius=%.2f "
                     "up=%.2f %.2f %.2f\n",
                     actor, LBU(actor + ACTOR_PART_COUNT), raw, p[0], p[1], p[2], centres, radius_of(actor, 0),
                     orientation_at(actor, 2), orientation_at(actor, 5), orientation_at(actor, 8));
    if (track_stats_on() && contact_frames % 120 == 1) {
        const track_road_frame& f = follow_frames[0];
        std::fprintf(stderr, "track-mod: camera basis forward %.3f %.3f %.3f up %.3f %.3f %.3f grounded=%d\n",
                     f.forward[0], f.forward[1], f.forward[2], f.up[0], f.up[1], f.up[2], grounded ? 1 : 0);
    }
}

// One node of the body list: false when the whole step must end.
bool contact_node(uint32_t body) {
    const uint32_t actor = LW(body + BODY_ACTOR), centres = LW(body + BODY_CENTRES);
    // Bodies that are no car are passed over and the walk goes on; a car without a slot ends it.
    if (!track_actor_address(actor)) return true;
    const int found = track_slot(actor);
    if (found < 0) return false;
    const uint32_t slot = (uint32_t)found;
    const bool requested = requested_actor(actor);
    if (track_stats_on() && sampled_step())
        std::fprintf(stderr, "track-mod: object %08x actor %08x flags %u %u pos %.2f %.2f %.2f\n", body, actor,
                     LBU(actor + ACTOR_STATE), LBU(actor + ACTOR_HELD), units(actor + ACTOR_POSITION),
                     units(actor + ACTOR_POSITION + 4), units(actor + ACTOR_POSITION + 8));
    const bool stuck = recovery[slot].stuck_ticks >= TRACK_STUCK_RESET;
    // The bounds and orientation tests apply to placed cars only. A car not yet spawned may stand
    // anywhere, so it is reset only on request or when stuck.
    if (placed[slot] == actor) {
        float p[3];
        read_position(actor, p);
        const int escape = outside_road(p) ? ESCAPE_OUTSIDE : !frame_valid(actor) ? ESCAPE_FRAME : ESCAPE_NONE;
        if (escape != ESCAPE_NONE || requested || stuck) {
            reset(actor, slot, requested, escape);
            return true;
        }
    } else if (requested || stuck) {
        reset(actor, slot, requested, ESCAPE_NONE);
        return true;
    }
    // First sight of a free car: it is marked as placed before the spawn, so the next step does
    // not spawn it again. Its contact work begins with that next step.
    if (LBU(actor + ACTOR_STATE) == 0 && LBU(actor + ACTOR_HELD) == 0 && placed[slot] != actor) {
        placed[slot] = actor;
        track_spawn_native(actor);
        return true;
    }
    // A held car keeps its place in the list but gets no contact work.
    if (LBU(actor + ACTOR_HELD) != 0) return true;
    contact_work(actor, slot, centres);
    return true;
}

} // namespace

// The entry for one contact step. Returns 0 with nothing touched when no custom track is active,
// else 1, even if the walk ended early.
int track_mods_contacts_native(void) {
    if (!track_state_active()) return 0;
    track_write_race_parameters(&world);
    const uint32_t clock = LW(GAME_RACE_CLOCK);
    track_items_tick(clock);
    contact_frames++;
    if (contact_frames <= TRACK_INTRO_STEPS || clock == 0) track_mods_update_intro_camera();
    const uint32_t head = LW(GAME_BODY_LIST);
    if (track_stats_on() && contact_frames % 120 == 1)
        std::fprintf(stderr, "track-mod: contacts node=%08x gp=%08x\n", head, R[28]);
    uint32_t node = head;
    // The visit limit ends the walk on a list that loops back on itself. Node and body are both
    // checked to lie in RAM before their words are read, and the next link is read only after the
    // body has been handled.
    for (uint32_t visited = 0; node != 0 && visited < BODY_LIST_NODES_MAX; visited++) {
        if (!ram_record(node, BODY_NODE_BYTES)) break;
        const uint32_t body = LW(node + BODY_NODE_BODY);
        if (!ram_record(body, BODY_CHECKED_BYTES)) break;
        if (!contact_node(body)) break;
        node = LW(node + BODY_NODE_NEXT);
    }
    return 1;
}

// Clears the landing state of a car that lies on its body against a barrier with no wheel
// supported, and returns 1 when it did so. A single supported wheel is enough to leave the state
// alone. A part count outside 1 to 6 skips the wheel test, and the barrier state alone decides.
int track_mods_body_landed_native(uint32_t actor) {
    if (!track_state_active() || !track_actor_address(actor)) return 0;
    const uint32_t parts = LBU(actor + ACTOR_PART_COUNT);
    if (parts >= 1 && parts <= 6)
        for (uint32_t k = 0; k < parts; k++)
            if (LBU(actor + ACTOR_PARTS + ACTOR_PART_BYTES * k + PART_SUPPORTED)) return 0;
    bool resting = false;
    for (const track_barrier_state& b : barrier_state)
        if (b.owner == actor && b.body_contact) resting = true;
    if (!resting) return 0;
    SB(actor + ACTOR_LANDING_BYTE, 0);
    SB(actor + ACTOR_LANDING_BYTE_2, 0);
    SB(actor + ACTOR_LANDING_BYTE_3, 0);
    SW(actor + ACTOR_LANDING_WORD, 0);
    for (uint32_t i = 0; i < ACTOR_LANDING_WORD_COUNT; i++) SW(actor + ACTOR_LANDING_WORDS + 4 * i, 0);
    return 1;
}

// Sets physics mode 2 on a car while a custom track is active; other addresses are left untouched.
void track_mods_actor_physics_native(uint32_t actor) {
    if (track_state_active() && track_actor_address(actor)) SB(actor + ACTOR_PHYSICS_MODE, 2);
}
