// The scene of a custom-track file as the flat triangle list of its glb_track: the node
// hierarchy with its transforms, every triangle primitive of every mesh, the corners in track
// space, and each triangle's material data, texture (through the on-disk cache), collision
// kind and sky/backdrop flag. Everything runs inside one load and fails it on the first error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/mesh.h"
#include "runtime/platform/files.h"
#include "runtime/platform/hash.h"
#include "runtime/platform/paths.h"
#include "runtime/tracks/glb_track.h"

using namespace glb;

// Pictures already handed to the renderer, filled in order from entry 0, so the first
// glb_texture_cached entries are the valid ones. texture_of searches them by both hashes and the
// length before it writes a file, which lets primitives and loads that use the same picture share
// one slot. The table keeps its entries until glb_texture_cache_forget empties it.
glb_texture_entry glb_texture_cache[GLB_TEXTURE_CACHE_MAX];
int32_t glb_texture_cached = 0;

// Empties the table and nothing else: no slot is given back here and the files under
// resources/cache stay. The next use of a picture therefore goes through texture_of's file write
// and upload again.
void glb_texture_cache_forget(void) {
    std::memset(glb_texture_cache, 0, sizeof glb_texture_cache);
    glb_texture_cached = 0;
}

// FNV-1a: each byte is xored in before the multiplication, and the product wraps at 32 bits. The
// result is part of the cache file's name, so a change of the order or the constants would give
// the same picture another file. Empty input returns the starting value.
uint32_t glb_fnv32(const uint8_t* data, uint64_t n) {
    uint32_t h = 0x811C9DC5u;
    for (uint64_t i = 0; i < n; i++) h = (h ^ data[i]) * 16777619u;
    return h;
}

uint64_t glb_fnv64(const uint8_t* data, uint64_t n) { return platform_hash(PLATFORM_HASH_BASIS, data, (size_t)n); }

// Both hashes and the length go into the name, the same three values that texture_of compares. A
// hash of 0x1a2b and a length of 512 give a name that begins 00001a2b_512_. The longest result is
// 56 characters and the NUL, which fits the 96 bytes that texture_of passes.
void glb_texture_cache_path(char* out, uint64_t size, uint32_t hash, uint32_t length, uint64_t hash64) {
    std::snprintf(out, (size_t)size, "resources/cache/%08x_%u_%016llx.png", hash, length,
                  (unsigned long long)hash64);
}

// Two chained lookups: a missing object, extras or skarnel member gives -1, which the next lookup
// accepts, so callers can ask for a tag below it without testing each level.
int32_t glb::track_extras(const glb_json& j, int32_t object) {
    return member(j, member(j, object, "extras"), "skarnel");
}

// NaN fails the first comparison, so number() with a NAN default can be passed straight in. 3 is
// accepted; 0 and 2.5 are not.
bool glb::laps_valid(double n) { return n >= 1 && n <= GLB_LAPS_MAX && n == std::floor(n); }

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A longer name is not shortened but counts as no backdrop at all; the buffer in named_backdrop is
// one byte larger for the NUL.
constexpr uint32_t NAME_MAX_BACKDROP = 249;
// Here a longer name is cut to this many bytes and still searched, so a word that begins past the
// cut is not found.
constexpr uint32_t IMAGE_NAME_MAX = 127;

// Walks an object's keys: the first key (after -1) and the key after one, or -1.
int32_t next_key(const glb_json& j, int32_t object, int32_t key) {
    // The test for fewer than two children keeps an empty object from answering object + 1, which
    // would be a token outside it.
    if (object < 0 || object >= j.count || j.tokens[object].kind != GLB_JSON_OBJECT || j.tokens[object].children < 2)
        return -1;
    // Keys and values alternate. For an object at token 10 holding a: 1 and b: 2 the tokens are 11
    // to 14 and its next is 15: -1 gives 11; from 11 the value is 12 and the next key 13; from 13
    // the step reaches 15, which is the object's end, so the walk answers -1.
    if (key < 0) return object + 1;
    const int32_t value = j.tokens[key].next;
    const int32_t next = value >= 0 && value < j.count ? j.tokens[value].next : -1;
    return next > object && next < j.tokens[object].next ? next : -1;
}

// The value of a token that must convert exactly to a finite number whose float is finite.
bool finite_float(const glb_json& j, int32_t t, float* out) {
    // The NAN default folds an absent token, a token of another kind and an infinite value into
    // one failure.
    const double v = number(j, t, NAN);
    if (!std::isfinite(v)) return false;
    const float f = (float)v;
    // A second test is needed after the narrowing: 1e300 is finite as a double but becomes
    // infinite as a float. On failure *out keeps its old value.
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

// a x b for column-major 4 x 4 matrices, each element summed in double in a fixed order.
void multiply(const float a[16], const float b[16], float out[16]) {
    // The product is built in a local array and copied at the end, so out may be the same array as
    // a or b.
    float r[16];
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            double s = 0;
            // Element (row, col) sits at col * 4 + row, so this runs along a row of a and down a
            // column of b. Applied to a column vector, the product does b first and a second; node
            // relies on that with parent as a and local as b.
            for (int k = 0; k < 4; k++) s += (double)a[k * 4 + row] * (double)b[col * 4 + k];
            r[col * 4 + row] = (float)s;
        }
    std::memcpy(out, r, sizeof r);
}

