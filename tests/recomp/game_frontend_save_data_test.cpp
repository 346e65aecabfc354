// The save data: the defaults of the save block and of a profile from planted text lines and
// formats, the car text loaded through the real file system from a test-made package (whole,
// with CRLF lines, fields of 19 and 20 characters, a file larger than its buffer refused, a
// short one parsed only as far as its bytes), the idle timer across the clock's wrap, and the
// save set-up on the real card library over test-made card images: a save with one profile
// installed with its button map, a player without an entry left at the defaults, no save at
// all, a slot that gave none beside one that did, and a profile name without its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"
#include "tests/support/fixtures/front_end_text.h"

using namespace frontend_test;

namespace {

// Byte +32 of this block is the race option that the save block's defaults copy. Each fixture
// plants its own odd value there, 0x5C or 0x33, so the tests can tell a copy from a constant.
constexpr uint32_t RACE_SETTINGS = 0x80136A18u;
// IDLE_STAMP_STEP stores the clock here, and IDLE_CHECK measures the idle time from it.
constexpr uint32_t IDLE_STAMP = 0x800D1180u;
// One byte per card slot: 1 where the scan got a save, 0 where it did not.
constexpr uint32_t CARD_LOADED = 0x800D0F2Cu;
// The top of the volume words' range: a saved volume of 255 scales to (255 * 4096 / 255) * 127 >>
// 12 = 127.
constexpr uint32_t EFFECT_FULL = 127;

// Seed 1 stands for player 1's map and seed 2 for player 2's, so maps installed for the wrong
// player fail the comparison.
std::vector<uint8_t> map_pattern(uint32_t seed) { return pattern_bytes(MAP_SIZE, seed); }

// The expected defaults of a profile of player n over bytes `before`, with name `name` and
// button map `map`.
std::vector<uint8_t> default_profile(const std::vector<uint8_t>& before, const std::string& name,
                                     const std::vector<uint8_t>& map) {
    // Starting from the old bytes makes a whole-profile comparison also prove that the routine
    // leaves every other byte alone.
    std::vector<uint8_t> p = before;
    // The loop runs one past the name to write its end. Bytes after that end keep their old value:
    // "PLAYER 1" takes nine bytes, and the rest of the name field stays as it was.
    for (size_t i = 0; i <= name.size(); i++) p[PROFILE_NAME_AT + i] = i < name.size() ? (uint8_t)name[i] : 0;
    // Guest words are little-endian, so 0x109 is stored as 09 01 00 00.
    auto word = [&p](uint32_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) p[at + k] = (uint8_t)(v >> (8 * k));
    };
    word(PROFILE_CARS_LOW_AT, 0xB48EE52Eu);
    word(PROFILE_CARS_HIGH_AT, 0x109);
    word(PROFILE_TRACKS_AT, 0x3F);
    p[PROFILE_CAR_AT] = 29;
    p[PROFILE_TRACK_AT] = p[PROFILE_CUP_AT] = p[PROFILE_RACES_AT] = 0;
    for (uint32_t i = 0; i < 24; i++) p[PROFILE_POINTS_AT + i] = 0;
    word(PROFILE_OPTIONS_AT, 0);
    // The map must be MAP_SIZE bytes long, as the copy takes its length from the map and not from
    // the profile.
    std::copy(map.begin(), map.end(), p.begin() + PROFILE_MAP_AT);
    return p;
}

// ---------------------------------------------------------------------------
// Defaults

class FrontEndSaveDefaults : public ::testing::Test {
protected:
    light_runtime rt;
    void SetUp() override {
        rt.start();
        call(0x8001BD88u); // the input module's table
        plant_front_end_texts();
        plant_text_lines(FRONT_END_LINES);
        SB(RACE_SETTINGS + 32, 0x5C);
        // The two maps lie back to back, player 2's directly after player 1's.
        guest_write(BUTTON_MAPS, map_pattern(1).data(), MAP_SIZE);
        guest_write(BUTTON_MAPS + MAP_SIZE, map_pattern(2).data(), MAP_SIZE);
    }
};

