// The session packets' transports without a broker: the TCP stream's framing, UDP
// datagrams, the relay queue read as a stream, and what an applied packet changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"

namespace {

// A TCP session: net's stream is one end, the test writes and reads the other.
class TcpSession : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID;
    void SetUp() override {
        netplay_reset_session();
        net.options.mode = NETPLAY_MODE_HOST;
        net.options.timeout_ms = NET_WAIT_MS;
        net.connected = 1;
        ASSERT_TRUE(tcp_pair(&net.stream_socket, &peer));
    }
    void TearDown() override {
        netplay_close();
        platform_socket_close(peer);
    }
    void write(const void* bytes, size_t n) {
        ASSERT_EQ(platform_socket_send(peer, bytes, n), (long)n);
    }
    // One 32-byte packet that net sent.
    bool read_peer(uint8_t* b) {
        size_t got = 0;
        return poll_until([&] { return got == 32; }, [&] {
            long n = platform_socket_recv(peer, b + got, 32 - got);
            if (n > 0) got += (size_t)n;
        });
    }
    // Waits until the written bytes are in net's hands (packet_fill reaches fill).
    bool take_until_fill(size_t fill) {
        return receive_until([&] { return net.packet_fill == fill; });
    }
};

TEST_F(TcpSession, PacketInPiecesOf5And20And7IsAppliedOnce) {
    uint8_t p[32];
    make_input(p, 0, 1, 0x4000);
    write(p, 5);
    ASSERT_TRUE(take_until_fill(5));
    EXPECT_EQ(net.remote_inputs[0].received, 0u);
    write(p + 5, 20);
    ASSERT_TRUE(take_until_fill(25));
    EXPECT_EQ(net.remote_inputs[0].received, 0u);
    write(p + 25, 7);
    ASSERT_TRUE(receive_until([] { return net.remote_inputs[0].received != 0; }));
    EXPECT_EQ(net.packet_fill, 0u);
    EXPECT_EQ(net.remote_inputs[0].buttons, 0x4000);
    EXPECT_EQ(net.remote_contiguous_valid, 1u);
    EXPECT_EQ(net.remote_contiguous, 0u);
    EXPECT_EQ(net.bad_packets, 0u);
}

TEST_F(TcpSession, SeveralPacketsInOneReadAreAllApplied) {
    uint8_t buf[32 * 5 + 3];
    for (uint32_t t = 0; t < 5; t++) make_input(buf + 32 * t, t, 1, 0x100);
    std::memcpy(buf + 160, "SKC", 3); // the start of the next packet
    write(buf, sizeof buf);
    ASSERT_TRUE(receive_until([] { return net.remote_contiguous_valid && net.remote_contiguous == 4; }));
    for (uint32_t t = 0; t < 5; t++) EXPECT_EQ(net.remote_inputs[t].buttons, 0x100 + t);
    ASSERT_TRUE(take_until_fill(3));
    uint8_t rest[32];
    check_packet c{40, 0x1234};
    check_encode(&c, rest);
    write(rest + 3, 29);
    ASSERT_TRUE(receive_until([] { return (net.checks[40].flags & CHECK_REMOTE) != 0; }));
    EXPECT_EQ(net.checks[40].remote_hash, 0x1234u);
}

TEST_F(TcpSession, BadPacketsAreLoggedAndDroppedAndTheSessionGoesOn) {
    uint8_t bad_count[32];
    make_input(bad_count, 10, 9, 0); // nine words
    uint8_t bad_tag[32] = {'X', 'K', 'R', '2'};
    handshake_packet h{2, 2, 2, 0, 1, {}};
    uint8_t late_handshake[NETPLAY_HANDSHAKE_PACKET]; // its first 32 bytes are sent
    handshake_encode(&h, late_handshake);
    check_packet c{41, 1}; // not a multiple of 40
    uint8_t bad_check[32];
    check_encode(&c, bad_check);
    uint8_t good[32];
    make_input(good, 0, 1, 0x77);
    ::testing::internal::CaptureStderr();
    for (const uint8_t* p : {bad_count, bad_tag, late_handshake, bad_check, good}) write(p, 32);
    bool got = receive_until([] { return net.remote_inputs[0].received != 0; });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got);
    EXPECT_EQ(net.failed, 0u);
    EXPECT_EQ(net.bad_packets, 4u);
    EXPECT_NE(log.find("rollback: Invalid rollback input count. (packet dropped)"), std::string::npos) << log;
    EXPECT_NE(log.find("rollback: Invalid rollback packet received. (packet dropped)"), std::string::npos);
    EXPECT_NE(log.find("rollback: Invalid rollback checksum tick. (packet dropped)"), std::string::npos);
    EXPECT_EQ(net.remote_inputs[10 % 128].received, 0u);
    EXPECT_EQ(net.checks[41].flags, 0u);
}

