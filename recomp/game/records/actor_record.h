// The actor record: one per car of a race, six records of 2352 bytes from the actor array.
// Every module of the race reads and writes it by offset (the vehicle simulation, the race
// session, the computer drivers, the physics, the custom-track and online hooks), so the
// offsets, widths and signs here are a memory format. The record embeds the car's rigid-body
// block (body_state, from +48), its six contact records (+536) and its car parameter block
// (car_params, +1596, copied from the car's model data).
#pragma once
#include "runtime/guest/fields.h"

constexpr uint32_t ACTOR_RECORD_SIZE = 2352;
constexpr uint32_t ACTOR_MAX = 6; // records of the array

constexpr uint32_t ACTOR_FLAG_HUMAN = 1;          // a human player's car (roster kind 1)
constexpr uint32_t ACTOR_FLAG_PLAYER_DRIVEN = 3;  // bits 0 and 1
constexpr uint32_t ACTOR_FLAG_HIDE_POSITION = 0x4000; // no position readout

constexpr field<uint8_t> ACTOR_INDEX{0};                       // 0..5: the car, camera, player and sound number
constexpr field<uint32_t> ACTOR_FLAGS{4};                      // 1 roster kind 1 (human), 2 kind 2, 4 the chase camera follows in three dimensions, 0x10 road frame wanted, 0x20 ground flag, 0x80/0x100/0x200 grip rules, 0x800/0x1000/0x2000 wreck requests
constexpr field<uint32_t> ACTOR_STATE_FLAGS{8};                // 2 cleared by the wreck, 4 braking, 8 set by the replay read
constexpr field<uint8_t> ACTOR_VIEW_SLOT{12};                  // head-up player slot of the roster entry
constexpr field<int32_t> ACTOR_STEER{16};                      // steering -4096..4096, also the angle in radians x 4096
constexpr field<int32_t> ACTOR_THROTTLE{20};                   // accelerator, 4096 full (the brake while reversing)
constexpr field<int32_t> ACTOR_BRAKE{24};                      // brake, 4096 full (drives while reversing)
constexpr field<int32_t> ACTOR_AIR_CONTROL_A{28};              // air control A, 4.12
constexpr field<int32_t> ACTOR_AIR_CONTROL_B{32};              // air control B, 4.12
constexpr field<uint8_t> ACTOR_HANDBRAKE{36};                  // handbrake; turns air control A into a roll
constexpr field<uint8_t> ACTOR_RESET_BUTTON{37};               // the driver's reset request
constexpr field<uint8_t> ACTOR_FURTHER_BUTTON{38};             // a further button, kept in +40
constexpr field<uint8_t> ACTOR_BOOST_BUTTON{39};               // boost button, acts on its rising edge
constexpr field<uint8_t> ACTOR_FURTHER_BUTTON_LAST{40};        // +38 at the last drivable tick
constexpr field<uint8_t> ACTOR_BOOST_BUTTON_LAST{41};          // +39 at the last drivable tick
constexpr uint32_t ACTOR_BODY_STATE = 48;                      // body_state: the rigid-body block (body_inertia first, 88 bytes)
constexpr uint32_t ACTOR_BODY_INERTIA_SIZE = 88;               // 3 x 3 signed 64-bit with 20 fraction bits, then 16 bytes
constexpr field<int32_t> ACTOR_MASS{224};                      // rigid-body mass (body_state +176)
constexpr field<int32_t> ACTOR_INVERSE_MASS{228};              // its reciprocal (body_state +180)
constexpr field_array<int32_t> ACTOR_DOWN_DIRECTION{236, 3};   // down direction, 4.12 world
constexpr field_array<int32_t> ACTOR_REFERENCE_OFFSET{252, 3}; // position to the car's reference point, 20.12 world
constexpr field_array<int32_t> ACTOR_POSITION{268, 4};         // world position (20.12) and a fourth word
constexpr field_array<int32_t> ACTOR_MOMENTUM{284, 3};         // linear momentum
constexpr field_array<int32_t> ACTOR_VELOCITY{300, 4};         // world velocity and a fourth word
constexpr field<int32_t> ACTOR_SPEED{316};                     // length of the velocity
constexpr uint32_t ACTOR_TRANSFORM = 320;                      // 32-byte transform: orientation, then a translation
constexpr field_array<int16_t> ACTOR_ORIENTATION{320, 9};      // body to world, 4.12 row-major; columns side, forward, up
constexpr field_array<int32_t> ACTOR_ORIENTATION_TRANSLATION{340, 3}; // the transform's translation
constexpr field_array<uint32_t> ACTOR_ANGULAR_MOMENTUM{352, 6}; // three signed 64-bit, low word first
constexpr field_array<int32_t> ACTOR_ANGULAR_VELOCITY{464, 4}; // world, radians x 4096 a second, and a fourth word
constexpr field_array<int32_t> ACTOR_FORCE_SUM{484, 3};        // forces for the next integration
constexpr field_array<uint32_t> ACTOR_TORQUE_SUM{504, 6};      // three signed 64-bit, 20 fraction bits, low word first
constexpr field<uint8_t> ACTOR_AT_REST{528};                   // the rigid body rests
constexpr field<uint32_t> ACTOR_REST_WORD{532};                // cleared by the respawn with at_rest
constexpr uint32_t ACTOR_CONTACTS = 536;                       // contact_record[6]
constexpr field<uint8_t> ACTOR_CONTACT_COUNT{1352};            // contact records in use, 1..6
constexpr field<uint8_t> ACTOR_FRONT_CONTACT_COUNT{1353};      // records 0 and 1 in use
constexpr field<uint8_t> ACTOR_REAR_CONTACT_COUNT{1354};       // records 2 and up in use
constexpr field<uint8_t> ACTOR_GROUNDED_COUNT{1355};           // records touching the ground this tick
constexpr field<uint8_t> ACTOR_SUPPORTED_COUNT{1356};          // grounded records opposing the down direction
constexpr field<int32_t> ACTOR_ENGINE_REVS{1360};              // engine value (20.12), the visual level's A
constexpr field<int32_t> ACTOR_ENGINE_RPM{1364};               // engine speed, revolutions a minute (20.12)
constexpr field<uint8_t> ACTOR_REVERSE{1368};                  // reverse gear: throttle and brake swap roles
constexpr field_array<uint32_t> ACTOR_DRIVE_FORCE{1376, 2};    // signed 64-bit, 20 fraction bits, low word first
constexpr field_array<int32_t> ACTOR_CAR_BLOCK_B{1384, 16};    // the car's second block; +1384, +1388 the visual level's B and C
constexpr field<int32_t> ACTOR_ENGINE_TOP{1384};                // the engine value at top speed (the computer drivers)
constexpr field<int32_t> ACTOR_ENGINE_IDLE{1388};               // the engine value at rest (the computer drivers)
constexpr field<uint32_t> ACTOR_START_STAMP{1448};             // race clock at the car's start
constexpr field_array<uint8_t> ACTOR_GATE_PASSED{1452, 10}; // entry g - 1: gate g taken in the running lap
constexpr field<uint32_t> ACTOR_FIRST_LAP_START{1460};        // gate entries 8, 9 and two spare bytes: 0 while a lap has at most nine gates
constexpr field_array<uint32_t> ACTOR_LAP_CROSSING{1460, 9};  // the same words as one array: entry L the race clock when the lap count reached L (entry 0 the start)
constexpr field_array<uint32_t> ACTOR_LAP_STAMP{1464, 8};      // race clock at the end of each lap
constexpr field<uint32_t> ACTOR_BEST_LAP{1496};                // the car's race time in the result
constexpr field<uint32_t> ACTOR_LAP_DISTANCE{1500};            // distance still to go in the lap
constexpr field<uint8_t> ACTOR_LAPS_DONE{1504};                // laps completed
constexpr field<uint8_t> ACTOR_NEXT_GATE{1505};               // checkpoints taken in order in the running lap
constexpr field<uint8_t> ACTOR_RACE_POSITION{1506};            // 0 = leader
constexpr field<uint8_t> ACTOR_FINISHED{1507};                 // the car has finished the race
constexpr field_array<int32_t> ACTOR_AIR_SPIN_RATE{1508, 4};   // body-frame rotation rate of the previous tick, and a fourth word
constexpr field_array<int32_t> ACTOR_AIR_ROTATION{1524, 3};    // rotation since take-off about the body axes
constexpr field_array<int32_t> ACTOR_AIR_ROTATION_PEAK{1540, 3}; // rotation at the largest turn-back point
constexpr field<uint32_t> ACTOR_AIR_TIME{1556};                // ms in the air in this flight
constexpr field<uint32_t> ACTOR_AIRBORNE_TIME_TOTAL{1560};     // ms in the air during the race
constexpr field<uint32_t> ACTOR_CONTACT_TIMER_LAST{1564};      // frame clock at the last contact-timer call
constexpr field<uint32_t> ACTOR_CONTACT_TIME{1568};            // continuous contact time, ms
constexpr field<int32_t> ACTOR_STUNT_POINTS{1572};             // stunt points of the race
constexpr field<uint8_t> ACTOR_AIRBORNE{1576};                 // 1 from take-off to landing
constexpr field<uint8_t> ACTOR_WRECKED{1580};                  // wrecked until the respawn
constexpr field<uint8_t> ACTOR_WRECK_VOICE_PENDING{1581};      // event voice 0 due 500 ms after the wreck
constexpr field<uint32_t> ACTOR_WRECK_TIME{1584};              // ms since the wreck
constexpr field<uint8_t> ACTOR_BOOST_ACTIVE{1588};             // boost effect running
constexpr field<int32_t> ACTOR_BOOST_SPEED{1592};              // boost reference speed
constexpr uint32_t ACTOR_CAR_PARAMS = 1596;                    // car_params: 308 bytes from the model data
constexpr uint32_t CAR_PARAMS_SIZE = 308;
constexpr field<uint8_t> ACTOR_FRONT_DRIVE{1596};              // front axle drive flag
constexpr field<uint8_t> ACTOR_FRONT_STEER{1597};              // front axle steer flag
constexpr field<uint8_t> ACTOR_REAR_DRIVE{1598};               // rear axle drive flag
constexpr field<uint8_t> ACTOR_REAR_STEER{1599};               // rear axle steer flag
constexpr field<int32_t> ACTOR_STEERING_SCALE{1600};          // 20.12
constexpr field<int32_t> ACTOR_MASS_PARAMETER{1604};           // mass
constexpr field<int32_t> ACTOR_FORCE_POINT_FORWARD{1608};      // fraction of half the box length (4.12)
constexpr field<int32_t> ACTOR_FORCE_POINT_UP{1612};           // fraction of half the box height (4.12)
constexpr field<int32_t> ACTOR_BRAKING{1616};                  // braking coefficient (4.12)
constexpr field<int32_t> ACTOR_BRAKING_FRONT_SHARE{1620};      // front share of the braking (4.12)
constexpr field<int32_t> ACTOR_DRAG{1624};                     // drag coefficient (4.12)
constexpr field<int32_t> ACTOR_FRONT_LIFT_FACTOR{1628};        // first lift factor
constexpr field<int32_t> ACTOR_REAR_LIFT_FACTOR{1632};         // second lift factor
constexpr field<int32_t> ACTOR_FRONT_LIFT{1636};               // first lift coefficient
constexpr field<int32_t> ACTOR_REAR_LIFT{1640};                // second lift coefficient
constexpr field<int32_t> ACTOR_FRONT_SPRING{1644};             // front spring stiffness
constexpr field<int32_t> ACTOR_FRONT_GRIP{1648};               // front grip coefficient
constexpr field<int32_t> ACTOR_FRONT_DAMP_COMPRESS{1656};      // front damping while compressing
constexpr field<int32_t> ACTOR_FRONT_DAMP_EXTEND{1660};        // front damping while extending
constexpr field<int32_t> ACTOR_FRONT_RIDE{1664};               // front ride length
constexpr field<int32_t> ACTOR_REAR_SPRING{1668};              // rear spring stiffness
constexpr field<int32_t> ACTOR_REAR_GRIP{1672};                // rear grip, also the base of the flag cars' front grip
constexpr field<int32_t> ACTOR_REAR_DAMP_COMPRESS{1680};       // rear damping while compressing
constexpr field<int32_t> ACTOR_REAR_DAMP_EXTEND{1684};         // rear damping while extending
constexpr field<int32_t> ACTOR_REAR_RIDE{1688};                // rear ride length
constexpr field_array<int32_t> ACTOR_AIR_GAIN{1692, 3};        // air-control gains about orientation columns 0, 1, 2
constexpr field<int32_t> ACTOR_PACE{1704};                    // 20.12: distance per ms of the projected laps
constexpr field<int32_t> ACTOR_PACE_HARD{1708};                 // 4.12: the pace factor of the first car at full difficulty
constexpr field<int32_t> ACTOR_DIFFICULTY_FACTOR{1712};        // scaled by the difficulty at race start (4.12)
constexpr field<uint32_t> ACTOR_PARAMETER_SWITCHES{1716};      // bit value 1: no surface-kind-6 drag, no push by a weighty prop, fixed-pulse hits not speed-based
constexpr field<uint32_t> ACTOR_ROUTE_PERMISSIONS{1716};        // the same word to the computer drivers: low 16 bits match fork tags
constexpr field<uint8_t> ACTOR_CONTACT_COUNT_PARAMETER{1720};  // contact count (1..6)
constexpr field_array<int32_t> ACTOR_BODY_CENTRE_PARAMETER{1724, 4}; // body centre and a fourth word
constexpr field_array<int32_t> ACTOR_BOX_SIZE_PARAMETER{1740, 4};    // box size and a fourth word
constexpr field_array<int32_t> ACTOR_CONTACT_POINT_PARAMETER{1756, 24}; // six points of four words
constexpr field_array<int32_t> ACTOR_HALF_WIDTH_PARAMETER{1852, 6};  // wheel half-widths
constexpr field_array<int32_t> ACTOR_RADIUS_PARAMETER{1876, 6};      // wheel radii
constexpr field_array<int32_t> ACTOR_BODY_CENTRE{1904, 4};     // body-frame reference point, and a fourth word
constexpr field_array<int32_t> ACTOR_BOX_SIZE{1920, 4};        // box size along body x, y, z, and a fourth word
constexpr field<int32_t> ACTOR_CONTACT_LOAD{1936};             // mass x 386.0 / contact count
constexpr field<int32_t> ACTOR_FRONT_STATIC_DEFLECTION{1940};  // contact load / front spring
constexpr field<int32_t> ACTOR_REAR_STATIC_DEFLECTION{1944};   // contact load / rear spring
constexpr field_array<int32_t> ACTOR_RESPAWN_POSITION{1948, 4}; // saved respawn position and its fourth word
constexpr field_array<int16_t> ACTOR_RESPAWN_ORIENTATION{1964, 9}; // saved respawn orientation
constexpr field<int32_t> ACTOR_RESPAWN_CELL{1996};             // cell of the saved pose; -1 none yet
constexpr uint32_t ACTOR_RESPAWN_ROUTE_STATE = 2000;           // copy of the computer driver's route state
constexpr uint32_t ROUTE_STATE_SIZE = 148;
constexpr field<uint8_t> ACTOR_PICKUP_BRAKE_DAMPING{2148};     // pick-up switch: brake damping on
constexpr field<uint8_t> ACTOR_PICKUP_NO_SURFACE_DRAG{2149};   // pick-up switch: no surface-kind-6 drag, no push by a weighty prop, fixed-pulse hits not speed-based
constexpr field<uint8_t> ACTOR_PICKUP_SWITCH_40{2152};         // pick-up switch (effect_byte_40), read by nothing
constexpr field<uint8_t> ACTOR_RESPAWN_REQUEST{2153};          // served and cleared by the per-actor steps
constexpr field<uint8_t> ACTOR_AIR_CONTROL_APPLIED{2154};      // air control acted this tick
constexpr field<uint8_t> ACTOR_AIR_CONTROL_ARMING{2155};       // 2 input A centred, 1 input B centred
constexpr field<uint8_t> ACTOR_WRONG_WAY_FLAG{2156};           // 1 while the wrong-way counter is above 500
constexpr field<uint8_t> ACTOR_BOOST_COUNT{2164};              // boosts left, 0..10
constexpr field<uint16_t> ACTOR_BOOST_PAIR{2164};              // boosts left and the call-out flag as one halfword
constexpr field<uint8_t> ACTOR_BOOST_CALLOUT_DONE{2165};       // reaching 10 boosts requests no call-out
constexpr field<uint8_t> ACTOR_AIR_HOLD_ACTIVE{2166};          // air-control hold active
constexpr field<uint32_t> ACTOR_AIR_HOLD_MODE{2168};           // the orientation column held, 0..2
constexpr field_array<int32_t> ACTOR_AIR_HOLD_AXIS{2172, 4};   // hold axis (4.12) and a fourth word
constexpr field<uint8_t> ACTOR_DRIVE_MODE{2193};               // 1 computer-driven (point car body), 2 player-driven (full car body)
constexpr field<uint8_t> ACTOR_HELD_PICKUP_ICON{2194};         // the held pick-up's icon number, 0 = none
constexpr field<uint8_t> ACTOR_SUPPORT_FLAG{2226};             // the car rests on a support plane
constexpr field_array<int32_t> ACTOR_SUPPORT_POINT{2228, 4};   // support-plane reference point
constexpr field_array<int32_t> ACTOR_SUPPORT_NORMAL{2244, 4};  // support-plane unit normal (4.12) and a fourth word
constexpr field<int32_t> ACTOR_SUPPORT_DISTANCE{2260};         // support-plane distance
constexpr field<uint8_t> ACTOR_GROUND_CONTACT{2288};          // non-zero: the ground normal is valid
constexpr field_array<int32_t> ACTOR_GROUND_NORMAL{2292, 4};   // ground normal (4.12) and a fourth word
constexpr field<uint32_t> ACTOR_GROUND_NORMAL_AFTER{2308};      // the word after it, handed on with it
constexpr field<uint32_t> ACTOR_BODY_ADDRESS{2312};            // the car's collision_body
constexpr field<int32_t> ACTOR_SIDE_TIMER{2316};               // ms lying on a side
constexpr field<int32_t> ACTOR_END_TIMER{2320};                // ms standing on nose or tail
constexpr field<int32_t> ACTOR_ROOF_TIMER{2324};               // ms lying on the roof
constexpr field<uint8_t> ACTOR_ROOF_ROLL{2328};                // this roof episode rolls over (1) or wrecks (0)
constexpr field<uint8_t> ACTOR_ROOF_ROLL_SIDE{2329};           // sign of the roll-over couple
constexpr field<uint32_t> ACTOR_STUCK_TIMER{2332};             // stuck timer, ms
constexpr field<uint32_t> ACTOR_LAST_COLLISION_TIME{2336};     // race clock of the last contact with an object
constexpr field<uint32_t> ACTOR_RESPAWN_GRACE_TIMER{2340};     // ms of grace left after a respawn
constexpr field<uint8_t> ACTOR_RESPAWN_MARK{2344};             // the next drawing pass draws no side points

