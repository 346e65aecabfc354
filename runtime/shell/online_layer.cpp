// The online layer behind the start-up's online seam, as the mods are behind theirs.
#include "runtime/shell/online_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/race_hooks.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/net/multiplayer_bridge.h"
#include "runtime/net/multiplayer_session.h"
#include "runtime/net/netplay.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/platform/files.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/glb_records.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_rollback.h"

namespace {
int race_mode(void) { return multiplayer_race_mode; }

// The seam's forms of the engine's calls.
void finish(uint32_t last_tick) { netplay_finish(last_tick); }
uint32_t buttons(int player) { return player < 0 ? 0 : netplay_buttons((uint32_t)player); }

// A track's laps: the side file's limit, and the most of the file's JSON chunk read for them.
constexpr size_t LAPS_SIDE_MAX = 63;
constexpr uint32_t GLB_HEADER = 20; // the file's 12 bytes and the JSON chunk's 8
constexpr uint32_t GLB_JSON_READ_MAX = 16u << 20;

uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// One whole number with blanks around it, 1..8; 0 for anything else.
uint32_t side_laps(const char* s, size_t n) {
    size_t i = 0;
    auto blank = [&](size_t k) { return s[k] == ' ' || (s[k] >= '\t' && s[k] <= '\r'); };
    while (i < n && blank(i)) i++;
    if (i < n && s[i] == '+') i++;
    uint32_t v = 0;
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9' && v <= GLB_LAPS_MAX) v = v * 10 + (uint32_t)(s[i++] - '0'), digits++;
    while (i < n && blank(i)) i++;
    return digits && i == n && v >= 1 && v <= GLB_LAPS_MAX ? v : 0;
}

// The geometry coprocessor's register file in every rollback snapshot.
size_t gte_size(void) { return sizeof gte_regs; }
void gte_save(void* block) { std::memcpy(block, &gte_regs, sizeof gte_regs); }
void gte_load(const void* block) { std::memcpy(&gte_regs, block, sizeof gte_regs); }
} // namespace

void online_layer_install(void) {
    shell_online.parse = netplay_parse;
    shell_online.close = netplay_close;
    shell_online.active = netplay_active;
    shell_online.error = netplay_error;
    shell_online.bind_callbacks = netplay_bind_callbacks;
    shell_online.content_fingerprint = netplay_content_fingerprint;
    shell_online.open = netplay_open;
    shell_online.rollback_advance = netplay_rollback_advance;
    shell_online.poll = netplay_poll;
    shell_online.time_sync_delay_ms = netplay_time_sync_delay_ms;
    shell_online.current_tick = netplay_current_tick;
    shell_online.finish = finish;
    shell_online.buttons = buttons;
    shell_online.wait_peer = netplay_wait_peer;
    multiplayer_lobby_install();
    netplay_host.race_mode = race_mode;
    // The session glue behind the game's online hooks: the roster at race start, each
    // player's pad, the single view every race frame.
    car_hooks.multiplayer_setup_4car_roster = multiplayer_session_roster;
    race_hooks.multiplayer_prepare_player_input = multiplayer_session_player_input;
    frame_hooks.multiplayer_setup_viewports = multiplayer_session_viewports;
    // Car and track names from the catalog and the track list.
    multiplayer_host.car_catalog_resource = car_catalog_resource;
    multiplayer_host.car_catalog_relocate = car_catalog_relocate;
    multiplayer_host.track_mods_count = track_mods_count;
    multiplayer_host.track_mods_name = track_mods_name;
    multiplayer_host.track_mods_scan = track_mods_scan;
    multiplayer_host.track_mods_laps = online_track_laps;
    online_layer_register_blocks();
}

