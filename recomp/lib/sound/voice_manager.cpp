// The voice manager: every change to a voice passes through these routines into the
// library's state (voice records, the register image with its pending bits, the voice
// masks): bank and program selection into the key-on context, a voice's set-up for its tone,
// its two volumes from the volume sources and pans, note to pitch, the pitch bend, key-off;
// and once per tick the flush, which sends everything pending to the sound processor, reads
// every voice's level back and returns voices that stayed silent to idle.
#include "recomp/lib/sound/records.h"
#include "runtime/guest/division.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t BANK_SLOTS = 16;
constexpr uint32_t BANK_READY = 1;
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t LEVEL_SOUNDING = 0x7FFF;
constexpr uint32_t RING_SLOTS = 16;
constexpr uint32_t RING_CHECKED = 15; // the silence test ANDs ring slots 0..14
constexpr uint32_t RELEASE_BITS = 0x1F, RELEASE_MAX = 31;
constexpr uint32_t NOISE_PITCH = 10;
constexpr uint32_t NOISE_CLOCK_BITS = 0x3F;

// Volume law: 0x3FFF full scale, 16129 = 127 x 127.
constexpr uint32_t VOLUME_SCALE = 0x3FFF;
constexpr uint32_t VOLUME_SQUARE = 16129;
constexpr uint32_t TRACK_FULL = 127;
constexpr uint32_t PAN_CENTRE = 64, PAN_STEPS = 63, PAN_FULL = 127;
constexpr uint32_t SQUARE_LAW = 16383;

// Note to pitch.
constexpr int32_t FINE_STEPS = 128, SEMITONES = 12;
constexpr uint32_t PITCH_MAX = 0x3FFF;

// Pitch bend: 64 is no bend; the up range is 63 steps, the down range 64.
constexpr int32_t BEND_CENTRE = 64, BEND_UP_STEPS = 63, BEND_DOWN_STEPS = 64;

// The flush's frame: the callees' home slots and the attribute block.
constexpr uint32_t FLUSH_FRAME = 80;
constexpr uint32_t FLUSH_BLOCK = 16;
constexpr uint32_t MASK_OP_CLEAR = 0, MASK_OP_WRITE = 8;
constexpr uint32_t UNIT_BYTES = 8;

constexpr uint32_t HOOK_A_ADDRESS = 0; // first halfword of each hook block

uint32_t tone_record(uint32_t block, uint32_t tone) {
    return GET(SOUND_SEL_TONES) + TONE_SIZE * (TONES_PER_BLOCK * block + tone);
}

// The voice's two volumes from the bank, key-on, program and tone volumes, the owning
// track's volumes, the tone, program and key-on pans, the mono switch and, for track
// voices, the square law.
void voice_volumes(uint32_t& left, uint32_t& right) {
    uint32_t v = GET(BANK_VOLUME, GET(SOUND_SEL_HEADER)) * GET(CTX_VOLUME) * VOLUME_SCALE;
    DIV(v, VOLUME_SQUARE);
    v = LO;
    DIVU(v * GET(CTX_PROGRAM_VOLUME) * GET(CTX_TONE_VOLUME), VOLUME_SQUARE);
    v = LO;
    uint32_t l = v, r = v;
    int32_t owner = (int32_t)GET(CTX_OWNER);
    CHARGE(16);
    if (owner != (int32_t)OWNER_VOICE_CALLS) {
        uint32_t track = GET(SOUND_SEQ_SLOTS, (uint32_t)owner & 0xFF) + SEQ_SLOT_SIZE * (((uint32_t)owner >> 8) & 0xFF);
        l = GET(SEQ_VOLUME_LEFT, track) * v / TRACK_FULL;
        r = GET(SEQ_VOLUME_RIGHT, track) * v / TRACK_FULL;
        CHARGE(14);
    }
    const uint32_t pans[3] = {GET(CTX_TONE_PAN), GET(CTX_PROGRAM_PAN), GET(CTX_PAN)};
    for (uint32_t p : pans) {
        if (p < PAN_CENTRE) r = r * p / PAN_STEPS;
        else l = l * (PAN_FULL - p) / PAN_STEPS;
        CHARGE(8);
    }
    if (GET(SOUND_MONO) == 1) {
        if ((int32_t)r > (int32_t)l) l = r;
        else r = l;
        CHARGE(6);
    }
    if (owner != (int32_t)OWNER_VOICE_CALLS) {
        l = l * l / SQUARE_LAW;
        r = r * r / SQUARE_LAW;
        CHARGE(8);
    }
    left = l;
    right = r;
    CHARGE(4);
}