// The determinant of the upper 3 x 3; the translation in m[12..14] plays no part. read_primitive
// uses its sign alone: a scale of (-1, 1, 1) gives -1, a mirror, while (-1, -1, 1) gives 1, a half
// turn that keeps the winding.
double determinant3(const float m[16]) {
    const double a = m[0], b = m[4], c = m[8];
    const double d = m[1], e = m[5], f = m[9];
    const double g = m[2], h = m[6], i = m[10];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The caller's buffer must hold n + 1 bytes. Only ASCII letters change, independent of the locale,
// so the bytes of multi-byte UTF-8 characters pass through as they are.
void lower_name(const char* s, uint32_t n, char* out) {
    for (uint32_t i = 0; i < n; i++) {
        const char c = s[i];
        out[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    out[n] = 0;
}

// Digits count as edges as well as separators, so numbered names such as sky01 still hold sky as a
// word.
bool word_edge(char c) {
    return c == '_' || c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// A lower-cased name that says sky or backdrop: one of the backdrop words anywhere, or "sky"
// as a word of its own (also directly followed by "dome" or "box").
bool backdrop_name(const char* name, uint32_t n) {
    static const char* const words[] = {"skybox", "skydome", "skysphere", "backdrop",
                                        "cielo",  "atmosphere", "background"};
    for (const char* w : words)
        if (std::strstr(name, w)) return true;
    // Each occurrence of sky is tried in turn, since an early one may fail and a later one pass.
    // sky_01 and big.sky2 match; whisky fails on the letter before it, and skyline on the letters
    // after it.
    for (const char* p = std::strstr(name, "sky"); p; p = std::strstr(p + 1, "sky")) {
        const uint32_t at = (uint32_t)(p - name);
        if (at > 0 && !word_edge(name[at - 1])) continue;
        const char* rest = p + 3;
        if (*rest == 0 || word_edge(*rest) || std::strncmp(rest, "dome", 4) == 0 ||
            std::strncmp(rest, "box", 3) == 0)
            return true;
    }
    (void)n;
    return false;
}

bool tagged_backdrop(const glb_json& j, int32_t object) {
    const int32_t extras = track_extras(j, object);
    if (extras < 0) return false;
    // The first of the two members that is present decides: with skybox set to false, skydome is
    // not looked at. The same holds for role before type below.
    int32_t flag = member(j, extras, "skybox");
    if (flag < 0) flag = member(j, extras, "skydome");
    if (is_true(j, flag) || number(j, flag, NAN) == 1) return true; // 1: Blender's true
    int32_t role = member(j, extras, "role");
    if (role < 0) role = member(j, extras, "type");
    return equal(j, role, "skybox") || equal(j, role, "sky") || equal(j, role, "skydome") ||
           equal(j, role, "backdrop");
}

bool named_backdrop(const glb_json& j, int32_t object) {
    uint32_t n = 0;
    const char* s = text(j, member(j, object, "name"), &n);
    if (!s || n < 1 || n > NAME_MAX_BACKDROP) return false;
    char lower[NAME_MAX_BACKDROP + 1];
    lower_name(s, n, lower);
    // strstr in backdrop_name stops at the first NUL, so a name with one inside would be judged by
    // its beginning alone. Such a name is refused as a whole.
    if (std::strlen(lower) != n) return false; // a NUL inside the name ends it early
    return backdrop_name(lower, n);
}

} // namespace

// Tags are looked at before names, and they can only say yes: a node named sky_01 whose skybox tag
// is false is still a backdrop by its name. A primitive counts by its tag only, since the loop
// over names ends before it.
int glb::is_backdrop(glb_load_context* ctx, int32_t node_token, int32_t mesh, int32_t material,
                     int32_t primitive) {
    const glb_json& j = ctx->json;
    const int32_t objects[4] = {node_token, mesh, material, primitive};
    for (int k = 0; k < 4 && objects[k] >= 0; k++)
        if (tagged_backdrop(j, objects[k])) return 1;
    for (int k = 0; k < 3; k++)
        if (objects[k] >= 0 && named_backdrop(j, objects[k])) return 1;
    return 0;
}

namespace {
// The column-major matrix of a rotation quaternion, scales and a translation: 0 when the
// quaternion is not of length 1 (within 0.01).
int compose(const float q[4], const float s[3], const float t[3], float out[16]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The bound is on the squared length, so lengths from about 0.995 to 1.005 pass: w = 1.004
    // alone gives 1.008 and is accepted, 1.006 gives 1.012 and is refused. A NaN would slip
    // through this comparison, so the callers must pass finite values; both read them through
    // checks that ensure it.
    if (std::fabs(x * x + y * y + z * z + w * w - 1.0) > 0.01) return 0; // not renormalised
    const double sx = s[0], sy = s[1], sz = s[2];
    // Each row of this table is one column of the matrix: a rotated axis times its own scale, then
    // the translation. A point is thus scaled first, rotated second and moved last.
    const double m[16] = {
        sx * (1 - 2 * y * y - 2 * z * z), sx * (2 * x * y + 2 * z * w), sx * (2 * x * z - 2 * y * w), 0,
        sy * (2 * x * y - 2 * z * w), sy * (1 - 2 * x * x - 2 * z * z), sy * (2 * y * z + 2 * x * w), 0,
        sz * (2 * x * z + 2 * y * w), sz * (2 * y * z - 2 * x * w), sz * (1 - 2 * x * x - 2 * y * y), 0,
        t[0], t[1], t[2], 1,
    };
    for (int i = 0; i < 16; i++) out[i] = (float)m[i];
    return 1;
}
} // namespace

// A matrix member wins outright: when it is there, rotation, scale and translation are not read.
// Without any of the four members the result is the identity. On a 0 return out may be partly
// written and must not be used.
int glb::transform(glb_load_context* ctx, int32_t node_token, float out[16]) {
    const glb_json& j = ctx->json;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, identity, sizeof identity);
    const int32_t matrix = member(j, node_token, "matrix");
    if (matrix >= 0) {
        if (children(j, matrix) != 16) return 0;
        int32_t e = first(j, matrix);
        for (int i = 0; i < 16; i++) {
            out[i] = (float)number(j, e, NAN);
            e = after(j, matrix, e);
        }
        // In column-major order these four elements are the bottom row. It has to be 0, 0, 0, 1
        // because position_of computes x, y and z only and does no perspective division; products
        // of such matrices keep the same bottom row.
        return out[3] == 0 && out[7] == 0 && out[11] == 0 && out[15] == 1;
    }
    float q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1}, t[3] = {0, 0, 0};
    struct part {
        const char* name;
        float* values;
        int count;
    } parts[3] = {{"rotation", q, 4}, {"scale", s, 3}, {"translation", t, 3}};
    for (const part& p : parts) {
        const int32_t m = member(j, node_token, p.name);
        // An absent part keeps its neutral default from above, whereas one that is present with
        // the wrong size or a bad number fails the whole transform.
        if (m < 0) continue;
        if (!is_kind(j, m, GLB_JSON_ARRAY) || children(j, m) != p.count) return 0;
        int32_t e = first(j, m);
        for (int i = 0; i < p.count; i++, e = after(j, m, e))
            if (!finite_float(j, e, &p.values[i])) return 0;
    }
    return compose(q, s, t, out);
}

namespace {

// What one primitive's triangles share.
struct primitive_data {
    int32_t position, texcoord, colour, normal, ot_bias, quad_id;
    int32_t material_token, material_index;
    float base[4];
    // -1 means untextured. It has to be set after the struct is cleared, because 0 is a valid
    // slot.
    int32_t texture_slot;
    uint32_t double_sided, collision, road_image, unlit, backdrop, live_vram;
    float roughness, metallic, emissive[3];
    int16_t clut, page;
};

// The texture of an image's bytes: its slot from the cache, or a new upload through the
// cache file; -1 (the primitive stays untextured) when the file cannot be written or the
// renderer refuses the picture.
int32_t texture_of(const uint8_t* png, uint64_t length) {
    // The two hashes and the length together stand for the picture's content; the bytes themselves
    // are not kept or compared. The length fits in 32 bits, since the view lies inside the BIN
    // chunk, whose length is a 32-bit number.
    const uint32_t hash = glb_fnv32(png, length);
    const uint64_t hash64 = glb_fnv64(png, length);
    for (int32_t i = 0; i < glb_texture_cached; i++) {
        const glb_texture_entry& e = glb_texture_cache[i];
        if (e.hash == hash && e.length == length && e.hash64 == hash64) return e.slot;
    }
    char path[96];
    glb_texture_cache_path(path, sizeof path, hash, (uint32_t)length, hash64);
    platform_make_dirs("resources/cache");
    // The renderer is given a path, not bytes, so the file has to be complete before
    // skr_external_texture is called. A failure here or there is not remembered, so the next
    // primitive with this picture tries again.
    if (platform_files_replace(path, png, (size_t)length) != 0) {
        std::fprintf(stderr, "glb_track: texture %08x cannot be written to %s, falling back to base "
                             "material\n", hash, path);
        return -1;
    }
    const int32_t slot = skr_external_texture(path);
    if (slot < 0) {
        std::fprintf(stderr, "glb_track: texture %08x failed to upload to GPU, falling back to base "
                             "material\n", hash);
        return -1;
    }
    skr_external_texture_filter(slot, 0);
    // A full table is no error: the slot is still returned and used, but the same picture is not
    // found next time and goes through the file and the upload again.
    if (glb_texture_cached < GLB_TEXTURE_CACHE_MAX)
        glb_texture_cache[glb_texture_cached++] = {hash, (uint32_t)length, hash64, slot};
    return slot;
}

bool road_name(const glb_json& j, int32_t image) {
    uint32_t n = 0;
    const char* s = text(j, member(j, image, "name"), &n);
    if (!s) return false;
    if (n > IMAGE_NAME_MAX) n = IMAGE_NAME_MAX;
    char lower[IMAGE_NAME_MAX + 1];
    lower_name(s, n, lower);
    return std::strstr(lower, "track") || std::strstr(lower, "road") || std::strstr(lower, "asphalt");
}

// Steps 4 and 5 of a primitive: the material and its texture. 0 rejects the load (at: the
// primitive, for the reason).
int read_material(glb_load_context* ctx, int32_t primitive, primitive_data* p, const char* at) {
    const glb_json& j = ctx->json;
    const int mode = ctx->mode;
    // This mode does not look at materials at all. base, which read_primitive has set to 1 in
    // every component, and texture_slot, set to -1, stay as they are.
    if (mode == GLB_MODE_GEOMETRY) {
        p->double_sided = 1; // untextured and white
        return 1;
    }
    // The test is on the member, not on material_token, to tell a primitive without a material,
    // which is fine, from one whose material index leads nowhere, which is refused below.
    if (member(j, primitive, "material") < 0) return 1; // single-sided, untextured
    const int32_t material = p->material_token;
    const int32_t m = p->material_index;
    char v[64];
    if (material < 0) return glb_refuse(ctx, "%s: its material %d is not in the document's materials", at, m);
    const int32_t alpha = member(j, material, "alphaMode");
    if (alpha >= 0 && !equal(j, alpha, "OPAQUE") && !equal(j, alpha, "MASK") &&
        !(mode == GLB_MODE_EXTERNAL && equal(j, alpha, "BLEND")))
        return glb_refuse(ctx, "material %d: its alphaMode %s is none of OPAQUE, MASK, BLEND", m, shown(j, alpha, v));
    const int32_t extensions = member(j, material, "extensions");
    if (mode == GLB_MODE_GAME && extensions >= 0 && member(j, extensions, "KHR_materials_unlit") < 0)
        return glb_refuse(ctx, "material %d has extensions other than KHR_materials_unlit", m);
    p->double_sided = is_true(j, member(j, material, "doubleSided"));
    const int32_t pbr = member(j, material, "pbrMetallicRoughness");
    const int32_t factor = member(j, pbr, "baseColorFactor");
    // NAN stands in for an element that is not a number and fails the range test, so it is refused
    // like 1.5 or -0.1. The loop stops at the first bad element; p->base may then be half written,
    // which does no harm as the load ends.
    if (factor >= 0) {
        bool fine = is_kind(j, factor, GLB_JSON_ARRAY) && children(j, factor) == 4;
        int32_t e = first(j, factor);
        for (int c = 0; fine && c < 4; c++, e = after(j, factor, e)) {
            const double x = number(j, e, NAN);
            fine = x >= 0 && x <= 1;
            p->base[c] = (float)x;
        }
        if (!fine) return glb_refuse(ctx, "material %d: its baseColorFactor must be 4 numbers from 0 to 1", m);
    }
    const int32_t info = member(j, pbr, "baseColorTexture");
    if (info < 0) return 1;
    // An absent texCoord gives NAN, which fails isfinite and so passes as set 0, the glTF default.
    const double coord = number(j, member(j, info, "texCoord"), NAN);
    if (std::isfinite(coord) && coord == std::floor(coord) && coord != 0)
        return glb_refuse(ctx, "material %d: its base colour texture uses TEXCOORD_%.0f; only TEXCOORD_0 is read", m,
                          coord);
    if (mode == GLB_MODE_GAME && member(j, info, "extensions") >= 0)
        return glb_refuse(ctx, "material %d: its base colour texture has extensions", m);
    // The whole chain from texture to image is followed first and tested afterwards, which works
    // because each lookup turns -1 into -1. The texture is tested before the image so that the
    // reason names the first broken link.
    const int32_t texture_index = integer(j, member(j, info, "index"), -1);
    const int32_t texture = arr(j, "textures", texture_index);
    const int32_t image_index = integer(j, member(j, texture, "source"), -1);
    const int32_t image = arr(j, "images", image_index);
    if (texture < 0) return glb_refuse(ctx, "material %d: its texture %d is not in the document's textures", m,
                                       texture_index);
    if (image < 0) {
        // A picture only in an extension's form (WebP, AVIF, KTX2): named, with the way out.
        const int32_t forms = member(j, texture, "extensions");
        for (int32_t e = next_key(j, forms, -1); e >= 0; e = next_key(j, forms, e)) {
            uint32_t n = 0;
            const char* name = text(j, e, &n);
            const glb_unread_extension* x = name ? glb_unread_extension_named(name, n) : nullptr;
            if (x && x->kind == GLB_UNREAD_PICTURES)
                return glb_refuse(ctx, "texture %d: its picture is only in %s (%s), which is not read: %s",
                                  texture_index, x->name, x->what, x->avoid);
        }
        return glb_refuse(ctx, "texture %d: its source image %d is not in the document's images", texture_index,
                          image_index);
    }
    if (!equal(j, member(j, image, "mimeType"), "image/png")) {
        // A JPEG (or WebP, AVIF) picture is turned into a PNG by the modder's own tool; the
        // line gives its command.
        const int32_t type = member(j, image, "mimeType");
        const char* format = equal(j, type, "image/jpeg") ? "jpeg"
                             : equal(j, type, "image/webp") ? "webp"
                             : equal(j, type, "image/avif") ? "avif"
                                                             : nullptr;
        if (format)
            return glb_refuse(ctx,
                              "image %d has the mimeType %s; only PNG images (image/png) inside the file are read: "
                              "turn its pictures into PNG with gltf-transform (npm install -g @gltf-transform/cli): "
                              "gltf-transform png IN.glb OUT.glb --formats %s",
                              image_index, shown(j, type, v), format);
        return glb_refuse(ctx, "image %d has the mimeType %s; only PNG images (image/png) inside the file are read",
                          image_index, shown(j, type, v));
    }
    uint64_t length = 0;
    char why[GLB_WHY_BYTES] = "";
    const uint8_t* png = view(j, integer(j, member(j, image, "bufferView"), -1), &length, why, sizeof why);
    if (!png) return glb_refuse(ctx, "image %d: %s", image_index, why);
    // The mimeType is only the file's claim, so the data's first eight bytes are compared too. The
    // length test must come first, or memcmp could read past a shorter view.
    if (length < 8 || std::memcmp(png, PNG_SIGNATURE, 8) != 0)
        return glb_refuse(ctx, "image %d is not a PNG picture (its bytes do not begin as a PNG's)", image_index);
    p->road_image = road_name(j, image);
    // This return leaves texture_slot at -1, so nothing is written or uploaded. The picture has
    // still had to pass the checks above, and read_primitive makes its own check of TEXCOORD_0,
    // clut and page for this case.
    if (mode == GLB_MODE_GAME && is_true(j, member(j, track_extras(j, material), "liveVRAM")))
        return 1; // drawn from the console's VRAM, not from the picture
    p->texture_slot = texture_of(png, length);
    if (p->texcoord < 0) // a textured primitive needs its texture coordinates
        return glb_refuse(ctx, "%s: its material %d is textured but it has no TEXCOORD_0", at, m);
    return 1;
}

// Step 6: the first of the primitive, its material, the node and the mesh that has a
// collision tag decides; 1 (road) without any. -1 for a tag of another value, with *which the
// object (0..3) that has it. The numbers 1 and 0 are true and false: Blender writes a
// boolean custom property so.
int collision_kind(const glb_json& j, const int32_t objects[4], int* which) {
    // The caller's order is the priority, and the first tag found ends the search even when its
    // value is bad. A primitive tagged false inside a node tagged barrier gives no collision,
    // because the node is not reached.
    for (int k = 0; k < 4; k++) {
        if (objects[k] < 0) continue;
        const int32_t tag = member(j, track_extras(j, objects[k]), "collision");
        if (tag < 0) continue;
        if (equal(j, tag, "barrier")) return (int)GLB_COLLISION_BARRIER;
        // The local variable hides the function of the same name from here on, its own initialiser
        // included, hence the glb:: prefix.
        const double number = glb::number(j, tag, NAN);
        if (equal(j, tag, "road") || is_true(j, tag) || number == 1) return (int)GLB_COLLISION_ROAD;
        if (is_false(j, tag) || number == 0) return (int)GLB_COLLISION_NONE;
        *which = k;
        return -1;
    }
    return (int)GLB_COLLISION_ROAD;
}

// Sets every factor before it looks at the material, so a primitive without one gets the defaults:
// roughness 1, metallic 0, no emission, lit. The values read are stored without a range check.
void material_factors(const glb_json& j, int32_t material, primitive_data* p) {
    p->roughness = 1;
    p->metallic = 0;
    p->emissive[0] = p->emissive[1] = p->emissive[2] = 0;
    p->unlit = 0;
    if (material < 0) return;
    const int32_t pbr = member(j, material, "pbrMetallicRoughness");
    if (pbr >= 0) {
        p->roughness = (float)number(j, member(j, pbr, "roughnessFactor"), 1);
        p->metallic = (float)number(j, member(j, pbr, "metallicFactor"), 0);
    }
    const int32_t emissive = member(j, material, "emissiveFactor");
    if (children(j, emissive) == 3 && is_kind(j, emissive, GLB_JSON_ARRAY)) {
        int32_t e = first(j, emissive);
        for (int c = 0; c < 3; c++, e = after(j, emissive, e))
            p->emissive[c] = (float)number(j, e, 0);
    }
    const int32_t extensions = member(j, material, "extensions");
    const int32_t strength =
        member(j, member(j, extensions, "KHR_materials_emissive_strength"), "emissiveStrength");
    // The strength multiplies the factors already read, so it must follow them, and results above
    // 1 are kept: factors 1, 0.5, 0 with a strength of 4 become 4, 2, 0.
    if (strength >= 0) {
        const float k = (float)number(j, strength, 1);
        for (float& e : p->emissive) e *= k;
    }
    p->unlit = member(j, extensions, "KHR_materials_unlit") >= 0;
}

// A point of the mesh in track space for the load mode.
void to_track(int mode, double s, double x, double y, double z, double out[3]) {
    // Both branches only turn and scale the axes: (1, 2, 3) becomes (1000, -2000, -3000) here, and
    // (100, -300, 200) below with s = 100. With a positive s neither mirrors, which is why
    // read_primitive can decide the winding from the world matrix alone. The game branch ignores
    // s.
    if (mode == GLB_MODE_GAME) {
        out[0] = 1000.0 * x;
        out[1] = -1000.0 * y;
        out[2] = -1000.0 * z;
    } else {
        out[0] = s * x;
        out[1] = -s * z;
        out[2] = s * y;
    }
}

void unit_or_up(double v[3], float out[3]) {
    // A triangle without area has a cross product near zero; dividing by its length would give NaN
    // or noise, so it gets the up vector. (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 1e-6) {
        out[0] = (float)(v[0] / len);
        out[1] = (float)(v[1] / len);
        out[2] = (float)(v[2] / len);
    } else {
        out[0] = 0;
        out[1] = 0;
        out[2] = 1;
    }
}

// Makes room for `more` triangles: the array grows by half again (at least to what is
// needed, never past the budget).
bool grow_triangles(glb_load_context* ctx, uint64_t more) {
    glb_track& t = ctx->track;
    const uint64_t need = (uint64_t)t.triangle_count + more;
    if (need <= ctx->triangle_capacity) return true;
    // With room for 1,000, 900 used and 200 more wanted, 1,100 are needed and 1,500 are taken.
    // Cutting to the budget cannot drop below the need, because index_count has already refused a
    // primitive that would pass the budget.
    uint64_t cap = ctx->triangle_capacity + ctx->triangle_capacity / 2;
    if (cap < need) cap = need;
    if (cap > ctx->triangle_budget) cap = ctx->triangle_budget;
    auto* grown = (glb_triangle*)glb_load_realloc(ctx, t.triangles,
                                                  ctx->triangle_capacity * sizeof(glb_triangle),
                                                  cap * sizeof(glb_triangle));
    // The pointer and the capacity change only after success, so a failed call leaves the context
    // describing the old array.
    if (!grown) return false;
    t.triangles = grown;
    ctx->triangle_capacity = cap;
    return true;
}

// One triangle primitive of a mesh. 0 rejects the load.
// The accessors of one primitive, each opened (checked) once; the per-element rules follow
// at each read, in the helper of its kind, which returns the refusal.
struct primitive_readers {
    glb_accessor_reader positions, texcoords, colours, normals, indices, bias, quad;
    // A reader may be used only while its flag is true; the struct is not cleared, so an unopened
    // reader holds no meaningful values.
    bool have_positions, have_texcoords, have_colours, have_normals, have_indices, have_bias, have_quad;
    int colour_n;
    // ot_bias and quad_id are tokens of the attribute members, not accessor indices. Together with
    // the have_ flags they tell an absent attribute, which is skipped, from one that is present
    // but cannot be opened, which console_attributes refuses.
    int32_t ot_bias, quad_id, indices_token; // the attributes' members (-1: none) and the indices' accessor
    char position_why[GLB_WHY_BYTES];
};

void open_readers(const glb_json& j, int32_t primitive, const primitive_data& p, primitive_readers* r) {
    const int32_t attributes = member(j, primitive, "attributes");
    r->ot_bias = member(j, attributes, "_PSX_OT_BIAS");
    r->quad_id = member(j, attributes, "_PSX_QUAD_ID");
    r->indices_token = integer(j, member(j, primitive, "indices"), -1);
    r->position_why[0] = 0;
    // A failure here is only noted, with its reason kept for index_count or position_of to report.
    // The optional attributes drop their reason; texcoord_of and colour_of open theirs again to
    // get it, and missing normals are replaced rather than refused.
    r->have_positions = glb_accessor_open(j, p.position, 3, &r->positions, r->position_why, sizeof r->position_why);
    r->have_texcoords = p.texcoord >= 0 && glb_accessor_open(j, p.texcoord, 2, &r->texcoords);
    // The type decides how many components to ask for. Anything but VEC3 is opened as 4, where
    // glb_accessor_open refuses it unless the type fits.
    r->colour_n = equal(j, member(j, arr(j, "accessors", p.colour), "type"), "VEC3") ? 3 : 4;
    r->have_colours = p.colour >= 0 && glb_accessor_open(j, p.colour, r->colour_n, &r->colours);
    r->have_normals = p.normal >= 0 && glb_accessor_open(j, p.normal, 3, &r->normals);
    r->have_bias = r->ot_bias >= 0 && glb_accessor_open(j, integer(j, r->ot_bias, -1), 1, &r->bias);
    r->have_quad = r->quad_id >= 0 && glb_accessor_open(j, integer(j, r->quad_id, -1), 1, &r->quad);
    r->have_indices = false;
}

// Indices: the number of corners, checked against what the file really holds before the
// triangle array is sized by it (a count the view cannot hold rejects the file).
int index_count(glb_load_context* ctx, int32_t primitive, const primitive_data& p, primitive_readers* r,
                uint64_t* out, const char* at) {
    const glb_json& j = ctx->json;
    const int32_t indices = r->indices_token;
    uint64_t n = 0;
    if (member(j, primitive, "indices") >= 0) {
        const int32_t acc = arr(j, "accessors", indices);
        const int32_t component = integer(j, member(j, acc, "componentType"), 0);
        if (acc < 0) return glb_refuse(ctx, "%s: its indices accessor %d is not in the document's accessors", at, indices);
        if (component != 5121 && component != 5123 && component != 5125)
            return glb_refuse(ctx, "%s: its indices have componentType %d; 5121, 5123 or 5125 is needed", at,
                              component);
        if (is_true(j, member(j, acc, "normalized"))) return glb_refuse(ctx, "%s: its indices are normalized", at);
        // A missing or unusable count becomes 0 and is refused just below, so no separate test is
        // needed.
        n = (uint64_t)integer(j, member(j, acc, "count"), 0);
        r->have_indices = true;
    } else {
        n = (uint64_t)integer(j, member(j, arr(j, "accessors", p.position), "count"), 0);
    }
    if (n == 0 || n % 3 != 0)
        return glb_refuse(ctx, "%s has %llu %s, not a whole number of triangles (a nonzero multiple of 3)", at,
                          (unsigned long long)n, r->have_indices ? "indices" : "vertices");
    // Comparing with what is left of the budget avoids adding up to an overflow; it relies on
    // triangle_count never passing the budget, which this test itself maintains for each
    // primitive.
    if (n / 3 > ctx->triangle_budget - ctx->track.triangle_count)
        return glb_refuse(ctx, "%s: its triangles take the file past the %llu triangles it may hold", at,
                          (unsigned long long)ctx->triangle_budget);
    char why[GLB_WHY_BYTES] = "";
    if (r->have_indices) {
        if (!glb_accessor_open(j, indices, 1, &r->indices, why, sizeof why))
            return glb_refuse(ctx, "%s: indices: %s", at, why);
        // The count is only a number in the file, so it is compared with the bytes present before
        // grow_triangles allocates by it. 36 indices of two bytes, tightly packed, need 72 bytes
        // in the view.
        if (!glb_accessor_holds(r->indices, n))
            return glb_refuse(ctx, "%s: its %llu indices do not fit in their accessor and bufferView", at,
                              (unsigned long long)n);
    } else if (!r->have_positions) {
        return glb_refuse(ctx, "%s: POSITION: %s", at, r->position_why);
    } else if (!glb_accessor_holds(r->positions, n)) {
        return glb_refuse(ctx, "%s: its %llu vertices do not fit in their accessor and bufferView", at,
                          (unsigned long long)n);
    }
    *out = n;
    return 1;
}

// The vertex of corner `element`: the index read in mode 2, a whole number up to
// GLB_FLOAT_INDEX_MAX read as a float in the older modes; the element itself without indices.
int vertex_of(glb_load_context* ctx, const primitive_readers& r, int64_t element, int64_t* vertex, const char* at) {
    *vertex = element;
    if (!r.have_indices) return 1;
    if (ctx->mode == GLB_MODE_EXTERNAL) {
        uint32_t x = 0;
        // The index is read as an integer because a float holds every whole number exactly only up
        // to 16,777,216; a larger one could silently turn into its neighbour. The 64-bit vertex
        // takes the full unsigned 32-bit range without turning negative.
        if (!glb_accessor_index(r.indices, element, &x))
            return glb_refuse(ctx, "%s: index %lld cannot be read", at, (long long)element);
        *vertex = x;
        return 1;
    }
    float x[4];
    // Written as a negated range so that a NaN is refused as well.
    if (!glb_accessor_read(r.indices, element, x) || !(x[0] >= 0 && x[0] <= GLB_FLOAT_INDEX_MAX) ||
        x[0] != std::floor(x[0]))
        return glb_refuse(ctx, "%s: index %lld is not a vertex number 0..%s", at, (long long)element,
                          glb_number_text(GLB_FLOAT_INDEX_MAX).text);
    *vertex = (int64_t)x[0];
    return 1;
}

// The console's draw-order bias and quad id of a triangle, from its first corner's vertex.
int console_attributes(glb_load_context* ctx, const primitive_readers& r, int64_t vertex, glb_triangle* tri,
                       const char* at) {
    float x[4];
    if (r.ot_bias >= 0) {
        // The whole-number test has to come before the remainder: 16.5 would be cut to 16 by the
        // cast and pass as a multiple of 16. 48 is accepted, 40 is not. The vertex has not been
        // compared with POSITION's count yet; the read checks it against this accessor's own.
        if (!r.have_bias || !glb_accessor_read(r.bias, vertex, x) || !(x[0] >= 0 && x[0] <= 496) ||
            x[0] != std::floor(x[0]) || (int)x[0] % 16 != 0)
            return glb_refuse(ctx, "%s: _PSX_OT_BIAS of vertex %lld is not a multiple of 16 from 0 to 496", at,
                              (long long)vertex);
        tri->order_bias = (int32_t)x[0];
    }
    if (r.quad_id >= 0) {
        if (!r.have_quad || !glb_accessor_read(r.quad, vertex, x) || !(x[0] >= 0 && x[0] <= 200000) ||
            x[0] != std::floor(x[0]))
            return glb_refuse(ctx, "%s: _PSX_QUAD_ID of vertex %lld is not a whole number from 0 to 200,000", at,
                              (long long)vertex);
        tri->quad_id = (int32_t)x[0];
    }
    return 1;
}

// POSITION: the vertex through the world matrix into track space, within the coordinate bound.
int position_of(glb_load_context* ctx, const primitive_readers& r, int64_t element, int64_t vertex,
                const float world[16], glb_corner* k, const char* at) {
    float pos[4];
    if (!r.have_positions) return glb_refuse(ctx, "%s: POSITION: %s", at, r.position_why);
    // Indices are bounded here, at use, rather than in a pass over the index buffer beforehand.
    // The separate test gives a clearer reason than the failed read below would.
    if (vertex >= r.positions.count)
        return glb_refuse(ctx, "%s: index %lld names vertex %lld, but POSITION has %d vertices", at,
                          (long long)element, (long long)vertex, r.positions.count);
    if (!glb_accessor_read(r.positions, vertex, pos))
        return glb_refuse(ctx, "%s: POSITION of vertex %lld is not there or not a finite number (NaN or infinite)", at,
                          (long long)vertex);
    double w[3];
    for (int i = 0; i < 3; i++)
        w[i] = (double)world[i] * pos[0] + (double)world[4 + i] * pos[1] + (double)world[8 + i] * pos[2] +
               (double)world[12 + i];
    double tp[3];
    to_track(ctx->mode, ctx->unit_scale, w[0], w[1], w[2], tp);
    for (int i = 0; i < 3; i++) {
        // The test is made on the float that will be stored, after the mode's scaling, so a value
        // that overflows in the narrowing is caught as infinite.
        const float f = (float)tp[i];
        if (!std::isfinite(f) || std::fabs(f) > GLB_COORDINATE_MAX)
            return glb_refuse(ctx,
                              "%s: vertex %lld lies beyond %s track units from the origin (the transforms times "
                              "unitScale %g)",
                              at, (long long)vertex, glb_number_text(GLB_COORDINATE_MAX).text, (double)ctx->unit_scale);
    }
    k->x = (float)tp[0];
    k->y = (float)tp[1];
    k->z = (float)tp[2];
    return 1;
}

// TEXCOORD_0, when the primitive has it.
int texcoord_of(glb_load_context* ctx, const primitive_data& p, primitive_readers* r, int64_t vertex,
                glb_corner* k, const char* at) {
    if (p.texcoord < 0) return 1;
    float uv[4];
    if (!r->have_texcoords || !glb_accessor_read(r->texcoords, vertex, uv)) {
        char why[GLB_WHY_BYTES] = "";
        // Opened again only for the text. If the accessor itself is sound and just this vertex
        // failed, why stays empty and the message ends without a colon.
        glb_accessor_open(ctx->json, p.texcoord, 2, &r->texcoords, why, sizeof why);
        return glb_refuse(ctx, "%s: TEXCOORD_0 of vertex %lld cannot be read%s%s", at, (long long)vertex,
                          why[0] ? ": " : "", why);
    }
    k->u = uv[0];
    k->v = uv[1];
    return 1;
}

// COLOR_0 (white without it) times the material's base colour and the colour scale.
int colour_of(glb_load_context* ctx, const primitive_data& p, primitive_readers* r, int64_t vertex, glb_corner* k,
              const char* at) {
    // The fourth value must start at 1: a VEC3 colour fills only the first three, and alpha then
    // comes from the material alone.
    float rgba[4] = {1, 1, 1, 1};
    if (p.colour >= 0 && (!r->have_colours || !glb_accessor_read(r->colours, vertex, rgba))) {
        char why[GLB_WHY_BYTES] = "";
        glb_accessor_open(ctx->json, p.colour, r->colour_n, &r->colours, why, sizeof why);
        return glb_refuse(ctx, "%s: COLOR_0 of vertex %lld cannot be read%s%s", at, (long long)vertex,
                          why[0] ? ": " : "", why);
    }
    // The scale factors touch red, green and blue but not alpha. With a colour scale of 1 and
    // white everywhere, a channel comes out as 0.5, or about 0.502 for live VRAM.
    const float colour_k = p.live_vram ? 128.0f / 255.0f : 0.5f;
    const float cs = ctx->colour_scale;
    k->r = cs * colour_k * p.base[0] * rgba[0];
    k->g = cs * colour_k * p.base[1] * rgba[1];
    k->b = cs * colour_k * p.base[2] * rgba[2];
    k->a = rgba[3] * p.base[3];
    return 1;
}

// NORMAL through the world matrix's upper 3 x 3 as it is (no inverse transpose), made of
// length 1; up (0, 0, 1) when it has none or it cannot be read (the face normal replaces it
// later for a primitive without NORMAL).
void normal_of(const primitive_readers& r, int mode, int64_t vertex, const float world[16], glb_corner* k) {
    k->nx = 0;
    k->ny = 0;
    k->nz = 1;
    float nv[4];
    if (!r.have_normals || !glb_accessor_read(r.normals, vertex, nv)) return;
    double wn[3];
    for (int i = 0; i < 3; i++)
        wn[i] = (double)world[i] * nv[0] + (double)world[4 + i] * nv[1] + (double)world[8 + i] * nv[2];
    double tn[3];
    to_track(mode, 1.0, wn[0], wn[1], wn[2], tn);
    const double len = std::sqrt(tn[0] * tn[0] + tn[1] * tn[1] + tn[2] * tn[2]);
    const double d = len > 1e-6 ? len : 1.0;
    k->nx = (float)(tn[0] / d);
    k->ny = (float)(tn[1] / d);
    k->nz = (float)(tn[2] / d);
}

// The primitive's collision kind: a backdrop is hit by nothing; else its tag.
int primitive_collision(glb_load_context* ctx, int32_t node_token, int32_t mesh, int32_t primitive,
                        primitive_data* p, const char* at) {
    const glb_json& j = ctx->json;
    const int32_t material = p->material_token;
    // Decided before the collision tags are read, so a backdrop's tag is not even checked for a
    // valid value.
    p->backdrop = is_backdrop(ctx, node_token, mesh, material, primitive);
    if (p->backdrop) {
        p->collision = GLB_COLLISION_NONE;
        return 1;
    }
    // The order sets the priority in collision_kind and must match the OBJECTS texts below, which
    // are picked by the same index.
    const int32_t objects[4] = {primitive, material, node_token, mesh};
    int which = 0;
    const int kind = collision_kind(j, objects, &which);
    if (kind < 0) {
        static const char* const OBJECTS[4] = {"the primitive", "its material", "its node", "its mesh"};
        char v[64];
        return glb_refuse(ctx,
                          "%s: extras.skarnel.collision of %s is %s; it must be \"road\", \"barrier\", true or false "
                          "(1 or 0)",
                          at, OBJECTS[which], shown(j, member(j, track_extras(j, objects[which]), "collision"), v));
    }
    p->collision = (uint32_t)kind;
    return 1;
}

int read_primitive(glb_load_context* ctx, int32_t node_index, int32_t node_token, int32_t mesh,
                   int32_t primitive, const float world[16], const char* at) {
    const glb_json& j = ctx->json;
    const int mode = ctx->mode;
    primitive_data p;
    std::memset(&p, 0, sizeof p);
    const int32_t attributes = member(j, primitive, "attributes");
    p.position = integer(j, member(j, attributes, "POSITION"), -1);
    p.texcoord = integer(j, member(j, attributes, "TEXCOORD_0"), -1);
    p.colour = integer(j, member(j, attributes, "COLOR_0"), -1);
    p.normal = integer(j, member(j, attributes, "NORMAL"), -1);

    // -1 covers an absent mode, which glTF defines as triangles.
    const int32_t draw_mode = integer(j, member(j, primitive, "mode"), -1);
    if (draw_mode >= 0 && draw_mode != 4) // triangles only
        return glb_refuse(ctx, "%s draws mode %d; only triangles (mode 4) are read", at, draw_mode);
    if (mode != GLB_MODE_EXTERNAL && member(j, primitive, "extensions") >= 0)
        return glb_refuse(ctx, "%s has extensions", at);
    if (member(j, primitive, "targets") >= 0) return glb_refuse(ctx, "%s has morph targets, which are not read", at);
    if (p.position < 0) return glb_refuse(ctx, "%s has no POSITION attribute", at);

    p.base[0] = p.base[1] = p.base[2] = p.base[3] = 1;
    p.texture_slot = -1;
    p.material_index = integer(j, member(j, primitive, "material"), -1);
    // Geometry mode keeps the index but drops the token, so every later lookup on the material
    // finds nothing, while the triangles still record which material the file named.
    p.material_token = mode == GLB_MODE_GEOMETRY ? -1 : arr(j, "materials", p.material_index);
    if (!read_material(ctx, primitive, &p, at)) return 0;
    if (!primitive_collision(ctx, node_token, mesh, primitive, &p, at)) return 0;
    const int32_t material = p.material_token;
    material_factors(j, material, &p);

    const int32_t extras = track_extras(j, material);
    const int32_t clut = integer(j, member(j, extras, "clut"), -1);
    const int32_t page = integer(j, member(j, extras, "page"), -1);
    if (mode == GLB_MODE_GAME && is_true(j, member(j, extras, "liveVRAM"))) {
        if (p.texcoord < 0 || clut < 0 || clut > 32767 || page < 0 || page > 255)
            return glb_refuse(ctx, "%s: its liveVRAM material needs TEXCOORD_0, a clut 0..32767 and a page 0..255", at);
        p.live_vram = 1;
    }
    // An absent clut or page is -1 and stays -1 after the casts: the low 16 bits are 0xFFFF.
    // Without live VRAM the values have not been range-checked, so only their low 16 bits are
    // kept.
    p.clut = (int16_t)(uint16_t)(uint32_t)clut;
    p.page = (int16_t)(uint16_t)(uint32_t)page;

    primitive_readers r;
    open_readers(j, primitive, p, &r);
    uint64_t n = 0;
    if (!index_count(ctx, primitive, p, &r, &n, at)) return 0;
    // Room for the whole primitive is made once, before the loop. The loop holds references into
    // the array, and growing it in between could move it under them.
    if (!grow_triangles(ctx, n / 3)) return glb_refuse(ctx, "no memory for %llu triangles", (unsigned long long)n / 3);

    const bool mirrored = determinant3(world) < 0;
    for (uint64_t t = 0; t < n / 3; t++) {
        glb_triangle& tri = ctx->track.triangles[ctx->track.triangle_count];
        std::memset(&tri, 0, sizeof tri);
        tri.texture_slot = p.texture_slot;
        tri.double_sided = p.double_sided;
        tri.order_bias = 0;
        // 0 is a valid quad id, so the cleared value cannot mean none.
        tri.quad_id = -1;
        tri.live_vram = p.live_vram;
        tri.clut = p.clut;
        tri.page = p.page;
        tri.node = (uint32_t)node_index;
        tri.material = p.material_index;
        tri.collision = p.collision;
        tri.road_image = p.road_image;
        tri.roughness = p.roughness;
        tri.metallic = p.metallic;
        tri.emissive_r = p.emissive[0];
        tri.emissive_g = p.emissive[1];
        tri.emissive_b = p.emissive[2];
        tri.unlit = (p.unlit || p.backdrop) ? 1 : 0;
        tri.skybox = (int32_t)p.backdrop;
        for (int c = 0; c < 3; c++) {
            glb_corner& k = tri.c[c];
            const int64_t element = (int64_t)(3 * t + (uint64_t)c);
            int64_t vertex = element;
            // The order matters: this call settles the vertex that all the reads after it use. The
            // bias and the quad id are taken at corner 0, before any swap of corners 1 and 2,
            // which leaves corner 0 in place anyway.
            if (!vertex_of(ctx, r, element, &vertex, at)) return 0;
            if (c == 0 && !console_attributes(ctx, r, vertex, &tri, at)) return 0;
            if (!position_of(ctx, r, element, vertex, world, &k, at)) return 0;
            if (!texcoord_of(ctx, p, &r, vertex, &k, at)) return 0;
            if (!colour_of(ctx, p, &r, vertex, &k, at)) return 0;
            normal_of(r, mode, vertex, world, &k);
        }
        // A mirroring transform turns the winding over; corners 1 and 2 change places so the
        // faces keep it.
        if (mirrored) {
            const glb_corner c1 = tri.c[1];
            tri.c[1] = tri.c[2];
            tri.c[2] = c1;
        }
        if (p.normal < 0 || !r.have_normals) {
            // The face normal of the corners as stored, so after the mirror's swap: taken
            // before it, a mirrored node's faces would get the normal of their back side.
            // NORMAL data that is not read (signed quantized normals) gives the face normal
            // too, where a default up would light walls and roofs as floors.
            const glb_corner &a = tri.c[0], &b = tri.c[1], &c = tri.c[2];
            // The cross product of the two edges from corner 0. Corners (0,0,0), (1,0,0), (0,1,0)
            // give (0,0,1); with the last two exchanged it is (0,0,-1).
            const double e1[3] = {(double)b.x - a.x, (double)b.y - a.y, (double)b.z - a.z};
            const double e2[3] = {(double)c.x - a.x, (double)c.y - a.y, (double)c.z - a.z};
            double fn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
            float u[3];
            unit_or_up(fn, u);
            for (glb_corner& k : tri.c) {
                k.nx = u[0];
                k.ny = u[1];
                k.nz = u[2];
            }
        }
        // Counted only once it is complete, so a refusal in one of its corners leaves the count at
        // the finished triangles.
        ctx->track.triangle_count++;
    }
    return 1;
}

} // namespace

