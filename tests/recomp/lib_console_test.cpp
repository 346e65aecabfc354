// Console output of the guest C library: the character writer with its tab and new-line
// expansion and its 32-byte buffer, the flush, the string write, and the console formatter
// with its own rules and its case entries. The kernel is a recording fake of B0:35h that
// models what the kernel emulation does for descriptor 1 (v0 = the length written).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t PRINTF = 0x800A2D28u;
constexpr uint32_t FORMATTER = 0x800AA588u;
constexpr uint32_t STRING_WRITE = 0x800AAC28u;
constexpr uint32_t END_STEP = 0x800AABB8u;
constexpr uint32_t WRITER = 0x800B2A04u;
constexpr uint32_t FLUSH = 0x800B2B00u;
constexpr uint32_t CONSOLE_BUFFER = 0x801439ACu;
constexpr uint32_t CONSOLE_COLUMN = 0x800CD114u;
constexpr uint32_t CONSOLE_COUNT = 0x800CD118u;

constexpr uint32_t FMT = 0x80101000u;
constexpr uint32_t ARGS = 0x80103000u;
constexpr uint32_t STR_AB = 0x80102000u;
constexpr uint32_t STR_ABCDEF = 0x80102010u;
constexpr uint32_t COUNT_OUT = 0x80102100u;

std::string written() {
    std::string s;
    for (const auto& w : kernel_console_writes()) s += w.bytes;
    return s;
}

// The class table as a C library classes its characters: 0x01 upper, 0x02 lower, 0x04
// digit, 0x08 white space, 0x10 punctuation, 0x20 control, 0x40 hexadecimal letter or digit,
// 0x80 the blank. Printable (any of 0x97): letters, digits, punctuation and the blank.
// ---------------------------------------------------------------------------
// Fake writer and flush for the formatter's own tests.

std::string writer_chars() {
    std::string s;
    for (const auto& a : sandbox_fake_calls(WRITER)) {
        EXPECT_EQ(a.a[0], (uint32_t)(int32_t)(int8_t)(uint8_t)a.a[0]) << "a0 is a sign-extended byte";
        s += (char)(uint8_t)a.a[0];
    }
    return s;
}

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        bios_reset();
        kernel_recorder_start(true); // the real kernel answers
        plant_console_output();
        guest_data_plant_string("console_format_null_string", "(nil)");
        guest_data_plant_string("console_write_null_string", "<NULL>");
        guest_write_string(STR_AB, "ab");
        guest_write_string(STR_ABCDEF, "abcdef");
    }
    void fake_writer() {
        sandbox_fake(WRITER);
        sandbox_fake(FLUSH);
    }
    // Runs the formatter core on fmt with the argument words args.
    uint32_t format(const std::string& fmt, const std::vector<uint32_t>& args) {
        guest_write_string(FMT, fmt);
        guest_write_words(ARGS, args);
        R[4] = 1;
        R[5] = FMT;
        R[6] = ARGS;
        return sandbox_call(FORMATTER);
    }
};

// ---------------------------------------------------------------------------
// The character writer and the flush

void write_chars(const std::string& s) {
    for (char c : s) {
        R[4] = (uint32_t)(int32_t)(int8_t)c;
        sandbox_call(WRITER);
    }
}

struct writer_case {
    std::string in;
    uint32_t column_before;
    std::string out;
    uint32_t column_after;
};
const writer_case writer_cases[] = {
    {"a\tb", 0, "a       b", 9},        // a tab to the next multiple of 8
    {"12345678\t", 0, "12345678        ", 16}, // at a multiple of 8: eight spaces
    {"\t", 13, "   ", 16},
    {"x\n", 0, "x\r\n", 0},             // a carriage return before every new line
    {"ab\n\tc", 0, "ab\r\n        c", 9},
    {"\r", 5, "\r", 5},                 // control characters leave the column alone
    {"\x01", 5, "\x01", 5},
    {"\xE9", 2, "\xE9", 2},             // not printable by the table
};

