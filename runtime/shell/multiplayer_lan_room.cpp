// Typing on the lobby's main page (a room code or an address) and the local-network room of
// a match this side hosts.
#include <cstdio>
#include <cstring>

#include "runtime/net/netplay_discovery.h"
#include "runtime/shell/multiplayer_lobby_parts.h"

using namespace lobby;

namespace {
// A local-network room as announced.
struct announced_room {
    uint32_t port, car, track, laps, delay;
    bool operator==(const announced_room& o) const {
        return port == o.port && car == o.car && track == o.track && laps == o.laps && delay == o.delay;
    }
};

// The local-network room of the match this host opened: announced (and its code shown) from
// the match's opening to its end, with the settings it was last announced with; tried once
// per match.
struct lan_room_state {
    bool hosting = false, tried = false;
    announced_room announced{};
};
lan_room_state lan;


// Characters a room code or an address is typed with: the number row's digits, '.' and ':'
// (the keys of the pads' bindings are letters, the arrows and the keypad's).
bool join_character(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; }

// Typed text on the main page, before a search runs.
bool typing_open(void) {
    return menu.active && menu.page == MP_PAGE_MAIN && !menu.connecting && !menu.connected && !menu.start_state;
}
} // namespace

void lobby::join_type(const char* text) {
    if (!typing_open()) return;
    size_t n = strnlen(menu.join_text, sizeof menu.join_text);
    for (; *text; text++)
        if (join_character(*text) && n + 1 < sizeof menu.join_text) menu.join_text[n++] = *text;
    menu.join_text[n] = 0;
    menu.dirty = 1;
}

void lobby::join_erase(void) {
    const size_t n = strnlen(menu.join_text, sizeof menu.join_text);
    if (!typing_open() || n == 0) return;
    menu.join_text[n - 1] = 0;
    menu.dirty = 1;
}

// The local-network room given up (its beacon removed) and its code no longer shown.
void lobby::lan_close(void) {
    if (lan.hosting) netplay_discovery_close();
    lan.hosting = false;
    if (menu.room_code[0]) menu.dirty = 1;
    menu.room_code[0] = 0;
}

void lobby::lan_reset(void) {
    lan_close();
    lan = lan_room_state{};
}

// The match's local-network room follows the match: announced while it is hosted, with the
// lobby's car, track, the match's laps and delay, and its queries answered every tick.
void lobby::lan_sync(void) {
    if (!hosting_match()) {
        lan_reset();
        return;
    }
    const announced_room room{menu.port, menu.car, menu.track, match_laps(), menu.delay};
    if (!lan.hosting) {
        if (lan.tried) return;
        lan.tried = true;
        if (!netplay_discovery_host(room.port, room.car, room.track, room.laps, room.delay)) {
            // Players on the network join by the address then; the match itself is open.
            std::fprintf(stderr, "multiplayer: %s\n", netplay_discovery_error());
            return;
        }
        lan.hosting = true;
        lan.announced = room;
        netplay_room_code_generate(menu.port, menu.room_code, sizeof menu.room_code);
        std::fprintf(stderr, "multiplayer: local network room %s on port %u\n", menu.room_code, menu.port);
        menu.dirty = 1;
    } else if (!(room == lan.announced)) {
        netplay_discovery_update(room.port, room.car, room.track, room.laps, room.delay);
        lan.announced = room;
    }
    netplay_discovery_poll();
}
