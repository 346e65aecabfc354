// Formatted console output: the formatted print and the formatter core with its case
// entries. Every character goes to the console character writer, and the formatter flushes
// the writer when its format ends, so no text of a finished print stays buffered.
//
// The formatter's own rules, unlike the C library's: every argument is one word (a halfword
// or a character argument is read at the word's own address); the result counts the output
// of conversions with their padding and the characters of the default case, not the
// format's literal text; a sign and a hexadecimal prefix count toward the precision; zero
// padding applies to strings and characters too; an unknown conversion character is printed
// as itself.
//
// The conversion characters are dispatched through the executable's case table (characters
// 0 to 120). Each of the table's 25 handler addresses is also an entry of its own: the end
// step ends the call, and every other one resumes the scan loop at the format position in
// s7, in a running formatter's registers and frame. So the state lives where the guest keeps
// it: s1 the argument pointer, s3 the flags, s4 the precision, s7 the format position, s8
// the sign character, and the frame below.
#include "generated/recomp/lib/libc/lib_libc.h"
#include "runtime/guest/guest.h"

namespace {

// Frame: the conversion area, the count, the precision a number enforces, the width, the
// digit string, then the saved s0 to s8 and ra.
constexpr uint32_t FRAME_SIZE = 96;
constexpr uint32_t CONV_AREA = 0; // numbers end at its last byte; a character uses its first
constexpr uint32_t CONV_AREA_SIZE = 40;
constexpr uint32_t COUNT = 40;
constexpr uint32_t DIGIT_PRECISION = 44;
constexpr uint32_t WIDTH = 48;
constexpr uint32_t DIGIT_STRING = 52;
constexpr uint32_t SAVED_S0 = 56; // s0 to s7
constexpr uint32_t SAVED_S8 = 88;
constexpr uint32_t SAVED_RA = 92;

// Registers that hold the state.
constexpr int REG_ARGS = 17;      // s1
constexpr int REG_FLAGS = 19;     // s3
constexpr int REG_PRECISION = 20; // s4
constexpr int REG_FORMAT = 23;    // s7
constexpr int REG_SIGN = 30;      // s8

constexpr uint32_t FLAG_LONG = 0x01;        // word argument ('l')
constexpr uint32_t FLAG_LONG_DOUBLE = 0x02; // set by 'L', never tested
constexpr uint32_t FLAG_SHORT = 0x04;       // halfword argument ('h')
constexpr uint32_t FLAG_ALT = 0x08;         // '#'
constexpr uint32_t FLAG_LEFT = 0x10;        // '-'
constexpr uint32_t FLAG_ZERO = 0x20;        // '0'
constexpr uint32_t FLAG_PREFIX = 0x40;      // a hexadecimal prefix is to be printed

// Executable data.
constexpr uint32_t CASE_LAST = 120;
constexpr uint32_t CLASS_DIGIT = 0x04;
constexpr uint32_t LAST_ASCII = 127;

// The head, the end step and the case entries (the handlers of the case table).
constexpr uint32_t P_HEAD = 0x800AA588u;
constexpr uint32_t P_SPACE = 0x800AA634u;
constexpr uint32_t P_ALT = 0x800AA644u;
constexpr uint32_t P_STAR = 0x800AA64Cu;
constexpr uint32_t P_MINUS = 0x800AA668u;
constexpr uint32_t P_PLUS = 0x800AA670u;
constexpr uint32_t P_DOT = 0x800AA678u;
constexpr uint32_t P_ZERO = 0x800AA700u;
constexpr uint32_t P_WIDTH = 0x800AA708u;
constexpr uint32_t P_LONG_DOUBLE = 0x800AA764u;
constexpr uint32_t P_SHORT = 0x800AA76Cu;
constexpr uint32_t P_LONG = 0x800AA774u;
constexpr uint32_t P_CHAR = 0x800AA77Cu;
constexpr uint32_t P_LONG_SIGNED = 0x800AA798u;
constexpr uint32_t P_SIGNED = 0x800AA79Cu;
constexpr uint32_t P_COUNT = 0x800AA7E0u;
constexpr uint32_t P_LONG_OCTAL = 0x800AA81Cu;
constexpr uint32_t P_OCTAL = 0x800AA820u;
constexpr uint32_t P_POINTER = 0x800AA854u;
constexpr uint32_t P_STRING = 0x800AA864u;
constexpr uint32_t P_LONG_UNSIGNED = 0x800AA8C4u;
constexpr uint32_t P_UNSIGNED = 0x800AA8C8u;
constexpr uint32_t P_HEX_UPPER = 0x800AA8FCu;
constexpr uint32_t P_HEX = 0x800AA908u;
constexpr uint32_t P_END = 0x800AABB8u;
constexpr uint32_t P_OTHER = 0x800AABCCu;

constexpr uint32_t CONSOLE_STDOUT = 1;

// A decimal digit of the width or precision, by the class table.
inline bool is_digit(uint32_t c) {
    CHARGE(4);
    return c <= LAST_ASCII && (GET(CHAR_CLASS_TABLE, c + 1) & CLASS_DIGIT) != 0;
}

// The numeric argument: the halfword at the word's address with 'h' (and no 'l'), sign-
// extended, else the word.
inline uint32_t numeric_arg(uint32_t flags, uint32_t at) {
    CHARGE(4);
    return (flags & (FLAG_SHORT | FLAG_LONG)) == FLAG_SHORT ? LH(at) : LW(at);
}

} // namespace

