// The voice calls of the game's audio module: key a voice on with a bank, program, tone,
// note and two volumes, key it off, set its volumes, bend its pitch, switch reverb sends,
// ask a voice's state, switch mono and stereo, and reset the voices. The calls prepare their
// work in the library's state; the next tick's flush sends it to the sound processor. Key-on
// and key-off hold `sound_busy` for their whole run, so a tick that falls inside them skips.
#include "recomp/lib/sound/records.h"
#include "recomp/lib/sound/steps.h"
#include "runtime/guest/division.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t LAST_VOICE = 23;
constexpr uint32_t PAN_CENTRE = 64, PAN_FULL = 127, PAN_HALF = 64;
constexpr uint32_t VOLUME_STEP = 129; // 0..127 to 0..0x3FFF

// The key-on's arguments on the caller's stack.
constexpr uint32_t ARG_NOTE = 16, ARG_FINE = 20, ARG_VOLUME_LEFT = 24, ARG_VOLUME_RIGHT = 28;

// The bend's frame: the home slots and the bend as the fifth argument.
constexpr uint32_t BEND_FRAME = 24;
constexpr uint32_t BEND_ARG = 16;

// The voice reset's frame: the home slots and the default attribute block.
constexpr uint32_t RESET_FRAME = 80;
constexpr uint32_t RESET_BLOCK = 16;
constexpr uint32_t RESET_MARK = 24;
constexpr uint32_t OWNER_RESET = 255;
constexpr uint32_t TONE_NONE = 255;

// State results.
constexpr uint32_t STATE_SOUNDING = 1, STATE_KEYED_SILENT = 3, STATE_RELEASED = 2, STATE_QUIET = 0;

uint32_t busy_end(uint32_t result) {
    PUT(SOUND_BUSY, 0);
    CHARGE(2);
    return result;
}

} // namespace

// Mono: key-ons give both sides the louder volume. v0 = 1.
void F_800a6108(void) { ENTRY(800a6108);
    PUT(SOUND_MONO, 1);
    RETURN(1, 4);
}

// Stereo. v0 unchanged.
void F_800a6118(void) { ENTRY(800a6118);
    PUT(SOUND_MONO, 0);
    CHARGE(3);
}

// Pitch bend of voice a0 playing bank a1, program a2 (sp+16: the bend, 64 none): v0 = 0 when
// re-pitched, -1 when the voice plays something else. The selection's result is not looked
// at, so a refused one leaves the previous selection's tones in use.
void F_800a63d8(void) { ENTRY(800a63d8);
    uint32_t voice = (uint32_t)(int32_t)(int16_t)R[4];
    uint32_t bank = (uint32_t)(int32_t)(int16_t)R[5], program = (uint32_t)(int32_t)(int16_t)R[6];
    uint32_t bend = (uint32_t)(int32_t)(int16_t)LHU(R[29] + BEND_ARG);
    R[4] = bank;
    R[5] = program;
    CHARGE(10);
    CALL(800ac5e8);
    PUT(CTX_OWNER, OWNER_VOICE_CALLS);
    uint32_t sp = frame_open(BEND_FRAME);
    SW(sp + BEND_ARG, bend);
    R[4] = voice;
    R[5] = OWNER_VOICE_CALLS;
    R[6] = bank;
    R[7] = program;
    CHARGE(10);
    CALL(800ac6a8);
    uint32_t r = R[2];
    frame_close(sp, BEND_FRAME);
    RETURN((r & 0xFFFF) != 0 ? 0u : NONE, 5);
}

// State of the lowest voice of mask a0, from the sound processor's level and the driver's
// keyed-on mask: 1 keyed and sounding, 3 keyed and silent, 2 released and sounding, 0
// quiet; -1 when the mask names no voice 0..23.
void F_800a65b8(void) { ENTRY(800a65b8);
    uint32_t m = R[4];
    uint32_t v = 0;
    CHARGE(2);
    while (v <= LAST_VOICE && ((m >> v) & 1) == 0) {
        v++;
        BACKEDGE(4);
    }
    if (v > LAST_VOICE) RETURN(NONE, 2);
    uint32_t level = LHU(voice_register(v, REG_VOICE_LEVEL));
    uint32_t keyed = (GET(SOUND_KEYED_ON) >> v) & 1;
    CHARGE(10);
    if (keyed) RETURN(level != 0 ? STATE_SOUNDING : STATE_KEYED_SILENT, 3);
    RETURN(level != 0 ? STATE_RELEASED : STATE_QUIET, 3);
}

