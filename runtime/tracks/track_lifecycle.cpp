#include "runtime/tracks/track_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/platform/files.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_ai_tick.h"
#include "runtime/tracks/track_contacts.h"
#include "runtime/tracks/track_grid.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_precision_repair.h"
#include "runtime/tracks/track_road_graph.h"
#include "runtime/tracks/track_route.h"
#include "runtime/tracks/track_spawn.h"
#include "runtime/tracks/track_state.h"
#include "runtime/tracks/track_wheels.h"

using namespace tracks;

namespace {

void no_fill(uint32_t*, int, int, int, int, uint32_t) {}
int no_text(uint32_t*, int, int, const char*, uint32_t) { return 0; }
void no_refusal(const char*, const char*) {}

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr const char* LOAD_FAILED = "Selected GLB could not load; original terrain retained";
constexpr const char* VERTICAL_START = "Selected GLB start faces straight up or down; original terrain retained";
constexpr const char* UPLOAD_FAILED = "Map GPU upload failed; original track retained";
constexpr uint32_t NOTICE_BYTES = 128;
constexpr int NOTICE_TOP = 14, NOTICE_HEIGHT = 26, NOTICE_EDGE = 2, NOTICE_PAD = 12, NOTICE_TEXT_TOP = 19;
constexpr uint32_t NOTICE_BOX = 0xD0101424u;

uint32_t laps_of(const glb_track& t) { return t.laps >= 1 && t.laps <= GLB_LAPS_MAX ? t.laps : 1; }

// Remembers that the chosen track failed, so that the next world passes do not read it again,
// and tells why.
int fail(const char* chosen, const char* why) {
    std::snprintf(failed, sizeof failed, "%s", chosen);
    track_notice_hooks.refused(chosen, why);
    return 0;
}

// A file the loader read but the race cannot take: its one line, as the loader's refusals.
int refuse(const char* chosen, const char* path, const char* why) {
    std::fprintf(stderr, "modern-track: rejected %s: %s; original terrain retained\n", path, why);
    return fail(chosen, why);
}

bool ends_glb(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".glb") == 0;
}

void side_path(char* out, size_t size, const char* chosen, const char* extension) {
    std::snprintf(out, size, "mods/tracks/%s%s", chosen, extension);
}

// Reads at most max bytes of a side file and one more to see whether it is longer. -1 when it
// does not exist, else the bytes read (max + 1 meaning too long); buf ends with a 0.
int read_side(const char* path, char* buf, uint32_t max) {
    FILE* f = platform_files_open(path);
    if (!f) return -1;
    const size_t got = std::fread(buf, 1, max + 1, f);
    std::fclose(f);
    buf[got <= max ? got : max] = 0;
    return (int)got;
}

bool has_nul(const char* buf, int n) { return std::memchr(buf, 0, (size_t)n) != nullptr; }

// Exactly one unsigned decimal number with white space around it.
bool one_number(const char* s, uint32_t* out) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    if (*s == '+') s++;
    if (*s < '0' || *s > '9') return false;
    uint64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (uint64_t)(*s++ - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    if (*s) return false;
    *out = (uint32_t)v;
    return true;
}

// The laps a ".laps" side file of n bytes read into buf sets (one whole number 1..8 with blanks
// around it; a NUL byte is no part of a number's text either), or 0.
uint32_t side_laps(const char* buf, int n) {
    uint32_t laps = 0;
    if (n < 0 || n > (int)TRACK_LAPS_FILE_MAX || has_nul(buf, n) || !one_number(buf, &laps) || laps < 1 ||
        laps > GLB_LAPS_MAX)
        return 0;
    return laps;
}

// A side file named after the track without its ".glb" (x.laps beside x.glb) is not read: the
// side files keep the whole name (x.glb.laps). Said, so that a modder knows why it does nothing.
void misnamed_side(const char* chosen, const char* extension) {
    if (!ends_glb(chosen)) return;
    char wrong[TRACK_PATH_BYTES];
    std::snprintf(wrong, sizeof wrong, "mods/tracks/%.*s%s", (int)(std::strlen(chosen) - 4), chosen, extension);
    FILE* f = platform_files_open(wrong);
    if (!f) return;
    std::fclose(f);
    std::fprintf(stderr, "track-mod: %s is not read: the %s file of %s is named mods/tracks/%s%s\n", wrong, extension,
                 chosen, chosen, extension);
}

