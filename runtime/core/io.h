// The hardware register bus: every guest access that the memory map does not place in a
// store arrives here. It holds the interrupt controller's registers, seven DMA channels
// (the GPU, sound and ordering-table-clear channels move data), three root counters, the
// controller serial port with the digital-pad exchange, the GPU and sound-processor ports,
// the CD status byte and a few stored-only control registers.
#pragma once
#include <cstdint>

#include "runtime/core/cpu.h"

// ---------------------------------------------------------------------------
// Cycle figures
constexpr uint64_t IO_ISTAT_READ_CYCLES = 2;    // each I_STAT read
constexpr uint64_t IO_JOY_STAT_READ_CYCLES = 2; // each JOY_STAT read
constexpr uint64_t IO_DMA_BUSY_READ_CYCLES = 8; // each read of a busy channel's registers
constexpr uint64_t IO_DMA_START_CYCLES = 200;   // a GPU or sound transfer: 200 + 2 per word
constexpr uint64_t IO_DMA_WORD_CYCLES = 2;
constexpr uint64_t IO_PAD_ACK_CYCLES = 400; // from an acknowledged byte to its acknowledge

// Limits
constexpr uint32_t IO_LIST_NODE_BUDGET = 4194304u; // nodes of one linked-list walk
// Words one linked-list walk may deliver to the GPU: a frame's lists live in main RAM, so
// they hold at most every RAM word once. A walk past that goes round a loop (a node that
// links to itself with a large fill would otherwise run to the node budget, for minutes).
constexpr uint32_t IO_LIST_WORD_BUDGET = 0x200000u / 4;
constexpr int IO_UNEMULATED_TRACE_MAX = 32;        // traced unemulated reads, and writes
constexpr int IO_REJECT_LOG_MAX = 8;               // logged rejections of host packets
constexpr int IO_MISALIGN_TRACE_MAX = 60;          // SK_XFER lines
constexpr uint32_t IO_PAD_TRACE_MAX = 399;         // traced pad bytes

// Channels that move data; 0, 1, 3 and 5 are not emulated.
constexpr int IO_DMA_GPU = 2;
constexpr int IO_DMA_SPU = 4;
constexpr int IO_DMA_OTC = 6;
constexpr int IO_DMA_CHANNELS = 7;

// Interrupt lines the bus raises.
constexpr int IO_IRQ_VBLANK = 0;
constexpr int IO_IRQ_DMA = 3;
constexpr int IO_IRQ_PAD = 7;

// The sound channel's completion event for the kernel.
constexpr uint32_t IO_SPU_EVENT_CLASS = 0xF0000009u;
constexpr uint32_t IO_SPU_EVENT_SPEC = 0x20u;

// ---------------------------------------------------------------------------
// Bus state. Plain data without host pointers, so a rollback snapshot can copy it whole
// (together with sk_istat and sk_imask of the CPU).
struct io_timer {
    uint64_t base;   // the count is derived from psx_cycles - base
    uint32_t mode;   // 10 bits
    uint32_t target; // 16 bits
};

struct io_state_t {
    // DMA
    uint32_t dma_madr[IO_DMA_CHANNELS]; // 24 bits
    uint32_t dma_bcr[IO_DMA_CHANNELS];  // block size (low 16 bits), block count (high 16 bits)
    uint32_t dma_chcr[IO_DMA_CHANNELS]; // bit 0 from RAM, bit 1 backwards, bits 9-10 sync mode,
                                        // bit 24 start/busy, bit 28 trigger
    int32_t dma_busy[IO_DMA_CHANNELS];
    uint64_t dma_end[IO_DMA_CHANNELS]; // completion cycle of the started transfer
    uint32_t dicr;
    uint32_t dpcr;
    // stored-only control words
    uint32_t memctl[16]; // 0x1F801000-0x1F80103F
    uint32_t ram_size;   // 0x1F801060
    // root counters
    io_timer tmr[3];
    // controller serial port
    uint16_t joy_ctrl; // bit 1 select, bit 12 acknowledge interrupt, bit 13 second port
    uint16_t joy_mode;
    uint16_t joy_baud;
    uint16_t joy_buttons; // this transaction's buttons, active-low
    uint32_t joy_rx;      // the reply byte of the last exchange
    int32_t joy_rx_full;
    uint32_t joy_step; // position within the transaction (0 = address byte)
    int32_t joy_dev;   // 1 while a pad answers this transaction, -1 otherwise
    int32_t joy_irq;   // JOY_STAT bit 9
    int32_t joy_ack_pending;
    uint64_t joy_ack_at;
    uint32_t joy_txn; // bytes exchanged since the last reset
};
extern io_state_t io_state;

