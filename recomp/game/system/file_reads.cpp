// Reading files of the current directory by handle: the read position at a sector of a
// file, the checked read (whole sectors straight into the destination, the partial first and
// last ones through a 2048-byte buffer in the frame, the whole verified against the entry's
// additive checksum), sizes and checksums, the whole-file load by name, and the direct read
// that the car loader starts and polls.
#include "recomp/game/system/system_core.h"

namespace {

constexpr uint32_t SECTOR_BYTES = 2048;
constexpr uint32_t CMD_SET_POSITION = 2;
constexpr uint32_t CMD_DRIVE_MODE = 14;
constexpr uint32_t DRIVE_MODE = 0x80;
constexpr uint32_t VBLANKS_BETWEEN_POSITIONS = 3;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;

// The console routines repeated a refused command and polled the read status for as long as
// the drive answered so; this system's CD layer accepts every command and completes every
// read at the first call. A layer that keeps refusing gets as many tries as the direct read
// gives its reads, and a status that never reads complete ends after the polls below; the
// read's checksum then judges what arrived.
constexpr uint32_t COMMAND_TRIES = 75;
constexpr uint32_t STATUS_POLLS = 65536;
// A read whose data never sum to the entry's checksum (the CD layer returns the same bytes at
// every pass) stops the game after this many passes, where the console routine repeated them
// for ever without a word.
constexpr uint32_t READ_PASSES = 3;

// The direct read's attempts and its status's error reports.
constexpr uint32_t DIRECT_ATTEMPTS = 75;

// Frames. The position's: the CD position, then ra. The read's: the bounce buffer, the drive
// mode byte beside it, the file's name for the stop, then ra. The direct read's: the mode
// byte, then ra. The status's: the result bytes, then ra.
constexpr uint32_t POSITION_FRAME = 32;
constexpr uint32_t POSITION_RECORD = 16;
constexpr uint32_t POSITION_SAVED_RA = 24;
constexpr uint32_t READ_FRAME = 2088;
constexpr uint32_t READ_BOUNCE = 16;
constexpr uint32_t READ_MODE_BYTE = READ_BOUNCE + SECTOR_BYTES;
constexpr uint32_t READ_NAME = READ_MODE_BYTE + 4;
constexpr uint32_t READ_SAVED_RA = READ_NAME + 16;
constexpr uint32_t DIRECT_FRAME = 32;
constexpr uint32_t DIRECT_MODE_BYTE = 16;
constexpr uint32_t DIRECT_SAVED_RA = 24;
constexpr uint32_t STATUS_FRAME = 32;
constexpr uint32_t STATUS_RESULT = 16;
constexpr uint32_t STATUS_SAVED_RA = 24;

uint32_t entry_of(uint32_t handle) { return directory_entry(current_directory(), handle); }

uint32_t placed_offset(uint32_t handle) {
    CHARGE(6);
    return file_placed_offset(handle);
}

// Sends a command through the non-waiting entry until it is accepted, COMMAND_TRIES at most;
// true when it was.
bool command_accepted(uint32_t sk_self, uint32_t command, uint32_t parameter) {
    for (uint32_t tries = 0; tries < COMMAND_TRIES; tries++) {
        R[4] = command;
        R[5] = parameter;
        R[6] = 0;
        CHARGE(4);
        CALL(800a589c);
        CHARGE(2);
        if (R[2] != 0) return true;
        EVENT_CHECK();
    }
    psx_log("filesys: CD command %u refused %u times\n", command, COMMAND_TRIES);
    return false;
}

// Polls the read status (no waiting, no result buffer) until the read is complete.
void wait_read(uint32_t sk_self) {
    for (uint32_t polls = 0;; polls++) {
        R[4] = 1;
        R[5] = 0;
        CHARGE(3);
        CALL(800a4c18);
        CHARGE(2);
        if (R[2] == 0) return;
        if (polls == STATUS_POLLS) {
            psx_log("filesys: CD read not complete after %u status polls (status %d)\n", STATUS_POLLS,
                    (int)R[2]);
            return;
        }
        EVENT_CHECK();
    }
}

// Positions at sector `sector` of the file, reads `count` sectors to `dst` and waits for them.
void read_sectors(uint32_t sk_self, uint32_t handle, uint32_t sector, uint32_t count, uint32_t dst) {
    R[4] = handle;
    R[5] = sector;
    CHARGE(3);
    CALL(80012eb4);
    R[4] = count;
    R[5] = dst;
    R[6] = DRIVE_MODE;
    CHARGE(4);
    CALL(800a4b18);
    wait_read(sk_self);
}

void copy_bytes(uint32_t sk_self, uint32_t dst, uint32_t src, uint32_t n) {
    R[4] = dst;
    R[5] = src;
    R[6] = n;
    CHARGE(4);
    CALL(800a5e80);
}

} // namespace

// Close, a0 = a handle: nothing to do.
void F_80012eac(void) { ENTRY(80012eac); CHARGE(2); }

