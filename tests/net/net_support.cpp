/*
 * Test support that drives the process-wide netplay session from outside: it points the settings
 * at chosen brokers, opens relay links and loopback sockets, and reads the session's stream. The
 * stream helpers stack up, the sealed reader on the exact-length reader and that on the
 * non-blocking receive, so they work alike over a direct socket and the relay queue. Waiting goes
 * through one polling loop with a deadline. The fake broker runs on its own thread and shares its
 * recorded bytes with the test under a lock.
 */
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/env.h"

namespace {
const char* const broker_keys[NETPLAY_BROKERS] = {"SK_MQTT_BROKER1", "SK_MQTT_BROKER2", "SK_MQTT_BROKER3"};

// A steady clock, so a change of the wall clock can't stretch or cut short a deadline.
uint64_t now_ms() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The variables are set before the settings are loaded, so the load finds them. The active broker
// goes back to -1 so that no index chosen under the earlier settings is carried over.
broker_settings::broker_settings(int port, const char* first, const char* second, const char* third) {
    const char* hosts[NETPLAY_BROKERS] = {first, second, third};
    for (int i = 0; i < NETPLAY_BROKERS; i++) platform_env_set(broker_keys[i], hosts[i], 1);
    platform_env_set("SK_MQTT_PORT", std::to_string(port).c_str(), 1);
    netplay_settings_load();
    active_mqtt_broker = -1;
}

// The variables are unset, not put back to earlier values, and the settings are loaded again
// without them.
broker_settings::~broker_settings() {
    for (const char* k : broker_keys) platform_env_unset(k);
    platform_env_unset("SK_MQTT_PORT");
    netplay_settings_load();
    active_mqtt_broker = -1;
}

// The reset comes first because the mode, port and topics written after it belong to the new
// session. The two sides mirror each other: a host publishes on h2c and subscribes to c2h, a
// joiner the reverse.
bool open_relay(int32_t mode, const char* sid, uint32_t port) {
    netplay_reset_session();
    net.options.mode = mode;
    net.options.port = port;
    net.options.timeout_ms = NET_WAIT_MS;
    net.local_player = mode == NETPLAY_MODE_JOIN ? 1 : 0;
    platform_socket s = mqtt_connect_broker_idx();
    if (s == PLATFORM_SOCKET_INVALID) return false;
    net.road.relay = 1;
    bool host = mode == NETPLAY_MODE_HOST;
    mqtt_relay_topic(net.publish_topic, sizeof net.publish_topic, sid, port,
                     host ? MQTT_DIR_HOST_TO_JOINER : MQTT_DIR_JOINER_TO_HOST);
    mqtt_relay_topic(net.subscribe_topic, sizeof net.subscribe_topic, sid, port,
                     host ? MQTT_DIR_JOINER_TO_HOST : MQTT_DIR_HOST_TO_JOINER);
    if (!key_session_seeded()) return false;
    return link_stream(s, net.subscribe_topic);
}

bool link_stream(platform_socket connected, const char* topic) {
    const char* topics[] = {topic};
    mqtt_link_adopt(net.link, connected, topics, 1, false);
    return poll_until([] { return net.link.state == MQTT_LINK_UP; }, [] { mqtt_link_pump(net.link); });
}

// Declares the link up by hand, with no topics and no wait for broker replies. Both times start at
// the present, so the link's silence and ping intervals are measured from here.
void relay_link_on(platform_socket s) {
    mqtt_link_begin(net.link, nullptr, 0, false);
    mqtt_connection_start(net.link.conn, s);
    net.link.state = MQTT_LINK_UP;
    net.link.made = 1;
    net.link.last_heard_ms = net.link.last_ping_ms = netplay_now_ms();
    net.road.relay = 1;
}

platform_socket udp_loopback(void) {
    platform_socket s = platform_socket_udp();
    // Port 0 lets the system pick a free port, so tests don't collide on a fixed one.
    platform_endpoint at{{127, 0, 0, 1}, 0};
    if (s == PLATFORM_SOCKET_INVALID || platform_socket_bind(s, &at) != 0 ||
        platform_socket_set_nonblocking(s) != 0) {
        if (s != PLATFORM_SOCKET_INVALID) platform_socket_close(s);
        return PLATFORM_SOCKET_INVALID;
    }
    return s;
}

bool tcp_pair(platform_socket* a, platform_socket* b) {
    *a = *b = PLATFORM_SOCKET_INVALID;
    platform_socket l = platform_socket_tcp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    // Reading the local endpoint back replaces port 0 in `at` with the port the system picked,
    // which the connect below needs.
    bool ok = l != PLATFORM_SOCKET_INVALID && platform_socket_bind(l, &at) == 0 &&
              platform_socket_listen(l, 1) == 0 && platform_socket_local_endpoint(l, &at) == 0;
    if (ok) {
        *a = platform_socket_tcp();
        ok = *a != PLATFORM_SOCKET_INVALID && platform_socket_connect(*a, &at) == 0;
    }
    if (ok) {
        long r;
        *b = platform_socket_accept(l, nullptr, &r);
        ok = *b != PLATFORM_SOCKET_INVALID;
    }
    // Only now made non-blocking: the connect and accept above run one after the other on this
    // thread and rely on blocking until they finish.
    if (ok) ok = platform_socket_set_nonblocking(*a) == 0 && platform_socket_set_nonblocking(*b) == 0;
    platform_socket_close(l);
    return ok;
}

bool read_sealed(uint8_t* out, int timeout_ms) {
    uint8_t b[NETPLAY_SEALED_MAX], kind = 0;
    return read_stream(b, netplay_sealed_size(SEAL_SESSION), timeout_ms) &&
           netplay_unseal(&net.road.channel, b, netplay_sealed_size(SEAL_SESSION), out, &kind) == UNSEAL_OK &&
           kind == SEAL_SESSION;
}

long stream_recv_nonblock(void* out, size_t count) {
    if (!net.road.relay) return platform_socket_recv(net.stream_socket, out, count);
    mqtt_pump_rx();
    // The end of the stream is reported only once the queue is empty, so bytes that came before
    // the end are still delivered.
    if (net.road.relay_queue_len == 0) return net.road.stream_eof ? 0 : PLATFORM_NET_WOULD_BLOCK;
    const size_t n = count < net.road.relay_queue_len ? count : net.road.relay_queue_len;
    std::memcpy(out, net.road.relay_queue, n);
    relay_drop_front(n);
    return (long)n;
}

// True only when all n bytes have come. The deadline is looked at only when nothing is waiting, so
// a timeout of 0 still takes what is already there.
bool read_stream(uint8_t* out, size_t n, int timeout_ms) {
    uint64_t until = now_ms() + (uint64_t)timeout_ms;
    size_t got = 0;
    while (got < n) {
        long r = stream_recv_nonblock(out + got, n - got);
        if (r > 0) {
            got += (size_t)r;
            continue;
        }
        if (r == 0 || !platform_net_retry(r) || now_ms() >= until) return false;
        const platform_socket s = net.road.relay ? mqtt_link_socket(net.link) : net.stream_socket;
        if (s != PLATFORM_SOCKET_INVALID) socket_ready(s, 0, 15);
    }
    return true;
}

// The condition is tested before the first step, so a timeout of 0 succeeds if it already holds
// and otherwise fails without taking a step.
bool poll_until(const std::function<bool()>& done, const std::function<void()>& step, int timeout_ms) {
    uint64_t until = now_ms() + (uint64_t)timeout_ms;
    while (!done()) {
        if (now_ms() >= until) return false;
        step();
        if (done()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool receive_until(const std::function<bool()>& done, int timeout_ms) {
    bool ok = true;
    // After one failed receive the `&&` stops further calls, though polling goes on until the
    // condition holds or time runs out; the result is false either way.
    bool reached = poll_until(done, [&] { ok = ok && receive_available(); }, timeout_ms);
    return reached && ok;
}

void make_input(uint8_t out[32], uint32_t tick, uint32_t count, uint16_t base, uint32_t ack) {
    input_packet p;
    std::memset(&p, 0, sizeof p);
    p.tick = tick;
    p.ack = ack;
    p.count = count;
    // Word k belongs to tick - k, newest first: tick 5, count 3 and base 0x40 give 0x45, 0x44,
    // 0x43. At most eight words are filled.
    for (uint32_t k = 0; k < count && k < 8; k++) p.words[k] = (uint16_t)(base + tick - k);
    input_encode(&p, out);
    out[12] = (uint8_t)count; // also counts the encoder would not write
}

uint32_t ram_word(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, psx_ram + offset, 4);
    return v;
}

void set_ram_word(uint32_t offset, uint32_t value) {
    std::memcpy(psx_ram + offset, &value, 4);
    psx_ram_mark(offset, 4);
}

void machine_step(uint32_t base, uint32_t extra) {
    const uint32_t a = netplay_buttons(0), b = netplay_buttons(1);
    const uint32_t seed = bios_get_rnd() * 1103515245u + 12345u;
    bios_set_rnd(seed);
    const uint32_t n = ram_word(base + 4);
    const uint32_t s = ram_word(base) * 31u + a * 7u + b * 13u + (seed >> 16) + n + extra;
    set_ram_word(base, s);
    set_ram_word(base + 4, n + 1);
    // A ring of 256 words behind the sum and the counter: step 257 writes slot 1, at base + 12.
    set_ram_word(base + 8 + (n % 256u) * 4u, s ^ (a << 16 | b));
}

// ---------------------------------------------------------------------------
bool fake_broker::start(const char* address, uint16_t wanted_port, const std::string& reply) {
    return start(address, wanted_port, std::vector<std::string>{reply});
}

bool fake_broker::start(const char* address, uint16_t wanted_port, const std::vector<std::string>& replies) {
    stop();
    // Never left empty, since serve() indexes the last answer.
    answers = replies.empty() ? std::vector<std::string>{std::string()} : replies;
    listener = platform_socket_tcp();
    platform_endpoint at{{0, 0, 0, 0}, wanted_port};
    if (listener == PLATFORM_SOCKET_INVALID || !platform_parse_ipv4(address, at.addr)) return false;
    platform_socket_set_reuse_address(listener);
    if (platform_socket_bind(listener, &at) != 0 || platform_socket_listen(listener, 8) != 0 ||
        platform_socket_local_endpoint(listener, &at) != 0) {
        platform_socket_close(listener);
        listener = PLATFORM_SOCKET_INVALID;
        return false;
    }
    port = at.port;
    // Cleared before the thread starts, or serve() would return at once.
    stopping = false;
    thread = std::thread([this] { serve(); });
    return true;
}

void fake_broker::stop(void) {
    stopping = true;
    // Joined before the listener is closed, because serve() still uses it until it returns.
    if (thread.joinable()) thread.join();
    platform_socket_close(listener);
    listener = PLATFORM_SOCKET_INVALID;
}

// Serves one client at a time; another waits in the listen backlog until the current one closes.
// The short waits let the thread notice `stopping`.
void fake_broker::serve(void) {
    while (!stopping) {
        if (platform_socket_ready(listener, 0, 20) <= 0) continue;
        long r;
        platform_socket c = platform_socket_accept(listener, nullptr, &r);
        if (c == PLATFORM_SOCKET_INVALID) continue;
        int index;
        {
            std::lock_guard<std::mutex> g(lock);
            // Connections are numbered in order of acceptance, and the count runs on over a
            // restart because the records are not cleared.
            index = (int)connects.size();
            connects.emplace_back();
            after.emplace_back();
        }
        // The CONNECT: the fixed header, its remaining length, then that many bytes.
        std::string in;
        size_t want = 0;
        bool answered = false;
        while (!stopping) {
            if (platform_socket_ready(c, 0, 20) <= 0) continue;
            char buf[4096];
            long n = platform_socket_recv(c, buf, sizeof buf);
            if (n <= 0) break;
            std::lock_guard<std::mutex> g(lock);
            if (answered) {
                after[index].append(buf, (size_t)n);
                continue;
            }
            in.append(buf, (size_t)n);
            // The remaining length holds seven bits a byte, lowest first, the high bit meaning
            // more follow. 0x1C alone is 28, so want is 1 + 1 + 28 = 30; 0xAC 0x02 is 44 + 256 =
            // 300, so want is 303. If the bytes run out midway, want stays 0 and the next read
            // tries again.
            if (want == 0 && in.size() >= 2) {
                size_t len = 0, i = 1;
                for (; i < in.size() && i <= 4; i++) {
                    len |= (size_t)((uint8_t)in[i] & 0x7F) << (7 * (i - 1));
                    if (!((uint8_t)in[i] & 0x80)) break;
                }
                if (i < in.size()) want = 1 + i + len;
            }
            if (want && in.size() >= want) {
                connects[index] = in.substr(0, want);
                // Bytes that came in the same read behind the CONNECT count as received after it.
                after[index] = in.substr(want);
                // The last answer repeats: with two, the third connection gets the second.
                const std::string& answer = answers[std::min((size_t)index, answers.size() - 1)];
                platform_socket_send(c, answer.data(), answer.size());
                answered = true;
            }
        }
        platform_socket_close(c);
    }
}

int fake_broker::connections(void) {
    std::lock_guard<std::mutex> g(lock);
    return (int)connects.size();
}

// Empty until the whole CONNECT has arrived, as well as for an index not yet reached.
std::string fake_broker::connect_packet(int index) {
    std::lock_guard<std::mutex> g(lock);
    return index < (int)connects.size() ? connects[index] : std::string();
}

std::string fake_broker::received(int index) {
    std::lock_guard<std::mutex> g(lock);
    return index < (int)after.size() ? after[index] : std::string();
}

// The lock is taken inside received() for each look, so the serving thread can append between
// polls.
bool fake_broker::wait_received(int index, size_t bytes, int timeout_ms) {
    return poll_until([&] { return received(index).size() >= bytes; }, [] {}, timeout_ms);
}
