// A broker link: the online layer's connection to a broker (a lobby host's announcement, a
// quick matcher's search, a relay room's stream), which owns its whole connection (socket,
// receive buffer, SUBACKs) and is made again whenever it ends outside mqtt_link_close (the
// broker restarted, the network changed, another client took its client id, a malformed
// packet, a keep-alive unanswered), each time with a new client id and its subscriptions
// renewed. It is up only once every subscription's SUBACK granted it; while it is down there
// is no connection, and whatever is published meanwhile is dropped. Nothing here waits: each
// pump takes one step.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/mqtt.h"

constexpr uint64_t MQTT_PING_INTERVAL_MS = 15000;
// The keep-alive's deadline: a connection that has heard nothing from its broker for
// MQTT_QUIET_PING_MS sends a PINGREQ (so a silent one is found in seconds, not at the next
// 15 s ping), and one whose PINGREQ is not answered within MQTT_PING_ANSWER_MS (by its
// PINGRESP or anything else the broker sends) has lost its broker.
constexpr uint64_t MQTT_QUIET_PING_MS = 2000;
constexpr uint64_t MQTT_PING_ANSWER_MS = 4000;
constexpr uint64_t MQTT_SUBACK_WAIT_MS = 2500; // SUBSCRIBEs sent, every SUBACK read
// A broker link that ended is made again after MQTT_RETRY_FIRST_MS, then after twice as long
// each time no broker answered, up to MQTT_RETRY_MAX_MS (and a fifth more at most, at
// random, so clients that lost one broker together do not come back together).
constexpr uint64_t MQTT_RETRY_FIRST_MS = 500;
constexpr uint64_t MQTT_RETRY_MAX_MS = 3000;
// A link down this long: the player is told that no broker can be reached, and a relayed
// session, whose peer is only reached through its broker, ends.
constexpr uint64_t MQTT_UNREACHABLE_MS = 10000;
constexpr uint32_t MQTT_LINK_TOPICS = 3; // the subscriptions a link renews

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
    int broker = -1;     // the broker of the connection
    uint32_t tried = 0;  // the brokers tried since the last backing off (a bit each)
    mqtt_attempt attempt; // the connection being made
    uint64_t retry_at = 0, backoff_ms = 0;
    uint64_t down_since = 0; // since when it is down (the last byte heard, or its begin)
    uint64_t last_ping_ms = 0, ping_sent_ms = 0, last_heard_ms = 0; // ping_sent_ms 0: none unanswered
    uint32_t made = 0;   // connections made (up)
    uint32_t losses = 0; // connections that ended after they were up
};
// Begins the link with up to MQTT_LINK_TOPICS subscriptions; its first connection is tried at
// the next pump.
void mqtt_link_begin(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker);
// Begins it with a connection already made (mqtt_connect_broker_idx's): its subscriptions go
// out now, and it is up once their SUBACKs came.
void mqtt_link_adopt(mqtt_link& l, platform_socket connected, const char* const* topics, uint32_t count,
                     bool any_broker);
// One step of the link: up, its keep-alive and what the broker sent (mqtt_connection_read); a
// connection that ends is closed and the link goes down; down, the next step of making it
// again. 1 when it is up after the step.
int mqtt_link_pump(mqtt_link& l);
// Whether the link is up, and its connection's socket then (the invalid socket while down).
bool mqtt_link_up(const mqtt_link& l);
platform_socket mqtt_link_socket(const mqtt_link& l);
// A PUBLISH on the link's connection, sent as the mode says (mqtt.h). 0 when the link is down
// (nothing sent: what is published meanwhile is dropped) or the send failed; with
// MQTT_SEND_WAIT a connection that refused the bytes is made again.
int mqtt_link_publish(mqtt_link& l, const char* topic, const void* payload, size_t length, int retain,
                      mqtt_send_mode mode, uint64_t deadline);
// The connection, which is up, ended (a publish on it failed): closed, and made again.
void mqtt_link_drop(mqtt_link& l, const char* why);
// Milliseconds the link has been down; 0 while it is up (or off).
uint64_t mqtt_link_down_ms(const mqtt_link& l);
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

// Keeps the session stream's broker link (net.link) alive and reads what it has sent into the
// relay queue; a link down for MQTT_UNREACHABLE_MS is closed and the stream ends (stream_eof).
void mqtt_pump_rx(void);
