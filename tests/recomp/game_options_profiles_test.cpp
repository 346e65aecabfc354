// The memory-card screen, the profile card operations and the profile actions on two
// test-made card images through the real card layer and card library (slot 0's card without
// the game's save, slot 1's with three stored profiles, one of them a name of 12 characters
// without its end): the card checks, the enter's slots per player, the pages' texts, taking,
// storing (and a full slot refusing with the enable bytes as before), saving into a stored
// profile, renaming (the name within its field, the write's outcome stored), deleting on the
// lists as re-read, the two-choice menu and the two-answer box; the page moves, boxes and
// confirms through their events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/mcd.h"
#include "tests/recomp/game_options_support.h"
#include "tests/support/card_files.h"
#include "tests/support/guest_data.h"

using namespace options_test;

namespace {

// The card screen's routines.
constexpr uint32_t CARD_ENTER = 0x80095EA0u, PAGE_TEXTS = 0x8009620Cu;
constexpr uint32_t SLOT_LEFT_1 = 0x80096738u, SLOT_RIGHT_1 = 0x800967A8u, SLOT_LEFT_2 = 0x80096818u;
constexpr uint32_t SLOT_RIGHT_2 = 0x80096898u, PAGES_REMEASURE = 0x80096918u, PAGES_MOTION = 0x80096958u;
constexpr uint32_t CARD_DRAW = 0x800969C4u, HIGH_UP_1 = 0x80096B30u, HIGH_DOWN_1 = 0x80096B4Cu;
constexpr uint32_t HIGH_UP_2 = 0x80096B6Cu, HIGH_DOWN_2 = 0x80096B88u, CHOICE_0 = 0x80096BA8u;
constexpr uint32_t CHOICE_1 = 0x80096BB4u, CHOICE_INPUT_STEP = 0x80096BC4u, CHOICE_CONFIRM = 0x80096C14u;
constexpr uint32_t PAGES_INPUT = 0x80096CA8u, CONFIRM_1 = 0x80096D2Cu, CONFIRM_2 = 0x80096DECu;
constexpr uint32_t SHOW_OPTIONS_BOX = 0x80096EC0u, SHOW_MENU_BOX = 0x80096EE8u, SHOW_CHOICE_BOX = 0x80096F10u;
constexpr uint32_t CARD_LEAVE = 0x80097138u, CARD_NOTHING = 0x8009719Cu;
constexpr uint32_t OPTION_UP = 0x800971A4u, OPTION_DOWN = 0x800971C0u, OPTION_INPUT = 0x800971E0u;
constexpr uint32_t OPTION_CONFIRM = 0x80097240u;

// These are single bytes of guest memory, so the tests read them with LBU and write them with SB.
// A test that sets one by hand stands in for the step that would normally show a box or move an
// answer.
constexpr uint32_t CHOICE_SHOWN = 0x800D2743u, CHOICE_ANSWER = 0x800D2744u, OPTIONS_SHOWN = 0x800D2745u;
constexpr uint32_t OPTIONS_ANSWER = 0x800D2746u, MENU_SHOWN = 0x800D2747u, PLAYER_COUNT = 0x800D2740u;
// One record of 2180 bytes per slot. Its last two words hold the profile ids: player 1's at 2172
// and player 2's at 2176. Slot 1's copy of player 1's id is therefore at 2180 + 2172.
constexpr uint32_t RECORDS = CARD_RECORDS;

// The id of the save on slot 1's card. The enter test writes it as the first word of a player's
// profile to mark that profile as coming from this card.
constexpr uint32_t SAVE_ID = 77;
// An entry's name starts at byte 8 and the car-unlock word at byte 20, which leaves 12 bytes: 11
// characters and an end. This name fills all 12, so a reader that trusts the end byte would run on
// into the next word.
const std::string TWELVE = "TWELVECHARSX";

// Each test starts from freshly inserted cards and lists already loaded. The card operations run
// for real; the two input translators are wrapped so that the masks they receive can be checked.
class OptionsProfiles : public ::testing::Test {
protected:
    options_runtime o;
    // Kept in the order of the calls, so a comparison also checks that player 1 is translated
    // before player 2.
    std::vector<std::pair<uint32_t, uint32_t>> masks; // (player, mask) handed to the translators
    void SetUp() override {
        o.start();
        o.install_profiles();
        o.fe.insert_card(0);
        o.fe.insert_card(1, card_with_profiles(SAVE_ID, {profile_entry(0x101, "ALICE"), profile_entry(0x202, "BRUNO"),
                                                         profile_entry(0x303, TWELVE)}));
        reload();
        for (uint32_t player : {0u, 1u}) {
            uint32_t routine = player == 0 ? TRANSLATE_1 : TRANSLATE_2;
            // The routine in place has to be fetched before the fake goes in, or the wrapper would
            // find itself there and call itself without end.
            void (*real)(void) = *psx_slot(routine);
            sandbox_fake(routine, [this, real, player](const sandbox_args& a) {
                masks.push_back({player, a.a[0]});
                // Register 4 carries the first argument in the MIPS calling convention, so the
                // mask is put back there before the real translator runs.
                R[4] = a.a[0];
                real();
            });
        }
    }
    void TearDown() override { o.stop(); }
    // The card layer's lists read afresh from both cards.
    void reload(void) {
        // Both slots are switched on first, because a test may have left an enable byte at 0. The
        // scan comes before the load, and the events they post are dropped so that a test sees
        // just those of the step it runs.
        SB(SLOT_ENABLED, 1);
        SB(SLOT_ENABLED + 1, 1);
        call(CARD_SCAN);
        call(CARD_LOAD);
        take_events();
    }
    // Sets up one player's page and leaves the other player's slot and highlight alone. Highlight
    // 0 is the slot line and highlight n is row n, which shows entry n - 1: act(1, 1, 2) points
    // player 2 at entry 1 of slot 1, BRUNO.
    void act(uint32_t player, uint32_t slot, uint32_t highlight) {
        SB(ACTING_PLAYER, player);
        SB(PAGE_SLOTS + player, slot);
        SB(HIGHLIGHTS + player, highlight);
    }
    // The limit of 64 is wider than the name field on purpose: a name written past its field, or
    // one without an end, shows up as a longer string instead of being cut here.
    static std::string entry_name(uint32_t slot, uint32_t index) {
        return guest_read_string(entry_address(slot, index) + 8, 64);
    }
    static uint32_t entry_count(uint32_t slot) { return LW(ENTRY_COUNTS + 4 * slot); }
    // The card's file once the changes waiting for a quiet card are written.
    std::string card_file(uint32_t slot) {
        // Card writes are held back until the card has been quiet, so reading the file directly
        // could still return the old contents.
        card_files_written_after_quiet();
        return read_file(slot == 0 ? o.fe.card1 : o.fe.card2);
    }
    // Clears the record first, so the result holds the masks of this one step and nothing left
    // from an earlier run.
    std::vector<std::pair<uint32_t, uint32_t>> masks_of(uint32_t step) {
        masks.clear();
        o.run(step);
        return masks;
    }
};

TEST_F(OptionsProfiles, TheCardChecksAskBothSlots) {
    o.run(EITHER_CARD);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10}) << "slot 1 holds the save";
    o.run(CARDS_LOAD);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10});
    // What remains is slot 0's card, which is present but has no save. The two checks answer this
    // differently: the first posts 107, the load posts 111.
    o.fe.remove_card(1);
    o.run(EITHER_CARD);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{107});
    o.run(CARDS_LOAD);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{111});
}

