// The session packets' transports without a broker, every packet sealed as a handshake
// leaves the session: the TCP stream's framing, UDP datagrams, the relay queue read as a
// stream, what does not open and what breaks the rules, and what an applied packet changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"

namespace {

// A TCP session: net's stream is one end, the test writes and reads the other, with the
// keys a handshake leaves on both.
class TcpSession : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID;
    sealed_peer keys;
    std::string from_net; // bytes net sent, not yet taken
    void SetUp() override {
        netplay_reset_session();
        net.options.mode = NETPLAY_MODE_HOST;
        net.options.timeout_ms = NET_WAIT_MS;
        net.connected = 1;
        ASSERT_TRUE(tcp_pair(&net.stream_socket, &peer));
        ASSERT_TRUE(key_session(&keys));
    }
    void TearDown() override {
        netplay_close();
        platform_socket_close(peer);
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(platform_socket_send(peer, bytes.data(), bytes.size()), (long)bytes.size());
    }
    std::string sealed(const uint8_t* p) { return keys.seal(p, 32); }
    // One 32-byte packet that net sent, opened.
    bool read_peer(uint8_t* b) {
        std::vector<std::string> got;
        bool ok = poll_until([&] { return !got.empty(); }, [&] {
            char in[256];
            long n = platform_socket_recv(peer, in, sizeof in);
            if (n > 0) from_net.append(in, (size_t)n);
            got = keys.open_stream(&from_net);
        });
        if (!ok || got[0].size() != 32) return false;
        std::memcpy(b, got[0].data(), 32);
        return true;
    }
    // Waits until the written bytes are in net's hands (packet_fill reaches fill).
    bool take_until_fill(size_t fill) {
        return receive_until([&] { return net.road.packet_fill == fill; });
    }
};

TEST_F(TcpSession, PacketInPiecesOf5And40And12IsAppliedOnce) {
    uint8_t p[32];
    make_input(p, 0, 1, 0x4000);
    const std::string b = sealed(p);
    ASSERT_EQ(b.size(), 57u);
    write(b.substr(0, 5));
    ASSERT_TRUE(take_until_fill(5));
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 0u);
    write(b.substr(5, 40));
    ASSERT_TRUE(take_until_fill(45));
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 0u);
    write(b.substr(45));
    ASSERT_TRUE(receive_until([] { return net_rollback.remote_inputs[0].received != 0; }));
    EXPECT_EQ(net.road.packet_fill, 0u);
    EXPECT_EQ(net_rollback.remote_inputs[0].buttons, 0x4000);
    EXPECT_EQ(net_rollback.remote_contiguous_valid, 1u);
    EXPECT_EQ(net_rollback.remote_contiguous, 0u);
    EXPECT_EQ(net_counts.seal_drops, 0u);
}

TEST_F(TcpSession, SeveralPacketsInOneReadAreAllApplied) {
    std::string all;
    for (uint32_t t = 0; t < 5; t++) {
        uint8_t p[32];
        make_input(p, t, 1, 0x100);
        all += sealed(p);
    }
    uint8_t c[32];
    check_packet cp{40, 0x1234};
    check_encode(&cp, c);
    const std::string check = sealed(c);
    write(all + check.substr(0, 3)); // the start of the next packet
    ASSERT_TRUE(receive_until([] { return net_rollback.remote_contiguous_valid && net_rollback.remote_contiguous == 4; }));
    for (uint32_t t = 0; t < 5; t++) EXPECT_EQ(net_rollback.remote_inputs[t].buttons, 0x100 + t);
    ASSERT_TRUE(take_until_fill(3));
    write(check.substr(3));
    ASSERT_TRUE(receive_until([] { return (net_rollback.checks[40].flags & CHECK_REMOTE) != 0; }));
    EXPECT_EQ(net_rollback.checks[40].remote_hash, 0x1234u);
}

