// The kernel's memory-card services as the card library reaches them: the start-up that the
// library's initialisation runs once (card-service initialisation with a code block copied
// into kernel memory and two kernel patches, card-service start, card file system
// initialisation), the stop that nothing calls, the new-card clear, and one stub per kernel
// function. The kernel is emulated natively, so the patches land in low RAM that nothing
// reads or runs; the start-up still makes every call and every write in its order.
#include "recomp/lib/card/card_library.h"

namespace {

// Where the kernel keeps what the patches edit: entry 6 of the C0 table is the exception
// handler, entry 0x5B of the B0 table the routine of B0:5Bh.
constexpr uint32_t C0_EXCEPTION_HANDLER = 24;
constexpr uint32_t B0_VBLANK_ROUTINE = 364;
constexpr uint32_t HANDLER_ADDRESS_HIGH = 112; // a word: the upper half of an address
constexpr uint32_t HANDLER_ADDRESS_LOW = 116;  // a halfword, taken unsigned
constexpr uint32_t HANDLER_PATCH_AT = 40;      // the exception patch's place past that address
constexpr uint32_t HANDLER_SAVED_AT = 112;     // the stop writes the saved words back there
constexpr uint32_t VBLANK_ROUTINE_PATCH_AT = 2504;
constexpr uint32_t PATCH_WORDS = 5;
constexpr uint32_t SAVED_HANDLER_WORDS = 3;
constexpr uint32_t KERNEL_PATCH_WORDS = 28;

// The sector B0:4Eh reads to clear a card's new-card state, into guest RAM from address 0.
constexpr uint32_t NEW_CARD_SECTOR = 63;

// Copies n words upwards from src to dst.
void copy_words(uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        SW(dst + 4 * i, LW(src + 4 * i));
        BACKEDGE(5);
    }
}

// The patch routines' opening: no frame, so the return address waits in its word; a
// critical section entered (left by the caller), and the kernel table that B0:56h or
// B0:57h names; v0 = its address.
uint32_t patch_open(uint32_t self, guest_var<uint32_t> return_word, uint32_t table_call) {
    const uint32_t sk_self = self;
    PUT(return_word, R[31]);
    CHARGE(3);
    CALL(800a45b8);
    CHARGE(1);
    KERNEL_CALL(KERNEL_B0, table_call);
    return R[2];
}

// Their close: the cache flush (A0:44h), then back through the return word.
void patch_close(uint32_t self, guest_var<uint32_t> return_word) {
    const uint32_t sk_self = self;
    CHARGE(2);
    KERNEL_CALL(KERNEL_A0, 0x44);
    R[31] = GET(return_word);
    CHARGE(4);
}

} // namespace

// Card-service start-up: initialisation with the patches (a0 passed on), start, then the
// card file system's initialisation; v0 = 0.
void F_800a97bc(void) { ENTRY(800a97bc);
    CHARGE(2);
    CALL(800b22c4);
    CHARGE(2);
    CALL(800b2330);
    CHARGE(2);
    CALL(800b2394);
    RETURN(0, 3);
}

// A0:ABh. Asks for the state of the card in slot a0; the answer comes as a card event.
void F_800b21c4(void) { ENTRY(800b21c4); KERNEL_STUB(KERNEL_A0, 0xAB); }

// Clears the new-card state of the card in slot a0: B0:50h, then B0:4Eh reads sector 63 into
// guest RAM from 0; v0 = the answer of B0:4Eh. Both stubs' instructions stand here.
void F_800b21d4(void) { ENTRY(800b21d4);
    uint32_t slot = R[4];
    CHARGE(2);
    KERNEL_CALL(KERNEL_B0, 0x50);
    R[4] = slot;
    R[5] = NEW_CARD_SECTOR;
    R[6] = 0;
    CHARGE(4);
    KERNEL_CALL(KERNEL_B0, 0x4E);
    CHARGE(2);
}

// A0:ACh. Has the kernel load the directory of the card in slot a0; answered by an event.
void F_800b2214(void) { ENTRY(800b2214); KERNEL_STUB(KERNEL_A0, 0xAC); }

