// The controller settings screen on the real input service (pads, maps, button names,
// assignment, vibration switch and test, presence), the real translators and state machine:
// the enter's windows, names and arrows, the windows scrolling at both edges, an assignment
// waiting frame by frame for a button, row 0's confirm, the join, defaults, vibration switch
// and test pulse, the presence watch, the leave storing both maps, the row icons through the
// button and model names, and the clash check with the share table and cut labels; then the
// two-page picture screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_options_support.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/guest_data.h"

using namespace options_test;

namespace {

// The screen's routines.
constexpr uint32_t ICONS = 0x800938E8u, EMPTY_1 = 0x80093D00u, EMPTY_2 = 0x80093D08u;
constexpr uint32_t SCROLL_ARROW = 0x80093D10u, ARROWS_1 = 0x80093E78u, ARROWS_2 = 0x80093EF0u;
constexpr uint32_t CONTROLS_ENTER = 0x80093FBCu, WINDOW_TEXTS = 0x80094164u, CONTROLS_MOTION = 0x8009449Cu;
constexpr uint32_t CONTROLS_DRAW = 0x800944F4u, UP_1 = 0x800946A4u, DOWN_1 = 0x800946FCu;
constexpr uint32_t UP_2 = 0x8009475Cu, DOWN_2 = 0x800947B4u, CONTROLS_LEAVE = 0x80094814u;
constexpr uint32_t CONTROLS_EMPTY = 0x800948A4u, CONTROLS_REMEASURE = 0x800948ACu, CONTROLS_REPLACE = 0x80094904u;
constexpr uint32_t CLASH_CHECK = 0x8009495Cu, CLASH_STEP = 0x80094B2Cu, WAIT_1 = 0x80094B9Cu;
constexpr uint32_t WAIT_2 = 0x80094BACu, JOIN = 0x80094BC8u, TEST_1 = 0x80094C40u, TEST_2 = 0x80094CACu;
constexpr uint32_t SWITCH_1 = 0x80094D18u, SWITCH_2 = 0x80094D68u, PRESENCE_WATCH = 0x80094DB8u;
constexpr uint32_t DEFAULTS_1 = 0x80094E5Cu, DEFAULTS_2 = 0x80094E84u, ASSIGN_1 = 0x80094EACu;
constexpr uint32_t ASSIGN_2 = 0x80094F24u, CONTROLS_INPUT = 0x80094F9Cu;
constexpr uint32_t REGISTRY_FIND = 0x800811D0u, MODEL_DRAW = 0x80083AC0u;

// Each of these is a pair of bytes, player 1's first and player 2's right after it, so the next
// name begins two bytes on. WAIT_FLAGS covers 0x800D27B9 and 0x800D27BA.
constexpr uint32_t WAIT_FLAGS = 0x800D27B9u, FIRST_ROWS = 0x800D27BBu, ROW_ENDS = 0x800D27BDu;
constexpr uint32_t CURSORS = 0x800D27BFu, PRESENCE_PREVIOUS_BYTES = 0x800D133Cu, PLAYER_COUNT = 0x800D2740u;
// The two clash buffers are 32 bytes apart, which leaves room for 31 characters and the closing
// zero in the first one.
constexpr uint32_t ACTION_NAMES = 0x80138ED4u, CLASH_FIRST = 0x80139944u, CLASH_SECOND = 0x80139964u;
// Names and assignments each have two routines, one for controls of the first byte and one for the
// second. SetUp spreads them over the dispatch tables with the same limit of 7 that action_mask
// uses.
constexpr uint32_t NAME_FIRST = 0x8001B5A8u, NAME_SECOND = 0x8001B55Cu;
constexpr uint32_t ASSIGN_FIRST = 0x8001B688u, ASSIGN_SECOND = 0x8001B6CCu;

// Action k is named "B<k+1>": actions 0..6 are first-byte controls on bit k + 1, actions
// 7..12 second-byte controls on bit k - 7 of the second byte.
uint32_t action_mask(uint32_t k) { return k < 7 ? 1u << (k + 1) : 1u << (k - 7); }

// Every test starts on the opened screen with one player, both windows at the top and no event
// pending. Tests then set the state bytes directly, run single routines and look at the layouts,
// the logs and the posted events.
class OptionsControls : public ::testing::Test {
protected:
    options_runtime o;
    // Guest addresses of the layouts, one per player: labels holds the row texts, the player's
    // name and the scroll arrows, and markers holds the assignment marks of the rows.
    uint32_t labels[2] = {0, 0}, markers[2] = {0, 0};
    std::vector<std::string> models; // the names the registry was asked for
    // Everything the screen reads is planted before CONTROLS_ENTER runs at the end. A table added
    // later than that would be missed by the enter.
    void SetUp() override {
        o.start();
        o.install_profiles();
        using widgets_test::layout_spec;
        for (uint32_t p = 0; p < 2; p++) {
            layout_spec l;
            // Items 0 to 5 are the six visible rows and item 6 is the player's name. The marker
            // layout has no name, so it needs six items only.
            l.items.resize(7);
            // The order gives the indices arrow_size takes: 0 is the up arrow and 1 the down
            // arrow.
            l.objects = {{"UPARROW"}, {"DNARROW"}};
            labels[p] = widgets_test::build_layout(o.fe.b, l);
            layout_spec m;
            m.items.resize(6);
            markers[p] = widgets_test::build_layout(o.fe.b, m);
            // Layouts 14 and 15 are the labels and 16 and 17 the markers, so the player's number
            // is simply added.
            o.fe.layouts.table[14 + p] = labels[p];
            o.fe.layouts.table[16 + p] = markers[p];
        }
        guest_data_plant_values("menu_layout_table", o.fe.layouts.table);
        guest_data_plant_string("controls_backdrop_name", "CTRLBG");
        guest_data_plant_string("vibration_row_label", "VIBRATION");
        guest_data_plant_string("vibration_on_model", "VIBON");
        guest_data_plant_string("vibration_off_model", "VIBOFF");
        guest_data_plant_values("scroll_arrow_models", {o.fe.b.string("UPARROW"), o.fe.b.string("DNARROW")});
        // The pair list alternates button name and model name: B1, MOD1, B2, MOD2 and so on. An
        // icon is therefore found by the text of the button's name, not by its number.
        std::vector<uint32_t> pairs, names, actions;
        for (uint32_t i = 0; i < 14; i++) {
            pairs.push_back(o.fe.b.string("B" + std::to_string(i + 1)));
            pairs.push_back(o.fe.b.string("MOD" + std::to_string(i + 1)));
        }
        guest_data_plant_values("button_model_pairs", pairs);
        // Here the entry number and the name agree, while the pairs begin at B1. Action 2 has bit
        // 3 set, so its name is B3 and its model MOD3.
        for (uint32_t i = 0; i < 16; i++) names.push_back(o.fe.b.string("B" + std::to_string(i)));
        guest_data_plant_values("button_name_table", names);
        for (uint32_t k = 0; k < 13; k++) actions.push_back(o.fe.b.string("ACT" + std::to_string(k)));
        guest_data_plant_values("control_action_names", actions);
        // Actions 0 and 1 may share a button, no others.
        std::vector<uint32_t> share(13, 0xFF);
        // Only entry 0 names a partner. Entry 1 keeps 0xFF like the rest, so the permission is
        // stored in one direction only.
        share[0] = 1;
        guest_data_plant_values("action_share_table", share);
        // Fourteen entries are filled although there are thirteen actions, with the change from
        // first to second byte at entry 7.
        for (uint32_t k = 0; k < 14; k++) {
            SW(input_test::NAME_DISPATCH + 4 * k, k < 7 ? NAME_FIRST : NAME_SECOND);
            SW(input_test::ASSIGN_DISPATCH + 4 * k, k < 7 ? ASSIGN_FIRST : ASSIGN_SECOND);
        }
        // Both maps begin equal, with a different button for each action, so no clash exists until
        // a test makes one.
        for (uint32_t m = 0; m < 2; m++)
            for (uint32_t k = 0; k < 13; k++) input_test::set_mask(m, k, action_mask(k));
        guest_data_plant_values("pad_presence_previous", {0, 0});
        // The controller driver under the actuator queries, over the game's receive buffers.
        pad::plant_driver_data();
        // The driver's data has to be planted before its initialisation, which gets the two
        // receive buffers. The pads are then set to nothing pressed.
        call(pad::INIT, pad::BUFFER[0], pad::BUFFER[1]);
        set_pads(0, 0);
        // The routine is fetched before the double takes its slot. Fetched afterwards, it would be
        // the double, which would then call itself without end.
        void (*find)(void) = *psx_slot(REGISTRY_FIND);
        // Notes the name and then lets the real lookup run, with its argument put back into R[4],
        // so the screen behaves as before and the test sees which models were asked for.
        sandbox_fake(REGISTRY_FIND, [this, find](const sandbox_args& a) {
            models.push_back(guest_read_string(a.a[0], 64));
            R[4] = a.a[0];
            find();
        });
        o.run(CONTROLS_ENTER);
        // Drops the events of the enter, so that a test compares only the ones it caused.
        take_events();
    }
    void TearDown() override { o.stop(); }
    uint32_t byte(uint32_t a, uint32_t p) { return LBU(a + p); }
    // Reads the signed halfword at offset 64 of the arrow's 68-byte state. The tests take 0 to
    // mean that there is nothing to scroll to on that side.
    int32_t arrow_size(uint32_t p, uint32_t arrow) { return (int16_t)LHU(LW(labels[p] + 40) + 68 * arrow + 64); }
    // One input frame with player 1's and player 2's pads: the events it posted.
    std::vector<uint32_t> frame(uint16_t p1 = 0, uint16_t p2 = 0) {
        // The pads are set anew on each call, so a plain frame() also releases every button.
        // Taking the events empties the list, so each result belongs to its own frame.
        set_pads(p1, p2);
        o.run(CONTROLS_INPUT);
        return take_events();
    }
};

// Checks the opening state with one player: the second window exists but shows a dash for the
// name, no rows and no arrows.
TEST_F(OptionsControls, TheEnterShowsBothWindowsAtTheTop) {
    for (uint32_t p = 0; p < 2; p++) {
        EXPECT_EQ(byte(FIRST_ROWS, p), 0u);
        // The end is exclusive: first row 0 and end 6 stand for the visible rows 0 to 5.
        EXPECT_EQ(byte(ROW_ENDS, p), 6u);
        EXPECT_EQ(byte(CURSORS, p), 0u);
        EXPECT_EQ(byte(WAIT_FLAGS, p), 0u);
    }
    EXPECT_EQ(item_at(labels[0], 6), (item_view{"ANNA", 200, 141, 0, 0, 1, 1, 127, 127, 127}));
    EXPECT_EQ(item_at(labels[1], 6).text, "-") << "player 2 alone";
    EXPECT_EQ(arrow_size(0, 0), 0) << "nothing above the first row";
    EXPECT_EQ(arrow_size(0, 1), 100);
    EXPECT_EQ(arrow_size(1, 0), 0) << "player 2 alone";
    EXPECT_EQ(arrow_size(1, 1), 0);
    o.run(WINDOW_TEXTS);
    EXPECT_EQ(item_at(labels[0], 0), (item_view{"VIBRATION", 240, 196, 0, 0, 1, 1, 127, 127, 127}));
    // Row 0 is the vibration, so row k shows action k - 1. Rows are 39 apart, which puts row 5 at
    // 196 + 195 = 391.
    for (uint32_t k = 1; k < 6; k++) {
        EXPECT_EQ(item_at(labels[0], k).text, "ACT" + std::to_string(k - 1));
        EXPECT_EQ(item_at(labels[0], k).y, (int32_t)(196 + 39 * k));
        EXPECT_EQ(item_at(markers[0], k), (item_view{"-", 175, (int32_t)(196 + 39 * k), 0, 0, 1, 1, 127, 127, 127}));
    }
    EXPECT_EQ(item_at(labels[1], 1).text, "") << "player 2's window stays empty alone";
}

// Walks both players through the whole list and back, then checks which inputs are offered at its
// edges. The cursor counts within the window, so the chosen row is the first row plus the cursor.
TEST_F(OptionsControls, TheWindowsScrollAtBothEdges) {
    SB(PLAYER_COUNT, 2);
    // The join is run after the count is already 2, so it changes nothing here, as
    // PlayerTwoJoinsOnce shows for a second join.
    o.run(JOIN);
    struct player_steps {
        uint32_t p, up, down;
    } players[] = {{0, UP_1, DOWN_1}, {1, UP_2, DOWN_2}};
    for (const player_steps& s : players) {
        SCOPED_TRACE("player " + std::to_string(s.p + 1));
        std::vector<std::string> walk;
        // There are 14 rows, one for the vibration and 13 actions. Five steps bring the cursor to
        // the window's foot, eight scroll the window to first row 8, and the fourteenth finds no
        // row left and changes nothing.
        for (int i = 0; i < 14; i++) {
            o.run(s.down);
            walk.push_back(std::to_string(byte(FIRST_ROWS, s.p)) + "/" + std::to_string(byte(CURSORS, s.p)));
        }
        EXPECT_EQ(walk, (std::vector<std::string>{"0/1", "0/2", "0/3", "0/4", "0/5", "1/5", "2/5", "3/5", "4/5", "5/5",
                                                  "6/5", "7/5", "8/5", "8/5"}));
        EXPECT_EQ(byte(ROW_ENDS, s.p), 14u);
        EXPECT_EQ(arrow_size(s.p, 0), 120) << "rows above";
        EXPECT_EQ(arrow_size(s.p, 1), 0) << "none below";
        o.run(WINDOW_TEXTS);
        // Item 5 of a window starting at row 8 is row 13, which holds action 12, the last one.
        EXPECT_EQ(s.p == 0 ? item_at(labels[0], 5).text : item_at(labels[1], 5).text, "ACT12");
        // Row 13 is thirteen single steps from the top, so one step is left over to show that the
        // window doesn't move above row 0.
        for (int i = 0; i < 14; i++) o.run(s.up);
        EXPECT_EQ(byte(FIRST_ROWS, s.p), 0u);
        EXPECT_EQ(byte(CURSORS, s.p), 0u);
        EXPECT_EQ(byte(ROW_ENDS, s.p), 6u);
        EXPECT_EQ(arrow_size(s.p, 0), 0);
        EXPECT_EQ(arrow_size(s.p, 1), 100);
    }
    // The input masks: down is not offered on the list's last row.
    std::vector<std::pair<uint32_t, uint32_t>> masks;
    for (uint32_t player : {0u, 1u}) {
        uint32_t routine = player == 0 ? TRANSLATE_1 : TRANSLATE_2;
        void (*real)(void) = *psx_slot(routine);
        // Records the mask each player's translator is given and then runs the real translator.
        // The player number and the routine are captured by value, since both change with the
        // loop.
        sandbox_fake(routine, [&masks, real, player](const sandbox_args& a) {
            masks.push_back({player, a.a[0]});
            R[4] = a.a[0];
            real();
        });
    }
    SB(FIRST_ROWS, 8);
    SB(ROW_ENDS, 14);
    SB(CURSORS, 5);
    SB(CURSORS + 1, 2);
    frame();
    // Player 1 is on row 8 + 5 = 13 and player 2 on row 2. Bit 1 is missing from 0x71 on the last
    // row, while 0x13 has both bits 0 and 1 in the middle of the list.
    EXPECT_EQ(masks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x71}, {1, 0x13}}));
    masks.clear();
    SB(FIRST_ROWS, 0);
    SB(CURSORS, 0);
    SB(CURSORS + 1, 0);
    frame();
    // On row 0 it is bit 0 that is missing for both players, because there is no row above.
    EXPECT_EQ(masks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x62}, {1, 0x02}}));
    masks.clear();
    SB(PLAYER_COUNT, 1);
    frame();
    // With one player the second translator still runs, but its mask shrinks to 0x40, with neither
    // of the two movement bits.
    EXPECT_EQ(masks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x62}, {1, 0x40}}));
}

