// What the files of the vehicle simulation share: its named data, the actor and contact
// records, the fixed point, the service calls by slot, the random draws and the cosmetic seed
// of online races, the local-player test and the bounds the module keeps on car data.
#pragma once
#include "generated/recomp/game/race/game_race.h"
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/game/vehicle/game_vehicle.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "generated/recomp/lib/libc/lib_libc.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/vehicle/vehicle_fixed.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/hooks.h"

static_assert(ACTOR_MAX * ACTOR_RECORD_SIZE == ACTOR_ARRAY.count, "the actor array holds six records");
static_assert(ACTOR_ARRAY + ACTOR_MAX * ACTOR_RECORD_SIZE == ACTOR_ARRAY_END, "the array ends at the impact list");

// Engine service slots (byte offsets into engine_service_table).
constexpr uint32_t ENGINE_FRAME_CLOCK = 0;
constexpr uint32_t ENGINE_RANDOM = 4;          // a0 = n: a random number below n
constexpr uint32_t ENGINE_CAR_FILES = 160;     // loads a car's files
constexpr uint32_t ENGINE_CAR_RELEASE = 164;   // per-car release at race end
constexpr uint32_t ENGINE_CAR_PARAMETERS = 172; // copies the car's two parameter blocks
constexpr uint32_t ENGINE_CAR_PLACE = 176;     // places the car's model
constexpr uint32_t ENGINE_WHEEL_STATE = 180;   // one contact record's drawing state
constexpr uint32_t ENGINE_CAR_LEVEL = 188;     // the car's visual level word
constexpr uint32_t ENGINE_CAR_SUPPORT = 192;   // the support plane under the car
constexpr uint32_t ENGINE_CAR_EFFECT_FLAGS = 196;
constexpr uint32_t ENGINE_EFFECT_START = 200;  // resets and starts the car's effect
constexpr uint32_t ENGINE_EFFECT_RESET = 204;  // resets the particle pools and the car's effect
constexpr uint32_t ENGINE_BOOST_EFFECT = 212;  // starts the car's boost effect
constexpr uint32_t ENGINE_EFFECT_END = 216;    // ends the car's current effect
constexpr uint32_t ENGINE_PLAYER_CAR = 224;    // never installed: the default stub
// Audio service slots.
constexpr uint32_t AUDIO_EFFECT = 0;           // one-shot sound effect
constexpr uint32_t AUDIO_ENGINE_START = 56;
constexpr uint32_t AUDIO_ENGINE_STOP = 60;
constexpr uint32_t AUDIO_CAR_SOUND = 112;      // positional one-shot at the car
constexpr uint32_t AUDIO_SOUND_LEVEL = 120;
// Input service slots.
constexpr uint32_t INPUT_PULSE = 40;           // a0 player, a1 level: a vibration pulse

constexpr uint32_t FULL = 4096;                // 1.0 in 4.12
constexpr uint32_t DRIVE_NONE = 0, DRIVE_COMPUTER = 1, DRIVE_PLAYER = 2; // drive_mode
constexpr uint32_t FLAG_PLAYER = 1;            // flags: a car of roster kind 1
constexpr uint32_t NO_RESPAWN_CELL = 0xFFFFFFFFu;

// Fields of the collision world's records that the module reads and writes.
constexpr field<uint32_t> BODY_FLAGS{4};       // bit value 1: the respawn's grace period
constexpr field<uint32_t> BODY_CELL{116};      // the cell record the body is linked into
constexpr field<int32_t> CELL_IDENTIFIER{0};   // the cell's identifier, kept as the respawn cell
constexpr field<uint32_t> CELL_NO_RESPAWN{8};  // non-zero: no respawn pose is taken while driving there
constexpr uint32_t BODY_GRACE = 1;

// Camera records lie just below the actor array: only cameras 0 and 1 have one (camera 2's
// record would be actor 0's), and only two pads can vibrate. The camera and pad services
// take the car index unchecked, so the module calls them for car indexes below this only.
constexpr uint32_t CAMERA_AND_PAD_CARS = 2;

