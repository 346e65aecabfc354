// The records of a loaded custom track: its triangles with their material and collision
// words, the spatial tree over them, the route gates, the AI path, the pick-ups, the lights
// and the clear colour. One definition for the loader, the collision queries, the route and
// grid code, the race runtime, the track AI and the renderer's mesh store.
//
// Units and axes: a glTF position (X, Y, Z) with Y up becomes the track position
// (s X, -s Z, s Y), s being the unit scale (400 by default, or the track's unitScale); a
// direction is converted without s and normalised; radii, gate widths and heights are
// multiplied by s. Everything in a glb_track is in that one space.
#pragma once
#include <cstdint>

struct glb_corner {
    float x, y, z, u, v, r, g, b, a, nx, ny, nz;
};
static_assert(sizeof(glb_corner) == 48);

// One triangle of the scene. The mesh store reads the corners and the fields up to skybox;
// the fields after it are the loader's.
struct glb_triangle {
    glb_corner c[3];
    int32_t texture_slot; // external texture slot, -1 none
    int32_t material;     // glTF material index, -1 none
    float roughness, metallic;
    float emissive_r, emissive_g, emissive_b; // emissive factor times its strength
    int32_t unlit;  // the material is unlit, or the triangle is a backdrop triangle
    int32_t skybox; // the backdrop flag: 1 for sky and backdrop geometry
    uint32_t double_sided;
    int32_t order_bias; // 0..496, a multiple of 16 (_PSX_OT_BIAS), 0 when absent
    int32_t quad_id;    // 0..200000 (_PSX_QUAD_ID), -1 when absent
    uint32_t live_vram; // 1 only in load mode 0 for a material flagged liveVRAM
    int16_t clut, page; // low 16 bits of the material's extras, -1 when absent
    uint32_t node;      // the glTF node that produced it
    uint32_t collision; // GLB_COLLISION_*: 0 none, 1 solid road, 2 barrier
    uint32_t road_image; // the base colour image's name says track, road or asphalt
};
static_assert(sizeof(glb_triangle) == 212);

constexpr uint32_t GLB_COLLISION_NONE = 0;
constexpr uint32_t GLB_COLLISION_ROAD = 1;    // bit 0: drivable road
constexpr uint32_t GLB_COLLISION_BARRIER = 2; // bit 1: barrier

// The track's lighting, copied unchanged into the mesh for the draw side: own_light is the
// "sun set" flag (a light or a sun node of the file gave the sun direction), then the sun
// direction, the sun colour and the ambient colour.
constexpr int GLB_LIGHT_VALUES = 9;
constexpr int GLB_LIGHT_SUN_DIRECTION = 0, GLB_LIGHT_SUN_COLOUR = 3, GLB_LIGHT_AMBIENT = 6;
struct glb_lighting {
    int32_t own_light;
    float values[GLB_LIGHT_VALUES];
};

// One route gate: a window in the plane through position with normal forward. It reaches
// 0.5 width to each side along forward x up, and from bottom to height along up.
struct glb_gate {
    float position[3];
    float forward[3]; // unit, in the race direction
    float up[3];      // unit, (nearly) perpendicular to forward
    float width;      // s width
    float height;     // the larger of s height and twice the stored width
    float bottom;     // s bottom, 0 when the file gives none
    uint32_t has_bottom;
};

// One pick-up.
struct glb_item {
    float position[3];
    float radius;     // s radius
    uint32_t type;    // 1..11, the index of its name in track_item_names
    uint32_t respawn; // milliseconds
    uint32_t active;  // 1 for every loaded item
    uint32_t mesh;    // 0 after loading; the pick-up set-up keeps its type's mesh id here
};

// Pick-up types by number, 1..11 (0 and 7 have none); their names are the loader's
// (track_item_names, runtime/tracks/glb_track.h).
constexpr uint32_t TRACK_ITEM_TYPES = 12;

// One node of the spatial tree, stored depth first. A leaf has next = its own index + 1; an
// internal node's children are the node after it (first half of its run) and the node at
// that child's next (second half). The root is node 0 and covers the whole triangle order.
struct glb_tree_node {
    uint32_t first; // first position in the triangle order covered
    uint32_t count; // number of triangles covered
    uint32_t next;  // the first node after this node's subtree
    float min[3], max[3];
};

constexpr uint32_t GLB_GATES_MAX = 128;
constexpr uint32_t GLB_CHECKPOINTS_MAX = 127;
constexpr uint32_t GLB_ITEMS_MAX = 1024;
constexpr uint32_t GLB_LAPS_MAX = 8;

// The loaded track, owned by whoever holds the record and freed with glb_track_free.
struct glb_track {
    glb_triangle* triangles; // in reading order
    uint32_t triangle_count; // at least 1 in a loaded track
    glb_tree_node* tree_nodes;
    uint32_t tree_node_count;
    uint32_t* triangle_order;  // triangle indices in tree order
    uint8_t* selection_bytes;  // per triangle 0, 1 or 2 (track_cells_select)
    uint32_t* selection_bits;  // a bit per triangle ((count + 31) / 32 words)
    uint32_t has_start;
    float start[3];
    float forward[3]; // unit
    uint32_t gate_count; // 0..128: the checkpoints in race order, then the finish gate
    uint32_t path_count; // 0 or at least 2
    uint32_t laps;       // 1..8
    glb_gate gates[GLB_GATES_MAX];
    float (*path)[3]; // AI path points
    uint32_t ai_disabled;
    uint32_t item_count; // 0..1024
    glb_item* items;
    glb_lighting lighting; // sun set, sun direction (default 0.35, 0.45, 0.82), sun colour
                           // (1.0, 0.98, 0.92), ambient (0.42, 0.45, 0.5)
    uint32_t skybox_found; // at least one backdrop triangle
    float skybox_x, skybox_y, skybox_z; // centre of the backdrop triangles' bounding box
    float skybox_radius;                // half its largest extent
    uint32_t clear_colour_set;
    float clear_colour[3]; // red, green, blue in 0..255
};
