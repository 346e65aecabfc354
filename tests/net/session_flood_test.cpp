// Strangers flooding an online race, two programs (the joiner in a forked child) on loopback:
// junk datagrams from another address at about 16,000 a second into each side's punched UDP
// port while the race runs at 60 frames a second. The race keeps its frames, agrees on both
// sides and ends alike.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/net/netplay_crypto.h"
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

// Both sides checked alike: the race ran to its end, agreed and ended with the peer's end.
void expect_alike(const race_report& host, const race_report& join, uint32_t ticks) {
    for (const race_report* r : {&host, &join}) {
        SCOPED_TRACE(r == &host ? "host" : "joiner");
        EXPECT_EQ(r->ok, 1) << r->error << r->log;
        EXPECT_EQ(r->error, "");
        EXPECT_EQ(r->tick, ticks);
        EXPECT_EQ(r->finished, 1u);
        EXPECT_EQ(r->remote_end, ticks - 1);
        EXPECT_EQ(r->mismatches, 0u);
        EXPECT_GE(r->verified, ticks - 2 * NETPLAY_CHECK_INTERVAL);
    }
}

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

// A side told "mqtt_port via_port room_port" by the parent: the relay room on that broker,
// the punching towards the forwarder's endpoint on 127.0.0.3, a race paced by frames.
race_plan paced_plan(int32_t mode, uint32_t room_port, uint32_t ticks) {
    race_plan plan;
    plan.mode = mode;
    plan.port = room_port;
    plan.address = kRoom;
    plan.ticks = ticks;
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
    expect_alike(host, join, kTicks);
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
} // namespace
