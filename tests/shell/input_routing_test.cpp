// Input routing: pad scripts, the autostart pulse, the save-question answer, source
// precedence, pad presence, and the one sample per vblank that the kernel's reports and
// the register bus share.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/core/io.h"
#include "runtime/shell/console.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/support/tempdir.h"

namespace {
struct InputRouting : testing::Test {
    void SetUp() override {
        for (const char* k : {"SK_PADSCRIPT", "SK_PADSCRIPT2", "SK_AUTOSTART"}) unsetenv(k);
        shell_set_defaults();
        cfg = cfg_t{};
        headless = 1;
        frames = 0;
        restoring_offline = multiplayer_frontend = multiplayer_race_mode = 0;
        multiplayer_vanilla = 0;
        online_options = netplay_options{};
        profile_autosave = 0;
        local_input_reset();
    }
};

// Slow model of the script rule: the first entries that match frame:name, each holding
// its button for 6 vblanks.
uint32_t model(const std::vector<std::pair<int, uint32_t>>& entries, int at) {
    uint32_t b = 0;
    for (auto& e : entries)
        if (e.first <= at && at < e.first + 6) b |= e.second;
    return b;
}

int fake_true(void) { return 1; }
int fake_accepts(int) { return 0; }
int fake_accepts_yes(int) { return 1; }
uint32_t fake_net_buttons(int player) { return player == 0 ? 0x1234u : 0x4321u; }
uint32_t fake_boot(int port, int f) { return port == 0 && f >= 360 && f <= 365 ? 0x40u : 0u; }
} // namespace

TEST(PadScriptParse, EntriesStopAtTheFirstThatDoesNotMatch) {
    struct row {
        const char* text;
        std::vector<std::pair<int, uint32_t>> want;
    } rows[] = {
        {"100:start,106:x", {{100, PAD_START}, {106, PAD_CROSS}}},
        {"1:select,2:l3,3:r3,4:start,5:up,6:right,7:down,8:left",
         {{1, 0x1}, {2, 0x2}, {3, 0x4}, {4, 0x8}, {5, 0x10}, {6, 0x20}, {7, 0x40}, {8, 0x80}}},
        {"1:l2,2:r2,3:l1,4:r1,5:tri,6:o,7:x,8:sq",
         {{1, 0x100}, {2, 0x200}, {3, 0x400}, {4, 0x800}, {5, 0x1000}, {6, 0x2000}, {7, 0x4000},
          {8, 0x8000}}},
        {"10:start,20:X,30:x", {{10, PAD_START}}},           // upper case ends the list
        {"10:jump,20:x", {{10, 0}, {20, PAD_CROSS}}},        // unknown name presses nothing
        {"10:abcdefghijklmno,20:x", {{10, 0}, {20, PAD_CROSS}}}, // 15 characters: a name
        {"10:abcdefghijklmnop,20:x", {}},                    // 16: not a name
        {"10:,20:x", {}},
        {":x", {}},
        {"10x", {}},
        {"10:x;20:o", {}},
        {"10:x,", {{10, PAD_CROSS}}},
        {"99999999999:x", {}}, // a frame number that no run reaches is no entry
        {"", {}},
    };
    for (const row& r : rows) {
        int32_t f[PAD_SCRIPT_MAX];
        uint32_t b[PAD_SCRIPT_MAX];
        int n = pad_script_parse(r.text, f, b, PAD_SCRIPT_MAX);
        ASSERT_EQ(n, (int)r.want.size()) << r.text;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(f[i], r.want[i].first) << r.text;
            EXPECT_EQ(b[i], r.want[i].second) << r.text;
        }
    }
}

TEST_F(InputRouting, ScriptPressesEachButtonForSixVblanks) {
    setenv("SK_PADSCRIPT", "100:start,106:x,103:o", 1);
    std::vector<std::pair<int, uint32_t>> e = {{100, PAD_START}, {106, PAD_CROSS}, {103, PAD_CIRCLE}};
    for (frames = 90; frames < 120; frames++)
        EXPECT_EQ(host_pad_raw_port(0), model(e, frames)) << frames;
    frames = 105;
    EXPECT_EQ(host_pad_raw_port(0), PAD_START | PAD_CIRCLE);
    frames = 106;
    EXPECT_EQ(host_pad_raw_port(0), PAD_CROSS | PAD_CIRCLE);
    // Port 1 reads the second script only.
    EXPECT_EQ(host_pad_raw_port(1), 0u);
}

