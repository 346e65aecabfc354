#include "runtime/shell/multiplayer_bridge.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/net/netplay_content.h"
#include "runtime/net/netplay.h"
#include "runtime/platform/files.h"
#include "runtime/tracks/track_mods.h"

multiplayer_mod_bridge_t mp_bridge;

namespace {

constexpr const char* INVALID_CAR = "INVALID CAR";
constexpr const char* INVALID_TRACK = "INVALID TRACK";
constexpr const char* UNNAMED_CAR = "CAR";
constexpr int LOCAL_TITLE_MAX = 42; // characters of a local title before " [MOD]"
constexpr int ROOM_TITLE_MAX = 40;  // characters of the room's title before " [MOD-SAFE]"

uint32_t no_resource(int) { return 0; }
uint32_t table_as_is(uint32_t table) { return table; }
int no_tracks(void) { return 0; }
const char* no_track_name(int) { return ""; }
void no_scan(void) {}
uint32_t no_laps(int) { return 0; }
int found_nowhere(const char*, uint64_t, uint64_t (*)(int)) { return TRACK_MODS_ABSENT; }
constexpr multiplayer_host_t HOST_ABSENT = {no_resource, table_as_is, no_tracks, no_track_name, no_scan, no_laps,
                                            found_nowhere};

constexpr const char* TRACK_FOLDER = "mods/tracks/"; // where the track list's names lie
constexpr const char* TRACK_FILES[] = {"", ".laps", ".start_opening", ".path"}; // after the name
constexpr size_t TRACK_PATH_MAX = 300;

// A guest string read where it lies: "" for an address in no mapped region, and for a string
// that does not end inside its region (it would run past the host store).
const char* guest_text(uint32_t addr) {
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(addr, &room);
    if (!p || room == 0 || !std::memchr(p, 0, room)) return "";
    return reinterpret_cast<const char*>(p);
}

bool registered(uint32_t car) {
    return car <= CAR_ID_LAST && multiplayer_host.car_catalog_resource((int)car) != 0;
}

// Entry i of the car display-name table: "CAR" when it holds no name.
const char* display_name(uint32_t i) {
    uint32_t table = multiplayer_host.car_catalog_relocate(MP_CAR_DISPLAY_NAMES);
    uint32_t name = LW(table + 4 * i);
    return name == 0 ? UNNAMED_CAR : guest_text(name);
}

// Mod cars have no display name of their own in these texts: they go by car 0's.
uint32_t name_index(uint32_t car) { return car <= GAME_CAR_LAST ? car : 0; }

} // namespace

multiplayer_host_t multiplayer_host = HOST_ABSENT;
void multiplayer_host_set_defaults(void) { multiplayer_host = HOST_ABSENT; }

void multiplayer_bind_mod_bridge(const multiplayer_mod_bridge_t* bridge) {
    mp_bridge = bridge ? *bridge : multiplayer_mod_bridge_t{};
}

int multiplayer_car_valid(uint32_t car) { return car <= GAME_CAR_LAST || registered(car) ? 1 : 0; }

uint32_t multiplayer_car_limit(void) {
    for (uint32_t car = CAR_ID_LAST; car > GAME_CAR_LAST; car--)
        if (registered(car)) return car + 1;
    return GAME_CAR_LAST + 1;
}

void multiplayer_car_prepare_preview(uint32_t car) {
    if (car > GAME_CAR_LAST && mp_bridge.ensure_car_loaded) mp_bridge.ensure_car_loaded((int)car);
}

const char* multiplayer_car_name(uint32_t car) {
    if (car > GAME_CAR_LAST && !registered(car)) return INVALID_CAR;
    return display_name(car);
}

int multiplayer_track_valid(uint32_t track) {
    if (track < GAME_TRACK_COUNT) return LW(MP_TRACK_NAMES + 4 * track) != 0 ? 1 : 0;
    if (track <= TRACK_CHOICE_LAST)
        return track - CUSTOM_TRACK_FIRST < (uint32_t)multiplayer_host.track_mods_count() ? 1 : 0;
    return 0;
}

const char* multiplayer_track_name(uint32_t track) {
    if (track < GAME_TRACK_COUNT) {
        uint32_t name = LW(MP_TRACK_NAMES + 4 * track);
        return name == 0 ? INVALID_TRACK : guest_text(name);
    }
    if (track <= TRACK_CHOICE_LAST && track - CUSTOM_TRACK_FIRST < (uint32_t)multiplayer_host.track_mods_count())
        return multiplayer_host.track_mods_name((int)(track - CUSTOM_TRACK_FIRST));
    return INVALID_TRACK;
}

int multiplayer_car_describe(uint32_t car, uint32_t* identity_hash, uint32_t* donor, char* title) {
    if (identity_hash) *identity_hash = 0;
    if (donor) *donor = car <= GAME_CAR_LAST ? car : 0;
    if (title) title[0] = 0;
    if (mp_bridge.describe_car) {
        int described = mp_bridge.describe_car(car, identity_hash, donor, title);
        if (described) return described;
    }
    if (title) car_title_copy(title, display_name(name_index(car)));
    return 0;
}

