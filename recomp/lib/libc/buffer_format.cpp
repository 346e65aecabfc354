// The buffer formatter: formats text into a buffer that the caller supplies and returns the
// number of characters stored before the terminating NUL. It takes no buffer size, by
// design: its callers provide room for the whole result. Its own rules, unlike the C
// library's: flags, width and precision are parsed in line and only the conversion character
// is looked up in the executable's case table ('L' to 'x'); each conversion starts from a
// 12-byte state in the executable's data; '#' makes strings counted ones and adds a prefix
// to every hexadecimal number; a character that is no conversion ends the whole output.
//
// The routine is a jump-table routine: each of its 13 case addresses is an entry of its own
// that resumes the main loop in a running formatter's registers and frame. So the state
// lives where the guest keeps it: the registers below, the frame at sp, and the format
// pointer in the caller's home slot of a1.
#include "recomp/lib/libc/buffer_format.h"

#include <cstring>

#include "generated/recomp/lib/libc/lib_libc.h"
#include "runtime/guest/guest.h"

namespace {

// Frame, 584 bytes below the caller's sp.
constexpr uint32_t FRAME_SIZE = 584;
constexpr uint32_t TEXT_END = 528;       // conversion text ends at sp+527, built downward
constexpr uint32_t CONV_FLAGS = 528;     // conversion state: flags word, width, precision
constexpr uint32_t CONV_WIDTH = 532;
constexpr uint32_t CONV_PRECISION = 536;
constexpr uint32_t CONV_STATE_SIZE = 12;
constexpr uint32_t ARG_POINTER = 544;    // guest address of the next argument word
constexpr uint32_t SAVED_S0 = 552;       // s0 to s6, then ra
constexpr uint32_t SAVED_RA = 580;
constexpr uint32_t SAVED_REGS = 7;
constexpr uint32_t HOME_A1 = FRAME_SIZE + 4; // the caller's home slots of a1, a2, a3
constexpr uint32_t HOME_A2 = FRAME_SIZE + 8;
constexpr uint32_t HOME_A3 = FRAME_SIZE + 12;
constexpr uint32_t FORMAT_POINTER = HOME_A1; // advanced there, one character at a time

// Registers that hold the state across the main loop.
constexpr int REG_TEXT_LEN = 16; // s0: length of the conversion text
constexpr int REG_TEXT = 17;     // s1: its first byte
constexpr int REG_COUNT = 18;    // s2: characters stored so far
constexpr int REG_BUFFER = 19;   // s3: the buffer
constexpr int REG_SPACE = 20;    // s4: ' '
constexpr int REG_MINUS = 21;    // s5: '-'
constexpr int REG_PLUS = 22;     // s6: '+'
constexpr int REG_CHAR = 5;      // a1: the current format character (a signed byte)
constexpr int REG_OPENER = 2;    // v0: the character that opens a conversion at the loop head

// Flags word: the low byte's bits, then the sign character in the second byte.
constexpr uint32_t FLAG_LEFT = 0x01;
constexpr uint32_t FLAG_PLUS = 0x02;
constexpr uint32_t FLAG_ALT = 0x04;
constexpr uint32_t FLAG_ZERO = 0x08;
constexpr uint32_t FLAG_PRECISION = 0x10; // a precision of 0 or more was given
constexpr uint32_t FLAG_SHORT = 0x20;     // 16-bit argument
constexpr uint32_t FLAG_LONG = 0x40;      // set by its modifier, read by nothing
constexpr uint32_t FLAG_LONG_DOUBLE = 0x80;
constexpr uint32_t SIGN_SHIFT = 8;
constexpr uint32_t SIGN_MASK = 0xFF00u;

// Executable data.
constexpr int32_t CASE_FIRST = 'L';
constexpr int32_t CASE_LAST = 'x';

// The head and its case entries.
constexpr uint32_t B_HEAD = 0x800A3ADCu;
constexpr uint32_t B_SHORT = 0x800A3D9Cu;
constexpr uint32_t B_LONG = 0x800A3DA8u;
constexpr uint32_t B_LONG_DOUBLE = 0x800A3DB4u;
constexpr uint32_t B_SIGNED = 0x800A3DE0u;
constexpr uint32_t B_UNSIGNED = 0x800A3E38u;
constexpr uint32_t B_OCTAL = 0x800A3F58u;
constexpr uint32_t B_POINTER = 0x800A4058u;
constexpr uint32_t B_HEX_A = 0x800A406Cu;
constexpr uint32_t B_HEX_B = 0x800A4078u;
constexpr uint32_t B_CHAR = 0x800A4184u;
constexpr uint32_t B_STRING = 0x800A41A4u;
constexpr uint32_t B_COUNT = 0x800A4230u;
constexpr uint32_t B_DEFAULT = 0x800A4264u;

constexpr uint32_t POINTER_PRECISION = 8;
constexpr uint32_t DECIMAL = 10;
constexpr uint32_t OCTAL = 8;

// Zero padding stops two bytes short of the text area's start, which leaves room for a sign
// or a prefix: a precision or zero-filled width beyond the area would otherwise write below
// the frame.
constexpr uint32_t TEXT_ZERO_LIMIT = TEXT_END - 2;

// The frame with the caller's home slots, which the body reads through a view taken where it
// opens the frame and where an entry resumes in it.
constexpr uint32_t FRAME_VIEW_SIZE = FRAME_SIZE + 16;
using frame_view = guest_view<FRAME_VIEW_SIZE>;
inline uint32_t frame_word(frame_view frame, uint32_t offset) { return view_lw(frame, offset); }
inline void set_frame_word(uint32_t offset, uint32_t value) { SW(R[29] + offset, value); }

// Advances the format pointer and takes the character there into a1.
inline void next_char(frame_view frame) {
    uint32_t f = frame_word(frame, FORMAT_POINTER) + 1;
    set_frame_word(FORMAT_POINTER, f);
    R[REG_CHAR] = LB(f);
    CHARGE(4);
}

// Takes the next argument word.
inline uint32_t next_arg(frame_view frame) {
    uint32_t p = frame_word(frame, ARG_POINTER);
    set_frame_word(ARG_POINTER, p + 4);
    CHARGE(4);
    return LW(p);
}

inline bool is_digit(uint32_t c) { return c - '0' <= 9u; }

// Puts a character in front of the conversion text.
inline void prepend(uint32_t c) {
    R[REG_TEXT] -= 1;
    SB(R[REG_TEXT], c);
    R[REG_TEXT_LEN] += 1;
    CHARGE(3);
}

// The digits of v in base 8 or 10, each new one in front; none for 0.
inline void prepend_digits(uint32_t v, uint32_t base) {
    while (v != 0) {
        prepend('0' + v % base);
        v /= base;
        BACKEDGE(6);
    }
}

// Zeros in front while the text is shorter than the precision.
inline void pad_to_precision(uint32_t precision) {
    while ((int32_t)R[REG_TEXT_LEN] < (int32_t)precision && R[REG_TEXT_LEN] < TEXT_ZERO_LIMIT) {
        prepend('0');
        BACKEDGE(3);
    }
}

// The precision a number enforces when none was given: the width when zero-filled (less
// `reserve` for a sign or a prefix), at least 1.
inline uint32_t default_precision(frame_view frame, uint32_t flags, uint32_t reserve) {
    uint32_t precision = frame_word(frame, CONV_PRECISION);
    CHARGE(3);
    if (flags & FLAG_PRECISION) return precision;
    if (flags & FLAG_ZERO) precision = frame_word(frame, CONV_WIDTH) - reserve;
    if ((int32_t)precision <= 0) precision = 1;
    set_frame_word(CONV_PRECISION, precision);
    CHARGE(7);
    return precision;
}

// The numeric argument: its low 16 bits with the 16-bit flag, sign-extended or not.
inline uint32_t numeric_arg(frame_view frame, uint32_t flags, bool is_signed) {
    uint32_t v = next_arg(frame);
    CHARGE(2);
    if (flags & FLAG_SHORT) {
        v = is_signed ? (uint32_t)(int32_t)(int16_t)v : v & 0xFFFFu;
        CHARGE(2);
    }
    return v;
}

} // namespace