TEST_F(OptionsProfiles, TheEnterPutsEachPlayerOnTheCardHoldingItsProfile) {
    struct enter_case {
        const char* what;
        bool save_on_0;
        // The owners are written to the first word of each player's profile, and the slots are
        // where the enter should put the two pages. An owner found on no card falls back to slot 0
        // if that card holds a save, as 999 does in the last case; with no save there, both
        // players go to slot 1.
        uint32_t owner_1, owner_2, slot_1, slot_2;
    } cases[] = {
        {"only slot 1 holds the save", false, 0, SAVE_ID, 1, 1},
        {"player 2's profile came from slot 1", true, 0, SAVE_ID, 0, 1},
        {"player 1's came from slot 1, player 2's from a save on no card", true, SAVE_ID, 999, 1, 0},
    };
    for (const enter_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.save_on_0) o.fe.insert_card(0, card_with_profiles(55, {profile_entry(0x505, "ZED")}));
        else o.fe.insert_card(0);
        // The lists in memory still describe the card just replaced, so they are read again before
        // the enter looks at them.
        reload();
        SW(PROFILE_1, c.owner_1);
        SW(PROFILE_2, c.owner_2);
        // These three bytes start at values other than 0, so the zeros checked below can only come
        // from the enter.
        SB(ACTING_PLAYER, 1);
        SB(HIGHLIGHTS, 3);
        SB(TAKEN_FLAG, 1);
        o.run(CARD_ENTER);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{});
        EXPECT_EQ(LBU(PAGE_SLOTS), c.slot_1);
        EXPECT_EQ(LBU(PAGE_SLOTS + 1), c.slot_2);
        EXPECT_EQ(LBU(ACTING_PLAYER), 0u);
        EXPECT_EQ(LBU(HIGHLIGHTS), 0u);
        EXPECT_EQ(LBU(TAKEN_FLAG), 0u);
        EXPECT_EQ(item_at(o.pages[0], 5).text, "ANNA");
        // Player 2's password text is the second of two 32-byte texts. Encoding the same profile
        // again into a scratch buffer gives the expected text without fixing a password in the
        // test.
        call(PASSWORD_ENCODE, PROFILE_2, 0x80161000u);
        EXPECT_EQ(guest_read_string(PASSWORD_TEXTS + 32, 32), guest_read_string(0x80161000u, 32));
    }
    // No card holds the save: 111 and the slots as they were.
    o.fe.insert_card(0);
    o.fe.remove_card(1);
    reload();
    // Slot 1 is now empty, yet the byte must still read 1 afterwards: the refusing enter leaves
    // before it assigns any slots.
    SB(PAGE_SLOTS, 1);
    o.run(CARD_ENTER);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{111});
    EXPECT_EQ(LBU(PAGE_SLOTS), 1u);
}

