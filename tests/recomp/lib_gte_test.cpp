// The geometry library: the set-up's defaults read back from the coprocessor, the kernel
// patch (which finds nothing to patch in this system), the setters and loaders, the payload
// entry; the two products and the three rotations against slow models written here; and the
// custom-track precision hooks around the 32-bit product.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/guest.h"
#include "runtime/seams/track_precision.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/machine_state.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

// Guest addresses of the routines, which are called as guest code with their arguments in a0 to
// a2.
constexpr uint32_t SET_H = 0x800A2928u;
constexpr uint32_t SET_OFFSET = 0x800A2AF8u;
constexpr uint32_t INIT = 0x800A2B20u;
constexpr uint32_t MUL_LONG = 0x800A2BA8u;
constexpr uint32_t SET_LIGHT = 0x800A2D68u;
constexpr uint32_t SET_BACK = 0x800A2E08u;
constexpr uint32_t SET_COLOUR = 0x800A2E28u;
constexpr uint32_t SET_TRANS = 0x800A35BCu;
constexpr uint32_t SET_ROT = 0x800A35FCu;
constexpr uint32_t MUL_SHORT = 0x800A6378u;
constexpr uint32_t ROT_X = 0x800A8168u;
constexpr uint32_t ROT_Z = 0x800A8308u;
constexpr uint32_t ROT_Y = 0x800A9DD8u;
constexpr uint32_t PATCH = 0x800AA4A8u;
constexpr uint32_t PAYLOAD = 0x800AA554u;
constexpr uint32_t FORMATTER = 0x800AA588u;

// Words in which the set-up and the patch keep their return addresses. They are the two words of
// RAM, besides the stack, that the set-up may change.
constexpr uint32_t INIT_SAVED_RA = 0x800C78ECu;
constexpr uint32_t PATCH_SAVED_RA = 0x801426B8u;

constexpr uint32_t MAT = 0x80110000u;
constexpr uint32_t VIN = 0x80110100u;
constexpr uint32_t VOUT = 0x80110200u;

const std::vector<uint32_t> payload = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0x55555555u, 0x66666666u,
                                       0xA1A1A1A1u, 0xA2A2A2A2u, 0xA3A3A3A3u, 0xA4A4A4A4u, 0xA5A5A5A5u, 0xA6A6A6A6u};

// The sine and cosine table as a library computes it: round(4096 sin), round(4096 cos).
std::vector<uint32_t> sine_table(void) {
    std::vector<uint32_t> t(4096);
    for (int k = 0; k < 4096; k++) {
        double a = 2 * M_PI * k / 4096.0;
        int32_t s = (int32_t)std::lround(4096 * std::sin(a)), c = (int32_t)std::lround(4096 * std::cos(a));
        t[(size_t)k] = (uint32_t)c << 16 | ((uint32_t)s & 0xFFFF);
    }
    return t;
}

// Nine halfwords row by row take 18 bytes. The pad fills the word up, so that the translation
// starts at byte 20.
void write_matrix(uint32_t at, const int16_t m[9], uint16_t pad = 0x5A5A) {
    for (uint32_t i = 0; i < 9; i++) SH(at + 2 * i, (uint16_t)m[i]);
    SH(at + 18, pad);
}
int16_t matrix_at(uint32_t at, int i) { return (int16_t)LHU(at + 2 * (uint32_t)i); }

// Models of the products.
int32_t floor_div_4096(int64_t v) { return (int32_t)(v >> 12); } // arithmetic: the floor