TEST_F(Console, WriterExpandsTabsAndNewLinesAndKeepsTheColumn) {
    for (const auto& c : writer_cases) {
        SCOPED_TRACE(c.in);
        SetUp();
        SW(CONSOLE_COLUMN, c.column_before);
        write_chars(c.in);
        EXPECT_TRUE(kernel_console_writes().empty()) << "nothing leaves before the buffer is full or flushed";
        sandbox_call(FLUSH);
        EXPECT_EQ(written(), c.out);
        EXPECT_EQ(LW(CONSOLE_COLUMN), c.column_after);
    }
}

TEST_F(Console, WriterClassesATopBitCharacterByItsTableEntry) {
    std::vector<uint32_t> t = c_library_classes();
    t[0xE9 + 1] = 0x02; // a printable lower-case letter in this table
    plant_char_classes(t);
    write_chars("\xE9\xE9");
    EXPECT_EQ(LW(CONSOLE_COLUMN), 2u);
    sandbox_call(FLUSH);
    EXPECT_EQ(written(), "\xE9\xE9") << "stored unchanged";
}

// A table that does not call the space printable leaves the column where it is: the tab
// still ends, after the 8 spaces that a tab writes at most.
TEST_F(Console, TabEndsAfterEightSpacesWhateverTheTableSays) {
    std::vector<uint32_t> t = c_library_classes();
    t[' ' + 1] = 0x08;
    plant_char_classes(t);
    write_chars("ab\tc");
    sandbox_call(FLUSH);
    EXPECT_EQ(written(), "ab        c");
    EXPECT_EQ(LW(CONSOLE_COLUMN), 3u);
}

TEST_F(Console, ThirtyThirdCharacterWritesTheFullBufferWithOneKernelCall) {
    std::string line;
    for (int i = 0; i < 32; i++) line += (char)('A' + i % 26);
    write_chars(line);
    EXPECT_TRUE(kernel_console_writes().empty()) << "a full buffer waits for the next character";
    EXPECT_EQ(LW(CONSOLE_COUNT), 32u);
    write_chars("!");
    ASSERT_EQ(kernel_console_writes().size(), 1u);
    EXPECT_EQ(kernel_console_writes()[0].fd, 1u);
    EXPECT_EQ(kernel_console_writes()[0].buf, CONSOLE_BUFFER);
    EXPECT_EQ(kernel_console_writes()[0].len, 32u);
    EXPECT_EQ(kernel_console_writes()[0].bytes, line);
    EXPECT_EQ(LW(CONSOLE_COUNT), 1u);
    EXPECT_EQ(LBU(CONSOLE_BUFFER), (uint32_t)'!') << "the 33rd is the new buffer's first";
    R[2] = 0x5A;
    EXPECT_EQ(sandbox_call(FLUSH), 1u) << "v0 is the kernel's answer";
    ASSERT_EQ(kernel_console_writes().size(), 2u);
    EXPECT_EQ(kernel_console_writes()[1].bytes, "!");
    EXPECT_EQ(LW(CONSOLE_COUNT), 0u);
    R[2] = 0x5A;
    EXPECT_EQ(sandbox_call(FLUSH), 0x5Au) << "an empty flush makes no call and leaves v0";
    EXPECT_EQ(kernel_console_writes().size(), 2u);
    EXPECT_TRUE(kernel_calls().empty()) << "no other kernel call";
}

TEST_F(Console, NewLineTakesTwoBufferPlacesAndTabsTheirSpaces) {
    write_chars(std::string(31, 'n') + "\n");
    ASSERT_EQ(kernel_console_writes().size(), 1u) << "the carriage return fills the buffer, the new line is the 33rd";
    EXPECT_EQ(kernel_console_writes()[0].bytes, std::string(31, 'n') + "\r");
    EXPECT_EQ(LW(CONSOLE_COUNT), 1u);
    sandbox_call(FLUSH);
    kernel_console_writes().clear();
    write_chars(std::string(30, 't') + "\t"); // column 30: two spaces make 32
    EXPECT_TRUE(kernel_console_writes().empty());
    write_chars("z");
    ASSERT_EQ(kernel_console_writes().size(), 1u);
    EXPECT_EQ(kernel_console_writes()[0].bytes, std::string(30, 't') + "  ");
}

