// Online car identities: describing a car for the lobby, finding a local title, the online
// race roster and its local ids, and the registration of the roster's mod cars at the core
// reset that starts the race.
#include "runtime/mods/mods_online.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/mod_cars.h"

namespace {

// Kept apart from roster_count because an empty roster still counts as active; only
// mods_mp_clear_race_roster sets it back to 0.
int roster_active;
int roster_count;
mods_car_identity roster[MODS_ROSTER_MAX];

// A non-zero hash alone is not enough: with a donor above GAME_CAR_LAST the entry is handled as a
// game car.
bool modded(const mods_car_identity& e) { return e.identity_hash != 0 && e.car <= GAME_CAR_LAST; }
// Titles take no part, so two entries that differ only in title are one car and share one local
// id.
bool same_car(const mods_car_identity& a, const mods_car_identity& b) {
    return a.car == b.car && a.identity_hash == b.identity_hash;
}

// The guest string at p (at most n characters) into out; false for a null pointer.
bool guest_text(uint32_t p, char* out, int n) {
    // out must hold n + 1 bytes, as the terminator may land at out[n]. An empty guest string still
    // returns true.
    out[0] = 0;
    if (!p) return false;
    int k = 0;
    for (; k < n; k++) {
        uint32_t c = LBU(p + (uint32_t)k);
        if (!c) break;
        out[k] = (char)c;
    }
    out[k] = 0;
    return true;
}

uint32_t display_ptr(int id) { return LW(PSX_CATALOG_BASE + CATALOG_DISPLAY_NAMES + 4 * (uint32_t)id); }

} // namespace

int mods_describe_car(uint32_t id, mods_car_identity* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (id > CAR_ID_LAST) return 0;
    int donor = car_catalog_template((int)id);
    // Game ids pass whatever their template is; a mod id needs a donor, since that is what gets
    // sent as its car.
    if (id >= GAME_CAR_COUNT && donor < 0) return 0;
    if (id < (uint32_t)GAME_CAR_COUNT) {
        out->car = id;
        if (!guest_text(display_ptr((int)id), out->title, MODS_IDENTITY_TITLE_MAX))
            std::snprintf(out->title, sizeof out->title, "CAR");
        return 1;
    }
    out->car = (uint32_t)donor;
    out->identity_hash = car_catalog_mod_hash((int)id);
    const mod_car_entry& e = mod_cars[id];
    // The mod's own title wins, cut to 23 characters to fit the field. Otherwise the guest's
    // display name serves, and "MOD CAR" when that is null or empty.
    if (e.active && e.title[0]) std::snprintf(out->title, sizeof out->title, "%.23s", e.title);
    else if (!guest_text(display_ptr((int)id), out->title, MODS_IDENTITY_TITLE_MAX) || !out->title[0])
        std::snprintf(out->title, sizeof out->title, "MOD CAR");
    return 1;
}

const char* mods_find_local_title(uint32_t hash, uint32_t donor) {
    if (hash == 0 || donor > GAME_CAR_LAST) return nullptr;
    int id = car_catalog_find_mod(hash, (int)donor);
    if (id < 0) return nullptr;
    const mod_car_entry& e = mod_cars[id];
    // The pointer leads into mod_cars, so its text lasts only until that table is next rewritten,
    // as register_mp_race_cars does.
    return e.active && e.title[0] ? e.title : nullptr;
}

// Game cars keep their own id, and each new mod identity takes the next id from GAME_CAR_COUNT up.
// Car/hash pairs 5/0, 5/A, 7/A, 5/A get 5, GAME_CAR_COUNT, GAME_CAR_COUNT + 1 and GAME_CAR_COUNT
// again; the return is GAME_CAR_COUNT + 2. An empty roster returns 0 and leaves ids untouched.
int mods_mp_set_race_roster(int count, const mods_car_identity* entries, uint32_t* ids) {
    roster_active = 1;
    int n = count < 0 ? 0 : count > MODS_ROSTER_MAX ? MODS_ROSTER_MAX : count;
    roster_count = n;
    if (n == 0 || !entries) {
        roster_count = 0;
        return 0;
    }
    uint32_t given[MODS_ROSTER_MAX];
    uint32_t next = GAME_CAR_COUNT;
    for (int i = 0; i < n; i++) {
        mods_car_identity& e = roster[i];
        e = entries[i];
        // Ends the title whatever the caller passed, so later string reads stay inside the entry.
        e.title[sizeof e.title - 1] = 0;
        if (!modded(e)) {
            e.identity_hash = 0;
            if (e.car > GAME_CAR_LAST) e.car = 0;
            given[i] = e.car;
        } else {
            given[i] = 0;
            int earlier = -1;
            for (int k = 0; k < i && earlier < 0; k++)
                if (modded(roster[k]) && same_car(roster[k], e)) earlier = k;
            given[i] = earlier >= 0 ? given[earlier] : next++;
        }
        if (ids) ids[i] = given[i];
    }
    return (int)next;
}

