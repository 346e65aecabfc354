// The broker links: a connection to a broker kept up (its answers awaited, its end found) and
// made again whenever it ends, on the broker it is on or on whichever answers, after a wait
// drawn at random; a broker's refusal is named and the next broker tried.
#include "runtime/net/mqtt_link.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/clock.h"

namespace {
constexpr uint8_t MQTT_PINGREQ = 0xC0;

// What each refusal is: its cause in the log, and what the player is told the matchmaking
// server did.
struct refusal_text {
    const char* why;
    const char* line;
};
constexpr refusal_text REFUSALS[] = {
    {"", ""},
    {"refused the connection: not authorised", "THE MATCHMAKING SERVER REFUSED THIS GAME (NOT AUTHORISED)"},
    {"refused the connection or closed it before answering, as a full broker does", "THE MATCHMAKING SERVER IS FULL"},
    {"ends the connection at each retained message: it keeps none",
     "THE MATCHMAKING SERVER REFUSED THIS GAME (NO RETAINED MESSAGES)"},
    {"does not pass this game's messages: one of its own never came back, though the broker answers",
     "THE MATCHMAKING SERVER DOES NOT PASS THIS GAME'S MESSAGES"},
    {"refused the connection", "THE MATCHMAKING SERVER REFUSED THIS GAME"},
};
static_assert(sizeof REFUSALS / sizeof REFUSALS[0] == MQTT_REFUSAL_OTHER + 1, "a text for every refusal");

// Whether a line about a link's connection ending or being made again is logged: the first
// few of a session (a broker that drops every connection costs a few lines).
bool link_line_due(void) {
    const log_limit step = log_limit_count(&net_counts.broker_lines, NETPLAY_BROKER_LINE_LOGS);
    if (step == LOG_LIMIT_SHOW_LAST) std::fprintf(stderr, "rollback: further broker connection lines are not logged\n");
    return step != LOG_LIMIT_QUIET;
}

// A wait drawn at random from 0 to the ceiling, so that the clients a broker lost together
// come back spread over it rather than in waves.
uint64_t drawn(uint64_t ceiling) { return crypto_random_u64() % (ceiling + 1); }

// The ceiling of the wait after a loss: doubled for each connection in a row, after the
// first, that ended before it lasted, up to MQTT_RETRY_LONG_MS.
uint64_t loss_ceiling(const mqtt_link& l) {
    const uint32_t doublings = l.short_lives <= 1 ? 0 : l.short_lives - 1 < 8 ? l.short_lives - 1 : 8;
    const uint64_t c = MQTT_RETRY_FIRST_MS << doublings;
    return c < MQTT_RETRY_LONG_MS ? c : MQTT_RETRY_LONG_MS;
}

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

// Every broker was tried: what they said is the link's refusal, and the next round comes
// after the backing off (twice as long each time, up to MQTT_RETRY_MAX_MS, or the longer
// ceiling of connections that keep ending).
void back_off(mqtt_link& l, uint64_t now) {
    l.tried = 0;
    l.refusal = l.round_refusal;
    l.round_refusal = MQTT_REFUSAL_NONE;
    const uint64_t longest = loss_ceiling(l) > MQTT_RETRY_MAX_MS ? loss_ceiling(l) : MQTT_RETRY_MAX_MS;
    l.backoff_ms = l.backoff_ms == 0 ? loss_ceiling(l) : l.backoff_ms * 2 > longest ? longest : l.backoff_ms * 2;
    l.retry_at = now + drawn(l.backoff_ms);
}

// A broker refused the link: said in the log, kept as the round's refusal.
void note_refusal(mqtt_link& l, int broker, mqtt_refusal r, const char* detail) {
    l.round_refusal = r;
    if (link_line_due())
        std::fprintf(stderr, "rollback: broker %d %s%s; trying the next\n", broker + 1, mqtt_refusal_why(r), detail);
}

// The connection proved itself: the brokers' refusals are behind it.
void proven(mqtt_link& l) { l.refusal = l.round_refusal = MQTT_REFUSAL_NONE; }

bool send_ping(mqtt_link& l, uint64_t now) {
    const uint8_t ping[2] = {MQTT_PINGREQ, 0};
    if (!mqtt_raw_send(l.conn.socket, ping, sizeof ping, MQTT_SEND_QUIET, now)) return false;
    l.pings++;
    l.last_sent_ms = now;
    if (!l.answer_due_ms) l.answer_due_ms = now + MQTT_PING_ANSWER_MS;
    return true;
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
    l.up_since = l.last_heard_ms = l.last_sent_ms = now;
    l.answer_due_ms = l.echo_due_ms = 0;
    l.heard = l.echo_heard_then = l.echo_seen = 0;
    l.echo_pinged = l.echo_proven = false;
    l.retained_ms = 0;
    l.backoff_ms = 0;
    l.tried = 0;
    // Up is proof enough where no message of its own is looked for.
    if (!l.conn.echo_mark_len) proven(l);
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
            const bool probe = l.will_probe == l.attempt.index;
            const bool will = l.will_topic[0] && !probe;
            const mqtt_attempt_result r = mqtt_attempt_step(l.attempt, will ? l.will_topic : nullptr);
            if (r == MQTT_ATTEMPT_GOING) return;
            if (probe) l.will_probe = -1;
            if (r == MQTT_ATTEMPT_FAILED && will && l.attempt.refusal == MQTT_REFUSAL_FULL) {
                // Closed at a CONNECT with the will: the same broker once more without it.
                l.will_probe = l.attempt.index;
                l.tried &= ~(1u << l.attempt.index);
                netplay_close_socket(&l.attempt.s);
                l.state = MQTT_LINK_WAITING;
                continue;
            }
            if (r == MQTT_ATTEMPT_ACCEPTED && probe) {
                // Taken without the will it closed at: it refuses the retained will.
                note_refusal(l, l.attempt.index, MQTT_REFUSAL_NO_RETAIN, " (a retained last will in its CONNECT)");
                netplay_close_socket(&l.attempt.s);
                l.state = MQTT_LINK_WAITING;
                continue;
            }
            if (r == MQTT_ATTEMPT_FAILED) {
                if (l.attempt.refusal) {
                    char code[24] = "";
                    if (l.attempt.got == 4) std::snprintf(code, sizeof code, " (CONNACK %u)", l.attempt.ack[3]);
                    note_refusal(l, l.attempt.index, l.attempt.refusal, code);
                }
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
        if (l.conn.refused & wanted) note_refusal(l, l.broker, MQTT_REFUSAL_MESSAGES, " (a subscription refused)");
        else if (going && now < l.attempt.until) return;
        netplay_close_socket(&l.conn.socket);
        l.state = MQTT_LINK_WAITING;
    }
}

// The link's connection, up, ended: closed and down since `since` (when the link was last
// known to work), to be made again after a wait drawn below the loss's ceiling.
void link_down(mqtt_link& l, uint64_t now, uint64_t since) {
    l.short_lives = now - l.up_since >= MQTT_LASTING_MS ? 0 : l.short_lives + 1;
    netplay_close_socket(&l.conn.socket);
    mqtt_connection_start(l.conn, PLATFORM_SOCKET_INVALID);
    l.state = MQTT_LINK_WAITING;
    l.losses++;
    l.down_since = since;
    l.backoff_ms = loss_ceiling(l);
    l.retry_at = now + drawn(l.backoff_ms);
}

// A broker that refused what the link needs: the next broker is tried first, as for a dead one.
void link_refused(mqtt_link& l, mqtt_refusal r, uint64_t since) {
    const int broker = l.broker;
    link_down(l, netplay_now_ms(), since);
    l.tried = broker >= 0 ? 1u << broker : 0;
    l.retain_drops = 0;
    note_refusal(l, broker, r, "");
}

void link_lost(mqtt_link& l, const char* why, uint64_t since) {
    const uint64_t now = netplay_now_ms();
    // Ended at once after a retained message, again: the broker keeps none.
    if (l.retained_ms) l.retain_drops = now - l.retained_ms < MQTT_RETAIN_DROP_MS ? l.retain_drops + 1 : 0;
    if (l.retain_drops >= MQTT_RETAIN_DROPS) return link_refused(l, MQTT_REFUSAL_NO_RETAIN, since);
    link_down(l, now, since);
    l.tried = 0;
    if (!link_line_due()) return;
    std::fprintf(stderr, "rollback: the broker connection %s (broker %d); making it again", why, l.broker + 1);
    if (l.backoff_ms > MQTT_RETRY_MAX_MS)
        std::fprintf(stderr, " within %llu s (its connections keep ending soon after they are made)",
                     (unsigned long long)(l.backoff_ms / 1000));
    std::fprintf(stderr, "\n");
}

// Its own message came back on the connection: proven, and a topic read only for it left.
void echo_came(mqtt_link& l) {
    l.echo_seen = l.conn.echoes;
    l.echo_due_ms = 0;
    if (l.echo_proven) return;
    l.echo_proven = true;
    proven(l);
    if (!l.echo_once) return;
    for (uint32_t k = 0; k < l.topic_count; k++)
        if (std::strcmp(l.topics[k], l.conn.echo_topic) == 0 &&
            mqtt_unsubscribe_topic(l.conn.socket, topic_id(k), l.topics[k], MQTT_SEND_QUIET, netplay_now_ms()))
            l.last_sent_ms = netplay_now_ms();
}
} // namespace