// Follows the wait from its start to the stored button. The wait is a flag that lasts over frames:
// an idle frame or a refused button leaves it set, and an accepted one clears it and posts 104.
TEST_F(OptionsControls, AnAssignmentWaitsFrameByFrameForAButton) {
    SB(CURSORS, 3); // action 2
    o.run(WAIT_1);
    EXPECT_EQ(byte(WAIT_FLAGS, 0), 1u);
    o.run(WINDOW_TEXTS);
    // The mark of the waiting row changes from the dash at x 175 to the text L99 at x 100. The row
    // is the cursor's, at height 196 + 117 = 313.
    EXPECT_EQ(item_at(markers[0], 3), (item_view{"L99", 100, 196 + 39 * 3, 0, 0, 1, 1, 127, 127, 127}));
    for (int f = 0; f < 5; f++) EXPECT_EQ(frame(), std::vector<uint32_t>{}) << "frame " << f;
    EXPECT_EQ(frame(0x08), std::vector<uint32_t>{}) << "start may not drive a first-byte action";
    // A refused button doesn't end the wait, so the player can press another one at once.
    EXPECT_EQ(byte(WAIT_FLAGS, 0), 1u);
    EXPECT_EQ(frame(input_test::RIGHT), std::vector<uint32_t>{104});
    EXPECT_EQ(byte(WAIT_FLAGS, 0), 0u);
    // The new button replaces the old mask of action 2 in player 1's map.
    EXPECT_EQ(input_test::mask(0, 2), (uint32_t)input_test::RIGHT);
    EXPECT_EQ(input_test::mask(1, 2), action_mask(2)) << "player 2's map untouched";
    // Player 2 waits only with two players on the screen.
    o.run(WAIT_2);
    EXPECT_EQ(byte(WAIT_FLAGS, 1), 0u);
    SB(PLAYER_COUNT, 2);
    SB(CURSORS + 1, 1); // action 0
    o.run(WAIT_2);
    EXPECT_EQ(byte(WAIT_FLAGS, 1), 1u);
    // An idle frame comes before the press, so that LEFT is a fresh press for player 2.
    EXPECT_EQ(frame(0, 0), std::vector<uint32_t>{});
    EXPECT_EQ(frame(0, input_test::LEFT), std::vector<uint32_t>{104});
    EXPECT_EQ(input_test::mask(1, 0), (uint32_t)input_test::LEFT);
}

