// The card save layer over doubles of the card module in its service slots: the byte sum,
// the accessors and random identifiers, the scan of both slots, the two status queries, the
// empty save, the load (damaged sums and oversized count bytes taken as damaged) and the write
// of both slots (its image cleared before it is filled), an exhausted heap, and the message
// box drawn once per card call.
#include "tests/recomp/game_saves_test.h"

#include <algorithm>

using namespace saves_test;

namespace {

// The two slots' records lie back to back, 2180 bytes apart, and end at 0x8013104C, eight bytes
// before the entries.
constexpr uint32_t RECORDS = 0x8012FF44u;
constexpr uint32_t ENTRIES = 0x80131054u;
inline uint32_t record_of(uint32_t slot) { return RECORDS + RECORD_SIZE * slot; }
// A slot has room for four 180-byte entries, hence the step of 720. Entry 1 of slot 1, for
// example, is at ENTRIES + 720 + 180.
inline uint32_t entry_of(uint32_t slot, uint32_t j) { return ENTRIES + 720 * slot + ENTRY_SIZE * j; }

// A save file image: the id, the record's bytes 4.., the count byte, the entries, the sum.
std::vector<uint8_t> make_image(uint32_t id, uint32_t record_seed, uint8_t count, uint32_t entries, bool sum_ok = true) {
    // Layout of the 2912 bytes: the record at 0, the count byte at 2180 with three zero bytes
    // after it, four entries of 180 bytes from 2184, the sum at 2904 and a last word at 2908 that
    // stays zero.
    std::vector<uint8_t> img(IMAGE_SIZE, 0);
    std::vector<uint8_t> rec = pattern_bytes(RECORD_SIZE, record_seed);
    std::copy(rec.begin(), rec.end(), img.begin());
    // The id is stored little-endian over the first four bytes of the record's pattern.
    for (int b = 0; b < 4; b++) img[b] = (uint8_t)(id >> (8 * b));
    // The count byte is independent of how many entries are filled in, so a test can build an
    // image that claims 5 or 200 entries while four are present.
    img[2180] = count;
    for (uint32_t j = 0; j < entries && j < 4; j++) {
        // Each entry has its own seed, so an entry copied to the wrong place or from the wrong one
        // differs in the comparison.
        std::vector<uint8_t> e = pattern_bytes(ENTRY_SIZE, record_seed + 10 + j);
        std::copy(e.begin(), e.end(), img.begin() + 2184 + ENTRY_SIZE * j);
    }
    // The sum is taken while its own field is still zero, and last, after the id, the count and
    // the entries are in place. A damaged image is off by one in the sum alone; its contents are
    // as in the good one.
    uint32_t s = byte_sum(img) + (sum_ok ? 0 : 1);
    for (int b = 0; b < 4; b++) img[2904 + b] = (uint8_t)(s >> (8 * b));
    return img;
}

uint32_t word_at(const std::vector<uint8_t>& b, uint32_t off) {
    // Each byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
    // would run into the sign bit.
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}

// The card module's four services as doubles: each answers its script of the slot (128s
// first where the script has them), the read delivers the slot's file with its last answer,
// the write keeps the image it is given.
struct module_double {
    // Indexed by service (0 scan, 1 status, 2 read, 3 write) and then by slot; answers are taken
    // from the front.
    std::deque<uint32_t> scripts[4][2];
    std::vector<uint8_t> file[2];
    // Slot and image of each finished write, in the order they were made.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    std::vector<std::pair<int, uint32_t>> calls; // service index, slot
    int frames_at_call = 0;
};
// Shared by the fakes, which receive nothing but the guest's arguments, and the tests; SetUp
// replaces it with a fresh one.
module_double md;

uint32_t answer(int service, uint32_t slot) {
    // The mask keeps the index inside the two slots, while the call list below records the slot as
    // it was passed.
    std::deque<uint32_t>& s = md.scripts[service][slot & 1];
    md.calls.push_back({service, slot});
    // The call has already been added to the list, so the first one expects one frame. Repeats
    // after a 128 are counted too, which keeps the box drawn while a card is busy.
    EXPECT_EQ(nb.box_frames, (int)md.calls.size()) << "a frame of the message box before every call";
    // An unscripted or used-up slot answers 1, the scan's answer for no card. As it is not 128, a
    // caller that repeats while the card is busy comes to an end.
    if (s.empty()) return 1;
    uint32_t v = s.front();
    s.pop_front();
    return v;
}

class SaveLayer : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_saves_data();
        install_neighbours();
        md = module_double{};
        // The position in this array is the service index used by script() and by the call list.
        const uint32_t services[4] = {SCAN, STATUS, READ, WRITE};
        for (int i = 0; i < 4; i++) {
            // The index is captured by value because the fake runs long after this loop has ended.
            sandbox_fake(services[i], [i](const sandbox_args& a) {
                uint32_t v = answer(i, a.a[0]);
                // The buffer is filled on answer 0 alone, so a busy or failed read hands over no
                // data. The file has to hold IMAGE_SIZE bytes, since that many are copied from it.
                if (i == 2 && v == 0) guest_write(a.a[1], md.file[a.a[0] & 1].data(), IMAGE_SIZE);
                // Any answer but 128 records the image, failures included, so a refused write
                // still counts as one attempt.
                if (i == 3 && v != 128) md.written.push_back({a.a[0], guest_read(a.a[1], IMAGE_SIZE)});
                // The guest takes a call's result from register 2.
                R[2] = v;
            });
        }
    }
    // Replaces what was left of the slot's script; it does not add to it.
    static void script(int service, uint32_t slot, std::initializer_list<uint32_t> v) { md.scripts[service][slot] = v; }
    static void set_slots(const char* name, uint32_t v0, uint32_t v1) {
        set_word(name, 0, v0);
        set_word(name, 1, v1);
    }
    // Fills records, entries and counts with non-zero bytes, as a load would have left them.
    static void fill_slots(void) {
        std::vector<uint8_t> r = pattern_bytes(2 * RECORD_SIZE, 77), e = pattern_bytes(2 * 720, 78);
        guest_write(RECORDS, r.data(), (uint32_t)r.size());
        guest_write(ENTRIES, e.data(), (uint32_t)e.size());
        set_slots("profile_entry_count", 3, 2);
        set_slots("card_slot_save_id", 11, 22);
        set_slots("card_slot_loaded", 1, 1);
    }
    // Both slots' records, then both slots' entries.
    static std::vector<uint8_t> slot_data(void) {
        std::vector<uint8_t> d = guest_read(RECORDS, 2 * RECORD_SIZE), e = guest_read(ENTRIES, 2 * 720);
        d.insert(d.end(), e.begin(), e.end());
        return d;
    }
    static std::string log_of(std::function<void()> f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

// ---------------------------------------------------------------------------
// The byte sum

TEST_F(SaveLayer, ByteSumStampsAndChecksTheFirst2904Bytes) {
    std::vector<uint8_t> zero(IMAGE_SIZE, 0);
    guest_write(IMAGE, zero.data(), IMAGE_SIZE);
    // A wrong sum is planted first, so the zero expected below must have been written by the
    // stamp.
    SW(IMAGE + 2904, 0x12345678u);
    call(STAMP, IMAGE);
    EXPECT_EQ(LW(IMAGE + 2904), 0u);
    EXPECT_EQ(call(CHECK, IMAGE), 1u);

    // These changes are made to an all-zero image without stamping it again. Bytes 0 to 2903 count
    // towards the sum and 2904 to 2907 are the stored sum, so a change there fails the check; 2908
    // to 2911 belong to neither, so the check still passes.
    const struct {
        uint32_t offset;
        uint8_t value;
        uint32_t check;
    } cases[] = {{0, 1, 0}, {1500, 0x80, 0}, {2903, 0xFF, 0}, {2904, 1, 0}, {2907, 1, 0},
                 {2908, 9, 1}, {2911, 0xFF, 1}};
    for (const auto& c : cases) {
        guest_write(IMAGE, zero.data(), IMAGE_SIZE);
        SB(IMAGE + c.offset, c.value);
        EXPECT_EQ(call(CHECK, IMAGE), c.check) << c.offset;
    }
    guest_write(IMAGE, zero.data(), IMAGE_SIZE);
    // The bytes are 01, FF, 00 and 80 in memory. They add up to 1 + 255 + 0 + 128 = 384 as
    // unsigned values; signed bytes would give a negative sum.
    SW(IMAGE, 0x8000FF01u);
    call(STAMP, IMAGE);
    EXPECT_EQ(LW(IMAGE + 2904), 0x01u + 0xFFu + 0x00u + 0x80u) << "the id's four bytes";
    std::vector<uint8_t> full(IMAGE_SIZE, 0xFF);
    guest_write(IMAGE, full.data(), IMAGE_SIZE);
    call(STAMP, IMAGE);
    // This is 740520, which does not fit in 16 bits, so the sum must be kept as a full word. The
    // old FF bytes of the sum field are not part of it.
    EXPECT_EQ(LW(IMAGE + 2904), 2904u * 255u);
    EXPECT_EQ(call(CHECK, IMAGE), 1u);
    EXPECT_EQ(LW(IMAGE + 2908), 0xFFFFFFFFu) << "the last word is not touched";
}

// ---------------------------------------------------------------------------
// Accessors and identifiers

TEST_F(SaveLayer, AccessorsNameTheSlotsRecordsAndEnableBytes) {
    EXPECT_EQ(call(RECORD_OF, 0), RECORDS);
    EXPECT_EQ(call(RECORD_OF, 1), RECORDS + 2180);
    // Slot 1's record is given just when slot 1 is usable and slot 0 is not. With neither usable
    // the answer is slot 0's record and not null, so it does not tell the caller that a usable
    // card exists.
    const struct {
        uint32_t usable0, usable1, record;
    } cases[] = {{0, 0, RECORDS}, {0, 1, RECORDS + 2180}, {1, 1, RECORDS}, {1, 0, RECORDS}};
    for (const auto& c : cases) {
        set_slots("card_slot_usable", c.usable0, c.usable1);
        EXPECT_EQ(call(FIRST_USABLE_RECORD), c.record) << c.usable0 << c.usable1;
    }
    call(DISABLE, 1);
    EXPECT_EQ(word_of("card_slot_enabled", 1), 0u);
    EXPECT_EQ(word_of("card_slot_enabled", 0), 1u);
    call(ENABLE, 1);
    EXPECT_EQ(word_of("card_slot_enabled", 1), 1u);
    std::vector<uint8_t> before = guest_read(0x800D0F28u, 8);
    call(NO_OP, 3, 8);
    EXPECT_EQ(guest_read(0x800D0F28u, 8), before);
}

TEST_F(SaveLayer, FreshIdentifiersAreNeverZero) {
    // Three zeros are refused and asked for again before 77 is accepted, which makes four
    // requests, each with the same range.
    nb.random_script = {0, 0, 0, 77};
    EXPECT_EQ(call(FRESH_ID), 77u);
    EXPECT_EQ(nb.random_ranges, (std::vector<uint32_t>{400000000, 400000000, 400000000, 400000000}));
    // The script is used up by now, so these values come from the random service itself. Its 15
    // bits keep them far below the range that is asked for.
    for (int i = 0; i < 50; i++) {
        uint32_t id = call(FRESH_ID);
        EXPECT_GT(id, 0u);
        EXPECT_LT(id, 32768u) << "the random service gives 15-bit values";
    }
}

uint32_t other_random_calls;
// A second random service, reached through the table once the first has put its address there. Its
// answer of 5 ends the search for an identifier.
void T_other_random(void) { T_ENTRY(807f2000);
    other_random_calls++;
    R[2] = 5;
}

TEST_F(SaveLayer, FreshIdentifiersReadTheServiceSlotAtEveryCall) {
    // Registers the function under the guest address, so that a call through the table can find
    // it.
    functable_add(0x807F2000u, T_other_random);
    other_random_calls = 0;
    // The first service answers 0, which forces another request, and swaps its own table entry
    // meanwhile. Had the identifier routine kept the address from its first look, it would go on
    // asking this service and getting 0 without end.
    sandbox_fake(RANDOM, [](const sandbox_args&) {
        // The table is indexed in words, so byte offset 188 is entry 47.
        set_word("system_service_table", 188 / 4, 0x807F2000u);
        R[2] = 0;
    });
    EXPECT_EQ(call(FRESH_ID), 5u);
    EXPECT_EQ(other_random_calls, 1u);
}

// ---------------------------------------------------------------------------
// The scan of both slots

struct scan_case {
    const char* what;
    // What the slots start with and what the card module finally answers for each of them.
    uint32_t enabled0, enabled1, answer0, answer1;
    // The scan's result, followed by the state expected in both slots after it.
    uint32_t result, usable0, usable1, has0, has1, enabled0_after, enabled1_after;
};

TEST_F(SaveLayer, ScanOfBothSlotsSetsTheirStateFromTheAnswers) {
    // The cases follow three rules. A slot is usable when it is enabled and its answer lacks bit
    // 1. It has a save when the answer lacks bit 4, so an empty slot also reads 1 and the flag
    // needs the usable flag beside it. Answer 2 enables a disabled slot. The result is 1 when some
    // slot is usable and the usable ones all answered 0: answers 0 and 4 on two enabled slots give
    // 0, while the same 4 on a disabled slot does not count.
    const scan_case cases[] = {
        {"no card in either slot", 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1},
        {"the save in slot 0, no card in slot 1", 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1},
        {"the save in slot 0, slot 1 disabled", 1, 0, 0, 4, 1, 1, 0, 1, 0, 1, 0},
        {"the save in slot 0, none in slot 1", 1, 1, 0, 4, 0, 1, 1, 1, 0, 1, 1},
        {"the save in slot 0, an error in slot 1", 1, 1, 0, 32, 0, 1, 1, 1, 1, 1, 1},
        {"saves in both", 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1},
        {"a new card enables a disabled slot", 0, 1, 2, 1, 0, 1, 0, 1, 1, 1, 1},
        {"disabled slots are scanned too", 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
        {"the save in slot 1 only", 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Everything starts non-zero, so the zeros expected below must come from the scan.
        fill_slots();
        set_slots("card_slot_enabled", c.enabled0, c.enabled1);
        // Slot 0 is called three times and slot 1 twice, which gives the five calls checked at the
        // end.
        script(0, 0, {128, 128, c.answer0});
        script(0, 1, {128, c.answer1});
        EXPECT_EQ(call(LAYER_SCAN), c.result);
        EXPECT_EQ(word_of("card_slot_status", 0), c.answer0);
        EXPECT_EQ(word_of("card_slot_status", 1), c.answer1);
        EXPECT_EQ(word_of("card_slot_usable", 0), c.usable0);
        EXPECT_EQ(word_of("card_slot_usable", 1), c.usable1);
        EXPECT_EQ(word_of("card_slot_has_save", 0), c.has0);
        EXPECT_EQ(word_of("card_slot_has_save", 1), c.has1);
        EXPECT_EQ(word_of("card_slot_enabled", 0), c.enabled0_after);
        EXPECT_EQ(word_of("card_slot_enabled", 1), c.enabled1_after);
        std::vector<uint8_t> left = slot_data();
        // The search for a non-zero byte has to run to the end of the data, so its distance from
        // the start equals the size.
        EXPECT_EQ(std::find_if(left.begin(), left.end(), [](uint8_t b) { return b != 0; }) - left.begin(),
                  (long)left.size()) << "records and entries cleared";
        for (uint32_t s = 0; s < 2; s++) {
            EXPECT_EQ(word_of("profile_entry_count", s), 0u);
            EXPECT_EQ(word_of("card_slot_save_id", s), 0u);
            EXPECT_EQ(word_of("card_slot_loaded", s), 0u);
        }
        EXPECT_EQ(nb.box_prepared, 1);
        EXPECT_EQ(md.calls.size(), 5u) << "each slot called until it stops answering 128";
    }
}

TEST_F(SaveLayer, ScanMarksBothSlotsWorkingBeforeTheFirstCall) {
    // At the call for slot 1, slot 0 already holds its answer of 0 while slot 1 still reads 128:
    // an answer is stored before the next slot is begun.
    sandbox_fake(SCAN, [](const sandbox_args& a) {
        EXPECT_EQ(word_of("card_slot_status", 0), a.a[0] == 0 ? 128u : 0u);
        EXPECT_EQ(word_of("card_slot_status", 1), 128u);
        R[2] = 0;
    });
    call(LAYER_SCAN);
}

// ---------------------------------------------------------------------------
// The status queries

TEST_F(SaveLayer, StatusFromTheLastScanAnswersSixOnlyFor16) {
    // The stored status is compared as a whole and not tested for a bit: 0x30 contains 16 but
    // gives 4. A disabled slot gives 4 even for 16.
    const struct {
        uint32_t enabled, status, code;
    } cases[] = {{1, 16, 6}, {0, 16, 4}, {1, 0, 4}, {1, 32, 4}, {1, 4, 4}, {1, 0x30, 4}};
    for (const auto& c : cases) {
        set_word("card_slot_enabled", 1, c.enabled);
        set_word("card_slot_status", 1, c.status);
        EXPECT_EQ(call(LAST_STATUS, 1), c.code) << c.enabled << " " << c.status;
    }
    // The answer comes from the stored words alone, with no card call and no message box.
    EXPECT_TRUE(md.calls.empty());
    EXPECT_EQ(nb.box_prepared, 0);
}

TEST_F(SaveLayer, StatusQueryMapsTheCardsAnswer) {
    // Where several bits are set, the order of the tests decides. Bit 2 comes before 4 and 32 (6
    // and 0x22 give 2), bit 1 before 4 (5 gives 1), 32 before 8 (0x28 gives 4) and 8 before 16
    // (0x18 gives 7). A bit without a code of its own, as in 0x100, gives 4. A disabled slot
    // answers 1 unless bit 2 is set, which also enables it.
    const struct {
        uint32_t enabled, answer, code, enabled_after;
    } cases[] = {
        {1, 0, 0, 1}, {1, 2, 2, 1},  {1, 6, 2, 1},    {1, 0x22, 2, 1}, {1, 4, 3, 1},    {1, 1, 1, 1},
        {1, 5, 1, 1}, {1, 32, 4, 1}, {1, 0x28, 4, 1}, {1, 8, 7, 1},    {1, 16, 6, 1},   {1, 64, 8, 1},
        {1, 0x18, 7, 1}, {1, 0x100, 4, 1}, {0, 0, 1, 0}, {0, 4, 1, 0}, {0, 2, 2, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        set_word("card_slot_enabled", 1, c.enabled);
        // A status that no case answers with, so that storing the answer would be noticed.
        set_word("card_slot_status", 1, 0x99);
        script(1, 1, {128, c.answer});
        EXPECT_EQ(call(STATUS_QUERY, 1), c.code) << c.enabled << " " << c.answer;
        EXPECT_EQ(word_of("card_slot_enabled", 1), c.enabled_after);
        EXPECT_EQ(word_of("card_slot_status", 1), 0x99u) << "the answer is not stored";
        EXPECT_EQ(md.calls.size(), 2u);
        EXPECT_EQ(nb.box_prepared, 1);
    }
    SetUp();
    // A slot number out of range is refused before the box is prepared or the card is asked.
    EXPECT_EQ(call(STATUS_QUERY, 2), 4u);
    EXPECT_TRUE(md.calls.empty());
    EXPECT_EQ(nb.box_prepared, 0);
}

// ---------------------------------------------------------------------------
// The empty save

TEST_F(SaveLayer, EmptySaveWritesAFreshIdAndItsSumOnly) {
    fill_slots();
    // Slot 1 carries a second bit besides 4, to show that success takes away bit 4 and leaves the
    // rest.
    set_slots("card_slot_status", 4, 4 | 32);
    set_slots("card_slot_has_save", 0, 0);
    std::vector<uint8_t> before = slot_data();
    nb.random_script = {0, 4321};
    script(3, 1, {128, 128, 0});
    EXPECT_EQ(call(EMPTY_SAVE, 1), 1u);
    ASSERT_EQ(md.written.size(), 1u);
    std::vector<uint8_t> want(IMAGE_SIZE, 0);
    // 4321 is 0x10E1, so the id's bytes are 0xE1 and 0x10, and the sum of the whole image is 225 +
    // 16 = 241.
    want[0] = 4321 & 0xFF;
    want[1] = 4321 >> 8;
    uint32_t s = want[0] + want[1];
    want[2904] = (uint8_t)s;
    want[2905] = (uint8_t)(s >> 8);
    EXPECT_EQ(md.written[0].second, want) << "every other byte zero";
    EXPECT_EQ(md.written[0].first, 1u);
    EXPECT_EQ(word_of("card_slot_status", 1), 32u) << "bit 4 cleared";
    EXPECT_EQ(word_of("card_slot_status", 0), 4u);
    EXPECT_EQ(word_of("card_slot_has_save", 1), 0u);
    // The new id goes to the card alone. The slot's id in memory, its save flag and its records
    // stay as they were, so memory does not reflect the new file yet.
    EXPECT_EQ(word_of("card_slot_save_id", 1), 22u);
    EXPECT_EQ(slot_data(), before);
    EXPECT_EQ(nb.taken.size(), 1u);
    EXPECT_EQ(nb.given, nb.taken);
    EXPECT_EQ(nb.box_prepared, 1);

    script(3, 0, {2});
    EXPECT_EQ(call(EMPTY_SAVE, 0), 0u);
    EXPECT_EQ(word_of("card_slot_status", 0), 4u) << "a failed one changes nothing";
    // The buffer is given back after a failed write too.
    EXPECT_EQ(nb.given.size(), 2u);

    EXPECT_EQ(call(EMPTY_SAVE, 2), 0u);
    EXPECT_EQ(nb.taken.size(), 2u) << "no buffer for slot 2";
}

// ---------------------------------------------------------------------------
// The load

TEST_F(SaveLayer, LoadTakesValidSavesIntoRecordsAndEntries) {
    fill_slots();
    // The image brings two entries, so places 2 and 3 must come through the load untouched.
    std::vector<uint8_t> entries_before = guest_read(entry_of(0, 2), 2 * ENTRY_SIZE);
    set_slots("card_slot_usable", 1, 0);
    set_slots("card_slot_status", 0, 1);
    md.file[0] = make_image(9999, 5, 2, 2);
    script(2, 0, {128, 0});
    EXPECT_EQ(call(LOAD), 1u);
    EXPECT_EQ(word_of("card_slot_loaded", 0), 1u);
    EXPECT_EQ(word_of("card_slot_loaded", 1), 0u);
    EXPECT_EQ(word_of("card_slot_save_id", 0), 9999u);
    // Slot 1 is not read, but its id and loaded flag from before are still cleared, so nothing old
    // passes for a fresh load.
    EXPECT_EQ(word_of("card_slot_save_id", 1), 0u) << "cleared";
    EXPECT_EQ(word_of("profile_entry_count", 0), 2u);
    EXPECT_EQ(word_of("card_slot_status", 0), 0u) << "the scan's status stays";
    const std::vector<uint8_t>& img = md.file[0];
    EXPECT_EQ(guest_read(record_of(0), RECORD_SIZE), std::vector<uint8_t>(img.begin(), img.begin() + RECORD_SIZE));
    for (uint32_t j = 0; j < 2; j++) {
        std::vector<uint8_t> e = guest_read(entry_of(0, j), ENTRY_SIZE);
        // The first word of each loaded entry is replaced by the save's id; the remaining 176
        // bytes are compared with the file.
        EXPECT_EQ(word_at(e, 0), 9999u) << "owned by the save";
        EXPECT_EQ(std::vector<uint8_t>(e.begin() + 4, e.end()),
                  std::vector<uint8_t>(img.begin() + 2184 + 180 * j + 4, img.begin() + 2184 + 180 * (j + 1)));
    }
    EXPECT_EQ(guest_read(entry_of(0, 2), 2 * ENTRY_SIZE), entries_before) << "entries 2 and 3 keep their bytes";
    // The two calls are slot 0's busy answer and its final one.
    EXPECT_EQ(md.calls.size(), 2u) << "slot 1 is not usable";
    EXPECT_EQ(nb.given, nb.taken);
}

struct load_case {
    const char* what;
    uint32_t usable0, usable1;
    std::vector<uint8_t> file0, file1;
    std::vector<uint32_t> read0, read1;
    uint32_t result, status0, status1, loaded0, loaded1;
    bool logged;
};

TEST_F(SaveLayer, LoadResultsAndStatusesForDamagedAndFailedSaves) {
    // The damaged image differs from the good one in its sum alone. The two below have a correct
    // sum, so it must be the count byte, above the limit of four, that gets them refused.
    std::vector<uint8_t> good = make_image(5, 1, 1, 1), damaged = make_image(5, 1, 1, 1, false);
    std::vector<uint8_t> oversized = make_image(5, 1, 5, 4), huge = make_image(5, 1, 200, 4);
    // The result is 0 just when both slots are usable and neither gives a valid save. With an
    // unusable slot it is 1 even if nothing was loaded, so the loaded flags tell whether there is
    // data. A damaged save sets status 64, a failed read stores its own answer, and a log line
    // appears for a bad count but not for a bad sum.
    const load_case cases[] = {
        {"damaged slot 0, slot 1 not usable", 1, 0, damaged, {}, {0}, {}, 1, 64, 0, 0, 0, false},
        {"an oversized count byte is damage", 1, 0, oversized, {}, {0}, {}, 1, 64, 0, 0, 0, true},
        {"a count byte of 200", 1, 1, huge, huge, {0}, {0}, 0, 64, 64, 0, 0, true},
        {"both usable, neither valid", 1, 1, damaged, {}, {0}, {2}, 0, 64, 2, 0, 0, false},
        {"a failed read keeps its answer", 1, 1, good, good, {128, 0x20}, {0}, 1, 0x20, 0, 0, 1, false},
        {"slot 0 not usable answers 1 whatever slot 1 holds", 0, 1, good, damaged, {}, {0}, 1, 0, 64, 0, 0, false},
        {"both valid", 1, 1, good, good, {0}, {0}, 1, 0, 0, 1, 1, false},
        {"neither usable", 0, 0, good, good, {}, {}, 1, 0, 0, 0, 0, false},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_slots("card_slot_usable", c.usable0, c.usable1);
        set_slots("card_slot_status", 0, 0);
        md.file[0] = c.file0;
        md.file[1] = c.file1;
        // Cases without a file have an empty vector here; it is filled up with zeros because the
        // read double copies a whole image.
        md.file[0].resize(IMAGE_SIZE);
        md.file[1].resize(IMAGE_SIZE);
        md.scripts[2][0].assign(c.read0.begin(), c.read0.end());
        md.scripts[2][1].assign(c.read1.begin(), c.read1.end());
        std::vector<uint8_t> before = slot_data();
        uint32_t v = 0;
        std::string log = log_of([&] { v = call(LOAD); });
        EXPECT_EQ(v, c.result);
        EXPECT_EQ(word_of("card_slot_status", 0), c.status0);
        EXPECT_EQ(word_of("card_slot_status", 1), c.status1);
        EXPECT_EQ(word_of("card_slot_loaded", 0), c.loaded0);
        EXPECT_EQ(word_of("card_slot_loaded", 1), c.loaded1);
        if (!c.loaded0 && !c.loaded1) {
            EXPECT_EQ(slot_data(), before) << "nothing taken";
            EXPECT_EQ(word_of("profile_entry_count", 0), 0u);
        }
        EXPECT_EQ(log.find("saves: the save in slot") != std::string::npos, c.logged) << log;
    }
}

// ---------------------------------------------------------------------------
// The write of both slots

TEST_F(SaveLayer, WriteOfBothSlotsStoresRecordsEntriesAndIds) {
    fill_slots();
    set_slots("card_slot_usable", 1, 1);
    set_slots("card_slot_has_save", 1, 1);
    set_slots("card_slot_save_id", 0, 700);
    // Slot 0 has one entry and slot 1 none, while fill_slots left bytes in all the entry places,
    // so copying too many would show in the images.
    set_slots("profile_entry_count", 1, 0);
    // Slot 0 has no id yet and gets a fresh one, with the zero skipped. Slot 1 keeps its 700 and
    // asks for no random value.
    nb.random_script = {0, 31};
    script(3, 0, {128, 0});
    script(3, 1, {0});
    EXPECT_EQ(call(WRITE_BOTH), 1u);
    EXPECT_EQ(word_of("card_slot_save_id", 0), 31u) << "a fresh id that stays";
    EXPECT_EQ(word_of("card_slot_save_id", 1), 700u);
    ASSERT_EQ(md.written.size(), 2u);
    for (uint32_t s = 0; s < 2; s++) {
        const std::vector<uint8_t>& img = md.written[s].second;
        EXPECT_EQ(md.written[s].first, s);
        EXPECT_EQ(word_at(img, 0), s == 0 ? 31u : 700u);
        std::vector<uint8_t> rec = guest_read(record_of(s), RECORD_SIZE);
        // The first word is left out: the image has the slot's id there, while the record in
        // memory keeps its own bytes.
        EXPECT_EQ(std::vector<uint8_t>(img.begin() + 4, img.begin() + RECORD_SIZE), std::vector<uint8_t>(rec.begin() + 4, rec.end()));
        EXPECT_EQ(img[2180], s == 0 ? 1 : 0);
        EXPECT_EQ(word_at(img, 2904), byte_sum(img));
    }
    const std::vector<uint8_t>& img0 = md.written[0].second;
    EXPECT_EQ(std::vector<uint8_t>(img0.begin() + 2184, img0.begin() + 2364), guest_read(entry_of(0, 0), ENTRY_SIZE));
    EXPECT_EQ(std::vector<uint8_t>(img0.begin() + 2181, img0.begin() + 2184), std::vector<uint8_t>(3, 0));
    // One entry ends at 2364, so the other three places, 540 bytes up to the sum, must be zero.
    EXPECT_EQ(std::vector<uint8_t>(img0.begin() + 2364, img0.begin() + 2904), std::vector<uint8_t>(540, 0))
        << "absent entries carry no old bytes";
    // Both images are built in the same buffer. Unless it is cleared in between, slot 0's entry
    // would still be in the image written to slot 1.
    const std::vector<uint8_t>& img1 = md.written[1].second;
    EXPECT_EQ(std::vector<uint8_t>(img1.begin() + 2184, img1.begin() + 2904), std::vector<uint8_t>(720, 0))
        << "slot 0's entries do not reach slot 1's image";
    EXPECT_EQ(std::vector<uint8_t>(img1.begin() + 2908, img1.end()), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(nb.taken.size(), 1u) << "one buffer for both";
    EXPECT_EQ(nb.given, nb.taken);
    EXPECT_EQ(nb.box_prepared, 1);
}

TEST_F(SaveLayer, WriteMakesAtMostOneNewSaveFile) {
    const struct {
        const char* what;
        uint32_t usable0, usable1, has0, has1;
        std::vector<uint32_t> writes;
        uint32_t id0_fresh, id1_fresh;
    } cases[] = {
        {"two cards without the save: only slot 0", 1, 1, 0, 0, {0}, 1, 0},
        {"saves on both: both written", 1, 1, 1, 1, {0, 1}, 1, 1},
        {"slot 0 without, slot 1 with", 1, 1, 0, 1, {0, 1}, 1, 1},
        {"slot 0 unusable: slot 1 gets the new file", 0, 1, 0, 0, {1}, 0, 1},
        {"nothing usable: nothing written, success", 0, 0, 1, 1, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_slots("card_slot_usable", c.usable0, c.usable1);
        set_slots("card_slot_has_save", c.has0, c.has1);
        // Both ids start at zero, so a non-zero id afterwards marks a slot that was written; a
        // skipped slot must not be given one.
        set_slots("card_slot_save_id", 0, 0);
        script(3, 0, {0});
        script(3, 1, {0});
        EXPECT_EQ(call(WRITE_BOTH), 1u);
        std::vector<uint32_t> slots;
        for (const auto& w : md.written) slots.push_back(w.first);
        EXPECT_EQ(slots, c.writes);
        EXPECT_EQ(word_of("card_slot_save_id", 0) != 0, c.id0_fresh != 0);
        EXPECT_EQ(word_of("card_slot_save_id", 1) != 0, c.id1_fresh != 0);
    }
}

TEST_F(SaveLayer, AFailedWriteEndsTheWriteAndKeepsItsAnswer) {
    set_slots("card_slot_usable", 1, 1);
    set_slots("card_slot_has_save", 1, 1);
    set_slots("card_slot_status", 0, 0);
    // The busy answer is repeated, but 8 is final: it is stored as slot 0's status and ends the
    // whole write.
    script(3, 0, {128, 8});
    EXPECT_EQ(call(WRITE_BOTH), 0u);
    EXPECT_EQ(word_of("card_slot_status", 0), 8u);
    EXPECT_EQ(word_of("card_slot_status", 1), 0u);
    // The one image is slot 0's refused attempt, which the double records as well.
    EXPECT_EQ(md.written.size(), 1u) << "slot 1 is not attempted";
    EXPECT_EQ(nb.given, nb.taken);
}

// ---------------------------------------------------------------------------
// An exhausted heap

TEST_F(SaveLayer, WithoutAHeapBufferNoCardIsUsed) {
    nb.heap_empty = true;
    set_slots("card_slot_usable", 1, 1);
    set_slots("card_slot_has_save", 1, 1);
    // Set beforehand to show that the load clears the loaded flags even when it gets no buffer.
    set_slots("card_slot_loaded", 1, 1);
    std::string log = log_of([] {
        EXPECT_EQ(call(EMPTY_SAVE, 0), 0u);
        EXPECT_EQ(call(WRITE_BOTH), 0u);
        EXPECT_EQ(call(LOAD), 0u) << "as if neither slot gave a save";
    });
    // The buffer is asked for before the first card call, so without one no card is touched, and
    // there is nothing to give back.
    EXPECT_TRUE(md.calls.empty());
    EXPECT_TRUE(nb.given.empty());
    EXPECT_EQ(word_of("card_slot_loaded", 0), 0u);
    EXPECT_EQ(word_of("card_slot_save_id", 0), 0u);
    size_t lines = 0;
    // Counts the message once for each of the three calls; the search resumes one character after
    // each match.
    for (size_t at = log.find("saves: no memory for the card image"); at != std::string::npos; at = log.find("saves: no memory for the card image", at + 1))
        lines++;
    EXPECT_EQ(lines, 3u) << log;
    set_slots("card_slot_usable", 0, 1);
    // The load's result rule holds without memory too: 0 needs both slots usable, so with slot 0
    // unusable the answer is 1.
    log_of([] { EXPECT_EQ(call(LOAD), 1u) << "slot 0 not usable"; });
}

// ---------------------------------------------------------------------------
// Profile entries

TEST_F(SaveLayer, EntryCountAndAddressCheckTheirRanges) {
    set_slots("profile_entry_count", 3, 1);
    // An index has to be below the slot's count and not just below four: with three entries, index
    // 3 gives 0. The values with the top bit set must be refused as well, not taken as negative
    // numbers that pass an upper limit.
    const struct {
        uint32_t slot, index, address;
    } cases[] = {{0, 0, entry_of(0, 0)}, {0, 2, entry_of(0, 2)}, {0, 3, 0},          {1, 0, entry_of(1, 0)},
                 {1, 1, 0},              {2, 0, 0},              {0xFFFFFFFFu, 0, 0}, {0, 0xFFFFFFFFu, 0}};
    for (const auto& c : cases) EXPECT_EQ(call(ENTRY_ADDRESS, c.slot, c.index), c.address) << c.slot << " " << c.index;
    EXPECT_EQ(call(ENTRY_COUNT, 0), 3u);
    EXPECT_EQ(call(ENTRY_COUNT, 1), 1u);
    EXPECT_EQ(call(ENTRY_COUNT, 2), 0u);
    EXPECT_EQ(call(ENTRY_COUNT, 0x80000000u), 0u);
}

TEST_F(SaveLayer, StoreAppendsACopyWithAFreshProfileId) {
    constexpr uint32_t PROFILE = 0x80150000u;
    std::vector<uint8_t> p = pattern_bytes(ENTRY_SIZE + 4, 3);
    guest_write(PROFILE, p.data(), (uint32_t)p.size());
    // The zeros are skipped and 12 becomes the profile id at offset 4. The other words of the
    // entry are plain copies.
    nb.random_script = {0, 0, 12};
    EXPECT_EQ(call(STORE_PROFILE, 1, PROFILE), 1u);
    std::vector<uint8_t> e = guest_read(entry_of(1, 0), ENTRY_SIZE);
    EXPECT_EQ(word_at(e, 4), 12u);
    EXPECT_EQ(word_at(e, 0), word_at(p, 0)) << "the owner id as the record had it";
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 8, e.end()), std::vector<uint8_t>(p.begin() + 8, p.begin() + ENTRY_SIZE));
    EXPECT_EQ(word_of("profile_entry_count", 1), 1u);

    // A full slot refuses the store before anything is written, so both slots' entries and the
    // count stay the same.
    set_word("profile_entry_count", 0, 4);
    std::vector<uint8_t> before = guest_read(ENTRIES, 1440);
    EXPECT_EQ(call(STORE_PROFILE, 0, PROFILE), 0u) << "four entries are the most";
    EXPECT_EQ(call(STORE_PROFILE, 2, PROFILE), 0u);
    EXPECT_EQ(guest_read(ENTRIES, 1440), before);
    EXPECT_EQ(word_of("profile_entry_count", 0), 4u);

    // With two entries present the next ones go to places 2 and 3, which fills the slot.
    set_word("profile_entry_count", 0, 2);
    EXPECT_EQ(call(STORE_PROFILE, 0, PROFILE), 1u);
    EXPECT_EQ(call(STORE_PROFILE, 0, PROFILE), 1u) << "the same profile twice";
    uint32_t id2 = LW(entry_of(0, 2) + 4), id3 = LW(entry_of(0, 3) + 4);
    EXPECT_NE(id2, 0u);
    EXPECT_NE(id3, 0u);
    EXPECT_LT(id2, 400000000u);
    EXPECT_EQ(word_of("profile_entry_count", 0), 4u);
}

TEST_F(SaveLayer, DeleteMovesTheLaterEntriesForward) {
    const struct {
        uint32_t count, index, result;
        std::vector<int> from; // which old entry each of the four holds afterwards
        uint32_t count_after;
    } cases[] = {
        {3, 1, 1, {0, 2, 3, 3}, 2}, {4, 3, 1, {0, 1, 2, 3}, 3}, {4, 0, 1, {1, 2, 3, 3}, 3},
        {1, 0, 1, {1, 2, 3, 3}, 0}, {2, 2, 0, {0, 1, 2, 3}, 2}, {0, 0, 0, {0, 1, 2, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.index));
        std::vector<std::vector<uint8_t>> old;
        for (uint32_t j = 0; j < 4; j++) {
            old.push_back(pattern_bytes(ENTRY_SIZE, 40 + j));
            guest_write(entry_of(1, j), old.back().data(), ENTRY_SIZE);
        }
        set_word("profile_entry_count", 1, c.count);
        EXPECT_EQ(call(DELETE_PROFILE, 1, c.index), c.result);
        for (uint32_t j = 0; j < 4; j++) EXPECT_EQ(guest_read(entry_of(1, j), ENTRY_SIZE), old[(size_t)c.from[j]]) << j;
        EXPECT_EQ(word_of("profile_entry_count", 1), c.count_after);
    }
    set_word("profile_entry_count", 0, 4);
    // Slot 2 is refused, and the count of a valid slot must not change in its stead.
    EXPECT_EQ(call(DELETE_PROFILE, 2, 0), 0u);
    EXPECT_EQ(word_of("profile_entry_count", 0), 4u);
}

TEST_F(SaveLayer, FindLooksForEachPlayersProfileBySlotsOwnRecord) {
    // The profile id is the second word of an entry, at offset 4.
    auto entry_id = [](uint32_t s, uint32_t j, uint32_t id) { SW(entry_of(s, j) + 4, id); };
    const struct {
        const char* what;
        uint32_t count0, count1;
        uint32_t want0[2], want1[2]; // the profile ids each slot's record names for players 1, 2
        uint32_t player, found;
    } cases[] = {
        {"player 1 in slot 0", 3, 2, {102, 0}, {0, 0}, 0, entry_of(0, 2)},
        {"player 2 in slot 1", 3, 2, {0, 0}, {0, 201}, 1, entry_of(1, 1)},
        {"slot 0 first", 3, 2, {100, 0}, {200, 0}, 0, entry_of(0, 0)},
        {"only by the slot's own record", 3, 2, {201, 0}, {0, 0}, 0, 0},
        {"beyond the count", 2, 2, {102, 0}, {0, 0}, 0, 0},
        {"a record naming no profile", 3, 2, {0, 0}, {0, 0}, 0, 0},
        {"player 3", 3, 2, {102, 102}, {0, 0}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t j = 0; j < 4; j++) {
            entry_id(0, j, 100 + j);
            entry_id(1, j, 200 + j);
        }
        set_slots("profile_entry_count", c.count0, c.count1);
        for (uint32_t p = 0; p < 2; p++) {
            // The profile ids for the two players are the last two words of the 2180-byte record,
            // at 2172 and 2176.
            SW(record_of(0) + 2172 + 4 * p, c.want0[p]);
            SW(record_of(1) + 2172 + 4 * p, c.want1[p]);
        }
        EXPECT_EQ(call(FIND_PROFILE, c.player), c.found);
    }
}

} // namespace