// The keyed-on mask loses the voices that are keyed off.
void keyoff_wins(void) {
    PUT(SOUND_KEYON_VOICES_LOW, GET(SOUND_KEYON_VOICES_LOW) & ~GET(SOUND_KEYOFF_VOICES_LOW));
    PUT(SOUND_KEYON_VOICES_HIGH, GET(SOUND_KEYON_VOICES_HIGH) & ~GET(SOUND_KEYOFF_VOICES_HIGH));
    CHARGE(8);
}
void keyon_wins(void) {
    PUT(SOUND_KEYOFF_VOICES_LOW, GET(SOUND_KEYOFF_VOICES_LOW) & ~GET(SOUND_KEYON_VOICES_LOW));
    PUT(SOUND_KEYOFF_VOICES_HIGH, GET(SOUND_KEYOFF_VOICES_HIGH) & ~GET(SOUND_KEYON_VOICES_HIGH));
    CHARGE(8);
}

// The reverb send of voice v follows the tone's flag.
void reverb_send(uint32_t v) {
    if (GET(CTX_FLAGS) & TONE_FLAG_REVERB) mask_pair_set(SOUND_REVERB_VOICES_LOW, SOUND_REVERB_VOICES_HIGH, v);
    else mask_pair_clear(SOUND_REVERB_VOICES_LOW, SOUND_REVERB_VOICES_HIGH, v);
    CHARGE(8);
}

void mark_pending(uint32_t v, uint32_t bits) {
    PUT(SOUND_VOICE_PENDING, v, GET(SOUND_VOICE_PENDING, v) | bits);
    CHARGE(4);
}

} // namespace

// Selects bank a0 (0..15, open with its samples sent) and program a1 (below the limit) into
// the key-on context. v0 = 0, or -1 (nothing changed).
void F_800ac5e8(void) { ENTRY(800ac5e8);
    uint32_t bank = R[4] & 0xFFFF;
    int32_t program = (int16_t)R[5];
    CHARGE(4);
    if (bank >= BANK_SLOTS) RETURN(NONE, 2);
    CHARGE(3);
    if (GET(SOUND_BANK_STATE, bank) != BANK_READY) RETURN(NONE, 2);
    CHARGE(3);
    if (program >= (int32_t)GET(SOUND_PROGRAM_LIMIT)) RETURN(NONE, 2);
    PUT(SOUND_SEL_HEADER, GET(SOUND_BANK_HEADERS, bank));
    PUT(SOUND_SEL_PROGRAMS, GET(SOUND_BANK_PROGRAMS, bank));
    PUT(SOUND_SEL_TONES, GET(SOUND_BANK_TONES, bank));
    PUT(CTX_BANK, bank);
    PUT(CTX_PROGRAM, (uint32_t)program);
    PUT(CTX_TONE_BLOCK, GET(PROGRAM_TONE_BLOCK, GET(SOUND_SEL_PROGRAMS) + PROGRAM_SIZE * (uint32_t)program));
    RETURN(0, 18);
}

