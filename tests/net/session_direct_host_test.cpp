// A direct race host that strangers reach first: a port scanner's bytes, a program of the
// older protocol and a connection that sends nothing come before the real joiner. Each is
// closed with its line, the host keeps listening, and the real joiner's race runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

#include "runtime/core/bios.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"
#include "tests/support/held_port.h"
#include "tests/support/child_process.h"

namespace {
constexpr uint32_t kTicks = 400;
constexpr uint32_t kState = 0x4000;

void race_tick(void) { machine_step(kState, 0); }
uint32_t race_input(void) { return ((net.tick + net.options.input_delay) / (3 + netplay_local_player())) & 0x0F0F; }
uint64_t race_hash(void) { return netplay_hash(0xCBF29CE484222325ull, psx_ram + kState, MACHINE_BYTES); }

size_t occurrences(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
    return n;
}

// A race side over a direct TCP road: "ok tick hash" and, on the next lines, its open's log.
std::string race_side(int32_t mode, uint32_t port) {
    glue_side glue(1);
    active_mqtt_sid[0] = 0;
    active_race_secret_valid = 0;
    side_result opened = race_connect(session_options(mode, port, mode == NETPLAY_MODE_JOIN ? "127.0.0.1" : ""));
    std::ostringstream o;
    if (!opened.ok) {
        o << "0 0 0 " << opened.error << '\n' << opened.log;
        return o.str();
    }
    netplay_bind_callbacks(race_input, race_hash);
    std::memset(psx_ram + kState, 0, MACHINE_BYTES);
    bios_set_rnd(BIOS_RND_RESET);
    int go = 1;
    const uint64_t start = netplay_now_ms();
    ::testing::internal::CaptureStderr();
    while (go && netplay_current_tick() < kTicks && netplay_now_ms() - start < 60000) {
        go = netplay_rollback_advance(race_tick, 1);
        usleep(1000);
        netplay_poll();
    }
    if (go) go = netplay_finish(kTicks - 1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The state hashes of both sides agreed at every check both made.
    o << go << ' ' << netplay_current_tick() << ' ' << net.verified_tick << ' ' << occurrences(log, "CHECKSUM MISMATCH")
      << ' ' << netplay_error() << '\n' << opened.log;
    netplay_close();
    return o.str();
}

int side_child(line_channel& ch, int32_t mode) {
    std::string line;
    if (!ch.receive(&line, NET_WAIT_MS)) return 1;
    std::string report = race_side(mode, (uint32_t)std::stoul(line));
    // One line for the channel: the log's line breaks as '|'.
    for (char& c : report)
        if (c == '\n') c = '|';
    ch.send(report);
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
    handshake_packet h{2, NETPLAY_ROLE_JOIN, 2, 0, 1, {}};
    uint8_t old_handshake[NETPLAY_HANDSHAKE_PACKET];
    handshake_encode(&h, old_handshake);
    ASSERT_EQ(platform_socket_send(older, old_handshake, NETPLAY_HANDSHAKE_HEAD), (long)NETPLAY_HANDSHAKE_HEAD);
    platform_socket silent = connect();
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

    std::string h_line, j_line;
    ASSERT_TRUE(host.channel.receive(&h_line, 4 * NET_WAIT_MS));
    ASSERT_TRUE(joiner.channel.receive(&j_line, 4 * NET_WAIT_MS));
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
    for (platform_socket s : {scanner, older, silent}) platform_socket_close(s);

    const std::string h_head = h_line.substr(0, h_line.find('|')), j_head = j_line.substr(0, j_line.find('|'));
    std::istringstream hi(h_head), ji(j_head);
    int h_ok = 0, j_ok = 0;
    uint32_t h_tick = 0, j_tick = 0, h_verified = 0, j_verified = 0, h_mismatches = 1, j_mismatches = 1;
    hi >> h_ok >> h_tick >> h_verified >> h_mismatches;
    ji >> j_ok >> j_tick >> j_verified >> j_mismatches;
    EXPECT_EQ(h_ok, 1) << h_line;
    EXPECT_EQ(j_ok, 1) << j_line;
    EXPECT_EQ(h_tick, kTicks);
    EXPECT_EQ(j_tick, kTicks);
    EXPECT_GE(h_verified, kTicks - 2 * NETPLAY_CHECK_INTERVAL);
    EXPECT_GE(j_verified, kTicks - 2 * NETPLAY_CHECK_INTERVAL);
    EXPECT_EQ(h_mismatches + j_mismatches, 0u);
    // One line for each stranger, and the host went on waiting after each.
    EXPECT_EQ(occurrences(h_line, "closed (INCOMPATIBLE GAME VERSION); still waiting for players"), 2u) << h_line;
    EXPECT_EQ(occurrences(h_line, "closed (no complete handshake within 3 s); still waiting for players"), 1u) << h_line;
    EXPECT_EQ(occurrences(h_line, "rollback: connected player=1 mode=P2P-TCP"), 1u) << h_line;
}

} // namespace
