// The register bus's dispatch: which register an address names, what a read returns and
// what a write does; the bus's reset, vblank work and deadlines for the event point.
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/env.h"

io_state_t io_state;
host_pad_port host_pad_ports[2];

// ---------------------------------------------------------------------------
// Seams, defaulting to absent components.
namespace {
uint32_t absent_read(void) { return 0; }
void absent_word(uint32_t) {}
void absent_source(uint32_t, uint32_t) {}
int absent_pending(int*, int*, int*) { return 0; }
uint16_t absent_spu_read(uint32_t) { return 0; }
void absent_spu_write(uint32_t, uint16_t) {}
void absent_spu_dma(uint8_t*, int) {}
void absent_void(void) {}
void absent_dma_end(int) {}
void absent_event(uint32_t, uint32_t) {}
int absent_claim(uint32_t, uint32_t*) { return 0; }
uint64_t absent_ready_at(uint32_t*) { return 0; }
const int renderer_absent = 0;

void words_to_source(const io_gpu_packet* packets, uint32_t n) {
    for (uint32_t k = 0; k < n; k++)
        for (uint32_t i = 0; i < packets[k].count; i++) {
            const uint32_t at = packets[k].first + 4 * i;
            io_hooks.gpu_gp0_source(LW(at), at);
        }
}

constexpr io_hooks_t absent_hooks = {
    absent_read,     absent_read,      absent_word,      absent_word,
    absent_source,   absent_pending,   absent_spu_read,  absent_spu_write,
    absent_spu_dma,  absent_void,      absent_void,      absent_word,
    absent_dma_end,  &renderer_absent, absent_event,     absent_claim,
    absent_void,     absent_claim,     absent_void,      0,
    0,               0,                0,                absent_ready_at,
    words_to_source,
};

// Register addresses (physical).
constexpr uint32_t SPU_FIRST = 0x1F801C00u, SPU_LAST = 0x1F801FFFu;
constexpr uint32_t CD_STATUS = 0x1F801800u;
constexpr uint32_t DPCR = 0x1F8010F0u, DICR = 0x1F8010F4u;
constexpr uint32_t GPU_DATA = 0x1F801810u, GPU_CTRL = 0x1F801814u;
constexpr uint32_t JOY_DATA = 0x1F801040u, JOY_STAT = 0x1F801044u;
constexpr uint32_t JOY_MODE = 0x1F801048u, JOY_BAUD_WORD = 0x1F80104Cu, JOY_BAUD = 0x1F80104Eu;
constexpr uint32_t RAM_SIZE = 0x1F801060u;
constexpr uint32_t I_STAT = 0x1F801070u, I_MASK = 0x1F801074u;
constexpr uint32_t MEMCTL_FIRST = 0x1F801000u, MEMCTL_LAST = 0x1F80103Fu;
constexpr uint32_t DMA_FIRST = 0x1F801080u, DMA_LAST = 0x1F8010EFu;
constexpr uint32_t TMR_FIRST = 0x1F801100u, TMR_LAST = 0x1F80112Fu;
constexpr uint32_t CACHE_CONTROL = 0xFFFE0130u; // the full address

constexpr uint32_t CHCR_ACT_ON_WRITE = 0x11000000u; // start/busy and trigger
constexpr uint32_t DICR_FLAGS = 0xFF000000u;

int unemulated_reads, unemulated_writes;

inline int dma_channel(uint32_t p) { return (int)((p - DMA_FIRST) >> 4); }
inline int timer_number(uint32_t p) { return (int)((p >> 4) & 3u); }

// The sound processor's halfword registers. A byte access takes its half of the register.
uint32_t spu_port_read(uint32_t p, int size) {
    const uint64_t began = io_section_begin();
    uint32_t v;
    if (size == 4) {
        uint32_t i = ((p & ~3u) - SPU_FIRST) >> 1;
        v = io_hooks.spu_read(i) | ((uint32_t)io_hooks.spu_read(i + 1) << 16);
    } else {
        v = io_hooks.spu_read((p - SPU_FIRST) >> 1);
        if (size == 1) v >>= 8 * (p & 1u);
    }
    io_section_end(IO_SECTION_SPU, began);
    return v;
}

// Its registers act on write (key on, key off ...), so a byte write is not merged with a
// read-back: it writes its own half and zero in the other.
void spu_port_write(uint32_t p, uint32_t value, int size) {
    const uint64_t began = io_section_begin();
    if (size == 4) {
        uint32_t i = ((p & ~3u) - SPU_FIRST) >> 1;
        io_hooks.spu_write(i, (uint16_t)(value & 0xFFFFu));
        io_hooks.spu_write(i + 1, (uint16_t)(value >> 16));
    } else {
        uint32_t i = (p - SPU_FIRST) >> 1;
        uint32_t v = size == 1 ? (value & 0xFFu) << (8 * (p & 1u)) : value & 0xFFFFu;
        io_hooks.spu_write(i, (uint16_t)v);
    }
    io_section_end(IO_SECTION_SPU, began);
}

// The 32-bit value of the emulated register word at w, without the charges and side
// effects of a guest read. False for an address outside the emulated set.
bool register_word(uint32_t w, uint32_t* v) {
    switch (w) {
    case DPCR: *v = io_state.dpcr; return true;
    case DICR: *v = io_state.dicr; return true;
    case RAM_SIZE: *v = io_state.ram_size; return true;
    case I_STAT: *v = sk_istat; return true;
    case I_MASK: *v = sk_imask; return true;
    default: break;
    }
    if (w >= MEMCTL_FIRST && w <= MEMCTL_LAST) {
        *v = io_state.memctl[(w >> 2) & 0xFu];
        return true;
    }
    if (w >= DMA_FIRST && w <= DMA_LAST) {
        *v = io_dma_read(dma_channel(w), w & 0xCu);
        return true;
    }
    if (w >= TMR_FIRST && w <= TMR_LAST) {
        *v = io_timer_read(timer_number(w), w & 0xCu);
        return true;
    }
    return false;
}

// What the bits outside a byte or halfword write keep: the register's value, except that
// write-one-to-clear and act-on-write bits outside the written lanes count as 0 (nothing
// acknowledged, nothing started). False for an address outside the emulated set.
bool merge_base(uint32_t w, uint32_t* base) {
    switch (w) {
    case GPU_DATA:
    case GPU_CTRL: *base = 0; return true; // command ports, nothing stored
    case I_STAT: *base = 0xFFFFFFFFu; return true; // sk_istat &= value
    case DICR: *base = io_state.dicr & ~DICR_FLAGS; return true;
    default: break;
    }
    if (!register_word(w, base)) return false;
    if (w >= DMA_FIRST && w <= DMA_LAST && (w & 0xCu) == 8) *base &= ~CHCR_ACT_ON_WRITE;
    if (w >= TMR_FIRST && w <= TMR_LAST && (w & 0xCu) == 4)
        *base = io_state.tmr[timer_number(w)].mode;
    return true;
}

void write_word(uint32_t w, uint32_t v) {
    switch (w) {
    case I_MASK:
        sk_imask = v & 0x7FFu;
        irq_poke();
        return;
    case I_STAT:
        sk_istat &= v;
        irq_poke();
        return;
    case GPU_DATA:
    case GPU_CTRL: {
        const uint64_t began = io_section_begin();
        if (w == GPU_DATA)
            io_hooks.gpu_gp0(v);
        else
            io_hooks.gpu_gp1(v);
        io_section_end(IO_SECTION_GPU, began);
        return;
    }
    case DPCR: io_state.dpcr = v; return;
    case DICR: io_dicr_write(v); return;
    case RAM_SIZE: io_state.ram_size = v; return;
    default: break;
    }
    if (w >= MEMCTL_FIRST && w <= MEMCTL_LAST) {
        io_state.memctl[(w >> 2) & 0xFu] = v;
    } else if (w >= DMA_FIRST && w <= DMA_LAST) {
        io_dma_write(dma_channel(w), w & 0xCu, v);
    } else if (w >= TMR_FIRST && w <= TMR_LAST) {
        io_timer_write(timer_number(w), w & 0xCu, v);
    }
}

void trace_unemulated_write(uint32_t addr, uint32_t value, int size) {
    if (unemulated_writes >= IO_UNEMULATED_TRACE_MAX) return;
    psx_trace("escritura E/S sin soporte %08x=%08x (%d)\n", addr, value, size);
    unemulated_writes++;
}
} // namespace

