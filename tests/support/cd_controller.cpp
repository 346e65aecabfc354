/*
 * Wraps the four bus hooks so that the CD registers and the start of DMA channel 3 act on the
 * scripted state in cd_controller. A command write queues its scripted interrupts, and promote()
 * alone turns the head of the queue into the pending one. It is therefore called after whatever
 * may clear the way: a command, an acknowledge, a channel 3 transfer, a pushed interrupt or an
 * event update. Reads then show the pending interrupt through the flag, status and response
 * registers.
 */
#include "tests/support/cd_controller.h"

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

cd_controller_state cd_controller;

namespace {

constexpr uint32_t CD_BASE = 0x1F801800u;
constexpr uint32_t CH3_MADR = 0x1F8010B0u;
constexpr uint32_t CH3_BCR = 0x1F8010B4u;
constexpr uint32_t CH3_CHCR = 0x1F8010B8u;
constexpr uint32_t CHCR_START = 0x01000000u;
constexpr int CD_LINE = 2;

// The hooks found at install time; the model's functions call them, so they must be set before any
// of those runs.
uint32_t (*outer_read)(uint32_t, int);
void (*outer_write)(uint32_t, uint32_t, int);
void (*outer_update)(void);
uint64_t (*outer_deadline)(void);
uint32_t ch3_madr, ch3_bcr;
// A wait that polls until its time-out reads the status millions of times: the log keeps
// the first accesses only.
constexpr size_t LOG_LIMIT = 100000;

cd_controller_state& cd = cd_controller;

// The request must be exactly 0x80, and a sector read to its end no longer counts.
bool sector_waiting() { return cd.request == 0x80 && cd.sector_at < cd.sector.size(); }

// The next queued interrupt becomes pending, unless one is pending or a sector is still
// being read.
void promote() {
    if (cd.pending || cd.queue.empty() || cd.sector_at < cd.sector.size()) return;
    // The delay runs from the first call that finds the way clear, not from the queueing. With the
    // way clear at cycle 1000 and a delay of 500, head_due is 1500: a call at 1200 returns, one at
    // 1500 goes on. Without a delay the same call goes on.
    if (!cd.head_timed) {
        cd.head_timed = true;
        cd.head_due = psx_cycles + cd.queue.front().delay;
        if (cd.queue.front().delay) irq_poke(); // the event point looks at the new deadline
    }
    if (psx_cycles < cd.head_due) return;
    cd.head_timed = false;
    cd.current = cd.queue.front();
    cd.queue.pop_front();
    cd.pending = true;
    cd.response_at = 0;
    if (cd.current.type == 1 && !cd.current.sector.empty()) {
        cd.sector = cd.current.sector;
        cd.sector_at = 0;
    }
    // The enable bits hold back only the line: a masked interrupt is still pending and can be
    // polled in the flag register.
    if (cd.interrupt_enable & 0x07) {
        cd.line_raises++;
        irq_raise(CD_LINE);
    }
}

// Scripted flag values come first, one a read, then a stuck type, then the true state. The upper
// three bits read as set, so a pending type 3 shows as 0xE3.
uint32_t flags() {
    if (!cd.flag_reads.empty()) {
        uint32_t v = cd.flag_reads.front();
        cd.flag_reads.pop_front();
        return 0xE0 | v;
    }
    if (cd.stuck_type >= 0) return 0xE0 | (uint32_t)cd.stuck_type;
    return 0xE0 | (cd.pending ? cd.current.type : 0);
}

uint32_t read_register(int reg) {
    switch (reg) {
    case 0: {
        bool response = cd.pending && cd.response_at < cd.current.response.size();
        // With index 1, a response byte left and no sector waiting this is 0x18 + 0x01 + 0x20 =
        // 0x39.
        return 0x18 | cd.index | (response ? 0x20 : 0) | (sector_waiting() ? 0x40 : 0);
    }
    case 1:
        if (cd.index == 1 && cd.pending && cd.response_at < cd.current.response.size())
            return cd.current.response[cd.response_at++];
        return 0;
    case 3:
        if (cd.index == 1) return flags();
        return 0;
    default: return 0;
    }
}

void command(uint8_t code) {
    cd.commands.push_back({code, cd.params});
    cd.params.clear();
    auto it = cd.script.find(code);
    // A command without a script is recorded all the same, but queues nothing.
    if (it != cd.script.end() && !it->second.empty()) {
        for (const auto& i : it->second.front()) cd.queue.push_back(i);
        if (it->second.size() > 1) it->second.pop_front();
    }
    promote();
}

void write_register(int reg, uint32_t v) {
    v &= 0xFF;
    switch (reg) {
    case 0: cd.index = v & 3; return;
    case 1:
        if (cd.index == 0) command((uint8_t)v);
        else if (cd.index == 3) cd.volumes[2] = (uint8_t)v;
        return;
    case 2:
        if (cd.index == 0) cd.params.push_back((uint8_t)v);
        else if (cd.index == 1) cd.interrupt_enable = v;
        else if (cd.index == 2) cd.volumes[0] = (uint8_t)v;
        else cd.volumes[3] = (uint8_t)v;
        return;
    case 3:
        if (cd.index == 0) {
            cd.request = v;
        } else if (cd.index == 1) {
            // Any type bit takes the pending interrupt away, whichever type it has. The next one
            // may become pending within this same write.
            if ((v & 0x07) != 0 && cd.pending && cd.stuck_type < 0) {
                cd.pending = false;
                cd.acknowledges++;
                promote();
            }
        } else if (cd.index == 2) {
            cd.volumes[1] = (uint8_t)v;
        } else if (v & 0x20) {
            for (int i = 0; i < 4; i++) cd.applied[i] = cd.volumes[i];
            cd.applies++;
        }
        return;
    }
}

// Channel 3 started: the sector's next words go to RAM when data was asked for.
void channel_start() {
    // The low half of the register counts words, with 0 standing for 0x10000: 0x00010200 gives
    // 0x200 words, 2048 bytes. The loop ends sooner when the sector runs out.
    uint32_t words = ch3_bcr & 0xFFFFu;
    if (words == 0) words = 0x10000;
    // Keeps a word-aligned offset within 2 MB of RAM: 0x80012346 becomes 0x12344.
    uint32_t dest = ch3_madr & 0x1FFFFCu;
    for (uint32_t i = 0; i < words && sector_waiting(); i++) {
        uint32_t w = 0;
        for (int b = 0; b < 4; b++) {
            // Bytes join lowest first, 11 22 33 44 giving 0x44332211; a sector that ends inside a
            // word is filled up with zeros.
            uint32_t byte = cd.sector_at < cd.sector.size() ? cd.sector[cd.sector_at++] : 0;
            w |= byte << (8 * b);
        }
        SW(0x80000000u | (dest + 4 * i), w);
        cd.words_moved++;
    }
    promote();
}

uint32_t model_read(uint32_t addr, int size) {
    // Drops the segment bits, so 0xBF801800 and 0x1F801800 reach the same register.
    uint32_t p = addr & 0x1FFFFFFFu;
    if (p >= CD_BASE && p < CD_BASE + 4) {
        int reg = (int)(p - CD_BASE);
        uint32_t v = read_register(reg);
        if (cd.log.size() < LOG_LIMIT) cd.log.push_back({reg, cd.index, false, v});
        return v;
    }
    return outer_read(addr, size);
}

void model_write(uint32_t addr, uint32_t value, int size) {
    uint32_t p = addr & 0x1FFFFFFFu;
    if (p >= CD_BASE && p < CD_BASE + 4) {
        int reg = (int)(p - CD_BASE);
        // Logged before the write acts, so a write to register 0 carries the index that held until
        // then.
        if (cd.log.size() < LOG_LIMIT) cd.log.push_back({reg, cd.index, true, value & 0xFF});
        write_register(reg, value);
        return;
    }
    // Channel 3's registers are only watched: the write still goes on to the outer bus, after the
    // sector's words are in RAM.
    if (p == CH3_MADR) ch3_madr = value;
    if (p == CH3_BCR) ch3_bcr = value;
    if (p == CH3_CHCR && (value & CHCR_START)) channel_start();
    outer_write(addr, value, size);
}

void model_update(void) {
    outer_update();
    promote();
}

uint64_t model_deadline(void) {
    uint64_t d = outer_deadline();
    // Without this the event point could pass over a delayed interrupt that falls due before the
    // outer bus's next deadline.
    if (cd.head_timed && cd.head_due < d) d = cd.head_due;
    return d;
}

} // namespace

