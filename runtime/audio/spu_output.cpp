// The sound processor's way out: once per vertical blank the frame's samples go to SDL's
// audio queue (primed, bounded), to the optional raw dump, or nowhere during transitions.
// Also the shell's calls: opening the device, core restart, the menu music pump.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/guest_names.h"
#include "runtime/audio/sounds.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "runtime/platform/sound.h"
#include "runtime/platform/env.h"

uint32_t spu_dev;
int audio_priming = 1;
int transition_audio;
char spu_base_dir[1024];

namespace {
uint32_t frame_count;    // vertical blanks whose audio was not dropped
uint32_t queued_frames;  // frames offered to the device queue
uint32_t starved_frames; // of those, frames that found the queue empty

int voltrace = -1; // -1: not looked up yet
struct vol_values {
    uint32_t v[8];
};
vol_values vol_last;
int vol_logged;

int dump_state = -1; // -1: not looked up yet, 0: no dump, 1: open
FILE* dump;

constexpr uint32_t GUEST_MIX_WORD = GUEST_CD_MIX_RECORD;
constexpr uint32_t GUEST_MIX_HALF = GUEST_CD_MUSIC_VOLUME;
constexpr uint32_t GUEST_SONG_WORD = GUEST_CD_CURRENT_SONG;

// With SK_VOLTRACE: a line whenever a volume or the CD mix changed since the last line.
void trace_volumes(void) {
    if (voltrace < 0) voltrace = platform_env_on("SK_VOLTRACE");
    if (!voltrace) return;
    vol_values now = {{spu.reg[SPU_MAIN_VOL_L], spu.reg[SPU_MAIN_VOL_R], spu.reg[SPU_CD_VOL_L],
                       spu.reg[SPU_CD_VOL_R], LW(GUEST_MIX_WORD), LHU(GUEST_MIX_HALF),
                       spu_hooks.music_mix_addr(), LW(GUEST_SONG_WORD)}};
    if (vol_logged && std::memcmp(&now, &vol_last, sizeof now) == 0) return;
    vol_last = now;
    vol_logged = 1;
    std::fprintf(stderr,
                 "vol %d: mvol %04x %04x cdvol %04x %04x mix %08x d2488 %04x mixaddr %08x "
                 "d2484 %08x\n",
                 (int)frame_count, now.v[0], now.v[1], now.v[2], now.v[3], now.v[4], now.v[5],
                 now.v[6], now.v[7]);
}

// With SK_AUDIODUMP: the frame's samples appended raw, 16-bit little-endian stereo.
void dump_frame(void) {
    if (dump_state < 0) {
        dump_state = 0;
        const char* path = platform_env_get("SK_AUDIODUMP");
        if (path != nullptr && *path) {
            dump = std::fopen(path, "wb");
            if (dump != nullptr) dump_state = 1;
            else std::fprintf(stderr, "audio: cannot create %s: %s\n", path, std::strerror(errno));
        }
    }
    if (dump_state != 1 || spu_outn == 0) return;
    static uint8_t bytes[SPU_OUT_FRAMES * 4];
    for (int i = 0; i < spu_outn * 2; i++) {
        uint16_t s = (uint16_t)spu_outb[i];
        bytes[2 * i] = (uint8_t)s;
        bytes[2 * i + 1] = (uint8_t)(s >> 8);
    }
    size_t n = (size_t)spu_outn * 4;
    if (std::fwrite(bytes, 1, n, dump) != n || std::fflush(dump) != 0) {
        std::fprintf(stderr, "audio: the audio dump could not be written; dumping stops\n");
        std::fclose(dump);
        dump = nullptr;
        dump_state = 0;
    }
}

void queue_frame(void) {
    uint32_t q = SDL_GetQueuedAudioSize(spu_dev);
    queued_frames++;
    if (q == 0 && queued_frames > 10) starved_frames++;
    if (platform_env_on("SK_AUDIO_STATS") && queued_frames % SPU_STATS_EVERY == 0)
        std::fprintf(stderr, "audio-stats: queued %.1f ms, empty-queue frames %u/%u\n",
                     q * 1000.0 / 176400.0, starved_frames, queued_frames);
    uint32_t limit = spu_hooks.multiplayer_race_mode() ? SPU_QUEUE_LIMIT_ONLINE : SPU_QUEUE_LIMIT;
    if (q >= limit) return; // the frame is dropped; nothing waits
    if (SDL_QueueAudio(spu_dev, spu_outb, (uint32_t)spu_outn * 4u) == 0 && audio_priming &&
        SDL_GetQueuedAudioSize(spu_dev) >= SPU_PRIME_BYTES) {
        audio_priming = 0;
        SDL_PauseAudioDevice(spu_dev, 0);
    }
}
} // namespace

