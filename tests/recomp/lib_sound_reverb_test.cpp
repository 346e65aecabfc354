// Reverb and main volume on the real runtime after the driver's start-up: the attribute
// setter's mode change and its write order with the enable bit on and off, delay and
// feedback of modes 7 and 8, depths, the refusal of a work area that holds samples, the
// work-area clear in chunks of 1 KiB by DMA 4, the parameter register writer, and the
// library's type, depth, on, off and main-volume calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

using namespace snd;

// -1 as an unsigned word: the answer the tests expect from a refused mode, type or clear.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t RECORD = 0x80110000u; // a reverb attribute record of the test's
constexpr uint32_t BLOCK = 0x80110100u;  // a register block of the test's
// Two halfwords in the driver's data: the left depth here, the right one 2 bytes on.
constexpr uint32_t DEPTH_COPY = 0x800C8AECu;

// Keeps the recorded order, which the order tests compare entry by entry. Writes to the DMA
// channel lie outside these 0x400 bytes and drop out, so a test that must rule those out as well
// looks at bus_writes() itself.
std::vector<bus_access> spu_writes(void) {
    std::vector<bus_access> out;
    for (const auto& w : bus_writes())
        if (w.addr >= SPU && w.addr < SPU + 0x400) out.push_back(w);
    return out;
}

// The preset writes of a mode, in ascending register order.
std::vector<bus_access> preset_writes(uint32_t mode) {
    std::vector<bus_access> out;
    // Bit k of the mask selects the register at PARAMS + 2 * k. A mask of 0 stands for all 32, so
    // an empty mask gives 32 writes, not none.
    for (uint32_t k = 0; k < 32; k++)
        if (sound_preset_mask(mode) == 0 || (sound_preset_mask(mode) >> k) & 1)
            out.push_back({SPU + PARAMS + 2 * k, sound_preset_value(mode, k), 2});
    return out;
}

// Each test starts from a driver that has been started and has an empty allocation table, with
// both logs cleared. Tests then go through call() or set(), so the logs hold what the last call
// did and nothing before it.
class SoundReverb : public ::testing::Test {
protected:
    void SetUp() override {
        sound_recorded_reset();
        sandbox_call(START);
        // Arguments go in R[4] and R[5], the MIPS registers a0 and a1. They are loaded right
        // before the call because guest code may change them.
        R[4] = 32;
        R[5] = GAME_ALLOC_TABLE;
        sandbox_call(ALLOC_SETUP);
        bus_writes().clear();
        kernel_calls().clear();
    }
    // Clears both logs before it runs the function, so results of an earlier call must be read
    // before the next one. It loads two arguments and returns the guest's result.
    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0) {
        R[4] = a0;
        R[5] = a1;
        bus_writes().clear();
        kernel_calls().clear();
        return sandbox_call(fn);
    }
    // Fills the whole record whatever the mask says, so a test can show that an unselected field
    // is ignored. Mask bits as used here: 1 mode, 2 left depth, 4 right depth, 8 delay, 0x10
    // feedback. A mask of 0 applies all but the depths, which become 0.
    uint32_t set(uint32_t mask, uint32_t mode, uint32_t delay = 0, uint32_t feedback = 0, int16_t left = 0,
                 int16_t right = 0) {
        SW(RECORD + 0, mask);
        SW(RECORD + 4, mode);
        SH(RECORD + 8, (uint16_t)left);
        SH(RECORD + 10, (uint16_t)right);
        SW(RECORD + 12, delay);
        SW(RECORD + 16, feedback);
        return call(REVERB_ATTR, RECORD);
    }
};

// ---------------------------------------------------------------------------
// Mode

struct order_case {
    const char* what;
    bool enabled;
};

