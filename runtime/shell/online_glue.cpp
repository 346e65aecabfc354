// The host shell's side of online play. host_netplay_race_tick_step and the session
// switches can leave the running guest call chain through shell_restart, so the code
// below holds no RAII object, heap buffer or file across those calls.
#include "runtime/shell/online_glue.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/mcd.h"
#include "runtime/core/race_hooks.h"
#include "runtime/guest/guest.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/platform/env.h"
#include "runtime/platform/hash.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/tracks/track_ai_tick.h"

int mp_tick_acc;
uint32_t mp_last_step_ms;
uint32_t (*online_glue_ticks)(void) = SDL_GetTicks;

namespace {
constexpr uint32_t VIEW_FACTOR = 2333333;
constexpr uint32_t CATALOG_SIZE = 256;
constexpr uint32_t DIRECTORY_SIZE = 5000;
constexpr uint32_t WAIT_BACKGROUND = 0xFF101018u;

uint32_t last_pump_draw;

// The parts of each car's record that the state hash covers, in order.
struct hashed_field {
    uint32_t offset, size;
};
constexpr hashed_field ACTOR_HASHED[] = {{268, 12}, {300, 52}, {464, 12}, {1504, 4}, {1588, 8}};

// The program's hash continued over guest bytes as they lie in memory (little-endian words),
// read through the memory map.
uint64_t hash_guest(uint64_t h, uint32_t addr, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t b = (uint8_t)LBU(addr + i);
        h = platform_hash(h, &b, 1);
    }
    return h;
}

// A host menu that stops the race from counting as running.
bool menu_shown(void) {
    return shell_online.menu_active() || shell_front.main_menu_overlay_active() ||
           shell_front.pc_options_overlay_active() || shell_front.settings_is_open();
}

bool race_running(void) { return multiplayer_race_mode || LW(GAME_RACE_FLAG) != 0; }

// A title field of the race set-up (20 bytes, perhaps without terminator) into an
// identity's 24-byte title; empty becomes "MOD CAR".
void identity_title(char* out, const char* title) {
    car_title_copy(out, title);
    if (!out[0]) std::snprintf(out, sizeof(mods_car_identity::title), "MOD CAR");
}

// The two players' cars as the lobby agreed them (each machine's local ids may differ, and
// a machine without a mod car races its donor), for the race session's description.
mods_car_identity agreed_cars[2];
bool agreed_valid;

// Why the last race ended early, for the lobby.
char race_end[ONLINE_ERROR_TEXT];
} // namespace

void online_glue_install(void) {
    shell_front.in_race = host_in_race;
    shell_front.pause_menu_active = host_pause_menu_active;
    // The racing frame asks it every frame of an online race; it answers 0 without a session.
    race_hooks.host_netplay_race_tick_step = host_netplay_race_tick_step;
}

void online_glue_reset(void) {
    mp_tick_acc = 0;
    mp_last_step_ms = 0;
}

// ---------------------------------------------------------------------------
namespace {
// A player's car id in the description: an agreed mod car is named by its donor (its own
// id is each machine's; the ";mod" part names the car itself).
uint32_t described_car(int i) {
    if (agreed_valid && agreed_cars[i].identity_hash) return agreed_cars[i].car;
    return multiplayer_config.players[i].car;
}
} // namespace