// What the shell reports for the two controller ports; the pad exchange reads it at every
// address byte. Filled by the shell, zero (no pads) until it does.
struct host_pad_port {
    int32_t connected; // a pad is present
    uint16_t buttons;  // pad_bits, 1 = pressed
};
extern host_pad_port host_pad_ports[2];

// ---------------------------------------------------------------------------
// A whole packet of the GPU's linked list: count data words in RAM from the RAM offset first
// (4-aligned, not reaching past 2 MiB nor into the directory window).
struct io_gpu_packet {
    uint32_t first, count;
};

// Seams: everything the bus calls in other components. Each default is the path for an
// absent component: reads give 0, the DMA hooks claim nothing, the rest does nothing.
struct io_hooks_t {
    // GPU command processor
    uint32_t (*gpu_read)(void);   // GPUREAD
    uint32_t (*gpu_status)(void); // GPUSTAT
    void (*gpu_gp0)(uint32_t word);
    void (*gpu_gp1)(uint32_t word);
    void (*gpu_gp0_source)(uint32_t word, uint32_t address); // a DMA word, its RAM address
    // -1 during a CPU-to-VRAM transfer, else the words held of an incomplete command
    int (*gpu_pending)(int* first, int* held, int* needed);
    // sound processor
    uint16_t (*spu_read)(uint32_t index); // halfword register index from 0x1F801C00
    void (*spu_write)(uint32_t index, uint16_t value);
    void (*spu_dma)(uint8_t* word, int direction); // one guest word; 1 = into sound RAM
    void (*spu_reset)(void);
    void (*spu_frame)(void);
    // renderer: a linked-list walk is announced and closed while *skr_active is set (the
    // renderer points it at its own flag; null counts as off)
    void (*skr_dma_begin)(uint32_t address);
    void (*skr_dma_end)(int completed);
    const int* skr_active;
    // kernel
    void (*bios_deliver_event)(uint32_t event_class, uint32_t spec);
    // custom tracks and external car models: offered the list nodes at the pseudo addresses
    // they can claim (each from its *_first, *_span bytes; none while absent), before the node
    // is read from RAM. 1 = the packet at that pseudo address was drawn and *next holds its
    // link, -1 = invalid packet, 0 = not theirs. The end hooks run once after every walk.
    int (*track_render_dma)(uint32_t address, uint32_t* next);
    void (*track_render_dma_end)(void);
    int (*external_models_dma)(uint32_t address, uint32_t* next);
    void (*external_models_dma_end)(void);
    uint32_t track_render_first, track_render_span;
    uint32_t external_models_first, external_models_span;
    // GPU command processor, set together with gpu_status: the guest cycle from which
    // GPUSTAT reads ready, and in *busy_read_cycles what a read while busy costs; absent: 0,
    // not known
    uint64_t (*gpu_ready_at)(uint32_t* busy_read_cycles);
    // Whole packets of the GPU's linked list, n of them in the walk's order (io_gpu_packet),
    // each word with its address as gpu_gp0_source takes them. The walk hands on the packets
    // it has gathered before anything else reaches the GPU (a node a pseudo range claims, a
    // packet given word by word, the end of the walk). Default: each word to gpu_gp0_source.
    void (*gpu_gp0_packets)(const io_gpu_packet* packets, uint32_t n);
};
extern io_hooks_t io_hooks;
void io_hooks_set_defaults(void);

