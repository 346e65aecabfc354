// The guest clock: the count of half cycles that translated code charges, the next event's
// cycle beside it, and the event check's test. A part of guest.h, which translated code
// includes.
#pragma once
#include <cstdint>

// The clock: one count of half cycles, whose lowest bit is the half cycle that translated
// code's charges carry, so a charge is one add. psx_cycles reads and writes it in whole
// cycles (guest cycles since the core reset, 33,868,800 a second) and leaves the carried half
// alone; psx_instruction_half reads and writes that half alone. A copy of a count into another
// takes it whole, half included.
struct psx_clock_count {
    uint64_t halves; // 2 x cycles + the carried half
    psx_clock_count() = default;
    psx_clock_count(const psx_clock_count&) = default;
    operator uint64_t() const { return halves >> 1; }
    psx_clock_count& operator=(uint64_t c) {
        halves = c << 1 | (halves & 1u);
        return *this;
    }
    psx_clock_count& operator=(const psx_clock_count&) = default; // the whole count, half included
    psx_clock_count& operator+=(uint64_t c) {
        halves += c << 1;
        return *this;
    }
    psx_clock_count& operator-=(uint64_t c) {
        halves -= c << 1;
        return *this;
    }
};
extern psx_clock_count psx_cycles;
struct psx_half_count {
    operator uint32_t() const;
    psx_half_count& operator=(uint32_t h);
};
extern psx_half_count psx_instruction_half;
inline psx_half_count::operator uint32_t() const { return (uint32_t)(psx_cycles.halves & 1u); }
inline psx_half_count& psx_half_count::operator=(uint32_t h) {
    psx_cycles.halves = (psx_cycles.halves & ~(uint64_t)1) | (h & 1u);
    return *this;
}
// The cycle at which psx_events must run, kept as a count of halves beside the clock's, so
// that the event check is one comparison of the two counts. It reads and writes in whole
// cycles; a cycle beyond 2^63 - 1 (never, in practice) is kept as never (UINT64_MAX).
struct psx_event_count {
    uint64_t halves; // 2 x the cycle
    psx_event_count() = default;
    psx_event_count(const psx_event_count&) = default;
    constexpr psx_event_count(uint64_t c) : halves(c > (UINT64_MAX >> 1) ? UINT64_MAX : c << 1) {}
    operator uint64_t() const { return halves == UINT64_MAX ? UINT64_MAX : halves >> 1; }
    psx_event_count& operator=(const psx_event_count&) = default;
    psx_event_count& operator=(uint64_t c) {
        halves = c > (UINT64_MAX >> 1) ? UINT64_MAX : c << 1;
        return *this;
    }
};
extern psx_event_count psx_next_event;
// Half cycles the clock advanced with no translated code running them one by one: the passes
// of waits charged at once and the devices' own costs (register reads that take time, CD
// sectors). The clock less these is the guest instructions run (a benchmark figure).
extern uint64_t psx_halves_unrun;
// The clock has reached the next event: (halves >> 1) >= c exactly when halves >= 2c.
static inline bool sk_event_due(void) { return psx_cycles.halves >= psx_next_event.halves; }