// Re-pitches voice a0 by the bend (word at sp+16; 64 none) when it still plays owner a1's
// bank a2 and program a3. v0 = 1 when applied, 0 when the voice plays something else.
void F_800ac6a8(void) { ENTRY(800ac6a8);
    uint32_t v = (uint32_t)(int32_t)(int16_t)R[4];
    int32_t d = (int16_t)(LW(R[29] + 16) - BEND_CENTRE);
    const auto rec = guest_view_at<28>(voice_record(v));
    CHARGE(8);
    if (GET(VOICE_OWNER, rec) != (uint32_t)(int32_t)(int16_t)R[5] || GET(VOICE_BANK, rec) != (uint32_t)(int32_t)(int16_t)R[6] ||
        GET(VOICE_PROGRAM, rec) != (uint32_t)(int32_t)(int16_t)R[7])
        RETURN(0, 10);
    uint32_t tone = tone_record(GET(CTX_TONE_BLOCK), GET(VOICE_TONE, rec));
    int32_t n = (int32_t)GET(VOICE_NOTE, rec), f = 0;
    CHARGE(14);
    if (d > 0) {
        int32_t x = (int32_t)GET(TONE_BEND_UP, tone) * d;
        n += x / BEND_UP_STEPS;
        f = (x % BEND_UP_STEPS) * 2;
        CHARGE(8);
    } else if (d < 0) {
        int32_t x = (int32_t)GET(TONE_BEND_DOWN, tone) * d;
        n += x / BEND_DOWN_STEPS - 1;
        f = (x % BEND_DOWN_STEPS) * 2 + 127;
        CHARGE(9);
    }
    PUT(CTX_TONE, GET(VOICE_TONE, rec));
    PUT(CTX_VOICE, v);
    R[4] = (uint32_t)n;
    R[5] = (uint32_t)f;
    CHARGE(6);
    CALL(800ae64c);
    PUT(SHADOW_PITCH, voice_shadow(v), R[2]);
    mark_pending(v, PENDING_PITCH);
    RETURN(1, 4);
}