namespace {
// A player's mod car in the description: ";modK=IDENTITY/DONOR", or "" for a game car.
// After a lobby the agreed identities say it (the same on both machines); a race from the
// command line names its cars by local ids, so the local catalog says it.
void mod_car_text(int i, char* out, size_t size) {
    const int id = (int)multiplayer_config.players[i].car;
    out[0] = 0;
    if (agreed_valid && agreed_cars[i].identity_hash)
        std::snprintf(out, size, ";mod%d=%08x/%u", i, (unsigned)agreed_cars[i].identity_hash, (unsigned)agreed_cars[i].car);
    else if (id >= GAME_CAR_COUNT)
        std::snprintf(out, size, ";mod%d=%08x/%d", i, (unsigned)car_catalog_mod_hash(id), car_catalog_template(id));
}

// The race's track as the description names it: a game track by its number, any custom one by
// the first custom number (its place is each machine's own; race_track_identity says which).
uint32_t described_track(void) {
    const uint32_t t = multiplayer_config.track;
    return t >= (uint32_t)CUSTOM_TRACK_FIRST ? CUSTOM_TRACK_FIRST : t;
}

// The description; with race false, as though no race were set (no cars, no track): what is
// left is the set-up's part. track is the custom track's identity ("" for a game track).
int describe(char* out, size_t size, bool race, const char* track) {
    const int precise = platform_env_on("SK_PRECISE_3D", true) ? 1 : 0;
    const bool laps = multiplayer_race_mode != 0;
    int n = std::snprintf(out, size,
                          "%s;vanilla=1;aspect=%d;assets=%d;gl=%d;view=%u;precise=%d;catalog=%u;"
                          "dir=%u;cars=%u/%u;track=%u;laps=%u%s%s",
                          ONLINE_COMPAT_TAG, 3, 0, 1, VIEW_FACTOR, precise, CATALOG_SIZE,
                          DIRECTORY_SIZE, race ? described_car(0) : 0, race ? described_car(1) : 0,
                          race ? described_track() : 0, laps ? multiplayer_config.laps : 0,
                          race && track[0] ? ";custom=" : "", race ? track : "");
    // A mod car is named by its id in each machine's own catalog: the race says which car
    // that id is here (its identity hash and donor), so peers whose mod cars differ do not
    // meet. (An online session patches no mod files, so the hash and the donor are the whole
    // of what the car is in the race.)
    for (int i = 0; race && i < 2 && n >= 0 && (size_t)n < size; i++) {
        char mod[48];
        mod_car_text(i, mod, sizeof mod);
        const int more = std::snprintf(out + n, size - (size_t)n, "%s", mod);
        n = more < 0 ? -1 : n + more;
    }
    // The test switch that hands the players' cars to the track AI changes the race: a machine
    // with it meets only a machine with the same.
    const long autodrive = track_autodrive_from();
    if (autodrive && n >= 0 && (size_t)n < size) {
        const int more = std::snprintf(out + n, size - (size_t)n, ";autodrive=%ld", autodrive);
        n = more < 0 ? -1 : n + more;
    }
    return n < 0 ? 0 : n;
}

// A custom track lies at a place of each machine's own list (the lobby found the host's file
// wherever it lies in the joiner's): the race names it by the file and what is in it, not by
// the place, so peers with other track files do not meet and peers with the same file in
// other places do.
void race_track_identity(char* out, size_t size) {
    out[0] = 0;
    if (multiplayer_race_mode) multiplayer_track_identity(multiplayer_config.track, out, size);
}

uint64_t text_hash(const char* text) { return platform_hash(PLATFORM_HASH_BASIS, text, std::strlen(text) + 1); }

// What a machine shows for a car or track id it does not have.
void part_name(char* out, const char* kind, uint32_t id, bool valid, const char* name) {
    if (valid) std::snprintf(out, NETPLAY_PART_NAME, "%s", name);
    else std::snprintf(out, NETPLAY_PART_NAME, "no %s %u", kind, (unsigned)id);
}

// The fingerprint's parts beside its description: the set-up (the description without the
// race's cars and track), each player's car and the track, with their names here.
void session_parts(const char* track, netplay_content_parts* parts) {
    *parts = netplay_content_parts{};
    char text[ONLINE_DESCRIPTION_MAX + 1];
    describe(text, sizeof text, false, "");
    parts->hash[CONTENT_SETUP] = text_hash(text);
    const bool race = multiplayer_race_mode != 0;
    for (int i = 0; i < 2; i++) {
        const uint32_t car = multiplayer_config.players[i].car;
        char mod[48];
        mod_car_text(i, mod, sizeof mod);
        std::snprintf(text, sizeof text, "car=%u%s", race ? described_car(i) : 0, race ? mod : "");
        parts->hash[CONTENT_CAR1 + i] = text_hash(text);
        part_name(parts->name[CONTENT_CAR1 + i], "car", car, multiplayer_car_valid(car) != 0, multiplayer_car_name(car));
        if (car >= (uint32_t)GAME_CAR_COUNT) parts->mod_cars |= 1u << i;
    }
    const uint32_t t = multiplayer_config.track;
    std::snprintf(text, sizeof text, "track=%u;custom=%s", race ? described_track() : 0, race ? track : "");
    parts->hash[CONTENT_TRACK] = text_hash(text);
    part_name(parts->name[CONTENT_TRACK], "track", t, multiplayer_track_valid(t) != 0, multiplayer_track_name(t));
}
} // namespace

int online_session_description(char* out, size_t size) {
    char track[MP_TRACK_IDENTITY_SIZE];
    race_track_identity(track, sizeof track);
    return describe(out, size, multiplayer_race_mode != 0, track);
}