// Compares the complete list of writes, so an extra, missing or swapped write fails. Depths go to
// 0 first, then come the preset and the start of the work area.
TEST_F(SoundReverb, AModeChangeWritesItsRegistersInOrderAroundTheEnableBit) {
    const order_case cases[] = {{"reverb on", true}, {"reverb off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 0xC080 is 0xC000 with the reverb enable bit 0x80. The register array is indexed by
        // halfword, hence the byte offset divided by 2.
        spu.reg[CONTROL / 2] = c.enabled ? 0xC080 : 0xC000;
        // Not 0, so that the 0 read at the end shows the driver cleared its copy along with the
        // registers.
        SH(DEPTH_COPY, 0x1111);
        EXPECT_EQ(set(1, 4), 0u);
        std::vector<bus_access> want;
        // With the bit on, the driver drops it before it touches the reverb and restores it as the
        // last write. With the bit off, neither control write is expected.
        if (c.enabled) want.push_back({SPU + CONTROL, 0xC000, 2});
        want.push_back({SPU + DEPTH_L, 0, 2});
        want.push_back({SPU + DEPTH_R, 0, 2});
        for (const auto& w : preset_writes(4)) want.push_back(w);
        want.push_back({SPU + WORK_START, sound_work_areas()[4], 2});
        if (c.enabled) want.push_back({SPU + CONTROL, 0xC080, 2});
        EXPECT_EQ(spu_writes(), want);
        EXPECT_EQ(LW(REVERB_MODE), 4u);
        EXPECT_EQ(LW(REVERB_WORK), sound_work_areas()[4]);
        EXPECT_EQ(LHU(DEPTH_COPY), 0u) << "the driver's copy of the depth";
    }
}

TEST_F(SoundReverb, AModeAbove9IsRefusedWithoutAWrite) {
    // 0x10A is mode 10 with the clear flag 0x100: the flag does not get a bad mode through.
    for (uint32_t mode : {10u, 0x10Au, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(set(1, mode), NONE);
        EXPECT_TRUE(spu_writes().empty());
        EXPECT_EQ(LW(REVERB_MODE), 0u);
    }
    EXPECT_EQ(call(REVERB_CLEAR, 10), NONE);
    // Checks the whole bus and not just the SPU, so a DMA transfer begun before the refusal would
    // show.
    EXPECT_TRUE(bus_writes().empty());
}

TEST_F(SoundReverb, AWorkAreaHoldingSamplesIsRefused) {
    R[4] = 0x7E000; // the block reaches from 0x1010 into every work area
    sandbox_call(ALLOCATE);
    // The block ends at 0x1010 + 0x7E000 = 0x7F010, past the start of mode 2's area. Both the mode
    // change and the clear must refuse before their first write, or they would damage the samples.
    EXPECT_EQ(set(1, 2), NONE);
    EXPECT_TRUE(spu_writes().empty());
    EXPECT_EQ(call(REVERB_CLEAR, 2), NONE);
    EXPECT_TRUE(bus_writes().empty());
    // The answer alone does not tell a caller that the mode was refused; the mode word, still 0,
    // does.
    EXPECT_EQ(call(REVERB_TYPE, 2), 2u) << "the type call still answers the type";
    EXPECT_EQ(LW(REVERB_MODE), 0u);
}

TEST_F(SoundReverb, AModeWithTheClearFlagClearsItsAreaBeforeTheStartRegister) {
    spu.reg[CONTROL / 2] = 0xC000;
    // 0x107 is mode 7 plus the clear flag 0x100. The flag is not stored: the mode word reads 7.
    EXPECT_EQ(set(1, 0x107), 0u);
    EXPECT_EQ(LW(REVERB_MODE), 7u);
    std::vector<bus_access> w = bus_writes();
    size_t first_dma = 0, start_reg = 0;
    // Finds the first DMA start and the last write of the start register. Index 0 means "not
    // found" for the DMA; a missing start register stays 0 and fails the comparison below.
    for (size_t i = 0; i < w.size(); i++) {
        if (w[i].addr == CH4_CHCR && first_dma == 0) first_dma = i;
        if (w[i].addr == SPU + WORK_START) start_reg = i;
    }
    ASSERT_NE(first_dma, 0u);
    EXPECT_LT(first_dma, start_reg);
    EXPECT_EQ(spu.ram[0x7FFFF], LBU(CLEAR_BUFFER + 1023)) << "the whole area up to the end";
    // The table counts in units of 8 bytes, so the entry times 8 is the area's first byte address.
    EXPECT_EQ(spu.ram[sound_work_areas()[7] * 8], LBU(CLEAR_BUFFER));
}

// ---------------------------------------------------------------------------
// Depth, delay, feedback

TEST_F(SoundReverb, DepthMasksWriteOnlyTheDepthRegisters) {
    spu.reg[CONTROL / 2] = 0xC080;
    // Mask 6 is 2 | 4, both depths. The record's mode 3 is ignored because bit 1 is clear, and the
    // enable bit is left alone.
    EXPECT_EQ(set(6, 3, 0, 0, 0x7FFF, 0x4000), 0u);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + DEPTH_L, 0x7FFF, 2}, {SPU + DEPTH_R, 0x4000, 2}}));
    EXPECT_EQ(LHU(DEPTH_COPY), 0x7FFFu);
    EXPECT_EQ(LHU(DEPTH_COPY + 2), 0x4000u);
    // With mask 2 the right depth of 6 in the record must not reach its register.
    EXPECT_EQ(set(2, 3, 0, 0, 5, 6), 0u);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + DEPTH_L, 5, 2}}));
}

