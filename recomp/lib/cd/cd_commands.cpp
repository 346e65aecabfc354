// The CD library's layer over its controller driver: accessors of the driver's status
// words, the library reset, the setters of the message level and of the two driver
// callbacks, the command issue with retries, and thin forwarders to the driver's routines.
#include "generated/recomp/lib/cd/lib_cd.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t LID_OPEN = 0x10;
constexpr uint32_t CMD_STATUS = 1;
constexpr uint32_t CMD_SET_LOCATION = 2;
constexpr int ATTEMPTS = 4;
constexpr uint32_t CD_DMA_CHANNEL = 3;

constexpr uint32_t RESET_LIGHT = 2;
constexpr uint32_t RESET_WITH_AUDIO = 1;

// Stores a0 into `word`; v0 = its previous value.
template <typename T> void swap_word(guest_var<T> word) {
    uint32_t old = GET(word);
    PUT(word, R[4]);
    R[2] = old;
    CHARGE(4);
}

// The driver's command issue: c with parameter p, no result, `no_wait` as its a3.
uint32_t issue(uint32_t c, uint32_t p, uint32_t no_wait, uint32_t caller) {
    R[4] = c;
    R[5] = p;
    R[6] = 0;
    R[7] = no_wait;
    CHARGE(6);
    CALL_RA(800ab7fc, caller);
    return R[2];
}

} // namespace

// v0 = the drive status byte (bit 0x10: the lid is open).
void F_800a5788(void) { ENTRY(800a5788); RETURN(GET(CD_DRIVE_STATUS), 3); }

// v0 = the parameter byte of the last set-mode command.
void F_800a5798(void) { ENTRY(800a5798); RETURN(GET(CD_LAST_MODE), 3); }

// v0 = the address of the last set-location position.
void F_800a57a8(void) { ENTRY(800a57a8); RETURN(CD_LAST_POSITION, 3); }

// Library reset: a0 mode 2 resets the driver lightly; any other mode initialises driver and
// controller in full, mode 1 also sets up CD audio. v0 = 1 done, 0 failed.
void F_800a57b4(void) { ENTRY(800a57b4);
    uint32_t mode = R[4];
    CHARGE(3);
    if (mode == RESET_LIGHT) {
        CHARGE(2);
        CALL(800abe54);
        RETURN(1, 3);
    }
    CHARGE(2);
    CALL(800abea0);
    CHARGE(2);
    if (R[2] != 0) RETURN(0, 3);
    CHARGE(2);
    if (mode == RESET_WITH_AUDIO) {
        CHARGE(2);
        CALL(800abd64);
        CHARGE(2);
        if (R[2] != 0) RETURN(0, 3);
    }
    RETURN(1, 3);
}

// Forwards to the driver's controller reset.
void F_800a5820(void) { ENTRY(800a5820);
    CHARGE(2);
    TAILCALL(800abc90);
}

// Sets the message level to a0; v0 = the previous level.
void F_800a5840(void) { ENTRY(800a5840); swap_word(CD_MESSAGE_LEVEL); }

// Forwards to the driver's data-ready wait.
void F_800a5854(void) { ENTRY(800a5854);
    CHARGE(2);
    TAILCALL(800ab534);
}

// Sets the completion callback to a0; v0 = the previous one.
void F_800a5874(void) { ENTRY(800a5874); swap_word(CD_COMPLETION_CALLBACK); }

// Sets the data-ready callback to a0; v0 = the previous one.
void F_800a5888(void) { ENTRY(800a5888); swap_word(CD_DATA_READY_CALLBACK); }

// Command issue with retries: a0 command (low byte), a1 parameter address or 0. A command
// whose parameter is a position goes after a set-location command; with the lid open a
// status command goes first. v0 = 1 done, 0 when four attempts failed. The completion
// callback is kept away from the preliminary commands and is as it was at the end.
void F_800a59d8(void) { ENTRY(800a59d8);
    uint32_t c = R[4] & 0xFF, p = R[5];
    uint32_t kept = GET(CD_COMPLETION_CALLBACK);
    CHARGE(5);
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        PUT(CD_COMPLETION_CALLBACK, 0);
        CHARGE(4);
        if (c != CMD_STATUS && (GET(CD_DRIVE_STATUS) & LID_OPEN) != 0) issue(CMD_STATUS, 0, 0, sk_self);
        CHARGE(4);
        if (p != 0 && GET(CD_COMMAND_POSITION_TABLE, c) != 0) {
            CHARGE(2);
            if (issue(CMD_SET_LOCATION, p, 0, sk_self) != 0) {
                BACKEDGE(2);
                continue;
            }
        }
        PUT(CD_COMPLETION_CALLBACK, kept);
        CHARGE(2);
        if (issue(c, p, 1, sk_self) == 0) RETURN(1, 3);
        BACKEDGE(2);
    }
    PUT(CD_COMPLETION_CALLBACK, kept);
    RETURN(0, 4);
}

// Forwards to the driver's sector transfer with wait: a1 words to a0.
void F_800a5c78(void) { ENTRY(800a5c78);
    CHARGE(2);
    TAILCALL(800ac1e8);
}

// Forwards to the driver's started sector transfer: a1 words to a0.
void F_800a5c98(void) { ENTRY(800a5c98);
    CHARGE(2);
    TAILCALL(800ac2e8);
}

// Installs a0 as DMA channel 3's completion handler (0 removes it); v0 = the previous one.
void F_800a5cb8(void) { ENTRY(800a5cb8);
    R[5] = R[4];
    R[4] = CD_DMA_CHANNEL;
    CHARGE(4);
    TAILCALL(8009fd88);
}

// Forwards to the driver's DMA wait.
void F_800a5cdc(void) { ENTRY(800a5cdc);
    CHARGE(2);
    TAILCALL(800ac080);
}
