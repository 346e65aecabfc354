// A stranger on the same broker as a relayed race: a client subscribed to '#' that reads
// every message and, while the race runs, forges end packets and inputs, publishes genuine
// packets again, and sends handshakes of its own into both directions. Two programs (each a
// forked child) race a synthetic machine to its end: both run every tick, agree on the state
// at every check and at the end, and the stranger's captured bytes hold neither side's
// endpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/race_side.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoom = "MQTT:S00000000ACE";
constexpr uint32_t kTicks = 1600;

// One side: the race secret a lobby session would have left (the same on both sides), the
// relay room, a punching towards `dead_port` (held and never read: it gets no answer, and
// the race stays relayed, where the stranger is), the race to its end.
race_plan stranger_plan(int32_t mode, uint32_t room_port, uint16_t dead_port) {
    race_plan plan = room_plan(mode, room_port, kRoom, kTicks);
    plan.wait_us = 3000;
    plan.before_open = [dead_port] {
        for (uint32_t i = 0; i < NETPLAY_KEY; i++) lobby_handover.active_race_secret[i] = (uint8_t)(0x5A ^ i);
        lobby_handover.active_race_secret_valid = 1;
        punch_route(platform_endpoint{{127, 0, 0, 1}, dead_port});
    };
    return plan;
}

std::string plain_end(uint32_t tick) {
    uint8_t b[32];
    end_encode(tick, b);
    return std::string(reinterpret_cast<char*>(b), 32);
}

std::string forged_inputs(uint32_t tick) {
    input_packet p{};
    p.tick = tick;
    p.ack = NETPLAY_NO_ACK;
    p.count = 8;
    for (uint32_t k = 0; k < 8; k++) p.words[k] = (uint16_t)(0xFFFF - k * 977);
    uint8_t b[32];
    input_encode(&p, b);
    return std::string(reinterpret_cast<char*>(b), 32);
}

class Stranger : public ::testing::Test {
protected:
    mosquitto_server broker;
    child_process host, joiner;
    held_port room; // the room's topic number, one the system assigned
    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        ASSERT_GT(room.port, 0) << room.why;
    }
};

TEST_F(Stranger, OnTheBrokerCannotEndChangeOrReadARelayedRace) {
    const uint32_t room_port = (uint32_t)room.port;
    auto side = [room_port](int32_t mode) {
        return [mode, room_port](line_channel& ch) {
            held_port dead(SOCK_DGRAM, "127.0.0.1");
            return race_child_on_told_broker(ch, stranger_plan(mode, room_port, (uint16_t)dead.port));
        };
    };
    ASSERT_TRUE(host.start(side(NETPLAY_MODE_HOST)));
    ASSERT_TRUE(joiner.start(side(NETPLAY_MODE_JOIN)));
    // Threads and sockets only after the forks.
    mqtt_stranger x;
    ASSERT_TRUE(x.start((uint16_t)broker.port));
    host.channel.send(std::to_string(broker.port));
    joiner.channel.send(std::to_string(broker.port));

    std::string h2c, c2h;
    ASSERT_TRUE(poll_until([&] { return x.topics(&h2c, &c2h); }, [] { usleep(2000); }, 2 * NET_WAIT_MS));
    // The attacks, each into both directions, while the race runs.
    sealed_peer own_host, own_joiner;
    for (int round = 0; round < 3; round++) {
        for (const std::string* topic : {&h2c, &c2h}) {
            x.publish(*topic, plain_end(0));                                  // an end packet as older programs sent it
            x.publish(*topic, forged_sealed(1u << 20, plain_end(0)));         // one shaped as sealed, far ahead
            for (uint32_t t = 0; t < 20; t++) x.publish(*topic, forged_inputs(600 + round * 200 + t));
            for (uint32_t t = 0; t < 20; t++)
                x.publish(*topic, forged_sealed(2000 + t, forged_inputs(600 + round * 200 + t)));
            // Genuine packets published again: the newest few and some of the first.
            std::vector<std::string> genuine = x.payloads(*topic);
            size_t replayed = 0;
            for (size_t i = genuine.size(); i-- > 0 && replayed < 30;)
                if (genuine[i].size() == netplay_sealed_size(SEAL_SESSION)) x.publish(*topic, genuine[i]), replayed++;
            for (size_t i = 0; i < genuine.size() && i < 10; i++) x.publish(*topic, genuine[i]);
            // A handshake of its own, as host and as joiner.
            // (With a made-up proof of the room's secret, which nothing after the handshake asks.)
            const std::string proof(NETPLAY_HANDSHAKE_PROOF, 'p');
            x.publish(*topic, own_host.handshake(NETPLAY_ROLE_HOST, 0x1122334455667788ull) + proof);
            x.publish(*topic, own_joiner.handshake(NETPLAY_ROLE_JOIN, 0x1122334455667788ull) + proof);
        }
        usleep(300000);
    }

    race_report h, j;
    ASSERT_TRUE(take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS));
    x.finish();

    // The same race on both screens, ended by the peer's own end, not the forged tick 0.
    expect_races_alike(h, j, kTicks);
    for (const race_report* r : {&h, &j}) {
        SCOPED_TRACE(r == &h ? "host" : "joiner");
        EXPECT_EQ(r->relay, 1u); // the race ran where the stranger was
        EXPECT_EQ(r->ended_early, 0u);
        // Every forgery and replay was dropped and counted, logged a few times only.
        EXPECT_GE(r->drops, 40u);
        EXPECT_LE(r->drop_lines, NETPLAY_SEAL_DROP_LOGS + 1);
        EXPECT_EQ(r->handshake_lines, 1u);
        EXPECT_NE(r->udp_port, 0u);
    }
    // The endpoint messages went through the relay sealed: neither side's address and port
    // is in anything the stranger read.
    for (uint32_t port : {h.udp_port, j.udp_port}) {
        std::string endpoint("\x7f\x00\x00\x01", 4);
        endpoint += (char)(port >> 8);
        endpoint += (char)(port & 0xFF);
        EXPECT_FALSE(holds_bytes(x.all, endpoint)) << port;
        EXPECT_FALSE(holds_bytes(x.all, "127.0.0.1:" + std::to_string(port))) << port;
    }
    EXPECT_FALSE(holds_bytes(x.all, "SKP2P_EP"));
}

} // namespace