TEST_F(OptionsProfiles, ThePagesShowTheStoredNamesWithinTheNameField) {
    // Player 1 looks at slot 1, which holds three profiles, so row 4 is the free one. Player 2's
    // page points at slot 0, the card without a save.
    act(0, 1, 0);
    SB(PAGE_SLOTS + 1, 0);
    o.run(PAGE_TEXTS);
    EXPECT_EQ(item_at(o.pages[0], 0).text, "CARD 2");
    EXPECT_EQ(item_at(o.pages[0], 1).text, "1 ALICE");
    EXPECT_EQ(item_at(o.pages[0], 3).text, "3 TWELVECHARS") << "at most the field's 11 characters";
    EXPECT_EQ(item_at(o.pages[0], 4).text, "4 ---");
    EXPECT_EQ(item_at(o.pages[0], 6).text, "PROFILES");
    for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(item_at(o.pages[1], i).text, "-") << "player 2 alone: " << i;
    // With two players player 2's page on slot 0's card, which holds no save, keeps its rows.
    SB(PLAYER_COUNT, 2);
    o.run(PAGE_TEXTS);
    EXPECT_EQ(item_at(o.pages[1], 5).text, "BO");
    EXPECT_EQ(item_at(o.pages[1], 1).text, "-");
}

TEST_F(OptionsProfiles, TakingAStoredProfileMakesItPlayer2sAndWritesTheIdsIntoBothRecords) {
    act(1, 1, 2); // BRUNO
    SB(SLOT_ENABLED, 1);
    SB(SLOT_ENABLED + 1, 1);
    // Taken before the step, so the comparison at the end shows whether slot 0's file changed,
    // although that slot was enabled and its record in memory does get the new id.
    std::string card0 = card_file(0);
    o.run(TAKE_STORED);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10});
    EXPECT_EQ(LW(PROFILE_POINTERS + 4), PROFILE_2);
    EXPECT_EQ(LW(PROFILE_2 + 4), 0x202u);
    EXPECT_EQ(guest_read_string(PROFILE_2 + 8), "BRUNO");
    for (uint32_t slot = 0; slot < 2; slot++) {
        EXPECT_EQ(LW(RECORDS + 2180 * slot + 2176), 0x202u) << slot;
        EXPECT_NE(LW(RECORDS + 2180 * slot + 2172), 0x202u) << "player 1's id word untouched";
    }
    // Taking a profile also has to refresh player 2's password text, which would otherwise still
    // describe the profile held before.
    call(PASSWORD_ENCODE, PROFILE_2, 0x80161000u);
    EXPECT_EQ(guest_read_string(PASSWORD_TEXTS + 32, 32), guest_read_string(0x80161000u, 32));
    EXPECT_EQ(LBU(WRITE_OUTCOME), 1u);
    EXPECT_EQ(card_file(0), card0) << "the card without the save is left out";
    EXPECT_EQ(LBU(SLOT_ENABLED), 1u) << "the enable bytes as before";
    EXPECT_EQ(LBU(SLOT_ENABLED + 1), 1u);
}