TEST_F(OptionsControls, RowZerosConfirmPostsThePlayersEventOncePerPress) {
    // A frame with nothing pressed comes first, so the press that follows counts as new.
    frame();
    EXPECT_EQ(frame(input_test::CROSS), std::vector<uint32_t>{101});
    EXPECT_EQ(o.fe.rt.log.back(), "sound 50");
    // The same pad value in the next frame is a held button and posts nothing, so one press can't
    // act twice.
    EXPECT_EQ(frame(input_test::CROSS), std::vector<uint32_t>{}) << "held, not pressed again";
    SB(PLAYER_COUNT, 2);
    // Releases player 1's button before player 2 presses, which leaves 102 as the only event of
    // the next frame.
    frame();
    EXPECT_EQ(frame(0, input_test::CROSS), std::vector<uint32_t>{102});
}

TEST_F(OptionsControls, PlayerTwoJoinsOnce) {
    o.run(JOIN);
    EXPECT_EQ(LBU(PLAYER_COUNT), 2u);
    EXPECT_EQ(item_at(labels[1], 6), (item_view{"BO", 470, 141, 0, 0, 1, 1, 127, 127, 127}));
    EXPECT_EQ(arrow_size(1, 1), 100) << "its arrows shown";
    // The profile's name is changed between the two joins. If the second join did its work again,
    // the label would read OTHER.
    guest_write_string(PROFILE_2 + 8, "OTHER");
    o.run(JOIN);
    EXPECT_EQ(item_at(labels[1], 6).text, "BO") << "with two already nothing changes";
}

