// The geometry library's set-up: the coprocessor enabled with its projection, depth-cue and
// averaging defaults, the setters of the projection distance, the screen offset and the
// background colour, the loaders of its rotation, translation, light and light-colour
// matrices, and the kernel exception-handler patch with its payload. The set-up and the patch
// keep their return addresses in fixed words, not on the stack.
#include "generated/recomp/lib/gte/lib_gte.h"
#include "recomp/lib/gte/records.h"
#include "runtime/guest/gte.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t SR_COP2_ENABLE = 0x40000000u;
constexpr uint32_t COP0_SR = 12, COP0_CAUSE = 13, COP0_EPC = 14;

// The set-up's defaults.
constexpr uint32_t DEFAULT_ZSF3 = 341;  // a third of 1024: the average of three depths
constexpr uint32_t DEFAULT_ZSF4 = 256;  // a quarter
constexpr uint32_t DEFAULT_H = 1000;    // projection plane distance
constexpr uint32_t DEFAULT_DQA = 0xFFFFEF9Eu; // depth-cue coefficient -4194
constexpr uint32_t DEFAULT_DQB = 0x1400000u;  // depth-cue offset

// The kernel's C0 table entry that names its exception handler, and the patched place in it.
constexpr uint32_t C0_HANDLER_ENTRY = 24;
constexpr uint32_t HANDLER_PATCH = 40;
constexpr uint32_t PATCH_WORDS = 6;
constexpr uint32_t B0_C0_TABLE_ADDRESS = 0x56; // B0:56h answers the table's address

// The upper half of a fixed word's address, as its store leaves it in at.
constexpr uint32_t upper_half(uint32_t addr) { return (addr + 0x8000u) & 0xFFFF0000u; }

// Control registers first..first+n-1 from n words at base; every word is read first.
void load_control(uint32_t base, uint32_t first, uint32_t n) {
    uint32_t w[5];
    for (uint32_t i = 0; i < n; i++) w[i] = LW(base + 4 * i);
    for (uint32_t i = 0; i < n; i++) GTE_SET_CONTROL(first + i, w[i]);
    CHARGE(2 * n + 2);
}

} // namespace

// Projection plane distance a0.
void F_800a2928(void) { ENTRY(800a2928);
    GTE_SET_CONTROL(GTE_H, R[4]);
    CHARGE(3);
}

// Screen offset (a0, a1), kept shifted left 16 in the argument registers as it is sent.
void F_800a2af8(void) { ENTRY(800a2af8);
    R[4] <<= 16;
    R[5] <<= 16;
    GTE_SET_CONTROL(GTE_OFX, R[4]);
    GTE_SET_CONTROL(GTE_OFY, R[5]);
    CHARGE(6);
}

// Sets the coprocessor up: the kernel patch, coprocessor 2 enabled in the status register
// (v0 = its new value), and the averaging, projection, depth-cue and screen-offset defaults.
// No matrix or colour is loaded.
void F_800a2b20(void) { ENTRY(800a2b20);
    PUT(GTE_INIT_SAVED_RA, R[31]);
    R[1] = upper_half(GTE_INIT_SAVED_RA);
    CHARGE(3);
    CALL(800aa4a8);
    R[31] = GET(GTE_INIT_SAVED_RA);
    R[1] = upper_half(GTE_INIT_SAVED_RA);
    uint32_t sr = psx_mfc0(COP0_SR) | SR_COP2_ENABLE;
    psx_mtc0(COP0_SR, sr);
    R[2] = sr;
    R[3] = SR_COP2_ENABLE;
    GTE_SET_CONTROL(GTE_ZSF3, DEFAULT_ZSF3);
    GTE_SET_CONTROL(GTE_ZSF4, DEFAULT_ZSF4);
    GTE_SET_CONTROL(GTE_H, DEFAULT_H);
    GTE_SET_CONTROL(GTE_DQA, DEFAULT_DQA);
    GTE_SET_CONTROL(GTE_DQB, DEFAULT_DQB);
    GTE_SET_CONTROL(GTE_OFX, 0);
    GTE_SET_CONTROL(GTE_OFY, 0);
    R[8] = DEFAULT_DQB;
    CHARGE(26);
}