void lap_override(const char* chosen) {
    char path[TRACK_PATH_BYTES], buf[TRACK_LAPS_FILE_MAX + 2];
    side_path(path, sizeof path, chosen, ".laps");
    const int n = read_side(path, buf, TRACK_LAPS_FILE_MAX);
    if (n < 0) {
        misnamed_side(chosen, ".laps");
        return;
    }
    const uint32_t laps = side_laps(buf, n);
    if (!laps) {
        std::fprintf(stderr, "track-mod: invalid lap override %s; using authored/default lap count\n", path);
        return;
    }
    world.laps = laps;
    std::fprintf(stderr, "track-mod: lap override %s: %u laps\n", path, laps);
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void ground_gates(void) {
    uint32_t grounded = 0;
    for (uint32_t g = 0; g < world.gate_count; g++) {
        glb_gate& gate = world.gates[g];
        if (gate.has_bottom || !(gate.width > 0)) continue;
        float side[3];
        cross(gate.forward, gate.up, side);
        const float reach = 0.25f * gate.width;
        const float down[3] = {-gate.up[0], -gate.up[1], -gate.up[2]};
        float lowest = 0;
        for (int j = -1; j <= 1; j++) {
            float p[3];
            for (int k = 0; k < 3; k++) p[k] = gate.position[k] + side[k] * (0.45f * gate.width * (float)j);
            track_hit below, above;
            const bool b = track_collision_raycast(&world, p, down, reach, gate_ground_road, gate.up, &below);
            const bool a = track_collision_raycast(&world, p, gate.up, reach, gate_ground_road, gate.up, &above);
            if (!a && !b) continue;
            const float offset = b && (!a || below.distance <= above.distance) ? -below.distance : above.distance;
            lowest = std::fmin(lowest, offset);
        }
        if (gate.bottom > lowest) {
            gate.bottom = lowest;
            grounded++;
        }
    }
    if (grounded) std::fprintf(stderr, "track-mod: grounded %u gate lower extents on ROAD\n", grounded);
}

// 1 with the start frame set; 0 when the track cannot be put in force (it is freed).
int start_frame(void) {
    std::memset(spawn_rotation, 0, sizeof spawn_rotation);
    spawn_rotation[0] = spawn_rotation[4] = spawn_rotation[8] = 1;
    if (world.has_start) {
        std::memcpy(spawn, world.start, sizeof spawn);
        const double fx = world.forward[0], fy = world.forward[1];
        const double h = std::sqrt(fx * fx + fy * fy);
        if (h < 0.001) {
            // A start facing straight up or down has no heading on the road: refused once, and
            // the choice is not tried again until it changes.
            glb_track_free(&world);
            std::snprintf(status, sizeof status, "%s", VERTICAL_START);
            return 0;
        }
        const float r[9] = {(float)(fy / h), (float)(fx / h), 0, (float)(-fx / h), (float)(fy / h), 0, 0, 0, 1};
        std::memcpy(spawn_rotation, r, sizeof r);
        return 1;
    }
    double best = -1;
    int32_t found = -1;
    for (uint32_t i = 0; i < world.triangle_count; i++) {
        const glb_triangle& t = world.triangles[i];
        if (!(t.collision & GLB_COLLISION_ROAD)) continue;
        const double e1[3] = {(double)t.c[1].x - t.c[0].x, (double)t.c[1].y - t.c[0].y, (double)t.c[1].z - t.c[0].z};
        const double e2[3] = {(double)t.c[2].x - t.c[0].x, (double)t.c[2].y - t.c[0].y, (double)t.c[2].z - t.c[0].z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (l < 1e-6 || n[2] / l < 0.8) continue;
        const double score = l + (t.road_image ? 1e15 : 0);
        if (score > best) {
            best = score;
            found = (int32_t)i;
        }
    }
    if (found < 0) {
        glb_track_free(&world);
        std::fprintf(stderr, "track-mod: no provisional road spawn found\n");
        return 0;
    }
    const glb_triangle& t = world.triangles[found];
    spawn[0] = (t.c[0].x + t.c[1].x + t.c[2].x) / 3;
    spawn[1] = (t.c[0].y + t.c[1].y + t.c[2].y) / 3;
    spawn[2] = (t.c[0].z + t.c[1].z + t.c[2].z) / 3;
    return 1;
}

// The track object's start over road a car can stand on, as the grid's probe finds it
// (straight down in track space, the road's normal near up whichever way it faces); a track
// without a start is put on a road triangle.
bool start_on_road(void) {
    if (!world.has_start) return true;
    const float from[3] = {spawn[0], spawn[1], spawn[2] + TRACK_GRID_PROBE_UP}, down[3] = {0, 0, -1};
    track_hit hit;
    return track_collision_raycast(&world, from, down, TRACK_GRID_PROBE_REACH, track_grid_road, nullptr, &hit) &&
           std::fabs(hit.normal[2]) >= TRACK_GRID_FLATNESS;
}

void start_opening(const char* chosen) {
    char path[TRACK_PATH_BYTES], buf[TRACK_OPENING_FILE_MAX + 2];
    side_path(path, sizeof path, chosen, ".start_opening");
    const int n = read_side(path, buf, TRACK_OPENING_FILE_MAX);
    if (n < 0) {
        misnamed_side(chosen, ".start_opening");
        return;
    }
    float b[6];
    char extra;
    if (!world.has_start || n > (int)TRACK_OPENING_FILE_MAX || has_nul(buf, n) ||
        std::sscanf(buf, " %f %f %f %f %f %f %c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &extra) != 6) {
        std::fprintf(stderr, "track-mod: invalid start opening %s; collision retained\n", path);
        return;
    }
    uint32_t count = 0;
    bool usable = true;
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(b[k]) || !std::isfinite(b[3 + k]) || !(b[k] < b[3 + k])) usable = false;
    if (usable) {
        const float forward[3] = {spawn_rotation[1], spawn_rotation[4], spawn_rotation[7]};
        for (uint32_t i = 0; i < world.triangle_count; i++) {
            glb_triangle& t = world.triangles[i];
            if (t.collision == 0) continue;
            bool inside = true;
            for (int c = 0; c < 3 && inside; c++) {
                const float d[3] = {t.c[c].x - spawn[0], t.c[c].y - spawn[1], t.c[c].z - spawn[2]};
                for (int k = 0; k < 3; k++) {
                    const float s = d[0] * spawn_rotation[k] + d[1] * spawn_rotation[3 + k] + d[2] * spawn_rotation[6 + k];
                    if (!(s >= b[k] && s <= b[3 + k])) inside = false;
                }
            }
            if (!inside) continue;
            const float e1[3] = {t.c[1].x - t.c[0].x, t.c[1].y - t.c[0].y, t.c[1].z - t.c[0].z};
            const float e2[3] = {t.c[2].x - t.c[0].x, t.c[2].y - t.c[0].y, t.c[2].z - t.c[0].z};
            float nrm[3];
            cross(e1, e2, nrm);
            const float l = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            if (!(l > 1e-6f)) continue;
            if (std::fabs(nrm[0] * forward[0] + nrm[1] * forward[1] + nrm[2] * forward[2]) / l < 0.98f) continue;
            t.collision = 0;
            count++;
        }
    }
    std::fprintf(stderr, "track-mod: start opening %s: box %g %g %g to %g %g %g\n", path, b[0], b[1], b[2], b[3], b[4],
                 b[5]);
    std::fprintf(stderr, "track-mod: start opening disabled collision on %u faces\n", count);
}

void recentre(void) {
    const float s[3] = {spawn[0], spawn[1], spawn[2]};
    for (uint32_t i = 0; i < world.triangle_count; i++)
        for (glb_corner& c : world.triangles[i].c) {
            c.x -= s[0];
            c.y -= s[1];
            c.z -= s[2];
        }
    for (uint32_t i = 0; i < world.tree_node_count; i++)
        for (int k = 0; k < 3; k++) {
            world.tree_nodes[i].min[k] -= s[k];
            world.tree_nodes[i].max[k] -= s[k];
        }
    for (uint32_t g = 0; g < world.gate_count; g++)
        for (int k = 0; k < 3; k++) world.gates[g].position[k] -= s[k];
    for (uint32_t i = 0; i < world.path_count && world.path; i++)
        for (int k = 0; k < 3; k++) world.path[i][k] -= s[k];
    for (uint32_t i = 0; i < world.item_count && world.items; i++)
        for (int k = 0; k < 3; k++) world.items[i].position[k] -= s[k];
    if (world.skybox_found) {
        world.skybox_x -= s[0];
        world.skybox_y -= s[1];
        world.skybox_z -= s[2];
    }
}

void road_bounds(void) {
    float lo[3] = {INF, INF, INF}, hi[3] = {-INF, -INF, -INF};
    bool any = false;
    for (uint32_t i = 0; i < world.triangle_count; i++) {
        const glb_triangle& t = world.triangles[i];
        if (!(t.collision & GLB_COLLISION_ROAD)) continue;
        any = true;
        for (const glb_corner& c : t.c) {
            const float v[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; k++) {
                lo[k] = std::fmin(lo[k], v[k]);
                hi[k] = std::fmax(hi[k], v[k]);
            }
        }
    }
    if (!any) return;
    std::memcpy(road_min, lo, sizeof lo);
    std::memcpy(road_max, hi, sizeof hi);
}

// The lines of the AI path's reading, said once the race takes the file: the path is read
// before the grid is tried, and a file refused for its start or its mesh says only that.
char path_lines[1024];
size_t path_lines_at;

__attribute__((format(printf, 1, 2))) void path_line(const char* format, ...) {
    if (path_lines_at >= sizeof path_lines) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(path_lines + path_lines_at, sizeof path_lines - path_lines_at, format, args);
    va_end(args);
    if (n > 0) path_lines_at = std::min(path_lines_at + (size_t)n, sizeof path_lines - 1);
}

void path_lines_say(void) {
    std::fputs(path_lines, stderr);
    path_lines[0] = 0;
    path_lines_at = 0;
}

// A file refused once its path was read: the path, the validation it asked for and its lines go.
void path_dropped(void) {
    track_ai_release(&ai_path);
    track_guide_release();
    val_active = 0;
    path_lines[0] = 0;
    path_lines_at = 0;
}

void validated_path_file(const char* chosen) {
    char path[TRACK_PATH_BYTES];
    side_path(path, sizeof path, chosen, ".path");
    FILE* f = platform_files_open(path);
    if (!f && ends_glb(chosen)) {
        std::snprintf(path, sizeof path, "mods/tracks/%.*s.path", (int)(std::strlen(chosen) - 4), chosen);
        f = platform_files_open(path);
    }
    if (!f) return;
    unsigned n = 0;
    if (std::fscanf(f, " %u", &n) == 1 && n >= TRACK_PATH_POINTS_MIN && n <= TRACK_PATH_POINTS_MAX) {
        auto* points = (float(*)[3])std::malloc((size_t)n * sizeof(float[3]));
        if (points) {
            uint32_t got = 0;
            while (got < n && std::fscanf(f, " %f %f %f", &points[got][0], &points[got][1], &points[got][2]) == 3) got++;
            if (got == n) {
                std::free(world.path);
                world.path = points;
                world.ai_disabled = 0;
                world.path_count = n;
                path_line("track-val: loaded %u AI path points from %s\n", n, path);
            } else {
                std::free(points);
                path_line("track-val: incomplete path file %s (got %u of %u)\n", path, got, n);
            }
        }
    } else {
        path_line("track-val: path file %s does not begin with its point count (%u to %u); not read\n",
                     path, TRACK_PATH_POINTS_MIN, TRACK_PATH_POINTS_MAX);
    }
    std::fclose(f);
}

// A race of laps goes on from the AI path's end to its start: a path whose last point is not
// its first (a modder's path need not repeat it) gets its first point again at its end, so
// that it is a loop. A path of one lap, or of a track without gates, is left as it is: it may
// run from a start to a finish elsewhere; so is one of the most points a path may have.
void close_lapped_path(const char* chosen) {
    if (world.gate_count == 0 || laps_of(world) < 2 || world.path_count < 2 || !world.path ||
        world.path_count >= TRACK_PATH_POINTS_MAX)
        return;
    const float* a = world.path[0];
    const float* b = world.path[world.path_count - 1];
    const double d[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
    const double gap = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(gap >= 1.0)) return; // closed already (or not finite: the AI path's build refuses it)
    // Closed only over road: a chord across the infield would drive the cars off it. Road
    // under every sample of the chord, about every 50 units, cast down from 400 above.
    const uint32_t samples = (uint32_t)std::fmin(256.0, std::ceil(gap / 50.0));
    const float down[3] = {0, 0, -1};
    for (uint32_t i = 1; i < samples; i++) {
        const double k = (double)i / samples;
        const float p[3] = {(float)(b[0] - d[0] * k), (float)(b[1] - d[1] * k), (float)(b[2] - d[2] * k + 400)};
        track_hit hit;
        if (!track_collision_raycast(&world, p, down, 1000, lane_road, nullptr, &hit)) {
            path_line("track-path40: map=%s: the AI path ends %.1f from its first point and the way back "
                                 "is not all road; left open\n",
                         chosen, gap);
            return;
        }
    }
    auto* longer = (float(*)[3])std::realloc(world.path, ((size_t)world.path_count + 1) * sizeof(float[3]));
    if (!longer) return;
    world.path = longer;
    std::memcpy(world.path[world.path_count], world.path[0], sizeof world.path[0]);
    world.path_count++;
    path_line("track-path40: map=%s: the AI path ends %.1f from its first point; closed into a loop for the "
                         "%u laps\n",
                 chosen, gap, laps_of(world));
}

void ai_mode(const char* chosen) {
    if (world.path_count == 0 && world.ai_disabled) {
        path_line("track-path40: map=%s mode=AI_DISABLED\n", chosen);
        val_active = 0;
        return;
    }
    if (world.path_count >= 2) world.ai_disabled = 0;
    if (track_ai_build(&ai_path, &world)) {
        val_active = 0;
        world.ai_disabled = 0;
        path_line("track-path40: map=%s mode=HYBRID_AUTHORED: %u points, length=%.1f closed=%d\n", chosen,
                     world.path_count, ai_path.length, (int)ai_path.closed);
        return;
    }
    // An online race records no AI path: a track without a usable path races without
    // computer drivers.
    if (track_online_race()) {
        world.ai_disabled = 1;
        val_active = 0;
        path_line("track-path40: map=%s mode=AI_DISABLED\n", chosen);
        return;
    }
    // A track without gates is free drive: it has no lap to drive. F3 still records a path
    // there, closed where the car comes back to where it began.
    if (world.gate_count == 0) {
        val_active = 0;
        path_line("track-path40: map=%s mode=FREE_DRIVE: no gates and no AI path, so no lap to validate; the computer "
                  "cars stay on the grid (F3 records a path from a drive round the track and back)\n",
                  chosen);
        return;
    }
    val_active = 1;
    val_count = 0;
    val_notice_ticks = 0;
    std::snprintf(status, sizeof status, "%s", "VALIDATION MODE: DRIVE 1 LAP (PASS GATES) TO RECORD AI PATH");
    path_line("track-path40: map=%s mode=VALIDATION_REQUIRED; drive 1 lap to validate\n", chosen);
}

// The road graph's route runs from face to face where it cannot go straight (round a bend
// beside a wall), a zigzag across the road's strips: a driven line smooths it, each point
// moved to the mean of itself, twice over, and its neighbours (its ends stay where they are).
void smooth_route(float (*p)[3], uint32_t n) {
    if (n < 3) return;
    for (int pass = 0; pass < TRACK_GUIDE_SMOOTHING; pass++) {
        float before[3];
        std::memcpy(before, p[0], sizeof before);
        for (uint32_t i = 1; i + 1 < n; i++) {
            float here[3];
            std::memcpy(here, p[i], sizeof here);
            for (int k = 0; k < 3; k++) p[i][k] = (before[k] + 2 * here[k] + p[i + 1][k]) / 4;
            std::memcpy(before, here, sizeof before);
        }
    }
}

// Under SK_TRACK_AUTODRIVE the players' cars are the track AI's: on a track with gates but no
// AI path they follow the road graph's route through the gates, so the validation lap is
// driven (the path it records is then raced) and a race without computer cars runs to its end.
// Where the road graph finds no such route, the line says what to do instead.
void autodrive_guide(const char* chosen) {
    track_guide_release();
    if (!track_autodrive_from() || ai_path.ready || world.gate_count == 0) return;
    char message[256];
    std::memcpy(&guide_track, &world, sizeof guide_track);
    guide_track.path = nullptr;
    guide_track.path_count = 0;
    const float start[3] = {0, 0, 0}; // the start, re-centred
    const float forward[3] = {spawn_rotation[1], spawn_rotation[4], spawn_rotation[7]};
    const bool routed = track_navigation_generate(&guide_track, start, forward, message, sizeof message) != 0;
    if (routed) smooth_route(guide_track.path, guide_track.path_count);
    if (!routed || !track_ai_build(&guide_path, &guide_track)) {
        track_guide_release();
        path_line("track-path40: map=%s: SK_TRACK_AUTODRIVE finds no route through the gates on the road (%s); "
                  "%s\n",
                  chosen, routed ? "the route is too short" : message,
                  val_active ? "drive the validation lap yourself (on the test-made disc with a pad script, "
                               "SK_PADSCRIPT), or give the track a path"
                             : "the players' cars stay on the grid");
        return;
    }
    path_line("track-path40: map=%s: SK_TRACK_AUTODRIVE drives the %s on the road graph's route through the gates "
              "(%s)%s\n",
              chosen, world.ai_disabled ? "players' cars" : "cars", message,
              val_active ? "; player 1's lap records the AI path, which they drive from then on" : "");
}

// Whether the smallest cars the race asks places for (as many as the race set-up has racers,
// else eight) find a grid at the start in any of its forms: the cars' own sizes are known
// only in the race, but a start with room for none of these is refused at once, saying why.
bool grid_has_room(uint32_t* count) {
    uint32_t n = LBU(GAME_RACE_SETUP + RACE_SETUP_RACERS);
    if (n < 2 || n > TRACK_GRID_CARS_MAX) n = TRACK_GRID_CARS_MAX;
    *count = n;
    track_grid_car cars[TRACK_GRID_CARS_MAX];
    for (uint32_t i = 0; i < n; i++)
        cars[i] = {TRACK_GRID_CAR_WIDTH, TRACK_GRID_CAR_LENGTH, 40, TRACK_GRID_CAR_GROUND, i, i};
    track_grid_slot places[TRACK_GRID_CARS_MAX];
    track_grid_kind kind;
    return track_grid_build_any(&world, &ai_path, spawn, spawn_rotation, cars, n, places, &kind) == n;
}

void draw_notice(uint32_t* image, const char* text, uint32_t colour, uint32_t border) {
    const int w = 8 * (int)std::strlen(text) + 24;
    const int x = (TRACK_OVERLAY_W - w) >> 1;
    track_overlay_hooks.fill(image, x, NOTICE_TOP, w, NOTICE_HEIGHT, NOTICE_BOX);
    track_overlay_hooks.fill(image, x, NOTICE_TOP, w, NOTICE_EDGE, border);
    track_overlay_hooks.fill(image, x, NOTICE_TOP + NOTICE_HEIGHT - NOTICE_EDGE, w, NOTICE_EDGE, border);
    track_overlay_hooks.fill(image, x, NOTICE_TOP, NOTICE_EDGE, NOTICE_HEIGHT, border);
    track_overlay_hooks.fill(image, x + w - NOTICE_EDGE, NOTICE_TOP, NOTICE_EDGE, NOTICE_HEIGHT, border);
    track_overlay_hooks.text(image, x + NOTICE_PAD, NOTICE_TEXT_TOP, text, colour);
}

double triangle_facing(const glb_triangle* t, const float* up) {
    const double e1[3] = {(double)t->c[1].x - t->c[0].x, (double)t->c[1].y - t->c[0].y, (double)t->c[1].z - t->c[0].z};
    const double e2[3] = {(double)t->c[2].x - t->c[0].x, (double)t->c[2].y - t->c[0].y, (double)t->c[2].z - t->c[0].z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(l2 > 1e-12)) return -1;
    return std::fabs(n[0] * up[0] + n[1] * up[1] + n[2] * up[2]) / std::sqrt(l2);
}

} // namespace

track_overlay_hooks_t track_overlay_hooks = {no_fill, no_text};
track_notice_hooks_t track_notice_hooks = {no_refusal};

void track_overlay_hooks_set_defaults(void) {
    track_overlay_hooks = {no_fill, no_text};
    track_notice_hooks = {no_refusal};
}

int gate_ground_road(const glb_triangle* t, void* user) {
    if (!(t->collision & GLB_COLLISION_ROAD)) return 0;
    return triangle_facing(t, (const float*)user) >= 0.8;
}

int checkpoint_road(const glb_triangle* t, void* user) {
    if (!(t->collision & GLB_COLLISION_ROAD)) return 0;
    return triangle_facing(t, (const float*)user) > 0.5;
}

void track_write_race_parameters(const glb_track* t) {
    if (!t || t->gate_count == 0) return;
    const uint32_t laps = laps_of(*t);
    SW(GAME_LAPS, laps);
    SW(GAME_GATES, t->gate_count < 10 ? t->gate_count : 1);
    SB(GAME_HUD_LAPS, (uint8_t)laps);
    SB(GAME_AI_BYTE, 0);
    SH(GAME_GATE_HALF, 0);
    SB(GAME_GATE_BYTE, 0);
}

void track_write_frame_bytes(const glb_track* t) {
    SB(GAME_TEXTURE_READY, 0);
    if (!t) return;
    for (uint32_t k = 0; k < 3; k++) SB(GAME_CLEAR_COLOUR + k, (uint8_t)(int32_t)t->clear_colour[k]);
}

int track_mods_prepare(void) {
    const char* chosen = track_mods_chosen();
    if (!chosen[0]) return 0;
    if (loaded && world.triangle_count) return 1;
    // A track that failed is read again only once the choice changed or after a reset.
    if (failed[0] && std::strcmp(failed, chosen) == 0) return 0;
    failed[0] = 0;

    char path[TRACK_PATH_BYTES];
    std::snprintf(path, sizeof path, "mods/tracks/%s", chosen);
    if (gltf_name(chosen)) {
        // The JSON form of glTF, with its data beside it or in base64: only the binary form is read.
        std::snprintf(status, sizeof status, "%s", LOAD_FAILED);
        return refuse(chosen, path, "a .gltf text file: export it as .glb");
    }
    // The file's loaded line comes once the race takes it: a start or a mesh refused here is
    // the file's one verdict.
    if (!glb_track_read_external(path, &world)) {
        std::snprintf(status, sizeof status, "%s", LOAD_FAILED);
        // The loader said why in its line; a file it could not open at all is said here.
        if (!glb_track_last_refusal[0])
            std::fprintf(stderr, "track-mod: %s cannot be opened; original terrain retained\n", path);
        return fail(chosen, glb_track_last_refusal[0] ? glb_track_last_refusal : "the file cannot be opened");
    }
    lap_override(chosen);
    ground_gates();
    if (!start_frame()) return refuse(chosen, path, "its start faces straight up or down");
    if (!start_on_road()) {
        // Raced, its cars would fall from the grid for ever: a road on its side (exported
        // with another axis up) or a start given in other units lands here.
        char why[GLB_WHY_BYTES];
        std::snprintf(why, sizeof why,
                      "its start has no level road under it (none from %.0f track units above it to %.0f below; a "
                      "road exported with another axis up, such as Blender's with +Y Up off, lies on its side)",
                      (double)TRACK_GRID_PROBE_UP, (double)(TRACK_GRID_PROBE_REACH - TRACK_GRID_PROBE_UP));
        glb_track_free(&world);
        std::snprintf(status, sizeof status, "%s", LOAD_FAILED);
        return refuse(chosen, path, why);
    }
    start_opening(chosen);
    recentre();
    road_bounds();
    spawn[0] = 0;
    spawn[1] = 0;
    spawn[2] = TRACK_SPAWN_LIFT;

    track_ai_release(&ai_path);
    validated_path_file(chosen);
    close_lapped_path(chosen);
    ai_mode(chosen);
    autodrive_guide(chosen);
    uint32_t racers = 0;
    if (!grid_has_room(&racers)) {
        // Raced, its cars would stand in a heap at the start.
        char why[GLB_WHY_BYTES];
        std::snprintf(why, sizeof why,
                      "its start has no room for a grid of %u cars: no level road clear of walls behind it along its "
                      "forward, %s (put the start on a straight part of the road, wide enough for two cars)",
                      racers,
                      ai_path.ready ? "nor along its AI path behind it, nor side by side at it"
                                    : "nor side by side at it, and no AI path to line them up along");
        path_dropped();
        glb_track_free(&world);
        std::snprintf(status, sizeof status, "%s", LOAD_FAILED);
        std::fprintf(stderr, "modern-track: rejected %s: %s; original terrain retained\n", path, why);
        return fail(chosen, why);
    }

    // The track is loaded with or without the renderer: the race is the same whether a
    // picture is drawn or not (headless and the software presentation too). Only the GPU
    // mesh needs the renderer; without it the mesh handle stays 0 and nothing is drawn.
    map_gpu = skr_active ? skr_mesh_create_glb(&world) : 0;
    if (skr_active && map_gpu <= 0) {
        map_gpu = 0;
        path_dropped();
        glb_track_free(&world);
        std::snprintf(status, sizeof status, "%s", UPLOAD_FAILED);
        return refuse(chosen, path, "its mesh could not be made for the renderer");
    }
    loaded = 1;
    glb_track_tell_loaded(path, &world);
    track_items_prepare(&world);

    track_write_race_parameters(&world);
    track_write_frame_bytes(&world);

    path_lines_say();
    grid_ready = 0;
    grid_retry_frame = 0;
    track_notice_hooks.refused(chosen, nullptr);

    // Plain '-' in the texts: the overlay font draws one cell per byte.
    if (world.gate_count > 0)
        std::snprintf(status, sizeof status, "LAP 1/%u - CHECKPOINT 0/%u - F2: START", laps_of(world),
                      world.gate_count - 1);
    else
        std::snprintf(status, sizeof status, "%s", "FREE DRIVE - F2: START");

    std::fprintf(stderr, "track-mod: FREE DRIVE %s, %u triangles, start %.2f %.2f %.2f\n", chosen,
                 world.triangle_count, spawn[0], spawn[1], spawn[2]);
    std::fprintf(stderr,
                 "track-diag: version=26 gates=%u path_points=%u road_bounds=%.2f %.2f %.2f / %.2f %.2f %.2f\n",
                 world.gate_count, world.path_count, road_min[0], road_min[1], road_min[2], road_max[0], road_max[1],
                 road_max[2]);
    for (uint32_t g = 0; g < world.gate_count; g++) {
        const glb_gate& gate = world.gates[g];
        std::fprintf(stderr,
                     "track-diag: gate_geometry index=%u pos=%.2f %.2f %.2f forward=%.4f %.4f %.4f up=%.4f %.4f %.4f "
                     "width=%.2f height=%.2f floor=%.2f\n",
                     g + 1, gate.position[0], gate.position[1], gate.position[2], gate.forward[0], gate.forward[1],
                     gate.forward[2], gate.up[0], gate.up[1], gate.up[2], gate.width, gate.height, gate.bottom);
    }
    return 1;
}

void track_mods_reset(void) {
    std::memset(ai_jump, 0, sizeof ai_jump);
    std::memset(stops, 0, sizeof stops);
    track_items_reset();
    track_precision_view_reset();
    grid_ready = grid_retry_frame = 0;
    std::memset(grid_pose, 0, sizeof grid_pose);
    track_ai_release(&ai_path);
    track_guide_release();
    std::memset(ai_state, 0, sizeof ai_state);
    std::memset(ai_behavior, 0, sizeof ai_behavior);
    std::memset(slot_owner, 0, sizeof slot_owner);
    std::memset(finish_stamp, 0, sizeof finish_stamp);
    track_contact_diagnostics_reset(0);
    diagnostic_reset_actor = 0;
    diagnostic_reset_reason = nullptr;
    std::memset(road_frame, 0, sizeof road_frame);
    std::memset(route, 0, sizeof route);
    std::memset(checkpoints, 0, sizeof checkpoints);
    std::memset(view_actors, 0, sizeof view_actors);
    std::memset(recovery, 0, sizeof recovery);
    std::memset(follow_motions, 0, sizeof follow_motions);
    std::memset(follow_frames, 0, sizeof follow_frames);
    std::memset(placed, 0, sizeof placed);
    std::memset(barrier_state, 0, sizeof barrier_state);
    contact_frames = respawn_requested = val_active = val_count = val_notice_ticks = 0;
    grid_notice_ticks = grid_notice_said = grid_notice_kind = 0;
    camera_valid = camera_stale_warned = camera_seen_step = 0;
    loaded = 0;
    if (map_gpu > 0) skr_mesh_release(map_gpu);
    map_gpu = 0;
    glb_track_free(&world);
    failed[0] = 0;
}

// Neither request exists in an online race: a key press reaches one machine only, so acting
// on it would make the two races differ.
int track_mods_request_respawn(void) {
    if (!track_state_active() || track_online_race()) return 0;
    respawn_requested = 1;
    return 1;
}

int track_mods_request_validate(void) {
    if (!track_state_active() || track_online_race()) return 0;
    val_active = 1;
    val_count = 0;
    std::snprintf(status, sizeof status, "%s", "RE-VALIDATING: DRIVE 1 LAP TO OVERWRITE AI PATH");
    val_notice_ticks = TRACK_REVALIDATE_TICKS;
    std::fprintf(stderr, "track-val: re-validation requested via F3\n");
    return 1;
}

int track_mods_has_notification(void) { return val_active || val_notice_ticks || grid_notice_ticks ? 1 : 0; }

void track_mods_render_notification(uint32_t* image) {
    if (!image) return;
    char text[NOTICE_BYTES];
    uint32_t colour, border;
    if (val_active) {
        if (val_count == 0) {
            std::snprintf(text, sizeof text, "%s", "TRACK VALIDATION: DRIVE 1 LAP (PASS GATES) TO RECORD AI PATH");
        } else {
            // The first view's car: its slot is looked up, not claimed (drawing changes no
            // race state).
            uint32_t next = 0;
            const int slot = view_actors[0] ? track_slot_find(view_actors[0]) : -1;
            if (slot >= 0) next = route[slot].next_gate;
            std::snprintf(text, sizeof text, "RECORDING AI PATH: GATE %u/%u - %u POINTS (F3: RESTART)", next,
                          world.gate_count ? world.gate_count - 1 : 0, val_count);
        }
        colour = 0xFFFFFFFFu;
        border = 0xFFF0A020u;
    } else if (val_notice_ticks) {
        std::snprintf(text, sizeof text, "TRACK VALIDATED! AI PATH SAVED (%u POINTS) - AI READY!", val_count);
        val_notice_ticks--;
        colour = 0xFFC0FFC0u;
        border = 0xFF30E060u;
    } else if (grid_notice_ticks) {
        std::snprintf(text, sizeof text, "NO ROOM FOR THE GRID BEHIND THE START: %s",
                      grid_notice_kind == TRACK_GRID_ALONG_PATH ? "CARS LINED UP ALONG THE AI PATH"
                      : grid_notice_kind == TRACK_GRID_AT_START ? "CARS SIDE BY SIDE AT THE START"
                                                                : "CARS START AT THE START");
        grid_notice_ticks--;
        colour = 0xFFFFFFFFu;
        border = 0xFFF0A020u;
    } else {
        return;
    }
    std::memset(image, 0, sizeof(uint32_t) * TRACK_OVERLAY_W * TRACK_OVERLAY_H);
    draw_notice(image, text, colour, border);
}

int track_mods_notice(uint32_t* overlay) {
    if (!track_mods_has_notification()) return 0;
    track_mods_render_notification(overlay);
    return 1;
}

// The lap of a recording that began behind the finish line (as the grid stands) begins where
// the car first crossed the line: the loop would otherwise close from the line back to the
// grid, a way back that the cars would turn round for at every lap's end.
void lap_from_the_line(void) {
    if (world.gate_count == 0 || val_count == 0) return;
    const glb_gate& finish = world.gates[world.gate_count - 1];
    double behind = 0;
    for (int i = 0; i < 3; i++) behind += ((double)val_path[0][i] - finish.position[i]) * finish.forward[i];
    if (!(behind < 0)) return; // begun on the line or past it: the lap is the recording
    for (uint32_t k = 0; k + 1 + TRACK_VALIDATION_LAP_POINTS < val_count; k++) {
        float t = 0;
        if (!track_gate_cross(&finish, val_path[k], val_path[k + 1], (float)TRACK_GATE_MARGIN, &t)) continue;
        val_count -= k + 1;
        std::memmove(val_path, val_path[k + 1], (size_t)val_count * sizeof val_path[0]);
        return;
    }
}

void track_mods_save_validation_path(void) {
    if (val_count < TRACK_SAVE_POINTS_MIN || track_online_race()) return;
    lap_from_the_line();
    if (val_count <= TRACK_VALIDATION_POINTS - 1) {
        std::memcpy(val_path[val_count], val_path[0], sizeof val_path[0]);
        val_count++;
    }
    const char* chosen = track_mods_chosen();
    char path[TRACK_PATH_BYTES];
    side_path(path, sizeof path, chosen, ".path");
    // Written to a temporary file and renamed over the old one: a crash leaves the old path.
    constexpr size_t LINE = 160;
    char* text = (char*)std::malloc(LINE * ((size_t)val_count + 1));
    if (text) {
        size_t n = (size_t)std::snprintf(text, LINE, "%u\n", val_count);
        for (uint32_t i = 0; i < val_count; i++)
            n += (size_t)std::snprintf(text + n, LINE, "%.3f %.3f %.3f\n", val_path[i][0], val_path[i][1],
                                       val_path[i][2]);
        if (platform_files_replace(path, text, n) == 0)
            std::fprintf(stderr, "track-val: saved %u points to %s\n", val_count, path);
        std::free(text);
    }
    auto* copy = (float(*)[3])std::malloc((size_t)val_count * sizeof(float[3]));
    std::free(world.path);
    world.path = copy;
    if (!copy) {
        world.path_count = 0;
        return;
    }
    std::memcpy(copy, val_path, (size_t)val_count * sizeof(float[3]));
    world.path_count = val_count;
    world.ai_disabled = 0;
    track_ai_release(&ai_path);
    if (!track_ai_build(&ai_path, &world)) return;
    val_active = 0;
    val_notice_ticks = TRACK_NOTICE_TICKS;
    std::snprintf(status, sizeof status, "TRACK VALIDATED! AI PATH SAVED (%u PTS)", val_count);
    std::fprintf(stderr, "track-val: validation SUCCESS! AI path ready: length=%.1f closed=%d\n", ai_path.length,
                 (int)ai_path.closed);
    // The cars that drove the guide route (SK_TRACK_AUTODRIVE), the players' too, take the new
    // path where they are along it: they are spread round the track, not waiting on the grid.
    const bool guided = guide_path.ready != 0;
    track_guide_release();
    for (uint32_t i = 0; i < TRACK_SLOTS; i++) {
        const uint32_t actor = placed[i];
        if (!track_actor_address(actor) || ((LBU(actor + ACTOR_FLAGS) & 3) != 0 && !guided)) continue;
        double d = 0;
        if (guided) {
            float p[3];
            for (int k = 0; k < 3; k++) p[k] = (float)((int32_t)LW(actor + ACTOR_POSITION + 4 * k) / 4096.0);
            d = track_grid_path_distance(&ai_path, p);
        }
        ai_state[i].located = 1;
        ai_state[i].stuck_time = 0;
        ai_state[i].path_distance = d;
        ai_state[i].saved_path_distance = d;
        track_ai_progress_restart(&ai_state[i]);
    }
}

uint32_t track_laps_of(const char* side, size_t side_length, const uint8_t* head, size_t head_length,
                       uint64_t file_size) {
    glb_json j{};
    // The loader's own container check: a file it refuses (cut short, bytes after its BIN
    // chunk) gives no count.
    if (!head || !glb_container_head(head, head_length, file_size, &j)) return 0;
    uint32_t laps = 0;
    // The race's loader reads a custom track's JSON without a bound on its values (a long
    // path): so do the laps, or the lobby would show the menu's count for a track that races.
    if (glb_json_open(&j, 1) && glb_json_parse(&j)) {
        const int32_t member = glb::member(j, glb::track_extras(j, 0), "laps");
        const double v = member < 0 ? 1 : glb::number(j, member, -1);
        // A count the loader refuses refuses the track: no race runs on it.
        if (glb::laps_valid(v)) laps = (uint32_t)v;
    }
    glb_json_close(&j);
    // The side file overrides the count of a track that loads; an unusable one leaves it.
    if (laps && side && side_length <= TRACK_LAPS_FILE_MAX) {
        char text[TRACK_LAPS_FILE_MAX + 1];
        std::memcpy(text, side, side_length);
        text[side_length] = 0;
        if (const uint32_t own = side_laps(text, (int)side_length)) laps = own;
    }
    return laps;
}

uint32_t track_mods_laps(int index) {
    if (index < 0 || index >= track_mods_count()) return 0;
    const char* chosen = track_mods_name(index);
    char path[TRACK_PATH_BYTES], side[TRACK_LAPS_FILE_MAX + 2];
    side_path(path, sizeof path, chosen, ".laps");
    const int side_length = read_side(path, side, TRACK_LAPS_FILE_MAX);
    side_path(path, sizeof path, chosen, "");
    // The file's header, JSON chunk and the BIN chunk's header only; its geometry is not
    // needed here.
    uint8_t header[GLB_LAPS_HEAD];
    int fd = platform_files_open_fd(path);
    if (fd < 0) return 0; // no track file: no race on it
    long got = platform_files_read_some(fd, header, sizeof header);
    uint8_t* head = nullptr;
    size_t head_length = 0;
    // A JSON chunk that the file cannot hold is not read (the loader refuses such a file).
    platform_file_info info{};
    const bool known = platform_files_query_fd(fd, &info) == PLATFORM_FILE_OK;
    if (got == (long)sizeof header && known && (uint64_t)glb::le32(header + 12) + 8 <= (uint64_t)info.size - sizeof header) {
        head_length = sizeof header + glb::le32(header + 12) + 8;
        head = static_cast<uint8_t*>(std::malloc(head_length));
        if (head) {
            std::memcpy(head, header, sizeof header);
            size_t at = sizeof header;
            long n = 1;
            while (at < head_length && (n = platform_files_read_some(fd, head + at, head_length - at)) > 0) at += (size_t)n;
            head_length = at;
        }
    }
    platform_files_close_fd(fd);
    const uint32_t laps =
        track_laps_of(side_length >= 0 && side_length <= (int)TRACK_LAPS_FILE_MAX ? side : nullptr,
                      side_length > 0 ? (size_t)side_length : 0, head, head_length, known ? (uint64_t)info.size : 0);
    std::free(head);
    return laps;
}
