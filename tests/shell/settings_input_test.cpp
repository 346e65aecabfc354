// Player buttons from a faked keyboard and controller: the bindings in a race, the fixed
// menu layouts elsewhere, the Escape pulse, modes and sticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "runtime/shell/settings.h"

namespace {
uint8_t keys_held[512];
int buttons_held[32];
int axes[6];
int page_is_open;
int in_race, pause_menu;

const uint8_t* fake_keyboard(int* count) {
    *count = 512;
    return keys_held;
}
int fake_button(SDL_GameController*, int b) { return b >= 0 && b < 32 ? buttons_held[b] : 0; }
int fake_axis(SDL_GameController*, int a) { return a >= 0 && a < 6 ? axes[a] : 0; }
int fake_page_open(void) { return page_is_open; }
int fake_in_race(void) { return in_race; }
int fake_pause(void) { return pause_menu; }
// A layout's keys of its own letters: ö where the US layout has ';', ä where it has Z (the
// menus' cross).
int fake_layout(int32_t keycode) { return keycode == 0xF6 ? 51 : keycode == 0xE4 ? 29 : 0; }

// pad_bits
constexpr int32_t SELECT = 0x0001, START = 0x0008, UP = 0x0010, RIGHT = 0x0020, DOWN = 0x0040,
                  LEFT = 0x0080, L2 = 0x0100, R2 = 0x0200, L1 = 0x0400, R1 = 0x0800,
                  TRIANGLE = 0x1000, CIRCLE = 0x2000, CROSS = 0x4000, SQUARE = 0x8000;
// a controller handle the fakes never look at
SDL_GameController* const pad = reinterpret_cast<SDL_GameController*>(uintptr_t(0x1000));

class SettingsInput : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        settings_load(); // defaults (the environment holds no settings keys here)
        std::memset(keys_held, 0, sizeof keys_held);
        std::memset(buttons_held, 0, sizeof buttons_held);
        std::memset(axes, 0, sizeof axes);
        page_is_open = in_race = pause_menu = 0;
        settings_hooks.keyboard_state = fake_keyboard;
        settings_hooks.controller_button = fake_button;
        settings_hooks.controller_axis = fake_axis;
        settings_hooks.page_open = fake_page_open;
        settings_hooks.key_scancode = fake_layout;
        settings_set_in_race_callback(fake_in_race);
        settings_set_pause_menu_callback(fake_pause);
    }
    void TearDown() override {
        settings_hooks_set_defaults();
        settings_set_in_race_callback(nullptr);
        settings_set_pause_menu_callback(nullptr);
    }
    static void hold(std::initializer_list<int> scancodes) {
        std::memset(keys_held, 0, sizeof keys_held);
        for (int s : scancodes) keys_held[s] = 1;
    }
    static void press(std::initializer_list<int> buttons) {
        std::memset(buttons_held, 0, sizeof buttons_held);
        for (int b : buttons) buttons_held[b] = 1;
    }
};

TEST_F(SettingsInput, MenuKeyboardLayoutIgnoresTheBindings) {
    // Player 1 outside a race: the fixed layout, even with other bindings.
    cfg.keys[0] = 4; // UP bound to A: not used in menus
    struct Case {
        int scancode;
        int32_t bits;
    };
    const Case cases[] = {
        {82, UP},  {26, UP},  {81, DOWN}, {22, DOWN}, {80, LEFT},     {4, LEFT},
        {79, RIGHT}, {7, RIGHT}, {20, L1}, {225, L1}, {8, R1},        {21, R1},
        {29, CROSS}, {27, CIRCLE}, {6, SQUARE}, {23, TRIANGLE},       {224, L2},
        {30, L2},  {44, R2},  {31, R2},   {42, SELECT},
        {40, CROSS | START},  // Return
        {88, CROSS | START},  // Keypad Enter
        {41, TRIANGLE | CIRCLE}, // Escape
        {5, 0},    {98, 0},   // B, Keypad 0: nothing in menus
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        hold({c.scancode});
        EXPECT_EQ(settings_player_bits(0, nullptr, 0), c.bits);
    }
    // the pause menu in a race uses the same layout
    in_race = pause_menu = 1;
    hold({26, 29});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), UP | CROSS);
}