TEST_F(FrontEndSaveDefaults, TheBlockGetsPlaceholderEntriesFullVolumesAndTheDefaultRaceOption) {
    const uint32_t block = 0x80100000u;
    std::vector<uint8_t> before = pattern_bytes(SAVE_RECORD_SIZE, 8);
    guest_write(block, before.data(), SAVE_RECORD_SIZE);
    call(BLOCK_DEFAULTS, block);
    std::vector<uint8_t> after = guest_read(block, SAVE_RECORD_SIZE), want = before;
    // The 12 + 12 + 3 groups of 5 make 135 entries of 16 bytes from +4 on. The last one, 134,
    // starts at 2148 and ends at 2164, exactly where the seven option bytes begin.
    for (uint32_t e = 0; e < (12 + 12 + 3) * 5; e++) {
        uint32_t at = 4 + 16 * e;
        // The placeholder is three dashes, and the other 13 bytes of the entry must be cleared,
        // not left with the pattern.
        for (uint32_t i = 0; i < 16; i++) want[at + i] = i < 3 ? '-' : 0;
    }
    // These land on +2164 to +2170. The 0x5C at +2168 is the value the fixture planted in the race
    // settings.
    const uint8_t bytes[] = {0, 2, 255, 255, 0x5C, 1, 255};
    for (uint32_t i = 0; i < 7; i++) want[2164 + i] = bytes[i];
    EXPECT_EQ(after, want) << "+0..+3, +2171 and the profile ids stay";
}

TEST_F(FrontEndSaveDefaults, ALongPlaceholderIsKeptToTheEntrysTwelveBytes) {
    plant_text_lines({{84, "PLACEHOLDER-OF-TWENTY-SIX"}});
    const uint32_t block = 0x80100000u;
    std::vector<uint8_t> caller = pattern_bytes(64, 77); // the caller's frame above the routine's
    // The stack grows down, so the routine's frame lies below SANDBOX_SP and a local buffer that
    // overflows upward would run into these 64 bytes.
    guest_write(SANDBOX_SP, caller.data(), 64);
    ::testing::internal::CaptureStderr();
    call(BLOCK_DEFAULTS, block);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest_read(SANDBOX_SP, 64), caller) << "the line stayed inside the routine's entry buffer";
    // The first and last entries, and the pair on either side of the border between the first 60
    // (12 * 5) and the next group.
    for (uint32_t e : {0u, 59u, 60u, 134u}) {
        std::vector<uint8_t> entry = guest_read(block + 4 + 16 * e, 16);
        // The text fills all 12 bytes, so the name has no end of its own inside them; the four
        // zero bytes behind it are what stop a reader.
        EXPECT_EQ(std::string(entry.begin(), entry.begin() + 12), "PLACEHOLDER-") << e;
        EXPECT_EQ(std::vector<uint8_t>(entry.begin() + 12, entry.end()), std::vector<uint8_t>(4, 0)) << e;
    }
    EXPECT_NE(log.find("placeholder name of the record tables was cut"), std::string::npos) << log;
}

TEST_F(FrontEndSaveDefaults, AProfileGetsItsPlayersNameUnlocksAndButtonMap) {
    for (uint32_t n : {0u, 1u}) {
        SCOPED_TRACE(n);
        const uint32_t profile = 0x80100000u;
        std::vector<uint8_t> before = pattern_bytes(PROFILE_SIZE, 20 + n);
        guest_write(profile, before.data(), PROFILE_SIZE);
        // The added 0x200 must not matter: 0x201 still gives "PLAYER 2" and the second map.
        call(PROFILE_DEFAULTS, profile, n + 0x200);
        EXPECT_EQ(guest_read(profile, PROFILE_SIZE),
                  default_profile(before, "PLAYER " + std::to_string(n + 1), map_pattern(n + 1)));
    }
}

TEST_F(FrontEndSaveDefaults, ALongNameLineGivesANameOfElevenCharactersWithItsEnd) {
    plant_text_lines({{83, "CHAMPIONSHIP-DRIVER-OF-THE-YEAR"}});
    const uint32_t profile = 0x80100000u;
    std::vector<uint8_t> before = pattern_bytes(PROFILE_SIZE, 30);
    guest_write(profile, before.data(), PROFILE_SIZE);
    std::vector<uint8_t> caller = pattern_bytes(64, 78);
    guest_write(SANDBOX_SP, caller.data(), 64);
    ::testing::internal::CaptureStderr();
    call(PROFILE_DEFAULTS, profile, 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest_read(SANDBOX_SP, 64), caller) << "the name stayed inside the routine's frame";
    EXPECT_EQ(guest_read(profile, PROFILE_SIZE), default_profile(before, "CHAMPIONSHI", map_pattern(1)));
    EXPECT_NE(log.find("frontend: a text formatted"), std::string::npos) << log;
}

