// Precise vertices: the float screen position and camera depth that the geometry
// coprocessor computed, kept beside the three screen-FIFO slots and attached to every guest
// word where the game stored a screen coordinate, so the GPU can find it again.
#pragma once
#include <cstdint>

#include "recomp/guest.h"

struct gte_vertex {
    float x, y;    // screen position in pixels (screen centre included, drawing offset not)
    float z;       // camera depth; below 1 means no depth
    int32_t valid; // x and y are finite
    int32_t terrain; // projected inside the terrain scope
};
static_assert(sizeof(gte_vertex) == 20);

// Slots beside SXY0, SXY1, SXY2 (registers 12, 13, 14; 15 names slot 2).
extern gte_vertex depth_fifo[3];
extern uint32_t depth_epoch;
extern int depth_enabled;             // the depth-point table is on (mode 2)
extern int gte_car_depth_scope;       // set by patched car drawers around their transforms
extern int gte_terrain_depth_scope;   // set by patched terrain drawers
extern int gte_world_depth_only;      // only scoped vertices keep a precise vertex

constexpr uint32_t GTE_TAG_WORDS = 524544u; // RAM words, then scratchpad words
constexpr uint32_t GTE_DEPTH_POINTS = 65536u;

// Tag index of a 4-byte-aligned RAM or scratchpad word, or -1.
int32_t gte_tag_index(uint32_t address);

void gte_depth_enable(int mode); // 0 off, 1 on, 2 on with the depth-point table
void gte_depth_begin_frame(void);
void gte_depth_reset(void);      // tagging and the point table off, slots and bitmap cleared
void gte_depth_capture(uint32_t address, uint32_t reg, uint32_t stored);
int gte_vertex_memory_lookup(uint32_t address, uint32_t word, gte_vertex* out);
void gte_vertex_assign(uint32_t address, uint32_t word, const gte_vertex& v);
gte_vertex gte_vertex_read(uint32_t reg);
void gte_vertex_restore(uint32_t reg, const gte_vertex& v);
void gte_depth_restore(uint32_t reg, float z);
void gte_depth_assign(uint32_t address, uint32_t word, float z);
float gte_depth_memory_lookup(uint32_t address, uint32_t word);

// The depth-point table (mode 2): projected depth by screen word, this epoch.
void gte_depth_point_record(uint32_t sxy, float depth);
float gte_depth_lookup(uint32_t sxy);

// What a projection does to slot 2 after computing v: the FIFO moves down, the scopes
// decide what is kept, and in mode 2 the point is recorded with depth zs.
void gte_depth_push(const gte_vertex& v, uint32_t sxy2, int32_t zs);
