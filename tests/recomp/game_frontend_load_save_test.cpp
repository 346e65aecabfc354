// The load/save screen on the real card layer and card library over test-made card images,
// the real pads and translators and the real state machine's post: the status check over a
// table of code pairs (and over real cards), the delete of a save (a slot past the two
// reports the failure), format and fresh save with and without save data installed, a
// format that fails, the recheck of a card that answers, is full, or stays busy until its
// bound, fresh default data without a card, and the screen's enter, input masks, draw and
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/mcd.h"
#include "tests/recomp/game_frontend_support.h"
#include "tests/recomp/game_input_support.h"
#include "tests/support/card_files.h"

using namespace frontend_test;

namespace {

constexpr uint32_t SLOT_ENABLED = 0x800D0F28u, SCAN_SERVICE = 0x80024C68u;
constexpr uint32_t DELETE_SERVICE = 0x800259A8u;
constexpr uint32_t ANNOUNCER_VOLUME_WORD = 0x800D24CCu;

class FrontEndLoadSave : public ::testing::Test {
protected:
    frontend_runtime fe;
    void SetUp() override { fe.start({}, FRONT_END_LINES); }
    void TearDown() override { fe.stop(); }
    // The save's record is a fixed pattern of 2180 bytes, the length the tests below compare for
    // the save block and the card record.
    static card_image card_with_save(uint32_t id) {
        card_image c;
        c.add_file(frontend_runtime::save_name(), {1}, frontend_runtime::save_file(id, pattern_bytes(2180, 2), {}));
        return c;
    }
    // Fifteen files of one block each take up all the blocks a memory card has for files. The
    // digit before OTHER repeats, as for 1 and 11, so the number at the end keeps the names apart.
    static card_image full_card(void) {
        card_image c;
        for (uint32_t k = 1; k <= 15; k++) c.add_file("BISLPS-0000" + std::to_string(k % 10) + "OTHER" + std::to_string(k), {k});
        return c;
    }
    // A card's file once the changes waiting for a quiet card are written.
    static std::string card_file(const std::string& path) {
        // The card layer holds changes back until the card is quiet. Reading the file without this
        // wait could still show the state before a delete or a format.
        card_files_written_after_quiet();
        return read_file(path);
    }
    // The list of posted events and the pending event are kept apart, so both have to be cleared
    // before a new check.
    static void reset_events(void) {
        posted().clear();
        clear_pending();
    }
    // One frame of pad input through a step: the events it posted.
    static std::vector<uint32_t> press(uint16_t p1, uint16_t p2, uint32_t step) {
        // The input steps answer to a button going down, so a frame with the pads released comes
        // first. Without it, the same button in two calls in a row could count as held. Whatever
        // that frame posts is dropped before the real one.
        set_pads(0, 0);
        sandbox_call(step); // the buttons were up
        reset_events();
        set_pads(p1, p2);
        sandbox_call(step);
        // The events are copied out before the reset below empties the shared list.
        std::vector<uint32_t> e = posted();
        reset_events();
        return e;
    }
};

TEST_F(FrontEndLoadSave, TheStatusCheckPostsTheFirstSlotsEventOverATableOfCodePairs) {
    struct row {
        uint32_t code0, code1, event, chosen;
    } rows[] = {
        {1, 1, 16, 9},  {8, 6, 14, 1}, {4, 6, 19, 0}, {6, 6, 14, 0}, {0, 3, 18, 1}, {2, 7, 17, 0}, {7, 2, 21, 0},
        {0, 0, 20, 9},  {1, 8, 20, 9}, {8, 8, 20, 9}, {0, 1, 20, 9}, {1, 4, 19, 1}, {5, 3, 18, 1}, {3, 3, 18, 0},
    };
    // Slot 0 is looked at first, and codes 0, 1, 5 and 8 pass the choice on to slot 1. So 4/6
    // gives event 19 for slot 0, while 8/6 gives event 14 for slot 1. When neither slot decides,
    // 1/1 gives 16 and the other such pairs in the table give 20.
    for (const row& r : rows) {
        sandbox_fake(CARD_STATUS, [r](const sandbox_args& a) { R[2] = a.a[0] == 0 ? r.code0 : r.code1; });
        reset_events();
        // 9 is neither slot, so finding it afterwards shows that the check left the choice alone.
        SB(CHOSEN_SLOT, 9);
        sandbox_call(STATUS_CHECK);
        EXPECT_EQ(posted(), std::vector<uint32_t>{r.event}) << r.code0 << "/" << r.code1;
        EXPECT_EQ(LBU(CHOSEN_SLOT), r.chosen) << r.code0 << "/" << r.code1;
        // The calls come in pairs because slot 1 is asked even when slot 0 has already settled the
        // event.
        EXPECT_EQ(sandbox_fake_calls(CARD_STATUS).size() % 2, 0u) << "both slots are asked";
    }
}

TEST_F(FrontEndLoadSave, TheStatusCheckOfRealCards) {
    struct run {
        const char* what;
        int card0, card1; // -1 none, 0 empty, 1 with the save, 2 full of other games
        uint32_t event, chosen;
    } runs[] = {
        {"no cards", -1, -1, 16, 9},
        {"a save in slot 0, no card in slot 1", 1, -1, 20, 9},
        {"an empty card in slot 1", -1, 0, 18, 1},
        {"a full card in slot 0", 2, 1, 21, 0},
    };
    for (const run& r : runs) {
        SCOPED_TRACE(r.what);
        // Each run needs a fresh runtime with empty slots. The test framework has already called
        // this once before the first run, and its teardown follows the last stop, so both start
        // and stop have to bear being called twice in a row.
        SetUp();
        for (uint32_t slot = 0; slot < 2; slot++) {
            int kind = slot == 0 ? r.card0 : r.card1;
            if (kind == 0) fe.insert_card(slot);
            if (kind == 1) fe.insert_card(slot, card_with_save(7));
            if (kind == 2) fe.insert_card(slot, full_card());
        }
        // The scan has to come after the cards go in and before the check, which works from what
        // the layer knows of them.
        call(CARD_SCAN); // the cards are known to the layer
        reset_events();
        SB(CHOSEN_SLOT, 9);
        sandbox_call(STATUS_CHECK);
        EXPECT_EQ(posted(), std::vector<uint32_t>{r.event});
        EXPECT_EQ(LBU(CHOSEN_SLOT), r.chosen);
        fe.stop();
    }
}

TEST_F(FrontEndLoadSave, DeletingRemovesTheSaveAndASlotPastTheTwoReportsTheFailure) {
    fe.insert_card(0, card_with_save(7));
    call(CARD_SCAN);
    // The count is zeroed after the setup so that the check below sees the frames of this delete
    // alone.
    fe.frame_ends = 0;
    reset_events();
    SB(CHOSEN_SLOT, 0);
    sandbox_call(SAVE_DELETE);
    EXPECT_EQ(posted(), std::vector<uint32_t>{32});
    EXPECT_EQ(fe.frame_ends, 1) << "the busy message shown with one frame";
    EXPECT_EQ(item_at(fe.layouts.box, 0).text, "BUSY 0");
    EXPECT_EQ(card_file(fe.card1).find(frontend_runtime::save_name()), std::string::npos) << "the save is gone";

    // Slot 1 holds no card: the card module reports the failure.
    reset_events();
    SB(CHOSEN_SLOT, 1);
    sandbox_call(SAVE_DELETE);
    EXPECT_EQ(posted(), std::vector<uint32_t>{33});

    // A slot past the two: nothing to delete, no card asked.
    size_t deletes = sandbox_fake_calls(DELETE_SERVICE).size();
    // The fake goes in after the two deletes above, which needed the real service. From here it
    // records calls, and the count taken just before must not grow.
    sandbox_fake(DELETE_SERVICE, [](const sandbox_args&) { R[2] = 1; });
    // 2 is the first number past the slots. 200 would be negative as a signed byte, so it also
    // shows that the slot is compared as unsigned.
    for (uint32_t slot : {2u, 200u}) {
        reset_events();
        SB(CHOSEN_SLOT, slot);
        ::testing::internal::CaptureStderr();
        sandbox_call(SAVE_DELETE);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(posted(), std::vector<uint32_t>{33}) << slot;
        EXPECT_NE(log.find("no save to delete on card slot"), std::string::npos) << log;
    }
    EXPECT_EQ(sandbox_fake_calls(DELETE_SERVICE).size(), deletes);
}

TEST_F(FrontEndLoadSave, FormatWithoutSaveDataMakesAFreshSaveAndInstallsIt) {
    fe.insert_card(0);
    call(CARD_SCAN);
    // Null pointers stand for no save data installed. The format then has to build the defaults
    // and set all three pointers itself.
    SW(SAVE_BLOCK_POINTER, 0);
    SW(PROFILE_POINTERS, 0);
    SW(PROFILE_POINTERS + 4, 0);
    reset_events();
    SB(CHOSEN_SLOT, 0);
    sandbox_call(SLOT_FORMAT);
    EXPECT_EQ(posted(), std::vector<uint32_t>{10});
    EXPECT_EQ(LW(SAVE_BLOCK_POINTER), SAVE_BLOCK);
    EXPECT_EQ(LW(PROFILE_POINTERS), PROFILE_1);
    EXPECT_EQ(LW(PROFILE_POINTERS + 4), PROFILE_2);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_GAME_MODE), 2u);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_EFFECT), 255u);
    EXPECT_EQ(guest_read_string(SAVE_BLOCK + 4, 12), "---");
    EXPECT_EQ(guest_read_string(PROFILE_1 + PROFILE_NAME_AT, 12), "PLAYER 1");
    EXPECT_EQ(guest_read_string(PROFILE_2 + PROFILE_NAME_AT, 12), "PLAYER 2");
    EXPECT_EQ(guest_read(SAVE_BLOCK, 2180), guest_read(CARD_RECORDS, 2180)) << "the card layer's record holds the same";
    // The save went onto the card: read back by a fresh scan and load it holds the defaults.
    call(CARD_SCAN);
    // The load refills the card record from the card, so the two checks after it read what was
    // written there and not what the format left in memory. The answer is in the low byte of the
    // result.
    ASSERT_EQ(call(CARD_LOAD) & 0xFF, 1u);
    EXPECT_EQ(LBU(CARD_RECORDS + BLOCK_GAME_MODE), 2u);
    EXPECT_EQ(guest_read_string(CARD_RECORDS + 4, 12), "---");
}

