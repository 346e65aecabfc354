// The common attributes of the sound processor: main volume of both channels (plain or one
// of seven sweep modes), CD and external volumes, and the four mixing bits of the control
// register, each field taken when the block's mask selects it (mask 0 selects all).
//
// The mode of each main volume picks its case through an eight-word table of the
// executable's data; the sixteen cases are entries of the routine's own, which finish the
// routine with the block in a0, the mask in t1 and the all-fields flag in t2.
#include "recomp/lib/sound/records.h"
#include "recomp/lib/sound/steps.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t HEAD = 0x800AEFB0u;
constexpr uint32_t LEFT_FIRST = 0x800AF008u;  // left cases: sweeps 0x8000..0xE000, then direct
constexpr uint32_t RIGHT_FIRST = 0x800AF0C8u; // right cases in the same order
constexpr uint32_t CASE_STRIDE = 8;
constexpr uint32_t SWEEP_FIRST = 0x8000, SWEEP_STEP = 0x1000;
constexpr uint32_t MODES = 8;
constexpr int SWEEPS = 7; // the eighth case is the plain volume

constexpr uint32_t BIT_LEFT = 0x1, BIT_RIGHT = 0x2, BIT_MODE_LEFT = 0x4, BIT_MODE_RIGHT = 0x8,
                   BIT_CD_LEFT = 0x40, BIT_CD_RIGHT = 0x80, BIT_CD_REVERB = 0x100, BIT_CD_MIX = 0x200,
                   BIT_EXT_LEFT = 0x400, BIT_EXT_RIGHT = 0x800, BIT_EXT_REVERB = 0x1000, BIT_EXT_MIX = 0x2000;
constexpr uint32_t CONTROL_CD_MIX = 0x1, CONTROL_EXT_MIX = 0x2, CONTROL_CD_REVERB = 0x4, CONTROL_EXT_REVERB = 0x8;

constexpr uint32_t VOLUME_PLAIN = 0x7FFF;

// One mixing bit of the control register from a word of the block (a read-modify-write).
void control_bit(uint32_t word, uint32_t bit) {
    uint32_t reg = sound_register(REG_CONTROL);
    uint32_t c = LHU(reg);
    SH(reg, word != 0 ? c | bit : c & ~bit);
    CHARGE(8);
}

// Which case an address is: 0..6 a sweep, 7 the plain volume, -1 none of these cases.
int case_of(uint32_t a, uint32_t first) {
    if (a < first || a > first + CASE_STRIDE * SWEEPS || (a - first) % CASE_STRIDE != 0) return -1;
    return (int)((a - first) / CASE_STRIDE);
}

bool selected(uint32_t bit) { return R[10] != 0 || (R[9] & bit) != 0; }

} // namespace