// contact_record (136 bytes; record k at actor +536 + 136 k): contacts 0 and 1 are the front
// axle, 2 to 5 the rear.
constexpr uint32_t CONTACT_RECORD_SIZE = 136;
constexpr uint32_t CONTACT_MAX = 6;
constexpr field_array<int32_t> CONTACT_BODY_POINT{0, 4};        // body-frame point less the ride length, and a fourth word
constexpr field<int32_t> CONTACT_WHEEL_HALF_WIDTH{16};          // side distance of the skid points
constexpr field<int32_t> CONTACT_WHEEL_RADIUS{20};              // wheel radius
constexpr field<uint8_t> CONTACT_FLAGS{24};                     // 1 rear axle, 2 steered, 4 driven
constexpr field_array<int32_t> CONTACT_ROLLING_DIRECTION{28, 4}; // 4.12 world, and a fourth word
constexpr field_array<int32_t> CONTACT_WORLD_POINT{44, 3};      // the point in the world
constexpr field<uint8_t> CONTACT_TOUCHING{60};                  // touching the ground
constexpr field<uint8_t> CONTACT_SURFACE_KIND{61};              // surface kind of the ground
constexpr field_array<int32_t> CONTACT_GROUND_NORMAL{64, 4};    // ground normal (4.12) and a fourth word
constexpr field_array<int32_t> CONTACT_GROUND_POINT{80, 3};     // ground point, world
constexpr field_array<int32_t> CONTACT_GROUND_POINT_VELOCITY{96, 3}; // velocity of the car's point at the ground
constexpr field<int32_t> CONTACT_GRIP_FACTOR{112};              // grip factor of the ground (4.12)
constexpr field<int32_t> CONTACT_SPRING_FORCE{116};             // spring force of the suspension
constexpr field<uint8_t> CONTACT_SLIDING{120};                  // the tyre force was limited by the grip
constexpr field<int32_t> CONTACT_SUSPENSION_LENGTH{124};        // suspension length
constexpr field<int32_t> CONTACT_WHEEL_ANGLE{128};              // wheel rotation angle, within 100 pi
constexpr field<int32_t> CONTACT_WHEEL_RATE{132};               // wheel rate, radians x 4096 a second