TEST_F(TcpSession, AFloodOfBadPacketsLogsOnlyTheFirstFew) {
    uint8_t bad[32] = {'Z'};
    uint8_t good[32];
    make_input(good, 0, 1, 1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; i++) write(bad, 32);
    write(good, 32);
    bool got = receive_until([] { return net.remote_inputs[0].received != 0; });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got);
    EXPECT_EQ(net.bad_packets, 40u);
    size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, NETPLAY_BAD_PACKET_LOGS + 1) << log;
}

TEST_F(TcpSession, EndOfStreamIsNoError) {
    platform_socket_close(peer);
    peer = PLATFORM_SOCKET_INVALID;
    ASSERT_TRUE(receive_until([] { return net.stream_eof != 0; }));
    EXPECT_EQ(net.failed, 0u);
}

TEST_F(TcpSession, InputPacketRepeatsPastTicksNewestFirst) {
    for (uint32_t t = 0; t <= 100; t++) net.local_inputs[t % 128] = {t, (uint16_t)(0x2000 + t), 1};
    net.local_inputs[1].valid = 0;      // not held: sent as 0
    net.local_inputs[96 % 128].tick = 5; // another tick: sent as 0
    net.remote_contiguous = 44;
    net.remote_contiguous_valid = 1;
    ASSERT_EQ(send_input_packet(3), 1);
    uint8_t b[32];
    ASSERT_TRUE(read_peer(b));
    input_packet p;
    ASSERT_EQ(input_decode(b, 32, &p), 1);
    EXPECT_EQ(p.tick, 3u);
    EXPECT_EQ(p.ack, 44u);
    ASSERT_EQ(p.count, 4u);
    EXPECT_EQ(p.words[0], 0x2003);
    EXPECT_EQ(p.words[1], 0x2002);
    EXPECT_EQ(p.words[2], 0); // tick 1
    EXPECT_EQ(p.words[3], 0x2000);
    EXPECT_EQ(net.sent_highest_valid, 1u);
    EXPECT_EQ(net.sent_highest, 3u);

    net.remote_contiguous_valid = 0;
    ASSERT_EQ(send_input_packet(100), 1);
    ASSERT_TRUE(read_peer(b));
    ASSERT_EQ(input_decode(b, 32, &p), 1);
    EXPECT_EQ(p.ack, 0xFFFFFFFFu);
    ASSERT_EQ(p.count, 8u);
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(p.words[k], k == 4 ? 0 : 0x2000 + 100 - k) << k;
    EXPECT_EQ(net.sent_highest, 100u);
    send_input_packet(50); // an older tick does not lower it
    EXPECT_EQ(net.sent_highest, 100u);
}

TEST_F(TcpSession, SendingToAGonePeerFails) {
    platform_socket_close(peer);
    peer = PLATFORM_SOCKET_INVALID;
    uint8_t p[32] = {};
    ASSERT_TRUE(poll_until([] { return net.failed != 0; }, [&] { send_bytes(p, sizeof p); }));
    EXPECT_STREQ(netplay_error(), "Remote peer disconnected while sending.");
}

// ---------------------------------------------------------------------------
// What accept_packet does with the rollback state.
class AcceptPacket : public ::testing::Test {
protected:
    void SetUp() override { netplay_reset_session(); }
    int input(uint32_t tick, uint32_t count, uint16_t base, uint32_t ack = 0xFFFFFFFFu) {
        uint8_t p[32];
        make_input(p, tick, count, base, ack);
        return accept_packet(p);
    }
    int check(uint32_t tick, uint64_t hash) {
        uint8_t p[32];
        check_packet c{tick, hash};
        check_encode(&c, p);
        return accept_packet(p);
    }
};