TEST_F(SettingsInput, RaceKeyboardFollowsTheBindings) {
    in_race = 1;
    // every default binding of player 1 sets its action's bit (start excepted: the
    // keyboard never gives start in a race)
    const int32_t bits[14] = {UP, DOWN, LEFT, RIGHT, CROSS, CIRCLE, SQUARE, TRIANGLE,
                              L1, R1,   L2,   R2,    START, SELECT};
    for (int i = 0; i < 14; i++) {
        SCOPED_TRACE(i);
        hold({cfg.keys[i]});
        EXPECT_EQ(settings_player_bits(0, nullptr, 0), bits[i] == START ? 0 : bits[i]);
    }
    // WASD steering also takes the arrows
    hold({80, 79});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), LEFT | RIGHT);
    cfg.keys[2] = 54; // LEFT on comma: the arrows no longer steer
    cfg.keys[3] = 55;
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    // unbound and out-of-range bindings never fire
    cfg.keys[4] = 0;
    cfg.keys[5] = 600;
    cfg.keys[6] = -3;
    keys_held[0] = 1;
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
}

TEST_F(SettingsInput, EscapeInARaceGivesStartForExactlyTwoSamples) {
    in_race = 1;
    hold({41});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), START);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), START);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    hold({});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    hold({41}); // a new press pulses again
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), START);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), START);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
}

TEST_F(SettingsInput, EscapeInThePauseMenuGivesTriangleAndCircle) {
    in_race = pause_menu = 1;
    hold({41});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), TRIANGLE | CIRCLE);
    hold({41, 40});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), TRIANGLE | CIRCLE | CROSS);
    hold({88});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), CROSS); // Enter confirms, no start
    // Escape still held when the menu closes: no new press, so no start
    hold({41});
    settings_player_bits(0, nullptr, 0);
    pause_menu = 0;
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    // Return in a race without the menu gives nothing at all
    hold({40});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
}

TEST_F(SettingsInput, EscapeHeldFromTheFrontEndIntoARaceIsNoNewPress) {
    hold({41});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), TRIANGLE | CIRCLE);
    in_race = 1;
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
}

TEST_F(SettingsInput, ControllerFixedLayoutOutsideARace) {
    cfg.pads[4] = 7; // bindings do not matter here
    struct Case {
        int button;
        int32_t bits;
    };
    const Case cases[] = {{11, UP},     {12, DOWN},     {13, LEFT},     {14, RIGHT}, {0, CROSS},
                          {1, CIRCLE},  {2, SQUARE},    {3, TRIANGLE},  {9, L1},     {10, R1},
                          {6, START},   {4, SELECT},    {5, 0},         {7, 0},      {20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        press({c.button});
        EXPECT_EQ(settings_player_bits(0, pad, 0), c.bits);
        EXPECT_EQ(settings_player_bits(1, pad, 1), c.bits);
    }
    press({});
    axes[4] = 8000; // at the threshold: not pressed
    axes[5] = 8001;
    EXPECT_EQ(settings_player_bits(0, pad, 0), R2);
    axes[4] = 8001;
    EXPECT_EQ(settings_player_bits(0, pad, 0), L2 | R2);
}

TEST_F(SettingsInput, ControllerBindingsInARace) {
    in_race = 1;
    cfg.pads[4] = 7;    // CROSS on leftstick
    cfg.pads[10] = 101; // L2 on the right trigger
    cfg.pads[11] = -1;  // R2 unbound
    cfg.pads[12] = 55;  // START on a button that does not exist
    press({7});
    EXPECT_EQ(settings_player_bits(0, pad, 0), CROSS);
    press({0}); // a: no longer cross
    EXPECT_EQ(settings_player_bits(0, pad, 0), 0);
    press({6}); // start button: START is bound elsewhere now
    EXPECT_EQ(settings_player_bits(0, pad, 0), 0);
    press({});
    axes[5] = 9000;
    EXPECT_EQ(settings_player_bits(0, pad, 0), L2);
    axes[5] = 0;
    axes[4] = 9000;
    EXPECT_EQ(settings_player_bits(0, pad, 0), 0);
    // player 2 uses pads2 (the defaults); the controller may give start in a race
    axes[4] = 0;
    press({6, 0});
    EXPECT_EQ(settings_player_bits(1, pad, 1), START | CROSS);
}

TEST_F(SettingsInput, LeftStickSteersWhenItsOptionIsOn) {
    struct Case {
        int x, y;
        int32_t bits;
    };
    const Case cases[] = {{-12000, 0, 0},     {-12001, 0, LEFT}, {12001, 0, RIGHT},
                          {12000, 0, 0},      {0, -16001, UP},   {0, 16001, DOWN},
                          {0, -16000, 0},     {-20000, 20000, LEFT | DOWN}};
    for (bool race : {false, true}) {
        in_race = race;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (race ? " race" : ""));
            axes[0] = c.x;
            axes[1] = c.y;
            EXPECT_EQ(settings_player_bits(0, pad, 0), c.bits);
        }
    }
    axes[0] = -20000;
    axes[1] = 0;
    cfg.stick = 0;
    EXPECT_EQ(settings_player_bits(0, pad, 0), 0);
    EXPECT_EQ(settings_player_bits(1, pad, 1), LEFT); // stick2 still on
    cfg.stick2 = 0;
    EXPECT_EQ(settings_player_bits(1, pad, 1), 0);
}

