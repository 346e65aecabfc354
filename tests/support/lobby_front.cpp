/*
 * Puts the guest and the shell into the one state the lobby tests start from, with RAM cleared
 * before the words are planted.
 */
#include "tests/support/lobby_front.h"

#include <cstring>

#include "runtime/guest/guest.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_mods.h"

void lobby_front_plant(uint32_t p0, uint32_t p1, uint32_t descriptor) {
    std::memset(psx_ram, 0, sizeof psx_ram);
    shell_set_defaults();
    front_hooks_set_defaults();
    // The defaults come before the three track functions are assigned, since setting them later
    // would put the defaults back in their place.
    multiplayer_host_set_defaults();
    multiplayer_host.track_mods_count = track_mods_count;
    multiplayer_host.track_mods_name = track_mods_name;
    multiplayer_host.track_mods_scan = track_mods_scan;
    track_mods_forget();
    multiplayer_lobby_install();
    SW(MP_PLAYER_RECORDS, p0);
    SW(MP_PLAYER_RECORDS + 4, p1);
    SW(MP_STATE_CURRENT, descriptor);
    SW(MP_MAIN_MENU_STATE, descriptor);
    SH(MP_STATE_PENDING, 0xFFFF);
}
