// The graphics library's back end on the GPU ports and DMA channels 2 and 6: GPU status,
// the ordering-table clear, the fill, VRAM upload and store (processor words first, then
// 16-word DMA blocks), the GP1 write with its record, GP0 words, the linked-list start and
// the GPU information read. The waits on the hardware are bounded by the queue time-out;
// the registers are reached through the executable's register words.
#include "recomp/lib/gpu/library_state.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t DPCR_OTC_ENABLE = 0x08000000u;
constexpr uint32_t CHCR_OTC_START = 0x11000002u; // start and trigger, addresses decreasing
constexpr uint32_t CHCR_BLOCK_TO_GPU = 0x01000201u;
constexpr uint32_t CHCR_BLOCK_FROM_GPU = 0x01000200u;
constexpr uint32_t CHCR_LIST_TO_GPU = 0x01000401u;

constexpr uint32_t GP1_DMA_OFF = 0x04000000u;
constexpr uint32_t GP1_DMA_TO_GPU = 0x04000002u;
constexpr uint32_t GP1_DMA_FROM_GPU = 0x04000003u;
constexpr uint32_t GP1_INFO = 0x10000000u;
constexpr uint32_t GP0_FROM_VRAM = 0xC0000000u;
constexpr uint32_t GP0_AREA_WHOLE = 0xE4FFFFFFu;
constexpr uint32_t GPUSTAT_DRAW_MODE = 0x7FFu;
constexpr uint32_t COLOUR_MASK = 0x00FFFFFFu;
constexpr uint32_t INFO_MASK = 0x00FFFFFFu;
constexpr uint32_t INFO_AREA_TOP_LEFT = 3;
constexpr uint32_t INFO_AREA_BOTTOM_RIGHT = 4;
constexpr uint32_t INFO_OFFSET = 5;

constexpr uint32_t BLOCK_WORDS = 16;

// The fill's two packets: A opens the drawing area and draws, B puts the area back.
constexpr uint32_t FILL_PACKET_A = GPU_FILL_PACKETS.at(0);
constexpr uint32_t FILL_PACKET_B = GPU_FILL_PACKETS.at(10);

inline uint32_t tag(uint32_t length, uint32_t link) { return length << 24 | (link & PACKET_LINK_MASK); }

// Clamps the rectangle's width and height to 0..the limits given and writes them back.
void clamp_size(uint32_t rect, int32_t wmax, int32_t hmax) {
    int32_t w = (int16_t)GET(RECT_W, rect), h = (int16_t)GET(RECT_H, rect);
    w = w < 0 ? 0 : (w > wmax ? wmax : w);
    h = h < 0 ? 0 : (h > hmax ? hmax : h);
    PUT(RECT_W, rect, (uint32_t)w);
    PUT(RECT_H, rect, (uint32_t)h);
    CHARGE(14);
}

// Pixels move two to a word: (w x h + 1) / 2 words, rounded toward zero.
int32_t transfer_words(uint32_t rect) {
    int32_t w = (int16_t)GET(RECT_W, rect), h = (int16_t)GET(RECT_H, rect);
    CHARGE(6);
    return (w * h + 1) / 2;
}

void gp0(uint32_t word) {
    SW(GET(GP0_WORD), word);
    CHARGE(2);
}

void gp1(uint32_t word) {
    SW(GET(GP1_WORD), word);
    CHARGE(2);
}

} // namespace

// Waits, checking the queue time-out after each test that finds the status bits clear; false
// when the time-out expired (it has already printed and cancelled the queue).
static bool wait_status(uint32_t caller, uint32_t bits) {
    const uint32_t sk_self = caller;
    for (;;) {
        uint32_t stat = LW(GET(GP1_WORD));
        CHARGE(5);
        if (stat & bits) return true;
        CALL(800a25f0);
        CHARGE(2);
        if (R[2] != 0) return false;
        EVENT_CHECK();
    }
}

// The start of an upload or a store: the time-out started, the size clamped to the limits,
// the word and block counts. False, with v0 = -1, for an empty rectangle or a time-out
// while the GPU is not ready.
static bool begin_transfer(uint32_t caller, uint32_t rect, int32_t& blocks, int32_t& rest) {
    const uint32_t sk_self = caller;
    CHARGE(2);
    CALL(800a25bc);
    clamp_size(rect, (int16_t)GET(VRAM_WIDTH_LIMIT), (int16_t)GET(VRAM_HEIGHT_LIMIT));
    int32_t words = transfer_words(rect);
    CHARGE(2);
    if (words <= 0) {
        R[2] = 0xFFFFFFFFu;
        CHARGE(1);
        return false;
    }
    blocks = words / (int32_t)BLOCK_WORDS;
    rest = words - (int32_t)BLOCK_WORDS * blocks;
    CHARGE(4);
    if (!wait_status(caller, GPUSTAT_READY)) {
        R[2] = 0xFFFFFFFFu;
        CHARGE(1);
        return false;
    }
    return true;
}

