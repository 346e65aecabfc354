// The 12 sound emitters of the track: the claim of a free entry, its position and volume, the
// start by sound kind (a held start keeps a looped voice on the entry, a plain start fires a
// one-shot at the loudness of the moment), the stop and the silence. The kinds 10..16 choose
// their sound through the executable's case table; each case is an entry of the start.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t START = 0x80016E54u;
// The six case entries (tone, program, note): 0/7/60, 8/3/68, 0/4/60, 1/4/61, 2/4/50, 2/4/62.
constexpr uint32_t CASE_1 = 0x80016F6Cu, CASE_2 = 0x80016F94u, CASE_3 = 0x80016FC4u;
constexpr uint32_t CASE_4 = 0x80016FF4u, CASE_5 = 0x80017024u, CASE_6 = 0x80017054u;
constexpr uint32_t KIND_LAST_PLAIN = 9, KIND_FIRST_CASE = 10, KIND_LAST = 16;
constexpr uint32_t PLAIN_KIND_BANK = 2, CASE_KIND_BANK = 0;
constexpr uint32_t EMITTER_FINE = 64;

// The start's frame: the saved registers that carry its state into the case entries (s0 the
// entry's index, s1 the voice, s2 the held byte, s3 the tone), ra and the priority.
constexpr uint32_t START_FRAME = 40;
constexpr uint32_t START_SAVED_S0 = 16, START_SAVED_RA = 32, START_PRIORITY = 36;

// An index the table has: the console routines took any byte, and 255 (the claim's answer
// when no entry was free) reached past the 12 entries.
bool valid_index(uint32_t i) { return i < EMITTER_COUNT; }

void leave_start(uint32_t sp, uint32_t result, uint32_t n) {
    for (int k = 0; k < 4; k++) frame_restore(sp, START_SAVED_S0 + 4 * (uint32_t)k, 16 + k);
    frame_restore(sp, START_SAVED_RA, 31);
    frame_close(sp, START_FRAME);
    RETURN(result, n);
}

// One case of the kind table: the tone (into s3), the program and the note of the entry.
void take_case(uint32_t e, uint32_t tone, uint32_t program, uint32_t note) {
    R[19] = tone;
    PUT(EMITTER_PROGRAM, e, program);
    PUT(EMITTER_NOTE, e, note);
    CHARGE(5);
}

void start_body(uint32_t entry) {
    constexpr uint32_t sk_self = START;
    uint32_t sp, index, kind, e, target, event, voice, held, bank, program, tone, note, priority, r, packed, v;
    switch (entry) {
    case CASE_1: goto case_1;
    case CASE_2: goto case_2;
    case CASE_3: goto case_3;
    case CASE_4: goto case_4;
    case CASE_5: goto case_5;
    case CASE_6: goto case_6;
    default: break;
    }
    sp = frame_open(START_FRAME);
    for (int k = 0; k < 4; k++) frame_save(sp, START_SAVED_S0 + 4 * (uint32_t)k, 16 + k);
    frame_save(sp, START_SAVED_RA, 31);
    index = R[4] & 0xFF;
    kind = R[5];
    SW(sp + START_PRIORITY, R[6] & 0xFF);
    R[16] = index;
    R[18] = R[7] & 0xFF;
    CHARGE(12);
    if (!valid_index(index)) {
        leave_start(sp, 0, 3);
        return;
    }
    e = emitter_entry(index);
    if (R[18] != 0 && voice_alive(sk_self, EMITTER_VOICE.at(e))) {
        leave_start(sp, 1, 3);
        return;
    }
    R[17] = (uint32_t)allocate_voice(sk_self, R[18] != 0 ? 1 : 0, LW(sp + START_PRIORITY));
    PUT(EMITTER_NOTE, e, kind + CENTRE_NOTE);
    CHARGE(4);
    if (kind <= KIND_LAST_PLAIN) {
        PUT(EMITTER_BANK, e, PLAIN_KIND_BANK);
        PUT(EMITTER_PROGRAM, e, 0);
        R[19] = kind;
        event = START;
        CHARGE(5);
        goto sound;
    }
    PUT(EMITTER_BANK, e, CASE_KIND_BANK);
    CHARGE(3);
    if (kind > KIND_LAST) {
        leave_start(sp, 0, 3);
        return;
    }
    target = GET(EMITTER_CASE_TABLE, kind - KIND_FIRST_CASE);
    CHARGE(5);
    switch (target) {
    case CASE_1: goto case_1;
    case CASE_2: goto case_2;
    case CASE_3: goto case_3;
    case CASE_4: goto case_4;
    case CASE_5: goto case_5;
    case CASE_6: goto case_6;
    default: psx_jump(target); return; // the frame stays open for the foreign target
    }
case_1:
    take_case(emitter_entry(R[16]), 0, 7, 60);
    event = CASE_1;
    goto sound;
case_2:
    take_case(emitter_entry(R[16]), 8, 3, 68);
    event = CASE_2;
    goto sound;
case_3:
    take_case(emitter_entry(R[16]), 0, 4, 60);
    event = CASE_3;
    goto sound;
case_4:
    take_case(emitter_entry(R[16]), 1, 4, 61);
    event = CASE_4;
    goto sound;
case_5:
    take_case(emitter_entry(R[16]), 2, 4, 50);
    event = CASE_5;
    goto sound;
case_6:
    take_case(emitter_entry(R[16]), 2, 4, 62);
    event = CASE_6;
    goto sound;
sound:
    sp = R[29];
    e = emitter_entry(R[16]);
    voice = R[17];
    held = R[18];
    tone = R[19];
    priority = LW(sp + START_PRIORITY);
    bank = GET(EMITTER_BANK, e);
    program = GET(EMITTER_PROGRAM, e);
    note = GET(EMITTER_NOTE, e);
    CHARGE(10);
    if ((int32_t)voice <= 0) {
        leave_start(sp, 1, 3);
        return;
    }
    {
        const keyon_tag tag = {R[16], TAG_SOUND, event};
        if (held != 0) {
            r = looped_key_on(sk_self, voice, bank, program, tone, note, EMITTER_FINE, 0, 0, priority, &tag);
            PUT(EMITTER_VOICE, e, r);
            CHARGE(3);
            if (refused16(r)) {
                leave_start(sp, 0, 3);
                return;
            }
            PUT(EMITTER_HELD, e, held);
            PUT(EMITTER_TONE, e, tone);
            leave_start(sp, 1, 5);
            return;
        }
        packed = attenuation(sk_self, EMITTER_POSITION.at(e, 0));
        v = GET(EMITTER_VOLUME, e);
        r = library_key_on(sk_self, voice, bank, program, tone, note, EMITTER_FINE,
                           SRA(((packed >> 8) & 0xFF) * v, 12), SRA((packed & 0xFF) * v, 12), &tag);
        leave_start(sp, refused16(r) ? 0 : 1, 8);
    }
}

} // namespace

