// Keys of keyboards that are not US ones, against SDL's real keymap of an X server: each test
// starts its own Xvfb and puts the keys of a layout on it (the keysyms that xkb's layout gives
// those keycodes, as `setxkbmap de` or `setxkbmap ru` puts them there), then binds, shows,
// writes, reads back and presses keys through the settings and the PC options page. Without
// Xvfb the tests are skipped.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "tests/support/sdl_events.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {
// A key of a layout: the X keycode (evdev's) and its two keysyms.
struct layout_key {
    int keycode;
    KeySym lower, upper;
};
// The keys where a German keyboard differs from a US one, of those the tests press.
const layout_key german[] = {
    {20, XK_ssharp, XK_question},         {29, XK_z, XK_Z},
    {34, XK_udiaeresis, XK_Udiaeresis},   {47, XK_odiaeresis, XK_Odiaeresis},
    {48, XK_adiaeresis, XK_Adiaeresis},   {52, XK_y, XK_Y},
    {61, XK_minus, XK_underscore},
};
// The same keys on a US keyboard.
const layout_key us[] = {
    {20, XK_minus, XK_underscore},       {29, XK_y, XK_Y},
    {34, XK_bracketleft, XK_braceleft},  {47, XK_semicolon, XK_colon},
    {48, XK_apostrophe, XK_quotedbl},    {52, XK_z, XK_Z},
    {61, XK_slash, XK_question},
};
// A Russian keyboard's letters at the places of W, A, S, D and Z: no Latin letter there.
const layout_key russian[] = {
    {25, 0x6c3, 0x6e3}, // ц Ц
    {38, 0x6c6, 0x6e6}, // ф Ф
    {39, 0x6d9, 0x6f9}, // ы Ы
    {40, 0x6d7, 0x6f7}, // в В
    {52, 0x6d1, 0x6f1}, // я Я
};

// The places (scancodes) of the keys above, by their US names.
constexpr int Y = SDL_SCANCODE_Y, Z = SDL_SCANCODE_Z, MINUS = SDL_SCANCODE_MINUS, SEMICOLON = SDL_SCANCODE_SEMICOLON,
              SLASH = SDL_SCANCODE_SLASH, W = SDL_SCANCODE_W;
// Actions
constexpr int UP = 0, CROSS = 4, CIRCLE = 5, SQUARE = 6, TRIANGLE = 7, L1 = 8, R1 = 9;
constexpr int32_t PAD_CROSS = 0x4000, PAD_CIRCLE = 0x2000, PAD_TRIANGLE = 0x1000, PAD_UP = 0x0010;

uint8_t held[SDL_NUM_SCANCODES];
const uint8_t* fake_keyboard(int* count) {
    if (count) *count = SDL_NUM_SCANCODES;
    return held;
}
int racing(void) { return 1; }
int not_racing(void) { return 0; }

class KeyboardLayoutXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.start_for_sdl("640x480x24") < 0) GTEST_SKIP() << "Xvfb could not be started";
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(cwd.enter(dir.path));
        unset_bindings();
        settings_reset();
        pc_options_forget();
    }
    void TearDown() override {
        settings_hooks_set_defaults();
        settings_set_in_race_callback(nullptr);
        pc_options_forget();
        unset_bindings();
        if (video) SDL_Quit();
        if (x) XCloseDisplay(x);
        server.stop();
    }
    static void unset_bindings() {
        for (const char* prefix : {"KEY_", "PAD_", "KEY2_", "PAD2_"})
            for (const char* a : btn_ini) ::unsetenv((std::string(prefix) + a).c_str());
    }
    // The layout's keys on the X server; SDL reads them at its start, or at its next pump
    // once it runs (an X server tells every client of a changed keymap).
    template <size_t N>
    void put_layout(const layout_key (&keys)[N], int probe_scancode, SDL_Keycode probe_key) {
        for (const layout_key& k : keys) {
            KeySym syms[2] = {k.lower, k.upper};
            XChangeKeyboardMapping(x, k.keycode, 2, syms, 1);
        }
        XSync(x, False);
        if (!video) {
            ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
            video = true;
        }
        for (int i = 0; i < 200 && SDL_GetKeyFromScancode(SDL_Scancode(probe_scancode)) != probe_key; i++) {
            SDL_PumpEvents();
            SDL_Delay(5);
        }
        ASSERT_EQ(SDL_GetKeyFromScancode(SDL_Scancode(probe_scancode)), probe_key) << "SDL did not take the layout";
    }
    // A key pressed at a place, as SDL reports it: the place and the layout's key there.
    static SDL_Event press(int scancode) {
        SDL_Event e = sdl_key(SDL_GetKeyFromScancode(SDL_Scancode(scancode)));
        e.key.keysym.scancode = SDL_Scancode(scancode);
        return e;
    }
    // Binds player 1's action on the PC options page by pressing the key at that place.
    static void bind_on_page(int action, int scancode) {
        settings_open_pc();
        pc_page.pc_controls = 1;
        pc_page.pc_sel = 3 + action; // P1 KEY <action>
        SDL_Event choose = sdl_key(SDLK_RETURN);
        settings_event(&choose, nullptr);
        ASSERT_EQ(pc_page.waiting, 1);
        SDL_Event e = press(scancode);
        settings_event(&e, nullptr);
        ASSERT_EQ(pc_page.waiting, 0);
        pc_page.open_ = pc_page.pc_open = 0;
    }
    static std::string shown(int action) {
        char v[128];
        pc_value(settings_row{PC_ROW_P1_KEY, action, {}}, v, sizeof v);
        return v;
    }
    // What player 1 presses with one key held, in a race or in the menus.
    static int32_t with_held(int scancode, bool race) {
        std::memset(held, 0, sizeof held);
        held[scancode] = 1;
        settings_hooks.keyboard_state = fake_keyboard;
        settings_set_in_race_callback(race ? racing : not_racing);
        const int32_t bits = settings_player_bits(0, nullptr, 2);
        std::memset(held, 0, sizeof held);
        return bits;
    }
    // The settings file read at a next start, in the layout SDL has now.
    void next_start() {
        unset_bindings();
        load_ini(file.c_str(), 1);
        settings_load();
        settings_keys_in_layout();
    }

    xvfb_server server;
    Display* x = nullptr;
    bool video = false;
    temp_dir dir;
    working_folder cwd;
    const std::string file = dir.file("settings.ini");
};

