// The font tool: the same fonts give the same bytes on every run, the build's own atlas and
// tables are what the tool makes, and the layout holds together: every glyph the PC options
// page and the menu captions use has a box inside the atlas, boxes never overlap, and no
// ink lies outside a box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/gfx/png_image.h"
#include "runtime/shell/font_tables.h"
#include "tests/support/tempdir.h"

namespace {
const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

int make(const temp_dir& d, const std::string& tag, std::string* log) {
    return run_command(std::string(SK_BINARY_DIR "/font_atlas") + " --hd-font " + SANS + " --overlay-font " + MONO +
                           " --png " + d.file(tag + ".png") + " --tables " + d.file(tag + ".cpp"),
                       log);
}

// Every text the PC options page and the main-menu and options captions draw in the atlas
// font (values with numbers and names draw digits and letters, which the text below holds).
const char* const drawn_texts[] = {
    "WINDOW SIZE", "MONITOR", "FULL SCREEN", "ASPECT RATIO", "VSYNC", "FRAME RATE", "GRAPHICS PRESET",
    "CONTROLS", "MODS", "ORIGINAL ASSETS", "EDIT >", "0123456789 installed >", "INPUT MODE", "LOCAL PLAYERS",
    "P1 LEFT STICK", "P2 KEY TRIANGLE", "RESET CONTROLS", "BACK", "EXTERNAL TRACK", "^", "V",
    "ARROWS: SELECT / CHANGE   ENTER / A: CHOOSE", "PRESS NEW KEY OR BUTTON   ESC: CANCEL",
    "ARROWS: SELECT   ENTER / A: REBIND", "TRACK: RESTART RACE   OTHER MODS: RESTART GAME",
    "SCREENS / HUD: APPLIED WHEN YOU LEAVE THIS MENU", "FONTS / SAVE ICONS: RELOADED ON NEXT GAME LAUNCH",
    "ESC / B: BACK AND SAVE    F1: CLOSE", "4:3 (original) 16:9 Widescreen Ultrawide 21:9 1280x720 (720p)",
    "press a key (Esc = cancel) +24 dB Off - restart (3 files) 2/3: NAME @60 Hz", "Two gamepads (+ P1 keyboard)",
    "P1 keyboard / P2 gamepad", "lefttrigger righttrigger none", "RACING", "CAR", "TRACK", "MULTIPLAYER (WIP)",
    "LOAD/SAVE", "OPTIONS", "EXIT GAME", "GAME MODES", "PRACTICE AIRTIME", "EXHIBITION RACE", "AIRTIME CHALLENGE",
    "SKARNEL CUP", "<", "PC OPTIONS", "Original tracks", "_-.,;'\"!?#$%&*()[]{}|\\=~`",
};
} // namespace

