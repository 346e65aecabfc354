// The custom-track loader: the file read whole, the container and the JSON chunk, the asset,
// the track description, the scene, the skybox, the lights and clear colour, the spatial
// tree; then the finished record goes to the caller.
#include "runtime/tracks/glb_track.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/files.h"
#include "runtime/tracks/track_collision.h"
#include "runtime/tracks/track_math.h"

using namespace glb;

// A type's number is its position here, and read_items stores that number in the record, so a name
// that moves gives its pick-ups another type. The null entries, 0 and 7, are numbers that no file
// can ask for; 0 also serves read_items as "no match".
const char* const track_item_names[TRACK_ITEM_TYPES] = {
    nullptr, "turbo", "brakes", "handling", "gyro", "sticky", "random", nullptr, "boing", "steel", "rubber",
    "4x4",
};

// Rounds to the nearest whole number and groups the digits in threes. The text comes back inside a
// struct by value, so one message can hold several of them with no shared buffer; a pointer to the
// text of such a temporary lasts until the end of the full call expression.
glb_number_text_t glb_number_text(double whole) {
    glb_number_text_t out{};
    const long long v = std::llround(whole);
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%llu", (unsigned long long)(v < 0 ? -v : v));
    size_t at = 0;
    if (v < 0) out.text[at++] = '-';
    for (int i = 0; i < n; i++) {
        // A comma goes in where the digits still to come are a multiple of three. 20000 has n = 5,
        // so the comma falls at i = 2 with three digits left: "20,000". The test i > 0 keeps
        // 100000 from starting with one.
        if (i > 0 && (n - i) % 3 == 0) out.text[at++] = ',';
        out.text[at++] = digits[i];
    }
    out.text[at] = 0;
    return out;
}

namespace {
// Joins the quoted names for the refusal of an unknown item type. The offset adds up what snprintf
// wanted to write, so the buffer has to stay larger than the whole list: the ten names take 92
// characters of the 160, quotes and separators included. Check this sum when a name is added.
struct item_type_list {
    char text[160];
    item_type_list() : text() {
        size_t at = 0;
        for (uint32_t k = 1; k < TRACK_ITEM_TYPES; k++)
            if (track_item_names[k])
                at += (size_t)std::snprintf(text + at, sizeof text - at, "%s\"%s\"", at ? ", " : "",
                                            track_item_names[k]);
    }
};
} // namespace

const char* glb_item_type_list(void) {
    static const item_type_list list; // made once, whichever thread asks first
    return list.text;
}

// The peak of the memory figures of the latest load, refused loads included. load_mode sets it to
// 0 just before it opens the file, so a file that cannot be opened leaves 0.
uint64_t glb_track_last_peak_bytes = 0;
// Why the latest load returned 0. It is empty after a success, and also when the file could not be
// opened or an argument was null, so a 0 with an empty text means that there was nothing to judge.
char glb_track_last_refusal[GLB_WHY_BYTES];

// The constant 0 lets a caller write "return glb_refuse(...)" from functions returning int and
// from those returning bool. The reason waits in ctx->why until load_mode copies it to
// glb_track_last_refusal and prints it.
int glb_refuse(glb_load_context* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    glb_vsay(ctx->why, sizeof ctx->why, format, args);
    va_end(args);
    return 0;
}

// Like realloc, a failure leaves the old block allocated and still owned by the caller, so the
// result must not overwrite the only pointer to it before it is checked. build_tree shows the
// pattern with its separate variable.
void* glb_load_realloc(glb_load_context* ctx, void* block, uint64_t old_bytes, uint64_t new_bytes) {
    // The request counts even when it fails: what a file asks for is the figure that matters.
    glb_alloc_note(&ctx->stats, old_bytes, new_bytes);
    // A request for 0 bytes asks for 1, because realloc with size 0 may free the block and return
    // null, which would read as a failure here. The comparison with SIZE_MAX matters where size_t
    // is narrower than 64 bits: the cast would otherwise cut the size short.
    void* grown = new_bytes <= SIZE_MAX ? std::realloc(block, new_bytes ? (size_t)new_bytes : 1) : nullptr;
    // The reverse note takes the failed request off the current figure again.
    if (!grown) glb_alloc_note(&ctx->stats, new_bytes, old_bytes);
    return grown;
}

// Frees the arrays but not the record itself, which belongs to the caller. Clearing it afterwards
// makes a second call harmless and leaves no count that speaks of a freed array. It also serves a
// half-filled record, since arrays not yet made are null.
void glb_track_free(glb_track* t) {
    if (!t) return;
    std::free(t->items);
    std::free(t->path);
    std::free(t->selection_bits);
    std::free(t->selection_bytes);
    std::free(t->triangle_order);
    std::free(t->tree_nodes);
    std::free(t->triangles);
    std::memset(t, 0, sizeof *t);
}

