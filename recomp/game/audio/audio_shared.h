// What the files of the game's audio share: its named data and records, the slots of the
// audio service table, the calls into the sound library that take five or more arguments
// (made from a frame of the callee's home slots and stack words), the voice polls, the test
// of a local player's car, and the swap of the cosmetic random seed around the draws of an
// online race.
#pragma once
#include "generated/recomp/game/audio/game_audio.h"
#include "generated/recomp/lib/libc/lib_libc.h"
#include "recomp/game/records/car_sound.h"
#include "recomp/game/records/sound_emitter.h"
#include "recomp/game/records/voice_book.h"
#include "recomp/game/system/system_core.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/hooks.h"

// The slots of the audio service table (byte offsets), by role.
namespace audio_slot {
constexpr uint32_t ONE_SHOT = 0, RESERVED_EFFECT = 4, PLAY_SONG = 8, CURRENT_SONG = 12, STOP_MUSIC = 16;
constexpr uint32_t PAUSE = 20, RESUME = 24, FRAME_3D = 28;
constexpr uint32_t LISTENER_POSITION = 32, LISTENER_ORIENTATION = 36, LISTENER_VELOCITY = 40;
constexpr uint32_t CAR_POSITION = 44, CAR_VELOCITY = 48, REVERB = 52;
constexpr uint32_t ENGINE_START = 56, ENGINE_STOP = 60, ENGINE_VALUE = 64, THROTTLE = 68;
constexpr uint32_t LOOP_A_START = 72, LOOP_A_STOP = 76, LOOP_A_LEVEL = 80;
constexpr uint32_t LOOP_B_START = 84, LOOP_B_STOP = 88, LOOP_B_LEVEL = 92;
constexpr uint32_t SECOND_START = 96, SECOND_STOP = 100, VARIANT_START = 104, VARIANT_STOP = 108;
constexpr uint32_t POSITIONAL_START = 112, POSITIONAL_STOP = 116, POSITIONAL_LEVEL = 120;
constexpr uint32_t EMITTER_CLAIM = 124, EMITTER_PLACE = 128, EMITTER_STOP = 132, EMITTER_START = 136;
constexpr uint32_t EMITTER_SILENCE = 140, EMITTER_LEVEL = 144;
constexpr uint32_t VOICE_POLL = 148, RACE_SETUP = 152, RACE_TEARDOWN = 156, FRAME_FLAT = 160;
constexpr uint32_t FRONTEND_START = 164, FRONTEND_STOP = 168, RACE_RANDOM = 172;
} // namespace audio_slot

// The sound_listener's four vectors (word indexes).
constexpr uint32_t LISTENER_POSITION_WORD = 0;
constexpr uint32_t LISTENER_VELOCITY_WORD = 4;
constexpr uint32_t LISTENER_ROW1_WORD = 8;
constexpr uint32_t LISTENER_ROW2_WORD = 12;

constexpr uint32_t FULL_LEVEL = 4096;    // a level or volume of 1.0
constexpr uint32_t BYTE_VOLUME_MAX = 255; // callers' 0..255 volumes
constexpr uint32_t CENTRE_NOTE = 60;
constexpr uint32_t NO_BEND = 64;         // the pitch value that keeps the key-on pitch
constexpr uint32_t ENGINE_BANK_FIRST = 4; // the engine bank of car c is bank 4 + c

// The address of car c's sound record (c by its low byte), of emitter i, of an effect's entry
// (the id by its low byte).
static inline uint32_t car_sound_record(uint32_t c) { return CAR_SOUND_RECORDS + CAR_SOUND_RECORD_SIZE * (c & 0xFF); }
static inline uint32_t emitter_entry(uint32_t i) { return SOUND_EMITTERS + EMITTER_SIZE * i; }
static inline uint32_t effect_entry(uint32_t id) { return SOUND_EFFECT_TABLE + EFFECT_ENTRY_SIZE * (id & 0xFF); }

// A 16-bit result of -1: the sound library refused.
static inline bool refused16(uint32_t r) { return (r & 0xFFFF) == 0xFFFF; }
static inline bool low_byte_set(uint32_t r) { return (r & 0xFF) != 0; }

