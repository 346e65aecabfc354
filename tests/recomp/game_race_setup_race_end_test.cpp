// The race states and the records: the best-five insertion into the three tables as a table
// of rows before and after (the empty slot first, ties behind, the worst falling out, rows
// out of range ignored), the race ticks and the demo's interruption over a double of the race
// update and a scripted pad, and the race leave on a planted result block through a double of
// the race end: the result's event, the option words cleared, the score and time records and
// the new unlock words with both profiles ORed.
#include <gtest/gtest.h>

#include "tests/recomp/game_race_setup_support.h"

using namespace race_setup_test;

namespace {

constexpr uint32_t P1 = frontend_test::PROFILE_1, P2 = frontend_test::PROFILE_2;
constexpr uint32_t SAVE = frontend_test::SAVE_BLOCK, SYSTEM = frontend_test::SYSTEM_TABLE;
// A row is five slots of 16 bytes, hence 80. A slot holds a name in its first 12 bytes and the
// value as a word at +12.
constexpr uint32_t ROW = 80, SLOT = 16;
const std::string EMPTY = "---"; // text line 84 as the front end's tests plant it

struct slot {
    std::string name;
    uint32_t value;
    // The row comparisons below go through this: two slots match when both the name and the value
    // do.
    bool operator==(const slot& o) const { return name == o.name && value == o.value; }
};
// Lets a failed row comparison print readable entries such as {ALICE 200} in place of raw object
// bytes.
std::ostream& operator<<(std::ostream& os, const slot& s) { return os << "{" << s.name << " " << s.value << "}"; }
using row_t = std::vector<slot>;

// Row 7 of a table, for example, starts 7 * 80 = 560 bytes behind the table's own offset in the
// save block.
uint32_t row_at(uint32_t table, uint32_t row) { return SAVE + table + ROW * row; }
void plant_row(uint32_t table, uint32_t row, const row_t& slots) {
    for (uint32_t i = 0; i < 5; i++) {
        uint32_t at = row_at(table, row) + SLOT * i;
        // The name field is filled with 0xEE first, so whatever the name does not cover stays
        // visibly non-zero. A reader that relied on zero padding behind a short name would pick up
        // these bytes.
        for (uint32_t k = 0; k < 12; k++) SB(at + k, 0xEE);
        // A short list is padded to five slots with the empty name and value 0, so a test writes
        // down just the entries it cares about and {} plants a wholly empty row.
        const slot& s = i < slots.size() ? slots[i] : slot{EMPTY, 0};
        guest_write_string(at, s.name);
        SW(at + 12, s.value);
    }
}
row_t read_row(uint32_t table, uint32_t row) {
    row_t r;
    for (uint32_t i = 0; i < 5; i++) {
        uint32_t at = row_at(table, row) + SLOT * i;
        r.push_back({guest_read_string(at), LW(at + 12)});
    }
    return r;
}
// What read_row returns for a row planted with {}; tests start from it and fill in the slots they
// expect to change.
row_t empties(void) { return row_t(5, slot{EMPTY, 0}); }

// The fixture puts doubles where the race code looks up its services. A test shapes the result
// block in host memory with racer and unlock_word. It reaches the guest in one of two ways: a
// leave routine runs the race end double, which copies it to RESULT, or the test writes it there
// and calls RESULT_MERGE itself. The doubles append to calls, so the order of services and posted
// events can be checked, and the tables and profile words are then read back from guest memory.
class RaceEnd : public RaceSetupTest {
protected:
    // The answers the update and end doubles hand back in R[2]. By default the race goes on and
    // the race end reports a non-zero answer.
    uint32_t update_answer = 0, end_answer = 1;
    std::vector<uint8_t> result; // what the race end writes into the block
    // Pairs of pad number and the whole word answered for it. Keeping the full word lets a test
    // return 0x100, which is non-zero although its low byte is 0.
    std::vector<std::pair<uint32_t, uint32_t>> held; // pads holding button 27
    void SetUp() override {
        RaceSetupTest::SetUp();
        // The code under test finds these two routines through the system table, so the table
        // words must point at the doubles' addresses before a tick or a leave runs.
        SW(SYSTEM + 24, RACE_UPDATE);
        SW(SYSTEM + 12, RACE_END);
        sandbox_fake(RACE_UPDATE, [this](const sandbox_args&) {
            calls.push_back("update");
            R[2] = update_answer;
        });
        sandbox_fake(RACE_END, [this](const sandbox_args& a) {
            // The leave has to pass the block's own address, since the merge reads its figures
            // from there afterwards.
            EXPECT_EQ(a.a[0], RESULT);
            calls.push_back("end");
            guest_write(RESULT, result.data(), (uint32_t)result.size());
            R[2] = end_answer;
        });
        // The routine installed now is fetched before the double replaces it. Read afterwards, the
        // slot would yield the double itself, and the call to stop() inside it would recurse
        // without end.
        void (*stop)(void) = *psx_slot(frontend_test::MUSIC_STOP);
        sandbox_fake(frontend_test::MUSIC_STOP, [this, stop](const sandbox_args&) {
            calls.push_back("music stop");
            stop();
        });
        // The pad query is reached through the input table, so its address is read from there and
        // the double is put on whichever routine the table names.
        uint32_t input = LW(frontend_test::INPUT_TABLE + 48);
        sandbox_fake(input, [this](const sandbox_args& a) {
            EXPECT_EQ(a.a[1], 27u);
            calls.push_back("held " + std::to_string(a.a[0]));
            // A pad without an entry in held answers 0, so an empty list means that nobody presses
            // anything.
            R[2] = 0;
            for (auto& h : held)
                if (h.first == a.a[0]) R[2] = h.second;
        });
        // 292 bytes are a 28-byte head and six racer records of 44 bytes: 28 + 6 * 44 = 292. All
        // zero means result 0, no unlocks and no figures.
        result.assign(292, 0);
        // The race as the players raced it: track 1 variant 2 (choice 4), three laps.
        SB(RECORD + 22, 1);
        // Track 1 with variant 2 selects row 4, and track 5 with variant 1 in a later test selects
        // row 15. Both fit 3 * track + variant - 1.
        SB(RECORD + 23, 2);
        // The lap count a racer must reach for the time to be recorded; the tests use 3 for a full
        // race and 2 for a short one.
        SB(RECORD + 25, 3);
        // Bit 0x002 lets scores into table A. Tests that expect a score entry depend on this
        // default.
        SW(RECORD, 0x002);
        // Tables A and B have rows 0 to 11 and table C rows 0 to 2, so 12 and 3 are the first row
        // numbers out of range.
        for (uint32_t r = 0; r < 12; r++) {
            plant_row(TABLE_A, r, {});
            plant_row(TABLE_B, r, {});
        }
        for (uint32_t r = 0; r < 3; r++) plant_row(TABLE_C, r, {});
        // Both option words start non-zero, so a leave that clears them can be told from one that
        // does not touch them.
        SW(P1 + 60, 0x180);
        SW(P2 + 60, 0x80);
    }
    // Fills one racer's record: time at +32, laps at +36, score at +40. Racer 1 starts at 28 + 44
    // = 72, so its time lies at 104. The words are written lowest byte first, as the guest reads
    // them. The index must stay within 0 to 5 or the writes run past the vector.
    void racer(uint32_t i, uint32_t time, uint32_t laps, uint32_t score) {
        uint32_t at = 28 + 44 * i;
        for (int k = 0; k < 4; k++) result[at + 32 + k] = (uint8_t)(time >> (8 * k));
        result[at + 36] = (uint8_t)laps;
        for (int k = 0; k < 4; k++) result[at + 40 + k] = (uint8_t)(score >> (8 * k));
    }
    // Writes one unlock word lowest byte first. The six words lie at offsets 4 to 24 in the head,
    // before the first racer at 28.
    void unlock_word(uint32_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) result[at + k] = (uint8_t)(v >> (8 * k));
    }
    // A snapshot of 2180 bytes from the start of the save block, taken before and after a call to
    // show which bytes it changed.
    std::vector<uint8_t> save_bytes(void) { return guest_read(SAVE, 2180); }
};

