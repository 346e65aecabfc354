// The lobby canvas over two test-made background pictures, with the HD font atlas of the
// build or the 8 x 16 bitmap font: every page's rows, highlight, texts and transparent
// windows (each text checked against the same text drawn alone on the same background),
// the status on one or two lines, squeezing, the redraw only on a change, and the plain
// background for a missing or wrongly sized picture. Each canvas is saved as PNG into the
// test's temporary folder (and into SK_TEST_PICTURES when that names a folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/net/netplay.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/font_tables.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

// The two colours are opaque and differ, so a single pixel such as (5, 5) tells which picture a
// page was drawn over. Both are too dark to pass amber() or white(), so the background is not
// counted as text.
constexpr uint32_t ART1 = 0xFF203040u; // page 1
constexpr uint32_t ART2 = 0xFF405060u; // every other page

// Made once: encoding two full-screen pictures per test would cost more than the tests.
const png_bytes& art_file(int index) {
    static const png_bytes files[2] = {png_solid(MP_CANVAS_W, MP_CANVAS_H, ART1), png_solid(MP_CANVAS_W, MP_CANVAS_H, ART2)};
    return files[index];
}

// The split lies where the expected texts change: car 3 reads "SKARNEL GT" and car 45 reads "VOLT
// RUNNER", which the canvas also tags "[MOD]".
const char* fake_car_name(uint32_t car) { return car > 40 ? "VOLT RUNNER" : "SKARNEL GT"; }
const char* fake_track_name(uint32_t track) { return track >= 12 ? "CUSTOM OVAL" : "DUNE LOOP"; }
// Writes into the caller's buffer, which must hold 64 bytes, and returns that same buffer. The car
// number in the text shows that the canvas passed on the menu's own remote entry: car 9 gives "CAR
// 9 OF THE OTHER".
const char* fake_remote_label(const room_info* remote, char* buffer) {
    std::snprintf(buffer, 64, "CAR %u OF THE OTHER", remote->car);
    return buffer;
}
// Installed as the native_ready hook, the 0 stands for a front end that is still starting.
int booting_front_end(void) { return 0; }
// Custom tracks race one lap whatever the lobby's count, as a track's own laps make them.
uint32_t fake_track_laps(uint32_t track, uint32_t laps) { return track >= 12 ? 1 : laps; }

// The index counts from 0 and the file names from 1, so index 0 gives the first picture. The path
// is relative and resolves against the test's folder once SetUp has entered it.
std::string art_path(int index) {
    char path[64];
    std::snprintf(path, sizeof path, MP_ART_PATH_FORMAT, index + 1);
    return path;
}

// Gives each test a folder of its own holding both pictures, fixed names behind the canvas hooks
// and a fresh active menu. Tests set the fields of multiplayer_menu directly, then call draw() and
// inspect the pixels. The menu, the hooks and the loaded pictures are process-wide state, so
// TearDown has to put them back.
class Canvas : public ::testing::Test {
protected:
    temp_dir dir;
    // Declared after dir, so it is destroyed before the folder it entered.
    working_folder work;
    int saved_vanilla = 0;

