// The sound library's register routines against the sound processor's registers (recorded
// on the bus): common attributes with their mode case tables and entries, the noise and
// reverb voice masks, key on and off with the keyed-on mask, the envelope read, the noise
// clock, the voice-attribute writer with its limits, envelope bits, case tables and entries,
// and the note-to-pitch conversion.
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

constexpr uint32_t BLOCK = 0x80110000u; // an attribute block the tests fill
// SetUp registers this address in the function table, so a case table word planted with it leads
// to T_foreign_case instead of one of the routine's own cases.
constexpr uint32_t T_FOREIGN = 0x807F0200u;

// Picks out of the bus log the writes in the 0x400 bytes from SPU and keeps their order. The tests
// compare the whole vector, so a missing, extra or reordered register write fails them.
std::vector<bus_access> spu_writes(void) {
    std::vector<bus_access> out;
    for (const auto& w : bus_writes())
        if (w.addr >= SPU && w.addr < SPU + 0x400) out.push_back(w);
    return out;
}

// What a foreign case saw: the registers the routine leaves for its cases.
uint32_t foreign_regs[32];
int foreign_runs;
// Copies the registers at once, before later code can change them. The address in T_ENTRY repeats
// T_FOREIGN in digits, so the two have to change together.
void T_foreign_case(void) { T_ENTRY(807f0200);
    foreign_runs++;
    for (int r = 0; r < 32; r++) foreign_regs[r] = R[r];
}

class SoundRegisters : public ::testing::Test {
protected:
    // Clears the 64 bytes of the block because common_block fills just the first 12. foreign_regs
    // is not cleared, so a test checks foreign_runs before it trusts those values.
    void SetUp() override {
        sound_recorded_reset();
        functable_add(T_FOREIGN, T_foreign_case);
        foreign_runs = 0;
        for (uint32_t i = 0; i < 64; i += 4) SW(BLOCK + i, 0);
    }
    // Loads all four argument registers, so an argument left out reaches the routine as 0. The
    // write log is cleared first and then holds this call alone; the read log is not cleared, and
    // a test that looks at reads has to account for that.
    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        R[4] = a0;
        R[5] = a1;
        R[6] = a2;
        R[7] = a3;
        bus_writes().clear();
        return sandbox_call(fn);
    }
};

// ---------------------------------------------------------------------------
// Common attributes

void common_block(uint32_t mask, int16_t left, int16_t right, int16_t mode_left, int16_t mode_right) {
    // Modes are stored whether or not the mask selects them. Fields from offset 12 on keep what
    // the test or an earlier call put there.
    SW(BLOCK + 0, mask);
    SH(BLOCK + 4, (uint16_t)left);
    SH(BLOCK + 6, (uint16_t)right);
    SH(BLOCK + 8, (uint16_t)mode_left);
    SH(BLOCK + 10, (uint16_t)mode_right);
}

// Mask bits 1 and 2 select the left and right volumes, and 4 and 8 their modes. With mask 3 the
// modes 5 and 6 are in the block but not selected, so 16383 arrives unchanged and not as a sweep.
TEST_F(SoundRegisters, MainVolumeMaskWritesBothVolumesPlainWhateverTheModes) {
    common_block(3, 16383, 0, 5, 6);
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_L, 16383, 2}, {SPU + MAIN_R, 0, 2}}));
}

struct main_case {
    int16_t mode, volume;
    uint32_t want;
};
// Modes 1 to 7 give 0x8000 + 0x1000 * (mode - 1) with the volume clamped to 0..127 in the low
// bits: mode 3 with 200 gives 0xA000 | 0x7F = 0xA07F, and mode 4 with -5 gives 0xB000. Modes
// outside that range write the volume with its top bit cleared, so mode -1 with -1 gives 0x7FFF.
const main_case main_cases[] = {
    {0, 0x1234, 0x1234}, {1, 100, 0x8064}, {2, 100, 0x9064}, {3, 200, 0xA07F}, {4, -5, 0xB000},
    {5, 0, 0xC000},      {6, 127, 0xD07F}, {7, 1, 0xE001},   {8, 0x1234, 0x1234}, {-1, -1, 0x7FFF},
    {1, -1, 0x8000},
};

TEST_F(SoundRegisters, MainVolumeModesPickTheirSweepCodeAndClampTheVolume) {
    for (const auto& c : main_cases) {
        SCOPED_TRACE(c.mode);
        // 0x5 is the left volume with its mode and 0xA below is the right pair. The unselected
        // side has to stay unwritten, which the one-element vectors check.
        common_block(0x5, c.volume, 0, c.mode, 0);
        call(COMMON_ATTR, BLOCK);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_L, c.want, 2}}));
        common_block(0xA, 0, c.volume, 0, c.mode);
        call(COMMON_ATTR, BLOCK);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_R, c.want, 2}}));
    }
}

