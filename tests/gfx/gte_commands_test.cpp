// Every geometry-coprocessor command on a table of register inputs and exact outputs,
// FLAG included. Each expected value is worked out from the command's formula in the
// comment beside it (fixed point, 4096 = 1.0; ">> 12" is the sf shift).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/psx_gte.h"
#include "tests/support/sandbox.h"

namespace {

// Register numbers: data registers 0..31, control registers C(n) = 32 + n.
constexpr uint32_t C(uint32_t n) { return 32 + n; }

struct reg_value {
    uint32_t reg;
    uint32_t value;
};
using regs = std::vector<reg_value>;

regs operator+(regs a, const regs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct command_case {
    const char* name;
    uint32_t op;
    regs in;
    regs out;
    uint32_t flag;
};

void load(const regs& in) {
    for (const auto& r : in) {
        if (r.reg < 32) gte_mtc2(r.reg, r.value);
        else gte_ctc2(r.reg - 32, r.value);
    }
}

uint32_t read(uint32_t reg) { return reg < 32 ? gte_mfc2(reg) : gte_cfc2(reg - 32); }

void run_cases(const std::vector<command_case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox_reset();
        gte_reset();
        load(c.in);
        gte_cmd(c.op);
        for (const auto& o : c.out) {
            char what[32];
            std::snprintf(what, sizeof what, "%s%u", o.reg < 32 ? "data " : "control ", o.reg & 31);
            EXPECT_EQ(read(o.reg), o.value) << what << " (0x" << std::hex << read(o.reg) << " vs 0x" << o.value << ")";
        }
        EXPECT_EQ(gte_cfc2(31), c.flag) << "FLAG 0x" << std::hex << gte_cfc2(31) << " vs 0x" << c.flag;
    }
}

constexpr uint32_t SF = GTE_CMD_SF, LM = GTE_CMD_LM;
uint32_t neg(int32_t v) { return (uint32_t)v; }

// MVMVA fixture. RT = [1 2 3; 4 5 6; 7 8 9], L = diag(-1, -2, -3), LR = diag(10, 10, 10),
// TR = (100, -200, 300), BK = (1, 2, 3), FC = (7, 8, 9); V0 = (1, 2, 3), V1 = (-1, -1, -1),
// V2 = (10, 0, -10), IR = (2, 3, 4).
const regs mv = {
    {C(0), 0x00020001u}, {C(1), 0x00040003u}, {C(2), 0x00060005u}, {C(3), 0x00080007u}, {C(4), 9},
    {C(8), 0x0000FFFFu}, {C(9), 0}, {C(10), 0x0000FFFEu}, {C(11), 0}, {C(12), 0x0000FFFDu},
    {C(16), 10}, {C(17), 0}, {C(18), 10}, {C(19), 0}, {C(20), 10},
    {C(5), 100}, {C(6), 0xFFFFFF38u}, {C(7), 300},
    {C(13), 1}, {C(14), 2}, {C(15), 3},
    {C(21), 7}, {C(22), 8}, {C(23), 9},
    {0, 0x00020001u}, {1, 3}, {2, 0xFFFFFFFFu}, {3, 0xFFFF}, {4, 10}, {5, 0xFFF6},
    {9, 2}, {10, 3}, {11, 4},
};

TEST(GteCommands, MvmvaEveryMatrixVectorAndTranslation) {
    run_cases({
        // RT·V0 + TR: 100·4096 + 1 + 4 + 9 = 409614; -200·4096 + 4 + 10 + 18 = -819168;
        // 300·4096 + 7 + 16 + 27 = 1228850. Without sf all three IR saturate.
        {"RT V0 TR", gte_mvmva_word(0, 0, 0), mv,
         {{25, 409614}, {26, neg(-819168)}, {27, 1228850}, {9, 0x7FFF}, {10, neg(-0x8000)}, {11, 0x7FFF}},
         0x81C00000u},
        // With sf: 409614 >> 12 = 100, -819168 >> 12 = -200 (floor of -199.99), 1228850 >> 12 = 300.
        {"RT V0 TR sf", gte_mvmva_word(0, 0, 0) | SF, mv,
         {{25, 100}, {26, neg(-200)}, {27, 300}, {9, 100}, {10, neg(-200)}, {11, 300}}, 0},
        {"RT V0 TR sf lm", gte_mvmva_word(0, 0, 0) | SF | LM, mv,
         {{25, 100}, {26, neg(-200)}, {27, 300}, {9, 100}, {10, 0}, {11, 300}}, 0x80800000u},
        // L·V1 + BK: (-1)(-1) + 1·4096 = 4097; (-2)(-1) + 2·4096 = 8194; (-3)(-1) + 3·4096 = 12291.
        {"L V1 BK", gte_mvmva_word(1, 1, 1), mv,
         {{25, 4097}, {26, 8194}, {27, 12291}, {9, 4097}, {10, 8194}, {11, 12291}}, 0},
        // LR·IR + FC: 10·2 + 7·4096 = 28692; 10·3 + 8·4096 = 32798; 10·4 + 9·4096 = 36904.
        {"LR IR FC", gte_mvmva_word(2, 3, 2), mv,
         {{25, 28692}, {26, 32798}, {27, 36904}, {9, 28692}, {10, 0x7FFF}, {11, 0x7FFF}}, 0x80C00000u},
        // Matrix 3 is all zero: only the translation remains (TR·4096 >> 12 = TR).
        {"zero matrix V0 TR", gte_mvmva_word(3, 0, 0) | SF, mv,
         {{25, 100}, {26, neg(-200)}, {27, 300}, {9, 100}, {10, neg(-200)}, {11, 300}}, 0},
        {"zero matrix no translation", gte_mvmva_word(3, 2, 3) | SF,
         mv + regs{{25, 0x1111}, {26, 0x2222}, {27, 0x3333}},
         {{25, 0}, {26, 0}, {27, 0}, {9, 0}, {10, 0}, {11, 0}}, 0},
        // RT·V2, no translation: 10 - 30 = -20; 40 - 60 = -20; 70 - 90 = -20.
        {"RT V2 none", gte_mvmva_word(0, 2, 3), mv,
         {{25, neg(-20)}, {26, neg(-20)}, {27, neg(-20)}, {9, neg(-20)}, {10, neg(-20)}, {11, neg(-20)}}, 0},
        {"RT V2 none lm", gte_mvmva_word(0, 2, 3) | LM, mv,
         {{25, neg(-20)}, {26, neg(-20)}, {27, neg(-20)}, {9, 0}, {10, 0}, {11, 0}}, 0x81C00000u},
        // BK with V2 through LR: 10·10 + 1·4096 = 4196; 0 + 2·4096 = 8192; -100 + 3·4096 = 12188.
        {"LR V2 BK", gte_mvmva_word(2, 2, 1), mv, {{25, 4196}, {26, 8192}, {27, 12188}}, 0},
        // FC with RT·V0: 14 + 7·4096 = 28686; 32 + 8·4096 = 32800; 50 + 9·4096 = 36914.
        {"RT V0 FC", gte_mvmva_word(0, 0, 2), mv, {{25, 28686}, {26, 32800}, {27, 36914}}, 0x80C00000u},
    });
}

TEST(GteCommands, MvmvaSumsBeyondFortyFourBitsSetTheOverflowBits) {
    // RT = diag(0x7FFF), TR = 0x7FFFFFFF each, V0 = (0x7FFF, 0x7FFF, 0x7FFF):
    // sum = 0x7FFFFFFF·4096 + 0x7FFF·0x7FFF = 8797166694401 > 2^43 - 1 (bits 30, 29, 28).
    // Kept as 44 bits: 8797166694401 - 2^44 = -8795019350015; >> 12 = -2147221521 = 0x8003FFEF,
    // without sf the low 32 bits are 0x3FFEF001. IR saturates either way (bits 24, 23, 22).
    regs big = {{C(0), 0x7FFF}, {C(1), 0}, {C(2), 0x7FFF}, {C(3), 0}, {C(4), 0x7FFF},
                {C(5), 0x7FFFFFFFu}, {C(6), 0x7FFFFFFFu}, {C(7), 0x7FFFFFFFu},
                {0, 0x7FFF7FFFu}, {1, 0x7FFF}};
    // RT = diag(1), TR = -2^31 each, V0 = (-1, -1, -1): sum = -2^43 - 1 < -2^43 (bits 27, 26, 25).
    // Kept as 44 bits: 2^43 - 1; >> 12 = 0x7FFFFFFF.
    regs small = {{C(0), 1}, {C(1), 0}, {C(2), 1}, {C(3), 0}, {C(4), 1},
                  {C(5), 0x80000000u}, {C(6), 0x80000000u}, {C(7), 0x80000000u},
                  {0, 0xFFFFFFFFu}, {1, 0xFFFF}};
    run_cases({
        {"positive sf", gte_mvmva_word(0, 0, 0) | SF, big,
         {{25, 0x8003FFEFu}, {26, 0x8003FFEFu}, {27, 0x8003FFEFu}, {9, neg(-0x8000)}, {10, neg(-0x8000)}, {11, neg(-0x8000)}},
         0xF1C00000u},
        {"positive", gte_mvmva_word(0, 0, 0), big,
         {{25, 0x3FFEF001u}, {26, 0x3FFEF001u}, {27, 0x3FFEF001u}, {9, 0x7FFF}, {10, 0x7FFF}, {11, 0x7FFF}},
         0xF1C00000u},
        {"negative sf", gte_mvmva_word(0, 0, 0) | SF, small,
         {{25, 0x7FFFFFFFu}, {26, 0x7FFFFFFFu}, {27, 0x7FFFFFFFu}, {9, 0x7FFF}, {10, 0x7FFF}, {11, 0x7FFF}},
         0x8FC00000u},
    });
}

TEST(GteCommands, MvmvaSumsAtTheFortyFourBitLimitsSetNoOverflowBits) {
    // RT = diag(1), TR = 2^31 - 1 each, V0 = (4095, 4095, 4095): sum = (2^31 - 1)·4096 + 4095 =
    // 2^43 - 1, the largest kept (low 32 bits 0xFFFFFFFF; >> 12 = 0x7FFFFFFF, IR saturates).
    // V0 = (4096, 4096, 4096): 2^43, one beyond (bits 30, 29, 28), kept as -2^43.
    // TR = -2^31 each, V0 = 0: sum = -2^43, the smallest kept (>> 12 = -2^31, IR saturates).
    const regs diag = {{C(0), 1}, {C(1), 0}, {C(2), 1}, {C(3), 0}, {C(4), 1}};
    const regs top = diag + regs{{C(5), 0x7FFFFFFFu}, {C(6), 0x7FFFFFFFu}, {C(7), 0x7FFFFFFFu}};
    const regs bottom = diag + regs{{C(5), 0x80000000u}, {C(6), 0x80000000u}, {C(7), 0x80000000u}, {0, 0}, {1, 0}};
    run_cases({
        {"largest", gte_mvmva_word(0, 0, 0), top + regs{{0, 0x0FFF0FFFu}, {1, 0x0FFF}},
         {{25, 0xFFFFFFFFu}, {26, 0xFFFFFFFFu}, {27, 0xFFFFFFFFu}, {9, neg(-1)}, {10, neg(-1)}, {11, neg(-1)}}, 0},
        {"largest sf", gte_mvmva_word(0, 0, 0) | SF, top + regs{{0, 0x0FFF0FFFu}, {1, 0x0FFF}},
         {{25, 0x7FFFFFFFu}, {26, 0x7FFFFFFFu}, {27, 0x7FFFFFFFu}, {9, 0x7FFF}, {10, 0x7FFF}, {11, 0x7FFF}}, 0x81C00000u},
        {"one beyond", gte_mvmva_word(0, 0, 0), top + regs{{0, 0x10001000u}, {1, 0x1000}},
         {{25, 0}, {26, 0}, {27, 0}, {9, 0}, {10, 0}, {11, 0}}, 0xF0000000u},
        {"smallest sf", gte_mvmva_word(0, 0, 0) | SF, bottom,
         {{25, 0x80000000u}, {26, 0x80000000u}, {27, 0x80000000u}, {9, neg(-0x8000)}, {10, neg(-0x8000)}, {11, neg(-0x8000)}},
         0x81C00000u},
    });
}

TEST(GteCommands, SqrSquaresIr) {
    run_cases({
        // 3² = 9, (-4)² = 16, 0x7FFF² = 0x3FFF0001 (IR3 saturates, bit 22, which is not part
        // of the summary bit 31).
        {"plain", 0x28, {{9, 3}, {10, neg(-4)}, {11, 0x7FFF}},
         {{25, 9}, {26, 16}, {27, 0x3FFF0001u}, {9, 9}, {10, 16}, {11, 0x7FFF}}, 0x00400000u},
        // 0x1000² >> 12 = 0x1000, 0x2000² >> 12 = 0x4000, 100² >> 12 = 10000/4096 = 2.
        {"sf", 0x28 | SF, {{9, 0x1000}, {10, neg(-0x2000)}, {11, 100}},
         {{25, 0x1000}, {26, 0x4000}, {27, 2}, {9, 0x1000}, {10, 0x4000}, {11, 2}}, 0},
    });
}

TEST(GteCommands, OpCrossesIrWithTheRotationDiagonal) {
    // D = (RT11, RT22, RT33) = (2, 3, 4); the other elements must not matter.
    regs d = {{C(0), 0x7FFF0002u}, {C(1), 0x12345678u}, {C(2), 0x00050003u}, {C(3), 0x9ABCDEF0u}, {C(4), 4},
              {9, 5}, {10, 6}, {11, 7}};
    run_cases({
        // MAC1 = 7·3 - 6·4 = -3, MAC2 = 5·4 - 7·2 = 6, MAC3 = 6·2 - 5·3 = -3.
        {"plain", 0x0C, d, {{25, neg(-3)}, {26, 6}, {27, neg(-3)}, {9, neg(-3)}, {10, 6}, {11, neg(-3)}}, 0},
        {"lm", 0x0C | LM, d, {{25, neg(-3)}, {26, 6}, {27, neg(-3)}, {9, 0}, {10, 6}, {11, 0}}, 0x81400000u},
        // D = 1.0 each, IR = (0x100, 0x200, 0x300): (0x300 - 0x200, 0x100 - 0x300, 0x200 - 0x100).
        {"sf", 0x0C | SF,
         {{C(0), 0x1000}, {C(2), 0x1000}, {C(4), 0x1000}, {9, 0x100}, {10, 0x200}, {11, 0x300}},
         {{25, 0x100}, {26, neg(-0x200)}, {27, 0x100}, {9, 0x100}, {10, neg(-0x200)}, {11, 0x100}}, 0},
    });
}

TEST(GteCommands, NclipGivesTwiceTheSignedArea) {
    run_cases({
        // (0,0), (10,0), (0,10): SX1·SY2 = 100, every other product 0.
        {"counter-clockwise", 0x06, {{12, 0}, {13, 0x0000000Au}, {14, 0x000A0000u}}, {{24, 100}}, 0},
        // (0,0), (0,10), (10,0): -SX2·SY1 = -100.
        {"clockwise", 0x06, {{12, 0}, {13, 0x000A0000u}, {14, 0x0000000Au}}, {{24, neg(-100)}}, 0},
        // (-32768,-32768), (32767,-32768), (-32768,32767): 4294836225 > 2^31 - 1 (bit 16),
        // low 32 bits 0xFFFE0001.
        {"positive overflow", 0x06, {{12, 0x80008000u}, {13, 0x80007FFFu}, {14, 0x7FFF8000u}}, {{24, 0xFFFE0001u}},
         0x80010000u},
        // The other winding: -4294836225 < -2^31 (bit 15), low 32 bits 0x0001FFFF.
        {"negative overflow", 0x06, {{12, 0x80008000u}, {13, 0x7FFF8000u}, {14, 0x80007FFFu}}, {{24, 0x0001FFFFu}},
         0x80008000u},
    });
}

TEST(GteCommands, AverageDepthsIntoOtz) {
    run_cases({
        // 0x155·(100 + 200 + 300) = 204600; OTZ = 204600 >> 12 = 49. SZ0 is not part of AVSZ3,
        // and only the low 16 bits of ZSF3 count.
        {"AVSZ3", 0x2D | SF, {{C(29), 0x00010155u}, {16, 1000}, {17, 100}, {18, 200}, {19, 300}},
         {{24, 204600}, {7, 49}}, 0},
        // 0x100·(1000 + 2000 + 3000 + 4000) = 2560000; >> 12 = 625.
        {"AVSZ4", 0x2E | SF, {{C(30), 0x100}, {16, 1000}, {17, 2000}, {18, 3000}, {19, 4000}},
         {{24, 2560000}, {7, 625}}, 0},
        // 0x7FFF·3·0xFFFF = 6442156035 > 2^31 - 1 (bit 16); MAC0 keeps 0x7FFB8003, above
        // 0x0FFFFFFF, so OTZ = 0xFFFF (bit 18).
        {"AVSZ3 overflow", 0x2D, {{C(29), 0x7FFF}, {17, 0xFFFF}, {18, 0xFFFF}, {19, 0xFFFF}},
         {{24, 0x7FFB8003u}, {7, 0xFFFF}}, 0x80050000u},
        // -1·1 = -1: OTZ 0 (bit 18).
        {"AVSZ3 negative", 0x2D, {{C(29), 0xFFFF}, {17, 1}}, {{24, 0xFFFFFFFFu}, {7, 0}}, 0x80040000u},
        // 0x1000·0xFFFF = 0x0FFFF000: OTZ 0xFFFF exactly, not limited.
        {"AVSZ3 top", 0x2D, {{C(29), 0x1000}, {17, 0xFFFF}}, {{24, 0x0FFFF000u}, {7, 0xFFFF}}, 0},
        // 0x1000·0x10000 = 0x10000000, above 0x0FFFFFFF: OTZ limited (bit 18).
        {"AVSZ3 past top", 0x2D, {{C(29), 0x1000}, {17, 0xFFFF}, {18, 1}}, {{24, 0x10000000u}, {7, 0xFFFF}},
         0x80040000u},
        // AVSZ4 of all 0xFFFF with ZSF4 = -0x8000: -0x8000·0x3FFFC = -8589803520 < -2^31 (bit 15);
        // the low 32 bits 0x00020000 are positive: OTZ = 0x20000 >> 12 = 32.
        {"AVSZ4 negative overflow", 0x2E,
         {{C(30), 0x8000}, {16, 0xFFFF}, {17, 0xFFFF}, {18, 0xFFFF}, {19, 0xFFFF}},
         {{24, 0x00020000u}, {7, 32}}, 0x80008000u},
    });
}

TEST(GteCommands, DepthCueMovesTheColourTowardsTheFarColour) {
    // RGBC R = 0x10, G = 0x20, B = 0x40, CODE 0x30.
    run_cases({
        // IR0 = 0.5. R: 0x10 << 16 = 0x100000; d = (0x200·4096 - 0x100000) >> 12 = 256;
        // 0x100000 + 256·0x800 = 0x180000 → MAC1 = 384 (colour 24).
        // G: d = (0 - 0x200000) >> 12 = -512; 0x200000 - 512·0x800 = 0x100000 → 256 (colour 16).
        // B: d = (0x1000·4096 - 0x400000) >> 12 = 3072; 0x400000 + 3072·0x800 = 0xA00000 → 2560 (160).
        {"DPCS half way", 0x10 | SF,
         {{6, 0x30402010u}, {C(21), 0x200}, {C(22), 0}, {C(23), 0x1000}, {8, 0x800}, {21, 0x111111}, {22, 0x222222}},
         {{25, 384}, {26, 256}, {27, 2560}, {9, 384}, {10, 256}, {11, 2560},
          {20, 0x111111}, {21, 0x222222}, {22, 0x30A01018u}},
         0},
        // IR0 = 1.0. R: d = (-0x10·4096 - 0x100000) >> 12 = -272; 0x100000 - 272·4096 = -65536 → -16
        // (colour 0, bit 21). G: d = 3584; 0x200000 + 3584·4096 = 0x1000000 → 4096 (colour 255, bit 20).
        // B: d = (0x100000·4096 - 0x400000) >> 12 = 1047552, limited to 0x7FFF (bit 22);
        // 0x400000 + 0x7FFF·4096 → 33791 (colour 255, bit 19; IR3 limited, bit 22).
        {"DPCS limits", 0x10 | SF,
         {{6, 0x30402010u}, {C(21), neg(-0x10)}, {C(22), 0x1000}, {C(23), 0x100000}, {8, 0x1000}},
         {{25, neg(-16)}, {26, 4096}, {27, 33791}, {9, neg(-16)}, {10, 4096}, {11, 0x7FFF}, {22, 0x30FFFF00u}},
         0x00780000u},
        // INTPL with IR0 = 1.0 lands exactly on FC = (1, 2, 3):
        // R: 0x100 << 12 = 0x100000; d = (4096 - 0x100000) >> 12 = -255; 0x100000 - 255·4096 = 4096 → 1.
        {"INTPL to far colour", 0x11 | SF,
         {{6, 0x7F000000u}, {9, 0x100}, {10, neg(-0x100)}, {11, 0}, {8, 0x1000}, {C(21), 1}, {C(22), 2}, {C(23), 3}},
         {{25, 1}, {26, 2}, {27, 3}, {9, 1}, {10, 2}, {11, 3}, {22, 0x7F000000u}}, 0},
        // INTPL with IR0 = 0 keeps IR: colours 0x100 >> 4 = 16 and -0x100 → 0 (bit 20).
        {"INTPL keeps IR", 0x11 | SF, {{6, 0x7F000000u}, {9, 0x100}, {10, neg(-0x100)}, {11, 0}, {8, 0}},
         {{25, 0x100}, {26, neg(-0x100)}, {27, 0}, {9, 0x100}, {10, neg(-0x100)}, {22, 0x7F000010u}}, 0x00100000u},
        {"INTPL keeps IR lm", 0x11 | SF | LM, {{6, 0x7F000000u}, {9, 0x100}, {10, neg(-0x100)}, {11, 0}, {8, 0}},
         {{25, 0x100}, {26, neg(-0x100)}, {9, 0x100}, {10, 0}, {22, 0x7F000010u}}, 0x80900000u},
        // lm does not limit the step towards the far colour: d = (0 - 0x100000) >> 12 = -256
        // stays negative; 0x100000 - 256·0x800 = 0x80000 → 128.
        {"INTPL lm does not limit the step", 0x11 | SF | LM, {{6, 0x7F000000u}, {9, 0x100}, {8, 0x800}},
         {{25, 128}, {9, 128}, {22, 0x7F000008u}}, 0},
        // Without sf the step is limited below: d = 0 - 0x7FFF·4096 = -134213632 → -0x8000 (bit 24);
        // 0x7FFF·4096 - 0x8000·0x1000 = -4096 → MAC1 -4096, colour 0 (bit 21).
        {"INTPL step limited below", 0x11, {{6, 0x7F000000u}, {9, 0x7FFF}, {8, 0x1000}},
         {{25, neg(-4096)}, {9, neg(-4096)}, {22, 0x7F000000u}}, 0x81200000u},
        // DPCT with IR0 = 0 passes RGB0, RGB1, RGB2 in turn through; each takes RGBC's CODE.
        // The last pass is the old RGB2: MAC = (9, 8, 7) << 4.
        {"DPCT", 0x2A | SF, {{6, 0x55000000u}, {20, 0xAA010203u}, {21, 0xBB040506u}, {22, 0xCC070809u}, {8, 0}},
         {{20, 0x55010203u}, {21, 0x55040506u}, {22, 0x55070809u}, {25, 144}, {26, 128}, {27, 112}}, 0},
        // DPCT with IR0 = 1.0: every entry becomes FC = (0x10, 0x20, 0x30) → colour (1, 2, 3).
        {"DPCT to far colour", 0x2A | SF,
         {{6, 0x55000000u}, {20, 0xAA010203u}, {21, 0xBB040506u}, {22, 0xCC070809u}, {8, 0x1000},
          {C(21), 0x10}, {C(22), 0x20}, {C(23), 0x30}},
         {{20, 0x55030201u}, {21, 0x55030201u}, {22, 0x55030201u}, {25, 0x10}, {26, 0x20}, {27, 0x30}}, 0},
    });
}

// One light along x: L11 = 1.0; light colour LR column 1 = (1.0, 0.5, 0.25); BK = (0x10, 0x20,
// 0x30); V0 = (1.0, 0, 0); RGBC grey 0x80 with CODE 0x20. L × V0 = (0x1000, 0, 0); then
// BK + LR × IR = (0x10 + 0x1000, 0x20 + 0x800, 0x30 + 0x400) = (0x1010, 0x820, 0x430).
const regs light = {
    {C(8), 0x1000}, {C(9), 0}, {C(10), 0}, {C(11), 0}, {C(12), 0},
    {C(16), 0x1000}, {C(17), 0x08000000u}, {C(18), 0}, {C(19), 0x400}, {C(20), 0},
    {C(13), 0x10}, {C(14), 0x20}, {C(15), 0x30},
    {0, 0x1000}, {1, 0}, {6, 0x20808080u},
};

TEST(GteCommands, NormalColourOfOneVector) {
    run_cases({
        // NCS: MAC = IR = (0x1010, 0x820, 0x430); colours 257 → 255 (bit 21), 0x82, 0x43.
        {"NCS", 0x1E | SF, light,
         {{25, 0x1010}, {26, 0x820}, {27, 0x430}, {9, 0x1010}, {10, 0x820}, {11, 0x430}, {22, 0x204382FFu}},
         0x00200000u},
        // NCCS: 0x80·0x1010·16 = 8421376 → 2056 (colour 128); 0x80·0x820·16 → 1040 (65);
        // 0x80·0x430·16 → 536 (33). IR0 does not matter.
        {"NCCS", 0x1B | SF, light + regs{{8, 0x800}},
         {{25, 2056}, {26, 1040}, {27, 536}, {9, 2056}, {10, 1040}, {11, 536}, {22, 0x20214180u}}, 0},
        // NCDS with IR0 = 0 equals NCCS.
        {"NCDS no cue", 0x13 | SF, light + regs{{8, 0}},
         {{25, 2056}, {26, 1040}, {27, 536}, {22, 0x20214180u}}, 0},
        // NCDS with IR0 = 0.5 towards black: 8421376 - 2056·2048 = 4210688 → 1028 (colour 64);
        // 4259840 - 1040·2048 → 520 (32); 2195456 - 536·2048 → 268 (16).
        {"NCDS half cue", 0x13 | SF, light + regs{{8, 0x800}, {C(21), 0}, {C(22), 0}, {C(23), 0}},
         {{25, 1028}, {26, 520}, {27, 268}, {9, 1028}, {10, 520}, {11, 268}, {22, 0x20102040u}}, 0},
        // NCDS with IR0 = 1.0 lands on FC = (0x40, 0x80, 0xC0): colours 4, 8, 12.
        {"NCDS full cue", 0x13 | SF, light + regs{{8, 0x1000}, {C(21), 0x40}, {C(22), 0x80}, {C(23), 0xC0}},
         {{25, 0x40}, {26, 0x80}, {27, 0xC0}, {22, 0x200C0804u}}, 0},
    });
}

// Three unit vectors along x, y, z; L = identity; LR = 0.5 on the diagonal; BK = 0. Each
// vector's light colour is 0x800 on its own axis.
const regs axes = {
    {C(8), 0x1000}, {C(9), 0}, {C(10), 0x1000}, {C(11), 0}, {C(12), 0x1000},
    {C(16), 0x800}, {C(17), 0}, {C(18), 0x800}, {C(19), 0}, {C(20), 0x800},
    {0, 0x1000}, {1, 0}, {2, 0x10000000u}, {3, 0}, {4, 0}, {5, 0x1000},
};

TEST(GteCommands, NormalColourOfThreeVectors) {
    run_cases({
        // NCT: colours 0x800 >> 4 = 0x80 on R, then G, then B.
        {"NCT", 0x20 | SF, axes + regs{{6, 0x20000000u}},
         {{20, 0x20000080u}, {21, 0x20008000u}, {22, 0x20800000u}, {25, 0}, {26, 0}, {27, 0x800}, {11, 0x800}}, 0},
        // NCCT with R = 0x40, G = 0x80, B = 0xFF: 0x40·0x800·16 → 512 (0x20); 0x80·0x800·16 → 1024
        // (0x40); 0xFF·0x800·16 = 8355840 → 2040 (127).
        {"NCCT", 0x3F | SF, axes + regs{{6, 0x20FF8040u}},
         {{20, 0x20000020u}, {21, 0x20004000u}, {22, 0x207F0000u}, {25, 0}, {26, 0}, {27, 2040}, {11, 2040}}, 0},
        // NCDT, IR0 = 0.5 towards FC = 0x100 each (colour 16). V0: R 2097152 → d = -256,
        // 2097152 - 256·2048 → 384 (24); G and B 0 → d = 256 → 128 (8).
        // V1: G 4194304 → d = -768 → 640 (40). V2: B 8355840 → d = -1784 → 1148 (71).
        {"NCDT", 0x16 | SF,
         axes + regs{{6, 0x20FF8040u}, {8, 0x800}, {C(21), 0x100}, {C(22), 0x100}, {C(23), 0x100}},
         {{20, 0x20080818u}, {21, 0x20082808u}, {22, 0x20470808u}, {25, 128}, {26, 128}, {27, 1148},
          {9, 128}, {10, 128}, {11, 1148}},
         0},
    });
}

TEST(GteCommands, ColourOfIrThroughTheLightColourMatrix) {
    // LR = identity, BK = (0x100, 0, 0), IR = (0x800, 0x400, 0x200), grey 0x80 with CODE 0x11.
    // BK + LR × IR = (0x900, 0x400, 0x200); times 0x80·16: 4718592 → 1152 (colour 72),
    // 2097152 → 512 (32), 1048576 → 256 (16).
    regs cc = {{C(16), 0x1000}, {C(17), 0}, {C(18), 0x1000}, {C(19), 0}, {C(20), 0x1000},
               {C(13), 0x100}, {C(14), 0}, {C(15), 0},
               {9, 0x800}, {10, 0x400}, {11, 0x200}, {6, 0x11808080u}};
    run_cases({
        {"CDP no cue", 0x14 | SF, cc + regs{{8, 0}},
         {{25, 1152}, {26, 512}, {27, 256}, {9, 1152}, {10, 512}, {11, 256}, {22, 0x11102048u}}, 0},
        {"CDP full cue to black", 0x14 | SF, cc + regs{{8, 0x1000}},
         {{25, 0}, {26, 0}, {27, 0}, {9, 0}, {22, 0x11000000u}}, 0},
        // CC does no cue: IR0 = 1.0 changes nothing.
        {"CC", 0x1C | SF, cc + regs{{8, 0x1000}},
         {{25, 1152}, {26, 512}, {27, 256}, {9, 1152}, {10, 512}, {11, 256}, {22, 0x11102048u}}, 0},
        // DCPL skips the matrix: 0x80·0x800·16 → 1024 (64), 512 (32), 256 (16).
        {"DCPL no cue", 0x29 | SF, cc + regs{{8, 0}},
         {{25, 1024}, {26, 512}, {27, 256}, {22, 0x11102040u}}, 0},
        // DCPL half towards black: 512 (32), 256 (16), 128 (8).
        {"DCPL half cue", 0x29 | SF, cc + regs{{8, 0x800}},
         {{25, 512}, {26, 256}, {27, 128}, {9, 512}, {10, 256}, {11, 128}, {22, 0x11081020u}}, 0},
    });
}

TEST(GteCommands, GeneralInterpolation) {
    regs fifo = {{6, 0x44000000u}, {21, 1}, {22, 2}};
    run_cases({
        // GPF: IR × IR0 = 0x1000·0x800 >> 12 = 0x800; -0x800; 0x7FFF·0x800 >> 12 = 0x3FFF.
        // Colours 0x80, 0 (bit 20), 0x3FF → 255 (bit 19).
        {"GPF sf", 0x3D | SF, fifo + regs{{8, 0x800}, {9, 0x1000}, {10, neg(-0x1000)}, {11, 0x7FFF}},
         {{25, 0x800}, {26, neg(-0x800)}, {27, 0x3FFF}, {9, 0x800}, {10, neg(-0x800)}, {11, 0x3FFF},
          {20, 1}, {21, 2}, {22, 0x44FF0080u}},
         0x00180000u},
        {"GPF sf lm", 0x3D | SF | LM, fifo + regs{{8, 0x800}, {9, 0x1000}, {10, neg(-0x1000)}, {11, 0x7FFF}},
         {{25, 0x800}, {26, neg(-0x800)}, {10, 0}}, 0x80980000u},
        // Without sf: 3·2 = 6, -4·2 = -8, 0x7FFF·2 = 0xFFFE (IR3 bit 22, colour 255 bit 19;
        // -8 gives colour 0, bit 20).
        {"GPF", 0x3D, fifo + regs{{8, 2}, {9, 3}, {10, neg(-4)}, {11, 0x7FFF}},
         {{25, 6}, {26, neg(-8)}, {27, 0xFFFE}, {9, 6}, {10, neg(-8)}, {11, 0x7FFF}, {22, 0x44FF0000u}},
         0x00580000u},
        // GPL: MAC + IR × IR0 = (0x100 + 0x10, 0x200 + 0x20, -0x300 + 0x30); colour B negative (bit 19).
        {"GPL sf", 0x3E | SF,
         fifo + regs{{25, 0x100}, {26, 0x200}, {27, neg(-0x300)}, {8, 0x1000}, {9, 0x10}, {10, 0x20}, {11, 0x30}},
         {{25, 0x110}, {26, 0x220}, {27, neg(-0x2D0)}, {9, 0x110}, {10, 0x220}, {11, neg(-0x2D0)}, {22, 0x44002211u}},
         0x00080000u},
        // Without sf: (5 + 1·2, 6 + 2·2, 7 + 3·2).
        {"GPL", 0x3E, fifo + regs{{25, 5}, {26, 6}, {27, 7}, {8, 2}, {9, 1}, {10, 2}, {11, 3}},
         {{25, 7}, {26, 10}, {27, 13}, {22, 0x44000000u}}, 0},
        // 0x7FFFFFFF·4096 + 0x7FFF·0x1000 = 8796227231744 > 2^43 - 1 (bit 30); as 44 bits
        // -8795958812672, >> 12 = -2147450882 = 0x80007FFE: IR1 limited (bit 24), colour 0 (bit 21).
        {"GPL overflow", 0x3E | SF, fifo + regs{{25, 0x7FFFFFFFu}, {8, 0x1000}, {9, 0x7FFF}},
         {{25, 0x80007FFEu}, {9, neg(-0x8000)}, {22, 0x44000000u}}, 0xC1200000u},
    });
}

// ---------------------------------------------------------------------------
// Perspective transform. RT = identity, TR = 0, screen centre (160, 120), H = 1000, and
// DQA = 1, DQB = 0 so that MAC0 shows the divide result n (IR0 = n >> 12).
const regs proj = {
    {C(0), 0x1000}, {C(1), 0}, {C(2), 0x1000}, {C(3), 0}, {C(4), 0x1000},
    {C(24), 160u << 16}, {C(25), 120u << 16}, {C(26), 1000}, {C(27), 1}, {C(28), 0},
};
regs v0(int32_t x, int32_t y, int32_t z) {
    return {{0, ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF)}, {1, (uint32_t)z & 0xFFFF}};
}
uint32_t sxy(int32_t x, int32_t y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }

