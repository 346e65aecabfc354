// Fonts and text on the frame manager's real packet allocation and depth insertion: the UI
// reset, the font load with the shell's hooks, case folding in measure and draw, the text
// colour, the zoom icon's countdown and the black bar.
#include <gtest/gtest.h>

#include "runtime/core/cpu.h"
#include "runtime/gfx/ui_fonts.h"
#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

constexpr uint32_t UI_RESET = 0x8001DAB0u, FONT_LOAD = 0x8001DB18u, MENU_FONT = 0x8001DC98u, RACE_FONT = 0x8001DCCCu;
constexpr uint32_t FONT_RELEASE = 0x8001DD3Cu, MEASURE = 0x8001DD4Cu, DRAW_CHAR = 0x8001DDC4u, DRAW_MENU = 0x8001DF98u;
constexpr uint32_t DRAW_RACE = 0x8001E018u, COLOUR = 0x8001DC6Cu, ZOOM_REQUEST = 0x8001E054u, ZOOM_STEP = 0x8001E060u;
constexpr uint32_t BLACK_BAR = 0x8001E344u, PLAYERS = 0x80014004u, SCREEN_W = 0x80014DB0u, UPLOAD = 0x80012A10u;
// SLOTS has four font pointers and IMAGES follows directly after them, with a 36-byte record per
// slot.
constexpr uint32_t SLOTS = 0x8011B4E0u, IMAGES = 0x8011B4F0u, TEXT_COLOUR = 0x800D24FCu, BAR = 0x8011BE68u;
constexpr uint32_t ZOOM_SIZE = 0x800D250Cu, ZOOM_REQ = 0x800D2510u, ZOOM_LAST = 0x800D2511u, ZOOM_DONE = 0x800D2512u;
// STATE is the frame manager's block: +0x6C is the next free packet address, which the tests
// compare to see whether something was drawn.
constexpr uint32_t STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;
constexpr uint32_t FONT = 0x80120000u, GLYPHS = FONT + 20;
// Added to a packet's depth to find its list entry, so an entry is at OT0 + 4 * (BASE + depth).
constexpr uint32_t BASE = 100;

// Gives the frame manager one empty depth list and a packet buffer at PB. The list entries hold
// the end mark 0x00FFFFFF, so after one insertion an entry is just that packet's 24-bit address.
void plant_frame(void) {
    SW(OT_WORDS, OT0);
    SW(STATE + 0x54, 0);
    SW(STATE + 0x6C, PB);
    SW(STATE + 0x74, 132600);
    SW(STATE + 0x70, BASE);
    for (uint32_t e = 0; e < 2048; e++) SW(OT0 + 4 * e, 0x00FFFFFFu);
}

// A font of 256 glyphs: glyph c is c % 16 + 1 wide, 12 high, u = c, v = c + 1.
void plant_font(void) {
    SW(FONT, 256);
    SW(FONT + 4, GLYPHS);
    for (uint32_t c = 0; c < 256; c++) {
        // A glyph record is 12 bytes: width, height, four u bytes and four v bytes, one of each
        // per corner. The u bytes are c + k to tell the corners apart, and for glyph 255 they wrap
        // to 255, 0, 1, 2.
        uint32_t g = GLYPHS + 12 * c;
        SH(g, c % 16 + 1);
        SH(g + 2, 12);
        for (uint32_t k = 0; k < 4; k++) {
            SB(g + 4 + k, (c + k) & 0xFF);
            SB(g + 8 + k, (c + 1) & 0xFF);
        }
    }
    // Slots 0 and 2 share the font, but image data is planted for slot 2 alone.
    SW(SLOTS, FONT);
    SW(SLOTS + 8, FONT);
    SH(IMAGES + 36 * 2 + 28, 0x1111);
    SH(IMAGES + 36 * 2 + 30, 0x2222);
}

