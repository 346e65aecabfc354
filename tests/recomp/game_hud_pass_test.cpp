// The HUD pass as a table of slot states (with the pause menu open, without HUD players and
// online), the slot setter with its online rule, and the two result stores.
#include <gtest/gtest.h>

#include "tests/recomp/game_hud_support.h"
#include "tests/support/param_print.h"

using namespace hud_test;

namespace {

// Runs the HUD pass with its five callees replaced by loggers, so a test compares the order of
// calls instead of glyphs. Memory is set first, then pass_calls() empties the shared log, runs the
// pass, checks that white was set first and returns the remaining entries. The table-driven cases
// vary count, slot states, flags, race state and online player; the later tests call the slot
// setter and the result stores directly and read the bytes back.
class HudPass : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // The pass's callees, logged with their a0.
        const std::pair<uint32_t, const char*> callees[] = {{SELECTOR, "elements"}, {STUNT, "stunt"},
                                                            {WRONG_WAY, "wrong way"}, {NO_PLAYER, "no player"},
                                                            {RESULTS, "results"}};
        for (const auto& [addr, name] : callees) {
            // Each lambda owns a std::string copy of the name, since it runs long after this
            // loop's variables are gone.
            std::string n = name;
            sandbox_fake(addr, [this, n](const sandbox_args& a) {
                // For the no-player text and the results only the name is logged, so the expected
                // lists say nothing about their a0; the other three must pass the slot number.
                log.push_back(n == "no player" || n == "results" ? n : n + " " + std::to_string(a.a[0]));
            });
        }
    }
    std::vector<std::string> pass_calls(void) {
        clear();
        call(HUD_PASS);
        // An ASSERT cannot be used in a function that returns a value, so the empty log is
        // reported here and then guarded against: front() and begin() + 1 would both be undefined
        // on it.
        EXPECT_FALSE(log.empty());
        if (!log.empty()) {
            EXPECT_EQ(log.front(), "colour 255 255 255") << "white first";
        }
        return std::vector<std::string>(log.begin() + (log.empty() ? 0 : 1), log.end());
    }
};

// In the rows, state 1 is racing and 3 finished; flag 0x400 adds the stunt call. Race state 1 is
// the open pause menu, 2 leaving the race.
struct pass_case {
    const char* what;
    uint32_t players;
    uint32_t state[2];
    uint32_t flags[2];
    uint32_t race_state;
    int online; // -1 offline, else the local player
    std::vector<std::string> calls;
};
SK_PRINT_CASE(pass_case, what)

class HudPassSlots : public HudPass, public ::testing::WithParamInterface<pass_case> {};

TEST_P(HudPassSlots, DrawsWhatEachSlotsStateAsksFor) {
    const pass_case& c = GetParam();
    SB(PLAYER_COUNT, c.players);
    for (uint32_t s = 0; s < 2; s++) {
        SB(STATE + s, c.state[s]);
        SH(FLAGS + 2 * s, c.flags[s]);
        // The slots start on actors 4 and 5, numbers no online row uses, so the checks after the
        // pass can tell an overwritten slot 0 from an untouched one.
        SB(PLAYER_ACTOR + s, 4 + s);
    }
    SB(RACE_STATE, c.race_state);
    go_online(c.online);
    EXPECT_EQ(pass_calls(), c.calls);
    EXPECT_EQ(LBU(PLAYER_ACTOR), c.online >= 0 ? (uint32_t)c.online : 4u);
    EXPECT_EQ(LBU(PLAYER_ACTOR + 1), 5u);
}

