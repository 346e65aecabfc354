// The MQTT client of the relay rooms.
#include "runtime/net/mqtt.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/clock.h"

const char* const MQTT_TOPIC_MATCHMAKING_ROOM = "skdr_p2p_v2/matchmaking_room";
const char* const MQTT_TOPIC_QUICKMATCH = "skdr_p2p_v2/quickmatch";
const char* const MQTT_DIR_HOST_TO_JOINER = "h2c";
const char* const MQTT_DIR_JOINER_TO_HOST = "c2h";

int active_mqtt_broker = -1;

namespace {
constexpr uint8_t MQTT_CONNECT = 0x10;
constexpr uint8_t MQTT_SUBSCRIBE = 0x82;
constexpr uint8_t MQTT_PUBLISH = 0x30;
constexpr uint8_t MQTT_PINGREQ = 0xC0;
constexpr uint8_t MQTT_TYPE_PUBLISH = 0x3;
constexpr uint8_t MQTT_TYPE_SUBACK = 0x9;
constexpr size_t MQTT_SMALL_PACKET = 512; // sent in one piece

void put16(uint8_t* p, size_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// A SUBACK (its bytes after the fixed header): counted, and its packet identifier noted as
// granted or refused by its first return code.
void take_suback(const uint8_t* v, size_t remaining) {
    net.mqtt_subacks++;
    if (remaining < 3) return;
    const uint32_t id = (uint32_t)v[0] << 8 | v[1];
    if (id >= 64) return;
    if (v[2] & 0x80) net.mqtt_suback_refused |= 1ull << id;
    else net.mqtt_suback_granted |= 1ull << id;
}

// While one lives, the session counts as failed: a send that would wait gives up at once and
// records nothing.
struct failed_for_now {
    const uint32_t was = net.failed;
    failed_for_now() { net.failed = 1; }
    ~failed_for_now() { net.failed = was; }
};

// Bytes sent only if the connection takes them at once: nothing is recorded, nothing waited for.
int send_quiet(platform_socket s, const void* bytes, size_t length) {
    const failed_for_now quiet;
    return mqtt_raw_send(s, bytes, length, netplay_now_ms());
}

// A relay room's topic (".../h2c" or ".../c2h"), whose messages carry session packets.
bool relay_room_topic(const char* topic) {
    size_t n = std::strlen(topic);
    return n > 4 && topic[n - 4] == '/' &&
           (std::strcmp(topic + n - 3, MQTT_DIR_HOST_TO_JOINER) == 0 ||
            std::strcmp(topic + n - 3, MQTT_DIR_JOINER_TO_HOST) == 0);
}

bool topic_is(const uint8_t* name, size_t len, const char* topic) {
    return len == std::strlen(topic) && std::memcmp(name, topic, len) == 0;
}

// A room offer from a matchmaking topic, while quick matching: only a whole message is an
// offer, never bytes found inside another message or across two.
void take_offer(const uint8_t* payload, size_t length, int retained) {
    room_offer o;
    if (!room_offer_take(payload, length, netplay_unix_time(), retained, &o)) return;
    if (net.offer_count == NETPLAY_OFFERS) {
        // The oldest goes: a flood of offers keeps the newest ones.
        std::memmove(net.offers, net.offers + 1, sizeof net.offers[0] * (NETPLAY_OFFERS - 1));
        net.offer_count--;
    }
    net.offers[net.offer_count++] = o;
}

// One PUBLISH that arrived whole: its payload goes to the relay queue when its topic is
// the session's. Each message of a relay room is one handshake or one sealed packet:
// anything else is dropped whole, so that one forged message of 1, 31 or 33 bytes cannot
// shift the framing of every packet after it, and nothing in the clear is taken.
void take_publish(const uint8_t* packet, size_t header_len, size_t remaining) {
    if (remaining < 2) return;
    const uint8_t* v = packet + header_len;
    size_t topic_len = (size_t)v[0] << 8 | v[1];
    size_t head = topic_len + 2 + (((packet[0] >> 1) & 3) != 0 ? 2 : 0);
    if (head > remaining || topic_len == 0) return;
    const uint8_t* payload = v + head;
    size_t length = remaining - head;
    if (net.offer_watch)
        for (netplay_inbox& box : net.inboxes) {
            if (!box.topic[0] || !topic_is(v + 2, topic_len, box.topic)) continue;
            if (length == NETPLAY_HANDSHAKE_PACKET && std::memcmp(payload, NETPLAY_TAG_HANDSHAKE, 8) == 0 &&
                std::memcmp(payload + NETPLAY_HANDSHAKE_HEAD, box.host_key, NETPLAY_PUBLIC_KEY) == 0) {
                std::memcpy(box.hello, payload, length);
                box.has_hello = 1;
            } else if (length == netplay_sealed_size(SEAL_CONFIRM) && payload[0] == SEAL_CONFIRM) {
                if (box.length + length > sizeof box.bytes) {
                    std::memmove(box.bytes, box.bytes + length, box.length - length);
                    box.length -= length;
                }
                std::memcpy(box.bytes + box.length, payload, length);
                box.length += length;
            } else if (length == NETPLAY_HANDSHAKE_PACKET && std::memcmp(payload, NETPLAY_TAG_HANDSHAKE, 8) == 0) {
                // Not the key the room's offer named: whoever it is, it is not the room's host.
                if (log_limit_first(&net_counts.offer_key_strangers))
                    std::fprintf(stderr, "rollback: a handshake of another key than the room offer's ignored\n");
            }
            return;
        }
    if (!topic_is(v + 2, topic_len, net.subscribe_topic)) {
        if (net.offer_watch && (topic_is(v + 2, topic_len, MQTT_TOPIC_MATCHMAKING_ROOM) ||
                                topic_is(v + 2, topic_len, MQTT_TOPIC_QUICKMATCH)))
            take_offer(payload, length, packet[0] & 1);
        return;
    }
    // A handshake (this protocol's 64 bytes, or another's 32, kept so that its reader can
    // say so) or one sealed packet of its kind's size.
    const bool handshake = length >= 8 && std::memcmp(payload, NETPLAY_TAG_HANDSHAKE, 8) == 0;
    bool whole = length > 0 && length == netplay_sealed_size(payload[0]);
    if (handshake)
        whole = length == (handshake_protocol_of(payload, length) == NETPLAY_PROTOCOL ? relay_handshake_size()
                                                                                      : NETPLAY_HANDSHAKE_HEAD);
    if (!whole && relay_room_topic(net.subscribe_topic)) {
        if (log_limit_first(&net_counts.relay_misframed))
            std::fprintf(stderr, "rollback: relay message of %zu bytes dropped (neither a handshake nor a sealed packet)\n",
                         length);
        return;
    }
    if (net.road.relay_queue_len + length > NETPLAY_RELAY_QUEUE_SIZE) return;
    std::memcpy(net.road.relay_queue + net.road.relay_queue_len, payload, length);
    net.road.relay_queue_len += length;
}

// Reads what the socket has into the free part of mqtt_rx and parses it: one buffer's worth
// of packets, and as much of a packet too large for the buffer as the socket has within
// MQTT_SKIP_BUDGET_US (counted out a buffer at a time, it would cost a pass per 16 KiB).
// 1 when the connection goes on, 0 when it ended, failed or broke the protocol; *got: the
// bytes read, *last: the last read's result.
int read_and_parse(platform_socket s, size_t* got, long* last) {
    size_t packets = 0;
    uint64_t skip_start = 0;
    const uint64_t skip_budget = platform_counter_frequency() / 1000000u * MQTT_SKIP_BUDGET_US;
    *got = 0;
    *last = PLATFORM_NET_WOULD_BLOCK;
    for (;;) {
        const bool skipping = net.mqtt_skip != 0;
        if (skipping) {
            if (!skip_start) skip_start = platform_counter();
            else if (platform_counter() - skip_start >= skip_budget) break;
        } else if (packets >= NETPLAY_MQTT_RX_SIZE) {
            break;
        }
        size_t room = NETPLAY_MQTT_RX_SIZE - net.mqtt_rx_len;
        if (room == 0) break; // only a partial packet can be held, so parsing made no room
        if (!skipping && room > NETPLAY_MQTT_RX_SIZE - packets) room = NETPLAY_MQTT_RX_SIZE - packets;
        long n = platform_socket_recv(s, net.mqtt_rx + net.mqtt_rx_len, room);
        *last = n;
        if (n <= 0) return n == 0 || !platform_net_retry(n) ? 0 : 1;
        *got += (size_t)n;
        if (!skipping) packets += (size_t)n;
        mqtt_rx_take((size_t)n);
        if (net.mqtt_skip == MQTT_SKIP_REST) return 0;
    }
    return 1;
}

// A broker's address, looked up once for the links: a link made again in the race (on the
// main thread) or in the lobby's room does not wait for a resolver, which a changed network
// can hold for seconds. The blocking connect looks it up afresh each time.
struct resolved_broker {
    char host[NETPLAY_HOST_MAX + 1];
    uint16_t port;
    platform_endpoint at;
};
resolved_broker resolved[NETPLAY_BROKERS];

bool broker_address(int index, bool cached, platform_endpoint* to) {
    const char* host = netplay_broker_host(index);
    const uint16_t port = netplay_broker_port();
    resolved_broker& r = resolved[index];
    if (cached && r.port == port && std::strcmp(r.host, host) == 0) {
        *to = r.at;
        return true;
    }
    if (platform_resolve_ipv4(host, port, to) != 0) return false;
    std::snprintf(r.host, sizeof r.host, "%s", host);
    r.port = port;
    r.at = *to;
    return true;
}

// One broker's connection being made, step by step: the TCP connect, then the CONNECT and
// its CONNACK. The blocking connect waits between the steps; a link takes one a pump.
bool attempt_start(mqtt_attempt& a, int index, bool cached) {
    a = mqtt_attempt{};
    a.index = index;
    platform_endpoint to;
    if (!*netplay_broker_host(index) || !broker_address(index, cached, &to)) return false;
    a.s = platform_socket_tcp();
    if (a.s == PLATFORM_SOCKET_INVALID) return false;
    long c = platform_socket_set_nonblocking(a.s) == 0 ? platform_socket_connect(a.s, &to) : PLATFORM_NET_FAILED;
    if (c != 0 && !platform_net_retry(c)) { // an interrupted connect goes on by itself
        netplay_close_socket(&a.s);
        return false;
    }
    a.until = netplay_now_ms() + (netplay_host.race_mode() ? MQTT_CONNECT_WAIT_RACE_MS : MQTT_CONNECT_WAIT_MS);
    return true;
}

enum attempt_result { ATTEMPT_GOING, ATTEMPT_ACCEPTED, ATTEMPT_FAILED };

attempt_result attempt_step(mqtt_attempt& a) {
    if (!a.connack) {
        if (socket_ready(a.s, 1, 0) <= 0) return netplay_now_ms() >= a.until ? ATTEMPT_FAILED : ATTEMPT_GOING;
        if (platform_socket_pending_error(a.s) != 0) return ATTEMPT_FAILED;
        platform_socket_set_nodelay(a.s);
        char id[MQTT_CLIENT_ID_LEN + 1];
        mqtt_client_id(crypto_random_u64(), id);
        uint8_t packet[64];
        size_t len = mqtt_encode_connect(packet, sizeof packet, id);
        a.until = netplay_now_ms() + MQTT_CONNACK_WAIT_MS;
        if (!mqtt_raw_send(a.s, packet, len, a.until)) return ATTEMPT_FAILED;
        a.connack = true;
    }
    while (a.got < 4) {
        long n = platform_socket_recv(a.s, a.ack + a.got, 4 - a.got);
        if (n > 0) {
            a.got += (size_t)n;
            continue;
        }
        if (n == 0 || !platform_net_retry(n) || netplay_now_ms() >= a.until) return ATTEMPT_FAILED;
        return ATTEMPT_GOING;
    }
    // CONNACK as MQTT 3.1.1 defines it: type 2, remaining length 2, no flag but "session
    // present", return code 0. (A longer remaining length would leave its extra bytes to be
    // parsed as the next packet.)
    const uint8_t* k = a.ack;
    if (k[0] != 0x20 || k[1] != 0x02 || (k[2] & 0xFE) != 0 || k[3] != 0x00) return ATTEMPT_FAILED;
    active_mqtt_broker = a.index;
    // A new connection starts a new byte stream: bytes left from an earlier connection
    // would be parsed as the start of its first packet.
    net.mqtt_rx_len = 0;
    net.mqtt_skip = 0;
    return ATTEMPT_ACCEPTED;
}

// One broker: a connected socket whose CONNECT was accepted, or the invalid socket. *abort
// is set when the whole search must end (cancelled, or the session failed).
platform_socket connect_one(int index, bool* abort) {
    mqtt_attempt a;
    if (!attempt_start(a, index, false)) return PLATFORM_SOCKET_INVALID;
    for (;;) {
        const attempt_result r = attempt_step(a);
        if (r == ATTEMPT_ACCEPTED) return a.s;
        if (r == ATTEMPT_FAILED) break;
        if (!netplay_status_go_on()) {
            failure("Connection cancelled.");
            *abort = true;
            break;
        }
        if (net.failed) {
            *abort = true;
            break;
        }
        socket_ready(a.s, a.connack ? 0 : 1, MQTT_WAIT_STEP_MS);
    }
    netplay_close_socket(&a.s);
    return PLATFORM_SOCKET_INVALID;
}

// ---------------------------------------------------------------------------
// The links.
// Whether a line about a link's connection ending or being made again is logged: the first
// few of a session (a broker that drops every connection costs a few lines).
bool link_line_due(void) {
    const log_limit step = log_limit_count(&net_counts.broker_lines, NETPLAY_BROKER_LINE_LOGS);
    if (step == LOG_LIMIT_SHOW_LAST) std::fprintf(stderr, "rollback: further broker connection lines are not logged\n");
    return step != LOG_LIMIT_QUIET;
}

uint64_t jittered(uint64_t ms) { return ms + crypto_random_u64() % (ms / 5 + 1); }

// The next broker to try for the link (the one it is on, or the remembered one first, then
// the others in order), -1 when each was tried since the last backing off.
int next_broker(const mqtt_link& l) {
    int order[NETPLAY_BROKERS], n = 0;
    if (!l.any_broker && l.broker >= 0) {
        order[n++] = l.broker;
    } else {
        const int remembered = active_mqtt_broker >= 0 && active_mqtt_broker < NETPLAY_BROKERS ? active_mqtt_broker : -1;
        if (remembered >= 0) order[n++] = remembered;
        for (int i = 0; i < NETPLAY_BROKERS; i++)
            if (i != remembered) order[n++] = i;
    }
    for (int k = 0; k < n; k++)
        if (!(l.tried & (1u << order[k])) && *netplay_broker_host(order[k])) return order[k];
    return -1;
}

// Every broker was tried: the next round after the backing off.
void back_off(mqtt_link& l, uint64_t now) {
    l.tried = 0;
    l.backoff_ms = l.backoff_ms == 0 ? MQTT_RETRY_FIRST_MS
                   : l.backoff_ms * 2 > MQTT_RETRY_MAX_MS ? MQTT_RETRY_MAX_MS : l.backoff_ms * 2;
    l.retry_at = now + jittered(l.backoff_ms);
}

void subscribe_all(mqtt_link& l, uint64_t now) {
    l.state = MQTT_LINK_SUBSCRIBING;
    l.broker = l.attempt.index;
    l.attempt.until = now + MQTT_SUBACK_WAIT_MS;
    for (uint32_t k = 0; k < l.topic_count; k++) {
        const uint64_t bit = 1ull << (k + 1);
        net.mqtt_suback_granted &= ~bit;
        net.mqtt_suback_refused &= ~bit;
        if (!mqtt_subscribe_topic(l.attempt.s, (uint16_t)(k + 1), l.topics[k], l.attempt.until)) {
            netplay_close_socket(&l.attempt.s);
            l.state = MQTT_LINK_WAITING;
            return;
        }
    }
}

void link_up(mqtt_link& l, uint64_t now) {
    *l.socket = l.attempt.s;
    l.attempt.s = PLATFORM_SOCKET_INVALID;
    l.state = MQTT_LINK_UP;
    if (l.made++ > 0 && link_line_due()) std::fprintf(stderr, "rollback: the broker connection is made again (broker %d)\n", l.broker + 1);
    l.down_since = 0;
    l.last_heard_ms = l.last_ping_ms = now;
    l.ping_sent_ms = 0;
    l.backoff_ms = 0;
    l.tried = 0;
}

// The steps of making the link again, as far as they go without waiting: a broker's connect,
// its CONNACK, the SUBACKs; a broker that fails them gives way to the next at once, and
// after the last the link backs off.
void link_make(mqtt_link& l, uint64_t now) {
    for (int steps = 0; steps < 4 * NETPLAY_BROKERS; steps++) {
        if (l.state == MQTT_LINK_WAITING) {
            if (now < l.retry_at) return;
            const int i = next_broker(l);
            if (i < 0) return back_off(l, now);
            l.tried |= 1u << i;
            if (!attempt_start(l.attempt, i, true)) continue;
            l.state = MQTT_LINK_CONNECTING;
        }
        if (l.state == MQTT_LINK_CONNECTING) {
            const attempt_result r = attempt_step(l.attempt);
            if (r == ATTEMPT_GOING) return;
            if (r == ATTEMPT_FAILED) {
                netplay_close_socket(&l.attempt.s);
                l.state = MQTT_LINK_WAITING;
                continue;
            }
            subscribe_all(l, now);
            continue;
        }
        if (l.state != MQTT_LINK_SUBSCRIBING) return;
        size_t got;
        long last;
        const bool going = read_and_parse(l.attempt.s, &got, &last) != 0;
        // A broker that is sending (a long retained message before the next SUBACK) answers.
        if (got) l.attempt.until = now + MQTT_SUBACK_WAIT_MS;
        uint64_t wanted = 0;
        for (uint32_t k = 0; k < l.topic_count; k++) wanted |= 1ull << (k + 1);
        // A subscription is made only once its SUBACK granted it.
        if ((net.mqtt_suback_granted & wanted) == wanted) return link_up(l, now);
        if (going && !(net.mqtt_suback_refused & wanted) && now < l.attempt.until) return;
        netplay_close_socket(&l.attempt.s);
        l.state = MQTT_LINK_WAITING;
    }
}

// The link's connection, up, ended: closed, and made again after the first backing off.
// since: when the link was last known to work.
void link_lost(mqtt_link& l, const char* why, uint64_t since) {
    const uint64_t now = netplay_now_ms();
    netplay_close_socket(l.socket);
    l.state = MQTT_LINK_WAITING;
    l.losses++;
    l.down_since = since;
    l.tried = 0;
    l.backoff_ms = MQTT_RETRY_FIRST_MS;
    l.retry_at = now + jittered(MQTT_RETRY_FIRST_MS);
    net.mqtt_rx_len = 0;
    net.mqtt_skip = 0;
    if (link_line_due()) std::fprintf(stderr, "rollback: the broker connection %s (broker %d); making it again\n", why, l.broker + 1);
}
} // namespace

// ---------------------------------------------------------------------------
void mqtt_client_id(uint64_t r, char out[MQTT_CLIENT_ID_LEN + 1]) {
    std::snprintf(out, MQTT_CLIENT_ID_LEN + 1, "skdr%08x%04x", (unsigned)((r >> 16) & 0xFFFFFFFFu),
                  (unsigned)(r & 0xFFFFu));
}

int mqtt_relay_topic(char* out, size_t size, const char* session_id, uint32_t port,
                     const char* direction) {
    int n = std::snprintf(out, size, "skdr_p2p_v2/%s/%u/%s", session_id, (unsigned)port, direction);
    return n > 0 && (size_t)n < size;
}

// The MQTT form for every length: seven bits a byte, least significant group first. (A
// two-byte form alone would write lengths of 16 KiB and more wrongly.)
size_t mqtt_encode_length(uint8_t out[4], size_t value) {
    if (value > MQTT_LENGTH_MAX) return 0;
    size_t n = 0;
    do {
        uint8_t b = (uint8_t)(value & 0x7F);
        value >>= 7;
        if (value) b |= 0x80;
        out[n++] = b;
    } while (value);
    return n;
}

size_t mqtt_encode_connect(uint8_t* out, size_t cap, const char* client_id) {
    size_t id_len = std::strlen(client_id);
    size_t remaining = 12 + id_len;
    uint8_t len[4];
    size_t nlen = mqtt_encode_length(len, remaining);
    if (id_len > 0xFFFF || 1 + nlen + remaining > cap) return 0;
    uint8_t* p = out;
    *p++ = MQTT_CONNECT;
    std::memcpy(p, len, nlen);
    p += nlen;
    put16(p, 4);
    std::memcpy(p + 2, "MQTT", 4);
    p += 6;
    *p++ = 4;    // protocol level 3.1.1
    *p++ = 0x02; // clean session
    put16(p, MQTT_KEEP_ALIVE_S);
    p += 2;
    put16(p, id_len);
    std::memcpy(p + 2, client_id, id_len);
    p += 2 + id_len;
    return (size_t)(p - out);
}

size_t mqtt_encode_subscribe(uint8_t* out, size_t cap, uint16_t packet_id, const char* topic) {
    size_t topic_len = std::strlen(topic);
    if (topic_len > MQTT_TOPIC_MAX) return 0;
    size_t remaining = 5 + topic_len;
    uint8_t len[4];
    size_t nlen = mqtt_encode_length(len, remaining);
    if (1 + nlen + remaining > cap) return 0;
    uint8_t* p = out;
    *p++ = MQTT_SUBSCRIBE;
    std::memcpy(p, len, nlen);
    p += nlen;
    put16(p, packet_id);
    put16(p + 2, topic_len);
    std::memcpy(p + 4, topic, topic_len);
    p += 4 + topic_len;
    *p++ = 0; // QoS 0
    return (size_t)(p - out);
}

size_t mqtt_encode_publish_head(uint8_t* out, size_t cap, const char* topic, size_t payload_length,
                                int retain) {
    size_t topic_len = std::strlen(topic);
    if (topic_len > MQTT_TOPIC_MAX || payload_length > MQTT_LENGTH_MAX) return 0;
    uint8_t len[4];
    size_t nlen = mqtt_encode_length(len, 2 + topic_len + payload_length);
    if (nlen == 0 || 1 + nlen + 2 + topic_len > cap) return 0;
    uint8_t* p = out;
    *p++ = (uint8_t)(MQTT_PUBLISH | (retain ? 1 : 0));
    std::memcpy(p, len, nlen);
    p += nlen;
    put16(p, topic_len);
    std::memcpy(p + 2, topic, topic_len);
    p += 2 + topic_len;
    return (size_t)(p - out);
}

// ---------------------------------------------------------------------------
platform_socket mqtt_connect_broker_idx(void) {
    const int race = netplay_host.race_mode();
    int remembered = active_mqtt_broker >= 0 && active_mqtt_broker < NETPLAY_BROKERS
                         ? active_mqtt_broker
                         : -1;
    // Which brokers each pass tries: the remembered one first; in the race session the
    // lobby's broker again and again, so both players meet on it.
    int passes = remembered >= 0 && race ? 3 : 2;
    bool abort = false;
    for (int pass = 0; pass < passes; pass++) {
        for (int i = 0; i < NETPLAY_BROKERS; i++) {
            if (remembered >= 0) {
                bool only_remembered = race || pass == 0;
                if (only_remembered ? i != remembered : i == remembered) continue;
            }
            platform_socket s = connect_one(i, &abort);
            if (s != PLATFORM_SOCKET_INVALID) return s;
            if (abort) return PLATFORM_SOCKET_INVALID;
        }
    }
    return PLATFORM_SOCKET_INVALID;
}

int mqtt_raw_send(platform_socket s, const void* bytes, size_t length, uint64_t deadline) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < length) {
        long n = platform_socket_send(s, p + done, length - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n == 0 || !platform_net_retry(n)) return 0;
        if (netplay_now_ms() >= deadline) return failure("Connection timed out.");
        if (!netplay_status_go_on()) return failure("Connection cancelled.");
        if (net.failed) return 0;
        int r = socket_ready(s, 1, 0);
        if (r == 0) r = socket_ready(s, 1, 1);
        if (r < 0) return failure("Network wait error.");
    }
    return 1;
}