TEST(GteCommands, RtpsProjectsAndDivides) {
    run_cases({
        // V0 = (100, 50, 1000): SZ3 = 1000; n: z = 6, dn = hn = 0xFA00, index
        // ((0x7A00 + 0x40) >> 7) = 244, unr = 5, u = 262, t = ((0x80 - 0xFA00·262) >> 8) + 0x20000
        // = 65572, t = (65572·262 + 0x80) >> 8 = 67109, n = (0xFA00·67109 + 0x8000) >> 16 = 0x10000.
        // SX = (100·0x10000 + 160·65536) >> 16 = 260, SY = 170.
        {"centre", 0x01 | SF, proj + v0(100, 50, 1000),
         {{25, 100}, {26, 50}, {27, 1000}, {9, 100}, {10, 50}, {11, 1000}, {19, 1000}, {14, sxy(260, 170)},
          {24, 0x10000}, {8, 16}},
         0},
        // SZ3 = 501: 1000 < 1002 divides. z = 7, dn = 0xFA80, hn = 0x1F400, index 245, unr = 5,
        // u = 262, t = 65441 then 66975, n = (0x1F400·66975 + 0x8000) >> 16 = 130811 = 0x1FEFB.
        {"just divides", 0x01 | SF, proj + v0(0, 0, 501), {{19, 501}, {24, 0x1FEFB}, {8, 31}, {14, sxy(160, 120)}}, 0},
        // SZ3 = 500: H < 2·SZ3 fails, n = 0x1FFFF with bit 17.
        {"divide overflow", 0x01 | SF, proj + v0(0, 0, 500), {{19, 500}, {24, 0x1FFFF}, {8, 31}}, 0x80020000u},
        // Third sum exactly 0: SZ3 = 0, n = 0x1FFFF.
        {"zero depth", 0x01 | SF, proj + v0(0, 0, 0), {{19, 0}, {24, 0x1FFFF}, {14, sxy(160, 120)}}, 0x80020000u},
        // Behind the camera: zs = -1. IR3 = MAC3 = -1 (no bit 22 while lm is clear), SZ3 = 0 and
        // n = 0x1FFFF with bits 18 and 17.
        {"behind", 0x01 | SF, proj + v0(0, 0, -1), {{27, neg(-1)}, {11, neg(-1)}, {19, 0}, {24, 0x1FFFF}},
         0x80060000u},
        {"behind lm", 0x01 | SF | LM, proj + v0(0, 0, -1), {{27, neg(-1)}, {11, 0}, {19, 0}, {24, 0x1FFFF}},
         0x80460000u},
        // Far: TRZ = 0x10000 → zs = 65536. IR3 limited to 0x7FFF (bit 22), SZ3 limited to 0xFFFF
        // (bit 18); dividing by 0xFFFF: z = 0, index 256, unr = 0, u = 257, t = 65281 then 65536,
        // n = (1000·65536 + 0x8000) >> 16 = 1000.
        {"far", 0x01 | SF, proj + v0(0, 0, 0) + regs{{C(7), 0x10000}},
         {{27, 0x10000}, {11, 0x7FFF}, {19, 0xFFFF}, {24, 1000}}, 0x80440000u},
        // Without sf IR3 takes the unshifted MAC3 = 100·4096 and is limited, but the flag
        // judges zs = 100: no bit 22.
        {"IR3 without sf", 0x01, proj + v0(0, 0, 100) + regs{{C(26), 100}},
         {{27, 409600}, {11, 0x7FFF}, {19, 100}, {24, 0x10000}}, 0},
        // ... and with zs = 0x8000 the flag is set.
        {"IR3 flag by depth", 0x01, proj + v0(0, 0, 0) + regs{{C(26), 100}, {C(7), 0x8000}},
         {{27, 0x8000000u}, {11, 0x7FFF}, {19, 0x8000}, {24, 200}}, 0x00400000u},
        // Off screen: SX = 2000 + 160 → 1023 (bit 14), SY = -2000 + 120 → -1024 (bit 13).
        {"screen limits", 0x01 | SF, proj + v0(2000, -2000, 1000),
         {{9, 2000}, {10, neg(-2000)}, {14, sxy(1023, -1024)}}, 0x80006000u},
        // The edges themselves: SX = 863 + 160 = 1023 and SY = -1144 + 120 = -1024 are on
        // screen (no flag); one more each way is limited to them with bits 14 and 13.
        {"screen edges", 0x01 | SF, proj + v0(863, -1144, 1000), {{14, sxy(1023, -1024)}}, 0},
        {"just past the screen edges", 0x01 | SF, proj + v0(864, -1145, 1000),
         {{14, sxy(1023, -1024)}}, 0x80006000u},
        {"just past the right edge", 0x01 | SF, proj + v0(864, 0, 1000), {{14, sxy(1023, 120)}},
         0x80004000u},
        // IR1 = 0x7FFF with n = 0x1FFFF (SZ3 = 1): x = 0x7FFF·0x1FFFF + 160·65536 = 4305289217,
        // beyond 32 bits (bit 16). The whole sum is shifted (65693), so the point stays on the
        // right and is limited to 1023 (bit 14).
        {"far right stays right", 0x01 | SF, proj + v0(0x7FFF, 0, 0) + regs{{C(7), 1}},
         {{9, 0x7FFF}, {19, 1}, {14, sxy(1023, 120)}}, 0x80034000u},
    });
}

