// The save layer and the card module on the real card library, the kernel's card calls and
// test-made card images: a save with two profile entries goes through scan, write, scan and
// load; the card file then holds the header (magic, counts, title, three icon frames, the
// palette) and the image with a matching byte sum; the first save on an empty card takes the
// eight calls of the write. Cards full of other files, damaged saves and oversized count
// bytes give their statuses and leave the card file as it was.
#include "tests/recomp/game_saves_test.h"
#include "tests/recomp/lib_card_test.h"
#include "tests/support/card_files.h"

using namespace saves_test;

namespace {

constexpr uint32_t RECORDS = 0x8012FF44u;
constexpr uint32_t ENTRIES = 0x80131054u;
inline uint32_t entry_of(uint32_t slot, uint32_t j) { return ENTRIES + 720 * slot + ENTRY_SIZE * j; }

uint32_t word_at(const std::vector<uint8_t>& b, uint32_t off) {
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, uint32_t from, uint32_t n) {
    return std::vector<uint8_t>(b.begin() + from, b.begin() + from + n);
}

// A save file as this layer writes it: a header block, the image with its sum, zeros.
std::vector<uint8_t> save_file(uint32_t id, uint8_t count, bool sum_ok) {
    std::vector<uint8_t> f(BLOCK, 0), img = pattern_bytes(IMAGE_SIZE, 21);
    for (int b = 0; b < 4; b++) img[b] = (uint8_t)(id >> (8 * b));
    img[2180] = count;
    for (int b = 0; b < 8; b++) img[2904 + b] = 0;
    uint32_t s = byte_sum(img) + (sum_ok ? 0 : 7);
    for (int b = 0; b < 4; b++) img[2904 + b] = (uint8_t)(s >> (8 * b));
    f[0] = 'S';
    f[1] = 'C';
    std::copy(img.begin(), img.end(), f.begin() + 512);
    return f;
}

class CardSaves : public card_test::CardLibrary {
protected:
    void SetUp() override {
        card_test::CardLibrary::SetUp();
        plant_saves_data();
        install_neighbours();
        // A displayed frame of the message box: one vertical blank falls.
        nb.on_frame = [] { guest_idle_until(frame_at + 1000); };
    }
    void boot_saves(void) {
        call(BOOT);
        kernel_calls().clear();
    }
    // The card file once the changes waiting for a quiet card are written.
    std::vector<uint8_t> card_file_bytes(void) {
        card_files_written_after_quiet();
        std::string s = read_file(path);
        card_image c;
        c.bytes.assign(s.begin(), s.end());
        return c.file_bytes(1, BLOCK);
    }
    std::string card_file_name(void) {
        card_files_written_after_quiet();
        std::string s = read_file(path);
        return std::string(s.c_str() + 128 + 10);
    }
    static std::string log_of(std::function<void()> f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(CardSaves, ASaveWithTwoProfilesRoundTripsThroughAnEmptyCard) {
    insert_card();
    boot_saves();
    EXPECT_EQ(call(LAYER_SCAN), 0u) << "no save on the card yet";
    EXPECT_EQ(word_of("card_slot_status", 0), 4u) << "no save file, room";
    EXPECT_EQ(word_of("card_slot_status", 1), 1u) << "no card in the second slot";
    EXPECT_EQ(word_of("card_slot_usable", 0), 1u);
    EXPECT_EQ(word_of("card_slot_usable", 1), 0u);
    EXPECT_EQ(word_of("card_slot_has_save", 0), 0u);

    std::vector<uint8_t> record = pattern_bytes(RECORD_SIZE, 31);
    guest_write(RECORDS, record.data(), RECORD_SIZE);
    std::vector<uint8_t> e0 = pattern_bytes(ENTRY_SIZE, 41), e1 = pattern_bytes(ENTRY_SIZE, 42);
    guest_write(entry_of(0, 0), e0.data(), ENTRY_SIZE);
    guest_write(entry_of(0, 1), e1.data(), ENTRY_SIZE);
    set_word("profile_entry_count", 0, 2);

    int frames = nb.box_frames;
    EXPECT_EQ(call(WRITE_BOTH), 1u);
    EXPECT_EQ(nb.box_frames - frames, 8) << "five misses, the creation, the header, the data";
    uint32_t id = word_of("card_slot_save_id", 0);
    EXPECT_NE(id, 0u);
    EXPECT_LT(id, 32768u);
    EXPECT_EQ(nb.hold_depth, 0);

    // The card file: the header, then the image.
    EXPECT_EQ(card_file_name(), SAVE_NAME);
    std::vector<uint8_t> f = card_file_bytes();
    ASSERT_EQ(f.size(), BLOCK);
    EXPECT_EQ(f[0], 'S');
    EXPECT_EQ(f[1], 'C');
    EXPECT_EQ(f[2], 0x13);
    EXPECT_EQ(f[3], 1);
    std::string title = TITLE;
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(f[4 + 2 * i], title[i] == ' ' ? 0x81 : 0x82) << i;
        EXPECT_EQ(f[5 + 2 * i], call(CHARACTER, (uint8_t)title[i]) & 0xFF) << i;
    }
    EXPECT_EQ(slice(f, 68, 28), std::vector<uint8_t>(28, 0));
    EXPECT_EQ(slice(f, 96, 32), icon_colours(3));
    for (uint8_t i = 0; i < 3; i++) EXPECT_EQ(slice(f, 128 + 128 * i, 128), icon_pixels(i + 1));
    std::vector<uint8_t> img = slice(f, 512, IMAGE_SIZE);
    EXPECT_EQ(word_at(img, 0), id);
    EXPECT_EQ(slice(img, 4, RECORD_SIZE - 4), slice(record, 4, RECORD_SIZE - 4));
    EXPECT_EQ(img[2180], 2);
    EXPECT_EQ(slice(img, 2184, ENTRY_SIZE), e0);
    EXPECT_EQ(slice(img, 2364, ENTRY_SIZE), e1);
    EXPECT_EQ(slice(img, 2544, 360), std::vector<uint8_t>(360, 0));
    EXPECT_EQ(word_at(img, 2904), byte_sum(img)) << "a matching byte sum";
    EXPECT_EQ(slice(f, 512 + IMAGE_SIZE, BLOCK - 512 - IMAGE_SIZE), std::vector<uint8_t>(BLOCK - 512 - IMAGE_SIZE, 0));

    // Scan again: the save is found, everything in memory forgotten until the load.
    EXPECT_EQ(call(LAYER_SCAN), 1u);
    EXPECT_EQ(word_of("card_slot_status", 0), 0u);
    EXPECT_EQ(word_of("card_save_index", 0), 0u);
    EXPECT_EQ(word_of("card_slot_save_id", 0), 0u);
    EXPECT_EQ(guest_read(RECORDS, RECORD_SIZE), std::vector<uint8_t>(RECORD_SIZE, 0));

    EXPECT_EQ(call(LOAD), 1u);
    EXPECT_EQ(word_of("card_slot_loaded", 0), 1u);
    EXPECT_EQ(word_of("card_slot_save_id", 0), id);
    EXPECT_EQ(word_of("profile_entry_count", 0), 2u);
    std::vector<uint8_t> want = record;
    for (int b = 0; b < 4; b++) want[b] = (uint8_t)(id >> (8 * b));
    EXPECT_EQ(guest_read(RECORDS, RECORD_SIZE), want);
    for (uint32_t j = 0; j < 2; j++) {
        std::vector<uint8_t> e = guest_read(entry_of(0, j), ENTRY_SIZE);
        EXPECT_EQ(word_at(e, 0), id) << "owned by the save";
        EXPECT_EQ(slice(e, 4, ENTRY_SIZE - 4), slice(j == 0 ? e0 : e1, 4, ENTRY_SIZE - 4));
    }
    EXPECT_EQ(guest_read(entry_of(0, 2), ENTRY_SIZE), std::vector<uint8_t>(ENTRY_SIZE, 0));
    EXPECT_EQ(nb.given, nb.taken);
    EXPECT_EQ(nb.hold_depth, 0);

    // A later save overwrites the data area in two calls and keeps the header.
    std::vector<uint8_t> header = slice(f, 0, 512);
    SB(RECORDS + 100, 0x5A);
    frames = nb.box_frames;
    EXPECT_EQ(call(WRITE_BOTH), 1u);
    EXPECT_EQ(nb.box_frames - frames, 2);
    std::vector<uint8_t> g = card_file_bytes();
    EXPECT_EQ(slice(g, 0, 512), header);
    EXPECT_EQ(g[512 + 100], 0x5A);
    EXPECT_EQ(word_at(g, 512 + 2904), byte_sum(slice(g, 512, IMAGE_SIZE)));
}

struct card_case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    uint32_t scan, status, load, status_after_load, loaded, write, status_after_write;
    bool logged;
};

TEST_F(CardSaves, CardsGiveTheirStatusesAndDamagedSavesAreLeftAlone) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> full;
    for (int k = 0; k < 15; k++) full.push_back({"BISLPS-0000" + std::to_string(k % 10) + "OTHER" + std::to_string(k), {}});
    const card_case cases[] = {
        {"an empty card: the read answers no save (4)", {}, 0, 4, 1, 4, 0, 1, 4, false},
        {"a card full of other games", full, 0, 8, 1, 4, 0, 0, 0x20, false},
        {"a valid save", {{SAVE_NAME, save_file(77, 1, true)}}, 1, 0, 1, 0, 1, 1, 0, false},
        {"a save with a damaged sum", {{SAVE_NAME, save_file(77, 1, false)}}, 1, 0, 1, 64, 0, 1, 64, false},
        {"a save with a count byte of 5", {{SAVE_NAME, save_file(77, 5, true)}}, 1, 0, 1, 64, 0, 1, 64, true},
    };
    for (const card_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        card_image img;
        uint32_t frame = 1;
        for (const auto& file : c.files) img.add_file(file.first, {frame++}, file.second);
        insert_card(img);
        boot_saves();
        EXPECT_EQ(call(LAYER_SCAN), c.scan);
        EXPECT_EQ(word_of("card_slot_status", 0), c.status);
        std::string before = read_file(path);
        std::string log = log_of([&] { EXPECT_EQ(call(LOAD), c.load); });
        EXPECT_EQ(word_of("card_slot_status", 0), c.status_after_load);
        EXPECT_EQ(word_of("card_slot_loaded", 0), c.loaded);
        EXPECT_EQ(log.find("saves: the save in slot") != std::string::npos, c.logged) << log;
        EXPECT_TRUE(read_file(path) == before) << "the load writes nothing";
        if (!c.loaded) {
            EXPECT_EQ(word_of("profile_entry_count", 0), 0u);
        }
        if (c.status_after_load == 64) continue; // a damaged save is not written over by the test
        EXPECT_EQ(call(WRITE_BOTH), c.write);
        EXPECT_EQ(word_of("card_slot_status", 0), c.status_after_write);
        if (c.write == 0) {
            EXPECT_TRUE(read_file(path) == before) << "nothing created";
        }
        EXPECT_EQ(nb.hold_depth, 0);
        EXPECT_EQ(nb.given, nb.taken);
    }
}

TEST_F(CardSaves, StatusQueryAndEmptySaveOnARealCard) {
    insert_card();
    boot_saves();
    EXPECT_EQ(call(STATUS_QUERY, 0), 3u) << "no save file and room (after the new-card answer)";
    EXPECT_EQ(call(STATUS_QUERY, 1), 1u) << "no card";
    EXPECT_EQ(call(LAYER_SCAN), 0u);
    nb.random_script = {555};
    EXPECT_EQ(call(EMPTY_SAVE, 0), 1u);
    EXPECT_EQ(word_of("card_slot_status", 0), 0u);
    std::vector<uint8_t> f = card_file_bytes();
    std::vector<uint8_t> want(IMAGE_SIZE, 0);
    want[0] = 555 & 0xFF;
    want[1] = 555 >> 8;
    want[2904] = (uint8_t)(want[0] + want[1]);
    EXPECT_EQ(slice(f, 512, IMAGE_SIZE), want);
    EXPECT_EQ(call(STATUS_QUERY, 0), 0u) << "the card holds the save now";
    EXPECT_EQ(call(FORMAT, 0), 1u);
    EXPECT_EQ(call(STATUS_QUERY, 0), 3u) << "formatted: no save again";
}

} // namespace