// Flags of ACTOR_FLAGS that the physics stages raise and the crash handler takes up.
constexpr uint32_t ACTOR_DEEP_PENETRATION = 0x800;
constexpr uint32_t ACTOR_HIT_PLANE_KIND_4 = 0x1000;
constexpr uint32_t ACTOR_HIT_PLANE_KIND_3 = 0x2000;

// Contact flags.
constexpr uint32_t CONTACT_REAR = 1, CONTACT_STEERED = 2, CONTACT_DRIVEN = 4;

// Six contact records end exactly at the count byte; the parameter block ends where the body
// centre begins.
static_assert(ACTOR_CONTACTS + CONTACT_MAX * CONTACT_RECORD_SIZE == ACTOR_CONTACT_COUNT.off, "six contact records end at the count");
static_assert(ACTOR_CAR_PARAMS + CAR_PARAMS_SIZE == ACTOR_BODY_CENTRE.off, "the car parameters end at the body centre");
static_assert(ACTOR_RESPAWN_ROUTE_STATE + ROUTE_STATE_SIZE == ACTOR_PICKUP_BRAKE_DAMPING.off, "the route state ends at the pick-up switches");
static_assert(ACTOR_FIRST_LAP_START.off + 4 == ACTOR_LAP_STAMP.off, "lap 1 starts at the word before the stamps");
static_assert(ACTOR_LAP_STAMP.off + 4 * ACTOR_LAP_STAMP.count == ACTOR_BEST_LAP.off, "eight stamps, then the best lap");
static_assert(ACTOR_GATE_PASSED.off + ACTOR_GATE_PASSED.count + 2 == ACTOR_LAP_STAMP.off, "ten gate bytes, two spare");
static_assert(ACTOR_BEST_LAP.off + 4 == ACTOR_LAP_DISTANCE.off && ACTOR_LAP_DISTANCE.off + 4 == ACTOR_LAPS_DONE.off,
              "the best lap, the lap distance and the lap count follow the stamps");