TEST_F(FrontEndLoadSave, FormatWithSaveDataInstalledLeavesTheLiveDataAlone) {
    fe.insert_card(0);
    call(CARD_SCAN);
    // Each area gets its own pattern, so a write of defaults and a copy from one area into another
    // would both show.
    guest_write(SAVE_BLOCK, pattern_bytes(2180, 4).data(), 2180);
    guest_write(PROFILE_1, pattern_bytes(180, 5).data(), 180);
    guest_write(PROFILE_2, pattern_bytes(180, 6).data(), 180);
    // A block pointer that is not null marks the data as installed. This is what sets the case
    // apart from the format above, which replaced the live data.
    SW(SAVE_BLOCK_POINTER, SAVE_BLOCK);
    std::vector<uint8_t> block = guest_read(SAVE_BLOCK, 2180), p1 = guest_read(PROFILE_1, 180),
                         p2 = guest_read(PROFILE_2, 180);
    reset_events();
    SB(CHOSEN_SLOT, 0);
    sandbox_call(SLOT_FORMAT);
    EXPECT_EQ(posted(), std::vector<uint32_t>{10});
    EXPECT_EQ(guest_read(SAVE_BLOCK, 2180), block);
    EXPECT_EQ(guest_read(PROFILE_1, 180), p1);
    EXPECT_EQ(guest_read(PROFILE_2, 180), p2);
    // The event alone would not prove a write, so the save's name is looked for in the card's file
    // itself.
    EXPECT_NE(card_file(fe.card1).find(frontend_runtime::save_name()), std::string::npos) << "the empty save file written";

    // A slot without a card cannot be formatted.
    reset_events();
    SB(CHOSEN_SLOT, 1);
    sandbox_call(SLOT_FORMAT);
    EXPECT_EQ(posted(), std::vector<uint32_t>{34});
}

