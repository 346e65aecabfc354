// Input routing for the guest's two pads, and SDL's event queue while the game runs.
// Runs at every vblank: no allocation, no lock.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/platform/env.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

namespace {
// Autosave answer: d = frames - prompt_start.
constexpr int ANSWER_FIRST_DOWN = 20, ANSWER_LAST_DOWN = 25;
constexpr int ANSWER_FIRST_CROSS = 40, ANSWER_LAST_CROSS = 45;

// Raw joystick thresholds.
constexpr int JOY_X_DEAD = 12000, JOY_Y_DEAD = 16000;

struct pad_script {
    bool read;
    bool present; // the variable is set (even when empty)
    int n;
    int32_t frame[PAD_SCRIPT_MAX];
    uint32_t bits[PAD_SCRIPT_MAX];
};
pad_script scripts[2];
int autostart = -1;

int prompt_on, prompt_start;
int logged_prompt = -1; // the prompt start whose answer was logged

// Sample of the current vblank per port.
int sampled_frame[2] = {-1, -1};
uint32_t sampled_buttons[2];
int sampled_connected[2];

struct slot {
    SDL_GameController* controller;
    SDL_Joystick* joystick; // a raw joystick (no controller mapping)
};
slot slots[2];

// Player 1's pad pulled out in a race: the game's pause (start) at the next vblanks' pad reads.
int unplug_pause_from = -1;

const char* const button_names[16] = {"select", "l3", "r3", "start", "up", "right", "down", "left",
                                      "l2",     "r2", "l1", "r1",    "tri", "o",    "x",    "sq"};

const pad_script& script(int port) {
    pad_script& s = scripts[port];
    if (!s.read) {
        s.read = true;
        const char* text = platform_env_get(port == 0 ? "SK_PADSCRIPT" : "SK_PADSCRIPT2");
        s.present = text != nullptr;
        const char* stopped = nullptr;
        s.n = text ? pad_script_parse(text, s.frame, s.bits, PAD_SCRIPT_MAX, &stopped) : 0;
        const char* key = port == 0 ? "SK_PADSCRIPT" : "SK_PADSCRIPT2";
        for (int i = 0; i < s.n; i++)
            if (s.bits[i] == 0)
                std::fprintf(stderr,
                             "input: %s entry %d (frame %d) names no button; it presses nothing "
                             "(buttons: select l3 r3 start up right down left l2 r2 l1 r1 tri o x "
                             "sq)\n",
                             key, i + 1, (int)s.frame[i]);
        // A full script stopped at the entry past its room, however that entry reads.
        if (stopped && s.n == PAD_SCRIPT_MAX)
            std::fprintf(stderr,
                         "input: %s has more than %d entries; entry %d (\"%.20s\") and the "
                         "entries after it are ignored\n",
                         key, PAD_SCRIPT_MAX, s.n + 1, stopped);
        else if (stopped)
            std::fprintf(stderr,
                         "input: %s stops at entry %d (\"%.20s\"): frame:name expected, the name "
                         "in a-z and 0-9; the entries after it are ignored\n",
                         key, s.n + 1, stopped);
    }
    return s;
}

uint32_t script_bits(const pad_script& s) {
    uint32_t b = 0;
    for (int i = 0; i < s.n; i++)
        if ((int64_t)s.frame[i] <= frames && frames < (int64_t)s.frame[i] + PAD_SCRIPT_HOLD)
            b |= s.bits[i];
    return b;
}

bool autostart_on(void) {
    if (autostart < 0) autostart = platform_env_on("SK_AUTOSTART") ? 1 : 0;
    return autostart == 1;
}

bool slot_attached(const slot& s) {
    if (s.controller) return SDL_GameControllerGetAttached(s.controller) == SDL_TRUE;
    if (s.joystick) return SDL_JoystickGetAttached(s.joystick) == SDL_TRUE;
    return false;
}

uint32_t slot_raw_bits(const slot& s) {
    return s.joystick && SDL_JoystickGetAttached(s.joystick) ? fallback_joystick_bits(s.joystick)
                                                              : 0;
}

bool key_down(const SDL_Event& e, SDL_Keycode k) {
    return e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == k;
}

// A key press the shell acted on: the key is the shell's until it is let go.
void take(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) settings_key_taken((int)e.key.keysym.scancode);
}
} // namespace

