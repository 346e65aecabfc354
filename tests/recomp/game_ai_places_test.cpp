// Places on the racing line: the respawn search (the key from the road distance, the sorted
// table, the wrap, the record's fields, the cars kept clear of, a search where every point is
// refused, tables too short for an entry) and the start places of the start slots.
#include <gtest/gtest.h>

#include "tests/recomp/game_ai_support.h"
#include "tests/support/param_print.h"

using namespace ai_test;

namespace {

constexpr uint32_t RECORD = 0x80090200u, CARS = 0x80090300u, WORDS = 0x80090400u;

// Eight respawn points with keys 10, 20, ... 80, point k at (100 k, -k, 3) facing (0, 4096, -k).
route_builder respawn_route(void) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    b.jump_to(0);
    for (int k = 0; k < 8; k++)
        b.respawns.push_back({(uint16_t)(0x100 + k), (uint16_t)(10 * (k + 1)), {(int16_t)(100 * k), (int16_t)-k, 3},
                              {0, 4096, (int16_t)-k}});
    return b;
}

struct search_case {
    const char* name;
    uint32_t distance;
    uint32_t entry;
};
SK_PRINT_CASE(search_case, name)
class RespawnSearch : public AiTest, public ::testing::WithParamInterface<search_case> {};
TEST_P(RespawnSearch, TakesTheFirstPointAtOrAfterTheDistance) {
    ASSERT_EQ(load_route(respawn_route().file()), 1u);
    for (uint32_t i = 0; i < 32; i += 4) SW(RECORD + i, 0xA5A5A5A5u);
    ASSERT_EQ(call(RESPAWN_SEARCH, GetParam().distance, 0, CARS, RECORD), 1u);
    int32_t k = (int32_t)GetParam().entry;
    EXPECT_EQ(LHU(RECORD), 0x100u + GetParam().entry);
    EXPECT_EQ(LHU(RECORD + 2), 10u * (GetParam().entry + 1));
    EXPECT_EQ(rd(RECORD + 4), 100 * k * U);
    EXPECT_EQ(rd(RECORD + 8), -k * U);
    EXPECT_EQ(rd(RECORD + 12), 3 * U);
    EXPECT_EQ(LW(RECORD + 16), 0xA5A5A5A5u) << "not written";
    EXPECT_EQ(rd(RECORD + 20), 0);
    EXPECT_EQ(rd(RECORD + 24), 4096);
    EXPECT_EQ(rd(RECORD + 28), -k) << "sign-extended";
}
INSTANTIATE_TEST_SUITE_P(Keys, RespawnSearch,
                         ::testing::Values(search_case{"equal_key", 300, 2}, search_case{"between_keys", 310, 3},
                                           search_case{"key_of_tenths", 409, 3},
                                           search_case{"below_the_first", 5, 0}, search_case{"zero", 0, 0},
                                           search_case{"the_last", 800, 7}, search_case{"above_the_last", 810, 0},
                                           search_case{"far_above", 0xFFFFFFFFu, 0}, search_case{"first_equal", 100, 0},
                                           search_case{"just_past_a_key", 709, 6}, search_case{"next_unit", 710, 7},
                                           search_case{"into_the_next", 719, 7}));

TEST_F(AiTest, DistancesOfOneKeyLookForTheSameKey) {
    route_builder b = respawn_route();
    b.respawns[5].key = 123;
    b.respawns[6].key = 124;
    b.respawns[7].key = 125;
    ASSERT_EQ(load_route(b.file()), 1u);
    for (uint32_t d = 1230; d <= 1239; d++) {
        ASSERT_EQ(call(RESPAWN_SEARCH, d, 0, CARS, RECORD), 1u);
        EXPECT_EQ(LHU(RECORD + 2), 123u) << d;
    }
    ASSERT_EQ(call(RESPAWN_SEARCH, 1240, 0, CARS, RECORD), 1u);
    EXPECT_EQ(LHU(RECORD + 2), 124u);
}

void put_car(uint32_t k, int32_t x, int32_t y, int32_t z) {
    wv(CARS + 16 * k, x, y, z);
    SW(CARS + 16 * k + 12, 0xDEAD);
}

