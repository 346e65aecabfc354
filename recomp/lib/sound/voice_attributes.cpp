// The voice-attribute writer: the chosen attributes of a voice attribute block (volumes with
// their sweep modes, pitch or a note relative to the voice's centre note, the sample start and
// repeat addresses, the envelope words raw or by their rates and modes) into the registers of
// every voice of its voice mask, in a fixed order; and the note-to-pitch conversion it uses.
//
// The volume modes pick their sweep code through two seven-word tables of the executable's
// data; the fourteen cases are entries of the routine's own, which finish the routine in its
// frame with the state it keeps in s0 to s5.
#include "recomp/lib/sound/records.h"
#include "recomp/lib/sound/steps.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t HEAD = 0x800AFEC0u;
constexpr uint32_t LEFT_FIRST = 0x800AFFFCu;  // sweep codes 0x8000..0xE000
constexpr uint32_t RIGHT_FIRST = 0x800B00DCu;
constexpr uint32_t CASE_STRIDE = 8;
constexpr uint32_t SWEEPS = 7;
constexpr uint32_t SWEEP_FIRST = 0x8000, SWEEP_STEP = 0x1000;

// The stated frame: the callees' home slots, the pause's two words, s0 to s5 and ra.
constexpr uint32_t FRAME = 56;
constexpr uint32_t PAUSE_COUNTER = 16;
constexpr uint32_t PAUSE_VALUE = 20;
constexpr uint32_t SAVED_S0 = 24; // s0 to s5, a word each
constexpr uint32_t SAVED_RA = 48;
constexpr uint32_t SAVED = 6;
constexpr uint32_t PAUSE_PASSES = 2;
constexpr uint32_t PAUSE_FACTOR = 13;

// The state in saved registers.
constexpr int REG_BLOCK = 16;  // the attribute block
constexpr int REG_MASK = 17;   // its attribute mask
constexpr int REG_VOICE = 18;  // the voice
constexpr int REG_VOICE_REGS = 19; // the voice's registers
constexpr int REG_ALL = 20;    // 1 when the mask is 0
constexpr int REG_BASE = 21;   // the register block

constexpr uint32_t VOLUME_PLAIN = 0x7FFF;
constexpr uint32_t ATTACK_MAX = 127, DECAY_MAX = 15, SUSTAIN_RATE_MAX = 127, RELEASE_MAX = 31,
                   SUSTAIN_LEVEL_MAX = 15;
constexpr int32_t MODE_LINEAR_UP = 1, MODE_EXP_UP = 5, MODE_EXP_DOWN = 7;
constexpr uint32_t INDEX_START = 3, INDEX_REPEAT = 7; // halfword index within a voice's registers

// Note to pitch: 1/128 semitones, 1,536 to the octave; 2^(1/48) in 4.12 is 4155.
constexpr int32_t OCTAVE = 1536;
constexpr uint32_t PITCH_ONE = 4096;
constexpr uint32_t QUARTER_STEP = 4155;
constexpr uint32_t PITCH_MAX = 0x3FFF;
constexpr uint32_t PITCH_FRAME = 8;

// Which case an address is: the sweep 0..6, or -1.
int case_of(uint32_t a, uint32_t first) {
    if (a < first || a >= first + CASE_STRIDE * SWEEPS || (a - first) % CASE_STRIDE != 0) return -1;
    return (int)((a - first) / CASE_STRIDE);
}

uint32_t limit(uint32_t v, uint32_t max) { return v > max ? max : v; }

bool selected(uint32_t bit) { return R[REG_ALL] != 0 || (R[REG_MASK] & bit) != 0; }


// A voice register, read back as it stands and rewritten.
void update(uint32_t offset, uint32_t keep, uint32_t bits) {
    uint32_t reg = R[REG_VOICE_REGS] + offset;
    SH(reg, (LHU(reg) & keep) | bits);
    CHARGE(6);
}

} // namespace

