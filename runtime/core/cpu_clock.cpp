// The guest clock and the event point: the only place where time-driven work happens.
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/core/rollback_tick.h"

// Keeps the guest cycle count and the cycle at which psx_events is next due, and does the work
// that falls due: the vertical blank, the I/O update and the interrupt check. Raising an interrupt
// or ending a render hold can bring psx_next_event forward; psx_events sets it again from the
// nearer of frame_at and the I/O deadline. While rollback_resim is set, psx_events only postpones
// itself, and the clock state saved at the start is put back at the end.
psx_clock_count psx_cycles;
psx_event_count psx_next_event = PSX_VBLANK_CYCLES;
psx_half_count psx_instruction_half;
// Busy waits charge a stretch at a time (runtime/guest/waits.h); tests set 0 to run them pass
// by pass.
int psx_wait_stretches = 1;
uint64_t psx_wait_passes_skipped;
uint64_t psx_halves_unrun;

uint64_t frame_at = PSX_VBLANK_CYCLES;
uint32_t sk_istat, sk_imask;
int psx_in_exception;
int render_hold;
uint64_t render_hold_start;
int rollback_resim;

static struct {
    uint64_t cycles, next_event, frame_at;
    uint32_t half, istat, imask;
} resim_saved;

void irq_raise(int n) {
    sk_istat |= 1u << (n & 31);
    psx_next_event = psx_cycles;
}

void irq_poke(void) { psx_next_event = psx_cycles; }

void psx_check_irq(void) {
    // Status bits 0 and 10, the global enable and the hardware interrupt line's mask, must both be
    // set.
    if (!psx_in_exception && (cop0[12] & 0x401u) == 0x401u && (sk_istat & sk_imask) != 0)
        psx_hooks.bios_exception();
}

void psx_events(void) {
    if (rollback_resim) {
        psx_next_event = psx_cycles + PSX_RESIM_DEADLINE;
        return;
    }
    // A hold older than PSX_HOLD_MAX_AGE stops counting, so a list that never ends cannot block
    // the blank for good.
    bool held = render_hold && psx_cycles - render_hold_start <= PSX_HOLD_MAX_AGE;
    if (held) {
        // The vertical blank waits for the end of the frame's GPU list.
        if (psx_cycles >= frame_at) frame_at = psx_cycles + PSX_HOLD_STEP;
    } else if (psx_cycles >= frame_at) {
        // At most one blank per call; a late one moves the grid.
        frame_at += PSX_VBLANK_CYCLES;
        // With period P, a blank due at P but reached at 2.5P first gets 2P, still past, so the
        // next is due at 3.5P.
        if (psx_cycles >= frame_at) frame_at = psx_cycles + PSX_VBLANK_CYCLES;
        render_hold = 0;
        psx_trace("vblank sr=%08x istat=%03x imask=%03x inexc=%d\n", cop0[12], sk_istat, sk_imask,
                  psx_in_exception);
        psx_hooks.io_vblank();
        psx_hooks.bios_vblank();
        psx_hooks.gpu_vblank();
        psx_hooks.host_present();
        psx_hooks.host_frame_wait();
    }
    psx_hooks.io_update();
    // Overwrites an event point that irq_raise set during the hooks above; the check at the end
    // still sees its bit in sk_istat.
    psx_next_event = frame_at;
    uint64_t io = psx_hooks.io_next_deadline();
    if (io < psx_next_event) psx_next_event = io;
    psx_check_irq();
}

void psx_render_hold_begin(void) {
    render_hold = 1;
    render_hold_start = psx_cycles;
}

void psx_render_hold_end(void) {
    if (!render_hold) return;
    render_hold = 0;
    frame_at = psx_cycles + PSX_HOLD_RELEASE;
    if (psx_next_event > frame_at) psx_next_event = frame_at;
}

void psx_rollback_resim_begin(void) {
    // A second begin would replace the saved clock with resimulated values.
    if (rollback_resim) return;
    resim_saved = {psx_cycles, psx_next_event, frame_at, psx_instruction_half, sk_istat, sk_imask};
    rollback_resim = 1;
    psx_next_event = psx_cycles + PSX_RESIM_DEADLINE;
}

void psx_rollback_resim_end(void) {
    if (!rollback_resim) return;
    rollback_resim = 0;
    psx_cycles = resim_saved.cycles;
    psx_next_event = resim_saved.next_event;
    frame_at = resim_saved.frame_at;
    psx_instruction_half = resim_saved.half;
    sk_istat = resim_saved.istat;
    sk_imask = resim_saved.imask;
}

int psx_rollback_resimulating(void) { return rollback_resim; }

namespace {
int tick_slot = -1;
uint32_t tick_run;
uint32_t first_runs[PSX_ROLLBACK_SLOTS];
} // namespace

void psx_rollback_tick_begin(uint32_t slot) {
    tick_slot = (int)(slot % PSX_ROLLBACK_SLOTS);
    tick_run++;
    // A slot first run as 7 and resimulated as 9 keeps 7 here.
    if (!rollback_resim) first_runs[tick_slot] = tick_run;
}

void psx_rollback_tick_end(void) { tick_slot = -1; }
int psx_rollback_tick_slot(void) { return tick_slot; }
uint32_t psx_rollback_tick_run(void) { return tick_run; }
uint32_t psx_rollback_first_run(uint32_t slot) { return first_runs[slot % PSX_ROLLBACK_SLOTS]; }

void psx_core_reset(void) {
    std::memset(R, 0, sizeof R);
    LO = HI = 0;
    std::memset(psx_ram, 0, sizeof psx_ram);
    // The memset bypasses the store path, so the pages are marked by hand.
    psx_ram_mark(0, sizeof psx_ram);
    psx_pages_reset();
    std::memset(psx_scratch, 0, sizeof psx_scratch);
    std::memset(psx_hoststr, 0, sizeof psx_hoststr);
    std::memset(cop0, 0, sizeof cop0);
    psx_cycles = 0;
    psx_halves_unrun = 0;
    frame_at = psx_next_event = PSX_VBLANK_CYCLES;
    render_hold = 0;
    render_hold_start = 0;
    rollback_resim = 0;
    tick_slot = -1;
    std::memset(first_runs, 0, sizeof first_runs);
    psx_instruction_half = 0;
    sk_imask = sk_istat = 0;
    psx_in_exception = 0;
}