TEST_F(Console, StringWriteWritesEachByteThenFlushesWithoutALineEnd) {
    guest_write_string(FMT, "hi");
    R[4] = FMT;
    sandbox_call(STRING_WRITE);
    ASSERT_EQ(kernel_console_writes().size(), 1u);
    EXPECT_EQ(kernel_console_writes()[0].bytes, "hi");
    R[4] = 0;
    sandbox_call(STRING_WRITE);
    ASSERT_EQ(kernel_console_writes().size(), 2u);
    EXPECT_EQ(kernel_console_writes()[1].bytes, "<NULL>") << "a null string writes the executable's placeholder";
    // Each byte goes to the writer sign-extended, then one flush.
    fake_writer();
    guest_write_string(FMT, "a\xE9");
    R[4] = FMT;
    sandbox_call(STRING_WRITE);
    ASSERT_EQ(sandbox_fake_calls(WRITER).size(), 2u);
    EXPECT_EQ(sandbox_fake_calls(WRITER)[1].a[0], 0xFFFFFFE9u);
    EXPECT_EQ(sandbox_fake_calls(FLUSH).size(), 1u);
}

// The formatted print of a long line: the exact kernel kernel_console_writes(). Its 70 characters, the
// carriage return and the new line make 72 bytes: 32 when the 33rd arrives, 32 when the
// 65th arrives, and the last 8 at the flush.
TEST_F(Console, LongLineLeavesInThirtyTwoBytePieces) {
    std::string text;
    for (int i = 0; i < 70; i++) text += (char)('a' + i % 26);
    guest_write_string(STR_ABCDEF + 0x100, text);
    guest_write_string(FMT, "%s\n");
    R[4] = FMT;
    R[5] = STR_ABCDEF + 0x100;
    EXPECT_EQ(sandbox_call(PRINTF), 70u) << "the format's own new line is not counted";
    std::string all = text + "\r\n";
    ASSERT_EQ(kernel_console_writes().size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(kernel_console_writes()[i].fd, 1u);
        EXPECT_EQ(kernel_console_writes()[i].buf, CONSOLE_BUFFER);
    }
    EXPECT_EQ(kernel_console_writes()[0].len, 32u);
    EXPECT_EQ(kernel_console_writes()[1].len, 32u);
    EXPECT_EQ(kernel_console_writes()[2].len, 8u);
    EXPECT_EQ(kernel_console_writes()[0].bytes, all.substr(0, 32));
    EXPECT_EQ(kernel_console_writes()[1].bytes, all.substr(32, 32));
    EXPECT_EQ(kernel_console_writes()[2].bytes, all.substr(64));
    EXPECT_EQ(LW(CONSOLE_COUNT), 0u) << "nothing of a finished print stays buffered";
}

TEST_F(Console, PrintTakesRegisterAndStackArgumentsAsOneRow) {
    guest_write_string(FMT, "%d %d %d %d %d");
    // The caller's frame: home slots at sp+0..12, the fifth and sixth arguments at sp+16.
    SW(SANDBOX_SP + 16, 4);
    SW(SANDBOX_SP + 20, 5);
    R[4] = FMT;
    R[5] = 1;
    R[6] = 2;
    R[7] = 3;
    EXPECT_EQ(sandbox_call(PRINTF), 5u);
    EXPECT_EQ(written(), "1 2 3 4 5");
    EXPECT_EQ(LW(SANDBOX_SP + 0), FMT) << "a0 to a3 go to the caller's home slots";
    EXPECT_EQ(LW(SANDBOX_SP + 12), 3u);
}

// ---------------------------------------------------------------------------
// The formatter's rules

struct format_case {
    std::string fmt;
    std::vector<uint32_t> args;
    std::string out;
    int32_t count;
};

