// The opening of a session: the road to the peer (a direct TCP host, a direct TCP joiner, a
// relay room on a broker, quick match through the broker), the handshake with the
// fingerprint check, and, for the race, the rollback buffers and the input delay's pre-fill.
#include <cstdio>
#include <cstring>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_open.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/net/netplay_udp.h"

namespace {
using namespace opening;
constexpr uint32_t RELAYED_DELAY_CAP_FROM = 4, RELAYED_DELAY_CAP = 2;

int handshake(void) {
    const platform_socket stream = net.road.relay ? mqtt_link_socket(net.link) : net.stream_socket;
    platform_socket_set_nodelay(stream);
    platform_socket_set_buffers(stream, NETPLAY_SOCKET_BUFFER);
    if (race_mode() && net.options.mode == NETPLAY_MODE_HOST) {
        uint32_t& d = net.options.input_delay;
        if (net.road.relay && d >= RELAYED_DELAY_CAP_FROM) d = RELAYED_DELAY_CAP;
        if (!net.road.relay && d >= DIRECT_DELAY_CAP_FROM) d = DIRECT_DELAY_CAP;
    }
    status("VERIFYING GAME FILES...", false);
    uint8_t peer[NETPLAY_HANDSHAKE_PACKET];
    uint64_t t0 = netplay_now_ms();
    if (net.road.handshake_done) {
        std::memcpy(peer, net.road.peer_hello, sizeof peer);
        t0 -= net.road.handshake_ms;
    } else if (net.road.relay) {
        const int r = relay_handshake(peer);
        if (r != 1) return r;
    } else {
        netplay_refusal why = REFUSAL_NONE;
        tcp_result r = tcp_handshake_on(netplay_deadline(), peer, &why);
        if (r == TCP_ENDED) return 0;
        if (r == TCP_REFUSED) return failure("%s", NETPLAY_REFUSALS[why].error);
    }
    handshake_packet h;
    netplay_refusal why = REFUSAL_NONE;
    int differs = 0;
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    int ok = netplay_check_handshake(peer, peer_role, &h, &why, &differs);
    // A delay out of range is told after the fingerprint's check, which says more.
    if (!ok && why != REFUSAL_DELAY) return failure("%s", NETPLAY_REFUSALS[why].error);
    if (differs) {
        // The race simulates both games tick by tick: with other files it would part ways
        // at once, whatever the lobby accepted (every session the lobby opens accepts other
        // mods, so this is where a difference stops a race).
        if (race_mode() || !net.options.mod_compatible)
            return failure("Game files differ between peers (local=%016llx remote=%016llx).",
                           (unsigned long long)net.local_fingerprint,
                           (unsigned long long)h.fingerprint);
        std::fprintf(stderr,
                     "rollback: content fingerprint differed (local=%016llx remote=%016llx); "
                     "mod-compatible session active\n",
                     (unsigned long long)net.local_fingerprint, (unsigned long long)h.fingerprint);
        net.files_differ = 1;
    }
    uint64_t ping = netplay_now_ms() - t0;
    net.ping_ms = ping < 1 ? 1 : (uint32_t)ping;
    if (!ok) return failure("%s", NETPLAY_REFUSALS[why].error);
    if (net.options.mode == NETPLAY_MODE_JOIN) net.options.input_delay = h.delay;
    return 1;
}

int open_road(quick_search& search) {
    const char* a = net.options.address;
    const char* room = relay_room_of(a);
    const bool race = race_mode();
    if (room && !session_id_ok(room) && (race || net.options.mode == NETPLAY_MODE_JOIN))
        return failure("INVALID ONLINE CONFIGURATION");
    char sid[NETPLAY_ACTIVE_SID_SIZE];
    if (room) std::snprintf(sid, sizeof sid, "%.31s", room);
    else std::snprintf(sid, sizeof sid, "%s", lobby_handover.active_mqtt_sid);
    if (net.options.mode == NETPLAY_MODE_HOST) {
        if (race && (room || session_id_ok(sid))) {
            set_relay_address(sid);
            return open_relay_room(sid, true);
        }
        return open_direct_host(); // an "MQTT:" address is ignored in the lobby
    }
    if (room || (race && session_id_ok(sid))) {
        set_relay_address(sid);
        return open_relay_room(sid, false);
    }
    return open_direct_joiner(search);
}
} // namespace

