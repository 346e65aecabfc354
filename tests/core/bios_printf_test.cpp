// The kernel's formatted print: the served conversions, the refused ones (copied as text,
// nothing read or written through them) and the length limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t FMT = 0x80020000u;
constexpr uint32_t STR = 0x80021000u;
constexpr uint32_t CANARY_AT = 0x80022000u;

// Formats f with the arguments in registers 5 to 7 and then on the guest stack.
std::string format(const std::string& f, const std::vector<uint32_t>& args = {}) {
    guest_write_string(FMT, f);
    R[4] = FMT;
    for (size_t k = 0; k < args.size(); k++) {
        if (k < 3)
            R[5 + k] = args[k];
        else
            SW(R[29] + 4 * (uint32_t)(k + 1), args[k]); // argument k+1 counting the format
    }
    char out[BIOS_PRINTF_BUFFER];
    uint32_t n = bios_format(out);
    EXPECT_LE(n, BIOS_PRINTF_BUFFER - 1);
    return std::string(out, n);
}

struct case_t {
    const char* fmt;
    std::vector<uint32_t> args;
    std::string expect;
};

} // namespace

TEST(BiosPrintf, ServedConversionsTable) {
    const uint32_t minus5 = (uint32_t)-5;
    const case_t cases[] = {
        {"plain text", {}, "plain text"},
        {"%d|%i|%u", {minus5, minus5, minus5}, "-5|-5|4294967291"},
        {"%x %X %o", {255, 255, 255}, "ff FF 377"},
        {"%d", {0x80000000u}, "-2147483648"},
        {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
        {"%+d % d %+d", {7, 7, minus5}, "+7  7 -5"},
        {"%#x %#X %#o %#x", {255, 255, 8, 0}, "0xff 0XFF 010 0"},
        {"%.3d|%.0d|%5.2x", {5, 0, 10}, "005||   0a"},
        {"%08.3d", {7}, "     007"}, // a precision turns the 0 flag off
        {"%-08d|", {7}, "7       |"},
        {"%c%c%3c", {'h', 'i', 0x121}, "hi  !"}, // only the low byte of 0x121
        {"%s!", {STR}, "guest!"},
        {"[%.2s][%-7s][%7s]", {STR, STR, STR}, "[gu][guest  ][  guest]"},
        {"[%s]", {0x1F801000u}, "[]"}, // a string outside the map is empty
        {"%p %p", {0x1234, 0xDEADBEEFu}, "00001234 deadbeef"},
        {"%ld %hd %lx %hhu", {70000, 70000, 70000, 70000}, "70000 70000 11170 70000"},
        {"100%% %5%", {}, "100% %"},
        {"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"}, // 4th on: the stack
    };
    for (const case_t& c : cases) {
        fresh_kernel();
        guest_write_string(STR, "guest");
        EXPECT_EQ(format(c.fmt, c.args), c.expect) << c.fmt;
    }
}

TEST(BiosPrintf, RefusedConversionsArePrintedLiterallyAndTouchNothing) {
    const case_t cases[] = {
        // Refused conversions take no argument: the %d after them gets the first one.
        {"%n%d", {CANARY_AT}, "%n" + std::to_string((int32_t)CANARY_AT)},
        {"a%hn|%ln", {CANARY_AT, CANARY_AT}, "a%hn|%ln"},
        {"%f %e %g %E %G %a", {1, 2, 3, 4, 5, 6}, "%f %e %g %E %G %a"},
        {"%lf %-5.2f", {1, 2}, "%lf %-5.2f"},
        {"%*d", {5, 6}, "%*d"},
        {"%.*s", {5, STR}, "%.*s"},
        {"%q %$ %5!", {}, "%q %$ %5!"},
        {"%5-d %1.2.3d", {1, 2}, "%5-d %1.2.3d"}, // flags after the width: malformed
        {"abc%", {}, "abc%"},                     // the format ends inside a conversion
        {"abc%-5", {}, "abc%-5"},
    };
    for (const case_t& c : cases) {
        fresh_kernel();
        guest_write_string(STR, "guest");
        SW(CANARY_AT, 0xC0FFEE11u);
        uint8_t before[16];
        for (int i = 0; i < 16; i++) before[i] = psx_ram[(CANARY_AT & 0x1FFFFFu) - 8 + i];
        EXPECT_EQ(format(c.fmt, c.args), c.expect) << c.fmt;
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(psx_ram[(CANARY_AT & 0x1FFFFFu) - 8 + i], before[i]) << c.fmt;
    }
}

TEST(BiosPrintf, IntegerConversionsAgreeWithTheStandardForEveryFlagCombination) {
    // Slow model: the host's printf with formats this test builds from its own literals.
    const char* flag_sets[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ #0"};
    const char* widths[] = {"", "1", "6", "12"};
    const char* precs[] = {"", ".", ".0", ".1", ".4", ".11"};
    const char letters[] = {'d', 'i', 'u', 'x', 'X', 'o'};
    const uint32_t values[] = {0, 1, 7, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 12345, 0x1000};
    fresh_kernel();
    for (const char* fl : flag_sets)
        for (const char* w : widths)
            for (const char* p : precs)
                for (char l : letters)
                    for (uint32_t v : values) {
                        std::string f = std::string("<%") + fl + w + p + l + ">";
                        char model[128];
                        if (l == 'd' || l == 'i')
                            std::snprintf(model, sizeof model, f.c_str(), (int)(int32_t)v);
                        else
                            std::snprintf(model, sizeof model, f.c_str(), (unsigned)v);
                        ASSERT_EQ(format(f, {v}), model) << f << " " << v;
                    }
}

TEST(BiosPrintf, LengthLimits) {
    fresh_kernel();
    // The whole text: at most 1,023 characters, the rest of the format dropped.
    std::string longfmt(2000, 'a');
    EXPECT_EQ(format(longfmt), std::string(1023, 'a'));
    EXPECT_EQ(format(std::string(1020, 'b') + "%d", {123456}), std::string(1020, 'b') + "123");
    // One conversion: at most 255 characters, its first ones.
    EXPECT_EQ(format("%300d|", {1}), std::string(255, ' ') + "|");
    EXPECT_EQ(format("%-300d|", {1}), "1" + std::string(254, ' ') + "|");
    std::string big(400, 's');
    guest_write_string(STR, big);
    EXPECT_EQ(format("%s|", {STR}), std::string(255, 's') + "|");
    // At most 29 flag characters are collected; the 30th is taken as the conversion letter,
    // which is no conversion, so everything is text.
    std::string many = "%" + std::string(30, '1') + "d";
    EXPECT_EQ(format(many, {5}), many);
    std::string ok = "%" + std::string(28, '0') + "1d";
    EXPECT_EQ(format(ok, {5}), "5");
}

TEST(BiosPrintf, FormatAtARegionEndOrOutsideTheMap) {
    fresh_kernel();
    // An unterminated format at the end of the scratchpad ends there.
    for (int i = 0; i < 4; i++) psx_scratch[0x3FC + i] = "ab%d"[i];
    R[4] = 0x1F8003FCu;
    R[5] = 9;
    char out[BIOS_PRINTF_BUFFER];
    EXPECT_EQ(std::string(out, bios_format(out)), "ab9");
    R[4] = 0x1F8003FEu;
    EXPECT_EQ(std::string(out, bios_format(out)), "9");
    psx_scratch[0x3FE] = 'x'; // the region ends inside a conversion
    psx_scratch[0x3FF] = '%';
    R[4] = 0x1F8003FCu;
    EXPECT_EQ(std::string(out, bios_format(out)), "abx%");
    R[4] = 0x1F801000u;
    EXPECT_EQ(bios_format(out), 0u);
}
