// The race session's road, two programs in a relay room with one side in a child process:
// STUN against stund, the endpoint exchange through the broker and hole punching on
// loopback; a silent STUN server; punching that times out (a forwarder between the peers
// that drops every datagram) and one whose last answers are lost on one side; a stranger on
// another loopback address that tries to become the peer. Every case ends with input
// packets exchanged intact.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/net/stun.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoom = "MQTT:S00000000AB1";
constexpr uint32_t kPort = 27889;

struct after_exchange {
    uint32_t relay, udp_pending, udp_direct;
};

std::string state_line(void) {
    return std::to_string(net.road.relay) + " " + std::to_string(net.udp_pending) + " " + std::to_string(net.udp_direct);
}

// The race's packets go on both ways until this side and its peer have each left the relay
// for the punched path (the peer's packets came over UDP; each tells the other with
// "direct"), or the deadline: the exchange may end before any packet came over UDP, so a side
// that is to be direct reads its state only then. "" once both are.
std::string await_direct_udp(line_channel& ch) {
    const std::string why = packets_until(ch, "direct", [](std::string*) { return net.udp_direct && !net.road.relay; });
    return why.empty() ? why : why + " at " + state_line();
}

// A race side in a child: the open, its result, the exchange (and with await_direct the wait
// until both sides left the relay), then its transport state.
int race_child(line_channel& ch, int32_t mode, uint32_t delay, const platform_endpoint* via_wait,
               bool await_direct) {
    glue_side glue(1);
    if (via_wait) {
        // The forwarder's endpoint this side sends to, told by the parent.
        std::string line;
        if (!ch.receive(&line, NET_WAIT_MS)) return 1;
        platform_endpoint via{{127, 0, 0, 3}, (uint16_t)std::stoul(line)};
        punch_route(via);
    }
    netplay_options o = session_options(mode, kPort, kRoom);
    o.input_delay = delay;
    side_result r = race_connect(o);
    ch.send(r.encode());
    if (!r.ok) return 0;
    std::string why = exchange_inputs(ch, 0x300, 0x400);
    if (why.empty() && await_direct) why = await_direct_udp(ch);
    ch.send(why.empty() ? "exchanged " + state_line() : "exchange: " + why);
    ch.expect("bye", NET_WAIT_MS);
    netplay_close();
    return 0;
}

class RaceRoad : public ::testing::Test {
protected:
    mosquitto_server broker;
    std::unique_ptr<broker_settings> settings;
    child_process joiner;
    side_result host, join;
    std::string hosted; // the host's transport state after the exchange
    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        settings = std::make_unique<broker_settings>(broker.port);
    }
    void TearDown() override { clear_punch_route(); }

    // The joiner in a child (routed through the forwarder's endpoint b when given), the host
    // here (routed through a); both opened, then the exchange (and with await_direct the wait
    // until both sides left the relay). The joiner's transport state after it goes to
    // joined_state.
    // after_fork runs in this process once the child is made (threads only after the fork).
    void meet(udp_forwarder* fw, uint32_t host_delay, std::string* joined_state,
              const std::function<void()>& after_fork = {}, bool await_direct = false) {
        ASSERT_TRUE(joiner.start([&](line_channel& ch) {
            static const platform_endpoint dummy{};
            return race_child(ch, NETPLAY_MODE_JOIN, 0, fw ? &dummy : nullptr, await_direct);
        }));
        if (fw) {
            ASSERT_TRUE(fw->start("127.0.0.3"));
            joiner.channel.send(std::to_string(fw->b.port));
            punch_route(fw->a);
        }
        if (after_fork) after_fork();
        glue_side glue(1);
        netplay_options o = session_options(NETPLAY_MODE_HOST, kPort, kRoom);
        o.input_delay = host_delay;
        host = race_connect(o);
        std::string line;
        ASSERT_TRUE(joiner.channel.receive(&line, 2 * NET_WAIT_MS));
        join = side_result::decode(line);
        ASSERT_EQ(host.ok, 1) << host.error << host.log;
        ASSERT_EQ(join.ok, 1) << join.error << join.log;
        EXPECT_EQ(exchange_inputs(joiner.channel, 0x400, 0x300), "");
        if (await_direct) {
            EXPECT_EQ(await_direct_udp(joiner.channel), "");
        }
        hosted = state_line();
        ASSERT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
        ASSERT_EQ(line.compare(0, 10, "exchanged "), 0) << line;
        *joined_state = line.substr(10);
        joiner.channel.send("bye");
        EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
    }
};