// The flush, once per tick: the silence ring and the levels read back, silent voices back
// to idle, key-off over key-on, the voice hooks, every pending register change, key-off then
// key-on, the reverb and noise voices of the managed voices, the masks cleared.
void F_800ad55c(void) { ENTRY(800ad55c);
    uint32_t sp = frame_open(FLUSH_FRAME);
    uint32_t block = sp + FLUSH_BLOCK;
    uint32_t index = (GET(SOUND_SILENCE_INDEX) + 1) & (RING_SLOTS - 1);
    PUT(SOUND_SILENCE_INDEX, index);
    PUT(SOUND_SILENCE_RING, index, 0);
    CHARGE(8);
    for (uint32_t v = 0; (int32_t)v < (int8_t)GET(SOUND_VOICE_COUNT); v++) {
        uint32_t level = VOICE_LEVEL.at(voice_record(v));
        R[4] = v;
        R[5] = level;
        CHARGE(5);
        CALL(800b2f4c);
        CHARGE(3);
        if (LHU(level) == 0) {
            PUT(SOUND_SILENCE_RING, index, GET(SOUND_SILENCE_RING, index) | (1u << v));
            CHARGE(6);
        }
        BACKEDGE(4);
    }
    CHARGE(3);
    if (GET(SOUND_SILENCE_CHECK_OFF) == 0) {
        uint32_t silent = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < RING_CHECKED; i++) {
            silent &= GET(SOUND_SILENCE_RING, i);
            BACKEDGE(5);
        }
        for (uint32_t v = 0; (int32_t)v < (int8_t)GET(SOUND_VOICE_COUNT); v++) {
            uint32_t rec = voice_record(v);
            CHARGE(5);
            if ((silent >> v) & 1) {
                CHARGE(3);
                if (GET(VOICE_STATE, rec) == STATE_NOISE) {
                    R[4] = MASK_OP_CLEAR;
                    R[5] = 1u << v;
                    CHARGE(4);
                    CALL(800b2f6c);
                }
                PUT(VOICE_STATE, voice_record(v), STATE_IDLE);
                CHARGE(2);
            }
            BACKEDGE(3);
        }
    }
    keyoff_wins();
    for (uint32_t v = 0; v < VOICES; v++) {
        uint32_t rec = voice_record(v);
        CHARGE(4);
        if (GET(VOICE_HOOK_A, rec, HOOK_A_ADDRESS) != 0) {
            R[4] = v;
            CHARGE(3);
            CALL_AT(SOUND_VOICE_HOOK_A);
        }
        CHARGE(3);
        if (GET(VOICE_HOOK_B, voice_record(v), 0) != 0) {
            R[4] = v;
            CHARGE(3);
            CALL_AT(SOUND_VOICE_HOOK_B);
        }
        BACKEDGE(3);
    }
    for (uint32_t v = 0; v < VOICES; v++) {
        uint32_t shadow = voice_shadow(v), pending = GET(SOUND_VOICE_PENDING, v), mask = 0;
        PUT(VA_VOICES, block, 1u << v);
        CHARGE(8);
        if (pending & PENDING_VOLUME_LEFT) {
            mask = VA_BIT_VOLUME_LEFT | VA_BIT_VOLUME_RIGHT;
            PUT(VA_VOLUME_LEFT, block, GET(SHADOW_VOLUME_LEFT, shadow));
            PUT(VA_VOLUME_RIGHT, block, GET(SHADOW_VOLUME_RIGHT, shadow));
            CHARGE(6);
        }
        if (pending & PENDING_PITCH) {
            mask |= VA_BIT_PITCH;
            PUT(VA_PITCH, block, GET(SHADOW_PITCH, shadow));
            CHARGE(5);
        }
        if (pending & PENDING_START) {
            mask |= VA_BIT_START;
            PUT(VA_START, block, GET(SHADOW_START, shadow) * UNIT_BYTES);
            CHARGE(6);
        }
        if (pending & PENDING_ENVELOPE1) {
            mask |= VA_BIT_ENVELOPE1 | VA_BIT_ENVELOPE2;
            PUT(VA_ENVELOPE1, block, GET(SHADOW_ENVELOPE1, shadow));
            PUT(VA_ENVELOPE2, block, GET(SHADOW_ENVELOPE2, shadow));
            CHARGE(7);
        }
        PUT(VA_MASK, block, mask);
        CHARGE(8);
        if (mask != 0) {
            R[4] = block;
            CHARGE(3);
            CALL(800afec0);
        }
        PUT(SOUND_VOICE_PENDING, v, 0);
        BACKEDGE(4);
    }
    R[4] = 0;
    R[5] = mask_pair(SOUND_KEYOFF_VOICES_LOW, SOUND_KEYOFF_VOICES_HIGH);
    CHARGE(8);
    CALL(800b2f9c);
    R[4] = 1;
    R[5] = mask_pair(SOUND_KEYON_VOICES_LOW, SOUND_KEYON_VOICES_HIGH);
    CHARGE(8);
    CALL(800b2f9c);
    // Only the managed voices' reverb and noise bits follow the library; the others keep
    // what the registers hold.
    uint32_t managed = 0xFFFFFFu >> ((VOICES - (uint32_t)(int32_t)(int8_t)GET(SOUND_VOICE_COUNT)) & 31);
    CHARGE(6);
    CALL(800b315c);
    R[5] = (R[2] & ~managed) | (mask_pair(SOUND_REVERB_VOICES_LOW, SOUND_REVERB_VOICES_HIGH) & managed);
    R[4] = MASK_OP_WRITE;
    CHARGE(12);
    CALL(800b318c);
    CHARGE(2);
    CALL(800b31bc);
    R[5] = (R[2] & ~managed) | (mask_pair(SOUND_NOISE_VOICES_LOW, SOUND_NOISE_VOICES_HIGH) & managed);
    R[4] = MASK_OP_WRITE;
    CHARGE(12);
    CALL(800b2f6c);
    PUT(SOUND_KEYOFF_VOICES_LOW, 0);
    PUT(SOUND_KEYOFF_VOICES_HIGH, 0);
    PUT(SOUND_KEYON_VOICES_LOW, 0);
    PUT(SOUND_KEYON_VOICES_HIGH, 0);
    PUT(SOUND_NOISE_VOICES_LOW, 0);
    PUT(SOUND_NOISE_VOICES_HIGH, 0);
    frame_close(sp, FLUSH_FRAME);
    CHARGE(12);
}