// The 32-bit product as the console forms it: the high parts reach the coprocessor as 16
// bits, so it is exact only below 2^30.
int32_t model_long(const int16_t m[9], const int32_t v[3], int row) {
    int64_t ph = 0, pl = 0;
    for (int j = 0; j < 3; j++) {
        // The negation is done on 64 bits because the magnitude of INT32_MIN does not fit in 32.
        int32_t high = v[j] >= 0 ? v[j] >> 15 : -(int32_t)((uint32_t)(-(int64_t)v[j]) >> 15);
        int32_t low = v[j] >= 0 ? v[j] & 0x7FFF : -(int32_t)((uint32_t)(-(int64_t)v[j]) & 0x7FFF);
        ph += (int64_t)m[3 * row + j] * (int16_t)high;
        pl += (int64_t)m[3 * row + j] * low;
    }
    return (int32_t)((uint32_t)(int32_t)ph * 8u + (uint32_t)(int32_t)(pl >> 12));
}
// The mathematical result, with the sum formed on 64 bits and floored once. It serves as the
// reference while the components stay below 2^30.
int32_t exact_long(const int16_t m[9], const int32_t v[3], int row) {
    int64_t s = 0;
    for (int j = 0; j < 3; j++) s += (int64_t)m[3 * row + j] * v[j];
    return floor_div_4096(s);
}
// Three products of 16-bit values can pass 2^31, so the sum needs 64 bits. The limit to 16 bits is
// applied after the shift, not to the sum.
int16_t model_short(const int16_t m[9], const int16_t v[3], int row) {
    int64_t s = 0;
    for (int j = 0; j < 3; j++) s += (int64_t)m[3 * row + j] * v[j];
    int64_t r = s >> 12;
    return (int16_t)(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

class Gte : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        gte_reset();
        track_precision_hooks_set_defaults();
        // The payload and the sine table are planted afresh for each test, because some tests
        // plant their own entries over them.
        guest_data_plant_values("kernel_patch_payload", payload);
        guest_data_plant_values("sine_cosine_table", sine_table());
    }
    // The hooks are global, so a test that replaces them would otherwise hand its own to the next
    // one.
    void TearDown() override { track_precision_hooks_set_defaults(); }
    // Puts the arguments in a0 to a2, enters the routine and gives back what sandbox_call returns,
    // which the tests take as v0. Arguments left out are passed as 0.
    uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        R[4] = a0;
        R[5] = a1;
        R[6] = a2;
        return sandbox_call(addr);
    }
    // Writes the operands, runs the long product and checks that it returns the output's address.
    // The input and output can be moved to overlap; out_long reads VOUT, so a test that moves the
    // output must read it itself.
    void mul_long(const int16_t m[9], const int32_t v[3], uint32_t in = VIN, uint32_t out = VOUT) {
        write_matrix(MAT, m);
        for (uint32_t i = 0; i < 3; i++) SW(in + 4 * i, (uint32_t)v[i]);
        EXPECT_EQ(call(MUL_LONG, MAT, in, out), out);
    }
    void mul_short(const int16_t m[9], const int16_t v[3]) {
        write_matrix(MAT, m);
        for (uint32_t i = 0; i < 3; i++) SH(VIN + 2 * i, (uint16_t)v[i]);
        // The fourth halfword of the input is junk that must not matter, and that of the output is
        // a mark that must survive, as the vector has three components.
        SH(VIN + 6, 0x7777);
        SH(VOUT + 6, 0x1234);
        EXPECT_EQ(call(MUL_SHORT, MAT, VIN, VOUT), VOUT);
    }
    static int32_t out_long(int i) { return (int32_t)LW(VOUT + 4 * (uint32_t)i); }
    static int16_t out_short(int i) { return (int16_t)LHU(VOUT + 2 * (uint32_t)i); }
};

// ---------------------------------------------------------------------------
// Set-up

uint32_t ra_after_init;
// A guest caller for the set-up. It gives the call a known, nonzero return address, so that the
// saved word and the restored ra can be told from leftovers. ra is noted at once, before anything
// else can change it.
void T_init_caller(void) { T_ENTRY(807f0400);
    CALL_RA(800a2b20, 0x807F0410u);
    ra_after_init = R[31];
}

TEST_F(Gte, SetUpEnablesTheCoprocessorAndLoadsTheDefaults) {
    // The registers below 24 get distinct values, so that a default loaded into the wrong one
    // would show.
    for (uint32_t r = 0; r < 24; r++) gte_ctc2(r, 0x01010101u * (r + 1));
    psx_mtc0(12, 0x00000401u);
    kernel_recorder_start(true);
    // A copy of RAM from before the call, to be compared word by word afterwards.
    std::vector<uint8_t> ram(psx_ram, psx_ram + sizeof psx_ram);
    functable_add(0x807F0400u, T_init_caller);
    sandbox_call(0x807F0400u);
    EXPECT_EQ(ra_after_init, 0x807F0410u) << "ra comes back from its word";
    EXPECT_EQ(LW(INIT_SAVED_RA), 0x807F0410u);
    EXPECT_EQ(R[1], 0x800C0000u) << "at: the upper half of the word's address";
    EXPECT_EQ(R[2], 0x40000401u) << "v0: the new status";
    EXPECT_EQ(R[3], 0x40000000u);
    EXPECT_EQ(R[8], 0x1400000u);
    EXPECT_NE(psx_mfc0(12) & 0x40000000u, 0u);
    // The screen offsets, the projection distance, the two depth-cue values and the two depth
    // scales, in registers 24 to 30. The scales suit sums of three and of four depths: 3 x 341 /
    // 4096 and 4 x 256 / 4096 are both about a quarter of the average depth.
    const uint32_t expected[] = {0, 0, 1000, 0xFFFFEF9Eu, 0x1400000u, 341, 256};
    for (uint32_t r = 24; r <= 30; r++) EXPECT_EQ(gte_cfc2(r), expected[r - 24]) << r;
    for (uint32_t r = 0; r < 24; r++) {
        uint32_t w = 0x01010101u * (r + 1);
        // Registers 4, 12 and 20 hold one 16-bit element and read back sign-extended, so
        // 0x05050505 in register 4 reads as 0x0505.
        EXPECT_EQ(gte_cfc2(r), r == 4 || r == 12 || r == 20 ? (uint32_t)(int32_t)(int16_t)w : w) << "unchanged " << r;
    }
    // The patch found nothing to patch: only the two return-address words changed.
    for (uint32_t a : {INIT_SAVED_RA, PATCH_SAVED_RA})
        for (uint32_t i = 0; i < 4; i++) ram[(a & 0x1FFFFF) + i] = psx_ram[(a & 0x1FFFFF) + i];
    // The top of RAM from 0x1000 below the stack pointer upwards is left out, since the call may
    // use the stack there.
    for (uint32_t a = 0; a < sizeof psx_ram; a += 4)
        if (std::memcmp(&ram[a], &psx_ram[a], 4) != 0 && a < (SANDBOX_SP & 0x1FFFFF) - 0x1000)
            ADD_FAILURE() << "guest word 0x" << std::hex << (0x80000000u | a) << " changed";
    // The patch asks for the kernel's table and flushes the instruction cache even when it changes
    // nothing.
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{kernel_call_of(0xB0, 0x56), kernel_call_of(0xA0, 0x44)}));
    EXPECT_EQ(psx_mfc0(12) & 0x401u, 0x401u) << "the critical section left";
}