TEST_F(FrontEndLoadSave, TheRecheckFollowsTheCodeAndListsANewCard) {
    struct row {
        const char* what;
        uint32_t code;
        // The answers are handed out in order, one a listing. 128 means still busy and the recheck
        // asks again; 0 and 8 end the wait with events 36 and 21.
        std::vector<uint32_t> listings; // the listing's answers
        uint32_t event;
    } rows[] = {
        {"no card", 1, {}, 35},
        {"full", 7, {}, 21},
        {"the save there", 0, {}, 36},
        {"an error", 4, {}, 36},
        {"a new card listed full after two busy answers", 2, {128, 128, 8}, 21},
        {"a new card listed", 2, {128, 0}, 36},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sandbox_fake(CARD_STATUS, [r](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], 1u) << "the chosen slot";
            R[2] = r.code;
        });
        // Both fakes belong to one row, and the second holds references to this counter and to the
        // row's list. They are installed anew on each pass, before the recheck runs, so a fake
        // left from the last row is not called.
        size_t next = 0;
        const std::vector<uint32_t>& listings = r.listings;
        sandbox_fake(SCAN_SERVICE, [&next, &listings](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], 1u);
            // Past the end of the list the answer is 0, which ends the wait, so a recheck that
            // asks too often cannot loop here.
            R[2] = next < listings.size() ? listings[next++] : 0;
        });
        fe.blanks = 0;
        reset_events();
        SB(CHOSEN_SLOT, 1);
        sandbox_call(RECHECK);
        EXPECT_EQ(posted(), std::vector<uint32_t>{r.event});
        EXPECT_EQ(next, r.listings.size()) << "listed until it answered";
        // Three listings, 128, 128 and 8, make two blanks, because the last answer needs no wait.
        // The empty list is handled apart since 0 - 1 would wrap in unsigned arithmetic.
        EXPECT_EQ(fe.blanks, r.listings.empty() ? 0u : (uint32_t)r.listings.size() - 1) << "a blank after every busy answer";
    }
}

