// The save file's card header: the character conversion by the planted tables, the header's
// bytes (magic, counts, full-width title, the zero gap, the icon frames and the palette of the
// third image), the icon files read from the open package at every build, and the stops for a
// missing or short icon file; icon images laid out otherwise clear their part.
#include "tests/recomp/game_saves_test.h"

#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

using namespace saves_test;

namespace {

// Guest address the header is built at. The tests read it as magic at 0, counts at 2 and 3, 32
// two-byte title characters from 4, the zero gap from 68, a 32-byte palette from 96 and three
// 128-byte frames from 128 to 511.
constexpr uint32_t HDR = 0x80150000u;

class SaveHeader : public ::testing::Test {
protected:
    // Tests that run several cases call this again between them, because they compare the recorded
    // messages as a whole list.
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_saves_data();
        install_neighbours();
    }
    // Expected symbol codes are read from the planted table, so the tests hold no second copy of
    // them.
    static uint32_t symbol(uint32_t entry) { return word_of("symbol_codes", entry); }
    static std::vector<uint8_t> build(void) {
        // The target starts as 0xEE throughout, so a byte the routine leaves unwritten, in the
        // zero gap for one, shows up in the comparison.
        std::vector<uint8_t> dirt(512, 0xEE);
        guest_write(HDR, dirt.data(), 512);
        call(HEADER, HDR);
        return guest_read(HDR, 512);
    }
    static void plant_title(const std::string& t) {
        std::string s = t;
        // The title field is exactly 32 characters: a shorter text is padded with spaces, a longer
        // one cut.
        s.resize(32, ' ');
        guest_data_plant_string("card_title", s);
    }
};

TEST_F(SaveHeader, CharactersConvertByTheirRangeOrTheTable) {
    // The symbol table has 33 entries for the printable characters that are neither digits nor
    // letters: space is entry 0, '!' to '/' are 1 to 15, ':' to '@' 16 to 22, '[' to the backquote
    // 23 to 28, and '{' to '~' 29 to 32.
    const struct {
        uint32_t c, code;
    } cases[] = {
        {' ', 0x8140},          {'!', symbol(1)},  {'/', symbol(15)}, {':', symbol(16)}, {'@', symbol(22)},
        {'[', symbol(23)},      {'`', symbol(28)}, {'{', symbol(29)}, {'~', symbol(32)}, {'0', 0x824F},
        {'7', 0x824F + 7},      {'A', 0x8260},     {'Z', 0x8260 + 25}, {'a', 0x8281},    {'z', 0x8281 + 25},
        {0x100 | 'B', 0x8261}, // only the low byte counts
    };
    for (const auto& c : cases) EXPECT_EQ(call(CHARACTER, c.c), c.code) << std::hex << c.c;
    EXPECT_EQ(kernel_console(), "");
}

TEST_F(SaveHeader, CharactersFollowThePlantedRecords) {
    // A range record is a code and the character that has it. With '5' at 0x9000, '7' gives
    // 0x9002; with 'C' at 0x7000, 'A' gives 0x6FFE. The distance can be negative, so the record's
    // character is not the lower bound of its range.
    guest_data_plant_values("digit_range", {0x9000, '5'});
    guest_data_plant_values("capital_range", {0x7000, 'C'});
    std::vector<uint32_t> symbols(33);
    // The codes fall as the index rises, from 0x4021 at entry 0 to 0x4001 at entry 32, so adding
    // an offset to a first code cannot pass for reading the table.
    for (uint32_t i = 0; i < 33; i++) symbols[i] = 0x4000 + 33 - i;
    guest_data_plant_values("symbol_codes", symbols);
    EXPECT_EQ(call(CHARACTER, '7'), 0x9002u) << "the record's code plus the distance from its character";
    EXPECT_EQ(call(CHARACTER, 'A'), 0x7000u - 2);
    EXPECT_EQ(call(CHARACTER, ' '), 0x4000u + 33);
    EXPECT_EQ(call(CHARACTER, '~'), 0x4000u + 1);
}

