// The top of the translated game: main, the game init it runs first, the main loop's pass
// over the game's state machine, game start and exit around it, and the two stops that never
// return (the fatal error and the program exit), which idle while the console goes on.
#include <cstring>

#include "generated/recomp/lib/kernel/lib_kernel.h"
#include "recomp/game/system/system_core.h"

namespace {

constexpr uint32_t ROOT_COUNTER_1 = 0xF2000001u; // counter id: 0xF2 in the top byte, counter 1
constexpr uint32_t COUNTER_TARGET = 0xFFFF;
constexpr uint32_t COUNTER_INTERRUPT_AT_TARGET = 0x1000;

} // namespace

// Main: game init, the heap fixed just above what it allocated, the main package opened, the
// service tables installed and the game's machine started, the default texture set loaded,
// then one tick of the machine per pass until it has finished; then the tables are removed
// and the program exits.
void F_80010a5c(void) { ENTRY(80010a5c);
    CHARGE(2);
    CALL(8009fcb8);
    CHARGE(2);
    CALL(80012bac);
    CHARGE(2);
    CALL(80012c74);
    CHARGE(2);
    CALL(80012ca0);
    system_call_with(sk_self, &psx_fn_8001dab0, 0);
    system_call_with(sk_self, &psx_fn_80012e04, MAIN_PACKAGE_NAME);
    CHARGE(2);
    CALL(80061d78); // its answer is not examined: every install of this system succeeds
    system_call_with(sk_self, &psx_fn_80015648, 0);
    do {
        CHARGE(2);
        CALL(80061ddc);
        BACKEDGE(2);
    } while ((R[2] & 0xFF) != 0);
    CHARGE(2);
    CALL(80061db8);
    CHARGE(2);
    CALL(80012d08);
}

// Game init, with interrupts off from the heap set-up to the random seed: the heap over the
// boot range, image bookkeeping, the interrupt manager, sound, memory cards, controllers (whose
// five-vblank wait inside this critical section ends by the wait's time-out), the file
// system, the display, root counter 1 (interrupt at 0xFFFF), CD music and the seed.
void F_80012bac(void) { ENTRY(80012bac);
    PUT(EXIT_BLOCK_WORD, 0);
    CHARGE(3);
    CALL(800a45b8);
    uint32_t base = GET(STARTUP_HEAP_START);
    uint32_t end = base + GET(STARTUP_HEAP_SIZE);
    PUT(HEAP_BASE_WORD, base);
    PUT(HEAP_END_WORD, end);
    R[4] = base;
    R[5] = end - base;
    CHARGE(9);
    CALL(800a447c);
    CHARGE(2);
    CALL(800127b4);
    CHARGE(2);
    CALL(8009fd28);
    CHARGE(2);
    CALL(80019de4);
    CHARGE(2);
    CALL(80025b14);
    CHARGE(2);
    CALL(8001d320);
    CHARGE(2);
    CALL(80012d90);
    CHARGE(2);
    CALL(80010bf4);
    R[4] = ROOT_COUNTER_1;
    R[5] = COUNTER_TARGET;
    R[6] = COUNTER_INTERRUPT_AT_TARGET;
    CHARGE(5);
    CALL(800a44a4);
    system_call_with(sk_self, &psx_fn_800a4570, ROOT_COUNTER_1);
    system_call_with(sk_self, &psx_fn_800a4540, ROOT_COUNTER_1);
    CHARGE(2);
    CALL(800146d0);
    CHARGE(2);
    CALL(800145c8);
    CHARGE(2);
    CALL(800a45a8);
    CHARGE(2);
}

// Fatal error, a0 = the message: printed with the fatal-error format, then the game idles.
// The console printed it only on its debug output, so a stopped game said nothing to the
// player; the message also goes to the log, and the PC side is told (it reports the stop
// and ends the program instead of leaving a black screen).
void F_80012cd8(void) { ENTRY(80012cd8);
    char message[128];
    guest_text(R[4], message, sizeof message);
    // The message ends in its own line break, which the log line and the report leave out.
    for (size_t n = std::strlen(message); n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r'); n--)
        message[n - 1] = 0;
    psx_log("system: fatal error: %s; the game stops here\n", message);
    system_print(sk_self, FATAL_ERROR_FORMAT, R[4]);
    game_fatal_stop(message);
    system_idle_forever();
}

// Program exit: the exit block freed through the kernel (it is 0, so nothing is), sound shut
// down, the display set up once more, the closing message, then the game idles.
void F_80012d08(void) { ENTRY(80012d08);
    R[4] = GET(EXIT_BLOCK_WORD);
    CHARGE(3);
    CALL(800a4498);
    CHARGE(2);
    CALL(8001a040);
    CHARGE(2);
    CALL(80010bf4);
    system_print(sk_self, CLOSING_MESSAGE);
    system_idle_forever();
}

// Game start: the system start-up and, when it succeeded, the game's machine started; v0 = 1
// then, else 0.
void F_80061d78(void) { ENTRY(80061d78);
    CHARGE(2);
    CALL(8005fa00);
    CHARGE(2);
    if ((R[2] & 0xFF) == 0) RETURN(0, 2);
    system_call_with(sk_self, &psx_fn_8006ba60, GAME_STATE_MACHINE);
    RETURN(1, 3);
}

// Game exit: the system shutdown; v0 = 1 when it reported success, else 0.
void F_80061db8(void) { ENTRY(80061db8);
    CHARGE(2);
    CALL(8005fab8);
    RETURN((R[2] & 0xFF) != 0 ? 1u : 0u, 4);
}

// One main-loop pass: a tick of the game's machine; v0 = 1 while it runs, 0 once finished.
void F_80061ddc(void) { ENTRY(80061ddc);
    system_call_with(sk_self, &psx_fn_8006bb18, GAME_STATE_MACHINE);
    RETURN((R[2] & 0xFF) == 0 ? 1u : 0u, 5);
}
