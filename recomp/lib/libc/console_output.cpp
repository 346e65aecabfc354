// Console output of the guest C library: the string write, the character writer and its
// flush. The writer expands tabs, puts a carriage return before every new line, keeps a
// column count and collects characters in a 32-byte buffer that goes to the kernel's write
// call on descriptor 1 when a 33rd character arrives and at every flush.
#include "generated/recomp/lib/libc/lib_libc.h"
#include "runtime/guest/guest.h"

namespace {

// Executable data.
constexpr uint32_t CLASS_PRINTABLE = 0x97u;

// The buffer, in the zero-initialised data.
constexpr int32_t CONSOLE_OUT_SIZE = 32;

constexpr uint32_t TAB_STOP_MASK = 7;
constexpr uint32_t TAB_WIDTH = 8;
constexpr uint32_t STDOUT = 1;

constexpr uint32_t KERNEL_B0 = 0xB0u;
constexpr uint32_t KERNEL_WRITE = 0x35;

// B0:35h on descriptor 1 with the buffer and its count, then an empty buffer; v0 is the
// kernel's answer. `caller` is the calling routine's address, the return-address hint.
void write_out_buffer(uint32_t count, uint32_t caller) {
    R[4] = STDOUT;
    R[5] = CONSOLE_OUT_BUFFER;
    R[6] = count;
    R[10] = KERNEL_B0;
    R[9] = KERNEL_WRITE;
    R[31] = caller;
    CHARGE(9);
    psx_call(R[10]);
    PUT(CONSOLE_OUT_COUNT, 0);
    CHARGE(1);
}

} // namespace

// Writes the string a0 through the character writer, each byte sign-extended, then flushes;
// a null a0 writes the executable's placeholder text. No line end is added.
void F_800aac28(void) { ENTRY(800aac28);
    uint32_t s = R[4];
    CHARGE(2);
    if (s == 0) s = CONSOLE_WRITE_NULL_STRING;
top:
    uint32_t c = LB(s);
    CHARGE(3);
    if (c != 0) {
        R[4] = c;
        CHARGE(3);
        CALL(800b2a04);
        s += 1;
        BACKEDGE(3);
        goto top;
    }
    CHARGE(2);
    CALL(800b2b00);
    CHARGE(2);
}

// Writes the character a0 (a signed byte) to the console output.
void F_800b2a04(void) { ENTRY(800b2a04);
    uint32_t c = R[4] & 0xFFu;
    CHARGE(4);
    if (c == '\t') {
        // Spaces through the writer itself up to the next multiple of 8, at least one. The
        // column advances only for characters that the class table calls printable; the
        // space is one in the executable's table, and at most 8 spaces are written, so a
        // table without it cannot make the loop endless.
        uint32_t spaces = 0;
    tab:
        R[4] = ' ';
        CHARGE(3);
        CALL(800b2a04);
        spaces += 1;
        CHARGE(6);
        if ((GET(CONSOLE_OUT_COLUMN) & TAB_STOP_MASK) != 0 && spaces < TAB_WIDTH) {
            EVENT_CHECK();
            goto tab;
        }
        CHARGE(2);
        return;
    }
    CHARGE(2);
    if (c == '\n') {
        R[4] = '\r';
        CHARGE(3);
        CALL(800b2a04);
        PUT(CONSOLE_OUT_COLUMN, 0);
        CHARGE(1);
    } else {
        CHARGE(4);
        if (GET(CHAR_CLASS_TABLE, c + 1) & CLASS_PRINTABLE) {
            PUT(CONSOLE_OUT_COLUMN, GET(CONSOLE_OUT_COLUMN) + 1);
            CHARGE(3);
        }
    }
    int32_t count = (int32_t)GET(CONSOLE_OUT_COUNT);
    CHARGE(3);
    if (count >= CONSOLE_OUT_SIZE) {
        write_out_buffer((uint32_t)count, sk_self);
        count = 0;
    }
    PUT(CONSOLE_OUT_BUFFER, (uint32_t)count, c);
    PUT(CONSOLE_OUT_COUNT, (uint32_t)count + 1);
    CHARGE(6);
}

// Writes out what the console buffer holds; v0 is the kernel's answer when it wrote and is
// left alone otherwise.
void F_800b2b00(void) { ENTRY(800b2b00);
    int32_t count = (int32_t)GET(CONSOLE_OUT_COUNT);
    CHARGE(3);
    if (count > 0) write_out_buffer((uint32_t)count, sk_self);
    CHARGE(2);
}
