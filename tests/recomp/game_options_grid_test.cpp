// The name entry grid in its three modes and the password check, on the real front-end
// runtime: the mode enters' cells (a missing character file, an oversized one cut with its
// log line), the common enter's texts and cursor object, typing, delete, space and end with
// the default caption replaced and the longest text kept, a password's two lines, the cursor
// moves and the remembered cell (valid after a longer set), the input masks, the cells'
// glyphs, the finish and back of each mode (mode 0's name kept within its field), and the
// password check's accepted and refused texts with the message's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/recomp/game_options_support.h"
#include "tests/support/guest_data.h"

using namespace options_test;

namespace {

// A confirm on a character, space or delete cell posts EVENT_SHOWN, one on the end cell posts
// EVENT_END. The other three come from the finish and back steps, chosen by the grid's mode.
constexpr uint32_t EVENT_NEW_PLAYER = 126, EVENT_CARD_NAME = 127, EVENT_PASSWORD = 128;
constexpr uint32_t EVENT_END = 129, EVENT_SHOWN = 130;

// One runtime per test, started in SetUp with a ten-character set. A test that needs other sets
// calls TearDown first and then start, so that two runtimes never overlap.
class OptionsGrid : public ::testing::Test {
protected:
    options_runtime o;
    // Ten characters put the characters at cells 0 to 9, delete at 10, space at 11 and end at 12.
    // The tests use these numbers directly, and the draw test also indexes this string for its
    // glyphs.
    std::string chars = "ABCDEFGHIJ";
    void SetUp() override { start(chars); }
    void TearDown() override { o.stop(); }
    // The default password set has sixteen characters, so in mode 3 delete is cell 16 and end is
    // cell 17. The translators are wrapped last, because their routines are looked up in the
    // started runtime.
    void start(const std::string& set, const std::string& password_set = "0123456789KLMNOP") {
        o.start({{"CHARSDAT", character_file(set)}, {"PWCHARSDAT", character_file(password_set)}});
        o.install_profiles();
        watch_translators();
    }
    std::string buffer(void) { return guest_read_string(NAME_BUFFER, 32); }
    // The mode step has to run first: it sets the cells and the buffer's text, which the common
    // enter then shows. The events of both are dropped, so a test sees just what its own steps
    // post.
    void enter(uint32_t mode_step) {
        o.run(mode_step);
        o.run(GRID_ENTER);
        take_events();
    }
    void press(uint32_t step, int times = 1) {
        for (int i = 0; i < times; i++) o.run(step);
    }
    // Moves the cursor to cell c (through the moves) and confirms there.
    void type_cell(uint32_t c) {
        // The cursor byte is written directly and no move step runs, so a test can confirm on a
        // cell without a path to it and without changing the remembered cell.
        SB(GRID_CURSOR, c);
        o.run(GRID_CONFIRM);
    }
    // The cursor object's target on the plane: the test's own reckoning of the placement.
    static std::pair<int32_t, int32_t> expected_target(int32_t x, int32_t y) {
        // Scales a 640 by 480 position to thousandths of the screen in two truncating steps. For x
        // = 320, 320 * 4096 / 640 = 2048, and 2048 * 4096000 >> 24 = 500. That product no longer
        // fits 32 bits, hence the int64_t. The truncation must stay in this order to match the
        // result exactly.
        int32_t xv = (int32_t)(((int64_t)(x * 4096 / 640) * 4096000) >> 24);
        int32_t yv = (int32_t)(((int64_t)(y * 4096 / 480) * 4096000) >> 24);
        return {(int32_t)call(PLANE_X, (uint32_t)xv), (int32_t)call(PLANE_Y, (uint32_t)yv)};
    }
    std::pair<int32_t, int32_t> cursor_target(void) {
        // The word at layout + 40 points to an array of 68-byte object states. In each, the target
        // is at offsets 16 and 20, while offset 0 holds a current position that the motion step
        // changes.
        uint32_t state = LW(o.grid + 40) + 68 * 1; // the cursor is the layout's second object
        return {(int32_t)LW(state + 16), (int32_t)LW(state + 20)};
    }
    // The masks the two translators were handed, by player (they run for real after).
    std::vector<std::pair<uint32_t, uint32_t>> masks;
    void watch_translators(void) {
        for (uint32_t player : {0u, 1u}) {
            uint32_t routine = player == 0 ? TRANSLATE_1 : TRANSLATE_2;
            // The real routine is fetched before the fake takes over its slot. Read later, the
            // slot would give the fake itself and the call would recurse.
            void (*real)(void) = *psx_slot(routine);
            sandbox_fake(routine, [this, real, player](const sandbox_args& a) {
                masks.push_back({player, a.a[0]});
                // R[4] is the first argument register. It is loaded again from the recorded
                // argument so that the real translator gets the same mask.
                R[4] = a.a[0];
                real();
            });
        }
    }
    // Runs one input step and expects exactly one translator call, from the given player's
    // routine. Otherwise it returns 0xFFFF, which matches none of the expected masks and also has
    // the up bit set, so callers fail rather than index an empty vector.
    uint32_t translated_mask(uint32_t player, uint32_t step = GRID_INPUT) {
        masks.clear();
        o.run(step);
        EXPECT_EQ(masks.size(), 1u);
        if (masks.size() != 1) return 0xFFFF;
        EXPECT_EQ(masks[0].first, player);
        return masks[0].second;
    }
};

TEST_F(OptionsGrid, EachModeSetsItsCellsAndTheEnterItsTexts) {
    // The expected cells follow from the set's size. A space of 255 means that the mode has no
    // space cell. Mode 0 starts from the acting player's name, the other two modes from an empty
    // text.
    struct mode_case {
        const char* what;
        uint32_t step, player, mode, max, chars, space;
        std::string buffer, caption, backdrop;
    } cases[] = {
        {"mode 0, player 1", GRID_MODE_0, 0, 0, 10, 10, 11, "ANNA", "L102", "GRIDBG"},
        {"mode 0, player 2", GRID_MODE_0, 1, 0, 10, 10, 11, "BO", "L103", "GRIDBG"},
        {"mode 2", GRID_MODE_2, 0, 2, 10, 10, 11, "", "L102", "GRIDBG"},
        {"mode 3", GRID_MODE_3, 1, 3, 20, 16, 255, "", "L238", "PWBG"},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stale values go in before each case: a longer text, a remembered cell beyond the grid,
        // and a cursor and length that are not 0. A step that forgets to reset one of them then
        // shows up.
        guest_write_string(NAME_BUFFER, "LEFTOVER TEXT");
        SB(ACTING_PLAYER, c.player);
        SB(GRID_REMEMBERED, 77);
        SB(GRID_CURSOR, 9);
        SB(GRID_LENGTH, 5);
        o.fe.texture_sets.clear();
        o.run(c.step);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{});
        // Delete comes right after the characters, then space if there is one, then end. Ten
        // characters with a space give 10 + 2 = 12 as end and 13 cells; sixteen without one give
        // 17 and 18 cells.
        uint32_t end = c.chars + (c.space == 255 ? 1 : 2);
        EXPECT_EQ(LBU(GRID_MODE), c.mode);
        EXPECT_EQ(LBU(GRID_MAX), c.max);
        EXPECT_EQ(LBU(GRID_DELETE), c.chars);
        EXPECT_EQ(LBU(GRID_SPACE), c.space);
        EXPECT_EQ(LBU(GRID_END), end);
        EXPECT_EQ(LBU(GRID_COUNT), end + 1);
        EXPECT_EQ(LBU(GRID_REMEMBERED), 0u) << "a valid cell is remembered";
        EXPECT_EQ(buffer(), c.buffer);
        // Looks at the bytes beyond the terminator too: each of the twenty must be zero from the
        // end of the name on, so the old text's tail may not survive behind a shorter name.
        for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(LBU(NAME_BUFFER + i) != 0, i < c.buffer.size()) << i;

        o.run(GRID_ENTER);
        EXPECT_EQ(LBU(GRID_CURSOR), 0u);
        // The length is 0 even when the buffer already holds a name such as ANNA, so this byte
        // can't be read as the text's length right after an enter.
        EXPECT_EQ(LBU(GRID_LENGTH), 0u);
        EXPECT_EQ(buffer(), c.buffer) << "the buffer keeps its text";
        EXPECT_EQ(item_at(o.grid, 0), (item_view{c.caption, 167, 194, 0, 0, 1, 1, 255, 255, 255}));
        EXPECT_EQ(item_at(o.grid, 1), (item_view{c.buffer, 435, 380, 0, 0, 1, 0, 255, 255, 255}));
        // Item 2 is the second text line. It shares item 1's position and holds "-" while the mode
        // has a single line; the password mode gives both lines their own heights.
        EXPECT_EQ(item_at(o.grid, 2), (item_view{"-", 435, 380, 0, 0, 1, 0, 255, 255, 255}));
        // The end label belongs to place 48, the grid's last, whatever the number of the end cell
        // is.
        EXPECT_EQ(item_at(o.grid, 3),
                  (item_view{"L101", place_x(48), 2 * place_y(48) - 16, 0, 0, 1, 1, 247, 220, 7}));
        EXPECT_EQ(cursor_target(), expected_target(place_x(0), place_y(0)));
        ASSERT_FALSE(o.fe.texture_sets.empty());
        EXPECT_NE(o.fe.texture_sets.back().find(c.backdrop), std::string::npos) << o.fe.texture_sets.back();
    }
}

