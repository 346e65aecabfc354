// The PC options page in a window: each test starts its own Xvfb. Synthetic keyboard and
// controller events change every row of the main list and the settings file shows the
// changes after the page closes; the page's picture is drawn in the HD atlas font the build
// made (saved as a PNG, and kept in SK_TEST_PICTURES when that names a folder), and it
// reaches the window through the OpenGL presentation. Without Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/mods/mods.h"
#include "runtime/shell/display.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "tests/shell/pc_options_test.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/gl.h"
#include "tests/support/sdl_events.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
// The settings file's line for a key, "" when it has none.
std::string line_of(const std::string& file, const std::string& key) {
    size_t at = file.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    size_t end = file.find('\n', at + 1);
    return file.substr(at + 1, end - at - 1);
}

bool gold(uint32_t p) {
    const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 200 && g > 140 && g < r && b < 90;
}
bool bright(uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; }

int count(const uint32_t* page, int x0, int y0, int x1, int y1, bool (*what)(uint32_t)) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += what(page[(size_t)y * PC_PAGE_W + x]);
    return n;
}

class PcOptionsPage : public PcOptionsTest {
protected:
    void TearDown() override {
        PcOptionsTest::TearDown();
        sk_display_hooks_set_defaults();
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_Quit();
    }
    // A window on a fresh Xvfb; false (the test skips) without one.
    bool open_window(void) {
        if (server.start("1280x800x24") < 0) return false;
        ::setenv("DISPLAY", (":" + std::to_string(server.display)).c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return false;
        video = true;
        window = SDL_CreateWindow("pc options", 0, 0, 640, 480, SDL_WINDOW_RESIZABLE);
        return window != nullptr;
    }
    void send(SDL_Event e) { EXPECT_EQ(settings_event(&e, window), 1); }
    void copy_atlas(void) {
        ASSERT_TRUE(write_file(dir.file(PC_FONT_ATLAS_PATH), read_file(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png")));
    }
    xvfb_server server;
    bool video = false;
    SDL_Window* window = nullptr;
};
} // namespace

TEST_F(PcOptionsPage, EveryMainListRowChangesItsSettingAndTheFileShowsItAfterClose) {
    if (!open_window()) GTEST_SKIP() << "no Xvfb or SDL video";
    ASSERT_TRUE(write_file(dir.file("mods/alpha/CARS.BIG"), "x"));
    cfg.fullscreen = SK_MODE_WINDOWED;
    const int32_t size = cfg.window_size;
    settings_open_pc();
    testing::internal::CaptureStderr();
    send(sdl_key(SDLK_RIGHT));                                    // WINDOW SIZE
    send(sdl_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));            // MONITOR
    send(sdl_key(SDLK_RIGHT));                                    //   one display: it stays
    send(sdl_key(SDLK_DOWN));                                     // FULL SCREEN
    send(sdl_key(SDLK_LEFT));                                     //   windowed -> borderless
    send(sdl_key(SDLK_DOWN));                                     // ASPECT RATIO
    send(sdl_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT));            //   panoramic -> 16:9
    send(sdl_key(SDLK_DOWN));                                     // VSYNC
    send(sdl_key(SDLK_RETURN));                                   //   on -> off
    send(sdl_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));            // FRAME RATE
    send(sdl_button(SDL_CONTROLLER_BUTTON_A));                    //   60 -> 120
    send(sdl_key(SDLK_DOWN));                                     // GRAPHICS PRESET
    send(sdl_key(SDLK_LEFT));                                     //   Modern -> Classic
    send(sdl_key(SDLK_DOWN));                                     // CONTROLS
    send(sdl_key(SDLK_KP_ENTER));                                 //   the sub-page
    EXPECT_EQ(pc_page.pc_controls, 1);
    send(sdl_key(SDLK_RIGHT));                                    //   INPUT MODE -> gamepad only
    send(sdl_key(SDLK_ESCAPE));                                   //   back to CONTROLS
    send(sdl_key(SDLK_DOWN));                                     // MODS
    send(sdl_button(SDL_CONTROLLER_BUTTON_A));                    //   the sub-page
    EXPECT_EQ(pc_page.pc_mods, 1);
    send(sdl_key(SDLK_DOWN));                                     //   alpha
    const int alpha = mods_enabled(0);
    send(sdl_key(SDLK_RIGHT));                                    //   switched
    send(sdl_button(SDL_CONTROLLER_BUTTON_B));                    //   back to MODS
    send(sdl_key(SDLK_DOWN));                                     // ORIGINAL ASSETS
    send(sdl_key(SDLK_RIGHT));                                    //   on
    EXPECT_EQ(settings_is_open(), 1);
    send(sdl_key(SDLK_ESCAPE));                                   // closes and saves
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings_is_open(), 0);

    const std::string file = read_file(dir.file("skarnel.ini"));
    EXPECT_EQ(line_of(file, "SK_WINDOW"), std::string("SK_WINDOW=") + std::to_string(wins[size + 1].w) + "x" +
                                              std::to_string(wins[size + 1].h));
    EXPECT_EQ(line_of(file, "SK_DISPLAY"), "SK_DISPLAY=0");
    EXPECT_EQ(line_of(file, "SK_ASPECT"), "SK_ASPECT=1");
    EXPECT_EQ(line_of(file, "SK_VSYNC"), "SK_VSYNC=0");
    EXPECT_EQ(line_of(file, "SK_RENDER_FPS"), "SK_RENDER_FPS=120");
    EXPECT_EQ(line_of(file, "SK_PRESET"), "SK_PRESET=0");
    EXPECT_EQ(line_of(file, "SK_DITHER"), "SK_DITHER=1");
    EXPECT_EQ(line_of(file, "SK_INPUT"), "SK_INPUT=1");
    EXPECT_EQ(line_of(file, "SK_ORIGINAL_ASSETS"), "SK_ORIGINAL_ASSETS=1");
    // Borderless, unless this X server refused it (then the windowed mode stays).
    EXPECT_TRUE(line_of(file, "SK_FULLSCREEN") == "SK_FULLSCREEN=2" || line_of(file, "SK_FULLSCREEN") == "SK_FULLSCREEN=0");
    EXPECT_EQ(line_of(file, "SK_FULLSCREEN"), std::string("SK_FULLSCREEN=") + std::to_string(cfg.fullscreen));
    EXPECT_NE(mods_enabled(0), alpha);
    EXPECT_NE(read_file(dir.file("mods/mods.ini")).find("alpha"), std::string::npos);
}