TEST_F(AcceptPacket, InputOfTick3CarriesFourWords) {
    net.stall_start = 99;
    ASSERT_EQ(input(3, 4, 0x10), 1);
    for (uint32_t t = 0; t < 4; t++) {
        EXPECT_EQ(net.remote_inputs[t].tick, t);
        EXPECT_EQ(net.remote_inputs[t].received, 1u);
        EXPECT_EQ(net.remote_inputs[t].buttons, 0x10 + t);
    }
    EXPECT_EQ(net.remote_highest, 3u);
    EXPECT_EQ(net.remote_contiguous, 3u);
    EXPECT_EQ(net.remote_contiguous_valid, 1u);
    EXPECT_EQ(net.peer_heard, 1u);
    EXPECT_EQ(net.stall_start, 0u);
}

TEST_F(AcceptPacket, InputOfTick100CarriesTicks93To100) {
    net.tick = 90;
    ASSERT_EQ(input(100, 8, 0x300), 1);
    for (uint32_t t = 93; t <= 100; t++) {
        EXPECT_EQ(net.remote_inputs[t % 128].tick, t);
        EXPECT_EQ(net.remote_inputs[t % 128].buttons, 0x300 + t);
    }
    EXPECT_EQ(net.remote_inputs[92].received, 0u);
    EXPECT_EQ(net.remote_highest, 100u);
    EXPECT_EQ(net.remote_contiguous_valid, 0u); // tick 0 never came
}

TEST_F(AcceptPacket, FirstReceivedCopyOfAWordStays) {
    ASSERT_EQ(input(2, 3, 0x10), 1);
    ASSERT_EQ(input(3, 4, 0x50), 1);
    EXPECT_EQ(net.remote_inputs[2].buttons, 0x12);
    EXPECT_EQ(net.remote_inputs[3].buttons, 0x53);
}

TEST_F(AcceptPacket, PredictedSlotTakesTheWordAndKeepsItsPrediction) {
    net.remote_inputs[5] = {5, 0, 0, 1, 0x99};
    ASSERT_EQ(input(5, 1, 0x40), 1);
    EXPECT_EQ(net.remote_inputs[5].buttons, 0x45);
    EXPECT_EQ(net.remote_inputs[5].received, 1u);
    EXPECT_EQ(net.remote_inputs[5].predicted, 1u);
    EXPECT_EQ(net.remote_inputs[5].predicted_buttons, 0x99);
    net.remote_inputs[6] = {6 + 128, 7, 1, 1, 0x98}; // an old tick in the slot
    ASSERT_EQ(input(6, 1, 0x40), 1);
    EXPECT_EQ(net.remote_inputs[6].tick, 6u);
    EXPECT_EQ(net.remote_inputs[6].predicted, 0u);
    EXPECT_EQ(net.remote_inputs[6].predicted_buttons, 0u);
}

TEST_F(AcceptPacket, WordsAtOrBelowTheConfirmedTickOrTooFarAheadAreIgnored) {
    net.tick = 20;
    net.confirmed_tick = 15;
    net.confirmed_valid = 1;
    ASSERT_EQ(input(17, 8, 0x10), 1); // ticks 10..17
    for (uint32_t t = 10; t <= 15; t++) EXPECT_EQ(net.remote_inputs[t].received, 0u) << t;
    EXPECT_EQ(net.remote_inputs[16].received, 1u);
    EXPECT_EQ(net.remote_inputs[17].received, 1u);
    ASSERT_EQ(input(148, 2, 0x10), 1); // 147 is below tick + 128, 148 is not
    EXPECT_EQ(net.remote_inputs[147 % 128].tick, 147u);
    EXPECT_EQ(net.remote_inputs[148 % 128].tick, 0u);
    EXPECT_EQ(net.remote_highest, 147u);
    ASSERT_EQ(input(0xFFFFFFFFu, 8, 0), 1); // far ahead, no wrap into the ring
    EXPECT_EQ(net.remote_highest, 147u);
}

TEST_F(AcceptPacket, AcknowledgementOnlyRises) {
    net.sent_highest = 20;
    net.sent_highest_valid = 1;
    input(0, 1, 0, 7);
    EXPECT_EQ(net.peer_ack_valid, 1u);
    EXPECT_EQ(net.peer_ack, 7u);
    input(1, 2, 0, 5);
    EXPECT_EQ(net.peer_ack, 7u);
    input(2, 3, 0, 0xFFFFFFFFu);
    EXPECT_EQ(net.peer_ack, 7u);
    input(3, 4, 0, 9);
    EXPECT_EQ(net.peer_ack, 9u);
}

