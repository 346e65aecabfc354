// The register bus's dispatch through the real memory map: which register an address
// names, sub-word accesses, the stored-only registers, the ports of the GPU and the sound
// processor, unemulated addresses, reset and the event-point hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/platform/clock.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

// Sends guest loads and stores through the sandbox's memory map to the register bus, and checks
// the values, hook calls, clock and trace text that come back. bus_fresh() prepares the bus:
// sandbox reset, default hooks, install, then register reset. A test that watches the GPU or sound
// ports calls install_port_fakes() after it, because bus_fresh() would put the defaults back. The
// fakes record what reaches them in variables shared by the whole file. The last group of tests
// counts and times port accesses by section, behind a switch that has to be started and stopped.
void bus_fresh() {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
}

// Counts matches rather than lines: the search resumes one character after each match, so a needle
// ending in a newline counts the lines that end with it.
int count_lines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// The variable is set before the remembered environment is dropped, so the next look at it finds
// tracing on. Each test that calls this unsets SK_TRACE itself.
void trace_on() {
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
}

// Recording fakes of the GPU and sound ports.
std::vector<uint32_t> gp0_words, gp1_words;
// Register index and value of each write, in order of arrival. The index counts halfwords from
// 0x1F801C00.
std::vector<std::pair<uint32_t, uint16_t>> spu_writes;
// install_port_fakes() leaves this value alone, so a test that depends on the status sets it
// itself.
uint32_t gpu_status_value;
int spu_resets, spu_frames;

uint32_t fake_status(void) { return gpu_status_value; }
// Four different bytes, so a narrow read shows which of them it took: the halfword at 0x1F801812
// is 0xA1B2.
uint32_t fake_gpuread(void) { return 0xA1B2C3D4u; }
void fake_gp0(uint32_t w) { gp0_words.push_back(w); }
void fake_gp1(uint32_t w) { gp1_words.push_back(w); }
// The multiplier 0x101 puts the index in both bytes, so a wrong register or a swapped half shows:
// index 0xD4 gives 0x1000 + 0xD4D4 = 0xE4D4.
uint16_t fake_spu_read(uint32_t i) { return (uint16_t)(0x1000u + i * 0x0101u); }
void fake_spu_write(uint32_t i, uint16_t v) { spu_writes.push_back({i, v}); }
void fake_spu_reset(void) { spu_resets++; }
void fake_spu_frame(void) { spu_frames++; }

// Empties the records as well, so a sound reset made by bus_fresh() is not counted. The DMA,
// render and event hooks keep what they had.
void install_port_fakes() {
    gp0_words.clear();
    gp1_words.clear();
    spu_writes.clear();
    spu_resets = spu_frames = 0;
    io_hooks.gpu_status = fake_status;
    io_hooks.gpu_read = fake_gpuread;
    io_hooks.gpu_gp0 = fake_gp0;
    io_hooks.gpu_gp1 = fake_gp1;
    io_hooks.spu_read = fake_spu_read;
    io_hooks.spu_write = fake_spu_write;
    io_hooks.spu_reset = fake_spu_reset;
    io_hooks.spu_frame = fake_spu_frame;
}

} // namespace

