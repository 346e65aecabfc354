// The main menu screen on the front end's runtime with the real car catalogue: the enter step
// (a car that cannot be chosen becomes car 29 before anything shows it, the preview slots,
// turntable and arrows placed), the arrows per row in both looks, the second player joining
// and leaving, the route step on the real state machine, the layout steps, and the text step
// with its eight items in both looks, the custom-track caption and the damaged-save choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/seams/track_menu.h"
#include "runtime/settings/settings_model.h"
#include "tests/recomp/game_main_menu_support.h"

using namespace main_menu_test;

namespace {

constexpr uint32_t TURNTABLE_SCALE = 0x800D2728u;

class MainMenuScreen : public ::testing::Test {
protected:
    menu_runtime mr;
    void SetUp() override { mr.start(1); }
    void TearDown() override {
        track_menu_hooks_set_defaults();
        mr.stop();
    }
    static void lock_car(uint32_t profile, uint32_t id) {
        uint32_t at = profile + (id < 32 ? PROFILE_CARS_LOW_AT : PROFILE_CARS_HIGH_AT);
        SW(at, LW(at) & ~(1u << (id % 32)));
    }
};

TEST_F(MainMenuScreen, EnteringReplacesACarThatCannotBeChosenAndPlacesThePreviews) {
    lock_car(PROFILE_1, 5);
    SB(PROFILE_2 + PROFILE_CAR_AT, 77); // a mod car that is no longer registered
    SB(LOADING, 1);
    SB(LOADING + 1, 1);
    SB(READY, 1);
    SB(ROW, 2);
    SB(FADE_MODE, 0);
    SW(TICKER + 20, 12345);
    sandbox_call(MENU_ENTER);
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CAR_AT), 29u);
    EXPECT_EQ(LBU(PROFILE_2 + PROFILE_CAR_AT), 29u);
    EXPECT_EQ(LBU(LOADING), 0u);
    EXPECT_EQ(LBU(LOADING + 1), 0u);
    EXPECT_EQ(LBU(READY), 1u) << "the ready bytes keep their values";
    EXPECT_EQ(LBU(ROW), 2u) << "the row survives the visit";
    EXPECT_EQ(LBU(FADE_MODE), 1u) << "fading up";
    ASSERT_EQ(mr.fe.texture_sets.size(), 1u);
    EXPECT_EQ(mr.fe.texture_sets[0].substr(0, 6), "MENUBG") << "the menu's backdrop, one of its variants";
    // Pivots in the middle, the cars at their rest places, the turntable at the middle
    // growing in, its light at (1070, 950).
    std::pair<int32_t, int32_t> middle = plane(500, 500), left = plane(435, 450), right = plane(775, 450);
    EXPECT_EQ((int32_t)LW(PREVIEW_POSITIONS), middle.first);
    EXPECT_EQ((int32_t)LW(PREVIEW_POSITIONS + 16 + 4), middle.second);
    EXPECT_EQ(preview_targets(), (std::vector<int32_t>{left.first, left.second, right.first, right.second}));
    EXPECT_EQ((int32_t)LW(TURNTABLE_POSITION), middle.first);
    std::pair<int32_t, int32_t> light = plane(1070, 950);
    EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET), light.first);
    EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET + 4), light.second);
    EXPECT_EQ(LW(TURNTABLE_SCALE), 0u);
    EXPECT_GT((int32_t)LW(TURNTABLE_TARGET_SCALE), 0);
    // The arrows beside the track row, the help line at its start.
    std::pair<int32_t, int32_t> a0 = plane(19, 550), a1 = plane(240, 550);
    EXPECT_EQ(mr.arrow(0), (object_view{100, a0.first, a0.second, a0.first, a0.second}));
    EXPECT_EQ(mr.arrow(1), (object_view{100, a1.first, a1.second, a1.first, a1.second}));
    EXPECT_EQ((int32_t)LW(TICKER + 20), 600 << 12);

    // The text step then names car 29.
    sandbox_call(MENU_TEXTS);
    EXPECT_EQ(item_at(MAIN_LAYOUT, 2).text, "GAME CAR 29");
}