// An acknowledgement names a tick of ours the peer has: one past the highest tick sent is
// dropped with a line (the first few), and the inputs it came with are still taken. The
// ticks below the input delay are known to both sides and count as sent.
TEST_F(AcceptPacket, AcknowledgementPastTheTicksSentIsIgnored) {
    struct step {
        uint32_t ack;
        uint32_t expect_ack; // UINT32_MAX: none yet
        bool logged;
    };
    const step steps[] = {
        {2, UINT32_MAX, true},  // nothing sent yet, and past the delay
        {1, 1, false},          // inside the delay of 2
        {10, 10, false},        // the highest tick sent
        {11, 10, true},         // one past it
        {0xFFFFFFFEu, 10, true},
    };
    net.options.input_delay = 2;
    for (const step& st : steps) {
        SCOPED_TRACE(st.ack);
        if (st.ack == 1) {
            net.sent_highest = 10;
            net.sent_highest_valid = 0; // sent nothing yet, but the delay's ticks are known
        }
        if (st.ack == 10) net.sent_highest_valid = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(input(3, 2, 0x70, st.ack), 1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("past the last input sent; ignored") != std::string::npos, st.logged) << log;
        if (st.expect_ack == UINT32_MAX) {
            EXPECT_EQ(net.peer_ack_valid, 0u);
        } else {
            EXPECT_EQ(net.peer_ack_valid, 1u);
            EXPECT_EQ(net.peer_ack, st.expect_ack);
        }
        EXPECT_EQ(net.remote_inputs[3].buttons, 0x73); // the inputs are taken either way
    }
}

TEST_F(AcceptPacket, ContiguousRunAdvancesAcrossGapsOnceFilled) {
    input(0, 1, 0);
    input(3, 2, 0); // 2, 3
    EXPECT_EQ(net.remote_contiguous, 0u);
    input(1, 1, 0);
    EXPECT_EQ(net.remote_contiguous, 3u);
}

TEST_F(AcceptPacket, BadInputCountChangesNothing) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(input(5, 0, 0, 3), 0);
    EXPECT_EQ(input(2, 4, 0, 3), 0); // a word for tick -1
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.peer_heard, 0u);
    EXPECT_EQ(net.peer_ack_valid, 0u);
    EXPECT_EQ(net.failed, 0u);
}

TEST_F(AcceptPacket, ChecksumsVerifyOrLogAMismatch) {
    check_slot& s = net.checks[80 % 128];
    s = {80, 0xAAAA, 0, CHECK_LOCAL | CHECK_SENT};
    ASSERT_EQ(check(80, 0xAAAA), 1);
    EXPECT_EQ(net.verified_tick, 80u);
    ASSERT_EQ(check(80, 0xAAAA), 1); // again: stays
    EXPECT_EQ(net.verified_tick, 80u);
    net.checks[120] = {120, 0x1111, 0, CHECK_LOCAL | CHECK_SENT};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(check(120, 0x2222), 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "rollback: CHECKSUM MISMATCH at confirmed tick 120 (local=0000000000001111 "
                   "remote=0000000000002222)\n");
    EXPECT_EQ(net.verified_tick, 80u);
    EXPECT_EQ(net.failed, 0u);
    EXPECT_EQ(net.checks[120].flags, CHECK_LOCAL | CHECK_SENT | CHECK_REMOTE);
}

