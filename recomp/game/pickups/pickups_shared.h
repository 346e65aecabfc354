// What the files of the pick-ups and trackside objects share: their named data, the records,
// the service slots they call and the small steps several routines take alike (a heap block, a
// list call, a player's effect list, the race clock, the actor of a player).
#pragma once
#include "generated/recomp/game/pickups/pickups.h"
#include "generated/recomp/game/pickups/track_animations.h"
#include "recomp/game/pickups/records.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/collision_body.h"
#include "recomp/game/records/fixed_maths.h"
#include "recomp/game/records/guest_list.h"
#include "recomp/game/records/rigid_body_state.h"
#include "recomp/game/system/system_core.h"

// ---------------------------------------------------------------------------
// Service slots

// engine_service_table
constexpr uint32_t ENGINE_RANDOM_BELOW = 4;
constexpr uint32_t ENGINE_LEVEL_OBJECT_COUNT = 100;
constexpr uint32_t ENGINE_LEVEL_OBJECT = 104;
constexpr uint32_t ENGINE_PROP_MOVED = 108;      // takes anything, does nothing
constexpr uint32_t ENGINE_PROP_STRUCK = 112;     // the object's effect and particles
constexpr uint32_t ENGINE_PLACEMENT_COUNT = 116;
constexpr uint32_t ENGINE_PLACEMENT = 120;
constexpr uint32_t ENGINE_PLACEMENT_SHOWN = 124;
constexpr uint32_t ENGINE_PART_PLACED = 184;     // a car part drawn from a given transform
constexpr uint32_t ENGINE_PICKUP_SWITCH = 208;   // a slot the installer leaves at the default
constexpr uint32_t ENGINE_TYPE_LOADER = 248;
// audio_service_table
constexpr uint32_t AUDIO_EFFECT = 0;

// ---------------------------------------------------------------------------
// Values

constexpr uint32_t ONE = 4096;         // 1.0 in 20.12
constexpr uint32_t PLAYERS = 6;        // effect lists and actors
constexpr uint32_t HUMAN_DRIVEN = 2;   // the actor's control-mode byte
constexpr uint32_t POINT_CAR_DRIVEN = 1;
constexpr uint32_t TICK_STEP = 102;    // one 25 ms tick in 4096ths of a second

// ---------------------------------------------------------------------------
// Steps several routines take

// Calls an engine service slot with up to four arguments; v0.
static inline uint32_t pickups_engine(uint32_t sk_self, uint32_t slot, uint32_t a0 = 0, uint32_t a1 = 0,
                                      uint32_t a2 = 0, uint32_t a3 = 0) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(6);
    CALL_AT(ENGINE_SERVICE_TABLE + slot);
    return R[2];
}

// A guest heap block of n bytes; 0 when the heap has no room.
static inline uint32_t pickups_alloc(uint32_t sk_self, uint32_t n) {
    R[4] = n;
    CHARGE(3);
    CALL(80012d50);
    return R[2];
}

static inline void pickups_free(uint32_t sk_self, uint32_t block) {
    R[4] = block;
    CHARGE(3);
    CALL(80012d70);
}

// The guest library's fill of n bytes at `at` with the byte v.
static inline void pickups_fill(uint32_t sk_self, uint32_t at, uint32_t v, uint32_t n) {
    R[4] = at;
    R[5] = v;
    R[6] = n;
    CHARGE(4);
    CALL(800a435c);
}

// The race clock in ms.
static inline uint32_t pickups_clock(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006122c);
    return R[2];
}

// The actor record of player (car) p.
static inline uint32_t pickups_actor(uint32_t sk_self, uint32_t p) {
    R[4] = p;
    CHARGE(3);
    CALL(8004613c);
    return R[2];
}

// Player p's effect list. The actor's index byte is 0..5 for every car of a race; a larger
// one has no list (the console read the words after the six as list heads).
static inline uint32_t effect_list(uint32_t p) { return p < PLAYERS ? GET(PICKUP_EFFECT_LISTS, p) : 0u; }

// The list routines, each with its head and data.
static inline uint32_t list_add(uint32_t sk_self, uint32_t head, uint32_t data) {
    R[4] = head;
    R[5] = data;
    CHARGE(4);
    CALL(80061c00);
    return R[2];
}
static inline void list_take(uint32_t sk_self, uint32_t head, uint32_t data) {
    R[4] = head;
    R[5] = data;
    CHARGE(4);
    CALL(80061cac);
}
static inline uint32_t list_create(uint32_t sk_self) {
    CHARGE(2);
    CALL(80061b68);
    return R[2];
}
static inline void list_free(uint32_t sk_self, uint32_t head) {
    R[4] = head;
    CHARGE(3);
    CALL(80061ba8);
}
static inline void list_free_data(uint32_t sk_self, uint32_t head) {
    R[4] = head;
    CHARGE(3);
    CALL(800676c0);
}

// The first node of a list, 0 for an empty list or for none (a list whose head the heap
// could not give).
static inline uint32_t list_first(uint32_t head) { return head != 0 ? GET(LIST_HEAD_FIRST, head) : 0u; }

// The pick-up type routines used across files.
static inline uint32_t type_id_of_name(uint32_t sk_self, uint32_t name) {
    R[4] = name;
    CHARGE(3);
    CALL(800672a0);
    return R[2];
}

// The unlock car table entry of a track choice: the set-up's track (0..3) and its variant
// plus one (1..3).
constexpr uint32_t TRACK_CHOICES = 12;