TEST_F(OptionsGrid, AMissingCharacterFilePosts11AndLeavesTheSpecialCells) {
    guest_data_plant_string("grid_characters_name", "NOFILE");
    o.run(GRID_MODE_2);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{11});
    // With no characters the special cells move to the front: delete 0, space 1 and end 2, three
    // cells in all. The grid can still be used and left.
    EXPECT_EQ(LBU(GRID_COUNT), 3u);
    EXPECT_EQ(LBU(GRID_DELETE), 0u);
    EXPECT_EQ(LBU(GRID_SPACE), 1u);
    EXPECT_EQ(LBU(GRID_END), 2u);
}

TEST_F(OptionsGrid, AnOversizedCharacterFileIsCutToTheGridWithALogLine) {
    std::string big;
    // Sixty consecutive codes from '!' on, all printable and without a zero byte that could end
    // the set early.
    for (int i = 0; i < 60; i++) big += (char)('!' + i);
    TearDown();
    start(big, big);
    struct cut_case {
        uint32_t step, chars;
    } cases[] = {{GRID_MODE_0, 46}, {GRID_MODE_3, 47}};
    for (const cut_case& c : cases) {
        o.run(c.step);
        EXPECT_NE(o.log.find("has 60 characters, the grid holds " + std::to_string(c.chars)), std::string::npos)
            << o.log;
        EXPECT_EQ(LBU(GRID_DELETE), c.chars);
        EXPECT_EQ(LBU(GRID_COUNT), 49u) << "every cell has a place";
        EXPECT_EQ(LBU(GRID_END), 48u);
        // Down from the last character row reaches the end cell at the last place.
        o.run(GRID_ENTER);
        // A row is seven cells, so down from 44 would give 51. That is past the end cell, and the
        // move stops on 48.
        SB(GRID_CURSOR, 44);
        o.run(GRID_DOWN);
        EXPECT_EQ(LBU(GRID_CURSOR), 48u);
        EXPECT_EQ(cursor_target(), expected_target(place_x(48), place_y(48)));
    }
}

