// The buffer formatter: its own rules (parsed flags, width and precision; the case table
// 'L' to 'x'; '#' for counted strings and prefixes; an early end at a non-conversion), its
// stated frame, its case entries, and that it reads the executable's data in place.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "recomp/lib/libc/buffer_format.h"
#include "runtime/gfx/precise.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/param_print.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t BUFFER_FORMAT = 0x800A3ADCu;
constexpr uint32_t STRLEN = 0x800A5EC0u;
constexpr uint32_t MEMMOVE = 0x800AACD8u;

constexpr uint32_t BUF = 0x80104000u;
constexpr uint32_t FMT = 0x80101000u;
constexpr uint32_t STR_ABC = 0x80102000u;
constexpr uint32_t STR_COUNTED = 0x80102010u; // 3, 'a', 'b', 'c'
constexpr uint32_t COUNT_OUT = 0x80102100u;
constexpr uint32_t FRAME = SANDBOX_SP - 584; // the formatter's sp under a sandbox call
constexpr uint8_t GUARD = 0xEE;

// The case entries.
constexpr uint32_t E_SHORT = 0x800A3D9Cu, E_LONG = 0x800A3DA8u, E_LONG_DOUBLE = 0x800A3DB4u;
constexpr uint32_t E_SIGNED = 0x800A3DE0u, E_UNSIGNED = 0x800A3E38u, E_OCTAL = 0x800A3F58u;
constexpr uint32_t E_POINTER = 0x800A4058u, E_HEX_A = 0x800A406Cu, E_HEX_B = 0x800A4078u;
constexpr uint32_t E_CHAR = 0x800A4184u, E_STRING = 0x800A41A4u, E_COUNT = 0x800A4230u;
constexpr uint32_t E_DEFAULT = 0x800A4264u;

// The case table as its description maps the characters 'L' to 'x', with X on the first
// hexadecimal entry (digits A) and x on the second (digits B).
std::vector<uint32_t> case_table() { return buffer_format_cases(); }

class BufferFormat : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_buffer_format();
        guest_write_string(STR_ABC, "abc");
        guest_write(STR_COUNTED, "\x03"
                                 "abcXYZ",
                    7);
    }
    // Formats fmt with the argument words args (a2, a3, then the caller's stack from sp+16).
    uint32_t format(const std::string& fmt, const std::vector<uint32_t>& args) {
        for (uint32_t i = 0; i < 1024; i++) SB(BUF + i, GUARD);
        guest_write_string(FMT, fmt);
        for (size_t i = 2; i < args.size(); i++) SW(SANDBOX_SP + 16 + 4 * (uint32_t)(i - 2), args[i]);
        R[4] = BUF;
        R[5] = FMT;
        R[6] = args.size() > 0 ? args[0] : 0x0BAD0000u;
        R[7] = args.size() > 1 ? args[1] : 0x0BAD0001u;
        return sandbox_call(BUFFER_FORMAT);
    }
    std::string result(uint32_t count) {
        std::string s = guest_read_string(BUF, 2048);
        EXPECT_EQ(s.size(), count) << "the count is the characters stored";
        EXPECT_EQ(LBU(BUF + count), 0u) << "a NUL ends the text";
        EXPECT_EQ(LBU(BUF + count + 1), GUARD) << "nothing is stored after the NUL";
        return s;
    }
};

struct format_case {
    std::string fmt;
    std::vector<uint32_t> args;
    std::string out;
};

