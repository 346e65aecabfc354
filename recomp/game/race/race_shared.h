// What the files of the race session share: its named data, the record fields, the service
// slots it calls and the small steps several routines take alike (a sound effect, a call of a
// service slot, the finished car's controls, the race-time strength scale).
#pragma once
#include "generated/recomp/game/frame/game_frame.h"
#include "generated/recomp/game/race/game_race.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/system/system_core.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// ---------------------------------------------------------------------------
// Service slots

// engine_service_table
constexpr uint32_t ENGINE_FRAME_CLOCK = 0;
constexpr uint32_t ENGINE_RANDOM_BELOW = 4;
constexpr uint32_t ENGINE_LOADING_BAR = 8;
constexpr uint32_t ENGINE_OVERLAY_COUNTDOWN = 76;
constexpr uint32_t ENGINE_LEVEL_LOAD = 80;
constexpr uint32_t ENGINE_WORLD_SHUTDOWN = 84;
constexpr uint32_t ENGINE_FRAME_TIME = 88;
constexpr uint32_t ENGINE_PAUSE_ON = 232;
constexpr uint32_t ENGINE_PAUSE_OFF = 236;
constexpr uint32_t ENGINE_PAUSE_TICK = 240;
constexpr uint32_t ENGINE_RACE_LOAD = 272;
constexpr uint32_t ENGINE_RACE_LOAD_FINISH = 276;
constexpr uint32_t ENGINE_RACE_UNLOAD = 280;
constexpr uint32_t ENGINE_AFTER_UNLOAD = 284;
constexpr uint32_t ENGINE_RACE_STAGE = 288;
// audio_service_table
constexpr uint32_t AUDIO_EFFECT = 0;
// input_service_table
constexpr uint32_t INPUT_CONDITION = 0;
constexpr uint32_t INPUT_FRAME = 4;
constexpr uint32_t INPUT_VALUE = 8;
constexpr uint32_t INPUT_RUMBLE = 36;
constexpr uint32_t INPUT_PULSE = 40;
constexpr uint32_t INPUT_PLAYER_BUTTON = 48;

// ---------------------------------------------------------------------------
// Race values

constexpr uint32_t RACE_STATE_RACING = 0;
constexpr uint32_t RACE_STATE_PAUSED = 1;
constexpr uint32_t RACE_STATE_LEAVE = 2;
constexpr uint32_t PHASE_START = 0;
constexpr uint32_t PHASE_RACING = 1;
constexpr uint32_t PHASE_RESULTS_ASKED = 2;
constexpr uint32_t PHASE_AFTER_RACE = 3;
constexpr uint32_t STAGE_START = 0, STAGE_RACING = 1, STAGE_RUN_TO_END = 2, STAGE_AFTER_RACE = 3;
constexpr uint32_t RESULT_RUN_TO_END = 1, RESULT_LEFT = 2, RESULT_LEFT_FOR_RESULTS = 3;

constexpr uint32_t TICK_MS = 25;
constexpr uint32_t FULL_SCALE = 4096; // 1.0 in 20.12; also full steering, throttle and volume
constexpr uint32_t OWNER_RACE = 1;    // the owner tag of the countdown and start effects
constexpr uint32_t OWNER_NONE = 0;

// The tuning bytes the race reads.
constexpr uint32_t SETTING_STEER_THRESHOLD = 8;
constexpr uint32_t SETTING_STEER_AT_TOP = 9;
constexpr uint32_t SETTING_FIXED_PULSE_A = 48;
constexpr uint32_t SETTING_FIXED_PULSE_B = 49;
constexpr uint32_t SETTING_STEER_AT_THRESHOLD = 58;

// ---------------------------------------------------------------------------
// Steps several routines take

// Calls the routine in a service slot (ra naming the caller).
static inline void service_call(uint32_t sk_self, uint32_t table, uint32_t slot) {
    CHARGE(2);
    CALL_AT(table + slot);
}
static inline void engine_service(uint32_t sk_self, uint32_t slot) { service_call(sk_self, ENGINE_SERVICE_TABLE, slot); }
static inline void engine_service(uint32_t sk_self, uint32_t slot, uint32_t a0) {
    R[4] = a0;
    service_call(sk_self, ENGINE_SERVICE_TABLE, slot);
}

// A one-shot sound effect at full volume.
static inline void race_effect(uint32_t sk_self, uint32_t effect, uint32_t owner) {
    R[4] = effect;
    R[5] = owner;
    R[6] = FULL_SCALE;
    R[7] = FULL_SCALE;
    CHARGE(4);
    service_call(sk_self, AUDIO_SERVICE_TABLE, AUDIO_EFFECT);
}

// The actor record of index a (its low byte), through the vehicle simulation's lookup.
static inline uint32_t actor_record(uint32_t sk_self, uint32_t a) {
    R[4] = a & 0xFFu;
    CHARGE(3);
    CALL(8004613c);
    return R[2];
}

// A finished car's controls: full steering word, no throttle or brake, action byte A set,
// B and D clear; the third byte and the two axes keep their values.
static inline void write_finished_controls(uint32_t actor) {
    PUT(ACTOR_STEER, actor, FULL_SCALE);
    PUT(ACTOR_THROTTLE, actor, 0);
    PUT(ACTOR_BRAKE, actor, 0);
    PUT(ACTOR_HANDBRAKE, actor, 1);
    PUT(ACTOR_RESET_BUTTON, actor, 0);
    PUT(ACTOR_BOOST_BUTTON, actor, 0);
    CHARGE(6);
}

// The race clock (through its reader, as the game asks it).
static inline uint32_t race_clock_now(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006122c);
    return R[2];
}
