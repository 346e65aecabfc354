// A direct race host that strangers reach first: a port scanner's bytes, a program of the
// older protocol and a connection that sends nothing come before the real joiner. Each is
// closed with its line, the host keeps listening, and the real joiner's race runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <cstdio>
#include <vector>
#include <thread>
#include <algorithm>
#include <atomic>
#include <functional>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "tests/net/net_support.h"
#include "tests/net/race_side.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"

namespace {
constexpr uint32_t kTicks = 400;

// A race side over a direct TCP road, its report as one line; the open's time-out given.
int side_child(line_channel& ch, int32_t mode, uint32_t timeout_ms = 30000) {
    std::string line;
    if (!ch.receive(&line, NET_WAIT_MS)) return 1;
    race_plan plan;
    plan.timeout_ms = timeout_ms;
    plan.mode = mode;
    plan.port = (uint32_t)std::stoul(line);
    plan.address = mode == NETPLAY_MODE_JOIN ? "127.0.0.1" : "";
    plan.ticks = kTicks;
    plan.ticks_per_call = 1;
    plan.wait_us = 1000;
    plan.limit_ms = 60000;
    plan.before_open = [] {
        lobby_handover.active_mqtt_sid[0] = 0;
        lobby_handover.active_race_secret_valid = 0;
    };
    ch.send(run_race_side(plan).encode());
    return 0;
}

// A stranger that keeps count connections to the host's port open until stop, opening a new one
// for each the host closes; opening runs on each new connection first (false: it is closed and
// another tried).
void hold_connections(uint16_t port, int count, const std::atomic<bool>& stop, std::atomic<int>& opened,
                      std::atomic<int>& closed, const std::function<bool(platform_socket)>& opening) {
    platform_endpoint at{{127, 0, 0, 1}, port};
    std::vector<platform_socket> held_open;
    while (!stop) {
        while ((int)held_open.size() < count && !stop) {
            platform_socket s = platform_socket_tcp();
            if (platform_socket_connect(s, &at) != 0 || !opening(s)) {
                platform_socket_close(s);
                usleep(2000);
                continue;
            }
            platform_socket_set_nonblocking(s);
            held_open.push_back(s);
            opened++;
        }
        for (size_t i = 0; i < held_open.size();) {
            char b[256];
            long n = platform_socket_recv(held_open[i], b, sizeof b);
            if (n == 0 || (n < 0 && !platform_net_retry(n))) {
                platform_socket_close(held_open[i]);
                held_open.erase(held_open.begin() + (long)i);
                closed++;
            } else {
                i++;
            }
        }
        usleep(1000);
    }
    for (platform_socket s : held_open) platform_socket_close(s);
}

TEST(DirectHost, AScannerAnOlderProgramAndASilentConnectionDoNotTakeTheRace) {
    held_port held; // the host's port, held for this case while both sides run
    ASSERT_GT(held.port, 0) << held.why;
    const uint16_t port = (uint16_t)held.port;
    child_process host, joiner;
    ASSERT_TRUE(host.start([](line_channel& ch) { return side_child(ch, NETPLAY_MODE_HOST); }));
    ASSERT_TRUE(joiner.start([](line_channel& ch) { return side_child(ch, NETPLAY_MODE_JOIN); }));
    host.channel.send(std::to_string(port));

    // The strangers connect once the host listens, in this order.
    auto connect = [&] {
        platform_socket s = PLATFORM_SOCKET_INVALID;
        platform_endpoint at{{127, 0, 0, 1}, port};
        poll_until([&] {
            s = platform_socket_tcp();
            if (platform_socket_connect(s, &at) == 0) return true;
            platform_socket_close(s);
            return false;
        }, [] { usleep(5000); });
        return s;
    };
    platform_socket scanner = connect();
    const std::string garbage = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: scan\r\n\r\n";
    ASSERT_EQ(platform_socket_send(scanner, garbage.data(), garbage.size()), (long)garbage.size());
    platform_socket older = connect();
    handshake_packet older_hello{2, NETPLAY_ROLE_JOIN, 2, 0, 1, {}, {}};
    uint8_t old_handshake[NETPLAY_HANDSHAKE_PACKET];
    handshake_encode(&older_hello, old_handshake);
    ASSERT_EQ(platform_socket_send(older, old_handshake, NETPLAY_HANDSHAKE_HEAD), (long)NETPLAY_HANDSHAKE_HEAD);
    platform_socket silent = connect();
    // The joiner comes once the host has closed the silent connection (its 3 s ran out).
    platform_socket_set_nonblocking(silent);
    ASSERT_TRUE(poll_until([&] {
        char b[256];
        long n = platform_socket_recv(silent, b, sizeof b);
        return n == 0 || (n < 0 && !platform_net_retry(n));
    }, [&] { socket_ready(silent, 0, 20); }));
    joiner.channel.send(std::to_string(port));

    // What the older program reads: the first 32 bytes name protocol 3, so it stops there
    // ("INCOMPATIBLE GAME VERSION"); then the host closes the connection.
    platform_socket_set_nonblocking(older);
    std::string got;
    bool closed = false;
    ASSERT_TRUE(poll_until([&] { return closed; }, [&] {
        char b[256];
        long n = platform_socket_recv(older, b, sizeof b);
        if (n > 0) got.append(b, (size_t)n);
        if (n == 0 || (n < 0 && !platform_net_retry(n))) closed = true;
        usleep(2000);
    }));
    ASSERT_GE(got.size(), NETPLAY_HANDSHAKE_HEAD);
    EXPECT_EQ(handshake_protocol_of(reinterpret_cast<const uint8_t*>(got.data()), got.size()), NETPLAY_PROTOCOL);

    race_report h, j;
    const bool reported = take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS);
    for (platform_socket s : {scanner, older, silent}) platform_socket_close(s);
    ASSERT_TRUE(reported);
    expect_races_alike(h, j, kTicks);
    // One line for each stranger, and the host went on waiting after each.
    EXPECT_EQ(count_of(h.log, "closed (INCOMPATIBLE GAME VERSION); still waiting for players"), 2u) << h.log;
    EXPECT_EQ(count_of(h.log, "closed (no complete handshake within 3 s); still waiting for players"), 1u) << h.log;
    EXPECT_EQ(count_of(h.log, "rollback: connected player=1 mode=P2P-TCP"), 1u) << h.log;
}