// The 16-word blocks of a transfer by DMA channel 2, after the rest's words.
static void start_blocks(uint32_t direction, uint32_t data, int32_t blocks, int32_t rest, uint32_t chcr) {
    gp1(direction);
    SW(GET(CH2_MADR_WORD), data + 4 * (uint32_t)rest);
    SW(GET(CH2_BCR_WORD), (uint32_t)blocks << 16 | BLOCK_WORDS);
    SW(GET(CH2_CHCR_WORD), chcr);
    CHARGE(10);
}

// v0 = GPUSTAT.
void F_800a1528(void) { ENTRY(800a1528);
    R[2] = LW(GET(GP1_WORD));
    CHARGE(5);
}

// Clears the ordering table of a1 entries at a0 by DMA channel 6: from the last entry down,
// each links to the one below and entry 0 ends the list. v0 = a1, or -1 at the time-out.
void F_800a1540(void) { ENTRY(800a1540);
    uint32_t table = R[4], n = R[5];
    uint32_t dpcr = GET(DPCR_WORD);
    SW(dpcr, LW(dpcr) | DPCR_OTC_ENABLE);
    SW(GET(CH6_CHCR_WORD), 0);
    SW(GET(CH6_MADR_WORD), table + 4 * (n - 1));
    SW(GET(CH6_BCR_WORD), n);
    SW(GET(CH6_CHCR_WORD), CHCR_OTC_START);
    CHARGE(20);
    CALL(800a25bc);
    for (;;) {
        uint32_t chcr = LW(GET(CH6_CHCR_WORD));
        CHARGE(5);
        if (!(chcr & CHCR_BUSY)) break;
        CALL(800a25f0);
        CHARGE(2);
        if (R[2] != 0) {
            R[2] = 0xFFFFFFFFu;
            CHARGE(3);
            return;
        }
        EVENT_CHECK();
    }
    R[2] = n;
    CHARGE(3);
}

// Fills the rectangle a0 with the colour a1 (0x00BBGGRR; bit 31 also allows drawing into the
// displayed area): a VRAM fill packet when x and the width are multiples of 64, else a flat
// rectangle drawn with the drawing area opened to all of VRAM and put back afterwards. The
// packets go by a linked-list transfer, not waited for. v0 = 0.
void F_800a1620(void) { ENTRY(800a1620);
    uint32_t rect = R[4], colour = R[5];
    clamp_size(rect, (int16_t)GET(VRAM_WIDTH_LIMIT) - 1, (int16_t)GET(VRAM_HEIGHT_LIMIT) - 1);
    uint32_t mode = GP0_DRAW_MODE | (LW(GET(GP1_WORD)) & GPUSTAT_DRAW_MODE) | (colour >> 31) * DRAW_ON_DISPLAY_BIT;
    uint32_t x = GET(RECT_X, rect), w = GET(RECT_W, rect);
    CHARGE(12);
    if ((x & 63) == 0 && (w & 63) == 0) {
        PUT(PACKET_TAG, FILL_PACKET_A, tag(5, PACKET_END));
        PUT(PACKET_WORD, FILL_PACKET_A, 0, GP0_MASK_OFF);
        PUT(PACKET_WORD, FILL_PACKET_A, 1, mode);
        PUT(PACKET_WORD, FILL_PACKET_A, 2, GP0_FILL | (colour & COLOUR_MASK));
        PUT(PACKET_WORD, FILL_PACKET_A, 3, GET(RECT_XY, rect));
        PUT(PACKET_WORD, FILL_PACKET_A, 4, GET(RECT_WH, rect));
        CHARGE(14);
    } else {
        PUT(PACKET_TAG, FILL_PACKET_A, tag(8, FILL_PACKET_B));
        PUT(PACKET_WORD, FILL_PACKET_A, 0, GP0_AREA_TOP_LEFT);
        PUT(PACKET_WORD, FILL_PACKET_A, 1, GP0_AREA_WHOLE);
        PUT(PACKET_WORD, FILL_PACKET_A, 2, GP0_OFFSET);
        PUT(PACKET_WORD, FILL_PACKET_A, 3, GP0_MASK_OFF);
        PUT(PACKET_WORD, FILL_PACKET_A, 4, mode);
        PUT(PACKET_WORD, FILL_PACKET_A, 5, GP0_RECTANGLE | (colour & COLOUR_MASK));
        PUT(PACKET_WORD, FILL_PACKET_A, 6, GET(RECT_XY, rect));
        PUT(PACKET_WORD, FILL_PACKET_A, 7, GET(RECT_WH, rect));
        PUT(PACKET_TAG, FILL_PACKET_B, tag(3, PACKET_END));
        // The drawing area and offset in force now, as the GPU reports them.
        R[4] = INFO_AREA_TOP_LEFT;
        CHARGE(22);
        CALL(800a1dcc);
        PUT(PACKET_WORD, FILL_PACKET_B, 0, GP0_AREA_TOP_LEFT | R[2]);
        R[4] = INFO_AREA_BOTTOM_RIGHT;
        CHARGE(4);
        CALL(800a1dcc);
        PUT(PACKET_WORD, FILL_PACKET_B, 1, GP0_AREA_BOTTOM_RIGHT | R[2]);
        R[4] = INFO_OFFSET;
        CHARGE(4);
        CALL(800a1dcc);
        PUT(PACKET_WORD, FILL_PACKET_B, 2, GP0_OFFSET | R[2]);
        CHARGE(3);
    }
    R[4] = FILL_PACKET_A;
    CHARGE(3);
    CALL(800a1d84);
    R[2] = 0;
    CHARGE(3);
}

