// A small MQTT 3.1.1 client for the relay rooms: it connects to one of the configured
// brokers over plain TCP, subscribes, publishes at QoS 0 (optionally retained), keeps the
// connection alive and turns the PUBLISH packets of the session's topic into the relay
// queue, which the relay transport reads like a TCP stream. Receiving works on the
// session record's buffers (mqtt_rx, relay_queue); sending works on any broker socket.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/sockets.h"

constexpr uint16_t MQTT_KEEP_ALIVE_S = 60;
constexpr uint64_t MQTT_PING_INTERVAL_MS = 15000;
// The keep-alive's deadline: a connection that has heard nothing from its broker for
// MQTT_QUIET_PING_MS sends a PINGREQ (so a silent one is found in seconds, not at the next
// 15 s ping), and one whose PINGREQ is not answered within MQTT_PING_ANSWER_MS (by its
// PINGRESP or anything else the broker sends) has lost its broker.
constexpr uint64_t MQTT_QUIET_PING_MS = 2000;
constexpr uint64_t MQTT_PING_ANSWER_MS = 4000;
constexpr size_t MQTT_TOPIC_MAX = 120; // longer topics are never sent
constexpr uint64_t MQTT_CONNECT_WAIT_MS = 1800;      // TCP connect to one broker
constexpr uint64_t MQTT_CONNECT_WAIT_RACE_MS = 3000; // the same in the race session
constexpr uint64_t MQTT_CONNACK_WAIT_MS = 2500;      // CONNECT sent, CONNACK read
constexpr uint64_t MQTT_SUBACK_WAIT_MS = 2500;       // SUBSCRIBEs sent, every SUBACK read
constexpr int MQTT_WAIT_STEP_MS = 15;
constexpr uint64_t MQTT_CLEAR_CLOSE_MS = 250; // taking the retained handshake back at close
constexpr size_t MQTT_CLIENT_ID_LEN = 16;
constexpr size_t MQTT_LENGTH_MAX = 268435455; // the largest remaining length MQTT can encode
// A broker link that ended is made again after MQTT_RETRY_FIRST_MS, then after twice as long
// each time no broker answered, up to MQTT_RETRY_MAX_MS (and a fifth more at most, at
// random, so clients that lost one broker together do not come back together).
constexpr uint64_t MQTT_RETRY_FIRST_MS = 500;
constexpr uint64_t MQTT_RETRY_MAX_MS = 3000;
// A link down this long: the player is told that no broker can be reached, and a relayed
// session, whose peer is only reached through its broker, ends.
constexpr uint64_t MQTT_UNREACHABLE_MS = 10000;
// A packet too large for the receive buffer is read and dropped at the socket's pace, for
// this long per read of the connection at most (the rest in the next).
constexpr uint32_t MQTT_SKIP_BUDGET_US = 3000;
// The remaining bytes to skip after a malformed packet: the rest of the connection.
constexpr uint64_t MQTT_SKIP_REST = UINT64_MAX;
constexpr uint32_t MQTT_LINK_TOPICS = 3; // the subscriptions a link renews

extern const char* const MQTT_TOPIC_MATCHMAKING_ROOM; // retained room announcements
extern const char* const MQTT_TOPIC_QUICKMATCH;       // quick-match offers
extern const char* const MQTT_DIR_HOST_TO_JOINER;     // "h2c"
extern const char* const MQTT_DIR_JOINER_TO_HOST;     // "c2h"

// The broker that last accepted a connection, -1 before any; kept for the whole process so
// the race session returns to the lobby's broker.
extern int active_mqtt_broker;

// "skdr" and 12 hexadecimal digits: bits 16..47 of r, then bits 0..15.
void mqtt_client_id(uint64_t r, char out[MQTT_CLIENT_ID_LEN + 1]);
// The topic of a relay room in one direction. 0 when it does not fit.
int mqtt_relay_topic(char* out, size_t size, const char* session_id, uint32_t port,
                     const char* direction);

// Packet builders; each returns the packet's length, or 0 when it does not fit in cap (or
// the topic is longer than MQTT_TOPIC_MAX).
size_t mqtt_encode_length(uint8_t out[4], size_t value); // 1..4 bytes; 0 above the limit
size_t mqtt_encode_connect(uint8_t* out, size_t cap, const char* client_id);
size_t mqtt_encode_subscribe(uint8_t* out, size_t cap, uint16_t packet_id, const char* topic);
// The PUBLISH up to its payload (fixed header, remaining length, topic).
size_t mqtt_encode_publish_head(uint8_t* out, size_t cap, const char* topic, size_t payload_length,
                                int retain);

// A connected, non-blocking broker socket whose CONNECT was accepted, or the invalid socket
// when no broker answered (or the status callback cancelled: then the error is recorded).
// The receive buffer starts empty for the new connection.
platform_socket mqtt_connect_broker_idx(void);
// SUBSCRIBE at QoS 0. 1 sent, 0 not (nothing is sent for a topic above 120 characters).
int mqtt_subscribe_topic(platform_socket s, uint16_t packet_id, const char* topic, uint64_t deadline);
// PUBLISH at QoS 0; an empty retained payload removes the topic's retained message. 1 sent.
int mqtt_publish_topic(platform_socket s, const char* topic, const void* payload, size_t length,
                       int retain, uint64_t deadline);
// The same for a message whose loss must not end the session (a room announcement, an
// offer, taking a retained message back): nothing is recorded, and a connection that cannot
// take it at once is not waited for. 1 sent, 0 not.
int mqtt_publish_quiet(platform_socket s, const char* topic, const void* payload, size_t length, int retain,
                       uint64_t deadline);
