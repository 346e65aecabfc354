// What the memory-card library's tests share: the library on the real runtime (clock,
// kernel with its card calls over card images in a temporary folder, register bus, GPU, the
// interrupt manager with its vertical-blank table, the C library's console output), the
// planted executable data, and helpers to start commands, let vertical blanks fall and read
// the kernel calls the library made.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace card_test {

// Routines of the library.
constexpr uint32_t INITIALISE = 0x800A84A8u;
constexpr uint32_t START = 0x800A84D4u;
constexpr uint32_t CHECK = 0x800A8524u;
constexpr uint32_t CHECK_STEP = 0x800A858Cu;
constexpr uint32_t ACCEPT = 0x800A8778u;
constexpr uint32_t ACCEPT_STEP = 0x800A87E0u;
constexpr uint32_t READ = 0x800A89DCu;
constexpr uint32_t READ_STEP = 0x800A8AE0u;
constexpr uint32_t WRITE = 0x800A8C7Cu;
constexpr uint32_t WRITE_STEP = 0x800A8D80u;
constexpr uint32_t LIST = 0x800A8F1Cu;
constexpr uint32_t SET_CALLBACK = 0x800A9170u;
constexpr uint32_t SYNC = 0x800A9184u;
constexpr uint32_t CREATE = 0x800A92A0u;
constexpr uint32_t FORMAT = 0x800A94A8u;
constexpr uint32_t STATUS_TO_RESULT = 0x800A95E8u;
constexpr uint32_t STEPPER = 0x800A963Cu;
constexpr uint32_t DEVICE_PREFIX = 0x800A96C0u;
constexpr uint32_t OPEN_EVENTS = 0x800A97ECu;
constexpr uint32_t RESET_EVENTS = 0x800A9A9Cu;
constexpr uint32_t WAIT_SOFTWARE = 0x800A9BA4u;
constexpr uint32_t WAIT_HARDWARE = 0x800A9C7Cu;
constexpr uint32_t SUM_SOFTWARE = 0x800A9D54u;
constexpr uint32_t SUM_HARDWARE = 0x800A9D90u;
constexpr uint32_t EMPTY_STACK = 0x800B20B4u;
constexpr uint32_t PUSH = 0x800B20C4u;
constexpr uint32_t RUN_TOP = 0x800B2140u;
constexpr uint32_t STACK_EMPTY = 0x800B21ACu;

// The jump tables' entries: state 0, 10, 21, 30, 31 and the common exit of the accept; state
// 0, 10, 11, 20, 30 and the common exit of the read and of the write.
constexpr uint32_t ACCEPT_ENTRIES[] = {0x800A8820u, 0x800A8850u, 0x800A88A0u, 0x800A88C0u, 0x800A88ECu, 0x800A89C4u};
constexpr uint32_t ACCEPT_STATES[] = {0, 10, 21, 30, 31};
constexpr uint32_t READ_ENTRIES[] = {0x800A8B20u, 0x800A8B40u, 0x800A8B80u, 0x800A8BB0u, 0x800A8BE4u, 0x800A8C64u};
constexpr uint32_t WRITE_ENTRIES[] = {0x800A8DC0u, 0x800A8DE0u, 0x800A8E20u, 0x800A8E50u, 0x800A8E84u, 0x800A8F04u};
constexpr uint32_t TRANSFER_STATES[] = {0, 10, 11, 20, 30};

// The interrupt manager, placed as its tests place it.
constexpr uint32_t MANAGER_START = 0x8009FD28u;
constexpr uint32_t LINE_INSTALLER = 0x800A00ECu;
constexpr uint32_t MANAGER_START_ROUTINE = 0x8009FE44u;
constexpr uint32_t OP_TABLE = 0x80108000u;
constexpr uint32_t COUNTER1_TARGET = 0x1F801118u;

// Guest memory the tests use.
constexpr uint32_t NAME = 0x80100000u;
constexpr uint32_t BUF = 0x80110000u;
constexpr uint32_t OUT_COMMAND = 0x80120000u;
constexpr uint32_t OUT_RESULT = 0x80120004u;
constexpr uint32_t ENTRIES = 0x80121000u;
constexpr uint32_t COUNT = 0x80122000u;
constexpr uint32_t T_IDLE = 0x807F0000u;
constexpr uint32_t T_COMPLETION = 0x807F0100u;

