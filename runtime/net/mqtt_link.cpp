// The broker links: a connection to a broker kept up (its keep-alive, its end found) and made
// again whenever it ends, on the broker it is on or on whichever answers.
#include "runtime/net/mqtt_link.h"

#include <cstdio>

#include "runtime/core/log_repeats.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/clock.h"

namespace {
constexpr uint8_t MQTT_PINGREQ = 0xC0;

// Whether a line about a link's connection ending or being made again is logged: the first
// few of a session (a broker that drops every connection costs a few lines).
bool link_line_due(void) {
    const log_limit step = log_limit_count(&net_counts.broker_lines, NETPLAY_BROKER_LINE_LOGS);
    if (step == LOG_LIMIT_SHOW_LAST) std::fprintf(stderr, "rollback: further broker connection lines are not logged\n");
    return step != LOG_LIMIT_QUIET;
}

uint64_t jittered(uint64_t ms) { return ms + crypto_random_u64() % (ms / 5 + 1); }

// The packet identifier of the link's k-th subscription.
uint16_t topic_id(uint32_t k) { return (uint16_t)(MQTT_LINK_ID_FIRST + k); }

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

// The connection whose CONNACK came (socket s) subscribes to the link's topics.
void subscribe_all(mqtt_link& l, platform_socket s, uint64_t now) {
    mqtt_connection_start(l.conn, s);
    l.state = MQTT_LINK_SUBSCRIBING;
    l.broker = l.attempt.index;
    l.attempt.until = now + MQTT_SUBACK_WAIT_MS;
    for (uint32_t k = 0; k < l.topic_count; k++) {
        if (!mqtt_subscribe_topic(s, topic_id(k), l.topics[k], MQTT_SEND_WAIT, l.attempt.until)) {
            netplay_close_socket(&l.conn.socket);
            l.state = MQTT_LINK_WAITING;
            return;
        }
    }
}

void link_up(mqtt_link& l, uint64_t now) {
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
            if (!mqtt_attempt_start(l.attempt, i, true)) continue;
            l.state = MQTT_LINK_CONNECTING;
        }
        if (l.state == MQTT_LINK_CONNECTING) {
            const mqtt_attempt_result r = mqtt_attempt_step(l.attempt);
            if (r == MQTT_ATTEMPT_GOING) return;
            if (r == MQTT_ATTEMPT_FAILED) {
                netplay_close_socket(&l.attempt.s);
                l.state = MQTT_LINK_WAITING;
                continue;
            }
            const platform_socket s = l.attempt.s;
            l.attempt.s = PLATFORM_SOCKET_INVALID;
            subscribe_all(l, s, now);
            continue;
        }
        if (l.state != MQTT_LINK_SUBSCRIBING) return;
        size_t got;
        long last;
        const bool going = mqtt_connection_read(l.conn, &got, &last) != 0;
        // A broker that is sending (a long retained message before the next SUBACK) answers.
        if (got) l.attempt.until = now + MQTT_SUBACK_WAIT_MS;
        uint64_t wanted = 0;
        for (uint32_t k = 0; k < l.topic_count; k++) wanted |= 1ull << topic_id(k);
        // A subscription is made only once its SUBACK granted it.
        if ((l.conn.granted & wanted) == wanted) return link_up(l, now);
        if (going && !(l.conn.refused & wanted) && now < l.attempt.until) return;
        netplay_close_socket(&l.conn.socket);
        l.state = MQTT_LINK_WAITING;
    }
}

// The link's connection, up, ended: closed, and made again after the first backing off.
// since: when the link was last known to work.
void link_lost(mqtt_link& l, const char* why, uint64_t since) {
    const uint64_t now = netplay_now_ms();
    netplay_close_socket(&l.conn.socket);
    mqtt_connection_start(l.conn, PLATFORM_SOCKET_INVALID);
    l.state = MQTT_LINK_WAITING;
    l.losses++;
    l.down_since = since;
    l.tried = 0;
    l.backoff_ms = MQTT_RETRY_FIRST_MS;
    l.retry_at = now + jittered(MQTT_RETRY_FIRST_MS);
    if (link_line_due()) std::fprintf(stderr, "rollback: the broker connection %s (broker %d); making it again\n", why, l.broker + 1);
}
} // namespace

