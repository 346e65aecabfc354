// The sound library's state and its set-up: the library init (interrupt manager, driver,
// the reverb work area of type 7, the voice layer), the shutdown, the sequence-slot tables,
// the voice-layer init and the voice-manager set-up that gives every managed voice its
// default record and attributes, keys it off and flushes once.
#include "recomp/lib/sound/records.h"
#include "recomp/lib/sound/steps.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t CONTROL_TABLE_WORDS = 16;
constexpr uint32_t CLEARED_BLOCKS = 32, CLEARED_BLOCK_BYTES = 64;
constexpr uint32_t TICK_RATE_START = 60;
constexpr uint32_t INIT_REVERB_TYPE = 7;
constexpr uint32_t LIBRARY_VOICES = 24;

constexpr uint32_t SEQUENCE_SETS = 32; // the slot table's words and the open mask's bits
constexpr uint32_t VOLUME_FULL = 127;

// The voice-manager set-up's stated frame: the callees' home slots, the default attribute
// block, s0 to s5 and ra.
constexpr uint32_t SETUP_FRAME = 112;
constexpr uint32_t SETUP_BLOCK = 16;
constexpr uint32_t SETUP_SAVED_S0 = 80;
constexpr uint32_t SETUP_SAVED_RA = 104;
constexpr uint32_t SETUP_SAVED = 6;
constexpr uint32_t ALLOC_ENTRIES = 32;
constexpr uint32_t DEPTH_START = 0x3FFF;
constexpr uint32_t PROGRAM_LIMIT_START = 128;
constexpr uint32_t SHADOW_HALFWORDS = 192;

constexpr uint32_t PAN_CENTRE = 64;
constexpr uint32_t TONE_NONE = 255;
constexpr uint32_t OWNER_NONE = 0xFFFF;
constexpr uint32_t RESET_MARK = 24;

} // namespace

// Library init: the interrupt manager, the driver, the reverb work area of type 7 and the
// voice layer. v0 = the voice layer's (60).
void F_800a6ce8(void) { ENTRY(800a6ce8);
    CHARGE(3);
    CALL(8009fd28);
    CHARGE(2);
    CALL(800aed70);
    R[4] = INIT_REVERB_TYPE;
    CHARGE(3);
    CALL(800aed90);
    CHARGE(2);
    CALL(800ac894);
    CHARGE(4);
}

// Shutdown: the driver's close; the voice state stays.
void F_800a6d28(void) { ENTRY(800a6d28);
    CHARGE(3);
    CALL(800aef30);
    CHARGE(4);
}

