// The computer drivers of a custom track: once per race tick, at the entry of the game's
// driver tick, every computer car gets a driving profile from its own mechanics, a lane from
// its wander, the driving law's and the traffic's command, stunts or levelling in the air,
// and its controls, boost and stuck check written into its actor record, where the game's
// vehicle simulation reads them like a player's. A car stuck for more than a second, or
// making no progress along the path for a few seconds, is put back on the AI path 250 units
// further on; where cars are put forward at one stretch of the path again and again (a wall
// across the road, a gap in it), the log says so once.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

constexpr uint32_t GAME_AI_RANDOM = GUEST_AI_RANDOM_SEED;               // word
constexpr uint32_t GAME_DIFFICULTY_LOW = GUEST_RACE_SETTINGS_BLOCK;      // byte, percent
constexpr uint32_t GAME_DIFFICULTY_HIGH = GUEST_RACE_SETTINGS_BLOCK + 1; // byte, percent
constexpr uint32_t GAME_SKILL = GUEST_RACE_SETUP_RECORD + 114;           // byte
// The most a computer car that has finished drives at (track units a second): on along the
// path, clear of the line, not parked on it.
constexpr double TRACK_AI_FINISHED_SPEED = 250;
constexpr uint32_t ACTOR_STEER = 16, ACTOR_THROTTLE = 20, ACTOR_BRAKE = 24; // words, 4096 = full
constexpr uint32_t ACTOR_AIR_PITCH = 28, ACTOR_AIR_ROLL = 32;               // words
constexpr uint32_t ACTOR_AIR_BYTES = 36;           // 3 bytes
constexpr uint32_t ACTOR_BOOST = 39, ACTOR_CONTROL_BYTE = 40;
constexpr uint32_t ACTOR_ENGINE_LIMIT = 1384, ACTOR_GEARS = 1392, ACTOR_FINAL_DRIVE = 1396;
constexpr uint32_t ACTOR_STEER_RANGE = 1600, ACTOR_MASS = 1604, ACTOR_GRIP = 1648;
constexpr uint32_t ACTOR_STUNT_A = 2154, ACTOR_STUNT_B = 2155, ACTOR_LANDED_LEVEL = 2164;
// Respawns this near one another along the path are at one stop; put forward there this many
// times, the log names it.
constexpr double TRACK_STOP_REACH = 300;
constexpr uint32_t TRACK_STOP_SAY = 3;

struct track_ai_path;

// The driver tick's hook: elapsed milliseconds of the tick (at most 100 are used).
void track_ai_tick_native(uint32_t elapsed_ms);
// Puts the computer car of this slot on the AI path 250 units past its path distance (on the
// guide route while the car is driven on it).
void track_mods_ai_instant_respawn(uint32_t actor, uint32_t slot);
// The path the track AI drives the car on: the track's AI path, or, while the track has none,
// the guide route of SK_TRACK_AUTODRIVE (when there is one; not for the computer cars of a
// track whose aiEnabled is false).
const track_ai_path* track_ai_path_of(uint32_t actor);
// The car's top speed from its gearing: r / (final x top gear) x wheel diameter x pi / 60,
// or 2,400 when the mechanics are implausible.
float track_ai_top_speed(uint32_t actor);
// The pace from the difficulty bytes and the skill byte.
float track_ai_pace(void);
// The test switch SK_TRACK_AUTODRIVE as the track AI takes it: 0 off, 1 the players' cars
// driven by the track AI from the race's start, a larger number from that race clock (ms) on.
// Read once per process (track_runtime_forget reads it again).
long track_autodrive_from(void);
void track_autodrive_forget(void);
