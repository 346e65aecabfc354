// Disc positions and whole files: the conversions between absolute sector numbers and
// positions (minute, second and sector within the second in BCD; sector n stands at disc
// time n + 150 sectors, 75 to the second), the whole-file read by name, and the
// table-of-contents reader over the command entry.
#include "generated/recomp/lib/cd/lib_cd.h"
#include "recomp/lib/cd/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr int32_t LEAD_IN = 150;
constexpr int32_t SECTORS_PER_SECOND = 75;
constexpr int32_t SECONDS_PER_MINUTE = 60;

constexpr uint32_t CMD_SET_LOCATION = 2;
constexpr uint32_t CMD_TRACKS = 19;      // first and last track
constexpr uint32_t CMD_TRACK_START = 20; // start of a track (0 = the end of the disc)
constexpr uint32_t READ_MODE_BYTE = 0x80; // the mode the sector-read entry is given

// The whole-file read's frame: the 80-byte name buffer, then the saved s0 to s3 and ra.
constexpr uint32_t FILE_FRAME = 120;
constexpr uint32_t NAME_BUFFER = 16;
constexpr uint32_t NAME_ROOM = 80;
constexpr uint32_t FILE_SAVED_S0 = 96; // s0 to s3, a word each
constexpr uint32_t FILE_SAVED_RA = 112;
constexpr uint32_t FILE_SAVED = 4;

// The track-table reader's frame: the one-byte parameter and the 8-byte result.
constexpr uint32_t TOC_FRAME = 64;
constexpr uint32_t TOC_PARAM = 16;
constexpr uint32_t TOC_RESULT = 24;
constexpr uint32_t TOC_ENTRY = 4;

uint32_t bcd(int32_t x) { return (uint32_t)((x / 10) * 16 + x % 10) & 0xFFu; }
int32_t from_bcd(uint32_t b) { return (int32_t)((b >> 4) * 10 + (b & 15)); }

int32_t level(void) {
    int32_t l = (int32_t)GET(CD_MESSAGE_LEVEL);
    CHARGE(2);
    return l;
}

// The length of the string at `s` when it ends within `room` bytes, else -1.
int32_t length_within(uint32_t s, uint32_t room) {
    for (uint32_t i = 0; i < room; i++) {
        CHARGE(4);
        if (LBU(s + i) == 0) return (int32_t)i;
        EVENT_CHECK();
    }
    return -1;
}

} // namespace

// Sector number to position: a0 absolute sector (signed), a1 the position to fill (its
// fourth byte is left alone); v0 = a1.
void F_800a5cfc(void) { ENTRY(800a5cfc);
    int32_t t = (int32_t)(R[4] + (uint32_t)LEAD_IN);
    uint32_t pos = R[5];
    int32_t q = t / SECTORS_PER_SECOND, frame = t % SECTORS_PER_SECOND;
    int32_t minute = q / SECONDS_PER_MINUTE, second = q % SECONDS_PER_MINUTE;
    PUT(POS_SECTOR, pos, bcd(frame));
    PUT(POS_SECOND, pos, bcd(second));
    PUT(POS_MINUTE, pos, bcd(minute));
    RETURN(pos, 40);
}

// Position to sector number: a0 the position; v0 its absolute sector. The digits are taken
// as they are.
void F_800a5e00(void) { ENTRY(800a5e00);
    uint32_t pos = R[4];
    int32_t minute = from_bcd(GET(POS_MINUTE, pos)), second = from_bcd(GET(POS_SECOND, pos));
    int32_t frame = from_bcd(GET(POS_SECTOR, pos));
    RETURN((uint32_t)((minute * SECONDS_PER_MINUTE + second) * SECTORS_PER_SECOND + frame - LEAD_IN), 30);
}