// Sends every byte before the deadline. 1 sent; 0 when the connection refused them, or with
// the error recorded when the time ran out, the player cancelled or the wait failed.
int mqtt_raw_send(platform_socket s, const void* bytes, size_t length, uint64_t deadline);
// Reads what the broker connection has into mqtt_rx and parses it: one buffer's worth of
// packets, and as much of a packet too large for the buffer as comes within
// MQTT_SKIP_BUDGET_US. 1 when the connection goes on, 0 when it ended, failed or broke the
// protocol.
int mqtt_pump_socket(platform_socket s);
// Keeps the session stream's broker link (net.link) alive and reads what it has sent into the
// relay queue; a link down for MQTT_UNREACHABLE_MS is closed and the stream ends (stream_eof).
void mqtt_pump_rx(void);

// A broker link: a connection to a broker that is made again whenever it ends outside
// mqtt_link_close (the broker restarted, the network changed, another client took its
// client id, a malformed packet, a keep-alive unanswered), each time with a new client id and
// its subscriptions renewed. It is up only once every subscription's SUBACK came; its owner
// keeps the connection in *socket, which is the invalid socket while the link is down, so
// whatever is published meanwhile is dropped. Nothing here waits: each pump takes one step.
enum mqtt_link_state : uint8_t {
    MQTT_LINK_OFF,         // not begun, or closed
    MQTT_LINK_WAITING,     // down: the next broker is tried at retry_at
    MQTT_LINK_CONNECTING,  // a broker's connection being made (its TCP connect, its CONNACK)
    MQTT_LINK_SUBSCRIBING, // SUBSCRIBEs sent, their SUBACKs awaited
    MQTT_LINK_UP,
};
// One broker's connection being made: the TCP connect, then the CONNECT and its CONNACK.
struct mqtt_attempt {
    platform_socket s = PLATFORM_SOCKET_INVALID;
    int index = -1;       // the broker's
    bool connack = false; // CONNECT sent: its CONNACK awaited
    uint64_t until = 0;   // the deadline of the step under way
    uint8_t ack[4] = {};
    size_t got = 0;
};
struct mqtt_link {
    platform_socket* socket = nullptr; // the owner's: the connection while the link is up
    mqtt_link_state state = MQTT_LINK_OFF;
    // any_broker: made again on whichever broker answers, the one remembered first (a room
    // announced, a search); else only on the broker it is on (a relay room, whose peer is
    // there).
    bool any_broker = false;
    char topics[MQTT_LINK_TOPICS][MQTT_TOPIC_MAX + 1] = {};
    uint32_t topic_count = 0;
    int broker = -1;     // the broker of the connection
    uint32_t tried = 0;  // the brokers tried since the last backing off (a bit each)
    mqtt_attempt attempt; // the connection being made (also while it subscribes)
    uint64_t retry_at = 0, backoff_ms = 0;
    uint64_t down_since = 0; // since when it is down (the last byte heard, or its begin)
    uint64_t last_ping_ms = 0, ping_sent_ms = 0, last_heard_ms = 0; // ping_sent_ms 0: none unanswered
    uint32_t made = 0;   // connections made (up)
    uint32_t losses = 0; // connections that ended after they were up
};
// Begins the link on *socket (made invalid) with up to MQTT_LINK_TOPICS subscriptions; its
// first connection is tried at the next pump.
void mqtt_link_begin(mqtt_link& l, platform_socket* socket, const char* const* topics, uint32_t count,
                     bool any_broker);
// Begins it with a connection already made (mqtt_connect_broker_idx's): its subscriptions go
// out now, and it is up once their SUBACKs came.
void mqtt_link_adopt(mqtt_link& l, platform_socket* socket, platform_socket connected, const char* const* topics,
                     uint32_t count, bool any_broker);
// One step of the link: up, its keep-alive and what the broker sent (mqtt_pump_socket); a
// connection that ends is closed and the link goes down; down, the next step of making it
// again. 1 when it is up after the step.
int mqtt_link_pump(mqtt_link& l);
// The connection, which is up, ended (a publish on it failed): closed, and made again.
void mqtt_link_drop(mqtt_link& l, const char* why);
// Milliseconds the link has been down; 0 while it is up (or off).
uint64_t mqtt_link_down_ms(const mqtt_link& l);
// The subscriptions renewed from the next connection on (those of the live one stay).
void mqtt_link_topics(mqtt_link& l, const char* const* topics, uint32_t count, bool any_broker);
// The link with its connection handed to another owner's socket (a search's link becomes the
// session stream's); from is left off.
void mqtt_link_move(mqtt_link& to, mqtt_link& from, platform_socket* socket);
// Closed for good: its connection (up or being made) closed, nothing made again.
void mqtt_link_close(mqtt_link& l);
// Waits up to ms for the link's connection (up or being made) to have something to read, or
// to connect; sleeps when it has none.
void mqtt_link_wait(const mqtt_link& l, int ms);

// The receive parser: n new bytes were placed after the held ones in mqtt_rx (at most the
// free space). Whole packets are taken from the front: PUBLISH on the session's topic adds
// its payload to the relay queue (dropped whole when it does not fit, or, on a relay room's
// topic, when it is neither one handshake nor one sealed packet of its kind's size, logged
// once a session); while offer_watch is set, a PUBLISH on a matchmaking topic whose whole
// payload is a room offer that may be joined adds it to net.offers; SUBACKs are counted and
// their packet identifiers noted (granted or refused); everything else is skipped. A packet
// too large for the buffer is dropped as its bytes arrive; after a malformed one the rest of
// the connection is (mqtt_skip is MQTT_SKIP_REST).
void mqtt_rx_take(size_t n);
