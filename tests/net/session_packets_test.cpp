// The STUN Binding request and the reading of its answers, and the lobby's room packet
// byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/stun.h"

namespace {
// The transaction id that answer() puts in by default and that the reader is told to expect. Its
// twelve bytes all differ, so a misplaced or swapped byte in the request shows up in the
// comparison.
const uint8_t kId[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

std::string be16(uint16_t v) { return std::string{(char)(v >> 8), (char)v}; }

// The length written is that of the bare value, while the zero padding comes after it uncounted.
// "abcde" gives length 5 but takes 4 + 5 + 3 = 12 bytes, so a reader must round up to find the
// next attribute.
std::string attribute(uint16_t type, const std::string& value) {
    std::string a = be16(type) + be16((uint16_t)value.size()) + value;
    while (a.size() % 4) a += '\0';
    return a;
}

// An IPv4 address attribute value: family 1, the port and address (XORed for 0x0020).
std::string address_value(uint16_t port, uint32_t addr, bool xored, uint8_t family = 1) {
    if (xored) {
        port ^= 0x2112;
        addr ^= 0x2112A442u;
    }
    // The braces make a string of two characters, a zero byte and the family. Passing family 2
    // changes only this byte: the value stays 8 bytes long, so the family alone has to get it
    // passed over.
    std::string v{0, (char)family};
    v += be16(port);
    v += std::string{(char)(addr >> 24), (char)(addr >> 16), (char)(addr >> 8), (char)addr};
    return v;
}

// The defaults make a valid Binding success answer, and each later parameter spoils one header
// field. length_delta changes only the length written in the header, not the bytes that follow it.
std::string answer(const std::string& attributes, uint16_t type = 0x0101, uint32_t cookie = 0x2112A442u,
                   const uint8_t* id = kId, int length_delta = 0) {
    std::string m = be16(type) + be16((uint16_t)(attributes.size() + length_delta));
    m += std::string{(char)(cookie >> 24), (char)(cookie >> 16), (char)(cookie >> 8), (char)cookie};
    m.append(reinterpret_cast<const char*>(id), 12);
    return m + attributes;
}

TEST(Stun, BindingRequestBytes) {
    uint8_t b[20];
    stun_binding_request(kId, b);
    // The explicit length 8 is needed because the expected header contains zero bytes, at which a
    // plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 20),
              std::string("\x00\x01\x00\x00\x21\x12\xA4\x42", 8) + std::string(reinterpret_cast<const char*>(kId), 12));
}

TEST(Stun, TheFirstIpv4MappedAddressOfTheAnswerIsTaken) {
    const uint32_t addr = 0xC6336401u; // 198.51.100.1
    // Differs from kId in its first byte already, the rest being zero.
    const uint8_t other_id[12] = {9};
    struct {
        const char* what;
        std::string bytes;
        int ok;
        // Each accepted case has its own port, so the port tells which attribute was read: "the
        // first of both" expects 1, where taking the later XORed one would give 2.
        uint16_t port;
    } cases[] = {
        {"XOR-MAPPED-ADDRESS", answer(attribute(0x0020, address_value(40000, addr, true))), 1, 40000},
        {"MAPPED-ADDRESS", answer(attribute(0x0001, address_value(40001, addr, false))), 1, 40001},
        {"the first of both", answer(attribute(0x0001, address_value(1, addr, false)) + attribute(0x0020, address_value(2, addr, true))), 1, 1},
        {"after another attribute with padding",
         answer(attribute(0x8022, "abcde") + attribute(0x0020, address_value(3, addr, true))), 1, 3},
        {"an IPv6 one is passed over",
         answer(attribute(0x0020, address_value(4, addr, true, 2)) + attribute(0x0001, address_value(5, addr, false))), 1, 5},
        {"one of 7 bytes is passed over", answer(attribute(0x0001, address_value(6, addr, false).substr(0, 7))), 0, 0},
        {"no attribute", answer(""), 0, 0},
        {"an error answer", answer(attribute(0x0001, address_value(7, addr, false)), 0x0111), 0, 0},
        {"another cookie", answer(attribute(0x0001, address_value(7, addr, false)), 0x0101, 0x2112A443u), 0, 0},
        {"another transaction", answer(attribute(0x0001, address_value(7, addr, false)), 0x0101, 0x2112A442u, other_id), 0, 0},
        {"the header's length ends before it", answer(attribute(0x0001, address_value(7, addr, false)), 0x0101, 0x2112A442u, kId, -4), 0, 0},
        {"an attribute longer than the message", answer(be16(0x0001) + be16(200) + address_value(8, addr, false)), 0, 0},
        {"a header only", answer("").substr(0, 19), 0, 0},
    };
    for (auto& c : cases) {
        platform_endpoint e{};
        // The size passed is that of the bytes really held, which may disagree with the header.
        // With length_delta -4 the header claims 8 of the 12 attribute bytes, and the 19-byte case
        // is one short of a full header.
        EXPECT_EQ(stun_binding_answer(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), kId, &e), c.ok)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(e.port, c.port) << c.what;
            // The address is stored most significant byte first: 0xC6 is 198 and the last byte is
            // 1.
            EXPECT_EQ(e.addr[0], 198) << c.what;
            EXPECT_EQ(e.addr[3], 1) << c.what;
        }
    }
}