TEST_F(OptionsProfiles, StoringAddsTheProfileAndAFullSlotRefusesWithTheEnableBytesAsBefore) {
    act(0, 1, 4); // the empty row
    // The two enable bytes differ here, so the check below can tell that each was put back to its
    // own value and not just set to 1.
    SB(SLOT_ENABLED, 0);
    SB(SLOT_ENABLED + 1, 1);
    o.run(STORE_NEW);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{119});
    EXPECT_EQ(LBU(WRITE_OUTCOME), 1u);
    ASSERT_EQ(entry_count(1), 4u);
    EXPECT_EQ(entry_name(1, 3), "ANNA");
    // The stored copy gets an id of its own, and that id goes into player 1's word of both
    // records. The value isn't fixed here, only that it isn't 0 and is the same in all three
    // places.
    uint32_t id = LW(entry_address(1, 3) + 4);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(LW(RECORDS + 2172), id);
    EXPECT_EQ(LW(RECORDS + 2180 + 2172), id);
    EXPECT_NE(card_file(1).find("ANNA"), std::string::npos) << "written to the card";
    EXPECT_EQ(LBU(SLOT_ENABLED), 0u);
    EXPECT_EQ(LBU(SLOT_ENABLED + 1), 1u);

    // The slot is full now.
    SB(SLOT_ENABLED, 1);
    SB(SLOT_ENABLED + 1, 1);
    // Set to 1 beforehand, so the 0 checked below must have been written by the refusal. Player 1
    // is pointed at the other profile, BO, because a second ANNA could not be told from the one
    // already stored.
    SB(WRITE_OUTCOME, 1);
    SW(PROFILE_POINTERS, PROFILE_2);
    o.run(STORE_NEW);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{120});
    EXPECT_EQ(LBU(WRITE_OUTCOME), 0u);
    EXPECT_EQ(entry_count(1), 4u);
    // The length of 3 makes the end byte part of the search; without it the literal would be cut
    // at its zero and just BO would be looked for.
    EXPECT_EQ(card_file(1).find("BO\0", 0, 3), std::string::npos) << "nothing written";
    EXPECT_EQ(LBU(SLOT_ENABLED), 1u);
    EXPECT_EQ(LBU(SLOT_ENABLED + 1), 1u);
}

TEST_F(OptionsProfiles, SavingIntoAStoredProfileReplacesItAndNamesItsIdInBothRecords) {
    act(0, 1, 1); // ALICE
    // The step reaches the current save through this pointer, so it is aimed at a block of known
    // bytes, as long as one record.
    SW(SAVE_BLOCK_POINTER, SAVE_BLOCK);
    std::vector<uint8_t> block = pattern_bytes(2180, 9);
    guest_write(SAVE_BLOCK, block.data(), 2180);
    o.run(SAVE_INTO);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{119});
    EXPECT_EQ(entry_name(1, 0), "ANNA");
    // Unlike storing in an empty row, saving over an entry keeps the player's own id: ALICE's
    // 0x101 gives way to 0x1111, and both records name the same id.
    EXPECT_EQ(LW(entry_address(1, 0) + 4), 0x1111u);
    EXPECT_EQ(LW(RECORDS + 2172), 0x1111u);
    EXPECT_EQ(LW(RECORDS + 2180 + 2172), 0x1111u);
    EXPECT_EQ(LBU(WRITE_OUTCOME), 1u);
    EXPECT_NE(card_file(1).find("ANNA"), std::string::npos);
}

TEST_F(OptionsProfiles, TakingPointsThePlayerAtTheEntryAndCutsItsName) {
    act(1, 1, 3); // the 12-character name
    o.run(TAKE);
    // The pointer leads into the card layer's list itself, not to a copy, so later changes made
    // through it alter the loaded entry.
    EXPECT_EQ(LW(PROFILE_POINTERS + 4), entry_address(1, 2));
    EXPECT_EQ(guest_read_string(NAME_BUFFER, 32), "TWELVECHARS");
    EXPECT_EQ(LBU(TAKEN_FLAG), 1u);
    EXPECT_EQ(LW(PROFILE_POINTERS), PROFILE_1) << "player 1's pointer untouched";
    // The step after the taking chooses its event by the flag: 108 while it is 1, and 10 once it
    // is 0.
    o.run(AFTER_TAKE);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{108});
    SB(TAKEN_FLAG, 0);
    o.run(AFTER_TAKE);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{10});
    // A row without a profile changes nothing.
    act(0, 0, 1);
    guest_write_string(NAME_BUFFER, "KEPT");
    o.run(TAKE);
    EXPECT_EQ(LW(PROFILE_POINTERS), PROFILE_1);
    EXPECT_EQ(guest_read_string(NAME_BUFFER, 32), "KEPT");
    EXPECT_EQ(LBU(TAKEN_FLAG), 0u);
}

TEST_F(OptionsProfiles, RenamingKeepsTheNameWithinItsFieldAndStoresTheWritesOutcome) {
    act(0, 1, 2); // BRUNO
    // This word follows the 12-byte name field directly, so it is the first thing a copy of the 20
    // letters would overwrite. It is read before the rename for comparison.
    uint32_t cars = LW(entry_address(1, 1) + 20);
    guest_write_string(NAME_BUFFER, "ABCDEFGHIJKLMNOPQRST");
    o.run(RENAME);
    EXPECT_EQ(LW(PROFILE_POINTERS), entry_address(1, 1));
    EXPECT_EQ(entry_name(1, 1), "ABCDEFGHIJK");
    EXPECT_EQ(LW(entry_address(1, 1) + 20), cars) << "the car-unlock word after the name untouched";
    EXPECT_EQ(LBU(WRITE_OUTCOME), 1u);
    EXPECT_NE(card_file(1).find("ABCDEFGHIJK"), std::string::npos);
    // The twelfth letter must not reach the card either; finding the first eleven alone would not
    // show that.
    EXPECT_EQ(card_file(1).find("ABCDEFGHIJKL"), std::string::npos);
    reload();
    EXPECT_EQ(entry_name(1, 1), "ABCDEFGHIJK") << "as the card holds it";

    // The same name again with the card gone: the failed write is reported.
    o.fe.remove_card(1);
    guest_write_string(NAME_BUFFER, "ABCDEFGHIJK");
    o.run(RENAME);
    EXPECT_EQ(LBU(WRITE_OUTCOME), 0u);
}

