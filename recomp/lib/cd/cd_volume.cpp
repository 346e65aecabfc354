// The CD library's file-system layer: the disc's volume descriptor and path table read into
// the path-table cache, one directory at a time read into the directory cache, the
// path-table look-up, the file-name compare and the sector reader beneath them. Only the
// first sector of the path table and of each directory is read.
//
// The caches' name fields have fixed room (32 bytes in the path table, 16 in a directory
// record). A disc's names are copied up to that room and cut there, so a long name never
// runs into the next entry; names that fit come out exactly as on the disc.
#include "generated/recomp/lib/cd/lib_cd.h"
#include "recomp/lib/cd/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t VOLUME_SECTOR = 16; // the primary volume descriptor
constexpr uint32_t VOLUME_ID_AT = 1;
constexpr uint32_t VOLUME_ID_LENGTH = 5;
constexpr uint32_t PATH_TABLE_SECTOR_AT = 140; // little-endian path table's sector

// A path-table record: name length, the extended-record length, the first sector, the parent
// number, the name.
constexpr uint32_t PT_FIRST_SECTOR = 2;
constexpr uint32_t PT_PARENT = 6;
constexpr uint32_t PT_NAME = 8;
constexpr uint32_t PT_HEADER = 8;

// A directory record: its length, the first sector, the size, the name length, the name.
constexpr uint32_t DR_FIRST_SECTOR = 2;
constexpr uint32_t DR_SIZE = 10;
constexpr uint32_t DR_NAME_LENGTH = 32;
constexpr uint32_t DR_NAME = 33;
constexpr uint32_t SELF_NAME_BYTES = 2;
constexpr uint32_t PARENT_NAME_BYTES = 3;

constexpr uint32_t NAME_COMPARE_LENGTH = 12;
constexpr uint32_t CMD_SET_LOCATION = 2;
constexpr uint32_t READ_MODE_BYTE = 0x80; // the mode the sector-read entry is given

// The sector reader's frame: the position it builds.
constexpr uint32_t READER_FRAME = 24;
constexpr uint32_t READER_POSITION = 16;
// The walks print with five and six arguments.
constexpr uint32_t PRINT_FRAME = 24;
constexpr uint32_t PRINT_FIFTH = 16;
constexpr uint32_t PRINT_SIXTH = 20;

// A little-endian word read byte by byte (records are not aligned).
uint32_t le_word(uint32_t a) {
    uint32_t v = LBU(a) | LBU(a + 1) << 8 | LBU(a + 2) << 16 | LBU(a + 3) << 24;
    CHARGE(10);
    return v;
}

int32_t level(void) {
    int32_t l = (int32_t)GET(CD_MESSAGE_LEVEL);
    CHARGE(2);
    return l;
}

// One sector `sector` into the sector buffer; true when it was read.
bool read_sector(uint32_t sector, uint32_t caller) {
    R[4] = 1;
    R[5] = sector;
    R[6] = CD_SECTOR_BUFFER;
    CHARGE(5);
    CALL_RA(800a5714, caller);
    return R[2] != 0;
}

void print(uint32_t message, uint32_t caller) {
    R[4] = message;
    CHARGE(3);
    CALL_RA(800a2d28, caller);
}

// A walk's last line at level 2: the format `message` with the entries made.
void print_count(uint32_t message, uint32_t n, uint32_t caller) {
    if (level() <= 1) return;
    R[4] = message;
    R[5] = n;
    CHARGE(4);
    CALL_RA(800a2d28, caller);
}

// Copies n bytes from `from` to the name field at `to` and ends them with a zero, n cut to
// the field's room less the zero.
void copy_name(uint32_t to, uint32_t from, uint32_t n, uint32_t room, uint32_t caller) {
    if (n > room - 1) n = room - 1;
    R[4] = to;
    R[5] = from;
    R[6] = n;
    CHARGE(6);
    CALL_RA(800a5e80, caller);
    SB(to + n, 0);
    CHARGE(2);
}

} // namespace

// Name compare: v0 = 1 when the names a0 and a1 agree in their first 12 characters.
void F_800a50f0(void) { ENTRY(800a50f0);
    R[6] = NAME_COMPARE_LENGTH;
    CHARGE(3);
    CALL(800ac4b8);
    RETURN(R[2] == 0 ? 1u : 0u, 4);
}

