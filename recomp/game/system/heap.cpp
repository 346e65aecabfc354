// The game's heap over the kernel's: allocate and free, the probe that fixes the base just
// above what game init keeps, and the reset each load sequence runs, which forgets every
// block at or above the base at once.
#include "recomp/game/system/system_core.h"

// Heap probe: the base becomes the data address of the lowest free block (a 1-byte block
// taken and given back), just above the blocks game init still holds.
void F_80012c74(void) { ENTRY(80012c74);
    R[4] = 1;
    CHARGE(3);
    CALL(80012d50);
    PUT(HEAP_BASE_WORD, R[2]);
    R[4] = R[2];
    CHARGE(3);
    CALL(80012d70);
    CHARGE(2);
}

// Heap reset: with interrupts off, the kernel heap is set up afresh from the base to the end.
void F_80012ca0(void) { ENTRY(80012ca0);
    CHARGE(2);
    CALL(800a45b8);
    R[4] = GET(HEAP_BASE_WORD);
    R[5] = GET(HEAP_END_WORD) - R[4];
    CHARGE(5);
    CALL(800a447c);
    CHARGE(2);
    CALL(800a45a8);
    CHARGE(2);
}

// Allocate a0 bytes; v0 = the block's data, 0 when nothing fits.
void F_80012d50(void) { ENTRY(80012d50);
    CHARGE(2);
    CALL(800a448c);
    CHARGE(2);
}

// Free the block a0 (an address outside the heap, 0 included, is ignored by the kernel).
void F_80012d70(void) { ENTRY(80012d70);
    CHARGE(2);
    CALL(800a4498);
    CHARGE(2);
}