// What does not open is not the peer's: a packet sealed by a stranger, one changed on the way
// and one sent again are each dropped with a line, and the session goes on with the peer's
// next packet.
TEST_F(TcpSession, PacketsThatDoNotOpenAreDroppedAndTheSessionGoesOn) {
    uint8_t good[32], early[32];
    make_input(early, 0, 1, 0x55);
    make_input(good, 1, 2, 0x77);
    sealed_peer stranger, stranger_peer;
    stranger.handshake(NETPLAY_ROLE_JOIN, 1);
    stranger.derive(stranger_peer.handshake(NETPLAY_ROLE_HOST, 1));
    stranger.seal(good, 32); // its number ahead of ours, so the window does not refuse it first
    const std::string first = sealed(early);
    std::string changed = sealed(good);
    changed[20] ^= 1;
    ::testing::internal::CaptureStderr();
    write(first);
    ASSERT_TRUE(receive_until([] { return net_rollback.remote_inputs[0].received != 0; }));
    write(stranger.seal(good, 32));
    write(changed);
    write(first);
    write(sealed(good));
    bool got = receive_until([] { return net_rollback.remote_inputs[1].received != 0; });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got);
    EXPECT_EQ(net.failed, 0u);
    EXPECT_EQ(net_counts.seal_drops, 3u);
    EXPECT_EQ(count_of(log, "rollback: stream packet: a sealed packet does not open under the peer's key (dropped)\n"), 2u) << log;
    EXPECT_EQ(count_of(log, "rollback: stream packet: a sealed packet replayed (dropped)\n"), 1u);
    EXPECT_EQ(net_rollback.remote_inputs[1].buttons, 0x78);
}

// A packet that opens is the peer's: one that breaks the rules, or is of another kind than a
// race's (a room packet, read whole by its own kind), ends the session with the rule's
// message. So does a packet in the clear: only the peer writes to the stream, and a first
// byte that names no kind leaves it without framing.
TEST_F(TcpSession, APacketThatOpensAndBreaksTheRulesEndsTheSession) {
    auto packet = [](const uint8_t* b, size_t n = 32) { return std::string(reinterpret_cast<const char*>(b), n); };
    uint8_t bad_count[32];
    make_input(bad_count, 10, 9, 0); // nine words
    uint8_t bad_tag[32] = {'X', 'K', 'R', '2'};
    handshake_packet h{NETPLAY_PROTOCOL, 2, 2, 0, 1, {}};
    uint8_t handshake[NETPLAY_HANDSHAKE_PACKET]; // its first 32 bytes, sealed
    handshake_encode(&h, handshake);
    check_packet c{41, 1}; // not a multiple of 40
    uint8_t bad_check[32];
    check_encode(&c, bad_check);
    room_info r{};
    uint8_t room[64];
    room_packet_encode(0, &r, room);
    uint8_t good[32];
    make_input(good, 0, 1, 0x11);
    const struct {
        const char* what;
        std::function<std::string(sealed_peer&)> bytes;
        const char* error;
    } cases[] = {
        {"nine words", [&](sealed_peer& k) { return k.seal(bad_count, 32); }, "Invalid rollback input count."},
        {"another tag", [&](sealed_peer& k) { return k.seal(bad_tag, 32); }, "Invalid rollback packet received."},
        {"a handshake", [&](sealed_peer& k) { return k.seal(handshake, 32); }, "Invalid rollback packet received."},
        {"a check of tick 41", [&](sealed_peer& k) { return k.seal(bad_check, 32); }, "Invalid rollback checksum tick."},
        {"a room packet", [&](sealed_peer& k) { return k.seal(room, 64) + k.seal(good, 32); },
         "Invalid rollback packet received."},
        {"a packet in the clear", [&](sealed_peer& k) { return packet(good) + k.seal(good, 32); },
         "Invalid rollback packet received."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        ::testing::internal::CaptureStderr();
        write(k.bytes(keys));
        bool ended = receive_until([] { return net.failed != 0; }) || net.failed;
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended);
        EXPECT_STREQ(netplay_error(), k.error);
        EXPECT_EQ(count_of(log, std::string("rollback: ") + k.error + "\n"), 1u) << log;
        EXPECT_EQ(net_rollback.remote_inputs[0].received, 0u);
    }
}

