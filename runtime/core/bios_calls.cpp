// The kernel call dispatcher: the rows of the A0, B0 and C0 tables that the game and its
// console libraries use, plus the standard string and memory routines. Every other number
// answers 0 and is logged once per process.
//
// Strings are read and written through host pointers bounded by the end of the guest region
// they start in; an address outside the map reads as an empty string and is never written.
#include <cstdio>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"

namespace {

// Once-only flags of the unserved rows: A0, B0, C0 by 256. Never cleared by the console
// reset; only bios_forget_environment (tests) re-arms them.
bool warned[3][256];

void unserved(uint32_t table, uint32_t number) {
    bool& w = warned[table == 0xA0 ? 0 : table == 0xB0 ? 1 : 2][number];
    if (!w) {
        w = true;
        std::fprintf(stderr, "BIOS %02X(%02Xh) sin implementar (ra=%08x)\n", table, number, R[31]);
    }
    R[2] = 0;
}

// ---------------------------------------------------------------------------
// Guest strings

struct span {
    uint8_t* p; // null outside the map
    uint32_t room;
};

span at(uint32_t addr) {
    span s;
    s.p = psx_ptr(addr, &s.room);
    if (!s.p) s.room = 0;
    return s;
}

// The byte i of a string; the end of its region ends the string.
uint8_t byte_of(const span& s, uint32_t i) { return i < s.room ? s.p[i] : 0; }

uint32_t length_of(const span& s) {
    uint32_t n = 0;
    while (n < s.room && s.p[n]) n++;
    return n;
}

// A guest string into a host buffer of cap bytes, terminated.
void copy_name(uint32_t addr, char* out, uint32_t cap) {
    span s = at(addr);
    uint32_t n = 0;
    while (n + 1 < cap && byte_of(s, n)) {
        out[n] = (char)s.p[n];
        n++;
    }
    out[n] = 0;
}

constexpr uint32_t CARD_NAME_MAX = 256;

// strcat / strncat: append at most limit characters of src after dst's terminator, and keep
// the result terminated inside dst's region.
void row_strcat(uint32_t dst, uint32_t src, uint32_t limit) {
    span d = at(dst), s = at(src);
    if (!d.p) return;
    uint32_t len = length_of(d);
    if (len == d.room) return; // no terminator in the region: nowhere to append
    uint32_t i = 0;
    while (i < limit && len + i + 1 < d.room) {
        uint8_t c = byte_of(s, i);
        if (!c) break;
        d.p[len + i] = c;
        i++;
    }
    d.p[len + i] = 0;
    psx_ram_mark_ptr(d.p + len, i + 1);
}

void row_strcpy(uint32_t dst, uint32_t src) {
    span d = at(dst), s = at(src);
    if (!d.p) return;
    uint32_t i = 0;
    while (i + 1 < d.room) {
        uint8_t c = byte_of(s, i);
        if (!c) break;
        d.p[i] = c;
        i++;
    }
    d.p[i] = 0;
    psx_ram_mark_ptr(d.p, i + 1);
}

// strncpy: n characters, zeros after the source's end; no terminator when the source is
// n long or longer.
void row_strncpy(uint32_t dst, uint32_t src, uint32_t n) {
    span d = at(dst), s = at(src);
    if (!d.p) return;
    bool ended = false;
    psx_ram_mark_ptr(d.p, n < d.room ? n : d.room);
    for (uint32_t i = 0; i < n && i < d.room; i++) {
        uint8_t c = ended ? 0 : byte_of(s, i);
        if (!c) ended = true;
        d.p[i] = c;
    }
}

int32_t row_strcmp(uint32_t a, uint32_t b, uint32_t limit) {
    span x = at(a), y = at(b);
    for (uint32_t i = 0; i < limit; i++) {
        uint8_t ca = byte_of(x, i), cb = byte_of(y, i);
        if (ca != cb) return (int32_t)ca - (int32_t)cb;
        if (!ca) return 0;
    }
    return 0;
}

uint32_t row_strchr(uint32_t a, uint32_t ch) {
    span s = at(a);
    uint8_t c = (uint8_t)ch;
    for (uint32_t i = 0;; i++) {
        if (i == s.room) return s.p || c ? 0 : a; // an unmapped string is empty
        if (s.p[i] == c) return a + i;
        if (!s.p[i]) return 0;
    }
}

// ---------------------------------------------------------------------------
// Console output: standard output, flushed at once.

void console_write(const uint8_t* p, uint32_t n) {
    if (bios_host.console_write) {
        if (n) bios_host.console_write(p, n);
        return;
    }
    if (n) std::fwrite(p, 1, n, stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Card rows. The card layer does the work; the kernel adds the traces, the asynchronous
// flag and the completion events.

void card_events(uint32_t first, uint32_t second, uint32_t spec) {
    bios_deliver_event(first, spec);
    bios_deliver_event(second, spec);
}

uint32_t card_port(uint32_t a0) { return (a0 >> 4) & 1; }

void card_rw(int write) {
    uint32_t fd = R[4], len = R[6];
    int32_t r = bios_card.mcd_rw(fd, R[5], (int32_t)len, write);
    psx_trace("mcd %s fd=%d len=%u -> %d\n", write ? "write" : "read", (int)fd, len, r);
    R[2] = (uint32_t)r;
    bool async = bios_state.card_async[fd & (BIOS_CARD_FDS - 1)] != 0;
    if (r >= 0 && async) {
        R[2] = 0;
        card_events(BIOS_CLASS_CARD_HW, BIOS_CLASS_CARD_SW, BIOS_SPEC_CARD_DONE);
    }
}

// ---------------------------------------------------------------------------
// Tables. Each returns false for a number it does not serve.

bool call_a0(uint32_t n) {
    switch (n) {
    case 0x13: { // save the registers of a hook jump buffer
        uint32_t b = R[4];
        SW(b + HOOK_RA, R[31]);
        SW(b + HOOK_SP, R[29]);
        SW(b + HOOK_FP, R[30]);
        for (uint32_t i = 0; i < 8; i++) SW(b + HOOK_S0 + 4 * i, R[16 + i]);
        SW(b + HOOK_GP, R[28]);
        R[2] = 0;
        return true;
    }
    case 0x15: row_strcat(R[4], R[5], 0xFFFFFFFFu); R[2] = R[4]; return true;
    case 0x16: row_strcat(R[4], R[5], R[6]); R[2] = R[4]; return true;
    case 0x17: R[2] = (uint32_t)row_strcmp(R[4], R[5], 0xFFFFFFFFu); return true;
    case 0x18: R[2] = (uint32_t)row_strcmp(R[4], R[5], R[6]); return true;
    case 0x19: row_strcpy(R[4], R[5]); R[2] = R[4]; return true;
    case 0x1A: row_strncpy(R[4], R[5], R[6]); R[2] = R[4]; return true;
    case 0x1B: R[2] = length_of(at(R[4])); return true;
    case 0x1C: R[2] = row_strchr(R[4], R[5]); return true;
    case 0x25: R[2] = R[4] >= 'a' && R[4] <= 'z' ? R[4] - 0x20 : R[4]; return true;
    case 0x26: R[2] = R[4] >= 'A' && R[4] <= 'Z' ? R[4] + 0x20 : R[4]; return true;
    case 0x28: // bytes through the map, so a register address reaches the bus
        for (uint32_t i = 0; i < R[5]; i++) SB(R[4] + i, 0);
        R[2] = R[4];
        return true;
    case 0x2A: // lowest address first: an overlap repeats bytes
        for (uint32_t i = 0; i < R[6]; i++) SB(R[4] + i, LBU(R[5] + i));
        R[2] = R[4];
        return true;
    case 0x2B:
        for (uint32_t i = 0; i < R[6]; i++) SB(R[4] + i, R[5]);
        R[2] = R[4];
        return true;
    case 0x2F:
        bios_state.rnd = bios_state.rnd * 1103515245u + 12345u;
        R[2] = (bios_state.rnd >> 16) & 0x7FFFu;
        return true;
    case 0x30: bios_state.rnd = R[4]; return true;
    case 0x33: R[2] = heap_alloc(R[4]); return true;
    case 0x34: bios_heap_free(R[4]); return true;
    case 0x37: R[2] = bios_heap_alloc_zeroed(R[4], R[5]); return true;
    case 0x39: bios_heap_init(R[4], R[5]); return true;
    case 0x3F: {
        char out[BIOS_PRINTF_BUFFER];
        uint32_t len = bios_format(out);
        console_write(reinterpret_cast<const uint8_t*>(out), len);
        return true;
    }
    case 0x44: case 0x49: case 0x4A:
    case 0x72: case 0x96: case 0x97: case 0x99: case 0x9C: case 0x9F: case 0xA3:
        R[2] = 0;
        return true;
    case 0x70: case 0x71: R[2] = 1; return true;
    case 0xAB: case 0xAC: { // card state, card directory
        uint32_t spec = bios_card.mcd_present(card_port(R[4])) ? BIOS_SPEC_CARD_DONE
                                                                : BIOS_SPEC_CARD_NOCARD;
        R[2] = 1;
        card_events(BIOS_CLASS_CARD_SW, BIOS_CLASS_CARD_HW, spec);
        return true;
    }
    default: return false;
    }
}

bool call_b0(uint32_t n) {
    char name[CARD_NAME_MAX];
    switch (n) {
    case 0x00: R[2] = heap_alloc(R[4]); return true;
    case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        bios_event_call(n);
        return true;
    case 0x12:
        bios_state.pad_buf[0] = R[4];
        bios_state.pad_len[0] = R[5];
        bios_state.pad_buf[1] = R[6];
        bios_state.pad_len[1] = R[7];
        R[2] = 1;
        return true;
    case 0x13: case 0x14: case 0x4A: case 0x4B: case 0x4C: case 0x5B: R[2] = 1; return true;
    case 0x17: bios_return_from_exception(); return true;
    case 0x18: case 0x44: R[2] = 0; return true;
    case 0x19: bios_state.hook_entry = R[4]; return true;
    case 0x32: {
        copy_name(R[4], name, sizeof name);
        uint32_t mode = R[5];
        int32_t r = bios_card.mcd_open(name, mode);
        psx_trace("mcd open %s %x -> %d\n", name, mode, r);
        if (r >= 0) bios_state.card_async[r & (BIOS_CARD_FDS - 1)] = (mode >> 15) & 1;
        R[2] = (uint32_t)r;
        return true;
    }
    case 0x33: {
        uint32_t fd = R[4];
        int32_t off = (int32_t)R[5], origin = (int32_t)R[6];
        int32_t r = bios_card.mcd_lseek(fd, off, origin);
        psx_trace("mcd lseek fd=%d %d %d -> %d\n", (int)fd, off, origin, r);
        R[2] = (uint32_t)r;
        return true;
    }
    case 0x34: card_rw(0); return true;
    case 0x35:
        if (R[4] == 1) { // the console
            span s = at(R[5]);
            uint32_t len = R[6] < s.room ? R[6] : s.room;
            console_write(s.p, len);
            R[2] = len;
        } else {
            card_rw(1);
        }
        return true;
    case 0x36: {
        uint32_t fd = R[4];
        int32_t r = bios_card.mcd_close(fd);
        psx_trace("mcd close fd=%d -> %d\n", (int)fd, r);
        R[2] = (uint32_t)r;
        return true;
    }
    case 0x3D: {
        uint8_t c = (uint8_t)R[4];
        console_write(&c, 1);
        return true;
    }
    case 0x3F: {
        span s = at(R[4]);
        uint32_t len = length_of(s);
        console_write(s.p, len);
        static const uint8_t line_end = '\n';
        console_write(&line_end, 1);
        return true;
    }
    case 0x41: { // format a card: only with a card layer that can
        if (!bios_card.mcd_format) return false;
        copy_name(R[4], name, sizeof name);
        int32_t ok = bios_card.mcd_format(name);
        R[2] = ok ? 1u : 0u;
        card_events(BIOS_CLASS_CARD_HW, BIOS_CLASS_CARD_SW,
                    ok ? BIOS_SPEC_CARD_DONE : BIOS_SPEC_CARD_ERROR);
        return true;
    }
    case 0x42: {
        copy_name(R[4], name, sizeof name);
        uint32_t r = bios_card.mcd_firstfile(name, R[5]);
        psx_trace("mcd firstfile %s -> %x\n", name, r);
        R[2] = r;
        return true;
    }
    case 0x43: R[2] = bios_card.mcd_nextfile(R[4]); return true;
    case 0x45: {
        copy_name(R[4], name, sizeof name);
        int32_t r = bios_card.mcd_erase(name);
        psx_trace("mcd erase %s -> %d\n", name, r);
        R[2] = (uint32_t)r;
        return true;
    }
    case 0x4E: case 0x4F: { // raw frame read, raw frame write
        int32_t ok = bios_card.mcd_sector(card_port(R[4]), R[5], R[6], n == 0x4F);
        R[2] = 1;
        card_events(BIOS_CLASS_CARD_HW, BIOS_CLASS_CARD_SW,
                    ok ? BIOS_SPEC_CARD_DONE : BIOS_SPEC_CARD_ERROR);
        return true;
    }
    case 0x50: return true;
    case 0x56: R[2] = BIOS_C0_TABLE; return true;
    case 0x57: R[2] = BIOS_B0_TABLE; return true;
    default: return false;
    }
}

bool call_c0(uint32_t n) {
    switch (n) {
    case 0x02: bios_chain_insert(R[4], R[5]); R[2] = 1; return true;
    case 0x03: bios_chain_remove(R[4], R[5]); R[2] = 1; return true;
    case 0x00: case 0x01: case 0x07: case 0x08: case 0x0A: case 0x0C: case 0x12: case 0x1C:
        R[2] = 0;
        return true;
    default: return false;
    }
}

} // namespace

void bios_calls_forget(void) { std::memset(warned, 0, sizeof warned); }

void bios_call(uint32_t vector, uint32_t number) {
    uint32_t table = vector == 0xA0u ? 0xA0u : vector == 0xB0u ? 0xB0u : 0xC0u;
    number &= 0xFFu;
    psx_trace("BIOS %02X(%02Xh) a0=%08x a1=%08x\n", table, number, R[4], R[5]);
    bool served = table == 0xA0u ? call_a0(number) : table == 0xB0u ? call_b0(number) : call_c0(number);
    if (!served) unserved(table, number);
}
