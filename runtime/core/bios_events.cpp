// Kernel state outside the calls: the event table, the interrupt chains, the exception entry
// with its non-local return, the per-vblank pad reports and VSync event, and the reset.
//
// The exception entry is plain C on purpose: B0:17h leaves through longjmp to the entry's
// return point, abandoning every host frame of the guest code that ran since. Nothing in
// those frames owns a resource, and the entry keeps what it must restore in static storage.
#include <csetjmp>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "runtime/core/cpu.h"

bios_state_t bios_state;

// ---------------------------------------------------------------------------
// Seams
static int32_t absent_open(const char*, uint32_t) { return -1; }
static int32_t absent_lseek(uint32_t, int32_t, int32_t) { return -1; }
static int32_t absent_rw(uint32_t, uint32_t, int32_t, int) { return -1; }
static int32_t absent_close(uint32_t) { return -1; }
static uint32_t absent_firstfile(const char*, uint32_t) { return 0; }
static uint32_t absent_nextfile(uint32_t) { return 0; }
static int32_t absent_erase(const char*) { return 0; }
static int32_t absent_sector(uint32_t, uint32_t, uint32_t, int) { return 0; }
static int32_t absent_present(uint32_t) { return 0; }
static int absent_pad_connected(uint32_t) { return 0; }
static uint32_t absent_pad_buttons(uint32_t) { return 0; }

static const bios_card_t card_absent = {
    absent_open,    absent_lseek, absent_rw,     absent_close,   absent_firstfile,
    absent_nextfile, absent_erase, absent_sector, absent_present, nullptr, nullptr,
};
static const bios_host_t host_absent = {absent_pad_connected, absent_pad_buttons, nullptr};

bios_card_t bios_card = card_absent;
bios_host_t bios_host = host_absent;

void bios_set_defaults(void) {
    bios_card = card_absent;
    bios_host = host_absent;
}

void bios_install(void) {
    psx_hooks.bios_call = bios_call;
    psx_hooks.bios_vblank = bios_vblank;
    psx_hooks.bios_exception = bios_exception;
    io_hooks.bios_deliver_event = bios_deliver_event; // the sound channel's completion event
}

// ---------------------------------------------------------------------------
// The exception entry's return point and what it restores.
static jmp_buf exc_jb;
static int exc_active; // exc_jb is valid
static psx_saved_regs exc_saved;
static uint32_t exc_saved_sr;

void bios_reset(void) {
    std::memset(&bios_state, 0, sizeof bios_state);
    bios_state.rnd = BIOS_RND_RESET;
    exc_active = 0;
}

uint32_t bios_get_rnd(void) { return bios_state.rnd; }
void bios_set_rnd(uint32_t seed) { bios_state.rnd = seed; }

// ---------------------------------------------------------------------------
// Events

void bios_deliver_event(uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < BIOS_EVENT_SLOTS; i++) {
        bios_event* e = &bios_state.ev[i];
        if (!e->used || e->cls != cls || e->spec != spec || e->state != BIOS_STATE_ENABLED) continue;
        if (e->mode == BIOS_MODE_READY) {
            e->state = BIOS_STATE_READY;
        } else if (e->mode == BIOS_MODE_CALL && e->handler) {
            // The handler runs on the deliverer's registers and gives them all back.
            psx_saved_regs saved;
            psx_regs_save(&saved);
            R[31] = 0;
            psx_call(e->handler);
            psx_regs_restore(saved);
        }
    }
}

// The slot of an event handle, or -1 for anything that is not one (the failure handle
// 0xFFFFFFFF of B0:08h above all: it must not reach slot 31).
static int event_slot(uint32_t handle) {
    if ((handle & ~(BIOS_EVENT_SLOTS - 1)) != BIOS_EVENT_HANDLE) return -1;
    return (int)(handle & (BIOS_EVENT_SLOTS - 1));
}