// Uploads the pixels at a1 into the rectangle a0, its size clamped to the VRAM limits: the
// words that do not fill a 16-word block by the processor, the blocks by DMA channel 2 (not
// waited for). v0 = 0, or -1 for an empty rectangle or at the time-out.
void F_800a1850(void) { ENTRY(800a1850);
    uint32_t rect = R[4], data = R[5];
    int32_t blocks, rest;
    if (!begin_transfer(sk_self, rect, blocks, rest)) return;
    gp1(GP1_DMA_OFF);
    gp0(GP0_CLEAR_CACHE);
    gp0(GP0_TO_VRAM);
    gp0(GET(RECT_XY, rect));
    gp0(GET(RECT_WH, rect));
    for (int32_t i = 0; i < rest; i++) {
        gp0(LW(data + 4 * (uint32_t)i));
        BACKEDGE(4);
    }
    CHARGE(2);
    if (blocks != 0) start_blocks(GP1_DMA_TO_GPU, data, blocks, rest, CHCR_BLOCK_TO_GPU);
    R[2] = 0;
    CHARGE(3);
}

// Stores the rectangle a0 of VRAM to a1, its size clamped to the VRAM limits: the words
// that do not fill a 16-word block read from GPUREAD, the blocks by DMA channel 2 (not
// waited for). v0 = 0, or -1 for an empty rectangle or at the time-out.
void F_800a1a8c(void) { ENTRY(800a1a8c);
    uint32_t rect = R[4], dest = R[5];
    int32_t blocks, rest;
    if (!begin_transfer(sk_self, rect, blocks, rest)) return;
    gp1(GP1_DMA_OFF);
    gp0(GP0_CLEAR_CACHE);
    gp0(GP0_FROM_VRAM);
    gp0(GET(RECT_XY, rect));
    gp0(GET(RECT_WH, rect));
    if (!wait_status(sk_self, GPUSTAT_READ_READY)) {
        R[2] = 0xFFFFFFFFu;
        CHARGE(3);
        return;
    }
    for (int32_t i = 0; i < rest; i++) {
        SW(dest + 4 * (uint32_t)i, LW(GET(GP0_WORD)));
        BACKEDGE(6);
    }
    CHARGE(2);
    if (blocks != 0) start_blocks(GP1_DMA_FROM_GPU, dest, blocks, rest, CHCR_BLOCK_FROM_GPU);
    R[2] = 0;
    CHARGE(3);
}

// Writes a0 to GP1 and records its low byte under its command. v0 = the command (a0 >> 24).
void F_800a1d0c(void) { ENTRY(800a1d0c);
    uint32_t word = R[4];
    gp1(word);
    SB(GPU_GP1_RECORD + (word >> 24), word & 0xFF);
    R[2] = word >> 24;
    CHARGE(6);
}

// v0 = the recorded low byte of the last GP1 word of command a0.
void F_800a1d30(void) { ENTRY(800a1d30);
    R[2] = LBU(GPU_GP1_RECORD + R[4]);
    CHARGE(5);
}

// Sends the a1 words at a0 to GP0 by the processor, without testing the status (its caller
// has synchronised). v0 = 0.
void F_800a1d44(void) { ENTRY(800a1d44);
    uint32_t words = R[4];
    int32_t n = (int32_t)R[5];
    gp1(GP1_DMA_OFF);
    for (int32_t i = 0; i < n; i++) {
        gp0(LW(words + 4 * (uint32_t)i));
        BACKEDGE(5);
    }
    R[2] = 0;
    CHARGE(4);
}

// Starts a linked-list transfer of the packets from a0 on DMA channel 2; not waited for.
void F_800a1d84(void) { ENTRY(800a1d84);
    uint32_t first = R[4];
    gp1(GP1_DMA_TO_GPU);
    SW(GET(CH2_MADR_WORD), first);
    SW(GET(CH2_BCR_WORD), 0);
    SW(GET(CH2_CHCR_WORD), CHCR_LIST_TO_GPU);
    CHARGE(10);
}

// v0 = the GPU's information word a0 (3 and 4 the drawing area's corners, 5 its offset,
// 7 the version), 24 bits.
void F_800a1dcc(void) { ENTRY(800a1dcc);
    gp1(GP1_INFO | R[4]);
    R[2] = LW(GET(GP0_WORD)) & INFO_MASK;
    CHARGE(6);
}
