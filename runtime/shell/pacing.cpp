// Pacing and presentation at every guest vertical blank. No guest time is ever skipped:
// after a stall the deadline is moved, not caught up; a late vblank draws nothing and
// missed render deadlines are stepped over.
//
// host_present may leave the guest call chain for good through shell_restart, so this
// file's code that runs under it holds no RAII object, heap buffer or file across calls.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/guest_names.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "runtime/core/hooks.h"
#include "runtime/core/io.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/save_notice.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

pacing_clock simulation_clock, render_clock;
int frames;
uint64_t clock_rebases;
uint64_t render_count;
uint64_t frame_wait_acc;
int display_ready, shot_pending, frame_report_reset, was_loading;
gpu_display display_frame;
uint32_t frame_rgba[SHELL_TEX_W * SHELL_TEX_H];

pacing_time_t pacing_time = {platform_counter, platform_counter_frequency, platform_sleep_ms, platform_sleep_until};

void pacing_time_set_defaults(void) {
    pacing_time = {platform_counter, platform_counter_frequency, platform_sleep_ms, platform_sleep_until};
}

namespace {
// Guest addresses of the game's lap words and race state.
constexpr uint32_t GAME_LAPS_WORD = GUEST_RACE_LAPS;
constexpr uint32_t GAME_LAPS_BYTE = GUEST_HUD_LAP_TOTAL;
constexpr uint32_t GAME_RACE_STATE = GUEST_RACE_STATE_BYTE;
constexpr uint32_t GAME_RACE_STATE_LEAVE = 2;
// The race's finishing order: place k's actor at k - 1, 0xFF none.
constexpr uint32_t GAME_RESULT_SLOTS = GUEST_RACE_RESULT_SLOTS;
constexpr int GAME_RESULT_PLACES = 6;
constexpr int RACE_LEAVE_FROM = 181;

uint64_t last_load_draw;
bool page_shown;      // the settings page picture was the last thing shown
SDL_Texture* video_tex;
int video_w, video_h;
SDL_Texture* lobby_tex;
uint32_t lobby_version;
bool lobby_uploaded;

// Drawing statistics and the "clocks:" window.
uint64_t draw_total, draw_worst;
struct {
    bool started;
    uint64_t start;
    int frames;
    uint64_t updates, update_ms; // the frame hook's counters at the window's start
    uint32_t presents, race_samples, repeated, race_new;
    uint32_t last_sequence;
} window;

// Switches read once.
int env_read;
int shot_every = PACING_SHOT_EVERY;
bool raw_vram, flip_trace, frame_stats, hitch_log;
int gpu_trace_frame;
int flip_count;
int32_t flip_prev_x = -1, flip_prev_y = -1;

void read_environment(void) {
    if (env_read) return;
    env_read = 1;
    const char* s = platform_env_get("SK_SHOTEVERY");
    int n = s ? std::atoi(s) : 0;
    shot_every = n > 0 ? n : PACING_SHOT_EVERY;
    raw_vram = platform_env_on("SK_RAWVRAM");
    flip_trace = platform_env_on("SK_FLIPTRACE");
    frame_stats = platform_env_on("SK_FRAMESTATS");
    hitch_log = platform_env_on("SK_HITCH");
    s = platform_env_get("SK_GPUTRACE");
    gpu_trace_frame = s ? std::atoi(s) : 0;
}

bool loading(void) { return shell_renderer.is_loading() || core_loading; }

// While the window cannot be seen (minimised, hidden, unmapped) nothing is drawn or presented:
// the game goes on at its pace, and drawing resumes at the first draw after it is shown again.
bool window_seen(void) { return shell_window_seen() != 0; }

double ms_of(uint64_t ticks, uint64_t f) { return f ? (double)ticks * 1000.0 / (double)f : 0.0; }

// Sleeps to the deadline on the clock in one absolute sleep (it ends on the deadline, with no
// clock reads or event polls before it), then looks at the events once.
void sleep_until(uint64_t deadline) {
    if (pacing_time.now() >= deadline) return;
    pacing_time.sleep_until(deadline);
    if (shell_front.quit_requested()) shell_quit(0);
    poll_events();
}

void rebase_simulation(uint64_t now, uint64_t f) {
    pacing_clock_start(&simulation_clock, now, f, PACING_SIM_RATE);
    pacing_clock_step(&simulation_clock);
}

void simulation_step(void) {
    uint64_t now = pacing_time.now(), f = pacing_time.frequency();
    pacing_clock& c = simulation_clock;
    if (loading()) {
        pacing_clock_start(&c, now, f, PACING_SIM_RATE);
        was_loading = 1;
    } else if (!c.valid || c.rate != PACING_SIM_RATE || was_loading) {
        if (was_loading) {
            render_clock = pacing_clock{};
            frame_report_reset = 1;
        }
        was_loading = 0;
        rebase_simulation(now, f);
    } else {
        if (c.next_tick < now && now - c.next_tick > f / 4) {
            pacing_clock_start(&c, now, f, PACING_SIM_RATE);
            clock_rebases++;
            std::fprintf(stderr, "clocks: long stall; wall-clock rebase %llu (no PSX tick skipped)\n",
                         (unsigned long long)clock_rebases);
        }
        pacing_clock_step(&c);
    }
    if (online_options.mode != 0 && shell_online.active()) {
        uint64_t ms = (uint64_t)shell_online.time_sync_delay_ms();
        c.next_tick += f * ms / 1000;
    }
}

bool dump_vblank(void) { return shot_prefix && frames % shot_every == 0; }

void write_vram_pictures(const gpu_display& d, const uint16_t* vram);
bool gl_shot_told; // the OpenGL screenshot line was written

void write_dumps(const gpu_display& d, const uint16_t* vram) {
    char name[SHELL_PATH_MAX];
    // With OpenGL drawing the frames the GPU draws nothing into VRAM, so pictures taken from
    // it would be black: only the renderer's own picture (%s_gl_NNNNN.bmp, at the next
    // draw) is written, unless the software rasteriser draws as well (SK_SWRASTER).
    if (use_gl && !gpu_swraster) {
        if (!gl_shot_told) {
            gl_shot_told = true;
            std::fprintf(stderr,
                         "skarnel: SK_SHOT with OpenGL writes %s_gl_NNNNN.bmp; the VRAM pictures "
                         "need SK_SOFT=1 or SK_SWRASTER=1\n",
                         shot_prefix);
        }
    } else {
        write_vram_pictures(d, vram);
    }
    if (raw_vram) {
        std::snprintf(name, sizeof name, "%s_vram_%05d.raw", shot_prefix, frames);
        FILE* f = std::fopen(name, "wb");
        if (f) {
            std::fwrite(vram, 2, 1024 * 512, f);
            std::fclose(f);
        }
    }
}

// The displayed picture and the whole VRAM as bitmaps.
void write_vram_pictures(const gpu_display& d, const uint16_t* vram) {
    char name[SHELL_PATH_MAX];
    int w = d.width < SHELL_TEX_W ? d.width : SHELL_TEX_W;
    int h = d.height < SHELL_TEX_H ? d.height : SHELL_TEX_H;
    if (w > 0 && h > 0) {
        std::snprintf(name, sizeof name, "%s_%05d.bmp", shot_prefix, frames);
        pacing_write_bmp(name, frame_rgba, w, h, SHELL_TEX_W);
    }
    static uint32_t vram_px[1024 * 512];
    pacing_convert_vram(vram, vram_px);
    std::snprintf(name, sizeof name, "%s_vram_%05d.bmp", shot_prefix, frames);
    pacing_write_bmp(name, vram_px, 1024, 512, 1024);
}

// The race is left at once from vblank 181 on when the game's menu or its race state says
// so, or when select + R1 are held.
void race_rules(void) {
    if (!multiplayer_race_mode) return;
    if (core_loading && shell_online.session_accepts_input(frames) &&
        !shell_front.main_menu_overlay_active()) {
        core_loading = 0;
        spu_transition(0);
    }
    if (frames < RACE_LEAVE_FROM || core_loading) return;
    const bool over = LBU(GAME_RACE_STATE) == GAME_RACE_STATE_LEAVE;
    bool leave = shell_front.main_menu_overlay_active() || over;
    if (!headless && (local_input_menu_buttons() & (PAD_SELECT | PAD_R1)) == (PAD_SELECT | PAD_R1))
        leave = true;
    if (!leave) return;
    if (over) {
        // The race's own end: its finishing order in the log, so both players' logs can be
        // compared (the game itself says nothing of it).
        char order[GAME_RESULT_PLACES * 4 + 1] = "";
        for (int k = 0; k < GAME_RESULT_PLACES; k++)
            std::snprintf(order + 4 * k, 5, " %3u", LBU(GAME_RESULT_SLOTS + (uint32_t)k));
        const uint32_t tick = shell_online.current_tick();
        std::fprintf(stderr, "rollback: race over at tick %u; finishing order:%s\n", tick, order);
        // The peer is told the last tick before the session closes: its race, a tick or two
        // behind, then runs to its own end instead of stopping at the lost connection.
        if (online_options.mode != 0 && shell_online.active() && tick) shell_online.finish(tick - 1);
    }
    restart_request = SHELL_RESTART_OFFLINE;
}

// A new "clocks:" window from now: its counters zeroed, the counts it is measured against
// taken.
void restart_window(uint64_t now, uint32_t seq) {
    window = {};
    window.started = true;
    window.start = now;
    window.frames = frames;
    window.updates = sk_game_updates;
    window.update_ms = sk_game_update_ms;
    window.last_sequence = seq;
}

void clocks_window(void) {
    uint64_t now = pacing_time.now(), f = pacing_time.frequency();
    uint32_t seq = use_gl ? shell_renderer.frame_sequence() : 0;
    if (!window.started || frame_report_reset) {
        restart_window(now, seq);
        frame_report_reset = 0;
        return;
    }
    window.presents++;
    if (use_gl && seq != 0) {
        window.race_samples++;
        if (seq == window.last_sequence)
            window.repeated++;
        else
            window.race_new++;
    }
    window.last_sequence = seq;
    if (window.presents < (uint32_t)PACING_STATS_EVERY) return;
    double s = f ? (double)(now - window.start) / (double)f : 0.0;
    if (s > 0) {
        double updates = (double)(sk_game_updates - window.updates);
        double update_ms = (double)(sk_game_update_ms - window.update_ms);
        std::fprintf(stderr,
                     "clocks: %.2fs; present=%.2f/s; vblank=%.2f/s; game-update=%.2f/s; "
                     "dt=%.2fms; race-new=%.2f/s; race-samples=%u; repeated=%u\n",
                     s, window.presents / s, (frames - window.frames) / s, updates / s,
                     updates > 0 ? update_ms / updates : 0.0, window.race_new / s,
                     window.race_samples, window.repeated);
    }
    restart_window(now, seq);
}


void software_present(const gpu_display* d) {
    const uint32_t* lobby = shell_online.menu_frame();
    SDL_RenderSetLogicalSize(ren, lobby ? SHELL_LOBBY_W : SHELL_LOGICAL_W,
                             lobby ? SHELL_LOBBY_H : SHELL_LOGICAL_H);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    int w = d->width < SHELL_TEX_W ? d->width : SHELL_TEX_W;
    int h = d->height < SHELL_TEX_H ? d->height : SHELL_TEX_H;
    if (w > 0 && h > 0) {
        SDL_UpdateTexture(tex, nullptr, frame_rgba, SHELL_TEX_W * 4);
        SDL_Rect src{0, 0, w, h};
        SDL_RenderCopy(ren, tex, &src, nullptr); // the game picture over the whole target
        if (lobby) {
            if (!lobby_tex) {
                lobby_tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, SHELL_LOBBY_W,
                                              SHELL_LOBBY_H);
                if (lobby_tex) SDL_SetTextureBlendMode(lobby_tex, SDL_BLENDMODE_BLEND);
                lobby_uploaded = false;
            }
            uint32_t v = shell_online.menu_version();
            if (lobby_tex && (!lobby_uploaded || v != lobby_version)) {
                SDL_UpdateTexture(lobby_tex, nullptr, lobby, SHELL_LOBBY_W * 4);
                lobby_version = v;
                lobby_uploaded = true;
            }
            // The game picture's region shown inside the lobby's preview frame.
            SDL_Rect region{w * 450 / 1920, h * 310 / 1080, w * 650 / 1920, h * 225 / 1080};
            SDL_Rect frame{620, 330, 467, 180};
            SDL_RenderCopy(ren, tex, &region, &frame);
            if (lobby_tex) SDL_RenderCopy(ren, lobby_tex, nullptr, nullptr);
        }
    }
    const bool settings_open = shell_front.settings_is_open() != 0, notice = save_notice_open() != 0;
    if (settings_open || notice) {
        if (settings_open)
            shell_front.settings_render(ovl_px);
        else
            std::memset(ovl_px, 0, sizeof ovl_px);
        if (notice) save_notice_render(ovl_px);
        SDL_UpdateTexture(ovl, nullptr, ovl_px, SHELL_OVL_W * 4);
        SDL_RenderCopy(ren, ovl, nullptr, nullptr);
    }
    SDL_RenderPresent(ren);
}