// ---------------------------------------------------------------------------
void mqtt_link_topics(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker) {
    l.any_broker = any_broker;
    l.topic_count = 0;
    for (uint32_t k = 0; k < count && k < MQTT_LINK_TOPICS; k++)
        std::snprintf(l.topics[l.topic_count++], sizeof l.topics[0], "%s", topics[k]);
}

void mqtt_link_begin(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker) {
    mqtt_link_close(l);
    l = mqtt_link{};
    mqtt_link_topics(l, topics, count, any_broker);
    l.broker = active_mqtt_broker;
    l.state = MQTT_LINK_WAITING;
    l.retry_at = l.down_since = netplay_now_ms();
}

void mqtt_link_adopt(mqtt_link& l, platform_socket connected, const char* const* topics, uint32_t count,
                     bool any_broker) {
    mqtt_link_begin(l, topics, count, any_broker);
    l.tried = active_mqtt_broker >= 0 ? 1u << active_mqtt_broker : 0;
    l.attempt = mqtt_attempt{};
    l.attempt.index = active_mqtt_broker;
    subscribe_all(l, connected, netplay_now_ms());
}

int mqtt_link_pump(mqtt_link& l) {
    if (l.state == MQTT_LINK_OFF) return 0;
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
        if (!mqtt_raw_send(l.conn.socket, ping, sizeof ping, MQTT_SEND_QUIET, now)) {
            link_lost(l, "failed", now);
            return 0;
        }
        l.last_ping_ms = l.ping_sent_ms = now;
    }
    size_t got;
    long last;
    const bool going = mqtt_connection_read(l.conn, &got, &last) != 0;
    if (got) {
        // Anything the broker sent answers the ping: it is there.
        l.last_heard_ms = now;
        l.ping_sent_ms = 0;
    }
    if (going) return 1;
    link_lost(l, l.conn.skip == MQTT_SKIP_REST ? "broke the protocol" : last == 0 ? "ended" : "failed", now);
    return 0;
}

bool mqtt_link_up(const mqtt_link& l) { return l.state == MQTT_LINK_UP; }

platform_socket mqtt_link_socket(const mqtt_link& l) {
    return l.state == MQTT_LINK_UP ? l.conn.socket : PLATFORM_SOCKET_INVALID;
}

int mqtt_link_publish(mqtt_link& l, const char* topic, const void* payload, size_t length, int retain,
                      mqtt_send_mode mode, uint64_t deadline) {
    if (!mqtt_link_up(l)) return 0;
    if (mqtt_publish_topic(l.conn.socket, topic, payload, length, retain, mode, deadline)) return 1;
    if (mode == MQTT_SEND_WAIT && !net.failed) mqtt_link_drop(l, "failed while sending");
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

void mqtt_link_move(mqtt_link& to, mqtt_link& from) {
    if (&to == &from) return;
    mqtt_link_close(to);
    to = from;
    from = mqtt_link{};
}

void mqtt_link_close(mqtt_link& l) {
    netplay_close_socket(&l.attempt.s);
    netplay_close_socket(&l.conn.socket);
    l.state = MQTT_LINK_OFF;
}

void mqtt_link_wait(const mqtt_link& l, int ms) {
    platform_socket s = PLATFORM_SOCKET_INVALID;
    int for_write = 0;
    if (l.state == MQTT_LINK_UP || l.state == MQTT_LINK_SUBSCRIBING) {
        s = l.conn.socket;
    } else if (l.state == MQTT_LINK_CONNECTING) {
        s = l.attempt.s;
        for_write = !l.attempt.connack;
    }
    if (s != PLATFORM_SOCKET_INVALID) socket_ready(s, for_write, ms);
    else platform_sleep_ms((uint32_t)ms);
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