// The diagnostic texts the tests plant (the executable's own are not needed).
inline const char* BUSY_TEXT = "busy %x\n";
inline const char* FILE_OPEN_TEXT = "open %s\n";
inline const char* TRANSFER_BUSY_TEXT = "transfer busy\n";
inline const char* LENGTH_TEXT = "length %s\n";
inline const char* STACK_FULL_TEXT = "stack full\n";

// The completion callback's calls: command, result, and the blank count at the call.
struct completion {
    uint32_t command, result, blank;
    bool operator==(const completion& o) const {
        return command == o.command && result == o.result && blank == o.blank;
    }
};
inline std::vector<completion> completions;
inline void T_completion(void) {
    T_ENTRY(807f0100);
    completions.push_back({R[4], R[5], LW(guest_data_addr("blank_counter"))});
}

inline std::vector<uint8_t> pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed * 29 + i * 7 + (i >> 7));
    return v;
}

// A jump table as the executable's would be: each named state's entry, every other state
// the common exit.
inline std::vector<uint32_t> jump_table(uint32_t n, const uint32_t* states, const uint32_t* entries, uint32_t named) {
    std::vector<uint32_t> t(n, entries[named]);
    for (uint32_t i = 0; i < named; i++) t[states[i]] = entries[i];
    return t;
}

// The library's kernel requests other than the event tests and the interrupt return, as
// "A0:AB(0)" with the arguments each takes.
inline std::vector<std::string> card_requests(void) {
    struct row {
        uint32_t vector, fn;
        int args;
    };
    static const row rows[] = {{0xA0, 0xAB, 1}, {0xA0, 0xAC, 1}, {0xB0, 0x50, 1}, {0xB0, 0x4E, 3},
                               {0xB0, 0x32, 2}, {0xB0, 0x33, 3}, {0xB0, 0x34, 3}, {0xB0, 0x35, 3},
                               {0xB0, 0x36, 1}, {0xB0, 0x41, 1}, {0xB0, 0x42, 1}, {0xB0, 0x43, 0}};
    std::vector<std::string> out;
    for (const kernel_call& k : kernel_calls()) {
        for (const row& r : rows) {
            if (r.vector != k.vector || r.fn != k.fn) continue;
            char s[96];
            int n = std::snprintf(s, sizeof s, "%X0:%02X(", k.vector >> 4, k.fn);
            for (int i = 0; i < r.args; i++)
                n += std::snprintf(s + n, sizeof s - (size_t)n, "%s%x", i ? "," : "", k.raw[i]);
            std::snprintf(s + n, sizeof s - (size_t)n, ")");
            out.push_back(s);
        }
    }
    return out;
}

inline int count_calls(uint32_t vector, uint32_t fn) {
    int n = 0;
    for (const kernel_call& k : kernel_calls()) n += k.vector == vector && k.fn == fn;
    return n;
}

// The library's executable data as the tests choose it: the jump tables as the executable's
// would be, the bu00: template, short diagnostic texts, the argument gate 0, an empty stack
// and error counts left from before.
inline void plant_card_library_data(void) {
    guest_data_plant_values("card_accept_table", jump_table(32, ACCEPT_STATES, ACCEPT_ENTRIES, 5));
    guest_data_plant_values("card_read_table", jump_table(31, TRANSFER_STATES, READ_ENTRIES, 5));
    guest_data_plant_values("card_write_table", jump_table(31, TRANSFER_STATES, WRITE_ENTRIES, 5));
    guest_data_plant_string("card_device_template", "bu00:");
    guest_data_plant_string("card_busy_message", BUSY_TEXT);
    guest_data_plant_string("card_file_open_message", FILE_OPEN_TEXT);
    guest_data_plant_string("card_transfer_busy_message", TRANSFER_BUSY_TEXT);
    guest_data_plant_string("card_length_message", LENGTH_TEXT);
    guest_data_plant_string("card_stack_full_message", STACK_FULL_TEXT);
    guest_data_plant_values("card_argument_gate", {0});
    guest_data_plant_values("card_step_top", {0xFFFFFFFFu});
    guest_data_plant_values("card_read_errors", {0x55});
    guest_data_plant_values("card_write_errors", {0x66});
}

class CardLibrary : public ::testing::Test {
protected:
    temp_dir dir;
    std::string path;

    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_irq_manager(OP_TABLE, LINE_INSTALLER, MANAGER_START_ROUTINE, COUNTER1_TARGET);
        guest_idle_install(T_IDLE);
        functable_add(T_COMPLETION, T_completion);
        completions.clear();
        sandbox_call(MANAGER_START);