// Calls audio service slot `offset` with the argument registers as set.
static inline void audio_service(uint32_t sk_self, uint32_t offset) {
    CHARGE(3);
    CALL_AT(AUDIO_SERVICE_TABLE + offset);
}

// The tag a key-on of a car's sound carries for the custom car audio.
struct keyon_tag {
    uint32_t owner, kind, event;
};
constexpr uint32_t TAG_SOUND = 0, TAG_ENGINE = 1, TAG_ANNOUNCER = 3;

// A key-on: voice, bank, program, tone in a0..a3, note, fine pitch, left and right volume as
// the stack words of a frame of the callee's home slots, for the looped key-on the priority as
// the ninth argument. With a tag the custom car audio is told first, with the key-on's
// registers standing. v0 = the key-on's result.
static inline uint32_t key_on_call(uint32_t sk_self, bool looped, uint32_t voice, uint32_t bank, uint32_t program,
                                   uint32_t tone, uint32_t note, uint32_t fine, uint32_t left, uint32_t right,
                                   uint32_t priority, const keyon_tag* tag) {
    const uint32_t size = looped ? 40 : 32;
    uint32_t sp = frame_open(size);
    SW(sp + 16, note);
    SW(sp + 20, fine);
    SW(sp + 24, left);
    SW(sp + 28, right);
    if (looped) SW(sp + 32, priority);
    R[4] = voice;
    R[5] = bank;
    R[6] = program;
    R[7] = tone;
    CHARGE(looped ? 11 : 10);
    if (tag != nullptr) {
        R[31] = sk_self;
        car_audio_tag(tag->owner, tag->kind, tag->event);
        CHARGE(5);
    }
    if (looped) CALL(8001a824);
    else CALL(800a67c4);
    frame_close(sp, size);
    CHARGE(1);
    return R[2];
}

// The sound library's key-on.
static inline uint32_t library_key_on(uint32_t sk_self, uint32_t voice, uint32_t bank, uint32_t program,
                                      uint32_t tone, uint32_t note, uint32_t fine, uint32_t left, uint32_t right,
                                      const keyon_tag* tag = nullptr) {
    return key_on_call(sk_self, false, voice, bank, program, tone, note, fine, left, right, 0, tag);
}

// The looped key-on of the game's voice book, with the priority.
static inline uint32_t looped_key_on(uint32_t sk_self, uint32_t voice, uint32_t bank, uint32_t program,
                                     uint32_t tone, uint32_t note, uint32_t fine, uint32_t left, uint32_t right,
                                     uint32_t priority, const keyon_tag* tag = nullptr) {
    return key_on_call(sk_self, true, voice, bank, program, tone, note, fine, left, right, priority, tag);
}

static inline uint32_t library_key_off(uint32_t sk_self, uint32_t voice) {
    R[4] = voice;
    CHARGE(3);
    CALL(800a6b20);
    return R[2];
}

static inline uint32_t looped_key_off(uint32_t sk_self, uint32_t voice) {
    R[4] = voice;
    CHARGE(3);
    CALL(8001a8dc);
    return R[2];
}

static inline void set_voice_volume(uint32_t sk_self, uint32_t voice, uint32_t left, uint32_t right) {
    R[4] = voice;
    R[5] = left;
    R[6] = right;
    CHARGE(5);
    CALL(800a6c64);
}

// Re-pitches a sounding voice: the pitch value (0..127, 64 the key-on pitch) as the fifth
// argument; the fourth, which the library does not read, is 64.
static inline void repitch_voice(uint32_t sk_self, uint32_t voice, uint32_t bank, uint32_t program, uint32_t pitch) {
    uint32_t sp = frame_open(24);
    SW(sp + 16, pitch);
    R[4] = voice;
    R[5] = bank;
    R[6] = program;
    R[7] = NO_BEND;
    CHARGE(7);
    CALL(800a63d8);
    frame_close(sp, 24);
    CHARGE(1);
}

