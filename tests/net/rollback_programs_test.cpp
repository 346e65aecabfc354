// Two programs race 4,000 ticks of a synthetic deterministic tick over guest RAM, one in a
// forked child, through a lagging and lossy loopback road: the relay (a proxy before a real
// mosquitto that holds every MQTT packet 10..25 ms on each of its two passes, into the broker
// and out of it, and loses some input messages on their way in) and direct UDP (a forwarder
// between the punched endpoints that holds datagrams 30..120 ms and loses some). A packet on
// the relay's TCP never overtakes the one before it, so its wait is near the longest of the
// range: the relay's range is the shorter, or its 4,000 ticks, at 16 unconfirmed ticks per
// round trip, would take a minute.
// Inputs change every few ticks, so predictions fail and ticks are rolled back; the state
// hashes of both sides agree at every check, and the match ends with both end packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/race_side.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoom = "MQTT:S00000000AC7";
constexpr uint32_t kTicks = 4000;
constexpr uint64_t kRaceLimitMs = 240000;

// Opens the race session (relay room; direct UDP when punching gets through) and races.
race_report race_side(int32_t mode, uint32_t room_port) {
    race_plan plan = room_plan(mode, room_port, kRoom, kTicks);
    plan.limit_ms = kRaceLimitMs;
    return run_race_side(plan);
}

// A lag of 30..120 ms from a small generator of the road's own.
struct lag {
    uint32_t state = 12345;
    uint32_t next(void) {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint64_t delay(void) { return 30 + next() % 91; }
    uint64_t pass_delay(void) { return 10 + next() % 16; } // one of a relay message's two passes
    bool lose(void) { return next() % 100 < 6; }
};

class RollbackPrograms : public ::testing::Test {
protected:
    mosquitto_server broker;
    child_process joiner;
    race_report host, join;
    held_port room; // the room's topic number, one the system assigned
    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        ASSERT_GT(room.port, 0) << room.why;
    }
    void TearDown() override { clear_punch_route(); }

    // The joiner in a child, told the broker port its MQTT client uses and the forwarder's
    // endpoint it punches towards; the host here.
    void race(bool relay_road) {
        ASSERT_TRUE(joiner.start([](line_channel& ch) {
            std::string line;
            if (!ch.receive(&line, NET_WAIT_MS)) return 1;
            int mqtt_port = 0, via_port = 0;
            uint32_t room_port = 0;
            std::istringstream(line) >> mqtt_port >> via_port >> room_port;
            broker_settings settings(mqtt_port);
            stun_settings none;
            punch_route(platform_endpoint{{127, 0, 0, 3}, (uint16_t)via_port});
            ch.send(race_side(NETPLAY_MODE_JOIN, room_port).encode());
            return 0;
        }));
        // Threads only after the fork. Each road's lag outlives the road, whose thread reads
        // it until it stops.
        lag udp_lag, relay_lag;
        udp_forwarder fw;
        if (relay_road) {
            fw.pass = [](bool, const uint8_t*, size_t, uint64_t) { return false; }; // no punching
        } else {
            fw.pass = [&](bool, const uint8_t* b, size_t n, uint64_t) {
                return !(n == netplay_sealed_size(SEAL_SESSION) && b[0] == SEAL_SESSION && udp_lag.lose());
            };
            fw.delay_ms = [&](bool, const uint8_t*, size_t n) -> uint64_t {
                return n == NETPLAY_SESSION_PACKET ? udp_lag.delay() : 0;
            };
        }
        ASSERT_TRUE(fw.start("127.0.0.3"));
        relay_proxy proxy;
        relay_lag.state = 777;
        // Each message passes the proxy twice, on the sender's connection and the receiver's;
        // it is lost on the way in only (one loss a message, as on UDP).
        proxy.delay_ms = [&](bool) { return relay_lag.pass_delay(); };
        proxy.drop = [&](bool to_broker, const uint8_t* p, size_t n) {
            return to_broker && n == netplay_sealed_size(SEAL_SESSION) && p[0] == SEAL_SESSION && relay_lag.lose();
        };
        int mqtt_port = broker.port;
        if (relay_road) {
            ASSERT_TRUE(proxy.start((uint16_t)broker.port));
            mqtt_port = proxy.port;
        }
        joiner.channel.send(std::to_string(mqtt_port) + " " + std::to_string(fw.b.port) + " " +
                            std::to_string(room.port));
        {
            broker_settings settings(mqtt_port);
            stun_settings none;
            punch_route(fw.a);
            host = race_side(NETPLAY_MODE_HOST, (uint32_t)room.port);
        }
        std::string line;
        ASSERT_TRUE(joiner.channel.receive(&line, (int)kRaceLimitMs + NET_WAIT_MS));
        join = race_report::decode(line);
        for (const race_report* r : {&host, &join}) // for the log
            std::printf("%s: tick=%u verified=%u rollbacks=%u max_depth=%u race=%llums finish=%llums %s\n",
                        r == &host ? "host" : "joiner", r->tick, r->verified, r->rollbacks, r->max_depth,
                        (unsigned long long)r->race_ms, (unsigned long long)r->finish_ms, r->error.c_str());
        EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
        if (relay_road) EXPECT_GT(proxy.dropped(), 0) << "the road lost messages";
        else EXPECT_GT(fw.dropped(true) + fw.dropped(false), 0) << "the road lost datagrams";
        proxy.stop();
        fw.stop();
        // The side ahead guesses the other's words and rolls back; the side behind may have
        // every word in time and never guess.
        EXPECT_GT(host.rollbacks + join.rollbacks, 0u);
        for (const race_report* r : {&host, &join}) {
            SCOPED_TRACE(r == &host ? "host" : "joiner");
            EXPECT_EQ(r->error, "");
            EXPECT_EQ(r->ok, 1);
            EXPECT_EQ(r->tick, kTicks);
            EXPECT_LE(r->max_depth, 16u);
            EXPECT_EQ(r->mismatches, 0u);
            EXPECT_GE(r->verified, kTicks - 200) << "checks compared up to the end";
            EXPECT_EQ(r->finished, 1u);
            EXPECT_EQ(r->remote_end, kTicks - 1) << "the peer's end packet came";
            EXPECT_EQ(r->udp_direct, relay_road ? 0u : 1u);
            // Two honest sides: the peer's own handshake, seen again, is no stranger's.
            EXPECT_EQ(r->stranger_handshakes, 0u);
            EXPECT_EQ(r->handshake_lines, 0u) << r->log;
            EXPECT_EQ(r->drops, 0u) << r->log;
        }
    }
};

TEST_F(RollbackPrograms, FourThousandTicksOverALaggingLossyRelayAgree) { race(true); }

TEST_F(RollbackPrograms, FourThousandTicksOverLaggingLossyDirectUdpAgree) { race(false); }
} // namespace
