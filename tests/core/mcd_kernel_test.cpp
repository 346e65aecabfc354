// Card round trips through the real kernel calls with the card layer installed: card state,
// create, asynchronous write and read, search, erase, raw frames, format (B0:41h), and the
// card file that follows the card at the vertical blank once the card has been quiet (a
// write the file cannot take is no error for the game).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/support/card_files.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t NAME = 0x80100000u, BUF = 0x80110000u, REC = 0x80130000u;

// The card events the handlers saw, in delivery order.
std::vector<std::string> events;

#define CARD_EVENT(addr, what)                                                                     \
    void T_card_event_##addr(void) {                                                               \
        T_ENTRY(addr);                                                                             \
        events.push_back(what);                                                                    \
    }
CARD_EVENT(807f2000, "hw done")
CARD_EVENT(807f2010, "hw nocard")
CARD_EVENT(807f2020, "hw error")
CARD_EVENT(807f2030, "sw done")
CARD_EVENT(807f2040, "sw nocard")
CARD_EVENT(807f2050, "sw error")

std::vector<uint8_t> pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed * 17 + i * 11 + (i >> 8));
    return v;
}

struct CardKernel : ::testing::Test {
    temp_dir dir;
    std::string path;
    void SetUp() override {
        fresh_kernel();
        mcd_reset();
        mcd_install();
        platform_files_hooks_set_defaults();
        path = dir.file("memcard1.mcd");
        setenv("SK_MEMCARD", path.c_str(), 1);
        unsetenv("SK_MEMCARD2");
        open_events();
    }
    void TearDown() override {
        unsetenv("SK_MEMCARD");
        bios_set_defaults();
    }
    void open_events() {
        struct {
            uint32_t cls, spec, addr;
            void (*fn)(void);
        } const handlers[] = {
            {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_DONE, 0x807f2000u, T_card_event_807f2000},
            {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_NOCARD, 0x807f2010u, T_card_event_807f2010},
            {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_ERROR, 0x807f2020u, T_card_event_807f2020},
            {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_DONE, 0x807f2030u, T_card_event_807f2030},
            {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_NOCARD, 0x807f2040u, T_card_event_807f2040},
            {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_ERROR, 0x807f2050u, T_card_event_807f2050},
        };
        for (const auto& h : handlers) {
            functable_add(h.addr, h.fn);
            uint32_t handle = kernel_call(0xB0, 0x08, h.cls, h.spec, BIOS_MODE_CALL, h.addr);
            kernel_call(0xB0, 0x0C, handle);
        }
    }
    void boot(const card_image* c = nullptr) {
        if (c) {
            ASSERT_TRUE(write_file(path, c->str()));
        }
        ::testing::internal::CaptureStderr();
        mcd_init();
        ::testing::internal::GetCapturedStderr();
    }
    uint32_t named(uint32_t n, const std::string& name, uint32_t a1 = 0) {
        guest_write_string(NAME, name);
        return kernel_call(0xB0, n, NAME, a1);
    }
    // The card file once every change waiting for it is written.
    std::string on_disk() {
        card_files_written_after_quiet();
        return read_file(path);
    }
    std::vector<std::string> take_events() {
        std::vector<std::string> e = events;
        events.clear();
        return e;
    }
    std::vector<std::string> search(const std::string& pattern) {
        std::vector<std::string> names;
        uint32_t r = named(0x42, pattern, REC);
        while (r == REC && names.size() < 20) {
            names.push_back(guest_read_string(REC, 20));
            r = kernel_call(0xB0, 0x43, REC);
        }
        EXPECT_EQ(r, 0u);
        return names;
    }
};

using strings = std::vector<std::string>;

} // namespace

TEST_F(CardKernel, CardStateCallsSeeThePorts) {
    boot();
    for (uint32_t call : {0xABu, 0xACu}) {
        EXPECT_EQ(kernel_call(0xA0, call, 0x00), 1u);
        EXPECT_EQ(take_events(), (strings{"sw done", "hw done"}));
        EXPECT_EQ(kernel_call(0xA0, call, 0x10), 1u);
        EXPECT_EQ(take_events(), (strings{"sw nocard", "hw nocard"}));
    }
}

