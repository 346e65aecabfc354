// Player buttons from the keyboard and a game controller through the bindings. Runs at
// every pad sample: no allocation, no lock.
#include <cstdint>
#include <cstring>

#include "runtime/shell/settings.h"

namespace {
// Scancodes the fixed layouts use.
enum : int {
    SC_A = 4, SC_D = 7, SC_RETURN = 40, SC_ESCAPE = 41,
    SC_BACKSPACE = 42, SC_SPACE = 44, SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82,
    SC_KP_ENTER = 88, SC_LCTRL = 224, SC_LSHIFT = 225, SC_LAST = 511,
};
// Game-controller buttons and axes the fixed layout uses.
enum : int {
    PB_A = 0, PB_B = 1, PB_X = 2, PB_Y = 3, PB_BACK = 4, PB_START = 6, PB_LEFTSHOULDER = 9,
    PB_RIGHTSHOULDER = 10, PB_DPUP = 11, PB_DPDOWN = 12, PB_DPLEFT = 13, PB_DPRIGHT = 14,
};
enum : int { AX_LEFTX = 0, AX_LEFTY = 1, AX_TRIGGERLEFT = 4, AX_TRIGGERRIGHT = 5 };
// pad_bits
enum : int32_t {
    B_SELECT = 0x0001, B_START = 0x0008, B_UP = 0x0010, B_RIGHT = 0x0020, B_DOWN = 0x0040,
    B_LEFT = 0x0080, B_L2 = 0x0100, B_R2 = 0x0200, B_L1 = 0x0400, B_R1 = 0x0800,
    B_TRIANGLE = 0x1000, B_CIRCLE = 0x2000, B_CROSS = 0x4000, B_SQUARE = 0x8000,
};
constexpr int LEFT_ACTION = 2, RIGHT_ACTION = 3;

int pause_trigger_pulse; // starts still owed for the Escape press in a race
int esc_key_prev;        // Escape was held at the last sample of player 1

struct keyboard {
    const uint8_t* state;
    int count;
    bool held(int sc) const { return state && sc >= 1 && sc <= SC_LAST && sc < count && state[sc]; }
};

// Keys pressed since the last pad read, and whether any is.
uint8_t tapped[SC_LAST + 1];
bool any_tapped;
// Keys the shell took, held since, and whether any is.
uint8_t taken[SC_LAST + 1];
bool any_taken;

int32_t bound_keys(const keyboard& kb, const int32_t* keys) {
    int32_t k = 0;
    for (int i = 0; i < SETTINGS_ACTIONS; i++)
        if (kb.held(settings_key_scancode(keys[i]))) k |= btn_bit[i];
    return k;
}

// The key of the keyboard's layout that gives a character (its US place where the layout has
// none).
int key_of(char c) { return settings_key_scancode(SETTINGS_KEY_CHARACTER | int32_t((unsigned char)c)); }

// Front end and pause menu: one layout whatever the bindings. Its letters and digits are the
// keys marked with them in the keyboard's layout, as the PC options page names keys: Z accepts
// on a German keyboard too, where a US one has Y (the console's menus know no layouts).
int32_t menu_keys(const keyboard& kb) {
    int32_t k = 0;
    if (kb.held(SC_UP) || kb.held(key_of('w'))) k |= B_UP;
    if (kb.held(SC_DOWN) || kb.held(key_of('s'))) k |= B_DOWN;
    if (kb.held(SC_LEFT) || kb.held(key_of('a'))) k |= B_LEFT;
    if (kb.held(SC_RIGHT) || kb.held(key_of('d'))) k |= B_RIGHT;
    if (kb.held(key_of('q')) || kb.held(SC_LSHIFT)) k |= B_L1;
    if (kb.held(key_of('e')) || kb.held(key_of('r'))) k |= B_R1;
    if (kb.held(key_of('z'))) k |= B_CROSS;
    if (kb.held(key_of('x'))) k |= B_CIRCLE;
    if (kb.held(key_of('c'))) k |= B_SQUARE;
    if (kb.held(key_of('t'))) k |= B_TRIANGLE;
    if (kb.held(SC_LCTRL) || kb.held(key_of('1'))) k |= B_L2;
    if (kb.held(SC_SPACE) || kb.held(key_of('2'))) k |= B_R2;
    if (kb.held(SC_BACKSPACE)) k |= B_SELECT;
    return k;
}

int32_t controller_word(SDL_GameController* c, bool by_bindings, const int32_t* pads, bool stick) {
    auto button = [c](int b) { return settings_hooks.controller_button(c, b) != 0; };
    auto axis = [c](int a) { return settings_hooks.controller_axis(c, a); };
    int32_t p = 0;
    if (by_bindings) {
        for (int i = 0; i < SETTINGS_ACTIONS; i++) {
            int32_t b = pads[i];
            bool on = false;
            if (b == SETTINGS_PAD_LEFT_TRIGGER) on = axis(AX_TRIGGERLEFT) > SETTINGS_TRIGGER_PRESS;
            else if (b == SETTINGS_PAD_RIGHT_TRIGGER) on = axis(AX_TRIGGERRIGHT) > SETTINGS_TRIGGER_PRESS;
            else if (b >= 0 && b < SETTINGS_PAD_BUTTONS) on = button(b);
            if (on) p |= btn_bit[i];
        }
    } else {
        if (button(PB_DPUP)) p |= B_UP;
        if (button(PB_DPDOWN)) p |= B_DOWN;
        if (button(PB_DPLEFT)) p |= B_LEFT;
        if (button(PB_DPRIGHT)) p |= B_RIGHT;
        if (button(PB_A)) p |= B_CROSS;
        if (button(PB_B)) p |= B_CIRCLE;
        if (button(PB_X)) p |= B_SQUARE;
        if (button(PB_Y)) p |= B_TRIANGLE;
        if (button(PB_LEFTSHOULDER)) p |= B_L1;
        if (button(PB_RIGHTSHOULDER)) p |= B_R1;
        if (axis(AX_TRIGGERLEFT) > SETTINGS_TRIGGER_PRESS) p |= B_L2;
        if (axis(AX_TRIGGERRIGHT) > SETTINGS_TRIGGER_PRESS) p |= B_R2;
        if (button(PB_START)) p |= B_START;
        if (button(PB_BACK)) p |= B_SELECT;
    }
    if (stick) {
        int x = axis(AX_LEFTX), y = axis(AX_LEFTY);
        if (x < -SETTINGS_STICK_X) p |= B_LEFT;
        if (x > SETTINGS_STICK_X) p |= B_RIGHT;
        if (y < -SETTINGS_STICK_Y) p |= B_UP;
        if (y > SETTINGS_STICK_Y) p |= B_DOWN;
    }
    return p;
}
} // namespace