TEST_F(MainMenuScreen, ArrowsStandBesideTheirRowsAndHideElsewhereInBothLooks) {
    struct arrow_row {
        uint32_t row;
        int32_t left_x, right_x, y; // -1: hidden, positions kept
    } rows[] = {{1, 19, 240, 485}, {2, 19, 240, 550}, {3, 19, 260, 615}, {5, 19, 390, 760},
                {0, -1, -1, -1},   {4, -1, -1, -1},   {6, -1, -1, -1},   {7, -1, -1, -1}};
    for (int look : {1, 0}) {
        cfg.original_assets = look;
        // From a shown place, so that a hidden arrow shows that it keeps its position.
        SB(ROW, 1);
        sandbox_call(ARROWS);
        object_view before[2] = {mr.arrow(0), mr.arrow(1)};
        for (const arrow_row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "look " << look << " row " << r.row);
            SB(ROW, r.row);
            sandbox_call(ARROWS);
            for (uint32_t a = 0; a < 2; a++) {
                object_view v = mr.arrow(a);
                if (r.y < 0) {
                    object_view kept = before[a];
                    kept.target = 0;
                    EXPECT_EQ(v, kept) << "arrow " << a;
                    continue;
                }
                std::pair<int32_t, int32_t> p = plane((uint32_t)(a == 0 ? r.left_x : r.right_x), (uint32_t)r.y);
                // The native rows draw their own arrows: the game's stay hidden where they go.
                EXPECT_EQ(v, (object_view{look ? 100 : 0, p.first, p.second, p.first, p.second})) << "arrow " << a;
                before[a] = v;
            }
        }
    }
}

TEST_F(MainMenuScreen, AnArrowIsFoundByNameFromItsIndexsLowByteAndOnlyTheFirstMatchMoves) {
    // The layout lists another object first and a second object of the right arrow's name
    // last; the names are compared as texts (the planted arrow names are strings of their own).
    const uint32_t states = LW(MAIN_LAYOUT + 40);
    std::vector<uint8_t> decor = guest_read(states, 68), twin = guest_read(states + 3 * 68, 68);
    R[4] = 0x101; // arrow 1
    R[5] = 300;
    R[6] = 400;
    R[7] = 77;
    sandbox_call(ARROW);
    std::pair<int32_t, int32_t> p = plane(300, 400);
    EXPECT_EQ(mr.arrow(1), (object_view{77, p.first, p.second, p.first, p.second}));
    EXPECT_EQ(guest_read(states, 68), decor) << "the other object is untouched";
    EXPECT_EQ(guest_read(states + 3 * 68, 68), twin) << "the search stops at the first match";

    // Both coordinates negative: only the target changes.
    R[4] = 1;
    R[5] = 0xFFFFFFFEu;
    R[6] = 0xFFFFFFF0u;
    R[7] = 5;
    sandbox_call(ARROW);
    EXPECT_EQ(mr.arrow(1), (object_view{5, p.first, p.second, p.first, p.second}));
    // One negative coordinate is a place.
    R[4] = 1;
    R[5] = 0xFFFFFFFEu;
    R[6] = 20;
    R[7] = 6;
    sandbox_call(ARROW);
    std::pair<int32_t, int32_t> q = plane(0xFFFFFFFEu, 20);
    EXPECT_EQ(mr.arrow(1), (object_view{6, q.first, q.second, q.first, q.second}));

    // An arrow whose name the layout does not hold changes nothing.
    guest_write_string(LW(guest_data_addr("row_arrow_names")), "NOSUCH");
    std::vector<uint8_t> all = guest_read(states, 4 * 68);
    R[4] = 0;
    R[5] = 10;
    R[6] = 10;
    R[7] = 100;
    sandbox_call(ARROW);
    EXPECT_EQ(guest_read(states, 4 * 68), all);
}

