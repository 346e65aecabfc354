// The guest data the custom-track runtime reads and writes: the fields of the game's actor,
// part, collision body and car model records it uses, and the game's globals it touches. The
// runtime does not include the translated game's records headers, so the offsets it needs
// are named here once. Words are 32-bit; positions, velocities and sizes 20.12, unit vectors
// and orientations 4.12.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

// actor_record (six of 2,352 bytes from 0x80128FCC)
constexpr uint32_t ACTOR_INDEX = 0;            // byte
constexpr uint32_t ACTOR_FLAGS = 4;            // word; bits 0, 1: human-controlled
constexpr uint32_t ACTOR_FLAGS_UPSIDE_DOWN = 5; // byte; bit 2: upside-down support
constexpr uint32_t ACTOR_GRAVITY_DIRECTION = 236; // 3 x s32, 4.12: the rigid body's gravity, (0, 0, -4096)
constexpr uint32_t ACTOR_CENTRE_OFFSET = 252;   // 3 x s32
constexpr uint32_t ACTOR_POSITION = 268;        // 3 x s32
constexpr uint32_t ACTOR_MOTION = 284;          // 3 x s32
constexpr uint32_t ACTOR_VELOCITY = 300;        // 3 x s32
constexpr uint32_t ACTOR_ORIENTATION = 320;     // 9 x s16, rows
constexpr uint32_t ACTOR_MOTION_WORDS = 352;    // 3 x 64-bit, low word first
constexpr uint32_t ACTOR_STATE = 528;           // byte
constexpr uint32_t ACTOR_PARTS = 536;           // actor_part x 6
constexpr uint32_t ACTOR_PART_BYTES = 136;
constexpr uint32_t ACTOR_WHEEL_DIAMETER = 556;
constexpr uint32_t ACTOR_PART_COUNT = 1352;     // byte, 1..6
constexpr uint32_t ACTOR_SUPPORTED_PARTS = 1355; // byte
constexpr uint32_t ACTOR_FINISHED = 1507;       // byte
constexpr uint32_t ACTOR_HELD = 1580;           // byte; nonzero: the contact step leaves the car alone
constexpr uint32_t ACTOR_STIFFNESS_0 = 1644, ACTOR_STIFFNESS_1 = 1668;
constexpr uint32_t ACTOR_CLAMP_0 = 1652, ACTOR_CLAMP_1 = 1676; // compression limits, 20.12
constexpr uint32_t ACTOR_REFERENCE_POINT = 1904; // 3 x s32
constexpr uint32_t ACTOR_BOX_SIZE = 1920;        // 3 x s32: width, length, height
constexpr uint32_t ACTOR_BASE_FORCE = 1936;
constexpr uint32_t ACTOR_TRAVEL_0 = 1940, ACTOR_TRAVEL_1 = 1944;
constexpr uint32_t ACTOR_SUPPORTING = 2226;     // byte
constexpr uint32_t ACTOR_SUPPORT_ORIGIN = 2228;  // 3 x s32 and a fourth word: 0 for a wheel's plane
constexpr uint32_t ACTOR_SUPPORT_NORMAL = 2244;  // 3 x s32, 4.12, and a fourth word (the part's plane word)
constexpr uint32_t ACTOR_SUPPORT_PLANE = 2260;   // s32: plane constant through the contact point
constexpr uint32_t ACTOR_GROUNDED = 2288;       // byte
constexpr uint32_t ACTOR_GROUND_NORMAL = 2292;  // 3 x s32
constexpr uint32_t ACTOR_GROUND_PLANE = 2304;   // 2 x s32
constexpr uint32_t ACTOR_BODY = 2312;           // the collision body's address

// actor_part (at actor + 536 + 136 k)
constexpr uint32_t PART_ATTACH = 0;       // 3 x s32, body frame
constexpr uint32_t PART_RADIUS = 20;      // radius = word / 8192
constexpr uint32_t PART_FLAGS = 24;       // byte; bit 0: parameter set 1
constexpr uint32_t PART_SUPPORTED = 60;   // byte
constexpr uint32_t PART_CONTACT_KIND = 61; // byte, 2 when supported
constexpr uint32_t PART_NORMAL = 64;      // 3 x s32, 4.12
constexpr uint32_t PART_PLANE = 76;       // s32
constexpr uint32_t PART_CONTACT = 80;     // 3 x s32
constexpr uint32_t PART_UNIT = 112;       // s32, 4096 when supported
constexpr uint32_t PART_FORCE = 116;
constexpr uint32_t PART_COMPRESSION = 124;

// collision_body
constexpr uint32_t BODY_OWNER_LINK = 100; // actor + 48 for a car body
constexpr uint32_t BODY_ACTOR = 104;
constexpr uint32_t BODY_BYTES = 144;
constexpr uint32_t BODY_OWNER_OFFSET = 48;