TEST_F(SettingsInput, ModesChooseTheDevices) {
    hold({29});     // Z: cross in menus
    press({1});     // b: circle
    EXPECT_EQ(settings_player_bits(0, pad, 0), CROSS | CIRCLE);
    EXPECT_EQ(settings_player_bits(0, pad, 2), CROSS);  // keyboard only
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), CROSS);
    // gamepad only: the keyboard is left out for player 1 too
    EXPECT_EQ(settings_player_bits(0, pad, 1), CIRCLE);
    hold({40, 41});
    EXPECT_EQ(settings_player_bits(0, pad, 1), CIRCLE);
    // settings_pad_bits reads player 1 in the mode `input`
    hold({29});
    cfg.input = 2;
    EXPECT_EQ(settings_pad_bits(pad), CROSS);
    cfg.input = 1;
    EXPECT_EQ(settings_pad_bits(pad), CIRCLE);
}

TEST_F(SettingsInput, PlayerTwoKeyboardUsesItsBindingsEverywhere) {
    hold({96, 98, 88}); // Keypad 8, 0, Enter
    EXPECT_EQ(settings_player_bits(1, nullptr, 2), UP | CROSS | START);
    EXPECT_EQ(settings_player_bits(1, nullptr, 1), 0); // gamepad only
    in_race = 1;
    EXPECT_EQ(settings_player_bits(1, nullptr, 2), UP | CROSS); // never start in a race
    // player 2's keys do not drive player 1 and Escape means nothing to player 2
    hold({41});
    EXPECT_EQ(settings_player_bits(1, nullptr, 2), 0);
    in_race = 0;
    hold({96});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
}

// Two keyboards: a key bound to player 2 is player 2's alone. Player 2's Start (Keypad Enter)
// lets player 2 join on the main menu instead of confirming player 1's menu; a menu key that
// player 2 has bound (W here) no longer moves player 1's cursor. With one keyboard, Keypad
// Enter stays player 1's Enter.
TEST_F(SettingsInput, WithTwoKeyboardsPlayerTwosKeysAreNotPlayerOnesMenuKeys) {
    struct row {
        int local_play;
        std::initializer_list<int> held;
        int32_t p1, p2;
    } rows[] = {
        {2, {88}, 0, START},                       // Keypad Enter: player 2's Start only
        {2, {40}, CROSS | START, 0},               // Return: player 1's Enter
        {2, {88, 40}, CROSS | START, START},       // both
        {0, {88}, CROSS | START, START},           // one keyboard: Keypad Enter is Enter too
        {2, {26}, 0, UP},                          // W bound to player 2's up
        {2, {82}, UP, 0},                          // the arrows stay player 1's
    };
    for (const row& c : rows) {
        cfg.local_play = c.local_play;
        cfg.keys2[0] = c.local_play == 2 && *c.held.begin() == 26 ? 26 : def_key2[0];
        hold(c.held);
        EXPECT_EQ(settings_player_bits(0, nullptr, 2), c.p1) << c.local_play << " " << *c.held.begin();
        EXPECT_EQ(settings_player_bits(1, nullptr, 2), c.p2) << c.local_play << " " << *c.held.begin();
    }
}