// ---------------------------------------------------------------------------
const char* mqtt_refusal_why(mqtt_refusal r) { return REFUSALS[r <= MQTT_REFUSAL_OTHER ? r : MQTT_REFUSAL_OTHER].why; }
const char* mqtt_refusal_line(mqtt_refusal r) { return REFUSALS[r <= MQTT_REFUSAL_OTHER ? r : MQTT_REFUSAL_OTHER].line; }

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

void mqtt_link_quiet_ping(mqtt_link& l, bool on) { l.quiet_ping = on; }

void mqtt_link_will(mqtt_link& l, const char* topic) {
    std::snprintf(l.will_topic, sizeof l.will_topic, "%s", topic ? topic : "");
}

void mqtt_link_echo(mqtt_link& l, const char* topic, const void* mark, size_t length, size_t at, bool once) {
    mqtt_connection& c = l.conn;
    std::snprintf(c.echo_topic, sizeof c.echo_topic, "%s", topic ? topic : "");
    c.echo_mark_len = topic && mark && length <= MQTT_ECHO_MARK_MAX ? length : 0;
    if (c.echo_mark_len) std::memcpy(c.echo_mark, mark, c.echo_mark_len);
    c.echo_at = at;
    l.echo_once = once;
    l.echo_due_ms = 0;
}