TEST_F(TcpSession, AFloodOfPacketsThatDoNotOpenLogsOnlyTheFirstFew) {
    uint8_t good[32];
    make_input(good, 0, 1, 1);
    const std::string genuine = sealed(good);
    std::string forged = genuine;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; i++) {
        forged[30] = (char)(genuine[30] ^ (i + 1)); // never the genuine byte
        write(forged);
    }
    write(sealed(good));
    bool got = receive_until([] { return net_rollback.remote_inputs[0].received != 0; });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got);
    EXPECT_EQ(net_counts.seal_drops, 40u);
    EXPECT_EQ(count_of(log, "\n"), NETPLAY_SEAL_DROP_LOGS + 1) << log;
    EXPECT_EQ(count_of(log, "further packets that do not open are dropped silently"), 1u) << log;
}

TEST_F(TcpSession, EndOfStreamIsNoError) {
    platform_socket_close(peer);
    peer = PLATFORM_SOCKET_INVALID;
    ASSERT_TRUE(receive_until([] { return net.road.stream_eof != 0; }));
    EXPECT_EQ(net.failed, 0u);
}

TEST_F(TcpSession, InputPacketRepeatsPastTicksNewestFirst) {
    for (uint32_t t = 0; t <= 100; t++) net_rollback.local_inputs[t % 128] = {t, (uint16_t)(0x2000 + t), 1};
    net_rollback.local_inputs[1].valid = 0;      // not held: sent as 0
    net_rollback.local_inputs[96 % 128].tick = 5; // another tick: sent as 0
    net_rollback.remote_contiguous = 44;
    net_rollback.remote_contiguous_valid = 1;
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
    EXPECT_EQ(net_rollback.sent_highest_valid, 1u);
    EXPECT_EQ(net_rollback.sent_highest, 3u);

    net_rollback.remote_contiguous_valid = 0;
    ASSERT_EQ(send_input_packet(100), 1);
    ASSERT_TRUE(read_peer(b));
    ASSERT_EQ(input_decode(b, 32, &p), 1);
    EXPECT_EQ(p.ack, 0xFFFFFFFFu);
    ASSERT_EQ(p.count, 8u);
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(p.words[k], k == 4 ? 0 : 0x2000 + 100 - k) << k;
    EXPECT_EQ(net_rollback.sent_highest, 100u);
    send_input_packet(50); // an older tick does not lower it
    EXPECT_EQ(net_rollback.sent_highest, 100u);
}

TEST_F(TcpSession, SendingToAGonePeerFails) {
    platform_socket_close(peer);
    peer = PLATFORM_SOCKET_INVALID;
    uint8_t p[32] = {};
    ASSERT_TRUE(poll_until([] { return net.failed != 0; }, [&] { send_bytes(p, sizeof p); }));
    EXPECT_STREQ(netplay_error(), "Remote peer disconnected while sending.");
}

