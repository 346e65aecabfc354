/*
 * Turns multiplayer_config into the state an online race starts from, then serves that race's
 * input and its single local view. The roster step resets the pad states and the cosmetic seed,
 * settles the human cars first, picks computer cars around them and writes the entries into guest
 * memory. During the race each player's buttons pass through the game's own decoder, with
 * mp_pad_decoded keeping a separate record per slot between calls. The snapshot functions copy
 * that state out and back.
 */
#include "runtime/shell/multiplayer_session.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/net/netplay.h"
#include "runtime/shell/multiplayer_bridge.h"

multiplayer_config_t multiplayer_config = MULTIPLAYER_CONFIG_START;
uint32_t mp_cosmetic_rng_seed = MP_COSMETIC_SEED_START;
uint8_t mp_pad_decoded[RACE_PLAYERS][MP_INPUT_RECORD_SIZE];
uint8_t mp_pad_prev_start[RACE_PLAYERS];

// 4 and 11 are not among them.
const uint8_t ai_candidates[MP_AI_CANDIDATES] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19};

namespace {

constexpr uint32_t DEFAULT_HUMANS = 2;

bool race_mode(void) { return netplay_host.race_mode() != 0; }

// Only the start address is wrapped into the 2 MB of RAM (0x8001BEC0 gives offset 0x1BEC0), so a
// caller's whole range must end inside it.
uint8_t* ram_at(uint32_t addr) { return psx_ram + (addr & 0x1FFFFFu); }

// The car a slot blocks for the computer slots besides its own: a mod car's donor.
uint32_t donor_of(uint32_t car) {
    if (car <= GAME_CAR_LAST || !mp_bridge.car_catalog_template) return car;
    return (uint32_t)mp_bridge.car_catalog_template((int)car);
}

// The computer car of slot s: the first of ai_candidates, from a place that depends on the
// track and the slot, that no earlier slot drives or blocks by its donor.
uint32_t computer_car(uint32_t track, uint32_t s, const uint32_t* cars) {
    // On track 0 with cars 0 and 1 in the first two slots, slot 5 starts at 18 % 18 = 0, finds
    // both cars taken and gets car 2.
    uint32_t base = track * 7 + s * 3 + 3;
    for (uint32_t k = 0; k < (uint32_t)MP_AI_CANDIDATES; k++) {
        uint32_t candidate = ai_candidates[(base + k) % MP_AI_CANDIDATES];
        bool free = true;
        for (uint32_t j = 0; j < s && free; j++) free = candidate != cars[j] && candidate != donor_of(cars[j]);
        if (free) return candidate;
    }
    // Five earlier slots block at most ten of the eighteen: not reached.
    return ai_candidates[base % MP_AI_CANDIDATES];
}

} // namespace

void multiplayer_session_roster(void) {
    const multiplayer_config_t& c = multiplayer_config;
    uint32_t humans = c.player_count, ai;
    // A count of 0 or 7 gives 2 humans and 4 computer cars. ai serves the log line alone; the
    // loops below go by humans.
    if (humans < 1 || humans > (uint32_t)RACE_PLAYERS) {
        humans = DEFAULT_HUMANS;
        ai = RACE_PLAYERS - DEFAULT_HUMANS;
    } else {
        ai = RACE_PLAYERS - humans;
    }
    std::memset(mp_pad_decoded, 0, sizeof mp_pad_decoded);
    std::memset(mp_pad_prev_start, 0, sizeof mp_pad_prev_start);
    mp_cosmetic_rng_seed = MP_COSMETIC_SEED_START;
    if (mp_bridge.car_catalog_tick) mp_bridge.car_catalog_tick();

    uint32_t cars[RACE_PLAYERS] = {}, human[RACE_PLAYERS] = {};
    for (uint32_t s = 0; s < humans; s++) {
        uint32_t car = c.players[s].car;
        if (car <= GAME_CAR_LAST) {
            cars[s] = car;
        } else if (car <= CAR_ID_LAST && multiplayer_host.car_catalog_resource((int)car) != 0) {
            cars[s] = car;
            if (mp_bridge.ensure_car_loaded) mp_bridge.ensure_car_loaded((int)car);
        } else {
            cars[s] = s; // an unknown car: the game car of the slot's number
        }
        human[s] = 1;
    }
    // Ascending order matters: computer_car reads just the entries below s, and the later ones
    // still hold 0, which is a real car id.
    for (uint32_t s = humans; s < (uint32_t)RACE_PLAYERS; s++) cars[s] = computer_car(c.track, s, cars);

    uint32_t setup = MP_RACE_SETUP;
    // The other flag bits survive: 0x07 becomes 0x21.
    SW(setup + MP_SETUP_FLAGS, (LW(setup + MP_SETUP_FLAGS) & ~(MP_SETUP_FLAGS_CLEARED | MP_SETUP_FLAGS_SET)) |
                                   MP_SETUP_FLAGS_SET);
    SB(setup + MP_SETUP_RACERS, RACE_PLAYERS);
    SB(setup + MP_SETUP_LAPS, (c.laps != 0 ? c.laps : MP_LAPS_DEFAULT) & 0xFFu);
    SW(setup + MP_SETUP_MIN_TIME, 0);
    for (uint32_t i = 0; i < (uint32_t)RACE_PLAYERS; i++) {
        uint32_t entry = setup + MP_SETUP_ROSTER + MP_ROSTER_ENTRY * i;
        uint8_t* e = ram_at(entry);
        psx_ram_mark(entry, MP_ROSTER_ENTRY);
        // Clearing first also ends the name: at most 8 characters are copied, so byte 8 stays 0
        // even after a full-length one.
        std::memset(e, 0, MP_ROSTER_ENTRY);
        uint32_t name = multiplayer_host.car_catalog_resource((int)cars[i]);
        for (uint32_t k = 0; name != 0 && k < MP_ROSTER_NAME_MAX; k++) {
            uint32_t ch = LBU(name + k);
            if (ch == 0) break;
            e[k] = (uint8_t)ch;
        }
        SB(entry + MP_ROSTER_HUMAN, human[i]);
        SB(entry + MP_ROSTER_CAR, cars[i] & 0xFFu);
        SB(entry + MP_ROSTER_VIEW, i);
        SB(entry + MP_ROSTER_DRIVER, i);
    }
    std::fprintf(stderr, "multiplayer: 6-car roster configured (humans=%u, ai=%u, track=%u, laps=%u)\n", humans,
                 ai, c.track, c.laps);
}