TEST(GteCommands, RtpsDepthCueFactor) {
    regs at1000 = proj + v0(0, 0, 1000); // n = 0x10000
    regs at0 = proj + v0(0, 0, 0);       // n = 0x1FFFF
    run_cases({
        // 0x10000·-128 + 0x1000000 = 0x800000 → IR0 = 0x800.
        {"half", 0x01 | SF, at1000 + regs{{C(27), 0xFFFFFF80u}, {C(28), 0x01000000u}}, {{24, 0x800000}, {8, 0x800}}, 0},
        // MAC0 = 0x1000FFF is the last one not limited: IR0 = 4096.
        {"top", 0x01 | SF, at1000 + regs{{C(27), 0}, {C(28), 0x1000FFF}}, {{24, 0x1000FFF}, {8, 4096}}, 0},
        // 0x1001000 is limited to 4096 with bit 12 (not part of the summary).
        {"past top", 0x01 | SF, at1000 + regs{{C(27), 0}, {C(28), 0x1001000}}, {{24, 0x1001000}, {8, 4096}},
         0x00001000u},
        {"negative", 0x01 | SF, at1000 + regs{{C(27), 0}, {C(28), 0xFFFFFFFFu}}, {{24, 0xFFFFFFFFu}, {8, 0}},
         0x00001000u},
        // 0x1FFFF·0x7FFF + 0x7FFFFFFF = 6442287104 > 2^31 - 1 (bit 16); low 32 bits 0x7FFD8000 → IR0
        // 4096 (bit 12); bit 17 from the divide.
        {"overflow", 0x01 | SF, at0 + regs{{C(27), 0x7FFF}, {C(28), 0x7FFFFFFFu}}, {{24, 0x7FFD8000u}, {8, 4096}},
         0x80031000u},
    });
}

