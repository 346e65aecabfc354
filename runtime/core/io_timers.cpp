// The three root counters. A count is not stored: it is derived from the guest clock since
// the counter's base, through the clock source its mode selects.
#include "runtime/core/io.h"

namespace {
constexpr uint32_t MODE_RESET_AT_TARGET = 0x008u;
constexpr uint32_t MODE_SOURCE_1 = 0x100u; // counter 0: dot clock, counter 1: line clock
constexpr uint32_t MODE_SOURCE_2 = 0x200u; // counter 2: system clock / 8
constexpr uint32_t MODE_READ_BITS = 0x400u; // read back as set
constexpr uint64_t DOT_CLOCK_MUL = 2, DOT_CLOCK_DIV = 11;
constexpr uint64_t LINE_CYCLES = 2152;
constexpr uint32_t SYSCLOCK8_SHIFT = 3;

// Clock-source ticks of counter t after d cycles.
uint64_t ticks(int t, uint32_t mode, uint64_t d) {
    if (t == 0 && (mode & MODE_SOURCE_1)) return d * DOT_CLOCK_MUL / DOT_CLOCK_DIV;
    if (t == 1 && (mode & MODE_SOURCE_1)) return d / LINE_CYCLES;
    if (t == 2 && (mode & MODE_SOURCE_2)) return d >> SYSCLOCK8_SHIFT;
    return d;
}

// The fewest cycles after which counter t shows v ticks.
uint64_t cycles_for(int t, uint32_t mode, uint64_t v) {
    if (t == 0 && (mode & MODE_SOURCE_1)) return (v * DOT_CLOCK_DIV + 1) / DOT_CLOCK_MUL;
    if (t == 1 && (mode & MODE_SOURCE_1)) return v * LINE_CYCLES;
    if (t == 2 && (mode & MODE_SOURCE_2)) return v << SYSCLOCK8_SHIFT;
    return v;
}

uint32_t count(int t) {
    const io_timer& c = io_state.tmr[t];
    uint64_t d = ticks(t, c.mode, psx_cycles - c.base);
    if (c.mode & MODE_RESET_AT_TARGET) d %= c.target ? c.target : 0x10000u;
    return (uint32_t)d & 0xFFFFu;
}
} // namespace

uint32_t io_timer_read(int t, uint32_t reg) {
    switch (reg) {
    case 0: return count(t);
    case 4: return io_state.tmr[t].mode | MODE_READ_BITS;
    case 8: return io_state.tmr[t].target;
    default: return 0;
    }
}

uint32_t io_timer_read_bytes(int t, uint32_t reg, uint32_t byte) { return io_timer_read(t, reg) >> (8 * byte); }

uint64_t io_timer_reaches_at(int t, const uint32_t* values, int n) {
    const io_timer& c = io_state.tmr[t];
    const uint64_t d = ticks(t, c.mode, psx_cycles - c.base);
    const uint64_t period = (c.mode & MODE_RESET_AT_TARGET) && c.target ? c.target : 0x10000u;
    const uint64_t now = d % period; // what count() reads now
    uint64_t next = period;          // the wrap, unless a value comes first
    for (int i = 0; i < n; i++)
        if (values[i] > now && values[i] < next) next = values[i];
    return c.base + cycles_for(t, c.mode, d - now + next);
}

void io_timer_write(int t, uint32_t reg, uint32_t value) {
    io_timer& c = io_state.tmr[t];
    switch (reg) {
    case 0: c.base = psx_cycles - cycles_for(t, c.mode, value & 0xFFFFu); break;
    case 4:
        c.mode = value & 0x3FFu;
        c.base = psx_cycles;
        break;
    case 8: c.target = value & 0xFFFFu; break;
    default: break;
    }
}