TEST_F(SoundRegisters, AModeWithoutItsVolumeWritesNothing) {
    common_block(0x4, 100, 100, 1, 1);
    call(COMMON_ATTR, BLOCK);
    EXPECT_TRUE(spu_writes().empty());
    common_block(0x30, 100, 100, 1, 1); // bits 0x10 and 0x20 are not looked at
    call(COMMON_ATTR, BLOCK);
    EXPECT_TRUE(spu_writes().empty());
}

// A zero mask stands for all fields. The four flags then change the control register one after
// another, each from the value the last one left: 0xC001 gains 0x4 (0xC005), loses 0x1 (0xC004),
// gains 0x8 (0xC00C) and gains 0x2 (0xC00E). The value 7 shows that a flag counts as on when it is
// not zero.
TEST_F(SoundRegisters, MaskZeroWritesEveryFieldAndTheMixingBitsInOrder) {
    common_block(0, 0x100, 0x200, 0, 0);
    SH(BLOCK + 16, 0x300);
    SH(BLOCK + 18, 0x400);
    SW(BLOCK + 20, 1); // CD reverb on
    SW(BLOCK + 24, 0); // CD mix off
    SH(BLOCK + 28, 0x500);
    SH(BLOCK + 30, 0x600);
    SW(BLOCK + 32, 7); // external reverb on
    SW(BLOCK + 36, 1); // external mix on
    spu.reg[CONTROL / 2] = 0xC001;
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_L, 0x100, 2},
                                                     {SPU + MAIN_R, 0x200, 2},
                                                     {SPU + CD_L, 0x300, 2},
                                                     {SPU + CD_R, 0x400, 2},
                                                     {SPU + EXT_L, 0x500, 2},
                                                     {SPU + EXT_R, 0x600, 2},
                                                     {SPU + CONTROL, 0xC005, 2},
                                                     {SPU + CONTROL, 0xC004, 2},
                                                     {SPU + CONTROL, 0xC00C, 2},
                                                     {SPU + CONTROL, 0xC00E, 2}}));
}

// Mask 0x100 selects the CD reverb flag alone. Starting from 0xC0FF shows that the other control
// bits survive: clearing 0x4 leaves 0xC0FB.
TEST_F(SoundRegisters, EachMixingBitIsAReadModifyWriteOfItsOwn) {
    SW(BLOCK, 0x100);
    SW(BLOCK + 20, 0);
    spu.reg[CONTROL / 2] = 0xC0FF;
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + CONTROL, 0xC0FB, 2}}));
}

// The case tables decide: a permuted table makes mode 1 the 0xE000 sweep and mode 7 the plain
// volume; a right case in the left table finishes as that right case.
TEST_F(SoundRegisters, CommonCaseTablesDecideTheSweepCode) {
    // The common tables are indexed by the mode itself, from 0 to 7. Swapping entries 1 and 7
    // therefore swaps the results of those modes: volume 50 (0x32) gives 0xE032 for mode 1 and
    // 0x8032 for mode 7.
    std::vector<uint32_t> left = guest_data_read("common_attr_case_left");
    std::swap(left[1], left[7]);
    left[0] = 0x800AF0D0u; // a right case: 0x9000 on the right volume
    guest_data_plant_values("common_attr_case_left", left);
    common_block(0x5, 50, 60, 1, 0);
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_L, 0xE032, 2}}));
    common_block(0x5, 50, 60, 7, 0);
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_L, 0x8032, 2}}));
    // Mode 0 now lands in the body of a right case, which loads the right volume 60 (0x3C) and
    // writes 0x903C. The left volume is not written at all, and the right one is written although
    // mask 0x5 does not select it.
    common_block(0x5, 50, 60, 0, 0);
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + MAIN_R, 0x903C, 2}}));
}

TEST_F(SoundRegisters, ACommonCaseWordOutsideTheRoutineIsJumpedToWithItsRegisters) {
    std::vector<uint32_t> right = guest_data_read("common_attr_case_right");
    right[3] = T_FOREIGN;
    guest_data_plant_values("common_attr_case_right", right);
    // Mask 0xA with mode 3 reaches the planted entry 3 of the right table. The foreign case
    // returns without rejoining the routine, so no register write is expected, not even for the
    // selected right volume.
    common_block(0xA, 0, 60, 0, 3);
    call(COMMON_ATTR, BLOCK);
    EXPECT_EQ(foreign_runs, 1);
    EXPECT_EQ(foreign_regs[4], BLOCK);
    EXPECT_EQ(foreign_regs[9], 0xAu) << "the mask in t1";
    EXPECT_EQ(foreign_regs[10], 0u) << "the all-fields flag in t2";
    EXPECT_TRUE(spu_writes().empty());
}

