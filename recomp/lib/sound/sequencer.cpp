// The sequencer: the tick the sound tick calls (the voice flush, then every open sequence's
// requests), each sequence's time advance and event reader (MIDI events with running status
// and variable-length delta times, handed to the five event handlers), the end of a pass
// (loop or end, with a chained start), mute, unmute and rewind, the key-off of a sequence's
// voices, and its volume fade, main volume and tempo change.
//
// Sequences are kept in 176-byte slots: (set, sequence) picks one; the
// owner id of its voices is (sequence << 8) | set.
#include "recomp/lib/sound/records.h"
#include "runtime/guest/division.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t SEQUENCE_SETS = 32;
constexpr uint32_t CHANNELS = 16;
constexpr uint32_t PAN_CENTRE = 64, VOLUME_FULL = 127, VOLUME_LIMIT = 126;
constexpr uint32_t TIME_UNITS = 10; // a delta time counts tenths of a sequence tick

// Events.
constexpr uint32_t STATUS_BIT = 0x80;
constexpr uint32_t NOTE_ON = 0x90, CONTROL = 0xB0, PROGRAM = 0xC0, PITCH_BEND = 0xE0, SYSTEM = 0xF0, META = 0xFF;
constexpr uint32_t END_OF_TRACK = 0x2F;
constexpr uint32_t HANDLER_NOTE_ON = 0, HANDLER_PROGRAM = 1, HANDLER_PITCH_BEND = 2, HANDLER_META = 3,
                   HANDLER_CONTROL = 4;

// A tick reads the events that fall due; data in which the next event never moves on (zero
// deltas without end) stops after this many, and a delta time after this many continuation
// bytes (every byte of guest RAM), so a broken sequence cannot hold the interrupt for ever.
constexpr uint32_t EVENTS_PER_TICK_MAX = 65536;
constexpr uint32_t DELTA_BYTES_MAX = 0x200000;

// Volume law of a sequence's voices: 16129 = 127 x 127, 16383 the square law's full scale.
constexpr uint32_t VOLUME_SQUARE = 16129, VOLUME_SCALE = 16383, PAN_STEPS = 63;

// Tempo: time units a sound tick = tempo x resolution x 10 / (ticks a second x 60).
constexpr uint32_t SECONDS_PER_MINUTE = 60;

// The fade's frame: the home slots and the main volume read back.
constexpr uint32_t FADE_FRAME = 24;
constexpr uint32_t FADE_LEFT = 16, FADE_RIGHT = 18;

uint32_t owner_of(uint32_t set, uint32_t sequence) {
    return (uint32_t)(int32_t)(int16_t)(((sequence & 0xFF) << 8) | (set & 0xFF));
}
uint32_t slot_of_owner(uint32_t owner) { return sequence_slot(owner & 0xFF, (owner >> 8) & 0xFF); }

uint32_t next_byte(uint32_t slot) {
    uint32_t p = GET(SEQ_READ, slot);
    uint32_t b = LBU(p);
    PUT(SEQ_READ, slot, p + 1);
    CHARGE(4);
    return b;
}

void clear_flags(uint32_t slot, uint32_t bits) {
    PUT(SEQ_FLAGS, slot, GET(SEQ_FLAGS, slot) & ~bits);
    CHARGE(4);
}

// A sequence call with the set and sequence in a0 and a1, as signed 16-bit values.
void sequence_args(uint32_t set, uint32_t sequence) {
    R[4] = (uint32_t)(int32_t)(int16_t)set;
    R[5] = (uint32_t)(int32_t)(int16_t)sequence;
    CHARGE(2);
}

} // namespace

