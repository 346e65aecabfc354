// The MQTT client's packet builders and its receive parser, fed by hand.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"

namespace {

const char* kTopic = "skdr_p2p_v2/S0123456789A/27888/h2c";

std::string length_bytes(size_t v) {
    uint8_t b[4];
    size_t n = mqtt_encode_length(b, v);
    return std::string(reinterpret_cast<char*>(b), n);
}

// A message shaped as one sealed session packet (its kind byte, then one letter): what a
// relay message carries.
std::string packets(char c) { return std::string(1, (char)SEAL_SESSION) + std::string(netplay_sealed_size(SEAL_SESSION) - 1, c); }

// A PUBLISH as a broker sends it; qos adds a packet identifier.
std::string publish(const std::string& topic, const std::string& payload, int qos = 0) {
    std::string var;
    var += char(topic.size() >> 8);
    var += char(topic.size() & 0xFF);
    var += topic;
    if (qos) var += std::string("\x12\x34", 2);
    var += payload;
    return std::string(1, char(0x30 | (qos << 1))) + length_bytes(var.size()) + var;
}

class MqttReceive : public ::testing::Test {
protected:
    void SetUp() override {
        netplay_reset_session();
        std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", kTopic);
    }
    // Bytes as one read from the socket would place them.
    void feed(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            size_t room = MQTT_RX_SIZE - net.link.conn.rx_len;
            ASSERT_GT(room, 0u);
            size_t n = std::min(room, bytes.size() - at);
            std::memcpy(net.link.conn.rx + net.link.conn.rx_len, bytes.data() + at, n);
            mqtt_rx_take(net.link.conn, n);
            at += n;
        }
    }
    std::string queue() const {
        return std::string(reinterpret_cast<const char*>(net.road.relay_queue), net.road.relay_queue_len);
    }
};

TEST_F(MqttReceive, PublishSplitAcrossReadsIsQueuedOnceAfterTheSecond) {
    std::string p = publish(kTopic, packets('A'));
    feed(p.substr(0, 10));
    EXPECT_EQ(net.road.relay_queue_len, 0u);
    EXPECT_EQ(net.link.conn.rx_len, 10u);
    feed(p.substr(10));
    EXPECT_EQ(queue(), packets('A'));
    EXPECT_EQ(net.link.conn.rx_len, 0u);
}

TEST_F(MqttReceive, TwoSessionPublishesInOneReadAreQueuedInOrderAndOtherTopicsSkipped) {
    feed(publish(kTopic, packets('1')) + publish("skdr_p2p_v2/S0123456789A/27888/c2h", packets('o')) +
         publish(std::string(kTopic) + "x", packets('l')) + publish(kTopic, packets('2')));
    EXPECT_EQ(queue(), packets('1') + packets('2'));
}

TEST_F(MqttReceive, QosPacketIdentifierIsNotPartOfThePayload) {
    feed(publish(kTopic, packets('p'), 1));
    EXPECT_EQ(queue(), packets('p'));
}

TEST_F(MqttReceive, OtherPacketsAreSkippedByTheirLengthAndSubacksCounted) {
    std::string suback("\x90\x03\x00\x01\x00", 5);
    std::string pingresp("\xD0\x00", 2);
    std::string unknown = std::string("\xF0", 1) + length_bytes(200) + std::string(200, '\x30');
    feed(suback + pingresp + unknown + publish(kTopic, packets('a')) + suback);
    EXPECT_EQ(queue(), packets('a'));
    EXPECT_EQ(net.link.conn.subacks, 2u);
}

TEST_F(MqttReceive, PublishWhoseTopicRunsPastItsPacketIsSkipped) {
    std::string bad = std::string("\x30\x04\x00\x40", 4) + "ab"; // topic length 64 in 4 bytes
    feed(bad + publish(kTopic, packets('k')));
    EXPECT_EQ(queue(), packets('k'));
}