// Worked from the formatter's rules: the count covers conversions with their padding and
// the default case's characters, not the literal text; field = text + sign + prefix, real =
// max(precision, field); the width pads to max(width, real).
const format_case format_cases[] = {
    {"abc", {}, "abc", 0},
    {"%d", {42}, "42", 2},
    {"x=%5d", {42}, "x=   42", 5},
    {"%.5d", {(uint32_t)-42}, "-0042", 5}, // the sign counts toward the precision
    {"%05d", {(uint32_t)-42}, "-0042", 5},
    {"%05.3d", {42}, "  042", 5},          // with a precision the zero flag gives way to spaces
    {"%05.3d", {(uint32_t)-42}, "  -42", 5},
    {"%-05.3d|", {42}, "042  |", 5},
    {"%+.3d", {5}, "+05", 3},
    {"%#.6x", {255}, "0x00ff", 6},          // so does the prefix
    {"%.0d", {0}, "", 0},
    {"%5.0d", {0}, "     ", 5},
    {"%#.0o", {0}, "", 0},
    {"%#o", {8}, "010", 3},
    {"%#o", {0}, "0", 1},
    {"%#x", {0}, "0", 1},
    {"%05s", {STR_AB}, "000ab", 5},         // zero padding applies to strings
    {"%03c", {'x'}, "00x", 3},
    {"%-5s|", {STR_AB}, "ab   |", 5},
    {"%.3s", {STR_ABCDEF}, "abc", 3},
    {"%.10s", {STR_AB}, "ab", 2},
    {"%s", {0}, "(nil)", 5},
    {"%hu", {0x0001FFFFu}, "4294967295", 10}, // the halfword is sign-extended
    {"%hd", {0x00018000u}, "-32768", 6},
    {"%lhd", {0x00018000u}, "98304", 5},
    {"%hx", {0x12345678u}, "5678", 4},
    {"%*d", {(uint32_t)-4, 7}, "7   ", 4},
    {"%*d|", {3, 7}, "  7|", 3},
    {"%.*d", {3, 5}, "005", 3},
    {"%.*d", {(uint32_t)-1, 5}, "5", 1},
    {"% +d", {3}, "+3", 2},
    {"%+ d", {3}, "+3", 2},
    {"% d", {3}, " 3", 2},
    {"%+u", {3}, "3", 1},
    {"%p", {0x80010A5Cu}, "80010a5c", 8},
    {"%#p", {0x1Fu}, "1f", 2},
    {"%.0X%x", {0, 255}, "FF", 2},          // no digits: the upper-case string stays in force
    {"%X%x", {255, 255}, "FFff", 4},
    {"%#X", {255}, "0XFF", 4},
    {"%#5x", {1}, "  0x1", 5},
    {"%#05x", {1}, "0x001", 5},
    {"%-08d|", {5}, "5       |", 8},
    {"%8.3d", {5}, "     005", 8},
    {"%12d", {1}, "           1", 12},
    {"%i", {(uint32_t)-7}, "-7", 2},
    {"%D", {(uint32_t)-7}, "-7", 2},
    {"%d", {0x80000000u}, "-2147483648", 11},
    {"%u", {0xFFFFFFFFu}, "4294967295", 10},
    {"%U", {10}, "10", 2},
    {"%o", {8}, "10", 2},
    {"%O", {8}, "10", 2},
    {"%Ld", {9}, "9", 1},
    {"%c", {0x141}, "A", 1},
    {"%3c|", {'x'}, "  x|", 3},
    {"%%", {}, "%", 1},
    {"%5%", {}, "%", 1},
    {"%y", {}, "y", 1},
    {"%f%d", {5}, "f5", 2},                 // no floating point: the letter, no argument
    {"%{", {}, "{", 1},                     // above 120: the default case without the table
    {"ab%", {}, "ab", 0},                   // a lone '%' ends the output
    {"a%s|%s", {STR_AB, STR_ABCDEF}, "aab|abcdef", 8},
};

TEST_F(Console, FormatterFollowsItsOwnRules) {
    for (const auto& c : format_cases) {
        SCOPED_TRACE(c.fmt);
        SetUp();
        fake_writer();
        EXPECT_EQ((int32_t)format(c.fmt, c.args), c.count);
        EXPECT_EQ(writer_chars(), c.out);
        EXPECT_EQ(sandbox_fake_calls(FLUSH).size(), 1u) << "one flush at the end";
    }
}