TEST_F(RaceRoad, StunEndpointsAndPunchingOnLoopbackGiveDirectUdp) {
    stun_server stun;
    ASSERT_GT(stun.start(), 0) << stun.why;
    stun_settings servers("127.0.0.1:" + std::to_string(stun.port), "127.0.0.2:" + std::to_string(stun.port));
    std::string joined;
    meet(nullptr, 5, &joined, {}, true);
    for (const side_result* s : {&host, &join}) {
        SCOPED_TRACE(s == &host ? "host" : "joiner");
        EXPECT_EQ(s->status, "CONNECTED (P2P UDP ROLLBACK)");
        EXPECT_EQ(count_of(s->log, "rollback: direct P2P UDP established! peer=127.0.0.1:"), 1u) << s->log;
        EXPECT_EQ(count_of(s->log, "mode=P2P-UDP"), 1u) << s->log;
        EXPECT_EQ(count_of(s->log, "no STUN answer"), 0u) << s->log; // stund answered
        EXPECT_EQ(s->udp_pending, 1u); // the relay stays until the peer's packets come over UDP
        EXPECT_EQ(s->relay, 1u);
        EXPECT_EQ(s->buffers, 1u);
        EXPECT_GE(s->ping, 1u);
        // A relayed race host's delay of 5 becomes 2, and the joiner takes it.
        EXPECT_EQ(s->delay, 2u);
    }
    // Once the packets came over UDP both sides left the relay.
    EXPECT_EQ(hosted, "0 0 1");
    EXPECT_EQ(joined, "0 0 1");
    EXPECT_EQ(net.stream_socket, PLATFORM_SOCKET_INVALID);
}

TEST_F(RaceRoad, SilentStunLeavesTheLocalEndpointAsThePublicOne) {
    // A STUN "server" that reads the requests and never answers.
    platform_socket silent = platform_socket_udp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    ASSERT_EQ(platform_socket_bind(silent, &at), 0);
    ASSERT_EQ(platform_socket_local_endpoint(silent, &at), 0);
    ASSERT_EQ(platform_socket_set_nonblocking(silent), 0);
    stun_settings servers("127.0.0.1:" + std::to_string(at.port));
    std::string joined;
    meet(nullptr, 0, &joined);
    int requests = 0;
    for (;;) {
        uint8_t b[64];
        long n = platform_socket_recvfrom(silent, b, sizeof b, nullptr);
        if (n < 0) break;
        if (n == 20 && b[0] == 0 && b[1] == 1 && b[4] == 0x21 && b[5] == 0x12 && b[6] == 0xA4 && b[7] == 0x42) requests++;
    }
    platform_socket_close(silent);
    EXPECT_EQ(requests, 2); // one Binding request from each side
    for (const side_result* s : {&host, &join}) {
        SCOPED_TRACE(s == &host ? "host" : "joiner");
        EXPECT_EQ(count_of(s->log, "rollback: no STUN answer; the local endpoint 127.0.0.1:"), 1u) << s->log;
        EXPECT_EQ(count_of(s->log, "rollback: direct P2P UDP established! peer=127.0.0.1:"), 1u) << s->log;
        EXPECT_EQ(s->status, "CONNECTED (P2P UDP ROLLBACK)");
    }
}

// A silent UDP socket on loopback: a STUN "server" that reads the requests and never answers.
struct silent_stun {
    platform_socket s = platform_socket_udp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    silent_stun() {
        platform_socket_bind(s, &at);
        platform_socket_local_endpoint(s, &at);
        platform_socket_set_nonblocking(s);
    }
    ~silent_stun() { platform_socket_close(s); }
    std::string address(void) const { return "127.0.0.1:" + std::to_string(at.port); }
};