static void attributes_body(uint32_t entry) {
    constexpr uint32_t sk_self = HEAD;
    uint32_t& block = R[REG_BLOCK];
    uint32_t& mask = R[REG_MASK];
    uint32_t& v = R[REG_VOICE];
    uint32_t& regs = R[REG_VOICE_REGS];
    uint32_t sp, target, code, value, mode, c, n, bits;
    int which;

    which = case_of(entry, LEFT_FIRST);
    if (which >= 0) goto left_case;
    which = case_of(entry, RIGHT_FIRST);
    if (which >= 0) goto right_case;

    sp = frame_open(FRAME);
    for (uint32_t i = 0; i < SAVED; i++) SW(sp + SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, SAVED_RA, 31);
    block = R[4];
    mask = GET(VA_MASK, block);
    R[REG_ALL] = mask == 0 ? 1u : 0u;
    R[REG_BASE] = GET(SOUND_REG_BASE);
    v = 0;
    CHARGE(16);

voice:
    CHARGE(3);
    if (((GET(VA_VOICES, block) >> v) & 1) == 0) goto next_voice;
    regs = R[REG_BASE] + REG_VOICE_STRIDE * v;
    CHARGE(3);
    if (selected(VA_BIT_PITCH)) {
        SH(regs + REG_VOICE_PITCH, GET(VA_PITCH, block));
        CHARGE(4);
    }
    if (selected(VA_BIT_CENTRE)) {
        PUT(VOICE_CENTRE_NOTE_TABLE, v, GET(VA_CENTRE, block));
        CHARGE(5);
    }
    if (selected(VA_BIT_NOTE)) {
        c = GET(VOICE_CENTRE_NOTE_TABLE, v);
        n = GET(VA_NOTE, block);
        R[4] = c >> 8;
        R[5] = c & 0xFF;
        R[6] = n >> 8;
        R[7] = n & 0xFF;
        CHARGE(12);
        CALL(800b410c);
        SH(regs + REG_VOICE_PITCH, R[2]);
        CHARGE(2);
    }

    // Volume left, plain or by its mode's case.
    CHARGE(4);
    if (!selected(VA_BIT_VOLUME_LEFT)) goto right;
    CHARGE(3);
    if (selected(VA_BIT_MODE_LEFT)) {
        mode = GET(VA_VOLUME_MODE_LEFT, block);
        CHARGE(4);
        if (mode >= 1 && mode <= SWEEPS) {
            target = GET(VOICE_ATTR_CASE_LEFT, mode - 1);
            CHARGE(4);
            goto dispatch;
        }
    }
    value = GET(VA_VOLUME_LEFT, block) & VOLUME_PLAIN;
    CHARGE(3);
    goto left_write;
left_case:
    code = SWEEP_FIRST + SWEEP_STEP * (uint32_t)which;
    value = sweep_value(code, GET(VA_VOLUME_LEFT, block));
left_write:
    SH(regs + REG_VOICE_VOLUME_LEFT, value);
    CHARGE(2);

right:
    CHARGE(4);
    if (!selected(VA_BIT_VOLUME_RIGHT)) goto addresses;
    CHARGE(3);
    if (selected(VA_BIT_MODE_RIGHT)) {
        mode = GET(VA_VOLUME_MODE_RIGHT, block);
        CHARGE(4);
        if (mode >= 1 && mode <= SWEEPS) {
            target = GET(VOICE_ATTR_CASE_RIGHT, mode - 1);
            CHARGE(4);
            goto dispatch;
        }
    }
    value = GET(VA_VOLUME_RIGHT, block) & VOLUME_PLAIN;
    CHARGE(3);
    goto right_write;
right_case:
    code = SWEEP_FIRST + SWEEP_STEP * (uint32_t)which;
    value = sweep_value(code, GET(VA_VOLUME_RIGHT, block));
right_write:
    SH(regs + REG_VOICE_VOLUME_RIGHT, value);
    CHARGE(2);

addresses:
    if (selected(VA_BIT_START)) {
        R[4] = 8 * v + INDEX_START;
        R[5] = GET(VA_START, block);
        CHARGE(6);
        CALL(800ad178);
    }
    if (selected(VA_BIT_REPEAT)) {
        R[4] = 8 * v + INDEX_REPEAT;
        R[5] = GET(VA_REPEAT, block);
        CHARGE(6);
        CALL(800ad178);
    }
    if (selected(VA_BIT_ENVELOPE1)) {
        SH(regs + REG_VOICE_ENVELOPE1, GET(VA_ENVELOPE1, block));
        CHARGE(4);
    }
    if (selected(VA_BIT_ENVELOPE2)) {
        SH(regs + REG_VOICE_ENVELOPE2, GET(VA_ENVELOPE2, block));
        CHARGE(4);
    }
    // The envelope by its parts, each read back from the register as the last step left it.
    if (selected(VA_BIT_ATTACK_RATE)) {
        bits = selected(VA_BIT_ATTACK_MODE) && (int32_t)GET(VA_ATTACK_MODE, block) == MODE_EXP_UP ? 0x80u : 0u;
        update(REG_VOICE_ENVELOPE1, 0x00FF, (limit(GET(VA_ATTACK_RATE, block), ATTACK_MAX) | bits) << 8);
        CHARGE(8);
    }
    if (selected(VA_BIT_DECAY_RATE)) {
        update(REG_VOICE_ENVELOPE1, 0xFF0F, limit(GET(VA_DECAY_RATE, block), DECAY_MAX) << 4);
        CHARGE(5);
    }
    if (selected(VA_BIT_SUSTAIN_RATE)) {
        bits = 0x100;
        if (selected(VA_BIT_SUSTAIN_MODE)) {
            switch ((int32_t)GET(VA_SUSTAIN_MODE, block)) {
            case MODE_LINEAR_UP: bits = 0x000; break;
            case MODE_EXP_UP: bits = 0x200; break;
            case MODE_EXP_DOWN: bits = 0x300; break;
            default: break;
            }
        }
        update(REG_VOICE_ENVELOPE2, 0x003F, (limit(GET(VA_SUSTAIN_RATE, block), SUSTAIN_RATE_MAX) | bits) << 6);
        CHARGE(10);
    }
    if (selected(VA_BIT_RELEASE_RATE)) {
        bits = selected(VA_BIT_RELEASE_MODE) && (int32_t)GET(VA_RELEASE_MODE, block) == MODE_EXP_DOWN ? 0x20u : 0u;
        update(REG_VOICE_ENVELOPE2, 0xFFC0, limit(GET(VA_RELEASE_RATE, block), RELEASE_MAX) | bits);
        CHARGE(8);
    }
    if (selected(VA_BIT_SUSTAIN_LEVEL)) {
        update(REG_VOICE_ENVELOPE1, 0xFFF0, limit(GET(VA_SUSTAIN_LEVEL, block), SUSTAIN_LEVEL_MAX));
        CHARGE(5);
    }

next_voice:
    v++;
    CHARGE(3);
    if (v < VOICES) {
        EVENT_CHECK();
        goto voice;
    }

    // A short pause before the return: two passes of a dummy multiply in the frame.
    sp = R[29];
    SW(sp + PAUSE_COUNTER, 0);
    SW(sp + PAUSE_VALUE, 1);
    CHARGE(3);
    while (LW(sp + PAUSE_COUNTER) < PAUSE_PASSES) {
        SW(sp + PAUSE_VALUE, LW(sp + PAUSE_VALUE) * PAUSE_FACTOR);
        SW(sp + PAUSE_COUNTER, LW(sp + PAUSE_COUNTER) + 1);
        BACKEDGE(11);
    }
    for (uint32_t i = 0; i < SAVED; i++) R[16 + i] = LW(sp + SAVED_S0 + 4 * i);
    frame_restore(sp, SAVED_RA, 31);
    frame_close(sp, FRAME);
    CHARGE(12);
    return;

dispatch:
    // A case word names one of the routine's own cases; anything else leaves through the
    // dispatch table in the routine's frame.
    which = case_of(target, LEFT_FIRST);
    if (which >= 0) goto left_case;
    which = case_of(target, RIGHT_FIRST);
    if (which >= 0) goto right_case;
    psx_jump(target);
}

