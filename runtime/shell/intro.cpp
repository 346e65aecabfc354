// The intro movie and the controller splash. The movie comes through the platform's movie
// reader (two readers on the same file: one for the pictures, one for the sound); the
// console-era Windows build used the system's media API, whose result codes the log lines
// printed where this one prints the reader's error codes.
//
// Differences from the Windows routine, each a guard against a damaged or hostile file:
// a time stamp more than 10 s past the end of what came before ends the sound (played
// silent) or the pictures (a decode error) instead of waiting that long in front of a
// black window; a picture's duration is taken as at most 10 s; every picture is copied
// only after its bytes were checked against its size and stride.
#include "runtime/shell/intro.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/png_image.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/sound.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"

namespace {
// Pending key, mouse, joystick and controller presses are thrown away, so a key held from
// before does not count as a new press.
void discard_presses(void) {
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_KEYDOWN);
    SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
    SDL_FlushEvent(SDL_JOYBUTTONDOWN);
    SDL_FlushEvent(SDL_CONTROLLERBUTTONDOWN);
}

bool is_press(const SDL_Event& e) {
    return (e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_MOUSEBUTTONDOWN ||
           e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN;
}

bool is_close(const SDL_Event& e, SDL_Window* window) {
    if (e.type == SDL_QUIT) return true;
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           (!window || e.window.windowID == SDL_GetWindowID(window));
}

bool is_redraw(const SDL_Event& e) {
    return e.type == SDL_WINDOWEVENT &&
           (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_RESIZED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
}

void open_joystick(intro_movie_state* m, int device) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    int free_slot = -1;
    for (int k = 0; k < INTRO_JOYSTICKS; k++) {
        if (m->joysticks[k] && SDL_JoystickInstanceID(m->joysticks[k]) == id) return;
        if (!m->joysticks[k] && free_slot < 0) free_slot = k;
    }
    if (free_slot >= 0) m->joysticks[free_slot] = SDL_JoystickOpen(device);
}

void close_joystick(intro_movie_state* m, SDL_JoystickID id) {
    for (SDL_Joystick*& j : m->joysticks) {
        if (j && SDL_JoystickInstanceID(j) == id) {
            SDL_JoystickClose(j);
            j = nullptr;
        }
    }
}

// Opens the audio device on the decoded sound, paused.
int open_device(intro_audio_state* a, SDL_AudioDeviceID* device) {
    platform_sound_quiet(); // ALSA's own lines stay out of the log, as for the game's sound
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return PLATFORM_MOVIE_FAILED;
    SDL_AudioSpec want, have;
    std::memset(&want, 0, sizeof want);
    std::memset(&have, 0, sizeof have);
    want.freq = a->rate;
    want.format = AUDIO_S16LSB;
    want.channels = (Uint8)(a->frame_bytes / 2);
    want.samples = INTRO_AUDIO_BLOCK;
    want.callback = intro_audio_callback;
    want.userdata = a;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) return PLATFORM_MOVIE_FAILED;
    a->last_block = have.samples;
    *device = dev;
    return 0;
}

// A skip or a close makes the rest of the sound useless.
int stop_decoding(void* state) {
    return intro_events(static_cast<intro_movie_state*>(state)) != INTRO_PLAYING;
}

int64_t playback_clock(const intro_audio_state* a, SDL_AudioDeviceID dev, uint64_t start) {
    uint64_t f = intro_time.frequency();
    if (!dev) return intro_silent_clock(start, intro_time.now(), f);
    SDL_LockAudioDevice(dev);
    int64_t c = intro_audio_clock(a, intro_time.now(), f);
    SDL_UnlockAudioDevice(dev);
    return c;
}