static void common_body(uint32_t entry) {
    uint32_t& block = R[4];
    uint32_t& mask = R[9];
    uint32_t& all = R[10];
    uint32_t target, code, mode;
    int which;

enter:
    which = case_of(entry, LEFT_FIRST);
    if (which >= 0) {
        code = SWEEP_FIRST + SWEEP_STEP * (uint32_t)which;
        if (which < SWEEPS) goto left_sweep;
        goto left_direct;
    }
    which = case_of(entry, RIGHT_FIRST);
    if (which >= 0) {
        code = SWEEP_FIRST + SWEEP_STEP * (uint32_t)which;
        if (which < SWEEPS) goto right_sweep;
        goto right_direct;
    }

    mask = GET(CA_MASK, block);
    all = mask == 0 ? 1u : 0u;
    CHARGE(4);

    // Left main volume.
    if (!selected(BIT_LEFT)) goto right;
    CHARGE(3);
    if (!selected(BIT_MODE_LEFT)) goto left_direct;
    mode = GET(CA_MODE_LEFT, block);
    CHARGE(4);
    if (mode >= MODES) goto left_direct;
    target = GET(COMMON_ATTR_CASE_LEFT, mode);
    CHARGE(4);
    goto dispatch;
left_sweep:
    SH(sound_register(REG_MAIN_LEFT), sweep_value(code, GET(CA_MAIN_LEFT, block)));
    CHARGE(4);
    goto right;
left_direct:
    SH(sound_register(REG_MAIN_LEFT), GET(CA_MAIN_LEFT, block) & VOLUME_PLAIN);
    CHARGE(5);

right:
    if (!selected(BIT_RIGHT)) goto cd;
    CHARGE(3);
    if (!selected(BIT_MODE_RIGHT)) goto right_direct;
    mode = GET(CA_MODE_RIGHT, block);
    CHARGE(4);
    if (mode >= MODES) goto right_direct;
    target = GET(COMMON_ATTR_CASE_RIGHT, mode);
    CHARGE(4);
    goto dispatch;
right_sweep:
    SH(sound_register(REG_MAIN_RIGHT), sweep_value(code, GET(CA_MAIN_RIGHT, block)));
    CHARGE(4);
    goto cd;
right_direct:
    SH(sound_register(REG_MAIN_RIGHT), GET(CA_MAIN_RIGHT, block) & VOLUME_PLAIN);
    CHARGE(5);

cd:
    if (selected(BIT_CD_LEFT)) SH(sound_register(REG_CD_LEFT), GET(CA_CD_LEFT, block));
    if (selected(BIT_CD_RIGHT)) SH(sound_register(REG_CD_RIGHT), GET(CA_CD_RIGHT, block));
    if (selected(BIT_EXT_LEFT)) SH(sound_register(REG_EXT_LEFT), GET(CA_EXT_LEFT, block));
    if (selected(BIT_EXT_RIGHT)) SH(sound_register(REG_EXT_RIGHT), GET(CA_EXT_RIGHT, block));
    CHARGE(24);
    if (selected(BIT_CD_REVERB)) control_bit(GET(CA_CD_REVERB, block), CONTROL_CD_REVERB);
    if (selected(BIT_CD_MIX)) control_bit(GET(CA_CD_MIX, block), CONTROL_CD_MIX);
    if (selected(BIT_EXT_REVERB)) control_bit(GET(CA_EXT_REVERB, block), CONTROL_EXT_REVERB);
    if (selected(BIT_EXT_MIX)) control_bit(GET(CA_EXT_MIX, block), CONTROL_EXT_MIX);
    CHARGE(18);
    return;

dispatch:
    // A case word names one of the routine's own cases; anything else leaves through the
    // dispatch table with the registers as they stand.
    if (case_of(target, LEFT_FIRST) >= 0 || case_of(target, RIGHT_FIRST) >= 0) {
        entry = target;
        goto enter;
    }
    psx_jump(target);
}

// Common attributes of the block at a0.
void F_800aefb0(void) { ENTRY(800aefb0); common_body(HEAD); }
// The left main volume's cases: sweeps 0x8000 to 0xE000, then the plain volume.
void F_800af008(void) { ENTRY(800af008); common_body(0x800AF008u); }
void F_800af010(void) { ENTRY(800af010); common_body(0x800AF010u); }
void F_800af018(void) { ENTRY(800af018); common_body(0x800AF018u); }
void F_800af020(void) { ENTRY(800af020); common_body(0x800AF020u); }
void F_800af028(void) { ENTRY(800af028); common_body(0x800AF028u); }
void F_800af030(void) { ENTRY(800af030); common_body(0x800AF030u); }
void F_800af038(void) { ENTRY(800af038); common_body(0x800AF038u); }
void F_800af040(void) { ENTRY(800af040); common_body(0x800AF040u); }
// The right main volume's cases, in the same order.
void F_800af0c8(void) { ENTRY(800af0c8); common_body(0x800AF0C8u); }
void F_800af0d0(void) { ENTRY(800af0d0); common_body(0x800AF0D0u); }
void F_800af0d8(void) { ENTRY(800af0d8); common_body(0x800AF0D8u); }
void F_800af0e0(void) { ENTRY(800af0e0); common_body(0x800AF0E0u); }
void F_800af0e8(void) { ENTRY(800af0e8); common_body(0x800AF0E8u); }
void F_800af0f0(void) { ENTRY(800af0f0); common_body(0x800AF0F0u); }
void F_800af0f8(void) { ENTRY(800af0f8); common_body(0x800AF0F8u); }
void F_800af100(void) { ENTRY(800af100); common_body(0x800AF100u); }
