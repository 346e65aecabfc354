// The HUD's set-up and teardown over a table of set-up records with the world's real font
// load and release, and the digit-font conversion over every character with a permuted case
// table, its foreign cases and each of its fifteen case entries resumed in the head's state.
#include <gtest/gtest.h>

#include "tests/recomp/game_hud_support.h"
#include "tests/recomp/game_world_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/param_print.h"
#include "tests/support/recorders.h"

using namespace hud_test;

namespace {

// HEAP and the 64 KiB after it form the range that HudInit::SetUp hands to the package as next and
// heap_end.
constexpr uint32_t UPLOAD = 0x80012A10u, HEAP = 0x80170000u;

// One row gives the record to plant and the state expected after it. kinds has one entry per
// racer, 1 for a human, and its size is also the racer count. When laps_written is false, the lap
// total must keep the value the test put there beforehand.
struct init_case {
    const char* what;
    std::vector<uint32_t> kinds;
    uint32_t flags;
    uint32_t players, elements;
    bool laps_written;
    uint32_t score_race, timed;
    const char* gauge_font;
};
SK_PRINT_CASE(init_case, what)

const init_case INIT_CASES[] = {
    {"one human in a lap race", {1, 0, 0, 0}, 0, 1, 0x0D7F, true, 0, 0, "GAUGE1"},
    {"two humans, two racers", {1, 1}, 0, 2, 0x0DFF, true, 0, 0, "GAUGE2"},
    {"two humans of four racers get one HUD", {1, 1, 0, 0}, 0, 1, 0x0D7F, true, 0, 0, "GAUGE1"},
    {"two racers, the second a computer car", {1, 0}, 0, 1, 0x0D7F, true, 0, 0, "GAUGE1"},
    {"score race", {1, 0, 0}, 2, 1, 0x0F31, false, 1, 0, "GAUGE1"},
    {"timed race", {1, 0, 0}, 4, 1, 0x0D7F, true, 0, 1, "GAUGE1"},
    {"no lap counter", {1, 0, 0}, 8, 1, 0x0D73, false, 0, 0, "GAUGE1"},
    {"score race of two humans", {1, 1}, 2, 2, 0x0FB1, false, 1, 0, "GAUGE2"},
    {"no human: a demonstration race", {0, 0, 0}, 0, 0, 0x006E, true, 0, 0, "GAUGE2"},
};

// Builds the record from zeroed memory: flags at 0, racer count at 24, lap total 5 at 25, time
// allowance 90000 at 32, then six 13-byte entries from 36. The last entry ends at 36 + 13 * 6 =
// 114, inside the 128 bytes cleared.
void plant_setup(const init_case& c) {
    for (uint32_t i = 0; i < 128; i++) SB(SETUP + i, 0);
    SW(SETUP, c.flags);
    SB(SETUP + 24, (uint32_t)c.kinds.size());
    SB(SETUP + 25, 5);
    SW(SETUP + 32, 90000);
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t e = SETUP + 36 + 13 * i;
        // Entries past the racer count keep kind 0 from the clear. For racer 1 the entry starts at
        // SETUP + 49, so its kind lands at SETUP + 58 and its car id at SETUP + 59.
        if (i < c.kinds.size()) SB(e + 9, c.kinds[i]);
        SB(e + 10, 20 + i); // car ids, also past the racers
    }
}

class HudInit : public HudTest, public ::testing::WithParamInterface<init_case> {
protected:
    // Runs the init against in-memory font files, so the load results come from the world's loader
    // and not from a double.
    world_test::package pkg;
    void SetUp() override {
        HudTest::SetUp();
        // The world's font loader reads its files from a package; the C library's formatter
        // stays the real one.
        void (*format)(void) = *psx_slot(SPRINTF);
        pkg.next = HEAP;
        pkg.heap_end = HEAP + 0x10000;
        world_test::install_package(pkg);
        // The function read from the slot before install_package goes back after it, so the font
        // names are built by the same formatter whatever the install puts in that slot.
        functable_override(SPRINTF, format);
        sandbox_fake(UPLOAD);
        // HUDTEXT becomes HUDTEXT.FNT, which must match the keys given to pkg.files below.
        guest_data_plant_string("font_name_format", "%s.FNT");
        guest_data_plant_values("race_font_positions", std::vector<uint32_t>(16, 0));
        std::vector<uint8_t> font(64, 0);
        world_test::put32(font, 0, 2);
        world_test::put32(font, 4, 20);
        world_test::put32(font, 12, 44);
        // All four names share the same bytes, so only the logged names tell GAUGE1 from GAUGE2.
        for (const char* name : {"HUDTEXT", "HUDPANEL", "GAUGE1", "GAUGE2"}) pkg.files[std::string(name) + ".FNT"] = font;
        // HudTest::SetUp has already planted fonts in these slots. Zeroing them lets a non-zero
        // word after the init prove that a load filled it.
        for (uint32_t s = 0; s < 3; s++) SW(FONT_SLOTS + 4 * s, 0);
    }
};

