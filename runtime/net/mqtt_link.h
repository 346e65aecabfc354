// A broker link: the online layer's connection to a broker (a lobby host's announcement, a
// quick matcher's search, a relay room's stream), which owns its whole connection (socket,
// receive buffer, SUBACKs) and is made again whenever it ends outside mqtt_link_close (the
// broker restarted, the network changed, another client took its client id, a malformed
// packet, an answer that did not come), each time with a new client id and its subscriptions
// renewed. It is up only once every subscription's SUBACK granted it; while it is down there
// is no connection, and whatever is published meanwhile is dropped. Nothing here waits: each
// pump takes one step.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/mqtt.h"

// The keep-alive. A broker is found gone by the answers the link waits for anyway: a PUBACK
// of an acknowledged publish, its own message back on a topic it reads, a SUBACK; one that
// does not come within MQTT_PING_ANSWER_MS (nothing at all heard meanwhile) ends the
// connection. A PINGREQ goes out only where nothing else would be answered: on a relay
// stream that has heard nothing for MQTT_QUIET_PING_MS (its peer's packets are its answers),
// and on any connection that has sent nothing for MQTT_KEEP_ALIVE_PING_MS (the protocol's
// keep-alive, MQTT_KEEP_ALIVE_S).
constexpr uint64_t MQTT_QUIET_PING_MS = 2000;
constexpr uint64_t MQTT_PING_ANSWER_MS = 4000;
constexpr uint64_t MQTT_KEEP_ALIVE_PING_MS = MQTT_KEEP_ALIVE_S * 1000ull * 3 / 4;
constexpr uint64_t MQTT_SUBACK_WAIT_MS = 2500; // SUBSCRIBEs sent, every SUBACK read
// A link that ended is made again after a wait drawn at random from 0 to its ceiling (so
// clients that lost one broker together come back spread over it): MQTT_RETRY_FIRST_MS after
// a loss, twice as long each time no broker answered, up to MQTT_RETRY_MAX_MS. Connections
// that keep ending before they lasted MQTT_LASTING_MS (another client taking each new client
// id, a broker that drops them) double the ceiling each time from the second on, up to
// MQTT_RETRY_LONG_MS; one that lasts brings it back.
constexpr uint64_t MQTT_RETRY_FIRST_MS = 500;
constexpr uint64_t MQTT_RETRY_MAX_MS = 3000;
constexpr uint64_t MQTT_RETRY_LONG_MS = 32000;
constexpr uint64_t MQTT_LASTING_MS = 15000;
// A connection that ends this soon after a retained message it sent was ended for it, if that
// happens twice running: a broker that keeps no retained messages (mosquitto's
// retain_available false) ends every connection that sends one.
constexpr uint64_t MQTT_RETAIN_DROP_MS = 1000;
constexpr uint32_t MQTT_RETAIN_DROPS = 2;
// A link down this long: the player is told that no broker can be reached, and a relayed
// session, whose peer is only reached through its broker, ends.
constexpr uint64_t MQTT_UNREACHABLE_MS = 10000;
constexpr uint32_t MQTT_LINK_TOPICS = 3; // the subscriptions a link renews

// A publish's flags: retained; acknowledged (QoS 1: the broker's PUBACK is awaited as an
// answer); echoed (the link's own message, looked for back on a topic it reads, mqtt_link_echo).
constexpr uint32_t MQTT_PUBLISH_RETAIN = 1, MQTT_PUBLISH_ACKED = 2, MQTT_PUBLISH_ECHOED = 4;