TEST_F(Gte, KernelPatchWritesThePayloadOnlyOverTheWordsItExpects) {
    constexpr uint32_t TABLE = 0x80112000u, HANDLER = 0x80113000u;
    kernel_recorder_start(false);
    kernel_recorder_answer(TABLE); // B0:56h names this table (and A0:44h answers the same)
    // The patch takes the handler's address from byte 24 of the table and compares six words from
    // byte 40 of the handler.
    SW(TABLE + 24, HANDLER);
    // The near miss comes first, with the sixth word wrong. The first five must then stay as they
    // were, which shows that the whole run is compared before any word is written.
    for (int near_miss = 1; near_miss >= 0; near_miss--) {
        SCOPED_TRACE(near_miss);
        for (uint32_t k = 0; k < 6; k++) SW(HANDLER + 40 + 4 * k, payload[k]);
        if (near_miss) SW(HANDLER + 40 + 20, 0);
        EXPECT_EQ(call(PATCH), TABLE) << "v0 = the answer of A0:44h";
        for (uint32_t k = 0; k < 6; k++)
            EXPECT_EQ(LW(HANDLER + 40 + 4 * k), near_miss ? (k == 5 ? 0u : payload[k]) : payload[6 + k]) << k;
        // The word after the six is outside the patch and must stay 0 in both rounds.
        EXPECT_EQ(LW(HANDLER + 40 + 24), 0u);
    }
    EXPECT_EQ(kernel_calls().size(), 4u) << "B0:56h and A0:44h each time";
    EXPECT_EQ(kernel_calls()[1], kernel_call_of(0xA0, 0x44));
}

// ---------------------------------------------------------------------------
// Setters and loaders

TEST_F(Gte, SettersShiftTheirValuesAndKeepThemInTheArgumentRegisters) {
    // The offsets are moved to the upper half, as the coprocessor takes them with 16 fraction
    // bits: 160 becomes 0x00A00000. The back colour is shifted by 4, so 32 becomes 512, and the
    // projection distance goes in as it is.
    call(SET_OFFSET, 160, 120);
    EXPECT_EQ(gte_cfc2(24), 0x00A00000u);
    EXPECT_EQ(gte_cfc2(25), 0x00780000u);
    EXPECT_EQ(R[4], 0x00A00000u);
    EXPECT_EQ(R[5], 0x00780000u);
    // Negative offsets keep their sign through the shift: -256 becomes 0xFF000000.
    call(SET_OFFSET, 0xFFFFFFFFu, 0xFFFFFF00u);
    EXPECT_EQ(gte_cfc2(24), 0xFFFF0000u);
    EXPECT_EQ(gte_cfc2(25), 0xFF000000u);
    call(SET_BACK, 32, 32, 32);
    for (uint32_t r : {13u, 14u, 15u}) EXPECT_EQ(gte_cfc2(r), 512u);
    EXPECT_EQ(R[6], 512u);
    call(SET_H, 320);
    EXPECT_EQ(gte_cfc2(26), 320u);
}

TEST_F(Gte, LoadersCopyTheirWordsIntoTheirRegisters) {
    for (uint32_t i = 0; i < 8; i++) SW(MAT + 4 * i, 0xA0000000u + 0x01010101u * i);
    struct lcase {
        // first and count give the control registers a routine loads; word is the source word it
        // starts from. The translation starts at word 5, byte 20, after the rotation and its pad.
        uint32_t routine, first, count, word;
    };
    for (const lcase& c : {lcase{SET_ROT, 0, 5, 0}, lcase{SET_TRANS, 5, 3, 5}, lcase{SET_LIGHT, 8, 5, 0},
                           lcase{SET_COLOUR, 16, 5, 0}}) {
        SCOPED_TRACE(c.first);
        // The registers are filled again for each loader, so what an earlier one loaded cannot
        // pass for the present one's work.
        for (uint32_t r = 0; r < 24; r++) gte_ctc2(r, 0xEEEE0000u + r);
        call(c.routine, MAT);
        for (uint32_t r = 0; r < 24; r++) {
            bool loaded = r >= c.first && r < c.first + c.count;
            uint32_t want = loaded ? 0xA0000000u + 0x01010101u * (c.word + r - c.first) : 0xEEEE0000u + r;
            uint32_t got = gte_cfc2(r);
            if (r == 4 || r == 12 || r == 20) { // read back sign-extended from 16 bits
                // The marks in unloaded registers are shortened in the same way: 0xEEEE0004 in
                // register 4 reads back as 4.
                want = (uint32_t)(int32_t)(int16_t)want;
            }
            EXPECT_EQ(got, want) << r;
        }
    }
}