// Sequence tables: a1 sets of a2 sequences each (both signed 16-bit) in the memory at a0;
// the sets that do not exist are marked as taken, and every slot gets its start values.
void F_800a6d98(void) { ENTRY(800a6d98);
    uint32_t memory = R[4];
    int32_t sets = (int16_t)R[5], tracks = (int16_t)R[6];
    PUT(SOUND_SEQ_COUNT, (uint32_t)sets);
    PUT(SOUND_SEQ_TRACKS, (uint32_t)tracks);
    CHARGE(6);
    // The console writes a slot address for every set asked for; the table has 32 words and
    // the open mask 32 bits, so sets beyond 32 would overwrite the voice state behind it.
    for (int32_t i = 0; i < sets && (uint32_t)i < SEQUENCE_SETS; i++) {
        PUT(SOUND_SEQ_SLOTS, (uint32_t)i, memory + (uint32_t)(i * tracks) * SEQ_SLOT_SIZE);
        BACKEDGE(7);
    }
    CHARGE(2);
    if (sets <= (int32_t)SEQUENCE_SETS - 1) {
        uint32_t used = GET(SOUND_SEQ_USED);
        for (int32_t b = sets < 0 ? 0 : sets; b < (int32_t)SEQUENCE_SETS; b++) used |= 1u << b;
        PUT(SOUND_SEQ_USED, used);
        CHARGE(8);
    }
    for (int32_t i = 0; i < (int16_t)GET(SOUND_SEQ_COUNT) && (uint32_t)i < SEQUENCE_SETS; i++) {
        CHARGE(3);
        for (int32_t k = 0; k < (int16_t)GET(SOUND_SEQ_TRACKS); k++) {
            uint32_t slot = GET(SOUND_SEQ_SLOTS, (uint32_t)i) + SEQ_SLOT_SIZE * (uint32_t)k;
            PUT(SEQ_FLAGS, slot, 0);
            PUT(SEQ_NEXT_SET, slot, 0xFF);
            PUT(SEQ_NEXT_SEQUENCE, slot, 0);
            PUT(SEQ_FADE_TOTAL, slot, 0);
            PUT(SEQ_FADE_APPLIED, slot, 0);
            PUT(SEQ_FADE_DURATION, slot, 0);
            PUT(SEQ_FADE_ELAPSED, slot, 0);
            PUT(SEQ_SPARE_76, slot, 0);
            PUT(SEQ_TARGET_TEMPO, slot, 0);
            PUT(SEQ_TEMPO_REMAINING, slot, 0);
            PUT(SEQ_SPARE_164, slot, 0);
            PUT(SEQ_TEMPO_RATE, slot, 0);
            PUT(SEQ_VOLUME_LEFT, slot, VOLUME_FULL);
            PUT(SEQ_VOLUME_RIGHT, slot, VOLUME_FULL);
            PUT(SEQ_LAST_LEFT, slot, VOLUME_FULL);
            PUT(SEQ_LAST_RIGHT, slot, VOLUME_FULL);
            BACKEDGE(24);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Voice-layer init: the executable's table into the sixteen control registers, the
// voice-manager set-up for 24 voices, the cleared block, the tick rate. v0 = 60.
void F_800ac894(void) { ENTRY(800ac894);
    uint32_t regs = sound_register(REG_MAIN_LEFT);
    CHARGE(3);
    for (uint32_t i = 0; i < CONTROL_TABLE_WORDS; i++) {
        SH(regs + 2 * i, GET(SOUND_CONTROL_TABLE, i));
        BACKEDGE(5);
    }
    R[4] = LIBRARY_VOICES;
    CHARGE(3);
    CALL(800b2b3c);
    for (uint32_t b = 0; b < CLEARED_BLOCKS; b++) {
        uint32_t block = SOUND_CLEARED_BLOCK + CLEARED_BLOCK_BYTES * b;
        for (uint32_t off = CLEARED_BLOCK_BYTES; off != 0; off -= 4) {
            SW(block + off - 4, 0);
            BACKEDGE(3);
        }
        BACKEDGE(3);
    }
    PUT(SOUND_TICK_RATE, TICK_RATE_START);
    PUT(SOUND_SEQ_USED, 0);
    PUT(SOUND_BUSY, 0);
    RETURN(TICK_RATE_START, 8);
}

// Voice-manager set-up for a0 voices (its low byte; 24 when that is not 0..23): transfers
// idle, the library's allocation list, no pending change, no bank, every managed voice
// given its default record and attributes and keyed off, the reverb record and the voice
// masks reset, then one flush.
void F_800b2b3c(void) { ENTRY(800b2b3c);
    uint32_t sp = frame_open(SETUP_FRAME);
    for (uint32_t i = 0; i < SETUP_SAVED; i++) SW(sp + SETUP_SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, SETUP_SAVED_RA, 31);
    uint32_t count = (uint32_t)(int32_t)(int8_t)R[4];
    R[4] = 0;
    CHARGE(12);
    CALL(800af420);
    PUT(SOUND_RELEASE_ADJUST, 0);
    R[4] = ALLOC_ENTRIES;
    R[5] = SOUND_ALLOC_TABLE_AREA;
    CHARGE(5);
    CALL(800a6764);
    for (uint32_t i = 0; i < SHADOW_HALFWORDS; i++) {
        SH(SOUND_VOICE_SHADOW + 2 * i, 0);
        BACKEDGE(4);
    }
    for (uint32_t v = 0; v < VOICES; v++) {
        PUT(SOUND_VOICE_PENDING, v, 0);
        BACKEDGE(4);
    }
    PUT(SOUND_BANK_COUNT, 0);
    for (uint32_t s = 0; s < 16; s++) {
        PUT(SOUND_BANK_STATE, s, 0);
        BACKEDGE(4);
    }
    PUT(SOUND_VOICE_COUNT, count < VOICES ? count : VOICES);
    uint32_t block = sp + SETUP_BLOCK;
    CHARGE(6);
    default_voice_attributes(block);
    for (uint32_t v = 0; (int32_t)v < (int8_t)GET(SOUND_VOICE_COUNT); v++) {
        uint32_t rec = voice_record(v);
        PUT(VOICE_RESET_MARK, rec, RESET_MARK);
        PUT(VOICE_SAMPLE, rec, TONE_NONE);
        PUT(VOICE_STATE, rec, STATE_IDLE);
        PUT(VOICE_PITCH, rec, 0);
        PUT(VOICE_LEVEL, rec, 0);
        PUT(VOICE_OWNER, rec, OWNER_NONE);
        PUT(VOICE_TONE_BLOCK, rec, 0);
        PUT(VOICE_PROGRAM, rec, 0);
        PUT(VOICE_TONE, rec, TONE_NONE);
        PUT(VOICE_NOTE_VOLUME, rec, 0);
        PUT(VOICE_CHANNEL, rec, 0);
        PUT(VOICE_PAN, rec, PAN_CENTRE);
        PUT(VOICE_KEYON_VOLUME, rec, 0);
        for (uint32_t i = 0; i < 4; i++) PUT(VOICE_HOOK_A, rec, i, 0);
        for (uint32_t i = 0; i < 5; i++) PUT(VOICE_HOOK_B, rec, i, 0);
        PUT(VOICE_CLEARED, rec, 0);
        PUT(VA_VOICES, block, 1u << v);
        R[4] = block;
        CHARGE(36);
        CALL(800afec0);
        PUT(CTX_VOICE, v);
        R[4] = 1;
        CHARGE(4);
        CALL(800aecb0);
        BACKEDGE(4);
    }
    PUT(RA_MASK, LIBRARY_REVERB, 0);
    PUT(RA_DEPTH_LEFT, LIBRARY_REVERB, DEPTH_START);
    PUT(RA_DEPTH_RIGHT, LIBRARY_REVERB, DEPTH_START);
    PUT(RA_MODE, LIBRARY_REVERB, 0);
    // Voices 16-23's pending key-offs stay: the closing flush sends them.
    PUT(SOUND_KEYON_VOICES_LOW, 0);
    PUT(SOUND_KEYON_VOICES_HIGH, 0);
    PUT(SOUND_KEYOFF_VOICES_LOW, 0);
    PUT(SOUND_REVERB_VOICES_LOW, 0);
    PUT(SOUND_REVERB_VOICES_HIGH, 0);
    PUT(SOUND_NOISE_VOICES_LOW, 0);
    PUT(SOUND_NOISE_VOICES_HIGH, 0);
    PUT(SOUND_SILENCE_CHECK_OFF, 0);
    PUT(SOUND_MONO, 0);
    PUT(SOUND_VOICE_ALLOC_WORD, 0);
    PUT(SOUND_PROGRAM_LIMIT, PROGRAM_LIMIT_START);
    CHARGE(28);
    CALL(800ad55c);
    for (uint32_t i = 0; i < SETUP_SAVED; i++) R[16 + i] = LW(sp + SETUP_SAVED_S0 + 4 * i);
    frame_restore(sp, SETUP_SAVED_RA, 31);
    frame_close(sp, SETUP_FRAME);
    CHARGE(10);
}
