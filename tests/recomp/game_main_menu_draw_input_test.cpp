// The main menu's draw and input steps on the front end's runtime: the draw step's order and
// what it draws per car state (a load stepped to ready and placed, pictures, the fade-out),
// its highlight cases as a table, followed through permuted tables and entered directly in
// the head's state, a foreign table word reaching a test function in the head's frame; the
// input step's masks per row, look and player count, its alternating order, the pads left
// alone while a model loads, its mask cases entered directly and a foreign word; both
// players' hold-to-repeat at the front end's delays and the button codes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/settings/settings_model.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_main_menu_support.h"
#include "tests/support/functable_edit.h"
#include "tests/support/recorders.h"

void F_80086268(void); // the real layout drawer, behind the order log's double

using namespace main_menu_test;

namespace {

constexpr uint32_t FOREIGN = 0x807F0100u, RESUME_AT = 0x807F0200u;
constexpr uint32_t DRAW_FRAME = 24, DRAW_SAVED_RA = 20;
constexpr uint32_t INPUT_FRAME = 32, INPUT_SAVED_S0 = 16, INPUT_SAVED_S1 = 20, INPUT_SAVED_RA = 24;
constexpr uint32_t HISTORY_1 = 0x80136C70u, HISTORY_2 = 0x80136C80u; // the players' code histories
constexpr uint32_t PROFILE_CODE_MODE_AT = 60; // the profile's code-mode word (one bit per mode)

std::vector<std::string> order;
std::map<uint32_t, void (*)(void)> reals; // the routines behind the order log's doubles

// Logs `name` into the order, runs `before` (when given), then the routine the slot held.
// A later double of the same slot chains through log_call again, never through the slot
// (the slot then holds this double).
void log_call(uint32_t addr, const std::string& name, std::function<void(void)> before = nullptr) {
    if (!reals.count(addr)) reals[addr] = *psx_slot(addr);
    void (*real)(void) = reals[addr];
    sandbox_fake(addr, [real, name, before](const sandbox_args& a) {
        order.push_back(name);
        if (before) before();
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        real();
    });
}

class MainMenuDraw : public ::testing::Test {
protected:
    menu_runtime mr;
    void SetUp() override {
        mr.start(1);
        order.clear();
        reals.clear();
        log_call(FRAME_BEGIN, "begin");
        log_call(FADE_STEP, "fade");
        log_call(TURNTABLE_DRAW, "turntable");
        log_call(TICKER_DRAW, "ticker");
        log_call(FRAME_END, "end");
        sandbox_fake(LAYOUT_DRAW, [](const sandbox_args& a) {
            order.push_back("layout " + std::to_string((int32_t)a.a[1]) + " " + std::to_string((int32_t)a.a[2]) +
                            (a.stack(3) ? " hidden" : ""));
            const uint32_t stack[4] = {a.stack(0), a.stack(1), a.stack(2), a.stack(3)};
            R[29] -= 32;
            for (uint32_t i = 0; i < 4; i++) SW(R[29] + 16 + 4 * i, stack[i]);
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            F_80086268();
            R[29] += 32;
        });
        // The car drawer's car and the car module's doubles log into the same order.
        sandbox_fake(SERVICE_CAR_DRAW, [](const sandbox_args& a) {
            order.push_back("car " + std::to_string(a.a[0]));
            R[2] = 1;
        });
        // The runtime's poll double, logging into the order: "still loading" (a zero low
        // byte) for the slot's polls left, then ready.
        sandbox_fake(SERVICE_MODEL_POLL, [this](const sandbox_args& a) {
            order.push_back("poll " + std::to_string(a.a[0]));
            uint32_t s = a.a[0] & 1;
            if (mr.polls_left[s] > 0) {
                mr.polls_left[s]--;
                R[2] = 0x100;
                return;
            }
            R[2] = 1;
        });
        sandbox_fake(SERVICE_PICTURE_DRAW, [](const sandbox_args& a) {
            order.push_back("picture " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " +
                            std::to_string(a.a[2]));
        });
    }
    void TearDown() override { mr.stop(); }
};

TEST_F(MainMenuDraw, TheFrameDrawsWhatEachCarStateAsks) {
    struct draw_case {
        const char* what;
        uint32_t players, row, leaving;
        uint32_t ready[2], loading[2], data[2];
        uint32_t polls; // before the double reports ready
        std::vector<std::string> order;
        uint32_t ready_after[2], loading_after[2], data_after[2];
    } cases[] = {
        {"two ready cars with their data",
         2, 1, 0, {1, 1}, {0, 0}, {1, 1}, 0,
         {"begin", "fade", "layout -1 0", "car 0", "picture 0 191 61", "car 1", "picture 1 403 61", "turntable",
          "ticker", "end"},
         {1, 1}, {0, 0}, {1, 1}},
        {"one player: player 2 is not drawn",
         1, 0, 0, {1, 1}, {0, 0}, {0, 1}, 0,
         {"begin", "fade", "layout 7 -1", "car 0", "turntable", "ticker", "end"},
         {1, 1}, {0, 0}, {0, 1}},
        {"a load still running: stepped, its picture shown",
         1, 2, 0, {0, 0}, {1, 0}, {1, 0}, 5,
         {"begin", "fade", "layout -1 1", "poll 0", "picture 0 191 61", "turntable", "ticker", "end"},
         {0, 0}, {1, 0}, {1, 0}},
        {"a load that completes: the data made absent, no car drawn yet",
         2, 1, 0, {0, 0}, {0, 1}, {1, 1}, 0,
         {"begin", "fade", "layout -1 0", "picture 0 191 61", "poll 1", "turntable", "ticker", "end"},
         {0, 1}, {0, 0}, {1, 0}},
        {"fading out: no texts, pictures or help line; the cars and the turntable still",
         2, 3, 1, {1, 0}, {0, 0}, {1, 1}, 0,
         {"begin", "fade", "layout 6 -1 hidden", "car 0", "turntable", "end"},
         {1, 0}, {0, 0}, {1, 1}},
        {"native row: no highlight",
         1, 7, 0, {0, 0}, {0, 0}, {0, 0}, 0,
         {"begin", "fade", "layout -1 -1", "turntable", "ticker", "end"},
         {0, 0}, {0, 0}, {0, 0}},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, c.players);
        SB(ROW, c.row);
        SB(FADE_LEAVING, c.leaving);
        SB(FADE_MODE, 0);
        for (uint32_t p = 0; p < 2; p++) {
            SB(READY + p, c.ready[p]);
            SB(LOADING + p, c.loading[p]);
            SB(DATA_PRESENT + p, c.data[p]);
            mr.polls_left[p] = c.polls;
        }
        order.clear();
        sandbox_call(MENU_DRAW);
        EXPECT_EQ(order, c.order);
        for (uint32_t p = 0; p < 2; p++) {
            EXPECT_EQ(LBU(READY + p), c.ready_after[p]) << p;
            EXPECT_EQ(LBU(LOADING + p), c.loading_after[p]) << p;
            EXPECT_EQ(LBU(DATA_PRESENT + p), c.data_after[p]) << p;
        }
    }
}