TEST_F(FrontEndSaveDefaults, TheIdleCheckFiresAfterMoreThanThirtySecondsAlsoAcrossTheWrap) {
    // The second start lies 20001 ticks before the clock returns to 0. At +29999 the clock reads
    // 9998, below the stamp, so only an unsigned difference gives the right elapsed time.
    for (uint32_t start : {1000u, 0xFFFFFFFFu - 20000u}) {
        SCOPED_TRACE(start);
        machine_listing({37});
        rt.set_clock(start);
        sandbox_call(IDLE_STAMP_STEP);
        EXPECT_EQ(LW(IDLE_STAMP), start);
        // The limit itself is still idle time allowed: 30000 must not fire, 30001 must.
        for (uint32_t t : {0u, 17u, 29999u, 30000u}) {
            rt.set_clock(start + t);
            sandbox_call(IDLE_CHECK);
        }
        EXPECT_TRUE(posted().empty()) << "not before 30001 ms";
        rt.set_clock(start + 30001);
        sandbox_call(IDLE_CHECK);
        EXPECT_EQ(posted(), std::vector<uint32_t>{37});
    }
}

// ---------------------------------------------------------------------------
// The car text

std::string car_text(uint32_t fields, const char* line_end) {
    // Names each field by its place, such as "C17F3" for car 17's field 3, so a shifted field
    // shows where it came from. A full file has 205 fields, 5 for each of 41 cars.
    std::vector<uint8_t> f = car_text_file(
        fields, [](uint32_t car, uint32_t k) { return "C" + std::to_string(car) + "F" + std::to_string(k); }, line_end);
    return std::string(f.begin(), f.end());
}
// A car takes 100 bytes, five fields of 20. The read is limited to 20 because a field that fills
// its bytes has no end and would run on into the next.
std::string field_at(uint32_t car, uint32_t k) { return guest_read_string(CAR_TEXT_TABLE + 100 * car + 20 * k, 20); }

class FrontEndCarText : public ::testing::Test {
protected:
    frontend_runtime fe;
    void TearDown() override { fe.stop(); }
    void start(const std::string& text) {
        // The package entry is CARSTXT, while load() passes only "CARS" to the routine.
        fe.start({{"CARSTXT", std::vector<uint8_t>(text.begin(), text.end())}});
    }
    uint32_t load(void) {
        uint32_t name = 0x80100000u;
        guest_write_string(name, "CARS");
        return call(CAR_TEXT_LOAD, name);
    }
};

TEST_F(FrontEndCarText, AWholeFileFillsTheTableTheSameWithOrWithoutCarriageReturns) {
    for (const char* end : {"\r\n", "\n", ""}) {
        SCOPED_TRACE(std::string(end) == "" ? "one line" : end);
        start(car_text(205, end));
        EXPECT_EQ(load(), 1u);
        // The first car, one from the middle and the last of the 41.
        for (uint32_t car : {0u, 17u, 40u})
            for (uint32_t k = 0; k < 5; k++)
                EXPECT_EQ(field_at(car, k), "C" + std::to_string(car) + "F" + std::to_string(k));
        // Each pass starts a new runtime with another file, so the old one is stopped first.
        // TearDown stops once more after the last pass, so stop() has to bear a second call.
        fe.stop();
    }
}

TEST_F(FrontEndCarText, AFieldOfTwentyCharactersHasNoEndAndShiftsTheRest) {
    // The 22 B's split into a field of 20 and a field "BB", so two planted fields take up three
    // places and the file's own C0F0 moves to field 3.
    std::string t = std::string(19, 'A') + "|" + std::string(22, 'B') + "|" + car_text(205, "\r\n").substr(0);
    start(t);
    EXPECT_EQ(load(), 1u);
    std::vector<uint8_t> f0 = guest_read(CAR_TEXT_TABLE, 20), f1 = guest_read(CAR_TEXT_TABLE + 20, 20);
    EXPECT_EQ(std::string(f0.begin(), f0.begin() + 19), std::string(19, 'A'));
    EXPECT_EQ(f0[19], 0) << "19 characters keep their end";
    EXPECT_EQ(std::string(f1.begin(), f1.end()), std::string(20, 'B')) << "20 characters and no end";
    EXPECT_EQ(field_at(0, 2), "BB") << "the rest of the long field begins the next";
    EXPECT_EQ(field_at(0, 3), "C0F0");
}

