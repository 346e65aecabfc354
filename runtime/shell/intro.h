// The intro movie and the controller splash, played before the game starts (outside
// multiplayer sessions, with the new-look assets). The movie's sound is decoded whole
// first and played through an SDL audio callback whose progress is the playback clock;
// pictures are shown when the clock reaches their time stamps and dropped when late. Any
// new key, mouse, joystick or controller press skips; closing the window ends the program.
// Main thread, except intro_audio_callback (SDL's audio thread).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/movie.h"

struct SDL_Window;
struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;

constexpr const char* INTRO_MOVIE_PATH = "resources/Intro.mp4";
constexpr const char* INTRO_SPLASH_PATH = "resources/ui/screens/controller_splash.png";
constexpr const char* INTRO_SPLASH_FALLBACK = "resources/splash_controller.png";
constexpr uint32_t INTRO_AUDIO_MAX = 0x4000000u;    // 64 MiB of decoded sound
constexpr uint32_t INTRO_AUDIO_SLACK = 1u << 20;    // the sound buffer grows by 1 MiB more
constexpr int INTRO_MAX_SIDE = PLATFORM_MOVIE_MAX_SIDE; // picture width and height, each
constexpr int INTRO_MAX_CHANNELS = 8;
constexpr int INTRO_JOYSTICKS = 32;
constexpr int INTRO_AUDIO_BLOCK = 512;               // sample frames asked of the device
constexpr int64_t INTRO_DEFAULT_DURATION = 333333;  // 1/30 s, in 100 ns units
// A time stamp this far past the end of what came before marks a damaged stream.
constexpr int64_t INTRO_MAX_GAP = 10 * PLATFORM_MOVIE_UNITS;
constexpr uint32_t INTRO_SPLASH_MS = 2500;
constexpr uint32_t INTRO_SPLASH_SLEEP_MS = 16;

// The skip state.
constexpr int INTRO_PLAYING = 0, INTRO_SKIPPED = 1, INTRO_CLOSED = -1;

// The decoded sound and the playback clock. The callback writes the clock fields on the
// audio thread; the main thread reads them only under the audio device's lock.
struct intro_audio_state {
    uint8_t* pcm;
    uint32_t size, capacity; // bytes
    uint32_t read_pos;
    int rate;
    int frame_bytes;          // channels x 2
    uint32_t last_block;      // sample frames of the last callback's block
    uint64_t frames_before;   // frames played before that block
    uint64_t last_callback;   // counter value at the last callback
    int started;
};

struct intro_movie_state {
    SDL_Window* window;
    SDL_Joystick* joysticks[INTRO_JOYSTICKS];
    void (*present)(const uint32_t* picture, int width, int height);
    uint32_t* frame; // width x height ARGB
    int width, height;
    long stride;
    int have_frame;  // a picture was put into the frame buffer
    int skip;
};

// The clock and sleep the intro and the splash use; tests put a fake clock here.
struct intro_time_t {
    uint64_t (*now)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
};
extern intro_time_t intro_time;
void intro_time_set_defaults(void);

// Plays the movie at path. 0 when it finished, was skipped, is missing or could not be
// decoded; -1 when the window was closed. Nothing (0) without a window or output.
int intro_play(SDL_Window* window, const char* path,
               void (*present)(const uint32_t* picture, int width, int height));

// Shows the controller splash for 2.5 s. 0, or -1 when the window was closed.
int intro_splash(SDL_Window* window, void (*present)(const uint32_t* picture, int width, int height));

// The start-up's intro: the movie, then the splash unless SK_FRAMES is set. 0 when the
// window was closed, else 1.
int intro_run(SDL_Window* window);
void intro_install(void); // fills the start-up's intro seam

// The pieces, for tests and the fuzz target.
void intro_audio_callback(void* state, uint8_t* buffer, int length);
int intro_events(intro_movie_state* state);
// Reads the reader's picture format and sizes the frame buffer. 0 or an error code.
int intro_refresh_video_type(platform_movie* reader, intro_movie_state* state);
// Puts one decoded piece of sound at its time stamp. 0 or an error code.
int intro_audio_place(intro_audio_state* audio, int64_t time, const uint8_t* bytes, size_t size);
// Decodes the whole sound; stop (when given) is asked before each read and ends the
// decoding early with a non-zero answer. 0 or an error code; the sound is freed on failure.
int intro_decode_audio(platform_movie* reader, intro_audio_state* audio, int (*stop)(void* context),
                       void* context);
// Copies a decoded picture into the frame buffer (alpha 0xFF) and presents it. 0 or an
// error code.
int intro_show_sample(intro_movie_state* state, const platform_movie_sample* sample);
// The playback clock in 100 ns units: with sound from the callback's progress minus one
// block, else from the start time.
int64_t intro_audio_clock(const intro_audio_state* audio, uint64_t now, uint64_t frequency);
int64_t intro_silent_clock(uint64_t start, uint64_t now, uint64_t frequency);
void intro_free_state(intro_movie_state* state, intro_audio_state* audio);
// a x b / c for c > 0, saturating at INT64_MAX instead of wrapping.
int64_t intro_mul_div(uint64_t a, uint64_t b, uint64_t c);
// A log line whose one argument is an error code, printed as 0x%08lx.
void intro_log_code(const char* format, int code);
