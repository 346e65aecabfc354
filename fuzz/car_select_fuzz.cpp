// libFuzzer target of the car-select screens' packs: the input is a car preview pack (its
// length in the second and third bytes) followed by a car header pack, both read by the
// translated loaders through stand-ins of the file layer and the heap; the first byte is the
// car id the name look-up answers (255: no registered car). Then that car's preview picture is
// expanded and uploaded for player 0 and its two header blocks are copied by name.
// The loaders may change only the rows of the catalog (at most its 256) and their block words;
// the expansion only its 24,576-byte buffer on the stack, uploaded as one 192 x 64 rectangle;
// the header copy only its two destinations. Every other byte of guest RAM and of the catalog
// stays as it was, the packs' blocks included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/mods/car_catalog.h"

namespace {
constexpr uint32_t PREVIEW_PACK = 0x80023798u, HEADER_PACK = 0x8002396Cu, PREVIEW = 0x80023540u;
constexpr uint32_t HEADER_COPY = 0x80024068u;
constexpr uint32_t PREVIEW_NAME = 0x800CDC0Cu, HEADER_NAME = 0x800CDC18u;
constexpr uint32_t PREVIEW_WORD = 0x800D258Cu; // the header pack's word follows it
constexpr uint32_t GAME_ROWS = 0x8011D550u, ROWS = 256, ROW_SIZE = 16;
constexpr uint32_t PREVIEW_RECORDS = 0x8011C7B0u, PREVIEW_RECORD_BYTES = 72;
constexpr uint32_t SLOT_PLACES = 0x800D0D24u;
constexpr uint32_t PREVIEW_BLOCK = 0x80100000u, HEADER_BLOCK = 0x80110000u, ROOM = 0x8000u;
constexpr uint32_t NAME = 0x80090000u, FIRST_OUT = 0x80090100u, SECOND_OUT = 0x80090300u;
constexpr uint32_t FIRST_BYTES = 308, SECOND_BYTES = 64;
constexpr uint32_t STACK = 0x801FFF00u, STACK_LOW = 0x801F0000u;
constexpr uint32_t PICTURE_BYTES = 192 * 64 * 2;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;

std::vector<uint8_t> preview_pack, header_pack, ram_before, catalog_before, stack_before;
uint32_t last_open, car_id, uploads;
bool bad;

const std::vector<uint8_t>& file(uint32_t handle) { return handle == 0 ? preview_pack : header_pack; }
// An empty pack is a missing file.
void open_file(void) {
    last_open = LBU(R[4]) == 'P' ? 0 : 1;
    R[2] = file(last_open).empty() ? NO_HANDLE : last_open;
}
void file_size(void) { R[2] = R[4] == NO_HANDLE ? 0 : (uint32_t)file(R[4]).size(); }
void allocate(void) {
    if (R[4] > ROOM) {
        R[2] = 0; // the heap is full
        return;
    }
    R[2] = last_open == 0 ? PREVIEW_BLOCK : HEADER_BLOCK;
}
void read_file(void) {
    const std::vector<uint8_t>& f = file(R[4]);
    for (uint32_t i = 0; i < R[6] && i < f.size(); i++) SB(R[5] + i, f[i]);
    R[2] = R[6];
}
void nothing(void) {}
void quiet(void) { R[2] = 0; }
void car_lookup(void) { R[2] = car_id == 0xFF ? 0xFFFFFFFFu : car_id; }
// The upload: one rectangle of the player's slot, 192 x 64, from the expansion's buffer, above
// which the stack (past the frame's saved return address) is as it was before the preview.
void upload(void) {
    uploads++;
    if (LHU(R[4]) != 640 || LHU(R[4] + 2) != 256 || LHU(R[4] + 4) != 192 || LHU(R[4] + 6) != 64) bad = true;
    uint32_t above = R[5] + PICTURE_BYTES + 4;
    if (above > STACK || STACK - above > stack_before.size()) {
        bad = true;
        return;
    }
    for (uint32_t a = above; a < STACK; a++)
        if (LBU(a) != stack_before[stack_before.size() - (STACK - a)]) bad = true;
}

uint32_t ram_offset(uint32_t a) { return a & 0x1FFFFFu; }
// RAM that the calls may change: the packs read into their blocks (checked against the files),
// the stack, the two block words, the preview records, the destinations of the header copy.
bool may_change(uint32_t off) {
    auto in = [off](uint32_t a, uint32_t n) { return off >= ram_offset(a) && off < ram_offset(a) + n; };
    return in(PREVIEW_BLOCK, (uint32_t)preview_pack.size()) || in(HEADER_BLOCK, (uint32_t)header_pack.size()) ||
           in(STACK_LOW, STACK - STACK_LOW + 0x100) || in(PREVIEW_WORD, 8) || in(PREVIEW_RECORDS, PREVIEW_RECORD_BYTES) ||
           in(FIRST_OUT, FIRST_BYTES) || in(SECOND_OUT, SECOND_BYTES);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    car_id = data[0];
    size_t t = (size_t)data[1] | (size_t)data[2] << 8;
    if (t > size - 3) t = size - 3;
    preview_pack.assign(data + 3, data + 3 + t);
    header_pack.assign(data + 3 + t, data + size);
    if (preview_pack.size() > ROOM || header_pack.size() > ROOM) return 0;
    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = STACK;
    R[28] = 0x800D0B48u;
    psx_fn_80012e44 = open_file;
    psx_fn_800131ac = file_size;
    psx_fn_80012d50 = allocate;
    psx_fn_80012f90 = read_file;
    psx_fn_80012eac = nothing;
    psx_fn_80012d70 = nothing;
    psx_fn_800a2d28 = quiet;   // the console's print
    psx_fn_800117e0 = nothing; // the frame waits
    psx_fn_80011798 = nothing;
    psx_fn_800a07b4 = upload;
    psx_fn_800a05a0 = quiet;
    psx_fn_80088370 = car_lookup;
    psx_call_cache_clear();
    bad = false;
    uploads = 0;
    SB(PREVIEW_NAME, 'P');
    SB(PREVIEW_NAME + 1, 0);
    SB(HEADER_NAME, 'H');
    SB(HEADER_NAME + 1, 0);
    SH(SLOT_PLACES, 640);
    SH(SLOT_PLACES + 2, 256);
    SB(NAME, 'c');
    SB(NAME + 1, 0);
    // Rows of an earlier load, so that the rows a load leaves alone can be told apart.
    const uint32_t rows = car_catalog_relocate(GAME_ROWS);
    for (uint32_t i = 0; i < ROWS * ROW_SIZE; i += 4) SW(rows + i, 0xC0DE0000u + i);
    // Every byte of the blocks' rooms and around them a known value.
    for (uint32_t i = 0; i < 2 * 0x10000u; i++) SB(PREVIEW_BLOCK - 0x8000u + i, 0xA5);
    ram_before.assign(psx_ram, psx_ram + sizeof psx_ram);
    catalog_before.assign(car_catalog_mem, car_catalog_mem + sizeof car_catalog_mem);

    guest_call(PREVIEW_PACK);
    guest_call(HEADER_PACK);
    if (R[29] != STACK) std::abort();
    // The blocks are read as they are and never written; bytes past the files keep their value.
    for (uint32_t i = 0; i < preview_pack.size(); i++)
        if (LBU(PREVIEW_BLOCK + i) != preview_pack[i]) std::abort();
    for (uint32_t i = 0; i < header_pack.size(); i++)
        if (LBU(HEADER_BLOCK + i) != header_pack[i]) std::abort();
    // The rows each pack fills: the preview pack's picture size and address, the header
    // pack's two block addresses up to its first record without the magic word.
    const bool preview_loaded = !preview_pack.empty(), header_loaded = !header_pack.empty();
    const uint32_t preview_n = preview_loaded ? LW(PREVIEW_BLOCK) : 0, header_n = header_loaded ? LW(HEADER_BLOCK) : 0;
    uint32_t picture = PREVIEW_BLOCK + 8 + 4 * preview_n, record = HEADER_BLOCK + 8 + 4 * header_n;
    bool header_ok = true;
    for (uint32_t i = 0; i < ROWS; i++) {
        uint32_t row = rows + ROW_SIZE * i;
        uint32_t want[4];
        for (uint32_t k = 0; k < 4; k++) want[k] = 0xC0DE0000u + ROW_SIZE * i + 4 * k;
        if (i < preview_n) {
            want[0] = LW(PREVIEW_BLOCK + 8 + 4 * i);
            want[1] = picture;
            picture += want[0];
        }
        if (i < header_n && header_ok) {
            if (LW(record) != 0x0B9757A5u) {
                header_ok = false;
            } else {
                want[2] = record + 4;
                want[3] = record + 312;
                record += LW(HEADER_BLOCK + 8 + 4 * i);
            }
        }
        for (uint32_t k = 0; k < 4; k++)
            if (LW(row + 4 * k) != want[k]) std::abort();
    }

    // The preview of the chosen car and its header blocks by name.
    stack_before.assign(psx_ram + ram_offset(STACK - 0x8000u), psx_ram + ram_offset(STACK));
    R[4] = 0;
    R[5] = NAME;
    guest_call(PREVIEW);
    R[4] = NAME;
    R[5] = FIRST_OUT;
    R[6] = SECOND_OUT;
    guest_call(HEADER_COPY);
    if (R[29] != STACK) std::abort();
    if (uploads != (car_id == 0xFF ? 0u : 1u) || bad) std::abort();
    // Everything else of guest RAM and of the catalog as it was.
    for (uint32_t chunk = 0; chunk < sizeof psx_ram; chunk += 4096) {
        if (std::memcmp(psx_ram + chunk, ram_before.data() + chunk, 4096) == 0) continue;
        for (uint32_t i = chunk; i < chunk + 4096; i++)
            if (psx_ram[i] != ram_before[i] && !may_change(i)) std::abort();
    }
    const uint32_t rows_end = CATALOG_PREVIEW_ROWS + ROWS * ROW_SIZE;
    if (std::memcmp(car_catalog_mem, catalog_before.data(), CATALOG_PREVIEW_ROWS) != 0 ||
        std::memcmp(car_catalog_mem + rows_end, catalog_before.data() + rows_end, sizeof car_catalog_mem - rows_end) != 0)
        std::abort();
    return 0;
}