TEST_F(SaveHeader, CharactersOutsideThePrintableRangeGiveZeroAndAMessage) {
    // 0x1F and 0x7F lie just outside space and '~'. 0xC1 is 'A' with the top bit set, which has to
    // be refused and not masked down to the letter.
    for (uint32_t c : {0x00u, 0x1Fu, 0x7Fu, 0x80u, 0xC1u, 0xFFu}) {
        kernel_console().clear();
        EXPECT_EQ(call(CHARACTER, c), 0u) << c;
        char want[32];
        std::snprintf(want, sizeof want, "bad char %x\n", c);
        EXPECT_EQ(kernel_console(), want);
    }
}

TEST_F(SaveHeader, HeaderHoldsMagicCountsTitleGapPaletteAndFrames) {
    plant_title("AB");
    std::vector<uint8_t> h = build();
    EXPECT_EQ(h[0], 0x53);
    EXPECT_EQ(h[1], 0x43);
    EXPECT_EQ(h[2], 0x13) << "three frames shown in turn";
    EXPECT_EQ(h[3], 1) << "one block";
    EXPECT_EQ(h[4], 0x82);
    EXPECT_EQ(h[5], 0x60) << "the low byte of A's code";
    EXPECT_EQ(h[6], 0x82);
    EXPECT_EQ(h[7], 0x61);
    for (uint32_t i = 2; i < 32; i++) {
        EXPECT_EQ(h[4 + 2 * i], 0x81) << i;
        EXPECT_EQ(h[5 + 2 * i], 0x40) << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 68, h.begin() + 96), std::vector<uint8_t>(28, 0));
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 96, h.begin() + 128), icon_colours(3)) << "the third image's colours";
    // Frame i fills bytes 128 + 128 * i up to 256 + 128 * i, so the third one ends at 512 with the
    // header.
    for (uint8_t i = 0; i < 3; i++)
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 128 + 128 * i, h.begin() + 256 + 128 * i), icon_pixels(i + 1));
    EXPECT_EQ(nb.opened, (std::vector<std::string>{"ICON1.TIM", "ICON2.TIM", "ICON3.TIM"}));
    EXPECT_EQ(nb.closed, 3);
    EXPECT_TRUE(nb.fatal_messages.empty());
}

TEST_F(SaveHeader, TitleConvertsEveryCharacterThroughTheTables) {
    std::vector<uint8_t> h = build();
    std::string title = TITLE;
    for (uint32_t i = 0; i < 32; i++) {
        uint32_t code = call(CHARACTER, (uint8_t)title[i]);
        // The first byte of a pair depends on whether the title character is a space; the second
        // is the low byte of the converted code.
        EXPECT_EQ(h[4 + 2 * i], title[i] == ' ' ? 0x81 : 0x82) << i;
        EXPECT_EQ(h[5 + 2 * i], code & 0xFF) << i;
    }
}

TEST_F(SaveHeader, ATitleByteOutsideTheRangeWritesItsPairAndOneMessage) {
    std::string t = "AB";
    t.resize(32, ' ');
    // Index 5 lands at header bytes 14 and 15 (4 + 2 * 5). The refused character converts to 0,
    // yet its first byte is still 0x82 because that byte is not taken from the code.
    t[5] = 0;
    guest_data_plant_values("card_title", std::vector<uint32_t>(t.begin(), t.end()));
    kernel_console().clear();
    std::vector<uint8_t> h = build();
    EXPECT_EQ(h[14], 0x82);
    EXPECT_EQ(h[15], 0x00);
    EXPECT_EQ(kernel_console(), "bad char 0\n");
}

TEST_F(SaveHeader, IconFilesAreReadAtEveryBuild) {
    build();
    nb.files["ICON2.TIM"] = icon_image(7);
    std::vector<uint8_t> h = build();
    // Three opens for each of the two builds: nothing is kept from the first, so the replaced file
    // shows in the second frame.
    EXPECT_EQ(nb.opened.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 256, h.begin() + 384), icon_pixels(7));
}

