/*
 * Calls translated functions from tests, checks that they keep the calling convention, and puts
 * recording fakes in place of their callees. A test starts with sandbox_reset, plants memory,
 * registers and fakes, and enters through sandbox_call. Fakes live in a fixed array; as a function
 * table entry is a plain pointer with no context, each array index has its own trampoline instance
 * that knows which fake it serves.
 */
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace {

// Different for each register, so that swapped registers are noticed too: R[16] gets 0xC0DE1110
// and R[17] 0xC0DE1221.
constexpr uint32_t canary(int reg) { return 0xC0DE0000u + (uint32_t)reg * 0x111u; }

struct fake {
    uint32_t addr = 0;
    std::function<void(const sandbox_args&)> body;
    std::vector<sandbox_args> calls;
};
constexpr int MAX_FAKES = 128;
fake fakes[MAX_FAKES];
int fake_count;
// The scramble's junk starts over at every reset, so two runs from one preparation scramble
// alike.
constexpr uint32_t SCRAMBLE_START = 0x9E3779B9u;
uint32_t scramble_seed = SCRAMBLE_START;

// A 32-bit xorshift step; from a non-zero seed it never gives 0, so code relying on a register
// being zero after a call does not pass by luck.
uint32_t next_junk() {
    scramble_seed ^= scramble_seed << 13;
    scramble_seed ^= scramble_seed >> 17;
    scramble_seed ^= scramble_seed << 5;
    return scramble_seed;
}

template <int I> void trampoline() {
    fake& f = fakes[I];
    // Captured before the scramble, which overwrites a0-a3.
    sandbox_args a{{R[4], R[5], R[6], R[7]}, R[29], R[31]};
    f.calls.push_back(a);
    // Everything a callee may change: at, v0, v1, a0-a3, t0-t9, k0, k1, HI, LO.
    for (int r : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27}) R[r] = next_junk();
    HI = next_junk();
    LO = next_junk();
    // Runs last, so the results it puts into registers survive the scramble.
    if (f.body) f.body(a);
}

template <int... I> constexpr auto make_pool(std::integer_sequence<int, I...>) {
    return std::array<void (*)(void), sizeof...(I)>{&trampoline<I>...};
}
const auto pool = make_pool(std::make_integer_sequence<int, MAX_FAKES>{});

} // namespace

// Skips the 16 bytes of home slots: stack(0) is at sp + 16, stack(1) at sp + 20. The value is read
// from guest memory when asked for, so it is the argument only while the caller's frame is
// unchanged.
uint32_t sandbox_args::stack(int i) const { return LW(sp + 16 + 4 * (uint32_t)i); }

void sandbox_reset(void) {
    functable_restore();
    psx_hooks_set_defaults();
    psx_core_reset();
    // Drops bodies and recorded calls alike, so a reference from sandbox_fake_calls shows an empty
    // list afterwards.
    for (auto& f : fakes) f = fake{};
    fake_count = 0;
    scramble_seed = SCRAMBLE_START;
    R[29] = SANDBOX_SP;
    R[28] = SANDBOX_GP;
}

uint32_t sandbox_call(uint32_t addr) {
    const int preserved[] = {16, 17, 18, 19, 20, 21, 22, 23, 30};
    for (int r : preserved) R[r] = canary(r);
    // Compared with what the test set and not with the sandbox constants, so a test may choose its
    // own gp and sp.
    uint32_t gp = R[28], sp = R[29];
    R[31] = 0;
    psx_call(addr);
    for (int r : preserved)
        if (R[r] != canary(r))
            ADD_FAILURE() << "guest function 0x" << std::hex << addr << " changed preserved register R["
                          << std::dec << r << "] from 0x" << std::hex << canary(r) << " to 0x" << R[r];
    if (R[28] != gp)
        ADD_FAILURE() << "guest function 0x" << std::hex << addr << " changed gp from 0x" << gp << " to 0x" << R[28];
    if (R[29] != sp)
        ADD_FAILURE() << "guest function 0x" << std::hex << addr << " left sp at 0x" << R[29] << ", not 0x" << sp;
    return R[2];
}

void sandbox_fake(uint32_t addr, std::function<void(const sandbox_args&)> body) {
    // Brings all segments to one key: 0xA0012340 and 0x00012340 both become 0x80012340.
    uint32_t key = (addr & 0x1FFFFFFFu) | 0x80000000u;
    for (int i = 0; i < fake_count; i++)
        if (fakes[i].addr == key) {
            // Faking an address again replaces only the body; the calls recorded so far stay.
            fakes[i].body = std::move(body);
            return;
        }
    if (fake_count == MAX_FAKES) {
        ADD_FAILURE() << "too many sandbox fakes";
        return;
    }
    int i = fake_count++;
    fakes[i].addr = key;
    fakes[i].body = std::move(body);
    functable_override(key, pool[i]);
}

const std::vector<sandbox_args>& sandbox_fake_calls(uint32_t addr) {
    // Returned for an address without a fake, so callers can ask for the size without a check.
    static const std::vector<sandbox_args> none;
    uint32_t key = (addr & 0x1FFFFFFFu) | 0x80000000u;
    for (int i = 0; i < fake_count; i++)
        if (fakes[i].addr == key) return fakes[i].calls;
    return none;
}

void guest_write(uint32_t addr, const void* data, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < n; i++) SB(addr + i, p[i]);
}

void guest_write_words(uint32_t addr, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); i++) SW(addr + 4 * (uint32_t)i, words[i]);
}

void guest_write_string(uint32_t addr, const std::string& s) {
    guest_write(addr, s.c_str(), (uint32_t)s.size() + 1);
}

std::vector<uint8_t> guest_read(uint32_t addr, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; i++) out[i] = (uint8_t)LBU(addr + i);
    return out;
}

// Stops at the first 0 or after max bytes, whichever comes first; the 0 is not part of the result.
std::string guest_read_string(uint32_t addr, uint32_t max) {
    std::string s;
    for (uint32_t i = 0; i < max; i++) {
        uint8_t c = (uint8_t)LBU(addr + i);
        if (!c) break;
        s += (char)c;
    }
    return s;
}