// Each output first gets a value the init must replace or, in some rows, must leave, so a missing
// write and an unwanted one both show.
TEST_P(HudInit, SetsPlayersElementsOptionsTablesAndLoadsTheFonts) {
    const init_case& c = GetParam();
    plant_setup(c);
    // 0xEE survives in the rows with laps_written false, and 0x12345678 survives in the rows that
    // are not timed.
    SB(LAP_TOTAL, 0xEE);
    SW(ALLOWANCE, 0x12345678u);
    // Marks the bytes just past the six result slots, to catch a reset loop that runs too far.
    guest_write(RESULT_SLOTS + 6, "\x77\x77", 2);
    for (uint32_t i = 0; i < 480; i++) SB(MESSAGES + i, 0xAB);
    for (uint32_t i = 0; i < 24; i++) SB(CHARGES + i, 0xCD);
    for (uint32_t p = 0; p < 2; p++) {
        SB(STATE + p, 1);
        SB(TOGGLE_STATE + p, 1);
    }
    ASSERT_EQ(call(HUD_INIT, SETUP), 1u);

    EXPECT_EQ(LBU(PLAYER_COUNT), c.players);
    EXPECT_EQ(LBU(RACER_COUNT), c.kinds.size());
    // Both players' entries are checked in every row, so the init must fill the second set even
    // for one HUD or none.
    for (uint32_t p = 0; p < 2; p++) {
        EXPECT_EQ(LHU(FLAGS + 2 * p), c.elements) << p;
        EXPECT_EQ(LHU(ALT_FLAGS + 2 * p), c.elements) << p;
        EXPECT_EQ(LBU(STATE + p), 0u);
        EXPECT_EQ(LBU(TOGGLE_STATE + p), 0u);
        // A charge record is 12 bytes, so the 24 planted with 0xCD cover both players. Byte 6
        // starts at 0xFF and the other eleven at 0.
        for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(LBU(charge(p) + i), i == 6 ? 0xFFu : 0u) << p << " +" << i;
    }
    EXPECT_EQ(LBU(LAP_TOTAL), c.laps_written ? 5u : 0xEEu);
    EXPECT_EQ(LBU(SCORE_RACE), c.score_race);
    EXPECT_EQ(LBU(TIMED_RACE), c.timed);
    EXPECT_EQ(LW(ALLOWANCE), c.timed ? 90000u : 0x12345678u);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(LBU(RESULT_SLOTS + i), 0xFFu);
        EXPECT_EQ(LBU(RACER_CARS + i), 20 + i) << "six car ids whatever the racer count";
    }
    EXPECT_EQ(LBU(RESULT_SLOTS + 6), 0x77u) << "the init resets six result slots";
    EXPECT_EQ(LBU(RESULTS_MODE), 0xFFu);
    for (uint32_t i = 0; i < 480; i++) ASSERT_EQ(LBU(MESSAGES + i), 0u) << i;
    // Compares the whole list, so order, slot numbers and the number of loads all count. The gauge
    // font is GAUGE1 for one HUD and GAUGE2 for two or for none.
    EXPECT_EQ(calls("font load"), (std::vector<std::string>{"font load 0 HUDTEXT", "font load 1 HUDPANEL",
                                                             std::string("font load 2 ") + c.gauge_font}));
    for (uint32_t s = 0; s < 3; s++) EXPECT_NE(LW(FONT_SLOTS + 4 * s), 0u) << "slot " << s << " loaded for real";
}

INSTANTIATE_TEST_SUITE_P(Records, HudInit, ::testing::ValuesIn(INIT_CASES));

// Uses the fonts planted by HudTest::SetUp, without a package behind the loader.
class HudSetup : public HudTest {};

TEST_F(HudSetup, AFontThatFailsEndsTheInitBeforeTheMessagesAreCleared) {
    plant_setup(INIT_CASES[0]);
    for (uint32_t i = 0; i < 480; i++) SB(MESSAGES + i, 0xAB);
    // Replaces the recorder set by HudTest::install, so the log lines here carry the slot without
    // the font name.
    sandbox_fake(FONT_LOAD, [this](const sandbox_args& a) {
        log.push_back("font load " + std::to_string(a.a[0]));
        // Slot 1 answers 0x100, which is non-zero as a word but 0 in its low byte. The init must
        // take that as a failure and never ask for slot 2.
        R[2] = a.a[0] == 1 ? 0x100 : 1; // only the low byte counts
    });
    EXPECT_EQ(call(HUD_INIT, SETUP), 0u);
    EXPECT_EQ(calls("font load"), (std::vector<std::string>{"font load 0", "font load 1"}));
    // A byte inside the message area still holds its fill, which shows that the clearing comes
    // after the font loads.
    EXPECT_EQ(LBU(MESSAGES + 100), 0xABu);
    EXPECT_EQ(LHU(FLAGS), 0x0D7Fu) << "everything before the fonts is written";
    EXPECT_EQ(LBU(RESULTS_MODE), 0xFFu);
}