TEST_F(FrontEndLoadSave, ARecheckOfACardThatStaysBusyEndsByItsBound) {
    sandbox_fake(CARD_STATUS, [](const sandbox_args&) { R[2] = 2; });
    int listings = 0;
    sandbox_fake(SCAN_SERVICE, [&listings](const sandbox_args&) {
        listings++;
        // The card answers busy each time, so the recheck's own bound is what ends this call.
        R[2] = 128;
    });
    reset_events();
    SB(CHOSEN_SLOT, 0);
    uint32_t blank_before = fe.blanks;
    uint64_t cycles = psx_cycles;
    ::testing::internal::CaptureStderr();
    sandbox_call(RECHECK);
    std::string log = ::testing::internal::GetCapturedStderr();
    // Running out of listings posts the same event as a card that answered. The line in the log is
    // what tells the two apart.
    EXPECT_EQ(posted(), std::vector<uint32_t>{36});
    EXPECT_EQ(listings, 180) << "three seconds of listings, one a blank";
    EXPECT_EQ(fe.blanks - blank_before, 180u);
    // Cycles are checked as well as the count, to show that emulated time really passed. 179
    // periods are asked for and not 180, since the first blank may fall part way into its period.
    EXPECT_GE(psx_cycles - cycles, 179ull * 564480) << "the blanks fell";
    EXPECT_NE(log.find("frontend: card slot 0 still busy after 180 listings"), std::string::npos) << log;
}

TEST_F(FrontEndLoadSave, FreshDataWithoutACardInstallsTheDefaultsAndTheirVolumes) {
    SW(SAVE_BLOCK_POINTER, 0);
    SW(PROFILE_POINTERS, 0);
    SW(PROFILE_POINTERS + 4, 0);
    // The record is kept for comparison: without a card, the fresh data must go into the live
    // block and leave the card layer's copy as it was, unlike the format, which fills both.
    std::vector<uint8_t> card = guest_read(CARD_RECORDS, 2180);
    sandbox_call(FRESH_SAVE);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(LW(SAVE_BLOCK_POINTER), SAVE_BLOCK);
    EXPECT_EQ(LW(PROFILE_POINTERS), PROFILE_1);
    EXPECT_EQ(LW(PROFILE_POINTERS + 4), PROFILE_2);
    EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_MUSIC), 255u);
    EXPECT_EQ(guest_read_string(PROFILE_2 + PROFILE_NAME_AT, 12), "PLAYER 2");
    // The block stores volumes up to 255 and the sound side gets half, so 255 / 2 truncates to
    // 127.
    EXPECT_EQ(LW(MUSIC_VOLUME_WORD), 127u);
    EXPECT_EQ(LW(EFFECT_VOLUME_WORD), 127u);
    EXPECT_EQ(LW(ANNOUNCER_VOLUME_WORD) & 0xFFFF, 127u) << "the second volume, 255 halved";
    EXPECT_EQ(guest_read(CARD_RECORDS, 2180), card) << "no card record touched";
    EXPECT_EQ(fe.frame_ends, 0);
}

