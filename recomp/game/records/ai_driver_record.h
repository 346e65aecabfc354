// The computer drivers' records: the route cursor (a driver's place on the racing line, also
// kept in the actor record's respawn copy), the header of the loaded route file, and the
// ai_driver_record of each car. The race session, the vehicle simulation and the custom-track
// code reach them by offset, so the offsets, widths and signs here are a memory format. 20.12
// fixed point unless a field says otherwise.
#pragma once
#include "runtime/guest/fields.h"

// route_cursor (148 bytes).
constexpr uint32_t ROUTE_CURSOR_SIZE = 148;
constexpr field_array<int32_t> CURSOR_POS{0, 4};              // point on the line (x mirrored with the route) and a fourth word
constexpr field<int32_t> CURSOR_WIDTH_POS{16};                // road width on the positive side at pos
constexpr field<int32_t> CURSOR_WIDTH_NEG{20};                // road width on the negative side at pos
constexpr field<int32_t> CURSOR_TURN_RATE{24};                // signed turn of the line, radians x 4096 / 409
constexpr field<uint32_t> CURSOR_NODE_FLAGS{28};              // flags of the last point node
constexpr field<int32_t> CURSOR_LAP_DISTANCE_LEFT{32};        // distance left in the lap
constexpr field<int32_t> CURSOR_MARKER_COUNTDOWN{36};         // length left of a marked stretch
constexpr field<uint32_t> CURSOR_FORK_COUNT{40};              // alternatives of the fork that waits
constexpr field_array<uint32_t> CURSOR_FORK_TAGS{44, 2};      // tag word of each alternative
constexpr field_array<uint8_t> CURSOR_FORK_WEIGHTS{52, 32};   // 16 weight bytes per alternative
constexpr field<int32_t> CURSOR_FORK_CHOICE{84};              // the driver's choice, -1 none
constexpr field_array<int32_t> CURSOR_PREV_POINT{88, 4};      // start of the current segment
constexpr field_array<int32_t> CURSOR_NEXT_POINT{104, 4};     // end of the current segment
constexpr field<int32_t> CURSOR_PREV_WIDTH_POS{120};
constexpr field<int32_t> CURSOR_PREV_WIDTH_NEG{124};
constexpr field<int32_t> CURSOR_NEXT_WIDTH_POS{128};
constexpr field<int32_t> CURSOR_NEXT_WIDTH_NEG{132};
constexpr field<uint16_t> CURSOR_NODE_OFFSET{136};            // the next node to read
constexpr field<int32_t> CURSOR_SEGMENT_LENGTH{140};          // 409600 once running, 0 after placement
constexpr field<int32_t> CURSOR_SEGMENT_PROGRESS{144};        // progress into the segment
constexpr uint32_t CURSOR_FLAG_MARKED = 2;                    // node flag: a marked (jump) stretch
constexpr uint32_t FORK_ALTERNATIVES_MAX = 2;
constexpr uint32_t FORK_WEIGHT_BYTES = 16;

// route_header (32 bytes, the loaded file's header as the loader copies it).
constexpr field<uint16_t> ROUTE_MAGIC{0};
constexpr field<uint32_t> ROUTE_LAP_LENGTH{4};                // one lap in road-distance units
constexpr field<uint16_t> ROUTE_NODE_BYTES{8};
constexpr field<uint16_t> ROUTE_RESPAWN_BYTES{10};
constexpr field_array<uint16_t> ROUTE_START_NODES{12, 6};     // per start slot its node offset
constexpr field<uint32_t> ROUTE_NODES{24};                    // the node stream (file +22)
constexpr field<uint32_t> ROUTE_RESPAWN_TABLE{28};            // the respawn table (nodes + node_bytes)
constexpr uint32_t ROUTE_MAGIC_VALUE = 0xDF00;
constexpr uint32_t ROUTE_START_SLOTS = 6;