TEST(IoSeams, DefaultsAreTheAbsentComponents) {
    bus_fresh();
    EXPECT_EQ(io_hooks.gpu_read(), 0u);
    EXPECT_EQ(io_hooks.gpu_status(), 0u);
    int first = 7, held = 8, needed = 9;
    EXPECT_EQ(io_hooks.gpu_pending(&first, &held, &needed), 0);
    EXPECT_EQ(io_hooks.spu_read(0), 0u);
    EXPECT_EQ(io_hooks.spu_read(0x1FF), 0u);
    uint32_t next = 0x12345678u;
    EXPECT_EQ(io_hooks.track_render_dma(0x600000u, &next), 0);
    EXPECT_EQ(io_hooks.external_models_dma(0x200000u, &next), 0);
    EXPECT_EQ(next, 0x12345678u) << "a hook that claims nothing leaves the link alone";
    EXPECT_EQ(*io_hooks.skr_active, 0);
    // Through the map: the absent GPU and sound processor read 0.
    EXPECT_EQ(LW(0x1F801810u), 0u);
    EXPECT_EQ(LW(0x1F801814u), 0u);
    EXPECT_EQ(LW(0x1F801C00u), 0u);
    EXPECT_EQ(LHU(0x1F801DAEu), 0u);
    // The rest does nothing: writes to the ports, vblank audio, the kernel event and the
    // end-of-walk hooks leave guest memory and the clock alone.
    SW(0x80001000u, 0x5555AAAAu);
    uint64_t t = psx_cycles;
    SW(0x1F801810u, 0xE1000000u);
    SW(0x1F801814u, 0x08000000u);
    SH(0x1F801C00u, 0x3FFFu);
    // psx_ram + 0x1000 is the host side of guest address 0x80001000, the word that is compared
    // after the last call.
    io_hooks.spu_dma(psx_ram + 0x1000, 0);
    io_hooks.spu_frame();
    io_hooks.bios_deliver_event(IO_SPU_EVENT_CLASS, IO_SPU_EVENT_SPEC);
    io_hooks.track_render_dma_end();
    io_hooks.external_models_dma_end();
    io_hooks.skr_dma_begin(0);
    io_hooks.skr_dma_end(1);
    EXPECT_EQ(LW(0x80001000u), 0x5555AAAAu);
    EXPECT_EQ(psx_cycles, t);
}

TEST(IoSeams, SetDefaultsUndoesFakes) {
    bus_fresh();
    install_port_fakes();
    gpu_status_value = 0x1C000000u;
    // This read proves that the fake was in place, so the 0 below can only come from the defaults.
    EXPECT_EQ(LW(0x1F801814u), 0x1C000000u);
    io_hooks_set_defaults();
    EXPECT_EQ(LW(0x1F801814u), 0u);
}

TEST(IoInstall, MemoryMapReachesTheBusAndTheEventPoint) {
    // The steps of bus_fresh() are written out here, because the first read has to happen before
    // io_install().
    sandbox_reset();
    io_hooks_set_defaults();
    EXPECT_EQ(LW(0x1F8010F0u), 0u) << "before install the map's absent bus answers";
    io_install();
    io_reset();
    EXPECT_EQ(LW(0x1F8010F0u), 0x07654321u);
    EXPECT_EQ(psx_hooks.io_update, &io_update);
    EXPECT_EQ(psx_hooks.io_vblank, &io_vblank);
    EXPECT_EQ(psx_hooks.io_next_deadline, &io_next_deadline);
}

TEST(IoReset, RestoresResetValuesAndResetsTheSoundProcessor) {
    bus_fresh();
    install_port_fakes();
    // Each register gets a value other than its reset value first, so the checks below can pass
    // only if io_reset() restores it.
    SW(0x1F8010F0u, 0u);
    SW(0x1F801060u, 0u);
    SW(0x1F801010u, 0x1234u);
    SW(0x1F8010F4u, 0x00FF0000u);
    SW(0x1F801074u, 0x7FFu);
    SW(0x1F8010A0u, 0x00123456u);
    SW(0x1F801104u, 0x0108u);
    io_reset();
    EXPECT_EQ(spu_resets, 1);
    EXPECT_EQ(LW(0x1F8010F0u), 0x07654321u);
    EXPECT_EQ(LW(0x1F801060u), 0xB88u);
    EXPECT_EQ(LW(0x1F801010u), 0u);
    EXPECT_EQ(LW(0x1F8010F4u), 0u);
    EXPECT_EQ(sk_imask, 0u);
    EXPECT_EQ(LW(0x1F8010A0u), 0u);
    EXPECT_EQ(LW(0x1F801104u), 0x400u) << "mode 0, read with bit 10";
    // The largest 64-bit value lies beyond any cycle the clock will reach: after a reset nothing
    // is due.
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
}

TEST(IoVblank, RaisesInterruptZeroThenRunsTheFrameAudio) {
    bus_fresh();
    install_port_fakes();
    // Setting the clock to the blank's cycle by hand lets psx_events() take it at once, with no
    // guest code to run up to it.
    psx_cycles = PSX_VBLANK_CYCLES;
    psx_events();
    EXPECT_EQ(sk_istat & 1u, 1u);
    EXPECT_EQ(spu_frames, 1);
}