int mqtt_publish_topic(platform_socket s, const char* topic, const void* payload, size_t length,
                       int retain, uint64_t deadline) {
    uint8_t packet[MQTT_SMALL_PACKET];
    size_t head = mqtt_encode_publish_head(packet, sizeof packet, topic, length, retain);
    if (head == 0) return 0;
    // A small packet goes out in one piece (one segment with no send delay).
    if (head + length <= sizeof packet) {
        if (length) std::memcpy(packet + head, payload, length);
        return mqtt_raw_send(s, packet, head + length, deadline);
    }
    if (!mqtt_raw_send(s, packet, head, deadline)) return 0;
    return mqtt_raw_send(s, payload, length, deadline);
}

int mqtt_publish_quiet(platform_socket s, const char* topic, const void* payload, size_t length, int retain,
                       uint64_t deadline) {
    const failed_for_now quiet;
    return mqtt_publish_topic(s, topic, payload, length, retain, deadline);
}

int mqtt_subscribe_topic(platform_socket s, uint16_t packet_id, const char* topic, uint64_t deadline) {
    uint8_t packet[8 + MQTT_TOPIC_MAX];
    size_t len = mqtt_encode_subscribe(packet, sizeof packet, packet_id, topic);
    if (len == 0) return 0;
    return mqtt_raw_send(s, packet, len, deadline);
}