char* multiplayer_remote_car_label(const room_info* room, char* buffer) {
    if (room->mod_hash != 0) {
        const char* local = mp_bridge.find_local_title ? mp_bridge.find_local_title(room->mod_hash, room->donor)
                                                       : nullptr;
        // The room's title came over the network: it is read within its field, terminated
        // or not.
        int title_length = (int)strnlen(room->title, sizeof room->title);
        if (local && local[0])
            std::snprintf(buffer, MP_LABEL_SIZE, "%.*s [MOD]", LOCAL_TITLE_MAX, local);
        else if (title_length > 0)
            std::snprintf(buffer, MP_LABEL_SIZE, "%.*s [MOD-SAFE]",
                          title_length < ROOM_TITLE_MAX ? title_length : ROOM_TITLE_MAX, room->title);
        else
            std::snprintf(buffer, MP_LABEL_SIZE, "%s [MOD-SAFE]", display_name(name_index(room->donor)));
        return buffer;
    }
    std::snprintf(buffer, MP_LABEL_SIZE, "%s", display_name(name_index(room->car)));
    return buffer;
}

uint32_t multiplayer_track_laps(uint32_t track, uint32_t laps) {
    if (track < CUSTOM_TRACK_FIRST || !multiplayer_track_valid(track)) return laps;
    const uint32_t own = multiplayer_host.track_mods_laps((int)(track - CUSTOM_TRACK_FIRST));
    return own ? own : laps;
}

namespace {
// The content hash of a listed track's files: the GLB file and its side files, one that is
// absent counted as absent. false when a file could not be read (logged). The lobby asks it
// for every room packet, so the last answer is kept while the GLB file's size and time stay;
// fresh reads the files whatever was kept (the race's description).
bool track_content_hash(const char* name, uint64_t* out, bool fresh) {
    static struct {
        char name[NETPLAY_TRACK_NAME_SIZE];
        platform_file_info glb;
        uint64_t hash;
        bool valid;
    } kept;
    char path[TRACK_PATH_MAX];
    std::snprintf(path, sizeof path, "%s%s", TRACK_FOLDER, name);
    platform_file_info glb{};
    const bool queried = platform_files_query(path, &glb) == PLATFORM_FILE_OK;
    if (!fresh && queried && kept.valid && std::strcmp(kept.name, name) == 0 && kept.glb.size == glb.size &&
        kept.glb.mtime_ns == glb.mtime_ns) {
        *out = kept.hash;
        return true;
    }
    uint64_t hash = NETPLAY_HASH_BASIS;
    for (const char* extension : TRACK_FILES) {
        std::snprintf(path, sizeof path, "%s%s%s", TRACK_FOLDER, name, extension);
        const char* tag = extension[0] ? extension : ".glb";
        if (platform_files_probe(path) != PLATFORM_FILE_OK) {
            hash = netplay_hash(hash, tag, std::strlen(tag) + 1); // absent: the tag alone
            continue;
        }
        char error[NETPLAY_ERROR_SIZE];
        if (!hash_file(&hash, tag, path, error, sizeof error, nullptr, nullptr)) {
            std::fprintf(stderr, "rollback: %s\n", error);
            kept.valid = false;
            return false;
        }
    }
    std::snprintf(kept.name, sizeof kept.name, "%s", name);
    kept.glb = glb;
    kept.hash = hash;
    kept.valid = queried;
    *out = hash;
    return true;
}

// A listed track's content hash, for the lookup by identity (0 when it cannot be read, which
// no identity carries).
uint64_t listed_content_hash(int index) {
    uint64_t hash = 0;
    return track_content_hash(multiplayer_host.track_mods_name(index), &hash, false) ? hash : 0;
}
} // namespace

void multiplayer_track_identity(uint32_t track, char* out, size_t size) {
    if (size == 0) return;
    out[0] = 0;
    if (track < CUSTOM_TRACK_FIRST || track > TRACK_CHOICE_LAST) return;
    multiplayer_host.track_mods_scan();
    if (!multiplayer_track_valid(track)) {
        std::snprintf(out, size, "missing");
        return;
    }
    const char* name = multiplayer_host.track_mods_name((int)(track - CUSTOM_TRACK_FIRST));
    uint64_t hash = 0;
    if (!track_content_hash(name, &hash, true)) {
        std::snprintf(out, size, "unreadable");
        return;
    }
    std::snprintf(out, size, "%s:%016llx", name, (unsigned long long)hash);
}

static_assert(TRACK_MODS_NAME_MAX < NETPLAY_TRACK_NAME_SIZE, "the room carries every track file name whole");

int multiplayer_track_identity_of(uint32_t track, char* name, uint64_t* hash) {
    name[0] = 0;
    *hash = 0;
    if (track < CUSTOM_TRACK_FIRST || !multiplayer_track_valid(track)) return 0;
    const char* file = multiplayer_host.track_mods_name((int)(track - CUSTOM_TRACK_FIRST));
    std::snprintf(name, NETPLAY_TRACK_NAME_SIZE, "%s", file);
    if (track_content_hash(file, hash, false)) return 1;
    *hash = 0;
    return 0;
}

int multiplayer_track_find(const char* name, uint64_t hash) {
    const int i = multiplayer_host.track_mods_find(name, hash, listed_content_hash);
    return i < 0 ? i : i + CUSTOM_TRACK_FIRST;
}