// B0:32h. Opens the card file a0 with mode a1; v0 = the descriptor or -1.
void F_800b2224(void) { ENTRY(800b2224); KERNEL_STUB(KERNEL_B0, 0x32); }

// B0:36h. Closes the descriptor a0.
void F_800b2234(void) { ENTRY(800b2234); KERNEL_STUB(KERNEL_B0, 0x36); }

// B0:33h. Positions descriptor a0 at offset a1 from origin a2; v0 = the position or -1.
void F_800b2244(void) { ENTRY(800b2244); KERNEL_STUB(KERNEL_B0, 0x33); }

// B0:34h. Reads a2 bytes of descriptor a0 into a1.
void F_800b2254(void) { ENTRY(800b2254); KERNEL_STUB(KERNEL_B0, 0x34); }

// B0:35h. Writes a2 bytes from a1 to descriptor a0.
void F_800b2264(void) { ENTRY(800b2264); KERNEL_STUB(KERNEL_B0, 0x35); }

// B0:42h. The first directory entry matching the path pattern a0, into the entry record a1;
// v0 = a1, or 0 when nothing matches.
void F_800b2274(void) { ENTRY(800b2274); KERNEL_STUB(KERNEL_B0, 0x42); }

// B0:43h. The next matching directory entry into the record a0; v0 = a0, or 0 at the end.
void F_800b2284(void) { ENTRY(800b2284); KERNEL_STUB(KERNEL_B0, 0x43); }

// B0:41h. Formats the card named by the device prefix a0; answered by a card event.
void F_800b2294(void) { ENTRY(800b2294); KERNEL_STUB(KERNEL_B0, 0x41); }

// B0:50h. The new-card state of slot a0.
void F_800b22a4(void) { ENTRY(800b22a4); KERNEL_STUB(KERNEL_B0, 0x50); }

// B0:4Eh. Reads sector a1 of the card in slot a0 into a2; answered by a card event.
void F_800b22b4(void) { ENTRY(800b22b4); KERNEL_STUB(KERNEL_B0, 0x4E); }

// Card-service initialisation: the kernel acknowledges the vertical blank again (B0:5Bh with
// 0); inside one critical section B0:4Ah gets the caller's argument only when the argument
// gate word is non-zero, then the kernel patch block is copied and both patches are written.
void F_800b22c4(void) { ENTRY(800b22c4);
    uint32_t arg = R[4];
    R[4] = 0;
    CHARGE(3);
    CALL(800aa44c);
    CHARGE(2);
    CALL(800a45b8);
    R[4] = GET(CARD_ARGUMENT_GATE) != 0 ? arg : 0;
    CHARGE(5);
    KERNEL_CALL(KERNEL_B0, 0x4A);
    CHARGE(2);
    CALL(800b4b10);
    CHARGE(2);
    CALL(800b4a0c);
    CHARGE(2);
    CALL(800b4aa0);
    CHARGE(2);
    CALL(800a45a8);
    CHARGE(2);
}

// Card-service start: B0:4Bh, then B0:5Bh with 0, inside a critical section.
void F_800b2330(void) { ENTRY(800b2330);
    CHARGE(2);
    CALL(800a45b8);
    CHARGE(2);
    KERNEL_CALL(KERNEL_B0, 0x4B);
    R[4] = 0;
    CHARGE(3);
    CALL(800aa44c);
    CHARGE(2);
    CALL(800a45a8);
    CHARGE(2);
}

// Card-service stop: B0:4Ch, then the exception handler's words are put back. Nothing in
// the game calls it.
void F_800b2368(void) { ENTRY(800b2368);
    CHARGE(2);
    KERNEL_CALL(KERNEL_B0, 0x4C);
    CHARGE(2);
    CALL(800b4b64);
    CHARGE(2);
}

// A0:70h. The card file system's initialisation.
void F_800b2394(void) { ENTRY(800b2394); KERNEL_STUB(KERNEL_A0, 0x70); }