// The sequencer tick: nothing while a key-on, key-off or tick holds `sound_busy`; else the
// voice flush, then for every open set's sequences: the play step with its fades and tempo
// changes while playing, then mute, unmute and rewind (after which the flags are 0).
void F_800af510(void) { ENTRY(800af510);
    CHARGE(3);
    if (GET(SOUND_BUSY) == 1) return;
    PUT(SOUND_BUSY, 1);
    CHARGE(3);
    CALL(800ad55c);
    for (uint32_t s = 0; (int32_t)s < (int16_t)GET(SOUND_SEQ_COUNT); s++) {
        CHARGE(5);
        if (((GET(SOUND_SEQ_USED) >> (s & 31)) & 1) == 0) {
            BACKEDGE(2);
            continue;
        }
        for (uint32_t n = 0; (int32_t)n < (int16_t)GET(SOUND_SEQ_TRACKS); n++) {
            uint32_t slot = sequence_slot(s, n);
            CHARGE(8);
            if (GET(SEQ_FLAGS, slot) & SEQ_PLAYING) {
                sequence_args(s, n);
                CALL(800b372c);
                if (GET(SEQ_FLAGS, slot) & SEQ_FADE_A) {
                    sequence_args(s, n);
                    CALL(800b375c);
                }
                if (GET(SEQ_FLAGS, slot) & SEQ_FADE_B) {
                    sequence_args(s, n);
                    CALL(800b375c);
                }
                if (GET(SEQ_FLAGS, slot) & SEQ_TEMPO_A) {
                    sequence_args(s, n);
                    CALL(800b396c);
                }
                if (GET(SEQ_FLAGS, slot) & SEQ_TEMPO_B) {
                    sequence_args(s, n);
                    CALL(800b396c);
                }
                CHARGE(16);
            }
            if (GET(SEQ_FLAGS, slot) & SEQ_MUTE) {
                sequence_args(s, n);
                CALL(800b3b8c);
            }
            if (GET(SEQ_FLAGS, slot) & SEQ_UNMUTE) {
                sequence_args(s, n);
                CALL(800b3c2c);
            }
            if (GET(SEQ_FLAGS, slot) & SEQ_REWIND) {
                sequence_args(s, n);
                CALL(800b3c8c);
                PUT(SEQ_FLAGS, slot, 0);
                CHARGE(2);
            }
            BACKEDGE(12);
        }
        BACKEDGE(3);
    }
    PUT(SOUND_BUSY, 0);
    CHARGE(4);
}

// Play step of sequence (a0 set, a1 sequence): its time advance.
void F_800b372c(void) { ENTRY(800b372c);
    CHARGE(3);
    CALL(800b4ed4);
    CHARGE(3);
}

// One tick of a volume fade of sequence (a0, a1): the main volume moves by the part of the
// fade's total that the elapsed ticks reach, limited to 0..127; the main volume is copied
// into the last volume pair.
void F_800b375c(void) { ENTRY(800b375c);
    uint32_t set = R[4], sequence = R[5];
    uint32_t slot = sequence_slot(set, sequence), owner = owner_of(set, sequence);
    uint32_t sp = frame_open(FADE_FRAME);
    int32_t elapsed = (int32_t)GET(SEQ_FADE_ELAPSED, slot) + 1;
    PUT(SEQ_FADE_ELAPSED, slot, (uint32_t)elapsed);
    int32_t duration = (int32_t)GET(SEQ_FADE_DURATION, slot);
    CHARGE(12);
    if (duration < elapsed) {
        clear_flags(slot, SEQ_FADE_A);
    } else {
        int32_t target = (int32_t)guest_div((uint32_t)elapsed * GET(SEQ_FADE_TOTAL, slot), (uint32_t)duration, sk_self);
        int32_t inc = target - (int32_t)GET(SEQ_FADE_APPLIED, slot);
        CHARGE(8);
        if (inc != 0) {
            PUT(SEQ_FADE_APPLIED, slot, GET(SEQ_FADE_APPLIED, slot) + (uint32_t)inc);
            R[4] = owner;
            R[5] = sp + FADE_LEFT;
            R[6] = sp + FADE_RIGHT;
            CHARGE(8);
            CALL(800b5b30);
            int32_t l = (int32_t)LHU(sp + FADE_LEFT) + inc, r = (int32_t)LHU(sp + FADE_RIGHT) + inc;
            l = l < 0 ? 0 : l > (int32_t)VOLUME_FULL ? (int32_t)VOLUME_FULL : l;
            r = r < 0 ? 0 : r > (int32_t)VOLUME_FULL ? (int32_t)VOLUME_FULL : r;
            R[4] = owner;
            R[5] = (uint32_t)l;
            R[6] = (uint32_t)r;
            CHARGE(16);
            CALL(800b55c4);
            if ((l == (int32_t)VOLUME_FULL && r == (int32_t)VOLUME_FULL) || (l == 0 && r == 0)) clear_flags(slot, SEQ_FADE_A);
            CHARGE(6);
        }
    }
    R[4] = owner;
    R[5] = SEQ_LAST_LEFT.at(slot);
    R[6] = SEQ_LAST_RIGHT.at(slot);
    CHARGE(5);
    CALL(800b5b30);
    frame_close(sp, FADE_FRAME);
    CHARGE(3);
}