int pad_script_parse(const char* text, int32_t* frame_out, uint32_t* bits_out, int max,
                     const char** stopped) {
    int n = 0;
    const char* s = text;
    if (stopped) *stopped = nullptr;
    while (s && *s && n < max) {
        const char* entry = s;
        if (stopped) *stopped = entry; // until the entry is taken
        int64_t f = 0;
        int digits = 0;
        while (*s >= '0' && *s <= '9') {
            f = f * 10 + (*s++ - '0');
            if (f > INT32_MAX) return n; // not a frame number this side of the year 2000000
            digits++;
        }
        if (!digits || *s != ':') return n;
        s++;
        char name[PAD_SCRIPT_NAME_MAX + 1];
        int len = 0;
        while ((*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9')) {
            if (len == PAD_SCRIPT_NAME_MAX) return n;
            name[len++] = *s++;
        }
        if (len == 0 || (*s != ',' && *s != 0)) return n;
        name[len] = 0;
        uint32_t bits = 0;
        for (int i = 0; i < 16; i++)
            if (std::strcmp(name, button_names[i]) == 0) bits = 1u << i;
        frame_out[n] = (int32_t)f;
        bits_out[n] = bits;
        n++;
        if (stopped) *stopped = nullptr;
        if (*s == ',') s++;
    }
    if (stopped && !*stopped && s && *s) *stopped = s; // more entries than max
    return n;
}

// ---------------------------------------------------------------------------
uint32_t host_pad_buttons_port(int port) {
    if (restoring_offline || shell_online.booting()) return shell_online.boot_buttons(port, frames);
    if (multiplayer_frontend || (multiplayer_race_mode && !shell_online.session_accepts_input(frames)))
        return 0;
    if (online_options.mode != 0 && shell_online.active())
        return shell_online.buttons(port) & 0xFFFFu;
    if (port == 0 || port == 1) return host_pad_raw_port(port);
    return 0;
}

uint32_t host_pad_buttons(void) { return host_pad_buttons_port(0); }

int host_pad_connected(int port) {
    if (port < 0 || port > 1) return 0;
    if ((online_options.mode != 0 && shell_online.active()) || restoring_offline) return 1;
    if (multiplayer_frontend) return port == 0;
    // A second pad script plugs the second pad in, in a window as headless: it steers the
    // menus there too.
    if (!headless) return local_input_connected(port) || (port == 1 && script(1).present);
    if (port == 0) return 1;
    return cfg.local_play == 2 || script(1).present;
}

uint32_t host_pad_raw_port(int port) {
    if (port < 0 || port > 1) return 0;
    uint32_t b = 0;
    if (port == 0 && autostart_on() && frames > AUTOSTART_AFTER &&
        (frames / 30) % (AUTOSTART_PERIOD / 30) == 0)
        b = PAD_START | PAD_CROSS;
    const pad_script& s = script(port);
    if (port == 0 || s.present) b |= script_bits(s);
    if (port == 0 && prompt_on && profile_autosave) {
        int d = frames - prompt_start;
        if (d == ANSWER_FIRST_DOWN && logged_prompt != prompt_start) {
            std::fprintf(stderr, "autoguardado: respondo YES a la pregunta de guardar (cuadro %d)\n",
                         frames);
            logged_prompt = prompt_start;
        }
        if (d >= ANSWER_FIRST_DOWN && d <= ANSWER_LAST_DOWN) b |= PAD_DOWN;
        if (d >= ANSWER_FIRST_CROSS && d <= ANSWER_LAST_CROSS) b |= PAD_CROSS;
        if (d > ANSWER_LAST_CROSS) prompt_on = 0;
    }
    if (!headless) b |= local_input_buttons(port);
    return b & 0xFFFFu;
}

void save_prompt_call(void) {
    if (prompt_on && prompt_start + SAVE_PROMPT_REARM >= frames) return;
    prompt_on = 1;
    prompt_start = frames;
}

uint32_t local_input_menu_sample(void) {
    if (headless) return host_pad_raw_port(0);
    // A pad script also steers the menus in a window, as it does the offline pads.
    return (local_input_menu_buttons() | script_bits(script(0))) & 0xFFFFu;
}

uint32_t online_sample_local_input(void) { return local_input_menu_sample(); }

// ---------------------------------------------------------------------------
static void sample(int port) {
    if (sampled_frame[port] == frames) return;
    sampled_frame[port] = frames;
    sampled_connected[port] = host_pad_connected(port);
    sampled_buttons[port] = host_pad_buttons_port(port) & 0xFFFFu;
    // Both pads of this vblank are read: a key tapped before it has been seen and is let go.
    if (sampled_frame[0] == frames && sampled_frame[1] == frames) settings_taps_seen();
}

uint32_t local_input_sample_buttons(int port) {
    if (port < 0 || port > 1) return 0;
    sample(port);
    return sampled_buttons[port];
}

int local_input_sample_connected(int port) {
    if (port < 0 || port > 1) return 0;
    sample(port);
    return sampled_connected[port];
}

void local_input_publish(void) {
    for (int p = 0; p < 2; p++) {
        host_pad_ports[p].connected = local_input_sample_connected(p);
        host_pad_ports[p].buttons = (uint16_t)local_input_sample_buttons(p);
    }
}

void local_input_reset(void) {
    sampled_frame[0] = sampled_frame[1] = -1;
    prompt_on = prompt_start = 0;
    logged_prompt = -1;
    scripts[0].read = scripts[1].read = false;
    autostart = -1;
    unplug_pause_from = -1;
}

// ---------------------------------------------------------------------------
// The player (0 or 1) whose pad a slot's device is, or -1 when no player plays on it.
static int slot_player(int k) {
    if (cfg.local_play == 0) return k == 0 && cfg.input == 2 ? -1 : k;
    if (cfg.local_play == 1) return k == 0 ? 1 : -1;
    return -1;
}

// A pad pulled out: said in the log; player 1's in an offline race pauses the race (the
// game's start) so that the race does not go on without its player. Player 2 plays on, its
// port without a pad, as on the console.
static void unplugged(int k, const char* name) {
    const int player = slot_player(k);
    const bool pause = player == 0 && !multiplayer_race_mode && settings_in_race() && !settings_pause_menu_active();
    std::fprintf(stderr, "local-input: gamepad %d (%s) unplugged%s\n", k + 1, name ? name : "",
                 pause ? ": the race is paused" : player < 0 ? " (no player's pad)" : "");
    if (pause) unplug_pause_from = frames + 1;
}

int local_input_refresh(void) {
    for (int k = 0; k < 2; k++) {
        slot& s = slots[k];
        if (s.controller && !SDL_GameControllerGetAttached(s.controller)) {
            unplugged(k, SDL_GameControllerName(s.controller));
            SDL_GameControllerClose(s.controller);
            s.controller = nullptr;
        }
        if (s.joystick && !SDL_JoystickGetAttached(s.joystick)) {
            unplugged(k, SDL_JoystickName(s.joystick));
            SDL_JoystickClose(s.joystick);
            s.joystick = nullptr;
        }
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool open = false;
        for (const slot& s : slots) {
            SDL_Joystick* j = s.controller ? SDL_GameControllerGetJoystick(s.controller) : s.joystick;
            if (j && SDL_JoystickInstanceID(j) == id) open = true;
        }
        if (open) continue;
        int free_slot = -1;
        for (int k = 0; k < 2 && free_slot < 0; k++)
            if (!slots[k].controller && !slots[k].joystick) free_slot = k;
        if (free_slot < 0) continue;
        if (SDL_IsGameController(i)) {
            SDL_GameController* c = SDL_GameControllerOpen(i);
            if (!c) continue;
            slots[free_slot].controller = c;
            const char* name = SDL_GameControllerName(c);
            std::fprintf(stderr, "local-input: gamepad %u = %s\n", (unsigned)free_slot + 1,
                         name ? name : "");
        } else {
            SDL_Joystick* j = SDL_JoystickOpen(i);
            if (!j) continue;
            if (SDL_JoystickNumButtons(j) < LOCAL_JOYSTICK_MIN_BUTTONS) {
                SDL_JoystickClose(j);
                continue;
            }
            slots[free_slot].joystick = j;
            const char* name = SDL_JoystickName(j);
            std::fprintf(stderr, "local-input: joystick %u = %s\n", (unsigned)free_slot + 1,
                         name ? name : "");
        }
    }
    return count < 0 ? 0 : count;
}

void local_input_close(void) {
    for (slot& s : slots) {
        if (s.controller)
            SDL_GameControllerClose(s.controller);
        else if (s.joystick)
            SDL_JoystickClose(s.joystick);
        s = slot{};
    }
}

int local_input_connected(int port) {
    if (port < 0 || port > 1) return 0;
    if (port == 0) return 1;
    if (cfg.local_play == 2) return 1;
    return slot_attached(slots[cfg.local_play == 1 ? 0 : 1]);
}

uint32_t local_input_buttons(int port) {
    if (port == 0) {
        // Start at the two vblanks after player 1's pad was pulled out in a race.
        const uint32_t pause = unplug_pause_from >= 0 && frames >= unplug_pause_from &&
                                       frames < unplug_pause_from + LOCAL_UNPLUG_PAUSE_VBLANKS
                                   ? PAD_START
                                   : 0;
        if (cfg.local_play == 1 || cfg.local_play == 2)
            return ((uint32_t)settings_player_bits(0, nullptr, 2) | pause) & 0xFFFFu;
        uint32_t b = (uint32_t)settings_player_bits(0, slots[0].controller, cfg.input);
        return (b | slot_raw_bits(slots[0]) | pause) & 0xFFFFu;
    }
    if (port == 1) {
        if (cfg.local_play == 2) return (uint32_t)settings_player_bits(1, nullptr, 2) & 0xFFFFu;
        const slot& s = slots[cfg.local_play == 1 ? 0 : 1];
        if (!slot_attached(s)) return 0;
        uint32_t b = (uint32_t)settings_player_bits(1, s.controller, 1);
        return (b | slot_raw_bits(s)) & 0xFFFFu;
    }
    return 0;
}

uint32_t local_input_menu_buttons(void) {
    uint32_t b = (uint32_t)settings_player_bits(0, nullptr, 2);
    if (slots[0].controller) b |= (uint32_t)settings_player_bits(0, slots[0].controller, 1);
    return (b | slot_raw_bits(slots[0])) & 0xFFFFu;
}

uint32_t fallback_joystick_bits(SDL_Joystick* j) {
    if (!j) return 0;
    uint32_t b = 0;
    if (SDL_JoystickNumHats(j) > 0) {
        Uint8 h = SDL_JoystickGetHat(j, 0);
        if (h & SDL_HAT_UP) b |= PAD_UP;
        if (h & SDL_HAT_RIGHT) b |= PAD_RIGHT;
        if (h & SDL_HAT_DOWN) b |= PAD_DOWN;
        if (h & SDL_HAT_LEFT) b |= PAD_LEFT;
    }
    if (SDL_JoystickNumAxes(j) >= 2) {
        int x = SDL_JoystickGetAxis(j, 0), y = SDL_JoystickGetAxis(j, 1);
        if (x < -JOY_X_DEAD) b |= PAD_LEFT;
        if (x > JOY_X_DEAD) b |= PAD_RIGHT;
        if (y < -JOY_Y_DEAD) b |= PAD_UP;
        if (y > JOY_Y_DEAD) b |= PAD_DOWN;
    }
    static const uint32_t order[10] = {PAD_CROSS, PAD_CIRCLE, PAD_SQUARE, PAD_TRIANGLE, PAD_L1,
                                       PAD_R1,    PAD_L2,     PAD_R2,     PAD_SELECT,   PAD_START};
    int n = SDL_JoystickNumButtons(j);
    for (int i = 0; i < 10 && i < n; i++)
        if (SDL_JoystickGetButton(j, i)) b |= order[i];
    return b;
}

// ---------------------------------------------------------------------------
void poll_events(void) {
    if (headless) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            shell_quit(0); // ends now, or once the game's save is done
            continue;
        }
        // A key the shell took stays the shell's until it is let go: its repeats and its
        // release go nowhere, and the pads read it as not held (settings_key_taken).
        if (e.type == SDL_KEYUP && settings_key_released((int)e.key.keysym.scancode)) continue;
        if (e.type == SDL_KEYDOWN && e.key.repeat && settings_key_is_taken((int)e.key.keysym.scancode)) continue;
        if (multiplayer_race_mode && (key_down(e, SDLK_ESCAPE) || key_down(e, SDLK_AC_BACK))) {
            restart_request = SHELL_RESTART_OFFLINE;
            take(e);
            continue;
        }
        if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED ||
            e.type == SDL_JOYDEVICEADDED || e.type == SDL_JOYDEVICEREMOVED)
            local_input_refresh();
        const bool alt = e.type == SDL_KEYDOWN && (e.key.keysym.mod & KMOD_ALT);
        const bool enter = e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER);
        // Inside a multiplayer session (the lobby included) the page, the respawn and the window
        // mode are not offered: their keys are swallowed.
        if (multiplayer_vanilla && e.type == SDL_KEYDOWN &&
            (e.key.keysym.sym == SDLK_F1 || e.key.keysym.sym == SDLK_F2 || e.key.keysym.sym == SDLK_F11 ||
             (alt && enter))) {
            take(e);
            continue;
        }
        // The lobby reads its keys from the keyboard's state as the pads do: what it takes
        // here (its typed address, Escape) is not taken from the pads.
        if (shell_online.menu_event(&e)) continue;
        if (!multiplayer_vanilla && shell_front.settings_event(&e, win)) {
            take(e);
            continue;
        }
        if (key_down(e, SDLK_F8) && use_gl) {
            shell_renderer.request_capture();
            take(e);
            continue;
        }
        if (!multiplayer_race_mode) {
            if (!shell_online.menu_active() && (key_down(e, SDLK_F2) || key_down(e, SDLK_r)) &&
                shell_front.track_respawn()) {
                take(e);
                continue;
            }
            if (key_down(e, SDLK_F3) && shell_front.track_validate()) {
                take(e);
                continue;
            }
        }
        if (key_down(e, SDLK_F11) || (alt && enter && !e.key.repeat)) {
            settings_set_fullscreen(win, cfg.fullscreen == 1 || cfg.fullscreen == 2 ? 0 : 1);
            take(e);
            continue;
        }
        // The press is the game's: it reads as held until the game's next pad read.
        if (e.type == SDL_KEYDOWN && !e.key.repeat) settings_key_tap((int)e.key.keysym.scancode);
    }
}
