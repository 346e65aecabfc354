// The memory-card library's machinery: initialise and start, the completion callback, the
// synchronisation call, status to result code, the vertical-blank stepper, the device
// prefix, the eight card events with their handlers, the event waits and sums, and the
// four-entry step stack. Commands run as steps, one step call per vertical blank, from the
// stepper in vertical-blank slot 7 (interrupt time); the event handlers run inside the
// kernel calls that deliver their events.
#include "recomp/lib/card/card_library.h"
#include "runtime/guest/waits.h"

using namespace card;

namespace {

constexpr uint32_t STEPPER = 0x800A963Cu;
constexpr uint32_t STEPPER_SLOT = 7;

// The waits are busy loops that let guest time pass only by the cycles of their passes: two
// cycles a pass in the synchronisation call's wait (some 282,000 passes a vertical blank),
// eight in the two event waits. The words they read change only at events (the stepper at a
// vertical blank, the handlers inside the kernel's delivery), so after a pass that finds the
// word as it was, the passes up to the next event are charged a stretch at a time.
constexpr uint32_t SYNC_WAIT_PASS_CYCLES = 2;
constexpr uint32_t EVENT_WAIT_PASS_CYCLES = 8;

// The eight card events, in the order of their descriptor and flag words: the software end,
// error, time-out and new-card events, then the hardware ones. Every handler is called.
constexpr uint32_t EVENT_MODE_CALL = 0x1000;
constexpr uint32_t EVENT_COUNT = 8;
constexpr uint32_t CLASS_EVENTS = 4;
constexpr uint32_t SOFTWARE_FIRST = 0;
constexpr uint32_t HARDWARE_FIRST = 4;
struct card_event {
    uint32_t cls, spec, handler;
};
constexpr card_event EVENTS[EVENT_COUNT] = {
    {0xF4000001u, 0x0004, 0x800A971Cu}, {0xF4000001u, 0x8000, 0x800A9730u},
    {0xF4000001u, 0x0100, 0x800A9744u}, {0xF4000001u, 0x2000, 0x800A9758u},
    {0xF0000011u, 0x0004, 0x800A976Cu}, {0xF0000011u, 0x8000, 0x800A9780u},
    {0xF0000011u, 0x0100, 0x800A9794u}, {0xF0000011u, 0x2000, 0x800A97A8u},
};

constexpr uint32_t STACK_ENTRIES = 4;

// The event sum of one class: end + 2 x error + 4 x time-out + 8 x new card.
uint32_t event_sum(uint32_t first) {
    uint32_t sum = GET(CARD_EVENT_FLAGS, first) + 2 * GET(CARD_EVENT_FLAGS, first + 1) +
                   4 * GET(CARD_EVENT_FLAGS, first + 2) + 8 * GET(CARD_EVENT_FLAGS, first + 3);
    return sum;
}

// Waits until an event of the class at `first` has arrived, tests the other class's four
// descriptors, clears this class's flags; v0 = the event status, v1 = 0.
void wait_for_event(uint32_t self, uint32_t first, uint32_t other) {
    const uint32_t sk_self = self;
    uint32_t sum;
    for (;;) {
        sum = event_sum(first);
        if (sum != 0) break;
        BACKEDGE(2 * EVENT_WAIT_PASS_CYCLES);
        if (event_sum(first) == 0) wait_passes(2 * EVENT_WAIT_PASS_CYCLES, UINT64_MAX);
    }
    CHARGE(12);
    for (uint32_t i = 0; i < CLASS_EVENTS; i++) {
        R[4] = GET(CARD_EVENT_DESCRIPTORS, other + i);
        CHARGE(3);
        CALL(800b23d4);
    }
    for (uint32_t i = 0; i < CLASS_EVENTS; i++) PUT(CARD_EVENT_FLAGS, first + i, 0);
    R[2] = SRA(sum, 1);
    R[3] = 0;
    CHARGE(8);
}

// An event handler: its flag becomes 1; v0 = 0.
void event_arrived(uint32_t flag) {
    PUT(CARD_EVENT_FLAGS, flag, 1);
    RETURN(0, 4);
}

} // namespace

// Initialise: no card known, no completion callback, then the kernel's card services start
// (a0 passed on); v0 = 0.
void F_800a84a8(void) { ENTRY(800a84a8);
    PUT(CARD_KNOWN_MASK, 0);
    PUT(CARD_COMPLETION_CALLBACK, 0);
    CHARGE(4);
    CALL(800a97bc);
    RETURN(0, 3);
}

// Start: an empty step stack, no command, no file open, the eight events open, and the
// stepper in vertical-blank slot 7 (whatever was there is dropped). The known cards and the
// completion callback stay.
void F_800a84d4(void) { ENTRY(800a84d4);
    CHARGE(2);
    CALL(800b20b4);
    PUT(CARD_COMMAND, 0);
    PUT(CARD_RESULT, 0);
    PUT(CARD_FINISHED, 0);
    PUT(CARD_FD, 0xFFFFFFFFu);
    CHARGE(7);
    CALL(800a97ec);
    R[4] = STEPPER_SLOT;
    R[5] = STEPPER;
    CHARGE(4);
    CALL(8009fdec);
    CHARGE(2);
}