    void SetUp() override {
        // The folder is entered before a frame is drawn, because the canvas opens its pictures and
        // atlas by relative path.
        ASSERT_TRUE(work.enter(dir.path));
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(write_file(dir.file(art_path(i)), std::string(art_file(i).begin(), art_file(i).end())));
        }
        saved_vanilla = multiplayer_vanilla;
        // With 1 the canvas asks native_ready before it draws the page; with 0 it does not wait
        // for the front end. BootingFrontEndShowsTheLoadingTextOnly relies on both.
        multiplayer_vanilla = 1;
        netplay_reset_session(); // the room's texts read the session: none left by an earlier test
        multiplayer_canvas_hooks_set_defaults(); // whatever an earlier test installed
        multiplayer_canvas_hooks.car_name = fake_car_name;
        multiplayer_canvas_hooks.track_name = fake_track_name;
        multiplayer_canvas_hooks.remote_car_label = fake_remote_label;
        multiplayer_canvas_hooks.track_laps = fake_track_laps;
        multiplayer_menu = multiplayer_menu_t{};
        multiplayer_menu.active = 1;
        multiplayer_menu.laps = 3;
        // Compared with the remote side's options_revision: a remote revision of 1 lets its ready
        // flag count, another number does not.
        multiplayer_menu.options_revision = 1;
        multiplayer_menu.dirty = 1;
        std::snprintf(multiplayer_menu.status, sizeof multiplayer_menu.status, "QUICK MATCH READY - VANILLA & MOD CARS SUPPORTED");
    }
    void TearDown() override {
        // Drops the loaded pictures and font, so the next test loads from its own folder rather
        // than reusing these.
        multiplayer_canvas_forget();
        multiplayer_canvas_hooks_set_defaults();
        multiplayer_menu = multiplayer_menu_t{};
        multiplayer_vanilla = saved_vanilla;
    }
    // Puts the atlas where the canvas looks for it. Fonts are picked at load time, so call this
    // before the first draw, or pair it with multiplayer_canvas_forget() when something is already
    // loaded. The file stays in the folder, which is why loops over both fonts run the bitmap font
    // first.
    void use_atlas(void) {
        ASSERT_TRUE(write_file(dir.file(PC_FONT_ATLAS_PATH), read_file(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png")));
    }
    // Marks the menu dirty first, since a clean menu would give back the previous picture. The
    // result points to the canvas's own buffer, which the next draw overwrites, so copy the pixels
    // to compare two frames. It is null while the menu is inactive.
    const uint32_t* draw(const std::string& picture) {
        multiplayer_menu.dirty = 1;
        const uint32_t* c = multiplayer_menu_frame();
        if (c) png_write_picture(dir.file(picture + ".png"), c, MP_CANVAS_W, MP_CANVAS_H);
        return c;
    }
};

// Rows are stored one after another without padding. There is no bounds check, so x and y must lie
// on the canvas.
uint32_t at(const uint32_t* c, int x, int y) { return c[(size_t)y * MP_CANVAS_W + (size_t)x]; }

// Tells the highlight colour from white by its low blue and by green staying below red. For
// example 0xFFFFC020 passes (255, 192, 32), while 0xFFFFFFFF fails on both counts. Dim edge pixels
// fail the red limit, so callers ask for some amber pixels and not for an exact number.
bool amber(uint32_t p) {
    const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 200 && g > 140 && g < r && b < 90;
}
bool white(uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; }
// Tests against both pictures and the plain colour, so one predicate serves whichever background a
// page has. A pixel blended even slightly counts as drawn.
bool not_background(uint32_t p) { return p != ART1 && p != ART2 && p != PC_PLAIN_BACKGROUND; }

// x1 and y1 are exclusive. The window constants are inclusive, so callers add 1 when they pass
// those as the right or lower edge.
int count(const uint32_t* c, int x0, int y0, int x1, int y1, bool (*what)(uint32_t)) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += what(at(c, x, y));
    return n;
}

// The text's pixels on the canvas equal the same text drawn alone on the background: the
// box from (x, y), max_width wide (or the bitmap font's full width) and size high.
::testing::AssertionResult shows(const uint32_t* canvas, uint32_t background, const char* text, int x, int y,
                                 int size, int max_width, int highlight) {
    // A flat fill can stand in for the picture because the test pictures are one solid colour.
    std::vector<uint32_t> alone((size_t)MP_CANVAS_W * MP_CANVAS_H, background);
    // Uses the font that is loaded now, the same one the canvas used. The comparison therefore
    // proves wording, place, size, width limit and tint, but not the shape of the glyphs.
    mp_text(alone.data(), text, x, y, size, max_width, highlight);
    int width = max_width;
    // The bitmap font ignores max_width, so the box grows to the text's real width: 8 pixels a
    // character times the whole-number scale. "CANCEL MATCH" at size 34 has scale 34 / 16 = 2 and
    // takes 12 * 8 * 2 = 192 pixels, so its limit of 252 stands.
    if (!multiplayer_canvas_atlas()) width = std::max(width, (int)std::strlen(text) * 8 * (size / 16));
    int drawn = 0;
    for (int py = y; py < y + size && py < MP_CANVAS_H; py++)
        for (int px = x; px < x + width && px < MP_CANVAS_W; px++) {
            const uint32_t want = alone[(size_t)py * MP_CANVAS_W + (size_t)px];
            drawn += want != background;
            // Background pixels in the box must match too, so a neighbouring text reaching into
            // the box fails the check. Keep that in mind when adding a line whose box touches
            // another.
            if (at(canvas, px, py) != want)
                return ::testing::AssertionFailure() << "\"" << text << "\" differs at " << px << "," << py;
        }
    // Without this, a text that leaves no pixels would match an empty canvas and pass.
    if (drawn == 0) return ::testing::AssertionFailure() << "\"" << text << "\" draws nothing";
    return ::testing::AssertionSuccess();
}

struct line {
    // The numbers follow the order of the arguments of shows(), without the background. width is
    // the limit the text is squeezed to, not its measured width.
    const char* text;
    int x, y, size, width, highlight;
};

// ---------------------------------------------------------------------------
struct page_case {
    const char* what;
    // The cases fill these by position, so a new field in the middle would silently shift the
    // values after it. "1, 2, 0, 1, 0, 45, 12, 1, 0, 0" reads as page 1, cursor 2, not connected,
    // connecting, not ready, car 45, track 12, mode 1 and nothing from the remote side.
    uint32_t page, cursor, connected, connecting, ready, car, track, mode, remote_ready, remote_revision;
    std::vector<line> lines;
    bool track_window; // transparent
    const char* join_text = ""; // typed on the main page
    const char* room_code = ""; // of the match announced on the local network
};
SK_PRINT_CASE(page_case, what)

const std::vector<page_case>& page_cases(void) {
    // A case lists the texts that its state decides; texts left out are not checked. The two room
    // cases differ in mode (2 shows this player as P2, 1 as P1) and in the remote revision. Both
    // have the remote ready flag set, but revision 7 against the menu's 1 reads "PLAYER 2 -
    // CHOOSING", while the matching 1 reads "HOST (P1) - READY". Track 12 turns three laps into "1
    // LAPS" through fake_track_laps.
    static const std::vector<page_case> cases = {
        {"main idle", 0, 1, 0, 0, 0, 3, 0, 0, 0, 0,
         {{"CAR", 304, 436, 34, 252, 0}, {">", 273, 505, 32, 30, 1}, {"QUICK MATCH", 304, 505, 34, 252, 1},
          {"CREATE MATCH", 304, 566, 34, 252, 0}, {"BACK", 304, 616, 34, 252, 0},
          {"YOUR CAR", 630, 273, 25, 430, 0}, {"SKARNEL GT", 630, 547, 30, 440, 1},
          {"<  L1 / R1: VANILLA & MOD CARS  >", 630, 585, 20, 450, 0},
          {"PLAYERS 1 / 6 (+ 5 AI)", 1145, 280, 28, 440, 0}, {"YOU (P1) - CHOOSING", 1145, 345, 25, 440, 1},
          {"SKARNEL GT", 1145, 380, 24, 440, 0}, {"QUICK MATCH", 1145, 455, 24, 440, 1},
          {"QUICK MATCH OR CREATE MATCH", 1145, 495, 21, 440, 0},
          {"TYPE A ROOM CODE OR ADDRESS TO JOIN IT", 1145, 525, 21, 440, 0}, {"ONLINE QUICK MATCH", 1145, 650, 30, 440, 0},
          {"AUTOMATIC MATCHMAKING", 1145, 705, 22, 440, 0}, {"MOD CARS AUTO-COMPATIBLE", 1145, 750, 22, 440, 0},
          {"UP TO 6 RACERS (AI FILLS EMPTY)", 1145, 795, 22, 440, 0}, {"EXHIBITION  |  3 LAPS", 630, 665, 24, 460, 0},
          {"QUICK MATCH READY - VANILLA & MOD CARS SUPPORTED", 630, 850, 23, 950, 0},
          {"ARROWS: SELECT / CHANGE    Z / ENTER / A: CHOOSE    ESC / B: BACK", 740, 1005, 22, 1150, 0}},
         false},
        {"main searching", 0, 0, 0, 1, 0, 3, 0, 0, 0, 0,
         {{"SEARCHING...", 304, 505, 34, 252, 0}, {"CAR", 304, 436, 34, 252, 1},
          {"SEARCHING FOR PLAYERS...", 1145, 495, 21, 440, 0}},
         false},
        {"main with a typed address on a custom track", 0, 1, 0, 0, 0, 3, 12, 0, 0, 0,
         {{"QUICK MATCH JOINS 10.0.0.7:30001", 1145, 495, 21, 440, 0},
          {"TYPE A ROOM CODE OR ADDRESS TO JOIN IT", 1145, 525, 21, 440, 0},
          {"EXHIBITION  |  1 LAPS", 630, 665, 24, 460, 0}},
         false, "10.0.0.7:30001"},
        {"main joining a typed code", 0, 1, 0, 1, 0, 3, 0, 0, 0, 0,
         {{"JOINING 4242", 1145, 495, 21, 440, 0}}, false, "4242"},
        {"open match waiting on a custom track", 1, 2, 0, 1, 0, 45, 12, 1, 0, 0,
         {{"LAPS", 304, 566, 34, 252, 1}, {"CANCEL MATCH", 304, 616, 34, 252, 0}, {"YOUR CAR [MOD]", 630, 273, 25, 430, 0},
          {"VOLT RUNNER", 630, 547, 30, 440, 1}, {"VOLT RUNNER [MOD]", 1145, 380, 24, 440, 0},
          {"CREATE MATCH", 1145, 455, 24, 440, 1}, {"WAITING FOR PLAYER TO JOIN...", 1145, 495, 21, 440, 0},
          {"CUSTOM MOD TRACK", 1145, 630, 26, 440, 0}, {"CUSTOM OVAL", 1145, 675, 28, 440, 1},
          {"BOTH PLAYERS MUST HAVE MAP", 1145, 725, 20, 440, 0}, {"TRACK: CUSTOM OVAL  |  1 LAPS", 630, 665, 24, 460, 1},
          {"ANY PLAYER USING QUICK MATCH WILL JOIN", 630, 705, 20, 460, 0}, {"ROOM CODE 1457", 1145, 525, 21, 440, 1}},
         false, "", "1457"},
        {"open match idle on a game track", 1, 3, 0, 0, 0, 3, 4, 0, 0, 0,
         {{"OPEN MATCH", 304, 616, 34, 252, 1}, {"MATCH READY TO OPEN", 1145, 495, 21, 440, 0},
          {"TRACK: DUNE LOOP  |  3 LAPS", 630, 665, 24, 460, 0}},
         true},
        {"room as joiner, both ready", 4, 2, 1, 0, 1, 3, 4, 2, 1, 1,
         {{"NOT READY", 304, 566, 34, 252, 1}, {"START RACE", 304, 616, 34, 252, 0}, {"LEAVE MATCH", 304, 667, 34, 252, 0},
          {"PLAYERS 1 / 6 (+ 5 AI)", 1145, 280, 28, 440, 0}, {"YOU (P2) - READY", 1145, 345, 25, 440, 1},
          {"HOST (P1) - READY", 1145, 450, 25, 440, 0}, {"CAR 9 OF THE OTHER", 1145, 485, 23, 440, 0},
          {"RELAY ROLLBACK  |  0 MS", 1145, 525, 21, 440, 1}, {"TRACK: DUNE LOOP  |  3 LAPS", 630, 665, 24, 460, 0},
          {"READY UP TO START THE RACE", 630, 705, 20, 460, 0}},
         true},
        {"room as host, the other on old options", 4, 1, 1, 0, 0, 3, 12, 1, 1, 7,
         {{"TRACK", 304, 505, 34, 252, 1}, {"READY", 304, 566, 34, 252, 0}, {"YOU (P1) - CHOOSING", 1145, 345, 25, 440, 1},
          {"PLAYER 2 - CHOOSING", 1145, 450, 25, 440, 0}, {"TRACK: CUSTOM OVAL  |  1 LAPS", 630, 665, 24, 460, 1},
          {"HOST: LEFT/RIGHT ON TRACK TO CHANGE", 630, 705, 20, 460, 0}, {"CUSTOM OVAL", 1145, 675, 28, 440, 1}},
         false},
    };
    return cases;
}

// The bool selects the font: true for the atlas, false for the bitmap font.
class CanvasPage : public Canvas, public ::testing::WithParamInterface<std::tuple<page_case, bool>> {};

TEST_P(CanvasPage, DrawsRowsTextsAndWindows) {
    const page_case& c = std::get<0>(GetParam());
    const bool atlas = std::get<1>(GetParam());
    // Has to come before draw(), whose first frame loads the font.
    if (atlas) use_atlas();
    multiplayer_menu_t& menu = multiplayer_menu;
    menu.page = c.page;
    menu.cursor = c.cursor;
    menu.connected = c.connected;
    menu.connecting = c.connecting;
    menu.ready = c.ready;
    menu.car = c.car;
    menu.track = c.track;
    menu.session_options.mode = (int32_t)c.mode;
    menu.remote.car = 9;
    menu.remote.ready = c.remote_ready;
    menu.remote.options_revision = c.remote_revision;
    std::snprintf(menu.join_text, sizeof menu.join_text, "%s", c.join_text);
    std::snprintf(menu.room_code, sizeof menu.room_code, "%s", c.room_code);
    // The name becomes a file name, so spaces and commas turn into underscores below.
    std::string name = std::string(c.what) + (atlas ? " atlas" : " bitmap");
    for (char& ch : name)
        if (ch == ' ' || ch == ',') ch = '_';
    const uint32_t* canvas = draw(name);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(multiplayer_canvas_atlas(), atlas ? 1 : 0);
    // The open match page takes picture index 0 and the other pages index 1. Pixel (5, 5) lies
    // clear of texts and windows, so it shows the bare background.
    const uint32_t background = c.page == MP_PAGE_OPEN ? ART1 : ART2;
    EXPECT_EQ(multiplayer_menu_art(), c.page == MP_PAGE_OPEN ? 0 : 1);
    EXPECT_EQ(at(canvas, 5, 5), background);
    for (const line& l : c.lines) {
        EXPECT_TRUE(shows(canvas, background, l.text, l.x, l.y, l.size, l.width, l.highlight));
    }

    // The cursor row alone is marked and tinted.
    for (uint32_t row = 0; row < multiplayer_menu_rows(c.page); row++) {
        const int y = MP_ROW_Y[row];
        // Columns 273 to 302 hold the ">" marker and the label starts at 304, so the two checks do
        // not see each other's pixels.
        EXPECT_EQ(count(canvas, 273, y, 303, y + 32, not_background) > 0, row == c.cursor) << row;
        EXPECT_EQ(count(canvas, 304, y, 556, y + 34, amber) > 0, row == c.cursor) << row;
        if (row != c.cursor) {
            // White pixels show that an unselected row is still drawn, not merely free of amber.
            EXPECT_GT(count(canvas, 304, y, 556, y + 34, white), 0) << row;
        }
    }
    if (c.page != MP_PAGE_ROOM) {
        // Row five, at y 667, belongs to the room page ("LEAVE MATCH"); elsewhere its band must
        // stay empty.
        EXPECT_EQ(count(canvas, 273, 667, 556, 701, not_background), 0);
    }

    // The car window always shows through, the track window on game tracks of pages 1 and 4.
    for (int y = MP_CAR_WINDOW_Y0; y <= MP_CAR_WINDOW_Y1; y++)
        for (int x = MP_CAR_WINDOW_X0; x <= MP_CAR_WINDOW_X1; x++) {
            // ASSERT stops at the first wrong pixel instead of reporting thousands.
            ASSERT_EQ(at(canvas, x, y), MP_TRANSPARENT) << x << "," << y;
        }
    // The window's edges are inclusive, so the pixels one step left, right and below must already
    // be opaque.
    EXPECT_EQ(at(canvas, MP_CAR_WINDOW_X0 - 1, MP_CAR_WINDOW_Y0) >> 24, 0xFFu);
    EXPECT_EQ(at(canvas, MP_CAR_WINDOW_X1 + 1, MP_CAR_WINDOW_Y1) >> 24, 0xFFu);
    EXPECT_EQ(at(canvas, MP_CAR_WINDOW_X0, MP_CAR_WINDOW_Y1 + 1) >> 24, 0xFFu);
    // (The status lines, drawn last, may cross its lower part.)
    const int clear = count(canvas, MP_TRACK_WINDOW_X0, MP_TRACK_WINDOW_Y0, MP_TRACK_WINDOW_X1 + 1, 850,
                            [](uint32_t p) { return p == MP_TRANSPARENT; });
    // Counting stops at y 850, where the status begins. An open window gives 477 columns times 230
    // rows, 109710 pixels; a closed one must give none, so a partly cut window fails either way.
    EXPECT_EQ(clear, c.track_window ? 477 * (850 - 620) : 0);
    // The lower right corner shows that the window goes on below the rows counted above.
    EXPECT_EQ(at(canvas, MP_TRACK_WINDOW_X1, MP_TRACK_WINDOW_Y1), c.track_window ? MP_TRANSPARENT : background);
    EXPECT_EQ(at(canvas, MP_TRACK_WINDOW_X1 + 1, MP_TRACK_WINDOW_Y1) >> 24, 0xFFu);
}

// Combine pairs the page cases with both fonts, so a new case is run twice.
INSTANTIATE_TEST_SUITE_P(Pages, CanvasPage, ::testing::Combine(::testing::ValuesIn(page_cases()), ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<page_case, bool>>& info) {
                             std::string n = std::get<0>(info.param).what;
                             // Test names may hold letters, digits and underscores. The cast keeps
                             // a negative char away from isalnum, which is undefined for it.
                             for (char& ch : n)
                                 if (!std::isalnum((unsigned char)ch)) ch = '_';
                             return n + (std::get<1>(info.param) ? "_atlas" : "_bitmap");
                         });

// ---------------------------------------------------------------------------
TEST_F(Canvas, StatusTakesASecondLineFromItsSeventyNinthCharacter) {
    for (bool atlas : {false, true}) {
        if (atlas) use_atlas();
        // Makes the next draw load again, so the second pass picks up the atlas just written.
        multiplayer_canvas_forget();
        // These lengths sit on both sides of the break. The last character is an E among S's: at
        // 78 it ends the first line, at 79 it stands alone on the second, at y 880.
        for (size_t length : {78u, 79u}) {
            std::string status(length, 'S');
            status.back() = 'E';
            std::snprintf(multiplayer_menu.status, sizeof multiplayer_menu.status, "%s", status.c_str());
            const uint32_t* canvas = draw("status_" + std::to_string(length) + (atlas ? "_atlas" : "_bitmap"));
            ASSERT_NE(canvas, nullptr);
            EXPECT_TRUE(shows(canvas, ART2, status.substr(0, 78).c_str(), 630, 850, 23, 950, 0)) << length;
            if (length == 78) {
                EXPECT_EQ(count(canvas, 630, 880, 1580, 903, not_background), 0);
            } else {
                EXPECT_TRUE(shows(canvas, ART2, "E", 630, 880, 23, 950, 0));
            }
        }
    }
}

TEST_F(Canvas, AtlasSqueezesWideTextAndBitmapFontKeepsFullWidth) {
    std::vector<uint32_t> page((size_t)MP_CANVAS_W * MP_CANVAS_H, 0xFF000000u);
    // Finds the last column with ink in rows 100 to 139, which cover the text drawn at y 100, or
    // -1 when nothing was drawn.
    auto rightmost = [&]() {
        int right = -1;
        for (int y = 100; y < 140; y++)
            for (int x = 0; x < MP_CANVAS_W; x++)
                if (page[(size_t)y * MP_CANVAS_W + x] != 0xFF000000u && x > right) right = x;
        return right;
    };
    const char* wide = "WWWWWWWWWWWWWWWWWWWW";
    multiplayer_menu.active = 1;
    ASSERT_TRUE(multiplayer_canvas_load());
    ASSERT_FALSE(multiplayer_canvas_atlas());
    mp_text(page.data(), wide, 200, 100, 32, 100, 0);
    // At size 32 the scale is 2, so a glyph is 16 pixels wide and twenty of them span 200 to 520.
    // The last one starts at 504; ink beyond that shows that the limit of 100 was not applied.
    EXPECT_GT(rightmost(), 200 + 19 * 16) << "the bitmap font is drawn at full width";
    EXPECT_LT(rightmost(), 200 + 20 * 16);

    multiplayer_canvas_forget();
    use_atlas();
    ASSERT_TRUE(multiplayer_canvas_load());
    ASSERT_TRUE(multiplayer_canvas_atlas());
    std::fill(page.begin(), page.end(), 0xFF000000u);
    mp_text(page.data(), wide, 200, 100, 32, 100, 0);
    // The limit ends at 200 + 100 = 300. The lower bound of 250 makes sure the text was squeezed
    // into the space and not cut short or shrunk far below it.
    EXPECT_LT(rightmost(), 300);
    EXPECT_GT(rightmost(), 250);
    // Text that fits is not squeezed: each glyph takes its advance.
    std::fill(page.begin(), page.end(), 0xFF000000u);
    // With a limit of 1000 a lone W has no reason to shrink, so its last ink must fall between
    // half of its width in the glyph table and the full width.
    mp_text(page.data(), "W", 200, 100, 21, 1000, 0);
    EXPECT_LT(rightmost(), 200 + hd_font_rects_actnfnt['W'].w);
    EXPECT_GT(rightmost(), 200 + hd_font_rects_actnfnt['W'].w / 2);
}

// Letters are drawn as their capitals in both fonts; the division sign stays itself.
TEST_F(Canvas, LowerCaseIsDrawnAsCapitals) {
    for (bool atlas : {false, true}) {
        multiplayer_canvas_forget();
        if (atlas) use_atlas();
        ASSERT_TRUE(multiplayer_canvas_load());
        std::vector<uint32_t> a((size_t)MP_CANVAS_W * MP_CANVAS_H, 0xFF000000u), b = a, c = a, d = a;
        // The bytes are Latin-1, where E9 is the small form of C9. The hex escape ends at the t
        // because t is not a hex digit; a letter from a to f there would be read into the escape.
        mp_text(a.data(), "race \xE9t\xE9", 10, 10, 32, 900, 1);
        mp_text(b.data(), "RACE \xC9T\xC9", 10, 10, 32, 900, 1);
        EXPECT_EQ(a, b) << atlas;
        // F7 and D7, the division and multiplication signs, lie 0x20 apart just like a small
        // letter and its capital. A plain shift of the whole range would draw one as the other.
        mp_text(c.data(), "\xF7", 10, 10, 32, 900, 0);
        mp_text(d.data(), "\xD7", 10, 10, 32, 900, 0);
        EXPECT_NE(c, d) << atlas;
    }
}

TEST_F(Canvas, RedrawsOnlyOnAChange) {
    multiplayer_menu.active = 0;
    EXPECT_EQ(multiplayer_menu_frame(), nullptr);
    multiplayer_menu.active = 1;
    const uint32_t* first = multiplayer_menu_frame();
    ASSERT_NE(first, nullptr);
    const uint32_t version = multiplayer_menu_version();
    EXPECT_EQ(multiplayer_menu.dirty, 0u);
    // A change the lobby did not mark dirty is not drawn, and the version stays.
    multiplayer_menu.cursor = 2;
    // A copy is needed because later frames come back in the same buffer, as the pointer checks
    // here require.
    const std::vector<uint32_t> before(first, first + (size_t)MP_CANVAS_W * MP_CANVAS_H);
    EXPECT_EQ(multiplayer_menu_frame(), first);
    EXPECT_EQ(multiplayer_menu_version(), version);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), first));
    multiplayer_menu.dirty = 1;
    EXPECT_EQ(multiplayer_menu_frame(), first);
    EXPECT_EQ(multiplayer_menu_version(), version + 1);
    // The cursor move made earlier finally shows, now that the menu is marked dirty.
    EXPECT_FALSE(std::equal(before.begin(), before.end(), first));
}

