// A small MQTT 3.1.1 client for the relay rooms: the packets it builds, the connection to one
// of the configured brokers over plain TCP, sending on a broker socket (QoS 0, optionally
// retained), and the receive parser that turns the PUBLISH packets of the session's topic
// into the relay queue, which the relay transport reads like a TCP stream. A connection's
// receive state (its buffer, the packet being skipped, its SUBACKs) is an mqtt_connection;
// the connections the online layer keeps are broker links (mqtt_link.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/sockets.h"

constexpr uint16_t MQTT_KEEP_ALIVE_S = 60;
constexpr size_t MQTT_TOPIC_MAX = 120; // longer topics are never sent
constexpr uint64_t MQTT_CONNECT_WAIT_MS = 1800;      // TCP connect to one broker
constexpr uint64_t MQTT_CONNECT_WAIT_RACE_MS = 3000; // the same in the race session
constexpr uint64_t MQTT_CONNACK_WAIT_MS = 2500;      // CONNECT sent, CONNACK read
constexpr int MQTT_WAIT_STEP_MS = 15;
constexpr uint64_t MQTT_CLEAR_CLOSE_MS = 250; // taking the retained handshake back at close
constexpr size_t MQTT_CLIENT_ID_LEN = 16;
constexpr size_t MQTT_LENGTH_MAX = 268435455; // the largest remaining length MQTT can encode
constexpr size_t MQTT_RX_SIZE = 16384;        // a connection's receive buffer
// A packet too large for the receive buffer is read and dropped at the socket's pace, for
// this long per read of the connection at most (the rest in the next).
constexpr uint32_t MQTT_SKIP_BUDGET_US = 3000;
// The remaining bytes to skip after a malformed packet: the rest of the connection.
constexpr uint64_t MQTT_SKIP_REST = UINT64_MAX;

// The packet identifiers of SUBSCRIBEs: a link's own subscriptions take one each from
// MQTT_LINK_ID_FIRST on (mqtt_link.h), the rooms a quick matcher holds the range
// MQTT_HELD_ID_FIRST..MQTT_HELD_ID_LAST. A SUBACK's grant or refusal is noted for the
// identifiers below MQTT_NOTED_IDS.
constexpr uint16_t MQTT_LINK_ID_FIRST = 1;
constexpr uint16_t MQTT_HELD_ID_FIRST = 10;
constexpr uint16_t MQTT_HELD_ID_LAST = 0xFFFF;
constexpr uint16_t MQTT_NOTED_IDS = 64;

// How a send treats a connection that cannot take the bytes at once. MQTT_SEND_WAIT waits for
// it until the deadline, and a time-out, a cancelling player or a failed wait is recorded as
// the session's failure; MQTT_SEND_QUIET is for a message whose loss must not end the session
// (an announcement, an offer, taking a retained message back): it is sent only if the
// connection takes it at once, and nothing is recorded.
enum mqtt_send_mode : uint8_t { MQTT_SEND_WAIT, MQTT_SEND_QUIET };

extern const char* const MQTT_TOPIC_MATCHMAKING_ROOM; // room announcements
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

// One broker's connection being made, a step at a time: the TCP connect, then the CONNECT and
// its CONNACK.
struct mqtt_attempt {
    platform_socket s = PLATFORM_SOCKET_INVALID;
    int index = -1;       // the broker's
    bool connack = false; // CONNECT sent: its CONNACK awaited
    uint64_t until = 0;   // the deadline of the step under way
    uint8_t ack[4] = {};
    size_t got = 0;
};
enum mqtt_attempt_result { MQTT_ATTEMPT_GOING, MQTT_ATTEMPT_ACCEPTED, MQTT_ATTEMPT_FAILED };
// The attempt on broker index begun (its connect under way): false when the broker cannot be
// tried (no host set, no address, no socket). cached: the broker's address as looked up before
// (a link made again does not wait for a resolver, which a changed network can hold for
// seconds).
bool mqtt_attempt_start(mqtt_attempt& a, int index, bool cached);
// One step without waiting. ACCEPTED: a.s is a connection whose CONNECT was accepted (the
// broker is remembered in active_mqtt_broker); FAILED: its socket is still to be closed.
mqtt_attempt_result mqtt_attempt_step(mqtt_attempt& a);

// A connected, non-blocking broker socket whose CONNECT was accepted, or the invalid socket
// when no broker answered (or the status callback cancelled: then the error is recorded).
// Waits between the attempt's steps.
platform_socket mqtt_connect_broker_idx(void);

// Sends every byte (the mode says how a connection that cannot take them at once is met).
// 1 sent; 0 when the connection refused them, or (MQTT_SEND_WAIT) with the error recorded when
// the time ran out, the player cancelled or the wait failed.
int mqtt_raw_send(platform_socket s, const void* bytes, size_t length, mqtt_send_mode mode, uint64_t deadline);
// SUBSCRIBE at QoS 0. 1 sent, 0 not (nothing is sent for a topic above 120 characters).
int mqtt_subscribe_topic(platform_socket s, uint16_t packet_id, const char* topic, mqtt_send_mode mode,
                         uint64_t deadline);
// PUBLISH at QoS 0; an empty retained payload removes the topic's retained message. 1 sent.
int mqtt_publish_topic(platform_socket s, const char* topic, const void* payload, size_t length, int retain,
                       mqtt_send_mode mode, uint64_t deadline);

// A broker connection's receive state: its socket, the bytes read and not parsed yet, the
// bytes of a packet too large for the buffer still to drop as they arrive (MQTT_SKIP_REST
// after a malformed packet: the rest of the connection), and its SUBACKs (counted, and by
// packet identifier below MQTT_NOTED_IDS granted or refused, a bit each).
struct mqtt_connection {
    platform_socket socket = PLATFORM_SOCKET_INVALID;
    uint8_t rx[MQTT_RX_SIZE];
    size_t rx_len = 0;
    uint64_t skip = 0;
    uint32_t subacks = 0;
    uint64_t granted = 0, refused = 0;
};
// A fresh connection's state on socket s: nothing read yet, nothing granted. (A new
// connection starts a new byte stream: bytes left from an earlier one would be parsed as the
// start of its first packet.)
void mqtt_connection_start(mqtt_connection& c, platform_socket s);
// Reads what the connection has into its buffer and parses it: one buffer's worth of packets,
// and as much of a packet too large for the buffer as comes within MQTT_SKIP_BUDGET_US
// (counted out a buffer at a time, it would cost a pass per 16 KiB). 1 when the connection
// goes on, 0 when it ended, failed or broke the protocol; *got: the bytes read, *last: the
// last read's result (either may be null).
int mqtt_connection_read(mqtt_connection& c, size_t* got = nullptr, long* last = nullptr);

// The receive parser: n new bytes were placed after the held ones in c.rx (at most the free
// space). Whole packets are taken from the front: PUBLISH on the session's topic adds its
// payload to the relay queue (dropped whole when it does not fit, or, on a relay room's
// topic, when it is neither one handshake nor one sealed packet of its kind's size, logged
// once a session); while offer_watch is set, a PUBLISH on a matchmaking topic whose whole
// payload is a room offer that may be joined adds it to net.offers; SUBACKs are counted and
// their packet identifiers noted (granted or refused); everything else is skipped. A packet
// too large for the buffer is dropped as its bytes arrive; after a malformed one the rest of
// the connection is (c.skip is MQTT_SKIP_REST).
void mqtt_rx_take(mqtt_connection& c, size_t n);