int mqtt_pump_socket(platform_socket s) {
    if (s == PLATFORM_SOCKET_INVALID) return 0;
    size_t got;
    long last;
    return read_and_parse(s, &got, &last);
}

void mqtt_pump_rx(void) {
    mqtt_link& l = net.link;
    if (l.state == MQTT_LINK_OFF) return;
    mqtt_link_pump(l);
    const uint64_t down = mqtt_link_down_ms(l);
    if (down < MQTT_UNREACHABLE_MS) return;
    // The peer is reached only through a broker: without one this long, the relay has ended.
    std::fprintf(stderr, "rollback: no broker connection for %llu s; the relay has ended\n",
                 (unsigned long long)(down / 1000));
    mqtt_link_close(l);
    net.road.stream_eof = 1;
}

// ---------------------------------------------------------------------------
void mqtt_link_topics(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker) {
    l.any_broker = any_broker;
    l.topic_count = 0;
    for (uint32_t k = 0; k < count && k < MQTT_LINK_TOPICS; k++)
        std::snprintf(l.topics[l.topic_count++], sizeof l.topics[0], "%s", topics[k]);
}

void mqtt_link_begin(mqtt_link& l, platform_socket* socket, const char* const* topics, uint32_t count,
                     bool any_broker) {
    mqtt_link_close(l);
    l = mqtt_link{};
    l.socket = socket;
    netplay_close_socket(socket);
    mqtt_link_topics(l, topics, count, any_broker);
    l.broker = active_mqtt_broker;
    l.state = MQTT_LINK_WAITING;
    l.retry_at = l.down_since = netplay_now_ms();
}