// The payload, entered as code: at, v0, v1 and ra saved at k0 + 4, 8, 12 and 124 with the
// exception return address and the cause, then on into the console formatter's core.
uint32_t formatter_v0, formatter_v1, formatter_entered;
// Takes the place of the formatter that the payload runs on into. It notes v0 and v1 as they
// arrive and returns, so the test can see the state at the hand-over without any console output.
void formatter_stand_in(void) {
    formatter_entered++;
    formatter_v0 = R[2];
    formatter_v1 = R[3];
}

TEST_F(Gte, PayloadSavesItsRegistersAtK0ThenRunsIntoTheFormatter) {
    constexpr uint32_t K0 = 0x80114000u;
    formatter_entered = 0;
    functable_override(FORMATTER, formatter_stand_in);
    // Register 14 is the exception return address, which the payload must pick up. The value
    // differs from those in the general registers, so its source is plain.
    psx_mtc0(14, 0x8001ABCDu);
    R[1] = 0x11u;
    R[2] = 0x22u;
    R[3] = 0x33u;
    R[26] = K0;
    sandbox_call(PAYLOAD); // with ra 0
    EXPECT_EQ(formatter_entered, 1u);
    EXPECT_EQ(LW(K0 + 4), 0x11u);
    EXPECT_EQ(LW(K0 + 8), 0x22u) << "v0 as it came, saved before the cause is read";
    // v0 is reused to read the cause, so 0x22 in memory shows that the store comes first. v1 is
    // stored twice in one slot, and its original 0x33 is lost there.
    EXPECT_EQ(LW(K0 + 12), 0x8001ABCDu) << "the second store of v1 holds the return address";
    EXPECT_EQ(LW(K0 + 124), 0u);
    EXPECT_EQ(formatter_v1, 0x8001ABCDu);
    EXPECT_EQ(formatter_v0, 0u) << "the cause: no interrupt pending";
}

// ---------------------------------------------------------------------------
// Products

const int16_t IDENTITY[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
const int16_t HALF[9] = {2048, 0, 0, 0, 2048, 0, 0, 0, 2048};
const int16_t DOUBLE[9] = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};

TEST_F(Gte, LongProductIsTheFlooredExactProductBelowTwoToTheThirty) {
    struct pcase {
        const int16_t* m;
        int32_t v[3];
    };
    // The cases sit at the ends of the exact range, at halves of both signs, and around the split
    // at 15 bits: 32767 has no high part, -32768 has no low part, and -32769 has both.
    const pcase cases[] = {
        {IDENTITY, {0x3FFFFFFF, -0x3FFFFFFF, 7}}, {HALF, {-3, 0, 0}}, {HALF, {3, -1, 1}},
        {IDENTITY, {-32768, 32767, -32769}},
    };
    for (const auto& c : cases) {
        mul_long(c.m, c.v);
        for (int i = 0; i < 3; i++) EXPECT_EQ(out_long(i), exact_long(c.m, c.v, i)) << i;
    }
    mul_long(IDENTITY, cases[0].v);
    EXPECT_EQ(out_long(0), 0x3FFFFFFF);
    mul_long(HALF, cases[1].v);
    // -3 x 2048 / 4096 is -1.5. The literal is checked beside the model, so that a mistake shared
    // with the model could not hide.
    EXPECT_EQ(out_long(0), -2) << "floored, not truncated";

    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> comp(-0x3FFFFFFF, 0x3FFFFFFF), elem(-4096, 4096);
    for (int n = 0; n < 300; n++) {
        int16_t m[9];
        int32_t v[3];
        for (auto& e : m) e = (int16_t)elem(rng);
        // The shift by 0 to 19 bits brings in small components too; uniform values alone would
        // nearly always have a large high part.
        for (auto& e : v) e = comp(rng) >> (n % 20); // all sizes
        mul_long(m, v);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(out_long(i), exact_long(m, v, i)) << n << " " << i;
            // The results are left in t0 to t2 as well as in memory, and both must agree.
            ASSERT_EQ((int32_t)R[8 + i], out_long(i)) << "t0..t2";
        }
        // The matrix is still loaded after the call. The low halves are compared because register
        // 4 reads back sign-extended and would differ from the memory word above bit 15.
        for (uint32_t r = 0; r < 5; r++) ASSERT_EQ(gte_cfc2(r) & 0xFFFF, LW(MAT + 4 * r) & 0xFFFF) << "the matrix stays";
    }
}

