// Opening a package: the name rule, the package table lookup, the directory copy into
// file_directory_mem, the aliases of added cars and the game's file-system globals.
#include <cstdio>
#include <cstring>

#include "runtime/core/byte_order.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/hooks.h"

namespace {

uint32_t no_added_cars(void) { return FILEDIR_FIRST_ADDED_CAR; }
uint32_t no_template(uint32_t) { return 0xFFFFFFFFu; }
uint32_t no_resource(uint32_t) { return 0; }

constexpr filedir_hooks_t FILEDIR_DEFAULTS = {no_added_cars, no_template, no_resource};

// Suffixes of the files an added car borrows; SCREENSBIG gets all six, other packages four.
const char* const EXTS[] = {"CAR", "TIM", "BMF", "SHD", "VH", "VB"};
constexpr int EXTS_ALL = 6;
constexpr int EXTS_OTHER = 4;

// The directory is built here and copied into file_directory_mem only when complete, so a
// failed read never touches the directory the game is using.
uint8_t staging[FILEDIR_BYTES_MAX];

char upper(uint8_t c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : (char)c; }


// The characters of the guest string at addr other than '.' and ' ', upper-cased, into out
// (NUL-padded to cap). Returns how many there were, stopping once more than max were seen;
// an address outside the map is an empty string.
uint32_t significant(uint32_t addr, char* out, uint32_t cap, uint32_t max) {
    std::memset(out, 0, cap);
    uint32_t room = 0;
    const uint8_t* s = psx_ptr(addr, &room);
    if (!s) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < room && s[i]; i++) {
        if (s[i] == '.' || s[i] == ' ') continue;
        if (n < cap) out[n] = upper(s[i]);
        if (++n > max) break;
    }
    return n;
}

} // namespace

bool filedir_package_key(uint32_t addr, char name[13]) {
    char buf[16];
    uint32_t n = significant(addr, buf, sizeof buf, 12);
    if (n > 12) return false;
    std::memset(name, 0, 13);
    std::memcpy(name, buf, n);
    if (n >= 3 && std::memcmp(name + n - 3, "BIG", 3) == 0) return true;
    if (n >= 10) return false;
    std::memcpy(name + n, "BIG", 3);
    return true;
}

namespace {

// The package table entry of that name: its offset and size. 0 = found, 1 = not found
// (logged), -1 = a table that cannot be right (no message).
int find_package(const char name[13], uint32_t* offset, uint32_t* size) {
    uint32_t count = LW(FILEDIR_PACKAGE_COUNT);
    if (count > FILEDIR_PACKAGES_MAX) return -1;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t e = FILEDIR_PACKAGE_TABLE + i * PACKAGE_ENTRY_SIZE;
        bool same = true;
        for (uint32_t k = 0; k < 12 && same; k++)
            same = LBU(e + PACKAGE_NAME + k) == (uint8_t)name[k];
        if (same) {
            *offset = LW(e + PACKAGE_OFFSET);
            *size = LW(e + PACKAGE_SIZE);
            return 0;
        }
    }
    std::fprintf(stderr, "filedir: package not found: %s\n", name);
    return 1;
}

const uint8_t* entry_at(uint32_t i) { return staging + 4 + i * DIRENT_ENTRY_SIZE; }

// Index of the first entry below limit whose 12-byte name equals name, or -1.
int32_t find_entry(const char name[12], uint32_t limit) {
    for (uint32_t i = 0; i < limit; i++)
        if (std::memcmp(entry_at(i) + DIRENT_NAME, name, DIRENT_NAME_SIZE) == 0) return (int32_t)i;
    return -1;
}

