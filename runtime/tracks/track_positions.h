// Race positions on a custom track, in place of the game's position pass and its wrong-way
// test, which both read the game's own track data. The actors are ranked by their native
// route progress; only human-controlled actors get a wrong-way time, as on the game's tracks
// (the game's wrong-way test is called from its position pass only).
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

constexpr uint32_t ACTOR_WRONG_WAY_MS = 2160; // word
constexpr uint32_t ACTOR_RACE_POSITION = 1506; // byte, 0 = first
constexpr uint32_t GAME_POSITION_TABLE = GUEST_RACE_ORDER_TABLE; // byte k: index of the actor in position k
constexpr uint32_t TRACK_WRONG_WAY_CAP_MS = 60000;

// Keeps the actor's wrong-way time (+2160): it grows by min(dt, 100) ms per call while the
// car moves faster than 1 unit per second more than about 113.6 degrees away from the AI
// path's direction at its slot's path distance (or the route's direction), else it is 0.
// Nothing for an invalid actor address.
void track_mods_wrong_way_native(uint32_t actor, uint32_t dt_ms);
// Orders the placed actors (finished ones by finish stamp first, then laps, next gate and
// AI path distance; ties keep slot order), writes each one's race position and the game's
// position table, and runs the wrong-way test for human-controlled actors. Nothing unless a
// custom track is in force.
void track_mods_rank_native(uint32_t dt_ms);
