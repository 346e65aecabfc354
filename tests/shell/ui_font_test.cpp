// Recognising the game's UI fonts and item icons: a slot is announced to the renderer only
// when the data the loader put into guest memory equals the file of that name in the data
// file on disk, byte for byte. The data files here are the tests' own, with files of their
// own bytes under the game's names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/font_tables.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/ui_font.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {
constexpr uint32_t RECORD = 0x80180000u; // where the tests put a slot's file record
constexpr uint32_t DATA = 0x80180100u;   // and its loaded entries
constexpr uint32_t NAME = 0x80181000u;

// One shape serves both hooks: in fonts, kind holds a UI_KIND_ value, while in items it holds the
// enabled flag, 0 or 1.
struct registration {
    int32_t slot, kind, palette, page;
};
// Kept at namespace scope because the hooks are plain functions with no context argument; SetUp
// empties both lists so that tests do not see each other's calls.
std::vector<registration> fonts, items;
// The casts are required: putting a uint32_t variable into an int32_t member inside braces is a
// narrowing conversion and would not compile.
void record_font(int32_t slot, int32_t kind, uint32_t palette, uint32_t page) {
    fonts.push_back({slot, kind, (int32_t)palette, (int32_t)page});
}
void record_items(int32_t slot, int32_t enabled, uint32_t palette, uint32_t page) {
    items.push_back({slot, enabled, (int32_t)palette, (int32_t)page});
}

// A UI file: a 20-byte header, then the entries.
std::vector<uint8_t> ui_file(uint32_t entry_bytes, uint32_t seed) {
    // The 64 extra bytes make the file longer than the compared block, so a match cannot depend on
    // the file ending where the loaded entries end.
    std::vector<uint8_t> f = data_file_pattern(UI_FILE_HEADER + entry_bytes + 64, seed);
    return f;
}
// Skips the header, as the loaded data holds entries only. n must not exceed the bytes after the
// header, or the iterators run past the vector's end.
std::vector<uint8_t> entries_of(const std::vector<uint8_t>& file, uint32_t n) {
    return std::vector<uint8_t>(file.begin() + UI_FILE_HEADER, file.begin() + UI_FILE_HEADER + n);
}

// Each test starts with recording hooks and a freshly written data file holding all three known
// files. The seeds 3, 7 and 11 give them differing contents, so one cannot pass for another.
class UiFont : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        ui_font_forget();
        ui_font_hooks.font_register = record_font;
        ui_font_hooks.items_register = record_items;
        fonts.clear();
        items.clear();
        scrn = ui_file(UI_FONT_COMPARED, 3);
        actn = ui_file(UI_FONT_COMPARED, 7);
        icons = ui_file(UI_ITEM_COMPARED, 11);
        // The files sit in two packages; the item icons inside a package in a package.
        std::vector<uint8_t> nested = data_file_pack({{"ACTNOVL1.BIN", icons}, {"OTHER.BIN", {1, 2, 3, 4}}});
        // The names differ in case and extension on purpose (SCRNFNT.FNT against actnfnt), so the
        // lookup in the package has to tolerate both.
        data_file df = data_file_build({
            {"FRONTEND", {{"README.TXT", data_file_pattern(100, 1)}, {"SCRNFNT.FNT", scrn}}},
            {"INGAME", {{"actnfnt", actn}, {"ICONS.PAK", nested}}},
        });
        path = dir.file("data.big");
        // Building the string from an iterator pair keeps zero bytes; going through a C string
        // would cut the image at the first one.
        ASSERT_TRUE(write_file(path, std::string(df.image.begin(), df.image.end())));
        ui_font_set_data_file(path.c_str());
    }
    // The hooks and the data file path are global state that outlives the fixture, so they are put
    // back for whatever test runs next.
    void TearDown() override {
        ui_font_hooks_set_defaults();
        ui_font_set_data_file(nullptr);
        ui_font_forget();
    }
    // The loader's result in slot: a record with count entries at DATA, and the image.
    void load(uint32_t slot, uint32_t count, const std::vector<uint8_t>& entries) {
        // Every slot points at the same RECORD and DATA, so a second load overwrites what the
        // first one left. Only the table word and the image belong to one slot.
        guest_write_words(UI_SLOT_RECORDS + 4 * slot, {RECORD});
        guest_write_words(RECORD, {count, DATA});
        guest_write(DATA, entries.data(), (uint32_t)entries.size());
        // Palette and page carry the slot number, which shows that the values came from the right
        // slot's image: slot 2 gives 0x7802 and 0x0012, slot 7 gives 0x7807 and 0x0017.
        const uint16_t image[2] = {(uint16_t)(0x7800 + slot), (uint16_t)(0x0010 + slot)};
        guest_write(UI_SLOT_IMAGES + UI_IMAGE_STRIDE * slot, image, sizeof image);
    }
    temp_dir dir;
    std::string path;
    std::vector<uint8_t> scrn, actn, icons;
};
} // namespace