// Every register of 32 bits answers a byte or halfword access with the bytes it names, so
// an LHU of an upper half sees the upper half.
TEST(IoSubword, ReadsTakeTheBytesTheyName) {
    bus_fresh();
    install_port_fakes();
    gpu_status_value = 0x1C2B3A49u;
    SW(0x1F8010B0u, 0x00ABCDEFu); // MADR of channel 3 (stored, channel not emulated)
    SW(0x1F8010A4u, 0x00100004u); // BCR of channel 2
    SW(0x1F801004u, 0x12345678u); // memory control word 1
    SW(0x1F801118u, 0x0000BEEFu); // target of counter 1
    SW(0x1F801074u, 0x000007FFu); // I_MASK
    SW(0x1F8010F4u, 0x00840000u); // DICR: channel 2 enable, master enable
    struct row {
        uint32_t addr;
        int size;
        uint32_t expect;
    };
    // Bytes are numbered from the low end. MADR holds 0x00ABCDEF, so the byte at 0x1F8010B1 is
    // 0xCD and the halfword at 0x1F8010B2 is 0x00AB.
    const row rows[] = {
        {0x1F8010B0u, 4, 0x00ABCDEFu}, {0x1F8010B2u, 2, 0x00ABu}, {0x1F8010B1u, 1, 0xCDu},
        {0x1F8010B2u, 1, 0xABu},       {0x1F8010B3u, 1, 0x00u},   {0x1F8010A6u, 2, 0x0010u},
        {0x1F8010F2u, 2, 0x0765u},     {0x1F8010F3u, 1, 0x07u},   {0x1F8010F1u, 1, 0x43u},
        {0x1F801061u, 1, 0x0Bu},       {0x1F801006u, 2, 0x1234u}, {0x1F801005u, 1, 0x56u},
        {0x1F801119u, 1, 0xBEu},       {0x1F801075u, 1, 0x07u},   {0x1F8010F6u, 1, 0x84u},
        {0x1F801816u, 2, 0x1C2Bu},     {0x1F801815u, 1, 0x3Au},   {0x1F801812u, 2, 0xA1B2u},
    };
    for (const row& r : rows) {
        uint32_t got = r.size == 4 ? LW(r.addr) : r.size == 2 ? LHU(r.addr) : LBU(r.addr);
        EXPECT_EQ(got, r.expect) << std::hex << "address 0x" << r.addr << " size " << r.size;
    }
}

TEST(IoSubword, UpperHalfOfABusyChannelsControlShowsTheBusyBit) {
    bus_fresh();
    SW(0x1F8010A0u, 0x00010000u);
    SW(0x1F8010A4u, 0x00000010u);
    SW(0x1F8010A8u, 0x01000001u); // block to the GPU, start
    // The busy bit is bit 24 of the register, so it is bit 8 of the upper halfword and bit 0 of
    // the top byte. The test makes no call to io_update() after the start, so the transfer has not
    // finished.
    EXPECT_EQ(LHU(0x1F8010AAu) & 0x0100u, 0x0100u);
    EXPECT_EQ(LBU(0x1F8010ABu), 0x01u);
    EXPECT_EQ(LHU(0x1F8010A8u), 0x0001u);
}

// A narrower write changes only the bytes it names; the other bytes keep the register's
// value, except that write-one-to-clear and start bits outside the written bytes count as 0.
TEST(IoSubword, WritesChangeOnlyTheBytesTheyName) {
    bus_fresh();
    SW(0x1F8010B0u, 0x00003456u);
    SH(0x1F8010B2u, 0x0012u);
    EXPECT_EQ(LW(0x1F8010B0u), 0x00123456u);
    // 0x00123456 with byte 1 replaced by 0x9A is 0x00129A56. The 0x12 that the halfword write left
    // above it must survive.
    SB(0x1F8010B1u, 0x9Au);
    EXPECT_EQ(LW(0x1F8010B0u), 0x00129A56u);
    SH(0x1F8010F2u, 0x0123u);
    EXPECT_EQ(LW(0x1F8010F0u), 0x01234321u);
    SW(0x1F801004u, 0x12345678u);
    SH(0x1F801006u, 0xCAFEu);
    EXPECT_EQ(LW(0x1F801004u), 0xCAFE5678u);
    SB(0x1F801063u, 0x01u);
    EXPECT_EQ(LW(0x1F801060u), 0x01000B88u);
    // Byte 1 of I_MASK covers bits 8 to 15, so 0x03 sets bits 8 and 9, which is 0x300.
    SB(0x1F801075u, 0x03u);
    EXPECT_EQ(sk_imask, 0x300u);
}

