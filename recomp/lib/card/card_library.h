// What the memory-card library's files share: the command and result codes, the step
// routines' addresses, the limits of the path buffers, and small helpers (the known-card bit,
// the diagnostic print, recording a command, the path-length bound).
#pragma once
#include "generated/recomp/lib/card/lib_card.h"
#include "recomp/lib/card/records.h"
#include "runtime/guest/guest.h"

namespace card {

// Command codes.
constexpr uint32_t COMMAND_CHECK = 1;
constexpr uint32_t COMMAND_ACCEPT = 2;
constexpr uint32_t COMMAND_READ = 3;
constexpr uint32_t COMMAND_WRITE = 4;

// Result codes.
constexpr uint32_t RESULT_DONE = 0;
constexpr uint32_t RESULT_NO_CARD = 1;
constexpr uint32_t RESULT_ERROR = 2;
constexpr uint32_t RESULT_NEW_CARD = 3;
constexpr uint32_t RESULT_DIRECTORY_NEW_CARD = 4;
constexpr uint32_t RESULT_NO_FILE = 5;

// Event statuses (the event sum shifted right by one).
constexpr uint32_t STATUS_END = 0;
constexpr uint32_t STATUS_ERROR = 1;
constexpr uint32_t STATUS_NEW_CARD = 4;

// Error reports a step retries after; the next one ends the command.
constexpr uint32_t ERROR_RETRIES = 15;

// Step routines.
constexpr uint32_t CHECK_STEP = 0x800A858Cu;
constexpr uint32_t ACCEPT_STEP = 0x800A87E0u;
constexpr uint32_t READ_STEP = 0x800A8AE0u;
constexpr uint32_t WRITE_STEP = 0x800A8D80u;

// A path is the five characters of the device prefix, the name and a zero byte in 32 bytes:
// names of at most 26 characters fit.
constexpr uint32_t PATH_BYTES = 32;
constexpr uint32_t PREFIX_LENGTH = 5;
constexpr uint32_t NAME_MAX = PATH_BYTES - PREFIX_LENGTH - 1;

// The frame every step routine with entries opens (the accept, read and write steps): its
// context's address lives in s0, which is saved with ra; every entry finds them there.
constexpr uint32_t STEP_FRAME = 24;
constexpr uint32_t STEP_SAVED_S0 = 16;
constexpr uint32_t STEP_SAVED_RA = 20;

// The step head's prologue: the frame open, s0 and ra saved, s0 = the context (a0).
inline void step_frame_open(void) {
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_S0, 16);
    frame_save(sp, STEP_SAVED_RA, 31);
    R[16] = R[4];
    CHARGE(4);
}

// A step's way out from any entry: v0 = done (0 more to do, 1 finished), s0 and ra
// restored, the frame closed.
inline void step_frame_leave(uint32_t done) {
    uint32_t sp = R[29];
    R[2] = done;
    frame_restore(sp, STEP_SAVED_S0, 16);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(5);
}

// The home slots a routine with a variable argument list stores its registers into.
constexpr uint32_t PRINT_FRAME = 16;

// The known-card bit of a slot: the shift takes the slot's low five bits (bits 0 and 16).
inline uint32_t known_bit(uint32_t slot) { return 1u << (slot & 31u); }

// Prints the library's diagnostic whose format lies at msg through the console's formatted
// print, with a1 to a3 as they stand. The caller's frame gives the print its home slots.
inline void print_diagnostic(uint32_t msg, uint32_t self) {
    const uint32_t sk_self = self;
    R[4] = msg;
    CHARGE(3);
    CALL(800a2d28);
}

// The same from a routine that has no frame of its own: a frame of home slots around it.
inline void print_diagnostic_framed(uint32_t msg, uint32_t self) {
    uint32_t sp = frame_open(PRINT_FRAME);
    print_diagnostic(msg, self);
    frame_close(sp, PRINT_FRAME);
}

// Records a command as every start does, the command word first, before its step is pushed:
// until the push publishes the step the stepper finds the stack empty.
inline void record_command(uint32_t command, uint32_t slot) {
    PUT(CARD_COMMAND, command);
    PUT(CARD_RESULT, 0);
    PUT(CARD_FINISHED, 0);
    PUT(CARD_SLOT, slot);
    CHARGE(4);
}

// The path of slot `slot` and the name at `name` into the 32 bytes at `path`: the device
// prefix, then the name appended.
inline void build_path(uint32_t self, uint32_t slot, uint32_t name, uint32_t path) {
    const uint32_t sk_self = self;
    R[4] = slot;
    R[5] = path;
    CHARGE(4);
    CALL(800a96c0);
    R[4] = path;
    R[5] = name;
    CHARGE(4);
    CALL(800ac538);
}

// A step's first move: the card check pushed to run on top of it, its own state 10 next.
inline void push_card_check(uint32_t self) {
    const uint32_t sk_self = self;
    R[4] = CHECK_STEP;
    CHARGE(4);
    CALL(800b20c4);
    PUT(STEP_STATE, R[16], 10);
    CHARGE(2);
}

// Whether a software card event has arrived (the event sum); when one has, *status = its
// event status, taken through the software event wait (which returns at once and clears the
// software flags).
inline bool software_event(uint32_t self, uint32_t* status) {
    const uint32_t sk_self = self;
    CHARGE(2);
    CALL(800a9d54);
    CHARGE(2);
    if (R[2] == 0) return false;
    CALL(800a9ba4);
    *status = R[2];
    return true;
}

// True when the zero-terminated name at addr fits a path (at most NAME_MAX characters); a
// null name appends nothing and fits. Otherwise writes the one log line of the refusal.
//
// The console routines append the name to the 32-byte path without a bound; the library's
// path buffer is followed by the completion callback word, and the listing's and the
// creation's by their kernel record and saved registers, so a long name would make the next
// completion jump to garbage. A name that does not fit is refused like a bad request.
inline bool name_fits(uint32_t name) {
    CHARGE(2);
    if (name == 0) return true;
    for (uint32_t i = 0; i <= NAME_MAX; i++) {
        CHARGE(4);
        if (LBU(name + i) == 0) return true;
        EVENT_CHECK();
    }
    char shown[NAME_MAX + 2];
    for (uint32_t i = 0; i <= NAME_MAX; i++) {
        uint32_t c = LBU(name + i);
        shown[i] = c >= 32 && c < 127 ? (char)c : '?';
    }
    shown[NAME_MAX + 1] = 0;
    psx_log("card: nombre de archivo demasiado largo (mas de %u caracteres), peticion rechazada: %s...\n",
               NAME_MAX, shown);
    return false;
}

} // namespace card