// The body calls through slots, so it stays outside the unnamed namespace (CALL declares the
// slot where it stands).
static void buffer_format_body(uint32_t entry) {
    constexpr uint32_t sk_self = B_HEAD;
    uint32_t& ch = R[REG_CHAR];
    uint32_t& count = R[REG_COUNT];
    uint32_t& buffer = R[REG_BUFFER];
    uint32_t& text = R[REG_TEXT];
    uint32_t& len = R[REG_TEXT_LEN];
    uint32_t sp, flags, value, precision, width, digits, target, s, result;
    frame_view frame;
    if (entry != B_HEAD) goto resume; // every case entry resumes the main loop

    // The arguments after the buffer go to the caller's home slots, so that the register
    // ones and the caller's stack ones form one array of words.
    R[29] -= FRAME_SIZE;
    sp = R[29];
    SW(sp + HOME_A1, R[5]);
    SW(sp + HOME_A2, R[6]);
    SW(sp + HOME_A3, R[7]);
    for (uint32_t i = 0; i < SAVED_REGS; i++) SW(sp + SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, SAVED_RA, 31);
    SW(sp + ARG_POINTER, sp + HOME_A2);
    frame = guest_view_at<FRAME_VIEW_SIZE>(sp);
    count = 0;
    buffer = R[4];
    R[REG_SPACE] = ' ';
    R[REG_MINUS] = '-';
    R[REG_PLUS] = '+';
    ch = LB(frame_word(frame, FORMAT_POINTER));
    CHARGE(24);
    if (ch == 0) goto finish;
    R[REG_OPENER] = '%';
    CHARGE(1);
    goto loop_head;
resume:
    frame = guest_view_at<FRAME_VIEW_SIZE>(R[29]);
loop_head:
    sp = R[29];
    CHARGE(2);
    if (ch != R[REG_OPENER]) {
        SB(buffer + count, ch);
        count += 1;
        CHARGE(3);
        goto advance;
    }

    // A conversion: a fresh state, then flags, width and precision in line.
    for (uint32_t i = 0; i < CONV_STATE_SIZE; i += 4) SW(sp + CONV_FLAGS + i, LW(BUFFER_FORMAT_START_STATE + i));
    CHARGE(6);
    next_char(frame);
flags_loop:
    flags = frame_word(frame, CONV_FLAGS);
    CHARGE(11);
    if (ch == R[REG_MINUS])
        flags |= FLAG_LEFT;
    else if (ch == R[REG_PLUS])
        flags |= FLAG_PLUS;
    else if (ch == R[REG_SPACE])
        flags = (flags & ~SIGN_MASK) | (R[REG_SPACE] << SIGN_SHIFT);
    else if (ch == '#')
        flags |= FLAG_ALT;
    else if (ch == '0')
        flags |= FLAG_ZERO;
    else
        goto width_field;
    set_frame_word(CONV_FLAGS, flags);
    next_char(frame);
    BACKEDGE(3);
    goto flags_loop;

width_field:
    CHARGE(2);
    if (ch == '*') {
        width = next_arg(frame);
        CHARGE(2);
        if ((int32_t)width < 0) {
            width = 0u - width;
            set_frame_word(CONV_FLAGS, frame_word(frame, CONV_FLAGS) | FLAG_LEFT);
            CHARGE(4);
        }
        set_frame_word(CONV_WIDTH, width);
        CHARGE(1);
        next_char(frame);
    } else {
        width = frame_word(frame, CONV_WIDTH);
        CHARGE(1);
        while (is_digit(ch)) {
            width = width * 10 + (ch - '0');
            next_char(frame);
            BACKEDGE(6);
        }
        set_frame_word(CONV_WIDTH, width);
        CHARGE(3);
    }

    CHARGE(2);
    if (ch == '.') {
        next_char(frame);
        CHARGE(2);
        if (ch == '*') {
            precision = next_arg(frame);
            next_char(frame);
        } else {
            precision = frame_word(frame, CONV_PRECISION);
            CHARGE(1);
            while (is_digit(ch)) {
                precision = precision * 10 + (ch - '0');
                next_char(frame);
                BACKEDGE(6);
            }
        }
        set_frame_word(CONV_PRECISION, precision);
        CHARGE(3);
        if ((int32_t)precision >= 0) {
            set_frame_word(CONV_FLAGS, frame_word(frame, CONV_FLAGS) | FLAG_PRECISION);
            CHARGE(3);
        }
    }
    flags = frame_word(frame, CONV_FLAGS);
    CHARGE(3);
    if (flags & FLAG_LEFT) {
        set_frame_word(CONV_FLAGS, flags & ~FLAG_ZERO); // a left-justified field is never zero-filled
        CHARGE(2);
    }

select_case:
    CHARGE(4);
    if ((int32_t)ch < CASE_FIRST || (int32_t)ch > CASE_LAST) {
        target = B_DEFAULT;
    } else {
        target = GET(BUFFER_FORMAT_CASE_TABLE, ch - CASE_FIRST);
        CHARGE(4);
    }
    CHARGE(2);
    switch (target) {
    case B_SHORT: goto short_arg;
    case B_LONG: goto long_arg;
    case B_LONG_DOUBLE: goto long_double_arg;
    case B_SIGNED: goto signed_decimal;
    case B_UNSIGNED: goto unsigned_decimal;
    case B_OCTAL: goto octal;
    case B_POINTER: goto pointer;
    case B_HEX_A: goto hex_a;
    case B_HEX_B: goto hex_b;
    case B_CHAR: goto character;
    case B_STRING: goto string;
    case B_COUNT: goto count_store;
    case B_DEFAULT: goto default_case;
    default: psx_jump(target); return; // a table entry outside this routine
    }

    // Length modifiers set their flag and select again on the next character.
short_arg:
    set_frame_word(CONV_FLAGS, frame_word(frame, CONV_FLAGS) | FLAG_SHORT);
    CHARGE(3);
    next_char(frame);
    BACKEDGE(2);
    goto select_case;
long_arg:
    set_frame_word(CONV_FLAGS, frame_word(frame, CONV_FLAGS) | FLAG_LONG);
    CHARGE(3);
    next_char(frame);
    BACKEDGE(2);
    goto select_case;
long_double_arg:
    set_frame_word(CONV_FLAGS, frame_word(frame, CONV_FLAGS) | FLAG_LONG_DOUBLE);
    CHARGE(3);
    next_char(frame);
    BACKEDGE(2);
    goto select_case;

signed_decimal:
    flags = frame_word(frame, CONV_FLAGS);
    value = numeric_arg(frame, flags, true);
    CHARGE(3);
    if ((int32_t)value < 0) {
        value = 0u - value; // the most negative value prints as 2147483648
        flags = (flags & ~SIGN_MASK) | (R[REG_MINUS] << SIGN_SHIFT);
        CHARGE(4);
    } else if (flags & FLAG_PLUS) {
        flags = (flags & ~SIGN_MASK) | (R[REG_PLUS] << SIGN_SHIFT);
        CHARGE(5);
    }
    set_frame_word(CONV_FLAGS, flags);
    CHARGE(1);
    goto decimal;

unsigned_decimal:
    flags = frame_word(frame, CONV_FLAGS) & ~SIGN_MASK;
    set_frame_word(CONV_FLAGS, flags);
    CHARGE(3);
    value = numeric_arg(frame, flags, false);

decimal:
    precision = default_precision(frame, flags, (flags & SIGN_MASK) ? 1 : 0);
    text = sp + TEXT_END;
    len = 0;
    CHARGE(2);
    prepend_digits(value, DECIMAL);
    pad_to_precision(precision);
    CHARGE(2);
    if (flags & SIGN_MASK) prepend((flags & SIGN_MASK) >> SIGN_SHIFT);
    goto output;

octal:
    flags = frame_word(frame, CONV_FLAGS);
    CHARGE(1);
    value = numeric_arg(frame, flags, false);
    precision = default_precision(frame, flags, 0);
    text = sp + TEXT_END;
    len = 0;
    CHARGE(2);
    prepend_digits(value, OCTAL);
    CHARGE(4);
    if ((flags & FLAG_ALT) && len != 0 && LBU(text) != '0') prepend('0');
    pad_to_precision(precision);
    goto output;

pointer:
    set_frame_word(CONV_PRECISION, POINTER_PRECISION);
    set_frame_word(CONV_FLAGS, frame_word(frame, CONV_FLAGS) | FLAG_LONG | FLAG_PRECISION);
    digits = BUFFER_FORMAT_DIGITS_A;
    CHARGE(7);
    goto hex;
hex_a:
    digits = BUFFER_FORMAT_DIGITS_A;
    CHARGE(2);
    goto hex;
hex_b:
    digits = BUFFER_FORMAT_DIGITS_B;
    CHARGE(2);
hex:
    flags = frame_word(frame, CONV_FLAGS);
    CHARGE(1);
    value = numeric_arg(frame, flags, false);
    precision = default_precision(frame, flags, (flags & FLAG_ALT) ? 2 : 0);
    text = sp + TEXT_END;
    len = 0;
    CHARGE(2);
    while (value != 0) {
        prepend(LBU(digits + (value & 15)));
        value >>= 4;
        BACKEDGE(5);
    }
    pad_to_precision(precision);
    CHARGE(2);
    if (flags & FLAG_ALT) {
        prepend(ch); // the conversion character as written: 0x, 0X, 0p
        prepend('0');
    }
    goto output;

character:
    text = sp + TEXT_END - 1;
    SB(text, LBU(frame_word(frame, ARG_POINTER))); // the lowest byte of the argument word
    set_frame_word(ARG_POINTER, frame_word(frame, ARG_POINTER) + 4);
    len = 1;
    CHARGE(8);
    goto output;

string:
    s = next_arg(frame);
    flags = frame_word(frame, CONV_FLAGS);
    CHARGE(3);
    if (flags & FLAG_ALT) {
        // A counted string: its first byte is the length.
        len = LBU(s);
        text = s + 1;
        precision = frame_word(frame, CONV_PRECISION);
        CHARGE(6);
        if ((flags & FLAG_PRECISION) && (int32_t)precision < (int32_t)len) len = precision;
    } else if (flags & FLAG_PRECISION) {
        text = s;
        R[4] = s;
        R[5] = 0;
        R[6] = frame_word(frame, CONV_PRECISION);
        CHARGE(8);
        CALL(800aac88);
        len = R[2] != 0 ? R[2] - s : frame_word(frame, CONV_PRECISION);
        CHARGE(4);
    } else {
        text = s;
        R[4] = s;
        CHARGE(6);
        CALL(800a5ec0);
        len = R[2];
        CHARGE(1);
    }
    goto output;

count_store:
    s = next_arg(frame);
    CHARGE(3);
    if (frame_word(frame, CONV_FLAGS) & FLAG_SHORT)
        SH(s, count);
    else
        SW(s, count);
    CHARGE(1);
    goto advance;

default_case:
    CHARGE(2);
    if (ch != '%') goto finish; // no conversion: the output ends here
    SB(buffer + count, '%');
    count += 1;
    CHARGE(3);
    goto advance;

    // The field: spaces before the text unless left-justified, the text, spaces after.
output:
    width = frame_word(frame, CONV_WIDTH);
    CHARGE(5);
    if ((int32_t)len < (int32_t)width && !(frame_word(frame, CONV_FLAGS) & FLAG_LEFT)) {
        while (width != len) {
            SB(buffer + count, R[REG_SPACE]);
            count += 1;
            width -= 1;
            BACKEDGE(6);
        }
        set_frame_word(CONV_WIDTH, width);
        CHARGE(1);
    }
    R[4] = buffer + count;
    R[5] = text;
    R[6] = len;
    CHARGE(6);
    CALL(800aacd8);
    count += len;
    CHARGE(3);
    while ((int32_t)len < (int32_t)width) {
        SB(buffer + count, R[REG_SPACE]);
        count += 1;
        len += 1;
        BACKEDGE(6);
    }

advance:
    next_char(frame);
    CHARGE(2);
    if (ch != 0) {
        R[REG_OPENER] = '%';
        BACKEDGE(3);
        goto loop_head;
    }

finish:
    sp = R[29];
    SB(buffer + count, 0);
    result = count;
    for (uint32_t i = 0; i < SAVED_REGS; i++) R[16 + i] = LW(sp + SAVED_S0 + 4 * i);
    frame_restore(sp, SAVED_RA, 31);
    frame_close(sp, FRAME_SIZE);
    R[2] = result;
    CHARGE(15);
}