TEST(IoSubword, InterruptStatusAcknowledgesOnlyWrittenBits) {
    bus_fresh();
    // Bits 0, 3 and 7 are raised. A zero acknowledges here, so a narrow write must not treat the
    // bytes it does not name as zeros.
    sk_istat = 0x89u;
    SH(0x1F801072u, 0x0000u); // the upper half: nothing of the low bits is acknowledged
    EXPECT_EQ(sk_istat, 0x89u);
    SB(0x1F801070u, 0xF7u); // acknowledge bit 3
    EXPECT_EQ(sk_istat, 0x81u);
    // Zeros in the second byte acknowledge bits 8 to 15 only, none of which is raised.
    SB(0x1F801071u, 0x00u);
    EXPECT_EQ(sk_istat, 0x81u);
}

TEST(IoSubword, DmaInterruptFlagsClearOnlyFromTheirOwnByte) {
    bus_fresh();
    SW(0x1F8010F4u, 0x00040000u); // channel 2 enable
    // A GPU block transfer of one word completes with its flag.
    SW(0x1F8010A4u, 1u);
    SW(0x1F8010A8u, 0x01000001u);
    // Moves the clock past the end of the one-word transfer, so io_update() completes it and
    // raises its flag.
    psx_cycles += 1000;
    io_update();
    // Bit 18 is the enable of channel 2 and bit 26 its flag. The steps below keep or clear this
    // flag, so the test stops here if it is not set.
    ASSERT_EQ(LW(0x1F8010F4u), 0x04040000u);
    SB(0x1F8010F6u, 0x84u); // enables byte: the flag stays, the write sets no master flag
    EXPECT_EQ(LW(0x1F8010F4u), 0x04840000u);
    SB(0x1F8010F4u, 0x3Fu);
    EXPECT_EQ(LW(0x1F8010F4u), 0x0484003Fu);
    SB(0x1F8010F7u, 0x04u); // flags byte: write one to clear
    EXPECT_EQ(LW(0x1F8010F4u), 0x0084003Fu);
}

TEST(IoSubword, GpuPortWritesCarryTheirBytesInPlace) {
    bus_fresh();
    install_port_fakes();
    SW(0x1F801810u, 0xE1000123u);
    // The bytes a narrow port write does not name go out as zeros, not merged with the previous
    // word: 0xE100 in the upper half becomes 0xE1000000.
    SH(0x1F801812u, 0xE100u);
    SB(0x1F801817u, 0x03u);
    ASSERT_EQ(gp0_words.size(), 2u);
    EXPECT_EQ(gp0_words[0], 0xE1000123u);
    EXPECT_EQ(gp0_words[1], 0xE1000000u);
    ASSERT_EQ(gp1_words.size(), 1u);
    EXPECT_EQ(gp1_words[0], 0x03000000u);
}

TEST(IoSoundPort, HalfwordRegistersByIndex) {
    bus_fresh();
    install_port_fakes();
    // spu_read(i) = 0x1000 + 0x101 i
    EXPECT_EQ(LW(0x1F801C00u), 0x10001000u | (0x1101u << 16));
    EXPECT_EQ(LHU(0x1F801C02u), 0x1101u);
    // (0x1F801DA8 - 0x1F801C00) / 2 = 0xD4, and the upper half of the word comes from the next
    // register, 0xD5.
    EXPECT_EQ(LW(0x1F801DA8u), (0x1000u + 0xD4u * 0x101u) | ((0x1000u + 0xD5u * 0x101u) << 16));
    EXPECT_EQ(LBU(0x1F801C03u), 0x11u) << "the odd byte is the high half of the register";
    EXPECT_EQ(LBU(0x1F801C02u), 0x01u);
    SH(0x1F801C02u, 0xBEEFu);
    // A word becomes two halfword writes, low half first: 0xBBBB to register 2, then 0xAAAA to
    // register 3.
    SW(0x1F801C04u, 0xAAAABBBBu);
    // A byte reaches the port as a whole halfword with the other byte zero: 0x12 at the odd
    // address becomes 0x1200, and 0x34 at the even one becomes 0x0034.
    SB(0x1F801C07u, 0x12u);
    SB(0x1F801C06u, 0x34u);
    const std::vector<std::pair<uint32_t, uint16_t>> expect = {
        {1, 0xBEEF}, {2, 0xBBBB}, {3, 0xAAAA}, {3, 0x1200}, {3, 0x0034}};
    EXPECT_EQ(spu_writes, expect);
}