TEST_F(HudSetup, ShutdownReleasesTheThreeFontsAndAndsTheirResults) {
    // Non-zero words stand in the slots so that the zero read back below must come from the
    // release.
    for (uint32_t s = 0; s < 3; s++) SW(FONT_SLOTS + 4 * s, 0x80110000u);
    EXPECT_EQ(call(HUD_SHUTDOWN), 1u);
    EXPECT_EQ(calls("font release"), (std::vector<std::string>{"font release 0", "font release 1", "font release 2"}));
    EXPECT_EQ(LW(FONT_SLOTS), 0u) << "the world's release forgets the glyph table";
    // The results are combined bit by bit: 1 & 2 & 1 is 0 although each is non-zero, and 3 & 5 & 7
    // is 1. A logical and would return 1 for the second row.
    struct answers {
        uint32_t r[3], v0;
    } cases[] = {{{1, 1, 1}, 1}, {{1, 2, 1}, 0}, {{3, 5, 7}, 1}, {{1, 1, 0}, 0}};
    for (const auto& c : cases) {
        static uint32_t k;
        // Restarts the answers for each row; the three releases of one shutdown then take r[0],
        // r[1] and r[2] in turn.
        k = 0;
        sandbox_fake(FONT_RELEASE, [&c](const sandbox_args&) { R[2] = c.r[k++]; });
        EXPECT_EQ(call(HUD_SHUTDOWN), c.v0) << c.r[0] << c.r[1] << c.r[2];
    }
}

// ---------------------------------------------------------------------------
// The digit font

constexpr uint32_t TEXT = 0x80104000u;
// The conversion's 40-byte stack frame, with the offsets where its head saves s0 to s3 and the
// return address. T_foreign_case unwinds by these, so they must match the head.
constexpr uint32_t DIGIT_FRAME = 40, DF_S0 = 16, DF_S1 = 20, DF_S2 = 24, DF_S3 = 28, DF_RA = 32;

// Case j's glyph code: 14..26, then 28; the last case leaves the character.
uint32_t case_code(uint32_t j, uint32_t c) { return j < 13 ? 14 + j : j == 13 ? 28 : c; }

// A permuted table: character 32 + k takes case (7 k + 3) mod 15.
std::vector<uint32_t> permuted_table(void) {
    // The 27 words cover characters 32 to 58, space to colon. As 7 and 15 share no factor, the
    // first fifteen characters already reach every case: k = 0 takes case 3, k = 1 case 10, k = 2
    // case 2.
    std::vector<uint32_t> t(27);
    for (uint32_t k = 0; k < 27; k++) t[k] = DIGIT_CASES[(7 * k + 3) % 15];
    return t;
}
// The host-side answer for permuted_table. For '0', k is 16 and 7 * 16 + 3 = 115, which is case 10
// and so code 24. Characters outside 32 to 58 stay as they are.
uint32_t permuted_code(uint32_t c) { return c >= 32 && c <= 58 ? case_code((7 * (c - 32) + 3) % 15, c) : c; }

// Starts at 1 because a zero would end the string, so character c stands at offset c - 1 and the
// terminator at 255.
std::string every_character(void) {
    std::string s;
    for (int c = 1; c < 256; c++) s += (char)c;
    return s;
}

TEST_F(HudSetup, DigitConversionFollowsThePlantedTableForEveryCharacter) {
    guest_data_plant_values("digit_font_table", permuted_table());
    guest_write_string(TEXT, every_character());
    call(DIGITS, TEXT);
    for (uint32_t c = 1; c < 256; c++) ASSERT_EQ(LBU(TEXT + c - 1), permuted_code(c)) << "character " << c;
    EXPECT_EQ(LBU(TEXT + 255), 0u);
    // Converted codes lie below 32: a second pass changes nothing.
    std::vector<uint8_t> once = guest_read(TEXT, 256);
    call(DIGITS, TEXT);
    EXPECT_EQ(guest_read(TEXT, 256), once);
    // The game's own table as the readouts use it.
    guest_data_plant_values("digit_font_table", digit_table());
    guest_write_string(TEXT, "12:05.3 -/A");
    call(DIGITS, TEXT);
    // '1' takes case 1 and becomes 15, ':' case 10 and 24, '/' case 13 and 28. The space stays
    // through case 14, while 'A' stays because 65 lies past the table.
    EXPECT_EQ(guest_read(TEXT, 12), (std::vector<uint8_t>{15, 16, 24, 14, 19, 25, 17, ' ', 26, 28, 'A', 0}));
}