// Sets the completion callback to a0; v0 = the previous one.
void F_800a9170(void) { ENTRY(800a9170);
    uint32_t old = GET(CARD_COMPLETION_CALLBACK);
    PUT(CARD_COMPLETION_CALLBACK, R[4]);
    RETURN(old, 5);
}

// Synchronise: a0 = 0 waits for the command to finish, otherwise polls; a1 and a2 (each
// skipped when 0) receive the command and the result. v0 = -1 when nothing was started, 0
// while it runs (the result so far), 1 when it has finished: a finished command is reported
// once.
void F_800a9184(void) { ENTRY(800a9184);
    uint32_t mode = R[4], command_at = R[5], result_at = R[6];
    CHARGE(6);
    if (GET(CARD_COMMAND) == 0 && GET(CARD_FINISHED) == 0) RETURN(0xFFFFFFFFu, 3);
    if (mode == 0) {
        // The stepper finishes the command at a vertical blank, taken at this back-edge.
        while (GET(CARD_FINISHED) == 0) {
            BACKEDGE(2 * SYNC_WAIT_PASS_CYCLES);
            if (GET(CARD_FINISHED) == 0) wait_passes(2 * SYNC_WAIT_PASS_CYCLES, UINT64_MAX);
        }
        CHARGE(2);
    } else if (GET(CARD_FINISHED) == 0) {
        CHARGE(3);
        if (result_at != 0) SW(result_at, GET(CARD_RESULT));
        CHARGE(3);
        if (command_at != 0) SW(command_at, GET(CARD_COMMAND));
        RETURN(0, 5);
    }
    CHARGE(2);
    if (result_at != 0) SW(result_at, GET(CARD_FINISHED_RESULT));
    CHARGE(3);
    if (command_at != 0) SW(command_at, GET(CARD_FINISHED_COMMAND));
    PUT(CARD_FINISHED, 0);
    RETURN(1, 6);
}

// Event status to result code: end 0, error 2, time-out 1, new card 3, any other status
// (several events at once, negative values) status | 0x8000; in v0 and v1.
void F_800a95e8(void) { ENTRY(800a95e8);
    uint32_t status = R[4], result;
    CHARGE(2);
    switch (status) {
    case 0: result = RESULT_DONE; break;
    case 1: result = RESULT_ERROR; break;
    case 2: result = RESULT_NO_CARD; break;
    case 4: result = RESULT_NEW_CARD; break;
    default: result = status | 0x8000u; break;
    }
    R[3] = result;
    RETURN(result, 8);
}

// The vertical-blank stepper: runs the top step once; when that emptied the stack, the
// command has finished: it moves to the finished words for the synchronisation call and the
// completion callback, if any, is called with the command and the result.
void F_800a963c(void) { ENTRY(800a963c);
    CHARGE(2);
    CALL(800b21ac);
    CHARGE(2);
    if (R[2] != 0) return;
    CALL(800b2140);
    CHARGE(2);
    CALL(800b21ac);
    CHARGE(2);
    if (R[2] == 0) return;
    PUT(CARD_FINISHED, 1);
    PUT(CARD_FINISHED_COMMAND, GET(CARD_COMMAND));
    PUT(CARD_FINISHED_RESULT, GET(CARD_RESULT));
    PUT(CARD_COMMAND, 0);
    PUT(CARD_RESULT, 0);
    CHARGE(10);
    if (GET(CARD_COMPLETION_CALLBACK) == 0) return;
    R[4] = GET(CARD_FINISHED_COMMAND);
    R[5] = GET(CARD_FINISHED_RESULT);
    CHARGE(5);
    CALL_AT(CARD_COMPLETION_CALLBACK);
    CHARGE(2);
}

// The device prefix of slot a0 into the six bytes at a1 (any alignment): the template, then
// '0' + slot / 16 and '0' + slot % 16 (rounding toward zero) in bytes 2 and 3.
void F_800a96c0(void) { ENTRY(800a96c0);
    int32_t slot = (int32_t)R[4];
    uint32_t buf = R[5];
    uint32_t word = LW(CARD_DEVICE_TEMPLATE);
    psx_swl(buf + 3, word);
    psx_swr(buf, word);
    SB(buf + 4, GET(CARD_DEVICE_TEMPLATE, 4));
    SB(buf + 5, GET(CARD_DEVICE_TEMPLATE, 5));
    SB(buf + 2, (uint32_t)('0' + slot / 16));
    SB(buf + 3, (uint32_t)('0' + slot % 16));
    CHARGE(16);
}

// The event handlers, one a card event: each sets its own flag.
void F_800a971c(void) { ENTRY(800a971c); event_arrived(SOFTWARE_FIRST + 0); }
void F_800a9730(void) { ENTRY(800a9730); event_arrived(SOFTWARE_FIRST + 1); }
void F_800a9744(void) { ENTRY(800a9744); event_arrived(SOFTWARE_FIRST + 2); }
void F_800a9758(void) { ENTRY(800a9758); event_arrived(SOFTWARE_FIRST + 3); }
void F_800a976c(void) { ENTRY(800a976c); event_arrived(HARDWARE_FIRST + 0); }
void F_800a9780(void) { ENTRY(800a9780); event_arrived(HARDWARE_FIRST + 1); }
void F_800a9794(void) { ENTRY(800a9794); event_arrived(HARDWARE_FIRST + 2); }
void F_800a97a8(void) { ENTRY(800a97a8); event_arrived(HARDWARE_FIRST + 3); }