namespace {

constexpr const char* TAG = "modern-track";

// A text of the file for a log line: at most 63 bytes, anything but printable ASCII as '?'.
void log_text(const char* s, uint32_t n, char out[64]) {
    if (!s) n = 0;
    if (n > 63) n = 63;
    // Bytes from 128 up fail this test whether char is signed or not: they are either negative or
    // above 126. Line breaks fail it too, so a name from the file stays on its one log line.
    for (uint32_t i = 0; i < n; i++) out[i] = s[i] >= 32 && s[i] < 127 ? s[i] : '?';
    out[n] = 0;
}

bool is_array_of(const glb_json& j, int32_t t, int32_t n) {
    return is_kind(j, t, GLB_JSON_ARRAY) && children(j, t) == n;
}

// The first factor of each product is widened, so products and sum are computed in double and not
// in float.
double dot3(const float a[3], const float b[3]) {
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

} // namespace

// Turns three numbers of the file, where Y is up as in glTF, into the track's axes, where Z is up:
// (x, y, z) becomes (x, -z, y). A position is also multiplied by the unit scale; a direction is
// made unit length and not scaled. The caller must have checked that the token is an array of 3.
// On a return of 0 the output is untouched and no reason is recorded, so the caller has to word
// the refusal.
int route_vec(const glb_load_context* ctx, int32_t t, float out[3], int as_position) {
    const glb_json& j = ctx->json;
    double v[3];
    int32_t e = first(j, t);
    for (int i = 0; i < 3; i++, e = after(j, t, e)) {
        // The NAN default turns an element that is not a number into one that fails the next test.
        const double d = number(j, e, NAN);
        if (!std::isfinite(d)) return 0;
        // The value is tested again as a float, since a finite double can be too large for one.
        // The limit applies to the file's own units, before the scale.
        const float f = (float)d;
        if (!std::isfinite(f) || std::fabs(f) > GLB_ROUTE_LIMIT) return 0;
        v[i] = f;
    }
    if (as_position) {
        const double s = ctx->unit_scale;
        // At a unit scale of 400 the point (1, 2, 3) becomes (400, -1200, 800).
        out[0] = (float)(s * v[0]);
        out[1] = (float)(-s * v[2]);
        out[2] = (float)(s * v[1]);
        return 1;
    }
    const double len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negated comparison so that a NaN would be refused as well. The bound on the
    // squared length means a length of at least 0.000001, which keeps the division below well
    // defined. A forward of (0, 0, -2) has length 2 and comes out as (0, 1, 0).
    if (!(len2 >= 1e-12)) return 0;
    const double len = std::sqrt(len2);
    out[0] = (float)(v[0] / len);
    out[1] = (float)(-v[2] / len);
    out[2] = (float)(v[1] / len);
    return 1;
}

// Reads one gate, checkpoint or finish, into a record it clears first. The text in what opens each
// message, so the reader learns which gate is meant. On a refusal the record may be partly filled,
// and read_gates does not count it.
int route_gate(glb_load_context* ctx, int32_t object, glb_gate* g, const char* what) {
    const glb_json& j = ctx->json;
    std::memset(g, 0, sizeof *g);
    if (!is_kind(j, object, GLB_JSON_OBJECT)) return glb_refuse(ctx, "%s is not an object", what);
    static const char* const VECTORS[3] = {"position", "forward", "up"};
    float* out[3] = {g->position, g->forward, g->up};
    for (int k = 0; k < 3; k++) {
        const int32_t v = member(j, object, VECTORS[k]);
        // Only the first vector, the position, is scaled; forward and up become unit directions,
        // and for those a zero vector is refused as well, hence the longer message.
        if (!is_array_of(j, v, 3) || !route_vec(ctx, v, out[k], k == 0))
            return glb_refuse(ctx, "%s: its %s must be 3 numbers within %s%s", what, VECTORS[k],
                              glb_number_text(GLB_ROUTE_LIMIT).text, k ? ", not all 0" : "");
    }
    // Both vectors have unit length by now, so the dot product is the cosine of the angle between
    // them and the tolerance does not depend on how long they were in the file.
    const double d = dot3(g->forward, g->up);
    if (std::fabs(d) > GLB_GATE_PERPENDICULAR)
        return glb_refuse(ctx, "%s: its forward and up are not perpendicular (their dot product is %.3f)", what, d);
    const int32_t width_token = member(j, object, "width"), height_token = member(j, object, "height");
    const double width = number(j, width_token, NAN);
    const double height = number(j, height_token, NAN);
    char shown_value[64];
    // A width that is missing or not a number is NAN, fails both comparisons and so lands in the
    // refusal. A plain "width <= 0 or too large" would let it through.
    if (!(width > 0 && width <= GLB_GATE_SIZE_MAX))
        return glb_refuse(ctx, "%s: its width is %s; it must be a number above 0, at most %s", what,
                          shown(j, width_token, shown_value), glb_number_text(GLB_GATE_SIZE_MAX).text);
    if (!(height > 0 && height <= GLB_GATE_SIZE_MAX))
        return glb_refuse(ctx, "%s: its height is %s; it must be a number above 0, at most %s", what,
                          shown(j, height_token, shown_value), glb_number_text(GLB_GATE_SIZE_MAX).text);
    const double s = ctx->unit_scale;
    g->width = (float)(s * width);
    // A gate is made at least twice as high as it is wide. At a scale of 400, a width of 2 and a
    // height of 3 give 800 and 1200; twice the width is 1600, so the height becomes 1600.
    const double top = s * height, least = 2.0 * (double)g->width;
    g->height = (float)(top > least ? top : least);
    const int32_t bottom = member(j, object, "bottom");
    if (bottom >= 0) {
        const double b = number(j, bottom, NAN);
        // The bottom is compared with the height written in the file, not with the one raised
        // above, so both sides are in file units. It may be negative.
        if (!std::isfinite(b) || std::fabs(b) > GLB_GATE_SIZE_MAX || b > height)
            return glb_refuse(ctx, "%s: its bottom is %s; it must be a number from %s to its height", what,
                              shown(j, bottom, shown_value), glb_number_text(-GLB_GATE_SIZE_MAX).text);
        g->bottom = (float)(s * b);
        // The flag tells a bottom given as 0 from a bottom that was left out, since both store 0.
        g->has_bottom = 1;
    }
    return 1;
}

namespace {

// Fills the pick-ups of the track. The array belongs to the track from the moment it is made, so
// the early returns need no clean-up: load_mode frees the record of a refused load. The count is
// set only after the last item has passed.
bool read_items(glb_load_context* ctx, int32_t items) {
    const glb_json& j = ctx->json;
    glb_track& t = ctx->track;
    if (!is_kind(j, items, GLB_JSON_ARRAY) || children(j, items) > (int32_t)GLB_ITEMS_MAX)
        return glb_refuse(ctx, "items must be an array of at most %u pick-ups", GLB_ITEMS_MAX);
    const int32_t n = children(j, items);
    // An empty array is valid and leaves the pointer null and the count 0.
    if (n == 0) return true;
    t.items = (glb_item*)glb_load_realloc(ctx, nullptr, 0, (uint64_t)n * sizeof(glb_item));
    if (!t.items) return glb_refuse(ctx, "no memory for its %d pick-ups", n);
    std::memset(t.items, 0, (size_t)n * sizeof(glb_item));
    int32_t e = first(j, items);
    char v[64];
    for (int32_t i = 0; i < n; i++, e = after(j, items, e)) {
        glb_item& it = t.items[i];
        if (!is_kind(j, e, GLB_JSON_OBJECT)) return glb_refuse(ctx, "item %d is not an object", i);
        const int32_t position = member(j, e, "position");
        if (!is_array_of(j, position, 3) || !route_vec(ctx, position, it.position, 1))
            return glb_refuse(ctx, "item %d: its position must be 3 numbers within %s", i,
                              glb_number_text(GLB_ROUTE_LIMIT).text);
        const int32_t type = member(j, e, "type");
        it.type = 0;
        for (uint32_t k = 1; k < TRACK_ITEM_TYPES; k++)
            if (track_item_names[k] && equal(j, type, track_item_names[k])) it.type = k;
        // Index 0 has no name, so a type still 0 after the loop matched none of them.
        if (it.type == 0)
            return glb_refuse(ctx, "item %d: its type is %s; it must be one of %s", i, shown(j, type, v),
                              glb_item_type_list());
        const int32_t radius_token = member(j, e, "radius");
        const double radius = number(j, radius_token, NAN);
        if (!(radius > 0 && radius <= GLB_ITEM_RADIUS_MAX))
            return glb_refuse(ctx, "item %d: its radius is %s; it must be a number above 0, at most %s", i,
                              shown(j, radius_token, v), glb_number_text(GLB_ITEM_RADIUS_MAX).text);
        const int32_t respawn_token = member(j, e, "respawn");
        // Only an absent respawn takes the default. One that is present but not a number becomes
        // NAN and is refused.
        const double respawn = respawn_token < 0 ? GLB_ITEM_RESPAWN_DEFAULT : number(j, respawn_token, NAN);
        if (!(respawn >= 0 && respawn <= GLB_ITEM_RESPAWN_MAX))
            return glb_refuse(ctx, "item %d: its respawn is %s; it must be a number of seconds from 0 to %s", i,
                              shown(j, respawn_token, v), glb_number_text(GLB_ITEM_RESPAWN_MAX).text);
        it.radius = (float)(ctx->unit_scale * radius);
        // Seconds in the file, whole milliseconds in the record: 1.5 becomes 1500.
        it.respawn = (uint32_t)std::llround(respawn * 1000.0); // halves away from zero
        it.active = 1;
        it.mesh = 0;
    }
    t.item_count = (uint32_t)n;
    return true;
}

// Reads the path as scaled positions, in array order. As with the items, the track owns the array
// at once and the count is set last. The cap on the number of points holds in the geometry mode
// alone; the external mode has none here.
bool read_path(glb_load_context* ctx, int32_t path) {
    const glb_json& j = ctx->json;
    glb_track& t = ctx->track;
    const int32_t n = children(j, path);
    if (!is_kind(j, path, GLB_JSON_ARRAY) || n < 2)
        return glb_refuse(ctx, "path must be an array of at least 2 points");
    if (ctx->mode == GLB_MODE_GEOMETRY && (uint32_t)n > GLB_PATH_MAX_GEOMETRY)
        return glb_refuse(ctx, "path has %d points; this load reads at most %u", n, GLB_PATH_MAX_GEOMETRY);
    t.path = (float(*)[3])glb_load_realloc(ctx, nullptr, 0, (uint64_t)n * sizeof(float[3]));
    if (!t.path) return glb_refuse(ctx, "no memory for its %d path points", n);
    int32_t e = first(j, path);
    for (int32_t i = 0; i < n; i++, e = after(j, path, e))
        if (!is_array_of(j, e, 3) || !route_vec(ctx, e, t.path[i], 1))
            return glb_refuse(ctx, "path point %d must be 3 numbers within %s", i,
                              glb_number_text(GLB_ROUTE_LIMIT).text);
    t.path_count = (uint32_t)n;
    return true;
}

// Stores the checkpoints first and the finish after them, so the finish is the last gate, at
// gate_count - 1, and the gates array needs room for one more than the largest number of
// checkpoints. A file with a finish and an empty checkpoints array has one gate.
bool read_gates(glb_load_context* ctx, int32_t object) {
    const glb_json& j = ctx->json;
    glb_track& t = ctx->track;
    const int32_t finish = member(j, object, "finishGate");
    if (finish < 0) return true; // without a finish no gate at all, checkpoints included
    const int32_t checkpoints = member(j, object, "checkpoints");
    if (checkpoints < 0)
        return glb_refuse(ctx, "it has a finishGate but no checkpoints (give \"checkpoints\": [] for a finish line "
                               "alone)");
    if (!is_kind(j, checkpoints, GLB_JSON_ARRAY) || children(j, checkpoints) > (int32_t)GLB_CHECKPOINTS_MAX)
        return glb_refuse(ctx, "checkpoints must be an array of at most %u gates", GLB_CHECKPOINTS_MAX);
    int32_t last_order = 0;
    const int32_t n = children(j, checkpoints);
    int32_t e = first(j, checkpoints);
    char what[32];
    for (int32_t i = 0; i < n; i++, e = after(j, checkpoints, e)) {
        // The orders only have to rise; the gates keep their array order.
        const int32_t order = integer(j, member(j, e, "order"), 0);
        // An order that is missing or not a whole number reads as 0 and is refused. Gaps are
        // allowed: 1, 5, 9 passes, while 1, 5, 5 is refused at checkpoint 2, which needs an order
        // above 5.
        if (order < 1 || order <= last_order)
            return glb_refuse(ctx, "checkpoint %d: its order must be a whole number above %d (the orders rise along "
                                   "the array)",
                              i, last_order);
        last_order = order;
        std::snprintf(what, sizeof what, "checkpoint %d", i);
        // The gate is read straight into the next free slot and counted only once it has passed.
        if (!route_gate(ctx, e, &t.gates[t.gate_count], what)) return false;
        t.gate_count++;
    }
    // This has to come after the loop, because its slot is whatever gate_count has reached.
    if (!route_gate(ctx, finish, &t.gates[t.gate_count], "finishGate")) return false;
    t.gate_count++;
    return true;
}

// A track needs its start and forward. A plain export (Blender's or Assimp's without custom
// properties) has no track object at all: the reason says what the file lacks, so that a
// modder knows what to add.
// Where a track object stands in the file when not in the document's own extras: a scene's
// (three.js's GLTFExporter writes a scene's userData there), a node's (an object's custom
// property), or the asset's; "" when nowhere.
void misplaced_track_object(const glb_json& j, char* out, size_t size) {
    // Looks in the asset, then the scenes, then the nodes, and stops at the first hit. The result
    // only shapes a refusal: an object found here is not used as the track's description.
    out[0] = 0;
    if (track_extras(j, member(j, "asset")) >= 0) {
        std::snprintf(out, size, "the asset's extras");
        return;
    }
    for (int32_t i = 0, n = children(j, member(j, "scenes")); i < n; i++)
        if (track_extras(j, arr(j, "scenes", i)) >= 0) {
            std::snprintf(out, size, "scene %d's extras (where three.js's GLTFExporter writes a scene's userData)", i);
            return;
        }
    for (int32_t i = 0, n = children(j, member(j, "nodes")); i < n; i++) {
        const int32_t node = arr(j, "nodes", i);
        if (track_extras(j, node) < 0) continue;
        char name[64];
        std::snprintf(out, size, "node %d %s's extras (an object's custom property)", i,
                      shown(j, member(j, node, "name"), name));
        return;
    }
}

// Always ends in a refusal and returns false. A file without a track object gets here too, because
// load_mode calls read_description even then and the missing start is the first thing noticed;
// that is why the missing object is told apart here.
bool no_start(glb_load_context* ctx, int32_t object, const char* what) {
    if (object < 0) {
        char where[160];
        misplaced_track_object(ctx->json, where, sizeof where);
        if (where[0])
            return glb_refuse(ctx, "it has no track object: extras.skarnel is in %s, but it must be in the glTF "
                                   "document's own extras, beside asset (python3 skarnel_track.py add puts it there)",
                              where);
        return glb_refuse(ctx, "it has no track object (extras.skarnel of the glTF document, with at least start and "
                               "forward)");
    }
    return glb_refuse(ctx, "its track object (extras.skarnel) has no valid %s: 3 numbers within %s%s", what,
                      glb_number_text(GLB_ROUTE_LIMIT).text, std::strcmp(what, "forward") == 0 ? ", not all 0" : "");
}

// The race keys of the track object (modes 1 and 2).
bool read_description(glb_load_context* ctx, int32_t object) {
    const glb_json& j = ctx->json;
    glb_track& t = ctx->track;
    const int32_t start = member(j, object, "start");
    const int32_t forward = member(j, object, "forward");
    if (!is_array_of(j, start, 3) || !route_vec(ctx, start, t.start, 1)) return no_start(ctx, object, "start");
    if (!is_array_of(j, forward, 3) || !route_vec(ctx, forward, t.forward, 0)) return no_start(ctx, object, "forward");
    {
        // The length of forward is tested a second time, on the file's doubles and strictly above
        // the bound. route_vec measured the values rounded to float and accepts the bound itself.
        double len2 = 0;
        int32_t e = first(j, forward);
        for (int i = 0; i < 3; i++, e = after(j, forward, e)) {
            const double v = number(j, e, 0);
            len2 += v * v;
        }
        if (!(len2 > 1e-12)) return no_start(ctx, object, "forward");
    }
    t.has_start = 1;
    const int32_t items = member(j, object, "items");
    if (items >= 0 && !read_items(ctx, items)) return false;
    char v[64];
    const int32_t ai = member(j, object, "aiEnabled");
    if (ai >= 0) {
        // The record keeps the opposite sense, so a cleared record, or a file without the key, has
        // the AI enabled.
        if (is_true(j, ai))
            t.ai_disabled = 0;
        else if (is_false(j, ai))
            t.ai_disabled = 1;
        else
            return glb_refuse(ctx, "aiEnabled is %s; it must be true or false, unquoted", shown(j, ai, v));
    }
    const int32_t laps = member(j, object, "laps");
    t.laps = 1;
    if (laps >= 0) {
        // Read as a double with a NAN default and cast only after the check, so that a fraction or
        // a value that is not a number can be refused instead of being cut to a whole one.
        const double n = number(j, laps, NAN);
        if (!laps_valid(n))
            return glb_refuse(ctx, "laps is %s; it must be a whole number from 1 to %u", shown(j, laps, v),
                              GLB_LAPS_MAX);
        t.laps = (uint32_t)n;
    }
    const int32_t path = member(j, object, "path");
    if (path >= 0 && !read_path(ctx, path)) return false;
    return read_gates(ctx, object);
}

// The sun's direction from a node's local transform: the light shines along its -Z axis.
bool sun_direction(glb_load_context* ctx, int32_t node_token, float out[3]) {
    float m[16];
    if (!transform(ctx, node_token, m)) return false;
    // These three elements are the node's Z axis. Its length carries the node's scale, so it is
    // divided out below; a scale near 0 would leave no direction at all.
    const double zx = m[8], zy = m[9], zz = m[10];
    const double len = std::sqrt(zx * zx + zy * zy + zz * zz);
    if (!(len > 1e-4)) return false;
    double d[3] = {-zx / len, zz / len, -zy / len};
    if (d[2] < 0.15) d[2] = 0.5; // a sun low or below the horizon still lights from above
    // Replacing the third component changes the length, so the vector is normalised again before
    // it is stored.
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++) out[i] = (float)(d[i] / dl);
    return true;
}

// Works from the general to the specific: built-in values, then the track object's colours, then
// the first usable light or, failing that, a node named like one, and last a clear colour if none
// was given. Nothing here refuses a file; unusable values are passed over. It must run after
// skybox, because the last step reads skybox_found.
void lighting(glb_load_context* ctx, int32_t object) {
    const glb_json& j = ctx->json;
    glb_track& t = ctx->track;
    float* sun_dir = &t.lighting.values[GLB_LIGHT_SUN_DIRECTION];
    float* sun_colour = &t.lighting.values[GLB_LIGHT_SUN_COLOUR];
    float* ambient = &t.lighting.values[GLB_LIGHT_AMBIENT];
    t.lighting.own_light = 0;
    // The built-in direction is used as it stands and is already close to unit length: its squares
    // add up to 0.9974.
    const float d0[3] = {0.35f, 0.45f, 0.82f}, c0[3] = {1.0f, 0.98f, 0.92f}, a0[3] = {0.42f, 0.45f, 0.5f};
    for (int i = 0; i < 3; i++) {
        sun_dir[i] = d0[i];
        sun_colour[i] = c0[i];
        ambient[i] = a0[i];
    }
    const int32_t amb = member(j, object, "ambient");
    if (is_array_of(j, amb, 3)) {
        int32_t e = first(j, amb);
        for (int i = 0; i < 3; i++, e = after(j, amb, e)) {
            const double v = number(j, e, NAN);
            // A component that is not a number keeps its default while the others are taken.
            if (std::isfinite(v)) ambient[i] = (float)v;
        }
    }
    int32_t clear = member(j, object, "clearColor");
    // The next key is tried only when the one before is absent. A clearColor that is present but
    // not an array of 3 does not fall back to background; the colour is then derived at the end.
    if (clear < 0) clear = member(j, object, "background");
    if (clear < 0) clear = member(j, object, "skyColor");
    if (clear >= 0 && is_array_of(j, clear, 3)) {
        int32_t e = first(j, clear);
        for (int i = 0; i < 3; i++, e = after(j, clear, e)) {
            double v = number(j, e, 0);
            // Each component is judged by itself: 0.5 counts as a fraction and becomes 127.5, 1
            // becomes 255, and 128 stays as it is. The result is held within 0 to 255.
            if (v <= 1) v *= 255;
            t.clear_colour[i] = (float)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        t.clear_colour_set = 1;
    }

    const int32_t nodes = member(j, "nodes");
    const int32_t lights =
        member(j, member(j, member(j, "extensions"), "KHR_lights_punctual"), "lights");
    const int32_t light_count = is_kind(j, lights, GLB_JSON_ARRAY) ? children(j, lights) : 0;
    if (light_count > 0) {
        for (int32_t e = first(j, nodes); e >= 0; e = after(j, nodes, e)) {
            const int32_t index = integer(
                j, member(j, member(j, member(j, e, "extensions"), "KHR_lights_punctual"), "light"), -1);
            // Passes over nodes without a light, which read as -1, and references outside the
            // lights array.
            if (index < 0 || index >= light_count) continue;
            float dir[3];
            if (!sun_direction(ctx, e, dir)) continue;
            const int32_t light = item(j, lights, index);
            float colour[3] = {1.0f, 0.98f, 0.92f};
            const int32_t given = member(j, light, "color");
            if (is_array_of(j, given, 3)) {
                int32_t c = first(j, given);
                for (int i = 0; i < 3; i++, c = after(j, given, c)) colour[i] = (float)number(j, c, 1.0);
            }
            double intensity = number(j, member(j, light, "intensity"), 1.0);
            // Large intensities are squeezed by a logarithm, then everything is held between 0.2
            // and 3. An intensity of 1000 gives log10(100) * 0.5 + 1 = 2, and 100000 gives 3.
            if (intensity > 10) intensity = track_log10(intensity * 0.1) * 0.5 + 1.0;
            intensity = intensity < 0.2 ? 0.2 : intensity > 3 ? 3 : intensity;
            for (int i = 0; i < 3; i++) {
                sun_dir[i] = dir[i];
                sun_colour[i] = (float)(colour[i] * intensity);
            }
            // The ambient light follows the colour of the light but not its intensity, and
            // replaces both the default and an ambient of the track object.
            ambient[0] = 0.4f * colour[0];
            ambient[1] = 0.42f * colour[1];
            ambient[2] = 0.48f * colour[2];
            t.lighting.own_light = 1;
            uint32_t n = 0;
            const char* type = text(j, member(j, light, "type"), &n);
            char shown[64];
            log_text(type ? type : "punctual", type ? n : 8, shown);
            std::fprintf(stderr,
                         "track-light: loaded Blender light '%s' dir=(%.2f,%.2f,%.2f) "
                         "color=(%.2f,%.2f,%.2f)\n",
                         shown, sun_dir[0], sun_dir[1], sun_dir[2], sun_colour[0], sun_colour[1],
                         sun_colour[2]);
            // The first light with a usable direction is the only one used.
            break;
        }
    }
    // Without a usable light of the extension, a node's name decides. Only the direction is taken
    // from it; the sun colour and the ambient stay as they were set above.
    if (!t.lighting.own_light) {
        for (int32_t e = first(j, nodes); e >= 0; e = after(j, nodes, e)) {
            uint32_t n = 0;
            const char* name = text(j, member(j, e, "name"), &n);
            // At most 63 bytes, so that the lower-case copy and its closing zero fit in 64.
            if (!name || n < 1 || n > 63) continue;
            char lower[64];
            for (uint32_t i = 0; i < n; i++)
                lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] - 'A' + 'a') : name[i];
            lower[n] = 0;
            // A name with a zero byte inside is skipped, because strstr would search only the part
            // before it.
            if (std::strlen(lower) != n) continue;
            // The words may stand anywhere in the name, so "Headlight_L" matches as well.
            if (!std::strstr(lower, "sun") && !std::strstr(lower, "light") && !std::strstr(lower, "luz"))
                continue;
            float dir[3];
            if (!sun_direction(ctx, e, dir)) continue;
            for (int i = 0; i < 3; i++) sun_dir[i] = dir[i];
            t.lighting.own_light = 1;
            char shown[64];
            log_text(lower, n, shown);
            std::fprintf(stderr, "track-light: node '%s' provides sun dir=(%.2f,%.2f,%.2f)\n", shown,
                         sun_dir[0], sun_dir[1], sun_dir[2]);
            break;
        }
    }
    if (!t.clear_colour_set) {
        for (int i = 0; i < 3; i++) {
            // Behind a skybox the clear colour is black. Without one it is 35% of the ambient
            // light: the default red of 0.42 gives 0.35 * 0.42 * 255, about 37.5. The flag
            // clear_colour_set stays 0, so a derived colour can still be told from a given one.
            double v = t.skybox_found ? 0.0 : 0.35 * (double)ambient[i] * 255.0;
            t.clear_colour[i] = (float)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

// Takes the bounding box of the triangles marked as skybox: its centre is the sky's centre, and
// half its longest side the radius. A box of 400 by 200 by 100 gives a radius of 200. It needs the
// finished triangle list of read_scene, and leaves the record alone when no triangle is marked.
void skybox(glb_track& t) {
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    bool found = false;
    for (uint32_t i = 0; i < t.triangle_count; i++) {
        const glb_triangle& tri = t.triangles[i];
        if (!tri.skybox) continue;
        found = true;
        for (const glb_corner& c : tri.c) {
            const double p[3] = {c.x, c.y, c.z};
            for (int a = 0; a < 3; a++) {
                if (p[a] < lo[a]) lo[a] = p[a];
                if (p[a] > hi[a]) hi[a] = p[a];
            }
        }
    }
    if (!found) return;
    double extent = 0;
    for (int a = 0; a < 3; a++)
        if (hi[a] - lo[a] > extent) extent = hi[a] - lo[a];
    t.skybox_found = 1;
    t.skybox_x = (float)((lo[0] + hi[0]) * 0.5);
    t.skybox_y = (float)((lo[1] + hi[1]) * 0.5);
    t.skybox_z = (float)((lo[2] + hi[2]) * 0.5);
    t.skybox_radius = (float)(extent * 0.5);
    std::fprintf(stderr, "glb_track: detected custom 3D skybox center=(%.1f,%.1f,%.1f) radius=%.1f\n",
                 t.skybox_x, t.skybox_y, t.skybox_z, t.skybox_radius);
}

// Trims the triangle array, then makes the tree and the per-triangle arrays. It must run on a
// track with at least one triangle, which load_mode has checked, and after the last triangle is
// added. Whatever it has allocated when it fails belongs to the track and is freed with it.
bool build_tree(glb_load_context* ctx) {
    glb_track& t = ctx->track;
    const uint64_t n = t.triangle_count;
    // The triangle array gives back the room it did not use.
    if (ctx->triangle_capacity > n) {
        auto* fit = (glb_triangle*)glb_load_realloc(ctx, t.triangles, ctx->triangle_capacity * sizeof(glb_triangle),
                                                    n * sizeof(glb_triangle));
        // A failed shrink is no error: the old, larger block is still valid and stays in use, with
        // its capacity unchanged.
        if (fit) {
            t.triangles = fit;
            ctx->triangle_capacity = n;
        }
    }
    const uint64_t nodes = spatial_nodes(n);
    t.tree_nodes = (glb_tree_node*)glb_load_realloc(ctx, nullptr, 0, nodes * sizeof(glb_tree_node));
    t.triangle_order = (uint32_t*)glb_load_realloc(ctx, nullptr, 0, n * sizeof(uint32_t));
    t.selection_bytes = (uint8_t*)glb_load_realloc(ctx, nullptr, 0, n);
    // One bit for each triangle, rounded up to whole words: 32 triangles take 1 word, 33 take 2.
    const uint64_t words = (n + 31) / 32;
    t.selection_bits = (uint32_t*)glb_load_realloc(ctx, nullptr, 0, words * sizeof(uint32_t));
    if (!t.tree_nodes || !t.triangle_order || !t.selection_bytes || !t.selection_bits) return false;
    // The order starts as 0 to n - 1, so each triangle stands in it exactly once when the tree is
    // built over it.
    for (uint64_t i = 0; i < n; i++) t.triangle_order[i] = (uint32_t)i;
    std::memset(t.selection_bytes, 0, (size_t)n);
    std::memset(t.selection_bits, 0, (size_t)(words * sizeof(uint32_t)));
    t.tree_node_count = 0;
    spatial_node(&t, 0, (uint32_t)n);
    // The node array was sized in advance by spatial_nodes, so a tree with any other number of
    // nodes fails the load.
    return t.tree_node_count == nodes;
}

// Frees the loader's working memory only. The track is left alone, because by now it goes either
// to the caller or to glb_track_free. load_mode calls this once, for good and refused loads alike.
void release(glb_load_context* ctx) {
    std::free(ctx->node_table);
    std::free(ctx->visited);
    ctx->node_table = nullptr;
    ctx->visited = nullptr;
    glb_json_close(&ctx->json);
}

// The road the cars drive on: a scene whose road triangles all have no area (or that has no
// road at all) would let every car fall through it.
bool has_road(glb_load_context* ctx) {
    const glb_track& t = ctx->track;
    uint32_t road = 0;
    for (uint32_t i = 0; i < t.triangle_count; i++) {
        const glb_triangle& tri = t.triangles[i];
        if (!(tri.collision & GLB_COLLISION_ROAD)) continue;
        road++;
        // One usable triangle is enough, so the search ends here. The count therefore covers the
        // whole track only in the refusals below, where it is printed.
        if (track_triangle_hittable(&tri)) return true;
    }
    if (road == 0)
        return glb_refuse(ctx, "none of its %u triangles is road: all are tagged barrier or collision false, or are "
                               "sky (untagged triangles are road)",
                          t.triangle_count);
    return glb_refuse(ctx, "its %u road triangles all have zero area, so the cars would fall through the road", road);
}

// The scene's triangles, from the root nodes of the document's scene.
bool read_scene(glb_load_context* ctx) {
    const glb_json& j = ctx->json;
    if (ctx->mode == GLB_MODE_EXTERNAL) {
        const int32_t nodes = member(j, "nodes");
        if (!is_kind(j, nodes, GLB_JSON_ARRAY)) return glb_refuse(ctx, "it has no nodes array");
        const int32_t n = children(j, nodes);
        // At least one element is asked for, so that a null pointer means a lack of memory and not
        // an empty nodes array.
        ctx->node_table = (int32_t*)std::malloc((size_t)(n ? n : 1) * sizeof(int32_t));
        ctx->visited = (uint8_t*)std::calloc((size_t)(n ? n : 1), 1);
        if (!ctx->node_table || !ctx->visited) return glb_refuse(ctx, "no memory for its %d nodes", n);
        // These blocks come from malloc and calloc directly, so they are noted by hand: 5 bytes a
        // node, or 5000 for 1000 nodes.
        glb_alloc_note(&ctx->stats, 0, (uint64_t)n * (sizeof(int32_t) + 1));
        int32_t e = first(j, nodes);
        for (int32_t i = 0; i < n; i++, e = after(j, nodes, e)) ctx->node_table[i] = e;
        ctx->node_count = n;
        ctx->node_limit = n;
        // The JSON reader gets the table of node tokens before the walk starts. It only borrows
        // it: the context stays the owner.
        ctx->json.node_table = ctx->node_table;
        ctx->json.node_count = n;
    } else {
        ctx->visited = (uint8_t*)std::calloc(GLB_NODES_FIXED, 1);
        ctx->node_limit = GLB_NODES_FIXED;
        if (!ctx->visited) return glb_refuse(ctx, "no memory for its nodes");
    }
    // A document that names no scene uses scene 0.
    const int32_t index = integer(j, member(j, "scene"), 0);
    const int32_t scene = arr(j, "scenes", index);
    const int32_t roots = member(j, scene, "nodes");
    if (scene < 0) return glb_refuse(ctx, "its scene %d is not in the document's scenes", index);
    if (roots < 0) return glb_refuse(ctx, "its scene %d has no nodes", index);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t n = children(j, roots);
    int32_t e = first(j, roots);
    for (int32_t i = 0; i < n; i++, e = after(j, roots, e))
        if (!node(ctx, integer(j, e, -1), identity, 0)) return false;
    return true;
}

// Which extensions a file lists in extensionsRequired or extensionsUsed that change its
// geometry or pictures: one that the reader cannot do without refuses the file, named;
// another only says, once the file is read, what is left out. A listed extension that is not
// here and not read (lights, unlit and emissive strength are read) changes neither: mode 2
// ignores it. KHR_mesh_quantization is not here: its unsigned data is read (bytes and shorts,
// normalized or not, under the node's transform), and an accessor of data that is not read
// (signed integers) refuses the file, named, whether the extension is required or only used.
int unread_extensions(glb_load_context* ctx) {
    const glb_json& j = ctx->json;
    // The required list comes first, because glTF has a required extension listed as used too; the
    // refusal then says "requires" and not "uses".
    for (int pass = 0; pass < 2; pass++) {
        const bool required = pass == 0;
        const int32_t names = member(j, required ? "extensionsRequired" : "extensionsUsed");
        for (int32_t e = first(j, names); e >= 0; e = after(j, names, e)) {
            uint32_t n = 0;
            const char* name = text(j, e, &n);
            const glb_unread_extension* x = name ? glb_unread_extension_named(name, n) : nullptr;
            if (!x) continue;
            // Draco data refuses the file where an accessor holds none of its own, named.
            const bool by_data = !required && std::strcmp(x->name, "KHR_draco_mesh_compression") == 0;
            if (by_data) continue;
            if (required || x->kind == GLB_UNREAD_REFUSED)
                return glb_refuse(ctx, "it %s the extension %s (%s), which is not read: %s",
                                  required ? "requires" : "uses", x->name, x->what, x->avoid);
            // The bit is the extension's index in the table. Entries of the refused kind do not
            // get this far, which matters because they have no left_out text for
            // glb_track_tell_loaded to print.
            ctx->unread_used |= 1u << (x - GLB_UNREAD_EXTENSIONS);
        }
    }
    return 1;
}

// All the public loads run through here. The track is built in the context and handed over only
// when every step has passed, so after a refusal *out is all zero. The old contents of *out are
// overwritten and not freed, so the caller must free an earlier track first. Once ok is false the
// later steps are skipped, but the clean-up still runs.
int load_mode(const char* path, glb_track* out, int mode) {
    // Cleared before the arguments are checked, so that the results of an earlier load are not
    // taken for those of this one.
    glb_track_last_refusal[0] = 0;
    glb_track_last_left_out = 0;
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!path) return 0;
    glb_track_last_peak_bytes = 0;
    // A file that cannot be opened (missing, a folder) is not refused: there is no file.
    std::FILE* f = platform_files_open(path);
    if (!f) return 0;

    glb_load_context ctx;
    // The clean-up relies on this: pointers that were not set are null and can be freed, and an
    // empty why means that no reason was given.
    std::memset(&ctx, 0, sizeof ctx);
    ctx.path = path;
    ctx.mode = mode;
    int64_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = (int64_t)ftello(f);
    const uint64_t limit = mode == GLB_MODE_GAME       ? GLB_FILE_MAX_GAME
                           : mode == GLB_MODE_GEOMETRY ? GLB_FILE_MAX_GEOMETRY
                                                       : GLB_FILE_MAX;
    uint8_t* file = nullptr;
    size_t got = 0;
    // The size is checked against the mode's limits before any memory is asked for. Every branch
    // that refuses leaves file null, and that is how ok learns of it below.
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0)
        glb_refuse(&ctx, "its size cannot be read");
    else if (size < (int64_t)GLB_FILE_MIN)
        glb_refuse(&ctx, "it has %lld bytes, too few for a GLB file (28 at least)", (long long)size);
    else if ((uint64_t)size > limit)
        glb_refuse(&ctx, "it has %lld bytes, more than the %llu this load reads", (long long)size,
                   (unsigned long long)limit);
    else if (!(file = (uint8_t*)std::malloc((size_t)size + 1)))
        glb_refuse(&ctx, "no memory to read its %lld bytes", (long long)size);
    else
        got = std::fread(file, 1, (size_t)size, f);
    std::fclose(f);
    bool ok = file != nullptr;
    // A file that became shorter or failed while being read is refused; the rest of the buffer
    // would be uninitialised.
    if (ok && got != (size_t)size)
        ok = glb_refuse(&ctx, "only %zu of its %lld bytes could be read", got, (long long)size);
    // Uses the extra byte that was allocated, so the data ends in a zero.
    if (ok) file[size] = 0;

    ctx.colour_scale = 1.0f;
    ctx.unit_scale = mode == GLB_MODE_EXTERNAL ? GLB_UNIT_SCALE_EXTERNAL : GLB_UNIT_SCALE_FIXED;
    if (mode == GLB_MODE_EXTERNAL) {
        // The external mode allows as many triangles as the file has bytes, but no fewer than the
        // floor and no more than the cap. A small file thus cannot unfold into the largest number
        // of triangles.
        const uint64_t by_size = (uint64_t)size > GLB_TRIANGLES_EXTERNAL_FLOOR ? (uint64_t)size
                                                                               : GLB_TRIANGLES_EXTERNAL_FLOOR;
        ctx.triangle_budget = by_size < GLB_TRIANGLES_EXTERNAL ? by_size : GLB_TRIANGLES_EXTERNAL;
    } else {
        ctx.triangle_budget = mode == GLB_MODE_GEOMETRY ? GLB_TRIANGLES_GEOMETRY : GLB_TRIANGLES_GAME;
    }
    ctx.json.stats = &ctx.stats;
    if (ok && !glb_json_open(&ctx.json, mode == GLB_MODE_EXTERNAL)) ok = glb_refuse(&ctx, "no memory for its JSON");
    // The container step finds the JSON for the parser, so it has to succeed first. The reason is
    // passed through "%s" because it may contain a percent sign.
    if (ok && !(glb_container(file, (uint64_t)size, &ctx.json) && glb_json_parse(&ctx.json)))
        ok = glb_refuse(&ctx, "%s", ctx.json.why);
    int32_t object = -1;
    if (ok) {
        const glb_json& j = ctx.json;
        char v[64];
        if (!equal(j, member(j, member(j, "asset"), "version"), "2.0"))
            ok = glb_refuse(&ctx, "its asset.version is %s; a glTF 2.0 file has \"2.0\"",
                            shown(j, member(j, member(j, "asset"), "version"), v));
        else if (member(j, "animations") >= 0)
            ok = glb_refuse(&ctx, "it has animations, which a track cannot have");
        if (ok && mode == GLB_MODE_EXTERNAL) ok = unread_extensions(&ctx);
        // The other modes know a fixed, short list: a required extension outside it refuses the
        // file, while one that is merely used is not looked at.
        if (mode != GLB_MODE_EXTERNAL) {
            const int32_t required = member(j, "extensionsRequired");
            for (int32_t e = first(j, required); ok && e >= 0; e = after(j, required, e))
                if (!equal(j, e, "KHR_materials_unlit") &&
                    !(mode == GLB_MODE_GEOMETRY && equal(j, e, "KHR_materials_specular")))
                    ok = glb_refuse(&ctx, "it requires the extension %s, which is not read", shown(j, e, v));
        }
        // Token 0 is the document itself, so only its own extras count as the track's description.
        object = track_extras(j, 0);
        ctx.colour_scale = (float)number(j, member(j, object, "colorScale"), 1.0);
        if (ok && mode == GLB_MODE_EXTERNAL) {
            // The unit scale has to be settled before read_description and read_scene, because
            // positions are multiplied by it as they are read. The other modes keep their fixed
            // scale and ignore the key.
            const int32_t unit = member(j, object, "unitScale");
            if (unit >= 0) {
                const double s = number(j, unit, NAN);
                if (s >= GLB_UNIT_SCALE_MIN && s <= GLB_UNIT_SCALE_MAX)
                    ctx.unit_scale = (float)s;
                else
                    ok = glb_refuse(&ctx, "its unitScale is %s; it must be a number from 10 to 4000 (400 when absent)",
                                    shown(j, unit, v));
            }
        }
        // The game mode reads no description, so its start, items, path and gates stay empty.
        if (ok && mode != GLB_MODE_GAME) ok = read_description(&ctx, object);
    }
    if (ok) ok = read_scene(&ctx);
    if (ok) {
        // skybox comes before lighting, which picks black as the clear colour when a sky was
        // found.
        skybox(ctx.track);
        lighting(&ctx, object);
        if (ctx.track.triangle_count == 0)
            ok = glb_refuse(&ctx, "its scene has no triangles");
        else if (mode != GLB_MODE_GAME)
            ok = has_road(&ctx);
        // Last, because the tree indexes the final triangle list, and only for a track that has
        // passed the checks and has triangles.
        if (ok && !build_tree(&ctx)) ok = glb_refuse(&ctx, "no memory for the spatial tree of its triangles");
    }
    glb_track_last_peak_bytes = ctx.stats.peak;
    // The reason survives this, because glb_refuse has written it into the context's own buffer
    // and not into the JSON reader's.
    release(&ctx);
    std::free(file);
    if (!ok) {
        glb_track_free(&ctx.track);
        // A step that returned false without a reason still gets a text, so that the refusal is
        // not empty.
        if (!ctx.why[0]) std::snprintf(ctx.why, sizeof ctx.why, "%s", "it cannot be read");
        std::snprintf(glb_track_last_refusal, sizeof glb_track_last_refusal, "%s", ctx.why);
        std::fprintf(stderr, "%s: rejected %s: %s; original terrain retained\n", TAG, path, ctx.why);
        return 0;
    }
    *out = ctx.track;
    // The arrays now belong to the caller. Clearing the context's copy leaves a single owner for
    // each of them.
    std::memset(&ctx.track, 0, sizeof ctx.track);
    glb_track_last_left_out = ctx.unread_used;
    return 1;
}

} // namespace

