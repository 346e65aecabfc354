// libFuzzer target of the front end's car text loader: the input is the file the system's
// whole-file load hands over (the first byte's high bit set: a read that comes back one byte
// short). A file is accepted only when it fits the 4,100-byte load buffer and was read whole;
// an accepted one leaves every field of the car catalogue's table ended by its end byte or by
// its twentieth character, with no line break or field end stored in it; a refused one leaves
// the table as it was; nothing outside the load buffer and the table ever changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t LOAD_CAR_TEXT = 0x80088204u;
constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u;
constexpr uint32_t BUFFER = 0x80136C8Cu, ROOM = 4100;
constexpr uint32_t TABLE = 0x1FB03000u; // the table as the car catalogue relocates it
constexpr uint32_t RAM_AREA = 0x80136000u, RAM_AREA_END = 0x8013A000u; // the buffer, the race records, the save block
constexpr uint32_t TABLE_AREA = TABLE - 0x100, TABLE_AREA_END = TABLE + ROOM + 0x100;
constexpr uint32_t NAME_PATTERN = 0x800D10E8u, ARGUMENT = 0x80100000u;
constexpr uint32_t FIELDS = 205, FIELD = 20;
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

struct area {
    uint32_t lo, hi, own_lo, own_hi;
};
const area AREAS[2] = {{RAM_AREA, RAM_AREA_END, BUFFER, BUFFER + ROOM}, {TABLE_AREA, TABLE_AREA_END, TABLE, TABLE + ROOM}};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8193) return 0;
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
    put_string(ARGUMENT, "CARS");
    static std::vector<uint8_t> before[2];
    for (int k = 0; k < 2; k++) {
        before[k].clear();
        for (uint32_t a = AREAS[k].lo; a < AREAS[k].hi; a++) {
            SB(a, GUARD);
            before[k].push_back(GUARD);
        }
    }

    uint32_t result = guest_call(LOAD_CAR_TEXT, ARGUMENT);
    bool fits = !file.empty() && file.size() <= ROOM && !short_read;
    if (result != (fits ? 1u : 0u)) std::abort();
    for (int k = 0; k < 2; k++)
        for (uint32_t a = AREAS[k].lo; a < AREAS[k].hi; a++)
            if (!inside(a, AREAS[k].own_lo, AREAS[k].own_hi) && LBU(a) != before[k][a - AREAS[k].lo]) std::abort();
    for (uint32_t f = 0; f < FIELDS; f++) {
        uint32_t at = TABLE + FIELD * f;
        if (result == 0) {
            for (uint32_t i = 0; i < FIELD; i++)
                if (LBU(at + i) != GUARD) std::abort(); // refused: the table as it was
            continue;
        }
        uint32_t n = 0;
        while (n < FIELD && LBU(at + n) != 0) {
            uint32_t c = LBU(at + n);
            if (c == '|' || c == '\r' || c == '\n') std::abort();
            n++;
        }
    }
    return 0;
}