TEST_F(Console, NullFormatWritesNothingAndFlushesNothing) {
    fake_writer();
    R[5] = 0;
    R[6] = ARGS;
    EXPECT_EQ(sandbox_call(FORMATTER), 0u);
    EXPECT_TRUE(sandbox_fake_calls(WRITER).empty());
    EXPECT_TRUE(sandbox_fake_calls(FLUSH).empty());
}

TEST_F(Console, CountStoreLeavesOutTheLiteralText) {
    fake_writer();
    SW(COUNT_OUT, 0xFFFFFFFFu);
    EXPECT_EQ(format("ab%n", {COUNT_OUT}), 0u);
    EXPECT_EQ(LW(COUNT_OUT), 0u);
    SW(COUNT_OUT, 0xFFFFFFFFu);
    EXPECT_EQ(format("%3d%hn", {7, COUNT_OUT}), 3u);
    EXPECT_EQ(LW(COUNT_OUT), 0xFFFF0003u) << "a halfword with 'h'";
    SW(COUNT_OUT, 0xFFFFFFFFu);
    format("%3d%lhn", {7, COUNT_OUT});
    EXPECT_EQ(LW(COUNT_OUT), 3u) << "'l' makes it a word again";
}

TEST_F(Console, FormatterPassesBytesSignExtended) {
    fake_writer();
    format("\xE9%c", {0xE9});
    ASSERT_EQ(sandbox_fake_calls(WRITER).size(), 2u);
    EXPECT_EQ(sandbox_fake_calls(WRITER)[0].a[0], 0xFFFFFFE9u);
    EXPECT_EQ(sandbox_fake_calls(WRITER)[1].a[0], 0xFFFFFFE9u);
}

// ---------------------------------------------------------------------------
// The formatter reads the executable's data in place.

TEST_F(Console, FormatterUsesThePlantedDigitStrings) {
    fake_writer();
    guest_data_plant_string("console_format_digits_lower", "QRSTUVWXYZqrstuv");
    guest_data_plant_string("console_format_digits_upper", "qrstuvwxyzQRSTUV");
    // Every base indexes the current digit string: 42 is digits 4 and 2.
    EXPECT_EQ(format("%d %x %X %o", {42, 0x1F, 0x1F, 8}), 8u);
    EXPECT_EQ(writer_chars(), "US Rv rV RQ");
}

TEST_F(Console, FormatterFollowsAPermutedCaseTable) {
    std::vector<uint32_t> table = guest_data("console_format_case_table").values;
    std::swap(table['d'], table['x']);
    table['!'] = table['-'];
    table['q'] = 0x800AABB8u; // the end step
    guest_data_plant_values("console_format_case_table", table);
    fake_writer();
    EXPECT_EQ(format("%d %x %!4d|", {255, 255, 7}), 9u);
    EXPECT_EQ(writer_chars(), "ff 255 7   |");
    SetUp();
    guest_data_plant_values("console_format_case_table", table);
    fake_writer();
    EXPECT_EQ(format("a%3dxx%qbc", {1}), 3u);
    EXPECT_EQ(writer_chars(), "a  1xx") << "the end step ends the format early";
    EXPECT_EQ(sandbox_fake_calls(FLUSH).size(), 1u);
}

TEST_F(Console, WidthDigitsAreDecidedByTheClassTable) {
    std::vector<uint32_t> t = c_library_classes();
    t['2' + 1] = 0; // '2' no longer a digit: "%12d" reads width 1, then the '2' case, width 2
    plant_char_classes(t);
    fake_writer();
    EXPECT_EQ(format("%12d", {7}), 2u);
    EXPECT_EQ(writer_chars(), " 7");
    EXPECT_EQ(format("%.12d", {7}), 2u) << "precision 1, then width 2";
}

TEST_F(Console, FormatterPrintsThePlantedNullStringText) {
    fake_writer();
    guest_data_plant_string("console_format_null_string", "<vacio>");
    EXPECT_EQ(format("%s|%.3s", {0, 0}), 10u);
    EXPECT_EQ(writer_chars(), "<vacio>|<va");
}

