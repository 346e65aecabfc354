// The character pair tables (two-level search, group bound, inactive entries, the scaling's
// truncation and byte storage), the button codes, the front-end text files and the race
// settings block on the real file services over a test-made data file, and the menu font's
// set, widths, pair advances, build, load and release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gfx/ui_fonts.h"
#include "tests/recomp/game_widgets_support.h"
#include "tests/support/guest_library.h"

using namespace widgets_test;

namespace {

// A signed word in guest memory: the lookup answers -128 for a group above it, and the scaling
// answers 0. The tests set it before each use, since it decides which group records get read.
constexpr uint32_t HIGHEST_GROUP = 0x800D1014u;
constexpr uint32_t GROUP_1 = 0x800BEFE8u; // where the highest-group word lets group 1 be read
// The code routines are handed PROFILE and write three of its words: +20 and +24 hold one unlock
// bit per car (cars 0 to 31, then 32 and up), and +60 holds the mode word.
constexpr uint32_t PROFILE = 0x80100400u, CODE = 0x80100500u;
// The text buffer is 0x1800 = 6144 bytes and ends where the line table starts. The table's 300
// pointers take 1200 bytes and end exactly at SECOND_RAW, so a write one entry too far would
// damage the second file's text.
constexpr uint32_t MENU_TEXT = 0x80133934u, LINES = 0x80135134u;
// SECOND_RAW has 1024 bytes before SECOND_CHARS begins, which is the size limit the second file is
// tested against.
constexpr uint32_t SECOND_RAW = 0x801355E4u, SECOND_CHARS = 0x801359E4u, SETTINGS = 0x80136A18u;
constexpr uint32_t ARGUMENT = 0x80100600u;

// Returns the raw result register. Adjustments are signed, so callers cast to int32_t before
// comparing. 0 means no adjustment and -128 means the group was refused.
uint32_t lookup(uint32_t group, uint32_t first, uint32_t second) {
    return call(PAIR_LOOKUP, group, first, second);
}

// Group 0: 'A' active (V -3, W -2, Y 5), 'L' inactive (T -4), 'T' active (A -1, O -2).
std::vector<pair_entry> kerning(void) {
    // Both levels must stay sorted, entries by first character and pairs by second, because the
    // planting expects it. No length byte is given, so each becomes the pair count minus one: 2
    // for 'A', 0 for 'L', 1 for 'T'.
    return {{'A', true, {{'V', -3}, {'W', -2}, {'Y', 5}}},
            {'L', false, {{'T', -4}}},
            {'T', true, {{'A', -1}, {'O', -2}}}};
}

// Plants a filled group 0 and an empty group 1 on a fresh sandbox, so the tests can reach a group
// inside the bound, one exactly at it and one above it.
class PairTables : public ::testing::Test {
protected:
    uint32_t entries = 0;
    void SetUp() override {
        sandbox_reset();
        SW(HIGHEST_GROUP, 1);
        entries = plant_pair_group(0, kerning());
        SW(GROUP_1, 0);
        // Bit 15 of the last index marks the group as empty, so a lookup in it answers 0 and not
        // the -128 of a refused group.
        SH(GROUP_1 + 4, 0x8000); // group 1: empty
    }
};

// Each row isolates one way a lookup can end. The last two show that only low bytes count: group
// 0x100 is read as 0, and 0x141 and 0x256 as 'A' (0x41) and 'V' (0x56).
TEST_F(PairTables, LookupSearchesBothLevelsWithinTheGroupBound) {
    struct lookup_case {
        const char* what;
        uint32_t group, first, second;
        int32_t want;
    } cases[] = {
        {"first pair", 0, 'A', 'V', -3},
        {"middle pair", 0, 'A', 'W', -2},
        {"last pair, positive", 0, 'A', 'Y', 5},
        {"pair absent", 0, 'A', 'B', 0},
        {"past the list's end (the guard pair)", 0, 'A', 0xFE, 0},
        {"inactive entry with the pair", 0, 'L', 'T', 0},
        {"first character absent", 0, 'Q', 'A', 0},
        {"last entry", 0, 'T', 'O', -2},
        {"an empty group at the bound", 1, 'A', 'V', 0},
        {"group above the bound", 2, 'A', 'V', -128},
        {"the group's low byte", 0x100, 'A', 'V', -3},
        {"the characters' low bytes", 0, 0x141, 0x256, -3},
    };
    for (const auto& c : cases) EXPECT_EQ((int32_t)lookup(c.group, c.first, c.second), c.want) << c.what;
    // As a signed word this is -1, so even group 0 lies above the bound. An unsigned compare would
    // take it as the largest bound and find the -3.
    SW(HIGHEST_GROUP, 0xFFFFFFFFu);
    EXPECT_EQ((int32_t)lookup(0, 'A', 'V'), -128) << "the bound compares signed";
}

TEST_F(PairTables, ScalingActivatesTruncatesTowardZeroAndStoresTheLowByte) {
    // 'L' is inactive: its pair is found only once the scaling has activated it.
    EXPECT_EQ(call(PAIR_SCALE, 0, 'L', 100), 1u);
    // The single pair of 'L' gives a length byte of 0, so the scaling counts no pairs here. What
    // this call changes is the entry's active flag, which lets the lookup reach the -4.
    EXPECT_EQ((int32_t)lookup(0, 'L', 'T'), -4) << "100 % leaves the value";
    // A length byte of 3: the scaling's count of three pairs.
    plant_pair_group(0, {{'A', true, {{'B', -7}, {'C', 100}, {'D', 7}}, 3}});
    // At 50 %, -7 becomes -3.5 and is stored as -3, 100 becomes 50, and 7 becomes 3.5 and is
    // stored as 3. Rounding down would have given -4 for the first.
    EXPECT_EQ(call(PAIR_SCALE, 0, 'A', 50), 1u);
    EXPECT_EQ((int32_t)lookup(0, 'A', 'B'), -3) << "-3.5 truncates toward zero";
    EXPECT_EQ((int32_t)lookup(0, 'A', 'C'), 50);
    EXPECT_EQ((int32_t)lookup(0, 'A', 'D'), 3);
    // The length byte is given as 1 so that the scaling covers the single pair; the default for
    // one pair would be 0.
    plant_pair_group(0, {{'A', true, {{'C', 100}}, 1}});
    // The low byte of 0x1C8 is 0xC8 = 200. The product 100 x 200 / 100 = 200 does not fit a signed
    // byte, and 0xC8 read back signed is -56.
    EXPECT_EQ(call(PAIR_SCALE, 0, 'A', 0x1C8), 1u) << "a percent of 200 (its low byte)";
    EXPECT_EQ((int32_t)lookup(0, 'A', 'C'), -56) << "100 x 200 % stores the low 8 bits of 200";
    // The return value reports only whether the group lies within the bound. Finding nothing to
    // scale still answers 1.
    EXPECT_EQ(call(PAIR_SCALE, 0, 'Z', 50), 1u) << "a character without an entry";
    EXPECT_EQ(call(PAIR_SCALE, 1, 'A', 50), 1u) << "an empty group";
    EXPECT_EQ(call(PAIR_SCALE, 2, 'A', 50), 0u) << "a group above the bound";
}

// The entry's length byte is the lookup's last index but the scaling's count: with a byte of
// 1 over three pairs, the lookup finds pairs 0 and 1 (not 2) and the scaling scales only pair 0.
TEST_F(PairTables, TheLengthByteIsTheLookupsLastIndexAndTheScalingsCount) {
    uint32_t e = plant_pair_group(0, {{'A', true, {{'B', 10}, {'C', 20}, {'D', 30}}, 1}});
    EXPECT_EQ((int32_t)lookup(0, 'A', 'B'), 10);
    EXPECT_EQ((int32_t)lookup(0, 'A', 'C'), 20);
    EXPECT_EQ((int32_t)lookup(0, 'A', 'D'), 0);
    call(PAIR_SCALE, 0, 'A', 50);
    // The bytes are read straight from memory because the lookup cannot reach pair 2 with this
    // length byte. Only 10 was halved; 20 and 30 are as planted.
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 0, 0)), 5);
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 0, 1)), 20);
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 0, 2)), 30);
}