void mods_mp_clear_race_roster(void) {
    roster_active = 0;
    roster_count = 0;
}

int mods_mp_roster_active(void) { return roster_active; }

// Walks the roster in the same order and with the same duplicate rule as mods_mp_set_race_roster,
// so each car lands on the id given there. Change both together.
void register_mp_race_cars(void) {
    collect_mod_cars();
    static mod_car_entry local[CAR_ID_COUNT];
    std::memcpy(local, mod_cars, sizeof local);
    // Cleared before the empty-roster return, so local mod cars outside the roster do not stay in
    // the table; the copy in local serves the matching below.
    std::memset(mod_cars, 0, sizeof mod_cars);
    if (roster_count == 0) return;
    int id = GAME_CAR_COUNT;
    for (int i = 0; i < roster_count; i++) {
        const mods_car_identity& e = roster[i];
        if (!modded(e)) continue;
        bool repeat = false;
        for (int k = 0; k < i && !repeat; k++) repeat = modded(roster[k]) && same_car(roster[k], e);
        if (repeat) continue;
        char resource[12];
        // The low 24 bits of the hash name the resource: 0x12ABCDEF gives "MPABCDEF", eight
        // characters and a terminator.
        std::snprintf(resource, sizeof resource, "MP%06X", e.identity_hash & 0xFFFFFFu);
        // The catalog takes 19 characters of a title; a peer's title may hold 23, and the car
        // must not go unregistered for it.
        char title[CAR_TITLE_SIZE];
        const char* given = e.title[0] ? e.title : "MOD CAR";
        const size_t kept = car_title_prefix(given, CAR_TITLE_SIZE - 1);
        std::memcpy(title, given, kept);
        title[kept] = 0;
        if (id <= CAR_ID_LAST && car_catalog_register(id, resource, (int)e.car, title)) {
            car_catalog_set_mod_hash(id, e.identity_hash);
            const mod_car_entry* match = nullptr;
            // The first pass wants the same hash and donor; the second accepts the hash with any
            // donor. The car still runs on the roster's donor, not the local copy's.
            for (int pass = 0; pass < 2 && !match; pass++)
                for (int l = GAME_CAR_COUNT; l <= CAR_ID_LAST && !match; l++)
                    if (local[l].active && local[l].identity_hash == e.identity_hash &&
                        (pass == 1 || local[l].donor == (int)e.car))
                        match = &local[l];
            mod_car_entry& m = mod_cars[id];
            std::memset(&m, 0, sizeof m);
            m.active = 1;
            m.id = id;
            m.donor = (int)e.car;
            m.identity_hash = e.identity_hash;
            std::memcpy(m.resource, resource, sizeof m.resource);
            std::memcpy(m.title, title, sizeof m.title);
            if (match) {
                m.mod_index = match->mod_index;
                std::memcpy(m.name, match->name, sizeof m.name);
                std::memcpy(m.obj_path, match->obj_path, sizeof m.obj_path);
                // Called only once the entry holds its name and obj_path from the local copy.
                mods_ensure_car_loaded(id);
                std::fprintf(stderr, "mp-mods: slot %u bound modded car '%s' (id=%d donor=%u local OBJ matched)\n",
                             (unsigned)i, title, id, (unsigned)e.car);
            } else {
                // No local copy: the paths stay empty from the memset, and loaded is set although
                // no model was read.
                m.mod_index = -1;
                m.loaded = 1;
                std::fprintf(stderr,
                             "mp-mods: slot %u mod '%s' (hash=%08x) not installed locally; safe donor=%u fallback "
                             "active\n",
                             (unsigned)i, title, e.identity_hash, (unsigned)e.car);
            }
        }
        // Advances even when registration was refused, so the cars after it keep their agreed ids.
        id++;
    }
}
