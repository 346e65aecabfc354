// What the graphics library's routines share: the fields of its state block, the register
// words of the executable's data, the slots of the operation table and the report through
// the print hook.
#pragma once
#include "generated/recomp/lib/gpu/lib_gpu.h"
#include "runtime/guest/guest.h"

// ---------------------------------------------------------------------------
// The state block.
constexpr guest_var<uint32_t> OPERATION_TABLE_WORD{GRAPHICS_LIBRARY_STATE + 0, 1};
constexpr guest_var<uint32_t> PRINT_HOOK{GRAPHICS_LIBRARY_STATE + 4, 1};
constexpr guest_var<uint8_t> GPU_TYPE{GRAPHICS_LIBRARY_STATE + 8, 1};
constexpr guest_var<uint8_t> QUEUED_MODE{GRAPHICS_LIBRARY_STATE + 9, 1}; // 0 runs every request at once
constexpr guest_var<uint8_t> DEBUG_LEVEL{GRAPHICS_LIBRARY_STATE + 10, 1};
constexpr guest_var<uint8_t> REVERSE_FLAG{GRAPHICS_LIBRARY_STATE + 11, 1};
constexpr guest_var<int16_t> VRAM_WIDTH_LIMIT{GRAPHICS_LIBRARY_STATE + 12, 1};
constexpr guest_var<int16_t> VRAM_HEIGHT_LIMIT{GRAPHICS_LIBRARY_STATE + 14, 1};
constexpr guest_var<uint32_t> CALLBACK_PENDING{GRAPHICS_LIBRARY_STATE + 16, 1}; // set by every request
constexpr guest_var<uint32_t> DRAW_DONE{GRAPHICS_LIBRARY_STATE + 20, 1};        // the draw-completion callback, 0 = none
constexpr guest_var<uint8_t> DRAW_ENV_COPY{GRAPHICS_LIBRARY_STATE + 24, 92};
constexpr guest_var<uint8_t> DISPLAY_ENV_COPY{GRAPHICS_LIBRARY_STATE + 116, 20};
constexpr uint32_t RESET_CLEARED = GRAPHICS_LIBRARY_STATE + 8; // the 128 bytes a full reset clears
constexpr uint32_t RESET_CLEARED_BYTES = 128;

// The register words of the executable's data.
constexpr guest_var<uint32_t> GP0_WORD{GPU_REGISTER_WORDS.at(0), 1};      // GP0 / GPUREAD
constexpr guest_var<uint32_t> GP1_WORD{GPU_REGISTER_WORDS.at(1), 1};      // GP1 / GPUSTAT
constexpr guest_var<uint32_t> CH2_MADR_WORD{GPU_REGISTER_WORDS.at(2), 1}; // DMA channel 2 base address
constexpr guest_var<uint32_t> CH2_BCR_WORD{GPU_REGISTER_WORDS.at(3), 1};  // DMA channel 2 block control
constexpr guest_var<uint32_t> CH2_CHCR_WORD{GPU_REGISTER_WORDS.at(4), 1}; // DMA channel 2 control
constexpr guest_var<uint32_t> CH6_MADR_WORD{GPU_REGISTER_WORDS.at(5), 1}; // DMA channel 6 (ordering-table clear)
constexpr guest_var<uint32_t> CH6_BCR_WORD{GPU_REGISTER_WORDS.at(6), 1};
constexpr guest_var<uint32_t> CH6_CHCR_WORD{GPU_REGISTER_WORDS.at(7), 1};
constexpr guest_var<uint32_t> DPCR_WORD{GPU_REGISTER_WORDS.at(8), 1}; // DMA control

constexpr uint32_t CHCR_BUSY = 0x01000000u;
constexpr uint32_t GPUSTAT_READY = 0x04000000u;      // takes a command word
constexpr uint32_t GPUSTAT_READ_READY = 0x08000000u; // has VRAM data to send

// GP0 command words the library builds.
constexpr uint32_t GP0_CLEAR_CACHE = 0x01000000u;
constexpr uint32_t GP0_FILL = 0x02000000u;      // a VRAM rectangle filled, absolute position
constexpr uint32_t GP0_RECTANGLE = 0x60000000u; // a flat rectangle, relative to the drawing offset
constexpr uint32_t GP0_TO_VRAM = 0xA0000000u;
constexpr uint32_t GP0_DRAW_MODE = 0xE1000000u;
constexpr uint32_t GP0_WINDOW = 0xE2000000u;
constexpr uint32_t GP0_AREA_TOP_LEFT = 0xE3000000u;
constexpr uint32_t GP0_AREA_BOTTOM_RIGHT = 0xE4000000u;
constexpr uint32_t GP0_OFFSET = 0xE5000000u;
constexpr uint32_t GP0_MASK_OFF = 0xE6000000u; // no mask bit set, none tested
constexpr uint32_t DRAW_ON_DISPLAY_BIT = 0x400u; // of the draw-mode word

// Slots of the operation table.
constexpr uint32_t OP_ENQUEUE = 8;
constexpr uint32_t OP_FILL = 12;
constexpr uint32_t OP_GP1 = 16;
constexpr uint32_t OP_GP0_WORDS = 20;
constexpr uint32_t OP_LINKED_LIST = 24;
constexpr uint32_t OP_UPLOAD = 32;
constexpr uint32_t OP_OT_CLEAR = 44;
constexpr uint32_t OP_QUEUE_RESET = 52;
constexpr uint32_t OP_SYNC = 60;

// The word of operation `slot`, for CALL_AT.
static inline uint32_t operation(uint32_t slot) { return GET(OPERATION_TABLE_WORD) + slot; }

static inline bool tracing(void) {
    bool on = GET(DEBUG_LEVEL) >= 2;
    CHARGE(4);
    return on;
}

// A diagnostic through the print hook: a0 the format, then its values. The hook takes
// variable arguments and keeps a0..a3 in its caller's home slots, so the report opens a
// frame of them (and of the fifth value's word when there is one).
static inline void gpu_report_frame(uint32_t caller, uint32_t frame, uint32_t format, uint32_t a1, uint32_t a2,
                                    uint32_t a3, uint32_t a4) {
    const uint32_t sk_self = caller;
    uint32_t sp = frame_open(frame);
    if (frame > 16) SW(sp + 16, a4);
    R[4] = format;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(8);
    CALL_AT(PRINT_HOOK);
    frame_close(sp, frame);
    CHARGE(1);
}

static inline void gpu_report(uint32_t caller, uint32_t format, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    gpu_report_frame(caller, 16, format, a1, a2, a3, 0);
}

static inline void gpu_report5(uint32_t caller, uint32_t format, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    gpu_report_frame(caller, 24, format, a1, a2, a3, a4);
}
