// What the session tests share: a STUN server (Debian's stund) on two loopback addresses,
// the online settings pointing at loopback, a UDP forwarder between two peers that a test
// can make drop or hold datagrams, a session side opened through the shell's online glue,
// and an exchange of input packets between two open sides.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/netplay_state.h"
#include "tests/net/sealed_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/server_process.h"
#include "tests/support/tempdir.h"

// stund on 127.0.0.1 and 127.0.0.2 with two UDP ports the system assigned; answers Binding
// requests on the first address's first port. Stopped when the object goes. stund binds its
// ports without SO_REUSEADDR, so they are held on 127.0.0.3 while it runs: no socket on every
// address or on 127.0.0.3 is given them, and once stund has them no other test can.
struct stun_server {
    int port = -1; // the first port, -1 while none runs
    std::string why;
    int start(void);
    void stop(void);
    ~stun_server() { stop(); }

private:
    server_process server;
    held_port held_first, held_other;
    temp_dir dir;
};

// The STUN servers and the address probe for a test: each server "host:port" or "" (left
// out); the probe on loopback. The defaults are back when the object goes.
struct stun_settings {
    explicit stun_settings(const std::string& first = "", const std::string& second = "");
    ~stun_settings();
};

// Two UDP sockets on one loopback address, a and b, that forward between two peers: what
// peer A sends to a goes out of b to peer B, and the other way round. Each side's endpoint is
// learned from the first datagram it sends. pass() decides for every datagram (to_b: it goes
// from A towards B; ms: since the forwarder started) whether it goes on.
struct udp_forwarder {
    platform_endpoint a{}, b{};
    std::function<bool(bool to_b, const uint8_t* bytes, size_t n, uint64_t ms)> pass;
    // Optional: milliseconds a datagram that goes on is held first (datagrams may overtake
    // each other, as on a real path); none held without it.
    std::function<uint64_t(bool to_b, const uint8_t* bytes, size_t n)> delay_ms;
    bool start(const char* address);
    void stop(void);
    ~udp_forwarder() { stop(); }
    int forwarded(bool to_b);
    int dropped(bool to_b);
    // The peers' own endpoints, as learned; false while one is not known yet.
    bool peers(platform_endpoint* a_side, platform_endpoint* b_side);

private:
    void serve(void);
    std::mutex lock;
    platform_endpoint peer_a{}, peer_b{};
    bool know_a = false, know_b = false;
    platform_socket sa = PLATFORM_SOCKET_INVALID, sb = PLATFORM_SOCKET_INVALID;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> sent_to_b{0}, sent_to_a{0}, lost_to_b{0}, lost_to_a{0};
};

// A relay road with a lag: a TCP proxy on loopback between the MQTT clients and the broker
// that holds each whole MQTT packet for delay_ms (in order: a packet never overtakes the one
// before it) and drops the PUBLISH packets whose payload drop() picks (QoS 0 relay messages
// are lost like that on a real broker path). Clients connect to port.
// A relay proxy's delay of 40-60 ms each way, a fixed pseudo-random series from seed (its state
// is the function's own, so it lives as long as the proxy).
std::function<uint64_t(bool to_broker)> lag_40_to_60_ms(uint32_t seed);

struct relay_proxy {
    uint16_t port = 0;
    std::function<uint64_t(bool to_broker)> delay_ms;
    std::function<bool(bool to_broker, const uint8_t* payload, size_t n)> drop;
    bool start(uint16_t broker_port);
    void stop(void);
    ~relay_proxy() { stop(); }
    int dropped(void) { return lost; }

private:
    void serve(void);
    uint16_t broker = 0;
    platform_socket listener = PLATFORM_SOCKET_INVALID;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> lost{0};
};

// A program on a port of 127.0.0.1 (a quick matcher's own port), of this game or not: it takes
// each connection in turn on a thread of its own and gives connection k (0, 1, ...) to
// serve, non-blocking, then keeps it open until the object goes (stop: set when it goes).
struct port_listener {
    uint16_t port = 0;
    std::function<void(int k, platform_socket c, const std::atomic<bool>& stop)> serve;
    bool start(uint16_t wanted = 0); // 0: a port the system gives
    void stop(void);
    int accepted(void) { return taken; }
    ~port_listener() { stop(); }

private:
    platform_socket listener = PLATFORM_SOCKET_INVALID;
    std::vector<platform_socket> held_open;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> taken{0};
};
// What such a program does with a connection: the bytes it reads (up to n, within ms; fewer
// when the stream ends), and a host of this game's side of the handshake with the keys given
// (its handshake at once, its confirmation once the joiner's handshake came; bad_confirm: one
// bit of it off, so it does not open). true when the joiner's confirmation opened.
std::string read_up_to(platform_socket c, size_t n, int ms, const std::atomic<bool>& stop);
bool host_handshake(platform_socket c, sealed_peer* keys, uint64_t fingerprint, const std::atomic<bool>& stop,
                    bool bad_confirm = false);