// The voice polls: alive (by the address of a voice halfword) and busy (by the number).
static inline bool voice_alive(uint32_t sk_self, uint32_t voice_field) {
    R[4] = voice_field;
    CHARGE(3);
    CALL(80019c18);
    CHARGE(2);
    return low_byte_set(R[2]);
}
static inline bool voice_busy(uint32_t sk_self, uint32_t voice) {
    R[4] = voice;
    CHARGE(3);
    CALL(80019cf8);
    CHARGE(2);
    return low_byte_set(R[2]);
}
// The poll by reference of a voice number held in a halfword of the caller's frame.
static inline bool voice_alive_number(uint32_t sk_self, uint32_t voice) {
    uint32_t sp = frame_open(24);
    SH(sp + 16, voice);
    uint32_t v0 = 0;
    R[4] = sp + 16;
    CHARGE(4);
    CALL(80019c18);
    v0 = R[2];
    frame_close(sp, 24);
    CHARGE(3);
    return low_byte_set(v0);
}

// A voice of the pool (0 one-shot, else looped) for a sound of the priority; -1 as a
// signed byte when none can be had.
static inline int32_t allocate_voice(uint32_t sk_self, uint32_t pool, uint32_t priority) {
    R[4] = pool;
    R[5] = priority;
    CHARGE(4);
    CALL(80019abc);
    return (int8_t)(uint8_t)R[2];
}

// Distance volume and pan of a position: left << 8 | right.
static inline uint32_t attenuation(uint32_t sk_self, uint32_t position) {
    R[4] = position;
    CHARGE(3);
    CALL(80018280);
    return R[2];
}

// The Doppler fine pitch of a velocity given by value, from the base (the fifth argument).
static inline uint32_t doppler(uint32_t sk_self, uint32_t x, uint32_t y, uint32_t z, uint32_t pad, uint32_t base) {
    uint32_t sp = frame_open(24);
    SW(sp + 16, base);
    R[4] = x;
    R[5] = y;
    R[6] = z;
    R[7] = pad;
    CHARGE(7);
    CALL(80018760);
    frame_close(sp, 24);
    CHARGE(1);
    return R[2];
}

// The stop of a one-shot placed sound: a voice still busy is keyed off, given priority 255 and
// the field set to -1; an idle one is left alone. v0 = 1.
static inline void stop_one_shot_sound(uint32_t sk_self, uint32_t c, field<int16_t> voice_field) {
    uint32_t r = car_sound_record(c);
    uint32_t voice = GET(voice_field, r);
    CHARGE(4);
    if (voice_busy(sk_self, voice)) {
        library_key_off(sk_self, voice);
        PUT(VOICE_PRIORITY, voice, VOICE_PRIORITY_STOPPED);
        PUT(voice_field, r, NO_VOICE);
        CHARGE(4);
    }
    RETURN(1, 2);
}

// A local player's car: one of the first human_car_count cars; in an online race only the
// local player's own car.
static inline bool local_player_car(uint32_t c) {
    if (multiplayer_race_mode != 0) return c == netplay_local_player();
    return c < GET(HUMAN_CAR_COUNT);
}

// The cosmetic random seed of an online race stands in the game's seed word for the draws
// between begin and end, which then hands the advanced value back and puts the game's seed
// back. The end undoes what the begin did, whatever the online flag says by then.
struct seed_swap {
    bool swapped;
    uint32_t game_seed;
};
static inline seed_swap cosmetic_seed_begin(void) {
    seed_swap s = {multiplayer_race_mode != 0, 0};
    CHARGE(2);
    if (s.swapped) {
        s.game_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, mp_cosmetic_rng_seed);
        CHARGE(4);
    }
    return s;
}
static inline void cosmetic_seed_end(const seed_swap& s) {
    if (s.swapped) {
        mp_cosmetic_rng_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, s.game_seed);
        CHARGE(4);
    }
}

// A random number below n from the game's generator.
static inline uint32_t random_below(uint32_t sk_self, uint32_t n) {
    R[4] = n;
    CHARGE(3);
    CALL(800145f0);
    return R[2];
}