void bios_event_call(uint32_t number) {
    if (number == 0x07) {
        bios_deliver_event(R[4], R[5]);
        return;
    }
    if (number == 0x08) {
        for (uint32_t i = 0; i < BIOS_EVENT_SLOTS; i++) {
            bios_event* e = &bios_state.ev[i];
            if (e->used) continue;
            *e = bios_event{R[4], R[5], R[6], R[7], 1, BIOS_STATE_DISABLED};
            R[2] = BIOS_EVENT_HANDLE + i;
            return;
        }
        R[2] = BIOS_EVENT_NONE;
        return;
    }
    if (number == 0x20) {
        for (bios_event& e : bios_state.ev)
            if (e.used && e.cls == R[4] && e.spec == R[5] && e.state == BIOS_STATE_READY)
                e.state = BIOS_STATE_ENABLED;
        return;
    }
    int slot = event_slot(R[4]);
    if (slot < 0) {
        R[2] = 0;
        return;
    }
    bios_event* e = &bios_state.ev[slot];
    switch (number) {
    case 0x09: e->used = 0; R[2] = 1; break;
    case 0x0A: // wait: never blocks
        if (e->state == BIOS_STATE_READY) e->state = BIOS_STATE_ENABLED;
        R[2] = 1;
        break;
    case 0x0B:
        R[2] = e->state == BIOS_STATE_READY ? 1u : 0u;
        if (e->state == BIOS_STATE_READY) e->state = BIOS_STATE_ENABLED;
        break;
    case 0x0C:
        if (e->state == BIOS_STATE_DISABLED) e->state = BIOS_STATE_ENABLED;
        R[2] = 1;
        break;
    case 0x0D: e->state = BIOS_STATE_DISABLED; R[2] = 1; break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Interrupt chains. The entry registered last runs first.

void bios_chain_insert(uint32_t priority, uint32_t entry) {
    uint32_t* head = &bios_state.irq_chain[priority & (BIOS_CHAINS - 1)];
    SW(entry + IRQ_ENTRY_NEXT, *head);
    *head = entry;
}

void bios_chain_remove(uint32_t priority, uint32_t entry) {
    uint32_t* head = &bios_state.irq_chain[priority & (BIOS_CHAINS - 1)];
    if (*head == 0) return;
    if (*head == entry) {
        *head = LW(entry + IRQ_ENTRY_NEXT);
        return;
    }
    uint32_t at = *head;
    for (uint32_t n = 0; n < BIOS_CHAIN_LIMIT && at; n++) {
        uint32_t next = LW(at + IRQ_ENTRY_NEXT);
        if (next == entry) {
            SW(at + IRQ_ENTRY_NEXT, LW(entry + IRQ_ENTRY_NEXT));
            return;
        }
        at = next;
    }
}

// ---------------------------------------------------------------------------
// Exception entry

static void run_chains(void) {
    for (uint32_t c = 0; c < BIOS_CHAINS; c++) {
        uint32_t entry = bios_state.irq_chain[c];
        for (uint32_t n = 0; n < BIOS_CHAIN_LIMIT && entry; n++) {
            uint32_t second = LW(entry + IRQ_ENTRY_SECOND);
            uint32_t first = LW(entry + IRQ_ENTRY_FIRST);
            if (first) {
                R[4] = 0;
                R[31] = 0;
                psx_call(first);
                uint32_t result = R[2];
                if (result && second) {
                    R[4] = result;
                    R[31] = 0;
                    psx_call(second);
                }
            }
            // Read only now: a handler may have unlinked its entry.
            entry = LW(entry + IRQ_ENTRY_NEXT);
        }
    }
}

// Resumes the guest's interrupt manager where it saved its hook jump buffer, as if the save
// had returned 1. The manager leaves through B0:17h.
static void run_hook(void) {
    uint32_t b = bios_state.hook_entry;
    if (!b) return;
    R[31] = LW(b + HOOK_RA);
    R[29] = LW(b + HOOK_SP);
    R[30] = LW(b + HOOK_FP);
    for (uint32_t i = 0; i < 8; i++) R[16 + i] = LW(b + HOOK_S0 + 4 * i);
    R[28] = LW(b + HOOK_GP);
    R[2] = 1;
    psx_call(R[31]);
}

void bios_exception(void) {
    if (psx_in_exception) return;
    psx_regs_save(&exc_saved);
    exc_saved_sr = psx_sr();
    psx_in_exception = 1;
    psx_trace("excepcion istat=%03x hook=%08x chain0=%08x\n", sk_istat, bios_state.hook_entry,
              bios_state.irq_chain[0]);
    // Push the interrupt-enable/kernel-mode pairs as the CPU does: interrupts are now off.
    psx_set_sr((exc_saved_sr & ~0x3Fu) | ((exc_saved_sr << 2) & 0x3Cu));
    exc_active = 1;
    if (setjmp(exc_jb) == 0) {
        run_chains();
        run_hook();
    }
    // Reached exactly once per entry: after a normal return or through B0:17h.
    exc_active = 0;
    psx_regs_restore(exc_saved);
    psx_in_exception = 0;
    psx_set_sr(exc_saved_sr); // forces an event check: an interrupt still pending comes next
}

void bios_return_from_exception(void) {
    if (psx_in_exception && exc_active) std::longjmp(exc_jb, 1);
    psx_trace("ReturnFromException fuera de excepcion\n");
}

// ---------------------------------------------------------------------------
// Vertical blank: the pad reports go straight into the registered buffers (no tag clears),
// then the VSync event, then the card layer's time-driven work (writing cards to disk).

void bios_vblank(void) {
    for (uint32_t port = 0; port < 2; port++) {
        uint32_t addr = bios_state.pad_buf[port];
        if (!addr) continue;
        uint32_t room;
        uint8_t* p = psx_ptr(addr, &room);
        if (!p) continue; // a register address
        uint8_t report[PAD_REPORT_SIZE] = {0xFF, 0x00, 0xFF, 0xFF};
        if (bios_host.host_pad_connected(port)) {
            uint32_t up = ~bios_host.host_pad_buttons_port(port);
            report[0] = 0x00;
            report[1] = 0x41;
            report[2] = (uint8_t)up;
            report[3] = (uint8_t)(up >> 8);
        }
        for (uint32_t i = 0; i < PAD_REPORT_SIZE && i < room; i++) p[i] = report[i];
        psx_ram_mark_ptr(p, PAD_REPORT_SIZE < room ? PAD_REPORT_SIZE : room);
    }
    bios_deliver_event(BIOS_CLASS_VSYNC, BIOS_SPEC_VSYNC);
    if (bios_card.mcd_vblank) bios_card.mcd_vblank();
}
