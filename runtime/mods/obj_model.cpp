// The OBJ model reader: positions, texture coordinates and normals, faces as fans, objects
// and groups as car parts (the wheel names and the quarter rule of "tires"/"wheels"), and
// the MTL libraries with their diffuse colours and texture files.
#include "runtime/mods/obj_model.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/files.h"

namespace {

constexpr size_t READ_BLOCK = 1u << 16;

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Lines of a file read through a block buffer. A line longer than the caller's buffer is
// either an error (OBJ) or handed over in pieces (MTL), as the caller asks.
struct text_reader {
    std::FILE* f = nullptr;
    char block[READ_BLOCK];
    size_t at = 0, len = 0;
    bool error = false;

    void open(std::FILE* file) {
        f = file;
        at = len = 0;
        error = false;
    }
    int get(void) {
        if (at == len) {
            if (!f || error) return EOF;
            len = std::fread(block, 1, sizeof block, f);
            at = 0;
            if (len == 0) {
                if (std::ferror(f)) error = true;
                return EOF;
            }
        }
        return (unsigned char)block[at++];
    }
    // Reads up to cap - 1 characters, stopping after a newline (which is not stored). 1 with
    // a line (*whole says whether it ended at a newline or the file's end), 0 at the end.
    int line(char* out, size_t cap, size_t* n, bool* whole) {
        size_t k = 0;
        int c = EOF;
        while (k + 1 < cap) {
            c = get();
            if (c == EOF || c == '\n') break;
            out[k++] = (char)c;
        }
        out[k] = 0;
        *n = k;
        if (k + 1 >= cap) {
            *whole = false;
            return 1;
        }
        *whole = true;
        return c == EOF && k == 0 ? 0 : 1;
    }
};

// Trims white space at both ends in place; returns the start.
char* trim(char* s, size_t* n) {
    size_t b = 0, e = *n;
    while (b < e && space(s[b])) b++;
    while (e > b && space(s[e - 1])) e--;
    s[e] = 0;
    *n = e - b;
    return s + b;
}

const char* skip_blanks(const char* s) {
    while (space(*s)) s++;
    return s;
}

bool starts(const char* s, const char* word) { return std::strncmp(s, word, std::strlen(word)) == 0; }

// A growable array of plain records, doubling from OBJ_LIST_FIRST.
template <typename T> struct list {
    T* items = nullptr;
    uint32_t count = 0, room = 0;
    bool push(const T& v) {
        if (count == room) {
            uint32_t bigger = room ? room * 2 : OBJ_LIST_FIRST;
            T* p = static_cast<T*>(std::realloc(items, (size_t)bigger * sizeof(T)));
            if (!p) return false;
            items = p;
            room = bigger;
        }
        items[count++] = v;
        return true;
    }
    void release(void) {
        std::free(items);
        items = nullptr;
        count = room = 0;
    }
};

struct vec3 {
    float x, y, z;
};
struct vec2 {
    float u, v;
};

// Up to three numbers as "%f %f %f" reads them; false when fewer than `needed` are there or a
// value is not finite or exceeds the magnitude limit (a missing third is 0).
bool numbers(const char* text, int needed, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    const char* s = text;
    int got = 0;
    for (; got < 3; got++) {
        char* end = nullptr;
        float v = std::strtof(s, &end);
        if (end == s) break;
        out[got] = v;
        s = end;
    }
    if (got < needed) return false;
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(out[k]) || std::fabs(out[k]) > OBJ_COORD_MAX) return false;
    return true;
}

struct reader_state {
    const char* path;
    list<vec3> positions;
    list<vec2> texcoords;
    uint32_t normals = 0;
    list<obj_triangle> triangles;
    obj_material* materials = nullptr;
    uint32_t material_count = 0;
    int32_t material = 0;
    uint8_t part = 0, object_part = 0;
    obj_corner corners[OBJ_FACE_CORNERS_MAX];
    char name_buffer[OBJ_MTL_LINE_BYTES];
    char mtl_path[OBJ_PATH_BYTES];
    char why[OBJ_WHY_BYTES]; // what is wrong: the first fault the load met
    uint32_t line = 0;       // the OBJ line being read
    // Per material: a library's newmtl made it, and the OBJ line of its first usemtl (0 none).
    bool defined[OBJ_MATERIALS_MAX];
    uint32_t used_at[OBJ_MATERIALS_MAX];

