// Critical sections of the console library: a pair through the system call (used by the
// game's init, the interrupt manager and the libraries) and a pair that edits the status
// register directly (used only by the game's frame manager). Neither pair counts nesting:
// leaving always enables interrupts, and the runtime takes a pending one at the next event
// point.
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t COP0_STATUS = 12;
constexpr uint32_t STATUS_INTERRUPTS = 0x401u;       // interrupt enable and the hardware line
constexpr uint32_t STATUS_MASK_INTERRUPTS = 0xFFFFFBFEu; // both bits cleared

constexpr uint32_t SYSCALL_ENTER_CRITICAL = 1;
constexpr uint32_t SYSCALL_EXIT_CRITICAL = 2;

} // namespace

// Enables interrupts by editing the status register (the frame manager's leave).
void F_800a2d08(void) { ENTRY(800a2d08);
    uint32_t sr = psx_mfc0(COP0_STATUS);
    psx_mtc0(COP0_STATUS, sr | STATUS_INTERRUPTS);
    CHARGE(7);
}

// Disables interrupts by editing the status register (the frame manager's enter).
void F_800a35dc(void) { ENTRY(800a35dc);
    uint32_t sr = psx_mfc0(COP0_STATUS);
    psx_mtc0(COP0_STATUS, sr & STATUS_MASK_INTERRUPTS);
    CHARGE(7);
}

// Leaves a critical section: the system call sets both interrupt bits again. v0 unchanged.
void F_800a45a8(void) { ENTRY(800a45a8);
    R[4] = SYSCALL_EXIT_CRITICAL;
    CHARGE(2);
    psx_syscall();
    CHARGE(2);
}

// Enters a critical section: v0 = 1 when interrupts were enabled, else 0.
void F_800a45b8(void) { ENTRY(800a45b8);
    R[4] = SYSCALL_ENTER_CRITICAL;
    CHARGE(2);
    psx_syscall();
    CHARGE(2);
}