// Steps 8 to 10 of the movie: read, wait for the clock, show or drop.
int frame_loop(intro_movie_state* m, platform_movie* video, intro_audio_state* a,
               SDL_AudioDeviceID dev, int* shown, int* dropped) {
    bool started = false;
    uint64_t start = 0;
    int64_t end = 0; // the end of the pictures read so far
    for (;;) {
        if (intro_events(m) != INTRO_PLAYING) return 0;
        uint32_t flags = 0;
        platform_movie_sample s;
        int rc = platform_movie_read(video, &flags, &s);
        if (rc < 0) {
            std::fprintf(stderr, "intro: ReadSample failed 0x%08lx flags=0x%lx\n",
                         (unsigned long)(uint32_t)rc, (unsigned long)flags);
            return rc;
        }
        if (flags & PLATFORM_MOVIE_TYPE_CHANGED) {
            std::fprintf(stderr, "intro: decoder format change flags=0x%lx; updating\n",
                         (unsigned long)flags);
            rc = intro_refresh_video_type(video, m);
            if (rc < 0) return rc;
        }
        if (flags & PLATFORM_MOVIE_END) return 0;
        if (!started) {
            started = true;
            if (dev)
                SDL_PauseAudioDevice(dev, 0);
            else
                start = intro_time.now();
        }
        int64_t duration = s.duration > 0 ? s.duration : INTRO_DEFAULT_DURATION;
        if (duration > INTRO_MAX_GAP) duration = INTRO_MAX_GAP;
        if (s.time > end + INTRO_MAX_GAP) return PLATFORM_MOVIE_BAD_TYPE;
        if (s.time + duration > end) end = s.time + duration;
        while (s.time > 0 && playback_clock(a, dev, start) < s.time) {
            if (intro_events(m) != INTRO_PLAYING) return 0;
            intro_time.sleep_ms(1);
        }
        if (s.time < 0 || s.time + duration >= playback_clock(a, dev, start) || *shown == 0) {
            rc = intro_show_sample(m, &s);
            if (rc < 0) return rc;
            (*shown)++;
        } else {
            (*dropped)++;
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------
int intro_events(intro_movie_state* m) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (is_close(e, m->window)) {
            m->skip = INTRO_CLOSED;
        } else if (is_press(e)) {
            if (m->skip == INTRO_PLAYING) m->skip = INTRO_SKIPPED;
        } else if (e.type == SDL_JOYDEVICEADDED) {
            open_joystick(m, e.jdevice.which);
        } else if (e.type == SDL_JOYDEVICEREMOVED) {
            close_joystick(m, e.jdevice.which);
        } else if (is_redraw(e) && m->have_frame && m->frame) {
            m->present(m->frame, m->width, m->height);
        }
    }
    return m->skip;
}

void intro_free_state(intro_movie_state* m, intro_audio_state* a) {
    if (a) {
        std::free(a->pcm);
        *a = intro_audio_state{};
    }
    if (m) {
        for (SDL_Joystick*& j : m->joysticks) {
            if (j) SDL_JoystickClose(j);
            j = nullptr;
        }
        std::free(m->frame);
        m->frame = nullptr;
        m->have_frame = 0;
    }
}

int intro_play(SDL_Window* window, const char* path,
               void (*present)(const uint32_t* picture, int width, int height)) {
    if (!window || !present) return 0;
    // A FIFO, a device or a folder in the movie's place is no movie: missing, at once.
    if (platform_files_probe(path) != PLATFORM_FILE_OK) {
        std::fprintf(stderr, "intro: %s missing; continuing\n", path);
        return 0;
    }
    std::fprintf(stderr, "intro: build=audio-callback-clock-v3\n");

    intro_movie_state m{};
    m.window = window;
    m.present = present;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && i < INTRO_JOYSTICKS; i++) open_joystick(&m, i);
    discard_presses();

    intro_audio_state a{};
    SDL_AudioDeviceID dev = 0;
    int shown = 0, dropped = 0;
    platform_movie* video = nullptr;
    int error = platform_movie_open(path, 1, &video);
    if (error == 0) error = intro_refresh_video_type(video, &m);
    if (error == 0) {
        platform_movie* sound = nullptr;
        int rc = platform_movie_open(path, 0, &sound);
        if (rc == 0) rc = intro_decode_audio(sound, &a, stop_decoding, &m);
        if (sound) platform_movie_close(sound);
        if (rc == 0 && a.size > 0 && m.skip == INTRO_PLAYING) rc = open_device(&a, &dev);
        if (rc < 0) {
            intro_log_code("intro: audio unavailable; playing silent (0x%08lx)\n", rc);
            intro_free_state(nullptr, &a);
        }
        std::fprintf(stderr, "intro: decoded RGB32 %dx%d, renderer=game, audio=%s\n", m.width,
                     m.height, dev ? "SDL" : "silent");
        error = frame_loop(&m, video, &a, dev, &shown, &dropped);
        // With sound, the movie lasts until its sound has played.
        if (error == 0 && dev) {
            int64_t length = intro_mul_div(a.size / (uint32_t)a.frame_bytes,
                                     (uint64_t)PLATFORM_MOVIE_UNITS, (uint64_t)a.rate);
            while (intro_events(&m) == INTRO_PLAYING && playback_clock(&a, dev, 0) < length)
                intro_time.sleep_ms(1);
        }
    }
    const char* status = m.skip == INTRO_CLOSED    ? "closed"
                         : m.skip == INTRO_SKIPPED ? "skipped"
                         : error < 0               ? "error"
                                                   : "finished";
    std::fprintf(stderr, "intro: frames=%d, status=%s\n", shown, status);
    if (m.skip == INTRO_SKIPPED) std::fprintf(stderr, "intro: skipped\n");
    if (m.skip == INTRO_PLAYING && error < 0)
        intro_log_code("intro: decode error 0x%08lx; continuing\n", error);

    if (dev) SDL_CloseAudioDevice(dev);
    std::fprintf(stderr, "intro: late frames dropped=%d\n", dropped);
    if (video) platform_movie_close(video);
    intro_free_state(&m, &a);
    present(nullptr, 0, 0);
    discard_presses();
    return m.skip == INTRO_CLOSED ? -1 : 0;
}

