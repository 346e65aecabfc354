// The MQTT client of the relay rooms: its packets, a broker's connection made, sends on a
// broker socket, and the receive parser of a connection.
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
constexpr uint8_t MQTT_UNSUBSCRIBE = 0xA2;
constexpr uint8_t MQTT_CONNECT_WILL = 0x04, MQTT_CONNECT_WILL_RETAIN = 0x20, MQTT_CONNECT_CLEAN = 0x02;
constexpr uint8_t MQTT_QOS1 = 0x02; // in a PUBLISH's first byte
constexpr uint8_t MQTT_PUBLISH = 0x30;
constexpr uint8_t MQTT_TYPE_PUBLISH = 0x3;
constexpr uint8_t MQTT_TYPE_SUBACK = 0x9;
constexpr size_t MQTT_SMALL_PACKET = 512; // sent in one piece

void put16(uint8_t* p, size_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// A SUBACK (its bytes after the fixed header): counted, and its packet identifier noted as
// granted or refused by its first return code.
void take_suback(mqtt_connection& c, const uint8_t* v, size_t remaining) {
    c.subacks++;
    if (remaining < 3) return;
    const uint32_t id = (uint32_t)v[0] << 8 | v[1];
    if (id >= MQTT_NOTED_IDS) return;
    if (v[2] & 0x80) c.refused |= 1ull << id;
    else c.granted |= 1ull << id;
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
void take_publish(mqtt_connection& c, const uint8_t* packet, size_t header_len, size_t remaining) {
    if (remaining < 2) return;
    const uint8_t* v = packet + header_len;
    size_t topic_len = (size_t)v[0] << 8 | v[1];
    size_t head = topic_len + 2 + (((packet[0] >> 1) & 3) != 0 ? 2 : 0);
    if (head > remaining || topic_len == 0) return;
    const uint8_t* payload = v + head;
    size_t length = remaining - head;
    // Our own message back: the broker passes what this client publishes there.
    if (c.echo_mark_len && topic_is(v + 2, topic_len, c.echo_topic) && length >= c.echo_at + c.echo_mark_len &&
        std::memcmp(payload + c.echo_at, c.echo_mark, c.echo_mark_len) == 0)
        c.echoes++;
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
    // An empty message is a retained handshake taken back (the peer's close, or its last
    // will): nothing to read, and nothing wrong.
    if (length == 0) return;
    // A handshake (this protocol's 96 bytes, or another's 32, kept so that its reader can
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

} // namespace

// One broker's connection being made, step by step: the TCP connect, then the CONNECT and
// its CONNACK. The blocking connect waits between the steps; a link takes one a pump.
bool mqtt_attempt_start(mqtt_attempt& a, int index, bool cached) {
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

mqtt_attempt_result mqtt_attempt_step(mqtt_attempt& a, const char* will_topic) {
    a.refusal = MQTT_REFUSAL_NONE;
    if (!a.connack) {
        if (socket_ready(a.s, 1, 0) <= 0) return netplay_now_ms() >= a.until ? MQTT_ATTEMPT_FAILED : MQTT_ATTEMPT_GOING;
        if (platform_socket_pending_error(a.s) != 0) return MQTT_ATTEMPT_FAILED;
        platform_socket_set_nodelay(a.s);
        char id[MQTT_CLIENT_ID_LEN + 1];
        mqtt_client_id(crypto_random_u64(), id);
        uint8_t packet[32 + MQTT_CLIENT_ID_LEN + MQTT_TOPIC_MAX];
        size_t len = mqtt_encode_connect(packet, sizeof packet, id, will_topic);
        a.until = netplay_now_ms() + MQTT_CONNACK_WAIT_MS;
        a.connack = true;
        if (!mqtt_raw_send(a.s, packet, len, MQTT_SEND_WAIT, a.until)) {
            // Taken and at once closed: what a broker at its connection limit does.
            if (!net.failed) a.refusal = MQTT_REFUSAL_FULL;
            return MQTT_ATTEMPT_FAILED;
        }
    }
    while (a.got < 4) {
        long n = platform_socket_recv(a.s, a.ack + a.got, 4 - a.got);
        if (n > 0) {
            a.got += (size_t)n;
            continue;
        }
        if (n == 0 || !platform_net_retry(n)) {
            // Closed before any answer (a full broker), or cut within its CONNACK.
            if (a.got == 0) a.refusal = MQTT_REFUSAL_FULL;
            return MQTT_ATTEMPT_FAILED;
        }
        if (netplay_now_ms() >= a.until) return MQTT_ATTEMPT_FAILED;
        return MQTT_ATTEMPT_GOING;
    }
    // CONNACK as MQTT 3.1.1 defines it: type 2, remaining length 2, no flag but "session
    // present", return code 0. (A longer remaining length would leave its extra bytes to be
    // parsed as the next packet.) A well-formed one with another code is the broker's refusal.
    const uint8_t* k = a.ack;
    if (k[0] != 0x20 || k[1] != 0x02 || (k[2] & 0xFE) != 0) return MQTT_ATTEMPT_FAILED;
    if (k[3] != 0x00) {
        a.refusal = k[3] == 4 || k[3] == 5 ? MQTT_REFUSAL_NOT_AUTHORISED
                    : k[3] == 3            ? MQTT_REFUSAL_FULL
                                           : MQTT_REFUSAL_OTHER;
        return MQTT_ATTEMPT_FAILED;
    }
    active_mqtt_broker = a.index;
    return MQTT_ATTEMPT_ACCEPTED;
}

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

size_t mqtt_encode_connect(uint8_t* out, size_t cap, const char* client_id, const char* will_topic) {
    const size_t id_len = std::strlen(client_id);
    const size_t will_len = will_topic ? std::strlen(will_topic) : 0;
    if (will_len > MQTT_TOPIC_MAX) return 0;
    // The will: its topic, then its message, empty (two bytes of length 0).
    const size_t remaining = 12 + id_len + (will_len ? 2 + will_len + 2 : 0);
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
    *p++ = 4; // protocol level 3.1.1
    *p++ = (uint8_t)(MQTT_CONNECT_CLEAN | (will_len ? MQTT_CONNECT_WILL | MQTT_CONNECT_WILL_RETAIN : 0)); // will at QoS 0
    put16(p, MQTT_KEEP_ALIVE_S);
    p += 2;
    put16(p, id_len);
    std::memcpy(p + 2, client_id, id_len);
    p += 2 + id_len;
    if (will_len) {
        put16(p, will_len);
        std::memcpy(p + 2, will_topic, will_len);
        p += 2 + will_len;
        put16(p, 0);
        p += 2;
    }
    return (size_t)(p - out);
}

namespace {
// A SUBSCRIBE (with its requested QoS 0) or an UNSUBSCRIBE of one topic.
size_t encode_subscription(uint8_t* out, size_t cap, uint8_t type, uint16_t packet_id, const char* topic) {
    size_t topic_len = std::strlen(topic);
    if (topic_len > MQTT_TOPIC_MAX) return 0;
    const bool subscribe = type == MQTT_SUBSCRIBE;
    size_t remaining = 4 + topic_len + (subscribe ? 1 : 0);
    uint8_t len[4];
    size_t nlen = mqtt_encode_length(len, remaining);
    if (1 + nlen + remaining > cap) return 0;
    uint8_t* p = out;
    *p++ = type;
    std::memcpy(p, len, nlen);
    p += nlen;
    put16(p, packet_id);
    put16(p + 2, topic_len);
    std::memcpy(p + 4, topic, topic_len);
    p += 4 + topic_len;
    if (subscribe) *p++ = 0; // QoS 0
    return (size_t)(p - out);
}
} // namespace

size_t mqtt_encode_subscribe(uint8_t* out, size_t cap, uint16_t packet_id, const char* topic) {
    return encode_subscription(out, cap, MQTT_SUBSCRIBE, packet_id, topic);
}

size_t mqtt_encode_unsubscribe(uint8_t* out, size_t cap, uint16_t packet_id, const char* topic) {
    return encode_subscription(out, cap, MQTT_UNSUBSCRIBE, packet_id, topic);
}

size_t mqtt_encode_publish_head(uint8_t* out, size_t cap, const char* topic, size_t payload_length,
                                int retain, uint16_t packet_id) {
    size_t topic_len = std::strlen(topic);
    const size_t id_len = packet_id ? 2 : 0;
    if (topic_len > MQTT_TOPIC_MAX || payload_length > MQTT_LENGTH_MAX - id_len) return 0;
    uint8_t len[4];
    size_t nlen = mqtt_encode_length(len, 2 + topic_len + id_len + payload_length);
    if (nlen == 0 || 1 + nlen + 2 + topic_len + id_len > cap) return 0;
    uint8_t* p = out;
    *p++ = (uint8_t)(MQTT_PUBLISH | (packet_id ? MQTT_QOS1 : 0) | (retain ? 1 : 0));
    std::memcpy(p, len, nlen);
    p += nlen;
    put16(p, topic_len);
    std::memcpy(p + 2, topic, topic_len);
    p += 2 + topic_len;
    if (packet_id) {
        put16(p, packet_id);
        p += 2;
    }
    return (size_t)(p - out);
}

// ---------------------------------------------------------------------------
int mqtt_raw_send(platform_socket s, const void* bytes, size_t length, mqtt_send_mode mode, uint64_t deadline) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < length) {
        long n = platform_socket_send(s, p + done, length - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n == 0 || !platform_net_retry(n)) return 0;
        if (mode == MQTT_SEND_QUIET) return 0; // not waited for, and nothing recorded
        if (netplay_now_ms() >= deadline) return failure("Connection timed out.");
        if (!netplay_status_go_on()) return failure("Connection cancelled.");
        if (net.failed) return 0;
        int r = socket_ready(s, 1, 0);
        if (r == 0) r = socket_ready(s, 1, 1);
        if (r < 0) return failure("Network wait error.");
    }
    return 1;
}

int mqtt_publish_topic(platform_socket s, const char* topic, const void* payload, size_t length, int retain,
                       mqtt_send_mode mode, uint64_t deadline) {
    return mqtt_publish_qos(s, topic, payload, length, retain, 0, mode, deadline);
}

int mqtt_publish_qos(platform_socket s, const char* topic, const void* payload, size_t length, int retain,
                     uint16_t packet_id, mqtt_send_mode mode, uint64_t deadline) {
    uint8_t packet[MQTT_SMALL_PACKET];
    size_t head = mqtt_encode_publish_head(packet, sizeof packet, topic, length, retain, packet_id);
    if (head == 0) return 0;
    // A small packet goes out in one piece (one segment with no send delay).
    if (head + length <= sizeof packet) {
        if (length) std::memcpy(packet + head, payload, length);
        return mqtt_raw_send(s, packet, head + length, mode, deadline);
    }
    if (!mqtt_raw_send(s, packet, head, mode, deadline)) return 0;
    return mqtt_raw_send(s, payload, length, mode, deadline);
}

namespace {
// A SUBSCRIBE or UNSUBSCRIBE of one topic, made by its encoder and sent.
int send_topic_packet(size_t (*encode)(uint8_t*, size_t, uint16_t, const char*), platform_socket s,
                      uint16_t packet_id, const char* topic, mqtt_send_mode mode, uint64_t deadline) {
    uint8_t packet[8 + MQTT_TOPIC_MAX];
    const size_t len = encode(packet, sizeof packet, packet_id, topic);
    if (len == 0) return 0;
    return mqtt_raw_send(s, packet, len, mode, deadline);
}
} // namespace

int mqtt_subscribe_topic(platform_socket s, uint16_t packet_id, const char* topic, mqtt_send_mode mode,
                         uint64_t deadline) {
    return send_topic_packet(mqtt_encode_subscribe, s, packet_id, topic, mode, deadline);
}

int mqtt_unsubscribe_topic(platform_socket s, uint16_t packet_id, const char* topic, mqtt_send_mode mode,
                           uint64_t deadline) {
    return send_topic_packet(mqtt_encode_unsubscribe, s, packet_id, topic, mode, deadline);
}

// ---------------------------------------------------------------------------
void mqtt_connection_start(mqtt_connection& c, platform_socket s) {
    c.socket = s;
    c.rx_len = 0;
    c.skip = 0;
    c.subacks = 0;
    c.granted = c.refused = 0;
    c.echoes = 0;
}

int mqtt_connection_read(mqtt_connection& c, size_t* got_out, long* last_out) {
    size_t got_here = 0;
    long last_here = 0;
    size_t& got = got_out ? *got_out : got_here;
    long& last = last_out ? *last_out : last_here;
    got = 0;
    last = PLATFORM_NET_WOULD_BLOCK;
    if (c.socket == PLATFORM_SOCKET_INVALID) return 0;
    size_t packets = 0;
    uint64_t skip_start = 0;
    const uint64_t skip_budget = platform_counter_frequency() / 1000000u * MQTT_SKIP_BUDGET_US;
    for (;;) {
        const bool skipping = c.skip != 0;
        if (skipping) {
            if (!skip_start) skip_start = platform_counter();
            else if (platform_counter() - skip_start >= skip_budget) break;
        } else if (packets >= MQTT_RX_SIZE) {
            break;
        }
        size_t room = MQTT_RX_SIZE - c.rx_len;
        if (room == 0) break; // only a partial packet can be held, so parsing made no room
        if (!skipping && room > MQTT_RX_SIZE - packets) room = MQTT_RX_SIZE - packets;
        long n = platform_socket_recv(c.socket, c.rx + c.rx_len, room);
        last = n;
        if (n <= 0) return n == 0 || !platform_net_retry(n) ? 0 : 1;
        got += (size_t)n;
        if (!skipping) packets += (size_t)n;
        mqtt_rx_take(c, (size_t)n);
        if (c.skip == MQTT_SKIP_REST) return 0;
    }
    return 1;
}

void mqtt_rx_take(mqtt_connection& c, size_t n) {
    if (n > MQTT_RX_SIZE - c.rx_len) n = MQTT_RX_SIZE - c.rx_len;
    c.rx_len += n;
    uint8_t* buf = c.rx;
    size_t len = c.rx_len, pos = 0;
    if (c.skip) {
        size_t drop = c.skip < len ? (size_t)c.skip : len;
        pos = drop;
        if (c.skip != MQTT_SKIP_REST) c.skip -= drop;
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
                c.skip = MQTT_SKIP_REST;
                pos = len;
            }
            break;
        }
        size_t total = 1 + nlen + remaining;
        if (total > MQTT_RX_SIZE) {
            // The buffer can never hold it whole: count its bytes out as they arrive instead
            // of waiting for it, which would stop every later packet.
            if (log_limit_first(&net_counts.mqtt_oversized))
                std::fprintf(stderr,
                             "rollback: MQTT packet of %zu bytes skipped (larger than the %zu-byte "
                             "receive buffer)\n",
                             total, MQTT_RX_SIZE);
            c.skip = total - (len - pos);
            pos = len;
            break;
        }
        if (len - pos < total) break;
        const uint8_t* packet = buf + pos;
        uint8_t type = packet[0] >> 4;
        if (type == MQTT_TYPE_SUBACK) take_suback(c, packet + 1 + nlen, remaining);
        else if (type == MQTT_TYPE_PUBLISH) take_publish(c, packet, 1 + nlen, remaining);
        pos += total;
    }
    if (pos) std::memmove(buf, buf + pos, len - pos);
    c.rx_len = len - pos;
}