// Results need state 3 in every counted slot: {3, 1} with a count of 1 gives results because slot
// 1 is not counted, while {1, 3} with a count of 2 draws slot 0 and nothing for slot 1.
const pass_case PASS_CASES[] = {
    {"no HUD player: the no-player text", 0, {1, 1}, {0x400, 0x400}, 0, -1, {"no player"}},
    {"no HUD player, pause menu open: still the no-player text", 0, {1, 1}, {0, 0}, 1, -1, {"no player"}},
    {"one racing slot with the stunt message", 1, {1, 0}, {0x0D7F | 0x400, 0}, 0, -1,
     {"elements 0", "stunt 0", "wrong way 0"}},
    {"one racing slot without it", 1, {1, 0}, {0x0D7F & ~0x400u, 0}, 0, -1, {"elements 0", "wrong way 0"}},
    {"one finished slot: the results", 1, {3, 1}, {0x400, 0x400}, 0, -1, {"results"}},
    {"slot 0 racing, slot 1 finished", 2, {1, 3}, {0x400, 0x400}, 0, -1, {"elements 0", "stunt 0", "wrong way 0"}},
    {"both racing", 2, {1, 1}, {0, 0x400}, 0, -1, {"elements 0", "wrong way 0", "elements 1", "stunt 1", "wrong way 1"}},
    {"both finished: the results", 2, {3, 3}, {0x400, 0x400}, 0, -1, {"results"}},
    {"a slot in state 0 is not finished", 2, {0, 3}, {0x400, 0x400}, 0, -1, {}},
    {"nor one in state 2", 2, {3, 2}, {0x400, 0x400}, 0, -1, {}},
    {"pause menu open: nothing of a racing slot", 1, {1, 0}, {0x400, 0}, 1, -1, {}},
    {"pause menu open: no results either", 1, {3, 0}, {0x400, 0}, 1, -1, {}},
    {"leaving the race draws like racing", 1, {1, 0}, {0, 0}, 2, -1, {"elements 0", "wrong way 0"}},
    {"online: slot 0 shows the local player's car", 1, {1, 1}, {0x400, 0x400}, 0, 1,
     {"elements 0", "stunt 0", "wrong way 0"}},
    {"online as the host", 1, {3, 1}, {0, 0}, 0, 0, {"results"}},
    {"online, slot 0 runs before the count is read", 0, {1, 1}, {0, 0}, 0, 1,
     {"elements 0", "wrong way 0", "no player"}},
};
INSTANTIATE_TEST_SUITE_P(States, HudPassSlots, ::testing::ValuesIn(PASS_CASES));

TEST_F(HudPass, TheCountIsReadAgainAfterEverySlot) {
    SB(PLAYER_COUNT, 1);
    SB(STATE, 1);
    SB(STATE + 1, 1);
    // This replaces the logger from SetUp, so it has to log the call itself. It raises the count
    // from 1 to 2 during slot 0's last call; a pass that had kept the first count would stop
    // before slot 1.
    sandbox_fake(WRONG_WAY, [this](const sandbox_args& a) {
        log.push_back("wrong way " + std::to_string(a.a[0]));
        SB(PLAYER_COUNT, 2);
    });
    EXPECT_EQ(pass_calls(), (std::vector<std::string>{"elements 0", "wrong way 0", "elements 1", "wrong way 1"}));
}

TEST_F(HudPass, SlotSetterOfflineAndOnline) {
    // The arguments are slot, state and actor, each cut to its low byte: 0x101, 0x203, 0x305 store
    // state 3 and actor 5 in slot 1.
    call(SET_SLOT, 0x101, 0x203, 0x305);
    EXPECT_EQ(LBU(STATE + 1), 3u);
    EXPECT_EQ(LBU(PLAYER_ACTOR + 1), 5u);
    // Online as player 2: the call for player 0 changes nothing, player 1's lands in slot 0.
    go_online(1);
    SB(RACE_PHASE, 1);
    SB(STATE, 0);
    // Actor 9 is a marker: the ignored call would have replaced it with 0.
    SB(PLAYER_ACTOR, 9);
    call(SET_SLOT, 0, 1, 0);
    EXPECT_EQ(LBU(STATE), 0u);
    EXPECT_EQ(LBU(PLAYER_ACTOR), 9u);
    call(SET_SLOT, 1, 1, 1);
    EXPECT_EQ(LBU(STATE), 1u);
    EXPECT_EQ(LBU(PLAYER_ACTOR), 1u);
    EXPECT_EQ(LBU(STATE + 1), 3u) << "slot 1 untouched";
    // A finish while the race phase is still 1 keeps the racing display.
    call(SET_SLOT, 1, 3, 1);
    EXPECT_EQ(LBU(STATE), 1u);
    SB(RACE_PHASE, 2);
    call(SET_SLOT, 1, 3, 1);
    EXPECT_EQ(LBU(STATE), 3u);
}

TEST_F(HudPass, ResultStoresTakeTheLowBytes) {
    call(STORE_RESULT, 4, 1);
    EXPECT_EQ(LBU(RESULT_SLOTS), 4u);
    // Places count from 1, so 0x108 becomes place 8 and lands at offset 7, with 0x102 stored as 2.
    call(STORE_RESULT, 0x102, 0x108);
    EXPECT_EQ(LBU(RESULT_SLOTS + 7), 2u);
    EXPECT_EQ(LBU(RACER_CARS), 0u) << "place 8 is the last slot";
    call(STORE_MODE, 0x1FE);
    EXPECT_EQ(LBU(RESULTS_MODE), 0xFEu);
}

} // namespace