int buffer_format_memo_on = 1;
uint64_t buffer_format_memo_hits;

namespace {

// The game formats the same numbers into the same places frame after frame (the results
// table's times). A run depends on nothing but the registers it reads (a0..a3, the saved ones,
// sp and ra), the bytes from its frame's bottom to the caller's stack words, the format and the
// formatter's tables, as long as no event falls inside it, no double holds a slot and its
// format takes no string and stores no count (those read and write elsewhere). So a run whose
// every such input equals a kept run's leaves exactly what that run left: the registers it
// writes, those bytes, the buffer's text and the clock's advance, which are put back in one go
// where the stores need nothing more (the pages marked written already and without tags).
constexpr uint32_t MEMO_BELOW = FRAME_SIZE, MEMO_ABOVE = 64; // the frame; the caller's home slots and stack words
constexpr uint32_t MEMO_REGION = MEMO_BELOW + MEMO_ABOVE;
constexpr uint32_t MEMO_ARGS = (MEMO_ABOVE - HOME_A2 + FRAME_SIZE) / 4; // argument words inside the region
constexpr uint32_t MEMO_FORMAT = 64, MEMO_TEXT = 128, MEMO_RUNS = 8;
constexpr uint32_t TABLES_AT = BUFFER_FORMAT_DIGITS_A.addr;
constexpr uint32_t TABLES_SIZE = BUFFER_FORMAT_CASE_TABLE.addr + 4 * BUFFER_FORMAT_CASE_TABLE.count - TABLES_AT;
constexpr uint32_t START_STATE_SIZE = 4 * BUFFER_FORMAT_START_STATE.count;
static_assert(BUFFER_FORMAT_DIGITS_B.addr > TABLES_AT && BUFFER_FORMAT_CASE_TABLE.addr > BUFFER_FORMAT_DIGITS_B.addr &&
              TABLES_SIZE <= 1024 && START_STATE_SIZE == CONV_STATE_SIZE);

// The registers a run reads, and those it writes (the saved ones, sp and ra as it found them;
// v0 and a0..a2 as its block copies and its end leave them).
constexpr int READS[] = {4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 29, 31};
constexpr int WRITES[] = {2, 4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 29, 31};
constexpr uint32_t READ_COUNT = sizeof READS / sizeof READS[0], WRITE_COUNT = sizeof WRITES / sizeof WRITES[0];

struct format_run {
    bool kept;
    uint32_t regs[READ_COUNT]; // before the run
    uint32_t regs_after[WRITE_COUNT];
    uint8_t region[MEMO_REGION], region_after[MEMO_REGION];
    uint32_t format_len; // with its NUL
    uint8_t format[MEMO_FORMAT];
    uint8_t tables[TABLES_SIZE], start_state[START_STATE_SIZE];
    uint32_t text_len; // the buffer's text with its NUL
    uint8_t text[MEMO_TEXT];
    uint64_t halves;
    uint32_t copies; // the calls of the block copy
};
format_run runs[MEMO_RUNS];
uint32_t next_run;

void registers_read(uint32_t out[READ_COUNT]) {
    for (uint32_t i = 0; i < READ_COUNT; i++) out[i] = R[READS[i]];
}

// The plain host bytes of the n bytes at a (any alignment), for loads or stores.
const uint8_t* plain_bytes(uint32_t a, uint32_t n, bool store) {
    uint8_t* p = guest_plain_run(a & ~3u, n + (a & 3u), store);
    return p ? p + (a & 3u) : nullptr;
}

// The run's inputs as they stand, in guest memory that plain host loads reach; false where no
// kept run could stand for the run.
struct format_inputs {
    uint32_t regs[READ_COUNT];
    const uint8_t *region, *format, *tables, *state;
    uint32_t format_len; // with its NUL
};
bool inputs_now(format_inputs& in) {
    if (!buffer_format_memo_on || psx_slots_doubled) return false;
    in.region = plain_bytes(R[29] - MEMO_BELOW, MEMO_REGION, false);
    in.format = plain_bytes(R[5], MEMO_FORMAT, false);
    in.tables = plain_bytes(TABLES_AT, TABLES_SIZE, false);
    in.state = plain_bytes(BUFFER_FORMAT_START_STATE, START_STATE_SIZE, false);
    if (!in.region || !in.format || !in.tables || !in.state) return false;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(in.format, 0, MEMO_FORMAT));
    if (!end) return false;
    in.format_len = (uint32_t)(end - in.format) + 1;
    registers_read(in.regs);
    return true;
}

