// libFuzzer target of the data file as the disc and of opening its packages: any bytes as
// the file "ZNQPSX.BIG", opened into memory as the start-up does; the package table at its
// start is copied into guest RAM as the game's start-up copies it; then every package the
// table names is opened, and one more by a name taken from the input, with added cars in
// the catalog seam so that the alias pass runs too. An open that succeeds must leave a
// directory of 1 to FILEDIR_ENTRIES_MAX entries and point the game's globals at it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_files.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

namespace {
constexpr uint32_t NAME = 0x80100000u;        // the name the game passes
constexpr uint32_t CAR_NAMES = PSX_HOSTSTR_BASE; // resource names of the added cars
constexpr uint32_t BASE_NAMES = 0x80110000u;  // resource names of the base cars

uint32_t added_cars, car_seed;
uint32_t fake_count(void) { return FILEDIR_FIRST_ADDED_CAR + added_cars; }
uint32_t fake_template(uint32_t id) { return (id * 7 + car_seed) % 44; } // 41..43: no base
uint32_t fake_resource(uint32_t id) { return id % 5 ? CAR_NAMES + 16 * (id & 0xFF) : 0; }

void put_name(uint32_t at, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < 16; i++) SB(at + (uint32_t)i, i < n ? src[i] : 0);
}

void open_package(void) {
    SW(FILEDIR_GAME_DIRECTORY, 0);
    hle_PackageOpen();
    if (R[2] != 1) return;
    const uint32_t n = LW(PSX_FILEDIR_BASE);
    if (n == 0 || n > FILEDIR_ENTRIES_MAX) std::abort();
    if (LW(FILEDIR_GAME_DIRECTORY) != PSX_FILEDIR_BASE) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_files::put("ZNQPSX.BIG", data, size);
    if (psx_disc_open(path.c_str(), CD_FIRST_SECTOR) != 0) return 0;

    // The table as the game's start-up copies it from the file's first bytes.
    uint8_t table[4 + FILEDIR_PACKAGES_MAX * PACKAGE_ENTRY_SIZE + 4] = {};
    const uint32_t have = size < sizeof table ? (uint32_t)size : (uint32_t)sizeof table;
    if (!psx_disc_read_at(0, table, have)) std::abort();
    for (uint32_t i = 0; i < have; i++) SB(FILEDIR_PACKAGE_COUNT + i, table[i]);
    for (uint32_t i = have; i < sizeof table; i++) SB(FILEDIR_PACKAGE_COUNT + i, 0);

    // Added cars from the input's last bytes: names of the added and of the base cars.
    added_cars = size ? data[size - 1] % 6 : 0;
    car_seed = size > 1 ? data[size - 2] : 0;
    filedir_hooks.car_catalog_count = fake_count;
    filedir_hooks.car_catalog_template = fake_template;
    filedir_hooks.car_catalog_resource = fake_resource;
    for (uint32_t id = 0; id < 256; id++) {
        const size_t at = size > 64 ? (id * 13) % (size - 16) : 0;
        put_name(CAR_NAMES + 16 * id, data + at, size > 64 ? 9 : 0);
    }
    for (uint32_t base = 0; base < FILEDIR_FIRST_ADDED_CAR; base++) {
        const size_t at = size > 64 ? (base * 29 + 5) % (size - 16) : 0;
        put_name(BASE_NAMES + 16 * base, data + at, size > 64 ? 8 : 0);
        SW(PSX_CATALOG_BASE + 4 * base, base % 3 ? BASE_NAMES + 16 * base : 0);
    }

    const uint32_t count = table[0] | table[1] << 8 | table[2] << 16 | (uint32_t)table[3] << 24;
    for (uint32_t i = 0; i < count && i < FILEDIR_PACKAGES_MAX; i++) {
        const uint8_t* e = table + 4 + i * PACKAGE_ENTRY_SIZE;
        put_name(NAME, e + PACKAGE_NAME, 12);
        R[4] = NAME;
        open_package();
    }
    if (size > 24) {
        put_name(NAME, data + size - 24, 14);
        R[4] = NAME;
        open_package();
    }
    psx_disc_close();
    filedir_set_defaults();
    return 0;
}