// ai_driver_record (592 bytes, record i drives actor i).
constexpr uint32_t AI_RECORD_SIZE = 592;
constexpr uint32_t AI_RECORD_COUNT = 6;
constexpr field<uint8_t> AI_CAR_INDEX{0};
constexpr field<uint32_t> AI_CAR_ACTOR{4};                    // the actor this record drives
constexpr uint32_t AI_ROUTE_CURSOR = 8;                       // route_cursor, to +155
constexpr field<int32_t> AI_LAP_DISTANCE_LEFT{40};            // the cursor's lap distance left
constexpr field<uint8_t> AI_DRIVE_IN_USE{156};                // placed on the line at set-up
constexpr field_array<int32_t> AI_TARGET_POINT{160, 4};       // where the actor is put this tick
constexpr field_array<int32_t> AI_PREV_TARGET_POINT{176, 4};
constexpr field_array<int32_t> AI_LINE_POINT{192, 4};         // line point raised by the ride height
constexpr field_array<int32_t> AI_PREV_LINE_POINT{208, 4};
constexpr uint32_t AI_DRIVE_TRANSFORM = 224;                  // 32 bytes: the matrix, a pad, three words
constexpr field_array<int16_t> AI_DRIVE_MATRIX{224, 9};       // 4.12, columns side, forward, up
constexpr field_array<int32_t> AI_UP_RING{256, 12};           // three vectors of four words
constexpr field<uint32_t> AI_UP_RING_INDEX{304};
constexpr field_array<int32_t> AI_FORWARD_RING{308, 12};
constexpr field<uint32_t> AI_FORWARD_RING_INDEX{356};
constexpr field_array<int32_t> AI_UP_VECTOR{360, 4};          // smoothed up vector (4.12)
constexpr field_array<int32_t> AI_FORWARD_VECTOR{376, 4};     // smoothed forward vector
constexpr field<int32_t> AI_LATERAL_OFFSET{392};              // sideways offset from the line
constexpr field<int32_t> AI_OFFSET_GOAL{396};                 // wander goal of the offset
constexpr field<int32_t> AI_OFFSET_SPEED{400};                // within +-40.0 a second
constexpr field<int32_t> AI_OFFSET_ACCEL{404};                // within +-200.0
constexpr field<uint8_t> AI_OFFSET_MIRROR{408};               // mirror the goal once the knock fades
constexpr field<int32_t> AI_PACE_PERCENT{412};                // pace bonus, percent (409600 = 100)
constexpr field<int32_t> AI_ADVANCE{416};                     // distance moved this tick
constexpr field<int32_t> AI_START_RAMP{420};                  // start-up multiplier, rising to 1.0
constexpr field<int32_t> AI_DISTANCE_LEFT{424};               // race distance left to the finish
constexpr field_array<int32_t> AI_KNOCK_OFFSET{428, 4};
constexpr field_array<int32_t> AI_KNOCK_MOMENTUM{444, 4};
constexpr field_array<uint32_t> AI_SPIN_RATE{464, 6};         // three signed 64-bit, low word first
constexpr field_array<int32_t> AI_SPIN_TORQUE{488, 4};
constexpr field<int32_t> AI_KNOCK_STATE{504};                 // 0 normal, 2 after a knock
constexpr field<int32_t> AI_KNOCK_PACE_PERCENT{508};
constexpr field<int32_t> AI_KNOCK_SIDE{512};
constexpr field<int32_t> AI_DRIVER_PACE_MIN{516};           // pace_min: lower bound of the pace factor
constexpr field<int32_t> AI_DRIVER_PACE_MAX{520};           // pace_max
constexpr field<int32_t> AI_PACE_FACTOR{524};                 // rubber band, 4.12
constexpr field<uint32_t> AI_PACE_TIME{528};                  // race clock of the last pace step
constexpr field<int32_t> AI_DRIFT_GOAL{532};
constexpr field<int32_t> AI_DRIFT_ANGLE{536};
constexpr field<int32_t> AI_DRIFT_DIRECTION{540};             // -1 or +1
constexpr field<uint16_t> AI_STUNT_FLAGS{544};
constexpr field<int32_t> AI_JUMP_TOTAL{548};                  // the stretch length when the stunt was decided
constexpr field_array<int16_t> AI_TAKEOFF_MATRIX{552, 9};
constexpr field<uint32_t> AI_STUNT_BOTCH_PERCENT{584};
constexpr field<uint8_t> AI_CONTROL_MODE_COPY{588};           // the actor's drive mode on a jump stretch; nothing reads it
constexpr field<uint8_t> AI_RELEASE_PENDING{589};             // until a finished car is handed to the physics

// stunt_flags.
constexpr uint32_t STUNT_DECIDED = 1, STUNT_RUNNING = 2, STUNT_FLIP = 4, STUNT_FLAT_SPIN = 8, STUNT_ROLL = 0x10;
constexpr uint32_t STUNT_REVERSED = 0x20, STUNT_TWO_TURNS = 0x40, STUNT_THREE_TURNS = 0x80, STUNT_BOTCHED = 0x100;

static_assert(AI_ROUTE_CURSOR + ROUTE_CURSOR_SIZE == AI_DRIVE_IN_USE.off, "the cursor ends at the in-use byte");
static_assert(AI_ROUTE_CURSOR + CURSOR_LAP_DISTANCE_LEFT.off == AI_LAP_DISTANCE_LEFT.off, "lap distance inside the cursor");
static_assert(AI_RELEASE_PENDING.off < AI_RECORD_SIZE, "every field lies inside the record");
