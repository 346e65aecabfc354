// The game's book of the sound voices over the sound library's voice manager: the per-frame
// poll of the running voices, the voice allocation from the two pools, the two busy polls that
// keep the book's play states current, and the looped key-on and key-off that keep the claims.
#include "recomp/game/audio/audio_shared.h"

namespace {

// The sound library's voice status answers.
constexpr uint32_t MASK_SOUNDING = 1, MASK_RELEASE = 2, MASK_KEYED_SILENT = 3;
constexpr uint32_t NUMBER_SOUNDING = 0, NUMBER_KEYED_SILENT = 1, NUMBER_SILENT = 3;
constexpr int32_t HIGHEST_NUMBER_BUSY = 60; // the poll by reference counts numbers above it as busy
constexpr uint32_t POLL_FRAME = 24, POLL_LOCAL = 16;

// A voice number the book has an entry for.
bool in_book(int32_t v) { return v >= 0 && v < (int32_t)SOUND_VOICES; }

} // namespace

// Audio service slot +148: the per-frame poll of the running voices (the argument is not
// read): the looped pool by reference, the one-shot pool up to 19 by number, so that ended
// sounds are seen as free; v0 = 0.
void F_800191b4(void) { ENTRY(800191b4);
    CHARGE(2);
    for (uint32_t v = GET(LOOP_POOL_FIRST); v < GET(EFFECT_POOL_FIRST); v++) {
        voice_alive_number(sk_self, v);
        BACKEDGE(4);
    }
    for (uint32_t v = GET(EFFECT_POOL_FIRST); v <= LAST_POOL_VOICE; v++) {
        voice_busy(sk_self, v);
        BACKEDGE(4);
    }
    RETURN(0, 2);
}

// Voice allocation: a0's low byte the pool (0 one-shot, else looped), a1's low byte the
// priority; v0 = the voice, or -1. A free voice wins, the lowest first; otherwise the lowest
// voice holding a sound of strictly lower priority is taken over and keyed off (voice 0
// without the key-off). The book is not written.
void F_80019abc(void) { ENTRY(80019abc);
    uint32_t pool = R[4] & 0xFF, priority = R[5] & 0xFF;
    int32_t candidate = -1;
    CHARGE(5);
    if (pool != 0) {
        for (uint32_t v = GET(LOOP_POOL_FIRST); v < GET(EFFECT_POOL_FIRST); v++) {
            CHARGE(4);
            if (GET(VOICE_CLAIMED, v) == 0) RETURN(v, 2);
            if (GET(VOICE_PRIORITY, v) < priority && candidate < 0) candidate = (int32_t)v;
            BACKEDGE(6);
        }
    } else if (GET(EFFECT_POOL_FIRST) <= LAST_POOL_VOICE) {
        // The poll by reference reads the voice number from a halfword of this frame.
        uint32_t sp = frame_open(POLL_FRAME);
        for (uint32_t v = GET(EFFECT_POOL_FIRST); v <= LAST_POOL_VOICE; v++) {
            SH(sp + POLL_LOCAL, v);
            R[4] = sp + POLL_LOCAL;
            CHARGE(4);
            CALL(80019c18);
            CHARGE(2);
            if (!low_byte_set(R[2])) {
                frame_close(sp, POLL_FRAME);
                RETURN(v, 3);
            }
            if (GET(VOICE_PRIORITY, v) < priority && candidate < 0) candidate = (int32_t)v;
            BACKEDGE(6);
        }
        frame_close(sp, POLL_FRAME);
    }
    CHARGE(2);
    if (candidate < 0) RETURN(NO_VOICE, 2);
    if (candidate > 0) library_key_off(sk_self, (uint32_t)candidate);
    RETURN((uint32_t)candidate, 3);
}