TEST_F(OptionsGrid, TypingReplacesTheDefaultCaptionAndKeepsTheLongestText) {
    guest_write_string(PROFILE_1 + 8, "L102"); // the player's default caption
    enter(GRID_MODE_0);
    ASSERT_EQ(buffer(), "L102");
    type_cell(2); // C
    EXPECT_EQ(take_events(), std::vector<uint32_t>{EVENT_SHOWN});
    EXPECT_EQ(buffer(), "C") << "the default caption is replaced";
    EXPECT_EQ(item_at(o.grid, 1), (item_view{"C", 435, 380, 0, 0, 1, 0, 255, 255, 255}));
    type_cell(11); // space
    type_cell(0);  // A
    EXPECT_EQ(buffer(), "C A");
    type_cell(10); // delete
    type_cell(10);
    EXPECT_EQ(buffer(), "C");
    EXPECT_EQ(LBU(GRID_LENGTH), 1u);
    // One character is already there, so nine of the twelve presses fit and the last three must
    // change nothing.
    for (int i = 0; i < 12; i++) type_cell(9); // J
    EXPECT_EQ(buffer(), "CJJJJJJJJJ") << "ten characters at most";
    EXPECT_EQ(item_at(o.grid, 1).text, "CJJJJJJJJJ");
    take_events();
    type_cell(12); // end
    EXPECT_EQ(take_events(), std::vector<uint32_t>{EVENT_END});
    EXPECT_EQ(buffer(), "CJJJJJJJJJ");

    // Another name is continued, not replaced; a delete on an empty text changes nothing.
    guest_write_string(PROFILE_1 + 8, "MAX");
    enter(GRID_MODE_0);
    type_cell(4);
    EXPECT_EQ(buffer(), "MAXE");
    // Mode 2 starts with an empty text, so this delete has nothing to remove. It still posts
    // EVENT_SHOWN like any other edit.
    enter(GRID_MODE_2);
    type_cell(10);
    EXPECT_EQ(buffer(), "");
    EXPECT_EQ(take_events(), std::vector<uint32_t>{EVENT_SHOWN});
}

