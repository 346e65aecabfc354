// Precise vertices: the float screen position and camera depth that the geometry
// coprocessor computed, kept beside the three screen-FIFO slots and attached to every guest
// word where the game stored a screen coordinate, so the GPU can find it again.
//
// What translated code uses of them (the vertex, the two scopes, the lookup, assignment and
// read of a vertex) belongs to its contract, runtime/guest/gte.h.
#pragma once
#include <cstdint>

#include "runtime/guest/gte.h"
#include "runtime/guest/guest.h"

// Slots beside SXY0, SXY1, SXY2 (registers 12, 13, 14; 15 names slot 2). Plain data, like
// the register file.
extern gte_vertex depth_fifo[3];
extern uint32_t depth_epoch;     // current epoch of the tags; never 0
extern int depth_enabled;        // the depth-point table is on (mode 2)
extern int gte_world_depth_only; // only scoped vertices keep a precise vertex

constexpr uint32_t GTE_DEPTH_POINTS = 65536u;

// Tag index of a 4-byte-aligned word of the first RAM image or the scratchpad, else -1.
int32_t gte_tag_index(uint32_t address);

// 0 off, 1 on, 2 on with the depth-point table. Every call empties the slots and drops
// every tag (bitmap cleared, epoch advanced).
void gte_depth_enable(int mode);
void gte_depth_begin_frame(void); // drops every tag and empties the slots; flags unchanged
void gte_depth_reset(void);       // tagging and the point table off, slots and tags dropped

// After a store of a value read from register 12..15 at address: the slot's vertex is
// recorded for the word with the stored value (a vertex without depth removes the tag).
void gte_depth_capture(uint32_t address, uint32_t reg, uint32_t stored);
void gte_vertex_restore(uint32_t reg, const gte_vertex& v); // ignored for other registers
void gte_depth_restore(uint32_t reg, float z);           // slot = depth only
void gte_depth_assign(uint32_t address, uint32_t word, float z);
float gte_depth_memory_lookup(uint32_t address, uint32_t word); // depth of a tag, else 0

// The depth-point table (mode 2): projected depth by screen word, this epoch. A point seen
// at clearly different depths is ambiguous and looks up as 0.
void gte_depth_point_record(uint32_t sxy, float depth);
float gte_depth_lookup(uint32_t sxy);

// The slots move down as the screen FIFO does on a push of SXYP; slot 2 becomes all zero.
void gte_depth_shift(void);

// What a projection does to slot 2 after computing v: the FIFO moves down, the scopes
// decide what is kept, and in mode 2 the point is recorded with depth zs.
void gte_depth_push(const gte_vertex& v, uint32_t sxy2, int32_t zs);
