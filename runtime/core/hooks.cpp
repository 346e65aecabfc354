// The frame hook and the function profiler.
#include "runtime/core/hooks.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/core/display_text.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"

// Two entry points drive this code: hook_FrameUpdate on each game update and prof_tick on each
// vertical blank. They share vbl, which prof_tick advances and the animation trace reads to tell
// how many blanks a window of updates took. Each trace reads its environment switch on its first
// call and then collects figures in file-level state until a window fills, when it prints to
// stderr and starts again. Other components are reached only through the frame_hooks table.
uint64_t sk_game_updates;
uint64_t sk_game_update_ms;
uint32_t vbl;

namespace {
const char* no_profile(void) { return nullptr; }
void nothing(void) {}
int zero(void) { return 0; }
// Each slot holds a callable function, so callers need no null test; the zero from
// multiplayer_race_mode also skips the viewport and hold calls.
constexpr frame_hooks_t HOOKS_ABSENT = {no_profile, nothing, nothing, zero, zero};

constexpr uint32_t RAM_START = 0x80000000u;
constexpr uint32_t RAM_END = 0x80200000u;
constexpr uint32_t GP_LAST = 0x801FDFFFu; // gp + 0x1C1C stays in main RAM
constexpr uint32_t PROFILE_RECORD_SPAN = FRAME_PROFILE_NAME + 12;

// SK_ANIMTRACE
int anim_on = -1;
// The pointers last printed. They start at zero, so pointers that are still all zero print
// nothing.
uint32_t anim_modes[FRAME_MODE_POINTER_COUNT];
uint32_t anim_hist[6];
uint64_t anim_sum;
uint32_t anim_min = 0xFFFFFFFFu, anim_max;
uint32_t anim_count;
uint64_t anim_start;
uint32_t anim_start_vbl;

// SK_FUNCPROFILE
int prof_on = -1;
int prof_greeted;
uint32_t prof_window;
// Call counts as of the previous report; the next report subtracts them to get the calls of one
// window.
uint32_t prof_prev[FUNCPROFILE_MAX];
uint64_t prof_last;
int prof_have_last;

struct prof_class {
    const char* text;
    double ratio;
};
constexpr prof_class CLASSES[5] = {
    {"cada cuadro (60 Hz)", 1.0},
    {"cada 2 cuadros (30 Hz)", 0.5},
    {"cada 3 cuadros (20 Hz)", 1.0 / 3.0},
    {"cada 4 cuadros (15 Hz)", 0.25},
    {"2 veces por cuadro", 2.0},
};

// Player 1's name in the save data follows the PC profile, in the game's font.
void write_profile_name(void) {
    const char* name = frame_hooks.profile_current();
    uint32_t gp = R[28];
    // Without a usable name or gp the save data keeps the name it has.
    if (!name || !*name || gp < RAM_START || gp > GP_LAST) return;
    uint32_t p = LW(gp + FRAME_PROFILE_POINTER);
    // The sum is 64-bit because a pointer near the top would wrap: 0xFFFFFFF8 + 20 is 0x0C in 32
    // bits and would pass the test.
    if (p < RAM_START || (uint64_t)p + PROFILE_RECORD_SPAN > RAM_END) return;
    char shown[FRAME_NAME_CHARS + 1];
    int n = display_text_map(name, shown, FRAME_NAME_CHARS);
    // Up to and including n, so the terminator is written too; bytes after it keep their old
    // values.
    for (int i = 0; i <= n; i++) {
        uint32_t at = p + FRAME_PROFILE_NAME + (uint32_t)i;
        if (LBU(at) != (uint8_t)shown[i]) SB(at, (uint8_t)shown[i]);
    }
}

// Upper bounds are inclusive, so 33 ms gives 3. The ranges must match the labels anim_trace
// prints, and the results the six entries of anim_hist.
int bucket(uint32_t dt) {
    if (dt <= 12) return 0;
    if (dt <= 20) return 1;
    if (dt <= 28) return 2;
    if (dt <= 38) return 3;
    if (dt <= 60) return 4;
    return 5;
}

// anim_count is left alone: it runs on across windows, and only its zero marks the first update.
void anim_window_restart(uint64_t now) {
    anim_start = now;
    std::memset(anim_hist, 0, sizeof anim_hist);
    anim_sum = 0;
    anim_min = 0xFFFFFFFFu;
    anim_max = 0;
    anim_start_vbl = vbl;
}

void anim_trace(uint32_t dt) {
    uint32_t modes[FRAME_MODE_POINTER_COUNT];
    for (int i = 0; i < FRAME_MODE_POINTER_COUNT; i++) modes[i] = LW(FRAME_MODE_POINTERS + 4u * (uint32_t)i);
    if (std::memcmp(modes, anim_modes, sizeof modes) != 0) {
        std::memcpy(anim_modes, modes, sizeof modes);
        std::fprintf(stderr,
                     "animtrace: punteros de modo (0x8012fd40..5c): %08x %08x %08x %08x %08x %08x "
                     "%08x %08x\n",
                     modes[0], modes[1], modes[2], modes[3], modes[4], modes[5], modes[6], modes[7]);
    }
    anim_hist[bucket(dt)]++;
    anim_sum += dt;
    if (dt < anim_min) anim_min = dt;
    if (dt > anim_max) anim_max = dt;
    // The first window starts at the first update, since no earlier report has set its start.
    if (anim_count == 0) {
        anim_start = platform_counter();
        anim_start_vbl = vbl;
    }
    anim_count++;
    if (anim_count % ANIMTRACE_WINDOW != 0) return;
    uint64_t now = platform_counter();
    double seconds = (double)(now - anim_start) / (double)platform_counter_frequency();
    double rate = seconds > 0 ? ANIMTRACE_WINDOW / seconds : 0.0;
    std::fprintf(stderr,
                 "animtrace: %d actualizaciones en %.2f s reales (%.1f por segundo), %u vblanks, "
                 "dt medio %.1f ms (min %u, max %u) | <=12ms:%u 13-20:%u 21-28:%u 29-38:%u "
                 "39-60:%u >60:%u\n",
                 ANIMTRACE_WINDOW, seconds, rate, vbl - anim_start_vbl,
                 (double)anim_sum / ANIMTRACE_WINDOW, anim_min, anim_max, anim_hist[0], anim_hist[1],
                 anim_hist[2], anim_hist[3], anim_hist[4], anim_hist[5]);
    anim_window_restart(now);
}

void prof_report(void) {
    uint32_t m = psx_functable_n < FUNCPROFILE_MAX ? psx_functable_n : FUNCPROFILE_MAX;
    static uint32_t delta[FUNCPROFILE_MAX];
    int called = 0;
    for (uint32_t i = 0; i < m; i++) {
        uint32_t c = psx_prof(i);
        // Unsigned subtraction stays right when a counter wraps: from 0xFFFFFFFE to 3 is 5 calls.
        delta[i] = c - prof_prev[i];
        prof_prev[i] = c;
        if (delta[i] != 0) called++;
    }
    uint64_t now = platform_counter();
    double seconds = 0, fps = 0;
    // The first report has no earlier time to measure from, so it shows 0 seconds and 0 frames per
    // second.
    if (prof_have_last) {
        seconds = (double)(now - prof_last) / (double)platform_counter_frequency();
        fps = seconds > 0 ? FUNCPROFILE_WINDOW / seconds : 0.0;
    }
    prof_last = now;
    prof_have_last = 1;
    std::fprintf(stderr,
                 "funcprofile: ventana de %d cuadros (%.2f s reales = %.1f cuadros/s), %d funciones "
                 "llamadas\n",
                 FUNCPROFILE_WINDOW, seconds, fps, called);
    for (const prof_class& k : CLASSES) {
        std::fprintf(stderr, "funcprofile: %s:", k.text);
        double lo = (1.0 - FUNCPROFILE_TOLERANCE) * k.ratio * FUNCPROFILE_WINDOW;
        double hi = (1.0 + FUNCPROFILE_TOLERANCE) * k.ratio * FUNCPROFILE_WINDOW;
        int count = 0;
        for (uint32_t i = 0; i < m; i++) {
            // For the 30 Hz class the band is about 141 to 159 calls in 300 blanks. A function
            // called 200 times falls between bands and is listed nowhere.
            if (delta[i] < lo || delta[i] > hi) continue;
            if (count < FUNCPROFILE_LISTED)
                std::fprintf(stderr, " %08x(%u)", psx_functable[i].addr, delta[i]);
            // Counted past the listing limit too, so the bracketed total covers the whole class.
            count++;
        }
        std::fprintf(stderr, "%s [%d funciones]\n", count > FUNCPROFILE_LISTED ? " ..." : "", count);
    }
}
} // namespace

