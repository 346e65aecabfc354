// Kernel call dispatcher: unserved rows, fixed rows, string and memory rows, the random
// generator, the register save of A0:13h and console output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"

namespace {

// Register-bus stand-in that records what reaches it.
struct bus_access {
    uint32_t addr, value;
    int size;
};
std::vector<bus_access> bus_writes;
void recording_io_write(uint32_t addr, uint32_t value, int size) {
    bus_writes.push_back({addr, value, size});
}

// Standard output redirected to a file; read() looks at the file without flushing stdout,
// so it only sees what the kernel flushed itself.
class stdout_capture {
  public:
    stdout_capture() {
        std::fflush(stdout);
        char tmpl[] = "/tmp/bios_stdout_XXXXXX";
        fd_ = mkstemp(tmpl);
        path_ = tmpl;
        saved_ = dup(1);
        dup2(fd_, 1);
    }
    ~stdout_capture() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        close(fd_);
        unlink(path_.c_str());
    }
    std::string read() const {
        std::string s;
        int f = open(path_.c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(f, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
        close(f);
        return s;
    }

  private:
    int fd_, saved_;
    std::string path_;
};

class trace_on {
  public:
    trace_on() {
        setenv("SK_TRACE", "1", 1);
        psx_calls_forget_environment();
    }
    ~trace_on() {
        unsetenv("SK_TRACE");
        psx_calls_forget_environment();
    }
};

constexpr uint32_t DST = 0x80010000u;
constexpr uint32_t SRC = 0x80011000u;
constexpr uint32_t UNMAPPED = 0x1F801000u; // the register bus

} // namespace

// ---------------------------------------------------------------------------
// Dispatch

TEST(BiosDispatch, UnservedRowLogsOncePerProcessAndAnswersZero) {
    fresh_kernel();
    testing::internal::CaptureStderr();
    R[31] = 0x80123456u;
    R[2] = 0xDEADBEEFu;
    EXPECT_EQ(kernel_call(0xB0, 0x41), 0u); // card format, no card layer to serve it
    R[2] = 0xDEADBEEFu;
    EXPECT_EQ(kernel_call(0xB0, 0x41), 0u);
    bios_reset(); // the console reset does not re-arm the line
    R[2] = 0xDEADBEEFu;
    EXPECT_EQ(kernel_call(0xB0, 0x41), 0u);
    R[31] = 0x80000010u;
    EXPECT_EQ(kernel_call(0xB0, 0x53), 0u);
    EXPECT_EQ(kernel_call(0xA0, 0x41), 0u); // same number, other table: its own line
    EXPECT_EQ(kernel_call(0xC0, 0xFF), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BIOS B0(41h) sin implementar (ra=80123456)\n"
              "BIOS B0(53h) sin implementar (ra=80000010)\n"
              "BIOS A0(41h) sin implementar (ra=80000010)\n"
              "BIOS C0(FFh) sin implementar (ra=80000010)\n");
}

TEST(BiosDispatch, OnlyTheNumbersLowByteSelectsTheRow) {
    fresh_kernel();
    // psx_call hands over t1's low byte; 0x156 is B0:56h.
    EXPECT_EQ(kernel_call(0xB0, 0x156), BIOS_C0_TABLE);
    // Any vector other than A0 and B0 is the C0 table.
    R[2] = 7;
    testing::internal::CaptureStderr();
    bios_call(0x00, 0x56);
    EXPECT_EQ(R[2], 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BIOS C0(56h) sin implementar"),
              std::string::npos);
}

TEST(BiosDispatch, FixedRowsGiveTheirResultsWithoutALogLine) {
    struct row {
        uint32_t vector, number;
        bool unchanged;
        uint32_t result;
    };
    const row rows[] = {
        {0xA0, 0x44, false, 0}, {0xA0, 0x49, false, 0}, {0xA0, 0x4A, false, 0},
        {0xA0, 0x70, false, 1}, {0xA0, 0x71, false, 1}, {0xA0, 0x72, false, 0},
        {0xA0, 0x96, false, 0}, {0xA0, 0x97, false, 0}, {0xA0, 0x99, false, 0},
        {0xA0, 0x9C, false, 0}, {0xA0, 0x9F, false, 0}, {0xA0, 0xA3, false, 0},
        {0xB0, 0x13, false, 1}, {0xB0, 0x14, false, 1}, {0xB0, 0x4A, false, 1},
        {0xB0, 0x4B, false, 1}, {0xB0, 0x4C, false, 1}, {0xB0, 0x5B, false, 1},
        {0xB0, 0x18, false, 0}, {0xB0, 0x44, false, 0}, {0xB0, 0x50, true, 0},
        {0xB0, 0x56, false, 0x674}, {0xB0, 0x57, false, 0x874},
        {0xC0, 0x00, false, 0}, {0xC0, 0x01, false, 0}, {0xC0, 0x07, false, 0},
        {0xC0, 0x08, false, 0}, {0xC0, 0x0A, false, 0}, {0xC0, 0x0C, false, 0},
        {0xC0, 0x12, false, 0}, {0xC0, 0x1C, false, 0},
        // rows whose result is the caller's register 2
        {0xB0, 0x07, true, 0}, {0xB0, 0x19, true, 0}, {0xB0, 0x20, true, 0},
        {0xA0, 0x30, true, 0}, {0xA0, 0x34, true, 0}, {0xA0, 0x39, true, 0},
    };
    fresh_kernel();
    testing::internal::CaptureStderr();
    for (const row& r : rows) {
        R[2] = 0xDEADBEEFu;
        uint32_t got = kernel_call(r.vector, r.number, 0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0x33u);
        EXPECT_EQ(got, r.unchanged ? 0xDEADBEEFu : r.result)
            << std::hex << r.vector << ":" << r.number;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("sin implementar"), std::string::npos);
}

TEST(BiosDispatch, TraceLineNamesTableNumberAndFirstArguments) {
    fresh_kernel();
    trace_on t;
    guest_write_string(DST, "abc");
    testing::internal::CaptureStderr();
    kernel_call(0xA0, 0x1B, DST, 0x55u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BIOS A0(1Bh) a0=80010000 a1=00000055\n");
}

TEST(BiosDispatch, SaveRowStoresTheHookJumpBufferLayout) {
    fresh_kernel();
    for (int r = 1; r < 32; r++) R[r] = 0x1000u * (uint32_t)r + 7;
    uint32_t expect[12] = {R[31], R[29], R[30], R[16], R[17], R[18],
                           R[19], R[20], R[21], R[22], R[23], R[28]};
    R[4] = DST;
    R[9] = 0x13;
    psx_call(0xA0);
    EXPECT_EQ(R[2], 0u);
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(LW(DST + 4 * i), expect[i]) << "word " << i;
}

// ---------------------------------------------------------------------------
// Strings

namespace {
// dst holds `before` (then 0x77 filler), src holds `src`; expect `after` over `check` bytes.
struct copy_case {
    const char* what;
    uint32_t number;
    std::string before, src;
    uint32_t count;
    std::string after; // the first bytes of dst afterwards
};
} // namespace

TEST(BiosStrings, CopyRowsTable) {
    using namespace std::string_literals;
    const copy_case cases[] = {
        {"strcat", 0x15, "abc", "de", 0, "abcde\0\x77"s},
        {"strcat onto empty", 0x15, "", "xy", 0, "xy\0\x77"s},
        {"strncat stops at count", 0x16, "abc", "defgh", 2, "abcde\0\x77"s},
        {"strncat shorter source", 0x16, "abc", "d", 5, "abcd\0\x77"s},
        {"strncat count 0", 0x16, "abc", "def", 0, "abc\0\x77"s},
        {"strcpy", 0x19, "zzzzzzz", "hey", 0, "hey\0zzz\0\x77"s},
        {"strncpy pads with zeros", 0x1A, "zzzzzzz", "ab", 5, "ab\0\0\0zz\0"s},
        {"strncpy no terminator", 0x1A, "zzzzzzz", "abcdef", 3, "abczzzz\0"s},
    };
    for (const copy_case& c : cases) {
        fresh_kernel();
        std::vector<uint8_t> fill(32, 0x77);
        guest_write(DST, fill.data(), 32);
        guest_write_string(DST, c.before);
        guest_write_string(SRC, c.src);
        EXPECT_EQ(kernel_call(0xA0, c.number, DST, SRC, c.count), DST) << c.what;
        std::vector<uint8_t> got = guest_read(DST, (uint32_t)c.after.size());
        EXPECT_EQ(std::string(got.begin(), got.end()), c.after) << c.what;
    }
}

TEST(BiosStrings, CompareRowsTable) {
    struct cmp_case {
        uint32_t number;
        const char *a, *b;
        uint32_t count;
        int sign; // the standard routines only promise the sign
    };
    const cmp_case cases[] = {
        {0x17, "abc", "abc", 0, 0},   {0x17, "abc", "abd", 0, -1}, {0x17, "abd", "abc", 0, 1},
        {0x17, "ab", "abc", 0, -1},   {0x17, "", "", 0, 0},        {0x17, "\xF0", "a", 0, 1},
        {0x18, "abcX", "abcY", 3, 0}, {0x18, "abcX", "abcY", 4, -1},
        {0x18, "a", "b", 0, 0},       {0x18, "abc", "abc", 100, 0},
    };
    fresh_kernel();
    for (const cmp_case& c : cases) {
        guest_write_string(DST, c.a);
        guest_write_string(SRC, c.b);
        int32_t r = (int32_t)kernel_call(0xA0, c.number, DST, SRC, c.count);
        int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b << " n=" << c.count;
    }
}

TEST(BiosStrings, LengthSearchAndCaseTable) {
    fresh_kernel();
    guest_write_string(DST, "hello");
    guest_write_string(SRC, "");
    EXPECT_EQ(kernel_call(0xA0, 0x1B, DST), 5u);
    EXPECT_EQ(kernel_call(0xA0, 0x1B, SRC), 0u);
    struct find_case {
        uint32_t ch, result;
    };
    const find_case finds[] = {
        {'h', DST}, {'l', DST + 2}, {'o', DST + 4}, {'z', 0}, {0, DST + 5}, {0x16C, DST + 2},
    };
    for (const find_case& f : finds) EXPECT_EQ(kernel_call(0xA0, 0x1C, DST, f.ch), f.result) << f.ch;

    struct case_case {
        uint32_t number, in, out;
    };
    const case_case cases[] = {
        {0x25, 'a', 'A'}, {0x25, 'z', 'Z'}, {0x25, 'A', 'A'}, {0x25, '1', '1'},
        {0x25, 0x161, 0x161}, {0x25, 0xE1, 0xE1}, {0x26, 'Q', 'q'}, {0x26, 'q', 'q'},
        {0x26, '@', '@'}, {0x26, '[', '['},
    };
    for (const case_case& c : cases) EXPECT_EQ(kernel_call(0xA0, c.number, c.in), c.out) << c.in;
}

TEST(BiosStrings, RowsStopAtTheEndOfTheRegionTheyStartIn) {
    fresh_kernel();
    psx_hooks.io_write = recording_io_write;
    bus_writes.clear();
    guest_write_string(SRC, "abcdefgh");

    // The last 4 bytes of the scratchpad: 3 characters and the terminator, nothing beyond.
    constexpr uint32_t SCRATCH_END = 0x1F800400u;
    EXPECT_EQ(kernel_call(0xA0, 0x19, SCRATCH_END - 4, SRC), SCRATCH_END - 4);
    EXPECT_EQ(std::string((char*)psx_scratch + 0x3FC, 4), std::string("abc\0", 4));
    // The same at the top of RAM: the copy does not wrap onto the mirror at 0x80200000.
    SB(0x80000000u, 0x55);
    EXPECT_EQ(kernel_call(0xA0, 0x19, 0x801FFFFEu, SRC), 0x801FFFFEu);
    EXPECT_EQ(psx_ram[0x1FFFFE], 'a');
    EXPECT_EQ(psx_ram[0x1FFFFF], 0);
    EXPECT_EQ(psx_ram[0], 0x55);

    // An unterminated string at a region end ends there.
    for (int i = 0; i < 4; i++) psx_scratch[0x3FC + i] = 'x';
    EXPECT_EQ(kernel_call(0xA0, 0x1B, SCRATCH_END - 4), 4u);
    EXPECT_EQ(kernel_call(0xA0, 0x1C, SCRATCH_END - 4, 0), 0u);
    // ... and a strcat onto it has nowhere to go.
    kernel_call(0xA0, 0x15, SCRATCH_END - 4, SRC);
    EXPECT_EQ(std::string((char*)psx_scratch + 0x3FC, 4), "xxxx");
    // strncpy's zero fill stops at the region end too.
    kernel_call(0xA0, 0x1A, SCRATCH_END - 2, SRC, 1000);
    EXPECT_EQ(std::string((char*)psx_scratch + 0x3FE, 2), "ab");
    // A source running off its region is cut there.
    kernel_call(0xA0, 0x19, DST, SCRATCH_END - 4);
    EXPECT_EQ(guest_read_string(DST), "xxab");

    // Outside the map: an empty string, never written.
    EXPECT_EQ(kernel_call(0xA0, 0x1B, UNMAPPED), 0u);
    EXPECT_EQ(kernel_call(0xA0, 0x19, UNMAPPED, SRC), UNMAPPED);
    EXPECT_EQ(kernel_call(0xA0, 0x15, UNMAPPED, SRC), UNMAPPED);
    EXPECT_EQ(kernel_call(0xA0, 0x1A, UNMAPPED, SRC, 8), UNMAPPED);
    EXPECT_EQ(kernel_call(0xA0, 0x17, UNMAPPED, SRC + 8), 0u); // "" vs ""
    EXPECT_NE(kernel_call(0xA0, 0x17, UNMAPPED, SRC), 0u);
    EXPECT_EQ(kernel_call(0xA0, 0x1C, UNMAPPED, 'a'), 0u);
    kernel_call(0xA0, 0x19, DST, UNMAPPED);
    EXPECT_EQ(guest_read_string(DST), "");
    EXPECT_TRUE(bus_writes.empty());
}

TEST(BiosStrings, StringCopiesWriteDirectlyWhileBulkRowsClearTags) {
    fresh_kernel();
    gte_depth_active = 1;
    auto tag = [](uint32_t addr) {
        uint32_t idx = (addr & 0x1FFFFFu) >> 2;
        gte_depth_bitmap[idx >> 6] |= 1ull << (idx & 63);
        gte_depth_write_epoch[idx] = 5;
    };
    auto tagged = [](uint32_t addr) {
        uint32_t idx = (addr & 0x1FFFFFu) >> 2;
        return (gte_depth_bitmap[idx >> 6] >> (idx & 63)) & 1;
    };
    guest_write_string(SRC, "abc");
    tag(DST);
    kernel_call(0xA0, 0x19, DST, SRC);
    EXPECT_EQ(guest_read_string(DST), "abc");
    EXPECT_TRUE(tagged(DST));
    kernel_call(0xA0, 0x2B, DST, 'q', 2);
    EXPECT_FALSE(tagged(DST));
    gte_depth_active = 0;
}

// ---------------------------------------------------------------------------
// Memory rows

TEST(BiosMemory, FillCopyAndZeroTable) {
    struct mem_case {
        const char* what;
        uint32_t number, a0, a1, a2;
        uint32_t check_at;
        std::vector<uint8_t> expect;
    };
    // Before each case DST holds "abcdefgh".
    const mem_case cases[] = {
        {"bzero", 0x28, DST + 1, 3, 0, DST, {'a', 0, 0, 0, 'e'}},
        {"bzero count 0", 0x28, DST, 0, 0, DST, {'a', 'b'}},
        {"memset low byte", 0x2B, DST + 2, 0x1234, 3, DST, {'a', 'b', 0x34, 0x34, 0x34, 'f'}},
        {"memcpy", 0x2A, DST + 4, SRC, 3, DST, {'a', 'b', 'c', 'd', 'X', 'Y', 'Z', 'h'}},
        // Destination two above the source, byte by byte from the lowest address:
        // d[0]=s[0]='a' (at +2), d[1]=s[1]='b' (at +3), d[2]=s[2], which is now 'a', and so on.
        {"memcpy overlap repeats", 0x2A, DST + 2, DST, 4, DST, {'a', 'b', 'a', 'b', 'a', 'b', 'g'}},
    };
    for (const mem_case& c : cases) {
        fresh_kernel();
        guest_write_string(DST, "abcdefgh");
        guest_write_string(SRC, "XYZ");
        EXPECT_EQ(kernel_call(0xA0, c.number, c.a0, c.a1, c.a2), c.a0) << c.what;
        EXPECT_EQ(guest_read(c.check_at, (uint32_t)c.expect.size()), c.expect) << c.what;
    }
}

TEST(BiosMemory, BulkBytesOnARegisterAddressReachTheBus) {
    fresh_kernel();
    psx_hooks.io_write = recording_io_write;
    bus_writes.clear();
    kernel_call(0xA0, 0x2B, 0x1F801D80u, 0xAB, 2);
    ASSERT_EQ(bus_writes.size(), 2u);
    EXPECT_EQ(bus_writes[0].addr, 0x1F801D80u);
    EXPECT_EQ(bus_writes[0].value, 0xABu);
    EXPECT_EQ(bus_writes[0].size, 1);
    EXPECT_EQ(bus_writes[1].addr, 0x1F801D81u);
}

// ---------------------------------------------------------------------------
// Random generator

TEST(BiosRandom, SequenceFromResetFollowsTheLinearCongruence) {
    fresh_kernel();
    // Worked: 0x24040001 * 1103515245 + 12345 = 0xCF7A7EA6 (mod 2^32); (0xCF7A >> 0) & 0x7FFF
    // = 0x4F7A = 20346. The next value is 17442.
    EXPECT_EQ(kernel_call(0xA0, 0x2F), 20346u);
    EXPECT_EQ(bios_get_rnd(), 0xCF7A7EA6u);
    EXPECT_EQ(kernel_call(0xA0, 0x2F), 17442u);
    // Slow model for the rest, in 64-bit arithmetic.
    uint64_t x = 0xCF7A7EA6u;
    x = (x * 1103515245u + 12345u) % 4294967296u;
    ASSERT_EQ(bios_get_rnd(), (uint32_t)x);
    for (int i = 0; i < 1000; i++) {
        x = (x * 1103515245u + 12345u) % 4294967296u;
        ASSERT_EQ(kernel_call(0xA0, 0x2F), (uint32_t)(x >> 16) & 0x7FFFu) << i;
    }
}

TEST(BiosRandom, SeedRowAndSnapshotAccessSetTheSeed) {
    fresh_kernel();
    R[2] = 99;
    kernel_call(0xA0, 0x30, 1);
    EXPECT_EQ(R[2], 99u);
    EXPECT_EQ(bios_get_rnd(), 1u);
    // 1 * 1103515245 + 12345 = 1103527590 = 0x41C67EA6 -> 0x41C6 & 0x7FFF = 0x41C6
    EXPECT_EQ(kernel_call(0xA0, 0x2F), 0x41C6u);
    bios_set_rnd(0x24040001u);
    EXPECT_EQ(kernel_call(0xA0, 0x2F), 20346u);
    bios_set_rnd(5);
    bios_reset();
    EXPECT_EQ(bios_get_rnd(), 0x24040001u);
}

// ---------------------------------------------------------------------------
// Console output

TEST(BiosConsole, OutputReachesStandardOutputInOrderAndAtOnce) {
    fresh_kernel();
    stdout_capture cap;
    guest_write(SRC, "ab\0c", 4);
    EXPECT_EQ(kernel_call(0xB0, 0x35, 1, SRC, 4), 4u); // zeros are written too
    EXPECT_EQ(cap.read(), std::string("ab\0c", 4));
    R[2] = 77;
    kernel_call(0xB0, 0x3D, 'X');
    EXPECT_EQ(R[2], 77u);
    EXPECT_EQ(cap.read(), std::string("ab\0cX", 5));
    guest_write_string(DST, "line");
    kernel_call(0xB0, 0x3F, DST);
    EXPECT_EQ(R[2], 77u);
    EXPECT_EQ(cap.read(), std::string("ab\0cXline\n", 10));
    guest_write_string(DST, "n=%d;");
    kernel_call(0xA0, 0x3F, DST, 5);
    EXPECT_EQ(R[2], 77u);
    EXPECT_EQ(cap.read(), std::string("ab\0cXline\nn=5;", 14));
    kernel_call(0xB0, 0x3F, UNMAPPED); // an unmapped string is empty: only the line end
    EXPECT_EQ(cap.read(), std::string("ab\0cXline\nn=5;\n", 15));
}

TEST(BiosConsole, ConsoleWriteStopsAtTheRegionEnd) {
    fresh_kernel();
    stdout_capture cap;
    psx_scratch[0x3FE] = 'y';
    psx_scratch[0x3FF] = 'z';
    EXPECT_EQ(kernel_call(0xB0, 0x35, 1, 0x1F8003FEu, 100), 2u);
    EXPECT_EQ(kernel_call(0xB0, 0x35, 1, UNMAPPED, 100), 0u);
    EXPECT_EQ(kernel_call(0xB0, 0x35, 1, SRC, 0), 0u);
    EXPECT_EQ(cap.read(), "yz");
}