io_hooks_t io_hooks = absent_hooks;

void io_hooks_set_defaults(void) { io_hooks = absent_hooks; }

// ---------------------------------------------------------------------------
namespace {
// The registers after the root counters, out of line, so that a counter's read is a test and
// a jump.
[[gnu::noinline]] uint32_t read_other(uint32_t addr, int size) {
    uint32_t p = addr & 0x1FFFFFFFu;
    uint32_t w = addr & 0x1FFFFFFCu;
    if (p >= SPU_FIRST && p <= SPU_LAST) return spu_port_read(p, size);
    // The controller port acts at exact byte addresses and is not shifted.
    switch (w) {
    case CD_STATUS: return 0x18u;
    case JOY_DATA: return p == JOY_DATA ? io_pad_data_read(size) : 0;
    case JOY_STAT: return p == JOY_STAT ? io_pad_stat_read() : 0;
    case JOY_MODE: return p == JOY_MODE ? io_state.joy_mode : io_state.joy_ctrl;
    case JOY_BAUD_WORD: return p == JOY_BAUD ? io_state.joy_baud : 0;
    default: break;
    }
    // Every other register is a 32-bit word; a narrower read takes the bytes it names.
    uint32_t v;
    if (w == GPU_DATA) {
        const uint64_t began = io_section_begin();
        v = io_hooks.gpu_read();
        io_section_end(IO_SECTION_GPU, began);
    } else if (w == GPU_CTRL) {
        v = io_hooks.gpu_status();
    } else if (w == I_STAT) {
        psx_cycles += IO_ISTAT_READ_CYCLES;
        psx_halves_unrun += 2 * IO_ISTAT_READ_CYCLES;
        io_pad_ack_check();
        v = sk_istat;
    } else if (w >= DMA_FIRST && w <= DMA_LAST) {
        // A busy channel costs time per read, so polling reaches the deadline.
        if (io_state.dma_busy[dma_channel(w)]) {
            psx_cycles += IO_DMA_BUSY_READ_CYCLES;
            psx_halves_unrun += 2 * IO_DMA_BUSY_READ_CYCLES;
            io_update();
        }
        v = io_dma_read(dma_channel(w), w & 0xCu);
    } else if (!register_word(w, &v)) {
        if (unemulated_reads < IO_UNEMULATED_TRACE_MAX) {
            psx_trace("lectura E/S sin soporte %08x (%d)\n", addr, size);
            unemulated_reads++;
        }
        return 0;
    }
    return v >> (8 * (addr & 3u));
}
} // namespace