struct common_entry {
    uint32_t entry, reg, code; // code 0: the plain volume
};

// Each case entry does its case and then the rest of the routine, from the registers.
TEST_F(SoundRegisters, CommonCaseEntriesFinishTheRoutineFromTheRegisters) {
    std::vector<common_entry> cases;
    // The entries of each side lie 8 bytes apart, in the order of the sweep codes, with the plain
    // volume last. For i = 2 the left entry is 0x800AF018 and its code 0xA000.
    for (uint32_t i = 0; i < 8; i++) {
        cases.push_back({0x800AF008u + 8 * i, MAIN_L, i < 7 ? 0x8000 + 0x1000 * i : 0});
        cases.push_back({0x800AF0C8u + 8 * i, MAIN_R, i < 7 ? 0x8000 + 0x1000 * i : 0});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Mask 0x43 selects both volumes and the CD left volume. The CD write is there to show
        // that an entry goes on with the rest of the routine after its own case.
        common_block(0x3 | 0x40, 300, 0x4321, 0, 0);
        SH(BLOCK + 16, 0x777);
        // Entering at a case skips the head of the routine, so the test has to supply what the
        // head would have left: the mask in t1, the all-fields flag in t2 and the block in a0.
        R[9] = 0x3 | 0x40;
        R[10] = 0;
        R[4] = BLOCK;
        bus_writes().clear();
        sandbox_call(c.entry);
        std::vector<bus_access> want;
        // A left case is followed by the right volume, which is plain because mode bit 8 is not in
        // the mask. A right case lies past the left volume, so that one is not written. Both 300
        // and 0x4321 exceed the sweep limit and become 127.
        if (c.reg == MAIN_L) {
            want.push_back({SPU + MAIN_L, c.code ? c.code | 127 : 300, 2});
            want.push_back({SPU + MAIN_R, 0x4321, 2});
        } else {
            want.push_back({SPU + MAIN_R, c.code ? c.code | 127 : 0x4321, 2});
        }
        want.push_back({SPU + CD_L, 0x777, 2});
        EXPECT_EQ(spu_writes(), want);
    }
}

// ---------------------------------------------------------------------------
// Noise and reverb voice masks

struct mask_case {
    const char* what;
    uint32_t op, mask;
    uint16_t low, high;           // the registers before
    uint16_t want_low, want_high; // after
    uint32_t result;
};
// Operation 0 clears the mask's voices, 1 sets them and 8 replaces the whole mask. Set and clear
// keep the upper byte of the high register, while 8 writes it as 0. The result is the new 24-bit
// mask without that byte: setting 0x010001 over 0xAB00 and 0x0100 leaves 0xAB01 and 0x0101 and
// returns 0x010101.
const mask_case mask_cases[] = {
    {"write with bits above 23", 8, 0xFF123456u, 0xAAAA, 0xFFFF, 0x3456, 0x0012, 0x123456},
    {"set a voice of the high half", 1, 0x100000, 0, 0, 0, 0x0010, 0x100000},
    {"clear everything keeps the high byte", 0, 0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0, 0xFF00, 0},
    {"set keeps the high byte", 1, 0x010001, 0x0100, 0xAB00, 0x0101, 0xAB01, 0x010101},
    {"another operation writes nothing", 3, 0xFFFFFF, 0x1234, 0xAB56, 0x1234, 0xAB56, 0x561234},
};

TEST_F(SoundRegisters, MaskChangesFollowTheirOperation) {
    const struct {
        uint32_t fn, low, high;
    } pairs[] = {{NOISE_CHANGE, NOISE, NOISE_H}, {REVERB_CHANGE, REVERB, REVERB_H}};
    for (const auto& p : pairs) {
        for (const auto& c : mask_cases) {
            SCOPED_TRACE(c.what);
            spu.reg[p.low / 2] = c.low;
            spu.reg[p.high / 2] = c.high;
            EXPECT_EQ(call(p.fn, c.op, c.mask), c.result);
            EXPECT_EQ(spu_register(p.low), c.want_low);
            EXPECT_EQ(spu_register(p.high), c.want_high);
            // Unchanged register values would not reveal a write of the same value, so the log is
            // checked as well.
            if (c.op == 3) {
                EXPECT_TRUE(spu_writes().empty());
            }
        }
    }
    // The general routine takes any pair of register indexes.
    spu.reg[0x190 / 2] = 0;
    spu.reg[0x192 / 2] = 0;
    // The indexes count 16-bit registers: 0xC8 * 2 = 0x190 and 0xC9 * 2 = 0x192. Bits 0 to 15 of
    // the mask go to the first and bits 16 to 23 to the second.
    EXPECT_EQ(call(MASK_CHANGE, 8, 0x00ABCDEF, 0xC8, 0xC9), 0xABCDEFu);
    EXPECT_EQ(spu_register(0x190), 0xCDEFu);
    EXPECT_EQ(spu_register(0x192), 0xABu);
}