TEST_F(MqttReceive, PayloadThatWouldOverflowTheQueueIsDroppedWhole) {
    const size_t one = packets('y').size();
    net.road.relay_queue_len = NETPLAY_RELAY_QUEUE_SIZE - one - 1;
    feed(publish(kTopic, packets('y')));
    EXPECT_EQ(net.road.relay_queue_len, NETPLAY_RELAY_QUEUE_SIZE - 1);
    net.road.relay_queue_len = NETPLAY_RELAY_QUEUE_SIZE - one;
    feed(publish(kTopic, packets('y')));
    EXPECT_EQ(net.road.relay_queue_len, NETPLAY_RELAY_QUEUE_SIZE);
}

TEST_F(MqttReceive, OversizedPacketIsCountedOutAndParsingGoesOn) {
    // Larger than the receive buffer: skipped as its bytes come, in reads of any size,
    // logged once for the session.
    std::string big = publish(kTopic, std::string(40000, 'B'));
    std::string stream = publish(kTopic, packets('1')) + big + publish(kTopic, packets('2')) + big +
                         publish(kTopic, packets('3'));
    ::testing::internal::CaptureStderr();
    for (size_t at = 0; at < stream.size(); at += 1000) feed(stream.substr(at, 1000));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue(), packets('1') + packets('2') + packets('3'));
    EXPECT_EQ(net_counts.mqtt_oversized, 2u);
    EXPECT_EQ(net.link.conn.skip, 0u);
    size_t first = log.find("rollback: MQTT packet of 40040 bytes skipped");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("rollback:", first + 1), std::string::npos) << log;
}

TEST_F(MqttReceive, OversizedHeaderSplitBeforeItsLengthIsStillSkipped) {
    std::string big = publish(kTopic, std::string(20000, 'B'));
    ::testing::internal::CaptureStderr();
    feed(big.substr(0, 2)); // the length is not whole yet
    feed(big.substr(2) + publish(kTopic, packets('x')));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue(), packets('x'));
}

// A watched topic (not a relay room's) takes messages of any length.
TEST_F(MqttReceive, PacketOfExactlyTheBufferSizeIsTakenWhole) {
    const std::string topic = "skdr_p2p_v2/watched";
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", topic.c_str());
    // One byte of packet type, two of remaining length, two of topic length, the topic.
    const size_t payload = MQTT_RX_SIZE - 1 - 2 - 2 - topic.size();
    std::string p = publish(topic, std::string(payload, 'z'));
    ASSERT_EQ(p.size(), MQTT_RX_SIZE);
    feed(p);
    EXPECT_EQ(net.road.relay_queue_len, payload);
    EXPECT_EQ(net_counts.mqtt_oversized, 0u);
}

TEST_F(MqttReceive, MalformedLengthEndsTheConnection) {
    ::testing::internal::CaptureStderr();
    feed(publish(kTopic, packets('k')) + std::string("\x30\xFF\xFF\xFF\xFF\x01", 6) + publish(kTopic, packets('n')));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue(), packets('k'));
    EXPECT_EQ(net.link.conn.skip, MQTT_SKIP_REST); // the connection's reader then ends it
    EXPECT_EQ(net.link.conn.rx_len, 0u);
    feed(publish(kTopic, packets('s')));
    EXPECT_EQ(queue(), packets('k'));
    EXPECT_NE(log.find("malformed"), std::string::npos);
}

