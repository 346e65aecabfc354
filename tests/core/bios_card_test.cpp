// The kernel's card rows over the card seam: results, traces, the asynchronous flag and the
// completion events, with no card layer and with a fake one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"

namespace {

// Card events seen by handlers: which class and spec, in delivery order.
enum { HW_DONE, HW_NOCARD, HW_ERROR, SW_DONE, SW_NOCARD, SW_ERROR, HW_NEW, SW_NEW };
std::vector<int> events;

#define CARD_HANDLER(addr, idx)                                                                    \
    void T_card_##idx(void) {                                                                      \
        T_ENTRY(addr);                                                                             \
        events.push_back(idx);                                                                     \
    }
CARD_HANDLER(807f1000, HW_DONE)
CARD_HANDLER(807f1010, HW_NOCARD)
CARD_HANDLER(807f1020, HW_ERROR)
CARD_HANDLER(807f1030, SW_DONE)
CARD_HANDLER(807f1040, SW_NOCARD)
CARD_HANDLER(807f1050, SW_ERROR)
CARD_HANDLER(807f1060, HW_NEW) // the card library opens these; the emulation never delivers them
CARD_HANDLER(807f1070, SW_NEW)

void open_card_events() {
    struct {
        uint32_t cls, spec, addr;
        void (*fn)(void);
    } const handlers[] = {
        {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_DONE, 0x807f1000u, T_card_HW_DONE},
        {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_NOCARD, 0x807f1010u, T_card_HW_NOCARD},
        {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_ERROR, 0x807f1020u, T_card_HW_ERROR},
        {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_DONE, 0x807f1030u, T_card_SW_DONE},
        {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_NOCARD, 0x807f1040u, T_card_SW_NOCARD},
        {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_ERROR, 0x807f1050u, T_card_SW_ERROR},
        {BIOS_CLASS_CARD_HW, BIOS_SPEC_CARD_NEW, 0x807f1060u, T_card_HW_NEW},
        {BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_NEW, 0x807f1070u, T_card_SW_NEW},
    };
    for (const auto& h : handlers) {
        functable_add(h.addr, h.fn);
        uint32_t handle = kernel_call(0xB0, 0x08, h.cls, h.spec, BIOS_MODE_CALL, h.addr);
        kernel_call(0xB0, 0x0C, handle);
    }
    events.clear();
}

// A fresh kernel with the card completion events open.
void fresh_card_kernel() {
    fresh_kernel();
    open_card_events();
}

// A fake card layer: records what it was given, answers what the test sets.
struct fake_card {
    std::string name;
    uint32_t mode = 0, fd = 0, buf = 0, port = 0, frame = 0, record = 0;
    int32_t offset = 0, origin = 0, len = 0;
    int write = -1;
    int32_t result = 0;
    int calls = 0;
} fc;

int32_t fake_open(const char* name, uint32_t mode) {
    fc.calls++;
    fc.name = name;
    fc.mode = mode;
    return fc.result;
}
int32_t fake_lseek(uint32_t fd, int32_t offset, int32_t origin) {
    fc.calls++;
    fc.fd = fd;
    fc.offset = offset;
    fc.origin = origin;
    return fc.result;
}
int32_t fake_rw(uint32_t fd, uint32_t buf, int32_t len, int write) {
    fc.calls++;
    fc.fd = fd;
    fc.buf = buf;
    fc.len = len;
    fc.write = write;
    return fc.result;
}
int32_t fake_close(uint32_t fd) {
    fc.calls++;
    fc.fd = fd;
    return fc.result;
}
uint32_t fake_firstfile(const char* pattern, uint32_t record) {
    fc.calls++;
    fc.name = pattern;
    fc.record = record;
    return (uint32_t)fc.result;
}
uint32_t fake_nextfile(uint32_t record) {
    fc.calls++;
    fc.record = record;
    return (uint32_t)fc.result;
}
int32_t fake_erase(const char* name) {
    fc.calls++;
    fc.name = name;
    return fc.result;
}
int32_t fake_sector(uint32_t port, uint32_t frame, uint32_t buf, int write) {
    fc.calls++;
    fc.port = port;
    fc.frame = frame;
    fc.buf = buf;
    fc.write = write;
    return fc.result;
}
int32_t fake_present(uint32_t port) {
    fc.calls++;
    fc.port = port;
    return fc.result;
}
int32_t fake_format(const char* name) {
    fc.calls++;
    fc.name = name;
    return fc.result;
}