// Fills all 256 entry indices, so that character code and entry index are the same number. Index
// 255 doubles as the search's "not found" answer, so the last entry cannot be told from a missing
// one.
TEST_F(PairTables, AnEntryFoundAtIndex255CountsAsAbsent) {
    std::vector<pair_entry> all;
    // The mask keeps every value within 0 to 63, which fits a signed byte. Entry 255 holds 63, so
    // the 0 expected for it below can only come from the search.
    for (uint32_t c = 0; c < 256; c++) all.push_back({(uint8_t)c, true, {{'X', (int8_t)(c & 0x3F)}}});
    plant_pair_group(0, all);
    EXPECT_EQ((int32_t)lookup(0, 254, 'X'), 254 & 0x3F);
    EXPECT_EQ((int32_t)lookup(0, 3, 'X'), 3);
    EXPECT_EQ((int32_t)lookup(0, 255, 'X'), 0);
}

// ---------------------------------------------------------------------------
// Button codes

class ButtonCodes : public ::testing::Test {
protected:
    // The names the routine passed to the car lookup, in call order. It shows both that the lookup
    // was asked and with which string.
    std::vector<std::string> looked_up;
    // The id the doubled car lookup answers with; -1 stands for a car that is not registered.
    int32_t car_id = 5;
    // The table test also calls this before each row, on the same fixture object, so everything a
    // row can change must be put back here, including the recorded names.
    void SetUp() override {
        sandbox_reset();
        looked_up.clear();
        guest_builder b;
        std::vector<uint32_t> modes;
        // The strings are M0OD to M9OD, and a string's position in the table is its mode number.
        for (int i = 0; i < 10; i++) modes.push_back(b.string("M" + std::to_string(i) + "OD"));
        guest_data_plant_values("code_mode_table", modes);
        guest_data_plant_values("car_code_string_word", {b.string("CARCODE")});
        guest_data_plant_values("car_code_car_name_word", {b.string("RACER")});
        // The double reads car_id when it is called, so a test can change the id after SetUp. R[2]
        // is the register the routine takes its result from.
        sandbox_fake(CAR_LOOKUP, [this](const sandbox_args& a) {
            looked_up.push_back(guest_read_string(a.a[0]));
            R[2] = (uint32_t)car_id;
        });
        // The words start with bits already set, so a result shows whether a routine adds a bit to
        // what was there (the unlock words) or replaces the whole word (the mode word).
        SW(PROFILE + 20, 0x00000100u);
        SW(PROFILE + 24, 0x00000001u);
        SW(PROFILE + 60, 0xFFFFu);
    }
    uint32_t apply(const std::string& code) {
        guest_write_string(CODE, code);
        return call(CODE_APPLY, CODE, PROFILE);
    }
};

