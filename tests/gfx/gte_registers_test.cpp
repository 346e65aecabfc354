// Register access of the geometry coprocessor: what each data and control register keeps of
// a write and gives back on a read, FLAG writes, reset and the register file as plain data.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "tests/support/sandbox.h"

namespace {

void fresh() {
    sandbox_reset();
    gte_reset();
}

struct write_read {
    uint32_t reg;
    uint32_t written;
    uint32_t read;
    const char* why;
};

const write_read data_cases[] = {
    {0, 0x8000FFFFu, 0x8000FFFFu, "VXY0 raw"},
    {1, 0x0001FFFFu, 0xFFFFFFFFu, "VZ0 keeps the low 16 bits, sign-extended"},
    {3, 0xFFFF7FFFu, 0x00007FFFu, "VZ1 positive low half"},
    {5, 0x00008000u, 0xFFFF8000u, "VZ2 negative low half"},
    {6, 0x12345678u, 0x12345678u, "RGBC raw"},
    {7, 0xFFFF8001u, 0x00008001u, "OTZ zero-extended"},
    {8, 0x00018000u, 0xFFFF8000u, "IR0 sign-extended"},
    {9, 0x0000FFFFu, 0xFFFFFFFFu, "IR1 sign-extended"},
    {11, 0x12347FFFu, 0x00007FFFu, "IR3 sign-extended"},
    {13, 0xFC0003FFu, 0xFC0003FFu, "SXY1 raw"},
    {16, 0xFFFFFFFFu, 0x0000FFFFu, "SZ0 zero-extended"},
    {19, 0x12348000u, 0x00008000u, "SZ3 zero-extended"},
    {21, 0xDEADBEEFu, 0xDEADBEEFu, "RGB1 raw"},
    {23, 0xCAFEF00Du, 0xCAFEF00Du, "RES1 raw"},
    {24, 0x80000001u, 0x80000001u, "MAC0 raw"},
    {26, 0xFFFFFFFEu, 0xFFFFFFFEu, "MAC2 raw"},
    {30, 0x00F0F0F0u, 0x00F0F0F0u, "LZCS raw"},
    // ORGB is computed from IR1..3 (all 0 after reset): a write does not stick.
    {29, 0x00007FFFu, 0x00000000u, "ORGB ignores writes"},
    // LZCR is computed from LZCS (0 after reset gives 32).
    {31, 0x00000005u, 32u, "LZCR ignores writes"},
};

TEST(GteRegisters, EachDataRegisterKeepsWhatTheConsoleKeeps) {
    for (const auto& c : data_cases) {
        fresh();
        gte_mtc2(c.reg, c.written);
        EXPECT_EQ(gte_mfc2(c.reg), c.read) << c.why;
    }
}

TEST(GteRegisters, RegisterNumbersWrapAtThirtyTwo) {
    fresh();
    gte_mtc2(32 + 6, 0x11223344u); // data register 6
    EXPECT_EQ(gte_mfc2(6), 0x11223344u);
    EXPECT_EQ(gte_mfc2(64 + 6), 0x11223344u);
    gte_ctc2(32 + 24, 0x00A00000u); // control register 24
    EXPECT_EQ(gte_cfc2(24), 0x00A00000u);
    EXPECT_EQ(gte_mfc2(24), 0u) << "the control write must not reach data register 24";
}

TEST(GteRegisters, SxypReadsSxy2AndPushesTheScreenFifo) {
    fresh();
    gte_mtc2(14, 0x00050006u);
    EXPECT_EQ(gte_mfc2(15), 0x00050006u) << "reading SXYP gives SXY2";

    // Three pushes: each moves SXY1 to SXY0 and SXY2 to SXY1.
    gte_mtc2(15, 0x11111111u);
    gte_mtc2(15, 0x22222222u);
    gte_mtc2(15, 0x33333333u);
    EXPECT_EQ(gte_mfc2(12), 0x11111111u);
    EXPECT_EQ(gte_mfc2(13), 0x22222222u);
    EXPECT_EQ(gte_mfc2(14), 0x33333333u);
    EXPECT_EQ(gte_mfc2(15), 0x33333333u);
}

TEST(GteRegisters, SxypPushesMoveThePreciseSlotsAndEmptySlotTwo) {
    fresh();
    gte_vertex a{1.5f, 2.5f, 10.0f, 1, 0}, b{3.5f, 4.5f, 20.0f, 1, 1}, c{5.5f, 6.5f, 30.0f, 1, 0};
    gte_vertex_restore(12, a);
    gte_vertex_restore(13, b);
    gte_vertex_restore(14, c);

    gte_mtc2(15, 0x00010001u); // slots become b, c, zero
    EXPECT_EQ(gte_vertex_read(12).z, 20.0f);
    EXPECT_EQ(gte_vertex_read(13).z, 30.0f);
    EXPECT_EQ(gte_vertex_read(14).z, 0.0f);
    EXPECT_EQ(gte_vertex_read(13).x, 5.5f);

    gte_mtc2(15, 0x00020002u);
    gte_mtc2(15, 0x00030003u);
    for (uint32_t r = 12; r <= 15; r++) {
        gte_vertex v = gte_vertex_read(r);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.valid, 0);
        EXPECT_EQ(v.terrain, 0);
    }
}