// One tick of a tempo change of sequence (a0, a1), then the step (time units a tick) from
// the tempo; the change ends when its ticks are used up or the target is reached.
void F_800b396c(void) { ENTRY(800b396c);
    uint32_t slot = sequence_slot(R[4], R[5]);
    int32_t remaining = (int32_t)GET(SEQ_TEMPO_REMAINING, slot) - 1;
    PUT(SEQ_TEMPO_REMAINING, slot, (uint32_t)remaining);
    CHARGE(8);
    if (remaining < 0) {
        clear_flags(slot, SEQ_TEMPO_A | SEQ_TEMPO_B);
        CHARGE(2);
        return;
    }
    int32_t rate = (int16_t)GET(SEQ_TEMPO_RATE, slot);
    uint32_t tempo = GET(SEQ_TEMPO, slot), target = GET(SEQ_TARGET_TEMPO, slot);
    CHARGE(6);
    if (rate > 0) {
        guest_div((uint32_t)remaining, (uint32_t)rate, sk_self);
        CHARGE(3);
        if (HI != 0) return;
        if (tempo < target) tempo++;
        else if (tempo > target) tempo--;
        CHARGE(5);
    } else if (target < tempo) {
        tempo += (uint32_t)rate;
        if (tempo < target) tempo = target;
        CHARGE(5);
    } else if (target > tempo) {
        tempo -= (uint32_t)rate;
        if (tempo > target) tempo = target;
        CHARGE(5);
    }
    PUT(SEQ_TEMPO, slot, tempo);
    uint32_t step = guest_divu(tempo * GET(SEQ_RESOLUTION, slot) * TIME_UNITS,
                               (uint32_t)GET(SOUND_TICK_RATE) * SECONDS_PER_MINUTE, sk_self);
    PUT(SEQ_STEP, slot, step);
    CHARGE(12);
    if ((int32_t)GET(SEQ_STEP, slot) <= 0) {
        PUT(SEQ_STEP, slot, 1);
        CHARGE(2);
    }
    CHARGE(4);
    if (GET(SEQ_TEMPO_REMAINING, slot) != 0 && tempo != target) return;
    clear_flags(slot, SEQ_TEMPO_A | SEQ_TEMPO_B);
    CHARGE(2);
}

// Mute of sequence (a0, a1): its voices keyed off, silent, the request cleared.
void F_800b3b8c(void) { ENTRY(800b3b8c);
    uint32_t slot = sequence_slot(R[4], R[5]);
    R[4] = owner_of(R[4], R[5]);
    CHARGE(8);
    CALL(800b5b94);
    PUT(SEQ_SOUNDING, slot, 0);
    clear_flags(slot, SEQ_MUTE);
    CHARGE(3);
}

// Unmute of sequence (a0, a1).
void F_800b3c2c(void) { ENTRY(800b3c2c);
    uint32_t slot = sequence_slot(R[4], R[5]);
    PUT(SEQ_SOUNDING, slot, 1);
    clear_flags(slot, SEQ_UNMUTE);
    CHARGE(7);
}