TEST(FontAtlas, SameFontsGiveTheSameBytesOnEveryRun) {
    temp_dir d;
    std::string log;
    ASSERT_EQ(make(d, "a", &log), 0) << log;
    ASSERT_EQ(make(d, "b", &log), 0) << log;
    EXPECT_EQ(read_file(d.file("a.png")), read_file(d.file("b.png")));
    EXPECT_EQ(read_file(d.file("a.cpp")), read_file(d.file("b.cpp")));
    // The build's own atlas and tables came out of the same tool and fonts.
    EXPECT_EQ(read_file(d.file("a.png")), read_file(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png"));
    EXPECT_EQ(read_file(d.file("a.cpp")), read_file(SK_BINARY_DIR "/generated/font_tables.cpp"));
}

TEST(FontAtlas, MissingFontFailsTheBuildStep) {
    temp_dir d;
    std::string log;
    int rc = run_command(std::string(SK_BINARY_DIR "/font_atlas") + " --hd-font " + d.file("none.ttf") +
                             " --overlay-font " + MONO + " --png " + d.file("x.png") + " --tables " + d.file("x.cpp"),
                         &log);
    EXPECT_NE(rc, 0);
    EXPECT_NE(log.find("cannot read the font"), std::string::npos) << log;
}

TEST(FontAtlas, EveryDrawnGlyphHasABoxInsideTheAtlas) {
    int w = 0, h = 0;
    uint8_t* px = png_image_load(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png", &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, HD_FONT_ATLAS_W);
    ASSERT_EQ(h, HD_FONT_ATLAS_H);
    std::set<unsigned> used;
    for (const char* t : drawn_texts)
        for (const unsigned char* c = (const unsigned char*)t; *c; c++) used.insert(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
    for (unsigned c : used) {
        const hd_font_rect& r = hd_font_rects_actnfnt[c];
        SCOPED_TRACE(testing::Message() << "character " << c);
        EXPECT_EQ(r.h, HD_FONT_LINE);
        EXPECT_GT(r.w, 0);
        if (c == ' ') continue;
        EXPECT_GT(r.right, r.left);
        EXPECT_EQ(r.bottom - r.top, HD_FONT_LINE);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right * HD_FONT_SCALE, w);
        EXPECT_LE(r.bottom * HD_FONT_SCALE, h);
        // The centre the page and the renderer draw around.
        EXPECT_EQ(hd_font_centers[c][0], (r.left + r.right) * HD_FONT_SCALE / 2);
        EXPECT_EQ(hd_font_centers[c][1], r.top * HD_FONT_SCALE + HD_FONT_CENTRE_DROP);
        // Some ink inside the box.
        int ink = 0;
        for (int y = r.top * HD_FONT_SCALE; y < r.bottom * HD_FONT_SCALE; y++)
            for (int x = r.left * HD_FONT_SCALE; x < r.right * HD_FONT_SCALE; x++) ink += px[((size_t)y * w + x) * 4 + 3] > 128;
        EXPECT_GT(ink, 20);
    }
    std::free(px);
}

TEST(FontAtlas, BoxesNeverOverlapAndNoInkLiesOutsideThem) {
    int w = 0, h = 0;
    uint8_t* px = png_image_load(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png", &w, &h);
    ASSERT_NE(px, nullptr);
    std::vector<int> owner((size_t)w * h, -1);
    for (int c = 0; c < 256; c++) {
        const hd_font_rect& r = hd_font_rects_actnfnt[c];
        const int capital = (c >= 'a' && c <= 'z') || (c >= 224 && c <= 254 && c != 247) ? c - 32 : c;
        if (capital != c) {
            // Lower-case letters share their capital's entry.
            EXPECT_EQ(r.left, hd_font_rects_actnfnt[capital].left) << c;
            EXPECT_EQ(r.w, hd_font_rects_actnfnt[capital].w) << c;
            continue;
        }
        if (r.h == 0 || r.right <= r.left) continue;
        for (int y = r.top * HD_FONT_SCALE; y < r.bottom * HD_FONT_SCALE; y++)
            for (int x = r.left * HD_FONT_SCALE; x < r.right * HD_FONT_SCALE; x++) {
                int& o = owner[(size_t)y * w + x];
                ASSERT_EQ(o, -1) << "characters " << o << " and " << c << " share a pixel";
                o = c;
            }
    }
    int stray = 0;
    for (size_t i = 0; i < owner.size(); i++) stray += owner[i] < 0 && px[i * 4 + 3] != 0;
    EXPECT_EQ(stray, 0);
    // Characters with no glyph (controls) have no entry.
    EXPECT_EQ(hd_font_rects_actnfnt[0].h, 0);
    EXPECT_EQ(hd_font_rects_actnfnt[10].h, 0);
    EXPECT_EQ(hd_font_rects_actnfnt[0x85].h, 0);
    std::free(px);
}

TEST(FontAtlas, OverlayFontHasEveryLatin1GlyphAndQuestionMarkAtItsPlace) {
    int empty = 0;
    for (int g = 1; g < FONT8X16_GLYPHS; g++) {
        int bits = 0;
        for (int r = 0; r < 16; r++) bits += font8x16[g][r] != 0;
        if (g + FONT8X16_FIRST == 0xA0 || g + FONT8X16_FIRST == 0xAD) continue; // blank, soft hyphen
        empty += bits == 0;
    }
    EXPECT_EQ(empty, 0);
    for (int r = 0; r < 16; r++) EXPECT_EQ(font8x16[0][r], 0) << "space is blank";
    // Control codes 127..159 show the question mark.
    for (int r = 0; r < 16; r++) EXPECT_EQ(font8x16[0x85 - 32][r], font8x16[FONT8X16_QUESTION][r]);
    EXPECT_EQ(FONT8X16_QUESTION, 31);
}
