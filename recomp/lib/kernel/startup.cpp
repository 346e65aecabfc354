// The console program's entry point and the one-time start-up pass that the game's main
// routine runs first. The entry prepares the C environment (zero-initialised data, stack,
// global pointer, heap) and calls the game's main; the whole game runs inside that call.
#include "generated/recomp/lib/kernel/lib_kernel.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t HEAP_SIZE_BIAS = 0x00143B4Cu; // heap size = top - stack size - this
constexpr uint32_t STACK_TOP_GAP = 8;
constexpr uint32_t KSEG0 = 0x80000000u;
constexpr uint32_t MAIN_RETURN_BREAK_CODE = 1; // the breakpoint after main's call

// The first pass's frame: s0, s1 and ra saved at these offsets.
constexpr uint32_t PASS_FRAME_SIZE = 16;
constexpr uint32_t PASS_SAVED_S0 = 4;
constexpr uint32_t PASS_SAVED_S1 = 8;
constexpr uint32_t PASS_SAVED_RA = 12;

// The first pass's body: sets the run-once flag the first time. The entry also falls into
// it after the main routine returns.
void first_pass_body(void) {
    uint32_t sp = frame_open(PASS_FRAME_SIZE);
    frame_save(sp, PASS_SAVED_S0, 16);
    frame_save(sp, PASS_SAVED_S1, 17);
    frame_save(sp, PASS_SAVED_RA, 31);
    uint32_t flag = GET(STARTUP_RUN_ONCE_FLAG);
    CHARGE(7);
    if (flag == 0) {
        PUT(STARTUP_RUN_ONCE_FLAG, 1);
        CHARGE(2);
    }
    frame_restore(sp, PASS_SAVED_S0, 16);
    frame_restore(sp, PASS_SAVED_S1, 17);
    frame_restore(sp, PASS_SAVED_RA, 31);
    frame_close(sp, PASS_FRAME_SIZE);
    CHARGE(6);
}

} // namespace

// The program's entry: clears the zero-initialised data, sets stack, frame and global
// pointers, hands the heap bounds to the game and the kernel, and runs the game's main.
void F_8009fc10(void) { ENTRY(8009fc10);
    uint32_t p = BSS_START;
    CHARGE(3);
clear:
    SW(p, 0);
    p += 4;
    CHARGE(4);
    if (p < BSS_END) {
        EVENT_CHECK();
        goto clear;
    }

    uint32_t top = GET(STARTUP_MEMORY_TOP), stack_size = GET(STARTUP_STACK_SIZE);
    uint32_t heap_size = top - stack_size - HEAP_SIZE_BIAS;
    R[29] = (top - STACK_TOP_GAP) | KSEG0;
    R[30] = R[29];
    PUT(STARTUP_HEAP_SIZE, heap_size);
    PUT(STARTUP_HEAP_START, BSS_END);
    R[28] = GLOBAL_POINTER;
    R[4] = KERNEL_HEAP_START;
    R[5] = heap_size;
    CHARGE(19);
    CALL(800a447c);

    CHARGE(2);
    CALL_RA(80010a5c, STARTUP_MAIN_RETURN);

    // The main routine does not return in practice. If it does, the breakpoint after its
    // call is reached, then the first pass's code that follows it, which returns to the
    // host start-up.
    psx_break(STARTUP_MAIN_RETURN, MAIN_RETURN_BREAK_CODE);
    CHARGE(1);
    first_pass_body();
}

// The one-time start-up pass that the game's main runs first; v0 unchanged.
void F_8009fcb8(void) { ENTRY(8009fcb8);
    first_pass_body();
}