void install_fake_card() {
    fc = fake_card{};
    bios_card = bios_card_t{fake_open,  fake_lseek,  fake_rw,     fake_close,   fake_firstfile,
                            fake_nextfile, fake_erase, fake_sector, fake_present, fake_format,
                            nullptr};
}

constexpr uint32_t NAME = 0x80030000u;
constexpr uint32_t BUF = 0x80031000u;
constexpr uint32_t REC = 0x80032000u;

} // namespace

TEST(BiosCard, AbsentCardLayerFailsEveryCardCall) {
    fresh_card_kernel();
    guest_write_string(NAME, "bu00:BESAVE");
    EXPECT_EQ(kernel_call(0xB0, 0x32, NAME, 0x200), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_call(0xB0, 0x33, 2, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_call(0xB0, 0x34, 2, BUF, 16), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_call(0xB0, 0x35, 2, BUF, 16), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_call(0xB0, 0x36, 2), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_call(0xB0, 0x42, NAME, REC), 0u);
    EXPECT_EQ(kernel_call(0xB0, 0x43, REC), 0u);
    EXPECT_EQ(kernel_call(0xB0, 0x45, NAME), 0u);
    EXPECT_TRUE(events.empty());
    // No card in either port: "no card", software class first.
    EXPECT_EQ(kernel_call(0xA0, 0xAB, 0x00), 1u);
    EXPECT_EQ(kernel_call(0xA0, 0xAC, 0x10), 1u);
    EXPECT_EQ(events, (std::vector<int>{SW_NOCARD, HW_NOCARD, SW_NOCARD, HW_NOCARD}));
    // Raw frames fail: "error", hardware class first.
    events.clear();
    EXPECT_EQ(kernel_call(0xB0, 0x4E, 0x00, 63, BUF), 1u);
    EXPECT_EQ(kernel_call(0xB0, 0x4F, 0x10, 63, BUF), 1u);
    EXPECT_EQ(events, (std::vector<int>{HW_ERROR, SW_ERROR, HW_ERROR, SW_ERROR}));
}

TEST(BiosCard, AsynchronousTransfersAnswerZeroAndCompleteBeforeTheCallReturns) {
    fresh_card_kernel();
    install_fake_card();
    guest_write_string(NAME, "bu00:BESAVE");

    fc.result = 2;
    EXPECT_EQ(kernel_call(0xB0, 0x32, NAME, 0x8001), 2u);
    EXPECT_EQ(fc.name, "bu00:BESAVE");
    EXPECT_EQ(fc.mode, 0x8001u);
    EXPECT_EQ(bios_state.card_async[2], 1u);
    fc.result = 3;
    EXPECT_EQ(kernel_call(0xB0, 0x32, NAME, 0x0001), 3u);
    EXPECT_EQ(bios_state.card_async[3], 0u);

    struct rw_case {
        uint32_t number, fd;
        int32_t count;
        uint32_t r2;
        std::vector<int> events;
        int write;
    };
    const rw_case cases[] = {
        {0x34, 2, 10, 0, {HW_DONE, SW_DONE}, 0},   // asynchronous read
        {0x35, 2, 10, 0, {HW_DONE, SW_DONE}, 1},   // asynchronous write
        {0x34, 2, 0, 0, {HW_DONE, SW_DONE}, 0},    // nothing moved is still done
        {0x34, 2, -1, 0xFFFFFFFFu, {}, 0},         // a failure stays a failure, no event
        {0x34, 3, 10, 10, {}, 0},                  // synchronous: the count
        {0x35, 3, 7, 7, {}, 1},
        {0x35, 3, -1, 0xFFFFFFFFu, {}, 1},
    };
    for (const rw_case& c : cases) {
        events.clear();
        fc.result = c.count;
        EXPECT_EQ(kernel_call(0xB0, c.number, c.fd, BUF, 16), c.r2) << c.number << " fd " << c.fd;
        EXPECT_EQ(fc.fd, c.fd);
        EXPECT_EQ(fc.buf, BUF);
        EXPECT_EQ(fc.len, 16);
        EXPECT_EQ(fc.write, c.write);
        EXPECT_EQ(events, c.events) << c.number << " fd " << c.fd << " count " << c.count;
    }
    // Opening descriptor 2 again without the flag makes it synchronous.
    fc.result = 2;
    kernel_call(0xB0, 0x32, NAME, 0x0002);
    events.clear();
    fc.result = 5;
    EXPECT_EQ(kernel_call(0xB0, 0x34, 2, BUF, 16), 5u);
    EXPECT_TRUE(events.empty());
    // A failed open leaves the flags alone.
    fc.result = -1;
    kernel_call(0xB0, 0x32, NAME, 0x8000);
    EXPECT_EQ(bios_state.card_async[15], 0u);
}

TEST(BiosCard, RowsPassArgumentsAndResultsThrough) {
    fresh_card_kernel();
    install_fake_card();
    guest_write_string(NAME, "bu00:B?SAVE");

    fc.result = 8182;
    EXPECT_EQ(kernel_call(0xB0, 0x33, 2, (uint32_t)-10, 2), 8182u);
    EXPECT_EQ(fc.fd, 2u);
    EXPECT_EQ(fc.offset, -10);
    EXPECT_EQ(fc.origin, 2);
    fc.result = 2;
    EXPECT_EQ(kernel_call(0xB0, 0x36, 2), 2u);
    fc.result = (int32_t)REC;
    EXPECT_EQ(kernel_call(0xB0, 0x42, NAME, REC), REC);
    EXPECT_EQ(fc.name, "bu00:B?SAVE");
    EXPECT_EQ(fc.record, REC);
    fc.result = 0;
    EXPECT_EQ(kernel_call(0xB0, 0x43, REC), 0u);
    fc.result = 1;
    EXPECT_EQ(kernel_call(0xB0, 0x45, NAME), 1u);
    EXPECT_TRUE(events.empty());

    // The port is bit 4 of a0.
    struct port_case {
        uint32_t vector, number, a0;
        int32_t result;
        uint32_t port;
        std::vector<int> events;
    };
    const port_case ports[] = {
        {0xA0, 0xAB, 0x00, 1, 0, {SW_DONE, HW_DONE}},
        {0xA0, 0xAB, 0x10, 0, 1, {SW_NOCARD, HW_NOCARD}},
        {0xA0, 0xAC, 0x11, 1, 1, {SW_DONE, HW_DONE}},
        {0xB0, 0x4E, 0x10, 1, 1, {HW_DONE, SW_DONE}},
        {0xB0, 0x4F, 0x01, 1, 0, {HW_DONE, SW_DONE}},
        {0xB0, 0x4F, 0x30, 0, 1, {HW_ERROR, SW_ERROR}},
    };
    for (const port_case& c : ports) {
        events.clear();
        fc.result = c.result;
        EXPECT_EQ(kernel_call(c.vector, c.number, c.a0, 63, BUF), 1u);
        EXPECT_EQ(fc.port, c.port);
        EXPECT_EQ(events, c.events) << std::hex << c.vector << ":" << c.number << " " << c.a0;
    }
    fc.result = 1;
    kernel_call(0xB0, 0x4E, 0, 63, BUF);
    EXPECT_EQ(fc.frame, 63u);
    EXPECT_EQ(fc.buf, BUF);
    EXPECT_EQ(fc.write, 0);
    kernel_call(0xB0, 0x4F, 0, 1023, BUF);
    EXPECT_EQ(fc.frame, 1023u);
    EXPECT_EQ(fc.write, 1);
}

TEST(BiosCard, CardCallsWriteTheirTraceLinesAfterTheWork) {
    fresh_card_kernel();
    install_fake_card();
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    guest_write_string(NAME, "bu00:BESAVE");
    testing::internal::CaptureStderr();
    fc.result = 2;
    kernel_call(0xB0, 0x32, NAME, 0x8200);
    fc.result = 100;
    kernel_call(0xB0, 0x33, 2, 100, 0);
    kernel_call(0xB0, 0x34, 2, BUF, 100);
    fc.result = -1;
    kernel_call(0xB0, 0x35, 4, BUF, 0xFFFFFFFFu);
    fc.result = 2;
    kernel_call(0xB0, 0x36, 2);
    fc.result = (int32_t)REC;
    kernel_call(0xB0, 0x42, NAME, REC);
    kernel_call(0xB0, 0x43, REC);
    fc.result = 0;
    kernel_call(0xB0, 0x45, NAME);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    std::istringstream in(err);
    std::string line, mcd;
    while (std::getline(in, line))
        if (line.rfind("mcd", 0) == 0) mcd += line + "\n";
    EXPECT_EQ(mcd, "mcd open bu00:BESAVE 8200 -> 2\n"
                   "mcd lseek fd=2 100 0 -> 100\n"
                   "mcd read fd=2 len=100 -> 100\n"
                   "mcd write fd=4 len=4294967295 -> -1\n"
                   "mcd close fd=2 -> 2\n"
                   "mcd firstfile bu00:BESAVE -> 80032000\n"
                   "mcd erase bu00:BESAVE -> 0\n");
}

TEST(BiosCard, FormatRowIsServedOnlyByACardLayerThatFormats) {
    fresh_card_kernel();
    install_fake_card();
    guest_write_string(NAME, "bu10:");
    testing::internal::CaptureStderr();
    fc.result = 1;
    EXPECT_EQ(kernel_call(0xB0, 0x41, NAME), 1u);
    EXPECT_EQ(fc.name, "bu10:");
    EXPECT_EQ(events, (std::vector<int>{HW_DONE, SW_DONE}));
    events.clear();
    fc.result = 0;
    EXPECT_EQ(kernel_call(0xB0, 0x41, NAME), 0u);
    EXPECT_EQ(events, (std::vector<int>{HW_ERROR, SW_ERROR}));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("sin implementar"), std::string::npos);

    // Without the format field the row is unserved again: no event, result 0.
    bios_card.mcd_format = nullptr;
    events.clear();
    R[2] = 9;
    EXPECT_EQ(kernel_call(0xB0, 0x41, NAME), 0u);
    EXPECT_TRUE(events.empty());
}

TEST(BiosCard, NamesAreReadThroughTheMapAndBounded) {
    fresh_card_kernel();
    install_fake_card();
    fc.result = -1;
    kernel_call(0xB0, 0x32, 0x1F801000u, 0); // outside the map: an empty name
    EXPECT_EQ(fc.name, "");
    std::string longname = "bu00:" + std::string(400, 'N');
    guest_write_string(NAME, longname);
    kernel_call(0xB0, 0x45, NAME);
    EXPECT_EQ(fc.name, longname.substr(0, 255));
    // A name at the end of the scratchpad ends with the region.
    for (int i = 0; i < 5; i++) psx_scratch[0x3FB + i] = "bu00:"[i];
    kernel_call(0xB0, 0x42, 0x1F8003FBu, REC);
    EXPECT_EQ(fc.name, "bu00:");
}