TEST_F(SoundRegisters, MaskReadsIgnoreTheHighRegistersUpperByte) {
    spu.reg[REVERB / 2] = 0x1234;
    spu.reg[REVERB_H / 2] = 0xFF56;
    spu.reg[NOISE / 2] = 0x8001;
    spu.reg[NOISE_H / 2] = 0x0180;
    // call does not clear the read log, so it is cleared here. Its first two entries then belong
    // to the REVERB_READ call, which the order check at the end relies on.
    bus_reads().clear();
    EXPECT_EQ(call(REVERB_READ), 0x561234u);
    EXPECT_EQ(call(NOISE_READ), 0x808001u);
    EXPECT_EQ(call(MASK_READ, 0xCC, 0xCD), 0x561234u);
    // The high register is read first.
    ASSERT_GE(bus_reads().size(), 2u);
    EXPECT_EQ(bus_reads()[0].addr, SPU + REVERB_H);
    EXPECT_EQ(bus_reads()[1].addr, SPU + REVERB);
}

// ---------------------------------------------------------------------------
// Key on and off, envelope level, noise clock

struct key_case {
    const char* what;
    uint32_t on, mask, keyed_before;
    std::vector<bus_access> writes;
    uint32_t keyed_after;
};

TEST_F(SoundRegisters, KeyRoutineWritesBothRegistersAndKeepsTheKeyedOnMask) {
    // The mask is cut to 24 bits and split over the low and high register, low first; both are
    // written even when a half is 0. On adds the voices to the keyed-on mask, 0x10 | 0x800001 =
    // 0x800011, and off removes them. A first argument other than 0 or 1 changes neither the
    // registers nor the mask.
    const key_case cases[] = {
        {"on, voices 0 and 23", 1, 0x800001, 0x10, {{SPU + KON, 0x0001, 2}, {SPU + KON_H, 0x0080, 2}}, 0x800011},
        {"on, only a bit above 23", 1, 0x1000000, 0x10, {{SPU + KON, 0, 2}, {SPU + KON_H, 0, 2}}, 0x10},
        {"off, a keyed voice", 0, 0x10, 0x800011, {{SPU + KOFF, 0x0010, 2}, {SPU + KOFF_H, 0, 2}}, 0x800001},
        {"off, a voice not keyed", 0, 0x20000, 0x800001, {{SPU + KOFF, 0, 2}, {SPU + KOFF_H, 0x2, 2}}, 0x800001},
        {"another value", 2, 0xFFFFFF, 0x5, {}, 0x5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SW(KEYED_ON, c.keyed_before);
        call(KEY, c.on, c.mask);
        EXPECT_EQ(spu_writes(), c.writes);
        EXPECT_EQ(LW(KEYED_ON), c.keyed_after);
    }
}

TEST_F(SoundRegisters, EnvelopeReadCopiesTheVoicesLevelRegister) {
    // Reads are answered with 0x1234, so the value found in the block must have come from the bus.
    // The one expected address is voice 5's level register, 5 * 16 + 12 = 0x5C.
    bus_recorder_start(false, 0x1234);
    SH(BLOCK, 0);
    call(ENVELOPE_READ, 5, BLOCK);
    EXPECT_EQ(LHU(BLOCK), 0x1234u);
    ASSERT_EQ(bus_reads().size(), 1u);
    EXPECT_EQ(bus_reads()[0], (bus_access{SPU + 0x5C, 0x1234, 2}));
}

struct clock_case {
    int32_t clock;
    uint16_t before, after;
};

TEST_F(SoundRegisters, NoiseClockIsClampedIntoBits8To13) {
    // The clock is limited to 0..63, shifted left by 8 and put in place of the old field, with the
    // bits of 0xC0FF kept. For 0x25 over 0xC080 this gives 0xC080 | 0x2500 = 0xE580; 64 becomes 63
    // and gives 0x3F00.
    const clock_case cases[] = {{-5, 0xFFFF, 0xC0FF}, {64, 0x0000, 0x3F00}, {0x25, 0xC080, 0xE580}, {63, 0x3F00, 0x3F00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        spu.reg[CONTROL / 2] = c.before;
        call(NOISE_CLOCK, (uint32_t)c.clock);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + CONTROL, c.after, 2}}));
    }
}