// Volume and path-table reader: checks the volume descriptor's identifier and fills the
// path-table cache from the path table's first sector; the directory cache is emptied.
// v0 = 1 done, 0 failed.
void F_800a5110(void) { ENTRY(800a5110);
    uint32_t sp = frame_open(PRINT_FRAME);
    CHARGE(2);
    if (!read_sector(VOLUME_SECTOR, sk_self)) {
        if (level() > 0) print(CD_VOLUME_READ_MESSAGE, sk_self);
        frame_close(sp, PRINT_FRAME);
        RETURN(0, 3);
    }
    R[4] = CD_SECTOR_BUFFER + VOLUME_ID_AT;
    R[5] = CD_VOLUME_ID;
    R[6] = VOLUME_ID_LENGTH;
    CHARGE(5);
    CALL(800ac4b8);
    CHARGE(2);
    if (R[2] != 0) {
        if (level() > 0) print(CD_VOLUME_MISMATCH_MESSAGE, sk_self);
        frame_close(sp, PRINT_FRAME);
        RETURN(0, 3);
    }
    uint32_t path_sector = le_word(CD_SECTOR_BUFFER + PATH_TABLE_SECTOR_AT);
    CHARGE(2);
    if (!read_sector(path_sector, sk_self)) {
        if (level() > 0) {
            R[4] = CD_PATH_TABLE_READ_MESSAGE;
            R[5] = path_sector;
            CHARGE(4);
            CALL(800a2d28);
        }
        frame_close(sp, PRINT_FRAME);
        RETURN(0, 3);
    }
    if (level() > 1) print(CD_PATH_TABLE_MESSAGE, sk_self);
    uint32_t i = 0, at = 0;
    for (;;) {
        uint32_t rec = CD_SECTOR_BUFFER + at;
        uint32_t length = LBU(rec);
        CHARGE(4);
        if (length == 0) break;
        uint32_t entry = CD_PATH_TABLE_CACHE + PATH_ENTRY_SIZE * i;
        PUT(PATH_NUMBER, entry, i + 1);
        PUT(PATH_PARENT, entry, LBU(rec + PT_PARENT));
        PUT(PATH_FIRST_SECTOR, entry, le_word(rec + PT_FIRST_SECTOR));
        CHARGE(8);
        copy_name(entry + PATH_NAME, rec + PT_NAME, length, PATH_NAME_ROOM, sk_self);
        if (level() > 1) {
            R[4] = CD_PATH_ENTRY_MESSAGE;
            R[5] = GET(PATH_FIRST_SECTOR, entry);
            R[6] = GET(PATH_NUMBER, entry);
            R[7] = GET(PATH_PARENT, entry);
            SW(sp + PRINT_FIFTH, entry + PATH_NAME);
            CHARGE(10);
            CALL(800a2d28);
        }
        at += PT_HEADER + length + (length & 1);
        i++;
        CHARGE(6);
        if (i >= PATH_ENTRIES || at >= SECTOR_BYTES) break;
        EVENT_CHECK();
    }
    CHARGE(2);
    if (i < PATH_ENTRIES) PUT(PATH_PARENT, CD_PATH_TABLE_CACHE + PATH_ENTRY_SIZE * i, 0); // the end of the list
    PUT(CD_DIRECTORY_NUMBER, 0);
    CHARGE(2);
    print_count(CD_PATH_COUNT_MESSAGE, i, sk_self);
    frame_close(sp, PRINT_FRAME);
    RETURN(1, 3);
}

// Path-table look-up: a0 parent directory number, a1 name. v0 = the number of the
// directory of that name under that parent, or -1.
void F_800a53d4(void) { ENTRY(800a53d4);
    uint32_t parent = R[4], name = R[5];
    CHARGE(3);
    for (uint32_t i = 0; i < PATH_ENTRIES; i++) {
        uint32_t entry = CD_PATH_TABLE_CACHE + PATH_ENTRY_SIZE * i;
        uint32_t p = GET(PATH_PARENT, entry);
        CHARGE(5);
        if (p == 0) break;
        if (p == parent) {
            R[4] = entry + PATH_NAME;
            R[5] = name;
            CHARGE(4);
            CALL(800a2d98);
            CHARGE(2);
            if (R[2] == 0) RETURN(i + 1, 3);
        }
        BACKEDGE(3);
    }
    RETURN(0xFFFFFFFFu, 3);
}