TEST_F(InputRouting, AutostartPulsesStartAndCrossOnTheFirst30OfEvery120AfterVblank120) {
    setenv("SK_AUTOSTART", "1", 1);
    struct row {
        int frame;
        uint32_t bits;
    } rows[] = {{0, 0},        {29, 0},       {119, 0},      {120, 0},      {121, 0x4008},
                {149, 0x4008}, {150, 0},      {239, 0},      {240, 0x4008}, {269, 0x4008},
                {270, 0},      {359, 0},      {360, 0x4008}, {389, 0x4008}, {390, 0}};
    // (frames / 30) % 4 = 0 on 120..149, 240..269, 360..389 ...; only above 120 counts, so
    // the first pulse is 121..149 and vblanks 0..29 press nothing.
    for (const row& r : rows) {
        frames = r.frame;
        EXPECT_EQ(host_pad_raw_port(0), r.bits) << r.frame;
        EXPECT_EQ(host_pad_raw_port(1), 0u) << r.frame;
    }
}

TEST_F(InputRouting, SaveQuestionIsAnsweredYesOncePerPromptOnPortZeroOnly) {
    profile_autosave = 1;
    frames = 1000;
    save_prompt_call();
    testing::internal::CaptureStderr();
    std::string seen;
    for (int d = 0; d <= 50; d++) {
        frames = 1000 + d;
        uint32_t b = host_pad_raw_port(0);
        uint32_t want = (d >= 20 && d <= 25 ? PAD_DOWN : 0) | (d >= 40 && d <= 45 ? PAD_CROSS : 0);
        EXPECT_EQ(b, want) << d;
        EXPECT_EQ(host_pad_raw_port(1), 0u) << d;
        if (d == 20) host_pad_raw_port(0); // a second read of the same vblank logs nothing
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "autoguardado: respondo YES a la pregunta de guardar (cuadro 1020)\n");
    // Cleared after d 45: nothing more.
    frames = 1100;
    EXPECT_EQ(host_pad_raw_port(0), 0u);
}

TEST_F(InputRouting, SaveQuestionReArmsAtMostOncePer120Vblanks) {
    // The answer's offset d tells which question it follows. The pads are not read in
    // between, so the first question stays on.
    struct row {
        int second; // vblank of the second question
        int read_at;
        uint32_t want;
    } rows[] = {
        {100, 120, 0},        // 0 + 120 >= 100: ignored; d = 120 from the first: nothing
        {120, 140, 0},        // 0 + 120 >= 120: still ignored
        {121, 141, PAD_DOWN}, // a new question at 121: d = 20
        {121, 161, PAD_CROSS},
    };
    for (const row& r : rows) {
        local_input_reset();
        profile_autosave = 1;
        frames = 0;
        save_prompt_call();
        frames = r.second;
        save_prompt_call();
        frames = r.read_at;
        EXPECT_EQ(host_pad_raw_port(0), r.want) << r.second << " " << r.read_at;
    }
}

TEST_F(InputRouting, AutosaveOffPressesNothing) {
    profile_autosave = 0;
    frames = 0;
    save_prompt_call();
    for (frames = 0; frames < 60; frames++) EXPECT_EQ(host_pad_raw_port(0), 0u);
}