namespace {

// The node's mesh, every primitive of it, under the given world matrix.
int read_mesh(glb_load_context* ctx, int32_t index, int32_t token, const char* name, const float world[16]) {
    const glb_json& j = ctx->json;
    const int32_t mesh_index = integer(j, member(j, token, "mesh"), -1);
    const int32_t mesh = arr(j, "meshes", mesh_index);
    if (mesh < 0) return glb_refuse(ctx, "node %d%s: its mesh %d is not in the document's meshes", index, name, mesh_index);
    if (member(j, mesh, "weights") >= 0) return glb_refuse(ctx, "mesh %d has morph weights, which are not read", mesh_index);
    const int32_t primitives = member(j, mesh, "primitives");
    if (primitives < 0) return glb_refuse(ctx, "mesh %d has no primitives", mesh_index);
    const int32_t count = children(j, primitives);
    int32_t e = first(j, primitives);
    // The primitives are walked with first and after instead of by index, so each step moves on
    // from the last element and does not start over. An empty array draws nothing and is no error.
    for (int32_t i = 0; i < count; i++) {
        char at[128];
        std::snprintf(at, sizeof at, "node %d%s, mesh %d, primitive %d", index, name, mesh_index, i);
        if (!read_primitive(ctx, index, token, mesh, e, world, at)) return 0;
        e = after(j, primitives, e);
    }
    return 1;
}

// EXT_mesh_gpu_instancing: the node's mesh drawn once at each instance, its TRANSLATION,
// ROTATION and SCALE (each optional, all of one count) after the node's own transform; the
// mesh is not drawn at the node itself.
int read_instances(glb_load_context* ctx, int32_t index, int32_t token, const char* name, int32_t instancing,
                   const float world[16]) {
    const glb_json& j = ctx->json;
    const int32_t attributes = member(j, instancing, "attributes");
    static const char* const NAMES[3] = {"TRANSLATION", "ROTATION", "SCALE"};
    static const int SIZES[3] = {3, 4, 3};
    glb_accessor_reader readers[3];
    bool have[3] = {false, false, false};
    int32_t count = -1;
    for (int k = 0; k < 3; k++) {
        const int32_t m = member(j, attributes, NAMES[k]);
        if (m < 0) continue;
        char why[GLB_WHY_BYTES] = "";
        if (!glb_accessor_open(j, integer(j, m, -1), SIZES[k], &readers[k], why, sizeof why))
            return glb_refuse(ctx, "node %d%s: its instances' %s: %s", index, name, NAMES[k], why);
        // The first attribute found sets the count and the others must equal it, so the loop below
        // can use one count for all three.
        if (count >= 0 && readers[k].count != count)
            return glb_refuse(ctx, "node %d%s: its instances' attributes have different counts", index, name);
        count = readers[k].count;
        have[k] = true;
    }
    if (count < 0) return glb_refuse(ctx, "node %d%s: its EXT_mesh_gpu_instancing has no attributes", index, name);
    for (int32_t i = 0; i < count; i++) {
        // Attributes that are absent keep these neutral values for every instance. Each array has
        // four elements, the size that glb_accessor_read's parameter declares, even where three
        // are used.
        float t[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 1}, s[4] = {1, 1, 1, 0};
        float* values[3] = {t, q, s};
        for (int k = 0; k < 3; k++)
            if (have[k] && !glb_accessor_read(readers[k], i, values[k]))
                return glb_refuse(ctx, "node %d%s: the %s of instance %d is not there or not a finite number", index,
                                  name, NAMES[k], i);
        float local[16], placed[16];
        if (!compose(q, s, t, local))
            return glb_refuse(ctx, "node %d%s: the ROTATION of instance %d is not a unit quaternion", index, name, i);
        // The instance's own transform acts first and the node's world matrix second. Every
        // instance then adds a full copy of the mesh's triangles, which counts against the
        // triangle budget.
        multiply(world, local, placed);
        if (!read_mesh(ctx, index, token, name, placed)) return 0;
    }
    return 1;
}

} // namespace