// Opens the eight card events (each calls its handler), enables them and clears their
// flags, inside a critical section that it leaves only when interrupts were on before.
void F_800a97ec(void) { ENTRY(800a97ec);
    CHARGE(2);
    CALL(800a45b8);
    uint32_t was_enabled = R[2];
    CHARGE(1);
    for (uint32_t i = 0; i < EVENT_COUNT; i++) {
        R[4] = EVENTS[i].cls;
        R[5] = EVENTS[i].spec;
        R[6] = EVENT_MODE_CALL;
        R[7] = EVENTS[i].handler;
        CHARGE(6);
        CALL(800b23a4);
        PUT(CARD_EVENT_DESCRIPTORS, i, R[2]);
        CHARGE(1);
    }
    for (uint32_t i = 0; i < EVENT_COUNT; i++) {
        R[4] = GET(CARD_EVENT_DESCRIPTORS, i);
        CHARGE(3);
        CALL(800b23b4);
    }
    CHARGE(2);
    CALL(800a9a9c);
    CHARGE(2);
    if (was_enabled != 1) return;
    CALL(800a45a8);
    CHARGE(2);
}

// Resets the card events: each of the eight is tested (its answer not used), then every
// flag is cleared; v0 = 0.
void F_800a9a9c(void) { ENTRY(800a9a9c);
    for (uint32_t i = 0; i < EVENT_COUNT; i++) {
        R[4] = GET(CARD_EVENT_DESCRIPTORS, i);
        CHARGE(3);
        CALL(800b23d4);
    }
    for (uint32_t i = 0; i < EVENT_COUNT; i++) PUT(CARD_EVENT_FLAGS, i, 0);
    RETURN(0, 10);
}

// Waits for a software card event; v0 = its status, v1 = 0.
void F_800a9ba4(void) { ENTRY(800a9ba4); wait_for_event(sk_self, SOFTWARE_FIRST, HARDWARE_FIRST); }

// Waits for a hardware card event; v0 = its status, v1 = 0.
void F_800a9c7c(void) { ENTRY(800a9c7c); wait_for_event(sk_self, HARDWARE_FIRST, SOFTWARE_FIRST); }

// v0 = the software events' sum; nothing waits, nothing is cleared.
void F_800a9d54(void) { ENTRY(800a9d54); RETURN(event_sum(SOFTWARE_FIRST), 12); }

// v0 = the hardware events' sum.
void F_800a9d90(void) { ENTRY(800a9d90); RETURN(event_sum(HARDWARE_FIRST), 12); }

// Empties the step stack.
void F_800b20b4(void) { ENTRY(800b20b4);
    PUT(CARD_STEP_TOP, 0xFFFFFFFFu);
    CHARGE(4);
}

// Pushes the step routine a0 with a cleared context. The top is published last, so the
// stepper never runs an entry whose context is not cleared yet. A fifth entry is refused
// with the library's diagnostic.
void F_800b20c4(void) { ENTRY(800b20c4);
    uint32_t routine = R[4];
    int32_t index = (int32_t)GET(CARD_STEP_TOP) + 1;
    CHARGE(4);
    if (index > (int32_t)STACK_ENTRIES - 1) {
        print_diagnostic_framed(CARD_STACK_FULL_MESSAGE, sk_self);
        CHARGE(2);
        return;
    }
    for (uint32_t w = 0; w < STEP_CONTEXT_WORDS; w++)
        PUT(CARD_STEP_CONTEXTS, (uint32_t)index * STEP_CONTEXT_WORDS + w, 0);
    PUT(CARD_STEP_ROUTINES, (uint32_t)index, routine);
    PUT(CARD_STEP_TOP, (uint32_t)index);
    CHARGE(10);
}

// Runs the top step once with its context; when it has finished (v0 non-zero) the top,
// read again after the call, goes down by one.
void F_800b2140(void) { ENTRY(800b2140);
    int32_t top = (int32_t)GET(CARD_STEP_TOP);
    CHARGE(3);
    if (top < 0) return;
    R[4] = CARD_STEP_CONTEXTS.at((uint32_t)top * STEP_CONTEXT_WORDS);
    CHARGE(5);
    CALL_AT(CARD_STEP_ROUTINES.at((uint32_t)top));
    CHARGE(2);
    if (R[2] == 0) return;
    PUT(CARD_STEP_TOP, GET(CARD_STEP_TOP) - 1);
    CHARGE(4);
}

// v0 = 1 when the step stack is empty, else 0.
void F_800b21ac(void) { ENTRY(800b21ac);
    RETURN((int32_t)GET(CARD_STEP_TOP) < 0 ? 1 : 0, 4);
}