// Mode n writes 1 << n, so mode 3 gives 0x8 and mode 9 gives 0x200. Car n sets bit n of the low
// word, or bit n - 32 of the high word: car 5 turns 0x100 into 0x120, and car 35 sets bit 3,
// turning 1 into 9. Ids below 0 or above 40 change nothing.
TEST_F(ButtonCodes, CodeModesAndTheCarCodeWriteTheProfile) {
    struct code_case {
        const char* what;
        std::string code;
        int32_t id;
        uint32_t want, low, high, mode;
        bool asks_the_car;
    } cases[] = {
        {"code mode 3 replaces the mode word", "M3OD", 5, 1, 0x100, 0x1, 0x8, false},
        {"code mode 0", "M0OD", 5, 1, 0x100, 0x1, 0x1, false},
        {"code mode 9", "M9OD", 5, 1, 0x100, 0x1, 0x200, false},
        {"the car code unlocks car 5", "CARCODE", 5, 1, 0x120, 0x1, 0xFFFF, true},
        {"car 31", "CARCODE", 31, 1, 0x80000100u, 0x1, 0xFFFF, true},
        {"car 35 on the second word", "CARCODE", 35, 1, 0x100, 0x9, 0xFFFF, true},
        {"car 40, the last game car", "CARCODE", 40, 1, 0x100, 0x101, 0xFFFF, true},
        {"an unregistered car unlocks nothing", "CARCODE", -1, 0, 0x100, 0x1, 0xFFFF, true},
        {"a mod car unlocks nothing", "CARCODE", 41, 0, 0x100, 0x1, 0xFFFF, true},
        {"a code that matches nothing", "NOPE", 5, 0, 0x100, 0x1, 0xFFFF, false},
        {"case matters", "m3od", 5, 0, 0x100, 0x1, 0xFFFF, false},
    };
    for (const auto& c : cases) {
        SetUp();
        car_id = c.id;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(apply(c.code), c.want) << c.what;
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(LW(PROFILE + 20), c.low) << c.what;
        EXPECT_EQ(LW(PROFILE + 24), c.high) << c.what;
        EXPECT_EQ(LW(PROFILE + 60), c.mode) << c.what;
        EXPECT_EQ(looked_up, c.asks_the_car ? std::vector<std::string>{"RACER"} : std::vector<std::string>{}) << c.what;
        // The message is expected exactly when the car was looked up and then refused. A code that
        // matches nothing must stay silent.
        EXPECT_EQ(log.find("names no game car") != std::string::npos, c.asks_the_car && c.want == 0) << c.what << log;
    }
}