TEST_F(SoundReverb, DelayAndFeedbackOnlyForModes7And8) {
    set(1, 3);
    EXPECT_EQ(set(0x18, 3, 127, 127), 0u);
    EXPECT_TRUE(spu_writes().empty()) << "mode 3 takes neither";
}

struct delay_case {
    // The delay scaled to 8192 and to 4096 at 127, rounded down: 64 * 8192 / 127 = 4128 and 64 *
    // 4096 / 127 = 2064.
    uint32_t delay, d13, d12;
};

TEST_F(SoundReverb, DelayMovesSixRegistersFromThePreset) {
    set(1, 7);
    const delay_case cases[] = {{127, 8192, 4096}, {64, 4128, 2064}, {0, 0, 0}};
    // Turns a register offset into its preset index: 0x1DA gives (0x1DA - 0x1C0) / 2 = 13.
    auto p = [](uint32_t reg) { return sound_preset_value(7, (reg - 0x1C0) / 2); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(set(8, 7, c.delay), 0u);
        // Two registers take the scaled delay minus a preset value, the other four add one, all
        // cut to 16 bits. With delay 0 the first becomes the negated preset value. The preset is
        // the base each time, not the current register, so the cases do not add up.
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 0x1D4, (c.d13 - p(0x1C0)) & 0xFFFF, 2},
                                                         {SPU + 0x1D6, (c.d12 - p(0x1C2)) & 0xFFFF, 2},
                                                         {SPU + 0x1D8, (c.d12 + p(0x1DA)) & 0xFFFF, 2},
                                                         {SPU + 0x1E0, (c.d12 + p(0x1E2)) & 0xFFFF, 2},
                                                         {SPU + 0x1F4, (c.d12 + p(0x1F8)) & 0xFFFF, 2},
                                                         {SPU + 0x1F6, (c.d12 + p(0x1FA)) & 0xFFFF, 2}}));
    }
}

struct feedback_case {
    // The value is feedback * 33024 / 127, rounded down: 127 gives 33024 = 0x8100 and 1 gives 260.
    uint32_t feedback, value;
};

TEST_F(SoundReverb, FeedbackSetsOneRegister) {
    set(1, 8);
    const feedback_case cases[] = {{127, 0x8100}, {64, 64u * 33024 / 127}, {1, 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feedback);
        EXPECT_EQ(set(0x10, 8, 0, c.feedback), 0u);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 0x1CE, c.value, 2}}));
    }
    // Delay and feedback together: one block, the delay registers and the feedback one.
    EXPECT_EQ(set(0x18, 8, 127, 1), 0u);
    EXPECT_EQ(spu_writes().size(), 7u);
    EXPECT_EQ(spu_writes()[0], (bus_access{SPU + 0x1CE, 260, 2})) << "0x1CE comes before 0x1D4";
}

