// A broker link's life: against mosquitto on loopback (restarted on its port, or its client id
// taken by another client), the link is made again under a new client id with its
// subscription renewed; against stand-ins it is up only on its SUBACK, a broker that says
// nothing (or only CONNACK, or refuses the subscription) is left and tried again, an
// unanswered keep-alive ends the connection, and a broker that cannot be reached is tried
// again at growing intervals; a message too large for the receive buffer is skipped at the
// socket's pace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "tests/net/broker_fixtures.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kTopic = "skdr_p2p_v2/S00000000B01/27888/h2c";
const std::string kAccept("\x20\x02\x00\x00", 4);
const std::string kSuback1("\x90\x03\x00\x01\x00", 5);        // packet 1 granted at QoS 0
const std::string kSuback1Refused("\x90\x03\x00\x01\x80", 5); // packet 1 refused
const std::string kSuback2("\x90\x03\x00\x02\x00", 5);
const std::string kSuback2Refused("\x90\x03\x00\x02\x80", 5);
const std::string kSuback3("\x90\x03\x00\x03\x00", 5);
// The topics of a link of up to three subscriptions (a search's link has three).
const char* const kTopics[] = {kTopic, "skdr_p2p_v2/matchmaking_room", "skdr_p2p_v2/quickmatch"};

// A message shaped as one sealed session packet, as a relay room's topic takes them.
std::string sealed_shape(char fill) {
    return std::string(1, (char)SEAL_SESSION) + std::string(netplay_sealed_size(SEAL_SESSION) - 1, fill);
}

std::string queue(void) { return std::string(reinterpret_cast<char*>(net.road.relay_queue), net.road.relay_queue_len); }

// The session stream's link, begun on kTopic and the count - 1 topics after it (its first
// connection made at the first pump).
void begin_stream_link(uint32_t count = 1) {
    netplay_reset_session();
    net.options.timeout_ms = NET_WAIT_MS;
    net.road.relay = 1;
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", kTopic);
    mqtt_link_begin(net.link, kTopics, count, false);
}

bool link_up_again(uint32_t made) {
    return poll_until([made] { return net.link.state == MQTT_LINK_UP && net.link.made >= made; },
                      [] { mqtt_link_pump(net.link); });
}

class LinkOnMosquitto : public OnOwnMosquitto {
protected:
    // A message from a client of its own arrives over the link (pumped) after it is published.
    void expect_delivered(char fill) {
        mqtt_stranger p;
        ASSERT_TRUE(p.start((uint16_t)broker.port, "skdrpublisher001"));
        p.publish(kTopic, sealed_shape(fill));
        EXPECT_TRUE(poll_until([&] { return queue().find(sealed_shape(fill)) != std::string::npos; },
                               [] { mqtt_pump_rx(); }))
            << "the renewed subscription delivers";
    }
};

// Whatever ends the connection, the link is made again with a new client id, and its
// subscription holds again.
TEST_F(LinkOnMosquitto, IsMadeAgainWithANewClientIdAndItsSubscription) {
    const char* cases[] = {"the broker restarts", "another client takes its client id"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        begin_stream_link();
        ASSERT_TRUE(link_up_again(1));
        const std::vector<std::string> before = broker.client_ids();
        ASSERT_FALSE(before.empty());
        const std::string first_id = before.back();
        mqtt_stranger taker;
        if (c == cases[0]) {
            broker.pause();
            ASSERT_TRUE(poll_until([] { return net.link.state != MQTT_LINK_UP; }, [] { mqtt_link_pump(net.link); }));
            EXPECT_EQ(mqtt_link_socket(net.link), PLATFORM_SOCKET_INVALID);
            ASSERT_GT(broker.resume(), 0) << broker.why;
        } else {
            ASSERT_TRUE(taker.start((uint16_t)broker.port, first_id.c_str()));
        }
        ASSERT_TRUE(link_up_again(2)) << broker.log();
        EXPECT_EQ(net.link.losses, 1u);
        EXPECT_EQ(net.road.stream_eof, 0u);
        const std::vector<std::string> after = broker.client_ids();
        ASSERT_FALSE(after.empty());
        EXPECT_NE(after.back(), first_id);
        expect_delivered(c == cases[0] ? 'r' : 't');
        taker.finish();
    }
}

