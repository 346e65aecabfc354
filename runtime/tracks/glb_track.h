// The custom-track loader: one .glb file read whole, its container checked, its JSON chunk
// tokenized, its scene turned into triangles, its track description (the member "skarnel"
// of the root's "extras": start, gates, laps, AI path, pick-ups, colours) read and a spatial
// tree built over the triangles. All or nothing: any failure frees everything, leaves the
// caller's record all zero and logs "modern-track: rejected %s: %s; original terrain retained"
// with the file and the reason of the first check it failed (which node, mesh, accessor or key,
// and what is wrong with it); a file that cannot be opened at all logs nothing.
//
// Three load modes behind three entry points: mode 2 (glb_track_load_external) is the one
// the race runtime uses; mode 0 (glb_track_load) reads geometry only, in the console's axes
// at scale 1000; mode 1 (glb_track_load_geometry) reads the track description at scale 1000
// without materials. Main thread only (the texture cache and the renderer's texture slots
// are process-wide).
#pragma once
#include <cstdint>

#include "runtime/seams/glb_records.h"
#include "runtime/tracks/glb_json.h"

// Pick-up type names by number: 1 "turbo" .. 11 "4x4"; 0 and 7 have none.
extern const char* const track_item_names[TRACK_ITEM_TYPES];

constexpr int GLB_MODE_GAME = 0;     // glb_track_load
constexpr int GLB_MODE_GEOMETRY = 1; // glb_track_load_geometry
constexpr int GLB_MODE_EXTERNAL = 2; // glb_track_load_external

// File sizes: below 28 bytes, above 4 GiB - 1, or above the mode's limit, a load is refused.
constexpr uint64_t GLB_FILE_MAX = 0xFFFFFFFFull;
constexpr uint64_t GLB_FILE_MAX_GAME = 128ull << 20;
constexpr uint64_t GLB_FILE_MAX_GEOMETRY = 1ull << 30;

// Triangle budgets. Mode 2 holds at most as many triangles as its file has bytes (at least
// 262,144): a mesh used under many parents multiplies its triangles, and a file of a few
// hundred bytes must not claim gigabytes that way.
constexpr uint64_t GLB_TRIANGLES_EXTERNAL = 4294967264ull;
constexpr uint64_t GLB_TRIANGLES_EXTERNAL_FLOOR = 262144ull;
constexpr uint64_t GLB_TRIANGLES_GEOMETRY = 8000000ull;
constexpr uint64_t GLB_TRIANGLES_GAME = 200000ull;
// Node visits of one scene (a node under two parents is read twice, so a chain of shared
// children is read exponentially often without a bound).
constexpr uint64_t GLB_NODE_VISITS_MAX = 262144ull;
constexpr int32_t GLB_NODES_FIXED = 4096; // node limit of modes 0 and 1
constexpr int GLB_NODE_DEPTH_MAX = 64;
constexpr uint32_t GLB_PATH_MAX_GEOMETRY = 4096;

constexpr float GLB_UNIT_SCALE_EXTERNAL = 400.0f;
constexpr float GLB_UNIT_SCALE_FIXED = 1000.0f;
constexpr double GLB_UNIT_SCALE_MIN = 10.0, GLB_UNIT_SCALE_MAX = 4000.0;
constexpr double GLB_ROUTE_LIMIT = 1000000.0;     // start, forward, path and gate values
constexpr double GLB_GATE_SIZE_MAX = 10000.0;     // gate width, height and bottom
constexpr double GLB_ITEM_RADIUS_MAX = 10000.0;
constexpr double GLB_ITEM_RESPAWN_MAX = 3600.0;   // seconds
constexpr double GLB_ITEM_RESPAWN_DEFAULT = 10.0; // seconds
constexpr double GLB_GATE_PERPENDICULAR = 0.01;   // |forward . up| at most
constexpr double GLB_COORDINATE_MAX = 100000000.0; // a stored triangle coordinate
constexpr double GLB_FLOAT_INDEX_MAX = 1000000.0;  // an index read as a float (modes 0 and 1)

// A whole number as the refusals and docs/tracks.md write their limits: thousands set apart
// by commas ("1,000,000", "3,600", "-10,000").
struct glb_number_text_t {
    char text[32];
};
glb_number_text_t glb_number_text(double whole);
// The pick-up types as the refusal and docs/tracks.md list them: "\"turbo\", \"brakes\", ...".
const char* glb_item_type_list(void);

// 1 when the track was loaded into *track, else 0 with *track all zero. A load that works
// logs what the file is raced without and "modern-track: loaded %s: %u triangles".
int glb_track_load_external(const char* path, glb_track* track);
// Mode 2's load without the lines of a load that works, for a caller that may still refuse
// the file (the race runtime: its start, its mesh): the caller says them with
// glb_track_tell_loaded once the file is taken, so a file gets one verdict in the log.
int glb_track_read_external(const char* path, glb_track* track);
// The lines of a load that works: the extensions the last load's file is raced without, then
// the loaded line.
void glb_track_tell_loaded(const char* path, const glb_track* track);
int glb_track_load(const char* path, glb_track* track);
int glb_track_load_geometry(const char* path, glb_track* track);
// Frees the record's arrays and clears it; safe on a cleared record.
void glb_track_free(glb_track* track);