TEST_F(SoundReverb, MaskZeroSetsTheModeWithItsAdjustmentsAndDepthZero) {
    spu.reg[CONTROL / 2] = 0xC000;
    EXPECT_EQ(set(0, 8, 64, 32, 0x7FFF, 0x7FFF), 0u);
    std::vector<bus_access> w = spu_writes();
    // Returns the first value written to a register. All ones cannot be a halfword, so a register
    // that was not written fails each comparison.
    auto value_of = [&w](uint32_t reg) {
        for (const auto& a : w)
            if (a.addr == SPU + reg) return a.value;
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(value_of(DEPTH_L), 0u) << "the record's depths are not used";
    EXPECT_EQ(value_of(DEPTH_R), 0u);
    // Delay 64 scales to 4128, as in the delay test; feedback 32 gives 32 * 33024 / 127 = 8321.
    EXPECT_EQ(value_of(0x1D4), (4128u - sound_preset_value(8, 0)) & 0xFFFF);
    EXPECT_EQ(value_of(0x1CE), 32u * 33024 / 127);
    EXPECT_EQ(value_of(0x1C2), sound_preset_value(8, 1)) << "the preset's own mask: all 32";
    EXPECT_EQ(value_of(WORK_START), sound_work_areas()[8]);
}

// ---------------------------------------------------------------------------
// The work-area clear

struct clear_case {
    const char* what;
    uint32_t mode, area;                 // the work-area table's entry for the mode
    std::vector<uint32_t> chunks;        // bytes of each transfer
    uint32_t first;                      // its first byte address
};

TEST_F(SoundReverb, TheClearWritesTheAreaInChunksOfAtMost1KiBEachFollowedByAWait) {
    const clear_case cases[] = {
        {"mode 0: the last 128 bytes", 0, 0x1234, {128}, 0x7FF80},
        {"3000 bytes", 5, 0x10000 - 375, {1024, 1024, 952}, (0x10000 - 375) * 8},
        {"exactly 2 KiB", 6, 0x10000 - 256, {1024, 1024}, (0x10000 - 256) * 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> areas = sound_work_areas();
        areas[c.mode] = c.area;
        guest_data_plant_values("reverb_work_area_table", areas);
        // Zeroed for each case, so bytes cleared by the case before cannot pass for this one's,
        // and the byte below the area has a known value.
        for (uint32_t i = 0; i < 0x80000; i++) spu.ram[i] = 0;
        EXPECT_EQ(call(REVERB_CLEAR, c.mode), 0u);
        std::vector<bus_access> bcr = bus_writes_to(CH4_BCR), addr = bus_writes_to(SPU + TRANSFER_ADDR);
        ASSERT_EQ(bcr.size(), c.chunks.size());
        for (size_t i = 0; i < c.chunks.size(); i++) {
            // The upper half of the register is the count of 64-byte blocks, rounded up: 952 bytes
            // take 15. The transfer address is in units of 8 bytes and moves on by 128 a chunk.
            EXPECT_EQ(bcr[i].value >> 16, (c.chunks[i] + 63) / 64) << i;
            EXPECT_EQ(addr[i].value, (c.first + 1024 * (uint32_t)i) / 8) << i;
        }
        int waits = 0;
        // Vector 0xB0 with function 0x0A is the kernel's wait for an event; one wait per chunk
        // keeps the next transfer from starting too early.
        for (const auto& k : kernel_calls())
            if (k.vector == 0xB0 && k.fn == 0x0A) waits++;
        EXPECT_EQ(waits, (int)c.chunks.size());
        EXPECT_EQ(spu.ram[c.first], LBU(CLEAR_BUFFER));
        EXPECT_EQ(spu.ram[0x7FFFF], LBU(CLEAR_BUFFER + c.chunks.back() - 1)) << "up to the end of sound memory";
        EXPECT_EQ(spu.ram[c.first - 1], 0u) << "nothing below the area";
    }
}

TEST_F(SoundReverb, TheClearGoesByDmaWhateverTheTransferModeAndPutsItBack) {
    // Manual transfer and a callback are planted; the clear must still start DMA once for its 128
    // bytes, and both words must read as before afterwards.
    SW(TRANSFER_MANUAL, 1);
    SW(TRANSFER_CALLBACK, 0x807F0100u);
    EXPECT_EQ(call(REVERB_CLEAR, 0), 0u);
    EXPECT_EQ(bus_writes_to(CH4_CHCR).size(), 1u);
    EXPECT_EQ(LW(TRANSFER_MANUAL), 1u);
    EXPECT_EQ(LW(TRANSFER_CALLBACK), 0x807F0100u);
    SW(TRANSFER_CALLBACK, 0);
}

// ---------------------------------------------------------------------------
// The parameter register writer

TEST_F(SoundReverb, ParameterWriterWritesTheSelectedRegistersInAscendingOrder) {
    // The block is a mask word followed by 32 halfwords. Each value carries its own index, so a
    // value sent to the wrong register shows.
    for (uint32_t k = 0; k < 32; k++) SH(BLOCK + 4 + 2 * k, 0x100 + k);
    SW(BLOCK, 0);
    call(REVERB_REGISTERS, BLOCK);
    ASSERT_EQ(spu_writes().size(), 32u);
    for (uint32_t k = 0; k < 32; k++) EXPECT_EQ(spu_writes()[k], (bus_access{SPU + PARAMS + 2 * k, 0x100 + k, 2}));
    // Bits 0 and 31 select the first and last register; the last lies at 2 * 31 = 62 and gets
    // 0x100 + 31 = 0x11F.
    SW(BLOCK, 0x80000001u);
    call(REVERB_REGISTERS, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + PARAMS, 0x100, 2}, {SPU + PARAMS + 62, 0x11F, 2}}));
}

