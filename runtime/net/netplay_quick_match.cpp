// Quick match's search through the broker, between a lobby joiner's connect attempts: our
// own room offered on the quick-match topic, the room announcements and other matchers'
// offers read, and the first room we may join chosen; a chosen room whose host does not
// answer is left and the search goes on.
#include <cstdio>
#include <cstring>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_open.h"

namespace opening {
namespace {
constexpr uint64_t QUICK_SUBSCRIBE_MS = 1500;
constexpr uint32_t QUICK_SUBACK_MS = 600;
constexpr uint32_t QUICK_FIRST_OFFER_ATTEMPT = 2; // offers go out from the third attempt
constexpr uint64_t QUICK_OFFER_EVERY_MS = 900;
constexpr uint64_t QUICK_OFFER_PUBLISH_MS = 400;
constexpr uint64_t JOIN_SUBSCRIBE_MS = 1500;
constexpr uint32_t JOIN_SUBACK_MS = 600;

// The quick match's broker connection: subscribed to both matchmaking topics and to the
// "c2h" topic of the own room q, where a quick matcher that joins us sends its handshake.
platform_socket open_quick_match(const room_offer* own) {
    platform_socket broker = mqtt_connect_broker_idx();
    if (broker == PLATFORM_SOCKET_INVALID) return broker;
    net.last_ping_time = netplay_now_ms();
    net.road.relay_queue_len = 0;
    net.offer_count = 0;
    net.offer_watch = 1;
    subscribe(broker, 1, MQTT_TOPIC_MATCHMAKING_ROOM, QUICK_SUBSCRIBE_MS);
    subscribe(broker, 2, MQTT_TOPIC_QUICKMATCH, QUICK_SUBSCRIBE_MS);
    set_room_topics(own->session_id, own->port, true);
    subscribe(broker, 3, net.subscribe_topic, QUICK_SUBSCRIBE_MS);
    mqtt_wait_suback(broker, QUICK_SUBACK_MS);
    return broker;
}


// The first offer we may join: another's room announcement, or another quick matcher's
// offer when our id is the greater (of two matchers, one joins the other's room); never one
// that did not answer in this search.
bool pick_offer(const quick_search& search, room_offer* out) {
    const char* own_id = search.own.session_id;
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

// Our room offer on the quick-match topic, from the third attempt on and every 900 ms.
void offer_own_room(quick_search& s) {
    const uint64_t now = netplay_now_ms();
    if (s.attempts < QUICK_FIRST_OFFER_ATTEMPT || (s.offered && now - s.last_offer < QUICK_OFFER_EVERY_MS)) return;
    uint8_t bytes[NETPLAY_ROOM_OFFER];
    s.own.sent_at = netplay_unix_time();
    room_offer_encode(&s.own, bytes);
    mqtt_publish_quiet(s.broker, MQTT_TOPIC_QUICKMATCH, bytes, sizeof bytes, 0, now + QUICK_OFFER_PUBLISH_MS);
    s.last_offer = now;
    s.offered = true;
}

// The chosen room's joiner: the broker connection is the session's stream, and only the
// offer's host is taken, which must answer in time.
void join_offer(quick_search& s, const room_offer& found) {
    net.offer_watch = 0;
    take_broker_as_stream(s.broker);
    s.broker = PLATFORM_SOCKET_INVALID; // the session's stream now
    s.chosen = found;
    std::memcpy(net.road.expected_host_key, found.host_key, sizeof net.road.expected_host_key);
    net.road.expect_host_key = 1;
    net.road.answer_deadline_ms = netplay_now_ms() + NETPLAY_OFFER_ANSWER_MS;
    set_relay_address(found.session_id);
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    net.options.port = found.port;
    remember_sid(found.session_id);
    set_room_topics(found.session_id, found.port, false);
    net.road.relay_queue_len = 0;
    subscribe(net.stream_socket, 4, net.subscribe_topic, JOIN_SUBSCRIBE_MS);
    mqtt_wait_suback(net.stream_socket, JOIN_SUBACK_MS);
}
} // namespace

bool quick_search::was_tried(const char* id) const {
    for (uint32_t i = 0; i < tried_count; i++)
        if (std::strcmp(tried[i], id) == 0) return true;
    return false;
}

void quick_search::stop(void) {
    if (broker != PLATFORM_SOCKET_INVALID) relay_service_end(own_side);
    netplay_close_socket(&broker);
    net.offer_watch = 0;
}

void quick_search_begin(quick_search& s) {
    s = quick_search{};
    s.active = true;
    std::snprintf(s.address, sizeof s.address, "%s", net.options.address);
    s.deadline = netplay_deadline();
    s.own.quick = 1;
    s.own.port = net.options.port;
    netplay_new_session_id(s.own.session_id);
    std::memcpy(s.own.host_key, net.own_keys.public_key, sizeof s.own.host_key);
}

quick_step quick_search_step(quick_search& s) {
    if (s.broker == PLATFORM_SOCKET_INVALID) {
        s.broker = open_quick_match(&s.own);
        if (net.failed) return QUICK_FAILED;
        if (s.broker != PLATFORM_SOCKET_INVALID) relay_service_begin(s.own_side, s.broker, NETPLAY_ROLE_HOST, true, false);
    }
    if (s.broker == PLATFORM_SOCKET_INVALID) return QUICK_SEARCHING;
    offer_own_room(s);
    if (!pump_search(&s.broker)) return QUICK_SEARCHING;
    if (relay_serve(s.own_side) > 0) {
        // A quick matcher joined our room and confirmed its keys: we host it.
        relay_take_bound(s.own_side);
        net.road.handshake_done = true;
        net.options.mode = NETPLAY_MODE_HOST;
        net.local_player = 0;
        set_relay_address(s.own.session_id);
        remember_sid(s.own.session_id);
        net.offer_watch = 0;
        take_broker_as_stream(s.broker);
        s.broker = PLATFORM_SOCKET_INVALID;
        return QUICK_HOSTS;
    }
    room_offer found;
    if (!pick_offer(s, &found)) return QUICK_SEARCHING;
    join_offer(s, found);
    return QUICK_JOINS;
}

bool resume_search(quick_search& s) {
    const room_offer& c = s.chosen;
    std::fprintf(stderr, "rollback: room %s did not answer within %llu ms; searching on\n", c.session_id,
                 (unsigned long long)NETPLAY_OFFER_ANSWER_MS);
    if (s.tried_count < sizeof s.tried / sizeof s.tried[0])
        std::snprintf(s.tried[s.tried_count++], sizeof s.tried[0], "%s", c.session_id);
    mqtt_publish_quiet(net.stream_socket, net.publish_topic, nullptr, 0, 1, netplay_now_ms() + MQTT_CLEAR_CLOSE_MS);
    s.broker = net.stream_socket;
    net.stream_socket = platform_socket_tcp();
    // The road to the room that did not answer goes whole: its relay queue and framing, its
    // channel, the host key it expected and its answer deadline.
    net.road = {};
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    net.options.port = s.own.port;
    set_address(s.address);
    kept.active_mqtt_sid[0] = 0;
    set_room_topics(s.own.session_id, s.own.port, true);
    relay_service_begin(s.own_side, s.broker, NETPLAY_ROLE_HOST, true, false);
    net.offer_count = 0;
    net.offer_watch = 1;
    if (net.stream_socket == PLATFORM_SOCKET_INVALID || platform_socket_set_nonblocking(net.stream_socket) != 0)
        return failure("COULD NOT RETRY CONNECTION");
    return true;
}
} // namespace opening
