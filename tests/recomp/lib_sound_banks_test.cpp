// Sound banks on the real runtime after the library init: the header parser's formats,
// checks, slot claims, reservation callback and sample address table, the mended limit on
// the highest sample number, and the bank calls (open, transfer by DMA 4, wait, close) with
// the transfer path between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

using namespace snd;

// Minus one has two uses here: it is the failure answer of the bank calls, and passed as the slot
// it asks for the first free one.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t HEADER = 0x80100000u;
// Lies 0x60000 bytes above HEADER, clear of the 0x20000-byte window the random-header test
// compares and of the second header that the transfer test writes at HEADER + 0x8000.
constexpr uint32_t SAMPLES = 0x80160000u;
constexpr uint32_t T_RESERVE = 0x807F0100u;

// A header with n + 1 samples of the given sizes and one program with one tone.
bank_spec simple_bank(std::vector<uint16_t> sizes, uint32_t id = 0x56414270u, int32_t version = 5) {
    bank_spec b;
    b.id = id;
    b.version = version;
    bank_program p;
    p.tones.resize(1);
    b.programs = {p};
    b.sizes = std::move(sizes);
    return b;
}

// What the test reservation callback saw, and its answer.
struct reserve_seen {
    uint32_t a0, a1, a2, sp, saved_s0, saved_ra;
    std::vector<uint32_t> sizes;
};
// The callback takes its input from guest registers and has no other way to reach the test, so its
// record and its answer are shared globals. SetUp resets both, and a test changes the answer
// before it parses.
std::vector<reserve_seen> reserves;
uint32_t reserve_answer;
void T_reserve(void) { T_ENTRY(807f0100);
    // The offsets follow the parser's 1072-byte frame: sizes start at sp + 16, s0 is saved at sp +
    // 1040 and ra in the last word, sp + 1068. The gap of 1024 bytes between sizes and s0 is room
    // for 256 size words, one for each sample number from 0 to 255.
    reserve_seen s{R[4], R[5], R[6], R[29], LW(R[29] + 1040), LW(R[29] + 1068), {}};
    // Four words are copied whatever the bank's sample count, so entries beyond that count are not
    // sizes. A test must look at no more than the number of samples it gave.
    for (uint32_t k = 0; k < 4; k++) s.sizes.push_back(LW(R[29] + 16 + 4 * k));
    reserves.push_back(s);
    R[2] = reserve_answer;
}

class SoundBanks : public ::testing::Test {
protected:
    void SetUp() override {
        sound_recorded_reset();
        functable_add(T_RESERVE, T_reserve);
        guest_idle_install(0x807F0000u);
        reserves.clear();
        // The same address the real allocation step gives first after the library init, so
        // expected addresses agree whether a test goes through parse or open.
        reserve_answer = 0x1010;
        sound_library_init();
    }
    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        return sound_call(fn, a0, a1, a2, a3);
    }
    // Goes through the real open and so through the real sound memory allocation. Use parse
    // instead where the reservation's answer has to be chosen or its arguments inspected.
    uint32_t open(const bank_spec& b, uint32_t slot, uint32_t at = HEADER) {
        bank_write(at, b);
        return call(BANK_OPEN, at, slot);
    }
    // Calls the parser directly with the recording callback as its reservation step. The last
    // argument has no meaning to the parser; it is handed on to the callback as a1.
    uint32_t parse(const bank_spec& b, uint32_t slot, uint32_t passed = 0x55) {
        bank_write(HEADER, b);
        return call(BANK_PARSE, HEADER, slot, T_RESERVE, passed);
    }
    // A successful parse leaves this word at 0 and a further parse is then refused, so a test that
    // parses again without a transfer has to set it back first. Otherwise a refusal would come
    // from the busy path and not from the header under test.
    void idle_path(void) { SW(TRANSFER_DONE, 1); }
};

// ---------------------------------------------------------------------------
// The header

struct format_case {
    const char* what;
    uint32_t id;
    int32_t version;
    // limit is the number of 16-byte records in the program table; unit is the bytes that one step
    // of a sample size stands for.
    uint32_t limit, unit;
};