TEST_F(SaveHeader, AMissingIconFileStopsTheGameNamingIt) {
    // Plays the guest's sprintf for a format with one %s: a[0] is the destination, a[1] the format
    // and a[2] the string put in.
    sandbox_fake(SPRINTF, [](const sandbox_args& a) {
        std::string f = guest_read_string(a.a[1]), arg = guest_read_string(a.a[2]);
        size_t at = f.find("%s");
        guest_write_string(a.a[0], f.substr(0, at) + arg + f.substr(at + 2));
    });
    nb.files.erase("ICON2.TIM");
    call(ICON, HDR);
    EXPECT_EQ(nb.fatal_messages, std::vector<std::string>{"no icon ICON2.TIM"});
    // The two opens are ICON1.TIM and the failed try at ICON2.TIM; the third file is not reached.
    EXPECT_EQ(nb.opened.size(), 2u) << "the stop comes at once";
}

TEST_F(SaveHeader, AnIconFileThatDoesNotRead192BytesStopsTheGame) {
    // 191 is one byte short of the 192 the routine needs.
    for (size_t size : {100u, 191u}) {
        SetUp();
        std::vector<uint8_t> img = icon_image(3);
        img.resize(size);
        nb.files["ICON3.TIM"] = img;
        call(ICON, HDR);
        EXPECT_EQ(nb.fatal_messages, std::vector<std::string>{ICON_SHORT_TEXT}) << size;
    }
    SetUp();
    std::vector<uint8_t> longer = icon_image(3);
    longer.resize(300, 0x77);
    nb.files["ICON3.TIM"] = longer;
    call(ICON, HDR);
    EXPECT_TRUE(nb.fatal_messages.empty()) << "the first 192 bytes are read";
}

TEST_F(SaveHeader, ThePaletteComesFromTheThirdImageOnly) {
    std::vector<uint8_t> colours(32, 0x11);
    guest_write(HDR + 96, colours.data(), 32);
    call(ICON, HDR);
    EXPECT_EQ(guest_read(HDR + 96, 32), icon_colours(3));
    // If the first and third images had equal colours, the check above would pass whichever of
    // them was used.
    EXPECT_NE(icon_colours(1), icon_colours(3));
}

TEST_F(SaveHeader, IconImagesLaidOutOtherwiseClearTheirPart) {
    // The third image without a colour table: the palette is cleared, the frames kept.
    std::vector<uint8_t> no_colours = icon_image(3);
    // Byte 4 is the low byte of the TIM flag word; zero removes the flag that announces a colour
    // table.
    no_colours[4] = 0;
    nb.files["ICON3.TIM"] = no_colours;
    std::vector<uint8_t> dirt(512, 0xEE);
    guest_write(HDR, dirt.data(), 512);
    ::testing::internal::CaptureStderr();
    call(ICON, HDR);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest_read(HDR + 96, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(guest_read(HDR, 96), std::vector<uint8_t>(96, 0xEE)) << "nothing before the palette";
    EXPECT_NE(log.find("saves: image 3 of the card icon"), std::string::npos) << log;

    // A colour block whose length runs past the file: that image's frame is cleared.
    std::vector<uint8_t> long_block = icon_image(2);
    // Byte 8 is the low byte of the colour block's length. 0xF0 makes it at least 240, more than
    // the 192 bytes read from the file.
    long_block[8] = 0xF0;
    // The third image is whole again, so its palette must return even though image 2 is refused in
    // the same call.
    nb.files["ICON3.TIM"] = icon_image(3);
    nb.files["ICON2.TIM"] = long_block;
    ::testing::internal::CaptureStderr();
    call(ICON, HDR);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest_read(HDR + 256, 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(guest_read(HDR + 128, 128), icon_pixels(1));
    EXPECT_EQ(guest_read(HDR + 96, 32), icon_colours(3));
    EXPECT_NE(log.find("saves: image 2 of the card icon"), std::string::npos) << log;
}

} // namespace