// Rewind of sequence (a0, a1): its voices keyed off, the release adjustment 0, the state
// cleared, wait, tempo, step and read position from their start values, the channels at
// program n, centre pan and full volume. The main volume stays.
void F_800b3c8c(void) { ENTRY(800b3c8c);
    uint32_t slot = sequence_slot(R[4], R[5]);
    R[4] = owner_of(R[4], R[5]);
    CHARGE(8);
    CALL(800b5b94);
    CHARGE(2);
    CALL(800b5c44);
    for (uint32_t off = SEQ_SOUNDING.off; off <= SEQ_HANDLER_BYTE.off + 3; off++) {
        SB(slot + off, 0);
        BACKEDGE(3);
    }
    PUT(SEQ_PASSES, slot, 0);
    PUT(SEQ_POSITION, slot, 0);
    PUT(SEQ_WAIT, slot, GET(SEQ_INITIAL_WAIT, slot));
    PUT(SEQ_TEMPO, slot, GET(SEQ_INITIAL_TEMPO, slot));
    PUT(SEQ_STEP, slot, GET(SEQ_INITIAL_STEP, slot));
    PUT(SEQ_READ, slot, GET(SEQ_START, slot));
    PUT(SEQ_RESTART, slot, GET(SEQ_START, slot));
    CHARGE(16);
    for (uint32_t c = 0; c < CHANNELS; c++) {
        PUT(SEQ_CHANNEL_PROGRAMS, slot, c, c);
        PUT(SEQ_CHANNEL_PANS, slot, c, PAN_CENTRE);
        PUT(SEQ_CHANNEL_VOLUMES, slot, c, VOLUME_FULL);
        BACKEDGE(8);
    }
    PUT(SEQ_LAST_LEFT, slot, VOLUME_FULL);
    PUT(SEQ_LAST_RIGHT, slot, VOLUME_FULL);
    CHARGE(5);
}

// Time advance of sequence (a0, a1) by one sound tick: a wait beyond the step only counts
// down; otherwise the events that fall due in this tick are read.
void F_800b4ed4(void) { ENTRY(800b4ed4);
    uint32_t set = R[4], sequence = R[5];
    uint32_t slot = sequence_slot(set, sequence);
    int32_t step = (int16_t)GET(SEQ_STEP, slot), wait = (int32_t)GET(SEQ_WAIT, slot);
    CHARGE(8);
    if (wait > step) {
        int32_t c = (int16_t)GET(SEQ_COUNTDOWN, slot);
        CHARGE(4);
        if (c > 0) PUT(SEQ_COUNTDOWN, slot, (uint32_t)(c - 1));
        else if (c == 0) {
            PUT(SEQ_COUNTDOWN, slot, GET(SEQ_STEP, slot));
            PUT(SEQ_WAIT, slot, (uint32_t)(wait - 1));
        } else {
            PUT(SEQ_WAIT, slot, (uint32_t)(wait - step));
        }
        CHARGE(6);
        return;
    }
    int32_t acc = wait;
    for (uint32_t events = 0;; events++) {
        if (events == EVENTS_PER_TICK_MAX) {
            psx_trace("sound: sequence %d/%d made no progress this tick\n", (int16_t)set, (int16_t)sequence);
            return;
        }
        sequence_args(set, sequence);
        CALL(800b5214);
        int32_t w = (int32_t)GET(SEQ_WAIT, slot);
        CHARGE(3);
        if (w == 0) {
            BACKEDGE(2);
            continue;
        }
        acc += w;
        CHARGE(4);
        if (acc >= (int16_t)GET(SEQ_STEP, slot)) {
            PUT(SEQ_WAIT, slot, (uint32_t)(acc - (int16_t)GET(SEQ_STEP, slot)));
            CHARGE(4);
            return;
        }
        BACKEDGE(2);
    }
}