// Beyond 2^30 the high part wraps at 16 bits as on the console (on the game's own tracks).
TEST_F(Gte, LongProductBeyondItsRangeWrapsTheHighPart) {
    const int32_t v[3] = {0x40000000, -0x7FFFFFFF, 0x7FFFFFFF};
    mul_long(IDENTITY, v);
    // The high part 32768 wraps to -32768, and -32768 x 4096 x 8 / 4096 / 4096 scaled back gives
    // -2^30: the right size with the wrong sign.
    EXPECT_EQ(out_long(0), -0x40000000);
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> comp(INT32_MIN, INT32_MAX), elem(-4096, 4096);
    for (int n = 0; n < 200; n++) {
        int16_t m[9];
        int32_t w[3];
        for (auto& e : m) e = (int16_t)elem(rng);
        // The whole 32-bit range is drawn, INT32_MIN included, and compared with the wrapping
        // model, since the exact one no longer holds here.
        for (auto& e : w) e = comp(rng);
        mul_long(m, w);
        for (int i = 0; i < 3; i++) ASSERT_EQ(out_long(i), model_long(m, w, i)) << n << " " << i;
    }
}

TEST_F(Gte, LongProductReadsTheWholeInputBeforeWriting) {
    // The matrix turns (x, y, z) into (y, z, x), and the output lies on the input. The third
    // result needs x, whose place the first result takes; a late read would give 200000 there
    // instead of 100000.
    const int16_t swap[9] = {0, 4096, 0, 0, 0, 4096, 4096, 0, 0};
    const int32_t v[3] = {100000, 200000, 300000};
    mul_long(swap, v, VIN, VIN);
    EXPECT_EQ((int32_t)LW(VIN), 200000);
    EXPECT_EQ((int32_t)LW(VIN + 4), 300000);
    EXPECT_EQ((int32_t)LW(VIN + 8), 100000);
}

TEST_F(Gte, ShortProductSaturatesAndFloors) {
    const int16_t v[3] = {32767, -32768, 5};
    mul_short(IDENTITY, v);
    EXPECT_EQ(out_short(0), 32767);
    EXPECT_EQ(out_short(1), -32768);
    EXPECT_EQ(out_short(2), 5);
    // Doubling gives 65534 and -65536, which are held at the 16-bit limits, while 10 passes
    // through.
    mul_short(DOUBLE, v);
    EXPECT_EQ(out_short(0), 32767);
    EXPECT_EQ(out_short(1), -32768);
    EXPECT_EQ(out_short(2), 10);
    const int16_t w[3] = {-3, 0, 0};
    mul_short(HALF, w);
    EXPECT_EQ(out_short(0), -2);
    EXPECT_EQ(LHU(VOUT + 6), 0x1234u) << "the result's pad stays";

    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> any(-32768, 32767);
    for (int n = 0; n < 300; n++) {
        int16_t m[9], x[3];
        // Elements and components cover the whole 16-bit range here, so many results reach the
        // limits.
        for (auto& e : m) e = (int16_t)any(rng);
        for (auto& e : x) e = (int16_t)any(rng);
        mul_short(m, x);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(out_short(i), model_short(m, x, i)) << n << " " << i;
            ASSERT_EQ((int16_t)R[8 + i], out_short(i));
        }
    }
}

// The long product at once (the product's way, no double in any slot) leaves the machine as
// its two coprocessor products do (the switch set, as a test's double sets it), from the same
// state: RAM, the scratchpad, the page marks, the tags, the registers, HI and LO, every
// coprocessor register and the clock, for components around the high part's 16 bits, low sums
// that IR limits, the output over the input or the matrix, runs in the scratchpad or across two
// pages, the output on a page not written yet or holding a vertex's tag, and the hooks' repair.
void repair_to_seven(track_precision_record* r, uint32_t, uint32_t, uint32_t out) {
    r->active = 1;
    r->out = out;
    for (uint32_t i = 0; i < 3; i++) r->result[i] = 7 + i;
}
// The matching finish hook. It replaces the results in t0 to t2 as well as in memory, since the
// product leaves them in both.
void repair_finish(const track_precision_record* r) {
    for (uint32_t i = 0; i < 3; i++) {
        SW(r->out + 4 * i, r->result[i]);
        R[8 + i] = r->result[i];
    }
}

