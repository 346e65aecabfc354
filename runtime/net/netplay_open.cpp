// The opening of a session: the four roads to the peer (a direct TCP host, a direct TCP
// joiner, a relay room on a broker, quick match through the broker), the handshake with the
// fingerprint check, and, for the race, the rollback buffers and the input delay's pre-fill.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/platform/clock.h"

namespace {
constexpr uint64_t LOBBY_HOST_WAIT_MS = 600000;
constexpr uint64_t ATTEMPT_MS = 1000;      // one TCP connect of a direct joiner
constexpr uint64_t ATTEMPT_QUICK_MS = 120; // the same while quick matching
constexpr uint32_t ATTEMPT_PAUSE_MS = 25;
constexpr int CONNECT_STEP_MS = 15;
constexpr uint64_t RELAY_SUBSCRIBE_MS = 2000;
constexpr uint32_t RELAY_SUBACK_MS = 1000;
constexpr uint64_t ANNOUNCE_SUBSCRIBE_MS = 1500;
constexpr uint32_t ANNOUNCE_SUBACK_MS = 800;
constexpr uint64_t ANNOUNCE_FIRST_MS = 1500;
constexpr uint64_t ANNOUNCE_EVERY_MS = 2500;
constexpr uint64_t ANNOUNCE_PUBLISH_MS = 500;
constexpr uint64_t QUICK_SUBSCRIBE_MS = 1500;
constexpr uint32_t QUICK_SUBACK_MS = 600;
constexpr uint32_t QUICK_FIRST_OFFER_ATTEMPT = 2; // offers go out from the third attempt
constexpr uint64_t QUICK_OFFER_EVERY_MS = 900;
constexpr uint64_t QUICK_OFFER_PUBLISH_MS = 400;
constexpr uint64_t JOIN_SUBSCRIBE_MS = 1500;
constexpr uint32_t JOIN_SUBACK_MS = 600;
constexpr uint32_t RELAYED_DELAY_CAP_FROM = 4, RELAYED_DELAY_CAP = 2;
constexpr uint32_t DIRECT_DELAY_CAP_FROM = 3, DIRECT_DELAY_CAP = 1;
constexpr int LISTEN_BACKLOG = 16;
constexpr uint32_t ACCEPTS_PER_STEP = 16; // connections a direct host takes in per wait step
const char* const MQTT_PREFIX = "MQTT:";
constexpr size_t MQTT_PREFIX_LEN = 5;
const char* const LOOPBACK = "127.0.0.1";

bool race_mode(void) { return netplay_host.race_mode() != 0; }

// A relay session id as this program makes them ("S" or "R" and eleven upper-case
// hexadecimal digits): the only text an address may put into a broker topic.
bool session_id_ok(const char* id) {
    if (std::strlen(id) != NETPLAY_SESSION_ID_CHARS || (id[0] != 'S' && id[0] != 'R')) return false;
    for (int i = 1; i < NETPLAY_SESSION_ID_CHARS; i++)
        if (!((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F'))) return false;
    return true;
}

// The relay room of an "MQTT:" address, or null.
const char* relay_room_of(const char* address) {
    if (std::strncmp(address, MQTT_PREFIX, MQTT_PREFIX_LEN) != 0) return nullptr;
    return address + MQTT_PREFIX_LEN;
}

void set_address(const char* text) {
    std::snprintf(net.options.address, sizeof net.options.address, "%s", text);
}

void set_relay_address(const char* sid) {
    std::snprintf(net.options.address, sizeof net.options.address, "%s%s", MQTT_PREFIX, sid);
}

void remember_sid(const char* sid) {
    std::snprintf(active_mqtt_sid, sizeof active_mqtt_sid, "%s", sid);
}

void status(const char* text, bool log) {
    netplay_set_status(text);
    if (log) std::fprintf(stderr, "rollback: %s\n", text);
}

// The topics of room sid on port for the role: the host publishes on "h2c" and reads "c2h".
bool set_room_topics(const char* sid, uint32_t port, bool host) {
    return mqtt_relay_topic(net.publish_topic, sizeof net.publish_topic, sid, port,
                            host ? MQTT_DIR_HOST_TO_JOINER : MQTT_DIR_JOINER_TO_HOST) &&
           mqtt_relay_topic(net.subscribe_topic, sizeof net.subscribe_topic, sid, port,
                            host ? MQTT_DIR_JOINER_TO_HOST : MQTT_DIR_HOST_TO_JOINER);
}

// Subscribes to a topic and waits a moment for the broker's SUBACK; the callers go on
// either way (a lost SUBACK costs at most the wait).
void subscribe(platform_socket s, uint16_t id, const char* topic, uint64_t deadline_ms) {
    mqtt_subscribe_topic(s, id, topic, netplay_now_ms() + deadline_ms);
}

// The broker connection becomes the session stream.
void take_broker_as_stream(platform_socket broker) {
    net.relay = 1;
    net.stream_socket = broker;
    net.last_ping_time = netplay_now_ms();
}

// Messages at the front of the relay queue that cannot be a peer's arrival: another
// program's packets (whole messages that are no handshake) and endpoint messages. Taken away
// so that a stranger's message cannot hide a handshake behind it.
void drop_non_handshakes(void) {
    for (;;) {
        size_t n = relay_front_size();
        if (n == 0) return;
        if (std::memcmp(net.relay_queue, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0) return;
        netplay_bad_packet("relay message before the handshake");
        relay_drop_front(n);
    }
}

bool handshake_queued(void) {
    drop_non_handshakes();
    return relay_front_size() >= NETPLAY_HANDSHAKE_HEAD &&
           std::memcmp(net.relay_queue, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0;
}

// Pumps a search's broker connection (not the session stream yet) into the relay queue and
// the offers. false when the connection ended: it is then closed.
bool pump_search(platform_socket* broker) {
    if (*broker == PLATFORM_SOCKET_INVALID) return false;
    net.stream_eof = 0;
    mqtt_pump_socket(*broker);
    if (!net.stream_eof) return true;
    std::fprintf(stderr, "rollback: the broker connection of the search ended\n");
    netplay_close_socket(broker);
    net.stream_eof = 0;
    return false;
}

// ---------------------------------------------------------------------------
// Relay host or relay joiner in room sid.
int open_relay_room(const char* sid, bool host) {
    netplay_close_socket(&net.stream_socket);
    platform_socket broker = mqtt_connect_broker_idx();
    if (broker == PLATFORM_SOCKET_INVALID) {
        if (net.failed) return 0;
        return failure("COULD NOT CONNECT TO ONLINE MATCH");
    }
    take_broker_as_stream(broker);
    if (!set_room_topics(sid, net.options.port, host)) return failure("COULD NOT CONNECT TO ONLINE MATCH");
    if (!race_mode()) remember_sid(sid);
    subscribe(broker, 1, net.subscribe_topic, RELAY_SUBSCRIBE_MS);
    mqtt_wait_suback(broker, RELAY_SUBACK_MS);
    return net.failed ? 0 : 1;
}

// A room offer's announcement on the matchmaking topic, sent live: every host announces its
// own room on the one topic, so a retained message (the broker keeps one per topic) would
// replace another host's room, and taking it back would remove whichever room was kept.
bool announce_room(platform_socket broker, const room_offer* offer, uint64_t deadline_ms) {
    uint8_t bytes[NETPLAY_ROOM_OFFER];
    room_offer o = *offer;
    o.sent_at = netplay_unix_time();
    room_offer_encode(&o, bytes);
    return mqtt_publish_quiet(broker, MQTT_TOPIC_MATCHMAKING_ROOM, bytes, sizeof bytes, 0,
                              netplay_now_ms() + deadline_ms) != 0;
}

// The lobby host's room on the broker, for quick matchers to find: connected, subscribed to
// its "c2h" topic and announced once. The invalid socket when no broker answered.
platform_socket open_announced_room(room_offer* offer) {
    platform_socket broker = mqtt_connect_broker_idx();
    if (broker == PLATFORM_SOCKET_INVALID) {
        std::fprintf(stderr, "rollback: no broker answered; the room is open to direct joiners only\n");
        return broker;
    }
    net.last_ping_time = netplay_now_ms();
    set_room_topics(offer->session_id, offer->port, true);
    net.relay_queue_len = 0;
    subscribe(broker, 1, net.subscribe_topic, ANNOUNCE_SUBSCRIBE_MS);
    mqtt_wait_suback(broker, ANNOUNCE_SUBACK_MS);
    announce_room(broker, offer, ANNOUNCE_FIRST_MS);
    return broker;
}

// ---------------------------------------------------------------------------
// The handshake over a TCP stream (net.stream_socket) before a deadline: ours out, the
// peer's in (its first 32 bytes, which every protocol's handshake has, are checked for the
// protocol before the rest is awaited), the keys, then both key confirmations. Nothing is
// recorded for a peer that fails it: the caller decides (a direct host keeps listening).
enum tcp_result { TCP_OK, TCP_REFUSED, TCP_ENDED };

// One wait step: 1 go on, 0 the deadline passed, -1 the session ends (recorded).
int step_wait(int for_write, uint64_t deadline) {
    if (netplay_now_ms() >= deadline) return 0;
    if (!netplay_status_go_on()) return failure("Connection cancelled."), -1;
    if (net.failed) return -1;
    if (socket_ready(net.stream_socket, for_write, 1) < 0) return failure("Network wait error."), -1;
    return 1;
}

tcp_result tcp_write(const uint8_t* b, size_t n, uint64_t deadline, const char** why) {
    for (size_t done = 0; done < n;) {
        long k = platform_socket_send(net.stream_socket, b + done, n - done);
        if (k > 0) {
            done += (size_t)k;
            continue;
        }
        if (k == 0 || !platform_net_retry(k)) {
            *why = "Remote peer disconnected during handshake.";
            return TCP_REFUSED;
        }
        int w = step_wait(1, deadline);
        if (w < 0) return TCP_ENDED;
        if (w == 0) {
            *why = "Connection timed out.";
            return TCP_REFUSED;
        }
    }
    return TCP_OK;
}

tcp_result tcp_read(uint8_t* b, size_t n, uint64_t deadline, const char** why) {
    for (size_t got = 0; got < n;) {
        long k = platform_socket_recv(net.stream_socket, b + got, n - got);
        if (k > 0) {
            got += (size_t)k;
            continue;
        }
        if (k == 0 || !platform_net_retry(k)) {
            *why = "Remote peer disconnected during handshake.";
            return TCP_REFUSED;
        }
        int w = step_wait(0, deadline);
        if (w < 0) return TCP_ENDED;
        if (w == 0) {
            *why = "Connection timed out.";
            return TCP_REFUSED;
        }
    }
    return TCP_OK;
}

// The peer's handshake into peer (64 bytes) and the session's channel with it.
tcp_result tcp_handshake_on(uint64_t deadline, uint8_t* peer, const char** why) {
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    tcp_result r = tcp_write(own, sizeof own, deadline, why);
    if (r != TCP_OK) return r;
    if ((r = tcp_read(peer, NETPLAY_HANDSHAKE_HEAD, deadline, why)) != TCP_OK) return r;
    if (handshake_protocol_of(peer, NETPLAY_HANDSHAKE_HEAD) != NETPLAY_PROTOCOL) {
        *why = "INCOMPATIBLE GAME VERSION";
        return TCP_REFUSED;
    }
    r = tcp_read(peer + NETPLAY_HANDSHAKE_HEAD, NETPLAY_HANDSHAKE_PACKET - NETPLAY_HANDSHAKE_HEAD, deadline, why);
    if (r != TCP_OK) return r;
    handshake_packet h;
    int differs;
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    const bool valid = netplay_check_handshake(peer, peer_role, &h, why, &differs);
    if (!valid && std::strcmp(*why, "INCOMPATIBLE GAME VERSION") == 0) return TCP_REFUSED;
    // Other game files where they are refused: the host closes without a confirmation, and
    // the session's check (handshake) says why.
    if (valid && differs && (race_mode() || !net.options.mod_compatible)) return TCP_OK;
    if (!netplay_derive_with(peer, &net.channel)) {
        *why = "INCOMPATIBLE GAME VERSION";
        return TCP_REFUSED;
    }
    uint8_t confirm[NETPLAY_SEALED_MAX];
    size_t n = netplay_sealed_confirm(&net.channel, confirm);
    if ((r = tcp_write(confirm, n, deadline, why)) != TCP_OK) return r;
    if ((r = tcp_read(confirm, n, deadline, why)) != TCP_OK) return r;
    if (!netplay_confirm_opens(&net.channel, confirm, n, peer_role)) {
        *why = NETPLAY_NOT_CONFIRMED;
        return TCP_REFUSED;
    }
    std::memcpy(net.peer_public, peer + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    return TCP_OK;
}

// The peer's handshake once the road has done it (a direct host checks each connection's
// before it takes one), for handshake() to read.
uint8_t road_peer_hello[NETPLAY_HANDSHAKE_PACKET];
bool road_handshake_done;
uint64_t road_handshake_ms;

// A line for a connection the direct host closed while it waits; the first few are logged.
void closed_connection(const char* from, const char* why) {
    net.connection_refusals++;
    if (net.connection_refusals <= NETPLAY_BAD_PACKET_LOGS)
        std::fprintf(stderr, "rollback: connection from %s closed (%s); still waiting for players\n", from, why);
    if (net.connection_refusals == NETPLAY_BAD_PACKET_LOGS)
        std::fprintf(stderr, "rollback: further connections closed while waiting are not logged\n");
}

// The direct host's waiting connections, one step: those at the port taken in, each served
// side by side. A scanner, another version or a silent connection is closed and the port
// listens on: only a peer that completes a valid handshake takes the session. 1 when one
// did (the session's stream and channel are then its), 0 none yet, -1 failed (recorded).
int serve_first_joiner(char* address, size_t address_size) {
    char evicted[24];
    for (uint32_t k = 0; k < ACCEPTS_PER_STEP; k++) {
        const int a = pending_accept(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, evicted, sizeof evicted);
        if (a < 0) return failure("COULD NOT ACCEPT CONNECTION"), -1;
        if (a == 0) break;
        if (evicted[0]) closed_connection(evicted, "it sent nothing and its place was needed");
    }
    const int refuse_other_files = race_mode() || !net.options.mod_compatible;
    for (uint32_t p = 0; p < net.pending_count;) {
        const char* why;
        int differs;
        const pending_step step = pending_serve(p, refuse_other_files, &why, &differs);
        if (step == PENDING_WAITING) {
            p++;
            continue;
        }
        if (step == PENDING_CLOSED) {
            char text[48];
            std::snprintf(text, sizeof text, "no complete handshake within %u s", pending_wait_s(p));
            closed_connection(net.pending_from[p], why ? why : text);
            pending_remove(p);
            continue;
        }
        net.stream_socket = net.pending_sockets[p];
        net.pending_sockets[p] = PLATFORM_SOCKET_INVALID;
        net.channel = net.pending_channel[p];
        std::memcpy(road_peer_hello, net.pending_rx[p], sizeof road_peer_hello);
        std::memcpy(net.peer_public, road_peer_hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
        road_handshake_done = true;
        road_handshake_ms = netplay_now_ms() - net.pending_since[p];
        std::snprintf(address, address_size, "%.*s", (int)std::strcspn(net.pending_from[p], ":"),
                      net.pending_from[p]);
        pending_remove(p);
        // The lobby's further joiners wait on where they are; a race has its one peer.
        if (race_mode())
            for (; net.pending_count; pending_remove(0))
                std::fprintf(stderr, "rollback: connection from %s closed (the race has its peer)\n",
                             net.pending_from[0]);
        return 1;
    }
    return 0;
}

int open_direct_host(void) {
    const bool lobby = !race_mode();
    // The race's delay cap of a direct road, before the handshake that carries it goes out.
    if (!lobby && net.options.input_delay >= DIRECT_DELAY_CAP_FROM) net.options.input_delay = DIRECT_DELAY_CAP;
    active_mqtt_sid[0] = 0;
    net.listen_socket = net.stream_socket;
    net.stream_socket = PLATFORM_SOCKET_INVALID;
    platform_socket_set_reuse_address(net.listen_socket);
    platform_endpoint any{{0, 0, 0, 0}, (uint16_t)net.options.port};
    if (platform_socket_bind(net.listen_socket, &any) != 0 ||
        platform_socket_listen(net.listen_socket, LISTEN_BACKLOG) != 0)
        return failure("COULD NOT OPEN GAME ROOM");
    status("WAITING FOR PLAYERS...", true);

    room_offer offer{};
    platform_socket broker = PLATFORM_SOCKET_INVALID;
    if (lobby) {
        offer.quick = 0;
        offer.port = net.options.port;
        netplay_new_session_id(offer.session_id);
        std::memcpy(offer.host_key, net.own_keys.public_key, sizeof offer.host_key);
        broker = open_announced_room(&offer);
        if (net.failed) {
            netplay_close_socket(&broker);
            return 0;
        }
    }
    uint64_t last_announce = netplay_now_ms();
    const uint64_t deadline = netplay_now_ms() + (lobby ? LOBBY_HOST_WAIT_MS : net.options.timeout_ms);
    for (;;) {
        char text[24];
        const int taken = serve_first_joiner(text, sizeof text);
        if (taken != 0) {
            netplay_close_socket(&broker);
            if (taken < 0) return 0;
            if (text[0]) set_address(text);
            break;
        }
        if (broker != PLATFORM_SOCKET_INVALID && pump_search(&broker) && handshake_queued()) {
            // A quick matcher came through the relay room; its handshake is already queued.
            set_relay_address(offer.session_id);
            remember_sid(offer.session_id);
            netplay_close_socket(&net.listen_socket);
            take_broker_as_stream(broker);
            return 1;
        }
        if (broker != PLATFORM_SOCKET_INVALID && netplay_now_ms() - last_announce >= ANNOUNCE_EVERY_MS) {
            last_announce = netplay_now_ms();
            if (!announce_room(broker, &offer, ANNOUNCE_PUBLISH_MS)) {
                // A broker that takes no announcement any more: the room stays open to
                // direct joiners.
                std::fprintf(stderr, "rollback: the room announcement could not be sent; announcing stops\n");
                netplay_close_socket(&broker);
            }
        }
        if (!wait_socket(net.listen_socket, 0, deadline)) {
            netplay_close_socket(&broker);
            return 0;
        }
    }
    // The lobby keeps listening for further joiners (netplay_lobby_exchange).
    if (!lobby) netplay_close_socket(&net.listen_socket);
    return 1;
}

// One non-blocking connect, waited for until `until`. 1 connected, 0 not, -1 when the
// search must end (cancelled or failed: recorded).
int connect_once(platform_socket s, const platform_endpoint* to, uint64_t until) {
    long c = platform_socket_connect(s, to);
    if (c == 0) return 1;
    if (!platform_net_retry(c)) return 0; // an interrupted connect goes on by itself
    while (socket_ready(s, 1, 0) <= 0) {
        if (netplay_now_ms() >= until) break;
        if (!netplay_status_go_on()) return failure("Connection cancelled."), -1;
        if (net.failed) return -1;
        socket_ready(s, 1, CONNECT_STEP_MS);
    }
    return socket_ready(s, 1, 0) > 0 && platform_socket_pending_error(s) == 0 ? 1 : 0;
}

// The quick match's broker connection: subscribed to both matchmaking topics and to the
// "c2h" topic of the own room q, where a quick matcher that joins us sends its handshake.
platform_socket open_quick_match(const room_offer* own) {
    platform_socket broker = mqtt_connect_broker_idx();
    if (broker == PLATFORM_SOCKET_INVALID) return broker;
    net.last_ping_time = netplay_now_ms();
    net.relay_queue_len = 0;
    net.offer_count = 0;
    net.offer_watch = 1;
    subscribe(broker, 1, MQTT_TOPIC_MATCHMAKING_ROOM, QUICK_SUBSCRIBE_MS);
    subscribe(broker, 2, MQTT_TOPIC_QUICKMATCH, QUICK_SUBSCRIBE_MS);
    set_room_topics(own->session_id, own->port, true);
    subscribe(broker, 3, net.subscribe_topic, QUICK_SUBSCRIBE_MS);
    mqtt_wait_suback(broker, QUICK_SUBACK_MS);
    return broker;
}

// A quick match's search, kept while the session opens: a chosen room whose host does not
// answer sends the search back to its broker connection, its own room and its offers, and
// that room is not chosen again.
struct quick_search {
    bool active;
    char address[NETPLAY_ADDRESS_SIZE]; // as the search began
    room_offer own;
    uint64_t deadline;
    uint32_t attempts;
    uint64_t last_offer;
    bool offered;
    platform_socket broker;
    room_offer chosen;
    char tried[NETPLAY_OFFERS * 2][NETPLAY_SESSION_ID_CHARS + 1];
    uint32_t tried_count;
    bool was_tried(const char* id) const {
        for (uint32_t i = 0; i < tried_count; i++)
            if (std::strcmp(tried[i], id) == 0) return true;
        return false;
    }
};
quick_search search;

// The first offer we may join: another's room announcement, or another quick matcher's
// offer when our id is the greater (of two matchers, one joins the other's room); never one
// that did not answer in this search.
bool pick_offer(const char* own_id, room_offer* out) {
    for (uint32_t i = 0; i < net.offer_count; i++) {
        const room_offer& o = net.offers[i];
        if (std::strcmp(o.session_id, own_id) == 0 || search.was_tried(o.session_id)) continue;
        if (o.quick && std::strcmp(own_id, o.session_id) <= 0) continue;
        *out = o;
        return true;
    }
    net.offer_count = 0;
    return false;
}

// The chosen room did not answer: its id is not chosen again, our handshake is taken back off
// its topic, and the search goes on with its broker connection and its own room.
bool resume_search(void) {
    const room_offer& c = search.chosen;
    std::fprintf(stderr, "rollback: room %s did not answer within %llu ms; searching on\n", c.session_id,
                 (unsigned long long)NETPLAY_OFFER_ANSWER_MS);
    if (search.tried_count < sizeof search.tried / sizeof search.tried[0])
        std::snprintf(search.tried[search.tried_count++], sizeof search.tried[0], "%s", c.session_id);
    mqtt_publish_quiet(net.stream_socket, net.publish_topic, nullptr, 0, 1, netplay_now_ms() + MQTT_CLEAR_CLOSE_MS);
    search.broker = net.stream_socket;
    net.stream_socket = platform_socket_tcp();
    net.relay = 0;
    net.relay_queue_len = 0;
    net.packet_fill = 0;
    net.stream_eof = 0;
    netplay_channel_clear(&net.channel);
    net.expect_host_key = 0;
    net.answer_deadline_ms = 0;
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    net.options.port = search.own.port;
    set_address(search.address);
    active_mqtt_sid[0] = 0;
    set_room_topics(search.own.session_id, search.own.port, true);
    net.offer_count = 0;
    net.offer_watch = 1;
    if (net.stream_socket == PLATFORM_SOCKET_INVALID || platform_socket_set_nonblocking(net.stream_socket) != 0)
        return failure("COULD NOT RETRY CONNECTION");
    return true;
}

int open_direct_joiner(void) {
    const bool race = race_mode();
    const char* a = net.options.address;
    if (!race) active_mqtt_sid[0] = 0;
    const bool quick = !race && (a[0] == 0 || std::strcmp(a, LOOPBACK) == 0);
    platform_endpoint given{{127, 0, 0, 1}, (uint16_t)net.options.port};
    const bool given_ok = a[0] && platform_parse_ipv4(a, given.addr);
    platform_endpoint target = given_ok ? given : platform_endpoint{{127, 0, 0, 1}, given.port};
    status("SEARCHING FOR MATCH...", false);
    if (!search.active) {
        search.active = true;
        std::snprintf(search.address, sizeof search.address, "%s", net.options.address);
        search.deadline = netplay_deadline();
        search.own = room_offer{};
        search.own.quick = 1;
        search.own.port = net.options.port;
        netplay_new_session_id(search.own.session_id);
        std::memcpy(search.own.host_key, net.own_keys.public_key, sizeof search.own.host_key);
        search.attempts = 0;
        search.last_offer = 0;
        search.offered = false;
        search.broker = PLATFORM_SOCKET_INVALID;
        search.tried_count = 0;
    }
    const uint64_t deadline = search.deadline;
    room_offer& own = search.own;
    uint32_t& attempts = search.attempts;
    uint64_t& last_offer = search.last_offer;
    bool& offered = search.offered;
    platform_socket& broker = search.broker;
    auto give_up = [&](void) {
        netplay_close_socket(&broker);
        net.offer_watch = 0;
        return 0;
    };
    for (;;) {
        uint64_t until = netplay_now_ms() + (quick ? ATTEMPT_QUICK_MS : ATTEMPT_MS);
        if (until > deadline) until = deadline;
        int c = connect_once(net.stream_socket, &target, until);
        if (c < 0) return give_up();
        if (c > 0) break;
        netplay_close_socket(&net.stream_socket);
        if (quick) {
            if (broker == PLATFORM_SOCKET_INVALID) {
                broker = open_quick_match(&own);
                if (net.failed) return give_up();
            }
            if (broker != PLATFORM_SOCKET_INVALID) {
                uint64_t now = netplay_now_ms();
                if (attempts >= QUICK_FIRST_OFFER_ATTEMPT && (!offered || now - last_offer >= QUICK_OFFER_EVERY_MS)) {
                    uint8_t bytes[NETPLAY_ROOM_OFFER];
                    own.sent_at = netplay_unix_time();
                    room_offer_encode(&own, bytes);
                    mqtt_publish_quiet(broker, MQTT_TOPIC_QUICKMATCH, bytes, sizeof bytes, 0,
                                       now + QUICK_OFFER_PUBLISH_MS);
                    last_offer = now;
                    offered = true;
                }
                if (pump_search(&broker)) {
                    room_offer found;
                    if (handshake_queued()) {
                        // A quick matcher joined our room: we host it.
                        net.options.mode = NETPLAY_MODE_HOST;
                        net.local_player = 0;
                        set_relay_address(own.session_id);
                        remember_sid(own.session_id);
                        net.offer_watch = 0;
                        take_broker_as_stream(broker);
                        broker = PLATFORM_SOCKET_INVALID;
                        return 1;
                    }
                    if (pick_offer(own.session_id, &found)) {
                        net.offer_watch = 0;
                        take_broker_as_stream(broker);
                        broker = PLATFORM_SOCKET_INVALID; // the session's stream now
                        // Only the offer's host is taken, and it must answer in time.
                        search.chosen = found;
                        std::memcpy(net.expected_host_key, found.host_key, sizeof net.expected_host_key);
                        net.expect_host_key = 1;
                        net.answer_deadline_ms = netplay_now_ms() + NETPLAY_OFFER_ANSWER_MS;
                        set_relay_address(found.session_id);
                        net.options.mode = NETPLAY_MODE_JOIN;
                        net.local_player = 1;
                        net.options.port = found.port;
                        remember_sid(found.session_id);
                        set_room_topics(found.session_id, found.port, false);
                        net.relay_queue_len = 0;
                        subscribe(net.stream_socket, 4, net.subscribe_topic, JOIN_SUBSCRIBE_MS);
                        mqtt_wait_suback(net.stream_socket, JOIN_SUBACK_MS);
                        return net.failed ? 0 : 1;
                    }
                }
            }
        }
        if (netplay_now_ms() >= deadline) {
            give_up();
            return failure("NO ONLINE MATCH FOUND - CREATE A GAME OR TRY AGAIN");
        }
        if (!netplay_status_go_on()) {
            give_up();
            return failure("Connection cancelled.");
        }
        if (net.failed) return give_up();
        attempts++;
        if (!race) {
            // In the lobby the search also looks on this machine.
            target = attempts % 2 ? platform_endpoint{{127, 0, 0, 1}, given.port}
                                  : (given_ok ? given : platform_endpoint{{127, 0, 0, 1}, given.port});
        }
        platform_sleep_ms(ATTEMPT_PAUSE_MS);
        net.stream_socket = platform_socket_tcp();
        if (net.stream_socket == PLATFORM_SOCKET_INVALID ||
            platform_socket_set_nonblocking(net.stream_socket) != 0) {
            give_up();
            return failure("COULD NOT RETRY CONNECTION");
        }
    }
    char text[16];
    platform_format_ipv4(target.addr, text, sizeof text);
    set_address(text);
    net.options.port = target.port;
    give_up();
    return 1;
}

// ---------------------------------------------------------------------------
int publish_handshake(const uint8_t* own) {
    if (mqtt_publish_topic(net.stream_socket, net.publish_topic, own, NETPLAY_HANDSHAKE_PACKET, 1,
                           netplay_deadline()))
        return 1;
    return failure("CONNECTION LOST DURING HANDSHAKE");
}

// A peer's handshake seen in the room, with the channel derived for it, our confirmation
// sealed on that channel, and the time it is kept until; repeated: it was seen again.
struct candidate {
    uint8_t hello[NETPLAY_HANDSHAKE_PACKET];
    netplay_channel channel;
    uint8_t confirm[NETPLAY_SEALED_MAX];
    size_t confirm_length;
    uint64_t until;
    bool repeated;
};

// Anyone may publish handshakes into a room, each with a key of its own, and each would cost
// a key derivation and a published confirmation. The work is bounded by the candidates: each
// is kept until its time runs out, never pushed out by a newer one, except that a handshake
// seen before (a peer publishes its one handshake again every 450 ms; a made-up one is
// seldom seen twice) takes the place of one seen only once. So a flood buys at most two
// derivations a place in CANDIDATE_MS.
constexpr uint64_t CANDIDATE_MS = 4000;
constexpr uint32_t SIGHTS = 256;               // handshakes remembered as seen
constexpr uint64_t REPUBLISH_AT_MOST_MS = 150; // ours again for a confirmation that opened under none

struct relay_candidates {
    candidate list[NETPLAY_HANDSHAKE_CANDIDATES];
    uint64_t sights[SIGHTS];
    uint32_t sight_next = 0;

    // Whether the handshake was seen before (and it is remembered from now on).
    bool seen_before(const uint8_t* hello) {
        const uint64_t h = netplay_hash(0xCBF29CE484222325ull, hello, NETPLAY_HANDSHAKE_PACKET) | 1;
        for (uint64_t s : sights)
            if (s == h) return true;
        sights[sight_next] = h;
        sight_next = (sight_next + 1) % SIGHTS;
        return false;
    }
    // The place for a new candidate: a free or expired one, else (for one seen before) the
    // oldest seen only once. null when none may be taken.
    candidate* place(uint64_t now, bool repeated) {
        candidate* once = nullptr;
        for (candidate& c : list) {
            if (c.until <= now) return &c;
            if (repeated && !c.repeated && (!once || c.until < once->until)) once = &c;
        }
        return once;
    }
    void reset(void) {
        clear();
        std::memset(sights, 0, sizeof sights);
        sight_next = 0;
    }
    void clear(void) {
        for (candidate& c : list) {
            netplay_channel_clear(&c.channel);
            c.confirm_length = 0;
            c.until = 0;
        }
    }
};
relay_candidates candidates;

// What a quick matcher's handshake gives when the chosen room's host did not answer.
constexpr int HANDSHAKE_NO_ANSWER = -1;

// The handshake through the relay, where anyone may publish: ours published retained (so a
// side that subscribes later still sees it) at once and every 450 ms; a valid handshake of
// the peer's role that arrives gets a channel and our confirmation while there is a place; the
// first peer whose confirmation opens on its channel is the session's (it knew the room's
// secret, when there is one), and every other handshake is ignored. A confirmation that
// opens under no candidate (the peer's, for a handshake of its we have not taken) has ours
// published again at once: a peer already bound answers it with its own.
int relay_handshake(uint8_t* peer) {
    const uint64_t deadline = netplay_deadline();
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    if (!publish_handshake(own)) return 0;
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    const uint64_t start = netplay_now_ms();
    candidates.reset();
    bool other_protocol = false, republish = false;
    uint64_t last = start;
    candidate* bound = nullptr;
    while (!bound) {
        const uint64_t now = netplay_now_ms();
        if (republish && now - last >= REPUBLISH_AT_MOST_MS) {
            if (!publish_handshake(own)) return 0;
            republish = false;
            last = now;
        }
        if (now - last >= netplay_handshake_repeat_ms) {
            if (!publish_handshake(own)) return 0;
            for (const candidate& c : candidates.list)
                if (c.until > now && c.confirm_length)
                    mqtt_publish_quiet(net.stream_socket, net.publish_topic, c.confirm, c.confirm_length, 0,
                                       now + ANNOUNCE_PUBLISH_MS);
            last = now;
        }
        if (net.stream_socket != PLATFORM_SOCKET_INVALID) mqtt_pump_rx();
        for (size_t n; !bound && (n = relay_front_size()) != 0; relay_drop_front(n)) {
            const uint8_t* q = net.relay_queue;
            if (std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0) {
                handshake_packet h;
                const char* why;
                int differs;
                if (n != NETPLAY_HANDSHAKE_PACKET || !netplay_check_handshake(q, peer_role, &h, &why, &differs)) {
                    if (!other_protocol)
                        std::fprintf(stderr, "rollback: a handshake of another version in the room ignored\n");
                    other_protocol = true;
                    continue;
                }
                if (net.expect_host_key &&
                    std::memcmp(q + NETPLAY_HANDSHAKE_HEAD, net.expected_host_key, NETPLAY_PUBLIC_KEY) != 0) {
                    // Not the key the room's offer named: whoever it is, it is not the room's host.
                    if (net.stranger_handshakes++ == 0)
                        std::fprintf(stderr, "rollback: a handshake of another key than the room offer's ignored\n");
                    continue;
                }
                candidate* known = nullptr;
                for (candidate& c : candidates.list)
                    if (c.until > now && std::memcmp(c.hello, q, n) == 0) known = &c;
                if (known) {
                    known->repeated = true;
                    continue;
                }
                const bool repeated = candidates.seen_before(q);
                candidate* c = candidates.place(now, repeated);
                if (!c) continue;
                netplay_channel_clear(&c->channel);
                std::memcpy(c->hello, q, n);
                c->until = now + CANDIDATE_MS;
                c->repeated = repeated;
                c->confirm_length = 0;
                net.handshake_derivations++;
                if (!netplay_derive_with(c->hello, &c->channel)) continue;
                c->confirm_length = netplay_sealed_confirm(&c->channel, c->confirm);
                if (!mqtt_publish_topic(net.stream_socket, net.publish_topic, c->confirm, c->confirm_length, 0, deadline))
                    return failure("CONNECTION LOST DURING HANDSHAKE");
            } else if (q[0] == SEAL_CONFIRM) {
                for (candidate& c : candidates.list) {
                    netplay_channel trial = c.channel;
                    if (bound || c.until <= now || !trial.keyed || !netplay_confirm_opens(&trial, q, n, peer_role))
                        continue;
                    c.channel = trial;
                    bound = &c;
                }
                republish = republish || !bound;
            } // anything else before the handshake is dropped
        }
        if (bound) break;
        if (net.answer_deadline_ms && netplay_now_ms() >= net.answer_deadline_ms) {
            candidates.clear();
            return HANDSHAKE_NO_ANSWER;
        }
        if (net.stream_eof) return failure("CONNECTION LOST DURING HANDSHAKE");
        if (netplay_now_ms() >= deadline && other_protocol) return failure("INCOMPATIBLE GAME VERSION");
        if (!wait_socket(net.stream_socket, 0, deadline)) return 0;
    }
    std::memcpy(peer, bound->hello, NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.peer_public, bound->hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    net.channel = bound->channel;
    // Ours once more, for a peer whose view of the room came late; kept to answer the peer's
    // handshake should it come again (it has not taken ours yet).
    std::memcpy(net.own_confirm, bound->confirm, bound->confirm_length);
    net.own_confirm_length = bound->confirm_length;
    mqtt_publish_quiet(net.stream_socket, net.publish_topic, bound->confirm, bound->confirm_length, 0,
                       netplay_now_ms() + ANNOUNCE_PUBLISH_MS);
    candidates.clear();
    relay_drop_strays();
    return 1;
}

int handshake(void) {
    platform_socket_set_nodelay(net.stream_socket);
    platform_socket_set_buffers(net.stream_socket, NETPLAY_SOCKET_BUFFER);
    if (race_mode() && net.options.mode == NETPLAY_MODE_HOST) {
        uint32_t& d = net.options.input_delay;
        if (net.relay && d >= RELAYED_DELAY_CAP_FROM) d = RELAYED_DELAY_CAP;
        if (!net.relay && d >= DIRECT_DELAY_CAP_FROM) d = DIRECT_DELAY_CAP;
    }
    status("VERIFYING GAME FILES...", false);
    uint8_t peer[NETPLAY_HANDSHAKE_PACKET];
    uint64_t t0 = netplay_now_ms();
    if (road_handshake_done) {
        std::memcpy(peer, road_peer_hello, sizeof peer);
        t0 -= road_handshake_ms;
    } else if (net.relay) {
        const int r = relay_handshake(peer);
        if (r != 1) return r;
    } else {
        const char* why = nullptr;
        tcp_result r = tcp_handshake_on(netplay_deadline(), peer, &why);
        if (r == TCP_ENDED) return 0;
        if (r == TCP_REFUSED) return failure("%s", why);
    }
    handshake_packet h;
    const char* why = nullptr;
    int differs = 0;
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    int ok = netplay_check_handshake(peer, peer_role, &h, &why, &differs);
    if (!ok && why == nullptr) return 0;
    if (!ok && std::strcmp(why, "INVALID ROOM DELAY SETTING") != 0) return failure("%s", why);
    if (differs) {
        // The race simulates both games tick by tick: with other files it would part ways
        // at once, whatever the lobby accepted. (Every session the lobby opens accepts other
        // mods, so this was the only place a difference could stop a race.)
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
    if (!ok) return failure("%s", why);
    if (net.options.mode == NETPLAY_MODE_JOIN) net.options.input_delay = h.delay;
    return 1;
}

int open_road(void) {
    const char* a = net.options.address;
    const char* room = relay_room_of(a);
    const bool race = race_mode();
    if (room && !session_id_ok(room) && (race || net.options.mode == NETPLAY_MODE_JOIN))
        return failure("INVALID ONLINE CONFIGURATION");
    char sid[NETPLAY_ACTIVE_SID_SIZE];
    if (room) std::snprintf(sid, sizeof sid, "%.31s", room);
    else std::snprintf(sid, sizeof sid, "%s", active_mqtt_sid);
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
    return open_direct_joiner();
}
} // namespace

// ---------------------------------------------------------------------------
int (*netplay_make_keypair)(netplay_keypair* out) = netplay_keypair_make;
uint64_t netplay_handshake_repeat_ms = 450;

int netplay_own_keys(void) {
    // The key pair is made once per session, so every peer sees the same handshake.
    static const uint8_t none[NETPLAY_PUBLIC_KEY] = {0};
    if (std::memcmp(net.own_keys.public_key, none, sizeof none) != 0) return 1;
    if (netplay_make_keypair(&net.own_keys)) return 1;
    netplay_keypair_clear(&net.own_keys);
    return 0;
}

void netplay_own_handshake(uint8_t out[NETPLAY_HANDSHAKE_PACKET]) {
    netplay_own_keys();
    handshake_packet h{NETPLAY_PROTOCOL, netplay_own_role(), net.options.input_delay, 0, net.local_fingerprint, {}};
    std::memcpy(h.public_key, net.own_keys.public_key, sizeof h.public_key);
    handshake_encode(&h, out);
    std::memcpy(net.own_hello, out, NETPLAY_HANDSHAKE_PACKET);
}

int netplay_derive_with(const uint8_t* peer_hello, netplay_channel* out) {
    const bool host = netplay_own_role() == NETPLAY_ROLE_HOST;
    return netplay_channel_derive(out, host, &net.own_keys, peer_hello + NETPLAY_HANDSHAKE_HEAD,
                                  host ? net.own_hello : peer_hello, host ? peer_hello : net.own_hello,
                                  NETPLAY_HANDSHAKE_PACKET, net.room_secret, net.room_secret_length);
}

size_t netplay_sealed_confirm(netplay_channel* c, uint8_t* out) {
    uint8_t plain[NETPLAY_SESSION_PACKET];
    confirm_encode(netplay_own_role(), plain);
    return netplay_seal(c, SEAL_CONFIRM, plain, out);
}

int netplay_confirm_opens(netplay_channel* c, const uint8_t* in, size_t length, uint32_t peer_role) {
    uint8_t plain[NETPLAY_SESSION_PACKET], kind = 0;
    uint32_t role = 0;
    return netplay_unseal(c, in, length, plain, &kind) == UNSEAL_OK && kind == SEAL_CONFIRM &&
           confirm_decode(plain, sizeof plain, &role) && role == peer_role;
}

int netplay_check_handshake(const uint8_t* packet, uint32_t peer_role, handshake_packet* h,
                            const char** why, int* differs) {
    *why = nullptr;
    *differs = 0;
    if (!handshake_decode(packet, NETPLAY_HANDSHAKE_PACKET, h) || h->protocol != NETPLAY_PROTOCOL ||
        h->role != peer_role || h->reserved != 0) {
        *why = "INCOMPATIBLE GAME VERSION";
        return 0;
    }
    *differs = h->fingerprint != net.local_fingerprint;
    if (h->delay > NETPLAY_MAX_DELAY) {
        *why = "INVALID ROOM DELAY SETTING";
        return 0;
    }
    return 1;
}

int netplay_open(const netplay_options* options, uint64_t fingerprint, netplay_status_fn status_fn,
                 void* status_user) {
    netplay_reset_session();
    if (options) net.options = *options;
    net.options.address[NETPLAY_ADDRESS_SIZE - 1] = 0;
    net.status_fn = status_fn;
    net.status_user = status_user;
    net.local_fingerprint = fingerprint;
    net.player_count = 2;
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
    // The keys of every road's handshake. (The older routine reported a key pair that could
    // not be made as another game version.)
    if (!netplay_own_keys()) return failure("COULD NOT MAKE THE SESSION KEYS");
    const bool race = race_mode();
    // The room's secret: a race session after a lobby session mixes in the lobby's race
    // secret; one given a relay room's id mixes in the id. A lobby room is announced, so it
    // has none: its first peer to complete the handshake binds it.
    road_handshake_done = false;
    net.room_secret_length = 0;
    if (race && active_race_secret_valid) {
        std::memcpy(net.room_secret, active_race_secret, NETPLAY_KEY);
        net.room_secret_length = NETPLAY_KEY;
    } else if (race && relay_room_of(net.options.address) && session_id_ok(relay_room_of(net.options.address))) {
        std::memcpy(net.room_secret, relay_room_of(net.options.address), NETPLAY_SESSION_ID_CHARS);
        net.room_secret_length = NETPLAY_SESSION_ID_CHARS;
    }
    if (!race) {
        std::memset(active_race_secret, 0, sizeof active_race_secret);
        active_race_secret_valid = 0;
    }
    search.active = false;
    for (;;) {
        if (!open_road()) return 0;
        const int h = handshake();
        if (h == 1) break;
        if (h != HANDSHAKE_NO_ANSWER || !resume_search()) {
            netplay_close_socket(&search.broker);
            return 0;
        }
    }
    netplay_close_socket(&search.broker);
    search.active = false;
    net.expect_host_key = 0;
    net.answer_deadline_ms = 0;
    if (!race) {
        netplay_channel_secret(&net.channel, netplay_own_role() == NETPLAY_ROLE_HOST, active_race_secret);
        active_race_secret_valid = net.channel.keyed;
    }
    if (race && net.relay && !netplay_try_direct_udp()) {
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
    net.last_heard_time = netplay_now_ms();
    const bool udp = net.udp_pending || net.udp_direct;
    status(udp ? "CONNECTED (P2P UDP ROLLBACK)"
               : net.relay ? "CONNECTED (RELAY ROLLBACK)" : "CONNECTED (P2P ROLLBACK)",
           false);
    std::fprintf(stderr, "rollback: connected player=%d mode=%s ping=%ums delay=%u max_rb=%u protocol=%u\n",
                 net.options.mode, udp ? "P2P-UDP" : net.relay ? "RELAY" : "P2P-TCP", net.ping_ms,
                 net.options.input_delay, NETPLAY_HOLD_TICKS, NETPLAY_PROTOCOL);
    return 1;
}
