// libFuzzer target of the level file loader: the input is a level data file (after a small
// well-formed image file), read, checked and relocated in place by the translated loader;
// then the level's palette cycles are stepped once. A file the loader accepts must have
// every header reference inside its block, and nothing outside the block may change;
// a file it refuses stops the game (here the stop returns) and is left as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t LEVEL_FILE_LOAD = 0x800246D4u, CYCLE_STEP = 0x800242A4u;
constexpr uint32_t DATA_NAME = 0x80090000u, IMAGE_NAME = 0x80090020u;
constexpr uint32_t IMAGE_BLOCK = 0x800A0000u, BLOCK = 0x80100000u, ROOM = 0x10000u;
constexpr uint32_t GUARD = 0x1000u;
constexpr uint32_t STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;
constexpr uint8_t GUARD_BYTE = 0xA5;

std::vector<uint8_t> data_file;
const uint8_t image_file[] = {0, 0, 0, 0, 1, 0, 1, 0, 7, 7, 0, 1, 0, 0, 1, 0, 1, 0, 9, 9};
uint32_t handle_file; // 0 the image, 1 the data
uint32_t allocations;
int stops;

void quiet(void) { R[2] = 0; }
void stop(void) { stops++; }
void open_file(void) { handle_file = LBU(R[4]) == 'D' ? 1 : 0; R[2] = handle_file; }
void file_size(void) { R[2] = R[4] == 1 ? (uint32_t)data_file.size() : (uint32_t)sizeof image_file; }
void allocate(void) { R[2] = allocations++ == 0 ? IMAGE_BLOCK : BLOCK; }
void read_file(void) {
    const uint8_t* src = R[4] == 1 ? data_file.data() : image_file;
    for (uint32_t i = 0; i < R[6]; i++) SB(R[5] + i, src[i]);
    R[2] = R[6];
}
void nothing(void) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > ROOM) return 0;
    data_file.assign(data, data + size);
    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = 0x801FFF00u;
    R[28] = 0x800D0B48u;
    psx_fn_80012e44 = open_file;
    psx_fn_800131ac = file_size;
    psx_fn_80012d50 = allocate;
    psx_fn_80012f90 = read_file;
    psx_fn_80012eac = nothing;
    psx_fn_80012d70 = nothing;
    psx_fn_80012cd8 = stop;
    psx_fn_800a3adc = quiet;  // the stop's message
    psx_fn_800a07b4 = nothing; // VRAM upload
    psx_fn_800a05a0 = quiet;   // the queue is idle
    psx_call_cache_clear();
    stops = 0;
    allocations = 0;
    SB(DATA_NAME, 'D');
    SB(DATA_NAME + 1, 0);
    SB(IMAGE_NAME, 'I');
    SB(IMAGE_NAME + 1, 0);
    for (uint32_t i = 0; i < GUARD; i++) SB(BLOCK - GUARD + i, GUARD_BYTE);
    for (uint32_t i = 0; i < ROOM + GUARD - (uint32_t)size; i++) SB(BLOCK + (uint32_t)size + i, GUARD_BYTE);

    uint32_t b = guest_call(LEVEL_FILE_LOAD, DATA_NAME, IMAGE_NAME);
    for (uint32_t i = 0; i < GUARD; i++)
        if (LBU(BLOCK - GUARD + i) != GUARD_BYTE) std::abort();
    for (uint32_t i = 0; i < ROOM + GUARD - (uint32_t)size; i++)
        if (LBU(BLOCK + (uint32_t)size + i) != GUARD_BYTE) std::abort();
    if (stops != 0) {
        for (size_t i = 0; i < size; i++)
            if (LBU(BLOCK + (uint32_t)i) != data[i]) std::abort(); // refused files stay as read
        return 0;
    }
    if (b != BLOCK || size < 104) std::abort();
    for (uint32_t off : {28u, 40u, 44u, 52u, 60u, 68u, 76u, 84u, 92u}) {
        uint32_t r = LW(b + off);
        if (r < b || r > b + size) std::abort();
    }

    // One palette step over the accepted level: packets go into the frame's buffer.
    SW(OT_WORDS, OT0);
    SW(OT0, 0x00FFFFFFu);
    SW(STATE + 0x54, 0);
    SW(STATE + 0x6C, PB);
    SW(STATE + 0x74, 2048);
    SW(STATE + 0x40, (uint32_t)size * 977u);
    guest_call(CYCLE_STEP, b);
    for (uint32_t i = 0; i < GUARD; i++)
        if (LBU(BLOCK - GUARD + i) != GUARD_BYTE) std::abort();
    return 0;
}