// End of a pass of sequence (a0, a1): loop (endlessly, or while passes are left) from the
// start or the section start, or end: finished, rewind requested, the next sequence started,
// the voices keyed off, the wait one step.
void F_800b4fd0(void) { ENTRY(800b4fd0);
    uint32_t set = R[4], sequence = R[5];
    uint32_t slot = sequence_slot(set, sequence);
    uint32_t passes = (GET(SEQ_PASSES, slot) + 1) & 0xFF;
    PUT(SEQ_PASSES, slot, passes);
    int32_t limit = (int8_t)GET(SEQ_LOOP_LIMIT, slot);
    uint32_t flags = GET(SEQ_FLAGS, slot);
    uint32_t target = (flags & SEQ_SECTION_MODE) ? GET(SEQ_SECTION_START, slot) : GET(SEQ_START, slot);
    CHARGE(14);
    if (limit == 0 || (int8_t)passes < limit) {
        PUT(SEQ_POSITION, slot, 0);
        PUT(SEQ_HANDLER_BYTE, slot, 0);
        PUT(SEQ_WAIT, slot, 0);
        PUT(SEQ_READ, slot, target);
        if (limit != 0) PUT(SEQ_RESTART, slot, target);
        CHARGE(10);
        return;
    }
    PUT(SEQ_FLAGS, slot, (flags & ~(SEQ_PLAYING | SEQ_UNMUTE | SEQ_MUTE)) | SEQ_FINISHED | SEQ_REWIND);
    PUT(SEQ_SOUNDING, slot, 0);
    PUT(SEQ_RESTART, slot, target);
    CHARGE(10);
    if ((int8_t)GET(SEQ_NEXT_SET, slot) != -1) {
        sequence_args(GET(SEQ_NEXT_SET, slot), GET(SEQ_NEXT_SEQUENCE, slot));
        CALL(800b5c54);
    }
    R[4] = owner_of(set, sequence);
    CHARGE(3);
    CALL(800b5b94);
    PUT(SEQ_WAIT, slot, GET(SEQ_STEP, slot));
    CHARGE(4);
}

// Event step of sequence (a0, a1): one event at the read position, with running status.
void F_800b5214(void) { ENTRY(800b5214);
    uint32_t set = (uint32_t)(int32_t)(int16_t)R[4], sequence = (uint32_t)(int32_t)(int16_t)R[5];
    uint32_t slot = sequence_slot(set, sequence);
    uint32_t at = GET(SEQ_READ, slot);
    uint32_t b = next_byte(slot), kind, a2 = 0, a3 = 0, handler;
    uint32_t flags = GET(SEQ_FLAGS, slot);
    CHARGE(8);
    if ((flags & SEQ_SECTION_MODE) && (flags & SEQ_PLAYING) && at == GET(SEQ_SECTION_END, slot)) goto end_of_pass;
    if (b & STATUS_BIT) {
        PUT(SEQ_CHANNEL, slot, b & 0x0F);
        kind = b & 0xF0;
        CHARGE(5);
        switch (kind) {
        case NOTE_ON:
            PUT(SEQ_RUNNING_STATUS, slot, NOTE_ON);
            b = next_byte(slot);
            goto note_on;
        case CONTROL:
            PUT(SEQ_RUNNING_STATUS, slot, CONTROL);
            a2 = next_byte(slot);
            handler = HANDLER_CONTROL;
            goto call;
        case PROGRAM:
            PUT(SEQ_RUNNING_STATUS, slot, PROGRAM);
            a2 = next_byte(slot);
            handler = HANDLER_PROGRAM;
            goto call;
        case PITCH_BEND:
            PUT(SEQ_RUNNING_STATUS, slot, PITCH_BEND);
            next_byte(slot); // the first data byte is not looked at
            handler = HANDLER_PITCH_BEND;
            goto call;
        case SYSTEM:
            PUT(SEQ_RUNNING_STATUS, slot, META);
            b = next_byte(slot);
            goto meta;
        default: return; // 0x8n, 0xAn, 0xDn: nothing more
        }
    }
    CHARGE(3);
    switch (GET(SEQ_RUNNING_STATUS, slot)) {
    case NOTE_ON: goto note_on;
    case CONTROL:
        a2 = b;
        handler = HANDLER_CONTROL;
        goto call;
    case PROGRAM:
        a2 = b;
        handler = HANDLER_PROGRAM;
        goto call;
    case PITCH_BEND:
        handler = HANDLER_PITCH_BEND;
        goto call;
    case META: goto meta;
    default: return;
    }

note_on:
    // The note (b), the velocity and the delta time; the wait is stored before the handler.
    a2 = b;
    a3 = next_byte(slot);
    sequence_args(set, sequence);
    CALL(800b5d54);
    PUT(SEQ_WAIT, slot, R[2]);
    handler = HANDLER_NOTE_ON;
    CHARGE(4);
    goto call;
meta:
    CHARGE(2);
    if (b == END_OF_TRACK) goto end_of_pass;
    a2 = b;
    handler = HANDLER_META;
call:
    sequence_args(set, sequence);
    R[6] = a2;
    R[7] = a3;
    CHARGE(4);
    CALL_AT(SEQUENCE_EVENT_HANDLERS.at(handler));
    CHARGE(2);
    return;
end_of_pass:
    sequence_args(set, sequence);
    CHARGE(2);
    CALL(800b4fd0);
    CHARGE(2);
}