TEST(GteCommands, RtpsReciprocalTableEnds) {
    // H = 0xFFFF, depth from TRZ, V0 = 0; MAC0 = n.
    auto at = [](uint32_t depth) { return proj + v0(0, 0, 0) + regs{{C(26), 0xFFFF}, {C(7), depth}}; };
    run_cases({
        // d = 0x8000: z = 0, index (0 + 0x40) >> 7 = 0, unr[0] = 0xFF, u = 0x200,
        // t = ((0x80 - 0x8000·0x200) >> 8) + 0x20000 = 0x10000, t = 0x20000; n = 2·0xFFFF.
        // (zs = 0x8000 is above 0x7FFF: bit 22, outside the summary.)
        {"index 0", 0x01 | SF, at(0x8000), {{19, 0x8000}, {24, 0x1FFFE}}, 0x00400000u},
        // d = 0xFFBF: index (0x7FBF + 0x40) >> 7 = 255, unr = 0, u = 257, t = 65345 then 65600,
        // n = (0xFFFF·65600 + 0x8000) >> 16 = 65599.
        {"index 255", 0x01 | SF, at(0xFFBF), {{19, 0xFFBF}, {24, 65599}}, 0x00400000u},
        // d = 0xFFC0: index 0x8000 >> 7 = 256, u = 257, t = 65344 then 65599, n = 65598.
        {"index 256", 0x01 | SF, at(0xFFC0), {{19, 0xFFC0}, {24, 65598}}, 0x00400000u},
        // d = 0xFFFF: index 256, t = 65281 then 65536, n = 0xFFFF (one below the exact 0x10000).
        {"largest divisor", 0x01 | SF, at(0xFFFF), {{19, 0xFFFF}, {24, 0xFFFF}}, 0x00400000u},
        // d = 1 with H = 1: z = 15, dn = hn = 0x8000, index 0, n = 0x10000.
        {"smallest divisor", 0x01 | SF, at(1) + regs{{C(26), 1}}, {{19, 1}, {24, 0x10000}}, 0},
        // H = 0x8000 is unsigned (it reads back sign-extended): 0x8000 < 2·0x8000 divides,
        // n = 0x10000.
        {"H unsigned", 0x01 | SF, at(0x8000) + regs{{C(26), 0x8000}}, {{24, 0x10000}}, 0x00400000u},
    });
}

