// The interface scores row by row: an address of each row's prefix (its host part chosen so
// that no earlier row holds it) scores that row's score, for its reason; and the table ends
// with a row for every other address.
#include <gtest/gtest.h>

#include <cstdint>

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