TEST(GameWorldFonts, FoldingMeasureAndDraw) {
    sandbox_reset();
    plant_frame();
    plant_font();
    // Folding covers a to z and the accented letters but leaves 123, 247 and 255 as they are.
    // 0x161 is cut to its low byte, 97, before it folds to 65.
    struct fold_case {
        uint32_t code, folded;
    } folds[] = {{97, 65}, {122, 90}, {123, 123}, {233, 201}, {247, 247}, {255, 255}, {0x161, 65}, {65, 65}};
    for (auto& f : folds) {
        R[5] = f.code;
        EXPECT_EQ(sandbox_call(MEASURE), f.folded % 16 + 1) << f.code;
    }
    // With 66 glyphs the last valid code is 65, so B is just outside and measures 0.
    SW(FONT, 66);
    R[5] = 'b'; // B = 66: no glyph
    EXPECT_EQ(sandbox_call(MEASURE), 0u);
    SW(FONT, 256);

    // Draw: slot 2, 'a' at (10, 20), semi-transparent (flag 0), depth 7.
    SW(TEXT_COLOUR, 0xFF102030u);
    // The first stack word is the flag and the second the depth. 0x100 has a zero low byte, so it
    // counts as flag 0; likewise 0x102 below means slot 2.
    guest_write_words(SANDBOX_SP + 16, {0x100, 7});
    R[4] = 0x102;
    R[5] = 'a';
    R[6] = 10;
    R[7] = 20;
    EXPECT_EQ(sandbox_call(DRAW_CHAR), 65u % 16 + 1);
    uint32_t p = PB;
    EXPECT_EQ(LW(OT0 + 4 * (BASE + 7 + 4)), p & 0x00FFFFFFu) << "inserted at depth + 4";
    EXPECT_EQ(LBU(p + 3), 9u);
    // 0x2E is the semi-transparent textured quad. It replaces the colour's top byte, and 0x2C is
    // its opaque form.
    EXPECT_EQ(LW(p + 4), 0x2E102030u);
    // The glyph of A is 65 % 16 + 1 = 2 wide and 12 high, so the corners span x 10 to 12 and y 20
    // to 32.
    const uint32_t xy[4] = {10 | 20u << 16, 12 | 20u << 16, 10 | 32u << 16, 12 | 32u << 16};
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(LW(p + 8 + 8 * k), xy[k]) << k;
        // A first u of 65 shows that 'a' was drawn with the glyph of 'A'.
        EXPECT_EQ(LBU(p + 12 + 8 * k), 65 + k);
        EXPECT_EQ(LBU(p + 13 + 8 * k), 66u);
    }
    EXPECT_EQ(LHU(p + 14), 0x1111u);
    EXPECT_EQ(LHU(p + 22), 0x2222u);
    // Through engine +68 the flag is always 1 (opaque); system +124 draws with slot 0 at depth 0.
    SW(SANDBOX_SP + 16, 3);
    R[4] = 2;
    // The character is cut to its low byte, 'A', and x to its low halfword, 5.
    R[5] = 0x141;
    R[6] = 0x10005;
    R[7] = 6;
    EXPECT_EQ(sandbox_call(DRAW_RACE), 2u);
    EXPECT_EQ(LBU(PB + 40 + 7), 0x2Cu);
    EXPECT_EQ(LHU(PB + 40 + 8), 5u);
    EXPECT_EQ(LW(OT0 + 4 * (BASE + 3 + 4)), (PB + 40) & 0x00FFFFFFu);
    // This 1 is not taken as a depth: the packet lands at BASE + 4, not at BASE + 5.
    SW(SANDBOX_SP + 16, 1);
    R[5] = 'A';
    R[6] = 0;
    R[7] = 0;
    EXPECT_EQ(sandbox_call(DRAW_MENU), 2u);
    EXPECT_EQ(LW(OT0 + 4 * (BASE + 4)), (PB + 80) & 0x00FFFFFFu);
    // No room left: nothing drawn.
    SW(STATE + 0x74, 39);
    EXPECT_EQ(sandbox_call(DRAW_MENU), 0u);
    // The colour at half intensity.
    R[4] = 255;
    R[5] = 1;
    // 0x1FE is cut to 0xFE before halving, giving 0x7F; halving first would give 0xFF. The 1 in
    // the middle halves to 0.
    R[6] = 0x1FE;
    sandbox_call(COLOUR);
    EXPECT_EQ(LW(TEXT_COLOUR), 0xFF7F007Fu);
}