// Reads one node and then its subtree, depth first, handing its world matrix down as the
// children's parent. The index must be checked before visited is touched. A refusal returns at
// once and leaves visited marked, so the context is not fit for another walk after a 0.
int glb::node(glb_load_context* ctx, int32_t index, const float parent[16], int depth) {
    const glb_json& j = ctx->json;
    if (depth > GLB_NODE_DEPTH_MAX) return glb_refuse(ctx, "its node tree is deeper than %d levels", GLB_NODE_DEPTH_MAX + 1);
    if (index < 0 || index >= ctx->node_limit) return glb_refuse(ctx, "node %d is not in the document's nodes", index);
    if (ctx->visited[index]) return glb_refuse(ctx, "node %d is among its own children (a cycle)", index);
    // The cycle check allows a node to be reached through several parents, and such sharing can
    // multiply: 30 levels that each list the next node twice make about a billion visits. The
    // running total bounds that.
    if (++ctx->node_visits > GLB_NODE_VISITS_MAX)
        return glb_refuse(ctx, "its scene visits more than %llu nodes", (unsigned long long)GLB_NODE_VISITS_MAX);
    ctx->visited[index] = 1;
    const int32_t token = arr(j, "nodes", index);
    char name[66] = "";
    {
        uint32_t n = 0;
        const char* s = text(j, member(j, token, "name"), &n);
        if (s && n) {
            char shown_name[64];
            shown(j, member(j, token, "name"), shown_name);
            std::snprintf(name, sizeof name, " %s", shown_name);
        }
    }
    float local[16], world[16];
    if (token < 0) return glb_refuse(ctx, "node %d is not in the document's nodes", index);
    if (member(j, token, "skin") >= 0) return glb_refuse(ctx, "node %d%s has a skin, which is not read", index, name);
    if (!transform(ctx, token, local))
        return glb_refuse(ctx,
                          "node %d%s has an invalid transform (a matrix of 16 numbers ending 0, 0, 0, 1, or a unit "
                          "rotation quaternion, 3 scales and 3 translations, all finite)",
                          index, name);
    multiply(parent, local, world);
    if (member(j, token, "mesh") >= 0) {
        const int32_t instancing = member(j, member(j, token, "extensions"), "EXT_mesh_gpu_instancing");
        // In the other modes the extension is ignored and the mesh is drawn once, at the node.
        if (ctx->mode == GLB_MODE_EXTERNAL && instancing >= 0) {
            if (!read_instances(ctx, index, token, name, instancing, world)) return 0;
        } else if (!read_mesh(ctx, index, token, name, world)) {
            return 0;
        }
    }
    const int32_t kids = member(j, token, "children");
    const int32_t count = children(j, kids);
    int32_t e = first(j, kids);
    for (int32_t i = 0; i < count; i++) {
        // A child entry that is not a usable index becomes -1, which the range check at the start
        // of the call refuses. A node without children has a count of 0 and skips the loop.
        if (!node(ctx, integer(j, e, -1), world, depth + 1)) return 0;
        e = after(j, kids, e);
    }
    // Cleared on the way out, so the marks cover just the path from the starting node to the
    // current one. Without this, a node listed under two parents would be refused as a cycle.
    ctx->visited[index] = 0;
    return 1;
}
