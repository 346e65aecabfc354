// Cars and tracks as online play names them: car ids 0..40 are the game's cars and 41..255
// mod cars of the extended car catalog; track indexes 0..11 are the game's twelve track
// choices and 12..75 the custom tracks (list index + 12). The lobby and the session glue ask
// here whether a car or track can be raced on this machine, what it is called, how a car is
// described to the other player and how the other player's car is labelled here.
// The mod layer is reached through the five callbacks the host shell binds at start-up
// (mp_bridge); the car catalog and the track list through multiplayer_host. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/net/netplay_room.h"
#include "runtime/tracks/track_mods_find.h"

// The five callbacks of the mod layer, in the order the host shell lists them
// (host_mp_mod_bridge). Each may be empty.
struct multiplayer_mod_bridge_t {
    void (*car_catalog_tick)(void);     // the mod cars' catalog rows refreshed
    int (*car_catalog_template)(int car); // the donor of a registered id (0..40: itself), else -1
    int (*ensure_car_loaded)(int car);  // a mod car's model, sounds and preview, loaded once
    // Fills the identity hash, the donor (may be null) and the title (20 bytes, may be null);
    // nonzero when it described the car, 0 when the caller is to fall back.
    int (*describe_car)(uint32_t car, uint32_t* identity_hash, uint32_t* donor, char* title);
    // The local title of the mod car with that identity and donor, or null.
    const char* (*find_local_title)(uint32_t identity_hash, uint32_t donor);
};
extern multiplayer_mod_bridge_t mp_bridge;

// Copies the five slots into mp_bridge; null clears them all.
void multiplayer_bind_mod_bridge(const multiplayer_mod_bridge_t* bridge);

// Seam: the car catalog and the track list. Defaults: no catalog (no car id has a resource
// name, the game's car tables stand as they are) and no custom track.
struct multiplayer_host_t {
    uint32_t (*car_catalog_resource)(int car);     // guest pointer to the resource name, or 0
    uint32_t (*car_catalog_relocate)(uint32_t table); // the catalog's enlarged copy of a game table
    int (*track_mods_count)(void);                 // custom tracks of the last scan
    const char* (*track_mods_name)(int index);     // a custom track's file name
    void (*track_mods_scan)(void);                 // lists "mods/tracks" afresh
    // The laps a race on a custom track runs (its side file's or the file's own), 0 when the
    // track cannot say.
    uint32_t (*track_mods_laps)(int index);
    // The listed track of a file name and content (track_mods_find.h): its index, or negative.
    int (*track_mods_find)(const char* name, uint64_t hash, uint64_t (*content_hash)(int index));
};
extern multiplayer_host_t multiplayer_host;
void multiplayer_host_set_defaults(void);

// Guest tables the names come from.
constexpr uint32_t MP_CAR_DISPLAY_NAMES = GUEST_CAR_NAME_TABLE; // u32 x 41 (256 once relocated)
constexpr uint32_t MP_TRACK_NAMES = GUEST_TRACK_VARIANT_TABLE; // u32 x 12: 0 = no such track choice
constexpr int MP_LABEL_SIZE = 64;  // the remote car's label with its terminator

// 1 for 0..40, and for 41..255 when the catalog has a resource name for the id.
int multiplayer_car_valid(uint32_t car);
// One more than the highest registered id in 41..255, or 41 when none is.
uint32_t multiplayer_car_limit(void);
// Loads a mod car's model, sounds and preview (ids above 40, when the bridge can).
void multiplayer_car_prepare_preview(uint32_t car);
// The car's display name: "INVALID CAR" for an id that is not registered, "CAR" for one
// without a display name.
const char* multiplayer_car_name(uint32_t car);
// 1 when the track can be raced here.
int multiplayer_track_valid(uint32_t track);
// A game track's name, a custom track's file name, or "INVALID TRACK".
const char* multiplayer_track_name(uint32_t track);
// The laps a race on the track runs when the lobby sets `laps`: those on a game track; on a
// custom track the track's own (it sets them itself), or `laps` when it cannot say.
uint32_t multiplayer_track_laps(uint32_t track, uint32_t laps);
// The description of a car for the room exchange: identity hash, donor and title (each may
// be null; the title takes 20 bytes). 1 when the mod layer described it, 0 for the plain
// description without it (hash 0, a game car its own donor, a mod car donor 0 with car 0's
// name).
int multiplayer_car_describe(uint32_t car, uint32_t* identity_hash, uint32_t* donor, char* title);
// The label of the other player's car into buffer (64 bytes); returns buffer.
char* multiplayer_remote_car_label(const room_info* room, char* buffer);

// A custom track travels between the peers as its place in each machine's own list, so the
// race's description names what that place holds here: "<file name>:<16 hex digits>", the
// FNV-1a 64 hash of the GLB file and its side files ".laps", ".start_opening" and ".path"
// (one that is absent counts as absent), after a fresh scan of the list. "" for a game track;
// "missing" when the list has no such place, "unreadable" when a file could not be read.
// Peers whose texts differ then have different content fingerprints.
constexpr size_t MP_TRACK_IDENTITY_SIZE = 280;
void multiplayer_track_identity(uint32_t track, char* out, size_t size);
// The same identity as the lobby's room carries it: the custom track's file name into name
// (NETPLAY_TRACK_NAME_SIZE bytes) and the content hash, 1; 0 for a game track or a place the
// list lacks (name "" and hash 0), or files that cannot be read (the name, hash 0).
int multiplayer_track_identity_of(uint32_t track, char* name, uint64_t* hash);
// The track index (12..75) of the listed track with that identity, wherever it lies in this
// machine's list; TRACK_MODS_ABSENT, or TRACK_MODS_OTHER_CONTENT when a track of that name has
// other content here.
int multiplayer_track_find(const char* name, uint64_t hash);

