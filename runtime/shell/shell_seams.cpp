// The shell's seams and their defaults: the renderer, the online layer and lobby, and the
// front end (profiles, intro, PC options page, menus). Each default is the path for that
// component being absent or off; the components install themselves over them at the start.
#include <cstdio>

#include "runtime/mods/mods_online.h"
#include "runtime/shell/shell.h"

namespace {
int zero(void) { return 0; }
int one(void) { return 1; }
int minus_one(void) { return -1; }
void nothing(void) {}
const char* empty_text(void) { return ""; }
const char* no_text(void) { return nullptr; }
uint32_t zero_u32(void) { return 0; }
void no_finish(uint32_t) {}
uint32_t no_buttons(int) { return 0; }
void no_tick(uint32_t) {}
const uint32_t* no_picture(void) { return nullptr; }
int no_event(const SDL_Event*) { return 0; }
int no_window_event(const SDL_Event*, SDL_Window*) { return 0; }
uint32_t no_boot_buttons(int, int) { return 0; }
int no_input(int) { return 0; }
int no_fingerprint(const char*, const char*, const char*, const char*, uint64_t*, char* error,
                   int size, int (*)(void*, const char*), void*) {
    std::snprintf(error, (size_t)size, "no online play in this build");
    return 0;
}
int no_open(const netplay_options*, uint64_t, int (*)(void*, const char*), void*) { return 0; }
void no_bind(uint32_t (*)(void), uint64_t (*)(void)) {}
int no_advance(void (*)(void), uint32_t) { return 0; }
int no_car(uint32_t, mods_car_identity*) { return 0; }
void no_wait(uint32_t) {}
void donor_roster(int count, const mods_car_identity* identities, uint32_t* cars) {
    for (int i = 0; i < count; i++) cars[i] = identities[i].car;
}
void no_render(uint32_t*) {}
void no_present(SDL_Window*, const gpu_display*, const char*) {}
void no_overlay(SDL_Window*, const uint32_t*) {}
void no_video(SDL_Window*, const uint32_t*, int, int) {}
double no_times(double* up, double* swap) {
    *up = *swap = 0;
    return 0;
}
int no_profile(SDL_Window*, void (*)(const uint32_t*)) { return -1; }
int intro_done(SDL_Window*) { return 1; }

// Without an online layer the options stay as they were and no connect mode is set.
int offline_parse(int*, char**, netplay_options* o, char*, int) {
    *o = netplay_options{};
    o->port = 27888;
    o->input_delay = 2;
    o->timeout_ms = 30000;
    return 1;
}

const shell_renderer_t renderer_absent = {
    nullptr, no_present, no_overlay, no_video, zero, nothing, zero_u32, nothing, no_times,
};
const shell_online_t online_absent = {
    offline_parse, nothing,   zero,      one,        empty_text,      zero,
    zero_u32,      no_finish,  no_buttons, nothing,  nothing,    zero,            no_tick,
    no_picture,    zero_u32,   no_event,   zero,     no_boot_buttons, no_input,   nothing,
    no_fingerprint, no_open,  no_bind,   no_advance, nothing,    no_car,          donor_roster,
    no_wait,
};
const shell_front_t front_absent = {
    no_profile, no_text, no_text, minus_one, intro_done, zero,     zero,    zero, zero,
    no_picture, no_render, no_window_event, zero,     zero,    zero,    zero,
};
} // namespace

void shell_set_defaults(void) {
    shell_renderer = renderer_absent;
    shell_online = online_absent;
    shell_front = front_absent;
}

shell_renderer_t shell_renderer = renderer_absent;
shell_online_t shell_online = online_absent;
shell_front_t shell_front = front_absent;