TEST_F(MainMenuScreen, ASecondPlayerJoinsOnceAndLeaves) {
    SB(DATA_PRESENT + 1, 0);
    SB(READY + 1, 1);
    sandbox_call(PLAYER_JOINS);
    EXPECT_EQ(mr.cars, std::vector<std::string>{"picture 1 gcar07"}) << "player 2's preview picture";
    EXPECT_EQ(LBU(DATA_PRESENT + 1), 1u);
    EXPECT_EQ(LBU(READY + 1), 0u);
    EXPECT_EQ(LBU(PLAYER_COUNT), 2u);
    // Already two: nothing.
    SB(READY + 1, 1);
    sandbox_call(PLAYER_JOINS);
    EXPECT_EQ(mr.cars.size(), 1u);
    EXPECT_EQ(LBU(READY + 1), 1u);
    EXPECT_EQ(sandbox_call(PLAYER_LEAVES), 1u);
    EXPECT_EQ(LBU(PLAYER_COUNT), 1u);
    EXPECT_EQ(sandbox_call(PLAYER_LEAVES), 1u);
    EXPECT_EQ(LBU(PLAYER_COUNT), 1u);
    EXPECT_EQ(mr.cars.size(), 1u) << "leaving releases nothing itself";
}

TEST_F(MainMenuScreen, TheRouteStepsSecondPostLosesToThePendingEvent) {
    struct route_case {
        const char* what;
        uint32_t players, row;
        std::vector<uint32_t> listed, posted;
        int32_t pending;
        uint32_t acting;
    } cases[] = {
        {"one player, row 0", 1, 0, {52, 53}, {52, 52}, 52, 9},
        {"one player on load/save: 52 taken, 53 refused", 1, 3, {52, 53}, {52, 53}, 52, 1},
        {"one player on load/save, 52 not listed: 53 taken", 1, 3, {53}, {52, 53}, 53, 1},
        {"two players on load/save", 2, 3, {52, 53}, {53}, 53, 1},
        {"two players elsewhere", 2, 1, {52, 53}, {52}, 52, 9},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, c.players);
        SB(ROW, c.row);
        SB(ACTING_PLAYER, 9);
        machine_listing(c.listed);
        sandbox_call(ROUTE);
        EXPECT_EQ(posted(), c.posted);
        EXPECT_EQ(pending(), c.pending);
        EXPECT_EQ(LBU(ACTING_PLAYER), c.acting);
    }
}

TEST_F(MainMenuScreen, TheLayoutStepsSlideTheCaptionsInAndSettleThem) {
    sandbox_call(MENU_TEXTS);
    sandbox_call(ITEMS_REBUILD); // the glyph strings of the texts just written
    sandbox_call(LAYOUT_HOME);
    auto first_glyph_x = [](uint32_t item) {
        uint32_t it = LW(MAIN_LAYOUT + 4) + 44 * item;
        return (int16_t)LHU(LW(it + 28) + 2);
    };
    auto home_x = [](uint32_t item) {
        uint32_t it = LW(MAIN_LAYOUT + 4) + 44 * item;
        return (int16_t)LHU(LW(it + 28) + 6);
    };
    EXPECT_EQ(first_glyph_x(5), home_x(5)) << "settled at home";
    EXPECT_EQ(first_glyph_x(5), 23) << "the game-mode caption starts at x 23";
    sandbox_call(LAYOUT_UPDATE);
    EXPECT_EQ(first_glyph_x(5), home_x(5) - 640) << "row captions arrive from the left";
    EXPECT_EQ(first_glyph_x(0), home_x(0)) << "the centred names do not slide";
    sandbox_call(LAYOUT_HOME);
    EXPECT_EQ(first_glyph_x(5), home_x(5));
}

// The text step's eight items in both looks and with one or two players.
struct text_case {
    const char* what;
    int look;
    uint32_t players, mode, choice, track;
    uint8_t row;
    std::vector<item_view> items;
    uint32_t item_count, record_count;
    uint8_t row_after;
};
item_view white(const std::string& t, int32_t x, int32_t y, uint32_t font) { return {t, x, y, 0, 0, 1, font, 255, 255, 255}; }
item_view grey(const std::string& t, int32_t y) { return {t, 23, y, 0, 1, 0, 1, 127, 127, 127}; }