// A character's packet is the same wherever its glyph and its packet lie: the glyph table on
// and off word alignment (its view holds or not), the packet buffer on a page written already
// or not since the marks were cleared (its view holds or not; the page is marked after).
TEST(GameWorldFonts, ACharactersPacketIsTheSameWhereverItsGlyphAndPacketLie) {
    std::vector<uint32_t> packets[4];
    for (uint32_t run = 0; run < 4; run++) {
        // Bit 0 of the run moves the glyphs and bit 1 clears the page marks, so four runs cover
        // the combinations, with run 0 as the reference.
        const bool glyphs_off = run & 1, fresh = run & 2;
        SCOPED_TRACE(::testing::Message() << "glyphs off alignment " << glyphs_off << ", a fresh page " << fresh);
        sandbox_reset();
        plant_frame();
        // 0x402 keeps halfword alignment but breaks word alignment.
        const uint32_t glyphs = GLYPHS + (glyphs_off ? 0x402 : 0);
        SW(FONT, 256);
        SW(FONT + 4, glyphs);
        // The halfwords differ, so a field read from the wrong place changes the packet. The width
        // is 0x0B0A and the height, at k = 2, is 0x0B0A + 0x0404 = 0x0F0E.
        for (uint32_t k = 0; k < 12; k += 2) SH(glyphs + 12 * 'Q' + k, 0x0B0Au + 0x0202u * k);
        SW(SLOTS, FONT);
        SH(IMAGES + 28, 0x1111);
        SH(IMAGES + 30, 0x2222);
        SW(TEXT_COLOUR, 0x00405060u);
        guest_write_words(SANDBOX_SP + 16, {1, 3});
        // Done after the setup's writes, so in these runs it is drawing the character that has to
        // mark the page.
        if (fresh) psx_ram_marks_clear();
        R[4] = 0;
        R[5] = 'q';
        R[6] = 100;
        R[7] = 50;
        EXPECT_EQ(sandbox_call(DRAW_CHAR), 0x0B0Au);
        for (uint32_t k = 0; k < 40; k += 4) packets[run].push_back(LW(PB + k));
        // Marks are per 4 KB page of the 2 MB RAM; PB falls in page 0x160.
        EXPECT_EQ(psx_ram_dirty[(PB & 0x1FFFFFu) >> 12], 1u) << "the packet's page marked";
        EXPECT_EQ(LW(OT0 + 4 * (BASE + 3 + 4)), PB & 0x00FFFFFFu);
    }
    EXPECT_EQ(packets[0][1], 0x2C405060u);
    EXPECT_EQ(packets[0][2], 100u | (50u << 16)) << "the first corner";
    EXPECT_EQ(packets[0][8], (100u + 0x0B0Au) | ((50u + 0x0F0Eu) << 16)) << "the last corner";
    for (uint32_t run = 1; run < 4; run++) EXPECT_EQ(packets[run], packets[0]) << run;
}