TEST_F(MainMenuDraw, ALoadThatCompletesPlacesItsCarByTheRowAndResetsTheRepeat) {
    struct place_case {
        uint32_t player, row, x, y;
    } cases[] = {{0, 1, 445, 480}, {0, 2, 435, 450}, {1, 1, 685, 480}, {1, 5, 775, 450}};
    for (const place_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player << " row " << c.row);
        SB(PLAYER_COUNT, 2);
        SB(ROW, c.row);
        SB(READY + c.player, 0);
        SB(LOADING + c.player, 1);
        mr.polls_left[c.player] = 0;
        SW(KEY_DELAYS + 4 * c.player, 250);
        SW(PREVIEW_TARGETS + 16 * c.player, 0);
        sandbox_call(MENU_DRAW);
        std::pair<int32_t, int32_t> p = plane(c.x, c.y);
        EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * c.player), p.first);
        EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * c.player + 4), p.second);
        EXPECT_EQ(LW(KEY_DELAYS + 4 * c.player), 0u) << "the player's repeat starts afresh";
        EXPECT_EQ(LBU(READY + c.player), 1u);
    }
}

// The highlight each case gives, in the order of the game's cases.
const std::pair<int32_t, int32_t> HIGHLIGHTS[6] = {{7, -1}, {-1, 0}, {-1, 1}, {6, -1}, {-1, 2}, {5, -1}};