TEST_F(FrontEndCarText, AFileLargerThanItsBufferIsRefusedAndNothingBehindTheBufferChanges) {
    std::string t = car_text(205, "\r\n");
    // One byte more than the 4100 the buffer holds, the smallest size that must be refused.
    t.resize(4101, 'X');
    start(t);
    // The car text table's home, the race set-up, the result block and the save block lie
    // behind the buffer.
    const uint32_t behind = CAR_TEXT_BUFFER + 4100, span = (SAVE_BLOCK + SAVE_RECORD_SIZE) - behind;
    // The pattern runs from the buffer's end to the end of the save block, so a write of even one
    // byte too many shows.
    std::vector<uint8_t> pattern = pattern_bytes(span, 44);
    guest_write(behind, pattern.data(), span);
    std::vector<uint8_t> table = guest_read(CAR_TEXT_TABLE, 4100);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(), 0u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest_read(behind, span), pattern);
    EXPECT_EQ(guest_read(CAR_TEXT_TABLE, 4100), table) << "the table as it was";
    EXPECT_NE(log.find("the car text file has 4101 bytes"), std::string::npos) << log;
}

TEST_F(FrontEndCarText, AShortFileIsParsedOnlyAsFarAsItsBytesTheOtherFieldsEmpty) {
    // Twelve fields fill cars 0 and 1 and the first two of car 2. "PART" is then car 2's field 2,
    // ended by the file and not by a separator.
    std::string t = car_text(12, "\r\n") + "PART";
    start(t);
    // What the buffer held before lies behind the file's bytes.
    std::string junk(4100, 'J');
    // A separator every seven bytes makes the junk look like more fields. A parser that read past
    // the file's end would fill the table with "JJJJJJ" instead of leaving fields empty.
    for (size_t i = 0; i < junk.size(); i += 7) junk[i] = '|';
    guest_write(CAR_TEXT_BUFFER, junk.data(), 4100);
    // With the table full of T's, an empty field proves that the routine wrote it.
    guest_write(CAR_TEXT_TABLE, std::string(4100, 'T').data(), 4100);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(), 1u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(field_at(2, 1), "C2F1");
    EXPECT_EQ(field_at(2, 2), "PART") << "the field the file ends in ends there";
    // Field 13, car 2's field 3, is the first behind "PART". The log still counts 12, since only
    // fields closed by a separator count.
    for (uint32_t f = 13; f < 205; f++) EXPECT_EQ(field_at(f / 5, f % 5), "") << f;
    EXPECT_NE(log.find("ends after 12 of its 205 fields"), std::string::npos) << log;
}

TEST_F(FrontEndCarText, AMissingFileLeavesTheTableAsItWas) {
    fe.start();
    guest_write(CAR_TEXT_TABLE, std::string(4100, 'T').data(), 4100);
    EXPECT_EQ(load(), 0u);
    EXPECT_EQ(guest_read_string(CAR_TEXT_TABLE, 8), std::string(8, 'T'));
}

// ---------------------------------------------------------------------------
// The save set-up