TEST(GteRegisters, WritingOneSxyRegisterEmptiesOnlyItsSlot) {
    fresh();
    for (uint32_t r = 12; r <= 14; r++) {
        for (uint32_t s = 12; s <= 14; s++) gte_vertex_restore(s, gte_vertex{1, 1, 100.0f + (float)s, 1, 0});
        gte_mtc2(r, 0x00400040u);
        EXPECT_EQ(gte_mfc2(r), 0x00400040u);
        for (uint32_t s = 12; s <= 14; s++)
            EXPECT_EQ(gte_vertex_read(s).z, s == r ? 0.0f : 100.0f + (float)s) << "write " << r << " slot " << s;
    }
}

TEST(GteRegisters, IrgbWriteSpreadsTheColourIntoIr) {
    fresh();
    // R = 31, G = 17, B = 3, plus bit 15 which IRGB does not keep.
    uint32_t v = 0x8000u | 3u << 10 | 17u << 5 | 31u;
    gte_mtc2(28, v);
    EXPECT_EQ(gte_mfc2(9), 31u << 7);  // 3968
    EXPECT_EQ(gte_mfc2(10), 17u << 7); // 2176
    EXPECT_EQ(gte_mfc2(11), 3u << 7);  // 384
    // Reading IRGB or ORGB packs IR back: 3968/128 = 31, 2176/128 = 17, 384/128 = 3.
    uint32_t packed = 31u | 17u << 5 | 3u << 10;
    EXPECT_EQ(gte_mfc2(28), packed);
    EXPECT_EQ(gte_mfc2(29), packed);
}

TEST(GteRegisters, OrgbDividesIrBy128TowardZeroAndLimits) {
    struct {
        int32_t ir;
        uint32_t field;
    } cases[] = {
        {0, 0},       {127, 0},     {128, 1},  {3999, 31}, // 3999/128 = 31.2
        {4095, 31},   {4096, 31},   {0x7FFF, 31},          // 255 limited to 31
        {-1, 0},      {-200, 0},    {-0x8000, 0},          // negative limited to 0
        {1000, 7},                                         // 7.8 toward zero
    };
    for (const auto& c : cases) {
        fresh();
        for (uint32_t r = 9; r <= 11; r++) {
            gte_mtc2(9, 0);
            gte_mtc2(10, 0);
            gte_mtc2(11, 0);
            gte_mtc2(r, (uint32_t)c.ir);
            EXPECT_EQ(gte_mfc2(29), c.field << (5 * (r - 9))) << "IR" << r - 8 << " = " << c.ir;
        }
    }
}