TEST_F(UiFont, KindsComeFromTheFileNameInAnyCase) {
    // Directories with either slash, an extension and a ";1" suffix are ignored, but the remaining
    // stem has to match whole: "scrnfnt2" is one character too long and "actnovl" one too short.
    const struct {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"scrnfnt", UI_KIND_SCREEN_FONT}, {"ACTNFNT.FNT", UI_KIND_ACTION_FONT}, {"\\DATA\\ActnOvl1.bin;1", UI_KIND_ITEMS},
        {"scrnfnt2", UI_KIND_NONE},       {"actnovl", UI_KIND_NONE},             {"", UI_KIND_NONE},
        {"fonts/scrnfnt.x", UI_KIND_SCREEN_FONT},
    };
    for (const auto& c : cases) {
        guest_write_string(NAME, c.name);
        EXPECT_EQ(ui_font_shell_kind(NAME), c.kind) << c.name;
    }
    EXPECT_EQ(ui_font_shell_kind(0x1F000000u), UI_KIND_NONE) << "an unmapped name";
}

// Follows three slots through a successful match, one per kind, with the recorded calls adding up
// across them.
TEST_F(UiFont, OriginalFilesRegisterTheirSlotsWithPaletteAndPage) {
    load(2, UI_FONT_ENTRIES, entries_of(scrn, UI_FONT_COMPARED));
    ui_font_shell_loaded(2, UI_KIND_SCREEN_FONT);
    // Asserted rather than expected, since fonts[0] below would be read out of bounds if nothing
    // was recorded.
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].slot, 2);
    EXPECT_EQ(fonts[0].kind, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts[0].palette, 0x7802);
    EXPECT_EQ(fonts[0].page, 0x0012);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, 0) << "the slot's items are cleared first";

    load(5, UI_FONT_ENTRIES, entries_of(actn, UI_FONT_COMPARED));
    ui_font_shell_loaded(5, UI_KIND_ACTION_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_ACTION_FONT);

    // The item icons were found inside a package inside a package.
    load(7, UI_ITEM_ENTRIES, entries_of(icons, UI_ITEM_COMPARED));
    ui_font_shell_loaded(7, UI_KIND_ITEMS);
    // Loading item icons also reports the slot to the font hook, as no font, so a font registered
    // there earlier does not linger.
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE);
    // One clearing call each for slots 2 and 5, then a clearing and an enabling call for slot 7: 1
    // + 1 + 2 = 4.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items.back().slot, 7);
    EXPECT_EQ(items.back().kind, 1);
    EXPECT_EQ(items.back().palette, 0x7807);
    EXPECT_EQ(items.back().page, 0x0017);
}