// On a German keyboard the keys z, y, ö, ß and - pressed on the page keep their places (the
// key drives by where it is) and are shown and written by the German characters there; the
// next start reads each back to the same place, the race's bindings drive from there, and the
// menus' accept key is the key marked Z, as the page names it (Y accepts nothing).
TEST_F(KeyboardLayoutXvfb, GermanKeysBoundOnThePageAreShownWrittenReadBackAndDrive) {
    put_layout(german, Y, SDLK_z);
    settings_load();
    settings_keys_in_layout();
    settings_set_path(file.c_str());
    struct row {
        int action, place;
        const char* name;
    } rows[] = {
        {CROSS, Y, "Z"},
        {L1, Z, "Y"},
        {CIRCLE, SEMICOLON, "\xC3\xB6"}, // ö
        {SQUARE, MINUS, "\xC3\x9F"},     // ß
        {TRIANGLE, SLASH, "-"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bind_on_page(r.action, r.place);
        EXPECT_EQ(cfg.keys[r.action], r.place);
        EXPECT_EQ(shown(r.action), r.name) << "the page names the key by the German character";
    }
    const std::string text = read_file(file);
    for (const row& r : rows) {
        const std::string line = "\nKEY_" + std::string(btn_ini[r.action]) + "=" + r.name + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    EXPECT_EQ(text.find("=;\n"), std::string::npos) << "a US name written\n" << text;

    const cfg_t bound = cfg;
    next_start();
    for (const row& r : rows) EXPECT_EQ(cfg.keys[r.action], bound.keys[r.action]) << r.name << ": another place";
    EXPECT_EQ(with_held(Y, true), PAD_CROSS) << "the German Z is CROSS";
    EXPECT_EQ(with_held(SEMICOLON, true), PAD_CIRCLE) << "ö is CIRCLE";
    EXPECT_EQ(with_held(SLASH, true), PAD_TRIANGLE) << "- is TRIANGLE";
    EXPECT_EQ(with_held(Y, false), PAD_CROSS) << "the menus' Z accepts";
    EXPECT_EQ(with_held(Z, false), 0) << "the German Y is not the menus' cross";
}

// A file written on a German keyboard is read on a US one by its characters: Z is the key
// marked Z there, - the US minus; ö, which no US key gives, leaves its action without a key,
// says so in the log and on the page, and is written back as it was read. Back on the German
// keyboard the same run finds ö's key.
TEST_F(KeyboardLayoutXvfb, AFileWrittenOnAGermanKeyboardIsReadOnAUsOneByItsCharacters) {
    put_layout(us, Y, SDLK_y);
    ASSERT_TRUE(write_file(file, "KEY_CROSS=Z\nKEY_L1=Y\nKEY_CIRCLE=\xC3\xB6\nKEY_TRIANGLE=-\n"));
    testing::internal::CaptureStderr();
    next_start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.keys[CROSS], Z);
    EXPECT_EQ(cfg.keys[L1], Y);
    EXPECT_EQ(cfg.keys[TRIANGLE], MINUS);
    EXPECT_EQ(cfg.keys[CIRCLE], SETTINGS_KEY_CHARACTER | 0xF6);
    EXPECT_EQ(settings_key_scancode(cfg.keys[CIRCLE]), 0);
    EXPECT_NE(log.find("settings: KEY_CIRCLE=\xC3\xB6: no key of this keyboard's layout gives \xC3\xB6"), std::string::npos)
        << log;
    EXPECT_EQ(shown(CIRCLE), "\xC3\xB6 (not on this keyboard)");
    EXPECT_EQ(with_held(SEMICOLON, true), 0) << "the US ; is not ö";
    settings_set_path(file.c_str());
    ASSERT_EQ(settings_save(), 0);
    EXPECT_NE(read_file(file).find("\nKEY_CIRCLE=\xC3\xB6\n"), std::string::npos) << "the name is not kept";

    put_layout(german, Y, SDLK_z);
    EXPECT_EQ(settings_key_scancode(cfg.keys[CIRCLE]), SEMICOLON) << "the German layout has ö";
    EXPECT_EQ(with_held(SEMICOLON, true), PAD_CIRCLE);
}

// A layout of another script (Russian) puts no Latin letter on W, A, S, D or Z: those keys are
// named as on a US keyboard, which reads back on that layout and on a Latin one alike, and the
// menus' keys are at the US places.
TEST_F(KeyboardLayoutXvfb, KeysOfALayoutOfAnotherScriptAreNamedAsOnAUsKeyboard) {
    put_layout(russian, W, 0x446);
    settings_load();
    settings_keys_in_layout();
    EXPECT_STREQ(settings_key_name(W), "W");
    EXPECT_STREQ(settings_key_name(Z), "Z");
    int32_t back = 0;
    ASSERT_TRUE(settings_parse_key("W", &back));
    EXPECT_EQ(back, W);
    EXPECT_EQ(with_held(W, false), PAD_UP) << "the menus' W";
    EXPECT_EQ(with_held(Z, false), PAD_CROSS) << "the menus' Z";
    settings_set_path(file.c_str());
    bind_on_page(R1, Z);
    EXPECT_NE(read_file(file).find("\nKEY_R1=Z\n"), std::string::npos) << read_file(file);
    EXPECT_EQ(cfg.keys[UP], SDL_SCANCODE_UP);
}
} // namespace