TEST_F(OptionsGrid, APasswordIsShownAsTwoLinesOfTenAndHasNoSpaceCell) {
    enter(GRID_MODE_3);
    EXPECT_EQ(LBU(GRID_SPACE), 255u);
    // Cells 0 to 11 give the ten digits, K and L. The text breaks after ten characters, so just KL
    // goes to the second line.
    for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u}) type_cell(c);
    EXPECT_EQ(buffer(), "0123456789KL");
    EXPECT_EQ(item_at(o.grid, 1), (item_view{"0123456789", 435, 365, 0, 0, 1, 0, 255, 255, 255}));
    EXPECT_EQ(item_at(o.grid, 2), (item_view{"KL", 435, 395, 0, 0, 1, 0, 255, 255, 255}));
    // Twelve characters are in, so eight of these ten presses of P fit before the limit of twenty.
    for (int i = 0; i < 10; i++) type_cell(15);
    EXPECT_EQ(buffer().size(), 20u) << "twenty characters at most";
    EXPECT_EQ(item_at(o.grid, 2).text, "KLPPPPPPPP");
    type_cell(16); // delete
    EXPECT_EQ(item_at(o.grid, 2).text, "KLPPPPPPP");
}

TEST_F(OptionsGrid, TheCursorMovesWithinTheGridAndRemembersWhereItLeftForTheEndCell) {
    enter(GRID_MODE_2); // 10 characters: cells 0..12, the end cell 12
    // Up and down move by seven cells. Down from 5 gives 12, the end cell, and stores 5 as the
    // cell to return to; up from the end cell goes to the stored cell, here 6, and not to 12 - 7.
    // A right move onto the end cell leaves the stored cell alone.
    struct move_case {
        const char* what;
        uint32_t from, step, to, remembered_before, remembered_after;
    } cases[] = {
        {"left", 4, GRID_LEFT, 3, 0, 0},
        {"left at 0", 0, GRID_LEFT, 0, 0, 0},
        {"right", 3, GRID_RIGHT, 4, 0, 0},
        {"right onto the end cell", 11, GRID_RIGHT, 12, 2, 2},
        {"right on the end cell", 12, GRID_RIGHT, 12, 2, 2},
        {"down a row", 3, GRID_DOWN, 10, 0, 0},
        {"down a row to the last cell before the end", 4, GRID_DOWN, 11, 0, 0},
        {"down past the cells", 5, GRID_DOWN, 12, 0, 5},
        {"up from the end cell", 12, GRID_UP, 6, 6, 6},
        {"up a row", 9, GRID_UP, 2, 0, 0},
        {"up in the first row", 3, GRID_UP, 3, 0, 0},
    };
    for (const move_case& c : cases) {
        SB(GRID_CURSOR, c.from);
        SB(GRID_REMEMBERED, c.remembered_before);
        o.run(c.step);
        EXPECT_EQ(LBU(GRID_CURSOR), c.to) << c.what;
        EXPECT_EQ(LBU(GRID_REMEMBERED), c.remembered_after) << c.what;
        // Cell 12 is the end cell here, but it stands at the grid's last place, 48. The other
        // cells stand at the place of their own number.
        uint32_t place = c.to == 12 ? 48 : c.to;
        // Left at cell 0 and right on the end cell do not move, so their target is not checked. Up
        // is checked even in the first row: the case before it left the target at cell 2, so the
        // step has to set it again for cell 3.
        if (c.to != c.from || c.step == GRID_UP) {
            EXPECT_EQ(cursor_target(), expected_target(place_x(place), place_y(place))) << c.what;
        }
    }
}