TEST_F(InputRouting, SourcesFollowTheirPrecedence) {
    setenv("SK_PADSCRIPT", "0:sq", 1);
    frames = 2;
    EXPECT_EQ(host_pad_buttons_port(0), PAD_SQUARE); // offline: the raw port
    EXPECT_EQ(host_pad_buttons_port(2), 0u);
    EXPECT_EQ(host_pad_buttons(), PAD_SQUARE);
    // Online session active: the exchanged inputs.
    online_options.mode = NETPLAY_MODE_HOST;
    shell_online.active = fake_true;
    shell_online.buttons = fake_net_buttons;
    EXPECT_EQ(host_pad_buttons_port(0), 0x1234u);
    EXPECT_EQ(host_pad_buttons_port(1), 0x4321u);
    // Race mode before the session accepts input: nothing.
    multiplayer_race_mode = 1;
    shell_online.session_accepts_input = fake_accepts;
    EXPECT_EQ(host_pad_buttons_port(0), 0u);
    shell_online.session_accepts_input = fake_accepts_yes;
    EXPECT_EQ(host_pad_buttons_port(0), 0x1234u);
    // The lobby front end: nothing.
    multiplayer_frontend = 1;
    EXPECT_EQ(host_pad_buttons_port(0), 0u);
    // Restoring the offline game: the boot script wins over everything.
    restoring_offline = 1;
    shell_online.boot_buttons = fake_boot;
    frames = 360;
    EXPECT_EQ(host_pad_buttons_port(0), 0x40u);
    EXPECT_EQ(host_pad_buttons_port(1), 0u);
}

TEST_F(InputRouting, PresenceOfPadsByMode) {
    EXPECT_EQ(host_pad_connected(0), 1); // headless: port 0
    EXPECT_EQ(host_pad_connected(1), 0);
    EXPECT_EQ(host_pad_connected(2), 0);
    cfg.local_play = 2;
    EXPECT_EQ(host_pad_connected(1), 1);
    cfg.local_play = 0;
    setenv("SK_PADSCRIPT2", "", 1);
    local_input_reset();
    EXPECT_EQ(host_pad_connected(1), 1); // headless with SK_PADSCRIPT2 set
    unsetenv("SK_PADSCRIPT2");
    local_input_reset();
    multiplayer_frontend = 1;
    EXPECT_EQ(host_pad_connected(0), 1);
    EXPECT_EQ(host_pad_connected(1), 0);
    restoring_offline = 1;
    EXPECT_EQ(host_pad_connected(1), 1);
    EXPECT_EQ(host_pad_connected(3), 0);
    // Not headless, no devices: port 0 always, port 1 with two keyboards only.
    restoring_offline = multiplayer_frontend = 0;
    headless = 0;
    EXPECT_EQ(host_pad_connected(0), 1);
    EXPECT_EQ(host_pad_connected(1), 0);
    cfg.local_play = 2;
    EXPECT_EQ(host_pad_connected(1), 1);
    cfg.local_play = 1; // port 1 needs slot 0's device: none attached
    EXPECT_EQ(host_pad_connected(1), 0);
    EXPECT_EQ(local_input_buttons(1), 0u);
    // A second pad script plugs port 1 in, in a window too, so it can join and steer menus.
    cfg.local_play = 0;
    setenv("SK_PADSCRIPT2", "5:start", 1);
    local_input_reset();
    EXPECT_EQ(host_pad_connected(1), 1);
    frames = 5;
    EXPECT_EQ(host_pad_raw_port(1), 0x0008u);
    unsetenv("SK_PADSCRIPT2");
    local_input_reset();
    EXPECT_EQ(host_pad_connected(1), 0);
}

TEST_F(InputRouting, OneSamplePerVblankFeedsTheKernelAndTheRegisterBus) {
    setenv("SK_PADSCRIPT", "5:x", 1);
    setenv("SK_PADSCRIPT2", "5:o", 1);
    frames = 5;
    local_input_publish();
    EXPECT_EQ(host_pad_ports[0].connected, 1);
    EXPECT_EQ(host_pad_ports[0].buttons, PAD_CROSS);
    EXPECT_EQ(host_pad_ports[1].connected, 1);
    EXPECT_EQ(host_pad_ports[1].buttons, PAD_CIRCLE);
    // A second look in the same vblank gives the same sample even when a source changed
    // (so a device pulse is never consumed twice); the next vblank samples afresh.
    multiplayer_frontend = 1; // the lobby would give nothing
    EXPECT_EQ(local_input_sample_buttons(0), PAD_CROSS);
    frames = 6;
    EXPECT_EQ(local_input_sample_buttons(0), 0u);
    EXPECT_EQ(local_input_sample_connected(1), 0);
    EXPECT_EQ(local_input_sample_buttons(3), 0u);
    EXPECT_EQ(local_input_sample_connected(3), 0);
}