// Sets the current voice up for the context's tone: sounding until the next flush reads its
// level, out of every silence slot, the sample's start address and the tone's envelope
// with the release adjustment.
void F_800adf0c(void) { ENTRY(800adf0c);
    uint32_t v = GET(CTX_VOICE);
    uint32_t rec = voice_record(v), shadow = voice_shadow(v);
    PUT(VOICE_LEVEL, rec, LEVEL_SOUNDING);
    CHARGE(6);
    for (uint32_t i = 0; i < RING_SLOTS; i++) {
        PUT(SOUND_SILENCE_RING, i, GET(SOUND_SILENCE_RING, i) & ~(1u << (v & 31)));
        BACKEDGE(5);
    }
    int32_t m = (int16_t)GET(CTX_SAMPLE);
    uint32_t program = GET(SOUND_SEL_PROGRAMS) + PROGRAM_SIZE * (uint32_t)((m - 1) / 2);
    PUT(SHADOW_START, shadow, GET(PROGRAM_SAMPLE_STARTS, program, (m & 1) ? 0u : 1u));
    mark_pending(v, PENDING_START);
    uint32_t tone = tone_record(GET(CTX_TONE_BLOCK), GET(CTX_TONE));
    uint32_t env2 = GET(TONE_ENVELOPE2, tone);
    uint32_t release = (env2 & RELEASE_BITS) + GET(SOUND_RELEASE_ADJUST);
    CHARGE(20);
    if ((int16_t)release > (int32_t)RELEASE_MAX) release = RELEASE_MAX;
    PUT(SHADOW_ENVELOPE1, shadow, GET(TONE_ENVELOPE1, tone));
    PUT(SHADOW_ENVELOPE2, shadow, (env2 & ~RELEASE_BITS) | release);
    mark_pending(v, PENDING_ENVELOPE1 | PENDING_ENVELOPE2);
    CHARGE(8);
}

// Finishes a key-on of voice a0 with the noise generator: volumes, the noise clock from the
// note's distance to the centre (at once), noise taken from every other voice.
void F_800ae0dc(void) { ENTRY(800ae0dc);
    uint32_t v = R[4] & 0xFF;
    uint32_t left, right;
    voice_volumes(left, right);
    R[4] = (GET(CTX_NOTE) - GET(CTX_CENTRE_NOTE)) & NOISE_CLOCK_BITS;
    CHARGE(6);
    CALL(800b36bc);
    uint32_t shadow = voice_shadow(v);
    PUT(SHADOW_VOLUME_RIGHT, shadow, right);
    PUT(SHADOW_VOLUME_LEFT, shadow, left);
    mark_pending(v, PENDING_VOLUME_LEFT | PENDING_VOLUME_RIGHT);
    PUT(VOICE_PITCH, voice_record(v), NOISE_PITCH);
    CHARGE(8);
    for (uint32_t i = 0; (int32_t)i < (int8_t)GET(SOUND_VOICE_COUNT); i++) {
        CHARGE(4);
        if ((GET(SOUND_RESERVED_VOICES) >> i) & 1) {
            BACKEDGE(2);
            continue;
        }
        uint32_t rec = voice_record(i);
        PUT(VOICE_STATE, rec, GET(VOICE_STATE, rec) & 1);
        BACKEDGE(6);
    }
    PUT(VOICE_STATE, voice_record(v), STATE_NOISE);
    mask_pair_set(SOUND_KEYON_VOICES_LOW, SOUND_KEYON_VOICES_HIGH, v);
    keyon_wins();
    reverb_send(v);
    PUT(SOUND_NOISE_VOICES_LOW, v < 16 ? 1u << v : 0u);
    PUT(SOUND_NOISE_VOICES_HIGH, v >= 16 ? 1u << ((v - 16) & 31) : 0u);
    CHARGE(12);
}