TEST_F(OptionsControls, DefaultsVibrationAndPresence) {
    // Defaults: the executable's default map into the player's map only.
    std::vector<uint32_t> defaults(29);
    // Each word carries its own index, so word 3 reads 0x103 and a copy shifted by one word would
    // be noticed.
    for (uint32_t k = 0; k < 29; k++) defaults[k] = 0x100 + k;
    guest_write_words(input_test::DEFAULT_MAP, defaults);
    o.run(DEFAULTS_2);
    EXPECT_EQ(input_test::mask(1, 3), 0x103u);
    // Player 1's map must still hold its planted mask here, as only player 2 asked for the
    // defaults.
    EXPECT_EQ(input_test::mask(0, 3), action_mask(3));
    o.run(DEFAULTS_1);
    EXPECT_EQ(input_test::mask(0, 3), 0x103u);

    // The switch turns each way.
    call(LW(INPUT_TABLE + 76), 0, 0);
    // In the input table the entry at 76 sets a player's switch and the one at 72 reads it. Only
    // the low byte of the answer is compared.
    o.run(SWITCH_1);
    EXPECT_EQ(call(LW(INPUT_TABLE + 72), 0) & 0xFF, 1u);
    o.run(SWITCH_1);
    EXPECT_EQ(call(LW(INPUT_TABLE + 72), 0) & 0xFF, 0u);
    call(LW(INPUT_TABLE + 76), 1, 0);
    o.run(SWITCH_2);
    EXPECT_EQ(call(LW(INPUT_TABLE + 72), 1) & 0xFF, 1u);
    EXPECT_EQ(call(LW(INPUT_TABLE + 72), 0) & 0xFF, 0u) << "player 1's untouched";


    // The test: 10 at once while the vibration is off, else when the pulse has run 500 ms.
    call(LW(INPUT_TABLE + 76), 0, 0);
    call(TEST_1);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10});
    call(LW(INPUT_TABLE + 76), 0, 1);
    // The running flag is cleared so that the next call begins a new pulse, and the check of the
    // flag afterwards shows that it did.
    SW(input_test::TEST_RUNNING, 0);
    o.fe.rt.set_clock(10000);
    call(TEST_1);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{}) << "the pulse starts";
    EXPECT_EQ(LW(input_test::TEST_RUNNING), 1u);
    // The test pad reports no actuators, so the input service stamps no start: the start
    // is planted as a pad with actuators would have had it.
    SW(input_test::TEST_START, 10000);
    // The start was planted as 10000, so this call sees 400 ms and posts nothing. At 10600 it is
    // 600 ms, past the 500, and event 10 follows.
    o.fe.rt.set_clock(10400);
    call(TEST_1);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
    o.fe.rt.set_clock(10600);
    call(TEST_1);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10}) << "the pulse ended";
    call(LW(INPUT_TABLE + 76), 1, 0);
    o.run(TEST_2);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10});

    // The presence watch: 103 once when the controllers turn present; one answer for both.
    SB(0x800D0BC5u, 1); // one human player
    // After the pad is taken away the input service has to read its state once more, otherwise the
    // watch would still get the old answer.
    input_test::unplug(0);
    call(LW(INPUT_TABLE + 4), 0);
    o.run(PRESENCE_WATCH);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
    EXPECT_EQ(LBU(PRESENCE_PREVIOUS_BYTES), 0u);
    set_pads(0, 0);
    call(LW(INPUT_TABLE + 4), 0); // the frame input sees the pad again
    o.run(PRESENCE_WATCH);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{103});
    // The two remembered bytes are always written with the same answer, whichever player's pad
    // changed.
    EXPECT_EQ(LBU(PRESENCE_PREVIOUS_BYTES), LBU(PRESENCE_PREVIOUS_BYTES + 1));
    // The remembered bytes now say present, so a second look finds no change. The event marks the
    // change and not the state.
    o.run(PRESENCE_WATCH);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
}