// Each case spoils one condition of a match and leaves the others intact, so a refusal can be
// traced to that condition.
TEST_F(UiFont, ChangedDataNeverRegisters) {
    struct change {
        const char* what;
        int32_t kind;
        uint32_t count;
        // The value -2 swaps in the screen font's entries. A value of 0 or more indexes the
        // entries and must lie inside the compared block, or the change would go past the vector.
        int flip; // byte of the entries changed, -1 none
    } cases[] = {
        {"one byte of a font differs", UI_KIND_SCREEN_FONT, UI_FONT_ENTRIES, 3071},
        {"the first byte differs", UI_KIND_ACTION_FONT, UI_FONT_ENTRIES, 0},
        {"a font with another count", UI_KIND_SCREEN_FONT, 255, -1},
        {"the other font's bytes", UI_KIND_ACTION_FONT, UI_FONT_ENTRIES, -2},
        {"item icons of 27 entries", UI_KIND_ITEMS, 27, -1},
        {"one byte of the icons differs", UI_KIND_ITEMS, UI_ITEM_ENTRIES, 335},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fonts.clear();
        items.clear();
        std::vector<uint8_t> e = c.kind == UI_KIND_ITEMS          ? entries_of(icons, UI_ITEM_COMPARED)
                                 : c.kind == UI_KIND_ACTION_FONT  ? entries_of(actn, UI_FONT_COMPARED)
                                                                  : entries_of(scrn, UI_FONT_COMPARED);
        // These bytes are a genuine font, but announced under the other kind; data has to match
        // the file of its own kind, not just some known file.
        if (c.flip == -2) e = entries_of(scrn, UI_FONT_COMPARED);
        // XOR with a nonzero mask changes the byte whatever it held, so the case cannot turn into
        // a match by chance.
        if (c.flip >= 0) e[(size_t)c.flip] ^= 0x40;
        load(1, c.count, e);
        ui_font_shell_loaded(1, c.kind);
        ASSERT_FALSE(fonts.empty());
        EXPECT_EQ(fonts.back().kind, UI_KIND_NONE);
        // Clearing calls are allowed here; what must not appear is an enabling one.
        for (const auto& i : items) EXPECT_EQ(i.kind, 0);
    }
}

TEST_F(UiFont, SlotsWithoutDataOrOtherKindsAreUnregistered) {
    load(3, UI_FONT_ENTRIES, entries_of(scrn, UI_FONT_COMPARED));
    // The bytes in memory are the real screen font, yet the kind derived from the name is none, so
    // matching data alone does not register a slot.
    ui_font_shell_loaded(3, UI_KIND_NONE);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE) << "a file named otherwise";
    ui_font_shell_loaded(3, 5);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE) << "a kind above 2";
    // Count stays correct and only the address becomes zero, which isolates the check on the
    // address.
    guest_write_words(RECORD, {UI_FONT_ENTRIES, 0});
    ui_font_shell_loaded(3, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE) << "no data address";
    // Byte 12 is slot 3's word in the table, 4 * 3, the same place load wrote to.
    guest_write_words(UI_SLOT_RECORDS + 12, {0});
    ui_font_shell_loaded(3, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE) << "no record";
    // The last entry would still be the one from the previous call, so the number of calls is
    // compared to show that slot 8 triggers none.
    const size_t before = fonts.size();
    ui_font_shell_loaded(8, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.size(), before) << "slot 8 does not exist";
}

TEST_F(UiFont, DataOutsideMappedMemoryNeverMatches) {
    // The compared block would run past the end of RAM.
    const uint32_t near_end = 0x80200000u - 1000;
    // The empty vector still sets up the slot's table word and image; the record is then
    // redirected below.
    load(4, UI_FONT_ENTRIES, {});
    guest_write_words(RECORD, {UI_FONT_ENTRIES, near_end});
    std::vector<uint8_t> e = entries_of(scrn, UI_FONT_COMPARED);
    // Fills memory from 0x801FFC18 exactly up to the end with the font's true first 1000 bytes.
    // Everything readable matches, so the refusal has to come from the block's range and not from
    // a differing byte.
    guest_write(near_end, e.data(), 1000);
    ui_font_shell_loaded(4, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE);
    guest_write_words(RECORD, {UI_FONT_ENTRIES, 0x1F000000u});
    ui_font_shell_loaded(4, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE);
}