    void release(void) {
        positions.release();
        texcoords.release();
        triangles.release();
        std::free(materials);
        materials = nullptr;
        material_count = 0;
    }
    void reset(const char* obj_path) {
        path = obj_path;
        positions = {};
        texcoords = {};
        normals = 0;
        triangles = {};
        materials = nullptr;
        material_count = 0;
        material = 0;
        part = object_part = 0;
        why[0] = 0;
        line = 0;
        std::memset(defined, 0, sizeof defined);
        std::memset(used_at, 0, sizeof used_at);
    }
};

// A component of name (split at '/' and '\\') is "..".
bool climbs(const char* name) {
    for (const char* c = name; *c;) {
        const char* e = c;
        while (*e && *e != '/' && *e != '\\') e++;
        if (e - c == 2 && c[0] == '.' && c[1] == '.') return true;
        c = *e ? e + 1 : e;
    }
    return false;
}

// Records what is wrong (the first fault only: later ones follow from it) and fails.
__attribute__((format(printf, 2, 3))) bool refuse(reader_state& st, const char* format, ...) {
    if (!st.why[0]) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(st.why, sizeof st.why, format, args);
        va_end(args);
    }
    return false;
}

// A name of the file as the message quotes it: at most 80 bytes of it.
const char* quoted(const char* name) {
    static char out[96];
    std::snprintf(out, sizeof out, "\"%.80s%s\"", name, std::strlen(name) > 80 ? "..." : "");
    return out;
}

// Why a library or texture name is refused, or null when it is taken: it must be a path
// beside the file that names it (not empty, not absolute, no ':', no ".." component) that
// fits the path buffer once resolved into out.
const char* refused_name(const char* base, const char* name, char* out, size_t out_size) {
    if (!name[0]) return "names no file";
    if (name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return "is an absolute path or holds ':'; name it by a path beside the file that names it";
    if (climbs(name)) return "climbs out of the folder with \"..\"";
    if (!obj_relative(base, name, out, out_size)) return "makes a path longer than 599 characters";
    return nullptr;
}

// The index of the material of that name (compared with the stored, possibly cut name),
// added when new; -1 when 256 exist already.
int32_t material(reader_state& st, const char* name) {
    char stored[OBJ_NAME_BYTES];
    std::snprintf(stored, sizeof stored, "%s", name);
    for (uint32_t i = 0; i < st.material_count; i++)
        if (std::strcmp(st.materials[i].name, stored) == 0) return (int32_t)i;
    if (st.material_count >= OBJ_MATERIALS_MAX) return -1;
    obj_material& m = st.materials[st.material_count];
    std::memset(&m, 0, sizeof m);
    std::memcpy(m.name, stored, sizeof stored);
    m.diffuse_r = m.diffuse_g = m.diffuse_b = 1.0f;
    return (int32_t)st.material_count++;
}

// Reads one MTL library; false fails the load, with what is wrong.
bool read_mtl(reader_state& st, const char* name) {
    if (const char* why = refused_name(st.path, name, st.mtl_path, sizeof st.mtl_path))
        return refuse(st, "the MTL library %s %s", quoted(name), why);
    static text_reader in; // 64 KiB: not on the stack of the game thread's callers
    int status = PLATFORM_FILE_OK;
    in.open(platform_files_open(st.mtl_path, &status));
    if (!in.f) {
        if (platform_files_other_kind(st.mtl_path)) return refuse(st, "the MTL library %s is not a file", st.mtl_path);
        return status == PLATFORM_FILE_UNREADABLE ? refuse(st, "the MTL library %s cannot be read", st.mtl_path)
                                                  : refuse(st, "MTL file not found: %s", st.mtl_path);
    }
    bool ok = true;
    int32_t current = 0;
    char* buf = st.name_buffer;
    size_t n;
    bool whole, ended = true;
    uint32_t number = 0; // the library's own line, for the message
    auto fault = [&](const char* what) {
        ok = refuse(st, "MTL file %s line %u: %s", st.mtl_path, number, what);
    };
    while (ok && in.line(buf, OBJ_MTL_LINE_BYTES, &n, &whole)) {
        if (ended) number++;
        ended = whole;
        char* s = trim(buf, &n);
        if (starts(s, "newmtl ")) {
            size_t k = std::strlen(s + 7);
            char* nm = trim(s + 7, &k);
            current = material(st, nm);
            if (current < 0) fault("more than 256 materials");
            else st.defined[current] = true;
        } else if (starts(s, "Kd ")) {
            // Exactly three finite numbers, each clamped to 0..1.
            float v[3];
            const char* p = s + 3;
            int got = 0;
            for (; got < 3; got++) {
                char* end = nullptr;
                v[got] = std::strtof(p, &end);
                if (end == p || !std::isfinite(v[got])) break;
                p = end;
            }
            while (space(*p)) p++;
            if (got != 3 || *p) {
                fault("Kd takes exactly three finite numbers");
                break;
            }
            for (float& c : v) c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
            st.materials[current].diffuse_r = v[0];
            st.materials[current].diffuse_g = v[1];
            st.materials[current].diffuse_b = v[2];
        } else if (starts(s, "map_Kd ")) {
            size_t k = std::strlen(s + 7);
            char* nm = trim(s + 7, &k);
            char resolved[OBJ_PATH_BYTES];
            // Texture options (a leading '-') are not supported.
            if (nm[0] == '-') {
                fault("texture options (map_Kd -...) are not supported");
                break;
            }
            if (const char* why = refused_name(st.mtl_path, nm, resolved, sizeof resolved)) {
                char what[OBJ_WHY_BYTES];
                std::snprintf(what, sizeof what, "the texture %s %s", quoted(nm), why);
                fault(what);
                break;
            }
            std::memcpy(st.materials[current].texture, resolved, sizeof resolved);
        }
    }
    if (ok && in.error) ok = refuse(st, "the MTL library %s cannot be read to its end", st.mtl_path);
    std::fclose(in.f);
    in.f = nullptr;
    return ok;
}

// One index of a face reference into a list of `count` entries of a kind ("position"):
// digits with an optional sign, not 0; positive i names entry i - 1, negative -k the k-th
// counted back from the last. False with what is wrong.
bool index(reader_state& st, const char** s, uint32_t count, const char* kind, uint32_t* out) {
    const char* p = *s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return refuse(st, "a face corner's %s is not a number", kind);
    uint64_t v = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (uint64_t)(*p++ - '0');
        if (v > 0xFFFFFFFFull) break;
    }
    if (v == 0) return refuse(st, "a face refers to %s 0 (they are counted from 1)", kind);
    if (v > count) {
        int shown = (int)(p - digits) < 12 ? (int)(p - digits) : 12;
        char before[32] = "none comes";
        if (count) std::snprintf(before, sizeof before, "%u come%s", count, count == 1 ? "s" : "");
        return refuse(st, "a face refers to %s %s%.*s%s, but %s before it", kind, negative ? "-" : "", shown, digits,
                      (int)(p - digits) > shown || (*p >= '0' && *p <= '9') ? "..." : "", before);
    }
    *out = negative ? count - (uint32_t)v : (uint32_t)v - 1;
    *s = p;
    return true;
}