int online_fingerprint(uint64_t* out, int (*progress)(void* context, const char* status), netplay_content_parts* parts) {
    char track[MP_TRACK_IDENTITY_SIZE];
    race_track_identity(track, sizeof track);
    char description[ONLINE_DESCRIPTION_MAX + 1];
    describe(description, sizeof description, multiplayer_race_mode != 0, track);
    if (parts) session_parts(track, parts);
    char error[ONLINE_ERROR_TEXT] = {0};
    if (!shell_online.content_fingerprint(executable_path, session_exe, session_big, description,
                                          out, error, sizeof error, progress, nullptr)) {
        error[sizeof error - 1] = 0;
        std::fprintf(stderr, "online45: %s\n", error);
        return 0;
    }
    return 1;
}

int host_multiplayer_connect(const netplay_options* options,
                             int (*progress)(void* context, const char* status)) {
    uint64_t fingerprint = 0;
    netplay_content_parts parts;
    if (!online_fingerprint(&fingerprint, progress, &parts)) return 0;
    netplay_options o = *options;
    o.parts = parts;
    return shell_online.open(&o, fingerprint, progress, nullptr);
}

int online_race_connect(void) {
    uint64_t fingerprint = 0;
    if (!online_fingerprint(&fingerprint, online_pump, &online_options.parts)) return -1;
    shell_online.bind_callbacks(online_sample_local_input, online_state_hash);
    std::fprintf(stderr, "rollback: race connect mode=%d addr=%s port=%u\n", online_options.mode,
                 online_options.address[0] ? online_options.address : "(any)", online_options.port);
    return shell_online.open(&online_options, fingerprint, online_pump, nullptr) ? 1 : 0;
}

int bridge_describe_car(uint32_t car, uint32_t* identity_hash, uint32_t* donor, char* title) {
    mods_car_identity id{};
    if (!shell_online.describe_car(car, &id)) return 0;
    if (identity_hash) *identity_hash = id.identity_hash;
    if (donor) *donor = id.car;
    if (title) {
        car_title_copy(title, id.title);
    }
    return 1;
}

const multiplayer_mod_bridge_t host_mp_mod_bridge = {
    car_catalog_tick, car_catalog_template, mods_ensure_car_loaded, bridge_describe_car, mods_find_local_title,
};

uint64_t online_state_hash(void) {
    if (!multiplayer_race_mode) return PLATFORM_HASH_BASIS;
    uint64_t h = hash_guest(PLATFORM_HASH_BASIS, GAME_RANDOM_SEED, 4);
    if (LW(GAME_RACE_FLAG) == 0 || (LW(ACTOR_RECORDS + ACTOR_FLAGS) & 1u) == 0) return h;
    h = hash_guest(h, GAME_RACE_CLOCK, 4);
    for (int i = 0; i < ACTOR_COUNT; i++) {
        uint32_t a = ACTOR_RECORDS + (uint32_t)i * ACTOR_RECORD_SIZE;
        for (const hashed_field& f : ACTOR_HASHED) h = hash_guest(h, a + f.offset, f.size);
    }
    return h;
}

int online_pump(void*, const char* status) {
    if (headless) return 1;
    if (shell_front.quit_requested()) shell_exit(0);
    poll_events();
    if (!core_loading) {
        spu_menu_music_pump();
        return restart_request ? 0 : 1;
    }
    uint32_t now = online_glue_ticks();
    if (last_pump_draw == 0 || now - last_pump_draw >= ONLINE_PUMP_DRAW_MS) {
        last_pump_draw = now;
        for (uint32_t& p : ovl_px) p = WAIT_BACKGROUND;
        ov_text(ovl_px, 40, 110, "LOADING RACE - WAITING FOR OTHER PLAYER", 0xFFFFFFFFu);
        if (status && status[0]) ov_text(ovl_px, 40, 140, status, 0xFFB0B0B0u);
        ov_text(ovl_px, 40, 170, "PRESS ESC TO CANCEL", 0xFF808080u);
        present_overlay(ovl_px);
    }
    return restart_request ? 0 : 1;
}

// ---------------------------------------------------------------------------
uint32_t online_tick_split(uint32_t total, int* carry) {
    *carry = (int)(total % ONLINE_TICK_MS);
    // Past 74 ms the third tick is dropped, not carried: the race never runs more than
    // two ticks behind the wall clock.
    return total > ONLINE_TWO_TICKS_ABOVE ? 2u : total / ONLINE_TICK_MS;
}

