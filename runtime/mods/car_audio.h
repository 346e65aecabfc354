// Custom car audio: a mod car's own engine sound, engine layer, announcer line and
// replacements for single bank samples or whole sound events, as WAV files. The game keeps
// playing its sounds through its sound library; at the moment a voice is keyed on, this
// layer decides whether that voice sounds for a car with a custom clip and hands the clip to
// the sound processor, which plays it instead of the game's sample. The game's car-sound
// routines tag a voice just before they key it on; two guards drop a tag when the key-on
// comes from somewhere else. Main thread only.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/audio/spu.h"

// ---------------------------------------------------------------------------
// Figures
constexpr int CAR_AUDIO_CLIPS_PER_CAR = 128;
constexpr uint64_t CAR_AUDIO_PCM_BUDGET = 128ull << 20; // bytes of samples in all
constexpr uint32_t CAR_AUDIO_RATE_MIN = 8000, CAR_AUDIO_RATE_MAX = 192000;
constexpr uint32_t CAR_AUDIO_SECONDS_MAX = 30;
constexpr uint32_t CAR_AUDIO_FRAMES_MAX = 4194304;
constexpr int CAR_AUDIO_VOICES = 24;
constexpr int CAR_AUDIO_SLOTS = 8;          // car slots a tag may name
constexpr int CAR_AUDIO_TABLE_SLOTS = 6;    // the cars with a row in the car object table
constexpr uint32_t CAR_AUDIO_NAME_MAX = 255;
constexpr uint32_t CAR_AUDIO_PATH_MAX = 1023;
constexpr uint32_t CAR_AUDIO_WRAPPER_FIRST = 0x8001A824u; // the game's looped key-on
constexpr uint32_t CAR_AUDIO_WRAPPER_LAST = 0x8001A8DBu;
constexpr uint32_t CAR_AUDIO_OBJECT_TABLE = GUEST_CAR_OBJECT_TABLE; // car_object_table, 12 bytes a car
constexpr uint32_t CAR_AUDIO_PROFILES = GUEST_PROFILE_POINTERS;     // the two players' profile addresses
constexpr uint32_t CAR_AUDIO_PROFILE_CAR = 32;                      // byte: the selected car

// Clip kinds; tag kinds 0..3 are the first four (0 any sample).
constexpr int CAR_CLIP_ENGINE = 1, CAR_CLIP_LAYER = 2, CAR_CLIP_ANNOUNCER = 3, CAR_CLIP_SAMPLE = 4,
              CAR_CLIP_EVENT = 5;

// One clip of a car: the part the sound processor plays, then its key.
struct car_audio_stored_clip {
    car_audio_clip play; // samples (owned), frames, rate, loop (1, 0, or -1: the game's)
    int32_t reserved;    // always 0
    int32_t kind;
    int32_t program, tone; // kind 4, else -1
    uint32_t event;        // kind 5, else 0
};

struct car_audio_voice_tag {
    int32_t set;
    int32_t slot;
    int32_t kind;
    int32_t program, tone;
    uint32_t event;
    uint32_t caller; // the return address of the key-on call that follows the tagging
};

// ---------------------------------------------------------------------------
// Loading
// Loads the clip files of a folder for car id (0..255). A clip of the same kind and key
// replaces the one the car had.
void car_audio_load(int id, const char* folder);
// Stops every voice playing a clip (through the sound processor's detach), frees every clip
// and clears the voice tags.
void car_audio_reset(void);
void car_audio_set_detach(void (*detach)(void));
void car_audio_clear_pending(void);
// A car's clips, in their order (for tests and the log).
const car_audio_stored_clip* car_audio_clips(int id, int* count);
uint64_t car_audio_pcm_bytes(void);

// The clip a file name stands for: kind, loop and key into clip (samples left null). 0 for a
// name that names no clip (the whole lower-cased name must match).
int car_audio_name_clip(const char* name, car_audio_stored_clip* clip);

// ---------------------------------------------------------------------------
// The hooks (reached through the game audio's seam, car_audio_seam.h)
// Just before a car-sound routine's key-on: a0 the voice, a2 the program, a3 the tone (low 16
// bits, sign-extended), ra the coming call's return address.
void car_audio_tag_voice(uint32_t slot, uint32_t kind, uint32_t event);
void car_audio_wrapper_guard(void); // entry of the looped key-on
void car_audio_sdk_guard(void);     // entry of the sound library's key-on
// At the sound processor's key-on of voice: consumes its tag; the clip to play, or null.
const car_audio_clip* car_audio_take(int voice);

extern car_audio_voice_tag car_audio_pending[CAR_AUDIO_VOICES];

// Fills the game audio's seam and the sound processor's car-audio calls.
void car_audio_install(void);