// A face line's references after "f": a fan of triangles in the current material and part.
bool face(reader_state& st, const char* s) {
    uint32_t n = 0;
    for (;;) {
        while (space(*s)) s++;
        if (!*s) break;
        if (n == OBJ_FACE_CORNERS_MAX) return refuse(st, "a face has more than 256 corners");
        uint32_t v, t = 0;
        bool has_t = false;
        const char* corner = s;
        if (!index(st, &s, st.positions.count, "position", &v)) return false;
        if (*s == '/') {
            s++;
            if (*s == '/') {
                s++;
                uint32_t vn;
                if (!index(st, &s, st.normals, "normal", &vn)) return false;
            } else {
                if (!index(st, &s, st.texcoords.count, "texture coordinate", &t)) return false;
                has_t = true;
                if (*s == '/') {
                    s++;
                    uint32_t vn;
                    if (!index(st, &s, st.normals, "normal", &vn)) return false;
                }
            }
        }
        if (*s && !space(*s)) {
            const char* e = s;
            while (*e && !space(*e)) e++;
            return refuse(st, "the face corner \"%.*s\" is none of v, v/vt, v/vt/vn and v//vn",
                          (int)(e - corner) < 40 ? (int)(e - corner) : 40, corner);
        }
        const vec3& p = st.positions.items[v];
        obj_corner& c = st.corners[n++];
        c = {p.x, p.y, p.z, 0.0f, 0.0f};
        if (has_t) {
            c.u = st.texcoords.items[t].u;
            c.v = st.texcoords.items[t].v;
        }
    }
    if (n < 3) return refuse(st, "a face has fewer than three corners");
    if ((uint64_t)st.triangles.count + (n - 2) > OBJ_TRIANGLES_MAX) return refuse(st, "more than 2000000 triangles");
    for (uint32_t k = 1; k + 1 < n; k++) {
        obj_triangle tri;
        std::memset(&tri, 0, sizeof tri);
        tri.c[0] = st.corners[0];
        tri.c[1] = st.corners[k];
        tri.c[2] = st.corners[k + 1];
        tri.material = st.material;
        tri.part = st.part;
        if (!st.triangles.push(tri)) return refuse(st, "out of memory");
    }
    return true;
}