TEST_F(OptionsProfiles, DeletingWorksOnTheListsAsReadFromTheCards) {
    act(1, 1, 1); // ALICE
    // This changes BRUNO's name in memory only. That BRUNO is back at index 0 after the delete
    // shows that the lists were read from the card before the entry was removed.
    guest_write_string(entry_address(1, 1) + 8, "STALE"); // an older list in memory
    o.run(DELETE);
    EXPECT_EQ(entry_count(1), 2u);
    EXPECT_EQ(entry_name(1, 0), "BRUNO");
    // The name has no end in its field, so the string read may run on past it; the comparison
    // stops at 11 characters.
    EXPECT_EQ(entry_name(1, 1).substr(0, 11), "TWELVECHARS");
    EXPECT_EQ(LBU(WRITE_OUTCOME), 1u);
    EXPECT_EQ(card_file(1).find("ALICE"), std::string::npos) << "gone from the card";
    // A write that fails (the card layer's answer 0) is reported.
    sandbox_fake(CARD_WRITE, [](const sandbox_args&) { R[2] = 0; });
    o.run(DELETE);
    EXPECT_EQ(LBU(WRITE_OUTCOME), 0u);
    EXPECT_EQ(entry_count(1), 1u) << "the entry stays deleted in memory";
}

TEST_F(OptionsProfiles, TheTwoChoiceMenuTestsTheCardBeforeItsAnswer) {
    o.run(MENU_ROW_1);
    EXPECT_EQ(LBU(MENU_ROW), 1u);
    SB(ACTING_PLAYER, 1);
    // The low bits follow the chosen row: on row 1 the mask has 0x01 but not 0x02, on row 0 it is
    // the other way round. The pair's first number shows that the acting player's translator is
    // used.
    EXPECT_EQ(masks_of(MENU_INPUT), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x31}}));
    o.run(MENU_ROW_0);
    EXPECT_EQ(LBU(MENU_ROW), 0u);
    EXPECT_EQ(masks_of(MENU_INPUT), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x32}}));
    struct confirm_case {
        uint32_t slot, row;
        std::vector<uint32_t> posted;
        // The event that counts is the first one posted. For slot 0 the card check posts 111 and
        // the menu's own 125 still follows, but 111 stays pending.
        int32_t pending;
    } cases[] = {{1, 1, {125}, 125}, {1, 0, {124}, 124}, {0, 1, {111, 125}, 111}};
    for (const confirm_case& c : cases) {
        act(1, c.slot, 1);
        SB(MENU_ROW, c.row);
        // The 9 is a marker no real slot uses: it survives when the card is good and is replaced
        // by 0 when slot 0 is reported.
        SB(CHOSEN_SLOT, 9);
        o.run(MENU_CONFIRM);
        // The pending event is read before the list is taken, since taking the events clears them
        // for the next case.
        EXPECT_EQ(pending(), c.pending) << c.slot << "/" << c.row;
        EXPECT_EQ(take_events(), c.posted);
        EXPECT_EQ(LBU(CHOSEN_SLOT), c.slot == 0 ? 0u : 9u);
    }
}

TEST_F(OptionsProfiles, TheTwoAnswerBoxShowsItsLinesWithTheFirstAnswerChosen) {
    // Items 4 and 5 are the two answers, so a cursor left on 5 must come back to 4, the first
    // answer.
    SB(ANSWER_CURSOR, 5);
    o.run(ANSWER_BOX);
    const item_view want[6] = {
        {"SURE?", 320, 155, 0, 0, 1, 0, 255, 255, 255}, {"REALLY", 320, 181, 0, 0, 1, 0, 255, 255, 255},
        {"GONE", 320, 207, 0, 0, 1, 0, 255, 255, 255},  {"-", 320, 233, 0, 0, 1, 0, 255, 255, 255},
        {"OK", 320, 259, 1, 0, 1, 1, 127, 127, 127},    {"NO", 320, 286, 1, 0, 1, 1, 127, 127, 127},
    };
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(item_at(o.answer_box, i), want[i]) << i;
    EXPECT_EQ(LBU(ANSWER_CURSOR), 4u);
}