TEST_F(MainMenuDraw, TheHighlightFollowsThePlantedCaseTable) {
    const uint32_t permuted[6] = {5, 3, 0, 4, 1, 2}; // row r takes case permuted[r]
    std::vector<uint32_t> table;
    for (uint32_t r = 0; r < 6; r++) table.push_back(HIGHLIGHT_CASES[permuted[r]]);
    guest_data_plant_values("main_menu_highlight_cases", table);
    for (uint32_t row = 0; row < 6; row++) {
        order.clear();
        SB(ROW, row);
        sandbox_call(MENU_DRAW);
        ASSERT_GE(order.size(), 3u);
        const std::pair<int32_t, int32_t>& h = HIGHLIGHTS[permuted[row]];
        EXPECT_EQ(order[2], "layout " + std::to_string(h.first) + " " + std::to_string(h.second)) << "row " << row;
    }
}

TEST_F(MainMenuDraw, EveryHighlightCaseContinuesInTheHeadsState) {
    static taken_state state;
    static bool taken;
    taken = false;
    log_call(FADE_STEP, "fade", [] {
        if (!taken) state = take_state();
        taken = true;
    });
    SB(ROW, 0);
    sandbox_call(MENU_DRAW);
    ASSERT_TRUE(taken);
    for (uint32_t k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        order.clear();
        resume_entry(state, HIGHLIGHT_CASES[k], nullptr, RESUME_AT);
        const std::pair<int32_t, int32_t>& h = HIGHLIGHTS[k];
        EXPECT_EQ(order, (std::vector<std::string>{"layout " + std::to_string(h.first) + " " + std::to_string(h.second),
                                                   "turntable", "ticker", "end"}))
            << "the rest of the step, and the frame closed";
    }
}

// A foreign highlight word: the test function finds the head's frame (ra saved in it) and
// leaves through it.
uint32_t foreign_ra;
uint32_t foreign_sp;
void T_foreign_highlight(void) {
    uint32_t sp = R[29];
    foreign_sp = sp;
    foreign_ra = LW(sp + DRAW_SAVED_RA);
    order.push_back("foreign");
    R[31] = foreign_ra;
    R[29] = sp + DRAW_FRAME;
}

TEST_F(MainMenuDraw, AForeignHighlightWordRunsInTheHeadsFrame) {
    functable_add(FOREIGN, T_foreign_highlight);
    std::vector<uint32_t> table(HIGHLIGHT_CASES, HIGHLIGHT_CASES + 6);
    table[2] = FOREIGN;
    guest_data_plant_values("main_menu_highlight_cases", table);
    SB(ROW, 2);
    foreign_ra = 0xFFFFFFFFu;
    foreign_sp = 0;
    uint32_t caller_sp = R[29];
    sandbox_call(MENU_DRAW); // the canaries show the frame left as the head opened it
    EXPECT_EQ(order, (std::vector<std::string>{"begin", "fade", "foreign"}));
    EXPECT_EQ(foreign_sp, caller_sp - DRAW_FRAME) << "the head's frame is open";
    EXPECT_EQ(foreign_ra, 0u) << "the caller's return address (the sandbox's 0) saved in it";
}

// ---------------------------------------------------------------------------
// The input step

class MainMenuInput : public MainMenuDraw {
protected:
    std::vector<std::pair<uint32_t, uint32_t>> inputs; // player, mask
    void fake_players(void) {
        sandbox_fake(INPUT_1, [this](const sandbox_args& a) { inputs.push_back({1, a.a[0]}); });
        sandbox_fake(INPUT_2, [this](const sandbox_args& a) { inputs.push_back({2, a.a[0]}); });
    }
};

TEST_F(MainMenuInput, MasksPerRowLookAndPlayers) {
    fake_players();
    // The game's table as planted: both on rows 0 and 1, player 1 on rows 3 and 4, none else.
    const uint32_t both = 0x10, first = 0x10;
    struct mask_case {
        int look;
        uint32_t players, row, mask_1, mask_2;
    } cases[] = {
        {1, 1, 0, 67 | both, 0x40 | both}, {1, 2, 1, 67 | both, 0x20 | both}, {1, 1, 2, 67, 0x40},
        {1, 2, 3, 67 | first, 0x20},       {1, 1, 4, 67 | first, 0x40},       {1, 2, 5, 67, 0x20},
        {1, 1, 6, 67, 0x40},               {1, 1, 7, 67, 0x40},               {0, 1, 6, 67 | 0x10, 0x40},
        {0, 2, 7, 67 | 0x10, 0x20},        {0, 1, 2, 67, 0x40},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "look " << c.look << " players " << c.players << " row " << c.row);
        cfg.original_assets = c.look;
        SB(PLAYER_COUNT, c.players);
        SB(ROW, c.row);
        SB(INPUT_ORDER, 0);
        inputs.clear();
        sandbox_call(MENU_INPUT);
        EXPECT_EQ(inputs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, c.mask_1}, {2, c.mask_2}}));
    }
    // A permuted table: row 2 takes the both-players case.
    guest_data_plant_values("main_menu_mask_cases", {MASK_KEPT, MASK_FIRST, MASK_BOTH, MASK_KEPT, MASK_KEPT, MASK_KEPT});
    cfg.original_assets = 1;
    SB(ROW, 2);
    SB(PLAYER_COUNT, 1);
    SB(INPUT_ORDER, 0);
    inputs.clear();
    sandbox_call(MENU_INPUT);
    EXPECT_EQ(inputs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 67 | 0x10}, {2, 0x40 | 0x10}}));
}