// ---------------------------------------------------------------------------
// Operations
uint32_t psx_io_read(uint32_t addr, int size); // size 1, 2 or 4; the unmasked address
void psx_io_write(uint32_t addr, uint32_t value, int size);
void io_reset(void);                // reset values; clears the pad port; resets the SPU
void io_vblank(void);               // interrupt 0, then the frame's audio
void io_update(void);               // a due acknowledge, then due transfers (channels 0-6)
uint64_t io_next_deadline(void);    // earliest busy transfer or acknowledge, else never
void io_install(void);              // writes the operations above into psx_hooks
// Back to the state of process start for the DMA diagnostics (SK_XFER read again, the
// rejected-list and misalignment line counts at 0), for tests.
void io_dma_forget_environment(void);

// ---------------------------------------------------------------------------
// Section times, a benchmark switch: with SK_SECTION_TIMES naming a file (read by
// io_install), the bus times its calls into the GPU command processor (GP0 and GP1 writes,
// GPUREAD, the GPU's DMA with its linked-list walk) and into the sound processor (its
// registers, its DMA, the vblank's audio), and at the program's end, however it ends,
// writes the totals there:
//   gpu NANOSECONDS CALLS
//   spu NANOSECONDS CALLS
//   guest INSTRUCTIONS (run since the core reset, one a half cycle: psx_halves_unrun)
// GPUSTAT reads are not timed: they do no command work, and a polling loop makes so many
// that the clock would cost more than the reads. Without the switch a call costs one test
// of a flag.
enum io_section : int { IO_SECTION_GPU = 0, IO_SECTION_SPU = 1, IO_SECTIONS = 2 };
struct io_section_total {
    uint64_t ticks; // of platform_counter
    uint64_t calls;
};
extern int io_section_timing; // the switch is on
extern io_section_total io_section_totals[IO_SECTIONS];
// Switches the timing on and clears the totals; a path (else none) gets them at the end.
void io_section_timing_start(const char* path);
void io_section_timing_stop(void);  // off, no file written; for tests
void io_section_timing_write(void); // writes the file now (the program's end does it too)
uint64_t io_section_ns(int section); // a total in nanoseconds
uint64_t io_section_clock(void);
// A timed call: the start of the call when the switch is on, else 0 ...
inline uint64_t io_section_begin(void) { return io_section_timing ? io_section_clock() : 0; }
// ... and its end, added to the section's total.
inline void io_section_end(int section, uint64_t began) {
    if (!io_section_timing) return;
    io_section_totals[section].ticks += io_section_clock() - began;
    io_section_totals[section].calls++;
}

// ---------------------------------------------------------------------------
// Inside the bus: the topics' entry points, used by the dispatch.
uint32_t io_dma_read(int ch, uint32_t reg); // reg = address & 0xC; no charge
void io_dma_write(int ch, uint32_t reg, uint32_t value);
void io_dicr_write(uint32_t value);
void io_dma_update(void);
uint64_t io_dma_next_deadline(void);

uint32_t io_timer_read(int t, uint32_t reg);
// The same from byte `byte` (0..3) of the register on, as a narrower read takes it.
uint32_t io_timer_read_bytes(int t, uint32_t reg, uint32_t byte);
void io_timer_write(int t, uint32_t reg, uint32_t value);
// The first cycle from now at which counter t's count reaches the least of values[0..n) above
// what it reads now, or wraps; every read before then reads from now's count up to that value,
// less one. The counter is left as it is.
uint64_t io_timer_reaches_at(int t, const uint32_t* values, int n);

uint32_t io_pad_data_read(int size);
void io_pad_data_write(uint32_t byte);
uint32_t io_pad_stat_read(void);
void io_pad_ctrl_write(uint32_t value);
void io_pad_ack_check(void);
