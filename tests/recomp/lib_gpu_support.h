// What the tests of the graphics library share: its addresses, the operation table with the
// routine of each slot, the library's messages (planted with readable texts), and the real
// runtime with the interrupt manager started, the queue idle and the library's data planted.
#pragma once
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace gpu_lib {

// The state block.
constexpr uint32_t STATE = 0x800C77C4u;
constexpr uint32_t OP_TABLE_WORD = STATE + 0;
constexpr uint32_t PRINT_HOOK = STATE + 4;
constexpr uint32_t GPU_TYPE = STATE + 8;
constexpr uint32_t QUEUED_MODE = STATE + 9;
constexpr uint32_t DEBUG_LEVEL = STATE + 10;
constexpr uint32_t REVERSE_FLAG = STATE + 11;
constexpr uint32_t WIDTH_LIMIT = STATE + 12;
constexpr uint32_t HEIGHT_LIMIT = STATE + 14;
constexpr uint32_t CALLBACK_PENDING = STATE + 16;
constexpr uint32_t DRAW_DONE = STATE + 20;
constexpr uint32_t DRAW_ENV_COPY = STATE + 24;
constexpr uint32_t DISPLAY_ENV_COPY = STATE + 116;
constexpr uint32_t END_PACKET = 0x800C788Cu;
constexpr uint32_t SECOND_PACKET = 0x800C7878u;

// The routines in the operation table's slots.
constexpr uint32_t ENQUEUE = 0x800A1E20u;
constexpr uint32_t FILL = 0x800A1620u;
constexpr uint32_t GP1_WRITE = 0x800A1D0Cu;
constexpr uint32_t GP0_WORDS = 0x800A1D44u;
constexpr uint32_t LINKED_LIST = 0x800A1D84u;
constexpr uint32_t UPLOAD = 0x800A1850u;
constexpr uint32_t OT_CLEAR = 0x800A1540u;
constexpr uint32_t QUEUE_RESET = 0x800A2330u;
constexpr uint32_t SYNC = 0x800A2480u;

// The library's routines.
constexpr uint32_t RESET = 0x800A0370u;
constexpr uint32_t SET_DEBUG = 0x800A04E4u;
constexpr uint32_t SET_CALLBACK = 0x800A0540u;
constexpr uint32_t DRAW_SYNC = 0x800A05A0u;
constexpr uint32_t CHECK_RECT = 0x800A0608u;
constexpr uint32_t CLEAR_IMAGE = 0x800A0724u;
constexpr uint32_t LOAD_IMAGE = 0x800A07B4u;
constexpr uint32_t CLEAR_OT = 0x800A0814u;
constexpr uint32_t DRAW_PRIM = 0x800A08C0u;
constexpr uint32_t DRAW_OT = 0x800A091Cu;
constexpr uint32_t PUT_DRAW_ENV = 0x800A098Cu;
constexpr uint32_t PUT_DISP_ENV = 0x800A0A4Cu;
constexpr uint32_t DRAW_MODE_PACKET = 0x800A0E80u;
constexpr uint32_t DRAW_ENV_PACKET = 0x800A0ED4u;
constexpr uint32_t ADD_PRIM = 0x800A298Cu;
constexpr uint32_t SET_TILE = 0x800A2A18u;
constexpr uint32_t LOAD_FONT = 0x800A2E98u;
constexpr uint32_t DEF_DRAW_ENV = 0x800A37DCu;
constexpr uint32_t DEF_DISP_ENV = 0x800A3890u;

// Where the tests put the operation table.
constexpr uint32_t OP_TABLE = 0x80108000u;

// Registers.
constexpr uint32_t GP0 = 0x1F801810u, GP1 = 0x1F801814u;
constexpr uint32_t CH2_MADR = 0x1F8010A0u, CH2_BCR = 0x1F8010A4u, CH2_CHCR = 0x1F8010A8u;
constexpr uint32_t CH6_MADR = 0x1F8010E0u, CH6_BCR = 0x1F8010E4u, CH6_CHCR = 0x1F8010E8u;
constexpr uint32_t DPCR = 0x1F8010F0u;

// The table with the routine of every slot the system calls (the others 0).
inline std::vector<uint32_t> operation_slots(void) {
    std::vector<uint32_t> t(16, 0);
    t[8 / 4] = ENQUEUE;
    t[12 / 4] = FILL;
    t[16 / 4] = GP1_WRITE;
    t[20 / 4] = GP0_WORDS;
    t[24 / 4] = LINKED_LIST;
    t[32 / 4] = UPLOAD;
    t[44 / 4] = OT_CLEAR;
    t[52 / 4] = QUEUE_RESET;
    t[60 / 4] = SYNC;
    return t;
}

inline void plant_operation_table(uint32_t at, const std::vector<uint32_t>& slots) {
    guest_write_words(at, slots);
    SW(OP_TABLE_WORD, at);
}

// The messages, each with a text that names it.
inline void plant_messages(void) {
    guest_data_plant_string("graphics_banner_argument", "GPU library");
    guest_data_plant_string("graphics_banner_format", "%s state=%08x\n");
    guest_data_plant_string("graphics_reset_format", "reset(%d)\n");
    guest_data_plant_string("graphics_debug_level_format", "debug %d type %d reverse %d\n");
    guest_data_plant_string("graphics_callback_format", "callback %08x\n");
    guest_data_plant_string("graphics_sync_format", "sync(%d)\n");
    guest_data_plant_string("graphics_bad_rect_format", "bad %s:");
    guest_data_plant_string("graphics_rect_format", "(%d,%d)-(%d,%d)\n");
    guest_data_plant_string("graphics_rect_trace_format", "%s:");
    guest_data_plant_string("graphics_fill_name", "fill");
    guest_data_plant_string("graphics_upload_name", "upload");
    guest_data_plant_string("graphics_ot_clear_format", "clear %08x %d\n");
    guest_data_plant_string("graphics_ot_draw_format", "draw %08x\n");
    guest_data_plant_string("graphics_draw_env_format", "drawenv %08x\n");
    guest_data_plant_string("graphics_display_env_format", "dispenv %08x\n");
}

// VRAM limits by GPU type: 1024 x 512 for type 0, others for 1 and 2.
inline void plant_vram_limits(void) {
    guest_data_plant_values("vram_width_by_type", {1024, 0, 1024, 0, 640, 0});
    guest_data_plant_values("vram_height_by_type", {512, 0, 1024, 0, 480, 0});
}

inline void set_limits(int16_t w, int16_t h) {
    SH(WIDTH_LIMIT, (uint16_t)w);
    SH(HEIGHT_LIMIT, (uint16_t)h);
}

// The real runtime for the library: kernel, bus and GPU; the interrupt manager started,
// the queue idle, the register words, messages and limits planted, DMA channel 2 enabled,
// VRAM cleared.
inline void runtime_reset(void) {
    guest_runtime_reset();
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    plant_console_output();
    plant_irq_manager(0x80109000u, 0x800A00ECu, 0x8009FE44u, 0x80109100u);
    plant_vblank_wait();
    guest_data_plant("gpu_register_words");
    guest_data_plant_values("gpu_queue_state", {0, 0, 0, 0, 0, 0, 0});
    guest_data_plant_string("gpu_queue_timeout_message", "GPU timeout: que=%d stat=%08x chcr=%08x madr=%08x\n");
    plant_operation_table(OP_TABLE, operation_slots());
    plant_messages();
    plant_vram_limits();
    set_limits(1024, 512);
    SB(QUEUED_MODE, 1);
    SW(0x1F801114u, 0x100); // the line counter: root counter 1 on horizontal blanks
    sandbox_call(0x8009FD28u); // the interrupt manager starts
    SW(DPCR, LW(DPCR) | 0x800);
}

// Calls a routine with the arguments from a0 on; the fifth and later ones go on the stack
// from sp + 16 of a frame opened for them (with four or fewer the callee's home slots are
// the sandbox's own).
inline uint32_t call_args(uint32_t addr, const std::vector<uint32_t>& args) {
    uint32_t frame = args.size() > 4 ? (16 + 4 * (uint32_t)(args.size() - 4) + 7) & ~7u : 0;
    R[29] -= frame;
    for (size_t i = 0; i < 4; i++) R[4 + i] = i < args.size() ? args[i] : 0;
    for (size_t i = 4; i < args.size(); i++) SW(R[29] + 16 + 4 * (uint32_t)(i - 4), args[i]);
    uint32_t v = sandbox_call(addr);
    R[29] += frame;
    return v;
}
inline uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    return call_args(addr, {a0, a1, a2, a3});
}

