// Console output of the guest C library: the string write, the character writer and its
// flush. The writer expands tabs, puts a carriage return before every new line, keeps a
// column count and collects characters in a 32-byte buffer that goes to the kernel's write
// call on descriptor 1 when a 33rd character arrives and at every flush.
#include "recomp/guest.h"

namespace {

// Executable data.
constexpr uint32_t STRING_WRITE_NULL_TEXT = 0x800D06F8u; // written for a null string
constexpr uint32_t CHAR_CLASS = 0x800C84DDu;             // class of character c at +(c & 0xFF)
constexpr uint32_t CLASS_PRINTABLE = 0x97u;
constexpr uint32_t CONSOLE_OUT_COLUMN = 0x800CD114u;     // printable characters since the last new line
constexpr uint32_t CONSOLE_OUT_COUNT = 0x800CD118u;      // characters in the buffer

// The buffer, in the zero-initialised data.
constexpr uint32_t CONSOLE_OUT_BUFFER = 0x801439ACu;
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
    CHARGE(9); // three arguments, table and number, the call
    psx_call(R[10]);
    SW(CONSOLE_OUT_COUNT, 0);
    CHARGE(1); // store
}

} // namespace

// Writes the string a0 through the character writer, each byte sign-extended, then flushes;
// a null a0 writes the executable's placeholder text. No line end is added.
void F_800aac28(void) { ENTRY(800aac28);
    uint32_t s = R[4];
    CHARGE(2); // the null test
    if (s == 0) s = STRING_WRITE_NULL_TEXT;
top:
    uint32_t c = LB(s);
    CHARGE(3); // load, the end test
    if (c != 0) {
        R[4] = c;
        CHARGE(3); // one argument, the call
        CALL(800b2a04);
        s += 1;
        BACKEDGE(3); // step, the loop
        goto top;
    }
    CHARGE(2); // the call
    CALL(800b2b00);
    CHARGE(2); // return
}

// Writes the character a0 (a signed byte) to the console output.
void F_800b2a04(void) { ENTRY(800b2a04);
    uint32_t c = R[4] & 0xFFu;
    CHARGE(4); // mask, the tab test
    if (c == '\t') {
        // Spaces through the writer itself up to the next multiple of 8, at least one. The
        // column advances only for characters that the class table calls printable; the
        // space is one in the executable's table, and at most 8 spaces are written, so a
        // table without it cannot make the loop endless.
        uint32_t spaces = 0;
    tab:
        R[4] = ' ';
        CHARGE(3); // one argument, the call
        CALL(800b2a04);
        spaces += 1;
        CHARGE(6); // step, load, mask, the two loop tests
        if ((LW(CONSOLE_OUT_COLUMN) & TAB_STOP_MASK) != 0 && spaces < TAB_WIDTH) {
            EVENT_CHECK();
            goto tab;
        }
        CHARGE(2); // return
        return;
    }
    CHARGE(2); // the new-line test
    if (c == '\n') {
        R[4] = '\r';
        CHARGE(3); // one argument, the call
        CALL(800b2a04);
        SW(CONSOLE_OUT_COLUMN, 0);
        CHARGE(1); // store
    } else {
        CHARGE(4); // index, load, the class test
        if (LBU(CHAR_CLASS + c) & CLASS_PRINTABLE) {
            SW(CONSOLE_OUT_COLUMN, LW(CONSOLE_OUT_COLUMN) + 1);
            CHARGE(3); // load, step, store
        }
    }
    int32_t count = (int32_t)LW(CONSOLE_OUT_COUNT);
    CHARGE(3); // load, the full test
    if (count >= CONSOLE_OUT_SIZE) {
        write_out_buffer((uint32_t)count, sk_self);
        count = 0;
    }
    SB(CONSOLE_OUT_BUFFER + (uint32_t)count, c);
    SW(CONSOLE_OUT_COUNT, (uint32_t)count + 1);
    CHARGE(6); // index, store, step, store, return
}

// Writes out what the console buffer holds; v0 is the kernel's answer when it wrote and is
// left alone otherwise.
void F_800b2b00(void) { ENTRY(800b2b00);
    int32_t count = (int32_t)LW(CONSOLE_OUT_COUNT);
    CHARGE(3); // load, the test
    if (count > 0) write_out_buffer((uint32_t)count, sk_self);
    CHARGE(2); // return
}
