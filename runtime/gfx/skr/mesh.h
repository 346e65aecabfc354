// Meshes and native triangles: the geometry of mods (OBJ car parts) and custom tracks (GLB)
// that never passes through the emulated GPU's polygon commands.
//
//   mesh.cpp          the mesh store: OBJ parts and GLB tracks made into indexed meshes,
//                     reference counts, release
//   mesh_texture.cpp  external texture slots: PNG or BMP files from mod folders
//   mesh_native.cpp   mesh commands and native triangles recorded into the command lists
//
// The store keeps each mesh's vertices and indices on the CPU; the GL side uploads them once
// through skr_mesh_gl and the CPU copies are then freed. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/gfx/skr/capture.h"
#include "runtime/seams/glb_records.h"

// ---------------------------------------------------------------------------
// What the mod and custom-track loaders hand over

struct obj_corner {
    float x, y, z, u, v;
};
struct obj_triangle {
    obj_corner c[3];
    int32_t material; // index into the model's materials
    uint8_t part;     // 0 body, 1..6 wheels
};
struct obj_material {
    char name[128];    // NUL-terminated, at most 127 characters
    char texture[600]; // the diffuse texture's path ('/' separators), empty when none
    float diffuse_r, diffuse_g, diffuse_b;
};
static_assert(sizeof(obj_material) == 740);
constexpr uint32_t OBJ_MATERIALS_MAX = 256;
constexpr uint32_t OBJ_PARTS = 7; // part 0 the body, 1..6 the wheel parts
struct obj_model {
    const obj_triangle* triangles;
    uint32_t triangle_count;
    const obj_material* materials;
    uint32_t material_count; // at most OBJ_MATERIALS_MAX
    // Per part the smallest and largest x, y, z of its corners (+inf and -inf without any).
    float part_min[OBJ_PARTS][3];
    float part_max[OBJ_PARTS][3];
};

// A custom track: the loader's own records (glb_triangle, glb_lighting, glb_track).

// ---------------------------------------------------------------------------
// The store

struct skr_mesh_vertex {
    float x, y, z;
    float u, v;
    uint8_t r, g, b, a;
    float nx, ny, nz;
};
static_assert(sizeof(skr_mesh_vertex) == 36);

// One per material group, drawn with indices [first, first + count).
struct skr_mesh_draw {
    int32_t first, count;
    int32_t texture; // external texture slot, -1 none
    float roughness, metallic;
    float emissive_r, emissive_g, emissive_b;
    int32_t unlit;
    int32_t skybox;
};
static_assert(sizeof(skr_mesh_draw) == 40);

struct skr_mesh_record {
    uint32_t vertex_array, vertex_buffer, index_buffer; // GL names, 0 until uploaded
    int32_t refs;                                       // 0: a free record
    uint32_t vertex_count, index_count, draw_count;
    skr_mesh_draw* draws;
    glb_lighting lighting; // zero for OBJ parts
    float skybox_x, skybox_y, skybox_z, skybox_radius;
    // CPU copies until the GL side has uploaded them (then null)
    skr_mesh_vertex* vertices;
    uint32_t* indices;
};

extern skr_mesh_record* mesh_store; // skr_mesh id n is record n - 1
extern int32_t mesh_slots;          // records that exist, used or free

constexpr float SKR_OBJ_ROUGHNESS = 0.35f, SKR_OBJ_METALLIC = 0.5f;
constexpr float SKR_NORMAL_MIN_LENGTH = 0.000001f;
constexpr uint32_t SKR_MESH_TRIANGLES_MAX = 1431655765u; // 3 x this many indices fit 32 bits
constexpr float SKR_SKYBOX_SIZE = 20000.0f;

// An OBJ model's part as a mesh: its id (>= 1), -1 when the part has no triangle, 0 on
// failure. pivot is x, y, z; texture_slots has one slot per material (null: none).
int32_t skr_mesh_create(const obj_model* model, uint32_t part, const float pivot[3], float scale,
                        const int32_t* texture_slots);
