// The two race voices through which track sounds of the race play (a prop hit, a surface
// trigger): each holds a sound emitter from race start to race end; a play takes the older of
// the voices not held, a stop ends a voice's sound, the hand-over moves a held sound with its
// object.
#include "recomp/game/audio/race_shared.h"

namespace {

constexpr uint32_t TABLE_BYTES = 16;
constexpr uint32_t PLAY_PRIORITY = 1;
constexpr uint32_t CLAIM_MARK = 0x7FFF; // a voice number no emitter holds, for the second claim

void clear_table(uint32_t sk_self) {
    R[4] = RACE_VOICE_TABLE;
    R[5] = 0;
    R[6] = TABLE_BYTES;
    CHARGE(5);
    CALL(800a435c);
}

// A race voice the table has: the callers keep 255 for "no entry", and the console routines
// reached past the two entries with it.
bool valid_entry(uint32_t i) { return i < RACE_VOICES; }

} // namespace

// The two race voices' set-up at race start: the table cleared, then each entry claims an
// emitter among those the sound sources left free.
void F_80036174(void) { ENTRY(80036174);
    clear_table(sk_self);
    audio_call(sk_self, audio_slot::EMITTER_CLAIM);
    uint32_t first = R[2] & 0xFF;
    PUT(RACE_VOICE_EMITTER, race_voice_entry(0), first);
    // The claim marks nothing, so the console routine's second claim answered the first's
    // emitter and both voices shared it, each silencing and moving the other's sound. The first
    // entry's emitter is marked taken for the second claim and freed again after it.
    uint32_t kept = 0;
    CHARGE(4);
    if (first < EMITTER_COUNT) {
        kept = GET(EMITTER_VOICE, emitter_entry(first));
        PUT(EMITTER_VOICE, emitter_entry(first), CLAIM_MARK);
        CHARGE(3);
    }
    audio_call(sk_self, audio_slot::EMITTER_CLAIM);
    PUT(RACE_VOICE_EMITTER, race_voice_entry(1), R[2] & 0xFF);
    CHARGE(3);
    if (first < EMITTER_COUNT) PUT(EMITTER_VOICE, emitter_entry(first), kept);
    CHARGE(2);
}

// The two race voices' release at race end: each emitter silenced, stopped and freed, then the
// table cleared.
void F_800361e8(void) { ENTRY(800361e8);
    for (uint32_t i = 0; i < RACE_VOICES; i++) {
        uint32_t e = GET(RACE_VOICE_EMITTER, race_voice_entry(i));
        audio_call(sk_self, audio_slot::EMITTER_SILENCE, e);
        audio_call(sk_self, audio_slot::EMITTER_STOP, e);
        BACKEDGE(3);
    }
    clear_table(sk_self);
    CHARGE(2);
}

// Plays a race sound at the position a0..a3 with the kind, volume (0..255) and held flag of the
// stack words (low bytes): the older of the voices not held (the lower on a tie), started
// before this millisecond, is silenced, moved, given the volume and started. v0 = the voice
// (0 or 1), or 255 when nothing started (silenced, both held, or both started this millisecond).
void F_80036270(void) { ENTRY(80036270);
    uint32_t x = R[4], y = R[5], z = R[6], w = R[7];
    uint32_t caller_sp = R[29];
    uint32_t kind = LW(caller_sp + 16) & 0xFF, volume = LW(caller_sp + 20) & 0xFF, held = LW(caller_sp + 24) & 0xFF;
    CHARGE(10);
    if (GET(RACE_AUDIO_SILENCED) == 1) RETURN(RACE_VOICE_NONE, 2);
    CHARGE(2);
    CALL(8006122c);
    uint32_t now = R[2], best = now;
    int32_t chosen = -1;
    for (uint32_t i = 0; i < RACE_VOICES; i++) {
        uint32_t v = race_voice_entry(i);
        CHARGE(6);
        if (GET(RACE_VOICE_HELD, v) == 0 && GET(RACE_VOICE_START, v) < best) {
            best = GET(RACE_VOICE_START, v);
            chosen = (int32_t)i;
        }
        EVENT_CHECK();
    }
    CHARGE(2);
    if (best == now) RETURN(RACE_VOICE_NONE, 2);
    uint32_t v = race_voice_entry((uint32_t)chosen);
    uint32_t e = GET(RACE_VOICE_EMITTER, v);
    audio_call(sk_self, audio_slot::EMITTER_SILENCE, e);
    audio_call_vector(sk_self, audio_slot::EMITTER_PLACE, e, x, y, z, w);
    audio_call(sk_self, audio_slot::EMITTER_LEVEL, e, volume * FULL_LEVEL / BYTE_VOLUME_MAX);
    audio_call(sk_self, audio_slot::EMITTER_START, e, kind, PLAY_PRIORITY, held);
    PUT(RACE_VOICE_START, v, now);
    if (held != 0) PUT(RACE_VOICE_HELD, v, 1);
    RETURN((uint32_t)chosen, 5);
}

// Stops race voice a0 (low byte): its emitter silenced and, for a held sound, stopped and
// freed; the voice is then the first candidate of the next play.
void F_80036424(void) { ENTRY(80036424);
    uint32_t i = R[4] & 0xFF;
    CHARGE(3);
    if (!valid_entry(i)) return;
    uint32_t v = race_voice_entry(i);
    uint32_t e = GET(RACE_VOICE_EMITTER, v);
    audio_call(sk_self, audio_slot::EMITTER_SILENCE, e);
    // The console routine only silenced the emitter: a held sound's voice went on, and the 3D
    // refresh gave it its volume back the next frame. A held sound ends here as at race end.
    CHARGE(3);
    if (GET(RACE_VOICE_HELD, v) != 0) audio_call(sk_self, audio_slot::EMITTER_STOP, e);
    PUT(RACE_VOICE_HELD, v, 0);
    PUT(RACE_VOICE_START, v, 0);
    CHARGE(3);
}

// The position hand-over of race voice a0 (low byte): its emitter moves to a1..a3 and the fifth
// argument. The console routine's body was empty, so a held trigger sound stayed where it
// started while its object moved on.
void F_80036474(void) { ENTRY(80036474);
    uint32_t i = R[4] & 0xFF;
    uint32_t x = R[5], y = R[6], z = R[7], w = LW(R[29] + 16);
    CHARGE(5);
    if (!valid_entry(i)) return;
    audio_call_vector(sk_self, audio_slot::EMITTER_PLACE, GET(RACE_VOICE_EMITTER, race_voice_entry(i)), x, y, z, w);
    CHARGE(2);
}