TEST_F(Gte, LongProductAtOnceLeavesWhatItsProductsLeave) {
    struct product_case {
        const char* what;
        const int16_t* m;
        int32_t v[3];
        uint32_t matrix = MAT, in = VIN, out = VOUT;
        bool fresh_page = false, tagged = false, repair = false;
    };
    constexpr uint32_t S = 0x1F800100u, FRESH = 0x80112000u, TAGGED = 0x80113000u;
    // Extreme elements for the low sums. With the components given below, row 0 comes to 32767 x
    // 32767, which is 262128 after the shift and far above the 16-bit limit of IR.
    const int16_t full[9] = {32767, 32767, 32767, -32768, -32768, -32768, 32767, -32768, 1};
    const int16_t mixed[9] = {4096, -1200, 33, 2047, -32768, 32767, -5, 900, -4096};
    const product_case cases[] = {
        {"small components", IDENTITY, {3, -1, 1}},
        {"high parts at 16 bits", IDENTITY, {0x3FFFFFFF, -0x3FFFFFFF, 0x7FFF}},
        {"high parts past 16 bits", IDENTITY, {0x40000000, INT32_MIN, 0x7FFFFFFF}},
        {"low sums IR limits", full, {0x7FFF, 0x7FFF, -0x7FFF}},
        {"every element", mixed, {123456789, -98765, 40000}},
        {"the output over the input", mixed, {-5000000, 77, 0x12345}, MAT, VIN, VIN},
        {"the output over the matrix", mixed, {1 << 20, -(1 << 21), 1 << 22}, MAT, VIN, MAT + 4},
        {"the input on the matrix", mixed, {0, 0, 0}, MAT, MAT + 8, VOUT},
        {"in the scratchpad", mixed, {99999, -99999, 3}, S, S + 0x40, S + 0x80},
        {"the input across two pages", mixed, {99999, -99999, 3}, MAT, 0x80110FFCu, VOUT},
        {"onto a page not written yet", mixed, {99999, -99999, 3}, MAT, VIN, FRESH, true},
        {"onto a page holding a vertex's tag", mixed, {99999, -99999, 3}, MAT, VIN, TAGGED, false, true},
        {"with the hooks' repair", IDENTITY, {0x40000000, 7, -1}, MAT, VIN, VOUT, false, false, true},
    };
    for (const product_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_matrix(c.matrix, c.m);
        // The mark goes in before the input, so where the output lies on the input the case's own
        // components are stored over it and remain the operands.
        SW(c.out, 0xDEADBEEFu);
        SW(FRESH, 1);
        SW(TAGGED, 1);
        // In the case whose input lies on the matrix, the matrix's own elements serve as the
        // components. Storing the case's zeros would damage the matrix.
        if (c.in != c.matrix + 8)
            for (uint32_t i = 0; i < 3; i++) SW(c.in + 4 * i, (uint32_t)c.v[i]);
        if (c.tagged) {
            // Tags the middle word of the output with a vertex, so that the product's store meets
            // a word with depth data attached.
            gte_depth_enable(1);
            gte_vertex_assign(c.out + 4, LW(c.out + 4), gte_vertex{1.0f, 2.0f, 100.0f, 1, 0});
        }
        // The marks are cleared after the set-up's stores, which would otherwise have marked the
        // page as written already.
        if (c.fresh_page) psx_ram_marks_clear();
        if (c.repair) {
            track_precision_hooks.begin = repair_to_seven;
            track_precision_hooks.finish = repair_finish;
        }
        // The coprocessor registers, HI and LO get known values, so that a register changed in one
        // way and not in the other would show.
        for (uint32_t r = 0; r < 64; r++) gte_regs.r[r] = 0x01010101u * r;
        HI = 0x1234;
        LO = 0x5678;
        R[4] = c.matrix;
        R[5] = c.in;
        R[6] = c.out;
        machine_state before, written;
        EXPECT_EQ(machine_both_ways(MUL_LONG, &before, &written), "");
        EXPECT_EQ(written.halves - before.halves, 67u) << "the load, three splits and the products";
        EXPECT_NE(LW(c.out), 0xDEADBEEFu) << "the product stored";
        // The hooks and the depth tags outlast a case, so they are put back inside the loop.
        track_precision_hooks_set_defaults();
        gte_depth_reset();
    }
}

// ---------------------------------------------------------------------------
// Rotations

// The rotation of the matrix about an axis, on 32 bits with the 16-bit store, as a model.
void model_rotation(uint32_t routine, int32_t angle, const int16_t in[9], int16_t out[9]) {
    std::vector<uint32_t> t = sine_table();
    // The magnitude picks the entry and the sign is applied to the sine afterwards. The negation
    // is unsigned, so INT32_MIN is well defined and selects entry 0.
    uint32_t index = (angle < 0 ? 0u - (uint32_t)angle : (uint32_t)angle) & 0xFFF;
    int32_t c = (int32_t)t[index] >> 16, s = (int16_t)t[index];
    if (angle < 0) s = -s;
    std::memcpy(out, in, 18);
    int r = routine == ROT_X ? 1 : 0, q = routine == ROT_Z ? 1 : 2;
    for (int j = 0; j < 3; j++) {
        int32_t a = in[3 * r + j], b = in[3 * q + j];
        // The sum is formed with unsigned wrap, as 32-bit registers do, then shifted
        // arithmetically and cut to 16 bits. There is no saturation, unlike in the short product.
        auto f = [](int32_t x, int32_t y, int32_t z, int32_t w) {
            return (int16_t)((int32_t)((uint32_t)x * (uint32_t)y + (uint32_t)z * (uint32_t)w) >> 12);
        };
        // The sine has the opposite sign for Y than for X and Z.
        if (routine == ROT_Y) {
            out[3 * r + j] = f(c, a, s, b);
            out[3 * q + j] = f(c, b, -s, a);
        } else {
            out[3 * r + j] = f(c, a, -s, b);
            out[3 * q + j] = f(s, a, c, b);
        }
    }
}