enum mqtt_link_state : uint8_t {
    MQTT_LINK_OFF,         // not begun, or closed
    MQTT_LINK_WAITING,     // down: the next broker is tried at retry_at
    MQTT_LINK_CONNECTING,  // a broker's connection being made (its TCP connect, its CONNACK)
    MQTT_LINK_SUBSCRIBING, // SUBSCRIBEs sent, their SUBACKs awaited
    MQTT_LINK_UP,
};
struct mqtt_link {
    mqtt_link_state state = MQTT_LINK_OFF;
    // The connection (from its CONNACK on: subscribing, then up) with what it received.
    mqtt_connection conn;
    // any_broker: made again on whichever broker answers, the one remembered first (a room
    // announced, a search); else only on the broker it is on (a relay room, whose peer is
    // there).
    bool any_broker = false;
    char topics[MQTT_LINK_TOPICS][MQTT_TOPIC_MAX + 1] = {};
    uint32_t topic_count = 0;
    // What its owner asks of every connection: a quiet one pinged (quiet_ping), a last will on
    // will_topic (empty: none), an own message looked for (the connection's echo; echo_once:
    // on a topic read only for it, unsubscribed once it came).
    bool quiet_ping = false, echo_once = false;
    char will_topic[MQTT_TOPIC_MAX + 1] = {};
    int broker = -1;     // the broker of the connection
    // A broker that closed a CONNECT carrying the last will before its CONNACK: tried once more
    // without the will, which tells a full broker (that one closed too) from one that keeps no
    // retained messages (mosquitto's retain_available false closes a CONNECT with a retained
    // will, and takes one without).
    int will_probe = -1;
    uint32_t tried = 0;  // the brokers tried since the last backing off (a bit each)
    mqtt_attempt attempt; // the connection being made
    uint64_t retry_at = 0, backoff_ms = 0;
    uint32_t short_lives = 0; // connections in a row that ended before they lasted
    uint64_t up_since = 0, down_since = 0; // since when it is up; down (the last byte heard, or its begin)
    // The connection's keep-alive: when it last heard its broker (and how many reads brought
    // bytes), last sent, the answer awaited (0: none), and its own message looked for (due
    // 0: none; heard_then: the reads with bytes when it went out; pinged: the broker asked
    // whether it is there at all; proven: one came back on this connection).
    uint64_t last_heard_ms = 0, last_sent_ms = 0, answer_due_ms = 0;
    uint32_t heard = 0;
    uint64_t echo_due_ms = 0;
    uint32_t echo_heard_then = 0, echo_seen = 0;
    bool echo_pinged = false, echo_proven = false;
    uint64_t retained_ms = 0; // its last retained message on this connection (0: none)
    uint32_t retain_drops = 0;
    uint16_t next_acked_id = MQTT_ACKED_ID_FIRST;
    // A broker's refusal in the round under way, and that of the last round no broker answered
    // (until a connection proves itself: up, and its own message back where one is looked for).
    mqtt_refusal round_refusal = MQTT_REFUSAL_NONE, refusal = MQTT_REFUSAL_NONE;
    uint32_t made = 0;   // connections made (up)
    uint32_t losses = 0; // connections that ended after they were up
    uint32_t pings = 0;  // PINGREQs sent
};
// Begins the link with up to MQTT_LINK_TOPICS subscriptions; its first connection is tried at
// the next pump.
void mqtt_link_begin(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker);
// What the owner asks of the link's connections (from the next one on, except the quiet ping):
// a quiet connection pinged; a last will, an empty retained message on topic (its own retained
// message taken back should the program end without its close); its own message looked for,
// a PUBLISH on topic holding mark (length bytes, at most MQTT_ECHO_MARK_MAX) at offset at
// (once: the topic is read only for it and unsubscribed once it came).
void mqtt_link_quiet_ping(mqtt_link& l, bool on);
void mqtt_link_will(mqtt_link& l, const char* topic);
void mqtt_link_echo(mqtt_link& l, const char* topic, const void* mark, size_t length, size_t at, bool once);
// One step of the link: up, its keep-alive and what the broker sent (mqtt_connection_read); a
// connection that ends is closed and the link goes down; down, the next step of making it
// again. 1 when it is up after the step.
int mqtt_link_pump(mqtt_link& l);
// Whether the link is up, and its connection's socket then (the invalid socket while down).
bool mqtt_link_up(const mqtt_link& l);
platform_socket mqtt_link_socket(const mqtt_link& l);
// A PUBLISH (flags MQTT_PUBLISH_...) or a SUBSCRIBE on the link's connection, sent as the mode
// says (mqtt.h). 0 when the link is down (nothing sent: what is published meanwhile is
// dropped) or the send failed; with MQTT_SEND_WAIT a connection that refused the bytes is made
// again. A SUBSCRIBE's SUBACK is an answer the link awaits.
int mqtt_link_publish(mqtt_link& l, const char* topic, const void* payload, size_t length, uint32_t flags,
                      mqtt_send_mode mode, uint64_t deadline);
int mqtt_link_subscribe(mqtt_link& l, uint16_t packet_id, const char* topic, mqtt_send_mode mode, uint64_t deadline);
// What the link keeps retained on topic taken back (an empty retained message), sent only if
// the connection takes it at once; nothing while the link is down or for an empty topic.
void mqtt_link_take_back(mqtt_link& l, const char* topic);
// The connection, which is up, ended (a publish on it failed): closed, and made again.
void mqtt_link_drop(mqtt_link& l, const char* why);
// Milliseconds the link has been down; 0 while it is up (or off).
uint64_t mqtt_link_down_ms(const mqtt_link& l);
// The refusal of the last round in which no broker took the link (MQTT_REFUSAL_NONE when none
// refused it, or a connection proved itself since).
mqtt_refusal mqtt_link_refusal(const mqtt_link& l);
// The subscriptions renewed from the next connection on (those of the live one stay).
void mqtt_link_topics(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker);
// The link handed to another owner (a search's link becomes the session stream's), with its
// connection; from is left off.
void mqtt_link_move(mqtt_link& to, mqtt_link& from);
// Closed for good: its connection (up or being made) closed, nothing made again.
void mqtt_link_close(mqtt_link& l);
// Waits up to ms for the link's connection (up or being made) to have something to read, or
// to connect; sleeps when it has none.
void mqtt_link_wait(const mqtt_link& l, int ms);

// A refusal as the log names it (its cause) and as the lobby tells the player what the
// matchmaking server did ("THE MATCHMAKING SERVER IS FULL").
const char* mqtt_refusal_why(mqtt_refusal r);
const char* mqtt_refusal_line(mqtt_refusal r);

// Keeps the session stream's broker link (net.link) alive and reads what it has sent into the
// relay queue; a link down for MQTT_UNREACHABLE_MS is closed and the stream ends (stream_eof).
void mqtt_pump_rx(void);