// ---------------------------------------------------------------------------
// Voice attributes

void voice_block(uint32_t voices, uint32_t mask) {
    // Clears the whole block first, so that a field set for one case of a loop cannot leak into
    // the next. Callers must therefore store their fields after this call.
    for (uint32_t i = 0; i < 64; i += 4) SW(BLOCK + i, 0);
    SW(BLOCK + 0, voices);
    SW(BLOCK + 4, mask);
}

// Each voice has 16 bytes of registers, so off is a byte offset from 0 to 15 within them.
uint32_t vreg(uint32_t v, uint32_t off) { return spu_register(16 * v + off); }

TEST_F(SoundRegisters, AllAttributesGoToEveryVoiceOfTheMask) {
    sandbox_call(START); // the conversion words and the centre notes
    // Attribute mask 0 selects all fields. One voice from each half of the voice mask shows that
    // the loop reaches past bit 15.
    voice_block((1u << 2) | (1u << 17), 0);
    SH(BLOCK + 8, 0x1000);  // volume left, mode 0: plain
    SH(BLOCK + 10, 0x2000);
    SH(BLOCK + 20, 0x0777); // pitch, replaced by the note's
    // Notes hold the semitone in the upper byte and the fine part in the lower one: 0x3D00 is note
    // 61 against centre 60, which gives pitch 0x10EF.
    SH(BLOCK + 22, 0x3D00); // note: one semitone above the centre
    SH(BLOCK + 24, 0x3C00); // centre note
    SW(BLOCK + 28, 0x2001); // start
    SW(BLOCK + 32, 0x3000); // repeat
    SW(BLOCK + 36, 5);      // attack exponential
    SW(BLOCK + 40, 7);      // sustain exponential decreasing
    SW(BLOCK + 44, 7);      // release exponential
    SH(BLOCK + 48, 0x11);
    SH(BLOCK + 50, 0x3);
    SH(BLOCK + 52, 0x22);
    SH(BLOCK + 54, 0x5);
    SH(BLOCK + 56, 0x9);
    SH(BLOCK + 58, 0xFFFF); // raw words, overwritten by the parts
    SH(BLOCK + 60, 0xFFFF);
    call(VOICE_ATTR, BLOCK);
    for (uint32_t v : {2u, 17u}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(vreg(v, 0), 0x1000u);
        EXPECT_EQ(vreg(v, 2), 0x2000u);
        EXPECT_EQ(vreg(v, 4), 0x10EFu) << "the note's pitch";
        EXPECT_EQ(vreg(v, 6), 0x401u) << "0x2008 / 8";
        EXPECT_EQ(spu.vc[v].repeat_addr, 0x3000u);
        // The word is built as 0x8000 | 0x11 << 8 | 3 << 4 | 9 = 0x9139.
        EXPECT_EQ(vreg(v, 8), 0x9139u) << "exponential attack 0x11, decay 3, sustain level 9";
        // The word is built as 0xC000 | 0x22 << 6 | 0x20 | 5 = 0xC8A5, where 0xC000 is the sustain
        // mode and 0x20 the exponential release.
        EXPECT_EQ(vreg(v, 10), 0xC8A5u) << "sustain exponential decreasing 0x22, release exponential 5";
        EXPECT_EQ(LHU(CENTRE_NOTES + 2 * v), 0x3C00u);
    }
    EXPECT_EQ(vreg(3, 4), 0x3FFFu) << "voice 3 is not in the mask";
}

TEST_F(SoundRegisters, VoiceMaskZeroWritesNothingButStillPauses) {
    voice_block(0xFF000000u, 0);
    uint64_t t0 = psx_cycles;
    call(VOICE_ATTR, BLOCK);
    EXPECT_TRUE(spu_writes().empty()) << "bits 24-31 name no voice";
    EXPECT_GT(psx_cycles, t0);
    // The routine's frame is 56 bytes and already released here, but its words are still in memory
    // below the caller's sp. They show how far the pause loop ran: it started from 1 and
    // multiplied by 13 in two rounds.
    EXPECT_EQ(LW(SANDBOX_SP - 56 + 16), 2u) << "the pause's counter in the frame";
    EXPECT_EQ(LW(SANDBOX_SP - 56 + 20), 169u) << "1 x 13 x 13";
}

// One attribute value at offset off, with the envelope registers it is merged into. A mode_off of
// 0 means that no mode word is stored, and reg is the offset of the register to check, 8 or 10.
struct limit_case {
    const char* what;
    uint32_t mask, off, value, mode_off, mode;
    uint16_t env1_before, env2_before;
    uint32_t reg, want;
};