// A format whose conversions read and write nothing beyond the inputs, stay in the routine and
// take no more argument words than the region holds.
bool format_kept_whole(const format_inputs& in) {
    uint32_t args = 0;
    for (uint32_t i = 0; i + 1 < in.format_len; i++) {
        const int32_t c = (int8_t)in.format[i];
        if (c == '%' || c == '*') args++;
        if (c < CASE_FIRST || c > CASE_LAST) continue;
        uint32_t target;
        std::memcpy(&target, in.tables + (BUFFER_FORMAT_CASE_TABLE.addr - TABLES_AT) + 4 * (uint32_t)(c - CASE_FIRST), 4);
        switch (target) {
        case B_SHORT: case B_LONG: case B_LONG_DOUBLE: case B_SIGNED: case B_UNSIGNED: case B_OCTAL:
        case B_POINTER: case B_HEX_A: case B_HEX_B: case B_CHAR: case B_DEFAULT: break;
        default: return false;
        }
    }
    return args <= MEMO_ARGS;
}

bool same_inputs(const format_run& k, const format_inputs& in) {
    return k.regs[0] == in.regs[0] && k.regs[1] == in.regs[1] && k.format_len == in.format_len &&
           std::memcmp(k.regs, in.regs, sizeof k.regs) == 0 &&
           std::memcmp(k.format, in.format, k.format_len) == 0 && std::memcmp(k.region, in.region, MEMO_REGION) == 0 &&
           std::memcmp(k.tables, in.tables, TABLES_SIZE) == 0 && std::memcmp(k.start_state, in.state, START_STATE_SIZE) == 0;
}