// Appends the aliases of every added car; returns how many. count is the running total.
uint32_t add_aliases(uint32_t copied, uint32_t* count, int exts) {
    uint32_t cars = filedir_hooks.car_catalog_count();
    if (cars > FILEDIR_CAR_IDS) cars = FILEDIR_CAR_IDS;
    uint32_t added = 0;
    for (uint32_t id = FILEDIR_FIRST_ADDED_CAR; id < cars; id++) {
        uint32_t base = filedir_hooks.car_catalog_template(id);
        if (base >= FILEDIR_FIRST_ADDED_CAR) continue;
        uint32_t own_at = filedir_hooks.car_catalog_resource(id);
        uint32_t base_at = LW(PSX_CATALOG_BASE + 4 * base);
        if (!own_at || !base_at) continue;
        char own[FILEDIR_CAR_NAME_MAX + 1], donor_name[FILEDIR_CAR_NAME_MAX + 1];
        uint32_t own_n = significant(own_at, own, FILEDIR_CAR_NAME_MAX, FILEDIR_CAR_NAME_MAX);
        uint32_t base_n =
            significant(base_at, donor_name, FILEDIR_CAR_NAME_MAX, FILEDIR_CAR_NAME_MAX);
        if (!own_n || !base_n) continue;
        own[FILEDIR_CAR_NAME_MAX] = donor_name[FILEDIR_CAR_NAME_MAX] = 0;
        for (int x = 0; x < exts; x++) {
            char alias[DIRENT_NAME_SIZE + 1] = {}, donor[DIRENT_NAME_SIZE + 1] = {};
            std::snprintf(alias, sizeof alias, "%s%s", own, EXTS[x]);
            std::snprintf(donor, sizeof donor, "%s%s", donor_name, EXTS[x]);
            if (find_entry(alias, *count) >= 0) continue; // the package has its own file
            int32_t d = find_entry(donor, copied);
            if (d < 0) continue;
            if (*count >= FILEDIR_ENTRIES_MAX) break;
            uint8_t* e = staging + 4 + *count * DIRENT_ENTRY_SIZE;
            std::memcpy(e, entry_at((uint32_t)d), DIRENT_ENTRY_SIZE);
            std::memcpy(e + DIRENT_NAME, alias, DIRENT_NAME_SIZE);
            ++*count;
            added++;
        }
    }
    return added;
}

} // namespace

filedir_hooks_t filedir_hooks = FILEDIR_DEFAULTS;
void filedir_set_defaults(void) { filedir_hooks = FILEDIR_DEFAULTS; }

void hle_PackageOpen(void) {
    R[2] = 0;
    char name[13];
    if (!filedir_package_key(R[4], name)) return;
    uint32_t offset = 0, size = 0;
    if (find_package(name, &offset, &size) != 0) return;

    uint8_t head[4];
    if (!psx_disc_read_at(offset, head, 4)) return;
    uint32_t n = sk_le32(head);
    if (n == 0 || n > FILEDIR_ENTRIES_MAX || n * DIRENT_ENTRY_SIZE + 4 > size) {
        std::fprintf(stderr, "filedir: invalid %s (%u entries)\n", name, n);
        return;
    }
    uint32_t bytes = n * DIRENT_ENTRY_SIZE + 4;
    if (!psx_disc_read_at(offset, staging, bytes)) return;

    uint32_t count = n, aliases = 0;
    if (filedir_hooks.car_catalog_count() > FILEDIR_FIRST_ADDED_CAR)
        aliases =
            add_aliases(n, &count, std::strcmp(name, "SCREENSBIG") == 0 ? EXTS_ALL : EXTS_OTHER);
    sk_put_le32(staging, count);
    std::memcpy(file_directory_mem, staging, 4 + count * DIRENT_ENTRY_SIZE);

    SW(FILEDIR_GAME_DIRECTORY, PSX_FILEDIR_BASE);
    SW(FILEDIR_GAME_START_BYTE, offset & 0x7FFu);
    SW(FILEDIR_GAME_SECTOR, (offset >> 11) + LW(FILEDIR_GAME_BASE_SECTOR));
    SW(FILEDIR_GAME_CHECKS_OFF, 0);
    std::fprintf(stderr, "filedir: %s entries=%u (aliased +%u; host capacity %u)\n", name, count,
                 aliases, FILEDIR_ENTRIES_MAX);
    R[2] = 1;
}