TEST_F(Gte, RotationsFollowTheModelAndLeaveTheTranslation) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int32_t> any(-32768, 32767);
    std::uniform_int_distribution<int32_t> angle(-20000, 20000);
    for (uint32_t routine : {ROT_X, ROT_Y, ROT_Z}) {
        for (int n = 0; n < 200; n++) {
            int16_t m[9], want[9];
            for (auto& e : m) e = (int16_t)any(rng);
            // The first round uses the one angle whose negation does not fit in 32 bits; random
            // angles would not reach it.
            int32_t a = n == 0 ? INT32_MIN : angle(rng);
            write_matrix(MAT, m);
            // The translation after the matrix gets marks, because the rotation must write the
            // nine elements and nothing past them.
            guest_write_words(MAT + 20, {0x11111111u, 0x22222222u, 0x33333333u});
            EXPECT_EQ(call(routine, (uint32_t)a, MAT), MAT);
            model_rotation(routine, a, m, want);
            for (int i = 0; i < 9; i++) ASSERT_EQ(matrix_at(MAT, i), want[i]) << std::hex << routine << " " << n << " " << i;
            ASSERT_EQ(LHU(MAT + 18), 0x5A5Au);
            ASSERT_EQ(LW(MAT + 20), 0x11111111u);
            ASSERT_EQ(LW(MAT + 28), 0x33333333u);
            // LO keeps the last product: c x m[2][2] (X, Y) or c x m[1][2] (Z), of the old matrix.
            std::vector<uint32_t> t = sine_table();
            uint32_t index = (a < 0 ? 0u - (uint32_t)a : (uint32_t)a) & 0xFFF;
            int32_t c = (int32_t)t[index] >> 16;
            // Fixing LO also fixes the order of the multiplications, which a guest caller could
            // observe. It needs the old element, from before the rotation stored over it.
            ASSERT_EQ(LO, (uint32_t)(c * m[routine == ROT_Z ? 5 : 8]));
        }
    }
}

TEST_F(Gte, RotationEdgeAngles) {
    const int16_t m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 4096 is a full turn, so each of these angles selects entry 0 and the matrix comes back
    // unchanged.
    for (int32_t a : {0, 4096, -4096, INT32_MIN}) {
        write_matrix(MAT, m);
        call(ROT_X, (uint32_t)a, MAT);
        for (int i = 0; i < 9; i++) EXPECT_EQ(matrix_at(MAT, i), m[i]) << a << " " << i;
    }
    // Angle -1 takes entry 1 with its sine negated: a planted entry shows it.
    std::vector<uint32_t> t = sine_table();
    // The true sine in entry 1 is 6, too small to show clearly on an element of 100. With 1.0
    // planted, the sign of the sine can be read straight from the result.
    t[1] = 4096u << 16 | 4096u; // cosine 1.0, sine 1.0
    guest_data_plant_values("sine_cosine_table", t);
    const int16_t e[9] = {0, 0, 0, 100, 0, 0, 0, 0, 0};
    write_matrix(MAT, e);
    call(ROT_X, 0xFFFFFFFFu, MAT);
    EXPECT_EQ(matrix_at(MAT, 3), 100);
    EXPECT_EQ(matrix_at(MAT, 6), -100) << "s x m[1][0] with s = -1";
    // The wrapped store: rows 1 and 2 both 32767, sine and cosine both 2896.
    t[300] = 2896u << 16 | 2896u;
    guest_data_plant_values("sine_cosine_table", t);
    // Row 1 is the difference of two equal products, 0. Row 2 is their sum, 2 x 2896 x 32767 >> 12
    // = 46334, which minus 65536 is -19202.
    const int16_t big[9] = {0, 0, 0, 32767, 0, 0, 32767, 0, 0};
    write_matrix(MAT, big);
    call(ROT_X, 300, MAT);
    EXPECT_EQ(matrix_at(MAT, 3), 0);
    EXPECT_EQ(matrix_at(MAT, 6), -19202) << "46334 stored in 16 bits";
}