// One frame drawn through show, timed for the statistics, the hitch log and the "clocks:"
// window.
void draw_timed(const gpu_display* display, uint64_t f) {
    char name_buf[SHELL_PATH_MAX];
    const char* name = nullptr;
    if (shot_pending) {
        std::snprintf(name_buf, sizeof name_buf, "%s_gl_%05d.bmp", shot_prefix, frames);
        name = name_buf;
        shot_pending = 0;
    }
    uint64_t t0 = pacing_time.now();
    show(display, name);
    uint64_t took = pacing_time.now() - t0;
    render_count++;
    draw_total += took;
    if (took > draw_worst) draw_worst = took;
    double up = 0, swap = 0;
    shell_renderer.take_times(&up, &swap);
    if (hitch_log && ms_of(took, f) > PACING_HITCH_MS)
        std::fprintf(stderr, "hitch: present %llu; draw %.1f ms (VRAM %.1f, swap %.1f)\n",
                     (unsigned long long)render_count, ms_of(took, f), up, swap);
    if (render_count % PACING_STATS_EVERY == 0) {
        if (frame_stats)
            std::fprintf(stderr,
                         "stats: present %llu; draw avg %.1f ms max %.1f ms; simulation vblank %d\n",
                         (unsigned long long)render_count,
                         ms_of(draw_total, f) / PACING_STATS_EVERY, ms_of(draw_worst, f), frames);
        draw_total = draw_worst = 0;
    }
    clocks_window();
}

