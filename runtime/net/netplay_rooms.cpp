// The broker rooms of a session's opening: the relay room of a relay host or joiner, the
// lobby host's announced room, and the helpers every road's broker work shares (addresses,
// topics, a road's broker link becoming the session stream's).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_open.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/clock.h"

namespace opening {
namespace {
constexpr uint64_t RELAY_SUBSCRIBE_MS = 2000; // a relay room's SUBACK awaited before its handshake
constexpr uint64_t ANNOUNCE_FIRST_MS = 1500;  // the first publish of a room's announcement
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

// The broker link becomes the session stream's, renewed in the session's room on its broker.
void take_link_as_stream(mqtt_link& link) {
    net.road.relay = 1;
    mqtt_link_move(net.link, link);
    const char* room[] = {net.subscribe_topic};
    mqtt_link_topics(net.link, room, 1, false);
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
    net.road.relay = 1;
    if (!set_room_topics(sid, net.options.port, host)) {
        netplay_close_socket(&broker);
        return failure("COULD NOT CONNECT TO ONLINE MATCH");
    }
    if (!race_mode()) remember_sid(sid);
    // The subscription is made once its SUBACK came; the handshake, published again and again,
    // goes on meanwhile, and a broker that grants none is left for another connection.
    const char* room[] = {net.subscribe_topic};
    mqtt_link_adopt(net.link, broker, room, 1, false);
    const uint64_t until = netplay_now_ms() + RELAY_SUBSCRIBE_MS;
    while (!mqtt_link_pump(net.link) && netplay_now_ms() < until && netplay_status_go_on() && !net.failed)
        mqtt_link_wait(net.link, MQTT_WAIT_STEP_MS);
    if (!net.failed && !netplay_status_go_on()) failure("Connection cancelled.");
    return net.failed ? 0 : 1;
}

namespace {
// A room offer's announcement on the matchmaking topic, sent live: every host announces its
// own room on the one topic, so a retained message (the broker keeps one per topic) would
// replace another host's room, and taking it back would remove whichever room was kept.
bool announce_room(mqtt_link& link, const room_offer* offer, uint64_t deadline_ms) {
    uint8_t bytes[NETPLAY_ROOM_OFFER];
    room_offer o = *offer;
    o.sent_at = netplay_unix_time();
    room_offer_encode(&o, bytes);
    return mqtt_link_publish(link, MQTT_TOPIC_MATCHMAKING_ROOM, bytes, sizeof bytes, 0, MQTT_SEND_QUIET,
                             netplay_now_ms() + deadline_ms) != 0;
}
} // namespace

void announced_room_begin(announced_room& r) {
    r = announced_room{};
    r.active = true;
    r.offer.quick = 0;
    r.offer.port = net.options.port;
    netplay_new_session_id(r.offer.session_id);
    std::memcpy(r.offer.host_key, net.own_keys.public_key, sizeof r.offer.host_key);
    set_room_topics(r.offer.session_id, r.offer.port, true);
    net.road.relay_queue_len = 0;
    const char* room[] = {net.subscribe_topic};
    mqtt_link_begin(r.link, room, 1, true);
    // The room is answered beside the port: a quick matcher's handshake there takes the
    // session only once its key confirmation opens.
    relay_service_begin(r.side, &r.link, NETPLAY_ROLE_HOST, true, false);
}

int announced_room_step(announced_room& r) {
    if (!r.active) return 0;
    if (!mqtt_link_pump(r.link)) {
        if (!r.unreachable && mqtt_link_down_ms(r.link) >= MQTT_UNREACHABLE_MS) {
            // The room stays open to a typed code or address; the player is told why nobody
            // finds it by quick match.
            status(NETPLAY_ROOM_UNANNOUNCED, true);
            r.unreachable = true;
        }
        return 0;
    }
    if (r.unreachable) {
        status(NETPLAY_WAITING_FOR_PLAYERS, false);
        std::fprintf(stderr, "rollback: a matchmaking server answers again; the room is announced\n");
        r.unreachable = false;
    }
    if (relay_serve(r.side) > 0) return 1;
    const uint64_t now = netplay_now_ms();
    // Announced at once on every connection made, then every NETPLAY_ANNOUNCE_EVERY_MS.
    if (r.announced_made != r.link.made || now - r.last_announce >= NETPLAY_ANNOUNCE_EVERY_MS) {
        r.announced_made = r.link.made;
        r.last_announce = now;
        if (!announce_room(r.link, &r.offer, r.announced_made == 1 ? ANNOUNCE_FIRST_MS : ANNOUNCE_PUBLISH_MS))
            mqtt_link_drop(r.link, "took no announcement");
    }
    return 0;
}

void announced_room_take(announced_room& r) {
    // A quick matcher confirmed its keys in the relay room: the session is its.
    relay_take_bound(r.side);
    net.road.handshake_done = true;
    set_relay_address(r.offer.session_id);
    remember_sid(r.offer.session_id);
    take_link_as_stream(r.link);
    r.active = false;
}

void announced_room_end(announced_room& r) {
    if (!r.active) return;
    if (mqtt_link_up(r.link)) relay_service_end(r.side);
    mqtt_link_close(r.link);
    r.active = false;
}

} // namespace opening
