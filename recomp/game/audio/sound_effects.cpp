// How the game's modules make sound: the one-shot effect on the one-shot pool, the front-end
// effect on voice 1, the effect on the reserved voice 19, the song request, the setters of the
// car sound records that the race refreshes every frame, and the start and stop of a car's
// engine sound.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t FRONTEND_EFFECT_VOICE = 1;
constexpr uint32_t FRONTEND_SCALE = 0x7F000; // 127 x 4096: the front end's volume to 0..127
constexpr uint32_t RESERVED_VOICE = 19;
constexpr int32_t ONE_SHOT_SHARE_NUMERATOR = 3, ONE_SHOT_SHARE_DENOMINATOR = 8;
constexpr int32_t THROTTLE_FULL = 255;
constexpr uint32_t ENGINE_FINE = 64, ENGINE_PRIORITY = 1;
constexpr uint32_t SECOND_ENGINE_PROGRAM = 1, SECOND_ENGINE_NOTE = 57;

// The one-shot effects' volume from the volume argument (4096 = 1.0): 3/8 of
// floor(effect_volume x volume / 4096), truncated.
uint32_t one_shot_volume(uint32_t volume) {
    int32_t v = (int32_t)SRA(FX_MUL(GET(EFFECT_VOLUME) << 12, volume), 12);
    CHARGE(8);
    return (uint32_t)(ONE_SHOT_SHARE_NUMERATOR * v / ONE_SHOT_SHARE_DENOMINATOR);
}

// Keys the effect id on voice from bank 0 at the volume on both sides.
uint32_t effect_key_on(uint32_t sk_self, uint32_t voice, uint32_t id, uint32_t volume) {
    uint32_t e = effect_entry(id);
    CHARGE(4);
    return library_key_on(sk_self, voice, 0, GET(EFFECT_PROGRAM, e), GET(EFFECT_TONE, e), GET(EFFECT_NOTE, e), 0,
                          volume, volume);
}

// A level, limited to 4096 from above only.
uint32_t level_at_most_full(uint32_t level) { return (int32_t)level > (int32_t)FULL_LEVEL ? FULL_LEVEL : level; }

void store_level(field<int32_t> f) {
    PUT(f, car_sound_record(R[4]), level_at_most_full(R[5]));
    R[2] = 1;
    CHARGE(8);
}

// Four words after the car index: a1..a3 and the caller's fifth argument.
void store_vector(field_array<int32_t> f) {
    uint32_t r = car_sound_record(R[4]);
    PUT(f, r, 0, R[5]);
    PUT(f, r, 1, R[6]);
    PUT(f, r, 2, R[7]);
    PUT(f, r, 3, LW(R[29] + 16));
    R[2] = 1;
    CHARGE(10);
}

} // namespace

// Audio service slot +0: the effect a0 with the priority a1 (low byte) at the volume a2
// (4096 = 1.0) on a voice of the one-shot pool, whose priority it records; v0 = 1 (also when
// no voice could be had), 0 when the key-on is refused.
void F_800157f8(void) { ENTRY(800157f8);
    uint32_t id = R[4], priority = R[5] & 0xFF;
    uint32_t volume = one_shot_volume(R[6]);
    int32_t voice = allocate_voice(sk_self, 0, priority);
    CHARGE(3);
    if (voice < 0) RETURN(1, 2);
    uint32_t r = effect_key_on(sk_self, (uint32_t)voice, id, volume);
    CHARGE(3);
    if (refused16(r)) RETURN(0, 2);
    PUT(VOICE_PRIORITY, (uint32_t)voice, priority);
    RETURN(1, 3);
}

// System service slot +28: the front end's effect a0 at the volume a2 (4096 = 1.0, 127 at full)
// on voice 1, outside the voice book; v0 = 1 when keyed on, else 0.
void F_80015908(void) { ENTRY(80015908);
    MULT(R[6], FRONTEND_SCALE);
    uint32_t volume = (uint32_t)(int32_t)(int16_t)(uint16_t)((LO >> 24) | (HI << 8));
    CHARGE(6);
    uint32_t r = effect_key_on(sk_self, FRONTEND_EFFECT_VOICE, R[4], volume);
    RETURN(refused16(r) ? 0u : 1u, 4);
}

// Audio service slot +4: the effect a0 at the volume a2 on the reserved voice 19, keyed off
// first while it sounds; v0 = 1 when keyed on, else 0.
void F_80015990(void) { ENTRY(80015990);
    uint32_t id = R[4];
    uint32_t volume = one_shot_volume(R[6]);
    if (voice_busy(sk_self, RESERVED_VOICE)) library_key_off(sk_self, RESERVED_VOICE);
    uint32_t r = effect_key_on(sk_self, RESERVED_VOICE, id, volume);
    RETURN(refused16(r) ? 0u : 1u, 4);
}