TEST(GteCommands, RtptProjectsThreeVectorsAndAccumulatesFlag) {
    // V0 = (0, -2000, 500): n = 0x1FFFF (bit 17), SY = (-2000·0x1FFFF + 120·65536) >> 16 = -3880
    //   → -1024 (bit 13).
    // V1 = (100, 50, 1000): n = 0x10000, SXY = (260, 170).
    // V2 = (-100, 0, 2000): n: z = 5, dn = 0xFA00, hn = 0x7D00, index 244, t = 67109,
    //   n = (0x7D00·67109 + 0x8000) >> 16 = 0x8000; SX = (-100·0x8000 >> 16) + 160 = 110.
    regs in = proj + regs{{0, sxy(0, -2000)}, {1, 500}, {2, sxy(100, 50)}, {3, 1000}, {4, sxy(-100, 0)}, {5, 2000},
                          {19, 0x1234}};
    run_cases({
        {"RTPT", 0x30 | SF, in,
         {{12, sxy(160, -1024)}, {13, sxy(260, 170)}, {14, sxy(110, 120)},
          {16, 0x1234}, {17, 500}, {18, 1000}, {19, 2000},
          {25, neg(-100)}, {26, 0}, {27, 2000}, {9, neg(-100)}, {10, 0}, {11, 2000},
          {24, 0x8000}, {8, 8}},
         0x80022000u},
    });
}

