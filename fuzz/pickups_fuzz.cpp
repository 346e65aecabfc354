// libFuzzer target of the pick-up type files: the input is a pick-up name (its first byte the
// name's length, then the name's bytes, as a level placement or a custom track may name a
// pick-up) and the bytes of the type file the race's package holds for it (any length). The
// translated routines register the type from the file, resolve the name and a random pick-up
// against the type list, draw a random name into a buffer of exactly 44 bytes, and take the
// pick-up with a player's car (the effect's start) before every effect of the car ends. Only a
// file of exactly 180 bytes may be listed; whatever the bytes, nothing outside the heap's
// blocks, the actor record and the routines' own frames may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t LIST_CREATE = 0x80061B68u, REGISTER = 0x800671A8u, RESOLVE = 0x80067B64u;
constexpr uint32_t RANDOM_NAME = 0x80067AC4u, TAKE = 0x80067F98u, END_ALL = 0x80067D50u;
constexpr uint32_t TYPE_LOADER = 0x80031298u, RANDOM = 0x800145F0u, DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, AUDIO_TABLE = 0x8012FE54u, TYPE_LIST = 0x800D2698u;
constexpr uint32_t EFFECT_LISTS = 0x8012FF04u, SEED = 0x80142388u;
constexpr uint32_t ACTOR = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t NAME = 0x80090000u, INSTANCE = 0x80090200u, DRAWN = 0x80090300u, RANDOM_INSTANCE = 0x80090400u;
constexpr uint32_t DRAWN_ROOM = 44;
constexpr uint32_t HEAP = 0x80100000u, HEAP_ROOM = 0x8000u, GUARD = 0x400u;
constexpr uint32_t STACK = 0x801FFF00u, STACK_GUARD = 0x100u;
constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr size_t NAME_MAX = 160;

const uint8_t* file_data;
size_t file_size_bytes;
uint32_t heap_next;

void open_file(void) { R[2] = 1; }
void file_size(void) { R[2] = (uint32_t)file_size_bytes; }
void read_file(void) {
    uint32_t n = R[6] < file_size_bytes ? R[6] : (uint32_t)file_size_bytes;
    for (uint32_t i = 0; i < n; i++) SB(R[5] + i, file_data[i]);
    R[2] = n;
}
void nothing(void) {}
void quiet(void) { R[2] = 0; }
void allocate(void) {
    uint32_t n = (R[4] + 15u) & ~15u;
    if (n > HEAP_ROOM || heap_next - HEAP > HEAP_ROOM - n) {
        R[2] = 0;
        return;
    }
    R[2] = heap_next;
    heap_next += n;
}
// The formatter as the type file's name format uses it: the name and ".PUP".
void format_name(void) {
    uint32_t out = R[4], name = R[6], n = 0;
    while (LBU(name + n) != 0) {
        SB(out + n, LBU(name + n));
        n++;
    }
    const char ext[] = ".PUP";
    for (uint32_t i = 0; i < 5; i++) SB(out + n + i, (uint8_t)ext[i]);
    R[2] = n + 4;
}
void upper(void) { R[2] = R[4] >= 'a' && R[4] <= 'z' ? R[4] - 32 : R[4]; }

void put_text(uint32_t at, const char* s) {
    for (uint32_t i = 0;; i++) {
        SB(at + i, (uint8_t)s[i]);
        if (s[i] == 0) break;
    }
}

