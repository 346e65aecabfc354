// The kernel call stubs: one guest routine per kernel function that the libraries and the
// game call. Each leaves the function number in t1 and the table address in t2 and jumps to
// the table; the kernel answers in v0 and returns straight to the stub's caller. Arguments
// pass through untouched in a0 to a3.
#include "runtime/guest/guest.h"

// A0:39h. Sets the kernel heap up over a0 (start) and a1 (size).
void F_800a447c(void) { ENTRY(800a447c); KERNEL_STUB(KERNEL_A0, 0x39); }

// A0:33h. Allocates a0 bytes from the kernel heap; v0 = the block, 0 when none fits.
void F_800a448c(void) { ENTRY(800a448c); KERNEL_STUB(KERNEL_A0, 0x33); }

// A0:34h. Frees the heap block a0.
void F_800a4498(void) { ENTRY(800a4498); KERNEL_STUB(KERNEL_A0, 0x34); }

// B0:19h. Registers the exception hook buffer a0 (the interrupt manager's resumption point).
void F_800aa04c(void) { ENTRY(800aa04c); KERNEL_STUB(KERNEL_B0, 0x19); }

// A0:72h. Called by the interrupt manager's start; the kernel does nothing and answers 0.
void F_800aa424(void) { ENTRY(800aa424); KERNEL_STUB(KERNEL_A0, 0x72); }

// B0:17h. Returns from the interrupt being handled (the dispatcher's last step).
void F_800aa43c(void) { ENTRY(800aa43c); KERNEL_STUB(KERNEL_B0, 0x17); }

// B0:5Bh. a0 = 1: the kernel acknowledges the vertical blank itself; 0: the library does.
void F_800aa44c(void) { ENTRY(800aa44c); KERNEL_STUB(KERNEL_B0, 0x5B); }

// C0:0Ah. Counter a0 (0 to 2, or 3 for the vertical blank) with a flag in a1 as for B0:5Bh.
void F_800aa45c(void) { ENTRY(800aa45c); KERNEL_STUB(KERNEL_C0, 0x0A); }

// B0:18h. Called only by the interrupt manager's stop routine; the kernel answers 0.
void F_800aa46c(void) { ENTRY(800aa46c); KERNEL_STUB(KERNEL_B0, 0x18); }

// A0:49h. Called by the graphics reset with a0 as the reset set it; the kernel answers 0.
void F_800aa47c(void) { ENTRY(800aa47c); KERNEL_STUB(KERNEL_A0, 0x49); }

// B0:07h. Delivers event class a0, spec a1 to every matching enabled event.
void F_800aad48(void) { ENTRY(800aad48); KERNEL_STUB(KERNEL_B0, 0x07); }

// B0:08h. Opens an event: class a0, spec a1, mode a2, handler a3; v0 = the handle or -1.
void F_800b23a4(void) { ENTRY(800b23a4); KERNEL_STUB(KERNEL_B0, 0x08); }

// B0:0Ch. Enables the event a0.
void F_800b23b4(void) { ENTRY(800b23b4); KERNEL_STUB(KERNEL_B0, 0x0C); }

// B0:09h. Closes the event a0.
void F_800b23c4(void) { ENTRY(800b23c4); KERNEL_STUB(KERNEL_B0, 0x09); }

// B0:0Bh. Tests the event a0: v0 = 1 when it was ready (it becomes enabled again), else 0.
void F_800b23d4(void) { ENTRY(800b23d4); KERNEL_STUB(KERNEL_B0, 0x0B); }

// A0:44h. Called by the geometry kernel patch; the kernel does nothing and answers 0.
void F_800b29f4(void) { ENTRY(800b29f4); KERNEL_STUB(KERNEL_A0, 0x44); }

// C0:03h. Unlinks the interrupt-chain entry a1 from chain a0.
void F_800b4244(void) { ENTRY(800b4244); KERNEL_STUB(KERNEL_C0, 0x03); }

// C0:02h. Links the interrupt-chain entry a1 in at the head of chain a0.
void F_800b4254(void) { ENTRY(800b4254); KERNEL_STUB(KERNEL_C0, 0x02); }