TEST(GteCommands, WidescreenScalesScreenXAroundTheCentre) {
    struct {
        double scale;
        int32_t x;  // V0.x at depth 1000 with H = 1000: unscaled SX = 160 + x
        int32_t sx; // 160 + x·scale, truncated toward zero
    } cases[] = {
        {0.75, 100, 235},  // 160 + 75
        {0.75, 101, 235},  // 160 + 75.75 = 235.75
        {0.75, -101, 84},  // 160 - 75.75 = 84.25
        {0.75, -261, -35}, // 160 - 195.75 = -35.75 → -35 toward zero
        {0.75, 1300, 1023}, // 160 + 975 = 1135 → limited (bit 14)
        {1.25, 100, 285},  // 160 + 125
        {1.0, -261, -101}, // no scale
    };
    for (const auto& c : cases) {
        sandbox_reset();
        gte_reset();
        gte_set_widescreen(c.scale);
        load(proj + v0(c.x, 0, 1000));
        gte_cmd(0x01 | SF);
        EXPECT_EQ(gte_mfc2(14), sxy(c.sx, 120)) << "scale " << c.scale << " x " << c.x;
        EXPECT_EQ(gte_cfc2(31), c.sx == 1023 ? 0x80004000u : 0u) << "scale " << c.scale << " x " << c.x;
    }
}