// The whole PUBLISH packets at the front of bytes a broker (or a client) sent, taken off;
// a part of one stays.
struct mqtt_message {
    std::string topic, payload;
    bool retained;
};
std::vector<mqtt_message> take_publishes(std::string* rx);

// A stranger on the broker: a plain MQTT client of its own that publishes anything on any
// topic and, subscribed to '#', keeps every payload it reads, by topic and in order.
// A whole MQTT publish (QoS 0) of payload on topic, kept by the broker when retain is set.
std::string mqtt_publish_packet(const std::string& topic, const std::string& payload, bool retain);

struct mqtt_stranger {
    std::string all; // every payload byte it read (under lock)
    std::mutex lock;
    bool start(uint16_t broker_port, const char* client_id = "skdrstranger0001");
    void publish(const std::string& topic, const std::string& payload, bool retain = false);
    void publish_raw(const std::string& packet); // any MQTT packet as it is
    std::vector<std::string> payloads(const std::string& topic);
    std::vector<std::string> topic_names(void); // every topic a message came on
    // The topics whose retained message (as it came when the stranger subscribed) is not empty.
    std::vector<std::string> retained_topics(void);
    // The room's two topics once genuine sealed session packets went both ways.
    bool topics(std::string* h2c, std::string* c2h);
    void finish(void);
    ~mqtt_stranger() { finish(); }

private:
    void read_all(void);
    platform_socket s = PLATFORM_SOCKET_INVALID;
    std::map<std::string, std::vector<std::string>> seen;
    std::map<std::string, bool> kept; // by topic: its last retained delivery was not empty
    std::atomic<bool> stop{false};
    std::thread reader;
};

// A message shaped like a sealed packet of the kind, numbered seq, that nobody sealed (inner
// at the front of its sealed bytes).
std::string forged_sealed(uint64_t seq, const std::string& inner, uint8_t kind = SEAL_SESSION);

// The candidates of the punching in this process become the one endpoint (the forwarder's
// side this peer sends to). clear_punch_route() puts the product's back.
void punch_route(const platform_endpoint& via);
void clear_punch_route(void);

// Game files and the online glue for a session side in this process: the shell's online
// seam holds the online layer, the program runs headless, and the two game files lie in a
// temporary folder (the data file's bytes made from data_seed, so two sides with other
// seeds have other files).
struct glue_side {
    temp_dir dir;
    explicit glue_side(int data_seed = 1);
    ~glue_side();
};

// What a side's open gave: the result, the texts, the session reached and its log lines.
struct side_result {
    int ok = 0;
    std::string error, status, log, address;
    int32_t mode = 0;
    uint32_t port = 0, delay = 0, relay = 0, udp_pending = 0, udp_direct = 0, files_differ = 0;
    uint32_t ping = 0, buffers = 0;
    std::string encode(void) const; // one line for a channel
    static side_result decode(const std::string& line);
};

// A field of a line for a channel (its line breaks kept as 0x1E, ended by 0x1F), and the
// fields of such a line.
std::string channel_field(const std::string& s);
std::vector<std::string> channel_fields(const std::string& line);

// Opens the lobby session through the shell's connect step (fingerprint, then the open).
side_result lobby_connect(const netplay_options& options);
// Opens the race session as the start-up does (online options, race mode, the connect step).
side_result race_connect(const netplay_options& options);

// Lobby options: host or join, the port, the address, a timeout.
netplay_options session_options(int32_t mode, uint32_t port, const char* address = "",
                                uint32_t timeout_ms = 30000);

// Both open sides send the input words base + t for ticks 0..7 until each has the other's;
// the peer is told "got" and answers the same. "" when this side has all of the peer's
// words (peer_base + t), else what went wrong.
std::string exchange_inputs(line_channel& ch, uint16_t base, uint16_t peer_base);
// The exchange's loop: the newest input packet (of tick 7) again every 10 ms and what came
// read, until this side's done() held (then it tells the peer `word`, once) and the peer told
// the same, within NET_WAIT_MS. done() may return a text that ends the loop with it. "" when
// both sides were done, else what went wrong.
std::string packets_until(line_channel& ch, const char* word, const std::function<bool(std::string* why)>& done);
// The other side's open, as its child process said it (an error when it said nothing).
side_result other_side(child_process& c);
// After both opens: the parent's exchange with the child, then the child's verdict; the
// child is told "bye" and, when ends, waited for.
void exchange_with(child_process& c, uint16_t base, uint16_t peer_base, bool ends = true);

// The number of times text occurs in s.
size_t count_of(const std::string& s, const std::string& text);

// A racing side's input words for its next tick: each player's words change every few
// ticks, differently for each (so the sides mispredict each other and roll back).
uint32_t racing_input(void);