// Whole-file read: a0 file name (0 goes on with the file of the previous call), a1
// destination, a2 bytes to read (0 for the whole file). The name is looked up in upper case
// with the version suffix appended when it has none; whole sectors are read, and the file
// record moves on past them. v0 = the bytes read (a2 limited to the file), 0 on failure.
void F_800a5f00(void) { ENTRY(800a5f00);
    uint32_t name = R[4];
    uint32_t sp = frame_open(FILE_FRAME);
    for (uint32_t i = 0; i < FILE_SAVED; i++) frame_save(sp, FILE_SAVED_S0 + 4 * i, 16 + (int)i);
    frame_save(sp, FILE_SAVED_RA, 31);
    R[16] = R[5]; // the destination
    R[17] = R[6]; // the bytes asked for, then the bytes read
    R[19] = name;
    CHARGE(10);
    if (name != 0) {
        uint32_t buf = sp + NAME_BUFFER;
        // The console routine copies the name and appends the suffix without a bound, over
        // the frame beyond the 80-byte buffer. A name that does not fit there with its
        // suffix and the terminating zero is not found; every other one is looked up exactly
        // as the console routine would.
        int32_t len = length_within(name, NAME_ROOM);
        CHARGE(2);
        if (len < 0) goto fail;
        R[4] = buf;
        R[5] = name;
        CHARGE(3);
        CALL(800a6078);
        for (uint32_t a = buf;; a++) {
            uint32_t c = LBU(a);
            CHARGE(4);
            if (c == 0) break;
            if (c >= 'a' && c <= 'z') SB(a, c - 32);
            BACKEDGE(4);
        }
        // A name of fewer than two characters has no version suffix either.
        CHARGE(4);
        if (len < 2 || LBU(buf + (uint32_t)len - 2) != ';') {
            int32_t suffix = length_within(CD_VERSION_SUFFIX, NAME_ROOM);
            CHARGE(3);
            if (suffix < 0 || (uint32_t)(len + suffix) + 1 > NAME_ROOM) goto fail;
            R[4] = buf;
            R[5] = CD_VERSION_SUFFIX;
            CHARGE(3);
            CALL(800ac538);
        }
        R[4] = CD_FILE_RECORD;
        R[5] = buf;
        CHARGE(3);
        CALL(800a4e18);
        CHARGE(2);
        if (R[2] == 0) goto fail;
    }
    {
        uint32_t size = GET(FILE_SIZE, CD_FILE_RECORD);
        CHARGE(4);
        if (R[17] == 0 || size < R[17]) R[17] = size;
        R[4] = CMD_SET_LOCATION;
        R[5] = CD_FILE_RECORD;
        R[6] = 0;
        CHARGE(4);
        CALL(800a589c);
        CHARGE(2);
        if (R[2] == 0) goto fail;
        R[18] = (R[17] + (SECTOR_BYTES - 1)) / SECTOR_BYTES;
        R[4] = R[18];
        R[5] = R[16];
        R[6] = READ_MODE_BYTE;
        CHARGE(6);
        CALL(800a4b18);
        CHARGE(2);
        if (R[2] == 0) goto fail;
        R[4] = CD_FILE_RECORD;
        CHARGE(2);
        CALL(800a5e00);
        R[4] = R[2] + R[18];
        R[5] = CD_FILE_RECORD;
        CHARGE(4);
        CALL(800a5cfc);
        // The size goes down by the whole sectors read, so that it stays the bytes from the
        // record's new position to the end of the file.
        uint32_t read = R[18] * SECTOR_BYTES;
        size = GET(FILE_SIZE, CD_FILE_RECORD);
        PUT(FILE_SIZE, CD_FILE_RECORD, size > read ? size - read : 0);
        R[2] = R[17];
        CHARGE(8);
        goto leave;
    }
fail:
    R[2] = 0;
    CHARGE(1);
leave:
    for (uint32_t i = 0; i < FILE_SAVED; i++) frame_restore(sp, FILE_SAVED_S0 + 4 * i, 16 + (int)i);
    frame_restore(sp, FILE_SAVED_RA, 31);
    frame_close(sp, FILE_FRAME);
    CHARGE(8);
}

// Table of contents: a0 a table of positions; entry 0 gets the end of the disc, entries 1
// on the starts of the tracks first to last. v0 = the number of tracks, 0 when a command
// failed. The completion callback is kept away from the commands.
void F_800a614c(void) { ENTRY(800a614c);
    uint32_t table = R[4];
    uint32_t sp = frame_open(TOC_FRAME);
    uint32_t param = sp + TOC_PARAM, result = sp + TOC_RESULT;
    uint32_t kept, entry;
    int32_t first, last, n;
    R[4] = 0;
    CHARGE(6);
    CALL(800a5874);
    kept = R[2];
    R[4] = CMD_TRACKS;
    R[5] = 0;
    R[6] = result;
    CHARGE(5);
    CALL(800a5b0c);
    CHARGE(2);
    if (R[2] == 0) goto fail;
    first = from_bcd(LBU(result + 1));
    last = from_bcd(LBU(result + 2));
    CHARGE(8);
    if (level() > 1) {
        R[4] = CD_TOC_TRACKS_MESSAGE;
        R[5] = (uint32_t)first;
        R[6] = (uint32_t)last;
        CHARGE(4);
        CALL(800a2d28);
    }
    entry = table;
    for (int32_t t = first - 1; t <= last; t++) {
        // The end of the disc first (parameter 0), then each track.
        SB(param, t < first ? 0 : bcd(t));
        R[4] = CMD_TRACK_START;
        R[5] = param;
        R[6] = result;
        CHARGE(6);
        CALL(800a5b0c);
        CHARGE(2);
        if (R[2] == 0) goto fail;
        SB(entry + 0, LBU(result + 1));
        SB(entry + 1, LBU(result + 2));
        SB(entry + 2, 0);
        entry += TOC_ENTRY;
        BACKEDGE(8);
    }
    n = last >= first ? last - first + 1 : 0;
    CHARGE(4);
    if (level() > 1) {
        for (int32_t i = 0; i <= n; i++) {
            R[4] = CD_TOC_ENTRY_MESSAGE;
            R[5] = LBU(table + TOC_ENTRY * (uint32_t)i);
            R[6] = LBU(table + TOC_ENTRY * (uint32_t)i + 1);
            CHARGE(6);
            CALL(800a2d28);
            EVENT_CHECK();
        }
    }
    R[4] = kept;
    CHARGE(2);
    CALL(800a5874);
    frame_close(sp, TOC_FRAME);
    RETURN((uint32_t)n, 3);
fail:
    CHARGE(2);
    if (level() != 0) {
        R[4] = CD_TOC_FAILED_MESSAGE;
        CHARGE(3);
        CALL(800a2d28);
    }
    R[4] = kept;
    CHARGE(2);
    CALL(800a5874);
    frame_close(sp, TOC_FRAME);
    RETURN(0, 3);
}