void online_layer_register_blocks(void) {
    // The session glue's, the custom track's and the pick-ups' blocks in every rollback
    // snapshot, and the GTE's registers after them.
    netplay_host.session_snapshot_size = multiplayer_session_snapshot_size;
    netplay_host.session_snapshot_save = multiplayer_session_snapshot_save;
    netplay_host.session_snapshot_load = multiplayer_session_snapshot_load;
    netplay_host.track_mods_snapshot_size = track_mods_snapshot_size;
    netplay_host.track_mods_snapshot_save = track_mods_snapshot_save;
    netplay_host.track_mods_snapshot_load = track_mods_snapshot_load;
    netplay_host.track_items_snapshot_size = track_items_snapshot_size;
    netplay_host.track_items_snapshot_save = track_items_snapshot_save;
    netplay_host.track_items_snapshot_load = track_items_snapshot_load;
    netplay_host.gte_snapshot_size = gte_size;
    netplay_host.gte_snapshot_save = gte_save;
    netplay_host.gte_snapshot_load = gte_load;
}

void online_layer_settings(void) { netplay_settings_load(); }

uint32_t online_track_laps_of(const char* side, size_t side_length, const uint8_t* head, size_t head_length) {
    if (!head || head_length < GLB_HEADER || le32(head) != GLB_MAGIC || le32(head + 4) != 2 ||
        le32(head + 16) != GLB_CHUNK_JSON)
        return 0;
    const uint32_t text_length = le32(head + 12);
    if (text_length == 0 || text_length > head_length - GLB_HEADER) return 0;
    glb_json j{};
    j.text = reinterpret_cast<const char*>(head + GLB_HEADER);
    j.text_length = text_length;
    uint32_t laps = 0;
    if (glb_json_open(&j, 0) && glb_json_parse(&j)) {
        const int32_t member = glb::member(j, glb::track_extras(j, 0), "laps");
        const double v = member < 0 ? 1 : glb::number(j, member, -1);
        // A count the loader refuses refuses the track: no race runs on it.
        if (v >= 1 && v <= GLB_LAPS_MAX && v == (double)(uint32_t)v) laps = (uint32_t)v;
    }
    glb_json_close(&j);
    // The side file overrides the count of a track that loads; an unusable one leaves it.
    if (laps && side && side_length <= LAPS_SIDE_MAX) {
        const uint32_t override = side_laps(side, side_length);
        if (override) laps = override;
    }
    return laps;
}

uint32_t online_track_laps(int index) {
    if (index < 0 || index >= track_mods_count()) return 0;
    char path[TRACK_MODS_NAME_MAX + 32];
    std::snprintf(path, sizeof path, "%s/%s.laps", TRACK_MODS_FOLDER, track_mods_name(index));
    char side[LAPS_SIDE_MAX + 1];
    size_t side_length = 0;
    const bool has_side = platform_files_read(path, side, sizeof side, &side_length) == PLATFORM_FILE_OK;
    std::snprintf(path, sizeof path, "%s/%s", TRACK_MODS_FOLDER, track_mods_name(index));
    // The file's header and JSON chunk only; its geometry is not needed here.
    uint8_t header[GLB_HEADER];
    int fd = platform_files_open_fd(path);
    if (fd < 0) return 0; // no track file: no race on it
    long got = platform_files_read_some(fd, header, sizeof header);
    uint8_t* head = nullptr;
    size_t head_length = 0;
    if (got == (long)sizeof header && le32(header + 12) <= GLB_JSON_READ_MAX) {
        head_length = sizeof header + le32(header + 12);
        head = static_cast<uint8_t*>(std::malloc(head_length));
        if (head) {
            std::memcpy(head, header, sizeof header);
            size_t at = sizeof header;
            long n = 1;
            while (at < head_length && (n = platform_files_read_some(fd, head + at, head_length - at)) > 0) at += (size_t)n;
            head_length = at;
        }
    }
    platform_files_close_fd(fd);
    const uint32_t laps = online_track_laps_of(has_side ? side : nullptr, side_length, head, head_length);
    std::free(head);
    return laps;
}
