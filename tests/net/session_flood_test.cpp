// Strangers flooding an online race, two programs (the joiner in a forked child) on loopback:
// junk datagrams from another address at about 16,000 a second into each side's punched UDP
// port while the race runs at 60 frames a second; handshakes of made-up peers published twice
// and retained into both topics of a relayed race room, about 800 a second, from before either side opens
// to its end, with the joiner 40-60 ms from the broker each way. Each race opens, agrees on
// both sides and ends alike; the flood costs each side no key derivation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/race_side.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoom = "MQTT:S00000000AF1";
constexpr uint32_t kFrameUs = 16667;

class Flood : public ::testing::Test {
protected:
    mosquitto_server broker;
    held_port room; // the room's topic number
    child_process joiner;
    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        ASSERT_GT(room.port, 0) << room.why;
    }
    void TearDown() override { clear_punch_route(); }
};

// A race of `ticks` in the relay room, paced by frames (one tick a frame at most).
race_plan paced_plan(int32_t mode, uint32_t room_port, uint32_t ticks) {
    race_plan plan = room_plan(mode, room_port, kRoom, ticks);
    plan.frame_us = kFrameUs;
    return plan;
}

TEST_F(Flood, JunkDatagramsFromAnotherAddressDoNotSlowAPunchedRace) {
    constexpr uint32_t kTicks = 300;
    constexpr int kJunkPerSecond = 16000; // into each side
    const uint32_t room_port = (uint32_t)room.port;
    ASSERT_TRUE(joiner.start([room_port](line_channel& ch) {
        std::string line;
        if (!ch.receive(&line, NET_WAIT_MS)) return 1;
        int mqtt_port = 0, via_port = 0;
        std::istringstream(line) >> mqtt_port >> via_port;
        broker_settings settings(mqtt_port);
        stun_settings none;
        punch_route(platform_endpoint{{127, 0, 0, 3}, (uint16_t)via_port});
        ch.send(run_race_side(paced_plan(NETPLAY_MODE_JOIN, room_port, kTicks)).encode());
        return 0;
    }));
    // Threads only after the fork.
    udp_forwarder fw;
    fw.pass = [](bool, const uint8_t*, size_t, uint64_t) { return true; };
    ASSERT_TRUE(fw.start("127.0.0.3"));
    joiner.channel.send(std::to_string(broker.port) + " " + std::to_string(fw.b.port));
    // The junk: shaped as the peer's sealed session packets, from 127.0.0.5, to both sides'
    // own UDP endpoints as soon as the forwarder has seen them, at the rate on the clock.
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::atomic<uint64_t> flood_ms{0};
    std::thread junk([&] {
        platform_socket s = platform_socket_udp();
        platform_endpoint at{{127, 0, 0, 5}, 0};
        platform_socket_bind(s, &at);
        platform_endpoint pa, pb;
        while (!stop && !fw.peers(&pa, &pb)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string b(netplay_sealed_size(SEAL_SESSION), '\0');
        b[0] = (char)SEAL_SESSION;
        const auto start = std::chrono::steady_clock::now();
        long n = 0;
        while (!stop) {
            const double s_since = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (; n < (long)(s_since * kJunkPerSecond) && !stop; n++) {
                b[1 + (n & 7)] = (char)n;
                for (const platform_endpoint* to : {&pa, &pb}) platform_socket_sendto(s, b.data(), b.size(), to);
            }
            sent = 2 * n;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        flood_ms = (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
        platform_socket_close(s);
    });
    race_report host, join;
    {
        broker_settings settings(broker.port);
        stun_settings none;
        punch_route(fw.a);
        host = run_race_side(paced_plan(NETPLAY_MODE_HOST, room_port, kTicks));
    }
    std::string line;
    ASSERT_TRUE(joiner.channel.receive(&line, 4 * NET_WAIT_MS));
    join = race_report::decode(line);
    stop = true;
    junk.join();
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
    expect_races_alike(host, join, kTicks);
    const double per_side = flood_ms ? (double)sent / 2 * 1000.0 / (double)flood_ms : 0;
    for (const race_report* r : {&host, &join}) {
        std::printf("%s: %u ticks in %u frames (%llu ms), junk %.0f a second into each side\n",
                    r == &host ? "host" : "joiner", r->tick, r->calls, (unsigned long long)r->race_ms, per_side);
        EXPECT_EQ(r->udp_direct, 1u) << r->log;
        // A frame runs a tick unless the engine holds for the peer's inputs: a few frames of
        // holding at the start and on a loaded machine, never the flood's.
        EXPECT_LE(r->calls, kTicks + 60) << r->log;
        EXPECT_EQ(r->drops, 0u); // the junk was never the peer's: not even opened
    }
    EXPECT_GT(per_side, 0.75 * kJunkPerSecond);
}
// A race room held by a stranger: from before either side opens, 8 made-up keys every 20 ms,
// each handshake published twice and retained, into the topic of its role (about 800
// messages a second), half of them with a made-up proof of the room's secret and half
// without one. Both players hold the lobby's race secret, so only their own handshakes carry
// its proof: the room opens at once, first one side and then the other (the joiner 40-60 ms
// from the broker each way), and each side derives keys for its peer alone.
TEST_F(Flood, MadeUpHandshakesCannotHoldARaceRoom) {
    constexpr uint32_t kTicks = 300;
    const uint32_t room_port = (uint32_t)room.port;
    auto side = [room_port](int32_t mode) {
        return [mode, room_port](line_channel& ch) {
            held_port dead(SOCK_DGRAM, "127.0.0.1");
            race_plan plan = room_plan(mode, room_port, kRoom, kTicks);
            plan.before_open = [&] {
                for (uint32_t i = 0; i < NETPLAY_KEY; i++) lobby_handover.active_race_secret[i] = (uint8_t)(0x3C ^ i);
                lobby_handover.active_race_secret_valid = 1;
                punch_route(platform_endpoint{{127, 0, 0, 1}, (uint16_t)dead.port});
            };
            return race_child_on_told_broker(ch, plan);
        };
    };
    for (bool joiner_first : {true, false}) {
        SCOPED_TRACE(joiner_first ? "joiner first" : "host first");
        child_process host, join;
        ASSERT_TRUE(host.start(side(NETPLAY_MODE_HOST)));
        ASSERT_TRUE(join.start(side(NETPLAY_MODE_JOIN)));
        // Threads only after the forks: the joiner's lagging road, the stranger.
        relay_proxy road;
        road.delay_ms = lag_40_to_60_ms(1);
        ASSERT_TRUE(road.start((uint16_t)broker.port));
        mqtt_stranger x;
        ASSERT_TRUE(x.start((uint16_t)broker.port));
        char topic[2][96];
        mqtt_relay_topic(topic[0], sizeof topic[0], kRoom + 5, room_port, "h2c"); // the joiner reads it
        mqtt_relay_topic(topic[1], sizeof topic[1], kRoom + 5, room_port, "c2h"); // the host reads it
        std::atomic<bool> stop{false};
        std::atomic<long> published{0};
        std::thread flood([&] {
            uint32_t r = joiner_first ? 99 : 7;
            for (uint32_t batch = 0; !stop; batch++) {
                for (int k = 0; k < 8; k++) {
                    handshake_packet h{NETPLAY_PROTOCOL, k % 2 ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST, 2, 0, 0, {}, {}};
                    for (uint8_t& b : h.public_key) b = (uint8_t)((r = r * 1103515245u + 12345u) >> 16);
                    uint8_t b[NETPLAY_HANDSHAKE_PACKET];
                    handshake_encode(&h, b);
                    std::string m(reinterpret_cast<char*>(b), sizeof b);
                    if (batch % 2)
                        for (size_t i = 0; i < NETPLAY_HANDSHAKE_PROOF; i++) m += (char)((r = r * 1103515245u + 12345u) >> 16);
                    const std::string packet = mqtt_publish_packet(topic[k % 2], m, true);
                    x.publish_raw(packet);
                    x.publish_raw(packet);
                    published += 2;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the room is held before anyone comes
        (joiner_first ? join : host).channel.send(std::to_string(joiner_first ? road.port : broker.port));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (joiner_first ? host : join).channel.send(std::to_string(joiner_first ? broker.port : road.port));
        race_report h, j;
        const bool reported = take_reports(host, join, &h, &j, 4 * NET_WAIT_MS);
        stop = true;
        flood.join();
        x.finish();
        ASSERT_TRUE(reported);
        expect_races_alike(h, j, kTicks);
        for (const race_report* r : {&h, &j}) {
            SCOPED_TRACE(r == &h ? "host" : "joiner");
            std::printf("%s (%s): opened in %llu ms with %u key derivations; %u made-up proofs dropped\n",
                        r == &h ? "host" : "joiner", joiner_first ? "joiner first" : "host first",
                        (unsigned long long)r->open_ms, r->derivations, r->unproven);
            EXPECT_EQ(r->relay, 1u);
            EXPECT_LT(r->open_ms, 5000u) << r->log;
            EXPECT_GT(r->unproven, 0u); // the flood reached the room
            // Keys derived for the peer alone: a handshake without the proof costs nothing.
            EXPECT_EQ(r->derivations, 1u) << r->log;
        }
        std::printf("stranger: %ld handshakes published\n", published.load());
        std::fflush(stdout); // before the next case's forks
        EXPECT_GT(published.load(), 1000);
    }
}
} // namespace