// Audio service slot +8: song a0 (low byte) through the replacement music; v0 = its answer's
// low byte.
void F_80015a68(void) { ENTRY(80015a68);
    R[4] &= 0xFF;
    CHARGE(2);
    hle_SongPlay();
    R[2] &= 0xFF;
    CHARGE(2);
}

// Audio service slot +64: car a0's engine value a1; v0 = 1.
void F_80015a88(void) { ENTRY(80015a88);
    PUT(CAR_SOUND_ENGINE, car_sound_record(R[4]), R[5]);
    RETURN(1, 7);
}

// Audio service slot +68: car a0's throttle level (0..4096) from its input record's throttle
// (0..255); v0 = 1.
void F_80015ab8(void) { ENTRY(80015ab8);
    uint32_t c = R[4] & 0xFF;
    R[4] = c;
    CHARGE(3);
    CALL(8001da74);
    int32_t x = (int16_t)(uint16_t)R[2];
    PUT(CAR_SOUND_THROTTLE, car_sound_record(c), (uint32_t)(x * (int32_t)FULL_LEVEL / THROTTLE_FULL));
    RETURN(1, 10);
}

// Audio service slot +120: car a0's positional sound level a1 (at most 4096); v0 = 1.
void F_80015b44(void) { ENTRY(80015b44); store_level(CAR_SOUND_POSITIONAL_LEVEL); }

// Audio service slot +80: car a0's looped sound A level a1 (at most 4096); v0 = 1.
void F_80015b88(void) { ENTRY(80015b88); store_level(CAR_SOUND_LOOP_A_LEVEL); }

// Audio service slot +92: car a0's looped sound B level a1 (at most 4096); v0 = 1.
void F_80015bcc(void) { ENTRY(80015bcc); store_level(CAR_SOUND_LOOP_B_LEVEL); }

// Audio service slot +44: car a0's position, the four words a1, a2, a3 and the fifth
// argument; v0 = 1.
void F_80015c10(void) { ENTRY(80015c10); store_vector(CAR_SOUND_POSITION); }

// Audio service slot +48: car a0's velocity, as the position; v0 = 1.
void F_80015c68(void) { ENTRY(80015c68); store_vector(CAR_SOUND_VELOCITY); }

// Audio service slot +56: car a0's engine with effect a1: the main voice (voice c) silent on the
// car's engine bank at its sound set's note; a local player's car also the second voice
// (loop_pool_first + c), whose number then stands in the record. Both are tagged as engine
// voices. v0 = 1 when the record holds a voice, else 0.
void F_80015ebc(void) { ENTRY(80015ebc);
    uint32_t c = R[4] & 0xFF;
    uint32_t r = car_sound_record(c), e = effect_entry(R[5]);
    uint32_t set = ENGINE_SOUND_SET + SOUND_SET_SIZE * GET(CAR_SOUND_SET, r);
    uint32_t bank = GET(CAR_SOUND_BANK, r);
    const keyon_tag tag = {c, TAG_ENGINE, sk_self};
    CHARGE(10);
    uint32_t voice = looped_key_on(sk_self, c, bank, GET(EFFECT_PROGRAM, e), GET(EFFECT_TONE, e),
                                   GET(SOUND_SET_NOTE, set), ENGINE_FINE, 0, 0, ENGINE_PRIORITY, &tag);
    PUT(CAR_SOUND_ENGINE_VOICE, r, voice);
    PUT(CAR_SOUND_PITCH, r, GET(EFFECT_NOTE, e));
    CHARGE(4);
    if (local_player_car(c)) {
        voice = looped_key_on(sk_self, GET(LOOP_POOL_FIRST) + c, bank, SECOND_ENGINE_PROGRAM, 0, SECOND_ENGINE_NOTE,
                              ENGINE_FINE, 0, 0, ENGINE_PRIORITY, &tag);
        PUT(CAR_SOUND_ENGINE_VOICE, r, voice);
        CHARGE(2);
    }
    RETURN(GET(CAR_SOUND_ENGINE_VOICE, r) == NO_VOICE ? 0u : 1u, 5);
}

// Audio service slot +60: car a0's engine voices released while its main voice still sounds;
// v0 = 1.
void F_80016004(void) { ENTRY(80016004);
    uint32_t c = R[4] & 0xFF;
    CHARGE(2);
    if (voice_alive_number(sk_self, c)) {
        looped_key_off(sk_self, c);
        if (local_player_car(c)) looped_key_off(sk_self, GET(LOOP_POOL_FIRST) + c);
        CHARGE(3);
    }
    RETURN(1, 2);
}
