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
constexpr size_t MQTT_TOPIC_MAX = 120; // longer topics are never sent
constexpr uint64_t MQTT_CONNECT_WAIT_MS = 1800;      // TCP connect to one broker
constexpr uint64_t MQTT_CONNECT_WAIT_RACE_MS = 3000; // the same in the race session
constexpr uint64_t MQTT_CONNACK_WAIT_MS = 2500;      // CONNECT sent, CONNACK read
constexpr int MQTT_WAIT_STEP_MS = 15;
constexpr uint64_t MQTT_CLEAR_CLOSE_MS = 250; // taking the retained handshake back at close
constexpr size_t MQTT_CLIENT_ID_LEN = 16;
constexpr size_t MQTT_LENGTH_MAX = 268435455; // the largest remaining length MQTT can encode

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
// Reads the broker until a SUBACK arrives, ms pass, or the connection ends or fails; what
// else arrives is parsed as the pump would.
void mqtt_wait_suback(platform_socket s, uint32_t ms);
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
// Keeps the broker connection alive and reads what it has sent into the relay queue.
void mqtt_pump_rx(void);
// The same on a broker connection that is not the session stream yet (a search's).
void mqtt_pump_socket(platform_socket s);

// The receive parser: n new bytes were placed after the held ones in mqtt_rx (at most the
// free space). Whole packets are taken from the front: PUBLISH on the session's topic adds
// its payload to the relay queue (dropped whole when it does not fit, or, on a relay room's
// topic, when it is neither one handshake nor one sealed packet of its kind's size, logged
// once a session); while offer_watch is set, a PUBLISH on a matchmaking topic whose whole
// payload is a room offer that may be joined adds it to net.offers; SUBACKs are counted;
// everything else is skipped. A packet too large for the buffer is dropped as its bytes
// arrive; a malformed one ends the connection.
void mqtt_rx_take(size_t n);
