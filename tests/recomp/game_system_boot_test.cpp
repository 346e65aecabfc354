// The top of the game on the real kernel with doubles for the other subsystems: main's calls
// in order and its loop over a machine whose initial state is final, game init with
// interrupts off around its modules, game start, the loop pass and game exit, program exit
// and the fatal error idling while vertical blanks go on, and the heap's probe and resets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/shell/game_hooks.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

namespace {

using namespace game_system;

constexpr uint32_t STARTUP_HEAP_START = 0x800C665Cu, STARTUP_HEAP_SIZE = 0x800C6660u;
constexpr uint32_t BOOT_HEAP = 0x80143B44u, BOOT_HEAP_SIZE = 0xA0000u;
constexpr uint32_t KERNEL_HEAP_SETUP = 0x800A447Cu;
constexpr uint32_t T_HANDLERS = 0x807F2000u;
constexpr uint32_t T_CALLER = 0x807F2100u;
constexpr uint32_t MACHINE_TABLE = 0x80150000u, MACHINE_STATE = 0x80150010u;

bool interrupts_on() { return (psx_sr() & 0x401u) == 0x401u; }

void T_enter(void) { log_call("enter"); }
void T_update(void) { log_call("update"); }
void T_leave(void) { log_call("leave"); }

// A caller of the fatal error that would log if the stop returned.
void T_stop_caller(void) {
    R[4] = 0x80100000u;
    psx_call(FATAL);
    log_call("continued");
}

// The game's machine with one state, initial and final, with a handler in each list.
void plant_one_state_machine() {
    SW(GAME_MACHINE + 0, MACHINE_TABLE);
    SH(GAME_MACHINE + 4, 0);
    SH(GAME_MACHINE + 6, 0);
    SW(MACHINE_TABLE, MACHINE_STATE);
    for (uint32_t i = 0; i < 3; i++) {
        SW(MACHINE_STATE + 4 * i, MACHINE_STATE + 0x40 + 4 * i);
        SW(MACHINE_STATE + 0x40 + 4 * i, T_HANDLERS + 0x10 * i);
        SB(MACHINE_STATE + 16 + i, 1);
    }
    SW(MACHINE_STATE + 12, MACHINE_STATE + 0x60);
    SB(MACHINE_STATE + 19, 0);
    functable_add(T_HANDLERS, T_enter);
    functable_add(T_HANDLERS + 0x10, T_update);
    functable_add(T_HANDLERS + 0x20, T_leave);
}

class Boot : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_system_texts();
        game_hooks_set_defaults();
        call_log.clear();
        SW(STARTUP_HEAP_START, BOOT_HEAP);
        SW(STARTUP_HEAP_SIZE, BOOT_HEAP_SIZE);
    }
    void TearDown() override { game_hooks_set_defaults(); }
    // The kernel calls of one function.
    std::vector<kernel_call> calls_of(uint32_t vector, uint32_t fn) {
        std::vector<kernel_call> out;
        for (const kernel_call& k : kernel_calls())
            if (k.vector == vector && k.fn == fn) out.push_back(k);
        return out;
    }
};

// Must show: main's calls in order, three passes for a machine whose initial state is final,
// then game exit and program exit idling while vertical blanks go on.
TEST_F(Boot, MainRunsItsStepsAndLoopsUntilTheMachineHasFinished) {
    plant_one_state_machine();
    fake_logged(0x8009FCB8u, "start-up pass");
    sandbox_fake(GAME_INIT, [](const sandbox_args&) {
        // Game init's part here: the heap over the boot range, and a block it keeps.
        log_call("game init");
        SW(HEAP_BASE, BOOT_HEAP);
        SW(HEAP_END, BOOT_HEAP + BOOT_HEAP_SIZE);
        guest_call(KERNEL_HEAP_SETUP, BOOT_HEAP, BOOT_HEAP_SIZE);
        guest_call(ALLOCATE, 1000);
    });
    fake_logged_a0(0x8001DAB0u, "ui reset");
    fake_logged_a0(OPEN_PACKAGE, "open");
    fake_logged_a0(0x80015648u, "texture set");
    fake_logged(INPUT_INSTALL, "input install", 1);
    fake_logged(AUDIO_INSTALL, "audio install", 1);
    fake_logged(INPUT_REMOVE, "input remove", 1);
    fake_logged(AUDIO_REMOVE, "audio remove", 1);
    fake_logged(0x800180ACu, "sound banks");
    fake_logged(0x800217F4u, "car bytes");
    fake_logged(0x80028184u, "showcase");
    fake_logged(0x8001A040u, "sound shutdown");
    fake_logged(0x80010BF4u, "display init");
    void (*pass)(void) = *psx_slot(MAIN_PASS);
    sandbox_fake(MAIN_PASS, [pass](const sandbox_args&) {
        log_call("pass");
        pass();
    });
    uint64_t before = psx_cycles;
    bool idled = GAME_SYSTEM_RUN_UNTIL_BLANKS(5, call(MAIN));
    ASSERT_TRUE(idled) << "main ends in the program exit's idle loop";
    EXPECT_EQ(call_log, (std::vector<std::string>{"start-up pass", "game init", "ui reset(0)", "open(800d0b48)",
                                                  "sound banks", "car bytes", "showcase", "input install",
                                                  "audio install", "texture set(0)", "pass", "enter", "pass", "update",
                                                  "pass", "leave", "audio remove", "input remove", "sound shutdown",
                                                  "display init"}));
    EXPECT_EQ(kernel_console(), "fin del juego\n");
    EXPECT_GE(psx_cycles - before, 4 * PSX_VBLANK_CYCLES) << "guest time went on";
    EXPECT_EQ(idle_presents, 5);
    // The heap was fixed just above game init's block, the machine finished, the tables removed.
    EXPECT_EQ(LW(HEAP_BASE), ((BOOT_HEAP + 7) & ~7u) + 8 + 1000 + 8);
    EXPECT_EQ(LH(GAME_MACHINE + 20), 3);
    EXPECT_EQ(LW(SYSTEM_TABLE + 188), 0u);
    EXPECT_EQ(LW(ENGINE_TABLE + 4), 0u);
    // Program exit freed the exit block, which is 0: the kernel was handed 0.
    std::vector<kernel_call> frees = calls_of(0xA0, 0x34);
    ASSERT_FALSE(frees.empty());
    EXPECT_EQ(frees.back().a[0], 0u);
}

