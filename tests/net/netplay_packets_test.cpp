// Every session packet through its encoder and decoder, byte by byte, and the checks that
// decoders make before anything is taken from a packet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/net/netplay_packets.h"

namespace {

// Two lower-case digits per byte, high half first, so 0xA1 gives "a1". Expected strings have to be
// written in lower case to match.
std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Leaves out the terminating zero, so a packet's tag can be joined directly to the fields behind
// it: "SKR2" gives 534b5232.
std::string hex_of_text(const char* t) { return hex(reinterpret_cast<const uint8_t*>(t), std::strlen(t)); }

TEST(SessionPackets, HandshakeBytesAndRoundTrip) {
    handshake_packet p{3, 1, 7, 0, 0x0123456789ABCDEFull, {}, {1, 0x1122334455667788ull, 3, 0xF0E0D0C0B0A09080ull}};
    // Bytes 0xA0 to 0xBF, all different, so a key copied from the wrong offset or in the wrong
    // order cannot compare equal.
    for (int i = 0; i < 32; i++) p.public_key[i] = (uint8_t)(0xA0 + i);
    uint8_t b[96];
    // The sizes add up as 8 for the tag, 16 for four words, 8 for the fingerprint, 32 for the key
    // and 32 for four content parts: 96. It is asserted before encoding because the encoder is
    // given no buffer size.
    ASSERT_EQ(sizeof b, NETPLAY_HANDSHAKE_PACKET);
    handshake_encode(&p, b);
    // The first 32 bytes as every protocol's handshake has them, the public key, then the
    // content parts in order.
    EXPECT_EQ(hex(b, 32), hex_of_text("SKONL041") + "00000003" + "00000001" + "00000007" + "00000000" +
                              "0123456789abcdef");
    EXPECT_EQ(hex(b + 32, 32), hex(p.public_key, 32));
    EXPECT_EQ(hex(b + 64, 32), "0000000000000001" "1122334455667788" "0000000000000003" "f0e0d0c0b0a09080");
    handshake_packet q;
    ASSERT_EQ(handshake_decode(b, 96, &q), 1);
    EXPECT_EQ(q.protocol, 3u);
    EXPECT_EQ(q.role, 1u);
    EXPECT_EQ(q.delay, 7u);
    EXPECT_EQ(q.reserved, 0u);
    EXPECT_EQ(q.fingerprint, 0x0123456789ABCDEFull);
    EXPECT_EQ(std::memcmp(q.public_key, p.public_key, 32), 0);
    for (int k = 0; k < CONTENT_PARTS; k++) EXPECT_EQ(q.parts[k], p.parts[k]) << k;
    // A full decode wants all 96 bytes, but the protocol number can be had from the first 32, so a
    // peer with a handshake of another size can still be told apart by its version. 0 means that
    // no handshake was recognised.
    EXPECT_EQ(handshake_protocol_of(b, 32), 3u); // read off the first 32 bytes alone
    EXPECT_EQ(handshake_protocol_of(b, 31), 0u);
    b[20] = 1; // the reserved word is decoded as sent; the opener judges it
    ASSERT_EQ(handshake_decode(b, 96, &q), 1);
    // The words are big-endian. After the tag, protocol, role and delay, byte 20 is the reserved
    // word's highest, so a 1 there reads as 0x01000000.
    EXPECT_EQ(q.reserved, 0x01000000u);
    EXPECT_EQ(handshake_decode(b, 32, &q), 0); // an older program's size
    EXPECT_EQ(handshake_decode(b, 64, &q), 0); // protocol 3's
    EXPECT_EQ(handshake_decode(b, 95, &q), 0);
    b[7] = '2';
    EXPECT_EQ(handshake_decode(b, 96, &q), 0);
    EXPECT_EQ(handshake_protocol_of(b, 96), 0u);
    // The key confirmation.
    uint8_t c[32];
    uint32_t role = 0;
    confirm_encode(2, c);
    EXPECT_EQ(hex(c, 12), hex_of_text("SKKEYOK3") + "00000002");
    ASSERT_EQ(confirm_decode(c, 32, &role), 1);
    EXPECT_EQ(role, 2u);
    c[0] = 'X';
    EXPECT_EQ(confirm_decode(c, 32, &role), 0);
}

TEST(SessionPackets, InputCarriesNewestFirstWordsBigEndian) {
    input_packet p;
    // Zeroed first because words past the third are not all set below, and the packet has to be
    // predictable to its last byte.
    std::memset(&p, 0, sizeof p);
    p.tick = 0x01020304;
    p.ack = 0xFFFFFFFF;
    p.count = 3;
    p.words[0] = 0xA1B2;
    p.words[1] = 0x0003;
    p.words[2] = 0x8000;
    p.words[3] = 0x7777; // beyond the count: not sent
    uint8_t b[32];
    input_encode(&p, b);
    // The count is the single byte at 12 with three zero bytes behind it, and the words fill 16 to
    // 31, two bytes each. Slots past the count go out as zeros, so the 0x7777 must not show up
    // here or in the decoded packet.
    EXPECT_EQ(hex(b, 32), hex_of_text("SKR2") + "01020304" + "ffffffff" + "03000000" + "a1b20003800000000000000000000000");
    input_packet q;
    ASSERT_EQ(input_decode(b, 32, &q), 1);
    EXPECT_EQ(q.tick, 0x01020304u);
    EXPECT_EQ(q.ack, 0xFFFFFFFFu);
    EXPECT_EQ(q.count, 3u);
    EXPECT_EQ(q.words[0], 0xA1B2);
    EXPECT_EQ(q.words[1], 0x0003);
    EXPECT_EQ(q.words[2], 0x8000);
    EXPECT_EQ(q.words[3], 0);
    EXPECT_EQ(netplay_packet_kind_of(b, 32), PACKET_INPUT);
}

// Words run back from tick, so the oldest belongs to tick - (count - 1). Tick 3 with 4 words
// reaches exactly tick 0; a fifth would fall before it and wrap. The last row catches a check
// written as count <= tick + 1, whose sum overflows to 0 and would refuse a valid packet.
TEST(SessionPackets, InputCountOutsideOneToEightOrBeforeTickZeroIsRefused) {
    struct {
        uint32_t tick;
        uint8_t count;
        int ok;
    } cases[] = {{100, 0, 0}, {100, 1, 1}, {100, 8, 1}, {100, 9, 0}, {100, 255, 0},
                 {3, 4, 1},   {3, 5, 0},   {0, 1, 1},   {0, 2, 0},   {0xFFFFFFFFu, 8, 1}};
    for (auto& c : cases) {
        // Written by hand and not by input_encode, so that the decoder is shown counts which a
        // correct sender would not produce.
        uint8_t b[32] = {'S', 'K', 'R', '2'};
        b[4] = (uint8_t)(c.tick >> 24);
        b[5] = (uint8_t)(c.tick >> 16);
        b[6] = (uint8_t)(c.tick >> 8);
        b[7] = (uint8_t)c.tick;
        b[12] = c.count;
        input_packet q;
        EXPECT_EQ(input_decode(b, 32, &q), c.ok) << c.tick << " " << int(c.count);
    }
}

TEST(SessionPackets, CheckEndAndReadyBytes) {
    uint8_t b[32];
    check_packet c{80, 0xFEDCBA9876543210ull};
    check_encode(&c, b);
    EXPECT_EQ(hex(b, 32), hex_of_text("SKC2") + "00000050" + "fedcba9876543210" + std::string(32, '0'));
    check_packet c2;
    ASSERT_EQ(check_decode(b, 32, &c2), 1);
    EXPECT_EQ(c2.tick, 80u);
    EXPECT_EQ(c2.hash, 0xFEDCBA9876543210ull);
    // Byte 7 is the lowest of the tick, so this turns 80 into 81. Checks are made on ticks that
    // are multiples of 40, and one in between is refused.
    b[7] = 81; // not a multiple of 40
    EXPECT_EQ(check_decode(b, 32, &c2), 0);

    // The buffer still holds the check packet. The zeros expected behind the tick show that the
    // encoder clears the tail and does not send the old hash along.
    end_encode(0xCAFE0001u, b);
    EXPECT_EQ(hex(b, 32), hex_of_text("SKE2") + "cafe0001" + std::string(48, '0'));
    uint32_t t;
    ASSERT_EQ(end_decode(b, 32, &t), 1);
    EXPECT_EQ(t, 0xCAFE0001u);
    EXPECT_EQ(netplay_packet_kind_of(b, 32), PACKET_END);

    ready_encode(12, b);
    EXPECT_EQ(hex(b, 32), hex_of_text("SKY2") + "0000000c" + std::string(48, '0'));
    ASSERT_EQ(ready_decode(b, 32, &t), 1);
    EXPECT_EQ(t, 12u);
    EXPECT_EQ(netplay_packet_kind_of(b, 32), PACKET_READY);
    // The size must match exactly. Even with the right tag and one byte too many, neither the
    // decoder nor the kind lookup accepts the packet.
    EXPECT_EQ(ready_decode(b, 33, &t), 0);
    EXPECT_EQ(netplay_packet_kind_of(b, 33), PACKET_UNKNOWN);
    b[0] = 'X';
    EXPECT_EQ(netplay_packet_kind_of(b, 32), PACKET_UNKNOWN);
}

TEST(SessionPackets, EndpointKeepsNetworkOrder) {
    endpoint_packet p{{{203, 0, 113, 9}, 0x1234}, {{192, 168, 1, 20}, 27889}};
    uint8_t b[24];
    endpoint_encode(&p, b);
    EXPECT_EQ(hex(b, 24), hex_of_text("SKP2P_EP") + "cb007109" + "1234" + "c0a80114" + "6cf1" + "00000000");
    endpoint_packet q;
    ASSERT_EQ(endpoint_decode(b, 24, &q), 1);
    EXPECT_EQ(std::memcmp(q.public_endpoint.addr, p.public_endpoint.addr, 4), 0);
    EXPECT_EQ(q.public_endpoint.port, 0x1234);
    EXPECT_EQ(std::memcmp(q.local_endpoint.addr, p.local_endpoint.addr, 4), 0);
    EXPECT_EQ(q.local_endpoint.port, 27889);
    // The array has 24 bytes, so the decoder has to refuse the length before it reads anything by
    // it.
    EXPECT_EQ(endpoint_decode(b, 32, &q), 0);
}

// The answer flag is not a field of its own: it picks the tag, GO for a probe and OK for the
// reply. The role follows as a four-byte word.
TEST(SessionPackets, PunchProbeAndAnswer) {
    uint8_t b[12];
    punch_packet go{0, 2};
    punch_encode(&go, b);
    EXPECT_EQ(hex(b, 12), hex_of_text("SKP2P_GO") + "00000002");
    punch_packet ok{1, 1};
    punch_encode(&ok, b);
    EXPECT_EQ(hex(b, 12), hex_of_text("SKP2P_OK") + "00000001");
    punch_packet q;
    ASSERT_EQ(punch_decode(b, 12, &q), 1);
    EXPECT_EQ(q.answer, 1u);
    EXPECT_EQ(q.role, 1u);
    b[11] = 3; // no such role
    EXPECT_EQ(punch_decode(b, 12, &q), 0);
    EXPECT_EQ(punch_decode(b, 11, &q), 0);
}

// An offer with a host key of bytes 0x40..0x5F.
room_offer offer(uint32_t quick, uint32_t port, const char* id, uint64_t sent_at) {
    room_offer p{quick, port, {}, sent_at, {}};
    // Copies 12 characters without the terminator, so an id passed in must be at least that long;
    // the braces above have already zeroed the rest of the field.
    std::memcpy(p.session_id, id, 12);
    for (uint8_t i = 0; i < 32; i++) p.host_key[i] = (uint8_t)(0x40 + i);
    return p;
}

TEST(SessionPackets, RoomOfferCarriesItsClockAndItsHostsKeyAfterTheOldBytes) {
    room_offer p = offer(0, 27888, "S0123456789A", 0x0000000065A1B2C3ull);
    uint8_t b[64];
    room_offer_encode(&p, b);
    // The parts are 8 bytes of tag, 4 of port, 12 of id, 8 of clock and 32 of key, 64 in all. The
    // quick flag does not appear among them: it chooses between the tags SKMQ0001 and SKQM0002.
    EXPECT_EQ(hex(b, 64), hex_of_text("SKMQ0001") + "00006cf0" + hex_of_text("S0123456789A") + "0000000065a1b2c3" +
                              hex(p.host_key, 32));
    room_offer q;
    ASSERT_EQ(room_offer_decode(b, 64, &q), 1);
    EXPECT_EQ(q.quick, 0u);
    EXPECT_EQ(q.port, 27888u);
    EXPECT_STREQ(q.session_id, "S0123456789A");
    EXPECT_EQ(q.sent_at, 0x65A1B2C3ull);
    EXPECT_EQ(std::memcmp(q.host_key, p.host_key, 32), 0);
    p.quick = 1;
    room_offer_encode(&p, b);
    EXPECT_EQ(std::memcmp(b, "SKQM0002", 8), 0);
    ASSERT_EQ(room_offer_decode(b, 64, &q), 1);
    EXPECT_EQ(q.quick, 1u);
}

// The encoder writes whatever it is given, so the refusals here are the decoder's. Ports run from
// 1 to 65534, with 65535 shut out, and an id starts with S or R followed by upper-case hex digits.
TEST(SessionPackets, RoomOfferRefusesBadPortsIdsKeysAndShortBytes) {
    struct {
        const char* what;
        uint32_t port;
        const char* id;
        int ok;
    } cases[] = {{"lowest port", 1, "S0123456789A", 1},     {"port 0", 0, "S0123456789A", 0},
                 {"port 65534", 65534, "R0123456789A", 1},   {"port 65535", 65535, "S0123456789A", 0},
                 {"id of T", 27888, "T0123456789A", 0},      {"lower-case digit", 27888, "S0123456789a", 0},
                 {"letter past F", 27888, "S0123456789G", 0}};
    for (auto& c : cases) {
        room_offer p = offer(0, c.port, c.id, 1);
        uint8_t b[64];
        room_offer_encode(&p, b);
        room_offer q;
        EXPECT_EQ(room_offer_decode(b, 64, &q), c.ok) << c.what;
    }
    room_offer p = offer(0, 27888, "S0123456789A", 1);
    uint8_t b[72] = {};
    room_offer_encode(&p, b);
    room_offer q;
    EXPECT_EQ(room_offer_decode(b, 32, &q), 0); // an older program's offer: no host key
    EXPECT_EQ(room_offer_decode(b, 63, &q), 0);
    EXPECT_EQ(room_offer_decode(b, 72, &q), 1); // more bytes behind it are not read
    std::memset(p.host_key, 0, 32);
    room_offer_encode(&p, b);
    EXPECT_EQ(room_offer_decode(b, 64, &q), 0); // no key: no host a joiner could know
    b[3] = 'X';
    EXPECT_EQ(room_offer_decode(b, 64, &q), 0);
}

TEST(SessionPackets, OnlyRetainedOffersAreJudgedByTheirClock) {
    // A fixed time, so the edges can be tested to the second: 120 seconds off is still fresh and
    // 121 is not, in both directions. As the times are unsigned, a plain now - sent_at would wrap
    // for a sender whose clock is ahead.
    const uint64_t now = 1700000000;
    struct {
        uint32_t quick;
        uint64_t sent_at;
        int retained;
        int fresh;
    } cases[] = {
        // Retained (an older program's room, kept by the broker): inside two minutes either way.
        {0, now, 1, 1}, {0, now - 120, 1, 1}, {0, now - 121, 1, 0}, {0, now + 120, 1, 1},
        {0, now + 121, 1, 0}, {0, 0, 1, 0}, {1, now - 3600, 1, 0},
        // Live: whatever the sender's clock says, so machines whose clocks differ meet.
        {0, now - 3600, 0, 1}, {0, now + 86400, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1},
    };
    for (auto& c : cases) {
        room_offer p = offer(c.quick, 27888, "S0123456789A", c.sent_at);
        EXPECT_EQ(room_offer_fresh(&p, now, c.retained), c.fresh) << c.quick << " " << c.sent_at << " " << c.retained;
    }
}

// room_offer_decode accepts 72 bytes and ignores the last eight, but room_offer_take wants exactly
// 64. The offer is sent live and stamped with the very time passed as now, so its clock cannot be
// what causes a refusal here.
TEST(SessionPackets, AnOfferIsTakenOnlyAsAWholeMessage) {
    room_offer p = offer(1, 27888, "S0123456789A", 1700000000);
    uint8_t b[72] = {};
    room_offer_encode(&p, b);
    room_offer q;
    EXPECT_EQ(room_offer_take(b, 64, 1700000000, 0, &q), 1);
    EXPECT_STREQ(q.session_id, "S0123456789A");
    EXPECT_EQ(room_offer_take(b, 72, 1700000000, 0, &q), 0); // bytes behind it: another message
    EXPECT_EQ(room_offer_take(b, 32, 1700000000, 0, &q), 0);
    EXPECT_EQ(room_offer_take(b, 63, 1700000000, 0, &q), 0);
}

} // namespace