TEST(GteRegisters, LzcrCountsLeadingBitsEqualToTheSign) {
    struct {
        uint32_t lzcs, lzcr;
    } cases[] = {
        {0x00000000u, 32}, {0xFFFFFFFFu, 32}, {0x00000001u, 31}, {0x80000000u, 1},
        {0x7FFFFFFFu, 1},  {0x00010000u, 15}, {0xFFFF0000u, 16}, {0xC0000000u, 2},
        {0xFFFFFFFEu, 31}, {0x40000000u, 1},
    };
    for (const auto& c : cases) {
        fresh();
        gte_mtc2(30, c.lzcs);
        EXPECT_EQ(gte_mfc2(31), c.lzcr) << std::hex << c.lzcs;
    }
}

TEST(GteRegisters, ControlReadsSignExtendTheSixteenBitRegisters) {
    for (uint32_t r = 0; r < 31; r++) {
        fresh();
        gte_ctc2(r, 0x12348765u);
        bool short_reg = r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30;
        EXPECT_EQ(gte_cfc2(r), short_reg ? 0xFFFF8765u : 0x12348765u) << "control register " << r;
    }
}

TEST(GteRegisters, FlagWritesKeepTheFlagBitsAndDeriveTheSummary) {
    struct {
        uint32_t written, read;
    } cases[] = {
        {0x00001000u, 0x00001000u}, // IR0 bit: not part of the summary
        {0x00002000u, 0x80002000u}, // SY bit: part of the summary
        {0x00000FFFu, 0x00000000u}, // the low 12 bits do not exist
        {0x80000000u, 0x00000000u}, // the summary alone is not kept
        {0x00080000u, 0x00080000u}, // colour B: not part of the summary
        {0x00400000u, 0x00400000u}, // IR3: not part of the summary
        {0x00800000u, 0x80800000u}, // IR2: part of the summary
        {0xFFFFFFFFu, 0xFFFFF000u},
    };
    for (const auto& c : cases) {
        fresh();
        gte_ctc2(31, c.written);
        EXPECT_EQ(gte_cfc2(31), c.read) << std::hex << c.written;
    }
}

TEST(GteRegisters, ResetZeroesEveryRegisterAndTheScale) {
    fresh();
    for (uint32_t r = 0; r < 32; r++) {
        gte_mtc2(r, 0x5A5A5A5Au + r);
        gte_ctc2(r, 0xA5A5A5A5u - r);
    }
    gte_mtc2(30, 0x00000001u);
    gte_set_widescreen(0.75);
    gte_reset();
    for (uint32_t r = 0; r < 64; r++) EXPECT_EQ(gte_regs.r[r], 0u) << "register " << r;
    EXPECT_EQ(gte_mfc2(31), 32u); // LZCS 0
    EXPECT_EQ(gte_get_widescreen(), 1.0);
}

TEST(GteRegisters, WidescreenScaleIsKeptAndRefusesNonNumbers) {
    fresh();
    EXPECT_EQ(gte_get_widescreen(), 1.0);
    gte_set_widescreen(0.75);
    EXPECT_EQ(gte_get_widescreen(), 0.75);
    gte_set_widescreen(__builtin_nan(""));
    EXPECT_EQ(gte_get_widescreen(), 0.75);
    gte_set_widescreen(__builtin_inf());
    EXPECT_EQ(gte_get_widescreen(), 0.75);
}

// The register file is all the state a command depends on: a copy taken before a command and
// put back reproduces the command exactly (what online rollback relies on).
TEST(GteRegisters, ARestoredCopyOfTheRegisterFileRepeatsACommandExactly) {
    fresh();
    gte_ctc2(0, 0x00001000u);
    gte_ctc2(2, 0x00001000u);
    gte_ctc2(4, 0x00001000u);
    gte_ctc2(7, 500);
    gte_ctc2(24, 160u << 16);
    gte_ctc2(25, 120u << 16);
    gte_ctc2(26, 300);
    gte_ctc2(27, 0xFFFFFF80u);
    gte_ctc2(28, 0x01000000u);
    gte_mtc2(0, 0xFFC00040u);
    gte_mtc2(1, 0xFFFFFF00u);
    gte_mtc2(2, 0x7FFF8000u);
    gte_mtc2(4, 0x00100010u);
    gte_mtc2(5, 0x7FFF);
    gte_registers saved = gte_regs;
    gte_cmd(0x30);                       // RTPT
    gte_cmd(GTE_CMD_SF | 0x2D);          // AVSZ3
    gte_registers after = gte_regs;

    gte_cmd(GTE_CMD_SF | 0x12);          // something else in between
    gte_regs = saved;
    gte_cmd(0x30);
    gte_cmd(GTE_CMD_SF | 0x2D);
    EXPECT_EQ(std::memcmp(&after, &gte_regs, sizeof after), 0);
    EXPECT_NE(std::memcmp(&after, &saved, sizeof after), 0);
}