// The part an "o" (object) or "g" (group) line selects.
void part_line(reader_state& st, bool object, char* rest) {
    size_t n = std::strlen(rest);
    const char* name = trim(rest, &n);
    uint8_t candidate = object ? 0 : st.object_part;
    for (int i = 1; i <= 6; i++) {
        char wheel[8];
        std::snprintf(wheel, sizeof wheel, "wheel%d", i);
        if (std::strcmp(name, wheel) == 0 || (std::strncmp(name, wheel, 6) == 0 && name[6] == '_'))
            candidate = (uint8_t)i;
    }
    if (std::strcmp(name, "tires") == 0 || std::strcmp(name, "wheels") == 0)
        candidate = OBJ_PART_UNASSIGNED;
    st.part = candidate;
    if (object) st.object_part = candidate;
}

// One line of the OBJ file (already trimmed and cut at its comment); false fails the load.
bool obj_line(reader_state& st, char* s) {
    if (starts(s, "v ") || starts(s, "vt ") || starts(s, "vn ")) {
        float v[3];
        if (s[1] == ' ') {
            if (st.positions.count >= OBJ_VECTORS_MAX) return refuse(st, "more than 4000000 positions");
            if (!numbers(s + 2, 3, v))
                return refuse(st, "a position takes three numbers, each finite and at most 1e9 in size");
            return st.positions.push({v[0], v[1], v[2]}) || refuse(st, "out of memory");
        }
        if (s[1] == 't') {
            if (st.texcoords.count >= OBJ_VECTORS_MAX) return refuse(st, "more than 4000000 texture coordinates");
            if (!numbers(s + 3, 2, v))
                return refuse(st, "a texture coordinate takes two or three numbers, each finite and at most 1e9 in size");
            return st.texcoords.push({v[0], v[1]}) || refuse(st, "out of memory");
        }
        if (st.normals >= OBJ_VECTORS_MAX) return refuse(st, "more than 4000000 normals");
        if (!numbers(s + 3, 3, v)) return refuse(st, "a normal takes three numbers, each finite and at most 1e9 in size");
        st.normals++; // normals only validate the faces' references
        return true;
    }
    // The names of these two lines are taken without the blanks around them.
    if (starts(s, "mtllib ")) return read_mtl(st, skip_blanks(s + 7));
    if (starts(s, "usemtl ")) {
        st.material = material(st, skip_blanks(s + 7));
        if (st.material >= 0 && !st.used_at[st.material]) st.used_at[st.material] = st.line;
        return st.material >= 0 || refuse(st, "more than 256 materials");
    }
    if ((s[0] == 'o' || s[0] == 'g') && space(s[1])) {
        part_line(st, s[0] == 'o', s + 2);
        return true;
    }
    if (s[0] == 'f' && space(s[1])) return face(st, s + 2);
    return true; // "s", "l", empty lines and everything else change nothing
}

// "tires"/"wheels" geometry by quarter: in front of (z above) the middle of its z range
// parts 1 and 2, behind parts 3 and 4; the odd part at positive x.
void assign_wheels(obj_triangle* t, uint32_t n) {
    float lo = INFINITY, hi = -INFINITY;
    for (uint32_t i = 0; i < n; i++) {
        if (t[i].part != OBJ_PART_UNASSIGNED) continue;
        for (const obj_corner& c : t[i].c) {
            lo = c.z < lo ? c.z : lo;
            hi = c.z > hi ? c.z : hi;
        }
    }
    float mid = 0.5f * (lo + hi);
    for (uint32_t i = 0; i < n; i++) {
        if (t[i].part != OBJ_PART_UNASSIGNED) continue;
        float cx = t[i].c[0].x / 3.0f + t[i].c[1].x / 3.0f + t[i].c[2].x / 3.0f;
        float cz = t[i].c[0].z / 3.0f + t[i].c[1].z / 3.0f + t[i].c[2].z / 3.0f;
        uint8_t base = cz > mid ? 1 : 3;
        t[i].part = cx > 0.0f ? base : (uint8_t)(base + 1);
    }
}

void bounds(obj_model* m, const obj_triangle* t, uint32_t n) {
    for (uint32_t p = 0; p < OBJ_PARTS; p++)
        for (int k = 0; k < 3; k++) {
            m->part_min[p][k] = INFINITY;
            m->part_max[p][k] = -INFINITY;
        }
    for (uint32_t i = 0; i < n; i++) {
        float* lo = m->part_min[t[i].part];
        float* hi = m->part_max[t[i].part];
        for (const obj_corner& c : t[i].c) {
            const float v[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; k++) {
                lo[k] = v[k] < lo[k] ? v[k] : lo[k];
                hi[k] = v[k] > hi[k] ? v[k] : hi[k];
            }
        }
    }
}