TEST_F(SoundRegisters, EnvelopePartsAreLimitedAndKeepTheOtherBits) {
    sandbox_call(START);
    // Limits are 127 for the attack and sustain rates, 15 for decay and sustain level, and 31 for
    // release. Attack 200 becomes 0x7F << 8 over the kept 0xFF, so 0x7FFF. Sustain rate 300
    // without its mode bit becomes 127 << 6 | 0x4000, the linear decreasing form, over the kept
    // 0x3F, so 0x5FFF.
    const limit_case cases[] = {
        {"attack 200", 0x800, 48, 200, 0, 0, 0x00FF, 0, 8, 0x7FFF},
        {"attack exponential", 0x900, 48, 3, 36, 5, 0x0000, 0, 8, 0x8300},
        {"attack mode without its bit", 0x800, 48, 3, 36, 5, 0x0000, 0, 8, 0x0300},
        {"decay 16", 0x1000, 50, 16, 0, 0, 0xFFFF, 0, 8, 0xFFFF},
        {"decay 2", 0x1000, 50, 2, 0, 0, 0xFFFF, 0, 8, 0xFF2F},
        {"sustain level 0xFFFF", 0x8000, 56, 0xFFFF, 0, 0, 0xFF00, 0, 8, 0xFF0F},
        {"sustain rate 300, no mode", 0x2000, 52, 300, 0, 0, 0, 0x003F, 10, 0x5FFF},
        {"sustain linear increasing", 0x2200, 52, 1, 40, 1, 0, 0, 10, 0x0040},
        {"sustain mode 3", 0x2200, 52, 1, 40, 3, 0, 0, 10, 0x4040},
        {"sustain exponential increasing", 0x2200, 52, 1, 40, 5, 0, 0, 10, 0x8040},
        {"release 40", 0x4000, 54, 40, 0, 0, 0, 0xFFC0, 10, 0xFFDF},
        {"release mode 3", 0x4400, 54, 1, 44, 3, 0, 0, 10, 0x0001},
        {"release exponential", 0x4400, 54, 1, 44, 7, 0, 0, 10, 0x0021},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        voice_block(1, c.mask);
        SH(BLOCK + c.off, c.value);
        if (c.mode_off) SW(BLOCK + c.mode_off, c.mode);
        // The index counts 16-bit registers, so 4 and 5 are voice 0's envelope registers at byte
        // offsets 8 and 10.
        spu.reg[4] = c.env1_before;
        spu.reg[5] = c.env2_before;
        call(VOICE_ATTR, BLOCK);
        EXPECT_EQ(vreg(0, c.reg), c.want);
    }
}

struct volume_case {
    uint16_t mode;
    int16_t volume;
    uint32_t want;
};

TEST_F(SoundRegisters, VoiceVolumesArePlainOrASweepWithAClampedRate) {
    // The same scheme as for the main volume: modes 1 to 7 are sweeps with the rate held to
    // 0..127, so mode 2 with 300 gives 0x907F. Other modes write the volume without its top bit,
    // so 0x8123 becomes 0x0123.
    const volume_case cases[] = {
        {0, (int16_t)0x8123, 0x0123}, {1, -5, 0x8000}, {2, 300, 0x907F}, {7, 64, 0xE040}, {8, 0x1234, 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        voice_block(1u << 4, 0x1 | 0x4);
        SH(BLOCK + 8, (uint16_t)c.volume);
        SH(BLOCK + 12, c.mode);
        call(VOICE_ATTR, BLOCK);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 16 * 4 + 0, c.want, 2}}));
        voice_block(1u << 4, 0x2 | 0x8);
        SH(BLOCK + 10, (uint16_t)c.volume);
        SH(BLOCK + 14, c.mode);
        call(VOICE_ATTR, BLOCK);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 16 * 4 + 2, c.want, 2}}));
    }
    // Without the mode bit the mode is not read.
    voice_block(1, 0x1);
    SH(BLOCK + 8, 50);
    SH(BLOCK + 12, 3);
    call(VOICE_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 0, 50, 2}}));
}

TEST_F(SoundRegisters, AddressesAreRoundedToUnits) {
    sandbox_call(START);
    // 0x80 selects the start address and 0x10000 the repeat address. Both are rounded up to a
    // multiple of 8 and stored divided by 8: 0x1001 becomes 0x1008 and then 0x201.
    voice_block(1u << 1, 0x80 | 0x10000);
    SW(BLOCK + 28, 0x1001);
    SW(BLOCK + 32, 0x7FFF9);
    call(VOICE_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 16 + 6, 0x201, 2}, {SPU + 16 + 14, 0x0000, 2}}))
        << "0x7FFF9 rounds to 0x80000, whose units keep their low 16 bits";
}

