// libFuzzer target of the translated car model check: any bytes as a car's model file (mods
// replace it), in a heap block with a guard after the room it may take. The first byte
// chooses the car (modulo 6) and whether the car has an object with a visual state. The check
// answers 1 only for a file that starts with the model magic word, and then copies exactly its
// two parameter blocks (308 and 64 bytes from their places in the file) and links the first
// into the visual state; otherwise nothing changes. Nothing else in guest memory may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_options.h"
#include "generated/recomp/game/world/game_world.h"

namespace {
constexpr uint32_t MODEL_CHECK = 0x80021208u, CAR_OBJECT = 0x80021B58u, PRINT = 0x800A2D28u;
constexpr uint32_t MAGIC = 0x0B9757A5u, FIRST_AT = 4, FIRST_BYTES = 308, SECOND_AT = 312, SECOND_BYTES = 64;
constexpr uint32_t RECORD_SIZE = 20, RECORD_FILE = 12;
constexpr uint32_t OBJECT = 0x80170000u, VISUAL = 0x80171000u, VISUAL_PARAMETERS = 484;
constexpr uint32_t FIRST = 0x80172000u, SECOND = 0x80173000u;
constexpr uint32_t WATCH = 0x80170000u, WATCH_BYTES = 0x4000u; // object, visual state and both blocks

bool has_object;
void T_object(void) { R[2] = has_object ? OBJECT : 0; }

std::vector<uint8_t> snapshot(uint32_t at, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)LBU(at + i);
    return v;
}
} // namespace

void fuzz_target_init(void) {
    fuzz_guest::install();
    functable_override(CAR_OBJECT, T_object);
    functable_override(PRINT, fuzz_guest::T_quiet);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > fuzz_guest::HEAP_ROOM) return 0;
    fuzz_guest::fresh(data + 1, size - 1);
    const uint32_t car = data[0] % 6;
    has_object = data[0] & 0x40;
    const bool visual = data[0] & 0x80;
    for (uint32_t i = 0; i < size - 1; i++) SB(fuzz_guest::HEAP + i, data[1 + i]);
    for (uint32_t i = 0; i < WATCH_BYTES; i++) SB(WATCH + i, (uint8_t)(i * 7));
    SW(OBJECT + 16, visual ? VISUAL : 0);
    SW(CAR_ASSET_RECORDS + RECORD_SIZE * car + RECORD_FILE, fuzz_guest::HEAP);
    // The file and what follows it as far as the blocks reach.
    const uint32_t seen = (uint32_t)(size - 1) + SECOND_AT + SECOND_BYTES;
    const std::vector<uint8_t> file = snapshot(fuzz_guest::HEAP, seen);
    const std::vector<uint8_t> before = snapshot(WATCH, WATCH_BYTES);

    const uint32_t ok = guest_call(MODEL_CHECK, car, 0, FIRST, SECOND);
    if (ok != (LW(fuzz_guest::HEAP) == MAGIC ? 1u : 0u)) std::abort();
    if (snapshot(fuzz_guest::HEAP, seen) != file) std::abort(); // the file is only read
    const std::vector<uint8_t> after = snapshot(WATCH, WATCH_BYTES);
    for (uint32_t i = 0; i < WATCH_BYTES; i++) {
        const uint32_t a = WATCH + i;
        uint8_t want = before[i];
        if (ok && a >= FIRST && a < FIRST + FIRST_BYTES) want = file[FIRST_AT + (a - FIRST)];
        if (ok && a >= SECOND && a < SECOND + SECOND_BYTES) want = file[SECOND_AT + (a - SECOND)];
        if (ok && has_object && visual && a >= VISUAL + VISUAL_PARAMETERS && a < VISUAL + VISUAL_PARAMETERS + 4)
            want = (uint8_t)(FIRST >> (8 * (a - VISUAL - VISUAL_PARAMETERS)));
        if (after[i] != want) std::abort();
    }
    if (!fuzz_guest::guard_intact()) std::abort();
    return 0;
}