TEST(IoCdStatus, EveryByteAndSizeReadsReady) {
    bus_fresh();
    for (uint32_t a = 0x1F801800u; a < 0x1F801804u; a++) EXPECT_EQ(LBU(a), 0x18u) << std::hex << a;
    // A wide read gives the status once in the low byte, not repeated in each byte as 0x1818 would
    // be.
    EXPECT_EQ(LHU(0x1F801802u), 0x18u);
    EXPECT_EQ(LW(0x1F801800u), 0x18u);
    EXPECT_EQ(LBU(0xBF801801u), 0x18u) << "any segment of the address";
}

TEST(IoControlRegisters, StoredOnlyWordsKeepWhatIsWritten) {
    bus_fresh();
    for (uint32_t i = 0; i < 16; i++) SW(0x1F801000u + 4 * i, 0xC0000000u + i);
    // Reads back through another address segment than the writes used, so both must lead to the
    // same registers. The differing values show that no two words share storage.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(LW(0xBF801000u + 4 * i), 0xC0000000u + i);
    SW(0x1F801060u, 0x00000888u);
    EXPECT_EQ(LW(0x1F801060u), 0x888u);
    SW(0x1F8010F0u, 0xFFFFFFFFu);
    EXPECT_EQ(LW(0x1F8010F0u), 0xFFFFFFFFu);
    SW(0x1F8010BCu, 0x12345678u); // the fourth word of a channel
    EXPECT_EQ(LW(0x1F8010BCu), 0u);
    SW(0x1F8010B0u, 0xFF123456u);
    EXPECT_EQ(LW(0x1F8010B0u), 0x00123456u) << "MADR keeps 24 bits";
}

TEST(IoInterrupts, MaskKeepsElevenBitsAndStatusWritesAcknowledge) {
    bus_fresh();
    // The next event is pushed far away, so finding it at the current cycle afterwards can only be
    // the effect of the write.
    psx_next_event = psx_cycles + 100000;
    SW(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(LW(0x1F801074u), 0x7FFu);
    EXPECT_EQ(psx_next_event, psx_cycles) << "an I_MASK write forces an event check";
    sk_istat = 0x89u;
    psx_next_event = psx_cycles + 100000;
    SW(0x1F801070u, ~0x08u);
    EXPECT_EQ(sk_istat, 0x81u);
    EXPECT_EQ(psx_next_event, psx_cycles);
    // Taken before the read, because reading I_STAT itself moves the clock on.
    uint64_t t = psx_cycles;
    EXPECT_EQ(LW(0x1F801070u), 0x81u);
    EXPECT_EQ(psx_cycles, t + IO_ISTAT_READ_CYCLES);
    EXPECT_EQ(IO_ISTAT_READ_CYCLES, 2u);
}

TEST(IoInterrupts, PendingInterruptEntersThroughTheEventPoint) {
    bus_fresh();
    // Being static, it can be used by a lambda without captures. It is set to 0 apart from its
    // declaration, because a static is initialised only once even if the test runs again.
    static int entered;
    entered = 0;
    psx_hooks.bios_exception = [] { entered++; };
    // Bit 0 of the status register enables interrupts and bit 10 unmasks the hardware interrupt
    // line. The entry also needs the same bit set in I_MASK and I_STAT, here bit 3.
    cop0[12] = 0x401u;
    SW(0x1F801074u, 0x008u);
    sk_istat = 0x008u;
    psx_events();
    EXPECT_EQ(entered, 1);
    // The fake handler acknowledges nothing, so the test does it; otherwise the second
    // psx_events() would enter again.
    SW(0x1F801070u, ~0x008u);
    psx_events();
    EXPECT_EQ(entered, 1) << "acknowledged";
}

TEST(IoUnemulated, ReadsZeroWritesNothingAndTracesTheFirst32OfEach) {
    bus_fresh();
    trace_on();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; i++) EXPECT_EQ(LW(0x1F801050u), 0u);
    for (int i = 0; i < 40; i++) SW(0x1F801050u, 0x1234u);
    SB(0x1F801801u, 0x01u); // CD command: not emulated, already past the limit
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(count_lines(err, "lectura E/S sin soporte 1f801050 (4)\n"), 32);
    EXPECT_EQ(count_lines(err, "escritura E/S sin soporte 1f801050=00001234 (4)\n"), 32);
    // 32 reads and 32 writes. The CD write adds no line although its address is new, so the limit
    // counts all writes together and not each address.
    EXPECT_EQ(count_lines(err, "sin soporte"), 64);
}