// ---------------------------------------------------------------------------
// The tables

TEST_F(RaceEnd, InsertionKeepsTheBestFiveInOrder) {
    // Each entry plants a row, inserts "NEW" with the value and compares all five slots. Tables A
    // and C rank higher values first and table B lower ones, while an empty slot is taken at once
    // in either order. That is why a time of 5000 can enter a row whose empty slots hold 0.
    struct row {
        const char* what;
        uint32_t routine, table;
        row_t before;
        uint32_t value;
        row_t after;
    } rows[] = {
        {"an empty row takes it first", TABLE_A_INSERT, TABLE_A, {}, 7, {{"NEW", 7}, {EMPTY, 0}, {EMPTY, 0}, {EMPTY, 0}, {EMPTY, 0}}},
        {"a better score opens its slot", TABLE_A_INSERT, TABLE_A, {{"Z", 50}, {"Y", 30}}, 40,
         {{"Z", 50}, {"NEW", 40}, {"Y", 30}, {EMPTY, 0}, {EMPTY, 0}}},
        {"a tie goes behind", TABLE_A_INSERT, TABLE_A, {{"Z", 50}, {"Y", 50}}, 50,
         {{"Z", 50}, {"Y", 50}, {"NEW", 50}, {EMPTY, 0}, {EMPTY, 0}}},
        {"the fifth falls out", TABLE_A_INSERT, TABLE_A, {{"A", 90}, {"B", 80}, {"C", 70}, {"D", 60}, {"E", 50}}, 75,
         {{"A", 90}, {"B", 80}, {"NEW", 75}, {"C", 70}, {"D", 60}}},
        {"a zero score never enters a full row", TABLE_A_INSERT, TABLE_A,
         {{"A", 90}, {"B", 80}, {"C", 70}, {"D", 60}, {"E", 1}}, 0,
         {{"A", 90}, {"B", 80}, {"C", 70}, {"D", 60}, {"E", 1}}},
        {"an empty slot in the middle is taken whatever behind it", TABLE_A_INSERT, TABLE_A,
         {{"A", 90}, {EMPTY, 0}, {"C", 70}}, 5, {{"A", 90}, {"NEW", 5}, {"C", 70}, {EMPTY, 0}, {EMPTY, 0}}},
        {"scores compare unsigned", TABLE_A_INSERT, TABLE_A, {{"A", 5}}, 0x80000000u,
         {{"NEW", 0x80000000u}, {"A", 5}, {EMPTY, 0}, {EMPTY, 0}, {EMPTY, 0}}},
        {"a time of 0 beats every time", TABLE_B_INSERT, TABLE_B, {{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}, {"E", 50}},
         0, {{"NEW", 0}, {"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}}},
        {"a time equal goes behind", TABLE_B_INSERT, TABLE_B, {{"A", 10}, {"B", 20}}, 20,
         {{"A", 10}, {"B", 20}, {"NEW", 20}, {EMPTY, 0}, {EMPTY, 0}}},
        {"a slower time in a full row stays out", TABLE_B_INSERT, TABLE_B,
         {{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}, {"E", 50}}, 51,
         {{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}, {"E", 50}}},
        {"cup points higher first", TABLE_C_INSERT, TABLE_C, {{"A", 30}, {"B", 10}}, 20,
         {{"A", 30}, {"NEW", 20}, {"B", 10}, {EMPTY, 0}, {EMPTY, 0}}},
    };
    const uint32_t NAME = 0x80050000u;
    guest_write_string(NAME, "NEW");
    for (const row& r : rows) {
        // Table C has three rows, so it is tested on its last one; the longer tables use row 7,
        // which has neighbours on both sides that a stray write would hit.
        const uint32_t at_row = r.table == TABLE_C ? 2 : 7;
        plant_row(r.table, at_row, r.before);
        // Taken after planting, so the differences found later come from the insertion alone.
        std::vector<uint8_t> before = save_bytes();
        // The table C routine takes the row before the value, the other two the value before the
        // row. Adding 0x100 to the row shows that the low byte alone selects it: 0x107 must still
        // reach row 7.
        if (r.routine == TABLE_C_INSERT) call(r.routine, NAME, 0x100 + at_row, r.value);
        else call(r.routine, NAME, r.value, 0x100 + at_row);
        EXPECT_EQ(read_row(r.table, at_row), r.after) << r.what;
        // Nothing outside the row changes.
        std::vector<uint8_t> after = save_bytes();
        uint32_t first = r.table + ROW * at_row;
        for (uint32_t i = 0; i < after.size(); i++)
            if (i < first || i >= first + ROW) { ASSERT_EQ(after[i], before[i]) << r.what << " at +" << i; }
    }
}

// 12 and 3 are one past the last row of their tables, and 200 is far outside. The save block must
// come back byte for byte the same, with the table and row named in the log.
TEST_F(RaceEnd, RowsOutsideTheTablesAreIgnoredWithALogLine) {
    const uint32_t NAME = 0x80050000u;
    guest_write_string(NAME, "NEW");
    struct row {
        uint32_t routine, row;
        char table;
    } rows[] = {{TABLE_A_INSERT, 12, 'A'}, {TABLE_B_INSERT, 200, 'B'}, {TABLE_C_INSERT, 3, 'C'}};
    for (const row& r : rows) {
        std::vector<uint8_t> before = save_bytes();
        if (r.routine == TABLE_C_INSERT) logged_call(r.routine, NAME, r.row, 10);
        else logged_call(r.routine, NAME, 10, r.row);
        EXPECT_EQ(save_bytes(), before) << r.table;
        EXPECT_NE(log.find(std::string("record table ") + r.table + " has no row " + std::to_string(r.row)),
                  std::string::npos)
            << log;
    }
}

TEST_F(RaceEnd, ARecordHoldersNameIsCutToElevenCharacters) {
    const uint32_t NAME = 0x80050000u;
    // Twenty letters from 'a' to 't'. The 12-byte field has room for eleven of them and the
    // terminator, so the name must end at 'k' and leave the value at +12 intact.
    for (uint32_t i = 0; i < 20; i++) SB(NAME + i, 'a' + i);
    plant_row(TABLE_A, 0, {{"Z", 1}});
    logged_call(TABLE_A_INSERT, NAME, 9, 0);
    EXPECT_EQ(read_row(TABLE_A, 0),
              (row_t{{"abcdefghijk", 9}, {"Z", 1}, {EMPTY, 0}, {EMPTY, 0}, {EMPTY, 0}}));
    EXPECT_NE(log.find("name is cut to 11 characters"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Ticks and the demo

TEST_F(RaceEnd, EveryRaceTickAsksToLeaveWhenTheRaceIsOver) {
    // An answer of 0x100 has a zero low byte and must count as a race still running, whereas 0x01
    // and 0x7F both end it and post event 10.
    for (uint32_t tick : RACE_TICKS) {
        for (uint32_t answer : {0x00u, 0x100u, 0x01u, 0x7Fu}) {
            calls.clear();
            update_answer = answer;
            call(tick);
            std::vector<std::string> want = {"update"};
            if ((answer & 0xFF) != 0) want.push_back("post 10");
            EXPECT_EQ(calls, want) << std::hex << tick << " answer " << answer;
        }
    }
}

TEST_F(RaceEnd, TheDemoIsInterruptedByEitherPad) {
    // Pad 0 is asked first, and when it holds the button pad 1 is not asked at all. Event 135 is
    // therefore posted once at the most.
    struct row {
        std::vector<std::pair<uint32_t, uint32_t>> held;
        std::vector<std::string> calls;
    } rows[] = {
        {{}, {"held 0", "held 1"}},
        {{{0, 1}}, {"held 0", "post 135"}},
        {{{1, 1}}, {"held 0", "held 1", "post 135"}},
        {{{0, 0x100}}, {"held 0", "held 1"}}, // the low byte counts
    };
    for (const row& r : rows) {
        held = r.held;
        calls.clear();
        call(DEMO_INTERRUPT);
        EXPECT_EQ(calls, r.calls);
    }
}

TEST_F(RaceEnd, TheDemoLeavesWithoutResultsOrRecords) {
    // The block carries a finished race, unlocks and a score, all of which a race leave would
    // merge. An unchanged save block and car word thus show that the demo skips the merge.
    result[0] = 1;
    unlock_word(4, 0xFF);
    racer(0, 100, 3, 500);
    for (uint32_t answer : {1u, 0u}) {
        calls.clear();
        end_answer = answer;
        std::vector<uint8_t> save = save_bytes();
        uint32_t cars = LW(P1 + 20);
        call(DEMO_LEAVE);
        // The demo stops the music before the race end, the reverse of the race leave. Here the
        // race end's own answer decides, and 0 posts event 134.
        std::vector<std::string> want = {"music stop", "end"};
        if (answer == 0) want.push_back("post 134");
        EXPECT_EQ(calls, want);
        EXPECT_EQ(save_bytes(), save);
        EXPECT_EQ(LW(P1 + 20), cars);
        EXPECT_EQ(LW(P1 + 60), 0x180u) << "the option words stay";
    }
}

// ---------------------------------------------------------------------------
// Race leave

TEST_F(RaceEnd, EveryLeavePostsItsResultsEventThenMerges) {
    struct row {
        // Results 1 to 3 post 135 + result, so 2 gives 137. Result 0 and values beyond 3, such as
        // 4 and 255, fall back to 134.
        uint32_t result, event;
    } rows[] = {{0, 134}, {1, 136}, {2, 137}, {3, 138}, {4, 134}, {255, 134}};
    for (uint32_t leave : RACE_LEAVES) {
        for (const row& r : rows) {
            calls.clear();
            result[0] = (uint8_t)r.result;
            // Planted again on each pass because the leave before has cleared both words;
            // otherwise the zero checks would pass without the leave doing anything.
            SW(P1 + 60, 0x180);
            SW(P2 + 60, 0x80);
            end_answer = 0; // ignored: the result byte decides
            call(leave);
            EXPECT_EQ(calls, (std::vector<std::string>{"end", "post " + std::to_string(r.event), "music stop"}))
                << std::hex << leave << " result " << r.result;
            EXPECT_EQ(LW(P1 + 60), 0u);
            EXPECT_EQ(LW(P2 + 60), 0u);
        }
    }
}

TEST_F(RaceEnd, AFinishedRaceKeepsScoresAndTheTimesOfFullRaces) {
    // With two players both records are merged, each under its own profile's name.
    SB(PLAYER_COUNT, 2);
    plant_row(TABLE_A, 4, {{"OLD", 300}});
    plant_row(TABLE_B, 4, {{"OLD", 5000}});
    result[0] = 1;
    racer(0, 6000, 3, 200); // player 1 finished: a time behind the old one
    racer(1, 4000, 2, 400); // player 2 one lap short: a score but no time
    call(RACE_LEAVES[0]);
    // 400 goes above the old 300 and 200 below it. In the times 6000 is slower than 5000 and goes
    // second, while the 4000 that would have led is left out after two laps of three.
    EXPECT_EQ(read_row(TABLE_A, 4), (row_t{{"BOB", 400}, {"OLD", 300}, {"ALICE", 200}, {EMPTY, 0}, {EMPTY, 0}}));
    EXPECT_EQ(read_row(TABLE_B, 4), (row_t{{"OLD", 5000}, {"ALICE", 6000}, {EMPTY, 0}, {EMPTY, 0}, {EMPTY, 0}}));
}

TEST_F(RaceEnd, ScoresNeedTheScoreFlagAndOnePlayerEntersAlone) {
    struct row {
        const char* what;
        // The flags differ in bit 0x002, the score flag: 0x004 lacks it and 0x006 has it. Outcome
        // 1 is a finished race; 2 and 3 record nothing even with the flag set.
        uint32_t outcome, flags;
        bool score, time;
    } rows[] = {
        {"finished without the flag: times only", 1, 0x004, false, true},
        {"finished with it: both", 1, 0x006, true, true},
        {"left from the pause menu: neither", 2, 0x006, false, false},
        {"quit: neither", 3, 0x006, false, false},
    };
    for (const row& r : rows) {
        plant_row(TABLE_A, 4, {});
        plant_row(TABLE_B, 4, {});
        result[0] = (uint8_t)r.outcome;
        SW(RECORD, r.flags);
        racer(0, 6000, 3, 200);
        racer(1, 5000, 3, 900); // player 2's figures in a one-player race count for nothing
        // The merge is called directly here, without a leave and its race end double, so the block
        // has to be put into guest memory first.
        guest_write(RESULT, result.data(), 292);
        call(RESULT_MERGE, RESULT);
        call(RESULT_MERGE, RESULT); // the same again goes behind
        row_t a = empties(), b = empties();
        if (r.score) a[0] = {"ALICE", 200}, a[1] = {"ALICE", 200};
        if (r.time) b[0] = {"ALICE", 6000}, b[1] = {"ALICE", 6000};
        EXPECT_EQ(read_row(TABLE_A, 4), a) << r.what;
        EXPECT_EQ(read_row(TABLE_B, 4), b) << r.what;
    }
}

TEST_F(RaceEnd, AnOutOfRangeTrackChangesNoTable) {
    // An online roster's or a custom track's set-up: track 5, variant 1 makes row 15.
    SB(RECORD + 22, 5);
    SB(RECORD + 23, 1);
    // The race must count as finished with full laps, and the default flags must allow scores.
    // Otherwise the merge would not try either table and neither log line would appear.
    result[0] = 1;
    racer(0, 6000, 3, 200);
    guest_write(RESULT, result.data(), 292);
    std::vector<uint8_t> save = save_bytes();
    logged_call(RESULT_MERGE, RESULT);
    EXPECT_EQ(save_bytes(), save);
    EXPECT_NE(log.find("record table A has no row 15"), std::string::npos) << log;
    EXPECT_NE(log.find("record table B has no row 15"), std::string::npos) << log;
}

TEST_F(RaceEnd, TheMergeNotesNewUnlocksAndBothProfilesTakeTheResultsWords) {
    // The profiles already own part of what the block brings. A new word is the block's word
    // without the bits owned before: 0xFF against 0x0F leaves 0xF0, and 0x30 against 0x10 leaves
    // 0x20.
    SW(P1 + 20, 0x0000000Fu);
    SW(P1 + 24, 0x1u);
    SW(P1 + 28, 0x3u);
    SW(P2 + 20, 0x0u);
    SW(P2 + 24, 0x0u);
    SW(P2 + 28, 0x10u);
    // Result 2 keeps scores and times out of the tables, yet the unlock words are merged all the
    // same.
    result[0] = 2;
    unlock_word(4, 0x000000FFu);  // player 1 cars 0..31
    unlock_word(8, 0x00000003u);  // player 1 cars 32..40
    unlock_word(12, 0x00000100u); // player 2 cars 0..31
    unlock_word(16, 0x0u);
    unlock_word(20, 0x00000006u); // player 1 track choices
    unlock_word(24, 0x00000030u); // player 2 track choices
    guest_write(RESULT, result.data(), 292);
    call(RESULT_MERGE, RESULT);
    // The order differs from the block's: low car words of players 1 and 2, then their high car
    // words, then their track words. Player 2's 0x100 therefore stands second here but third in
    // the block.
    const uint32_t new_words[6] = {0xF0u, 0x100u, 0x2u, 0x0u, 0x4u, 0x20u};
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(LW(NEW_UNLOCKS + 4 * k), new_words[k]) << "word " << k;
    EXPECT_EQ(LW(P1 + 20), 0xFFu);
    EXPECT_EQ(LW(P1 + 24), 0x3u);
    EXPECT_EQ(LW(P1 + 28), 0x7u);
    EXPECT_EQ(LW(P2 + 20), 0x100u) << "player 2 takes its words in a one-player race";
    EXPECT_EQ(LW(P2 + 24), 0x0u);
    EXPECT_EQ(LW(P2 + 28), 0x30u);
    // A second merge of the same block finds nothing new and takes nothing away.
    call(RESULT_MERGE, RESULT);
    // The new words are overwritten by each merge, not accumulated. The profiles now own all the
    // bits, so the difference is 0 while the owned words stay as they were.
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(LW(NEW_UNLOCKS + 4 * k), 0u) << "word " << k;
    EXPECT_EQ(LW(P1 + 20), 0xFFu);
}

} // namespace