// Must show: interrupts are off from game init's step 2 to its step 14.
TEST_F(Boot, GameInitSetsItsModulesUpWithInterruptsOff) {
    psx_set_sr(0x401);
    SW(EXIT_BLOCK, 0x12345678u);
    struct module {
        uint32_t addr;
        const char* name;
    } modules[] = {{0x800127B4u, "images"},   {0x8009FD28u, "interrupts"}, {0x80019DE4u, "sound"},
                   {0x80025B14u, "cards"},    {0x8001D320u, "controllers"}, {FS_STARTUP, "files"},
                   {0x80010BF4u, "display"},  {0x800146D0u, "cd music"},   {0x800145C8u, "seed"}};
    for (const module& m : modules) {
        std::string name = m.name;
        sandbox_fake(m.addr, [name](const sandbox_args&) { log_call(name + (interrupts_on() ? " ON" : "")); });
    }
    for (uint32_t counter : {0x800A44A4u, 0x800A4570u, 0x800A4540u})
        sandbox_fake(counter, [](const sandbox_args& a) {
            char text[64];
            std::snprintf(text, sizeof text, "counter %x %x %x%s", a.a[0], a.a[1], a.a[2], interrupts_on() ? " ON" : "");
            log_call(text);
            R[2] = 1;
        });
    call(GAME_INIT);
    EXPECT_TRUE(interrupts_on()) << "left the critical section at the end";
    EXPECT_EQ(LW(EXIT_BLOCK), 0u);
    EXPECT_EQ(LW(HEAP_BASE), BOOT_HEAP);
    EXPECT_EQ(LW(HEAP_END), BOOT_HEAP + BOOT_HEAP_SIZE);
    std::vector<kernel_call> setups = calls_of(0xA0, 0x39);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0], kernel_call_of(0xA0, 0x39, BOOT_HEAP, BOOT_HEAP_SIZE));
    // The counter routines are faked with their a1 and a2 as they stood: only the first
    // takes three arguments.
    ASSERT_EQ(call_log.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(call_log.begin(), call_log.begin() + 7),
              (std::vector<std::string>{"images", "interrupts", "sound", "cards", "controllers", "files", "display"}));
    EXPECT_EQ(call_log[7], "counter f2000001 ffff 1000");
    EXPECT_EQ(call_log[8].substr(0, 16), "counter f2000001");
    EXPECT_EQ(call_log[9].substr(0, 16), "counter f2000001");
    EXPECT_EQ(call_log[10], "cd music");
    EXPECT_EQ(call_log[11], "seed");
    for (const std::string& c : call_log) EXPECT_EQ(c.find(" ON"), std::string::npos) << c;
}

TEST_F(Boot, GameStartPassAndExitTestOnlyTheLowByte) {
    struct row {
        uint32_t answer, result;
    } starts[] = {{1, 1}, {0, 0}, {0x100, 0}, {0x1FF, 1}};
    for (const row& r : starts) {
        sandbox_fake(SYSTEM_STARTUP, [&r](const sandbox_args&) { R[2] = r.answer; });
        sandbox_fake(MACHINE_START, nullptr);
        size_t starts_before = sandbox_fake_calls(MACHINE_START).size();
        EXPECT_EQ(call(GAME_START), r.result) << r.answer;
        const auto& c = sandbox_fake_calls(MACHINE_START);
        EXPECT_EQ(c.size() - starts_before, r.result) << "the machine starts only after a successful start-up";
        if (c.size() > starts_before) {
            EXPECT_EQ(c.back().a[0], GAME_MACHINE);
        }
        sandbox_fake(SYSTEM_SHUTDOWN, [&r](const sandbox_args&) { R[2] = r.answer; });
        EXPECT_EQ(call(GAME_EXIT), r.result) << r.answer;
    }
    struct tick {
        uint32_t answer, result;
    } ticks[] = {{0, 1}, {2, 0}, {0x100, 1}, {0x102, 0}};
    for (const tick& t : ticks) {
        sandbox_fake(MACHINE_TICK, [&t](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], GAME_MACHINE);
            R[2] = t.answer;
        });
        EXPECT_EQ(call(MAIN_PASS), t.result) << t.answer;
    }
}

