/*
 * Builds SDL input and display events for tests and puts them into SDL's queue. Each builder
 * starts from a zeroed event and fills in the type and the fields it has values for, so the result
 * can go to a handler directly or through sdl_push.
 */
#include "tests/support/sdl_events.h"

namespace {
// The scancode of a key in SDL's default layout, also when SDL's video (and with it the
// keymap) is not started.
SDL_Scancode scancode_of(SDL_Keycode sym) {
    SDL_Scancode sc = SDL_GetScancodeFromKey(sym);
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    // Keys without a character carry their scancode under this bit: SDLK_F1 is 0x4000003A, which
    // leaves 0x3A, SDL_SCANCODE_F1.
    if (sym & SDLK_SCANCODE_MASK) return SDL_Scancode(sym & ~SDLK_SCANCODE_MASK);
    if (sym >= 'a' && sym <= 'z') return SDL_Scancode(SDL_SCANCODE_A + (sym - 'a'));
    // SDL numbers the digit scancodes from 1 to 9 with 0 after them, so '0' does not fit this sum
    // and has its own case below.
    if (sym >= '1' && sym <= '9') return SDL_Scancode(SDL_SCANCODE_1 + (sym - '1'));
    switch (sym) {
    case '0': return SDL_SCANCODE_0;
    case SDLK_RETURN: return SDL_SCANCODE_RETURN;
    case SDLK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case SDLK_BACKSPACE: return SDL_SCANCODE_BACKSPACE;
    case SDLK_TAB: return SDL_SCANCODE_TAB;
    case SDLK_SPACE: return SDL_SCANCODE_SPACE;
    case SDLK_DELETE: return SDL_SCANCODE_DELETE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}
} // namespace

SDL_Event sdl_key(SDL_Keycode sym, Uint16 mod, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode_of(sym);
    e.key.keysym.mod = mod;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event sdl_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Text longer than the event's fixed buffer is cut, and the copy still ends with a 0.
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}

SDL_Event sdl_button(SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = (Uint8)button;
    e.cbutton.state = SDL_PRESSED;
    return e;
}

SDL_Event sdl_axis(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = (Uint8)axis;
    e.caxis.value = value;
    return e;
}

SDL_Event sdl_display(Uint8 event, Uint32 display) {
    SDL_Event e{};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = event;
    e.display.display = display;
    return e;
}

// SDL copies the event into its queue, so the address of the parameter is enough.
void sdl_push(SDL_Event event) { SDL_PushEvent(&event); }