TEST(GteRegisters, AnUnknownCommandOnlyClearsFlag) {
    for (uint32_t op : {0x00u, 0x02u, 0x3Cu, 0x2Fu, 0x1Fu}) {
        fresh();
        gte_ctc2(31, 0xFFFFFFFFu);
        gte_mtc2(9, 123);
        gte_mtc2(25, 0x55555555u);
        gte_registers before = gte_regs;
        gte_cmd(op | GTE_CMD_SF);
        EXPECT_EQ(gte_cfc2(31), 0u) << std::hex << op;
        before.r[63] = 0;
        EXPECT_EQ(std::memcmp(&before, &gte_regs, sizeof before), 0) << std::hex << op;
    }
}

// The inline register moves translated code uses with a constant register give what the
// out-of-line moves give, for every register and values on each side of the halfword
// limits, from a register file where every word differs.
const uint32_t move_values[] = {0u, 0x00007FFFu, 0x00008000u, 0x0000FFFFu, 0x00010000u, 0xFFFF8000u, 0x12345678u, 0xFFFFFFFFu};

void scrambled() {
    fresh();
    for (uint32_t r = 0; r < 64; r++) gte_regs.r[r] = 0x9E3779B9u * (r + 1);
}

TEST(GteRegisters, InlineMovesMatchTheOutOfLineMoves) {
    for (uint32_t r = 0; r < 32; r++) {
        for (uint32_t v : move_values) {
            scrambled();
            if (sk_gte_set_inline(r, v)) {
                gte_registers inline_result = gte_regs;
                scrambled();
                gte_mtc2(r, v);
                EXPECT_EQ(std::memcmp(&inline_result, &gte_regs, sizeof gte_regs), 0) << "data write " << r << " " << std::hex << v;
            }
            scrambled();
            if (sk_gte_set_control_inline(r, v)) {
                gte_registers inline_result = gte_regs;
                scrambled();
                gte_ctc2(r, v);
                EXPECT_EQ(std::memcmp(&inline_result, &gte_regs, sizeof gte_regs), 0) << "control write " << r << " " << std::hex << v;
            }
            scrambled();
            gte_regs.r[r] = v;
            gte_regs.r[32 + r] = v;
            uint32_t got = 0;
            if (sk_gte_get_inline(r, &got)) {
                EXPECT_EQ(got, gte_mfc2(r)) << "data read " << r << " " << std::hex << v;
            }
            if (sk_gte_get_control_inline(r, &got)) {
                EXPECT_EQ(got, gte_cfc2(r)) << "control read " << r << " " << std::hex << v;
            }
        }
    }
}

// What the hot loops move stays inline: the vectors, IR, MAC, the depth FIFO and OTZ, the
// colour, and every control register but FLAG; only the registers with side effects or
// computed reads leave.
TEST(GteRegisters, OnlyTheRegistersWithSideEffectsLeaveTheInlinePath) {
    uint32_t unused = 0;
    for (uint32_t r = 0; r < 32; r++) {
        const bool fifo = r >= 12 && r <= 15, computed = r == 28 || r == 29 || r == 31;
        EXPECT_EQ(sk_gte_get_inline(r, &unused), !(computed)) << "data read " << r;
        EXPECT_EQ(sk_gte_set_inline(r, 0), !(fifo || r == 28)) << "data write " << r;
        EXPECT_TRUE(sk_gte_get_control_inline(r, &unused)) << "control read " << r;
        EXPECT_EQ(sk_gte_set_control_inline(r, 0), r != 31) << "control write " << r;
    }
}