TEST_F(MainMenuInput, ThePlayersTakeTurnsGoingFirstAndNothingIsReadWhileAModelLoads) {
    fake_players();
    SB(ROW, 2);
    SB(INPUT_ORDER, 0);
    std::vector<uint32_t> firsts, bytes;
    for (int frame = 0; frame < 4; frame++) {
        inputs.clear();
        sandbox_call(MENU_INPUT);
        ASSERT_EQ(inputs.size(), 2u);
        firsts.push_back(inputs[0].first);
        bytes.push_back(LBU(INPUT_ORDER));
    }
    EXPECT_EQ(firsts, (std::vector<uint32_t>{1, 2, 1, 2}));
    EXPECT_EQ(bytes, (std::vector<uint32_t>{1, 0, 1, 0}));
    struct loading_case {
        uint32_t loading[2], ready[2];
        bool reads;
    } cases[] = {{{1, 0}, {0, 0}, false}, {{0, 1}, {0, 0}, false}, {{1, 1}, {1, 1}, true}, {{0, 0}, {0, 0}, true}};
    for (const loading_case& c : cases) {
        for (uint32_t p = 0; p < 2; p++) {
            SB(LOADING + p, c.loading[p]);
            SB(READY + p, c.ready[p]);
        }
        inputs.clear();
        SB(INPUT_ORDER, 0);
        sandbox_call(MENU_INPUT);
        EXPECT_EQ(!inputs.empty(), c.reads) << c.loading[0] << c.loading[1];
        EXPECT_EQ(LBU(INPUT_ORDER), c.reads ? 1u : 0u);
    }
    // On the real translators: a start press while player 1's model loads posts nothing.
    functable_restore();
    mr.stop();
    mr.start(1);
    machine_listing(ALL_EVENTS);
    SB(LOADING, 1);
    SB(READY, 0);
    set_pads(input_test::START | input_test::UP, input_test::START);
    sandbox_call(MENU_INPUT);
    sandbox_call(MENU_INPUT);
    EXPECT_TRUE(posted().empty());
    SB(LOADING, 0);
    sandbox_call(MENU_INPUT);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{24, 1, 2})) << "once loaded, the presses count";
}

TEST_F(MainMenuInput, EveryMaskCaseContinuesInTheHeadsState) {
    static taken_state state;
    static bool taken;
    taken = false;
    sandbox_fake(INPUT_1, [this](const sandbox_args& a) {
        if (!taken) state = take_state();
        taken = true;
        inputs.push_back({1, a.a[0]});
    });
    sandbox_fake(INPUT_2, [this](const sandbox_args& a) { inputs.push_back({2, a.a[0]}); });
    SB(ROW, 2);
    SB(PLAYER_COUNT, 1);
    sandbox_call(MENU_INPUT);
    ASSERT_TRUE(taken);
    struct case_entry {
        uint32_t entry, mask_1, mask_2;
    } entries[] = {{MASK_BOTH, 67 | 0x10, 0x40 | 0x10}, {MASK_FIRST, 67 | 0x10, 0x40}, {MASK_KEPT, 67, 0x40}};
    for (const case_entry& e : entries) {
        SCOPED_TRACE(::testing::Message() << std::hex << e.entry);
        inputs.clear();
        SB(INPUT_ORDER, 0);
        resume_entry(state, e.entry, [] {
            R[16] = 67;  // the masks as the head made them before its dispatch
            R[17] = 0x40;
        }, RESUME_AT);
        EXPECT_EQ(inputs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, e.mask_1}, {2, e.mask_2}}));
        EXPECT_EQ(LBU(INPUT_ORDER), 1u);
    }
}