TEST_F(OptionsControls, TheLeaveStoresBothMapsIntoTheProfiles) {
    // The two maps get different values for the same action, so maps stored in the wrong profile
    // would fail the comparison.
    input_test::set_mask(0, 4, 0x80);
    input_test::set_mask(1, 4, 0x20);
    o.run(CONTROLS_LEAVE);
    EXPECT_EQ(LBU(0x800D2770u), 1u) << "the fade down";
    // The map is stored 64 bytes into the profile, whole and unchanged.
    EXPECT_EQ(guest_read(PROFILE_1 + 64, 116), guest_read(input_test::map(0), 116));
    EXPECT_EQ(guest_read(PROFILE_2 + 64, 116), guest_read(input_test::map(1), 116)) << "also with one player";
    // With the pointer at zero the leave reports the missing profile in the log and returns. This
    // comes last, as the test doesn't put the pointer back.
    SW(PROFILE_POINTERS + 4, 0);
    o.run(CONTROLS_LEAVE);
    EXPECT_NE(o.log.find("player 2 has no profile"), std::string::npos) << o.log;
}

// Expects the list of models asked for, in drawing order: player 1's rows first, then player 2's.
// A row that waits for a button asks for no model.
TEST_F(OptionsControls, TheIconsShowEachRowsButtonModelAndTheVibration) {
    SB(PLAYER_COUNT, 2);
    SB(FIRST_ROWS + 1, 5);
    SB(ROW_ENDS + 1, 11);
    SB(CURSORS + 1, 2);
    SB(WAIT_FLAGS + 1, 1); // row 7 waits
    models.clear();
    call(ICONS);
    // Player 2's window covers rows 5 to 10, which are actions 4 to 9 with models MOD5 to MOD10.
    // The cursor at 2 makes row 7 the waiting one, which is why MOD7 is missing.
    EXPECT_EQ(models, (std::vector<std::string>{"VIBOFF", "MOD1", "MOD2", "MOD3", "MOD4", "MOD5", "MOD5", "MOD6",
                                                "MOD8", "MOD9", "MOD10"}));
    // Player 2's rows end at the list's last whatever the bytes say.
    SB(ROW_ENDS + 1, 40);
    SB(WAIT_FLAGS + 1, 0);
    models.clear();
    call(ICONS);
    // With an end of 40 player 2 still gets rows 5 to 13 only, nine in all, next to the six of
    // player 1.
    EXPECT_EQ(models.size(), 6u + 9u);
    // A button without a model pair draws nothing; a 40-character button name is cut in the
    // drawer's buffer and nothing around the frame changes.
    std::string long_name(40, 'Z');
    // Entry 2 is the button of action 1, so its name no longer matches any pair and MOD2 drops out
    // of the list below.
    SW(input_test::NAME_TABLE + 4 * 2, o.fe.b.string(long_name));
    SB(PLAYER_COUNT, 1);
    uint32_t sp = R[29];
    std::vector<uint8_t> around = guest_read(sp, 32); // the caller's side of the drawer's frame
    models.clear();
    call(ICONS);
    EXPECT_EQ(models, (std::vector<std::string>{"VIBOFF", "MOD1", "MOD3", "MOD4", "MOD5"}));
    EXPECT_EQ(guest_read(sp, 32), around);
}