// Writes the attributes of the block at a0 into the voices of its voice mask.
void F_800afec0(void) { ENTRY(800afec0); attributes_body(HEAD); }
// The left volume's cases: sweep codes 0x8000 to 0xE000.
void F_800afffc(void) { ENTRY(800afffc); attributes_body(0x800AFFFCu); }
void F_800b0004(void) { ENTRY(800b0004); attributes_body(0x800B0004u); }
void F_800b000c(void) { ENTRY(800b000c); attributes_body(0x800B000Cu); }
void F_800b0014(void) { ENTRY(800b0014); attributes_body(0x800B0014u); }
void F_800b001c(void) { ENTRY(800b001c); attributes_body(0x800B001Cu); }
void F_800b0024(void) { ENTRY(800b0024); attributes_body(0x800B0024u); }
void F_800b002c(void) { ENTRY(800b002c); attributes_body(0x800B002Cu); }
// The right volume's cases, in the same order.
void F_800b00dc(void) { ENTRY(800b00dc); attributes_body(0x800B00DCu); }
void F_800b00e4(void) { ENTRY(800b00e4); attributes_body(0x800B00E4u); }
void F_800b00ec(void) { ENTRY(800b00ec); attributes_body(0x800B00ECu); }
void F_800b00f4(void) { ENTRY(800b00f4); attributes_body(0x800B00F4u); }
void F_800b00fc(void) { ENTRY(800b00fc); attributes_body(0x800B00FCu); }
void F_800b0104(void) { ENTRY(800b0104); attributes_body(0x800B0104u); }
void F_800b010c(void) { ENTRY(800b010c); attributes_body(0x800B010Cu); }

