// The online layer behind the start-up's online seam, as the mods are behind theirs.
#include "runtime/shell/online_layer.h"

#include "runtime/net/netplay.h"
#include "runtime/shell/shell.h"

namespace {
int race_mode(void) { return multiplayer_race_mode; }
} // namespace

void online_layer_install(void) {
    shell_online.parse = netplay_parse;
    shell_online.close = netplay_close;
    shell_online.active = netplay_active;
    shell_online.error = netplay_error;
    shell_online.bind_callbacks = netplay_bind_callbacks;
    shell_online.content_fingerprint = netplay_content_fingerprint;
    shell_online.open = netplay_open;
    netplay_host.race_mode = race_mode;
}

void online_layer_settings(void) { netplay_settings_load(); }