frame_hooks_t frame_hooks = HOOKS_ABSENT;
void frame_hooks_set_defaults(void) { frame_hooks = HOOKS_ABSENT; }

void hook_FrameUpdate(void) {
    uint32_t dt = R[4];
    sk_game_updates++;
    sk_game_update_ms += dt;
    write_profile_name();
    frame_hooks.car_catalog_tick();
    if (frame_hooks.multiplayer_race_mode()) {
        frame_hooks.multiplayer_setup_viewports();
        // The hold begins only in an online race, with the race flag set and the menu overlay
        // closed.
        if (LW(FRAME_RACE_FLAG) != 0 && !frame_hooks.main_menu_overlay_active()) psx_render_hold_begin();
    }
    if (anim_on < 0) anim_on = platform_env_on("SK_ANIMTRACE");
    if (anim_on) anim_trace(dt);
}

void prof_tick(void) {
    // Counted before the switch is tested, because the animation trace needs vbl with the profiler
    // off.
    vbl++;
    if (prof_on < 0) prof_on = platform_env_on("SK_FUNCPROFILE");
    if (!prof_on) return;
    if (!prof_greeted) {
        prof_greeted = 1;
        std::fprintf(stderr, "funcprofile: activo, un informe cada %d cuadros de juego\n",
                     FUNCPROFILE_WINDOW);
    }
    if (++prof_window < (uint32_t)FUNCPROFILE_WINDOW) return;
    prof_window = 0;
    prof_report();
}

// The switches return to -1, so the next calls read the environment again. The frame_hooks table
// is not touched; frame_hooks_set_defaults resets that.
void frame_hooks_forget(void) {
    sk_game_updates = sk_game_update_ms = 0;
    vbl = 0;
    anim_on = -1;
    std::memset(anim_modes, 0, sizeof anim_modes);
    anim_count = 0;
    anim_window_restart(0);
    prof_on = -1;
    prof_greeted = 0;
    prof_window = 0;
    std::memset(prof_prev, 0, sizeof prof_prev);
    prof_last = 0;
    prof_have_last = 0;
}
