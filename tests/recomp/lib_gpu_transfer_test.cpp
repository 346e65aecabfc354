// The graphics library's back end on the real register bus, DMA and GPU: the fill's two
// packet forms, the upload and store splits between processor words and 16-word DMA blocks,
// the ordering-table clear by channel 6, the GP1 write with its record, GP0 words, the
// linked-list start and the GPU information; and the bounded waits ending by the queue
// time-out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace gpu_lib;

// The routines entered here, followed by words the library keeps in guest RAM: the poll count of
// its waits, one recorded byte for each GP1 command, and the two packets that the fill builds.
constexpr uint32_t GPU_STATUS = 0x800A1528u;
constexpr uint32_t GP1_RECORD_READ = 0x800A1D30u;
constexpr uint32_t GPU_INFO = 0x800A1DCCu;
constexpr uint32_t STORE = 0x800A1A8Cu;
constexpr uint32_t POLLS = 0x800C78DCu;
constexpr uint32_t GP1_RECORD = 0x8013A210u;
constexpr uint32_t PACKET_A = 0x8013A1C8u, PACKET_B = 0x8013A1F0u;

constexpr uint32_t RECT = 0x80110000u;
constexpr uint32_t DATA = 0x80120000u;
constexpr uint32_t DEST = 0x80128000u;
constexpr uint32_t OT = 0x80130000u;
constexpr uint32_t T_IDLE = 0x807F0000u;

// Every access to the GPU ports and DMA registers in one sequence.
struct access {
    char kind; // 'r' or 'w'
    uint32_t addr, value;
};
std::vector<access> accesses;
// The bus hooks in force before the recording ones, which pass each access on to them. The real
// devices therefore still see the traffic.
uint32_t (*next_read)(uint32_t, int);
void (*next_write)(uint32_t, uint32_t, int);
// The segment bits are masked off first, so a port counts as the same register through whichever
// mirror it is reached. The range covers the DMA registers; the two single addresses are the GPU
// ports.
bool recorded(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    return (p >= 0x1F801080u && p < 0x1F801100u) || p == 0x1F801810u || p == 0x1F801814u;
}
uint32_t recording_read(uint32_t addr, int size) {
    uint32_t v = next_read(addr, size);
    if (recorded(addr)) accesses.push_back({'r', addr & 0x1FFFFFFFu, v});
    return v;
}
// A write is noted before it is passed on, so that whatever the device does in answer comes later
// in the sequence. A read can only be noted afterwards, when its value is known.
void recording_write(uint32_t addr, uint32_t value, int size) {
    if (recorded(addr)) accesses.push_back({'w', addr & 0x1FFFFFFFu, value});
    next_write(addr, value, size);
}

// The values written to one register, in order. The register must be given as a physical address,
// because the recorded addresses have had their segment bits removed.
std::vector<uint32_t> written_to(uint32_t reg) {
    std::vector<uint32_t> v;
    for (const auto& a : accesses)
        if (a.kind == 'w' && a.addr == reg) v.push_back(a.value);
    return v;
}

// Takes a 24-bit colour with red in the low byte to the 15-bit form in VRAM by dropping three bits
// of each component: 0x336699 gives 19, 12 and 6, which is 0x1993.
uint16_t rgb15(uint32_t colour) {
    return (uint16_t)((colour & 0xFF) >> 3 | ((colour >> 8) & 0xFF) >> 3 << 5 | ((colour >> 16) & 0xFF) >> 3 << 10);
}

class GpuTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_reset();
        kernel_recorder_start(true);
        guest_idle_install(T_IDLE);
        dma_recorder_start();
        accesses.clear();
        // The hooks are saved after the reset and the recorders' start and before they are
        // replaced. Saving them after the replacement would make the recording functions call
        // themselves.
        next_read = psx_hooks.io_read;
        next_write = psx_hooks.io_write;
        psx_hooks.io_read = recording_read;
        psx_hooks.io_write = recording_write;
    }
    void TearDown() override {
        psx_hooks.io_read = next_read;
        psx_hooks.io_write = next_write;
    }
    static void rect(int16_t x, int16_t y, int16_t w, int16_t h) {
        SH(RECT, (uint16_t)x);
        SH(RECT + 2, (uint16_t)y);
        SH(RECT + 4, (uint16_t)w);
        SH(RECT + 6, (uint16_t)h);
    }
    static int16_t rect_w() { return (int16_t)LHU(RECT + 4); }
    static int16_t rect_h() { return (int16_t)LHU(RECT + 6); }
    // Lets the guest idle for 20000 more cycles, since the routines return while DMA may still be
    // running. VRAM and the blocks' destination are looked at after this.
    void settle() { guest_idle_until(psx_cycles + 20000); }
    static uint16_t vram(int x, int y) { return gpu_vram[y * GPU_VRAM_WIDTH + x]; }
    static std::vector<uint32_t> dma_list() {
        std::vector<uint32_t> v;
        for (const auto& d : dma_words()) v.push_back(d.word);
        return v;
    }
};

// ---------------------------------------------------------------------------
// Fill

TEST_F(GpuTransfer, AlignedFillSendsOneVramFillPacket) {
    // Both x and the width are aligned here, which allows the fill command; the next test breaks
    // one of them at a time.
    rect(64, 16, 128, 8);
    EXPECT_EQ(call(FILL, RECT, 0x00336699u), 0u);
    // The mode word repeats the low 11 bits of the status, so the drawing mode in force is sent
    // back unchanged.
    uint32_t mode = 0xE1000000u | (LW(GP1) & 0x7FFu);
    // The mask setting is cleared first, then come the mode, the fill command with its colour, y
    // 16 over x 64, and height 8 over width 128.
    EXPECT_EQ(dma_list(), (std::vector<uint32_t>{0xE6000000u, mode, 0x02336699u, 0x00100040u, 0x00080080u}));
    EXPECT_EQ(dma_words().front().address, (PACKET_A + 4) & 0x1FFFFFu);
    EXPECT_EQ(LW(PACKET_A), 0x05FFFFFFu);
    EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x04000002u})) << "no information read";
    EXPECT_EQ(written_to(CH2_MADR), (std::vector<uint32_t>{PACKET_A}));
    EXPECT_EQ(written_to(CH2_CHCR), (std::vector<uint32_t>{0x01000401u}));
    settle();
    EXPECT_EQ(vram(64, 16), rgb15(0x336699));
    // The last pixel filled is (64 + 128 - 1, 16 + 8 - 1); the one to its right must stay clear.
    EXPECT_EQ(vram(191, 23), rgb15(0x336699));
    EXPECT_EQ(vram(192, 23), 0);
}

// The drawing area and offset in force come back after the rectangle.
TEST_F(GpuTransfer, UnalignedFillDrawsWithTheWholeVramOpenAndPutsTheAreaBack) {
    for (uint32_t w : {0xE3004010u, 0xE4032128u, 0xE5004020u}) SW(GP0, w); // (16,16)-(296,200), offset (32,8)
    struct fcase {
        int16_t x, w;
    };
    // The first case has an unaligned x, the second an unaligned width; either is enough to choose
    // the drawn rectangle.
    for (const fcase& c : {fcase{8, 64}, fcase{64, 100}}) {
        SCOPED_TRACE(c.x);
        dma_words().clear();
        accesses.clear();
        rect(c.x, 300, c.w, 4);
        EXPECT_EQ(call(FILL, RECT, 0x80FF0000u), 0u);
        uint32_t mode = 0xE1000000u | (LW(GP1) & 0x7FFu) | 0x400u; // bit 31: drawing into the display too
        uint32_t xy = 300u << 16 | (uint32_t)c.x, wh = 4u << 16 | (uint32_t)c.w;
        // The area is opened to its full extent and the offset zeroed before the rectangle, or it
        // would be clipped and moved. The last three words restore what was in force. The colour
        // word keeps the low 24 bits of the argument, so its bit 31 reaches the mode alone.
        EXPECT_EQ(dma_list(), (std::vector<uint32_t>{0xE3000000u, 0xE4FFFFFFu, 0xE5000000u, 0xE6000000u, mode,
                                                     0x60FF0000u, xy, wh, 0xE3004010u, 0xE4032128u, 0xE5004020u}));
        // The first packet has 8 words and links to the second, whose 3 words are the ones that
        // restore the area and offset.
        EXPECT_EQ(LW(PACKET_A), 0x0813A1F0u);
        EXPECT_EQ(LW(PACKET_B), 0x03FFFFFFu);
        // The area and offset are asked of the GPU by three information commands before the DMA
        // direction is set, because the restoring words are built from the answers.
        EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x10000003u, 0x10000004u, 0x10000005u, 0x04000002u}));
        settle();
        EXPECT_EQ(vram(c.x, 300), rgb15(0xFF0000));
        EXPECT_EQ(vram(c.x + c.w - 1, 303), rgb15(0xFF0000));
        EXPECT_EQ(vram(c.x + c.w, 303), 0);
        EXPECT_EQ(gpu.g.area_left, 16);
        EXPECT_EQ(gpu.g.area_bottom, 200);
        EXPECT_EQ(gpu.g.offset_x, 32);
    }
}

