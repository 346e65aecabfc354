// The kernel card-service start-up, stop, new-card clear and stubs of the card library, on
// the real kernel (wrapped by the recorder) or with the recorder answering alone. The
// critical-section routines are fakes that mark their place among the kernel calls.
#include "runtime/core/cpu.h"
#include "tests/recomp/lib_card_test.h"

using namespace card_test;

namespace {

constexpr uint32_t STARTUP = 0x800A97BCu;
constexpr uint32_t INITIALISE_SERVICES = 0x800B22C4u;
constexpr uint32_t STOP = 0x800B2368u;
constexpr uint32_t NEW_CARD_CLEAR = 0x800B21D4u;
constexpr uint32_t GATE_WORD = 0x800B4954u;
constexpr uint32_t PAYLOAD = 0x800B49E4u;
constexpr uint32_t EXCEPTION_PATCH = 0x800B4A0Cu;
constexpr uint32_t B0_PATCH = 0x800B4AA0u;
constexpr uint32_t ENTER_CRITICAL = 0x800A45B8u;
constexpr uint32_t LEAVE_CRITICAL = 0x800A45A8u;

constexpr uint32_t C0_TABLE = 0x674, B0_TABLE = 0x874; // what B0:56h and B0:57h answer

std::vector<uint32_t> words(uint32_t n, uint32_t seed) {
    std::vector<uint32_t> w(n);
    for (uint32_t i = 0; i < n; i++) w[i] = seed * 0x01010101u + i * 0x00100001u;
    return w;
}

std::vector<uint32_t> read_words(uint32_t addr, uint32_t n) {
    std::vector<uint32_t> w(n);
    for (uint32_t i = 0; i < n; i++) w[i] = LW(addr + 4 * i);
    return w;
}

class CardKernelServices : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_card_library_data();
        guest_data_plant_values("card_kernel_patch_block", words(28, 1));
        guest_data_plant_values("card_exception_patch", words(5, 2));
        guest_data_plant_values("card_b0_patch", words(5, 3));
        guest_data_plant_values("card_saved_handler_words", words(3, 4));
        // The critical sections mark their place among the kernel calls.
        sandbox_fake(ENTER_CRITICAL, [](const sandbox_args&) {
            kernel_calls().push_back(kernel_call_of(0xEE, 1));
            R[2] = 1;
        });
        sandbox_fake(LEAVE_CRITICAL, [](const sandbox_args&) { kernel_calls().push_back(kernel_call_of(0xEE, 2)); });
    }
    void TearDown() override { bios_set_defaults(); }
    static bool takes_nothing(uint32_t vector, uint32_t fn) {
        return (vector == 0xA0 && (fn == 0x44 || fn == 0x70)) ||
               (vector == 0xB0 && (fn == 0x4B || fn == 0x4C || fn == 0x56 || fn == 0x57));
    }
    static uint32_t call_clear(uint32_t slot) {
        R[4] = slot;
        return sandbox_call(NEW_CARD_CLEAR);
    }
    static std::vector<std::string> sequence() {
        std::vector<std::string> out;
        for (const kernel_call& k : kernel_calls()) {
            char s[48];
            if (k.vector == 0xEE)
                std::snprintf(s, sizeof s, k.fn == 1 ? "enter" : "leave");
            else if (takes_nothing(k.vector, k.fn))
                std::snprintf(s, sizeof s, "%X0:%02X", k.vector >> 4, k.fn);
            else
                std::snprintf(s, sizeof s, "%X0:%02X(%x)", k.vector >> 4, k.fn, k.raw[0]);
            out.push_back(s);
        }
        return out;
    }
};

using strings = std::vector<std::string>;

// The start-up in its order; with guest RAM zero where the kernel tables would be, the
// exception patch lands at 0x28..0x3B, the patch end word says 0x3C and the B0 patch lands
// at 0x9C8..0x9DB; the kernel patch block always goes to 0xDF80.
TEST_F(CardKernelServices, StartUpMakesItsCallsAndWritesInOrder) {
    R[4] = 0x5A5A;
    EXPECT_EQ(sandbox_call(STARTUP), 0u);
    EXPECT_EQ(sequence(), (strings{"B0:5B(0)", "enter", "B0:4A(0)", "enter", "B0:56", "A0:44", "enter", "B0:57",
                                   "A0:44", "leave", "enter", "B0:4B", "B0:5B(0)", "leave", "A0:70"}));
    EXPECT_EQ(read_words(0xDF80, 28), words(28, 1));
    EXPECT_EQ(LW(0xDFF0), 0u) << "28 words, no more";
    EXPECT_EQ(read_words(0x28, 5), words(5, 2));
    EXPECT_EQ(LW(0x3C), 0u);
    EXPECT_EQ(LW(0xDFFC), 0x3Cu) << "the patch end word";
    EXPECT_EQ(read_words(0x9C8, 5), words(5, 3));
    EXPECT_EQ(LW(0x9C4), 0u);
    EXPECT_EQ(LW(0x9DC), 0u);
    EXPECT_EQ(LW(guest_data_addr("card_patch_return")), INITIALISE_SERVICES) << "the caller's return hint";
}