// A custom track as one mesh: its id, -1 without triangles, 0 on failure.
int32_t skr_mesh_create_glb(const glb_track* track);
// Drops one reference; at none the record is freed for reuse. Unknown ids are ignored.
void skr_mesh_release(int32_t id);
// Adds a reference (command lists and publications hold one per mesh command).
void skr_mesh_retain(int32_t id);
// The record of an id in use, or null.
const skr_mesh_record* skr_mesh_get(int32_t id);
// qsort order of two 64-bit material keys: -1, 0 or 1, unsigned.
int glb_key_compare(const void* a, const void* b);

// ---------------------------------------------------------------------------
// External textures

struct skr_external_slot {
    uint32_t texture; // GL name, 0 until uploaded
    uint8_t* rgba;    // the pixels until the GL side has uploaded them (then null)
    int32_t width, height;
    int32_t linear; // filtering: 1 linear, 0 nearest
};
constexpr int32_t SKR_EXTERNAL_MAX = 4094;
constexpr int32_t SKR_EXT_CACHE_MAX = 4096;
constexpr size_t SKR_EXT_PATH_MAX = 255;
constexpr uint64_t SKR_EXTERNAL_BYTES_MAX = 4ull << 30; // 4 GiB of RGBA8
constexpr int32_t SKR_EXTERNAL_SIDE_MAX = 4096;

struct skr_ext_cache_entry {
    char path[SKR_EXT_PATH_MAX + 1];
    int32_t slot;
};
extern skr_external_slot external_tex[SKR_EXTERNAL_MAX];
extern int32_t external_count;
extern uint64_t external_bytes;
extern skr_ext_cache_entry ext_cache[SKR_EXT_CACHE_MAX];
extern int32_t ext_cache_count;

// The slot of a texture file (PNG, else BMP), loaded once per path; -1 on failure.
int32_t skr_external_texture(const char* path);
void skr_external_texture_filter(int32_t slot, int32_t linear);
// Frees every slot and forgets the cached paths (part of skr_mesh_store_clear).
void skr_external_clear(void);

// ---------------------------------------------------------------------------
// Mesh commands and native triangles. x0..y1 are the GPU's drawing area (inclusive),
// offset_x, offset_y its drawing offset.

void skr_external_mesh(int32_t id, const skr_mesh_placement& placement, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1, int32_t offset_x, int32_t offset_y);
void skr_external_triangle(const skr_native_vertex v[3], int32_t slot, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1, int32_t offset_x, int32_t offset_y);
void skr_track_triangle(const skr_native_vertex v[3], uint16_t clut, uint16_t texture_word,
                        int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t offset_x,
                        int32_t offset_y);
void skr_modern_triangle(const skr_native_vertex v[3], int32_t slot, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t offset_x, int32_t offset_y);
constexpr uint32_t SKR_CLASS_TRACK = 0x10u;

// ---------------------------------------------------------------------------
// Seam: the GL side. The default is no GL: meshes and pixels stay on the CPU.
struct skr_mesh_gl_t {
    // Uploads a new mesh (vertices, indices) and fills its three GL names; 0 when it
    // failed (the store then frees the record and the creation gives 0).
    int (*mesh_upload)(skr_mesh_record* record, uint32_t part, uint32_t triangles);
    void (*mesh_delete)(skr_mesh_record* record); // before a record is cleared
    // Makes a slot's texture (linear, repeat); its name, 0 when it failed.
    uint32_t (*texture_upload)(int32_t slot, const uint8_t* rgba, int32_t width, int32_t height);
    void (*texture_filter)(uint32_t texture, int32_t linear);
};
extern skr_mesh_gl_t skr_mesh_gl;
void skr_mesh_gl_set_defaults(void);

// Fills the GPU's native-drawing seam and the lists' mesh references.
void skr_mesh_install(void);
// Frees every mesh and external texture (shutdown and tests; owners hold ids across a core
// restart, so the start-up does not call it there).
void skr_mesh_store_clear(void);