// The game's save path: create a 2-block file asynchronously, write it, read it back,
// find it, erase it; every asynchronous transfer answers 0 and delivers the end events.
TEST_F(CardKernel, SaveRoundTripThroughTheKernel) {
    boot();
    uint32_t fd = named(0x32, "bu00:BESAVE", 0x8000u | 0x200u | (2u << 16));
    ASSERT_EQ(fd, 2u);
    std::vector<uint8_t> data = pattern(16384, 5);
    guest_write(BUF, data.data(), 16384);
    EXPECT_EQ(kernel_call(0xB0, 0x35, fd, BUF, 16384), 0u);
    EXPECT_EQ(take_events(), (strings{"hw done", "sw done"}));
    card_image want;
    want.add_file("BESAVE", {1, 2}, data);
    EXPECT_TRUE(on_disk() == want.str());
    EXPECT_EQ(kernel_call(0xB0, 0x36, fd), fd);

    fd = named(0x32, "bu00:BESAVE", 1);
    ASSERT_EQ(fd, 2u);
    EXPECT_EQ(kernel_call(0xB0, 0x33, fd, 8000, 0), 8000u);
    guest_write(BUF, std::vector<uint8_t>(400, 0).data(), 400);
    EXPECT_EQ(kernel_call(0xB0, 0x34, fd, BUF, 400), 400u) << "synchronous: the count";
    EXPECT_EQ(guest_read(BUF, 400), std::vector<uint8_t>(data.begin() + 8000, data.begin() + 8400));
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(kernel_call(0xB0, 0x36, fd), fd);
    EXPECT_EQ(kernel_call(0xB0, 0x36, fd), 0xFFFFFFFFu);

    EXPECT_EQ(search("bu00:BE*"), strings{"BESAVE"});
    EXPECT_EQ(LW(REC + 24), 16384u);
    EXPECT_EQ(named(0x45, "bu00:BESAVE"), 1u);
    EXPECT_EQ(search("bu00:"), strings{});
    EXPECT_EQ(named(0x45, "bu00:BESAVE"), 0u);
    EXPECT_EQ(named(0x32, "bu00:BESAVE", 1), 0xFFFFFFFFu);
}

// Raw frames: B0:4Eh reads frame 63 of port 0 into guest 0..127, B0:4Fh writes a frame
// back and saves; port 1 has no card: the error events.
TEST_F(CardKernel, RawFramesThroughTheKernel) {
    card_image c;
    c.add_file("F", {1}, pattern(500, 1));
    boot(&c);
    EXPECT_EQ(kernel_call(0xB0, 0x4E, 0x00, 63, 0), 1u);
    EXPECT_EQ(take_events(), (strings{"hw done", "sw done"}));
    EXPECT_EQ(guest_read(0, 128), std::vector<uint8_t>(c.frame(63), c.frame(63) + 128));
    std::vector<uint8_t> frame = pattern(128, 9);
    guest_write(BUF, frame.data(), 128);
    EXPECT_EQ(kernel_call(0xB0, 0x4F, 0x00, 200, BUF), 1u);
    EXPECT_EQ(take_events(), (strings{"hw done", "sw done"}));
    std::copy(frame.begin(), frame.end(), c.frame(200));
    EXPECT_TRUE(on_disk() == c.str());
    EXPECT_EQ(kernel_call(0xB0, 0x4E, 0x10, 0, BUF), 1u);
    EXPECT_EQ(take_events(), (strings{"hw error", "sw error"}));
    EXPECT_EQ(kernel_call(0xB0, 0x4E, 0x00, 1024, BUF), 1u);
    EXPECT_EQ(take_events(), (strings{"hw error", "sw error"}));
}