void mqtt_link_adopt(mqtt_link& l, platform_socket* socket, platform_socket connected, const char* const* topics,
                     uint32_t count, bool any_broker) {
    mqtt_link_begin(l, socket, topics, count, any_broker);
    l.tried = active_mqtt_broker >= 0 ? 1u << active_mqtt_broker : 0;
    l.attempt = mqtt_attempt{};
    l.attempt.s = connected;
    l.attempt.index = active_mqtt_broker;
    subscribe_all(l, netplay_now_ms());
}

int mqtt_link_pump(mqtt_link& l) {
    if (l.state == MQTT_LINK_OFF || !l.socket) return 0;
    const uint64_t now = netplay_now_ms();
    if (l.state != MQTT_LINK_UP) {
        link_make(l, now);
        return l.state == MQTT_LINK_UP;
    }
    // The keep-alive: a PINGREQ every 15 s, and sooner on a quiet connection; an unanswered
    // one ends the connection.
    if (l.ping_sent_ms && now - l.ping_sent_ms >= MQTT_PING_ANSWER_MS) {
        link_lost(l, "did not answer its keep-alive", l.last_heard_ms);
        return 0;
    }
    if (!l.ping_sent_ms && (now - l.last_ping_ms >= MQTT_PING_INTERVAL_MS || now - l.last_heard_ms >= MQTT_QUIET_PING_MS)) {
        const uint8_t ping[2] = {MQTT_PINGREQ, 0};
        if (!send_quiet(*l.socket, ping, sizeof ping)) {
            link_lost(l, "failed", now);
            return 0;
        }
        l.last_ping_ms = l.ping_sent_ms = now;
    }
    size_t got;
    long last;
    const bool going = read_and_parse(*l.socket, &got, &last) != 0;
    if (got) {
        // Anything the broker sent answers the ping: it is there.
        l.last_heard_ms = now;
        l.ping_sent_ms = 0;
    }
    if (going) return 1;
    link_lost(l, net.mqtt_skip == MQTT_SKIP_REST ? "broke the protocol" : last == 0 ? "ended" : "failed", now);
    return 0;
}

