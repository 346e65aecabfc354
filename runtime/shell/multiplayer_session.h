// The session glue of an online race: the race set-up shared by the host shell, the lobby
// and the fingerprint; the six-car roster written into the game's race set-up at race start;
// each player's pad decoded by the game's own decoder from that player's network button
// word; the single full-screen view of the local player; the cosmetic random seed; and the
// block of this state that the rollback engine keeps in every snapshot. The game reaches
// these through its hooks (multiplayer_setup_4car_roster, multiplayer_prepare_player_input,
// multiplayer_setup_viewports in runtime/guest/hooks.h), whose seams the host shell fills
// with the functions below; none of them changes the game outside an online race.
// Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/core/game_facts.h"
#include "runtime/net/netplay_room.h" // race_player

// The online race set-up (unsigned 32-bit fields). It lives in the process's memory only (no
// file, packet or guest copy of it is made; the restart into the race keeps it), in the 208
// bytes its description gives.
struct multiplayer_config_t {
    race_player players[RACE_PLAYERS]; // each player slot's car (local numbering)
    uint32_t track;        // 0..11 the game's track choices, 12..75 custom track + 12
    uint32_t laps;         // 0 is raced as 3
    uint32_t input_delay;  // ticks
    uint32_t player_count; // human players 1..6; any other value is raced as 2
};
static_assert(sizeof(multiplayer_config_t) == 208, "the online race set-up is 208 bytes");

constexpr multiplayer_config_t MULTIPLAYER_CONFIG_START = {
    {{0, 0, 0, {}}, {1, 0, 0, {}}, {2, 0, 0, {}}, {3, 0, 0, {}}, {4, 0, 0, {}}, {5, 0, 0, {}}}, 0, 3, 3, 2};
// Lives for the process; the next race set-up overwrites it.
extern multiplayer_config_t multiplayer_config;

// The cosmetic random seed (the game's effect, particle and sound draws swap it in for the
// game's seed word in online races); back to its start at every roster set-up.
constexpr uint32_t MP_COSMETIC_SEED_START = 0x5A5A5A5Au;
extern uint32_t mp_cosmetic_rng_seed;

// Each player slot's pad decoder state between ticks: an image of the game's 98-byte
// player_input_record. Cleared at every roster set-up.
constexpr uint32_t MP_INPUT_RECORD_SIZE = 98;
extern uint8_t mp_pad_decoded[RACE_PLAYERS][MP_INPUT_RECORD_SIZE];
// One byte per player slot, cleared at every roster set-up and kept in the snapshot.
extern uint8_t mp_pad_prev_start[RACE_PLAYERS];

// The 18 cars computer opponents are drawn from, in the order they are tried.
constexpr int MP_AI_CANDIDATES = 18;
extern const uint8_t ai_candidates[MP_AI_CANDIDATES];

// Guest memory the glue writes.
constexpr uint32_t MP_RACE_SETUP = GUEST_RACE_SETUP_RECORD; // race_setup_record
constexpr uint32_t MP_SETUP_FLAGS = 0;               // u32
constexpr uint32_t MP_SETUP_FLAGS_CLEARED = 0x06u;   // bits 1 and 2
constexpr uint32_t MP_SETUP_FLAGS_SET = 0x20u;       // bit 5
constexpr uint32_t MP_SETUP_RACERS = 24;             // u8
constexpr uint32_t MP_SETUP_LAPS = 25;               // u8
constexpr uint32_t MP_SETUP_MIN_TIME = 32;           // u32: minimum race time
constexpr uint32_t MP_SETUP_ROSTER = 36;             // roster_entry x 6
constexpr uint32_t MP_ROSTER_ENTRY = 13;
constexpr uint32_t MP_ROSTER_NAME_MAX = 8;           // characters of the resource name
constexpr uint32_t MP_ROSTER_HUMAN = 9;              // u8: 1 for a player's car
constexpr uint32_t MP_ROSTER_CAR = 10;               // u8
constexpr uint32_t MP_ROSTER_VIEW = 11;              // u8
constexpr uint32_t MP_ROSTER_DRIVER = 12;            // u8
constexpr uint32_t MP_LAPS_DEFAULT = 3;

