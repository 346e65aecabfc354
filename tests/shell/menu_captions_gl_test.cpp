// The menu patches' native captions as the renderer draws them, on llvmpipe, with the HD
// atlas the build made and the layout tables made with it: the main menu's eight rows and
// the options screen's PC OPTIONS row, on synthetic guest memory.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/main_menu.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/ui_font.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/gl.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {
constexpr int FW = 960, FH = 540; // a 16:9 frame: the captions' 1920 x 1080 space at half size
constexpr uint32_t SOME_OPTIONS_STATE = 0x800C4400u;

void drawable(int* w, int* h) {
    *w = FW;
    *h = FH;
}

struct ink {
    int white = 0, gold = 0, right = -1; // pixels of each colour, the rightmost inked column
};

class MenuCaptionsGl : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        settings_reset();
        cfg.aspect = 1;
        cfg.original_assets = 0;
        main_menu_forget();
        shell_set_defaults();
        skr_capture_reset();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        if (!gl.start()) GTEST_SKIP() << gl.why();
        ASSERT_TRUE(cwd.enter(dir.path));
        ASSERT_TRUE(write_file(dir.file(PC_FONT_ATLAS_PATH),
                               read_file(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png")));
        testing::internal::CaptureStderr();
        const int rc = skr_init();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, 0);
        ASSERT_NE(skr_gl.hd_font_texture, 0u) << "the renderer loaded the atlas";
        main_menu_install();
        ui_font_install();
        skr_draw_hooks.drawable_size = drawable;
        // The game's state table: the main menu's own state is the second main-menu entry;
        // the options entries hold states of their own.
        for (int k = 0; k < MAIN_MENU_STATE_WORDS; k++)
            guest_write_words(main_menu_state_words[k], {k == 1 ? MAIN_MENU_STATE : 0x800C4000u + 4 * k});
        for (int k = 0; k < OPTIONS_STATE_WORDS; k++)
            guest_write_words(options_state_words[k], {SOME_OPTIONS_STATE + 4 * k});
    }
    void TearDown() override {
        skr_draw_hooks_set_defaults();
        skr_main_menu_begin();
        skr_active = 0;
        cfg.original_assets = 0;
    }
    // Draws an empty list (the captions are the renderer's additions to every list) and
    // reads the frame back as 0xFFRRGGBB pixels.
    std::vector<uint32_t> draw(const char* picture) {
        test_gl_target target;
        EXPECT_TRUE(target.make(FW, FH));
        skr_fw = FW;
        skr_fh = FH;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        skr_command_list empty = {};
        empty.home_valid = 1;
        empty.home_x1 = 319;
        empty.home_y1 = 239;
        skr_draw_list(&empty, skr_rect{0, 0, 320, 240});
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<uint8_t> rgba = test_gl_read_rgba(0, 0, FW, FH, FH);
        std::vector<uint32_t> px((size_t)FW * FH);
        for (size_t i = 0; i < px.size(); i++)
            px[i] = 0xFF000000u | (uint32_t)rgba[i * 4] << 16 | (uint32_t)rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
        EXPECT_TRUE(png_write_picture(dir.file(picture), px.data(), FW, FH));
        return px;
    }
    // The ink inside a box of the captions' 1920 x 1080 space, which the renderer lays over
    // its art rectangle (the frame's middle 4:3 part in the original look).
    static ink ink_in(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
        const skr_rect d = {0, 0, 320, 240};
        const skr_rect a = skr_area_rect(d, cfg.aspect, FW, FH);
        const skr_rect r = skr_art_rect(d, a, cfg.original_assets);
        auto fx = [&](int vx) { return (int)((r.x + vx * r.w / 1920 - a.x) / a.w * FW); };
        auto fy = [&](int vy) { return (int)((r.y + vy * r.h / 1080 - a.y) / a.h * FH); };
        ink k;
        for (int y = fy(y0); y < fy(y1); y++)
            for (int x = fx(x0); x < fx(x1); x++) {
                const uint32_t p = px[(size_t)y * FW + x];
                const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                const bool white = r > 200 && g > 200 && b > 200;
                const bool gold = r > 200 && g > 150 && g < 230 && b < 90;
                k.white += white;
                k.gold += gold;
                if (white || gold) k.right = x;
            }
        return k;
    }
    test_gl gl;
    temp_dir dir;
    working_folder cwd;
};
} // namespace