TEST_F(PcOptionsPage, UnpluggedMonitorResetsTheMonitorSettingAndSaves) {
    if (!open_window()) GTEST_SKIP() << "no Xvfb or SDL video";
    ASSERT_EQ(sk_display_count(), 1);
    const struct {
        Uint8 event;
        Uint32 display;
        int32_t before, after;
        bool saved;
    } cases[] = {
        {SDL_DISPLAYEVENT_DISCONNECTED, 0, 0, 0, true}, // the chosen one
        {SDL_DISPLAYEVENT_DISCONNECTED, 1, 2, 0, true}, // one below: 1, not below the count
        {SDL_DISPLAYEVENT_CONNECTED, 1, 0, 0, false},   // still there: drawn again only
        {SDL_DISPLAYEVENT_CONNECTED, 1, 3, 0, true},    // a missing display: the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.event << " " << c.display << " " << c.before);
        std::remove(dir.file("skarnel.ini").c_str());
        cfg.display = c.before;
        cfg.fullscreen = SK_MODE_WINDOWED;
        pc_page.pc_dirty = 0;
        testing::internal::CaptureStderr();
        send(sdl_display(c.event, c.display)); // taken whether the page is open or not
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cfg.display, c.after);
        EXPECT_EQ(pc_page.pc_dirty, 1);
        EXPECT_EQ(read_file_or_missing(dir.file("skarnel.ini")) != "<missing>", c.saved);
    }
}