TEST_F(GpuTransfer, FillClampsItsSizeBelowTheLimitsAndWritesItBack) {
    struct ccase {
        int16_t w, h, cw, ch;
    };
    // The fill stops one below each limit, so 1024 by 512 gives at most 1023 by 511, and a
    // negative size becomes 0. The clamped size is read from the caller's own rectangle, which the
    // routine changes.
    for (const ccase& c : {ccase{2000, 600, 1023, 511}, ccase{-5, -1, 0, 0}, ccase{1023, 511, 1023, 511}}) {
        rect(0, 0, c.w, c.h);
        call(FILL, RECT, 0);
        EXPECT_EQ(rect_w(), c.cw);
        EXPECT_EQ(rect_h(), c.ch);
    }
    set_limits(640, 480);
    rect(0, 0, 700, 500);
    call(FILL, RECT, 0);
    EXPECT_EQ(rect_w(), 639);
    EXPECT_EQ(rect_h(), 479);
}

// ---------------------------------------------------------------------------
// Upload and store

struct split_case {
    int16_t w, h;
    uint32_t cpu_words, blocks;
};
// The pixels are rounded up to words; the remainder by 16 goes by the processor and the quotient
// as blocks. 31x3 is 93 pixels, 47 words: 15 by the processor and 2 blocks. An exact multiple such
// as 16x2 leaves the processor nothing.
const split_case split_cases[] = {{16, 2, 0, 1}, {5, 3, 8, 0}, {33, 1, 1, 1}, {1, 1, 1, 0}, {64, 4, 0, 8}, {31, 3, 15, 2}};

TEST_F(GpuTransfer, UploadSendsTheRestByTheProcessorAndTheBlocksByDma) {
    for (const auto& c : split_cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        uint32_t words = ((uint32_t)(c.w * c.h) + 1) / 2;
        // The two halves of each word differ and so do the words, so swapped pixels or a block
        // taken from the wrong place would show in VRAM.
        for (uint32_t i = 0; i < words; i++) SW(DATA + 4 * i, 0x00010001u * (i + 1) + 0x40002000u);
        accesses.clear();
        rect(100, 200, c.w, c.h);
        EXPECT_EQ(call(UPLOAD, RECT, DATA), 0u);
        // The command part is a cache clear, the upload command, y over x and height over width.
        // The processor's words follow directly, before any block is started.
        std::vector<uint32_t> gp0 = {0x01000000u, 0xA0000000u, 200u << 16 | 100u, (uint32_t)c.h << 16 | (uint32_t)c.w};
        for (uint32_t i = 0; i < c.cpu_words; i++) gp0.push_back(LW(DATA + 4 * i));
        EXPECT_EQ(written_to(GP0), gp0);
        if (c.blocks) {
            EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x04000000u, 0x04000002u}));
            // The DMA goes on where the processor stopped, so its address lies past the words
            // already sent.
            EXPECT_EQ(written_to(CH2_MADR), (std::vector<uint32_t>{DATA + 4 * c.cpu_words}));
            EXPECT_EQ(written_to(CH2_BCR), (std::vector<uint32_t>{c.blocks << 16 | 16}));
            EXPECT_EQ(written_to(CH2_CHCR), (std::vector<uint32_t>{0x01000201u}));
        } else {
            EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x04000000u}));
            EXPECT_TRUE(written_to(CH2_CHCR).empty());
        }
        settle();
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint32_t i = (uint32_t)(y * c.w + x);
                // Two pixels share a word, with the even one in the low half.
                ASSERT_EQ(vram(100 + x, 200 + y), (uint16_t)(LW(DATA + 4 * (i / 2)) >> (16 * (i & 1)))) << x << "," << y;
            }
    }
}