// Code that calls through a slot stays outside the unnamed namespace: CALL declares the slot
// where it stands.

// Passes one character to the console writer.
static inline void put(uint32_t c) {
    constexpr uint32_t sk_self = P_HEAD;
    R[4] = c;
    CHARGE(3);
    CALL(800b2a04);
}

// n characters c; none when n is not positive.
static inline void put_run(int32_t n, uint32_t c) {
    CHARGE(2);
    for (; n > 0; n--) {
        put(c);
        BACKEDGE(3);
    }
}

static void console_format_body(uint32_t entry) {
    constexpr uint32_t sk_self = P_HEAD;
    uint32_t& format = R[REG_FORMAT];
    uint32_t& args = R[REG_ARGS];
    uint32_t& flags = R[REG_FLAGS];
    uint32_t& precision = R[REG_PRECISION];
    uint32_t& sign = R[REG_SIGN];
    uint32_t sp, c, handler, value, base, digits, text, size, n, width, digit_precision, field, real, result;
    switch (entry) {
    case P_HEAD: break;
    case P_END: goto end;
    default: goto scan; // a case entry resumes the scan at s7
    }

    CHARGE(2);
    if (R[5] == 0) {
        R[2] = 0; // nothing written, nothing flushed
        CHARGE(3);
        return;
    }
    R[29] -= FRAME_SIZE;
    sp = R[29];
    for (uint32_t i = 0; i < 8; i++) SW(sp + SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, SAVED_S8, 30);
    frame_save(sp, SAVED_RA, 31);
    format = R[5];
    args = R[6];
    SW(sp + DIGIT_STRING, CONSOLE_FORMAT_DIGITS_LOWER);
    SW(sp + COUNT, 0);
    CHARGE(18);

scan:
    c = LB(format);
    CHARGE(3);
    if (c == 0) goto end;
    CHARGE(2);
    if (c != '%') {
        put(c); // the format's own text is not counted
        format += 1;
        BACKEDGE(2);
        goto scan;
    }
    sp = R[29];
    flags = 0;
    sign = 0;
    precision = (uint32_t)-1;
    SW(sp + WIDTH, 0);
    SW(sp + DIGIT_PRECISION, 0);
    CHARGE(5);

next:
    format += 1;
    CHARGE(1);
dispatch:
    c = LB(format);
    CHARGE(3);
    if (c > CASE_LAST) {
        handler = P_OTHER; // above 120, bytes of 0x80 and above among them (they read negative)
    } else {
        handler = GET(CONSOLE_FORMAT_CASE_TABLE, c);
        CHARGE(4);
    }
    CHARGE(2);
    switch (handler) {
    case P_SPACE: goto space;
    case P_ALT: goto alt;
    case P_STAR: goto star;
    case P_MINUS: goto minus;
    case P_PLUS: goto plus;
    case P_DOT: goto dot;
    case P_ZERO: goto zero;
    case P_WIDTH: goto width_digits;
    case P_LONG_DOUBLE: goto long_double;
    case P_SHORT: goto short_arg;
    case P_LONG: goto long_arg;
    case P_CHAR: goto character;
    case P_LONG_SIGNED: goto long_signed;
    case P_SIGNED: goto signed_decimal;
    case P_COUNT: goto count_store;
    case P_LONG_OCTAL: goto long_octal;
    case P_OCTAL: goto octal;
    case P_POINTER: goto pointer;
    case P_STRING: goto string;
    case P_LONG_UNSIGNED: goto long_unsigned;
    case P_UNSIGNED: goto unsigned_decimal;
    case P_HEX_UPPER: goto hex_upper;
    case P_HEX: goto hex;
    case P_END: goto end;
    case P_OTHER: goto other;
    default: psx_jump(handler); return; // a table entry outside this routine
    }

    // Flags: each dispatches the next character.
space:
    CHARGE(2);
    if (sign == 0) sign = ' ';
    BACKEDGE(3);
    goto next;
alt:
    flags |= FLAG_ALT;
    BACKEDGE(3);
    goto next;
star:
    n = LW(args);
    args += 4;
    SW(R[29] + WIDTH, n);
    CHARGE(5);
    if ((int32_t)n < 0) {
        SW(R[29] + WIDTH, 0u - n); // a negative width is a left-justified field
        CHARGE(2);
        goto minus;
    }
    BACKEDGE(2);
    goto next;
minus:
    flags |= FLAG_LEFT;
    BACKEDGE(3);
    goto next;
plus:
    sign = '+';
    BACKEDGE(3);
    goto next;
zero:
    flags |= FLAG_ZERO;
    BACKEDGE(3);
    goto next;
long_double:
    flags |= FLAG_LONG_DOUBLE;
    BACKEDGE(3);
    goto next;
short_arg:
    flags |= FLAG_SHORT;
    BACKEDGE(3);
    goto next;
long_arg:
    flags |= FLAG_LONG;
    BACKEDGE(3);
    goto next;

dot:
    format += 1;
    c = LB(format);
    CHARGE(4);
    if (c == '*') {
        n = LW(args);
        args += 4;
        precision = (int32_t)n < 0 ? (uint32_t)-1 : n;
        BACKEDGE(6);
        goto next; // the character after the '*'
    }
    n = 0;
    while (is_digit(c)) {
        n = n * 10 + (c - '0');
        format += 1;
        c = LB(format);
        BACKEDGE(6);
    }
    precision = (int32_t)n < 0 ? (uint32_t)-1 : n;
    BACKEDGE(4);
    goto dispatch; // the character that ended the number

width_digits:
    n = c - '0';
    format += 1;
    c = LB(format);
    CHARGE(3);
    while (is_digit(c)) {
        n = n * 10 + (c - '0');
        format += 1;
        c = LB(format);
        BACKEDGE(6);
    }
    SW(R[29] + WIDTH, n);
    BACKEDGE(3);
    goto dispatch; // the character that ended the number

    // Conversions.
character:
    text = R[29] + CONV_AREA;
    SB(text, LBU(args)); // the byte at the word's own address
    args += 4;
    size = 1;
    sign = 0;
    CHARGE(6);
    goto output;

long_signed:
    flags |= FLAG_LONG;
    CHARGE(1);
signed_decimal:
    value = numeric_arg(flags, args);
    args += 4;
    base = 10;
    CHARGE(4);
    if ((int32_t)value < 0) {
        sign = '-';
        value = 0u - value;
        CHARGE(2);
    }
    goto number;

count_store:
    n = LW(args);
    args += 4;
    CHARGE(5);
    if ((flags & (FLAG_SHORT | FLAG_LONG)) == FLAG_SHORT)
        SH(n, LW(R[29] + COUNT));
    else
        SW(n, LW(R[29] + COUNT));
    format += 1;
    BACKEDGE(4);
    goto scan; // nothing is written

long_octal:
    flags |= FLAG_LONG;
    CHARGE(1);
octal:
    value = numeric_arg(flags, args);
    args += 4;
    sign = 0;
    base = 8;
    CHARGE(3);
    goto number;

pointer:
    value = LW(args); // always the whole word, never prefixed
    args += 4;
    sign = 0;
    base = 16;
    CHARGE(4);
    goto number;

string:
    n = LW(args);
    args += 4;
    CHARGE(4);
    if (n == 0) n = CONSOLE_FORMAT_NULL_STRING;
    text = n;
    R[4] = n;
    CHARGE(3);
    if ((int32_t)precision < 0) {
        CHARGE(2);
        CALL(800a5ec0);
        size = R[2];
    } else {
        R[5] = 0;
        R[6] = precision;
        CHARGE(4);
        CALL(800aac88);
        size = R[2] != 0 ? R[2] - text : precision;
        CHARGE(3);
    }
    sign = 0;
    CHARGE(1);
    goto output;

long_unsigned:
    flags |= FLAG_LONG;
    CHARGE(1);
unsigned_decimal:
    value = numeric_arg(flags, args);
    args += 4;
    sign = 0;
    base = 10;
    CHARGE(3);
    goto number;

hex_upper:
    SW(R[29] + DIGIT_STRING, CONSOLE_FORMAT_DIGITS_UPPER);
    CHARGE(3);
hex:
    value = numeric_arg(flags, args);
    args += 4;
    sign = 0;
    base = 16;
    CHARGE(5);
    if ((flags & FLAG_ALT) && value != 0) flags |= FLAG_PREFIX;
    goto number;

    // Digits, least significant first, backwards from the end of the conversion area.
number:
    sp = R[29];
    digit_precision = precision;
    SW(sp + DIGIT_PRECISION, digit_precision);
    CHARGE(4);
    if ((int32_t)precision >= 0) flags &= ~FLAG_ZERO;
    text = sp + CONV_AREA + CONV_AREA_SIZE;
    size = 0;
    CHARGE(5);
    if (value != 0 || digit_precision != 0) {
        digits = LW(sp + DIGIT_STRING);
        CHARGE(1);
        do {
            text -= 1;
            SB(text, LBU(digits + value % base));
            value /= base;
            size += 1;
            BACKEDGE(8);
        } while (value != 0);
        SW(sp + DIGIT_STRING, CONSOLE_FORMAT_DIGITS_LOWER);
        CHARGE(5);
        if (base == 8 && (flags & FLAG_ALT) && LBU(text) != '0') {
            text -= 1;
            SB(text, '0');
            size += 1;
            CHARGE(4);
        }
    }

    // The field: spaces or zeros to the width, the sign and prefix, zeros to the precision,
    // the text, spaces after a left-justified one.
output:
    sp = R[29];
    width = LW(sp + WIDTH);
    digit_precision = LW(sp + DIGIT_PRECISION);
    field = size + (sign != 0 ? 1 : 0) + ((flags & FLAG_PREFIX) ? 2 : 0);
    real = (int32_t)digit_precision > (int32_t)field ? digit_precision : field;
    CHARGE(12);
    if (!(flags & (FLAG_LEFT | FLAG_ZERO))) put_run((int32_t)(width - real), ' ');
    CHARGE(2);
    if (sign != 0) put(sign);
    CHARGE(2);
    if (flags & FLAG_PREFIX) {
        put('0');
        put(LB(format)); // the conversion character as written
    }
    CHARGE(3);
    if ((flags & (FLAG_LEFT | FLAG_ZERO)) == FLAG_ZERO) put_run((int32_t)(width - real), '0');
    put_run((int32_t)(digit_precision - field), '0');
    for (n = 0; n < size; n++) {
        put(LB(text + n));
        BACKEDGE(4);
    }
    CHARGE(2);
    if (flags & FLAG_LEFT) put_run((int32_t)(width - real), ' ');
    sp = R[29];
    SW(sp + COUNT, LW(sp + COUNT) + ((int32_t)width > (int32_t)real ? width : real));
    format += 1;
    BACKEDGE(6);
    goto scan;

    // Any other character, '%' among them: printed as itself and counted.
other:
    SW(R[29] + COUNT, LW(R[29] + COUNT) + 1);
    CHARGE(3);
    put(LB(format));
    format += 1;
    BACKEDGE(3);
    goto scan;

    // The end step: flush the writer, return the count and close the frame.
end:
    CHARGE(2);
    CALL(800b2b00);
    sp = R[29];
    result = LW(sp + COUNT);
    for (uint32_t i = 0; i < 8; i++) R[16 + i] = LW(sp + SAVED_S0 + 4 * i);
    frame_restore(sp, SAVED_S8, 30);
    frame_restore(sp, SAVED_RA, 31);
    frame_close(sp, FRAME_SIZE);
    R[2] = result;
    CHARGE(15);
}