        mcd_reset();
        mcd_install();
        platform_files_hooks_set_defaults();
        path = dir.file("memcard1.mcd");
        setenv("SK_MEMCARD", path.c_str(), 1);
        unsetenv("SK_MEMCARD2");
        plant_card_library_data();
    }
    void TearDown() override {
        unsetenv("SK_MEMCARD");
        bios_set_defaults();
    }

    // Port 1 holds the image (a fresh card when none is given); port 2 stays empty.
    void insert_card(const card_image& c = card_image()) {
        ASSERT_TRUE(write_file(path, c.str()));
        ::testing::internal::CaptureStderr();
        mcd_init();
        ::testing::internal::GetCapturedStderr();
    }

    // The save module's boot: initialise with 0, then start.
    void boot(void) {
        R[4] = 0;
        ASSERT_EQ(sandbox_call(INITIALISE), 0u);
        sandbox_call(START);
        kernel_calls().clear();
        kernel_console().clear();
    }

    static uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        R[4] = a0;
        R[5] = a1;
        R[6] = a2;
        R[7] = a3;
        return sandbox_call(addr);
    }
    // With the fifth and sixth arguments on the caller's stack.
    static uint32_t call6(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t s0,
                          uint32_t s1 = 0) {
        SW(SANDBOX_SP + 16, s0);
        SW(SANDBOX_SP + 20, s1);
        return call(addr, a0, a1, a2, a3);
    }

    uint32_t read(uint32_t slot, const std::string& name, uint32_t buf, uint32_t offset, uint32_t length) {
        guest_write_string(NAME, name);
        return call6(READ, slot, NAME, buf, offset, length);
    }
    uint32_t write(uint32_t slot, const std::string& name, uint32_t buf, uint32_t offset, uint32_t length) {
        guest_write_string(NAME, name);
        return call6(WRITE, slot, NAME, buf, offset, length);
    }
    uint32_t create(uint32_t slot, const std::string& name, uint32_t blocks) {
        guest_write_string(NAME, name);
        return call(CREATE, slot, NAME, blocks);
    }
    uint32_t list(uint32_t slot, const std::string& pattern, uint32_t entries, uint32_t count, uint32_t first,
                  uint32_t maximum) {
        guest_write_string(NAME, pattern);
        return call6(LIST, slot, NAME, entries, count, first, maximum);
    }

    // The synchronisation call: v0, and what it stored (0xEEEEEEEE where it stored nothing).
    struct sync_answer {
        uint32_t v0, command, result;
    };
    static sync_answer sync(uint32_t mode) {
        SW(OUT_COMMAND, 0xEEEEEEEEu);
        SW(OUT_RESULT, 0xEEEEEEEEu);
        uint32_t v0 = call(SYNC, mode, OUT_COMMAND, OUT_RESULT);
        return {v0, LW(OUT_COMMAND), LW(OUT_RESULT)};
    }

    // The main flow idles through the next vertical blank.
    static void next_blank(void) { guest_idle_until(frame_at + 1000); }
    static uint32_t blanks(void) { return LW(guest_data_addr("blank_counter")); }

    // Lets blanks fall, polling after each, until the command is reported (at most `limit`
    // blanks); returns how many blanks that took, or 0 when it never finished.
    uint32_t blanks_until_reported(uint32_t limit, sync_answer* last = nullptr) {
        for (uint32_t k = 1; k <= limit; k++) {
            next_blank();
            sync_answer a = sync(1);
            if (a.v0 == 1) {
                if (last) *last = a;
                return k;
            }
            EXPECT_EQ(a.v0, 0u) << "still running at blank " << k;
        }
        return 0;
    }
    // Runs the command to its end; its result.
    uint32_t finish(uint32_t limit = 200) {
        sync_answer a{};
        EXPECT_NE(blanks_until_reported(limit, &a), 0u) << "the command never finished";
        return a.result;
    }

    // Port 1's card image in memory.
    static std::string memory(void) { return std::string((const char*)mcd_state.card[0], MCD_SIZE); }
    static uint32_t word(const char* name, uint32_t i = 0) { return guest_data_read(name).at(i); }
    static void set(const char* name, uint32_t v) { SW(guest_data_addr(name), v); }
};

} // namespace card_test