TEST_F(RaceRoad, SessionShapedMessagesOfAStrangerDoNotEndTheEndpointExchange) {
    // A stranger publishes messages shaped like sealed session packets into both topics of
    // the room all along. The host waits for a STUN server that never answers, so the
    // joiner's exchange reads the stranger's messages before the host's endpoint comes.
    // None opens, so none is the peer racing on the relay: the exchange goes on and the path
    // is punched.
    stun_settings none;
    silent_stun quiet;
    std::unique_ptr<stun_settings> host_stun;
    mqtt_stranger x;
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread flood;
    std::string joined;
    meet(nullptr, 0, &joined, [&] {
        host_stun = std::make_unique<stun_settings>(quiet.address());
        ASSERT_TRUE(x.start((uint16_t)broker.port));
        flood = std::thread([&] {
            char topic[2][96];
            mqtt_relay_topic(topic[0], sizeof topic[0], kRoom + 5, kPort, "h2c");
            mqtt_relay_topic(topic[1], sizeof topic[1], kRoom + 5, kPort, "c2h");
            for (uint64_t seq = 1; !stop; seq++) {
                for (const char* t : topic) x.publish(t, forged_sealed(seq, std::string(32, (char)seq)));
                published++;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    });
    stop = true;
    if (flood.joinable()) flood.join();
    EXPECT_GT(published.load(), 40);
    for (const side_result* s : {&host, &join}) {
        SCOPED_TRACE(s == &host ? "host" : "joiner");
        EXPECT_EQ(count_of(s->log, "rollback: no endpoint came from the peer"), 0u) << s->log;
        EXPECT_EQ(count_of(s->log, "rollback: direct P2P UDP established! peer=127.0.0.1:"), 1u) << s->log;
        EXPECT_EQ(s->status, "CONNECTED (P2P UDP ROLLBACK)");
    }
    EXPECT_GE(count_of(join.log, "rollback: relay message: a sealed packet does not open under the peer's key"), 1u)
        << join.log;
}

TEST_F(RaceRoad, PunchingThatTimesOutFallsBackToTheRelayWithItsFramingIntact) {
    stun_settings none;
    udp_forwarder fw;
    fw.pass = [](bool, const uint8_t*, size_t, uint64_t) { return false; };
    std::string joined;
    meet(&fw, 0, &joined);
    for (const side_result* s : {&host, &join}) {
        SCOPED_TRACE(s == &host ? "host" : "joiner");
        EXPECT_EQ(count_of(s->log, "rollback: P2P UDP hole-punch timed out (strict NAT); using relay fallback"), 1u)
            << s->log;
        EXPECT_EQ(s->status, "CONNECTED (RELAY ROLLBACK)");
        EXPECT_EQ(count_of(s->log, "mode=RELAY"), 1u);
        EXPECT_EQ(s->udp_pending + s->udp_direct, 0u);
    }
    EXPECT_GT(fw.dropped(true) + fw.dropped(false), 0);
    // The endpoint messages that came after each side's exchange lay in the relay queue;
    // the input packets behind them arrived whole (exchange_inputs checks for bad packets).
    EXPECT_EQ(hosted, "1 0 0");
    EXPECT_EQ(joined, "1 0 0");
}

TEST_F(RaceRoad, WhenOneSidesLastAnswersAreLostBothStillExchange) {
    stun_settings none;
    // Every answer of the host (A) to the joiner (B) is lost: the host hears the joiner's
    // answer and succeeds, the joiner never hears one and falls back to the relay. The
    // joiner's datagrams are held back until one of the host's probes has reached it, so
    // the host keeps probing until then.
    // (The datagrams are sealed: the host's answers are those it sends once it heard the
    // joiner.) The flags outlive the forwarder, whose thread reads them until it stops.
    std::atomic<bool> probed{false}, heard{false};
    udp_forwarder fw;
    fw.pass = [&](bool to_b, const uint8_t*, size_t n, uint64_t) {
        if (!to_b) {
            if (probed) heard = true;
            return probed.load();
        }
        if (heard) return false;
        if (n == netplay_sealed_size(SEAL_PUNCH)) probed = true;
        return true;
    };
    std::string joined;
    meet(&fw, 0, &joined);
    EXPECT_EQ(count_of(host.log, "rollback: direct P2P UDP established! peer=127.0.0.3:"), 1u) << host.log;
    EXPECT_EQ(host.status, "CONNECTED (P2P UDP ROLLBACK)");
    EXPECT_EQ(count_of(join.log, "rollback: P2P UDP hole-punch timed out"), 1u) << join.log;
    EXPECT_EQ(join.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_GT(fw.dropped(true), 0);
    // The host sends on both paths and reads both, and stays so: no packet of the joiner
    // ever comes over UDP.
    EXPECT_EQ(hosted, "1 1 0");
    EXPECT_EQ(joined, "1 0 0");
}

TEST_F(RaceRoad, AProbeFromAnotherLoopbackAddressIsNotAdopted) {
    stun_settings none;
    // The peers' own datagrams are held back until the stranger has reached both of them
    // twenty times over, so the stranger's come first. The counts outlive the forwarder,
    // whose thread reads them until it stops.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    udp_forwarder fw;
    fw.pass = [&](bool, const uint8_t*, size_t, uint64_t) { return sent >= 20 * 8; };
    std::thread stranger;
    auto start_stranger = [&] {
        stranger = std::thread([&] {
            platform_socket s = platform_socket_udp();
            platform_endpoint at{{127, 0, 0, 5}, 0};
            platform_socket_bind(s, &at);
            while (!stop) {
                platform_endpoint pa, pb;
                if (fw.peers(&pa, &pb)) {
                    for (const platform_endpoint* to : {&pa, &pb})
                        for (uint32_t answer : {0u, 1u})
                            for (uint32_t role : {NETPLAY_ROLE_HOST, NETPLAY_ROLE_JOIN}) {
                                // A probe as it would be sealed: the stranger has no key.
                                punch_packet p{answer, role};
                                uint8_t b[NETPLAY_SEALED_MAX] = {SEAL_PUNCH};
                                punch_encode(&p, b + NETPLAY_SEAL_HEADER);
                                b[8] = (uint8_t)sent.load();
                                platform_socket_sendto(s, b, netplay_sealed_size(SEAL_PUNCH), to);
                                sent++;
                            }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            platform_socket_close(s);
        });
    };
    // The stranger starts with the forwarder (after the child is made).
    ASSERT_TRUE(joiner.start([&](line_channel& ch) {
        static const platform_endpoint dummy{};
        return race_child(ch, NETPLAY_MODE_JOIN, 0, &dummy, false);
    }));
    ASSERT_TRUE(fw.start("127.0.0.3"));
    start_stranger();
    joiner.channel.send(std::to_string(fw.b.port));
    punch_route(fw.a);
    glue_side glue(1);
    host = race_connect(session_options(NETPLAY_MODE_HOST, kPort, kRoom));
    std::string line;
    ASSERT_TRUE(joiner.channel.receive(&line, 2 * NET_WAIT_MS));
    join = side_result::decode(line);
    stop = true;
    stranger.join();
    ASSERT_EQ(host.ok, 1) << host.error << host.log;
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    EXPECT_GT(sent.load(), 0);
    for (const side_result* s : {&host, &join}) {
        SCOPED_TRACE(s == &host ? "host" : "joiner");
        // The stranger's probes are dropped by their address, before they are opened.
        EXPECT_EQ(count_of(s->log, "rollback: punch datagram from 127.0.0.5:"), 1u) << s->log;
        EXPECT_EQ(count_of(s->log, "rollback: punch datagram: a sealed packet does not open"), 0u) << s->log;
        EXPECT_EQ(count_of(s->log, "rollback: direct P2P UDP established! peer=127.0.0.3:"), 1u) << s->log;
    }
    // (The stranger's datagrams still queued at each side can delay the switch to UDP; the
    // exchange itself goes on either path.)
    EXPECT_EQ(exchange_inputs(joiner.channel, 0x400, 0x300), "");
    ASSERT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(line.compare(0, 10, "exchanged "), 0) << line;
    joiner.channel.send("bye");
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
}

} // namespace