// The game's contact list: count (u16, at most 16) and 40-byte records.
constexpr uint32_t GAME_CONTACT_COUNT = GUEST_TRACK_CONTACT_COUNT;
constexpr uint32_t GAME_CONTACTS = GUEST_TRACK_CONTACT_TABLE;
constexpr uint32_t GAME_CONTACT_BYTES = 40;
constexpr uint32_t GAME_CONTACTS_MAX = 16;
constexpr uint32_t CONTACT_BODY = 0, CONTACT_POINT = 4, CONTACT_POINT_W = 16, CONTACT_NORMAL = 20,
                   CONTACT_NORMAL_W = 32, CONTACT_KIND = 36;

// The game's globals.
constexpr uint32_t GAME_RACE_CLOCK = GUEST_RACE_CLOCK;            // u32 ms, 0 before the start
constexpr uint32_t GAME_LAPS = GUEST_RACE_LAPS;                   // u32
constexpr uint32_t GAME_GATES = GUEST_RACE_GATE_COUNT;            // u32
constexpr uint32_t GAME_HUD_LAPS = GUEST_HUD_LAP_TOTAL;           // byte
constexpr uint32_t GAME_AI_BYTE = GUEST_RACE_TIMED_FLAG;          // byte
constexpr uint32_t GAME_GATE_HALF = GUEST_RACE_SINGLE_LAP_TIMING; // 16-bit
constexpr uint32_t GAME_GATE_BYTE = GUEST_RACE_GATES_ONLY;        // byte
constexpr uint32_t GAME_CLEAR_COLOUR = GUEST_FRAME_STATE + 44;    // 3 bytes: red, green, blue
constexpr uint32_t GAME_TEXTURE_READY = GUEST_FRAME_STATE + 53;   // byte
constexpr uint32_t GAME_OT_INDEX = GUEST_FRAME_STATE + 84;        // the ordering table being built, 0..3
constexpr uint32_t GAME_OT_TABLES = GUEST_ORDERING_TABLE_WORDS;   // u32 x 4
constexpr uint32_t GAME_VIEW_FIRST_ENTRY = GUEST_VIEW_SLOT_BASE;  // u32 per view
constexpr uint32_t GAME_WORLD_PASSES = GUEST_WORLD_VIEW_COUNT;    // world passes run this frame
constexpr uint32_t GAME_OT_ENTRIES = 2048;
constexpr uint32_t GAME_CAMERA_MATRIX = GUEST_ASPECT_MATRIX;           // 9 x s16
constexpr uint32_t GAME_CAMERA_TRANSLATION = GUEST_ASPECT_MATRIX + 20; // 3 x s32
constexpr uint32_t GAME_CAR_OBJECTS = GUEST_CAR_OBJECT_TABLE;          // car_model_record addresses
constexpr uint32_t GAME_CAR_OBJECT_WORDS = 24;
constexpr uint32_t CAR_MODEL_BODY = 4;               // the body mesh record's address
// A view record: nine s16 rotation entries, two bytes, three s32 translation words.
constexpr uint32_t VIEW_ROTATION = 0, VIEW_TRANSLATION = 20, VIEW_BYTES = 32;

// Pick-ups: the type list, the six per-player effect lists and the list-made byte.
constexpr uint32_t GAME_PICKUP_TYPES = GUEST_PICKUP_TYPE_LIST;
constexpr uint32_t GAME_PICKUP_EFFECTS = GUEST_PICKUP_EFFECT_LISTS; // six head words
constexpr uint32_t GAME_PICKUP_EFFECT_LISTS = 6;
constexpr uint32_t GAME_PICKUP_LISTS_MADE = GUEST_PICKUPS_READY;
constexpr uint32_t GAME_LIST_CREATE = 0x80061B68u;   // an empty list; v0 its head
constexpr uint32_t GAME_PICKUP_REGISTER = 0x800671A8u; // a0 type name, a1 0
constexpr uint32_t GAME_PICKUP_TAKE = 0x80067F98u;   // a0 actor, a1 pickup_instance; v0 taken
constexpr uint32_t PICKUP_NODE_TYPE = 0, PICKUP_NODE_NEXT = 8;
constexpr uint32_t PICKUP_TYPE_BYTES = 180;
constexpr uint32_t INSTANCE_NAME = 0, INSTANCE_TYPE = 8, INSTANCE_ACTIVE = 16, INSTANCE_BYTES = 32;
// The fixed area a call's temporary data uses when the guest stack is unusable.
constexpr uint32_t GAME_FIXED_FRAME = 0x801FEF80u;
constexpr uint32_t GUEST_FRAME_BYTES = 128;