TEST_F(InputRouting, OnlineSamplerTakesTheRawPortWhenHeadless) {
    setenv("SK_PADSCRIPT", "7:tri", 1);
    frames = 8;
    EXPECT_EQ(online_sample_local_input(), PAD_TRIANGLE);
}

namespace {
uint8_t keys_held[512];
const uint8_t* fake_keyboard(int* count) {
    *count = 512;
    return keys_held;
}
int racing(void) { return 1; }
} // namespace

// In a window the lobby and the online layer take the menu keys with the pad script's
// presses on top (a script steers the lobby as it steers the offline pads).
TEST_F(InputRouting, WindowedMenuSampleTakesTheKeysAndThePadScript) {
    struct row {
        bool z_held;
        int frame;
        uint32_t want;
    };
    const row rows[] = {
        {true, 20, PAD_CROSS},                 // keys only: the script's press is over
        {false, 8, PAD_TRIANGLE},              // the script only
        {true, 12, PAD_CROSS | PAD_TRIANGLE},  // both, on the script's last vblank
        {false, 13, 0},                        // neither
    };
    headless = 0;
    reset_controls();
    settings_hooks.keyboard_state = fake_keyboard;
    setenv("SK_PADSCRIPT", "7:tri", 1);
    local_input_reset();
    for (const row& r : rows) {
        std::memset(keys_held, 0, sizeof keys_held);
        keys_held[29] = r.z_held ? 1 : 0; // Z: cross on the menu layout
        frames = r.frame;
        EXPECT_EQ(local_input_menu_sample(), r.want) << "frame " << r.frame << " z " << r.z_held;
        EXPECT_EQ(online_sample_local_input(), r.want) << "frame " << r.frame;
    }
    settings_hooks_set_defaults();
}

// A key pressed and released between two vblanks (a quick tap, a macro, xdotool's key: the
// keyboard's state never shows it held at a pad read) is held for the game's next pad read,
// then let go: five taps are five presses of the pad, each seen by the register bus and the
// kernel's report alike. A key held on is unchanged, and a tap the settings take (F1's
// overlay) never reaches the game.
TEST_F(InputRouting, AKeyTappedWithinOneFrameIsHeldForTheNextPadRead) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    headless = 0;
    reset_controls();
    settings_hooks.keyboard_state = fake_keyboard;
    std::memset(keys_held, 0, sizeof keys_held);
    auto key = [](Uint32 type, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        SDL_PushEvent(&e);
    };
    auto vblank = [] {
        frames++;
        local_input_publish();
        return (uint32_t)host_pad_ports[0].buttons;
    };
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    vblank();
    int presses = 0;
    uint32_t before = 0;
    for (int tap = 0; tap < 5; tap++) {
        key(SDL_KEYDOWN, SDL_SCANCODE_DOWN);
        key(SDL_KEYUP, SDL_SCANCODE_DOWN);
        poll_events();
        for (int v = 0; v < 3; v++) {
            const uint32_t now = vblank();
            EXPECT_EQ(local_input_sample_buttons(0), now) << "the kernel's report sees the same";
            if (v == 0) { EXPECT_EQ(now, PAD_DOWN) << "tap " << tap << ": held for the read after it"; }
            if (v > 0) { EXPECT_EQ(now, 0u) << "tap " << tap << ": let go after the read"; }
            presses += (now & PAD_DOWN) && !(before & PAD_DOWN);
            before = now;
        }
    }
    EXPECT_EQ(presses, 5);
    // A key held across reads is read from the keyboard's state as before.
    key(SDL_KEYDOWN, SDL_SCANCODE_DOWN);
    poll_events();
    keys_held[SDL_SCANCODE_DOWN] = 1;
    for (int v = 0; v < 3; v++) EXPECT_EQ(vblank(), PAD_DOWN);
    keys_held[SDL_SCANCODE_DOWN] = 0;
    EXPECT_EQ(vblank(), 0u);
    // A press the settings overlay takes is not the game's.
    shell_front.settings_event = [](const SDL_Event* e, SDL_Window*) { return e->type == SDL_KEYDOWN ? 1 : 0; };
    key(SDL_KEYDOWN, SDL_SCANCODE_DOWN);
    key(SDL_KEYUP, SDL_SCANCODE_DOWN);
    poll_events();
    EXPECT_EQ(vblank(), 0u);
    shell_set_defaults();
    settings_hooks_set_defaults();
    settings_input_reset();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