TEST_F(ButtonCodes, TheSmallRoutinesNothingCalls) {
    for (uint32_t a1 : {0u, 3u, 4u, 0xFFFFFFFFu}) {
        R[5] = a1;
        // The answer is 4 for arguments above 3 and 0 otherwise. 0xFFFFFFFF also gives 4, so the
        // compare is unsigned.
        EXPECT_EQ(sandbox_call(UNUSED_FOUR), a1 > 3 ? 4u : 0u) << a1;
    }
    std::vector<uint8_t> before = guest_read(0x80000000u, 0x1000);
    sandbox_call(UNUSED_NOTHING);
    sandbox_call(TEXT_STEP_NOTHING);
    // The two empty routines are checked by their effect on the first 4096 bytes of guest RAM,
    // which must be unchanged.
    EXPECT_EQ(guest_read(0x80000000u, 0x1000), before);
}

// ---------------------------------------------------------------------------
// Text files on the real file services

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class TextFiles : public ::testing::Test {
protected:
    toolkit_runtime rt;
    std::string log;
    void start(const std::vector<data_file_member>& files) {
        rt.start(files);
        guest_data_plant_string("menu_text_name_format", "%s.TXT");
        guest_data_plant_string("second_text_name_format", "%s.DAT");
        // This pattern has no %s because the settings file has one fixed name; the loader refuses
        // a pattern that takes an argument.
        guest_data_plant_string("race_settings_name_format", "RACESET.BIN");
    }
    void TearDown() override { rt.stop(); }
    // Returns the routine's result and replaces log with what this one call printed, so check log
    // before the next load.
    uint32_t load(uint32_t routine, const std::string& argument) {
        guest_write_string(ARGUMENT, argument);
        ::testing::internal::CaptureStderr();
        uint32_t r = call(routine, ARGUMENT);
        log = ::testing::internal::GetCapturedStderr();
        return r;
    }
    // The limit of 7000 is above the buffer's 6144 bytes, so a line that ran past the buffer would
    // show up as too long and not be cut to a plausible length.
    std::string line(uint32_t n) { return guest_read_string(LW(LINES + 4 * n), 7000); }
    // The real loader, saved on the first call of short_reads. Later calls wrap this pointer again
    // and not the double already installed, so the shortfalls do not add up. It also lets a test
    // put the real loader back.
    void (*whole_read)(void) = nullptr;
    // A pass-through double of the whole-file load that reports `short_by` bytes fewer.
    void short_reads(uint32_t short_by) {
        if (!whole_read) whole_read = *psx_slot(LOAD_FILE_SERVICE);
        void (*real)(void) = whole_read;
        sandbox_fake(LOAD_FILE_SERVICE, [real, short_by](const sandbox_args& a) {
            // The arguments go back into a0 and a1 so the real loader sees the original call. It
            // really fills the buffer; only the reported byte count in v0 is lowered.
            R[4] = a.a[0];
            R[5] = a.a[1];
            real();
            R[2] -= short_by;
        });
    }
};

TEST_F(TextFiles, TheLineTableHoldsTheNonEmptyLinesAndStopsAtTheFilesEnd) {
    // The first file is 26 bytes long and mixes CR LF, lone CR, lone LF and blank lines, so each
    // kind of break is met once between or around real lines.
    start({{"MENUTXT", bytes("\r\nFIRST\r\n\r\n\nSECOND\rTHIRD\n\n")}, {"LONGTXT", bytes(std::string(100, 'Z'))}});
    // A longer file first: the shorter one's last line must end at its own end.
    ASSERT_EQ(load(LOAD_MENU_TEXT, "LONG"), 1u);
    EXPECT_EQ(line(0), std::string(100, 'Z'));
    EXPECT_EQ(LW(LINES + 4), MENU_TEXT + 100) << "the rest point at the empty string ending the file";
    EXPECT_EQ(LW(LINES + 4 * 299), MENU_TEXT + 100);
    ASSERT_EQ(load(LOAD_MENU_TEXT, "MENU"), 1u);
    // Entry 0 is the start of the buffer itself. When the file opens with a break, that entry is
    // an empty string, and the first real line moves to entry 1.
    EXPECT_EQ(line(0), "") << "a file that begins with a line break";
    EXPECT_EQ(line(1), "FIRST");
    EXPECT_EQ(line(2), "SECOND") << "blank lines get no entry";
    EXPECT_EQ(line(3), "THIRD");
    uint32_t size = 26;
    // Unused entries are not left stale: they point at the terminator behind the 26th byte, so
    // reading any line number below 300 gives a valid string.
    for (uint32_t n = 4; n < 300; n++) ASSERT_EQ(LW(LINES + 4 * n), MENU_TEXT + size) << n;
    EXPECT_EQ(LBU(MENU_TEXT + size), 0u);
    for (uint32_t i = 0; i < size; i++) EXPECT_NE(LBU(MENU_TEXT + i), 13u);
    EXPECT_EQ(log, "");
}