TEST_F(SoundRegisters, VoiceCaseTablesDecideTheSweepCode) {
    std::vector<uint32_t> left = guest_data_read("voice_attr_case_left");
    // These tables have seven entries and begin at mode 1, unlike the common ones, which begin at
    // mode 0. Reversing the left table gives mode 1 the entry of mode 7, so volume 10 is written
    // as 0xE00A.
    std::reverse(left.begin(), left.end());
    guest_data_plant_values("voice_attr_case_left", left);
    std::vector<uint32_t> right = guest_data_read("voice_attr_case_right");
    std::swap(right[0], right[3]); // mode 1 takes the 0xB000 sweep, mode 4 the 0x8000
    guest_data_plant_values("voice_attr_case_right", right);
    voice_block(1, 0x1 | 0x4);
    SH(BLOCK + 8, 10);
    SH(BLOCK + 12, 1);
    call(VOICE_ATTR, BLOCK);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 0, 0xE00A, 2}}));
    const struct {
        uint16_t mode;
        uint32_t want;
    } rights[] = {{1, 0xB01E}, {4, 0x801E}, {2, 0x901E}};
    for (const auto& r : rights) {
        SCOPED_TRACE(r.mode);
        voice_block(1, 0x2 | 0x8);
        SH(BLOCK + 10, 30);
        SH(BLOCK + 14, r.mode);
        call(VOICE_ATTR, BLOCK);
        EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + 2, r.want, 2}}));
    }
}

TEST_F(SoundRegisters, AVoiceCaseWordOutsideTheRoutineIsJumpedToInItsFrame) {
    std::vector<uint32_t> left = guest_data_read("voice_attr_case_left");
    // Entry 2 belongs to mode 3, since the voice tables begin at mode 1.
    left[2] = T_FOREIGN;
    guest_data_plant_values("voice_attr_case_left", left);
    voice_block(1u << 6, 0x1 | 0x4);
    SH(BLOCK + 12, 3);
    R[4] = BLOCK;
    bus_writes().clear();
    // The foreign case returns without the routine's closing steps, so sp is still 56 bytes low
    // afterwards. That is why the test sets the argument and clears the log by hand, and puts sp
    // back at its end.
    psx_call(VOICE_ATTR); // the frame stays open for the foreign case
    EXPECT_EQ(foreign_runs, 1);
    EXPECT_EQ(foreign_regs[16], BLOCK) << "s0 the block";
    EXPECT_EQ(foreign_regs[17], 0x5u) << "s1 the attribute mask";
    EXPECT_EQ(foreign_regs[18], 6u) << "s2 the voice";
    EXPECT_EQ(foreign_regs[19], SPU + 16 * 6) << "s3 the voice's registers";
    EXPECT_EQ(foreign_regs[29], SANDBOX_SP - 56) << "in the routine's frame";
    R[29] = SANDBOX_SP;
}

// The fourteen case entries resume the loop in the head's frame and registers: the state is
// taken inside the note step's call, then each entry does its volume case for that voice and
// the rest of the routine.
TEST_F(SoundRegisters, VoiceCaseEntriesFinishTheLoopInTheHeadsFrame) {
    sandbox_call(START);
    taken_state state{};
    // The fake stands in for the conversion and records the machine state in the middle of the
    // loop, when the frame and the saved registers are set up for voice 3. The loop below resumes
    // from that state each time.
    sandbox_fake(NOTE_PITCH, [&state](const sandbox_args&) {
        state = take_state();
        R[2] = 0x1000;
    });
    // 0x20 selects the note, without which the fake would not be called. The start address, 0x80,
    // comes after the volumes and shows that the loop body runs on: 0x1800 / 8 = 0x300.
    voice_block(1u << 3, 0x20 | 0x1 | 0x2 | 0x80);
    SH(BLOCK + 8, 200);
    SH(BLOCK + 10, 0x0321);
    SW(BLOCK + 28, 0x1800);
    call(VOICE_ATTR, BLOCK);
    ASSERT_EQ(sandbox_fake_calls(NOTE_PITCH).size(), 1u);
    for (uint32_t i = 0; i < 14; i++) {
        // Seven left cases are followed by seven right ones at a separate address, each 8 bytes
        // apart. For i = 8 the entry is 0x800B00E4 and the code 0x9000. No pitch write is
        // expected, because the entries lie after the note step.
        uint32_t entry = i < 7 ? 0x800AFFFCu + 8 * i : 0x800B00DCu + 8 * (i - 7);
        uint32_t code = 0x8000 + 0x1000 * (i % 7);
        SCOPED_TRACE(entry);
        bus_writes().clear();
        resume_entry(state, entry);
        std::vector<bus_access> want;
        if (i < 7) {
            want.push_back({SPU + 16 * 3 + 0, code | 127, 2});
            want.push_back({SPU + 16 * 3 + 2, 0x0321, 2});
        } else {
            want.push_back({SPU + 16 * 3 + 2, code | 127, 2});
        }
        want.push_back({SPU + 16 * 3 + 6, 0x300, 2});
        EXPECT_EQ(spu_writes(), want);
    }
}