// The most bytes the last load held at once in its working blocks (tokens, strings, tables,
// triangles, tree; the file buffer itself not counted), and what it asked for when an
// allocation failed. For tests and diagnostics.
extern uint64_t glb_track_last_peak_bytes;
// Why the last load was refused, as its log line gives it; "" after a load that worked or a
// file that could not be opened.
extern char glb_track_last_refusal[GLB_WHY_BYTES];
// A bit per GLB_UNREAD_EXTENSIONS entry that the last loaded file is raced without.
extern uint32_t glb_track_last_left_out;

// One load's state.
struct glb_load_context {
    glb_json json;
    glb_track track;
    const char* path;
    float colour_scale;
    float unit_scale;
    int mode;
    uint64_t triangle_budget;
    uint64_t triangle_capacity; // triangles the array has room for
    int32_t node_limit;
    uint8_t* visited;    // a flag per node
    int32_t* node_table; // mode 2: the token of every element of the root "nodes"
    int32_t node_count;
    uint64_t node_visits;
    glb_alloc_stats stats;
    char why[GLB_WHY_BYTES]; // the first refusal's reason
    uint32_t unread_used; // a bit per GLB_UNREAD_EXTENSIONS entry the file uses and is read without
};

// Extensions that change geometry or pictures and are not read, by what becomes of a file
// that lists them: refused; or raced without them (pictures in another form, other material
// or texture data), with a line saying what is left out.
constexpr uint32_t GLB_UNREAD_REFUSED = 0, GLB_UNREAD_PICTURES = 1, GLB_UNREAD_OTHER = 2;
struct glb_unread_extension {
    const char* name;
    const char* what;   // what it holds
    const char* avoid;  // the export setting without it
    uint32_t kind;      // GLB_UNREAD_*
    const char* left_out; // the line's text when raced without it
};
extern const glb_unread_extension GLB_UNREAD_EXTENSIONS[];
extern const int GLB_UNREAD_EXTENSION_COUNT;
// The entry of an extension's name, or null.
const glb_unread_extension* glb_unread_extension_named(const char* name, uint32_t length);

// Records the refusal's reason (the first one given stays) and returns 0.
int glb_refuse(glb_load_context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Allocation through the load's accounting: realloc of a block from old_bytes to new_bytes
// (null when it fails; the block is then unchanged).
void* glb_load_realloc(glb_load_context* ctx, void* block, uint64_t old_bytes, uint64_t new_bytes);

namespace glb {
// Reads node `index` and its subtree under the parent's world matrix (column-major 4 x 4),
// appending their triangles. 1, or 0 when the load must be rejected.
int node(glb_load_context* ctx, int32_t index, const float parent[16], int depth);
// The node's local transform (column-major): 1 when valid, else 0.
int transform(glb_load_context* ctx, int32_t node_token, float out[16]);
// 1 when the primitive belongs to the sky or backdrop (tokens may be -1).
int is_backdrop(glb_load_context* ctx, int32_t node, int32_t mesh, int32_t material,
                int32_t primitive);
// The member "skarnel" of the token's "extras", or -1.
int32_t track_extras(const glb_json& j, int32_t object);
// A track object's "laps" that the loader takes: a whole number 1..GLB_LAPS_MAX.
bool laps_valid(double n);
} // namespace glb

// A JSON array of exactly three numbers (the caller checks the count) as a track position
// (as_position 1) or a unit direction (0). 1, or 0 on failure.
int route_vec(const glb_load_context* ctx, int32_t token, float out[3], int as_position);
// One gate object. 1, or 0 on failure with the reason, after "what: ", in the context.
int route_gate(glb_load_context* ctx, int32_t object, glb_gate* out, const char* what = "a gate");

// The texture cache: PNG images already uploaded, by their 32-bit FNV-1a hash, their byte
// length and their 64-bit FNV-1a hash (two images that share the 32-bit hash keep their own
// textures). Process-wide, survives track reloads; only successful uploads are entered.
struct glb_texture_entry {
    uint32_t hash;
    uint32_t length;
    uint64_t hash64;
    int32_t slot;
};
constexpr int32_t GLB_TEXTURE_CACHE_MAX = 4096;
extern glb_texture_entry glb_texture_cache[GLB_TEXTURE_CACHE_MAX];
extern int32_t glb_texture_cached;
// The cache file of an image: "resources/cache/%08x_%u_%016llx.png" (32-bit hash, length,
// 64-bit hash).
void glb_texture_cache_path(char* out, uint64_t size, uint32_t hash, uint32_t length, uint64_t hash64);
uint32_t glb_fnv32(const uint8_t* data, uint64_t n);
uint64_t glb_fnv64(const uint8_t* data, uint64_t n);
// Empties the cache (a new process's state, for the tests).
void glb_texture_cache_forget(void);
