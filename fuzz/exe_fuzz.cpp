// libFuzzer target of the console executable loader: a file "ZNQPSX.EXE" loaded by name
// into guest memory as the start-up does, and its entry address read. A load that succeeds
// must have put exactly the file's text at its load address inside main RAM, set the
// registers from the header, and found an entry of the program's and the expected data; a
// refusal says why.
//
// The first byte chooses the file: odd, the rest is the whole file as it is (short headers,
// any bytes); even, the rest is the header's first 64 bytes followed by the text, and the
// header is filled up to its 2,048 bytes with zeros as in a real executable, so that small
// inputs reach the text checks. The loader expects two words at 0x80010000 to hold
// 0x5A5A5A5A and 0x12345678; bit 1 makes the entry the program's one function (at the start
// of the test range) and the load address 0x80010000, bit 2 puts the two words at the text's
// start, so that the mutations reach loads that succeed as well as each refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/shell/console.h"
#include "tests/support/functable_edit.h"

namespace {
uint32_t word(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
constexpr size_t HEADER = 2048;
void T_entry(void) {}
const console_exe_value EXPECTED[] = {{0x80010000u, 4, 0x5A5A5A5Au}, {0x80010004u, 4, 0x12345678u}};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
    if (raw_size == 0) return 0;
    std::vector<uint8_t> file(raw + 1, raw + raw_size);
    if ((raw[0] & 1) == 0) {
        const size_t head = file.size() < 64 ? file.size() : 64;
        file.insert(file.begin() + (long)head, HEADER - head, 0);
    }
    static bool registered = false;
    if (!registered) {
        functable_add(PSX_TEST_BASE, T_entry);
        console_exe_expected = {EXPECTED, 2};
        registered = true;
    }
    auto put = [&](size_t at, uint32_t v) {
        if (file.size() >= at + 4)
            for (int i = 0; i < 4; i++) file[at + (size_t)i] = (uint8_t)(v >> (8 * i));
    };
    if (raw[0] & 2) {
        put(16, PSX_TEST_BASE);
        put(0x18, EXPECTED[0].addr);
    }
    if (raw[0] & 4) {
        put(HEADER, EXPECTED[0].value);
        put(HEADER + 4, EXPECTED[1].value);
    }
    psx_core_reset();
    const uint8_t* data = file.data();
    const size_t size = file.size();
    const std::string path = fuzz_files::put("ZNQPSX.EXE", data, size);
    char why[240];
    why[0] = 0;
    const int r = console_load_exe(path.c_str(), why, sizeof why);
    if (r != CONSOLE_LOAD_OK && (!why[0] || std::strlen(why) >= sizeof why)) std::abort();
    if (r == CONSOLE_LOAD_OK) {
        if (size < HEADER || std::memcmp(data, "PS-X EXE", 8) != 0) std::abort();
        if (word(data + 16) != PSX_TEST_BASE) std::abort();
        for (const console_exe_value& v : EXPECTED)
            if (LW(v.addr) != v.value) std::abort();
        const uint32_t addr = word(data + 0x18), text = word(data + 0x1C);
        const uint32_t phys = addr & 0x1FFFFFFFu;
        if (phys >= 0x200000u || text > 0x200000u - phys || size - HEADER < text) std::abort();
        for (uint32_t i = 0; i < text; i += 1 + text / 64)
            if (LBU(addr + i) != data[HEADER + i]) std::abort();
        const uint32_t stack = word(data + 0x30);
        if (R[28] != word(data + 0x14) || R[29] != (stack ? stack : 0x801FFFF0u) || R[31] != 0)
            std::abort();
    }
    const uint32_t entry = console_entry_address(path.c_str());
    if (entry != (size >= 20 ? word(data + 16) : 0x8009FC10u)) std::abort();
    return 0;
}