TEST_F(HudSetup, DigitConversionMeasuresTheStringOnEveryPassAndLeavesAnEmptyOneAlone) {
    static int measures;
    measures = 0;
    void (*length)(void) = *psx_slot(STRLEN);
    // Counts each call, then puts the argument back in R[4] and runs the real length function, so
    // the loop still ends where it should.
    sandbox_fake(STRLEN, [length](const sandbox_args& a) {
        measures++;
        R[4] = a.a[0];
        length();
    });
    guest_write_string(TEXT, "");
    // A digit behind the terminator would turn into 19 if the loop ran once without testing the
    // length first.
    SB(TEXT + 1, '5');
    call(DIGITS, TEXT);
    EXPECT_EQ(measures, 1);
    EXPECT_EQ(LBU(TEXT + 1), '5');
    guest_write_string(TEXT, "907");
    call(DIGITS, TEXT);
    // Three characters need one measurement each, plus a fourth that ends the loop.
    EXPECT_EQ(measures, 1 + 4);
}

// A table word that names no case is followed through the dispatch table in the head's frame.
struct foreign_seen {
    uint32_t pointer, index, text, table;
} seen;
// Plays the part of a case body that never returns to the loop. It notes s0 to s3, then does the
// head's epilogue itself: restores the saved registers and return address and drops the 40-byte
// frame.
void T_foreign_case(void) {
    seen = {R[16], R[17], R[18], R[19]};
    uint32_t sp = R[29];
    R[16] = LW(sp + DF_S0);
    R[17] = LW(sp + DF_S1);
    R[18] = LW(sp + DF_S2);
    R[19] = LW(sp + DF_S3);
    R[31] = LW(sp + DF_RA);
    R[29] = sp + DIGIT_FRAME;
}

TEST_F(HudSetup, AForeignCaseRunsInTheHeadsFrameAndEndsTheConversion) {
    constexpr uint32_t FOREIGN = 0x807F0100u;
    functable_add(FOREIGN, T_foreign_case);
    std::vector<uint32_t> t = digit_table();
    // '7' has index 23 in the table.
    t['7' - 32] = FOREIGN;
    guest_data_plant_values("digit_font_table", t);
    guest_write_string(TEXT, "1278");
    call(DIGITS, TEXT); // the canary check shows the frame left as the head opened it
    EXPECT_EQ(seen.pointer, TEXT + 2);
    EXPECT_EQ(seen.index, 2u);
    EXPECT_EQ(seen.text, TEXT);
    EXPECT_EQ(seen.table, DIGIT_TABLE);
    // The characters before the foreign case are converted to 15 and 16; the '7' and the '8' after
    // it stay, as the conversion has ended.
    EXPECT_EQ(guest_read(TEXT, 4), (std::vector<uint8_t>{15, 16, '7', '8'}));
}

TEST_F(HudSetup, EveryCaseEntryResumesTheLoopWithTheHeadsState) {
    guest_data_plant_values("digit_font_table", permuted_table());
    static taken_state state;
    static bool taken;
    taken = false;
    // Captures the registers on the first call only and before R[2] is set, so the snapshot is the
    // head's state on entering the loop. The length is computed on the host.
    sandbox_fake(STRLEN, [](const sandbox_args& a) {
        if (!taken) state = take_state();
        taken = true;
        R[2] = (uint32_t)guest_read_string(a.a[0]).size();
    });
    // Mixes digits, punctuation and a space with ';', the first character past the table, and 'A'
    // far beyond it.
    const std::string text = "09:41 ;/A";
    guest_write_string(TEXT, text);
    call(DIGITS, TEXT);
    ASSERT_TRUE(taken);
    EXPECT_EQ(state.regs[18], TEXT) << "s2 holds the string";
    EXPECT_EQ(state.regs[19], DIGIT_TABLE) << "s3 the table";
    for (uint32_t entry : DIGIT_CASES) {
        SCOPED_TRACE(::testing::Message() << std::hex << entry);
        // The text is written anew for each entry, because the run before leaves converted codes
        // that another pass would not change. Whichever entry is resumed, the whole string must
        // come out the same.
        resume_entry(state, entry, [&text] { guest_write_string(TEXT, text); });
        for (uint32_t i = 0; i < text.size(); i++)
            EXPECT_EQ(LBU(TEXT + i), permuted_code((uint8_t)text[i])) << i;
    }
}

} // namespace
