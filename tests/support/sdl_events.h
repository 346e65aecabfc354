// Synthetic SDL events for tests of the screens that read the keyboard and controllers.
#pragma once
#include <SDL.h>

SDL_Event sdl_key(SDL_Keycode sym, Uint16 mod = 0, bool repeat = false); // a key press
SDL_Event sdl_text(const char* text);                                    // typed text
SDL_Event sdl_button(SDL_GameControllerButton button);                   // a controller press
SDL_Event sdl_axis(SDL_GameControllerAxis axis, Sint16 value);           // a controller axis
SDL_Event sdl_display(Uint8 event, Uint32 display);                      // a display change
void sdl_push(SDL_Event event); // into SDL's queue
