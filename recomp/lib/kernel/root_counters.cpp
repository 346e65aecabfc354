// Root counters: programming a counter's mode and target, enabling its interrupt line and
// resetting its count. The register addresses and the mask bits come from words of the
// executable's data, never from literal addresses.
#include "generated/recomp/lib/kernel/lib_kernel.h"
#include "runtime/guest/guest.h"

namespace {

// Executable data

// Counter n's registers lie at +16n from the base: value, mode, target.
constexpr uint32_t COUNTER_STRIDE = 16;
constexpr uint32_t COUNTER_VALUE = 0;
constexpr uint32_t COUNTER_MODE = 4;
constexpr uint32_t COUNTER_TARGET = 8;
constexpr uint32_t IRQ_MASK_OFFSET = 4; // the mask register follows the status register
constexpr uint32_t LAST_COUNTER = 2;

// Mode bits (console layout).
constexpr uint32_t MODE_SYNC = 0x001;
constexpr uint32_t MODE_RESET_AT_TARGET = 0x008;
constexpr uint32_t MODE_IRQ_AT_TARGET = 0x010;
constexpr uint32_t MODE_IRQ_REPEAT = 0x040;
constexpr uint32_t MODE_ALT_CLOCK = 0x100;   // counters 0 and 1: dot clock, horizontal blank
constexpr uint32_t MODE_CLOCK_DIV8 = 0x200;  // counter 2: system clock / 8

// Flags of the programming routine.
constexpr uint32_t FLAG_SYSTEM_CLOCK = 0x0001;
constexpr uint32_t FLAG_SYNC = 0x0010;
constexpr uint32_t FLAG_IRQ = 0x1000;

} // namespace

// Programs counter (a0 & 0xFFFF) with target a1 and the flags a2; v0 = 1, or 0 for a
// counter number above 2 (nothing written).
void F_800a44a4(void) { ENTRY(800a44a4);
    uint32_t n = R[4] & 0xFFFFu, target = R[5], flags = R[6];
    CHARGE(3);
    if (n > LAST_COUNTER) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    uint32_t regs = GET(ROOT_COUNTER_REGISTERS_WORD) + COUNTER_STRIDE * n;
    SH(regs + COUNTER_MODE, 0);
    SH(regs + COUNTER_TARGET, target);
    CHARGE(6);
    uint32_t mode = MODE_RESET_AT_TARGET | MODE_IRQ_REPEAT;
    if (n < LAST_COUNTER) {
        if (flags & FLAG_SYNC) mode |= MODE_SYNC;
        if (!(flags & FLAG_SYSTEM_CLOCK)) mode |= MODE_ALT_CLOCK;
    } else if (!(flags & FLAG_SYSTEM_CLOCK)) {
        mode |= MODE_CLOCK_DIV8;
    }
    if (flags & FLAG_IRQ) mode |= MODE_IRQ_AT_TARGET;
    SH(regs + COUNTER_MODE, mode);
    R[2] = 1;
    CHARGE(14);
}

// Enables counter (a0 & 0xFFFF)'s interrupt line in the interrupt mask register; v0 = 1,
// or 0 for a counter number above 2 (nothing written).
void F_800a4540(void) { ENTRY(800a4540);
    uint32_t n = R[4] & 0xFFFFu;
    CHARGE(3);
    if (n > LAST_COUNTER) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    uint32_t mask_reg = GET(IRQ_STATUS_REGISTER_WORD) + IRQ_MASK_OFFSET;
    uint32_t bit = GET(ROOT_COUNTER_IRQ_BITS, n);
    SW(mask_reg, LW(mask_reg) | bit);
    R[2] = 1;
    CHARGE(10);
}

// Sets counter (a0 & 0xFFFF)'s count to 0; v0 = 1, or 0 for a counter number above 2.
void F_800a4570(void) { ENTRY(800a4570);
    uint32_t n = R[4] & 0xFFFFu;
    CHARGE(3);
    if (n > LAST_COUNTER) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    SH(GET(ROOT_COUNTER_REGISTERS_WORD) + COUNTER_STRIDE * n + COUNTER_VALUE, 0);
    R[2] = 1;
    CHARGE(7);
}