// Anyone who can publish on the session topic can send a message of any length. One that is
// neither a handshake nor one sealed packet (a packet in the clear among them) is dropped
// whole (logged once a session), so the packets around it keep their framing: every sealed
// input packet after a forged one is applied and the race goes on.
TEST_F(MqttReceive, ForgedPublishBetweenValidPacketsIsDroppedAndTheFramingHolds) {
    net.road.relay = 1; // no broker connection: the queue alone, read as the session reads it
    net.options.mode = NETPLAY_MODE_HOST;
    sealed_peer keys;
    ASSERT_TRUE(key_session(&keys));
    auto input = [&](uint32_t tick) {
        uint8_t b[32];
        make_input(b, tick, 1, 0x40);
        return std::string(reinterpret_cast<char*>(b), 32);
    };
    ::testing::internal::CaptureStderr();
    feed(publish(kTopic, keys.seal(input(0))));
    for (size_t forged : {1u, 31u, 33u, 56u, 58u}) feed(publish(kTopic, std::string(forged, (char)SEAL_SESSION)));
    feed(publish(kTopic, input(1)));                      // in the clear
    feed(publish(kTopic, keys.seal(input(1)) + keys.seal(input(2)))); // two packets in one message
    feed(publish(kTopic, keys.seal(input(1))) + publish(kTopic, keys.seal(input(2))));
    ASSERT_EQ(receive_available(), 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net_counts.relay_misframed, 7u);
    EXPECT_EQ(net_counts.bad_packets + net_counts.seal_drops, 0u);
    EXPECT_EQ(net.road.packet_fill, 0u);
    ASSERT_EQ(net_rollback.remote_contiguous_valid, 1u);
    EXPECT_EQ(net_rollback.remote_contiguous, 2u);
    for (uint32_t t = 0; t <= 2; t++) EXPECT_EQ(net_rollback.remote_inputs[t].buttons, 0x40 + t) << t;
    EXPECT_EQ(log, "rollback: relay message of 1 bytes dropped (neither a handshake nor a sealed packet)\n");
}

// A matchmaking topic as the session's own topic (as a test's watcher subscribes to it):
// its messages are queued whatever their length.
TEST_F(MqttReceive, MatchmakingMessagesOfAnyLengthAreQueued) {
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", MQTT_TOPIC_MATCHMAKING_ROOM);
    feed(publish(MQTT_TOPIC_MATCHMAKING_ROOM, std::string(24, 'o')) + publish(MQTT_TOPIC_MATCHMAKING_ROOM, "marker"));
    EXPECT_EQ(queue(), std::string(24, 'o') + "marker");
    EXPECT_EQ(net_counts.relay_misframed, 0u);
}

// One read of a connection takes a buffer's worth of packets, and the bytes of a packet too
// large for the buffer that it skips count for nothing of that: read on a read that began
// while skipping, the packets behind the skipped one come in the same read (were the skipped
// bytes counted as packets, the read would end once past them).
TEST_F(MqttReceive, BytesSkippedInAReadLeaveTheReadItsBufferOfPackets) {
    platform_socket ours, broker;
    ASSERT_TRUE(tcp_pair(&ours, &broker));
    mqtt_connection_start(net.link.conn, ours);
    auto arrive = [&](const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const long n = platform_socket_send(broker, bytes.data() + done, bytes.size() - done);
            ASSERT_TRUE(n > 0 || platform_net_retry(n));
            if (n > 0) done += (size_t)n;
        }
        int waiting = 0; // every byte there before the read
        for (int k = 0; k < 3000 && waiting < (int)bytes.size(); k++) {
            ASSERT_EQ(::ioctl((int)ours, FIONREAD, &waiting), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(waiting, (int)bytes.size());
    };
    // The long one's bytes after the first read end 1,000 bytes short of a whole buffer, so
    // the read that ends its skip takes only the first 1,000 bytes behind it.
    const size_t head = publish(kTopic, std::string(3 * MQTT_RX_SIZE, 'B')).size() - 3 * MQTT_RX_SIZE;
    const std::string big = publish(kTopic, std::string(3 * MQTT_RX_SIZE - 1000 - head, 'B'));
    std::string behind, stream = big.substr(MQTT_RX_SIZE);
    for (char c = 'a'; stream.size() - (big.size() - MQTT_RX_SIZE) < MQTT_RX_SIZE * 3 / 4; c++) {
        behind += packets(c);
        stream += publish(kTopic, packets(c));
    }
    ::testing::internal::CaptureStderr();
    arrive(big.substr(0, MQTT_RX_SIZE));
    EXPECT_EQ(mqtt_connection_read(net.link.conn), 1);
    EXPECT_EQ(net.link.conn.skip, big.size() - MQTT_RX_SIZE);
    arrive(stream); // the rest of the long one, then the packets behind it
    EXPECT_EQ(mqtt_connection_read(net.link.conn), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.link.conn.skip, 0u);
    EXPECT_EQ(queue().size(), behind.size());
    EXPECT_TRUE(queue() == behind) << "the packets behind, whole and in order";
    platform_socket_close(ours);
    platform_socket_close(broker);
}

// ---------------------------------------------------------------------------
TEST(MqttPackets, ConnectAsTheBrokerExpectsIt) {
    char id[17];
    mqtt_client_id(0x1122334455667788ull, id);
    EXPECT_STREQ(id, "skdr33445566" "7788");
    uint8_t b[64];
    size_t n = mqtt_encode_connect(b, sizeof b, id);
    std::string expect = std::string("\x10\x1C\x00\x04MQTT\x04\x02\x00\x3C\x00\x10", 14) + id;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n), expect);
    EXPECT_EQ(mqtt_encode_connect(b, 20, id), 0u);
}