// Audio service slot +124: v0 = the first free emitter (no held voice), or 255 after the
// console message when none is free. The claim marks nothing.
void F_80016c98(void) { ENTRY(80016c98);
    CHARGE(2);
    for (uint32_t i = 0; i < EMITTER_COUNT; i++) {
        CHARGE(4);
        if (GET(EMITTER_VOICE, emitter_entry(i)) == NO_VOICE) RETURN(i, 2);
        EVENT_CHECK();
    }
    system_print(sk_self, EMITTER_FULL_MESSAGE);
    RETURN(EMITTER_NONE, 2);
}

// Audio service slot +128: emitter a0's position, the words a1, a2, a3 and the fifth argument;
// v0 = 1.
void F_80016d0c(void) { ENTRY(80016d0c);
    uint32_t index = R[4] & 0xFF;
    CHARGE(3);
    if (!valid_index(index)) RETURN(1, 2);
    uint32_t e = emitter_entry(index);
    PUT(EMITTER_POSITION, e, 0, R[5]);
    PUT(EMITTER_POSITION, e, 1, R[6]);
    PUT(EMITTER_POSITION, e, 2, R[7]);
    PUT(EMITTER_POSITION, e, 3, LW(R[29] + 16));
    RETURN(1, 8);
}

// Audio service slot +132: stops emitter a0: a held sound released while alive, a plain one
// keyed off while busy; the entry is free again at volume 0 (its held byte stays).
void F_80016d5c(void) { ENTRY(80016d5c);
    uint32_t index = R[4] & 0xFF;
    CHARGE(3);
    if (!valid_index(index)) return;
    const auto e = guest_view_at<16>(emitter_entry(index));
    CHARGE(3);
    if (GET(EMITTER_HELD, e) != 0) {
        if (voice_alive(sk_self, EMITTER_VOICE.at(e))) looped_key_off(sk_self, GET(EMITTER_VOICE, e));
    } else if (voice_busy(sk_self, GET(EMITTER_VOICE, e))) {
        library_key_off(sk_self, GET(EMITTER_VOICE, e));
    }
    PUT(EMITTER_VOLUME, e, 0);
    PUT(EMITTER_VOICE, e, NO_VOICE);
    CHARGE(5);
}

// Audio service slot +144: emitter a0's volume a1 (4096 = full); v0 = 1.
void F_80016e2c(void) { ENTRY(80016e2c);
    uint32_t index = R[4] & 0xFF;
    CHARGE(3);
    if (!valid_index(index)) RETURN(1, 2);
    PUT(EMITTER_VOLUME, emitter_entry(index), R[5]);
    RETURN(1, 4);
}

// Audio service slot +136: starts emitter a0 with the sound kind a1 at the priority a2 (low
// byte); a3 (low byte) not 0 holds it. Kinds 0..9 play bank 2's program 0 with the kind as tone;
// kinds 10..16 take bank 0's sound from their case; a held entry whose voice is alive goes on
// untouched. v0 = 1 (also without a voice), 0 for a kind above 16 or a refused key-on.
void F_80016e54(void) { ENTRY(80016e54); start_body(START); }
void F_80016f6c(void) { ENTRY(80016f6c); start_body(CASE_1); }
void F_80016f94(void) { ENTRY(80016f94); start_body(CASE_2); }
void F_80016fc4(void) { ENTRY(80016fc4); start_body(CASE_3); }
void F_80016ff4(void) { ENTRY(80016ff4); start_body(CASE_4); }
void F_80017024(void) { ENTRY(80017024); start_body(CASE_5); }
void F_80017054(void) { ENTRY(80017054); start_body(CASE_6); }

// Audio service slot +140: emitter a0's voice, while alive, at volume 0 (it keeps running);
// v0 = 1.
void F_80017208(void) { ENTRY(80017208);
    uint32_t index = R[4] & 0xFF;
    CHARGE(3);
    if (!valid_index(index)) RETURN(1, 2);
    uint32_t e = emitter_entry(index);
    if (voice_alive(sk_self, EMITTER_VOICE.at(e))) set_voice_volume(sk_self, GET(EMITTER_VOICE, e), 0, 0);
    RETURN(1, 2);
}
