#include "tests/support/card_files.h"

#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"

void card_files_written_after_quiet(void) {
    const uint64_t now = psx_cycles;
    psx_cycles += MCD_QUIET_CYCLES;
    mcd_flush();
    psx_cycles = now;
}
