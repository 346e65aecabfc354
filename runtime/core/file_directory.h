// Opening a package of the data file. The data file starts with a table of its packages
// (which the game copies into guest RAM at start-up); each package starts with its own
// directory. hle_PackageOpen (runtime/guest/hooks.h) copies the directory of the named package
// into file_directory_mem (room for 5,000 entries, where the game's own buffer held 400),
// adds alias entries through which added cars load the files of the base car they were
// built from, and points the game's file-system globals at the copy.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

// ---------------------------------------------------------------------------
// Game data in guest RAM
constexpr uint32_t FILEDIR_PACKAGE_COUNT = GUEST_PACKAGE_COUNT;         // u32 packages in the table
constexpr uint32_t FILEDIR_PACKAGE_TABLE = GUEST_PACKAGE_TABLE_ENTRIES; // the table's entries
constexpr uint32_t FILEDIR_PACKAGES_MAX = 25;                           // a larger count is refused

// package_table entry (24 bytes)
constexpr uint32_t PACKAGE_NAME = 0;    // 12 bytes, upper case, NUL-padded, no dot
constexpr uint32_t PACKAGE_OFFSET = 12; // u32 byte offset within the data file
constexpr uint32_t PACKAGE_SIZE = 16;   // u32 bytes
constexpr uint32_t PACKAGE_ENTRY_SIZE = 24;

// directory_entry (24 bytes), after a u32 count
constexpr uint32_t DIRENT_NAME = 0;      // 12 bytes, NUL-padded
constexpr uint32_t DIRENT_OFFSET = 12;   // u32 byte offset within the package
constexpr uint32_t DIRENT_SIZE = 16;     // u32 bytes
constexpr uint32_t DIRENT_CHECKSUM = 20; // u32 additive checksum
constexpr uint32_t DIRENT_ENTRY_SIZE = 24;
constexpr uint32_t DIRENT_NAME_SIZE = 12;
constexpr uint32_t FILEDIR_ENTRIES_MAX = 5000; // entries file_directory_mem holds
constexpr uint32_t FILEDIR_BYTES_MAX = 4 + FILEDIR_ENTRIES_MAX * DIRENT_ENTRY_SIZE;

// The game's file-system globals that an open sets.
constexpr uint32_t FILEDIR_GAME_DIRECTORY = GUEST_DIRECTORY_POINTER;        // pointer to the open directory
constexpr uint32_t FILEDIR_GAME_START_BYTE = GUEST_PACKAGE_SECTOR_OFFSET;   // package offset & 0x7FF
constexpr uint32_t FILEDIR_GAME_SECTOR = GUEST_PACKAGE_START_SECTOR;        // the package's first sector
constexpr uint32_t FILEDIR_GAME_BASE_SECTOR = GUEST_DATA_FILE_START_SECTOR; // the data file's first sector
constexpr uint32_t FILEDIR_GAME_CHECKS_OFF = GUEST_CHECKSUM_SKIP_FLAG;      // checksum-off flag (word cleared)

// Added cars: ids from 41 up; their base cars are 0..40.
constexpr uint32_t FILEDIR_FIRST_ADDED_CAR = 41;
constexpr uint32_t FILEDIR_CAR_IDS = 256;    // car ids are bytes
constexpr uint32_t FILEDIR_CAR_NAME_MAX = 8; // significant characters of a resource name

// The package-table key of the package name at the guest address: the name's characters
// other than '.' and ' ', upper-cased, with BIG appended unless it ends in BIG (SCREENS.BIG,
// screens and SCREENS all give SCREENSBIG), NUL-padded to 13 bytes. False when the name cannot
// be a package's (more than 12 such characters, or 10 or more without BIG).
bool filedir_package_key(uint32_t addr, char key[13]);

// ---------------------------------------------------------------------------
// Seam: the car catalog of the mod layer. Default: no added cars (count 41).
struct filedir_hooks_t {
    uint32_t (*car_catalog_count)(void);           // 41, or the highest car id + 1
    uint32_t (*car_catalog_template)(uint32_t id); // the base car, or 0xFFFFFFFF
    uint32_t (*car_catalog_resource)(uint32_t id); // guest address of its resource name, 0 = none
};
extern filedir_hooks_t filedir_hooks;
void filedir_set_defaults(void);