// Each command word with a kernel of its own leaves what the dispatch of gte_cmd leaves: all
// 64 registers, FLAG and the precise-vertex slots, from register files of random words (which
// saturate and overflow often) and of small ones (which mostly do not), with and without the
// widescreen scale.
uint32_t next_random(uint64_t& s) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(s >> 32);
}

void random_file(uint64_t seed, bool small) {
    gte_reset();
    uint64_t s = seed;
    for (uint32_t r = 0; r < 63; r++) {
        uint32_t w = next_random(s);
        gte_regs.r[r] = small ? (w & 0x0FFF0FFFu) : w;
    }
    gte_regs.r[C(26)] = 200 + (next_random(s) & 0x3FFu); // H: the division's two sides
}

struct kernel_result {
    gte_registers regs;
    gte_vertex slots[3];
};

kernel_result after(void (*run)(uint32_t), uint32_t op, uint64_t seed, bool small, double scale) {
    random_file(seed, small);
    gte_set_widescreen(scale);
    run(op);
    kernel_result k{gte_regs, {}};
    for (uint32_t i = 0; i < 3; i++) k.slots[i] = gte_vertex_read(12 + i);
    return k;
}

template <uint32_t Command> void run_kernel(uint32_t) { gte_command<Command>(); }

// The perspective transform takes a plain form when no translation can carry a sum out of
// the accumulator, the scale is 1 and no tags are kept, else the form that tests every
// limit. With tags on (which change no register) the tested form runs: both from one
// register file leave the same 64 registers. The translations lie at the plain form's
// bounds, where the largest products (every halfword -0x8000) or the smallest (the rotation
// -0x8000, the vector 0x7FFF) just reach or just pass an accumulator limit, and around them.
TEST(GteCommands, TransformsPlainFormMatchesItsTestedForm) {
    struct bound_case {
        const char* name;
        int32_t tr;
        uint32_t vxy;
        uint32_t vz;
    };
    const bound_case bounds[] = {
        {"largest sums at the top", 2146697215, 0x80008000u, 0xFFFF8000u},
        {"largest sums one past the top", 2146697216, 0x80008000u, 0xFFFF8000u},
        {"largest sums well past the top", INT32_MAX, 0x80008000u, 0xFFFF8000u},
        {"smallest sums at the bottom", -2146697240, 0x7FFF7FFFu, 0x7FFF},
        {"smallest sums one past the bottom", -2146697241, 0x7FFF7FFFu, 0x7FFF},
        {"smallest sums well past the bottom", INT32_MIN, 0x7FFF7FFFu, 0x7FFF},
        {"small sums inside the top", 2146697216, 0x00010001u, 1},
        {"small sums inside the bottom", -2146697241, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"usual", 300, 0x00640032u, 2000},
    };
    struct word_case {
        uint32_t op;
        void (*run)(uint32_t);
    };
    const word_case words[] = {
        {GTE_RTPS, run_kernel<GTE_RTPS>}, {GTE_RTPT, run_kernel<GTE_RTPT>},  {0x01 | SF | LM, gte_cmd},
        {0x30, gte_cmd},                  {0x30 | LM, gte_cmd},              {0x01, gte_cmd},
    };
    sandbox_reset();
    auto after_run = [](const word_case& w, uint64_t seed, const bound_case* b, int row, int tags, double scale) {
        random_file(seed, seed % 2 == 0);
        for (int k = 0; b && k < 3; k++) {
            gte_regs.r[C(5 + (uint32_t)k)] = (uint32_t)(k == row || row == 3 ? b->tr : 100);
            gte_regs.r[2 * k] = b->vxy; // V0, V1, V2
            gte_regs.r[2 * k + 1] = b->vz;
        }
        if (b) {
            for (uint32_t i = 0; i < 5; i++) gte_regs.r[C(i)] = 0x80008000u; // every rotation element -0x8000
        }
        gte_set_widescreen(scale);
        gte_depth_enable(tags);
        w.run(w.op);
        gte_registers r = gte_regs;
        gte_depth_enable(0);
        return r;
    };
    for (const word_case& w : words) {
        for (const bound_case& b : bounds) {
            for (int row = 0; row < 4; row++) {
                SCOPED_TRACE(testing::Message() << std::hex << "word " << w.op << " " << b.name << " row " << row);
                gte_registers plain = after_run(w, 7 + (uint64_t)row, &b, row, 0, 1.0);
                gte_registers tested = after_run(w, 7 + (uint64_t)row, &b, row, 1, 1.0);
                ASSERT_EQ(std::memcmp(&plain, &tested, sizeof plain), 0);
            }
        }
        for (uint64_t seed = 1; seed <= 40; seed++) {
            SCOPED_TRACE(testing::Message() << std::hex << "word " << w.op << std::dec << " seed " << seed);
            const double scale = seed % 4 == 0 ? 0.75 : 1.0;
            gte_registers plain = after_run(w, seed, nullptr, 0, 0, scale);
            gte_registers tested = after_run(w, seed, nullptr, 0, 1, scale);
            ASSERT_EQ(std::memcmp(&plain, &tested, sizeof plain), 0);
        }
    }
    gte_reset();
}

