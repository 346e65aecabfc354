// The game's file system over the data file: the package table read once at start-up, the
// package open and the way back to the top level, the name rule of the directories (upper
// case, the dot before the extension removed by position), the lookup, and open and size by
// name. A handle is the index of an entry of the current directory.
#include "recomp/game/system/system_core.h"

namespace {

constexpr uint32_t TABLE_BLOCK_BYTES = 2048; // the data file's first sector
constexpr uint32_t PACKAGES_MAX = 25;        // the package table's room
constexpr uint32_t NAME_ROOM = 16;           // the lookup's working copies, terminator included
constexpr uint32_t CMD_SET_POSITION = 2;
constexpr uint32_t VBLANKS_BETWEEN_POSITIONS = 3;
constexpr uint32_t DOT = '.';
constexpr uint32_t LOOKUP_FAILED = 0xFFFFFFFFu;

// The table read waits a vertical blank between its status polls; a read still in progress
// after this many (ten seconds) is left to the table's own checks.
constexpr uint32_t TABLE_STATUS_POLLS = 600;

// The table read's frame: the CD file record, then ra.
constexpr uint32_t TABLE_FRAME = 48;
constexpr uint32_t TABLE_FILE_RECORD = 16;
constexpr uint32_t TABLE_SAVED_RA = 40;

// The lookup's frame: the upper-cased copy, the normalised copy, then ra.
constexpr uint32_t LOOKUP_FRAME = 56;
constexpr uint32_t LOOKUP_COPY = 16;
constexpr uint32_t LOOKUP_NORMAL = 32;
constexpr uint32_t LOOKUP_SAVED_RA = 48;

// The normaliser's frame: the two names, then ra.
constexpr uint32_t NORMAL_FRAME = 32;
constexpr uint32_t NORMAL_SAVED_RA = 16;

// The extension rule: the last four characters are a dot and a three-letter extension, else
// the last three hold a two-letter one. A name of fewer than four characters has no
// character at n - 4 (the console routine read the byte before the name there) and takes
// the two-letter rule.
uint32_t extension_rule(uint32_t name, uint32_t n) {
    CHARGE(5);
    return n >= 4 && LBU(name + n - 4) == DOT ? 4u : 3u;
}

void word_copy(uint32_t sk_self, uint32_t dst, uint32_t src, uint32_t words) {
    R[4] = dst;
    R[5] = src;
    R[6] = words;
    CHARGE(5);
    CALL(800109f4);
}

void set_top_level_name(uint32_t sk_self) {
    R[4] = CURRENT_PACKAGE_NAME;
    R[5] = EMPTY_STRING;
    CHARGE(3);
    CALL(800a6078);
}

} // namespace

// File-system start-up: the CD library is initialised at every call; the first call also
// reads the package table (its failure is printed), clears the checksum-skip flag and puts
// the file system at the top level.
void F_80012d90(void) { ENTRY(80012d90);
    CHARGE(2);
    CALL(800a4d18);
    CHARGE(3);
    if (GET(PACKAGE_TABLE_READ_FLAG) != 0) return;
    CALL(800132ac);
    CHARGE(2);
    if ((R[2] & 0xFF) == 0) system_print(sk_self, FS_STARTUP_FAILURE_FORMAT, DATA_FILE_NAME);
    PUT(PACKAGE_TABLE_READ_FLAG, 1);
    PUT(CHECKSUM_SKIP_FLAG, 0);
    CHARGE(4);
    set_top_level_name(sk_self);
    CHARGE(2);
}

// Opens the package named at a0: the host loads its directory into the current directory
// and points the sector words at it; the name is kept as the current package's whatever
// the outcome.
void F_80012e04(void) { ENTRY(80012e04);
    uint32_t name = R[4];
    R[5] = current_directory();
    CHARGE(4);
    hle_PackageOpen();
    // The console routine copied the name without a bound; the name word has room for 15
    // characters and the terminator, so a longer name is cut there.
    uint32_t n = 0;
    while (n < NAME_ROOM && LBU(name + n) != 0) {
        n++;
        BACKEDGE(4);
    }
    CHARGE(3);
    if (n < NAME_ROOM) {
        R[4] = CURRENT_PACKAGE_NAME;
        R[5] = name;
        CHARGE(3);
        CALL(800a6078);
        CHARGE(2);
        return;
    }
    for (uint32_t i = 0; i < NAME_ROOM - 1; i++) PUT(CURRENT_PACKAGE_NAME, i, LBU(name + i));
    PUT(CURRENT_PACKAGE_NAME, NAME_ROOM - 1, 0);
    char kept[NAME_ROOM];
    guest_text(CURRENT_PACKAGE_NAME, kept, sizeof kept);
    psx_log("filesys: package name longer than %u characters, kept as \"%s\"\n", NAME_ROOM - 1, kept);
    CHARGE(40);
}