TEST_F(Canvas, BootingFrontEndShowsTheLoadingTextOnly) {
    use_atlas();
    multiplayer_canvas_hooks.native_ready = booting_front_end;
    const uint32_t* canvas = draw("booting");
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(shows(canvas, ART2, "LOADING GAME", 630, 350, 36, 910, 1));
    EXPECT_TRUE(shows(canvas, ART2, "PLEASE WAIT...", 630, 420, 29, 910, 0));
    EXPECT_TRUE(shows(canvas, ART2, "ESC / B: CANCEL", 630, 500, 26, 910, 0));
    // The area of the menu rows stays bare, so no row looks selectable during the wait.
    EXPECT_EQ(count(canvas, 273, 436, 556, 701, not_background), 0);
    // A point inside the car window: picture colour here means the window was not cut out while
    // waiting.
    EXPECT_EQ(at(canvas, MP_CAR_WINDOW_X0 + 200, MP_CAR_WINDOW_Y0 + 10), ART2);
    // Outside a multiplayer session the front end is not waited for.
    multiplayer_vanilla = 0;
    // The hook still reports a front end that is not ready, so the window that opens now is due to
    // multiplayer_vanilla alone.
    canvas = draw("not_booting");
    EXPECT_EQ(at(canvas, MP_CAR_WINDOW_X0 + 200, MP_CAR_WINDOW_Y0 + 10), MP_TRANSPARENT);
}

