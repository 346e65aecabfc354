// The custom track's pick-ups, run through the game's own pick-up system: their types are
// registered with the game's pick-up code, a touched item is handed to the game's routine by
// which a car takes a pick-up (so the car gets the game's effect, sound and icon), the item
// hides and comes back after its respawn time. One small GPU mesh per type (a coloured
// octahedron) is shown by the track's drawing at every active item. The contact step drives
// the tick and the touches; the game's pick-up start-up and shutdown reach the ready and stop
// hooks through the seam of runtime/seams/track_items.h. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/seams/glb_records.h"

constexpr uint32_t TRACK_ITEM_SLOTS = 8;
constexpr uint32_t TRACK_ITEM_MOVE_MAX2 = 16000000; // a longer move (4,000) is not swept
constexpr uint32_t TRACK_ITEM_RANDOM = 6;           // "random" is never registered

// The block the rollback engine keeps: taken_at, blocked, previous, owners, ready, one active
// byte per item, the item count covered, then the registration flag (the registration itself
// lies in guest memory, which is rolled back with it).
struct track_items_snapshot {
    uint32_t taken_at[GLB_ITEMS_MAX];
    uint32_t blocked[GLB_ITEMS_MAX];
    float previous[TRACK_ITEM_SLOTS][3];
    uint32_t owners[TRACK_ITEM_SLOTS];
    uint32_t ready[TRACK_ITEM_SLOTS];
    uint8_t active[GLB_ITEMS_MAX];
    uint32_t count;
    uint32_t native_ready;
};

// Releases the type meshes and forgets the track and every item and slot state (the slots'
// previous positions stay).
void track_items_reset(void);
// Puts the track's items in play: a mesh per type, every item active.
void track_items_prepare(glb_track* track);
// The octahedron of a type's colour as a mesh: its id, 0 on failure.
int32_t make_mesh(uint32_t type);
// The slot's next touch starts without a sweep (a spawn).
void track_items_actor_reset(uint32_t slot);
// The game's pick-up start-up has run: register the types when a track with items is in force.
void track_items_native_ready(void);
// The game's pick-up shutdown begins: the types count as unregistered.
void track_items_native_stop(void);
// Once per contact step: registration if due, respawns.
void track_items_tick(uint32_t clock);
// Once per contact step and actor: position in track space.
void track_items_touch(uint32_t actor, uint32_t slot, const float position[3], uint32_t clock);

size_t track_items_snapshot_size(void);
void track_items_snapshot_save(void* block);
void track_items_snapshot_load(const void* block);

// The type's mesh id (0 none), the registration flag, an item's take stamp and blocked bits.
int32_t track_items_mesh(uint32_t type);
uint32_t track_items_registered(void);
uint32_t track_items_taken_at(uint32_t item);
uint32_t track_items_blocked(uint32_t item);
// Back to a new process's state, the slots' previous positions too (for tests).
void track_items_forget(void);