// State of voice a0 from its record (as the last flush left it): 1 keyed and silent, 0 keyed
// and sounding, 2 idle and sounding, 3 idle and silent; -1 for a voice above 23.
void F_800a6668(void) { ENTRY(800a6668);
    uint32_t v = R[4];
    CHARGE(3);
    if (v > LAST_VOICE) RETURN(NONE, 2);
    uint32_t rec = voice_record(v);
    uint32_t state = GET(VOICE_STATE, rec), level = GET(VOICE_LEVEL, rec);
    CHARGE(8);
    if (state == STATE_KEYED) RETURN(level == 0 ? 1u : 0u, 3);
    RETURN(level != 0 ? 2u : 3u, 3);
}

// Key-on of voice a0 with bank a1, program a2, tone a3, and from the caller's stack the note,
// the fine tune and the two volumes: v0 = the voice, or -1 (busy, a voice above 23, a bank or
// program the selection refuses, an empty tone). It sounds from the next flush.
void F_800a67c4(void) { ENTRY(800a67c4);
    car_audio_before_sdk();
    CHARGE(3);
    if (GET(SOUND_BUSY) == 1) RETURN(NONE, 2);
    PUT(SOUND_BUSY, 1);
    uint32_t voice = R[4], bank = R[5], program = R[6], tone = R[7];
    uint32_t args = R[29];
    uint32_t note = LHU(args + ARG_NOTE), fine = LHU(args + ARG_FINE);
    int32_t vl = (int16_t)LW(args + ARG_VOLUME_LEFT), vr = (int16_t)LW(args + ARG_VOLUME_RIGHT);
    CHARGE(14);
    if ((voice & 0xFFFF) > LAST_VOICE) RETURN(busy_end(NONE), 2);
    R[4] = (uint32_t)(int32_t)(int16_t)bank;
    R[5] = (uint32_t)(int32_t)(int16_t)program;
    CHARGE(4);
    CALL(800ac5e8);
    CHARGE(2);
    if (R[2] != 0) RETURN(busy_end(NONE), 2);
    PUT(CTX_OWNER, OWNER_VOICE_CALLS);
    PUT(CTX_NOTE, note);
    PUT(CTX_FINE, fine);
    PUT(CTX_TONE, tone);
    // The key-on volume is the louder side, the pan where the quieter one puts it.
    uint32_t volume, pan;
    if (vl == vr) {
        volume = (uint32_t)vl;
        pan = PAN_CENTRE;
    } else if (vr < vl) {
        volume = (uint32_t)vl;
        pan = guest_div((uint32_t)(vr * (int32_t)PAN_HALF), (uint32_t)vl, sk_self);
    } else {
        volume = (uint32_t)vr;
        pan = PAN_FULL - guest_div((uint32_t)(vl * (int32_t)PAN_HALF), (uint32_t)vr, sk_self);
    }
    PUT(CTX_VOLUME, volume);
    PUT(CTX_PAN, pan);
    uint32_t prog = GET(SOUND_SEL_PROGRAMS) + PROGRAM_SIZE * (uint32_t)(int32_t)(int16_t)program;
    PUT(CTX_PROGRAM_VOLUME, GET(PROGRAM_VOLUME, prog));
    PUT(CTX_PROGRAM_PAN, GET(PROGRAM_PAN, prog));
    PUT(CTX_TONE_COUNT, GET(PROGRAM_TONES, prog));
    const auto t = guest_view_at<24>(GET(SOUND_SEL_TONES) + TONE_SIZE * (TONES_PER_BLOCK * GET(CTX_TONE_BLOCK) + GET(CTX_TONE)));
    PUT(CTX_TONE_BYTE0, GET(TONE_BYTE0, t));
    PUT(CTX_SAMPLE, GET(TONE_SAMPLE, t));
    PUT(CTX_TONE_VOLUME, GET(TONE_VOLUME, t));
    PUT(CTX_TONE_PAN, GET(TONE_PAN, t));
    PUT(CTX_CENTRE_NOTE, GET(TONE_CENTRE_NOTE, t));
    PUT(CTX_CENTRE_FINE, GET(TONE_CENTRE_FINE, t));
    PUT(CTX_FLAGS, GET(TONE_FLAGS, t));
    uint32_t sample = GET(CTX_SAMPLE);
    CHARGE(60);
    if (sample == SAMPLE_NONE) RETURN(busy_end(NONE), 2);
    uint32_t v = voice & 0xFFFF;
    PUT(CTX_VOICE, v);
    uint32_t rec = voice_record(v);
    PUT(VOICE_OWNER, rec, OWNER_VOICE_CALLS);
    PUT(VOICE_BANK, rec, bank);
    PUT(VOICE_PROGRAM, rec, program);
    PUT(VOICE_TONE_BLOCK, rec, GET(CTX_TONE_BLOCK));
    PUT(VOICE_SAMPLE, rec, sample);
    PUT(VOICE_NOTE, rec, note);
    PUT(VOICE_STATE, rec, STATE_KEYED);
    PUT(VOICE_RESET_MARK, rec, 0);
    PUT(VOICE_TONE, rec, GET(CTX_TONE));
    PUT(VOICE_KEYON_VOLUME, rec, GET(CTX_VOLUME));
    CHARGE(24);
    CALL(800adf0c);
    CHARGE(3);
    if (sample == SAMPLE_NOISE) {
        R[4] = v;
        CHARGE(2);
        CALL(800ae0dc);
    } else {
        R[4] = (uint32_t)(int32_t)(int16_t)note;
        R[5] = (uint32_t)(int32_t)(int16_t)fine;
        CHARGE(3);
        CALL(800ae64c);
        R[5] = R[2] & 0xFFFF;
        R[4] = 1;
        CHARGE(3);
        CALL(800ae7e0);
    }
    RETURN(busy_end((uint32_t)(int32_t)(int16_t)voice), 3);
}