int host_netplay_race_tick_step(void (*tick_body)(void), uint32_t* ms_out) {
    if (online_options.mode == NETPLAY_MODE_NONE || !shell_online.active()) return 0;
    uint32_t now = online_glue_ticks();
    uint32_t elapsed = ONLINE_STEP_DEFAULT_MS;
    if (!headless && mp_last_step_ms != 0 && now != mp_last_step_ms) {
        elapsed = now - mp_last_step_ms;
        if (elapsed > ONLINE_STEP_MAX_MS) elapsed = ONLINE_STEP_MAX_MS;
    }
    mp_last_step_ms = now;
    if (ms_out) *ms_out = elapsed;
    uint32_t ticks = online_tick_split(elapsed + (uint32_t)mp_tick_acc, &mp_tick_acc);
    const uint32_t before = shell_online.current_tick();
    if (shell_online.rollback_advance(tick_body, ticks)) {
        // Headless, nothing paces the frames: a frame that holds for the peer's inputs waits
        // for its next packet (at most one frame's time) instead of spinning straight on, so
        // a stalled peer costs a few frames and no CPU, not thousands of frames.
        if (headless && ticks && shell_online.current_tick() == before)
            shell_online.wait_peer(ONLINE_STEP_DEFAULT_MS);
        return 1;
    }
    // The session logged its failure when it recorded it ("rollback: <text>"), once.
    host_multiplayer_race_failed(shell_online.error());
    shell_online.close();
    restart_request = SHELL_RESTART_OFFLINE;
    shell_restart();
}

void host_multiplayer_race_failed(const char* why) {
    std::snprintf(race_end, sizeof race_end, "%s", why ? why : "");
}

const char* host_multiplayer_race_ended(void) {
    static char once[ONLINE_ERROR_TEXT];
    std::snprintf(once, sizeof once, "%s", race_end);
    race_end[0] = 0;
    return once;
}

// ---------------------------------------------------------------------------
int host_multiplayer_race(const netplay_options* options, const multiplayer_config_t* config) {
    // The agreed set-up came over the network: its numbers are checked before the game
    // sees them (the titles are cut and terminated either way).
    multiplayer_config_t checked = *config;
    if (!shell_check_race_config(&checked)) {
        std::fprintf(stderr, "multiplayer: race set-up out of range; race not started\n");
        return -1;
    }
    online_options = *options;
    multiplayer_config = checked;
    uint32_t count = checked.player_count >= 2 && checked.player_count <= RACE_PLAYERS ? checked.player_count : 2;
    mods_car_identity ids[RACE_PLAYERS];
    uint32_t cars[RACE_PLAYERS] = {0};
    for (uint32_t i = 0; i < count; i++) {
        ids[i] = mods_car_identity{};
        const race_player& p = checked.players[i];
        ids[i].car = p.donor <= (uint32_t)GAME_CAR_LAST ? p.donor : p.car <= (uint32_t)GAME_CAR_LAST ? p.car : 0;
        ids[i].identity_hash = p.mod_hash;
        identity_title(ids[i].title, p.title);
    }
    agreed_cars[0] = ids[0];
    agreed_cars[1] = ids[1];
    agreed_valid = true;
    shell_online.set_race_roster((int)count, ids, cars);
    for (uint32_t i = 0; i < count; i++) multiplayer_config.players[i].car = cars[i];
    restart_request = SHELL_RESTART_ONLINE_RACE; // the next vblank's present jumps to the restart point
    return 0;
}

void host_multiplayer_close(void) {
    agreed_valid = false;
    multiplayer_vanilla = 0;
    multiplayer_frontend = 0;
    if (offline_options_valid) {
        cfg = offline_options;
        profile_autosave = offline_autosave;
    }
    mcd_set_volatile_mode(0);
}

int host_multiplayer_restoring(void) { return restoring_offline; }

void host_multiplayer_frontend(void) {
    if (multiplayer_frontend || multiplayer_race_mode) return;
    offline_options = cfg;
    offline_options_valid = 1;
    offline_autosave = profile_autosave;
    profile_autosave = 0;
    multiplayer_frontend = 1;
    multiplayer_vanilla = 1;
    mcd_set_volatile_mode(1);
    shell_online.menu_open();
}

void host_multiplayer_restored(void) {
    core_loading = 0;
    restoring_offline = 0;
    spu_transition(0);
    mcd_set_volatile_mode(0);
    mcd_init();
    if (offline_options_valid) profile_autosave = offline_autosave;
    if (return_to_multiplayer) {
        return_to_multiplayer = 0;
        host_multiplayer_frontend();
    }
}

// ---------------------------------------------------------------------------
int host_in_race(void) {
    if (menu_shown()) return 0;
    return race_running() ? 1 : 0;
}

int host_pause_menu_active(void) {
    if (menu_shown() || !race_running()) return 0;
    uint32_t gp = R[28] ? R[28] : GAME_GP_DEFAULT;
    return LBU(gp + GAME_RACE_STATE_OFFSET) != 0 || LBU(gp + GAME_PAUSE_BYTE_OFFSET) != 0 ? 1 : 0;
}