TEST_F(OptionsGrid, AfterALongerSetAShorterOneKeepsTheCursorOnItsCells) {
    std::string long_set;
    for (int i = 0; i < 40; i++) long_set += (char)('A' + i % 26);
    TearDown();
    start(long_set, "XYZ");
    enter(GRID_MODE_2);
    // Forty characters put the end cell at 42. Down from 38 would give 45, so the cursor goes to
    // the end cell and 38 is remembered, far outside the five cells of the next set.
    SB(GRID_CURSOR, 38);
    o.run(GRID_DOWN);
    ASSERT_EQ(LBU(GRID_REMEMBERED), 38u);
    // The password set has three characters: cells 0..4.
    enter(GRID_MODE_3);
    press(GRID_RIGHT, 5);
    ASSERT_EQ(LBU(GRID_CURSOR), 4u) << "on the end cell";
    // Up from the end cell uses the remembered cell. If the 38 were still stored, the cursor would
    // leave the grid and the confirm below would type something that is not in the set.
    o.run(GRID_UP);
    EXPECT_LT(LBU(GRID_CURSOR), 4u) << "back on the grid's cells";
    type_cell(LBU(GRID_CURSOR));
    EXPECT_EQ(buffer().size(), 1u);
    EXPECT_NE(std::string("XYZ").find(buffer()[0]), std::string::npos) << "a character of the set: " << buffer();
}

TEST_F(OptionsGrid, TheInputMaskOffersOnlyTheMovesThatStayOnTheGrid) {
    enter(GRID_MODE_2); // cells 0..12: delete 10, space 11, end 12
    // The bits read from the cases: 0x01 up, 0x02 down, 0x04 left, 0x08 right and 0x10 confirm,
    // with 0x60 present throughout. Confirm is withheld when the text is full and the cursor is on
    // a character, but stays on delete and end so the player can still correct or finish.
    struct mask_case {
        const char* what;
        uint32_t cursor, length, player, mask;
    } cases[] = {
        {"cell 0", 0, 0, 0, 0x60 | 0x10 | 0x08 | 0x02},
        {"a middle cell", 5, 3, 0, 0x60 | 0x10 | 0x04 | 0x08 | 0x02},
        {"second row", 7, 3, 0, 0x60 | 0x10 | 0x04 | 0x08 | 0x02 | 0x01},
        {"the end cell", 12, 3, 0, 0x60 | 0x10 | 0x04 | 0x01},
        {"full text on a character", 5, 10, 0, 0x60 | 0x04 | 0x08 | 0x02},
        {"full text on delete", 10, 10, 0, 0x60 | 0x10 | 0x04 | 0x08 | 0x02 | 0x01},
        {"full text on the end cell", 12, 10, 0, 0x60 | 0x10 | 0x04 | 0x01},
        {"player 2", 0, 0, 1, 0x60 | 0x10 | 0x08 | 0x02},
    };
    for (const mask_case& c : cases) {
        SB(GRID_CURSOR, c.cursor);
        // The mask depends on the length byte alone here: the buffer stays empty while the length
        // says 3 or 10.
        SB(GRID_LENGTH, c.length);
        SB(ACTING_PLAYER, c.player);
        EXPECT_EQ(translated_mask(c.player), c.mask) << c.what;
    }
    // The end cell of a grid with fewer than seven cells offers no up.
    guest_data_plant_string("password_characters_name", "NOFILE");
    enter(GRID_MODE_3);
    SB(GRID_CURSOR, LBU(GRID_END));
    // The last case of the table left player 2 acting, and translated_mask would reject a call to
    // the other player's translator.
    SB(ACTING_PLAYER, 0);
    EXPECT_EQ(translated_mask(0) & 0x01, 0u);
}

