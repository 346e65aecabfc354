// A stranger on the same broker as a relayed race: a client subscribed to '#' that reads
// every message and, while the race runs, forges end packets and inputs, publishes genuine
// packets again, and sends handshakes of its own into both directions. Two programs (each a
// forked child) race a synthetic machine to its end: both run every tick, agree on the state
// at every check and at the end, and the stranger's captured bytes hold neither side's
// endpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/byte_order.h"
#include "runtime/guest/guest.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoom = "MQTT:S00000000ACE";
constexpr uint32_t kPort = 27895;
constexpr uint32_t kTicks = 1600;
constexpr uint32_t kState = 0x4000;
constexpr uint64_t kRaceLimitMs = 120000;

void race_tick(void) { machine_step(kState, 0); }

uint64_t race_hash(void) { return netplay_hash(0xCBF29CE484222325ull, psx_ram + kState, MACHINE_BYTES); }

// What one side saw, as a line.
struct side_report {
    int ok = 0;
    uint32_t tick = 0, finished = 0, remote_end = 0, mismatches = 0, relay = 0, drops = 0, drop_lines = 0;
    uint32_t handshake_lines = 0, udp_port = 0, ended_by_peer = 0;
    unsigned long long hash = 0; // the verified tick
    std::string error;
    std::string encode(void) const {
        std::ostringstream o;
        o << ok << ' ' << tick << ' ' << finished << ' ' << remote_end << ' ' << mismatches << ' ' << relay << ' '
          << drops << ' ' << drop_lines << ' ' << handshake_lines << ' ' << udp_port << ' ' << ended_by_peer << ' '
          << hash << ' ' << (error.empty() ? "-" : error);
        return o.str();
    }
    static side_report decode(const std::string& line) {
        side_report r;
        std::istringstream in(line);
        in >> r.ok >> r.tick >> r.finished >> r.remote_end >> r.mismatches >> r.relay >> r.drops >> r.drop_lines >>
            r.handshake_lines >> r.udp_port >> r.ended_by_peer >> r.hash;
        std::getline(in, r.error);
        if (!r.error.empty() && r.error[0] == ' ') r.error.erase(0, 1);
        if (r.error == "-") r.error.clear();
        return r;
    }
};

// One side in a child: the race secret a lobby session would have left (the same on both
// sides), the relay room, a punching that cannot get through (the race stays relayed, where
// the stranger is), the race to its end.
side_report race_side(int32_t mode) {
    side_report r;
    glue_side glue(1);
    for (uint32_t i = 0; i < NETPLAY_KEY; i++) active_race_secret[i] = (uint8_t)(0x5A ^ i);
    active_race_secret_valid = 1;
    held_port dead(SOCK_DGRAM, "127.0.0.1"); // held and never read: the punching gets no answer
    punch_route(platform_endpoint{{127, 0, 0, 1}, (uint16_t)dead.port});
    netplay_options o = session_options(mode, kPort, kRoom);
    o.input_delay = 2;
    side_result opened = race_connect(o);
    // The endpoint this side sent to its peer (no STUN server: the local one stands for it).
    const std::string stands = "the local endpoint 127.0.0.1:";
    size_t at = opened.log.find(stands);
    if (at != std::string::npos) r.udp_port = (uint32_t)std::stoul(opened.log.substr(at + stands.size()));
    r.handshake_lines = (uint32_t)count_of(opened.log, "another handshake in the room ignored");
    if (!opened.ok) {
        r.error = "open: " + opened.error;
        return r;
    }
    netplay_bind_callbacks(racing_input, race_hash);
    std::memset(psx_ram + kState, 0, MACHINE_BYTES);
    bios_set_rnd(BIOS_RND_RESET);
    ::testing::internal::CaptureStderr();
    const uint64_t start = netplay_now_ms();
    int go = 1;
    while (go && netplay_current_tick() < kTicks && netplay_now_ms() - start < kRaceLimitMs) {
        go = netplay_rollback_advance(race_tick, kTicks - netplay_current_tick() >= 2 ? 2 : 1);
        usleep(3000);
        netplay_poll();
        // An end packet taken before our own last tick would be the stranger's.
        if (net.remote_ended && netplay_current_tick() + 50 < kTicks) r.ended_by_peer = 1;
    }
    r.finished = go && netplay_current_tick() == kTicks ? (uint32_t)netplay_finish(kTicks - 1) : 0;
    const std::string log = opened.log + ::testing::internal::GetCapturedStderr();
    r.ok = go;
    r.tick = netplay_current_tick();
    r.remote_end = net.remote_ended ? net.remote_end_tick : 0;
    r.mismatches = (uint32_t)count_of(log, "CHECKSUM MISMATCH");
    r.relay = net.relay;
    r.drops = net.seal_drops + net.bad_packets;
    r.drop_lines = (uint32_t)count_of(log, "a sealed packet ");
    r.handshake_lines = (uint32_t)count_of(log, "another handshake in the room ignored");
    r.hash = net.verified_tick; // the last tick whose state hashes both sides compared
    r.error = netplay_error();
    netplay_close();
    return r;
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
    void SetUp() override { ASSERT_GT(broker.start(), 0) << broker.why; }
};

TEST_F(Stranger, OnTheBrokerCannotEndChangeOrReadARelayedRace) {
    auto side = [](int32_t mode) {
        return [mode](line_channel& ch) {
            std::string line;
            if (!ch.receive(&line, NET_WAIT_MS)) return 1;
            broker_settings settings(std::stoi(line));
            stun_settings none;
            ch.send(race_side(mode).encode());
            return 0;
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
            x.publish(*topic, own_host.handshake(NETPLAY_ROLE_HOST, 0x1122334455667788ull));
            x.publish(*topic, own_joiner.handshake(NETPLAY_ROLE_JOIN, 0x1122334455667788ull));
        }
        usleep(300000);
    }

    std::string line;
    ASSERT_TRUE(host.channel.receive(&line, 4 * NET_WAIT_MS));
    side_report h = side_report::decode(line);
    ASSERT_TRUE(joiner.channel.receive(&line, 4 * NET_WAIT_MS));
    side_report j = side_report::decode(line);
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
    x.finish();

    for (const side_report* r : {&h, &j}) {
        SCOPED_TRACE(r == &h ? "host" : "joiner");
        EXPECT_EQ(r->ok, 1) << r->error;
        EXPECT_EQ(r->error, "");
        EXPECT_EQ(r->relay, 1u); // the race ran where the stranger was
        EXPECT_EQ(r->tick, kTicks);
        EXPECT_EQ(r->finished, 1u);
        EXPECT_EQ(r->ended_by_peer, 0u);
        EXPECT_EQ(r->remote_end, kTicks - 1); // the peer's own end, not the forged tick 0
        EXPECT_EQ(r->mismatches, 0u);
        // Every forgery and replay was dropped and counted, logged a few times only.
        EXPECT_GE(r->drops, 40u);
        EXPECT_LE(r->drop_lines, NETPLAY_SEAL_DROP_LOGS + 1);
        EXPECT_EQ(r->handshake_lines, 1u);
        EXPECT_NE(r->udp_port, 0u);
    }
    // The same race on both screens: the state hashes agreed up to the end.
    EXPECT_GE(h.hash, kTicks - 2 * NETPLAY_CHECK_INTERVAL);
    EXPECT_GE(j.hash, kTicks - 2 * NETPLAY_CHECK_INTERVAL);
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