bool guarded(uint32_t at, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (LBU(at + i) != GUARD_BYTE) return false;
    return true;
}
void fill_guard(uint32_t at, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) SB(at + i, GUARD_BYTE);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t name_length = data[0] % NAME_MAX;
    if (size < 1 + name_length) return 0;
    file_data = data + 1 + name_length;
    file_size_bytes = size - 1 - name_length;

    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = STACK;
    R[28] = 0x800D0B48u;
    psx_fn_80012e44 = open_file;
    psx_fn_800131ac = file_size;
    psx_fn_80012f90 = read_file;
    psx_fn_80012eac = nothing;
    psx_fn_80012d50 = allocate;
    psx_fn_80012d70 = nothing;
    psx_fn_800a3adc = format_name;
    psx_fn_800a2d28 = quiet;   // the console messages
    psx_fn_800a45c8 = upper;
    psx_fn_8004528c = nothing; // the handling recompute is the vehicle simulation's own target
    psx_fn_80065398 = nothing; // the HUD's charge gain
    psx_call_cache_clear();
    heap_next = HEAP;
    fill_guard(HEAP, HEAP_ROOM + GUARD);
    fill_guard(STACK, STACK_GUARD);
    SW(ENGINE_TABLE + 4, RANDOM);
    SW(ENGINE_TABLE + 124, DEFAULT_SLOT);
    SW(ENGINE_TABLE + 208, DEFAULT_SLOT);
    SW(ENGINE_TABLE + 248, TYPE_LOADER);
    SW(AUDIO_TABLE, DEFAULT_SLOT);
    SW(SEED, 0x2468ACE1u);
    // The executable's names (the test stand-ins).
    put_text(0x800D0EB4u, "random");
    put_text(0x800D0F08u, "ghost");
    put_text(0x800D0F10u, "decoy");
    put_text(0x800D0EBCu, "turbo");
    put_text(0x800CE208u, "handling");
    // The fuzzed name, a player's car, the lists.
    for (size_t i = 0; i < name_length; i++) SB(NAME + (uint32_t)i, data[1 + i]);
    SB(NAME + (uint32_t)name_length, 0);
    SB(ACTOR, 0);
    SW(ACTOR + 4, 3);
    SB(ACTOR + 2193, 2);
    SW(ACTOR + 224, 4096);
    SW(ACTOR + 1604, 4096);
    SW(TYPE_LIST, guest_call(LIST_CREATE, 0, 0, 0, 0));
    for (uint32_t p = 0; p < 6; p++) SW(EFFECT_LISTS + 4 * p, guest_call(LIST_CREATE, 0, 0, 0, 0));

    uint32_t registered = guest_call(REGISTER, NAME, 0, 0, 0);
    uint32_t listed = 0;
    for (uint32_t node = LW(LW(TYPE_LIST)); node != 0 && listed < 4; node = LW(node + 8)) listed++;
    if (listed != registered) std::abort();
    if (registered != 0 && file_size_bytes != 180) std::abort(); // only a whole type file lists

    for (uint32_t i = 0; i < 24; i++) SB(INSTANCE + i, 0);
    SW(INSTANCE, NAME);
    SB(INSTANCE + 16, 1);
    uint32_t type = guest_call(RESOLVE, INSTANCE, 0, 0, 0);
    if (type != 0 && type != LW(LW(LW(TYPE_LIST)))) std::abort();
    put_text(RANDOM_INSTANCE + 32, "RANDOM");
    for (uint32_t i = 0; i < 24; i++) SB(RANDOM_INSTANCE + i, 0);
    SW(RANDOM_INSTANCE, RANDOM_INSTANCE + 32);
    guest_call(RESOLVE, RANDOM_INSTANCE, 0, 0, 0);
    fill_guard(DRAWN + DRAWN_ROOM, GUARD);
    guest_call(RANDOM_NAME, DRAWN, 0, 0, 0);
    if (!guarded(DRAWN + DRAWN_ROOM, GUARD)) std::abort(); // a drawn name stays in its 44 bytes

    guest_call(TAKE, ACTOR, INSTANCE, 0, 0);
    guest_call(END_ALL, ACTOR, 0, 0, 0);
    if (!guarded(heap_next, HEAP + HEAP_ROOM + GUARD - heap_next)) std::abort();
    if (!guarded(STACK, STACK_GUARD)) std::abort();
    return 0;
}