TEST_F(GpuTransfer, UploadOfAnEmptyRectangleWritesNoRegister) {
    // A zero width and a negative one meet after the clamp, and both are refused with -1 before
    // either GPU port is written.
    for (int16_t w : {0, -3}) {
        rect(0, 0, w, 10);
        accesses.clear();
        EXPECT_EQ(call(UPLOAD, RECT, DATA), 0xFFFFFFFFu);
        EXPECT_TRUE(written_to(GP0).empty());
        EXPECT_TRUE(written_to(GP1).empty());
        EXPECT_EQ(rect_w(), 0) << "clamped and written back";
    }
    rect(0, 0, 2000, 2000); // clamped to the limits themselves
    call(UPLOAD, RECT, DATA);
    EXPECT_EQ(rect_w(), 1024);
    EXPECT_EQ(rect_h(), 512);
}

TEST_F(GpuTransfer, StoreWaitsForVramDataAfterItsCommandThenReadsTheRestAndStartsTheBlocks) {
    // 33 pixels make 17 words: one read by the processor and one block of 16. The destination gets
    // an 18th word as a guard against running over.
    for (int i = 0; i < 33; i++) gpu_vram[7 * GPU_VRAM_WIDTH + 40 + i] = (uint16_t)(0x1000 + i);
    for (uint32_t i = 0; i < 18; i++) SW(DEST + 4 * i, 0xEEEEEEEEu);
    rect(40, 7, 33, 1);
    EXPECT_EQ(call(STORE, RECT, DEST), 0u);
    // The command's words, then the status waits, then the one word of the rest.
    size_t last_gp0_write = 0, first_gpuread = 0;
    for (size_t i = 0; i < accesses.size(); i++) {
        if (accesses[i].kind == 'w' && accesses[i].addr == GP0) last_gp0_write = i;
        // Index 0 doubles as "none found". If GPUREAD were never read, the comparison below would
        // fail and not pass by chance.
        if (accesses[i].kind == 'r' && accesses[i].addr == GP0 && first_gpuread == 0) first_gpuread = i;
    }
    EXPECT_EQ(written_to(GP0), (std::vector<uint32_t>{0x01000000u, 0xC0000000u, 0x00070028u, 0x00010021u}));
    ASSERT_GT(first_gpuread, last_gp0_write);
    bool status_between = false;
    for (size_t i = last_gp0_write; i < first_gpuread; i++)
        status_between = status_between || (accesses[i].kind == 'r' && accesses[i].addr == GP1);
    EXPECT_TRUE(status_between) << "bit 27 is tested before GPUREAD is read";
    // The direction is switched off for the command and set to 3, VRAM to processor, for the
    // block.
    EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x04000000u, 0x04000003u}));
    EXPECT_EQ(written_to(CH2_MADR), (std::vector<uint32_t>{DEST + 4}));
    EXPECT_EQ(written_to(CH2_CHCR), (std::vector<uint32_t>{0x01000200u}));
    EXPECT_EQ(LW(DEST), 0x10011000u) << "the processor's word";
    settle();
    // Word i holds pixels 2i and 2i + 1. The loop starts at 1 because word 0 came through the
    // processor, and stops before word 16, which has one pixel.
    for (uint32_t i = 1; i < 16; i++) EXPECT_EQ(LW(DEST + 4 * i), (0x1000u + 2 * i) | (0x1001u + 2 * i) << 16) << i;
    EXPECT_EQ(LW(DEST + 4 * 16), 0x1020u) << "the last pixel, and no pixel in the upper half";
    EXPECT_EQ(LW(DEST + 4 * 17), 0xEEEEEEEEu) << "nothing past the blocks";
}