// Main volume of the sequence a0 (owner id) set to a1, a2 (at most 127), and the volumes of
// every voice it sounds in its bank worked out again and made pending.
void F_800b55c4(void) { ENTRY(800b55c4);
    uint32_t owner = R[4];
    const auto slot = guest_view_at<128>(slot_of_owner(owner));
    PUT(SEQ_VOLUME_LEFT, slot, R[5]);
    if (GET(SEQ_VOLUME_LEFT, slot) > VOLUME_LIMIT) PUT(SEQ_VOLUME_LEFT, slot, VOLUME_FULL);
    PUT(SEQ_VOLUME_RIGHT, slot, R[6]);
    if (GET(SEQ_VOLUME_RIGHT, slot) > VOLUME_LIMIT) PUT(SEQ_VOLUME_RIGHT, slot, VOLUME_FULL);
    CHARGE(14);
    for (uint32_t v = 0; (int32_t)v < (int8_t)GET(SOUND_VOICE_COUNT); v++) {
        const auto rec = guest_view_at<28>(voice_record(v));
        CHARGE(6);
        if ((GET(SOUND_RESERVED_VOICES) >> v) & 1) {
            BACKEDGE(2);
            continue;
        }
        if (GET(VOICE_OWNER, rec) != (uint32_t)(int32_t)(int16_t)owner || GET(VOICE_BANK, rec) != GET(SEQ_BANK, slot)) {
            BACKEDGE(8);
            continue;
        }
        // The selection takes the voice's tone-block field as the program, as the sequence's
        // voices record it; its result is not looked at.
        R[4] = GET(VOICE_BANK, rec);
        R[5] = GET(VOICE_TONE_BLOCK, rec);
        CHARGE(4);
        CALL(800ac5e8);
        uint32_t a = guest_div(GET(VOICE_NOTE_VOLUME, rec) * GET(SEQ_CHANNEL_VOLUMES, slot, GET(VOICE_CHANNEL, rec)),
                               VOLUME_FULL, sk_self);
        uint32_t b = guest_div(a * VOLUME_SCALE * GET(BANK_VOLUME, GET(SOUND_SEL_HEADER)), VOLUME_SQUARE, sk_self);
        uint32_t prog = GET(SOUND_SEL_PROGRAMS) + PROGRAM_SIZE * GET(VOICE_PROGRAM, rec);
        uint32_t tone = GET(SOUND_SEL_TONES) + TONE_SIZE * (TONES_PER_BLOCK * GET(VOICE_TONE_BLOCK, rec) + GET(VOICE_TONE, rec));
        uint32_t c = guest_divu(b * GET(PROGRAM_VOLUME, prog) * GET(TONE_VOLUME, tone), VOLUME_SQUARE, sk_self);
        uint32_t l = c * GET(SEQ_VOLUME_LEFT, slot) / VOLUME_FULL, r = c * GET(SEQ_VOLUME_RIGHT, slot) / VOLUME_FULL;
        const uint32_t pans[3] = {GET(TONE_PAN, tone), GET(PROGRAM_PAN, prog), GET(VOICE_PAN, rec)};
        for (uint32_t p : pans) {
            if (p > PAN_STEPS) l = l * (VOLUME_FULL - p) / PAN_STEPS;
            else r = r * p / PAN_STEPS;
            CHARGE(8);
        }
        if (GET(SOUND_MONO) == 1) {
            if ((int32_t)r > (int32_t)l) l = r;
            else r = l;
            CHARGE(6);
        }
        uint32_t shadow = voice_shadow(v);
        PUT(SHADOW_VOLUME_LEFT, shadow, guest_div(l * l, VOLUME_SCALE, sk_self));
        PUT(SHADOW_VOLUME_RIGHT, shadow, guest_div(r * r, VOLUME_SCALE, sk_self));
        PUT(SOUND_VOICE_PENDING, v, GET(SOUND_VOICE_PENDING, v) | PENDING_VOLUME_LEFT | PENDING_VOLUME_RIGHT);
        BACKEDGE(60);
    }
    CHARGE(2);
}

