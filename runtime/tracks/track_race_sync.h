// The game's view of an actor's race progress on a custom track. The route logic keeps the
// progress natively (tracks::route); the game's race logic, HUD and results read the actor's
// own progress fields, so the contact step copies the native progress into them around every
// route step, and a respawn or an actor that has not moved yet has them wiped.
#pragma once
#include <cstdint>

#include "runtime/tracks/track_route.h"

// actor_record progress fields.
constexpr uint32_t ACTOR_GATE_FLAGS = 1452;  // 10 bytes, one per checkpoint
constexpr uint32_t ACTOR_GATE_FLAG_BYTES = 10;
constexpr uint32_t ACTOR_LAP_TIMES = 1464;   // 8 words, +4 per lap
constexpr uint32_t ACTOR_LAP_TIME_WORDS = 8;
constexpr uint32_t ACTOR_PROGRESS_WORD = 1496;
constexpr uint32_t ACTOR_LAPS_DONE = 1504;   // byte
constexpr uint32_t ACTOR_NEXT_GATE = 1505;   // byte
constexpr uint32_t ACTOR_FINISHED_FLAG = 1507; // byte

// Clears the actor's race progress in the game: the ten gate flags, the eight lap times, the
// word +1496, laps, next gate and the finished byte. Nothing for an invalid actor address.
void track_race_restart(uint32_t actor);
// Writes the race parameters of the track in force and copies one slot's native progress
// into the actor's gate flags, next gate, laps and finished bytes. Nothing for an invalid
// actor address or a null progress.
void track_race_sync(uint32_t actor, const track_route_progress* progress);