// Formatted console print: a0 = the format, the arguments in a1 to a3 and on the caller's
// stack. The four registers go to the caller's home slots, so that the argument words lie
// in a row from the caller's sp+4; v0 = the formatter's count.
void F_800a2d28(void) { ENTRY(800a2d28);
    uint32_t sp = R[29];
    SW(sp + 0, R[4]);
    SW(sp + 4, R[5]);
    SW(sp + 8, R[6]);
    SW(sp + 12, R[7]);
    R[5] = R[4];
    R[6] = sp + 4;
    R[4] = CONSOLE_STDOUT;
    CHARGE(9);
    CALL(800aa588);
    CHARGE(2);
}

// The formatter core: a1 = the format (0 gives 0 and no output), a2 = the first argument
// word; a0 is not read. v0 = the count.
void F_800aa588(void) { ENTRY(800aa588); console_format_body(P_HEAD); }

// The case entries: each resumes the scan loop in the running formatter's frame.
void F_800aa634(void) { ENTRY(800aa634); console_format_body(P_SPACE); }
void F_800aa644(void) { ENTRY(800aa644); console_format_body(P_ALT); }
void F_800aa64c(void) { ENTRY(800aa64c); console_format_body(P_STAR); }
void F_800aa668(void) { ENTRY(800aa668); console_format_body(P_MINUS); }
void F_800aa670(void) { ENTRY(800aa670); console_format_body(P_PLUS); }
void F_800aa678(void) { ENTRY(800aa678); console_format_body(P_DOT); }
void F_800aa700(void) { ENTRY(800aa700); console_format_body(P_ZERO); }
void F_800aa708(void) { ENTRY(800aa708); console_format_body(P_WIDTH); }
void F_800aa764(void) { ENTRY(800aa764); console_format_body(P_LONG_DOUBLE); }
void F_800aa76c(void) { ENTRY(800aa76c); console_format_body(P_SHORT); }
void F_800aa774(void) { ENTRY(800aa774); console_format_body(P_LONG); }
void F_800aa77c(void) { ENTRY(800aa77c); console_format_body(P_CHAR); }
void F_800aa798(void) { ENTRY(800aa798); console_format_body(P_LONG_SIGNED); }
void F_800aa79c(void) { ENTRY(800aa79c); console_format_body(P_SIGNED); }
void F_800aa7e0(void) { ENTRY(800aa7e0); console_format_body(P_COUNT); }
void F_800aa81c(void) { ENTRY(800aa81c); console_format_body(P_LONG_OCTAL); }
void F_800aa820(void) { ENTRY(800aa820); console_format_body(P_OCTAL); }
void F_800aa854(void) { ENTRY(800aa854); console_format_body(P_POINTER); }
void F_800aa864(void) { ENTRY(800aa864); console_format_body(P_STRING); }
void F_800aa8c4(void) { ENTRY(800aa8c4); console_format_body(P_LONG_UNSIGNED); }
void F_800aa8c8(void) { ENTRY(800aa8c8); console_format_body(P_UNSIGNED); }
void F_800aa8fc(void) { ENTRY(800aa8fc); console_format_body(P_HEX_UPPER); }
void F_800aa908(void) { ENTRY(800aa908); console_format_body(P_HEX); }

// The end step: flushes the writer and ends the running formatter with its count.
void F_800aabb8(void) { ENTRY(800aabb8); console_format_body(P_END); }

// The default case's entry, a resumption of the scan like the others.
void F_800aabcc(void) { ENTRY(800aabcc); console_format_body(P_OTHER); }
