// The voice-bit registers of the sound processor: key on and key off with the driver's own
// record of keyed-on voices, a voice's envelope level, the noise and reverb voice masks
// (a 24-bit mask over a pair of registers: voices 0-15 in the first, 16-23 in the low byte
// of the second) and the noise clock in the control register.
#include "recomp/lib/sound/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t VOICE_MASK = 0xFFFFFF;
constexpr uint32_t KEY_ON = 1, KEY_OFF = 0;

// Operations of the mask change.
constexpr uint32_t OP_CLEAR = 0, OP_SET = 1, OP_WRITE = 8;
constexpr uint32_t INDEX_NOISE = REG_NOISE / 2, INDEX_NOISE_HIGH = REG_NOISE_HIGH / 2;
constexpr uint32_t INDEX_REVERB = REG_REVERB / 2, INDEX_REVERB_HIGH = REG_REVERB_HIGH / 2;

constexpr int32_t NOISE_CLOCK_MAX = 63;
constexpr uint32_t CONTROL_NOISE_KEEP = 0xC0FF;
constexpr uint32_t NOISE_CLOCK_SHIFT = 8;

uint32_t register_at(uint32_t index) { return GET(SOUND_REG_BASE) + 2 * index; }

} // namespace

// Stores voice a0's current envelope level at a1 (the voice is not checked).
void F_800b2f4c(void) { ENTRY(800b2f4c);
    SH(R[5], LHU(voice_register(R[4], REG_VOICE_LEVEL)));
    CHARGE(8);
}

// Noise mask: operation a0 with mask a1; v0 = the mask afterwards.
void F_800b2f6c(void) { ENTRY(800b2f6c);
    R[6] = INDEX_NOISE;
    R[7] = INDEX_NOISE_HIGH;
    CHARGE(3);
    TAILCALL(800b4be4);
}

// Key on (a0 = 1) or off (a0 = 0) the voices of mask a1; any other a0 does nothing. Both
// registers of the pair are written every time.
void F_800b2f9c(void) { ENTRY(800b2f9c);
    uint32_t m = R[5] & VOICE_MASK;
    uint32_t low = m & 0xFFFF, high = m >> 16;
    CHARGE(6);
    if (R[4] == KEY_ON) {
        SH(sound_register(REG_KEY_ON), low);
        SH(sound_register(REG_KEY_ON_HIGH), high);
        PUT(SOUND_KEYED_ON, GET(SOUND_KEYED_ON) | m);
        CHARGE(10);
    } else if (R[4] == KEY_OFF) {
        SH(sound_register(REG_KEY_OFF), low);
        SH(sound_register(REG_KEY_OFF_HIGH), high);
        PUT(SOUND_KEYED_ON, GET(SOUND_KEYED_ON) & ~m);
        CHARGE(11);
    }
    CHARGE(2);
}

// v0 = the reverb voice mask.
void F_800b315c(void) { ENTRY(800b315c);
    R[4] = INDEX_REVERB;
    R[5] = INDEX_REVERB_HIGH;
    CHARGE(3);
    TAILCALL(800b4ea4);
}

// Reverb mask: operation a0 with mask a1; v0 = the mask afterwards.
void F_800b318c(void) { ENTRY(800b318c);
    R[6] = INDEX_REVERB;
    R[7] = INDEX_REVERB_HIGH;
    CHARGE(3);
    TAILCALL(800b4be4);
}

// v0 = the noise voice mask.
void F_800b31bc(void) { ENTRY(800b31bc);
    R[4] = INDEX_NOISE;
    R[5] = INDEX_NOISE_HIGH;
    CHARGE(3);
    TAILCALL(800b4ea4);
}

// Noise clock a0, limited to 0..63, into bits 8-13 of the control register.
void F_800b36bc(void) { ENTRY(800b36bc);
    int32_t c = (int32_t)R[4];
    if (c < 0) c = 0;
    if (c > NOISE_CLOCK_MAX) c = NOISE_CLOCK_MAX;
    uint32_t reg = sound_register(REG_CONTROL);
    SH(reg, (LHU(reg) & CONTROL_NOISE_KEEP) | ((uint32_t)c << NOISE_CLOCK_SHIFT));
    CHARGE(14);
}

// Changes the voice mask in the register pair a2 (voices 0-15) and a3 (16-23), register
// indexes: a0 = 1 sets the bits of a1, 0 clears them, 8 writes a1 as the new mask, any other
// operation writes nothing. v0 = the 24-bit mask afterwards.
void F_800b4be4(void) { ENTRY(800b4be4);
    uint32_t op = R[4], m = R[5];
    uint32_t low_reg = register_at(R[6]), high_reg = register_at(R[7]);
    uint32_t current = ((LHU(high_reg) << 16) & 0xFF0000u) | LHU(low_reg);
    CHARGE(12);
    switch (op) {
    case OP_SET:
        SH(low_reg, LHU(low_reg) | (m & 0xFFFF));
        SH(high_reg, LHU(high_reg) | ((m >> 16) & 0xFF));
        RETURN((current | m) & VOICE_MASK, 14);
    case OP_CLEAR:
        SH(low_reg, LHU(low_reg) & ~(m & 0xFFFF));
        SH(high_reg, LHU(high_reg) & ~((m >> 16) & 0xFF));
        RETURN(current & ~m & VOICE_MASK, 16);
    case OP_WRITE:
        SH(low_reg, m & 0xFFFF);
        SH(high_reg, (m >> 16) & 0xFF);
        RETURN(m & VOICE_MASK, 9);
    default: RETURN(current, 4);
    }
}

// v0 = the 24-bit voice mask of the register pair a0 (voices 0-15) and a1 (16-23).
void F_800b4ea4(void) { ENTRY(800b4ea4);
    uint32_t high = LHU(register_at(R[5]));
    uint32_t low = LHU(register_at(R[4]));
    RETURN(((high << 16) & VOICE_MASK) | low, 12);
}