TEST_F(MenuCaptionsGl, MainMenuRowsAreDrawnInTheAtlasFontAndTheCursorRowInGold) {
    guest_write_words(GAME_STATE_CURRENT, {MAIN_MENU_STATE});
    const uint8_t track_row = 2;
    guest_write(MAIN_MENU_CURSOR, &track_row, 1);
    main_menu_draw();
    ASSERT_EQ(skr_menu_caption_count, 10) << "eight rows and the TRACK row's arrows";
    const std::vector<uint32_t> px = draw("main_menu_captions.png");

    // Rows top to bottom (positions 0..7) at their y, 42 high; TRACK (position 2) is the
    // cursor's row.
    const int row_y[8] = {428, 494, 555, 605, 658, 707, 759, 808};
    int right[8];
    for (int p = 0; p < 8; p++) {
        const ink k = ink_in(px, 300, row_y[p], 1100, row_y[p] + 42);
        if (p == 2) {
            EXPECT_GT(k.gold, 150) << "TRACK is highlighted";
            EXPECT_EQ(k.white, 0);
        } else {
            EXPECT_GT(k.white, 150) << "position " << p;
            EXPECT_EQ(k.gold, 0) << "position " << p;
        }
        right[p] = k.right;
    }
    // The glyph advances give each caption its length: "CAR" is the shortest row, then
    // "TRACK", "RACING" and the game-mode row's "PRACTICE" (the built-in caption, as the
    // game's text table is empty); "MULTIPLAYER (WIP)" the longest.
    EXPECT_LT(right[1], right[2]);
    EXPECT_LT(right[2], right[0]);
    EXPECT_LT(right[0], right[6]);
    EXPECT_LT(right[6], right[3]);
    // The arrows around TRACK: "<" left of the captions, ">" at x 574.
    EXPECT_GT(ink_in(px, 270, 560, 300, 592).gold, 5);
    EXPECT_GT(ink_in(px, 570, 560, 600, 592).gold, 5);
    EXPECT_EQ(ink_in(px, 200, 560, 270, 592).gold + ink_in(px, 610, 560, 700, 592).gold, 0);
    // Nothing between the rows or left of them.
    EXPECT_EQ(ink_in(px, 0, 0, 1920, 420).white, 0);
    EXPECT_EQ(ink_in(px, 0, 860, 1920, 1080).white, 0);
}

TEST_F(MenuCaptionsGl, OptionsScreenShowsThePcOptionsRowInBothLooks) {
    guest_write_words(GAME_STATE_CURRENT, {SOME_OPTIONS_STATE + 8});
    const uint8_t pc_row = OPTIONS_ROW_PC, game_row = 4;
    for (int original = 0; original < 2; original++) {
        cfg.original_assets = original;
        guest_write(OPTIONS_CURSOR, &game_row, 1);
        pc_options_draw();
        std::vector<uint32_t> px = draw(original ? "options_row_original.png" : "options_row.png");
        ASSERT_EQ(skr_menu_caption_count, 1);
        ink k = ink_in(px, 300, 892, 900, 892 + 34);
        EXPECT_GT(k.white, 100) << "PC OPTIONS, look " << original;
        EXPECT_EQ(k.gold, 0);
        EXPECT_EQ(ink_in(px, 260, 890, 300, 930).white, 0) << "no mark off the row";

        guest_write(OPTIONS_CURSOR, &pc_row, 1);
        pc_options_draw();
        ASSERT_EQ(skr_menu_caption_count, 2);
        px = draw(original ? "options_row_selected_original.png" : "options_row_selected.png");
        k = ink_in(px, 300, 892, 900, 892 + 34);
        EXPECT_GT(k.gold, 100) << "the selected row in gold, look " << original;
        EXPECT_EQ(k.white, 0);
        EXPECT_GT(ink_in(px, 260, 890, 300, 930).gold, 5) << "the mark beside it";
    }
}