// The layout checked: sequence number at 4, eight words at 8 to 39, donor at 40, title at 44 to
// 63, leave reason at 64, track hash at 68 to 75, track name at 76 to 331.
TEST(RoomPacket, BytesAsTheLobbySendsThem) {
    room_info r{};
    r.car = 0x41;
    r.track = 12;
    r.laps = 3;
    r.delay = 2;
    r.options_revision = 0x01020304;
    r.ready = 1;
    r.start_state = 3;
    r.mod_hash = 0xA1B2C3D4;
    r.donor = 9;
    std::snprintf(r.title, sizeof r.title, "%s", "TITLE OF 19 LETTERS");
    std::snprintf(r.track_name, sizeof r.track_name, "%s", "Pista del río.glb");
    r.track_hash = 0x0102030405060708ull;
    r.leave = ROOM_LEAVE_NO_TRACK;
    uint8_t b[NETPLAY_ROOM_PACKET];
    ASSERT_EQ(sizeof b, 332u);
    room_packet_encode(7, &r, b);
    // Reads a big-endian word. The top byte is cast first, since a byte promoted to int and
    // shifted by 24 could reach the sign bit.
    auto word = [&](int at) { return (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
    EXPECT_EQ(std::memcmp(b, "SKL2", 4), 0);
    EXPECT_EQ(word(4), 7u);
    const uint32_t fields[] = {0x41, 12, 3, 2, 0x01020304, 1, 3, 0xA1B2C3D4};
    for (int i = 0; i < 8; i++) EXPECT_EQ(word(8 + 4 * i), fields[i]) << i;
    EXPECT_EQ(word(40), 9u); // a mod car carries its donor
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 44), 19), "TITLE OF 19 LETTERS");
    // The 19 letters fill the title's 20 bytes up to this terminator.
    EXPECT_EQ(b[63], 0);
    // Why it leaves, then the custom track's content hash and file name.
    EXPECT_EQ(word(64), 1u);
    // The 64-bit hash travels as two words, the high half first.
    EXPECT_EQ(word(68), 0x01020304u);
    EXPECT_EQ(word(72), 0x05060708u);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 76), "Pista del río.glb");
    EXPECT_EQ(b[331], 0);
    // Left uninitialised, so the values compared below have to come from the decoder.
    room_info back;
    uint32_t seq;
    ASSERT_EQ(room_packet_decode(b, sizeof b, &seq, &back), 1);
    EXPECT_EQ(seq, 7u);
    EXPECT_EQ(back.mod_hash, r.mod_hash);
    EXPECT_STREQ(back.title, r.title);
    EXPECT_STREQ(back.track_name, r.track_name);
    EXPECT_EQ(back.track_hash, r.track_hash);
    EXPECT_EQ(back.leave, r.leave);
    // One byte short of the full packet is refused.
    EXPECT_EQ(room_packet_decode(b, sizeof b - 1, &seq, &back), 0);
    // A name that fills its field is cut at 255 characters.
    std::memset(b + 76, 'n', 256);
    // The 256 letters leave no terminator in the packet's name field, so the decoder has to end
    // the string itself.
    ASSERT_EQ(room_packet_decode(b, sizeof b, &seq, &back), 1);
    EXPECT_EQ(std::strlen(back.track_name), 255u);
    // A game car carries itself as donor; a donor above 40 is carried as 0.
    r.mod_hash = 0;
    r.car = 17;
    room_packet_encode(0, &r, b);
    // r.donor is still 9 here, so 17 shows that with a zero mod_hash the donor is taken from the
    // car.
    EXPECT_EQ(word(40), 17u);
    r.car = 60;
    room_packet_encode(0, &r, b);
    EXPECT_EQ(word(40), 0u);
}

// A room's track identity goes with its place: a custom track with a name (its hash 0 when its
// host could not read its files), a game track with neither, and a name a player's screen and
// log can show; why a player leaves is none or a missing track.
TEST(RoomPacket, ItsTrackIdentityAndLeaveReasonAreChecked) {
    const struct {
        const char* what;
        uint32_t track;
        const char* name;
        uint64_t hash;
        uint32_t leave;
        int ok;
    } rows[] = {
        {"a game track", 3, "", 0, ROOM_LEAVE_NONE, 1},
        {"a custom track", 12, "a.glb", 7, ROOM_LEAVE_NONE, 1},
        {"a custom track, the last place", 75, "a.glb", 7, ROOM_LEAVE_NO_TRACK, 1},
        {"a custom track without its name", 12, "", 7, ROOM_LEAVE_NONE, 0},
        {"a custom track whose files its host could not read", 12, "a.glb", 0, ROOM_LEAVE_NONE, 1},
        {"a game track with a name", 3, "a.glb", 0, ROOM_LEAVE_NONE, 0},
        {"a game track with a hash", 3, "", 7, ROOM_LEAVE_NONE, 0},
        {"a name with a line break", 12, "a\nrollback: forged.glb", 7, ROOM_LEAVE_NONE, 0},
        {"a name with an escape", 12, "a\x1b[2J.glb", 7, ROOM_LEAVE_NONE, 0},
        {"a name in another script", 12, "трасса.glb", 7, ROOM_LEAVE_NONE, 1},
        {"an unknown leave reason", 3, "", 0, ROOM_LEAVE_LAST + 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        room_info r{};
        // The car, donor, laps and revision stay at accepted values in every row, so only the
        // track, name, hash and leave reason decide the result.
        r.car = r.donor = 2;
        r.laps = 3;
        r.options_revision = 1;
        r.track = row.track;
        // An empty name leaves the field as an empty string, which is how a row says that the room
        // has no track name.
        std::snprintf(r.track_name, sizeof r.track_name, "%s", row.name);
        r.track_hash = row.hash;
        r.leave = row.leave;
        EXPECT_EQ(room_info_check(&r, 1), row.ok);
    }
}

} // namespace