// Each rotation gives the model's matrix wherever the matrix lies: on a plain page (its views
// hold), off word alignment or across a page boundary (none holds), on a page not written
// since the marks were cleared or holding a vertex's tag (its stores go the map's way, mark
// the page and clear the tag), and in the scratchpad; the translation and the pad stay.
TEST_F(Gte, RotationsAnswerAlikeWhereverTheMatrixLies) {
    struct place {
        const char* what;
        uint32_t at;
        bool fresh_page, tagged;
    };
    const place places[] = {
        {"a plain page", MAT, false, false},
        {"a halfword off word alignment", MAT + 0x402, false, false},
        {"across a page boundary", 0x80111FF8u, false, false},
        {"a page not written yet", 0x80113000u, true, false},
        {"a page holding a vertex's tag", 0x80114000u, false, true},
        {"the scratchpad", 0x1F800200u, false, false},
    };
    const int16_t m[9] = {4096, -1200, 33, 2047, -32768, 32767, -5, 900, -4096};
    for (const place& pl : places) {
        for (uint32_t routine : {ROT_X, ROT_Y, ROT_Z}) {
            SCOPED_TRACE(std::string(pl.what) + " " + std::to_string(routine));
            write_matrix(pl.at, m);
            // The translation is marked in halfwords, since a matrix off word alignment would make
            // a word store fault or go astray.
            SH(pl.at + 20, 0x1111u);
            SH(pl.at + 22, 0x2222u);
            if (pl.tagged) {
                gte_depth_enable(1);
                // The tagged word holds elements of rows 0 and 1, and each of the three rotations
                // writes at least one of those rows, so each must clear the tag.
                gte_vertex_assign(pl.at + 4, LW(pl.at + 4), gte_vertex{1.0f, 2.0f, 100.0f, 1, 0}); // m[0][2], m[1][0]
            }
            // Cleared after the matrix is written, so that a mark found later comes from the
            // rotation's own stores.
            if (pl.fresh_page) psx_ram_marks_clear();
            EXPECT_EQ(call(routine, 700, pl.at), pl.at);
            int16_t want[9];
            model_rotation(routine, 700, m, want);
            for (int i = 0; i < 9; i++) EXPECT_EQ(matrix_at(pl.at, i), want[i]) << i;
            EXPECT_EQ(LHU(pl.at + 18), 0x5A5Au);
            EXPECT_EQ(LHU(pl.at + 20), 0x1111u);
            EXPECT_EQ(LHU(pl.at + 22), 0x2222u);
            if (pl.fresh_page) {
                // The marks go by 4096-byte pages, so the physical address shifted by 12 is the
                // index.
                EXPECT_EQ(psx_ram_dirty[(pl.at & 0x1FFFFFu) >> 12], 1u) << "the page marked";
            }
            if (pl.tagged) {
                const int32_t tag = psx_tag_index(pl.at + 4);
                // The tags are one bit per word of memory, packed 64 to an element: the upper bits
                // of the index choose the element and the low six the bit.
                EXPECT_EQ((gte_depth_bitmap[tag >> 6] >> (tag & 63)) & 1, 0u) << "the tag cleared";
                // Reset for each routine, as the next one tags the word again.
                gte_depth_reset();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The precision hooks

struct hook_view {
    int begins = 0, finishes = 0;
    uint32_t matrix = 0, in = 0, out = 0;
    uint32_t rotation_at_begin = 0, out_at_finish = 0;
    bool repair = false;
};
hook_view hooks;

// Reads a rotation register to find out whether the matrix has been loaded yet. The results are
// the true product of the identity with the test's vector, so a repair undoes the wrap.
void fake_begin(track_precision_record* r, uint32_t matrix, uint32_t in, uint32_t out) {
    hooks.begins++;
    hooks.matrix = matrix;
    hooks.in = in;
    hooks.out = out;
    hooks.rotation_at_begin = gte_cfc2(0);
    r->active = hooks.repair ? 1 : 0;
    r->out = out;
    r->result[0] = 0x40000000u;
    r->result[1] = 7;
    r->result[2] = 0xFFFFFFFFu;
}
// The output is read before anything is replaced, so it shows the routine's own result. Without an
// active record the hook leaves memory and registers alone.
void fake_finish(const track_precision_record* r) {
    hooks.finishes++;
    hooks.out_at_finish = LW(VOUT);
    if (!r->active) return;
    for (uint32_t i = 0; i < 3; i++) {
        SW(r->out + 4 * i, r->result[i]);
        R[8 + i] = r->result[i];
    }
}

// Must show: the hooks bracket the product: begin sees the call's addresses before the
// matrix is loaded, finish comes after the output is stored and may replace it.
TEST_F(Gte, PrecisionHooksBracketTheLongProduct) {
    track_precision_hooks.begin = fake_begin;
    track_precision_hooks.finish = fake_finish;
    const int32_t v[3] = {0x40000000, 7, -1};
    for (bool repair : {false, true}) {
        SCOPED_TRACE(repair);
        hooks = hook_view{};
        hooks.repair = repair;
        // A mark that the identity matrix will overwrite; finding it in the begin hook shows that
        // the load had not happened.
        gte_ctc2(0, 0xABCD1234u);
        mul_long(IDENTITY, v);
        EXPECT_EQ(hooks.begins, 1);
        EXPECT_EQ(hooks.finishes, 1);
        EXPECT_EQ(hooks.matrix, MAT);
        EXPECT_EQ(hooks.in, VIN);
        EXPECT_EQ(hooks.out, VOUT);
        EXPECT_EQ(hooks.rotation_at_begin, 0xABCD1234u) << "before the matrix is loaded";
        EXPECT_EQ((int32_t)hooks.out_at_finish, -0x40000000) << "after the routine's own store";
        // The first component is 2^30, just past the range, so the routine's own result has the
        // wrong sign and the repaired one the right sign. The other two are the same either way.
        EXPECT_EQ(out_long(0), repair ? 0x40000000 : -0x40000000);
        EXPECT_EQ(R[8], repair ? 0x40000000u : 0xC0000000u);
        EXPECT_EQ(out_long(1), 7);
        EXPECT_EQ(out_long(2), -1);
    }
}

} // namespace