// SK_SHOT's picture of the PC options page as it opens (the game is held while it shows, so
// the vblank pictures stop): "<prefix>_page.bmp".
void write_page_shot(const uint32_t* page) {
    if (!shot_prefix) return;
    char path[SHELL_PATH_MAX];
    std::snprintf(path, sizeof path, "%s_page.bmp", shot_prefix);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(page), SHELL_LOBBY_W, SHELL_LOBBY_H, 32,
                                                        SHELL_LOBBY_W * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    if (SDL_SaveBMP(s, path) != 0) std::fprintf(stderr, "skarnel: cannot write %s: %s\n", path, SDL_GetError());
    SDL_FreeSurface(s);
}
} // namespace

void show_loading_overlay(void) {
    for (uint32_t& p : ovl_px) p = 0xFF101018u;
    ov_text(ovl_px, 40, 110, restoring_offline ? "RETURNING TO MULTIPLAYER" : "LOADING RACE",
            0xFFFFFFFFu);
    present_overlay(ovl_px);
}

// ---------------------------------------------------------------------------
void pacing_clock_start(pacing_clock* c, uint64_t now, uint64_t ticks_per_second, uint32_t rate) {
    c->next_tick = now;
    c->ticks_per_second = ticks_per_second;
    c->rate = rate ? rate : 1;
    c->remainder = 0;
    c->valid = 1;
}