int mqtt_link_pump(mqtt_link& l) {
    if (l.state == MQTT_LINK_OFF) return 0;
    const uint64_t now = netplay_now_ms();
    if (l.state != MQTT_LINK_UP) {
        link_make(l, now);
        return l.state == MQTT_LINK_UP;
    }
    // What the broker sent is read before any answer's time is judged: an answer that came
    // while the owner was busy elsewhere (no pump for longer than its time) is still one.
    size_t got;
    long last;
    const bool going = mqtt_connection_read(l.conn, &got, &last) != 0;
    if (got) {
        // Anything the broker sent answers what was asked: it is there.
        l.last_heard_ms = now;
        l.heard++;
        l.answer_due_ms = 0;
    }
    if (l.conn.echoes != l.echo_seen) echo_came(l);
    if (!going) {
        link_lost(l, l.conn.skip == MQTT_SKIP_REST ? "broke the protocol" : last == 0 ? "ended" : "failed", now);
        return 0;
    }
    // An answer that did not come: nothing at all heard since it was asked for.
    if (l.answer_due_ms && now >= l.answer_due_ms) {
        link_lost(l, "did not answer", l.last_heard_ms);
        return 0;
    }
    // Its own message not back: a broker that answers otherwise does not pass it; one that
    // has said nothing since is asked whether it is there at all.
    if (l.echo_due_ms && now >= l.echo_due_ms) {
        if (l.heard != l.echo_heard_then) {
            link_refused(l, MQTT_REFUSAL_MESSAGES, now);
            return 0;
        }
        if (l.echo_pinged) {
            link_lost(l, "did not answer", l.last_heard_ms);
            return 0;
        }
        l.echo_pinged = true;
        l.echo_due_ms = now + MQTT_PING_ANSWER_MS;
        if (!send_ping(l, now)) {
            link_lost(l, "failed", now);
            return 0;
        }
    }
    // A PINGREQ only where the keep-alive needs one: a quiet relay stream, or a connection
    // that has sent nothing for most of the keep-alive.
    if (!l.answer_due_ms && ((l.quiet_ping && now - l.last_heard_ms >= MQTT_QUIET_PING_MS) ||
                             now - l.last_sent_ms >= MQTT_KEEP_ALIVE_PING_MS)) {
        if (!send_ping(l, now)) {
            link_lost(l, "failed", now);
            return 0;
        }
    }
    return 1;
}

