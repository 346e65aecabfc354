// A direct race host that strangers reach first: a port scanner's bytes, a program of the
// older protocol and a connection that sends nothing come before the real joiner. Each is
// closed with its line, the host keeps listening, and the real joiner's race runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <cstdio>
#include <vector>
#include <thread>
#include <atomic>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/race_side.h"
#include "tests/net/session_support.h"
#include "tests/support/held_port.h"
#include "tests/support/child_process.h"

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
        kept.active_mqtt_sid[0] = 0;
        kept.active_race_secret_valid = 0;
    };
    ch.send(run_race_side(plan).encode());
    return 0;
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
    handshake_packet older_hello{2, NETPLAY_ROLE_JOIN, 2, 0, 1, {}};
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

// A stranger keeps twelve connections to the host's port open that never send a byte, and
// opens a new one for each the host closes. The joiner, whose open waits 5 s at most, comes
// while they hold the port: it is served beside them at once, and the race runs.
TEST(DirectHost, SilentConnectionsAStrangerKeepsReplacingDoNotKeepTheJoinerOut) {
    constexpr int kSilent = 12;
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
    std::thread stranger([&] {
        platform_endpoint at{{127, 0, 0, 1}, port};
        std::vector<platform_socket> held_open;
        while (!stop) {
            while ((int)held_open.size() < kSilent && !stop) {
                platform_socket s = platform_socket_tcp();
                if (platform_socket_connect(s, &at) != 0) {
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
    EXPECT_GE(count_of(h.log, "closed (it sent nothing and its place was needed); still waiting for players"), 1u)
        << h.log;
    EXPECT_EQ(count_of(h.log, "rollback: connected player=1 mode=P2P-TCP"), 1u) << h.log;
}

} // namespace