// One bit for each entry of GLB_UNREAD_EXTENSIONS that the loaded file uses and that was left out.
// It is set only by a load that succeeds and is 0 after any other.
uint32_t glb_track_last_left_out = 0;

// Reports the latest load: the list of things left out comes from glb_track_last_left_out and not
// from the track, so this has to be called before another load starts. Without a track it prints a
// count of 0 and stops.
void glb_track_tell_loaded(const char* path, const glb_track* track) {
    for (int i = 0; i < GLB_UNREAD_EXTENSION_COUNT; i++) {
        const glb_unread_extension& x = GLB_UNREAD_EXTENSIONS[i];
        if (!(glb_track_last_left_out & (1u << i))) continue;
        std::fprintf(stderr, "%s: %s: %s is not read: %s; %s\n", TAG, path, x.name, x.left_out, x.avoid);
    }
    std::fprintf(stderr, "%s: loaded %s: %u triangles\n", TAG, path, track ? track->triangle_count : 0u);
    if (!track) return;
    // What the cars meet, once a load: an exporter that writes no collision tags (OBJ, FBX,
    // Assimp, gltfpack) leaves every wall road, which shows here as no barrier at all.
    uint32_t road = 0, barrier = 0;
    for (uint32_t i = 0; i < track->triangle_count; i++) {
        const uint32_t c = track->triangles[i].collision;
        // The scenery figure is what remains after both counts, which needs a triangle to carry at
        // most one of the two bits. Of 1000 triangles, 700 road and 200 barrier leave 100.
        road += (c & GLB_COLLISION_ROAD) != 0;
        barrier += (c & GLB_COLLISION_BARRIER) != 0;
    }
    std::fprintf(stderr, "%s: %s: %u road triangles, %u barrier, %u scenery or sky%s\n", TAG, path, road, barrier,
                 track->triangle_count - road - barrier,
                 barrier ? ""
                         : "; no wall: untagged triangles are road, so tag the walls \"barrier\" "
                           "(extras.skarnel.collision, or skarnel_track.py add --barrier NAME)");
}