TEST_F(CardKernelServices, ArgumentGateDecidesWhatTheInitialisationPasses) {
    const struct {
        uint32_t gate, arg, passed;
    } cases[] = {{0, 0x1234, 0}, {1, 0x1234, 0x1234}, {0x80000000u, 7, 7}, {5, 0, 0}};
    for (const auto& c : cases) {
        guest_data_plant_values("card_argument_gate", {c.gate});
        kernel_calls().clear();
        R[4] = c.arg;
        sandbox_call(INITIALISE_SERVICES);
        EXPECT_EQ(sequence().at(2), "B0:4A(" + [&] {
            char s[16];
            std::snprintf(s, sizeof s, "%x", c.passed);
            return std::string(s);
        }() + ")") << c.gate;
        EXPECT_EQ(sandbox_call(GATE_WORD), c.gate) << "the gate word routine";
    }
}

// The patch addresses come from guest memory where the kernel tables would be: the handler's
// address word and halfword (the lower half taken unsigned), the B0:5Bh routine's address.
TEST_F(CardKernelServices, PatchesFollowTheTablesInGuestMemoryWithAnUnsignedLowerHalf) {
    constexpr uint32_t HANDLER = 0x1000, ROUTINE = 0x3000;
    SW(C0_TABLE + 24, HANDLER);
    SW(HANDLER + 112, 0x0001);
    SH(HANDLER + 116, 0x8010);
    SW(B0_TABLE + 364, ROUTINE);
    R[31] = 0;
    sandbox_call(EXCEPTION_PATCH);
    EXPECT_EQ(read_words(0x18010 + 40, 5), words(5, 2)) << "0x10000 + 0x8010 + 40, not 0x8010 sign-extended";
    EXPECT_EQ(LW(0xDFFC), 0x18010u + 40 + 20);
    sandbox_call(B0_PATCH);
    EXPECT_EQ(read_words(ROUTINE + 2504, 5), words(5, 3));
    EXPECT_EQ(read_words(0x28, 5), std::vector<uint32_t>(5, 0));
}

// The patch routines keep no frame: the return address waits in its word and comes back.
void T_patch_caller(void) { T_ENTRY(807f0300);
    CALL_RA(800b4a0c, 0x807F0311u);
    R[2] = R[31];
    R[31] = 0;
}
void T_restore_caller(void) { T_ENTRY(807f0340);
    CALL_RA(800b4b64, 0x807F0355u);
    R[2] = R[31];
    R[31] = 0;
}

TEST_F(CardKernelServices, PatchRoutinesReturnThroughTheirReturnWords) {
    functable_add(0x807F0300u, T_patch_caller);
    functable_add(0x807F0340u, T_restore_caller);
    EXPECT_EQ(sandbox_call(0x807F0300u), 0x807F0311u);
    EXPECT_EQ(LW(guest_data_addr("card_patch_return")), 0x807F0311u);
    EXPECT_EQ(sandbox_call(0x807F0340u), 0x807F0355u);
    EXPECT_EQ(LW(guest_data_addr("card_restore_return")), 0x807F0355u);
}

TEST_F(CardKernelServices, StopWritesTheSavedHandlerWordsBack) {
    constexpr uint32_t HANDLER = 0x1200;
    SW(C0_TABLE + 24, HANDLER);
    sandbox_call(STOP);
    EXPECT_EQ(sequence(), (strings{"B0:4C", "enter", "B0:56", "A0:44", "leave"}));
    EXPECT_EQ(read_words(HANDLER + 112, 3), words(3, 4));
    EXPECT_EQ(LW(HANDLER + 124), 0u);
    EXPECT_EQ(LW(guest_data_addr("card_restore_return")), STOP);
}

// The payload jumps into the kernel patch block, where this system has no code: with a
// stand-in planted there it is reached; without one the system stops with a clear error.
int payload_reached;
void T_kernel_patch_code(void) { payload_reached++; }