void cd_controller_install(void) {
    // Scripts and settings have to follow the install, since it starts from a fresh state.
    cd_controller = cd_controller_state{};
    ch3_madr = ch3_bcr = 0;
    outer_read = psx_hooks.io_read;
    outer_write = psx_hooks.io_write;
    outer_update = psx_hooks.io_update;
    outer_deadline = psx_hooks.io_next_deadline;
    psx_hooks.io_read = model_read;
    psx_hooks.io_write = model_write;
    psx_hooks.io_update = model_update;
    psx_hooks.io_next_deadline = model_deadline;
}

void cd_controller_remove(void) {
    // Each hook is put back only while it is still the model's, so one set over it later stays.
    if (psx_hooks.io_read == model_read) psx_hooks.io_read = outer_read;
    if (psx_hooks.io_write == model_write) psx_hooks.io_write = outer_write;
    if (psx_hooks.io_update == model_update) psx_hooks.io_update = outer_update;
    if (psx_hooks.io_next_deadline == model_deadline) psx_hooks.io_next_deadline = outer_deadline;
}

void cd_controller_answer(uint8_t code, const std::vector<cd_interrupt>& answers) {
    cd_controller.script[code].push_back(answers);
}

void cd_controller_push(const cd_interrupt& interrupt) {
    // It joins the end of the queue, so it waits behind earlier interrupts and any unread sector.
    cd_controller.queue.push_back(interrupt);
    promote();
}

std::vector<cd_register_access> cd_controller_take_log(void) {
    std::vector<cd_register_access> out;
    // The swap empties the log, so LOG_LIMIT counts afresh from here.
    out.swap(cd_controller.log);
    return out;
}