// v0 = the argument gate word; the same instructions stand in the initialisation, where they
// choose B0:4Ah's argument.
void F_800b4954(void) { ENTRY(800b4954);
    RETURN(GET(CARD_ARGUMENT_GATE), 4);
}

// B0:4Ah. The card-service initialisation with a0.
void F_800b4964(void) { ENTRY(800b4964); KERNEL_STUB(KERNEL_B0, 0x4A); }

// The exception patch's payload: jumps into the kernel patch block copied to kernel memory.
// Written into the kernel's handler, which this system never runs, so it is never called.
void F_800b49e4(void) { ENTRY(800b49e4);
    R[26] = CARD_KERNEL_PATCH_ENTRY;
    CHARGE(3);
    psx_jump(R[26]);
    return;
}

// Writes the exception patch: H = the exception handler's address from the kernel's C0
// table; the five words go to the address made of the word at H + 112 (upper half) and the
// halfword at H + 116 (lower half, unsigned), plus 40; the word past them is kept in the
// patch end word. No frame: the return address waits in the patch return word. The critical
// section it enters is left by its caller.
void F_800b4a0c(void) { ENTRY(800b4a0c);
    uint32_t c0_table = patch_open(sk_self, CARD_PATCH_RETURN, 0x56);
    uint32_t handler = LW(c0_table + C0_EXCEPTION_HANDLER);
    uint32_t at = (LW(handler + HANDLER_ADDRESS_HIGH) << 16) + LHU(handler + HANDLER_ADDRESS_LOW) +
                  HANDLER_PATCH_AT;
    CHARGE(8);
    copy_words(at, CARD_EXCEPTION_PATCH, PATCH_WORDS);
    PUT(CARD_PATCH_END_WORD, at + 4 * PATCH_WORDS);
    CHARGE(1);
    patch_close(sk_self, CARD_PATCH_RETURN);
}

// Writes the B0 patch: the five words go to the routine of B0:5Bh (from the kernel's B0
// table) plus 2504. Returns through the patch return word like the exception patch.
void F_800b4aa0(void) { ENTRY(800b4aa0);
    uint32_t b0_table = patch_open(sk_self, CARD_PATCH_RETURN, 0x57);
    uint32_t routine = LW(b0_table + B0_VBLANK_ROUTINE);
    CHARGE(3);
    copy_words(routine + VBLANK_ROUTINE_PATCH_AT, CARD_B0_PATCH, PATCH_WORDS);
    patch_close(sk_self, CARD_PATCH_RETURN);
}

// Copies the 28 words of the kernel patch block into kernel memory.
void F_800b4b10(void) { ENTRY(800b4b10);
    CHARGE(4);
    copy_words(CARD_KERNEL_PATCH_TARGET, CARD_KERNEL_PATCH_BLOCK, KERNEL_PATCH_WORDS);
    CHARGE(2);
}

// B0:4Bh. The card-service start.
void F_800b4b44(void) { ENTRY(800b4b44); KERNEL_STUB(KERNEL_B0, 0x4B); }

// B0:4Ch. The card-service stop.
void F_800b4b54(void) { ENTRY(800b4b54); KERNEL_STUB(KERNEL_B0, 0x4C); }

// Puts the exception handler's three saved words back at the handler + 112, inside a
// critical section; the return address waits in the restore return word.
void F_800b4b64(void) { ENTRY(800b4b64);
    uint32_t c0_table = patch_open(sk_self, CARD_RESTORE_RETURN, 0x56);
    uint32_t handler = LW(c0_table + C0_EXCEPTION_HANDLER);
    CHARGE(3);
    copy_words(handler + HANDLER_SAVED_AT, CARD_SAVED_HANDLER_WORDS, SAVED_HANDLER_WORDS);
    CHARGE(2);
    KERNEL_CALL(KERNEL_A0, 0x44);
    CHARGE(2);
    CALL(800a45a8);
    R[31] = GET(CARD_RESTORE_RETURN);
    CHARGE(4);
}