// No packet goes out in the clear: a record without keys sends nothing and ends.
TEST_F(TcpSession, ASessionWithoutKeysSendsNothing) {
    netplay_channel_clear(&net.road.channel);
    uint8_t p[32];
    ready_encode(2, p);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(send_bytes(p, sizeof p), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(netplay_error(), "COULD NOT SECURE THE CONNECTION");
    char b[64];
    EXPECT_EQ(platform_socket_ready(peer, 0, 20), 0);
    EXPECT_LT(platform_socket_recv(peer, b, sizeof b), 0);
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
    net_rollback.stall_start = 99;
    ASSERT_EQ(input(3, 4, 0x10), 1);
    for (uint32_t t = 0; t < 4; t++) {
        EXPECT_EQ(net_rollback.remote_inputs[t].tick, t);
        EXPECT_EQ(net_rollback.remote_inputs[t].received, 1u);
        EXPECT_EQ(net_rollback.remote_inputs[t].buttons, 0x10 + t);
    }
    EXPECT_EQ(net_rollback.remote_highest, 3u);
    EXPECT_EQ(net_rollback.remote_contiguous, 3u);
    EXPECT_EQ(net_rollback.remote_contiguous_valid, 1u);
    EXPECT_EQ(net_rollback.peer_heard, 1u);
    EXPECT_EQ(net_rollback.stall_start, 0u);
}

TEST_F(AcceptPacket, InputOfTick100CarriesTicks93To100) {
    net_rollback.tick = 90;
    ASSERT_EQ(input(100, 8, 0x300), 1);
    for (uint32_t t = 93; t <= 100; t++) {
        EXPECT_EQ(net_rollback.remote_inputs[t % 128].tick, t);
        EXPECT_EQ(net_rollback.remote_inputs[t % 128].buttons, 0x300 + t);
    }
    EXPECT_EQ(net_rollback.remote_inputs[92].received, 0u);
    EXPECT_EQ(net_rollback.remote_highest, 100u);
    EXPECT_EQ(net_rollback.remote_contiguous_valid, 0u); // tick 0 never came
}

TEST_F(AcceptPacket, FirstReceivedCopyOfAWordStays) {
    ASSERT_EQ(input(2, 3, 0x10), 1);
    ASSERT_EQ(input(3, 4, 0x50), 1);
    EXPECT_EQ(net_rollback.remote_inputs[2].buttons, 0x12);
    EXPECT_EQ(net_rollback.remote_inputs[3].buttons, 0x53);
}

TEST_F(AcceptPacket, PredictedSlotTakesTheWordAndKeepsItsPrediction) {
    net_rollback.remote_inputs[5] = {5, 0, 0, 1, 0x99};
    ASSERT_EQ(input(5, 1, 0x40), 1);
    EXPECT_EQ(net_rollback.remote_inputs[5].buttons, 0x45);
    EXPECT_EQ(net_rollback.remote_inputs[5].received, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[5].predicted, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[5].predicted_buttons, 0x99);
    net_rollback.remote_inputs[6] = {6 + 128, 7, 1, 1, 0x98}; // an old tick in the slot
    ASSERT_EQ(input(6, 1, 0x40), 1);
    EXPECT_EQ(net_rollback.remote_inputs[6].tick, 6u);
    EXPECT_EQ(net_rollback.remote_inputs[6].predicted, 0u);
    EXPECT_EQ(net_rollback.remote_inputs[6].predicted_buttons, 0u);
}

TEST_F(AcceptPacket, WordsAtOrBelowTheConfirmedTickOrTooFarAheadAreIgnored) {
    net_rollback.tick = 20;
    net_rollback.confirmed_tick = 15;
    net_rollback.confirmed_valid = 1;
    ASSERT_EQ(input(17, 8, 0x10), 1); // ticks 10..17
    for (uint32_t t = 10; t <= 15; t++) EXPECT_EQ(net_rollback.remote_inputs[t].received, 0u) << t;
    EXPECT_EQ(net_rollback.remote_inputs[16].received, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[17].received, 1u);
    ASSERT_EQ(input(148, 2, 0x10), 1); // 147 is below tick + 128, 148 is not
    EXPECT_EQ(net_rollback.remote_inputs[147 % 128].tick, 147u);
    EXPECT_EQ(net_rollback.remote_inputs[148 % 128].tick, 0u);
    EXPECT_EQ(net_rollback.remote_highest, 147u);
    ASSERT_EQ(input(0xFFFFFFFFu, 8, 0), 1); // far ahead, no wrap into the ring
    EXPECT_EQ(net_rollback.remote_highest, 147u);
}

TEST_F(AcceptPacket, AcknowledgementOnlyRises) {
    net_rollback.sent_highest = 20;
    net_rollback.sent_highest_valid = 1;
    input(0, 1, 0, 7);
    EXPECT_EQ(net_rollback.peer_ack_valid, 1u);
    EXPECT_EQ(net_rollback.peer_ack, 7u);
    input(1, 2, 0, 5);
    EXPECT_EQ(net_rollback.peer_ack, 7u);
    input(2, 3, 0, 0xFFFFFFFFu);
    EXPECT_EQ(net_rollback.peer_ack, 7u);
    input(3, 4, 0, 9);
    EXPECT_EQ(net_rollback.peer_ack, 9u);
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
            net_rollback.sent_highest = 10;
            net_rollback.sent_highest_valid = 0; // sent nothing yet, but the delay's ticks are known
        }
        if (st.ack == 10) net_rollback.sent_highest_valid = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(input(3, 2, 0x70, st.ack), 1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("past the last input sent; ignored") != std::string::npos, st.logged) << log;
        if (st.expect_ack == UINT32_MAX) {
            EXPECT_EQ(net_rollback.peer_ack_valid, 0u);
        } else {
            EXPECT_EQ(net_rollback.peer_ack_valid, 1u);
            EXPECT_EQ(net_rollback.peer_ack, st.expect_ack);
        }
        EXPECT_EQ(net_rollback.remote_inputs[3].buttons, 0x73); // the inputs are taken either way
    }
}