// The uploads the upload front end is asked for (a fake in its slot): the rectangle as it
// stands at the call and the data address.
struct upload {
    int16_t x, y, w, h;
    uint32_t data;
    bool operator==(const upload& o) const { return x == o.x && y == o.y && w == o.w && h == o.h && data == o.data; }
};
inline std::ostream& operator<<(std::ostream& os, const upload& u) {
    return os << "(" << u.x << "," << u.y << "," << u.w << "," << u.h << " from " << std::hex << u.data << std::dec << ")";
}
inline std::vector<upload> recorded_uploads;
inline std::vector<upload>& fake_uploads(void) {
    recorded_uploads.clear();
    sandbox_fake(LOAD_IMAGE, [](const sandbox_args& a) {
        recorded_uploads.push_back({(int16_t)LHU(a.a[0]), (int16_t)LHU(a.a[0] + 2), (int16_t)LHU(a.a[0] + 4),
                                    (int16_t)LHU(a.a[0] + 6), a.a[1]});
        R[2] = 0;
    });
    return recorded_uploads;
}

// Every word a DMA transfer hands to the GPU, with the RAM address it came from.
struct dma_word {
    uint32_t word, address;
    bool operator==(const dma_word& o) const { return word == o.word && address == o.address; }
};
inline std::vector<dma_word> recorded_dma_words;
inline void (*dma_next)(uint32_t word, uint32_t address) = nullptr;
inline void record_dma_word(uint32_t word, uint32_t address) {
    recorded_dma_words.push_back({word, address});
    dma_next(word, address);
}
// Whole packets of the list walk: each of their words recorded, then the packets handed on.
inline void (*dma_next_packets)(const io_gpu_packet* packets, uint32_t n) = nullptr;
inline void record_dma_packets(const io_gpu_packet* packets, uint32_t n) {
    for (uint32_t k = 0; k < n; k++)
        for (uint32_t i = 0; i < packets[k].count; i++) {
            const uint32_t at = packets[k].first + 4 * i;
            recorded_dma_words.push_back({LW(at), at});
        }
    dma_next_packets(packets, n);
}
inline std::vector<dma_word>& dma_words(void) { return recorded_dma_words; }
// Wraps the GPU's DMA input, word by word and whole packets (after the GPU is installed).
inline void dma_recorder_start(void) {
    recorded_dma_words.clear();
    if (io_hooks.gpu_gp0_source != record_dma_word) dma_next = io_hooks.gpu_gp0_source;
    io_hooks.gpu_gp0_source = record_dma_word;
    if (io_hooks.gpu_gp0_packets != record_dma_packets) dma_next_packets = io_hooks.gpu_gp0_packets;
    io_hooks.gpu_gp0_packets = record_dma_packets;
}

} // namespace gpu_lib