// Directory reader: a0 directory number. Fills the directory cache with the records of the
// directory's first sector (unless it holds that directory already). v0 = 1, or -1 when the
// sector could not be read.
void F_800a5478(void) { ENTRY(800a5478);
    uint32_t dir = R[4];
    CHARGE(4);
    if (dir == GET(CD_DIRECTORY_NUMBER)) RETURN(1, 3);
    uint32_t sp = frame_open(PRINT_FRAME);
    uint32_t first = GET(PATH_FIRST_SECTOR, CD_PATH_TABLE_CACHE + PATH_ENTRY_SIZE * (dir - 1));
    CHARGE(6);
    if (!read_sector(first, sk_self)) {
        if (level() > 0) print(CD_DIRECTORY_READ_MESSAGE, sk_self);
        frame_close(sp, PRINT_FRAME);
        RETURN(0xFFFFFFFFu, 3);
    }
    if (level() > 1) print(CD_DIRECTORY_MESSAGE, sk_self);
    uint32_t i = 0, at = 0;
    for (;;) {
        uint32_t rec = CD_SECTOR_BUFFER + at;
        uint32_t length = LBU(rec);
        CHARGE(4);
        if (length == 0) break;
        const auto entry = guest_view_at<8>(CD_DIRECTORY_CACHE + FILE_RECORD_SIZE * i);
        R[4] = le_word(rec + DR_FIRST_SECTOR);
        R[5] = entry;
        CHARGE(4);
        CALL(800a5cfc);
        PUT(FILE_SIZE, entry, le_word(rec + DR_SIZE));
        CHARGE(3);
        if (i == 0) {
            R[4] = entry + FILE_NAME;
            R[5] = CD_DIRECTORY_SELF_NAME;
            R[6] = SELF_NAME_BYTES;
            CHARGE(5);
            CALL(800a5e80);
        } else if (i == 1) {
            R[4] = entry + FILE_NAME;
            R[5] = CD_DIRECTORY_PARENT_NAME;
            R[6] = PARENT_NAME_BYTES;
            CHARGE(5);
            CALL(800a5e80);
        } else {
            copy_name(entry + FILE_NAME, rec + DR_NAME, LBU(rec + DR_NAME_LENGTH), FILE_NAME_ROOM, sk_self);
        }
        if (level() > 1) {
            R[4] = CD_DIRECTORY_ENTRY_MESSAGE;
            R[5] = GET(POS_MINUTE, entry);
            R[6] = GET(POS_SECOND, entry);
            R[7] = GET(POS_SECTOR, entry);
            SW(sp + PRINT_FIFTH, GET(FILE_SIZE, entry));
            SW(sp + PRINT_SIXTH, entry + FILE_NAME);
            CHARGE(12);
            CALL(800a2d28);
        }
        at += length;
        i++;
        CHARGE(5);
        if (i >= DIRECTORY_ENTRIES || at >= SECTOR_BYTES) break;
        EVENT_CHECK();
    }
    PUT(CD_DIRECTORY_NUMBER, dir);
    CHARGE(3);
    if (i < DIRECTORY_ENTRIES) SB(CD_DIRECTORY_CACHE + FILE_RECORD_SIZE * i + FILE_NAME, 0); // the end of the list
    print_count(CD_DIRECTORY_COUNT_MESSAGE, i, sk_self);
    frame_close(sp, PRINT_FRAME);
    RETURN(1, 3);
}

// Sector reader: a0 sectors from absolute sector a1 to a2 through the library's entry
// points. v0 = 1 when the read-completion entry answers 0 (nothing left), else 0.
void F_800a5714(void) { ENTRY(800a5714);
    uint32_t count = R[4], sector = R[5], dest = R[6];
    uint32_t sp = frame_open(READER_FRAME);
    R[4] = sector;
    R[5] = sp + READER_POSITION;
    CHARGE(7);
    CALL(800a5cfc);
    R[4] = CMD_SET_LOCATION;
    R[5] = sp + READER_POSITION;
    R[6] = 0;
    CHARGE(4);
    CALL(800a589c);
    R[4] = count;
    R[5] = dest;
    R[6] = READ_MODE_BYTE;
    CHARGE(4);
    CALL(800a4b18);
    R[4] = 0;
    R[5] = 0;
    CHARGE(3);
    CALL(800a4c18);
    frame_close(sp, READER_FRAME);
    RETURN(R[2] == 0 ? 1u : 0u, 4);
}