// Key-off of voice a0: v0 = 0, or -1 (busy or a voice above 23). It goes into its release
// at the next flush.
void F_800a6b20(void) { ENTRY(800a6b20);
    CHARGE(3);
    if (GET(SOUND_BUSY) == 1) RETURN(NONE, 2);
    PUT(SOUND_BUSY, 1);
    uint32_t v = R[4] & 0xFFFF;
    CHARGE(5);
    if (v > LAST_VOICE) RETURN(busy_end(NONE), 2);
    PUT(CTX_VOICE, v);
    CHARGE(3);
    CALL(800aecb0);
    RETURN(busy_end(0), 3);
}

// Reverb send: every voice named in a0 takes its bit of a1. v0 = 0.
void F_800a6b94(void) { ENTRY(800a6b94);
    uint32_t which = R[4], values = R[5];
    CHARGE(3);
    for (uint32_t v = 0; v <= LAST_VOICE; v++) {
        CHARGE(3);
        if ((which >> v) & 1) {
            if ((values >> v) & 1) mask_pair_set(SOUND_REVERB_VOICES_LOW, SOUND_REVERB_VOICES_HIGH, v);
            else mask_pair_clear(SOUND_REVERB_VOICES_LOW, SOUND_REVERB_VOICES_HIGH, v);
            CHARGE(8);
        }
        BACKEDGE(2);
    }
    RETURN(0, 3);
}

// Volumes a1 (left) and a2 (right), 0..127, of voice a0, pending for the next flush. v0 = 0,
// or -1 for a voice above 23.
void F_800a6c64(void) { ENTRY(800a6c64);
    uint32_t v = R[4] & 0xFFFF;
    CHARGE(3);
    if (v > LAST_VOICE) RETURN(NONE, 2);
    uint32_t shadow = voice_shadow(v);
    PUT(SHADOW_VOLUME_RIGHT, shadow, (uint32_t)((int16_t)R[6] * (int32_t)VOLUME_STEP));
    PUT(SHADOW_VOLUME_LEFT, shadow, (uint32_t)((int16_t)R[5] * (int32_t)VOLUME_STEP));
    PUT(SOUND_VOICE_PENDING, v, GET(SOUND_VOICE_PENDING, v) | PENDING_VOLUME_LEFT | PENDING_VOLUME_RIGHT);
    RETURN(0, 16);
}

// Voice reset: every managed voice not reserved gets its reset record and the default
// attributes at once, and is queued for key-off.
void F_800a7674(void) { ENTRY(800a7674);
    uint32_t sp = frame_open(RESET_FRAME);
    uint32_t block = sp + RESET_BLOCK;
    default_voice_attributes(block);
    CHARGE(2);
    for (uint32_t v = 0; (int32_t)v < (int8_t)GET(SOUND_VOICE_COUNT); v++) {
        CHARGE(5);
        if ((GET(SOUND_RESERVED_VOICES) >> v) & 1) {
            BACKEDGE(2);
            continue;
        }
        uint32_t rec = voice_record(v);
        PUT(VOICE_RESET_MARK, rec, RESET_MARK);
        PUT(VOICE_LEVEL, rec, 0);
        PUT(VOICE_OWNER, rec, OWNER_RESET);
        PUT(VOICE_TONE_BLOCK, rec, 0);
        PUT(VOICE_PROGRAM, rec, 0);
        PUT(VOICE_TONE, rec, TONE_NONE);
        PUT(VOICE_KEYON_VOLUME, rec, 0);
        PUT(VA_VOICES, block, 1u << v);
        R[4] = block;
        CHARGE(20);
        CALL(800afec0);
        PUT(CTX_VOICE, v);
        R[4] = 1;
        CHARGE(4);
        CALL(800aecb0);
        BACKEDGE(3);
    }
    frame_close(sp, RESET_FRAME);
    CHARGE(3);
}