void settings_input_reset(void) {
    pause_trigger_pulse = 0;
    esc_key_prev = 0;
    settings_taps_seen();
    std::memset(taken, 0, sizeof taken);
    any_taken = false;
}

void settings_key_taken(int scancode) {
    if (scancode < 1 || scancode > SC_LAST) return;
    taken[scancode] = 1;
    tapped[scancode] = 0;
    any_taken = true;
}

int settings_key_is_taken(int scancode) {
    return any_taken && scancode >= 1 && scancode <= SC_LAST && taken[scancode] ? 1 : 0;
}

int settings_key_released(int scancode) {
    if (!settings_key_is_taken(scancode)) return 0;
    taken[scancode] = 0;
    return 1;
}

void settings_key_tap(int scancode) {
    if (scancode < 1 || scancode > SC_LAST) return;
    tapped[scancode] = 1;
    any_tapped = true;
}

void settings_taps_seen(void) {
    if (!any_tapped) return;
    std::memset(tapped, 0, sizeof tapped);
    any_tapped = false;
}

int32_t settings_player_bits(int player, SDL_GameController* controller, int mode) {
    if (player != 0 && player != 1) return 0;
    if (settings_hooks.page_open()) return 0;
    bool in_race = settings_in_race() != 0;
    bool pause = settings_pause_menu_active() != 0;
    bool play = in_race && !pause; // bindings apply; elsewhere the fixed menu layouts
    // Gamepad only leaves the keyboard out for both players.
    bool use_keyboard = mode != 1;
    keyboard kb{nullptr, 0};
    if (use_keyboard) kb.state = settings_hooks.keyboard_state(&kb.count);
    // A key tapped since the last pad read reads as held; a key the shell took reads as not
    // held until it is let go.
    uint8_t with_taps[SC_LAST + 1];
    if (use_keyboard && (any_tapped || any_taken)) {
        const int n = kb.state ? (kb.count < SC_LAST + 1 ? kb.count : SC_LAST + 1) : 0;
        std::memset(with_taps, 0, sizeof with_taps);
        if (n > 0) std::memcpy(with_taps, kb.state, (size_t)n);
        bool still_taken = false;
        for (int sc = 1; sc <= SC_LAST; sc++) {
            with_taps[sc] |= tapped[sc];
            if (!taken[sc]) continue;
            if (!with_taps[sc]) taken[sc] = 0; // let go while its release went elsewhere
            with_taps[sc] = 0;
            still_taken = still_taken || taken[sc];
        }
        any_taken = still_taken;
        kb.state = with_taps;
        kb.count = SC_LAST + 1;
    }
    // With two keyboards a key bound to player 2 belongs to player 2 alone: player 1's menu
    // keys and Enter read it as not held (player 2's Start, Keypad Enter, must let player 2
    // join, not confirm player 1's menu).
    uint8_t own[SC_LAST + 1];
    if (player == 0 && cfg.local_play == 2 && kb.state) {
        int n = kb.count < SC_LAST + 1 ? kb.count : SC_LAST + 1;
        std::memcpy(own, kb.state, (size_t)(n > 0 ? n : 0));
        for (int32_t binding : cfg.keys2) {
            const int key = settings_key_scancode(binding);
            if (key >= 1 && key < n) own[key] = 0;
        }
        kb.state = own;
        kb.count = n;
    }

    int32_t k = 0;
    if (use_keyboard) {
        if (player == 1) {
            k = bound_keys(kb, cfg.keys2);
        } else if (play) {
            k = bound_keys(kb, cfg.keys);
            // WASD layouts steer with the arrows too.
            if (cfg.keys[LEFT_ACTION] == SC_A && kb.held(SC_LEFT)) k |= B_LEFT;
            if (cfg.keys[RIGHT_ACTION] == SC_D && kb.held(SC_RIGHT)) k |= B_RIGHT;
        } else {
            k = menu_keys(kb);
        }
    }

    int32_t p = 0;
    if (controller && mode != 2)
        p = controller_word(controller, play, player == 0 ? cfg.pads : cfg.pads2,
                            (player == 0 ? cfg.stick : cfg.stick2) != 0);

    if (player == 1) {
        if (in_race) k &= ~B_START;
        return (k | p) & 0xFFFF;
    }
    if (!use_keyboard) return p & 0xFFFF;

    bool enter = kb.held(SC_RETURN) || kb.held(SC_KP_ENTER);
    bool escape = kb.held(SC_ESCAPE);
    if (!in_race) {
        if (enter) k |= B_CROSS | B_START;
        if (escape) k |= B_TRIANGLE | B_CIRCLE;
        pause_trigger_pulse = 0;
        esc_key_prev = escape;
        return (k | p) & 0xFFFF;
    }
    // In a race the keyboard never gives start except through the Escape pulse.
    k &= ~B_START;
    if (!escape) {
        pause_trigger_pulse = 0;
        esc_key_prev = 0;
        if (pause && enter) k |= B_CROSS;
    } else if (pause) {
        k |= B_TRIANGLE | B_CIRCLE;
        if (enter) k |= B_CROSS;
        pause_trigger_pulse = 0;
        esc_key_prev = 1;
    } else if (!esc_key_prev) {
        // A new press: start now and once more at the next sample.
        pause_trigger_pulse = 1;
        esc_key_prev = 1;
        k |= B_START;
    } else if (pause_trigger_pulse >= 1) {
        pause_trigger_pulse--;
        k |= B_START;
    }
    return (k | p) & 0xFFFF;
}

int32_t settings_pad_bits(SDL_GameController* controller) {
    return settings_player_bits(0, controller, cfg.input);
}