uint32_t psx_io_read(uint32_t addr, int size) {
    const uint32_t w = addr & 0x1FFFFFFCu;
    // The root counters are read most (the game's timeouts poll them), first: what
    // register_word answers for them, with no other register in their range.
    if (w - TMR_FIRST <= TMR_LAST - TMR_FIRST) return io_timer_read_bytes(timer_number(w), w & 0xCu, addr & 3u);
    return read_other(addr, size);
}

uint64_t gpu_status_ready_at(uint32_t addr, uint32_t* busy_read_cycles) {
    *busy_read_cycles = 0;
    // Only a word load that reaches this bus's GPUSTAT unobserved (no recorder around the
    // bus) is answered; any other reading is left to its loop.
    if ((addr & 3u) != 0 || (addr & 0x1FFFFFFCu) != GPU_CTRL || psx_hooks.io_read != psx_io_read) return 0;
    return io_hooks.gpu_ready_at(busy_read_cycles);
}

uint64_t root_counter_reaches_at(uint32_t addr, const uint32_t* values, int n) {
    // Only a load of a count register that reaches this bus unobserved is answered.
    const uint32_t w = addr & 0x1FFFFFFCu;
    if ((addr & 1u) != 0 || w < TMR_FIRST || w > TMR_LAST || (w & 0xCu) != 0 || psx_hooks.io_read != psx_io_read)
        return 0;
    return io_timer_reaches_at(timer_number(w), values, n);
}

uint64_t pad_acknowledge_at(void) { return io_state.joy_ack_pending ? io_state.joy_ack_at : ~(uint64_t)0; }

void psx_io_write(uint32_t addr, uint32_t value, int size) {
    uint32_t p = addr & 0x1FFFFFFFu;
    uint32_t w = addr & 0x1FFFFFFCu;
    if (p >= SPU_FIRST && p <= SPU_LAST) {
        spu_port_write(p, value, size);
        return;
    }
    if (addr == CACHE_CONTROL) return;
    switch (w) {
    case JOY_DATA:
        if (p == JOY_DATA) io_pad_data_write(value & 0xFFu);
        return;
    case JOY_MODE:
        if (p == JOY_MODE) {
            io_state.joy_mode = (uint16_t)value;
            if (size == 4) io_pad_ctrl_write(value >> 16);
        } else {
            io_pad_ctrl_write(size == 4 ? value >> 16 : value & 0xFFFFu);
        }
        return;
    case JOY_BAUD_WORD:
        if (p == JOY_BAUD) io_state.joy_baud = (uint16_t)value;
        return;
    default: break;
    }
    uint32_t base;
    if (!merge_base(w, &base)) {
        trace_unemulated_write(addr, value, size);
        return;
    }
    uint32_t v = value;
    if (size != 4) {
        uint32_t shift = 8 * (addr & 3u);
        uint32_t lanes = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
        v = (base & ~lanes) | ((value << shift) & lanes);
    }
    write_word(w, v);
}

// ---------------------------------------------------------------------------
void io_reset(void) {
    std::memset(&io_state, 0, sizeof io_state);
    io_state.dpcr = 0x07654321u;
    io_state.ram_size = 0xB88u;
    sk_istat = 0;
    sk_imask = 0;
    unemulated_reads = 0;
    unemulated_writes = 0;
    io_hooks.spu_reset();
}

void io_vblank(void) {
    irq_raise(IO_IRQ_VBLANK);
    const uint64_t began = io_section_begin();
    io_hooks.spu_frame();
    io_section_end(IO_SECTION_SPU, began);
}

void io_update(void) {
    io_pad_ack_check();
    io_dma_update();
}

uint64_t io_next_deadline(void) {
    uint64_t t = io_dma_next_deadline();
    if (io_state.joy_ack_pending && io_state.joy_ack_at < t) t = io_state.joy_ack_at;
    return t;
}

void io_install(void) {
    psx_hooks.io_read = psx_io_read;
    psx_hooks.io_write = psx_io_write;
    psx_hooks.io_vblank = io_vblank;
    psx_hooks.io_update = io_update;
    psx_hooks.io_next_deadline = io_next_deadline;
    if (const char* path = platform_env_get("SK_SECTION_TIMES")) io_section_timing_start(path);
}
