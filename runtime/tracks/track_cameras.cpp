/*
 * Answers camera queries for a custom track and rewrites the intro camera path, working directly
 * on guest memory. The clip and road queries look up the actor with track_body_list_actor, then
 * search the track slots for its road frame and fall back on a default where none is valid. The
 * intro rewrite blends fixed keyframes and places them relative to the custom start. Guest
 * addresses are range-checked before they are used, and a failed check leaves the game's data
 * unchanged.
 */
#include "runtime/tracks/track_cameras.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_state.h"

using namespace tracks;

namespace {

constexpr float CLIP_RISE = 30, CLIP_RADIUS = 12, CLIP_MARGIN = 2;

// Forward, right, up offsets of the camera, then of its look-at point, in the start frame.
constexpr float KEYFRAMES[5][6] = {
    {380, 240, 200, -200, 0, 25},   {160, -180, 85, -150, -20, 20}, {-200, -240, 65, -320, 0, 25},
    {-550, -160, 85, -200, 10, 30}, {-480, 0, 90, 120, 0, 30},
};

uint32_t intro_refused; // 1 once a bad camera path was logged

void actor_position(uint32_t actor, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (float)((int32_t)LW(actor + ACTOR_POSITION + 4 * i) / 4096.0);
}

// Writes four words, the last one 0, so the target needs 16 bytes.
void put_vector(uint32_t at, const float v[3]) {
    for (int i = 0; i < 3; i++) SW(at + 4 * i, (uint32_t)track_fixed_word(v[i]));
    SW(at + 12, 0);
}

} // namespace

uint32_t track_body_list_actor(uint32_t index) {
    uint32_t node = LW(GAME_BODY_LIST);
    // The node limit ends the walk even if the list loops back on itself; a bad node or body
    // pointer ends it too.
    for (uint32_t n = 0; n < BODY_LIST_NODES_MAX; n++) {
        if (!node || !track_ram_span(node, 12)) return 0;
        const uint32_t body = LW(node);
        if (!body || !track_ram_span(body, BODY_ACTOR + 4)) return 0;
        const uint32_t actor = LW(body + BODY_ACTOR);
        // Just the low byte of the index counts, as the actor stores a byte: 0x102 finds actor 2.
        // A body without a proper actor is passed over.
        if (track_actor_address(actor) && LBU(actor + ACTOR_INDEX) == (index & 0xFF)) return actor;
        node = LW(node + 8);
    }
    return 0;
}

int track_camera_clip_native(uint32_t actor_index, uint32_t position) {
    if (!position || !track_ram_span(position, 12)) return 0;
    const uint32_t actor = track_body_list_actor(actor_index);
    if (!actor) return 0;
    float from[3], to[3];
    actor_position(actor, from);
    for (int i = 0; i < 3; i++) to[i] = (float)((int32_t)LW(position + 4 * i) / 4096.0);
    // World up serves when the car has no valid road frame. On a banked or inverted road the
    // frame's up keeps the sweep's start on the car's side of the surface.
    float up[3] = {0, 0, 1};
    for (uint32_t i = 0; i < TRACK_SLOTS; i++)
        if (placed[i] == actor && road_frame[i].valid) std::memcpy(up, road_frame[i].up, sizeof up);
    for (int i = 0; i < 3; i++) from[i] += CLIP_RISE * up[i];
    track_hit hit;
    // No filter is given, so any triangle with a nonzero collision value can stop the camera.
    if (!track_collision_sweep_sphere(&world, from, to, CLIP_RADIUS, nullptr, nullptr, &hit)) return 0;
    double d[3], l2 = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = (double)to[i] - from[i];
        l2 += d[i] * d[i];
    }
    const double length = std::sqrt(l2);
    if (length < 0.001) return 0;
    // Over a length of 200, a hit at 102 gives 0.5. A hit nearer than the margin gives a negative
    // value, and the camera then goes to the raised start point.
    double t = (hit.distance - CLIP_MARGIN) / length;
    if (!(t > 0)) t = 0;
    for (int i = 0; i < 3; i++) SW(position + 4 * i, (uint32_t)track_fixed_word(from[i] + d[i] * t));
    return 1;
}