class MainMenuTexts : public MainMenuScreen, public ::testing::WithParamInterface<text_case> {};

TEST_P(MainMenuTexts, EightItemsBetweenTheRuntimesHooks) {
    const text_case& c = GetParam();
    cfg.original_assets = c.look;
    SB(PLAYER_COUNT, c.players);
    SB(SAVE_BLOCK + BLOCK_GAME_MODE, c.mode);
    SB(LOADSAVE_CHOICE, c.choice);
    SB(PROFILE_1 + PROFILE_TRACK_AT, c.track);
    SB(ROW, c.row);
    sandbox_call(MENU_TEXTS);
    // The hooks leave the counts for the drawing; read every item the layout holds.
    EXPECT_EQ(LBU(MAIN_LAYOUT), c.item_count);
    EXPECT_EQ(LBU(MAIN_LAYOUT_RECORDS), c.record_count);
    EXPECT_EQ(LBU(ROW), c.row_after);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(item_at(MAIN_LAYOUT, i), c.items[i]) << "item " << i;
}

const std::vector<item_view> ONE_PLAYER = {
    white("ANA", 273, 122, 0),        white("L96", 500, 185, 1),     white("GAME CAR 05", 273, 238, 1),
    white("-", 490, 238, 1),          white("TRACK 4", 505, 280, 0), grey("EXHIBITION", 355),
    grey("L120", 288),                grey("L110", 188)};
const std::vector<item_view> TWO_PLAYERS = {
    white("ANA", 273, 122, 0),        white("BEA", 504, 122, 0),     white("GAME CAR 05", 273, 238, 1),
    white("GAME CAR 07", 504, 238, 1), white("TRACK 11", 505, 280, 0), grey("CUP A", 355),
    grey("L122", 288),                grey("L111", 188)};

std::vector<item_view> with(std::vector<item_view> v, uint32_t i, const std::string& text) {
    v[i].text = text;
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainMenuTexts,
    ::testing::Values(
        text_case{"one player, original look", 1, 1, 2, 0, 4, 2, ONE_PLAYER, 8, 3, 2},
        text_case{"one player, new look: five items and no records drawn", 0, 1, 2, 0, 4, 6, ONE_PLAYER, 5, 0, 6},
        text_case{"two players in the cup, choice 11 from the fourth group's third word", 1, 2, 4, 2, 11, 0,
                  TWO_PLAYERS, 8, 3, 0},
        text_case{"the original look keeps the game's six rows", 1, 1, 2, 0, 4, 7, ONE_PLAYER, 8, 3, 0},
        text_case{"a damaged save: no caption for a mode past 4 or a choice past 11", 1, 1, 9, 1, 12, 0,
                  with(with(with(ONE_PLAYER, 5, ""), 4, ""), 6, "L121"), 8, 3, 0}),
    [](const ::testing::TestParamInfo<text_case>& i) { return "case" + std::to_string(i.index); });

TEST_F(MainMenuScreen, TheTrackCaptionIsTheCustomTracksWhileOneIsSelected) {
    static uint32_t asked;
    static uint32_t custom;
    custom = 0x80105000u;
    guest_write_string(custom, "MY GLB TRACK");
    track_menu_hooks.caption = [](uint32_t game) {
        asked = game;
        return custom;
    };
    SB(PROFILE_1 + PROFILE_TRACK_AT, 7);
    sandbox_call(MENU_TEXTS);
    EXPECT_EQ(guest_read_string(asked), track_caption(7)) << "the hook is given the game's caption";
    EXPECT_EQ(item_at(MAIN_LAYOUT, 4).text, "MY GLB TRACK");
    track_menu_hooks_set_defaults();
    EXPECT_EQ(track_menu_caption(0x80105000u), 0x80105000u) << "without custom tracks the game's caption";
    sandbox_call(MENU_TEXTS);
    EXPECT_EQ(item_at(MAIN_LAYOUT, 4).text, track_caption(7));
}

} // namespace