void mqtt_link_drop(mqtt_link& l, const char* why) {
    if (l.state == MQTT_LINK_UP) link_lost(l, why, netplay_now_ms());
}

uint64_t mqtt_link_down_ms(const mqtt_link& l) {
    if (l.state == MQTT_LINK_OFF || l.state == MQTT_LINK_UP) return 0;
    const uint64_t now = netplay_now_ms();
    return now > l.down_since ? now - l.down_since : 0;
}

void mqtt_link_move(mqtt_link& to, mqtt_link& from, platform_socket* socket) {
    if (&to == &from) return;
    mqtt_link_close(to);
    to = from;
    to.socket = socket;
    if (from.socket) {
        *socket = *from.socket;
        *from.socket = PLATFORM_SOCKET_INVALID;
    }
    from = mqtt_link{};
}

void mqtt_link_close(mqtt_link& l) {
    netplay_close_socket(&l.attempt.s);
    if (l.socket) netplay_close_socket(l.socket);
    l.state = MQTT_LINK_OFF;
}

void mqtt_link_wait(const mqtt_link& l, int ms) {
    platform_socket s = PLATFORM_SOCKET_INVALID;
    int for_write = 0;
    if (l.state == MQTT_LINK_UP && l.socket) s = *l.socket;
    else if (l.state == MQTT_LINK_CONNECTING || l.state == MQTT_LINK_SUBSCRIBING) {
        s = l.attempt.s;
        for_write = l.state == MQTT_LINK_CONNECTING && !l.attempt.connack;
    }
    if (s != PLATFORM_SOCKET_INVALID) socket_ready(s, for_write, ms);
    else platform_sleep_ms((uint32_t)ms);
}

