// The console's sound processor as the guest sees it through its registers and DMA: 24
// voices playing 4-bit ADPCM samples from 512 KiB of sound RAM, each with its own pitch,
// envelope and volumes. Output is produced lazily in guest time (one stereo sample per 768
// cycles) and queued to the host's audio device once per vertical blank.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

constexpr uint32_t SPU_RAM_SIZE = 0x80000u; // sound RAM; every address wraps here
constexpr uint32_t SPU_RAM_MASK = 0x7FFFFu;
constexpr int SPU_VOICES = 24;
constexpr uint64_t SPU_CYCLES_PER_SAMPLE = 768u; // 33,868,800 / 44,100
constexpr uint32_t SPU_RATE = 44100u;
constexpr uint64_t SPU_MAX_CATCHUP = 4096u;      // samples produced at most by one catch-up
constexpr int SPU_OUT_FRAMES = 16384;            // stereo frames kept between two vblanks
constexpr int SPU_LOUDNESS_WINDOW = 4096;        // samples per effects-loudness window
constexpr uint32_t SPU_QUEUE_LIMIT = 22050u;        // bytes queued at most: 125 ms
constexpr uint32_t SPU_QUEUE_LIMIT_ONLINE = 44100u; // 250 ms during online races
constexpr uint32_t SPU_PRIME_BYTES = 14112u;        // 80 ms queued before the device starts
constexpr int SPU_STATS_EVERY = 120;                // queued frames between two stats lines
constexpr int SPU_PUMP_MAX_FRAMES = 2048;           // music frames queued at most by the pump

// Register file, by half-word index from 0x1F801C00. Voice v has 8v..8v+7.
enum : uint32_t {
    SPU_V_VOL_L = 0, SPU_V_VOL_R = 1, SPU_V_PITCH = 2, SPU_V_START = 3,
    SPU_V_ADSR_LO = 4, SPU_V_ADSR_HI = 5, SPU_V_ENV = 6, SPU_V_REPEAT = 7,
    SPU_MAIN_VOL_L = 0xC0, SPU_MAIN_VOL_R = 0xC1,
    SPU_KEY_ON_LO = 0xC4, SPU_KEY_ON_HI = 0xC5,
    SPU_KEY_OFF_LO = 0xC6, SPU_KEY_OFF_HI = 0xC7,
    SPU_PITCH_MOD_LO = 0xC8, SPU_PITCH_MOD_HI = 0xC9,
    SPU_NOISE_LO = 0xCA, SPU_NOISE_HI = 0xCB,
    SPU_ENDX_LO = 0xCE, SPU_ENDX_HI = 0xCF,
    SPU_TRANSFER_ADDR = 0xD3, SPU_TRANSFER_DATA = 0xD4,
    SPU_CONTROL = 0xD5, SPU_STATUS = 0xD7,
    SPU_CD_VOL_L = 0xD8, SPU_CD_VOL_R = 0xD9,
};
constexpr uint16_t SPU_CONTROL_ENABLE = 0x8000u;
constexpr uint16_t SPU_CONTROL_UNMUTE = 0x4000u;

// Envelope states.
enum : int32_t { SPU_ENV_OFF = 0, SPU_ENV_ATTACK = 1, SPU_ENV_DECAY = 2, SPU_ENV_SUSTAIN = 3,
                 SPU_ENV_RELEASE = 4 };

struct spu_voice {
    uint32_t addr;        // sound RAM byte address of the block being played
    uint32_t repeat_addr; // where a block with the end flag continues
    uint32_t counter;     // pitch counter; 4,096 = one source sample
    int32_t env_state;    // SPU_ENV_...
    int32_t env_level;    // 0..0x7FFF
    int32_t env_wait;     // output samples before the next envelope step
    int32_t block_pos;    // next decoded sample in block (0..28)
    int32_t hist1, hist2; // ADPCM filter history
    int32_t prev, cur;    // the two source samples the output interpolates between
    int32_t repeat_set;   // the guest wrote the repeat address since key-on
    int32_t out;          // last output after the envelope (the next voice's modulator)
    int32_t sfx_index;    // recognised game sample in the effect table, -1 = none
    int16_t block[28];    // decoded samples of the current block
    // Replacement samples playing instead of the ADPCM data. Kept as a handle, not a
    // pointer, so the state can be copied and restored: 0 = none, else 1 + the index in the
    // effect table, or with car_clip in the car-clip table (valid for pcm_gen only).
    uint32_t pcm;
    uint32_t pcm_frames;
    uint32_t pcm_loop_start;
    uint32_t pcm_rate;      // Hz
    uint32_t pcm_base_rate; // output rate that the guest's pitch at key-on stands for
    int32_t pcm_loop;
    int32_t car_clip;       // pcm belongs to the car-audio layer
    uint32_t pcm_gen;       // car-clip table generation the handle belongs to
    uint64_t pcm_pos;       // read position, 16.16 frames
};