// Read position, a0 = handle, a1 = sector of the file (0 its first): the position command,
// then a wait until 3 vertical blanks have passed since the previous wait. Files are placed
// from the data file's start sector at the top level and from the package's inside one;
// v0 = 1 (0 when the drive never took the position).
void F_80012eb4(void) { ENTRY(80012eb4);
    uint32_t handle = R[4], sector_of_file = R[5];
    uint32_t sp = frame_open(POSITION_FRAME);
    frame_save(sp, POSITION_SAVED_RA, 31);
    R[4] = CURRENT_PACKAGE_NAME;
    R[5] = EMPTY_STRING;
    CHARGE(5);
    CALL(800a2d98);
    uint32_t base = R[2] == 0 ? GET(DATA_FILE_START_SECTOR) : GET(PACKAGE_START_SECTOR);
    R[4] = base + placed_offset(handle) / SECTOR_BYTES + sector_of_file;
    R[5] = sp + POSITION_RECORD;
    CHARGE(8);
    CALL(800a5cfc);
    bool placed = command_accepted(sk_self, CMD_SET_POSITION, sp + POSITION_RECORD);
    R[4] = VBLANKS_BETWEEN_POSITIONS;
    CHARGE(2);
    CALL(800a38cc);
    R[2] = placed ? 1 : 0;
    frame_restore(sp, POSITION_SAVED_RA, 31);
    frame_close(sp, POSITION_FRAME);
    CHARGE(4);
}

// Read, a0 = handle, a1 = destination, a2 = bytes (the file's size); v0 = a2. The first
// sector always passes through the frame's buffer, whole sectors go straight to the
// destination, a partial last one through the buffer again. A pass whose bytes do not sum to
// the entry's checksum is repeated; after the third the game stops with the file's name.
void F_80012f90(void) { ENTRY(80012f90);
    uint32_t handle = R[4], dst = R[5], n = R[6];
    uint32_t sp = frame_open(READ_FRAME);
    frame_save(sp, READ_SAVED_RA, 31);
    uint32_t bounce = sp + READ_BOUNCE;
    uint32_t done = 0;
    SB(sp + READ_MODE_BYTE, DRIVE_MODE);
    R[4] = CMD_DRIVE_MODE;
    R[5] = sp + READ_MODE_BYTE;
    R[6] = 0;
    CHARGE(8);
    CALL(800a5b0c);
    for (uint32_t pass = 1;; pass++) {
        uint32_t r = placed_offset(handle) % SECTOR_BYTES;
        read_sectors(sk_self, handle, 0, 1, bounce);
        uint32_t first = SECTOR_BYTES - r < n ? SECTOR_BYTES - r : n;
        copy_bytes(sk_self, dst, bounce + r, first);
        done = first;
        uint32_t rest = n - first;
        CHARGE(8);
        if (rest != 0) {
            uint32_t whole = rest / SECTOR_BYTES;
            CHARGE(3);
            if (whole != 0) {
                read_sectors(sk_self, handle, 1, whole, dst + done);
                done += whole * SECTOR_BYTES;
                rest %= SECTOR_BYTES;
                CHARGE(4);
            }
            if (rest != 0) {
                read_sectors(sk_self, handle, whole + 1, 1, bounce);
                copy_bytes(sk_self, dst + done, bounce, rest);
                done += rest;
                CHARGE(2);
            }
        }
        CHARGE(3);
        if (GET(CHECKSUM_SKIP_FLAG) != 0) break;
        R[4] = dst;
        R[5] = n;
        CHARGE(3);
        CALL(80013928);
        uint32_t sum = R[2];
        uint32_t stored = GET(ENTRY_CHECKSUM, entry_of(handle));
        CHARGE(5);
        if (sum == stored) break;
        if (pass == READ_PASSES) {
            // The file's name, terminated, for the log line and the stop's message.
            uint32_t entry = entry_of(handle);
            for (uint32_t i = 0; i < ENTRY_NAME_ROOM; i++) SB(sp + READ_NAME + i, LBU(entry + ENTRY_NAME + i));
            SB(sp + READ_NAME + ENTRY_NAME_ROOM, 0);
            char name[ENTRY_NAME_ROOM + 1];
            guest_text(sp + READ_NAME, name, sizeof name);
            psx_log("filesys: %s reads with checksum %08x, its entry says %08x (%u passes)\n", name, sum, stored,
                    READ_PASSES);
            R[4] = sp + READ_NAME;
            CHARGE(30);
            CALL(80012cd8); // does not return
            break;
        }
        EVENT_CHECK();
    }
    R[2] = done;
    frame_restore(sp, READ_SAVED_RA, 31);
    frame_close(sp, READ_FRAME);
    CHARGE(4);
}

// Size by handle, a0 = handle or -1; v0 = the entry's size, 0 for -1.
void F_800131ac(void) { ENTRY(800131ac);
    uint32_t handle = R[4];
    CHARGE(2);
    if (handle == NO_HANDLE) RETURN(0, 2);
    RETURN(GET(ENTRY_SIZE, entry_of(handle)), 6);
}