// A stranger keeps more connections to the host's port open than it has places, none of
// which sends a byte, and opens a new one for each the host closes. The joiner, whose open
// waits 5 s at most, comes while they hold the port: a silent one gives it its place, and the
// race runs. Every connection the host closed for its place was one of the stranger's.
TEST(DirectHost, SilentConnectionsAStrangerKeepsReplacingDoNotKeepTheJoinerOut) {
    constexpr int kSilent = (int)NETPLAY_PENDING_JOINERS + 4;
    held_port held;
    ASSERT_GT(held.port, 0) << held.why;
    const uint16_t port = (uint16_t)held.port;
    child_process host, joiner;
    ASSERT_TRUE(host.start([](line_channel& ch) { return side_child(ch, NETPLAY_MODE_HOST); }));
    ASSERT_TRUE(joiner.start([](line_channel& ch) { return side_child(ch, NETPLAY_MODE_JOIN, 5000); }));
    host.channel.send(std::to_string(port));
    // Threads only after the forks.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0}, closed{0};
    std::vector<uint16_t> stranger_ports; // the stranger thread's own until it is joined
    std::thread stranger([&] {
        hold_connections(port, kSilent, stop, opened, closed, [&](platform_socket s) {
            platform_endpoint local{};
            if (platform_socket_local_endpoint(s, &local) == 0) stranger_ports.push_back(local.port);
            return true;
        });
    });
    // The joiner once the stranger holds its twelve and the host has begun closing them.
    ASSERT_TRUE(poll_until([&] { return opened >= kSilent && closed > 0; }, [] { usleep(2000); }));
    joiner.channel.send(std::to_string(port));
    race_report h, j;
    const bool reported = take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS);
    stop = true;
    stranger.join();
    ASSERT_TRUE(reported);
    expect_races_alike(h, j, kTicks);
    std::printf("stranger: %d silent connections opened, %d closed by the host; the joiner's open took %llu ms\n",
                opened.load(), closed.load(), (unsigned long long)j.open_ms);
    const std::string evicted = " closed (it sent nothing and its place was needed); still waiting for players";
    EXPECT_GE(count_of(h.log, evicted), 1u) << h.log;
    // Each such line names a connection of the stranger's, never the joiner's.
    for (size_t at = h.log.find(evicted); at != std::string::npos; at = h.log.find(evicted, at + 1)) {
        const size_t colon = h.log.rfind(':', at);
        ASSERT_NE(colon, std::string::npos);
        const uint16_t from = (uint16_t)std::stoul(h.log.substr(colon + 1, at - colon - 1));
        EXPECT_NE(std::find(stranger_ports.begin(), stranger_ports.end(), from), stranger_ports.end())
            << "port " << from << " closed for its place is not the stranger's\n" << h.log;
    }
    EXPECT_EQ(count_of(h.log, "rollback: connected player=1 mode=P2P-TCP"), 1u) << h.log;
}

