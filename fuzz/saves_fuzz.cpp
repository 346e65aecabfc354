// libFuzzer target of the two places where the translated save code reads bytes from
// outside: the save file's image that the load takes from a card, and the icon images of the
// data package (which mods may replace) that the card file header is built from. The first
// byte chooses (its low bit): 0 the rest is the image the card's read delivers, with its byte
// sum made to match when the second byte is odd, so that the count byte is reached; 1 the
// rest is cut into the three icon files (192 bytes each, shorter at the end). The load may
// change only slot 0's record, entries, count, save id, status and loaded byte; the header
// builder only its 512 bytes; neither may crash or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_options.h"
#include "generated/recomp/game/saves/game_saves.h"
#include "generated/recomp/game/system/game_system.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"

namespace {

constexpr uint32_t LOAD = 0x80068EA0u, HEADER = 0x80024AECu;
constexpr uint32_t T_READ = 0x807F0000u;
constexpr uint32_t IMAGE_SIZE = 2912, ICON_SIZE = 192;
constexpr uint32_t HEAP_BLOCK = 0x80180000u, HEADER_AT = 0x80150000u, NAMES = 0x80170000u;
constexpr uint32_t STACK = 0x801FFF00u, GP = 0x800D0B48u;

const uint8_t* input;
size_t input_size;
std::vector<uint8_t> icons[3];
uint32_t open_handle;

void copy_in(uint32_t at, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) SB(at + (uint32_t)i, p[i]);
}

void T_nothing(void) { R[2] = 0; }
void T_heap(void) { R[2] = HEAP_BLOCK; }
// The card module's read: the input's image to a1, answer 0.
void T_read(void) {
    std::vector<uint8_t> img(IMAGE_SIZE, 0);
    std::memcpy(img.data(), input, input_size < IMAGE_SIZE ? input_size : IMAGE_SIZE);
    if (input_size > 0 && (input[0] & 1)) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 2904; i++) sum += img[i];
        for (int b = 0; b < 4; b++) img[2904 + b] = (uint8_t)(sum >> (8 * b));
    }
    copy_in(R[5], img.data(), IMAGE_SIZE);
    R[2] = 0;
}
void T_open(void) {
    for (uint32_t i = 0; i < 3; i++)
        if (R[4] == NAMES + 32 * i) {
            open_handle = i;
            R[2] = i;
            return;
        }
    R[2] = 0xFFFFFFFFu;
}
void T_file_read(void) {
    const std::vector<uint8_t>& f = icons[R[4] % 3];
    uint32_t n = R[6] < f.size() ? R[6] : (uint32_t)f.size();
    copy_in(R[5], f.data(), n);
    R[2] = n;
}
void T_word_copy(void) {
    for (uint32_t i = 0; i < R[6]; i++) SW(R[4] + 4 * i, LW(R[5] + 4 * i));
}

std::vector<uint8_t> snapshot(uint32_t at, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)LBU(at + i);
    return v;
}

void fresh_guest(void) {
    psx_core_reset();
    R[29] = STACK;
    R[28] = GP;
    for (uint32_t i = 0; i < 63; i++) SW(SYSTEM_SERVICE_TABLE + 4 * i, 0);
    SW(SYSTEM_SERVICE_TABLE + 96, T_READ);
    for (uint32_t i = 0; i < 32; i++) SB(CARD_TITLE + i, 'A' + i % 26);
    for (uint32_t i = 0; i < 3; i++) {
        SW(ICON_FILE_NAMES + 4 * i, NAMES + 32 * i);
        SB(NAMES + 32 * i, 'I');
        SB(NAMES + 32 * i + 1, '0' + i);
    }
}

} // namespace

void fuzz_target_init(void) {
    functable_add(T_READ, T_read);
    for (uint32_t a : {0x80088C24u, 0x80088C68u, 0x80012D70u, 0x80012EACu, 0x80012CD8u, 0x800A2D28u, 0x800A3ADCu})
        functable_override(a, T_nothing);
    functable_override(0x80012D50u, T_heap);
    functable_override(0x80012E44u, T_open);
    functable_override(0x80012F90u, T_file_read);
    functable_override(0x800109F4u, T_word_copy);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fresh_guest();
    input = data + 1;
    input_size = size - 1;
    if ((data[0] & 1) == 0) {
        // Slot 0 usable, slot 1 not; everything around slot 0's data holds a pattern.
        SB(CARD_SLOT_USABLE, 1);
        for (uint32_t i = 0; i < 2180; i++) SB(SAVE_RECORDS + 2180 + i, 0x5A);
        for (uint32_t i = 0; i < 720; i++) SB(PROFILE_ENTRIES + 720 + i, 0xA5);
        std::vector<uint8_t> other_record = snapshot(SAVE_RECORDS + 2180, 2180);
        std::vector<uint8_t> other_entries = snapshot(PROFILE_ENTRIES + 720, 720);
        std::vector<uint8_t> after = snapshot(PROFILE_ENTRIES + 1440, 4096);
        guest_call(LOAD);
        uint32_t count = LW(PROFILE_ENTRY_COUNT);
        if (count > 4) std::abort();
        if (LBU(CARD_SLOT_LOADED) && input_size >= 2181 && input[2180] > 4) std::abort();
        if (snapshot(SAVE_RECORDS + 2180, 2180) != other_record) std::abort();
        if (snapshot(PROFILE_ENTRIES + 720, 720) != other_entries) std::abort();
        if (snapshot(PROFILE_ENTRIES + 1440, 4096) != after) std::abort();
        return 0;
    }
    for (uint32_t i = 0; i < 3; i++) {
        size_t from = i * ICON_SIZE;
        size_t n = from >= input_size ? 0 : input_size - from < ICON_SIZE ? input_size - from : ICON_SIZE;
        icons[i].assign(input + (from < input_size ? from : input_size), input + (from < input_size ? from : input_size) + n);
    }
    for (uint32_t i = 0; i < 1024; i++) SB(HEADER_AT - 256 + i, 0xC3);
    guest_call(HEADER, HEADER_AT);
    for (uint32_t i = 0; i < 256; i++)
        if (LBU(HEADER_AT - 256 + i) != 0xC3 || LBU(HEADER_AT + 512 + i) != 0xC3) std::abort();
    return 0;
}