// Worked from the rules: without a precision a number's precision is the width when
// zero-filled (less 1 for a sign, 2 for a '#' prefix), at least 1; zeros come only from the
// precision; the field is padded with spaces to the width.
const format_case format_cases[] = {
    {"", {}, ""},
    {"abc", {}, "abc"},
    {"ab%", {}, "ab"},
    {"ab%z", {}, "ab"}, // outside 'L' to 'x': the output ends, nothing further is read
    {"ab%Kcd", {}, "ab"},
    {"ab%\xE9x", {}, "ab"},
    {"%5%", {}, "%"},
    {"%%|%%", {}, "%|%"},
    {"%d", {0x80000000u}, "-2147483648"},
    {"%u", {0xFFFFFFFFu}, "4294967295"},
    {"%i", {(uint32_t)-3}, "-3"},
    {"%05d", {(uint32_t)-42}, "-0042"},
    {"%-05d", {42}, "42   "},
    {"%08.3d", {5}, "     005"},
    {"%+d", {0}, "+0"},
    {"% d", {5}, " 5"},
    {"% +d", {5}, "+5"},
    {"% d", {(uint32_t)-5}, "-5"},
    {"%+u", {5}, "5"},
    {"%.0d", {0}, ""},
    {"%.d", {0}, ""},
    {"%d", {0}, "0"},
    {"%3.0d|", {0}, "   |"},
    {"%*d", {(uint32_t)-5, 42}, "42   "},
    {"%.*d", {(uint32_t)-1, 42}, "42"},
    {"%.*d", {4, 42}, "0042"},
    {"%*.*d", {6, 3, 7}, "   007"},
    {"%5d|%-5d|", {1, 2}, "    1|2    |"},
    {"%hd", {0xFFFFu}, "-1"},
    {"%hu", {0x12345u}, "9029"},
    {"%hx", {0x12345u}, "2345"},
    {"%ld %Ld %hld", {1, 2, 0x10003u}, "1 2 3"},
    {"%o", {8}, "10"},
    {"%#o", {8}, "010"},
    {"%#o", {0}, "0"},
    {"%#.4o", {8}, "0010"},
    {"%05o", {8}, "00010"},
    {"%x", {0xBEEFu}, "beef"},
    {"%X", {0xBEEFu}, "BEEF"},
    {"%#x", {0}, "0x0"},
    {"%#x", {255}, "0xff"},
    {"%#X", {255}, "0XFF"},
    {"%08x", {0x1F}, "0000001f"},
    {"%#08x", {0x1F}, "0x00001f"},
    {"%8x|", {0x1F}, "      1f|"},
    {"%p", {0x1234}, "00001234"},
    {"%#p", {0x1234}, "0p00001234"},
    {"%012p", {0x1234}, "    00001234"}, // the pointer's precision keeps zero fill away
    {"%c", {0x141}, "A"},
    {"%3c|", {'x'}, "  x|"},
    {"%-3c|", {'x'}, "x  |"},
    {"%s", {STR_ABC}, "abc"},
    {"%.2s", {STR_ABC}, "ab"},
    {"%.5s", {STR_ABC}, "abc"},
    {"%s", {0}, ""},
    {"%5s|", {STR_ABC}, "  abc|"},
    {"%05s|", {STR_ABC}, "  abc|"}, // padding outside the text is always spaces
    {"%-5s|", {STR_ABC}, "abc  |"},
    {"%#s", {STR_COUNTED}, "abc"},
    {"%#.2s", {STR_COUNTED}, "ab"},
    {"%#.9s", {STR_COUNTED}, "abc"},
    {"ab%h5d", {1}, "ab"}, // a width after a modifier is no conversion
    {"%d%d%d%d%d", {1, 2, 3, 4, 5}, "12345"},
};

TEST_F(BufferFormat, FormatsByItsOwnRules) {
    for (const auto& c : format_cases) {
        SCOPED_TRACE(c.fmt);
        SetUp();
        uint32_t n = format(c.fmt, c.args);
        EXPECT_EQ(result(n), c.out);
    }
}

TEST_F(BufferFormat, CountStoreWritesAWordOrAHalfword) {
    SW(COUNT_OUT, 0xFFFFFFFFu);
    SW(COUNT_OUT + 4, 0xFFFFFFFFu);
    EXPECT_EQ(format("ab%ncd%hn", {COUNT_OUT, COUNT_OUT + 4}), 4u);
    EXPECT_EQ(result(4), "abcd");
    EXPECT_EQ(LW(COUNT_OUT), 2u);
    EXPECT_EQ(LW(COUNT_OUT + 4), 0xFFFF0004u) << "a halfword leaves the next two bytes alone";
}