// Busy poll by reference: a0 the address of a signed halfword voice number; v0 = 1 busy, 0
// free. A voice keyed on and not heard yet stays busy while the library reports it keyed and
// silent; once heard, a silent or releasing voice is finished.
void F_80019c18(void) { ENTRY(80019c18);
    int32_t v = (int16_t)(uint16_t)LHU(R[4]);
    CHARGE(4);
    if (v == -1) RETURN(0, 2);
    if (v > HIGHEST_NUMBER_BUSY) RETURN(1, 2);
    // The console routine asked the library with the mask 1 << (v mod 32) and wrote the book
    // entry of v for numbers up to 60 and below -1, far past (or before) the book's 32 bytes.
    // No voice but 0..23 has an entry: any other number is free and writes nothing.
    if (!in_book(v)) RETURN(0, 4);
    R[4] = 1u << ((uint32_t)v & 31);
    CHARGE(3);
    CALL(800a65b8);
    uint32_t status = R[2];
    CHARGE(3);
    if (status == MASK_SOUNDING) {
        PUT(VOICE_PLAY_STATE, (uint32_t)v, VOICE_STATE_HEARD);
        RETURN(1, 3);
    }
    if (status == MASK_KEYED_SILENT) {
        CHARGE(3);
        if (GET(VOICE_PLAY_STATE, (uint32_t)v) == VOICE_STATE_KEYED) RETURN(1, 2);
        PUT(VOICE_PLAY_STATE, (uint32_t)v, VOICE_STATE_FREE);
        RETURN(0, 3);
    }
    if (status == MASK_RELEASE) {
        PUT(VOICE_PLAY_STATE, (uint32_t)v, VOICE_STATE_FREE);
        RETURN(0, 3);
    }
    // Not keyed and silent, no voice or another answer: free, the book unchanged.
    RETURN(0, 4);
}

// Busy poll by number: a0 the voice (signed 16-bit); v0 = 1 busy, 0 free. The library's record
// shows a key-on from the key-on call itself; a voice neither keyed nor sounding counts like a
// keyed silent one.
void F_80019cf8(void) { ENTRY(80019cf8);
    int32_t v = (int16_t)(uint16_t)R[4];
    CHARGE(3);
    if (v == -1) RETURN(0, 2);
    // The library answers -1 for a number above 23, and the console routine then cleared the
    // book entry of that number, however far past the book. Such numbers are free and write
    // nothing.
    if (!in_book(v)) RETURN(0, 4);
    R[4] = (uint32_t)v;
    CHARGE(2);
    CALL(800a6668);
    uint32_t status = R[2];
    CHARGE(3);
    if (status == NUMBER_SOUNDING) {
        PUT(VOICE_PLAY_STATE, (uint32_t)v, VOICE_STATE_HEARD);
        RETURN(1, 3);
    }
    if (status == NUMBER_KEYED_SILENT || status == NUMBER_SILENT) {
        CHARGE(3);
        if (GET(VOICE_PLAY_STATE, (uint32_t)v) == VOICE_STATE_KEYED) RETURN(1, 2);
    }
    PUT(VOICE_PLAY_STATE, (uint32_t)v, VOICE_STATE_FREE);
    RETURN(0, 3);
}

// Looped key-on: a0..a3 voice, bank, program, tone; stack words note, fine, left, right and
// the priority (its low byte). The book marks the voice claimed with the priority, keyed and not
// yet heard, before the library's key-on (and stays so when the library refuses); v0 = the
// key-on's result, sign-extended from 16 bits.
void F_8001a824(void) { ENTRY(8001a824);
    car_audio_before_wrapper();
    uint32_t caller_sp = R[29];
    int32_t voice = (int16_t)(uint16_t)R[4];
    uint32_t bank = R[5], program = R[6], tone = R[7];
    uint32_t note = LW(caller_sp + 16), fine = LW(caller_sp + 20);
    uint32_t left = LW(caller_sp + 24), right = LW(caller_sp + 28);
    uint32_t priority = LW(caller_sp + 32) & 0xFF;
    CHARGE(12);
    // The console routine wrote the book at any voice number it was given; only voices with an
    // entry are marked (the library refuses the others).
    if (voice >= 0 && voice < (int32_t)VOICE_BOOK_ENTRIES) {
        PUT(VOICE_CLAIMED, (uint32_t)voice, 1);
        PUT(VOICE_PRIORITY, (uint32_t)voice, priority);
        PUT(VOICE_PLAY_STATE, (uint32_t)voice, VOICE_STATE_KEYED);
        CHARGE(3);
    }
    uint32_t r = library_key_on(sk_self, (uint32_t)voice, bank, program, tone, note, fine, left, right);
    RETURN((uint32_t)(int32_t)(int16_t)(uint16_t)r, 3);
}

// Looped key-off: a0 the voice (signed 16-bit); the book entry is cleared before the library's
// key-off; v0 = its result.
void F_8001a8dc(void) { ENTRY(8001a8dc);
    int32_t voice = (int16_t)(uint16_t)R[4];
    CHARGE(3);
    if (voice >= 0 && voice < (int32_t)VOICE_BOOK_ENTRIES) {
        PUT(VOICE_CLAIMED, (uint32_t)voice, 0);
        PUT(VOICE_PRIORITY, (uint32_t)voice, 0);
        PUT(VOICE_PLAY_STATE, (uint32_t)voice, VOICE_STATE_FREE);
        CHARGE(3);
    }
    library_key_off(sk_self, (uint32_t)voice);
    CHARGE(2);
}
