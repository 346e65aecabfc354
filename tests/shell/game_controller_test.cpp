// Game controllers as a player meets them: SDL's virtual controllers (no device needed) are
// plugged in and pulled out while the game drains its events, and their buttons reach the
// guest's pads through the routing, vblank by vblank, in the menus and in a race; a pad button
// is bound on the PC options page by pressing it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/support/tempdir.h"

namespace {
uint8_t no_keys[SDL_NUM_SCANCODES];
const uint8_t* no_keyboard(int* count) {
    if (count) *count = SDL_NUM_SCANCODES;
    return no_keys;
}
int racing, paused;
int in_race(void) { return racing; }
int pause_menu(void) { return paused; }

class GameController : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        ASSERT_TRUE(cwd.enter(dir.path));
        shell_set_defaults();
        settings_reset();
        settings_load();
        settings_set_path(dir.file("skarnel.ini").c_str());
        settings_hooks.keyboard_state = no_keyboard;
        settings_set_in_race_callback(in_race);
        settings_set_pause_menu_callback(pause_menu);
        pc_options_forget();
        racing = paused = 0;
        headless = 0;
        frames = 0;
        multiplayer_race_mode = multiplayer_frontend = multiplayer_vanilla = restoring_offline = 0;
        online_options = netplay_options{};
        local_input_reset();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        local_input_close();
        for (SDL_JoystickID id : plugged)
            if (const int i = device_of(id); i >= 0) SDL_JoystickDetachVirtual(i);
        pc_options_forget();
        shell_set_defaults();
        settings_hooks_set_defaults();
        settings_set_in_race_callback(nullptr);
        settings_set_pause_menu_callback(nullptr);
        settings_input_reset();
        headless = 1;
        SDL_Quit();
    }
    static int device_of(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        return -1;
    }
    // A controller plugged in, as the game's event loop meets it; its instance id.
    SDL_JoystickID plug(void) {
        const int i = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(i, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        plugged.push_back(id);
        poll_events();
        return id;
    }
    void pull(SDL_JoystickID id) {
        const int i = device_of(id);
        ASSERT_GE(i, 0);
        ASSERT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
        plugged.erase(std::find(plugged.begin(), plugged.end(), id));
        poll_events();
    }
    // A button of a plugged controller held (1) or let go (0), seen at the next event drain.
    static void button(SDL_JoystickID id, SDL_GameControllerButton b, int down) {
        SDL_Joystick* j = SDL_JoystickFromInstanceID(id);
        ASSERT_NE(j, nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(j, b, (Uint8)down), 0) << SDL_GetError();
        poll_events();
    }
    // One vblank: the events drained, the pads read once as the guest reads them.
    static uint32_t vblank(int port = 0) {
        poll_events();
        frames++;
        local_input_publish();
        return host_pad_ports[port].buttons;
    }
    std::vector<SDL_JoystickID> plugged;
    temp_dir dir;
    working_folder cwd;
};
} // namespace

// A controller plugged in during a race is taken as player 1's pad at once; pulled out, the
// race is paused (the game's start at the next two vblanks, as Escape gives it) and the log
// says so; plugged in again it is player 1's pad again. In the menus, and in a race whose pause
// menu already shows, pulling it pauses nothing.
TEST_F(GameController, APadPluggedInAndPulledOutDuringARace) {
    racing = 1;
    EXPECT_EQ(vblank(), 0u);
    testing::internal::CaptureStderr();
    const SDL_JoystickID pad = plug();
    const std::string taken = testing::internal::GetCapturedStderr();
    EXPECT_NE(taken.find("local-input: gamepad 1 = Virtual Controller\n"), std::string::npos) << taken;
    button(pad, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(vblank(), PAD_CROSS) << "the plugged pad drives player 1";
    button(pad, SDL_CONTROLLER_BUTTON_A, 0);
    EXPECT_EQ(vblank(), 0u);

    testing::internal::CaptureStderr();
    pull(pad);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("local-input: gamepad 1 (Virtual Controller) unplugged: the race is paused\n"), std::string::npos)
        << log;
    EXPECT_EQ(vblank(), PAD_START);
    EXPECT_EQ(vblank(), PAD_START);
    EXPECT_EQ(vblank(), 0u) << "two vblanks of start, as Escape's";
    EXPECT_EQ(host_pad_connected(0), 1) << "player 1 has the keyboard still";

    const SDL_JoystickID again = plug();
    button(again, SDL_CONTROLLER_BUTTON_B, 1);
    EXPECT_EQ(vblank(), PAD_CIRCLE) << "plugged in again, the pad is player 1's";
    button(again, SDL_CONTROLLER_BUTTON_B, 0);

    for (int menu = 0; menu < 2; menu++) {
        SCOPED_TRACE(menu ? "the pause menu shows" : "in the menus");
        racing = menu;
        paused = menu;
        vblank();
        testing::internal::CaptureStderr();
        pull(plugged.back());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("unplugged\n"), std::string::npos);
        for (int v = 0; v < 3; v++) EXPECT_EQ(vblank() & PAD_START, 0u) << v;
        plug();
    }
}