TEST(GameWorldFonts, FontLoadRelocatesUploadsAndTellsTheShell) {
    sandbox_reset();
    ui_asset_hooks_set_defaults();
    package pkg;
    install_package(pkg);
    guest_data_plant_string("font_name_format", "%s.FNT");
    guest_data_plant_string("image_short_read_message", "lectura corta");
    // Static because the hooks are lambdas without captures. It keeps its contents between runs of
    // the test, hence the clear.
    static std::vector<std::string> events;
    events.clear();
    ui_asset_hooks.kind_from_name = [](uint32_t name) {
        events.push_back("kind " + guest_string(name));
        return 1;
    };
    ui_asset_hooks.font_loaded = [](uint32_t slot, int kind) {
        // Records whether the slot is already filled when the hook runs, which fixes the order:
        // register the font, then tell the shell.
        events.push_back("loaded " + std::to_string(slot) + " " + std::to_string(kind) + " pointer " +
                         std::to_string(LW(SLOTS + 4 * slot) != 0));
    };
    // Two 12-byte glyphs from offset 20 end at 44, where the image begins, so the table fits the
    // 64-byte file.
    std::vector<uint8_t> f(64, 0);
    put32(f, 0, 2);
    put32(f, 4, 20);
    put32(f, 8, 0x77);
    put32(f, 12, 44);
    put32(f, 16, 1);
    pkg.files["ACTNFNT.FNT"] = f;
    std::vector<sandbox_args> uploads;
    sandbox_fake(UPLOAD, [&uploads](const sandbox_args& a) {
        uploads.push_back(a);
        events.push_back("upload");
    });
    guest_data_plant_values("sprite_attributes", std::vector<uint32_t>(48, 0));
    guest_write_string(0x80090000u, "ACTNFNT");
    // Four rows of four slots: pixel x, pixel y, palette x, palette y. Slot 3 takes the last of
    // each, 4, 14, 24 and 34.
    guest_data_plant_values("race_font_positions", {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34});
    R[4] = 3;
    R[5] = 0x80090000u;
    EXPECT_EQ(sandbox_call(RACE_FONT), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"kind ACTNFNT", "upload", "loaded 3 1 pointer 1"}));
    EXPECT_EQ(LW(SLOTS + 12), HEAP);
    // The file's offsets have been turned into addresses by adding the load address: 20 and 44
    // become HEAP + 20 and HEAP + 44.
    EXPECT_EQ(LW(HEAP + 4), HEAP + 20);
    EXPECT_EQ(LW(HEAP + 12), HEAP + 44);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].a[0], HEAP + 44);
    EXPECT_EQ(uploads[0].a[1], 0x77u);
    EXPECT_EQ(uploads[0].a[2], IMAGES + 36 * 3);
    EXPECT_EQ(uploads[0].a[3], 1u);
    const uint32_t stack[] = {24, 34, 4, 14, 1}; // palette x, y, pixel x, y of slot 3, no fill
    for (int i = 0; i < 5; i++) EXPECT_EQ(uploads[0].stack(i), stack[i]) << i;

    // The menu font: slot 0 at its fixed places.
    events.clear();
    R[5] = 0x80090000u;
    sandbox_call(MENU_FONT);
    ASSERT_EQ(uploads.size(), 2u);
    const uint32_t menu[] = {640, 458, 960, 0, 1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(uploads[1].stack(i), menu[i]) << i;
    sandbox_call(FONT_RELEASE);
    EXPECT_EQ(LW(SLOTS), 0u);

    // A glyph table past the file's end stops the game and registers nothing.
    put32(f, 0, 200);
    pkg.files["ACTNFNT.FNT"] = f;
    events.clear();
    R[4] = 1;
    R[5] = 0x80090000u;
    sandbox_call(RACE_FONT);
    EXPECT_EQ(pkg.stops, std::vector<std::string>{"lectura corta"});
    // The kind is asked for before the table is checked, so its event still appears, but no upload
    // or load follows.
    EXPECT_EQ(events, std::vector<std::string>{"kind ACTNFNT"});
    EXPECT_EQ(LW(SLOTS + 4), 0u);
    // The hooks are global and would otherwise stay in place for later tests.
    ui_asset_hooks_set_defaults();
}