uint32_t foreign_masks[2];
void T_foreign_mask(void) {
    uint32_t sp = R[29];
    foreign_masks[0] = R[16];
    foreign_masks[1] = R[17];
    R[16] = LW(sp + INPUT_SAVED_S0);
    R[17] = LW(sp + INPUT_SAVED_S1);
    R[31] = LW(sp + INPUT_SAVED_RA);
    R[29] = sp + INPUT_FRAME;
}

TEST_F(MainMenuInput, AForeignMaskWordFindsBothMasksInTheHeadsRegisters) {
    fake_players();
    functable_add(FOREIGN, T_foreign_mask);
    guest_data_plant_values("main_menu_mask_cases", {MASK_BOTH, FOREIGN, MASK_KEPT, MASK_KEPT, MASK_KEPT, MASK_KEPT});
    SB(ROW, 1);
    SB(PLAYER_COUNT, 2);
    sandbox_call(MENU_INPUT); // the canaries show s0, s1 and sp restored from the head's frame
    EXPECT_EQ(foreign_masks[0], 67u);
    EXPECT_EQ(foreign_masks[1], 0x20u);
    EXPECT_TRUE(inputs.empty()) << "the foreign case took the rest of the step";
}

// ---------------------------------------------------------------------------
// Both players' input on the real translators and key repeat

class MainMenuPlayers : public ::testing::Test {
protected:
    menu_runtime mr;
    void SetUp() override {
        mr.start(1);
        machine_listing(ALL_EVENTS);
    }
    void TearDown() override { mr.stop(); }
    // Runs a player's input once a frame for `ms` with the pads held; the posts with the
    // time since the start.
    std::vector<std::pair<uint32_t, uint32_t>> hold(uint32_t routine, uint32_t mask, uint16_t p1, uint16_t p2,
                                                    uint32_t ms) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        uint32_t start = mr.clock;
        set_pads(p1, p2);
        while (mr.clock - start < ms) {
            posted().clear();
            clear_pending();
            R[4] = mask;
            sandbox_call(routine);
            for (uint32_t e : posted()) got.push_back({mr.clock - start, e});
            mr.set_clock(mr.clock + 17);
        }
        return got;
    }
};

TEST_F(MainMenuPlayers, AHeldSideRepeatsAtOnceThenAfterHalfASecondThenEveryQuarter) {
    SB(ROW, 2);
    std::vector<std::pair<uint32_t, uint32_t>> got = hold(INPUT_1, 67, input_test::LEFT, 0, 1300);
    // 0, then the first frame more than 500 ms on (510), then more than 250 ms after each.
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 46}, {510, 46}, {765, 46}, {1020, 46}, {1275, 46}}));
    EXPECT_EQ(LBU(HELD_SIDEWAYS), 1u);
    // Released: the delay reset once, the held byte cleared; a fresh press repeats at once.
    hold(INPUT_1, 67, 0, 0, 17);
    EXPECT_EQ(LW(KEY_DELAYS), 0u);
    EXPECT_EQ(LBU(HELD_SIDEWAYS), 0u);
    got = hold(INPUT_1, 67, input_test::RIGHT, 0, 100);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 47}}));
}

TEST_F(MainMenuPlayers, SidewaysRepeatsOnlyOnTheRowsThatHaveValues) {
    struct side_case {
        const char* what;
        uint32_t routine, players, row;
        uint16_t p1, p2;
        std::vector<uint32_t> events;
    } cases[] = {
        {"player 1 car row", INPUT_1, 1, 1, input_test::RIGHT, 0, {47}},
        {"player 1 load/save row", INPUT_1, 1, 3, input_test::LEFT, 0, {46}},
        {"player 1 game-mode row", INPUT_1, 1, 5, input_test::RIGHT, 0, {47}},
        {"player 1 race row", INPUT_1, 1, 0, input_test::RIGHT, 0, {}},
        {"player 1 options row", INPUT_1, 1, 4, input_test::LEFT, 0, {}},
        {"player 1 native row", INPUT_1, 1, 7, input_test::LEFT, 0, {}},
        {"left before right", INPUT_1, 1, 2, input_test::LEFT | input_test::RIGHT, 0, {46}},
        {"player 2 car row with two", INPUT_2, 2, 1, 0, input_test::LEFT, {48}},
        {"player 2 right", INPUT_2, 2, 1, 0, input_test::RIGHT, {49}},
        {"player 2 alone", INPUT_2, 1, 1, 0, input_test::LEFT, {}},
        {"player 2 track row", INPUT_2, 2, 2, 0, input_test::RIGHT, {}},
    };
    for (const side_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, c.players);
        SB(ROW, c.row);
        SW(KEY_DELAYS, 0);
        SW(KEY_DELAYS + 4, 0);
        std::vector<uint32_t> events;
        for (const auto& e : hold(c.routine, 0, c.p1, c.p2, 17)) events.push_back(e.second);
        EXPECT_EQ(events, c.events);
        hold(c.routine, 0, 0, 0, 17);
    }
}