TEST_F(TextFiles, ThreeHundredLinesFillTheTableAndAFullBufferLosesItsLastCharacter) {
    std::string many;
    for (int i = 0; i < 310; i++) many += "L" + std::to_string(i) + "\n";
    std::string full(6144, 'Q');
    full[3000] = '\n';
    start({{"MANYTXT", bytes(many)}, {"FULLTXT", bytes(full)}});
    ASSERT_EQ(load(LOAD_MENU_TEXT, "MANY"), 1u);
    EXPECT_EQ(line(0), "L0");
    EXPECT_EQ(line(299), "L299");
    // This address is the first word of SECOND_RAW, so a 301st pointer would show here.
    EXPECT_EQ(LW(LINES + 4 * 300), 0u) << "nothing after the table's 300 entries (the next buffer's first bytes)";
    ASSERT_EQ(load(LOAD_MENU_TEXT, "FULL"), 1u);
    EXPECT_EQ(line(0), std::string(3000, 'Q'));
    EXPECT_EQ(line(1), std::string(3142, 'Q')) << "the last line ends inside the buffer";
    EXPECT_EQ(LW(LINES + 8), MENU_TEXT + 6143);
    EXPECT_NE(log.find("its last character is cut"), std::string::npos) << log;
}

TEST_F(TextFiles, MissingOversizeAndShortFilesAreRefusedWithTheTableUnchanged) {
    start({{"MENUTXT", bytes("ONE\nTWO\n")}, {"BIGTXT", bytes(std::string(6145, 'B'))},
           {"FILLTXT", bytes(std::string(6144, 'F'))},
           {"EXACTTXT", bytes(std::string(6143, 'E') + "\n")}});
    ASSERT_EQ(load(LOAD_MENU_TEXT, "MENU"), 1u);
    // The whole table of 300 pointers is kept, so the rows below can show that a refused load
    // changes none of them.
    std::vector<uint8_t> table = guest_read(LINES, 1200);
    struct refusal {
        const char* what;
        std::string name;
        uint32_t short_by;
        const char* logged;
    } cases[] = {
        {"missing", "NONE", 0, ""},
        {"one byte above 6144", "BIG", 0, "has 6145 bytes"},
        {"a short read", "MENU", 1, "read short"},
        {"a short read of a full buffer over the old lines", "FILL", 1, "read short"},
    };
    for (const auto& c : cases) {
        // The double stays installed until it is replaced after the loop, so the rows that need
        // the real loader come first.
        if (c.short_by) short_reads(c.short_by);
        EXPECT_EQ(load(LOAD_MENU_TEXT, c.name), 0u) << c.what;
        EXPECT_EQ(guest_read(LINES, 1200), table) << c.what;
        EXPECT_EQ(line(0).size() < 6144, true) << c.what << ": every line ends inside the buffer";
        if (*c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        else EXPECT_EQ(log, "") << c.what;
    }
    // Puts the real loader back, because the last check needs a complete read.
    functable_override(LOAD_FILE_SERVICE, whole_read);
    // The size is the full 6144, but the last byte is a break. It can become the terminator, so no
    // character is lost and nothing is logged.
    EXPECT_EQ(load(LOAD_MENU_TEXT, "EXACT"), 1u) << "6144 bytes ending in a line break";
    EXPECT_EQ(line(0), std::string(6143, 'E'));
    EXPECT_EQ(log, "");
}

TEST_F(TextFiles, FileNamesAreBoundedByTheirBuffers) {
    start({{"MENUTXT", bytes("ONE\n")}});
    std::vector<std::string> asked;
    // The real size service is kept and called from the double, so each name is recorded and the
    // answers stay real. The size request is where a formatted name first becomes visible.
    void (*size)(void) = *psx_slot(FILE_SIZE_SERVICE);
    sandbox_fake(FILE_SIZE_SERVICE, [&asked, size](const sandbox_args& a) {
        asked.push_back(guest_read_string(a.a[0], 1000));
        R[4] = a.a[0];
        size();
    });
    // The caller's side of the stack and the frame's saved registers must survive.
    std::vector<uint8_t> callers = guest_read(SANDBOX_SP, 256);
    EXPECT_EQ(load(LOAD_MENU_TEXT, std::string(300, 'N')), 0u);
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
    EXPECT_EQ(load(LOAD_SECOND_TEXT, std::string(256, 'N')), 0u);
    EXPECT_TRUE(asked.empty()) << "no file asked for";
    // 253 characters plus ".TXT" make 257, two more than the 255 kept, so the name asked for ends
    // in ".T". The 300 and 256 characters above are refused before any request.
    EXPECT_EQ(load(LOAD_MENU_TEXT, std::string(253, 'N')), 0u);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::string(253, 'N') + ".T") << "cut to 255 characters";
    EXPECT_NE(log.find("cut to 255"), std::string::npos) << log;
    EXPECT_EQ(guest_read(SANDBOX_SP, 256), callers);
    // Patterns that are no plain name pattern.
    for (const char* pattern : {"%d%s", "%s%s", "%5s.TXT"}) {
        guest_data_plant_string("menu_text_name_format", pattern);
        EXPECT_EQ(load(LOAD_MENU_TEXT, "MENU"), 0u) << pattern;
        EXPECT_NE(log.find("not a plain name pattern"), std::string::npos) << pattern;
    }
    guest_data_plant_string("race_settings_name_format", "SET%s");
    EXPECT_EQ(load(LOAD_RACE_SETTINGS, ""), 0u) << "the settings pattern takes no argument";
    // Still the single request from the 253-character name: a refused pattern never gets as far as
    // the size service.
    EXPECT_EQ(asked.size(), 1u);
    guest_data_plant_string("menu_text_name_format", "%%%s.T");
    // The result is 0 only because the package has no such file; the recorded name shows that the
    // pattern itself was accepted.
    EXPECT_EQ(load(LOAD_MENU_TEXT, "MENU"), 0u);
    EXPECT_EQ(asked.back(), "%MENU.T") << "a literal percent sign is taken";
}

