// The AI opponent choice: candidates from all race-available cars that no player drives,
// drawn without repetition through the game's own random routine, and the log of the
// players' cars and the roster's mod-car opponents.
#include "runtime/mods/car_ai.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/mods/mods.h"
#include "runtime/mods/mods_online.h"

namespace {

uint32_t entry(uint32_t i) { return RACE_SETUP_RECORD + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i; }

bool any_mod_car(void) {
    for (int id = GAME_CAR_COUNT; id <= CAR_ID_LAST; id++)
        if (car_catalog_template(id) >= 0) return true;
    return false;
}

// A profile the candidates may be read from: in RAM (any of its three segments) with its
// unlock words below the end.
bool profile_usable(uint32_t p) {
    uint32_t segment = p >> 29;
    return p != 0 && (segment == 0 || segment == 4 || segment == 5) && (p & 0x1FFFFFFFu) < CAR_AI_PROFILE_LIMIT;
}

// Which car a player races: a mod car by its name, title and mod (an online race's car that
// is not installed here by its title, racing as its donor), one of the game's by its name.
void log_player_car(uint32_t player, int id) {
    mods_car_identity who;
    if (!mods_describe_car((uint32_t)id, &who)) {
        std::fprintf(stderr, "cars: player %u drives car %d, which is not registered\n", player + 1, id);
        return;
    }
    if (id < GAME_CAR_COUNT) {
        std::fprintf(stderr, "cars: player %u drives car %d, %s (one of the game's cars)\n", player + 1, id, who.title);
        return;
    }
    const mod_car_entry& e = mod_cars[id];
    if (e.active && e.mod_index >= 0)
        std::fprintf(stderr, "cars: player %u drives car %d, the mod car %s \"%s\" of mod %s (resource %s, donor %d)\n",
                     player + 1, id, e.name, who.title, mods_folder(e.mod_index), e.resource, car_catalog_template(id));
    else
        std::fprintf(stderr, "cars: player %u drives car %d, the mod car \"%s\" (not installed here: it races as its donor %d)\n",
                     player + 1, id, who.title, car_catalog_template(id));
}

int launchers_roster(void) { return 0; }
// Without the mod layer an online race's four-car roster is still built before the race
// starts: the log does that first, and with no mod car registered it logs nothing.
constexpr car_ai_hooks_t CAR_AI_DEFAULTS = {launchers_roster, car_ai_log};

} // namespace

car_ai_hooks_t car_ai_hooks = CAR_AI_DEFAULTS;
void car_ai_hooks_set_defaults(void) { car_ai_hooks = CAR_AI_DEFAULTS; }

int car_ai_select(void) { return car_ai_hooks.select(); }
void car_ai_log_roster(void) { car_ai_hooks.log_roster(); }

int car_ai_choose(void) {
    if (car_hooks.multiplayer_race_mode() || !any_mod_car()) return 0;
    uint32_t count = LBU(RACE_SETUP_RECORD + RACE_SETUP_RACERS);
    if (count < 2 || count > CAR_AI_ROSTER_MAX) return 0;
    uint32_t profile = LW(CAR_PLAYER_PROFILES);
    if (!profile_usable(profile)) return 0;

    bool taken[CAR_ID_COUNT] = {};
    uint32_t slots[CAR_AI_ROSTER_MAX];
    uint32_t nslots = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (LBU(entry(i) + ROSTER_ENTRY_FIXED) != 0) {
            uint32_t id = LBU(entry(i) + ROSTER_ENTRY_CAR);
            if (car_catalog_template((int)id) < 0) return 0; // a player's car the catalog lacks
            taken[id] = true;
        } else {
            slots[nslots++] = i;
        }
    }
    if (nslots == 0) return 0;
    int candidates[CAR_ID_COUNT];
    uint32_t n = 0;
    for (int id = 0; id < CAR_ID_COUNT; id++)
        if (!taken[id] && car_catalog_race_available(id, profile)) candidates[n++] = id;
    if (n < nslots) return 0;

    // The draws go through the game's random routine, so they come from its own sequence;
    // the guest's registers are as they were afterwards.
    uint32_t saved[32];
    std::memcpy(saved, R, sizeof saved);
    uint32_t saved_lo = LO, saved_hi = HI;
    int chosen[CAR_AI_ROSTER_MAX];
    for (uint32_t i = 0; i < nslots; i++) {
        uint32_t left = n - i;
        R[4] = left;
        psx_call(CAR_AI_RANDOM);
        uint32_t k = R[2] % left;
        chosen[i] = candidates[k];
        candidates[k] = candidates[left - 1];
    }
    std::memcpy(R, saved, sizeof saved);
    LO = saved_lo;
    HI = saved_hi;

    car_catalog_tick();
    for (uint32_t i = 0; i < nslots; i++) {
        uint32_t e = entry(slots[i]);
        for (uint32_t k = 0; k < ROSTER_ENTRY_NAME; k++) SB(e + k, 0);
        uint32_t name = car_catalog_resource(chosen[i]);
        for (uint32_t k = 0; k < (uint32_t)CAR_RESOURCE_MAX; k++) {
            uint32_t c = name ? LBU(name + k) : 0;
            if (!c) break;
            SB(e + k, c);
        }
        SB(e + ROSTER_ENTRY_CAR, (uint32_t)chosen[i]);
    }
    return (int)nslots;
}

void car_ai_log(void) {
    if (car_hooks.multiplayer_race_mode()) car_hooks.multiplayer_setup_4car_roster();
    uint32_t count = LBU(RACE_SETUP_RECORD + RACE_SETUP_RACERS);
    if (count < 1 || count > CAR_AI_ROSTER_MAX) return;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t e = entry(i);
        if (LBU(e + ROSTER_ENTRY_FIXED) != 0) log_player_car(LBU(e + ROSTER_ENTRY_PLAYER), (int)LBU(e + ROSTER_ENTRY_CAR));
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t e = entry(i);
        int id = (int)LBU(e + ROSTER_ENTRY_CAR);
        if (LBU(e + ROSTER_ENTRY_FIXED) != 0 || id < GAME_CAR_COUNT || car_catalog_template(id) < 0) continue;
        char name[CAR_RESOURCE_MAX + 1] = {};
        uint32_t p = car_catalog_resource(id);
        for (int k = 0; p && k < CAR_RESOURCE_MAX; k++) {
            uint32_t c = LBU(p + (uint32_t)k);
            if (!c) break;
            name[k] = (char)c;
        }
        std::fprintf(stderr, "opponents: AI slot=%u id=%u resource=%s donor=%d\n", i, (unsigned)id, name,
                     car_catalog_template(id));
    }
}