TEST_F(SettingsInput, NothingWhileThePageIsOpenOrForOtherPlayers) {
    hold({29, 82});
    press({0});
    EXPECT_NE(settings_player_bits(0, pad, 0), 0);
    EXPECT_EQ(settings_player_bits(2, pad, 0), 0);
    EXPECT_EQ(settings_player_bits(-1, pad, 0), 0);
    page_is_open = 1;
    EXPECT_EQ(settings_player_bits(0, pad, 0), 0);
    EXPECT_EQ(settings_player_bits(1, pad, 0), 0);
}

TEST_F(SettingsInput, DefaultSeamsReadNothingWithoutDevices) {
    // SDL's own keyboard state without video: nothing held; no page, no race.
    settings_hooks_set_defaults();
    settings_set_in_race_callback(nullptr);
    settings_set_pause_menu_callback(nullptr);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    EXPECT_EQ(settings_player_bits(1, nullptr, 2), 0);
}

TEST_F(SettingsInput, ShortKeyboardStateIsReadWithinItsLength) {
    // A state of 50 keys, with set bytes right behind it that must never be read.
    static uint8_t state[512];
    std::memset(state, 0, 50);
    std::memset(state + 50, 1, sizeof state - 50);
    state[26] = 1; // W
    settings_hooks.keyboard_state = [](int* count) -> const uint8_t* {
        *count = 50;
        return state;
    };
    in_race = 1;
    for (int i = 0; i < 14; i++) cfg.keys[i] = 82; // Up: beyond the state's length
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    cfg.keys[4] = 26; // W lies inside
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), CROSS);
}
} // namespace

// A key bound by its character reads the key of that character in the keyboard's layout (a
// capital the key of its small letter), for player 1 in a race and for player 2, whose keys
// player 1 does not read with two keyboards.
TEST_F(SettingsInput, KeysBoundByTheirCharacterReadTheLayoutsKey) {
    in_race = 1;
    cfg.keys[4] = SETTINGS_KEY_CHARACTER | 0xF6; // CROSS: ö
    cfg.keys[5] = SETTINGS_KEY_CHARACTER | 0xC4; // CIRCLE: Ä
    cfg.keys[6] = SETTINGS_KEY_CHARACTER | 0x131; // SQUARE: ı, not on this layout
    hold({51});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), CROSS);
    hold({29});
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), CIRCLE);
    hold({26}); // W, CROSS's default, no longer CROSS
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0);
    EXPECT_EQ(settings_key_scancode(cfg.keys[6]), 0);
    EXPECT_EQ(settings_key_scancode(SETTINGS_KEY_CHARACTER | 0xD6), 51) << "Ö is the key of ö";
    EXPECT_EQ(settings_key_scancode(26), 26);
    EXPECT_EQ(settings_key_scancode(0), 0);

    in_race = 0;
    cfg.local_play = 2;
    cfg.keys2[12] = SETTINGS_KEY_CHARACTER | 0xE4; // player 2's START: ä
    hold({29});
    EXPECT_EQ(settings_player_bits(1, nullptr, 0), START);
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), 0) << "the key of a is player 2's alone";
    cfg.local_play = 0;
    EXPECT_EQ(settings_player_bits(0, nullptr, 0), CROSS) << "Z in the menus, with one keyboard";
}