// A kept run for the inputs, put back: true where it was.
bool put_back(const format_inputs& in) {
    for (const format_run& k : runs) {
        if (!k.kept || !same_inputs(k, in)) continue;
        if (psx_cycles.halves + k.halves >= psx_next_event.halves) return false;
        const uint32_t buffer = R[4];
        uint8_t* region = guest_plain_run(R[29] - MEMO_BELOW, MEMO_REGION, true);
        uint8_t* text = guest_plain_run(buffer & ~3u, k.text_len + (buffer & 3u), true);
        if (!region || !text) return false;
        std::memcpy(region, k.region_after, MEMO_REGION);
        std::memcpy(text + (buffer & 3u), k.text, k.text_len);
        for (uint32_t i = 0; i < WRITE_COUNT; i++) R[WRITES[i]] = k.regs_after[i];
        psx_cycles.halves += k.halves;
        psx_prof_800aacd8 += k.copies; // the block copy's calls, counted as the guest makes them
        buffer_format_memo_hits++;
        return true;
    }
    return false;
}

} // namespace

// Formats the format a1 with the argument words a2, a3, then the caller's stack words into
// the buffer a0; v0 = the characters stored before the NUL.
void F_800a3adc(void) { ENTRY(800a3adc);
    format_inputs in;
    if (!inputs_now(in) || !format_kept_whole(in)) {
        buffer_format_body(B_HEAD);
        return;
    }
    if (put_back(in)) return;
    // The run as written, kept where no event fell inside it and its text fits.
    format_run& r = runs[next_run];
    r.kept = false;
    std::memcpy(r.regs, in.regs, sizeof r.regs);
    std::memcpy(r.region, in.region, MEMO_REGION);
    r.format_len = in.format_len;
    std::memcpy(r.format, in.format, in.format_len);
    std::memcpy(r.tables, in.tables, TABLES_SIZE);
    std::memcpy(r.start_state, in.state, START_STATE_SIZE);
    const uint32_t sp = R[29], buffer = R[4];
    const uint64_t start = psx_cycles.halves, due = psx_next_event.halves;
    const uint32_t copies = psx_prof_800aacd8;
    buffer_format_body(B_HEAD);
    const uint32_t text_len = R[2] + 1;
    const uint8_t* region = plain_bytes(sp - MEMO_BELOW, MEMO_REGION, false);
    const uint8_t* text = text_len <= MEMO_TEXT ? plain_bytes(buffer, text_len, false) : nullptr;
    if (psx_next_event.halves != due || psx_cycles.halves >= due || psx_slots_doubled || !region || !text) return;
    for (uint32_t i = 0; i < WRITE_COUNT; i++) r.regs_after[i] = R[WRITES[i]];
    std::memcpy(r.region_after, region, MEMO_REGION);
    r.text_len = text_len;
    std::memcpy(r.text, text, text_len);
    r.halves = psx_cycles.halves - start;
    r.copies = psx_prof_800aacd8 - copies;
    r.kept = true;
    next_run = (next_run + 1) % MEMO_RUNS;
}