// The decoder works on player 0's record, so this player's saved record goes in before the call
// and the result comes out after it. Without either copy, one player's decoder state would run
// into another's.
void multiplayer_session_player_input(uint32_t player) {
    if (!race_mode() || player >= (uint32_t)RACE_PLAYERS) return;
    uint32_t buttons = netplay_buttons(player);
    std::memcpy(ram_at(MP_INPUT_RECORD), mp_pad_decoded[player], MP_INPUT_RECORD_SIZE);
    psx_ram_mark(MP_INPUT_RECORD, MP_INPUT_RECORD_SIZE);
    // Port 1's receive buffer shows a digital pad holding the player's buttons, active-low
    // as the hardware delivers them.
    SH(MP_PAD_BUFFER, MP_PAD_DIGITAL);
    SH(MP_PAD_BUTTONS, ~buttons & 0xFFFFu);
    SB(MP_INPUT_OPTION, 0);
    SB(MP_INPUT_RESET, 0);
    // Player 0's decoder over one race tick; every guest register, LO and HI come back.
    guest_call(MP_PAD_DECODER, 0, MP_TICK_MS);
    std::memcpy(mp_pad_decoded[player], ram_at(MP_INPUT_RECORD), MP_INPUT_RECORD_SIZE);
}

void multiplayer_session_viewports(void) {
    if (!race_mode()) return;
    // The counts say one although the roster may mark up to six humans, since each machine shows
    // its own player only.
    SB(MP_HUMAN_COUNT, 1);
    SW(MP_HUMAN_COUNT_COPY, 1);
    SW(MP_EFFECT_FLAGS, MP_EFFECT_FLAGS_ONLINE);
    SW(MP_CAMERA_STYLE_TABLE, MP_ONE_VIEW_LAYOUT);
    SB(MP_SPLIT_FLAG, 0);
    SB(MP_VIEW_COUNT, 1);
    SW(MP_RACE_VIEW_COUNT, 1);
    SW(MP_WORLD_VIEWS, 1);
    SB(MP_HUD_PLAYER_COUNT, 1);
    SB(MP_HUD_PLAYER_COUNT + 1, MP_HUD_PLAYER_NEXT);
    SB(MP_SINGLE_VIEW_B, 1);
    SB(MP_SINGLE_VIEW_A, 1);
    uint32_t local = netplay_local_player() & 0xFFu;
    for (uint32_t k = 0; k < MP_CAMERA_SIZE; k += 4) SW(MP_CAMERA_SECOND + k, 0);
    uint32_t first = MP_CAMERA_FIRST;
    // The camera is set up only when its target changes; doing it on every call would force the
    // mode back and raise the snap byte each time.
    if (LBU(first + MP_CAMERA_TARGET) != local) {
        SB(first + MP_CAMERA_MODE, LBU(MP_ONE_VIEW_LAYOUT));
        SB(first + MP_CAMERA_TARGET, local);
        SB(first + MP_CAMERA_SNAP, 1);
    }
    SB(MP_HUD_PLAYER_STATE, local);
}

size_t multiplayer_session_snapshot_size(void) {
    return sizeof mp_pad_decoded + sizeof mp_pad_prev_start + sizeof mp_cosmetic_rng_seed;
}

// The block is 588 + 6 + 4 = 598 bytes without padding. The seed lands at offset 594, not a
// multiple of 4, hence memcpy rather than a uint32_t store.
void multiplayer_session_snapshot_save(void* block) {
    uint8_t* b = static_cast<uint8_t*>(block);
    std::memcpy(b, mp_pad_decoded, sizeof mp_pad_decoded);
    b += sizeof mp_pad_decoded;
    std::memcpy(b, mp_pad_prev_start, sizeof mp_pad_prev_start);
    b += sizeof mp_pad_prev_start;
    std::memcpy(b, &mp_cosmetic_rng_seed, sizeof mp_cosmetic_rng_seed);
}

// Reads in the order the save wrote; state added to one must be added to the other and to the
// size.
void multiplayer_session_snapshot_load(const void* block) {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    std::memcpy(mp_pad_decoded, b, sizeof mp_pad_decoded);
    b += sizeof mp_pad_decoded;
    std::memcpy(mp_pad_prev_start, b, sizeof mp_pad_prev_start);
    b += sizeof mp_pad_prev_start;
    std::memcpy(&mp_cosmetic_rng_seed, b, sizeof mp_cosmetic_rng_seed);
}
