// The pick-up module's own records: the pick-up types as their files hold them, the placed
// instances, the running effects, the props' level data, the loose-body pool's entries and the
// loose bodies' replay records. The trackside props are collision bodies themselves
// (collision_body.h); the lists are guest_list.h's.
#pragma once
#include "runtime/guest/fields.h"

// pickup_type (180 bytes): the type file's bytes as they stand.
constexpr uint32_t PICKUP_TYPE_SIZE = 180;
constexpr uint32_t TYPE_NAME = 0;                         // zero-terminated name
constexpr uint32_t TYPE_NAME_ROOM = 44;
constexpr field<uint32_t> TYPE_DURATION{44};              // whole seconds
constexpr field<uint8_t> TYPE_TAG{48};                    // copied into each effect, read by nothing
constexpr field<uint32_t> TYPE_FLAGS{52};                 // the TYPE_FLAG_ bits below
constexpr field_array<uint32_t> TYPE_HANDLING_SCALE{56, 24}; // 20.12 factors of 24 handling words
constexpr field_array<uint32_t> TYPE_PUSH{152, 4};        // x, y, z in the car's axes and a fourth word
constexpr field<uint32_t> TYPE_BASE_SCALE{168};           // 20.12 factor of the word +1600
constexpr field_array<uint8_t> TYPE_BYTE_OFFSET{172, 4};  // added to the car's bytes +1596..+1599
constexpr field<uint8_t> TYPE_HELD{176};                  // non-zero: becomes a held item, not started
constexpr uint32_t HANDLING_SCALES = 24;

constexpr uint32_t TYPE_FLAG_BRAKE_DAMPING = 0x1;   // effect byte +2148
constexpr uint32_t TYPE_FLAG_SLOT_208 = 0x2;        // engine service +208 with the car and 1 / 0
constexpr uint32_t TYPE_FLAG_CHARGE = 0x4;          // one charge gain with its HUD message
constexpr uint32_t TYPE_FLAG_EFFECT_08 = 0x8;       // effect byte +2149
constexpr uint32_t TYPE_FLAG_TOUGH = 0x10;          // effect byte +2150, toughness x 10
constexpr uint32_t TYPE_FLAG_EFFECT_20 = 0x20;      // effect byte +2151
constexpr uint32_t TYPE_FLAG_EFFECT_40 = 0x40;      // effect byte +2152
constexpr uint32_t TYPE_FLAG_UNLOCK_A = 0x1000000;  // grants the kind-A unlock car
constexpr uint32_t TYPE_FLAG_UNLOCK_B = 0x2000000;  // grants the kind-B unlock car
constexpr uint32_t TYPE_FLAG_INPUT_FIRST = 0x4000000; // 0x4000000..0x80000000: the input module's calls 3..8

// pickup_instance (24 bytes): one placed pick-up, or the runtime's transient record.
constexpr uint32_t PICKUP_INSTANCE_SIZE = 24;
constexpr field<uint32_t> PICKUP_NAME{0};       // heap copy of the placement's name
constexpr field<uint8_t> PICKUP_PLACEMENT{4};   // index of its pickup_placement
constexpr field<uint32_t> PICKUP_TYPE_ID{8};    // pickup_type_id of the name; 0 never comes back
constexpr field<uint32_t> PICKUP_TAKEN_TIME{12}; // race clock of the last take
constexpr field<uint8_t> PICKUP_ACTIVE{16};     // 1 while it can be taken
constexpr field<uint32_t> PICKUP_BODY{20};      // its 144-byte collision_body

// pickup_effect (12 bytes): a taken pick-up's effect on its player's list.
constexpr uint32_t PICKUP_EFFECT_SIZE = 12;
constexpr field<uint32_t> PICKUP_EFFECT_TYPE{0};  // the pickup_type
constexpr field<uint32_t> PICKUP_EFFECT_START{4}; // race clock of the take; a held effect's follows the clock
constexpr field<uint8_t> PICKUP_EFFECT_TAG{8};
constexpr field<uint8_t> PICKUP_EFFECT_HELD{9};   // the type's held byte: non-zero, never started

// pickup_placement (32 bytes, read through engine service +120): the name's room.
constexpr uint32_t PLACEMENT_NAME_BUFFER = 80;

// prop_info (12 bytes): the level object's words +0, +76 and +80.
constexpr uint32_t PROP_INFO_SIZE = 12;
constexpr field<uint32_t> PROP_OBJECT_FLAGS{0};
constexpr field<uint8_t> PROP_HIT_SOUND{4};     // the low byte of the object's word +76
constexpr field<uint8_t> PROP_HIT_VOLUME{8};    // the low byte of the object's word +80, 0..255

// Object flags of a level object, as the props read them.
constexpr uint32_t OBJECT_PROP_FLAG_2 = 0x1;  // the prop's flag 0x2
constexpr uint32_t OBJECT_PROP_FLAG_4 = 0x2;  // the prop's flag 0x4
constexpr uint32_t OBJECT_HIT_SOUND = 0x4;    // the hit event plays the object's sound
constexpr uint32_t OBJECT_CARRIED = 0x8;      // kind 2: follows the object's live transform
constexpr uint32_t OBJECT_FREE_BODY = 0x10;   // kind 1 unless carried; an eight-corner box
constexpr uint32_t OBJECT_PROP_FLAG_8 = 0x40; // the prop's flag 0x8

// Prop flags (the prop body's flags word, collision_body +4).
constexpr uint32_t PROP_HIT = 0x1;        // set by the hit event, never cleared
constexpr uint32_t PROP_LIGHT = 0x2;      // a touch raises the hit event (a light prop or a car that may)
constexpr uint32_t PROP_JOLTS = 0x4;      // a touch raises the hit event and may jolt the car
constexpr uint32_t PROP_CRASHES = 0x8;    // a touch crashes the car

// loose_body (680 bytes; entry i at loose_body_pool + 680 i).
constexpr uint32_t LOOSE_BODY_SIZE = 680;
constexpr uint32_t LOOSE_BODIES = 8;
constexpr field<uint8_t> LOOSE_STATE{0};  // 0 free, 1 live
constexpr field<uint8_t> LOOSE_CAR{1};    // the car's index byte
constexpr field<uint8_t> LOOSE_PART{2};   // the part's index in the car
constexpr uint32_t LOOSE_COLLISION = 4;   // the entry's collision_body (148 bytes of room)
constexpr uint32_t LOOSE_MOTION = 152;    // the entry's rigid_body_state
constexpr uint32_t LOOSE_CORNER = 640;    // the collision body's one corner (its box corners)
constexpr uint32_t LOOSE_WORLD_CORNER = 656; // its one world corner
constexpr field<uint16_t> LOOSE_CELL{672};   // its one track cell
constexpr uint32_t LOOSE_MASS = 2122;        // 0.518

// The loose bodies' replay record (16 bytes a live entry).
constexpr uint32_t REPLAY_LOOSE_SIZE = 16;
constexpr uint32_t REPLAY_LOOSE_EMPTY = 4;   // the length of a section without live entries
constexpr field<uint16_t> REPLAY_LOOSE_STATE{0};
constexpr field<uint8_t> REPLAY_LOOSE_CAR{2};
constexpr field<uint8_t> REPLAY_LOOSE_PART{3};
constexpr field_array<int8_t> REPLAY_LOOSE_ROWS{4, 6};      // m00..m12, 127 = 1.0
constexpr field_array<int16_t> REPLAY_LOOSE_POSITION{10, 3}; // whole units