TEST_F(UiFont, SignaturesComeFromTheDataFileOnDiskAndFollowIt) {
    load(0, UI_FONT_ENTRIES, entries_of(scrn, UI_FONT_COMPARED));
    // Establishes that these bytes are recognised with the first data file, which gives the later
    // refusal its meaning.
    ui_font_shell_loaded(0, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(ui_font_signature_count(UI_KIND_SCREEN_FONT), 1);
    // Another data file whose font differs: the same loaded bytes are no longer recognised.
    std::vector<uint8_t> other = ui_file(UI_FONT_COMPARED, 99);
    data_file df = data_file_build({{"FRONTEND", {{"SCRNFNT.FNT", other}}}});
    std::string second = dir.file("other.big");
    ASSERT_TRUE(write_file(second, std::string(df.image.begin(), df.image.end())));
    // No ui_font_forget call comes between, so changing the path has to be enough to drop the
    // signatures taken from the first file.
    ui_font_set_data_file(second.c_str());
    // Guest memory is untouched since the first call; only the file on disk that it is compared
    // with has changed.
    ui_font_shell_loaded(0, UI_KIND_SCREEN_FONT);
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE);
    EXPECT_EQ(ui_font_signature_count(UI_KIND_ITEMS), 0) << "that file has no item icons";
}

TEST_F(UiFont, MissingOrDamagedDataFileRecognisesNothing) {
    ui_font_set_data_file(dir.file("none.big").c_str());
    load(0, UI_FONT_ENTRIES, entries_of(scrn, UI_FONT_COMPARED));
    // Capturing starts after the path is set and before the slot is announced, so the message is
    // expected when the file is first needed, not when it is named.
    testing::internal::CaptureStderr();
    ui_font_shell_loaded(0, UI_KIND_SCREEN_FONT);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fonts.back().kind, UI_KIND_NONE);
    EXPECT_NE(log.find("ui-font: data file"), std::string::npos) << log;
    // A table whose entries point past the file's end is walked without reading outside it.
    std::string damaged(2048, '\0');
    // Only the first word is copied: the number of table entries, 2. Each entry takes 24 bytes, a
    // 12-byte name field and then offset and length, so the entries start at bytes 4 and 28.
    const uint32_t words[] = {2, 0, 0, 0};
    std::memcpy(&damaged[0], words, 4);
    std::memcpy(&damaged[4], "SCRNFNT.FNT", 11);
    // The end, 0x7FFFFF00 + 0x1000 = 0x80000F00, lies far beyond the 2048 bytes and also exceeds a
    // signed 32-bit integer, so a range check done in signed arithmetic could be fooled.
    const uint32_t far[2] = {0x7FFFFF00u, 0x1000};
    std::memcpy(&damaged[16], far, 8);
    std::memcpy(&damaged[28], "FRONTEND", 8);
    // Offset 0 with length 2048 covers the whole file, so opening this package leads back to the
    // same table. The walk has to stop by itself instead of descending forever.
    const uint32_t inside[2] = {0, 2048};
    std::memcpy(&damaged[40], inside, 8); // the package that is the file itself
    ASSERT_TRUE(write_file(dir.file("damaged.big"), damaged));
    ui_font_set_data_file(dir.file("damaged.big").c_str());
    EXPECT_EQ(ui_font_signature_count(UI_KIND_SCREEN_FONT), 0);
}

TEST_F(UiFont, ResetUnregistersEverySlot) {
    ui_font_shell_assets_reset();
    // Exactly one call per slot on each hook; the asserts also protect the indexing in the loop,
    // which relies on ascending slot order.
    ASSERT_EQ(fonts.size(), UI_SLOTS);
    ASSERT_EQ(items.size(), UI_SLOTS);
    for (uint32_t s = 0; s < UI_SLOTS; s++) {
        EXPECT_EQ(fonts[s].slot, (int32_t)s);
        EXPECT_EQ(fonts[s].kind, UI_KIND_NONE);
        EXPECT_EQ(items[s].kind, 0);
    }
}

TEST_F(UiFont, RenderersItemSlotsFollowTheDefaultHooks) {
    // Replaces the recorders from SetUp, so the registration lands in the renderer's own table and
    // fonts and items stay empty.
    ui_font_hooks_set_defaults();
    load(6, UI_ITEM_ENTRIES, entries_of(icons, UI_ITEM_COMPARED));
    ui_font_shell_loaded(6, UI_KIND_ITEMS);
    EXPECT_EQ(skr_hd_item_slots[6].enabled, 1);
    EXPECT_EQ(skr_hd_item_slots[6].clut, 0x7806);
    // The mask keeps the low five bits; 0x0016 fits in them, so the expected value is still 0x16.
    EXPECT_EQ(skr_hd_item_slots[6].tpage, 0x0016 & 0x1F);
    ui_font_shell_assets_reset();
    EXPECT_EQ(skr_hd_item_slots[6].enabled, 0);
}