TEST_F(OptionsProfiles, ThePagesMovesAndConfirmsPostTheirEvents) {
    // Highlights stay within 0..4.
    struct move_case {
        uint32_t step, player, from, to;
    } moves[] = {{HIGH_UP_1, 0, 0, 0},   {HIGH_UP_1, 0, 3, 2},   {HIGH_DOWN_1, 0, 4, 4}, {HIGH_DOWN_1, 0, 1, 2},
                 {HIGH_UP_2, 1, 0, 0},   {HIGH_UP_2, 1, 2, 1},   {HIGH_DOWN_2, 1, 4, 4}, {HIGH_DOWN_2, 1, 0, 1}};
    for (const move_case& m : moves) {
        SB(HIGHLIGHTS + m.player, m.from);
        o.run(m.step);
        EXPECT_EQ(LBU(HIGHLIGHTS + m.player), m.to) << std::hex << m.step << " from " << m.from;
    }
    // Slot changes on the slot line; a card without the save names its slot with 111.
    act(0, 1, 0);
    // Moving left reaches slot 0, whose card has no save, so the move itself posts 111 and records
    // that slot. Moving right again returns to a good card and posts nothing.
    o.run(SLOT_LEFT_1);
    EXPECT_EQ(LBU(PAGE_SLOTS), 0u);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{111});
    EXPECT_EQ(LBU(CHOSEN_SLOT), 0u);
    o.run(SLOT_RIGHT_1);
    EXPECT_EQ(LBU(PAGE_SLOTS), 1u);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
    SB(HIGHLIGHTS, 2);
    o.run(SLOT_RIGHT_1);
    EXPECT_EQ(LBU(PAGE_SLOTS), 1u) << "only on the slot line";
    SB(PAGE_SLOTS + 1, 1);
    SB(HIGHLIGHTS + 1, 0);
    o.run(SLOT_LEFT_2);
    EXPECT_EQ(LBU(PAGE_SLOTS + 1), 1u) << "player 2 alone keeps its slot";
    // Player 2's page reacts to slot moves only once two players are set; the same step a moment
    // ago left the slot at 1.
    SB(PLAYER_COUNT, 2);
    o.run(SLOT_LEFT_2);
    EXPECT_EQ(LBU(PAGE_SLOTS + 1), 0u);
    take_events();
    o.run(SLOT_RIGHT_2);
    EXPECT_EQ(LBU(PAGE_SLOTS + 1), 1u);
    // Back to one player, because the last confirm below checks how player 2 joins.
    SB(PLAYER_COUNT, 1);

    // Confirms: the slot line 112, a stored profile 114, the empty row 115; player 2 joins.
    struct confirm_case {
        uint32_t step, slot, highlight, event;
    } confirms[] = {{CONFIRM_1, 1, 0, 112}, {CONFIRM_1, 1, 3, 114}, {CONFIRM_1, 1, 4, 115}, {CONFIRM_1, 0, 2, 111}};
    for (const confirm_case& c : confirms) {
        // Player 2 is made the acting player first, so a change to 0 is visible. It happens for
        // the rows, events 114 and 115; the slot line's 112 and the refusing 111 leave the byte at
        // 1.
        act(1, 0, 0);
        SB(PAGE_SLOTS, c.slot);
        SB(HIGHLIGHTS, c.highlight);
        o.run(c.step);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{c.event}) << c.highlight;
        EXPECT_EQ(LBU(ACTING_PLAYER), c.highlight != 0 && c.event != 111 ? 0u : 1u) << c.highlight;
    }
    // With one player this confirm posts 116 and raises the count to 2. The second run depends on
    // that: now the same step confirms player 2's highlighted row and makes player 2 the acting
    // player.
    o.run(CONFIRM_2);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{116});
    EXPECT_EQ(LBU(PLAYER_COUNT), 2u);
    act(0, 0, 0);
    SB(PAGE_SLOTS + 1, 1);
    SB(HIGHLIGHTS + 1, 1);
    o.run(CONFIRM_2);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{114});
    EXPECT_EQ(LBU(ACTING_PLAYER), 1u);
}