TEST_F(Boot, FatalErrorPrintsOnceAndHaltsTheGame) {
    functable_add(T_CALLER, T_stop_caller);
    guest_write_string(0x80100000u, "falta el archivo MENU.TIM\n");
    // The PC side is told the message (without its line break); a report that returns leaves
    // the game idling as on the console.
    static std::string stopped;
    stopped = "(not told)";
    game_hooks.fatal_stop = [](const char* m) { stopped = m; };
    uint64_t before = psx_cycles;
    ::testing::internal::CaptureStderr();
    bool idled = GAME_SYSTEM_RUN_UNTIL_BLANKS(4, call(T_CALLER));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(idled);
    game_hooks_set_defaults();
    EXPECT_EQ(stopped, "falta el archivo MENU.TIM");
    EXPECT_EQ(kernel_console().rfind("falta el archivo MENU.TIM\n", 0), 0u) << kernel_console();
    EXPECT_NE(log.find("system: fatal error: falta el archivo MENU.TIM; the game stops here"), std::string::npos)
        << "the stop is named in the log: " << log;
    EXPECT_TRUE(call_log.empty()) << "the caller did not continue";
    EXPECT_GE(psx_cycles - before, 3 * PSX_VBLANK_CYCLES);
}

// ---------------------------------------------------------------------------
// Heap

class Heap : public Boot {
protected:
    static constexpr uint32_t BASE = 0x80150000u, END = 0x801A0000u;
    void boot_heap() {
        SW(HEAP_BASE, BASE);
        SW(HEAP_END, END);
        call(KERNEL_HEAP_SETUP, BASE, END - BASE);
    }
};

// Must show: the first allocation after every heap reset is at the base + 8.
TEST_F(Heap, FirstAllocationAfterEveryResetIsAtTheBasePlusEight) {
    boot_heap();
    uint32_t kept = call(ALLOCATE, 300);
    EXPECT_EQ(kept, BASE + 8);
    for (uint32_t i = 0; i < 300; i += 4) SW(kept + i, 0xB0070000u + i);
    call(HEAP_PROBE);
    uint32_t base = LW(HEAP_BASE);
    EXPECT_EQ(base, kept + 304 + 8) << "the lowest free block's data";
    for (uint32_t size : {1u, 8u, 1000u, 0x20000u}) {
        call(HEAP_RESET);
        EXPECT_EQ(call(ALLOCATE, size), base + 8) << size;
        EXPECT_NE(call(ALLOCATE, 64), 0u);
        EXPECT_NE(call(ALLOCATE, 64), base + 8);
    }
    for (uint32_t i = 0; i < 300; i += 4) ASSERT_EQ(LW(kept + i), 0xB0070000u + i) << "game init's block survives";
    EXPECT_EQ(calls_of(0xA0, 0x39).back(), kernel_call_of(0xA0, 0x39, base, END - base));
}

TEST_F(Heap, FreeOfNothingIsHarmlessAndAFullHeapAnswersZero) {
    boot_heap();
    call(HEAP_PROBE);
    call(HEAP_RESET);
    uint32_t base = LW(HEAP_BASE);
    call(FREE, 0);
    EXPECT_EQ(call(ALLOCATE, 16), base + 8);
    EXPECT_EQ(call(ALLOCATE, END - BASE), 0u) << "no block large enough";
    EXPECT_NE(call(ALLOCATE, 16), 0u) << "the heap is as it was";
    uint32_t a = call(ALLOCATE, 100);
    call(FREE, a);
    EXPECT_EQ(call(ALLOCATE, 100), a) << "a freed block is taken again first";
}

TEST_F(Heap, ResetRebuildsTheHeapWithInterruptsOff) {
    boot_heap();
    psx_set_sr(0x401);
    bool off_during_setup = false;
    sandbox_fake(KERNEL_HEAP_SETUP, [&off_during_setup](const sandbox_args&) { off_during_setup = !interrupts_on(); });
    call(HEAP_RESET);
    EXPECT_TRUE(off_during_setup);
    EXPECT_TRUE(interrupts_on());
    const auto& c = sandbox_fake_calls(KERNEL_HEAP_SETUP);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].a[0], BASE);
    EXPECT_EQ(c[0].a[1], END - BASE);
}

} // namespace