// Everything the guest can observe of the sound processor: plain data, so online rollback
// can snapshot it by copying.
struct spu_state {
    uint8_t ram[SPU_RAM_SIZE];
    uint16_t reg[512];
    spu_voice vc[SPU_VOICES];
    uint32_t endx;  // bit v: voice v passed the end of its sample since its key-on
    uint32_t taddr; // transfer address in bytes
    uint64_t done;  // output samples produced, in the time base psx_cycles / 768
};
static_assert(std::is_trivially_copyable_v<spu_state>);
extern spu_state spu;

// A mod car's replacement clip as the car-audio layer hands it over at key-on.
struct car_audio_clip {
    const int16_t* samples; // mono
    uint32_t frames;        // never 0
    uint32_t rate;          // Hz
    int32_t loop;           // 0 or more: the loop flag; negative: the game sample's own flag
};

// A sample times a gain, with a soft knee: levels beyond 24,000 bend toward 32,767, truncated
// toward zero. The effects boost and the music gain both go through it.
constexpr float SPU_KNEE = 24000.0f;
constexpr float SPU_KNEE_WIDTH = 8767.0f;
inline int32_t spu_soft_knee(int32_t x, float gain) {
    float v = (float)x * gain;
    float a = std::fabs(v);
    if (a > SPU_KNEE) a = std::tanh((a - SPU_KNEE) / SPU_KNEE_WIDTH) * SPU_KNEE_WIDTH + SPU_KNEE;
    return (int32_t)(v < 0.0f ? -a : a);
}

// Services of later components. Each default is the path for "absent": no music, no car
// audio, no boost, no loading screen, offline.
struct spu_hooks_t {
    // replacement music for the CD-audio tracks
    int (*music_playing)(void);                       // music is playing
    int (*music_open)(void);                          // a track file is open
    void (*music_sample)(int32_t* left, int32_t* right); // one stereo sample at 44,100 Hz
    void (*cd_mix_refresh)(void);                     // re-read the game's CD mix record
    void (*music_gain_update)(void);                  // after every effects-loudness window
    void (*music_restart)(void);                      // the music part of a core restart
    uint32_t (*music_mix_addr)(void);                 // guest address of the CD mix record
    // mod-car audio
    const car_audio_clip* (*car_audio_take)(int voice, uint32_t pitch);
    void (*car_audio_set_detach)(void (*detach)(void));
    void (*car_audio_clear_pending)(void);
    // settings and shell
    int (*settings_sfxboost)(void);     // effects boost in dB, 0..24
    int (*skr_is_loading)(void);        // a loading screen is showing
    int (*multiplayer_race_mode)(void); // an online race runs
};
extern spu_hooks_t spu_hooks;
void spu_hooks_set_defaults(void);

// ---------------------------------------------------------------------------
// Registers and DMA (the register bus calls these)
// During an online rollback re-simulation the sound processor stays as the first runs left
// it: it is not clocked, writes and DMA into sound RAM are ignored, and the guest's reads
// (registers, DMA out of sound RAM) answer, in order, what the same reads answered in that
// tick's first run (a log per snapshot slot, see psx_rollback_tick_begin), else its state.
uint16_t spu_read(uint32_t index);             // half-word index, masked with 0x1FF
void spu_write(uint32_t index, uint16_t value); // ignored during a rollback re-simulation
void spu_dma(uint8_t* word, int direction);     // one guest word; non-zero = into sound RAM
void spu_reset(void);                           // registers and voices; RAM and music kept
void spu_frame(void);                           // every vertical blank: catch up and queue
void spu_install(void); // the register bus reaches the sound processor through these

// Produces the output samples due up to psx_cycles (at most SPU_MAX_CATCHUP); nothing
// during a rollback re-simulation.
void spu_sync(void);
void spu_keyon(uint32_t mask);  // 24-bit voice mask
void spu_decode(spu_voice& v);  // decodes the block at v.addr into v.block

// ---------------------------------------------------------------------------
// Audio output and the shell's calls
extern uint32_t spu_dev;         // host audio device; 0 = none
extern int audio_priming;        // the device stays paused until enough sound is queued
extern int transition_audio;     // a loading or session transition: nothing is queued
extern char spu_base_dir[1024];  // folder prefix of "sounds/" and "music/"
extern double sfx_ms;            // smoothed mean square of the effects mix; 0 = unmeasured
extern int16_t spu_outb[SPU_OUT_FRAMES * 2]; // this vblank's output, left and right
extern int spu_outn;                         // stereo frames in spu_outb

int spu_open(const char* base_dir); // 1 when an audio device opened
void spu_core_restart(void);        // full reset for a new session
void spu_transition(int flag);
void spu_menu_music_pump(void);     // music alone while the game is paused in a host menu
int spu_session_pause(int paused);
void car_pcm_detach(void);          // the car-audio layer is about to free its clips

// The loudness window, sfx_ms and the boost cache start afresh, for tests.
void spu_mix_forget(void);

// Forget the diagnostics read once from the environment (SK_VOLTRACE, SK_AUDIODUMP; an open
// dump file is closed), for tests.
void spu_forget_environment(void);
