// The per-frame pass over every car's running sounds and the sound emitters: the flat variant
// of split-screen races (one loudness for both channels from the effect volume) and the 3D
// variant of one-view races (loudness and balance from the distance and direction to the
// listener, the engine re-pitched by the Doppler pitch); and the stop of a car's tone-variant
// sound.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t FRAME_SIZE = 32, FRAME_ZERO_VECTOR = 16; // the emitters' velocity, four zero words
constexpr uint32_t LOOP_A_FLAG_CARS = 2;                    // the effect flags of looped sound A count for cars 0 and 1

// The six voices of a car as the frame updates test them, in their order: alive (by the field)
// for the engine and the two looped sounds, busy (by the number) for the tone variant and the
// two positional sounds.
struct car_voices {
    bool engine, loop_a, loop_b, variant, positional, second;
    bool any() const { return engine || loop_a || loop_b || variant || positional || second; }
};
car_voices test_voices(uint32_t sk_self, uint32_t r) {
    car_voices v;
    v.engine = voice_alive(sk_self, CAR_SOUND_ENGINE_VOICE.at(r));
    v.loop_a = voice_alive(sk_self, CAR_SOUND_LOOP_A_VOICE.at(r));
    v.loop_b = voice_alive(sk_self, CAR_SOUND_LOOP_B_VOICE.at(r));
    v.variant = voice_busy(sk_self, GET(CAR_SOUND_VARIANT_VOICE, r));
    v.positional = voice_busy(sk_self, GET(CAR_SOUND_POSITIONAL_VOICE, r));
    v.second = voice_busy(sk_self, GET(CAR_SOUND_SECOND_VOICE, r));
    return v;
}

// x * level >> 12 in 32 bits, with sign.
int32_t scaled(int32_t x, uint32_t level) { return (int32_t)SRA((uint32_t)x * level, 12); }

// A 16-bit signed volume as the library takes it.
uint32_t volume16(int32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }

void set_volumes(uint32_t sk_self, uint32_t voice, int32_t left, int32_t right) {
    set_voice_volume(sk_self, voice, volume16(left), volume16(right));
}

// The engine voice update with its three arguments as sign-extended bytes.
void engine_update(uint32_t sk_self, uint32_t c, int32_t left, int32_t right) {
    R[4] = (uint32_t)(int8_t)(uint8_t)c;
    R[5] = (uint32_t)(int8_t)(uint8_t)left;
    R[6] = (uint32_t)(int8_t)(uint8_t)right;
    CHARGE(5);
    CALL(8001a36c);
}

// The voice of looped sound B's volume: the car's fixed voice, in an online race player car 0's.
uint32_t loop_b_voice(uint32_t c) { return GET(LOOP_B_VOICES, multiplayer_race_mode != 0 ? 0 : c); }

// The refresh of the 12 emitters at the end of a frame update. The flat rule skips held
// entries and refreshes a plain entry whose voice is busy at its level; the 3D rule refreshes a
// held entry whose voice is alive at three fifths of its attenuation bytes, and a plain one as
// the flat rule does. Both re-pitch the voice by the Doppler pitch of an emitter at rest.
void refresh_emitters(uint32_t sk_self, uint32_t zero_vector, bool three_d) {
    for (uint32_t i = 0; i < EMITTER_COUNT; i++) {
        const auto e = guest_view_at<36>(emitter_entry(i));
        bool held = GET(EMITTER_HELD, e) != 0;
        CHARGE(4);
        if (held && !three_d) {
            BACKEDGE(2);
            continue;
        }
        bool refreshed = held ? voice_alive(sk_self, EMITTER_VOICE.at(e)) : voice_busy(sk_self, GET(EMITTER_VOICE, e));
        if (!refreshed) {
            BACKEDGE(2);
            continue;
        }
        uint32_t v = GET(EMITTER_VOLUME, e);
        uint32_t packed = attenuation(sk_self, EMITTER_POSITION.at(e, 0));
        int32_t h = (int32_t)((packed >> 8) & 0xFF), l = (int32_t)(packed & 0xFF);
        uint32_t bend = doppler(sk_self, LW(zero_vector), LW(zero_vector + 4), LW(zero_vector + 8), LW(zero_vector + 12),
                                GET(EMITTER_NOTE, e));
        uint32_t voice = GET(EMITTER_VOICE, e);
        CHARGE(8);
        if (held) set_volumes(sk_self, voice, scaled(3 * h / 5, v), scaled(3 * l / 5, v));
        else set_volumes(sk_self, voice, scaled(h, v), scaled(l, v));
        repitch_voice(sk_self, GET(EMITTER_VOICE, e), GET(EMITTER_BANK, e), GET(EMITTER_PROGRAM, e),
                      volume16((int32_t)(bend + GET(EMITTER_NOTE, e))));
        BACKEDGE(3);
    }
}

// The frame's local vector, cleared through the C library's fill.
uint32_t open_frame(uint32_t sk_self) {
    uint32_t sp = frame_open(FRAME_SIZE);
    R[4] = sp + FRAME_ZERO_VECTOR;
    R[5] = 0;
    R[6] = 16;
    CHARGE(5);
    CALL(800a435c);
    return sp;
}

} // namespace

// Audio service slot +108: stops car a0's tone-variant sound while it is busy; v0 = 1.
void F_80016c0c(void) { ENTRY(80016c0c); stop_one_shot_sound(sk_self, R[4], CAR_SOUND_VARIANT_VOICE); }