TEST_F(TextFiles, TheSecondFileLosesItsLineBreaksWithinItsBounds) {
    std::string long_text;
    for (int i = 0; i < 300; i++) long_text += (char)('a' + i % 26);
    start({{"ABCDAT", bytes("AB\r\nC")}, {"LONGDAT", bytes(long_text + "\n")},
           {"HUGEDAT", bytes(std::string(1025, 'H'))}, {"EDGEDAT", bytes(std::string(1024, 'E'))}});
    // The marker covers more than the 255 characters that may be stored, so a write past the end,
    // or a terminator, would be visible.
    for (uint32_t i = 0; i < 300; i++) SB(SECOND_CHARS + i, 0xEE);
    // The result is the number of characters stored. The raw buffer keeps the breaks, and the
    // character buffer gets no terminator: its fourth byte still holds the marker.
    EXPECT_EQ(load(LOAD_SECOND_TEXT, "ABC"), 3u);
    EXPECT_EQ(guest_read(SECOND_CHARS, 4), (std::vector<uint8_t>{'A', 'B', 'C', 0xEE}));
    EXPECT_EQ(guest_read(SECOND_RAW, 5), bytes("AB\r\nC"));
    EXPECT_EQ(load(LOAD_SECOND_TEXT, "LONG"), 255u);
    EXPECT_EQ(guest_read(SECOND_CHARS, 255), bytes(long_text.substr(0, 255)));
    EXPECT_EQ(LBU(SECOND_CHARS + 255), 0xEEu) << "nothing after the 255th character";
    EXPECT_NE(log.find("left out"), std::string::npos) << log;
    // The size is checked before the read, so an oversize file must leave the previous raw text in
    // place.
    std::vector<uint8_t> raw = guest_read(SECOND_RAW, 1024);
    EXPECT_EQ(load(LOAD_SECOND_TEXT, "HUGE"), 0u);
    EXPECT_EQ(guest_read(SECOND_RAW, 1024), raw) << "the buffer is not read over";
    EXPECT_NE(log.find("has 1025 bytes"), std::string::npos) << log;
    EXPECT_EQ(load(LOAD_SECOND_TEXT, "EDGE"), 255u) << "1024 bytes fit";
    EXPECT_EQ(load(LOAD_SECOND_TEXT, "NONE"), 0u);
    short_reads(1);
    EXPECT_EQ(load(LOAD_SECOND_TEXT, "ABC"), 0u);
}