// A local hash not sent yet is of a tick not confirmed here: the peer's is kept for the
// comparison when ours is sent, and a difference now is no mismatch (a rollback may still
// change ours).
TEST_F(AcceptPacket, ChecksumOfATickNotConfirmedHereWaitsForOurs) {
    net.checks[40] = {40, 0x1111, 0, CHECK_LOCAL};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(check(40, 0x2222), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(net.checks[40].flags, CHECK_LOCAL | CHECK_REMOTE);
    EXPECT_EQ(net.checks[40].remote_hash, 0x2222u);
    net.checks[80] = {80, 0x3333, 0, CHECK_LOCAL};
    ASSERT_EQ(check(80, 0x3333), 1);
    EXPECT_EQ(net.verified_tick, 0u) << "verified only once confirmed";
}

TEST_F(AcceptPacket, ChecksumForAnotherTickClearsTheSlotFirst) {
    net.checks[40] = {40 + 128 * 40, 0x5, 0x6, CHECK_LOCAL | CHECK_REMOTE}; // tick 5160 in slot 40
    ASSERT_EQ(check(40, 0x7), 1);
    EXPECT_EQ(net.checks[40].tick, 40u);
    EXPECT_EQ(net.checks[40].flags, CHECK_REMOTE);
    EXPECT_EQ(net.checks[40].local_hash, 0u);
    EXPECT_EQ(net.verified_tick, 0u);
}

TEST_F(AcceptPacket, EndAndReadyPackets) {
    uint8_t p[32];
    end_encode(4321, p);
    ASSERT_EQ(accept_packet(p), 1);
    EXPECT_EQ(net.remote_ended, 1u);
    EXPECT_EQ(net.remote_end_tick, 4321u);
    net.stall_start = 5;
    ready_encode(2, p);
    ASSERT_EQ(accept_packet(p), 1);
    EXPECT_EQ(net.peer_heard, 1u);
    EXPECT_EQ(net.stall_start, 0u);
}

// ---------------------------------------------------------------------------
TEST(RelayStream, RepeatedHandshakeBetweenInputsIsDroppedQuietly) {
    netplay_reset_session();
    net.relay = 1; // no broker connection: the queue alone
    uint8_t a[32], h[NETPLAY_HANDSHAKE_PACKET], b[32];
    make_input(a, 0, 1, 0x21);
    handshake_packet hp{2, 1, 2, 0, 9, {}}; // an older program's: its 32 bytes
    handshake_encode(&hp, h);
    make_input(b, 1, 2, 0x21);
    std::memcpy(net.relay_queue, a, 32);
    std::memcpy(net.relay_queue + 32, h, 32);
    std::memcpy(net.relay_queue + 64, b, 20); // the rest comes later
    net.relay_queue_len = 84;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(receive_available(), 1);
    EXPECT_EQ(net.packet_fill, 20u);
    std::memcpy(net.relay_queue, b + 20, 12);
    net.relay_queue_len = 12;
    ASSERT_EQ(receive_available(), 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    EXPECT_EQ(net.bad_packets, 0u);
    EXPECT_EQ(net.remote_contiguous, 1u);
    EXPECT_EQ(net.remote_inputs[1].buttons, 0x22);
    EXPECT_EQ(net.stream_eof, 0u);
    net.stream_eof = 1; // the broker connection ended: the stream ends once the queue is empty
    uint8_t x;
    EXPECT_EQ(stream_recv_nonblock(&x, 1), 0);
}

TEST(RelayStream, QueueIsReadLikeAStream) {
    netplay_reset_session();
    net.relay = 1;
    std::memcpy(net.relay_queue, "abcdefgh", 8);
    net.relay_queue_len = 8;
    char out[8] = {};
    EXPECT_EQ(stream_recv_nonblock(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(stream_recv_nonblock(out, 8), 5);
    EXPECT_EQ(std::string(out, 5), "defgh");
    EXPECT_EQ(stream_recv_nonblock(out, 8), PLATFORM_NET_WOULD_BLOCK);
}

// ---------------------------------------------------------------------------
// Direct UDP: net's socket and the peer's, both on loopback.
class UdpSession : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID, stranger = PLATFORM_SOCKET_INVALID;
    platform_endpoint mine{};
    void SetUp() override {
        netplay_reset_session();
        net.options.mode = NETPLAY_MODE_JOIN;
        net.connected = 1;
        net.udp_direct = 1;
        net.udp_socket = udp_loopback();
        peer = udp_loopback();
        stranger = udp_loopback();
        ASSERT_NE(net.udp_socket, PLATFORM_SOCKET_INVALID);
        ASSERT_EQ(platform_socket_local_endpoint(net.udp_socket, &mine), 0);
        ASSERT_EQ(platform_socket_local_endpoint(peer, &net.udp_peer), 0);
    }
    void TearDown() override {
        netplay_close();
        platform_socket_close(peer);
        platform_socket_close(stranger);
    }
    // Sends one datagram to net's socket, waits until it is there and lets net take it.
    void deliver(platform_socket from, const uint8_t* bytes, size_t n) {
        ASSERT_EQ(platform_socket_sendto(from, bytes, n, &mine), (long)n);
        ASSERT_TRUE(poll_until([&] { return socket_ready(net.udp_socket, 0, 0) > 0; },
                               [&] { socket_ready(net.udp_socket, 0, 15); }));
        ASSERT_EQ(receive_available(), 1);
        ASSERT_EQ(socket_ready(net.udp_socket, 0, 0), 0);
    }
};

TEST_F(UdpSession, DatagramsOfWrongSizeTagOrSourceAreDropped) {
    uint8_t p[40];
    make_input(p, 0, 1, 0x66);
    ::testing::internal::CaptureStderr();
    deliver(peer, p, 31);
    EXPECT_EQ(net.bad_packets, 1u);
    deliver(peer, p, 33);
    EXPECT_EQ(net.bad_packets, 2u);
    uint8_t tag[32];
    std::memcpy(tag, p, 32);
    tag[3] = '9';
    deliver(peer, tag, 32);
    EXPECT_EQ(net.bad_packets, 3u);
    deliver(stranger, p, 32); // a valid packet, but not from the peer
    EXPECT_EQ(net.remote_inputs[0].received, 0u);
    EXPECT_EQ(net.bad_packets, 3u);
    ::testing::internal::GetCapturedStderr();
    deliver(peer, p, 32);
    EXPECT_EQ(net.remote_inputs[0].received, 1u);
    EXPECT_EQ(net.remote_inputs[0].buttons, 0x66);
    EXPECT_EQ(net.failed, 0u);
}

TEST_F(UdpSession, LateProbeFromThePeerIsAnswered) {
    uint8_t go[12];
    punch_packet probe{0, NETPLAY_ROLE_HOST};
    punch_encode(&probe, go);
    deliver(peer, go, 12);
    uint8_t answer[64];
    long n = -1;
    ASSERT_TRUE(poll_until([&] { return n > 0; }, [&] {
        socket_ready(peer, 0, 15);
        n = platform_socket_recvfrom(peer, answer, sizeof answer, nullptr);
    }));
    punch_packet ok;
    ASSERT_EQ(punch_decode(answer, (size_t)n, &ok), 1);
    EXPECT_EQ(ok.answer, 1u);
    EXPECT_EQ(ok.role, NETPLAY_ROLE_JOIN);
    deliver(stranger, go, 12); // a stranger's probe gets nothing
    EXPECT_EQ(socket_ready(stranger, 0, 50), 0);
    uint8_t ok_bytes[12];
    punch_encode(&ok, ok_bytes);
    deliver(peer, ok_bytes, 12); // late answers are expected, not bad
    EXPECT_EQ(net.bad_packets, 0u);
}

TEST_F(UdpSession, PacketsGoToThePeerAsOneDatagramEach) {
    uint8_t p[32];
    ready_encode(3, p);
    ASSERT_EQ(send_bytes(p, 32), 1);
    uint8_t in[64];
    long n = -1;
    platform_endpoint from{};
    ASSERT_TRUE(poll_until([&] { return n > 0; }, [&] {
        socket_ready(peer, 0, 15);
        n = platform_socket_recvfrom(peer, in, sizeof in, &from);
    }));
    EXPECT_EQ(n, 32);
    EXPECT_EQ(std::memcmp(in, p, 32), 0);
    EXPECT_EQ(from.port, mine.port);
}

// ---------------------------------------------------------------------------
int cancel_after_calls(void* user, const char*) {
    int* left = static_cast<int*>(user);
    return (*left)-- > 0;
}

TEST(WaitSocket, StopsAtTheDeadlineOnCancelAndAfterAFailure) {
    netplay_reset_session();
    platform_socket a, b;
    ASSERT_TRUE(tcp_pair(&a, &b));
    ::testing::internal::CaptureStderr();
    uint64_t deadline = netplay_now_ms() + 20;
    int steps = 0;
    while (wait_socket(a, 0, deadline)) steps++; // nothing to read: about a millisecond a step
    EXPECT_GT(steps, 0);
    EXPECT_STREQ(netplay_error(), "Connection timed out.");

    netplay_reset_session();
    int left = 3;
    net.status_fn = cancel_after_calls;
    net.status_user = &left;
    netplay_set_status("WAITING");
    steps = 0;
    while (wait_socket(a, 0, netplay_now_ms() + NET_WAIT_MS)) steps++;
    EXPECT_EQ(steps, 3);
    EXPECT_STREQ(netplay_error(), "Connection cancelled.");
    EXPECT_EQ(wait_socket(a, 0, netplay_now_ms() + NET_WAIT_MS), 0); // failed: stops at once
    ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(netplay_error(), "Connection cancelled.");
    EXPECT_EQ(wait_socket(a, 1, netplay_now_ms() + NET_WAIT_MS), 0);
    platform_socket_close(a);
    platform_socket_close(b);
    netplay_reset_session();
}

} // namespace