int track_camera_road_native(uint32_t actor_index, uint32_t forward, uint32_t up) {
    if (!forward || !up || !track_ram_span(forward, 16) || !track_ram_span(up, 16)) return 0;
    const uint32_t actor = track_body_list_actor(actor_index);
    if (!actor) return 0;
    track_road_frame frame;
    std::memset(&frame, 0, sizeof frame);
    bool found = false;
    for (uint32_t i = 0; i < TRACK_SLOTS && !found; i++)
        if (placed[i] == actor && road_frame[i].valid) {
            frame = road_frame[i];
            found = true;
        }
    if (!found) {
        float p[3], direction[3];
        actor_position(actor, p);
        // Without a route direction the start's forward is used, which is column 1 of the spawn
        // rotation.
        if (!track_route_direction(&world, p, direction))
            for (int i = 0; i < 3; i++) direction[i] = spawn_rotation[3 * i + 1];
        const float z[3] = {0, 0, 1};
        // This frame is local to the call; the slot's own road frame is not touched.
        track_camera_frame_update(&frame, direction, z, 1);
        if (!frame.valid) return 0;
    }
    put_vector(forward, frame.forward);
    put_vector(up, frame.up);
    return 1;
}

void track_mods_update_intro_camera(void) {
    if (!track_state_active()) return;
    const uint32_t data = LW(GAME_TRACK_DATA);
    if (!data || !track_ram_span(data, TRACK_DATA_CAMERA_PATH + 4)) return;
    const uint32_t path = LW(data + TRACK_DATA_CAMERA_PATH);
    const uint32_t n = LW(data + TRACK_DATA_CAMERA_POINTS);
    // A single point would make the divisor n - 1 below zero-valued.
    if (!path || n < 2) return;
    // The path's pointer and count come from the game's track data, which a custom track does
    // not replace: the points are written only where all of them lie in RAM.
    const uint64_t bytes = (uint64_t)n * CAMERA_POINT_BYTES;
    // The size is formed in 64 bits: 0x08000001 points of 32 bytes would wrap to 32 in 32 bits and
    // pass the check.
    if (bytes > TRACK_RAM_BYTES || !track_ram_span(path, (uint32_t)bytes)) {
        if (!intro_refused)
            std::fprintf(stderr, "track-mod: intro camera path 0x%08x of %u points lies outside RAM; left alone\n",
                         path, n);
        intro_refused = 1;
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        // Spreads the points over the four spans between the five keyframes. With 9 points, point
        // 3 has t = 1.5, halfway through span 1; the last has t = 4, which the cap on k turns into
        // the end of span 3.
        const double t = 4.0 * i / (n - 1);
        uint32_t k = (uint32_t)std::floor(t);
        if (k > 3) k = 3;
        double f = t - k;
        if (f < 0) f = 0;
        if (f > 1) f = 1;
        // Smoothstep easing: 0.25 becomes 0.15625, and the rate of change is zero at both ends, so
        // the camera slows into each keyframe and out of it.
        const double s = (3 - 2 * f) * f * f;
        double o[6];
        for (int j = 0; j < 6; j++) o[j] = KEYFRAMES[k][j] + (KEYFRAMES[k + 1][j] - KEYFRAMES[k][j]) * s;
        const uint32_t at = path + CAMERA_POINT_BYTES * i;
        // The first half of a point is the camera's place, the second its look-at point; both are
        // offsets from the start.
        for (int half = 0; half < 2; half++) {
            const double* a = o + 3 * half;
            for (int c = 0; c < 3; c++) {
                // Columns 0, 1, 2 of the start frame: right, forward, up.
                const double v = spawn[c] + a[0] * spawn_rotation[3 * c + 1] + a[1] * spawn_rotation[3 * c + 0] +
                                 a[2] * spawn_rotation[3 * c + 2];
                SW(at + 16 * half + 4 * c, (uint32_t)track_fixed_word(v));
            }
            SW(at + 16 * half + 12, 0);
        }
    }
}

void track_cameras_forget(void) { intro_refused = 0; }