// Coprocessor loads and stores with a constant register, through guest RAM: the same
// registers and the same word in memory as the out-of-line lwc2 and swc2, without tags and
// with them; with tags, also the vertex slots and the stored word's tag (the loaded word
// carries a vertex and SXY2's slot holds another before the load).
constexpr uint32_t MOVE_WORD = 0x80010000u;
struct moved {
    gte_registers regs;
    uint32_t word;
    gte_vertex slots[4], stored;
    int stored_tagged;
};
template <uint32_t Reg> moved load_store(uint32_t v, bool tagged, bool inline_path, bool load = true) {
    scrambled();
    gte_depth_enable(tagged ? 1 : 0);
    SW(MOVE_WORD, v);
    if (tagged) {
        gte_vertex_assign(MOVE_WORD, v, gte_vertex{12.5f, -3.0f, 40.0f, 1, 0});
        gte_vertex_restore(GTE_SXY2, gte_vertex{1.0f, 2.0f, 30.0f, 1, 0});
    }
    if (inline_path) {
        if (load) GTE_LOAD(Reg, MOVE_WORD);
        GTE_STORE(Reg, MOVE_WORD + 4);
    } else {
        if (load) psx_lwc2(MOVE_WORD, Reg);
        psx_swc2(MOVE_WORD + 4, Reg);
    }
    moved m{gte_regs, LW(MOVE_WORD + 4), {}, {}, 0};
    for (uint32_t s = 0; s < 4; s++) m.slots[s] = gte_vertex_read(12 + s);
    m.stored_tagged = gte_vertex_memory_lookup(MOVE_WORD + 4, m.word, &m.stored);
    gte_depth_enable(0);
    return m;
}
template <uint32_t Reg> void compare_load_store(uint32_t v) {
    for (int way = 0; way < 4; way++) {
        const bool tagged = way & 1, load = way < 2; // a store alone finds every register different
        const moved a = load_store<Reg>(v, tagged, true, load), b = load_store<Reg>(v, tagged, false, load);
        const char* how = tagged ? (load ? " tagged" : " tagged, stored alone") : (load ? "" : " stored alone");
        EXPECT_EQ(std::memcmp(&a.regs, &b.regs, sizeof a.regs), 0) << "load " << Reg << " " << std::hex << v << how;
        EXPECT_EQ(a.word, b.word) << "store " << Reg << " " << std::hex << v << how;
        if (!tagged) continue;
        EXPECT_EQ(std::memcmp(a.slots, b.slots, sizeof a.slots), 0) << "slots " << Reg << " " << std::hex << v;
        EXPECT_EQ(a.stored_tagged, b.stored_tagged) << "tag " << Reg << " " << std::hex << v;
        EXPECT_EQ(std::memcmp(&a.stored, &b.stored, sizeof a.stored), 0) << "tag " << Reg << " " << std::hex << v;
    }
}
template <uint32_t... Regs> void compare_load_store_all(std::integer_sequence<uint32_t, Regs...>, uint32_t v) {
    (compare_load_store<Regs>(v), ...);
}

TEST(GteRegisters, InlineCoprocessorLoadsAndStoresMatchTheOutOfLineOnes) {
    for (uint32_t v : move_values) compare_load_store_all(std::make_integer_sequence<uint32_t, 32>{}, v);
}

// With tags a screen word stored carries its register's vertex, and one loaded brings the
// word's vertex into the register's slot.
TEST(GteRegisters, TaggedScreenLoadsAndStoresCarryTheirVertices) {
    const moved m = load_store<GTE_SXY1>(0x00100020u, true, true);
    EXPECT_EQ(m.slots[1].x, 12.5f);
    EXPECT_EQ(m.slots[1].z, 40.0f);
    EXPECT_EQ(m.stored_tagged, 1);
    EXPECT_EQ(m.stored.x, 12.5f);
    const moved p = load_store<GTE_SXYP>(0x00100020u, true, true);
    EXPECT_EQ(p.slots[1].z, 30.0f) << "the push moves SXY2's vertex down";
    EXPECT_EQ(p.stored.z, 40.0f) << "SXYP stores SXY2, which took the loaded word's vertex";
}

} // namespace