class FrontEndSaveSetup : public ::testing::Test {
protected:
    frontend_runtime fe;
    void SetUp() override {
        fe.start({}, FRONT_END_LINES);
        SB(RACE_SETTINGS + 32, 0x33);
        guest_write(BUTTON_MAPS, map_pattern(1).data(), MAP_SIZE);
        guest_write(BUTTON_MAPS + MAP_SIZE, map_pattern(2).data(), MAP_SIZE);
        // The set-up posts 22 when it installed a save and 23 when it found none.
        machine_listing({22, 23});
    }
    void TearDown() override { fe.stop(); }
    // A card with the game's save: the record (the players' ids 501 and 502) and the entries.
    static card_image card_with(const std::vector<uint8_t>& record, const std::vector<std::vector<uint8_t>>& entries) {
        card_image c;
        // 9001 is the save's id, which the tests expect back in the first word of the installed
        // block and of each installed profile.
        c.add_file(frontend_runtime::save_name(), {1}, frontend_runtime::save_file(9001, record, entries));
        return c;
    }
    static std::vector<uint8_t> record_for(uint32_t p1_id, uint32_t p2_id, uint8_t music) {
        std::vector<uint8_t> r = pattern_bytes(SAVE_RECORD_SIZE, 61);
        for (int k = 0; k < 4; k++) {
            r[BLOCK_PROFILE_IDS + k] = (uint8_t)(p1_id >> (8 * k));
            r[BLOCK_PROFILE_IDS + 4 + k] = (uint8_t)(p2_id >> (8 * k));
        }
        r[BLOCK_MUSIC] = music;
        // Deliberately not the full volume: the set-up must ignore it and leave the effect word at
        // EFFECT_FULL.
        r[BLOCK_EFFECT] = 40;
        return r;
    }
    static std::vector<uint8_t> entry_for(uint32_t id, uint32_t seed) {
        std::vector<uint8_t> e = pattern_bytes(PROFILE_SIZE, seed);
        for (int k = 0; k < 4; k++) e[PROFILE_ID_AT + k] = (uint8_t)(id >> (8 * k));
        std::string name = "ACE";
        for (size_t i = 0; i < 12; i++) e[PROFILE_NAME_AT + i] = i < name.size() ? (uint8_t)name[i] : 0;
        return e;
    }
    // The game's flow: the cards scanned, then the set-up.
    std::string set_up(void) {
        // The scan runs before the capture starts, so the returned log holds the set-up's lines
        // alone.
        call(CARD_SCAN);
        ::testing::internal::CaptureStderr();
        sandbox_call(SAVE_SETUP);
        return ::testing::internal::GetCapturedStderr();
    }
    // Takes the bytes by value, so the caller's record or entry stays unchanged for later
    // comparisons.
    static std::vector<uint8_t> with_word0(std::vector<uint8_t> b, uint32_t v) {
        for (int k = 0; k < 4; k++) b[k] = (uint8_t)(v >> (8 * k));
        return b;
    }
    // The defaults a fresh profile of player n gets here.
    static std::vector<uint8_t> defaults_of(uint32_t n, const std::vector<uint8_t>& before) {
        return default_profile(before, "PLAYER " + std::to_string(n + 1), map_pattern(n + 1));
    }
};

TEST_F(FrontEndSaveSetup, ASaveWithOneProfileInstallsTheBlockThePlayersProfileAndButtonMap) {
    std::vector<uint8_t> record = record_for(501, 502, 128), e = entry_for(501, 71);
    // The matching entry is the second one, behind a stranger's 777, so the profile must be found
    // by its id and not by its position.
    fe.insert_card(0, card_with(record, {entry_for(777, 70), e}));
    // Read before the set-up runs, because the defaults keep the bytes they do not write and the
    // expected profile is built over these.
    std::vector<uint8_t> p2_before = guest_read(PROFILE_2, PROFILE_SIZE);
    std::string log = set_up();
    EXPECT_EQ(posted(), std::vector<uint32_t>{22});
    EXPECT_EQ(guest_read(SAVE_BLOCK, SAVE_RECORD_SIZE), with_word0(record, 9001)) << "the card's record, its id first";
    EXPECT_EQ(LW(SAVE_BLOCK_POINTER), SAVE_BLOCK);
    std::vector<uint8_t> p1 = with_word0(e, 9001); // the entry is owned by its save
    EXPECT_EQ(guest_read(PROFILE_1, PROFILE_SIZE), p1);
    EXPECT_EQ(guest_read(BUTTON_MAPS, MAP_SIZE), std::vector<uint8_t>(p1.begin() + 64, p1.begin() + 64 + MAP_SIZE))
        << "player 1's button map from the profile";
    EXPECT_EQ(LW(PROFILE_POINTERS), PROFILE_1);
    EXPECT_EQ(guest_read(PROFILE_2, PROFILE_SIZE), defaults_of(1, p2_before)) << "no entry 502: the defaults";
    EXPECT_EQ(guest_read(BUTTON_MAPS + MAP_SIZE, MAP_SIZE), map_pattern(2));
    EXPECT_EQ(LW(PROFILE_POINTERS + 4), PROFILE_2);
    // For 128: 128 * 4096 / 255 = 2056, times 127 is 261112, and shifted down by 12 gives 63.
    EXPECT_EQ(LW(MUSIC_VOLUME_WORD), ((128u * 4096 / 255) * 127) >> 12) << "the saved music volume applied";
    EXPECT_EQ(LW(EFFECT_VOLUME_WORD), EFFECT_FULL) << "the effect volume at full";
}

