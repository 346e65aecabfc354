// Cars placed on a custom track: every time the game (re)spawns an actor (the end of its
// actor reset and of its body set-up) the spawn puts it back on the custom geometry, at its
// last checkpoint when it saved one, else at its grid place, else at the start, with cleared
// motion and fresh custom-track state. The grid is built once every racer has been placed.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

constexpr uint32_t GAME_ACTOR_COUNT = GUEST_ACTOR_COUNT; // word
constexpr uint32_t GAME_VIEW_COUNT = GUEST_VIEW_COUNT;   // byte
constexpr uint32_t GAME_CAMERAS[2] = {GUEST_CAMERA_RECORDS, GUEST_CAMERA_RECORDS + 100};
constexpr uint32_t CAMERA_TARGET = 74, CAMERA_SNAP = 77; // bytes of a camera record
constexpr uint32_t GAME_RACE_SETUP = GUEST_RACE_SETUP_RECORD;
constexpr uint32_t RACE_SETUP_RACERS = 24, RACE_SETUP_ROSTER_AT = 36, ROSTER_BYTES = 13, ROSTER_ORDER = 12;
constexpr uint32_t ACTOR_POSITION_COPY = 1948;   // 3 x s32
constexpr uint32_t ACTOR_ORIENTATION_COPY = 1964; // 9 x s16
constexpr uint32_t ACTOR_PHYSICS_MODE = 2193;    // byte; 2: native contacts
constexpr uint32_t ACTOR_SPAWN_WORD = 1584, ACTOR_SPAWN_TIMER = 2340;
constexpr uint32_t TRACK_GRID_RETRY_STEPS = 60;

// Places the actor (nothing without a custom track in force, for an invalid address or
// when every slot is owned by another actor).
void track_spawn_native(uint32_t actor);
// Builds the starting grid once the game's racers are all placed; where no formation fits,
// it is tried again 60 contact steps later until the race clock runs.
void prepare_grid(void);
// 1 when the computer cars may drive as far as the grid goes: it stands, or it found no room
// and the race runs without it (the cars drive from where they are).
int grid_settled(void);
// With SK_TRACK_STATS set: one line on why the game reset the actor.
void track_reset_trace_native(uint32_t actor, uint32_t entry, uint32_t caller);
