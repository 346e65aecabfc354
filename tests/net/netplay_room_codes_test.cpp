// What a player types to join a room, read with no network: any room, a four-digit code, an
// address (and port), or a hexadecimal code; and the address text of a reading, never cut
// short.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/net/netplay_room_codes.h"

namespace {
uint32_t ip4(int a, int b, int c, int d) { return (uint32_t)a << 24 | (uint32_t)b << 16 | (uint32_t)c << 8 | (uint32_t)d; }

TEST(TypedRoom, ReadsCodesAddressesAndHexadecimalCodes) {
    char host8[16], host12[16];
    std::snprintf(host8, sizeof host8, "%08x", ip4(192, 168, 4, 77) ^ LAN_HEX_CODE_MASK);
    std::snprintf(host12, sizeof host12, "%08X%04X", ip4(10, 1, 2, 3) ^ LAN_HEX_CODE_MASK, 27901u);
    const struct {
        const char* text;
        lan_typed_kind kind;
        uint32_t code;           // CODE
        const char* address;     // ADDRESS: its text
        uint32_t host;           // HOST
        uint32_t port;           // 0: none given
    } cases[] = {
        {"", LAN_TYPED_ANY, 0, nullptr, 0, 0},
        {" match", LAN_TYPED_ANY, 0, nullptr, 0, 0},
        {"Auto", LAN_TYPED_ANY, 0, nullptr, 0, 0},
        {" - -", LAN_TYPED_ANY, 0, nullptr, 0, 0},
        {"2276", LAN_TYPED_CODE, 2276, nullptr, 0, 0},
        {" 0-0 4 2", LAN_TYPED_CODE, 42, nullptr, 0, 0},
        {"12ab", LAN_TYPED_NONE, 0, nullptr, 0, 0},      // four digits, not all decimal
        {"12345", LAN_TYPED_NONE, 0, nullptr, 0, 0},     // five
        {"227", LAN_TYPED_NONE, 0, nullptr, 0, 0},
        {"10.0.0.1", LAN_TYPED_ADDRESS, 0, "10.0.0.1", 0, 0},
        {"  10.0.0.1:27900", LAN_TYPED_ADDRESS, 0, "10.0.0.1", 0, 27900},
        {"10.0.0.1:65534", LAN_TYPED_ADDRESS, 0, "10.0.0.1", 0, 65534},
        {"10.0.0.1:", LAN_TYPED_NONE, 0, nullptr, 0, 0},
        {"10.0.0.1:0", LAN_TYPED_NONE, 0, nullptr, 0, 0},
        {"10.0.0.1:65535", LAN_TYPED_NONE, 0, nullptr, 0, 0},
        {"10.0.0.1:99999999999", LAN_TYPED_NONE, 0, nullptr, 0, 0},
        {host8, LAN_TYPED_HOST, 0, nullptr, ip4(192, 168, 4, 77), 0},
        {host12, LAN_TYPED_HOST, 0, nullptr, ip4(10, 1, 2, 3), 27901},
        {"5CA7D1E50000", LAN_TYPED_NONE, 0, nullptr, 0, 0}, // port 0
        {"5CA7D1E5FFFF", LAN_TYPED_NONE, 0, nullptr, 0, 0}, // port 65535
        {"5CA7D1E5G", LAN_TYPED_NONE, 0, nullptr, 0, 0},
        {"0123456789ABCDEF0123456", LAN_TYPED_NONE, 0, nullptr, 0, 0}, // more digits than read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const lan_typed t = lan_typed_parse(c.text);
        ASSERT_EQ(t.kind, c.kind);
        if (c.kind == LAN_TYPED_CODE) {
            EXPECT_EQ(t.code, c.code);
        }
        if (c.kind == LAN_TYPED_HOST) {
            EXPECT_EQ(t.host, c.host);
        }
        if (c.kind == LAN_TYPED_ADDRESS) {
            EXPECT_EQ(std::string(t.address, t.length), c.address);
            EXPECT_TRUE(t.address >= c.text && t.address + t.length <= c.text + std::strlen(c.text));
        }
        if (c.kind == LAN_TYPED_ADDRESS || c.kind == LAN_TYPED_HOST) {
            EXPECT_EQ(t.has_port, c.port != 0);
            if (c.port) {
                EXPECT_EQ(t.port, c.port);
            }
        }
    }
    EXPECT_EQ(lan_typed_parse(nullptr).kind, LAN_TYPED_ANY);
}

// An address is written whole or not at all: a buffer one byte short of it and its
// terminator gets nothing.
TEST(TypedRoom, AnAddressIsNeverCutShort) {
    const lan_typed address = lan_typed_parse("10.20.30.40:27900");
    char out[32];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(lan_typed_address(address, out, 11), 0);
    EXPECT_EQ(out[0], 'x');
    ASSERT_EQ(lan_typed_address(address, out, 12), 1);
    EXPECT_STREQ(out, "10.20.30.40");
    char host[16];
    std::snprintf(host, sizeof host, "%08X", ip4(172, 16, 200, 255) ^ LAN_HEX_CODE_MASK);
    const lan_typed hex = lan_typed_parse(host);
    EXPECT_EQ(lan_typed_address(hex, out, 15), 0);
    ASSERT_EQ(lan_typed_address(hex, out, 16), 1);
    EXPECT_STREQ(out, "172.16.200.255");
    EXPECT_EQ(lan_typed_address(lan_typed_parse("2276"), out, sizeof out), 0) << "a code has no address of its own";
}

// A code's room is where the code says: an answer whose last address byte and port give the
// code (any port beyond the codes' range gives the first one's), from one of the searcher's /24
// networks (or the machine's own loopback one).
TEST(RoomCodeAnswers, AreTakenOnlyFromTheAddressAndPortTheCodeNames) {
    const uint32_t networks[] = {ip4(192, 168, 1, 40), ip4(10, 7, 0, 3)};
    const uint32_t code = lan_room_code_of(23, 27890); // .23, port 27890
    const struct {
        const char* what;
        uint32_t code, address, port;
        int count; // networks given
        int names;
    } cases[] = {
        {"the host on the first network", code, ip4(192, 168, 1, 23), 27890, 2, 1},
        {"the host on the second network", code, ip4(10, 7, 0, 23), 27890, 2, 1},
        {"the host on this machine", code, ip4(127, 0, 0, 23), 27890, 0, 1},
        {"another port", code, ip4(192, 168, 1, 23), 27891, 2, 0},
        {"the lobby port base", code, ip4(192, 168, 1, 23), 27888, 2, 0},
        {"a port beyond the codes', for the base port's code", lan_room_code_of(23, 27888), ip4(192, 168, 1, 23), 30000,
         2, 1},
        {"a port beyond the codes', for another port's code", code, ip4(192, 168, 1, 23), 30000, 2, 0},
        {"another last byte", code, ip4(192, 168, 1, 24), 27890, 2, 0},
        {"another network", code, ip4(192, 168, 2, 23), 27890, 2, 0},
        {"a network not given", code, ip4(10, 7, 0, 23), 27890, 1, 0},
        {"no network at all", code, ip4(192, 168, 1, 23), 27890, 0, 0},
        {"loopback beyond its first /24", code, ip4(127, 0, 1, 23), 27890, 2, 0},
        {"a code that stands for no host", 1370, ip4(192, 168, 1, 23), 27890, 2, 0},
        {"a code beyond four digits", LAN_CODES + code, ip4(192, 168, 1, 23), 27890, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lan_room_code_names(c.code, c.address, c.port, networks, c.count), c.names) << c.what;
    }
}
} // namespace