namespace {
// The keyboard as SDL keeps it: a press holds the key in the state the pads read and its
// release lets it go, and both go to the queue that poll_events drains.
void key_event(Uint32 type, SDL_Scancode sc, Uint16 mod, bool repeat = false) {
    // The key of each scancode on a US layout (SDL's keymap is filled only with its video).
    const struct {
        SDL_Scancode sc;
        SDL_Keycode key;
    } keys[] = {{SDL_SCANCODE_RETURN, SDLK_RETURN}, {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER},
                {SDL_SCANCODE_F1, SDLK_F1},         {SDL_SCANCODE_F3, SDLK_F3},
                {SDL_SCANCODE_F8, SDLK_F8},         {SDL_SCANCODE_F11, SDLK_F11},
                {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}, {SDL_SCANCODE_R, SDLK_r},
                {SDL_SCANCODE_LALT, SDLK_LALT}};
    SDL_Keycode key = SDLK_UNKNOWN;
    for (const auto& k : keys)
        if (k.sc == sc) key = k.key;
    keys_held[sc] = type == SDL_KEYDOWN ? 1 : 0;
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// What the shell did with the keys it took.
int shell_acts;
int count_event(const SDL_Event* e, SDL_Window*) {
    if (e->type != SDL_KEYDOWN) return 0;
    const SDL_Keycode k = e->key.keysym.sym;
    if (k != SDLK_F1 && k != SDLK_ESCAPE) return 0; // the page opens on F1 and closes on Escape
    shell_acts++;
    return 1;
}
int count_take(void) {
    shell_acts++;
    return 1;
}
void count_capture(void) { shell_acts++; }
int lobby_event(const SDL_Event* e) { return e->type == SDL_KEYDOWN || e->type == SDL_KEYUP || e->type == SDL_TEXTINPUT; }
} // namespace

// A key the shell acts on (the window-mode chord Alt+Return, F11, the PC options page's F1 and
// Escape, the custom track's R and F3, the render capture's F8, the lobby's swallowed chord) is
// never also the game's: not while it is held, not when a modifier is let go before it, not on
// its repeats, and not at its release, twenty times over at the start prompt; the shell still
// acts once per press. Once let go the key is the game's again.
TEST_F(InputRouting, AKeyTheShellTakesNeverReachesTheGame) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    temp_dir d;
    settings_set_path(d.file("skarnel.ini").c_str()); // the window mode is saved at every switch
    headless = 0;
    settings_hooks.keyboard_state = fake_keyboard;
    struct row {
        const char* what;
        SDL_Scancode key;
        Uint16 mod;      // held around the key (Left Alt), or none
        int bound;       // the action the key is bound to in a race, -1: the menus' layout
        uint32_t leaked; // what the game would read if the key reached it
        bool mode_switch; // the press switches the window mode
        bool lobby;
    };
    const row rows[] = {
        {"Alt+Return at the start prompt", SDL_SCANCODE_RETURN, KMOD_LALT, -1, PAD_START | PAD_CROSS, true, false},
        {"Alt+Keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_LALT, -1, PAD_START | PAD_CROSS, true, false},
        {"F11 bound to cross in a race", SDL_SCANCODE_F11, KMOD_NONE, 4, PAD_CROSS, true, false},
        {"F1 bound to cross opens the page", SDL_SCANCODE_F1, KMOD_NONE, 4, PAD_CROSS, false, false},
        {"Escape that closes the page", SDL_SCANCODE_ESCAPE, KMOD_NONE, -1, PAD_TRIANGLE | PAD_CIRCLE, false, false},
        {"R puts the car back on a custom track", SDL_SCANCODE_R, KMOD_NONE, -1, PAD_R1, false, false},
        {"F3 bound to square records the AI path", SDL_SCANCODE_F3, KMOD_NONE, 6, PAD_SQUARE, false, false},
        {"F8 bound to triangle takes a capture", SDL_SCANCODE_F8, KMOD_NONE, 7, PAD_TRIANGLE, false, false},
        {"Alt+Return in the lobby", SDL_SCANCODE_RETURN, KMOD_LALT, -1, PAD_START | PAD_CROSS, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        headless = 0;
        reset_controls();
        cfg.fullscreen = 0;
        shell_acts = 0;
        shell_front.settings_event = count_event;
        shell_front.track_respawn = count_take;
        shell_front.track_validate = count_take;
        shell_renderer.request_capture = count_capture;
        use_gl = 1;
        multiplayer_vanilla = r.lobby ? 1 : 0;
        if (r.lobby) shell_online.menu_event = lobby_event;
        if (r.bound >= 0) {
            cfg.keys[r.bound] = r.key;
            settings_set_in_race_callback(racing);
        }
        std::memset(keys_held, 0, sizeof keys_held);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        auto vblank = [&] {
            poll_events();
            frames++;
            local_input_publish();
            return r.lobby ? local_input_menu_sample() : (uint32_t)host_pad_ports[0].buttons;
        };
        uint32_t seen = 0;
        int switches = 0;
        for (int press = 0; press < 20; press++) {
            const int mode = cfg.fullscreen;
            if (r.mod) key_event(SDL_KEYDOWN, SDL_SCANCODE_LALT, r.mod);
            seen |= vblank();
            key_event(SDL_KEYDOWN, r.key, r.mod);
            seen |= vblank();
            key_event(SDL_KEYDOWN, r.key, r.mod, true); // the key held on repeats
            seen |= vblank();
            if (r.mod) key_event(SDL_KEYUP, SDL_SCANCODE_LALT, KMOD_NONE); // Alt let go first
            seen |= vblank();
            key_event(SDL_KEYUP, r.key, KMOD_NONE);
            seen |= vblank();
            seen |= vblank();
            switches += cfg.fullscreen != mode;
        }
        EXPECT_EQ(seen & r.leaked, 0u) << "the game read the shell's key";
        EXPECT_EQ(switches, r.mode_switch ? 20 : 0);
        EXPECT_EQ(cfg.fullscreen, 0) << "twenty switches come back to the window";
        EXPECT_EQ(shell_acts, r.mode_switch || r.lobby ? 0 : 20) << "the shell acts once a press";
        // Let go, the key is the game's again where the shell does not take it.
        shell_set_defaults();
        multiplayer_vanilla = 0;
        use_gl = 0;
        if (r.key != SDL_SCANCODE_F11 && (r.bound >= 0 || r.key == SDL_SCANCODE_R || r.key == SDL_SCANCODE_ESCAPE)) {
            key_event(SDL_KEYDOWN, r.key, KMOD_NONE);
            EXPECT_EQ(vblank() & r.leaked, r.leaked) << "the key does not reach the game any more";
            key_event(SDL_KEYUP, r.key, KMOD_NONE);
            vblank();
        }
        if (r.key == SDL_SCANCODE_RETURN) {
            key_event(SDL_KEYDOWN, r.key, KMOD_NONE);
            EXPECT_EQ(vblank(), PAD_START | PAD_CROSS) << "Return without Alt is the game's";
            key_event(SDL_KEYUP, r.key, KMOD_NONE);
            EXPECT_EQ(vblank(), 0u);
        }
        settings_set_in_race_callback(nullptr);
    }
    use_gl = 0;
    shell_set_defaults();
    settings_hooks_set_defaults();
    settings_input_reset();
    settings_set_path(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A key the shell took whose release never came (it went with the window's focus) is the
// game's again once the keyboard's state shows it let go.
TEST_F(InputRouting, AKeyTakenWhoseReleaseWasLostIsTheGamesOnceLetGo) {
    headless = 0;
    reset_controls();
    settings_hooks.keyboard_state = fake_keyboard;
    std::memset(keys_held, 0, sizeof keys_held);
    keys_held[SDL_SCANCODE_RETURN] = 1;
    settings_key_taken(SDL_SCANCODE_RETURN);
    EXPECT_EQ(local_input_buttons(0), 0u) << "taken while held";
    keys_held[SDL_SCANCODE_RETURN] = 0;
    EXPECT_EQ(local_input_buttons(0), 0u);
    EXPECT_EQ(settings_key_is_taken(SDL_SCANCODE_RETURN), 0) << "let go without its release";
    keys_held[SDL_SCANCODE_RETURN] = 1;
    EXPECT_EQ(local_input_buttons(0), PAD_START | PAD_CROSS);
    settings_hooks_set_defaults();
    settings_input_reset();
}

// A key tapped for the game and then taken by the shell within the same frame (Return, then
// Alt+Return switching the window, faster than a frame, as a macro types them): the take wins,
// and the next pad read does not read the key as held from its earlier tap. A tap alone still
// is the game's.
TEST_F(InputRouting, AKeyTappedAndThenTakenWithinOneFrameIsNotReadAsHeld) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    temp_dir d;
    settings_set_path(d.file("skarnel.ini").c_str()); // the window mode is saved at the switch
    headless = 0;
    reset_controls();
    cfg.fullscreen = 0;
    settings_hooks.keyboard_state = fake_keyboard;
    std::memset(keys_held, 0, sizeof keys_held);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto vblank = [] {
        poll_events();
        frames++;
        local_input_publish();
        return (uint32_t)host_pad_ports[0].buttons;
    };
    EXPECT_EQ(vblank(), 0u);
    key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_NONE);
    key_event(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_NONE);
    key_event(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
    key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
    key_event(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT);
    key_event(SDL_KEYUP, SDL_SCANCODE_LALT, KMOD_NONE);
    EXPECT_EQ(vblank() & (PAD_START | PAD_CROSS), 0u) << "the taken key read as held";
    EXPECT_EQ(cfg.fullscreen, 1) << "the shell switched the window";
    EXPECT_EQ(vblank(), 0u);
    key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_NONE);
    key_event(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_NONE);
    EXPECT_EQ(vblank(), PAD_START | PAD_CROSS) << "a tap alone is the game's";
    EXPECT_EQ(vblank(), 0u);
    settings_hooks_set_defaults();
    settings_input_reset();
    settings_set_path(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(InputRouting, KeyboardReachesThePadsThroughTheDefaultBindings) {
    headless = 0;
    reset_controls();
    settings_hooks.keyboard_state = fake_keyboard;
    std::memset(keys_held, 0, sizeof keys_held);
    // Front end: player 1's fixed menu layout (Z is cross); in a race the bindings (W is
    // cross by default). Player 2's default keys are the keypad (0 is cross).
    keys_held[29] = 1; // Z
    cfg.local_play = 1;
    EXPECT_EQ(local_input_buttons(0), PAD_CROSS);
    EXPECT_EQ(host_pad_raw_port(0), PAD_CROSS);
    EXPECT_EQ(local_input_menu_buttons(), PAD_CROSS);
    keys_held[29] = 0;
    keys_held[98] = 1; // keypad 0
    cfg.local_play = 2;
    EXPECT_EQ(local_input_buttons(1), PAD_CROSS);
    EXPECT_EQ(host_pad_connected(1), 1);
    cfg.local_play = 1; // player 2 now needs a game controller: none attached
    EXPECT_EQ(local_input_buttons(1), 0u);
    keys_held[98] = 0;
    settings_set_in_race_callback(racing);
    keys_held[26] = 1; // W
    cfg.local_play = 0;
    cfg.input = 0; // gamepad + keyboard, no gamepad attached
    EXPECT_EQ(local_input_buttons(0), PAD_CROSS);
    cfg.input = 1; // gamepad only: the keyboard is left out
    EXPECT_EQ(local_input_buttons(0), 0u);
    settings_set_in_race_callback(nullptr);
    settings_hooks_set_defaults();
}

// Through the event point with the console's own wiring: at every vblank the kernel's pad
// report and the register bus's pad word hold the same sample, so a scripted press reaches
// both at the same vblank (and leaves both at the same one).
TEST_F(InputRouting, KernelReportAndPortSeeAScriptedPressAtTheSameVblank) {
    setenv("SK_PADSCRIPT", "10:x", 1);
    constexpr uint32_t REPORT = 0x80010000u;
    psx_core_reset();
    psx_hooks_set_defaults();
    console_install();
    io_reset();
    bios_reset();
    pacing_reset();
    local_input_reset();
    max_frames = 0;
    bios_state.pad_buf[0] = REPORT;
    std::vector<uint32_t> reports, ports;
    for (int v = 1; v <= 24; v++) {
        psx_cycles = frame_at;
        psx_events();
        reports.push_back(~(LBU(REPORT + 2) | LBU(REPORT + 3) << 8) & 0xFFFFu);
        ports.push_back(host_pad_ports[0].buttons);
    }
    unsetenv("SK_PADSCRIPT");
    psx_hooks_set_defaults();
    EXPECT_EQ(reports, ports);
    int pressed = 0;
    for (uint32_t b : ports) pressed += b == PAD_CROSS;
    EXPECT_EQ(pressed, PAD_SCRIPT_HOLD);
}

// A script entry that names no button, and the entry where a script stops, are logged.
TEST_F(InputRouting, ScriptEntriesThatPressNothingOrEndTheScriptAreLogged) {
    setenv("SK_PADSCRIPT", "10:jump,20:x,30:X,40:o", 1);
    testing::internal::CaptureStderr();
    frames = 20;
    EXPECT_EQ(host_pad_raw_port(0), PAD_CROSS);
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("SK_PADSCRIPT");
    EXPECT_EQ(log, "input: SK_PADSCRIPT entry 1 (frame 10) names no button; it presses nothing "
                   "(buttons: select l3 r3 start up right down left l2 r2 l1 r1 tri o x sq)\n"
                   "input: SK_PADSCRIPT stops at entry 3 (\"30:X,40:o\"): frame:name expected, "
                   "the name in a-z and 0-9; the entries after it are ignored\n");
    const char* stopped = "unset";
    int32_t f[4];
    uint32_t b[4];
    EXPECT_EQ(pad_script_parse("1:x,2:o", f, b, 4, &stopped), 2);
    EXPECT_EQ(stopped, nullptr);
    EXPECT_EQ(pad_script_parse("1:x,2:o,3:sq", f, b, 2, &stopped), 2);
    EXPECT_STREQ(stopped, "3:sq");
}

// A script of more entries than it keeps is reported as too long, not as a bad entry; one of
// exactly the room is taken whole, and its last entry still presses.
TEST_F(InputRouting, ScriptLongerThanItsRoomIsReportedAsTooLong) {
    struct length_case {
        int entries;
        const char* log;
    };
    for (const length_case& k :
         {length_case{PAD_SCRIPT_MAX, ""},
          {PAD_SCRIPT_MAX + 1, "input: SK_PADSCRIPT has more than 512 entries; entry 513 (\"5130:x\") and the "
                               "entries after it are ignored\n"},
          {PAD_SCRIPT_MAX + 40, "input: SK_PADSCRIPT has more than 512 entries; entry 513 (\"5130:x,5140:x,5150:x\") "
                                "and the entries after it are ignored\n"}}) {
        SCOPED_TRACE(k.entries);
        std::string text;
        for (int i = 1; i <= k.entries; i++) text += (i > 1 ? "," : "") + std::to_string(10 * i) + ":x";
        local_input_reset();
        setenv("SK_PADSCRIPT", text.c_str(), 1);
        testing::internal::CaptureStderr();
        frames = 10 * PAD_SCRIPT_MAX;
        EXPECT_EQ(host_pad_raw_port(0), PAD_CROSS);
        frames = 10 * (PAD_SCRIPT_MAX + 1);
        EXPECT_EQ(host_pad_raw_port(0), 0u) << "an entry past the room presses nothing";
        const std::string log = testing::internal::GetCapturedStderr();
        unsetenv("SK_PADSCRIPT");
        EXPECT_EQ(log, k.log);
    }
}
