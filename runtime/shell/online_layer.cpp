// The online layer behind the start-up's online seam, as the mods are behind theirs.
#include "runtime/shell/online_layer.h"

#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/race_hooks.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/net/netplay.h"
#include "runtime/seams/track_online.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_mods_find.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_rollback.h"

namespace {
int race_mode(void) { return multiplayer_race_mode; }

// The seam's forms of the engine's calls.
void finish(uint32_t last_tick) { netplay_finish(last_tick); }
uint32_t buttons(int player) { return player < 0 ? 0 : netplay_buttons((uint32_t)player); }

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
    track_online_hooks.race_mode = race_mode;
    track_online_hooks.local_player = netplay_local_player;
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
    multiplayer_host.track_mods_laps = track_mods_laps;
    multiplayer_host.track_mods_find = track_mods_find;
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