TEST_F(OptionsGrid, TheDrawShowsEveryCellButTheEndCellAndTheCursorsInGrey) {
    enter(GRID_MODE_2);
    // The draw calls these two routines through the system table, so the slots to wrap are read
    // from there and not from fixed addresses.
    uint32_t colour_slot = LW(SYSTEM_TABLE + 128), glyph_slot = LW(SYSTEM_TABLE + 124);
    std::vector<std::string> seen;
    void (*colour)(void) = *psx_slot(colour_slot);
    void (*glyph)(void) = *psx_slot(glyph_slot);
    sandbox_fake(colour_slot, [&, colour](const sandbox_args& a) {
        seen.push_back("colour " + std::to_string(a.a[0]) + "," + std::to_string(a.a[1]) + "," + std::to_string(a.a[2]));
        // The real routine reads its arguments from registers 4 to 7, so all four are restored
        // before the call. The glyph routine's fifth argument is on the stack and needs no
        // restoring.
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        colour();
    });
    sandbox_fake(glyph_slot, [&, glyph](const sandbox_args& a) {
        seen.push_back("glyph " + std::to_string(a.a[1]) + " " + std::to_string((int32_t)a.a[2]) + " " +
                       std::to_string((int32_t)a.a[3]) + " " + std::to_string(a.stack(0) & 0xFF));
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        glyph();
    });
    SB(GRID_CURSOR, 3);
    o.fe.draws.clear();
    o.run(GRID_DRAW);
    std::vector<std::string> want;
    // Cells 0 to 11 are drawn, each as a colour call followed by a glyph call. Delete and space
    // have glyphs of their own, 154 and 155; the other cells use their character's code.
    for (uint32_t i = 0; i < 12; i++) {
        want.push_back(i == 3 ? "colour 240,240,240" : "colour 247,222,7");
        uint32_t glyph = i == 10 ? 154 : i == 11 ? 155 : (uint32_t)chars[i];
        want.push_back("glyph " + std::to_string(glyph) + " " + std::to_string(place_x(i) - 5) + " " +
                       std::to_string(place_y(i) - 4) + " 1");
    }
    EXPECT_EQ(seen, want);
    ASSERT_EQ(o.fe.draws.size(), 1u);
    EXPECT_EQ(o.fe.draws[0].layout, o.grid);
    EXPECT_EQ(o.fe.draws[0].item, 0xFFFFFFFFu);

    // On the end cell its label is highlighted; with the texts hidden no cell is drawn.
    seen.clear();
    // Item 3 is the end cell's label, and the draw names it when the cursor is on it. On another
    // cell it passes 0xFFFFFFFF, as checked above.
    SB(GRID_CURSOR, 12);
    SB(0x800D2770u, 1);
    o.run(GRID_DRAW);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(o.fe.draws.back().item, 3u);
    EXPECT_EQ(o.fe.draws.back().hidden, 1u);
}

TEST_F(OptionsGrid, FinishAndBackPostEachModesEvents) {
    struct end_case {
        uint32_t step, finish, back;
    } cases[] = {{GRID_MODE_0, EVENT_NEW_PLAYER, EVENT_NEW_PLAYER},
                 {GRID_MODE_2, EVENT_CARD_NAME, EVENT_CARD_NAME},
                 {GRID_MODE_3, EVENT_PASSWORD, EVENT_NEW_PLAYER}};
    for (const end_case& c : cases) {
        enter(c.step);
        // Back runs before finish without a new enter in between, so it must leave the mode as it
        // was. Mode 3 is the one whose two ways out differ: its back returns to the new player
        // event.
        o.run(GRID_BACK);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{c.back}) << std::hex << c.step;
        o.run(GRID_FINISH);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{c.finish}) << std::hex << c.step;
    }
}