TEST_F(AcceptPacket, ContiguousRunAdvancesAcrossGapsOnceFilled) {
    input(0, 1, 0);
    input(3, 2, 0); // 2, 3
    EXPECT_EQ(net_rollback.remote_contiguous, 0u);
    input(1, 1, 0);
    EXPECT_EQ(net_rollback.remote_contiguous, 3u);
}

// A bad input count ends the session and takes nothing of the packet.
TEST_F(AcceptPacket, BadInputCountEndsTheSessionAndChangesNothing) {
    for (const auto& c : {std::pair<uint32_t, uint32_t>{5, 0}, {2, 4} /* a word for tick -1 */}) {
        netplay_reset_session();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(input(c.first, c.second, 0, 3), 0);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(net_rollback.peer_heard, 0u);
        EXPECT_EQ(net_rollback.peer_ack_valid, 0u);
        EXPECT_EQ(net_rollback.remote_inputs[c.first].received, 0u);
        EXPECT_STREQ(netplay_error(), "Invalid rollback input count.");
    }
}

TEST_F(AcceptPacket, ChecksumsVerifyOrLogAMismatch) {
    check_slot& s = net_rollback.checks[80 % 128];
    s = {80, 0xAAAA, 0, CHECK_LOCAL | CHECK_SENT};
    ASSERT_EQ(check(80, 0xAAAA), 1);
    EXPECT_EQ(net_rollback.verified_tick, 80u);
    ASSERT_EQ(check(80, 0xAAAA), 1); // again: stays
    EXPECT_EQ(net_rollback.verified_tick, 80u);
    net_rollback.checks[120] = {120, 0x1111, 0, CHECK_LOCAL | CHECK_SENT};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(check(120, 0x2222), 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "rollback: CHECKSUM MISMATCH at confirmed tick 120 (local=0000000000001111 "
                   "remote=0000000000002222)\n");
    EXPECT_EQ(net_rollback.verified_tick, 80u);
    EXPECT_EQ(net.failed, 0u);
    EXPECT_EQ(net_rollback.checks[120].flags, CHECK_LOCAL | CHECK_SENT | CHECK_REMOTE);
}