static inline uint32_t actor_address(uint32_t index) { return ACTOR_ARRAY + (index & 0xFFu) * ACTOR_RECORD_SIZE; }
static inline uint32_t contact_address(uint32_t actor, uint32_t k) {
    return actor + ACTOR_CONTACTS + k * CONTACT_RECORD_SIZE;
}

// Whether contact record k is in use, the count read again for each record as the game does.
// The count comes from the car's model data, which mods supply: the module never walks past
// the six records the actor holds, so a count above 6 stops at 6 instead of running into the
// next actor.
static inline bool contact_in_use(uint32_t actor, uint32_t k) {
    return k < CONTACT_MAX && k < GET(ACTOR_CONTACT_COUNT, actor);
}

// A contact count the module accepts: the six records the actor holds, at least one.
static inline bool contact_count_valid(uint32_t n) { return n >= 1 && n <= CONTACT_MAX; }

// Calls through a slot of a service table with the arguments already set.
static inline void engine_service(uint32_t sk_self, uint32_t slot) {
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + slot);
}
static inline void audio_service(uint32_t sk_self, uint32_t slot) {
    CHARGE(3);
    CALL_AT(AUDIO_SERVICE_TABLE + slot);
}
static inline void input_service(uint32_t sk_self, uint32_t slot) {
    CHARGE(3);
    CALL_AT(INPUT_SERVICE_TABLE + slot);
}

// A random number below n from the engine's random service (the game's one sequence, or the
// cosmetic one while the caller has swapped it in).
static inline uint32_t random_below(uint32_t sk_self, uint32_t n) {
    R[4] = n;
    engine_service(sk_self, ENGINE_RANDOM);
    return R[2];
}

// A one-shot sound effect (audio service +0) with owner tag a1 and volume a2 (a3 as a2).
static inline void sound_effect(uint32_t sk_self, uint32_t id, uint32_t owner, uint32_t volume) {
    R[4] = id;
    R[5] = owner;
    R[6] = volume;
    R[7] = volume;
    audio_service(sk_self, AUDIO_EFFECT);
}

// A car-index service of the engine table with a0 only.
static inline void engine_for_car(uint32_t sk_self, uint32_t slot, uint32_t index) {
    R[4] = index;
    engine_service(sk_self, slot);
}

// True for the car the player of this machine drives in an online race, and for every car
// offline.
static inline bool local_car(uint32_t index) {
    return multiplayer_race_mode == 0 || index == netplay_local_player();
}

// The cosmetic seed of online races: swapped in for a routine's random draws, and back at its
// end exactly as the start swapped it (a flag that changed meanwhile neither hands the game's
// seed to the cosmetic sequence nor restores a seed never kept).
struct cosmetic_seed {
    bool swapped;
    uint32_t game_seed;
};
static inline cosmetic_seed cosmetic_seed_in(void) {
    cosmetic_seed s = {multiplayer_race_mode != 0, GET(RANDOM_SEED)};
    if (s.swapped) PUT(RANDOM_SEED, mp_cosmetic_rng_seed);
    CHARGE(3);
    return s;
}
static inline void cosmetic_seed_out(const cosmetic_seed& s) {
    if (s.swapped) {
        mp_cosmetic_rng_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, s.game_seed);
    }
    CHARGE(3);
}

// A byte of the race's car tuning block.
static inline uint32_t tuning(uint32_t offset) { return GET(RACE_SETTINGS_BLOCK, offset); }

// The actor's reference point: position plus the reference offset.
static inline void reference_point(uint32_t actor, uint32_t* out) {
    for (uint32_t i = 0; i < 3; i++) out[i] = GET(ACTOR_POSITION, actor, i) + GET(ACTOR_REFERENCE_OFFSET, actor, i);
}

// Host bodies of the routines that other routines of the module enter past their guards.
void landing_body(uint32_t actor, uint32_t dt);  // the landing and stunt scoring
void air_control_body(uint32_t actor);           // the air control
void wreck_body(uint32_t actor, uint32_t mode, uint32_t reverse); // the wreck
