// Busy waits charged a stretch at a time. A wait loop whose pass reads only what an event can
// change (a word an interrupt handler writes, a device whose answer time is known) finds the
// same answer at every pass between two events, so its passes up to the next event are
// charged at once and the event is taken at the very cycle and half cycle where the
// pass-by-pass loop's back-edge check takes it. The guest clock, and so every event, stays
// exactly as the loop keeps it; only the host work of the passes goes.
#pragma once
#include <cstdint>

#include "runtime/guest/guest.h"

// 1: waits charge a stretch at a time; 0: the helpers below charge and count nothing, so every
// wait runs out its passes one by one as written, each with its own CHARGE and back-edge check,
// as the console loop runs (the tests compare the two).
extern int psx_wait_stretches;
// The passes charged at once since the process started, for the tests that compare a wait both
// ways: none while the passes run out one by one, some where a stretch was taken.
extern uint64_t psx_wait_passes_skipped;

// Charges up to `most` passes of `pass_halves` half cycles each that follow a pass run as
// written (after its back-edge check), stopping after the first pass whose back-edge finds an
// event due, without taking it: a loop whose passes write guest words writes what the last pass
// leaves, then makes that pass's back-edge check (EVENT_CHECK), so an event sees the words as
// the loop leaves them. None when an event is due already or the passes run out one by one.
// Returns the passes charged.
static inline uint64_t charge_passes(uint64_t pass_halves, uint64_t most) {
    if (most == 0 || !psx_wait_stretches || sk_event_due()) return 0;
    // The fewest passes whose half cycles reach the event: half + k p >= 2 (next - now). An
    // event further than 2^40 cycles away (none scheduled) is not reached by this stretch: the
    // caller's loop asks again.
    uint64_t gap = psx_next_event - psx_cycles;
    if (gap > (1ull << 40)) gap = 1ull << 40;
    const uint64_t need = 2 * gap - psx_instruction_half;
    const uint64_t k = (need + pass_halves - 1) / pass_halves;
    const uint64_t run = k < most ? k : most;
    psx_cycles.halves += pass_halves * run;
    psx_wait_passes_skipped += run;
    psx_halves_unrun += pass_halves * run;
    return run;
}

// The same for passes that write nothing, with the last pass's back-edge check.
static inline uint64_t wait_passes(uint64_t pass_halves, uint64_t most) {
    const uint64_t run = charge_passes(pass_halves, most);
    if (run != 0 && sk_event_due()) psx_events();
    return run;
}

// The passes of `pass_halves` each, from now, whose start comes before guest cycle `at`: a
// pass that polls a device that answers from cycle `at` on sees it busy in just these passes.
// None while the passes are run out one by one.
static inline uint64_t passes_before(uint64_t at, uint64_t pass_halves) {
    if (!psx_wait_stretches) return 0;
    const uint64_t now = 2 * psx_cycles + psx_instruction_half;
    if (2 * at <= now) return 0;
    return (2 * at - now + pass_halves - 1) / pass_halves;
}

// The passes of `pass_halves` each, from now, that end before guest cycle `at`: their back-edge
// checks find the clock below it. None while the passes are run out one by one.
static inline uint64_t passes_ending_before(uint64_t at, uint64_t pass_halves) {
    if (!psx_wait_stretches || at <= psx_cycles) return 0;
    // As in charge_passes, a stretch reaches at most 2^40 cycles ahead.
    const uint64_t gap = at - psx_cycles < (1ull << 40) ? at - psx_cycles : 1ull << 40;
    return (2 * gap - psx_instruction_half - 1) / pass_halves;
}