static_assert(ACTOR_RESPAWN_MARK.off < ACTOR_RECORD_SIZE, "every field lies inside the record");

// Fields the physics stages, the drivetrain and the wrong-way test name.
constexpr field<uint8_t> ACTOR_GEAR{1369};                      // forward gear in use, from 0
constexpr field<int32_t> ACTOR_OVERALL_RATIO{1372};             // gear ratio x final drive; negative while reversing
constexpr field<int32_t> ACTOR_SPEED_LIMIT{1384};               // engine speed of the upshift and the rev limit
constexpr field<int32_t> ACTOR_IDLE_SPEED{1388};                // idle engine speed
constexpr field<uint32_t> ACTOR_GEAR_COUNT{1392};               // forward gears
constexpr field<int32_t> ACTOR_FINAL_DRIVE{1396};               // 4.12
constexpr field_array<int32_t> ACTOR_GEAR_RATIO{1400, 6};       // 4.12, gear g at +1400 + 4 g
constexpr field<int32_t> ACTOR_REVERSE_RATIO{1424};             // 4.12
constexpr field<int32_t> ACTOR_PEAK_TORQUE{1428};               // 20.12
constexpr field_array<uint8_t> ACTOR_TORQUE_CURVE{1432, 17};    // torque at engine speed i / 16, 255 the peak
constexpr field<int32_t> ACTOR_FRONT_MAX_COMPRESSION{1652};     // suspension set 0
constexpr field<int32_t> ACTOR_REAR_MAX_COMPRESSION{1676};      // suspension set 1
constexpr field<int32_t> ACTOR_POINT_BOX_HALF_HEIGHT{1912};     // a point car body's half-extent along its third axis
constexpr field<uint8_t> ACTOR_PAIR_EFFECT_A{2150};             // body flag 0x20 around the pair impulses; the pick-up switch effect_byte_10 (a car touching this one crashes, no speed crash of its own in a pair)
constexpr field<uint8_t> ACTOR_PAIR_EFFECT_B{2151};             // body flag 0x40 around the pair impulses; the pick-up switch effect_byte_20 (a point car touching this one crashes, no speed crash of its own in a pair)
constexpr field<uint32_t> ACTOR_WRONG_WAY_TIME{2160};           // ms of fast driving toward cells of higher distance
constexpr field_array<int32_t> ACTOR_SURFACE_NORMAL{2292, 4};   // surface plane: unit normal and a fourth word
constexpr field<int32_t> ACTOR_SURFACE_OFFSET{2308};            // surface plane: its constant