TEST_F(TextFiles, TheRaceSettingsBlockLoadsOnlyAtItsExactSizeAndWhole) {
    std::vector<uint8_t> settings(256), other(256);
    for (int i = 0; i < 256; i++) {
        // Two different patterns of the right size, so loading the wrong member could not pass for
        // the settings.
        settings[i] = (uint8_t)(i * 3 + 1);
        other[i] = (uint8_t)(255 - i);
    }
    start({{"RACESETBIN", settings}});
    // A known filler, so a partly written block shows up as well as a fully written one.
    std::vector<uint8_t> before(256, 0x5C);
    guest_write(SETTINGS, before.data(), 256);
    EXPECT_EQ(load(LOAD_RACE_SETTINGS, ""), 1u);
    EXPECT_EQ(guest_read(SETTINGS, 256), settings);
    guest_write(SETTINGS, before.data(), 256);
    short_reads(1);
    EXPECT_EQ(load(LOAD_RACE_SETTINGS, ""), 0u);
    EXPECT_EQ(guest_read(SETTINGS, 256), before) << "a short read leaves the block as it was";
    EXPECT_NE(log.find("read short"), std::string::npos) << log;
    rt.stop();
    // 0 stands for a package without the settings file. The other member is included each time, so
    // the package is not empty in that case.
    for (size_t n : {255u, 257u, 0u}) {
        std::vector<uint8_t> f(n, 0x33);
        std::vector<data_file_member> files = {{"OTHERBIN", other}};
        if (n) files.push_back({"RACESETBIN", f});
        start(files);
        guest_write(SETTINGS, before.data(), 256);
        EXPECT_EQ(load(LOAD_RACE_SETTINGS, ""), 0u) << n;
        EXPECT_EQ(guest_read(SETTINGS, 256), before) << n;
        // Each round starts the runtime again, so it must be stopped first. TearDown then stops it
        // once more after the last round.
        rt.stop();
    }
}

// ---------------------------------------------------------------------------
// The menu font

class MenuFont : public ::testing::Test {
protected:
    // The charset as planted, kept so tests can compare answers with its entries.
    std::vector<uint32_t> set = test_charset();
    void SetUp() override {
        sandbox_reset();
        plant_char_classes(c_library_classes());
        set[70] = 0xFF;   // an entry that measures 0
        set[71] = 'A';    // held twice: the first position counts
        guest_data_plant_values("menu_font_charset", set);
        // Puts the real width routine into its slot of the system service table, where the menu
        // font code looks for it.
        SW(0x8011DF28u + 120, CHAR_WIDTH_SERVICE);
        plant_font_slot0();
        // Limits the pair tables to group 0, the only group these tests plant.
        SW(HIGHEST_GROUP, 0);
    }
};

// The search takes the code's low byte and is case-sensitive, answering 255 for a code outside the
// set. The reverse direction also uses the low byte, so 0x100 gives 'A', and it answers 0 from
// index 75 on.
TEST_F(MenuFont, GlyphIndicesAndCharacters) {
    struct index_case {
        uint32_t code, index;
    } indices[] = {{'A', 0}, {'Z', 25}, {'0', 26}, {' ', 36}, {0x141, 0}, {'a', 255}, {0xFF, 70}, {'~', 255}};
    for (const auto& c : indices) EXPECT_EQ(call(GLYPH_INDEX, c.code), c.index) << c.code;
    struct char_case {
        uint32_t index, code;
    } chars[] = {{0, 'A'}, {36, ' '}, {74, set[74]}, {75, 0}, {255, 0}, {0x100, 'A'}};
    for (const auto& c : chars) EXPECT_EQ(call(GLYPH_CHARACTER, c.index), c.code) << c.index;
}

TEST_F(MenuFont, WidthsPairAdvancesAndTheLastCharacter) {
    struct width_case {
        const char* what;
        uint32_t glyph, want;
    } widths[] = {
        {"a letter: the font's width", 1, test_width('B')},
        {"a space is 5", 36, 5},
        {"an entry 0xFF is 0", 70, 0},
        {"past the set: character 0", 75, test_width(0)},
        {"index 255: character 0", 255, test_width(0)},
    };
    for (const auto& c : widths) EXPECT_EQ(call(GLYPH_WIDTH, 0, c.glyph), c.want) << c.what;

    plant_pair_group(0, {{'A', true, {{'V', -3}}}, {'W', true, {{'A', -100}}}});
    struct advance_case {
        const char* what;
        uint32_t first, second;
        int32_t want;
    } advances[] = {
        {"kerned pair", 'A', 'V', (int32_t)test_width('A') - 3},
        {"pair without kerning", 'A', 'B', (int32_t)test_width('A')},
        {"lower case finds the glyphs but not the pair", 'a', 'v', (int32_t)test_width('A')},
        {"second character outside the set", 'A', '~', 0},
        {"first character outside the set", '~', 'A', 0},
        {"an adjustment below the width", 'W', 'A', (int32_t)test_width('W') - 100},
        {"a space", ' ', 'A', 5},
    };
    // 'A' is 8 wide, so "AV" advances 8 - 3 = 5. "av" is measured by its upper-case glyphs, but
    // the pair search gets the lower-case codes and finds nothing, so it advances 8. "WA" shows
    // the result is not held at 0: 9 - 100 = -91.
    for (const auto& c : advances) EXPECT_EQ((int32_t)call(PAIR_ADVANCE, 3, c.first, c.second), c.want) << c.what;

    EXPECT_EQ(call(LAST_ADVANCE, 0, 'A'), test_width('A'));
    EXPECT_EQ(call(LAST_ADVANCE, 0, 'a'), test_width(0)) << "not upper-cased: measured as character 0";
    EXPECT_EQ(call(LAST_ADVANCE, 0, ' '), 5u);
}