TEST_F(OptionsGrid, TheNewPlayersFinishResetsTheProfileAndKeepsTheNameWithinItsField) {
    SB(ACTING_PLAYER, 1);
    enter(GRID_MODE_0);
    // Typing stops at ten characters in mode 0, so the longer text is written straight into the
    // buffer to reach the cut at the profile's field.
    guest_write_string(NAME_BUFFER, "ABCDEFGHIJKLMNOPQRST"); // 20 characters
    std::vector<uint8_t> other = guest_read(PROFILE_1, PROFILE_SIZE);
    // Player 2's profile is saved before the finish so the reference copy starts from the same
    // bytes. A byte that the defaults routine leaves alone then compares equal too.
    std::vector<uint8_t> scratch = guest_read(PROFILE_2, PROFILE_SIZE);
    o.run(GRID_FINISH);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{EVENT_NEW_PLAYER});
    EXPECT_EQ(guest_read_string(PROFILE_2 + 8, 32), "ABCDEFGHIJK") << "11 characters and the end";
    EXPECT_NE(o.log.find("cut the text"), std::string::npos) << o.log;
    // The rest is player 2's defaults: the same as a reset profile with that name.
    std::vector<uint8_t> got = guest_read(PROFILE_2, PROFILE_SIZE);
    guest_write(0x80160000u, scratch.data(), PROFILE_SIZE);
    call(PROFILE_DEFAULTS, 0x80160000u, 1);
    guest_write_string(0x80160000u + 8, "ABCDEFGHIJK");
    std::vector<uint8_t> want = guest_read(0x80160000u, PROFILE_SIZE);
    for (uint32_t i = 0; i < PROFILE_SIZE; i++)
        if (i < 8 || i >= 20) { EXPECT_EQ(got[i], want[i]) << "byte " << i; }
    EXPECT_EQ(guest_read(PROFILE_1, PROFILE_SIZE), other) << "player 1's profile untouched";
    // Its password text is the encoder's of the new profile.
    call(PASSWORD_ENCODE, PROFILE_2, 0x80161000u);
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS + 32, 32), guest_read_string(0x80161000u, 32));
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS + 32, 32).size(), 20u);
    EXPECT_EQ(LBU(PASSWORD_TEXTS), 0u) << "player 1's text untouched";
}

TEST_F(OptionsGrid, TheMotionAndRemeasureStepsWorkOnTheGridLayout) {
    enter(GRID_MODE_2);
    SB(GRID_CURSOR, 8);
    o.run(GRID_RIGHT); // the cursor object's target moves
    uint32_t state = LW(o.grid + 40) + 68;
    int32_t before = (int32_t)LW(state);
    for (int i = 0; i < 40; i++) o.run(GRID_MOTION);
    EXPECT_NE((int32_t)LW(state), before) << "the object glides towards its target";
    // The enter left the length at 0 and this text did not go through typing. The J must still
    // land behind it, so the confirm appends by the buffer's own text.
    guest_write_string(NAME_BUFFER, "NEW");
    o.run(GRID_CONFIRM); // cell 9: J appended and shown
    o.run(GRID_REMEASURE);
    EXPECT_EQ(item_at(o.grid, 1).text, "NEWJ");
}

// ---------------------------------------------------------------------------
// The password check

class OptionsPassword : public OptionsGrid {
protected:
    // A valid password of a profile with more unlocked than the players' (its car words set).
    std::string valid_password(void) {
        std::vector<uint8_t> p = profile_entry(0x3333, "X");
        guest_write(0x80160000u, p.data(), PROFILE_SIZE);
        call(PROFILE_DEFAULTS, 0x80160000u, 0);
        // Written after the defaults, so that they can't replace it, and before the encoding, so
        // that the password carries it.
        SW(0x80160000u + 20, 0x0000FFFFu);
        call(PASSWORD_ENCODE, 0x80160000u, 0x80161000u);
        return guest_read_string(0x80161000u, 32);
    }
};

