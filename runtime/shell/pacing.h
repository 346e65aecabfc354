// Pacing and presentation. At every guest vertical blank the event point calls
// host_present and then host_frame_wait: the simulation deadline advances by exactly 1/60 s
// of the high-resolution counter, frames are drawn at the configured render rate (60, 120,
// 144 per second, or once per vblank), and the wait sleeps until the deadline.
#pragma once
#include <cstdint>

#include "runtime/shell/shell.h"

struct pacing_clock {
    uint64_t next_tick;        // counter value of the next deadline
    uint64_t ticks_per_second; // counter frequency captured at the start
    uint32_t rate;             // deadlines per second
    uint32_t remainder;        // accumulated ticks_per_second % rate, below rate
    uint32_t valid;
};

constexpr uint32_t PACING_SIM_RATE = 60;
constexpr int PACING_STATS_EVERY = 300;      // draws per "stats:" and "clocks:" line
constexpr double PACING_HITCH_MS = 25.0;     // a draw longer than this is a hitch
constexpr uint32_t PACING_SETTINGS_SLEEP_MS = 15;
constexpr int PACING_SHOT_EVERY = 60;        // dumps every 60 vblanks unless SK_SHOTEVERY
constexpr int PACING_TRACE_EVERY = 60;

// The counter, its frequency and the sleeps; a test puts a fake clock here. The waits for a
// deadline are one absolute sleep to it (sleep_until, in counter ticks); sleep_ms serves the
// settings page's pause.
struct pacing_time_t {
    uint64_t (*now)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
    void (*sleep_until)(uint64_t counter);
};
extern pacing_time_t pacing_time;
void pacing_time_set_defaults(void);

// Starts a clock at next_tick = now with the given rate; one step advances it 1/rate s.
void pacing_clock_start(pacing_clock* c, uint64_t now, uint64_t ticks_per_second, uint32_t rate);
void pacing_clock_step(pacing_clock* c);

extern pacing_clock simulation_clock, render_clock;
extern int frames;          // vblanks since the last core reset
extern uint64_t clock_rebases;
extern uint64_t render_count;
extern uint64_t frame_wait_acc;
extern int display_ready, shot_pending, frame_report_reset, was_loading;
extern gpu_display display_frame;
extern uint32_t frame_rgba[SHELL_TEX_W * SHELL_TEX_H];

void host_present(void);
void host_frame_wait(void);
void host_draw_frame(void);
void show(const gpu_display* display, const char* shot_name);
int host_frame_count(void);
void present_overlay(const uint32_t* picture);
// The loading overlay of a session switch: "LOADING RACE", or "RETURNING TO MULTIPLAYER"
// while the offline game is being restored.
void show_loading_overlay(void);
void present_intro(const uint32_t* picture, int width, int height);

// The pacing part of a session start: clocks, counters and the dump state.
void pacing_reset(void);
// Forget the switches read once from the environment, for tests.
void pacing_forget_environment(void);
// Back to the state of process start (the session's state, the switches, the stall count,
// the drawing statistics and the "clocks:" window), for tests. SDL textures are forgotten.
void pacing_forget(void);

// The displayed VRAM area as ARGB into out (rows of 640): width capped at 640, height at
// 512, rows wrap at 512, 15-bit words at column (x + k) & 1023, 24-bit pixels from byte
// (2x + 3k) & 0x7FF of the row.
void pacing_convert_display(const uint16_t* vram, const gpu_display* display,
                            uint32_t* out);
// The whole VRAM as 1024 x 512 ARGB (15-bit conversion).
void pacing_convert_vram(const uint16_t* vram, uint32_t* out);
// Writes a 32-bit BMP of width x height pixels (rows of pitch pixels). 0 or -1.
int pacing_write_bmp(const char* path, const uint32_t* px, int width, int height, int pitch);