// Two controllers are two players: the first plugged is player 1's pad, the second player 2's,
// each pressing its own port; the second pulled out unplugs port 2 and pauses nothing. With
// SK_LOCAL_PLAY=1 the one controller is player 2's and player 1 plays on the keyboard.
TEST_F(GameController, TwoPadsAreTwoPlayers) {
    racing = 1;
    const SDL_JoystickID one = plug(), two = plug();
    EXPECT_EQ(host_pad_connected(1), 1);
    button(one, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(vblank(0), PAD_CROSS);
    EXPECT_EQ(host_pad_ports[1].buttons, 0u);
    button(one, SDL_CONTROLLER_BUTTON_A, 0);
    button(two, SDL_CONTROLLER_BUTTON_X, 1);
    EXPECT_EQ(vblank(0), 0u);
    EXPECT_EQ(host_pad_ports[1].buttons, PAD_SQUARE) << "the second pad is player 2's";
    button(two, SDL_CONTROLLER_BUTTON_X, 0);

    testing::internal::CaptureStderr();
    pull(two);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("local-input: gamepad 2 (Virtual Controller) unplugged\n"),
              std::string::npos);
    for (int v = 0; v < 3; v++) EXPECT_EQ(vblank(0), 0u) << "player 2's pad pauses nothing";
    EXPECT_EQ(host_pad_connected(1), 0) << "port 2 without a pad";

    cfg.local_play = 1;
    EXPECT_EQ(host_pad_connected(1), 1);
    button(one, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(vblank(0), 0u);
    EXPECT_EQ(host_pad_ports[1].buttons, PAD_CROSS) << "local play 1: the pad is player 2's";
    button(one, SDL_CONTROLLER_BUTTON_A, 0);
    pull(one);
    for (int v = 0; v < 3; v++) EXPECT_EQ(vblank(0), 0u) << "player 2's pad pauses nothing";
}

// A pad button bound on the PC options page by pressing it on the controller: the binding
// waits, the press binds it (the action that had it takes the old one), and in a race the
// button presses the bound action.
TEST_F(GameController, APadButtonBoundOnThePageDrivesInARace) {
    pc_options_install();
    const SDL_JoystickID pad = plug();
    settings_open_pc();
    pc_page.pc_controls = 1;
    pc_page.pc_sel = 17 + 4; // P1 PAD CROSS
    button(pad, SDL_CONTROLLER_BUTTON_A, 1); // choose
    button(pad, SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_EQ(pc_page.waiting, 2);
    EXPECT_EQ(vblank(), 0u) << "the page holds the pads";
    button(pad, SDL_CONTROLLER_BUTTON_X, 1);
    button(pad, SDL_CONTROLLER_BUTTON_X, 0);
    EXPECT_EQ(pc_page.waiting, 0);
    EXPECT_EQ(cfg.pads[4], SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(cfg.pads[6], SDL_CONTROLLER_BUTTON_A) << "SQUARE had x: it takes a";
    EXPECT_NE(read_file(dir.file("skarnel.ini")).find("\nPAD_CROSS=x\n"), std::string::npos);
    pc_page.open_ = pc_page.pc_open = 0;

    racing = 1;
    button(pad, SDL_CONTROLLER_BUTTON_X, 1);
    EXPECT_EQ(vblank(), PAD_CROSS);
    button(pad, SDL_CONTROLLER_BUTTON_X, 0);
    button(pad, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(vblank(), PAD_SQUARE);
}