// A PINGREQ on a quiet connection is answered (PINGRESP), and the link stays up.
TEST_F(LinkOnMosquitto, AnAnsweredKeepAliveKeepsTheLinkUp) {
    begin_stream_link();
    ASSERT_TRUE(link_up_again(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the link's own times lie before
    const uint64_t asked = netplay_now_ms();
    net.link.last_heard_ms = asked - MQTT_QUIET_PING_MS;
    mqtt_link_pump(net.link);
    // The answer may come within the same pump on loopback: the PINGREQ is told by its time.
    ASSERT_GE(net.link.last_ping_ms, asked) << "a PINGREQ went out";
    EXPECT_TRUE(poll_until([asked] { return net.link.ping_sent_ms == 0 && net.link.last_heard_ms >= asked; },
                           [] { mqtt_link_pump(net.link); }));
    EXPECT_EQ(net.link.state, MQTT_LINK_UP);
    EXPECT_EQ(net.link.losses, 0u);
}

// A message much larger than the receive buffer (16 MiB), then one of a relay packet's size:
// read once every 25 ms, as the search and the lobby read their links, the second comes within
// a few reads (counted out 16 KiB a read, it took over a thousand, 26 s).
TEST_F(LinkOnMosquitto, ALongMessageIsSkippedAtTheSocketsPace) {
    begin_stream_link();
    ASSERT_TRUE(link_up_again(1));
    mqtt_stranger p;
    ASSERT_TRUE(p.start((uint16_t)broker.port, "skdrpublisher002"));
    p.publish(kTopic, std::string(16u << 20, 'L'));
    p.publish(kTopic, sealed_shape('m'));
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    int reads = 0;
    while (queue() != sealed_shape('m') && reads < 2000 && net.link.state == MQTT_LINK_UP) {
        mqtt_pump_rx();
        reads++;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue(), sealed_shape('m'));
    EXPECT_LT(reads, 200) << s << " s";
    EXPECT_EQ(net_counts.mqtt_oversized, 1u);
    EXPECT_EQ(net.link.losses, 0u);
    EXPECT_NE(log.find("rollback: MQTT packet of 16777257 bytes skipped"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// A stand-in broker as the only broker of the settings.
class LinkOnStandIn : public OnOwnStandIn {
protected:
    void serve(const std::string& reply) {
        stand_in(reply);
        begin_stream_link();
    }
};

// A broker that answers the CONNECT with less than every subscription granted is never taken
// as up: its connection is closed after its deadline (at once for a refusal) and the broker is
// tried again.
TEST_F(LinkOnStandIn, IsUpOnlyOnceEverySubscriptionIsGranted) {
    struct row {
        const char* what;
        uint32_t topics;
        std::string reply;
        uint64_t least_ms; // before the second connection
    } rows[] = {
        {"silent", 1, "", MQTT_CONNACK_WAIT_MS},
        {"CONNACK only", 1, kAccept, MQTT_SUBACK_WAIT_MS},
        {"its subscription refused", 1, kAccept + kSuback1Refused, 0},
        {"one of three granted", 3, kAccept + kSuback1, MQTT_SUBACK_WAIT_MS},
        {"two of three granted", 3, kAccept + kSuback1 + kSuback3, MQTT_SUBACK_WAIT_MS},
        {"two of three granted, one refused", 3, kAccept + kSuback1 + kSuback2Refused + kSuback3, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_broker one;
        ASSERT_TRUE(one.start("127.0.0.1", 0, r.reply));
        broker_settings only(one.port);
        begin_stream_link(r.topics);
        const uint64_t start = netplay_now_ms();
        ASSERT_TRUE(poll_until([&] { return one.connections() >= 2; }, [] { mqtt_link_pump(net.link); }));
        EXPECT_GE(netplay_now_ms() - start, r.least_ms);
        EXPECT_EQ(net.link.made, 0u);
        EXPECT_NE(net.link.state, MQTT_LINK_UP);
        EXPECT_EQ(mqtt_link_socket(net.link), PLATFORM_SOCKET_INVALID);
        EXPECT_GE(mqtt_link_down_ms(net.link) + 1, netplay_now_ms() - start);
        netplay_reset_session();
    }
}

// A PINGREQ unanswered for MQTT_PING_ANSWER_MS: the broker is gone, the connection closed and
// made again with another client id.
TEST_F(LinkOnStandIn, AnUnansweredKeepAliveEndsTheConnection) {
    serve(kAccept + kSuback1); // and then nothing, PINGRESP neither
    ASSERT_TRUE(link_up_again(1));
    net.link.last_heard_ms = netplay_now_ms() - MQTT_QUIET_PING_MS;
    mqtt_link_pump(net.link);
    ASSERT_NE(net.link.ping_sent_ms, 0u);
    uint8_t subscribe[8 + MQTT_TOPIC_MAX];
    const size_t n = mqtt_encode_subscribe(subscribe, sizeof subscribe, 1, kTopic);
    ASSERT_TRUE(b.wait_received(0, n + 2)); // the SUBSCRIBE, then the PINGREQ
    EXPECT_EQ(b.received(0), std::string(reinterpret_cast<char*>(subscribe), n) + std::string("\xC0\x00", 2));
    mqtt_link_pump(net.link);
    EXPECT_EQ(net.link.state, MQTT_LINK_UP) << "within its deadline";
    net.link.ping_sent_ms -= MQTT_PING_ANSWER_MS;
    ::testing::internal::CaptureStderr();
    mqtt_link_pump(net.link);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.link.losses, 1u);
    EXPECT_EQ(mqtt_link_socket(net.link), PLATFORM_SOCKET_INVALID);
    EXPECT_NE(log.find("rollback: the broker connection did not answer its keep-alive (broker 1); making it again"),
              std::string::npos)
        << log;
    ASSERT_TRUE(link_up_again(2));
    EXPECT_EQ(b.connections(), 2);
    EXPECT_NE(b.connect_packet(0), b.connect_packet(1));
}

// The grants of a connection are its own: a link made again on a broker that answers CONNECT
// and nothing more is not up on the grants its last connection had.
TEST_F(LinkOnStandIn, TheLastConnectionsGrantsCountForNothingOnTheNext) {
    ASSERT_TRUE(b.start("127.0.0.1", 0, std::vector<std::string>{kAccept + kSuback1, kAccept}));
    settings = std::make_unique<broker_settings>(b.port);
    begin_stream_link();
    ASSERT_TRUE(link_up_again(1));
    mqtt_link_drop(net.link, "was dropped by the test");
    ASSERT_TRUE(poll_until([] { return net.link.state == MQTT_LINK_SUBSCRIBING || net.link.state == MQTT_LINK_UP; },
                           [] { mqtt_link_pump(net.link); }));
    const uint64_t until = netplay_now_ms() + 300;
    poll_until([until] { return net.link.state == MQTT_LINK_UP || netplay_now_ms() >= until; },
               [] { mqtt_link_pump(net.link); });
    EXPECT_EQ(b.connections(), 2);
    EXPECT_NE(net.link.state, MQTT_LINK_UP);
    EXPECT_EQ(net.link.made, 1u);
}

// A broker that falls silent is gone from its last word on, not from when its silence was
// found: a relayed session without a broker ends MQTT_UNREACHABLE_MS after the broker's last
// word (here 9 s ago, its keep-alive unanswered), not that long after the loss was seen.
TEST_F(LinkOnStandIn, ASilentBrokerIsCountedGoneFromItsLastWord) {
    ASSERT_TRUE(b.start("127.0.0.1", 0, std::vector<std::string>{kAccept + kSuback1, ""})); // then silent
    settings = std::make_unique<broker_settings>(b.port);
    begin_stream_link();
    ASSERT_TRUE(link_up_again(1));
    const uint64_t now = netplay_now_ms();
    net.link.last_heard_ms = now - 9000;
    net.link.ping_sent_ms = now - MQTT_PING_ANSWER_MS;
    ::testing::internal::CaptureStderr();
    mqtt_pump_rx();
    EXPECT_EQ(net.link.losses, 1u);
    EXPECT_GE(mqtt_link_down_ms(net.link), 9000u);
    const bool ended = poll_until([] { return net.road.stream_eof != 0; }, [] { mqtt_pump_rx(); }, 5000);
    const uint64_t took = netplay_now_ms() - now;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << log;
    EXPECT_LT(took, 5000u);
    EXPECT_NE(log.find("rollback: no broker connection for 10 s; the relay has ended"), std::string::npos) << log;
}

// A broker that takes longer than the SUBACK's deadline to get to the SUBACK, because it is
// still sending what came before it (a long retained message, here a PUBLISH in parts 300 ms
// apart), is waited for while its bytes come: the link is up on its first connection.
TEST_F(LinkOnStandIn, ABrokerStillSendingBeforeItsSubackIsWaitedFor) {
    platform_socket listener = platform_socket_tcp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    ASSERT_EQ(platform_socket_bind(listener, &at), 0);
    ASSERT_EQ(platform_socket_listen(listener, 4), 0);
    ASSERT_EQ(platform_socket_local_endpoint(listener, &at), 0);
    settings = std::make_unique<broker_settings>(at.port);
    constexpr size_t parts = 10, part = 4096;
    std::atomic<int> accepted{0};
    std::thread slow([&] {
        while (platform_socket_ready(listener, 0, 20) <= 0) {}
        long r;
        platform_socket c = platform_socket_accept(listener, nullptr, &r);
        accepted++;
        char connect[64];
        platform_socket_recv(c, connect, sizeof connect); // the CONNECT, whole on loopback
        std::string head = kAccept + std::string(1, '\x30');
        uint8_t len[4];
        head += std::string(reinterpret_cast<char*>(len), mqtt_encode_length(len, 2 + 1 + parts * part)) + std::string("\x00\x01x", 3);
        platform_socket_send(c, head.data(), head.size());
        const std::string bytes(part, 'P');
        for (size_t k = 0; k < parts; k++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            platform_socket_send(c, bytes.data(), bytes.size());
        }
        platform_socket_send(c, kSuback1.data(), kSuback1.size());
        // A link that had given up would have connected again by now.
        if (platform_socket_ready(listener, 0, 200) > 0) accepted++;
        platform_socket_close(c);
    });
    begin_stream_link();
    const uint64_t start = netplay_now_ms();
    const bool up = poll_until([] { return net.link.state == MQTT_LINK_UP; }, [] { mqtt_link_pump(net.link); });
    slow.join();
    platform_socket_close(listener);
    EXPECT_TRUE(up);
    EXPECT_GE(netplay_now_ms() - start, MQTT_SUBACK_WAIT_MS);
    EXPECT_EQ(accepted, 1) << "no second connection";
    EXPECT_EQ(net.link.made, 1u);
}

// The relay's send on a connection its broker closed fails: the packet is dropped (the
// rollback sends its inputs again) and the connection made again; the session goes on.
TEST_F(LinkOnStandIn, ASendTheConnectionRefusesMakesItAgainAndTheSessionGoesOn) {
    serve(kAccept + kSuback1);
    ASSERT_TRUE(link_up_again(1));
    b.stop(); // the broker closes the connection; nothing reads it here
    const std::string packet = sealed_shape('s');
    for (int k = 0; k < 50 && net.link.state == MQTT_LINK_UP; k++) {
        ASSERT_EQ(send_raw(packet.data(), packet.size()), 1) << netplay_error();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(net.link.state, MQTT_LINK_UP);
    EXPECT_EQ(net.link.losses, 1u);
    EXPECT_EQ(net.failed, 0u) << netplay_error();
    EXPECT_EQ(send_raw(packet.data(), packet.size()), 1) << "dropped while it is made again";
}

// No broker listening: each round over the brokers waits 0.5 s, then twice as long each time,
// up to 3 s (and a fifth more at most).
TEST_F(LinkOnStandIn, ABrokerThatCannotBeReachedIsTriedAgainAtGrowingIntervals) {
    held_port nobody;
    ASSERT_GT(nobody.port, 0) << nobody.why;
    settings = std::make_unique<broker_settings>(nobody.port, "127.0.0.1", "127.0.0.2", "");
    begin_stream_link();
    const uint64_t waits[] = {500, 1000, 2000, 3000, 3000};
    for (uint64_t w : waits) {
        const uint64_t now = netplay_now_ms();
        mqtt_link_pump(net.link); // both brokers refuse at once
        ASSERT_EQ(net.link.state, MQTT_LINK_WAITING);
        EXPECT_GE(net.link.retry_at, now + w);
        EXPECT_LE(net.link.retry_at, netplay_now_ms() + w + w / 5);
        net.link.retry_at = netplay_now_ms(); // the wait is over
    }
    EXPECT_EQ(net.link.made, 0u);
}

} // namespace
