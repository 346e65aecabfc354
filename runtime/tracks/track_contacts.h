// The contact step of a custom track, in place of the game's own track contacts (stage 2 of
// its physics step), once per physics tick. For every car body in the collision world's
// car-body list it places the car the first time, resets through the game's actor reset a
// car that left the road, took an impossible orientation, got stuck on its body or was asked
// to respawn (F2), moves the body out of barriers, finds the wheel contacts, holds computer
// cars to the ground, runs the speed model, hands the car to the pick-ups, records the AI
// path during validation, counts gates and laps (each passed gate reported to the game's gate
// routine), saves a respawn checkpoint at each gate, and keeps the camera motion and road
// frames of the local views. Two small hooks of the game's body code belong to it: the
// landing guard and the physics mode of a body set-up. Main thread only.
#pragma once
#include <cstdint>

// collision_body and the car-body list node.
constexpr uint32_t BODY_CENTRES = 84;  // the part-centre array's address
constexpr uint32_t BODY_NODE_BYTES = 12, BODY_CHECKED_BYTES = 120;
constexpr uint32_t BODY_NODE_BODY = 0, BODY_NODE_NEXT = 8;

// actor_record fields of the step.
constexpr uint32_t ACTOR_SPEED = 316;            // word, 20.12
constexpr uint32_t ACTOR_TIME_STAMP = 1448;      // word
constexpr uint32_t ACTOR_SPEED_LIMIT = 1592;     // word, 20.12
constexpr uint32_t ACTOR_REFERENCE_HEIGHT = 1912; // word, 20.12
constexpr uint32_t ACTOR_BOX_HEIGHT = 1928;      // word, 20.12
constexpr uint32_t ACTOR_LANDING_BYTE = 1576, ACTOR_LANDING_BYTE_2 = 2155, ACTOR_LANDING_BYTE_3 = 2166;
constexpr uint32_t ACTOR_LANDING_WORD = 1556;
constexpr uint32_t ACTOR_LANDING_WORDS = 1524; // seven words, +4 each
constexpr uint32_t ACTOR_LANDING_WORD_COUNT = 7;
constexpr uint32_t ACTOR_DAMPED_A = 464, ACTOR_DAMPED_B = 472; // divided by 4 on landing
constexpr uint32_t ACTOR_CLEARED_A = 484, ACTOR_CLEARED_B = 492; // cleared on landing

// The game's routines the step calls.
constexpr uint32_t GAME_ACTOR_RESET = 0x80041384u; // a0 actor
constexpr uint32_t GAME_GATE_PASSED = 0x8006137Cu; // a0 actor index, a1 gate (1-based), a2 1

constexpr uint32_t TRACK_STUCK_RESET = 240; // contact steps on the body before a reset
constexpr uint32_t TRACK_INTRO_STEPS = 59;  // the intro camera runs for the first steps
constexpr double TRACK_GATE_MARGIN = 40.0;
constexpr uint32_t TRACK_VALIDATION_SPACING2 = 900;  // squared distance between recorded points
constexpr uint32_t TRACK_VALIDATION_CLOSE2 = 10000;  // squared distance that closes a gateless loop
constexpr uint32_t TRACK_VALIDATION_CLOSE_POINTS = 60;
constexpr uint32_t TRACK_VALIDATION_LAP_POINTS = 14; // more than this: a lap closes the recording
constexpr uint32_t TRACK_VALIDATION_LAST = 65533;

// The step: 1 when a custom track is in force (the game's own stage is then skipped), else 0.
int track_mods_contacts_native(void);
// The game's landing guard: 1 (landing response skipped, its landing fields cleared) while the
// car rests on its body against the custom geometry with no supported wheel, else 0.
int track_mods_body_landed_native(uint32_t actor);
// The game's body set-up: marks the actor as driven by the native contacts (physics mode 2).
void track_mods_actor_physics_native(uint32_t actor);
