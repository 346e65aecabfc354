// What the online layer's tests share: broker settings pointing at loopback, a relayed
// session made as the session opening makes one, a connected TCP pair, stream reads with
// generous time-outs, and a stand-in broker that answers CONNECT as it is told and records
// what the client sends after it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

// Every wait in these tests: generous, so a loaded machine does not fail them.
constexpr int NET_WAIT_MS = 30000;

// Broker settings for a test: the three host slots and the port, loaded; the defaults are
// back when the object goes. An empty host leaves its slot out, so nothing outside the
// machine is ever tried.
struct broker_settings {
    broker_settings(int port, const char* first = "127.0.0.1", const char* second = "",
                    const char* third = "");
    ~broker_settings();
};

// A fresh session in relay room sid for the role (NETPLAY_MODE_HOST or _JOIN): connected to a
// broker, topics of the role set, keyed as the other role's open_relay is (key_session_seeded),
// subscribed, SUBACK seen. false when any step failed.
bool open_relay(int32_t mode, const char* sid, uint32_t port);
// A connection made with mqtt_connect_broker_idx becomes the session stream's broker link,
// subscribed to topic: false when its SUBACK did not come.
bool link_stream(platform_socket connected, const char* topic);

// Two connected ends of a loopback TCP connection, non-blocking. false on failure.
bool tcp_pair(platform_socket* a, platform_socket* b);
// The session stream's broker link (net.link) up on s, one end of a pair whose other end stands
// for the broker, subscribed to nothing; relay set.
void relay_link_on(platform_socket s);
// A non-blocking UDP socket bound to a port the system gives on 127.0.0.1; invalid on failure.
platform_socket udp_loopback(void);

// The session stream's bytes as the peer sent them (read raw from the TCP socket, or from the
// front of the relay queue): bytes read (> 0), 0 at the end of the stream, or a PLATFORM_NET_
// code.
long stream_recv_nonblock(void* out, size_t count);
// Exactly n bytes of the session stream, read with stream_recv_nonblock. false on time-out
// or the end of the stream.
bool read_stream(uint8_t* out, size_t n, int timeout_ms = NET_WAIT_MS);
// One sealed session packet of the stream, opened on net's channel into out (32 bytes).
// false on time-out, the end of the stream or a packet that does not open.
bool read_sealed(uint8_t* out, int timeout_ms = NET_WAIT_MS);
// Calls receive_available until done() holds; false on time-out or a failed receive.
bool receive_until(const std::function<bool()>& done, int timeout_ms = NET_WAIT_MS);
// Waits until done() holds, calling step() between looks; false on time-out.
bool poll_until(const std::function<bool()>& done, const std::function<void()>& step,
                int timeout_ms = NET_WAIT_MS);

// An input packet's bytes with count words, word k = base + tick - k.
void make_input(uint8_t out[32], uint32_t tick, uint32_t count, uint16_t base, uint32_t ack = 0xFFFFFFFFu);

// A word of guest RAM at a RAM offset, read and written as the machine stores it.
uint32_t ram_word(uint32_t offset);
void set_ram_word(uint32_t offset, uint32_t value);
// One tick of the rollback tests' machine over guest RAM at offset base: both players'
// words (netplay_buttons), the kernel's random seed (stepped) and extra folded into the
// state word at base; the machine's tick count at base + 4 and one trail word per tick (a
// ring of 256 from base + 8). Deterministic, and every input reaches the state.
constexpr uint32_t MACHINE_BYTES = 8 + 256 * 4;
void machine_step(uint32_t base, uint32_t extra);

// Listens on address:port (0: one the system picks) and serves clients one after another
// on its own thread: reads each client's CONNECT, answers with reply (or the k-th client with
// replies[k], the last one for every later client), then keeps what the client sends until it
// closes.
struct fake_broker {
    uint16_t port = 0;
    bool start(const char* address, uint16_t wanted_port, const std::string& reply);
    bool start(const char* address, uint16_t wanted_port, const std::vector<std::string>& replies);
    void stop(void);
    ~fake_broker() { stop(); }
    int connections(void);                // clients accepted so far
    std::string connect_packet(int index); // the CONNECT of client index
    std::string received(int index);       // what client index sent after its CONNECT
    bool wait_received(int index, size_t bytes, int timeout_ms = NET_WAIT_MS);

private:
    void serve(void);
    platform_socket listener = PLATFORM_SOCKET_INVALID;
    std::vector<std::string> answers;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<std::string> connects, after;
};