TEST_F(FrontEndLoadSave, TheScreenStepsLayOutTakeTheirInputDrawAndAnswer) {
    using namespace input_test;
    // The enter step puts the highlight on row 4, so the byte starts at another value to make that
    // write visible.
    SB(ROW_HIGHLIGHT, 0);
    sandbox_call(SCREEN_ENTER);
    EXPECT_EQ((int8_t)LBU(ROW_HIGHLIGHT), 4);
    sandbox_call(SCREEN_UPDATE);

    // A message without a choice: confirm and start only, player 2 when player 1 is quiet.
    EXPECT_EQ(press(CROSS, 0, MESSAGE_INPUT), std::vector<uint32_t>{26});
    EXPECT_EQ(press(START, 0, MESSAGE_INPUT), std::vector<uint32_t>{1});
    // All five buttons go down in one frame, so one call shows that the mask lets none of them
    // through.
    EXPECT_TRUE(press(UP | DOWN | LEFT | RIGHT | TRIANGLE, 0, MESSAGE_INPUT).empty());
    EXPECT_EQ(press(0, CROSS, MESSAGE_INPUT), std::vector<uint32_t>{29});
    EXPECT_EQ(press(0, START, MESSAGE_INPUT), std::vector<uint32_t>{2});

    // A two-way choice: only the move toward the other row.
    struct move {
        int8_t row;
        uint16_t p1, p2;
        std::vector<uint32_t> events;
    } moves[] = {
        {4, UP, 0, {}}, {4, DOWN, 0, {25}}, {5, UP, 0, {24}}, {5, DOWN, 0, {}}, {4, 0, DOWN, {28}},
        {5, 0, UP, {27}}, {4, CROSS, 0, {26}}, {5, START, 0, {1}}, {-3, UP, 0, {24}},
    };
    // Row 4 is the upper row and answers to down, row 5 is the lower and answers to up, and a move
    // off the edge posts nothing. The row is a signed byte: -3 is stored as 253 and still takes up
    // as event 24, just as row 5 does.
    for (const move& m : moves) {
        SB(ROW_HIGHLIGHT, (uint8_t)m.row);
        EXPECT_EQ(press(m.p1, m.p2, CHOICE_INPUT), m.events) << (int)m.row << " " << m.p1 << " " << m.p2;
    }

    // The draw: the highlighted row pulses, no option highlighted, texts shown.
    for (int8_t row : {4, 5}) {
        SB(ROW_HIGHLIGHT, (uint8_t)row);
        fe.draws.clear();
        // The frame count runs on from the earlier steps, so each draw is measured against the
        // value just before it and must add exactly one.
        int frames = fe.frame_ends;
        sandbox_call(SCREEN_DRAW);
        ASSERT_EQ(fe.draws.size(), 1u);
        EXPECT_EQ((int32_t)fe.draws[0].item, row);
        // All bits set is -1 as a signed number, which no option index can equal, so no option is
        // picked out.
        EXPECT_EQ(fe.draws[0].option, 0xFFFFFFFFu);
        EXPECT_EQ(fe.draws[0].hidden, 0u);
        EXPECT_EQ(fe.frame_ends, frames + 1);
    }

    // The row setters and the answers.
    sandbox_call(ROW_LOWER);
    // The answer to a choice follows the highlighted row: the lower row 5 posts 30 and the upper
    // row 4 posts 31. The setter therefore has to run before the choice is taken.
    EXPECT_EQ(LBU(ROW_HIGHLIGHT), 5u);
    reset_events();
    sandbox_call(CHOICE_TAKEN);
    EXPECT_EQ(posted(), std::vector<uint32_t>{30});
    sandbox_call(ROW_UPPER);
    EXPECT_EQ(LBU(ROW_HIGHLIGHT), 4u);
    reset_events();
    sandbox_call(CHOICE_TAKEN);
    EXPECT_EQ(posted(), std::vector<uint32_t>{31});
    reset_events();
    sandbox_call(FINISH);
    EXPECT_EQ(posted(), std::vector<uint32_t>{10});
}

} // namespace