// v0 = the pitch of note a0, fine a1 for the context's tone (its centre note and fine).
void F_800ae64c(void) { ENTRY(800ae64c);
    uint32_t tone = tone_record(GET(CTX_TONE_BLOCK), GET(CTX_TONE));
    R[4] = (uint32_t)(int32_t)(int16_t)R[4];
    R[5] = (uint32_t)(int32_t)(int16_t)R[5];
    R[6] = GET(TONE_CENTRE_NOTE, tone);
    R[7] = GET(TONE_CENTRE_FINE, tone);
    CHARGE(14);
    CALL(800ae6b4);
    RETURN(R[2] & 0xFFFF, 4);
}

// Note to pitch: note a0 and fine a1 (1/128 semitone) against the centre note a2 and fine a3
// (low bytes), through the executable's semitone and fine tables; two octaves above the
// centre or more gives 0x3FFF.
void F_800ae6b4(void) { ENTRY(800ae6b4);
    int32_t c = (int16_t)(R[5] + (R[7] & 0xFF));
    int32_t q = c / FINE_STEPS, h = c - FINE_STEPS * q;
    int32_t s = (int16_t)(R[4] - (R[6] & 0xFF) + (uint32_t)q);
    CHARGE(12);
    if (h < 0) {
        h += FINE_STEPS;
        s = (int16_t)(s - 1);
        CHARGE(3);
    }
    int32_t o = s / SEMITONES, k = (int16_t)(s - SEMITONES * o), r = o - 2;
    CHARGE(8);
    if (k < 0) {
        k += SEMITONES;
        r = o - 3;
        CHARGE(3);
    }
    uint32_t x = GET(SOUND_SEMITONE_PITCH, (uint32_t)k) * GET(SOUND_FINE_PITCH, (uint32_t)h);
    CHARGE(6);
    if ((int16_t)r >= 0) RETURN(PITCH_MAX, 3);
    uint32_t down = (uint32_t)-r;
    RETURN(((SRA(x, 16) + (1u << ((down - 1) & 31))) >> (down & 31)) & 0xFFFF, 10);
}

// Finishes a key-on of the current voice with a sample at pitch a1: volumes and pitch
// pending, the reverb send, the voice queued for key-on.
void F_800ae7e0(void) { ENTRY(800ae7e0);
    uint32_t pitch = R[5] & 0xFFFF;
    uint32_t v = GET(CTX_VOICE);
    uint32_t left, right;
    voice_volumes(left, right);
    uint32_t shadow = voice_shadow(v);
    PUT(SHADOW_PITCH, shadow, pitch);
    PUT(SHADOW_VOLUME_LEFT, shadow, left);
    PUT(SHADOW_VOLUME_RIGHT, shadow, right);
    mark_pending(v, PENDING_VOLUME_LEFT | PENDING_VOLUME_RIGHT | PENDING_PITCH);
    PUT(VOICE_PITCH, voice_record(v), pitch);
    reverb_send(v);
    mask_pair_clear(SOUND_NOISE_VOICES_LOW, SOUND_NOISE_VOICES_HIGH, v);
    mask_pair_set(SOUND_KEYON_VOICES_LOW, SOUND_KEYON_VOICES_HIGH, v);
    keyon_wins();
    CHARGE(16);
}

// Keys the current voice off: idle, no pitch or sample, queued for key-off (which takes it
// out of the key-ons).
void F_800aecb0(void) { ENTRY(800aecb0);
    uint32_t v = GET(CTX_VOICE);
    uint32_t rec = voice_record(v);
    PUT(VOICE_STATE, rec, STATE_IDLE);
    PUT(VOICE_PITCH, rec, 0);
    PUT(VOICE_SAMPLE, rec, 0);
    mask_pair_set(SOUND_KEYOFF_VOICES_LOW, SOUND_KEYOFF_VOICES_HIGH, v);
    keyoff_wins();
    CHARGE(12);
}