TEST(GameWorldFonts, ZoomIconShrinksForSeventeenStepsAndTheResetRestartsIt) {
    for (uint32_t players : {1u, 2u}) {
        sandbox_reset();
        plant_frame();
        static int resets;
        resets = 0;
        ui_asset_hooks.assets_reset = [] { resets++; };
        sandbox_fake(PLAYERS, [players](const sandbox_args&) { R[2] = players; });
        sandbox_fake(SCREEN_W, [](const sandbox_args&) { R[2] = 384; });
        guest_data_plant_values("zoom_icon_uv", {0, 64, 64, 64, 128, 0, 192, 128});
        SH(0x80117AB0u + 36 * 20 + 28, 0xAAAA);
        SH(0x80117AB0u + 36 * 20 + 30, 0xBBBB);
        // A nonzero pointer, so that the reset has something to clear.
        SW(SLOTS, 0x1234);
        sandbox_call(UI_RESET);
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(LW(SLOTS), 0u);
        EXPECT_EQ(LHU(ZOOM_SIZE), 140u);
        // 0xFF stands for no request; icon 0 is a real one.
        EXPECT_EQ(LBU(ZOOM_REQ), 0xFFu);
        // Nothing requested: nothing drawn.
        sandbox_call(ZOOM_STEP);
        EXPECT_EQ(LW(STATE + 0x6C), PB);
        R[4] = 0;
        sandbox_call(ZOOM_REQUEST);
        std::vector<uint32_t> sizes;
        // The size drops by 8 before drawing, so the first icon is 132 wide and the seventeenth 4.
        // The eighteenth step draws nothing, marks the icon as done and puts the size back to 140.
        for (int i = 0; i < 18; i++) {
            uint32_t before = LW(STATE + 0x6C);
            sandbox_call(ZOOM_STEP);
            // The packet is at the old free address if that address moved; its width is the second
            // corner's x minus the first's.
            if (LW(STATE + 0x6C) != before) sizes.push_back(LHU(before + 16) - LHU(before + 8));
            if (i == 0) {
                // Centred on the 384-wide screen: (384 - 132) / 2 = 126. With half the size, 66,
                // taken off, one player's icon is centred at y 120 (54) and two players' at 59
                // (-7).
                EXPECT_EQ(LHU(before + 8), 126u);
                EXPECT_EQ((int16_t)LHU(before + 10), players > 1 ? -7 : 54);
                EXPECT_EQ(LW(before + 4), 0x2C808080u);
                EXPECT_EQ(LBU(before + 12), 0u);
                EXPECT_EQ(LBU(before + 13), 64u);
                // The icon covers 64 by 64 texels from (0, 64), so its last corner is (63, 127).
                EXPECT_EQ(LBU(before + 36), 63u);
                EXPECT_EQ(LBU(before + 37), 127u);
                EXPECT_EQ(LHU(before + 14), 0xAAAAu);
                EXPECT_EQ(LHU(before + 22), 0xBBBBu);
                EXPECT_EQ(LW(OT0 + 4 * (BASE + 1)), before & 0x00FFFFFFu);
            }
        }
        std::vector<uint32_t> want;
        for (int32_t s = 132; s >= 4; s -= 8) want.push_back((uint32_t)s);
        EXPECT_EQ(sizes, want);
        EXPECT_EQ(LBU(ZOOM_DONE), 1u);
        EXPECT_EQ(LBU(ZOOM_LAST), 0u);
        EXPECT_EQ(LHU(ZOOM_SIZE), 140u);
        // Icon 0 has ended: no icon until the next reset.
        R[4] = 1;
        sandbox_call(ZOOM_REQUEST);
        uint32_t before = LW(STATE + 0x6C);
        sandbox_call(ZOOM_STEP);
        EXPECT_EQ(LW(STATE + 0x6C), before);
        ui_asset_hooks_set_defaults();
    }
}

TEST(GameWorldFonts, BlackBarCoversItsInclusiveRectangle) {
    sandbox_reset();
    plant_frame();
    // The arguments are left, top, right and bottom, with the last two inside the bar. The
    // packet's far edges are therefore one more: 383 becomes 384 and 120 becomes 121.
    R[4] = 0;
    R[5] = 119;
    R[6] = 383;
    R[7] = 120;
    sandbox_call(BLACK_BAR);
    // The bar has its own packet at BAR instead of one from the frame's buffer: five words after
    // the tag, with 0x28 for an opaque flat quad and colour 0.
    EXPECT_EQ(LBU(BAR + 3), 5u);
    EXPECT_EQ(LW(BAR + 4), 0x28000000u);
    const uint32_t xy[4] = {0 | 119u << 16, 384 | 119u << 16, 0 | 121u << 16, 384 | 121u << 16};
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(BAR + 8 + 4 * k), xy[k]);
    EXPECT_EQ(LW(OT0 + 4 * (BASE + 5)), BAR & 0x00FFFFFFu);
}

} // namespace