// Loads the whole file named at a0 into a1; v0 = its size, or 0 when it is missing (the
// destination then untouched).
void F_80013238(void) { ENTRY(80013238);
    uint32_t dst = R[5];
    CHARGE(3);
    CALL(80012e44);
    uint32_t handle = R[2];
    CHARGE(3);
    if (handle == NO_HANDLE) RETURN(0, 2);
    R[4] = handle;
    CHARGE(2);
    CALL(800131ac);
    uint32_t size = R[2];
    R[4] = handle;
    R[5] = dst;
    R[6] = size;
    CHARGE(5);
    CALL(80012f90);
    R[4] = handle;
    CHARGE(2);
    CALL(80012eac);
    RETURN(size, 3);
}

// Direct read start, a0 = handle, a1 = destination, a2 = bytes, a3 = the word that gets the
// file's offset within its first sector: the sectors that hold the file are read straight
// into the destination, not waited for; v0 = 1 when the read started, 0 after 75 refusals.
void F_800136c8(void) { ENTRY(800136c8);
    uint32_t handle = R[4], dst = R[5], n = R[6], offset_word = R[7];
    uint32_t sp = frame_open(DIRECT_FRAME);
    frame_save(sp, DIRECT_SAVED_RA, 31);
    PUT(DIRECT_READ_FLAG, 1);
    SB(sp + DIRECT_MODE_BYTE, DRIVE_MODE);
    CHARGE(7);
    if (!command_accepted(sk_self, CMD_DRIVE_MODE, sp + DIRECT_MODE_BYTE)) {
        R[2] = 0;
        CHARGE(1);
        goto leave;
    }
    {
        uint32_t r = placed_offset(handle) % SECTOR_BYTES;
        SW(offset_word, r);
        uint32_t sectors = (r + n) / SECTOR_BYTES + ((r + n) % SECTOR_BYTES != 0 ? 1 : 0);
        R[4] = handle;
        R[5] = 0;
        CHARGE(12);
        CALL(80012eb4);
        system_print(sk_self, FS_DIRECT_READ_FORMAT);
        for (uint32_t attempts = 0;;) {
            R[4] = sectors;
            R[5] = dst;
            R[6] = DRIVE_MODE;
            CHARGE(4);
            CALL(800a4b18);
            CHARGE(2);
            if (R[2] != 0) {
                R[2] = 1;
                CHARGE(1);
                goto leave;
            }
            attempts = (attempts + 1) & 0xFF;
            CHARGE(3);
            if (attempts >= DIRECT_ATTEMPTS) {
                system_print(sk_self, FS_DIRECT_GIVE_UP_FORMAT, attempts);
                R[2] = 0;
                CHARGE(1);
                goto leave;
            }
            system_print(sk_self, FS_DIRECT_RETRY_FORMAT, attempts);
            EVENT_CHECK();
        }
    }
leave:
    frame_restore(sp, DIRECT_SAVED_RA, 31);
    frame_close(sp, DIRECT_FRAME);
    CHARGE(3);
}

// Direct read status: 0 before any direct read (the drive is not asked) or once the read is
// complete, the sectors still to come while it runs, -1 after 75 error reports in a row.
void F_80013808(void) { ENTRY(80013808);
    uint32_t sp = frame_open(STATUS_FRAME);
    frame_save(sp, STATUS_SAVED_RA, 31);
    CHARGE(4);
    if (GET(DIRECT_READ_FLAG) == 0) {
        R[2] = 0;
        CHARGE(1);
        goto leave;
    }
    for (uint32_t errors = 0;;) {
        R[4] = 1;
        R[5] = sp + STATUS_RESULT;
        CHARGE(3);
        CALL(800a4c18);
        CHARGE(2);
        if ((int32_t)R[2] >= 0) goto leave;
        errors = (errors + 1) & 0xFF;
        CHARGE(3);
        if (errors >= DIRECT_ATTEMPTS) break;
        EVENT_CHECK();
    }
    system_print(sk_self, FS_STATUS_GIVE_UP_FORMAT);
    R[2] = 0xFFFFFFFFu;
    CHARGE(1);
leave:
    frame_restore(sp, STATUS_SAVED_RA, 31);
    frame_close(sp, STATUS_FRAME);
    CHARGE(3);
}

// Additive checksum of a1 bytes at a0: the whole little-endian words (at any alignment)
// plus each trailing byte, wrapping at 32 bits.
void F_80013928(void) { ENTRY(80013928);
    uint32_t p = R[4], n = R[5], sum = 0;
    CHARGE(3);
    for (uint32_t words = n / 4; words != 0; words--) {
        uint32_t w = (p & 3) == 0 ? LW(p)
                                  : LBU(p) | LBU(p + 1) << 8 | LBU(p + 2) << 16 | LBU(p + 3) << 24;
        sum += w;
        p += 4;
        BACKEDGE(8);
    }
    for (uint32_t rest = n % 4; rest != 0; rest--) {
        sum += LBU(p);
        p++;
        BACKEDGE(6);
    }
    RETURN(sum, 2);
}

// Stored checksum of the handle's entry (no check for -1).
void F_80013994(void) { ENTRY(80013994);
    RETURN(GET(ENTRY_CHECKSUM, entry_of(R[4])), 7);
}
