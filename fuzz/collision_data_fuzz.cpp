// libFuzzer target of the track collision data loader: the input, laid over a small sound
// track (three cells in a row with open planes between them, sections, a panel, a trigger,
// camera points) by exclusive or, is a collision data file of the input's length (the track's
// when the input is shorter), read whole into a guarded block by the translated loader and
// mirrored when the input's length is odd. A refused file must be left as read; an accepted one must have its six tables
// inside the block and every cell's body list empty. On an accepted track a point car body is
// then located, entered into the world (its cell, the cells across its open planes), moved to
// another cell and taken out again: the world lists must end as they began, and nothing
// outside the block and the lists may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t LOAD = 0x8004C084u, LOOKUP = 0x8004DC50u, POOL_SETUP = 0x8005C7A8u;
constexpr uint32_t ADD = 0x8004D798u, REMOVE = 0x8004DA1Cu, RELINK = 0x8004C5F4u;
constexpr uint32_t SETUP = 0x80090000u, BODY = 0x80090100u, CELLS = 0x800901A0u, ACTOR = 0x80128FCCu;
constexpr uint32_t BLOCK = 0x80100000u, ROOM = 0x10000u, GUARD = 0x1000u;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, TRACK_DATA = 0x800D2658u, GATE_COUNT = 0x800D2680u;
constexpr uint32_t FREE_HEAD = 0x800D2684u, HEADS = 0x800D265Cu;
constexpr uint8_t GUARD_BYTE = 0xA5;

std::vector<uint8_t> file;
uint32_t animation_calls;

void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

// The sound track the inputs are laid over.
std::vector<uint8_t> base_track(void) {
    const uint32_t cells = 3, sections = 2, planes = 18, panels = 1, triggers = 1, points = 2;
    std::vector<uint8_t> b(240 + 20 * cells + 24 * sections + 12 * planes + 20 * panels + 12 * triggers + 32 * points, 0);
    const uint32_t counts[6] = {cells, sections, planes, panels, triggers, points};
    for (size_t i = 0; i < 6; i++) put(b, 4 * i, counts[i], 4);
    for (size_t s = 0; s < 6; s++) put(b, 120 + 16 * s + 12, 4096, 4);
    size_t cell = 240, plane = 240 + 20 * cells + 24 * sections;
    for (uint32_t c = 0; c < cells; c++, cell += 20) {
        put(b, cell, c == 1 ? 0x0001 : c == 2 ? 0x0002 : 0x4000, 2);
        put(b, cell + 2, c == 1 ? 1 : 0, 2);
        b[cell + 5] = (uint8_t)c;
        put(b, cell + 8, 10 * c, 2);
        b[cell + 10] = 6;
        b[cell + 11] = c == 1 ? 1 : 0;
        put(b, cell + 12, 6 * c, 2);
        const int16_t normal[6][3] = {{4096, 0, 0}, {-4096, 0, 0}, {0, 4096, 0}, {0, -4096, 0}, {0, 0, 4096}, {0, 0, -4096}};
        const int16_t distance[6] = {0, 256, 128, 128, 0, 64};
        for (uint32_t p = 0; p < 6; p++, plane += 12) {
            for (int i = 0; i < 3; i++) put(b, plane + 2 * (size_t)i, (uint16_t)normal[p][i], 2);
            put(b, plane + 6, (uint16_t)distance[p], 2);
            bool open = (p == 0 && c > 0) || (p == 1 && c + 1 < cells);
            put(b, plane + 8, p == 0 ? c - 1 : c + 1, 2);
            b[plane + 10] = open ? 0 : p == 4 ? 2 : 1;
        }
    }
    size_t trigger = plane + 20 * panels;
    put(b, trigger, 0x0006, 2);
    put(b, trigger + 2, 3, 2);
    put(b, trigger + 4, 5, 2);
    return b;
}
const std::vector<uint8_t> BASE = base_track();

void nothing(void) {}
void name(void) { R[2] = 0; }
void file_size(void) { R[2] = (uint32_t)file.size(); }
void allocate(void) { R[2] = BLOCK; }
void load(void) {
    for (uint32_t i = 0; i < file.size(); i++) SB(R[5] + i, file[i]);
    R[2] = (uint32_t)file.size();
}
void animation(void) { R[2] = ++animation_calls % 7 != 0; } // now and then a refusal

bool guards_hold(uint32_t size) {
    for (uint32_t i = 0; i < GUARD; i++)
        if (LBU(BLOCK - GUARD + i) != GUARD_BYTE) return false;
    for (uint32_t i = size; i < ROOM + GUARD; i++)
        if (LBU(BLOCK + i) != GUARD_BYTE) return false;
    return true;
}

