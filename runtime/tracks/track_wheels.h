// The wheel contact bridge: once per physics tick and car, one suspension ray per part (wheel)
// against the custom track's road, the contact normal refined from a small patch of extra
// rays, the ray distance turned into a compression and a spring force, all written into the
// game's part records in its fixed-point formats; then the car's ground-support fields. With
// SK_WHEEL_STATS (or, when that is not set, SK_TRACK_STATS) holding a nonzero integer it logs
// per-wheel events ("wheel-diag: ..."). Main thread only.
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"

constexpr double TRACK_WHEEL_CONE = 0.900390625; // cosine of the wheel cone's half angle
constexpr uint32_t TRACK_WHEEL_TRACES = 8;
constexpr uint32_t TRACK_WHEEL_PARTS = 6;

// One part's outcome, in the game's words.
struct track_wheel_result {
    int32_t supported;
    int32_t normal[3]; // 4.12
    int32_t plane;     // 20.12
    int32_t contact[3];
    int32_t force;
    int32_t compression;
};

// One part's ray, for the diagnostics.
struct track_wheel_sample {
    int32_t ray; // a ray hit at an acceptable angle
    int32_t triangle, node, material; // -1 when none
    float raw; // raw compression, NaN without a hit
    float radius, travel, clamp;
    int32_t patch;
};

struct track_wheel_trace {
    uint32_t actor; // 0: free
    uint32_t ticks;
    uint32_t last_printed[TRACK_WHEEL_PARTS];
    uint32_t suppressed[TRACK_WHEEL_PARTS];
    uint32_t has_sample[TRACK_WHEEL_PARTS];
    track_wheel_result result[TRACK_WHEEL_PARTS];
    track_wheel_sample sample[TRACK_WHEEL_PARTS];
};
extern track_wheel_trace traces[TRACK_WHEEL_TRACES];

// The filter of the wheel rays: a road triangle whose plane lies within the wheel cone of up
// (user: three floats, a unit vector), either face.
int supports_wheel(const glb_triangle* triangle, void* user);
// world: the track in force; actor: guest address; centres: the body's part-centre array.
// The number of supported parts (0..6), or -1 when an input is invalid or a value cannot be
// represented (then nothing is written into the guest).
int track_contact_bridge_apply(const glb_track* world, uint32_t actor, uint32_t centres);
// The ground-support fields from the first count part records (count 1..6).
void native_support(uint32_t actor, uint32_t count);
// Actor 0 clears every trace slot; otherwise the slots of that actor.
void track_contact_diagnostics_reset(uint32_t actor);
