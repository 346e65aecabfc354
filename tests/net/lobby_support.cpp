/*
 * Drives the lobby menu by ticks and sums up the state it ends in as one line of text. Planting
 * the track names clears all of guest RAM, so it has to come before anything else is put there.
 */
#include "tests/net/lobby_support.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "runtime/guest/guest.h"
#include "runtime/net/netplay.h"
#include "runtime/platform/clock.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/shell.h"

void lobby_plant_tracks(int missing) {
    std::memset(psx_ram, 0, sizeof psx_ram);
    for (uint32_t t = 0; t < 12; t++) {
        // Track 3 gets pointer 0x80110030, whose text lies at offset 0x110030 of psx_ram. A
        // missing outside 0 to 11 leaves no pointer null.
        SW(MP_TRACK_NAMES + 4 * t, (int)t == missing ? 0 : 0x80110000u + 16 * t);
        std::snprintf((char*)&psx_ram[0x110000 + 16 * t], 16, "TRACK %u", t);
    }
}

bool lobby_tick_until(const std::function<bool()>& done, int timeout_ms) {
    const uint64_t until = platform_monotonic_ms() + (uint64_t)timeout_ms;
    while (platform_monotonic_ms() < until) {
        if (done()) return true;
        multiplayer_menu_tick(0);
        platform_sleep_ms(2);
    }
    // The last tick may have met the condition as time ran out. With a timeout of 0 this is the
    // sole check and nothing is ticked.
    return done();
}

std::string lobby_outcome(void) {
    const multiplayer_menu_t& menu = multiplayer_menu;
    const multiplayer_config_t& c = multiplayer_config;
    std::ostringstream s;
    // The expected lines below repeat these labels in this order, so a field added here must go
    // into both. port_step is a difference, so it holds whatever port the session was given.
    s << "restart=" << restart_request << " status=" << menu.status << " page=" << menu.page
      << " connected=" << menu.connected << " cars=" << c.players[0].car << "/" << c.players[1].car << " track=" << c.track
      << " laps=" << c.laps << " delay=" << c.input_delay << " players=" << c.player_count
      << " mode=" << online_options.mode << " timeout=" << online_options.timeout_ms
      << " race_delay=" << online_options.input_delay << " compatible=" << online_options.mod_compatible
      << " port_step=" << (online_options.port - menu.session_options.port);
    return s.str();
}

const char* const LOBBY_JOINER_RACE = "restart=1 status=MATCH ENDED page=0 connected=0 cars=4/12 track=3 laps=5 "
                                      "delay=2 players=2 mode=2 timeout=90000 race_delay=2 compatible=1 port_step=1";
const char* const LOBBY_HOST_RACE = "restart=1 status=MATCH ENDED page=0 connected=0 cars=4/12 track=3 laps=5 "
                                    "delay=2 players=2 mode=1 timeout=90000 race_delay=2 compatible=1 port_step=1";
