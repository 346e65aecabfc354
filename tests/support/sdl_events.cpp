#include "tests/support/sdl_events.h"

SDL_Event sdl_key(SDL_Keycode sym, Uint16 mod, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event sdl_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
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

void sdl_push(SDL_Event event) { SDL_PushEvent(&event); }
