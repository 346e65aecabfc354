// The console program's entry point and the one-time start-up pass that the game's main
// routine runs first. The entry prepares the C environment (zero-initialised data, stack,
// global pointer, heap) and calls the game's main; the whole game runs inside that call.
#include "recomp/guest.h"

namespace {

// The program's layout, fixed by its link.
constexpr uint32_t BSS_START = 0x800D23CCu;
constexpr uint32_t BSS_END = 0x80143B44u;     // exclusive; also the heap start handed to the game
constexpr uint32_t KERNEL_HEAP_START = 0x80143B48u;
constexpr uint32_t HEAP_SIZE_BIAS = 0x00143B4Cu; // heap size = top - stack size - this
constexpr uint32_t GLOBAL_POINTER = 0x800D0B48u;
constexpr uint32_t STACK_TOP_GAP = 8;
constexpr uint32_t KSEG0 = 0x80000000u;

// Executable data.
constexpr uint32_t MEMORY_TOP_WORD = 0x800C8690u; // top of usable memory (RAM byte address)
constexpr uint32_t STACK_SIZE_WORD = 0x800C868Cu; // stack size in bytes

// Words the entry hands to the game's init, and the first pass's flag.
constexpr uint32_t HEAP_START_WORD = 0x800C665Cu;
constexpr uint32_t HEAP_SIZE_WORD = 0x800C6660u;
constexpr uint32_t RUN_ONCE_FLAG = 0x800C6658u;

// The return address of the main routine's call; the breakpoint that follows it.
constexpr uint32_t MAIN_RETURN = 0x8009FCB4u;
constexpr uint32_t MAIN_RETURN_BREAK_CODE = 1;

// The first pass's frame: s0, s1 and ra saved at these offsets.
constexpr uint32_t PASS_FRAME_SIZE = 16;
constexpr uint32_t PASS_SAVED_S0 = 4;
constexpr uint32_t PASS_SAVED_S1 = 8;
constexpr uint32_t PASS_SAVED_RA = 12;

// The first pass's body: sets the run-once flag the first time. The entry also falls into
// it after the main routine returns.
void first_pass_body(void) {
    uint32_t sp = R[29] - PASS_FRAME_SIZE;
    R[29] = sp;
    SW(sp + PASS_SAVED_S0, R[16]);
    SW(sp + PASS_SAVED_S1, R[17]);
    SW(sp + PASS_SAVED_RA, R[31]);
    uint32_t flag = LW(RUN_ONCE_FLAG);
    CHARGE(7); // frame, three saves, load, the flag test
    if (flag == 0) {
        SW(RUN_ONCE_FLAG, 1);
        CHARGE(2); // value, store
    }
    R[16] = LW(sp + PASS_SAVED_S0);
    R[17] = LW(sp + PASS_SAVED_S1);
    R[31] = LW(sp + PASS_SAVED_RA);
    R[29] = sp + PASS_FRAME_SIZE;
    CHARGE(6); // three restores, frame, return
}

} // namespace

// The program's entry: clears the zero-initialised data, sets stack, frame and global
// pointers, hands the heap bounds to the game and the kernel, and runs the game's main.
void F_8009fc10(void) { ENTRY(8009fc10);
    uint32_t p = BSS_START;
    CHARGE(3); // two address steps, the loop test
clear:
    SW(p, 0);
    p += 4;
    CHARGE(4); // store, step, the loop test
    if (p < BSS_END) {
        EVENT_CHECK();
        goto clear;
    }

    uint32_t top = LW(MEMORY_TOP_WORD), stack_size = LW(STACK_SIZE_WORD);
    uint32_t heap_size = top - stack_size - HEAP_SIZE_BIAS;
    R[29] = (top - STACK_TOP_GAP) | KSEG0;
    R[30] = R[29];
    SW(HEAP_SIZE_WORD, heap_size);
    SW(HEAP_START_WORD, BSS_END);
    R[28] = GLOBAL_POINTER;
    R[4] = KERNEL_HEAP_START;
    R[5] = heap_size;
    CHARGE(19); // two loads, six steps for the pointers and the size, two stores, gp, the call
    CALL(800a447c);

    CHARGE(2); // the call
    CALL_RA(80010a5c, MAIN_RETURN);

    // The main routine does not return in practice. If it does, the breakpoint after its
    // call is reached, then the first pass's code that follows it, which returns to the
    // host start-up.
    psx_break(MAIN_RETURN, MAIN_RETURN_BREAK_CODE);
    CHARGE(1); // the breakpoint
    first_pass_body();
}

// The one-time start-up pass that the game's main runs first; v0 unchanged.
void F_8009fcb8(void) { ENTRY(8009fcb8);
    first_pass_body();
}