// The frame as its description states it, seen from the move that copies a field.
TEST_F(BufferFormat, ConversionStateLivesInTheStatedFrame) {
    struct seen {
        uint32_t sp, flags, width, precision, arg_pointer, format_pointer, saved[8];
        sandbox_args move;
        std::vector<uint8_t> text;
    };
    static seen s;
    sandbox_fake(MEMMOVE, [](const sandbox_args& a) {
        s.sp = a.sp;
        s.flags = LW(a.sp + 528);
        s.width = LW(a.sp + 532);
        s.precision = LW(a.sp + 536);
        s.arg_pointer = LW(a.sp + 544);
        s.format_pointer = LW(a.sp + 588);
        for (uint32_t i = 0; i < 8; i++) s.saved[i] = LW(a.sp + 552 + 4 * i);
        s.move = a;
        s.text = guest_read(a.a[1], a.a[2]);
        for (uint32_t i = 0; i < a.a[2]; i++) SB(a.a[0] + i, s.text[i]); // the move itself
    });
    R[31] = 0;
    EXPECT_EQ(format("x%5.3d", {7, 0x12345678u}), 6u);
    EXPECT_EQ(result(6), "x  007");
    EXPECT_EQ(s.sp, FRAME);
    EXPECT_EQ(s.flags, 0x10u) << "a precision was given";
    EXPECT_EQ(s.width, 3u) << "lowered to the text length by the leading spaces";
    EXPECT_EQ(s.precision, 3u);
    EXPECT_EQ(s.arg_pointer, SANDBOX_SP + 12) << "one word taken from the caller's sp+8";
    EXPECT_EQ(s.format_pointer, FMT + 5) << "on the conversion character";
    for (int i = 0; i < 7; i++) EXPECT_EQ(s.saved[i], R[16 + i]) << "s" << i << " saved at sp+" << 552 + 4 * i;
    EXPECT_EQ(s.saved[7], 0u) << "ra at sp+580";
    EXPECT_EQ(s.move.a[0], BUF + 3);
    EXPECT_EQ(s.move.a[1], FRAME + 525) << "the text ends at sp+527";
    EXPECT_EQ(s.move.a[2], 3u);
    EXPECT_EQ(s.text, (std::vector<uint8_t>{'0', '0', '7'}));
    // The caller's home slots hold the format pointer and a2, a3.
    EXPECT_EQ(LW(SANDBOX_SP + 8), 7u);
    EXPECT_EQ(LW(SANDBOX_SP + 12), 0x12345678u);
}