// Makes one clash per case by giving action b the button of action a. The result of the check
// decides everything the step does afterwards: the event, the sound and the fade.
TEST_F(OptionsControls, TwoActionsOnOneButtonPostTheClashWithBothLabels) {
    struct clash_case {
        const char* what;
        uint32_t players, map, a, b;
        uint32_t result;
        std::string first, second;
    } cases[] = {
        {"player 1's actions 3 and 5", 1, 0, 3, 5, 1, "ACT3", "ACT5"},
        {"player 1's second-byte actions 8 and 11", 1, 0, 8, 11, 1, "ACT8", "ACT11"},
        {"the allowed pair 0 and 1", 1, 0, 0, 1, 0, "", ""},
        {"player 2's clash, alone", 1, 1, 4, 5, 0, "", ""},
        {"player 2's clash with two players", 2, 1, 4, 5, 1, "ACT4", "ACT5"},
    };
    for (const clash_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both maps are restored for each case, so the clash of the case before can't be found
        // again.
        for (uint32_t m = 0; m < 2; m++)
            for (uint32_t k = 0; k < 13; k++) input_test::set_mask(m, k, action_mask(k));
        // Action b driven by action a's button (both of one byte).
        input_test::set_mask(c.map, c.b, action_mask(c.a));
        SB(PLAYER_COUNT, c.players);
        // The labels are emptied too. In a case without a clash they must still be empty after the
        // check, which shows that it wrote nothing.
        guest_write_string(CLASH_FIRST, "");
        guest_write_string(CLASH_SECOND, "");
        EXPECT_EQ(call(CLASH_CHECK), c.result);
        EXPECT_EQ(guest_read_string(CLASH_FIRST, 32), c.first);
        EXPECT_EQ(guest_read_string(CLASH_SECOND, 32), c.second);
        o.fe.rt.log.clear();
        o.run(CLASH_STEP);
        // The step always answers: 105 for a clash and 106 for none, so the caller never waits for
        // an event that doesn't come.
        EXPECT_EQ(take_events(), std::vector<uint32_t>{c.result ? 105u : 106u});
        EXPECT_EQ(o.fe.rt.log, c.result ? std::vector<std::string>{"sound 53"} : std::vector<std::string>{});
        EXPECT_EQ(LBU(0x800D2770u), c.result) << "the fade to half on a clash";
        // The fade byte is put back by hand, because the next case may expect 0 there.
        SB(0x800D2770u, 0);
    }
}