// Pitch of note a2 (semitone), a3 (fine, 1/128) relative to the centre a0, a1: 0x1000 at the
// centre, doubling per octave, interpolated between quarter semitones; at most 0x3FFF.
void F_800b410c(void) { ENTRY(800b410c);
    uint32_t sp = frame_open(PITCH_FRAME);
    int32_t d = (int32_t)((R[6] & 0xFFFF) * 128 + (R[7] & 0xFFFF)) - (int32_t)((R[4] & 0xFFFF) * 128 + (R[5] & 0xFFFF));
    uint32_t ad = d < 0 ? (uint32_t)-d : (uint32_t)d;
    uint32_t q = ad / OCTAVE, r = ad % OCTAVE;
    uint32_t base, step;
    CHARGE(16);
    if (d >= 0) {
        // Two octaves up or more is beyond the register's range.
        if (q >= 2) {
            frame_close(sp, PITCH_FRAME);
            RETURN(PITCH_MAX, 4);
        }
        base = PITCH_ONE << (q & 31);
        step = r;
    } else if (r == 0) {
        base = PITCH_ONE >> (q & 31);
        step = 0;
    } else {
        base = PITCH_ONE >> ((q + 1) & 31);
        step = OCTAVE - r;
    }
    uint32_t n = step >> 5, f = step & 31;
    // The quarter-semitone factors g(n - 1) and g(n), g(-1) = 4096, each step truncated.
    SW(sp + 0, PITCH_ONE);
    SW(sp + 4, QUARTER_STEP);
    CHARGE(8);
    for (uint32_t k = 0; k < n; k++) {
        SW(sp + 0, LW(sp + 4));
        SW(sp + 4, (LW(sp + 4) * QUARTER_STEP) >> 12);
        BACKEDGE(8);
    }
    uint32_t p = base * LW(sp + 0), qv = base * LW(sp + 4);
    uint32_t result = (p + f * ((qv - p) >> 5)) >> 12;
    if (result > PITCH_MAX) result = PITCH_MAX;
    frame_close(sp, PITCH_FRAME);
    RETURN(result, 14);
}