// An entry's position is its bit in unread_used and glb_track_last_left_out. An entry that is not
// refused needs a left_out text, because glb_track_tell_loaded prints it. The refused ones have
// null there and never get a bit.
const glb_unread_extension GLB_UNREAD_EXTENSIONS[] = {
    {"EXT_meshopt_compression", "meshopt-compressed geometry",
     "write it without compression (gltf-transform optimize --compress false)", GLB_UNREAD_REFUSED, nullptr},
    {"KHR_draco_mesh_compression", "Draco-compressed geometry",
     "export without compression (Blender: untick Compression; gltf-transform optimize --compress false)",
     GLB_UNREAD_REFUSED, nullptr},
    {"EXT_texture_webp", "WebP pictures", "keep the pictures PNG: no gltf-transform webp, --texture-compress false",
     GLB_UNREAD_PICTURES, "its textures are drawn from their PNG pictures where they have one"},
    {"EXT_texture_avif", "AVIF pictures", "keep the pictures PNG: no gltf-transform avif, --texture-compress false",
     GLB_UNREAD_PICTURES, "its textures are drawn from their PNG pictures where they have one"},
    {"KHR_texture_basisu", "KTX2 pictures", "keep the pictures PNG: no gltf-transform etc1s or uastc",
     GLB_UNREAD_PICTURES, "its textures are drawn from their PNG pictures where they have one"},
    {"KHR_texture_transform", "texture offsets, rotations and scales",
     "put the scale into the UVs (Blender: no Mapping node on the texture coordinates)", GLB_UNREAD_OTHER,
     "its textures are drawn without their offsets, rotations and scales"},
    {"KHR_materials_pbrSpecularGlossiness", "specular-glossiness colours",
     "export metallic-roughness materials", GLB_UNREAD_OTHER,
     "its materials are drawn with their metallic-roughness base colours"},
};
// Taken from the table itself, so a new entry is counted without a change here.
const int GLB_UNREAD_EXTENSION_COUNT = (int)(sizeof GLB_UNREAD_EXTENSIONS / sizeof GLB_UNREAD_EXTENSIONS[0]);
static_assert(sizeof GLB_UNREAD_EXTENSIONS / sizeof GLB_UNREAD_EXTENSIONS[0] <= 32, "a bit of unread_used each");