void pacing_clock_step(pacing_clock* c) {
    c->next_tick += c->ticks_per_second / c->rate;
    c->remainder += (uint32_t)(c->ticks_per_second % c->rate);
    if (c->remainder >= c->rate) {
        c->next_tick += 1;
        c->remainder -= c->rate;
    }
}

void pacing_reset(void) {
    frames = 0;
    simulation_clock = pacing_clock{};
    render_clock = pacing_clock{};
    shot_pending = 0;
    display_ready = 0;
    render_count = 0;
    frame_wait_acc = 0;
    frame_report_reset = 1;
}

void pacing_forget_environment(void) {
    env_read = 0;
    flip_count = 0;
    flip_prev_x = flip_prev_y = -1;
}

void pacing_forget(void) {
    pacing_reset();
    pacing_forget_environment();
    clock_rebases = 0;
    was_loading = 0;
    last_load_draw = 0;
    page_shown = false;
    draw_total = draw_worst = 0;
    window = {};
    gl_shot_told = false;
    video_tex = lobby_tex = nullptr;
    video_w = video_h = 0;
    lobby_version = 0;
    lobby_uploaded = false;
}

int host_frame_count(void) { return frames; }

void pacing_convert_display(const uint16_t* vram, const gpu_display* d, uint32_t* out) {
    int w = d->width < SHELL_TEX_W ? d->width : SHELL_TEX_W;
    int h = d->height < SHELL_TEX_H ? d->height : SHELL_TEX_H;
    for (int i = 0; i < h; i++) {
        const uint16_t* row = vram + (size_t)((d->y + i) & 511) * 1024;
        uint32_t* o = out + (size_t)i * SHELL_TEX_W;
        if (d->depth24) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
            for (int k = 0; k < w; k++) {
                uint32_t at = (uint32_t)(2 * d->x + 3 * k);
                uint32_t b0 = bytes[at & 0x7FF], b1 = bytes[(at + 1) & 0x7FF];
                uint32_t b2 = bytes[(at + 2) & 0x7FF];
                o[k] = 0xFF000000u | b0 << 16 | b1 << 8 | b2;
            }
        } else {
            for (int k = 0; k < w; k++) {
                uint32_t p = row[(d->x + k) & 1023];
                o[k] = 0xFF000000u | (p & 0x1Fu) << 19 | ((p >> 5) & 0x1Fu) << 11 |
                       ((p >> 10) & 0x1Fu) << 3;
            }
        }
    }
}