// With one player, player 2's mask is 0x40 whatever the highlights are. On player 1's last row the
// mask drops 0x02, from 0x73 to 0x71, as there is no row below.
TEST_F(OptionsProfiles, TheInputStepsMasksFollowTheHighlights) {
    struct input_case {
        const char* what;
        uint32_t players, h1, h2;
        std::vector<std::pair<uint32_t, uint32_t>> masks;
    } cases[] = {
        {"alone on the slot line", 1, 0, 0, {{0, 0x6C}, {1, 0x40}}},
        {"alone on a row", 1, 2, 0, {{0, 0x73}, {1, 0x40}}},
        {"alone on the last row", 1, 4, 0, {{0, 0x71}, {1, 0x40}}},
        {"two players", 2, 0, 3, {{0, 0x6C}, {1, 0x13}}},
        {"two players, player 2 on the slot line", 2, 4, 0, {{0, 0x71}, {1, 0x0C}}},
    };
    for (const input_case& c : cases) {
        SB(PLAYER_COUNT, c.players);
        SB(HIGHLIGHTS, c.h1);
        SB(HIGHLIGHTS + 1, c.h2);
        EXPECT_EQ(masks_of(PAGES_INPUT), c.masks) << c.what;
    }
    SB(ACTING_PLAYER, 1);
    SB(CHOICE_ANSWER, 0);
    EXPECT_EQ(masks_of(CHOICE_INPUT_STEP), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x32}}));
    o.run(CHOICE_1);
    EXPECT_EQ(LBU(CHOICE_ANSWER), 1u);
    EXPECT_EQ(masks_of(CHOICE_INPUT_STEP), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x31}}));
    o.run(CHOICE_0);
    EXPECT_EQ(LBU(CHOICE_ANSWER), 0u);
    SB(OPTIONS_ANSWER, 0);
    EXPECT_EQ(masks_of(OPTION_INPUT), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x32}}));
    o.run(OPTION_UP);
    EXPECT_EQ(LBU(OPTIONS_ANSWER), 0u);
    // Three moves down from 0 must end at 2, the last of the three answers. The masks match: 0x32
    // on the first, 0x33 in the middle where both directions are open, 0x31 on the last.
    o.run(OPTION_DOWN);
    o.run(OPTION_DOWN);
    o.run(OPTION_DOWN);
    EXPECT_EQ(LBU(OPTIONS_ANSWER), 2u);
    EXPECT_EQ(masks_of(OPTION_INPUT), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x31}}));
    o.run(OPTION_UP);
    EXPECT_EQ(LBU(OPTIONS_ANSWER), 1u);
    EXPECT_EQ(masks_of(OPTION_INPUT), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x33}}));
}

TEST_F(OptionsProfiles, TheBoxesConfirmsTestTheCardFirst) {
    // The two-answer box: answer 1 posts 118; answer 0 clears the name buffer and posts 117.
    act(0, 1, 1);
    SB(CHOICE_ANSWER, 1);
    o.run(CHOICE_CONFIRM);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{118});
    guest_write_string(NAME_BUFFER, "SOMEBODY");
    SB(CHOICE_ANSWER, 0);
    o.run(CHOICE_CONFIRM);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{117});
    EXPECT_EQ(guest_read_string(NAME_BUFFER, 32), "");
    // Slot 0's card fails the check. Only the pending event is compared, because the box's own
    // event may still be posted after the 111.
    act(0, 0, 1);
    o.run(CHOICE_CONFIRM);
    EXPECT_EQ(pending(), 111);
    take_events();
    // The three-answer box: 121, 123, 122 for answers 0, 1, 2; 111 first for a bad card.
    const uint32_t events[3] = {121, 123, 122};
    for (uint32_t answer = 0; answer < 3; answer++) {
        act(0, 1, 1);
        SB(OPTIONS_ANSWER, answer);
        o.run(OPTION_CONFIRM);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{events[answer]}) << answer;
    }
    act(0, 0, 1);
    o.run(OPTION_CONFIRM);
    EXPECT_EQ(pending(), 111);
    take_events();
}