// A precision or a zero-filled width beyond the 528-byte text area stops its zeros at the
// area's start, so nothing is written below the frame; the field still gets its width.
TEST_F(BufferFormat, OversizedPrecisionStaysInsideTheTextArea) {
    for (uint32_t a = FRAME - 256; a < FRAME; a++) SB(a, GUARD);
    const struct {
        const char* fmt;
        uint32_t value;
        std::string out;
    } cases[] = {
        {"%.600d", 1, std::string(525, '0') + "1"},
        {"%0600d", 1, std::string(74, ' ') + std::string(525, '0') + "1"},
        {"%0600d", (uint32_t)-1, std::string(73, ' ') + "-" + std::string(525, '0') + "1"},
        {"%#0600x", 1, std::string(72, ' ') + "0x" + std::string(525, '0') + "1"},
        {"%.526d", 1, std::string(525, '0') + "1"},
        {"%.525d", 1, std::string(524, '0') + "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        uint32_t n = format(c.fmt, {c.value});
        EXPECT_EQ(guest_read_string(BUF, 4096), c.out);
        EXPECT_EQ(n, c.out.size());
        for (uint32_t a = FRAME - 256; a < FRAME; a++) ASSERT_EQ(LBU(a), GUARD) << "written below the frame at " << std::hex << a;
    }
}

// ---------------------------------------------------------------------------
// The executable's data, read in place.

TEST_F(BufferFormat, StartingStateComesFromTheExecutable) {
    guest_data_plant_values("buffer_format_start_state", {0, 4, 0});
    EXPECT_EQ(result(format("%d|", {5})), "   5|");
    EXPECT_EQ(result(format("%1d|", {5})), std::string(40, ' ') + "5|") << "digits extend the starting width: 41";
    guest_data_plant_values("buffer_format_start_state", {0x02, 0, 3});
    EXPECT_EQ(result(format("%d", {7})), "+007") << "'+' flag and precision 3 from the state";
}

TEST_F(BufferFormat, HexadecimalDigitsComeFromThePlantedStrings) {
    guest_data_plant_string("buffer_format_digits_a", "QRSTUVWXYZKLMNOP");
    guest_data_plant_string("buffer_format_digits_b", "qrstuvwxyzklmnop");
    EXPECT_EQ(result(format("%X %x %p %d", {0x1F, 0x1F, 0x1F, 42})), "RP rp 000000RP 42")
        << "zeros and decimal digits are plain characters";
}

TEST_F(BufferFormat, CasesFollowAPermutedTable) {
    std::vector<uint32_t> t = case_table();
    std::swap(t['x' - 'L'], t['X' - 'L']);
    std::swap(t['d' - 'L'], t['u' - 'L']);
    t['L' - 'L'] = E_SIGNED; // the table's first entry
    t['h' - 'L'] = E_DEFAULT;
    guest_data_plant_values("buffer_format_case_table", t);
    EXPECT_EQ(result(format("%x %X %d %u %L", {255, 255, 0xFFFFFFFFu, 0xFFFFFFFFu, (uint32_t)-3})),
              "FF ff 4294967295 -1 -3");
    EXPECT_EQ(result(format("a%hdb", {1})), "a");
}

int foreign_calls;
uint32_t foreign_char;
void T_foreign_case(void) {
    T_ENTRY(807f0100);
    foreign_calls++;
    foreign_char = R[5];
}

TEST_F(BufferFormat, ATableEntryOutsideTheRoutineIsJumpedTo) {
    functable_add(0x807F0100u, T_foreign_case);
    std::vector<uint32_t> t = case_table();
    t['k' - 'L'] = 0x807F0100u;
    guest_data_plant_values("buffer_format_case_table", t);
    guest_write_string(FMT, "a%-3k");
    R[4] = BUF;
    R[5] = FMT;
    foreign_calls = 0;
    psx_call(BUFFER_FORMAT); // the jump does not come back
    EXPECT_EQ(foreign_calls, 1);
    EXPECT_EQ(foreign_char, (uint32_t)'k') << "a1 holds the conversion character";
    EXPECT_EQ(R[29], FRAME) << "the frame is left to the target";
}

// ---------------------------------------------------------------------------
// The case entries resume a running formatter at its main loop's head.

taken_state taken;

void taking_strlen(const sandbox_args& a) {
    taken = take_state();
    R[2] = (uint32_t)guest_read_string(a.a[0]).size();
}

const uint32_t entries[] = {E_SHORT, E_LONG,   E_LONG_DOUBLE, E_SIGNED, E_UNSIGNED, E_OCTAL, E_POINTER,
                            E_HEX_A, E_HEX_B, E_CHAR,        E_STRING, E_COUNT,    E_DEFAULT};

class BufferFormatEntries : public BufferFormat {
protected:
    // Runs "ab%s!" and takes the state when the string's length is asked: two characters
    // stored, the argument pointer past the string's word.
    void SetUp() override {
        BufferFormat::SetUp();
        sandbox_fake(STRLEN, taking_strlen);
        EXPECT_EQ(result(format("ab%s!", {STR_ABC})), "ababc!");
        ASSERT_EQ(taken.regs[18], 2u) << "s2: the count";
        ASSERT_EQ(taken.regs[19], BUF) << "s3: the buffer";
    }
    uint32_t resume(uint32_t entry, const std::string& text, uint32_t a1, uint32_t v0, uint32_t next_arg) {
        BufferFormat::SetUp();
        for (uint32_t i = 0; i < 16; i++) SB(BUF + i, GUARD);
        guest_write_string(BUF, "ab");
        const uint32_t format = 0x80101800u;
        guest_write_string(format, text);
        return resume_entry(taken, entry, [=] {
            SW(LW(FRAME + 544), next_arg); // the word the argument pointer names
            SW(FRAME + 588, format);       // the format pointer, on the current character
            R[5] = a1;
            R[2] = v0;
        });
    }
};

TEST_F(BufferFormatEntries, EveryCaseEntryResumesTheMainLoopInTheHeadsFrame) {
    for (uint32_t e : entries) {
        SCOPED_TRACE(e);
        EXPECT_EQ(resume(e, "=%d=", '=', '%', 42), 6u);
        EXPECT_EQ(result(6), "ab=42=");
    }
}

TEST_F(BufferFormatEntries, EntryTakesV0AsTheCharacterThatOpensAConversion) {
    // With a1 = '%' and another v0 the '%' is plain text.
    EXPECT_EQ(resume(E_DEFAULT, "%x", '%', 0, 0), 4u);
    EXPECT_EQ(result(4), "ab%x");
}

} // namespace