// The case entries: each resumes the main loop at its head, with a1 the current format
// character and v0 the character that opens a conversion.
void F_800a3d9c(void) { ENTRY(800a3d9c); buffer_format_body(B_SHORT); }
void F_800a3da8(void) { ENTRY(800a3da8); buffer_format_body(B_LONG); }
void F_800a3db4(void) { ENTRY(800a3db4); buffer_format_body(B_LONG_DOUBLE); }
void F_800a3de0(void) { ENTRY(800a3de0); buffer_format_body(B_SIGNED); }
void F_800a3e38(void) { ENTRY(800a3e38); buffer_format_body(B_UNSIGNED); }
void F_800a3f58(void) { ENTRY(800a3f58); buffer_format_body(B_OCTAL); }
void F_800a4058(void) { ENTRY(800a4058); buffer_format_body(B_POINTER); }
void F_800a406c(void) { ENTRY(800a406c); buffer_format_body(B_HEX_A); }
void F_800a4078(void) { ENTRY(800a4078); buffer_format_body(B_HEX_B); }
void F_800a4184(void) { ENTRY(800a4184); buffer_format_body(B_CHAR); }
void F_800a41a4(void) { ENTRY(800a41a4); buffer_format_body(B_STRING); }
void F_800a4230(void) { ENTRY(800a4230); buffer_format_body(B_COUNT); }
void F_800a4264(void) { ENTRY(800a4264); buffer_format_body(B_DEFAULT); }