// A local hash not sent yet is of a tick not confirmed here: the peer's is kept for the
// comparison when ours is sent, and a difference now is no mismatch (a rollback may still
// change ours).
TEST_F(AcceptPacket, ChecksumOfATickNotConfirmedHereWaitsForOurs) {
    net_rollback.checks[40] = {40, 0x1111, 0, CHECK_LOCAL};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(check(40, 0x2222), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(net_rollback.checks[40].flags, CHECK_LOCAL | CHECK_REMOTE);
    EXPECT_EQ(net_rollback.checks[40].remote_hash, 0x2222u);
    net_rollback.checks[80] = {80, 0x3333, 0, CHECK_LOCAL};
    ASSERT_EQ(check(80, 0x3333), 1);
    EXPECT_EQ(net_rollback.verified_tick, 0u) << "verified only once confirmed";
}

TEST_F(AcceptPacket, ChecksumForAnotherTickClearsTheSlotFirst) {
    net_rollback.checks[40] = {40 + 128 * 40, 0x5, 0x6, CHECK_LOCAL | CHECK_REMOTE}; // tick 5160 in slot 40
    ASSERT_EQ(check(40, 0x7), 1);
    EXPECT_EQ(net_rollback.checks[40].tick, 40u);
    EXPECT_EQ(net_rollback.checks[40].flags, CHECK_REMOTE);
    EXPECT_EQ(net_rollback.checks[40].local_hash, 0u);
    EXPECT_EQ(net_rollback.verified_tick, 0u);
}

TEST_F(AcceptPacket, EndAndReadyPackets) {
    uint8_t p[32];
    end_encode(4321, p);
    ASSERT_EQ(accept_packet(p), 1);
    EXPECT_EQ(net_rollback.remote_ended, 1u);
    EXPECT_EQ(net_rollback.remote_end_tick, 4321u);
    net_rollback.stall_start = 5;
    ready_encode(2, p);
    ASSERT_EQ(accept_packet(p), 1);
    EXPECT_EQ(net_rollback.peer_heard, 1u);
    EXPECT_EQ(net_rollback.stall_start, 0u);
}

// ---------------------------------------------------------------------------
// The relay queue holds whole messages: the peer's handshake published again and its key
// confirmation between its sealed inputs are dropped quietly, a message that is no sealed
// packet with a line.
TEST(RelayStream, RepeatedHandshakeAndConfirmationBetweenInputsAreDroppedQuietly) {
    netplay_reset_session();
    net.options.mode = NETPLAY_MODE_HOST;
    net.road.relay = 1; // no broker connection: the queue alone
    sealed_peer keys;
    ASSERT_TRUE(key_session(&keys));
    uint8_t a[32], b[32];
    make_input(a, 0, 1, 0x21);
    make_input(b, 1, 2, 0x21);
    const std::string queue = keys.seal(a, 32) + keys.handshake(NETPLAY_ROLE_JOIN, 0) + keys.confirm() +
                              keys.seal(b, 32);
    std::memcpy(net.road.relay_queue, queue.data(), queue.size());
    net.road.relay_queue_len = queue.size();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(receive_available(), 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    EXPECT_EQ(net_counts.seal_drops + net_counts.bad_packets + net_counts.stranger_handshakes, 0u);
    EXPECT_EQ(net_rollback.remote_contiguous, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[1].buttons, 0x22);
    EXPECT_EQ(net.road.stream_eof, 0u);
    net.road.stream_eof = 1; // the broker connection ended: the stream ends once the queue is empty
    uint8_t x;
    EXPECT_EQ(stream_recv_nonblock(&x, 1), 0);
    netplay_reset_session();
}

// After the handshake the peer's own handshake, published again, means it has not bound ours:
// while nothing but its confirmation came, ours and our confirmation go out again (at most
// every 450 ms), quietly. A stranger's handshake is counted and logged once.
TEST(RelayStream, ThePeersHandshakeAgainIsAnsweredUntilItsPacketsComeAndAStrangersIsCounted) {
    netplay_reset_session();
    net.options.mode = NETPLAY_MODE_HOST;
    platform_socket broker, ours;
    ASSERT_TRUE(tcp_pair(&ours, &broker));
    relay_link_on(ours);
    std::snprintf(net.publish_topic, sizeof net.publish_topic, "skdr_p2p_v2/S00000000B01/1/h2c");
    sealed_peer keys, stranger;
    ASSERT_TRUE(key_session(&keys));
    // As the relay handshake leaves it: the peer's confirmation opened, ours kept.
    const std::string confirm = keys.confirm();
    ASSERT_EQ(netplay_confirm_opens(&net.road.channel, reinterpret_cast<const uint8_t*>(confirm.data()), confirm.size(),
                                    NETPLAY_ROLE_JOIN),
              1);
    net.own_confirm_length = netplay_sealed_confirm(&net.road.channel, net.own_confirm);
    const std::string own_hello(reinterpret_cast<char*>(net.own_hello), NETPLAY_HANDSHAKE_PACKET);
    const std::string own_confirm(reinterpret_cast<char*>(net.own_confirm), net.own_confirm_length);
    auto queue = [](const std::string& q) {
        std::memcpy(net.road.relay_queue, q.data(), q.size());
        net.road.relay_queue_len = q.size();
    };
    auto published = [&] {
        std::string got;
        char b[1024];
        for (long n; (n = platform_socket_recv(broker, b, sizeof b)) > 0;) got.append(b, (size_t)n);
        return got;
    };
    const std::string peer_hello = keys.handshake(NETPLAY_ROLE_JOIN, 0);
    ::testing::internal::CaptureStderr();
    queue(peer_hello + confirm); // its handshake and its confirmation, again
    ASSERT_EQ(receive_available(), 1);
    std::string out = published();
    EXPECT_TRUE(holds_bytes(out, own_hello));
    EXPECT_TRUE(holds_bytes(out, own_confirm));
    queue(peer_hello); // at once again: answered once already
    ASSERT_EQ(receive_available(), 1);
    EXPECT_EQ(published(), "");
    net.own_confirm_answered_ms = 0; // as if 450 ms went by
    uint8_t a[32];
    make_input(a, 0, 1, 0x21);
    queue(keys.seal(a, 32) + peer_hello); // its race has begun: it has ours
    ASSERT_EQ(receive_available(), 1);
    EXPECT_EQ(published(), "");
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 1u);
    EXPECT_EQ(net_counts.stranger_handshakes + net_counts.seal_drops + net_counts.bad_packets, 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    // Strangers' handshakes ignored while the room was chosen have their own count: the
    // first after the binding is logged all the same.
    net_counts.offer_key_strangers = 3;
    queue(stranger.handshake(NETPLAY_ROLE_JOIN, 0) + stranger.handshake(NETPLAY_ROLE_JOIN, 0));
    ASSERT_EQ(receive_available(), 1);
    EXPECT_EQ(published(), "");
    EXPECT_EQ(net_counts.stranger_handshakes, 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rollback: another handshake in the room ignored (the session is bound to its peer)\n");
    platform_socket_close(broker);
    netplay_reset_session();
}

// Anyone may publish into the room: a message of another kind that does not open is dropped;
// one that opens is the peer's, and a room packet in a race ends it.
TEST(RelayStream, AMessageOfAnotherKindEndsTheRaceOnlyWhenItOpens) {
    netplay_reset_session();
    net.options.mode = NETPLAY_MODE_JOIN;
    net.road.relay = 1;
    sealed_peer keys, stranger, stranger_peer;
    ASSERT_TRUE(key_session(&keys));
    stranger.handshake(NETPLAY_ROLE_HOST, 1);
    stranger.derive(stranger_peer.handshake(NETPLAY_ROLE_JOIN, 1));
    uint8_t a[32], room[64] = {'S', 'K', 'L', '2'};
    make_input(a, 0, 1, 0x21);
    auto queue = [](const std::string& q) {
        std::memcpy(net.road.relay_queue, q.data(), q.size());
        net.road.relay_queue_len = q.size();
    };
    ::testing::internal::CaptureStderr();
    queue(stranger.seal(room, 64) + keys.seal(a, 32));
    EXPECT_EQ(receive_available(), 1);
    EXPECT_EQ(net_counts.seal_drops, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 1u);
    queue(keys.seal(room, 64));
    EXPECT_EQ(receive_available(), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(netplay_error(), "Invalid rollback packet received.");
    netplay_reset_session();
}

// ---------------------------------------------------------------------------
// Direct UDP: net's socket and the peer's, both on loopback, with the keys a handshake
// leaves on both.
class UdpSession : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID, stranger = PLATFORM_SOCKET_INVALID;
    platform_endpoint mine{};
    sealed_peer keys;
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
        ASSERT_TRUE(key_session(&keys));
    }
    void TearDown() override {
        netplay_close();
        platform_socket_close(peer);
        platform_socket_close(stranger);
    }
    // Sends one datagram to net's socket, waits until it is there and lets net take it.
    void deliver(platform_socket from, const std::string& bytes) {
        ASSERT_EQ(platform_socket_sendto(from, bytes.data(), bytes.size(), &mine), (long)bytes.size());
        ASSERT_TRUE(poll_until([&] { return socket_ready(net.udp_socket, 0, 0) > 0; },
                               [&] { socket_ready(net.udp_socket, 0, 15); }));
        ASSERT_EQ(receive_available(), 1);
        ASSERT_EQ(socket_ready(net.udp_socket, 0, 0), 0);
    }
    // The next datagram at s, opened ("" when none came or it did not open).
    std::string next_at(platform_socket s, platform_endpoint* from = nullptr) {
        uint8_t in[128];
        long n = -1;
        poll_until([&] { return n > 0; }, [&] {
            socket_ready(s, 0, 15);
            n = platform_socket_recvfrom(s, in, sizeof in, from);
        });
        return n > 0 ? keys.open(std::string(reinterpret_cast<char*>(in), (size_t)n)) : "";
    }
};

TEST_F(UdpSession, DatagramsOfWrongSizeOrSourceOrThatDoNotOpenAreDropped) {
    uint8_t p[32];
    make_input(p, 0, 1, 0x66);
    const std::string good = keys.seal(p, 32);
    ::testing::internal::CaptureStderr();
    deliver(peer, good.substr(0, 56));
    EXPECT_EQ(net_counts.bad_packets, 1u);
    deliver(peer, good + "x");
    EXPECT_EQ(net_counts.bad_packets, 2u);
    std::string changed = good;
    changed[40] ^= 1;
    deliver(peer, changed);
    EXPECT_EQ(net_counts.seal_drops, 1u);
    deliver(peer, std::string(reinterpret_cast<char*>(p), 32) + std::string(25, '\0')); // in the clear
    EXPECT_EQ(net_counts.bad_packets, 3u);
    deliver(stranger, good); // the peer's packet, but not from the peer
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 0u);
    EXPECT_EQ(net_counts.seal_drops + net_counts.bad_packets, 4u);
    ::testing::internal::GetCapturedStderr();
    deliver(peer, good);
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[0].buttons, 0x66);
    EXPECT_EQ(net.failed, 0u);
}

