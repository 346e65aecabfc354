/*
 * Makes kernel calls from tests by loading the guest's registers and jumping to a vector, on a
 * guest freshly reset and installed.
 */
#include "tests/support/kernel.h"

#include "runtime/core/bios.h"
#include "tests/support/sandbox.h"

uint32_t kernel_call(uint32_t vector, uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    R[9] = n;
    psx_call(vector);
    return R[2];
}

void fresh_kernel(void) {
    sandbox_reset();
    bios_set_defaults();
    bios_install();
    bios_reset();
}