// A mixed flood: a stranger keeps 26 connections that each sent the first half of a
// handshake (opening a new one for each the host closes), and makes 200 connects a second
// from 127.0.0.2-250 that it aborts at once. The joiner that comes meanwhile is in within 2 s
// of its connect: a half handshake keeps its place for a second only, the port's queue is
// emptied on every pass, and no flood connection costs a key derivation.
TEST(DirectHost, AMixedConnectionFloodLetsTheJoinerInWithinTwoSeconds) {
    constexpr int kHalf = 26;
    constexpr int kAbortedPerSecond = 200;
    held_port held;
    ASSERT_GT(held.port, 0) << held.why;
    const uint16_t port = (uint16_t)held.port;
    child_process host, joiner;
    ASSERT_TRUE(host.start([](line_channel& ch) { return side_child(ch, NETPLAY_MODE_HOST); }));
    ASSERT_TRUE(joiner.start([](line_channel& ch) { return side_child(ch, NETPLAY_MODE_JOIN, 5000); }));
    host.channel.send(std::to_string(port));
    handshake_packet hello{NETPLAY_PROTOCOL, NETPLAY_ROLE_JOIN, 2, 0, 1, {}, {}};
    uint8_t half[NETPLAY_HANDSHAKE_PACKET];
    handshake_encode(&hello, half);
    // Threads only after the forks.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0}, closed{0}, aborted{0};
    std::thread halves([&] {
        hold_connections(port, kHalf, stop, opened, closed, [&](platform_socket s) {
            return platform_socket_send(s, half, NETPLAY_HANDSHAKE_HEAD) == (long)NETPLAY_HANDSHAKE_HEAD;
        });
    });
    std::thread aborts([&] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (uint32_t k = 0; !stop; k++) {
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000002u + k % 249); // 127.0.0.2-250
            const linger hard{1, 0};                              // the close sends a reset
            if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
                connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
                usleep(200); // the connection is made, then aborted
                setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                aborted++;
            }
            if (s >= 0) close(s);
            usleep(1000000 / kAbortedPerSecond);
        }
    });
    // The joiner once the stranger holds its 26 and the host has begun closing them.
    ASSERT_TRUE(poll_until([&] { return opened >= kHalf && closed > 0; }, [] { usleep(2000); }));
    joiner.channel.send(std::to_string(port));
    race_report h, j;
    const bool reported = take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS);
    stop = true;
    halves.join();
    aborts.join();
    ASSERT_TRUE(reported);
    expect_races_alike(h, j, kTicks);
    std::printf("stranger: %d half handshakes opened, %d closed by the host, %d aborted connects; the joiner's "
                "open took %llu ms\n",
                opened.load(), closed.load(), aborted.load(), (unsigned long long)j.open_ms);
    EXPECT_LE(j.open_ms, 2000u) << h.log;
    EXPECT_EQ(count_of(h.log, "rollback: connected player=1 mode=P2P-TCP"), 1u) << h.log;
}

} // namespace