namespace {
// Two displays, and the one the window is on as the desktop put it.
int window_at;
int two_displays(void) { return 2; }
int window_display(SDL_Window*) { return window_at; }
} // namespace

// The display the settings name (a profile's SK_DISPLAY=1, the MONITOR row changed with Left or
// Right) is asked for, and a desktop that keeps the window elsewhere (a compositor that places
// windows itself) does not change the setting: the file and the page keep it. Once the window
// has been on that display, a move to another is the player's and is kept as the new setting.
TEST_F(PcOptionsPage, TheSettingsMonitorIsKeptWhereTheDesktopPlacesTheWindowElsewhere) {
    if (!open_window()) GTEST_SKIP() << "no Xvfb or SDL video";
    sk_display_hooks.count = two_displays;
    sk_display_hooks.window_display = window_display;
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    auto monitor = [] {
        char v[128];
        pc_value(pc_main_row(1), v, sizeof v);
        return std::string(v).substr(0, 4);
    };
    // The profile's settings, applied to the window opened on the first display.
    window_at = 0;
    cfg.display = 1;
    cfg.fullscreen = SK_MODE_WINDOWED;
    testing::internal::CaptureStderr();
    ASSERT_EQ(settings_set_fullscreen(window, cfg.fullscreen), 0);
    settings_event(&moved, window);
    settings_event(&moved, window);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.display, 1);
    EXPECT_EQ(line_of(read_file(dir.file("skarnel.ini")), "SK_DISPLAY"), "SK_DISPLAY=1");
    EXPECT_EQ(monitor(), "2/2:");
    EXPECT_NE(log.find("display: the desktop keeps the window on display 0, not on display 1, which the settings name; "
                       "the setting is kept\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("display: the desktop keeps", log.find("display: the desktop keeps") + 1), std::string::npos)
        << "said once\n" << log;
    window_at = 1; // on it at last
    settings_event(&moved, window);
    window_at = 0; // then dragged back by the player
    settings_event(&moved, window);
    EXPECT_EQ(cfg.display, 0);
    EXPECT_EQ(line_of(read_file(dir.file("skarnel.ini")), "SK_DISPLAY"), "SK_DISPLAY=0");

    // The MONITOR row: Left and Right each change the monitor, whatever the desktop does.
    settings_open_pc();
    pc_page.pc_sel = 1;
    testing::internal::CaptureStderr();
    send(sdl_key(SDLK_LEFT));
    settings_event(&moved, window);
    EXPECT_EQ(cfg.display, 1) << "Left";
    EXPECT_EQ(monitor(), "2/2:");
    send(sdl_key(SDLK_RIGHT));
    settings_event(&moved, window);
    EXPECT_EQ(cfg.display, 0) << "Right";
    send(sdl_key(SDLK_RIGHT));
    settings_event(&moved, window);
    EXPECT_EQ(cfg.display, 1) << "Right again";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(line_of(read_file(dir.file("skarnel.ini")), "SK_DISPLAY"), "SK_DISPLAY=1");
    sk_display_hooks_set_defaults();
}

TEST_F(PcOptionsPage, PageShowsItsRowsInTheAtlasFont) {
    copy_atlas();
    settings_open_pc();
    SDL_Event down = sdl_key(SDLK_DOWN);
    settings_event(&down, nullptr);
    settings_event(&down, nullptr);
    const uint32_t* page = settings_pc_frame();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(pc_font_loaded());
    EXPECT_TRUE(png_write_picture(dir.file("pc_options_page.png"), page, PC_PAGE_W, PC_PAGE_H));
    // Row slots: base lines 333, 401, 459 ...; text 39 above them, 34 high.
    const int slot2 = 459 - 39, slot1 = 401 - 39;
    EXPECT_GT(count(page, 790, slot2, 1120, slot2 + 34, gold), 200) << "FULL SCREEN, highlighted";
    EXPECT_GT(count(page, 1160, slot2, 1840, slot2 + 34, gold), 200) << "its value";
    EXPECT_GT(count(page, 745, slot2, 785, slot2 + 34, gold), 20) << "the selection mark";
    EXPECT_EQ(count(page, 745, slot1, 785, slot1 + 34, gold), 0) << "no mark on another row";
    EXPECT_GT(count(page, 790, slot1, 1120, slot1 + 34, bright), 200) << "MONITOR in white";
    EXPECT_EQ(count(page, 790, slot1, 1120, slot1 + 34, gold), 0);
    EXPECT_GT(count(page, 510, 1030, 1910, 1054, bright), 200) << "the footer";
    EXPECT_EQ(count(page, 0, 0, 700, 300, bright), 0) << "nothing but the background up there";
    EXPECT_EQ(page[0], PC_PLAIN_BACKGROUND);
    // The atlas glyphs are blended: edges hold mixed colours, not only white or background.
    int mixed = 0;
    for (int x = 790; x < 1120; x++) {
        const uint32_t p = page[(size_t)(slot1 + 17) * PC_PAGE_W + x];
        mixed += p != PC_PLAIN_BACKGROUND && !bright(p);
    }
    EXPECT_GT(mixed, 4);
}

// A key named by the character of the keyboard's layout (a UTF-8 name) is drawn as that
// letter in the atlas font, and in the bitmap font that stands in for it: ö as Ö, a letter of
// Latin Extended-A as its base letter (ı as I), not as the bytes of its UTF-8.
TEST_F(PcOptionsPage, KeyNamesOfTheLayoutsCharactersAreDrawnAsThoseLetters) {
    auto drawn = [](const char* text) {
        std::vector<uint32_t> px((size_t)PC_PAGE_W * 60, 0xFF000000u);
        std::vector<uint32_t> page((size_t)PC_PAGE_W * PC_PAGE_H, 0xFF000000u);
        pc_text(page.data(), text, 34, 100, 10, 680, 0, 1);
        std::copy(page.begin(), page.begin() + (ptrdiff_t)px.size(), px.begin());
        return px;
    };
    for (bool atlas : {true, false}) {
        SCOPED_TRACE(atlas ? "the atlas" : "the bitmap font");
        pc_options_forget();
        if (atlas) copy_atlas();
        settings_open_pc();
        ASSERT_NE(settings_pc_frame(), nullptr); // loads the atlas where there is one
        ASSERT_EQ(pc_font_loaded(), atlas ? 1 : 0);
        EXPECT_EQ(drawn("KEY \xC3\xB6"), drawn("KEY \xC3\x96")) << "ö as Ö";
        EXPECT_NE(drawn("KEY \xC3\xB6"), drawn("KEY \xC3\x83\xC2\xB6")) << "not its two bytes";
        EXPECT_EQ(drawn("\xC4\xB1"), drawn("I")) << "ı as I";
        EXPECT_EQ(drawn("\xC3\x9F"), drawn("\xDF")) << "ß, UTF-8 or Latin-1";
        std::remove(dir.file(PC_FONT_ATLAS_PATH).c_str());
    }
}

TEST_F(PcOptionsPage, WithoutTheAtlasTheBitmapFontStandsInAndThePicturesAreUsed) {
    // A 2 x 2 page picture: each quadrant of the page takes one of its pixels.
    png_spec s;
    s.width = s.height = 2;
    s.colour = 2;
    s.samples = {200, 0, 0, 0, 200, 0, 0, 0, 200, 10, 20, 30};
    const png_bytes picture = png_build(s);
    ASSERT_TRUE(write_file(dir.file(PC_BACKGROUND_PATH), std::string(picture.begin(), picture.end())));
    settings_open_pc();
    const uint32_t* page = settings_pc_frame();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(pc_font_loaded());
    EXPECT_EQ(page[5 * PC_PAGE_W + 5], 0xFFC80000u);
    EXPECT_EQ(page[5 * PC_PAGE_W + 1915], 0xFF00C800u);
    EXPECT_EQ(page[1075 * PC_PAGE_W + 5], 0xFF0000C8u);
    EXPECT_EQ(page[1075 * PC_PAGE_W + 1915], 0xFF0A141Eu);
    auto is_highlight = [](uint32_t p) { return p == PC_BITMAP_HIGHLIGHT; };
    auto is_white = [](uint32_t p) { return p == 0xFFFFFFFFu; };
    int gold_bits = 0, white_bits = 0;
    for (int y = 333 - 39; y < 333 - 39 + 32; y++)
        for (int x = 790; x < 1120; x++) gold_bits += is_highlight(page[(size_t)y * PC_PAGE_W + x]);
    for (int y = 401 - 39; y < 401 - 39 + 32; y++)
        for (int x = 790; x < 1120; x++) white_bits += is_white(page[(size_t)y * PC_PAGE_W + x]);
    EXPECT_GT(gold_bits, 100) << "the selected row at twice the size, in gold";
    EXPECT_GT(white_bits, 100);
    EXPECT_TRUE(png_write_picture(dir.file("pc_options_bitmap.png"), page, PC_PAGE_W, PC_PAGE_H));
}

TEST_F(PcOptionsPage, PageReachesTheWindowThroughTheGlPresentation) {
    test_gl gl;
    if (!gl.start(960, 540)) GTEST_SKIP() << gl.why();
    copy_atlas();
    testing::internal::CaptureStderr();
    const int rc = skr_init();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0);
    skr_capture_reset();
    skr_present_forget();
    skr_present_hooks_set_defaults();
    skr_present_hooks.pc_page_frame = settings_pc_frame;
    static std::vector<uint8_t> shot;
    static int shot_w, shot_h;
    skr_present_hooks.swap = [](SDL_Window* w) {
        SDL_GL_GetDrawableSize(w, &shot_w, &shot_h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        shot = test_gl_read_rgba(0, 0, shot_w, shot_h, shot_h);
    };
    settings_open_pc();
    const gpu_display d = {0, 0, 320, 240, 0, 1};
    ASSERT_EQ(skr_present(gl.window(), &d, nullptr), 0);
    ASSERT_EQ(shot_w, 960);
    ASSERT_EQ((int)shot.size(), 960 * 540 * 4);
    std::vector<uint32_t> px(960 * 540);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = 0xFF000000u | (uint32_t)shot[i * 4] << 16 | (uint32_t)shot[i * 4 + 1] << 8 | shot[i * 4 + 2];
    EXPECT_TRUE(png_write_picture(dir.file("pc_options_gl.png"), px.data(), 960, 540));
    // The window shows the page at half its size: the plain background, and the selected
    // row's text in gold where the page has it.
    EXPECT_EQ(px[10 * 960 + 10] & 0xFFFFFFu, PC_PLAIN_BACKGROUND & 0xFFFFFFu);
    int golden = 0;
    for (int y = (333 - 39) / 2; y < (333 - 5) / 2; y++)
        for (int x = 790 / 2; x < 1120 / 2; x++) golden += gold(px[(size_t)y * 960 + x]);
    EXPECT_GT(golden, 50);
    skr_present_hooks_set_defaults();
    skr_present_forget();
    skr_active = 0;
}

namespace {
// The custom tracks the track row steps through, by the front end's hooks.
std::vector<std::string> shown_tracks;
int shown_track = -1;
int shown_count(void) { return (int)shown_tracks.size(); }
int shown_selected(void) { return shown_track; }
const char* shown_name(int i) { return i >= 0 && i < (int)shown_tracks.size() ? shown_tracks[i].c_str() : "Original tracks"; }

// The page's pixels over one box.
std::vector<uint32_t> box_of(const uint32_t* page, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> out;
    for (int y = y0; y < y1; y++) out.insert(out.end(), page + (size_t)y * PC_PAGE_W + x0, page + (size_t)y * PC_PAGE_W + x1);
    return out;
}
} // namespace

// The EXTERNAL TRACK row names a track by its file's name as written: two files that differ in
// letter case look apart (a lower-case letter a small capital, the atlas having capitals only),
// a UTF-8 name is drawn by its letters (é as É small, Ł as L, a letter of another script as a
// hollow box), never by its bytes; in the atlas and in the bitmap font alike.
TEST_F(PcOptionsPage, TheTrackRowDrawsANameAsItIsWritten) {
    for (bool atlas : {true, false}) {
        SCOPED_TRACE(atlas ? "atlas" : "bitmap font");
        pc_options_forget();
        if (atlas) copy_atlas();
        else std::remove(dir.file(PC_FONT_ATLAS_PATH).c_str());
        settings_open_pc();
        ASSERT_NE(settings_pc_frame(), nullptr);
        ASSERT_EQ(pc_font_loaded(), atlas ? 1 : 0);
        const auto drawn = [](const char* name) {
            std::vector<uint32_t> page(PC_PAGE_W * PC_PAGE_H, PC_PLAIN_BACKGROUND);
            pc_name_text(page.data(), name, 34, 1160, 294, 680, 0);
            return box_of(page.data(), 1160, 290, 1840, 334);
        };
        const std::vector<uint32_t> blank = drawn("");
        EXPECT_NE(drawn("OVAL.glb"), drawn("Oval.glb"));
        EXPECT_NE(drawn("Oval.glb"), drawn("oval.glb"));
        EXPECT_EQ(drawn("\xC3\xA9t\xC3\xA9.glb"), drawn("\xE9t\xE9.glb")) << "UTF-8 é is the letter é, not Ã©";
        EXPECT_NE(drawn("\xC3\xA9t\xC3\xA9.glb"), drawn("\xC3\x83\xC2\xA9t\xC3\x83\xC2\xA9.glb"));
        EXPECT_EQ(drawn("\xC5\x81ukasz.glb"), drawn("Lukasz.glb")) << "Ł drawn as L";
        const std::vector<uint32_t> tokyo = drawn("\xE6\x9D\xB1\xE4\xBA\xAC.glb"), qq = drawn("??.glb");
        EXPECT_NE(tokyo, qq) << "a letter of another script is a box, not a '?'";
        EXPECT_NE(tokyo, drawn(".glb")) << "and its boxes are drawn";
        EXPECT_NE(tokyo, drawn("MM.glb")) << "as boxes, not as letters";
        EXPECT_NE(drawn("a"), blank);
    }
    // The row itself names the chosen track so; the game's own tracks keep the page's capitals.
    copy_atlas();
    pc_options_forget();
    shown_tracks = {"OVAL.glb", "Oval.glb"};
    front_hooks.track_count = shown_count;
    front_hooks.track_selected = shown_selected;
    front_hooks.track_name = shown_name;
    settings_open_pc();
    ASSERT_NE(settings_pc_frame(), nullptr);
    pc_page.pc_mods = 1;
    pc_page.pc_sel = 1; // not the track row: its value drawn in white
    std::vector<uint32_t> rows[3];
    for (int i = -1; i <= 1; i++) {
        shown_track = i;
        pc_page_compose();
        rows[i + 1] = box_of(settings_pc_frame(), 1160, 290, 1840, 334);
    }
    // The page with the row's value left empty, and the name drawn over it.
    shown_tracks[1] = "";
    pc_page_compose();
    std::vector<uint32_t> page(PC_PAGE_W * PC_PAGE_H, 0);
    const uint32_t* frame = settings_pc_frame();
    std::copy(frame, frame + PC_PAGE_W * PC_PAGE_H, page.begin());
    pc_name_text(page.data(), "Oval.glb", 34, 1160, 294, 680, 0);
    shown_tracks[1] = "Oval.glb";
    pc_page_compose();
    EXPECT_EQ(rows[2], box_of(page.data(), 1160, 290, 1840, 334)) << "drawn as pc_name_text draws it";
    EXPECT_NE(rows[1], rows[2]);
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_TRUE(png_write_picture(dir.file("pc_options_track_row.png"), settings_pc_frame(), PC_PAGE_W, PC_PAGE_H));
    shown_tracks.clear();
    shown_track = -1;
}

namespace {
// The pixels of a colour on a picture: where they lie, and whether they are exactly a box's
// edges (one frame of the given thickness around an empty inside).
struct drawn_box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, pixels = 0;
};
drawn_box box_in(const std::vector<uint32_t>& picture, int width, uint32_t colour) {
    drawn_box b;
    for (size_t i = 0; i < picture.size(); i++) {
        if (picture[i] != colour) continue;
        const int x = (int)(i % (size_t)width), y = (int)(i / (size_t)width);
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
        b.pixels++;
    }
    return b;
}
bool hollow(const std::vector<uint32_t>& picture, int width, const drawn_box& b, int edge, uint32_t colour) {
    for (int y = b.y0; y < b.y1; y++)
        for (int x = b.x0; x < b.x1; x++) {
            const bool on_edge = x < b.x0 + edge || x >= b.x1 - edge || y < b.y0 + edge || y >= b.y1 - edge;
            if ((picture[(size_t)y * width + x] == colour) != on_edge) return false;
        }
    return true;
}
} // namespace

