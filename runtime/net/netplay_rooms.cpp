// The broker rooms of a session's opening: the relay room of a relay host or joiner, the
// lobby host's announced room, and the helpers every road's broker work shares (addresses,
// topics, the search's broker connection and the handshake at the relay queue's front).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_open.h"
#include "runtime/platform/clock.h"

namespace opening {
namespace {
constexpr uint64_t RELAY_SUBSCRIBE_MS = 2000;
constexpr uint32_t RELAY_SUBACK_MS = 1000;
constexpr uint64_t ANNOUNCE_SUBSCRIBE_MS = 1500;
constexpr uint32_t ANNOUNCE_SUBACK_MS = 800;
constexpr uint64_t ANNOUNCE_FIRST_MS = 1500;
const char* const MQTT_PREFIX = "MQTT:";
constexpr size_t MQTT_PREFIX_LEN = 5;

} // namespace

bool race_mode(void) { return netplay_host.race_mode() != 0; }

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
    std::snprintf(lobby_handover.active_mqtt_sid, sizeof lobby_handover.active_mqtt_sid, "%s", sid);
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
    net.road.relay = 1;
    net.stream_socket = broker;
    net.last_ping_time = netplay_now_ms();
}

// Pumps a search's broker connection (not the session stream yet) into the relay queue and
// the offers. false when the connection ended: it is then closed.
bool pump_search(platform_socket* broker) {
    if (*broker == PLATFORM_SOCKET_INVALID) return false;
    net.road.stream_eof = 0;
    mqtt_pump_socket(*broker);
    if (!net.road.stream_eof) return true;
    std::fprintf(stderr, "rollback: the broker connection of the search ended\n");
    netplay_close_socket(broker);
    net.road.stream_eof = 0;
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
    net.road.relay_queue_len = 0;
    subscribe(broker, 1, net.subscribe_topic, ANNOUNCE_SUBSCRIBE_MS);
    mqtt_wait_suback(broker, ANNOUNCE_SUBACK_MS);
    announce_room(broker, offer, ANNOUNCE_FIRST_MS);
    return broker;
}

} // namespace opening