const glb_unread_extension* glb_unread_extension_named(const char* name, uint32_t length) {
    // The name comes with a length and need not end in a zero. Comparing the lengths first keeps
    // memcmp within both texts and stops a mere prefix from matching. Case matters.
    for (const glb_unread_extension& x : GLB_UNREAD_EXTENSIONS)
        if (std::strlen(x.name) == length && std::memcmp(x.name, name, length) == 0) return &x;
    return nullptr;
}

namespace {
// Tells only of loads that succeeded; load_mode has already printed the reason for a refused one.
int load_and_tell(const char* path, glb_track* track, int mode) {
    if (!load_mode(path, track, mode)) return 0;
    glb_track_tell_loaded(path, track);
    return 1;
}
} // namespace

// The same load as the next function without the report on success, for a caller that wants to
// call glb_track_tell_loaded itself. A refusal is still printed.
int glb_track_read_external(const char* path, glb_track* track) { return load_mode(path, track, GLB_MODE_EXTERNAL); }
int glb_track_load_external(const char* path, glb_track* track) {
    return load_and_tell(path, track, GLB_MODE_EXTERNAL);
}
// The game mode skips the track description and the road check, so a scene without any road loads
// here.
int glb_track_load(const char* path, glb_track* track) { return load_and_tell(path, track, GLB_MODE_GAME); }
// The geometry mode reads the description and needs road, like the external mode, but with the
// fixed unit scale, its own limits on file size and triangles, and a cap on path points.
int glb_track_load_geometry(const char* path, glb_track* track) {
    return load_and_tell(path, track, GLB_MODE_GEOMETRY);
}