int foreign_calls;
uint32_t foreign_format_position;
void T_foreign_case(void) {
    T_ENTRY(807f0100);
    foreign_calls++;
    foreign_format_position = R[23];
}

TEST_F(Console, ATableEntryOutsideTheFormatterIsJumpedTo) {
    functable_add(0x807F0100u, T_foreign_case);
    std::vector<uint32_t> table = guest_data("console_format_case_table").values;
    table['k'] = 0x807F0100u;
    guest_data_plant_values("console_format_case_table", table);
    fake_writer();
    foreign_calls = 0;
    guest_write_string(FMT, "a%k");
    R[5] = FMT;
    R[6] = ARGS;
    uint32_t sp = R[29];
    psx_call(FORMATTER); // the jump does not come back into the formatter
    EXPECT_EQ(foreign_calls, 1);
    EXPECT_EQ(foreign_format_position, FMT + 2) << "s7 is on the conversion character";
    EXPECT_LT(R[29], sp) << "the formatter's frame is left to the target";
}

// ---------------------------------------------------------------------------
// The case entries resume a running formatter.

// The formatter's state, taken when the writer receives `take_at`.
taken_state taken;
char take_at;

void taking_writer(const sandbox_args& a) {
    if ((char)a.a[0] == take_at) taken = take_state();
}

const uint32_t scan_entries[] = {
    0x800AA634u, 0x800AA644u, 0x800AA64Cu, 0x800AA668u, 0x800AA670u, 0x800AA678u, 0x800AA700u, 0x800AA708u,
    0x800AA764u, 0x800AA76Cu, 0x800AA774u, 0x800AA77Cu, 0x800AA798u, 0x800AA79Cu, 0x800AA7E0u, 0x800AA81Cu,
    0x800AA820u, 0x800AA854u, 0x800AA864u, 0x800AA8C4u, 0x800AA8C8u, 0x800AA8FCu, 0x800AA908u, 0x800AABCCu,
};

class ConsoleEntries : public Console {
protected:
    // Runs "%d|" of 7 and takes the state when the '|' is written: count 1, s7 on the '|',
    // s1 past the 7.
    void SetUp() override {
        Console::SetUp();
        fake_writer();
        sandbox_fake(WRITER, taking_writer);
        take_at = '|';
        EXPECT_EQ(format("%d|", {7}), 1u);
        ASSERT_EQ(taken.regs[23], FMT + 2);
        ASSERT_EQ(taken.regs[17], ARGS + 4);
    }
    // A fresh sandbox that resumes the taken state at `entry` with s7 on `text`.
    uint32_t resume(uint32_t entry, const std::string& text, const std::vector<uint32_t>& next_args) {
        Console::SetUp();
        fake_writer();
        const uint32_t format = 0x80101800u;
        guest_write_string(format, text);
        guest_write_words(taken.regs[17], next_args);
        return resume_entry(taken, entry, [] { R[23] = format; }); // s7: where the scan goes on
    }
};

TEST_F(ConsoleEntries, EveryCaseEntryResumesTheScanAtS7AndEndsTheCall) {
    for (uint32_t entry : scan_entries) {
        SCOPED_TRACE(entry);
        // None starts with its own case's action: each goes on with the text at s7.
        EXPECT_EQ(resume(entry, "<%3d>", {42}), 1u + 3u) << "the running count plus the new field";
        EXPECT_EQ(writer_chars(), "< 42>"); // width 3 over two digits
        EXPECT_EQ(sandbox_fake_calls(FLUSH).size(), 1u);
    }
}

TEST_F(ConsoleEntries, EndStepEntryFlushesAndReturnsTheRunningCount) {
    EXPECT_EQ(resume(END_STEP, "ignored", {}), 1u);
    EXPECT_TRUE(sandbox_fake_calls(WRITER).empty());
    EXPECT_EQ(sandbox_fake_calls(FLUSH).size(), 1u);
}

} // namespace
