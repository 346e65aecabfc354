// The interface scores row by row: an address of each row's prefix (its host part chosen so
// that no earlier row holds it) scores that row's score, for its reason; and the table ends
// with a row for every other address.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/net/netplay_interfaces.h"

namespace {
constexpr uint32_t HOST_BITS = 0x000A0507u; // x.10.5.7 where the prefix leaves it free

TEST(InterfaceScores, EachRowScoresTheAddressesOfItsPrefix) {
    const size_t rows = sizeof LAN_PREFIX_SCORES / sizeof LAN_PREFIX_SCORES[0];
    for (size_t i = 0; i < rows; i++) {
        const lan_prefix_score& row = LAN_PREFIX_SCORES[i];
        SCOPED_TRACE(row.reason);
        ASSERT_NE(row.reason, nullptr);
        EXPECT_NE(row.reason[0], 0);
        EXPECT_EQ(row.prefix & ~row.mask, 0u) << "a prefix has no bits outside its mask";
        const uint32_t address = row.prefix | (HOST_BITS & ~row.mask);
        const uint32_t netmask = row.netmask ? row.netmask : 0xFFFFFF00u;
        for (size_t earlier = 0; earlier < i; earlier++) {
            const lan_prefix_score& e = LAN_PREFIX_SCORES[earlier];
            ASSERT_FALSE((address & e.mask) == e.prefix && (e.netmask == 0 || e.netmask == netmask))
                << "the row's address is held by an earlier row: " << e.reason;
        }
        EXPECT_EQ(score_wlan_ip(address, netmask), row.score);
    }
    const lan_prefix_score& last = LAN_PREFIX_SCORES[rows - 1];
    EXPECT_EQ(last.mask, 0u) << "the last row holds every other address";
    EXPECT_EQ(last.netmask, 0u);
    EXPECT_GT(last.score, 0);
}

// A row that asks for its interface's netmask scores only an interface of that netmask; with
// another, the next row that holds the address scores it.
TEST(InterfaceScores, ARowOfANetmaskHoldsOnlyThatNetmask) {
    for (const lan_prefix_score& row : LAN_PREFIX_SCORES) {
        if (row.netmask == 0) continue;
        SCOPED_TRACE(row.reason);
        const uint32_t address = row.prefix | (HOST_BITS & ~row.mask);
        EXPECT_EQ(score_wlan_ip(address, row.netmask), row.score);
        EXPECT_NE(score_wlan_ip(address, ~row.netmask ? row.netmask << 1 : 0xFFFFFF00u), row.score);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// The interface list of machines of the test's own (the system's interfaces and its host
// name's addresses through netplay_interface_hooks): best first, each broadcast by its own
// netmask, the unusable, down and loopback ones left out, an address the host's name gives
// again listed once.
namespace {
struct machine_iface {
    uint32_t address, netmask;
    bool up = true, loopback = false;
};
struct machine {
    const char* what;
    std::vector<machine_iface> system;
    std::vector<uint32_t> named; // the host name's addresses
    std::vector<lan_iface> listed;
};
const machine* current;

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

void put(uint32_t v, uint8_t out[4]) {
    for (int i = 0; i < 4; i++) out[i] = (uint8_t)(v >> (24 - 8 * i));
}
int machine_interfaces(platform_interface* out, int cap) {
    int n = 0;
    for (const machine_iface& f : current->system) {
        if (n == cap) break;
        put(f.address, out[n].addr);
        put(f.netmask, out[n].netmask);
        out[n].up = f.up;
        out[n].loopback = f.loopback;
        n++;
    }
    return n;
}
int machine_names(uint8_t (*out)[4], int cap) {
    int n = 0;
    for (uint32_t a : current->named)
        if (n < cap) put(a, out[n++]);
    return n;
}

class InterfaceMachines : public ::testing::Test {
protected:
    void SetUp() override { netplay_interface_hooks = {machine_interfaces, machine_names}; }
    void TearDown() override { netplay_interface_hooks_set_defaults(); }
};

TEST_F(InterfaceMachines, ListsTheUsableAddressesBestFirstWithTheirOwnBroadcasts) {
    const uint32_t l24 = 0xFFFFFF00u, l16 = 0xFFFF0000u, l20 = 0xFFFFF000u;
    const machine machines[] = {
        {"a container bridge listed before a home network",
         {{ip(127, 0, 0, 1), 0xFF000000u, true, true}, {ip(172, 18, 0, 1), l20}, {ip(192, 168, 1, 23), l24}},
         {ip(192, 168, 1, 23)},
         {{ip(192, 168, 1, 23), l24, ip(192, 168, 1, 255), 90}, {ip(172, 18, 0, 1), l20, ip(172, 18, 15, 255), 20}}},
        {"a /16 and a named address",
         {{ip(10, 5, 3, 7), l16}},
         {ip(192, 168, 7, 9)},
         {{ip(192, 168, 7, 9), l24, ip(192, 168, 7, 255), 90}, {ip(10, 5, 3, 7), l16, ip(10, 5, 255, 255), 85}}},
        {"link-local only, and a network that is down",
         {{ip(169, 254, 10, 20), l16}, {ip(192, 168, 2, 2), l24, false}},
         {ip(127, 0, 1, 1)},
         {}},
        {"an interface that gives no netmask", {{ip(192, 168, 3, 4), 0}}, {}, {{ip(192, 168, 3, 4), l24, ip(192, 168, 3, 255), 90}}},
    };
    for (const machine& m : machines) {
        SCOPED_TRACE(m.what);
        current = &m;
        lan_iface got[LAN_IFACES_MAX];
        const int n = enumerate_wlan_ifaces(got);
        ASSERT_EQ(n, (int)m.listed.size());
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].address, m.listed[(size_t)i].address);
            EXPECT_EQ(got[i].netmask, m.listed[(size_t)i].netmask);
            EXPECT_EQ(got[i].broadcast, m.listed[(size_t)i].broadcast);
            EXPECT_EQ(got[i].score, m.listed[(size_t)i].score);
        }
        char text[16];
        EXPECT_EQ(netplay_wlan_local_ip(text, sizeof text), n > 0 ? 1 : 0);
        EXPECT_EQ(lan_best_address(), n > 0 ? m.listed[0].address : 0u);
        if (n == 0) EXPECT_STREQ(text, "127.0.0.1");
    }
}
} // namespace