void pacing_convert_vram(const uint16_t* vram, uint32_t* out) {
    for (int i = 0; i < 512; i++)
        for (int k = 0; k < 1024; k++) {
            uint32_t p = vram[(size_t)i * 1024 + k];
            out[(size_t)i * 1024 + k] = 0xFF000000u | (p & 0x1Fu) << 19 |
                                        ((p >> 5) & 0x1Fu) << 11 | ((p >> 10) & 0x1Fu) << 3;
        }
}

int pacing_write_bmp(const char* path, const uint32_t* px, int width, int height, int pitch) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(px), width, height,
                                                        32, pitch * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return -1;
    int rc = SDL_SaveBMP(s, path);
    SDL_FreeSurface(s);
    return rc == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
void host_present(void) {
    read_environment();
    gpu_display d{};
    gpu_get_display(&d);
    const uint16_t* vram = gpu_vram;

    bool failed = false;
    if (online_options.mode != 0 && shell_online.active() && !shell_online.poll()) {
        // The session logged its failure when it recorded it ("rollback: <text>"), once.
        host_multiplayer_race_failed(shell_online.error());
        shell_online.close();
        restart_request = SHELL_RESTART_OFFLINE;
        failed = true;
    }
    if (!failed) {
        if (!headless) simulation_step();
        // The vblank's pad sample, taken when it began (the kernel's pad reports, written
        // just before, read the same one), goes to the register bus for the pad driver.
        local_input_publish();
        frames++;
        prof_tick();
        gpu_frame_tick();
        // The trace covers that one vblank's commands: on at it, off again at the next.
        if (gpu_trace_frame != 0) gpu_trace_on = frames == gpu_trace_frame;

        // The picture is converted only for a consumer: this vblank's dumps, or the software
        // window. Dumps are taken every shot_every vblanks; converting it at the others cost a
        // fifth of a headless run.
        if (d.height >= 1 && (dump_vblank() || (!use_gl && ren && tex)))
            pacing_convert_display(vram, &d, frame_rgba);
        if (flip_trace) {
            if (d.x != flip_prev_x || d.y != flip_prev_y) flip_count++;
            flip_prev_x = d.x;
            flip_prev_y = d.y;
            if (frames % 60 == 0) {
                std::fprintf(stderr, "fps frame %d: %d cuadros nuevos/60 vblank\n", frames,
                             flip_count);
                flip_count = 0;
            }
        }
        if (frames % PACING_TRACE_EVERY == 0) {
            const uint32_t* n = gpu_stat_cmds;
            psx_trace("frame %d disp %d,%d %dx%d 24=%d en=%d cmds poly=%d line=%d rect=%d "
                      "fill+env=%d vram=%d/%d/%d joy=%d\n",
                      frames, d.x, d.y, d.width, d.height, d.depth24, d.enabled, (int)n[1],
                      (int)n[2], (int)n[3], (int)(n[7] + n[0]), (int)n[4], (int)n[5], (int)n[6],
                      (int)io_state.joy_txn);
            for (int i = 0; i < 8; i++) gpu_stat_cmds[i] = 0;
        }
        if (dump_vblank()) write_dumps(d, vram);
        // A lap count outside the race set-up's range never reaches the game.
        uint32_t laps = multiplayer_config.laps;
        if (multiplayer_race_mode && shell_online.session_accepts_input(frames) &&
            laps >= SHELL_MP_LAPS_MIN && laps <= SHELL_MP_LAPS_MAX) {
            SW(GAME_LAPS_WORD, laps);
            SB(GAME_LAPS_BYTE, laps);
        }
        if (shell_online.menu_active())
            shell_online.menu_tick(local_input_menu_sample());
        race_rules();
    }

    if (restart_request) shell_restart();
    if (max_frames && frames >= max_frames && !shell_quitting()) {
        std::fprintf(stderr, "SK_FRAMES alcanzado (%d)\n", max_frames);
        if (shell_online.active()) {
            uint32_t tick = shell_online.current_tick();
            if (tick) shell_online.finish(tick - 1);
        }
        shell_quit(0);
    }
    // An end that waits for the game's save to be done (or a stop signal's request) looks
    // again at every vertical blank.
    if (shell_quitting()) shell_quit(0);
    if (headless) return;
    display_frame = d;
    display_ready = 1;
    if (dump_vblank()) shot_pending = 1;
    if (shell_front.quit_requested()) shell_quit(0);
    poll_events();
}

