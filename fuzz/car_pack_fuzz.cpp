// libFuzzer target of the race car loader: the input is a car's model pack (three models, the
// header and the attachment block), loaded with a small well-formed body and shadow texture.
// A pack the loader accepts must have its three models and their records inside its block;
// nothing outside the block and the car's own tables may change (the next car's visual state
// is watched); a pack it refuses stops the game (here the stop returns) and is left as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t RACE_CAR_LOAD = 0x80021B88u, PARTICIPANTS = 0x80021708u;
constexpr uint32_t NAME = 0x80090000u, TEXTURE_BLOCK = 0x800A0000u, BLOCK = 0x80100000u, ROOM = 0x10000u;
constexpr uint32_t GUARD = 0x1000u, NEXT_VISUAL = 0x8011C800u + 500, OBJECTS = 0x8011D3C0u;
constexpr uint32_t FORMATS[3] = {0x800D0D34u, 0x800D0D3Cu, 0x800D0D44u};
constexpr uint8_t GUARD_BYTE = 0xA5;

std::vector<uint8_t> pack;
std::vector<uint8_t> texture;

// An 8-bit image: a palette of 16 colours, then 4 x 2 pixels.
void build_texture(void) {
    texture.clear();
    auto word = [](uint32_t v) {
        for (int i = 0; i < 4; i++) texture.push_back((uint8_t)(v >> (8 * i)));
    };
    auto half = [](uint32_t v) {
        texture.push_back((uint8_t)v);
        texture.push_back((uint8_t)(v >> 8));
    };
    word(0x10);
    word(0x09);
    word(12 + 32);
    half(0), half(0), half(16), half(1);
    for (uint32_t k = 0; k < 16; k++) half(k + 1);
    word(12 + 16);
    half(0), half(0), half(4), half(2);
    for (uint32_t k = 0; k < 16; k++) texture.push_back((uint8_t)k);
}
uint32_t handle_kind; // 0 texture, 1 pack
uint32_t allocations;
int stops;

void quiet(void) { R[2] = 0; }
void nothing(void) {}
void stop(void) { stops++; }
void format_name(void) { // the file's kind by its format's first character
    SB(R[4], LBU(R[5]));
    SB(R[4] + 1, 0);
    R[2] = 1;
}
void open_file(void) {
    handle_kind = LBU(R[4]) == 'P' ? 1 : 0;
    R[2] = handle_kind;
}
void file_size(void) { R[2] = R[4] == 1 ? (uint32_t)pack.size() : (uint32_t)texture.size(); }
void allocate(void) { R[2] = R[4] == pack.size() && handle_kind == 1 ? BLOCK : TEXTURE_BLOCK + 0x1000 * (allocations++ & 7); }
void read_file(void) {
    const uint8_t* src = R[4] == 1 ? pack.data() : texture.data();
    for (uint32_t i = 0; i < R[6]; i++) SB(R[5] + i, src[i]);
    R[2] = R[6];
}
void car_lookup(void) { R[2] = 3; }
bool inside(uint32_t a, uint64_t n) { return a >= BLOCK && a - BLOCK <= pack.size() && n <= pack.size() - (a - BLOCK); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > ROOM) return 0;
    pack.assign(data, data + size);
    if (texture.empty()) build_texture();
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
    psx_fn_800a3adc = format_name;
    psx_fn_800a2d28 = quiet;   // the traces
    psx_fn_800a07b4 = nothing; // VRAM uploads
    psx_fn_800a05a0 = quiet;
    psx_fn_800117e0 = nothing;
    psx_fn_80011798 = nothing;
    psx_fn_80088370 = car_lookup;
    psx_call_cache_clear();
    stops = 0;
    allocations = 0;
    const char kinds[3] = {'B', 'P', 'S'};
    for (int i = 0; i < 3; i++) {
        SB(FORMATS[i], (uint32_t)kinds[i]);
        SB(FORMATS[i] + 1, 0);
    }
    SB(NAME, 'c');
    SB(NAME + 1, 0);
    guest_call(PARTICIPANTS, 1);
    for (uint32_t i = 0; i < GUARD; i++) SB(BLOCK - GUARD + i, GUARD_BYTE);
    for (uint32_t i = 0; i < ROOM + GUARD - (uint32_t)size; i++) SB(BLOCK + (uint32_t)size + i, GUARD_BYTE);
    for (uint32_t i = 0; i < 500; i++) SB(NEXT_VISUAL + i, GUARD_BYTE);

    guest_call(RACE_CAR_LOAD, NAME, 0);
    for (uint32_t i = 0; i < GUARD; i++)
        if (LBU(BLOCK - GUARD + i) != GUARD_BYTE) std::abort();
    for (uint32_t i = 0; i < ROOM + GUARD - (uint32_t)size; i++)
        if (LBU(BLOCK + (uint32_t)size + i) != GUARD_BYTE) std::abort();
    for (uint32_t i = 0; i < 500; i++)
        if (LBU(NEXT_VISUAL + i) != GUARD_BYTE) std::abort();
    if (stops != 0) {
        for (size_t i = 0; i < size; i++)
            if (LBU(BLOCK + (uint32_t)i) != data[i]) std::abort(); // refused packs stay as read
        return 0;
    }
    for (uint32_t lod = 0; lod < 3; lod++) {
        uint32_t m = LW(OBJECTS + 4 * lod);
        if (!inside(m, 20)) std::abort();
        uint32_t n = LW(m), body = LW(m + 4), parts = LW(m + 8);
        if (!inside(body, 72) || (n != 0 && !inside(parts, 72ull * n))) std::abort();
        if (!inside(LW(body + 44), 8ull * (LW(body + 40) & 0xFFFF)) || !inside(LW(body + 56), 20ull * LW(body + 52)))
            std::abort();
    }
    return 0;
}
