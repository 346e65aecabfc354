// The actor record: one per car, six from the vehicle simulation's array, all six cleared
// when the cars are created at race start. Its address comes from the actor lookup. One
// field a line in offset order; each subsystem adds the fields it reads or writes.
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t ACTOR_RECORD_SIZE = 2352;
constexpr uint32_t ACTOR_RECORDS_MAX = 6;

constexpr field<uint8_t> ACTOR_INDEX{0};                 // the actor's own index
constexpr field<uint32_t> ACTOR_FLAGS{4};                // bit 0 a human player's car, bit 1 roster kind 2
constexpr field<uint8_t> ACTOR_PLAYER_NUMBER{12};        // the player's HUD index
constexpr field<int32_t> ACTOR_STEERING{16};             // 20.12, -4096..4096 before the scale
constexpr field<int32_t> ACTOR_ACCELERATOR{20};          // 0..4096
constexpr field<int32_t> ACTOR_BRAKE{24};                // 0..4096
constexpr field<int32_t> ACTOR_SECOND_AXIS{28};          // -4096..4096
constexpr field<int32_t> ACTOR_THIRD_AXIS{32};           // -4096..4096
constexpr field<uint8_t> ACTOR_ACTION_A{36};             // the four action bytes
constexpr field<uint8_t> ACTOR_ACTION_B{37};
constexpr field<uint8_t> ACTOR_ACTION_C{38};
constexpr field<uint8_t> ACTOR_ACTION_D{39};
constexpr field_array<int32_t> ACTOR_REFERENCE_OFFSET{252, 3}; // from the position to the car's reference point (20.12)
constexpr field_array<int32_t> ACTOR_POSITION{268, 3};      // world position (20.12)
constexpr field_array<int32_t> ACTOR_VELOCITY{300, 4};   // world velocity per second x, y, z (20.12), then its fourth word
constexpr field<int32_t> ACTOR_SPEED{316};               // 20.12
constexpr field_array<int16_t> ACTOR_ORIENTATION{320, 9};   // row-major 3 x 3, 4096 = 1.0; columns side, forward, up
constexpr field<uint8_t> ACTOR_AT_REST{528};                // non-zero while the body rests
constexpr field<uint8_t> ACTOR_CONTACT_COUNT{1352};         // contact records in use
constexpr field<uint8_t> ACTOR_GROUNDED_COUNT{1355};        // contact records touching the ground this tick
constexpr field<uint32_t> ACTOR_START_STAMP{1448};       // race clock at the car's start
constexpr field_array<uint8_t> ACTOR_GATE_PASSED{1452, 10}; // entry g - 1: gate g taken in the running lap
constexpr field<uint32_t> ACTOR_FIRST_LAP_START{1460};   // gate entries 8, 9 and two spare bytes: 0 while a lap has at most nine gates
constexpr field_array<uint32_t> ACTOR_LAP_CROSSING{1460, 9}; // entry L: race clock when the lap count reached L (entry 0 the start)
constexpr field_array<uint32_t> ACTOR_LAP_STAMP{1464, 8}; // race clock at the end of lap k + 1
constexpr field<uint32_t> ACTOR_BEST_LAP{1496};          // ms, 0 = none yet
constexpr field<uint32_t> ACTOR_LAP_DISTANCE{1500};      // not written by the race rules
constexpr field<uint8_t> ACTOR_LAPS_DONE{1504};
constexpr field<uint8_t> ACTOR_NEXT_GATE{1505};          // checkpoints taken in order in the running lap
constexpr field<uint8_t> ACTOR_RACE_POSITION{1506};      // 0 = leading
constexpr field<uint8_t> ACTOR_FINISHED{1507};           // 1 once the car has completed its race
constexpr field<int32_t> ACTOR_SCORE_TOTAL{1572};        // stunt score
constexpr field<uint8_t> ACTOR_WRECKED{1580};               // non-zero until the car is put back on the track
constexpr field<uint8_t> ACTOR_BOOST_ACTIVE{1588};
constexpr field<int32_t> ACTOR_BOOST_SPEED{1592};           // boost reference speed (20.12)
constexpr field<int32_t> ACTOR_STEERING_SCALE{1600};     // 20.12
constexpr field<int32_t> ACTOR_PACE{1704};               // 20.12: distance per ms of the projected laps
constexpr field<uint8_t> ACTOR_CONTACT_STATE{1716};      // bit 0: a hit with a fixed-pulse body is not speed-based
constexpr field<uint8_t> ACTOR_CONTACT_BYTE{2149};       // non-zero: the same
constexpr field<uint8_t> ACTOR_WRONG_WAY_FLAG{2156};     // 1 while the wrong-way counter is above 500
constexpr field<uint8_t> ACTOR_CHARGE_COUNT{2164};       // stored charges, 0..10
constexpr field<uint8_t> ACTOR_HELD_PICKUP_ICON{2194};   // the held pick-up's icon number, 0 = none
constexpr field<uint8_t> ACTOR_GROUND_CONTACT{2288};        // non-zero: the ground normal is valid
constexpr field<uint32_t> ACTOR_RESPAWN_BLINK_MS{2340};  // ms of respawn blinking left

constexpr uint32_t ACTOR_FLAG_HUMAN = 1;
constexpr uint32_t ACTOR_FLAG_PLAYER_DRIVEN = 3; // bits 0 and 1
constexpr uint32_t ACTOR_FLAG_HIDE_POSITION = 0x4000; // no position readout

static_assert(ACTOR_FIRST_LAP_START.off + 4 == ACTOR_LAP_STAMP.off, "lap 1 starts at the word before the stamps");
static_assert(ACTOR_LAP_STAMP.off + 4 * ACTOR_LAP_STAMP.count == ACTOR_BEST_LAP.off, "eight stamps, then the best lap");
static_assert(ACTOR_GATE_PASSED.off + ACTOR_GATE_PASSED.count + 2 == ACTOR_LAP_STAMP.off, "ten gate bytes, two spare");
static_assert(ACTOR_BEST_LAP.off + 4 == ACTOR_LAP_DISTANCE.off && ACTOR_LAP_DISTANCE.off + 4 == ACTOR_LAPS_DONE.off,
              "the best lap, the lap distance and the lap count follow the stamps");
static_assert(ACTOR_CONTACT_BYTE.off < ACTOR_RECORD_SIZE, "every field lies inside the record");