// ---------------------------------------------------------------------------
// Ordering-table clear, ports

TEST_F(GpuTransfer, OrderingTableClearLinksEveryEntryToTheOneBelow) {
    // Only channel 2 starts enabled, so bit 27 in the result is channel 6 being switched on with
    // the other bits kept.
    io_state.dpcr = 0x800;
    EXPECT_EQ(call(OT_CLEAR, OT, 2048), 2048u);
    EXPECT_EQ(io_state.dpcr, 0x08000800u);
    EXPECT_EQ(written_to(CH6_CHCR), (std::vector<uint32_t>{0, 0x11000002u}));
    // Channel 6 runs downwards, so it starts at the last entry. Entry 0 is then written last and
    // gets the end mark, and a walk from the top entry reaches it after the others.
    EXPECT_EQ(written_to(CH6_MADR), (std::vector<uint32_t>{OT + 4 * 2047}));
    EXPECT_EQ(written_to(CH6_BCR), (std::vector<uint32_t>{2048}));
    EXPECT_EQ(LW(OT), 0x00FFFFFFu);
    for (uint32_t k = 1; k < 2048; k++) ASSERT_EQ(LW(OT + 4 * k), (OT + 4 * (k - 1)) & 0x1FFFFFu) << k;
}

TEST_F(GpuTransfer, Gp1WriteRecordsTheLowByteUnderItsCommand) {
    // The top byte picks the record and the low byte is what it keeps. 0x050003FF therefore
    // records 0xFF, although the GPU takes more bits of it. Command 6 has not been sent, so its
    // record reads 0.
    EXPECT_EQ(call(GP1_WRITE, 0x08000001u), 8u);
    EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x08000001u}));
    EXPECT_EQ(LBU(GP1_RECORD + 8), 1u);
    EXPECT_EQ(call(GP1_RECORD_READ, 8), 1u);
    call(GP1_WRITE, 0x050003FFu);
    EXPECT_EQ(call(GP1_RECORD_READ, 5), 0xFFu);
    EXPECT_EQ(gpu.g.disp_x, 0x3FE) << "the GPU took it";
    EXPECT_EQ(call(GP1_RECORD_READ, 6), 0u);
}

TEST_F(GpuTransfer, GpuInformationAndStatusAndGp0Words) {
    for (uint32_t w : {0xE3004010u, 0xE4032128u, 0xE5004020u}) SW(GP0, w);
    // The answers lack the command byte that the planted words had in front.
    EXPECT_EQ(call(GPU_INFO, 3), 0x004010u);
    EXPECT_EQ(call(GPU_INFO, 4), 0x032128u);
    EXPECT_EQ(call(GPU_INFO, 5), 0x004020u);
    EXPECT_EQ(call(GPU_INFO, 7), 2u);
    EXPECT_EQ(call(GPU_STATUS), LW(GP1));
    guest_write_words(DATA, {0xE1000123u, 0xE6000001u, 0xDEADBEEFu});
    accesses.clear();
    // The count is in words: with 2 given, the third planted word must not reach the port.
    EXPECT_EQ(call(GP0_WORDS, DATA, 2), 0u);
    EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x04000000u}));
    EXPECT_EQ(written_to(GP0), (std::vector<uint32_t>{0xE1000123u, 0xE6000001u}));
    EXPECT_EQ(gpu.g.set_mask, 1);
}