TEST_F(FrontEndSaveSetup, NoSaveLeavesTheDefaultsAndPostsItsEvent) {
    struct row {
        const char* what;
        bool second_card;
        bool logged;
    } rows[] = {{"two cards without a save", true, false},
                {"one card without a save, the other slot empty", false, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        fe.insert_card(0);
        if (r.second_card) fe.insert_card(1);
        // Marker values that no set-up would store, so an untouched pointer can be told from one
        // rewritten with its usual address.
        SW(SAVE_BLOCK_POINTER, 0x12345678u);
        SW(PROFILE_POINTERS, 0x11111111u);
        SW(PROFILE_POINTERS + 4, 0x22222222u);
        std::vector<uint8_t> p1_before = guest_read(PROFILE_1, PROFILE_SIZE);
        std::string log = set_up();
        EXPECT_EQ(posted(), std::vector<uint32_t>{23});
        EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_GAME_MODE), 2u);
        EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_MUSIC), 255u);
        EXPECT_EQ(LBU(SAVE_BLOCK + BLOCK_OPTION), 0x33u);
        EXPECT_EQ(guest_read(PROFILE_1, PROFILE_SIZE), defaults_of(0, p1_before));
        EXPECT_EQ(LW(SAVE_BLOCK_POINTER), 0x12345678u) << "the pointers are not touched";
        EXPECT_EQ(LW(PROFILE_POINTERS), 0x11111111u);
        EXPECT_EQ(LW(PROFILE_POINTERS + 4), 0x22222222u);
        EXPECT_EQ(log.find("found no save to install") != std::string::npos, r.logged) << log;
        fe.stop();
    }
}

TEST_F(FrontEndSaveSetup, TheSaveComesFromTheSlotThatGaveIt) {
    std::vector<uint8_t> record = record_for(501, 502, 200);
    fe.insert_card(0);
    // Only player 2's id has an entry here, so player 1 falls back to the defaults although the
    // save itself is installed.
    fe.insert_card(1, card_with(record, {entry_for(502, 80)}));
    std::vector<uint8_t> p1_before = guest_read(PROFILE_1, PROFILE_SIZE);
    set_up();
    EXPECT_EQ(LBU(CARD_LOADED), 0u);
    EXPECT_EQ(LBU(CARD_LOADED + 1), 1u);
    EXPECT_EQ(posted(), std::vector<uint32_t>{22});
    EXPECT_EQ(guest_read(SAVE_BLOCK, SAVE_RECORD_SIZE), with_word0(record, 9001)) << "slot 1's record, not slot 0's zeros";
    EXPECT_EQ(guest_read(PROFILE_1, PROFILE_SIZE), defaults_of(0, p1_before));
    EXPECT_EQ(guest_read(PROFILE_2, PROFILE_SIZE), with_word0(entry_for(502, 80), 9001));
    // For 200: 200 * 4096 / 255 = 3212, times 127 is 407924, and shifted down by 12 gives 99.
    EXPECT_EQ(LW(MUSIC_VOLUME_WORD), ((200u * 4096 / 255) * 127) >> 12);
}

TEST_F(FrontEndSaveSetup, AProfileNameWithoutItsEndIsInstalledCutToElevenCharacters) {
    std::vector<uint8_t> e = entry_for(501, 90);
    // 'A' to 'L' fill all 12 bytes of the name field and leave no room for the end.
    for (uint32_t i = 0; i < 12; i++) e[PROFILE_NAME_AT + i] = (uint8_t)('A' + i);
    fe.insert_card(0, card_with(record_for(501, 0, 10), {e}));
    std::string log = set_up();
    // The limit of 40 is wider than the name field, so a missing end would show as extra
    // characters from the bytes behind it.
    EXPECT_EQ(guest_read_string(PROFILE_1 + PROFILE_NAME_AT, 40), "ABCDEFGHIJK");
    std::vector<uint8_t> want = with_word0(e, 9001);
    want[PROFILE_NAME_AT + 11] = 0;
    EXPECT_EQ(guest_read(PROFILE_1, PROFILE_SIZE), want) << "only the name's last byte changes";
    EXPECT_NE(log.find("player 1's profile name on the card has no end"), std::string::npos) << log;
}

} // namespace
