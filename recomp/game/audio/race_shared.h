// What the race audio's files share: its records, the audio service calls with their
// arguments, the six stops of a car's sounds, and the race's sound sources.
#pragma once
#include "recomp/game/audio/audio_shared.h"
#include "recomp/game/records/race_audio.h"

// Audio service slot `offset` with up to four arguments.
static inline void audio_call(uint32_t sk_self, uint32_t offset, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                              uint32_t a3 = 0) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(4);
    audio_service(sk_self, offset);
}

// Audio service slot `offset` with a0 and a vector of four words by value (a1..a3 and the
// fifth argument, at sp + 16 of a frame of the callee's home slots).
static inline void audio_call_vector(uint32_t sk_self, uint32_t offset, uint32_t a0, uint32_t x, uint32_t y, uint32_t z,
                                     uint32_t w) {
    uint32_t sp = frame_open(24);
    SW(sp + 16, w);
    R[4] = a0;
    R[5] = x;
    R[6] = y;
    R[7] = z;
    CHARGE(6);
    audio_service(sk_self, offset);
    frame_close(sp, 24);
    CHARGE(1);
}

// The six stops of car c's sounds, in the race's order: engine, positional sound, looped
// sounds A and B, tone variant, second positional sound.
static inline void stop_car_sounds(uint32_t sk_self, uint32_t c) {
    audio_call(sk_self, audio_slot::ENGINE_STOP, c);
    audio_call(sk_self, audio_slot::POSITIONAL_STOP, c);
    audio_call(sk_self, audio_slot::LOOP_A_STOP, c);
    audio_call(sk_self, audio_slot::LOOP_B_STOP, c);
    audio_call(sk_self, audio_slot::VARIANT_STOP, c);
    audio_call(sk_self, audio_slot::SECOND_STOP, c);
}

static inline uint32_t race_car_entry(uint32_t c) { return RACE_CAR_AUDIO + RACE_CAR_AUDIO_SIZE * c; }
static inline uint32_t race_source(uint32_t i) { return GET(RACE_SOUND_SOURCE_LIST) + RACE_SOUND_SOURCE_SIZE * i; }
static inline uint32_t race_voice_entry(uint32_t i) { return RACE_VOICE_TABLE + RACE_VOICE_SIZE * i; }

// Each race sound source's emitter silenced (its voice keeps running).
static inline void silence_sources(uint32_t sk_self) {
    for (uint32_t i = 0; i < GET(RACE_SOUND_SOURCE_COUNT); i++) {
        audio_call(sk_self, audio_slot::EMITTER_SILENCE, GET(SOURCE_EMITTER, race_source(i)));
        BACKEDGE(4);
    }
}