// Audio service slot +160, the flat frame update of split-screen races: every car's sounds at
// one loudness for both channels, a third of the effect volume scaled by each sound's level,
// then the emitters; v0 = 1.
void F_80017268(void) { ENTRY(80017268);
    uint32_t sp = open_frame(sk_self);
    const int32_t base = (int32_t)(int16_t)(uint16_t)LHU(EFFECT_VOLUME) / 3;
    CHARGE(5);
    for (uint32_t c = 0; c < GET(LOOP_POOL_FIRST); c++) {
        const auto r = guest_view_at<84>(car_sound_record(c));
        car_voices on = test_voices(sk_self, r);
        CHARGE(3);
        if (on.engine) engine_update(sk_self, c, base, base);
        if (on.positional) {
            int32_t v = scaled(base, GET(CAR_SOUND_POSITIONAL_LEVEL, r));
            set_volumes(sk_self, GET(CAR_SOUND_POSITIONAL_VOICE, r), v, v);
        }
        if (on.loop_a) {
            int32_t v = scaled(base, GET(CAR_SOUND_LOOP_A_LEVEL, r));
            CHARGE(4);
            if (c < LOOP_A_FLAG_CARS) {
                if (GET(LOOP_A_EFFECT16, c) != 0) v = v / 5;
                v = GET(LOOP_A_EFFECT23, c) != 0 ? 3 * v / 5 : v / 3;
            } else {
                v = v / 3;
            }
            set_volumes(sk_self, GET(CAR_SOUND_LOOP_A_VOICE, r), v, v);
        }
        if (on.loop_b && local_player_car(c)) {
            int32_t v = scaled(base, GET(CAR_SOUND_LOOP_B_LEVEL, r));
            set_volumes(sk_self, loop_b_voice(c), v, v);
        }
        if (on.variant) set_volumes(sk_self, GET(CAR_SOUND_VARIANT_VOICE, r), base, base);
        if (on.second) {
            int32_t v = scaled(base, GET(CAR_SOUND_SECOND_LEVEL, r)) / 2;
            set_volumes(sk_self, GET(CAR_SOUND_SECOND_VOICE, r), v, v);
        }
        BACKEDGE(4);
    }
    refresh_emitters(sk_self, sp + FRAME_ZERO_VECTOR, false);
    frame_close(sp, FRAME_SIZE);
    RETURN(1, 2);
}

// Audio service slot +28, the 3D frame update of one-view races: every car with a running sound
// takes its two volumes from its distance and direction to the listener, its engine voice the
// Doppler pitch on its sound set's note; then the emitters; v0 = 1.
void F_80017928(void) { ENTRY(80017928);
    uint32_t sp = open_frame(sk_self);
    CHARGE(2);
    for (uint32_t c = 0; c < GET(LOOP_POOL_FIRST); c++) {
        const auto r = guest_view_at<88>(car_sound_record(c));
        car_voices on = test_voices(sk_self, r);
        CHARGE(3);
        if (!on.any()) {
            BACKEDGE(2);
            continue;
        }
        uint32_t packed = attenuation(sk_self, r);
        uint32_t bend = doppler(sk_self, GET(CAR_SOUND_VELOCITY, r, 0), GET(CAR_SOUND_VELOCITY, r, 1),
                                GET(CAR_SOUND_VELOCITY, r, 2), GET(CAR_SOUND_VELOCITY, r, 3), GET(CAR_SOUND_PITCH, r));
        bend = volume16((int32_t)bend);
        const int32_t a = (int32_t)(2 * ((packed >> 8) & 0xFF)) / 5, b = (int32_t)(2 * (packed & 0xFF)) / 5;
        CHARGE(10);
        if (on.engine) {
            engine_update(sk_self, c, a, b);
            uint32_t set = ENGINE_SOUND_SET + SOUND_SET_SIZE * GET(CAR_SOUND_SET, r);
            // The engine voice's number is the second voice for a human car: it is re-pitched with
            // the main voice's program, as the game does.
            repitch_voice(sk_self, GET(CAR_SOUND_ENGINE_VOICE, r), GET(CAR_SOUND_BANK, r),
                          GET(EFFECT_PROGRAM, SOUND_EFFECT_TABLE), volume16((int32_t)(bend + GET(SOUND_SET_NOTE, set))));
        }
        if (on.positional) {
            uint32_t level = GET(CAR_SOUND_POSITIONAL_LEVEL, r);
            set_volumes(sk_self, GET(CAR_SOUND_POSITIONAL_VOICE, r), scaled(a, level), scaled(b, level));
        }
        if (on.loop_a) {
            uint32_t level = GET(CAR_SOUND_LOOP_A_LEVEL, r);
            int32_t left = scaled(a, level), right = scaled(b, level);
            CHARGE(4);
            if (c < LOOP_A_FLAG_CARS) {
                if (GET(LOOP_A_EFFECT16, c) != 0) {
                    left = left / 5;
                    right = right / 5;
                }
                if (GET(LOOP_A_EFFECT23, c) != 0) {
                    left = 3 * left / 5;
                    right = 3 * right / 5;
                }
            }
            set_volumes(sk_self, GET(CAR_SOUND_LOOP_A_VOICE, r), left, right);
        }
        if (on.loop_b && local_player_car(c)) {
            uint32_t level = GET(CAR_SOUND_LOOP_B_LEVEL, r);
            set_volumes(sk_self, loop_b_voice(c), scaled(a, level), scaled(b, level));
        }
        if (on.variant) set_volumes(sk_self, GET(CAR_SOUND_VARIANT_VOICE, r), a / 3, b / 3);
        if (on.second) {
            uint32_t level = GET(CAR_SOUND_SECOND_LEVEL, r);
            set_volumes(sk_self, GET(CAR_SOUND_SECOND_VOICE, r), scaled(a, level) / 2, scaled(b, level) / 2);
        }
        BACKEDGE(4);
    }
    refresh_emitters(sk_self, sp + FRAME_ZERO_VECTOR, true);
    frame_close(sp, FRAME_SIZE);
    RETURN(1, 2);
}