// B0:41h formats the port's card (written back to its file) and delivers the end events,
// hardware class first; a name that is no card device, or a port without a card, gets the
// error events and changes nothing.
TEST_F(CardKernel, FormatThroughTheKernel) {
    card_image c;
    c.add_file("SAVE", {1, 2}, pattern(9000, 2));
    boot(&c);
    named(0x41, "bu10:");
    EXPECT_EQ(take_events(), (strings{"hw error", "sw error"}));
    named(0x41, "xx00:");
    EXPECT_EQ(take_events(), (strings{"hw error", "sw error"}));
    EXPECT_TRUE(on_disk() == c.str());
    named(0x41, "bu00:");
    EXPECT_EQ(take_events(), (strings{"hw done", "sw done"}));
    EXPECT_TRUE(on_disk() == card_image().str());
    EXPECT_EQ(search("bu00:"), strings{});

    // In the in-memory mode the format stays in memory.
    ASSERT_TRUE(write_file(path, c.str()));
    mcd_set_volatile_mode(1);
    boot();
    EXPECT_EQ(named(0x32, "bu00:NET", 0x200), 2u);
    named(0x41, "bu00:");
    EXPECT_EQ(take_events(), (strings{"hw done", "sw done"}));
    EXPECT_EQ(search("bu00:"), strings{});
    EXPECT_TRUE(on_disk() == c.str());
    kernel_call(0xA0, 0xAB, 0x10);
    EXPECT_EQ(take_events(), (strings{"sw nocard", "hw nocard"}));
}

// The card file follows the card at the kernel's vertical blank once no write has come for
// MCD_QUIET_CYCLES, not at the write. A write the file cannot take is no error for the game
// (the card in memory has it, as a console's card would): the asynchronous descriptor gets
// the end events, the synchronous one the count, and the next change writes the card whole.
TEST_F(CardKernel, TheCardFileFollowsAtTheVblankOnceTheCardIsQuiet) {
    std::string folder = dir.file("profile");
    path = folder + "/memcard1.mcd";
    setenv("SK_MEMCARD", path.c_str(), 1);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    boot();
    const std::string empty = card_image().str();
    ASSERT_TRUE(read_file(path) == empty);
    uint32_t async_fd = named(0x32, "bu00:A", 0x8000u | 0x200u);
    ASSERT_EQ(async_fd, 2u);
    psx_cycles += MCD_QUIET_CYCLES - 1;
    bios_vblank();
    EXPECT_TRUE(read_file(path) == empty) << "not yet quiet for half a second";
    psx_cycles += 1;
    bios_vblank();
    card_image want;
    want.add_file("A", {1});
    EXPECT_TRUE(read_file(path) == want.str()) << "quiet: written at the vertical blank";

    ASSERT_EQ(run_command("rm -rf " + folder), 0);
    uint32_t sync_fd = named(0x32, "bu00:B", 0x200u);
    ASSERT_EQ(sync_fd, 3u);
    std::vector<uint8_t> a = pattern(100, 1), b = pattern(100, 2);
    guest_write(BUF, a.data(), 100);
    EXPECT_EQ(kernel_call(0xB0, 0x35, async_fd, BUF, 100), 0u);
    EXPECT_EQ(take_events(), (strings{"hw done", "sw done"}));
    guest_write(BUF, b.data(), 100);
    EXPECT_EQ(kernel_call(0xB0, 0x35, sync_fd, BUF, 100), 100u);
    psx_cycles += MCD_QUIET_CYCLES;
    ::testing::internal::CaptureStderr();
    bios_vblank();
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "the failure is logged";
    EXPECT_TRUE(take_events().empty());

    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    guest_write(BUF, "!", 1);
    EXPECT_EQ(kernel_call(0xB0, 0x35, sync_fd, BUF, 1), 1u);
    EXPECT_TRUE(read_file(path).empty()) << "nothing before the card is quiet again";
    psx_cycles += MCD_QUIET_CYCLES;
    ::testing::internal::CaptureStderr();
    bios_vblank();
    ::testing::internal::GetCapturedStderr();
    std::vector<uint8_t> b_all = b;
    b_all.push_back('!');
    card_image both;
    both.add_file("A", {1}, a);
    both.add_file("B", {2}, b_all);
    EXPECT_TRUE(read_file(path) == both.str()) << "the card as the game knows it";
}