struct bad_picture {
    const char* what;
    int index;
    png_bytes bytes; // empty: no file
};
SK_PRINT_CASE(bad_picture, what)

class CanvasPicture : public Canvas, public ::testing::WithParamInterface<bad_picture> {};

// The pictures are assets beside the program: without one its page has a plain background.
TEST_P(CanvasPicture, MissingOrWrongSizedGivesPlainBackground) {
    // SetUp has written two good pictures; one is removed or replaced here, before the first draw
    // loads them.
    const bad_picture& c = GetParam();
    const std::string path = art_path(c.index);
    if (c.bytes.empty())
        ASSERT_EQ(std::remove(dir.file(path).c_str()), 0);
    else
        ASSERT_TRUE(write_file(dir.file(path), std::string(c.bytes.begin(), c.bytes.end())));
    multiplayer_menu.page = c.index == 0 ? MP_PAGE_OPEN : MP_PAGE_MAIN;
    ::testing::internal::CaptureStderr();
    // The first draw loads the pictures, so the message falls inside the stderr capture.
    const uint32_t* canvas = draw(std::string("plain_") + std::to_string(c.index));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(canvas, nullptr);
    EXPECT_NE(log.find("multiplayer: missing or invalid " + path + " (1920x1080 required)\n"), std::string::npos) << log;
    EXPECT_EQ(at(canvas, 5, 5), PC_PLAIN_BACKGROUND);
    EXPECT_EQ(at(canvas, MP_CAR_WINDOW_X0, MP_CAR_WINDOW_Y0), MP_TRANSPARENT);
    // The cursor is 0 after SetUp, so this row is the highlighted one. Adding white and amber
    // makes the check hold wherever the cursor stands.
    EXPECT_GT(count(canvas, 304, 436, 556, 470, white) + count(canvas, 304, 436, 556, 470, amber), 0);
    // The other picture is still used on its page.
    multiplayer_menu.page = c.index == 0 ? MP_PAGE_MAIN : MP_PAGE_OPEN;
    // Nothing is reloaded in between, so one bad picture must not have discarded the good one.
    canvas = draw(std::string("other_") + std::to_string(c.index));
    EXPECT_EQ(at(canvas, 5, 5), c.index == 0 ? ART2 : ART1);
}

// The sizes include one a single row short, since the picture has to match 1920x1080 exactly, and
// the last case is four bytes that are no PNG at all.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasPicture,
                         ::testing::Values(bad_picture{"first missing", 0, {}}, bad_picture{"second missing", 1, {}},
                                           bad_picture{"small", 1, png_solid(640, 480, ART2)},
                                           bad_picture{"one row short", 0, png_solid(1920, 1079, ART1)},
                                           bad_picture{"not a picture", 1, png_bytes{'n', 'o', 'p', 'e'}}));

} // namespace