TEST_F(OptionsProfiles, TheBoxesAreShownAndDrawnOverThePages) {
    struct show_case {
        uint32_t step, shown;
    } shows[] = {{SHOW_OPTIONS_BOX, OPTIONS_SHOWN}, {SHOW_MENU_BOX, MENU_SHOWN}, {SHOW_CHOICE_BOX, CHOICE_SHOWN}};
    for (const show_case& s : shows) {
        SB(s.shown, 0);
        // Cleared before each step, so the 1 below must come from the box being shown. The shown
        // byte is cleared again afterwards, so no box stays open for the drawing part.
        SB(0x800D2770u, 0);
        o.run(s.step);
        EXPECT_EQ(LBU(s.shown), 1u);
        EXPECT_EQ(LBU(0x800D2770u), 1u) << "the fade to half";
        SB(s.shown, 0);
    }
    struct draw_case {
        const char* what;
        uint32_t choice, options, menu, answer;
        // 0xFFFFFFFF stands for nothing highlighted. The three-answer box passes answers 0 and 1
        // as the option, but answer 2 as item 0 with no option.
        uint32_t layout_entry, item, option;
    } draws[] = {
        {"the two-answer box", 1, 1, 0, 0, 21, 0xFFFFFFFFu, 0},
        {"the two-choice menu", 0, 1, 1, 0, 23, 0xFFFFFFFFu, 1},
        {"the three-answer box, answer 1", 0, 1, 0, 1, 22, 0xFFFFFFFFu, 1},
        {"the three-answer box, answer 2", 0, 1, 0, 2, 22, 0, 0xFFFFFFFFu},
    };
    for (const draw_case& d : draws) {
        SB(CHOICE_SHOWN, d.choice);
        SB(OPTIONS_SHOWN, d.options);
        SB(MENU_SHOWN, d.menu);
        // The value for no option does not fit a byte, so that case writes 0. It isn't read there,
        // since the two-answer box is not shown.
        SB(CHOICE_ANSWER, d.option == 0xFFFFFFFFu ? 0 : d.option);
        SB(OPTIONS_ANSWER, d.answer);
        SB(MENU_ROW, 1);
        o.fe.draws.clear();
        o.run(CARD_DRAW);
        // An assertion that stops the test, because the lines after it index the first draw.
        ASSERT_EQ(o.fe.draws.size(), 1u) << d.what;
        EXPECT_EQ(o.fe.draws[0].layout, o.fe.layouts.table[d.layout_entry]) << d.what;
        EXPECT_EQ(o.fe.draws[0].item, d.item) << d.what;
        EXPECT_EQ(o.fe.draws[0].option, d.option) << d.what;
    }
    SB(CHOICE_SHOWN, 0);
    SB(OPTIONS_SHOWN, 0);
    // With no box shown and two players, both pages are drawn, player 1's first, and each player's
    // highlight is passed as the item.
    SB(PLAYER_COUNT, 2);
    SB(HIGHLIGHTS, 2);
    SB(HIGHLIGHTS + 1, 3);
    o.fe.draws.clear();
    o.run(CARD_DRAW);
    ASSERT_EQ(o.fe.draws.size(), 2u);
    EXPECT_EQ(o.fe.draws[0].layout, o.pages[0]);
    EXPECT_EQ(o.fe.draws[0].item, 2u);
    EXPECT_EQ(o.fe.draws[1].layout, o.pages[1]);
    EXPECT_EQ(o.fe.draws[1].item, 3u);
}

TEST_F(OptionsProfiles, TheMotionRemeasureAndLeaveSteps) {
    SB(PLAYER_COUNT, 2);
    act(0, 1, 0);
    SB(PAGE_SLOTS + 1, 1);
    // The texts are filled in first, so the remeasuring has real rows to work on; the last check
    // finds one of them still in place after the leave.
    o.run(PAGE_TEXTS);
    o.run(PAGES_REMEASURE);
    SB(CHOICE_SHOWN, 1);
    o.run(PAGES_MOTION);
    o.run(CARD_NOTHING);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});
    SB(0x800D2770u, 0);
    // The leave must set this byte to something from 1 to 3; which of them is left open.
    SB(0x800D135Bu, 0);
    o.run(CARD_LEAVE);
    EXPECT_EQ(LBU(0x800D2770u), 1u) << "the fade down";
    EXPECT_GE(LBU(0x800D135Bu), 1u);
    EXPECT_LE(LBU(0x800D135Bu), 3u);
    EXPECT_EQ(item_at(o.pages[1], 1).text, "1 ALICE");
}

// Taking a stored profile points the player at the card layer's entry; a new player's name
// then resets that entry in memory, and storing reloads the cards first: what is stored is
// the card's own copy of the taken profile under a fresh id, not the new player.
TEST_F(OptionsProfiles, TakeThenANewNameThenStoreStoresTheCardsCopyOfTheTakenProfile) {
    // A card with a single profile leaves row 2 as the first empty one, so the stored copy is
    // expected at index 1.
    o.fe.insert_card(1, card_with_profiles(SAVE_ID, {profile_entry(0x101, "ALICE")}));
    reload();
    act(0, 1, 1);
    o.run(TAKE);
    ASSERT_EQ(LW(PROFILE_POINTERS), entry_address(1, 0));
    guest_write_string(NAME_BUFFER, "NEWBIE");
    SB(GRID_MODE, 0);
    o.run(GRID_FINISH);
    // Proves that the taken pointer still led into the loaded list when the new name was finished.
    EXPECT_EQ(entry_name(1, 0), "NEWBIE") << "the entry in memory was reset through the pointer";
    take_events();
    // The new name exists only in memory at this point. Storing reads the lists again, so the
    // entry behind the pointer is ALICE once more before it is copied, and NEWBIE never reaches
    // the card.
    act(0, 1, 2);
    o.run(STORE_NEW);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{119});
    ASSERT_EQ(entry_count(1), 2u);
    EXPECT_EQ(entry_name(1, 0), "ALICE") << "re-read from the card";
    EXPECT_EQ(entry_name(1, 1), "ALICE") << "the stored copy";
    EXPECT_NE(LW(entry_address(1, 1) + 4), 0x101u) << "under a fresh id";
    EXPECT_EQ(card_file(1).find("NEWBIE"), std::string::npos);
}

} // namespace