// ---------------------------------------------------------------------------
// Note to pitch

struct pitch_case {
    const char* what;
    uint32_t centre, centre_fine, note, fine, want;
};
// A semitone is four steps of g * 4155 >> 12, each cut to a whole number: 4096, 4155, 4214, 4274,
// 4335 = 0x10EF. Fine 16 is half a step, 4096 + 59 / 2, cut to 4125 = 0x101D. Results are held to
// 0x3FFF, which two octaves up (0x4000) already exceeds.
const pitch_case pitch_cases[] = {
    {"equal notes", 60, 0, 60, 0, 0x1000},
    {"a semitone up", 60, 0, 61, 0, 0x10EF},
    {"a semitone down", 60, 0, 59, 0, 0x0EF4},
    {"an octave up", 60, 0, 72, 0, 0x2000},
    {"an octave down", 60, 0, 48, 0, 0x0800},
    {"two octaves up", 60, 0, 84, 0, 0x3FFF},
    {"four octaves up", 10, 0, 58, 0, 0x3FFF},
    {"five octaves down", 70, 0, 10, 0, 0x0080},
    {"fine +16", 60, 0, 60, 16, 0x101D},
    {"centre fine 64", 60, 64, 60, 0, 0x0F63},
    {"only the low 16 bits count", 0x1003C, 0, 0x2003C, 0x10000, 0x1000},
};

TEST_F(SoundRegisters, NoteToPitchInterpolatesQuarterSemitones) {
    for (const auto& c : pitch_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(NOTE_PITCH, c.centre, c.centre_fine, c.note, c.fine), c.want);
    }
    EXPECT_EQ(LW(SANDBOX_SP - 8), 4096u) << "its factors in 8 bytes below the caller's sp";
}

// The whole range against a slow model: 2^(d/1536) by quarter semitones of 4155/4096 each,
// cut at every step, interpolated in 32 parts.
TEST_F(SoundRegisters, NoteToPitchMatchesASlowModelEverywhere) {
    // d counts 1/128 semitones, so an octave is 1536 and the range runs from five octaves down to
    // just below two up. The stride of 7 shares no factor with 32, so all 32 interpolation
    // positions are visited.
    for (int32_t d = -7680; d < 3072; d += 7) {
        uint32_t ad = d < 0 ? (uint32_t)-d : (uint32_t)d, q = ad / 1536, r = ad % 1536;
        // A downward distance that is not a whole number of octaves starts from the octave below
        // and climbs. For d = -128 the base is 4096 >> 1 = 2048 and the climb is 1536 - 128 =
        // 1408, or 44 quarter semitones.
        uint32_t base = d >= 0 ? 4096u << q : r == 0 ? 4096u >> q : 4096u >> (q + 1);
        uint32_t step = d >= 0 ? r : r == 0 ? 0 : 1536 - r;
        // g_prev and g are the factors on either side of the wanted pitch. The shift inside the
        // loop cuts at each step, so a closed formula for the power would not give the same low
        // bits.
        uint32_t g_prev = 4096, g = 4155;
        for (uint32_t k = 0; k < step / 32; k++) {
            g_prev = g;
            g = g * 4155 >> 12;
        }
        uint32_t p = base * g_prev, qv = base * g;
        // The difference is divided by 32 before it is multiplied by the position. Multiplying
        // first would keep bits that this order drops and could change the result.
        uint32_t want = (p + (step & 31) * ((qv - p) >> 5)) >> 12;
        if (want > 0x3FFF || (d >= 0 && q >= 2)) want = 0x3FFF;
        // Adding d to note 100 in 1/128 units keeps the sum positive over the whole range; the
        // lowest is 12800 - 7680 = 5120, note 40. A negative d thus becomes a lower note with a
        // fine part of 0 to 127.
        uint32_t note = 100 * 128 + (uint32_t)d;
        ASSERT_EQ(call(NOTE_PITCH, 100, 0, note >> 7, note & 127), want) << d;
    }
}

} // namespace