// Main volume of the sequence a0 (owner id) stored at a1 (left) and a2 (right) as
// halfwords; the owner id becomes the context's owner. v0 = the owner id.
void F_800b5b30(void) { ENTRY(800b5b30);
    uint32_t slot = slot_of_owner(R[4]);
    PUT(CTX_OWNER, R[4]);
    SH(R[5], GET(SEQ_VOLUME_LEFT, slot));
    SH(R[6], GET(SEQ_VOLUME_RIGHT, slot));
    RETURN(GET(CTX_OWNER), 12);
}

// Keys off every voice not reserved whose owner is a0.
void F_800b5b94(void) { ENTRY(800b5b94);
    uint32_t owner = (uint32_t)(int32_t)(int16_t)R[4];
    CHARGE(3);
    for (uint32_t v = 0; (int32_t)v < (int8_t)GET(SOUND_VOICE_COUNT); v++) {
        CHARGE(5);
        if ((GET(SOUND_RESERVED_VOICES) >> v) & 1) {
            BACKEDGE(2);
            continue;
        }
        CHARGE(4);
        if (GET(VOICE_OWNER, voice_record(v)) == owner) {
            PUT(CTX_VOICE, v);
            R[4] = 0;
            CHARGE(3);
            CALL(800aecb0);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// The release adjustment back to 0.
void F_800b5c44(void) { ENTRY(800b5c44);
    PUT(SOUND_RELEASE_ADJUST, 0);
    CHARGE(3);
}

// Chained start of sequence (a0, a1): one pass from its start, playing and sounding; the
// wait, tempo and step stay.
void F_800b5c54(void) { ENTRY(800b5c54);
    uint32_t slot = sequence_slot(R[4], R[5]);
    PUT(SEQ_LOOP_LIMIT, slot, 1);
    PUT(SEQ_PASSES, slot, 0);
    clear_flags(slot, SEQ_FLAG_100 | SEQ_UNMUTE | SEQ_MUTE | SEQ_REWIND | SEQ_FINISHED);
    PUT(SEQ_SOUNDING, slot, 1);
    PUT(SEQ_READ, slot, GET(SEQ_START, slot));
    PUT(SEQ_FLAGS, slot, GET(SEQ_FLAGS, slot) | SEQ_PLAYING);
    CHARGE(14);
}

// v0 = the delta time at the read position of sequence (a0, a1), in time units (x 10),
// added to the sequence's position; a first byte 0 is a zero delta.
void F_800b5d54(void) { ENTRY(800b5d54);
    uint32_t slot = sequence_slot(R[4], R[5]);
    uint32_t b = next_byte(slot);
    CHARGE(4);
    if (b == 0) RETURN(0, 2);
    uint32_t value = b & 0x7F;
    for (uint32_t n = 0; (b & STATUS_BIT) && n < DELTA_BYTES_MAX; n++) {
        b = next_byte(slot);
        value = value * 128 + (b & 0x7F);
        BACKEDGE(6);
    }
    value *= TIME_UNITS;
    PUT(SEQ_POSITION, slot, GET(SEQ_POSITION, slot) + value);
    RETURN(value, 6);
}