// A flood from another address lies in the socket before the peer's packet: one call reads
// past all of it (a count per call left the peer's behind the flood until the buffer filled).
TEST_F(UdpSession, OneCallReadsPastAFloodFromAnotherAddressToThePeersPacket) {
    constexpr int kJunk = 150; // more than twice what one call took, well within the buffer
    std::string junk(netplay_sealed_size(SEAL_SESSION), '\0');
    junk[0] = (char)SEAL_SESSION;
    for (int i = 0; i < kJunk; i++) {
        junk[9] = (char)i;
        ASSERT_EQ(platform_socket_sendto(stranger, junk.data(), junk.size(), &mine), (long)junk.size());
    }
    uint8_t p[32];
    make_input(p, 0, 1, 0x77);
    deliver(peer, keys.seal(p, 32)); // one call, and the socket is empty after it
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 1u);
    EXPECT_EQ(net_rollback.remote_inputs[0].buttons, 0x77);
    EXPECT_EQ(net_counts.seal_drops + net_counts.bad_packets, 0u); // not the peer's: not even opened
}

// A datagram of the peer's that opens and is no session packet (a room packet) ends the race.
TEST_F(UdpSession, APeersDatagramOfAnotherKindEndsTheSession) {
    uint8_t room[64] = {'S', 'K', 'L', '2'};
    ::testing::internal::CaptureStderr();
    deliver(stranger, keys.seal(room, 64)); // not from the peer: not even read
    EXPECT_EQ(net.failed, 0u);
    const std::string sealed = keys.seal(room, 64);
    ASSERT_EQ(platform_socket_sendto(peer, sealed.data(), sealed.size(), &mine), (long)sealed.size());
    ASSERT_TRUE(poll_until([] { return socket_ready(net.udp_socket, 0, 0) > 0; },
                           [] { socket_ready(net.udp_socket, 0, 15); }));
    EXPECT_EQ(receive_available(), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(netplay_error(), "Invalid rollback packet received.");
}

TEST_F(UdpSession, LateProbeFromThePeerIsAnswered) {
    uint8_t go[12];
    punch_packet probe{0, NETPLAY_ROLE_HOST};
    punch_encode(&probe, go);
    deliver(peer, keys.seal_as(SEAL_PUNCH, std::string(reinterpret_cast<char*>(go), 12)));
    const std::string answer = next_at(peer);
    punch_packet ok;
    ASSERT_EQ(punch_decode(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), &ok), 1);
    EXPECT_EQ(ok.answer, 1u);
    EXPECT_EQ(ok.role, NETPLAY_ROLE_JOIN);
    deliver(stranger, keys.seal_as(SEAL_PUNCH, std::string(reinterpret_cast<char*>(go), 12)));
    EXPECT_EQ(socket_ready(stranger, 0, 50), 0); // a stranger's probe gets nothing
    uint8_t ok_bytes[12];
    punch_encode(&ok, ok_bytes);
    deliver(peer, keys.seal_as(SEAL_PUNCH, std::string(reinterpret_cast<char*>(ok_bytes), 12)));
    EXPECT_EQ(net_counts.bad_packets + net_counts.seal_drops, 0u); // late answers are expected, not bad
}

TEST_F(UdpSession, PacketsGoToThePeerAsOneSealedDatagramEach) {
    uint8_t p[32];
    ready_encode(3, p);
    ASSERT_EQ(send_bytes(p, 32), 1);
    platform_endpoint from{};
    EXPECT_EQ(next_at(peer, &from), std::string(reinterpret_cast<char*>(p), 32));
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