// Light-direction matrix from the record a0.
void F_800a2d68(void) { ENTRY(800a2d68);
    load_control(R[4], GTE_L11L12, 5);
    CHARGE(2);
}

// Background colour (a0, a1, a2), kept shifted left 4 in the argument registers as it is
// sent.
void F_800a2e08(void) { ENTRY(800a2e08);
    R[4] <<= 4;
    R[5] <<= 4;
    R[6] <<= 4;
    GTE_SET_CONTROL(GTE_RBK, R[4]);
    GTE_SET_CONTROL(GTE_GBK, R[5]);
    GTE_SET_CONTROL(GTE_BBK, R[6]);
    CHARGE(8);
}

// Light-colour matrix from the record a0.
void F_800a2e28(void) { ENTRY(800a2e28);
    load_control(R[4], GTE_LR1LR2, 5);
    CHARGE(2);
}

// Translation from the transform matrix a0 (its matrix is not read).
void F_800a35bc(void) { ENTRY(800a35bc);
    load_control(MATRIX_T.at(R[4], 0), GTE_TRX, 3);
    CHARGE(2);
}

// Rotation from the transform matrix a0 (its translation is not read).
void F_800a35fc(void) { ENTRY(800a35fc);
    load_control(MATRIX_WORDS.at(R[4], 0), GTE_R11R12, 5);
    CHARGE(2);
}

// Patches the kernel's exception handler inside a critical section: only when the handler
// that the kernel's C0 table names holds the payload's six expected words at +40 are the
// payload's other six written there. The kernel emulation keeps no handler code in guest
// memory, so the compare fails and nothing is written. v0 = the answer of A0:44h.
void F_800aa4a8(void) { ENTRY(800aa4a8);
    PUT(KERNEL_PATCH_SAVED_RA, R[31]);
    R[1] = upper_half(KERNEL_PATCH_SAVED_RA);
    CHARGE(3);
    CALL(800a45b8);
    CHARGE(1);
    KERNEL_CALL(KERNEL_B0, B0_C0_TABLE_ADDRESS);
    uint32_t handler = LW(R[2] + C0_HANDLER_ENTRY) + HANDLER_PATCH;
    R[2] = handler;
    R[15] = handler;
    CHARGE(4);
    bool expected = true;
    for (uint32_t k = 0; k < PATCH_WORDS && expected; k++) {
        expected = LW(handler + 4 * k) == GET(KERNEL_PATCH_PAYLOAD, k);
        BACKEDGE(7);
    }
    if (expected) {
        for (uint32_t k = 0; k < PATCH_WORDS; k++) {
            SW(handler + 4 * k, GET(KERNEL_PATCH_PAYLOAD, PATCH_WORDS + k));
            BACKEDGE(5);
        }
    }
    CHARGE(2);
    CALL(800b29f4);
    CHARGE(2);
    CALL(800a45a8);
    R[31] = GET(KERNEL_PATCH_SAVED_RA);
    R[1] = upper_half(KERNEL_PATCH_SAVED_RA);
    CHARGE(4);
}

// The patch payload run as code (nothing calls it): saves at, v0, v1 and ra at k0 + 4, 8, 12
// and 124 with the exception return address and the cause in v1 and v0, then runs on into the
// console formatter's core.
void F_800aa554(void) { ENTRY(800aa554);
    uint32_t k0 = R[26];
    SW(k0 + 4, R[1]);
    SW(k0 + 8, R[2]);
    SW(k0 + 12, R[3]);
    SW(k0 + 124, R[31]);
    R[3] = psx_mfc0(COP0_EPC);
    SW(k0 + 4, R[1]);
    SW(k0 + 8, R[2]);
    R[2] = psx_mfc0(COP0_CAUSE);
    SW(k0 + 12, R[3]);
    R[3] = psx_mfc0(COP0_EPC);
    SW(k0 + 124, R[31]);
    CHARGE(13);
    TAILCALL(800aa588);
}