// Opens the file named at a0 in the current directory (with its trace message); v0 = the
// handle, or -1 after the lookup's and its own failure messages.
void F_80012e44(void) { ENTRY(80012e44);
    uint32_t name = R[4];
    system_print(sk_self, FS_OPEN_TRACE_FORMAT, name);
    R[4] = name;
    CHARGE(2);
    CALL(8001355c);
    uint32_t handle = R[2];
    CHARGE(3);
    if (handle == LOOKUP_FAILED) system_print(sk_self, FS_OPEN_FAILURE_FORMAT, name);
    RETURN(handle, 2);
}

// Size of the file named at a0; 0 when it is missing (after the lookup's message).
void F_800131e4(void) { ENTRY(800131e4);
    CHARGE(2);
    CALL(8001355c);
    uint32_t handle = R[2];
    CHARGE(3);
    if (handle == LOOKUP_FAILED) RETURN(0, 2);
    RETURN(GET(ENTRY_SIZE, directory_entry(current_directory(), handle)), 6);
}

// Reads the package table from the data file's first sector into a heap block kept for the
// program's life, and makes it the current directory; v0 = 1, or 0 when the data file could
// not be read.
void F_800132ac(void) { ENTRY(800132ac);
    uint32_t sp = frame_open(TABLE_FRAME);
    frame_save(sp, TABLE_SAVED_RA, 31);
    uint32_t record = sp + TABLE_FILE_RECORD;
    uint32_t block, count, dir;
    system_print(sk_self, FS_TABLE_ANNOUNCE_FORMAT, DATA_FILE_NAME);
    R[4] = TABLE_BLOCK_BYTES;
    CHARGE(3);
    CALL(80012d50);
    block = R[2];
    R[4] = record;
    R[5] = DATA_FILE_NAME;
    CHARGE(4);
    CALL(800a4e18);
    CHARGE(2);
    if (R[2] == 0) system_print(sk_self, FS_NOT_FOUND_FORMAT, DATA_FILE_NAME);
    R[4] = record;
    CHARGE(2);
    CALL(800a5e00);
    PUT(PACKAGE_START_SECTOR, R[2]);
    PUT(DATA_FILE_START_SECTOR, R[2]);
    R[4] = CMD_SET_POSITION;
    R[5] = record;
    R[6] = 0;
    CHARGE(7);
    CALL(800a589c);
    R[4] = VBLANKS_BETWEEN_POSITIONS;
    CHARGE(2);
    CALL(800a38cc);
    // The console routine read into the block whatever the allocation answered; with no
    // block the sector would land at address 0, so that is a failed read.
    CHARGE(2);
    if (block == 0) {
        psx_log("filesys: no heap block for the package table\n");
        goto failed;
    }
    R[4] = DATA_FILE_NAME;
    R[5] = block;
    R[6] = TABLE_BLOCK_BYTES;
    CHARGE(4);
    CALL(800a5f00);
    CHARGE(2);
    if (R[2] == 0) goto failed;
    for (uint32_t polls = 0;; polls++) {
        R[4] = 1;
        R[5] = 0;
        CHARGE(3);
        CALL(800a4c18);
        CHARGE(2);
        if ((int32_t)R[2] <= 0) break;
        // The console routine waited as long as the drive said it was busy.
        if (polls == TABLE_STATUS_POLLS) {
            psx_log("filesys: package table read still busy after %u polls\n", TABLE_STATUS_POLLS);
            break;
        }
        system_print(sk_self, FS_READ_PROGRESS_FORMAT, R[2]);
        R[4] = 0;
        CHARGE(2);
        CALL(800a38cc);
        EVENT_CHECK();
    }
    count = LW(block);
    CHARGE(3);
    // The console routine copied as many entries as the data file said, past the table's
    // 25 entries (and past the block for a large count); the table keeps its first 25.
    if (count > PACKAGES_MAX) {
        psx_log("filesys: data file lists %u packages, the table holds %u\n", count, PACKAGES_MAX);
        count = PACKAGES_MAX;
    }
    dir = current_directory();
    PUT(DIRECTORY_COUNT, dir, count);
    PUT(PACKAGE_COUNT, count);
    CHARGE(5);
    system_print(sk_self, FS_TABLE_FORMAT, (uint32_t)(int32_t)(int16_t)count, DATA_FILE_NAME);
    word_copy(sk_self, PACKAGE_TABLE_ENTRIES, block + DIRECTORY_ENTRIES, count * ENTRY_WORDS);
    word_copy(sk_self, directory_entry(current_directory(), 0), block + DIRECTORY_ENTRIES, count * ENTRY_WORDS);
    PUT(PACKAGE_TABLE_BUFFER, block);
    dir = current_directory();
    SW(directory_pointer_word(dir), block);
    SW(sector_offset_word(dir), 0);
    R[2] = 1;
    CHARGE(8);
    goto leave;
failed:
    system_print(sk_self, FS_READ_FAILURE_FORMAT, DATA_FILE_NAME);
    R[2] = 0;
    CHARGE(1);
leave:
    frame_restore(sp, TABLE_SAVED_RA, 31);
    frame_close(sp, TABLE_FRAME);
    CHARGE(3);
}