TEST_F(UiFont, HdGlyphsForTheRendererComeFromTheLayout) {
    const skr_hd_glyph* a = ui_font_hd_glyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advance, hd_font_rects_actnfnt['A'].w);
    EXPECT_EQ(a->left, hd_font_rects_actnfnt['A'].left);
    EXPECT_EQ(a->centre_x, hd_font_centers['A'][0]);
    // Lower case shares the capital's position in the layout.
    EXPECT_EQ(ui_font_hd_glyph('a')->left, a->left);
    ASSERT_NE(ui_font_hd_glyph(' '), nullptr) << "space advances";
    EXPECT_EQ(ui_font_hd_glyph(' ')->right, ui_font_hd_glyph(' ')->left) << "but draws nothing";
    EXPECT_EQ(ui_font_hd_glyph(7), nullptr);
    ui_font_install();
    // Compares pointers, so the installed hook has to hand out the very same glyph object as the
    // direct call.
    EXPECT_EQ(skr_draw_hooks.hd_glyph('B'), ui_font_hd_glyph('B'));
    // The fixture's TearDown does not restore these hooks, so the test does it before leaving.
    skr_draw_hooks_set_defaults();
}

// The overlay font's round brackets are round: the profile screen's "(the save files stay on
// disk)" must not read as "{...}". A curly bracket's outer edge reaches its extreme column in
// one point at mid height; a round one holds it for a long stretch.
TEST(OverlayFont, RoundBracketsAreCurvesNotCurlyBrackets) {
    // Measures one bracket drawn in an 8 by 16 cell. Returns how many rows have their outer edge
    // in the outermost column, and how many rows hold any ink.
    auto outer_rows = [](char c, bool left) {
        std::vector<uint32_t> px(OV_W * OV_H, 0);
        const char text[2] = {c, 0};
        ov_text(px.data(), 0, 0, text, 0xFFFFFFFFu);
        // Both starting values lie just outside columns 0 to 7, so the first inked row replaces
        // them.
        int extreme = left ? 8 : -1, at_extreme = 0, rows = 0;
        std::vector<int> edge;
        for (int y = 0; y < 16; y++) {
            int e = -1;
            for (int x = 0; x < 8; x++)
                if (px[y * OV_W + x]) {
                    // For a left bracket the first inked pixel counts; for a right one each later
                    // pixel overwrites e, leaving the last.
                    if (left && e < 0) e = x;
                    if (!left) e = x;
                }
            if (e < 0) continue;
            rows++;
            edge.push_back(e);
            if (left ? e < extreme : e > extreme) extreme = e;
        }
        // A second pass is needed because the outermost column is known only after all rows are
        // seen. Edges 5,4,3,3,3,3,3,3,4,5 give column 3, held in 6 of 10 rows.
        for (int e : edge) at_extreme += e == extreme;
        return std::make_pair(at_extreme, rows);
    };
    for (auto [c, left] : {std::pair{'(', true}, std::pair{')', false}}) {
        auto [held, rows] = outer_rows(c, left);
        // A nearly blank glyph could meet the ratio below with just a row or two, so a minimum
        // height comes first.
        ASSERT_GT(rows, 8) << c;
        // Held for at least half the rows: 6 of 10 passes, as 12 >= 10, while a single point, 1 of
        // 10, does not.
        EXPECT_GE(2 * held, rows) << c << ": the outer edge reaches its column in " << held << " of " << rows
                                  << " rows";
    }
    // The counter-check: curly brackets must fall below the same threshold, which shows that the
    // measure tells the two shapes apart. A blank glyph fails as well, since 0 < 0 is false.
    for (auto [c, left] : {std::pair{'{', true}, std::pair{'}', false}}) {
        auto [held, rows] = outer_rows(c, left);
        EXPECT_LT(2 * held, rows) << c;
    }
}