uint32_t free_nodes(void) {
    uint32_t n = 0;
    for (uint32_t node = LW(FREE_HEAD); node != 0 && n <= 512; node = LW(node + 8)) n++;
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > ROOM) return 0;
    file = BASE;
    if (size > file.size()) file.resize(size, 0);
    for (size_t i = 0; i < size; i++) file[i] ^= data[i];
    const uint8_t* image = file.data();
    const bool mirrored = (size & 1) != 0;
    size = file.size();
    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = 0x801FFF00u;
    R[28] = 0x800D0B48u;
    psx_fn_800a3adc = name;     // the file name
    psx_fn_800131e4 = file_size; // engine services +260 and +264, through their table words
    psx_fn_80013238 = load;
    psx_fn_80012d50 = allocate;
    psx_fn_80012d70 = nothing;
    psx_fn_8007f628 = animation;
    psx_fn_8005c3a4 = nothing; // the car body's contact follow-up
    psx_call_cache_clear();
    SW(ENGINE_TABLE + 260, 0x800131E4u);
    SW(ENGINE_TABLE + 264, 0x80013238u);
    SW(SETUP, mirrored ? 0x40 : 0);
    SB(SETUP + 4, 'T');
    SW(GATE_COUNT, 12);
    animation_calls = 0;
    for (uint32_t i = 0; i < GUARD; i++) SB(BLOCK - GUARD + i, GUARD_BYTE);
    for (uint32_t i = (uint32_t)size; i < ROOM + GUARD; i++) SB(BLOCK + i, GUARD_BYTE);

    uint32_t ok = guest_call(LOAD, SETUP);
    if (!guards_hold((uint32_t)size)) std::abort();
    if (LW(TRACK_DATA) != BLOCK) std::abort();
    // Prepared: the six tables inside the block, every cell's body list empty.
    const uint32_t record[6] = {20, 24, 12, 20, 12, 32};
    bool prepared = size >= 240;
    for (int t = 0; t < 6 && prepared; t++) {
        uint64_t at = LW(BLOCK + 216 + 4 * (uint32_t)t), end = at + (uint64_t)record[t] * LW(BLOCK + 4 * (uint32_t)t);
        if (at < BLOCK + 240 || end > BLOCK + size) prepared = false;
    }
    uint32_t cells = prepared ? LW(BLOCK) : 0, cell_table = prepared ? LW(BLOCK + 216) : 0;
    for (uint32_t c = 0; c < cells; c++)
        if (LW(cell_table + 20 * c + 16) != 0) prepared = false;
    bool as_read = true;
    for (size_t i = 0; i < size; i++)
        if (LBU(BLOCK + (uint32_t)i) != image[i]) as_read = false;
    // Accepted: prepared. Refused: as read, or prepared when an animation was refused late.
    if (ok != 0 ? !prepared : !(as_read || prepared)) std::abort();
    if (ok == 0 || cells == 0) return 0;

    // A point car body in the world and out of it again.
    for (uint32_t h = 0; h < 6; h++) SW(HEADS + 4 * h, 0);
    for (uint32_t i = 0; i < 128; i++) SB(0x8012DC2Cu + i, 0);
    guest_call(POOL_SETUP);
    int32_t x = (int32_t)(size * 2654435761u) >> 4, y = (int32_t)(size * 40503u) << 8, z = (int32_t)size << 10;
    uint32_t cell = guest_call(LOOKUP, (uint32_t)x, (uint32_t)y, (uint32_t)z);
    if (cell >= cells) std::abort();
    for (uint32_t i = 0; i < 144; i++) SB(BODY + i, 0);
    SB(BODY + 96, 4);
    SB(BODY + 76, 1);
    SW(BODY + 88, CELLS);
    SH(CELLS, cell);
    SW(ACTOR + 2312, BODY);
    guest_call(ADD, BODY);
    guest_call(RELINK, ACTOR, (cell + 1) % cells);
    guest_call(REMOVE, BODY);
    for (uint32_t h = 0; h < 6; h++)
        if (LW(HEADS + 4 * h) != 0) std::abort();
    for (uint32_t c = 0; c < cells; c++)
        if (LW(cell_table + 20 * c + 16) != 0) std::abort();
    if (free_nodes() != 512 || LW(BODY + 116) != 0) std::abort();
    if (!guards_hold((uint32_t)size)) std::abort();
    return 0;
}
