// Quick match's search through the broker, between a lobby joiner's connect attempts: our
// own room offered on the quick-match topic and answered as its host, the room announcements
// and other matchers' offers read, and the rooms we may join held side by side until the
// first whose host confirms is met.
#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_open.h"
#include "runtime/net/netplay_transport.h"

namespace opening {
namespace {
constexpr uint32_t QUICK_FIRST_OFFER_ATTEMPT = 2; // offers go out from the third attempt
constexpr uint64_t QUICK_OFFER_EVERY_MS = 900;
constexpr uint64_t QUICK_OFFER_PUBLISH_MS = 400;
constexpr uint64_t HOLD_PUBLISH_MS = 200; // one publish or subscribe for a held room
// An offer seen again at least this long after its first sight repeats over time (a real
// host announces every NETPLAY_ANNOUNCE_EVERY_MS, a quick matcher offers every
// QUICK_OFFER_EVERY_MS); a room made up once for each message is seen once.
constexpr uint64_t REPEATS_AFTER_MS = 700;
constexpr uint32_t UNANSWERED_LOGS = 8; // rooms that did not answer, logged per search

// The quick match's broker link: subscribed to both matchmaking topics and to the "c2h"
// topic of the own room, where a quick matcher that joins us sends its handshake; made
// again, on whichever broker answers, whenever it ends.
void begin_link(quick_search& s) {
    net.road.relay_queue_len = 0;
    net.offer_count = 0;
    net.offer_watch = 1;
    set_room_topics(s.own.session_id, s.own.port, true);
    const char* topics[] = {MQTT_TOPIC_MATCHMAKING_ROOM, MQTT_TOPIC_QUICKMATCH, net.subscribe_topic};
    mqtt_link_begin(s.link, topics, 3, true);
    relay_service_begin(s.own_side, &s.link, NETPLAY_ROLE_HOST, true, false);
}

// Our room offer on the quick-match topic, from the third attempt on and every 900 ms.
void offer_own_room(quick_search& s) {
    const uint64_t now = netplay_now_ms();
    if (s.attempts < QUICK_FIRST_OFFER_ATTEMPT || (s.offered && now - s.last_offer < QUICK_OFFER_EVERY_MS)) return;
    uint8_t bytes[NETPLAY_ROOM_OFFER];
    s.own.sent_at = netplay_unix_time();
    room_offer_encode(&s.own, bytes);
    mqtt_link_publish(s.link, MQTT_TOPIC_QUICKMATCH, bytes, sizeof bytes, 0, MQTT_SEND_QUIET, now + QUICK_OFFER_PUBLISH_MS);
    s.last_offer = now;
    s.offered = true;
}

// Whether the offer repeats over time; its sight is remembered.
bool repeats(quick_search& s, const room_offer& o, uint64_t now) {
    uint64_t h = netplay_hash(NETPLAY_HASH_BASIS, o.session_id, NETPLAY_SESSION_ID_CHARS);
    h = netplay_hash(h, o.host_key, sizeof o.host_key) | 1;
    if (const uint64_t* at = s.sights.last_seen(h)) return now - *at >= REPEATS_AFTER_MS;
    s.sights.add(h, now);
    return false;
}

// A held room given up: our retained handshake taken back off it, its keys forgotten.
void release(quick_search& s, uint32_t i) {
    held_room& r = s.held[i];
    mqtt_link_publish(s.link, r.c2h, nullptr, 0, 1, MQTT_SEND_QUIET, netplay_now_ms() + HOLD_PUBLISH_MS);
    netplay_channel_clear(&r.channel);
    r = held_room{};
    net.inboxes[i] = netplay_inbox{};
}

// The room of an offer held: its "h2c" read, our handshake published retained on its "c2h".
void hold(quick_search& s, uint32_t i, const room_offer& o, bool repeated, uint64_t now) {
    held_room& r = s.held[i];
    r = held_room{};
    r.used = true;
    r.repeated = repeated;
    r.offer = o;
    r.since = now;
    r.deadline = now + (repeated ? NETPLAY_OFFER_ANSWER_MS : NETPLAY_ONCE_SEEN_ANSWER_MS);
    netplay_inbox& box = net.inboxes[i];
    box = netplay_inbox{};
    std::memcpy(box.host_key, o.host_key, sizeof box.host_key);
    if (!mqtt_relay_topic(box.topic, sizeof box.topic, o.session_id, o.port, MQTT_DIR_HOST_TO_JOINER) ||
        !mqtt_relay_topic(r.c2h, sizeof r.c2h, o.session_id, o.port, MQTT_DIR_JOINER_TO_HOST)) {
        r = held_room{};
        box = netplay_inbox{};
        return;
    }
    // The held rooms' identifiers go round their range.
    s.next_packet_id = s.next_packet_id >= MQTT_HELD_ID_LAST ? MQTT_HELD_ID_FIRST : (uint16_t)(s.next_packet_id + 1);
    mqtt_subscribe_topic(mqtt_link_socket(s.link), s.next_packet_id, box.topic, MQTT_SEND_WAIT, now + HOLD_PUBLISH_MS);
    mqtt_link_publish(s.link, r.c2h, s.join_hello, NETPLAY_HANDSHAKE_PACKET, 1, MQTT_SEND_QUIET, now + HOLD_PUBLISH_MS);
}

bool held_already(const quick_search& s, const char* id) {
    for (const held_room& r : s.held)
        if (r.used && std::strcmp(r.offer.session_id, id) == 0) return true;
    return false;
}

// The offers that came: each we may join (another's room announcement, or another quick
// matcher's offer when our id is the greater: of two matchers, one joins the other's room;
// never one that did not answer in this search) is held while a place is free; one that
// repeats over time takes the place of a held room seen only once.
void take_offers(quick_search& s, uint64_t now) {
    const char* own_id = s.own.session_id;
    for (uint32_t k = 0; k < net.offer_count; k++) {
        const room_offer& o = net.offers[k];
        if (std::strcmp(o.session_id, own_id) == 0 || s.was_tried(o.session_id)) continue;
        if (o.quick && std::strcmp(own_id, o.session_id) <= 0) continue;
        const bool repeated = repeats(s, o, now);
        if (held_already(s, o.session_id)) {
            for (held_room& r : s.held)
                if (r.used && !r.repeated && repeated && std::strcmp(r.offer.session_id, o.session_id) == 0) {
                    r.repeated = true;
                    if (!r.derived) r.deadline = r.since + NETPLAY_OFFER_ANSWER_MS;
                }
            continue;
        }
        int place = -1, once = -1;
        for (uint32_t i = 0; i < NETPLAY_HELD_ROOMS && place < 0; i++) {
            if (!s.held[i].used) place = (int)i;
            else if (!s.held[i].repeated && (once < 0 || s.held[i].since < s.held[(uint32_t)once].since)) once = (int)i;
        }
        if (place < 0 && repeated && once >= 0) {
            release(s, (uint32_t)once); // not tried: it may yet repeat
            place = once;
        }
        if (place >= 0) hold(s, (uint32_t)place, o, repeated, now);
    }
    net.offer_count = 0;
}

// A held room whose host did not answer in time: given up; one whose offer repeated is not
// held again in this search (one seen once may be, should its offer come again).
void unanswered(quick_search& s, uint32_t i) {
    const held_room& r = s.held[i];
    const log_limit shown = log_limit_count(&s.unanswered, UNANSWERED_LOGS);
    if (shown != LOG_LIMIT_QUIET)
        std::fprintf(stderr, "rollback: room %s did not answer within %llu ms; searching on\n", r.offer.session_id,
                     (unsigned long long)(r.deadline - r.since));
    if (shown == LOG_LIMIT_SHOW_LAST) std::fprintf(stderr, "rollback: further rooms that did not answer are not logged\n");
    if (!r.repeated) return release(s, i);
    std::snprintf(s.tried[s.tried_next], sizeof s.tried[0], "%s", r.offer.session_id);
    s.tried_next = (s.tried_next + 1) % (sizeof s.tried / sizeof s.tried[0]);
    if (s.tried_count < sizeof s.tried / sizeof s.tried[0]) s.tried_count++;
    release(s, i);
}

// What came in held room i: the host's handshake (the parser took only the offer's key)
// keyed and answered with our confirmation; the confirmations tried. true when the host's
// opened: the room is met.
bool serve_held(quick_search& s, uint32_t i, uint64_t now) {
    held_room& r = s.held[i];
    netplay_inbox& box = net.inboxes[i];
    if (box.has_hello) {
        box.has_hello = 0;
        handshake_packet h;
        netplay_refusal why;
        int differs;
        if (netplay_check_handshake(box.hello, NETPLAY_ROLE_HOST, &h, &why, &differs)) {
            if (!r.derived) {
                net_counts.handshake_derivations++;
                if (netplay_derive_as(NETPLAY_ROLE_JOIN, s.join_hello, box.hello, &r.channel)) {
                    std::memcpy(r.host_hello, box.hello, NETPLAY_HANDSHAKE_PACKET);
                    r.confirm_length = netplay_confirm_as(NETPLAY_ROLE_JOIN, &r.channel, r.confirm);
                    r.derived = true;
                    // The offer's host is there and answering (a busy host, under a flood of
                    // made-up joiners, takes ours in its turn): held until it confirms or the
                    // search ends.
                    r.deadline = s.deadline;
                }
            }
            // The host publishes its handshake again until ours has come: ours goes with it.
            if (r.derived)
                mqtt_link_publish(s.link, r.c2h, r.confirm, r.confirm_length, 0, MQTT_SEND_QUIET, now + HOLD_PUBLISH_MS);
        }
    }
    bool met = false;
    const size_t n = netplay_sealed_size(SEAL_CONFIRM);
    for (size_t at = 0; r.derived && !met && at + n <= box.length; at += n) {
        netplay_channel trial = r.channel;
        if (netplay_confirm_opens(&trial, box.bytes + at, n, NETPLAY_ROLE_HOST)) {
            r.channel = trial;
            met = true;
        }
    }
    box.length = 0;
    return met;
}

// Held room i is met: the others are taken back, and the broker connection becomes the
// session's stream in that room, with the host's handshake and channel.
void meet(quick_search& s, uint32_t i) {
    const held_room r = s.held[i];
    for (uint32_t k = 0; k < NETPLAY_HELD_ROOMS; k++)
        if (k != i && s.held[k].used) release(s, k);
    net.inboxes[i] = netplay_inbox{};
    s.held[i] = held_room{};
    relay_service_end(s.own_side);
    net.offer_watch = 0;
    set_relay_address(r.offer.session_id);
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    net.options.port = r.offer.port;
    remember_sid(r.offer.session_id);
    set_room_topics(r.offer.session_id, r.offer.port, false);
    take_link_as_stream(s.link); // the session's stream now, in that room
    net.road.relay_queue_len = 0;
    std::memcpy(net.road.peer_hello, r.host_hello, NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.peer_public, r.host_hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    std::memcpy(net.own_hello, s.join_hello, NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.own_confirm, r.confirm, r.confirm_length);
    net.own_confirm_length = r.confirm_length;
    net.road.channel = r.channel;
    net.road.handshake_done = true;
    net.road.handshake_ms = netplay_now_ms() - r.since;
    // Ours once more: the host has taken our handshake now (it confirmed), and one of ours
    // that came before opened under none of its candidates.
    mqtt_link_publish(net.link, net.publish_topic, r.confirm, r.confirm_length, 0, MQTT_SEND_QUIET,
                      netplay_now_ms() + ANNOUNCE_PUBLISH_MS);
}
} // namespace

bool quick_search::was_tried(const char* id) const {
    for (uint32_t i = 0; i < tried_count; i++)
        if (std::strcmp(tried[i], id) == 0) return true;
    return false;
}

void quick_search_stop(quick_search& s) {
    if (mqtt_link_up(s.link)) {
        for (uint32_t i = 0; i < NETPLAY_HELD_ROOMS; i++)
            if (s.held[i].used) release(s, i);
        relay_service_end(s.own_side);
    }
    mqtt_link_close(s.link);
    for (netplay_inbox& box : net.inboxes) box = netplay_inbox{};
    net.offer_watch = 0;
}

const char* quick_search_ended(const quick_search& s) {
    return s.link.made ? NETPLAY_NO_MATCH : NETPLAY_NO_BROKER_MET;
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
    netplay_hello_as(NETPLAY_ROLE_JOIN, s.join_hello);
}

quick_step quick_search_step(quick_search& s) {
    if (s.link.state == MQTT_LINK_OFF) begin_link(s);
    const bool up = mqtt_link_pump(s.link) != 0;
    if (s.link.losses != s.losses) {
        // The held rooms' subscriptions and our handshakes in them went with the connection.
        s.losses = s.link.losses;
        for (held_room& r : s.held) r = held_room{};
        for (netplay_inbox& box : net.inboxes) box = netplay_inbox{};
    }
    if (!up) {
        if (mqtt_link_down_ms(s.link) >= MQTT_UNREACHABLE_MS) status(NETPLAY_SEARCH_UNANNOUNCED, false);
        return net.failed ? QUICK_FAILED : QUICK_SEARCHING;
    }
    if (std::strcmp(net.status, NETPLAY_SEARCH_UNANNOUNCED) == 0) status(NETPLAY_SEARCHING, false);
    offer_own_room(s);
    if (relay_serve(s.own_side) > 0) {
        // A quick matcher joined our room and confirmed its keys: we host it.
        relay_take_bound(s.own_side);
        net.road.handshake_done = true;
        for (uint32_t i = 0; i < NETPLAY_HELD_ROOMS; i++)
            if (s.held[i].used) release(s, i);
        net.options.mode = NETPLAY_MODE_HOST;
        net.local_player = 0;
        set_relay_address(s.own.session_id);
        remember_sid(s.own.session_id);
        net.offer_watch = 0;
        take_link_as_stream(s.link);
        return QUICK_HOSTS;
    }
    const uint64_t now = netplay_now_ms();
    take_offers(s, now);
    // Our handshake again into every held room every NETPLAY_HANDSHAKE_REPEAT_MS (a host
    // answering within its budget takes a handshake that comes again).
    const bool again = now - s.last_join_hello >= netplay_hooks.handshake_repeat_ms;
    if (again) s.last_join_hello = now;
    for (uint32_t i = 0; i < NETPLAY_HELD_ROOMS; i++) {
        held_room& r = s.held[i];
        if (!r.used) continue;
        if (serve_held(s, i, now)) {
            meet(s, i);
            return QUICK_JOINS;
        }
        if (now >= r.deadline) {
            unanswered(s, i);
            continue;
        }
        if (again) // until the host confirms: a busy host takes it in its turn
            mqtt_link_publish(s.link, r.c2h, s.join_hello, NETPLAY_HANDSHAKE_PACKET, 1, MQTT_SEND_QUIET,
                              now + HOLD_PUBLISH_MS);
    }
    return QUICK_SEARCHING;
}
} // namespace opening
