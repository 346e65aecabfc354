// Typing on the lobby's main page (a room code or an address) and the local-network room of
// a match this side hosts.
#include <cstdio>
#include <cstring>

#include "runtime/net/netplay_discovery.h"
#include "runtime/shell/multiplayer_lobby_parts.h"

using namespace lobby;

namespace {
// The local-network room of the match this host opened: announced (and its code shown) from
// the match's opening to its end; tried once per match.
bool lan_hosting, lan_tried;

// A local-network room as announced.
struct announced_room {
    uint32_t port, car, track, laps, delay;
    bool operator==(const announced_room& o) const {
        return port == o.port && car == o.car && track == o.track && laps == o.laps && delay == o.delay;
    }
};
announced_room lan_announced;


// Characters a room code or an address is typed with: the number row's digits, '.' and ':'
// (the keys of the pads' bindings are letters, the arrows and the keypad's).
bool join_character(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; }

// Typed text on the main page, before a search runs.
bool typing_open(void) { return m.active && m.page == MP_PAGE_MAIN && !m.connecting && !m.connected && !m.start_state; }
} // namespace

void lobby::join_type(const char* text) {
    if (!typing_open()) return;
    size_t n = strnlen(m.join_text, sizeof m.join_text);
    for (; *text; text++)
        if (join_character(*text) && n + 1 < sizeof m.join_text) m.join_text[n++] = *text;
    m.join_text[n] = 0;
    m.dirty = 1;
}

void lobby::join_erase(void) {
    const size_t n = strnlen(m.join_text, sizeof m.join_text);
    if (!typing_open() || n == 0) return;
    m.join_text[n - 1] = 0;
    m.dirty = 1;
}

// The match this side hosts: opened and waiting, or connected as its host.
void lobby::lan_close(void) {
    if (lan_hosting) netplay_discovery_close();
    lan_hosting = false;
    if (m.room_code[0]) m.dirty = 1;
    m.room_code[0] = 0;
}

// The match's local-network room follows the match: announced while it is hosted, with the
// lobby's car, track, the match's laps and delay, and its queries answered every tick.
void lobby::lan_sync(void) {
    if (!hosting_match()) {
        lan_close();
        lan_tried = false;
        return;
    }
    const announced_room room{m.port, m.car, m.track, match_laps(), m.delay};
    if (!lan_hosting) {
        if (lan_tried) return;
        lan_tried = true;
        if (!netplay_discovery_host(room.port, room.car, room.track, room.laps, room.delay)) {
            // Players on the network join by the address then; the match itself is open.
            std::fprintf(stderr, "multiplayer: %s\n", netplay_discovery_error());
            return;
        }
        lan_hosting = true;
        lan_announced = room;
        netplay_room_code_generate(m.port, m.room_code, sizeof m.room_code);
        std::fprintf(stderr, "multiplayer: local network room %s on port %u\n", m.room_code, m.port);
        m.dirty = 1;
    } else if (!(room == lan_announced)) {
        netplay_discovery_update(room.port, room.car, room.track, room.laps, room.delay);
        lan_announced = room;
    }
    netplay_discovery_poll();
}