int intro_splash(SDL_Window* window, void (*present)(const uint32_t* picture, int width, int height)) {
    if (!window || !present) return 0;
    int w = 0, h = 0;
    uint8_t* rgba = png_image_load(INTRO_SPLASH_PATH, &w, &h);
    if (!rgba) rgba = png_image_load(INTRO_SPLASH_FALLBACK, &w, &h);
    if (!rgba) return 0;
    if (w <= 0 || h <= 0) {
        std::free(rgba);
        return 0;
    }
    // RGBA bytes become opaque ARGB words in place.
    uint32_t* px = reinterpret_cast<uint32_t*>(rgba);
    for (size_t i = 0; i < (size_t)w * (size_t)h; i++) {
        const uint8_t* p = rgba + i * 4;
        px[i] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    present(px, w, h);
    discard_presses();
    const uint64_t f = intro_time.frequency();
    const uint64_t start = intro_time.now();
    bool closed = false, done = false;
    while (!closed && !done && (uint64_t)intro_mul_div(intro_time.now() - start, 1000, f) < INTRO_SPLASH_MS) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (is_close(e, window))
                closed = true;
            else if (is_press(e))
                done = true;
            else if (e.type == SDL_JOYDEVICEADDED || e.type == SDL_JOYDEVICEREMOVED ||
                     e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED)
                local_input_refresh();
            else if (is_redraw(e))
                present(px, w, h);
        }
        if (!closed && !done) intro_time.sleep_ms(INTRO_SPLASH_SLEEP_MS);
    }
    present(nullptr, 0, 0);
    discard_presses();
    std::free(rgba);
    return closed ? -1 : 0;
}

int intro_run(SDL_Window* window) {
    if (intro_play(window, INTRO_MOVIE_PATH, present_intro) < 0) return 0;
    if (!platform_env_get("SK_FRAMES") && intro_splash(window, present_intro) < 0) return 0;
    return 1;
}

void intro_install(void) { shell_front.intro = intro_run; }