TEST_F(OptionsControls, ALongLabelIsCutAndNothingPastTheClashBuffersChanges) {
    // Action 6 gets the button of action 2. The lower action gives the first label, so the long
    // one lands in the second buffer.
    input_test::set_mask(0, 6, action_mask(2));
    SW(ACTION_NAMES + 4 * 6, o.fe.b.string(std::string(40, 'L')));
    // Sixteen marked bytes right behind the second buffer show whether the 40 characters ran over
    // its end.
    std::vector<uint8_t> after = pattern_bytes(16, 5);
    guest_write(CLASH_SECOND + 32, after.data(), 16);
    EXPECT_EQ(call(CLASH_CHECK), 1u);
    EXPECT_EQ(guest_read_string(CLASH_FIRST, 32), "ACT2");
    // 31 letters and the closing zero fill the 32 bytes. Reading up to 64 characters makes a
    // missing zero visible as a longer string.
    EXPECT_EQ(guest_read_string(CLASH_SECOND, 64), std::string(31, 'L'));
    EXPECT_EQ(guest_read(CLASH_SECOND + 32, 16), after);
}

TEST_F(OptionsControls, TheDrawAndTheLayoutSteps) {
    SB(PLAYER_COUNT, 2);
    SB(CURSORS, 4);
    SB(CURSORS + 1, 1);
    o.fe.draws.clear();
    models.clear();
    o.run(CONTROLS_DRAW);
    // A hard stop, because the loop below indexes four draws and a shorter list would be read past
    // its end.
    ASSERT_EQ(o.fe.draws.size(), 4u);
    const uint32_t order[4] = {labels[0], markers[0], labels[1], markers[1]};
    // Both layouts of a player are drawn with that player's cursor as the chosen item, 4 for the
    // first player and 1 for the second.
    const uint32_t items[4] = {4, 4, 1, 1};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(o.fe.draws[i].layout, order[i]) << i;
        EXPECT_EQ(o.fe.draws[i].item, items[i]) << i;
    }
    size_t icons = 0;
    // rfind with position 0 tests for a prefix, and each match adds one. Two windows of six rows
    // give 12.
    for (const std::string& m : models) icons += m.rfind("MOD", 0) == 0 || m.rfind("VIB", 0) == 0;
    EXPECT_EQ(icons, 12u) << "both windows' icons";
    SB(0x800D2770u, 1);
    models.clear();
    o.run(CONTROLS_DRAW);
    for (const std::string& m : models) EXPECT_NE(m.rfind("MOD", 0), 0u) << "no icons while the texts are hidden";
    SB(0x800D2770u, 0);
    // These steps are run for one thing only: none of them may post an event that would move the
    // state machine on.
    for (uint32_t step : {CONTROLS_MOTION, CONTROLS_REMEASURE, CONTROLS_REPLACE, CONTROLS_EMPTY, EMPTY_1, EMPTY_2})
        o.run(step);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
    // The scroll arrow placer: the named object of the player's label layout, at once.
    const uint32_t args[5] = {1, 1, 300, 700, 77};
    // The fifth argument goes on the stack at offset 16, behind the places the MIPS convention
    // keeps for the first four. The 24 bytes are given back after the call, since the later code
    // uses the same stack pointer.
    R[29] -= 24;
    SW(R[29] + 16, args[4]);
    call(SCROLL_ARROW, args[0], args[1], args[2], args[3]);
    R[29] += 24;
    EXPECT_EQ(arrow_size(1, 1), 77);
    // Arrow 1 is the second object, hence the step of 68 bytes from the start of the states.
    uint32_t state = LW(labels[1] + 40) + 68;
    EXPECT_EQ((int32_t)LW(state), (int32_t)call(PLANE_X, 300));
    // The place at offset 0 and the home at 16 both hold the converted 300, so the arrow has no
    // way left to slide. The size is likewise in both halfwords, 64 and 66.
    EXPECT_EQ((int32_t)LW(state + 16), (int32_t)call(PLANE_X, 300));
    EXPECT_EQ((int16_t)LHU(state + 66), 77);
}