// ---------------------------------------------------------------------------
// The library's calls

struct depth_case {
    int32_t left, right;
    uint16_t want_left, want_right;
};

TEST_F(SoundReverb, DepthCallScalesTheLevels) {
    // A level becomes level * 32767 / 127, cut towards 0: 64 gives 16512 and -1 gives -258. There
    // is no limit at 127: 200 gives 51601, which fits the halfword but is negative when read as
    // signed.
    const depth_case cases[] = {
        {127, 0, 32767, 0}, {64, 64, 16512, 16512}, {-1, -127, (uint16_t)-258, (uint16_t)-32767}, {1, 200, 258, 51601}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(call(REVERB_DEPTH, (uint32_t)c.left, (uint32_t)c.right), 0u);
        // The library fills its own record with mask 6, so the mode stays as it is.
        EXPECT_EQ(LW(REVERB_RECORD), 6u);
        EXPECT_EQ(LHU(REVERB_RECORD + 8), c.want_left);
        EXPECT_EQ(LHU(REVERB_RECORD + 10), c.want_right);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + DEPTH_L, c.want_left, 2}, {SPU + DEPTH_R, c.want_right, 2}}));
    }
}

struct volume_case {
    int32_t left, right;
    uint32_t want_left, want_right;
};

TEST_F(SoundReverb, MainVolumeCallWritesPlainVolumes) {
    // A level is multiplied by 129, so 127 gives 0x3FFF, and bit 15 is masked off, as it would
    // select a volume sweep. Levels above 127 wrap instead of stopping at full: 255 * 129 = 0x807F
    // leaves 0x7F.
    const volume_case cases[] = {{127, 127, 0x3FFF, 0x3FFF}, {0, 127, 0, 0x3FFF}, {255, 300, (255 * 129) & 0x7FFF, (300 * 129) & 0x7FFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        call(MAIN_VOLUME, (uint32_t)c.left, (uint32_t)c.right);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_L, c.want_left, 2}, {SPU + MAIN_R, c.want_right, 2}}));
    }
}

TEST_F(SoundReverb, TypeCallTakesANegativeTypeAsAClear) {
    // -3 becomes mode 3 with the clear flag, 0x103 in the library's record, under mask 1.
    EXPECT_EQ(call(REVERB_TYPE, (uint32_t)-3), 3u);
    EXPECT_EQ(LW(REVERB_RECORD + 4), 0x103u);
    EXPECT_EQ(LW(REVERB_RECORD), 1u);
    EXPECT_FALSE(bus_writes_to(CH4_CHCR).empty()) << "the area was cleared";
    EXPECT_EQ(LW(REVERB_MODE), 3u);
    EXPECT_EQ(call(REVERB_TYPE, 10), NONE);
    // Negating -32768 in 16 bits gives -32768 again, so no valid type comes out of it.
    EXPECT_EQ(call(REVERB_TYPE, 0x8000), NONE) << "-32768 has no type";
    EXPECT_TRUE(spu_writes().empty());
    // Type 0 switches the reverb off first.
    spu.reg[CONTROL / 2] = 0xC080;
    SW(REVERB_ON_WORD, 1);
    EXPECT_EQ(call(REVERB_TYPE, 0x10000), 0u) << "the low 16 bits: type 0";
    EXPECT_EQ(spu_writes().front(), (bus_access{SPU + CONTROL, 0xC000, 2}));
    EXPECT_EQ(LW(REVERB_ON_WORD), 0u);
    EXPECT_EQ(LW(REVERB_MODE), 0u);
}

TEST_F(SoundReverb, OnAndOffSwitchTheEnableBit) {
    call(REVERB_TYPE, 2);
    EXPECT_EQ(call(REVERB_ON), 1u);
    EXPECT_EQ(spu_register(CONTROL) & 0x80u, 0x80u);
    EXPECT_EQ(call(REVERB_OFF), 0u);
    EXPECT_EQ(spu_register(CONTROL) & 0x80u, 0u);
    // The block now covers the work area of type 2, set above. Switching on must then answer 0 and
    // leave the enable bit clear, or the reverb would write over the samples.
    R[4] = 0x7E000;
    sandbox_call(ALLOCATE);
    EXPECT_EQ(call(REVERB_ON), 0u) << "samples in the work area";
    EXPECT_EQ(spu_register(CONTROL) & 0x80u, 0u);
}

} // namespace
