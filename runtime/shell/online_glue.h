// The host shell's side of online play: the callbacks the online layer is given (local
// input, the game-state hash, the wait-screen pump), the session description both peers
// put into the content fingerprint, the wall-clock pacing of the online race loop in 25 ms
// ticks, the switches between the offline game, the lobby and an online race, and the
// two queries the settings ask about the running game. The online layer itself is reached
// through the start-up's online seam (shell_online). Main thread, except
// host_multiplayer_connect and online_fingerprint (the online layer's connection thread).
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/mods/mods_online.h" // mods_car_identity
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/shell.h"

constexpr int ONLINE_DESCRIPTION_MAX = 767;  // characters of the session description
constexpr int ONLINE_ERROR_TEXT = 320;
// The program's compatibility tag at the head of the description; both peers must have
// the same one.
constexpr const char* ONLINE_COMPAT_TAG = "skarnel-pc online 1";

// Race loop pacing.
constexpr uint32_t ONLINE_TICK_MS = 25;
constexpr uint32_t ONLINE_STEP_MAX_MS = 40;  // wall time counted per call at most
constexpr uint32_t ONLINE_STEP_DEFAULT_MS = 17; // headless, first call, or no time passed
constexpr uint32_t ONLINE_TWO_TICKS_ABOVE = 74; // more than this gives two ticks
constexpr uint32_t ONLINE_PUMP_DRAW_MS = 100;

// Game state the hash and the queries read.
constexpr uint32_t GAME_RACE_FLAG = GUEST_FULL_CAR_LIST;   // non-zero while a race runs
constexpr uint32_t GAME_RANDOM_SEED = GUEST_RANDOM_SEED;
constexpr uint32_t GAME_RACE_CLOCK = GUEST_RACE_CLOCK;     // gp + 0x2EC with the game's gp
constexpr uint32_t GAME_GP_DEFAULT = GUEST_GLOBAL_POINTER; // the program's gp, while register 28 is still 0
constexpr uint32_t GAME_RACE_STATE_OFFSET = 0x1AD4;        // byte at gp + this: the race state
constexpr uint32_t GAME_PAUSE_BYTE_OFFSET = 0x9C;          // byte at gp + this
constexpr uint32_t ACTOR_RECORDS = GUEST_ACTOR_ARRAY;
constexpr uint32_t ACTOR_RECORD_SIZE = 2352;
constexpr int ACTOR_COUNT = 6;
constexpr uint32_t ACTOR_FLAGS = 4; // bit 0: the record is in use

extern int mp_tick_acc;          // milliseconds carried to the next step, 0..24
extern uint32_t mp_last_step_ms; // SDL millisecond tick of the previous step, 0 = none

// The millisecond tick the race loop's pacing reads; tests put a fake here.
extern uint32_t (*online_glue_ticks)(void);

void online_glue_install(void); // the settings' queries into the start-up's front-end seam
void online_glue_reset(void);   // the pacing state, at every core reset

// The session description of the fingerprint (at most 767 characters); its length.
int online_session_description(char* out, size_t size);
// 1 with the 64-bit content fingerprint, 0 on failure (logged); with parts, its parts beside
// it (the set-up, each player's car and the track, each hashed alone, with their names here).
int online_fingerprint(uint64_t* out, int (*progress)(void* context, const char* status),
                       netplay_content_parts* parts = nullptr);
// The lobby's connection: fingerprint, then the online layer's open. Non-zero when connected.
int host_multiplayer_connect(const netplay_options* options,
                             int (*progress)(void* context, const char* status));
// The start-up's race connection: fingerprint, the callbacks bound, the open.
// 1 connected, 0 the open failed (its error is in shell_online.error()), -1 the
// fingerprint failed.
int online_race_connect(void);

int bridge_describe_car(uint32_t car, uint32_t* identity_hash, uint32_t* donor, char* title);
// The mod layer's five callbacks for the online layer's car naming and roster: the catalog's
// refresh and donor, the mod car's loading, bridge_describe_car, the local title of a mod car.
extern const multiplayer_mod_bridge_t host_mp_mod_bridge;
uint64_t online_state_hash(void);
int online_pump(void* context, const char* status);

// Splits a total of milliseconds into race ticks (0..2) and the milliseconds carried.
uint32_t online_tick_split(uint32_t total_ms, int* carry_ms);
// Runs the online race for the wall time since the previous call. 1 when the online layer
// advanced, 0 when no online session runs. A rollback failure jumps to the restart point.
int host_netplay_race_tick_step(void (*tick_body)(void), uint32_t* ms_out);

int host_multiplayer_race(const netplay_options* options, const multiplayer_config_t* config);
// Why the online race that the lobby started ended before its end (its session's error: it
// could not open, or its peer or relay went away), kept for the lobby's line once the player
// is back in it; host_multiplayer_race_ended gives it once ("" when the race ended as races
// do, or none ran).
void host_multiplayer_race_failed(const char* why);
const char* host_multiplayer_race_ended(void);
void host_multiplayer_close(void);
int host_multiplayer_restoring(void);
void host_multiplayer_restored(void);
void host_multiplayer_frontend(void);

int host_in_race(void);
int host_pause_menu_active(void);