void host_frame_wait(void) {
    if (headless || !display_ready) return;
    uint64_t f = pacing_time.frequency();
    uint64_t t0 = pacing_time.now();
    if (loading()) {
        if (t0 - last_load_draw >= f / 60) {
            last_load_draw = t0;
            host_draw_frame();
        }
        frame_wait_acc += pacing_time.now() - t0;
        return;
    }
    for (;;) {
        int fps = cfg.render_fps;
        uint64_t now = pacing_time.now();
        if (fps <= 0) {
            if (now < simulation_clock.next_tick) {
                host_draw_frame();
                sleep_until(simulation_clock.next_tick);
            }
            break;
        }
        if (!render_clock.valid || render_clock.rate != (uint32_t)fps)
            pacing_clock_start(&render_clock, now, f, (uint32_t)fps);
        if (now >= simulation_clock.next_tick) break;
        if (now < render_clock.next_tick) {
            uint64_t until = render_clock.next_tick < simulation_clock.next_tick
                                 ? render_clock.next_tick
                                 : simulation_clock.next_tick;
            pacing_time.sleep_until(until);
            continue;
        }
        if (now - render_clock.next_tick > f / 4) {
            render_clock.next_tick = now;
            render_clock.remainder = 0;
        }
        while (render_clock.next_tick <= now) pacing_clock_step(&render_clock);
        host_draw_frame();
    }
    frame_wait_acc += pacing_time.now() - t0;
}

