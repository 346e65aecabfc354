// libFuzzer target of the showcase load: the input is a texture file (its length in the first
// two bytes) followed by a model file, both read by the translated loader through stand-ins of
// the file layer and the heap, with guard bytes around both blocks. Every upload must be of a
// TIM inside its chunk and a record of the texture table; the showcase list and the system
// service table after it must stay as the load leaves them; a refused model file is an empty
// model left otherwise as read; an accepted one keeps every reference inside its block. Then a
// few names are bound and drawn through stand-ins of the view and renderer, which must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t LOAD = 0x80028184u, BIND = 0x80027FE0u, DRAW = 0x800285D0u;
constexpr uint32_t TEXTURE_NAME = 0x800CDD84u, MODEL_NAME = 0x800CDD90u, MODEL_WORD = 0x800D25B8u;
constexpr uint32_t TEXTURES = 0x8011DDA8u, LIST = 0x8011DEA8u, SYSTEM_TABLE = 0x8011DF28u;
constexpr uint32_t TEXTURE_BLOCK = 0x80100000u, MODEL_BLOCK = 0x80110000u, ROOM = 0x8000u, GUARD = 0x400u;
constexpr uint32_t NAME = 0x80090000u;
constexpr uint8_t GUARD_BYTE = 0xA5;

std::vector<uint8_t> texture_file, model_file;
uint32_t allocations;
bool bad;

void open_file(void) { R[2] = LBU(R[4]) == 'T' ? 0 : 1; }
void file_size(void) { R[2] = R[4] == 0 ? (uint32_t)texture_file.size() : (uint32_t)model_file.size(); }
void allocate(void) {
    if (R[4] > ROOM) {
        R[2] = 0;
        return;
    }
    R[2] = allocations++ == 0 ? TEXTURE_BLOCK : MODEL_BLOCK;
}
void read_file(void) {
    const std::vector<uint8_t>& f = R[4] == 0 ? texture_file : model_file;
    for (uint32_t i = 0; i < R[6] && i < f.size(); i++) SB(R[5] + i, f[i]);
    R[2] = R[6];
}
void nothing(void) {}
void one(void) { R[2] = 1; }
void current_matrix(void) { R[2] = 0x8011A7BCu; }
// The image upload: the TIM at a0 of a1 bytes must lie inside the texture file's block, and
// a2 must be a record of the table.
void upload(void) {
    uint32_t tim = R[4], size = R[5], record = R[6];
    if (tim < TEXTURE_BLOCK + 4 || tim + size > TEXTURE_BLOCK + texture_file.size()) bad = true;
    if (record < TEXTURES || record >= TEXTURES + 7 * 36 || (record - TEXTURES) % 36 != 0) bad = true;
    SH(record + 28, 0x1234);
    SH(record + 30, 0x5678);
}
void guards(uint32_t block, uint32_t size, bool check) {
    for (uint32_t i = 0; i < GUARD; i++) {
        uint32_t below = block - GUARD + i, above = block + size + i;
        if (check ? LBU(below) != GUARD_BYTE || LBU(above) != GUARD_BYTE : false) std::abort();
        if (!check) {
            SB(below, GUARD_BYTE);
            SB(above, GUARD_BYTE);
        }
    }
}
bool inside(uint32_t a, uint32_t m, uint32_t size) { return a >= m && a <= m + size; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t t = (size_t)data[0] | (size_t)data[1] << 8;
    if (t > size - 2) t = size - 2;
    texture_file.assign(data + 2, data + 2 + t);
    model_file.assign(data + 2 + t, data + size);
    if (texture_file.size() > ROOM || model_file.size() > ROOM) return 0;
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
    psx_fn_80012a10 = upload;
    psx_fn_80014e5c = nothing;  // the view with lights
    psx_fn_80010000 = one;      // the lit renderer: one polygon an object
    psx_fn_800a2ba8 = nothing;  // the long-vector product
    psx_fn_80014e50 = current_matrix;
    psx_call_cache_clear();
    allocations = 0;
    bad = false;
    SB(TEXTURE_NAME, 'T');
    SB(TEXTURE_NAME + 1, 0);
    SB(MODEL_NAME, 'M');
    SB(MODEL_NAME + 1, 0);
    for (uint32_t k = 0; k < 63; k++) SW(SYSTEM_TABLE + 4 * k, 0x80010000u + 4 * k);
    const uint32_t model_room = model_file.size() < 20 ? 20 : (uint32_t)model_file.size();
    guards(TEXTURE_BLOCK, (uint32_t)texture_file.size(), false);
    guards(MODEL_BLOCK, model_room, false);

    guest_call(LOAD);
    guards(TEXTURE_BLOCK, (uint32_t)texture_file.size(), true);
    guards(MODEL_BLOCK, model_room, true);
    if (bad) std::abort();
    for (uint32_t k = 0; k < 32; k++)
        if (LW(LIST + 4 * k) != 0) std::abort();
    for (uint32_t k = 0; k < 63; k++)
        if (LW(SYSTEM_TABLE + 4 * k) != 0x80010000u + 4 * k) std::abort();
    uint32_t m = LW(MODEL_WORD), z = (uint32_t)model_file.size();
    if (m != MODEL_BLOCK) std::abort();
    uint32_t n = LW(m), k = LW(m + 4);
    auto file_word = [](uint32_t at) {
        return (uint32_t)model_file[at] | model_file[at + 1] << 8 | model_file[at + 2] << 16 | (uint32_t)model_file[at + 3] << 24;
    };
    if (n == 0 && k == 0) {
        // A refused file stays as read past its counts; an accepted empty one has only its
        // header's offsets made absolute.
        if (z >= 20) {
            bool relocated = true;
            for (uint32_t off : {8u, 12u, 16u}) relocated = relocated && LW(m + off) == m + file_word(off);
            for (uint32_t i = relocated ? 20 : 8; i < z; i++)
                if (LBU(m + i) != model_file[i]) std::abort();
        }
    } else {
        for (uint32_t off : {8u, 12u, 16u})
            if (!inside(LW(m + off), m, z)) std::abort();
        for (uint32_t j = 0; j < k; j++) {
            uint32_t o = LW(m + 8) + 52 * j;
            for (uint32_t link : {LW(o + 32), LW(o + 36)})
                if (link != 0 && !inside(link, m, z)) std::abort();
            if (!inside(LW(o + 44), m, z)) std::abort();
        }
        for (uint32_t i = 0; i < n; i++) {
            uint32_t o = LW(LW(m + 12) + 4 * i);
            if (o != 0 && !inside(o, m, z)) std::abort();
        }
        // Bind every name to a slot and draw it: the walks end.
        for (uint32_t i = 0; i < n && i < 32; i++) {
            for (uint32_t c = 0; c < 16; c++) SB(NAME + c, LBU(LW(m + 16) + 16 * i + c));
            guest_call(BIND, i, NAME);
            guest_call(DRAW, i);
        }
    }
    for (uint32_t k2 = 0; k2 < 63; k2++)
        if (LW(SYSTEM_TABLE + 4 * k2) != 0x80010000u + 4 * k2) std::abort();
    return 0;
}
