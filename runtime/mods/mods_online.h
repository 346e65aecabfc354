// Online car identities: two machines racing online may number their mod cars differently, so
// a car travels between them as a mods_car_identity (its donor, which every machine has, the
// identity hash that names the same mod car everywhere, and a title). Before an online race
// the agreed roster of identities gives every machine the same local ids; the core reset that
// starts the race registers them, bound to the local copy of each mod car when one with the
// same identity is installed and to a plain fallback on its donor otherwise.
#pragma once
#include <cstdint>

// A car as the online layer exchanges it (32 bytes, little-endian).
struct mods_car_identity {
    uint32_t car;           // the donor 0..40 of a mod car; a game car's own id
    uint32_t identity_hash; // 0 for the game's cars
    char title[24];         // NUL-terminated, at most 23 characters
};
static_assert(sizeof(mods_car_identity) == 32, "a car identity is 32 bytes");

constexpr int MODS_ROSTER_MAX = 6;
constexpr int MODS_IDENTITY_TITLE_MAX = 23;

// Fills out (zeroed first) for car id; 0 when out is missing or id is a mod id without a
// donor (unregistered, or above 255).
int mods_describe_car(uint32_t id, mods_car_identity* out);
// The title of the local mod car of that identity and donor, or null.
const char* mods_find_local_title(uint32_t hash, uint32_t donor);
// Stores the roster and writes each entry's local id into ids (when given); the next free id.
int mods_mp_set_race_roster(int count, const mods_car_identity* entries, uint32_t* ids);
void mods_mp_clear_race_roster(void);
int mods_mp_roster_active(void);
// Registers the roster's mod cars (at the core reset of an online race).
void register_mp_race_cars(void);
