// libFuzzer target of the front end's text-file loaders: the first byte picks the loader
// (the front-end text file with its line table, the second text file, the race settings
// block), the rest is the file the system's whole-file load hands over (and, when the byte's
// high bit is set, a read that comes back one byte short). An accepted front-end text file
// must leave every line-table entry inside its buffer with its line ending there; a refused
// one leaves the table as it was; nothing outside each loader's own buffers may change, and
// a refused settings file leaves the block as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t LOAD_MENU_TEXT = 0x8007FBCCu, LOAD_SECOND_TEXT = 0x8007FD44u, LOAD_SETTINGS = 0x800800D0u;
constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u;
constexpr uint32_t MENU_TEXT = 0x80133934u, LINES = 0x80135134u, LINE_COUNT = 300, MENU_ROOM = 6144;
constexpr uint32_t SECOND_RAW = 0x801355E4u, SECOND_CHARS = 0x801359E4u, SETTINGS = 0x80136A18u;
constexpr uint32_t AREA = 0x80133000u, AREA_END = 0x80137000u; // every buffer with room around it
constexpr uint32_t NAME_PATTERN = 0x800D1018u, SECOND_PATTERN = 0x800D1020u, SETTINGS_PATTERN = 0x800CE2F8u;
constexpr uint32_t ARGUMENT = 0x80100000u;
constexpr uint8_t GUARD = 0xA5;

std::vector<uint8_t> file;
bool short_read;

void file_size(void) { R[2] = (uint32_t)file.size(); }
void load_file(void) {
    uint32_t n = (uint32_t)file.size() - (short_read && !file.empty() ? 1 : 0);
    for (uint32_t i = 0; i < n; i++) SB(R[5] + i, file[i]);
    R[2] = n;
}
// The formatter: the name itself does not matter here.
void format(void) {
    SB(R[4], 'F');
    SB(R[4] + 1, 0);
    R[2] = 1;
}
void put_string(uint32_t at, const char* s) {
    for (uint32_t i = 0;; i++) {
        SB(at + i, (uint8_t)s[i]);
        if (!s[i]) break;
    }
}
bool inside(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a < hi; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    uint32_t which = data[0] & 3;
    short_read = (data[0] & 0x80) != 0;
    file.assign(data + 1, data + size);
    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = 0x801FFF00u;
    R[28] = 0x800D0B48u;
    psx_fn_800131e4 = file_size;
    psx_fn_80013238 = load_file;
    psx_fn_800a3adc = format;
    psx_call_cache_clear();
    SW(SYSTEM_TABLE + 84, 0x800131E4u);
    SW(SYSTEM_TABLE + 80, 0x80013238u);
    put_string(NAME_PATTERN, "%s.TXT");
    put_string(SECOND_PATTERN, "%s.DAT");
    put_string(SETTINGS_PATTERN, "SET.BIN");
    put_string(ARGUMENT, "MENU");
    for (uint32_t a = AREA; a < AREA_END; a++) SB(a, GUARD);
    for (uint32_t i = 0; i < LINE_COUNT; i++) SW(LINES + 4 * i, MENU_TEXT + i);
    static uint8_t before[AREA_END - AREA];
    for (uint32_t a = AREA; a < AREA_END; a++) before[a - AREA] = (uint8_t)LBU(a);

    uint32_t result;
    uint32_t lo, hi; // the loader's own bytes
    if (which == 0) {
        result = guest_call(LOAD_MENU_TEXT, ARGUMENT);
        lo = MENU_TEXT, hi = LINES + 4 * LINE_COUNT;
    } else if (which == 1) {
        result = guest_call(LOAD_SECOND_TEXT, ARGUMENT);
        lo = SECOND_RAW, hi = SECOND_CHARS + 255;
    } else {
        result = guest_call(LOAD_SETTINGS);
        lo = SETTINGS, hi = SETTINGS + 256;
    }
    for (uint32_t a = AREA; a < AREA_END; a++)
        if (!inside(a, lo, hi) && LBU(a) != before[a - AREA]) std::abort();
    if (which == 0) {
        for (uint32_t i = 0; i < LINE_COUNT; i++) {
            uint32_t line = LW(LINES + 4 * i);
            if (result == 0) {
                if (line != MENU_TEXT + i) std::abort(); // refused: the table as it was
                continue;
            }
            if (!inside(line, MENU_TEXT, MENU_TEXT + MENU_ROOM)) std::abort();
            uint32_t k = line;
            while (LBU(k) != 0) {
                if (++k >= MENU_TEXT + MENU_ROOM) std::abort(); // a line running out of its buffer
            }
        }
        // A read that came short: the old lines still end inside the buffer.
        if (result == 0 && short_read && !file.empty() && file.size() <= MENU_ROOM) {
            if (LBU(MENU_TEXT + MENU_ROOM - 1) != 0) std::abort();
        }
    } else if (which == 1) {
        if (result > 255) std::abort();
    } else if (result == 0) {
        for (uint32_t i = 0; i < 256; i++)
            if (LBU(SETTINGS + i) != GUARD) std::abort();
    }
    return 0;
}