TEST(GteCommands, EachKernelMatchesTheDispatchOfItsWord) {
    struct kernel {
        uint32_t op;
        void (*run)(uint32_t);
    };
    const kernel kernels[] = {
#define KERNEL_ENTRY(w) {w, run_kernel<w>},
        SK_GTE_KERNEL_WORDS(KERNEL_ENTRY)
#undef KERNEL_ENTRY
    };
    sandbox_reset();
    for (const kernel& k : kernels) {
        for (uint64_t seed = 1; seed <= 40; seed++) {
            for (bool small : {false, true}) {
                const double scale = seed % 4 == 0 ? 0.75 : 1.0;
                kernel_result a = after(k.run, k.op, seed, small, scale);
                kernel_result b = after(gte_cmd, k.op, seed, small, scale);
                ASSERT_EQ(std::memcmp(&a.regs, &b.regs, sizeof a.regs), 0) << std::hex << "word " << k.op << " seed " << seed;
                ASSERT_EQ(std::memcmp(a.slots, b.slots, sizeof a.slots), 0) << std::hex << "word " << k.op << " seed " << seed;
            }
        }
    }
    gte_reset();
}

} // namespace

namespace {

// RTPT leaves what three RTPS of its vectors in turn leave (each vector put in V0 for its
// RTPS, V0 put back after): all 64 registers with FLAG the three FLAGs together, the three
// precise-vertex slots (the FIFO held vertices before), and in mode 2 the depth points of
// the three screen words; with and without tags, the widescreen scale, sf and lm.
struct projected_end {
    gte_registers regs;
    gte_vertex slots[3];
    float depth[3];
};

void start_from(uint64_t seed, bool small, double scale, int tags) {
    random_file(seed, small);
    gte_set_widescreen(scale);
    gte_depth_enable(tags);
    gte_world_depth_only = 0;
    for (uint32_t i = 0; i < 3; i++)
        gte_vertex_restore(12 + i, gte_vertex{(float)i + 0.5f, (float)i - 7.25f, 100.0f + (float)i, 1, (int32_t)i & 1});
}

projected_end ended(void) {
    projected_end e{gte_regs, {}, {}};
    for (uint32_t i = 0; i < 3; i++) {
        e.slots[i] = gte_vertex_read(12 + i);
        e.depth[i] = gte_depth_lookup(gte_regs.r[12 + i]);
    }
    return e;
}

TEST(GteCommands, RtptEndsAsThreeRtpsOfItsVectorsInTurn) {
    sandbox_reset();
    for (uint32_t bits : {SF, 0u, SF | LM, LM}) {
        for (uint64_t seed = 1; seed <= 60; seed++) {
            for (bool small : {false, true}) {
                const double scale = seed % 3 == 0 ? 0.75 : 1.0;
                const int tags = (int)(seed % 3);
                SCOPED_TRACE(testing::Message() << "bits " << std::hex << bits << std::dec << " seed " << seed << " small " << small);
                start_from(seed, small, scale, tags);
                if (bits == SF && !small) GTE(GTE_RTPT); // the kernel translated code calls
                else gte_cmd(0x30 | bits);
                const projected_end one = ended();

                start_from(seed, small, scale, tags);
                const uint32_t v[6] = {gte_regs.r[0], gte_regs.r[1], gte_regs.r[2], gte_regs.r[3], gte_regs.r[4], gte_regs.r[5]};
                uint32_t flag = 0;
                for (int k = 0; k < 3; k++) {
                    gte_regs.r[0] = v[2 * k];
                    gte_regs.r[1] = v[2 * k + 1];
                    gte_cmd(0x01 | bits);
                    flag |= gte_cfc2(31);
                }
                gte_regs.r[0] = v[0];
                gte_regs.r[1] = v[1];
                gte_regs.r[C(31)] = flag;
                const projected_end three = ended();

                ASSERT_EQ(std::memcmp(&one.regs, &three.regs, sizeof one.regs), 0);
                ASSERT_EQ(std::memcmp(one.slots, three.slots, sizeof one.slots), 0);
                for (int i = 0; i < 3; i++) ASSERT_EQ(one.depth[i], three.depth[i]) << "depth point " << i;
            }
        }
    }
    gte_reset();
}

} // namespace