// A usemtl whose material no library's newmtl made is taken (its faces white, untextured),
// and said: the first few such materials by name and line, then how many more.
void note_missing_materials(const reader_state& st) {
    uint32_t named = 0, more = 0;
    for (uint32_t i = 1; i < st.material_count; i++) {
        if (!st.used_at[i] || st.defined[i]) continue;
        if (named++ < OBJ_MISSING_MATERIALS_NAMED)
            std::fprintf(stderr,
                         "external: %s line %u: usemtl %s: no MTL library of the model has that material "
                         "(no newmtl of that name); its faces are drawn white, without a texture\n",
                         st.path, st.used_at[i], quoted(st.materials[i].name));
        else
            more++;
    }
    if (more) std::fprintf(stderr, "external: %s: %u more materials no MTL library has\n", st.path, more);
}

} // namespace

int obj_relative(const char* base, const char* name, char* out, size_t out_size) {
    if (climbs(name)) return 0; // no component may climb out of the folder
    const char* slash = std::strrchr(base, '/');
    size_t head = slash ? (size_t)(slash - base) + 1 : 0;
    size_t tail = std::strlen(name);
    if (head + tail + 1 > out_size) return 0;
    std::memcpy(out, base, head);
    for (size_t i = 0; i < tail; i++) out[head + i] = name[i] == '\\' ? '/' : name[i];
    out[head + tail] = 0;
    return 1;
}

int obj_load(const char* path, obj_model* model, char* error, size_t error_size) {
    auto fail_open = [&] {
        if (error && error_size) std::snprintf(error, error_size, "cannot open OBJ: %s", path);
        return 0;
    };
    if (!path || !model) return fail_open();
    static text_reader in;          // 64 KiB block
    static char line[OBJ_LINE_BYTES]; // one line
    static reader_state st;         // 256 corners, two paths, a name buffer
    in.open(platform_files_open(path));
    if (!in.f) return fail_open();
    st.reset(path);
    st.materials = static_cast<obj_material*>(std::calloc(OBJ_MATERIALS_MAX, sizeof(obj_material)));
    uint32_t number = 0;
    bool ok = (st.materials != nullptr && material(st, "default") == 0) || refuse(st, "out of memory");
    size_t n;
    bool whole;
    while (ok && in.line(line, sizeof line, &n, &whole)) {
        number++;
        if (!whole) {
            ok = refuse(st, "a line longer than %u bytes", (unsigned)(OBJ_LINE_BYTES - 1));
            break;
        }
        char* s = trim(line, &n);
        // The text before a comment loses its trailing blanks as well, so that
        // "usemtl red # paint" names the material "red" of the library.
        if (char* hash = std::strchr(s, '#')) {
            *hash = 0;
            n = (size_t)(hash - s);
            s = trim(s, &n);
        }
        st.line = number;
        ok = obj_line(st, s);
    }
    if (ok && in.error) ok = refuse(st, "the file cannot be read to its end");
    if (ok && st.triangles.count == 0) ok = refuse(st, "no faces of three or more corners: the model has no triangles");
    std::fclose(in.f);
    in.f = nullptr;
    if (!ok) {
        st.release();
        if (error && error_size)
            std::snprintf(error, error_size, "invalid/unsupported OBJ or MTL at line %u: %s: %s", number, path, st.why);
        return 0;
    }
    note_missing_materials(st);
    assign_wheels(st.triangles.items, st.triangles.count);
    std::memset(model, 0, sizeof *model);
    model->triangles = st.triangles.items;
    model->triangle_count = st.triangles.count;
    // The materials' array shrinks to the ones in use.
    void* fitted = std::realloc(st.materials, st.material_count * sizeof(obj_material));
    if (fitted) st.materials = static_cast<obj_material*>(fitted);
    model->materials = st.materials;
    model->material_count = st.material_count;
    bounds(model, st.triangles.items, st.triangles.count);
    st.triangles = {};
    st.materials = nullptr;
    st.release();
    return 1;
}

void obj_free(obj_model* model) {
    if (!model) return;
    std::free(const_cast<obj_triangle*>(model->triangles));
    std::free(const_cast<obj_material*>(model->materials));
    std::memset(model, 0, sizeof *model);
}