namespace {

// What a run of the formatter leaves that anything could read: guest RAM, the scratchpad, the
// registers, HI and LO, the clock, the marks of written pages, the tags and the block copy's
// count of calls.
struct formatter_end {
    std::vector<uint8_t> ram, scratch, marks;
    std::vector<uint64_t> tags;
    std::vector<uint32_t> regs;
    uint64_t halves;
    uint32_t copies;
};

formatter_end formatter_now(void) {
    return {std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram),
            std::vector<uint8_t>(psx_scratch, psx_scratch + sizeof psx_scratch),
            std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty),
            std::vector<uint64_t>(std::begin(gte_depth_bitmap), std::end(gte_depth_bitmap)),
            [] {
                std::vector<uint32_t> r(R, R + 32);
                r.push_back(HI);
                r.push_back(LO);
                return r;
            }(),
            psx_cycles.halves,
            psx_prof_800aacd8};
}

// A formatter run's case: the format, its argument words, and what happens before the third
// of three runs from the same place (the first leaves the frame the second finds, so the third
// finds what the second found).
enum class before_third { nothing, other_temporaries, other_ra, other_saved, other_leftover, event_inside,
                          marks_cleared, tag_in_frame, other_digits };
struct memo_case {
    const char* name;
    const char* fmt;
    std::vector<uint32_t> args;
    before_third change;
    bool put_back; // the third run is put back from the second
};
SK_PRINT_CASE(memo_case, name)

const memo_case memo_cases[] = {
    {"TimeOfTheResultsTable", "%d:%02d.%d%d", {1, 7, 4, 2, 0}, before_third::nothing, true},
    {"EveryOtherConversion", "lap %-4u|%5X|%#o|%c|%%|%hd", {42, 0xBEEF, 8, 'q', 0x1FFFF}, before_third::nothing, true},
    {"WidthAndPrecisionArguments", "%*.*d|%p", {6, 3, 7, 0x1234}, before_third::nothing, true},
    {"OtherTemporaries", "%d:%02d", {1, 7}, before_third::other_temporaries, true},
    {"OtherReturnAddress", "%d:%02d", {1, 7}, before_third::other_ra, false},
    {"OtherSavedRegister", "%d:%02d", {1, 7}, before_third::other_saved, false},
    {"OtherLeftoverInTheFrame", "%d:%02d", {1, 7}, before_third::other_leftover, false},
    {"EventInside", "%d:%02d", {1, 7}, before_third::event_inside, false},
    {"MarksCleared", "%d:%02d", {1, 7}, before_third::marks_cleared, false},
    {"TagInTheFrame", "%d:%02d", {1, 7}, before_third::tag_in_frame, false},
    {"OtherDigits", "%x", {0xBEEF}, before_third::other_digits, false},
    {"StringReadElsewhere", "%s|%d", {STR_ABC, 5}, before_third::nothing, false},
    {"CountStoredElsewhere", "ab%ncd", {COUNT_OUT}, before_third::nothing, false},
};