TEST_F(CardKernelServices, PayloadJumpsIntoTheCopiedKernelPatchBlock) {
    functable_override(0xA000DFACu, T_kernel_patch_code);
    payload_reached = 0;
    sandbox_call(PAYLOAD);
    EXPECT_EQ(payload_reached, 1);
    functable_restore();
    EXPECT_EXIT(sandbox_call(PAYLOAD), ::testing::ExitedWithCode(1), "llamada a 0xa000dfac");
}

// The stubs: their kernel call, a0 to a3 passed through, the kernel's answer in v0.
TEST_F(CardKernelServices, StubsMakeTheirKernelCallsAndPassEverythingThrough) {
    const struct {
        uint32_t stub, vector, fn;
    } stubs[] = {
        {0x800B21C4u, 0xA0, 0xAB}, {0x800B2214u, 0xA0, 0xAC}, {0x800B2224u, 0xB0, 0x32}, {0x800B2234u, 0xB0, 0x36},
        {0x800B2244u, 0xB0, 0x33}, {0x800B2254u, 0xB0, 0x34}, {0x800B2264u, 0xB0, 0x35}, {0x800B2274u, 0xB0, 0x42},
        {0x800B2284u, 0xB0, 0x43}, {0x800B2294u, 0xB0, 0x41}, {0x800B22A4u, 0xB0, 0x50}, {0x800B22B4u, 0xB0, 0x4E},
        {0x800B2394u, 0xA0, 0x70}, {0x800B4964u, 0xB0, 0x4A}, {0x800B4B44u, 0xB0, 0x4B}, {0x800B4B54u, 0xB0, 0x4C},
    };
    kernel_recorder_start(false);
    kernel_recorder_answer(0x600D);
    for (const auto& s : stubs) {
        SCOPED_TRACE(s.stub);
        kernel_calls().clear();
        R[4] = 0x11;
        R[5] = 0x22;
        R[6] = 0x33;
        R[7] = 0x44;
        EXPECT_EQ(sandbox_call(s.stub), 0x600Du);
        ASSERT_EQ(kernel_calls().size(), 1u);
        const kernel_call& k = kernel_calls()[0];
        EXPECT_EQ(k.vector, s.vector);
        EXPECT_EQ(k.fn, s.fn);
        EXPECT_EQ(k.t2, s.vector);
        EXPECT_EQ(k.raw[0], 0x11u);
        EXPECT_EQ(k.raw[1], 0x22u);
        EXPECT_EQ(k.raw[2], 0x33u);
        EXPECT_EQ(k.raw[3], 0x44u);
    }
}

// The new-card clear on the real card layer: port 1 copies the card's sector 63 into guest
// RAM 0..127 and delivers the end events; port 2 has no image: the error events, nothing
// written.
TEST_F(CardKernelServices, NewCardClearReadsSectorSixtyThreeOrReportsTheMissingCard) {
    temp_dir dir;
    setenv("SK_MEMCARD", dir.file("memcard1.mcd").c_str(), 1);
    unsetenv("SK_MEMCARD2");
    mcd_reset();
    mcd_install();
    card_image c;
    for (int i = 0; i < 128; i++) c.frame(63)[i] = (uint8_t)(i * 3 + 1);
    ASSERT_TRUE(write_file(dir.file("memcard1.mcd"), c.str()));
    ::testing::internal::CaptureStderr();
    mcd_init();
    ::testing::internal::GetCapturedStderr();
    functable_restore();
    R[31] = 0;
    sandbox_call(OPEN_EVENTS);

    std::vector<uint8_t> low(128, 0xCC);
    guest_write(0, low.data(), 128);
    kernel_calls().clear();
    EXPECT_EQ(call_clear(0x00), 1u);
    EXPECT_EQ(sequence(), (strings{"B0:50(0)", "B0:4E(0)"}));
    EXPECT_EQ(kernel_calls()[1].raw[1], 63u);
    EXPECT_EQ(kernel_calls()[1].raw[2], 0u);
    EXPECT_EQ(guest_read(0, 128), std::vector<uint8_t>(c.frame(63), c.frame(63) + 128));
    EXPECT_EQ(guest_data_read("card_event_flags"), (std::vector<uint32_t>{1, 0, 0, 0, 1, 0, 0, 0}));

    sandbox_call(RESET_EVENTS);
    guest_write(0, low.data(), 128);
    EXPECT_EQ(call_clear(0x10), 1u);
    EXPECT_EQ(guest_read(0, 128), low);
    EXPECT_EQ(guest_data_read("card_event_flags"), (std::vector<uint32_t>{0, 1, 0, 0, 0, 1, 0, 0}));
    unsetenv("SK_MEMCARD");
}

} // namespace