TEST(IoUnemulated, TheTraceCountsRestartAtReset) {
    bus_fresh();
    trace_on();
    testing::internal::CaptureStderr();
    // Uses up the 32 traced reads, so the line for 0x1F801054 below can appear only if io_reset()
    // restarted the count.
    for (int i = 0; i < 40; i++) LW(0x1F801050u);
    io_reset();
    LBU(0x1F801054u);
    SB(0x1F801044u, 0x10u); // JOY_STAT writes are not emulated
    SB(0x1F801802u, 0x1Fu); // nor CD register writes
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(count_lines(err, "lectura E/S sin soporte 1f801054 (1)\n"), 1);
    EXPECT_EQ(count_lines(err, "escritura E/S sin soporte 1f801044=00000010 (1)\n"), 1);
    EXPECT_EQ(count_lines(err, "escritura E/S sin soporte 1f801802=0000001f (1)\n"), 1);
}

TEST(IoUnemulated, CacheControlWriteIsIgnoredSilently) {
    bus_fresh();
    trace_on();
    testing::internal::CaptureStderr();
    SW(0xFFFE0130u, 0u);
    SW(0xFFFE0130u, 0x1E988u);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(err, "");
    EXPECT_EQ(LW(0xFFFE0130u), 0u);
}

// ---------------------------------------------------------------------------
// Section times: each port's calls count in their own section, and only while the switch is
// on.
namespace {
// One bus access and the number of calls it must add to each section.
struct section_case {
    const char* name;
    void (*access)(void);
    uint64_t gpu_calls, spu_calls;
};
// GoogleTest finds this function through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const section_case& c, std::ostream* os) { *os << c.name; }
class IoSectionTimes : public ::testing::TestWithParam<section_case> {};

// The calls are counted for each bus access, not for each hook call: a word write to the sound
// port runs spu_write twice but counts once.
const section_case section_cases[] = {
    {"gp0_write", [] { SW(0x1F801810u, 0x02000000u); }, 1, 0},
    {"gp1_write", [] { SW(0x1F801814u, 0x03000001u); }, 1, 0},
    {"gp0_byte_write", [] { SB(0x1F801813u, 0xE1u); }, 1, 0},
    {"gpuread", [] { (void)LW(0x1F801810u); }, 1, 0},
    {"gpustat_is_not_timed", [] { (void)LW(0x1F801814u); }, 0, 0},
    {"spu_halfword_write", [] { SH(0x1F801C02u, 0x1234u); }, 0, 1},
    {"spu_word_write_is_one_call", [] { SW(0x1F801C04u, 0xAAAABBBBu); }, 0, 1},
    {"spu_byte_read", [] { (void)LBU(0x1F801C03u); }, 0, 1},
    {"spu_word_read", [] { (void)LW(0x1F801C00u); }, 0, 1},
    {"vblank_audio", [] {
         psx_cycles = PSX_VBLANK_CYCLES;
         psx_events();
     }, 0, 1},
    {"timer_read_is_neither", [] { (void)LW(0x1F801100u); }, 0, 0},
    {"interrupt_mask_write_is_neither", [] { SW(0x1F801074u, 0u); }, 0, 0},
};
// The case names become parts of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ports, IoSectionTimes, ::testing::ValuesIn(section_cases),
                         [](const ::testing::TestParamInfo<section_case>& i) { return i.param.name; });