TEST_F(MainMenuPlayers, PlayerTwosMaskStartsOrLeavesAndItsHoldResets) {
    // Alone, start joins; with two, back leaves (the translator posts 0 for it).
    SB(PLAYER_COUNT, 1);
    hold(INPUT_2, 0x40, 0, input_test::START, 17);
    EXPECT_EQ(posted(), std::vector<uint32_t>{2});
    hold(INPUT_2, 0x40, 0, 0, 17);
    std::vector<std::pair<uint32_t, uint32_t>> got = hold(INPUT_2, 0x20, 0, input_test::TRIANGLE, 17);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    // Player 2's held left on the car row, released: its own delay reset.
    SB(PLAYER_COUNT, 2);
    SB(ROW, 1);
    hold(INPUT_2, 0x20, 0, input_test::LEFT, 600);
    EXPECT_NE(LW(KEY_DELAYS + 4), 0u);
    SW(KEY_DELAYS, 123);
    hold(INPUT_2, 0x20, 0, 0, 17);
    EXPECT_EQ(LW(KEY_DELAYS + 4), 0u);
    EXPECT_EQ(LW(KEY_DELAYS), 123u) << "player 1's delay is its own";
    EXPECT_EQ(LBU(HELD_SIDEWAYS + 1), 0u);
}

TEST_F(MainMenuPlayers, AMatchingButtonCodePlaysItsSoundAndClearsTheHistory) {
    std::vector<uint32_t> modes;
    for (int i = 0; i < 10; i++) modes.push_back(mr.fe.b.string(i == 3 ? "11111111" : "M" + std::to_string(i) + "OD"));
    guest_data_plant_values("code_mode_table", modes);
    guest_data_plant_values("car_code_string_word", {mr.fe.b.string("CARCODE")});
    guest_data_plant_values("car_code_car_name_word", {mr.fe.b.string("gcar03")});
    struct code_case {
        const char* what;
        uint32_t routine, history, profile;
        uint16_t p1, p2;
        std::string before, after;
        bool sound;
    } cases[] = {
        {"player 1's code", INPUT_1, HISTORY_1, PROFILE_1, input_test::L1, 0, "X1111111", "        ", true},
        {"player 2's code", INPUT_2, HISTORY_2, PROFILE_2, 0, input_test::L1, "X1111111", "        ", true},
        {"a press that is no code", INPUT_1, HISTORY_1, PROFILE_1, input_test::R1, 0, "X1111111", "11111112", false},
        {"no press: the history is not looked at", INPUT_1, HISTORY_1, PROFILE_1, 0, 0, "11111111", "11111111", false},
    };
    for (const code_case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_write_string(c.history, c.before);
        SW(PROFILE_1 + PROFILE_CODE_MODE_AT, 0);
        SW(PROFILE_2 + PROFILE_CODE_MODE_AT, 0);
        mr.fe.rt.log.clear();
        hold(c.routine, 0, c.p1, c.p2, 17);
        EXPECT_EQ(guest_read_string(c.history, 9), c.after);
        bool sound = false;
        for (const std::string& l : mr.fe.rt.log) sound |= l == "sound 52";
        EXPECT_EQ(sound, c.sound);
        EXPECT_EQ(LW(c.profile + PROFILE_CODE_MODE_AT), c.sound ? 1u << 3 : 0u)
            << "code mode 3 is taken into the pressing player's profile";
        EXPECT_EQ(LW(PROFILE_1 + PROFILE_CODE_MODE_AT) | LW(PROFILE_2 + PROFILE_CODE_MODE_AT),
                  LW(c.profile + PROFILE_CODE_MODE_AT))
            << "and into no other";
        hold(c.routine, 0, 0, 0, 17);
    }
}

} // namespace