TEST_F(GpuTransfer, LinkedListStartWalksThePacketsWithoutWaiting) {
    // Two packets of 2 and 1 words, the first linked to the second. Their first words are headers
    // for the DMA and do not appear among the words sent.
    guest_write_words(DATA, {0x02000000u | ((DATA + 0x100) & 0xFFFFFFu), 0xE1000001u, 0xE1000002u});
    guest_write_words(DATA + 0x100, {0x01FFFFFFu, 0xE1000003u});
    call(LINKED_LIST, DATA);
    EXPECT_EQ(written_to(GP1), (std::vector<uint32_t>{0x04000002u}));
    EXPECT_EQ(written_to(CH2_BCR), (std::vector<uint32_t>{0}));
    EXPECT_EQ(written_to(CH2_CHCR), (std::vector<uint32_t>{0x01000401u}));
    EXPECT_EQ(dma_list(), (std::vector<uint32_t>{0xE1000001u, 0xE1000002u, 0xE1000003u}));
    EXPECT_NE(io_state.dma_chcr[2] & 0x01000000u, 0u) << "still busy: not waited for";
}

// ---------------------------------------------------------------------------
// Time-outs. A register word pointed at a RAM word holds the status for good.

constexpr uint32_t STUCK = 0x80108800u;

// The library reaches its ports through a table of addresses. Changing one entry sends its
// accesses to plain RAM, where no device alters the value. The whole table is read and planted
// again so that the other entries keep pointing at the real registers.
void point_register_word(int index, uint32_t at, uint32_t value) {
    std::vector<uint32_t> words = guest_data_read("gpu_register_words");
    words[(size_t)index] = at;
    guest_data_plant_values("gpu_register_words", words);
    SW(at, value);
}

TEST_F(GpuTransfer, UploadToAGpuThatIsNeverReadyTimesOutBeforeAnyRegisterWrite) {
    point_register_word(1, STUCK, 0); // GPUSTAT never ready
    rect(0, 0, 4, 4);
    EXPECT_EQ(call(UPLOAD, RECT, DATA), 0xFFFFFFFFu);
    EXPECT_EQ(LW(POLLS), 983042u);
    // The search with position 0 tests that the console text starts so; the status printed is the
    // planted word.
    EXPECT_EQ(kernel_console().rfind("GPU timeout: que=0 stat=00000000", 0), 0u) << kernel_console();
    EXPECT_TRUE(written_to(GP0).empty());
    EXPECT_EQ(LW(STUCK), 0x01000000u) << "the recovery's GP1 words went where the word points";
}

TEST_F(GpuTransfer, OrderingTableClearOnAStuckChannelTimesOut) {
    // The start bit lies in plain RAM, where no transfer ever ends to clear it.
    point_register_word(7, STUCK, 0x11000002u); // channel 6's control reads busy
    EXPECT_EQ(call(OT_CLEAR, OT, 16), 0xFFFFFFFFu);
    EXPECT_EQ(LW(POLLS), 983042u);
    EXPECT_EQ(kernel_console().rfind("GPU timeout: ", 0), 0u);
}

TEST_F(GpuTransfer, StoreWhoseDataNeverComesTimesOutAfterItsCommand) {
    // Bit 26 is set and bit 27 is not. The command goes out, and the wait for the processor's one
    // word of the 17 runs out.
    point_register_word(1, STUCK, 0x04000000u); // ready for commands, never with VRAM data
    rect(0, 0, 33, 1);
    SW(DEST, 0xEEEEEEEEu);
    EXPECT_EQ(call(STORE, RECT, DEST), 0xFFFFFFFFu);
    EXPECT_EQ(written_to(GP0), (std::vector<uint32_t>{0x01000000u, 0xC0000000u, 0x00000000u, 0x00010021u}));
    EXPECT_EQ(written_to(CH2_CHCR), (std::vector<uint32_t>{0x401})) << "no data moved: only the recovery's stop";
    EXPECT_EQ(LW(DEST), 0xEEEEEEEEu);
}

} // namespace