uint64_t gp0_busy_ns;
// A GP0 port that takes at least gp0_busy_ns of the host's clock.
void slow_gp0(uint32_t) {
    const uint64_t f = platform_counter_frequency(), t0 = platform_counter();
    // Multiplying before dividing keeps the fractions of a second that an integer division would
    // drop. The 64-bit product has room for about 18 billion ticks.
    while ((platform_counter() - t0) * 1000000000u / f < gp0_busy_ns) {
    }
}
} // namespace

TEST_P(IoSectionTimes, CountsTheCallInItsSection) {
    bus_fresh();
    install_port_fakes();
    io_section_timing_start(nullptr);
    GetParam().access();
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].calls, GetParam().gpu_calls);
    EXPECT_EQ(io_section_totals[IO_SECTION_SPU].calls, GetParam().spu_calls);
    io_section_timing_stop();
    // off: the same access counts nowhere
    io_section_totals[IO_SECTION_GPU] = io_section_totals[IO_SECTION_SPU] = io_section_total{};
    // Sets the clock and the bus up again, so that an access which moves the clock, as
    // vblank_audio does, starts from the same state as the first time.
    bus_fresh();
    install_port_fakes();
    GetParam().access();
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].calls, 0u);
    EXPECT_EQ(io_section_totals[IO_SECTION_SPU].calls, 0u);
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].ticks + io_section_totals[IO_SECTION_SPU].ticks, 0u);
}

TEST(IoSectionTimesTotals, TimeOfTheCallsIsAddedAndWrittenToTheFile) {
    bus_fresh();
    install_port_fakes();
    io_hooks.gpu_gp0 = slow_gp0;
    gp0_busy_ns = 2000000; // 2 ms a call
    temp_dir t;
    io_section_timing_start(t.file("times").c_str());
    SW(0x1F801810u, 0u);
    SW(0x1F801810u, 0u);
    SH(0x1F801C00u, 1u);
    // Two calls of at least 2 ms each give at least 4,000,000 ns. The sound fake only appends to a
    // vector, so its one call stays well below that.
    EXPECT_GE(io_section_ns(IO_SECTION_GPU), 4000000u);
    EXPECT_LT(io_section_ns(IO_SECTION_SPU), io_section_ns(IO_SECTION_GPU));
    io_section_timing_write();
    unsigned long long gpu_ns = 0, gpu_calls = 0, spu_ns = 0, spu_calls = 0, guest = 0;
    const std::string text = read_file(t.file("times"));
    // A result of 5 means that each number was read. The test stops otherwise, as the comparisons
    // below would see the initial zeros.
    ASSERT_EQ(std::sscanf(text.c_str(), "gpu %llu %llu\nspu %llu %llu\nguest %llu\n", &gpu_ns, &gpu_calls,
                          &spu_ns, &spu_calls, &guest),
              5)
        << text;
    EXPECT_EQ(guest, psx_cycles.halves - psx_halves_unrun) << "the half cycles run, one a guest instruction";
    // No port is accessed after the file is written, so the totals in memory still equal the
    // written ones.
    EXPECT_EQ(gpu_ns, io_section_ns(IO_SECTION_GPU));
    EXPECT_EQ(gpu_calls, 2u);
    EXPECT_EQ(spu_ns, io_section_ns(IO_SECTION_SPU));
    EXPECT_EQ(spu_calls, 1u);
    // a new start clears the totals
    io_section_timing_start(nullptr);
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].calls, 0u);
    EXPECT_EQ(io_section_ns(IO_SECTION_GPU), 0u);
    io_section_timing_stop();
}

TEST(IoSectionTimesTotals, SwitchIsReadAtInstall) {
    temp_dir t;
    setenv("SK_SECTION_TIMES", t.file("times").c_str(), 1);
    // The variable must be set before this call, because io_install() inside it reads the switch.
    // It is unset right after, so that later installs do not see it.
    bus_fresh();
    unsetenv("SK_SECTION_TIMES");
    EXPECT_EQ(io_section_timing, 1);
    io_section_timing_write();
    EXPECT_NE(read_file_or_missing(t.file("times")), "<missing>");
    // Stops the switch by hand; the install that follows must then leave it off.
    io_section_timing_stop();
    bus_fresh();
    EXPECT_EQ(io_section_timing, 0) << "without the variable the switch stays off";
}
