// The game's console output in the log: the console's CR LF line ends become LF, and the
// other control bytes of the game's text (a NUL of a title's padding, a lone CR, an escape)
// are written as escapes, also when a CR and its LF come in two writes; through the kernel's
// console write as the program installs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/shell/console.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"

namespace {

// The log text of the writes, one after another.
std::string logged(const std::vector<std::string>& writes) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return "";
    for (const std::string& w : writes)
        console_log_write(f, reinterpret_cast<const uint8_t*>(w.data()), (uint32_t)w.size());
    console_log_write(f, reinterpret_cast<const uint8_t*>("."), 1); // ends a CR still held
    std::string out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) out += (char)c;
    std::fclose(f);
    return out;
}

struct log_case {
    const char* what;
    std::vector<std::string> writes;
    std::string log;
};

} // namespace

TEST(ConsoleLog, TheGamesTextReachesTheLogAsPlainText) {
    const log_case cases[] = {
        {"a line as the console ends it", {"open DATA.BIN\r\n"}, "open DATA.BIN\n."},
        {"a title's NUL", {std::string("no code for \0\r\n", 15)}, "no code for \\0\n."},
        {"CR and LF in two writes", {"abc\r", "\ndef"}, "abc\ndef."},
        {"a lone CR", {"50%\rdone\n"}, "50%\\rdone\n."},
        {"a lone CR at a write's end", {"50%\r", "done"}, "50%\\rdone."},
        {"two CRs before LF", {"a\r\r\n"}, "a\\r\n."},
        {"other control bytes and DEL", {"\x1b[1m\x01\x7f"}, "\\x1B[1m\\x01\\x7F."},
        {"tabs, new lines and high bytes stay", {"a\tb\n\xE9\xA0"}, "a\tb\n\xE9\xA0."},
        {"a write longer than the buffer", {std::string(300, '\0')}, [] {
             std::string s;
             for (int i = 0; i < 300; i++) s += "\\0";
             return s + ".";
         }()},
        {"nothing", {""}, "."},
    };
    for (const log_case& c : cases) EXPECT_EQ(logged(c.writes), c.log) << c.what;
}

// The program's console as start-up installs it: the kernel's writes on descriptor 1 (what the
// game's print routines end in) reach the log cleaned.
TEST(ConsoleLog, TheKernelsConsoleWritesReachTheLogCleaned) {
    fresh_kernel();
    console_install();
    constexpr uint32_t TEXT = 0x80020000u;
    guest_write(TEXT, "no code for \0\r", 14);
    guest_write(TEXT + 64, "\n", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kernel_call(0xB0, 0x35, 1, TEXT, 14), 14u);
    EXPECT_EQ(kernel_call(0xB0, 0x35, 1, TEXT + 64, 1), 1u);
    kernel_call(0xB0, 0x3D, 0x07); // the kernel's own character write
    kernel_call(0xB0, 0x3D, '\n');
    std::string log = ::testing::internal::GetCapturedStderr();
    bios_set_defaults();
    EXPECT_EQ(log, "no code for \\0\n\\x07\n");
    EXPECT_EQ(log.find('\0'), std::string::npos);
}