constexpr uint32_t MP_INPUT_RECORD = GUEST_PLAYER_INPUT_RECORDS; // player 0's player_input_record
constexpr uint32_t MP_PAD_BUFFER = GUEST_PAD_RECEIVE_BUFFERS; // port 1's pad_receive_buffer
constexpr uint32_t MP_PAD_DIGITAL = 0x4100u;         // status 0, pad id 0x41 (digital pad)
constexpr uint32_t MP_PAD_BUTTONS = GUEST_PAD_RECEIVE_BUFFERS + 2; // u16, active-low
constexpr uint32_t MP_INPUT_OPTION = GUEST_BUTTON_MAP_SELECT; // u8: input option byte 0
constexpr uint32_t MP_INPUT_RESET = GUEST_ANALOGUE_RESET_DONE; // u8
constexpr uint32_t MP_PAD_DECODER = 0x8001BEC0u;     // the game's per-frame pad input of a player
constexpr uint32_t MP_TICK_MS = 25;                  // the elapsed time of one race tick

constexpr uint32_t MP_HUMAN_COUNT = GUEST_HUMAN_PLAYER_COUNT; // u8 (gp + 0x7D)
constexpr uint32_t MP_HUMAN_COUNT_COPY = GUEST_HUMAN_PLAYER_COUNT_COPY; // u32
constexpr uint32_t MP_EFFECT_FLAGS = GUEST_CAR_EFFECT_FLAGS; // u32
constexpr uint32_t MP_EFFECT_FLAGS_ONLINE = 511;
constexpr uint32_t MP_CAMERA_STYLE_TABLE = GUEST_CAMERA_STYLE_TABLE; // u32: the HUD layout table in use
constexpr uint32_t MP_ONE_VIEW_LAYOUT = GUEST_CAMERA_STYLES_ONE_VIEW; // its first byte: the first camera's mode
constexpr uint32_t MP_SPLIT_FLAG = GUEST_NO_HUMAN_DRIVER_FLAG; // u8
constexpr uint32_t MP_VIEW_COUNT = GUEST_VIEW_COUNT; // u8
constexpr uint32_t MP_RACE_VIEW_COUNT = GUEST_RACE_VIEW_COUNT; // u32
constexpr uint32_t MP_WORLD_VIEWS = GUEST_WORLD_VIEW_COUNT; // u32
constexpr uint32_t MP_HUD_PLAYER_COUNT = GUEST_HUD_PLAYER_COUNT; // u8, and the byte after it
constexpr uint32_t MP_HUD_PLAYER_NEXT = 6;
constexpr uint32_t MP_SINGLE_VIEW_A = GUEST_RACE_AUDIO_SINGLE_VIEW; // u8
constexpr uint32_t MP_SINGLE_VIEW_B = GUEST_RACE_AUDIO_HUMAN_COUNT; // u8
constexpr uint32_t MP_CAMERA_FIRST = GUEST_CAMERA_RECORDS; // camera_record x 2
constexpr uint32_t MP_CAMERA_SECOND = GUEST_CAMERA_RECORDS + 100;
constexpr uint32_t MP_CAMERA_SIZE = 100;
constexpr uint32_t MP_CAMERA_MODE = 72;              // u8
constexpr uint32_t MP_CAMERA_TARGET = 74;            // u8: the actor followed
constexpr uint32_t MP_CAMERA_SNAP = 77;              // u8
constexpr uint32_t MP_HUD_PLAYER_STATE = GUEST_HUD_PLAYER_ACTOR; // u8: HUD player 0's second state byte

// The roster of the online race from multiplayer_config into race_setup_record: humans in
// their slots, computer cars drawn from ai_candidates, the pad states and the cosmetic seed
// back to their start. The hook multiplayer_setup_4car_roster runs it.
void multiplayer_session_roster(void);
// Player (0..5)'s network button word decoded by the game's pad decoder into that player's
// own state, swapped through player 0's record. Nothing for a player above 5 or outside an
// online race. The hook multiplayer_prepare_player_input runs it.
void multiplayer_session_player_input(uint32_t player);
// One full-screen view of the local player's car with one player's HUD; nothing outside an
// online race. The hook multiplayer_setup_viewports runs it.
void multiplayer_session_viewports(void);

// The session block of a rollback snapshot: the six pad decoder records, the six bytes of
// mp_pad_prev_start and the cosmetic seed, in that order.
size_t multiplayer_session_snapshot_size(void);
void multiplayer_session_snapshot_save(void* block);
void multiplayer_session_snapshot_load(const void* block);