void host_draw_frame(void) {
    read_environment();
    if (shell_front.quit_requested()) shell_quit(0);
    poll_events();
    gpu_display copy = display_frame;
    uint64_t f = pacing_time.frequency();
    if (window_seen()) draw_timed(&copy, f);

    // The PC options page holds the game here; it keeps events, the menu music and the
    // page itself going.
    bool was_open = shell_front.settings_is_open() != 0;
    while (shell_front.settings_is_open()) {
        pacing_time.sleep_ms(PACING_SETTINGS_SLEEP_MS);
        if (shell_front.quit_requested()) shell_quit(0);
        poll_events();
        if (shell_front.main_menu_overlay_active() || shell_front.pc_options_overlay_active())
            spu_menu_music_pump();
        if (window_seen()) show(&copy, nullptr);
    }
    if (was_open) {
        rebase_simulation(pacing_time.now(), f);
        render_clock = pacing_clock{};
        frame_report_reset = 1;
    }
}

void show(const gpu_display* display, const char* shot_name) {
    if (core_loading) {
        show_loading_overlay();
        return;
    }
    const uint32_t* page = shell_front.settings_pc_frame();
    if (page) {
        if (!page_shown) write_page_shot(page);
        present_intro(page, SHELL_LOBBY_W, SHELL_LOBBY_H);
        page_shown = true;
        return;
    }
    if (page_shown) {
        present_intro(nullptr, 0, 0);
        page_shown = false;
    }
    if (use_gl) {
        shell_renderer.present(win, display, shot_name);
        return;
    }
    if (ren && tex) software_present(display);
}

void present_overlay(const uint32_t* picture) {
    if (use_gl) {
        shell_renderer.show_overlay(win, picture);
        return;
    }
    if (!ren || !ovl) return;
    SDL_UpdateTexture(ovl, nullptr, picture, SHELL_OVL_W * 4);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    SDL_RenderCopy(ren, ovl, nullptr, nullptr);
    SDL_RenderPresent(ren);
}

void present_intro(const uint32_t* picture, int width, int height) {
    if (use_gl) {
        shell_renderer.show_video(win, picture, width, height);
        return;
    }
    if (!ren) return;
    if (!picture) {
        if (video_tex) SDL_DestroyTexture(video_tex);
        video_tex = nullptr;
        video_w = video_h = 0;
        SDL_RenderSetLogicalSize(ren, SHELL_LOGICAL_W, SHELL_LOGICAL_H);
        return;
    }
    if (!video_tex || video_w != width || video_h != height) {
        if (video_tex) SDL_DestroyTexture(video_tex);
        video_tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      width, height);
        video_w = video_tex ? width : 0;
        video_h = video_tex ? height : 0;
        if (!video_tex) return;
    }
    SDL_RenderSetLogicalSize(ren, width, height);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_UpdateTexture(video_tex, nullptr, picture, width * 4);
    SDL_RenderClear(ren);
    SDL_RenderCopy(ren, video_tex, nullptr, nullptr);
    SDL_RenderPresent(ren);
}
