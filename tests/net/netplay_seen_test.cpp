// The ring of what a side has seen lately: the newest sight of a hash is the one told, and a
// sight given up to a newer one is forgotten.
#include <gtest/gtest.h>

#include "runtime/net/netplay_seen.h"

namespace {
TEST(SeenRing, TellsTheNewestSightOfAHash) {
    netplay_seen<4> seen;
    EXPECT_EQ(seen.last_seen(7), nullptr) << "nothing seen yet";
    seen.add(7, 100);
    seen.add(9, 150);
    seen.add(7, 300); // seen again: its newest sight counts
    ASSERT_NE(seen.last_seen(7), nullptr);
    EXPECT_EQ(*seen.last_seen(7), 300u);
    ASSERT_NE(seen.last_seen(9), nullptr);
    EXPECT_EQ(*seen.last_seen(9), 150u);
    EXPECT_EQ(seen.last_seen(8), nullptr);
}

TEST(SeenRing, ANewSightTakesTheOldestPlace) {
    const struct {
        const char* name;
        int sights;      // hashes 1, 2, ... seen at 10, 20, ...
        uint64_t hash;   // asked after them
        uint64_t want;   // its time, 0 for forgotten
    } cases[] = {
        {"the first of a full ring is kept", 3, 1, 10},
        {"the last place filled", 3, 3, 30},
        {"one more forgets the first", 4, 1, 0},
        {"and keeps the second", 4, 2, 20},
        {"the newest after wrapping", 5, 5, 50},
        {"wrapped twice: the fourth forgotten", 7, 4, 0},
        {"wrapped twice: the fifth kept", 7, 5, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        netplay_seen<3> seen;
        for (int i = 1; i <= c.sights; i++) seen.add((uint64_t)i, 10u * (uint64_t)i);
        const uint64_t* at = seen.last_seen(c.hash);
        if (c.want == 0) {
            EXPECT_EQ(at, nullptr);
        } else {
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(*at, c.want);
        }
    }
}

// A hash seen again and again keeps its newest sight even once its older ones are given up.
TEST(SeenRing, AHashSeenAgainOutlivesItsOlderSights) {
    netplay_seen<3> seen;
    seen.add(5, 1);
    seen.add(6, 2);
    seen.add(5, 3);
    seen.add(7, 4); // gives up 5's first sight
    ASSERT_NE(seen.last_seen(5), nullptr);
    EXPECT_EQ(*seen.last_seen(5), 3u);
    EXPECT_EQ(*seen.last_seen(6), 2u);
}
} // namespace