// A letter of another script in a name is a hollow box inside its character's cell, the same
// box on the overlay (the profile screen) and twice its size on the page's bitmap font.
TEST_F(PcOptionsPage, ALetterOfAnotherScriptIsAHollowBoxInItsCell) {
    pc_options_forget();
    std::remove(dir.file(PC_FONT_ATLAS_PATH).c_str());
    settings_open_pc();
    ASSERT_EQ(pc_font_loaded(), 0);
    constexpr uint32_t INK = 0xFF123456u;
    std::vector<uint32_t> overlay(OV_W * OV_H, 0);
    // Two letters: the box of each stands in its own 8-pixel cell.
    EXPECT_EQ(ov_text_name(overlay.data(), 100, 50, "\xE6\x9D\xB1\xE4\xBA\xAC", INK), 116);
    std::vector<uint32_t> first(overlay);
    for (int y = 0; y < OV_H; y++)
        for (int x = 108; x < OV_W; x++) first[(size_t)y * OV_W + x] = 0;
    const drawn_box small = box_in(first, OV_W, INK);
    EXPECT_EQ(small.x0, 101);
    EXPECT_EQ(small.x1, 107);
    EXPECT_EQ(small.y0, 53);
    EXPECT_EQ(small.y1, 63);
    EXPECT_TRUE(hollow(first, OV_W, small, 1, INK));
    EXPECT_EQ(box_in(overlay, OV_W, INK).pixels, 2 * small.pixels);
    std::vector<uint32_t> page(PC_PAGE_W * PC_PAGE_H, 0);
    pc_name_text(page.data(), "\xE6\x9D\xB1", 34, 1160, 294, 680, 0);
    const uint32_t white = page[(size_t)(294 + 6) * PC_PAGE_W + 1160 + 2];
    ASSERT_NE(white, 0u);
    const drawn_box big = box_in(page, PC_PAGE_W, white);
    EXPECT_EQ(big.x0 - 1160, 2 * (small.x0 - 100));
    EXPECT_EQ(big.x1 - 1160, 2 * (small.x1 - 100));
    EXPECT_EQ(big.y0 - 294, 2 * (small.y0 - 50));
    EXPECT_EQ(big.y1 - 294, 2 * (small.y1 - 50));
    EXPECT_TRUE(hollow(page, PC_PAGE_W, big, 2, white));
}