class BufferFormatMemo : public BufferFormat, public ::testing::WithParamInterface<memo_case> {
protected:
    void TearDown() override {
        buffer_format_memo_on = 1;
        gte_depth_reset();
    }
    // Three runs of the case from the same machine, the formatter's memo on or off; the end.
    formatter_end three_runs(const memo_case& c, bool memo, uint64_t* put_back) {
        SetUp();
        gte_depth_reset();
        const uint32_t copies = psx_prof_800aacd8;
        buffer_format_memo_on = memo;
        guest_write_string(FMT, c.fmt);
        for (size_t i = 2; i < c.args.size(); i++) SW(SANDBOX_SP + 16 + 4 * (uint32_t)(i - 2), c.args[i]);
        for (uint32_t i = 0; i < 64; i++) SB(BUF + i, GUARD);
        uint64_t hits = 0;
        for (int run = 0; run < 3; run++) {
            for (uint32_t r = 1; r < 32; r++) R[r] = 0x5EED0000u + 97 * r;
            R[29] = SANDBOX_SP;
            R[4] = BUF;
            R[5] = FMT;
            R[6] = c.args.size() > 0 ? c.args[0] : 0;
            R[7] = c.args.size() > 1 ? c.args[1] : 0;
            R[31] = 0x80063AE0u;
            HI = 0x1111u;
            LO = 0x2222u;
            if (run == 2) {
                switch (c.change) {
                case before_third::nothing: break;
                case before_third::other_temporaries:
                    for (int r : {1, 3, 8, 9, 12, 15, 23, 24, 25, 30}) R[r] ^= 0xA5A5u;
                    HI = 3;
                    LO = 4;
                    break;
                case before_third::other_ra: R[31] = 0x80064100u; break;
                case before_third::other_saved: R[18] = 77; break;
                case before_third::other_leftover: SW(FRAME + 12, 0xC0FFEEu); break;
                case before_third::event_inside: psx_next_event = psx_cycles + 40; break;
                case before_third::marks_cleared: psx_ram_marks_clear(); break;
                case before_third::tag_in_frame: {
                    gte_depth_enable(1);
                    const gte_vertex v{10.0f, 20.0f, 300.0f, 1, 0};
                    gte_vertex_assign(FRAME + 16, LW(FRAME + 16), v);
                    break;
                }
                case before_third::other_digits: guest_data_plant_string("buffer_format_digits_b", "0123456789abcdEf"); break;
                }
            }
            const uint64_t before = buffer_format_memo_hits;
            psx_call(BUFFER_FORMAT);
            if (run == 2) hits = buffer_format_memo_hits - before;
            psx_next_event = psx_cycles + 1000000;
        }
        *put_back = hits;
        formatter_end end = formatter_now();
        end.copies -= copies;
        return end;
    }
};

} // namespace

// A run the formatter puts back from a kept run leaves exactly what the run as written leaves:
// every byte of RAM and the scratchpad, the registers, HI and LO, the clock, the marks, the
// tags and the counted calls; a run that differs in anything the run reads (the registers it
// takes, the frame's leftover bytes, the formatter's tables), that an event would interrupt,
// whose stores would need more (pages not marked, a tag in the frame) or whose format reads or
// writes elsewhere runs as written.
TEST_P(BufferFormatMemo, PutsBackExactlyWhatTheWrittenRunLeaves) {
    const memo_case& c = GetParam();
    uint64_t kept = 0, written = 0;
    const formatter_end by_memo = three_runs(c, true, &kept);
    const formatter_end as_written = three_runs(c, false, &written);
    EXPECT_EQ(kept, c.put_back ? 1u : 0u) << "put back from the kept run";
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(by_memo.ram == as_written.ram) << "RAM differs";
    EXPECT_TRUE(by_memo.scratch == as_written.scratch) << "the scratchpad differs";
    EXPECT_EQ(by_memo.regs, as_written.regs);
    EXPECT_EQ(by_memo.halves, as_written.halves);
    EXPECT_EQ(by_memo.marks, as_written.marks);
    EXPECT_TRUE(by_memo.tags == as_written.tags) << "the tags differ";
    EXPECT_EQ(by_memo.copies, as_written.copies) << "the block copy's calls";
}
INSTANTIATE_TEST_SUITE_P(Cases, BufferFormatMemo, ::testing::ValuesIn(memo_cases));