bool mqtt_link_up(const mqtt_link& l) { return l.state == MQTT_LINK_UP; }

platform_socket mqtt_link_socket(const mqtt_link& l) {
    return l.state == MQTT_LINK_UP ? l.conn.socket : PLATFORM_SOCKET_INVALID;
}

int mqtt_link_publish(mqtt_link& l, const char* topic, const void* payload, size_t length, uint32_t flags,
                      mqtt_send_mode mode, uint64_t deadline) {
    if (!mqtt_link_up(l)) return 0;
    uint16_t id = 0;
    if (flags & MQTT_PUBLISH_ACKED) {
        id = l.next_acked_id;
        l.next_acked_id = id >= MQTT_ACKED_ID_LAST ? MQTT_ACKED_ID_FIRST : (uint16_t)(id + 1);
    }
    if (!mqtt_publish_qos(l.conn.socket, topic, payload, length, (flags & MQTT_PUBLISH_RETAIN) ? 1 : 0, id, mode,
                             deadline)) {
        if (mode == MQTT_SEND_WAIT && !net.failed) mqtt_link_drop(l, "failed while sending");
        return 0;
    }
    const uint64_t now = netplay_now_ms();
    l.last_sent_ms = now;
    if (flags & MQTT_PUBLISH_RETAIN) l.retained_ms = now;
    if (id && !l.answer_due_ms) l.answer_due_ms = now + MQTT_PING_ANSWER_MS;
    if ((flags & MQTT_PUBLISH_ECHOED) && l.conn.echo_mark_len && !(l.echo_once && l.echo_proven) && !l.echo_due_ms) {
        l.echo_due_ms = now + MQTT_PING_ANSWER_MS;
        l.echo_heard_then = l.heard;
        l.echo_pinged = false;
    }
    return 1;
}

int mqtt_link_subscribe(mqtt_link& l, uint16_t packet_id, const char* topic, mqtt_send_mode mode, uint64_t deadline) {
    if (!mqtt_link_up(l)) return 0;
    if (!mqtt_subscribe_topic(l.conn.socket, packet_id, topic, mode, deadline)) {
        if (mode == MQTT_SEND_WAIT && !net.failed) mqtt_link_drop(l, "failed while sending");
        return 0;
    }
    const uint64_t now = netplay_now_ms();
    l.last_sent_ms = now;
    if (!l.answer_due_ms) l.answer_due_ms = now + MQTT_PING_ANSWER_MS; // its SUBACK
    return 1;
}

void mqtt_link_take_back(mqtt_link& l, const char* topic) {
    if (topic[0])
        mqtt_link_publish(l, topic, nullptr, 0, MQTT_PUBLISH_RETAIN, MQTT_SEND_QUIET, netplay_now_ms() + MQTT_CLEAR_CLOSE_MS);
}

void mqtt_link_drop(mqtt_link& l, const char* why) {
    if (l.state == MQTT_LINK_UP) link_lost(l, why, netplay_now_ms());
}

uint64_t mqtt_link_down_ms(const mqtt_link& l) {
    if (l.state == MQTT_LINK_OFF || l.state == MQTT_LINK_UP) return 0;
    const uint64_t now = netplay_now_ms();
    return now > l.down_since ? now - l.down_since : 0;
}

mqtt_refusal mqtt_link_refusal(const mqtt_link& l) { return l.refusal; }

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