TEST(MqttPackets, SubscribeAtQosZero) {
    uint8_t b[200];
    size_t n = mqtt_encode_subscribe(b, sizeof b, 3, "a/b");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n), std::string("\x82\x08\x00\x03\x00\x03" "a/b\x00", 10));
    std::string t120(120, 't'), t121(121, 't');
    EXPECT_EQ(mqtt_encode_subscribe(b, sizeof b, 1, t120.c_str()), 1 + 1 + 125u);
    EXPECT_EQ(mqtt_encode_subscribe(b, sizeof b, 1, t121.c_str()), 0u);
}

TEST(MqttPackets, PublishHeadAndRemainingLengths) {
    uint8_t b[200];
    size_t n = mqtt_encode_publish_head(b, sizeof b, "t", 32, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n), std::string("\x30\x23\x00\x01t", 5));
    n = mqtt_encode_publish_head(b, sizeof b, "t", 0, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n), std::string("\x31\x03\x00\x01t", 5));
    struct {
        size_t value;
        std::string bytes;
    } lengths[] = {{0, std::string(1, '\0')},  {127, "\x7F"},         {128, "\x80\x01"},
                   {16383, "\xFF\x7F"},        {16384, "\x80\x80\x01"}, {268435455, "\xFF\xFF\xFF\x7F"}};
    for (auto& l : lengths) EXPECT_EQ(length_bytes(l.value), l.bytes) << l.value;
    uint8_t four[4];
    EXPECT_EQ(mqtt_encode_length(four, 268435456), 0u);
    std::string t121(121, 't');
    EXPECT_EQ(mqtt_encode_publish_head(b, sizeof b, t121.c_str(), 1, 0), 0u);
}

TEST(MqttPackets, RelayTopicsOfARoom) {
    char t[96];
    ASSERT_EQ(mqtt_relay_topic(t, sizeof t, "S0123456789A", 27889, MQTT_DIR_HOST_TO_JOINER), 1);
    EXPECT_STREQ(t, "skdr_p2p_v2/S0123456789A/27889/h2c");
    ASSERT_EQ(mqtt_relay_topic(t, sizeof t, "S0123456789A", 1, MQTT_DIR_JOINER_TO_HOST), 1);
    EXPECT_STREQ(t, "skdr_p2p_v2/S0123456789A/1/c2h");
    EXPECT_EQ(mqtt_relay_topic(t, 10, "S0123456789A", 1, "c2h"), 0);
    EXPECT_STREQ(MQTT_TOPIC_MATCHMAKING_ROOM, "skdr_p2p_v2/matchmaking_room");
    EXPECT_STREQ(MQTT_TOPIC_QUICKMATCH, "skdr_p2p_v2/quickmatch");
}

} // namespace