TEST_F(SoundBanks, FormatAndVersionDecideTheProgramTableAndTheSizeUnit) {
    // The larger table needs both format 0x70 and the newer version, while the size unit follows
    // the version in both formats. Version -1 has to count as old: compared unsigned it would be
    // the highest version and give 128 and 8.
    const format_case cases[] = {
        {"format 0x70, version 5", 0x56414270u, 5, 128, 8},
        {"format 0x70, version 4", 0x56414270u, 4, 64, 4},
        {"format 0x71, version 7", 0x56414271u, 7, 64, 8},
        {"format 0x70, version -1", 0x56414270u, -1, 64, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        idle_path();
        reserves.clear();
        bank_spec b = simple_bank({0, 10}, c.id, c.version);
        EXPECT_EQ(parse(b, 0), 0u);
        EXPECT_EQ(LHU(PROGRAM_LIMIT), c.limit);
        // The tone blocks follow the 32-byte header and the program table, so they start at offset
        // 2080 with 128 records and at 1056 with 64.
        EXPECT_EQ(LW(BANK_TONES), HEADER + 32 + 16 * c.limit);
        ASSERT_EQ(reserves.size(), 1u);
        EXPECT_EQ(reserves[0].sizes[1], 10 * c.unit);
        EXPECT_EQ(LW(BANK_BYTES), 10 * c.unit);
        // Slot 0 is freed by hand because each case asks for it again and would be refused while
        // it is taken. The count has to go back along with the state.
        SB(BANK_STATE, 0);
        SH(BANK_COUNT, 0);
    }
}

TEST_F(SoundBanks, AWrongSignatureIsRefusedAndTheSlotGivenBack) {
    // Flips one bit at a time in the upper 24 bits. The low byte is left out because it selects
    // the format, as 0x70 and 0x71 do above, and is not part of the signature.
    for (uint32_t bit = 8; bit < 32; bit++) {
        SCOPED_TRACE(bit);
        idle_path();
        EXPECT_EQ(parse(simple_bank({0, 10}, 0x56414270u ^ (1u << bit)), 0xFFFFFFFFu), NONE);
        EXPECT_EQ(LBU(BANK_STATE), 0u);
        EXPECT_EQ(LHU(BANK_COUNT), 0u);
        EXPECT_EQ(LW(TRANSFER_DONE), 1u) << "the path is idle again";
        EXPECT_TRUE(reserves.empty());
    }
}

TEST_F(SoundBanks, AtMostTheProgramTableSizeOfProgramsWithTones) {
    bank_spec b = simple_bank({0, 10}, 0x56414270u, 4);
    // Changes just the count field; the bank still holds one program. The check is therefore on
    // the field against the table size, with 64 as the last value accepted for version 4.
    b.programs_field = 64;
    EXPECT_EQ(parse(b, 0xFFFFFFFFu), 0u) << "64 with a table of 64";
    SB(BANK_STATE, 0);
    SH(BANK_COUNT, 0);
    idle_path();
    b.programs_field = 65;
    EXPECT_EQ(parse(b, 0xFFFFFFFFu), NONE);
    EXPECT_EQ(LHU(BANK_COUNT), 0u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
}

// The program table holds two sample starts a record: a highest sample number above 2L - 1
// would write past it, into the first tone block.
TEST_F(SoundBanks, AHighestSampleNumberBeyondTheProgramTableIsRefused) {
    // Sizes for samples 0 to 128. Sample n's address goes into record n / 2, so number 128 would
    // need record 64, one past the table's last record, 63.
    std::vector<uint16_t> sizes(129, 1);
    bank_spec b = simple_bank(sizes, 0x56414270u, 4); // 64 records: at most sample 127
    b.programs[0].tones[0].volume = 0x5A;
    bank_write(HEADER, b);
    // Covers the place an unchecked write would hit: the entry for sample 128 would fall at 16 *
    // 64 + 12 from the table's start, which is 12 bytes into these 64.
    std::vector<uint8_t> tones = guest_read(HEADER + 32 + 16 * 64, 64);
    std::vector<uint8_t> records = guest_read(HEADER + 32, 16 * 64);
    EXPECT_EQ(call(BANK_PARSE, HEADER, 0xFFFFFFFFu, T_RESERVE, 0), NONE);
    EXPECT_EQ(guest_read(HEADER + 32 + 16 * 64, 64), tones) << "nothing written past the table";
    EXPECT_EQ(guest_read(HEADER + 32, 16 * 64), records) << "nothing written at all";
    EXPECT_TRUE(reserves.empty());
    EXPECT_EQ(LBU(BANK_STATE), 0u);
    EXPECT_EQ(LHU(BANK_COUNT), 0u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    // 127 fits, and so does 255 with the table of 128.
    idle_path();
    sizes.resize(128);
    EXPECT_EQ(parse(simple_bank(sizes, 0x56414270u, 4), 0xFFFFFFFFu), 0u);
    idle_path();
    std::vector<uint16_t> big(256, 1);
    // The answer is 1 because the 128-sample bank parsed just before still holds slot 0. The
    // highest number here is 255, which is 2 * 128 - 1.
    EXPECT_EQ(parse(simple_bank(big), 0xFFFFFFFFu), 1u);
}

// ---------------------------------------------------------------------------
// Slots

TEST_F(SoundBanks, SlotRequestsTakeTheFreeSlotAskedFor) {
    // State 0 is a free slot, 2 one waiting for its samples and 1 one whose transfer has been
    // started. The count is set to match the three slots taken by hand, since the parser adjusts
    // it without recounting the states.
    SB(BANK_STATE + 0, 1);
    SB(BANK_STATE + 1, 1);
    SB(BANK_STATE + 3, 2);
    SH(BANK_COUNT, 3);
    EXPECT_EQ(parse(simple_bank({0, 8}), 3), NONE) << "slot 3 is taken";
    EXPECT_EQ(LBU(BANK_STATE + 3), 2u);
    EXPECT_EQ(LHU(BANK_COUNT), 3u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    EXPECT_EQ(parse(simple_bank({0, 8}), 0xFFFFFFFFu), 2u) << "the first free";
    EXPECT_EQ(LHU(BANK_COUNT), 4u);
    EXPECT_EQ(LBU(BANK_STATE + 2), 2u);
    EXPECT_EQ(LW(TRANSFER_DONE), 0u) << "the path stays claimed until the transfer's end is seen";
    EXPECT_EQ(parse(simple_bank({0, 8}), 0xFFFFFFFFu), NONE) << "a second open before the transfer";
    EXPECT_EQ(LHU(BANK_COUNT), 4u);
    EXPECT_EQ(LW(TRANSFER_DONE), 0u) << "and it leaves the path as it was";
    // 16 is the first number past the table, and 0xFFFFFFFE is -2, which must not start the search
    // for a free slot that -1 does. 0x8000 is out of range whether read as a word or as a signed
    // halfword.
    for (uint32_t bad : {16u, 0xFFFFFFFEu, 0x8000u}) {
        SCOPED_TRACE(bad);
        idle_path();
        EXPECT_EQ(parse(simple_bank({0, 8}), bad), NONE);
        EXPECT_EQ(LHU(BANK_COUNT), 4u);
    }
    for (uint32_t s = 0; s < 16; s++) SB(BANK_STATE + s, 1);
    SH(BANK_COUNT, 16);
    idle_path();
    EXPECT_EQ(parse(simple_bank({0, 8}), 0xFFFFFFFFu), NONE);
    EXPECT_EQ(LHU(BANK_COUNT), 16u);
    // The open passes a1 as a signed halfword: 0x10002 asks for slot 2.
    for (uint32_t s = 0; s < 16; s++) SB(BANK_STATE + s, 0);
    SH(BANK_COUNT, 0);
    idle_path();
    EXPECT_EQ(open(simple_bank({0, 8}), 0x10002), 2u);
}

TEST_F(SoundBanks, OpenWithSlot16FailsAtOnce) {
    EXPECT_EQ(open(simple_bank({0, 8}), 16), NONE);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
}

// ---------------------------------------------------------------------------
// The reservation and the address table

TEST_F(SoundBanks, TheReservationSeesTheRoundedSizeAndTheFrame) {
    bank_spec b = simple_bank({0, 100, 50}, 0x56414270u, 4); // 0, 400 and 200 bytes
    EXPECT_EQ(parse(b, 5, 0x1234), 5u);
    ASSERT_EQ(reserves.size(), 1u);
    EXPECT_EQ(reserves[0].a0, 640u) << "600 bytes, rounded up to 64";
    EXPECT_EQ(reserves[0].a1, 0x1234u) << "the open's a3";
    EXPECT_EQ(reserves[0].a2, 5u);
    EXPECT_EQ(reserves[0].sp, SANDBOX_SP - 1072) << "the parser's frame";
    // Drops the fourth word the callback copied, which lies beyond this bank's three samples.
    reserves[0].sizes.resize(3);
    EXPECT_EQ(reserves[0].sizes, (std::vector<uint32_t>{0, 400, 200})) << "the sizes in the frame";
    // The sandbox's starting pattern for a register is 0xC0DE0000 plus 0x111 times its number, and
    // s0 is register 16. Finding that value here shows the parser saved the caller's s0 at this
    // place.
    EXPECT_EQ(reserves[0].saved_s0, 0xC0DE0000u + 16 * 0x111u) << "s0 in the frame";
    // Entries: (0x1010 + 0) / 8, (0x1010 + 400) / 8, (0x1010 + 600) / 8.
    EXPECT_EQ(LHU(HEADER + 32 + 12), 0x202u);
    // Entries are in units of 8 bytes, two to a record, at offset 12 for even numbers and 14 for
    // odd ones. Each adds the sizes up to and including its own, so entry 1 is (4112 + 0 + 400) /
    // 8 = 564, or 0x234.
    EXPECT_EQ(LHU(HEADER + 32 + 14), 0x234u);
    EXPECT_EQ(LHU(HEADER + 32 + 16 + 12), 0x24Du);
    EXPECT_EQ(LW(BANK_MEMORY + 4 * 5), 0x1010u);
    EXPECT_EQ(LW(BANK_BYTES + 4 * 5), 600u) << "the unrounded sum";
    EXPECT_EQ(LBU(BANK_STATE + 5), 2u);
    EXPECT_EQ(LW(BANK_HEADERS + 4 * 5), HEADER);
    EXPECT_EQ(LW(BANK_PROGRAMS + 4 * 5), HEADER + 32);
}

TEST_F(SoundBanks, OneSampleWritesOneAddressEntry) {
    bank_spec b = simple_bank({0});
    bank_write(HEADER, b);
    // Markers in the places of entries 1 and 2. A loop that wrote addresses in pairs, or ran one
    // step too far, would overwrite them.
    SH(HEADER + 32 + 14, 0xAAAA);
    SH(HEADER + 32 + 16 + 12, 0xBBBB);
    EXPECT_EQ(call(BANK_PARSE, HEADER, 0, T_RESERVE, 0), 0u);
    EXPECT_EQ(LHU(HEADER + 32 + 12), 0x1010u / 8);
    EXPECT_EQ(LHU(HEADER + 32 + 14), 0xAAAAu);
    EXPECT_EQ(LHU(HEADER + 32 + 16 + 12), 0xBBBBu);
    EXPECT_EQ(reserves[0].a0, 0u);
}

TEST_F(SoundBanks, ProgramRecordsGetTheirToneBlockNumbers) {
    bank_spec b;
    b.programs.resize(6);
    for (uint32_t p : {1u, 2u, 5u}) b.programs[p].tones.resize(1);
    b.sizes = {0, 8};
    bank_write(HEADER, b);
    EXPECT_EQ(call(BANK_PARSE, HEADER, 0, T_RESERVE, 0), 0u);
    // The word at offset 8 of a record is the number of programs with tones before it. Programs 1,
    // 2 and 5 get blocks 0, 1 and 2; an empty program gets the number the next one with tones will
    // use. The filling goes on past the six programs to the table's last record.
    const uint32_t want[] = {0, 0, 1, 2, 2, 2, 3, 3};
    for (uint32_t p = 0; p < 8; p++) EXPECT_EQ(LW(HEADER + 32 + 16 * p + 8), want[p]) << p;
    EXPECT_EQ(LW(HEADER + 32 + 16 * 127 + 8), 3u);
}

TEST_F(SoundBanks, AReservationEndingBeyondSoundMemoryIsRefusedButStaysReserved) {
    // Leaves 64 bytes below the end of sound memory, while the bank's 16 size units of 8 bytes
    // need 128.
    reserve_answer = 0x7FFC0;
    sandbox_fake(RELEASE);
    EXPECT_EQ(parse(simple_bank({0, 16}), 0), NONE) << "0x7FFC0 + 128 > 0x80000";
    EXPECT_EQ(LBU(BANK_STATE), 0u);
    EXPECT_EQ(LHU(BANK_COUNT), 0u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    EXPECT_TRUE(sandbox_fake_calls(RELEASE).empty()) << "the reserved block is not given back";
    EXPECT_EQ(LW(BANK_MEMORY), 0u) << "nor recorded";
}

TEST_F(SoundBanks, ExhaustedSoundMemoryFreesTheSlotThroughTheAllocationStep) {
    bank_spec b = simple_bank({0, 0xFFFF}); // 0x7FFF8 bytes: more than there is
    SH(BANK_COUNT, 3);
    // The count goes from 3 to 4 when the slot is claimed and back to 3 on failure. That undoing
    // is done by the allocation step, as the direct call below shows, and not by the parser.
    EXPECT_EQ(open(b, 4), NONE);
    EXPECT_EQ(LBU(BANK_STATE + 4), 0u);
    EXPECT_EQ(LHU(BANK_COUNT), 3u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    // The step on its own.
    SB(BANK_STATE + 6, 1);
    SW(TRANSFER_DONE, 0);
    EXPECT_EQ(call(BANK_ALLOCATE, 0x80000, 0, 6), NONE);
    EXPECT_EQ(LBU(BANK_STATE + 6), 0u);
    EXPECT_EQ(LHU(BANK_COUNT), 2u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    EXPECT_EQ(call(BANK_ALLOCATE, 64, 0, 6), 0x1010u);
}

// Headers come from the data file: whatever a header holds, the parser writes only its own
// program table and the bank bookkeeping, and answers a slot or -1 with the slot states and
// the count consistent.
TEST_F(SoundBanks, ArbitraryHeadersWriteOnlyTheirProgramTable) {
    constexpr uint32_t WINDOW = 0x20000;
    uint32_t seed = 0x2468ACE1u;
    auto next = [&seed]() {
        // A xorshift generator with a fixed start, so a failing round comes back the same on the
        // next run. The start must not be zero, because zero shifts and xors to zero for ever.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> h(0x4000);
        for (auto& b : h) b = (uint8_t)next();
        // A quarter of the rounds take a wholly random word. The others carry the right signature,
        // half of them with format 0x70 and the rest with a random format byte, so that the parser
        // gets beyond its first check.
        uint32_t id = next() % 4 == 0 ? next() : (0x564142u << 8) | (next() % 2 ? 0x70u : next() & 0xFF);
        for (int b = 0; b < 4; b++) h[b] = (uint8_t)(id >> (8 * b));
        // Half the rounds get a version from -2 to 9 and a halfword at offset 18 from 0 to 139,
        // which straddles the table sizes 64 and 128. Purely random bytes would seldom come near
        // those limits.
        if (next() % 2) {
            int32_t version = (int32_t)(next() % 12) - 2;
            for (int b = 0; b < 4; b++) h[4 + b] = (uint8_t)((uint32_t)version >> (8 * b));
            h[19] = 0;
            h[18] = (uint8_t)(next() % 140);
        }
        // A third of the reservations fail. The others answer a multiple of 8 from 0x1010 up to
        // 0x41008, so whether the bank still ends within sound memory depends on its size.
        reserve_answer = next() % 3 == 0 ? 0xFFFFFFFFu : 0x1010 + 8 * (next() % 0x8000);
        guest_write(HEADER, h.data(), (uint32_t)h.size());
        std::vector<uint8_t> before = guest_read(HEADER, WINDOW);
        uint32_t count = LHU(BANK_COUNT);
        idle_path();
        uint32_t r = call(BANK_PARSE, HEADER, 0xFFFFFFFFu, T_RESERVE, 0);
        std::vector<uint8_t> after = guest_read(HEADER, WINDOW);
        uint32_t limit = LHU(PROGRAM_LIMIT);
        for (uint32_t i = 0; i < WINDOW; i++) {
            // Within the table just the second half of each 16-byte record may change: the tone
            // block number at offset 8 and the two sample addresses at 12 and 14. The table starts
            // at offset 32, a multiple of 16, so i % 16 is the offset in the record.
            bool table = i >= 32 && i < 32 + 16 * limit && (i % 16) >= 8;
            if (!table) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the program table";
            }
        }
        if (r == NONE) {
            // After a failed reservation the real allocation step gives the slot and the count
            // back. The test callback does not, so the count is not compared in that case.
            if (reserve_answer != NONE) {
                ASSERT_EQ(LHU(BANK_COUNT), count);
            }
        } else {
            ASSERT_LT(r, 16u);
            ASSERT_EQ(LBU(BANK_STATE + r), 2u);
            ASSERT_EQ(LHU(BANK_COUNT), count + 1);
            // The recorded size is the unrounded sum, so it is rounded up to 64 here as the
            // reservation was before its end is held against the 0x80000 bytes of sound memory.
            ASSERT_LE(LW(BANK_MEMORY + 4 * r) + ((LW(BANK_BYTES + 4 * r) + 63) & ~63u), 0x80000u);
            SB(BANK_STATE + r, 0); // free it again for the next round
            SH(BANK_COUNT, count);
        }
    }
}

// ---------------------------------------------------------------------------
// Transfer, wait, close

TEST_F(SoundBanks, SamplesReachSoundMemoryByDmaAndAreWaitedFor) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 31 + 7);
    guest_write(SAMPLES, data.data(), 1000);
    bank_spec b = simple_bank({0, 100, 25}); // 800 and 200 bytes
    EXPECT_EQ(open(b, 0), 0u);
    uint32_t at = LW(BANK_MEMORY);
    EXPECT_EQ(at, 0x1010u);
    // Drops the register writes made by the init and the open, so the exact comparisons below see
    // the transfer's alone.
    bus_writes().clear();
    EXPECT_EQ(call(BANK_TRANSFER, SAMPLES, 0), 0u);
    EXPECT_EQ(bus_writes_to(CH4_CHCR), (std::vector<bus_access>{{CH4_CHCR, 0x01000201u, 4}}));
    // The 1000 bytes go out as 16 blocks of 16 words, 1024 bytes in all. The reservation's
    // rounding to 64 bytes gives the last, partly used block room in sound memory.
    EXPECT_EQ(bus_writes_to(CH4_BCR), (std::vector<bus_access>{{CH4_BCR, (16u << 16) | 16u, 4}}));
    EXPECT_EQ(LBU(BANK_STATE), 1u);
    for (uint32_t i = 0; i < 1000; i++) ASSERT_EQ(spu.ram[at + i], data[i]) << i;
    EXPECT_EQ(call(BANK_WAIT, 1), 1u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    EXPECT_EQ(call(BANK_WAIT, 0), 1u) << "nothing outstanding";
    EXPECT_EQ(call(SELECT, 0, 0), 0u) << "the bank can be selected now";
    // The second header goes elsewhere because the first bank's bookkeeping points into its
    // header, whose program table stays in use there.
    EXPECT_EQ(open(b, 1, HEADER + 0x8000), 1u) << "and the next bank opened";
}

// The transfer event is delivered twice for every transfer (by the channel's end and by the
// completion handler) and the work-area clear of the library init leaves the last one ready:
// the first test after it answers 1 before this bank's transfer has ended. The samples are
// in sound memory from the transfer's start.
TEST_F(SoundBanks, ACompletedTestMayTakeAnEarlierTransfersReadiness) {
    uint32_t ev = LW(TRANSFER_EVENT) & 31;
    ASSERT_EQ(bios_state.ev[ev].state, (uint32_t)BIOS_STATE_READY) << "left ready by the init's clear";
    EXPECT_EQ(open(simple_bank({0, 100}), 0), 0u);
    EXPECT_EQ(call(BANK_TRANSFER, SAMPLES, 0), 0u);
    // Read before the wait, so the clock can be compared with this transfer's own end afterwards.
    uint64_t end = io_state.dma_end[4];
    EXPECT_EQ(call(BANK_WAIT, 0), 1u);
    EXPECT_LT(psx_cycles, end) << "answered before the end";
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    // Its own end makes the event ready again for whatever test comes next.
    guest_idle_until(end + 2000);
    EXPECT_EQ(bios_state.ev[ev].state, (uint32_t)BIOS_STATE_READY);
}

TEST_F(SoundBanks, TransferNeedsASlotWaitingForItsSamples) {
    EXPECT_EQ(open(simple_bank({0, 8}), 0), 0u);
    EXPECT_EQ(call(BANK_TRANSFER, SAMPLES, 0), 0u);
    call(BANK_WAIT, 1);
    // Set to 0 by hand so that the 1 seen after the refusal must have been written by the refused
    // call and is not left from the wait.
    SW(TRANSFER_DONE, 0);
    EXPECT_EQ(call(BANK_TRANSFER, SAMPLES, 0), NONE) << "already transferred";
    EXPECT_EQ(LW(TRANSFER_DONE), 1u) << "the path is released";
    EXPECT_EQ(LBU(BANK_STATE), 1u);
    SW(TRANSFER_DONE, 0);
    EXPECT_EQ(call(BANK_TRANSFER, SAMPLES, 16), NONE);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    // A reserved address that the start-address call refuses.
    SB(BANK_STATE + 7, 2);
    // The slot is put in the waiting state by hand, so the call passes the state check and fails
    // later, at the start address. 0x800 is below 0x1010, the first address the allocation gives
    // out.
    SW(BANK_MEMORY + 4 * 7, 0x800);
    SW(TRANSFER_DONE, 0);
    EXPECT_EQ(call(BANK_TRANSFER, SAMPLES, 7), NONE);
    EXPECT_EQ(LBU(BANK_STATE + 7), 2u) << "the slot keeps its state";
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
}

TEST_F(SoundBanks, CloseFreesMemoryAndSlotAndGivesUpAnOutstandingTransfer) {
    EXPECT_EQ(open(simple_bank({0, 100}), 2), 2u); // state 2, transfer outstanding
    uint32_t count = LHU(BANK_COUNT);
    call(BANK_CLOSE, 2);
    EXPECT_EQ(LBU(BANK_STATE + 2), 0u);
    EXPECT_EQ(LHU(BANK_COUNT), count - 1);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    // ALLOC_TABLE holds a pointer to the table, hence the double load. The first entry keeps its
    // address, 0x1010, with bit 30 set to mark the block free.
    EXPECT_EQ(LW(LW(ALLOC_TABLE)), 0x40001010u) << "its memory is free again";
    // A free slot, or slot 16: nothing.
    SH(BANK_COUNT, 5);
    call(BANK_CLOSE, 2);
    call(BANK_CLOSE, 16);
    // State 3 is neither waiting nor transferred, and close leaves such a slot alone. The count of
    // 5 would show a stray decrement from any of the three calls.
    SB(BANK_STATE + 9, 3);
    call(BANK_CLOSE, 9);
    EXPECT_EQ(LHU(BANK_COUNT), 5u);
    EXPECT_EQ(LBU(BANK_STATE + 9), 3u);
}

} // namespace