// Pair values are percentages of the first character's width until a build; every build
// scales the values in memory again.
TEST_F(MenuFont, EveryBuildScalesThePairValuesAgain) {
    // The fixture's set holds 'A' twice, which would scale its pairs twice within one build.
    guest_data_plant_values("menu_font_charset", test_charset()); // each character once
    // Length bytes of 1: the scaling's count, the lookup's last index (the pair behind it is
    // the planted guard).
    uint32_t e = plant_pair_group(0, {{'A', false, {{'V', -50}}, 1}, {'T', false, {{'O', 100}}, 1}});
    EXPECT_EQ((int32_t)lookup(0, 'A', 'V'), 0) << "inactive before the build";
    sandbox_call(FONT_BUILD);
    int32_t wa = (int32_t)test_width('A'), wt = (int32_t)test_width('T');
    // 'A' is 8 wide, so -50 % becomes -4; 'T' is 6 wide, so 100 % becomes 6.
    int32_t a1 = -50 * wa / 100, t1 = (int8_t)(100 * wt / 100);
    EXPECT_EQ((int32_t)lookup(0, 'A', 'V'), a1);
    EXPECT_EQ((int32_t)lookup(0, 'T', 'O'), t1);
    sandbox_call(FONT_BUILD);
    // The second build takes the stored -4 as a percentage: -4 x 8 / 100 truncates to 0. The 6 of
    // 'T' likewise ends at 0, so a repeated build wears the kerning away.
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 0, 0)), a1 * wa / 100) << "scaled again";
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 1, 0)), t1 * wt / 100);
}

TEST(MenuFontLoad, TheLoadReachesTheUiFontRecognitionWithSlotZeroThenBuilds) {
    toolkit_runtime rt;
    rt.start({{"MENUFNTFNT", font_file(128, [](uint32_t c) { return 4 + c % 5; })}});
    guest_data_plant_string("menu_font_name", "MENUFNT");
    guest_data_plant_values("menu_font_charset", test_charset());
    plant_char_classes(c_library_classes());
    SW(HIGHEST_GROUP, 0);
    uint32_t e = plant_pair_group(0, {{'A', false, {{'V', -50}}, 1}});
    // Static so that the hooks' lambdas can reach it without a capture. It is cleared next because
    // it would keep its contents if the test ran again in the same process.
    static std::vector<std::string> events;
    events.clear();
    ui_asset_hooks.kind_from_name = [](uint32_t name) {
        events.push_back("kind of " + guest_read_string(name));
        // An arbitrary kind; seeing the same 3 in the second event proves it was handed on to the
        // loaded hook.
        return 3;
    };
    ui_asset_hooks.font_loaded = [](uint32_t slot, int kind) {
        events.push_back("loaded slot " + std::to_string(slot) + " kind " + std::to_string(kind));
    };
    sandbox_call(FONT_LOAD);
    EXPECT_EQ(events, (std::vector<std::string>{"kind of MENUFNT", "loaded slot 0 kind 3"}));
    EXPECT_NE(LW(FONT_SLOTS), 0u);
    // 'A' is 65, so its width here is 4 + 0 = 4 and the pair becomes -50 x 4 / 100 = -2. That
    // value is possible only if the build ran after the font was in its slot.
    int32_t w = 4 + 'A' % 5;
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 0, 0)), -50 * w / 100) << "built with the loaded font's width";
    EXPECT_EQ(call(CHAR_WIDTH_SERVICE, 0, 'A'), (uint32_t)w);
    sandbox_call(FONT_RELEASE);
    EXPECT_EQ(LW(FONT_SLOTS), 0u);
    // Releasing the font does not restore the percentages, so a later load would scale the already
    // scaled values.
    EXPECT_EQ((int8_t)LBU(pair_value_address(e, 0, 0)), -50 * w / 100) << "the values stay";
    rt.stop();
}

} // namespace