// Looks the name at a0 up in the current directory: upper-cased, normalised, then compared
// with each entry's name in directory order; v0 = the first matching index, or -1 after the
// lookup's message.
void F_8001355c(void) { ENTRY(8001355c);
    uint32_t name = R[4];
    uint32_t sp = frame_open(LOOKUP_FRAME);
    frame_save(sp, LOOKUP_SAVED_RA, 31);
    uint32_t copy = sp + LOOKUP_COPY, normal = sp + LOOKUP_NORMAL;
    uint32_t n = 0;
    bool too_long = false;
    CHARGE(5);
    // The console routine copied the whole name into its 16-byte buffers, and normalised
    // names shorter than their extension rule from before the buffer's start. A name of more
    // than 15 characters, or shorter than its rule, is not found.
    for (;;) {
        uint32_t c = LBU(name + n);
        CHARGE(3);
        if (c == 0) break;
        if (n == NAME_ROOM - 1) {
            too_long = true;
            break;
        }
        R[4] = c;
        CHARGE(2);
        CALL(800a45c8);
        SB(copy + n, R[2]);
        n++;
        BACKEDGE(3);
    }
    SB(copy + n, 0);
    CHARGE(2);
    if (too_long) {
        psx_log("filesys: file name longer than %u characters is not looked up\n", NAME_ROOM - 1);
        goto missing;
    }
    if (n < extension_rule(copy, n)) goto missing;
    R[4] = copy;
    R[5] = normal;
    CHARGE(3);
    CALL(80013874);
    for (uint32_t i = 0;; i++) {
        uint32_t dir = current_directory();
        CHARGE(4);
        if ((int32_t)i >= (int32_t)GET(DIRECTORY_COUNT, dir)) break;
        R[4] = normal;
        R[5] = directory_entry(dir, i) + ENTRY_NAME;
        CHARGE(4);
        CALL(800a2d98);
        CHARGE(2);
        if (R[2] == 0) {
            R[2] = i;
            CHARGE(1);
            goto leave;
        }
        EVENT_CHECK();
    }
missing:
    system_print(sk_self, FS_LOOKUP_FAILURE_FORMAT, copy);
    R[2] = LOOKUP_FAILED;
    CHARGE(1);
leave:
    frame_restore(sp, LOOKUP_SAVED_RA, 31);
    frame_close(sp, LOOKUP_FRAME);
    CHARGE(3);
}

// Back to the top level: the kept package table becomes the current directory again, with
// its first byte at the data file's start, and the package name is emptied.
void F_80013638(void) { ENTRY(80013638);
    uint32_t count = GET(PACKAGE_COUNT);
    CHARGE(2);
    // A count the table cannot hold (the table read stores at most 25) copies only the
    // table's 25 entries, where the console routine copied on past them.
    if (count > PACKAGES_MAX) count = PACKAGES_MAX;
    uint32_t dir = current_directory();
    word_copy(sk_self, directory_entry(dir, 0), PACKAGE_TABLE_ENTRIES, count * ENTRY_WORDS);
    dir = current_directory();
    PUT(DIRECTORY_COUNT, dir, GET(PACKAGE_COUNT));
    SW(sector_offset_word(dir), 0);
    SW(directory_pointer_word(dir), GET(PACKAGE_TABLE_BUFFER));
    CHARGE(8);
    set_top_level_name(sk_self);
    CHARGE(2);
}

// Normalises the name at a0 into a1 (the two may be the same buffer): the character at
// n - k is dropped, k being the extension rule, so abcd.efg gives abcdefg, abcd.ef abcdef
// and abcdef abcef.
void F_80013874(void) { ENTRY(80013874);
    uint32_t src = R[4], dst = R[5];
    uint32_t sp = frame_open(NORMAL_FRAME);
    frame_save(sp, NORMAL_SAVED_RA, 31);
    CHARGE(4);
    CALL(800a5ec0);
    uint32_t n = R[2];
    uint32_t k = extension_rule(src, n);
    CHARGE(2);
    if (n < k) {
        // The console routine wrote before the destination for such a name; it has nothing
        // to drop and is copied as it stands.
        for (uint32_t j = 0; j <= n; j++) {
            SB(dst + j, LBU(src + j));
            BACKEDGE(4);
        }
    } else {
        for (uint32_t j = n - k; j < n; j++) {
            SB(dst + j, LBU(src + j + 1));
            BACKEDGE(4);
        }
        SB(dst + n - 1, 0);
        CHARGE(3);
        for (uint32_t j = n - k; j-- > 0;) {
            SB(dst + j, LBU(src + j));
            BACKEDGE(4);
        }
    }
    frame_restore(sp, NORMAL_SAVED_RA, 31);
    frame_close(sp, NORMAL_FRAME);
    CHARGE(3);
}