// ---------------------------------------------------------------------------
// The two-page picture screen

constexpr uint32_t PICTURES_ENTER = 0x8009365Cu, PICTURES_INPUT = 0x800936E8u, PICTURES_MOTION = 0x80093718u;
constexpr uint32_t PICTURES_DRAW = 0x80093740u, PAGE_UP = 0x80093828u, PAGE_DOWN = 0x8009386Cu;
constexpr uint32_t PICTURES_LEAVE = 0x800938B0u, PICTURES_NOTHING = 0x800938E0u;
constexpr uint32_t PICTURE_PAGE = 0x800D1176u, VARIANT = 0x800D27B8u;

// The variant is chosen once by the enter and kept while the pages turn, so both backdrops end in
// the same number. Turning past either end changes nothing.
TEST_F(OptionsControls, ThePictureScreenTurnsItsTwoPagesWithOneVariant) {
    guest_data_plant_string("picture_backdrop_format_0", "PAGEA%d");
    guest_data_plant_string("picture_backdrop_format_1", "PAGEB%d");
    o.fe.texture_sets.clear();
    // Starts from page 1, so the 0 found after the enter shows that the page was reset.
    SB(PICTURE_PAGE, 1);
    o.run(PICTURES_ENTER);
    // The test doesn't know which variant it will get, so it reads the byte, checks that it lies
    // in 1 to 3 and builds the expected names from it. With 2 they are PAGEA2 and PAGEB2.
    uint32_t v = LBU(VARIANT);
    ASSERT_GE(v, 1u);
    ASSERT_LE(v, 3u);
    EXPECT_EQ(LBU(PICTURE_PAGE), 0u);
    // Has to hold before back() is called, which is undefined on an empty vector.
    ASSERT_FALSE(o.fe.texture_sets.empty());
    EXPECT_EQ(o.fe.texture_sets.back(), "PAGEA" + std::to_string(v));
    std::vector<uint32_t> masks;
    void (*real)(void) = *psx_slot(TRANSLATE_1);
    // Again a recorder in front of the real translator, to see which inputs each page offers.
    sandbox_fake(TRANSLATE_1, [&masks, real](const sandbox_args& a) {
        masks.push_back(a.a[0]);
        R[4] = a.a[0];
        real();
    });
    o.run(PICTURES_INPUT);
    o.run(PAGE_UP);
    EXPECT_EQ(LBU(PICTURE_PAGE), 0u) << "already on page 0";
    o.run(PAGE_DOWN);
    EXPECT_EQ(LBU(PICTURE_PAGE), 1u);
    EXPECT_EQ(o.fe.texture_sets.back(), "PAGEB" + std::to_string(v));
    o.run(PAGE_DOWN);
    EXPECT_EQ(LBU(PICTURE_PAGE), 1u);
    o.run(PICTURES_INPUT);
    // Page 0 lacks bit 0 and page 1 lacks bit 1, the same rule as on the first and last row of the
    // controls list.
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x62, 0x61}));
    o.fe.draws.clear();
    o.run(PICTURES_DRAW);
    ASSERT_EQ(o.fe.draws.size(), 1u);
    EXPECT_EQ(o.fe.draws[0].option, 1u) << "the page's record";
    o.run(PAGE_UP);
    EXPECT_EQ(LBU(PICTURE_PAGE), 0u);
    EXPECT_EQ(o.fe.texture_sets.back(), "PAGEA" + std::to_string(v));
    o.run(PICTURES_MOTION);
    o.run(PICTURES_NOTHING);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
    // Cleared first, so that the 1 read below can only come from the leave.
    SB(0x800D2770u, 0);
    o.run(PICTURES_LEAVE);
    EXPECT_EQ(LBU(0x800D2770u), 1u);
}

} // namespace