// The other cars: the candidate is refused when one stands within 120.0 on every axis, and
// the next point in table order is tried, wrapping from the last to the first.
TEST_F(AiTest, RespawnKeepsClearOfTheOtherCars) {
    ASSERT_EQ(load_route(respawn_route().file()), 1u);
    const int32_t p6[3] = {600 * U, -6 * U, 3 * U};
    struct clear_case {
        const char* name;
        int32_t dx, dy, dz;
        uint32_t entry;
    } cases[] = {{"119_on_each_axis", -119 * U, -119 * U, 119 * U, 7},
                 {"120_on_one_axis", 119 * U, 120 * U, 0, 6},
                 {"minus_120_on_one", -120 * U, 0, 0, 6},
                 {"just_under_120", -0x77FFF, 0, -0x77FFF, 7},
                 {"far", 10000 * U, 0, 0, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_car(0, 0, 100000 * U, 0);
        put_car(1, p6[0] + c.dx, p6[1] + c.dy, p6[2] + c.dz);
        ASSERT_EQ(call(RESPAWN_SEARCH, 700, 2, CARS, RECORD), 1u);
        EXPECT_EQ(LHU(RECORD), 0x100u + c.entry);
    }
    SCOPED_TRACE("refused at the last point: on to the first");
    put_car(0, 700 * U, -7 * U, 3 * U);
    ASSERT_EQ(call(RESPAWN_SEARCH, 800, 1, CARS, RECORD), 1u);
    EXPECT_EQ(LHU(RECORD), 0x100u);
    SCOPED_TRACE("three refused in a row");
    put_car(1, 0, 0, 3 * U);
    ASSERT_EQ(call(RESPAWN_SEARCH, 800, 2, CARS, RECORD), 1u);
    EXPECT_EQ(LHU(RECORD), 0x102u);
}

// With no other car the positions are not read: they would refuse every point here.
TEST_F(AiTest, NoOtherCarsReadsNoPositions) {
    ASSERT_EQ(load_route(respawn_route().file()), 1u);
    put_car(0, 300 * U, -3 * U, 3 * U);
    ASSERT_EQ(call(RESPAWN_SEARCH, 400, 0, CARS, RECORD), 1u);
    EXPECT_EQ(LHU(RECORD), 0x103u);
}

// Every point refused: each is tried once, then the first candidate is taken (the search
// would have gone round for ever).
TEST_F(AiTest, EveryPointRefusedTakesTheFirstCandidate) {
    route_builder b = respawn_route();
    for (auto& r : b.respawns) {
        r.pos[0] = 50;
        r.pos[1] = 0;
        r.pos[2] = 0;
    }
    ASSERT_EQ(load_route(b.file()), 1u);
    put_car(0, 50 * U, 0, 0);
    ASSERT_EQ(call(RESPAWN_SEARCH, 450, 1, CARS, RECORD), 1u);
    EXPECT_EQ(LHU(RECORD), 0x104u) << "the candidate of key 50";
    EXPECT_EQ(rd(RECORD + 4), 50 * U);
}

// Tables that hold no whole entry give no place; a table of 20 bytes holds one entry, and
// the search never reads the bytes past it as a second.
TEST_F(AiTest, RespawnTablesWithoutWholeEntries) {
    for (uint32_t bytes : {0u, 1u, 15u}) {
        SCOPED_TRACE(bytes);
        route_builder b = respawn_route();
        b.respawn_bytes_claim = (int32_t)bytes;
        ASSERT_EQ(load_route(b.file()), 1u);
        for (uint32_t i = 0; i < 32; i += 4) SW(RECORD + i, 0x77777777u);
        EXPECT_EQ(call(RESPAWN_SEARCH, 400, 0, CARS, RECORD), 0u);
        EXPECT_EQ(LW(RECORD), 0x77777777u) << "untouched";
    }
    route_builder b = respawn_route();
    b.respawn_bytes_claim = 20;
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(RESPAWN_SEARCH, 400, 0, CARS, RECORD), 1u);
    EXPECT_EQ(LHU(RECORD), 0x100u) << "past the only entry: wrapped to it";
    EXPECT_EQ(call(ROUTE_FREE), 1u);
    for (uint32_t i = 0; i < 32; i += 4) SW(RECORD + i, 0x77777777u);
    EXPECT_EQ(call(RESPAWN_SEARCH, 400, 0, CARS, RECORD), 0u) << "no route";
    EXPECT_EQ(LW(RECORD), 0x77777777u);
}

TEST_F(AiTest, StartPlacesAreTheStartNodesUnmirrored) {
    route_builder b;
    b.label("a");
    b.point(5 * U, -6 * U, 7 * U, 1, 1);
    b.label("d");
    b.delta(1, 2, 3, 1, 1);
    b.label("b");
    b.point(-8 * U, 9 * U, -10 * U, 1, 1);
    b.starts = {"a", "b", "d", "a", "b", "a"};
    ASSERT_EQ(load_route(b.file(), 0x40), 1u);
    for (uint32_t i = 0; i < 16; i += 4) SW(WORDS + i, 0x13131313u);
    ASSERT_EQ(call(START_PLACE, 0x101, WORDS), 1u) << "slot 1, the low byte";
    EXPECT_EQ(rd(WORDS), -8 * U) << "not mirrored";
    EXPECT_EQ(rd(WORDS + 4), 9 * U);
    EXPECT_EQ(rd(WORDS + 8), -10 * U);
    for (uint32_t i = 0; i < 16; i += 4) SW(WORDS + i, 0x13131313u);
    EXPECT_EQ(call(START_PLACE, 2, WORDS), 0u) << "a delta";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(START_PLACE, 6, WORDS), 0u) << "no seventh slot";
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(call(ROUTE_FREE), 1u);
    EXPECT_EQ(call(START_PLACE, 0, WORDS), 0u) << "no route";
    for (uint32_t i = 0; i < 16; i += 4) EXPECT_EQ(LW(WORDS + i), 0x13131313u);
}

} // namespace