void spu_frame(void) {
    spu_sync();
    spu_hooks.cd_mix_refresh();
    if (transition_audio || spu_hooks.skr_is_loading()) {
        spu_outn = 0; // loading screens and session switches are silent
        return;
    }
    frame_count++;
    trace_volumes();
    dump_frame();
    if (spu_dev != 0 && spu_outn > 0) queue_frame();
    spu_outn = 0;
}

namespace {
// No sound device: the game goes on silent. The line names what the player set to choose the
// driver or the device, as that is where to look.
void say_no_sound(const char* what, const char* why) {
    char chosen[160] = "";
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* device = std::getenv("AUDIODEV");
    const bool by_driver = driver && *driver, by_device = device && *device;
    if (by_driver || by_device)
        std::snprintf(chosen, sizeof chosen, "; chosen by %s%.40s%s%s%.60s", by_driver ? "SDL_AUDIODRIVER=" : "",
                      by_driver ? driver : "", by_driver && by_device ? ", " : "", by_device ? "AUDIODEV=" : "",
                      by_device ? device : "");
    std::fprintf(stderr, "no sound: %s (%s%s); the game goes on without sound\n", what, why ? why : "", chosen);
}
} // namespace

int spu_open(const char* base_dir) {
    spu_hooks.car_audio_set_detach(car_pcm_detach);
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s", base_dir ? base_dir : "");
    if (platform_env_on("SK_NOSOUND")) return 0;
    if (spu_dev != 0) return 1; // one device per process
    sfx_load();
    platform_sound_quiet();
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound("the sound output could not start", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want, have;
    std::memset(&want, 0, sizeof want);
    std::memset(&have, 0, sizeof have);
    want.freq = (int)SPU_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        say_no_sound("no sound device could be opened", SDL_GetError());
        return 0;
    }
    spu_dev = dev;
    audio_priming = 1;
    std::fprintf(stderr, "audio: %d Hz\n", have.freq);
    return 1;
}

void spu_core_restart(void) {
    spu_hooks.music_restart();
    std::memset(spu.ram, 0, sizeof spu.ram);
    spu_reset();
    audio_priming = 1;
    if (spu_dev != 0) {
        SDL_ClearQueuedAudio(spu_dev);
        SDL_PauseAudioDevice(spu_dev, 1);
    }
}

void spu_transition(int flag) { transition_audio = flag != 0; }

void spu_menu_music_pump(void) {
    if (spu_dev == 0 || !spu_hooks.music_playing() || transition_audio) return;
    uint32_t q = SDL_GetQueuedAudioSize(spu_dev);
    if (q >= SPU_PRIME_BYTES) return;
    spu_hooks.cd_mix_refresh();
    uint32_t n = (SPU_PRIME_BYTES - q) / 4u;
    if (n > (uint32_t)SPU_PUMP_MAX_FRAMES) n = SPU_PUMP_MAX_FRAMES;
    if (n == 0) return;
    static int16_t frames[SPU_PUMP_MAX_FRAMES * 2];
    for (uint32_t i = 0; i < n; i++) {
        int32_t l = 0, r = 0;
        if (spu_hooks.music_playing() && spu_hooks.music_open()) spu_hooks.music_sample(&l, &r);
        frames[2 * i] = (int16_t)(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
        frames[2 * i + 1] = (int16_t)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    }
    if (SDL_QueueAudio(spu_dev, frames, n * 4u) == 0) {
        audio_priming = 0;
        SDL_PauseAudioDevice(spu_dev, 0);
    }
}

int spu_session_pause(int paused) {
    if (spu_dev == 0) return paused;
    SDL_ClearQueuedAudio(spu_dev);
    SDL_PauseAudioDevice(spu_dev, paused ? 1 : 0);
    return 0;
}

void spu_forget_environment(void) {
    voltrace = -1;
    vol_logged = 0;
    if (dump != nullptr) std::fclose(dump);
    dump = nullptr;
    dump_state = -1;
    frame_count = 0;
    queued_frames = 0;
    starved_frames = 0;
}
