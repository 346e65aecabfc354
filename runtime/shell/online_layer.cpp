// The online layer behind the start-up's online seam, as the mods are behind theirs.
#include "runtime/shell/online_layer.h"

#include <cstring>

#include "runtime/gfx/psx_gte.h"
#include "runtime/net/netplay.h"
#include "runtime/shell/shell.h"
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
    netplay_host.race_mode = race_mode;
    online_layer_register_blocks();
}

void online_layer_register_blocks(void) {
    // The custom track's two blocks in every rollback snapshot, and the GTE's registers.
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
