// A broker link's life: against mosquitto on loopback (restarted on its port, or its client id
// taken by another client), the link is made again under a new client id with its
// subscription renewed, and pings only where the keep-alive needs it; against stand-ins it is up
// only once every SUBACK granted it (those of an earlier connection count for nothing), a
// broker that says nothing (or only CONNACK, or refuses the subscription) is left and tried
// again, a silent broker is found by the answer the link waits for and counted gone from its
// last word, and a broker that cannot be reached is tried again at growing intervals; the
// waits after a loss are drawn at random below a ceiling that grows while connections keep
// ending soon; a message too large for the receive buffer is skipped at the socket's pace.
#include <gtest/gtest.h>

#include <algorithm>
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
    mqtt_link_quiet_ping(net.link, true); // as a stream's link is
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
    ASSERT_EQ(net.link.pings, 1u) << "a PINGREQ went out";
    EXPECT_TRUE(poll_until([asked] { return net.link.answer_due_ms == 0 && net.link.last_heard_ms >= asked; },
                           [] { mqtt_link_pump(net.link); }));
    EXPECT_EQ(net.link.state, MQTT_LINK_UP);
    EXPECT_EQ(net.link.losses, 0u);
}

// An answer that came while the link's owner was busy elsewhere (no pump for longer than the
// answer's time) is read before that time is judged: the broker answered, and the link stays up.
TEST_F(LinkOnMosquitto, AnAnswerThatCameWhileTheLinkWasNotPumpedKeepsItUp) {
    begin_stream_link();
    ASSERT_TRUE(link_up_again(1));
    net.link.last_heard_ms = netplay_now_ms() - MQTT_QUIET_PING_MS;
    mqtt_link_pump(net.link);
    ASSERT_EQ(net.link.pings, 1u) << "a PINGREQ went out";
    ASSERT_NE(net.link.answer_due_ms, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its PINGRESP arrives, unread
    net.link.answer_due_ms = netplay_now_ms();                   // and its time is over meanwhile
    mqtt_link_pump(net.link);
    EXPECT_EQ(net.link.state, MQTT_LINK_UP);
    EXPECT_EQ(net.link.losses, 0u);
    EXPECT_EQ(net.link.answer_due_ms, 0u);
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
    ASSERT_NE(net.link.answer_due_ms, 0u);
    uint8_t subscribe[8 + MQTT_TOPIC_MAX];
    const size_t n = mqtt_encode_subscribe(subscribe, sizeof subscribe, 1, kTopic);
    ASSERT_TRUE(b.wait_received(0, n + 2)); // the SUBSCRIBE, then the PINGREQ
    EXPECT_EQ(b.received(0), std::string(reinterpret_cast<char*>(subscribe), n) + std::string("\xC0\x00", 2));
    mqtt_link_pump(net.link);
    EXPECT_EQ(net.link.state, MQTT_LINK_UP) << "within its deadline";
    net.link.answer_due_ms -= MQTT_PING_ANSWER_MS;
    ::testing::internal::CaptureStderr();
    mqtt_link_pump(net.link);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.link.losses, 1u);
    EXPECT_EQ(mqtt_link_socket(net.link), PLATFORM_SOCKET_INVALID);
    EXPECT_NE(log.find("rollback: the broker connection did not answer (broker 1); making it again"),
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
    net.link.answer_due_ms = now; // its PINGREQ's answer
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

// No broker listening: each round over the brokers waits a time drawn below its ceiling, 0.5 s,
// then twice as long each time, up to 3 s.
TEST_F(LinkOnStandIn, ABrokerThatCannotBeReachedIsTriedAgainAtGrowingIntervals) {
    held_port nobody;
    ASSERT_GT(nobody.port, 0) << nobody.why;
    settings = std::make_unique<broker_settings>(nobody.port, "127.0.0.1", "127.0.0.2", "");
    begin_stream_link();
    const uint64_t ceilings[] = {500, 1000, 2000, 3000, 3000};
    for (uint64_t w : ceilings) {
        const uint64_t now = netplay_now_ms();
        mqtt_link_pump(net.link); // both brokers refuse at once
        ASSERT_EQ(net.link.state, MQTT_LINK_WAITING);
        EXPECT_EQ(net.link.backoff_ms, w);
        EXPECT_GE(net.link.retry_at, now);
        EXPECT_LE(net.link.retry_at, netplay_now_ms() + w);
        net.link.retry_at = netplay_now_ms(); // the wait is over
    }
    EXPECT_EQ(net.link.made, 0u);
}

// A connection of the link, up on one end of a pair whose other end stands for the broker,
// made now (what it had before, its waits and counts, kept).
void up_on_pair(platform_socket* broker_end) {
    platform_socket ours;
    ASSERT_TRUE(tcp_pair(&ours, broker_end));
    mqtt_connection_start(net.link.conn, ours);
    net.link.state = MQTT_LINK_UP;
    net.link.up_since = net.link.last_heard_ms = net.link.last_sent_ms = netplay_now_ms();
    net.link.answer_due_ms = 0;
}

// The wait after a loss is drawn from 0 to its ceiling, so that the clients a broker lost
// together come back spread over it: of many losses, the waits cover the whole half second.
TEST(LinkWaits, AfterALossAreDrawnFromZeroToTheirCeiling) {
    held_port nobody;
    ASSERT_GT(nobody.port, 0) << nobody.why;
    broker_settings only(nobody.port);
    netplay_reset_session();
    const char* topics[] = {kTopic};
    uint64_t least = UINT64_MAX, most = 0;
    ::testing::internal::CaptureStderr();
    for (int k = 0; k < 200; k++) {
        mqtt_link_begin(net.link, topics, 1, false);
        platform_socket broker;
        up_on_pair(&broker);
        net.link.up_since -= MQTT_LASTING_MS; // a connection that lasted
        const uint64_t before = netplay_now_ms();
        mqtt_link_drop(net.link, "was dropped by the test");
        const uint64_t after = netplay_now_ms();
        platform_socket_close(broker);
        ASSERT_EQ(net.link.backoff_ms, MQTT_RETRY_FIRST_MS);
        ASSERT_GE(net.link.retry_at, before);
        ASSERT_LE(net.link.retry_at, after + MQTT_RETRY_FIRST_MS);
        least = std::min(least, net.link.retry_at - before);
        most = std::max(most, net.link.retry_at - before);
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_LT(least, MQTT_RETRY_FIRST_MS / 5) << "none come back at once";
    EXPECT_GT(most, MQTT_RETRY_FIRST_MS * 4 / 5) << "all come back at once";
    netplay_reset_session();
}

// Connections that keep ending soon after they are made (another client taking each new client
// id) double the wait's ceiling from the second on, up to MQTT_RETRY_LONG_MS, and the rounds
// after such a loss back off up to that ceiling too; one connection that lasts brings the
// ceiling back to MQTT_RETRY_FIRST_MS.
TEST(LinkWaits, GrowWhileConnectionsKeepEndingSoonAndComeBackOnceOneLasts) {
    held_port nobody;
    ASSERT_GT(nobody.port, 0) << nobody.why;
    broker_settings only(nobody.port);
    netplay_reset_session();
    const char* topics[] = {kTopic};
    mqtt_link_begin(net.link, topics, 1, false);
    const uint64_t ceilings[] = {500, 1000, 2000, 4000, 8000, 16000, 32000, 32000};
    ::testing::internal::CaptureStderr();
    for (uint64_t c : ceilings) {
        platform_socket broker;
        up_on_pair(&broker);
        mqtt_link_drop(net.link, "was ended by another client");
        platform_socket_close(broker);
        EXPECT_EQ(net.link.backoff_ms, c);
        EXPECT_LE(net.link.retry_at, netplay_now_ms() + c);
    }
    // Its broker not there now: the rounds keep to the long ceiling.
    net.link.retry_at = 0;
    mqtt_link_pump(net.link);
    EXPECT_EQ(net.link.backoff_ms, MQTT_RETRY_LONG_MS);
    platform_socket broker;
    up_on_pair(&broker);
    net.link.up_since -= MQTT_LASTING_MS;
    mqtt_link_drop(net.link, "was dropped by the test");
    platform_socket_close(broker);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.link.backoff_ms, MQTT_RETRY_FIRST_MS) << "a connection that lasted";
    EXPECT_NE(log.find("making it again within 32 s (its connections keep ending soon after they are made)"),
              std::string::npos)
        << log;
    netplay_reset_session();
}

// A PINGREQ goes out only where the keep-alive needs one (against mosquitto, which answers
// everything): a link whose acknowledged publishes are answered sends none, however quiet it is
// otherwise; a link that has sent nothing for most of the keep-alive sends one; a relay stream
// that has heard nothing for MQTT_QUIET_PING_MS sends one, and none while it hears its broker.
TEST_F(LinkOnMosquitto, PingsOnlyWhereTheKeepAliveNeedsOne) {
    const struct {
        const char* what;
        bool quiet_ping;
        uint64_t heard_ago, sent_ago;
        bool acked_publish;
        uint32_t pings;
    } rows[] = {
        {"a lobby host announcing, its announcement acknowledged", false, 30000, 0, true, 0},
        {"a link quiet for long but sending", false, 40000, 1000, false, 0},
        {"a link that sent nothing for most of the keep-alive", false, 1000, MQTT_KEEP_ALIVE_PING_MS, false, 1},
        {"a relay stream that hears its broker", true, 100, 100, false, 0},
        {"a quiet relay stream", true, MQTT_QUIET_PING_MS, 100, false, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        begin_stream_link();
        mqtt_link_quiet_ping(net.link, r.quiet_ping);
        ASSERT_TRUE(link_up_again(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const uint64_t now = netplay_now_ms();
        if (r.acked_publish) {
            const std::string offer(NETPLAY_ROOM_OFFER, 'o');
            ASSERT_EQ(mqtt_link_publish(net.link, "skdr_p2p_v2/matchmaking_room", offer.data(), offer.size(),
                                        MQTT_PUBLISH_ACKED, MQTT_SEND_WAIT, now + NET_WAIT_MS),
                      1);
            ASSERT_TRUE(poll_until([] { return net.link.answer_due_ms == 0; }, [] { mqtt_link_pump(net.link); }))
                << "its PUBACK";
        }
        net.link.last_heard_ms = now - r.heard_ago;
        net.link.last_sent_ms = now - r.sent_ago;
        mqtt_link_pump(net.link);
        EXPECT_EQ(net.link.pings, r.pings);
        EXPECT_TRUE(poll_until([] { return net.link.answer_due_ms == 0; }, [] { mqtt_link_pump(net.link); }))
            << "answered";
        EXPECT_EQ(net.link.losses, 0u);
        netplay_reset_session();
    }
}

// A broker that falls silent is found by the answer the link waits for, whichever it is: a
// PINGREQ's, an acknowledged publish's PUBACK, a SUBSCRIBE's SUBACK, or its own message back
// (asked once more with a PINGREQ) that does not come within MQTT_PING_ANSWER_MS.
TEST_F(LinkOnStandIn, ASilentBrokerIsFoundByTheAnswerTheLinkWaitsFor) {
    const char* const what[] = {"a PINGREQ", "an acknowledged publish", "a SUBSCRIBE", "its own message"};
    for (const char* w : what) {
        SCOPED_TRACE(w);
        fake_broker one;
        ASSERT_TRUE(one.start("127.0.0.1", 0, kAccept + kSuback1)); // and then nothing
        broker_settings only(one.port);
        begin_stream_link();
        mqtt_link_quiet_ping(net.link, false);
        const std::string mark = "S0000000C0DE";
        mqtt_link_echo(net.link, "skdr_p2p_v2/quickmatch", mark.data(), mark.size(), ROOM_OFFER_ID_AT, false);
        ASSERT_TRUE(link_up_again(1));
        const uint64_t now = netplay_now_ms();
        std::string offer(NETPLAY_ROOM_OFFER, 'q');
        offer.replace(ROOM_OFFER_ID_AT, mark.size(), mark);
        if (w == what[0]) net.link.last_sent_ms = now - MQTT_KEEP_ALIVE_PING_MS;
        if (w == what[1])
            mqtt_link_publish(net.link, "skdr_p2p_v2/matchmaking_room", offer.data(), offer.size(), MQTT_PUBLISH_ACKED,
                              MQTT_SEND_WAIT, now + NET_WAIT_MS);
        if (w == what[2]) mqtt_link_subscribe(net.link, MQTT_HELD_ID_FIRST, "skdr_p2p_v2/S0000000C0DE/1/h2c", MQTT_SEND_WAIT, now + NET_WAIT_MS);
        if (w == what[3])
            mqtt_link_publish(net.link, "skdr_p2p_v2/quickmatch", offer.data(), offer.size(), MQTT_PUBLISH_ECHOED,
                              MQTT_SEND_WAIT, now + NET_WAIT_MS);
        mqtt_link_pump(net.link);
        ASSERT_EQ(net.link.state, MQTT_LINK_UP) << "within its deadline";
        ::testing::internal::CaptureStderr();
        // Its answer's time over (twice for its own message: the PINGREQ that asks after it).
        for (int k = 0; k < 2 && net.link.state == MQTT_LINK_UP; k++) {
            if (net.link.answer_due_ms) net.link.answer_due_ms -= MQTT_PING_ANSWER_MS;
            if (net.link.echo_due_ms) net.link.echo_due_ms -= MQTT_PING_ANSWER_MS;
            mqtt_link_pump(net.link);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(net.link.losses, 1u);
        EXPECT_EQ(mqtt_link_refusal(net.link), MQTT_REFUSAL_NONE) << "a broker that says nothing refused nothing";
        EXPECT_NE(log.find("rollback: the broker connection did not answer (broker 1); making it again"), std::string::npos)
            << log;
        netplay_reset_session();
    }
}

} // namespace