TEST_F(OptionsPassword, AnAcceptedPasswordReencodesThePlayersText) {
    call(PROFILE_DEFAULTS, PROFILE_2, 1);
    std::string password = valid_password();
    ASSERT_EQ(password.size(), 20u);
    SB(ACTING_PLAYER, 1);
    guest_write_string(PASSWORD_TEXTS, "PLAYER ONE'S TEXT");
    guest_write_string(NAME_BUFFER, password);
    // The decoded unlocks must change this word. The password sets it to 0xFFFF, which differs
    // from what the defaults gave the player.
    uint32_t cars_before = LW(PROFILE_2 + 20);
    o.run(PASSWORD_CHECK);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{131});
    EXPECT_NE(LW(PROFILE_2 + 20), cars_before) << "the profile carries the decoded unlocks";
    call(PASSWORD_ENCODE, PROFILE_2, 0x80161000u);
    // The stored text is compared with a fresh encoding of the updated profile and not with the
    // typed password, as the two need not be equal.
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS + 32, 32), guest_read_string(0x80161000u, 32));
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS, 32), "PLAYER ONE'S TEXT");
    EXPECT_EQ(o.fe.rt.log.end(), std::find(o.fe.rt.log.begin(), o.fe.rt.log.end(), "sound 53"));
}

TEST_F(OptionsPassword, ARefusedPasswordPlaysItsSoundAndChangesNothing) {
    call(PROFILE_DEFAULTS, PROFILE_1, 0);
    guest_write_string(PASSWORD_TEXTS, "OLD TEXT");
    std::vector<uint8_t> profile = guest_read(PROFILE_1, PROFILE_SIZE);
    for (std::string text : {"", "NOT A PASSWORD"}) {
        guest_write_string(NAME_BUFFER, text);
        // Cleared on each pass so that the exact comparison below also proves that the sound is
        // played once and nothing else is logged.
        o.fe.rt.log.clear();
        o.run(PASSWORD_CHECK);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{132}) << text;
        EXPECT_EQ(o.fe.rt.log, std::vector<std::string>{"sound 53"}) << text;
        EXPECT_EQ(guest_read(PROFILE_1, PROFILE_SIZE), profile) << text;
        EXPECT_EQ(guest_read_string(PASSWORD_TEXTS, 32), "OLD TEXT") << text;
    }
}

TEST_F(OptionsPassword, TheEncodedTextStaysWithinThePlayersPasswordText) {
    // An encoder that writes a text longer than the password text's 32 bytes.
    sandbox_fake(PASSWORD_DECODE, [](const sandbox_args&) { R[2] = 0; });
    sandbox_fake(PASSWORD_ENCODE, [](const sandbox_args& a) {
        guest_write_string(a.a[1], std::string(40, 'Q'));
        R[2] = 1;
    });
    guest_write_string(PASSWORD_TEXTS + 32, "SECOND PLAYER");
    o.run(PASSWORD_CHECK);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{131});
    // Reading 64 bytes would run on into player 2's text if the terminator were absent. Of the
    // forty characters 31 are kept, with the zero in the last byte; written in place, they would
    // have covered the first eight of player 2's text.
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS, 64), std::string(31, 'Q'));
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS + 32, 32), "SECOND PLAYER");
}

TEST_F(OptionsPassword, TheMessageFadesToHalfTakesConfirmAndBackAndDrawsOverTheDimmedGrid) {
    o.run(MESSAGE_ENTER);
    EXPECT_EQ(LBU(0x800D2770u), 1u) << "a fade to half hides the texts";
    SB(ACTING_PLAYER, 1);
    // 0x10 is confirm and 0x20 is back. The move bits are absent, so the grid's cursor can't move
    // under the message.
    EXPECT_EQ(translated_mask(1, MESSAGE_INPUT_STEP), 0x30u);
    o.fe.draws.clear();
    o.run(MESSAGE_DRAW);
    // The grid is drawn first with its texts hidden and the message over it with its texts shown,
    // so the draw has to change the hidden flag between the two.
    ASSERT_EQ(o.fe.draws.size(), 2u);
    EXPECT_EQ(o.fe.draws[0].layout, o.grid);
    EXPECT_EQ(o.fe.draws[0].hidden, 1u);
    EXPECT_EQ(o.fe.draws[1].layout, o.message);
    EXPECT_EQ(o.fe.draws[1].hidden, 0u);
    EXPECT_EQ(o.fe.draws[1].item, 0xFFFFFFFFu);
    // The enter had already set this flag. It is cleared so that the 1 read below can only come
    // from the leave step.
    SB(0x800D2770u, 0);
    o.run(MESSAGE_LEAVE);
    EXPECT_EQ(LBU(0x800D2770u), 1u) << "the fade down started";
}

} // namespace