// ---------------------------------------------------------------------------
int netplay_open(const netplay_options* options, uint64_t fingerprint, netplay_status_fn status_fn,
                 void* status_user) {
    netplay_reset_session();
    if (options) net.options = *options;
    net.options.address[NETPLAY_ADDRESS_SIZE - 1] = 0;
    net.status_fn = status_fn;
    net.status_user = status_user;
    net.local_fingerprint = fingerprint;
    net_room.player_count = 2;
    net.local_player = net.options.mode == NETPLAY_MODE_JOIN ? 1 : 0;
    const netplay_options& o = net.options;
    if (!options || (o.mode != NETPLAY_MODE_HOST && o.mode != NETPLAY_MODE_JOIN) || o.port < 1 ||
        o.port > 65535 || o.input_delay > NETPLAY_MAX_DELAY || o.timeout_ms == 0)
        return failure("INVALID ONLINE CONFIGURATION");
    // Sockets need no start-up and sleeps no timer period on this system.
    net.stream_socket = platform_socket_tcp();
    if (net.stream_socket == PLATFORM_SOCKET_INVALID) return failure("COULD NOT CREATE NETWORK SOCKET");
    if (platform_socket_set_nonblocking(net.stream_socket) != 0) {
        netplay_close_socket(&net.stream_socket);
        return failure("COULD NOT CONFIGURE NETWORK SOCKET");
    }
    // The keys of every road's handshake; a key pair that cannot be made is said as such, not
    // as another game version, which the player would go looking for.
    if (!netplay_own_keys()) return failure("COULD NOT MAKE THE SESSION KEYS");
    const bool race = race_mode();
    // The room's secret: a race session after a lobby session mixes in the lobby's race
    // secret; one given a relay room's id mixes in the id. A lobby room is announced, so it
    // has none: its first peer to complete the handshake binds it.
    net.room_secret_length = 0;
    if (race && lobby_handover.active_race_secret_valid) {
        std::memcpy(net.room_secret, lobby_handover.active_race_secret, NETPLAY_KEY);
        net.room_secret_length = NETPLAY_KEY;
    } else if (race && relay_room_of(net.options.address) && session_id_ok(relay_room_of(net.options.address))) {
        std::memcpy(net.room_secret, relay_room_of(net.options.address), NETPLAY_SESSION_ID_CHARS);
        net.room_secret_length = NETPLAY_SESSION_ID_CHARS;
    }
    if (!race) {
        std::memset(lobby_handover.active_race_secret, 0, sizeof lobby_handover.active_race_secret);
        lobby_handover.active_race_secret_valid = 0;
    }
    quick_search search;
    const bool opened = open_road(search) && handshake() == 1;
    quick_search_stop(search);
    if (!opened) return 0;
    if (!race) {
        netplay_channel_secret(&net.road.channel, netplay_own_role() == NETPLAY_ROLE_HOST,
                               lobby_handover.active_race_secret);
        lobby_handover.active_race_secret_valid = net.road.channel.keyed;
    }
    if (race && net.road.relay && !netplay_try_direct_udp()) {
        netplay_close_socket(&net.udp_socket);
        return 0;
    }
    if (race && !allocate_rollback_buffers()) return 0;
    if (race && netplay_sync_test_setting()) {
        if (!start_sync_test()) return 0;
        std::fprintf(stderr, "rollback: sync test on every tick (SK_SYNC_TEST)\n");
    }
    prefill_delay();
    net.connected = 1;
    net_room.last_heard_time = netplay_now_ms();
    const bool udp = net.udp_pending || net.udp_direct;
    status(udp ? "CONNECTED (P2P UDP ROLLBACK)"
               : net.road.relay ? "CONNECTED (RELAY ROLLBACK)" : "CONNECTED (P2P ROLLBACK)",
           false);
    std::fprintf(stderr, "rollback: connected player=%d mode=%s ping=%ums delay=%u max_rb=%u protocol=%u\n",
                 net.options.mode, udp ? "P2P-UDP" : net.road.relay ? "RELAY" : "P2P-TCP", net.ping_ms,
                 net.options.input_delay, NETPLAY_HOLD_TICKS, NETPLAY_PROTOCOL);
    return 1;
}