void mqtt_rx_take(size_t n) {
    if (n > NETPLAY_MQTT_RX_SIZE - net.mqtt_rx_len) n = NETPLAY_MQTT_RX_SIZE - net.mqtt_rx_len;
    net.mqtt_rx_len += n;
    uint8_t* buf = net.mqtt_rx;
    size_t len = net.mqtt_rx_len, pos = 0;
    if (net.mqtt_skip) {
        size_t drop = net.mqtt_skip < len ? (size_t)net.mqtt_skip : len;
        pos = drop;
        if (net.mqtt_skip != MQTT_SKIP_REST) net.mqtt_skip -= drop;
    }
    while (len - pos >= 2) {
        size_t remaining = 0, nlen = 0;
        bool complete = false;
        for (size_t i = 0; i < 4 && pos + 1 + i < len; i++) {
            uint8_t b = buf[pos + 1 + i];
            remaining |= (size_t)(b & 0x7F) << (7 * i);
            nlen = i + 1;
            if (!(b & 0x80)) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            if (nlen == 4) {
                // A fifth length byte: not MQTT. Nothing after it can be trusted.
                std::fprintf(stderr, "rollback: malformed packet from the broker; connection dropped\n");
                net.mqtt_skip = MQTT_SKIP_REST;
                pos = len;
            }
            break;
        }
        size_t total = 1 + nlen + remaining;
        if (total > NETPLAY_MQTT_RX_SIZE) {
            // The buffer can never hold it whole: count its bytes out as they arrive instead
            // of waiting for it, which would stop every later packet.
            if (log_limit_first(&net_counts.mqtt_oversized))
                std::fprintf(stderr,
                             "rollback: MQTT packet of %zu bytes skipped (larger than the %zu-byte "
                             "receive buffer)\n",
                             total, NETPLAY_MQTT_RX_SIZE);
            net.mqtt_skip = total - (len - pos);
            pos = len;
            break;
        }
        if (len - pos < total) break;
        const uint8_t* packet = buf + pos;
        uint8_t type = packet[0] >> 4;
        if (type == MQTT_TYPE_SUBACK) take_suback(packet + 1 + nlen, remaining);
        else if (type == MQTT_TYPE_PUBLISH) take_publish(packet, 1 + nlen, remaining);
        pos += total;
    }
    if (pos) std::memmove(buf, buf + pos, len - pos);
    net.mqtt_rx_len = len - pos;
}
